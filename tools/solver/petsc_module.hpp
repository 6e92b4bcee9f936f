#pragma once
// The calls into PETSc, built as a module of their own (libtessaline-petsc.so,
// beside the programs) and loaded on first use.
//
// PETSc links about a hundred shared libraries (MPI, its solvers' libraries,
// HDF5, X11, ...): loading and relocating them cost every run of a program
// that linked PETSc a second of wall time and 25 MB before main, whether it
// solved with PETSc or not. The programs link only this interface;
// petsc_session.cpp loads the module (dlopen) when PETSc is first asked for.
// The module and the programs are built from the same sources by the same
// compiler, so the table passes C++ types.
#include <Eigen/SparseCore>

#include <cstddef>
#include <cstdint>

struct _p_Mat;
struct _p_KSP;

namespace tolv::solver::petsc_module {

// The module's file name, and the symbol that returns its table.
constexpr const char* file_name = "libtessaline-petsc.so";
constexpr const char* table_symbol = "tessaline_petsc_calls";

// Bumped whenever the table changes: a module of another build is refused.
constexpr int table_version = 1;

struct calls {
  int version;
  // Starts PETSc unless it runs already (0, or one error line and a PETSc
  // error code), whether it runs, and its finalisation.
  int (*start)();
  bool (*running)();
  void (*finalize)();
  // Reports a refused argument at a numbered site of linear_solver.cpp
  // through PETSc's error handler (a size that does not fit, or one out of
  // range) and returns the code.
  int (*refuse)(int site, bool out_of_range, const char* message);
  // A sequential matrix reading the compressed rows in place, under symmetric
  // conjugate gradients preconditioned by ICC(0) (icc) or SOR; the shift is
  // added to the diagonal.
  int (*create_from_rows)(size_t n, int* offsets, int* columns, double* values, double shift, bool icc, _p_Mat** matrix,
                          _p_KSP** ksp);
  // The matrix of the first count triplets (a later one replaces an earlier
  // one at the same position), under PETSc's default method.
  int (*create_from_triplets)(size_t n, size_t count, const Eigen::Triplet<double, int>* triplets, double shift,
                              _p_Mat** matrix, _p_KSP** ksp);
  int (*solve)(_p_KSP* ksp, size_t n, const double* b, double* x, int64_t* iterations, int* reason);
  int (*destroy)(_p_Mat** matrix, _p_KSP** ksp);
  const char* (*reason_name)(int reason);
  bool (*stopped_at_iteration_limit)(int reason);
};

using table_function = const calls* (*)();

// The table of the module loaded by petsc_initialize() (petsc_session.cpp),
// null before it was loaded.
const calls* loaded();

}  // namespace tolv::solver::petsc_module
