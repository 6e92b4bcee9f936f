// velk::optimize as its callers use it: energies with dense value and gradient
// and a listed Hessian, the option tree they build, three null pointers.
#include "tools/velk/optimize.hpp"
#include "tests/tools/velk/velk_cases.hpp"
#include "tests/support/test_support.hpp"
#include "tools/solver/func_builders.hpp"
#include "tools/solver/func_set.hpp"

#include <Eigen/Dense>
#include <gtest/gtest.h>
#include <petscsys.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace velk_test;
using matrix = pelmora::matrix::matrix<double>;

// Evaluates f at x: the order-0 pattern from patt is owned here and passed to coo2val_t, so eval
// writes the energy into v.
double energy_at(const qm::math_func_t<double, int>& f, const matrix& x)
{
  std::unique_ptr<qm::coo_pat<int>> pat(qm::patt<int>(f, 0));
  double v = 0.0;
  f.eval(0, x.data(), qm::coo2val_t<double, int>(0, pat.get(), &v), nullptr);
  return v;
}

// Builds the order-1 pattern, lets eval write the gradient into g (nx entries, zeroed first) and
// returns its Euclidean length.
double gradient_norm(const qm::math_func_t<double, int>& f, const matrix& x)
{
  std::vector<double> g(f.nx(), 0.0);
  std::unique_ptr<qm::coo_pat<int>> pat(qm::patt<int>(f, 1));
  f.eval(1, x.data(), qm::coo2val_t<double, int>(0, pat.get(), g.data()), nullptr);
  double s = 0.0;
  for (double v : g) s += v * v;
  return std::sqrt(s);
}

// Returns the largest absolute difference over the first expected.size() entries of x, so x must
// hold at least that many.
double max_error(const matrix& x, const std::vector<double>& expected)
{
  double e = 0.0;
  for (size_t i = 0; i < expected.size(); ++i) e = std::max(e, std::abs(x.data()[i] - expected[i]));
  return e;
}

// Status and captured streams of one run.
struct run_result {
  int status = -1;
  std::string out, err;
};

// Captures standard output and error around one optimize call, with the three trailing pointers
// null.
run_result run(const qm::math_func_t<double, int>& f, matrix& x, const boost::property_tree::ptree& options)
{
  tess_test::output_capture cap;
  run_result r;
  r.status = velk::optimize(f, x, options, nullptr, nullptr, nullptr);
  r.out = cap.out();
  r.err = cap.err();
  return r;
}

// Counts non-overlapping occurrences of word, not lines: the search resumes just past each match,
// so a line holding word twice counts 2.
size_t count_lines_with(const std::string& text, const std::string& word)
{
  size_t n = 0, pos = 0;
  while ((pos = text.find(word, pos)) != std::string::npos) {
    ++n;
    pos += word.size();
  }
  return n;
}

// The Newton systems' solver as named in the options, what the run prints
// about it and whether a warning line is expected.
struct solver_case {
  const char* label;
  const char* type;  // null: the key is absent
  // Text the run must print on standard output for this solver.
  const char* solver_line;
  // Whether exactly one warning line is expected on standard error.
  bool warns;
};

// The absent key and the unknown name both expect the in-process Cholesky line; only the unknown
// name also expects a warning.
const solver_case solver_cases[] = {
    {"in-process", nullptr, "linear solver: in-process sparse Cholesky", false},
    {"PETsc plug-in", "PETsc", "linear solver: PETsc conjugate gradients (varnel plug-in)", false},
    {"unknown name", "MUMPS", "linear solver: in-process sparse Cholesky", true},
};

// Requires the solver line on standard output, and exactly one warning line for a warning case and
// none otherwise.
void expect_solver(const solver_case& c, const run_result& r)
{
  EXPECT_NE(r.out.find(c.solver_line), std::string::npos) << r.out;
  EXPECT_EQ(count_lines_with(r.err, "[ WARNING ]"), c.warns ? 1u : 0u) << r.err;
}

TEST(VelkOptimize, SumOfSquaresReachesTheSolutionWithEverySolver)
{
  // A degree-2 power_energy over the system's rows: a sum of squares whose minimiser is
  // sys.solution.
  const linear_system sys = make_system(60);
  power_energy f(sys.n, sys.rows, 2);
  for (const solver_case& c : solver_cases) {
    SCOPED_TRACE(c.label);
    // A fresh x for each solver; a newly built matrix is all zeros, which the maxits-0 and
    // rejection checks below rely on.
    matrix x(int64_t(sys.n), 1);
    const run_result r = run(f, x, caller_options(c.type, 200, 1e-10));
    ASSERT_EQ(r.status, 0) << r.err;
    expect_solver(c, r);
    EXPECT_LT(max_error(x, sys.solution), 1e-7);
    EXPECT_LE(gradient_norm(f, x), 1e-6);
    // A quadratic takes a few Newton steps, never L-BFGS ones.
    EXPECT_EQ(count_lines_with(r.out, "lbfgs "), 0u) << r.out;
    EXPECT_LE(count_lines_with(r.out, "newton "), 4u) << r.out;
  }
}

// Energies as the callers build them: a `sum` of `sumsqr` terms over the
// standard residuals, with and without a fourth-power term.
using opt = tolv::function::base_qorin_func_opt<double, int>;
using func_ptr = opt::func_ptr;

// The energy together with normal and rhs, whose solution of normal·x = rhs is the minimiser when
// the energy is quadratic.
struct built_energy {
  size_t n = 0;
  func_ptr energy;
  Eigen::MatrixXd normal;  // Hessian of the quadratic part (constant)
  Eigen::VectorXd rhs;     // minus its gradient at 0
};

// Smoothness x_i - x_{i+1} (weight 1) plus anchors x_k = t_k (weight 3),
// optionally plus (x_0 + x_{n-1} - 1)^4 with weight 5.
built_energy build_energy(size_t n, bool with_power)
{
  using tolv::function::func_set;
  built_energy e;
  e.n = n;
  auto smooth = std::make_shared<opt::func_vec>();
  for (size_t i = 0; i + 1 < n; ++i) smooth->emplace_back(func_set::A_minus_B(n, 1, i, i + 1, 1.0));
  auto anchors = std::make_shared<opt::func_vec>();
  // For n = 80 the anchors sit at 0, 26 and 79.
  const size_t anchored[] = {0, n / 3, n - 1};
  const double targets[] = {1.0, -2.0, 0.5};
  for (int k = 0; k < 3; ++k) anchors->emplace_back(func_set::fix(n, anchored[k], targets[k], 1.0));
  func_ptr smooth_term, anchor_term;
  opt::sumsqr(smooth, smooth_term, 1.0);
  opt::sumsqr(anchors, anchor_term, 1.0);
  auto terms = std::make_shared<opt::func_vec>(opt::func_vec{smooth_term, anchor_term});
  // The anchor term gets weight 9 against 1 for smoothness, which the 2 * 9.0 below reproduces.
  auto weights = std::make_shared<std::vector<double>>(std::vector<double>{1.0, 9.0});
  if (with_power) {
    // Adds the fourth-power term with weight 5; normal and rhs leave it out, so they no longer
    // give the minimiser.
    terms->push_back(
        std::make_shared<power_energy>(n, std::vector<affine_term>{{{0, int(n - 1)}, {1.0, 1.0}, 1.0, 1.0}}, 4));
    weights->push_back(5.0);
  }
  opt::sum(terms, weights, e.energy);

  // normal and rhs are written by hand. (x_i - x_{i+1})^2 has Hessian 2 on both diagonal entries
  // and -2 between them. 9(x_k - t_k)^2 adds 18 to the diagonal and has gradient -18 t_k at 0, so
  // rhs gains 18 t_k; for anchor 0 with t = 1 that is 18.
  e.normal = Eigen::MatrixXd::Zero(long(n), long(n));
  e.rhs = Eigen::VectorXd::Zero(long(n));
  for (size_t i = 0; i + 1 < n; ++i) {
    e.normal(long(i), long(i)) += 2;
    e.normal(long(i + 1), long(i + 1)) += 2;
    e.normal(long(i), long(i + 1)) -= 2;
    e.normal(long(i + 1), long(i)) -= 2;
  }
  for (int k = 0; k < 3; ++k) {
    e.normal(long(anchored[k]), long(anchored[k])) += 2 * 9.0;
    e.rhs(long(anchored[k])) += 2 * 9.0 * targets[k];
  }
  return e;
}

TEST(VelkOptimize, BuiltSumOfSquaresTermsReachTheExactMinimiser)
{
  const built_energy e = build_energy(80, false);
  // The quadratic's exact minimiser, from an LDLᵀ solve of the hand-built normal equations.
  const Eigen::VectorXd exact = e.normal.ldlt().solve(e.rhs);
  for (const solver_case& c : solver_cases) {
    SCOPED_TRACE(c.label);
    matrix x(int64_t(e.n), 1);
    const run_result r = run(*e.energy, x, caller_options(c.type, 100, 1e-10));
    ASSERT_EQ(r.status, 0) << r.err;
    expect_solver(c, r);
    EXPECT_LT(max_error(x, std::vector<double>(exact.data(), exact.data() + exact.size())), 1e-7);
  }
}

TEST(VelkOptimize, BuiltEnergyWithAFourthPowerTermReachesTheGradientTolerance)
{
  const built_energy e = build_energy(80, true);
  // With the quartic term there is no closed-form minimiser, so the two solvers that do not warn
  // are checked against each other.
  std::vector<matrix> results;
  for (const solver_case& c : solver_cases) {
    // The unknown-name case would run the in-process solver again; skipping it keeps exactly two
    // results.
    if (c.warns) continue;
    SCOPED_TRACE(c.label);
    matrix x(int64_t(e.n), 1);
    boost::property_tree::ptree options = caller_options(c.type, 200, 0.0);
    // The third caller_options argument is 0 here, and the gradient bound is set through
    // epsg.value.
    options.put("epsg.value", 1e-8);
    const run_result r = run(*e.energy, x, options);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_LE(gradient_norm(*e.energy, x), 1e-8);
    results.push_back(x);
  }
  ASSERT_EQ(results.size(), 2u);
  EXPECT_LT(max_error(results[0], std::vector<double>(results[1].begin(), results[1].end())), 1e-6);
}

TEST(VelkOptimize, FourthPowerEnergyReachesTheGradientTolerance)
{
  // The Hessian vanishes at the minimiser: Newton converges linearly, and the
  // run must still get the gradient below epsg (the other tests are off).
  const linear_system sys = make_system(40);
  power_energy f(sys.n, sys.rows, 4);
  for (const solver_case& c : solver_cases) {
    SCOPED_TRACE(c.label);
    matrix x(int64_t(sys.n), 1);
    boost::property_tree::ptree options = caller_options(c.type, 200, 0.0);
    options.put("epsg.value", 1e-9);
    const run_result r = run(f, x, options);
    ASSERT_EQ(r.status, 0) << r.err;
    expect_solver(c, r);
    // The run must name the gradient test as its reason for stopping.
    EXPECT_NE(r.out.find("gradient norm below epsg"), std::string::npos) << r.out;
    EXPECT_LE(gradient_norm(f, x), 1e-9);
    // Only a loose bound on x: near a flat quartic minimum, a gradient under 1e-9 still allows a
    // visible offset in x.
    EXPECT_LT(max_error(x, sys.solution), 2e-2);
  }
}

TEST(VelkOptimize, DefaultToleranceStopsNearTheMinimiser)
{
  const linear_system sys = make_system(40);
  power_energy f(sys.n, sys.rows, 4);
  matrix x(int64_t(sys.n), 1);
  // caller_options is given only a null solver type.
  const run_result r = run(f, x, caller_options(nullptr));
  ASSERT_EQ(r.status, 0);
  const double e0 = energy_at(f, matrix(int64_t(sys.n), 1));
  // Relative test: the final energy must fall below 1e-12 times the energy at the zero start.
  EXPECT_LT(energy_at(f, x), 1e-12 * e0);
}

TEST(VelkOptimize, HessianFormsAllConverge)
{
  // Both triangles, one triangle (mirrored by the minimiser) and no Hessian
  // at all (L-BFGS steps only) reach the same solution.
  const linear_system sys = make_system(50);
  // Each Hessian form and the step kind its output must show.
  const struct {
    const char* label;
    hessian_kind kind;
    const char* step;
  } cases[] = {{"both triangles", hessian_kind::both_triangles, "newton "},
               {"lower triangle", hessian_kind::lower_only, "newton "},
               {"no Hessian", hessian_kind::none, "lbfgs "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    power_energy f(sys.n, sys.rows, 2, c.kind);
    matrix x(int64_t(sys.n), 1);
    const run_result r = run(f, x, caller_options(nullptr, 500, 1e-10));
    ASSERT_EQ(r.status, 0);
    EXPECT_LT(max_error(x, sys.solution), 1e-6);
    EXPECT_GT(count_lines_with(r.out, c.step), 0u) << r.out;
  }
  // One more lower-only run, to bound its Newton steps at four like the full Hessian's.
  power_energy lower(sys.n, sys.rows, 2, hessian_kind::lower_only);
  matrix x(int64_t(sys.n), 1);
  const run_result r = run(lower, x, caller_options(nullptr, 500, 1e-10));
  EXPECT_LE(count_lines_with(r.out, "newton "), 4u) << "a mirrored Hessian keeps Newton's speed\n" << r.out;
}

TEST(VelkOptimize, NonConvexEnergyDescendsToTheMinimum)
{
  // Rosenbrock: indefinite Hessians on the way; damping and the L-BFGS
  // fallback must still lead to the minimum with either solver.
  rosenbrock f(5);
  for (const solver_case& c : solver_cases) {
    if (c.warns) continue;
    SCOPED_TRACE(c.label);
    // Five (x, y) pairs each start at (-1.2, 1); the minimum has every coordinate at 1.
    matrix x(10, 1);
    for (int i = 0; i < 10; i += 2) {
      x.data()[i] = -1.2;
      x.data()[i + 1] = 1.0;
    }
    const run_result r = run(f, x, caller_options(c.type, 500, 1e-12));
    ASSERT_EQ(r.status, 0);
    EXPECT_LT(max_error(x, std::vector<double>(10, 1.0)), 1e-6) << r.out;
  }
}

TEST(VelkOptimize, IterationLimitReturnsZeroWithTheBestPoint)
{
  const linear_system sys = make_system(30);
  power_energy f(sys.n, sys.rows, 4);
  const matrix start(int64_t(sys.n), 1);
  const double e0 = energy_at(f, start);
  double previous = e0;
  // Each limit runs from the same start with the third option argument at 0, so the runs differ
  // only in their iteration count.
  for (int maxits : {1, 2, 3}) {
    SCOPED_TRACE(maxits);
    matrix x = start;
    const run_result r = run(f, x, caller_options(nullptr, maxits, 0.0));
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("iteration limit reached"), std::string::npos);
    const double e = energy_at(f, x);
    EXPECT_LT(e, previous);  // one more step, a lower energy: x is the last point
    previous = e;
  }
  matrix x = start;
  // With a limit of 0, the call still returns 0 and x keeps the start exactly.
  const run_result r = run(f, x, caller_options(nullptr, 0, 0.0));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(max_error(x, std::vector<double>(sys.n, 0.0)), 0.0) << "maxits 0 takes no step";
}

TEST(VelkOptimize, StartAtTheMinimumTakesNoStep)
{
  const linear_system sys = make_system(20);
  power_energy f(sys.n, sys.rows, 2);
  matrix x(int64_t(sys.n), 1);
  // Starts exactly at sys.solution; the optimiser may move x by at most 1e-12.
  for (size_t i = 0; i < sys.n; ++i) x.data()[i] = sys.solution[i];
  const matrix before = x;
  boost::property_tree::ptree options = caller_options(nullptr);
  const run_result r = run(f, x, options);
  EXPECT_EQ(r.status, 0);
  EXPECT_LE(max_error(x, std::vector<double>(before.begin(), before.end())), 1e-12);
}

TEST(VelkOptimize, NonFiniteEnergyIsAFailureAndNeverWorsensTheStart)
{
  const linear_system sys = make_system(20);
  // NaN at the start point itself.
  {
    power_energy f(sys.n, sys.rows, 2);
    // With nan_above at -1, the zero start itself already lies past the NaN threshold on variable
    // 0.
    f.nan_variable = 0;
    f.nan_above = -1.0;
    matrix x(int64_t(sys.n), 1);
    const run_result r = run(f, x, caller_options(nullptr));
    EXPECT_NE(r.status, 0);
    // A failed run leaves x at the zero start.
    EXPECT_EQ(max_error(x, std::vector<double>(sys.n, 0.0)), 0.0);
    EXPECT_NE(r.err.find("[ ERROR: velk::optimize ]"), std::string::npos);
  }
  // NaN at every point that moves variable 0 up, where the minimum lies.
  {
    // One residual on variable 0, with the minimum at x = 1.
    std::vector<affine_term> terms = {{{0}, {1.0}, 1.0, 1.0}};
    power_energy f(1, terms, 2);
    f.nan_variable = 0;
    f.nan_above = 0.0;
    matrix x(1, 1);
    const run_result r = run(f, x, caller_options(nullptr));
    EXPECT_NE(r.status, 0);
    // No finite step exists toward the minimum, so x must stay exactly at 0.
    EXPECT_EQ(x.data()[0], 0.0);
  }
  // NaN beyond 0.5 with the minimum at 1: the run stays where the energy is
  // finite and ends lower than it started.
  {
    std::vector<affine_term> terms = {{{0}, {1.0}, 1.0, 1.0}};
    power_energy f(1, terms, 2);
    f.nan_variable = 0;
    f.nan_above = 0.5;
    matrix x(1, 1);
    const run_result r = run(f, x, caller_options(nullptr));
    EXPECT_EQ(r.status, 0);
    // x must move most of the way to the 0.5 edge without crossing it.
    EXPECT_GT(x.data()[0], 0.4);
    EXPECT_LE(x.data()[0], 0.5);
  }
}

TEST(VelkOptimize, RefusesWhatItCannotMinimise)
{
  const linear_system sys = make_system(10);
  power_energy f(sys.n, sys.rows, 2);
  velk::func_list constraints;
  int dummy = 0;
  auto* callbacks = reinterpret_cast<velk::opt::callbacks*>(&dummy);
  const boost::property_tree::ptree options = caller_options(nullptr);

  // Four bad inputs in turn: x one entry short, then a non-null fourth, fifth and sixth pointer
  // argument.
  matrix x_short(int64_t(sys.n) - 1, 1);
  // One capture spans all four calls, so exactly four error lines means one per rejected call.
  tess_test::output_capture cap;
  EXPECT_EQ(velk::optimize(f, x_short, options, nullptr, nullptr, nullptr), velk::OPT_BAD_INPUT);
  matrix x(int64_t(sys.n), 1);
  EXPECT_EQ(velk::optimize(f, x, options, &constraints, nullptr, nullptr), velk::OPT_BAD_INPUT);
  EXPECT_EQ(velk::optimize(f, x, options, nullptr, &constraints, nullptr), velk::OPT_BAD_INPUT);
  EXPECT_EQ(velk::optimize(f, x, options, nullptr, nullptr, callbacks), velk::OPT_BAD_INPUT);
  const std::string err = cap.err();
  EXPECT_EQ(count_lines_with(err, "[ ERROR: velk::optimize ]"), 4u) << err;
  // The rejected calls left x at zero.
  EXPECT_EQ(max_error(x, std::vector<double>(sys.n, 0.0)), 0.0);
}

TEST(VelkPlugin, NamingPETscLoadsTheVarnelPlugIn)
{
  const linear_system sys = make_system(30);
  power_energy f(sys.n, sys.rows, 4);
  matrix x(int64_t(sys.n), 1);
  const run_result r = run(f, x, caller_options("PETsc"));
  ASSERT_EQ(r.status, 0) << r.err;
  // Loading is checked with library_mapped; PETSc must be initialised and still not finalised
  // after the run returns.
  EXPECT_TRUE(library_mapped("/libvarnel.so"));
  EXPECT_TRUE(PetscInitializeCalled) << "the plug-in path starts PETSc";
  EXPECT_FALSE(PetscFinalizeCalled) << "and leaves it running";
  EXPECT_NE(r.out.find("PETsc conjugate gradients (varnel plug-in)"), std::string::npos);
}

TEST(VelkPlugin, GaussNewtonOnTheProgramsOwnPETScSolverAfterThePlugIn)
{
  const linear_system sys = make_system(30);
  power_energy f(sys.n, sys.rows, 2);
  matrix x(int64_t(sys.n), 1);
  ASSERT_EQ(run(f, x, caller_options("PETsc")).status, 0);
  // Gauss-Newton runs after the plug-in is mapped into this process, and its error must fall below
  // 1e-6.
  ASSERT_TRUE(library_mapped("/libvarnel.so"));

  double error = 1.0;
  EXPECT_EQ(run_gauss_newton(error), 0);
  EXPECT_LT(error, 1e-6);
}

// Fresh processes: only a run that names "PETsc" loads the plug-in and starts
// PETSc.
TEST(VelkPlugin, OnlyNamingPETscLoadsTheLibraryAndStartsPETSc)
{
  // Each type runs VELK_HOST in a new process, which reports whether varnel was loaded and whether
  // PETSc started; none and MUMPS must leave both off.
  const struct {
    const char* type;
    const char* varnel;
    const char* petsc;
  } cases[] = {{"none", "varnel: absent", "petsc: off"},
               {"PETsc", "varnel: loaded", "petsc: started"},
               {"MUMPS", "varnel: absent", "petsc: off"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    const auto r = tess_test::run_command(VELK_HOST, {c.type});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(c.varnel), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(c.petsc), std::string::npos) << r.out;
  }
}

TEST(VelkPlugin, NewtonSystemsGoThroughThePlugIn)
{
  // A preconditioner the plug-in does not know makes its factory fail with its
  // own error line: every Newton system then falls back to an L-BFGS step,
  // and the minimum is still reached.
  const linear_system sys = make_system(30);
  power_energy f(sys.n, sys.rows, 2);
  matrix x(int64_t(sys.n), 1);
  boost::property_tree::ptree options = caller_options("PETsc", 500, 1e-10);
  // An unknown preconditioner name under linear_solver makes the plug-in's factory fail for every
  // Newton system.
  options.put("linear_solver/pc.value", "no_such_pc");
  const run_result r = run(f, x, options);
  ASSERT_EQ(r.status, 0);
  EXPECT_GT(count_lines_with(r.err, "[ ERROR: create_PETsc_CG ]"), 0u) << r.err;
  // No Newton step succeeds, yet the minimum must still be reached.
  EXPECT_EQ(count_lines_with(r.out, "newton "), 0u);
  EXPECT_LT(max_error(x, sys.solution), 1e-6);
}

TEST(VelkPlugin, MissingPlugInFallsBackWithOneWarning)
{
  // The helper and a copy of the library in a folder without libvarnel.so.
  tess_test::temp_dir dir;
  namespace fs = std::filesystem;
  // Only the helper and the library go into the folder, so libvarnel.so cannot be found next to
  // them.
  fs::copy_file(VELK_HOST, dir.file("velk_host"));
  fs::copy_file(VELK_LIBRARY, dir.file(fs::path(VELK_LIBRARY).filename().string()));
  const auto r = tess_test::run_command(dir.file("velk_host"), {"PETsc"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("varnel: absent"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("linear solver: in-process sparse Cholesky"), std::string::npos) << r.out;
  // Naming PETsc then falls back to the in-process Cholesky solver with a single warning that
  // names the missing file.
  EXPECT_EQ(count_lines_with(r.err, "[ WARNING ]"), 1u) << r.err;
  EXPECT_NE(r.err.find("libvarnel.so not found"), std::string::npos) << r.err;
}

TEST(VelkPlugin, GaussNewtonAfterThePlugInInAFreshProcess)
{
  // With "own" as a second argument, the helper's output must report the plug-in loaded and a
  // Gauss-Newton status of 0, with nothing on standard error.
  const auto r = tess_test::run_command(VELK_HOST, {"PETsc", "own"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("varnel: loaded"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("gauss-newton: 0\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "");
}

TEST(VelkPlugin, TessalineLinksTheOptimiserButNotThePlugIn)
{
  // readelf -d lists the tessaline binary's dynamic section, which must name libvelk-optimizer.so
  // and never mention varnel.
  const auto r = tess_test::run_command("/usr/bin/readelf", {"-d", tess_test::build_path("shell/tessaline")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("[libvelk-optimizer.so]"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("varnel"), std::string::npos) << r.out;
}

}  // namespace
