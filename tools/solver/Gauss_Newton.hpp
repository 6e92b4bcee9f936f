#pragma once
// Gauss-Newton minimisation of weighted squared residuals,
// Obj(x) = sum_i (w_i f_i(x))^2, with chosen variables held fixed.
//
// Each iteration takes one full step dX solving (J^T J + 1e-13 I) dX = -J^T F
// over the free variables, without line search: by a sparse Cholesky factor
// (CHOLMOD; the pattern analysed once per run, a shift of 1e-10 of the
// largest diagonal entry so that a singular J^T J still factorises, taken
// back by one refinement) when the factor fits linear_solver/factor_limit
// MiB (default 0: never) and costs at most 4000 flops per entry of J^T J's
// lower triangle to factorise, or at any size and cost when there are at most
// linear_solver/direct_max_unknowns unknowns (default 0); else, or once a
// factorisation fails, by conjugate gradients (tools/solver/linear_solver).
// Options (an option tree, "<name>.value"): epsx, epsf, epsg (default 1e-5
// each), maxits (default 20), factor_limit, direct_max_unknowns,
// linear_solver/preconditioner of conjugate gradients ("icc": incomplete
// Cholesky; otherwise SOR). Unless the mode is "silent",
// a parameter block and the iteration table go to the standard output; the
// table's header line ("GN-Iter ...") and closing line of dashes are read back
// from captured logs by the quality report.
#include "matrix/matrix.hpp"
#include "tools/solver/math_func.hpp"
#include "tools/solver/row_weights.hpp"
#include "tools/solver/shift_spmat.hpp"

#include <boost/property_tree/ptree_fwd.hpp>

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace tolv::solver {

using func_ptr = std::shared_ptr<qorin::math_func::math_func_t<double, int>>;

// The failure codes of the Gauss-Newton solvers.
namespace gauss_newton_code {
constexpr int misfit = 1;      // X does not fit the function
constexpr int iterations = 1;  // maxits is 0
constexpr int jacobian = 1;    // the Jacobian pattern cannot be built
constexpr int step = 1;        // a step's linear solve failed
}  // namespace gauss_newton_code

// f: nf rows over nx variables, value pattern with one entry per row and a
// sparse Jacobian pattern. w: one weight per row (held by row or by runs).
// fixed: variable index -> value it is held at. X: rows x cols = nx, start
// point in, result out (element k of its column-ordered buffer is variable
// k).
// Returns 0 when a stopping test or the iteration limit ends the iteration,
// 1 on failure (bad input or a failed linear solve). Once the input has been
// accepted, X holds the fixed values and the last accepted iterate however
// the call ends. affine_rows: f's first rows are affine in X (their
// Jacobian never changes), so JᵀJ's share of them is summed once.
int Gauss_Newton_with_var_cons(const boost::property_tree::ptree& options, const func_ptr& f, const row_weights& w,
                               const std::unordered_map<size_t, double>& fixed, pelmora::matrix::matrix<double>& X,
                               std::string mode, size_t affine_rows = 0);

// The same over all variables: no fixed variables, no 1e-13 shift, always
// prints. X is written when the iteration ends normally; after a failed linear
// solve it keeps its start values.
int Gauss_Newton(const boost::property_tree::ptree& options, const func_ptr& f, const row_weights& w,
                 pelmora::matrix::matrix<double>& X);

}  // namespace tolv::solver
