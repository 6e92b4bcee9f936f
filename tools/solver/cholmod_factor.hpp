#pragma once
// Sparse Cholesky factor of a symmetric positive definite matrix: CHOLMOD's
// supernodal LL^T, reading the lower triangle of the matrix.
#include <Eigen/SparseCore>

#include <cstddef>
#include <memory>

namespace tolv::solver {

class cholmod_llt {
 public:
  using sparse_matrix = Eigen::SparseMatrix<double, Eigen::ColMajor, int>;

  // How the fill-reducing ordering is chosen: CHOLMOD's default (AMD, and
  // METIS as well when AMD's fill is large), or METIS nested dissection alone
  // (dearer to analyse, much less fill on large meshes).
  enum class ordering { automatic, nested_dissection };

  explicit cholmod_llt(ordering how = ordering::automatic);
  ~cholmod_llt();
  cholmod_llt(const cholmod_llt&) = delete;
  cholmod_llt& operator=(const cholmod_llt&) = delete;

  // Analyses the pattern of A and factorises it, with `shift` added to every
  // diagonal entry during the factorisation. Returns 0 on success, 1 when A
  // (plus the shift) is not numerically positive definite, 2 when CHOLMOD
  // fails otherwise (out of memory, bad input). Prints nothing.
  int factorize(const sparse_matrix& A, double shift = 0.0);
  // Factorises again with the same pattern (analysed by factorize) and a new
  // shift. Same results as factorize.
  int refactorize(const sparse_matrix& A, double shift);
  // x = A^-1 b, both of order n; x may be b. Returns 0, or 1 when CHOLMOD's
  // solve gives no result or a value that is not finite (x is then unchanged).
  int solve(const double* b, double* x) const;
  size_t size() const;

 private:
  struct impl;
  std::unique_ptr<impl> impl_;
};

}  // namespace tolv::solver
