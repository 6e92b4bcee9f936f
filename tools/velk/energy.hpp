#pragma once
// Evaluation of a scalar energy of the function framework in the forms the
// minimiser needs: the value, the gradient as a dense vector and the Hessian
// as a symmetric matrix in compressed sparse rows (both triangles, every
// diagonal entry stored, column indices ascending). A weighted sum of sums of
// squares gets its Hessian assembled from the parts straight into the lower
// triangle, without the patterns of the sum.
#include "tools/velk/optimize.hpp"

#include <memory>
#include <string>
#include <vector>

namespace velk {

// A symmetric sparse matrix in compressed rows; as the matrix is symmetric the
// same arrays describe it in compressed columns. With `lower` only the lower
// triangle is stored, by columns (column c holds the rows >= c, the diagonal
// first): the same arrays are the upper triangle by rows.
struct sym_csr {
  int n = 0;
  bool lower = false;
  std::vector<int> offsets;  // n + 1 entries
  std::vector<int> columns;  // ascending within each row
  std::vector<double> values;
  std::vector<int> diagonal;  // slot of entry (i, i) for every row i
};

class energy_evaluator {
 public:
  // Builds the patterns of f. On failure `error` says why and the evaluator
  // must not be used.
  explicit energy_evaluator(const energy_func& f);
  ~energy_evaluator();

  const std::string& error() const { return error_; }
  size_t size() const { return n_; }
  bool has_hessian() const { return has_hessian_; }
  // Why there is no Hessian, when there is none.
  const std::string& hessian_note() const { return hessian_note_; }
  // Entries of the Hessian with both triangles.
  size_t hessian_entries() const
  {
    const size_t stored = hessian_.columns.size();
    return hessian_.lower ? 2 * stored - static_cast<size_t>(hessian_.n) : stored;
  }

  // Each returns false when f's evaluation fails or gives a non-finite result.
  bool value(const double* x, double& out) const;
  bool gradient(const double* x, std::vector<double>& g) const;
  // Fills hessian().values.
  bool hessian(const double* x);
  const sym_csr& hessian_matrix() const { return hessian_; }

 private:
  struct patterns;
  struct least_squares;
  // f as a weighted sum of sums of squares (every part's second order their
  // Gauss-Newton matrix), with the lower triangle of the Hessian's pattern:
  // false when f is not one, or has too many entries (hessian_note_ says so).
  bool build_least_squares(const energy_func& f);
  bool least_squares_gradient(const double* x, std::vector<double>& g) const;
  bool least_squares_hessian(const double* x);
  // The Hessian's pattern (f's of order 2, completed to both triangles and a
  // full diagonal) and the slots its entries fill; without one hessian_note_
  // says why.
  void build_hessian(const energy_func& f);
  const energy_func& f_;
  size_t n_ = 0;
  std::string error_;
  bool has_hessian_ = false;
  std::string hessian_note_;
  std::unique_ptr<patterns> pat_;
  std::unique_ptr<least_squares> squares_;
  int64_t value_position_ = -1;
  std::vector<int> gradient_variable_;  // variable of each gradient position (sparse kinds)
  // Hessian slots of each position of f's order-2 pattern: the entry itself
  // and, when f lists only one triangle for that pair, its mirror (or -1).
  std::vector<int> slot_, mirror_slot_;
  sym_csr hessian_;
};

}  // namespace velk
