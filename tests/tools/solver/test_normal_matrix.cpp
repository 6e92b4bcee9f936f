#include "tools/solver/normal_matrix.hpp"
#include "listed_func.hpp"
#include "tools/solver/row_jacobian.hpp"
#include "tools/solver/shift_spmat.hpp"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

namespace {

using sparse_matrix = tolv::solver::normal_matrix::sparse_matrix;

// A rows x cols Jacobian with about `per_row` entries per row, column `empty`
// left without entries (when below cols).
sparse_matrix random_structure(int rows, int cols, int per_row, int empty, std::mt19937& rng)
{
  std::vector<Eigen::Triplet<double, int>> t;
  std::uniform_int_distribution<int> col(0, cols - 1);
  for (int k = 0; k < rows; ++k)
    for (int e = 0; e < per_row; ++e) {
      const int c = col(rng);
      if (c != empty) t.emplace_back(k, c, 1.0);
    }
  sparse_matrix J(rows, cols);
  J.setFromTriplets(t.begin(), t.end(), [](double a, double) { return a; });
  J.makeCompressed();
  return J;
}

// The same matrix with every column's entries stored in a random order.
sparse_matrix shuffled_columns(sparse_matrix J, std::mt19937& rng)
{
  for (int j = 0; j < J.cols(); ++j) {
    const int begin = J.outerIndexPtr()[j], end = J.outerIndexPtr()[j + 1];
    std::vector<std::pair<int, double>> entries;
    for (int p = begin; p < end; ++p) entries.emplace_back(J.innerIndexPtr()[p], J.valuePtr()[p]);
    std::shuffle(entries.begin(), entries.end(), rng);
    for (int p = begin; p < end; ++p) {
      J.innerIndexPtr()[p] = entries[p - begin].first;
      J.valuePtr()[p] = entries[p - begin].second;
    }
  }
  return J;
}

// New values over the same structure, of very different sizes and both signs
// (and signed zeros), so that summing the products in another order would
// change the rounded results.
void refill(sparse_matrix& J, std::mt19937& rng)
{
  const double sizes[] = {1e16, 1.0, 3.3, 1e-8, 0.0};
  std::uniform_int_distribution<int> pick(0, 4);
  std::uniform_real_distribution<double> unit(0.5, 1.5);
  for (long p = 0; p < J.nonZeros(); ++p) {
    const double v = sizes[pick(rng)] * unit(rng);
    J.valuePtr()[p] = pick(rng) < 2 ? -v : v;
  }
}

// Same structure and the same bits in every value (a -0.0 differs from 0.0).
void expect_identical(const sparse_matrix& a, const sparse_matrix& b)
{
  ASSERT_EQ(a.rows(), b.rows());
  ASSERT_EQ(a.cols(), b.cols());
  ASSERT_EQ(a.nonZeros(), b.nonZeros());
  ASSERT_TRUE(std::equal(a.outerIndexPtr(), a.outerIndexPtr() + a.outerSize() + 1, b.outerIndexPtr()));
  ASSERT_TRUE(std::equal(a.innerIndexPtr(), a.innerIndexPtr() + a.nonZeros(), b.innerIndexPtr()));
  EXPECT_EQ(std::memcmp(a.valuePtr(), b.valuePtr(), sizeof(double) * a.nonZeros()), 0);
}

// J by rows, as the Gauss-Newton runs hold it.
tolv::solver::row_jacobian by_rows(const sparse_matrix& J)
{
  const Eigen::SparseMatrix<double, Eigen::RowMajor, int> R = J;
  tolv::solver::row_jacobian rows;
  rows.assign(static_cast<size_t>(J.cols()), std::vector<int>(R.outerIndexPtr(), R.outerIndexPtr() + R.rows() + 1),
              std::vector<int>(R.innerIndexPtr(), R.innerIndexPtr() + R.nonZeros()),
              std::vector<double>(R.valuePtr(), R.valuePtr() + R.nonZeros()));
  return rows;
}

// JᵀJ as Eigen makes it, whole or its lower triangle.
sparse_matrix product(const sparse_matrix& J, bool lower)
{
  const sparse_matrix full = J.transpose() * J;
  if (!lower) return full;
  return full.triangularView<Eigen::Lower>();
}

// Whole or lower triangle, small and large enough to run in parallel, on
// any thread count; the updates keep the form, the shift leaves nothing
// behind for them.
TEST(NormalMatrix, BuildsAndUpdatesGiveEigensProductBitForBit)
{
  std::mt19937 rng(7);
  const int saved = omp_get_max_threads();
  struct shape {
    int rows, cols, per_row, empty;
  };
  // 40 x 300 with 150 entries a row: columns of H longer than a rank fits in
  // the product map's byte, found by a search at every refill.
  for (const shape s : {shape{300, 80, 4, 80}, shape{300, 80, 4, 17}, shape{50, 120, 6, 120}, shape{1, 5, 3, 5},
                        shape{40, 300, 150, 300}, shape{50000, 9000, 6, 4500}}) {
    for (const bool lower : {false, true}) {
      SCOPED_TRACE(testing::Message() << s.rows << " x " << s.cols << ", empty column " << s.empty
                                      << (lower ? ", lower triangle" : ""));
      sparse_matrix J = random_structure(s.rows, s.cols, s.per_row, s.empty, rng);
      const auto expected = [&] { return product(J, lower); };
      refill(J, rng);
      tolv::solver::normal_matrix normal;
      normal.build(by_rows(J), lower);
      EXPECT_EQ(normal.lower_only(), lower);
      expect_identical(normal.H, expected());
      // Built for one use: the same bits; a refill builds anew.
      tolv::solver::normal_matrix once;
      once.build(by_rows(J), lower, true);
      expect_identical(once.H, expected());
      for (int threads : {1, 3, 8}) {
        omp_set_num_threads(threads);
        if (!lower) {
          sparse_matrix shifted = expected();
          tolv::solver::shift_spmat(shifted, 1e-13);
          expect_identical(normal.shifted(1e-13), shifted);
        }
        refill(J, rng);
        normal.update(by_rows(J));
        expect_identical(normal.H, expected());
        once.update(by_rows(J));
        expect_identical(once.H, expected());
        tolv::solver::normal_matrix built;
        built.build(by_rows(J), lower);
        expect_identical(built.H, expected());
      }
    }
  }
  omp_set_num_threads(saved);
}

// Leading rows whose values stay: the updates start from their kept sums and
// add the other rows' products, Eigen's bits still; a mapless build (the
// fallback to the whole matrix) starts over. Rows of the first part in the
// middle of H's columns, with ranks past the product map's byte and in
// parallel; none, all and more than all rows fixed.
TEST(NormalMatrix, FixedLeadingRowsKeepEigensProductBitForBit)
{
  std::mt19937 rng(11);
  const int saved = omp_get_max_threads();
  struct shape {
    int rows, cols, per_row, fixed;
  };
  for (const shape s : {shape{300, 80, 4, 200}, shape{300, 80, 4, 0}, shape{300, 80, 4, 300}, shape{300, 80, 4, 301},
                        shape{40, 300, 150, 25}, shape{50000, 9000, 6, 46000}}) {
    for (const bool lower : {false, true}) {
      SCOPED_TRACE(testing::Message() << s.rows << " x " << s.cols << ", fixed " << s.fixed
                                      << (lower ? ", lower triangle" : ""));
      sparse_matrix J = random_structure(s.rows, s.cols, s.per_row, s.cols, rng);
      refill(J, rng);
      const sparse_matrix kept = J;
      const auto expected = [&] { return product(J, lower); };
      // New values in the rows from `fixed` on only.
      const auto refill_free_rows = [&]() {
        sparse_matrix fresh = J;
        refill(fresh, rng);
        for (long p = 0; p < J.nonZeros(); ++p)
          J.valuePtr()[p] = J.innerIndexPtr()[p] >= s.fixed ? fresh.valuePtr()[p] : kept.valuePtr()[p];
      };
      tolv::solver::normal_matrix normal;
      normal.set_fixed_rows(static_cast<size_t>(s.fixed));
      normal.build(by_rows(J), lower);
      expect_identical(normal.H, expected());
      for (int threads : {1, 3, 8}) {
        omp_set_num_threads(threads);
        for (int step = 0; step < 2; ++step) {
          refill_free_rows();
          normal.update(by_rows(J));
          expect_identical(normal.H, expected());
        }
      }
      if (!lower) continue;
      normal.build(by_rows(J));
      expect_identical(normal.H, J.transpose() * J);
      refill_free_rows();
      normal.update(by_rows(J));
      expect_identical(normal.H, J.transpose() * J);
    }
  }
  omp_set_num_threads(saved);
}

TEST(NormalMatrix, AJacobianOfOtherSizesIsBuiltAnew)
{
  std::mt19937 rng(11);
  sparse_matrix J = random_structure(40, 10, 3, 10, rng);
  refill(J, rng);
  tolv::solver::normal_matrix normal;
  normal.build(by_rows(J));
  J = random_structure(60, 12, 3, 2, rng);
  refill(J, rng);
  normal.update(by_rows(J));
  expect_identical(normal.H, sparse_matrix(J.transpose() * J));
}

// Jᵀv by rows has the bits of Eigen's product of the compressed columns'
// transpose, signed zeros included, also when large enough to be computed in
// parallel, on any thread count.
TEST(RowJacobian, TransposeProductIsEigensBitForBit)
{
  std::mt19937 rng(17);
  const int saved = omp_get_max_threads();
  for (const int cols : {1, 30, 700, 30000}) {
    sparse_matrix J = random_structure(3 * cols, cols, 4, cols / 2, rng);
    refill(J, rng);
    Eigen::VectorXd v(J.rows());
    std::uniform_int_distribution<int> pick(0, 3);
    for (Eigen::Index k = 0; k < v.size(); ++k) v[k] = pick(rng) == 0 ? -0.0 : (pick(rng) - 1.5) * 1e8 / (k + 1);
    const Eigen::VectorXd expected = -(J.transpose() * v);
    const tolv::solver::row_jacobian R = by_rows(J);
    for (int threads : {1, 3, 8}) {
      omp_set_num_threads(threads);
      Eigen::VectorXd got(J.cols());
      R.transpose_times(v.data(), got.data());
      got = -got;
      EXPECT_EQ(std::memcmp(got.data(), expected.data(), sizeof(double) * got.size()), 0)
          << cols << " columns, " << threads << " threads";
    }
  }
  omp_set_num_threads(saved);
}

TEST(NormalMatrix, LowerTriangleIsEigensProductBitForBitOnAnyThreadCount)
{
  std::mt19937 rng(5);
  struct shape {
    int rows, cols, per_row, empty;
    bool shuffled;
    double s;
  };
  const int saved = omp_get_max_threads();
  // The last two are large enough to be computed in parallel.
  for (const shape sh :
       {shape{300, 80, 4, 17, false, 1.0}, shape{300, 80, 4, 80, true, 0.7}, shape{1, 5, 3, 5, false, 3.0},
        shape{40000, 9000, 4, 33, false, 1.0}, shape{40000, 9000, 4, 9000, true, 1.3}}) {
    SCOPED_TRACE(testing::Message() << sh.rows << " x " << sh.cols << ", s " << sh.s);
    sparse_matrix J = random_structure(sh.rows, sh.cols, sh.per_row, sh.empty, rng);
    if (sh.shuffled) J = shuffled_columns(J, rng);
    refill(J, rng);
    sparse_matrix full = J.transpose() * J;
    full *= sh.s;
    full *= sh.s;
    const sparse_matrix expected = full.triangularView<Eigen::Lower>();
    for (int threads : {1, 3, 8}) {
      omp_set_num_threads(threads);
      expect_identical(tolv::solver::lower_normal_matrix(J, sh.s), expected);
    }
  }
  omp_set_num_threads(saved);
}

// From a function's pattern: rows in the pattern's order, each entry
// weighted by its row; a left-out variable's entries are kept but belong to
// no column, and no product reads them. A column map that does not rise
// with the variables is refused.
TEST(RowJacobian, BuiltFromAPatternWithAVariableLeftOut)
{
  // Rows 0..2 over variables 0..3: (0,0) (0,1) (1,1) (1,3) (2,0) (2,2) (2,3).
  tess_test::listed_func f(3, 4, 1, {2, 3, 0, 1, 1, 3, 0, 0, 2, 0, 1, 1, 2, 2});
  f.value = 2.0;
  using tolv::solver::row_jacobian;
  row_jacobian J;
  ASSERT_EQ(J.build(f, {0, row_jacobian::left_out, 1, 2}, 3), 0);
  const double x[4] = {0, 0, 0, 0}, w[3] = {1.0, 10.0, 100.0};
  J.update(f, x, w);
  ASSERT_EQ(J.rows(), 3u);
  ASSERT_EQ(J.entries(), 7u);
  const std::vector<int> ptr(J.row_ptr(), J.row_ptr() + 4);
  EXPECT_EQ(ptr, (std::vector<int>{0, 2, 4, 7}));
  std::vector<int> columns;
  for (size_t p = 0; p < J.entries(); ++p) columns.push_back(J.column(p));
  EXPECT_EQ(columns, (std::vector<int>{0, -1, -1, 2, 0, 1, 2}));
  EXPECT_EQ(std::vector<double>(J.values(), J.values() + 7), (std::vector<double>{2, 2, 20, 20, 200, 200, 200}));
  const double v[3] = {1.0, 2.0, 3.0};
  double out[3];
  J.transpose_times(v, out);
  EXPECT_EQ(std::vector<double>(out, out + 3), (std::vector<double>{602, 600, 640}));
  tolv::solver::normal_matrix normal;
  normal.build(J);
  EXPECT_EQ(normal.H.nonZeros(), 9);
  EXPECT_EQ(normal.H.coeff(0, 0), 4.0 + 40000.0);

  row_jacobian refused;
  EXPECT_EQ(refused.build(f, {0, 2, 1, 3}, 4), 1);
  EXPECT_EQ(refused.build(f, {0, 1, 2, 3}, 3), 1);
}

// Variables left out of a Jacobian large enough to be indexed and filled in
// parallel: JᵀJ is that of the kept columns alone, whole or lower triangle,
// the same bits on any thread count.
TEST(NormalMatrix, VariablesLeftOutOnAnyThreadCount)
{
  const int rows = 60000, nx = 9000, per_row = 5;
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> var(0, nx - 1);
  std::vector<int> tuples;
  for (int k = 0; k < rows; ++k) {
    std::vector<int> vars;
    for (int e = 0; e < per_row; ++e) vars.push_back(var(rng));
    std::sort(vars.begin(), vars.end());
    vars.erase(std::unique(vars.begin(), vars.end()), vars.end());
    for (int v : vars) tuples.insert(tuples.end(), {k, v});
  }
  tess_test::listed_func f(rows, nx, 1, tuples);
  using tolv::solver::row_jacobian;
  // Every third variable left out; the others numbered in order.
  std::vector<int> column_of(nx);
  int kept = 0;
  for (int v = 0; v < nx; ++v) column_of[v] = v % 3 == 1 ? row_jacobian::left_out : kept++;
  std::vector<double> weights(rows);
  std::uniform_real_distribution<double> unit(-2.0, 2.0);
  for (double& w : weights) w = unit(rng);
  const std::vector<double> x(nx, 0.0);

  // The expected product, of the kept columns of J as Eigen stores them.
  std::vector<Eigen::Triplet<double, int>> t;
  for (size_t i = 0; i < tuples.size(); i += 2)
    if (column_of[tuples[i + 1]] != row_jacobian::left_out)
      t.emplace_back(tuples[i], column_of[tuples[i + 1]], weights[tuples[i]]);
  sparse_matrix J(rows, kept);
  J.setFromTriplets(t.begin(), t.end());
  J.makeCompressed();
  const sparse_matrix full = J.transpose() * J;
  const sparse_matrix lower_full = full.triangularView<Eigen::Lower>();

  const int saved = omp_get_max_threads();
  for (const bool lower : {false, true})
    for (int threads : {1, 3, 8}) {
      SCOPED_TRACE(testing::Message() << threads << " threads" << (lower ? ", lower triangle" : ""));
      omp_set_num_threads(threads);
      row_jacobian jacobian;
      ASSERT_EQ(jacobian.build(f, column_of, static_cast<size_t>(kept)), 0);
      jacobian.update(f, x.data(), weights.data());
      tolv::solver::normal_matrix normal;
      normal.build(jacobian, lower);
      expect_identical(normal.H, lower ? lower_full : full);
    }
  omp_set_num_threads(saved);
}

}  // namespace
