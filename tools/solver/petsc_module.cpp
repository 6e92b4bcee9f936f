// The module that holds every call into PETSc (tools/solver/petsc_module.hpp).
#include "tools/solver/petsc_module.hpp"

#include "tools/solver/linear_solver.hpp"
#include "tools/solver/mpi_environment.hpp"
#include "tools/solver/petsc_session.hpp"

#include <petscksp.h>

#include <cmath>
#include <iostream>
#include <mutex>

namespace tolv::solver {

static_assert(sizeof(PetscInt) == sizeof(int), "PETSc must use 32-bit indices");
static_assert(sizeof(PetscScalar) == sizeof(double), "PETSc must use real double scalars");
static_assert(solve_not_converged == PETSC_ERR_NOT_CONVERGED && solve_not_finite == PETSC_ERR_FP,
              "failure codes must be PETSc's");
static_assert(petsc_not_available == PETSC_ERR_LIB, "the code of a missing module must be PETSc's");

namespace {

// Below this size a parallel copy costs more than it saves.
constexpr PetscInt parallel_copy_size = 50000;

// File name handed to PETSc's error reports.
constexpr const char* source_name = "tools/solver/linear_solver.cpp";

// Reports a failed PETSc call at a numbered site through PETSc's error handler
// and returns what the handler returns.
PetscErrorCode report(int site, const char* operation, PetscErrorCode code)
{
  return PetscError(PETSC_COMM_SELF, site, operation, source_name, code, PETSC_ERROR_REPEAT, " ");
}

// Reports a failure found by this file (no PETSc call failed before it).
PetscErrorCode report_initial(int site, const char* operation, PetscErrorCode code, const char* message)
{
  return PetscError(PETSC_COMM_SELF, site, operation, source_name, code, PETSC_ERROR_INITIAL, "%s", message);
}

// Final assembly; sites: {begin, end}.
PetscErrorCode assemble(Mat matrix, const int (&sites)[2])
{
  PetscErrorCode e = MatAssemblyBegin(matrix, MAT_FINAL_ASSEMBLY);
  if (e) return report(sites[0], "init", e);
  e = MatAssemblyEnd(matrix, MAT_FINAL_ASSEMBLY);
  if (e) return report(sites[1], "init", e);
  return 0;
}

// Shift, Krylov context, symmetric variant and operators: the part of set-up
// that both forms of init share. sites: {create context, symmetric variant,
// set operators}.
PetscErrorCode make_context(Mat matrix, double shift, KSP* ksp, const int (&sites)[3])
{
  // A zero shift changes nothing; skipping it also keeps PETSc from trying to
  // insert missing diagonal entries.
  if (shift != 0.0) MatShift(matrix, shift);
  PetscErrorCode e = KSPCreate(PETSC_COMM_SELF, ksp);
  if (e) return report(sites[0], "init", e);
  e = KSPCGSetType(*ksp, KSP_CG_SYMMETRIC);
  if (e) return report(sites[1], "init", e);
  e = KSPSetOperators(*ksp, matrix, matrix);
  if (e) return report(sites[2], "init", e);
  return 0;
}

// The programs and libvelk-optimizer each hold a session helper of their own
// (tools/solver/petsc_session.cpp) and may start PETSc at the same time: the
// module, loaded once, lets one start at a time.
std::mutex start_mutex;

int start()
{
  std::lock_guard<std::mutex> lock(start_mutex);
  if (PetscFinalizeCalled) {
    std::cerr << "-- [ ERROR ] PETSc was finalised already in this process and cannot be started again." << std::endl;
    return PETSC_ERR_ORDER;
  }
  if (PetscInitializeCalled) return 0;
  prepare_singleton_mpi_environment();
  // The host program keeps its own signal handling: a crash stays a crash
  // instead of becoming a PETSc error report with exit status 59.
  PetscOptionsSetValue(nullptr, "-no_signal_handler", nullptr);
  const PetscErrorCode ierr = PetscInitializeNoArguments();
  if (ierr) {
    std::cerr << "-- [ ERROR ] PETSc initialisation failed, code " << ierr << "." << std::endl;
    return ierr;
  }
  return 0;
}

bool running() { return PetscInitializeCalled && !PetscFinalizeCalled; }

void finalize()
{
  std::lock_guard<std::mutex> lock(start_mutex);
  if (running()) PetscFinalize();
}

int refuse(int site, bool out_of_range, const char* message)
{
  return report_initial(site, "init", out_of_range ? PETSC_ERR_ARG_OUTOFRANGE : PETSC_ERR_ARG_SIZ, message);
}

int create_from_rows(size_t size, int* offsets, int* columns, double* values, double shift, bool icc, _p_Mat** matrix,
                     _p_KSP** ksp)
{
  // The matrix reads the rows in place (PETSc assembles it).
  const PetscInt n = static_cast<PetscInt>(size);
  Mat mat = nullptr;
  PetscErrorCode e = MatCreateSeqAIJWithArrays(PETSC_COMM_SELF, n, n, offsets, columns, values, &mat);
  *matrix = mat;
  if (e) return report(283, "init", e);

  KSP context = nullptr;
  e = make_context(mat, shift, &context, {298, 300, 303});
  *ksp = context;
  if (e) return e;

  PC pc = nullptr;
  KSPGetPC(context, &pc);
  if (icc) {
    PCSetType(pc, PCICC);
    PCFactorSetShiftType(pc, MAT_SHIFT_POSITIVE_DEFINITE);
  } else {
    PCSetType(pc, PCSOR);
  }
  KSPSetType(context, KSPCG);
  KSPCGSetType(context, KSP_CG_SYMMETRIC);
  KSPSetInitialGuessNonzero(context, PETSC_TRUE);
  KSPSetUp(context);
  return 0;
}

int create_from_triplets(size_t n, size_t count, const Eigen::Triplet<double, int>* triplets, double shift,
                         _p_Mat** matrix, _p_KSP** ksp)
{
  std::vector<PetscInt> row_counts(n, 0);
  for (size_t k = 0; k < count; ++k) {
    const auto& t = triplets[k];
    if (t.row() < 0 || t.col() < 0 || static_cast<size_t>(t.row()) >= n || static_cast<size_t>(t.col()) >= n)
      return report_initial(243, "init", PETSC_ERR_ARG_OUTOFRANGE, "a triplet lies outside the matrix");
    ++row_counts[t.row()];
  }

  const PetscInt order = static_cast<PetscInt>(n);
  Mat mat = nullptr;
  PetscErrorCode e =
      MatCreateSeqAIJ(PETSC_COMM_SELF, order, order, static_cast<PetscInt>(count), row_counts.data(), &mat);
  *matrix = mat;
  if (e) return report(243, "init", e);
  for (size_t k = 0; k < count; ++k) {
    const auto& t = triplets[k];
    e = MatSetValue(mat, t.row(), t.col(), t.value(), INSERT_VALUES);
    if (e) return report(249, "init", e);
  }
  if ((e = assemble(mat, {251, 252}))) return e;

  KSP context = nullptr;
  e = make_context(mat, shift, &context, {256, 257, 260});
  *ksp = context;
  return e;
}

int solve(_p_KSP* ksp, size_t size, const double* b, double* x, int64_t* iterations, int* reason)
{
  const PetscInt n = static_cast<PetscInt>(size);
  Vec xv = nullptr;
  Vec bv = nullptr;
  PetscErrorCode status = 0;
  PetscErrorCode e = VecCreateSeq(PETSC_COMM_SELF, n, &xv);
  if (e) return report(329, "solve", e);
  e = VecCreateSeq(PETSC_COMM_SELF, n, &bv);
  if (e) {
    VecDestroy(&xv);
    return report(331, "solve", e);
  }

  // Copies go through the vectors' own arrays: each thread writes only its
  // own entries and PETSc's bookkeeping is touched once.
  PetscScalar* b_array = nullptr;
  VecGetArray(bv, &b_array);
#pragma omp parallel for schedule(static) if (n > parallel_copy_size)
  for (PetscInt i = 0; i < n; ++i) b_array[i] = b[i];
  VecRestoreArray(bv, &b_array);

  e = KSPSolve(ksp, bv, xv);
  if (e) status = report(342, "solve", e);
  if (!status) {
    PetscInt its = 0;
    e = KSPGetIterationNumber(ksp, &its);
    if (e) status = report(343, "solve", e);
    *iterations = its;
  }
  if (!status) {
    KSPConvergedReason converged;
    KSPGetConvergedReason(ksp, &converged);
    *reason = static_cast<int>(converged);

    const PetscScalar* x_array = nullptr;
    VecGetArrayRead(xv, &x_array);
    bool finite = true;
#pragma omp parallel for schedule(static) reduction(&& : finite) if (n > parallel_copy_size)
    for (PetscInt i = 0; i < n; ++i) {
      x[i] = x_array[i];
      finite = finite && std::isfinite(x_array[i]);
    }
    VecRestoreArrayRead(xv, &x_array);

    // Stopping at the iteration limit keeps the last iterate (large systems
    // can hit it and still give a usable step); any other divergence fails.
    if (*reason < 0 && *reason != KSP_DIVERGED_ITS)
      status = solve_not_converged;
    else if (!finite)
      status = solve_not_finite;
  }

  e = VecDestroy(&bv);
  if (e && !status) status = report(355, "solve", e);
  e = VecDestroy(&xv);
  if (e && !status) status = report(356, "solve", e);
  return status;
}

int destroy(_p_Mat** matrix, _p_KSP** ksp)
{
  KSP context = *ksp;
  PetscErrorCode e = KSPDestroy(&context);
  *ksp = context;
  if (e) return report(319, "free", e);
  Mat mat = *matrix;
  e = MatDestroy(&mat);
  *matrix = mat;
  if (e) return report(320, "free", e);
  return 0;
}

const char* reason_name(int reason)
{
  if (reason < KSP_DIVERGED_PC_FAILED || reason > KSP_CONVERGED_ATOL_NORMAL) return "UNKNOWN_REASON";
  return KSPConvergedReasons[reason];
}

bool stopped_at_limit(int reason) { return reason == KSP_DIVERGED_ITS; }

const petsc_module::calls table = {
    petsc_module::table_version, start, running, finalize,    refuse,          create_from_rows,
    create_from_triplets,        solve, destroy, reason_name, stopped_at_limit};

}  // namespace
}  // namespace tolv::solver

extern "C" __attribute__((visibility("default"))) const tolv::solver::petsc_module::calls* tessaline_petsc_calls()
{
  return &tolv::solver::table;
}
