#include "tools/solver/Gauss_Newton.hpp"

#include "tools/solver/cholmod_factor.hpp"
#include "tools/solver/linear_solver.hpp"
#include "tools/solver/normal_matrix.hpp"
#include "tools/solver/row_jacobian.hpp"
#include "platform/blas/blas_threads.hpp"
#include "platform/pelmora/counted_warnings.hpp"
#include "platform/pelmora/options.hpp"
#include "matrix/tolerances.hpp"

#include <boost/property_tree/ptree.hpp>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <limits>
#include <sstream>

namespace {

// The default stopping tolerances (step, value, gradient); the shift of the
// normal matrix's diagonal when fixed variables are eliminated.
constexpr double default_eps = 1e-5;
constexpr double elimination_shift = 1e-13;

}  // namespace

namespace tolv::solver {
namespace {

using qorin::math_func::coo_pat;
using sparse_matrix = Eigen::SparseMatrix<double, Eigen::ColMajor, int>;

constexpr size_t FIXED = static_cast<size_t>(-1);
const char* const table_rule = "-------------------------------------------------";
const char* const table_header = "GN-Iter    Obj              |G|           |dX|";

struct gn_options {
  double epsx = default_eps;
  double epsf = default_eps;
  double epsg = default_eps;
  uint64_t maxits = 20;
  bool icc = false;  // linear_solver/preconditioner "icc": incomplete Cholesky, else SOR
  // linear_solver/factor_limit: MiB the Cholesky factor of a run may take;
  // above it (and at 0, the default) the steps go to conjugate gradients.
  double factor_limit_mib = 0;
  // linear_solver/direct_max_unknowns: systems of at most this many unknowns
  // are factorised whatever the limit and the cost (0, the default: none).
  size_t direct_max_unknowns = 0;
};

gn_options read_options(const boost::property_tree::ptree& options)
{
  gn_options o;
  o.epsx = pelmora::optional_double(options, "epsx", default_eps);
  o.epsf = pelmora::optional_double(options, "epsf", default_eps);
  o.epsg = pelmora::optional_double(options, "epsg", default_eps);
  o.maxits = pelmora::optional_unsigned(options, "maxits", 20);
  o.icc = pelmora::option_string(options, "linear_solver/preconditioner", "") == "icc";
  o.factor_limit_mib = pelmora::optional_double(options, "linear_solver/factor_limit", o.factor_limit_mib);
  o.direct_max_unknowns = pelmora::optional_unsigned(options, "linear_solver/direct_max_unknowns", 0);
  return o;
}

void print_parameters(const gn_options& o)
{
  std::cout << "# Parameter about Gauss-Newton ..." << std::endl;
  std::cout << "-- EpsX " << o.epsx << std::endl;
  std::cout << "-- EpsF " << o.epsf << std::endl;
  std::cout << "-- EpsG " << o.epsg << std::endl;
  std::cout << "# ..." << std::endl;
}

// The lowest objective seen, at which iteration and where, and how many
// steps raised the objective.
struct best_iterate {
  double obj = std::numeric_limits<double>::infinity();
  uint64_t iteration = 0;
  Eigen::VectorXd x;
  size_t raising_steps = 0;

  // A NaN objective never counts as lower.
  void note(double value, uint64_t i, const Eigen::VectorXd& at)
  {
    if (value < obj) {
      obj = value;
      iteration = i;
      x = at;
    }
  }

  // The counted warning (printed also when silent, at the end of the stage)
  // after steps that raised the objective.
  void report() const
  {
    if (raising_steps == 0) return;
    std::ostringstream place;
    place << "a solve that returned its iterate of iteration " << iteration << ", Obj " << obj;
    pelmora::run_warnings().note("Gauss-Newton: a step raised the objective; the lowest iterate is returned",
                                 place.str(), raising_steps);
  }
};

// One Gauss-Newton run. With `eliminate` (the fixed-variable solver) the
// unknowns are the variables not in `fixed`, H gets the 1e-13 diagonal shift,
// X is written after every step and `silent` may suppress the standard
// output; without it (the plain solver) all variables are unknowns, H = J^T J,
// and X is written only when the iteration ends normally.
class gauss_newton {
 public:
  gauss_newton(const gn_options& options, const func_ptr& f, const row_weights& w,
               const std::unordered_map<size_t, double>& fixed, pelmora::matrix::matrix<double>& X, bool eliminate,
               bool silent, size_t affine_rows = 0)
      : options_(options),
        f_(f),
        w_(w),
        fixed_(fixed),
        X_(X),
        eliminate_(eliminate),
        silent_(silent),
        affine_rows_(affine_rows)
  {}

  int solve();

 private:
  bool input_accepted() const;
  void make_new_variables();
  int get_Jacobian_pattern();
  void get_func(const double* x, std::vector<double>& F) const;
  int iterate(const gn_options& o);
  // Solves the step's system over normal.H for dX; 0, or 1 after closing the
  // table and the error lines.
  int solve_step(normal_matrix& normal, const Eigen::VectorXd& G, const gn_options& o, Eigen::VectorXd& dX);
  // At the first step: the Cholesky factor's analysis, kept when the factor
  // fits the limit and its factorisation is not too dear.
  void choose_method(const normal_matrix& normal, const gn_options& o);
  // Whether the steps may go to a Cholesky factor at all.
  bool may_factorise(const gn_options& o) const
  {
    return o.factor_limit_mib > 0 || (n_free_ > 0 && n_free_ <= o.direct_max_unknowns);
  }
  // One step by the factor; 0, else nonzero with dX unspecified.
  int cholesky_step(const normal_matrix& normal, const Eigen::VectorXd& G, Eigen::VectorXd& dX);
  int conjugate_gradient_step(const sparse_matrix& H, const Eigen::VectorXd& G, bool icc, Eigen::VectorXd& dX);
  void close_table(const char* message) const;
  void report_limited_steps(size_t steps) const;

  const gn_options options_;
  const func_ptr& f_;
  const row_weights& w_;
  const std::unordered_map<size_t, double>& fixed_;
  pelmora::matrix::matrix<double>& X_;
  const bool eliminate_;
  const bool silent_;
  const size_t affine_rows_;  // leading rows whose Jacobian never changes

  size_t nx_ = 0;
  size_t nf_ = 0;
  size_t n_free_ = 0;
  std::vector<size_t> local_;  // variable -> unknown, FIXED when held
  std::shared_ptr<coo_pat<int>> value_pattern_;
  row_jacobian jacobian_;     // weighted Jacobian over the unknowns
  std::vector<double> full_;  // the full iterate of the plain solver
  size_t limited_steps_ = 0;  // steps whose CG stopped at its iteration limit

  // How the steps are solved: chosen at the first step; a Cholesky run that
  // fails at a step goes on by conjugate gradients.
  enum class step_method { undecided, cholesky, conjugate_gradients };
  step_method method_ = step_method::undecided;
  std::unique_ptr<cholmod_llt> factor_;
  Eigen::VectorXd residual_, correction_;  // of the refinement
};

int gauss_newton::solve()
{
  const gn_options& o = options_;
  if (!silent_) print_parameters(o);

  nx_ = f_->nx();
  nf_ = f_->nf();
  if (!input_accepted()) return gauss_newton_code::misfit;
  make_new_variables();
  if (const int status = get_Jacobian_pattern()) return status;
  if (!silent_) std::cout << "-- nX, nF: " << n_free_ << ", " << nf_ << std::endl;

  if (X_.size() < 0 || static_cast<size_t>(X_.size()) != nx_) {
    std::cout << "# [ WARNING ] the input X is not compatible with obj func." << std::endl;
    return gauss_newton_code::misfit;
  }
  for (const auto& [k, value] : fixed_) X_.data()[k] = value;
  if (!eliminate_) full_.assign(X_.data(), X_.data() + nx_);

  if (o.maxits == 0) {
    std::cerr << "-- [ ERROR ] please set the right maximum iterations !" << std::endl;
    return gauss_newton_code::iterations;
  }
  const int status = iterate(o);
  if (!eliminate_ && status == 0) std::copy(full_.begin(), full_.end(), X_.data());
  return status;
}

// Weights and fixed indices must fit the function: a short weight vector or
// an index past the variables would be read or written out of bounds.
bool gauss_newton::input_accepted() const
{
  if (w_.size() != nf_) {
    std::cerr << "-- [ ERROR ] the weights (" << w_.size() << ") do not match the rows of the func (" << nf_ << ")."
              << std::endl;
    return false;
  }
  for (const auto& entry : fixed_) {
    if (entry.first >= nx_) {
      std::cerr << "-- [ ERROR ] fixed variable " << entry.first << " is out of range (" << nx_ << " variables)."
                << std::endl;
      return false;
    }
  }
  return true;
}

// Unknowns in increasing order of their variable index.
void gauss_newton::make_new_variables()
{
  local_.assign(nx_, 0);
  for (const auto& entry : fixed_) local_[entry.first] = FIXED;
  n_free_ = 0;
  for (size_t k = 0; k < nx_; ++k)
    if (local_[k] != FIXED) local_[k] = n_free_++;
}

int gauss_newton::get_Jacobian_pattern()
{
  if (nx_ > static_cast<size_t>(INT_MAX)) {
    std::cerr << "-- [ ERROR ] the Jacobian is too large for 32-bit indices." << std::endl;
    return gauss_newton_code::jacobian;
  }
  value_pattern_.reset(qorin::math_func::patt<int>(*f_, 0));
  std::vector<int> column_of(nx_, row_jacobian::left_out);
  for (size_t k = 0; k < nx_; ++k)
    if (local_[k] != FIXED) column_of[k] = static_cast<int>(local_[k]);
  if (jacobian_.build(*f_, std::move(column_of), n_free_)) return gauss_newton_code::jacobian;
  // Values are read by position as rows: the value pattern must hold every row.
  if (!value_pattern_ || value_pattern_->nnz != nf_) {
    std::cerr << "-- [ ERROR ] the value pattern of the func does not hold one entry per row." << std::endl;
    return gauss_newton_code::jacobian;
  }
  return 0;
}

// Weighted residual at the full vector x.
void gauss_newton::get_func(const double* x, std::vector<double>& F) const
{
  F.assign(nf_, 0.0);
  const qorin::math_func::coo2val_t<double, int> sink(0, value_pattern_.get(), F.data());
  f_->eval(0, x, sink, nullptr);
  for (size_t i = 0; i < nf_; ++i) F[i] *= w_[i];
}

void gauss_newton::close_table(const char* message) const
{
  if (silent_) return;
  std::cout << table_rule << std::endl;
  if (message) std::cout << message << std::endl;
}

// Printed after the table so that the captured table stays intact.
void gauss_newton::report_limited_steps(size_t steps) const
{
  if (limited_steps_ == 0) return;
  std::cerr << "-- [ WARNING ] conjugate gradients stopped at their iteration limit in " << limited_steps_ << " of "
            << steps << " steps; those steps were kept." << std::endl;
}

// Why the run stops at iterate i with these figures, or nullptr: the first
// iterate stops only on the gradient, the others on the step, the gradient
// or the change of the objective.
const char* stop_reason(uint64_t i, const gn_options& o, double g_norm, double dx_norm, double obj, double obj_prev)
{
  if (i == 0) {
    // A start that already meets the gradient tolerance is the answer.
    return o.epsg >= g_norm ? "-- Gradient Norm is small enough !!!" : nullptr;
  }
  if (o.epsx > dx_norm) return "-- Step norm is small enough !!!";
  if (o.epsg >= g_norm) return "-- Gradient Norm is small enough !!!";
  if (o.epsf * std::max(obj_prev, obj) >= std::abs(obj_prev - obj)) return "-- Function change is small enough !!!";
  return nullptr;
}

// The Cholesky steps factorise H + (base + cholesky_shift max_j H_jj) I, base
// being the solver's own shift (1e-13, none for the plain solver), and refine
// the solution once against H + base I. JᵀJ can be singular (columns that
// only ever appear in the same combination, variables no row reads); its
// factor then meets pivots that are rounding, about 1e-16 of the diagonal
// times the terms summed, and the step would grow along those directions
// without bound, by chance of sign. 1e-10 of the largest diagonal entry (the
// largest entry of a positive semidefinite matrix) keeps those pivots
// positive and leaves the step along such directions at the least-norm
// size (the gradient has no part there); the refinement takes back the
// shift's pull on the other directions (its error there is squared).
constexpr double cholesky_shift = tolv::zero_tolerance;

// A supernodal factor stores one value per entry and about one row index per
// entry at most; the analysis itself is small beside it.
constexpr double factor_bytes_per_entry = sizeof(double) + sizeof(int);

// Factorisations dearer than this many flops per entry of the lower triangle
// of JᵀJ are left to conjugate gradients. A conjugate-gradient iteration
// costs about 10 flops per entry, at a few times lower speed than the
// factor's dense kernels: the factor pays while it costs less than about a
// hundred iterations. Singular regions of real meshes need 60 or more per
// step and factorise at 70 to 1200 flops per entry (CAD parts, the dragon
// up to 400 000 faces); a square grid region of 100 000 vertices, solved in
// 47 iterations per step, needs 6 600 and about as much time either way.
constexpr double factor_flops_per_entry = 4000;

void gauss_newton::choose_method(const normal_matrix& normal, const gn_options& o)
{
  const sparse_matrix& H = normal.H;
  method_ = step_method::conjugate_gradients;
  if (!may_factorise(o)) return;
  auto factor = std::make_unique<cholmod_llt>(cholmod_llt::ordering::automatic);
  if (factor->analyse(H) != 0) return;
  // A small system is factorised at any cost: its factor is small, and
  // conjugate gradients would start PETSc (a hundred libraries and MPI),
  // which costs a small run more than its whole solve.
  if (n_free_ > o.direct_max_unknowns) {
    if (factor->factor_entries() * factor_bytes_per_entry > o.factor_limit_mib * 1048576.0) return;
    const double lower_entries = normal.lower_only() ? double(H.nonZeros()) : 0.5 * double(H.nonZeros() + H.cols());
    if (factor->factor_flops() > factor_flops_per_entry * lower_entries) return;
  }
  factor_ = std::move(factor);
  method_ = step_method::cholesky;
}

int gauss_newton::cholesky_step(const normal_matrix& normal, const Eigen::VectorXd& G, Eigen::VectorXd& dX)
{
  const sparse_matrix& H = normal.H;
  const double base = eliminate_ ? elimination_shift : 0.0;
  double largest = 0.0;
  const double* values = H.valuePtr();
  for (Eigen::Index k = 0; k < H.nonZeros(); ++k) largest = std::max(largest, std::abs(values[k]));
  if (const int status = factor_->refactorize(H, base + cholesky_shift * largest)) return status;
  if (const int status = factor_->solve(G.data(), dX.data())) return status;
  if (normal.lower_only())
    residual_ = G - H.selfadjointView<Eigen::Lower>() * dX - base * dX;
  else
    residual_ = G - H * dX - base * dX;
  correction_.resize(dX.size());
  if (const int status = factor_->solve(residual_.data(), correction_.data())) return status;
  dX += correction_;
  // Nor is the factor's value held beside the next step's Jacobian and JᵀJ.
  factor_->release_values();
  return 0;
}

int gauss_newton::solve_step(normal_matrix& normal, const Eigen::VectorXd& G, const gn_options& o, Eigen::VectorXd& dX)
{
  if (method_ == step_method::undecided) choose_method(normal, o);
  if (method_ == step_method::cholesky) {
    // The factor is the largest block of the run: the Jacobian's values are
    // not held beside it (the next step evaluates them again).
    jacobian_.release_values();
    if (cholesky_step(normal, G, dX) == 0) return 0;
    // Not positive definite even when shifted (a NaN, or a JᵀJ whose rounding
    // outweighs the shift), or out of memory: conjugate gradients from here on,
    // on the Jacobian at the same point.
    method_ = step_method::conjugate_gradients;
    factor_.reset();
    jacobian_.update(*f_, eliminate_ ? X_.data() : full_.data(), w_);
  }
  // Conjugate gradients need the whole matrix.
  if (normal.lower_only()) normal.build(jacobian_);
  // Nor do they read the Jacobian's values (the next step evaluates them
  // again): those go back to the kernel with the other idle large blocks
  // while the solve runs, and when the next step makes them fresh, the heap
  // hands back the pages the solve freed (on the 100 000-face dragon the
  // step's peak fell by the values' 50 MB).
  jacobian_.release_values();
  give_back_idle_large_blocks();
  const sparse_matrix& H = eliminate_ ? normal.shifted(elimination_shift) : normal.H;
  return conjugate_gradient_step(H, G, o.icc, dX);
}

int gauss_newton::conjugate_gradient_step(const sparse_matrix& H, const Eigen::VectorXd& G, bool icc,
                                          Eigen::VectorXd& dX)
{
  petsc_linear_solver linear;
  linear.shift = 0;
  if (icc) linear.pc = petsc_linear_solver::preconditioner::icc;
  const int init_status = linear.init(H);
  const int solve_status = init_status ? init_status : linear.solve(G.data(), dX.data());
  if (solve_status) {
    close_table(nullptr);
    std::cerr << "-- [ ERROR ] solve Fail !!!" << std::endl;
    if (init_status)
      std::cerr << "-- [ ERROR ] the linear solver could not be set up (PETSc error " << init_status << ")."
                << std::endl;
    else if (solve_status == solve_not_converged)
      std::cerr << "-- [ ERROR ] conjugate gradients: " << convergence_reason_name(linear.reason) << "." << std::endl;
    else if (solve_status == solve_not_finite)
      std::cerr << "-- [ ERROR ] conjugate gradients: the step is not finite." << std::endl;
    linear.free();
    return gauss_newton_code::step;
  }
  if (stopped_at_iteration_limit(linear.reason)) ++limited_steps_;
  linear.free();
  return 0;
}

int gauss_newton::iterate(const gn_options& o)
{
  double* point = eliminate_ ? X_.data() : full_.data();
  Eigen::VectorXd LX(static_cast<Eigen::Index>(n_free_));
  for (size_t k = 0; k < nx_; ++k)
    if (local_[k] != FIXED) LX[static_cast<Eigen::Index>(local_[k])] = point[k];
  const auto write_point = [&](const Eigen::VectorXd& x) {
    for (size_t k = 0; k < nx_; ++k)
      if (local_[k] != FIXED) point[k] = x[static_cast<Eigen::Index>(local_[k])];
  };

  if (!silent_) {
    std::cout << std::left << std::setprecision(6);
    std::cout << table_rule << std::endl << table_header << std::endl << table_rule << std::endl;
  }

  // Without a line search a full step can raise the objective: the lowest
  // iterate seen is kept and returned in place of a worse last one.
  best_iterate best;
  normal_matrix normal;
  normal.set_fixed_rows(affine_rows_);
  uint64_t i = 0;
  double obj_prev = 0.0;
  double dx_norm = 0.0;
  std::vector<double> F;
  const auto objective = [&]() {
    get_func(point, F);
    double obj = 0.0;
    for (double v : F) obj += v * v;
    return obj;
  };
  // Ends the run: the best iterate replaces a worse current one.
  const auto finish = [&](double obj, int status) {
    best.note(obj, i, LX);
    if (best.obj < obj) write_point(best.x);
    best.report();
    report_limited_steps(i);
    return status;
  };
  for (;;) {
    jacobian_.update(*f_, point, w_);
    const double obj = objective();
    Eigen::VectorXd G(static_cast<Eigen::Index>(n_free_));
    jacobian_.transpose_times(F.data(), G.data());
    G = -G;
    double g2 = 0.0;
    for (Eigen::Index k = 0; k < G.size(); ++k) g2 += G[k] * G[k];
    const double g_norm = 2.0 * std::sqrt(g2);

    if (!silent_)
      std::cout << "  " << std::setw(8) << i << std::setw(15) << obj << std::setw(15) << g_norm << std::setw(15)
                << dx_norm << std::endl;

    if (i >= 1 && obj > obj_prev) ++best.raising_steps;
    const char* stop = stop_reason(i, o, g_norm, dx_norm, obj, obj_prev);
    if (stop) {
      close_table(stop);
      if (i == 0 && !silent_) std::cout << "-- The start point is returned without a step." << std::endl;
      return finish(obj, 0);
    }
    best.note(obj, i, LX);

    // JᵀJ keeps its structure over the steps: built once, then refilled; its
    // lower triangle alone while a Cholesky factor may take the steps.
    if (i == 0)
      normal.build(jacobian_, may_factorise(o));
    else
      normal.update(jacobian_);
    Eigen::VectorXd dX(static_cast<Eigen::Index>(n_free_));
    if (solve_step(normal, G, o, dX) != 0) return finish(obj, 1);
    LX += dX;
    double d2 = 0.0;
    for (Eigen::Index k = 0; k < dX.size(); ++k) d2 += dX[k] * dX[k];
    dx_norm = std::sqrt(d2);
    write_point(LX);

    ++i;
    if (i == o.maxits) {
      close_table("-- More than maximumu iterations !!!");
      // The last step's point is weighed (not printed) so that it is
      // returned only when it is no worse than the best before it.
      const double last = objective();
      if (last > obj) ++best.raising_steps;
      return finish(last, 0);
    }
    obj_prev = obj;
  }
}

}  // namespace

int Gauss_Newton_with_var_cons(const boost::property_tree::ptree& options, const func_ptr& f, const row_weights& w,
                               const std::unordered_map<size_t, double>& fixed, pelmora::matrix::matrix<double>& X,
                               std::string mode, size_t affine_rows)
{
  gauss_newton solver(read_options(options), f, w, fixed, X, true, mode == "silent", affine_rows);
  return solver.solve();
}

int Gauss_Newton(const boost::property_tree::ptree& options, const func_ptr& f, const row_weights& w,
                 pelmora::matrix::matrix<double>& X)
{
  static const std::unordered_map<size_t, double> no_fixed;
  gauss_newton solver(read_options(options), f, w, no_fixed, X, false, false);
  return solver.solve();
}

}  // namespace tolv::solver
