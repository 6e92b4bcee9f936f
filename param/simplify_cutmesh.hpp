#pragma once
// The last two steps of the spanning-tree parameterisation: rounding the
// per-vertex parameters to a coarser binary grid so that every cut vertex is
// an exact quarter turn plus integer shift of its vertex's parameters, and
// merging cut vertices across seam edges whose two sides coincide.
#include <cstddef>
#include <vector>

#include "matrix/matrix.hpp"
#include "param/best_face_uv.hpp"
#include "psi/base_data.hpp"

namespace tolv {
namespace morse {

// With M the largest |element| of cut_uv and k = ceil(ln M / ln 2) (at least
// 0), every element x of uv becomes (x + s) - s, s = +-2^k by the sign of x;
// then cut_uv(:, i) = R_t uv(:, v) + (a, b) for record i = (v, t, a, b), which
// must turn back to uv(:, v) exactly. 0; 1 after three lines when the record
// count differs from the column count of cut_uv (nothing changed), or after
// "-- [ ERROR ] truncating is not right." (columns up to the failing one
// recomputed).
int truncate_precision(dmat& uv, const std::vector<rt_type>& records, dmat& cut_uv);

// The failure codes of truncate_precision.
namespace simplify_cutmesh_code {
constexpr int misfit = 1;      // the records do not fit the cut vertices
constexpr int truncation = 1;  // the truncation is not right
}  // namespace simplify_cutmesh_code

// Zips seam edges whose two sides coincide within tol (chart distance of the
// copies of each end), starting from tips: a vertex whose only seam edge is
// such an edge. Cut vertices are then renumbered in order of first
// appearance and cut_uv shrunk (a merged vertex keeps the parameters of its
// highest old id). Returns 0.
int simplify_cutmesh(const tri_mesh& mesh, dmat& cut_uv, idmat& cut_faces, double tol);

// The tip edge of v: among its edges, the only one with a non-zero flag, when
// that flag is 1; otherwise INVALID_ID.
size_t check_vert_adj_edges(const tri_mesh& mesh, size_t v, const std::vector<char>& flags);

}  // namespace morse
}  // namespace tolv
