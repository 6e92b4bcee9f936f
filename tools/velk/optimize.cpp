/*
 * Minimises an energy without constraints: it reads the options, builds an energy_evaluator, picks
 * a linear solver only when the energy has a Hessian, and runs the minimiser from the start point.
 * Each iteration of minimiser::run calls take_step, which tries a damped Newton direction, then an
 * L-BFGS direction, then steepest descent after clearing the L-BFGS memory; each direction goes
 * through the backtracking line_search. The damping mu_ is shared state: newton_direction and
 * take_step raise or lower it, so the outcome of one iteration sets the damping of the next.
 * Progress goes to standard output, one row per iteration, and errors and warnings go to standard
 * error.
 */
#include "tools/velk/optimize.hpp"

#include "tools/velk/energy.hpp"
#include "tools/velk/newton_solver.hpp"
#include "platform/pelmora/options.hpp"
#include "matrix/tolerances.hpp"

#include <boost/property_tree/ptree.hpp>

#include <algorithm>
#include <cmath>
#include <deque>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <string>

namespace velk {

namespace {

using boost::property_tree::ptree;

// ---------------------------------------------------------------------------
// Options

struct settings {
  // Read with a smallest value of 0: maxits 0 skips the loop in run and reports the iteration
  // limit after evaluating only the start point.
  size_t maxits = 200;
  double epsg = 1e-6, epsf = 1e-6, epsx = 1e-6;
  // read_settings clamps this to [1, 1000], and group to [1, 64].
  size_t memory = 7;
  bool solver_named = false;
  std::string solver_type;
  std::string preconditioner = "jacobi";
  size_t group = 1;  // unknowns per group, for the Cholesky ordering
};

// A tolerance: a finite number at least 0, else the fallback.
double read_tolerance(const ptree& t, const char* key, double fallback)
{
  // Negative, NaN or infinite values fall back: epsg = -1 gives 1e-6.
  const double v = pelmora::optional_double(t, key, fallback);
  return (std::isfinite(v) && v >= 0.0) ? v : fallback;
}

// A count: an integer at least smallest, else the fallback.
size_t read_count(const ptree& t, const char* key, size_t fallback, long long smallest)
{
  // A value below smallest falls back rather than clamping: lbfgs-len = 0 gives the default 7, not
  // 1.
  const long long v = pelmora::optional_int(t, key, static_cast<long long>(fallback));
  return v >= smallest ? static_cast<size_t>(v) : fallback;
}

// A key under "linear_solver", written as one child "linear_solver/<name>"
// (the callers' form) or as nested children.
boost::optional<std::string> read_solver_key(const ptree& t, const std::string& name)
{
  // The slash form is tried first; the first key present wins.
  for (const std::string& key : {"linear_solver/" + name, "linear_solver." + name})
    if (pelmora::option_node(t, key)) return pelmora::option_string_or_empty(t, key);
  return boost::none;
}

settings read_settings(const ptree& t)
{
  settings s;
  s.maxits = read_count(t, "maxits", s.maxits, 0);
  s.epsg = read_tolerance(t, "epsg", s.epsg);
  s.epsf = read_tolerance(t, "epsf", s.epsf);
  s.epsx = read_tolerance(t, "epsx", s.epsx);
  s.memory = std::min<size_t>(read_count(t, "lbfgs-len", s.memory, 1), 1000);
  // A present but unrecognised type, an empty one included, still counts as named, so
  // choose_solver warns and falls back to Cholesky.
  if (auto type = read_solver_key(t, "type")) {
    s.solver_named = true;
    s.solver_type = *type;
  }
  if (auto pc = read_solver_key(t, "pc")) s.preconditioner = *pc;
  // Both forms are read in turn, so when both are present the dotted one overrides the slash one.
  for (const char* key : {"linear_solver/group", "linear_solver.group"})
    if (pelmora::option_node(t, key)) s.group = std::min<size_t>(read_count(t, key, s.group, 1), 64);
  return s;
}

// ---------------------------------------------------------------------------
// Vector helpers

double dot(const std::vector<double>& a, const std::vector<double>& b)
{
  double s = 0.0;
  for (size_t i = 0; i < a.size(); ++i) s += a[i] * b[i];
  return s;
}

double norm(const std::vector<double>& a) { return std::sqrt(dot(a, a)); }

// ---------------------------------------------------------------------------
// L-BFGS memory: the last m accepted steps s and gradient changes y.

class lbfgs_memory {
 public:
  explicit lbfgs_memory(size_t m) : m_(m) {}

  void add(std::vector<double> s, std::vector<double> y)
  {
    // A rejected pair leaves the memory unchanged; the test is relative to the norms, so the scale
    // of s and y does not matter.
    const double sy = dot(s, y);
    // Only pairs of positive curvature keep the implied matrix positive
    // definite.
    if (!(sy > tolv::relative_round_off * norm(s) * norm(y))) return;
    // The oldest pair is dropped when the memory is full, so at most m_ pairs are kept.
    if (pairs_.size() == m_) pairs_.pop_front();
    pairs_.push_back({std::move(s), std::move(y), 1.0 / sy});
  }
  void clear() { pairs_.clear(); }
  bool empty() const { return pairs_.empty(); }

  // -H^{-1} g by the two-loop recursion; without pairs, the steepest descent
  // direction of unit length.
  std::vector<double> direction(const std::vector<double>& g) const
  {
    std::vector<double> q = g;
    if (pairs_.empty()) {
      const double gn = norm(g);
      for (double& v : q) v = -v / gn;
      return q;
    }
    std::vector<double> alpha(pairs_.size());
    // The first loop runs from the newest pair to the oldest, storing each alpha for the second
    // loop.
    for (size_t k = pairs_.size(); k-- > 0;) {
      const pair& p = pairs_[k];
      alpha[k] = p.rho * dot(p.s, q);
      for (size_t i = 0; i < q.size(); ++i) q[i] -= alpha[k] * p.y[i];
    }
    const pair& last = pairs_.back();
    // The initial inverse Hessian is gamma times I, with gamma = s'y / y'y of the newest pair.
    const double gamma = dot(last.s, last.y) / dot(last.y, last.y);
    for (double& v : q) v *= gamma;
    // The second loop runs from the oldest pair to the newest, using the alphas stored above.
    for (size_t k = 0; k < pairs_.size(); ++k) {
      const pair& p = pairs_[k];
      const double beta = p.rho * dot(p.y, q);
      for (size_t i = 0; i < q.size(); ++i) q[i] += (alpha[k] - beta) * p.s[i];
    }
    for (double& v : q) v = -v;
    return q;
  }

 private:
  struct pair {
    std::vector<double> s, y;
    double rho;
  };
  size_t m_;
  std::deque<pair> pairs_;
};

// ---------------------------------------------------------------------------
// Backtracking line search (Armijo condition). A trial point is accepted only
// when its energy and gradient are finite.

struct line_result {
  bool accepted = false;
  bool saw_finite = false;  // some trial point had a finite energy
  double alpha = 0.0, f = 0.0;
  std::vector<double> x, g;
};

line_result line_search(const energy_evaluator& E, const std::vector<double>& x, double f, const std::vector<double>& g,
                        const std::vector<double>& p)
{
  constexpr double c1 = 1e-4;
  line_result r;
  const double gp = dot(g, p);
  // A direction that is not downhill is rejected at once, with saw_finite left false.
  if (!(gp < 0.0)) return r;
  const size_t n = x.size();
  std::vector<double> xt(n), gt;
  double alpha = 1.0;
  // Alpha starts at the full step 1, and there are at most 80 trials; the minimiser treats alpha
  // == 1 as a full step.
  for (int trial = 0; trial < 80; ++trial) {
    bool moved = false;
    for (size_t i = 0; i < n; ++i) {
      xt[i] = x[i] + alpha * p[i];
      moved = moved || xt[i] != x[i];
    }
    if (!moved) break;  // the step vanished below rounding
    double ft = 0.0;
    if (E.value(xt.data(), ft)) {
      r.saw_finite = true;
      // Armijo test: with f = 10, gp = -4 and alpha = 1, ft must be at most 10 - 4e-4.
      if (ft <= f + c1 * alpha * gp) {
        if (E.gradient(xt.data(), gt)) {
          r.accepted = true;
          r.alpha = alpha;
          r.f = ft;
          r.x = std::move(xt);
          r.g = std::move(gt);
          return r;
        }
        // The value passed but the gradient did not: shrink by 10 and retry.
        alpha *= 0.1;
        continue;
      }
      // Minimiser of the quadratic through f, the slope and ft, kept within
      // [0.1, 0.5] of the current step.
      const double q = -gp * alpha * alpha / (2.0 * (ft - f - gp * alpha));
      // Example: f = 10, gp = -4, alpha = 1 and ft = 12 give q = 4 / (2 * 6) = 0.333, inside [0.1,
      // 0.5], so the next trial uses alpha = 0.333.
      alpha = std::clamp(std::isfinite(q) ? q : 0.5 * alpha, 0.1 * alpha, 0.5 * alpha);
    } else {
      // A failed or non-finite energy shrinks the step by 10, as there is no value to fit a
      // quadratic to.
      alpha *= 0.1;
    }
  }
  return r;
}

// ---------------------------------------------------------------------------
// Progress lines

std::string number(double v)
{
  std::ostringstream s;
  s << std::setprecision(8) << v;
  return s.str();
}

void print_row(size_t it, double f, double gnorm, double dx, const std::string& step)
{
  std::ostringstream s;
  s << "-- velk " << std::left << std::setw(6) << it << " E " << std::setw(16) << number(f) << " |g| " << std::setw(16)
    << number(gnorm);
  // Row 0 is the start point, so it has no step length or step kind.
  if (it > 0) s << " |dx| " << std::setw(16) << number(dx) << " " << step;
  std::cout << s.str() << "\n";
}

void error_line(const std::string& text) { std::cerr << "-- [ ERROR: velk::optimize ] " << text << std::endl; }

// ---------------------------------------------------------------------------
// The minimiser

class minimiser {
 public:
  minimiser(energy_evaluator& E, const settings& s, newton_solver* solver)
      : E_(E), s_(s), solver_(solver), memory_(s.memory)
  {
    if (solver_) {
      mu_ = solver_->initial_damping();
      min_mu_ = solver_->least_damping();
    }
  }

  // x: start point in, best point out. Returns an optimize_status.
  int run(std::vector<double>& x)
  {
    double f = 0.0;
    std::vector<double> g;
    if (!E_.value(x.data(), f) || !E_.gradient(x.data(), g)) {
      error_line("the energy or its gradient is not finite at the start point");
      return OPT_NOT_FINITE;
    }
    print_row(0, f, norm(g), 0.0, "");
    // A start point that already meets epsg returns without any step.
    if (norm(g) <= s_.epsg) {
      std::cout << "-- velk: gradient norm below epsg" << std::endl;
      return OPT_OK;
    }
    for (size_t it = 1; it <= s_.maxits; ++it) {
      std::string kind;
      line_result step = take_step(x, f, g, kind);
      // Without an accepted step, run returns OPT_NOT_FINITE_NEAR only when no trial point of any
      // direction had a finite energy; otherwise the current point is kept as the result.
      if (!step.accepted) {
        std::cout << "-- velk: no further decrease of the energy" << std::endl;
        if (!step.saw_finite) {
          error_line("the energy is not finite at any trial point near the current one");
          return OPT_NOT_FINITE_NEAR;
        }
        return OPT_OK;
      }
      // s and y must be formed before x and g are overwritten by the moves below.
      std::vector<double> s(x.size()), y(x.size());
      for (size_t i = 0; i < x.size(); ++i) {
        s[i] = step.x[i] - x[i];
        y[i] = step.g[i] - g[i];
      }
      // f_old is kept for the relative energy-change test.
      const double dx = norm(s), f_old = f;
      memory_.add(std::move(s), std::move(y));
      x = std::move(step.x);
      g = std::move(step.g);
      f = step.f;
      const double gnorm = norm(g);
      std::ostringstream label;
      label << kind << " " << number(step.alpha);
      print_row(it, f, gnorm, dx, label.str());

      // The step and energy-change tests apply to full steps only: a short
      // step cut by the line search says nothing about convergence.
      const bool full = step.alpha == 1.0;
      const char* stop = nullptr;
      if (gnorm <= s_.epsg)
        stop = "gradient norm below epsg";
      else if (full && dx < s_.epsx)
        stop = "step shorter than epsx";
      else if (full && std::abs(f_old - f) <= s_.epsf * std::max(std::abs(f_old), std::abs(f)))
        stop = "energy change below epsf";
      if (stop) {
        std::cout << "-- velk: " << stop << std::endl;
        return OPT_OK;
      }
    }
    std::cout << "-- velk: iteration limit reached" << std::endl;
    return OPT_OK;
  }

 private:
  // The Newton direction, or none (empty) when it cannot be had.
  std::vector<double> newton_direction(const std::vector<double>& x, const std::vector<double>& g)
  {
    std::vector<double> p;
    // An empty p tells take_step to go straight to L-BFGS.
    if (!solver_ || !E_.hessian(x.data())) return p;
    const sym_csr& H = E_.hessian_matrix();
    double scale = 0.0;
    // The damping is relative: mu_ = 1e-8 with a largest diagonal magnitude of 1e4 gives lambda =
    // 1e-4.
    for (int i = 0; i < H.n; ++i) scale = std::max(scale, std::abs(H.values[static_cast<size_t>(H.diagonal[i])]));
    if (!(scale > 0.0)) return p;  // no curvature: the quasi-Newton model decides
    std::vector<double> rhs(g.size());
    for (size_t i = 0; i < g.size(); ++i) rhs[i] = -g[i];
    newton_solver::result r = newton_solver::failed;
    // While the damped matrix is not positive definite, mu_ grows by 10 per attempt, up to 12
    // attempts, capped at max_mu.
    for (int attempt = 0; attempt < 12; ++attempt) {
      r = solver_->solve(H, mu_ * scale, rhs, p);
      if (r != newton_solver::not_positive) break;
      raise_damping(10.0);
    }
    // The direction is kept only when solved and clearly downhill, beyond rounding; otherwise mu_
    // is raised again so the next iteration starts more damped.
    if (r == newton_solver::solved && dot(g, p) < -tolv::relative_round_off * norm(g) * norm(p)) return p;
    raise_damping(10.0);
    p.clear();
    return p;
  }

  // kind receives the label of the direction that produced the returned result: newton, lbfgs or
  // descent.
  line_result take_step(const std::vector<double>& x, double f, const std::vector<double>& g, std::string& kind)
  {
    bool seen = false;  // some trial point of an earlier direction was finite
    std::vector<double> p = newton_direction(x, g);
    if (!p.empty()) {
      kind = "newton";
      line_result r = line_search(E_, x, f, g, p);
      if (r.accepted) {
        // A full Newton step lowers the damping tenfold, to no less than min_mu_; a shortened one
        // raises it fourfold.
        if (r.alpha == 1.0)
          mu_ = std::max(mu_ * 0.1, min_mu_);
        else
          raise_damping(4.0);
        return r;
      }
      seen = r.saw_finite;
      // A Newton direction whose line search failed raises the damping tenfold before falling back
      // to L-BFGS.
      raise_damping(10.0);
    }
    kind = "lbfgs";
    line_result r = line_search(E_, x, f, g, memory_.direction(g));
    // With an empty memory the L-BFGS direction already was steepest descent, so the retry only
    // happens when pairs were used.
    if (!r.accepted && !memory_.empty()) {
      // The quasi-Newton model may be stale: restart it with steepest descent.
      seen = seen || r.saw_finite;
      memory_.clear();
      kind = "descent";
      r = line_search(E_, x, f, g, memory_.direction(g));
    }
    // saw_finite gathers every direction tried, so run reports non-finite only when all of them
    // saw no finite point.
    r.saw_finite = r.saw_finite || seen;
    return r;
  }

  // The damping is capped at max_mu (1e10 relative), so repeated failures cannot grow it without
  // bound.
  void raise_damping(double factor) { mu_ = std::min(mu_ * factor, max_mu); }

  static constexpr double max_mu = 1e10;
  energy_evaluator& E_;
  const settings& s_;
  newton_solver* solver_;
  lbfgs_memory memory_;
  // These defaults are replaced by the solver's own values in the constructor; without a solver
  // they are unused, since newton_direction returns at once.
  double mu_ = 1e-8;       // damping relative to the largest diagonal entry of H
  double min_mu_ = 1e-12;  // its floor
};

// The linear solver of the Newton systems, after the warning line when the
// named one cannot be used.
std::unique_ptr<newton_solver> choose_solver(const settings& s)
{
  // Only the exact type "PETsc" selects the plug-in; any failure or other name warns and uses
  // Cholesky with the configured group.
  std::unique_ptr<newton_solver> solver;
  if (s.solver_named) {
    if (s.solver_type == "PETsc") {
      std::string why;
      solver = make_varnel_solver(s.preconditioner, why);
      if (!solver)
        std::cerr << "-- [ WARNING ] velk: the PETsc linear solver is not available (" << why
                  << "); using the in-process sparse Cholesky solver." << std::endl;
    } else {
      std::cerr << "-- [ WARNING ] velk: unknown linear solver \"" << s.solver_type
                << "\"; using the in-process sparse Cholesky solver." << std::endl;
    }
  }
  if (!solver) solver = make_cholesky_solver(static_cast<int>(s.group));
  return solver;
}

}  // namespace

int optimize(const energy_func& f, pelmora::matrix::matrix<double>& x, const boost::property_tree::ptree& options,
             const func_list* equalities, const func_list* inequalities, opt::callbacks* callbacks)
{
  // Any constraint list or callbacks rejects the call before the energy is built.
  if (equalities || inequalities || callbacks) {
    error_line("constraints and callbacks are not supported");
    return OPT_BAD_INPUT;
  }
  energy_evaluator E(f);
  if (!E.error().empty()) {
    error_line(E.error());
    return OPT_BAD_INPUT;
  }
  // The size() < 0 test guards the signed-to-unsigned cast in the comparison.
  if (x.size() < 0 || static_cast<size_t>(x.size()) != E.size()) {
    error_line("the start point has " + std::to_string(x.size()) + " values, the energy " + std::to_string(E.size()) +
               " variables");
    return OPT_BAD_INPUT;
  }
  const settings s = read_settings(options);
  std::unique_ptr<newton_solver> solver;
  // Without a Hessian no solver is made, and the minimiser takes only L-BFGS and descent steps.
  if (E.has_hessian()) solver = choose_solver(s);

  std::cout << "# velk: damped Newton with L-BFGS steps\n"
            << "-- nx: " << E.size() << ", maxits: " << s.maxits << ", epsg: " << s.epsg << ", epsf: " << s.epsf
            << ", epsx: " << s.epsx << ", lbfgs-len: " << s.memory << "\n";
  if (solver)
    std::cout << "-- Hessian entries: " << E.hessian_entries() << ", linear solver: " << solver->name() << "\n";
  else
    std::cout << "-- " << E.hessian_note() << ": L-BFGS steps only\n";

  // The minimiser works on a copy; the final point is copied back whatever the status.
  std::vector<double> point(x.data(), x.data() + x.size());
  minimiser m(E, s, solver.get());
  const int status = m.run(point);
  // Every accepted point lowers the energy: the last one is the best.
  std::copy(point.begin(), point.end(), x.data());
  return status;
}

}  // namespace velk
