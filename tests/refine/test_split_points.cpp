// Mesh splitter: cleaning of the path points and the split vertices.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "split_fixtures.hpp"
#include "tests/support/test_support.hpp"

namespace {

using namespace split_test;
using split_point = tolv::morse::split_mesh_with_paths::split_point;

// The unit square as faces 0 = (0, 1, 2) and 1 = (0, 2, 3) with the chart
// u = x, v = y: the diagonal (0, 2) is local edge 2 of face 0 and local edge
// 0 of face 1.
chart_mesh square()
{
  // The four corners are given as flat x, y, z triples and the faces as flat index triples. Every
  // face gets the same default chart, so a (u, v) pair names the same place whichever face codes
  // it.
  auto m = make_mesh({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, {0, 1, 2, 0, 2, 3});
  return with_charts(m, [](size_t) { return face_chart(); });
}

// Each point becomes its type letter, then its code, then a space. An empty list gives an empty
// string, and a single face point of code 3 gives "f3 ".
std::string cleaned(const std::vector<split_point>& pts)
{
  std::string s;
  for (const auto& p : pts) s += std::string(1, p.type) + std::to_string(p.code) + " ";
  return s;
}

// Codes are 4 * face + local index, and 3 means the face interior: code 7 is inside face 1, and
// code 4 is local edge 0 of face 1. Vertex points carry the mesh vertex id, so v1 is the corner at
// (1, 0).
TEST(SplitPoints, Cleaning)
{
  struct row {
    std::vector<edge_point> path;
    std::string expected;  // type and code per kept point
    const char* what;
  } rows[] = {
      {{{0.7, 0.2, 3}, {0.5, 0.5, 2}, {0.5, 0.5, 4}, {0.2, 0.7, 7}},
       "f3 e2 f7 ",
       "one edge point coded by both faces: the second is removed"},
      {{{0.7, 0.2, 3}, {0.6, 0.1, 3}, {0.2, 0.7, 7}}, "f3 f7 ", "two points inside one face keep the first"},
      {{{0.7, 0.2, 3}, {1e-10, 0, 0}, {0.2, 0.7, 7}}, "f3 v0 f7 ", "exactly snap_eps from the start corner"},
      {{{0.7, 0.2, 3}, {2e-10, 0, 0}, {0.2, 0.7, 7}}, "f3 e0 f7 ", "beyond snap_eps: an edge point"},
      {{{0.7, 0.2, 3}, {1 - 1e-11, 0, 0}, {0.2, 0.7, 7}}, "f3 v1 f7 ", "at the end corner: code of that corner"},
      {{{0, 0, 0}, {0, 0, 2}}, "v0 v0 ", "two points on one vertex keep both"},
      {{{0, 0, 0}, {0, 0, 2}, {1e-12, 0, 0}}, "v0 v0 ", "three points on one vertex keep first and last"},
      {{{0.4, 0.2, 3}}, "f3 ", "one point stays"},
      {{{0.3, 0.3 + 1e-11, 3}}, "e2 ", "a face point on its face's edge is that edge's point"},
      {{{1, 1e-11, 3}}, "v1 ", "a face point on its face's corner is that corner's point"},
      {{{0.5, 0.5, 3}, {0.5, 0.5, 4}, {0.2, 0.7, 7}}, "e2 f7 ", "a face point on an edge and that edge's point"},
      {{{0.7, 0.2, 3}, {0.5, 0.5, 2}, {0.5, 0.5, 4}}, "f3 e2 ", "last point removed when three remain"},
  };
  for (const row& r : rows) {
    splitter_case c(square(), {r.path});
    // The list is replaced with one empty path rather than appended to, so only the row's points
    // reach clean_paths.
    c.sp->split_points = {{}};
    // The type comes from the code alone: code % 4 == 3 gives 'f' and anything else gives 'e'.
    // Input therefore has only face and edge points, and every 'v' in an expected string was made
    // by the cleaning.
    for (const auto& p : r.path) c.sp->split_points[0].push_back({p.u, p.v, p.code, p.code % 4 == 3 ? 'f' : 'e'});
    EXPECT_EQ(c.sp->clean_paths(), 0);
    EXPECT_EQ(cleaned(c.sp->split_points[0]), r.expected) << r.what;
  }
}

TEST(SplitPoints, Snapping)
{
  splitter_case c(square(), {});
  auto& sp = *c.sp;
  EXPECT_EQ(sp.snap_eps, 1e-10);
  EXPECT_EQ(sp.snap_dist, 0.1);
  // The result is -1 when neither end of the edge is within snap_dist. Otherwise it is 0 for the
  // start corner or 1 for the end corner: 0.05 is within 0.1 of the start, and 0.95 is within 0.1
  // of the end.
  EXPECT_EQ(sp.snap_edge_sp({0.5, 0.5, 0, 'e'}), -1);
  EXPECT_EQ(sp.snap_edge_sp({0.05, 0, 0, 'e'}), 0);
  EXPECT_EQ(sp.snap_edge_sp({0.95, 0, 0, 'e'}), 1);
  sp.snap_dist = 0.6;
  // At snap_dist 0.6, u = 0.5 lies within reach of both corners.
  EXPECT_EQ(sp.snap_edge_sp({0.5, 0, 0, 'e'}), 1) << "a tie goes to the end corner";
  // The default is restored so that the rows below snap with 0.1.
  sp.snap_dist = 0.1;
  struct row {
    split_point in, out;
  } rows[] = {
      {{0.95, 0.01, 0, 'e'}, {1, 0, 1, 'v'}},        {{0.95, 0.95, 3, 'f'}, {1, 1, 2, 'v'}},
      {{0.93, 0.9, 3, 'f'}, {0.915, 0.915, 2, 'e'}}, {{0.6, 0.05, 3, 'f'}, {0.6, 0, 0, 'e'}},
      {{0.7, 0.3, 3, 'f'}, {0.7, 0.3, 3, 'f'}},      {{0.2, 0.2, 0, 'v'}, {0.2, 0.2, 0, 'v'}},
  };
  // Row 3 traced: (0.93, 0.9) is 0.03 / sqrt 2, about 0.021, from the diagonal but about 0.122
  // from corner (1, 1), so it lands on edge 2 at the midpoint (0.915, 0.915). Row 5 is at least
  // 0.28 from every edge and stays a face point.
  for (const row& r : rows) {
    split_point p = r.in;
    // snap_corner changes the point in place and returns 0 for every row.
    EXPECT_EQ(sp.snap_corner(0, p, {}), 0);
    EXPECT_DOUBLE_EQ(p.u, r.out.u);
    EXPECT_DOUBLE_EQ(p.v, r.out.v);
    EXPECT_EQ(p.code, r.out.code);
    EXPECT_EQ(p.type, r.out.type);
  }
  // The three return codes are summed, so the check on 0 is on the total. The captured standard
  // output must be the warning line exactly twice and nothing more.
  const auto run = tess_test::capture([&] { return sp.snap_paths() + sp.snap_corners() + sp.clean_new_paths(); });
  EXPECT_EQ(run.code, 0);
  const std::string warning = "# [ WARNING ] Do not use the function now, not implmented rightly now.\n";
  EXPECT_EQ(run.out, warning + warning);
}

// The splitter after clean_paths and extract_split_edges.
struct extracted {
  splitter_case c;
  int result;
  std::string err;
  extracted(chart_mesh cm, paths_t paths, std::vector<size_t> ends = {}) : c(std::move(cm), std::move(paths), ends)
  {
    // exactinit prepares the exact geometric predicates before extract_split_edges uses them.
    exactinit();
    auto& sp = *c.sp;
    // Each path gets one point list, typed from its code as in the cleaning test.
    sp.split_points.resize(c.paths.size());
    for (size_t k = 0; k < c.paths.size(); ++k)
      for (const auto& p : c.paths[k]) sp.split_points[k].push_back({p.u, p.v, p.code, p.code % 4 == 3 ? 'f' : 'e'});
    sp.clean_paths();
    // Both streams are captured, so a failure's message is kept in err for the assertions.
    const auto run = tess_test::capture([&] { return sp.extract_split_edges(); });
    result = run.code;
    err = run.err;
  }
};

TEST(SplitVertices, SharingAndNumbering)
{
  // Two paths cross the diagonal at (0.3, 0.3), coded once by each face: t
  // is measured from vertex 0 either way, so they share one vertex.
  extracted x(square(), {{{0.7, 0.2, 3}, {0.3, 0.3, 2}, {0.1, 0.6, 7}}, {{0.1, 0.7, 7}, {0.3, 0.3, 4}, {0.8, 0.1, 3}}});
  ASSERT_EQ(x.result, 0) << x.err;
  const auto& sp = *x.c.sp;
  // The edge between vertices 0 and 2 is the diagonal that both paths cross.
  const size_t e = x.c.cm.mesh->adj_verts_edge(0, 2);
  ASSERT_EQ(sp.edge_split_verts.at(e).size(), 1u);
  EXPECT_EQ(sp.edge_split_verts.at(e)[0].first, 5u);
  // The pair's second value is the split position along the edge, 0.3 from vertex 0.
  EXPECT_NEAR(sp.edge_split_verts.at(e)[0].second, 0.3, 1e-15);
  // Ids 4, 5, 6 for the first path, then 7 and 8: the shared vertex takes
  // no id.
  EXPECT_EQ(sp.split_verts.size(), 3 * 9u);
  // Each path adds one pair of split vertex ids per segment: (4, 5) and (5, 6) for path 0, then
  // (7, 5) and (5, 8) for path 1.
  EXPECT_EQ(sp.path_edges, (std::vector<size_t>{4, 5, 5, 6, 7, 5, 5, 8}));
  // Face 0 holds the segments that touch its face points 4 and 8. Segments (5, 6) and (7, 5) fall
  // in face 1.
  EXPECT_EQ(sp.face_split_segs.at(0), (std::vector<size_t>{4, 5, 5, 8}));
  EXPECT_EQ(sp.face_split_segs.at(1), (std::vector<size_t>{5, 6, 7, 5}));
  EXPECT_EQ(sp.face_inner_verts.at(0), (std::vector<size_t>{4, 8}));
  // With no ends given, vertex 4, the start of path 0, maps to 0, and vertex 8, the end of path 1,
  // maps to 3.
  EXPECT_EQ(sp.vert_to_qv.at(4), 0u);
  EXPECT_EQ(sp.vert_to_qv.at(8), 3u);
  // split_verts holds x, y, z per vertex, so index 3 * 5 is the x of the shared vertex and 3 * 4 +
  // 1 is the y of vertex 4.
  EXPECT_NEAR(sp.split_verts[3 * 5], 0.3, 1e-15);
  EXPECT_NEAR(sp.split_verts[3 * 4 + 1], 0.2, 1e-15);
}

TEST(SplitVertices, FacePointsShareOnlyWhenBitIdentical)
{
  const double u = 0.7, v = 0.2;
  struct row {
    double u2;
    size_t verts;
  } rows[] = {{u, 8}, {std::nextafter(u, 1.0), 9}};
  for (const row& r : rows) {
    // Path 0 ends and path 1 starts at one place inside face 0.
    extracted x(square(), {{{0.1, 0.6, 7}, {0.3, 0.3, 4}, {u, v, 3}}, {{r.u2, v, 3}, {0.9, 0.05, 3}}}, {0, 1, 2, 3});
    ASSERT_EQ(x.result, 0) << x.err;
    EXPECT_EQ(x.c.sp->split_verts.size(), 3 * r.verts);
  }
}

TEST(SplitVertices, SegmentsAlongMeshElementsAreNotRecorded)
{
  // Vertex 1 to a point on edge (1, 2) runs along that edge; the face point
  // to vertex 1 cuts face 0.
  extracted x(square(), {{{0.6, 0.2, 3}, {1, 0, 1}, {1, 0.5, 1}}});
  ASSERT_EQ(x.result, 0) << x.err;
  // Only face 0 appears, because the segment from vertex 1 to the point at (1, 0.5) runs along a
  // mesh edge and cuts no face.
  EXPECT_EQ(x.c.sp->face_split_segs.size(), 1u);
  EXPECT_EQ(x.c.sp->face_split_segs.at(0), (std::vector<size_t>{4, 1}));
  // path_edges still lists the segment along the edge as the pair (1, 5).
  EXPECT_EQ(x.c.sp->path_edges, (std::vector<size_t>{4, 1, 1, 5}));
}

TEST(SplitVertices, Failures)
{
  const double nan = std::nan("");
  chart_mesh flat = square();
  // cut_uv is indexed by (u or v row, corner slot). These four writes put face 0's corners at (0,
  // 0), (0.5, 0.5) and (1, 1), which lie on one line.
  flat.cut_uv(0, 1) = 0.5;  // face 0's chart collapses onto a line
  flat.cut_uv(1, 1) = 0.5;
  flat.cut_uv(0, 2) = 1;
  flat.cut_uv(1, 2) = 1;
  struct row {
    chart_mesh cm;
    paths_t paths;
    std::vector<size_t> ends;
    std::string message;
  } rows[] = {
      {square(), {{{0.7, 0.2, 3}, {1.5, 0, 0}}}, {}, "edge point with invalid lambda: 1.5 at edge 0, 1"},
      {square(), {{{0.7, 0.2, 3}, {nan, 0, 0}}}, {}, "edge point with invalid lambda: nan at edge 0, 1"},
      {square(), {{{0.7, 0.2, 3}, {0.2, 0.1, 4 * 2 + 3}}}, {}, "path point in face 2 of a mesh of 2 faces"},
      {flat, {{{0.7, 0.2, 3}}}, {}, "face point (0.7, 0.2) of face 0 has no finite barycentric coordinates"},
      {square(),
       {{{0.7, 0.2, 3}, {0.2, 0.7, 7}}, {{0.8, 0.1, 3}, {0.1, 0.8, 7}}},
       {5, 6, 5, 7},
       "the vertex index setting in SPLIT MESH is wrong."},
      {square(), {{{0.7, 0.2, 3}}, {}}, {0, 1, 2, 3}, "path 1 has no point."},
      {square(), {{{0.7, 0.2, 3}}, {{0.1, 0.8, 7}}}, {0, 1, 2}, "the path ends are 3 entries for 2 paths."},
  };
  for (const row& r : rows) {
    extracted x(r.cm, r.paths, r.ends);
    // Each case must fail with code 1 and write exactly one line to standard error.
    EXPECT_EQ(x.result, 1) << r.message;
    EXPECT_TRUE(tess_test::contains(x.err, r.message)) << x.err;
    EXPECT_EQ(std::count(x.err.begin(), x.err.end(), '\n'), 1) << x.err;
  }
}

TEST(SplitVertices, LambdaTolerance)
{
  // Set directly: the cleaning would make such points vertex points.
  for (const auto& [u, ok] :
       std::vector<std::pair<double, bool>>{{1 + 1e-10, true}, {1 + 3e-10, false}, {-1e-10, true}}) {
    splitter_case c(square(), {{}});
    // The lambda is checked against [0, 1] with a tolerance: 1e-10 past either end is accepted,
    // and 3e-10 past the end fails.
    c.sp->split_points = {{{u, 0, 0, 'e'}}};
    EXPECT_EQ(tess_test::capture([&] { return c.sp->extract_split_edges(); }).code, ok ? 0 : 1) << u;
  }
}

}  // namespace
