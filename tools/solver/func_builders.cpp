/*
 * Builds composed functions from the combinators. cat wraps a shared vector of functions in an
 * fcat. Each sum and sumsqr overload that takes a vector concatenates it first, then wraps the
 * result in a sum or sumsqr, using either the given weights or a vector holding nf() copies of one
 * weight. Only the double/int instantiation is compiled here.
 */
#include "tools/solver/func_builders.hpp"

#include <iostream>

namespace tolv {
namespace function {

template <typename VAL_TYPE, typename INT_TYPE>
void base_qorin_func_opt<VAL_TYPE, INT_TYPE>::cat(const std::shared_ptr<func_vec>& funcs, func_ptr& out)
{
  // An empty vector is only reported, not refused: it is still wrapped, so out is never left null
  // by this call.
  if (funcs->empty()) std::cerr << "-- [ ERROR: cat ] no function to concatenate" << std::endl;
  out = std::make_shared<qorin::math_func::fcat<VAL_TYPE, INT_TYPE, func_vec>>(funcs);
}

template <typename VAL_TYPE, typename INT_TYPE>
void base_qorin_func_opt<VAL_TYPE, INT_TYPE>::sum(const std::shared_ptr<func_vec>& funcs, const weight_ptr& weights,
                                                  func_ptr& out)
{
  func_ptr joined;
  cat(funcs, joined);
  out = std::make_shared<qorin::math_func::sum<VAL_TYPE, INT_TYPE>>(joined, weights);
}

template <typename VAL_TYPE, typename INT_TYPE>
void base_qorin_func_opt<VAL_TYPE, INT_TYPE>::sum(const std::shared_ptr<func_vec>& funcs, func_ptr& out, VAL_TYPE w)
{
  func_ptr joined;
  cat(funcs, joined);
  // One weight per row of the concatenation: parts of 2, 1 and 4 rows give a vector of seven
  // copies of w.
  const auto weights = std::make_shared<std::vector<VAL_TYPE>>(joined->nf(), w);
  out = std::make_shared<qorin::math_func::sum<VAL_TYPE, INT_TYPE>>(joined, weights);
}

template <typename VAL_TYPE, typename INT_TYPE>
void base_qorin_func_opt<VAL_TYPE, INT_TYPE>::sumsqr(const func_ptr& f, const weight_ptr& weights, func_ptr& out)
{
  out = std::make_shared<qorin::math_func::sumsqr<VAL_TYPE, INT_TYPE>>(f, weights);
}

template <typename VAL_TYPE, typename INT_TYPE>
void base_qorin_func_opt<VAL_TYPE, INT_TYPE>::sumsqr(const func_ptr& f, func_ptr& out, VAL_TYPE w)
{
  sumsqr(f, std::make_shared<std::vector<VAL_TYPE>>(f->nf(), w), out);
}

template <typename VAL_TYPE, typename INT_TYPE>
void base_qorin_func_opt<VAL_TYPE, INT_TYPE>::sumsqr(const std::shared_ptr<func_vec>& funcs, func_ptr& out, VAL_TYPE w)
{
  func_ptr joined;
  cat(funcs, joined);
  sumsqr(joined, out, w);
}

// The template bodies live in this file, so other value or index types need their own explicit
// instantiation here.
template class base_qorin_func_opt<double, int>;

}  // namespace function
}  // namespace tolv
