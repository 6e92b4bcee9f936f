#include "tools/solver/linear_solver.hpp"

#include "tools/solver/petsc_session.hpp"

#include <petscksp.h>

#include <climits>
#include <cmath>

namespace tolv::solver {

static_assert(sizeof(PetscInt) == sizeof(int), "PETSc must use 32-bit indices");
static_assert(sizeof(PetscScalar) == sizeof(double), "PETSc must use real double scalars");
static_assert(solve_not_converged == PETSC_ERR_NOT_CONVERGED && solve_not_finite == PETSC_ERR_FP,
              "failure codes must be PETSc's");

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

}  // namespace

int petsc_linear_solver::init(const Eigen::SparseMatrix<double, Eigen::ColMajor, int>& A)
{
  size = static_cast<size_t>(A.rows());
  nnz = 0;

  // Entries per row, over compressed or uncompressed column storage.
  const int n_cols = static_cast<int>(A.cols());
  const int* outer = A.outerIndexPtr();
  const int* inner = A.innerIndexPtr();
  const int* column_nnz = A.innerNonZeroPtr();
  const auto column_end = [&](int j) { return column_nnz ? outer[j] + column_nnz[j] : outer[j + 1]; };
  row_offsets_.assign(size + 1, 0);
  for (int j = 0; j < n_cols; ++j) {
    const int begin = outer[j], end = column_end(j);
    for (int p = begin; p < end; ++p) ++row_offsets_[static_cast<size_t>(inner[p]) + 1];
    nnz += static_cast<size_t>(end - begin);
  }

  if (const int e = petsc_initialize()) return e;
  if (A.rows() != A.cols()) return report_initial(283, "init", PETSC_ERR_ARG_SIZ, "the matrix is not square");
  if (size > INT_MAX || nnz > INT_MAX)
    return report_initial(283, "init", PETSC_ERR_ARG_OUTOFRANGE, "the matrix is too large for 32-bit PETSc indices");

  // The rows by a counting sort of the columns: going through the columns in
  // order leaves every row's columns ascending, as PETSc's rows keep them.
  for (size_t i = 0; i < size; ++i) row_offsets_[i + 1] += row_offsets_[i];
  row_columns_.resize(nnz);
  row_values_.resize(nnz);
  {
    std::vector<int> next(row_offsets_.begin(), row_offsets_.end() - 1);
    const double* values = A.valuePtr();
    for (int j = 0; j < n_cols; ++j)
      for (int p = outer[j], end = column_end(j); p < end; ++p) {
        const int slot = next[static_cast<size_t>(inner[p])]++;
        row_columns_[static_cast<size_t>(slot)] = j;
        row_values_[static_cast<size_t>(slot)] = values[p];
      }
  }

  // The matrix reads the rows in place (PETSc assembles it).
  const PetscInt n = static_cast<PetscInt>(size);
  Mat mat = nullptr;
  PetscErrorCode e = MatCreateSeqAIJWithArrays(PETSC_COMM_SELF, n, n, row_offsets_.data(), row_columns_.data(),
                                               row_values_.data(), &mat);
  matrix = mat;
  if (e) return report(283, "init", e);

  KSP context = nullptr;
  e = make_context(mat, shift, &context, {298, 300, 303});
  ksp = context;
  if (e) return e;

  PC pc = nullptr;
  KSPGetPC(context, &pc);
  if (this->pc == preconditioner::icc) {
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

int petsc_linear_solver::init(size_t n, size_t count, const std::vector<Eigen::Triplet<double, int>>& triplets)
{
  size = n;
  if (const int e = petsc_initialize()) return e;
  if (count > triplets.size())
    return report_initial(243, "init", PETSC_ERR_ARG_SIZ, "fewer triplets than the count given");
  if (n > INT_MAX || count > INT_MAX)
    return report_initial(243, "init", PETSC_ERR_ARG_OUTOFRANGE, "the matrix is too large for 32-bit PETSc indices");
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
  matrix = mat;
  if (e) return report(243, "init", e);
  for (size_t k = 0; k < count; ++k) {
    const auto& t = triplets[k];
    e = MatSetValue(mat, t.row(), t.col(), t.value(), INSERT_VALUES);
    if (e) return report(249, "init", e);
  }
  if ((e = assemble(mat, {251, 252}))) return e;

  KSP context = nullptr;
  e = make_context(mat, shift, &context, {256, 257, 260});
  ksp = context;
  return e;
}

int petsc_linear_solver::solve(const double* b, double* x)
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
    iterations = its;
  }
  if (!status) {
    KSPConvergedReason converged;
    KSPGetConvergedReason(ksp, &converged);
    reason = static_cast<int>(converged);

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
    if (reason < 0 && reason != KSP_DIVERGED_ITS)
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

int petsc_linear_solver::free()
{
  KSP context = ksp;
  PetscErrorCode e = KSPDestroy(&context);
  ksp = context;
  if (e) return report(319, "free", e);
  Mat mat = matrix;
  e = MatDestroy(&mat);
  matrix = mat;
  if (e) return report(320, "free", e);
  // The matrix no longer reads its rows.
  std::vector<int>().swap(row_offsets_);
  std::vector<int>().swap(row_columns_);
  std::vector<double>().swap(row_values_);
  return 0;
}

const char* convergence_reason_name(int reason)
{
  if (reason < KSP_DIVERGED_PC_FAILED || reason > KSP_CONVERGED_ATOL_NORMAL) return "UNKNOWN_REASON";
  return KSPConvergedReasons[reason];
}

bool stopped_at_iteration_limit(int reason) { return reason == KSP_DIVERGED_ITS; }

}  // namespace tolv::solver
