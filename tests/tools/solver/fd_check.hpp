#pragma once
// Finite-difference check of any function of the framework, for tests:
//
//   const auto r = tess_test::fd_check(*f, x);
//   EXPECT_TRUE(r.ok) << r.message;
//
// It checks, at the point x:
// - `patt` appends exactly nnz tuples for every listed order (and none for a
//   dense one);
// - `eval` adds into the value array instead of setting it, and honours the
//   row offset of the sink and of the row map (the function evaluated three
//   rows down must give the same values);
// - the Jacobian equals central differences of the values, entry by entry,
//   including entries missing from the pattern;
// - the Hessian of every row (unless options.hessian is false, or the order
//   has no pattern) equals central differences of the Jacobian. Residuals
//   give no Hessian and sums of squares give the Gauss-Newton matrix, so both
//   match only for linear residuals.
// Dense arrays of nf x nx (and nf x nx x nx for the Hessian) are formed:
// meant for small fixtures.
#include "tools/solver/math_func.hpp"

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace tess_test {

struct fd_options {
  double step = 1e-6;       // central-difference step
  double tolerance = 1e-6;  // allowed |analytic - fd| / (1 + |fd|)
  bool hessian = true;      // compare the order-2 values too
  size_t max_reports = 8;   // mismatches listed in the message
};

struct fd_report {
  bool ok = true;
  std::string message;
  double jacobian_error = 0, hessian_error = 0;  // largest relative errors
};

namespace fd_detail {

using func_t = qorin::math_func::math_func_t<double, int>;
using pat_t = qorin::math_func::coo_pat<int>;

struct failure_log {
  fd_report& report;
  size_t count = 0;
  size_t limit;
  std::ostringstream text;
  void fail(const std::string& what)
  {
    report.ok = false;
    if (count++ < limit) text << what << "\n";
  }
};

// The pattern of an order with `row_offset` extra rows above the function:
// its patt is called with that offset.
inline std::unique_ptr<pat_t> shifted_pattern(const func_t& f, size_t order, int row_offset, failure_log& log)
{
  const size_t n = f.nnz(order);
  if (n == qorin::math_func::NNZ_NONE) return nullptr;
  const bool dense = n == qorin::math_func::NNZ_DENSE;
  qorin::math_func::coo_set<int> set(order + 1, f.nf() + row_offset, f.nx(), dense ? 'D' : 'S', dense ? 0 : n);
  if (f.patt(order, set, qorin::math_func::coo_l2g(row_offset), nullptr) != 0) {
    log.fail("order " + std::to_string(order) + ": patt failed");
    return nullptr;
  }
  if (set.used != set.buffer.size() || set.dropped != 0) {
    std::ostringstream s;
    s << "order " << order << ": nnz gives " << (dense ? 0 : n) << " tuples, patt appended "
      << (set.used / (order + 1) + set.dropped);
    log.fail(s.str());
    return nullptr;
  }
  return std::unique_ptr<pat_t>(set.get_coo_pat());
}

// Evaluates one order into a dense array indexed by the tuple (row major,
// radix nx) through the given pattern; `base` is the value every slot holds
// before the function adds, and is subtracted afterwards.
inline std::vector<double> dense_eval(const func_t& f, size_t order, const std::vector<double>& x, const pat_t& pat,
                                      int row_offset, double base, bool& add_ok)
{
  std::vector<double> slots(pat.nnz, base);
  f.eval(order, x.data(), qorin::math_func::coo2val_t<double, int>(row_offset, &pat, slots.data()), nullptr);
  size_t per_row = 1;
  for (size_t j = 0; j < order; ++j) per_row *= f.nx();
  std::vector<double> out(f.nf() * per_row, 0.0);
  std::vector<int> t(order + 1);
  add_ok = true;
  for (size_t p = 0; p < pat.nnz; ++p) {
    if (!pat(p, t.data())) continue;
    const int r = t[0] - row_offset;
    if (r < 0 || size_t(r) >= f.nf()) {
      if (slots[p] != base) add_ok = false;  // wrote into a row it does not own
      continue;
    }
    size_t k = size_t(r);
    for (size_t j = 1; j <= order; ++j) k = k * f.nx() + size_t(t[j]);
    out[k] += slots[p] - base;
  }
  return out;
}

inline std::vector<double> values_at(const func_t& f, const std::vector<double>& x, const pat_t& pat0)
{
  bool ok = true;
  return dense_eval(f, 0, x, pat0, 0, 0.0, ok);
}

inline double rel_error(double analytic, double fd) { return std::fabs(analytic - fd) / (1.0 + std::fabs(fd)); }

}  // namespace fd_detail

inline fd_report fd_check(const qorin::math_func::math_func_t<double, int>& f, const std::vector<double>& x,
                          const fd_options& options = fd_options())
{
  using namespace fd_detail;
  fd_report report;
  failure_log log{report, 0, options.max_reports, {}};
  const size_t nx = f.nx(), nf = f.nf();
  if (x.size() != nx) {
    log.fail("x has " + std::to_string(x.size()) + " entries, the function " + std::to_string(nx) + " variables");
    report.message = log.text.str();
    return report;
  }
  const int shift = 3;
  std::unique_ptr<pat_t> pats[3], shifted[3];
  for (size_t k = 0; k < 3; ++k) {
    pats[k] = shifted_pattern(f, k, 0, log);
    shifted[k] = shifted_pattern(f, k, shift, log);
  }
  if (!pats[0]) {
    log.fail("no value pattern");
    report.message = log.text.str();
    return report;
  }

  // Adding, not setting; the same values three rows down.
  std::vector<double> plain[3];
  for (size_t k = 0; k < 3; ++k) {
    if (!pats[k] || (k == 2 && !options.hessian)) continue;
    bool add_ok = true, shifted_ok = true;
    plain[k] = dense_eval(f, k, x, *pats[k], 0, 0.0, add_ok);
    const auto based = dense_eval(f, k, x, *pats[k], 0, 1.0, add_ok);
    for (size_t i = 0; i < plain[k].size(); ++i)
      if (rel_error(based[i], plain[k][i]) > 1e-12)
        log.fail("order " + std::to_string(k) + ": eval sets its slots instead of adding into them");
    if (!add_ok) log.fail("order " + std::to_string(k) + ": eval writes a slot outside its rows");
    if (shifted[k]) {
      const auto down = dense_eval(f, k, x, *shifted[k], shift, 0.0, shifted_ok);
      if (!shifted_ok || down != plain[k]) log.fail("order " + std::to_string(k) + ": row offset not honoured");
    }
  }

  // Jacobian against central differences of the values.
  const double h = options.step;
  if (pats[1]) {
    for (size_t c = 0; c < nx; ++c) {
      std::vector<double> xp = x, xm = x;
      xp[c] += h;
      xm[c] -= h;
      const auto fp = values_at(f, xp, *pats[0]), fm = values_at(f, xm, *pats[0]);
      for (size_t r = 0; r < nf; ++r) {
        const double fd = (fp[r] - fm[r]) / (2 * h), an = plain[1][r * nx + c];
        const double e = rel_error(an, fd);
        report.jacobian_error = std::max(report.jacobian_error, e);
        if (e > options.tolerance) {
          std::ostringstream s;
          s << "J(" << r << ", " << c << ") = " << an << ", finite difference " << fd;
          log.fail(s.str());
        }
      }
    }
  }

  // Hessian of every row against central differences of the Jacobian.
  if (options.hessian && pats[2] && pats[1]) {
    for (size_t b = 0; b < nx; ++b) {
      std::vector<double> xp = x, xm = x;
      xp[b] += h;
      xm[b] -= h;
      bool ok = true;
      const auto jp = dense_eval(f, 1, xp, *pats[1], 0, 0.0, ok), jm = dense_eval(f, 1, xm, *pats[1], 0, 0.0, ok);
      for (size_t r = 0; r < nf; ++r)
        for (size_t a = 0; a < nx; ++a) {
          const double fd = (jp[r * nx + a] - jm[r * nx + a]) / (2 * h);
          const double an = plain[2][(r * nx + a) * nx + b];
          const double e = rel_error(an, fd);
          report.hessian_error = std::max(report.hessian_error, e);
          if (e > options.tolerance) {
            std::ostringstream s;
            s << "H(" << r << "; " << a << ", " << b << ") = " << an << ", finite difference " << fd;
            log.fail(s.str());
          }
        }
    }
  }
  if (log.count > log.limit) log.text << "... " << (log.count - log.limit) << " more\n";
  report.message = log.text.str();
  return report;
}

}  // namespace tess_test
