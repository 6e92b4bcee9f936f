#pragma once
// Sparse symmetric positive (semi-)definite systems A x = b solved by
// preconditioned conjugate gradients in PETSc, on the MPI self communicator.
#include <Eigen/SparseCore>

#include <cstddef>
#include <cstdint>
#include <vector>

// PETSc's handle types (Mat, KSP) are pointers to these.
struct _p_Mat;
struct _p_KSP;

namespace tolv::solver {

// Calling order: set `shift`, init, any number of solve, free; after free the
// object may be initialised again. Every operation returns 0 or a PETSc error
// code. PETSc is started on the first init (tools/solver/petsc_session.hpp).
class petsc_linear_solver {
 public:
  size_t size = 0;     // order n, recorded by init
  size_t nnz = 0;      // stored entries counted by the matrix form of init
  double shift = 0.0;  // added to every diagonal entry after assembly
  // The preconditioner of the matrix form of init: SOR, or incomplete
  // Cholesky without fill (shifted as needed to stay positive definite),
  // which needs about half the iterations on the singular-region systems.
  enum class preconditioner { sor, icc };
  preconditioner pc = preconditioner::sor;
  int64_t iterations = 0;    // Krylov iterations of the last solve
  int reason = 0;            // PETSc convergence reason of the last solve
  _p_Mat* matrix = nullptr;  // sequential AIJ matrix
  _p_KSP* ksp = nullptr;     // Krylov context (on the self communicator)

  // Copies A (square, compressed or uncompressed storage, symmetric) into
  // compressed rows that the matrix uses in place (kept until free) and sets
  // up symmetric conjugate gradients preconditioned by `pc`. A compressed A
  // that is symmetric to the bit, with no shift asked for, is its own rows
  // and is read in place instead, unchanged: it must then outlive the solves
  // and keep its values until free.
  int init(const Eigen::SparseMatrix<double, Eigen::ColMajor, int>& A);
  // The first `count` triplets give an n x n matrix; a later triplet at the
  // same position replaces the earlier value. PETSc's default method and
  // preconditioner are used.
  int init(size_t n, size_t count, const std::vector<Eigen::Triplet<double, int>>& triplets);
  // b: size right-hand-side values; x: size values out (never read). A solve
  // that stops at PETSc's iteration limit keeps its last iterate and returns
  // 0; any other divergence (breakdown, indefinite matrix or preconditioner,
  // NaN) returns solve_not_converged, and a solution that is not finite
  // solve_not_finite; `reason` tells which. Other codes: PETSc errors.
  int solve(const double* b, double* x);
  // Releases the Krylov context and the matrix.
  int free();

 private:
  // The rows of the matrix form of init: offsets, columns and values.
  std::vector<int> row_offsets_, row_columns_;
  std::vector<double> row_values_;
};

// Codes of a solve that ran but failed (PETSc's PETSC_ERR_NOT_CONVERGED and
// PETSC_ERR_FP).
constexpr int solve_not_converged = 91;
constexpr int solve_not_finite = 72;

// PETSc's name of a convergence reason, e.g. "DIVERGED_INDEFINITE_PC".
const char* convergence_reason_name(int reason);
// True when the reason says the iteration stopped at its iteration limit.
bool stopped_at_iteration_limit(int reason);

}  // namespace tolv::solver
