// Flipping a quad with a flat corner between two feature or boundary sides
// together with one of its neighbours.
#include "post/repair_bf_bad_quads.hpp"
#include "tests/post/post_fixtures.hpp"
#include "mesh/vec3.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace post_test;
using tolv::morse::edge_set;
using tolv::morse::id_set;

const double TAN15 = std::tan(15.0 * tolv::pi / 180.0);

// Quad k = (0, 1, 2, 3) with 0-1-2 on a feature line, its right neighbour
// (3, 2, 4, 5) across 2-3 and its left neighbour (0, 3, 6, 7) across 3-0.
struct flip_case {
  const char* name;
  double b_y;            // 1 at (1, b_y): 0 gives a straight corner
  double d_x;            // 3 at (d_x, 1)
  bool left_neighbour;   // the quad (0, 3, 6, 7) is there
  edge_set extra_edges;  // besides 0-1 and 1-2
  quad_list expected;    // k, right neighbour, [left neighbour]
};

TEST(RepairBfBadQuads, FlatCornerFlips)
{
  const flip_case cases[] = {
      {"no left neighbour: right flip", 0, 1, false, {}, {{0, 1, 5, 3}, {1, 2, 4, 5}}},
      {"d-a longer: left flip", 0, 1.2, true, {}, {{1, 2, 3, 6}, {3, 2, 4, 5}, {0, 1, 6, 7}}},
      {"equal lengths: right flip", 0, 1, true, {}, {{0, 1, 5, 3}, {1, 2, 4, 5}, {0, 3, 6, 7}}},
      {"150 degrees: no flip", -TAN15, 1, true, {}, {{0, 1, 2, 3}, {3, 2, 4, 5}, {0, 3, 6, 7}}},
      {"both other sides on features", 0, 1, true, {{2, 3}, {0, 3}}, {{0, 1, 2, 3}, {3, 2, 4, 5}, {0, 3, 6, 7}}},
      {"right side on a feature: left flip", 0, 1, true, {{2, 3}}, {{1, 2, 3, 6}, {3, 2, 4, 5}, {0, 1, 6, 7}}},
  };
  for (const auto& c : cases) {
    const dmat V =
        points({{0, 0, 0}, {1, c.b_y, 0}, {2, 0, 0}, {c.d_x, 1, 0}, {2.5, 2, 0}, {1.2, 2, 0}, {0.2, 2, 0}, {-1, 1, 0}});
    quad_list in = {{0, 1, 2, 3}, {3, 2, 4, 5}};
    if (c.left_neighbour) in.push_back({0, 3, 6, 7});
    edge_set edges = {{0, 1}, {1, 2}};
    edges.insert(c.extra_edges.begin(), c.extra_edges.end());
    id_set fixed;
    for (const auto& e : edges) fixed.insert({e.first, e.second});
    idmat F = quads(in);
    EXPECT_EQ(tolv::morse::repair_bf_bad_quads(edges, fixed, V, F), 0) << c.name;
    EXPECT_EQ(quads_of(F), c.expected) << c.name;
  }
}

TEST(RepairBfBadQuads, QuadsThatStay)
{
  const dmat V = points({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {1, 1, 0}, {2.5, 2, 0}, {1.2, 2, 0}});
  // Flagged sides 0-1 and 2-3 are opposite: no corner between them.
  idmat F = quads({{0, 1, 2, 3}, {3, 2, 4, 5}});
  EXPECT_EQ(tolv::morse::repair_bf_bad_quads({{0, 1}, {2, 3}}, {0, 1, 2, 3}, V, F), 0);
  EXPECT_EQ(quads_of(F), (quad_list{{0, 1, 2, 3}, {3, 2, 4, 5}}));

  idmat empty;
  EXPECT_EQ(tolv::morse::repair_bf_bad_quads({}, {}, V, empty), 0);
  EXPECT_EQ(empty.size(), 0);
}

TEST(RepairBfBadQuads, NeighbourAlreadyFlippedIsNotFlippedAgain)
{
  // Quad 0 flips with quad 1 (its right neighbour). Quad 2 = (2, 6, 7, 4)
  // has a straight feature corner at 6 and quad 1 as its only neighbour,
  // across 4-2; after the first flip quad 1 still holds 2-4 but is done.
  const dmat V = points({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {1, 1, 0}, {2, 2, 0}, {1.2, 2, 0}, {3, 0.5, 0}, {4, 1, 0}});
  idmat F = quads({{0, 1, 2, 3}, {3, 2, 4, 5}, {2, 6, 7, 4}});
  const edge_set edges = {{0, 1}, {1, 2}, {2, 6}, {6, 7}};
  EXPECT_EQ(tolv::morse::repair_bf_bad_quads(edges, {0, 1, 2, 6, 7}, V, F), 0);
  EXPECT_EQ(quads_of(F), (quad_list{{0, 1, 5, 3}, {1, 2, 4, 5}, {2, 6, 7, 4}}));
}

}  // namespace
