#include "tools/solver/petsc_session.hpp"

#include "platform/blas/blas_threads.hpp"
#include "tools/solver/mpi_environment.hpp"

#include <petscsys.h>

#include <cstdlib>
#include <iostream>
#include <mutex>

namespace tolv::solver {
namespace {

std::mutex session_mutex;
bool started_here = false;

void finalize_at_exit()
{
  std::lock_guard<std::mutex> lock(session_mutex);
  if (PetscInitializeCalled && !PetscFinalizeCalled) PetscFinalize();
}

}  // namespace

int petsc_initialize()
{
  std::lock_guard<std::mutex> lock(session_mutex);
  if (PetscFinalizeCalled) {
    std::cerr << "-- [ ERROR ] PETSc was finalised already in this process and cannot be started again." << std::endl;
    return PETSC_ERR_ORDER;
  }
  if (PetscInitializeCalled) return 0;

  use_one_blas_thread();  // PETSc's vector and dense kernels run in the BLAS
  prepare_singleton_mpi_environment();
  // The host program keeps its own signal handling: a crash stays a crash
  // instead of becoming a PETSc error report with exit status 59.
  PetscOptionsSetValue(nullptr, "-no_signal_handler", nullptr);
  const PetscErrorCode ierr = PetscInitializeNoArguments();
  if (ierr) {
    std::cerr << "-- [ ERROR ] PETSc initialisation failed, code " << ierr << "." << std::endl;
    return ierr;
  }
  if (!started_here) {
    started_here = true;
    std::atexit(finalize_at_exit);
  }
  return 0;
}

bool petsc_is_running()
{
  std::lock_guard<std::mutex> lock(session_mutex);
  return PetscInitializeCalled && !PetscFinalizeCalled;
}

}  // namespace tolv::solver
