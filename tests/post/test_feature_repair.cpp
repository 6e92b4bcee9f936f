#include "post/feature_repair.hpp"

#include "mesh/mesh_factory.hpp"
#include "mesh/vec3.hpp"
#include "tests/post/post_fixtures.hpp"
#include "tests/support/feature_recall.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace post_test;

double min_sj(const dmat& V, const idmat& Q)
{
  double low = 1;
  for (long q = 0; q < Q.cols(); ++q) low = std::min(low, tolv::morse::quad_scaled_jacobian(V.data(), &Q(0, q)));
  return low;
}

// A disc of radius 1 as a fan of 96 triangles round its centre.
struct disc {
  dmat V;
  idmat F;
  disc() : V(3, 97), F(3, 96)
  {
    for (long i = 0; i < 96; ++i) {
      V(0, i) = std::cos(2 * tolv::pi * i / 96);
      V(1, i) = std::sin(2 * tolv::pi * i / 96);
      V(2, i) = 0;
      F(0, i) = 96;
      F(1, i) = static_cast<unsigned long>(i);
      F(2, i) = static_cast<unsigned long>((i + 1) % 96);
    }
    V(0, 96) = V(1, 96) = V(2, 96) = 0;
  }
};

TEST(FeatureRepair, SplitsBoundaryEdgesUntilQuadEdgesFollowACurvedBoundary)
{
  // Twelve quads on the disc: a ring of eight with corners 45 degrees apart
  // on the circle (their chords stray 2.7 % of the diagonal from it) round
  // four quads about the centre. Sheets and edges are split until every
  // chord is within the tolerance; the new boundary vertices lie on the
  // circle and no quad folds.
  const disc d;
  const auto reference = tolv::mesh::create_mesh_with_copy<tolv::mesh::arbi_surf_mesh>(d.V, d.F, 3);
  ASSERT_TRUE(reference);
  const tolv::morse::surface_projector surface(*reference);
  std::vector<std::array<double, 3>> xyz;
  for (double r : {1.0, 0.5})
    for (int i = 0; i < 8; ++i) xyz.push_back({r * std::cos(tolv::pi * i / 4), r * std::sin(tolv::pi * i / 4), 0});
  xyz.push_back({0, 0, 0});
  dmat V = points(xyz);
  quad_list list;
  for (unsigned long i = 0; i < 8; ++i) list.push_back({i, (i + 1) % 8, 8 + (i + 1) % 8, 8 + i});
  for (unsigned long i = 0; i < 8; i += 2) list.push_back({16, 8 + i, 8 + i + 1, 8 + (i + 2) % 8});
  idmat Q = quads(list);
  idmat FL, TFL;
  const idmat Q0 = Q;
  const double recall0 = tess_test::feature_recall(d.V, d.F, TFL, V, Q, FL, 0.005).recall;
  tolv::morse::feature_repair_report report;
  ASSERT_EQ(tolv::morse::feature_repair(0.004, V, Q, FL, d.V, d.F, TFL, surface, report), 0);
  EXPECT_GT(report.split_sheets + report.split_edges, 0u);
  EXPECT_GT(Q.cols(), Q0.cols());
  EXPECT_GT(min_sj(V, Q), 0.0);
  const double recall = tess_test::feature_recall(d.V, d.F, TFL, V, Q, FL, 0.005).recall;
  EXPECT_LT(recall0, 0.5);
  EXPECT_GE(recall, 0.95);
  for (long v = 0; v < V.cols(); ++v) {
    const double r = std::hypot(V(0, v), V(1, v));
    EXPECT_LE(r, 1 + 1e-9) << "vertex " << v;
  }
  // No splitting asked: the quads stay.
  dmat V2 = points(xyz);
  idmat Q2 = Q0, FL2;
  tolv::morse::feature_repair_report none;
  ASSERT_EQ(tolv::morse::feature_repair(0, V2, Q2, FL2, d.V, d.F, TFL, surface, none), 0);
  EXPECT_EQ(Q2.cols(), Q0.cols());
  EXPECT_EQ(none.split_sheets + none.split_edges, 0u);
}

// A ring of quads on the disc between radius 0.7 and the circle, its corners
// 11.25 degrees apart (their chords stray 0.17 % of the disc's diagonal from
// the circle), with one gap of 22.5 degrees when asked (0.68 %: the circle
// counts as lost there).
struct gapped_ring {
  dmat V;
  idmat Q;
  explicit gapped_ring(bool gap)
  {
    std::vector<std::array<double, 3>> xyz;
    const int n = gap ? 31 : 32;
    for (double r : {1.0, 0.7})
      for (int i = 0; i < n; ++i) xyz.push_back({r * std::cos(tolv::pi * i / 16), r * std::sin(tolv::pi * i / 16), 0});
    V = points(xyz);
    quad_list list;
    const unsigned long m = static_cast<unsigned long>(n);
    for (unsigned long i = 0; i < m; ++i) list.push_back({i, (i + 1) % m, m + (i + 1) % m, m + i});
    Q = quads(list);
  }
};

TEST(FeatureRepair, SplitsTheStrayingChordsOfAFinishedMeshThere)
{
  const disc d;
  const auto reference = tolv::mesh::create_mesh_with_copy<tolv::mesh::arbi_surf_mesh>(d.V, d.F, 3);
  ASSERT_TRUE(reference);
  const tolv::morse::surface_projector surface(*reference);
  const idmat TFL;
  {
    // The gap's chord alone is split: the circle is followed within the
    // tolerance after, by new vertices on it; no quad folds, and the quads
    // away from the gap keep their corners where they were.
    const gapped_ring ring(true);
    dmat V = ring.V;
    idmat Q = ring.Q, FL;
    EXPECT_LT(tess_test::feature_recall(d.V, d.F, TFL, V, Q, FL, 0.005).recall, 1.0);
    tolv::morse::feature_repair_report report;
    EXPECT_EQ(tolv::morse::split_straying_chords(0.004, V, Q, FL, d.V, d.F, TFL, surface, report), 1u);
    EXPECT_EQ(report.split_edges, 1u);
    EXPECT_GT(Q.cols(), ring.Q.cols());
    EXPECT_GT(min_sj(V, Q), 0.0);
    EXPECT_EQ(tess_test::feature_recall(d.V, d.F, TFL, V, Q, FL, 0.005).recall, 1.0);
    std::size_t on_circle = 0;
    for (long v = 0; v < V.cols(); ++v) on_circle += std::fabs(std::hypot(V(0, v), V(1, v)) - 1) < 1e-9;
    EXPECT_EQ(on_circle, 33u);
    std::vector<char> used(static_cast<std::size_t>(V.cols()), 0);
    for (unsigned long id : Q) used[id] = 1;
    EXPECT_EQ(std::count(used.begin(), used.end(), 0), 0);
    for (long v : {8L, 16L, 31 + 8L, 31 + 16L})
      for (int r = 0; r < 3; ++r) EXPECT_EQ(V(r, v), ring.V(r, v)) << "vertex " << v;
  }
  // Nothing strays, or ids out of range: the quads stay as they are.
  for (const bool bad_id : {false, true}) {
    const gapped_ring ring(bad_id);
    dmat V = ring.V;
    idmat Q = ring.Q, FL;
    if (bad_id) Q(0, 0) = static_cast<unsigned long>(V.cols());
    const idmat Q0 = Q;
    tolv::morse::feature_repair_report report;
    EXPECT_EQ(tolv::morse::split_straying_chords(0.004, V, Q, FL, d.V, d.F, TFL, surface, report), 0u);
    EXPECT_TRUE(std::equal(Q.begin(), Q.end(), Q0.begin()) && Q.cols() == Q0.cols());
    EXPECT_TRUE(std::equal(V.begin(), V.end(), ring.V.begin()));
  }
}

// A torus (radii 2 and 1) of 96 x 48 grid cells, split into triangles, with
// a feature loop round its outer equator.
struct torus {
  dmat V;
  idmat F, FL;
  static constexpr unsigned long NU = 96, NV = 48;
  static std::array<double, 3> at(double u, double v)
  {
    return {(2 + std::cos(v)) * std::cos(u), (2 + std::cos(v)) * std::sin(u), std::sin(v)};
  }
  torus() : V(3, NU * NV)
  {
    std::vector<unsigned long> tris, line;
    for (unsigned long i = 0; i < NU; ++i)
      for (unsigned long j = 0; j < NV; ++j) {
        const auto x = at(2 * tolv::pi * i / NU, 2 * tolv::pi * j / NV);
        for (int r = 0; r < 3; ++r) V(r, i * NV + j) = x[r];
        const unsigned long a = i * NV + j, b = (i + 1) % NU * NV + j, c = (i + 1) % NU * NV + (j + 1) % NV,
                            d = i * NV + (j + 1) % NV;
        tris.insert(tris.end(), {a, b, c, a, c, d});
      }
    for (unsigned long i = 0; i < NU; ++i) line.push_back(i * NV), line.push_back((i + 1) % NU * NV);
    F = columns(3, tris);
    FL = columns(2, line);
  }
};

// Interior vertices not in four quads (the quads close up: every vertex).
std::size_t irregular(const idmat& Q, long nv)
{
  std::vector<int> quads_at(static_cast<std::size_t>(nv), 0);
  for (unsigned long id : Q) ++quads_at[id];
  std::size_t n = 0;
  for (int q : quads_at) n += q != 0 && q != 4;
  return n;
}

TEST(FeatureRepair, SplitsShortQuadSheetsAcrossAFeatureLoopWholeWhenAsked)
{
  // A grid of 8 quads round the torus's axis, the feature loop on its outer
  // equator: the loop's chords stray 2.6 % of the diagonal from it. The
  // sheets across the loop run once round the tube. When they are short
  // (6 quads) and sheet splitting is asked for, they are split twice and the
  // grid stays regular; a longer sheet (12 quads) or no request leaves it to
  // the edge splits, which leave irregular vertices beside the loop. Either
  // way the quad edges follow the loop and no quad folds.
  const torus t;
  const auto reference = tolv::mesh::create_mesh_with_copy<tolv::mesh::arbi_surf_mesh>(t.V, t.F, 3);
  ASSERT_TRUE(reference);
  const tolv::morse::surface_projector surface(*reference);
  struct row {
    unsigned long around_tube;
    bool feature_sheets, regular;
  };
  for (const row& c : {row{6, true, true}, row{6, false, false}, row{12, true, false}}) {
    SCOPED_TRACE(std::to_string(c.around_tube) + (c.feature_sheets ? " with" : " without") + " sheets");
    const unsigned long nu = 8, nv = c.around_tube;
    std::vector<std::array<double, 3>> xyz;
    quad_list list;
    std::vector<unsigned long> line;
    for (unsigned long a = 0; a < nu; ++a) {
      for (unsigned long b = 0; b < nv; ++b) {
        xyz.push_back(torus::at(2 * tolv::pi * a / nu, 2 * tolv::pi * b / nv));
        list.push_back({a * nv + b, (a + 1) % nu * nv + b, (a + 1) % nu * nv + (b + 1) % nv, a * nv + (b + 1) % nv});
      }
      line.push_back(a * nv), line.push_back((a + 1) % nu * nv);
    }
    dmat V = points(xyz);
    idmat Q = quads(list), FL = columns(2, line);
    tolv::morse::feature_repair_report report;
    ASSERT_EQ(tolv::morse::feature_repair(0.004, V, Q, FL, t.V, t.F, t.FL, surface, report, c.feature_sheets), 0);
    EXPECT_EQ(report.split_edges == 0, c.regular);
    EXPECT_EQ(irregular(Q, V.cols()) == 0, c.regular);
    if (c.regular) {
      EXPECT_EQ(Q.cols(), static_cast<long>(4 * list.size()));
    }
    EXPECT_GT(min_sj(V, Q), 0.0);
    EXPECT_GE(tess_test::feature_recall(t.V, t.F, t.FL, V, Q, FL, 0.005).recall, 0.95);
  }
}

TEST(FeatureRepair, UnfoldsQuadsByMovingFreeVerticesAndSlidingBoundaryVerticesAlongTheBoundary)
{
  // A 3 x 3 grid on [0, 3]^2: an inner vertex pushed across its neighbours
  // folds quads, and a boundary vertex moved along the boundary next to a
  // corner squeezes its quad. Afterwards no quad has a scaled Jacobian <= 0,
  // the boundary vertices are on the square's sides and the corners are
  // where they were.
  dmat R = grid_points(12, 12, 0.25, flat);
  const idmat RT = grid_triangles(12, 12);
  const auto reference = tolv::mesh::create_mesh_with_copy<tolv::mesh::arbi_surf_mesh>(R, RT, 3);
  ASSERT_TRUE(reference);
  const tolv::morse::surface_projector surface(*reference);
  dmat V = grid_points(3, 3, 1.0, flat);
  idmat Q = grid_quads(3, 3);
  V(0, 5) = 2.6;  // inner vertex (1, 1) beyond (2, 1)
  V(1, 5) = 1.3;
  V(0, 1) = 0.02;  // boundary vertex (1, 0) next to the corner (0, 0)
  const dmat before = V;
  EXPECT_LE(min_sj(V, Q), 0.0);
  idmat FL, TFL;
  tolv::morse::feature_repair_report report;
  ASSERT_EQ(tolv::morse::feature_repair(0.004, V, Q, FL, R, RT, TFL, surface, report), 0);
  EXPECT_EQ(report.split_sheets + report.split_edges, 0u);  // straight sides: nothing to split
  EXPECT_GT(report.bad_before, 0u);
  EXPECT_EQ(report.bad_after, 0u);
  EXPECT_GT(min_sj(V, Q), 0.0);
  EXPECT_EQ(Q.cols(), 9);
  for (long v = 0; v < 16; ++v) {
    const long i = v % 4, j = v / 4;
    if (i == 0 || i == 3) {
      EXPECT_DOUBLE_EQ(V(0, v), before(0, v)) << "vertex " << v;
    }
    if (j == 0 || j == 3) {
      EXPECT_DOUBLE_EQ(V(1, v), before(1, v)) << "vertex " << v;
    }
    EXPECT_NEAR(V(2, v), 0.0, 1e-12);
  }
}

TEST(FeatureRepair, SplitsTheLineAcrossAStripWithTheStrayingLine)
{
  // On the rectangle [-3, 3] x [-1, 2], a straight line along y = 0 and an
  // arc of radius 4 above it (y = c(x), 0.2 at the sides, 1.55 in the
  // middle); four columns of quads 1.5 wide, three rows: below the straight
  // line, the strip between the lines (one quad high) and above the arc.
  // The arc's chords stray 0.07 from it (tolerance 0.027) and are split in
  // three. In the middle two columns the straight line's sides, and the
  // boundary's across the quads beyond, are split with them: each quad
  // there becomes three and no vertex lies inside the strip. The outer
  // columns' straight sides end at the line's ends, so their strip quads
  // become four, with two vertices inside the strip.
  const auto bent = [](double x) { return 0.2 + std::sqrt(16 - x * x) - std::sqrt(7.0); };
  const std::size_t nx = 120;
  const std::array<double, 7> low = {-1, -0.5, 0, 0, 0, 1, 2}, share = {0, 0, 0, 0.5, 1, 0.5, 0};
  dmat R = grid_points(nx, 6, 1.0, flat);
  for (long v = 0; v < R.cols(); ++v) {
    const std::size_t i = static_cast<std::size_t>(v) % (nx + 1), j = static_cast<std::size_t>(v) / (nx + 1);
    R(0, v) = -3 + 0.05 * static_cast<double>(i);
    R(1, v) = low[j] + share[j] * bent(R(0, v));
  }
  const idmat RT = grid_triangles(nx, 6);
  std::vector<unsigned long> tline;
  for (const unsigned long row : {2ul, 4ul})
    for (unsigned long i = 0; i < nx; ++i) tline.insert(tline.end(), {row * (nx + 1) + i, row * (nx + 1) + i + 1});
  const idmat TFL = columns(2, tline);
  const auto reference = tolv::mesh::create_mesh_with_copy<tolv::mesh::arbi_surf_mesh>(R, RT, 3);
  ASSERT_TRUE(reference);
  const tolv::morse::surface_projector surface(*reference);

  dmat V = grid_points(4, 3, 1.0, flat);
  for (long v = 0; v < V.cols(); ++v) {
    const long i = v % 5, j = v / 5;
    V(0, v) = -3 + 1.5 * static_cast<double>(i);
    V(1, v) = j == 0 ? -1 : j == 1 ? 0 : j == 2 ? bent(V(0, v)) : 2;
  }
  idmat Q = grid_quads(4, 3);
  std::vector<unsigned long> line;
  for (const unsigned long row : {1ul, 2ul})
    for (unsigned long i = 0; i < 4; ++i) line.insert(line.end(), {row * 5 + i, row * 5 + i + 1});
  idmat FL = columns(2, line);
  tolv::morse::feature_repair_report report;
  ASSERT_EQ(tolv::morse::feature_repair(0.004, V, Q, FL, R, RT, TFL, surface, report), 0);
  EXPECT_GT(min_sj(V, Q), 0.0);
  EXPECT_GE(tess_test::feature_recall(R, RT, TFL, V, Q, FL, 0.005).recall, 0.95);
  std::size_t inside_middle = 0, inside_outer = 0;
  for (long v = 0; v < V.cols(); ++v) {
    const double x = V(0, v), y = V(1, v);
    if (y <= 1e-3 || y >= bent(x) - 1e-3) continue;
    ++(std::fabs(x) < 1.5 - 1e-6 ? inside_middle : inside_outer);
  }
  EXPECT_EQ(inside_middle, 0u);
  EXPECT_EQ(inside_outer, 4u);
  // Middle columns: three quads in each of their three rows; outer: four
  // in the strip and above the bent line, one below the straight line.
  EXPECT_EQ(Q.cols(), 2 * 9 + 2 * 9);
}

// A flat reference grid of 16 x rows cells of 0.25 over [0, 4] with a
// feature line along grid row line_row.
struct lined_reference {
  dmat R;
  idmat RT, TFL;
  std::shared_ptr<tolv::mesh::arbi_surf_mesh> mesh;
};

lined_reference flat_reference_with_line(unsigned long rows, unsigned long line_row)
{
  lined_reference r{grid_points(16, rows, 0.25, flat), grid_triangles(16, rows), {}, nullptr};
  std::vector<unsigned long> line;
  for (unsigned long i = 0; i < 16; ++i) line.push_back(line_row * 17 + i), line.push_back(line_row * 17 + i + 1);
  r.TFL = columns(2, line);
  r.mesh = tolv::mesh::create_mesh_with_copy<tolv::mesh::arbi_surf_mesh>(r.R, r.RT, 3);
  return r;
}

TEST(FeatureRepair, ResplitsAQuadWithAFlatCornerOnAFeatureLine)
{
  // A 4 x 2 grid on [0, 4] x [0, 2] with a feature line along y = 1. Two
  // quads above the line are merged into one over the feature vertex (2, 1):
  // that vertex lies in the middle of the merged quad's side (a corner of
  // 180 degrees, scaled Jacobian 0), which no vertex move can mend. The pair
  // re-split gives it a second quad above the line.
  const lined_reference ref = flat_reference_with_line(8, 4);
  ASSERT_TRUE(ref.mesh);
  const tolv::morse::surface_projector surface(*ref.mesh);
  dmat V = grid_points(4, 2, 1.0, flat);  // vertex (i, j) at 5 j + i
  quad_list list = quads_of(grid_quads(4, 2));
  // The two quads above the line between x = 1 and x = 3 become
  // (6, 7, 8, 13), whose lower side runs through vertex 7 at (2, 1), and
  // (6, 13, 12, 11).
  list[5] = {6, 7, 8, 13};
  list[6] = {6, 13, 12, 11};
  idmat Q = quads(list);
  idmat FL = columns(2, {5, 6, 6, 7, 7, 8, 8, 9});
  EXPECT_LE(min_sj(V, Q), 1e-9);
  tolv::morse::feature_repair_report report;
  ASSERT_EQ(tolv::morse::feature_repair(0.004, V, Q, FL, ref.R, ref.RT, ref.TFL, surface, report), 0);
  EXPECT_GT(report.flips, 0u);
  EXPECT_GT(min_sj(V, Q), 1e-9);
  EXPECT_EQ(Q.cols(), static_cast<long>(list.size()));
  for (long v : {5, 6, 7, 8, 9}) EXPECT_DOUBLE_EQ(V(1, v), 1.0) << "feature vertex " << v;
}

// A quad with a flat corner at a vertex of a line whose opposite vertex lies
// on a line too, so no vertex move or merge can mend it; the reference is a
// flat grid of spacing 0.25 whose rows at the lines carry the feature edges.
struct flat_corner_case {
  const char* name;
  std::vector<std::array<double, 3>> xyz;
  quad_list list;
  std::vector<unsigned long> lines;     // feature edges of the quads
  std::vector<double> line_rows;        // the reference's feature rows (y)
  std::size_t nx, ny;                   // reference grid cells
  std::vector<unsigned long> on_lines;  // vertices that must keep their y
  std::vector<unsigned long> corners;   // vertices that must not move
  long quads_after;
};

// Two lines 0.25 apart at y = y0 and y0 + 0.25 over x in [0, 4]: the lower
// carries vertices at x = 0 .. 4, the upper at x = 0, 2, 4, and the strip's
// middle quad (1, 0) (2, 0) (3, 0) (2, 0.25) has a flat corner at (2, 0).
// With a row of quads below, the lower line is a feature inside the surface;
// without, it is the boundary and (2, 0) has a single quad.
flat_corner_case strip_case(bool row_below)
{
  flat_corner_case c;
  const double y0 = row_below ? 1.0 : 0.0, w = 0.25;
  c.name = row_below ? "strip between two feature lines" : "boundary vertex with a single quad";
  auto add = [&](double x, double y) {
    c.xyz.push_back({x, y, 0});
    return static_cast<unsigned long>(c.xyz.size() - 1);
  };
  unsigned long L1[5], L2[3], T[3], B[5];
  for (int i = 0; i < 5; ++i) L1[i] = add(i, y0);
  for (int i = 0; i < 3; ++i) L2[i] = add(2 * i, y0 + w);
  for (int i = 0; i < 3; ++i) T[i] = add(2 * i, y0 + w + 1);
  if (row_below)
    for (int i = 0; i < 5; ++i) B[i] = add(i, y0 - 1);
  c.list = {{L1[0], L1[1], L2[1], L2[0]},
            {L1[1], L1[2], L1[3], L2[1]},
            {L1[3], L1[4], L2[2], L2[1]},
            {L2[0], L2[1], T[1], T[0]},
            {L2[1], L2[2], T[2], T[1]}};
  if (row_below)
    for (int i = 0; i < 4; ++i) c.list.push_back({B[i], B[i + 1], L1[i + 1], L1[i]});
  for (int i = 0; i < 2; ++i) c.lines.insert(c.lines.end(), {L2[i], L2[i + 1]});
  if (row_below)
    for (int i = 0; i < 4; ++i) c.lines.insert(c.lines.end(), {L1[i], L1[i + 1]});
  c.line_rows = row_below ? std::vector<double>{y0, y0 + w} : std::vector<double>{y0 + w};
  c.nx = 16;
  c.ny = row_below ? 9 : 5;
  c.on_lines = {L1[1], L1[2], L1[3], L2[1]};
  c.corners = {L1[0], L1[4], L2[0], L2[2]};
  c.quads_after = static_cast<long>(c.list.size()) + 2;
  return c;
}

// The end of a narrow strip: a 2 x 0.25 face bounded by lines on all sides
// (here the boundary) whose sides carry a vertex in their middle, covered by
// the three quads round the bottom one's, three of them with a flat corner.
flat_corner_case strip_end_case()
{
  flat_corner_case c;
  c.name = "end of a narrow strip";
  c.xyz = {{1, 0, 0}, {2, 0, 0}, {2, 0.125, 0}, {2, 0.25, 0}, {1, 0.25, 0}, {0, 0.25, 0}, {0, 0.125, 0}, {0, 0, 0}};
  c.list = {{0, 1, 2, 3}, {0, 3, 4, 5}, {0, 5, 6, 7}};
  c.nx = 8;
  c.ny = 1;
  c.on_lines = {0, 2, 4, 6};
  c.corners = {1, 3, 5, 7};
  c.quads_after = 4;
  return c;
}

TEST(FeatureRepair, RecutsFlatCornersWhoseOppositeVertexLiesOnALine)
{
  for (const flat_corner_case& c : {strip_case(true), strip_case(false), strip_end_case()}) {
    SCOPED_TRACE(c.name);
    dmat R = grid_points(c.nx, c.ny, 0.25, flat);
    const idmat RT = grid_triangles(c.nx, c.ny);
    std::vector<unsigned long> line;
    for (double y : c.line_rows) {
      const unsigned long j = static_cast<unsigned long>(std::lround(y / 0.25));
      for (unsigned long i = 0; i < c.nx; ++i)
        line.push_back(j * (c.nx + 1) + i), line.push_back(j * (c.nx + 1) + i + 1);
    }
    const idmat TFL = columns(2, line);
    const auto reference = tolv::mesh::create_mesh_with_copy<tolv::mesh::arbi_surf_mesh>(R, RT, 3);
    ASSERT_TRUE(reference);
    const tolv::morse::surface_projector surface(*reference);
    dmat V = points(c.xyz);
    const dmat before = V;
    idmat Q = quads(c.list);
    idmat FL = columns(2, c.lines);
    ASSERT_LE(min_sj(V, Q), 1e-9);
    tolv::morse::feature_repair_report report;
    ASSERT_EQ(tolv::morse::feature_repair(0.004, V, Q, FL, R, RT, TFL, surface, report), 0);
    EXPECT_GT(report.recuts, 0u);
    EXPECT_EQ(report.bad_after, 0u);
    EXPECT_GT(min_sj(V, Q), 1e-9);
    EXPECT_EQ(Q.cols(), c.quads_after);
    for (unsigned long v : c.on_lines) EXPECT_NEAR(V(1, v), before(1, v), 1e-12) << "line vertex " << v;
    for (unsigned long v : c.corners) {
      EXPECT_DOUBLE_EQ(V(0, v), before(0, v)) << "corner " << v;
      EXPECT_DOUBLE_EQ(V(1, v), before(1, v)) << "corner " << v;
    }
  }
}

}  // namespace

// A triangle of lines (a, b, c) whose quads cannot be sound as they are: its
// side ab carries a vertex m in its middle, so each quad covering it has a
// flat corner; the reference is the flat triangle fan given, with the lines.
struct line_triangle_case {
  const char* name;
  std::vector<std::array<double, 3>> xyz;  // quad vertices; the first three are a, b, c
  quad_list list;
  std::vector<unsigned long> lines;  // feature edges of the quads
  std::vector<std::array<double, 3>> ref_xyz;
  std::vector<unsigned long> ref_triangles, ref_lines;
  long quads_after;
  // Edges the repair splits in three (0: the triangle is split instead), and
  // the scaled Jacobian every quad stays above (a sliver bounds it).
  std::size_t edges_split = 0;
  double sj_floor = 0.2;
};

// The triangle alone (its sides the boundary) as one quad (a, m, b, c).
line_triangle_case lone_triangle_quad()
{
  return {"triangle as one quad with a flat corner",
          {{0, 0, 0}, {1, 0, 0}, {0.5, 0.8, 0}, {0.5, 0, 0}},
          {{0, 3, 1, 2}},
          {},
          {{0, 0, 0}, {1, 0, 0}, {0.5, 0.8, 0}},
          {0, 1, 2},
          {},
          3};
}

// The triangle alone with every side split at its middle, cut in two from
// the middle of ab to c: both quads have a flat corner.
line_triangle_case lone_triangle_pair()
{
  return {"triangle with split sides as two quads",
          {{0, 0, 0}, {1, 0, 0}, {0.5, 0.8, 0}, {0.5, 0, 0}, {0.75, 0.4, 0}, {0.25, 0.4, 0}},
          {{0, 3, 2, 5}, {3, 1, 4, 2}},
          {},
          {{0, 0, 0}, {1, 0, 0}, {0.5, 0.8, 0}},
          {0, 1, 2},
          {},
          3};
}

// The triangle on the boundary y = -1 below c = (0, 0), lines from c to a and
// b, and four quads round c: the edges at c are split and so is every quad
// there.
line_triangle_case triangle_in_a_fan()
{
  line_triangle_case c;
  c.name = "triangle with quads round its corner";
  // a, b, c, m, then W, AW, BE, E, NE, N, NW.
  c.xyz = {{-0.5, -1, 0}, {0.5, -1, 0}, {0, 0, 0}, {0, -1, 0}, {-1, 0, 0}, {-1.2, -1, 0},
           {1.2, -1, 0},  {1, 0, 0},    {1, 1, 0}, {0, 1, 0},  {-1, 1, 0}};
  c.list = {{0, 3, 1, 2}, {2, 1, 6, 7}, {2, 7, 8, 9}, {2, 9, 10, 4}, {2, 4, 5, 0}};
  c.lines = {2, 0, 2, 1};
  // The same without m: a, b, c, W, AW, BE, E, NE, N, NW.
  c.ref_xyz = {{-0.5, -1, 0}, {0.5, -1, 0}, {0, 0, 0}, {-1, 0, 0}, {-1.2, -1, 0},
               {1.2, -1, 0},  {1, 0, 0},    {1, 1, 0}, {0, 1, 0},  {-1, 1, 0}};
  c.ref_triangles = {0, 1, 2, 2, 1, 5, 2, 5, 6, 2, 6, 7, 2, 7, 8, 2, 8, 9, 2, 9, 3, 2, 3, 4, 2, 4, 0};
  c.ref_lines = {2, 0, 2, 1};
  c.quads_after = 15;
  return c;
}

// Two lines join corners a = (0, 0) and b = (1, 0): a straight one, and one
// bent at (0.5, 0.05) (a sliver of 169 degrees between them, straying less
// than the chord tolerance from ab on a strip 16 long). The quads follow the
// bent line by its chord ab and the straight one by three sides, all on ab:
// the quad between them has no area. The chord is split along the bent
// line, in the quad above it and in the flat one.
line_triangle_case sliver_under_a_chord()
{
  line_triangle_case c;
  c.name = "sliver between a line and the chord of another";
  // a, b, TL, TR, BL, BR, then the thirds of ab and below them at y = -8.
  c.xyz = {{0, 0, 0},  {1, 0, 0},       {0, 8, 0},       {1, 8, 0},        {0, -8, 0},
           {1, -8, 0}, {1.0 / 3, 0, 0}, {2.0 / 3, 0, 0}, {1.0 / 3, -8, 0}, {2.0 / 3, -8, 0}};
  c.list = {{0, 1, 3, 2}, {1, 0, 6, 7}, {0, 4, 8, 6}, {6, 8, 9, 7}, {7, 9, 5, 1}};
  c.lines = {0, 1, 0, 6, 6, 7, 7, 1};
  // a, b, TL, TR, BL, BR and the bend v.
  c.ref_xyz = {{0, 0, 0}, {1, 0, 0}, {0, 8, 0}, {1, 8, 0}, {0, -8, 0}, {1, -8, 0}, {0.5, 0.05, 0}};
  c.ref_triangles = {0, 1, 6, 0, 6, 2, 6, 3, 2, 6, 1, 3, 0, 4, 5, 0, 5, 1};
  c.ref_lines = {0, 6, 6, 1, 0, 1};
  c.quads_after = 11;
  c.edges_split = 1;
  c.sj_floor = 0.02;
  return c;
}

TEST(FeatureRepair, SplitsTrianglesOfLinesThatAQuadCoversWithAFlatCorner)
{
  for (const line_triangle_case& c :
       {lone_triangle_quad(), lone_triangle_pair(), triangle_in_a_fan(), sliver_under_a_chord()}) {
    SCOPED_TRACE(c.name);
    const dmat R = points(c.ref_xyz);
    const idmat RT = columns(3, c.ref_triangles), TFL = columns(2, c.ref_lines);
    const auto reference = tolv::mesh::create_mesh_with_copy<tolv::mesh::arbi_surf_mesh>(R, RT, 3);
    ASSERT_TRUE(reference);
    const tolv::morse::surface_projector surface(*reference);
    dmat V = points(c.xyz);
    idmat Q = quads(c.list);
    idmat FL = columns(2, c.lines);
    ASSERT_LE(min_sj(V, Q), 1e-9);
    tolv::morse::feature_repair_report report;
    ASSERT_EQ(tolv::morse::feature_repair(0.004, V, Q, FL, R, RT, TFL, surface, report), 0);
    if (c.edges_split == 0) {
      EXPECT_GT(report.triangles, 0u);
    }
    EXPECT_EQ(report.split_edges, c.edges_split);
    EXPECT_EQ(report.bad_after, 0u);
    EXPECT_GT(min_sj(V, Q), c.sj_floor);
    EXPECT_EQ(Q.cols(), c.quads_after);
    for (unsigned long v = 0; v < 3; ++v)
      for (int r = 0; r < 3; ++r) EXPECT_DOUBLE_EQ(V(r, v), c.xyz[v][r]) << "corner " << v;
    EXPECT_GE(tess_test::feature_recall(R, RT, TFL, V, Q, FL, 0.005).recall, 0.99);
  }
}

// A 9 x 9 grid of quads over a dish (z = 0.4 r^2 within r^2 = 8 of its
// middle, flat beyond; triangles a grid of quarter cells), its quads unit
// squares but for its middle row and column, four wide, with a feature line
// across the grid at y = 1. The middle quad, 4 x 4, spans the dish: its
// middle lies 2.5 off the surface, nearly two quad edges. Its row and column
// sheets split in two, the new vertices landed on the surface (the line's on
// the line), make a 10 x 10 grid whose far point lies under a quad edge,
// with no irregular vertex and the line kept. A sheet bound below the
// sheets' 9 quads, or a total bound of one sheet, leaves those it bounds.
TEST(FeatureRepair, SplitsTheSheetsThroughAQuadTooBigForADish)
{
  const auto dish = [](double x, double y) { return 0.4 * std::min((x - 6) * (x - 6) + (y - 6) * (y - 6), 8.0); };
  const dmat TV = grid_points(48, 48, 0.25, dish);
  const idmat TF = grid_triangles(48, 48);
  std::vector<unsigned long> tline, qline;
  for (unsigned long i = 0; i < 48; ++i) tline.insert(tline.end(), {4 * 49 + i, 4 * 49 + i + 1});
  for (unsigned long i = 0; i < 9; ++i) qline.insert(qline.end(), {10 + i, 10 + i + 1});
  const idmat TFL = columns(2, tline);
  const auto reference = tolv::mesh::create_mesh_with_copy<tolv::mesh::arbi_surf_mesh>(TV, TF, 3);
  ASSERT_TRUE(reference);
  const tolv::morse::surface_projector surface(*reference);
  const double at[10] = {0, 1, 2, 3, 4, 8, 9, 10, 11, 12};
  std::vector<std::array<double, 3>> xyz;
  for (int j = 0; j < 10; ++j)
    for (int i = 0; i < 10; ++i) xyz.push_back({at[i], at[j], dish(at[i], at[j])});
  const dmat QV = points(xyz);
  const idmat QQ = grid_quads(9, 9);
  const std::vector<std::pair<unsigned long, unsigned long>> sides = {{44, 45}, {45, 55}};  // the middle quad's
  struct row {
    const char* name;
    std::size_t max_quads, max_total, sheets;
    long quads;
  };
  for (const row& c : {row{"both sheets", 9, 18, 2, 100}, row{"sheets too long", 8, 18, 0, 81},
                       row{"room for one sheet", 9, 17, 1, 90}}) {
    SCOPED_TRACE(c.name);
    dmat V = QV;
    idmat Q = QQ, FL = columns(2, qline);
    const tolv::morse::surface_coverage before = tolv::morse::measure_coverage(TV, TF, V, Q);
    EXPECT_GT(before.stray, 1.5 * before.mean_edge);
    tolv::morse::feature_repair_report report;
    EXPECT_EQ(tolv::morse::split_quad_sheets(sides, c.max_quads, c.max_total, V, Q, FL, TV, TF, TFL, surface, report),
              c.sheets);
    ASSERT_EQ(Q.cols(), c.quads);
    if (c.sheets == 0) {
      EXPECT_EQ(report.shortest_left, 9u);
      EXPECT_TRUE(std::equal(V.begin(), V.end(), QV.begin()));
      continue;
    }
    EXPECT_GT(tolv::morse::land_new_vertices(V, Q, FL, TV, TF, TFL, 100), 0u);
    tolv::morse::turn_quads_to_surface(TV, TF, V, Q);
    const tolv::morse::surface_coverage after = tolv::morse::measure_coverage(TV, TF, V, Q);
    if (c.sheets == 2) {
      EXPECT_LT(after.stray, after.mean_edge);
    }
    EXPECT_LT(after.stray, before.stray);
    EXPECT_LT(after.vertex_max, 1e-9);
    EXPECT_GT(min_sj(V, Q), 0.0);
    // A grid still: four quads at every inner vertex, two on a side, one at a corner.
    std::vector<int> quads_at(static_cast<std::size_t>(V.cols()), 0);
    for (unsigned long id : Q) ++quads_at[id];
    EXPECT_EQ(std::count(quads_at.begin(), quads_at.end(), 1), 4);
    EXPECT_EQ(std::count(quads_at.begin(), quads_at.end(), 3), 0);
    EXPECT_EQ(std::count_if(quads_at.begin(), quads_at.end(), [](int n) { return n > 4; }), 0);
    EXPECT_EQ(FL.cols(), 10);
    EXPECT_GE(tess_test::feature_recall(TV, TF, TFL, V, Q, FL, 0.005).recall, 0.95);
  }
}

namespace {

// The shortest quad edge against the mean one.
double shortest_edge_share(const dmat& V, const idmat& Q)
{
  double sum = 0, low = std::numeric_limits<double>::infinity();
  for (long q = 0; q < Q.cols(); ++q)
    for (int k = 0; k < 4; ++k) {
      double d2 = 0;
      for (int r = 0; r < 3; ++r) d2 += std::pow(V(r, Q(k, q)) - V(r, Q((k + 1) % 4, q)), 2);
      const double d = std::sqrt(d2);
      sum += d;
      low = std::min(low, d);
    }
  return low / (sum / (4.0 * static_cast<double>(Q.cols())));
}

TEST(FeatureRepair, SlidesNoLineVertexOntoItsNeighbour)
{
  // A 4 x 4 grid on [0, 4]^2 with a line along y = 2 whose middle vertices
  // lie out of order (x = 1.27, 2.22, 1.94: the line folds back) and free
  // vertices pushed about, so quads on both sides are folded. Slides along
  // the line that each raised the worst quad a little (a quad losing a side
  // measures as the triangle it becomes) could run a line vertex onto its
  // neighbour, leaving a side of no length; a slide stops short of it.
  const lined_reference ref = flat_reference_with_line(16, 8);
  ASSERT_TRUE(ref.mesh);
  const tolv::morse::surface_projector surface(*ref.mesh);
  dmat V = grid_points(4, 4, 1.0, flat);  // vertex (i, j) at 5 j + i
  // The inner vertices of rows 1, 2 (the line) and 3.
  const std::array<std::array<double, 3>, 9> moved = {{{1.12, 0.82, 0},
                                                       {1.8, 0.96, 0},
                                                       {3.96, 0.89, 0},
                                                       {1.27, 2, 0},
                                                       {2.22, 2, 0},
                                                       {1.94, 2, 0},
                                                       {1.14, 3.27, 0},
                                                       {2.26, 2.86, 0},
                                                       {3.96, 3.07, 0}}};
  for (long k = 0; k < 9; ++k)
    for (int r = 0; r < 3; ++r) V(r, 5 * (1 + k / 3) + 1 + k % 3) = moved[k][r];
  idmat Q = grid_quads(4, 4);
  idmat FL = columns(2, {10, 11, 11, 12, 12, 13, 13, 14});
  tolv::morse::feature_repair_report report;
  ASSERT_EQ(tolv::morse::feature_repair(0.004, V, Q, FL, ref.R, ref.RT, ref.TFL, surface, report), 0);
  EXPECT_GT(report.moves, 0u);
  EXPECT_GT(shortest_edge_share(V, Q), 1e-3);  // 2e-6 before
}

}  // namespace
