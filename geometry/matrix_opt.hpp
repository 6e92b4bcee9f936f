#pragma once
// Functions of small dense matrices: inverse of a 2 x 2 or 3 x 3 matrix;
// square root, exponential and logarithm of a symmetric positive
// (semi-)definite 2 x 2 or 3 x 3 matrix; thin singular value decomposition of
// a matrix of at most 3 x 3 and the orthogonal factor of its polar
// decomposition. An n x n matrix is n^2 doubles in column-major order.
//
// Every operation returns 0 on success and 1 on failure, after one message;
// a failing kernel leaves its output untouched.
//
// Forms: the pointer form (n, input, output) dispatches on n; the matrix form
// (input, output) resizes the output to n x n, n being the input's row count;
// the in-place form replaces its matrix only on success; the batch form
// treats column i of an (n^2 x m) matrix as the i-th matrix, n being
// floor(sqrt(rows)), gives the output the input's shape and stops at the
// first failure (earlier columns written, later ones kept).
#include <cstddef>

#include "matrix/matrix.hpp"

namespace tolv {
namespace math {

// The failure codes of the operations below; each is 1.
namespace matrix_opt_code {
constexpr int bad_size = 1;      // a size the kernels do not take
constexpr int singular = 1;      // an inverse of a (nearly) singular matrix
constexpr int not_definite = 1;  // a root or logarithm of a matrix that is not positive (semi-)definite
constexpr int failed = 1;        // a kernel called by a matrix, batch or polar form failed
}  // namespace matrix_opt_code

// Inverse: fails when |det| < 1e-8 (2 x 2) or < 1e-13 (3 x 3, by LU with
// partial pivoting), or when the determinant is not a number.
int mat_2d_inv(const double* in, double* out);
int mat_3d_inv(const double* in, double* out);
int one_mat_inv(size_t n, const double* in, double* out);
int one_mat_inv(const dmat& in, dmat& out);
int one_mat_inv(dmat& m);

// Square root. The 2 x 2 kernel is the closed form (A + sqrt(det) I) /
// sqrt(trace + 2 sqrt(det)); a determinant slightly below zero from rounding
// (down to -1e-12 trace^2) counts as 0, and a clearly negative determinant, a
// trace <= 0 or a non-finite entry fails. The 3 x 3 kernel fails for a
// negative eigenvalue.
int spd_2d_sqrt(const double* in, double* out);
int spd_3d_sqrt(const double* in, double* out);
int one_spd_sqrt(size_t n, const double* in, double* out);
int one_spd_sqrt(const dmat& in, dmat& out);
int one_spd_sqrt(dmat& m);
int multi_spd_sqrt(const dmat& A, dmat& B);

// Exponential (never fails for n = 2, 3).
int spd_2d_exp(const double* in, double* out);
int spd_3d_exp(const double* in, double* out);
int one_spd_exp(size_t n, const double* in, double* out);
int one_spd_exp(const dmat& in, dmat& out);
int one_spd_exp(dmat& m);
int multi_spd_exp(const dmat& A, dmat& B);

// Logarithm: fails for a negative eigenvalue (a zero one gives -infinity).
int spd_2d_log(const double* in, double* out);
int spd_3d_log(const double* in, double* out);
int one_spd_log(size_t n, const double* in, double* out);
int one_spd_log(const dmat& in, dmat& out);
int one_spd_log(dmat& m);
int mulit_spd_log(const dmat& A, dmat& B);

// A = U diag(S) V^T for a rows x cols matrix (both at most 3), m = min(rows,
// cols): U is rows x m, V is cols x m, S the m singular values decreasing.
int svd(size_t rows, size_t cols, const double* A, double* U, double* V, double* S);

// R = U V^T, the orthogonal factor of A (a reflection when det A < 0).
int polar_decom(const dmat& A, dmat& R);

}  // namespace math
}  // namespace tolv
