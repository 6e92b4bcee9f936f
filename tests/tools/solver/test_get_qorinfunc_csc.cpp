/*
 * Tests the evaluation utilities that turn composed functions into row-compressed Jacobian arrays,
 * diagonal-only Hessian arrays, diagonal condition bounds, value vectors and per-term energies.
 * Each function is built from func_set pieces combined by opt::sum, opt::sumsqr and opt::cat, or
 * taken from a listed_func. Each check runs one utility at a fixed point. It then compares the
 * returned status, the output arrays and the captured standard output or error with exact expected
 * values.
 */
#include "tests/tools/solver/listed_func.hpp"
#include "tools/solver/func_builders.hpp"
#include "tools/solver/func_set.hpp"
#include "tools/solver/get_qorinfunc_csc.hpp"
#include "tests/support/capture.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using tolv::function::func_set;
typedef tolv::function::base_qorin_func_opt<double, int> opt;
typedef opt::func_ptr func_ptr;

// Wraps each raw pointer in an element of a fresh shared func_vec, so that a brace list of
// func_set results can be passed to opt::sum, opt::sumsqr or opt::cat.
std::shared_ptr<opt::func_vec> funcs(std::initializer_list<qorin::math_func::math_func_t<double, int>*> fs)
{
  auto v = std::make_shared<opt::func_vec>();
  for (auto* f : fs) v->emplace_back(f);
  return v;
}

// Expected row pointers, column indices, values and printed log of get_qorinfunc_gra_csc for f at
// x.
struct jacobian_case {
  std::string name;
  func_ptr f;
  std::vector<double> x;
  std::vector<int> ptr, idx;
  std::vector<double> val;
  std::string out;
};

TEST(EvaluationUtilities, JacobianRowCompressed)
{
  // Two dense rows: the gradients of x0 + 2 x2 and of (x1 - 1)².
  func_ptr a, b, dense;
  opt::sum(funcs({func_set::fix(3, 0, 0.0, 1.0), func_set::fix(3, 2, 0.0, 2.0)}), a, 1.0);
  opt::sumsqr(funcs({func_set::fix(3, 1, 1.0, 1.0)}), b, 1.0);
  opt::cat(std::make_shared<opt::func_vec>(opt::func_vec{a, b}), dense);
  // Dense case at x1 = 3: the second row is 2·(3 − 1) = 4. Its printed func.nnz is the largest
  // 64-bit unsigned value, yet the arrays still hold all six entries. In the compressed case each
  // row of A_minus_B holds +2 on one variable and −2 on the other.
  const std::vector<jacobian_case> cases = {
      {"dense",
       dense,
       {0.0, 3.0, 0.0},
       {0, 3, 6},
       {0, 1, 2, 0, 1, 2},
       {1.0, 0.0, 2.0, 0.0, 4.0, 0.0},
       "-- nnz: 6\n-- dense or sparse: dense\n-- func.nnz: 18446744073709551615\n"},
      {"entries in row 0 only",
       func_ptr(new tess_test::listed_func(3, 4, 1, {0, 3, 0, 1})),
       {0, 0, 0, 0},
       {0, 2, 2, 2},
       {1, 3},
       {1.0, 1.0},
       "-- nnz: 2\n-- dense or sparse: sparse\n-- func.nnz: 2\n"},
      {"compressed",
       func_ptr(func_set::A_minus_B(4, 2, 0, 2, 2.0)),
       {0, 0, 0, 0},
       {0, 2, 4},
       {0, 2, 1, 3},
       {2.0, -2.0, 2.0, -2.0},
       "-- nnz: 4\n-- dense or sparse: sparse\n-- func.nnz: 4\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The outputs are prefilled with 9s, so equality with the expected arrays shows they are
    // replaced, sizes included, not appended to.
    std::vector<int> ptr = {9, 9}, idx = {9};
    std::vector<double> val = {9.0};
    tess_test::output_capture cap;
    EXPECT_EQ(tolv::get_qorinfunc_gra_csc(*c.f, c.x, ptr, idx, val), 0);
    EXPECT_EQ(cap.out(), c.out);
    EXPECT_EQ(ptr, c.ptr);
    EXPECT_EQ(idx, c.idx);
    EXPECT_EQ(val, c.val);
  }
}

TEST(EvaluationUtilities, HessianAndDiagonalSpread)
{
  // Diagonal -4 and 0.5: weights -2 and 1 on 2 x0² and 2 (0.5 x1)².
  func_ptr s0, s1, energy;
  opt::sumsqr(funcs({func_set::fix(2, 0, 0.0, 1.0)}), s0, 1.0);
  opt::sumsqr(funcs({func_set::fix(2, 1, 0.0, 0.5)}), s1, 1.0);
  opt::sum(std::make_shared<opt::func_vec>(opt::func_vec{s0, s1}),
           std::make_shared<std::vector<double>>(std::vector<double>{-2.0, 1.0}), energy);
  const std::vector<double> x = {1.0, 1.0};
  std::vector<int> ptr, idx;
  std::vector<double> val;
  EXPECT_EQ(tolv::get_qorinfunc_hes(*energy, x, ptr, idx, val), 0);
  EXPECT_EQ(ptr, std::vector<int>({0, 1, 2}));
  EXPECT_EQ(idx, std::vector<int>({0, 1}));
  EXPECT_EQ(val, std::vector<double>({-4.0, 0.5}));
  // The bounds are the smallest and largest absolute diagonal entries: |0.5| and |−4|.
  double lo = 0, hi = 0;
  EXPECT_EQ(tolv::get_condition_num(*energy, x, lo, hi), 0);
  EXPECT_EQ(lo, 0.5);
  EXPECT_EQ(hi, 4.0);

  // Two rows: no compressed columns, values all the same.
  const tess_test::listed_func two(2, 2, 2, {0, 0, 0, 1, 1, 1});
  EXPECT_EQ(tolv::get_qorinfunc_hes(two, x, ptr, idx, val), 0);
  EXPECT_EQ(ptr, std::vector<int>({0, 0, 0}));
  EXPECT_EQ(idx, std::vector<int>({0, 0}));
  EXPECT_EQ(val, std::vector<double>({1.0, 1.0}));

  // No diagonal entry: the start values stay.
  const tess_test::listed_func off(1, 2, 2, {0, 0, 1});
  EXPECT_EQ(tolv::get_condition_num(off, x, lo, hi), 0);
  EXPECT_EQ(lo, std::numeric_limits<double>::max());
  EXPECT_EQ(hi, 0.0);

  // A mixed concatenation has no Hessian pattern.
  func_ptr mixed;
  opt::cat(funcs({func_set::fix(2, 0, 0.0, 1.0), func_set::A_minus_B(2, 1, 0, 1, 1.0)}), mixed);
  tess_test::output_capture cap;
  // Failure returns 1 and writes the reason to the error stream.
  EXPECT_EQ(tolv::get_qorinfunc_hes(*mixed, x, ptr, idx, val), 1);
  EXPECT_EQ(cap.err(), "-- [ ERROR: get_qorinfunc_hes ] the function has no pattern of order 2\n");
}

TEST(EvaluationUtilities, ValuesAndEnergies)
{
  func_ptr f;
  opt::cat(funcs({func_set::fix(2, 0, 1.0, 2.0), func_set::A_minus_B(2, 1, 1, 0, 1.0)}), f);
  // F starts as 5×5 to show that get_qorinfunc_val reshapes it to one column per row of f.
  pelmora::matrix::matrix<double> x(2, 1), F(5, 5);
  x(0) = 3.0;
  x(1) = 0.5;
  // F(0) = 2·(3 − 1) = 4 from fix; F(1) = 0.5 − 3 = −2.5 from A_minus_B.
  EXPECT_EQ(tolv::get_qorinfunc_val(*f, x, F), 0);
  EXPECT_EQ(F.rows(), 2);
  EXPECT_EQ(F.cols(), 1);
  EXPECT_EQ(F(0), 4.0);
  EXPECT_EQ(F(1), -2.5);
  std::vector<double> Fv;
  EXPECT_EQ(tolv::get_qorinfunc_val(*f, std::vector<double>{3.0, 0.5}, Fv), 0);
  EXPECT_EQ(Fv, std::vector<double>({4.0, -2.5}));

  // Energies are unweighted; the term value 2.5 stays 2.5 whatever its weight.
  const std::vector<std::shared_ptr<tolv::qorin_func>> terms = {
      std::shared_ptr<tolv::qorin_func>(func_set::fix(2, 0, 0.5, 1.25)),
      std::shared_ptr<tolv::qorin_func>(func_set::fix(2, 1, 0.0, 2.0))};
  std::vector<double> energies;
  // The energies come out the same for weights 10 and 0.1, which are only echoed by print_energy.
  EXPECT_EQ(tolv::cal_energy(terms, {10.0, 0.1}, {"a", "b"}, x, energies), 0);
  EXPECT_EQ(energies, std::vector<double>({3.125, 1.0}));

  tess_test::output_capture cap;
  EXPECT_EQ(tolv::print_energy(terms, {10.0, 0.1}, {"fit", "reg"}, x, "demo"), 0);
  EXPECT_EQ(cap.out(),
            "# Print Energy, demo\n-- functions num: 2\n-- fit, Energy: 3.125, Weight: 10\n"
            "-- reg, Energy: 1, Weight: 0.1\n");

  const std::vector<std::shared_ptr<tolv::qorin_func>> three = {terms[0], terms[1], terms[0]};
  energies = {7.0};
  tess_test::output_capture cap2;
  // Three terms but two weights: it returns 1 after printing the header and count, and leaves
  // energies untouched at {7.0}.
  EXPECT_EQ(tolv::print_energy(three, {1.0, 2.0}, {"a", "b", "c"}, x, "t", energies), 1);
  EXPECT_EQ(cap2.out(),
            "# Print Energy, t\n-- functions num: 3\n-- [ ERROR ] func num: 3, wei size: 2, name size: 3\n");
  EXPECT_EQ(energies, std::vector<double>({7.0}));
}

}  // namespace
