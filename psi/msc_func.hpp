#pragma once
// Energies and constraints of the periodic field over the solver's vector x
// of 4 nv variables (vertex v owns x[4v .. 4v + 3]).
//
// Smoothness: psi must agree across every half-edge h up to its transition
// R_h (msc_rot.hpp), which carries psi of the origin b = target(h xor 1)
// into the frame of the target a = target(h): the residual of h is
// w_h (x_a - R_h x_b). Per-edge forms use R_e from the smaller end s to the
// larger end l. The residuals keep pointers into the caller's transition
// matrix, which must stay alive and unchanged while the function is used.
// Every smoothness builder also returns a normalising weight omega = sqrt(1 /
// S), S the sum of the squared element weights (1 when S is 0); the solver
// weights every smoothness row by it.
//
// Weights: A(h) the area of h's face, A(e) the area of the faces of e, |e|
// the edge length, delta = 0.01 x the average edge length, f = sqrt(
// fl_control_wei) when an end vertex is not 'o' (else 1). An element with no
// face or a zero-length edge (in the forms without delta) gets weight 0.
//
// Constraints: psi_cons (|psi|^2 - 1 and psi0 psi3 - psi1 psi2 per vertex),
// the linear ones (fixed zeros by vertex type), feature and boundary
// conditions and a regularisation toward a reference field.
#include <cstddef>
#include <memory>
#include <unordered_map>
#include <vector>

#include "matrix/matrix.hpp"
#include "psi/base_data.hpp"
#include "psi/msc_rot.hpp"
#include "tools/solver/math_func.hpp"

namespace tolv {
namespace morse {

// The failure codes of the builders below; each is 1.
namespace msc_func_code {
constexpr int short_inputs = 1;       // a transition matrix or a type list too small for the mesh
constexpr int lp_type = 1;            // build_psi_smooth_Lp_energy_with_hedge: p below 3 or odd
constexpr int linear_func = 1;        // build_linear_energy: the constraint residuals failed
constexpr int edge_along_normal = 1;  // cal_duv: e along n
constexpr int singular_frame = 1;     // cal_duv: F degenerate
}  // namespace msc_func_code

typedef qorin::math_func::math_func_t<double, int> psi_func;
typedef std::shared_ptr<psi_func> psi_func_ptr;

// Per vertex v of first .. first + count - 1, rows 2 (v - first) and
// 2 (v - first) + 1: p0^2 + p1^2 + p2^2 + p3^2 - 1 and p0 p3 - p1 p2, p =
// x[4v .. 4v + 3]. Values and Jacobian (8 entries a vertex); no second
// order. One object serves all vertices: nothing is held per vertex.
class psi_cons : public psi_func {
 public:
  psi_cons(size_t nx, size_t first, size_t count = 1) : nx_(nx), first_(first), count_(count) {}
  size_t nx() const override { return nx_; }
  size_t nf() const override { return 2 * count_; }
  size_t nnz(size_t order) const override;
  // Parallel over the vertices: each adds only into its own rows.
  int eval(size_t order, const double* x, const qorin::math_func::coo2val_t<double, int>& sink,
           qorin::math_func::func_ctx* ctx) const override;
  int patt(size_t order, qorin::math_func::coo_set<int>& set, const qorin::math_func::coo_l2g& l2g,
           qorin::math_func::func_ctx* ctx) const override;

 private:
  size_t nx_, first_, count_;
};

// One row: W sum_k d_k^p with d = R x[b .. b + 3] - x[a .. a + 3] (R 4 x 4
// column-major, kept by pointer), with gradient (8 entries) and Hessian
// (52 entries). pow(d_k, p) keeps the sign of d_k for odd p.
class psi_smooth_Lp_func : public psi_func {
 public:
  psi_smooth_Lp_func(size_t p, size_t nx, const double* R, size_t b, size_t a, double W)
      : p_(p), nx_(nx), R_(R), b_(b), a_(a), W_(W)
  {}
  size_t nx() const override { return nx_; }
  size_t nf() const override { return 1; }
  size_t nnz(size_t order) const override;
  int eval(size_t order, const double* x, const qorin::math_func::coo2val_t<double, int>& sink,
           qorin::math_func::func_ctx* ctx) const override;
  int patt(size_t order, qorin::math_func::coo_set<int>& set, const qorin::math_func::coo_l2g& l2g,
           qorin::math_func::func_ctx* ctx) const override;

 private:
  size_t p_, nx_;
  const double* R_;
  size_t b_, a_;
  double W_;
};

// Four rows: P x[4a .. 4a + 3] - T x[4b .. 4b + 3] with P = psi_rot(q) and T
// = align_rot((-k) mod 4), a = ids(0), b = ids(1); Jacobian of 20 entries.
// w is kept (weight()) but does not scale the rows.
class msc_smooth_func : public psi_func {
 public:
  msc_smooth_func(size_t nx, const idmat& ids, double w, size_t k, const dmat& q);
  size_t nx() const override { return nx_; }
  size_t nf() const override { return 4; }
  size_t nnz(size_t order) const override;
  int eval(size_t order, const double* x, const qorin::math_func::coo2val_t<double, int>& sink,
           qorin::math_func::func_ctx* ctx) const override;
  int patt(size_t order, qorin::math_func::coo_set<int>& set, const qorin::math_func::coo_l2g& l2g,
           qorin::math_func::func_ctx* ctx) const override;
  double weight() const { return w_; }

 private:
  // Column j* of row i of T: its one non-zero.
  int t_column(int i) const;

  size_t nx_;
  idmat ids_;
  double w_;
  size_t k_;
  dmat q_;
  double P_[16], T_[16];
};

// ---- Smoothness -----------------------------------------------------------

// Per half-edge: four rows w (x_a - R_h x_b), w = sqrt(A(h) / 2) / L f(h),
// L = |e| + delta when |e| < delta, else |e|. R: 16 x 2ne. Returns 0.
int build_smooth_func_simple_with_hedge(const tri_mesh& mesh, const dmat& R, const std::vector<char>& edge_type,
                                        const std::vector<char>& vert_type, double fl_control_wei, psi_func_ptr& out,
                                        double& weight);
// All types 'o', fl_control_wei 0.
int build_smooth_func_simple_with_hedge(const tri_mesh& mesh, const dmat& R, psi_func_ptr& out, double& weight);
// The same rows, weights and bits from the half-edges' turns (2ne): each
// row makes its transition when evaluated, so that no 16 x 2ne matrix is
// held while the function lives (on the solvers' largest systems it was
// 128 of about 200 bytes a half-edge took). Returns 0.
int build_smooth_func_simple_with_turns(const tri_mesh& mesh, const std::vector<half_edge_turn>& turns,
                                        const std::vector<char>& vert_type, double fl_control_wei, psi_func_ptr& out,
                                        double& weight);
// Wave-based, per half-edge: one row w (x[4a] - sum_k R_h(0, k) x[4b + k]),
// w = sqrt(A(h) / 2) / |e|; omega = 10 sqrt(1 / S). Returns 0.
int build_smooth_func_with_he_SIG10(const tri_mesh& mesh, const dmat& R, psi_func_ptr& out, double& weight);
// As the half-edge form with w = sqrt(A(h) / 2) f(h) (no edge length);
// prints "-- use energy term without edge length.". Returns 0.
int build_smooth_func_simple_with_hedge_simple_weight(const tri_mesh& mesh, const dmat& R,
                                                      const std::vector<char>& edge_type,
                                                      const std::vector<char>& vert_type, double fl_control_wei,
                                                      psi_func_ptr& out, double& weight);
// Per edge: four rows w (x_l - R_e x_s), w = sqrt(A(e) / 3) / |e| f(e); R:
// 16 x ne. Prints "# [ WARNING ] use edge energy, not half-edge energy.".
// Returns 0.
int build_smooth_func_simple(const tri_mesh& mesh, const dmat& R, const std::vector<char>& edge_type,
                             const std::vector<char>& vert_type, double fl_control_wei, psi_func_ptr& out,
                             double& weight);
// All types 'o', fl_control_wei 0.
int build_smooth_func_simple(const tri_mesh& mesh, const dmat& R, psi_func_ptr& out, double& weight);
// Wave-based, per edge: w (x[4l] - R_e(0, :) x_s) and w (x[4s] - R_e(:, 0) .
// x_l), w = sqrt(A(e) / 3) / |e|. Returns 0.
int build_smooth_func_SIG10(const tri_mesh& mesh, const dmat& R, psi_func_ptr& out, double& weight);
// The p-th power energy (1 / S) sum_h W_h sum_k d_{h,k}^p, W_h = w_h^2 with
// w_h = sqrt(A(h) / 2) / |e| f(h). Prints "-- Lp type: p"; p below 3 or odd
// (an odd power is unbounded below) prints "-- [ ERROR ] Lp type is not
// right: p" and returns 1 with out unchanged.
int build_psi_smooth_Lp_energy_with_hedge(const tri_mesh& mesh, const dmat& R, const std::vector<char>& edge_type,
                                          const std::vector<char>& vert_type, double fl_control_wei, size_t p,
                                          psi_func_ptr& out);

// ---- Constraints ----------------------------------------------------------

// Adds 4v + 1 -> 0 and 4v + 2 -> 0 for every corner, then 4v + 3 -> 0 for
// every vertex not 'o'; existing keys keep their values. Prints "-- There is
// no linear constraint." when the map stays empty. Returns 0.
int get_linear_cons(const std::vector<char>& vert_type, std::unordered_map<size_t, double>& cons);
// The same constraints, in the same order, as fix residuals; out unchanged
// (after the message) when there are none. Returns 0.
int build_linear_func(const std::vector<char>& vert_type, psi_func_ptr& out);
// Their sum of squares, every row weighted by sqrt(1 / m); out unchanged
// after "-- there is no linear constraint." when there are none. Returns 0.
int build_linear_energy(const std::vector<char>& vert_type, psi_func_ptr& out);
// psi_cons of every vertex. Returns 0.
int build_nonlinear_func(size_t nv, psi_func_ptr& out);
// Their sum of squares, every row weighted by sqrt(1 / nv). Returns 0.
int build_nonlinear_energy(size_t nv, psi_func_ptr& out);
// 'b': x_v - psi_v (psi_v copied into store, which must then stay alive and
// unchanged); 'c': psi1, psi2, psi3 fixed at 0; 'f': psi3 fixed at 0.
// Prints "-- build local fl bound cond func: bd cnt c" and "-- zero
// conditions number: z". Returns 0.
int build_local_fl_bound_cond_func(const std::vector<char>& vert_type, const dmat& psi, std::vector<double>& store,
                                   psi_func_ptr& out);
// Sum of squares of x_i - psi_ref(:, i) over the columns whose flag is 1
// (within 1e-5), every row weighted by 1 / count; psi_ref must outlive the
// function. out unchanged after "-- There is no regularization term." when
// no column is flagged. Returns 0.
int build_reg_energy(const dmat& psi_ref, const dmat& flags, psi_func_ptr& out);

// A per-edge term with its own transition: faces 0, 1, 2 with frames
// (6 x 3) and normals (3 x 3), face 0 the reference; e the edge vector
// (3 x 1) expressed in face 2's frame turned to match face 0. A new object
// owned by the caller, or null when the edge or frame is degenerate.
msc_smooth_func* build_msc_smooth_func(size_t nx, const idmat& ids, const dmat& e, const dmat& frames,
                                       const dmat& normals, double w);
// duv (2 x 1) = the coefficients of F's two directions (3 x 2) whose
// combination has the in-plane coordinates of e in the plane of normal n.
// 0; 1 after "-- [ ERROR ] norm is zero about local coordinate of edge." (e
// along n) or "-- [ ERROR ] local frame det is zero." (F degenerate).
int cal_duv(const dmat& e, const dmat& n, const dmat& F, dmat& duv);

}  // namespace morse
}  // namespace tolv
