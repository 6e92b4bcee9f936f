#pragma once
// Frame fields with a known curl-free answer, and measures of curl and
// length, for the curl-correction tests.
#include <cmath>
#include <memory>
#include <vector>

#include "tests/frame/frame_fixtures.hpp"
#include "mesh/vec3.hpp"

namespace frame_test {

// A planar grid of nx x ny unit squares with the gradient frames of the map
// phi(x, y) = (x + a sin(b y), y + a sin(b x)): per face the columns of the
// inverse of the piecewise-linear Jacobian, i.e. the tangent vectors of a
// true parameterisation (a curl-free field). `perturbed` scales both
// directions of face f by exp(-sigma) with the smooth, zero-mean
// sigma = s sin(2 pi x / nx) sin(pi y / ny) at the face centroid: the
// gradient lengths grow by exp(sigma) and the field is no longer curl-free.
struct smooth_map_field {
  std::shared_ptr<tri_mesh> mesh;
  dmat exact;
  dmat perturbed;
};

inline smooth_map_field smooth_map_grid(size_t nx, size_t ny, double a = 1.5, double b = 0.25, double s = 0.35)
{
  smooth_map_field out;
  out.mesh = planar_grid(nx, ny);
  const tri_mesh& m = *out.mesh;
  out.exact = dmat(6, static_cast<long>(m.faces_num));
  out.perturbed = dmat(6, static_cast<long>(m.faces_num));
  const dmat& V = *m.verts;
  for (size_t f = 0; f < m.faces_num; ++f) {
    size_t id[3];
    double u[3], v[3];
    for (int c = 0; c < 3; ++c) {
      id[c] = (*m.faces)(3 * f + c);
      u[c] = V(0, id[c]) + a * std::sin(b * V(1, id[c]));
      v[c] = V(1, id[c]) + a * std::sin(b * V(0, id[c]));
    }
    // Jacobian rows (grad u, grad v) from the two edge vectors E:
    // J E = dUV, so J = dUV E^-1; the frame is J^-1 = E dUV^-1.
    const double E[4] = {V(0, id[1]) - V(0, id[0]), V(1, id[1]) - V(1, id[0]), V(0, id[2]) - V(0, id[0]),
                         V(1, id[2]) - V(1, id[0])};
    const double P[4] = {u[1] - u[0], v[1] - v[0], u[2] - u[0], v[2] - v[0]};
    const double det = P[0] * P[3] - P[1] * P[2];
    const double Pi[4] = {P[3] / det, -P[1] / det, -P[2] / det, P[0] / det};
    const double Fr[4] = {E[0] * Pi[0] + E[2] * Pi[1], E[1] * Pi[0] + E[3] * Pi[1], E[0] * Pi[2] + E[2] * Pi[3],
                          E[1] * Pi[2] + E[3] * Pi[3]};
    const double cx = (V(0, id[0]) + V(0, id[1]) + V(0, id[2])) / 3.0;
    const double cy = (V(1, id[0]) + V(1, id[1]) + V(1, id[2])) / 3.0;
    const double sigma = s * std::sin(2 * tolv::pi * cx / double(nx)) * std::sin(tolv::pi * cy / double(ny));
    const long c = static_cast<long>(f);
    const double col[6] = {Fr[0], Fr[1], 0.0, Fr[2], Fr[3], 0.0};
    for (int r = 0; r < 6; ++r) {
      out.exact(r, c) = col[r];
      out.perturbed(r, c) = col[r] * std::exp(-sigma);
    }
  }
  return out;
}

// Gradient matrix (rows grad u, grad v) of a planar frame: the inverse of its
// xy block.
inline void planar_gradient(const dmat& F, size_t f, double* G)
{
  const long c = static_cast<long>(f);
  const double B[4] = {F(0, c), F(1, c), F(3, c), F(4, c)};
  const double det = B[0] * B[3] - B[1] * B[2];
  G[0] = B[3] / det;
  G[1] = -B[1] / det;
  G[2] = -B[2] / det;
  G[3] = B[0] / det;
}

// Discrete curl of a planar face field: the sum over interior edges of
// |e| |(G_f - G_g) t|^2, t the unit edge direction. A field of gradients of
// one piecewise-linear map gives 0.
inline double planar_curl(const tri_mesh& m, const dmat& F)
{
  double sum = 0.0;
  const dmat& V = *m.verts;
  for (size_t e = 0; e < m.edges_num; ++e) {
    const size_t f = m.halfedge_face[2 * e], g = m.halfedge_face[2 * e + 1];
    if (f == tolv::mesh::INVALID_ID || g == tolv::mesh::INVALID_ID) continue;
    const size_t a = m.halfedge_target[2 * e], b = m.halfedge_target[2 * e + 1];
    double t[2] = {V(0, a) - V(0, b), V(1, a) - V(1, b)};
    const double len = std::hypot(t[0], t[1]);
    t[0] /= len;
    t[1] /= len;
    double Gf[4], Gg[4];
    planar_gradient(F, f, Gf);
    planar_gradient(F, g, Gg);
    for (int r = 0; r < 2; ++r) {
      const double j = (Gf[r] - Gg[r]) * t[0] + (Gf[r + 2] - Gg[r + 2]) * t[1];
      sum += len * j * j;
    }
  }
  return sum;
}

// Root mean square, over faces and directions, of log(|F| / |reference|)
// with the mean of each direction removed (a curl-free field stays curl-free
// under a global scale of either direction).
inline double length_deviation(const dmat& F, const dmat& reference)
{
  const long nf = F.cols();
  std::vector<double> r[2];
  double mean[2] = {0, 0};
  for (long f = 0; f < nf; ++f)
    for (int d = 0; d < 2; ++d) {
      const double* a = F.data() + 6 * f + 3 * d;
      const double* b = reference.data() + 6 * f + 3 * d;
      const double x = std::log(std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]) /
                                std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]));
      r[d].push_back(x);
      mean[d] += x / double(nf);
    }
  double sum = 0.0;
  for (int d = 0; d < 2; ++d)
    for (double x : r[d]) sum += (x - mean[d]) * (x - mean[d]);
  return std::sqrt(sum / double(2 * nf));
}

}  // namespace frame_test
