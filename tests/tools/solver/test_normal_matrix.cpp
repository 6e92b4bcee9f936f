#include "tools/solver/normal_matrix.hpp"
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

TEST(NormalMatrix, UpdatesGiveEigensProductBitForBit)
{
  std::mt19937 rng(7);
  struct shape {
    int rows, cols, per_row, empty;
    bool shuffled;  // rows stored in no order within the columns
  };
  for (const shape s : {shape{300, 80, 4, 80, false}, shape{300, 80, 4, 17, false}, shape{50, 120, 6, 120, false},
                        shape{1, 5, 3, 5, false}, shape{300, 80, 4, 80, true}}) {
    SCOPED_TRACE(testing::Message() << s.rows << " x " << s.cols << ", empty column " << s.empty
                                    << (s.shuffled ? ", rows shuffled" : ""));
    sparse_matrix J = random_structure(s.rows, s.cols, s.per_row, s.empty, rng);
    if (s.shuffled) J = shuffled_columns(J, rng);
    refill(J, rng);
    tolv::solver::normal_matrix normal;
    normal.build(J);
    expect_identical(normal.H, sparse_matrix(J.transpose() * J));
    for (int step = 0; step < 3; ++step) {
      // The shift, in place or not, leaves nothing behind for the update.
      sparse_matrix expected = J.transpose() * J;
      tolv::solver::shift_spmat(expected, 1e-13);
      expect_identical(normal.shifted(1e-13), expected);
      refill(J, rng);
      normal.update(J);
      expect_identical(normal.H, sparse_matrix(J.transpose() * J));
    }
  }
}

// Built for a Cholesky factor: the lower triangle of Eigen's product, or the
// whole product when J's rows are not in order; the updates keep the form.
TEST(NormalMatrix, LowerBuildsAndUpdatesGiveEigensLowerTriangleBitForBit)
{
  std::mt19937 rng(13);
  const int saved = omp_get_max_threads();
  struct shape {
    int rows, cols, per_row, empty;
    bool shuffled;
  };
  // The last is large enough to be built and updated in parallel.
  for (const shape s : {shape{300, 80, 4, 17, false}, shape{300, 80, 4, 80, true}, shape{1, 5, 3, 5, false},
                        shape{50000, 9000, 6, 4500, false}}) {
    SCOPED_TRACE(testing::Message() << s.rows << " x " << s.cols << (s.shuffled ? ", rows shuffled" : ""));
    sparse_matrix J = random_structure(s.rows, s.cols, s.per_row, s.empty, rng);
    if (s.shuffled) J = shuffled_columns(J, rng);
    const auto expected = [&]() -> sparse_matrix {
      const sparse_matrix full = J.transpose() * J;
      if (s.shuffled) return full;
      return full.triangularView<Eigen::Lower>();
    };
    refill(J, rng);
    tolv::solver::normal_matrix normal;
    normal.build(J, true);
    EXPECT_EQ(normal.lower_only(), !s.shuffled);
    expect_identical(normal.H, expected());
    for (int threads : {1, 3, 8}) {
      omp_set_num_threads(threads);
      refill(J, rng);
      normal.update(J);
      expect_identical(normal.H, expected());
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

TEST(NormalMatrix, LargeBuildsAndUpdatesAreEigensProductOnAnyThreadCount)
{
  // Large enough for the columns to be built and updated in parallel.
  std::mt19937 rng(3);
  const int saved = omp_get_max_threads();
  for (const bool shuffled : {false, true}) {
    SCOPED_TRACE(shuffled ? "rows shuffled" : "rows in order");
    sparse_matrix J = random_structure(50000, 9000, 6, 4500, rng);
    if (shuffled) J = shuffled_columns(J, rng);
    tolv::solver::normal_matrix normal;
    refill(J, rng);
    normal.build(J);
    for (int threads : {1, 3, 8}) {
      omp_set_num_threads(threads);
      tolv::solver::normal_matrix built;
      built.build(J);
      expect_identical(built.H, sparse_matrix(J.transpose() * J));
      refill(J, rng);
      normal.update(J);
      expect_identical(normal.H, sparse_matrix(J.transpose() * J));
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
  normal.build(J);
  J = random_structure(60, 12, 3, 2, rng);
  refill(J, rng);
  normal.update(J);
  expect_identical(normal.H, sparse_matrix(J.transpose() * J));
}

}  // namespace
