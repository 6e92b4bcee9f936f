#include "tools/solver/eigen_solver.hpp"

#include "tests/support/test_support.hpp"
#include "tests/tools/solver/coded_residual.hpp"
#include "mesh/vec3.hpp"

#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <vector>

namespace {

using tolv::morse::sparse_matrix;
using triplet = Eigen::Triplet<double, int>;

sparse_matrix from_triplets(int rows, int cols, const std::vector<triplet>& t)
{
  sparse_matrix J(rows, cols);
  J.setFromTriplets(t.begin(), t.end());
  return J;
}

// Differences x_i - x_(i-1) of a chain of n variables held at zero beyond both
// ends: J^T J is the Dirichlet Laplacian, whose smallest eigenvector is
// sin(pi (i + 1) / (n + 1)).
sparse_matrix dirichlet_differences(int n)
{
  std::vector<triplet> t;
  for (int r = 0; r <= n; ++r) {
    if (r < n) t.emplace_back(r, r, 1.0);
    if (r > 0) t.emplace_back(r, r - 1, -1.0);
  }
  return from_triplets(n + 1, n, t);
}

double abs_cosine(const std::vector<double>& a, const std::vector<double>& b)
{
  double ab = 0, aa = 0, bb = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    ab += a[i] * b[i];
    aa += a[i] * a[i];
    bb += b[i] * b[i];
  }
  return std::abs(ab) / std::sqrt(aa * bb);
}

TEST(SmallestEigenvector, FindsTheLowestModeOfAKnownSpdMatrix)
{
  const int n = 20;
  std::vector<double> w;
  ASSERT_EQ(tolv::morse::smallest_eigenvector(dirichlet_differences(n), 1.0, w), 0);
  ASSERT_EQ(w.size(), size_t(n));
  std::vector<double> mode(n);
  for (int i = 0; i < n; ++i) mode[i] = std::sin(tolv::pi * (i + 1) / (n + 1));
  EXPECT_NEAR(abs_cosine(w, mode), 1.0, 1e-10);
  double norm2 = 0;
  for (double v : w) norm2 += v * v;
  EXPECT_NEAR(norm2, 1.0, 1e-12);
}

TEST(SmallestEigenvector, StartsFromOneRandDrawPerVariable)
{
  // With s = 0, A = 1e-12 I and every step keeps the direction: the result is
  // the normalised start vector.
  const int n = 5;
  std::srand(1);  // the state of a never-seeded generator
  std::vector<double> expected(n);
  double norm2 = 0;
  for (int k = 0; k < n; ++k) {
    expected[k] = 2.0 * std::rand() / 2147483647.0 - 1.0;
    norm2 += expected[k] * expected[k];
  }
  const int next_draw = std::rand();
  for (double& v : expected) v /= std::sqrt(norm2);

  std::srand(1);
  std::vector<double> w;
  ASSERT_EQ(tolv::morse::smallest_eigenvector(dirichlet_differences(n), 0.0, w), 0);
  ASSERT_EQ(w.size(), size_t(n));
  for (int k = 0; k < n; ++k) EXPECT_NEAR(w[k], expected[k], 1e-14);
  EXPECT_EQ(std::rand(), next_draw);
}

TEST(SmallestEigenvector, EmptyProblemGivesEmptyVector)
{
  std::vector<double> w = {1.0};
  EXPECT_EQ(tolv::morse::smallest_eigenvector(sparse_matrix(3, 0), 1.0, w), 0);
  EXPECT_TRUE(w.empty());
}

TEST(SmallestEigenvector, RetriesAFailedFactorisationWithALargerShift)
{
  // J^T J = 2e16 [1 1; 1 1]: the 1e-12 shift vanishes in rounding and the
  // second pivot is exactly 0.
  const sparse_matrix J = from_triplets(2, 2, {{0, 0, 1e8}, {0, 1, 1e8}, {1, 0, 1e8}, {1, 1, 1e8}});
  std::vector<double> w;
  tess_test::output_capture cap;
  const int status = tolv::morse::smallest_eigenvector(J, 1.0, w);
  const std::string out = cap.out();
  ASSERT_EQ(status, 0);
  EXPECT_EQ(out.rfind("-- [ WARNING ] eigen solver: Cholesky factorisation failed, retrying", 0), 0u) << out;
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
  EXPECT_NEAR(abs_cosine(w, {1.0, -1.0}), 1.0, 1e-6);
}

TEST(SmallestEigenvector, FailsWhenTheMatrixCannotBeFactorised)
{
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const sparse_matrix J = from_triplets(2, 2, {{0, 0, 1.0}, {1, 1, nan}});
  std::vector<double> w = {7.0};
  tess_test::output_capture cap;
  const int status = tolv::morse::smallest_eigenvector(J, 1.0, w);
  cap.stop();
  const std::string err = cap.err();
  EXPECT_NE(status, 0);
  EXPECT_NE(err.find("-- [ ERROR ] eigen solver: Cholesky factorisation failed"), std::string::npos);
  EXPECT_EQ(w, std::vector<double>{7.0});
}

TEST(SolvePulledTowards, WithoutHeldVariablesGivesZero)
{
  std::vector<double> x;
  ASSERT_EQ(tolv::morse::solve_pulled_towards(dirichlet_differences(6), 1.0, {}, x), 0);
  EXPECT_EQ(x, std::vector<double>(6, 0.0));
}

TEST(SolvePulledTowards, MatchesTheDenseNormalEquations)
{
  // Free chain x_(i+1) - x_i (no zero ends), variables 0 and 4 pulled to 1 and 3.
  const int n = 5;
  std::vector<triplet> t;
  for (int r = 0; r + 1 < n; ++r) {
    t.emplace_back(r, r, -1.0);
    t.emplace_back(r, r + 1, 1.0);
  }
  const sparse_matrix J = from_triplets(n - 1, n, t);
  const double s = 2.0;
  std::vector<double> x;
  ASSERT_EQ(tolv::morse::solve_pulled_towards(J, s, {{0, 1.0}, {4, 3.0}}, x), 0);

  Eigen::MatrixXd A = s * s * Eigen::MatrixXd(J).transpose() * Eigen::MatrixXd(J);
  A(0, 0) += 1.0;
  A(4, 4) += 1.0;
  A += 1e-12 * Eigen::MatrixXd::Identity(n, n);
  Eigen::VectorXd b = Eigen::VectorXd::Zero(n);
  b[0] = 1.0;
  b[4] = 3.0;
  const Eigen::VectorXd expected = A.ldlt().solve(b);
  for (int i = 0; i < n; ++i) EXPECT_NEAR(x[i], expected[i], 1e-12);
}

// Differences of a chain of n variables: rows x_(i+1) - x_i. With both end
// variables held at zero, J^T J over the inner ones is the Dirichlet
// Laplacian.
tolv::morse::func_ptr chain_differences(int n)
{
  std::vector<std::pair<int, int>> structure;
  for (int r = 0; r + 1 < n; ++r) {
    structure.emplace_back(r, r);
    structure.emplace_back(r, r + 1);
  }
  return tess_test::make_coded(
      n, n - 1, structure,
      [n](const double* x, double* F) {
        for (int r = 0; r + 1 < n; ++r) F[r] = x[r + 1] - x[r];
      },
      [n](const double*, double* J) {
        for (int r = 0; r + 1 < n; ++r) {
          J[2 * r] = -1.0;
          J[2 * r + 1] = 1.0;
        }
      });
}

struct run_output {
  int status;
  std::string out;
  std::string err;
};

run_output run_eigen(const tolv::morse::func_ptr& f, double s, const std::vector<size_t>& zero_vars,
                     pelmora::matrix::matrix<double>& X)
{
  tess_test::output_capture cap;
  const int status = tolv::morse::eigen_solver(boost::property_tree::ptree(), f, s, zero_vars, X);
  std::string out = cap.out();
  return {status, out, cap.err()};
}

TEST(EigenSolver, SmallestModeWithHeldVariablesAtZero)
{
  const int inner = 30, n = inner + 2;
  pelmora::matrix::matrix<double> X(n, 1);
  for (int k = 0; k < n; ++k) X(k) = 5.0;  // held ones too: they become 0
  const auto r = run_eigen(chain_differences(n), 1.0, {0, size_t(n - 1), 0}, X);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "-- X size: 32\n-- zero variable number: 3\n");
  EXPECT_EQ(X(0), 0.0);
  EXPECT_EQ(X(n - 1), 0.0);
  std::vector<double> got(X.data() + 1, X.data() + n - 1), mode(inner);
  for (int i = 0; i < inner; ++i) mode[i] = std::sin(tolv::pi * (i + 1) / (inner + 1));
  EXPECT_NEAR(abs_cosine(got, mode), 1.0, 1e-10);
  double norm2 = 0;
  for (int k = 0; k < n; ++k) norm2 += X(k) * X(k);
  EXPECT_NEAR(norm2, 1.0, 1e-12);
}

// The caller may free the function once it is read (before the
// factorisation): the eigenvector is the one of a run that keeps it.
TEST(EigenSolver, FunctionFreedOnceReadGivesTheSameVector)
{
  const int n = 20;
  pelmora::matrix::matrix<double> kept(n, 1), freed(n, 1);
  std::srand(7);
  tess_test::output_capture quiet;
  ASSERT_EQ(tolv::morse::eigen_solver(boost::property_tree::ptree(), chain_differences(n), 1.0, {0}, kept), 0);
  tolv::morse::func_ptr f = chain_differences(n);
  int calls = 0;
  std::srand(7);
  ASSERT_EQ(tolv::morse::eigen_solver(boost::property_tree::ptree(), f, 1.0, {0}, freed,
                                      [&] {
                                        f.reset();
                                        ++calls;
                                      }),
            0);
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(f);
  EXPECT_TRUE(std::equal(kept.data(), kept.data() + n, freed.data()));
}

// A refused factorisation is made again with the retry shift. With s = 1e8
// the chain's J^T J (singular: the constant vector is in its null space) is
// scaled by 1e16, beside which the 1e-12 shift vanishes: the last pivot is 0.
// The vector is pinned to the bits the retry gave when the refused matrix was
// kept for it; a function freed once read is made again for the retry.
TEST(EigenSolver, RetriesARefusedFactorisationWithTheSameVector)
{
  const int n = 6;
  const std::vector<double> pinned = {0x1.a20bd700c2c4p-2,  0x1.a20bd700c2c4p-2,  0x1.a20bd700c2c4p-2,
                                      0x1.a20bd700c2c3ep-2, 0x1.a20bd700c2c3dp-2, 0x1.a20bd700c2c3dp-2};
  for (const bool free_once_read : {false, true}) {
    SCOPED_TRACE(free_once_read ? "freed once read, made again" : "kept");
    tolv::morse::func_ptr f = chain_differences(n);
    int freed = 0, made = 0;
    std::function<void()> f_read;
    std::function<tolv::morse::func_ptr()> f_again;
    if (free_once_read) {
      f_read = [&] {
        f.reset();
        ++freed;
      };
      f_again = [&] {
        f = chain_differences(n);
        ++made;
        return f;
      };
    }
    pelmora::matrix::matrix<double> X(n, 1);
    std::srand(11);
    tess_test::output_capture cap;
    const int status = tolv::morse::eigen_solver(boost::property_tree::ptree(), f, 1e8, {}, X, f_read, f_again);
    const std::string out = cap.out();
    ASSERT_EQ(status, 0) << cap.err();
    EXPECT_NE(out.find("-- [ WARNING ] eigen solver: Cholesky factorisation failed, retrying"), std::string::npos)
        << out;
    for (int k = 0; k < n; ++k) {
      EXPECT_EQ(X(k), pinned[static_cast<size_t>(k)]) << k;
      EXPECT_NEAR(X(k), 1.0 / std::sqrt(double(n)), 1e-12) << k;
    }
    EXPECT_EQ(freed, free_once_read ? 2 : 0);
    EXPECT_EQ(made, free_once_read ? 1 : 0);
    EXPECT_EQ(f == nullptr, free_once_read);
  }
}

// Freed once read with nothing to make it again from, the refused
// factorisation cannot be retried: an error, X unchanged.
TEST(EigenSolver, RefusedFactorisationOfAFreedFunctionFails)
{
  tolv::morse::func_ptr f = chain_differences(4);
  pelmora::matrix::matrix<double> X(4, 1);
  for (int k = 0; k < 4; ++k) X(k) = 3.0;
  tess_test::output_capture cap;
  const int status = tolv::morse::eigen_solver(boost::property_tree::ptree(), f, 1e8, {}, X, [&] { f.reset(); });
  cap.stop();
  EXPECT_EQ(status, 1);
  EXPECT_NE(cap.err().find("-- [ ERROR ] eigen solver: the function is freed"), std::string::npos) << cap.err();
  for (int k = 0; k < 4; ++k) EXPECT_EQ(X(k), 3.0);
}

TEST(EigenSolver, ScalesEveryColumnOnItsOwnAndLeavesZeroColumns)
{
  // 4 x 3 layout as the periodic field uses it: column 1 entirely held.
  pelmora::matrix::matrix<double> X(4, 3);
  std::vector<size_t> zero = {4, 5, 6, 7};
  const auto r = run_eigen(chain_differences(12), 1.0, zero, X);
  ASSERT_EQ(r.status, 0) << r.err;
  for (int c = 0; c < 3; ++c) {
    double norm2 = 0;
    for (int i = 0; i < 4; ++i) norm2 += X(i, c) * X(i, c);
    EXPECT_NEAR(norm2, c == 1 ? 0.0 : 1.0, 1e-12) << c;
  }
}

TEST(EigenSolver, EveryVariableHeldGivesZeros)
{
  pelmora::matrix::matrix<double> X(3, 1);
  X(0) = X(1) = X(2) = 1.0;
  const auto r = run_eigen(chain_differences(3), 1.0, {0, 1, 2}, X);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(X(0), 0.0);
  EXPECT_EQ(X(1), 0.0);
  EXPECT_EQ(X(2), 0.0);
}

TEST(EigenSolver, RefusesIndicesAndSizesThatDoNotFit)
{
  pelmora::matrix::matrix<double> X(4, 1);
  X(0) = 9.0;
  auto r = run_eigen(chain_differences(4), 1.0, {4}, X);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "-- [ ERROR ] eigen solver: zero variable 4 is out of range (4 variables).\n");
  EXPECT_EQ(X(0), 9.0);

  pelmora::matrix::matrix<double> small(3, 1);
  r = run_eigen(chain_differences(4), 1.0, {}, small);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "-- [ ERROR ] eigen solver: X holds 3 values, the func has 4 variables.\n");
}

// Two separate processes draw the same start and give identical bits.
TEST(EigenSolver, TwoRunsGiveIdenticalOutput)
{
  const auto first = tess_test::run_command(SOLVER_PROBE, {"eigen"});
  const auto second = tess_test::run_command(SOLVER_PROBE, {"eigen"});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_GT(first.out.size(), 100u);
  EXPECT_EQ(first.out, second.out);
}

TEST(EigenSolverWithLinCons, PullsHeldVariablesAndChecksWeights)
{
  const auto f = chain_differences(5);
  pelmora::matrix::matrix<double> X(5, 1);
  tess_test::output_capture cap;
  int status = tolv::morse::eigen_solver_with_lin_cons(boost::property_tree::ptree(), f, std::vector<double>(4, 1.0),
                                                       1.0, {}, X);
  EXPECT_EQ(cap.out(), "-- get jacobian ...\n");
  EXPECT_EQ(status, 0);
  for (int k = 0; k < 5; ++k) EXPECT_EQ(X(k), 0.0);

  // Weight 2 on the chain, ends pulled to 1 and 3: a straight line between
  // values near the pulled ones, matching the dense normal equations.
  tess_test::output_capture cap2;
  status = tolv::morse::eigen_solver_with_lin_cons(boost::property_tree::ptree(), f, std::vector<double>(4, 2.0), 1.0,
                                                   {{0, 1.0}, {4, 3.0}}, X);
  cap2.stop();
  ASSERT_EQ(status, 0);
  std::vector<double> x;
  ASSERT_EQ(tolv::morse::solve_pulled_towards(2.0 * sparse_matrix(dirichlet_differences(5).middleRows(1, 4)), 1.0,
                                              {{0, 1.0}, {4, 3.0}}, x),
            0);
  for (int k = 0; k < 5; ++k) EXPECT_NEAR(X(k), x[k], 1e-12);
  EXPECT_NEAR(X(4) - X(3), X(1) - X(0), 1e-9);

  tess_test::output_capture cap3;
  status = tolv::morse::eigen_solver_with_lin_cons(boost::property_tree::ptree(), f, {1.0}, 1.0, {}, X);
  EXPECT_EQ(cap3.err(), "-- [ ERROR ] weight is not compatible with func Jacbobian.\n");
  EXPECT_EQ(status, 1);
}

}  // namespace
