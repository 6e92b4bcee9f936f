#include "tools/solver/eigen_solver.hpp"

#include <gtest/gtest.h>

#include <Eigen/Dense>

#include <cmath>
#include <cstdlib>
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
  for (int i = 0; i < n; ++i) mode[i] = std::sin(M_PI * (i + 1) / (n + 1));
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
  testing::internal::CaptureStdout();
  const int status = tolv::morse::smallest_eigenvector(J, 1.0, w);
  const std::string out = testing::internal::GetCapturedStdout();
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
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int status = tolv::morse::smallest_eigenvector(J, 1.0, w);
  testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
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

}  // namespace
