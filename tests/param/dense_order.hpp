#pragma once
// One order of a function at a point as a plain dense array, and a chart
// from plain values, for tests of small functions.
#include <memory>
#include <vector>

#include "matrix/matrix.hpp"
#include "tests/tools/solver/fd_check.hpp"
#include "tools/solver/math_func.hpp"

namespace param_test {

// All entries of one order of f at x (row-major, radix nx), through f's own
// pattern; empty when f gives none.
inline std::vector<double> dense_order(const qorin::math_func::math_func_t<double, int>& f, size_t order,
                                       const std::vector<double>& x)
{
  const std::unique_ptr<qorin::math_func::coo_pat<int>> pat(qorin::math_func::patt<int>(f, order));
  if (!pat) return {};
  bool add_ok = true;
  return tess_test::fd_detail::dense_eval(f, order, x, *pat, 0, 0.0, add_ok);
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
