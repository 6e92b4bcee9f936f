#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "geometry/segment_grid.hpp"

using tolv::mesh::point_segment_distance;
using tolv::mesh::segment_grid;

TEST(PointSegmentDistance, ProjectsInsideAndClampsToTheEnds)
{
  const double a[3] = {0, 0, 0}, b[3] = {2, 0, 0};
  const struct {
    const char* where;
    double p[3];
    double distance;
  } cases[] = {
      {"above the middle", {1, 1, 0}, 1.0}, {"on the segment", {0.5, 0, 0}, 0.0}, {"beyond b", {5, 4, 0}, 5.0},
      {"before a", {-3, 0, 4}, 5.0},        {"at an end", {2, 0, 0}, 0.0},
  };
  const double ts[] = {0.5, 0.25, 1.0, 0.0, 1.0};
  for (size_t i = 0; i < std::size(cases); ++i) {
    double t = -1;
    EXPECT_DOUBLE_EQ(point_segment_distance(cases[i].p, a, b, t), cases[i].distance) << cases[i].where;
    EXPECT_DOUBLE_EQ(t, ts[i]) << cases[i].where;
  }
  // A segment of length 0 is its end.
  const double p[3] = {3, 4, 0};
  double t = -1;
  EXPECT_DOUBLE_EQ(point_segment_distance(p, a, a, t), 5.0);
  EXPECT_EQ(t, 0.0);
}

// The grid's search by rings of cells finds what a scan of every segment
// finds, near the segments and far from them; without segments, infinity.
TEST(SegmentGrid, FindsTheClosestSegmentAsAScanDoes)
{
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-1, 1);
  std::vector<double> V;
  std::vector<std::pair<size_t, size_t>> segments;
  for (size_t s = 0; s < 200; ++s) {
    // Short segments along a helix, and a few long ones across it.
    const double t = 0.1 * static_cast<double>(s);
    const double len = s % 40 == 0 ? 3.0 : 0.05;
    for (double d : {0.0, len}) {
      V.push_back(std::cos(t + d));
      V.push_back(std::sin(t + d));
      V.push_back(0.05 * t);
    }
    segments.emplace_back(2 * s, 2 * s + 1);
  }
  const segment_grid grid(V.data(), segments);
  for (int i = 0; i < 300; ++i) {
    const double spread = i < 200 ? 1.5 : 40.0;  // near the helix, then far away
    const double p[3] = {spread * u(rng), spread * u(rng), 1 + spread * u(rng)};
    double scan = std::numeric_limits<double>::infinity(), scan_t = -1;
    size_t scan_s = segments.size();
    for (size_t s = 0; s < segments.size(); ++s) {
      double t;
      const double d = point_segment_distance(p, &V[3 * segments[s].first], &V[3 * segments[s].second], t);
      if (d < scan) scan = d, scan_s = s, scan_t = t;
    }
    ASSERT_EQ(grid.distance(p), scan) << "point " << i;
    double t = -1, d = -1;
    ASSERT_EQ(grid.closest(p, t, d), scan_s) << "point " << i;
    EXPECT_EQ(d, scan) << "point " << i;
    EXPECT_EQ(t, scan_t) << "point " << i;
  }

  const std::vector<std::pair<size_t, size_t>> none;
  const double p[3] = {0, 0, 0};
  EXPECT_EQ(segment_grid(V.data(), none).distance(p), std::numeric_limits<double>::infinity());
  double t, d;
  EXPECT_EQ(segment_grid(V.data(), none).closest(p, t, d), 0u);
  EXPECT_EQ(d, std::numeric_limits<double>::infinity());
}

// Of segments equally close (a point at the vertex two segments share, a
// segment listed twice), the lowest index is the closest, whichever cell the
// search meets first; segments given by their ends find the same.
TEST(SegmentGrid, EquallyCloseSegmentsGiveTheLowestIndex)
{
  const std::vector<double> V = {0, 0, 0, 1, 0, 0, 2, 0, 0, 1, 1, 0};
  const std::vector<std::pair<size_t, size_t>> ids = {{2, 1}, {1, 0}, {3, 1}, {0, 1}};
  std::vector<segment_grid::ends> ends;
  for (const auto& e : ids) ends.push_back({&V[3 * e.first], &V[3 * e.second]});
  const segment_grid by_ids(V.data(), ids), by_ends(ends);
  const struct {
    const char* where;
    double p[3];
    size_t segment;
    double t;
  } cases[] = {
      {"at the shared vertex", {1, 0, 0}, 0, 1.0},
      {"below the shared vertex", {1, -1, 0}, 0, 1.0},
      {"on a segment listed twice", {0.25, 0, 0}, 1, 0.75},
  };
  for (const auto& c : cases)
    for (const segment_grid* grid : {&by_ids, &by_ends}) {
      double t = -1, d = -1;
      EXPECT_EQ(grid->closest(c.p, t, d), c.segment) << c.where;
      EXPECT_EQ(t, c.t) << c.where;
    }
}

// Only segments within reach count: a point farther away finds none, at the
// reach itself the segment is found.
TEST(SegmentGrid, ReachLimitsTheSearch)
{
  const std::vector<double> V = {0, 0, 0, 1, 0, 0, 1, 1, 0};
  const std::vector<std::pair<size_t, size_t>> ids = {{0, 1}, {1, 2}};
  const segment_grid grid(V.data(), ids);
  const double p[3] = {0.5, -3, 0};
  const struct {
    double reach;
    size_t segment;
    double distance;
  } cases[] = {
      {1.0, 2, std::numeric_limits<double>::infinity()},
      {3.0, 0, 3.0},
      {std::numeric_limits<double>::infinity(), 0, 3.0},
  };
  for (const auto& c : cases) {
    double t = -1, d = -1;
    EXPECT_EQ(grid.closest(p, t, d, c.reach), c.segment) << "reach " << c.reach;
    EXPECT_EQ(d, c.distance) << "reach " << c.reach;
  }
}
