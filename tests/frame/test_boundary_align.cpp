/*
 * Tests boundary_align on planar patches built by plane_patch: a triangulated square with constant
 * frames, or an annulus with Cartesian frames. Frames at an angle to the square must turn to match
 * its sides, with the turn fading inward. Frames already along the boundary, or winding a whole
 * turn against it, must come back bit for bit. Faces beside a feature line keep their frames, and
 * a wrong column count or a zero or infinite reach returns 1 and leaves the frames untouched.
 */
#include "frame/boundary_align.hpp"

#include <gtest/gtest.h>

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
using tolv::surf_frame::boundary_align;
using tolv::surf_frame::boundary_align_result;

// Used for degree conversions and the annulus angles.
constexpr double pi = 3.141592653589793;

// The square [0, n]^2 in the plane, n x n cells of two triangles, with
// constant frames (cos a, sin a), (-sin a, cos a) of length `length`, or an
// annulus r in [1, 2] of the same cells with Cartesian frames (which turn a
// whole turn against each of its boundary circles).
struct plane_patch {
  std::shared_ptr<tri_mesh> mesh;
  dmat ff;
  // Filled by planar_frames along with ff, one entry per face, so index k matches frame column k.
  std::vector<double> cx, cy;  // face centres

  static plane_patch square(std::size_t n, double a, double length = 1.0)
  {
    std::vector<double> v;
    for (std::size_t i = 0; i <= n; ++i)
      for (std::size_t j = 0; j <= n; ++j) v.insert(v.end(), {double(j), double(i), 0.0});
    return plane_patch(v, cells(n, n, n + 1, false), a, length);
  }
  static plane_patch annulus(std::size_t rings, std::size_t sectors)
  {
    std::vector<double> v;
    for (std::size_t i = 0; i <= rings; ++i)
      for (std::size_t j = 0; j < sectors; ++j) {
        const double r = 1.0 + double(i) / double(rings), t = 2 * pi * double(j) / double(sectors);
        v.insert(v.end(), {r * std::cos(t), r * std::sin(t), 0.0});
      }
    // The stride equals the sector count and wrap is set, so column index sectors maps back to 0
    // and closes each ring.
    return plane_patch(v, cells(rings, sectors, sectors, true), 0.0, 0.1);
  }

  // Face of cell (i, j), lower triangle first; `wrap` closes the rows.
  static std::vector<std::size_t> cells(std::size_t rows, std::size_t cols, std::size_t stride, bool wrap)
  {
    std::vector<std::size_t> f;
    // Without wrap, j = cols is a real extra column, since the stride is cols + 1.
    auto id = [&](std::size_t i, std::size_t j) { return i * stride + (wrap ? j % cols : j); };
    for (std::size_t i = 0; i < rows; ++i)
      for (std::size_t j = 0; j < cols; ++j) {
        // Each cell is split along its diagonal from (i, j) to (i + 1, j + 1), giving two
        // consecutive faces.
        f.insert(f.end(), {id(i, j), id(i, j + 1), id(i + 1, j + 1)});
        f.insert(f.end(), {id(i, j), id(i + 1, j + 1), id(i + 1, j)});
      }
    return f;
  }

  plane_patch(const std::vector<double>& v, const std::vector<std::size_t>& f, double a, double length)
  {
    mesh = tolv::mesh::create_mesh_with_vec<tri_mesh>(v, f, 3);
    // The lambda ignores the face centre, so every face gets the same frame.
    const std::array<double, 2> axis = {length * std::cos(a), length * std::sin(a)};
    ff = tess_test::planar_frames(
        v, f, [&](double, double) { return axis; }, cx, cy);
  }

  // Angle of face k's first frame vector, modulo quarter turns, in [-45, 45) degrees.
  double angle(const dmat& frames, long k) const
  {
    const double a = std::atan2(frames(1, k), frames(0, k));
    // Example: 100 degrees gives floor(1.11 + 0.5) = 1, so 100 - 90 = 10; -50 degrees gives
    // floor(-0.06) = -1, so 40.
    return 180 / pi * (a - pi / 2 * std::floor(a / (pi / 2) + 0.5));
  }
};

TEST(BoundaryAlign, ConstantFramesTurnToTheSquaresSidesAndFadeInside)
{
  struct turn_case {
    double degrees;  // of the given frames against the sides
  };
  const std::size_t n = 40;
  for (const turn_case c : {turn_case{22}, turn_case{-30}, turn_case{44}}) {
    plane_patch p = plane_patch::square(n, c.degrees * pi / 180);
    dmat ff = p.ff;
    boundary_align_result r;
    // Reach 3.0 and no feature lines.
    ASSERT_EQ(boundary_align(*p.mesh, ff, 3.0, nullptr, &r), 0) << c.degrees;
    EXPECT_EQ(r.loops, 1u);
    EXPECT_EQ(r.loops_turned, 1u);
    // Every face on the single boundary loop is off by the same angle, so the largest turn is that
    // angle.
    EXPECT_NEAR(r.largest_turn * 180 / pi, std::fabs(c.degrees), 1e-6);
    double worst_side = 0, worst_centre = 0, steepest = 0;
    for (long k = 0; k < ff.cols(); ++k) {
      // A turn only: both vectors keep their length and stay square.
      EXPECT_NEAR(std::hypot(ff(0, k), ff(1, k)), 1.0, 1e-12);
      EXPECT_NEAR(ff(0, k) * ff(3, k) + ff(1, k) * ff(4, k), 0.0, 1e-12);
      EXPECT_EQ(ff(2, k), 0.0);
      // Distance from the face centroid to the nearest side. Boundary faces have centroids 1/3 or
      // 2/3 from a side, so the ones within 0.5 are those touching it.
      const double edge = std::min({p.cx[k], p.cy[k], n - p.cx[k], n - p.cy[k]});
      if (edge < 0.5) worst_side = std::max(worst_side, std::fabs(p.angle(ff, k)));
      if (edge > 20) worst_centre = std::max(worst_centre, std::fabs(p.angle(ff, k) - p.angle(p.ff, k)));
      // Neighbouring cells turn by little: no quarter-turn jump inside.
      if (k % 2 == 0) steepest = std::max(steepest, std::fabs(p.angle(ff, k) - p.angle(ff, k + 1)));
    }
    // Faces next to a side must match it modulo quarter turns.
    EXPECT_LT(worst_side, 1e-9) << c.degrees;
    EXPECT_LT(worst_centre, 0.01 * std::fabs(c.degrees)) << c.degrees;
    EXPECT_LT(steepest, 0.5 * std::fabs(c.degrees)) << c.degrees;
  }
}

TEST(BoundaryAlign, FramesAlongTheBoundaryOrWindingAgainstItStayBitForBit)
{
  struct kept_case {
    const char* what;
    plane_patch patch;
    std::size_t loops;
  };
  // The patches are: a square already along its sides, a square a quarter turn off with longer
  // vectors, and the annulus with its two boundary circles.
  const kept_case cases[] = {
      {"frames along the sides", plane_patch::square(12, 0.0), 1},
      {"frames a quarter turn off", plane_patch::square(12, pi / 2, 2.5), 1},
      {"a whole turn against each circle", plane_patch::annulus(6, 48), 2},
  };
  for (const kept_case& c : cases) {
    dmat ff = c.patch.ff;
    boundary_align_result r;
    ASSERT_EQ(boundary_align(*c.patch.mesh, ff, 2.0, nullptr, &r), 0) << c.what;
    EXPECT_EQ(r.loops, c.loops) << c.what;
    EXPECT_EQ(r.loops_turned, 0u) << c.what;
    // Exact equality, not a tolerance.
    EXPECT_TRUE(std::equal(ff.begin(), ff.end(), c.patch.ff.begin())) << c.what;
  }
}

TEST(BoundaryAlign, FacesOnAFeatureLineKeepTheirFrames)
{
  // A feature line across the middle of the square, x = 6.
  const std::size_t n = 12;
  plane_patch p = plane_patch::square(n, 0.3);
  idmat line(2, n);
  for (std::size_t i = 0; i < n; ++i) {
    // Grid ids (i, 6) and (i + 1, 6) in the row-major numbering, so the line runs up x = 6 from y
    // = 0 to y = n.
    line(0, i) = i * (n + 1) + 6;
    line(1, i) = (i + 1) * (n + 1) + 6;
  }
  dmat ff = p.ff;
  ASSERT_EQ(boundary_align(*p.mesh, ff, 4.0, &line), 0);
  std::size_t on_line = 0;
  for (long k = 0; k < ff.cols(); ++k) {
    // Faces beside x = 6, leaving out the first and last rows, which also touch the square's
    // sides.
    const bool touches = std::fabs(p.cx[k] - 6) < 0.5 && p.cy[k] > 1 && p.cy[k] < n - 1;
    if (!touches) continue;
    ++on_line;
    for (long d = 0; d < 6; ++d) EXPECT_EQ(ff(d, k), p.ff(d, k)) << "face " << k;
  }
  // Keeps the check above from passing with no faces selected.
  EXPECT_GT(on_line, 0u);
}

TEST(BoundaryAlign, BadSizesLeaveTheFramesUntouched)
{
  plane_patch p = plane_patch::square(4, 0.3);
  struct bad_case {
    const char* what;
    long columns;
    double reach;
  };
  for (const bad_case& c : {bad_case{"a frame missing", p.ff.cols() - 1, 2.0}, bad_case{"no reach", p.ff.cols(), 0.0},
                            bad_case{"an endless reach", p.ff.cols(), HUGE_VAL}}) {
    dmat ff = p.ff;
    // Only the first case drops a column; before is taken after resizing, so it is compared
    // against the matrix that was actually passed in.
    ff.resize(6, c.columns);
    const dmat before = ff;
    EXPECT_EQ(boundary_align(*p.mesh, ff, c.reach), 1) << c.what;
    EXPECT_TRUE(std::equal(ff.begin(), ff.end(), before.begin())) << c.what;
  }
}

}  // namespace
