// Distance between the feature lines of two meshes, and rebuilding a
// triangle mesh's feature edges from its edges and boundary.
#include <gtest/gtest.h>

#include <omp.h>

#include <algorithm>
#include <cmath>

#include "report/hausdorff_fl.hpp"
#include "tests/report/report_fixtures.hpp"
#include "tests/support/mesh_fixtures.hpp"

using namespace report_test;

namespace {

// A straight line of length 10 along x, in n segments, lifted by dy.
void line(int n, double dy, dmat& V, idmat& E)
{
  // Vertices are spaced 10/n apart along x, so n=4 gives x = 0, 2.5, 5, 7.5, 10. Each segment
  // joins ids i and i+1, so the chain is open and unbranched.
  std::vector<double> xyz;
  std::vector<unsigned long> ids;
  for (int i = 0; i <= n; ++i) xyz.insert(xyz.end(), {10.0 * i / n, dy, 0.0});
  for (int i = 0; i < n; ++i) ids.insert(ids.end(), {static_cast<unsigned long>(i), static_cast<unsigned long>(i + 1)});
  V = verts_of(xyz);
  E = ids_of(2, ids);
}

// Output is captured into c on each call. The checks after each call show that c holds only that
// call's text.
double hausdorff(const dmat& TV, const idmat& TFL, const dmat& QV, const idmat& QFL, tess_test::captured& c)
{
  return tess_test::capture([&] { return tolv::morse::cal_hausdorff_fl(TV, TFL, QV, QFL); }, c);
}

}  // namespace

TEST(FeatureLineDistance, BothWays)
{
  dmat TV, QV, SV;
  idmat TE, QE, SE;
  line(4, 0, TV, TE);
  line(7, 0.1, QV, QE);
  line(3, 0, SV, SE);
  tess_test::captured c;
  EXPECT_DOUBLE_EQ(hausdorff(TV, TE, TV, TE, c), 0);
  // The 7-segment copy lies 0.1 above the 4-segment line over the same x range. In both directions
  // every point has its foot inside a segment, so the answer is 0.1 even though the vertices do
  // not line up.
  EXPECT_NEAR(hausdorff(TV, TE, QV, QE, c), 0.1, 1e-12);
  EXPECT_EQ(c.out, "-- TRI fl to QUAD fl : 0.1\n-- QUAD fl to TRI fl : 0.1\n");
  // A longer line: its far end is measured to the nearest segment end, one
  // way only.
  dmat LV;
  idmat LE;
  line(2, 0, LV, LE);
  // Vertices are columns, so this moves the third vertex from x=10 to x=13. T lies on L, giving 0,
  // while L's end at 13 is 3 from T's end at 10. The larger of the two ways is returned.
  LV(0, 2) = 13;  // (0,0) (5,0) (13,0)
  EXPECT_NEAR(hausdorff(TV, TE, LV, LE, c), 3, 1e-12);
  EXPECT_EQ(c.out, "-- TRI fl to QUAD fl : 0\n-- QUAD fl to TRI fl : 3\n");
  // An empty set of feature edges on either side gives -1. With T empty, nothing is printed at
  // all.
  EXPECT_EQ(hausdorff(TV, idmat(), QV, QE, c), -1);
  EXPECT_EQ(c.out, "");
  EXPECT_EQ(hausdorff(TV, TE, QV, idmat(), c), -1);
}

TEST(FeatureLineDistance, SingleDirection)
{
  // Points 2 and 3 of SV coincide at (1,1,1), so segment {2,3} is degenerate. Traced: PV point 0
  // (2,3,0) has its foot at x=2 on 0-4, distance 3. Point 1 (7,4,0) is 3 and 4 past (4,0,0), so 5.
  // Point 2 (-3,-4,0) is 5 from the origin. Point 3 (1,1,3) is 2 above (1,1,1).
  const dmat SV = verts_of({0, 0, 0, 4, 0, 0, 1, 1, 1, 1, 1, 1});
  const dmat PV = verts_of({2, 3, 0, 7, 4, 0, -3, -4, 0, 1, 1, 3});
  struct row {
    const char* name;
    std::vector<unsigned long> segments;
    std::vector<size_t> points;
    double distance;
  };
  // Only the PV columns listed in points are measured. In the two-segment row, point 0 is sqrt 6
  // from (1,1,1) but 3 from the x segment, and point 3 is 2 from (1,1,1). Each point takes its
  // nearest segment, and the result is the largest of those, sqrt 6.
  const std::vector<row> rows = {
      {"foot inside the segment", {0, 1}, {0}, 3},
      {"beyond the end: to that end", {0, 1}, {1}, 5},
      {"before the start: to that end", {0, 1}, {2}, 5},
      {"the largest over the points", {0, 1}, {0, 1, 2}, 5},
      {"degenerate segment: to its point", {2, 3}, {3}, 2},
      {"the nearest of two segments", {2, 3, 0, 1}, {0, 3}, std::sqrt(6.0)},
      {"no point", {0, 1}, {}, -1},
      {"no segment", {}, {0}, -1},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_DOUBLE_EQ(tolv::morse::lines_single_direction_distance(SV, ids_of(2, r.segments), PV, r.points), r.distance);
  }
}

TEST(FeatureLineDistance, PairsBeyondTheirMeshAreDropped)
{
  dmat TV, QV;
  idmat TE, QE;
  line(4, 0, TV, TE);
  line(4, 0.5, QV, QE);
  // The pair (2,99) names a vertex beyond QV's five and is dropped with a single warning. The four
  // remaining segments still give 0.5.
  const idmat far = ids_of(2, {0, 1, 1, 2, 2, 99, 2, 3, 3, 4});
  tess_test::captured c;
  EXPECT_NEAR(hausdorff(TV, TE, QV, far, c), 0.5, 1e-12);
  EXPECT_EQ(c.err, "-- [ WARNING ] 1 feature edges name a vertex beyond their mesh; they are dropped.\n");
  // Every pair of one side out of range: that way and the result are -1.
  EXPECT_EQ(hausdorff(TV, ids_of(2, {7, 8}), QV, QE, c), -1);
  EXPECT_TRUE(tess_test::contains(c.out, "-- TRI fl to QUAD fl : -1\n")) << c.out;
}

TEST(FeatureLineDistance, SameResultOnAnyThreadCount)
{
  // The generator is seeded, so both runs see the same 300 random points per side. Q's pairs list
  // their endpoints in reversed order.
  tess_test::lcg rng(7);
  std::vector<double> a, b;
  std::vector<unsigned long> ea, eb;
  for (unsigned long i = 0; i < 300; ++i) {
    a.insert(a.end(), {rng.uniform(0, 1), rng.uniform(0, 1), rng.uniform(0, 1)});
    b.insert(b.end(), {rng.uniform(0, 1), rng.uniform(0, 1), rng.uniform(0, 1)});
    if (i) {
      ea.insert(ea.end(), {i - 1, i});
      eb.insert(eb.end(), {i, i - 1});
    }
  }
  const dmat TV = verts_of(a), QV = verts_of(b);
  const idmat TE = ids_of(2, ea), QE = ids_of(2, eb);
  // The thread count is restored afterwards so that later tests run with the process default. The
  // two results are compared exactly, not within a tolerance, so the thread count must not change
  // the value at all.
  const int saved = omp_get_max_threads();
  tess_test::captured c;
  omp_set_num_threads(1);
  const double one = hausdorff(TV, TE, QV, QE, c);
  omp_set_num_threads(8);
  const double eight = hausdorff(TV, TE, QV, QE, c);
  omp_set_num_threads(saved);
  EXPECT_GT(one, 0);
  EXPECT_EQ(one, eight);
}

TEST(ReassignTriFeatureLines, MeshEdgesAndBoundary)
{
  // 2 x 1 grid of squares, each split into two triangles: vertices 0..5,
  // boundary 0-1-2-5-4-3-0.
  const auto mesh = tess_test::planar_grid(2, 1);
  ASSERT_TRUE(mesh);
  // Boundary pairs are listed with the smaller id first and in sorted order, matching the form in
  // which the function's result is compared.
  const std::vector<unsigned long> boundary = {0, 1, 0, 3, 1, 2, 2, 5, 3, 4, 4, 5};
  struct row {
    const char* name;
    std::vector<unsigned long> features;
    std::vector<unsigned long> expected;
  };
  // Appends extra pairs to the boundary list. The whole list is sorted below before comparison.
  auto with = [&](std::vector<unsigned long> extra) {
    std::vector<unsigned long> all = boundary;
    all.insert(all.end(), extra.begin(), extra.end());
    return all;
  };
  // Traced: (4,1), (1,4) and (1,4) all become one pair (1,4). (0,5) joins opposite corners and is
  // no mesh edge, and (2,77) names a vertex beyond the six; both are dropped. (3,0) is already on
  // the boundary and appears once, as (0,3).
  const std::vector<row> rows = {
      {"no features: the boundary", {}, boundary},
      {"an inner edge twice and reversed", {4, 1, 1, 4, 1, 4}, with({1, 4})},
      {"no mesh edge, an id beyond the mesh", {0, 5, 2, 77}, boundary},
      {"a boundary edge given as feature", {3, 0}, boundary},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    idmat FL = ids_of(2, r.features);
    // The function returns 0 for every row, including rows with ids beyond the mesh.
    EXPECT_EQ(tolv::morse::reassign_tri_fl(*mesh, FL), 0);
    std::vector<std::pair<unsigned long, unsigned long>> got, want;
    // got keeps the function's order. The equality below therefore also requires the pairs to come
    // back sorted, with the smaller id first.
    for (long c = 0; c < FL.cols(); ++c) got.emplace_back(FL(0, c), FL(1, c));
    for (size_t i = 0; i < r.expected.size(); i += 2) want.emplace_back(r.expected[i], r.expected[i + 1]);
    std::sort(want.begin(), want.end());
    EXPECT_EQ(FL.rows(), 2);
    EXPECT_EQ(got, want);
  }
}
