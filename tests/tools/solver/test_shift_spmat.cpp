/*
 * Checks that shift_spmat adds a constant to every diagonal entry of a square column-major Eigen
 * sparse matrix, including diagonal entries that are not stored. Each case builds H from triplets
 * and records the dense expectation and the count of stored off-diagonal entries. After a shift of
 * 0.25 it checks the values, compression, ascending rows and the stored count.
 */
#include "tools/solver/shift_spmat.hpp"

#include <gtest/gtest.h>

#include <Eigen/Dense>

#include <ostream>
#include <vector>

namespace {

using sparse_matrix = Eigen::SparseMatrix<double, Eigen::ColMajor, int>;
using triplet = Eigen::Triplet<double, int>;

struct shift_case {
  const char* name;
  int n;
  std::vector<triplet> entries;
};

void PrintTo(const shift_case& c, std::ostream* os) { *os << c.name; }

class ShiftSpmat : public ::testing::TestWithParam<shift_case> {};

TEST_P(ShiftSpmat, AddsToEveryDiagonalEntryAndKeepsTheRest)
{
  const shift_case& c = GetParam();
  sparse_matrix H(c.n, c.n);
  H.setFromTriplets(c.entries.begin(), c.entries.end());
  const Eigen::MatrixXd expected = Eigen::MatrixXd(H) + 0.25 * Eigen::MatrixXd::Identity(c.n, c.n);
  // Stored entries minus nonzero diagonal values: for missing_diagonal that is 5 - 1 = 4, so 4 + 4
  // = 8 stored entries are expected after the shift.
  const long off_diagonal = H.nonZeros() - H.diagonal().cwiseAbs().cast<bool>().count();

  tolv::solver::shift_spmat(H, 0.25);
  EXPECT_TRUE(H.isCompressed());
  EXPECT_EQ(Eigen::MatrixXd(H), expected);
  // Every diagonal entry is stored, and nothing else was added.
  long diagonal_stored = 0;
  for (int j = 0; j < H.outerSize(); ++j) {
    int previous = -1;
    for (sparse_matrix::InnerIterator it(H, j); it; ++it) {
      EXPECT_GT(it.row(), previous);  // rows stay ascending
      previous = it.row();
      // Rows strictly ascend, so a column adds at most one here; a total of n means every column
      // holds its diagonal entry.
      diagonal_stored += it.row() == j;
    }
  }
  EXPECT_EQ(diagonal_stored, c.n);
  EXPECT_EQ(H.nonZeros(), off_diagonal + c.n);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShiftSpmat,
    ::testing::Values(shift_case{"full_diagonal", 3, {{0, 0, 1}, {1, 1, 2}, {2, 2, 3}, {0, 2, 5}, {2, 0, 5}}},
                      shift_case{"missing_diagonal", 4, {{1, 0, 4}, {0, 1, 4}, {3, 1, 1}, {2, 2, 7}, {1, 3, 1}}},
                      shift_case{"empty", 3, {}}, shift_case{"zero_size", 0, {}}),
    [](const ::testing::TestParamInfo<shift_case>& info) { return std::string(info.param.name); });

}  // namespace
