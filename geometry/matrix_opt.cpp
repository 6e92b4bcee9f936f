// The dense Eigen decompositions of the geometry kernels live in this one
// translation unit, instantiated only for fixed sizes up to 3 x 3.
#include "geometry/matrix_opt.hpp"
#include "matrix/tolerances.hpp"

#include <Eigen/Dense>
#include <cmath>
#include <iostream>

namespace {

// A 2 x 2 or 3 x 3 matrix whose determinant is below these in size has no
// inverse.
constexpr double singular_det_2d = 1e-8;
constexpr double singular_det_3d = 1e-13;

}  // namespace

namespace tolv {
namespace math {

namespace {

template <int N>
using fixed = Eigen::Matrix<double, N, N>;

// Q diag(f(lambda)) Q^-1 from the self-adjoint eigen decomposition (lower
// triangle read). check(lambda) false fails the whole kernel.
template <int N, class F, class Check>
bool spectral_function(const double* in, double* out, F f, Check check)
{
  const Eigen::Map<const fixed<N>> a(in);
  // The solver reads only the lower triangle, so the upper triangle of `in` has no effect.
  const Eigen::SelfAdjointEigenSolver<fixed<N>> eig(a, Eigen::ComputeEigenvectors);
  Eigen::Matrix<double, N, 1> values = eig.eigenvalues();
  for (int i = 0; i < N; ++i) {
    // The check runs before out is touched, so a failing eigenvalue leaves the output unwritten.
    if (!check(values(i))) return false;
    values(i) = f(values(i));
  }
  const fixed<N> q = eig.eigenvectors();
  Eigen::Map<fixed<N>> result(out);
  // The eigenvectors of a self-adjoint solve are orthonormal, so q.inverse() equals q transposed
  // up to rounding.
  result = q * values.asDiagonal() * q.inverse();
  return true;
}

// A NaN eigenvalue passes, because the comparison with 0 is then false.
bool non_negative(double lambda) { return !(lambda < 0); }
bool any_value(double) { return true; }

using kernel = int (*)(const double*, double*);

// Runs the 2 x 2 or 3 x 3 kernel; other sizes fail, with a message unless
// quiet.
int dispatch(size_t n, const double* in, double* out, kernel k2, kernel k3, bool quiet)
{
  // Only sizes 2 and 3 reach a kernel. The inverse passes quiet as true, so a wrong size fails
  // there without a message.
  if (n == 2) return k2(in, out);
  if (n == 3) return k3(in, out);
  if (!quiet) std::cerr << "-- there is no such dim: " << n << std::endl;
  return matrix_opt_code::bad_size;
}

using pointer_form = int (*)(size_t, const double*, double*);

int matrix_form(const dmat& in, dmat& out, pointer_form f)
{
  // Only the row count is read, so the input is taken as square.
  const auto n = in.rows();
  out.resize(n, n);
  return f(static_cast<size_t>(n), in.data(), out.data());
}

int in_place_form(dmat& m, pointer_form f)
{
  const auto n = m.rows();
  dmat result(n, n);
  // Results go into a separate matrix, so m is replaced only after the kernel succeeds.
  if (f(static_cast<size_t>(n), m.data(), result.data()) != 0) return matrix_opt_code::failed;
  m = std::move(result);
  return 0;
}

int batch_form(const dmat& A, dmat& B, pointer_form f)
{
  // B takes A's shape (keeping its values when the element count matches):
  // column i of B is written at i * rows(B), which must stay inside B.
  if (B.rows() != A.rows() || B.cols() != A.cols()) B.resize(A.rows(), A.cols());
  // Example: 9 rows give n = 3 and 4 rows give n = 2. With 6 rows, n is 2 and only the first 4
  // entries of each column are read.
  const auto n = static_cast<size_t>(std::sqrt(static_cast<double>(A.rows())));
  for (pelmora::matrix::size_type i = 0; i < A.cols(); ++i) {
    // The loop stops at the first failing column. Earlier columns of B are already written and
    // later ones keep their old values.
    if (f(n, A.data() + i * A.rows(), B.data() + i * B.rows()) != 0) return matrix_opt_code::failed;
  }
  return 0;
}

}  // namespace

// ---- inverse ------------------------------------------------------------------

int mat_2d_inv(const double* in, double* out)
{
  // Column-major storage: in[1] is row 1, column 0 and in[2] is row 0, column 1.
  const double det = in[0] * in[3] - in[1] * in[2];
  // Negated so that a NaN determinant also fails.
  if (!(std::fabs(det) >= singular_det_2d)) {
    std::cerr << "-- [ ERROR ] matrix2d can not be inversed." << std::endl;
    return matrix_opt_code::singular;
  }
  // The entries are copied before any write, so in and out may be the same buffer.
  const double m0 = in[0], m1 = in[1], m2 = in[2], m3 = in[3];
  // The inverse is the adjugate over det. Example: diag(2, 4) has det 8 and gives diag(0.5, 0.25).
  out[0] = m3 / det;
  out[1] = -m1 / det;
  out[2] = -m2 / det;
  out[3] = m0 / det;
  return 0;
}

int mat_3d_inv(const double* in, double* out)
{
  // The input is copied before factoring, so out may alias in.
  const fixed<3> a = Eigen::Map<const fixed<3>>(in);
  const Eigen::PartialPivLU<fixed<3>> lu(a);
  const double det = lu.determinant();
  if (!(std::fabs(det) >= singular_det_3d)) {
    std::cerr << "-- [ ERROR ] matrix3d can not be inversed." << std::endl;
    return matrix_opt_code::singular;
  }
  Eigen::Map<fixed<3>> result(out);
  result = lu.inverse();
  return 0;
}

// The matrix and in-place forms reuse this pointer form through function pointers.
int one_mat_inv(size_t n, const double* in, double* out) { return dispatch(n, in, out, mat_2d_inv, mat_3d_inv, true); }
int one_mat_inv(const dmat& in, dmat& out) { return matrix_form(in, out, one_mat_inv); }
int one_mat_inv(dmat& m) { return in_place_form(m, one_mat_inv); }

// ---- square root ----------------------------------------------------------------

int spd_2d_sqrt(const double* in, double* out)
{
  const double m0 = in[0], m1 = in[1], m2 = in[2], m3 = in[3];
  const double trace = m0 + m3;
  double det = m0 * m3 - m2 * m1;
  const bool finite =
      std::isfinite(m0) && std::isfinite(m1) && std::isfinite(m2) && std::isfinite(m3) && std::isfinite(det);
  // A semi-definite matrix may come out with a determinant a few roundings
  // below zero; its root is that of the determinant 0.
  if (finite && det < 0 && det >= -tolv::relative_round_off * trace * trace) det = 0;
  // !(trace > 0) also rejects NaN, and it rejects a zero matrix, whose t below would be 0.
  if (!finite || !(trace > 0) || det < 0) {
    std::cerr << "-- [ ERROR ] 2d_sqrt: the matrix is not positive semi-definite !!!" << std::endl;
    return matrix_opt_code::not_definite;
  }
  // Example: diag(4, 9) has det 36, so s = 6 and t = sqrt(13 + 12) = 5. The result is diag(10/5,
  // 15/5) = diag(2, 3).
  const double s = std::sqrt(det);
  const double t = std::sqrt(trace + 2 * s);
  out[0] = (m0 + s) / t;
  out[1] = m1 / t;
  out[2] = m2 / t;
  out[3] = (m3 + s) / t;
  return 0;
}

int spd_3d_sqrt(const double* in, double* out)
{
  const auto root = [](double x) { return std::sqrt(x); };
  if (!spectral_function<3>(in, out, root, non_negative)) {
    std::cout << "-- [ ERROR ] 3d_sqrt: negative eigen values !!!" << std::endl;
    return matrix_opt_code::not_definite;
  }
  return 0;
}

int one_spd_sqrt(size_t n, const double* in, double* out)
{
  return dispatch(n, in, out, spd_2d_sqrt, spd_3d_sqrt, false);
}
int one_spd_sqrt(const dmat& in, dmat& out) { return matrix_form(in, out, one_spd_sqrt); }
int one_spd_sqrt(dmat& m) { return in_place_form(m, one_spd_sqrt); }
int multi_spd_sqrt(const dmat& A, dmat& B) { return batch_form(A, B, one_spd_sqrt); }

// ---- exponential ----------------------------------------------------------------

int spd_2d_exp(const double* in, double* out)
{
  // The check accepts every eigenvalue, so the kernel cannot fail and its result is not inspected.
  spectral_function<2>(
      in, out, [](double x) { return std::exp(x); }, any_value);
  return 0;
}

int spd_3d_exp(const double* in, double* out)
{
  spectral_function<3>(
      in, out, [](double x) { return std::exp(x); }, any_value);
  return 0;
}

int one_spd_exp(size_t n, const double* in, double* out) { return dispatch(n, in, out, spd_2d_exp, spd_3d_exp, false); }
int one_spd_exp(const dmat& in, dmat& out) { return matrix_form(in, out, one_spd_exp); }
int one_spd_exp(dmat& m) { return in_place_form(m, one_spd_exp); }
int multi_spd_exp(const dmat& A, dmat& B) { return batch_form(A, B, one_spd_exp); }

// ---- logarithm ------------------------------------------------------------------

int spd_2d_log(const double* in, double* out)
{
  // A zero eigenvalue passes non_negative and gives -infinity entries.
  if (!spectral_function<2>(
          in, out, [](double x) { return std::log(x); }, non_negative)) {
    std::cerr << "-- [ ERROR ] 2d_log: negative eigen values !!!" << std::endl;
    return matrix_opt_code::not_definite;
  }
  return 0;
}

int spd_3d_log(const double* in, double* out)
{
  if (!spectral_function<3>(
          in, out, [](double x) { return std::log(x); }, non_negative)) {
    std::cout << "-- [ ERROR ] 3d_log: negative eigen values !!!" << std::endl;
    return matrix_opt_code::not_definite;
  }
  return 0;
}

int one_spd_log(size_t n, const double* in, double* out) { return dispatch(n, in, out, spd_2d_log, spd_3d_log, false); }
int one_spd_log(const dmat& in, dmat& out) { return matrix_form(in, out, one_spd_log); }
int one_spd_log(dmat& m) { return in_place_form(m, one_spd_log); }
int mulit_spd_log(const dmat& A, dmat& B) { return batch_form(A, B, one_spd_log); }

// ---- singular values and polar factor ---------------------------------------------

int svd(size_t rows, size_t cols, const double* A, double* U, double* V, double* S)
{
  // Only sizes up to 3 are checked; the buffers must hold rows x m, cols x m and m doubles.
  if (rows > 3 || cols > 3) {
    std::cerr << "-- [ ERROR : SVD ] The matrix is big, row " << rows << ", col " << cols << std::endl;
    return matrix_opt_code::bad_size;
  }
  using small = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, 0, 3, 3>;
  const auto r = static_cast<Eigen::Index>(rows), c = static_cast<Eigen::Index>(cols);
  // The matrix type is dynamic with a maximum of 3 x 3, so it needs no heap storage.
  const small a = Eigen::Map<const small>(A, r, c);
  // Thin factors: U and V each have min(rows, cols) columns.
  const Eigen::JacobiSVD<small> dec(a, Eigen::ComputeThinU | Eigen::ComputeThinV);
  const Eigen::Index m = std::min(r, c);
  Eigen::Map<small> u(U, r, m), v(V, c, m);
  u = dec.matrixU();
  v = dec.matrixV();
  // JacobiSVD returns the singular values in decreasing order.
  for (Eigen::Index i = 0; i < m; ++i) S[i] = dec.singularValues()(i);
  return 0;
}

int polar_decom(const dmat& A, dmat& R)
{
  const auto m = std::min(A.rows(), A.cols());
  dmat U(A.rows(), m), V(A.cols(), m), S(m, 1);
  if (svd(static_cast<size_t>(A.rows()), static_cast<size_t>(A.cols()), A.data(), U.data(), V.data(), S.data()) != 0) {
    return matrix_opt_code::failed;
  }
  // R has A's shape; for a square A it is orthogonal.
  R = U * pelmora::matrix::trans(V);
  return 0;
}

}  // namespace math
}  // namespace tolv
