#include "matrix/matrix_expression.hpp"

#include <climits>
#include <vector>

// Reference LAPACK, 32-bit integers.
extern "C" {
void dgetrf_(const int* m, const int* n, double* a, const int* lda, int* ipiv, int* info);
void dgetri_(const int* n, double* a, const int* lda, const int* ipiv, double* work, const int* lwork, int* info);
}

namespace pelmora {
namespace matrix {

int inv(matrix<double>& a)
{
  // LAPACK stops the whole process on an empty leading dimension, and the
  // inverse only exists for square matrices.
  if (a.rows() <= 0 || a.rows() != a.cols() || a.rows() > INT_MAX) return -1;
  const int n = static_cast<int>(a.rows());
  std::vector<int> pivots(static_cast<size_t>(n), 0);
  int info = 0;
  dgetrf_(&n, &n, a.data(), &n, pivots.data(), &info);
  const int lwork = n;
  std::vector<double> work(static_cast<size_t>(lwork), 0.0);
  info = 0;
  dgetri_(&n, a.data(), &n, pivots.data(), work.data(), &lwork, &info);
  return info;
}

}  // namespace matrix
}  // namespace pelmora
