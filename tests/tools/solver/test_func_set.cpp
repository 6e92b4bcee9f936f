/*
 * Checks each residual that func_set builds against hand-computed sizes, the order in which patt
 * appends Jacobian tuples, and values and Jacobians at one fixed point, then runs the
 * finite-difference harness on each. residual_cases derives the expected numbers from the same
 * point(12) that Table evaluates at, so the two must stay in step. Table lists the order-1 tuples
 * into a sparse set sized exactly to the claimed nnz. It then evaluates through a dense pattern,
 * where repeated entries add up. The last two tests cover zero-sized blocks and an identity
 * rotation.
 */
#include "tests/tools/solver/fd_check.hpp"
#include "tools/solver/func_set.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using qorin::math_func::NNZ_DENSE;
using tolv::function::func_set;
typedef std::shared_ptr<qorin::math_func::math_func_t<double, int>> func_ptr;

// 3 x 3 rotation-like matrix (column-major), and constants, kept alive for
// the whole test as the residuals hold them by pointer.
const double R3[9] = {0.0, 1.0, 0.5, -1.0, 0.0, 2.0, 0.25, -3.0, 1.0};
const double C3[3] = {0.5, -1.0, 2.0};

// One residual's expectations; tuples is flattened (row, column) pairs, so {0, 1, 0, 6} means row
// 0 at columns 1 and 6.
struct residual_case {
  std::string name;
  func_ptr f;
  size_t nf;
  size_t nnz0, nnz1, nnz2;
  std::vector<int> tuples;    // Jacobian tuples in the order patt appends them
  std::vector<double> jac;    // their values at x (the function is evaluated
                              // through an uncompressed list, so repeats stay)
  std::vector<double> value;  // rows at x
  bool linear;
};

// Gives varied coordinates, e.g. i = 2: 0.3 + 1.4 - 0.11 * (4 % 5) = 1.26.
std::vector<double> point(size_t n)
{
  std::vector<double> x(n);
  for (size_t i = 0; i < n; ++i) x[i] = 0.3 + 0.7 * double(i) - 0.11 * double(i * i % 5);
  return x;
}

// The residuals are evaluated at point(12) in Table, so every expected value here is computed from
// that same x.
std::vector<residual_case> residual_cases()
{
  const std::vector<double> x = point(12);
  std::vector<residual_case> c;
  c.push_back({"A_minus_B",
               func_ptr(func_set::A_minus_B(12, 2, 1, 6, 2.0)),
               2,
               NNZ_DENSE,
               4,
               NNZ_DENSE,
               {0, 1, 0, 6, 1, 2, 1, 7},
               {2.0, -2.0, 2.0, -2.0},
               {2.0 * (x[1] - x[6]), 2.0 * (x[2] - x[7])},
               true});
  {
    std::vector<double> v(3), j;
    std::vector<int> t;
    // Row r is 1.5 * (x[2 + r] - Σ_k R3[r + 3k] x[8 + k]) with R3 read column-major; each row
    // lists (r, 2 + r) first, then columns 8 to 10, giving 4 entries per row and 12 in all.
    for (int r = 0; r < 3; ++r) {
      double s = 0.0;
      for (int k = 0; k < 3; ++k) s += R3[r + 3 * k] * x[8 + k];
      v[r] = 1.5 * (x[2 + r] - s);
      t.insert(t.end(), {r, 2 + r});
      j.push_back(1.5);
      for (int k = 0; k < 3; ++k) {
        t.insert(t.end(), {r, 8 + k});
        j.push_back(-1.5 * R3[r + 3 * k]);
      }
    }
    c.push_back({"A_minus_R_B", func_ptr(func_set::A_minus_R_B(12, 3, R3, 2, 8, 1.5)), 3, NNZ_DENSE, 12, NNZ_DENSE, t,
                 j, v, true});
    // The weighted variant reuses v and j, which the previous push_back copied into its case: each
    // row drops the 1.5 scale and takes its weight instead, so row 1 is -2 times the unscaled row;
    // j holds 4 entries per row, hence 4 * r + e.
    const std::vector<double> wr = {1.0, -2.0, 0.5};
    for (int r = 0; r < 3; ++r) {
      v[r] = v[r] / 1.5 * wr[r];
      for (int e = 0; e < 4; ++e) j[4 * r + e] = j[4 * r + e] / 1.5 * wr[r];
    }
    c.push_back({"A_minus_R_B_with_wei", func_ptr(func_set::A_minus_R_B_with_wei(12, 3, R3, 2, 8, wr)), 3, NNZ_DENSE,
                 12, NNZ_DENSE, t, j, v, true});
  }
  // One row: squared norm of x[4..6] minus 0.7, so its Jacobian is 2x and it is marked nonlinear.
  c.push_back({"vec_unit",
               func_ptr(func_set::vec_unit(12, 3, 0.7, 4)),
               1,
               NNZ_DENSE,
               3,
               NNZ_DENSE,
               {0, 4, 0, 5, 0, 6},
               {2 * x[4], 2 * x[5], 2 * x[6]},
               {x[4] * x[4] + x[5] * x[5] + x[6] * x[6] - 0.7},
               false});
  c.push_back({"A_minus_C",
               func_ptr(func_set::A_minus_C(12, 3, C3, 9)),
               3,
               NNZ_DENSE,
               3,
               NNZ_DENSE,
               {0, 9, 1, 10, 2, 11},
               {1.0, 1.0, 1.0},
               {x[9] - C3[0], x[10] - C3[1], x[11] - C3[2]},
               true});
  // The block at 9 (coefficient 2.0) is listed before the block at 3 (-0.5), one tuple per row in
  // each.
  c.push_back({"C_multiply_vert",
               func_ptr(func_set::C_multiply_vert(12, {2.0, -0.5}, {3, 1})),
               3,
               NNZ_DENSE,
               6,
               NNZ_DENSE,
               {0, 9, 1, 10, 2, 11, 0, 3, 1, 4, 2, 5},
               {2.0, 2.0, 2.0, -0.5, -0.5, -0.5},
               {2.0 * x[9] - 0.5 * x[3], 2.0 * x[10] - 0.5 * x[4], 2.0 * x[11] - 0.5 * x[5]},
               true});
  // Unlike the other residuals, fix reports 0 for order 2 rather than NNZ_DENSE.
  c.push_back({"fix",
               func_ptr(func_set::fix(12, 7, 0.25, 3.0)),
               1,
               NNZ_DENSE,
               1,
               0,
               {0, 7},
               {3.0},
               {3.0 * (x[7] - 0.25)},
               true});
  // The expected Jacobian holds an entry for column 3 whose coefficient is 0.0, so its value is
  // -0.0.
  c.push_back({"x_minus_ay_SIG10",
               func_ptr(func_set::x_minus_ay_SIG10(12, 2, 0, {0.5, -1.0, 2.0, 0.0, 9.0}, 2.0)),
               1,
               NNZ_DENSE,
               5,
               NNZ_DENSE,
               {0, 8, 0, 0, 0, 1, 0, 2, 0, 3},
               {2.0, -1.0, 2.0, -4.0, -0.0},
               {2.0 * (x[8] - (0.5 * x[0] - x[1] + 2.0 * x[2]))},
               true});
  return c;
}

// Every residual: its sizes, the tuples patt appends in their order, values
// and Jacobian at a point, and the finite-difference check.
TEST(Residuals, Table)
{
  const std::vector<double> x = point(12);
  for (const auto& c : residual_cases()) {
    SCOPED_TRACE(c.name);
    const auto& f = *c.f;
    EXPECT_EQ(f.nx(), 12u);
    EXPECT_EQ(f.nf(), c.nf);
    EXPECT_EQ(f.nnz(0), c.nnz0);
    EXPECT_EQ(f.nnz(1), c.nnz1);
    EXPECT_EQ(f.nnz(2), c.nnz2);
    // Orders above 2 are expected to report the same nnz as order 2.
    EXPECT_EQ(f.nnz(3), c.nnz2);

    // Capacity is exactly nnz1, so the buffer must match the listed tuples with nothing beyond
    // them.
    qorin::math_func::coo_set<int> set(2, c.nf, 12, 'S', c.nnz1);
    EXPECT_EQ(f.patt(1, set, qorin::math_func::coo_l2g(0), nullptr), 0);
    EXPECT_EQ(set.buffer, c.tuples);
    // A zero-capacity set counts every appended tuple as dropped, so these checks require that
    // patt append nothing for orders 0, 2 and 3.
    for (size_t k : {0u, 2u, 3u}) {
      qorin::math_func::coo_set<int> other(k + 1, c.nf, 12, 'S', 0);
      EXPECT_EQ(f.patt(k, other, qorin::math_func::coo_l2g(0), nullptr), 0);
      EXPECT_EQ(other.dropped, 0u) << "order " << k;
    }

    // The listed Jacobian through a dense value array: each listed entry adds
    // at its dense slot, so the values compare entry by entry in list order.
    const std::unique_ptr<qorin::math_func::coo_pat<int>> dense(
        qorin::math_func::coo_set<int>(2, c.nf, 12, 'D').get_coo_pat());
    std::vector<double> jd(dense->nnz, 0.0);
    f.eval(1, x.data(), qorin::math_func::coo2val_t<double, int>(0, dense.get(), jd.data()), nullptr);
    std::vector<double> expect(dense->nnz, 0.0);
    // Dense slot is row * 12 + column; e.g. the A_minus_B tuple (1, 7) adds -2.0 at slot 19.
    for (size_t e = 0; e < c.jac.size(); ++e) expect[c.tuples[2 * e] * 12 + c.tuples[2 * e + 1]] += c.jac[e];
    EXPECT_EQ(jd, expect);

    const std::unique_ptr<qorin::math_func::coo_pat<int>> vp(qorin::math_func::patt(f, 0));
    std::vector<double> v(c.nf, 0.0);
    EXPECT_EQ(f.eval(0, x.data(), qorin::math_func::coo2val_t<double, int>(0, vp.get(), v.data()), nullptr), 0);
    for (size_t r = 0; r < c.nf; ++r) EXPECT_DOUBLE_EQ(v[r], c.value[r]) << "row " << r;

    tess_test::fd_options o;
    o.hessian = c.linear;  // no residual gives second derivatives
    const auto r = tess_test::fd_check(f, x, o);
    EXPECT_TRUE(r.ok) << r.message;
  }
}

// Zero-sized blocks and coefficient lists: rows without entries, or no rows.
TEST(Residuals, EmptyBlocks)
{
  // Zero-sized blocks still keep nnz(1) at 0 and an order-1 pattern with no positions. vec_unit
  // keeps its one row, with an empty sum minus 0.5 giving -0.5. C_multiply_vert without
  // coefficients keeps three rows of zeros.
  const std::vector<double> x = point(8);
  struct empty_case {
    std::string name;
    func_ptr f;
    size_t nf;
    std::vector<double> value;
  };
  const std::vector<empty_case> cases = {
      {"A_minus_B dim 0", func_ptr(func_set::A_minus_B(8, 0, 1, 2, 1.0)), 0, {}},
      {"A_minus_R_B dim 0", func_ptr(func_set::A_minus_R_B(8, 0, R3, 1, 2, 1.0)), 0, {}},
      {"A_minus_R_B_with_wei dim 0", func_ptr(func_set::A_minus_R_B_with_wei(8, 0, R3, 1, 2, {})), 0, {}},
      {"A_minus_C dim 0", func_ptr(func_set::A_minus_C(8, 0, C3, 1)), 0, {}},
      {"vec_unit dim 0", func_ptr(func_set::vec_unit(8, 0, 0.5, 1)), 1, {-0.5}},
      {"C_multiply_vert without C", func_ptr(func_set::C_multiply_vert(8, {}, {})), 3, {0.0, 0.0, 0.0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.f->nf(), c.nf);
    EXPECT_EQ(c.f->nnz(1), 0u);
    const std::unique_ptr<qorin::math_func::coo_pat<int>> jp(qorin::math_func::patt(*c.f, 1));
    ASSERT_TRUE(jp);
    EXPECT_EQ(jp->nnz, 0u);
    const std::unique_ptr<qorin::math_func::coo_pat<int>> vp(qorin::math_func::patt(*c.f, 0));
    std::vector<double> v(c.nf, 0.0);
    c.f->eval(0, x.data(), qorin::math_func::coo2val_t<double, int>(0, vp.get(), v.data()), nullptr);
    EXPECT_EQ(v, c.value);
  }
}

// With R the identity, A_minus_R_B has the values of A_minus_B but keeps
// dim + 1 entries per row, dim - 1 of them zero.
TEST(Residuals, IdentityRotationKeepsFullRows)
{
  // Column-major 2 x 2 identity.
  const double I2[4] = {1.0, 0.0, 0.0, 1.0};
  const std::vector<double> x = point(6);
  const func_ptr rb(func_set::A_minus_R_B(6, 2, I2, 0, 3, 1.5));
  const func_ptr ab(func_set::A_minus_B(6, 2, 0, 3, 1.5));
  const std::unique_ptr<qorin::math_func::coo_pat<int>> vp(qorin::math_func::patt(*rb, 0));
  std::vector<double> a(2, 0.0), b(2, 0.0);
  rb->eval(0, x.data(), qorin::math_func::coo2val_t<double, int>(0, vp.get(), a.data()), nullptr);
  // Both have two rows, so ab is evaluated through rb's order-0 pattern.
  ab->eval(0, x.data(), qorin::math_func::coo2val_t<double, int>(0, vp.get(), b.data()), nullptr);
  EXPECT_EQ(a, b);
  const std::unique_ptr<qorin::math_func::coo_pat<int>> jp(qorin::math_func::patt(*rb, 1));
  // 2 rows times (1 + dim) = 2 * 3 = 6 entries.
  EXPECT_EQ(jp->nnz, 6u);
  std::vector<double> j(jp->nnz, 0.0);
  rb->eval(1, x.data(), qorin::math_func::coo2val_t<double, int>(0, jp.get(), j.data()), nullptr);
  // Each row's off-diagonal identity entry gives -1.5 * 0, one zero per row, so two in all.
  EXPECT_EQ(std::count(j.begin(), j.end(), 0.0), 2);
}

}  // namespace
