#pragma once
// The normal matrix JᵀJ of a Jacobian whose structure stays fixed while its
// values change from one Gauss-Newton step to the next. The first product is
// Eigen's; later ones rewrite its values in place, with the products and sums
// that Eigen's sparse product performs in the same order, so the values are
// bit for bit Eigen's without the copies and allocations of a new product.
#include <Eigen/SparseCore>

#include <vector>

namespace tolv::solver {

// The lower triangle (entries i >= j) of s^2 JᵀJ, for a compressed J, columns
// computed in parallel. Each entry is the sum Eigen's product forms, in its
// order, then multiplied by s twice: the values are bit for bit those of
// Eigen's (JᵀJ) * s * s, whatever the thread count, at half the work and
// memory of the whole product. For CHOLMOD (which reads the lower triangle)
// and for products through selfadjointView<Eigen::Lower>().
Eigen::SparseMatrix<double, Eigen::ColMajor, int> lower_normal_matrix(
    const Eigen::SparseMatrix<double, Eigen::ColMajor, int>& J, double s);

class normal_matrix {
 public:
  using sparse_matrix = Eigen::SparseMatrix<double, Eigen::ColMajor, int>;

  // H := JᵀJ (Eigen's product, bit for bit, its columns in parallel) for a
  // compressed J; records J's structure. With `lower`, when every column of
  // J lists its rows ascending, H holds only the lower triangle (entries
  // i >= j, the same bits), at about half the work: what a Cholesky factor
  // reads; lower_only() tells whether it does.
  void build(const sparse_matrix& J, bool lower = false);
  bool lower_only() const { return lower_; }
  // H's values from J's current values. J must have the structure that
  // build saw (only its values may differ); a J of other sizes is built anew.
  void update(const sparse_matrix& J);
  // H with s added to every diagonal entry (shift_spmat): in place when H
  // stores its whole diagonal (the next update rewrites the values), else in
  // a copy that gains the missing entries.
  const sparse_matrix& shifted(double s);

  sparse_matrix H;

 private:
  // H's structure: column j lists, ascending, every column of J that shares
  // a row with column j (Eigen's product keeps every such entry, zero or not).
  void build_structure(const sparse_matrix& J);
  // H's values from J's, over the structure recorded.
  void fill(const sparse_matrix& J);

  // J by rows: row k's entries are row_ptr_[k] .. row_ptr_[k + 1] - 1, each a
  // column of J and the position of its value in J's value array.
  std::vector<int> row_ptr_, row_col_, row_slot_;
  std::vector<double> row_val_;  // J's values by rows
  bool sorted_ = false;          // every column of J lists its rows ascending
  bool lower_ = false;           // H is the lower triangle only
  std::vector<int> slot_row_pos_;  // when lower_: J's slot -> its position in row_col_
  std::vector<int> mirror_;      // unless sorted_: H position of (i, j) -> H position of (j, i)
  std::vector<double> sum_;      // one accumulator per column of J
  std::vector<char> started_;    // whether sum_[i] holds a product of the current column yet
  bool full_diagonal_ = false;   // no column of J is empty
  sparse_matrix shifted_;        // the shifted copy when the diagonal is not full
};

}  // namespace tolv::solver
