#pragma once
// The Jacobian of a function restricted to chosen columns (the free
// variables), as an Eigen matrix in compressed columns whose structure is
// built once from the function's Jacobian pattern and whose values are then
// rewritten in place at every evaluation.
#include "tools/solver/math_func.hpp"

#include <Eigen/SparseCore>

#include <cstddef>
#include <memory>
#include <vector>

namespace tolv::solver {

// The failure codes of free_jacobian.
namespace free_jacobian_code {
constexpr int no_pattern = 1;  // the function gives no Jacobian pattern
constexpr int too_large = 1;   // the Jacobian is too large for 32-bit indices
}  // namespace free_jacobian_code

class free_jacobian {
 public:
  using sparse_matrix = Eigen::SparseMatrix<double, Eigen::ColMajor, int>;
  static constexpr size_t left_out = static_cast<size_t>(-1);

  // Builds f's Jacobian pattern. Returns 0, or 1 after an error line when f
  // gives none.
  int make_pattern(const qorin::math_func::math_func_t<double, int>& f);
  // The pattern (null before make_pattern).
  const qorin::math_func::coo_pat<int>* pattern() const { return pattern_.get(); }
  // Structure of J (nf x n_columns) from the pattern (any kind): variable k
  // lands in column column_of[k], or nowhere when that is left_out. Every
  // stored entry starts at 1. Returns 0, or 1 after an error line when J
  // would pass 32-bit indices.
  int build(const std::vector<size_t>& column_of, size_t n_columns);
  // Evaluates f's Jacobian at x (all nx values) and stores value * w[row]
  // (w null: the value) into J's entries. Entries that evaluate to 0 stay.
  void update(const qorin::math_func::math_func_t<double, int>& f, const double* x, const double* w);

  sparse_matrix J;

 private:
  std::shared_ptr<qorin::math_func::coo_pat<int>> pattern_;
  std::vector<int> slot_;  // pattern position -> entry of J, -1 when left out
};

}  // namespace tolv::solver
