#pragma once
// The weighted Jacobian of a function over chosen columns (the free
// variables), stored by rows in the order of the function's Jacobian
// pattern: the function adds its values straight into the stored array, and
// the pattern's own row pointers and variables are the matrix's structure,
// so an entry costs its value and the pattern's index, nothing more.
// Entries of variables left out stay in the rows (their values are computed
// and never read).
#include "tools/solver/math_func.hpp"
#include "tools/solver/row_weights.hpp"

#include <cstddef>
#include <memory>
#include <vector>

namespace tolv::solver {

// The failure codes of row_jacobian::build.
namespace row_jacobian_code {
constexpr int no_pattern = 1;  // the function gives no Jacobian pattern
constexpr int not_dense = 1;   // its rows are not dense
constexpr int too_large = 1;   // the Jacobian is too large for 32-bit indices
}  // namespace row_jacobian_code

class row_jacobian {
 public:
  static constexpr int left_out = -1;

  // The structure from f's Jacobian pattern: variable k is column
  // column_of[k] (below n_columns), or left_out. The columns of the kept
  // variables must rise with the variables, so that every row lists its
  // columns ascending. Returns 0, or 1 after an error line (no pattern, a
  // dense one, a column map that does not fit).
  int build(const qorin::math_func::math_func_t<double, int>& f, std::vector<int> column_of, size_t n_columns);
  // The same from rows given as they are: row k's entries are
  // row_ptr[k] .. row_ptr[k + 1] - 1 with variables ascending, valued
  // `values`; every variable is its own column.
  void assign(size_t n_columns, std::vector<int> row_ptr, std::vector<int> variables, std::vector<double> values);
  // Evaluates f's Jacobian at x (all nx values) into the entries, each
  // multiplied by w[row] (w null: as it is).
  void update(const qorin::math_func::math_func_t<double, int>& f, const double* x, const double* w);
  // The same with the weights w[row] (w.size() == rows()).
  void update(const qorin::math_func::math_func_t<double, int>& f, const double* x, const row_weights& w);
  // Frees the values until the next update (for a caller that holds other
  // large blocks meanwhile and reads no value before that update).
  void release_values() { std::vector<double>().swap(values_); }
  // out (cols() values) = Jᵀ v (v: rows() values); every sum runs over the
  // rows in ascending order, from 0: the bits of Eigen's product of the
  // compressed-column matrix's transpose.
  void transpose_times(const double* v, double* out) const;

  size_t rows() const { return rows_; }
  size_t cols() const { return cols_; }
  // Entries, the left-out ones included.
  size_t entries() const { return entries_; }
  // Row k's entries are row_ptr()[k] .. row_ptr()[k + 1] - 1.
  const int* row_ptr() const { return ptr_; }
  // Column of entry p, or left_out.
  int column(size_t p) const { return column_of_[static_cast<size_t>(var_[p])]; }
  const double* values() const { return values_.data(); }
  double* values() { return values_.data(); }

 private:
  std::shared_ptr<qorin::math_func::coo_pat<int>> pattern_;
  std::vector<int> own_ptr_, own_var_;  // row pointers and variables when the pattern has none
  const int* ptr_ = nullptr;
  const int* var_ = nullptr;
  std::vector<int> column_of_;
  std::vector<double> values_;
  size_t rows_ = 0, cols_ = 0, entries_ = 0;
};

}  // namespace tolv::solver
