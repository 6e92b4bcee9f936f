#include "tools/solver/Gauss_Newton.hpp"

#include "tests/support/test_support.hpp"
#include "tests/tools/solver/coded_residual.hpp"

#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using boost::property_tree::ptree;
using pelmora::matrix::matrix;
using tess_test::make_coded;
using tolv::solver::func_ptr;

const std::string rule = "-------------------------------------------------";

struct run_result {
  int status;
  std::string out;
  std::string err;
};

run_result run_var_cons(const ptree& options, const func_ptr& f, const std::vector<double>& w,
                        const std::unordered_map<size_t, double>& fixed, matrix<double>& X,
                        const std::string& mode = "active")
{
  tess_test::output_capture cap;
  const int status = tolv::solver::Gauss_Newton_with_var_cons(options, f, w, fixed, X, mode);
  std::string out = cap.out();
  return {status, out, cap.err()};
}

run_result run_plain(const ptree& options, const func_ptr& f, const std::vector<double>& w, matrix<double>& X)
{
  tess_test::output_capture cap;
  const int status = tolv::solver::Gauss_Newton(options, f, w, X);
  std::string out = cap.out();
  return {status, out, cap.err()};
}

ptree make_options(std::initializer_list<std::pair<const char*, const char*>> values)
{
  ptree options;
  for (const auto& [name, value] : values) options.put(std::string(name) + ".value", value);
  return options;
}

matrix<double> column(std::initializer_list<double> values)
{
  matrix<double> X(values.size(), 1);
  size_t k = 0;
  for (double v : values) X(k++) = v;
  return X;
}

// The rows of the iteration tables in a log, read the way the quality report
// reads them: after a line containing "GN-Iter" skip one line, then take rows
// until an empty line or one containing "-------".
std::vector<std::string> table_rows(const std::string& log)
{
  std::vector<std::string> rows;
  std::istringstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    if (line.find("GN-Iter") == std::string::npos) continue;
    std::getline(in, line);
    while (std::getline(in, line) && !line.empty() && line.find("-------") == std::string::npos) rows.push_back(line);
  }
  return rows;
}

// Expects a log of exactly two table rows whose second objective is below a
// hundredth of the first.
void expect_two_rows_dropping_hundredfold(const std::string& log)
{
  const auto rows = table_rows(log);
  ASSERT_EQ(rows.size(), 2u);
  double obj0 = 0, obj1 = 0;
  size_t i = 0;
  std::istringstream(rows[0]) >> i >> obj0;
  std::istringstream(rows[1]) >> i >> obj1;
  EXPECT_LT(obj1, 0.01 * obj0);
}

std::string last_line(const std::string& text)
{
  const size_t end = text.find_last_not_of('\n');
  const size_t start = text.rfind('\n', end);
  return text.substr(start == std::string::npos ? 0 : start + 1,
                     end - (start == std::string::npos ? 0 : start + 1) + 1);
}

// r = x0^2 - x1: with x1 held at 2, Gauss-Newton is Newton's square root.
func_ptr square_root_residual()
{
  return make_coded(
      2, 1, std::vector<std::pair<int, int>>{{0, 0}, {0, 1}},
      [](const double* x, double* F) { F[0] = x[0] * x[0] - x[1]; },
      [](const double* x, double* J) {
        J[0] = 2 * x[0];
        J[1] = -1.0;
      });
}

// f = (x0 - 1, x0 + 1): minimum at x0 = 0 with Obj = 2, where the gradient
// is zero.
func_ptr flat_start_residual()
{
  return make_coded(
      1, 2, std::vector<std::pair<int, int>>{{0, 0}, {1, 0}},
      [](const double* x, double* F) {
        F[0] = x[0] - 1;
        F[1] = x[0] + 1;
      },
      [](const double*, double* J) { J[0] = J[1] = 1.0; });
}

// Distance of point k to the centre minus the radius; variables (cx, cy, r).
func_ptr circle_residual(const std::vector<std::pair<double, double>>& points)
{
  std::vector<std::pair<int, int>> structure;
  for (int k = 0; k < static_cast<int>(points.size()); ++k)
    for (int c = 0; c < 3; ++c) structure.emplace_back(k, c);
  return make_coded(
      3, points.size(), structure,
      [points](const double* x, double* F) {
        for (size_t k = 0; k < points.size(); ++k)
          F[k] = std::hypot(points[k].first - x[0], points[k].second - x[1]) - x[2];
      },
      [points](const double* x, double* J) {
        for (size_t k = 0; k < points.size(); ++k) {
          const double dx = points[k].first - x[0], dy = points[k].second - x[1];
          const double d = std::hypot(dx, dy);
          J[3 * k] = -dx / d;
          J[3 * k + 1] = -dy / d;
          J[3 * k + 2] = -1.0;
        }
      });
}

// Residual form of Rosenbrock, one pair per two variables:
// (10 (y - x^2), 1 - x).
func_ptr rosenbrock_residual(int pairs)
{
  std::vector<std::pair<int, int>> structure;
  for (int p = 0; p < pairs; ++p) {
    structure.emplace_back(2 * p, 2 * p);
    structure.emplace_back(2 * p, 2 * p + 1);
    structure.emplace_back(2 * p + 1, 2 * p);
  }
  return make_coded(
      2 * pairs, 2 * pairs, structure,
      [pairs](const double* x, double* F) {
        for (int p = 0; p < pairs; ++p) {
          F[2 * p] = 10 * (x[2 * p + 1] - x[2 * p] * x[2 * p]);
          F[2 * p + 1] = 1 - x[2 * p];
        }
      },
      [pairs](const double* x, double* J) {
        for (int p = 0; p < pairs; ++p) {
          J[3 * p] = -20 * x[2 * p];
          J[3 * p + 1] = 10;
          J[3 * p + 2] = -1;
        }
      });
}

TEST(GaussNewton, IterationTableMatchesTheGoldenFile)
{
  matrix<double> X = column({1.0, 7.0});
  const auto r = run_var_cons(make_options({{"epsx", "0.01"}}), square_root_residual(), {1.0}, {{1, 2.0}}, X);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, tess_test::read_file(tess_test::test_data("solver/gauss_newton_table.txt")));
  EXPECT_EQ(r.err, "");
  EXPECT_NEAR(X(0), 577.0 / 408.0, 1e-12);
  EXPECT_EQ(X(1), 2.0);
  EXPECT_EQ(table_rows(r.out).size(), 4u);
}

TEST(GaussNewton, FitsACircleWithChosenParametersHeld)
{
  const double cx = 1.0, cy = -2.0, radius = 3.0;
  std::vector<std::pair<double, double>> points;
  for (int k = 0; k < 8; ++k)
    points.emplace_back(cx + radius * std::cos(0.7 * k + 0.1), cy + radius * std::sin(0.7 * k + 0.1));
  const func_ptr f = circle_residual(points);
  const std::vector<double> w(points.size(), 1.0);
  const ptree options = make_options({{"epsx", "1e-10"}, {"epsf", "0"}, {"epsg", "1e-12"}});

  matrix<double> X = column({0.0, 0.0, 99.0});  // radius held at 3
  auto r = run_var_cons(options, f, w, {{2, radius}}, X);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NEAR(X(0), cx, 1e-8);
  EXPECT_NEAR(X(1), cy, 1e-8);
  EXPECT_EQ(X(2), radius);
  EXPECT_NE(r.out.find("-- nX, nF: 2, 8\n"), std::string::npos);

  X = column({1.0, 0.5, 1.0});  // centre x held, silently
  r = run_var_cons(options, f, w, {{0, cx}}, X, "silent");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(X(0), cx);
  EXPECT_NEAR(X(1), cy, 1e-8);
  EXPECT_NEAR(X(2), radius, 1e-8);
}

TEST(GaussNewton, WeightsByRunsStepAsTheSameWeightsByRow)
{
  // Runs of rows that share a weight, zero-length runs skipped.
  const auto runs = tolv::solver::row_weights::runs({{0, 9.0}, {5, 2.0}, {0, 7.0}, {3, 0.5}});
  ASSERT_EQ(runs.size(), 8u);
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(runs[i], i < 5 ? 2.0 : 0.5) << i;

  // Points off the circle, so that the weights move the fit: the iterates
  // and the log are the same, bit for bit, as with one weight per row.
  std::vector<std::pair<double, double>> points;
  for (int k = 0; k < 8; ++k) {
    const double r = 3.0 + 0.2 * ((k * 5) % 3 - 1);
    points.emplace_back(1.0 + r * std::cos(0.7 * k + 0.1), -2.0 + r * std::sin(0.7 * k + 0.1));
  }
  const func_ptr f = circle_residual(points);
  const ptree options = make_options({{"epsx", "1e-10"}, {"epsf", "0"}, {"epsg", "1e-12"}});
  std::vector<double> each(8, 2.0);
  std::fill(each.begin() + 5, each.end(), 0.5);
  matrix<double> by_row = column({0.0, 0.0, 1.0}), by_run = by_row, unweighted = by_row;
  const auto a = run_var_cons(options, f, each, {}, by_row);
  tess_test::output_capture cap;
  EXPECT_EQ(tolv::solver::Gauss_Newton_with_var_cons(options, f, runs, {}, by_run, "active"), 0);
  EXPECT_EQ(a.status, 0) << a.err;
  EXPECT_EQ(cap.out(), a.out);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(by_run(k), by_row(k)) << k;
  run_var_cons(options, f, std::vector<double>(8, 1.0), {}, unweighted);
  EXPECT_GT(std::fabs(unweighted(2) - by_row(2)), 1e-6);
}

TEST(GaussNewton, SolvesRosenbrockWithAVariableHeld)
{
  // Second pair's y held at 1: its x must reach 1 as well.
  matrix<double> X = column({-1.2, 1.0, 3.0, 7.0});
  auto r = run_var_cons(make_options({{"epsx", "1e-12"}, {"maxits", "50"}}), rosenbrock_residual(2),
                        std::vector<double>(4, 1.0), {{3, 1.0}}, X);
  EXPECT_EQ(r.status, 0) << r.err;
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(X(k), 1.0, 1e-8) << k;
  EXPECT_EQ(X(3), 1.0);

  // The plain solver over all variables.
  matrix<double> Y = column({-1.2, 1.0});
  r = run_plain(make_options({{"epsx", "1e-12"}}), rosenbrock_residual(1), {1.0, 1.0}, Y);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("-- nX, nF: 2, 2\n"), std::string::npos);
  EXPECT_NEAR(Y(0), 1.0, 1e-10);
  EXPECT_NEAR(Y(1), 1.0, 1e-10);
}

struct stop_case {
  const char* name;
  ptree options;
  size_t rows;
  std::string message;
  std::string err = "";  // the warning of an option that keeps its default
};

void PrintTo(const stop_case& c, std::ostream* os) { *os << c.name; }

class GaussNewtonStop : public ::testing::TestWithParam<stop_case> {};

const std::string no_step = "-- The start point is returned without a step.";

// From the zero-gradient start every row reads Obj 2, |G| 0, |dX| 0: the
// gradient test holds at row 0 and ends the run without a step; with it
// switched off the first test that holds from row 1 on ends the run.
TEST_P(GaussNewtonStop, EndsWithTheFirstTestThatHolds)
{
  const stop_case& c = GetParam();
  matrix<double> X = column({0.0});
  const auto r = run_var_cons(c.options, flat_start_residual(), {1.0, 1.0}, {}, X);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, c.err);
  const auto rows = table_rows(r.out);
  EXPECT_EQ(rows.size(), c.rows);
  if (!rows.empty()) {
    EXPECT_EQ(rows[0], "  0       2              0              0              ");
  }
  const std::string tail = rule + "\n" + c.message + "\n" + (c.rows == 1 && c.message[3] == 'G' ? no_step + "\n" : "");
  ASSERT_GE(r.out.size(), tail.size());
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GaussNewtonStop,
    ::testing::Values(
        stop_case{"defaults_start_meets_gradient", {}, 1, "-- Gradient Norm is small enough !!!"},
        stop_case{"gradient_at_start_on_equality", make_options({{"epsx", "0"}, {"epsg", "0"}}), 1,
                  "-- Gradient Norm is small enough !!!"},
        stop_case{"step_norm", make_options({{"epsg", "-1"}}), 2, "-- Step norm is small enough !!!"},
        // |dX| = epsx = 0 does not stop (strict); the function change stops on equality
        stop_case{"function_change_on_equality", make_options({{"epsx", "0"}, {"epsg", "-1"}, {"epsf", "0"}}), 2,
                  "-- Function change is small enough !!!"},
        stop_case{"iteration_limit", make_options({{"epsx", "0"}, {"epsg", "-1"}, {"epsf", "-1"}, {"maxits", "3"}}), 3,
                  "-- More than maximumu iterations !!!"},
        stop_case{"one_iteration", make_options({{"epsg", "-1"}, {"maxits", "1"}}), 1,
                  "-- More than maximumu iterations !!!"},
        stop_case{"maxits_with_blanks",
                  make_options({{"epsx", "0"}, {"epsg", "-1"}, {"epsf", "-1"}, {"maxits", " 4 "}}), 4,
                  "-- More than maximumu iterations !!!"},
        stop_case{"maxits_not_a_number",
                  make_options({{"epsx", "0"}, {"epsg", "-1"}, {"epsf", "-1"}, {"maxits", "abc"}}), 20,
                  "-- More than maximumu iterations !!!",
                  "-- [ WARNING ] option maxits: \"abc\" is not an unsigned integer; the default 20 is used.\n"},
        stop_case{"maxits_negative", make_options({{"epsx", "0"}, {"epsg", "-1"}, {"epsf", "-1"}, {"maxits", "-2"}}),
                  20, "-- More than maximumu iterations !!!",
                  "-- [ WARNING ] option maxits: \"-2\" is not an unsigned integer; the default 20 is used.\n"},
        stop_case{"maxits_missing", make_options({{"epsx", "0"}, {"epsg", "-1"}, {"epsf", "-1"}}), 20,
                  "-- More than maximumu iterations !!!"},
        stop_case{"eps_not_a_number", make_options({{"epsx", "tiny"}, {"epsg", "-1"}}), 2,
                  "-- Step norm is small enough !!!",
                  "-- [ WARNING ] option epsx: \"tiny\" is not a number; the default 1e-05 is used.\n"}),
    [](const ::testing::TestParamInfo<stop_case>& info) { return std::string(info.param.name); });

TEST(GaussNewton, EveryVariableHeldTakesNoStep)
{
  matrix<double> X = column({5.0});
  const auto r = run_var_cons(ptree(), flat_start_residual(), {1.0, 1.0}, {{0, 0.5}}, X);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("-- nX, nF: 0, 2\n"), std::string::npos);
  EXPECT_EQ(table_rows(r.out).size(), 1u);
  EXPECT_EQ(last_line(r.out), no_step);
  EXPECT_EQ(X(0), 0.5);
}

// r = atan(x): from |x| > 1.39 every full step overshoots and raises the
// objective, so the start is the best iterate.
func_ptr atan_residual()
{
  return make_coded(
      1, 1, std::vector<std::pair<int, int>>{{0, 0}}, [](const double* x, double* F) { F[0] = std::atan(x[0]); },
      [](const double* x, double* J) { J[0] = 1.0 / (1.0 + x[0] * x[0]); });
}

TEST(GaussNewton, StepsThatRaiseTheObjectiveReturnTheBestIterate)
{
  const ptree options = make_options({{"epsx", "0"}, {"epsg", "-1"}, {"epsf", "-1"}, {"maxits", "3"}});
  for (const char* mode : {"active", "silent"}) {
    SCOPED_TRACE(mode);
    matrix<double> X = column({2.0});
    tess_test::flushed_warnings();
    const auto r = run_var_cons(options, atan_residual(), {1.0}, {}, X, mode);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(X(0), 2.0);
    EXPECT_EQ(r.err, "");
    // Counted, printed when the run ends.
    EXPECT_EQ(tess_test::flushed_warnings(),
              "-- [ WARNING ] Gauss-Newton: a step raised the objective; the lowest iterate is returned (3 times, "
              "first at a solve that returned its iterate of iteration 0, Obj 1.22578)\n");
  }
  matrix<double> Y = column({2.0});
  const auto r = run_plain(options, atan_residual(), {1.0}, Y);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Y(0), 2.0);
  EXPECT_TRUE(tess_test::contains(tess_test::flushed_warnings(),
                                  "raised the objective; the lowest iterate is returned (3 times"));

  // From a start where the steps converge nothing is reported.
  matrix<double> Z = column({0.5});
  const auto fine = run_var_cons(make_options({{"epsx", "1e-12"}}), atan_residual(), {1.0}, {}, Z);
  EXPECT_EQ(fine.status, 0);
  EXPECT_EQ(fine.err, "");
  EXPECT_NEAR(Z(0), 0.0, 1e-9);
}

// x0 + x1 = 3 and x0 - x1 = 1, fine at the start; the Jacobian turns NaN
// once x0 has moved away from its start. With a Cholesky factor allowed, the
// factorisation refuses it and conjugate gradients, taking over, fail on it.
func_ptr nan_after_first_step_residual()
{
  return make_coded(
      2, 2, std::vector<std::pair<int, int>>{{0, 0}, {0, 1}, {1, 0}, {1, 1}},
      [](const double* x, double* F) {
        F[0] = x[0] + x[1] - 3;
        F[1] = x[0] - x[1] - 1;
      },
      [](const double* x, double* J) {
        J[0] = x[0] > 1.5 ? std::numeric_limits<double>::quiet_NaN() : 1.0;
        J[1] = J[2] = 1.0;
        J[3] = -1.0;
      });
}

struct failure_case {
  const char* name;
  func_ptr f;
  std::vector<double> w;
  std::unordered_map<size_t, double> fixed;
  ptree options;
  std::vector<double> start;
  std::vector<double> after;  // X afterwards
  const char* out_tail;       // end of the standard output
  const char* err;            // the whole error stream
};

void PrintTo(const failure_case& c, std::ostream* os) { *os << c.name; }

func_ptr dense_jacobian_residual()
{
  auto f = std::make_shared<tess_test::coded_residual>(
      2, 1, std::vector<std::pair<int, int>>{}, [](const double*, double* F) { F[0] = 1; },
      [](const double*, double*) {});
  f->dense_jacobian = true;
  return f;
}

class GaussNewtonFailure : public ::testing::TestWithParam<failure_case> {};

TEST_P(GaussNewtonFailure, ReportsAndReturnsOne)
{
  const failure_case& c = GetParam();
  for (const std::string mode : {"active", "silent"}) {
    matrix<double> X(c.start.size(), 1);
    for (size_t k = 0; k < c.start.size(); ++k) X(k) = c.start[k];
    const auto r = run_var_cons(c.options, c.f, c.w, c.fixed, X, mode);
    EXPECT_EQ(r.status, 1) << mode;
    EXPECT_EQ(r.err, c.err) << mode;
    const std::string tail = c.out_tail;
    const bool size_warning = tail.find("WARNING") != std::string::npos;
    if (mode == "silent") {
      EXPECT_EQ(r.out, size_warning ? tail : "");
    } else {
      ASSERT_GE(r.out.size(), tail.size());
      EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail) << r.out;
    }
    ASSERT_EQ(X.size(), static_cast<long>(c.after.size()));
    for (size_t k = 0; k < c.after.size(); ++k) EXPECT_NEAR(X(k), c.after[k], 1e-12) << mode << " " << k;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GaussNewtonFailure,
    ::testing::Values(
        failure_case{"dense_jacobian",
                     dense_jacobian_residual(),
                     {1.0},
                     {{1, 4.0}},
                     {},
                     {1.0, 2.0},
                     {1.0, 2.0},
                     "# ...\n",
                     "-- [ ERROR ] the Jacobian matrix is not dense about the func.\n"},
        failure_case{"x_size_mismatch",
                     flat_start_residual(),
                     {1.0, 1.0},
                     {},
                     {},
                     {3.0, 3.0},
                     {3.0, 3.0},
                     "# [ WARNING ] the input X is not compatible with obj func.\n",
                     ""},
        failure_case{"zero_iterations",
                     square_root_residual(),
                     {1.0},
                     {{1, 2.0}},
                     make_options({{"maxits", "0"}}),
                     {1.0, 7.0},
                     {1.0, 2.0},
                     "-- nX, nF: 1, 1\n",
                     "-- [ ERROR ] please set the right maximum iterations !\n"},
        failure_case{"fixed_index_out_of_range",
                     flat_start_residual(),
                     {1.0, 1.0},
                     {{1, 0.0}},
                     {},
                     {3.0},
                     {3.0},
                     "# ...\n",
                     "-- [ ERROR ] fixed variable 1 is out of range (1 variables).\n"},
        failure_case{"weights_do_not_match",
                     flat_start_residual(),
                     {1.0},
                     {},
                     {},
                     {3.0},
                     {3.0},
                     "# ...\n",
                     "-- [ ERROR ] the weights (1) do not match the rows of the func (2).\n"},
        // One good step to (2, 1), then a NaN Jacobian: X keeps (2, 1).
        failure_case{"nan_jacobian",
                     nan_after_first_step_residual(),
                     {1.0, 1.0},
                     {},
                     {},
                     {0.0, 0.0},
                     {2.0, 1.0},
                     "-------------------------------------------------\n",
                     "-- [ ERROR ] solve Fail !!!\n-- [ ERROR ] conjugate gradients: DIVERGED_NANORINF.\n"},
        failure_case{"nan_jacobian_after_cholesky_steps",
                     nan_after_first_step_residual(),
                     {1.0, 1.0},
                     {},
                     make_options({{"linear_solver/factor_limit", "64"}}),
                     {0.0, 0.0},
                     {2.0, 1.0},
                     "-------------------------------------------------\n",
                     "-- [ ERROR ] solve Fail !!!\n-- [ ERROR ] conjugate gradients: DIVERGED_NANORINF.\n"}),
    [](const ::testing::TestParamInfo<failure_case>& info) { return std::string(info.param.name); });

// Third differences of a chain of n variables (the first three anchored at
// 0) against a rough target: J^T J is so ill-conditioned that conjugate
// gradients stop at PETSc's limit of 10000 iterations.
func_ptr third_difference_residual(int n)
{
  const double c[4] = {-1, 3, -3, 1};
  std::vector<std::pair<int, int>> structure;
  for (int i = 0; i < 3; ++i) structure.emplace_back(i, i);
  for (int i = 0; i + 3 < n; ++i)
    for (int j = 0; j < 4; ++j) structure.emplace_back(3 + i, i + j);
  return make_coded(
      n, n, structure,
      [n, c](const double* x, double* F) {
        for (int i = 0; i < 3; ++i) F[i] = x[i];
        for (int i = 0; i + 3 < n; ++i) {
          F[3 + i] = -((i % 7) - 3.0);
          for (int j = 0; j < 4; ++j) F[3 + i] += c[j] * x[i + j];
        }
      },
      [n, c](const double*, double* J) {
        for (int i = 0; i < 3; ++i) J[i] = 1.0;
        for (int i = 0; i + 3 < n; ++i)
          for (int j = 0; j < 4; ++j) J[3 + 4 * i + j] = c[j];
      });
}

// The factor limit (MiB) and the bound on the unknowns that are factorised
// at any cost, as options.
struct factor_choice {
  const char* limit;
  const char* direct_max_unknowns;
};

ptree factor_options(const factor_choice& c)
{
  return make_options({{"maxits", "2"},
                       {"linear_solver/factor_limit", c.limit},
                       {"linear_solver/direct_max_unknowns", c.direct_max_unknowns}});
}

// With no room for a Cholesky factor (none allowed, the default, or one
// estimated larger than the limit) and more unknowns (300) than are
// factorised at any cost, the steps go to conjugate gradients.
TEST(GaussNewton, StepAtTheConjugateGradientLimitIsKeptWithOneWarning)
{
  const int n = 300;
  for (const factor_choice& c : {factor_choice{"0", "0"}, {"0.001", "0"}, {"0", "299"}, {"0.001", "299"}}) {
    SCOPED_TRACE(std::string(c.limit) + " MiB, direct up to " + c.direct_max_unknowns);
    matrix<double> X(n, 1);
    const auto r = run_var_cons(factor_options(c), third_difference_residual(n), std::vector<double>(n, 1.0), {}, X);
    EXPECT_EQ(r.status, 0);
    // One line, after the table, however many steps met the limit.
    EXPECT_EQ(r.err.rfind("-- [ WARNING ] conjugate gradients stopped at their iteration limit in ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(" of 2 steps; those steps were kept.\n"), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
    EXPECT_EQ(last_line(r.out), "-- More than maximumu iterations !!!");
    expect_two_rows_dropping_hundredfold(r.out);
  }
}

// The same system by a Cholesky factor: no iteration limit. A factor within
// the limit is taken, and so is any factor of at most direct_max_unknowns
// unknowns, with no limit or one it exceeds.
TEST(GaussNewton, CholeskyStepsSolveAnIllConditionedSystem)
{
  const int n = 300;
  for (const factor_choice& c : {factor_choice{"64", "0"}, {"0", "300"}, {"0.001", "300"}}) {
    SCOPED_TRACE(std::string(c.limit) + " MiB, direct up to " + c.direct_max_unknowns);
    matrix<double> X(n, 1);
    const auto r = run_var_cons(factor_options(c), third_difference_residual(n), std::vector<double>(n, 1.0), {}, X);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    expect_two_rows_dropping_hundredfold(r.out);
  }
}

// Both rows read only s = 0.1 x0 + 0.3 x1 (with rounding: 0.3 is not 3 times
// 0.1 in binary), so JᵀJ is singular and its second pivot is rounding. The
// least-squares optimum is s = 0.48; from the origin the least-norm step
// lands on (0.48, 1.44). A factor shifted by 1e-13 alone would add an error
// of about 1e-3 along (3, -1), of the rounding's sign.
func_ptr one_combination_residual()
{
  return make_coded(
      2, 2, std::vector<std::pair<int, int>>{{0, 0}, {0, 1}, {1, 0}, {1, 1}},
      [](const double* x, double* F) {
        F[0] = 0.1 * x[0] + 0.3 * x[1] - 1;
        F[1] = 0.2 * x[0] + 0.6 * x[1] - 0.7;
      },
      [](const double*, double* J) {
        J[0] = 0.1;
        J[1] = 0.3;
        J[2] = 0.2;
        J[3] = 0.6;
      });
}

TEST(GaussNewton, SingularNormalMatrixGivesTheLeastNormStep)
{
  matrix<double> X = column({0.0, 0.0});
  const auto r = run_var_cons(make_options({{"epsx", "1e-12"}, {"linear_solver/factor_limit", "64"}}),
                              one_combination_residual(), {1.0, 1.0}, {}, X);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NEAR(0.1 * X(0) + 0.3 * X(1), 0.48, 1e-9);
  // Along (3, -1) the step is rounding over the shift: about 1e-6 here.
  EXPECT_NEAR(X(0), 0.48, 1e-5);
  EXPECT_NEAR(X(1), 1.44, 1e-5);

  // Conjugate gradients reach the optimum too, not necessarily the least-norm point.
  X = column({0.0, 0.0});
  const auto cg = run_var_cons(make_options({{"epsx", "1e-12"}, {"linear_solver/factor_limit", "0"}}),
                               one_combination_residual(), {1.0, 1.0}, {}, X);
  EXPECT_EQ(cg.status, 0) << cg.err;
  EXPECT_NEAR(0.1 * X(0) + 0.3 * X(1), 0.48, 1e-9);
}

// The plain solver has no shift of its own: a variable whose Jacobian column
// is zero leaves a zero diagonal entry in JᵀJ (on which SOR-preconditioned
// conjugate gradients break down); the factor's shift still makes the step,
// and the variable stays where it was.
TEST(GaussNewton, PlainSolverStepsWhenARowlessVariableZeroesTheDiagonal)
{
  const func_ptr f = make_coded(
      2, 1, std::vector<std::pair<int, int>>{{0, 0}, {0, 1}}, [](const double* x, double* F) { F[0] = x[0] - 1; },
      [](const double*, double* J) {
        J[0] = 1.0;
        J[1] = 0.0;
      });
  matrix<double> X = column({0.0, 5.0});
  const auto r = run_plain(make_options({{"epsx", "1e-12"}, {"linear_solver/factor_limit", "64"}}), f, {1.0}, X);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NEAR(X(0), 1.0, 1e-12);
  EXPECT_EQ(X(1), 5.0);
}

TEST(GaussNewton, PlainSolverKeepsTheStartAfterAFailedSolve)
{
  matrix<double> X = column({0.0, 0.0});
  const auto r = run_plain(ptree(), nan_after_first_step_residual(), {1.0, 1.0}, X);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(table_rows(r.out).size(), 2u);
  EXPECT_EQ(last_line(r.out), rule);
  EXPECT_EQ(X(0), 0.0);
  EXPECT_EQ(X(1), 0.0);
}

}  // namespace
