/*
 * Supplies the terms of the psi solver as function objects over four variables per vertex, where
 * variable 4v + c is component c of vertex v. Each object reports its values at order 0 and its
 * first derivatives at order 1 through a coordinate sink. The Lp term also reports second
 * derivatives at order 2. Its patt lists the same index tuples that eval adds, so the solver can
 * fix the sparsity pattern ahead of time. The builders assemble smoothness rows from per-element 4
 * x 4 transitions, fixings from vertex types, boundary conditions, and a regularisation. They
 * combine rows with opt::cat, opt::sum or opt::sumsqr, and most also return a scale of sqrt(1 /
 * S), where S is the sum of squared row weights.
 */
#include "psi/msc_func.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>

#include "frame/quad_rot.hpp"
#include "frame/surface_jump_type.hpp"
#include "geometry/mesh_measure.hpp"
#include "mesh/vec3.hpp"
#include "psi/psi_checks.hpp"
#include "psi/psi_encoding.hpp"
#include "tools/solver/func_builders.hpp"
#include "tools/solver/func_set.hpp"
#include "matrix/tolerances.hpp"

namespace {

// A flag this close to 1 is set.
constexpr double flag_slack = 1e-5;

}  // namespace

namespace tolv {
namespace morse {

namespace {

using qorin::math_func::coo2val_t;
using qorin::math_func::coo_l2g;
using qorin::math_func::coo_set;
using qorin::math_func::func_ctx;
using qorin::math_func::NNZ_DENSE;
typedef tolv::function::base_qorin_func_opt<double, int> opt;
typedef opt::func_vec func_vec;
using detail::too_small;
using tolv::function::func_set;

// Marks a half-edge that has no face; its weight is set to 0.
constexpr size_t NONE = tolv::mesh::INVALID_ID;

// Adds v at the tuple (row, c0[, c1]) of a sink or appends it to a set.
inline void put(const coo2val_t<double, int>& sink, int row, double v)
{
  // The row goes through sink.row, while list below offsets it by l2g.offset. The put and list
  // overloads are paired so that eval and patt name the same tuples.
  const int t[1] = {sink.row(row)};
  sink.add(t, v);
}
inline void put(const coo2val_t<double, int>& sink, int row, size_t c, double v)
{
  const int t[2] = {sink.row(row), int(c)};
  sink.add(t, v);
}
inline void put(const coo2val_t<double, int>& sink, int row, size_t c0, size_t c1, double v)
{
  const int t[3] = {sink.row(row), int(c0), int(c1)};
  sink.add(t, v);
}
inline void list(coo_set<int>& set, const coo_l2g& l2g, int row, size_t c)
{
  const int t[2] = {int(l2g.offset + row), int(c)};
  set.add(t);
}
inline void list(coo_set<int>& set, const coo_l2g& l2g, int row, size_t c0, size_t c1)
{
  const int t[3] = {int(l2g.offset + row), int(c0), int(c1)};
  set.add(t);
}

double distance(const tri_mesh& mesh, size_t a, size_t b)
{
  const double* p = mesh.verts->data() + 3 * a;
  const double* q = mesh.verts->data() + 3 * b;
  // Vertex a's coordinates start at offset 3a of the vertex array.
  return std::sqrt((p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) + (p[2] - q[2]) * (p[2] - q[2]));
}

// sqrt(area / share) / length, 0 for a zero length.
double area_over_length(double area, double share, double length)
{
  // For example, area 0.5, share 2 and length 0.5 give sqrt(0.25) / 0.5 = 1.
  return length > 0.0 ? std::sqrt(area / share) / length : 0.0;
}

// S = 4 gives 0.5. An S of 0, as for an empty mesh or all-zero weights, gives 1 instead of
// dividing by zero.
double omega(double S) { return S > 0.0 ? std::sqrt(1.0 / S) : 1.0; }

// The inputs every smoothness builder reads: m transition columns of 16
// values and, when given, a type per vertex.
int check_smooth_inputs(const char* op, const tri_mesh& mesh, const dmat& R, size_t m,
                        const std::vector<char>* vert_type)
{
  // Each element needs 16 values: a 4 x 4 transition read as R[k + 4 j], row k and column j.
  if (static_cast<size_t>(R.size()) < 16 * m) return too_small(op, "transition values", R.size(), 16 * m);
  if (vert_type && vert_type->size() < mesh.verts_num)
    return too_small(op, "vertex types", vert_type->size(), mesh.verts_num);
  return 0;
}

// The feature factor of an element with ends a and b.
struct feature_factor {
  const std::vector<char>& type;
  double f;
  // The builders pass f = sqrt(fl_control_wei), so a squared row weight touching a non-'o' vertex
  // is scaled by fl_control_wei. For example, fl_control_wei = 4 gives f = 2.
  double operator()(size_t a, size_t b) const { return (type[a] != 'o' || type[b] != 'o') ? f : 1.0; }
};

}  // namespace

// ---- psi_cons ---------------------------------------------------------------

size_t psi_cons::nnz(size_t order) const
{
  if (count_ == 0) return 0;
  // Eight entries per vertex: four for the norm row and four for the cross row.
  return order == 1 ? 8 * count_ : NNZ_DENSE;
}

int psi_cons::eval(size_t order, const double* x, const coo2val_t<double, int>& sink, func_ctx*) const
{
  if (order > 1) return 0;
  return qorin::math_func::eval_parts(static_cast<int64_t>(count_), [&](int64_t i) {
    // Vertex i of the block owns rows 2i and 2i + 1. Its variables start at 4 (first_ + i).
    const int r = 2 * static_cast<int>(i);
    const size_t c = 4 * (first_ + static_cast<size_t>(i));
    const double* p = x + c;
    if (order == 0) {
      // The rows are |p|^2 - 1 and p0 p3 - p1 p2. For p = (1, 0, 0, 0), both are 0.
      put(sink, r, p[0] * p[0] + p[1] * p[1] + p[2] * p[2] + p[3] * p[3] - 1.0);
      put(sink, r + 1, p[0] * p[3] - p[1] * p[2]);
    } else {
      for (size_t k = 0; k < 4; ++k) put(sink, r, c + k, 2.0 * p[k]);
      // The gradient of p0 p3 - p1 p2 is (p3, -p2, -p1, p0), entered here one component at a time.
      put(sink, r + 1, c, p[3]);
      put(sink, r + 1, c + 3, p[0]);
      put(sink, r + 1, c + 1, -p[2]);
      put(sink, r + 1, c + 2, -p[1]);
    }
    return 0;
  });
}

int psi_cons::patt(size_t order, coo_set<int>& set, const coo_l2g& l2g, func_ctx*) const
{
  // Only order 1 has a pattern, matching eval, which adds nothing above order 1.
  if (order != 1) return 0;
  for (size_t i = 0; i < count_; ++i) {
    const int r = 2 * static_cast<int>(i);
    const size_t c = 4 * (first_ + i);
    for (size_t k = 0; k < 4; ++k) list(set, l2g, r, c + k);
    list(set, l2g, r + 1, c);
    list(set, l2g, r + 1, c + 3);
    list(set, l2g, r + 1, c + 1);
    list(set, l2g, r + 1, c + 2);
  }
  return 0;
}

// ---- psi_smooth_Lp_func -----------------------------------------------------

size_t psi_smooth_Lp_func::nnz(size_t order) const { return order == 1 ? 8 : (order == 2 ? 52 : NNZ_DENSE); }

// Energy W sum_k d_k^p with d = R x_b - x_a. The gradient has 4 + 4 entries, and the Hessian has
// 16 (bb) + 16 (ba) + 16 (ab) + 4 (aa diagonal) = 52, matching nnz.
int psi_smooth_Lp_func::eval(size_t order, const double* x, const coo2val_t<double, int>& sink, func_ctx*) const
{
  const double* R = R_;
  double d[4];
  for (int k = 0; k < 4; ++k) {
    double s = 0.0;
    for (int j = 0; j < 4; ++j) s += R[k + 4 * j] * x[b_ + j];
    d[k] = s - x[a_ + k];
  }
  const double p = static_cast<double>(p_);
  if (order == 0) {
    double s = 0.0;
    // The Lp builder accepts only even p of at least 4, so each d^p is non-negative and pow gets
    // an integer exponent for negative d.
    for (int k = 0; k < 4; ++k) s += std::pow(d[k], p);
    put(sink, 0, W_ * s);
  } else if (order == 1) {
    double g[4];
    // g_k = p W d_k^(p-1) is dE/dd_k. x_b picks it up through R^T, and x_a with a minus sign.
    for (int k = 0; k < 4; ++k) g[k] = p * W_ * std::pow(d[k], p - 1.0);
    for (int j = 0; j < 4; ++j) {
      double s = 0.0;
      for (int k = 0; k < 4; ++k) s += R[k + 4 * j] * g[k];
      put(sink, 0, b_ + j, s);
    }
    for (int k = 0; k < 4; ++k) put(sink, 0, a_ + k, -g[k]);
  } else if (order == 2) {
    const double pp = static_cast<double>(p_ * (p_ - 1));
    double h[4];
    // h_k = p (p - 1) W d_k^(p-2). The bb block is R^T diag(h) R, and the mixed blocks are -h_j
    // R(j, i) and its transpose.
    for (int k = 0; k < 4; ++k) h[k] = pp * W_ * std::pow(d[k], p - 2.0);
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) {
        double s = 0.0;
        for (int k = 0; k < 4; ++k) s += R[k + 4 * i] * h[k] * R[k + 4 * j];
        put(sink, 0, b_ + i, b_ + j, s);
        put(sink, 0, b_ + i, a_ + j, -h[j] * R[j + 4 * i]);
        put(sink, 0, a_ + i, b_ + j, -h[i] * R[i + 4 * j]);
      }
    // Only the diagonal of the aa block is set, because d_k depends on x_a through -x_a[k] alone.
    for (int k = 0; k < 4; ++k) put(sink, 0, a_ + k, a_ + k, h[k]);
  }
  return 0;
}

int psi_smooth_Lp_func::patt(size_t order, coo_set<int>& set, const coo_l2g& l2g, func_ctx*) const
{
  if (order == 1) {
    for (size_t i = 0; i < 4; ++i) {
      list(set, l2g, 0, b_ + i);
      list(set, l2g, 0, a_ + i);
    }
  } else if (order == 2) {
    for (size_t i = 0; i < 4; ++i)
      for (size_t j = 0; j < 4; ++j) {
        // These are the same three blocks and diagonal that eval order 2 adds, so the 52 tuples
        // match.
        list(set, l2g, 0, b_ + i, b_ + j);
        list(set, l2g, 0, b_ + i, a_ + j);
        list(set, l2g, 0, a_ + i, b_ + j);
      }
    for (size_t k = 0; k < 4; ++k) list(set, l2g, 0, a_ + k, a_ + k);
  }
  return 0;
}

// ---- msc_smooth_func --------------------------------------------------------

msc_smooth_func::msc_smooth_func(size_t nx, const idmat& ids, double w, size_t k, const dmat& q)
    : nx_(nx), ids_(ids), w_(w), k_(k), q_(q)
{
  psi_rot_of(q_.data(), P_);
  // (size_t(0) - k_) % 4 equals (4 - k % 4) % 4, because 2^64 is a multiple of 4. For example, k =
  // 1 gives 3 and k = 0 gives 0.
  align_rot((size_t(0) - k_) % 4, T_);
}

// 20 entries: 16 from P_, plus one per row from T_.
size_t msc_smooth_func::nnz(size_t order) const { return order == 1 ? 20 : NNZ_DENSE; }

int msc_smooth_func::t_column(int i) const
{
  // Returns the first column of row i whose entry exceeds round_off_tolerance, or 0 if none does.
  // The Jacobian keeps only this one T_ entry per row.
  for (int j = 0; j < 4; ++j)
    if (std::fabs(T_[i + 4 * j]) > tolv::round_off_tolerance) return j;
  return 0;
}

int msc_smooth_func::eval(size_t order, const double* x, const coo2val_t<double, int>& sink, func_ctx*) const
{
  // Rows are P x_a - T x_b, with a and b the first variables of vertices ids_(0) and ids_(1).
  const size_t a = 4 * ids_(0), b = 4 * ids_(1);
  if (order == 0) {
    for (int i = 0; i < 4; ++i) {
      double s = 0.0;
      for (int j = 0; j < 4; ++j) s += P_[i + 4 * j] * x[a + j] - T_[i + 4 * j] * x[b + j];
      put(sink, i, s);
    }
  } else if (order == 1) {
    for (int i = 0; i < 4; ++i) {
      for (int j = 0; j < 4; ++j) put(sink, i, a + j, P_[i + 4 * j]);
      const int js = t_column(i);
      put(sink, i, b + js, -T_[i + 4 * js]);
    }
  }
  return 0;
}

int msc_smooth_func::patt(size_t order, coo_set<int>& set, const coo_l2g& l2g, func_ctx*) const
{
  if (order != 1) return 0;
  // The same a and b as eval, with one b column per row from t_column, so the pattern matches the
  // order-1 entries.
  const size_t a = 4 * ids_(0), b = 4 * ids_(1);
  for (int i = 0; i < 4; ++i) {
    for (size_t j = 0; j < 4; ++j) list(set, l2g, i, a + j);
    list(set, l2g, i, b + t_column(i));
  }
  return 0;
}

// ---- Smoothness -------------------------------------------------------------

namespace {

// Four rows w (x_a - R_h x_b) of a half-edge whose transition R_h is made
// from its turn at each evaluation (the rows of A_minus_R_B_func, the same
// bits).
class turn_rows : public tolv::function::residual_func<turn_rows> {
 public:
  turn_rows(size_t nx, const half_edge_turn& turn, size_t a, size_t b, double w)
      : residual_func(nx), turn_(turn), a_(static_cast<uint32_t>(a)), b_(static_cast<uint32_t>(b)), w_(w)
  {}
  // Four rows per half-edge, one per psi component.
  size_t nf() const override { return 4; }
  size_t jac_nnz() const { return 20; }
  template <class ADD>
  void values(const double* x, ADD&& add) const
  {
    double R[16];
    // The 16 transition values are rebuilt from turn_ on every values and jacobian call, so a row
    // holds only the turn, two indices and a weight.
    turn_transition(turn_, R);
    tolv::function::a_minus_r_b_values(
        4, R, a_, b_, x, [this](size_t) { return w_; }, add);
  }
  template <class ADD>
  void jacobian(const double*, ADD&& add) const
  {
    double R[16];
    turn_transition(turn_, R);
    tolv::function::a_minus_r_b_jacobian(
        4, R, a_, b_, [this](size_t) { return w_; }, add);
  }

 private:
  half_edge_turn turn_;
  uint32_t a_, b_;  // first variables of the two ends (4 nv fits: the Jacobian's indices are ints)
  double w_;
};

// The per-half-edge forms: four rows w (x_a - R_h x_b), w from the
// half-edge's face area, length and end types; make_row(h, a, b, w) gives
// the rows of half-edge h.
template <class ROW, class WEIGHT, class MAKE>
void hedge_rows(const tri_mesh& mesh, WEIGHT&& weight_of, MAKE&& make_row, psi_func_ptr& out, double& weight)
{
  // Half-edges come in pairs, 2e and 2e + 1, so h ^ 1 is the opposite half-edge of h.
  const size_t nh = mesh.halfedges_num;
  // The rows held by value in one block, one weight for all four rows of a
  // half-edge (none: the concatenation's error line and an empty function).
  // The weights are made on the threads (each reads only the mesh), the rows
  // and the sum of squares in half-edge order.
  std::vector<double> w(nh, 0.0);
  const int64_t n = static_cast<int64_t>(nh);
#pragma omp parallel for schedule(static) if (n > 8192)
  for (int64_t h = 0; h < n; ++h) {
    const size_t i = static_cast<size_t>(h);
    // a is the target of h and b is the target of its twin, that is, h's source. Half-edges
    // without a face keep weight 0, and weight_of is never called for them.
    if (mesh.halfedge_face[i] != NONE) w[i] = weight_of(i, mesh.halfedge_target[i], mesh.halfedge_target[i ^ 1]);
  }
  std::vector<ROW> rows;
  rows.reserve(nh);
  double S = 0.0;
  for (size_t h = 0; h < nh; ++h) {
    const size_t a = mesh.halfedge_target[h], b = mesh.halfedge_target[h ^ 1];
    // A row is made for every half-edge, with weight 0 where there is no face, so the block holds
    // exactly nh rows.
    rows.push_back(make_row(h, 4 * a, 4 * b, w[h]));
    // Two half-edges of weight 1 give S = 2, and the returned weight is sqrt(0.5).
    S += w[h] * w[h];
  }
  if (rows.empty())
    opt::cat(std::make_shared<func_vec>(), out);
  else
    out = std::make_shared<qorin::math_func::row_block<ROW>>(std::move(rows));
  weight = omega(S);
}

template <class WEIGHT>
int hedge_energy(const char* op, const tri_mesh& mesh, const dmat& R, const std::vector<char>& vert_type,
                 WEIGHT&& weight_of, psi_func_ptr& out, double& weight)
{
  const size_t nh = mesh.halfedges_num, nx = 4 * mesh.verts_num;
  // R must hold 16 values per half-edge, and vert_type one entry per vertex.
  if (check_smooth_inputs(op, mesh, R, nh, &vert_type) != 0) return msc_func_code::short_inputs;
  hedge_rows<tolv::function::A_minus_R_B_func>(
      mesh, weight_of,
      [&](size_t h, size_t a, size_t b, double w) {
        return tolv::function::A_minus_R_B_func(nx, 4, R.data() + 16 * h, a, b, w);
      },
      out, weight);
  return 0;
}

// The weight of the simple half-edge form: sqrt(A(h) / 2) / L f(h).
auto simple_hedge_weight(const tri_mesh& mesh, const std::vector<char>& vert_type, double fl_control_wei)
{
  // delta is 1% of the average edge length, or 0 when the mesh has no faces.
  const double delta = mesh.faces_num > 0 ? 0.01 * tolv::mesh::average_edge_length(*mesh.verts, *mesh.faces, 3) : 0.0;
  const feature_factor f{vert_type, std::sqrt(fl_control_wei)};
  // The lambda keeps references to mesh and, through f, to vert_type. It must therefore be used
  // while both live, as its callers do within one call.
  return [&mesh, delta, f](size_t h, size_t a, size_t b) {
    const double e = distance(mesh, a, b);
    // An edge shorter than delta is lengthened by delta. With delta = 0.01, e = 0.004 becomes
    // 0.014, while e = 0.02 stays as it is.
    const double L = e < delta ? e + delta : e;
    return area_over_length(mesh.cal_face_area(mesh.halfedge_face[h]), 2.0, L) * f(a, b);
  };
}

}  // namespace

int build_smooth_func_simple_with_hedge(const tri_mesh& mesh, const dmat& R, const std::vector<char>& /*edge_type*/,
                                        const std::vector<char>& vert_type, double fl_control_wei, psi_func_ptr& out,
                                        double& weight)
{
  return hedge_energy("build smooth func simple with hedge", mesh, R, vert_type,
                      simple_hedge_weight(mesh, vert_type, fl_control_wei), out, weight);
}

int build_smooth_func_simple_with_turns(const tri_mesh& mesh, const std::vector<half_edge_turn>& turns,
                                        const std::vector<char>& vert_type, double fl_control_wei, psi_func_ptr& out,
                                        double& weight)
{
  const char* op = "build smooth func simple with hedge";
  const size_t nh = mesh.halfedges_num, nx = 4 * mesh.verts_num;
  // This variant checks the turns in place of R: one turn per half-edge.
  if (turns.size() < nh) return too_small(op, "half-edge turns", turns.size(), nh);
  if (vert_type.size() < mesh.verts_num) return too_small(op, "vertex types", vert_type.size(), mesh.verts_num);
  hedge_rows<turn_rows>(
      mesh, simple_hedge_weight(mesh, vert_type, fl_control_wei),
      [&](size_t h, size_t a, size_t b, double w) { return turn_rows(nx, turns[h], a, b, w); }, out, weight);
  return 0;
}

int build_smooth_func_simple_with_hedge(const tri_mesh& mesh, const dmat& R, psi_func_ptr& out, double& weight)
{
  // Every vertex is 'o', so the feature factor is 1 and fl_control_wei has no effect.
  return build_smooth_func_simple_with_hedge(mesh, R, std::vector<char>(mesh.edges_num, 'o'),
                                             std::vector<char>(mesh.verts_num, 'o'), 0.0, out, weight);
}

int build_smooth_func_simple_with_hedge_simple_weight(const tri_mesh& mesh, const dmat& R,
                                                      const std::vector<char>& /*edge_type*/,
                                                      const std::vector<char>& vert_type, double fl_control_wei,
                                                      psi_func_ptr& out, double& weight)
{
  std::cout << "-- use energy term without edge length." << std::endl;
  const feature_factor f{vert_type, std::sqrt(fl_control_wei)};
  return hedge_energy(
      "build smooth func simple with hedge simple weight", mesh, R, vert_type,
      [&](size_t h, size_t a, size_t b) {
        // The weight is sqrt(area / 2) times the feature factor, with no length term.
        return std::sqrt(mesh.cal_face_area(mesh.halfedge_face[h]) / 2.0) * f(a, b);
      },
      out, weight);
}

int build_smooth_func_with_he_SIG10(const tri_mesh& mesh, const dmat& R, psi_func_ptr& out, double& weight)
{
  const size_t nh = mesh.halfedges_num, nx = 4 * mesh.verts_num;
  if (check_smooth_inputs("build smooth func with he SIG10", mesh, R, nh, nullptr) != 0)
    return msc_func_code::short_inputs;
  auto funcs = std::make_shared<func_vec>();
  funcs->reserve(nh);
  double S = 0.0;
  for (size_t h = 0; h < nh; ++h) {
    const size_t a = mesh.halfedge_target[h], b = mesh.halfedge_target[h ^ 1];
    const size_t f = mesh.halfedge_face[h];
    // Half-edges without a face get weight 0. The row is still added, so the function count stays
    // nh.
    const double w = f == NONE ? 0.0 : area_over_length(mesh.cal_face_area(f), 2.0, distance(mesh, a, b));
    const double* T = R.data() + 16 * h;
    // With R read as R[k + 4 j], T[0], T[4], T[8] and T[12] are row 0 of the half-edge's
    // transition.
    funcs->emplace_back(func_set::x_minus_ay_SIG10(nx, a, b, {T[0], T[4], T[8], T[12]}, w));
    S += w * w;
  }
  opt::cat(funcs, out);
  // The returned weight is ten times the usual sqrt(1 / S).
  weight = 10.0 * omega(S);
  return 0;
}

namespace {

// Area of the faces on the two sides of edge e.
double edge_area(const tri_mesh& mesh, size_t e)
{
  double A = 0.0;
  // Half-edges 2e and 2e + 1 are the two sides of edge e. Only the sides that have a face add
  // area.
  for (size_t h : {2 * e, 2 * e + 1})
    if (mesh.halfedge_face[h] != NONE) A += mesh.cal_face_area(mesh.halfedge_face[h]);
  return A;
}

}  // namespace

int build_smooth_func_simple(const tri_mesh& mesh, const dmat& R, const std::vector<char>& /*edge_type*/,
                             const std::vector<char>& vert_type, double fl_control_wei, psi_func_ptr& out,
                             double& weight)
{
  std::cout << "# [ WARNING ] use edge energy, not half-edge energy." << std::endl;
  const size_t ne = mesh.edges_num, nx = 4 * mesh.verts_num;
  // In this edge form, R holds 16 values per edge rather than per half-edge.
  if (check_smooth_inputs("build smooth func simple", mesh, R, ne, &vert_type) != 0) return msc_func_code::short_inputs;
  const feature_factor f{vert_type, std::sqrt(fl_control_wei)};
  auto funcs = std::make_shared<func_vec>();
  funcs->reserve(ne);
  double S = 0.0;
  for (size_t e = 0; e < ne; ++e) {
    // l is the target of half-edge 2e and s the target of 2e + 1, i.e. the two ends of edge e.
    // Vertex l takes the A side and s the B side.
    const size_t s = mesh.halfedge_target[2 * e + 1], l = mesh.halfedge_target[2 * e];
    // Share 3 over the two adjacent faces. For example, an area of 0.6 and a length of 1 give
    // sqrt(0.2) ≈ 0.447.
    const double w = area_over_length(edge_area(mesh, e), 3.0, distance(mesh, s, l)) * f(s, l);
    funcs->emplace_back(func_set::A_minus_R_B_with_wei(nx, 4, R.data() + 16 * e, 4 * l, 4 * s, {w, w, w, w}));
    S += w * w;
  }
  opt::cat(funcs, out);
  weight = omega(S);
  return 0;
}

int build_smooth_func_simple(const tri_mesh& mesh, const dmat& R, psi_func_ptr& out, double& weight)
{
  return build_smooth_func_simple(mesh, R, std::vector<char>(mesh.edges_num, 'o'),
                                  std::vector<char>(mesh.verts_num, 'o'), 0.0, out, weight);
}

int build_smooth_func_SIG10(const tri_mesh& mesh, const dmat& R, psi_func_ptr& out, double& weight)
{
  const size_t ne = mesh.edges_num, nx = 4 * mesh.verts_num;
  if (check_smooth_inputs("build smooth func SIG10", mesh, R, ne, nullptr) != 0) return msc_func_code::short_inputs;
  auto funcs = std::make_shared<func_vec>();
  funcs->reserve(2 * ne);
  double S = 0.0;
  for (size_t e = 0; e < ne; ++e) {
    const size_t s = mesh.halfedge_target[2 * e + 1], l = mesh.halfedge_target[2 * e];
    const double w = area_over_length(edge_area(mesh, e), 3.0, distance(mesh, s, l));
    const double* T = R.data() + 16 * e;
    funcs->emplace_back(func_set::x_minus_ay_SIG10(nx, l, s, {T[0], T[4], T[8], T[12]}, w));
    // Two terms per edge: l against s with row 0 of the transition, then s against l with column 0
    // (T[0..3]).
    funcs->emplace_back(func_set::x_minus_ay_SIG10(nx, s, l, {T[0], T[1], T[2], T[3]}, w));
    S += w * w;
  }
  opt::cat(funcs, out);
  weight = omega(S);
  return 0;
}

int build_psi_smooth_Lp_energy_with_hedge(const tri_mesh& mesh, const dmat& R, const std::vector<char>& /*edge_type*/,
                                          const std::vector<char>& vert_type, double fl_control_wei, size_t p,
                                          psi_func_ptr& out)
{
  std::cout << "-- Lp type: " << p << std::endl;
  // Only even p of at least 4 pass. p = 2 fails p < 3, and p = 5 is odd.
  if (p < 3 || p % 2 == 1) {
    std::cerr << "-- [ ERROR ] Lp type is not right: " << p << std::endl;
    return msc_func_code::lp_type;
  }
  const size_t nh = mesh.halfedges_num, nx = 4 * mesh.verts_num;
  if (check_smooth_inputs("build psi smooth Lp energy with hedge", mesh, R, nh, &vert_type) != 0)
    return msc_func_code::short_inputs;
  const feature_factor f{vert_type, std::sqrt(fl_control_wei)};
  auto funcs = std::make_shared<func_vec>();
  funcs->reserve(nh);
  double S = 0.0;
  for (size_t h = 0; h < nh; ++h) {
    const size_t a = mesh.halfedge_target[h], b = mesh.halfedge_target[h ^ 1], face = mesh.halfedge_face[h];
    const double w =
        face == NONE ? 0.0 : area_over_length(mesh.cal_face_area(face), 2.0, distance(mesh, a, b)) * f(a, b);
    // The Lp term takes the squared weight w * w as its W.
    funcs->emplace_back(std::make_shared<psi_smooth_Lp_func>(p, nx, R.data() + 16 * h, 4 * b, 4 * a, w * w));
    S += w * w;
  }
  // Scaled by 1 / S rather than sqrt(1 / S). For example, W values of 2 and 2 give a scale of 1/4.
  opt::sum(funcs, out, S > 0.0 ? 1.0 / S : 1.0);
  return 0;
}

// ---- Constraints ------------------------------------------------------------

namespace {

// The fixed zeros of the vertex types in their order: corners' psi1 and
// psi2, then psi3 of every vertex not 'o'.
template <class FN>
void for_each_linear_cons(const std::vector<char>& vert_type, FN&& fn)
{
  // For types o, c, b the indices come out as 5 and 6 (corner psi1 and psi2), then 7 and 11 (psi3
  // of the non-'o' vertices).
  for (size_t v = 0; v < vert_type.size(); ++v)
    if (vert_type[v] == 'c') {
      fn(4 * v + 1);
      fn(4 * v + 2);
    }
  for (size_t v = 0; v < vert_type.size(); ++v)
    if (vert_type[v] != 'o') fn(4 * v + 3);
}

}  // namespace

int get_linear_cons(const std::vector<char>& vert_type, std::unordered_map<size_t, double>& cons)
{
  // emplace leaves an index already in cons at its earlier value.
  for_each_linear_cons(vert_type, [&](size_t i) { cons.emplace(i, 0.0); });
  if (cons.empty()) std::cout << "-- There is no linear constraint." << std::endl;
  return 0;
}

int build_linear_func(const std::vector<char>& vert_type, psi_func_ptr& out)
{
  const size_t nx = 4 * vert_type.size();
  auto funcs = std::make_shared<func_vec>();
  for_each_linear_cons(vert_type, [&](size_t i) { funcs->emplace_back(func_set::fix(nx, i, 0.0, 1.0)); });
  if (funcs->empty()) {
    std::cout << "-- There is no linear constraint." << std::endl;
    // out is left as it was when no vertex needs a fixing.
    return 0;
  }
  opt::cat(funcs, out);
  return 0;
}

int build_linear_energy(const std::vector<char>& vert_type, psi_func_ptr& out)
{
  psi_func_ptr f;
  if (build_linear_func(vert_type, f) != 0) return msc_func_code::linear_func;
  // f starts as an empty pointer and is set only when some fixing exists.
  if (!f) {
    std::cout << "-- there is no linear constraint." << std::endl;
    return 0;
  }
  // The scale is sqrt(1 / rows). For example, 4 fixed values give 0.5.
  opt::sumsqr(f, out, std::sqrt(1.0 / static_cast<double>(f->nf())));
  return 0;
}

int build_nonlinear_func(size_t nv, psi_func_ptr& out)
{
  // One psi_cons covering vertices 0 to nv - 1, giving 2 nv rows.
  out = std::make_shared<psi_cons>(4 * nv, 0, nv);
  return 0;
}

int build_nonlinear_energy(size_t nv, psi_func_ptr& out)
{
  psi_func_ptr f;
  build_nonlinear_func(nv, f);
  opt::sumsqr(f, out, std::sqrt(1.0 / static_cast<double>(nv)));
  return 0;
}

int build_local_fl_bound_cond_func(const std::vector<char>& vert_type, const dmat& psi, std::vector<double>& store,
                                   psi_func_ptr& out)
{
  const size_t nv = vert_type.size(), nx = 4 * nv;
  // Copy every boundary psi first: the store is not reallocated once the
  // residuals point into it. Earlier contents of the store are kept.
  const size_t base = store.size();
  for (size_t v = 0; v < nv; ++v)
    if (vert_type[v] == 'b') store.insert(store.end(), psi.data() + 4 * v, psi.data() + 4 * v + 4);
  auto funcs = std::make_shared<func_vec>();
  size_t c = 0, z = 0;
  for (size_t v = 0; v < nv; ++v) {
    switch (vert_type[v]) {
      case 'b':
        // base + 4c addresses the c-th boundary vertex copied above. Entries already in the store
        // before this call keep their positions.
        funcs->emplace_back(func_set::A_minus_C(nx, 4, store.data() + base + 4 * c, 4 * v));
        ++c;
        break;
      case 'c':
        // A corner holds components 1 to 3 at zero, and an 'f' vertex holds component 3.
        for (size_t k = 1; k <= 3; ++k) funcs->emplace_back(func_set::fix(nx, 4 * v + k, 0.0, 1.0));
        z += 3;
        break;
      case 'f':
        funcs->emplace_back(func_set::fix(nx, 4 * v + 3, 0.0, 1.0));
        z += 1;
        break;
      default:
        break;
    }
  }
  if (!funcs->empty()) opt::cat(funcs, out);
  std::cout << "-- build local fl bound cond func: bd cnt " << c << std::endl;
  std::cout << "-- zero conditions number: " << z << std::endl;
  return 0;
}

int build_reg_energy(const dmat& psi_ref, const dmat& flags, psi_func_ptr& out)
{
  // psi_ref has one column of four values per vertex, so nx is 4 times the vertex count.
  const size_t n = static_cast<size_t>(psi_ref.cols()), nx = static_cast<size_t>(psi_ref.size());
  const size_t flagged = std::min(n, static_cast<size_t>(flags.size()));
  auto funcs = std::make_shared<func_vec>();
  // Flags beyond the vertex count are ignored. 0.999995 counts as set, while 0.9999 does not,
  // since the difference must be below 1e-5.
  for (size_t i = 0; i < flagged; ++i)
    if (std::fabs(flags(i) - 1.0) < flag_slack)
      funcs->emplace_back(func_set::A_minus_C(nx, 4, psi_ref.data() + 4 * i, 4 * i));
  if (funcs->empty()) {
    std::cout << "-- There is no regularization term." << std::endl;
    return 0;
  }
  // The scale is 1 / (number of flagged vertices), not its square root.
  opt::sumsqr(funcs, out, 1.0 / static_cast<double>(funcs->size()));
  return 0;
}

// ---- Per-edge term with its own transition ----------------------------------

int cal_duv(const dmat& e, const dmat& n, const dmat& F, dmat& duv)
{
  // Finds (du, dv) with L F (du, dv) = L e, where the rows of L are the unit in-plane directions
  // L0 = e x n and L1 = n x L0. The 2 x 2 system is then solved by Cramer's rule.
  double L[2][3];
  const double* E = e.data();
  const double* N = n.data();
  // L0 = e x n, L1 = n x L0, each of unit length.
  L[0][0] = E[1] * N[2] - E[2] * N[1];
  L[0][1] = E[2] * N[0] - E[0] * N[2];
  L[0][2] = E[0] * N[1] - E[1] * N[0];
  L[1][0] = N[1] * L[0][2] - N[2] * L[0][1];
  L[1][1] = N[2] * L[0][0] - N[0] * L[0][2];
  L[1][2] = N[0] * L[0][1] - N[1] * L[0][0];
  for (auto& l : L) {
    const double len = tolv::mesh::vec3::norm(l);
    // The negated test also rejects NaN. An edge parallel to the normal makes L0 zero.
    if (!(len >= tolv::round_off_tolerance)) {
      std::cerr << "-- [ ERROR ] norm is zero about local coordinate of edge." << std::endl;
      return msc_func_code::edge_along_normal;
    }
    for (double& x : l) x /= len;
  }
  double M[2][2], le[2];
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 2; ++j) M[i][j] = L[i][0] * F(0, j) + L[i][1] * F(1, j) + L[i][2] * F(2, j);
    le[i] = L[i][0] * E[0] + L[i][1] * E[1] + L[i][2] * E[2];
  }
  const double det = M[0][0] * M[1][1] - M[0][1] * M[1][0];
  if (!(std::fabs(det) >= tolv::round_off_tolerance)) {
    std::cerr << "-- [ ERROR ] local frame det is zero." << std::endl;
    return msc_func_code::singular_frame;
  }
  duv.resize(2, 1);
  // When F's columns are L0 and L1, M is the identity and duv is simply le.
  duv(0) = (M[1][1] * le[0] - M[0][1] * le[1]) / det;
  duv(1) = (-M[1][0] * le[0] + M[0][0] * le[1]) / det;
  return 0;
}

msc_smooth_func* build_msc_smooth_func(size_t nx, const idmat& ids, const dmat& e, const dmat& frames,
                                       const dmat& normals, double w)
{
  using tolv::surf_frame::quad_surf_jump;
  const double* F = frames.data();
  const double* N = normals.data();
  // Normals are three values per face at offsets 0, 3 and 6, and frames six values per face at 0,
  // 6 and 12. k2 relates face 2 to face 0, and k1 relates face 1 to face 0.
  const size_t k2 = quad_surf_jump::jump(N + 6, N, F + 12, F);
  const size_t k1 = quad_surf_jump::jump(N + 3, N, F + 6, F);
  // Face 2's frame turned to match face 0's.
  double G[6];
  tolv::surf_frame::turn_frame(F + 12, k2 % 4, G);
  dmat Gm(3, 2), n2(3, 1), duv;
  for (int i = 0; i < 6; ++i) Gm(i) = G[i];
  for (int i = 0; i < 3; ++i) n2(i) = N[6 + i];
  // On failure this returns nullptr, after cal_duv has printed its error line.
  if (cal_duv(e, n2, Gm, duv) != 0) return nullptr;
  dmat q;
  cal_psi(duv(0), duv(1), q);
  // The object comes from new, so the caller owns the returned pointer.
  return new msc_smooth_func(nx, ids, w, k1, q);
}

}  // namespace morse
}  // namespace tolv
