#pragma once
// One PETSc session per process.
//
// PETSc (and the MPI library under it) can be initialised once per process and
// never again after it has been finalised. Every user of PETSc in tessaline
// calls petsc_initialize() before its first PETSc call: the first call starts
// PETSc as a singleton MPI process (no mpirun needed), later calls return at
// once. When this helper started PETSc it also finalises it, once, when the
// process exits normally; PETSc started by someone else (a host program) is
// left to its owner.

namespace tolv::solver {

// Initialises PETSc unless it is running already. Returns 0 when PETSc is
// ready; otherwise prints one error line and returns a non-zero PETSc error
// code (PETSc was finalised already, or its initialisation failed).
// Thread-safe.
int petsc_initialize();

// True while PETSc is initialised and not finalised.
bool petsc_is_running();

}  // namespace tolv::solver
