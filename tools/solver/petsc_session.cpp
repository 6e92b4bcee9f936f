#include "tools/solver/petsc_session.hpp"

#include <petscsys.h>

#include <cstdlib>
#include <iostream>
#include <mutex>

namespace tolv::solver {
namespace {

std::mutex session_mutex;
bool started_here = false;

// Outside an mpirun launch, OpenMPI starts a singleton: isolated, with the
// shared-memory and self transports only, it starts in a tenth of a second
// instead of half a second and does not probe network devices. Values the user
// has set are kept.
void prefer_fast_singleton()
{
  const bool launched = std::getenv("OMPI_COMM_WORLD_SIZE") || std::getenv("PMIX_RANK");
  if (launched) return;
  setenv("OMPI_MCA_ess_singleton_isolated", "1", 0);
  setenv("OMPI_MCA_pml", "ob1", 0);
  setenv("OMPI_MCA_btl", "self,vader", 0);
}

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
    std::cerr << "-- [ ERROR ] PETSc was finalised already in this process and cannot be started again."
              << std::endl;
    return PETSC_ERR_ORDER;
  }
  if (PetscInitializeCalled) return 0;

  prefer_fast_singleton();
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
