/*
 * Holds a sparse Jacobian by rows, either taken from a func's pattern (build) or from compressed
 * rows handed in (assign). The values are refilled in place by evaluating the func (update),
 * optionally scaled per row, and multiplied by a vector (transpose_times). ptr_ and var_ point
 * either into the pattern that pattern_ keeps alive or into own_ptr_ and own_var_, so build or
 * assign must run before any other call.
 */
#include "tools/solver/row_jacobian.hpp"

#include <omp.h>

#include <algorithm>
#include <cstdint>
#include <iostream>

namespace tolv::solver {

int row_jacobian::build(const qorin::math_func::math_func_t<double, int>& f, std::vector<int> column_of,
                        size_t n_columns)
{
  pattern_.reset(qorin::math_func::patt<int>(f, 1));
  if (!pattern_) {
    std::cerr << "-- [ ERROR ] the func gives no Jacobian pattern." << std::endl;
    return row_jacobian_code::no_pattern;
  }
  const qorin::math_func::coo_pat<int>& pattern = *pattern_;
  if (pattern.kind == 'D') {
    std::cerr << "-- [ ERROR ] the Jacobian matrix is not dense about the func." << std::endl;
    return row_jacobian_code::not_dense;
  }
  // column_of needs one slot per variable. The slots that are not left_out must each lie in [0,
  // n_columns) and strictly rise, so a row's entries stay in ascending columns. For example, {0,
  // left_out, 2} passes, and {2, 1} fails.
  bool rising = column_of.size() == pattern.nx;
  for (size_t k = 0, last = 0, seen = 0; k < column_of.size() && rising; ++k) {
    if (column_of[k] == left_out) continue;
    const size_t c = static_cast<size_t>(column_of[k]);
    rising = column_of[k] >= 0 && c < n_columns && (seen == 0 || c > last);
    last = c;
    seen = 1;
  }
  if (!rising) {
    std::cerr << "-- [ ERROR ] the columns of the Jacobian do not rise with its " << pattern.nx << " variables."
              << std::endl;
    return row_jacobian_code::too_large;
  }
  // Both kinds list the entries by ascending rows, variables ascending in
  // each row: a compressed pattern keeps its row pointers, a coordinate list
  // gets them counted.
  rows_ = pattern.nf;
  cols_ = n_columns;
  // A compressed pattern is borrowed as it stands: pattern_ owns the arrays that ptr_ and var_
  // point into.
  if (pattern.kind == 'P') {
    own_ptr_.clear();
    ptr_ = pattern.csc->ptr.data();
    var_ = pattern.csc->last.data();
  } else {
    const int* rows = pattern.coo->idx.data();
    // Counts each row's entries one slot ahead, then sums the counts into offsets. For example,
    // rows {0, 0, 2} over 3 rows count to {0, 2, 0, 1}, which sums to {0, 2, 2, 3}.
    own_ptr_.assign(rows_ + 1, 0);
    for (size_t p = 0; p < pattern.nnz; ++p) ++own_ptr_[static_cast<size_t>(rows[p]) + 1];
    for (size_t k = 0; k < rows_; ++k) own_ptr_[k + 1] += own_ptr_[k];
    ptr_ = own_ptr_.data();
    // The coordinate index array holds the nnz row indices first, then the nnz variables.
    var_ = rows + pattern.nnz;
  }
  own_var_.clear();
  column_of_ = std::move(column_of);
  entries_ = pattern.nnz;
  values_.assign(entries_, 0.0);
  return 0;
}

void row_jacobian::assign(size_t n_columns, std::vector<int> row_ptr, std::vector<int> variables,
                          std::vector<double> values)
{
  pattern_.reset();
  // An empty row_ptr means no rows; otherwise it holds one offset more than there are rows.
  rows_ = row_ptr.empty() ? 0 : row_ptr.size() - 1;
  cols_ = n_columns;
  own_ptr_ = std::move(row_ptr);
  own_var_ = std::move(variables);
  values_ = std::move(values);
  entries_ = values_.size();
  column_of_.resize(n_columns);
  // Handed-in rows already use J's columns, so each variable maps to the column of the same
  // number.
  for (size_t c = 0; c < n_columns; ++c) column_of_[c] = static_cast<int>(c);
  ptr_ = own_ptr_.data();
  var_ = own_var_.data();
}

namespace {

// Multiplies row k's entries by w[k]. Each row owns its entries: no two
// threads write the same memory.
template <typename W>
void scale_rows(size_t rows, size_t entries, const int* ptr, double* values, const W& w)
{
  const int64_t n = static_cast<int64_t>(rows);
#pragma omp parallel for schedule(static) if (entries > 50000)
  for (int64_t k = 0; k < n; ++k) {
    const double wk = w[static_cast<size_t>(k)];
    for (int p = ptr[k]; p < ptr[k + 1]; ++p) values[p] *= wk;
  }
}

}  // namespace

void row_jacobian::update(const qorin::math_func::math_func_t<double, int>& f, const double* x, const double* w)
{
  values_.assign(entries_, 0.0);
  const qorin::math_func::coo2val_t<double, int> sink(0, pattern_.get(), values_.data());
  f.eval(1, x, sink, nullptr);
  // Weights are applied after evaluation, multiplying each entry of row k by w[k].
  if (w) scale_rows(rows_, entries_, ptr_, values_.data(), w);
}

void row_jacobian::update(const qorin::math_func::math_func_t<double, int>& f, const double* x, const row_weights& w)
{
  update(f, x, nullptr);
  scale_rows(rows_, entries_, ptr_, values_.data(), w);
}

void row_jacobian::transpose_times(const double* v, double* out) const
{
  std::fill(out, out + cols_, 0.0);
  const int cols = static_cast<int>(cols_);
  // Each thread sums the columns of one block over all the rows in order:
  // every sum has the same terms in the same order on any thread count.
#pragma omp parallel if (entries_ > 200000)
  {
    const int t = omp_get_thread_num(), nt = omp_get_num_threads();
    // The 64-bit product keeps cols * t from overflowing. For example, cols = 10 and nt = 3 give
    // the blocks [0,3), [3,6) and [6,10).
    const int first = static_cast<int>(static_cast<long long>(cols) * t / nt);
    const int last = static_cast<int>(static_cast<long long>(cols) * (t + 1) / nt);
    for (size_t k = 0; k < rows_; ++k) {
      const double vk = v[k];
      for (int p = ptr_[k]; p < ptr_[k + 1]; ++p) {
        const int c = column(static_cast<size_t>(p));
        if (c >= first && c < last) out[c] += values_[static_cast<size_t>(p)] * vk;  // never a left-out entry
      }
    }
  }
}

}  // namespace tolv::solver
