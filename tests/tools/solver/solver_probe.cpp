// Runs one solver scenario in a fresh process and prints what it sees:
//   solver_probe session   start PETSc twice, solve, exit normally
//   solver_probe restart   start PETSc, finalise it behind the helper's back,
//                          then ask for it again (must be refused)
//   solver_probe gn_without_petsc  Gauss-Newton after PETSc was finalised:
//                          the linear solver cannot be set up
//   solver_probe background  load PETSc in the background, then solve
//   solver_probe background_exit  load PETSc in the background and end at
//                          once: the load is waited for
//   solver_probe eigen     eigen start on eigenvalues too close for 20 steps
//                          to settle: the result depends on the start drawn
#include "tests/tools/solver/coded_residual.hpp"
#include "tools/solver/Gauss_Newton.hpp"
#include "tools/solver/eigen_solver.hpp"
#include "tools/solver/linear_solver.hpp"
#include "tools/solver/petsc_session.hpp"

#include <boost/property_tree/ptree.hpp>

#include <petscsys.h>

#include <cstdio>
#include <string>

namespace {

// Solves diag(2, 4) x = (2, 2) with the PETSc solver; returns the solve's
// status, the set-up's into init.
int solve_diagonal(double x[2], int& init)
{
  Eigen::SparseMatrix<double, Eigen::ColMajor, int> A(2, 2);
  A.insert(0, 0) = 2.0;
  A.insert(1, 1) = 4.0;
  tolv::solver::petsc_linear_solver solver;
  const double b[2] = {2.0, 2.0};
  init = solver.init(A);
  const int solve = solver.solve(b, x);
  solver.free();
  return solve;
}

}  // namespace

int main(int argc, char** argv)
{
  const std::string what = argc > 1 ? argv[1] : "";
  if (what == "session") {
    const int first = tolv::solver::petsc_initialize();
    const int second = tolv::solver::petsc_initialize();
    double x[2] = {0, 0};
    int init = 0;
    const int solve = solve_diagonal(x, init);
    std::printf("%d %d %d %d %.3f %.3f %d\n", first, second, init, solve, x[0], x[1],
                tolv::solver::petsc_is_running() ? 1 : 0);
    return 0;
  }
  if (what == "restart") {
    const int first = tolv::solver::petsc_initialize();
    PetscFinalize();
    const int again = tolv::solver::petsc_initialize();
    tolv::solver::petsc_linear_solver solver;
    const int init = solver.init(Eigen::SparseMatrix<double, Eigen::ColMajor, int>(1, 1));
    std::printf("%d %d %d %d\n", first, again != 0, init != 0, tolv::solver::petsc_is_running() ? 1 : 0);
    return 0;
  }
  if (what == "gn_without_petsc") {
    tolv::solver::petsc_initialize();
    PetscFinalize();
    const auto f = tess_test::make_coded(
        1, 1, std::vector<std::pair<int, int>>{{0, 0}}, [](const double* x, double* F) { F[0] = x[0] - 1; },
        [](const double*, double* J) { J[0] = 1.0; });
    pelmora::matrix::matrix<double> X(1, 1);
    X(0) = 4.0;
    const int status =
        tolv::solver::Gauss_Newton_with_var_cons(boost::property_tree::ptree(), f, {1.0}, {}, X, "silent");
    std::printf("%d %g\n", status, X(0));
    return 0;
  }
  if (what == "background" || what == "background_exit") {
    const tolv::solver::petsc_preload load;
    const tolv::solver::petsc_preload again;
    if (what == "background_exit") return 0;
    double x[2] = {0, 0};
    int init = 0;
    const int solve = solve_diagonal(x, init);
    std::printf("%d %d %.3f %.3f %d\n", init, solve, x[0], x[1], tolv::solver::petsc_is_running() ? 1 : 0);
    return 0;
  }
  if (what == "eigen") {
    const int n = 100;
    std::vector<std::pair<int, int>> structure;
    for (int k = 0; k < n; ++k) structure.emplace_back(k, k);
    const auto f = tess_test::make_coded(
        n, n, structure, [](const double*, double* F) { F[0] = 0; },
        [](const double*, double* J) {
          for (int k = 0; k < n; ++k) J[k] = 1.0 + 0.001 * k;
        });
    pelmora::matrix::matrix<double> X(4, n / 4);
    const int status = tolv::morse::eigen_solver(boost::property_tree::ptree(), f, 1.0, {0, 7}, X);
    for (long k = 0; k < X.size(); ++k) std::printf("%a\n", X(k));
    return status;
  }
  return 2;
}
