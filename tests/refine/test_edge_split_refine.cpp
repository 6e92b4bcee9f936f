#include "refine/edge_split_refine.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace tolv::morse;

TEST(FrameMetricLength, Table)
{
  struct row {
    const char* what;
    std::vector<double> frame;
    std::vector<double> q;  // p is the origin
    double length;
  };
  const std::vector<row> rows = {
      {"identity frame", {1, 0, 0, 0, 1, 0}, {3, 4, 0}, 5},
      {"doubled frame halves lengths", {2, 0, 0, 0, 2, 0}, {3, 4, 0}, 2.5},
      {"skew frame (x, x + y)", {1, 0, 0, 1, 1, 0}, {1, 1, 0}, 1},
      {"edge out of the frame's plane: its projection", {1, 0, 0, 0, 1, 0}, {3, 4, 12}, 5},
      {"tilted plane", {0, 1, 0, 0, 0, 2}, {7, 2, 2}, std::sqrt(5.0)},
  };
  const double origin[3] = {0, 0, 0};
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_NEAR(cal_edge_para_length(origin, r.q.data(), r.frame.data()), r.length, 1e-14);
    // Symmetric in its ends.
    EXPECT_NEAR(cal_edge_para_length(r.q.data(), origin, r.frame.data()), r.length, 1e-14);
  }
}

TEST(FrameMetricLength, DegenerateFramesGiveMinusOneWithTheMessage)
{
  const std::vector<std::vector<double>> frames = {
      {1, 0, 0, 2, 0, 0},  // parallel
      {0, 0, 0, 0, 1, 0},  // f0 vanishes
      {1, 0, 0, 0, 0, 0},  // f1 vanishes
  };
  const double p[3] = {0, 0, 0}, q[3] = {1, 0, 0};
  for (const auto& f : frames) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(cal_edge_para_length(p, q, f.data()), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("-- [ ERROR ] Length is too short."), std::string::npos);
  }
}

// One triangle (0, 1, 2) split on its side (1, 2): the opposite corner moves
// to corner 0 of the old face, the new face is (2, 0, m), and m's (u, v) is
// the mean of the side's ends.
TEST(SplitOneTriangle, CornersValuesAndDirectedEdges)
{
  for (size_t rot = 0; rot < 3; ++rot) {
    SCOPED_TRACE(rot);
    // The same triangle with its corners rotated: the result must not depend
    // on where the split side starts.
    std::vector<size_t> base = {0, 1, 2};
    std::vector<double> base_uv = {0, 0, 1, 0, 0, 1};
    std::vector<size_t> faces(3);
    std::vector<double> uv(6);
    for (size_t j = 0; j < 3; ++j) {
      faces[j] = base[(j + rot) % 3];
      uv[2 * j] = base_uv[2 * ((j + rot) % 3)];
      uv[2 * j + 1] = base_uv[2 * ((j + rot) % 3) + 1];
    }
    directed_edge_map edges = {{{0, 1}, 0}, {{1, 2}, 0}, {{2, 0}, 0}};
    size_t o = 99;
    ASSERT_EQ(update_connection_info(0, {1, 2}, 3, 1, faces, uv, edges, o), 0);
    EXPECT_EQ(o, 0u);
    EXPECT_EQ(faces, (std::vector<size_t>{0, 1, 3, 2, 0, 3}));
    EXPECT_EQ(uv, (std::vector<double>{0, 0, 1, 0, 0.5, 0.5, 0, 1, 0, 0, 0.5, 0.5}));
    // (1, 2) stays for the caller to remove; (2, 0) now belongs to face 1.
    const directed_edge_map expected = {{{0, 1}, 0}, {{1, 2}, 0}, {{2, 0}, 1}, {{1, 3}, 0},
                                        {{3, 2}, 1}, {{3, 0}, 0}, {{0, 3}, 1}};
    EXPECT_EQ(edges, expected);
  }
}

TEST(FaceParent, FollowsTheChainToTheRoot)
{
  const std::vector<size_t> parents = {0, 1, 0, 2, 3, 1};
  const std::vector<size_t> roots = {0, 1, 0, 0, 0, 1};
  for (size_t f = 0; f < parents.size(); ++f) EXPECT_EQ(face_parent(parents, f), roots[f]) << f;
}

}  // namespace
