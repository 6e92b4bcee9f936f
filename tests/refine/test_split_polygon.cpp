// Segment and polygon self-intersection tests and the two polygon
// triangulators.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "geometry/predicates.hpp"
#include "refine/split_polygon.hpp"
#include "tests/support/capture.hpp"
#include "tests/support/test_support.hpp"

namespace {

using tolv::dmat;
using tolv::morse::polygon_positions;

// Registered as a gtest global environment, so exactinit runs once before any test in this binary.
struct exact_env : ::testing::Environment {
  void SetUp() override { exactinit(); }
};
// gtest takes ownership of the environment. The static pointer exists only so that the
// registration happens when the program starts.
const auto* env = ::testing::AddGlobalTestEnvironment(new exact_env);

// Ids run from first_id upward in the order of pts, each mapped to a 2 x 1 matrix holding x and y.
polygon_positions positions(const std::vector<std::array<double, 2>>& pts, size_t first_id = 10)
{
  polygon_positions p;
  for (size_t i = 0; i < pts.size(); ++i) {
    dmat m(2, 1);
    m(0) = pts[i][0];
    m(1) = pts[i][1];
    p.emplace(first_id + i, m);
  }
  return p;
}

// The ids match those from positions with the same first_id, listed in polygon order.
std::vector<size_t> ids(size_t n, size_t first_id = 10)
{
  std::vector<size_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = first_id + i;
  return v;
}

// Half the 2D cross product of AB and AC, which is positive for a counter-clockwise triangle. For
// (0, 0), (1, 0), (0, 1) it is 0.5.
double signed_area(const polygon_positions& p, size_t a, size_t b, size_t c)
{
  const dmat &A = p.at(a), &B = p.at(b), &C = p.at(c);
  return 0.5 * ((B(0) - A(0)) * (C(1) - A(1)) - (B(1) - A(1)) * (C(0) - A(0)));
}

// The shoelace sum wraps the last vertex back to the first. The unit square gives 1
// counter-clockwise and -1 clockwise, which is why callers take fabs.
double polygon_area(const polygon_positions& p, const std::vector<size_t>& poly)
{
  double s = 0;
  for (size_t i = 0; i < poly.size(); ++i) {
    const dmat &A = p.at(poly[i]), &B = p.at(poly[(i + 1) % poly.size()]);
    s += A(0) * B(1) - A(1) * B(0);
  }
  return 0.5 * s;
}

TEST(SplitPolygon, SegmentIntersection)
{
  const double nan = std::nan("");
  struct row {
    std::array<double, 8> abcd;
    bool meet;
    const char* what;
  } rows[] = {
      {{0, 0, 2, 0, 1, 0, 3, 0}, true, "collinear overlap"},
      {{0, 0, 1, 0, 2, 0, 3, 0}, false, "collinear disjoint"},
      {{0, 0, 1, 0, 1, 0, 1, 1}, true, "touching at an end"},
      {{0, 0, 1, 1, 0, 1, 1, 0}, true, "crossing"},
      {{0, 0, 1, 0, 0, 1, 1, 1}, false, "parallel"},
      {{0, 0, 1, 0, 0.5, 1e-300, 0.5, 1}, false, "one side, a tiny orientation"},
      {{0, 0, 1e-200, 0, 5e-201, -1e-200, 5e-201, 1e-200}, true, "crossing at a tiny scale"},
      {{0, 0, 1, 0, 3, 0, 2, 0}, false, "collinear disjoint, reversed"},
      {{0, 0, 1, 0, 1, 0, 2, 0}, true, "collinear touching"},
      {{0, 0, nan, 0, 0, 1, 1, -1}, false, "NaN"},
  };
  for (const row& r : rows) {
    const double* v = r.abcd.data();
    // The eight numbers are points a, b, c and d, and the test is segment ab against segment cd.
    EXPECT_EQ(tolv::morse::is_two_line_intersect(v, v + 2, v + 4, v + 6), r.meet) << r.what;
  }
  // length takes the distance from p to q, here 5. Its sign comes from the dot product of q - p
  // with the direction: (-3, -4)·(1, 0) = -3 gives -5, and (-3, -4)·(4, -3) = 0 gives +5.
  const double p[2] = {0, 0}, q[2] = {-3, -4}, dir[2] = {1, 0}, up[2] = {4, -3};
  EXPECT_EQ(tolv::morse::length(p, q, dir), -5);
  EXPECT_EQ(tolv::morse::length(p, q, up), 5) << "a zero dot product counts as ahead";
}

TEST(SplitPolygon, SelfIntersection)
{
  struct row {
    std::vector<std::array<double, 2>> pts;
    int expected;
    const char* what;
  } rows[] = {
      {{}, 0, "empty"},
      {{{0, 0}}, 0, "one vertex"},
      {{{0, 0}, {1, 0}}, 1, "two vertices: the edge meets itself"},
      {{{0, 0}, {1, 0}, {0, 1}}, 0, "triangle: no pair tested"},
      {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}, 0, "square"},
      {{{0, 0}, {0.5, 0}, {1, 0}, {1, 1}, {0, 1}}, 0, "square with a vertex on an edge"},
      {{{0, 0}, {1, 0}, {0, 1}, {1, 1}}, 1, "bow-tie"},
      {{{0, 0}, {1, 0}, {1, 0}, {1, 1}, {0, 1}}, 1, "two consecutive points at one place"},
      {{{0, 0}, {2, 0}, {2, 2}, {1, 0}, {0, 2}}, 1, "a vertex on a non-neighbouring edge"},
  };
  // The polygon's ids start at 10 and are paired with matching positions. Code 1 must come with
  // the self-intersection message, and code 0 with none.
  for (const row& r : rows) {
    const auto run = tess_test::capture(
        [&] { return tolv::morse::check_polygon_self_intersect(ids(r.pts.size()), positions(r.pts)); });
    EXPECT_EQ(run.code, r.expected) << r.what;
    EXPECT_EQ(tess_test::contains(run.out, "-- The polygon is self-intersect."), r.expected == 1) << r.what;
  }
}

// Triangles of a triangulator: every triangle counter-clockwise and of
// polygon ids only, the expected count, and (for simple polygons) the
// polygon's area covered.
void expect_triangulation(const std::vector<size_t>& poly, const polygon_positions& pos,
                          const std::vector<size_t>& tris, size_t count, bool covers, const std::string& what)
{
  EXPECT_EQ(tris.size(), 3 * count) << what;
  const std::set<size_t> allowed(poly.begin(), poly.end());
  double sum = 0;
  // Only complete triples are read, so a list of the wrong length fails the count check without
  // reading past its end.
  for (size_t t = 0; 3 * t + 2 < tris.size(); ++t) {
    for (int c = 0; c < 3; ++c) EXPECT_TRUE(allowed.count(tris[3 * t + c])) << what << ": id " << tris[3 * t + c];
    const double a = signed_area(pos, tris[3 * t], tris[3 * t + 1], tris[3 * t + 2]);
    // A strictly positive area rejects both clockwise and zero-area triangles.
    EXPECT_GT(a, 0) << what << ": triangle " << t;
    sum += a;
  }
  if (covers) {
    // fabs lets clockwise inputs be compared with their positive covered area.
    EXPECT_NEAR(sum, std::fabs(polygon_area(pos, poly)), 1e-12) << what;
  }
}

TEST(SplitPolygon, ConstrainedDelaunay)
{
  struct row {
    std::vector<std::array<double, 2>> pts;
    size_t count;
    bool covers;
    const char* what;
  } rows[] = {
      {{{0, 0}, {1, 0}, {0, 1}}, 1, true, "triangle"},
      {{{0, 0}, {0, 1}, {1, 0}}, 1, true, "clockwise triangle"},
      {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}, 2, true, "square"},
      {{{0, 0}, {0, 1}, {1, 1}, {1, 0}}, 2, true, "clockwise square"},
      {{{0, 0}, {0.5, 0}, {1, 0}, {1, 1}, {0, 1}}, 3, true, "convex quad with a vertex on an edge"},
      {{{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}}, 4, true, "L shape: the notch triangle is dropped"},
      {{{0, 0}, {1, 0}, {2, 0}}, 0, true, "collinear"},
      {{{0, 0}, {1, 0}}, 0, true, "two points"},
  };
  for (const row& r : rows) {
    const auto poly = ids(r.pts.size());
    const auto pos = positions(r.pts);
    std::vector<size_t> tris;
    // The value starts at 99 so the test can see it was written through the pointer.
    size_t own = 99;
    EXPECT_EQ(tolv::morse::exact_split_polygon_with_CGAL(poly, pos, tris, &own), 0) << r.what;
    EXPECT_EQ(own, 0u) << r.what;
    // Simple polygons of n vertices give n - 2 triangles, and the collinear and two-point rows
    // give none.
    expect_triangulation(poly, pos, tris, r.count, r.covers, r.what);
  }
}

TEST(SplitPolygon, ConstrainedDelaunayNeverNamesAnIdOutsideThePolygon)
{
  struct row {
    std::vector<std::array<double, 2>> pts;
    size_t own;
    const char* what;
  } rows[] = {
      {{{0, 0}, {1, 0}, {1, 0}, {1, 1}, {0, 1}}, 0, "two ids at one position"},
      {{{0, 0}, {1, 0}, {1, 1}, {0, 0}, {0, 1}}, 0, "first id repeated in the middle"},
      {{{0, 0}, {1, 0}, {0, 1}, {1, 1}}, 1, "bow-tie: a crossing vertex"},
  };
  for (const row& r : rows) {
    // Ids start at 100, so any id from outside the polygon stands out against the 100 to 100 + n
    // range.
    const auto poly = ids(r.pts.size(), 100);
    const auto pos = positions(r.pts, 100);
    std::vector<size_t> tris;
    size_t own = 99;
    EXPECT_EQ(tolv::morse::exact_split_polygon_with_CGAL(poly, pos, tris, &own), 0) << r.what;
    EXPECT_EQ(own, r.own) << r.what;
    for (size_t id : tris) EXPECT_TRUE(id >= 100 && id < 100 + poly.size()) << r.what << ": id " << id;
  }
  // A missing position appends nothing.
  std::vector<size_t> tris;
  // Positions exist only for ids 1 and 2, so id 3 has none. The call still returns 0 and leaves
  // tris empty.
  EXPECT_EQ(tolv::morse::exact_split_polygon_with_CGAL({1, 2, 3}, positions({{0, 0}, {1, 0}}, 1), tris), 0);
  EXPECT_TRUE(tris.empty());
}

}  // namespace

namespace {

// exact_split_polygon is wrapped in capture so that its return code and both output streams can be
// checked.
tess_test::captured ear_clip(const std::vector<size_t>& poly, const polygon_positions& pos, std::vector<size_t>& tris)
{
  return tess_test::capture([&] { return tolv::morse::exact_split_polygon(poly, pos, tris); });
}

// In the convex row the angles are 90° at ids 10 and 11, 124° at 12 and about 56° at 13. The
// smallest ear, at 13, is cut first as (prev, ear, next) = (12, 13, 10). In the fourth row the
// sharpest corner is id 11 at about 37°, but id 13 at (1.5, 0) lies on its chord from 10 to 12.
TEST(EarClipping, ProperEars)
{
  struct row {
    std::vector<std::array<double, 2>> pts;
    std::vector<size_t> first;  // the first triangle, when it matters
    const char* what;
  } rows[] = {
      {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {}, "square"},
      {{{0, 0}, {3, 0}, {3, 1}, {0, 3}}, {12, 13, 10}, "convex: the smallest angle (at id 13) first"},
      {{{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}}, {}, "one reflex vertex"},
      {{{0, 0}, {1, -3}, {2, 0}, {1.5, 0}, {1, 2}},
       {13, 14, 10},
       "a vertex on the closing edge blocks the sharpest ear"},
      {{{0, 0}, {0.5, 0}, {1, 0}, {1, 1}, {0, 1}}, {}, "collinear vertex on an edge"},
  };
  for (const row& r : rows) {
    const auto poly = ids(r.pts.size());
    const auto pos = positions(r.pts);
    std::vector<size_t> tris;
    const auto run = ear_clip(poly, pos, tris);
    EXPECT_EQ(run.code, 0) << r.what;
    // Proper ears print nothing.
    EXPECT_EQ(run.out, "") << r.what;
    // Every row is simple, so n - 2 triangles must cover the whole area.
    expect_triangulation(poly, pos, tris, poly.size() - 2, true, r.what);
    if (!r.first.empty()) {
      EXPECT_EQ(std::vector<size_t>(tris.begin(), tris.begin() + 3), r.first) << r.what;
    }
  }
}

TEST(EarClipping, FallbackAndDegenerateInput)
{
  // A clockwise square: every triangle is forced, each announced.
  {
    const auto pos = positions({{0, 0}, {0, 1}, {1, 1}, {1, 0}});
    std::vector<size_t> tris;
    const auto run = ear_clip(ids(4), pos, tris);
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(tris.size(), 6u);
    const std::string warning =
        "-- [ WARNING ] cannot find a appropriate one, now choose the first vertices to add one triangle, this "
        "triangle may be degenerated.\n";
    size_t warnings = 0, lines = 0;
    for (size_t at = run.out.find(warning); at != std::string::npos; at = run.out.find(warning, at + 1)) ++warnings;
    for (size_t at = run.out.find("\n triangle: "); at != std::string::npos; at = run.out.find("\n triangle: ", at + 1))
      ++lines;
    // Neither vertex of the clockwise square gives a counter-clockwise ear, so both of its 2
    // triangles are forced. Each forced triangle prints the warning and one " triangle: " line.
    EXPECT_EQ(warnings, 2u) << run.out;
    EXPECT_EQ(lines, 2u) << run.out;
    // The ids of the first forced triangle appear in the output in the order they were stored.
    EXPECT_TRUE(tess_test::contains(run.out, " triangle: " + std::to_string(tris[0]) + ", " + std::to_string(tris[1]) +
                                                 ", " + std::to_string(tris[2]) + "\n"))
        << run.out;
  }
  // One id listed twice (two triangles touching at it): n - 2 triangles of
  // polygon ids.
  {
    polygon_positions pos = positions({{0, 0}, {1, 0}, {1, 1}, {-1, 0}, {-1, -1}});
    // Six entries but only five distinct ids with positions give 4 triangles, that is 12 ids.
    const std::vector<size_t> poly = {10, 11, 12, 10, 13, 14};
    std::vector<size_t> tris;
    EXPECT_EQ(ear_clip(poly, pos, tris).code, 0);
    EXPECT_EQ(tris.size(), 12u);
    for (size_t id : tris) EXPECT_TRUE(id >= 10 && id <= 14) << id;
  }
  // Fewer than three vertices: nothing, silently.
  for (size_t n : {0, 1, 2}) {
    std::vector<size_t> tris;
    // With fewer than three ids the call returns 0, adds nothing and prints nothing.
    const auto run = ear_clip(ids(n), positions({{0, 0}, {1, 0}}), tris);
    EXPECT_EQ(run.code, 0);
    EXPECT_TRUE(tris.empty());
    EXPECT_EQ(run.out + run.err, "");
  }
  // A missing position is reported, not read.
  std::vector<size_t> tris;
  // Id 99 has no entry in positions. The call returns 1, names the id on standard error and adds
  // no triangle.
  const auto run = ear_clip({10, 11, 99}, positions({{0, 0}, {1, 0}}), tris);
  EXPECT_EQ(run.code, 1);
  EXPECT_TRUE(tess_test::contains(run.err, "vertex 99 has no position")) << run.err;
  EXPECT_TRUE(tris.empty());
}

}  // namespace
