// The MA97 wrapper: which entries it keeps, the controls it sets, the solve
// cycle on indefinite systems, and how a failure releases the object.
#include "tools/solver/ma97_linear_solver.hpp"
#include "tests/support/capture.hpp"

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using tolv::solver::ma97_linear_solver;
using sp_mat = ma97_linear_solver::sparse_matrix;

// A reference of 0 and epsilon of 0 keep every entry that is not exactly zero.
sp_mat sparse_of(const Eigen::MatrixXd& M) { return M.sparseView(0.0, 0.0); }

// [[4, 1, 0], [1, -2, 3], [0, 3, 1]]: symmetric indefinite.
Eigen::MatrixXd indefinite3()
{
  Eigen::MatrixXd A(3, 3);
  A << 4, 1, 0, 1, -2, 3, 0, 3, 1;
  return A;
}

// Row indices of the nnz kept entries, in stored order.
std::vector<int> kept_rows(const ma97_linear_solver& s) { return {s.row, s.row + s.nnz}; }

TEST(Ma97LinearSolver, MatrixFormKeepsTheLowerTriangleAndSetsTheControls)
{
  // A 4 x 4 matrix with 4 on the diagonal and 1 elsewhere. Its lower triangle holds 4 + 3 + 2 + 1
  // = 10 entries.
  Eigen::MatrixXd full = Eigen::MatrixXd::Constant(4, 4, 1.0) + 3 * Eigen::MatrixXd::Identity(4, 4);
  tess_test::output_capture cap;
  ma97_linear_solver s(sparse_of(full));
  const std::string out = cap.out();
  EXPECT_EQ(out, "-- matrix size 4\n-- lower triangle nnz term : 10\n");
  EXPECT_EQ(s.nnz, 10);
  // Column j keeps rows j through 3, giving column lengths 4, 3, 2, 1.
  EXPECT_EQ(std::vector<int>(s.ptr, s.ptr + 5), (std::vector<int>{0, 4, 7, 9, 10}));
  EXPECT_EQ(kept_rows(s), (std::vector<int>{0, 1, 2, 3, 1, 2, 3, 2, 3, 3}));
  EXPECT_EQ(s.ctrl.multiplier, 1.5);
  EXPECT_EQ(s.ctrl.scaling, 1);
  EXPECT_EQ(s.ctrl.solve_blas3, 1);
  EXPECT_EQ(s.ctrl.solve_mf, 1);
  EXPECT_EQ(s.check, 1);
  EXPECT_EQ(s.matrix_type, 4);

  // Given as its upper triangle only: just the diagonal stays.
  const Eigen::MatrixXd upper = full.triangularView<Eigen::Upper>();
  tess_test::output_capture cap2;
  // The only part of the upper triangle inside the lower one is the diagonal, so nnz is 4.
  ma97_linear_solver u(sparse_of(upper));
  cap2.stop();
  EXPECT_EQ(u.nnz, 4);
  EXPECT_EQ(kept_rows(u), (std::vector<int>{0, 1, 2, 3}));
}

TEST(Ma97LinearSolver, VectorFormKeepsLibraryDefaultsAndPrintsNothing)
{
  ma97_control_d defaults;
  ma97_default_control_d(&defaults);
  tess_test::output_capture cap;
  // Columns of [[2, 5], [5, 3]] with both triangles.
  ma97_linear_solver s({0, 2, 4}, {0, 1, 0, 1}, {2, 5, 5, 3});
  EXPECT_EQ(cap.out(), "");
  EXPECT_EQ(s.nnz, 3);
  EXPECT_EQ(s.ctrl.multiplier, defaults.multiplier);
  EXPECT_EQ(s.ctrl.solve_mf, defaults.solve_mf);

  // A refused init returns 1 and keeps the previous arrays.
  EXPECT_EQ(s.init({}, {}, {}), 1) << "empty offsets";
  EXPECT_EQ(s.nnz, 3) << "and nothing changed";
  tess_test::output_capture cap2;
  EXPECT_EQ(s.init({0, 3, 2}, {0, 1, 1}, {1, 1, 1}), 1) << "decreasing offsets";
  // The offsets promise 4 row entries, but only 3 are given.
  EXPECT_EQ(s.init({0, 2, 4}, {0, 1, 1}, {1, 1, 1}), 1) << "fewer rows than offsets say";
  EXPECT_NE(cap2.err().find("-- [ ERROR: ma97_linear_solver::init ]"), std::string::npos);
  EXPECT_EQ(s.nnz, 3);
}

TEST(Ma97LinearSolver, SolvesIndefiniteSystemsAndNewValuesOfTheSamePattern)
{
  const Eigen::MatrixXd A = indefinite3();
  tess_test::output_capture cap;
  ma97_linear_solver s(sparse_of(A));
  cap.stop();
  ASSERT_EQ(s.analyse(), 0);
  ASSERT_EQ(s.factor(), 0);
  const Eigen::Vector3d expected(1, -2, 0.5);
  // Worked out, b = (4 - 2, 1 + 4 + 1.5, -6 + 0.5) = (2, 6.5, -5.5).
  Eigen::Vector3d b = A * expected;
  // solve overwrites b with the solution.
  ASSERT_EQ(s.solve(b.data()), 0);
  EXPECT_LT((b - expected).norm(), 1e-12);
  double x[3];
  ASSERT_EQ(s.get_x(x), 0);
  // get_x returns the last solution, so it matches b bit for bit.
  EXPECT_EQ(x[1], b(1));

  // Shifted diagonal, then entirely new values through update_val.
  ASSERT_EQ(s.shift_diag(2.0), 0);
  ASSERT_EQ(s.factor(), 0);
  const Eigen::MatrixXd shifted = A + 2 * Eigen::MatrixXd::Identity(3, 3);
  b = shifted * expected;
  // Factorises and solves in one call, replacing b with x.
  ASSERT_EQ(s.factor_solve(b.data()), 0);
  EXPECT_LT((b - expected).norm(), 1e-12);

  Eigen::MatrixXd B = A;
  B(2, 1) = B(1, 2) = 0.0;  // a kept position A no longer stores becomes 0
  sp_mat Bs = sparse_of(B);
  ASSERT_EQ(s.update_val(Bs), 0);
  // Kept entries run column by column: (0,0), (1,0), (1,1), (2,1), (2,2). So val[3] is (2,1),
  // which is now zero.
  EXPECT_EQ(s.val[3], 0.0);
  ASSERT_EQ(s.factor(), 0);
  b = B * expected;
  ASSERT_EQ(s.solve(b.data()), 0);
  EXPECT_LT((b - expected).norm(), 1e-12);
  // A 2 x 2 matrix does not fit the 3 x 3 pattern and is refused.
  EXPECT_EQ(s.update_val(sparse_of(Eigen::MatrixXd::Identity(2, 2))), 1) << "wrong size";
  s.final();
  s.final();  // a second release is harmless
}

TEST(Ma97LinearSolver, SingularMatrixFailsAndReleasesTheObject)
{
  Eigen::MatrixXd A(2, 2);
  // The second row is twice the first, so the matrix is singular.
  A << 1, 2, 2, 4;
  tess_test::output_capture cap;
  ma97_linear_solver s(sparse_of(A));
  cap.stop();
  ASSERT_EQ(s.analyse(), 0);
  EXPECT_EQ(s.factor(), 1);
  EXPECT_LT(s.info.flag, 0);
  EXPECT_EQ(s.ptr, nullptr);
  EXPECT_EQ(s.akeep, nullptr);
  // Every later operation answers 1 instead of touching released memory.
  double b[2] = {1, 1};
  EXPECT_EQ(s.solve(b), 1);
  EXPECT_EQ(s.factor_solve(b), 1);
  // The refused calls leave b as it was.
  EXPECT_EQ(b[0], 1.0);
  EXPECT_EQ(s.factor(), 1);
  EXPECT_EQ(s.shift_diag(1.0), 1);
  EXPECT_EQ(s.get_x(b), 1);
  s.final();

  // Solving before factorising fails the same way, b untouched.
  tess_test::output_capture cap2;
  ma97_linear_solver t(sparse_of(indefinite3()));
  cap2.stop();
  ASSERT_EQ(t.analyse(), 0);
  double c[3] = {1, 2, 3};
  // No factor has run yet, so solve refuses and c keeps its values.
  EXPECT_EQ(t.solve(c), 1);
  EXPECT_EQ(c[2], 3.0);
}

TEST(Ma97LinearSolver, NonSquareMatrixIsRefused)
{
  tess_test::output_capture cap;
  // A 2 x 3 matrix is refused at construction: nothing is allocated and analyse returns 1.
  ma97_linear_solver s(sparse_of(Eigen::MatrixXd::Ones(2, 3)));
  EXPECT_NE(cap.err().find("not square"), std::string::npos);
  EXPECT_EQ(s.ptr, nullptr);
  EXPECT_EQ(s.analyse(), 1);
}

}  // namespace
