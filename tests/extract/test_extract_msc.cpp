#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <set>
#include <string>

#include "msc_fixtures.hpp"
#include "tests/support/mesh_fixtures.hpp"
#include "tests/support/test_support.hpp"

using namespace msc_test;
using tolv::morse::msc_ext;

namespace {

// (x, y) of a grid vertex in thousandths, so that points compare exactly.
std::pair<long, long> grid_point(const tri_mesh& mesh, size_t v)
{
  return {std::lround((*mesh.verts)(0, v) * 1000), std::lround((*mesh.verts)(1, v) * 1000)};
}

std::set<std::pair<long, long>> integer_points(size_t L)
{
  std::set<std::pair<long, long>> pts;
  for (size_t i = 0; i <= L; ++i)
    for (size_t j = 0; j <= L; ++j) pts.emplace(long(i) * 1000, long(j) * 1000);
  return pts;
}

double signed_area(const tri_mesh& mesh, const size_t* q)
{
  double a = 0;
  for (int k = 0; k < 4; ++k) {
    const size_t u = q[k], w = q[(k + 1) % 4];
    a += (*mesh.verts)(0, u) * (*mesh.verts)(1, w) - (*mesh.verts)(0, w) * (*mesh.verts)(1, u);
  }
  return a / 2;
}

bool four_distinct(const size_t* q)
{
  return q[0] != q[1] && q[0] != q[2] && q[0] != q[3] && q[1] != q[2] && q[1] != q[3] && q[2] != q[3];
}

// The morse grid with its boundary vertices fixed, as the analysis program
// runs it.
msc_inputs grid_inputs(size_t n, size_t L)
{
  const morse_grid g = make_morse_grid(n, L);
  msc_inputs in;
  in.mesh = g.mesh;
  in.scalar = g.scalar;
  in.fixed = boundary_verts(*g.mesh);
  return in;
}

// Values uniform in [-1, 1), the same on every run.
std::vector<double> random_scalar(size_t n, uint64_t seed)
{
  tess_test::lcg rng(seed);
  std::vector<double> out(n);
  for (double& x : out) x = rng.uniform(-1.0, 1.0);
  return out;
}

// Ring neighbours of v in the extractor's order.
std::vector<size_t> ring_of(const msc_ext& ext, size_t v)
{
  std::vector<size_t> ring;
  ext.ring_halfedges(v, ring);
  for (size_t& h : ring) h = ext.target(h);
  return ring;
}

}  // namespace

// ---------------------------------------------------------------------------
// Whole runs on the grid: one quad per cell of the integer grid.

TEST(MorseGrid, OneQuadPerIntegerCell)
{
  // n = 4 puts vertices on the half-integer lines, where the scalar is about
  // 1e-17 instead of 0; n = 5 has none there but equal neighbour values,
  // which the perturbation separates.
  for (size_t L : {2, 3})
    for (size_t n : {4, 5}) {
      SCOPED_TRACE(testing::Message() << "L " << L << " n " << n);
      msc_inputs in = grid_inputs(n, L);
      tess_test::output_capture cap;
      ASSERT_EQ(in.run(), 0);
      const std::string out = cap.out();
      EXPECT_EQ(tess_test::contains(out, "-- [ WARNING ] equal cc pairs number: "), n % 2 == 1) << out;
      ASSERT_EQ(in.quads.size(), 4 * L * L);
      std::set<std::pair<long, long>> corners;
      for (size_t v : in.quads) corners.insert(grid_point(*in.mesh, v));
      EXPECT_EQ(corners, integer_points(L));
      for (size_t q = 0; q < in.quads.size(); q += 4) EXPECT_GT(signed_area(*in.mesh, &in.quads[q]), 0.5);
      EXPECT_TRUE(in.merged.empty());
    }
}

TEST(MorseGrid, SimpleExtractionGivesFourPathsPerSaddle)
{
  const morse_grid g = make_morse_grid(4, 2);
  boost::property_tree::ptree pt;
  std::vector<std::vector<size_t>> lists(1);  // lists already present stay first
  ASSERT_EQ(tolv::morse::simple_extract_MSC(pt, *g.mesh, g.scalar, {}, lists), 0);
  ASSERT_EQ(lists.size(), 5u);
  EXPECT_TRUE(lists[0].empty());
  const auto ints = integer_points(2);
  for (size_t i = 1; i < lists.size(); ++i) {
    const std::vector<size_t>& L = lists[i];
    ASSERT_FALSE(L.empty());
    const size_t s = L[0];
    EXPECT_EQ(grid_point(*g.mesh, s).first % 1000, 500);
    EXPECT_EQ(grid_point(*g.mesh, s).second % 1000, 500);
    // Split at the saddle: four paths, each ending at an integer point.
    std::vector<std::vector<size_t>> paths;
    for (size_t v : L) {
      if (v == s) paths.emplace_back();
      paths.back().push_back(v);
    }
    ASSERT_EQ(paths.size(), 4u);
    for (const auto& p : paths) {
      ASSERT_GE(p.size(), 2u);
      EXPECT_TRUE(ints.count(grid_point(*g.mesh, p.back())));
    }
  }
}

TEST(MorseRun, MeshesWithoutQuads)
{
  // A linear function on a convex closed mesh has one maximum, one minimum
  // and no saddle; with no boundary and no pairs nothing is marked or lifted.
  msc_inputs in;
  in.mesh = make_icosphere(2);
  for (size_t v = 0; v < in.mesh->verts_num; ++v)
    in.scalar.push_back(0.3 * (*in.mesh->verts)(0, v) + 0.5 * (*in.mesh->verts)(1, v) + 0.8 * (*in.mesh->verts)(2, v));
  msc_ext ext = in.object();
  ASSERT_EQ(ext.run(), 0);
  EXPECT_TRUE(ext.saddles.empty());
  EXPECT_TRUE(in.quads.empty());
  EXPECT_EQ(std::count(ext.vert_mark.begin(), ext.vert_mark.end(), '0'), long(in.mesh->verts_num));
  for (size_t v = 0; v < in.mesh->verts_num; ++v) EXPECT_NEAR(ext.values[v], in.scalar[v], 1e-12);

  std::vector<std::vector<size_t>> lists;
  EXPECT_EQ(tolv::morse::simple_extract_MSC(in.pt, *in.mesh, in.scalar, {}, lists), 0);
  EXPECT_TRUE(lists.empty());
}

// ---------------------------------------------------------------------------
// Classification.

TEST(MorseClassification, ChangeNumbers)
{
  const struct {
    std::string signs;
    size_t changes;
  } cases[] = {{"+-+-", 4}, {"++--", 2}, {"+0-", 3}, {"+", 0}, {"", 0}, {"+++", 0}, {"+-+--+", 4}};
  for (const auto& c : cases)
    EXPECT_EQ(msc_ext::change_number(std::vector<char>(c.signs.begin(), c.signs.end())), c.changes) << c.signs;
}

TEST(MorseClassification, CriticalTypesAndDirection)
{
  msc_inputs in = grid_inputs(4, 2);
  msc_ext ext = in.object();
  ext.values = in.scalar;
  const size_t v = 4 * 9 + 4;  // (1, 1): a maximum of the scalar
  ext.set_flag();
  EXPECT_EQ(ext.crit_type[v], '+');
  EXPECT_EQ(ext.crit_type[3 * 9 + 4], 'r');  // (0.75, 1)
  EXPECT_EQ(ext.crit_type[4 * 9], '-');      // (1, 0)
  // A ring equal within 1e-50 leaves the vertex regular.
  for (size_t w : ring_of(ext, v)) ext.values[w] = ext.values[v] + 1e-60;
  ext.saddles.clear();
  ext.set_flag();
  EXPECT_EQ(ext.crit_type[v], 'r');

  // Direction along a half-edge, and the error line for an equal edge.
  const size_t h = in.mesh->adj_verts_halfedge(v, v + 1);
  ext.values[v] = 0.5;
  ext.values[v + 1] = 0.7;
  EXPECT_EQ(ext.get_scalar_direction(h), 1);
  EXPECT_EQ(ext.get_scalar_direction(h ^ 1), -1);
  ext.values[v + 1] = 0.5 + 1e-60;
  tess_test::output_capture cap;
  EXPECT_EQ(ext.get_scalar_direction(h), 0);
  EXPECT_TRUE(tess_test::contains(cap.out(), "-- [ ERROR ] the equal case should be not happened after disturbance."));
}

// ---------------------------------------------------------------------------
// Marks, lifting and merging of the extrema along marked lines. On the
// L = 2, n = 4 grid the vertices 22, 31, 40, 49 run along y = 1 in the
// interior.

TEST(MorseMarks, CornersOfMarkedLines)
{
  // L = 3, n = 4: vertex (i, j) is 13 i + j.
  msc_inputs in = grid_inputs(4, 3);
  in.feature_pairs = {45, 58, 58, 71, 71, 84, 71, 70, 70, 84};  // three lines meet at 71
  in.extra_pairs = {106, 107, 107, 108};
  msc_ext ext = in.object();
  ext.prepare();
  const struct {
    size_t v;
    char mark;
  } cases[] = {
      {45, 'c'},                           // open feature end
      {58, 'f'},                           // two marked neighbours
      {71, 'c'},                           // three marked neighbours
      {84, 'f'},  {70, 'f'},               // a closed triangle of lines
      {106, 'c'}, {107, 'k'}, {108, 'c'},  // extra pairs
      {4, 'b'},                            // boundary, two marked neighbours
      {0, 'b'},                            // the square's corner has two boundary neighbours
      {81, '0'},
  };
  for (const auto& c : cases) EXPECT_EQ(ext.vert_mark[c.v], c.mark) << "vertex " << c.v;
}

TEST(MorseMarks, LiftingAndSameKindMerge)
{
  // Along the line 22-31-40-49 (ends 22 and 49 are corners): 31 sees 40
  // lower and is lifted to +1.1; 40, valued 1.3, then sees 31 at 1.1 lower
  // and is lifted too. Neither is a corner, so the smaller id 31 takes the
  // merge: it ends at 1.2 as the root and 40 hangs under it.
  msc_inputs in = grid_inputs(4, 2);
  in.feature_pairs = {22, 31, 31, 40, 40, 49};
  in.scalar[31] = 1.5;
  in.scalar[40] = 1.3;
  in.scalar[22] = 0.0;
  in.scalar[49] = 0.05;
  msc_ext ext = in.object();
  ext.prepare();
  ASSERT_EQ(ext.check_boundary_and_fix(), 0);
  EXPECT_EQ(ext.values[22], -1.1);
  EXPECT_EQ(ext.values[49], -1.1);
  EXPECT_DOUBLE_EQ(ext.values[31], 1.2);
  EXPECT_EQ(ext.values[40], 1.1);
  EXPECT_EQ(ext.merge_set.find(40), 31u);
  EXPECT_EQ(ext.merge_set.find(31), 31u);
  // The boundary: the scalar's maxima and minima along it are lifted.
  EXPECT_EQ(ext.values[0], 1.1);
  EXPECT_EQ(ext.values[4 * 9], -1.1);
}

TEST(MorseMarks, CornerTakesTheMerge)
{
  // 22 is the corner end of the line 22-31-40; both are lifted to +1.1 and
  // the corner 22 becomes the root, although 31's... id is larger, 22 < 31:
  // put the corner on the larger id instead with the line 40-31-22.
  msc_inputs in = grid_inputs(4, 2);
  in.feature_pairs = {40, 31, 31, 22};  // corners 40 and 22
  in.scalar[31] = 1.5;
  in.scalar[40] = 1.3;  // 40 sees 31 at 1.1: lower, so it is lifted to +1.1
  in.scalar[22] = 0.0;
  msc_ext ext = in.object();
  ext.prepare();
  ASSERT_EQ(ext.vert_mark[40], 'c');
  ASSERT_EQ(ext.check_boundary_and_fix(), 0);
  EXPECT_DOUBLE_EQ(ext.values[40], 1.2);
  EXPECT_EQ(ext.merge_set.find(31), 40u);
}

TEST(MorseMarks, FeatureLineAcrossTheGrid)
{
  // A feature line along x = 1 or y = 1 meets the boundary where a diagonal
  // joins its second vertex to a boundary vertex: (1, 1/4) = 37 to (3/4, 0) =
  // 27 for x = 1, (1/4, 1) = 13 to (0, 3/4) = 3 for y = 1. Both ends are
  // marked and, in the scalar as a Morse function file stores it (15
  // significant digits), carry the same value. The run still gives one quad
  // per integer cell.
  const struct {
    const char* name;
    size_t first, step, tie_a, tie_b;
  } cases[] = {{"x = 1", 36, 1, 27, 37}, {"y = 1", 4, 9, 3, 13}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    msc_inputs in = grid_inputs(4, 2);
    for (double& x : in.scalar) {
      char text[32];
      std::snprintf(text, sizeof text, "%.15g", x);
      x = std::strtod(text, nullptr);
    }
    ASSERT_EQ(in.scalar[c.tie_a], in.scalar[c.tie_b]);
    for (size_t k = 0; k < 8; ++k)
      in.feature_pairs.insert(in.feature_pairs.end(), {c.first + k * c.step, c.first + (k + 1) * c.step});
    tess_test::output_capture cap;
    const int code = in.run();
    cap.stop();
    const std::string err = cap.err();
    ASSERT_EQ(code, 0) << err;
    ASSERT_EQ(in.quads.size(), 16u);
    std::set<std::pair<long, long>> corners;
    for (size_t v : in.quads) corners.insert(grid_point(*in.mesh, v));
    EXPECT_EQ(corners, integer_points(2));
  }
}

TEST(MorseRun, FailuresLeaveTheOutputsUntouched)
{
  const struct {
    const char* name;
    std::vector<size_t> feature, extra;
    std::vector<std::pair<size_t, double>> values;
    int code;
    const char* message;
  } cases[] = {
      // Two same-kind lifted neighbours joined by an edge that is neither
      // feature nor boundary (extra pairs mark vertices, not edges).
      {"inner edge",
       {},
       {22, 31, 31, 40, 40, 49},
       {{31, 1.5}, {40, 1.3}, {22, 0}, {49, 0.05}},
       tolv::morse::msc_code::boundary,
       "-- [ ERROR ] two feature/boundary verts connect by inner edges."},
      // Both ends of a one-edge feature line are corners and lifted alike.
      {"two corners",
       {31, 40},
       {},
       {{31, 2.0}, {40, 1.5}},
       tolv::morse::msc_code::boundary,
       "-- [ ERROR ] this case should be not happened. Because there is no edge connneting two corners"},
      // A marked neighbour whose value no step can set apart.
      {"not a number",
       {},
       {31, 40},
       {{31, std::nan("")}, {40, std::nan("")}},
       tolv::morse::msc_code::boundary,
       "-- [ ERROR ] the singular region's scalar is not a finite number at vertex 31 or its marked neighbours."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    msc_inputs in = grid_inputs(4, 2);
    in.feature_pairs = c.feature;
    in.extra_pairs = c.extra;
    for (const auto& kv : c.values) in.scalar[kv.first] = kv.second;
    in.quads = {7, 7, 7, 7};
    tess_test::output_capture cap;
    EXPECT_EQ(in.run(), c.code);
    EXPECT_TRUE(tess_test::contains(cap.err(), c.message));
    EXPECT_EQ(in.quads, (std::vector<size_t>{7, 7, 7, 7}));
    EXPECT_TRUE(in.merged.empty());
  }
}

TEST(MorseMarks, TiesWithMarkedNeighboursAreBroken)
{
  // A marked vertex whose marked neighbour has its very value: the tie is
  // broken by vertex id (the larger moves up by the least step) and the run
  // goes on to quads.
  const struct {
    const char* name;
    std::vector<size_t> extra;
    std::vector<std::pair<size_t, double>> values;
  } cases[] = {
      // Values along extra pairs are not separated before the lifting.
      {"extra pair", {31, 40}, {{31, 0.3}, {40, 0.3}}},
      // Bottom row 9, 18, 27, 36: 18 at 1.5 is a maximum along the boundary
      // and is lifted to exactly 1.1, the value of 27 (higher id) after it.
      {"lifted onto a neighbour", {}, {{9, 1.0}, {18, 1.5}, {27, 1.1}, {36, 1.0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    msc_inputs in = grid_inputs(4, 2);
    in.extra_pairs = c.extra;
    for (const auto& kv : c.values) in.scalar[kv.first] = kv.second;
    msc_ext ext = in.object();
    ext.prepare();
    tess_test::output_capture cap;
    ASSERT_EQ(ext.check_boundary_and_fix(), 0) << cap.err();
    cap.stop();
    EXPECT_FALSE(tess_test::contains(cap.err(), "ERROR")) << cap.err();

    tess_test::output_capture run_cap;
    ASSERT_EQ(in.run(), 0) << run_cap.err();
    ASSERT_FALSE(in.quads.empty());
    for (size_t q = 0; q < in.quads.size(); q += 4) EXPECT_GT(signed_area(*in.mesh, &in.quads[q]), 0.0);
  }
}

TEST(MorseRun, EqualBoundaryPairIsSeparated)
{
  // Bottom row (x = 1/4, 2/4, 3/4, 1 at ids 9, 18, 27, 36): 27 at 1.5 is
  // lifted to exactly 1.1, the value of its boundary neighbour 18 (a jagged
  // boundary flattened by the parameterisation gives such pairs).
  msc_inputs in = grid_inputs(4, 2);
  for (const auto& kv : std::vector<std::pair<size_t, double>>{{9, 1.0}, {18, 1.1}, {27, 1.5}, {36, 1.0}})
    in.scalar[kv.first] = kv.second;
  tess_test::output_capture cap;
  ASSERT_EQ(in.run(), 0) << cap.err();
  ASSERT_FALSE(in.quads.empty());
  for (size_t q = 0; q < in.quads.size(); q += 4) EXPECT_GT(signed_area(*in.mesh, &in.quads[q]), 0.0);
}

TEST(MorsePerturbation, DisturbCcSeparatesEqualPairs)
{
  msc_inputs in = grid_inputs(4, 2);
  msc_ext ext = in.object();
  ext.prepare();
  ASSERT_TRUE(in.mesh->vert_flag[9] & tolv::mesh::BOUNDARY_FLAG);
  ASSERT_TRUE(in.mesh->vert_flag[18] & tolv::mesh::BOUNDARY_FLAG);
  ASSERT_FALSE(in.mesh->vert_flag[40] & tolv::mesh::BOUNDARY_FLAG);
  ASSERT_FALSE(in.mesh->vert_flag[41] & tolv::mesh::BOUNDARY_FLAG);
  ext.values[9] = ext.values[18] = 0.25;  // a boundary edge: the later end moves
  ext.values[40] = ext.values[41] = 0.5;  // an interior edge
  tess_test::output_capture cap;
  EXPECT_EQ(ext.disturb_cc(), 0);
  EXPECT_TRUE(tess_test::contains(cap.out(), "-- [ WARNING ] equal cc pairs number: 2\n"));
  EXPECT_NE(ext.values[40], ext.values[41]);
  EXPECT_EQ(ext.values[9], 0.25);
  EXPECT_NE(ext.values[18], 0.25);
  EXPECT_NEAR(ext.values[18], 0.25, 1e-14);

  // An interior vertex equal to its boundary neighbour moves, the other not.
  msc_ext again = in.object();
  again.prepare();
  size_t inner = 0;
  for (size_t v = 0; v < in.mesh->verts_num && inner == 0; ++v)
    if (!(in.mesh->vert_flag[v] & tolv::mesh::BOUNDARY_FLAG) && in.mesh->adj_verts_edge(v, 9) != tolv::mesh::INVALID_ID)
      inner = v;
  ASSERT_NE(inner, 0u);
  const double at_boundary = again.values[9];
  again.values[inner] = at_boundary;
  tess_test::output_capture cap2;
  EXPECT_EQ(again.disturb_cc(), 0);
  EXPECT_NE(again.values[inner], at_boundary);
  EXPECT_EQ(again.values[9], at_boundary);
}

TEST(MorsePerturbation, PerturbateCc)
{
  morse_grid g = make_morse_grid(4, 2);
  g.scalar = random_scalar(g.mesh->verts_num, 7);
  const std::unordered_set<size_t> fixed = boundary_verts(*g.mesh);

  // Nothing to do: silent 0.
  std::vector<double> values = g.scalar;
  tess_test::output_capture cap;
  EXPECT_EQ(tolv::morse::perturbate_cc(*g.mesh, fixed, values), 0);
  EXPECT_EQ(cap.out(), "");
  EXPECT_EQ(cap.err(), "");
  EXPECT_EQ(values, g.scalar);

  // Equal interior values (within 1e-13) are separated; fixed ones stay.
  values[40] = values[41] = values[31] = 0.5;
  values[0] = values[10] = 0.2;
  values[22] = 0.2 + 1e-14;
  values[23] = 0.2;
  tess_test::output_capture cap2;
  EXPECT_EQ(tolv::morse::perturbate_cc(*g.mesh, fixed, values), 0);
  const std::string out = cap2.out();
  EXPECT_TRUE(tess_test::contains(out, "-- there is 6 inner vert needed to be disturbance.\n-- finish disturbance.\n"))
      << out;
  tolv::morse::vert_pair_set pairs;
  tolv::morse::get_equal_cc_edges(*g.mesh, values, pairs, 1e-15);
  EXPECT_TRUE(pairs.empty());
  EXPECT_EQ(values[0], 0.2);  // fixed

  // An equal edge between two fixed vertices: 1 before any change.
  values = g.scalar;
  values[9] = values[18] = 0.25;
  values[40] = values[41] = 0.5;
  const std::vector<double> before = values;
  tess_test::output_capture cap3;
  EXPECT_EQ(tolv::morse::perturbate_cc(*g.mesh, fixed, values), 1);
  EXPECT_TRUE(tess_test::contains(cap3.err(),
                                  "-- [ ERROR ] find one edge with equal cc, but with two corners or fixed verts. "
                                  "edge: 9, 18"));
  EXPECT_EQ(values, before);
}

// ---------------------------------------------------------------------------
// Steepest paths. On the 4 x 4 vertex grid (n = 1, L = 3) vertex (i, j) is
// 4 i + j; the interior vertex 5 = (1, 1) has six ring neighbours.

namespace {

msc_inputs small_grid(uint64_t seed)
{
  msc_inputs in = grid_inputs(1, 3);
  in.scalar = random_scalar(in.mesh->verts_num, seed);
  return in;
}

}  // namespace

TEST(MorsePaths, SaddleDirectionsPerSector)
{
  msc_inputs in = small_grid(3);
  msc_ext ext = in.object();
  ext.prepare();
  const std::vector<size_t> ring = ring_of(ext, 5);
  ASSERT_EQ(ring.size(), 6u);
  // Signs + + - - + - around the saddle at 0: the first change is at index 2.
  const double around[6] = {0.3, 0.6, -0.2, -0.7, 0.4, -0.5};
  ext.values[5] = 0;
  for (size_t k = 0; k < 6; ++k) ext.values[ring[k]] = around[k];
  ext.set_flag();
  ext.search_steepest_paths();
  ASSERT_EQ(ext.crit_type[5], 's');
  const std::vector<size_t>& dirs = ext.saddle_dirs[ext.saddle_index.at(5)];
  std::vector<size_t> ends;
  for (size_t h : dirs) ends.push_back(ext.target(h));
  EXPECT_EQ(ends, (std::vector<size_t>{ring[3], ring[4], ring[5], ring[1]}));
}

TEST(MorsePaths, PathOnAUsedEdgeIsTracedLast)
{
  // Saddles 5 = (1, 1) and 9 = (2, 1): 5's steepest ascent runs into 9 and
  // 9's steepest descent would run back along the same edge.
  msc_inputs in = small_grid(5);
  auto id = [](size_t i, size_t j) { return 4 * i + j; };
  const std::pair<size_t, double> set[] = {{id(1, 1), 0.0},  {id(2, 1), 0.5}, {id(2, 2), 0.2},  {id(1, 0), 0.3},
                                           {id(1, 2), -0.5}, {id(0, 1), 0.4}, {id(0, 0), -0.4}, {id(3, 1), 0.1},
                                           {id(3, 2), 0.9},  {id(2, 0), 0.8}, {id(0, 2), -0.2}, {id(0, 3), 0.05},
                                           {id(1, 3), -0.3}, {id(2, 3), 0.6}, {id(3, 3), 1.0},  {id(3, 0), 0.75}};
  msc_ext ext = in.object();
  ext.prepare();
  for (const auto& kv : set) ext.values[kv.first] = kv.second;
  ext.set_flag();
  ext.search_steepest_paths();
  ASSERT_EQ(ext.crit_type[5], 's');
  ASSERT_EQ(ext.crit_type[9], 's');
  size_t total = 0;
  for (const auto& p : ext.saddle_paths) total += p.size();
  ASSERT_EQ(ext.path_dir.size(), total);
  const size_t i9 = ext.saddle_index.at(9);
  size_t deferred = tolv::mesh::INVALID_ID;
  for (size_t j = 0; j < ext.saddle_dirs[i9].size(); ++j)
    if (ext.target(ext.saddle_dirs[i9][j]) == 5) deferred = ext.saddle_paths[i9][j];
  EXPECT_EQ(deferred, total - 1);
  EXPECT_EQ(ext.path_dir[deferred], -1);
  std::vector<size_t> ids;
  for (const auto& p : ext.saddle_paths) ids.insert(ids.end(), p.begin(), p.end());
  std::sort(ids.begin(), ids.end());
  for (size_t k = 0; k < ids.size(); ++k) EXPECT_EQ(ids[k], k);
}

// Continuation at the regular vertex 5 with hand-built entries: path q
// passes from ring[0] to ring[3], path a ends at 5 coming from ring[1].
TEST(MorsePaths, RegularContinuation)
{
  const size_t v = 5, q = 0, a = 1;
  struct outcome {
    std::vector<size_t> paths, hedges, changed;
  };
  auto setup = [&](msc_ext& ext, int16_t dir_a, std::vector<size_t>& ring) {
    ext.prepare();
    ext.crit_type.assign(ext.mesh.verts_num, 'r');
    ext.vert_paths.assign(ext.mesh.verts_num, {});
    ext.vert_hedges.assign(ext.mesh.verts_num, {});
    ext.path_dir = {1, dir_a};
    ring = ring_of(ext, v);
  };
  msc_inputs in = small_grid(11);
  auto he = [&](size_t from, size_t to) { return in.mesh->adj_verts_halfedge(from, to); };

  {  // Pass 1: a ascends like q and runs on along q's outgoing edge.
    msc_ext ext = in.object();
    std::vector<size_t> r;
    setup(ext, 1, r);
    ext.vert_paths[v] = {q, a, q};
    ext.vert_hedges[v] = {he(r[0], v), he(r[1], v), he(v, r[3])};
    ext.vert_paths[r[3]] = {q, q};
    ext.vert_hedges[r[3]] = {he(v, r[3]), he(r[3], 15)};
    ASSERT_FALSE(ext.is_valid_paths(v));
    std::vector<size_t> changed;
    ext.update_regular_vertex_paths_setting(v, changed);
    EXPECT_EQ(ext.vert_paths[v], (std::vector<size_t>{q, a, a, q}));
    EXPECT_EQ(ext.vert_hedges[v], (std::vector<size_t>{he(r[0], v), he(r[1], v), he(v, r[3]), he(v, r[3])}));
    EXPECT_TRUE(ext.is_valid_paths(v));
    EXPECT_EQ(changed, (std::vector<size_t>{r[3]}));
    EXPECT_EQ(ext.vert_paths[r[3]], (std::vector<size_t>{q, a, q}));
    EXPECT_EQ(ext.vert_hedges[r[3]][1], he(v, r[3]));
  }
  {  // Pass 2: a descends and runs on backwards along q's incoming edge.
    msc_ext ext = in.object();
    std::vector<size_t> r;
    setup(ext, -1, r);
    ext.vert_paths[v] = {q, a, q};
    ext.vert_hedges[v] = {he(r[0], v), he(r[1], v), he(v, r[3])};
    ext.vert_paths[r[0]] = {q, q};
    ext.vert_hedges[r[0]] = {he(15, r[0]), he(r[0], v)};
    std::vector<size_t> changed;
    ext.update_regular_vertex_paths_setting(v, changed);
    EXPECT_EQ(ext.vert_paths[v], (std::vector<size_t>{q, a, a, q}));
    EXPECT_EQ(ext.vert_hedges[v], (std::vector<size_t>{he(r[0], v), he(v, r[0]), he(r[1], v), he(v, r[3])}));
    EXPECT_EQ(changed, (std::vector<size_t>{r[0]}));
    EXPECT_EQ(ext.vert_paths[r[0]], (std::vector<size_t>{q, a, q}));
    EXPECT_EQ(ext.vert_hedges[r[0]][1], he(v, r[0]));
  }
  {  // Crossing paths (p, q, p, q): invalid, but nothing to continue.
    msc_ext ext = in.object();
    std::vector<size_t> r;
    setup(ext, 1, r);
    ext.vert_paths[v] = {q, a, q, a};
    ext.vert_hedges[v] = {he(r[0], v), he(r[1], v), he(v, r[3]), he(v, r[4])};
    ASSERT_FALSE(ext.is_valid_paths(v));
    std::vector<size_t> changed;
    ext.update_regular_vertex_paths_setting(v, changed);
    EXPECT_EQ(ext.vert_paths[v], (std::vector<size_t>{q, a, q, a}));
    EXPECT_TRUE(changed.empty());
  }
  {  // Two single ends and no passing path: the error line counts them.
    msc_ext ext = in.object();
    std::vector<size_t> r;
    setup(ext, 1, r);
    ext.vert_paths[v] = {q, a};
    ext.vert_hedges[v] = {he(r[0], v), he(r[2], v)};
    std::vector<size_t> changed;
    tess_test::output_capture cap;
    ext.update_regular_vertex_paths_setting(v, changed);
    EXPECT_TRUE(tess_test::contains(cap.out(), "-- [ ERROR ] the invalid paths number is not zero: 2\n"));
    EXPECT_TRUE(changed.empty());
  }
}

// ---------------------------------------------------------------------------
// Quads from the ends of the saddles' paths, on the 4 x 4 grid: saddle 5,
// interior vertices 6, 9, 10, the others on the boundary.

TEST(MorseQuads, QuadsAndMerges)
{
  const struct {
    const char* name;
    double saddle, first;  // values of the saddle and of its first end
    std::vector<size_t> ends;
    std::unordered_set<size_t> fixed;
    std::vector<size_t> quads;
    std::unordered_map<size_t, size_t> merged;
    size_t root_of_third;  // root of ends[2] afterwards
  } cases[] = {
      {"plain", 0.0, 0.9, {6, 1, 0, 2}, {}, {6, 1, 0, 2}, {}, 0},
      {"monkey saddle", 0.0, 0.9, {0, 1, 2, 3, 7, 11}, {}, {0, 1, 2, 3, 0, 3, 7, 11}, {}, 2},
      {"three distinct ends", 0.0, 0.9, {0, 1, 0, 2}, {}, {}, {}, 0},
      {"merge above", 0.8, 0.9, {6, 1, 0, 2}, {}, {}, {{0, 0}}, 0},
      {"merge to the fixed end", 0.8, 0.9, {6, 1, 0, 2}, {6}, {}, {{0, 6}}, 6},
      {"merge of the second pair", 0.8, 0.1, {1, 6, 2, 0}, {}, {}, {{0, 0}}, 2},
      {"merge below", -0.8, -0.9, {6, 1, 0, 2}, {}, {}, {{0, 0}}, 0},
      {"both fixed", 0.8, 0.9, {6, 1, 0, 2}, {0, 6}, {6, 1, 0, 2}, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    msc_inputs in = small_grid(13);
    in.fixed = c.fixed;
    msc_ext ext = in.object();
    ext.prepare();
    ext.crit_type.assign(16, 'r');
    for (size_t k = 0; k < c.ends.size(); ++k) ext.crit_type[c.ends[k]] = k % 2 ? '-' : '+';
    ext.saddles = {5};
    ext.saddle_ends = {c.ends};
    ext.values[5] = c.saddle;
    ext.values[c.ends[0]] = c.first;
    tess_test::flushed_warnings();
    tess_test::output_capture cap;
    ext.extract_quad();
    const std::string out = tess_test::flushed_warnings();
    EXPECT_EQ(in.quads, c.quads);
    EXPECT_EQ(ext.merge_set.find(c.ends[2]), c.root_of_third);
    std::unordered_map<size_t, size_t> merged;  // boundary vertices only; 0 -> 0 marks "none"
    for (const auto& kv : c.merged)
      if (kv.first != kv.second) merged.insert(kv);
    EXPECT_EQ(in.merged, merged);
    // Quads dropped after a merge are expected; only a saddle that gives no
    // candidate is reported.
    const bool skipped = c.quads.empty() && c.merged.empty();
    EXPECT_EQ(tess_test::contains(out, "-- [ WARNING ] saddles that gave no quad (at vertex ("), skipped) << out;
  }
}

// Two saddles whose ends run round the same four vertices in opposite
// directions close a pillow of no area: both quads go, with one line, and
// the other saddles' quads stay, a repeat in the same direction too.
TEST(MorseQuads, OppositePairOnTheSameVerticesIsRemoved)
{
  msc_inputs in = small_grid(13);
  msc_ext ext = in.object();
  ext.prepare();
  ext.crit_type.assign(16, 'r');
  for (size_t v : {0, 2, 8, 10}) ext.crit_type[v] = '+';
  for (size_t v : {1, 3, 11, 14}) ext.crit_type[v] = '-';
  ext.saddles = {5, 6, 9, 12};
  ext.saddle_ends = {{0, 1, 2, 3}, {2, 1, 0, 3}, {10, 11, 8, 14}, {8, 14, 10, 11}};
  for (size_t s : ext.saddles) ext.values[s] = 0.0;
  tess_test::output_capture cap;
  ext.extract_quad();
  const std::string out = cap.out();
  EXPECT_EQ(in.quads, (std::vector<size_t>{10, 11, 8, 14, 8, 14, 10, 11}));
  EXPECT_TRUE(tess_test::contains(out, "-- quads of opposite pairs on the same vertices removed: 2\n")) << out;
}

TEST(MorseQuads, SaddleWithAPathEndingOffAnExtremum)
{
  msc_inputs in = small_grid(17);
  msc_ext ext = in.object();
  ext.prepare();
  ext.crit_type.assign(16, 'r');
  for (size_t v : {0, 1, 2}) ext.crit_type[v] = v % 2 ? '-' : '+';
  ext.saddles = {5};
  ext.saddle_ends = {{0, 1, 2, 3}};  // 3 is regular
  tess_test::flushed_warnings();
  tess_test::output_capture cap;
  ext.extract_quad();
  EXPECT_TRUE(
      tess_test::contains(cap.err(), "-- [ ERROR ] can not find valid adjacent minimum/maximum, strange error."));
  EXPECT_EQ(tess_test::flushed_warnings(), "-- [ WARNING ] saddles that gave no quad (at vertex (1, 1, 0))\n");
  EXPECT_TRUE(in.quads.empty());
}

// ---------------------------------------------------------------------------
// Random scalars: every walk ends, every quad has four distinct corners.

TEST(MorseFuzz, RandomScalarsEnd)
{
  const auto start = std::chrono::steady_clock::now();
  const std::shared_ptr<tri_mesh> sphere = make_icosphere(1);
  size_t quads = 0;
  for (uint64_t seed = 1; seed <= 200; ++seed) {
    msc_inputs in;
    if (seed % 4 == 0) {
      in.mesh = sphere;
    } else {
      in = grid_inputs(1 + seed % 3, 1 + seed % 2);
    }
    in.scalar = random_scalar(in.mesh->verts_num, seed);
    // Every tenth scalar holds a value that is not a number: it compares
    // equal to its neighbours, which no perturbation separates.
    const bool nan = seed % 10 == 0;
    if (nan) in.scalar[seed % in.mesh->verts_num] = std::nan("");
    tess_test::output_capture cap;
    const int code = in.run();
    std::vector<std::vector<size_t>> lists;
    tolv::morse::simple_extract_MSC(in.pt, *in.mesh, in.scalar, {}, lists);
    cap.stop();
    cap.stop();
    EXPECT_TRUE(code == 0 || code == tolv::morse::msc_code::boundary || code == tolv::morse::msc_code::disturb) << seed;
    if (nan) {
      EXPECT_NE(code, 0) << seed;
    }
    ASSERT_EQ(in.quads.size() % 4, 0u);
    for (size_t q = 0; q < in.quads.size(); q += 4) EXPECT_TRUE(four_distinct(&in.quads[q])) << seed;
    quads += in.quads.size() / 4;
  }
  EXPECT_GT(quads, 0u);
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 10.0);
}

TEST(MorsePaths, SaddleContinuation)
{
  // Saddle 5 with its own paths 0 (up to ring[0]), 1 (down to ring[2]), 2
  // (up to ring[3]), 3 (down to ring[5]); path 4 comes down from ring[1] and
  // ends at the saddle. It runs on along the next own path of its direction,
  // 1, on the side it arrived from.
  msc_inputs in = small_grid(19);
  msc_ext ext = in.object();
  ext.prepare();
  const size_t s = 5;
  const std::vector<size_t> r = ring_of(ext, s);
  const double around[6] = {1.0, 0.5, -1.0, 1.0, 0.2, -1.0};
  ext.values[s] = 0;
  for (size_t k = 0; k < 6; ++k) ext.values[r[k]] = around[k];
  ext.crit_type.assign(16, 'r');
  ext.crit_type[s] = 's';
  ext.saddles = {s};
  ext.saddle_index = {{s, 0}};
  ext.saddle_paths = {{0, 1, 2, 3}};
  ext.path_dir = {1, -1, 1, -1, -1};
  ext.vert_paths.assign(16, {});
  ext.vert_hedges.assign(16, {});
  auto he = [&](size_t a, size_t b) { return in.mesh->adj_verts_halfedge(a, b); };
  ext.vert_paths[s] = {0, 4, 1, 2, 3};
  ext.vert_hedges[s] = {he(s, r[0]), he(r[1], s), he(s, r[2]), he(s, r[3]), he(s, r[5])};
  ext.vert_paths[r[2]] = {1};
  ext.vert_hedges[r[2]] = {he(s, r[2])};
  std::vector<size_t> changed;
  ext.update_saddle_vertex_paths_setting(s, changed);
  EXPECT_EQ(ext.vert_paths[s], (std::vector<size_t>{0, 4, 4, 1, 2, 3}));
  EXPECT_EQ(ext.vert_hedges[s][2], he(s, r[2]));
  EXPECT_EQ(changed, (std::vector<size_t>{r[2]}));
  EXPECT_EQ(ext.vert_paths[r[2]], (std::vector<size_t>{4, 1}));
  // A second update finds nothing left to continue.
  ext.update_saddle_vertex_paths_setting(s, changed);
  EXPECT_EQ(ext.vert_paths[s].size(), 6u);
  EXPECT_TRUE(changed.empty());
  // The path now leads from the saddle to ring[2].
  ext.crit_type[r[2]] = '-';
  EXPECT_EQ(ext.search_path(he(r[1], s), 4), r[2]);
}
