#pragma once
// Start values for the periodic-field solvers: the unit vector that makes a
// function's linearisation smallest (an eigenvector of the smallest eigenvalue
// of J^T J), found by inverse iteration with a sparse Cholesky factor.
#include "matrix/matrix.hpp"
#include "tools/solver/math_func.hpp"

#include <Eigen/SparseCore>
#include <boost/property_tree/ptree_fwd.hpp>

#include <cstddef>
#include <memory>
#include <unordered_map>
#include <functional>
#include <vector>

namespace tolv::morse {

// The shift added to the diagonal of a matrix whose smallest eigenvectors are
// sought, so that its factorisation exists.
constexpr double eigen_shift = 1e-12;

using sparse_matrix = Eigen::SparseMatrix<double, Eigen::ColMajor, int>;
using func_ptr = std::shared_ptr<qorin::math_func::math_func_t<double, int>>;

// The failure codes of the eigen solvers and their helpers.
namespace eigen_solver_code {
constexpr int misfit = 1;         // X, w or an index does not fit the function
constexpr int jacobian = 1;       // the Jacobian cannot be built
constexpr int factorisation = 1;  // the Cholesky factorisation fails, also after the retry
constexpr int solve = 1;          // the Cholesky solve fails
}  // namespace eigen_solver_code

// Start point for the periodic-field solvers. The Jacobian J of f (nf rows,
// nx variables) is evaluated at X (element k of X's column-ordered buffer is
// variable k, X holds at least nx elements); the variables in zero_vars
// (duplicates allowed) are held at 0 and the others get the eigenvector of the
// smallest eigenvalue of s^2 J^T J + 1e-12 I (smallest_eigenvector below).
// Then every column of X whose norm exceeds 1e-10 is scaled to unit length;
// elements beyond nx are left as they are. Prints "-- X size: " and
// "-- zero variable number: " lines. options are not read. Returns 0; 1
// after an error line when an index of zero_vars is not below nx, X is too
// small, f gives no Jacobian pattern or a dense one, or the factorisation
// fails twice (X is then unchanged). `f_read` (when given) is called once J^T J
// is formed, before the factorisation: f is not read after it, so a caller
// may free f and what it points into there, beside the largest block of the
// run. A refused factorisation makes J and J^T J again for its retry, from f,
// or, once f_read has been called, from the function f_again returns (the
// same values; f_read is then called again); 1 after an error line when f was
// freed and there is no f_again.
int eigen_solver(const boost::property_tree::ptree& options, const func_ptr& f, double s,
                 const std::vector<size_t>& zero_vars, pelmora::matrix::matrix<double>& X,
                 const std::function<void()>& f_read = nullptr, const std::function<func_ptr()>& f_again = nullptr);

// Scales every column of X whose Euclidean length exceeds 1e-10 to unit
// length; shorter columns stay as they are.
void normalise_columns(pelmora::matrix::matrix<double>& X);

// One solve instead of the iteration: the first nx elements of X become the
// minimiser of s^2 sum_i (w_i (J x)_i)^2 + sum over held k of (x_k -
// held[k])^2 + 1e-12 |x|^2, J evaluated at X. Returns 0; 1 after an error line
// when w does not have nf entries, a held index is not below nx, X is too
// small or the factorisation fails twice (X unchanged).
int eigen_solver_with_lin_cons(const boost::property_tree::ptree& options, const func_ptr& f,
                               const std::vector<double>& w, double s, const std::unordered_map<size_t, double>& held,
                               pelmora::matrix::matrix<double>& X);

// Inverse iteration (at most 20 steps) on A = s^2 J^T J + 1e-12 I from a
// pseudo-random unit start drawn with the C library's rand() (one draw per
// column of J, never seeded: every run draws the same sequence). w receives
// J.cols() values. Returns 0, or 1 after an error line when A cannot be
// factorised even with a larger diagonal shift, or a solve fails.
int smallest_eigenvector(const sparse_matrix& J, double s, std::vector<double>& w);

// Solves (s^2 J^T J + H + 1e-12 I) x = h once, where H has 1 on the diagonal
// of every held variable and h holds the held values: x minimises
// s^2 |J x|^2 + sum over held k of (x_k - held[k])^2 + 1e-12 |x|^2. Held
// indices must be below J.cols(). x receives J.cols() values. 0, or 1 after
// an error line as above.
int solve_pulled_towards(const sparse_matrix& J, double s, const std::unordered_map<size_t, double>& held,
                         std::vector<double>& x);

}  // namespace tolv::morse
