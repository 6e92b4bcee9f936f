// Simplification of the singular region: edge lengths in the frame field,
// collapses of short edges, and the renumbered region data.
#include "extract/simplify_SR.hpp"
#include "tests/support/capture.hpp"
#include "tests/support/test_support.hpp"
#include "mesh/vec3.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using tolv::dmat;
using tolv::morse::edge_length_map;

// 6 x n frames whose two directions are a and b for every triangle.
dmat frames_of(size_t n, std::array<double, 3> a, std::array<double, 3> b)
{
  dmat M(6, static_cast<long>(n));
  for (size_t i = 0; i < n; ++i)
    for (int k = 0; k < 3; ++k) M(k, static_cast<long>(i)) = a[k], M(3 + k, static_cast<long>(i)) = b[k];
  return M;
}

TEST(CalHalfEdgesDuv, LengthsInTheFrameMetric)
{
  // Triangles (0, 1, 2) and (1, 3, 2) of the unit square; side 1-2 shared.
  const std::vector<double> V = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
  const std::vector<size_t> F = {0, 1, 2, 1, 3, 2};
  const dmat L = frames_of(2, {1, 0, 0}, {0, 1, 0});
  dmat twice = frames_of(2, {2, 0, 0}, {0, 2, 0});
  for (int k = 0; k < 3; ++k) twice(k, 1) = L(k, 1), twice(3 + k, 1) = L(3 + k, 1);
  dmat upright = L;  // the second triangle's frame along the normal: L^T G = 0
  for (int k = 0; k < 6; ++k) upright(k, 1) = k == 2 || k == 5 ? 1.0 : 0.0;
  const double d = std::sqrt(2.0);
  struct duv_case {
    const char* name;
    dmat G;
    edge_length_map expected;
  };
  const duv_case cases[] = {
      {"frame equals local frame", L, {{{0, 1}, 1}, {{0, 2}, 1}, {{1, 2}, d}, {{1, 3}, 1}, {{2, 3}, 1}}},
      // Frame twice as long in the first triangle: its sides halve, the
      // shared side takes the mean of d / 2 and d.
      {"scaled frame", twice, {{{0, 1}, 0.5}, {{0, 2}, 0.5}, {{1, 2}, 0.75 * d}, {{1, 3}, 1}, {{2, 3}, 1}}},
      // An unfitted triangle leaves its sides out, the shared one too.
      {"unfitted triangle", upright, {{{0, 1}, 1}, {{0, 2}, 1}}},
  };
  for (const auto& c : cases) {
    edge_length_map lengths;
    tess_test::captured run;
    tess_test::capture([&] { return tolv::morse::cal_half_edges_duv(V, F, L, c.G, lengths); }, run);
    EXPECT_EQ(run.code, 0) << c.name;
    ASSERT_EQ(lengths.size(), c.expected.size()) << c.name;
    for (const auto& [e, length] : c.expected) EXPECT_NEAR(lengths[e], length, 1e-14) << c.name;
  }
}

// Inner vertices 0 = (0, 0) and 1 = (0.2, 0) inside a ring 2..7 of radius 2
// around (0.1, 0), starting on the side of 1; triangles 2 and 6 hold the
// side 0-1.
struct ring_region {
  std::vector<double> V = {0, 0, 0, 0.2, 0, 0};
  std::vector<size_t> F = {1, 7, 2, 1, 2, 3, 1, 3, 0, 0, 3, 4, 0, 4, 5, 0, 5, 6, 0, 6, 1, 1, 6, 7};
  ring_region()
  {
    for (int i = 0; i < 6; ++i)
      V.insert(V.end(), {0.1 + 2 * std::cos(tolv::pi * i / 3), 2 * std::sin(tolv::pi * i / 3), 0});
  }
  size_t faces() const { return F.size() / 3; }
};

boost::property_tree::ptree out_quad_option(const std::string& path)
{
  boost::property_tree::ptree pt;
  pt.put("out_quad.value", path);
  return pt;
}

struct simplified {
  int code;
  std::string out, err;
  std::vector<double> V;
  std::vector<size_t> F, vert_map, kept;
};

simplified run_simplify(const ring_region& r, const edge_length_map& lengths, std::unordered_set<size_t> fixed,
                        double threshold, const std::string& out_quad)
{
  simplified s;
  tess_test::captured run;
  tess_test::capture(
      [&] {
        return tolv::morse::simplify_mesh(out_quad_option(out_quad), r.V, r.F, lengths, fixed, s.V, threshold, s.F,
                                          s.vert_map, s.kept);
      },
      run);
  s.code = run.code;
  s.out = run.out;
  s.err = run.err;
  return s;
}

edge_length_map plane_lengths(const ring_region& r)
{
  edge_length_map lengths;
  tolv::morse::cal_half_edges_duv(r.V, r.F, frames_of(r.faces(), {1, 0, 0}, {0, 1, 0}),
                                  frames_of(r.faces(), {1, 0, 0}, {0, 1, 0}), lengths);
  return lengths;
}

TEST(SimplifyMesh, CollapsesShortEdgesKeepingFixedAndBoundaryVertices)
{
  const ring_region r;
  const edge_length_map lengths = plane_lengths(r);
  tess_test::temp_dir dir;
  struct collapse_case {
    const char* name;
    std::unordered_set<size_t> fixed;
    double threshold;
    bool collapses;
    std::array<double, 3> merged;  // where 0 and 1 end when they collapse
  };
  const collapse_case cases[] = {
      {"two inner vertices meet at their midpoint", {}, 0.25, true, {0.1, 0, 0}},
      {"the free vertex moves onto the fixed one", {1}, 0.25, true, {0.2, 0, 0}},
      {"the free vertex moves onto the fixed one, other order", {0}, 0.25, true, {0, 0, 0}},
      {"both fixed", {0, 1}, 0.25, false, {}},
      {"no short edge", {}, 0.2, false, {}},
  };
  for (const auto& c : cases) {
    const simplified s = run_simplify(r, lengths, c.fixed, c.threshold, dir.file("out"));
    ASSERT_EQ(s.code, 0) << c.name;
    const std::vector<size_t> kept =
        c.collapses ? std::vector<size_t>{0, 1, 3, 4, 5, 7} : std::vector<size_t>{0, 1, 2, 3, 4, 5, 6, 7};
    EXPECT_EQ(s.kept, kept) << c.name;
    EXPECT_EQ(s.V.size(), 3 * (c.collapses ? 7u : 8u)) << c.name;
    EXPECT_EQ(s.vert_map[0] == s.vert_map[1], c.collapses) << c.name;
    // Every old vertex sits at its new vertex; the triangles are the kept
    // ones renumbered.
    for (size_t v = 0; v < 8; ++v)
      for (int k = 0; k < 3; ++k) {
        const double want = c.collapses && v < 2 ? c.merged[k] : r.V[3 * v + k];
        EXPECT_NEAR(s.V[3 * s.vert_map[v] + k], want, 1e-15) << c.name << " vertex " << v;
      }
    ASSERT_EQ(s.F.size(), 3 * kept.size()) << c.name;
    for (size_t i = 0; i < kept.size(); ++i)
      for (int j = 0; j < 3; ++j) EXPECT_EQ(s.F[3 * i + j], s.vert_map[r.F[3 * kept[i] + j]]) << c.name;
    EXPECT_TRUE(tess_test::contains(s.out, "-- new SR faces: " + std::to_string(kept.size()) + "\n")) << c.name;
    EXPECT_TRUE(tess_test::contains(tess_test::read_file(dir.file("out_SR_simp.obj")), "f ")) << c.name;
  }
}

TEST(SimplifyMesh, ShortBoundaryEdgeStaysAndAnUnwritableFileFails)
{
  // One triangle with a short side: all three corners are on the boundary.
  ring_region one;
  one.V = {0, 0, 0, 0.1, 0, 0, 0, 1, 0};
  one.F = {0, 1, 2};
  tess_test::temp_dir dir;
  const simplified s = run_simplify(one, plane_lengths(one), {}, 0.25, dir.file("t"));
  EXPECT_EQ(s.code, 0);
  EXPECT_EQ(s.kept, (std::vector<size_t>{0}));
  EXPECT_NE(s.vert_map[0], s.vert_map[1]);

  const simplified bad = run_simplify(one, plane_lengths(one), {}, 0.25, dir.file("missing/t"));
  EXPECT_EQ(bad.code, tolv::morse::simplify_code::write_mesh);
}

TEST(SimplifySR, RenumbersTheRegionData)
{
  ring_region r;
  std::vector<double> scalar = {0.0, 1.0, 2, 3, 4, 5, 6, 7};
  std::vector<size_t> feature_pairs = {2, 3}, split_pairs = {4, 5};
  std::vector<size_t> parent = {10, 11, 12, 13, 14, 15, 16, 17};
  std::unordered_map<size_t, size_t> path_ends = {{1, 100}, {6, 106}};
  dmat frames = frames_of(8, {1, 0, 0}, {0, 1, 0}), local_frames = frames, normals(3, 8);
  for (long i = 0; i < 8; ++i) normals(2, i) = static_cast<double>(i);
  tess_test::temp_dir dir;
  tess_test::captured run;
  tess_test::capture(
      [&] {
        return tolv::morse::simplify_SR(out_quad_option(dir.file("q")), r.V, r.F, scalar, feature_pairs, split_pairs,
                                        parent, path_ends, frames, normals, local_frames);
      },
      run);
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(parent, (std::vector<size_t>{10, 11, 13, 14, 15, 17}));
  ASSERT_EQ(normals.cols(), 6);
  EXPECT_EQ(normals(2, 2), 3.0);
  EXPECT_EQ(frames.cols(), 6);
  EXPECT_EQ(local_frames.cols(), 6);
  ASSERT_EQ(r.V.size(), 21u);
  ASSERT_EQ(scalar.size(), 7u);
  // 0 and 1 merged: the mean of their scalars at the midpoint.
  size_t merged = 0;
  while (merged < 7 && std::abs(r.V[3 * merged] - 0.1) > 1e-12) ++merged;
  ASSERT_LT(merged, 7u);
  EXPECT_DOUBLE_EQ(scalar[merged], 0.5);
  // The pair lists and path ends follow the renumbering.
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_DOUBLE_EQ(scalar[feature_pairs[i]], 2.0 + static_cast<double>(i));
    EXPECT_DOUBLE_EQ(scalar[split_pairs[i]], 4.0 + static_cast<double>(i));
  }
  ASSERT_EQ(path_ends.size(), 2u);
  EXPECT_EQ(path_ends.at(merged), 100u);
  ASSERT_EQ(path_ends.count(feature_pairs[0]), 0u);
  for (const auto& [k, v] : path_ends)
    if (k != merged) {
      EXPECT_DOUBLE_EQ(scalar[k], 6.0);
    }
  EXPECT_TRUE(tess_test::contains(run.out, "-- bf vs: 4\n-- original SR faces: 8\n"));
}

}  // namespace
