#pragma once
// Mesh file reading into the data triple: V (3 x nv coordinates), F (all face
// vertex ids, 0-based, as one column) and FS (nf + 1 face-start offsets).
// The format follows the file-name suffix; OFF and OBJ are read.
#include "matrix/matrix.hpp"

#include <string>

namespace tolv::io {

// The failure codes of mesh_reader (the contracts below say when each comes).
namespace mesh_reader_code {
constexpr int not_regular = 22;          // read: the name is not a readable regular file or pipe
constexpr int unknown_type = 24;         // read: a name of no known type
constexpr int compressed = 25;           // read: a compressed file (gzip, bzip2, xz, zstd, zip)
constexpr int other_format = 26;         // read: a PLY or STL file under an OBJ or OFF name
constexpr int obj_cannot_open = 38;      // OBJ
constexpr int obj_bad_vertex = 39;       // OBJ: malformed vertex record
constexpr int obj_bad_index = 40;        // OBJ: malformed, zero or too early relative vertex index
constexpr int obj_too_long = 41;         // OBJ: a line or a pipe over its limit
constexpr int off_cannot_open = 112;     // OFF
constexpr int off_no_counts = 113;       // OFF: no counts line
constexpr int off_bad_counts = 114;      // OFF: malformed counts
constexpr int off_counts_too_big = 115;  // OFF: counts larger than the file can hold
constexpr int off_ends_early = 116;      // OFF: the file ends early
constexpr int off_bad_vertex = 117;      // OFF: malformed vertex line
constexpr int off_bad_face = 118;        // OFF: malformed face line
constexpr int off_too_long = 119;        // OFF: a line or a pipe over its limit
constexpr int stl_not_read = 163;        // STL is not read
constexpr int ply_not_read = 171;        // PLY is not read
constexpr int vtk_not_read = 179;        // VTK is not read
constexpr int texture_obj = 1;           // read_obj_with_texture: cannot open, or a face names a missing point
}  // namespace mesh_reader_code

class mesh_reader {
 public:
  // Dispatches on the suffix: 0 on success, the reader's code on failure,
  // 24 for a name of no known type, 25 for a compressed regular file, 26 for a
  // PLY or STL file under an OBJ or OFF name. The matrices change only on
  // success.
  static int read(const std::string& name, dmat& V, idmat& F, idmat& FS);

  // OFF: an optional "OFF" header (the counts may follow it on the same line),
  // a counts line "nv nf [ne]", nv vertex lines "x y z ...", nf face lines
  // "k id_1 .. id_k ...". Blank lines and '#' comment lines may stand
  // anywhere. Failures: 112 cannot open; 113 no counts line; 114 malformed
  // counts; 115 counts larger than the file can hold; 116 file ends early;
  // 117 malformed vertex line; 118 malformed face line; 119 a line longer
  // than 64 MB, or a pipe giving more than pelmora::pipe_input_limit bytes.
  static int read_off(const std::string& name, dmat& V, idmat& F, idmat& FS);
  // OBJ: "v x y z" vertices, "f" records as faces (each index token read up
  // to its first non-digit, so 7/3/2 gives vertex 7; negative indices count
  // back from the last vertex read). Other records, "l" polylines among
  // them, are skipped.
  // Failures: 38 cannot open; 39 malformed vertex record; 40 malformed or
  // zero vertex index, or a relative index before the first vertex; 41 a
  // line longer than 64 MB, or a pipe giving more than the pipe limit.
  static int read_obj(const std::string& name, dmat& V, idmat& F, idmat& FS);
  // OBJ with texture coordinates: "v ", "vt" and "f " records (tags by their
  // first two characters), faces of any size with vertex, vertex/texture,
  // vertex/texture/normal or vertex//normal corners (the first corner decides
  // the layout of the line), 0 ending a face, negative indices counting back,
  // a backslash as next-to-last character continuing a line. V is 3 x nv, F
  // and UVF (INVALID_ID for a corner without texture) one id per corner, FS
  // the nf + 1 face starts, UV 2 x nt. Returns 0, or 1 when the file cannot
  // be opened or a face names a vertex or texture point that the file does
  // not hold (a relative index reaching back past the first entry, or an
  // index beyond the last one); the matrices then stay untouched
  // (obj_texture.cpp).
  static int read_obj_with_texture(const std::string& name, dmat& V, idmat& F, idmat& FS, dmat& UV, idmat& UVF);
  // Not supported: print a line, then the line that says which formats are
  // read, and return 163, 171 and 179.
  static int read_stl(const std::string& name, dmat& V, idmat& F, idmat& FS);
  static int read_ply(const std::string& name, dmat& V, idmat& F, idmat& FS);
  static int read_vtk(const std::string& name, dmat& V, idmat& F, idmat& FS);
  // Whether a code of read is that of a format no reader takes (the file's
  // lines then say all).
  static bool format_not_read(int code)
  {
    return code == mesh_reader_code::stl_not_read || code == mesh_reader_code::ply_not_read ||
           code == mesh_reader_code::vtk_not_read;
  }
  static void not_read_format(const std::string& name);
};

}  // namespace tolv::io
