// The L-BFGS driver: held variables eliminated and left at 0, options and
// their defaults, and the inputs it refuses instead of handing to ALGLIB.
#include "tools/solver/func_builders.hpp"
#include "tools/solver/func_set.hpp"
#include "tools/solver/lbfgs_solver.hpp"
#include "tests/support/capture.hpp"

#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using opt = tolv::function::base_qorin_func_opt<double, int>;
using matrix = pelmora::matrix::matrix<double>;

// sum_i w_i (x_i - t_i)^2 with t_i = i + 1 and w_i = 1 + i / 4, plus
// (x_0 - x_1)^2 to couple two variables.
opt::func_ptr quadratic(size_t n)
{
  using tolv::function::func_set;
  // The weight goes in as its square root, so squaring in the sum restores w_i = 1 + i/4; for i =
  // 1, sqrt(1.25) squared gives the 1.25 (x1 - 2)^2 used in the default-options test.
  auto residuals = std::make_shared<opt::func_vec>();
  for (size_t i = 0; i < n; ++i)
    residuals->emplace_back(func_set::fix(n, i, double(i + 1), std::sqrt(1.0 + double(i) / 4)));
  // This residual comes after the n per-variable ones and couples x_0 with x_1, which is why x_0
  // never reaches its own target of 1 in these tests.
  residuals->emplace_back(func_set::A_minus_B(n, 1, 0, 1, 1.0));
  opt::func_ptr f;
  // f starts empty and is filled by sumsqr as an out-parameter, with one energy made from every
  // residual in the list.
  opt::sumsqr(residuals, f, 1.0);
  return f;
}

// (x_0 - 1)^2, NaN where x_0 > nan_above.
class nan_energy : public qorin::math_func::math_func_t<double, int> {
 public:
  // A negative threshold makes the start x_0 = 0 already NaN. A threshold of 0.5 keeps the start
  // finite, but NaN appears once an iterate passes 0.5 on the way to the minimum at 1.
  explicit nan_energy(double above) : above_(above) {}
  size_t nx() const override { return 1; }
  size_t nf() const override { return 1; }
  // Declared dense, so patt has no tuples to list and returns 0 with the set untouched.
  size_t nnz(size_t) const override { return qorin::math_func::NNZ_DENSE; }
  int eval(size_t order, const double* x, const qorin::math_func::coo2val_t<double, int>& sink,
           qorin::math_func::func_ctx*) const override
  {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The row comes from sink.row(0), and the variable is 0 because the function has one variable.
    const int t[2] = {sink.row(0), 0};
    // Order 0 adds the value and order 1 adds the derivative 2 (x_0 - 1). Any other order adds
    // nothing but still returns 0.
    if (order == 0) sink.add(t, x[0] > above_ ? nan : (x[0] - 1) * (x[0] - 1));
    if (order == 1) sink.add(t, x[0] > above_ ? nan : 2 * (x[0] - 1));
    return 0;
  }
  int patt(size_t, qorin::math_func::coo_set<int>&, const qorin::math_func::coo_l2g&,
           qorin::math_func::func_ctx*) const override
  {
    return 0;
  }

 private:
  double above_;
};

// The solver's status plus everything it wrote to stdout and stderr while the capture was active.
struct run_result {
  int status;
  std::string out, err;
};

run_result run(const boost::property_tree::ptree& options, const opt::func_ptr& f, const std::vector<size_t>& held,
               matrix& X)
{
  // Output is captured from here on, and is read back before cap goes out of scope at the end of
  // run.
  tess_test::output_capture cap;
  run_result r;
  // The solver writes its result into X in place.
  r.status = tolv::morse::lbfgs_solver(options, f, held, X);
  r.out = cap.out();
  r.err = cap.err();
  return r;
}

size_t count(const std::string& text, const std::string& word)
{
  size_t n = 0;
  // The search restarts one character after each hit, so overlapping matches count: "aa" occurs
  // twice in "aaa".
  for (size_t p = text.find(word); p != std::string::npos; p = text.find(word, p + 1)) ++n;
  return n;
}

TEST(LbfgsSolver, MinimisesAQuadraticWithHeldVariablesAtZero)
{
  const size_t n = 8;
  const opt::func_ptr f = quadratic(n);
  matrix X(int64_t(n), 1);
  for (double& v : X) v = 7.0;  // held variables end at 0 whatever they held
  boost::property_tree::ptree options;
  // Zero epsf and epsx leave the tight gradient tolerance as the criterion that ends the run.
  options.put("epsg.value", 1e-10);
  options.put("epsf.value", 0.0);
  options.put("epsx.value", 0.0);
  // Removing the held indices 1 and 5 from 8 variables leaves 6 free ones.
  const run_result r = run(options, f, {1, 5, 5}, X);  // a repeated index counts once
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(X.data()[1], 0.0);
  EXPECT_EQ(X.data()[5], 0.0);
  // With x_1 held at 0, x_0 minimises (x_0 - 1)^2 + x_0^2: x_0 = 1/2.
  EXPECT_NEAR(X.data()[0], 0.5, 1e-6);
  for (size_t i : {2, 3, 4, 6, 7}) EXPECT_NEAR(X.data()[i], double(i + 1), 1e-6) << i;
  // The printed norm is that of the starting X (eight entries of 7), so it is computed before held
  // entries are set to 0.
  EXPECT_NE(r.out.find("-- X norm: 19.799"), std::string::npos) << r.out;  // 7 * sqrt(8)
  EXPECT_NE(r.out.find("-- old nx: 8\n-- new nx: 6\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("-- LBFGS terminate type: "), std::string::npos);
  // More than two progress lines show that the minimiser iterated instead of stopping at the
  // start.
  EXPECT_GT(count(r.out, "-- LBFGS: "), 2u);
}

TEST(LbfgsSolver, EmptyOptionsUseTheDefaultsAndNoHeldVariables)
{
  const opt::func_ptr f = quadratic(5);
  matrix X(5, 1);
  const run_result r = run(boost::property_tree::ptree(), f, {}, X);
  ASSERT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("-- new nx: 5\n"), std::string::npos);
  // (x0 - 1)^2 + (x0 - x1)^2 + 1.25 (x1 - 2)^2 is least where
  // 2 x0 - x1 = 1 and -x0 + 2.25 x1 = 2.5.
  const double x1 = (2.5 + 0.5) / (2.25 - 0.5), x0 = (1 + x1) / 2;
  EXPECT_NEAR(X.data()[0], x0, 1e-5);
  EXPECT_NEAR(X.data()[1], x1, 1e-5);
  // x_4 is not coupled to anything, so it reaches its target 4 + 1 = 5.
  EXPECT_NEAR(X.data()[4], 5.0, 1e-5);
}

TEST(LbfgsSolver, NoFreeVariableSkipsTheMinimiser)
{
  const opt::func_ptr f = quadratic(3);
  matrix X(3, 1);
  for (double& v : X) v = 2.0;
  // Holding all three variables leaves nothing to minimise: X is zeroed and no terminate line is
  // printed.
  const run_result r = run(boost::property_tree::ptree(), f, {0, 1, 2}, X);
  EXPECT_EQ(r.status, 0);
  for (double v : X) EXPECT_EQ(v, 0.0);
  EXPECT_EQ(r.out.find("terminate type"), std::string::npos);
}

TEST(LbfgsSolver, RefusedInputReturnsOneWithAMessage)
{
  const opt::func_ptr f = quadratic(3);
  struct bad_case {
    const char* label;
    std::vector<size_t> held;
    int64_t size;
    double start;
  } cases[] = {
      {"held index out of range", {3}, 3, 0.0},
      {"X of the wrong size", {}, 4, 0.0},
      {"non-finite start (refused by ALGLIB)", {}, 3, std::numeric_limits<double>::quiet_NaN()},
  };
  // Each case must give status 1 and exactly one error line. Index 3 is outside the 3 variables of
  // f, and a 4-row X does not match those 3 variables.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    matrix X(c.size, 1);
    for (double& v : X) v = c.start;
    const run_result r = run(boost::property_tree::ptree(), f, c.held, X);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(count(r.err, "-- [ ERROR: lbfgs_solver ] "), 1u) << r.err;
  }
}

TEST(LbfgsSolver, NonFiniteEnergyIsAFailureAndKeepsTheStart)
{
  // NaN at the start, and NaN only on the way to the minimum at 1: ALGLIB
  // stops abnormally (termination type -8) in both.
  for (double above : {-1.0, 0.5}) {
    // The first threshold makes the start itself NaN (0 > -1). The second lets ALGLIB step toward
    // 1 until it meets NaN.
    SCOPED_TRACE(above);
    const opt::func_ptr f = std::make_shared<nan_energy>(above);
    matrix X(1, 1);
    const run_result r = run(boost::property_tree::ptree(), f, {}, X);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("-- LBFGS terminate type: -8"), std::string::npos);
    EXPECT_EQ(count(r.err, "-- [ ERROR: lbfgs_solver ] "), 1u);
    // After the failure X still holds the start value, not the last iterate.
    EXPECT_EQ(X.data()[0], 0.0);
  }
}

}  // namespace
