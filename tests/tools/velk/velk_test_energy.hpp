#pragma once
// Scalar test energies for the minimiser, written directly against the
// function framework: a dense value and gradient and a listed Hessian.
//
// power_energy: E(x) = sum_t w_t * r_t(x)^p with affine r_t(x) = a_t . x - b_t
// (p = 2: a sum of squares; p = 4: a degenerate power energy whose Hessian
// vanishes at the minimum). Its Hessian lists both triangles, one triangle
// (lower_only) or none (no_hessian: nnz of order 2 is -2). An optional NaN
// region makes the value NaN where x[nan_variable] > nan_above.
#include "tools/solver/math_func.hpp"

#include <cmath>
#include <limits>
#include <vector>

namespace velk_test {

namespace qm = qorin::math_func;

struct affine_term {
  std::vector<int> vars;
  std::vector<double> coefs;
  double b = 0.0;
  double w = 1.0;
};

enum class hessian_kind { both_triangles, lower_only, none };

class power_energy : public qm::math_func_t<double, int> {
 public:
  power_energy(size_t n, std::vector<affine_term> terms, int p, hessian_kind h = hessian_kind::both_triangles)
      : n_(n), terms_(std::move(terms)), p_(p), h_(h)
  {}

  size_t nx() const override { return n_; }
  size_t nf() const override { return 1; }
  size_t nnz(size_t order) const override
  {
    if (order != 2) return qm::NNZ_DENSE;
    if (h_ == hessian_kind::none) return qm::NNZ_NONE;
    size_t count = 0;
    for (const auto& t : terms_) {
      const size_t k = t.vars.size();
      count += h_ == hessian_kind::both_triangles ? k * k : k * (k + 1) / 2;
    }
    return count;
  }

  int eval(size_t order, const double* x, const qm::coo2val_t<double, int>& sink, qm::func_ctx*) const override
  {
    if (order == 0 && nan_variable >= 0 && x[nan_variable] > nan_above) {
      const int t[1] = {sink.row(0)};
      sink.add(t, std::numeric_limits<double>::quiet_NaN());
      return 0;
    }
    for (const auto& term : terms_) {
      double r = -term.b;
      for (size_t k = 0; k < term.vars.size(); ++k) r += term.coefs[k] * x[term.vars[k]];
      if (order == 0) {
        const int t[1] = {sink.row(0)};
        sink.add(t, term.w * std::pow(r, p_));
      } else if (order == 1) {
        const double d = term.w * p_ * std::pow(r, p_ - 1);
        for (size_t k = 0; k < term.vars.size(); ++k) {
          const int t[2] = {sink.row(0), term.vars[k]};
          sink.add(t, d * term.coefs[k]);
        }
      } else if (order == 2 && h_ != hessian_kind::none) {
        const double d = term.w * p_ * (p_ - 1) * std::pow(r, p_ - 2);
        for_pairs(term, [&](size_t i, size_t j) {
          const int t[3] = {sink.row(0), term.vars[i], term.vars[j]};
          sink.add(t, d * term.coefs[i] * term.coefs[j]);
        });
      }
    }
    return 0;
  }

  int patt(size_t order, qm::coo_set<int>& set, const qm::coo_l2g& l2g, qm::func_ctx*) const override
  {
    if (order != 2 || h_ == hessian_kind::none) return 0;
    for (const auto& term : terms_)
      for_pairs(term, [&](size_t i, size_t j) {
        const int t[3] = {static_cast<int>(l2g.offset), term.vars[i], term.vars[j]};
        set.add(t);
      });
    return 0;
  }

  int nan_variable = -1;
  double nan_above = 0.0;

 private:
  template <class F>
  void for_pairs(const affine_term& term, F&& f) const
  {
    for (size_t i = 0; i < term.vars.size(); ++i)
      for (size_t j = 0; j < term.vars.size(); ++j)
        if (h_ == hessian_kind::both_triangles || term.vars[i] >= term.vars[j]) f(i, j);
  }

  size_t n_;
  std::vector<affine_term> terms_;
  int p_;
  hessian_kind h_;
};

// The extended Rosenbrock function sum_i 100 (x_{2i+1} - x_{2i}^2)^2 +
// (1 - x_{2i})^2: non-convex, its Hessian indefinite away from the minimum
// (all ones).
class rosenbrock : public qm::math_func_t<double, int> {
 public:
  explicit rosenbrock(size_t pairs) : n_(2 * pairs) {}
  size_t nx() const override { return n_; }
  size_t nf() const override { return 1; }
  size_t nnz(size_t order) const override { return order == 2 ? 2 * n_ : qm::NNZ_DENSE; }
  int eval(size_t order, const double* x, const qm::coo2val_t<double, int>& sink, qm::func_ctx*) const override
  {
    const int r = sink.row(0);
    for (size_t i = 0; i < n_; i += 2) {
      const int a = int(i), b = int(i + 1);
      const double u = x[b] - x[a] * x[a], v = 1.0 - x[a];
      if (order == 0) {
        const int t[1] = {r};
        sink.add(t, 100 * u * u + v * v);
      } else if (order == 1) {
        const int ta[2] = {r, a}, tb[2] = {r, b};
        sink.add(ta, -400 * u * x[a] - 2 * v);
        sink.add(tb, 200 * u);
      } else if (order == 2) {
        const int aa[3] = {r, a, a}, ab[3] = {r, a, b}, ba[3] = {r, b, a}, bb[3] = {r, b, b};
        sink.add(aa, 1200 * x[a] * x[a] - 400 * x[b] + 2);
        sink.add(ab, -400 * x[a]);
        sink.add(ba, -400 * x[a]);
        sink.add(bb, 200);
      }
    }
    return 0;
  }
  int patt(size_t order, qm::coo_set<int>& set, const qm::coo_l2g& l2g, qm::func_ctx*) const override
  {
    if (order != 2) return 0;
    const int r = static_cast<int>(l2g.offset);
    for (size_t i = 0; i < n_; i += 2) {
      const int a = int(i), b = int(i + 1);
      const int aa[3] = {r, a, a}, ab[3] = {r, a, b}, ba[3] = {r, b, a}, bb[3] = {r, b, b};
      set.add(aa);
      set.add(ab);
      set.add(ba);
      set.add(bb);
    }
    return 0;
  }

 private:
  size_t n_;
};

}  // namespace velk_test
