#include "tools/solver/normal_matrix.hpp"

#include "tools/solver/shift_spmat.hpp"

namespace tolv::solver {

void normal_matrix::build(const sparse_matrix& J)
{
  H = J.transpose() * J;
  H.makeCompressed();
  const int rows = static_cast<int>(J.rows()), cols = static_cast<int>(J.cols());
  const int* outer = J.outerIndexPtr();
  const int* inner = J.innerIndexPtr();

  // J by rows, each row's entries in column order.
  row_ptr_.assign(rows + 1, 0);
  for (int j = 0; j < cols; ++j)
    for (int q = outer[j]; q < outer[j + 1]; ++q) ++row_ptr_[inner[q] + 1];
  for (int k = 0; k < rows; ++k) row_ptr_[k + 1] += row_ptr_[k];
  row_col_.resize(row_ptr_[rows]);
  row_slot_.resize(row_ptr_[rows]);
  std::vector<int> next(row_ptr_.begin(), row_ptr_.end() - 1);
  for (int j = 0; j < cols; ++j)
    for (int q = outer[j]; q < outer[j + 1]; ++q) {
      const int at = next[inner[q]]++;
      row_col_[at] = j;
      row_slot_[at] = q;
    }

  // With every column's rows ascending, the sum of (i, j) meets the same
  // rows k in the same order as that of (j, i), and the two products of each
  // term are equal: H is symmetric bit for bit and a column's sums go to the
  // column itself. Otherwise (j, i) is found by its mirror position: JᵀJ has
  // a symmetric structure, so walking the columns in order meets the rows of
  // every column in order, and one cursor per column finds it.
  sorted_ = true;
  for (int j = 0; j < cols && sorted_; ++j)
    for (int q = outer[j] + 1; q < outer[j + 1] && sorted_; ++q) sorted_ = inner[q - 1] < inner[q];
  mirror_.clear();
  if (!sorted_) {
    const int* h_outer = H.outerIndexPtr();
    mirror_.resize(H.nonZeros());
    next.assign(h_outer, h_outer + cols);
    for (int j = 0; j < cols; ++j)
      for (int s = h_outer[j]; s < h_outer[j + 1]; ++s) mirror_[s] = next[H.innerIndexPtr()[s]]++;
  }
  row_val_.resize(row_col_.size());
  sum_.assign(cols, 0.0);
  started_.assign(cols, 0);
  full_diagonal_ = H.rows() == H.cols();
  for (int j = 0; j < cols && full_diagonal_; ++j) full_diagonal_ = outer[j + 1] > outer[j];
}

void normal_matrix::update(const sparse_matrix& J)
{
  if (!J.isCompressed() || J.cols() != H.cols() || J.rows() + 1 != static_cast<long>(row_ptr_.size()) ||
      J.nonZeros() != static_cast<long>(row_col_.size())) {
    build(J);
    return;
  }
  const int cols = static_cast<int>(J.cols());
  const int* outer = J.outerIndexPtr();
  const int* inner = J.innerIndexPtr();
  const double* v = J.valuePtr();
  const int* h_outer = H.outerIndexPtr();
  const int* h_inner = H.innerIndexPtr();
  double* h = H.valuePtr();
  for (size_t r = 0; r < row_val_.size(); ++r) row_val_[r] = v[row_slot_[r]];
  // Eigen's order: entry (j, i) sums J(k, i) J(k, j) over the entries k of
  // column j of J in storage order, the first product assigned, the others
  // added.
  for (int j = 0; j < cols; ++j) {
    for (int q = outer[j]; q < outer[j + 1]; ++q) {
      const double y = v[q];
      const int k = inner[q];
      for (int r = row_ptr_[k]; r < row_ptr_[k + 1]; ++r) {
        const int i = row_col_[r];
        const double x = row_val_[r];
        if (!started_[i]) {
          started_[i] = 1;
          sum_[i] = x * y;
        } else {
          sum_[i] += x * y;
        }
      }
    }
    for (int s = h_outer[j]; s < h_outer[j + 1]; ++s) {
      const int i = h_inner[s];
      h[sorted_ ? s : mirror_[s]] = sum_[i];
      started_[i] = 0;
    }
  }
}

const normal_matrix::sparse_matrix& normal_matrix::shifted(double s)
{
  if (full_diagonal_) {
    shift_spmat(H, s);
    return H;
  }
  shifted_ = H;
  shift_spmat(shifted_, s);
  return shifted_;
}

}  // namespace tolv::solver
