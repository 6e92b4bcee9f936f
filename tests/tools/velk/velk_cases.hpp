#pragma once
// Problems shared by the minimiser tests and their helper program.
#include "tests/tools/velk/velk_test_energy.hpp"
#include "tools/solver/Gauss_Newton.hpp"
#include "tools/solver/func_builders.hpp"
#include "tools/solver/func_set.hpp"

#include <boost/property_tree/ptree.hpp>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace velk_test {

// A sparse, well-conditioned square system A x* = b with a known solution,
// given as the affine terms a_i . x - b_i (rows of A). Deterministic.
struct linear_system {
  size_t n = 0;
  std::vector<affine_term> rows;
  std::vector<double> solution;
};

inline linear_system make_system(size_t n, uint32_t seed = 7)
{
  uint32_t state = seed;
  auto next = [&state]() {  // uniform in [-1, 1)
    state = state * 1664525u + 1013904223u;
    return (state >> 8) * (2.0 / 16777216.0) - 1.0;
  };
  linear_system s;
  s.n = n;
  s.solution.resize(n);
  for (double& v : s.solution) v = next();
  for (size_t i = 0; i < n; ++i) {
    affine_term t;
    t.vars = {int(i)};
    t.coefs = {3.0 + next()};
    for (int k = 1; k <= 2; ++k) {
      const int j = int((i + k * 7) % n);
      if (j == int(i)) continue;
      t.vars.push_back(j);
      t.coefs.push_back(next());
    }
    double ax = 0.0;
    for (size_t k = 0; k < t.vars.size(); ++k) ax += t.coefs[k] * s.solution[size_t(t.vars[k])];
    t.b = ax;
    s.rows.push_back(t);
  }
  return s;
}

// The option tree the callers build ("linear_solver/type" only when given).
inline boost::property_tree::ptree caller_options(const char* solver_type, int maxits = 200, double eps = 1e-6)
{
  boost::property_tree::ptree t;
  t.put("package.value", "velk");
  t.put("alg.value", "SQP");
  t.put("iter.value", 200.0);
  t.put("lbfgs-len.value", 7);
  t.put("maxits.value", maxits);
  if (solver_type) t.put("linear_solver/type.value", solver_type);
  t.put("epsg.value", eps);
  t.put("epsf.value", eps);
  t.put("epsx.value", eps);
  return t;
}

// True when the shared library of that file name is mapped in this process.
inline bool library_mapped(const std::string& file_name)
{
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line))
    if (line.size() >= file_name.size() &&
        line.compare(line.size() - file_name.size(), file_name.size(), file_name) == 0)
      return true;
  return false;
}

// A Gauss-Newton solve on the program's own PETSc linear solver: residuals
// x_i - i/2 over n variables with x_0 held at 0. Returns the solver's status
// and, through `error`, the largest deviation from x_i = i/2.
inline int run_gauss_newton(double& error)
{
  using opt = tolv::function::base_qorin_func_opt<double, int>;
  const size_t n = 40;
  auto residuals = std::make_shared<opt::func_vec>();
  for (size_t i = 0; i < n; ++i) residuals->emplace_back(tolv::function::func_set::fix(n, i, 0.5 * double(i), 1.0));
  opt::func_ptr f;
  opt::cat(residuals, f);
  boost::property_tree::ptree options;
  options.put("epsg.value", 1e-10);
  options.put("maxits.value", 10);
  pelmora::matrix::matrix<double> x(int64_t(n), 1);
  const int status =
      tolv::solver::Gauss_Newton_with_var_cons(options, f, std::vector<double>(n, 1.0), {{0, 0.0}}, x, "silent");
  error = 0.0;
  for (size_t i = 0; i < n; ++i) error = std::max(error, std::abs(x.data()[i] - 0.5 * double(i)));
  return status;
}

}  // namespace velk_test
