#include "frame/integrable_frames.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <array>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "frame/quad_size.hpp"
#include "frame/singularity.hpp"
#include "mesh/mesh_factory.hpp"
#include "mesh/surface_mesh_tolv.hpp"
#include "tests/support/mesh_fixtures.hpp"

namespace {

using tolv::dmat;
using tolv::idmat;
using tolv::tri_mesh;
using tolv::surf_frame::integrable_frames;

// The square [-1, 1]^2 in the plane, n x n cells of two triangles, with unit
// orthogonal frames turned by theta(centre of the face) and `length` long.
struct square {
  std::shared_ptr<tri_mesh> mesh;
  dmat ff;
  std::vector<double> cx, cy;

  square(const std::function<double(double, double)>& theta, double length = 0.1, std::size_t n = 24)
  {
    std::vector<double> v;
    for (std::size_t i = 0; i <= n; ++i)
      for (std::size_t j = 0; j <= n; ++j) v.insert(v.end(), {-1.0 + 2.0 * j / n, -1.0 + 2.0 * i / n, 0.0});
    std::vector<std::size_t> f;
    auto id = [&](std::size_t i, std::size_t j) { return i * (n + 1) + j; };
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < n; ++j) {
        f.insert(f.end(), {id(i, j), id(i, j + 1), id(i + 1, j + 1)});
        f.insert(f.end(), {id(i, j), id(i + 1, j + 1), id(i + 1, j)});
      }
    mesh = tolv::mesh::create_mesh_with_vec<tri_mesh>(v, f, 3);
    ff = tess_test::planar_frames(
        v, f,
        [&](double x, double y) {
          const double t = theta(x, y);
          return std::array<double, 2>{length * std::cos(t), length * std::sin(t)};
        },
        cx, cy);
  }

  // Mean, over the inner edges, of how far the derivatives along the edge of
  // the two faces' dual vectors differ once matched by a quarter turn,
  // relative to their length: 0 for frames a seamless map follows.
  double seam_mismatch(const dmat& frames) const
  {
    const std::size_t nf = static_cast<std::size_t>(frames.cols());
    auto dual = [&](std::size_t f, double y[2][2]) {
      const double a = frames(0, f), b = frames(1, f), c = frames(3, f), d = frames(4, f);
      const double det = a * d - b * c;  // rows of the inverse of [x1 x2]
      y[0][0] = d / det;
      y[0][1] = -c / det;
      y[1][0] = -b / det;
      y[1][1] = a / det;
    };
    double sum = 0;
    std::size_t count = 0;
    for (std::size_t h = 0; h < mesh->halfedges_num; h += 2) {
      const std::size_t f = mesh->halfedge_face[h], g = mesh->halfedge_face[h ^ 1];
      if (f >= nf || g >= nf) continue;
      const double* p = &(*mesh->verts)(3 * mesh->halfedge_target[h]);
      const double* q = &(*mesh->verts)(3 * mesh->halfedge_target[h ^ 1]);
      const double e[2] = {p[0] - q[0], p[1] - q[1]};
      double yf[2][2], yg[2][2];
      dual(f, yf);
      dual(g, yg);
      // In the plane: the quarter turn of g's pair nearest to f's, then the
      // difference of their derivatives along the edge.
      double best = 1e300, mismatch = 0;
      for (int k = 0; k < 4; ++k) {
        const int s0 = (k == 0 || k == 3) ? 1 : -1, s1 = (k < 2) ? 1 : -1;
        const int i0 = k % 2, i1 = 1 - k % 2;
        double m = 0, d[2] = {0, 0};
        for (int c = 0; c < 2; ++c) {
          const double a0 = s0 * yg[i0][c] - yf[0][c], a1 = s1 * yg[i1][c] - yf[1][c];
          m += a0 * a0 + a1 * a1;
          d[0] += a0 * e[c];
          d[1] += a1 * e[c];
        }
        if (m < best) {
          best = m;
          mismatch = std::hypot(d[0], d[1]) / (std::hypot(yf[0][0], yf[0][1]) * std::hypot(e[0], e[1]));
        }
      }
      sum += mismatch;
      ++count;
    }
    return sum / static_cast<double>(count);
  }
};

TEST(IntegrableFrames, CurlIsTakenOutAndSingularitiesAndQuadCountStay)
{
  struct field_case {
    std::string name;
    std::function<double(double, double)> theta;
    double mismatch_after;  // most of the seam mismatch left, as a share of the mismatch before
  };
  const field_case cases[] = {
      // Turning faster away from the middle: no size change makes it curl-free.
      {"bent", [](double x, double) { return 0.6 * x * x; }, 0.1},
      {"twisted", [](double x, double y) { return 0.4 * x * y + 0.3 * y * y; }, 0.1},
      // A quarter-turn singular vertex at the centre (x = y = 0 is a vertex).
      {"cone", [](double x, double y) { return std::atan2(y, x) / 4; }, 0.5},
  };
  for (const field_case& c : cases) {
    square s(c.theta);
    dmat ff = s.ff;
    tolv::surf_frame::integrable_frames_result r;
    ASSERT_EQ(integrable_frames(*s.mesh, ff, 1.0, nullptr, &r), 0) << c.name;
    EXPECT_GT(r.changed, 0u) << c.name;
    EXPECT_LT(s.seam_mismatch(ff), c.mismatch_after * s.seam_mismatch(s.ff)) << c.name;
    // Every vertex keeps its singularity type.
    idmat before, after;
    ASSERT_EQ(tolv::surf_frame::frame_verts_type(*s.mesh, s.ff, before), 0);
    ASSERT_EQ(tolv::surf_frame::frame_verts_type(*s.mesh, ff, after), 0);
    for (long v = 0; v < before.size(); ++v) EXPECT_EQ(before(v), after(v)) << c.name << " vertex " << v;
    // The quad count (the frames' metric area) stays.
    const double held = tolv::surf_frame::metric_area(*s.mesh->verts, *s.mesh->faces, s.ff);
    EXPECT_NEAR(tolv::surf_frame::metric_area(*s.mesh->verts, *s.mesh->faces, ff) / held, 1.0, 1e-9) << c.name;
  }
  EXPECT_EQ(tolv::surf_frame::weighted_singular_vertices(*square(cases[2].theta).mesh, square(cases[2].theta).ff), 1u);
}

// The largest angle (as its sine) between a boundary edge along x and the
// frame vector of its face nearest to it.
double boundary_misalignment(const square& s, const dmat& frames)
{
  double most = 0;
  for (std::size_t h = 0; h < s.mesh->halfedges_num; ++h) {
    const std::size_t f = s.mesh->halfedge_face[h];
    if (f >= static_cast<std::size_t>(frames.cols()) || s.mesh->halfedge_face[h ^ 1] < s.mesh->faces_num) continue;
    const double* p = &(*s.mesh->verts)(3 * s.mesh->halfedge_target[h]);
    const double* q = &(*s.mesh->verts)(3 * s.mesh->halfedge_target[h ^ 1]);
    const double e[2] = {p[0] - q[0], p[1] - q[1]};
    if (std::fabs(e[1]) > 1e-12) continue;
    double best = 1;
    for (int i = 0; i < 2; ++i) {
      const double* x = &frames(3 * i, f);
      best = std::min(best, std::fabs(x[0] * e[1] - x[1] * e[0]) / (std::hypot(x[0], x[1]) * std::hypot(e[0], e[1])));
    }
    most = std::max(most, best);
  }
  return most;
}

TEST(IntegrableFrames, FramesAlongTheBoundaryStayAlongIt)
{
  // Along the rims y = -1 and 1, turning inside with curl.
  square s([](double x, double y) { return 0.5 * (1 - y * y) * x * x; });
  dmat ff = s.ff;
  ASSERT_EQ(integrable_frames(*s.mesh, ff, 1.0), 0);
  EXPECT_LT(s.seam_mismatch(ff), 0.5 * s.seam_mismatch(s.ff));
  EXPECT_LT(boundary_misalignment(s, ff), 0.01 + boundary_misalignment(s, s.ff))
      << "before " << boundary_misalignment(s, s.ff);
}

TEST(IntegrableFrames, SeamlessFramesStayAndFeatureEdgesAreNotMatched)
{
  // Constant frames are gradients already.
  square constant([](double, double) { return 0.3; });
  dmat ff = constant.ff;
  ASSERT_EQ(integrable_frames(*constant.mesh, ff, 1.0), 0);
  for (long i = 0; i < ff.size(); ++i) EXPECT_NEAR(ff(i), constant.ff(i), 1e-6 * 0.1);

  // Constant on each half, turned by 30 degrees between them: across the
  // middle line they do not match, unless it is a feature line.
  const std::size_t n = 24;
  square halves([](double x, double) { return x > 0 ? 0.5236 : 0.0; }, 0.1, n);
  idmat line(2, n);
  for (std::size_t i = 0; i < n; ++i) {
    line(0, i) = i * (n + 1) + n / 2;
    line(1, i) = (i + 1) * (n + 1) + n / 2;
  }
  dmat cut = halves.ff, joined = halves.ff;
  ASSERT_EQ(integrable_frames(*halves.mesh, cut, 1.0, &line), 0);
  ASSERT_EQ(integrable_frames(*halves.mesh, joined, 1.0), 0);
  double cut_most = 0, joined_most = 0;
  for (long i = 0; i < cut.size(); ++i) {
    cut_most = std::max(cut_most, std::fabs(cut(i) - halves.ff(i)));
    joined_most = std::max(joined_most, std::fabs(joined(i) - halves.ff(i)));
  }
  EXPECT_LT(cut_most, 1e-6);
  EXPECT_GT(joined_most, 0.01);

  // Sizes that do not fit the mesh, and no share: refused, frames untouched.
  dmat short_ff(6, constant.ff.cols() - 1);
  for (long i = 0; i < short_ff.size(); ++i) short_ff(i) = constant.ff(i);
  const dmat kept = short_ff;
  EXPECT_EQ(integrable_frames(*constant.mesh, short_ff, 1.0), tolv::surf_frame::integrable_frames_code::sizes);
  for (long i = 0; i < short_ff.size(); ++i) EXPECT_EQ(short_ff(i), kept(i));
  dmat unshared = constant.ff;
  EXPECT_EQ(integrable_frames(*constant.mesh, unshared, 0.0), tolv::surf_frame::integrable_frames_code::sizes);
}

}  // namespace
