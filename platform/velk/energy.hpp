#pragma once
// Evaluation of a scalar energy of the function framework in the forms the
// minimiser needs: the value, the gradient as a dense vector and the Hessian
// as a symmetric matrix in compressed sparse rows (both triangles, every
// diagonal entry stored, column indices ascending).
#include "platform/velk/optimize.hpp"

#include <memory>
#include <string>
#include <vector>

namespace velk {

// A symmetric sparse matrix in compressed rows; as the matrix is symmetric the
// same arrays describe it in compressed columns.
struct sym_csr {
  int n = 0;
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
  size_t hessian_entries() const { return hessian_.columns.size(); }

  // Each returns false when f's evaluation fails or gives a non-finite result.
  bool value(const double* x, double& out) const;
  bool gradient(const double* x, std::vector<double>& g) const;
  // Fills hessian().values.
  bool hessian(const double* x);
  const sym_csr& hessian_matrix() const { return hessian_; }

 private:
  struct patterns;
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
  int64_t value_position_ = -1;
  std::vector<int> gradient_variable_;  // variable of each gradient position (sparse kinds)
  // Hessian slots of each position of f's order-2 pattern: the entry itself
  // and, when f lists only one triangle for that pair, its mirror (or -1).
  std::vector<int> slot_, mirror_slot_;
  sym_csr hessian_;
};

}  // namespace velk
