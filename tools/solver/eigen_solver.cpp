#include "tools/solver/eigen_solver.hpp"

#include "tools/solver/cholmod_factor.hpp"
#include "tools/solver/shift_spmat.hpp"

#include <Eigen/Core>

#include <cmath>
#include <cstdlib>
#include <iostream>

namespace tolv::morse {
namespace {

// A = s^2 J^T J, scaled entry by entry by s twice.
sparse_matrix scaled_normal_matrix(const sparse_matrix& J, double s)
{
  sparse_matrix A = J.transpose() * J;
  A *= s;
  A *= s;
  return A;
}

double largest_diagonal(const sparse_matrix& A)
{
  double largest = 0.0;
  for (int j = 0; j < A.outerSize(); ++j)
    for (sparse_matrix::InnerIterator it(A, j); it; ++it)
      if (it.row() == j && !(it.value() <= largest)) largest = it.value();  // NaN wins
  return largest;
}

// Factorises A; when that fails, once more with 1e-8 times the largest
// diagonal entry added to the diagonal. 0 on success, else 1 after an error
// line.
int factorize_with_retry(tolv::solver::cholmod_llt& llt, const sparse_matrix& A)
{
  int status = llt.factorize(A);
  if (status == 1) {
    const double shift = 1e-8 * largest_diagonal(A);
    std::cout << "-- [ WARNING ] eigen solver: Cholesky factorisation failed, retrying with diagonal shift "
              << shift << std::endl;
    status = llt.refactorize(A, shift);
  }
  if (status != 0) {
    std::cerr << "-- [ ERROR ] eigen solver: Cholesky factorisation failed"
              << (status == 1 ? " (matrix not positive definite)." : " (CHOLMOD error).") << std::endl;
    return 1;
  }
  return 0;
}

int report_failed_solve()
{
  std::cerr << "-- [ ERROR ] eigen solver: Cholesky solve failed." << std::endl;
  return 1;
}

}  // namespace

int smallest_eigenvector(const sparse_matrix& J, double s, std::vector<double>& w)
{
  const int n = static_cast<int>(J.cols());
  sparse_matrix A = scaled_normal_matrix(J, s);

  // Start: one rand() draw per variable, in order, mapped to [-1, 1].
  Eigen::VectorXd x(n);
  for (int k = 0; k < n; ++k) x[k] = 2.0 * static_cast<double>(std::rand()) / 2147483647.0 - 1.0;
  const double start_norm2 = x.squaredNorm();
  if (start_norm2 > 0) x /= std::sqrt(start_norm2);

  tolv::solver::shift_spmat(A, 1e-12);
  tolv::solver::cholmod_llt llt;
  if (factorize_with_retry(llt, A)) return 1;

  double q = x.dot(A * x);
  if (n > 0 && q > 1e-15) {
    Eigen::VectorXd y(n);
    for (int it = 0; it < 20; ++it) {
      if (llt.solve(x.data(), y.data())) return report_failed_solve();
      x = y / y.norm();
      q = x.dot(A * x);
      if (!(q > 1e-15)) break;
    }
  }
  w.assign(x.data(), x.data() + n);
  return 0;
}

int solve_pulled_towards(const sparse_matrix& J, double s,
                         const std::unordered_map<size_t, double>& held, std::vector<double>& x)
{
  const int n = static_cast<int>(J.cols());
  sparse_matrix A = scaled_normal_matrix(J, s);

  // The pull of the held variables, then the small regularising shift.
  sparse_matrix P(n, n);
  P.reserve(Eigen::VectorXi::Constant(n, 1));
  for (const auto& entry : held) P.insert(static_cast<int>(entry.first), static_cast<int>(entry.first)) = 1.0;
  P.makeCompressed();
  A = A + P;
  tolv::solver::shift_spmat(A, 1e-12);

  Eigen::VectorXd b = Eigen::VectorXd::Zero(n);
  for (const auto& [k, value] : held) b[static_cast<Eigen::Index>(k)] = value;

  tolv::solver::cholmod_llt llt;
  if (factorize_with_retry(llt, A)) return 1;
  Eigen::VectorXd solution(n);
  if (llt.solve(b.data(), solution.data())) return report_failed_solve();
  x.assign(solution.data(), solution.data() + n);
  return 0;
}

}  // namespace tolv::morse
