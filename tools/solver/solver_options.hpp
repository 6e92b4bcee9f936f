#pragma once
// The option tree handed to the Gauss-Newton solver (tools/solver/Gauss_Newton.hpp)
// and the outside optimiser (tools/velk/optimize.hpp), built from one set
// of settings so that every caller writes the same keys in the same order:
// package, alg, iter, lbfgs-len, linear_solver/type,
// linear_solver/preconditioner, linear_solver/factor_limit,
// linear_solver/direct_max_unknowns, maxits, epsg, epsf, epsx ("<key>.value").
#include <boost/property_tree/ptree.hpp>

#include <cstddef>

namespace tolv::solver {

struct solve_settings {
  int iter = 200;                        // accepted by both solvers, not used
  int lbfgs_len = 7;                     // L-BFGS memory of the optimiser; 0 leaves the key out
  const char* linear_solver = "PETsc";   // nullptr leaves the key out
  const char* preconditioner = nullptr;  // "icc" for the Gauss-Newton solver; nullptr leaves it out
  int maxits = 100;
  double epsg = 1e-3;
  double epsf = 1e-4;
  double epsx = 1e-4;
  double factor_limit = 0;  // MiB for the Gauss-Newton solver's Cholesky factor; 0 leaves the key out
  // Unknowns up to which the Gauss-Newton solver factorises whatever the
  // cost; 0 leaves the key out.
  size_t direct_max_unknowns = 0;
};

inline boost::property_tree::ptree solver_options(const solve_settings& s)
{
  boost::property_tree::ptree o;
  o.put("package.value", "velk");
  o.put("alg.value", "SQP");
  o.put("iter.value", s.iter);
  if (s.lbfgs_len > 0) o.put("lbfgs-len.value", s.lbfgs_len);
  if (s.linear_solver) o.put("linear_solver/type.value", s.linear_solver);
  if (s.preconditioner) o.put("linear_solver/preconditioner.value", s.preconditioner);
  if (s.factor_limit > 0) o.put("linear_solver/factor_limit.value", s.factor_limit);
  if (s.direct_max_unknowns > 0) o.put("linear_solver/direct_max_unknowns.value", s.direct_max_unknowns);
  o.put("maxits.value", s.maxits);
  o.put("epsg.value", s.epsg);
  o.put("epsf.value", s.epsf);
  o.put("epsx.value", s.epsx);
  return o;
}

}  // namespace tolv::solver
