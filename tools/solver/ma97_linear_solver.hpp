#pragma once
// Sparse symmetric (indefinite) direct solver over the MA97 interface: keeps
// the lower triangle of one matrix in compressed columns and drives analysis,
// factorisation and solution. New values of the same pattern come in through
// update_val or shift_diag, followed by factor again.
//
// Order of use: init (or a constructor), analyse, factor, solve as often as
// needed, final. A failing library call releases everything at once; the
// object then answers every operation with 1 until it is initialised again.
// The destructor releases what is left.
#include "platform/ma97/ma97.h"

#include <Eigen/SparseCore>

#include <vector>

namespace tolv::solver {

// The failure codes of ma97_linear_solver.
namespace ma97_code {
constexpr int bad_matrix = 1;  // the matrix is not square, not of the kept pattern or not a valid column form
constexpr int library = 1;     // a library call failed
constexpr int no_matrix = 1;   // the object holds no matrix or no right-hand side
}  // namespace ma97_code

class ma97_linear_solver {
 public:
  using sparse_matrix = Eigen::SparseMatrix<double, Eigen::ColMajor, int>;

  explicit ma97_linear_solver(const sparse_matrix& A);
  ma97_linear_solver(const std::vector<int>& ptr, const std::vector<int>& row, const std::vector<double>& val);
  ~ma97_linear_solver();
  ma97_linear_solver(const ma97_linear_solver&) = delete;
  ma97_linear_solver& operator=(const ma97_linear_solver&) = delete;

  // Keeps the entries of A (square) on and below the diagonal; prints the
  // size and the kept count and sets the solver controls. 1 when A is not
  // square or too large.
  int init(const sparse_matrix& A);
  // Compressed columns (ptr: n + 1 non-decreasing offsets from 0); keeps the
  // entries on and below the diagonal, with the library's default controls.
  // 1 when ptr is empty (nothing changes) or the arrays do not fit together.
  int init(const std::vector<int>& ptr, const std::vector<int>& row, const std::vector<double>& val);
  int analyse();
  int factor();
  // b: n values, overwritten with the solution (unchanged on failure).
  int solve(double* b);
  int factor_solve(double* b);
  // Values of A at the kept positions (0 where A has none); 1 when A is not
  // n x n or the object holds no matrix.
  int update_val(const sparse_matrix& A);
  // Adds s to the kept diagonal entries; 1 when the object holds no matrix.
  int shift_diag(double s);
  // The last right-hand side or solution; 1 when the object holds no matrix.
  int get_x(double* out) const;
  // Releases the library data and the arrays; safe to repeat.
  void final();
  void free_all();
  int control() { return 0; }

  void* akeep = nullptr;
  void* fkeep = nullptr;
  ma97_control_d ctrl{};
  ma97_info_d info{};
  int n = 0;
  int nnz = 0;
  int* ptr = nullptr;
  int* row = nullptr;
  double* val = nullptr;
  double* x = nullptr;
  int check = 1;
  int matrix_type = MA97_MATRIX_REAL_SYMMETRIC_INDEFINITE;

 private:
  // Releases everything after a failed library call; returns 1.
  int fail(bool analysis_only);
};

}  // namespace tolv::solver
