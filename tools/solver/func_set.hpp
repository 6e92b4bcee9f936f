#pragma once
// The standard residual terms: a few rows of a residual vector over the
// caller's whole variable vector x (nx entries), with values and a sparse
// Jacobian. All are linear in x except vec_unit; none gives a Hessian (the
// order-2 values are never added). Made by the factories of `func_set`; the
// caller owns the new object and wraps it in a std::shared_ptr at once.
#include "tools/solver/math_func.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

namespace tolv {
namespace function {

typedef qorin::math_func::math_func_t<double, int> residual_base;

// Common frame of the residuals: a dense value order, a listed Jacobian and
// dense higher orders that are never filled. `Derived` provides
//   size_t nf() const, size_t jac_nnz() const,
//   values(x, add)    calling add(r, value) for every row r, ascending;
//   jacobian(x, add)  calling add(r, column, value) for every Jacobian entry
//                     in its listed order (x is null when only the
//                     structure is wanted).
template <class Derived>
class residual_func : public residual_base {
 public:
  size_t nx() const override { return nx_; }
  size_t nnz(size_t order) const override { return order == 1 ? self().jac_nnz() : qorin::math_func::NNZ_DENSE; }
  int eval(size_t order, const double* x, const qorin::math_func::coo2val_t<double, int>& sink,
           qorin::math_func::func_ctx* /*ctx*/) const override
  {
    if (order == 0) {
      self().values(x, [&](int r, double v) {
        const int t[1] = {sink.row(r)};
        sink.add(t, v);
      });
    } else if (order == 1) {
      self().jacobian(x, [&](int r, int c, double v) {
        const int t[2] = {sink.row(r), c};
        sink.add(t, v);
      });
    }
    return 0;
  }
  int patt(size_t order, qorin::math_func::coo_set<int>& set, const qorin::math_func::coo_l2g& l2g,
           qorin::math_func::func_ctx* /*ctx*/) const override
  {
    if (order != 1) return 0;
    self().jacobian(nullptr, [&](int r, int c, double) {
      const int t[2] = {static_cast<int>(l2g.offset + r), c};
      set.add(t);
    });
    return 0;
  }

 protected:
  explicit residual_func(size_t n_x) : nx_(n_x) {}
  const Derived& self() const { return static_cast<const Derived&>(*this); }
  size_t nx_;
};

// w * (x[a+r] - x[b+r]), r < dim.
class A_minus_B_func : public residual_func<A_minus_B_func> {
 public:
  A_minus_B_func(size_t n_x, size_t dim, size_t a, size_t b, double w)
      : residual_func(n_x), dim_(dim), a_(a), b_(b), w_(w)
  {}
  size_t nf() const override { return dim_; }
  size_t jac_nnz() const { return 2 * dim_; }
  template <class ADD>
  void values(const double* x, ADD&& add) const
  {
    for (size_t r = 0; r < dim_; ++r) add(int(r), w_ * (x[a_ + r] - x[b_ + r]));
  }
  template <class ADD>
  void jacobian(const double*, ADD&& add) const
  {
    const int a = int(a_), b = int(b_);
    for (int r = 0; r < int(dim_); ++r) {
      add(r, a + r, w_);
      add(r, b + r, -w_);
    }
  }

 private:
  size_t dim_, a_, b_;
  double w_;
};

// Shared rows of the two A_minus_R_B forms: weight(r) * (x[a+r] - sum_k
// R(r,k) x[b+k]) with R dim x dim column-major.
template <class ADD, class WEIGHT>
void a_minus_r_b_values(size_t dim, const double* R, size_t a, size_t b, const double* x, WEIGHT&& weight, ADD&& add)
{
  for (size_t r = 0; r < dim; ++r) {
    double s = 0.0;
    for (size_t k = 0; k < dim; ++k) s = s + R[r + k * dim] * x[b + k];
    add(int(r), weight(r) * (x[a + r] - s));
  }
}

template <class ADD, class WEIGHT>
void a_minus_r_b_jacobian(size_t dim, const double* R, size_t a, size_t b, WEIGHT&& weight, ADD&& add)
{
  const int ia = int(a), ib = int(b), n = int(dim);
  for (int r = 0; r < n; ++r) {
    const double w = weight(size_t(r));
    add(r, ia + r, w);
    for (int k = 0; k < n; ++k) add(r, ib + k, -w * R[r + k * dim]);
  }
}

// w * (x[a+r] - sum_k R(r,k) x[b+k]); R stays the caller's: it must live,
// unchanged, as long as the function is used.
class A_minus_R_B_func : public residual_func<A_minus_R_B_func> {
 public:
  A_minus_R_B_func(size_t n_x, size_t dim, const double* R, size_t a, size_t b, double w)
      : residual_func(n_x), dim_(dim), R_(R), a_(a), b_(b), w_(w)
  {}
  size_t nf() const override { return dim_; }
  size_t jac_nnz() const { return dim_ * (dim_ + 1); }
  template <class ADD>
  void values(const double* x, ADD&& add) const
  {
    a_minus_r_b_values(
        dim_, R_, a_, b_, x, [this](size_t) { return w_; }, add);
  }
  template <class ADD>
  void jacobian(const double*, ADD&& add) const
  {
    a_minus_r_b_jacobian(
        dim_, R_, a_, b_, [this](size_t) { return w_; }, add);
  }

 private:
  size_t dim_;
  const double* R_;
  size_t a_, b_;
  double w_;
};

// As A_minus_R_B_func with weights[r] in place of w in row r (a copy).
class A_minus_R_B_func_with_wei : public residual_func<A_minus_R_B_func_with_wei> {
 public:
  A_minus_R_B_func_with_wei(size_t n_x, size_t dim, const double* R, size_t a, size_t b,
                            const std::vector<double>& weights)
      : residual_func(n_x), dim_(dim), R_(R), a_(a), b_(b)
  {
    // Up to four weights (the periodic field's case, a row per half-edge)
    // are kept in the object itself.
    if (weights.size() <= few_.size())
      std::copy(weights.begin(), weights.end(), few_.begin());
    else
      many_ = weights;
  }
  size_t nf() const override { return dim_; }
  size_t jac_nnz() const { return dim_ * (dim_ + 1); }
  template <class ADD>
  void values(const double* x, ADD&& add) const
  {
    a_minus_r_b_values(
        dim_, R_, a_, b_, x, [this](size_t r) { return weight(r); }, add);
  }
  template <class ADD>
  void jacobian(const double*, ADD&& add) const
  {
    a_minus_r_b_jacobian(
        dim_, R_, a_, b_, [this](size_t r) { return weight(r); }, add);
  }

 private:
  double weight(size_t r) const { return many_.empty() ? few_[r] : many_[r]; }

  size_t dim_;
  const double* R_;
  size_t a_, b_;
  std::array<double, 4> few_{};
  std::vector<double> many_;
};

// One row: sum_k x[a+k]^2 - c, k < dim.
class vec_unit_func : public residual_func<vec_unit_func> {
 public:
  vec_unit_func(size_t n_x, size_t dim, double c, size_t a) : residual_func(n_x), dim_(dim), c_(c), a_(a) {}
  size_t nf() const override { return 1; }
  size_t jac_nnz() const { return dim_; }
  template <class ADD>
  void values(const double* x, ADD&& add) const
  {
    double s = 0.0;
    for (size_t k = 0; k < dim_; ++k) s = s + x[a_ + k] * x[a_ + k];
    add(0, s - c_);
  }
  template <class ADD>
  void jacobian(const double* x, ADD&& add) const
  {
    const int a = int(a_);
    for (int k = 0; k < int(dim_); ++k) add(0, a + k, x ? 2.0 * x[a + k] : 0.0);
  }

 private:
  size_t dim_;
  double c_;
  size_t a_;
};

// x[a+r] - C[r]; C (dim values) stays the caller's, as R above.
class A_minus_C_func : public residual_func<A_minus_C_func> {
 public:
  A_minus_C_func(size_t n_x, size_t dim, const double* C, size_t a) : residual_func(n_x), dim_(dim), C_(C), a_(a) {}
  size_t nf() const override { return dim_; }
  size_t jac_nnz() const { return dim_; }
  template <class ADD>
  void values(const double* x, ADD&& add) const
  {
    for (size_t r = 0; r < dim_; ++r) add(int(r), x[a_ + r] - C_[r]);
  }
  template <class ADD>
  void jacobian(const double*, ADD&& add) const
  {
    for (int r = 0; r < int(dim_); ++r) add(r, int(a_) + r, 1.0);
  }

 private:
  size_t dim_;
  const double* C_;
  size_t a_;
};

// Three rows: sum_k C[k] x[3 ids[k] + r]; vertex v owns variables 3v..3v+2
// (C and ids copied).
class C_multiply_vert_func : public residual_func<C_multiply_vert_func> {
 public:
  C_multiply_vert_func(size_t n_x, const std::vector<double>& C, const std::vector<size_t>& ids)
      : residual_func(n_x), C_(C), ids_(ids)
  {}
  size_t nf() const override { return 3; }
  size_t jac_nnz() const { return 3 * C_.size(); }
  template <class ADD>
  void values(const double* x, ADD&& add) const
  {
    double s[3] = {0.0, 0.0, 0.0};
    for (size_t k = 0; k < C_.size(); ++k)
      for (size_t r = 0; r < 3; ++r) s[r] = s[r] + C_[k] * x[3 * ids_[k] + r];
    for (int r = 0; r < 3; ++r) add(r, s[r]);
  }
  template <class ADD>
  void jacobian(const double*, ADD&& add) const
  {
    for (size_t k = 0; k < C_.size(); ++k) {
      const int v = 3 * int(ids_[k]);
      for (int r = 0; r < 3; ++r) add(r, v + r, C_[k]);
    }
  }

 private:
  std::vector<double> C_;
  std::vector<size_t> ids_;
};

// One row: w * (x[i] - value). Its second order is an empty pattern (nnz
// 0), not a dense one, so a concatenation of fix terms alone has an order-2
// pattern while one mixed with other terms has none.
class fix_func : public residual_func<fix_func> {
 public:
  fix_func(size_t n_x, size_t i, double value, double w) : residual_func(n_x), i_(i), value_(value), w_(w) {}
  size_t nf() const override { return 1; }
  size_t nnz(size_t order) const override { return order == 0 ? qorin::math_func::NNZ_DENSE : (order == 1 ? 1 : 0); }
  size_t jac_nnz() const { return 1; }
  template <class ADD>
  void values(const double* x, ADD&& add) const
  {
    add(0, w_ * (x[i_] - value_));
  }
  template <class ADD>
  void jacobian(const double*, ADD&& add) const
  {
    add(0, int(i_), w_);
  }

 private:
  size_t i_;
  double value_, w_;
};

// One row: w * (x[4i] - sum_k c[k] x[4j+k]), k < 4; node n owns variables
// 4n..4n+3 (c copied; its first four entries are read).
class x_minus_ay_SIG10_func : public residual_func<x_minus_ay_SIG10_func> {
 public:
  x_minus_ay_SIG10_func(size_t n_x, size_t i, size_t j, const std::vector<double>& c, double w)
      : residual_func(n_x), i_(i), j_(j), c_(c), w_(w)
  {}
  size_t nf() const override { return 1; }
  size_t jac_nnz() const { return 5; }
  template <class ADD>
  void values(const double* x, ADD&& add) const
  {
    double s = 0.0;
    for (size_t k = 0; k < 4; ++k) s = s + c_[k] * x[4 * j_ + k];
    add(0, w_ * (x[4 * i_] - s));
  }
  template <class ADD>
  void jacobian(const double*, ADD&& add) const
  {
    add(0, 4 * int(i_), w_);
    for (int k = 0; k < 4; ++k) add(0, 4 * int(j_) + k, -c_[k] * w_);
  }

 private:
  size_t i_, j_;
  std::vector<double> c_;
  double w_;
};

// The factories: each stores its arguments in a new object, owned by the
// caller, and checks nothing; the caller keeps every named variable below
// nx and within an int.
class func_set {
 public:
  static residual_base* A_minus_B(size_t nx, size_t dim, size_t a, size_t b, double w);
  static residual_base* A_minus_R_B(size_t nx, size_t dim, const double* R, size_t a, size_t b, double w);
  static residual_base* A_minus_R_B_with_wei(size_t nx, size_t dim, const double* R, size_t a, size_t b,
                                             const std::vector<double>& weights);
  static residual_base* vec_unit(size_t nx, size_t dim, double c, size_t a);
  static residual_base* A_minus_C(size_t nx, size_t dim, const double* C, size_t a);
  static residual_base* C_multiply_vert(size_t nx, const std::vector<double>& C, const std::vector<size_t>& ids);
  static residual_base* fix(size_t nx, size_t i, double value, double w);
  static residual_base* x_minus_ay_SIG10(size_t nx, size_t i, size_t j, const std::vector<double>& c, double w);
};

}  // namespace function
}  // namespace tolv
