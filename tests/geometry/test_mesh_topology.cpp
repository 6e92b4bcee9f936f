// Boundary sides, side repair, Euler characteristic and genus, components,
// vertex compaction and edge neighbourhoods.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "geometry/mesh_calculate.hpp"
#include "mesh/mesh_types.hpp"
#include "mesh/mesh_factory.hpp"
#include "tests/support/mesh_fixtures.hpp"
#include "tests/support/test_support.hpp"

namespace {

using tolv::dmat;
using tolv::idmat;
using tolv::tri_mesh;

// The column count is ids.size() / rows, filled in storage order. rows defaults to 3 for
// triangles.
idmat list(const std::vector<std::size_t>& ids, long rows = 3)
{
  idmat m(rows, static_cast<long>(ids.size()) / rows);
  for (size_t k = 0; k < ids.size(); ++k) m(k) = ids[k];
  return m;
}

// Copies entries in storage order so that whole matrices can be compared with flat lists.
std::vector<std::size_t> flat(const idmat& m) { return std::vector<std::size_t>(m.begin(), m.end()); }

std::string capture_out(const std::function<void()>& f) { return tess_test::capture(f).out; }

std::shared_ptr<tri_mesh> make_mesh(const std::vector<double>& v, const std::vector<std::size_t>& f)
{
  auto m = tolv::mesh::create_mesh_with_vec<tri_mesh>(v, f, 3);
  EXPECT_TRUE(m) << "fixture mesh did not build";
  return m;
}

TEST(MeshBoundary, SidesWithoutTheirReverseComeOutReversedInKeyOrder)
{
  idmat B;
  int status = -1;
  std::string out = capture_out([&] {
    // The sides are 0->1, 1->2, 2->0, 0->2, 2->3 and 3->0. 2->0 and 0->2 cancel. The other four
    // have no reverse and come out reversed, ordered by the original sides (0,1), (1,2), (2,3),
    // (3,0).
    status = tolv::mesh::extract_regular_surfmesh_boundary(list({0, 1, 2, 0, 2, 3}), 3, B);
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out, "-- Boundary edges number: 4\n");
  EXPECT_EQ(B.rows(), 2);
  EXPECT_EQ(flat(B), (std::vector<std::size_t>{1, 0, 2, 1, 3, 2, 0, 3}));

  // Discards any warnings held from earlier, so the check below sees only this call's warnings.
  tess_test::flushed_warnings();
  // Here 2->0 is used by both faces. It draws the warning and, having no 0->2, is listed once
  // among five sides: keys (0,1), (0,3), (1,2), (2,0), (3,2), each reversed.
  out = capture_out([&] { status = tolv::mesh::extract_regular_surfmesh_boundary(list({0, 1, 2, 0, 3, 2}), 3, B); });
  EXPECT_EQ(out, "-- Boundary edges number: 5\n");
  EXPECT_EQ(
      tess_test::flushed_warnings(),
      "-- [ WARNING ] the mesh is not manifold: a half-edge is used by more than one face (at half-edge 2 -> 0)\n");
  EXPECT_EQ(flat(B), (std::vector<std::size_t>{1, 0, 3, 0, 2, 1, 0, 2, 2, 3}));

  // Quads: one quad has its four sides reversed; a closed list has none.
  capture_out([&] { tolv::mesh::extract_regular_surfmesh_boundary(list({5, 6, 7, 8}, 4), 4, B); });
  EXPECT_EQ(flat(B), (std::vector<std::size_t>{6, 5, 7, 6, 8, 7, 5, 8}));
  // The second face reverses every side of the first, so nothing is left and B is 2 x 0.
  out = capture_out([&] { tolv::mesh::extract_regular_surfmesh_boundary(list({0, 1, 2, 0, 2, 1}), 3, B); });
  EXPECT_EQ(out, "-- Boundary edges number: 0\n");
  EXPECT_EQ(B.rows(), 2);
  EXPECT_EQ(B.cols(), 0);

  idmat keep = list({9, 9}, 2);
  tess_test::output_capture cap;
  // Face size 0 is refused before B is touched. The error goes to standard error and keep stays
  // {9, 9}.
  EXPECT_EQ(tolv::mesh::extract_regular_surfmesh_boundary(list({0, 1, 2}), 0, keep),
            tolv::mesh::mesh_calculate_code::bad_face_size);
  EXPECT_EQ(cap.err(), "# [ ERROR ] Please set thr right face type !!!\n");
  EXPECT_EQ(flat(keep), (std::vector<std::size_t>{9, 9}));
}

TEST(MeshBoundary, RepairDropsEveryFaceOfARepeatedDirectedSide)
{
  idmat F = list({0, 1, 2, 0, 3, 2});
  tess_test::flushed_warnings();
  // Both faces use 2->0, so both are dropped, and F ends with 3 rows and no columns.
  std::string out = capture_out([&] { EXPECT_EQ(tolv::mesh::check_and_repair_reg_surf_nonmanifold(3, F), 0); });
  EXPECT_EQ(out,
            "-- invalid halfedge : 2, 0\n"
            "-- [ REPAIR  ] start to repair ... \n");
  EXPECT_EQ(
      tess_test::flushed_warnings(),
      "-- [ WARNING ] the mesh is not manifold: a half-edge is used by more than one face (at half-edge 2 -> 0)\n");
  EXPECT_EQ(F.rows(), 3);
  EXPECT_EQ(F.cols(), 0);

  // Three faces on edge 1-2: two run 1 -> 2 and go; the third stays with
  // the untouched face 3.
  F = list({0, 1, 2, 3, 1, 2, 2, 1, 4, 5, 6, 7});
  capture_out([&] { tolv::mesh::check_and_repair_reg_surf_nonmanifold(3, F); });
  EXPECT_EQ(flat(F), (std::vector<std::size_t>{2, 1, 4, 5, 6, 7}));

  F = list({0, 1, 2, 0, 2, 3});
  out = capture_out([&] { EXPECT_EQ(tolv::mesh::check_and_repair_reg_surf_nonmanifold(3, F), 0); });
  EXPECT_EQ(out, "");
  EXPECT_EQ(F.cols(), 2);

  // Face size 2 is refused. Unlike the boundary call's error, this one goes to standard output.
  out = capture_out([&] {
    EXPECT_EQ(tolv::mesh::check_and_repair_reg_surf_nonmanifold(2, F), tolv::mesh::mesh_calculate_code::bad_face_size);
  });
  EXPECT_EQ(out, "-- [ ERROR ] invalid face type: 2\n");
}

// A 4 x 4 grid of vertices wrapped in both directions.
std::vector<std::size_t> torus()
{
  std::vector<std::size_t> t;
  for (std::size_t j = 0; j < 4; ++j) {
    for (std::size_t i = 0; i < 4; ++i) {
      // a, b, c and d are the corners of cell (i, j), with indices wrapped mod 4. Each cell splits
      // along a-c, giving 16 vertices, 48 edges and 32 faces, so chi = 16 - 48 + 32 = 0.
      const std::size_t a = i + 4 * j, b = (i + 1) % 4 + 4 * j, c = (i + 1) % 4 + 4 * ((j + 1) % 4),
                        d = i + 4 * ((j + 1) % 4);
      t.insert(t.end(), {a, b, c, a, c, d});
    }
  }
  return t;
}

TEST(MeshTopology, EulerCharacteristicLoopsAndGenus)
{
  // Expected chi is V - E + F over the used vertices, and genus is (2 - chi - loops) / 2 in
  // integer division. The tetrahedron gives 4 - 6 + 4 = 2 and genus 0; two tetrahedra give 8 - 12
  // + 8 = 4 and genus -1; the annulus gives 8 - 16 + 8 = 0; the id gap case counts three vertices.
  const struct {
    std::string name;
    std::vector<std::size_t> tris;
    int chi, loops, genus;
  } cases[] = {
      {"tetrahedron", {0, 1, 2, 0, 3, 1, 0, 2, 3, 1, 3, 2}, 2, 0, 0},
      {"one triangle", {0, 1, 2}, 1, 1, 0},
      {"id gap", {10, 20, 30}, 1, 1, 0},
      // Square ring: outer 0-3, inner 4-7.
      {"annulus", {0, 1, 5, 0, 5, 4, 1, 2, 6, 1, 6, 5, 2, 3, 7, 2, 7, 6, 3, 0, 4, 3, 4, 7}, 0, 2, 0},
      {"torus", torus(), 0, 0, 1},
      // Two triangles meeting at vertex 2: one loop through the shared vertex.
      {"bow-tie", {0, 1, 2, 2, 3, 4}, 1, 1, 0},
      // Three squares with a half twist: (2 - 0 - 1) / 2 truncates to 0.
      {"moebius", {0, 1, 4, 0, 4, 3, 1, 2, 5, 1, 5, 4, 2, 3, 0, 2, 0, 5}, 0, 1, 0},
      {"two tetrahedra", {0, 1, 2, 0, 3, 1, 0, 2, 3, 1, 3, 2, 4, 5, 6, 4, 7, 5, 4, 6, 7, 5, 7, 6}, 4, 0, -1},
      {"empty", {}, 0, 0, 0},
  };
  for (const auto& c : cases) {
    // The -9 starting values show that both outputs are written in every case, the empty list
    // included.
    int chi = -9, loops = -9;
    const idmat F = list(c.tris);
    EXPECT_EQ(tolv::mesh::cal_mesh_Euler_charac(F, chi, loops), 0) << c.name;
    EXPECT_EQ(chi, c.chi) << c.name;
    EXPECT_EQ(loops, c.loops) << c.name;
    EXPECT_EQ(tolv::mesh::cal_mesh_genus(F), c.genus) << c.name;
  }
}

// Faces of four corners: a 2 x 2 grid of quads (chi 1, one loop) and the six
// faces of a cube; k < 3 is refused.
TEST(MeshTopology, EulerCharacteristicOfQuads)
{
  // The grid gives 9 - 12 + 4 = 1, and the cube gives 8 - 12 + 6 = 2.
  const struct {
    std::string name;
    std::vector<std::size_t> quads;
    int chi, loops;
  } cases[] = {
      {"2 x 2 grid", {0, 1, 4, 3, 1, 2, 5, 4, 3, 4, 7, 6, 4, 5, 8, 7}, 1, 1},
      {"cube", {0, 3, 2, 1, 4, 5, 6, 7, 0, 1, 5, 4, 1, 2, 6, 5, 2, 3, 7, 6, 3, 0, 4, 7}, 2, 0},
  };
  for (const auto& c : cases) {
    int chi = -9, loops = -9;
    // The quad form takes the corner count explicitly, which the triangle form above does not.
    EXPECT_EQ(tolv::mesh::cal_mesh_Euler_charac(list(c.quads, 4), 4, chi, loops), 0) << c.name;
    EXPECT_EQ(chi, c.chi) << c.name;
    EXPECT_EQ(loops, c.loops) << c.name;
  }
  int chi = -9, loops = -9;
  EXPECT_EQ(tolv::mesh::cal_mesh_Euler_charac(list({0, 1}, 2), 2, chi, loops),
            tolv::mesh::mesh_calculate_code::bad_face_size);
}

// The counts agree with the half-edge mesh built from the same files.
TEST(MeshTopology, RealMeshesAgreeWithTheirHalfEdgeStructure)
{
  for (const char* name : {"bunny_npm.off", "part1.off", "open_cube.off", "spider_defects.off"}) {
    auto mesh = tolv::mesh::create_mesh<tri_mesh>(tess_test::test_data(std::string("meshes/") + name));
    if (!mesh) continue;  // a file with defects the mesh refuses
    int chi = 0, loops = 0;
    tolv::mesh::cal_mesh_Euler_charac(*mesh->faces, chi, loops);
    std::size_t used = 0, boundary_halfedges = 0;
    for (std::size_t v = 0; v < mesh->verts_num; ++v) {
      // Used vertices are those without ISOLATE_FLAG, so chi must equal used vertices + faces -
      // edges of the half-edge mesh.
      if (!(mesh->vert_flag[v] & tolv::mesh::ISOLATE_FLAG)) ++used;
    }
    // A half-edge with no face lies on the boundary. One boundary column is expected for each such
    // half-edge.
    for (std::size_t h = 0; h < mesh->halfedges_num; ++h) {
      if (mesh->halfedge_face[h] == tolv::mesh::INVALID_ID) ++boundary_halfedges;
    }
    EXPECT_EQ(chi, static_cast<int>(used + mesh->faces_num) - static_cast<int>(mesh->edges_num)) << name;
    idmat B;
    capture_out([&] { tolv::mesh::extract_regular_surfmesh_boundary(*mesh->faces, 3, B); });
    EXPECT_EQ(static_cast<std::size_t>(B.cols()), boundary_halfedges) << name;
    // A mesh has no boundary loops exactly when it has no faceless half-edges.
    EXPECT_EQ(loops == 0, boundary_halfedges == 0) << name;
    // Every boundary column runs along a half-edge without a face.
    for (long i = 0; i < B.cols(); ++i) {
      // B lists each side reversed, so the half-edge from B(0, i) to B(1, i) is the twin that has
      // no face.
      const std::size_t h = mesh->adj_verts_halfedge(B(0, i), B(1, i));
      ASSERT_NE(h, tolv::mesh::INVALID_ID) << name;
      EXPECT_EQ(mesh->halfedge_face[h], tolv::mesh::INVALID_ID) << name;
    }
  }
}

TEST(MeshTopology, GenusOfRealMeshes)
{
  const struct {
    std::string file;
    bool shared;
    int genus, loops;
  } cases[] = {
      {"meshes/bunny_npm.off", false, 0, 0},     {"meshes/part1.off", false, 1, 0},
      {"meshes/open_cube.off", false, 0, 1},     {"fields/eight.off", true, 2, 0},
      {"fields/rocker_arm2500.off", true, 1, 0}, {"fields/vase.off", true, 0, 1},
  };
  // If the shared folder path is empty, the shared cases are skipped with a note on standard
  // output, while test-data cases still run.
  const std::string shared = tess_test::shared_data_dir();
  for (const auto& c : cases) {
    if (c.shared && shared.empty()) {
      std::cout << "shared data folder not found: skipping " << c.file << std::endl;
      continue;
    }
    // Shared files are named relative to the shared folder; the others go through the test data
    // directory.
    const std::string path = c.shared ? shared + "/" + c.file : tess_test::test_data(c.file);
    auto mesh = tolv::mesh::create_mesh<tri_mesh>(path);
    ASSERT_TRUE(mesh) << c.file;
    int chi = 0, loops = 0;
    tolv::mesh::cal_mesh_Euler_charac(*mesh->faces, chi, loops);
    EXPECT_EQ(loops, c.loops) << c.file;
    EXPECT_EQ(tolv::mesh::cal_mesh_genus(*mesh->faces), c.genus) << c.file;
  }
}

TEST(MeshComponents, FacesJoinThroughEdgesAndVerticesThroughAnyContact)
{
  // Triangles 0 and 1 share only vertex 2, triangle 2 stands apart and
  // vertex 8 is used by no face.
  auto mesh = make_mesh({0, 0, 0, 1, 0, 0, 1, 1, 0, 2, 1, 0, 2, 2, 0, 5, 5, 5, 6, 5, 5, 5, 6, 5, 9, 9, 9},
                        {0, 1, 2, 2, 3, 4, 5, 6, 7});
  ASSERT_TRUE(mesh);
  // labels starts with two stale entries. It is resized to the three faces and every entry is
  // rewritten.
  std::vector<std::size_t> labels = {7, 7};
  EXPECT_EQ(tolv::mesh::mesh_multiple_components(*mesh, labels), 3u);
  // Faces 0 and 1 meet only at vertex 2. Face components join only through edges, so each face
  // gets its own 1-based label.
  EXPECT_EQ(labels, (std::vector<std::size_t>{1, 2, 3}));
  std::vector<std::vector<std::size_t>> lists;
  EXPECT_EQ(tolv::mesh::mesh_multiple_components(*mesh, lists), 3u);
  EXPECT_EQ(lists, (std::vector<std::vector<std::size_t>>{{0}, {1}, {2}}));

  std::size_t groups = 0;
  std::vector<std::size_t> vlabels;
  // Vertex groups join through any shared vertex. Vertices 0 to 4 form group 1, vertices 5 to 7
  // form group 2, and the loose vertex 8 forms group 3, giving the printed sizes 5, 3 and 1.
  const std::string out = capture_out([&] { tolv::mesh::analysis_mesh_groups(*mesh, groups, vlabels); });
  EXPECT_EQ(groups, 3u);
  EXPECT_EQ(vlabels, (std::vector<std::size_t>{1, 1, 1, 1, 1, 2, 2, 2, 3}));
  EXPECT_EQ(out,
            "# [ analysis mesh groups ] start to analysis mesh groups....\n"
            "-- groups num: 3\n"
            "   group #1, verts num: 5\n"
            "   group #2, verts num: 3\n"
            "   group #3, verts num: 1\n");

  // A zero label or a seed out of range is refused instead of looping.
  std::vector<std::size_t> l(3, 0);
  capture_out([&] {
    // Label 0 is refused, and so is seed face 3 in a mesh whose faces are 0 to 2.
    EXPECT_EQ(tolv::mesh::search_mesh_along_faces(*mesh, 0, 0, l), tolv::mesh::mesh_calculate_code::bad_seed);
    EXPECT_EQ(tolv::mesh::search_mesh_along_faces(*mesh, 3, 1, l), tolv::mesh::mesh_calculate_code::bad_seed);
    // Seed 9 is past both the last face and the last vertex.
    EXPECT_EQ(tolv::mesh::bfs_mesh(*mesh, 9, 1, l), tolv::mesh::mesh_calculate_code::bad_seed);
  });
  // Face 2 shares no edge with the other faces, so seeding it with label 4 marks only entry 2 and
  // leaves the zeros in place.
  EXPECT_EQ(tolv::mesh::search_mesh_along_faces(*mesh, 2, 4, l), 0);
  EXPECT_EQ(l, (std::vector<std::size_t>{0, 0, 4}));
}

TEST(MeshComponents, ComponentTrianglesKeepTheirInputIds)
{
  dmat V(3, 8);
  for (long v = 0; v < 8; ++v) V(0, v) = static_cast<double>(v);
  for (long v = 0; v < 8; ++v) V(1, v) = static_cast<double>(v * v % 5);
  std::vector<idmat> parts(5);
  // Faces (4,5,6) and (5,7,6) share edge 5-6, and faces (0,1,2) and (2,1,3) share edge 1-2. parts,
  // which held five entries, shrinks to these two components, each keeping its original vertex
  // ids.
  ASSERT_EQ(tolv::mesh::extract_multiple_bound(V, list({4, 5, 6, 0, 1, 2, 5, 7, 6, 2, 1, 3}), parts), 0);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(flat(parts[0]), (std::vector<std::size_t>{4, 5, 6, 5, 7, 6}));
  EXPECT_EQ(flat(parts[1]), (std::vector<std::size_t>{0, 1, 2, 2, 1, 3}));

  // Two faces running the same way along an edge build no mesh.
  tess_test::output_capture cap;
  int status = 0;
  // Both faces run 0 -> 1 along the same edge. The failed build's output is captured and dropped,
  // and parts is cleared.
  capture_out([&] { status = tolv::mesh::extract_multiple_bound(V, list({0, 1, 2, 0, 1, 3}), parts); });
  cap.stop();
  EXPECT_EQ(status, tolv::mesh::mesh_calculate_code::not_a_mesh);
  EXPECT_TRUE(parts.empty());
}

TEST(MeshVertsClear, CompactsInOrderAndRejectsIdsOutOfRange)
{
  dmat V(3, 5);
  // V(k) = k puts 3c, 3c+1 and 3c+2 in column c.
  for (long k = 0; k < 15; ++k) V(k) = static_cast<double>(k);
  idmat F = list({4, 1, 3});
  dmat W;
  // F uses the old vertices 1, 3 and 4, renumbered in increasing order to 0, 1 and 2. So (4,1,3)
  // becomes (2,0,1), and W keeps old columns 1, 3 and 4: W(0,1) = 9 and W(2,2) = 3*4 + 2 = 14.
  ASSERT_EQ(tolv::mesh::mesh_verts_clear(V, F, W), 0);
  EXPECT_EQ(flat(F), (std::vector<std::size_t>{2, 0, 1}));
  ASSERT_EQ(W.cols(), 3);
  EXPECT_EQ(W(0, 0), 3);
  EXPECT_EQ(W(0, 1), 9);
  EXPECT_EQ(W(2, 2), 14);

  const idmat T = list({4, 1, 3});
  idmat T2;
  std::vector<std::size_t> old;
  // This form leaves T unchanged, writes the renumbered faces to T2, and lists the old id of each
  // new vertex.
  ASSERT_EQ(tolv::mesh::mesh_verts_clear(V, T, W, T2, old), 0);
  EXPECT_EQ(flat(T2), (std::vector<std::size_t>{2, 0, 1}));
  EXPECT_EQ(old, (std::vector<std::size_t>{1, 3, 4}));

  // Id 5 is past vertices 0 to 4, so F and the output matrix stay as they were.
  idmat bad = list({4, 1, 5});
  dmat untouched(1, 1);
  const std::string out = capture_out(
      [&] { EXPECT_EQ(tolv::mesh::mesh_verts_clear(V, bad, untouched), tolv::mesh::mesh_calculate_code::bad_id); });
  EXPECT_NE(out.find("out of range"), std::string::npos);
  EXPECT_EQ(flat(bad), (std::vector<std::size_t>{4, 1, 5}));
  EXPECT_EQ(untouched.rows(), 1);
  capture_out(
      [&] { EXPECT_EQ(tolv::mesh::mesh_verts_clear(V, bad, W, T2, old), tolv::mesh::mesh_calculate_code::bad_id); });
}

TEST(MeshNeighbourhood, EdgesNearAVertex)
{
  // A fan of four triangles around vertex 0 at unit distance, and a far
  // vertex 5 behind vertex 1.
  auto mesh = make_mesh({0, 0, 0, 1, 0, 0, 0, 1, 0, -1, 0, 0, 0, -1, 0, 3, 0, 0},
                        {0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 1, 1, 5, 2});
  ASSERT_TRUE(mesh);
  idmat edges, around;
  // With radius 0 no neighbour is expanded, so the result is the seed's own edges, sorted, in one
  // column.
  ASSERT_EQ(tolv::mesh::find_vert_adj_edge(*mesh, 0, 0.0, edges), 0);
  mesh->vert_adj_edges(0, around);
  std::vector<std::size_t> expected = flat(around);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(flat(edges), expected);
  EXPECT_EQ(edges.cols(), 1);

  // Within 1.5 every ring vertex is expanded: all edges but none beyond 5.
  ASSERT_EQ(tolv::mesh::find_vert_adj_edge(*mesh, 0, 1.5, edges), 0);
  // The mesh has 10 edges: four spokes, four ring sides, and 1-5 and 5-2. Ring vertices 1 and 2
  // bring in the last two.
  EXPECT_EQ(static_cast<std::size_t>(edges.size()), mesh->edges_num);
  // Distance exactly 1 is not strictly closer: only the seed's own edges.
  ASSERT_EQ(tolv::mesh::find_vert_adj_edge(*mesh, 0, 1.0, edges), 0);
  EXPECT_EQ(flat(edges), expected);

  capture_out([&] {
    // Vertex ids run 0 to 5, so 6 gives bad_id.
    EXPECT_EQ(tolv::mesh::find_vert_adj_edge(*mesh, 6, 1.0, edges), tolv::mesh::mesh_calculate_code::bad_id);
  });
}

// Every vertex's rotation must reach all its faces; where several closed fans
// meet at a vertex it reaches one fan only. Open fans meeting at a vertex are
// joined by the boundary links and pass.
TEST(MeshVertexFans, OneLineNamesAVertexWhereClosedFansMeet)
{
  const auto tets = tess_test::two_tetrahedra_at_a_vertex();
  const struct {
    const char* name;
    std::vector<double> verts;
    std::vector<std::size_t> faces;
    int status;
    std::string err;
  } cases[] = {
      {"two closed tetrahedra sharing vertex 0", tets.verts, tets.faces, 1,
       "-- [ ERROR ] vertex 0 is where several closed fans meet (a non-manifold vertex)\n"},
      {"one closed tetrahedron", tets.verts, {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3}, 0, ""},
      {"two open triangles sharing vertex 0",
       {0, 0, 0, 1, 0, 0, 0, 1, 0, -1, 0, 0, 0, -1, 0},
       {0, 1, 2, 0, 3, 4},
       0,
       ""},
      {"planar grid", tess_test::planar_grid_arrays(3, 2).verts, tess_test::planar_grid_arrays(3, 2).faces, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto mesh = make_mesh(c.verts, c.faces);
    ASSERT_TRUE(mesh);
    // capture keeps the lambda's return value as code, beside both streams. Status 1 marks a
    // vertex where several closed fans meet.
    const auto r = tess_test::capture([&] { return tolv::mesh::check_vertex_fans(*mesh); });
    EXPECT_EQ(r.code, c.status);
    EXPECT_EQ(r.err, c.err);
  }
}

}  // namespace
