#include "tools/solver/cholmod_factor.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using tolv::solver::cholmod_llt;
using sp_mat = cholmod_llt::sparse_matrix;
using triplet = Eigen::Triplet<double, int>;

// Lower triangle of an SPD matrix on a side x side grid with k unknowns per
// node, numbered node by node: each node's unknowns coupled to each other and
// to those of the four grid neighbours (a block Laplacian plus the diagonal).
sp_mat grid_blocks(int side, int k)
{
  std::vector<triplet> t;
  auto node = [side](int r, int c) { return r * side + c; };
  for (int r = 0; r < side; ++r)
    for (int c = 0; c < side; ++c) {
      const int a = node(r, c);
      for (int i = 0; i < k; ++i) {
        t.emplace_back(k * a + i, k * a + i, 4.0 * k + 1.0);
        for (int j = 0; j < i; ++j) t.emplace_back(k * a + i, k * a + j, -0.5);
      }
      for (int b : {c + 1 < side ? node(r, c + 1) : -1, r + 1 < side ? node(r + 1, c) : -1}) {
        if (b < 0) continue;
        for (int i = 0; i < k; ++i)
          for (int j = 0; j < k; ++j) t.emplace_back(k * b + i, k * a + j, -1.0 / k);
      }
    }
  const int n = k * side * side;
  sp_mat A(n, n);
  A.setFromTriplets(t.begin(), t.end());
  A.makeCompressed();
  return A;
}

// max |A x - b| with A given by its lower triangle.
double residual(const sp_mat& A, const std::vector<double>& x, const std::vector<double>& b)
{
  const Eigen::VectorXd r = A.selfadjointView<Eigen::Lower>() * Eigen::Map<const Eigen::VectorXd>(x.data(), x.size()) -
                            Eigen::Map<const Eigen::VectorXd>(b.data(), b.size());
  return r.cwiseAbs().maxCoeff();
}

struct solved {
  int status = -1;
  double entries = 0.0;
  std::vector<double> x;
};

solved factor_and_solve(const sp_mat& A, cholmod_llt::ordering how, std::vector<int> group)
{
  cholmod_llt llt(how, 0);  // every matrix counts as large
  llt.group_columns(std::move(group));
  solved s;
  s.status = llt.factorize(A);
  if (s.status != 0) return s;
  s.entries = llt.factor_entries();
  std::vector<double> b(static_cast<size_t>(A.cols()));
  for (size_t i = 0; i < b.size(); ++i) b[i] = std::sin(0.37 * static_cast<double>(i)) + 0.5;
  s.x.resize(b.size());
  if (llt.solve(b.data(), s.x.data()) != 0) s.status = 3;
  EXPECT_LT(residual(A, s.x, b), 1e-10);
  return s;
}

// METIS on the graph of the groups: the factor solves the system and holds
// about as many entries as METIS on the columns gives; groups that do not fit
// the matrix are ignored (the columns are ordered as they are).
TEST(CholmodGroupedOrdering, SolvesWithAFactorOfTheColumnOrderingsSize)
{
  const int k = 3;
  const sp_mat A = grid_blocks(40, k);
  const int n = static_cast<int>(A.cols());
  std::vector<int> by_node(static_cast<size_t>(n));
  for (int j = 0; j < n; ++j) by_node[static_cast<size_t>(j)] = j / k;
  for (auto how : {cholmod_llt::ordering::by_size, cholmod_llt::ordering::least_work}) {
    const solved plain = factor_and_solve(A, how, {});
    const solved grouped = factor_and_solve(A, how, by_node);
    ASSERT_EQ(plain.status, 0);
    ASSERT_EQ(grouped.status, 0);
    EXPECT_LT(grouped.entries, 1.25 * plain.entries);
    EXPECT_GT(grouped.entries, 0.75 * plain.entries);
    EXPECT_NE(grouped.x, plain.x) << "the groups were not used";  // another order: other rounding

    // Not one group per column, or a number out of range: the plain factor.
    std::vector<int> out_of_range = by_node;
    out_of_range.back() = n;
    std::vector<int> negative = by_node;
    negative.front() = -1;
    for (const std::vector<int>& bad :
         {std::vector<int>(by_node.begin(), by_node.end() - 1), out_of_range, negative}) {
      const solved ignored = factor_and_solve(A, how, bad);
      ASSERT_EQ(ignored.status, 0);
      EXPECT_EQ(ignored.entries, plain.entries);
      EXPECT_EQ(ignored.x, plain.x);
    }
  }
}

// Groups the matrix does not couple at all (a diagonal matrix), one group for
// everything, and every column its own group.
TEST(CholmodGroupedOrdering, DegenerateGroupings)
{
  const sp_mat A = grid_blocks(12, 2);
  const int n = static_cast<int>(A.cols());
  sp_mat D(n, n);
  D.setIdentity();
  D.makeCompressed();
  std::vector<int> pairs(static_cast<size_t>(n)), alone(static_cast<size_t>(n));
  for (int j = 0; j < n; ++j) {
    pairs[static_cast<size_t>(j)] = j / 2;
    alone[static_cast<size_t>(j)] = j;
  }
  EXPECT_EQ(factor_and_solve(D, cholmod_llt::ordering::by_size, pairs).status, 0);
  EXPECT_EQ(factor_and_solve(A, cholmod_llt::ordering::by_size, std::vector<int>(static_cast<size_t>(n), 0)).status, 0);
  EXPECT_EQ(factor_and_solve(A, cholmod_llt::ordering::least_work, alone).status, 0);
}

}  // namespace
