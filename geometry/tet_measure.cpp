/*
 * Computes signed tetrahedron volumes and per-tetrahedron deformation gradients from column-major
 * matrices. Both go through edge_matrix, which reads a tetrahedron's four vertex ids by flat index
 * and stacks its three edges from P0. The volume is the triple product of those edges, and the
 * gradient multiplies the deformed edge matrix by the inverted rest one.
 */
#include "geometry/tet_measure.hpp"

#include <cmath>
#include <iostream>
#include <limits>

#include "mesh/mesh_types.hpp"

namespace tolv {
namespace mesh {

namespace {

// Coordinate r of vertex id v (column start v * rows).
inline double coord(const dmat& verts, std::size_t v, long r) { return verts(static_cast<long>(v) * verts.rows() + r); }

// Vertex id k (0..3) of tetrahedron t (column start t * rows).
inline std::size_t tet_vert(const idmat& tets, std::uint64_t t, long k)
{
  // Flat index into column-major storage: with 4 rows, vertex 2 of tetrahedron 5 is element 22.
  return tets(static_cast<long>(t) * tets.rows() + k);
}

// D = [P1 - P0, P2 - P0, P3 - P0] of tetrahedron t, column-major into d.
void edge_matrix(const dmat& verts, const idmat& tets, std::uint64_t t, double* d)
{
  const std::size_t p0 = tet_vert(tets, t, 0);
  for (long c = 0; c < 3; ++c) {
    const std::size_t pc = tet_vert(tets, t, c + 1);
    // Column c of d is the edge P(c+1) - P0, stored at d[3c] to d[3c + 2].
    for (long r = 0; r < 3; ++r) d[r + 3 * c] = coord(verts, pc, r) - coord(verts, p0, r);
  }
}

}  // namespace

double tet_volume(const dmat& verts, const idmat& tets, std::uint64_t t)
{
  double d[9];
  edge_matrix(verts, tets, t, d);
  const double* e1 = d;
  const double* e2 = d + 3;
  const double* e3 = d + 6;
  const double c[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
  // (e1 x e2) . e3 is the determinant of D, six times the signed volume.
  return (c[0] * e3[0] + c[1] * e3[1] + c[2] * e3[2]) / 6.0;
}

int calculate_tets_volume(const dmat& verts, const idmat& tets, dmat& volumes)
{
  const long nt = tets.cols();
  volumes.resize(nt, 1);
  for (long t = 0; t < nt; ++t) volumes(t) = tet_volume(verts, tets, static_cast<std::uint64_t>(t));
  return 0;
}

int calculate_tets_deform_grad(const dmat& verts_a, const idmat& tets_a, const dmat& verts_b, const idmat& tets_b,
                               dmat& grads)
{
  // Only element counts are compared; the loop then indexes both lists by the columns of tets_a.
  if (tets_a.size() != tets_b.size()) {
    std::cerr << "# [ ERROR ] Input two tet meshes are not compatible." << std::endl;
    return tet_measure_code::not_compatible;
  }
  const long nt = tets_a.cols();
  grads.resize(9, nt);
  dmat da(3, 3);
  double db[9];
  std::size_t singular = 0, first_singular = 0;
  for (long t = 0; t < nt; ++t) {
    const auto tt = static_cast<std::uint64_t>(t);
    edge_matrix(verts_a, tets_a, tt, da.data());
    edge_matrix(verts_b, tets_b, tt, db);
    // inv works in place on da; besides a zero return, every entry of the result must be finite
    // for the tetrahedron to count as invertible.
    bool ok = pelmora::matrix::inv(da) == 0;
    for (long k = 0; ok && k < 9; ++k) ok = std::isfinite(da(k));
    if (!ok) {
      // The post-increment tests the count before adding to it, so only the first singular
      // tetrahedron's index is kept.
      if (singular++ == 0) first_singular = static_cast<std::size_t>(t);
      for (long k = 0; k < 9; ++k) grads(k, t) = std::numeric_limits<double>::quiet_NaN();
      continue;
    }
    // F(r, c) = sum_k D_b(r, k) D_a^-1(k, c).
    for (long c = 0; c < 3; ++c) {
      for (long r = 0; r < 3; ++r) {
        double s = 0.0;
        // da now holds D_a^-1, while db is still the deformed edge matrix.
        for (long k = 0; k < 3; ++k) s += db[r + 3 * k] * da(k, c);
        grads(r + 3 * c, t) = s;
      }
    }
  }
  if (singular > 0) {
    std::cerr << "# [ WARNING ] " << singular
              << " tetrahedra with a singular rest edge matrix get NaN gradients (first: " << first_singular << ")."
              << std::endl;
  }
  // Singular rest tetrahedra do not fail the call; they show only as NaN columns and in the
  // warning.
  return 0;
}

}  // namespace mesh
}  // namespace tolv
