#pragma once
// The cotangent Laplace operator of a triangle mesh applied to a per-vertex
// function, vertex by vertex (no matrix is assembled).
#include "matrix/matrix.hpp"
#include "mesh/surface_mesh_tolv.hpp"

namespace tolv {
namespace mesh {

namespace cot_laplace_code {
constexpr int short_values = 1;  // fewer function values than vertices
}  // namespace cot_laplace_code

// result (1 x nv), at an interior vertex i with one-ring j:
//   sum_j (cot alpha_ij + cot beta_ij) (f[j] - f[i]) / (area of the faces at i),
// the full face areas; boundary vertices get 0. f holds one value per vertex
// in storage order. Prints a closing line; returns 0, or 1 (message, result
// untouched) when f holds fewer values than the mesh has vertices.
int calculate_cot_laplace(const s_polygon_mesh<3, 'T'>& mesh, const pelmora::matrix::matrix<double>& f,
                          pelmora::matrix::matrix<double>& result);

// The same with each cotangent weighted by the reciprocal logarithmic mean
// g(a, b) = (ln a - ln b) / (a - b) (1 / a when |a - b| < 1e-9) of the values
// at the two vertices of its triangle on the edge's far side: alpha (at k1)
// by g(f[k1], f[j]), beta (at k2) by g(f[j], f[k2]). f is taken as positive.
int calculate_log_cot_laplace(const s_polygon_mesh<3, 'T'>& mesh, const pelmora::matrix::matrix<double>& f,
                              pelmora::matrix::matrix<double>& result);

}  // namespace mesh
}  // namespace tolv
