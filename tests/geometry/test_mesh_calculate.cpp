// Face, vertex and edge normals and local frames on small meshes and a scan.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "geometry/mesh_calculate.hpp"
#include "mesh/mesh_types.hpp"
#include "mesh/mesh_factory.hpp"
#include "tests/support/test_support.hpp"

namespace {

using tolv::dmat;
using tolv::idmat;
using tolv::tri_mesh;

// A build failure is recorded, but the null pointer is still returned, so each caller adds its own
// ASSERT_TRUE before using the mesh.
std::shared_ptr<tri_mesh> make_mesh(const std::vector<double>& v, const std::vector<std::size_t>& f)
{
  auto m = tolv::mesh::create_mesh_with_vec<tri_mesh>(v, f, 3);
  EXPECT_TRUE(m) << "fixture mesh did not build";
  return m;
}

std::shared_ptr<tri_mesh> load(const std::string& name)
{
  auto m = tolv::mesh::create_mesh<tri_mesh>(tess_test::test_data("meshes/" + name));
  EXPECT_TRUE(m) << name;
  return m;
}

// Dot product of two 3-vectors. dot3(n, n) is the squared length that the unit-length checks
// compare with 1.
double dot3(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

std::string capture_out(const std::function<void()>& f) { return tess_test::capture(f).out; }

std::string capture_err(const std::function<void()>& f) { return tess_test::capture(f).err; }

TEST(MeshNormals, ThreePointNormalAndArea)
{
  const double a[3] = {0, 0, 0}, b[3] = {3, 0, 0}, c[3] = {0, 4, 0};
  double n[3];
  // The sides (3,0,0) and (0,4,0) cross to (0,0,12). Divided by its length 12 that is exactly
  // (0,0,1), and half of 12 is the area 6.
  EXPECT_EQ(tolv::mesh::calculate_face_normal(a, b, c, n, 1e-10), 0);
  EXPECT_EQ(n[0], 0);
  EXPECT_EQ(n[1], 0);
  EXPECT_EQ(n[2], 1);
  EXPECT_EQ(tolv::mesh::calculate_face_area(a, b, c), 6);
  const double d[3] = {6, 0, 0};
  // d lies on the line through a and b, so the cross product is zero. n, which held (0,0,1), must
  // come back as zeros.
  EXPECT_EQ(tolv::mesh::calculate_face_normal(a, b, d, n, 1e-10), tolv::mesh::mesh_calculate_code::no_normal);
  EXPECT_EQ(n[0], 0);
  EXPECT_EQ(n[1], 0);
  EXPECT_EQ(n[2], 0);
}

// On a real scan: unit face normals agreeing with every other route, unit
// vertex and edge normals, and right-handed orthonormal frames.
TEST(MeshNormals, ScanNormalsAndFramesAreConsistent)
{
  auto mesh = load("bunny_npm.off");
  ASSERT_TRUE(mesh);
  dmat fn, fn_list, vn, en, frames, frames2;
  ASSERT_EQ(tolv::mesh::calculate_face_normal(*mesh, fn), 0);
  ASSERT_EQ(tolv::mesh::calculate_face_normal(*mesh->verts, *mesh->faces, fn_list), 0);
  ASSERT_EQ(tolv::mesh::calculate_vertex_normal(*mesh, fn, vn), 0);
  ASSERT_EQ(tolv::mesh::calculate_edge_normal(*mesh, fn, en), 0);
  // Frames are built once from fn and once with no normals passed, in which case the call finds
  // its own.
  ASSERT_EQ(tolv::mesh::define_face_local_crossframe(*mesh, fn, frames), 0);
  ASSERT_EQ(tolv::mesh::define_face_local_crossframe(*mesh, frames2), 0);
  ASSERT_EQ(fn.cols(), static_cast<long>(mesh->faces_num));
  ASSERT_EQ(vn.cols(), static_cast<long>(mesh->verts_num));
  ASSERT_EQ(en.cols(), static_cast<long>(mesh->edges_num));
  // Rows 0 to 2 of a frame column hold u, and rows 3 to 5 hold v.
  ASSERT_EQ(frames.rows(), 6);
  const dmat& V = *mesh->verts;
  for (long f = 0; f < fn.cols(); ++f) {
    const double* n = &fn(0, f);
    EXPECT_NEAR(dot3(n, n), 1, 1e-12);
    double p[3];
    const std::size_t a = (*mesh->faces)(3 * f), b = (*mesh->faces)(3 * f + 1), c = (*mesh->faces)(3 * f + 2);
    // The three-point form on the face's corners is the third route that must match fn.
    tolv::mesh::calculate_face_normal(&V(0, a), &V(0, b), &V(0, c), p, 1e-10);
    for (int r = 0; r < 3; ++r) {
      EXPECT_NEAR(p[r], n[r], 1e-12);
      EXPECT_NEAR(fn_list(r, f), n[r], 1e-12);
    }
    const double* u = &frames(0, f);
    const double* v = &frames(3, f);
    EXPECT_NEAR(dot3(u, u), 1, 1e-12);
    EXPECT_NEAR(dot3(v, v), 1, 1e-12);
    EXPECT_NEAR(dot3(u, v), 0, 1e-12);
    EXPECT_NEAR(dot3(u, n), 0, 1e-12);
    // u x v = n, and u runs along the first side.
    const double w[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    // side is b - a. u times that side's length must give the side back, so u is the first side
    // normalised.
    const double side[3] = {V(0, b) - V(0, a), V(1, b) - V(1, a), V(2, b) - V(2, a)};
    for (int r = 0; r < 3; ++r) {
      EXPECT_NEAR(w[r], n[r], 1e-12);
      // With a tolerance of 0, both frame calls must give exactly the same u.
      EXPECT_NEAR(frames2(r, f), u[r], 0);
      EXPECT_NEAR(u[r] * std::sqrt(dot3(side, side)), side[r], 1e-12);
    }
  }
  for (long v = 0; v < vn.cols(); ++v) EXPECT_NEAR(dot3(&vn(0, v), &vn(0, v)), 1, 1e-12);
  for (long e = 0; e < en.cols(); ++e) EXPECT_NEAR(dot3(&en(0, e), &en(0, e)), 1, 1e-12);
}

TEST(MeshNormals, EmptyMeshGivesEmptyResults)
{
  // A triangle mesh needs faces; a half-edge mesh of open valence may have
  // none.
  auto verts = std::make_shared<dmat>(3, 3);
  auto faces = std::make_shared<idmat>(3, 0);
  auto face_start = std::make_shared<idmat>(1, 1);
  auto mesh = std::make_shared<tolv::mesh::halfedge_mesh>(verts, faces, face_start, tolv::mesh::INVALID_ID);
  ASSERT_FALSE(mesh->is_error) << mesh->error_log;
  // fn starts as 2 x 2, so the checks below show it is reshaped to 3 x 0 rather than left as it
  // was passed.
  dmat fn(2, 2), frames;
  EXPECT_EQ(tolv::mesh::calculate_face_normal(*mesh, fn), 0);
  EXPECT_EQ(fn.rows(), 3);
  EXPECT_EQ(fn.cols(), 0);
  EXPECT_EQ(tolv::mesh::define_face_local_crossframe(*mesh, frames), 0);
  EXPECT_EQ(frames.rows(), 6);
  EXPECT_EQ(frames.cols(), 0);
}

TEST(MeshNormals, DegenerateFaceIsReportedWithItsCorners)
{
  // Face 1 has three coincident corners.
  auto mesh = make_mesh({0, 0, 0, 1, 0, 0, 0, 1, 0, 2, 2, 2, 2, 2, 2, 2, 2, 2}, {0, 1, 2, 3, 4, 5});
  ASSERT_TRUE(mesh);
  dmat fn, frames;
  int status = -1;
  // This form writes to standard error, naming the first zero-area face and the count of such
  // faces.
  const auto run = tess_test::capture([&] { status = tolv::mesh::calculate_face_normal(*mesh, fn); });
  EXPECT_EQ(run.err, "-- [ ERROR ] face 1 has zero area and no normal; 1 of 2 faces have zero area.\n");
  EXPECT_EQ(status, tolv::mesh::mesh_calculate_code::no_normal);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(fn(2, 0), 1.0);  // columns before the failing face are written
  capture_out([&] { status = tolv::mesh::define_face_local_crossframe(*mesh, frames); });
  EXPECT_EQ(status, tolv::mesh::mesh_calculate_code::no_frame);

  // The list form names the same face on standard output, in different words.
  const std::string list_out =
      capture_out([&] { status = tolv::mesh::calculate_face_normal(*mesh->verts, *mesh->faces, fn); });
  EXPECT_EQ(status, tolv::mesh::mesh_calculate_code::no_normal);
  EXPECT_EQ(list_out, "-- [ ERROR ] a triangle with very small area, can not calculate the normal, face id: 1\n");
}

TEST(MeshNormals, TriangleListFormReadsWholeTriplesAndChecksIds)
{
  dmat V(3, 4);
  const double v[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
  for (int k = 0; k < 12; ++k) V(k) = v[k];
  // Seven ids hold two whole triples, (0,1,2) and (0,3,1), and the seventh id is left over. Face
  // 1's sides (0,0,1) and (1,0,0) cross to (0,1,0), which is why n(1,1) = 1.
  idmat ids(7, 1);
  const std::size_t f[7] = {0, 1, 2, 0, 3, 1, 2};
  for (int k = 0; k < 7; ++k) ids(k) = f[k];
  dmat n;
  ASSERT_EQ(tolv::mesh::calculate_face_normal(V, ids, n), 0);
  ASSERT_EQ(n.cols(), 2);
  EXPECT_EQ(n(2, 0), 1);
  EXPECT_EQ(n(1, 1), 1);

  // Vertex ids run 0 to 3, so id 4 makes the call return no_normal.
  ids(4) = 4;  // no vertex 4
  int status = 0;
  capture_out([&] { status = tolv::mesh::calculate_face_normal(V, ids, n); });
  EXPECT_EQ(status, tolv::mesh::mesh_calculate_code::no_normal);
}

TEST(MeshNormals, FrameFallsBackToTheSecondSide)
{
  // The first side of face 0 is shorter than the mesh tolerance.
  auto mesh = make_mesh({0, 0, 0, 1e-16, 0, 0, 0, 1, 0}, {0, 1, 2});
  ASSERT_TRUE(mesh);
  dmat n(3, 1), frames;
  n(2) = 1;
  ASSERT_EQ(tolv::mesh::define_face_local_crossframe(*mesh, n, frames), 0);
  // The second side is (-1e-16,1,0), with length len. u is that side divided by len, and v = n x u
  // = (-u1, u0, 0), so v starts near -1.
  const double len = std::sqrt(1 + 1e-32);
  EXPECT_NEAR(frames(0, 0), -1e-16 / len, 1e-30);
  EXPECT_NEAR(frames(1, 0), 1 / len, 1e-15);
  EXPECT_NEAR(frames(3, 0), -1, 1e-15);  // v = n x u

  // All three corners lie on the x axis within 2e-16 of each other, so no side gives a direction.
  auto flat = make_mesh({0, 0, 0, 1e-16, 0, 0, 2e-16, 0, 0}, {0, 1, 2});
  ASSERT_TRUE(flat);
  int status = 0;
  const std::string err = capture_err([&] { status = tolv::mesh::define_face_local_crossframe(*flat, n, frames); });
  EXPECT_EQ(status, tolv::mesh::mesh_calculate_code::no_frame);
  EXPECT_EQ(err, "-- [ ERROR ] definite face reference!!!\n");

  // A normal along the first side leaves no second direction.
  auto tri = make_mesh({0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2});
  // This normal is parallel to the first side (1,0,0), so n x u has zero length.
  dmat along(3, 1);
  along(0) = 1;
  const std::string err2 = capture_err([&] { status = tolv::mesh::define_face_local_crossframe(*tri, along, frames); });
  EXPECT_EQ(status, tolv::mesh::mesh_calculate_code::no_frame);
  EXPECT_EQ(err2, "-- [ ERROR ] define local frame, norm small 0\n");
}

TEST(MeshNormals, VertexAndEdgeNormalsAtBoundariesFoldsAndLooseVertices)
{
  // Two triangles folded onto each other across edge 0-1, and vertex 4 used
  // by no face.
  auto mesh = make_mesh({0, 0, 0, 1, 0, 0, 0, 1, 0, 0.5, 1, 0, 9, 9, 9}, {0, 1, 2, 1, 0, 3});
  ASSERT_TRUE(mesh);
  dmat fn, vn, en;
  ASSERT_EQ(tolv::mesh::calculate_face_normal(*mesh, fn), 0);
  EXPECT_EQ(fn(2, 0), 1);
  EXPECT_EQ(fn(2, 1), -1);
  // Vertex 0 lies on both the +z and the -z face, and the two cancel. Vertex 2 lies on face 0
  // only. The loose vertex 4 gets zeros without an error.
  ASSERT_EQ(tolv::mesh::calculate_vertex_normal(*mesh, fn, vn), 0);
  for (int r = 0; r < 3; ++r) {
    EXPECT_EQ(vn(r, 4), 0) << "loose vertex";
    EXPECT_EQ(vn(r, 0), 0) << "vertex on both folded faces";
  }
  EXPECT_EQ(vn(2, 2), 1);

  int status = -1;
  // Edge 0-1 cancels in the same way, giving one warning, yet the status is 0 and the column is
  // zero.
  const std::string err = capture_err([&] { status = tolv::mesh::calculate_edge_normal(*mesh, fn, en); });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(err, "-- [ WARNING ] zeros length of edge norm\n");
  const std::size_t e01 = mesh->adj_verts_edge(0, 1), e02 = mesh->adj_verts_edge(0, 2);
  for (int r = 0; r < 3; ++r) EXPECT_EQ(en(r, e01), 0);
  EXPECT_EQ(en(2, e02), 1);  // a boundary edge takes its only face's normal

  // An edge without faces fails after zeroing its column.
  mesh->halfedge_face[2 * e02] = tolv::mesh::INVALID_ID;
  mesh->halfedge_face[2 * e02 + 1] = tolv::mesh::INVALID_ID;
  const std::string err2 = capture_err([&] { status = tolv::mesh::calculate_edge_normal(*mesh, fn, en); });
  EXPECT_EQ(status, tolv::mesh::mesh_calculate_code::no_face);
  EXPECT_NE(err2.find("-- [ ERROR ] edge no adj face.\n"), std::string::npos);
  // The column held +z from the previous call, so this shows it was zeroed before the error.
  EXPECT_EQ(en(2, e02), 0);
}

}  // namespace
