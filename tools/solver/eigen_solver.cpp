#include "tools/solver/eigen_solver.hpp"

#include "tools/solver/cholmod_factor.hpp"
#include "tools/solver/free_jacobian.hpp"
#include "tools/solver/normal_matrix.hpp"
#include "tools/solver/row_jacobian.hpp"
#include "tools/solver/shift_spmat.hpp"
#include "matrix/tolerances.hpp"

#include <Eigen/Core>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>

namespace {

// A factorisation that fails is tried again with this share of the largest
// diagonal entry added to the diagonal.
constexpr double retry_shift_share = 1e-8;

}  // namespace

namespace tolv::morse {
namespace {

// The lower triangle of A = s^2 J^T J, scaled entry by entry by s twice: all
// that the factorisation reads.
sparse_matrix scaled_normal_matrix(const sparse_matrix& J, double s) { return tolv::solver::lower_normal_matrix(J, s); }

double largest_diagonal(const sparse_matrix& A)
{
  double largest = 0.0;
  for (int j = 0; j < A.outerSize(); ++j)
    for (sparse_matrix::InnerIterator it(A, j); it; ++it)
      if (it.row() == j && !(it.value() <= largest)) largest = it.value();  // NaN wins
  return largest;
}

// Factorises A, which it takes over (A is left empty: the factor is the
// largest block of the run, and neither A nor CHOLMOD's copy of it is kept
// beside it); when that fails, once more with 1e-8 times the largest diagonal
// entry added to the diagonal (shift gets what was added), on A made again by
// `remake` (the same values). 0 on success, else 1 after an error line.
int factorize_with_retry(tolv::solver::cholmod_llt& llt, sparse_matrix& A, double& shift,
                         const std::function<int(sparse_matrix&)>& remake)
{
  shift = 0.0;
  const double retry_shift = retry_shift_share * largest_diagonal(A);
  int status = llt.factorize_consuming(A);
  if (status == tolv::solver::cholmod_code::not_positive_definite) {
    shift = retry_shift;
    std::cout << "-- [ WARNING ] eigen solver: Cholesky factorisation failed, retrying with diagonal shift " << shift
              << std::endl;
    if (remake(A) != 0) return eigen_solver_code::factorisation;
    status = llt.refactorize_consuming(A, shift);
  }
  if (status != 0) {
    std::cerr << "-- [ ERROR ] eigen solver: Cholesky factorisation failed"
              << (status == tolv::solver::cholmod_code::not_positive_definite ? " (matrix not positive definite)."
                                                                              : " (CHOLMOD error).")
              << std::endl;
    return eigen_solver_code::factorisation;
  }
  return 0;
}

// Every stored value times s, twice (s^2 J^T J from J^T J, the bits of
// scaled_normal_matrix).
void scale_twice(sparse_matrix& A, double s)
{
  double* values = A.valuePtr();
  for (Eigen::Index k = 0; k < A.nonZeros(); ++k) {
    values[k] *= s;
    values[k] *= s;
  }
}

int report_failed_solve()
{
  std::cerr << "-- [ ERROR ] eigen solver: Cholesky solve failed." << std::endl;
  return eigen_solver_code::solve;
}

}  // namespace

namespace {

// Inverse iteration on A (the lower triangle of s^2 J^T J, n columns), which
// it takes over: shifted in place, then freed before the factor is made.
// `remake` makes A again (the same values, before the shift) for a retried
// factorisation; 0, or 1 after an error line. `group` tells the unknowns that
// belong together (see cholmod_llt::group_columns), or is empty.
int inverse_iteration(sparse_matrix& A, const std::function<int(sparse_matrix&)>& remake, std::vector<int> group,
                      std::vector<double>& w)
{
  const int n = static_cast<int>(A.cols());

  // Start: one rand() draw per variable, in order, mapped to [-1, 1].
  Eigen::VectorXd x(n);
  for (int k = 0; k < n; ++k) x[k] = 2.0 * static_cast<double>(std::rand()) / 2147483647.0 - 1.0;
  const double start_norm2 = x.squaredNorm();
  if (start_norm2 > 0) x /= std::sqrt(start_norm2);

  tolv::solver::shift_spmat(A, eigen_shift);
  // The Rayleigh quotient q = x^T A x stops the iteration when it vanishes.
  // After a solve (A + shift I) y = x_old and x = y / |y|, A x is
  // x_old / |y| - shift x: q needs no product with A.
  double q = x.dot(A.selfadjointView<Eigen::Lower>() * x);
  tolv::solver::cholmod_llt llt(tolv::solver::cholmod_llt::ordering::by_size);
  llt.group_columns(std::move(group));
  double shift = 0.0;
  const auto remake_shifted = [&remake](sparse_matrix& again) {
    if (const int e = remake(again)) return e;
    tolv::solver::shift_spmat(again, eigen_shift);
    return 0;
  };
  if (factorize_with_retry(llt, A, shift, remake_shifted)) return eigen_solver_code::factorisation;

  if (n > 0 && q > tolv::round_off_tolerance) {
    Eigen::VectorXd y(n);
    for (int it = 0; it < 20; ++it) {
      if (llt.solve(x.data(), y.data())) return report_failed_solve();
      const double norm = y.norm();
      q = x.dot(y) / (norm * norm) - shift;
      x = y / norm;
      if (!(q > tolv::round_off_tolerance)) break;
    }
  }
  w.assign(x.data(), x.data() + n);
  return 0;
}

}  // namespace

int smallest_eigenvector(const sparse_matrix& J, double s, std::vector<double>& w)
{
  const auto remake = [&J, s](sparse_matrix& A) {
    A = scaled_normal_matrix(J, s);
    return 0;
  };
  sparse_matrix A;
  remake(A);
  return inverse_iteration(A, remake, {}, w);
}

int solve_pulled_towards(const sparse_matrix& J, double s, const std::unordered_map<size_t, double>& held,
                         std::vector<double>& x)
{
  const int n = static_cast<int>(J.cols());
  // s^2 J^T J, the pull of the held variables, then the small regularising
  // shift.
  const auto make = [&](sparse_matrix& A) {
    A = scaled_normal_matrix(J, s);
    sparse_matrix P(n, n);
    P.reserve(Eigen::VectorXi::Constant(n, 1));
    for (const auto& entry : held) P.insert(static_cast<int>(entry.first), static_cast<int>(entry.first)) = 1.0;
    P.makeCompressed();
    A = A + P;
    tolv::solver::shift_spmat(A, eigen_shift);
    return 0;
  };
  sparse_matrix A;
  make(A);

  Eigen::VectorXd b = Eigen::VectorXd::Zero(n);
  for (const auto& [k, value] : held) b[static_cast<Eigen::Index>(k)] = value;

  tolv::solver::cholmod_llt llt(tolv::solver::cholmod_llt::ordering::by_size);
  double shift = 0.0;
  if (factorize_with_retry(llt, A, shift, make)) return eigen_solver_code::factorisation;
  Eigen::VectorXd solution(n);
  if (llt.solve(b.data(), solution.data())) return report_failed_solve();
  x.assign(solution.data(), solution.data() + n);
  return 0;
}

namespace {

using tolv::solver::free_jacobian;

bool holds_variables(const pelmora::matrix::matrix<double>& X, size_t nx)
{
  if (X.size() >= 0 && static_cast<size_t>(X.size()) >= nx) return true;
  std::cerr << "-- [ ERROR ] eigen solver: X holds " << X.size() << " values, the func has " << nx << " variables."
            << std::endl;
  return false;
}

bool index_in_range(size_t k, size_t nx, const char* what)
{
  if (k < nx) return true;
  std::cerr << "-- [ ERROR ] eigen solver: " << what << " variable " << k << " is out of range (" << nx
            << " variables)." << std::endl;
  return false;
}

}  // namespace

void normalise_columns(pelmora::matrix::matrix<double>& X)
{
  const long rows = X.rows();
  for (long c = 0; c < X.cols(); ++c) {
    double* col = X.data() + c * rows;
    double norm2 = 0.0;
    for (long r = 0; r < rows; ++r) norm2 += col[r] * col[r];
    const double norm = std::sqrt(norm2);
    if (norm > tolv::zero_tolerance)
      for (long r = 0; r < rows; ++r) col[r] /= norm;
  }
}

int eigen_solver(const boost::property_tree::ptree& /*options*/, const func_ptr& f, double s,
                 const std::vector<size_t>& zero_vars, pelmora::matrix::matrix<double>& X,
                 const std::function<void()>& f_read, const std::function<func_ptr()>& f_again)
{
  std::cout << "-- X size: " << X.rows() * X.cols() << std::endl;
  std::cout << "-- zero variable number: " << zero_vars.size() << std::endl;

  const size_t nx = f->nx();
  if (!holds_variables(X, nx)) return eigen_solver_code::misfit;
  using tolv::solver::row_jacobian;
  std::vector<int> local(nx, 0);
  for (size_t k : zero_vars) {
    if (!index_in_range(k, nx, "zero")) return eigen_solver_code::misfit;
    local[k] = row_jacobian::left_out;
  }
  int n = 0;
  for (size_t k = 0; k < nx; ++k)
    if (local[k] != row_jacobian::left_out) local[k] = n++;
  // The kept unknowns of one column of X (one vertex's) form a group,
  // numbered in order.
  std::vector<int> group(static_cast<size_t>(n));
  int groups = 0;
  for (size_t k = 0, column = 0; k < nx; ++k) {
    if (local[k] == row_jacobian::left_out) continue;
    const size_t c = k / static_cast<size_t>(X.rows());
    if (groups == 0 || c != column) ++groups;
    column = c;
    group[static_cast<size_t>(local[k])] = groups - 1;
  }

  // J by rows as the function writes it, and the lower triangle of J^T J
  // straight from it (no copy of J by columns); both are freed before the
  // factorisation, the largest allocation of the run. A retried factorisation
  // makes them again (from f as f_again gives it back when f_read freed it).
  bool freed = false;
  const auto make = [&](sparse_matrix& A) {
    {
      // A copy of the pointer, dropped before f_read.
      const func_ptr g = freed && f_again ? f_again() : f;
      if (!g) {
        std::cerr << "-- [ ERROR ] eigen solver: the function is freed and cannot be made again." << std::endl;
        return eigen_solver_code::jacobian;
      }
      row_jacobian jacobian;
      if (jacobian.build(*g, local, static_cast<size_t>(n))) return eigen_solver_code::jacobian;
      jacobian.update(*g, X.data(), nullptr);
      tolv::solver::normal_matrix normal;
      normal.build(jacobian, true, true);
      A.swap(normal.H);
      scale_twice(A, s);
    }
    if (f_read) {
      f_read();
      freed = true;
    }
    return 0;
  };
  sparse_matrix A;
  if (const int e = make(A)) return e;
  std::vector<double> w;
  if (inverse_iteration(A, make, std::move(group), w)) return eigen_solver_code::factorisation;
  for (size_t k = 0; k < nx; ++k)
    X.data()[k] = local[k] == row_jacobian::left_out ? 0.0 : w[static_cast<size_t>(local[k])];
  normalise_columns(X);
  return 0;
}

int eigen_solver_with_lin_cons(const boost::property_tree::ptree& /*options*/, const func_ptr& f,
                               const std::vector<double>& w, double s, const std::unordered_map<size_t, double>& held,
                               pelmora::matrix::matrix<double>& X)
{
  const size_t nx = f->nx();
  if (!holds_variables(X, nx)) return eigen_solver_code::misfit;
  free_jacobian jacobian;
  if (jacobian.make_pattern(*f)) return eigen_solver_code::jacobian;
  if (w.size() != f->nf()) {
    std::cerr << "-- [ ERROR ] weight is not compatible with func Jacbobian." << std::endl;
    return eigen_solver_code::misfit;
  }
  for (const auto& entry : held)
    if (!index_in_range(entry.first, nx, "held")) return eigen_solver_code::misfit;

  std::vector<size_t> all(nx);
  for (size_t k = 0; k < nx; ++k) all[k] = k;
  if (jacobian.build(all, nx)) return eigen_solver_code::jacobian;
  jacobian.update(*f, X.data(), w.data());
  std::cout << "-- get jacobian ..." << std::endl;

  std::vector<double> x;
  if (solve_pulled_towards(jacobian.J, s, held, x)) return eigen_solver_code::factorisation;
  std::copy(x.begin(), x.end(), X.data());
  return 0;
}

}  // namespace tolv::morse
