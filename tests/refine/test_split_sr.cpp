// Mesh splitter: run, the split-mesh test, the singular-region extraction
// and the dumps.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "mesh/mesh_factory.hpp"
#include "split_fixtures.hpp"
#include "tests/support/test_support.hpp"
#include "mesh/vec3.hpp"

namespace {

using namespace split_test;

// Paths counter-clockwise around the lattice block [x0, x1] x [y0, y1], one
// per side.
std::vector<std::array<double, 4>> block(double x0, double y0, double x1, double y1)
{
  // The four sides run counter-clockwise: bottom, right, top, left. Each is a segment given as (x
  // start, y start, x end, y end).
  return {{x0, y0, x1, y0}, {x1, y0, x1, y1}, {x1, y1, x0, y1}, {x0, y1, x0, y0}};
}

struct grid_sr {
  std::unique_ptr<splitter_case> c;
  tess_test::captured run;
  sr_result sr;
  // Builds an n x n grid with the lattice chart, turns the lines into paths with their end ids,
  // and runs the splitter.
  grid_sr(const std::vector<std::array<double, 4>>& lines, size_t n = 8)
  {
    chart_mesh cm = with_charts(planar_grid(n, n), [](size_t) { return grid_chart(); });
    paths_t paths;
    std::vector<size_t> ends;
    lattice_paths(cm, lines, paths, ends);
    c.reset(new splitter_case(cm, paths, ends));
    run = tess_test::capture([&] { return c->sp->run(); });
    // The region is extracted only after a successful run, so sr stays default-built when run
    // fails. Callers check run.code first.
    if (run.code == 0) sr = extract_sr(*c->sp, 1, planar_frames(c->cm.mesh->faces_num, 0.93), 0.5);
  }
};

TEST(SplitSR, GridBlock)
{
  grid_sr g(block(2, 2, 4, 4));
  ASSERT_EQ(g.run.code, 0) << g.run.err;
  EXPECT_TRUE(tess_test::contains(g.run.out, "# THE SPLIT MESH is OK.\n"));
  ASSERT_EQ(g.sr.code, 0) << g.sr.err;
  EXPECT_TRUE(tess_test::contains(g.sr.out, "# start to extract singular region ...\n"));
  double area = 0;
  for (size_t t = 0; 3 * t < g.sr.faces.size(); ++t) area += area3(g.sr.verts, g.sr.faces, t);
  // The frames are scaled by 0.93, so a block 2 lattice units wide spans 2 / 0.93 in x and y. Its
  // area is the square of that.
  const double side = 2 / 0.93;
  EXPECT_NEAR(area, side * side, 1e-12 * side * side);
  ASSERT_EQ(g.sr.init_val.size(), g.sr.verts.size() / 3);
  for (size_t h = 0; h < g.sr.init_val.size(); ++h) {
    // The chart tested here maps x to 0.93 x + 0.137 and y to 0.93 y + 0.291. Each corner value
    // must equal cos(πu) cos(πv).
    const double u = 0.93 * g.sr.verts[3 * h] + 0.137, v = 0.93 * g.sr.verts[3 * h + 1] + 0.291;
    EXPECT_NEAR(g.sr.init_val[h], std::cos(tolv::pi * u) * std::cos(tolv::pi * v), 1e-12) << "SR vertex " << h;
  }
  ASSERT_EQ(g.sr.vert_to_qv.size(), 4u);
  for (const auto& [h, qv] : g.sr.vert_to_qv) {
    // Rounding a quad vertex's (u, v) gives its lattice corner, which must be one of the block
    // corners at 2 or 4 and carry the id that qv_id gives it.
    const double P[2] = {std::round(0.93 * g.sr.verts[3 * h] + 0.137),
                         std::round(0.93 * g.sr.verts[3 * h + 1] + 0.291)};
    EXPECT_EQ(qv_id(P), qv);
    EXPECT_TRUE((P[0] == 2 || P[0] == 4) && (P[1] == 2 || P[1] == 4));
  }
  EXPECT_EQ(border_loops(g.sr), 1u);
  EXPECT_EQ(g.sr.face_parent.size(), g.sr.faces.size() / 3);
  EXPECT_TRUE(g.sr.fl.empty());  // no feature line, and the grid's boundary lies outside the SR
}

TEST(SplitSR, TwoBlocksShareTheirCommonQuadVertices)
{
  auto lines = block(2, 2, 4, 4);
  for (const auto& l : block(4, 2, 6, 4)) lines.push_back(l);
  grid_sr g(lines);
  ASSERT_EQ(g.run.code, 0) << g.run.err;
  ASSERT_EQ(g.sr.code, 0) << g.sr.err;
  std::map<size_t, size_t> sr_of_qv;
  // emplace fails on a repeated quad vertex, so each of the 6 corners of the two blocks joined at
  // x = 4 comes from exactly one region vertex.
  for (const auto& [h, qv] : g.sr.vert_to_qv) EXPECT_TRUE(sr_of_qv.emplace(qv, h).second) << "quad vertex " << qv;
  EXPECT_EQ(sr_of_qv.size(), 6u);
  EXPECT_EQ(border_loops(g.sr), 1u);
}

// From 4096 faces the region's frames and corner values are taken on the
// threads: a 48 x 48 grid (4 608 faces) with a 36 x 36 block gives the
// same region, bit for bit, on 1, 3 and 8 threads.
TEST(SplitSR, LargeRegionIsTheSameOnAnyThreadCount)
{
  // The thread count is saved and set back after the loop.
  const int saved = omp_get_max_threads();
  std::unique_ptr<grid_sr> first;
  for (int threads : {1, 3, 8}) {
    SCOPED_TRACE(threads);
    omp_set_num_threads(threads);
    auto g = std::make_unique<grid_sr>(block(4, 4, 40, 40), 48);
    ASSERT_EQ(g->run.code, 0) << g->run.err;
    ASSERT_EQ(g->sr.code, 0) << g->sr.err;
    // At least 4096 region faces ensures the threaded branch is taken.
    ASSERT_GE(g->sr.faces.size(), 3u * 4096);
    if (!first) {
      // The first run is kept as the reference, and later runs must match it with exact equality.
      first = std::move(g);
      continue;
    }
    EXPECT_EQ(g->sr.verts, first->sr.verts);
    EXPECT_EQ(g->sr.faces, first->sr.faces);
    EXPECT_EQ(g->sr.face_parent, first->sr.face_parent);
    EXPECT_EQ(g->sr.bound_edges, first->sr.bound_edges);
    EXPECT_EQ(g->sr.init_val, first->sr.init_val);
    EXPECT_EQ(g->sr.vert_to_qv, first->sr.vert_to_qv);
  }
  omp_set_num_threads(saved);
}

// The extraction reuses the mesh the split-mesh test built only while the
// split lists are the ones it was built from: a face added after the test
// that makes an edge carry three faces is refused.
TEST(SplitSR, ExtractionRebuildsTheSplitMeshOfChangedLists)
{
  chart_mesh cm = with_charts(planar_grid(8, 8), [](size_t) { return grid_chart(); });
  paths_t paths;
  std::vector<size_t> ends;
  lattice_paths(cm, block(2, 2, 4, 4), paths, ends);
  splitter_case c(cm, paths, ends);
  ASSERT_EQ(tess_test::capture([&] { return c.sp->run(); }).code, 0);
  std::vector<size_t>& faces = c.sp->split_faces;
  // last is the highest split vertex id. The two checks keep the added face from repeating a
  // vertex.
  const size_t last = c.sp->split_verts.size() / 3 - 1;
  ASSERT_NE(faces[0], last);
  ASSERT_NE(faces[1], last);
  faces.insert(faces.end(), {faces[0], faces[1], last});  // runs face 0's first side the same way
  const sr_result sr = extract_sr(*c.sp, 1, planar_frames(c.cm.mesh->faces_num, 0.93), 0.5);
  // After the edge gains a third face, extraction must rebuild the mesh and fail with the
  // mesh-creation error.
  EXPECT_NE(sr.code, 0);
  EXPECT_TRUE(tess_test::contains(sr.err, "-- [ ERROR ] can not create mesh.")) << sr.err;
}

// A 10 x 5 grid (100 faces) charted by u = x, v = y; vertex (i, j) is
// j * 11 + i.
size_t gid(size_t i, size_t j) { return j * 11 + i; }

// A loop of vertex paths through the given grid vertices (closed), one
// path per step.
paths_t vertex_loop(const chart_mesh& cm, const std::vector<size_t>& verts)
{
  paths_t paths;
  // The modulo joins the last vertex back to the first, so the loop closes.
  for (size_t i = 0; i < verts.size(); ++i) paths.push_back(vertex_path(cm, {verts[i], verts[(i + 1) % verts.size()]}));
  return paths;
}

// Walks the border of [0, w] x [0, h] counter-clockwise from (0, 0), taking each border vertex
// once: 2w + 2h ids, 24 for a 7 x 5 rectangle.
std::vector<size_t> rectangle_loop(size_t w, size_t h)
{
  std::vector<size_t> v;
  for (size_t i = 0; i < w; ++i) v.push_back(gid(i, 0));
  for (size_t j = 0; j < h; ++j) v.push_back(gid(w, j));
  for (size_t i = w; i > 0; --i) v.push_back(gid(i, h));
  for (size_t j = h; j > 0; --j) v.push_back(gid(0, j));
  return v;
}

TEST(SplitSR, RegionCasesAndTheSizeWarning)
{
  chart_mesh cm = with_charts(planar_grid(10, 5), [](size_t) { return face_chart(); });
  // 71 faces: the 7 x 5 block and the lower triangle of square (7, 0).
  std::vector<size_t> loop71 = rectangle_loop(7, 5);
  loop71.erase(loop71.begin() + 7, loop71.begin() + 8);  // drop (7, 0) ... (7, 1) corner step
  // After the erase, index 7 holds gid(7, 1). This insert makes the detour (7, 0), (8, 0), (8, 1),
  // (7, 0) before it, so the loop takes in the triangle (7, 0), (8, 0), (8, 1).
  loop71.insert(loop71.begin() + 7, {gid(7, 0), gid(8, 0), gid(8, 1), gid(7, 0), gid(7, 1)});
  // The five inserted ids push the old gid(7, 1) to index 12. Erasing it removes the duplicate,
  // which leaves a loop enclosing 70 + 1 faces.
  loop71.erase(loop71.begin() + 12);
  struct row {
    paths_t paths;
    size_t regular_quads;
    size_t faces;
    bool warning;
    const char* what;
  } rows[] = {
      {{}, 1, 0, false, "no paths: an empty SR"},
      {{}, 0, 100, true, "no regular quads: the whole mesh"},
      {vertex_loop(cm, rectangle_loop(7, 5)), 1, 70, false, "exactly 0.7 of the faces"},
      {vertex_loop(cm, loop71), 1, 71, true, "one face more"},
      {{vertex_path(cm, {gid(3, 2), gid(4, 2)}), vertex_path(cm, {gid(4, 2), gid(3, 2)})},
       1,
       0,
       false,
       "a path edge run both ways seeds nothing"},
  };
  for (const row& r : rows) {
    splitter_case c(cm, r.paths);
    const auto run = tess_test::capture([&] { return c.sp->run(); });
    ASSERT_EQ(run.code, 0) << r.what << run.err;
    // The first call drains earlier warnings, so the second sees only those from this extraction.
    // Per the rows, 70 of 100 faces gives no warning, while 71 and 100 do.
    tess_test::flushed_warnings();
    const sr_result sr = extract_sr(*c.sp, r.regular_quads, planar_frames(100), 100);
    const std::string warnings = tess_test::flushed_warnings();
    ASSERT_EQ(sr.code, 0) << r.what << sr.err;
    EXPECT_TRUE(tess_test::contains(sr.out, "-- all faces nummber in SR: " + std::to_string(r.faces) + " / 100\n"))
        << r.what << sr.out;
    EXPECT_EQ(tess_test::contains(warnings, "-- [ WARNING ] faces in SR is too large! (at " + std::to_string(r.faces) +
                                                " of 100 faces)\n"),
              r.warning)
        << r.what << warnings;
    // The refinement may split the SR's faces further (forced edges between
    // border vertices).
    EXPECT_EQ(sr.faces.empty(), r.faces == 0) << r.what;
    // A row may gain faces from refinement but never lose any.
    EXPECT_GE(sr.faces.size(), 3 * r.faces) << r.what;
    EXPECT_EQ(sr.face_parent.size(), sr.faces.size() / 3) << r.what;
    if (r.faces == 0) {
      EXPECT_TRUE(sr.verts.empty() && sr.bound_edges.empty() && sr.init_val.empty() && sr.vert_to_qv.empty()) << r.what;
    }
  }
}

TEST(SplitSR, NoPathsKeepsTheMesh)
{
  chart_mesh cm = with_charts(planar_grid(3, 2), [](size_t) { return face_chart(); });
  splitter_case c(cm, {});
  const auto run = tess_test::capture([&] { return c.sp->run(); });
  ASSERT_EQ(run.code, 0);
  EXPECT_TRUE(c.sp->split_points.empty());
  // A 3 x 2 grid has 12 vertices and 12 faces, so each array holds 36 values.
  EXPECT_EQ(c.sp->split_verts, std::vector<double>(cm.mesh->verts->data(), cm.mesh->verts->data() + 36));
  EXPECT_EQ(c.sp->split_faces, std::vector<size_t>(cm.mesh->faces->data(), cm.mesh->faces->data() + 36));
  // With no paths, each face is its own parent.
  EXPECT_EQ(c.sp->split_face_parent, (std::vector<size_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
}

TEST(SplitSR, PathPointCodedInsideIsAFacePointUnlessOnItsBorder)
{
  chart_mesh cm = with_charts(planar_grid(3, 2), [](size_t) { return face_chart(); });
  // Code bits 11: inside face 0, or at its corner 0 where (u, v) lies there.
  for (const auto& [u, type] : std::vector<std::pair<double, char>>{{0.6, 'f'}, {0, 'v'}}) {
    // Code 0 * 4 + 3 marks the inside of face 0. A point at (0.6, 0.1) stays a face point, while
    // one at (0, 0) sits on corner 0 and becomes a vertex point.
    splitter_case c(cm, {{{u, u / 6, 0 * 4 + 3}, {0.7, 0.2, 3}}});
    // The result of run is not checked. Only the cleaned type of the first point is.
    tess_test::capture([&] { return c.sp->run(); });
    ASSERT_EQ(c.sp->split_points.size(), 1u);
    EXPECT_EQ(c.sp->split_points[0][0].type, type) << u;
  }
}

TEST(SplitSR, CornerValuesAndTheBorderOverride)
{
  // A 6 x 6 grid charted by (u, v) = (x, y) / 4 and a vertex loop around the
  // block [1, 5]^2. The faces outside the block, and the two faces of square
  // (2, 2), have their charts shifted by (1, 0), which negates their corner
  // values cos(pi u) cos(pi v).
  auto m = planar_grid(6, 6);
  auto shifted = [&](size_t f) {
    double cx = 0, cy = 0;
    for (size_t i = 0; i < 3; ++i) {
      cx += (*m->verts)(0, corner(*m, f, i)) / 3;
      cy += (*m->verts)(1, corner(*m, f, i)) / 3;
    }
    const bool outside = cx < 1 || cx > 5 || cy < 1 || cy > 5;
    return outside || (cx > 2 && cx < 3 && cy > 2 && cy < 3);
  };
  chart_mesh cm = with_charts(m, [&](size_t f) {
    face_chart ch;
    // A scale of 0.25 gives u = x / 4. Shifting u by 1 turns cos(πu) into -cos(πu) and so negates
    // the corner value.
    ch.s = 0.25;
    if (shifted(f)) ch.t[0] = 1;
    return ch;
  });
  // A 6 x 6 grid has 7 vertices per row.
  auto id = [](size_t i, size_t j) { return j * 7 + i; };
  std::vector<size_t> loop;
  for (size_t i = 1; i < 5; ++i) loop.push_back(id(i, 1));
  for (size_t j = 1; j < 5; ++j) loop.push_back(id(5, j));
  for (size_t i = 5; i > 1; --i) loop.push_back(id(i, 5));
  for (size_t j = 5; j > 1; --j) loop.push_back(id(1, j));
  paths_t paths;
  for (size_t i = 0; i < loop.size(); ++i) paths.push_back(vertex_path(cm, {loop[i], loop[(i + 1) % loop.size()]}));
  splitter_case c(cm, paths);
  ASSERT_EQ(tess_test::capture([&] { return c.sp->run(); }).code, 0);
  const sr_result sr = extract_sr(*c.sp, 1, planar_frames(m->faces_num), 100);
  ASSERT_EQ(sr.code, 0) << sr.err;
  auto value = [](double x, double y) { return std::cos(tolv::pi * x / 4) * std::cos(tolv::pi * y / 4); };
  // Vertex (3, 3): six faces, two of them shifted, none refined.
  size_t around = 0, negated = 0;
  for (size_t f = 0; f < m->faces_num; ++f)
    for (size_t i = 0; i < 3; ++i)
      if (corner(*m, f, i) == id(3, 3)) ++around, negated += shifted(f) ? 1 : 0;
  ASSERT_EQ(around, 6u);
  ASSERT_EQ(negated, 2u);
  size_t checked = 0;
  for (size_t h = 0; 3 * h < sr.verts.size(); ++h) {
    const double x = sr.verts[3 * h], y = sr.verts[3 * h + 1];
    if (x == 3 && y == 3) {
      // The value is averaged over the six faces around the vertex, two of them negated: value(3,
      // 3) = 0.5 and (6 - 4) / 6 gives 1/6.
      EXPECT_NEAR(sr.init_val[h], value(3, 3) * (6.0 - 2 * negated) / 6, 1e-15);
      ++checked;
    }
    // Border vertices take the outside faces' (negated) values.
    if ((x == 1 || x == 5 || y == 1 || y == 5) && x == std::floor(x) && y == std::floor(y)) {
      EXPECT_NEAR(sr.init_val[h], -value(x, y), 1e-15) << "border vertex (" << x << ", " << y << ")";
      ++checked;
    }
  }
  // One inner vertex plus the 16 lattice vertices on the loop, 4 per side.
  EXPECT_EQ(checked, 1u + 16u);
}

TEST(SplitSR, BorderOverrideCountsAnOutsideFaceOncePerBorderEdge)
{
  // 3 x 3 grid charted by (x, y) / 4; the paths 0 5 1 and 5 9 10 5 leave
  // faces 0 = (0, 1, 5) and 9 = (5, 10, 9) outside the region. Vertex 5 is
  // on the border: face 0 lists it for two border edges, face 9 for three.
  // Face 0's chart is shifted by (1, 0), negating its value there.
  auto m = planar_grid(3, 3);
  ASSERT_EQ(corner(*m, 9, 0), 5u);
  ASSERT_EQ(corner(*m, 9, 1), 10u);
  chart_mesh cm = with_charts(m, [](size_t f) {
    face_chart ch;
    ch.s = 0.25;
    if (f == 0) ch.t[0] = 1;
    return ch;
  });
  splitter_case c(cm, {vertex_path(cm, {0, 5, 1}), vertex_path(cm, {5, 9, 10, 5})}, {0, 1, 2, 2});
  ASSERT_EQ(tess_test::capture([&] { return c.sp->run(); }).code, 0);
  const sr_result sr = extract_sr(*c.sp, 1, planar_frames(m->faces_num), 100);
  ASSERT_EQ(sr.code, 0) << sr.err;
  EXPECT_TRUE(tess_test::contains(sr.out, "-- all faces nummber in SR: 16 / 18\n")) << sr.out;
  const double v = std::cos(tolv::pi / 4) * std::cos(tolv::pi / 4);
  size_t found = 0;
  for (size_t h = 0; 3 * h < sr.verts.size(); ++h)
    if (sr.verts[3 * h] == 1 && sr.verts[3 * h + 1] == 1) {
      // At vertex 5, which is (1, 1), v = 0.5. Face 0 counts twice with -v and face 9 three times
      // with v, giving (-1 + 1.5) / 5 = 0.1.
      EXPECT_NEAR(sr.init_val[h], (2 * -v + 3 * v) / 5, 1e-15);
      ++found;
    }
  EXPECT_EQ(found, 1u);
}

TEST(SplitSR, Failures)
{
  chart_mesh cm = with_charts(planar_grid(4, 4), [](size_t) { return grid_chart(); });
  struct row {
    paths_t paths;
    std::vector<size_t> ends;
    int run_code;
    const char* message;
  } rows[] = {
      {{{{0.7, 0.5, 3}, {5, 0.3, 0}}}, {}, tolv::morse::split_paths_code::split_edges, "invalid lambda"},
      {{vertex_path(cm, {0, 1}), vertex_path(cm, {6, 7})},
       {1, 2, 1, 3},
       tolv::morse::split_paths_code::split_edges,
       "the vertex index setting in SPLIT MESH is wrong."},
  };
  {
    chart_mesh short_cut = cm;
    // 3 * faces_num is past the last corner slot of the 32-face grid, so this corner has no (u,
    // v).
    short_cut.cut_faces(2, 5) = 3 * short_cut.mesh->faces_num;  // a corner without (u, v)
    splitter_case c(short_cut, {vertex_path(cm, {6, 7})});
    const auto run = tess_test::capture([&] { return c.sp->run(); });
    EXPECT_EQ(run.code, tolv::morse::split_paths_code::split_edges);
    EXPECT_TRUE(tess_test::contains(run.err, "does not fit the mesh of 32 faces.")) << run.err;
  }
  for (const row& r : rows) {
    splitter_case c(cm, r.paths, r.ends);
    const auto run = tess_test::capture([&] { return c.sp->run(); });
    EXPECT_EQ(run.code, r.run_code) << r.message;
    EXPECT_TRUE(tess_test::contains(run.err, r.message)) << run.err;
    // A failure in the splitter leaves split_faces empty.
    EXPECT_TRUE(c.sp->split_faces.empty()) << "no triangle before the failure";
  }

  // The SR extraction: a path along the boundary with the outside on its
  // left (1); a pair that is no split-mesh edge (1553); parallel frame
  // vectors (1794); split faces that make no mesh (1).
  const dmat ff = planar_frames(cm.mesh->faces_num);
  dmat parallel = ff;
  // Every face's frame rows 3 and 4 are set to (1, 0).
  for (size_t f = 0; f < cm.mesh->faces_num; ++f) parallel(3, f) = 1, parallel(4, f) = 0;
  struct sr_row {
    paths_t paths;
    std::function<void(tolv::morse::split_mesh_with_paths&)> damage;
    const dmat* frames;
    int code;
    const char* message;
  } sr_rows[] = {
      {{vertex_path(cm, {1, 0})}, nullptr, &ff, 1, ""},
      {{vertex_path(cm, {6, 7})},
       [](auto& sp) {
         // Vertices 0 and 24 are opposite corners of the 4 x 4 grid and share no split-mesh edge.
         sp.path_edges.insert(sp.path_edges.end(), {0, 24});
       },
       &ff,
       tolv::morse::split_paths_code::feature_info,
       "-- [ ERROR ] one path edge is not in the mesh."},
      {{vertex_path(cm, {6, 7, 12, 11, 6})}, nullptr, &parallel, tolv::morse::split_paths_code::region_refinement, ""},
      {{vertex_path(cm, {6, 7})},
       [](auto& sp) { sp.split_faces[2] = sp.split_faces[1]; },
       &ff,
       1,
       "-- [ ERROR ] can not create mesh."},
  };
  for (const sr_row& r : sr_rows) {
    splitter_case c(cm, r.paths);
    ASSERT_EQ(tess_test::capture([&] { return c.sp->run(); }).code, 0);
    // Each damage step runs after a successful split and before extraction. An empty message is a
    // substring of any err.
    if (r.damage) r.damage(*c.sp);
    const sr_result sr = extract_sr(*c.sp, 1, *r.frames, 0.5);
    EXPECT_EQ(sr.code, r.code) << r.message << sr.err;
    EXPECT_TRUE(tess_test::contains(sr.err, r.message)) << sr.err;
  }
}

TEST(SplitSR, PathEndOutsideTheSrIsLeftOutWithAWarning)
{
  chart_mesh cm = with_charts(planar_grid(4, 4), [](size_t) { return face_chart(); });
  // A path edge run both ways seeds no region, so both path end vertices, 6 and 7, fall outside
  // it.
  splitter_case c(cm, {vertex_path(cm, {6, 7}), vertex_path(cm, {7, 6})});
  ASSERT_EQ(tess_test::capture([&] { return c.sp->run(); }).code, 0);
  const sr_result sr = extract_sr(*c.sp, 1, planar_frames(32), 0.5);
  ASSERT_EQ(sr.code, 0);
  EXPECT_TRUE(sr.vert_to_qv.empty());
  EXPECT_TRUE(tess_test::contains(sr.err, "-- [ WARNING ] 2 path end vertices are in no singular-region triangle.\n"))
      << sr.err;
}

TEST(SplitSR, ShrinkVerts)
{
  std::vector<double> compact = {1, 2, 3};
  std::unordered_map<size_t, size_t> o2n, n2o;
  // An empty id list gives empty outputs and clears compact's earlier contents.
  EXPECT_EQ(tolv::morse::shrink_verts({0, 0, 0}, {}, compact, o2n, n2o), 0);
  EXPECT_TRUE(compact.empty() && o2n.empty() && n2o.empty());
  const std::vector<double> verts = {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3};
  // Ids {3, 1, 3} give two distinct vertices. o2n and n2o must be inverse maps.
  EXPECT_EQ(tolv::morse::shrink_verts(verts, {3, 1, 3}, compact, o2n, n2o), 0);
  ASSERT_EQ(o2n.size(), 2u);
  for (const auto& [o, n] : o2n) {
    EXPECT_EQ(n2o.at(n), o);
    // Each vertex's x equals its own index, so the first coordinate of compact row n must equal
    // its old id.
    EXPECT_EQ(compact[3 * n], double(o));
  }
}

TEST(SplitSR, Dumps)
{
  tess_test::temp_dir dir;
  chart_mesh cm = with_charts(planar_grid(8, 8), [](size_t) { return grid_chart(); });
  paths_t paths;
  std::vector<size_t> ends;
  lattice_paths(cm, block(2, 2, 4, 4), paths, ends);
  splitter_case c(cm, paths, ends);
  // The value is used as a prefix, with _split_paths.vtk and _split_mesh.obj appended to it.
  c.pt.put("out_quad.value", dir.file("q"));
  ASSERT_EQ(tess_test::capture([&] { return c.sp->run(); }).code, 0);
  const auto paths_run = tess_test::capture([&] { return c.sp->dump_paths(); });
  const auto mesh_run = tess_test::capture([&] { return c.sp->dump_split_mesh(); });
  ASSERT_EQ(paths_run.code, 0) << paths_run.err;
  ASSERT_EQ(mesh_run.code, 0) << mesh_run.err;
  EXPECT_TRUE(tess_test::contains(paths_run.out, "-- write spliting edge into : " + dir.file("q_split_paths.vtk")));
  EXPECT_TRUE(tess_test::contains(mesh_run.out, "-- write split mesh into file: " + dir.file("q_split_mesh.obj")));
  size_t points = 0, pairs = 0;
  // Each path draws one line cell per consecutive pair of points. A cell uses three entries: the
  // count 2 and two ids.
  for (const auto& p : c.sp->split_points) points += p.size(), pairs += p.size() - 1;
  const std::string vtk = tess_test::read_file(dir.file("q_split_paths.vtk"));
  EXPECT_TRUE(tess_test::contains(vtk, "POINTS " + std::to_string(points)));
  EXPECT_TRUE(tess_test::contains(vtk, "CELLS " + std::to_string(pairs) + " " + std::to_string(3 * pairs)));
  size_t ones = 0;
  for (size_t at = vtk.find("\n1\n"); at != std::string::npos; at = vtk.find("\n1\n", at + 1)) ++ones;
  EXPECT_GE(ones, pairs);
  auto loaded = tolv::mesh::create_mesh<tri_mesh>(dir.file("q_split_mesh.obj"));
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->verts_num, c.sp->split_verts.size() / 3);
  EXPECT_EQ(loaded->faces_num, c.sp->split_faces.size() / 3);
  // The reloaded OBJ must give back every face index exactly as stored in split_faces.
  for (size_t i = 0; i < c.sp->split_faces.size(); ++i) EXPECT_EQ((*loaded->faces)(i), c.sp->split_faces[i]);

  // Paths of one point each draw nothing; unwritable names fail.
  splitter_case single(cm, {{paths[0][0]}, {paths[1][0]}});
  single.pt.put("out_quad.value", dir.file("none"));
  ASSERT_EQ(tess_test::capture([&] { return single.sp->run(); }).code, 0);
  EXPECT_EQ(tess_test::capture([&] { return single.sp->dump_paths(); }).code, 0);
  // Paths of one point leave no pair, so the written file has no "vtk" text.
  EXPECT_FALSE(tess_test::contains(tess_test::read_file(dir.file("none_split_paths.vtk")), "vtk"));
  c.pt.put("out_quad.value", dir.file("missing/q"));
  // The directory "missing" does not exist under the temp dir, so each dump returns its own error
  // code.
  EXPECT_EQ(tess_test::capture([&] { return c.sp->dump_paths(); }).code, tolv::morse::split_paths_code::dump_paths);
  EXPECT_EQ(tess_test::capture([&] { return c.sp->dump_split_mesh(); }).code,
            tolv::morse::split_paths_code::dump_split_mesh);
}

}  // namespace
