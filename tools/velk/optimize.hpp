#pragma once
// velk: unconstrained minimisation of an energy of the function framework.
//
// This is the interface of the shared library libvelk-optimizer. The energy is
// a scalar function (one row) with a dense value and gradient and, as a rule, a
// sparse Hessian listing both triangles (the `sum` builder makes such
// functions). The minimiser is a damped Newton method with a backtracking line
// search; it takes an L-BFGS step instead where the Hessian is missing, a
// linear solve fails or stops at its iteration limit, or the Newton step does
// not descend. Every accepted point lowers the energy, so the result is never
// worse than the start.
//
// Options (each read as "<key>.value"; missing or unreadable keys take the
// default):
//   maxits      iteration limit (accepted steps), default 200
//   epsg        stop when the Euclidean gradient norm is <= epsg, default 1e-6
//   epsf        stop when a full step changes the energy by no more than
//               epsf * max(|E_old|, |E_new|), default 1e-6
//   epsx        stop when a full step is shorter than epsx, default 1e-6
//   lbfgs-len   L-BFGS memory length, default 7
//   linear_solver/type   "PETsc": solve the Newton systems with the
//               conjugate-gradient solver of the varnel plug-in (see
//               docs/velk.md); absent: the in-process sparse Cholesky solver; any
//               other value: the in-process solver after one warning line
//   linear_solver/pc     PETSc preconditioner of the plug-in, default "jacobi"
//   linear_solver/group  the unknowns come in groups of this many consecutive
//               ones (one mesh element's, 1 to 64), default 1: the in-process
//               solver orders a large system by the graph of the groups
// The keys "package", "alg" and "iter" that callers put are accepted and not
// used.
#include "matrix/dense_matrix.hpp"
#include "tools/solver/math_func.hpp"

#include <boost/property_tree/ptree_fwd.hpp>

#include <memory>
#include <vector>

// The library exports only what is declared with VELK_EXPORT.
#define VELK_EXPORT __attribute__((visibility("default")))

namespace velk {

namespace opt {
// Per-iteration callbacks; not supported by this implementation (pass null).
struct callbacks;
}  // namespace opt

using energy_func = qorin::math_func::math_func_t<double, int>;
using func_list = std::vector<std::shared_ptr<energy_func>>;

// Result codes of optimize.
enum optimize_status : int {
  OPT_OK = 0,               // converged, iteration limit reached or no further decrease
  OPT_BAD_INPUT = 1,        // not one row, x of the wrong size, no gradient pattern,
                            // constraints or callbacks given
  OPT_NOT_FINITE = 2,       // energy or gradient not finite (or failing) at the start
  OPT_NOT_FINITE_NEAR = 3,  // every trial point near the current one is not finite
};

// Minimises f starting from x (nx(f) values in storage order); x receives the
// best point found. The constraint lists and callbacks must be null.
VELK_EXPORT int optimize(const energy_func& f, pelmora::matrix::matrix<double>& x,
                         const boost::property_tree::ptree& options, const func_list* equalities,
                         const func_list* inequalities, opt::callbacks* callbacks);

}  // namespace velk
