/*
 * Copies the lower triangle of a square matrix, from an Eigen matrix or from raw compressed-column
 * arrays, into owned arrays `ptr`, `row` and `val` that the MA97 calls read. `x` holds a copy of
 * the right-hand side that the library solves in place. Calls go init, analyse, factor, then
 * solve, with update_val or shift_diag followed by factor for new values of the same pattern. A
 * failed library call releases everything through fail, so later calls return no_matrix until init
 * runs again.
 */
#include "tools/solver/ma97_linear_solver.hpp"

#include <algorithm>
#include <iostream>
#include <limits>
#include <string>

namespace tolv::solver {

namespace {

// Error messages name the operation that failed.
void error_line(const char* operation, const std::string& text)
{
  std::cerr << "-- [ ERROR: ma97_linear_solver::" << operation << " ] " << text << std::endl;
}

}  // namespace

ma97_linear_solver::ma97_linear_solver(const sparse_matrix& A) { init(A); }

ma97_linear_solver::ma97_linear_solver(const std::vector<int>& p, const std::vector<int>& r,
                                       const std::vector<double>& v)
{
  init(p, r, v);
}

ma97_linear_solver::~ma97_linear_solver() { final(); }

int ma97_linear_solver::init(const sparse_matrix& A)
{
  if (A.rows() != A.cols()) {
    error_line("init", "the matrix is " + std::to_string(A.rows()) + " x " + std::to_string(A.cols()) + ", not square");
    return ma97_code::bad_matrix;
  }
  final();  // an earlier matrix is released, not leaked
  n = static_cast<int>(A.rows());
  std::cout << "-- matrix size " << n << std::endl;
  // First pass: ptr[j] is the count of kept entries before column j, keeping only rows at or below
  // the diagonal. Columns {0,2} and {0,1} give ptr = {0,2,3}, and entry (0,1) is dropped.
  ptr = new int[size_t(n) + 1];
  size_t count = 0;
  for (int j = 0; j < n; ++j) {
    ptr[j] = static_cast<int>(count);
    for (sparse_matrix::InnerIterator it(A, j); it; ++it)
      if (it.row() >= j) ++count;
  }
  // Only `ptr` is allocated at this point, and free_all releases it.
  if (count > size_t(std::numeric_limits<int>::max())) {
    error_line("init", "too many entries");
    free_all();
    return ma97_code::bad_matrix;
  }
  ptr[n] = nnz = static_cast<int>(count);
  std::cout << "-- lower triangle nnz term : " << nnz << std::endl;
  row = new int[count];
  val = new double[count];
  // Zero-filled, so get_x before any solve yields zeros.
  x = new double[size_t(n)]();
  size_t k = 0;
  // Same walk and filter as the counting pass, so k ends at count.
  for (int j = 0; j < n; ++j)
    for (sparse_matrix::InnerIterator it(A, j); it; ++it)
      if (it.row() >= j) {
        row[k] = static_cast<int>(it.row());
        val[k++] = it.value();
      }
  // This overload changes four of the library defaults; the array overload keeps all of them.
  ma97_default_control_d(&ctrl);
  ctrl.multiplier = 1.5;
  ctrl.scaling = 1;
  ctrl.solve_blas3 = 1;
  ctrl.solve_mf = 1;
  fkeep = nullptr;
  check = 1;
  matrix_type = MA97_MATRIX_REAL_SYMMETRIC_INDEFINITE;
  return 0;
}

int ma97_linear_solver::init(const std::vector<int>& p, const std::vector<int>& r, const std::vector<double>& v)
{
  // Refused before final, so an already held matrix stays usable.
  if (p.empty()) return ma97_code::bad_matrix;
  const size_t cols = p.size() - 1;
  // Offsets must start at 0, never decrease and fit in int; p[cols] entries must exist in both r
  // and v.
  bool fits = p[0] == 0 && cols <= size_t(std::numeric_limits<int>::max());
  for (size_t j = 0; fits && j < cols; ++j) fits = p[j + 1] >= p[j];
  if (!fits || size_t(p[cols]) > r.size() || size_t(p[cols]) > v.size()) {
    error_line("init", "column offsets must start at 0 and not decrease, with as many rows and values");
    return ma97_code::bad_matrix;
  }
  final();
  n = static_cast<int>(cols);
  ptr = new int[cols + 1];
  size_t count = 0;
  for (size_t j = 0; j < cols; ++j) {
    ptr[j] = static_cast<int>(count);
    for (int k = p[j]; k < p[j + 1]; ++k)
      if (r[size_t(k)] >= int(j)) ++count;
  }
  ptr[cols] = nnz = static_cast<int>(count);
  row = new int[count];
  val = new double[count];
  x = new double[cols]();
  size_t out = 0;
  for (size_t j = 0; j < cols; ++j)
    for (int k = p[j]; k < p[j + 1]; ++k)
      if (r[size_t(k)] >= int(j)) {
        row[out] = r[size_t(k)];
        val[out++] = v[size_t(k)];
      }
  ma97_default_control_d(&ctrl);
  fkeep = nullptr;
  check = 1;
  matrix_type = MA97_MATRIX_REAL_SYMMETRIC_INDEFINITE;
  return 0;
}

int ma97_linear_solver::fail(bool analysis_only)
{
  // After a failed analysis only akeep exists; after a failed factor both handles are finalised.
  if (analysis_only)
    ma97_free_akeep_d(&akeep);
  else
    ma97_finalise_d(&akeep, &fkeep);
  free_all();
  return ma97_code::library;
}

int ma97_linear_solver::analyse()
{
  if (!ptr) return ma97_code::no_matrix;
  ma97_analyse_d(check, n, ptr, row, nullptr, &akeep, &ctrl, &info, nullptr);
  return info.flag < 0 ? fail(true) : 0;
}

int ma97_linear_solver::factor()
{
  if (!ptr) return ma97_code::no_matrix;
  ma97_factor_d(matrix_type, ptr, row, val, &akeep, &fkeep, &ctrl, &info, nullptr);
  return info.flag < 0 ? fail(false) : 0;
}

int ma97_linear_solver::solve(double* b)
{
  // b may be null only when n is 0.
  if (!x || (n > 0 && !b)) return ma97_code::no_matrix;
  // The solve runs on x, and b is overwritten only on success.
  std::copy(b, b + n, x);
  ma97_solve_d(0, 1, x, n, &akeep, &fkeep, &ctrl, &info);
  if (info.flag < 0) return fail(false);
  std::copy(x, x + n, b);
  return 0;
}

int ma97_linear_solver::factor_solve(double* b)
{
  if (!x || (n > 0 && !b)) return ma97_code::no_matrix;
  std::copy(b, b + n, x);
  // Our layer keeps the analysed pattern: the pattern arguments may be null.
  ma97_factor_solve_d(matrix_type, nullptr, nullptr, val, 1, x, n, &akeep, &fkeep, &ctrl, &info, nullptr);
  if (info.flag < 0) return fail(false);
  std::copy(x, x + n, b);
  return 0;
}

int ma97_linear_solver::update_val(const sparse_matrix& A)
{
  if (!val || A.rows() != n || A.cols() != n) return ma97_code::bad_matrix;
  // Kept positions where A has no entry stay 0 after the fill.
  std::fill(val, val + nnz, 0.0);
  for (int j = 0; j < n; ++j)
    for (int k = ptr[j]; k < ptr[j + 1]; ++k) val[k] = A.coeff(row[k], j);
  return 0;
}

int ma97_linear_solver::shift_diag(double s)
{
  if (!val) return ma97_code::no_matrix;
  // A column whose diagonal was not stored gains nothing.
  for (int j = 0; j < n; ++j)
    for (int k = ptr[j]; k < ptr[j + 1]; ++k)
      if (row[k] == j) val[k] += s;
  return 0;
}

int ma97_linear_solver::get_x(double* out) const
{
  if (!x || (n > 0 && !out)) return ma97_code::no_matrix;
  std::copy(x, x + n, out);
  return 0;
}

void ma97_linear_solver::free_all()
{
  // delete[] on null does nothing, and the pointers are reset, so free_all can repeat.
  delete[] ptr;
  delete[] row;
  delete[] val;
  delete[] x;
  ptr = row = nullptr;
  val = x = nullptr;
}

void ma97_linear_solver::final()
{
  // The library handles are finalised before the arrays they were built from are deleted.
  ma97_finalise_d(&akeep, &fkeep);
  free_all();
}

}  // namespace tolv::solver
