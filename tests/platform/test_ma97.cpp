// Our MA97 layer: symmetric indefinite systems from their lower triangle,
// singular matrices reported by a negative flag, and the checks of its input.
#include "platform/ma97/ma97.h"

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include <vector>

namespace {

// A symmetric matrix in compressed columns (any triangle given), its dense
// form and the library's data for it.
struct system {
  int n;
  std::vector<int> ptr, row;
  std::vector<double> val;
  // Set by analyse and factor and released together in the destructor; they stay null while a step
  // has failed or not yet run.
  void* akeep = nullptr;
  void* fkeep = nullptr;
  ma97_control_d control{};
  ma97_info_d info{};

  system(int size, std::vector<int> p, std::vector<int> r, std::vector<double> v)
      : n(size), ptr(std::move(p)), row(std::move(r)), val(std::move(v))
  {
    ma97_default_control_d(&control);
  }
  ~system() { ma97_finalise_d(&akeep, &fkeep); }

  int analyse()
  {
    // Only the pattern is analysed, so values may change before factor, but a different pattern is
    // refused there.
    ma97_analyse_d(1, n, ptr.data(), row.data(), nullptr, &akeep, &control, &info, nullptr);
    return info.flag;
  }
  int factor()
  {
    // Type 4 is the only matrix type accepted; the test below shows 3 refused with
    // MA97_ERROR_ARGUMENT.
    ma97_factor_d(4, ptr.data(), row.data(), val.data(), &akeep, &fkeep, &control, &info, nullptr);
    return info.flag;
  }
  int solve(std::vector<double>& b, int nrhs = 1, int ldx = -1)
  {
    // Job 0 is the full solve, and b is overwritten with the solution; a negative ldx means the
    // columns are packed, n apart.
    ma97_solve_d(0, nrhs, b.data(), ldx < 0 ? n : ldx, &akeep, &fkeep, &control, &info);
    return info.flag;
  }
  // The dense symmetric matrix the entries stand for (mirrored, summed).
  Eigen::MatrixXd dense() const
  {
    // Off-diagonal entries are mirrored and duplicates summed: column 0 with rows 0, 1, 1 and
    // values 1, 1.5, 0.5 plus column 1 with row 1 and value -1 gives [[1, 2], [2, -1]].
    Eigen::MatrixXd A = Eigen::MatrixXd::Zero(n, n);
    for (int j = 0; j < n; ++j)
      for (int k = ptr[size_t(j)]; k < ptr[size_t(j) + 1]; ++k) {
        const int r = row[size_t(k)];
        A(r, j) += val[size_t(k)];
        if (r != j) A(j, r) += val[size_t(k)];
      }
    return A;
  }
};

// The lower triangle of a dense symmetric matrix, entry by entry.
system lower_of(const Eigen::MatrixXd& M)
{
  // Column j holds rows j to n-1, so n = 3 gives 6 entries and ptr {0, 3, 5, 6}.
  const int n = int(M.rows());
  std::vector<int> ptr{0}, row;
  std::vector<double> val;
  for (int j = 0; j < n; ++j) {
    for (int i = j; i < n; ++i) {
      row.push_back(i);
      val.push_back(M(i, j));
    }
    ptr.push_back(int(row.size()));
  }
  return system(n, ptr, row, val);
}

// C D C^T with C 3 x 2: of rank 2, but its LU meets a pivot of about 1e-16
// instead of an exact zero.
Eigen::MatrixXd rank_two_by_rounding()
{
  Eigen::MatrixXd C(3, 2), D = Eigen::MatrixXd::Zero(2, 2);
  C << 1, 0.1, 0.3, 1, 0.7, 0.11;
  D(0, 0) = 1.7;
  D(1, 1) = -0.9;
  // A 3 x 2 factor makes the 3 x 3 product of rank at most 2; the factorization must still report
  // it as singular.
  return C * D * C.transpose();
}

// Lower triangle of [[2, 1, 0, 0], [1, -3, 2, 0], [0, 2, 0, 1], [0, 0, 1, 4]]:
// indefinite, with a zero on the diagonal.
system indefinite4() { return system(4, {0, 2, 4, 6, 7}, {0, 1, 1, 2, 2, 3, 3}, {2, 1, -3, 2, 0, 1, 4}); }

TEST(Ma97Layer, SolvesIndefiniteSystemsFromTheLowerTriangle)
{
  const struct {
    const char* label;
    system s;
  } cases[] = {
      {"indefinite 4x4 with a zero diagonal", indefinite4()},
      {"saddle point [[0,1],[1,0]]", system(2, {0, 2, 2}, {0, 1}, {0, 1})},
      {"upper entries taken as their mirror", system(2, {0, 1, 3}, {0, 0, 1}, {1, 2, 1})},
      {"repeated entries summed", system(2, {0, 3, 4}, {0, 1, 1, 1}, {1, 1.5, 0.5, -1})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A copy per case, so each one is analysed and factored from null handles.
    system s = c.s;
    ASSERT_EQ(s.analyse(), 0);
    ASSERT_EQ(s.factor(), 0);
    EXPECT_EQ(s.info.matrix_rank, s.n);
    const Eigen::MatrixXd A = s.dense();
    // The right-hand side is built from the known solution 1, 2, ..., n, so the solve can be
    // checked entry by entry.
    Eigen::VectorXd expected = Eigen::VectorXd::LinSpaced(s.n, 1.0, double(s.n));
    const Eigen::VectorXd b = A * expected;
    std::vector<double> x(b.data(), b.data() + b.size());
    ASSERT_EQ(s.solve(x), 0);
    for (int i = 0; i < s.n; ++i) EXPECT_NEAR(x[size_t(i)], expected(i), 1e-12);
  }
}

TEST(Ma97Layer, SingularMatricesFailWithANegativeFlag)
{
  const struct {
    const char* label;
    system s;
    int rank;
  } cases[] = {
      {"[[1,2],[2,4]]", system(2, {0, 2, 3}, {0, 1, 1}, {1, 2, 4}), 1},
      {"zero matrix", system(3, {0, 1, 2, 3}, {0, 1, 2}, {0, 0, 0}), 0},
      {"no entries at all", system(2, {0, 0, 0}, {}, {}), 0},
      {"rank 2 up to rounding", lower_of(rank_two_by_rounding()), 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    system s = c.s;
    ASSERT_EQ(s.analyse(), 0);
    // A singular matrix fails the factor, leaves fkeep null, and makes a later solve fail with a
    // call-order error while b stays untouched.
    EXPECT_EQ(s.factor(), MA97_ERROR_SINGULAR);
    // At most the true rank, since rounding can make the reported rank lower.
    EXPECT_LE(s.info.matrix_rank, c.rank);
    EXPECT_EQ(s.fkeep, nullptr);
    std::vector<double> b(size_t(s.n), 1.0);
    EXPECT_EQ(s.solve(b), MA97_ERROR_CALL_ORDER);
    EXPECT_EQ(b, std::vector<double>(size_t(s.n), 1.0));
  }
}

TEST(Ma97Layer, RefusesBadInputAndCallOrder)
{
  {
    // Row 2 lies outside a 2 x 2 matrix; one such entry is counted and no analysis is kept.
    system s(2, {0, 2, 3}, {0, 2, 1}, {1, 1, 1});
    EXPECT_EQ(s.analyse(), MA97_ERROR_ROW_RANGE);
    EXPECT_EQ(s.info.matrix_outrange, 1);
    EXPECT_EQ(s.akeep, nullptr);
  }
  {
    // Column pointers that decrease are refused outright.
    system s(2, {0, 2, 1}, {0, 1}, {1, 1});
    EXPECT_EQ(s.analyse(), MA97_ERROR_ARGUMENT);
  }
  {
    system s = indefinite4();
    // A factor before any analyse has nothing to work from.
    EXPECT_EQ(s.factor(), MA97_ERROR_CALL_ORDER);
    ASSERT_EQ(s.analyse(), 0);
    // A NaN value is caught at factor time; the value is then restored for the checks that follow.
    s.val[2] = std::nan("");
    EXPECT_EQ(s.factor(), MA97_ERROR_NOT_FINITE);
    s.val[2] = -3;
    std::vector<int> other_rows = s.row;
    // Row 2 in place of row 1 gives a pattern other than the analysed one.
    other_rows[1] = 2;
    ma97_factor_d(4, s.ptr.data(), other_rows.data(), s.val.data(), &s.akeep, &s.fkeep, &s.control, &s.info, nullptr);
    EXPECT_EQ(s.info.flag, MA97_ERROR_PATTERN);
    ma97_factor_d(3, nullptr, nullptr, s.val.data(), &s.akeep, &s.fkeep, &s.control, &s.info, nullptr);
    EXPECT_EQ(s.info.flag, MA97_ERROR_ARGUMENT) << "only symmetric indefinite matrices";
    // Null pattern arguments: the analysed pattern is used.
    ma97_factor_d(4, nullptr, nullptr, s.val.data(), &s.akeep, &s.fkeep, &s.control, &s.info, nullptr);
    EXPECT_EQ(s.info.flag, 0);
    std::vector<double> b(4, 1.0);
    ma97_solve_d(1, 1, b.data(), 4, &s.akeep, &s.fkeep, &s.control, &s.info);
    EXPECT_EQ(s.info.flag, MA97_ERROR_ARGUMENT) << "only the full solve";
    // A leading dimension of 3 cannot hold 4 rows.
    EXPECT_EQ(s.solve(b, 1, 3), MA97_ERROR_ARGUMENT) << "leading dimension below n";
  }
}

TEST(Ma97Layer, SeveralRightHandSidesAndCombinedFactorSolve)
{
  system s = indefinite4();
  ASSERT_EQ(s.analyse(), 0);
  const Eigen::MatrixXd A = s.dense();
  // Two right-hand sides stored with leading dimension 6.
  std::vector<double> X(12, 99.0);
  Eigen::MatrixXd expected(4, 2);
  expected << 1, -1, 2, 0.5, 3, 0, 4, 2;
  const Eigen::MatrixXd B = A * expected;
  for (int c = 0; c < 2; ++c)
    for (int r = 0; r < 4; ++r) X[size_t(r + 6 * c)] = B(r, c);
  // Factor and solve in one call, with two columns of X 6 apart; rows 4 and 5 of each column must
  // keep their 99.
  ma97_factor_solve_d(4, nullptr, nullptr, s.val.data(), 2, X.data(), 6, &s.akeep, &s.fkeep, &s.control, &s.info,
                      nullptr);
  ASSERT_EQ(s.info.flag, 0);
  for (int c = 0; c < 2; ++c) {
    for (int r = 0; r < 4; ++r) EXPECT_NEAR(X[size_t(r + 6 * c)], expected(r, c), 1e-12);
    EXPECT_EQ(X[size_t(4 + 6 * c)], 99.0) << "rows beyond n are not touched";
  }
}

TEST(Ma97Layer, EmptyMatrixAndRepeatedRelease)
{
  // An empty matrix needs only ptr {0}; each step succeeds, and finalising twice leaves both
  // handles null, so the destructor's third call is harmless too.
  system s(0, {0}, {}, {});
  ASSERT_EQ(s.analyse(), 0);
  ASSERT_EQ(s.factor(), 0);
  std::vector<double> b;
  EXPECT_EQ(s.solve(b), 0);
  ma97_finalise_d(&s.akeep, &s.fkeep);
  ma97_finalise_d(&s.akeep, &s.fkeep);
  EXPECT_EQ(s.akeep, nullptr);
  EXPECT_EQ(s.fkeep, nullptr);
}

}  // namespace
