// The varnel plug-in: PETSc initialisation and a PETSc conjugate-gradient
// solver over the caller's compressed sparse rows, behind two C factories.
#include "plugin/varnel.hpp"

#include "matrix/matrix.hpp"

#include <petscksp.h>

#include <cmath>
#include <iostream>
#include <memory>
#include <new>
#include <string>

// The caller's int arrays are handed to PETSc in place.
static_assert(sizeof(PetscInt) == sizeof(int), "varnel needs PETSc built with 32-bit indices");
static_assert(sizeof(PetscScalar) == sizeof(double), "varnel needs PETSc with real double scalars");

namespace {

// The failure codes of PETsc_CG::solve (its contract promises non-zero).
namespace cg_solve_code {
constexpr int no_arrays = 1;        // no right-hand side or solution array
constexpr int not_initialised = 2;  // PETSc is not initialised
constexpr int petsc_error = 3;      // a PETSc call failed
constexpr int diverged = 4;         // conjugate gradients did not converge
constexpr int not_finite = 5;       // the solution is not finite
constexpr int singular_pc = 6;      // the preconditioner is singular for the matrix
}  // namespace cg_solve_code

void report_error(const char* operation, const std::string& what)
{
  std::cerr << "-- [ ERROR: " << operation << " ] " << what << std::endl;
}

// PETSc's text for an error code together with the message of the call that
// raised it.
std::string petsc_message(PetscErrorCode code)
{
  const char* text = nullptr;
  char* specific = nullptr;
  PetscErrorMessage(code, &text, &specific);
  std::string message = "PETSc error " + std::to_string(code);
  if (specific && *specific)
    message += ": " + std::string(specific);
  else if (text)
    message += ": " + std::string(text);
  return message;
}

bool petsc_usable() { return PetscInitializeCalled && !PetscFinalizeCalled; }

// While alive, failing PETSc calls return their code silently instead of
// printing PETSc's multi-line traceback; the caller reports one line. The
// host's own handler is restored afterwards.
class quiet_petsc_errors {
 public:
  quiet_petsc_errors() : pushed_(PetscPushErrorHandler(PetscReturnErrorHandler, nullptr) == 0) {}
  ~quiet_petsc_errors()
  {
    if (pushed_) PetscPopErrorHandler();
  }
  quiet_petsc_errors(const quiet_petsc_errors&) = delete;
  quiet_petsc_errors& operator=(const quiet_petsc_errors&) = delete;

 private:
  bool pushed_;
};

// The optimised PETSc build takes compressed sparse rows on trust; a column
// index out of range would later corrupt memory inside the solve. Returns what
// is wrong, or "" for a well-formed square matrix with a stored diagonal.
std::string check_compressed_rows(const double* values, const int* column_indices, const int* row_offsets, int rows,
                                  int columns, const char* preconditioner)
{
  if (rows < 0 || columns < 0) return "negative matrix size " + std::to_string(rows) + " x " + std::to_string(columns);
  if (rows != columns)
    return "conjugate gradients need a square matrix, got " + std::to_string(rows) + " x " + std::to_string(columns);
  if (!preconditioner) return "no preconditioner type given";
  if (!row_offsets) return "no row offsets given";
  if (row_offsets[0] != 0) return "row offsets must start at 0, got " + std::to_string(row_offsets[0]);
  for (int r = 0; r < rows; ++r) {
    if (row_offsets[r + 1] < row_offsets[r]) return "row offsets decrease at row " + std::to_string(r);
  }
  if (row_offsets[rows] > 0 && (!values || !column_indices))
    return "no values or column indices given for " + std::to_string(row_offsets[rows]) + " entries";
  for (int r = 0; r < rows; ++r) {
    bool has_diagonal = false;
    for (int k = row_offsets[r]; k < row_offsets[r + 1]; ++k) {
      const int c = column_indices[k];
      if (c < 0 || c >= columns)
        return "column index " + std::to_string(c) + " out of range in row " + std::to_string(r);
      if (k > row_offsets[r] && c <= column_indices[k - 1])
        return "column indices not strictly increasing in row " + std::to_string(r);
      has_diagonal = has_diagonal || c == r;
    }
    // Several PETSc preconditioners (SOR among them) read the diagonal entry
    // of every row unchecked.
    if (!has_diagonal)
      return "row " + std::to_string(r) +
             " stores no diagonal entry: conjugate gradients need a positive definite matrix";
  }
  return "";
}

}  // namespace

class PETsc_imp final : public PETsc {
 public:
  ~PETsc_imp() override
  {
    if (!PetscInitializeCalled || PetscFinalizeCalled) return;
    const PetscErrorCode code = PetscFinalize();
    if (code) report_error("~PETsc", petsc_message(code));
  }
};

class PETsc_CG_imp final : public PETsc_CG {
 public:
  explicit PETsc_CG_imp(int rows) : comm_(PETSC_COMM_SELF), rows_(rows) {}

  ~PETsc_CG_imp() override
  {
    // Once PETSc is finalised its objects can no longer be destroyed safely.
    if (!petsc_usable()) return;
    quiet_petsc_errors quiet;
    PetscErrorCode code = MatDestroy(&mat_);
    const PetscErrorCode ksp_code = KSPDestroy(&ksp_);
    if (!code) code = ksp_code;
    if (code) report_error("~PETsc_CG", petsc_message(code));
  }

  PETsc_CG_imp(const PETsc_CG_imp&) = delete;
  PETsc_CG_imp& operator=(const PETsc_CG_imp&) = delete;

  // Wraps the caller's arrays and sets up CG with the named preconditioner;
  // the preconditioner is built here once and reused by every solve.
  PetscErrorCode set_up(double* values, int* column_indices, int* row_offsets, int columns, const char* preconditioner)
  {
    PC pc = nullptr;
    PetscErrorCode code = MatCreateSeqAIJWithArrays(comm_, rows_, columns, row_offsets, column_indices, values, &mat_);
    if (!code) code = KSPCreate(comm_, &ksp_);
    if (!code) code = KSPSetOperators(ksp_, mat_, mat_);
    if (!code) code = KSPSetReusePreconditioner(ksp_, PETSC_TRUE);
    if (!code) code = KSPGetPC(ksp_, &pc);
    if (!code) code = PCSetType(pc, preconditioner);
    if (!code) code = KSPSetType(ksp_, KSPCG);
    if (!code) code = KSPCGSetType(ksp_, KSP_CG_SYMMETRIC);
    if (!code) code = KSPSetInitialGuessNonzero(ksp_, PETSC_TRUE);
    if (!code) code = KSPSetUp(ksp_);
    return code;
  }

  int solve(const double* b, double* x, std::uint64_t, boost::property_tree::ptree&) override
  {
    static const char* const operation = "PETsc_CG::solve";
    if (rows_ > 0 && (!b || !x)) {
      report_error(operation, "no right-hand side or solution array given");
      return cg_solve_code::no_arrays;
    }
    if (!petsc_usable()) {
      report_error(operation, "PETSc is not initialised");
      return cg_solve_code::not_initialised;
    }
    krylov_outcome outcome;
    if (const PetscErrorCode code = run_krylov(b, x, outcome)) {
      report_error(operation, petsc_message(code));
      return cg_solve_code::petsc_error;
    }
    if (outcome.reason < 0) {
      report_error(operation, std::string("conjugate gradients did not converge: ") +
                                  KSPConvergedReasons[outcome.reason] + " after " + std::to_string(outcome.iterations) +
                                  " iterations");
      return cg_solve_code::diverged;
    }
    for (int i = 0; i < rows_; ++i) {
      if (!std::isfinite(x[i])) {
        report_error(operation, "the solution is not finite at row " + std::to_string(i));
        return cg_solve_code::not_finite;
      }
    }
    if (outcome.true_residual > 0) {
      report_error(operation, "the preconditioner maps the residual " + std::to_string(outcome.true_residual) +
                                  " to zero: it is singular for this matrix");
      return cg_solve_code::singular_pc;
    }
    return 0;
  }

 private:
  struct krylov_outcome {
    KSPConvergedReason reason = KSP_CONVERGED_ITERATING;
    PetscInt iterations = 0;
    // |b - A x|, measured only when PETSc stopped on a preconditioned residual
    // of exactly zero; -1 otherwise.
    PetscReal true_residual = -1;
  };

  // Solves with PETSc's default tolerances and iteration limit, b and x
  // wrapped in place; the wrappers are released whatever happens.
  PetscErrorCode run_krylov(const double* b, double* x, krylov_outcome& outcome)
  {
    quiet_petsc_errors quiet;
    PetscReal residual = -1;
    PetscErrorCode code = KSPSetTolerances(ksp_, PETSC_DEFAULT, PETSC_DEFAULT, PETSC_DEFAULT, PETSC_DEFAULT);
    if (!code) code = VecCreateSeqWithArray(comm_, 1, rows_, b, &b_);
    if (!code) code = VecCreateSeqWithArray(comm_, 1, rows_, x, &x_);
    if (!code) code = KSPSolve(ksp_, b_, x_);
    if (!code) code = KSPGetConvergedReason(ksp_, &outcome.reason);
    if (!code) code = KSPGetIterationNumber(ksp_, &outcome.iterations);
    if (!code) code = KSPGetResidualNorm(ksp_, &residual);
    // A singular preconditioner (an algebraic multigrid on a zero matrix, say)
    // maps a non-zero residual to zero, and PETSc then reports convergence.
    if (!code && outcome.reason > 0 && residual == 0) code = true_residual(outcome.true_residual);
    const PetscErrorCode b_code = VecDestroy(&b_);
    const PetscErrorCode x_code = VecDestroy(&x_);
    if (!code) code = b_code;
    if (!code) code = x_code;
    return code;
  }

  PetscErrorCode true_residual(PetscReal& norm)
  {
    Vec r = nullptr;
    PetscErrorCode code = VecDuplicate(b_, &r);
    if (!code) code = MatMult(mat_, x_, r);
    if (!code) code = VecAYPX(r, -1.0, b_);
    if (!code) code = VecNorm(r, NORM_2, &norm);
    const PetscErrorCode r_code = VecDestroy(&r);
    return code ? code : r_code;
  }

  Mat mat_ = nullptr;  // the caller's arrays, not owned
  Vec x_ = nullptr;    // wraps the solution during a solve
  Vec b_ = nullptr;    // wraps the right-hand side during a solve
  // Two dense matrices that stay empty: the solver holds no dense data.
  pelmora::matrix::matrix<double> dense_a_;
  pelmora::matrix::matrix<double> dense_b_;
  KSP ksp_ = nullptr;
  MPI_Comm comm_;
  int rows_;
};

extern "C" VARNEL_EXPORT PETsc* create_PETsc()
{
  static const char* const operation = "create_PETsc";
  if (PetscFinalizeCalled) {
    report_error(operation, "PETSc was finalised and cannot be initialised again in this process");
    return nullptr;
  }
  std::unique_ptr<PETsc_imp> petsc(new (std::nothrow) PETsc_imp);
  if (!petsc) {
    report_error(operation, "out of memory");
    return nullptr;
  }
  if (!PetscInitializeCalled) {
    if (const PetscErrorCode code = PetscInitializeNoArguments()) {
      report_error(operation, "PETSc initialisation failed with error " + std::to_string(code));
      return nullptr;
    }
  }
  return petsc.release();
}

extern "C" VARNEL_EXPORT PETsc_CG* create_PETsc_CG(const double* values, const int* column_indices,
                                                   const int* row_offsets, const int*, int rows, int columns,
                                                   const char* preconditioner)
{
  static const char* const operation = "create_PETsc_CG";
  if (!petsc_usable()) {
    report_error(operation, "PETSc is not initialised: create the PETsc object first");
    return nullptr;
  }
  const std::string fault = check_compressed_rows(values, column_indices, row_offsets, rows, columns, preconditioner);
  if (!fault.empty()) {
    report_error(operation, fault);
    return nullptr;
  }
  std::unique_ptr<PETsc_CG_imp> solver(new (std::nothrow) PETsc_CG_imp(rows));
  if (!solver) {
    report_error(operation, "out of memory");
    return nullptr;
  }
  quiet_petsc_errors quiet;
  // PETSc's interface is not const-correct here; the arrays are only read.
  const PetscErrorCode code = solver->set_up(const_cast<double*>(values), const_cast<int*>(column_indices),
                                             const_cast<int*>(row_offsets), columns, preconditioner);
  if (code) {
    report_error(operation, petsc_message(code) + " (preconditioner \"" + preconditioner + "\")");
    return nullptr;
  }
  return solver.release();
}
