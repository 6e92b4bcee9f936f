// The residual terms of the integer-grid parameterisation: derivatives
// against finite differences, values at the points that pin down their
// conventions (turn direction, sign correction of the nearest rotation), and
// a concatenation of many terms evaluated with one and with eight threads.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "param/rotation_residuals.hpp"
#include "param/seam_residuals.hpp"
#include "tests/param/dense_order.hpp"
#include "tests/tools/solver/fd_check.hpp"
#include "tools/solver/func_builders.hpp"
#include "mesh/vec3.hpp"

namespace {

namespace mo = tolv::morse;
namespace qm = qorin::math_func;
typedef std::shared_ptr<qm::math_func_t<double, int>> func_ptr;

std::vector<double> random_x(size_t n, unsigned seed)
{
  std::vector<double> x(n);
  unsigned s = seed * 2654435761u + 12345u;
  for (double& v : x) {
    s = s * 1664525u + 1013904223u;
    v = double(s >> 8) / double(1u << 24) * 2.0 - 1.0;
  }
  return x;
}

using param_test::dense_order;
using param_test::values;

// Six cut vertices (12 unknowns) and one rotation pair (12, 13).
const size_t kNx = 14;
const size_t kRot = 6;
const mo::cut_edge kEdge = {0, 1, 2, 3};
const mo::cut_edge kSeamEnd = {0, 0, 2, 3};  // both copies of one end are one cut vertex
const size_t kFace[3] = {1, 3, 5};
const double kD[4] = {0.8, -0.3, 0.4, 1.1};

struct term_case {
  std::string name;
  std::function<func_ptr()> make;
  bool hessian;
  bool exact_jacobian = true;
};

std::vector<term_case> all_terms()
{
  std::vector<term_case> t;
  t.push_back({"linear_cons_func",
               [] {
                 return func_ptr(new mo::linear_cons_func(kNx, {{{0, 1.5}, {3, -2.0}, {7, 0.5}}, {{3, 1.0}}, {}},
                                                          {0.25, -1.0, 0.0}, true));
               },
               false});
  for (size_t k = 0; k < 4; ++k)
    t.push_back({"transition_func k=" + std::to_string(k),
                 [k] { return func_ptr(new mo::transition_func(kNx, &kEdge, k, 0.7)); }, false});
  t.push_back(
      {"transition_func e0=e1", [] { return func_ptr(new mo::transition_func(kNx, &kSeamEnd, 3, 1.3)); }, false});
  t.push_back({"trans_func_with_T",
               [] {
                 pelmora::matrix::matrix<double> T(2, 1);
                 T(0) = 0.3;
                 T(1) = -1.2;
                 return func_ptr(new mo::trans_func_with_T(kNx, 1, T, 2, 5));
               },
               false});
  t.push_back({"simple_equal", [] { return func_ptr(new mo::simple_equal(kNx, 3, 8)); }, false});
  t.push_back({"length_equal_func", [] { return func_ptr(new mo::length_equal_func(kNx, &kEdge, 0.6)); }, false});
  t.push_back(
      {"length_equal_func e0=e1", [] { return func_ptr(new mo::length_equal_func(kNx, &kSeamEnd, 0.6)); }, false});
  t.push_back({"cc_equal_func", [] { return func_ptr(new mo::cc_equal_func(kNx, 1, 4)); }, false});
  t.push_back({"cc_equal_func(a, a)", [] { return func_ptr(new mo::cc_equal_func(kNx, 2, 2)); }, false});
  t.push_back({"sing_round_func", [] { return func_ptr(new mo::sing_round_func(kNx, 5)); }, false});
  t.push_back({"trans_func_with_nonlinear",
               [] { return func_ptr(new mo::trans_func_with_nonlinear(kNx, kRot, &kEdge, 0.9)); }, false});
  t.push_back({"trans_func_with_nonlinear e0=e1",
               [] { return func_ptr(new mo::trans_func_with_nonlinear(kNx, kRot, &kSeamEnd, 0.9)); }, false});
  t.push_back({"quad_rot_func", [] { return func_ptr(new mo::quad_rot_func(kNx, kRot)); }, true});
  // Its Jacobian holds the nearest rotation constant: the harness checks its
  // pattern, offsets and adding, the Jacobian is compared with F's below.
  t.push_back({"arap_func", [] { return func_ptr(new mo::arap_func(kNx, kFace, kD, 1.7)); }, false, false});
  return t;
}

TEST(IntegerGridResiduals, DerivativesMatchFiniteDifferencesAndUnhandledOrdersStayEmpty)
{
  for (const term_case& c : all_terms()) {
    SCOPED_TRACE(c.name);
    const func_ptr f = c.make();
    ASSERT_EQ(f->nx(), kNx);
    tess_test::fd_options opt;
    opt.hessian = c.hessian;
    if (!c.exact_jacobian) opt.tolerance = 1e12;
    for (unsigned seed = 1; seed <= 3; ++seed) {
      const auto r = tess_test::fd_check(*f, random_x(kNx, seed), opt);
      EXPECT_TRUE(r.ok) << r.message;
    }
    // The first order the term does not handle: dense by its nnz, no tuple
    // appended to a set without room, nothing added to a dense array.
    const size_t unhandled = c.hessian ? 3 : 2;
    EXPECT_EQ(f->nnz(unhandled), qm::NNZ_DENSE);
    qm::coo_set<int> set(unhandled + 1, f->nf(), f->nx(), 'S', 0);
    EXPECT_EQ(f->patt(unhandled, set, qm::coo_l2g(0), nullptr), 0);
    EXPECT_EQ(set.used, 0u);
    EXPECT_EQ(set.dropped, 0u);
    for (double v : dense_order(*f, unhandled, random_x(kNx, 4))) EXPECT_EQ(v, 0.0);
  }
}

TEST(IntegerGridResiduals, QuadRotHessianMatchesItsGradient)
{
  // The finite-difference harness above compares it too; here the points
  // where the function is flat but curved.
  const mo::quad_rot_func f(4, 1);
  struct point_case {
    double c, s, value, h00, h11;
  };
  for (const point_case& p : {point_case{1, 0, 0, 8, 2}, point_case{0, 0, 1, -4, -4}}) {
    SCOPED_TRACE(p.c);
    const std::vector<double> x = {0.3, -0.2, p.c, p.s};
    EXPECT_NEAR(values(f, x)[0], p.value, 1e-15);
    const auto g = dense_order(f, 1, x);
    EXPECT_NEAR(g[2], 0.0, 1e-15);
    EXPECT_NEAR(g[3], 0.0, 1e-15);
    const auto h = dense_order(f, 2, x);
    EXPECT_NEAR(h[2 * 4 + 2], p.h00, 1e-15);
    EXPECT_NEAR(h[3 * 4 + 3], p.h11, 1e-15);
    EXPECT_NEAR(h[2 * 4 + 3], 0.0, 1e-15);
  }
}

TEST(IntegerGridResiduals, TurnsAreCounterClockwise)
{
  // Side 0 of the seam edge runs along u: p = x_e2 − x_e0 = (1, 0). A quarter
  // turn counter-clockwise carries it to (0, 1); the transposed turn to
  // (0, −1).
  std::vector<double> x = {0.5, 0.5, 2.0, 3.0, 1.5, 0.5, 2.0, 4.0, 0, 0, 0, 0, 0, 0};
  const mo::transition_func trans(kNx, &kEdge, 1, 2.0);
  for (double v : values(trans, x)) EXPECT_NEAR(v, 0.0, 1e-15);
  x[7] = 2.0;  // q = (0, −1)
  EXPECT_NEAR(values(trans, x)[1], 4.0, 1e-15);

  // x_b = R_1 x_a + T with x_a = (1, 0): (0, 1) + T.
  pelmora::matrix::matrix<double> T(2, 1);
  T(0) = 0.5;
  T(1) = 0.25;
  const mo::trans_func_with_T with_t(kNx, 1, T, 2, 4);
  std::vector<double> y(kNx, 0.0);
  y[4] = 1.0;
  y[8] = 0.5;
  y[9] = 1.25;
  for (double v : values(with_t, y)) EXPECT_NEAR(v, 0.0, 1e-15);
  y[9] = -0.75;  // the transposed turn
  EXPECT_NEAR(values(with_t, y)[1], 2.0, 1e-15);

  // The rotation unknown at a quarter turn is the fixed turn of that type.
  const std::vector<double> r = random_x(kNx, 9);
  for (size_t k = 0; k < 2; ++k) {
    std::vector<double> xr = r;
    xr[2 * kRot] = k == 0 ? 1.0 : 0.0;
    xr[2 * kRot + 1] = k == 0 ? 0.0 : 1.0;
    const auto a = values(mo::trans_func_with_nonlinear(kNx, kRot, &kEdge, 0.8), xr);
    const auto b = values(mo::transition_func(kNx, &kEdge, k, 0.8), xr);
    EXPECT_NEAR(a[0], b[0], 1e-14) << "k = " << k;
    EXPECT_NEAR(a[1], b[1], 1e-14) << "k = " << k;
  }
}

TEST(IntegerGridResiduals, ArapDistanceToTheNearestRotation)
{
  // E = F with D = I: x_i0 = 0, x_i1 the first column of F, x_i2 the second.
  const double I[4] = {1, 0, 0, 1};
  const size_t ids[3] = {0, 1, 2};
  const double w = 1.5, c = std::cos(0.7), s = std::sin(0.7);
  struct arap_case {
    const char* name;
    double F[4];
    double expect[4];
  };
  const arap_case cases[] = {
      {"rotation", {c, s, -s, c}, {0, 0, 0, 0}},
      {"reflection", {1, 0, 0, -1}, {2 * w, 0, 0, 0}},
      {"reflection with scale", {2, 0, 0, -0.1}, {3 * w, 0, 0, 0.9 * w}},
  };
  for (const arap_case& a : cases) {
    SCOPED_TRACE(a.name);
    const std::vector<double> x = {0, 0, a.F[0], a.F[1], a.F[2], a.F[3]};
    const auto v = values(mo::arap_func(6, ids, I, w), x);
    for (int r = 0; r < 4; ++r) EXPECT_NEAR(v[r], a.expect[r], 1e-12) << "row " << r;
  }

  // The Jacobian is w · ∂F/∂x with F = [x_i1 − x_i0, x_i2 − x_i0] · D: F is
  // linear in x, so J · δ equals w · (F(x + δ) − F(x)) for any step δ.
  const std::vector<double> x = random_x(kNx, 21), step = random_x(kNx, 22);
  auto F_at = [](const std::vector<double>& y, int r) {
    const double E[4] = {y[2 * kFace[1]] - y[2 * kFace[0]], y[2 * kFace[1] + 1] - y[2 * kFace[0] + 1],
                         y[2 * kFace[2]] - y[2 * kFace[0]], y[2 * kFace[2] + 1] - y[2 * kFace[0] + 1]};
    const int row = r % 2, col = r / 2;
    return E[row] * kD[2 * col] + E[row + 2] * kD[2 * col + 1];
  };
  std::vector<double> moved = x;
  for (size_t i = 0; i < kNx; ++i) moved[i] += step[i];
  const auto J = dense_order(mo::arap_func(kNx, kFace, kD, w), 1, x);
  for (int r = 0; r < 4; ++r) {
    double Jd = 0.0;
    for (size_t i = 0; i < kNx; ++i) Jd += J[r * kNx + i] * step[i];
    EXPECT_NEAR(Jd, w * (F_at(moved, r) - F_at(x, r)), 1e-12) << "row " << r;
  }
}

TEST(IntegerGridResiduals, PeriodicAndLengthTermsVanishWhereTheyShould)
{
  const double ua = 0.37, va = -1.21;
  struct zero_case {
    const char* name;
    double ub, vb;
  };
  for (const zero_case& z : {zero_case{"quarter turn", -va, ua}, zero_case{"shift by 2", ua + 2.0, va},
                             zero_case{"shift by 2 in v", ua, va - 2.0}}) {
    const std::vector<double> x = {ua, va, z.ub, z.vb};
    EXPECT_NEAR(values(mo::cc_equal_func(4, 0, 1), x)[0], 0.0, 1e-14) << z.name;
  }
  EXPECT_GT(std::fabs(values(mo::cc_equal_func(4, 0, 1), {ua, va, ua + 1.0, va})[0]), 0.1);

  // Sides (3, 4) and (0, −5): equal length, any direction.
  const std::vector<double> x = {3, 4, 0, -5, 0, 0, 0, 0};
  EXPECT_NEAR(values(mo::length_equal_func(8, &kEdge, 2.0), x)[0], 0.0, 1e-14);

  const auto half = std::vector<double>{0.0, 0.5};
  const mo::sing_round_func round(2, 1);
  EXPECT_DOUBLE_EQ(values(round, half)[0], 1.0);
  EXPECT_NEAR(dense_order(round, 1, half)[1], tolv::pi * std::cos(tolv::pi / 2), 1e-30);
  EXPECT_NEAR(values(round, {0.0, -3.0})[0], 0.0, 1e-15);
}

TEST(IntegerGridResiduals, ConcatenationIsTheSameWithOneAndEightThreads)
{
  typedef tolv::function::base_qorin_func_opt<double, int> opt;
  const size_t n = 80;
  const size_t nx = 2 * (n + 4) + 2;
  static std::vector<mo::cut_edge> edges;
  edges.clear();
  for (size_t i = 0; i < n; ++i) edges.push_back({i, i + 1, i + 2, i + 3});
  std::vector<size_t> faces;
  for (size_t i = 0; i < n; ++i) faces.insert(faces.end(), {i, i + 2, i + 4});
  static std::vector<size_t> face_ids;
  face_ids = faces;
  auto list = std::make_shared<opt::func_vec>();
  for (size_t i = 0; i < n; ++i) {
    switch (i % 5) {
      case 0:
        list->emplace_back(new mo::transition_func(nx, &edges[i], i % 4, 0.5));
        break;
      case 1:
        list->emplace_back(new mo::length_equal_func(nx, &edges[i], 1.5));
        break;
      case 2:
        list->emplace_back(new mo::cc_equal_func(nx, i, i + 3));
        break;
      case 3:
        list->emplace_back(new mo::trans_func_with_nonlinear(nx, nx / 2 - 1, &edges[i], 0.7));
        break;
      default:
        list->emplace_back(new mo::arap_func(nx, &face_ids[3 * i], kD, 1.1));
        break;
    }
  }
  func_ptr f;
  opt::cat(list, f);
  const std::vector<double> x = random_x(nx, 17);
  const int saved = omp_get_max_threads();
  std::vector<double> result[2][2];
  const int threads[2] = {1, 8};
  for (int t = 0; t < 2; ++t) {
    omp_set_num_threads(threads[t]);
    for (size_t order = 0; order < 2; ++order) result[t][order] = dense_order(*f, order, x);
  }
  omp_set_num_threads(saved);
  for (size_t order = 0; order < 2; ++order) {
    ASSERT_FALSE(result[0][order].empty());
    EXPECT_EQ(result[0][order], result[1][order]) << "order " << order;
  }
}

}  // namespace
