/*
 * Geometry helpers for the quad clean-up, each reading vertex columns through column_diff: corner
 * cosines and signed corner angles, a quad normal summed from its corners, and a count of
 * irregular inner vertices. The functions keep no state and can be called in any order.
 */
#include "post/quad_angle.hpp"

#include "mesh/mesh_types.hpp"
#include "mesh/vec3.hpp"
#include "matrix/tolerances.hpp"

#include <cmath>

namespace tolv {
namespace morse {

const double ANGLE_COS_THRES = std::cos(tolv::pi * 160.0 / 180.0);

namespace {

using tolv::mesh::vec3::cross;
using tolv::mesh::vec3::dot;

// out = V(:, to) - V(:, from).
void column_diff(const dmat& V, std::size_t to, std::size_t from, double out[3])
{
  tolv::mesh::vec3::sub(&V(0, to), &V(0, from), out);
}

}  // namespace

double two_edges_angle(const dmat& V, std::size_t a, std::size_t b, std::size_t c)
{
  double u[3], w[3];
  column_diff(V, a, b, u);
  column_diff(V, c, b, w);
  const double lu = std::sqrt(dot(u, u)), lw = std::sqrt(dot(w, w));
  // Guards the division below against a zero-length edge.
  if (lu == 0.0 || lw == 0.0) return 1.0;
  return dot(u, w) / (lu * lw);
}

double two_edges_angle_with_norm(const dmat& V, const dmat& N, std::size_t a, std::size_t b, std::size_t c)
{
  double u[3], w[3], k[3];
  column_diff(V, c, b, u);
  column_diff(V, a, b, w);
  const double x = dot(u, w);
  cross(u, w, k);
  double s = 0.0;
  for (int r = 0; r < 3; ++r) s += N(r) * k[r];
  double y = std::sqrt(dot(k, k));
  // The side of N on which the cross product lies gives the turn its sign; atan2 then lies in
  // (-180, 180] degrees, and a negative angle is shifted up, so -90 becomes 270, a reflex corner.
  if (s < 0) y = -y;
  double theta = std::atan2(y, x);
  if (theta < 0) theta += 2 * tolv::pi;
  return theta / tolv::pi * 180;
}

int cal_quad_normal(const dmat& V, idmat q, dmat& N)
{
  // N is resized only when it does not already hold three entries, so a reused 3 x 1 matrix is
  // overwritten in place.
  if (N.size() != 3) N.resize(3, 1);
  double sum[3] = {0, 0, 0};
  for (int i = 0; i < 4; ++i) {
    double e_next[3], e_prev[3], k[3];
    column_diff(V, q((i + 1) % 4), q(i), e_next);
    column_diff(V, q((i + 3) % 4), q(i), e_prev);
    cross(e_next, e_prev, k);
    for (int r = 0; r < 3; ++r) sum[r] += k[r];
  }
  const double len = std::sqrt(dot(sum, sum));
  for (int r = 0; r < 3; ++r) N(r) = len > tolv::zero_tolerance ? sum[r] / len : sum[r];
  return 0;
}

std::size_t calculate_sing_verts(const tolv::mesh::s_polygon_mesh<4, 'Q'>& mesh)
{
  std::size_t count = 0;
  idmat ring;
  for (std::size_t v = 0; v < mesh.verts_num; ++v) {
    if (mesh.vert_flag[v] & (tolv::mesh::BOUNDARY_FLAG | tolv::mesh::ISOLATE_FLAG)) continue;
    mesh.vert_adj_verts(v, ring);
    // A one-ring of 3 or 5 vertices counts; an inner vertex of a regular grid has 4.
    if (ring.size() != 4) ++count;
  }
  return count;
}

}  // namespace morse
}  // namespace tolv
