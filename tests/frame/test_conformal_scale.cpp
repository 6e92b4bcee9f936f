#include "frame/conformal_scale.hpp"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "mesh/mesh_factory.hpp"
#include "mesh/surface_mesh_tolv.hpp"
#include "tests/support/mesh_fixtures.hpp"

namespace {

using tolv::dmat;
using tolv::idmat;
using tolv::tri_mesh;
using tolv::surf_frame::conformal_scale;

// The annulus 1 <= r <= 2 in the plane, `rings` x `sectors` cells of two
// triangles, with unit polar frames (e_r, e_theta) or unit Cartesian ones.
// Polar unit frames have curl; e^(log r) times them is the gradient field
// of (log r, theta), so the fit scales the outer rim twice the inner one.
struct annulus {
  std::shared_ptr<tri_mesh> mesh;
  dmat ff;
  std::vector<double> radius;  // of each face's centre

  annulus(bool polar, std::size_t rings = 12, std::size_t sectors = 72)
  {
    std::vector<double> v;
    for (std::size_t i = 0; i <= rings; ++i)
      for (std::size_t j = 0; j < sectors; ++j) {
        const double r = 1.0 + double(i) / double(rings), a = 2 * M_PI * double(j) / double(sectors);
        v.insert(v.end(), {r * std::cos(a), r * std::sin(a), 0.0});
      }
    std::vector<std::size_t> f;
    auto id = [&](std::size_t i, std::size_t j) { return i * sectors + j % sectors; };
    for (std::size_t i = 0; i < rings; ++i)
      for (std::size_t j = 0; j < sectors; ++j) {
        f.insert(f.end(), {id(i, j), id(i, j + 1), id(i + 1, j + 1)});
        f.insert(f.end(), {id(i, j), id(i + 1, j + 1), id(i + 1, j)});
      }
    mesh = tolv::mesh::create_mesh_with_vec<tri_mesh>(v, f, 3);
    std::vector<double> cx, cy;
    ff = tess_test::planar_frames(
        v, f,
        [&](double x, double y) {
          const double r = std::hypot(x, y);
          return polar ? std::array<double, 2>{x / r, y / r} : std::array<double, 2>{1.0, 0.0};
        },
        cx, cy);
    for (std::size_t k = 0; k < cx.size(); ++k) radius.push_back(std::hypot(cx[k], cy[k]));
  }
  // Mean frame length of the faces with centre radius in [lo, hi).
  double mean_length(const dmat& frames, double lo, double hi) const
  {
    double sum = 0;
    std::size_t n = 0;
    for (std::size_t k = 0; k < radius.size(); ++k)
      if (radius[k] >= lo && radius[k] < hi) {
        sum += std::sqrt(frames(0, k) * frames(0, k) + frames(1, k) * frames(1, k));
        ++n;
      }
    return sum / double(n);
  }
};

TEST(ConformalScale, PolarFramesGrowWithTheRadius)
{
  struct share_case {
    double share, ratio;  // outer to inner frame length at the rims, e^(share log 2)
    std::size_t rings, sectors;
  };
  // The last annulus has over 100 000 vertices: its system goes to the
  // supernodal factor, the others' to the simplicial one.
  for (const share_case& c :
       {share_case{1.0, 2.0, 12, 72}, share_case{0.5, std::sqrt(2.0), 12, 72}, share_case{1.0, 2.0, 160, 640}}) {
    annulus a(true, c.rings, c.sectors);
    dmat ff = a.ff;
    tolv::surf_frame::conformal_scale_result r;
    ASSERT_EQ(conformal_scale(*a.mesh, ff, c.share, nullptr, &r), 0);
    const double ratio = a.mean_length(ff, 1.9, 2.0) / a.mean_length(ff, 1.0, 1.1);
    // Centres about 1.95 and 1.05 apart: e^(share log(1.95 / 1.05)).
    EXPECT_NEAR(ratio, std::pow(1.95 / 1.05, c.share), 0.1 * c.ratio)
        << "share " << c.share << ", " << a.mesh->verts_num << " vertices";
    // Directions stay; the quad count (integral of the squared inverse
    // length) stays.
    double before = 0, after = 0;
    for (long k = 0; k < ff.cols(); ++k) {
      const double s = std::hypot(ff(0, k), ff(1, k));
      EXPECT_NEAR(ff(1, k), s * a.ff(1, k), 1e-12);
      EXPECT_NEAR(ff(4, k), s * a.ff(4, k), 1e-12);
      before += a.mesh->cal_face_area(static_cast<std::size_t>(k));
      after += a.mesh->cal_face_area(static_cast<std::size_t>(k)) / (s * s);
    }
    EXPECT_NEAR(after / before, 1.0, 1e-6);
    EXPECT_LT(r.phi_min, 0.0);
    EXPECT_GT(r.phi_max, 0.0);
  }
}

// From 16 384 faces the per-face work runs on the threads and its sums are
// taken in face order: an annulus of 20 480 faces, its scales clamped and
// its share raised by the step bound, gets the same frames and figures on 1,
// 3 and 8 threads.
TEST(ConformalScale, LargeMeshesScaleAlikeOnAnyThreadCount)
{
  annulus a(true, 64, 160);
  ASSERT_GE(a.mesh->faces_num, 16384u);
  const int saved = omp_get_max_threads();
  dmat first;
  tolv::surf_frame::conformal_scale_result r1;
  for (int threads : {1, 3, 8}) {
    SCOPED_TRACE(threads);
    omp_set_num_threads(threads);
    dmat ff = a.ff;
    tolv::surf_frame::conformal_scale_result r;
    ASSERT_EQ(conformal_scale(*a.mesh, ff, 0.5, nullptr, &r, 0.15, 1e9), 0);
    EXPECT_EQ(r.phi_min, -0.15);  // clamped at both ends
    EXPECT_EQ(r.phi_max, 0.15);
    EXPECT_EQ(r.share, 1.0);
    if (threads == 1) {
      first = ff;
      r1 = r;
      continue;
    }
    EXPECT_TRUE(std::equal(ff.data(), ff.data() + ff.size(), first.data()));
    EXPECT_EQ(r.share, r1.share);
    EXPECT_EQ(r.step, r1.step);
  }
  omp_set_num_threads(saved);
}

// A vertex no face names and a face without area (two corners at one
// point) add nothing to the fit: the other faces' frames come out as without them.
TEST(ConformalScale, UnusedVerticesAndFacesWithoutAreaAddNothing)
{
  const annulus plain(true);
  dmat expected = plain.ff;
  ASSERT_EQ(conformal_scale(*plain.mesh, expected, 1.0), 0);

  std::vector<double> v(plain.mesh->verts->data(), plain.mesh->verts->data() + plain.mesh->verts->size());
  std::vector<std::size_t> f(plain.mesh->faces->data(), plain.mesh->faces->data() + plain.mesh->faces->size());
  const std::size_t nf = plain.mesh->faces_num;
  const std::size_t nv = plain.mesh->verts_num;
  v.insert(v.end(), {5.0, 5.0, 0.0});  // named by no face
  v.insert(v.end(), {6.0, 5.0, 0.0, 6.0, 5.0, 0.0, 6.0, 6.0, 0.0});
  f.insert(f.end(), {nv + 1, nv + 2, nv + 3});
  const auto mesh = tolv::mesh::create_mesh_with_vec<tri_mesh>(v, f, 3);
  ASSERT_TRUE(mesh);
  dmat ff(6, static_cast<long>(nf + 1));
  for (long i = 0; i < plain.ff.size(); ++i) ff(i) = plain.ff(i);
  for (long c = 0; c < 6; ++c) ff(c, static_cast<long>(nf)) = plain.ff(c, 0);
  ASSERT_EQ(conformal_scale(*mesh, ff, 1.0), 0);
  for (long i = 0; i < expected.size(); ++i) EXPECT_NEAR(ff(i), expected(i), 1e-9);
}

TEST(ConformalScale, FramesAreNotComparedAcrossFeatureEdges)
{
  // Constant frames, turned by 45 degrees on the upper half: across the two
  // radial lines between the halves they do not match.
  const std::size_t rings = 12, sectors = 72;
  annulus a(false, rings, sectors);
  const dmat& V = *a.mesh->verts;
  for (long k = 0; k < a.ff.cols(); ++k) {
    double y = 0;
    for (std::size_t l = 0; l < 3; ++l) y += V(3 * (*a.mesh->faces)(3 * k + l) + 1);
    if (y > 0) {
      const double c = std::sqrt(0.5);
      const double values[6] = {c, c, 0.0, -c, c, 0.0};
      for (std::size_t d = 0; d < 6; ++d) a.ff(d, k) = values[d];
    }
  }
  idmat lines(2, 2 * rings);
  for (std::size_t i = 0; i < rings; ++i)
    for (std::size_t half = 0; half < 2; ++half) {
      const std::size_t j = half * sectors / 2;
      lines(0, 2 * i + half) = i * sectors + j;
      lines(1, 2 * i + half) = (i + 1) * sectors + j;
    }
  dmat cut = a.ff, joined = a.ff;
  ASSERT_EQ(conformal_scale(*a.mesh, cut, 1.0, &lines), 0);
  ASSERT_EQ(conformal_scale(*a.mesh, joined, 1.0), 0);
  double cut_most = 0, joined_most = 0;
  for (long k = 0; k < a.ff.cols(); ++k) {
    cut_most = std::max(cut_most, std::fabs(std::log(std::hypot(cut(0, k), cut(1, k)))));
    joined_most = std::max(joined_most, std::fabs(std::log(std::hypot(joined(0, k), joined(1, k)))));
  }
  EXPECT_LT(cut_most, 1e-6);
  EXPECT_GT(joined_most, 0.05);
}

TEST(ConformalScale, ShareRisesWhereTheFitVariesSlowlyAgainstTheFrames)
{
  // The fit is log r whatever the frames' length L; it changes by L / r over
  // one frame length, by about L / 1.14 on 90 % of the area (r >= 1.14).
  struct step_case {
    double length, max_step, share;  // share expected
  };
  const step_case cases[] = {
      {1.0, 0.0, 0.5},               // no bound: the share given
      {1.0, 0.2, 0.5},               // steep against the frames: never below the share given
      {0.5, 0.3, 0.3 * 1.14 / 0.5},  // in between
      {0.1, 0.2, 1.0},               // slow: the whole fit
  };
  for (const step_case& c : cases) {
    annulus a(true);
    for (double& x : a.ff) x *= c.length;
    dmat ff = a.ff;
    tolv::surf_frame::conformal_scale_result r;
    ASSERT_EQ(conformal_scale(*a.mesh, ff, 0.5, nullptr, &r, 1.0, c.max_step), 0);
    EXPECT_NEAR(r.step, c.length / 1.14, 0.05 * c.length) << "length " << c.length;
    EXPECT_NEAR(r.share, c.share, 0.05) << "length " << c.length << ", max_step " << c.max_step;
    const double ratio = a.mean_length(ff, 1.9, 2.0) / a.mean_length(ff, 1.0, 1.1);
    EXPECT_NEAR(ratio, std::pow(1.95 / 1.05, r.share), 0.1) << "length " << c.length;
  }
}

TEST(ConformalScale, CurlFreeFramesStayAndWrongSizesAreRefused)
{
  annulus a(false);
  dmat ff = a.ff;
  ASSERT_EQ(conformal_scale(*a.mesh, ff, 1.0), 0);
  for (long i = 0; i < ff.size(); ++i) EXPECT_NEAR(ff(i), a.ff(i), 1e-9);

  dmat short_ff(6, a.ff.cols() - 1);
  for (long i = 0; i < short_ff.size(); ++i) short_ff(i) = a.ff(i);
  const dmat kept = short_ff;
  EXPECT_EQ(conformal_scale(*a.mesh, short_ff, 1.0), tolv::surf_frame::conformal_scale_code::sizes);
  for (long i = 0; i < short_ff.size(); ++i) EXPECT_EQ(short_ff(i), kept(i));
}

}  // namespace
