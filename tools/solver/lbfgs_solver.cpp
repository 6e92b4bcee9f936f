/*
 * Runs ALGLIB's L-BFGS on a one-row energy with some variables held at zero. lbfgs_solver checks
 * the energy, X and the held list. It then builds a func_with_elimination, which fetches the value
 * and gradient patterns and maps between full and reduced indices, and stores it in the global
 * lbfgs_func_. Next it copies the free entries of X into ALGLIB's array and runs the minimiser.
 * ALGLIB calls lbfgs_function_grad repeatedly; each call expands the reduced point to a full one,
 * evaluates value and gradient and gathers the gradient onto the free variables. The result is
 * scattered back into X.
 */
#include "tools/solver/lbfgs_solver.hpp"

#include "platform/pelmora/options.hpp"

#include <libalglib/optimization.h>

#include <boost/property_tree/ptree.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <iostream>
#include <set>
#include <string>

namespace {

// The default stopping tolerances (gradient, value, step).
constexpr double default_eps = 1e-8;

}  // namespace

namespace tolv::morse {

namespace qm = qorin::math_func;

// The callback dereferences this slot without a check, so lbfgs_solver must set it before the
// minimiser starts.
std::shared_ptr<func_with_elimination> lbfgs_func_;

namespace {

// "maxits" as an unsigned integer (else 200), at most 2^62.
alglib::ae_int_t read_maxits(const boost::property_tree::ptree& options)
{
  const size_t v = pelmora::optional_unsigned(options, "maxits", 200);
  // The clamp keeps the conversion to ae_int_t in range for any unsigned option value.
  return static_cast<alglib::ae_int_t>(std::min<unsigned long long>(v, 1ull << 62));
}

void error_line(const std::string& text) { std::cerr << "-- [ ERROR: lbfgs_solver ] " << text << std::endl; }

// The full vector of a reduced one: held variables are 0.
void to_full(const func_with_elimination& w, const double* reduced, std::vector<double>& full)
{
  full.assign(w.old_to_new.size(), 0.0);
  for (size_t j = 0; j < w.new_to_old.size(); ++j) full[w.new_to_old[j]] = reduced[j];
}

}  // namespace

func_with_elimination::func_with_elimination(const std::shared_ptr<lbfgs_energy>& fn, const std::vector<size_t>& zeros)
    : old_nx(static_cast<double>(fn->nx())), new_nx(0.0), f(fn), zero_vars(zeros)
{
  // This holds only for distinct held indices; e.g. nx 5 with held {1,3} gives new_nx 3,
  // new_to_old [0,2,4] and old_to_new [0,8,1,8,2].
  new_nx = old_nx - static_cast<double>(zero_vars.size());
  patterns[0].reset(qm::patt<int>(*f, 0));
  patterns[1].reset(qm::patt<int>(*f, 1));
  const std::set<size_t> held(zero_vars.begin(), zero_vars.end());
  const size_t n_old = fn->nx();
  new_to_old.resize(static_cast<size_t>(new_nx));
  old_to_new.resize(n_old);
  size_t j = 0;
  for (size_t i = 0; static_cast<double>(i) < old_nx; ++i) {
    if (held.count(i)) {
      // A marker that is never below new_nx, so the callback's test skips held variables.
      old_to_new[i] = static_cast<size_t>(new_nx + 5);
    } else {
      new_to_old[j] = i;
      old_to_new[i] = j++;
    }
  }
  // Gradient positions to variables: position p is variable p for a dense
  // gradient; a listed gradient is decoded once.
  if (patterns[1]) {
    const qm::coo_pat<int>& gp = *patterns[1];
    gradient_var.resize(gp.nnz);
    int t[2] = {0, 0};
    // A position that does not decode gets n_old, which is out of range and ignored by the
    // callback.
    for (size_t p = 0; p < gp.nnz; ++p) gradient_var[p] = gp(p, t) ? static_cast<size_t>(t[1]) : n_old;
  }
}

void lbfgs_function_grad(const alglib::real_1d_array& x, double& value, alglib::real_1d_array& gradient, void*)
{
  const func_with_elimination& w = *lbfgs_func_;
  std::vector<double> full;
  to_full(w, x.getcontent(), full);

  std::vector<double> v(w.patterns[0]->nnz, 0.0);
  w.f->eval(0, full.data(), qm::coo2val_t<double, int>(0, w.patterns[0].get(), v.data()), nullptr);
  const int row0[1] = {0};
  // The value is looked up at the pattern position of row 0; a negative result means the pattern
  // has no such entry, and 0 is reported.
  const int64_t at = (*w.patterns[0])(row0);
  value = at >= 0 ? v[static_cast<size_t>(at)] : 0.0;

  to_full(w, x.getcontent(), full);
  std::vector<double> g(w.patterns[1]->nnz, 0.0);
  w.f->eval(1, full.data(), qm::coo2val_t<double, int>(0, w.patterns[1].get(), g.data()), nullptr);
  double* out = gradient.getcontent();
  // The output is cleared first because several gradient positions may add into the same free
  // variable.
  for (size_t j = 0; j < w.new_to_old.size(); ++j) out[j] = 0.0;
  for (size_t p = 0; p < g.size(); ++p) {
    const size_t var = w.gradient_var[p];
    if (var < w.old_to_new.size() && static_cast<double>(w.old_to_new[var]) < w.new_nx) out[w.old_to_new[var]] += g[p];
  }
  double norm = 0.0;
  for (size_t j = 0; j < w.new_to_old.size(); ++j) norm += out[j] * out[j];
  // Prints the energy and the reduced gradient norm once per callback.
  std::cout << "-- LBFGS: " << value << "\t" << std::sqrt(norm) << std::endl;
}

int lbfgs_solver(const boost::property_tree::ptree& options, const std::shared_ptr<lbfgs_energy>& f,
                 const std::vector<size_t>& zero_vars, pelmora::matrix::matrix<double>& X)
{
  // The callback reads only row 0 as the energy, so any other row count is refused.
  if (!f || f->nf() != 1) {
    error_line("the energy must have exactly one row");
    return lbfgs_code::misfit;
  }
  const size_t n = f->nx();
  if (X.size() < 0 || static_cast<size_t>(X.size()) != n) {
    error_line("X holds " + std::to_string(X.size()) + " values, the energy has " + std::to_string(n) + " variables");
    return lbfgs_code::misfit;
  }
  // Held variables: a repeated index counts once; one out of range is refused.
  std::vector<size_t> held(zero_vars);
  // After sorting and removing duplicates, back() is the largest index, so one comparison checks
  // the whole list.
  std::sort(held.begin(), held.end());
  held.erase(std::unique(held.begin(), held.end()), held.end());
  if (!held.empty() && held.back() >= n) {
    error_line("held variable " + std::to_string(held.back()) + " is not below " + std::to_string(n));
    return lbfgs_code::misfit;
  }

  double norm = 0.0;
  for (double v : X) norm += v * v;
  std::cout << "-- X norm: " << std::sqrt(norm) << std::endl;
  auto wrapper = std::make_shared<func_with_elimination>(f, held);
  std::cout << "-- old nx: " << wrapper->old_nx << std::endl;
  std::cout << "-- new nx: " << wrapper->new_nx << std::endl;
  if (!wrapper->patterns[0] || !wrapper->patterns[1]) {
    error_line("the energy gives no value or gradient pattern");
    return lbfgs_code::no_pattern;
  }
  // The wrapper's references (f, the held list) are used only while ALGLIB
  // runs inside this call.
  lbfgs_func_ = wrapper;

  const double epsg = pelmora::optional_double(options, "epsg", default_eps),
               epsf = pelmora::optional_double(options, "epsf", default_eps),
               epsx = pelmora::optional_double(options, "epsx", default_eps);
  const alglib::ae_int_t maxits = read_maxits(options);
  const size_t free_count = wrapper->new_to_old.size();
  // The global slot is already set here, but no callback runs on this path.
  if (free_count == 0) {
    // Nothing to minimise: every variable is held at 0.
    std::fill(X.begin(), X.end(), 0.0);
    return 0;
  }

  try {
    alglib::real_1d_array x;
    x.setlength(static_cast<alglib::ae_int_t>(free_count));
    for (size_t j = 0; j < free_count; ++j) x[static_cast<alglib::ae_int_t>(j)] = X.data()[wrapper->new_to_old[j]];
    alglib::minlbfgsstate state;
    alglib::minlbfgsreport report;
    // The first argument is L-BFGS's number of stored correction pairs, here 1.
    alglib::minlbfgscreate(1, x, state);
    alglib::minlbfgssetcond(state, epsg, epsf, epsx, maxits);
    alglib::minlbfgsoptimize(state, lbfgs_function_grad);
    alglib::minlbfgsresults(state, x, report);
    std::cout << "-- LBFGS terminate type: " << report.terminationtype << std::endl;
    // ALGLIB reports failures with negative termination types; X is left as it was on entry.
    if (report.terminationtype < 0) {
      error_line("the minimiser stopped abnormally (termination type " + std::to_string(report.terminationtype) +
                 "): the energy or its gradient is not finite");
      return lbfgs_code::not_finite;
    }
    // X is cleared before the scatter so that held entries come out 0 whatever they held at the
    // start.
    std::fill(X.begin(), X.end(), 0.0);
    for (size_t j = 0; j < free_count; ++j) X.data()[wrapper->new_to_old[j]] = x[static_cast<alglib::ae_int_t>(j)];
  } catch (const alglib::ap_error& e) {
    error_line(e.msg);
    return lbfgs_code::failed;
  }
  return 0;
}

}  // namespace tolv::morse
