/*
 * Checks the PETSc-backed linear solver: it is set up by init from an Eigen sparse matrix or from
 * triplets, answers any number of solve calls, and is released by free, which nulls ksp and matrix
 * so init can run again. Most tests build an SPD Laplacian, form b = A x for a known x, and check
 * that solve recovers x. Other tests compare preconditioners, apply a diagonal shift, compare
 * compressed and uncompressed storage, and hit the iteration limit. The rest check the reported
 * convergence reason on indefinite or non-finite matrices and refusal of malformed input.
 */
#include "tools/solver/linear_solver.hpp"
#include "mesh/vec3.hpp"

#include <gtest/gtest.h>
#include <petscksp.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace {

using tolv::solver::petsc_linear_solver;
using sp_mat = Eigen::SparseMatrix<double, Eigen::ColMajor, int>;
using triplet = Eigen::Triplet<double, int>;

// 1-D Laplacian with Dirichlet ends: tridiagonal (-1, 2, -1), SPD.
sp_mat laplacian_1d(int n)
{
  // Each row gets 2 on the diagonal and -1 beside it. The first and last rows lack one neighbour,
  // so nnz = 3n - 2; for n = 40 that is 118.
  std::vector<triplet> t;
  for (int i = 0; i < n; ++i) {
    t.emplace_back(i, i, 2.0);
    if (i > 0) t.emplace_back(i, i - 1, -1.0);
    if (i + 1 < n) t.emplace_back(i, i + 1, -1.0);
  }
  sp_mat A(n, n);
  A.setFromTriplets(t.begin(), t.end());
  return A;
}

std::vector<double> times(const sp_mat& A, const std::vector<double>& x)
{
  // The vector is mapped without a copy and multiplied, giving the right-hand side b = A x for a
  // known x.
  Eigen::VectorXd y = A * Eigen::Map<const Eigen::VectorXd>(x.data(), x.size());
  return std::vector<double>(y.data(), y.data() + y.size());
}

double max_diff(const std::vector<double>& a, const std::vector<double>& b)
{
  double d = 0;
  // Reads b at every index of a, so b must be at least as long as a.
  for (size_t i = 0; i < a.size(); ++i) d = std::max(d, std::abs(a[i] - b[i]));
  return d;
}

std::vector<double> smooth_vector(int n, double phase)
{
  std::vector<double> x(n);
  // The phase gives each test a different known solution, with values in [-0.5, 1.5].
  for (int i = 0; i < n; ++i) x[i] = std::sin(0.1 * i + phase) + 0.5;
  return x;
}

TEST(PetscLinearSolver, SolvesSpdSystemWhateverXHoldsOnEntry)
{
  const int n = 40;
  const sp_mat A = laplacian_1d(n);
  const std::vector<double> expected = smooth_vector(n, 0.3);
  const std::vector<double> b = times(A, expected);

  petsc_linear_solver solver;
  // With shift 0 the matrix is solved as given. The shift test shows a nonzero value is added to
  // the diagonal.
  solver.shift = 0;
  ASSERT_EQ(solver.init(A), 0);
  EXPECT_EQ(solver.size, size_t(n));
  EXPECT_EQ(solver.nnz, size_t(3 * n - 2));

  // If entry values were used as a starting guess, the 1e300 or NaN start would change the result.
  // Bitwise-equal answers show they are ignored.
  std::vector<double> x1(n, 1e300), x2(n, std::numeric_limits<double>::quiet_NaN());
  ASSERT_EQ(solver.solve(b.data(), x1.data()), 0);
  ASSERT_EQ(solver.solve(b.data(), x2.data()), 0);
  EXPECT_GT(solver.iterations, 0);
  EXPECT_LT(max_diff(x1, expected), 1e-4);
  EXPECT_EQ(x1, x2);
  EXPECT_EQ(solver.free(), 0);
  // free leaves both handles null, which is what lets the same object be set up again.
  EXPECT_EQ(solver.ksp, nullptr);
  EXPECT_EQ(solver.matrix, nullptr);
}

// 2-D Laplacian on an m x m grid (5-point stencil, Dirichlet sides): SPD,
// and incomplete Cholesky without fill is not exact on it.
sp_mat laplacian_2d(int m)
{
  std::vector<triplet> t;
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < m; ++j) {
      // Unknowns are numbered row by row: k ± m are the vertical neighbours, k ± 1 the horizontal
      // ones.
      const int k = i * m + j;
      t.emplace_back(k, k, 4.0);
      if (i > 0) t.emplace_back(k, k - m, -1.0);
      if (i + 1 < m) t.emplace_back(k, k + m, -1.0);
      if (j > 0) t.emplace_back(k, k - 1, -1.0);
      if (j + 1 < m) t.emplace_back(k, k + 1, -1.0);
    }
  sp_mat A(m * m, m * m);
  A.setFromTriplets(t.begin(), t.end());
  return A;
}

TEST(PetscLinearSolver, IncompleteCholeskySolvesInFewerIterationsThanSor)
{
  const sp_mat A = laplacian_2d(30);
  const std::vector<double> expected = smooth_vector(900, 0.7);
  const std::vector<double> b = times(A, expected);
  int64_t iterations[2] = {0, 0};
  // SOR runs first and ICC second, each on a fresh solver.
  for (const auto pc : {petsc_linear_solver::preconditioner::sor, petsc_linear_solver::preconditioner::icc}) {
    petsc_linear_solver solver;
    solver.pc = pc;
    ASSERT_EQ(solver.init(A), 0);
    std::vector<double> x(900);
    ASSERT_EQ(solver.solve(b.data(), x.data()), 0);
    EXPECT_LT(max_diff(x, expected), 1e-3);
    // The comparison converts to index 1 for ICC and 0 for SOR.
    iterations[pc == petsc_linear_solver::preconditioner::icc] = solver.iterations;
    EXPECT_EQ(solver.free(), 0);
  }
  EXPECT_GT(iterations[1], 0);
  EXPECT_LT(iterations[1], iterations[0]);
}

TEST(PetscLinearSolver, TwoRightHandSidesAfterOneInitAndReinitAfterFree)
{
  const int n = 30;
  const sp_mat A = laplacian_1d(n);
  petsc_linear_solver solver;
  ASSERT_EQ(solver.init(A), 0);
  const std::vector<double> e1 = smooth_vector(n, 0.0), e2 = smooth_vector(n, 2.0);
  std::vector<double> x(n);
  // The temporary from times lives until the end of the full expression, so its data pointer stays
  // valid during solve.
  ASSERT_EQ(solver.solve(times(A, e1).data(), x.data()), 0);
  EXPECT_LT(max_diff(x, e1), 1e-4);

  // The count belongs to the second solve: a zero right-hand side converges
  // at once.
  std::vector<double> zero(n, 0.0);
  ASSERT_EQ(solver.solve(zero.data(), x.data()), 0);
  // The iteration count is reset by each solve, so a zero right-hand side reports 0.
  EXPECT_EQ(solver.iterations, 0);
  EXPECT_EQ(x, zero);
  ASSERT_EQ(solver.solve(times(A, e2).data(), x.data()), 0);
  EXPECT_LT(max_diff(x, e2), 1e-4);
  ASSERT_EQ(solver.free(), 0);

  // After free, init on the same object works again.
  ASSERT_EQ(solver.init(A), 0);
  ASSERT_EQ(solver.solve(times(A, e1).data(), x.data()), 0);
  EXPECT_LT(max_diff(x, e1), 1e-4);
  ASSERT_EQ(solver.free(), 0);
}

TEST(PetscLinearSolver, ShiftIsAddedToTheDiagonal)
{
  const int n = 25;
  const sp_mat A = laplacian_1d(n);
  sp_mat shifted = A;
  // shifted is A + 0.75 I. The solver gets plain A with shift 0.75 and must still recover expected
  // from b = shifted * expected.
  for (int i = 0; i < n; ++i) shifted.coeffRef(i, i) += 0.75;
  const std::vector<double> expected = smooth_vector(n, 1.0);

  petsc_linear_solver solver;
  solver.shift = 0.75;
  ASSERT_EQ(solver.init(A), 0);
  std::vector<double> x(n);
  ASSERT_EQ(solver.solve(times(shifted, expected).data(), x.data()), 0);
  EXPECT_LT(max_diff(x, expected), 1e-4);
  solver.free();
}

// A compressed matrix symmetric to the bit is read in place, any other one is
// copied into rows: both must give PETSc the same matrix as an uncompressed
// copy of it (same solution bits) and leave the matrix as it was. The
// second case is symmetric in structure but not in one value (1e-3 off in a
// mirrored pair), so read as rows it would be its transpose.
TEST(PetscLinearSolver, CompressedAndUncompressedStorageGiveTheSameSolution)
{
  const int n = 20;
  for (const double skew : {0.0, 1e-3}) {
    SCOPED_TRACE(skew);
    sp_mat A = laplacian_1d(n);
    // Only (3, 4) moves, so (4, 3) stays -1: the stored values become asymmetric by 1e-3 while the
    // structure stays symmetric.
    A.coeffRef(3, 4) += skew;
    sp_mat loose(n, n);
    // Each column holds at most 3 entries, so room is left over and loose stays uncompressed after
    // the inserts.
    loose.reserve(Eigen::VectorXi::Constant(n, 5));  // leaves free room per column
    for (int j = n - 1; j >= 0; --j)
      for (sp_mat::InnerIterator it(A, j); it; ++it) loose.insert(it.row(), j) = it.value();
    ASSERT_TRUE(A.isCompressed());
    ASSERT_FALSE(loose.isCompressed());
    const sp_mat before = A;
    const std::vector<double> b = times(A, smooth_vector(n, 0.5));

    std::vector<double> x1(n), x2(n);
    petsc_linear_solver s1, s2;
    ASSERT_EQ(s1.init(A), 0);
    ASSERT_EQ(s2.init(loose), 0);
    // Equal nnz shows the unused reserved room is not counted.
    EXPECT_EQ(s2.nnz, s1.nnz);
    ASSERT_EQ(s1.solve(b.data(), x1.data()), 0);
    ASSERT_EQ(s2.solve(b.data(), x2.data()), 0);
    // Compared bit for bit, not within a tolerance.
    EXPECT_EQ(x1, x2);
    s1.free();
    s2.free();
    // Reading A in place must not change any of its stored values.
    EXPECT_TRUE(std::equal(A.valuePtr(), A.valuePtr() + A.nonZeros(), before.valuePtr()));
  }
}

TEST(PetscLinearSolver, TripletFormLaterDuplicateReplacesEarlierValue)
{
  // Diagonal 2, 3, 4 with a first value 100 at (1, 1) that the later 3 replaces.
  const std::vector<triplet> t = {{0, 0, 2.0}, {1, 1, 100.0}, {2, 2, 4.0}, {1, 1, 3.0}, {0, 2, 7.0}};
  petsc_linear_solver solver;
  // With n = 3 and a count of 4, the matrix is diag(2, 3, 4), so b = (2, 6, 12) solves to (2/2,
  // 6/3, 12/4) = (1, 2, 3).
  ASSERT_EQ(solver.init(3, 4, t), 0);  // the fifth triplet is not part of the matrix
  const double b[3] = {2.0, 6.0, 12.0};
  double x[3];
  ASSERT_EQ(solver.solve(b, x), 0);
  EXPECT_NEAR(x[0], 1.0, 1e-8);
  EXPECT_NEAR(x[1], 2.0, 1e-8);
  EXPECT_NEAR(x[2], 3.0, 1e-8);
  solver.free();
}

TEST(PetscLinearSolver, IterationLimitKeepsTheLastIterate)
{
  const int n = 200;
  const sp_mat A = laplacian_1d(n);
  petsc_linear_solver solver;
  ASSERT_EQ(solver.init(A), 0);
  // A cap of 3 iterations is far too few for 200 unknowns, so the run stops at the limit.
  KSPSetTolerances(solver.ksp, PETSC_DEFAULT, PETSC_DEFAULT, PETSC_DEFAULT, 3);
  std::vector<double> b(n, 1.0), x(n);
  // Hitting the iteration limit still returns 0. The reason field, not the status, records
  // DIVERGED_ITS.
  EXPECT_EQ(solver.solve(b.data(), x.data()), 0);
  EXPECT_EQ(solver.iterations, 3);
  EXPECT_TRUE(tolv::solver::stopped_at_iteration_limit(solver.reason));
  EXPECT_STREQ(tolv::solver::convergence_reason_name(solver.reason), "DIVERGED_ITS");
  double norm = 0;
  for (double v : x) {
    ASSERT_TRUE(std::isfinite(v));
    norm += v * v;
  }
  // x started as zeros, so a positive norm shows the three iterations were kept.
  EXPECT_GT(norm, 0.0);
  solver.free();
}

struct failing_case {
  std::string name;
  std::vector<triplet> entries;
  std::vector<double> b;
  std::string reason;
};

// Makes gtest print the case name instead of the raw bytes of the struct.
void PrintTo(const failing_case& c, std::ostream* os) { *os << c.name; }

class PetscLinearSolverFailure : public ::testing::TestWithParam<failing_case> {};

// Conjugate gradients meet negative curvature, or NaN, and the solve reports
// failure instead of handing back a useless vector.
TEST_P(PetscLinearSolverFailure, SolveReportsFailure)
{
  const failing_case& c = GetParam();
  const int n = static_cast<int>(c.b.size());
  sp_mat A(n, n);
  A.setFromTriplets(c.entries.begin(), c.entries.end());
  petsc_linear_solver solver;
  ASSERT_EQ(solver.init(A), 0);
  std::vector<double> x(n);
  EXPECT_NE(solver.solve(c.b.data(), x.data()), 0) << "reason " << tolv::solver::convergence_reason_name(solver.reason);
  // These failures are reported as breakdowns, not as reaching the iteration limit.
  EXPECT_FALSE(tolv::solver::stopped_at_iteration_limit(solver.reason));
  EXPECT_STREQ(tolv::solver::convergence_reason_name(solver.reason), c.reason.c_str());
  EXPECT_EQ(solver.free(), 0);
}

std::vector<triplet> shifted_laplacian_entries(int n, double sigma, int nan_at_row = -1)
{
  std::vector<triplet> t;
  for (int i = 0; i < n; ++i) {
    // The diagonal is 2 - sigma, and row nan_at_row gets NaN instead. The default of -1 matches no
    // row.
    t.emplace_back(i, i, i == nan_at_row ? std::numeric_limits<double>::quiet_NaN() : 2.0 - sigma);
    if (i > 0) t.emplace_back(i, i - 1, -1.0);
    if (i + 1 < n) t.emplace_back(i, i + 1, -1.0);
  }
  return t;
}

std::vector<double> lowest_mode(int n)
{
  std::vector<double> v(n);
  // For the tridiagonal matrix this is the eigenvector of the smallest eigenvalue. With n = 10 and
  // sigma 0.5 that eigenvalue is 1.5 - 2 cos(pi / 11) ≈ -0.42.
  for (int i = 0; i < n; ++i) v[i] = std::sin(tolv::pi * (i + 1) / (n + 1));
  return v;
}

const double inf = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Cases, PetscLinearSolverFailure,
    ::testing::Values(
        // eigenvalues 1.5 - 2 cos(k pi / 11): four are negative; b is the
        // eigenvector of the most negative one
        failing_case{"indefinite", shifted_laplacian_entries(10, 0.5), lowest_mode(10), "DIVERGED_INDEFINITE_MAT"},
        failing_case{"nan_on_diagonal", shifted_laplacian_entries(10, 0.0, 4), std::vector<double>(10, 1.0),
                     "DIVERGED_NANORINF"},
        failing_case{"nan_off_diagonal",
                     {{0, 0, 2.0}, {1, 1, 2.0}, {0, 1, std::nan("")}, {1, 0, std::nan("")}},
                     {1.0, 1.0},
                     "DIVERGED_NANORINF"},
        failing_case{"infinite_entry", {{0, 0, inf}, {1, 1, 2.0}}, {1.0, 1.0}, "DIVERGED_NANORINF"}),
    [](const ::testing::TestParamInfo<failing_case>& info) { return info.param.name; });

TEST(PetscLinearSolver, RefusesMalformedInput)
{
  petsc_linear_solver not_square;
  // free is called even after a failed init.
  EXPECT_NE(not_square.init(sp_mat(3, 2)), 0);
  not_square.free();

  // The entry (5, 0) lies outside a 2 x 2 matrix, and asking for 3 triplets when only 2 are given
  // is refused as well.
  const std::vector<triplet> t = {{0, 0, 1.0}, {5, 0, 1.0}};
  petsc_linear_solver outside;
  EXPECT_NE(outside.init(2, 2, t), 0);
  outside.free();
  petsc_linear_solver too_few;
  EXPECT_NE(too_few.init(2, 3, t), 0);
  too_few.free();
}

TEST(PetscLinearSolver, EmptySystemSolvesToNothing)
{
  petsc_linear_solver solver;
  // A 0 x 0 system is accepted, and solve with null pointers returns 0.
  ASSERT_EQ(solver.init(sp_mat(0, 0)), 0);
  EXPECT_EQ(solver.solve(nullptr, nullptr), 0);
  EXPECT_EQ(solver.free(), 0);
}

}  // namespace
