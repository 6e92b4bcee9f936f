#include "psi/flagged_eigen_solver.hpp"

#include "tools/solver/cholmod_factor.hpp"
#include "tools/solver/eigen_solver.hpp"
#include "tools/solver/free_jacobian.hpp"
#include "tools/solver/shift_spmat.hpp"
#include "matrix/tolerances.hpp"

#include <Eigen/Core>
#include <Eigen/SparseCore>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>

namespace tolv {
namespace morse {

namespace {

using tolv::solver::free_jacobian;
using sparse = free_jacobian::sparse_matrix;

// Column of the reduced system for every psi variable by its vertex flag
// (free_jacobian::left_out for a held component); h gets the kept count.
// Returns false after the error line for a flag outside the table.
bool reduced_columns(const std::vector<char>& flags, std::vector<size_t>& column_of, size_t& h)
{
  column_of.assign(4 * flags.size(), free_jacobian::left_out);
  h = 0;
  for (size_t v = 0; v < flags.size(); ++v) {
    size_t kept = 0;
    switch (flags[v]) {
      case 'o':
      case 's':
        kept = 4;
        break;
      case 'b':
      case 'f':
        kept = 3;
        break;
      case 'c':
        kept = 1;
        break;
      default:
        std::cerr << "-- [ ERROR ] Unknown type of vert flag: " << flags[v] << std::endl;
        return false;
    }
    for (size_t c = 0; c < kept; ++c) column_of[4 * v + c] = h++;
  }
  return true;
}

double largest_abs_diagonal(const sparse& A)
{
  double largest = 0.0;
  for (int j = 0; j < A.outerSize(); ++j)
    for (sparse::InnerIterator it(A, j); it; ++it)
      if (it.row() == j) largest = std::max(largest, std::fabs(it.value()));
  return largest;
}

int fail(const char* what)
{
  std::cerr << "-- [ ERROR ] eigen solver with flag: " << what << std::endl;
  return flagged_eigen_code::failed;
}

}  // namespace

int eigen_solver_with_flag(const psi_func_ptr& energy, double scale, const std::vector<char>& flags,
                           pelmora::matrix::matrix<double>& X)
{
  std::cout << "# [ WARNING ] NOT USE THIS VERSION EIGEN SOLVER !!!" << std::endl;

  std::vector<size_t> column_of;
  size_t h = 0;
  if (!reduced_columns(flags, column_of, h)) return flagged_eigen_code::failed;
  std::cout << "-- new system nx : " << h << std::endl;

  const size_t nx = column_of.size();
  if (!energy || energy->nx() != nx) {
    std::cerr << "-- [ ERROR ] eigen solver with flag: the energy has " << (energy ? energy->nx() : 0) << " variables, "
              << flags.size() << " vertex flags need " << nx << "." << std::endl;
    return flagged_eigen_code::failed;
  }
  if (X.size() < 0 || static_cast<size_t>(X.size()) < nx)
    return fail("X holds fewer values than the energy has variables.");
  if (!(scale >= 0.0) || !std::isfinite(scale)) return fail("the scale is not a finite number >= 0.");

  // J over the kept components, evaluated at X; entries of held components
  // are dropped.
  free_jacobian jacobian;
  if (jacobian.make_pattern(*energy) || jacobian.build(column_of, h)) return flagged_eigen_code::failed;
  jacobian.update(*energy, X.data(), nullptr);
  std::cout << "-- get jacobian ..." << std::endl;

  // A = scale J^T J: the scale enters once.
  sparse A = jacobian.J.transpose() * jacobian.J;
  A *= scale;
  std::cout << "-- A.rows " << A.rows() << ", A.cols " << A.cols() << std::endl;

  std::cout << "-- start to shift ..." << std::endl;
  const Eigen::Index n = static_cast<Eigen::Index>(h);
  Eigen::VectorXd x(n);
  for (Eigen::Index k = 0; k < n; ++k) x[k] = 2.0 * static_cast<double>(std::rand()) / 2147483647.0 - 1.0;
  const double start_norm = x.norm();
  if (start_norm > 0) x /= start_norm;
  const double max_diag = largest_abs_diagonal(A);
  tolv::solver::shift_spmat(A, eigen_shift);
  std::cout << "-- max diag of A: " << max_diag << std::endl;

  std::cout << "-- start to solve ..." << std::endl;
  tolv::solver::cholmod_llt llt;
  if (llt.factorize(A) != 0) return fail("the Cholesky factorisation failed.");

  // Inverse iteration, x normalised in the norm of A; stops when A x is
  // lambda x to 1e-10 in every entry, after 500 steps at the most.
  Eigen::VectorXd y(n);
  for (int it = 0; it < 500 && n > 0; ++it) {
    if (llt.solve(x.data(), y.data())) return fail("a Cholesky solve failed.");
    const double s = std::sqrt(std::fabs(y.dot(A * y)));
    if (!(s > 0.0) || !std::isfinite(s)) return fail("the iterate vanished in the norm of A.");
    x = y / s;
    const Eigen::VectorXd Ax = A * x;
    const double lambda = x.dot(Ax);
    const Eigen::VectorXd r = Ax - lambda * x;
    const double hi = r.maxCoeff(), lo = r.minCoeff();
    const double tol = std::fabs(hi) >= std::fabs(lo) ? std::fabs(hi) : std::fabs(lo);
    std::cout << "-- tol : " << tol << std::endl;
    if (tol <= tolv::zero_tolerance) break;
  }
  std::cout << "-- solve end." << std::endl;

  size_t zeros = 0;
  for (size_t k = 0; k < nx; ++k) {
    const bool held = column_of[k] == free_jacobian::left_out;
    X.data()[k] = held ? 0.0 : x[static_cast<Eigen::Index>(column_of[k])];
    zeros += held;
  }
  std::cout << "-- set zero term : " << zeros << std::endl;

  // One column per flag, scaled to unit length unless it vanishes.
  normalise_columns(X);
  return 0;
}

}  // namespace morse
}  // namespace tolv
