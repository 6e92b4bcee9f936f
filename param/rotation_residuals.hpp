#pragma once
// Residual terms with rotation unknowns and the as-rigid-as-possible term of
// one face. A rotation is held as a pair (c, s) = (x[2t], x[2t + 1]) at a
// pseudo-vertex t after the cut vertices, standing for [[c, −s], [s, c]].
#include "param/seam_residuals.hpp"

namespace tolv {
namespace morse {

// Two rows w · (R(c, s) (x_e2 − x_e0) − (x_e3 − x_e1)) with (c, s) = x_t.
class trans_func_with_nonlinear : public function::residual_func<trans_func_with_nonlinear> {
 public:
  trans_func_with_nonlinear(size_t n_x, size_t t, const cut_edge* edge, double w)
      : residual_func(n_x), t_(t), edge_(edge), w_(w)
  {}
  size_t nf() const override { return 2; }
  size_t jac_nnz() const { return 16; }
  template <class ADD>
  void values(const double* x, ADD&& add) const
  {
    double p[2], q[2];
    seam_sides(*edge_, x, p, q);
    const double c = x[2 * t_], s = x[2 * t_ + 1];
    add(0, w_ * (c * p[0] - s * p[1] - q[0]));
    add(1, w_ * (s * p[0] + c * p[1] - q[1]));
  }
  template <class ADD>
  void jacobian(const double* x, ADD&& add) const
  {
    double p[2] = {0.0, 0.0}, q[2], c = 0.0, s = 0.0;
    if (x) {
      seam_sides(*edge_, x, p, q);
      c = x[2 * t_];
      s = x[2 * t_ + 1];
    }
    const int e0 = 2 * int((*edge_)[0]), e1 = 2 * int((*edge_)[1]), e2 = 2 * int((*edge_)[2]),
              e3 = 2 * int((*edge_)[3]), t = 2 * int(t_);
    // Derivatives of row r by (u, v) of e2; those of e0 are their negatives.
    const double du[2] = {c, s}, dv[2] = {-s, c};
    for (int r = 0; r < 2; ++r) {
      add(r, e0, -w_ * du[r]);
      add(r, e2, w_ * du[r]);
      add(r, e0 + 1, -w_ * dv[r]);
      add(r, e2 + 1, w_ * dv[r]);
      add(r, e1 + r, w_);
      add(r, e3 + r, -w_);
    }
    add(0, t, w_ * p[0]);
    add(0, t + 1, -w_ * p[1]);
    add(1, t, w_ * p[1]);
    add(1, t + 1, w_ * p[0]);
  }

 private:
  size_t t_;
  const cut_edge* edge_;
  double w_;
};

// One row (c² + s² − 1)² + c²s² = c⁴ + s⁴ + 3c²s² − 2c² − 2s² + 1 with
// (c, s) = x_t: zero exactly at the four quarter turns. The only term here
// with a Hessian.
class quad_rot_func : public function::residual_func<quad_rot_func> {
 public:
  quad_rot_func(size_t n_x, size_t t) : residual_func(n_x), t_(t) {}
  size_t nf() const override { return 1; }
  size_t nnz(size_t order) const override { return order == 1 ? 2 : (order == 2 ? 4 : qorin::math_func::NNZ_DENSE); }
  size_t jac_nnz() const { return 2; }
  template <class ADD>
  void values(const double* x, ADD&& add) const
  {
    const double c2 = x[2 * t_] * x[2 * t_], s2 = x[2 * t_ + 1] * x[2 * t_ + 1];
    add(0, c2 * c2 + s2 * s2 + 3.0 * c2 * s2 - 2.0 * c2 - 2.0 * s2 + 1.0);
  }
  template <class ADD>
  void jacobian(const double* x, ADD&& add) const
  {
    const double c = x ? x[2 * t_] : 0.0, s = x ? x[2 * t_ + 1] : 0.0;
    add(0, 2 * int(t_), 4.0 * c * c * c + 6.0 * c * s * s - 4.0 * c);
    add(0, 2 * int(t_) + 1, 4.0 * s * s * s + 6.0 * c * c * s - 4.0 * s);
  }
  int eval(size_t order, const double* x, const qorin::math_func::coo2val_t<double, int>& sink,
           qorin::math_func::func_ctx* ctx) const override;
  int patt(size_t order, qorin::math_func::coo_set<int>& set, const qorin::math_func::coo_l2g& l2g,
           qorin::math_func::func_ctx* ctx) const override;

 private:
  size_t t_;
};

// Four rows w · (F − R), F = E D column-major, where E = [x_i1 − x_i0,
// x_i2 − x_i0] and R = U Vᵀ of the SVD F = U Σ Vᵀ with its first row negated
// when det R < 0. The Jacobian holds R constant. The three ids and the four
// entries of D (column-major) stay the caller's.
class arap_func : public function::residual_func<arap_func> {
 public:
  arap_func(size_t n_x, const size_t* ids, const double* D, double w) : residual_func(n_x), ids_(ids), D_(D), w_(w) {}
  size_t nf() const override { return 4; }
  size_t jac_nnz() const { return 12; }
  template <class ADD>
  void values(const double* x, ADD&& add) const
  {
    double F[4], R[4];
    deformation(x, F);
    nearest_rotation(F, R);
    for (int r = 0; r < 4; ++r) add(r, w_ * (F[r] - R[r]));
  }
  template <class ADD>
  void jacobian(const double*, ADD&& add) const
  {
    for (int j = 0; j < 2; ++j) {
      const double d0 = D_[2 * j], d1 = D_[2 * j + 1];
      for (int r = 0; r < 2; ++r) {
        add(2 * j + r, 2 * int(ids_[0]) + r, -w_ * (d0 + d1));
        add(2 * j + r, 2 * int(ids_[1]) + r, w_ * d0);
        add(2 * j + r, 2 * int(ids_[2]) + r, w_ * d1);
      }
    }
  }

  // R = U Vᵀ of F's SVD, first row negated when its determinant is negative
  // (2 x 2, column-major).
  static void nearest_rotation(const double* F, double* R);

 private:
  void deformation(const double* x, double* F) const
  {
    const size_t i0 = ids_[0], i1 = ids_[1], i2 = ids_[2];
    const double E[4] = {x[2 * i1] - x[2 * i0], x[2 * i1 + 1] - x[2 * i0 + 1], x[2 * i2] - x[2 * i0],
                         x[2 * i2 + 1] - x[2 * i0 + 1]};
    for (int j = 0; j < 2; ++j)
      for (int r = 0; r < 2; ++r) F[r + 2 * j] = E[r] * D_[2 * j] + E[r + 2] * D_[2 * j + 1];
  }
  const size_t* ids_;
  const double* D_;
  double w_;
};

}  // namespace morse
}  // namespace tolv
