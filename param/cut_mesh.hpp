#pragma once
// The cut mesh: the seam-opened copy of a triangle mesh that carries the
// parameterisation.
//
// - cut_uv (2 x nc doubles): column c is the chart parameter (u, v) of cut
//   vertex c.
// - cut_faces (3 x nf ids): entry (j, f), element 3f + j, is the cut vertex of
//   corner j of face f (corner j = element 3f + j of the mesh's face matrix).
//
// All corners naming one cut vertex are corners of one mesh vertex. Two faces
// sharing a mesh edge and the same two cut vertices at its ends are joined in
// the chart; an interior edge whose faces differ at either end is a seam.
//
// The pm file stores a cut mesh: cut_uv then cut_faces, each as uint64 rows,
// uint64 cols and rows * cols elements column by column (float64, then
// uint64), host byte order, no header or padding: 32 + 16 nc + 24 nf bytes.
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "matrix/matrix.hpp"
#include "psi/base_data.hpp"

namespace tolv {
namespace morse {

// The failure codes of the pm and (u, v) files below.
namespace cut_mesh_code {
constexpr int unreadable = 1;  // the file cannot be opened or read
constexpr int bad_file = 1;    // the file holds no valid content of its kind
constexpr int unwritable = 1;  // the file cannot be written
}  // namespace cut_mesh_code

// Writes the pm file (an existing file is truncated). 0; 1 after
// "-- [ ERROR ] can not open file: <name>" when it cannot be opened, or after
// "-- [ ERROR ] can not write file: <name>" when writing or closing fails.
int write_pm_with_binary(const std::string& file, const dmat& cut_uv, const idmat& cut_faces);

// Reads a pm file; both matrices take the file's shapes. 0; 1 after
// "-- [ ERROR ] can not open file: <name>", or after "-- [ ERROR ] bad pm file:
// <name>" when the shapes do not match the file's length, a cut-vertex id is
// not below the column count of cut_uv or a (u, v) value is not finite (the
// first such cut vertex and the count are named). On failure both outputs are
// untouched.
int read_pm_with_binary(const std::string& file, dmat& cut_uv, idmat& cut_faces);

// Reads the per-vertex (u, v) of a mesh with verts_num vertices: a 2 x
// verts_num matrix binary file (as psi_simple writes it), or a matrix text
// file when `text` is set. 0; 1 after one line naming the file when it cannot
// be read (the matrix reader's line), holds another shape (both shapes named)
// or a value that is not finite (the first such vertex and the count). On
// failure uv is untouched.
int read_uv_file(const std::string& file, std::size_t verts_num, dmat& uv, bool text = false);

// The cut vertex of mesh vertex v in face f: cut_faces element 3f + j for the
// first corner j (0, 1, 2) with faces element 3f + j equal to v. When v is no
// corner of f prints "-- [ ERROR ] can not find valid vert." and returns
// INVALID_ID. Shapes are not checked.
size_t mesh_to_cutmesh_vid(const idmat& faces, const idmat& cut_faces, size_t f, size_t v);

// For half-edge h of face f whose twin lies in face g, appends (corner in f,
// corner in g) for the target of h, then for its source. A vertex found at
// none of a face's first three corners counts as corner 0. Returns 0.
int get_edge_verts_relative_id(const tri_mesh& mesh, size_t f, size_t g, size_t h,
                               std::vector<std::pair<size_t, size_t>>& pairs);

}  // namespace morse
}  // namespace tolv
