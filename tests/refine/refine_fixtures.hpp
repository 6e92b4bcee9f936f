#pragma once
// Small meshes, frames and cut meshes for the refinement tests.
#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

#include "matrix/matrix.hpp"
#include "mesh/mesh_factory.hpp"
#include "refine/edge_split_refine.hpp"
#include "refine/refine_types.hpp"
#include "tests/support/mesh_fixtures.hpp"

namespace refine_test {

using tolv::dmat;
using tolv::idmat;
using tolv::tri_mesh;

// The n x n unit grid of the shared fixtures: vertex (i, j) at (i, j, 0) with
// id j (n + 1) + i; square (i, j) is cut by its diagonal from (i, j) to
// (i + 1, j + 1) into the counter-clockwise faces 2 (j n + i) and
// 2 (j n + i) + 1.
struct grid : tess_test::mesh_with_field {
  size_t n;
  explicit grid(size_t n_) : tess_test::mesh_with_field(tess_test::planar_grid_arrays(n_, n_)), n(n_) {}
  size_t id(size_t i, size_t j) const { return j * (n + 1) + i; }
  size_t verts_num() const { return nv(); }
  size_t faces_num() const { return nf(); }
};

// A flat list as a matrix of `rows` rows.
template <typename T>
pelmora::matrix::matrix<T> columns(const std::vector<T>& flat, size_t rows)
{
  pelmora::matrix::matrix<T> m(static_cast<long>(rows), static_cast<long>(flat.size() / rows));
  std::copy(flat.begin(), flat.end(), m.data());
  return m;
}

// The same frame (f0, f1) on every face.
inline dmat constant_frames(size_t faces_num, const std::vector<double>& frame)
{
  dmat F(6, static_cast<long>(faces_num));
  for (size_t f = 0; f < faces_num; ++f)
    for (size_t i = 0; i < 6; ++i) F(i, f) = frame[i];
  return F;
}

// frames (a x, a y).
inline dmat scaled_frames(size_t faces_num, double a) { return constant_frames(faces_num, {a, 0, 0, 0, a, 0}); }

// A cut mesh with one cut vertex per face corner, all (u, v) zero.
inline void zero_cut_mesh(size_t faces_num, dmat& cut_uv, idmat& cut_faces)
{
  cut_uv.resize(2, static_cast<long>(3 * faces_num));
  cut_faces.resize(3, static_cast<long>(faces_num));
  for (size_t i = 0; i < 3 * faces_num; ++i) cut_faces(i) = i;
}

// Lowers the split budget for one scope.
class budget_guard {
 public:
  explicit budget_guard(size_t budget) { tolv::morse::split_budget = budget; }
  ~budget_guard() { tolv::morse::split_budget = tolv::morse::default_split_budget; }
  budget_guard(const budget_guard&) = delete;
  budget_guard& operator=(const budget_guard&) = delete;
};

}  // namespace refine_test
