// Tetrahedral volumes, deformation gradients, boundary triangles and the
// first Betti number.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "geometry/tet_boundary.hpp"
#include "geometry/tet_measure.hpp"
#include "tests/geometry/kernel_fixtures.hpp"
#include "mesh/vec3.hpp"

namespace {

using kernel_fixtures::capture_err;
using kernel_fixtures::capture_out;
using tolv::dmat;
using umat = pelmora::matrix::matrix<unsigned long>;

// Builds a 3 x n matrix whose column i holds the coordinates of point i, the layout the
// tetrahedron kernels read vertices in.
dmat points(const std::vector<std::vector<double>>& p)
{
  dmat m(3, static_cast<long>(p.size()));
  for (std::size_t i = 0; i < p.size(); ++i) {
    for (int r = 0; r < 3; ++r) m(r, i) = p[i][r];
  }
  return m;
}

// Builds a 4 x n matrix with one column of vertex ids per tetrahedron; a single-element list gives
// a one-column mesh for tet_volume.
umat tets(const std::vector<std::vector<std::size_t>>& t)
{
  umat m(4, static_cast<long>(t.size()));
  for (std::size_t i = 0; i < t.size(); ++i) {
    for (int r = 0; r < 4; ++r) m(r, i) = t[i][r];
  }
  return m;
}

// Columns 0 to 3 form the corner tetrahedron of volume 1/6; column 4, (1, 1, 1), gives a second
// tetrahedron for the other volume cases.
const dmat unit_corner = points({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}});

// The volume is signed: swapping two vertices negates it. For (1, 2, 3, 4) the edges from (1, 0,
// 0) are (-1, 1, 0), (-1, 0, 1) and (0, 1, 1), with determinant 2, so the volume is 2 / 6 = 1/3.
TEST(TetVolume, SignFollowsVertexOrder)
{
  struct row {
    std::vector<std::size_t> ids;
    double volume;
  };
  const std::vector<row> cases = {
      {{0, 1, 2, 3}, 1.0 / 6},
      {{0, 1, 3, 2}, -1.0 / 6},
      {{1, 2, 3, 4}, 1.0 / 3},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(tolv::mesh::tet_volume(unit_corner, tets({c.ids}), 0), c.volume, 1e-15);
  }
  const dmat flat = points({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}});
  // Four coplanar points must give exactly zero, not merely a small value.
  EXPECT_EQ(tolv::mesh::tet_volume(flat, tets({{0, 1, 2, 3}}), 0), 0.0);
}

TEST(TetVolume, MeshVolumesIncludingEmpty)
{
  dmat vol;
  // The result has one row per tetrahedron and a single column, so the reversed second tetrahedron
  // shows up as -1/6.
  EXPECT_EQ(tolv::mesh::calculate_tets_volume(unit_corner, tets({{0, 1, 2, 3}, {0, 1, 3, 2}}), vol), 0);
  ASSERT_EQ(vol.rows(), 2);
  ASSERT_EQ(vol.cols(), 1);
  EXPECT_NEAR(vol(0), 1.0 / 6, 1e-15);
  EXPECT_NEAR(vol(1), -1.0 / 6, 1e-15);
  // A mesh with zero columns still succeeds and yields a 0 x 1 result.
  EXPECT_EQ(tolv::mesh::calculate_tets_volume(unit_corner, umat(4, 0), vol), 0);
  EXPECT_EQ(vol.rows(), 0);
  EXPECT_EQ(vol.cols(), 1);
}

// F maps the rest mesh onto the same mesh, the mesh scaled by 2 and the mesh
// rotated by R: I, 2I and R for every tetrahedron.
TEST(TetDeformGrad, IdentityScaleAndRotation)
{
  // The fifth vertex is lifted to z = 1.5 so that the second tetrahedron is not flat.
  const dmat rest = points({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1.5}});
  const umat T = tets({{0, 1, 2, 3}, {1, 2, 3, 4}});
  const double c = std::cos(0.7), s = std::sin(0.7);
  // Rotation about the axis (1, 1, 1) / sqrt 3 by 0.7 radians, column-major.
  const double k = 1 / std::sqrt(3.0);
  double R[9];
  for (int col = 0; col < 3; ++col) {
    for (int r = 0; r < 3; ++r) {
      // Entries of the cross-product matrix of the unit axis (k, k, k): zero on the diagonal, -k
      // where col is r + 1 mod 3, and k elsewhere. Added to c I + (1 - c) k k^T, this gives the
      // rotation matrix.
      const double cross = (r == col) ? 0 : ((col == (r + 1) % 3) ? -k : k);
      R[r + 3 * col] = (r == col ? c : 0) + (1 - c) * k * k + s * cross;
    }
  }
  dmat scaled = rest, rotated = rest;
  for (long i = 0; i < rest.size(); ++i) scaled(i) = 2 * rest(i);
  for (long v = 0; v < rest.cols(); ++v) {
    for (int r = 0; r < 3; ++r) {
      // Applies R to each vertex, reading R column-major: R[r + 3 c] is row r, column c.
      rotated(r, v) = R[r] * rest(0, v) + R[r + 3] * rest(1, v) + R[r + 6] * rest(2, v);
    }
  }
  struct row {
    const dmat* deformed;
    std::vector<double> F;
  };
  // The expected gradients are compared entry by entry with F's nine rows, so F must store each 3
  // x 3 gradient in the same column-major order as R.
  const std::vector<row> cases = {
      {&rest, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
      {&scaled, {2, 0, 0, 0, 2, 0, 0, 0, 2}},
      {&rotated, std::vector<double>(R, R + 9)},
  };
  for (const auto& cs : cases) {
    dmat F;
    EXPECT_EQ(tolv::mesh::calculate_tets_deform_grad(rest, T, *cs.deformed, T, F), 0);
    ASSERT_EQ(F.rows(), 9);
    ASSERT_EQ(F.cols(), 2);
    for (long t = 0; t < 2; ++t) {
      for (int k9 = 0; k9 < 9; ++k9) EXPECT_NEAR(F(k9, t), cs.F[k9], 1e-12) << "tet " << t << " entry " << k9;
    }
  }
  dmat F;
  // With no tetrahedra the output is 9 x 0, keeping its row count.
  EXPECT_EQ(tolv::mesh::calculate_tets_deform_grad(rest, umat(4, 0), rest, umat(4, 0), F), 0);
  EXPECT_EQ(F.rows(), 9);
  EXPECT_EQ(F.cols(), 0);
}

TEST(TetDeformGrad, IncompatibleMeshesLeaveOutputUntouched)
{
  dmat F(2, 2);
  F(0) = 7;
  int status = 0;
  const std::string err = capture_err(
      [&] { status = tolv::mesh::calculate_tets_deform_grad(unit_corner, umat(4, 5), unit_corner, umat(4, 6), F); });
  EXPECT_EQ(status, 1);
  EXPECT_EQ(err, "# [ ERROR ] Input two tet meshes are not compatible.\n");
  EXPECT_EQ(F.rows(), 2);
  EXPECT_EQ(F(0), 7);
}

// A flat rest tetrahedron gets a NaN column and one warning; its neighbours
// keep their gradients and the call succeeds.
TEST(TetDeformGrad, SingularRestTetrahedronGetsNaN)
{
  // Vertex 4, (1, 1, 0), lies in the plane of vertices 0, 1 and 2, so tetrahedra 1 and 3 below
  // have zero rest volume.
  const dmat rest = points({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}});
  const umat T = tets({{0, 1, 2, 3}, {0, 1, 2, 4}, {0, 2, 1, 3}, {0, 4, 1, 2}});
  dmat F;
  int status = -1;
  const std::string err = capture_err([&] { status = tolv::mesh::calculate_tets_deform_grad(rest, T, rest, T, F); });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(err, "# [ WARNING ] 2 tetrahedra with a singular rest edge matrix get NaN gradients (first: 1).\n");
  for (long t = 0; t < 4; ++t) {
    const bool flat = t == 1 || t == 3;
    for (int k = 0; k < 9; ++k) {
      if (flat) {
        EXPECT_TRUE(std::isnan(F(k, t)));
      } else {
        // Rest and deformed meshes are the same, so each non-flat gradient is the identity.
        // Column-major entries 0, 4 and 8 are its diagonal, including for tetrahedron 2 with its
        // reversed order.
        EXPECT_NEAR(F(k, t), k % 4 == 0 ? 1.0 : 0.0, 1e-14);
      }
    }
  }
}

// Checks the status with EXPECT rather than ASSERT, so B is returned, and can be inspected, even
// when extraction fails.
umat boundary_of(const umat& T, int expect_status = 0)
{
  umat B;
  EXPECT_EQ(tolv::mesh::extract_tetmesh_bound(T, B), expect_status);
  return B;
}

// Turns each 3-row column into a vector so that whole face lists compare with EXPECT_EQ.
std::vector<std::vector<std::size_t>> columns(const umat& B)
{
  std::vector<std::vector<std::size_t>> out;
  for (long c = 0; c < B.cols(); ++c) out.push_back({B(0, c), B(1, c), B(2, c)});
  return out;
}

TEST(TetBoundary, OneTetrahedronInKeyOrderWithOutwardFaces)
{
  const umat B = boundary_of(tets({{0, 1, 2, 3}}));
  const std::vector<std::vector<std::size_t>> expected = {{2, 1, 0}, {1, 3, 0}, {3, 2, 0}, {2, 3, 1}};
  EXPECT_EQ(columns(B), expected);
  // Outward: each face's normal points away from the fourth vertex.
  const double centre[3] = {0.25, 0.25, 0.25};
  // For vertices f0, f1 and f2, (f1 - f0) x (f2 - f0) is the face normal. A positive dot product
  // with f0 minus the centroid (0.25, 0.25, 0.25) means it points outward.
  for (const auto& f : expected) {
    double a[3], b[3], n[3], m[3];
    for (int r = 0; r < 3; ++r) {
      a[r] = unit_corner(r, f[1]) - unit_corner(r, f[0]);
      b[r] = unit_corner(r, f[2]) - unit_corner(r, f[0]);
      m[r] = unit_corner(r, f[0]) - centre[r];
    }
    n[0] = a[1] * b[2] - a[2] * b[1];
    n[1] = a[2] * b[0] - a[0] * b[2];
    n[2] = a[0] * b[1] - a[1] * b[0];
    EXPECT_GT(n[0] * m[0] + n[1] * m[1] + n[2] * m[2], 0);
  }
}

// Solid torus: a ring of n triangular prisms, each split into three
// positively oriented tetrahedra.
umat tet_ring(std::size_t n, dmat& verts)
{
  // Each ring position i gets three vertices: radius 3 and radius 4 at z = 0, and radius 3.5 at z
  // = 1. This is a triangular cross-section whose centroid lies at radius 3.5, height 1/3.
  verts.resize(3, static_cast<long>(3 * n));
  for (std::size_t i = 0; i < n; ++i) {
    const double a = 2 * tolv::pi * static_cast<double>(i) / static_cast<double>(n);
    const double rr[3] = {3.0, 4.0, 3.5}, zz[3] = {0.0, 0.0, 1.0};
    for (int k = 0; k < 3; ++k) {
      verts(0, 3 * i + k) = rr[k] * std::cos(a);
      verts(1, 3 * i + k) = rr[k] * std::sin(a);
      verts(2, 3 * i + k) = zz[k];
    }
  }
  std::vector<std::vector<std::size_t>> list;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t a0 = 3 * i, b0 = a0 + 1, c0 = a0 + 2;
    // The modulo joins the last prism to the first, closing the ring into a solid torus.
    const std::size_t a1 = 3 * ((i + 1) % n), b1 = a1 + 1, c1 = a1 + 2;
    for (std::vector<std::size_t> t :
         {std::vector<std::size_t>{a0, b0, c0, a1}, std::vector<std::size_t>{b0, c0, a1, b1},
          std::vector<std::size_t>{c0, a1, b1, c1}}) {
      // Swapping two vertices of a tetrahedron with negative volume makes every tetrahedron
      // positively oriented, as the boundary and Betti code expect.
      if (tolv::mesh::tet_volume(verts, tets({t}), 0) < 0) std::swap(t[2], t[3]);
      list.push_back(t);
    }
  }
  return tets(list);
}

TEST(TetBetti, BoundariesAndBettiNumbers)
{
  dmat ring_verts;
  const umat ring = tet_ring(12, ring_verts);
  struct row {
    std::string name;
    umat T;
    long faces;
    int betti;
    std::string components;
  };
  // Expected face counts: two tetrahedra sharing a face give 4 + 4 - 2 = 6, and the ring gives 12
  // prisms x 6 side triangles = 72. The huge-id case shows that vertex ids need not be dense.
  const std::vector<row> cases = {
      {"one tetrahedron", tets({{0, 1, 2, 3}}), 4, 0, "1"},
      {"two sharing a face", tets({{0, 1, 2, 3}, {0, 2, 1, 4}}), 6, 0, "1"},
      {"two disjoint", tets({{0, 1, 2, 3}, {4, 5, 6, 7}}), 8, 0, "2"},
      {"ring of tetrahedra", ring, 72, 1, "1"},
      {"huge ids", tets({{0, 1, 2, std::size_t(1) << 60}}), 4, 0, "1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(boundary_of(c.T).cols(), c.faces) << c.name;
    int betti = -2;
    // The component count is printed to stdout, so the output is captured and searched for it.
    const std::string out = capture_out([&] { betti = tolv::mesh::cal_tetmesh_first_betti(c.T); });
    EXPECT_EQ(betti, c.betti) << c.name;
    EXPECT_NE(out.find("-- components number: " + c.components + "\n"), std::string::npos) << c.name << out;
  }
  // Every boundary face of the ring points away from the ring's core circle.
  const umat B = boundary_of(ring);
  for (long f = 0; f < B.cols(); ++f) {
    double c[3] = {0, 0, 0}, a[3], b[3];
    for (int k = 0; k < 3; ++k) {
      for (int r = 0; r < 3; ++r) c[r] += ring_verts(r, B(k, f)) / 3;
    }
    for (int r = 0; r < 3; ++r) {
      a[r] = ring_verts(r, B(1, f)) - ring_verts(r, B(0, f));
      b[r] = ring_verts(r, B(2, f)) - ring_verts(r, B(0, f));
    }
    const double n[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    const double len = std::hypot(c[0], c[1]);
    // The nearest point of the core circle (radius 3.5, z = 1/3) to the face centroid; the normal
    // must point from it to the centroid.
    const double core[3] = {c[0] / len * 3.5, c[1] / len * 3.5, 1.0 / 3};
    EXPECT_GT(n[0] * (c[0] - core[0]) + n[1] * (c[1] - core[1]) + n[2] * (c[2] - core[2]), 0) << f;
  }
}

// Failures are -1, a value no Betti number takes.
TEST(TetBetti, FailuresReportMinusOne)
{
  // All three tetrahedra share triangle (0, 1, 2), so no boundary can be extracted: the call
  // returns 1, lists the face and its tetrahedra on stdout, and leaves B unchanged.
  const umat three_on_a_face = tets({{0, 1, 2, 3}, {0, 2, 1, 4}, {0, 1, 2, 5}});
  umat B(3, 1);
  B(0) = 9;
  int status = 0;
  const std::string out = capture_out([&] { status = tolv::mesh::extract_tetmesh_bound(three_on_a_face, B); });
  EXPECT_EQ(status, 1);
  EXPECT_EQ(out,
            "-- appear one face with many tets: \n   the face with verts: 0, 1, 2\n   the adjacent tets: 0 1 2 \n");
  EXPECT_EQ(B.cols(), 1);
  EXPECT_EQ(B(0), 9);

  struct row {
    std::string name;
    umat T;
  };
  // Every case must return -1: a non-manifold face, no tetrahedra, an edge-only contact, two
  // tetrahedra with the same orientation on their shared face, and a matrix with the wrong row
  // count.
  const std::vector<row> cases = {
      {"three tetrahedra on one triangle", three_on_a_face},
      {"empty list", umat(4, 0)},
      {"two tetrahedra touching along an edge", tets({{0, 1, 2, 3}, {0, 1, 4, 5}})},
      {"mixed orientation", tets({{0, 1, 2, 3}, {0, 1, 2, 4}})},
      {"three rows", umat(3, 2)},
  };
  for (const auto& c : cases) {
    int betti = 0;
    // The nested captures keep both stdout and stderr out of the test log.
    capture_err([&] { capture_out([&] { betti = tolv::mesh::cal_tetmesh_first_betti(c.T); }); });
    EXPECT_EQ(betti, -1) << c.name;
  }
}

}  // namespace
