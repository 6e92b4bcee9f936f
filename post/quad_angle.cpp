#include "post/quad_angle.hpp"

#include <cmath>

namespace tolv {
namespace morse {

const double PI = std::acos(-1.0);
const double ANGLE_COS_THRES = std::cos(PI * 160.0 / 180.0);

namespace {

using dmat = pelmora::matrix::matrix<double>;

void column_diff(const dmat& V, std::size_t to, std::size_t from, double out[3])
{
  for (int r = 0; r < 3; ++r) out[r] = V(r, to) - V(r, from);
}

double dot3(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void cross3(const double* a, const double* b, double* out)
{
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

}  // namespace

double two_edges_angle(const dmat& V, std::size_t a, std::size_t b, std::size_t c)
{
  double u[3], w[3];
  column_diff(V, a, b, u);
  column_diff(V, c, b, w);
  const double lu = std::sqrt(dot3(u, u)), lw = std::sqrt(dot3(w, w));
  if (lu == 0.0 || lw == 0.0) return 1.0;
  return dot3(u, w) / (lu * lw);
}

double two_edges_angle_with_norm(const dmat& V, const dmat& N, std::size_t a, std::size_t b, std::size_t c)
{
  double u[3], w[3], k[3];
  column_diff(V, c, b, u);
  column_diff(V, a, b, w);
  const double x = dot3(u, w);
  cross3(u, w, k);
  double s = 0.0;
  for (int r = 0; r < 3; ++r) s += N(r) * k[r];
  double y = std::sqrt(dot3(k, k));
  if (s < 0) y = -y;
  double theta = std::atan2(y, x);
  if (theta < 0) theta += 2 * PI;
  return theta / PI * 180;
}

int cal_quad_normal(const dmat& V, pelmora::matrix::matrix<unsigned long> q, dmat& N)
{
  if (N.size() != 3) N.resize(3, 1);
  double sum[3] = {0, 0, 0};
  for (int i = 0; i < 4; ++i) {
    double e_next[3], e_prev[3], k[3];
    column_diff(V, q((i + 1) % 4), q(i), e_next);
    column_diff(V, q((i + 3) % 4), q(i), e_prev);
    cross3(e_next, e_prev, k);
    for (int r = 0; r < 3; ++r) sum[r] += k[r];
  }
  const double len = std::sqrt(dot3(sum, sum));
  for (int r = 0; r < 3; ++r) N(r) = len > 1e-10 ? sum[r] / len : sum[r];
  return 0;
}

std::size_t calculate_sing_verts(const tolv::mesh::s_polygon_mesh<4, 'Q'>& mesh)
{
  std::size_t count = 0;
  pelmora::matrix::matrix<unsigned long> ring;
  for (std::size_t v = 0; v < mesh.verts_num; ++v) {
    if (mesh.vert_flag[v] & (tolv::mesh::BOUNDARY_FLAG | tolv::mesh::ISOLATE_FLAG)) continue;
    mesh.vert_adj_verts(v, ring);
    if (ring.size() != 4) ++count;
  }
  return count;
}

}  // namespace morse
}  // namespace tolv
