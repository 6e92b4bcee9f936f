#pragma once
// Least-squares terms of the half-edge curl correction over the log sizes
// (frame/hedge_frame.hpp): the unknowns are the logarithms of the two
// gradient lengths on each side of each edge; the frame directions are fixed.
//
// Each builder makes a sumsqr over the concatenation of its residual rows and
// hands it back through `out`; it returns 0 on success and leaves `out` as it
// was on failure. nvars is the number of unknowns of every residual.
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "mesh/mesh_types.hpp"
#include "matrix/matrix.hpp"
#include "tools/solver/func_set.hpp"

namespace tolv {
namespace morse {

// The failure codes of the energy builders below; each is 1.
namespace curl_energy_code {
constexpr int no_curl_rows = 1;   // build_curl_free_energy: no face gives a row
constexpr int aniso_inputs = 1;   // build_aniso_energy: the inputs do not fit
constexpr int lap_variables = 1;  // build_edge_lap_energy: an edge's half-edges do not share their variables
constexpr int ratio_inputs = 1;   // build_hard_ratio_energy: the inputs do not fit
}  // namespace curl_energy_code

typedef std::shared_ptr<qorin::math_func::math_func_t<double, int>> func_ptr;

// One row: a (x_i - x_j) + b (x_i - x_k) - c.
class edge_curl_free_func : public tolv::function::residual_func<edge_curl_free_func> {
 public:
  edge_curl_free_func(size_t n_x, size_t i, size_t j, size_t k, double a, double b, double c)
      : residual_func(n_x), i_(i), j_(j), k_(k), a_(a), b_(b), c_(c)
  {}
  size_t nf() const override { return 1; }
  size_t jac_nnz() const { return 3; }
  template <class ADD>
  void values(const double* x, ADD&& add) const
  {
    add(0, a_ * (x[i_] - x[j_]) + b_ * (x[i_] - x[k_]) - c_);
  }
  template <class ADD>
  void jacobian(const double*, ADD&& add) const
  {
    add(0, int(i_), a_ + b_);
    add(0, int(j_), -a_);
    add(0, int(k_), -b_);
  }

 private:
  size_t i_, j_, k_;
  double a_, b_, c_;
};

// One row: a (x_i - x_j) - c.
class curl_free_func2 : public tolv::function::residual_func<curl_free_func2> {
 public:
  curl_free_func2(size_t n_x, size_t i, size_t j, double a, double c) : residual_func(n_x), i_(i), j_(j), a_(a), c_(c)
  {}
  size_t nf() const override { return 1; }
  size_t jac_nnz() const { return 2; }
  template <class ADD>
  void values(const double* x, ADD&& add) const
  {
    add(0, a_ * (x[i_] - x[j_]) - c_);
  }
  template <class ADD>
  void jacobian(const double*, ADD&& add) const
  {
    add(0, int(i_), a_);
    add(0, int(j_), -a_);
  }

 private:
  size_t i_, j_;
  double a_, c_;
};

// One row: x_i - x_j - c (no second derivatives).
class aniso_func : public curl_free_func2 {
 public:
  aniso_func(size_t n_x, size_t i, size_t j, double c) : curl_free_func2(n_x, i, j, 1.0, c) {}
  size_t nnz(size_t order) const override { return order == 2 ? 0 : curl_free_func2::nnz(order); }
};

// One row: x_i minus the mean of N neighbour variables (a neighbour equal to
// i simply adds its share to i's Jacobian entry).
template <size_t N>
class neighbour_mean_func : public tolv::function::residual_func<neighbour_mean_func<N>> {
 public:
  neighbour_mean_func(size_t n_x, size_t i, const size_t* neighbours)
      : tolv::function::residual_func<neighbour_mean_func<N>>(n_x), i_(i)
  {
    for (size_t m = 0; m < N; ++m) q_[m] = neighbours[m];
  }
  size_t nf() const override { return 1; }
  size_t nnz(size_t order) const override { return order == 0 ? qorin::math_func::NNZ_DENSE : order == 1 ? N + 1 : 0; }
  size_t jac_nnz() const { return N + 1; }
  template <class ADD>
  void values(const double* x, ADD&& add) const
  {
    double s = 0.0;
    for (size_t m = 0; m < N; ++m) s += x[q_[m]];
    add(0, x[i_] - s / double(N));
  }
  template <class ADD>
  void jacobian(const double*, ADD&& add) const
  {
    add(0, int(i_), 1.0);
    for (size_t m = 0; m < N; ++m) add(0, int(q_[m]), -1.0 / double(N));
  }

 private:
  size_t i_;
  size_t q_[N];
};

// x_i - (x_q0 + x_q1 + x_q2 + x_q3) / 4 across an ordinary edge.
typedef neighbour_mean_func<4> edge_lap_func;

// Curl term: two rows per face (one per frame direction), each weighted by
// sqrt(area) / sqrt(nf / 10000). Returns 0; 1 for a mesh without faces.
int build_curl_free_energy(size_t nvars, const tri_mesh& mesh, const pelmora::matrix::matrix<double>& local_frames,
                           const pelmora::matrix::matrix<double>& deform,
                           const pelmora::matrix::matrix<double>& face_ff,
                           const pelmora::matrix::matrix<double>& hedge_ff,
                           const pelmora::matrix::matrix<size_t>& var_index,
                           const pelmora::matrix::matrix<double>& unit_grad, func_ptr& out);

// Regularisation: every variable held at its first log size, one row per
// distinct variable (in order of first occurrence), weight sqrt(1/N).
// Returns 0.
int build_size_reg_energy(size_t nvars, const pelmora::matrix::matrix<size_t>& var_index,
                          const pelmora::matrix::matrix<double>& log_sizes, func_ptr& out);

// Anisotropy: per distinct variable pair (i, j) of a half-edge, x_i - x_j
// held at its start difference. Returns 0; 1 when the matrices differ in
// columns, a half-edge has i > j, or one pair meets differences more than
// 1e-8 apart.
int build_aniso_energy(size_t nvars, const pelmora::matrix::matrix<size_t>& var_index,
                       const pelmora::matrix::matrix<double>& log_sizes, func_ptr& out);

// Laplacian over ordinary edges: each log size of the edge held at the mean
// of the four half-edges around it. Builds nothing (out unchanged, 0) when
// there is no ordinary edge; 1 when an ordinary edge's half-edges do not
// share their variables.
int build_edge_lap_energy(size_t nvars, const tri_mesh& mesh, const std::vector<char>& edge_types,
                          const pelmora::matrix::matrix<size_t>& var_index,
                          const pelmora::matrix::matrix<double>& hedge_ff, func_ptr& out);

// Feature ratio: across each feature edge the difference of the two
// edge-parallel log sizes held at its start value. No pairs: prints
// "-- There is no fl constraints." and builds nothing (0). 1 when the
// matrices differ in size or a pair names a variable without log size.
int build_hard_ratio_energy(size_t nvars, const std::vector<std::pair<size_t, size_t>>& pairs,
                            const pelmora::matrix::matrix<size_t>& var_index,
                            const pelmora::matrix::matrix<double>& log_sizes, func_ptr& out);

// Band constraints: for every variable v with start s, the rows
// s + ln(upper) - x_v and x_v - s - ln(lower), both non-negative exactly when
// x_v lies in [s + ln lower, s + ln upper]; a plain concatenation. Returns 0.
int build_box_control_funcs(size_t nvars, const pelmora::matrix::matrix<size_t>& var_index,
                            const pelmora::matrix::matrix<double>& log_sizes, double lower_ratio, double upper_ratio,
                            func_ptr& out);

}  // namespace morse
}  // namespace tolv
