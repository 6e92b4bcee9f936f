// Runs velk::optimize once in a fresh process and reports what it left
// behind; the tests run it as a child, also from a folder without the
// plug-in.
//   velk_host <linear solver type | none> [own]
// "own": afterwards a Gauss-Newton solve on the program's own PETSc solver.
#include "tools/velk/optimize.hpp"
#include "tests/tools/velk/velk_cases.hpp"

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
  const int status = velk::optimize(
      f, x, velk_test::caller_options(type == "none" ? nullptr : type.c_str(), 200, 1e-10), nullptr, nullptr, nullptr);
  double error = 0.0;
  for (size_t i = 0; i < sys.n; ++i) error = std::max(error, std::abs(x.data()[i] - sys.solution[i]));
  std::cout << "status: " << status << "\nerror: " << error
            << "\nvarnel: " << (velk_test::library_mapped("/libvarnel.so") ? "loaded" : "absent")
            << "\npetsc: " << (PetscInitializeCalled ? "started" : "off") << std::endl;

  if (own) {
    double gn_error = 0.0;
    const int gn = velk_test::run_gauss_newton(gn_error);
    std::cout << "gauss-newton: " << gn << "\ngauss-newton error: " << gn_error << std::endl;
  }
  return status;
}
