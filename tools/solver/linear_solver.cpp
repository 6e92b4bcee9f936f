#include "tools/solver/linear_solver.hpp"

#include "tools/solver/petsc_module.hpp"
#include "tools/solver/petsc_session.hpp"

#include <climits>
#include <cstdint>
#include <cstring>

namespace tolv::solver {
namespace {

// The module's table, once petsc_initialize() has succeeded.
const petsc_module::calls& module() { return *petsc_module::loaded(); }

bool same_bits(double a, double b)
{
  std::uint64_t x, y;
  std::memcpy(&x, &a, sizeof x);
  std::memcpy(&y, &b, sizeof y);
  return x == y;
}

// Whether compressed, square A equals its transpose entry for entry, bit for
// bit: then its columns, read as rows, are the rows PETSc takes (each ascending).
// One walk of the columns in order meets the entries of row j of each column
// i in ascending j, so the transposed entry is always the next unread one of
// column j's mirror.
bool bitwise_symmetric(const Eigen::SparseMatrix<double, Eigen::ColMajor, int>& A)
{
  if (!A.isCompressed() || A.rows() != A.cols()) return false;
  const int n = static_cast<int>(A.cols());
  const int* outer = A.outerIndexPtr();
  const int* inner = A.innerIndexPtr();
  const double* values = A.valuePtr();
  std::vector<int> next(outer, outer + n);
  for (int j = 0; j < n; ++j)
    for (int p = outer[j]; p < outer[j + 1]; ++p) {
      const int i = inner[p];
      if (i < 0 || i >= n) return false;
      const int q = next[static_cast<size_t>(i)]++;
      if (q >= outer[i + 1] || inner[q] != j || !same_bits(values[q], values[p])) return false;
    }
  return true;
}

}  // namespace

int petsc_linear_solver::init(const Eigen::SparseMatrix<double, Eigen::ColMajor, int>& A)
{
  size = static_cast<size_t>(A.rows());
  nnz = 0;

  // A symmetric matrix is read in place when nothing will write its values
  // (a shift would): no copy of the rows beside it.
  if (shift == 0 && bitwise_symmetric(A)) {
    nnz = static_cast<size_t>(A.nonZeros());
    if (const int e = petsc_initialize()) return e;
    if (size > INT_MAX || nnz > INT_MAX)
      return module().refuse(283, true, "the matrix is too large for 32-bit PETSc indices");
    return module().create_from_rows(size, const_cast<int*>(A.outerIndexPtr()), const_cast<int*>(A.innerIndexPtr()),
                                     const_cast<double*>(A.valuePtr()), shift, pc == preconditioner::icc, &matrix,
                                     &ksp);
  }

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
  if (A.rows() != A.cols()) return module().refuse(283, false, "the matrix is not square");
  if (size > INT_MAX || nnz > INT_MAX)
    return module().refuse(283, true, "the matrix is too large for 32-bit PETSc indices");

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

  // The matrix reads the rows in place.
  return module().create_from_rows(size, row_offsets_.data(), row_columns_.data(), row_values_.data(), shift,
                                   pc == preconditioner::icc, &matrix, &ksp);
}

int petsc_linear_solver::init(size_t n, size_t count, const std::vector<Eigen::Triplet<double, int>>& triplets)
{
  size = n;
  if (const int e = petsc_initialize()) return e;
  if (count > triplets.size()) return module().refuse(243, false, "fewer triplets than the count given");
  if (n > INT_MAX || count > INT_MAX)
    return module().refuse(243, true, "the matrix is too large for 32-bit PETSc indices");
  return module().create_from_triplets(n, count, triplets.data(), shift, &matrix, &ksp);
}

int petsc_linear_solver::solve(const double* b, double* x)
{
  if (!petsc_module::loaded()) return petsc_not_available;
  return module().solve(ksp, size, b, x, &iterations, &reason);
}

int petsc_linear_solver::free()
{
  if (petsc_module::loaded())
    if (const int e = module().destroy(&matrix, &ksp)) return e;
  // The matrix no longer reads its rows.
  std::vector<int>().swap(row_offsets_);
  std::vector<int>().swap(row_columns_);
  std::vector<double>().swap(row_values_);
  return 0;
}

const char* convergence_reason_name(int reason)
{
  const petsc_module::calls* calls = petsc_module::loaded();
  return calls ? calls->reason_name(reason) : "UNKNOWN_REASON";
}

bool stopped_at_iteration_limit(int reason)
{
  const petsc_module::calls* calls = petsc_module::loaded();
  return calls && calls->stopped_at_iteration_limit(reason);
}

}  // namespace tolv::solver
