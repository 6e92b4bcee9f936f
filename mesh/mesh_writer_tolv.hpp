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

// The failure codes of mesh_writer.
namespace mesh_writer_code {
constexpr int empty_face_size = 14;   // write: face size 0
constexpr int bad_face_starts = 30;   // write: face ids and face starts disagree
constexpr int partial_vertex = 35;    // write: vertex count not a multiple of 3
constexpr int unknown_type = 47;      // write: a name of no known type
constexpr int obj_file = 62;          // the OBJ file cannot be opened or written
constexpr int off_file = 121;         // the OFF file cannot be opened or written
constexpr int empty_off_face = 1;     // an OFF face without vertices
constexpr int stl_not_written = 91;   // STL is not written
constexpr int ply_not_written = 99;   // PLY is not written
constexpr int vtk_not_written = 107;  // VTK is not written
constexpr int texture_sizes = 169;    // write_obj_with_texture: the sizes do not fit
constexpr int texture_file = 178;     // write_obj_with_texture: the file cannot be opened or written
}  // namespace mesh_writer_code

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
