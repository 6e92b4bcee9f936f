// The singular-region analysis entry and its two drawings: the singular
// elements and the dual loops valued by their holonomy types.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "extract/extract_non_trivial_loops.hpp"
#include "mesh/mesh_factory.hpp"
#include "tests/extract/sing_region_fixtures.hpp"

using namespace sr_test;
using tolv::mesh::INVALID_ID;
using tolv::morse::dual_loop;
using tolv::morse::extract_non_trivial_loops;

namespace {

int run_analysis(const extract_case& c, const std::string& path, tess_test::captured& run)
{
  return tess_test::capture([&] { return extract_non_trivial_loops(*c.mesh, c.cut_uv, c.cut_faces, path); }, run);
}

// The planar 4 x 4 grid (uv = 2 (x, y), shifted charts) with its four
// corners (count 3), the interior edge 1-6 at the bottom side unfitted and
// the face (12, 13, 18) folded; the mesh read back from a file, as users
// give it.
struct mixed_case {
  extract_case c = planar_case(4, 4, 1.0, 0.5, charts::shifted);
  size_t edge, face;
  mixed_case()
  {
    tess_test::temp_dir dir;
    EXPECT_TRUE(write_case(c, dir.file("grid.pm"), dir.file("grid.obj")));
    c.mesh = tolv::mesh::create_mesh<tri_mesh>(dir.file("grid.obj"));
    const tri_mesh& mesh = *c.mesh;
    const size_t f = face_of(mesh, 0, 1, 6);
    move_corner(c, f, corner_of(mesh, f, 1), 0.0625, 0.0);
    edge = mesh.adj_verts_edge(1, 6);
    face = face_of(mesh, 12, 13, 18);
    fold_face(c, face);
  }
};

}  // namespace

// No singular element (a seamless torus, a flat disc): every vertex is a
// point of the element file, which has no cell; the loop file has nothing.
TEST(ExtractNonTrivialLoops, SeamlessInputsDrawNoElementAndNoLoop)
{
  for (const extract_case& c : {torus_case(8, 6, charts::shifted), fan_case(16, 4, charts::turned)}) {
    tess_test::temp_dir dir;
    const std::string path = dir.file("loops.vtk");
    tess_test::captured run;
    ASSERT_EQ(run_analysis(c, path, run), 0) << run.err;
    EXPECT_TRUE(tess_test::contains(run.out,
                                    "-- write sing element into vtk file: \n         sing vert: 0\n"
                                    "         sing edge: 0\n         sing face: 0\n"))
        << run.out;
    EXPECT_TRUE(tess_test::contains(run.out, "-- Holonomy loop number: 0\n"));

    const vtk_grid sr = read_grid(path + "_simple_SR.vtk");
    ASSERT_EQ(sr.points.size(), c.mesh->verts_num);
    for (size_t v = 0; v < sr.points.size(); ++v)
      for (int r = 0; r < 3; ++r) EXPECT_NEAR(sr.points[v][r], (*c.mesh->verts)(r, v), 1e-5);
    EXPECT_TRUE(sr.cells.empty());
    EXPECT_EQ(sr.cells_size, 0u);
    EXPECT_TRUE(sr.types.empty());
    EXPECT_TRUE(tess_test::contains(tess_test::read_file(path + "_simple_SR.vtk"), "\nCELLS 0 0\nCELL_TYPES 0\n"));

    const vtk_grid loops = read_grid(path);
    EXPECT_TRUE(loops.points.empty());
    EXPECT_TRUE(loops.cells.empty());
    EXPECT_TRUE(loops.values.empty());
  }
}

// Vertex, line and triangle cells in this order, sizes 2, 3 and 4, types 1,
// 3 and 5; one loop segment per loop entry, valued by the loop's type.
TEST(ExtractNonTrivialLoops, DrawsEveryKindOfElementAndEveryLoop)
{
  const mixed_case m;
  const tri_mesh& mesh = *m.c.mesh;
  tess_test::temp_dir dir;
  const std::string path = dir.file("mixed.vtk");
  tess_test::captured run;
  ASSERT_EQ(run_analysis(m.c, path, run), 0) << run.err;
  EXPECT_TRUE(tess_test::contains(run.out, "         sing vert: 4\n         sing edge: 1\n         sing face: 1\n"))
      << run.out;
  EXPECT_TRUE(tess_test::contains(run.out, "-- Holonomy loop number: 6\n")) << run.out;

  const vtk_grid sr = read_grid(path + "_simple_SR.vtk");
  EXPECT_EQ(sr.points.size(), mesh.verts_num);
  const size_t ea = mesh.halfedge_target[2 * m.edge], eb = mesh.halfedge_target[2 * m.edge + 1];
  const std::vector<std::vector<size_t>> cells = {{0}, {4}, {20}, {24}, {ea, eb}, {12, 13, 18}};
  EXPECT_EQ(sr.cells, cells);
  EXPECT_EQ(sr.cells_size, 4 * 2 + 3 + 4u);
  EXPECT_EQ(sr.types, std::vector<int>({1, 1, 1, 1, 3, 5}));
  EXPECT_EQ(std::min(cells[4][0], cells[4][1]), 1u);
  EXPECT_EQ(std::max(cells[4][0], cells[4][1]), 6u);

  // The loops as the analyser finds them: the corners' (type 3, through the
  // boundary), the edge's region (through the boundary), the face's region
  // (a full turn: type 0 with the entry's tolerance).
  tolv::morse::sing_region_opt a(mesh, m.c.cut_uv, m.c.cut_faces);
  std::vector<dual_loop> loops;
  tess_test::capture([&] { return a.extract_sing_region() || a.extract_non_trivial_dual_loops(loops); }, run);
  ASSERT_EQ(loops.size(), 6u);
  const std::vector<double> types = {3, 3, 3, 3, 0, 0};
  const vtk_grid drawn = read_grid(path);
  size_t points = 0, segment = 0;
  for (size_t l = 0; l < loops.size(); ++l) {
    for (size_t h : loops[l]) {
      points += mesh.halfedge_face[h ^ 1] == INVALID_ID ? 2 : 1;
      ASSERT_LT(segment, drawn.values.size());
      EXPECT_EQ(drawn.values[segment++], types[l]) << "loop " << l;
    }
  }
  EXPECT_EQ(drawn.points.size(), points);
  EXPECT_EQ(drawn.cells.size(), segment);
  EXPECT_EQ(drawn.values.size(), segment);
  EXPECT_EQ(drawn.types, std::vector<int>(segment, 3));
}

// A grid corner with one face: its loop is drawn from the far boundary
// side's midpoint through the face's centroid to the near side's midpoint,
// and not closed across the gap; a loop around an inner vertex is closed.
TEST(DrawDualLoopToVtk, LoopsAreOpenAtTheBoundary)
{
  const extract_case c = planar_case(2, 2, 1.0, 0.5, charts::plain);
  const tri_mesh& mesh = *c.mesh;
  const tolv::morse::sing_region_opt sr(mesh, c.cut_uv, c.cut_faces);
  dual_loop corner, inner;
  ASSERT_EQ(sr.vert_dual_loop(2, corner), 0);  // (2, 0), only in face (1, 2, 5)
  ASSERT_EQ(sr.vert_dual_loop(4, inner), 0);   // (1, 1), six faces
  ASSERT_EQ(corner.size(), 2u);
  tess_test::temp_dir dir;
  const std::string file = dir.file("loops.vtk");
  ASSERT_EQ(tolv::morse::draw_dual_loop_to_vtk(mesh, {{}, corner, inner}, {8, 3, 4}, file), 0);
  const vtk_grid g = read_grid(file);

  ASSERT_EQ(g.points.size(), 3u + 6u);  // nothing for the empty loop
  std::map<std::array<double, 3>, size_t> at;
  for (size_t i = 0; i < g.points.size(); ++i) at[g.points[i]] = i;
  const std::array<double, 3> centroid = {5.0 / 3, 1.0 / 3, 0}, bottom = {1.5, 0, 0}, side = {2, 0.5, 0};
  ASSERT_EQ(at.count(bottom) + at.count(side), 2u);
  ASSERT_EQ(g.cells.size(), 2u + 6u);
  std::vector<std::pair<size_t, size_t>> corner_segments;
  for (size_t s = 0; s < 2; ++s) {
    ASSERT_EQ(g.cells[s].size(), 2u);
    corner_segments.emplace_back(g.cells[s][0], g.cells[s][1]);
    EXPECT_EQ(g.values[s], 3.0);
  }
  const size_t ci = std::find_if(g.points.begin(), g.points.begin() + 3,
                                 [&](const std::array<double, 3>& p) {
                                   return std::abs(p[0] - centroid[0]) < 1e-6 && std::abs(p[1] - centroid[1]) < 1e-6;
                                 }) -
                    g.points.begin();
  ASSERT_LT(ci, 3u);
  std::sort(corner_segments.begin(), corner_segments.end());
  auto seg = [](size_t a, size_t b) { return std::make_pair(std::min(a, b), std::max(a, b)); };
  std::vector<std::pair<size_t, size_t>> expect = {seg(at[side], ci), seg(ci, at[bottom])};
  for (auto& s : corner_segments) s = seg(s.first, s.second);
  std::sort(expect.begin(), expect.end());
  EXPECT_EQ(corner_segments, expect);

  // The inner loop: six centroids joined in a ring.
  for (size_t s = 2; s < 8; ++s) {
    EXPECT_EQ(g.cells[s], std::vector<size_t>({1 + s, s == 7 ? 3 : 2 + s}));
    EXPECT_EQ(g.values[s], 4.0);
  }
}

// Files that cannot be written and cut faces that do not fit the mesh end the
// analysis with their codes; files written before stay.
TEST(ExtractNonTrivialLoops, FailureCodes)
{
  const extract_case c = torus_case(4, 4, charts::plain);
  tess_test::temp_dir dir;
  tess_test::captured run;
  EXPECT_EQ(run_analysis(c, dir.file("none/loops.vtk"), run), tolv::morse::dual_loops_code::draw_region);
  EXPECT_EQ(run.err, "-- [ ERROR ] can not open file: " + dir.file("none/loops.vtk") + "_simple_SR.vtk\n");

  // The path names a folder: its element file is written beside it, the
  // loop file cannot be.
  const std::string folder = dir.file("sub");
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  EXPECT_EQ(run_analysis(c, folder, run), tolv::morse::dual_loops_code::draw_loops);
  EXPECT_TRUE(tess_test::contains(run.err, "cannot open file: " + folder)) << run.err;
  EXPECT_FALSE(tess_test::read_file(folder + "_simple_SR.vtk").empty());

  extract_case short_faces = c;
  short_faces.cut_faces = idmat(3, c.mesh->faces_num - 1);
  EXPECT_EQ(run_analysis(short_faces, dir.file("short.vtk"), run), tolv::morse::sing_region_code::fold_over);
  EXPECT_FALSE(std::ifstream(dir.file("short.vtk_simple_SR.vtk")).good());

  EXPECT_EQ(tess_test::capture(
                [&] { return tolv::morse::draw_dual_loop_to_vtk(*c.mesh, {{}}, {}, dir.file("types.vtk")); }, run),
            tolv::morse::dual_loops_code::loop_vtk);
}
