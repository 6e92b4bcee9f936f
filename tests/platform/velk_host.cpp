// Runs velk::optimize once in a fresh process and reports what it left
// behind; the tests run it as a child, also from a folder without the
// plug-in.
//   velk_host <linear solver type | none> [own]
// "own": afterwards solve a system with the program's own PETSc solver.
#include "platform/velk/optimize.hpp"
#include "tests/platform/velk_cases.hpp"
#include "tools/solver/linear_solver.hpp"

#include <petscsys.h>

#include <cmath>
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
  if (argc < 2) return 2;
  const std::string type = argv[1];
  const bool own = argc > 2 && std::string(argv[2]) == "own";

  const velk_test::linear_system sys = velk_test::make_system(30);
  velk_test::power_energy f(sys.n, sys.rows, 2);
  pelmora::matrix::matrix<double> x(int64_t(sys.n), 1);
  const int status =
      velk::optimize(f, x, velk_test::caller_options(type == "none" ? nullptr : type.c_str(), 200, 1e-10),
                     nullptr, nullptr, nullptr);
  double error = 0.0;
  for (size_t i = 0; i < sys.n; ++i) error = std::max(error, std::abs(x.data()[i] - sys.solution[i]));
  std::cout << "status: " << status << "\nerror: " << error << "\nvarnel: "
            << (velk_test::library_mapped("/libvarnel.so") ? "loaded" : "absent")
            << "\npetsc: " << (PetscInitializeCalled ? "started" : "off") << std::endl;

  if (own) {
    const int n = 40;
    std::vector<Eigen::Triplet<double, int>> t;
    for (int i = 0; i < n; ++i) {
      t.emplace_back(i, i, 3.0);
      if (i + 1 < n) {
        t.emplace_back(i, i + 1, -1.0);
        t.emplace_back(i + 1, i, -1.0);
      }
    }
    Eigen::SparseMatrix<double, Eigen::ColMajor, int> A(n, n);
    A.setFromTriplets(t.begin(), t.end());
    std::vector<double> b(n, 1.0), y(n, 0.0);
    tolv::solver::petsc_linear_solver solver;
    int rc = solver.init(A);
    if (rc == 0) rc = solver.solve(b.data(), y.data());
    solver.free();
    std::cout << "own solver: " << rc << std::endl;
  }
  return status;
}
