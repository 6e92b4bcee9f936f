#pragma once
// The one place where functions are composed: a concatenation, a weighted
// sum or a weighted sum of squares, handed back through a std::shared_ptr.
// The result shares the vector of functions and the weights; the caller must
// not change either afterwards.
//
//   typedef tolv::function::base_qorin_func_opt<double, int> opt;
//   auto terms = std::make_shared<qorin::math_func::func_list>();
//   terms->emplace_back(tolv::function::func_set::fix(nx, 0, 1.0, 1.0));
//   std::shared_ptr<qorin::math_func::math_func_t<double, int>> energy;
//   opt::sumsqr(terms, energy, 1.0);    // Σ (1 · f_r)²
#include "tools/solver/func_combinators.hpp"

#include <memory>
#include <vector>

namespace tolv {
namespace function {

template <typename VAL_TYPE = double, typename INT_TYPE = int>
class base_qorin_func_opt {
 public:
  typedef qorin::math_func::math_func_t<VAL_TYPE, INT_TYPE> func_t;
  typedef std::shared_ptr<func_t> func_ptr;
  typedef std::vector<func_ptr> func_vec;
  typedef std::shared_ptr<std::vector<VAL_TYPE>> weight_ptr;

  // The rows of funcs in vector order (nx of the first). An empty vector
  // gives a function without rows or variables, after an error line.
  static void cat(const std::shared_ptr<func_vec>& funcs, func_ptr& out);
  // Σ weights[r] · (cat of funcs)_r; null weights: all 1.
  static void sum(const std::shared_ptr<func_vec>& funcs, const weight_ptr& weights, func_ptr& out);
  // Σ w · (cat of funcs)_r.
  static void sum(const std::shared_ptr<func_vec>& funcs, func_ptr& out, VAL_TYPE w);
  // Σ (weights[r] · f_r)²; null weights: all 1.
  static void sumsqr(const func_ptr& f, const weight_ptr& weights, func_ptr& out);
  // Σ (w · f_r)².
  static void sumsqr(const func_ptr& f, func_ptr& out, VAL_TYPE w);
  // Σ (w · (cat of funcs)_r)².
  static void sumsqr(const std::shared_ptr<func_vec>& funcs, func_ptr& out, VAL_TYPE w);
};

extern template class base_qorin_func_opt<double, int>;

}  // namespace function
}  // namespace tolv
