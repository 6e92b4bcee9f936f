#pragma once
// Residual terms of the integer-grid parameterisation of a cut mesh. The
// variables are two per cut vertex c: u at x[2c], v at x[2c + 1]. A seam
// edge is a `cut_edge` {e0, e1, e2, e3}: e0 and e1 are the two copies of one
// end, e2 and e3 of the other, so (e0, e2) is the edge seen from side 0 and
// (e1, e3) from side 1. Every class gives its value and a listed Jacobian;
// none gives a Hessian (order 2 reports dense and is never filled).
#include "tools/solver/func_set.hpp"

#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

#include "matrix/matrix.hpp"
#include "mesh/vec3.hpp"

namespace tolv {
namespace morse {

typedef std::vector<size_t> cut_edge;

// The two sides of a seam edge in the same direction: p = x_e2 − x_e0 on
// side 0, q = x_e3 − x_e1 on side 1.
inline void seam_sides(const cut_edge& edge, const double* x, double* p, double* q)
{
  const size_t* e = edge.data();
  for (size_t j = 0; j < 2; ++j) {
    p[j] = x[2 * e[2] + j] - x[2 * e[0] + j];
    q[j] = x[2 * e[3] + j] - x[2 * e[1] + j];
  }
}

// Rows Σ coefficient · x[index] − b[r], one per stored row. The rows and
// right-hand sides are its own; `compatible` is set by the builder and not
// read here.
class linear_cons_func : public function::residual_func<linear_cons_func> {
 public:
  typedef std::vector<std::pair<size_t, double>> row_type;
  linear_cons_func(size_t n_x, std::vector<row_type> rows, std::vector<double> b, bool compatible);
  size_t nf() const override { return num_rows_; }
  size_t jac_nnz() const { return num_nnz_; }
  template <class ADD>
  void values(const double* x, ADD&& add) const
  {
    for (size_t r = 0; r < num_rows_; ++r) {
      double s = 0.0;
      for (const auto& e : rows_[r]) s += e.second * x[e.first];
      add(int(r), s - b_[r]);
    }
  }
  template <class ADD>
  void jacobian(const double*, ADD&& add) const
  {
    for (size_t r = 0; r < num_rows_; ++r)
      for (const auto& e : rows_[r]) add(int(r), int(e.first), e.second);
  }
  const std::vector<row_type>& rows() const { return rows_; }
  const std::vector<double>& rhs() const { return b_; }
  bool compatible() const { return compatible_; }

 private:
  size_t num_rows_;
  size_t num_nnz_;
  std::vector<row_type> rows_;
  std::vector<double> b_;
  bool compatible_;
};

// Two rows w · (R_k (x_e2 − x_e0) − (x_e3 − x_e1)): side 0 turned by k
// quarter turns counter-clockwise onto side 1. The edge stays the caller's.
// A k outside 0..3 is refused by the rotation lookup (with its message) and
// leaves R zero.
class transition_func : public function::residual_func<transition_func> {
 public:
  transition_func(size_t n_x, const cut_edge* edge, size_t k, double w);
  size_t nf() const override { return 2; }
  size_t jac_nnz() const { return 12; }
  template <class ADD>
  void values(const double* x, ADD&& add) const
  {
    double p[2], q[2];
    seam_sides(*edge_, x, p, q);
    for (int r = 0; r < 2; ++r) add(r, w_ * (R_[r] * p[0] + R_[r + 2] * p[1] - q[r]));
  }
  template <class ADD>
  void jacobian(const double*, ADD&& add) const
  {
    const int e0 = 2 * int((*edge_)[0]), e1 = 2 * int((*edge_)[1]), e2 = 2 * int((*edge_)[2]),
              e3 = 2 * int((*edge_)[3]);
    for (int r = 0; r < 2; ++r) {
      add(r, e0, -w_ * R_[r]);
      add(r, e0 + 1, -w_ * R_[r + 2]);
      add(r, e2, w_ * R_[r]);
      add(r, e2 + 1, w_ * R_[r + 2]);
      add(r, e1 + r, w_);
      add(r, e3 + r, -w_);
    }
  }

 private:
  const cut_edge* edge_;
  size_t k_;
  double w_;
  double R_[4] = {0.0, 0.0, 0.0, 0.0};  // quad_rot[k], column-major
};

// Two rows R_k x_a + T − x_b, no weight. A k outside 0..3 leaves R zero.
class trans_func_with_T : public function::residual_func<trans_func_with_T> {
 public:
  trans_func_with_T(size_t n_x, size_t k, const pelmora::matrix::matrix<double>& T, size_t a, size_t b);
  size_t nf() const override { return 2; }
  size_t jac_nnz() const { return 6; }
  template <class ADD>
  void values(const double* x, ADD&& add) const
  {
    for (int r = 0; r < 2; ++r) add(r, R_[r] * x[2 * a_] + R_[r + 2] * x[2 * a_ + 1] + T_(r) - x[2 * b_ + r]);
  }
  template <class ADD>
  void jacobian(const double*, ADD&& add) const
  {
    const int a = 2 * int(a_), b = 2 * int(b_);
    for (int r = 0; r < 2; ++r) {
      add(r, a, R_[r]);
      add(r, a + 1, R_[r + 2]);
      add(r, b + r, -1.0);
    }
  }

 private:
  size_t k_;
  pelmora::matrix::matrix<double> T_;
  size_t a_, b_;
  double R_[4] = {0.0, 0.0, 0.0, 0.0};
};

// One row x[i] − x[j] (variable indices).
class simple_equal : public function::residual_func<simple_equal> {
 public:
  simple_equal(size_t n_x, size_t i, size_t j) : residual_func(n_x), i_(i), j_(j) {}
  size_t nf() const override { return 1; }
  size_t jac_nnz() const { return 2; }
  template <class ADD>
  void values(const double* x, ADD&& add) const
  {
    add(0, x[i_] - x[j_]);
  }
  template <class ADD>
  void jacobian(const double*, ADD&& add) const
  {
    add(0, int(i_), 1.0);
    add(0, int(j_), -1.0);
  }

 private:
  size_t i_, j_;
};

// One row w · (|x_e0 − x_e2|² − |x_e1 − x_e3|²): the two sides of a seam edge
// of equal length. The edge stays the caller's.
class length_equal_func : public function::residual_func<length_equal_func> {
 public:
  length_equal_func(size_t n_x, const cut_edge* edge, double w) : residual_func(n_x), edge_(edge), w_(w) {}
  size_t nf() const override { return 1; }
  size_t jac_nnz() const { return 8; }
  template <class ADD>
  void values(const double* x, ADD&& add) const
  {
    double d0[2], d1[2];
    seam_sides(*edge_, x, d0, d1);
    add(0, w_ * (d0[0] * d0[0] + d0[1] * d0[1] - d1[0] * d1[0] - d1[1] * d1[1]));
  }
  template <class ADD>
  void jacobian(const double* x, ADD&& add) const
  {
    // d0 = x_e0 − x_e2 and d1 = x_e1 − x_e3: the sides taken backwards.
    double d0[2] = {0.0, 0.0}, d1[2] = {0.0, 0.0};
    if (x) {
      seam_sides(*edge_, x, d0, d1);
      for (size_t j = 0; j < 2; ++j) {
        d0[j] = -d0[j];
        d1[j] = -d1[j];
      }
    }
    const int e0 = 2 * int((*edge_)[0]), e1 = 2 * int((*edge_)[1]), e2 = 2 * int((*edge_)[2]),
              e3 = 2 * int((*edge_)[3]);
    const double w2 = 2.0 * w_;
    add(0, e0, w2 * d0[0]);
    add(0, e2, -w2 * d0[0]);
    add(0, e0 + 1, w2 * d0[1]);
    add(0, e2 + 1, -w2 * d0[1]);
    add(0, e1, -w2 * d1[0]);
    add(0, e3, w2 * d1[0]);
    add(0, e1 + 1, -w2 * d1[1]);
    add(0, e3 + 1, w2 * d1[1]);
  }

 private:
  const cut_edge* edge_;
  double w_;
};

// One row cos(π u_a) cos(π v_a) − cos(π u_b) cos(π v_b): zero when the two
// cut vertices differ by a quarter turn and shifts by 2, whatever the turn.
class cc_equal_func : public function::residual_func<cc_equal_func> {
 public:
  cc_equal_func(size_t n_x, size_t a, size_t b) : residual_func(n_x), a_(a), b_(b) {}
  size_t nf() const override { return 1; }
  size_t jac_nnz() const { return 4; }
  template <class ADD>
  void values(const double* x, ADD&& add) const
  {
    add(0, std::cos(tolv::pi * x[2 * a_]) * std::cos(tolv::pi * x[2 * a_ + 1]) -
               std::cos(tolv::pi * x[2 * b_]) * std::cos(tolv::pi * x[2 * b_ + 1]));
  }
  template <class ADD>
  void jacobian(const double* x, ADD&& add) const
  {
    const int a = 2 * int(a_), b = 2 * int(b_);
    double g[4] = {0.0, 0.0, 0.0, 0.0};
    if (x) {
      const double ua = tolv::pi * x[a], va = tolv::pi * x[a + 1], ub = tolv::pi * x[b], vb = tolv::pi * x[b + 1];
      g[0] = -tolv::pi * std::sin(ua) * std::cos(va);
      g[1] = -tolv::pi * std::cos(ua) * std::sin(va);
      g[2] = tolv::pi * std::sin(ub) * std::cos(vb);
      g[3] = tolv::pi * std::cos(ub) * std::sin(vb);
    }
    add(0, a, g[0]);
    add(0, a + 1, g[1]);
    add(0, b, g[2]);
    add(0, b + 1, g[3]);
  }

 private:
  size_t a_, b_;
};

// One row sin(π x[i]): zero exactly at integers.
class sing_round_func : public function::residual_func<sing_round_func> {
 public:
  sing_round_func(size_t n_x, size_t i) : residual_func(n_x), i_(i) {}
  size_t nf() const override { return 1; }
  size_t jac_nnz() const { return 1; }
  template <class ADD>
  void values(const double* x, ADD&& add) const
  {
    add(0, std::sin(tolv::pi * x[i_]));
  }
  template <class ADD>
  void jacobian(const double* x, ADD&& add) const
  {
    add(0, int(i_), x ? tolv::pi * std::cos(tolv::pi * x[i_]) : 0.0);
  }

 private:
  size_t i_;
};

}  // namespace morse
}  // namespace tolv
