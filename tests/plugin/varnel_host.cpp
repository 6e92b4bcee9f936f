// A host program for the varnel lifecycle tests: loads the plug-in like its
// loader does and runs one scenario of PETSc initialisation and finalisation,
// which can happen only once per process. It links PETSc itself to look at
// PETSc's state. Prints "ok" when every check holds, else the failed check and
// exits 1. Usage: varnel_host <libvarnel.so> <scenario>
#include "plugin/varnel.hpp"
#include "tools/solver/mpi_environment.hpp"

#include <dlfcn.h>
#include <petscsys.h>

#include <boost/property_tree/ptree.hpp>

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

namespace {

void check(bool condition, const char* what)
{
  if (condition) return;
  std::cout << "failed: " << what << std::endl;
  std::exit(1);
}

struct factories {
  create_PETsc_function create_petsc;
  create_PETsc_CG_function create_cg;
};

// A 2 x 2 symmetric positive definite system whose solution is (1, 1).
struct small_system {
  std::vector<double> values{2, 1, 1, 2};
  std::vector<int> columns{0, 1, 0, 1};
  std::vector<int> offsets{0, 2, 4};

  PETsc_CG* solver(const factories& f)
  {
    return f.create_cg(values.data(), columns.data(), offsets.data(), nullptr, 2, 2, "jacobi");
  }
};

int solve(PETsc_CG& solver, std::vector<double>& x)
{
  const std::vector<double> b{3, 3};
  boost::property_tree::ptree options;
  return solver.solve(b.data(), x.data(), x.size(), options);
}

void run(const factories& f, const std::string& scenario)
{
  small_system system;
  if (scenario == "host_initialised") {
    // PETSc belongs to the host already: no second initialisation, but
    // deleting the PETsc object still finalises it.
    check(PetscInitializeNoArguments() == 0, "host initialises PETSc");
    PETsc* petsc = f.create_petsc();
    check(petsc != nullptr, "create_PETsc on an initialised PETSc");
    PETsc_CG* solver = system.solver(f);
    check(solver != nullptr, "create_PETsc_CG");
    std::vector<double> x{0, 0};
    check(solve(*solver, x) == 0, "solve");
    check(std::abs(x[0] - 1) < 1e-8 && std::abs(x[1] - 1) < 1e-8, "solution (1, 1)");
    delete solver;
    check(PetscInitializeCalled && !PetscFinalizeCalled, "PETSc initialised until the PETsc object goes");
    delete petsc;
    check(PetscFinalizeCalled, "deleting the PETsc object finalises PETSc");
  } else if (scenario == "two_objects") {
    // The second deletion finds PETSc finalised and leaves it; PETSc cannot
    // come back in this process.
    PETsc* first = f.create_petsc();
    PETsc* second = f.create_petsc();
    check(first != nullptr && second != nullptr, "two PETsc objects");
    check(PetscInitializeCalled, "PETSc initialised");
    delete first;
    check(PetscFinalizeCalled, "deleting the first object finalises PETSc");
    delete second;
    check(f.create_petsc() == nullptr, "no PETsc object once PETSc is finalised");
  } else if (scenario == "solver_outlives_petsc") {
    // A loader that deletes the PETsc object first gets a failed solve and a
    // harmless deletion instead of a crash.
    PETsc* petsc = f.create_petsc();
    check(petsc != nullptr, "create_PETsc");
    PETsc_CG* solver = system.solver(f);
    check(solver != nullptr, "create_PETsc_CG");
    delete petsc;
    std::vector<double> x{0, 0};
    check(solve(*solver, x) != 0, "solve after finalisation fails");
    delete solver;
  } else if (scenario == "no_petsc") {
    check(system.solver(f) == nullptr, "no solver before PETSc is initialised");
  } else {
    check(false, "known scenario");
  }
}

}  // namespace

int main(int argc, char* argv[])
{
  check(argc == 3, "usage: varnel_host <libvarnel.so> <scenario>");
  tolv::solver::prepare_singleton_mpi_environment();
  void* handle = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  check(handle != nullptr, "dlopen");
  factories f{reinterpret_cast<create_PETsc_function>(dlsym(handle, "create_PETsc")),
              reinterpret_cast<create_PETsc_CG_function>(dlsym(handle, "create_PETsc_CG"))};
  check(f.create_petsc && f.create_cg, "dlsym of both factories");
  run(f, argv[2]);
  std::cout << "ok" << std::endl;
  return 0;
}
