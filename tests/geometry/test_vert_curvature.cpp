// Vertex curvature (edge shape operators and least squares) and face
// curvature on flat meshes, spheres, cylinders and a scan.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "geometry/vert_curvature.hpp"
#include "tests/geometry/kernel_fixtures.hpp"
#include "tests/support/test_support.hpp"
#include "mesh/vec3.hpp"

namespace {

using namespace kernel_fixtures;

double dot3(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

int ls_curvature(const tri_mesh& mesh, dmat& curv, dmat& dir)
{
  int status = -1;
  capture_out([&] { status = tolv::mesh::calculate_vert_curvature_tensor_with_ls(mesh, curv, dir); });
  return status;
}

// Two coplanar triangles: the clamped dihedral cosine gives
// theta = acos(1 - 1e-15) and phi = pi + theta, so the interior edge weighs
// -2 |e| sin(theta / 2), about -4.47e-8 |e|, and every vertex tensor (all
// four reach the edge) is 0.5 w t t^T with trace 0.5 w.
TEST(EdgeShapeTensor, CoplanarEdgeWeight)
{
  mesh_data d;
  d.add(0, 0, 0);
  d.add(2, 0, 0);
  d.add(2, 1, 0);
  d.add(0, 1, 0);
  d.tri(0, 1, 2);
  d.tri(0, 2, 3);
  auto mesh = build(d);
  ASSERT_TRUE(mesh);
  dmat T;
  int status = -1;
  const std::string out = capture_out([&] { status = tolv::mesh::calculate_vert_curvature_tensor(*mesh, T); });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out, "-- calculate edge shape...\n-- calculate vertex shape...\n");
  const double e = std::sqrt(5.0);
  const double theta = std::acos(1.0 - 1e-15);
  EXPECT_NEAR(theta, 4.4703483581542975e-08, 1e-22);
  const double w = 2 * e * std::cos((tolv::pi + theta) / 2);
  EXPECT_NEAR(w / e, -4.47e-8, 1e-10);
  ASSERT_EQ(T.cols(), 4);
  for (long v = 0; v < 4; ++v) {
    EXPECT_NEAR(T(0, v) + T(4, v) + T(8, v), 0.5 * w, 1e-20) << v;
    EXPECT_NEAR(T(8, v), 0.0, 1e-25);  // across the edge, within the plane
  }
}

// Eigenvalues (-3, 0.5, 2) keep -3 and 2 with 2 first; (1, 1, 1) drops the
// first and puts the second first. A rotated tensor carries its directions.
TEST(EdgeShapeTensor, EigenvalueOrder)
{
  struct row {
    std::vector<double> eigen;
    double first, second;
    int first_axis, second_axis;
  };
  const std::vector<row> cases = {
      {{-3, 0.5, 2}, 2, -3, 2, 0},
      {{1, 1, 1}, 1, 1, 1, 2},
      {{0.1, -0.2, 0.0}, 0.1, -0.2, 0, 1},
  };
  // Q: rotation about z by 30 degrees.
  const double c = std::cos(0.5235987755982988), s = std::sin(0.5235987755982988);
  const double Q[9] = {c, s, 0, -s, c, 0, 0, 0, 1};
  for (const auto& r : cases) {
    for (const bool rotated : {false, true}) {
      double A[9] = {0};
      for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
          for (int k = 0; k < 3; ++k) {
            const double qi = rotated ? Q[i + 3 * k] : (i == k), qj = rotated ? Q[j + 3 * k] : (j == k);
            A[i + 3 * j] += qi * r.eigen[k] * qj;
          }
        }
      }
      double curv[2], dir[6];
      tolv::mesh::tensor_principal_curvature(A, curv, dir);
      EXPECT_NEAR(curv[0], r.first, 1e-14);
      EXPECT_NEAR(curv[1], r.second, 1e-14);
      if (r.eigen[0] == r.eigen[1] && rotated) continue;  // any basis of the eigenspace
      const double* q0 = rotated ? Q + 3 * r.first_axis : nullptr;
      const double* q1 = rotated ? Q + 3 * r.second_axis : nullptr;
      const double e0[3] = {double(r.first_axis == 0), double(r.first_axis == 1), double(r.first_axis == 2)};
      const double e1[3] = {double(r.second_axis == 0), double(r.second_axis == 1), double(r.second_axis == 2)};
      EXPECT_NEAR(std::fabs(dot3(dir, q0 ? q0 : e0)), 1.0, 1e-12);
      EXPECT_NEAR(std::fabs(dot3(dir + 3, q1 ? q1 : e1)), 1.0, 1e-12);
    }
  }
  const double bad[9] = {1, 0, 0, 0, NAN, 0, 0, 0, 1};
  double curv[2], dir[6];
  tolv::mesh::tensor_principal_curvature(bad, curv, dir);
  EXPECT_TRUE(std::isnan(curv[0]) && std::isnan(curv[1]) && std::isnan(dir[0]));
}

// Least squares on an icosphere of radius R (2,562 vertices): both values
// within 5% of 1/R, the smaller first, directions orthonormal and tangent;
// the shape-operator path gives two positive values, the larger first.
TEST(VertCurvature, SphereCurvatures)
{
  const double R = 2.0;
  auto mesh = build(icosphere(4, R));
  ASSERT_TRUE(mesh);
  ASSERT_GE(mesh->verts_num, 2500u);
  dmat curv, dir;
  ASSERT_EQ(ls_curvature(*mesh, curv, dir), 0);
  ASSERT_EQ(curv.rows(), 2);
  ASSERT_EQ(dir.rows(), 6);
  const dmat& V = *mesh->verts;
  for (std::size_t v = 0; v < mesh->verts_num; ++v) {
    EXPECT_NEAR(curv(0, v) * R, 1.0, 0.05) << v;
    EXPECT_NEAR(curv(1, v) * R, 1.0, 0.05) << v;
    EXPECT_LE(curv(0, v), curv(1, v)) << v;
    const double* d = &dir(0, v);
    EXPECT_NEAR(dot3(d, d), 1.0, 1e-12);
    EXPECT_NEAR(dot3(d + 3, d + 3), 1.0, 1e-12);
    EXPECT_NEAR(dot3(d, d + 3), 0.0, 1e-12);
    EXPECT_NEAR(dot3(d, &V(0, v)) / R, 0.0, 0.05);
  }
  dmat curv3, dir3;
  int status = -1;
  capture_out([&] { status = tolv::mesh::calculate_vert_curvature(*mesh, curv3, dir3); });
  ASSERT_EQ(status, 0);
  for (std::size_t v = 0; v < mesh->verts_num; ++v) {
    EXPECT_GT(curv3(1, v), 0.0) << v;
    EXPECT_GE(curv3(0, v), curv3(1, v)) << v;
  }
}

// Open cylinder of radius R: (0, 1/R) within 5% at interior vertices, the
// smaller along the axis; boundary vertices (0, 0); faces with interior
// corners only carry the same values, their first direction along the axis.
TEST(VertCurvature, CylinderCurvatures)
{
  const double R = 1.5;
  const std::size_t n = 48, rows = 20;
  auto mesh = build(cylinder(n, rows, R, 2 * tolv::pi * R / n));
  ASSERT_TRUE(mesh);
  dmat curv, dir;
  ASSERT_EQ(ls_curvature(*mesh, curv, dir), 0);
  for (std::size_t v = 0; v < mesh->verts_num; ++v) {
    if (mesh->vert_flag[v] & tolv::mesh::BOUNDARY_FLAG) {
      EXPECT_EQ(curv(0, v), 0.0);
      EXPECT_EQ(curv(1, v), 0.0);
      continue;
    }
    EXPECT_NEAR(curv(0, v) * R, 0.0, 0.05) << v;
    EXPECT_NEAR(curv(1, v) * R, 1.0, 0.05) << v;
    EXPECT_NEAR(std::fabs(dir(2, v)), 1.0, 0.05) << v;
  }
  dmat curv3, dir3;
  int status = -1;
  capture_out([&] { status = tolv::mesh::calculate_vert_curvature(*mesh, curv3, dir3); });
  ASSERT_EQ(status, 0);
  for (long k = 0; k < curv3.size(); ++k) ASSERT_TRUE(std::isfinite(curv3(k))) << k;

  dmat fc, fd;
  capture_out([&] { status = tolv::mesh::calculate_face_curvature(*mesh, fc, fd); });
  ASSERT_EQ(status, 0);
  ASSERT_EQ(fc.cols(), static_cast<long>(mesh->faces_num));
  for (std::size_t f = 0; f < mesh->faces_num; ++f) {
    bool interior = true;
    for (int k = 0; k < 3; ++k) {
      interior = interior && !(mesh->vert_flag[(*mesh->faces)(3 * f + k)] & tolv::mesh::BOUNDARY_FLAG);
    }
    EXPECT_NEAR(dot3(&fd(0, f), &fd(0, f)), 1.0, 1e-12);
    EXPECT_NEAR(dot3(&fd(0, f), &fd(3, f)), 0.0, 1e-12);
    if (!interior) continue;
    EXPECT_NEAR(fc(0, f) * R, 0.0, 0.05) << f;
    EXPECT_NEAR(fc(1, f) * R, 1.0, 0.05) << f;
    EXPECT_NEAR(std::fabs(fd(2, f)), 1.0, 0.05) << f;
  }
}

// A vertex whose four one-ring edges run along two perpendicular tangent
// directions (a quad's centre on a cylinder of square cells) leaves the fit
// rank-deficient: it takes the minimum-norm tensor, finite and bounded,
// instead of whatever a near-singular inverse gives.
TEST(VertCurvature, RankDeficientFitStaysBounded)
{
  const double R = 1.0;
  const std::size_t n = 32, rows = 6;
  // Rings 2 R sin(pi / n) apart make the cells square in the centres'
  // tangent planes.
  const double h = 2 * R * std::sin(tolv::pi / n);
  mesh_data d = cylinder(n, rows, R, h);
  mesh_data quads;
  quads.v = d.v;
  for (std::size_t j = 0; j < rows; ++j) {
    for (std::size_t i = 0; i < n; ++i) {
      const double a = 2 * tolv::pi * (static_cast<double>(i) + 0.5) / static_cast<double>(n);
      const std::size_t c = quads.add(R * std::cos(a), R * std::sin(a), h * (static_cast<double>(j) + 0.5));
      const std::size_t p = i + n * j, q = (i + 1) % n + n * j, r = q + n, s = p + n;
      quads.tri(p, q, c);
      quads.tri(q, r, c);
      quads.tri(r, s, c);
      quads.tri(s, p, c);
    }
  }
  auto mesh = build(quads);
  ASSERT_TRUE(mesh);
  dmat curv, dir;
  ASSERT_EQ(ls_curvature(*mesh, curv, dir), 0);
  for (std::size_t v = 0; v < mesh->verts_num; ++v) {
    if (mesh->vert_flag[v] & tolv::mesh::BOUNDARY_FLAG) continue;
    EXPECT_GT(curv(0, v) * R, -0.1) << v;
    EXPECT_LT(curv(1, v) * R, 1.1) << v;
  }
}

// A planar interior vertex fits the zero tensor; its directions are the
// frame axes: x = n x (1, 0, 0), y = n x x, or with (0, 1, 0) when the
// normal lies along the x axis. Boundary vertices get (0, 0) and their frame.
TEST(VertCurvature, PlanarVerticesAndFrames)
{
  struct row {
    const char* name;
    int axis_a, axis_b;  // the plane's coordinates
    std::vector<double> x, y;
  };
  const std::vector<row> cases = {
      {"xy plane, normal +z", 0, 1, {0, 1, 0}, {-1, 0, 0}},
      {"yz plane, normal +x", 1, 2, {0, 0, 1}, {0, -1, 0}},
  };
  for (const auto& c : cases) {
    mesh_data d = polygon_fan(7, 1.0);
    for (std::size_t v = 0; v < d.v.size() / 3; ++v) {
      const double a = d.v[3 * v], b = d.v[3 * v + 1];
      d.v[3 * v] = d.v[3 * v + 1] = d.v[3 * v + 2] = 0;
      d.v[3 * v + c.axis_a] = a;
      d.v[3 * v + c.axis_b] = b;
    }
    auto mesh = build(d);
    ASSERT_TRUE(mesh);
    dmat curv, dir;
    ASSERT_EQ(ls_curvature(*mesh, curv, dir), 0) << c.name;
    for (long v = 0; v < 8; ++v) {
      EXPECT_NEAR(curv(0, v), 0.0, 1e-14) << c.name << v;
      EXPECT_NEAR(curv(1, v), 0.0, 1e-14) << c.name << v;
      for (int r = 0; r < 3; ++r) {
        EXPECT_NEAR(dir(r, v), c.x[r], 1e-14) << c.name << v;
        EXPECT_NEAR(dir(3 + r, v), c.y[r], 1e-14) << c.name << v;
      }
    }
  }
}

// A vertex in no face keeps the world axes and zero curvature instead of
// failing the whole mesh.
TEST(VertCurvature, UnusedVertexDoesNotFailTheMesh)
{
  mesh_data d = icosphere(2, 1.0);
  const std::size_t lone = d.add(5, 5, 5);
  auto mesh = build(d);
  ASSERT_TRUE(mesh);
  dmat curv, dir;
  ASSERT_EQ(ls_curvature(*mesh, curv, dir), 0);
  EXPECT_EQ(curv(0, lone), 0.0);
  EXPECT_EQ(curv(1, lone), 0.0);
  const std::vector<double> axes = {1, 0, 0, 0, 1, 0};
  for (int r = 0; r < 6; ++r) EXPECT_EQ(dir(r, lone), axes[r]);
  dmat fc, fd;
  int status = -1;
  capture_out([&] { status = tolv::mesh::calculate_face_curvature(*mesh, fc, fd); });
  EXPECT_EQ(status, 0);
}

// Face transfer on the hexagon: each face has one interior corner (the
// centre), so it gets the centre's values divided by 3 and, the surface
// being flat, the centre's direction; a face of three boundary corners gets
// (0, 0) and its first side's direction.
TEST(FaceCurvature, TransferFromCorners)
{
  mesh_data d = polygon_fan(6, 1.0);
  const std::size_t extra = d.add(1.5, 1.0, 0.0);
  d.tri(1, extra, 2);
  auto mesh = build(d);
  ASSERT_TRUE(mesh);
  dmat vc(2, 8), vd(6, 8);
  vc(0, 0) = 3;
  vc(1, 0) = 6;
  const double u[3] = {0.6, 0.8, 0};
  for (int r = 0; r < 3; ++r) vd(r, 0) = u[r];
  for (long v = 1; v < 8; ++v) {
    vc(0, v) = 100;
    vd(0, v) = 1;
  }
  dmat fc, fd;
  ASSERT_EQ(tolv::mesh::calculate_face_curvature(*mesh, vc, vd, fc, fd), 0);
  ASSERT_EQ(fc.cols(), 7);
  ASSERT_EQ(fd.rows(), 6);
  for (long f = 0; f < 6; ++f) {
    EXPECT_NEAR(fc(0, f), 1.0, 1e-15);
    EXPECT_NEAR(fc(1, f), 2.0, 1e-15);
    for (int r = 0; r < 3; ++r) EXPECT_NEAR(fd(r, f), u[r], 1e-15);
    const double v_dir[3] = {-0.8, 0.6, 0};
    for (int r = 0; r < 3; ++r) EXPECT_NEAR(fd(3 + r, f), v_dir[r], 1e-15);
  }
  EXPECT_EQ(fc(0, 6), 0.0);
  EXPECT_EQ(fc(1, 6), 0.0);
  const dmat& V = *mesh->verts;
  const double side[3] = {V(0, 1) - V(0, extra), V(1, 1) - V(1, extra), 0};
  const double len = std::sqrt(dot3(side, side));
  for (int r = 0; r < 3; ++r) EXPECT_NEAR(fd(r, 6), side[r] / len, 1e-15);

  // Interior corners only: the plain mean of their values.
  mesh_data closed = icosphere(1, 1.0);
  auto sphere = build(closed);
  dmat sc(2, static_cast<long>(sphere->verts_num)), sd(6, static_cast<long>(sphere->verts_num));
  for (std::size_t v = 0; v < sphere->verts_num; ++v) {
    sc(0, v) = static_cast<double>(v);
    sc(1, v) = 1.0;
    for (int r = 0; r < 3; ++r) sd(r, v) = (*sphere->verts)(r, v);  // along the normal: rotated, then normalised
  }
  ASSERT_EQ(tolv::mesh::calculate_face_curvature(*sphere, sc, sd, fc, fd), 0);
  for (std::size_t f = 0; f < sphere->faces_num; ++f) {
    double mean = 0;
    for (int k = 0; k < 3; ++k) mean += static_cast<double>((*sphere->faces)(3 * f + k)) / 3;
    EXPECT_NEAR(fc(0, f), mean, 1e-12);
    EXPECT_NEAR(fc(1, f), 1.0, 1e-15);
  }
}

TEST(FaceCurvature, ShortInputsAreRefused)
{
  auto mesh = build(polygon_fan(6, 1.0));
  dmat fc(1, 1), fd;
  int status = 0;
  const std::string out =
      capture_out([&] { status = tolv::mesh::calculate_face_curvature(*mesh, dmat(2, 6), dmat(6, 7), fc, fd); });
  EXPECT_EQ(status, 1);
  EXPECT_EQ(out, "-- [ ERROR ] face curvature: vertex curvature 2 x 6 and directions 6 x 7 for 7 vertices\n");
  EXPECT_EQ(fc.rows(), 1);
}

// Every curvature value of a real scan is finite, on both vertex paths and
// on the faces.
TEST(VertCurvature, ScanValuesAreFinite)
{
  auto mesh = tolv::mesh::create_mesh<tri_mesh>(tess_test::test_data("meshes/bunny_npm.off"));
  ASSERT_TRUE(mesh);
  dmat a, b, c, d, e, f;
  int s1 = -1, s2 = -1, s3 = -1;
  capture_out([&] {
    s1 = tolv::mesh::calculate_vert_curvature_tensor_with_ls(*mesh, a, b);
    s2 = tolv::mesh::calculate_vert_curvature(*mesh, c, d);
    s3 = tolv::mesh::calculate_face_curvature(*mesh, e, f);
  });
  ASSERT_EQ(s1, 0);
  ASSERT_EQ(s2, 0);
  ASSERT_EQ(s3, 0);
  for (const dmat* m : {&a, &b, &c, &d, &e, &f}) {
    ASSERT_GT(m->size(), 0);
    for (long k = 0; k < m->size(); ++k) ASSERT_TRUE(std::isfinite((*m)(k))) << k;
  }
}

}  // namespace
