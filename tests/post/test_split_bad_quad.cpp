// Split repair of quads with three straight feature/boundary corners or four
// feature/boundary corners.
#include "post/split_bad_quad.hpp"
#include "tests/post/post_fixtures.hpp"
#include "tests/support/capture.hpp"

#include <gtest/gtest.h>

namespace {

using namespace post_test;

struct repair_case {
  const char* name;
  std::vector<std::array<double, 3>> xyz;
  quad_list faces;
  std::vector<unsigned long> lines;  // feature edges, two ids each
  int code;
  quad_list expected;                           // empty: faces unchanged
  std::vector<std::array<double, 3>> appended;  // new vertices
  std::string out, err;
};

// a b c = 0 1 2 on a feature line, d = 3 inner; the right neighbour
// (d, c, Ro, Rd) = (3, 2, 4, 5), and a quad (2, 6, 7, 4) behind its side c-Ro.
const std::vector<std::array<double, 3>> straight = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0},  {1, 1, 0},
                                                     {3, 0, 0}, {2, 1, 0}, {3, -1, 0}, {4, 0, 0}};
const quad_list right_pair = {{0, 1, 2, 3}, {3, 2, 4, 5}, {2, 6, 7, 4}};

TEST(RepairBadBoundFlQuads, SplitsAtStraightFeatureCorners)
{
  auto bent = straight;
  bent[1][1] = 1.0 / 3.0;  // cosine -0.8 at b
  // Left neighbour (a, d, X, Y) = (0, 3, 4, 5) only, its side d-X on the boundary.
  const std::vector<std::array<double, 3>> left = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {1, 1, 0}, {0, 2, 0}, {-1, 1, 0}};
  const double third = 1.0 / 3.0;
  const repair_case cases[] = {
      {"inner side c-Ro: adjust",
       straight,
       right_pair,
       {0, 1, 1, 2},
       0,
       {{3, 0, 1, 5}, {1, 2, 4, 5}, {2, 6, 7, 4}},
       {},
       " dot d: -1\n fa: 0, 1, 2, 3\n fa: 3, 0, 1, 5\n fb: 3, 2, 4, 5\n fb: 1, 2, 4, 5\n-- adjust one edge.\n",
       ""},
      {"feature side c-Ro: split into four",
       straight,
       right_pair,
       {0, 1, 1, 2, 2, 4},
       0,
       {{3, 0, 1, 8}, {9, 2, 4, 5}, {2, 6, 7, 4}, {8, 1, 2, 9}, {8, 9, 5, 3}},
       {{1, third, 0}, {2, third, 0}},
       " dot d: -1\n",
       ""},
      {"cosine -0.8", bent, right_pair, {0, 1, 1, 2}, 0, {}, {}, " dot d: -0.8\n", ""},
      {"two adjacent feature corners", straight, right_pair, {0, 1}, 0, {}, {}, "", ""},
      {"left neighbour, boundary side: split into four",
       left,
       {{0, 1, 2, 3}, {0, 3, 4, 5}},
       {0, 1, 1, 2},
       0,
       {{1, 2, 3, 6}, {0, 7, 4, 5}, {0, 1, 6, 7}, {6, 3, 4, 7}},
       {{1, third, 0}, {0, 2 * third, 0}},
       " dot d: -1\n",
       ""},
      // Four feature corners, sides 0-1, 1-2, 2-3 flagged: the split runs
      // across 3-0 into (0, 3, 4, 5), whose side 3-4 is on the boundary.
      {"four corners, three sides",
       left,
       {{0, 1, 2, 3}, {0, 3, 4, 5}},
       {0, 1, 1, 2, 2, 3},
       0,
       {{0, 1, 2, 6}, {7, 3, 4, 5}, {6, 2, 3, 7}, {6, 7, 5, 0}},
       {{2 * third, third, 0}, {third, 1, 0}},
       "-- fix one bad quad: bf_vid 4 bf verts.\n",
       ""},
      {"opposite feature corners",
       straight,
       right_pair,
       {1, 6, 3, 7},
       0,
       {},
       {},
       "-- Find one face with two feature/boundary vertices,  the two vertices may need to be merged.\n",
       ""},
      {"non-manifold",
       straight,
       {{0, 1, 2, 3}, {0, 1, 4, 5}},
       {},
       1,
       {},
       {},
       "",
       "-- [ ERROR ] The quad mesh is not manifold !!!\n"},
      {"short side at b",
       {{0, 0, 0}, {0, 0, 0}, {2, 0, 0}, {1, 1, 0}, {3, 0, 0}, {2, 1, 0}, {3, -1, 0}, {4, 0, 0}},
       right_pair,
       {0, 1, 1, 2},
       1,
       {},
       {},
       "",
       "-- [ ERROR ] very short boundary edge!0, 1, 2\n"},
  };
  for (const auto& c : cases) {
    dmat V = points(c.xyz);
    idmat F = quads(c.faces);
    tess_test::captured run;
    tess_test::capture([&] { return tolv::morse::repair_bad_bound_fl_quads(columns(2, c.lines), idmat(), V, F); }, run);
    EXPECT_EQ(run.code, c.code) << c.name;
    EXPECT_EQ(run.out, c.out) << c.name;
    EXPECT_EQ(run.err, c.err) << c.name;
    EXPECT_EQ(quads_of(F), c.expected.empty() ? c.faces : c.expected) << c.name;
    ASSERT_EQ(V.size() / 3, static_cast<long>(c.xyz.size() + c.appended.size())) << c.name;
    for (std::size_t v = 0; v < c.xyz.size() + c.appended.size(); ++v)
      for (int r = 0; r < 3; ++r) {
        const double want = v < c.xyz.size() ? c.xyz[v][r] : c.appended[v - c.xyz.size()][r];
        EXPECT_NEAR(V(r, v), want, 1e-15) << c.name << " vertex " << v;
      }
  }
}

// Boundary edges count like feature edges; the right neighbour is preferred
// over the left one.
TEST(RepairBadBoundFlQuads, BoundaryEdgesAndTheRightNeighbourFirst)
{
  auto xyz = straight;
  xyz.insert(xyz.end(), {{0, 2, 0}, {-1, 1, 0}});
  dmat V = points(xyz);
  idmat F = quads({{0, 1, 2, 3}, {3, 2, 4, 5}, {2, 6, 7, 4}, {0, 3, 8, 9}});
  tess_test::captured run;
  tess_test::capture(
      [&] {
        return tolv::morse::repair_bad_bound_fl_quads(idmat(), columns(2, {1, 0, 2, 1}), V, F);
      },
      run);
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(quads_of(F), (quad_list{{3, 0, 1, 5}, {1, 2, 4, 5}, {2, 6, 7, 4}, {0, 3, 8, 9}}));
}

}  // namespace
