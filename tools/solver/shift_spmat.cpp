/*
 * Adds s to the diagonal of a compressed-column matrix. Every diagonal slot is first found by
 * binary search. When all of them exist, s is added in place. Otherwise the arrays are rebuilt in
 * one pass, with each missing diagonal entry inserted at its sorted place in its column, and the
 * result is swapped into H.
 */
#include "tools/solver/shift_spmat.hpp"

#include <algorithm>
#include <vector>

namespace tolv::solver {

void shift_spmat(Eigen::SparseMatrix<double, Eigen::ColMajor, int>& H, double s)
{
  using sparse_matrix = Eigen::SparseMatrix<double, Eigen::ColMajor, int>;
  // The binary search needs each column's row indices to be contiguous and ascending, which
  // compressed form gives.
  H.makeCompressed();
  const int n = static_cast<int>(std::min(H.rows(), H.cols()));
  const int* outer = H.outerIndexPtr();
  const int* inner = H.innerIndexPtr();

  // Position of each diagonal entry by binary search in its column.
  std::vector<int> diagonal(n, -1);
  bool all_present = true;
  for (int i = 0; i < n; ++i) {
    const int* found = std::lower_bound(inner + outer[i], inner + outer[i + 1], i);
    if (found != inner + outer[i + 1] && *found == i)
      diagonal[i] = static_cast<int>(found - inner);
    else
      all_present = false;
  }
  if (all_present) {
    double* values = H.valuePtr();
    for (int i = 0; i < n; ++i) values[diagonal[i]] += s;
    return;
  }

  // Some are missing: rebuild once with room for them instead of inserting
  // one by one (each insertion would move the rest of the matrix).
  const int cols = static_cast<int>(H.cols());
  std::vector<int> new_outer(cols + 1, 0);
  std::vector<int> new_inner;
  std::vector<double> new_values;
  const size_t added = static_cast<size_t>(std::count(diagonal.begin(), diagonal.end(), -1));
  new_inner.reserve(H.nonZeros() + added);
  new_values.reserve(H.nonZeros() + added);
  const double* values = H.valuePtr();
  for (int j = 0; j < cols; ++j) {
    bool placed = j >= n || diagonal[j] >= 0;
    for (int p = outer[j]; p < outer[j + 1]; ++p) {
      const int r = inner[p];
      // A missing diagonal goes just before the first row below it, so column 2 with rows {0, 5}
      // becomes {0, 2, 5}.
      if (!placed && r > j) {
        new_inner.push_back(j);
        new_values.push_back(0.0 + s);
        placed = true;
      }
      new_inner.push_back(r);
      new_values.push_back(r == j ? values[p] + s : values[p]);
    }
    // An empty column, or one whose rows all lie above the diagonal, gets its diagonal at the end.
    if (!placed) {
      new_inner.push_back(j);
      new_values.push_back(0.0 + s);
    }
    new_outer[j + 1] = static_cast<int>(new_inner.size());
  }
  // Building the matrix from the map copies the local arrays.
  sparse_matrix shifted =
      Eigen::Map<const sparse_matrix>(H.rows(), H.cols(), static_cast<Eigen::Index>(new_inner.size()), new_outer.data(),
                                      new_inner.data(), new_values.data());
  H.swap(shifted);
}

}  // namespace tolv::solver
