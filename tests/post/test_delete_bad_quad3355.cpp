// Collapsing 3-5-3-5 quads and the quads at feature vertices of valence two.
#include "post/delete_bad_quad3355.hpp"
#include "tests/post/post_fixtures.hpp"
#include "tests/support/capture.hpp"
#include "mesh/vec3.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace post_test;
using tolv::morse::edge_set;
using tolv::morse::id_set;

// Quad (0, 1, 2, 3) first, then quads of fresh ids that raise each corner's
// valence to the wanted count.
quad_list with_valences(const std::array<unsigned long, 4>& valence)
{
  quad_list list = {{0, 1, 2, 3}};
  unsigned long fresh = 4;
  for (unsigned long v = 0; v < 4; ++v)
    for (unsigned long k = 1; k < valence[v]; ++k, fresh += 3) list.push_back({v, fresh, fresh + 1, fresh + 2});
  return list;
}

TEST(DeleteBadQuad3355, CollapsesAlongTheValenceThreeDiagonal)
{
  struct collapse_case {
    const char* name;
    std::array<unsigned long, 4> valence;
    id_set fixed;
    unsigned long from, to;  // from is replaced by to; from == to: the quad stays
  };
  const collapse_case cases[] = {
      {"3 5 3 6", {3, 5, 3, 6}, {}, 0, 2},
      {"5 3 6 3", {5, 3, 6, 3}, {}, 1, 3},
      {"3 5 3 6, first corner fixed", {3, 5, 3, 6}, {0}, 0, 0},
      {"3 4 3 5", {3, 4, 3, 5}, {}, 0, 0},
  };
  for (const auto& c : cases) {
    const quad_list in = with_valences(c.valence);
    quad_list expected = in;
    if (c.from != c.to) {
      expected.erase(expected.begin());
      for (auto& q : expected)
        for (auto& id : q)
          if (id == c.from) id = c.to;
    }
    idmat F = quads(in);
    tess_test::captured run;
    tess_test::capture([&] { return tolv::morse::delete_bad_quad3355(c.fixed, 64, F); }, run);
    EXPECT_EQ(run.code, 0) << c.name;
    EXPECT_EQ(quads_of(F), expected) << c.name;
    EXPECT_EQ(run.out, std::string("-- del 3355 bad quad number: ") + (c.from != c.to ? "1" : "0") + "\n") << c.name;
  }
  idmat empty;
  EXPECT_EQ(tolv::morse::delete_bad_quad3355({}, 0, empty), 0);
  EXPECT_EQ(empty.size(), 0);
}

// Inner case: the feature line 4 - 1 - 0 - 2 - 5 with 0 between its quads
// (0, 1, 6, 2) and (0, 2, 7, 1); 1 and 2 have two more quads each.
struct inner_line {
  dmat V = line_points(16);
  quad_list quads_in = {{0, 1, 6, 2}, {0, 2, 7, 1}, {1, 8, 9, 10}, {1, 11, 12, 13}, {2, 8, 14, 15}, {2, 13, 9, 12}};
  edge_set edges = {{1, 4}, {0, 1}, {0, 2}, {2, 5}};
  idmat lines = columns(2, {4, 1, 1, 0, 0, 2, 2, 5});
};

TEST(DeleteFl2DegreeQuads, InnerFeatureVertexOfValenceTwo)
{
  inner_line fx;
  idmat F = quads(fx.quads_in), FL = fx.lines;
  EXPECT_EQ(tolv::morse::delete_fl_2degree_quads(fx.edges, idmat(), fx.V, F, FL), 0);
  // 1 and 2 merge into 0: the two quads at 0 and the edges 1-0, 0-2 vanish.
  EXPECT_EQ(quads_of(F), (quad_list{{0, 8, 9, 10}, {0, 11, 12, 13}, {0, 8, 14, 15}, {0, 13, 9, 12}}));
  EXPECT_EQ(ids_of(FL), (std::vector<unsigned long>{4, 0, 0, 5}));

  // A junction (a third feature neighbour at 0) is never merged.
  inner_line junction;
  junction.edges.insert({0, 3});
  F = quads(junction.quads_in);
  FL = junction.lines;
  EXPECT_EQ(tolv::morse::delete_fl_2degree_quads(junction.edges, idmat(), junction.V, F, FL), 0);
  EXPECT_EQ(quads_of(F), junction.quads_in);
  EXPECT_EQ(ids_of(FL), ids_of(junction.lines));
}

TEST(DeleteFl2DegreeQuads, BoundaryVertexWithOneQuad)
{
  // Boundary line 3 - 1 - 0 - 2 - 4; 0 has the single quad (1, 0, 2, 5), 1
  // and 2 one more quad each.
  struct boundary_case {
    const char* name;
    double degrees;  // inner angle of the quad at 0
    edge_set edges;
    bool collapses;
  };
  const boundary_case cases[] = {
      {"170 degrees", 170, {{1, 3}, {0, 1}, {0, 2}, {2, 4}}, true},
      {"150 degrees", 150, {{1, 3}, {0, 1}, {0, 2}, {2, 4}}, false},
      {"single feature neighbour", 170, {{1, 3}, {0, 1}}, false},
  };
  for (const auto& c : cases) {
    const double drop = std::tan((180.0 - c.degrees) / 2 * tolv::pi / 180.0);
    const dmat V = points({{0, -drop, 0},
                           {-1, 0, 0},
                           {1, 0, 0},
                           {-2, 0, 0},
                           {2, 0, 0},
                           {0, 2, 0},
                           {-1, -1, 0},
                           {-2, -1, 0},
                           {1, -1, 0},
                           {2, -1, 0}});
    const quad_list in = {{1, 0, 2, 5}, {1, 6, 7, 3}, {2, 4, 9, 8}};
    const idmat B = columns(2, {3, 1, 1, 0, 0, 2, 2, 4});
    idmat F = quads(in), FL = columns(2, {3, 1, 1, 0, 0, 2, 2, 4});
    EXPECT_EQ(tolv::morse::delete_fl_2degree_quads(c.edges, B, V, F, FL), 0) << c.name;
    if (c.collapses) {
      EXPECT_EQ(quads_of(F), (quad_list{{0, 6, 7, 3}, {0, 4, 9, 8}})) << c.name;
      EXPECT_EQ(ids_of(FL), (std::vector<unsigned long>{3, 0, 0, 4})) << c.name;
    } else {
      EXPECT_EQ(quads_of(F), in) << c.name;
    }
  }

  idmat F, FL;
  EXPECT_EQ(tolv::morse::delete_fl_2degree_quads({}, idmat(), dmat(), F, FL), 0);
  EXPECT_EQ(F.size() + FL.size(), 0);
}

}  // namespace
