#pragma once
// Environment for starting OpenMPI as a singleton (a plain process, no mpirun).

namespace tolv::solver {

// Call before the first MPI or PETSc initialisation of the process. Outside an
// mpirun launch it selects the fast isolated singleton (self and shared-memory
// transports only, no topology scan to choose a binding: the process stays
// unbound, as its OpenMP threads need) and gives the process its own session
// folder, removed at exit: singletons that share the default folder race on
// creating and removing it, so runs started side by side (a script running
// several meshes at once) fail at random. Values the user has set are kept.
// Idempotent.
void prepare_singleton_mpi_environment();

}  // namespace tolv::solver
