#pragma once
// The as-rigid-as-possible energy of a cut-mesh parameterisation measured in
// a per-face metric.
#include <cstddef>

#include "mesh/mesh_types.hpp"
#include "param/gaussian_elimination.hpp"

namespace tolv {
namespace morse {

// The failure codes of the functions below.
namespace arap_code {
constexpr int misfit = 1;   // the inputs do not fit the mesh
constexpr int no_face = 1;  // no face with a chart and a metric
}  // namespace arap_code

// Per face f (columns of 4 x nf, 2 x 2 column-major): Q = P⁻¹ and D = P⁻¹ S
// with P = B_fᵀ E_f (the face's two edges in the basis B_f), S the
// symmetric positive definite root of (B_fᵀ A_f)(B_fᵀ A_f)ᵀ; A and B are
// 6 x nf (two 3-D directions per face). A face whose P is singular
// (|det P| < 1e-12 |P|²) gets Q = D = 0. 1 (with a line) when A or B is not
// 6 x nf, else 0.
int calculate_deform_mat_with_metric(const tri_mesh& mesh, const dmat& A, const dmat& B, dmat& Q, dmat& D);

// out = (1/A) Σ_f a_f |F_f − R_f|² over the faces, F_f = [x_i1 − x_i0,
// x_i2 − x_i0] D(:, f) with the cut-vertex ids of cut_faces(:, f), R_f its
// nearest rotation, a_f the face area and A their sum. Faces with D(:, f) = 0
// (a singular chart or metric) are left out of the energy and of A, counted
// in one warning line. 1 (with a line, out unchanged) when no face is left
// or the shapes do not fit the mesh. The energy points into cut_faces and D.
int build_arap_energy(size_t nx, const tri_mesh& mesh, const idmat& cut_faces, const dmat& D, lc_func_ptr& out);

}  // namespace morse
}  // namespace tolv
