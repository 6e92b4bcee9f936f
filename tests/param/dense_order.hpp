#pragma once
// One order of a function at a point as a plain dense array, and a chart
// from plain values, for tests of small functions.
#include <memory>
#include <vector>

#include "matrix/matrix.hpp"
#include "tools/solver/math_func.hpp"

namespace param_test {

// All entries of one order of f at x (row-major, radix nx), through f's own
// pattern; empty when f gives none.
inline std::vector<double> dense_order(const qorin::math_func::math_func_t<double, int>& f, size_t order,
                                       const std::vector<double>& x)
{
  namespace qm = qorin::math_func;
  const std::unique_ptr<qm::coo_pat<int>> pat(qm::patt<int>(f, order));
  if (!pat) return {};
  std::vector<double> slots(pat->nnz, 0.0);
  f.eval(order, x.data(), qm::coo2val_t<double, int>(0, pat.get(), slots.data()), nullptr);
  size_t per_row = 1;
  for (size_t j = 0; j < order; ++j) per_row *= f.nx();
  std::vector<double> out(f.nf() * per_row, 0.0);
  qm::for_each_entry(*pat, [&](size_t p, const int* t) {
    size_t k = size_t(t[0]);
    for (size_t j = 1; j <= order; ++j) k = k * f.nx() + size_t(t[j]);
    out[k] += slots[p];
  });
  return out;
}

inline std::vector<double> values(const qorin::math_func::math_func_t<double, int>& f, const std::vector<double>& x)
{
  return dense_order(f, 0, x);
}

// A 2 x n cut_uv holding uv in storage order ((u, v) per cut vertex).
inline pelmora::matrix::matrix<double> chart(const std::vector<double>& uv)
{
  pelmora::matrix::matrix<double> m(2, pelmora::matrix::size_type(uv.size() / 2));
  for (size_t i = 0; i < uv.size(); ++i) m(pelmora::matrix::size_type(i)) = uv[i];
  return m;
}

}  // namespace param_test
