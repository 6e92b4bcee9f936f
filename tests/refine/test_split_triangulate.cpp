// Mesh splitter: re-triangulation of the cut faces, on hand-made split data
// and on straight iso-line paths over a planar grid with a linear chart.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "split_fixtures.hpp"
#include "tests/support/test_support.hpp"

namespace {

using namespace split_test;

chart_mesh square()
{
  auto m = make_mesh({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, {0, 1, 2, 0, 2, 3});
  return with_charts(m, [](size_t) { return face_chart(); });
}

tess_test::captured triangulated(tolv::morse::split_mesh_with_paths& sp)
{
  exactinit();
  return tess_test::capture([&] { return sp.triangulate(); });
}

TEST(SplitTriangulate, NoCutCopiesTheMesh)
{
  chart_mesh cm = with_charts(planar_grid(2, 1), [](size_t) { return face_chart(); });
  cm.edge_type[cm.mesh->adj_verts_edge(1, 4)] = 'f';  // interior feature edge; the rest of the border is 'b'
  splitter_case c(cm, {});
  ASSERT_EQ(c.split(), 0);
  const auto& sp = *c.sp;
  EXPECT_EQ(sp.split_faces, (std::vector<size_t>{0, 1, 4, 0, 4, 3, 1, 2, 5, 1, 5, 4}));
  EXPECT_EQ(sp.split_face_parent, (std::vector<size_t>{0, 1, 2, 3}));
  EXPECT_EQ(sp.split_face_uv.size(), 24u);
  EXPECT_EQ(sp.split_face_uv[2 * 2], 1.0);  // face 0, corner 2 = vertex 4 at (1, 1)
  EXPECT_EQ(sp.split_fl, (std::vector<size_t>{0, 1, 0, 3, 1, 2, 1, 4, 2, 5, 3, 4, 4, 5}));
}

TEST(SplitTriangulate, OneSplitVertexCutsBothFaces)
{
  splitter_case c(square(), {{{0.5, 0.5, 2}}});
  ASSERT_EQ(c.split(), 0);
  const auto& sp = *c.sp;
  ASSERT_EQ(sp.split_faces.size(), 12u);
  EXPECT_EQ(sp.split_face_parent[0], 0u);
  EXPECT_EQ(sp.split_face_parent[1], 1u);
  EXPECT_EQ(std::multiset<size_t>(sp.split_face_parent.begin() + 2, sp.split_face_parent.end()),
            (std::multiset<size_t>{0, 1}));
  for (size_t f = 0; f < 4; ++f) {
    const auto b = sp.split_faces.begin() + 3 * f;
    EXPECT_NE(std::find(b, b + 3, 4u), b + 3) << "split face " << f << " uses the split vertex";
  }
  expect_split_properties(c.cm, sp);
}

TEST(SplitTriangulate, SplitFeatureEdgeBecomesItsPieces)
{
  // Edge (3, 7) of a 3 x 2 grid, local edge 1 of face 4; the vertex at
  // y = 0.6 is made first, so the pieces run 3, p(0.3), p(0.6), 7.
  chart_mesh cm = with_charts(planar_grid(3, 2), [](size_t) { return face_chart(); });
  const size_t e = cm.mesh->adj_verts_edge(3, 7);
  cm.edge_type[e] = 'f';
  splitter_case c(cm, {{{3, 0.6, 4 * 4 + 1}}, {{3, 0.3, 4 * 4 + 1}}});
  ASSERT_EQ(c.split(), 0);
  const size_t p06 = 12, p03 = 13;
  std::set<std::pair<size_t, size_t>> fl;
  for (size_t i = 0; i < c.sp->split_fl.size(); i += 2) fl.emplace(c.sp->split_fl[i], c.sp->split_fl[i + 1]);
  EXPECT_TRUE(fl.count({3, p03}));
  EXPECT_TRUE(fl.count({p03, p06}));
  EXPECT_TRUE(fl.count({p06, 7}));
  EXPECT_FALSE(fl.count({3, 7}));
  expect_split_properties(c.cm, *c.sp);
}

// Hand-made split data on face 0 of the square: split vertices on its edge
// (0, 1) and segments.
struct hand_made {
  splitter_case c{square(), {}};
  void split_edge(const std::vector<std::pair<size_t, double>>& verts)
  {
    auto& sp = *c.sp;
    sp.split_verts.assign(c.cm.mesh->verts->data(), c.cm.mesh->verts->data() + 12);
    for (const auto& v : verts) {
      sp.edge_split_verts[c.cm.mesh->adj_verts_edge(0, 1)].push_back(v);
      sp.split_verts.insert(sp.split_verts.end(), {v.second, 0, 0});
      sp.vert_split_point[v.first] = {v.second, 0, 0, 'e'};
    }
  }
};

TEST(SplitTriangulate, SegmentAlongTheLoopWarnsOfATwoVertexPolygon)
{
  hand_made h;
  h.split_edge({{4, 0.3}, {5, 0.6}});
  h.c.sp->face_split_segs[0] = {5, 4};
  const auto t = triangulated(*h.c.sp);
  EXPECT_EQ(t.code, 0) << t.err;
  EXPECT_TRUE(tess_test::contains(t.err,
                                  "-- [ WARNING ] appear a polygon with 2 edges: maybe there is a double "
                                  "edge <a,b> and (b, a), b or a is corners\n"))
      << t.err;
  expect_split_properties(h.c.cm, *h.c.sp);
}

TEST(SplitTriangulate, CracksAreFailuresNamingTheFace)
{
  struct row {
    std::vector<std::pair<size_t, double>> verts;
    std::vector<size_t> segs;
    bool self_intersect;
    std::string message;
  } rows[] = {
      {{{4, 0.5}, {5, 0.5}}, {}, false, "cannot re-triangulate cut face 0: vertex 5 of its border is in no triangle"},
      {{{4, 0.5}}, {4, 9}, false, "cannot re-triangulate cut face 0: segment end 9 is no path vertex"},
      {{{4, 0.5}}, {4, 8}, false, "cannot re-triangulate cut face 0: segment 4, 8 has no position"},
  };
  for (const row& r : rows) {
    hand_made h;
    h.split_edge(r.verts);
    // Vertex 8: a point of face 1 that is on no edge of face 0.
    h.c.sp->split_verts.insert(h.c.sp->split_verts.end(), {0, 0, 0, 0.2, 0.7, 0});
    h.c.sp->vert_split_point[8] = {0.2, 0.7, 1 * 4 + 3, 'f'};
    if (!r.segs.empty()) h.c.sp->face_split_segs[0] = r.segs;
    const auto t = triangulated(*h.c.sp);
    EXPECT_EQ(t.code, 1);
    EXPECT_TRUE(tess_test::contains(t.err, r.message)) << t.err;
    EXPECT_EQ(tess_test::contains(t.err, "one polygon is intersected by itself"), r.self_intersect) << t.err;
    EXPECT_EQ(tess_test::contains(t.out, "-- The polygon is self-intersect."), r.self_intersect) << t.out;
  }
}

// The unit iso-line segments of the lattice square [lo, hi]^2.
std::vector<std::array<double, 4>> lattice(int lo, int hi)
{
  std::vector<std::array<double, 4>> lines;
  for (int a = lo; a <= hi; ++a)
    for (int b = lo; b < hi; ++b) {
      lines.push_back({double(b), double(a), double(b + 1), double(a)});
      lines.push_back({double(a), double(b + 1), double(a), double(b)});
    }
  return lines;
}

TEST(SplitTriangulate, GridWithIsoLinePaths)
{
  chart_mesh cm = with_charts(planar_grid(8, 8), [](size_t) { return grid_chart(); });
  paths_t paths;
  std::vector<size_t> ends;
  lattice_paths(cm, lattice(1, 6), paths, ends);
  splitter_case c(cm, paths, ends);
  const auto run = tess_test::capture([&] { return c.sp->run(); });
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_TRUE(tess_test::contains(run.out, "# THE SPLIT MESH is OK.")) << run.out;
  expect_split_properties(c.cm, *c.sp);
  EXPECT_GT(c.sp->split_verts.size() / 3, 81u + 36u);
  EXPECT_GT(expect_ear_clipping_on_cut_faces(c.cm, *c.sp), 50u);
}

TEST(SplitTriangulate, PathsHandedOverReversedGiveTheSameSplit)
{
  // Reversed, each crossing is coded by the face the path enters: every
  // segment must still go to the face it crosses, in both charts.
  for (const bool seam : {false, true}) {
    auto grid = planar_grid(8, 8);
    chart_mesh cm = with_charts(grid, [&](size_t f) {
      face_chart ch = grid_chart();
      double cx = 0;
      for (size_t i = 0; i < 3; ++i) cx += (*grid->verts)(0, corner(*grid, f, i)) / 3;
      if (seam && cx > 4) ch.k = 1, ch.t[0] = 2, ch.t[1] = 4;
      return ch;
    });
    paths_t paths;
    std::vector<size_t> ends;
    lattice_paths(cm, {{0.6, 1.3, 6.4, 2.2}, {6.3, 5.9, 1.1, 4.6}}, paths, ends);
    paths_t reversed = paths;
    std::vector<size_t> reversed_ends = ends;
    for (size_t k = 0; k < reversed.size(); ++k) {
      std::reverse(reversed[k].begin(), reversed[k].end());
      std::swap(reversed_ends[2 * k], reversed_ends[2 * k + 1]);
    }
    splitter_case forward(cm, paths, ends), backward(cm, reversed, reversed_ends);
    for (splitter_case* c : {&forward, &backward}) {
      const auto run = tess_test::capture([&] { return c->sp->run(); });
      ASSERT_EQ(run.code, 0) << run.err;
      expect_split_properties(c->cm, *c->sp);
    }
    // The new vertices come in the other order; the split is the same.
    EXPECT_EQ(forward.sp->split_verts.size(), backward.sp->split_verts.size());
    EXPECT_EQ(forward.sp->split_faces.size(), backward.sp->split_faces.size());
    EXPECT_EQ(forward.sp->face_split_segs.size(), backward.sp->face_split_segs.size());
  }
}

TEST(SplitTriangulate, GridWithASeamGivesTheSameSplit)
{
  // Right of x = 4 the chart is turned by a quarter turn and shifted by
  // (2, 4): the same lattice, seen through a seam.
  auto grid = planar_grid(8, 8);
  auto seam_chart = [&](size_t f) {
    face_chart ch = grid_chart();
    double cx = 0;
    for (size_t i = 0; i < 3; ++i) cx += (*grid->verts)(0, corner(*grid, f, i)) / 3;
    if (cx > 4) {
      ch.k = 1;
      ch.t[0] = 2;
      ch.t[1] = 4;
    }
    return ch;
  };
  chart_mesh plain = with_charts(grid, [](size_t) { return grid_chart(); });
  chart_mesh seam = with_charts(grid, seam_chart);
  splitter_case* cases[2];
  std::unique_ptr<splitter_case> owned[2];
  for (int i = 0; i < 2; ++i) {
    paths_t paths;
    std::vector<size_t> ends;
    lattice_paths(i ? seam : plain, lattice(1, 6), paths, ends);
    owned[i].reset(new splitter_case(i ? seam : plain, paths, ends));
    cases[i] = owned[i].get();
    const auto run = tess_test::capture([&] { return cases[i]->sp->run(); });
    ASSERT_EQ(run.code, 0) << run.err;
    expect_split_properties(cases[i]->cm, *cases[i]->sp);
  }
  const auto &a = *cases[0]->sp, &b = *cases[1]->sp;
  ASSERT_EQ(a.split_verts.size(), b.split_verts.size());
  for (size_t i = 0; i < a.split_verts.size(); ++i) EXPECT_NEAR(a.split_verts[i], b.split_verts[i], 1e-12) << i;
  EXPECT_EQ(a.split_faces.size(), b.split_faces.size());
}

TEST(SplitTriangulate, FoldedAndDegenerateCharts)
{
  // Face 9 of a 4 x 4 grid gets a mirrored (clockwise) chart, face 13 a
  // chart collapsed onto a line (u = v); chords cut face 9 and face 12, and
  // the neighbours across their ends.
  auto grid = planar_grid(4, 4);
  std::vector<double> uv(6 * grid->faces_num);
  for (size_t f = 0; f < grid->faces_num; ++f)
    for (size_t i = 0; i < 3; ++i) {
      const double* x = &(*grid->verts)(0, corner(*grid, f, i));
      uv[6 * f + 2 * i] = 0.93 * x[0] + 0.1;
      uv[6 * f + 2 * i + 1] = (f == 9 ? -0.93 : 0.93) * x[1] + 0.2;
      if (f == 13) uv[6 * f + 2 * i + 1] = uv[6 * f + 2 * i];
    }
  chart_mesh cm = with_corner_uv(grid, uv);
  ASSERT_LT(orient(uv_of(cm, 9, 0), uv_of(cm, 9, 1), uv_of(cm, 9, 2)), 0);
  ASSERT_EQ(orient(uv_of(cm, 13, 0), uv_of(cm, 13, 1), uv_of(cm, 13, 2)), 0);
  // Face 12 shares an edge with face 13: its chord splits that edge, so
  // face 13 is cut without a segment inside.
  size_t shared = 3;
  for (size_t i = 0; i < 3; ++i) {
    const size_t h = grid->adj_verts_halfedge(corner(*grid, 12, i), corner(*grid, 12, (i + 1) % 3));
    if (grid->halfedge_face[h ^ 1] == 13) shared = i;
  }
  ASSERT_NE(shared, 3u);
  splitter_case c(cm, {chord(cm, 9, 0, 0.3, 1, 0.6), chord(cm, 12, shared, 0.4, (shared + 1) % 3, 0.5)});
  const auto run = tess_test::capture([&] { return c.sp->run(); });
  ASSERT_EQ(run.code, 0) << run.err;
  expect_split_properties(c.cm, *c.sp);
  EXPECT_GT(c.sp->split_faces.size() / 3, grid->faces_num + 5);
  EXPECT_GT(expect_ear_clipping_on_cut_faces(c.cm, *c.sp), 3u);

  // A chord across the degenerate face itself cannot be re-triangulated.
  splitter_case d(cm, {chord(cm, 13, 0, 0.3, 1, 0.6)});
  const auto failed = tess_test::capture([&] { return d.sp->run(); });
  EXPECT_EQ(failed.code, tolv::morse::split_paths_code::triangulation);
  EXPECT_TRUE(tess_test::contains(failed.err, "cannot re-triangulate cut face 13")) << failed.err;
}

TEST(SplitTriangulate, NearlyDegenerateChartWithACrossedLoop)
{
  // Face 0 of the square charted almost on a line: (0, 0), (1, 1),
  // (3, 3 + 4.44e-16). A split vertex on its edge (2, 0), made by a point of
  // face 1, is interpolated in that chart; for some positions rounding puts
  // it across the corner (1, 1) and the chart loop crosses itself. Such a
  // face, without a segment inside, is cut in the plane of its triangle.
  chart_mesh cm = square();
  cm.cut_uv(0, 1) = 1;
  cm.cut_uv(1, 1) = 1;
  cm.cut_uv(0, 2) = 3;
  cm.cut_uv(1, 2) = 3 + 4.440892098500626e-16;
  exactinit();
  ASSERT_GT(orient(uv_of(cm, 0, 0), uv_of(cm, 0, 1), uv_of(cm, 0, 2)), 0);
  size_t crossed = 0;
  for (int i = 1; i < 1000 && crossed < 3; ++i) {
    const double l = i / 1000.0;
    splitter_case c(cm, {{{l, l, 1 * 4 + 0}}});
    const auto run = tess_test::capture([&] { return c.sp->run(); });
    ASSERT_EQ(run.code, 0) << "lambda " << l << run.err;
    // The chart loop the splitter saw.
    const auto& list = c.sp->edge_split_verts.at(cm.mesh->adj_verts_edge(0, 2));
    tolv::morse::polygon_positions pos;
    for (size_t k = 0; k < 3; ++k) {
      dmat p(2, 1);
      p(0) = uv_of(cm, 0, k)[0];
      p(1) = uv_of(cm, 0, k)[1];
      pos.emplace(k, p);
    }
    const double t = list[0].second;
    dmat p(2, 1);
    p(0) = (1 - t) * uv_of(cm, 0, 0)[0] + t * uv_of(cm, 0, 2)[0];
    p(1) = (1 - t) * uv_of(cm, 0, 0)[1] + t * uv_of(cm, 0, 2)[1];
    pos.emplace(4, p);
    if (!tolv::morse::polygon_self_intersects({0, 1, 2, 4}, pos)) continue;
    ++crossed;
    expect_split_properties(c.cm, *c.sp, false);
  }
  EXPECT_GT(crossed, 0u) << "no position crossed the loop: the case is not exercised";
}

TEST(SplitTriangulate, CrossingPathsInOneFaceFail)
{
  // Two diagonal chords through one face of the grid cross inside it.
  chart_mesh cm = with_charts(planar_grid(4, 4), [](size_t) { return grid_chart(); });
  paths_t paths;
  std::vector<size_t> ends;
  lattice_paths(cm, {{{1.2, 1.3, 2.3, 2.2}}, {{1.3, 2.3, 2.2, 1.2}}}, paths, ends);
  splitter_case c(cm, paths, ends);
  const auto run = tess_test::capture([&] { return c.sp->run(); });
  EXPECT_EQ(run.code, tolv::morse::split_paths_code::triangulation);
  EXPECT_TRUE(tess_test::contains(run.err, "cannot re-triangulate cut face")) << run.err;
  EXPECT_TRUE(tess_test::contains(run.err, ": one polygon is intersected by itself (")) << run.err;
}

}  // namespace
