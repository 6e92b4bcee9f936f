#include <gtest/gtest.h>

#include <cmath>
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
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(point_segment_distance(c.p, a, b), c.distance) << c.where;
  // A segment of length 0 is its end.
  const double p[3] = {3, 4, 0};
  EXPECT_DOUBLE_EQ(point_segment_distance(p, a, a), 5.0);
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
    double scan = std::numeric_limits<double>::infinity();
    for (const auto& e : segments) scan = std::min(scan, point_segment_distance(p, &V[3 * e.first], &V[3 * e.second]));
    ASSERT_EQ(grid.distance(p), scan) << "point " << i;
  }

  const std::vector<std::pair<size_t, size_t>> none;
  const double p[3] = {0, 0, 0};
  EXPECT_EQ(segment_grid(V.data(), none).distance(p), std::numeric_limits<double>::infinity());
}
