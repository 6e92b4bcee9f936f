#pragma once
// Linear solvers for the damped Newton systems (H + lambda I) p = rhs, H the
// symmetric Hessian in compressed rows with every diagonal entry stored.
#include "tools/velk/energy.hpp"

#include <memory>
#include <string>
#include <vector>

namespace velk {

class newton_solver {
 public:
  enum result { solved = 0, not_positive = 1, failed = 2 };
  virtual ~newton_solver() = default;
  virtual const char* name() const = 0;
  // Damping (relative to the largest diagonal entry of H) to start from and
  // never go below. An iterative solver needs more: a nearly singular system
  // would run it to its iteration limit.
  virtual double initial_damping() const = 0;
  virtual double least_damping() const = 0;
  // p receives the solution (n values). not_positive: the damped matrix is
  // not positive definite (more damping may help); failed: anything else,
  // including an iterative solve that stopped at its iteration limit.
  virtual result solve(const sym_csr& H, double lambda, const std::vector<double>& rhs, std::vector<double>& p) = 0;
};

// Sparse Cholesky in this process; the pattern is analysed once per run.
// With group > 1 the unknowns come in groups of that many consecutive ones
// (one mesh element's), which the ordering of a large system keeps together.
std::unique_ptr<newton_solver> make_cholesky_solver(int group = 1);

// Conjugate gradients of the varnel plug-in with the given PETSc
// preconditioner; null, with `why` set, when the plug-in cannot be used.
std::unique_ptr<newton_solver> make_varnel_solver(const std::string& preconditioner, std::string& why);

}  // namespace velk
