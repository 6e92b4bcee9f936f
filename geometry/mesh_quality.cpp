/*
 * Computes scaled-Jacobian quality by copying corner coordinates out of the vertex columns and
 * passing them to the verdict routines. The single-element and whole-mesh entry points share
 * quad_sj and hex_sj, which give NaN when a corner id is out of range. Quads are read as flat
 * groups of four ids. Hexahedra are read as columns, using the first eight ids of each.
 */
#include "geometry/mesh_quality.hpp"

#include <iostream>
#include <limits>

#include "mesh/mesh_types.hpp"
#include "platform/verdict/verdict.hpp"

namespace tolv {
namespace mesh {

namespace {

// Copies the corners ids[0 .. n-1] into c; false for an id out of range.
template <int N>
bool gather(const dmat& verts, const unsigned long* ids, double (&c)[N][3])
{
  // The vertex count is the column count and the stride is the row count, so vertex i starts at i
  // * rows; only the first three rows of each column are read.
  const auto nv = static_cast<unsigned long>(verts.cols());
  const long rows = verts.rows();
  for (int i = 0; i < N; ++i) {
    if (ids[i] >= nv) return false;
    const double* p = verts.data() + static_cast<long>(ids[i]) * rows;
    c[i][0] = p[0];
    c[i][1] = p[1];
    c[i][2] = p[2];
  }
  return true;
}

double quad_sj(const dmat& verts, const unsigned long* ids)
{
  double c[4][3];
  if (!gather(verts, ids, c)) return std::numeric_limits<double>::quiet_NaN();
  return v_quad_scaled_jacobian(4, c);
}

double hex_sj(const dmat& verts, const unsigned long* ids)
{
  double c[8][3];
  if (!gather(verts, ids, c)) return std::numeric_limits<double>::quiet_NaN();
  return v_hex_scaled_jacobian(8, c);
}

}  // namespace

double quad_scaled_jacobian(const dmat& verts, const idmat& ids)
{
  // Fewer than four ids gives NaN before quad_sj reads past the data.
  if (ids.size() < 4) return std::numeric_limits<double>::quiet_NaN();
  return quad_sj(verts, ids.data());
}

int cal_quad_mesh_sj(const dmat& verts, const idmat& quads, std::vector<double>& results)
{
  const auto nq = static_cast<std::size_t>(quads.size() / 4);
  // The vector is only grown, never shrunk, so entries past nq keep their earlier values.
  if (results.size() < nq) results.resize(nq);
  for (std::size_t i = 0; i < nq; ++i) results[i] = quad_sj(verts, quads.data() + 4 * i);
  return 0;
}

double hex_scaled_jacobian(const dmat& verts, const idmat& ids)
{
  if (ids.size() < 8) return std::numeric_limits<double>::quiet_NaN();
  return hex_sj(verts, ids.data());
}

int cal_hex_mesh_sj(const dmat& verts, const idmat& hexes, std::vector<double>& results)
{
  const auto nh = static_cast<std::size_t>(hexes.cols());
  // The row check is made only when there is a column, so an empty matrix returns 0 whatever its
  // row count.
  if (nh > 0 && hexes.rows() < 8) {
    std::cerr << "-- [ ERROR ] cal_hex_mesh_sj: a hexahedron needs 8 ids, the columns hold " << hexes.rows()
              << std::endl;
    return mesh_quality_code::short_hexes;
  }
  if (results.size() < nh) results.resize(nh);
  for (std::size_t i = 0; i < nh; ++i) {
    // Stepping by the row count means a 10-row matrix gives ids 0..7 of each column and skips rows
    // 8 and 9.
    results[i] = hex_sj(verts, hexes.data() + static_cast<long>(i) * hexes.rows());
  }
  return 0;
}

}  // namespace mesh
}  // namespace tolv
