// Mesh factories: files, copies and vectors to ready meshes or a printed
// reason and an empty pointer.
#include "mesh/mesh_factory.hpp"
#include "tests/mesh/mesh_test_util.hpp"
#include "tests/support/test_support.hpp"

#include <gtest/gtest.h>

namespace {

using namespace mesh_test;
using tolv::mesh::arbi_surf_mesh;
using tolv::mesh::ISOLATE_FLAG;

using tess_test::capture;
using tess_test::captured;

// OBJ ids start at 1, so the faces are (0,1,2) and (0,2,3) of a unit square: four rim edges plus
// the diagonal (0,2) give 5 edges.
const std::string TWO_TRIANGLES_OBJ = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3\nf 1 3 4\n";

TEST(CreateMesh, TwoTriangleObjAsTrianglesAndAsQuads)
{
  tess_test::temp_dir dir;
  tess_test::write_file(dir.file("sq.obj"), TWO_TRIANGLES_OBJ);
  captured c;
  auto t = capture([&] { return tolv::mesh::create_mesh<tri_mesh>(dir.file("sq.obj")); }, c);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->verts_num, 4u);
  EXPECT_EQ(t->faces_num, 2u);
  EXPECT_EQ(t->edges_num, 5u);
  EXPECT_EQ(t->valence, 3u);
  EXPECT_EQ(t->verts.use_count(), 1);  // the mesh alone owns its data
  EXPECT_EQ(c.err, "");
  auto q = capture([&] { return tolv::mesh::create_mesh<quad_mesh>(dir.file("sq.obj")); }, c);
  EXPECT_FALSE(q);
  // The quad factory takes the same file and refuses it, printing the file name followed by the
  // first face with the wrong corner count.
  EXPECT_EQ(c.err, "# [ ERROR ] " + dir.file("sq.obj") + ": only quad meshes are accepted: face 0 has 3 corners\n");
}

TEST(CreateMesh, UnreadableFile)
{
  captured c;
  // Two lines are printed: first the OFF reader's own failure, then the factory's line saying the
  // mesh could not be read.
  auto m = capture([] { return tolv::mesh::create_mesh<tri_mesh>("/nonexistent/m.off"); }, c);
  EXPECT_FALSE(m);
  EXPECT_EQ(c.err,
            "# [ Error: read off ] Can't open file: /nonexistent/m.off\n"
            "# [ ERROR: create_mesh ] cannot read mesh of file: /nonexistent/m.off\n");
}

TEST(CreateMesh, VerticesWithoutFaces)
{
  tess_test::temp_dir dir;
  // The OFF header declares 3 vertices and 0 faces, so the triangle factory has no faces to build
  // from.
  tess_test::write_file(dir.file("p.off"), "OFF\n3 0 0\n0 0 0\n1 0 0\n0 1 0\n");
  captured c;
  auto t = capture([&] { return tolv::mesh::create_mesh<tri_mesh>(dir.file("p.off")); }, c);
  EXPECT_FALSE(t);
  EXPECT_EQ(c.err, "# [ ERROR ] " + dir.file("p.off") + ": the mesh has no faces.\n");
  // The arbitrary-polygon mesh accepts a faceless file. It has no single face size (valence NONE),
  // and every vertex is flagged isolated because no half-edge leaves it.
  auto a = capture([&] { return tolv::mesh::create_mesh<arbi_surf_mesh>(dir.file("p.off")); }, c);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->faces_num, 0u);
  EXPECT_EQ(a->valence, NONE);
  EXPECT_EQ(a->vert_flag, (std::vector<unsigned char>(3, ISOLATE_FLAG)));
}

TEST(CreateMesh, MixedFacesOnlyForArbitraryPolygons)
{
  tess_test::temp_dir dir;
  // Face 0 is a triangle and face 1 a quad. The triangle factory names face 1, the first face with
  // another corner count, and the arbitrary mesh accepts both with valence NONE.
  tess_test::write_file(dir.file("m.off"), "OFF\n4 2 0\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n3 0 1 2\n4 0 1 2 3\n");
  captured c;
  EXPECT_FALSE(capture([&] { return tolv::mesh::create_mesh<tri_mesh>(dir.file("m.off")); }, c));
  EXPECT_EQ(c.err, "# [ ERROR ] " + dir.file("m.off") + ": only triangle meshes are accepted: face 1 has 4 corners\n");
  auto a = capture([&] { return tolv::mesh::create_mesh<arbi_surf_mesh>(dir.file("m.off")); }, c);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->valence, NONE);
}

TEST(CreateMesh, FaceIdsOutOfRangeAreRejected)
{
  tess_test::temp_dir dir;
  tess_test::write_file(dir.file("r.off"), "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 3\n");
  tess_test::write_file(dir.file("r.obj"), "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 9\n");
  // r.off uses id 3 with only 3 vertices. r.obj's 1-based 9 is reported as 8 after the shift to
  // 0-based ids. z.obj's 0 has no 0-based meaning, so the OBJ reader rejects it before any mesh
  // check.
  tess_test::write_file(dir.file("z.obj"), "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 0 1 2\n");
  captured c;
  EXPECT_FALSE(capture([&] { return tolv::mesh::create_mesh<tri_mesh>(dir.file("r.off")); }, c));
  EXPECT_EQ(c.err, "# [ ERROR ] " + dir.file("r.off") + ": face 0 has vertex id 3, out of range for 3 vertices.\n");
  EXPECT_FALSE(capture([&] { return tolv::mesh::create_mesh<arbi_surf_mesh>(dir.file("r.obj")); }, c));
  EXPECT_EQ(c.err, "# [ ERROR ] " + dir.file("r.obj") + ": face 0 has vertex id 8, out of range for 3 vertices.\n");
  EXPECT_FALSE(capture([&] { return tolv::mesh::create_mesh<tri_mesh>(dir.file("z.obj")); }, c));
  EXPECT_EQ(c.err,
            "# [ Error: read obj ] a face record holds the vertex index 0, line 4 of file: " + dir.file("z.obj") +
                "\n# [ ERROR: create_mesh ] cannot read mesh of file: " + dir.file("z.obj") + "\n");
}

TEST(CreateMeshWithCopy, CopiesAndShapes)
{
  // F holds one face per column: 4 rows by 3 columns gives three quads, matching the face size of
  // 4 passed below.
  pelmora::matrix::matrix<double> V(3, 6);
  pelmora::matrix::matrix<unsigned long> F(4, 3);
  const ids quads = {0, 1, 2, 3, 1, 4, 5, 2, 3, 2, 5, 0};
  for (std::size_t i = 0; i < quads.size(); ++i) F(i) = quads[i];
  captured c;
  auto a = capture([&] { return tolv::mesh::create_mesh_with_copy<arbi_surf_mesh>(V, F, 4); }, c);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->faces_num, 3u);
  EXPECT_EQ(a->valence, 4u);
  // The copy keeps the caller's 4-row shape but lives in its own buffer, so later changes to F do
  // not reach the mesh.
  EXPECT_EQ(a->faces->rows(), 4);  // the caller's shape
  EXPECT_NE(a->faces->data(), F.data());
  // Quads handed to the triangle mesh, ids not whole faces, face size 0.
  EXPECT_FALSE(capture([&] { return tolv::mesh::create_mesh_with_copy<tri_mesh>(V, F, 4); }, c));
  EXPECT_EQ(c.err, "# [ ERROR ] build mesh T: only triangle meshes are accepted: face 0 has 4 corners\n");
  pelmora::matrix::matrix<unsigned long> seven(7, 1);
  // Seven ids cannot be split into faces of 3, so shaping fails inside the build of mesh T.
  EXPECT_FALSE(capture([&] { return tolv::mesh::create_mesh_with_copy<tri_mesh>(V, seven, 3); }, c));
  EXPECT_EQ(c.err, "# [ ERROR ] build mesh T: The faces can not be compatible with faces type.\n");
  // A face size of 0 is rejected before any build starts, which is why the line carries no "build
  // mesh T" tag.
  EXPECT_FALSE(capture([&] { return tolv::mesh::create_mesh_with_copy<tri_mesh>(V, F, 0); }, c));
  EXPECT_EQ(c.err, "# [ ERROR ] the input face type is not right: 0\n");
}

TEST(CreateMeshWithVec, ShapesAndRejections)
{
  const std::vector<double> xyz = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
  captured c;
  // The flat vectors are shaped with one item per column: 6 ids become a 3 x 2 face matrix and 12
  // coordinates a 3 x 4 vertex matrix.
  auto t = capture([&] { return tolv::mesh::create_mesh_with_vec<tri_mesh>(xyz, {0, 1, 2, 0, 2, 3}, 3); }, c);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->faces->rows(), 3);
  EXPECT_EQ(t->faces->cols(), 2);
  EXPECT_EQ(t->verts->rows(), 3);
  EXPECT_EQ(t->verts->cols(), 4);
  EXPECT_EQ(t->edges_num, 5u);
  struct reject_case {
    const char* what;
    std::vector<double> verts;
    ids faces;
    std::size_t k;
    std::string err;
  };
  // Only the empty input gets as far as the build, which then finds no faces. The other cases fail
  // the size checks first: a zero face size, a coordinate count that is not a multiple of 3, or an
  // id count that is not a multiple of the face size.
  const std::vector<reject_case> cases = {
      {"empty", {}, {}, 3, "# [ ERROR ] build mesh T: the mesh has no faces.\n"},
      {"face size 0", xyz, {0, 1, 2}, 0, "# [ ERROR ] the input face type is not right: 0\n"},
      {"coordinates not whole vertices",
       {0, 0, 0, 1},
       {0, 0, 0},
       3,
       "# [ ERROR ] the input vertex coordinates are not a multiple of 3: 4\n"},
      {"ids not whole faces",
       xyz,
       {0, 1, 2, 3},
       3,
       "# [ ERROR ] the input face ids are not a multiple of the face type 3: 4\n"},
  };
  for (const auto& rc : cases) {
    SCOPED_TRACE(rc.what);
    EXPECT_FALSE(capture([&] { return tolv::mesh::create_mesh_with_vec<tri_mesh>(rc.verts, rc.faces, rc.k); }, c));
    EXPECT_EQ(c.err, rc.err);
  }
}

TEST(CreateMesh, BundledMeshesThroughTheTriangleFactory)
{
  struct data_case {
    const char* name;
    std::size_t verts, faces, edges;
  };
  // The counts fit V - E + F: 2 for the tetrahedron, cube and bunny, 1 for the open cube and
  // degtri_sliding, and 0 for part1.
  const std::vector<data_case> cases = {
      {"tetrahedron.off", 4, 4, 6},        {"cube.off", 8, 12, 18},
      {"open_cube.off", 8, 10, 17},        {"open_cube_blankline_original.off", 8, 10, 17},
      {"degtri_sliding.off", 8, 8, 15},    {"part1.off", 190, 380, 570},
      {"bunny_npm.off", 1839, 3674, 5511},
  };
  for (const auto& d : cases) {
    SCOPED_TRACE(d.name);
    captured c;
    auto m = capture([&] { return tolv::mesh::create_mesh<tri_mesh>(tess_test::test_data("meshes/") + d.name); }, c);
    ASSERT_TRUE(m) << c.err;
    EXPECT_EQ(m->verts_num, d.verts);
    EXPECT_EQ(m->faces_num, d.faces);
    EXPECT_EQ(m->edges_num, d.edges);
  }
}

TEST(CreateMesh, OpenCubeWithBlankLineMatchesTheOpenCube)
{
  captured c;
  auto plain =
      capture([] { return tolv::mesh::create_mesh<tri_mesh>(tess_test::test_data("meshes/open_cube.off")); }, c);
  auto blank = capture(
      [] { return tolv::mesh::create_mesh<tri_mesh>(tess_test::test_data("meshes/open_cube_blankline_original.off")); },
      c);
  ASSERT_TRUE(plain);
  ASSERT_TRUE(blank);
  // The extra blank line in the file changes nothing that is read: coordinates and face ids match
  // the plain file entry for entry.
  EXPECT_EQ(to_vec(*blank->verts), to_vec(*plain->verts));
  EXPECT_EQ(to_vec(*blank->faces), to_vec(*plain->faces));
  std::size_t boundary_verts = 0;
  for (auto f : blank->vert_flag) boundary_verts += f & tolv::mesh::BOUNDARY_FLAG;
  EXPECT_EQ(boundary_verts, 4u);  // one open side
}

TEST(CreateMesh, DefectiveMeshesAreRejected)
{
  captured c;
  auto m =
      capture([] { return tolv::mesh::create_mesh<tri_mesh>(tess_test::test_data("meshes/back_to_back.off")); }, c);
  EXPECT_FALSE(m);
  // The message names the first edge with more than two faces, edge (0, 2) with 4, and counts all
  // such edges, 2 here.
  EXPECT_EQ(c.err, "# [ ERROR ] " + tess_test::test_data("meshes/back_to_back.off") +
                       ": non-manifold edge: edge (0, 2) has 4 faces; 2 edges have more than two faces.\n");
  m = capture([] { return tolv::mesh::create_mesh<tri_mesh>(tess_test::test_data("meshes/spider_defects.off")); }, c);
  EXPECT_FALSE(m);
  // Only the first face that repeats a vertex is reported, face 924 at vertex 487.
  EXPECT_EQ(c.err, "# [ ERROR ] " + tess_test::test_data("meshes/spider_defects.off") +
                       ": face repeats a vertex: face 924, vertex 487\n");
  // The light-weight mesh takes such faces as they are.
  auto a = capture(
      [] { return tolv::mesh::create_mesh<arbi_surf_mesh>(tess_test::test_data("meshes/spider_defects.off")); }, c);
  ASSERT_TRUE(a);
  // No connectivity check rejects the defective faces here, and all 1368 are kept.
  EXPECT_EQ(a->faces_num, 1368u);
}

}  // namespace
