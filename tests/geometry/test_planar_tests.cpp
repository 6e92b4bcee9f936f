// Planar angle, box, triangle and ray tests, and the in-place 2 x 2 inverse.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "geometry/planar_tests.hpp"
#include "geometry/predicates.hpp"
#include "mesh/vec3.hpp"
#include "tests/support/capture.hpp"

namespace {

using tolv::dmat;

// Entries are set by linear index, so x goes to row 0 and y to row 1 of the 2 x 1 column.
dmat vec(double x, double y)
{
  dmat v(2, 1);
  v(0) = x;
  v(1) = y;
  return v;
}

// The table expects angles from u to v in the range (0, 2*pi]. Equal directions give 2*pi, not 0.
// A positive angle of 5e-11 is also raised by a full turn, while 2e-10 is kept as is. The cut-off
// between lifting and keeping therefore lies between those two values.
TEST(PlanarTests, AngleRunsCounterClockwiseAndLiftsSmallAnglesByAFullTurn)
{
  const struct {
    double ux, uy, vx, vy, expected;
  } cases[] = {
      {1, 0, 1, 0, 2 * tolv::pi},   {2, 0, 3, 0, 2 * tolv::pi}, {1, 0, 0, 1, tolv::pi / 2},
      {0, 1, 1, 0, 1.5 * tolv::pi}, {1, 0, -1, 0, tolv::pi},    {1, 0, 1, 5e-11, 2 * tolv::pi + 5e-11},
      {1, 0, 1, 2e-10, 2e-10},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(tolv::morse::cal_angle(vec(c.ux, c.uy), vec(c.vx, c.vy)), c.expected)
        << c.ux << "," << c.uy << " -> " << c.vx << "," << c.vy;
  }
  // The three-point form measures about its first argument. From (0,0), turning from (1,0) to
  // (0,1) is a quarter turn, and swapping the two arms gives 3*pi/2.
  EXPECT_DOUBLE_EQ(tolv::morse::cal_angle(vec(0, 0), vec(1, 0), vec(0, 1)), tolv::pi / 2);
  EXPECT_DOUBLE_EQ(tolv::morse::cal_angle(vec(0, 0), vec(0, 1), vec(1, 0)), 3 * tolv::pi / 2);
  EXPECT_DOUBLE_EQ(tolv::morse::cal_angle(vec(5, 5), vec(6, 5), vec(4, 5)), tolv::pi);
}

// The table fixes each return code. Segments wholly beyond one side give -1. Segments that run
// along an edge, or pass only through corners (including the corner-to-corner diagonal), give 0.
// Segments that cross the interior, or end on an edge coming from outside, give 1. Reversing a
// segment's ends keeps the result.
TEST(PlanarTests, SegmentAgainstUnitBox)
{
  const double lo[2] = {0, 0}, hi[2] = {1, 1};
  const struct {
    double x0, y0, x1, y1;
    int expected;
  } cases[] = {
      {0.5, 0.5, 3, 3, 1},  {-1, 0.5, 2, 0.5, 1}, {-1, 0.5, 0, 0.5, 1}, {1, 0.5, 2, 0.5, 1},
      {0.5, -1, 0.5, 2, 1}, {-1, -1, 2, 2, 0},    {0, 0, 1, 1, 0},      {-1, 0, 2, 0, 0},
      {0, -1, 0, 2, 0},     {0.2, 1, 0.8, 1, 0},  {-1, 3, 3, -1, 0},    {0, 2, 0, 3, -1},
      {2, 1, 3, 1, -1},     {2, 2, 3, 3, -1},     {3, 3, 0.5, 0.5, 1},  {-5, -5, -4, -4, -1},
  };
  for (const auto& c : cases) {
    const double p0[2] = {c.x0, c.y0}, p1[2] = {c.x1, c.y1};
    EXPECT_EQ(tolv::morse::where_line_in_box(p0, p1, lo, hi), c.expected)
        << "(" << c.x0 << "," << c.y0 << ")-(" << c.x1 << "," << c.y1 << ")";
  }
}

// In the 3 x 3 case below, (row, column) indexing puts a vertex in each column. So this linear
// fill stores each pair of values as one vertex.
dmat triangle(double ax, double ay, double bx, double by, double cx, double cy)
{
  dmat t(2, 3);
  const double v[6] = {ax, ay, bx, by, cx, cy};
  for (int k = 0; k < 6; ++k) t(k) = v[k];
  return t;
}

TEST(PlanarTests, PointInTriangleUsesExactSigns)
{
  // exactinit sets up the exact sign predicates that is_in_triangle depends on.
  exactinit();
  const dmat ccw = triangle(0, 0, 1, 0, 0, 1);
  // The counter-clockwise cases give 1 strictly inside, 0 on an edge or vertex, and -1 outside.
  // The same triangle listed clockwise gives -1 even for an interior point.
  EXPECT_EQ(tolv::morse::is_in_triangle(ccw, vec(0.25, 0.25)), 1);
  EXPECT_EQ(tolv::morse::is_in_triangle(ccw, vec(0.5, 0)), 0);
  EXPECT_EQ(tolv::morse::is_in_triangle(ccw, vec(0, 0)), 0);
  EXPECT_EQ(tolv::morse::is_in_triangle(ccw, vec(1, 1)), -1);
  EXPECT_EQ(tolv::morse::is_in_triangle(triangle(0, 0, 0, 1, 1, 0), vec(0.25, 0.25)), -1);
  // For a degenerate triangle on the line y = x, a point on that line gives 0 even beyond the
  // vertices, and a point off the line gives -1.
  const dmat flat = triangle(0, 0, 1, 1, 2, 2);
  EXPECT_EQ(tolv::morse::is_in_triangle(flat, vec(3, 3)), 0);
  EXPECT_EQ(tolv::morse::is_in_triangle(flat, vec(0, 1)), -1);
  // (0.2, 0.6) is not on the line through (0.1, 0.3) and (0.3, 0.9): the
  // nearest doubles put it a hair to the right of the edge running upwards.
  EXPECT_EQ(tolv::morse::is_in_triangle(triangle(0.1, 0.3, 0.3, 0.9, -1, 1), vec(0.2, 0.6)), -1);
  // These are the same two edge points in reverse order, with the third vertex on the other side.
  // The same rounding hair now puts (0.2, 0.6) strictly inside.
  EXPECT_EQ(tolv::morse::is_in_triangle(triangle(0.3, 0.9, 0.1, 0.3, 1, 0), vec(0.2, 0.6)), 1);
  // A 3 x 3 corner matrix: only the first two rows are read.
  dmat t3(3, 3);
  t3(0, 1) = 1;
  t3(1, 2) = 1;
  // The 7 lies in the third row. The first two rows read column by column give (0,0), (1,0),
  // (0,1), which is the counter-clockwise unit triangle.
  t3(2, 0) = 7;
  EXPECT_EQ(tolv::morse::is_in_triangle(t3, vec(0.25, 0.25)), 1);
}

// The expected values are distances along the ray in units of d: doubling d halves 2 to 1. A miss,
// or a crossing behind the start, gives -1. For a collinear segment the table expects the
// parameter of the second end b. That value can be negative (-2) and still count as a hit, because
// only exactly -1 means a miss.
TEST(PlanarTests, RayAgainstSegment)
{
  exactinit();
  const double o[2] = {0, 0}, x[2] = {1, 0}, x2[2] = {2, 0};
  const struct {
    std::string name;
    const double* p;
    const double* d;
    double a[2], b[2];
    double expected;
  } cases[] = {
      {"crossing", o, x, {2, -1}, {2, 1}, 2},
      {"crossing, ends swapped", o, x, {2, 1}, {2, -1}, 2},
      {"longer direction", o, x2, {2, -1}, {2, 1}, 1},
      {"behind", o, x, {-2, -1}, {-2, 1}, -1},
      {"start on the segment", x2, x, {2, -1}, {2, 1}, 0},
      {"collinear ahead", o, x, {2, 0}, {5, 0}, 5},
      {"collinear behind", o, x, {-5, 0}, {-2, 0}, -2},
      {"missing above", o, x, {2, 1}, {2, 3}, -1},
      {"touching an end", o, x, {2, 0}, {2, 3}, 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tolv::morse::line_intersect_distance(c.p, c.d, c.a, c.b), c.expected) << c.name;
    EXPECT_EQ(tolv::morse::is_line_intersect(c.p, c.d, c.a, c.b), c.expected != -1.0) << c.name;
  }
  const double on[2] = {2, 0}, a[2] = {2, -1}, b[2] = {2, 1};
  // A start lying on the segment gives negative zero. EXPECT_EQ treats -0.0 as equal to 0, so the
  // table case with expected 0 passes as well.
  EXPECT_TRUE(std::signbit(tolv::morse::line_intersect_distance(on, x, a, b)));
  const double zero[2] = {0, 0}, s0[2] = {3, 4}, s1[2] = {-7, 1};
  // A zero direction gives 0 here, even though the segment does not pass through the start.
  EXPECT_EQ(tolv::morse::line_intersect_distance(o, zero, s0, s1), 0.0);
}

dmat mat22(double m0, double m1, double m2, double m3)
{
  dmat m(2, 2);
  m(0) = m0;
  m(1) = m1;
  m(2) = m2;
  m(3) = m3;
  return m;
}

// In linear index order, det = m0*m3 - m1*m2 = 4 - 6 = -2. The inverse is then (m3, -m1, -m2, m0)
// / det = (-2, 1.5, 1, -0.5), written back into m.
TEST(PlanarTests, Inverse2x2InPlace)
{
  dmat m = mat22(1, 3, 2, 4);
  EXPECT_EQ(tolv::morse::matrix_2x2_inv(m, 1e-15), 0);
  EXPECT_EQ(m(0), -2);
  EXPECT_EQ(m(1), 1.5);
  EXPECT_EQ(m(2), 1);
  EXPECT_EQ(m(3), -0.5);

  // |det| equal to the threshold is still inverted.
  dmat edge = mat22(1, 3, 2, 4);
  // The matrix's |det| of 2 equals the threshold of 2, which the comment above says is still
  // inverted.
  EXPECT_EQ(tolv::morse::matrix_2x2_inv(edge, 2), 0);
  EXPECT_EQ(edge(0), -2);
}

TEST(PlanarTests, Inverse2x2FailsOnSingularOrNaNAndKeepsTheMatrix)
{
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The first input has det 0. The two NaN inputs have a NaN det. The last has det 1e-16, which is
  // below the 1e-15 threshold.
  const std::vector<std::vector<double>> bad = {{1, 2, 2, 4}, {nan, 0, 0, 1}, {1, 0, 0, nan}, {1e-8, 0, 0, 1e-8}};
  for (const auto& v : bad) {
    dmat m = mat22(v[0], v[1], v[2], v[3]);
    tess_test::output_capture cap;
    EXPECT_EQ(tolv::morse::matrix_2x2_inv(m, 1e-15), tolv::morse::planar_code::singular);
    EXPECT_EQ(cap.err(), "");  // the caller names the place
    for (int k = 0; k < 4; ++k) {
      // NaN never equals itself, so an untouched NaN entry is recognised with isnan instead.
      EXPECT_TRUE(m(k) == v[k] || (std::isnan(m(k)) && std::isnan(v[k])));
    }
  }
}

}  // namespace
