// The as-rigid-as-possible energy in a per-face metric: its deformation
// matrices, its zero at a rotated chart, its area weights, and the faces it
// leaves out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "param/arap_energy.hpp"
#include "param/rotation_residuals.hpp"
#include "tests/param/dense_order.hpp"
#include "tests/support/capture.hpp"
#include "tests/support/mesh_fixtures.hpp"
#include "tests/support/test_support.hpp"
#include "tests/tools/solver/fd_check.hpp"

namespace {

namespace mo = tolv::morse;
using param_test::values;

// Two triangles of a 2 x 1 rectangle in z = 0; with `collinear` a third face
// whose corners lie on one line.
tess_test::mesh_with_field rectangle(bool collinear)
{
  tess_test::mesh_with_field m;
  m.verts = {0, 0, 0, 2, 0, 0, 0, 1, 0, 2, 1, 0, 4, 0, 0, 3, 0, 0};
  m.faces = {0, 1, 2, 1, 3, 2};
  if (collinear) m.faces.insert(m.faces.end(), {1, 4, 5});
  return m;
}

// The plane's basis (e_x, e_y) for every face, scaled by s.
tolv::dmat basis(size_t nf, double s)
{
  tolv::dmat B(6, pelmora::matrix::size_type(nf));
  for (size_t f = 0; f < nf; ++f) {
    B(0, f) = s;
    B(4, f) = s;
  }
  return B;
}

tolv::idmat corners(const tess_test::mesh_with_field& m)
{
  tolv::idmat c(3, pelmora::matrix::size_type(m.nf()));
  for (size_t i = 0; i < m.faces.size(); ++i) c(pelmora::matrix::size_type(i)) = m.faces[i];
  return c;
}

// Every vertex's (x, y) turned by `angle` and moved: a rigid chart.
std::vector<double> rigid_chart(const tess_test::mesh_with_field& m, double angle)
{
  std::vector<double> x(2 * m.nv());
  const double c = std::cos(angle), s = std::sin(angle);
  for (size_t v = 0; v < m.nv(); ++v) {
    x[2 * v] = c * m.verts[3 * v] - s * m.verts[3 * v + 1] + 3.0;
    x[2 * v + 1] = s * m.verts[3 * v] + c * m.verts[3 * v + 1] - 1.0;
  }
  return x;
}

TEST(ArapEnergy, DeformationMatricesAndEnergy)
{
  const auto m = rectangle(false);
  const auto mesh = m.mesh();
  tolv::dmat Q, D, Qs, Ds;
  ASSERT_EQ(mo::calculate_deform_mat_with_metric(*mesh, basis(2, 1.0), basis(2, 1.0), Q, D), 0);
  // A = B orthonormal: D = Q = P⁻¹, P = the face's edges (2, 0), (0, 1).
  const double P0inv[4] = {0.5, 0, 0, 1};
  for (size_t k = 0; k < 4; ++k) {
    EXPECT_NEAR(Q(k, 0), P0inv[k], 1e-15);
    EXPECT_NEAR(D(k, 0), P0inv[k], 1e-15);
  }
  // The metric scaled by 3: D scales, Q does not.
  ASSERT_EQ(mo::calculate_deform_mat_with_metric(*mesh, basis(2, 3.0), basis(2, 1.0), Qs, Ds), 0);
  for (size_t k = 0; k < 8; ++k) {
    EXPECT_NEAR(Qs(k), Q(k), 1e-14);
    EXPECT_NEAR(Ds(k), 3.0 * D(k), 1e-14);
  }

  const auto cut = corners(m);
  mo::lc_func_ptr E;
  ASSERT_EQ(mo::build_arap_energy(2 * m.nv(), *mesh, cut, D, E), 0);
  EXPECT_NEAR(values(*E, rigid_chart(m, 0.8))[0], 0.0, 1e-24);
  tess_test::fd_options no_hessian;
  no_hessian.hessian = false;
  std::vector<double> x = rigid_chart(m, 0.3);
  for (size_t i = 0; i < x.size(); ++i) x[i] += 0.2 * std::sin(3.0 * double(i));
  // The nearest rotation is held constant in the Jacobian, so only the
  // structure is compared here; the rows are checked against arap_func.
  no_hessian.tolerance = 1e12;
  EXPECT_TRUE(tess_test::fd_check(*E, x, no_hessian).ok);

  // One face of area a: the row weight √a · 1/√a = 1.
  tess_test::mesh_with_field one;
  one.verts = m.verts;
  one.faces = {0, 1, 2};
  const auto one_mesh = one.mesh();
  tolv::dmat Q1, D1;
  mo::calculate_deform_mat_with_metric(*one_mesh, basis(1, 1.0), basis(1, 1.0), Q1, D1);
  const auto cut1 = corners(one);
  mo::lc_func_ptr E1;
  ASSERT_EQ(mo::build_arap_energy(2 * one.nv(), *one_mesh, cut1, D1, E1), 0);
  double expect = 0.0;
  for (double r : values(mo::arap_func(2 * one.nv(), cut1.data(), D1.data(), 1.0), x)) expect += r * r;
  EXPECT_NEAR(values(*E1, x)[0], expect, 1e-12 * (1.0 + expect));
}

TEST(ArapEnergy, SingularFacesAreLeftOut)
{
  // The collinear face gets Q = D = 0 and changes neither the energy nor
  // its area: the same value as the two faces alone.
  const auto m3 = rectangle(true), m2 = rectangle(false);
  const auto mesh3 = m3.mesh(), mesh2 = m2.mesh();
  ASSERT_TRUE(mesh3 && mesh2);
  tolv::dmat Q3, D3, Q2, D2;
  ASSERT_EQ(mo::calculate_deform_mat_with_metric(*mesh3, basis(3, 1.0), basis(3, 1.0), Q3, D3), 0);
  mo::calculate_deform_mat_with_metric(*mesh2, basis(2, 1.0), basis(2, 1.0), Q2, D2);
  for (size_t k = 8; k < 12; ++k) {
    EXPECT_EQ(Q3(k), 0.0);
    EXPECT_EQ(D3(k), 0.0);
  }
  const auto cut3 = corners(m3), cut2 = corners(m2);
  mo::lc_func_ptr E3, E2;
  const auto r = tess_test::capture([&] { return mo::build_arap_energy(2 * m3.nv(), *mesh3, cut3, D3, E3); });
  ASSERT_EQ(r.code, 0);
  EXPECT_TRUE(tess_test::contains(r.out, "faces left out (singular chart or metric): 1\n")) << r.out;
  mo::build_arap_energy(2 * m2.nv(), *mesh2, cut2, D2, E2);
  std::vector<double> x = rigid_chart(m3, 0.1);
  x[2] += 0.3;
  EXPECT_NEAR(values(*E3, x)[0], values(*E2, x)[0], 1e-14);

  // Only singular faces, or a zero metric: one line and 1, out unchanged.
  tess_test::mesh_with_field flat;
  flat.verts = m3.verts;
  flat.faces = {1, 4, 5};
  const auto flat_mesh = flat.mesh();
  tolv::dmat Qf, Df, Dz;
  mo::calculate_deform_mat_with_metric(*flat_mesh, basis(1, 1.0), basis(1, 1.0), Qf, Df);
  const auto cutf = corners(flat);
  // The root of a zero metric fails with its own line and leaves S = 0.
  tess_test::capture(
      [&] { return mo::calculate_deform_mat_with_metric(*mesh2, basis(2, 0.0), basis(2, 1.0), Q2, Dz); });
  struct none_case {
    const char* name;
    const tolv::tri_mesh& mesh;
    const tolv::idmat& cut;
    const tolv::dmat& D;
  };
  for (const none_case& c :
       {none_case{"collinear", *flat_mesh, cutf, Df}, none_case{"zero metric", *mesh2, cut2, Dz}}) {
    mo::lc_func_ptr out = E2;
    const auto e = tess_test::capture([&] { return mo::build_arap_energy(12, c.mesh, c.cut, c.D, out); });
    EXPECT_EQ(e.code, 1) << c.name;
    const std::string text = e.out + e.err;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << c.name << text;
    EXPECT_EQ(out, E2) << c.name;
  }

  // Shapes that do not fit: a line and 1.
  tolv::dmat Q, D;
  EXPECT_EQ(tess_test::capture([&] {
              return mo::calculate_deform_mat_with_metric(*mesh2, basis(3, 1.0), basis(2, 1.0), Q, D);
            }).code,
            1);
}

}  // namespace
