#pragma once
// The normal matrix JᵀJ of a Jacobian whose structure stays fixed while its
// values change from one Gauss-Newton step to the next, built and refilled in
// place with the products and sums that Eigen's sparse product performs, in
// the same order, so the values are bit for bit Eigen's without the copies
// and allocations of a new product.
#include "tools/solver/row_jacobian.hpp"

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

  // H := JᵀJ, the bits of Eigen's product of J's compressed-column form
  // (blocks of its columns in parallel). With `lower`, H
  // holds only the lower triangle (entries i >= j, the same bits), at about
  // half the work: what a Cholesky factor reads; lower_only() tells whether
  // it does. With `once`, H is not to be refilled: the place of each product
  // (a byte per product, the largest block of the build) is not recorded,
  // and update builds anew.
  void build(const row_jacobian& J, bool lower = false, bool once = false);
  bool lower_only() const { return lower_; }
  // H's values from J's current values. J must have the structure that
  // build saw (only its values may differ); a J of other sizes is built anew.
  void update(const row_jacobian& J);
  // The first `rows` rows of the Jacobians given to update keep their values
  // (residuals affine in the variables). Their products make a prefix of
  // every entry's sum in row order: the first update keeps it, and the later
  // ones start from it and add the other rows' products alone, the same
  // bits. It also frees those rows' part of the product map.
  void set_fixed_rows(size_t rows);
  // H with s added to every diagonal entry (shift_spmat): in place when H
  // stores its whole diagonal (the next update rewrites the values), else in
  // a copy that gains the missing entries.
  const sparse_matrix& shifted(double s);

  sparse_matrix H;

 private:
  // H's structure: column j lists, ascending, every column of J that shares
  // a row with column j (Eigen's product keeps every such entry, zero or not).
  void build_structure(const row_jacobian& J);
  // J's column index (held while the structure is built).
  void make_index(const row_jacobian& J);
  // H's values from J's at the first fill, recording where every product of
  // J's rows goes in H (found by searching H's columns), unless `once`.
  void map_and_fill(const row_jacobian& J, bool once);
  // H's values from the products of J's rows begin .. end - 1, over the
  // structure and the product map recorded (its slot 0 is the first
  // product of row map_row_).
  void fill(const row_jacobian& J, size_t begin, size_t end);
  // Products of rows map_row_ .. row - 1: the product map's slot of row's first.
  size_t products_before(const row_jacobian& J, size_t row) const;

  // J by columns while H's structure is built: column j's entries are
  // col_ptr_[j] .. col_ptr_[j + 1] - 1, rows ascending, each its row and its
  // position among J's entries.
  std::vector<int> col_ptr_, col_row_, col_pos_;
  size_t rows_ = 0, entries_ = 0;  // of the J built for
  bool lower_ = false;             // H is the lower triangle only
  bool full_diagonal_ = false;     // no column of J is empty
  // One byte per product J(k, i) J(k, j) of every row k, the rows in order
  // and within a row entry j's products with the entries i after it (lower)
  // or with all of the row's entries: the rank of (i, j) among the rows of
  // H's column j (below search_code), search_code when the rank is too large
  // for a byte and is found by a search, left_out_code when i or j is no
  // column; plus first_code when the product is the first of its entry.
  std::vector<unsigned char> product_map_;
  static constexpr unsigned char search_code = 126, left_out_code = 127, first_code = 128;
  sparse_matrix shifted_;       // the shifted copy when the diagonal is not full
  size_t fixed_rows_ = 0;       // leading rows whose values stay
  size_t map_row_ = 0;          // the row the product map starts at
  std::vector<double> prefix_;  // every entry's sum over the fixed rows
};

}  // namespace tolv::solver
