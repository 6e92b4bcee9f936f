#include "extract/merge_quads.hpp"
#include "tests/support/capture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <vector>

namespace {

using tolv::dmat;
using tolv::idmat;
using tolv::morse::merge_quads;
using point = std::array<double, 3>;
using edge = std::pair<point, point>;

struct merge_input {
  std::vector<double> qv;
  std::vector<size_t> quads, quad_bf;
  std::vector<double> sr_verts;
  std::vector<size_t> sr_quads, sr_quad_fl;
  std::unordered_map<size_t, size_t> ends, merged;
};

struct merge_output {
  dmat QV;
  idmat Q, QF;
  point vert(size_t i) const { return {QV(3 * i), QV(3 * i + 1), QV(3 * i + 2)}; }
  // Quads as corner positions, each turned to start at its smallest corner:
  // comparable whatever ids the map order gave.
  std::multiset<std::vector<point>> quad_points() const
  {
    std::multiset<std::vector<point>> out;
    for (size_t q = 0, n = Q.cols(); q < n; ++q) {
      std::vector<point> c;
      for (size_t i = 0; i < 4; ++i) c.push_back(vert(Q(i, q)));
      std::rotate(c.begin(), std::min_element(c.begin(), c.end()), c.end());
      out.insert(c);
    }
    return out;
  }
  std::multiset<edge> feature_points() const
  {
    std::multiset<edge> out;
    for (size_t e = 0, n = QF.cols(); e < n; ++e) {
      point a = vert(QF(0, e)), b = vert(QF(1, e));
      out.emplace(std::min(a, b), std::max(a, b));
    }
    return out;
  }
};

merge_output run(merge_input in)
{
  merge_output out;
  EXPECT_EQ(merge_quads(in.qv, in.quads, in.quad_bf, in.sr_verts, in.sr_quads, {}, in.ends, in.sr_quad_fl, in.merged,
                        out.QV, out.Q, out.QF),
            0);
  EXPECT_EQ(out.Q.rows(), 4u);
  EXPECT_EQ(out.QF.rows(), 2u);
  // Every vertex is used, feature edges are sorted, ordered pairs without repeats.
  std::vector<int> used(out.QV.size() / 3, 0);
  for (size_t k = 0, n = out.Q.size(); k < n; ++k) used.at(out.Q(k)) = 1;
  EXPECT_TRUE(std::all_of(used.begin(), used.end(), [](int u) { return u == 1; }));
  for (size_t e = 0, n = out.QF.cols(); e < n; ++e) {
    EXPECT_LE(out.QF(0, e), out.QF(1, e));
    if (e > 0) {
      EXPECT_LT(std::make_pair(out.QF(0, e - 1), out.QF(1, e - 1)), std::make_pair(out.QF(0, e), out.QF(1, e)));
    }
  }
  return out;
}

// Regular 2 x 1 strip of unit squares: vertices (i, j, 0), i = 0..2, j = 0..1,
// id 2j + ... numbered row by row; vertex 6 is unused.
merge_input strip()
{
  merge_input in;
  in.qv = {0, 0, 0, 1, 0, 0, 2, 0, 0, 0, 1, 0, 1, 1, 0, 2, 1, 0, 9, 9, 9};
  in.quads = {0, 1, 4, 3, 1, 2, 5, 4};
  return in;
}

TEST(MergeQuads, RegularQuadsOnlyDropUnusedVerticesAndSortFeatureEdges)
{
  merge_input in = strip();
  in.quad_bf = {1, 0, 0, 1, 2, 1, 4, 3};
  const merge_output out = run(in);
  EXPECT_EQ(out.QV.size(), 18u);
  EXPECT_EQ(out.Q.cols(), 2u);
  EXPECT_EQ(out.quad_points(), (std::multiset<std::vector<point>>{{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}},
                                                                  {{1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}}}));
  EXPECT_EQ(out.feature_points(),
            (std::multiset<edge>{{{0, 0, 0}, {1, 0, 0}}, {{1, 0, 0}, {2, 0, 0}}, {{0, 1, 0}, {1, 1, 0}}}));
}

TEST(MergeQuads, PathEndsTakeTheRegularVertexAndItsCoordinates)
{
  // A region quad above the strip's right square: its lower corners end
  // bounding paths at regular vertices 4 and 5 (region coordinates slightly off).
  merge_input in = strip();
  in.sr_verts = {1, 1.001, 0, 2, 1.001, 0, 2, 2, 0, 1, 2, 0};
  in.sr_quads = {0, 1, 2, 3};
  in.ends = {{0, 4}, {1, 5}};
  in.sr_quad_fl = {2, 3, 3, 2};
  in.quad_bf = {4, 5};
  const merge_output out = run(in);
  EXPECT_EQ(out.QV.size(), 3u * 8);
  EXPECT_EQ(out.quad_points().count({{1, 1, 0}, {2, 1, 0}, {2, 2, 0}, {1, 2, 0}}), 1u);
  EXPECT_EQ(out.feature_points(), (std::multiset<edge>{{{1, 1, 0}, {2, 1, 0}}, {{1, 2, 0}, {2, 2, 0}}}));
}

TEST(MergeQuads, MergedPairKeepsTheSecondVertexRepresentative)
{
  // Two region quads side by side whose shared side was cut apart: region
  // vertices 1/4 and 2/7 are one point each.
  merge_input in;
  in.sr_verts = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 1.0, 0, 0, 2, 0, 0, 2, 1, 0, 1, 1, 0};
  in.sr_quads = {0, 1, 2, 3, 4, 5, 6, 7};
  in.merged = {{1, 4}, {7, 2}};
  const merge_output out = run(in);
  EXPECT_EQ(out.QV.size(), 3u * 6);
  // Both quads share two corners now.
  std::set<size_t> ids(out.Q.begin(), out.Q.end());
  EXPECT_EQ(ids.size(), 6u);
  EXPECT_EQ(out.quad_points().size(), 2u);
}

TEST(MergeQuads, RepeatedFeatureEdgesFromBothSetsAreWrittenOnce)
{
  merge_input in = strip();
  in.quad_bf = {5, 4, 4, 5, 1, 2};
  in.sr_verts = {1, 1, 0, 2, 1, 0, 2, 2, 0, 1, 2, 0};
  in.sr_quads = {0, 1, 2, 3};
  in.ends = {{0, 4}, {1, 5}};
  in.sr_quad_fl = {1, 0};
  const merge_output out = run(in);
  EXPECT_EQ(out.feature_points(), (std::multiset<edge>{{{1, 0, 0}, {2, 0, 0}}, {{1, 1, 0}, {2, 1, 0}}}));
}

TEST(MergeQuads, DanglingFeaturePairIsDroppedNotTiedToAnotherVertex)
{
  // Regular vertex 6 is on no quad (a dropped one-face patch kept its pair).
  merge_input in = strip();
  in.quad_bf = {0, 1, 5, 6};
  tess_test::output_capture cap;
  const merge_output out = run(in);
  const std::string log = cap.out();
  EXPECT_EQ(out.feature_points(), (std::multiset<edge>{{{0, 0, 0}, {1, 0, 0}}}));
  EXPECT_NE(log.find("-- [ WARNING ] feature edges whose end is on no quad are dropped: 1"), std::string::npos);
  EXPECT_NE(log.find("-- fl number (RR/SR): 2 / 0"), std::string::npos);
}

TEST(CleanEdges, OrdersPairsAndRemovesRepeats)
{
  idmat e(6, 1);
  const size_t v[] = {7, 3, 3, 7, 2, 2};
  std::copy(v, v + 6, e.data());
  tolv::morse::clean_edges(e);
  EXPECT_EQ(std::vector<size_t>(e.begin(), e.end()), (std::vector<size_t>{2, 2, 3, 7}));
  idmat empty(2, 0);
  tolv::morse::clean_edges(empty);
  EXPECT_EQ(empty.rows(), 2u);
  EXPECT_EQ(empty.cols(), 0u);
}

}  // namespace
