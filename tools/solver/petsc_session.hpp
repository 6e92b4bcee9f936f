#pragma once
// One PETSc session per process.
//
// PETSc (and the MPI library under it) can be initialised once per process and
// never again after it has been finalised. Every user of PETSc in tessaline
// calls petsc_initialize() before its first PETSc call: the first call loads
// the PETSc module (tools/solver/petsc_module.hpp) unless a petsc_preload
// has, and starts PETSc as a singleton MPI process (no mpirun needed); later
// calls return at once. When
// this helper started PETSc it also finalises it, once, when the process exits
// normally; PETSc started by someone else (a host program) is left to its
// owner.

#include <string>
#include <vector>

namespace tolv::solver {

// Where a module loaded at run time is looked for: the folder of the program
// or shared library that holds `code` (a function's address), then the
// program's own folder when that is another.
std::vector<std::string> folders_beside_code(const void* code);

// Initialises PETSc unless it is running already. Returns 0 when PETSc is
// ready; otherwise prints one error line and returns a non-zero PETSc error
// code (the module cannot be loaded, PETSc was finalised already, or its
// initialisation failed). Thread-safe.
int petsc_initialize();

// For a program that will solve with PETSc: loads the module (PETSc's
// libraries, about a hundred) on a thread of its own while the program reads
// and prepares its work, which on a small input takes as long as that work.
// PETSc itself is started, and a failure to load reported, by the first
// petsc_initialize(), which waits for the load. The object waits for the load
// when it goes out of scope: a process must not exit while libraries are
// being loaded (their exit handlers would run under the loader). Only the
// first object in a process loads anything; hold it on the main thread.
class petsc_preload {
 public:
  petsc_preload();
  ~petsc_preload();
  petsc_preload(const petsc_preload&) = delete;
  petsc_preload& operator=(const petsc_preload&) = delete;
};

// True while PETSc is initialised and not finalised (false while the module
// is not loaded).
bool petsc_is_running();

// The code petsc_initialize returns when the module cannot be loaded
// (PETSc's PETSC_ERR_LIB).
constexpr int petsc_not_available = 76;

}  // namespace tolv::solver
