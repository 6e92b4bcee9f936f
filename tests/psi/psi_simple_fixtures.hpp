#pragma once
// Mesh and frame-field files for the periodic-field program tests: a planar
// grid with a constant frame and a closed torus whose frames follow its
// principal directions (no singular vertex).
#include "matrix/matrix.hpp"
#include "tests/support/mesh_fixtures.hpp"

namespace psi_simple_test {

using tess_test::mesh_with_field;
using tess_test::torus;
using tess_test::write_mesh_with_field;
using tolv::dmat;

// (n + 1) x (n + 1) vertices at spacing `step` in the plane z = 0, vertex
// (i, j) with id j (n + 1) + i, each square split into two counter-clockwise
// triangles; every face has the frame (h x, h y).
inline mesh_with_field planar_grid(size_t n, double step, double h)
{
  mesh_with_field m = tess_test::planar_grid_arrays(n, n, step);
  m.frames.resize(6, static_cast<long>(m.nf()));
  for (size_t f = 0; f < m.nf(); ++f) {
    m.frames(0, f) = h;
    m.frames(4, f) = h;
  }
  return m;
}

}  // namespace psi_simple_test
