// Merging quads folded around a vertex, removing faces covered twice and
// dropping the small closed parts such merges cut loose.
#include "post/delete_two_order_quads.hpp"
#include "tests/post/post_fixtures.hpp"
#include "tests/support/capture.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>

namespace {

using namespace post_test;
using tolv::morse::id_set;

TEST(DeleteTwoOrderQuads, MergesFoldedPairs)
{
  struct merge_case {
    const char* name;
    unsigned long n;
    id_set fixed;
    quad_list in, out;
  };
  const merge_case cases[] = {
      {"pair around a free vertex", 5, {}, {{0, 1, 2, 3}, {0, 3, 4, 1}}, {{1, 2, 3, 4}}},
      {"pair around a fixed vertex", 5, {0}, {{0, 1, 2, 3}, {0, 3, 4, 1}}, {{0, 1, 2, 3}, {0, 3, 4, 1}}},
      // The first merge makes (1, 2, 3, 4), which folds with (2, 1, 5, 3)
      // around 2; 2 was touched in the first pass, so the second pass merges.
      {"chain resolved in a later pass",
       9,
       {},
       {{0, 1, 2, 3}, {0, 3, 4, 1}, {2, 1, 5, 3}, {1, 6, 7, 8}},
       {{1, 6, 7, 8}, {1, 5, 3, 4}}},
      // Vertex 3 has two quads that share only the edge 0-3: no fold.
      {"two quads on one edge", 6, {}, {{0, 1, 2, 3}, {3, 4, 5, 0}}, {{0, 1, 2, 3}, {3, 4, 5, 0}}},
      {"empty", 0, {}, {}, {}},
  };
  for (const auto& c : cases) {
    idmat F = quads(c.in);
    EXPECT_EQ(tolv::morse::delete_two_order_quads(c.fixed, c.n, F), 0) << c.name;
    EXPECT_EQ(quads_of(F), c.out) << c.name;
  }
}

// Pairs folded round a vertex of more than two quads (sheets folded over
// each other, which no surface has) merge; a doublet and a surface stay.
TEST(MergeFoldedQuadPairs, MergesPairsBesideOtherQuadsOnly)
{
  const quad_list cube = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
  struct merge_case {
    const char* name;
    quad_list in, out;
    std::size_t merged;
  };
  const merge_case cases[] = {
      {"two pairs on one vertex",
       {{0, 1, 2, 3}, {0, 3, 4, 1}, {0, 5, 6, 7}, {0, 7, 8, 5}},
       {{1, 2, 3, 4}, {5, 6, 7, 8}},
       2},
      {"a pair beside a fan",
       {{0, 1, 2, 3}, {0, 3, 4, 1}, {0, 5, 6, 7}, {0, 7, 8, 9}},
       {{0, 5, 6, 7}, {0, 7, 8, 9}, {1, 2, 3, 4}},
       1},
      // As an extraction left it on the dragon: four quads on edge 0-1, two
      // pairs round 0; the first merged quad folds with (4, 1, 3, 8) round 1,
      // which a later pass merges.
      {"chain through a later pass",
       {{3, 1, 0, 2}, {0, 1, 4, 2}, {0, 5, 6, 1}, {1, 7, 5, 0}, {4, 1, 3, 8}},
       {{5, 6, 1, 7}, {3, 8, 4, 2}},
       3},
      {"a doublet alone", {{0, 1, 2, 3}, {0, 3, 4, 1}}, {{0, 1, 2, 3}, {0, 3, 4, 1}}, 0},
      {"a closed surface", cube, cube, 0},
      {"empty", {}, {}, 0},
  };
  for (const auto& c : cases) {
    idmat F = quads(c.in);
    EXPECT_EQ(tolv::morse::merge_folded_quad_pairs(10, F), c.merged) << c.name;
    EXPECT_EQ(quads_of(F), c.out) << c.name;
  }
}

// Closed parts below the share go; open ones and large ones stay.
TEST(DropSmallClosedParts, DropsOnlySmallClosedParts)
{
  const quad_list cube = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
  const quad_list pillow = {{20, 21, 22, 23}, {20, 23, 22, 21}};
  const quad_list sheet = quads_of(grid_quads(3, 2));
  auto with = [](quad_list a, const quad_list& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  struct drop_case {
    const char* name;
    quad_list in, out;
  };
  const drop_case cases[] = {
      {"a pillow beside a cube", with(cube, pillow), cube},
      {"a pillow beside an open sheet", with(sheet, pillow), sheet},
      {"a small open quad stays", with(cube, {{20, 21, 22, 23}}), with(cube, {{20, 21, 22, 23}})},
      {"a pillow alone is the whole", pillow, pillow},
  };
  for (const auto& c : cases) {
    idmat F = quads(c.in);
    EXPECT_EQ(tolv::morse::drop_small_closed_parts(F, 0.3), c.in.size() - c.out.size()) << c.name;
    EXPECT_EQ(quads_of(F), c.out) << c.name;
  }
}

TEST(DeleteTwoOrderQuadsDeathTest, QuadUsingAVertexTwiceEnds)
{
  // Both uses of vertex 0 (and of 1) are one quad: replacing the quad by
  // itself must not repeat forever.
  EXPECT_EXIT(
      {
        alarm(10);
        idmat F = quads({{0, 1, 0, 1}});
        const int status = tolv::morse::delete_two_order_quads({}, 2, F);
        std::exit(status == 0 && quads_of(F) == quad_list{{0, 1, 0, 1}} ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(DeleteDoubleQuads, RemovesFacesCoveredTwice)
{
  struct double_case {
    const char* name;
    quad_list in, out;
  };
  const double_case cases[] = {
      {"two copies, opposite orientation", {{0, 1, 2, 3}, {4, 5, 6, 7}, {0, 3, 2, 1}}, {{4, 5, 6, 7}}},
      {"four copies", {{0, 1, 2, 3}, {1, 2, 3, 0}, {0, 1, 2, 3}, {3, 2, 1, 0}}, {}},
      {"repeated vertex", {{0, 1, 1, 2}, {4, 5, 6, 7}}, {{4, 5, 6, 7}}},
      {"same vertices, other order", {{0, 1, 2, 3}, {0, 2, 1, 3}}, {}},
      {"empty", {}, {}},
  };
  for (const auto& c : cases) {
    idmat out;
    tess_test::captured run;
    tess_test::capture([&] { return tolv::morse::delete_double_quads({}, 8, quads(c.in), out); }, run);
    EXPECT_EQ(run.code, 0) << c.name;
    EXPECT_EQ(quads_of(out), c.out) << c.name;
    EXPECT_EQ(run.out + run.err, "") << c.name;
  }
}

TEST(DeleteDoubleQuads, TripleCoverFails)
{
  idmat out = quads({{9, 9, 9, 9}});
  tess_test::captured run;
  tess_test::capture(
      [&] {
        return tolv::morse::delete_double_quads({}, 8, quads({{4, 5, 6, 7}, {0, 1, 2, 3}, {1, 2, 3, 0}, {0, 3, 2, 1}}),
                                                out);
      },
      run);
  EXPECT_EQ(run.code, tolv::morse::two_order_code::odd_cover);
  EXPECT_EQ(run.err, "-- [ ERROR ] can not delete multiple cover faces.\n");
  EXPECT_EQ(run.out, "             one face is : 1\n");
  EXPECT_EQ(quads_of(out), (quad_list{{9, 9, 9, 9}}));
}

TEST(DeleteTwoOrderQuads, MatrixFormOnAHalfEdgeMesh)
{
  // Pair (0, 1, 2, 3), (0, 3, 4, 1) folded around 0, plus a quad on 2-3.
  const dmat V = points({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}, {-1, 2, 0}, {-2, 1, 0}});
  // The fold is not planar; connectivity is all that matters here.
  dmat outV;
  idmat outF;
  EXPECT_EQ(tolv::morse::delete_two_order_quads(V, quads({{0, 1, 2, 3}, {0, 3, 4, 1}, {3, 2, 5, 6}}), outV, outF), 0);
  EXPECT_EQ(quads_of(outF), (quad_list{{1, 2, 3, 4}, {3, 2, 5, 6}}));
  EXPECT_EQ(std::vector<double>(outV.begin(), outV.end()), std::vector<double>(V.begin(), V.end()));

  tess_test::captured run;
  tess_test::capture([&] { return tolv::morse::delete_two_order_quads(V, quads({{0, 1, 2, 9}}), outV, outF); }, run);
  EXPECT_EQ(run.code, tolv::morse::two_order_code::not_quad_mesh);
  EXPECT_NE(run.err.find("-- [ ERROR ] can not build the quad mesh."), std::string::npos);
}

}  // namespace
