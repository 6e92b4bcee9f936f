#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "extract/extract_SQ.hpp"
#include "tests/support/mesh_fixtures.hpp"
#include "tests/support/test_support.hpp"
#include "mesh/vec3.hpp"

namespace {

using tolv::tri_mesh;

// A region cut from the planar grid along integer iso-lines: the block
// [0, 2]^2 with `n` vertices per unit, scalar cos(pi u) cos(pi v) with
// (u, v) = (x, y) + shift; vertex (i, j) is j (2n + 1) + i.
struct region {
  size_t n;
  std::shared_ptr<tri_mesh> mesh;
  std::vector<double> scalar;
  std::unordered_map<size_t, size_t> path_ends;
  std::vector<size_t> features, split;
  std::vector<size_t> quads, quad_features;
  std::unordered_map<size_t, size_t> merged;

  explicit region(size_t n_, double du = 0, double dv = 0)
      : n(n_), mesh(tess_test::planar_grid(2 * n_, 2 * n_, 1.0 / double(n_)))
  {
    for (size_t v = 0; v < mesh->verts_num; ++v)
      scalar.push_back(std::cos(tolv::pi * ((*mesh->verts)(0, v) + du)) *
                       std::cos(tolv::pi * ((*mesh->verts)(1, v) + dv)));
  }
  size_t id(size_t i, size_t j) const { return j * (2 * n + 1) + i; }
  // The bottom side from x = a to x = b (in vertex steps) as split edges.
  void split_bottom(size_t a, size_t b)
  {
    for (size_t i = a; i < b; ++i) split.insert(split.end(), {id(i, 0), id(i + 1, 0)});
  }
  // All four sides split, with path ends at the boundary's integer points.
  void split_all()
  {
    const size_t m = 2 * n;
    for (size_t k = 0; k < m; ++k) {
      split.insert(split.end(), {id(k, 0), id(k + 1, 0), id(m, k), id(m, k + 1)});
      split.insert(split.end(), {id(k, m), id(k + 1, m), id(0, k), id(0, k + 1)});
    }
    for (size_t a = 0; a <= 2; ++a)
      for (size_t b = 0; b <= 2; ++b)
        if (a != 1 || b != 1) path_ends.emplace(id(a * n, b * n), id(a * n, b * n));
  }
  void feature_line(std::vector<std::pair<size_t, size_t>> pts)
  {
    for (size_t k = 0; k + 1 < pts.size(); ++k)
      features.insert(features.end(), {id(pts[k].first, pts[k].second), id(pts[k + 1].first, pts[k + 1].second)});
  }
  int run()
  {
    boost::property_tree::ptree pt;
    return tolv::morse::extract_SQ(pt, *mesh, scalar, path_ends, features, split, quads, quad_features, merged);
  }
  std::set<std::pair<long, long>> corner_points() const
  {
    std::set<std::pair<long, long>> pts;
    for (size_t v : quads)
      pts.emplace(std::lround((*mesh->verts)(0, v) * 1000), std::lround((*mesh->verts)(1, v) * 1000));
    return pts;
  }
};

std::set<std::pair<long, long>> block_integer_points()
{
  std::set<std::pair<long, long>> pts;
  for (long a = 0; a <= 2; ++a)
    for (long b = 0; b <= 2; ++b) pts.emplace(a * 1000, b * 1000);
  return pts;
}

}  // namespace

TEST(ExtractSQ, QuadsOfABlockBoundedByIsoLines)
{
  region r(4);
  r.split_all();
  tess_test::lcg rng(3);
  ASSERT_EQ(r.run(), 0);
  ASSERT_EQ(r.quads.size(), 16u);
  EXPECT_EQ(r.corner_points(), block_integer_points());
  EXPECT_TRUE(r.quad_features.empty());
  for (const auto& kv : r.path_ends) EXPECT_EQ(std::fabs(r.scalar[kv.first]), 1.1);
}

TEST(ExtractSQ, FeatureLineAcrossTheBlock)
{
  region r(4);
  r.split_all();
  std::vector<std::pair<size_t, size_t>> line;
  for (size_t j = 0; j <= 8; ++j) line.emplace_back(4, j);
  r.feature_line(line);
  ASSERT_EQ(r.run(), 0);
  ASSERT_EQ(r.quads.size(), 16u);
  EXPECT_EQ(r.corner_points(), block_integer_points());
  for (size_t v : r.quads) EXPECT_LT(v, r.mesh->verts_num);
  // The centre (1, 1) lies on the cut: its two copies are one region vertex,
  // a corner of quads on both sides.
  size_t centre_uses = 0;
  for (size_t v : r.quads) centre_uses += v == r.id(4, 4);
  EXPECT_EQ(centre_uses, 4u);
  std::set<std::pair<size_t, size_t>> edges;
  for (size_t k = 0; k + 1 < r.quad_features.size(); k += 2)
    edges.emplace(std::min(r.quad_features[k], r.quad_features[k + 1]),
                  std::max(r.quad_features[k], r.quad_features[k + 1]));
  EXPECT_EQ(edges, (std::set<std::pair<size_t, size_t>>{{r.id(4, 0), r.id(4, 4)}, {r.id(4, 4), r.id(4, 8)}}));
}

// One cell [0, 1]^2 bounded by iso-lines, its four corners path ends (the
// regular vertices 0..3). The scalar cos(pi (x - y)) weighted so that the
// centre saddle lies at 0.8, near the two maxima (0, 0) and (1, 1): the
// extractor merges them, collapsing the cell. When the two regular vertices
// are corners of one regular quad, the merge would fold that quad: they stay
// apart and the cell is one quad.
TEST(ExtractSQ, PathEndsOfOneRegularQuadAreNeverMerged)
{
  const size_t n = 6;
  const auto mesh = tess_test::planar_grid(n, n, 1.0 / double(n));
  auto id = [n](size_t i, size_t j) { return j * (n + 1) + i; };
  std::vector<size_t> split;
  for (size_t k = 0; k < n; ++k)
    split.insert(split.end(),
                 {id(k, 0), id(k + 1, 0), id(n, k), id(n, k + 1), id(k, n), id(k + 1, n), id(0, k), id(0, k + 1)});
  const std::unordered_map<size_t, size_t> path_ends = {{id(0, 0), 0}, {id(n, 0), 1}, {id(n, n), 2}, {id(0, n), 3}};
  const struct {
    const char* name;
    std::vector<size_t> regular_quads;
    size_t quads, merged;
  } cases[] = {
      {"the two maxima are corners of one regular quad", {0, 1, 2, 3}, 4, 0},
      {"they are corners of different regular quads", {0, 1, 4, 5, 2, 3, 6, 7}, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> scalar;
    for (size_t v = 0; v < mesh->verts_num; ++v) {
      const double x = tolv::pi * (*mesh->verts)(0, v), y = tolv::pi * (*mesh->verts)(1, v);
      scalar.push_back(std::cos(x) * std::cos(y) + 0.8 * std::sin(x) * std::sin(y));
    }
    std::vector<size_t> quads, quad_features;
    std::unordered_map<size_t, size_t> merged;
    boost::property_tree::ptree pt;
    ASSERT_EQ(tolv::morse::extract_SQ(pt, *mesh, scalar, path_ends, {}, split, quads, quad_features, merged,
                                      &c.regular_quads),
              0);
    EXPECT_EQ(merged.size(), c.merged);
    ASSERT_EQ(quads.size(), c.quads);
    if (c.quads == 4) {
      EXPECT_EQ(std::set<size_t>(quads.begin(), quads.end()),
                (std::set<size_t>{id(0, 0), id(n, 0), id(n, n), id(0, n)}));
    }
  }
}

// A region whose split boundary is the bottom side from (0, 0) to (1, 0)
// (path ends there), the rest outer boundary, and a feature line up from
// the path end (1, 0) to the centre: with n = 2, vertex (i, j) is 5 j + i.
// The parameters are shifted a little: the exact field has equal values on
// neighbouring outer-boundary vertices, which fail on their own (2972).
TEST(ExtractSQ, CornersAndFailures)
{
  const struct {
    const char* name;
    std::vector<size_t> ends;
    bool second_line;  // a feature line 3-8-13 beside the first
    std::vector<std::pair<size_t, double>> values;
    int code;
    const char* err;
    const char* out;
  } cases[] = {
      {"passes", {0, 2}, false, {}, 0, "", ""},
      {"zero corner", {0, 2}, false, {{12, 0.0}}, 0, "", ""},
      {"chain not monotone",
       {0, 2},
       false,
       {{1, -1.5}},
       tolv::morse::split_quads_code::chains,
       "-- [ ERROR ] find one path is not monotonic.",
       "->(1.1, 0)->(-1.5, 1)->(-1.1, 2)"},
      // The walk from 0 ends at 2, whose only split neighbour is 1.
      {"corner on the split boundary",
       {0},
       false,
       {},
       1,
       "-- [ ERROR ] find one corners which is invalid, may because the feature line intersect with split edges in "
       "wrong way.2\n",
       ""},
      // 2 is a chain minimum between 3 and 7 but no one-ring minimum.
      {"corner is a chain extremum",
       {0, 2},
       false,
       {{8, -1.5}},
       tolv::morse::split_quads_code::boundary_values,
       "-- [ ERROR ] very strange, need to snap corner in bf.",
       ""},
      {"equal fixed neighbours",
       {0, 2},
       true,
       {{7, 0.3}, {8, 0.3}},
       tolv::morse::split_quads_code::line_values,
       "-- [ ERROR ] find one edge with equal cc, but with two corners or fixed verts. edge: 7, 8",
       ""},
      // 15 = (0, 1.5) and 21 = (0.5, 2) on the outer boundary, joined by an
      // interior edge, become extrema of one kind along it.
      {"extractor fails", {0, 2}, false, {{15, 2.0}, {21, 1.9}}, tolv::morse::split_quads_code::msc, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    region r(2, 0.013, 0.021);
    r.split_bottom(0, 2);
    for (size_t v : c.ends) r.path_ends.emplace(v, v);
    r.feature_line({{2, 0}, {2, 1}, {2, 2}});
    if (c.second_line) r.feature_line({{3, 0}, {3, 1}, {3, 2}});
    for (const auto& kv : c.values) r.scalar[kv.first] = kv.second;
    const double middle = r.scalar[7];  // a feature vertex with two feature neighbours
    tess_test::output_capture cap;
    const int code = r.run();
    const std::string out = cap.out(), err = cap.err();
    EXPECT_EQ(code, c.code) << out << err;
    EXPECT_TRUE(tess_test::contains(err, c.err)) << err;
    EXPECT_TRUE(tess_test::contains(out, c.out)) << out;
    if (code != 0) continue;
    // Path ends and vertices of degree other than 2 in the edge union are
    // snapped: negative values to -1.1, others (0 too) to +1.1.
    EXPECT_EQ(r.scalar[0], 1.1);
    EXPECT_EQ(r.scalar[2], -1.1);
    EXPECT_EQ(r.scalar[12], 1.1);
    EXPECT_NEAR(r.scalar[7], middle, 1e-9);
    EXPECT_FALSE(r.quads.empty());
  }
}

TEST(ExtractSQ, PathMonotony)
{
  const std::vector<double> s = {0.0, 1.0, 2.0, 2.0, -1.0};
  const struct {
    std::vector<size_t> path;
    bool monotone;
  } cases[] = {
      {{0}, true},     {{0, 1, 2}, true},  {{2, 1, 0}, true}, {{0, 2, 1}, false},
      {{2, 3}, false}, {{1, 2, 3}, false}, {{4, 0, 2}, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(tolv::morse::check_path_monotonic(s, c.path), c.monotone) << testing::PrintToString(c.path);
}

TEST(ExtractSQ, BoundingPathWalks)
{
  // A chain 0-1-2-3 with a branch 2-4, and 5-6 ending at 6 (no path end).
  tolv::morse::edge_set edges = {{0, 1}, {1, 2}, {2, 3}, {2, 4}, {5, 6}};
  tolv::morse::edges_graph graph;
  tolv::morse::build_edges_graph(edges, graph);
  const std::unordered_set<size_t> ends = {0, 3, 5};
  std::vector<size_t> path = {0};
  tess_test::output_capture cap;
  EXPECT_EQ(tolv::morse::search_path(graph, ends, 1, path), 1);
  EXPECT_TRUE(tess_test::contains(
      cap.out(), "-- [ ERROR ] the case should not be happened. the intersected   vertex is not corner."));
  EXPECT_EQ(path, (std::vector<size_t>{0, 1, 2}));
  path = {5};
  EXPECT_EQ(tolv::morse::search_path(graph, ends, 6, path), 0);
  EXPECT_EQ(path, (std::vector<size_t>{5, 6}));

  // A long chain is walked without recursion.
  tolv::morse::edge_set line;
  for (size_t i = 0; i < 200000; ++i) line.emplace(i, i + 1);
  tolv::morse::edges_graph long_graph;
  tolv::morse::build_edges_graph(line, long_graph);
  path = {0};
  EXPECT_EQ(tolv::morse::search_path(long_graph, {0, 200000}, 1, path), 0);
  EXPECT_EQ(path.size(), 200001u);

  // No split edges: nothing to check.
  const auto mesh = tess_test::planar_grid(1, 1);
  EXPECT_EQ(tolv::morse::check_chains_monotonic(*mesh, {0, 3}, {}, {0.0, 0.0, 0.0, 0.0}), 0);
}

TEST(ExtractSQ, PerturbateBf)
{
  // The 4 x 4 planar grid (vertex (i, j) is 5 j + i) with the bottom row as
  // the chain 0-1-2-3-4.
  const auto mesh = tess_test::planar_grid(4, 4);
  tolv::morse::edge_set chain = {{0, 1}, {1, 2}, {2, 3}, {3, 4}};
  std::vector<double> base(mesh->verts_num, 0.0);
  for (size_t v = 5; v < 25; ++v) base[v] = 0.01 * double(v);  // above the chain, distinct
  const struct {
    const char* name;
    std::vector<double> row;  // values of 0 .. 4
    std::unordered_set<size_t> corners;
    int code;
    std::vector<size_t> snapped;
  } cases[] = {
      // 2 is a chain maximum but not one of its ring (6, 7 are higher): snapped.
      {"chain maximum", {-0.9, -0.5, 0.05, -0.3, -0.8}, {}, 0, {2}},
      // 2 is a chain minimum and a ring minimum: it keeps its value.
      {"ring minimum stays", {0.5, 0.3, -0.5, 0.2, 0.6}, {}, 0, {}},
      {"corner would be snapped", {-0.9, -0.5, 0.05, -0.3, -0.8}, {2}, 1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> s = base;
    std::copy(c.row.begin(), c.row.end(), s.begin());
    std::vector<size_t> snapped;
    tess_test::output_capture cap;
    EXPECT_EQ(tolv::morse::perturbate_bf(*mesh, c.corners, chain, s, snapped), c.code);
    const std::string err = cap.err();
    EXPECT_EQ(tess_test::contains(err, "-- [ ERROR ] very strange, need to snap corner in bf."), c.code == 1);
    if (c.code) continue;
    EXPECT_EQ(snapped, c.snapped);
    for (size_t v = 0; v < 5; ++v) EXPECT_EQ(s[v], snapped.size() && v == 2 ? 1.1 : c.row[v]) << v;
  }

  // Equal chain neighbours: the smaller id of each pair is raised by its own
  // multiple of 1e-12.
  std::vector<double> s = base;
  const std::vector<double> row = {0.4, 0.4, 0.3, 0.2, 0.2};
  std::copy(row.begin(), row.end(), s.begin());
  std::vector<size_t> snapped;
  tolv::morse::perturbate_bf(*mesh, {}, chain, s, snapped);
  std::set<long> steps;
  for (size_t v : {0, 3}) {
    const double k = (s[v] - row[v]) / 1e-12;
    EXPECT_NEAR(k, std::round(k), 1e-3) << v;
    EXPECT_GE(std::lround(k), 1) << v;
    steps.insert(std::lround(k));
  }
  EXPECT_EQ(steps.size(), 2u);
  EXPECT_EQ(s[1], 0.4);
  EXPECT_EQ(s[2], 0.3);
  EXPECT_EQ(s[4], 0.2);
}
