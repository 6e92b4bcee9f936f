#pragma once
// Mesh file writing from the data triple; the format follows the file-name
// suffix. OBJ coordinates carry 15 significant digits, OFF coordinates 10
// (shortest %g form). Writers return 0 on success or a failure code:
// 14 face size 0; 30 face ids and face start disagree; 35 vertex count not a
// multiple of 3; 47 unknown type; 62 / 121 the OBJ / OFF file cannot be
// opened or written; 1 an OFF face without vertices; 91, 99, 107 for the
// unsupported stl, ply and vtk.
#include "matrix/matrix.hpp"

#include <cstddef>
#include <string>
#include <vector>

namespace tolv::io {

class mesh_writer {
 public:
  // The lower-cased suffixes that write puts a mesh in ("obj", "off"), for
  // checking an output's name before any work.
  static const std::vector<std::string>& suffixes();
  // Every face has k vertex ids.
  static int write(const std::string& name, const dmat& V, const idmat& F, std::size_t k);
  // Face f uses F[FS[f]] .. F[FS[f + 1] - 1].
  static int write(const std::string& name, const dmat& V, const idmat& F, const idmat& FS);

  static int write_obj(const std::string& name, const dmat& V, const idmat& F, const idmat& FS);
  static int write_off(const std::string& name, const dmat& V, const idmat& F, const idmat& FS);
  // Triangles with texture coordinates ("f v/t v/t v/t"), coordinates with
  // 10 significant digits, referring to "chess.mtl" and "chessboard".
  // Returns 0; 169 when V, UV, F and UVF do not hold whole points, whole
  // triangles and a texture id per corner (checked before the file is
  // opened); 178 when the file cannot be opened or written (obj_texture.cpp).
  static int write_obj_with_texture(const std::string& name, const dmat& V, const dmat& UV, const idmat& F,
                                    const idmat& UVF);
  static int write_stl(const std::string& name, const dmat& V, const idmat& F, const idmat& FS);
  static int write_ply(const std::string& name, const dmat& V, const idmat& F, const idmat& FS);
  static int write_vtk(const std::string& name, const dmat& V, const idmat& F, const idmat& FS);
};

}  // namespace tolv::io
