// Inverse, square root, exponential, logarithm, SVD and polar factor of small
// matrices, in their pointer, matrix, in-place and batch forms.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "geometry/matrix_opt.hpp"
#include "tests/support/capture.hpp"

namespace {

using tolv::dmat;

// Fills the n x n matrix through its linear index, which the expectations below treat as
// column-major; for example {4, 2, 7, 6} gives the columns (4, 2) and (7, 6).
dmat square_mat(int n, std::vector<double> v)
{
  dmat m(n, n);
  for (int k = 0; k < n * n; ++k) m(k) = v[k];
  return m;
}

dmat diag(std::vector<double> d)
{
  const int n = static_cast<int>(d.size());
  dmat m(n, n);
  for (int i = 0; i < n; ++i) m(i, i) = d[i];
  return m;
}

// Dense product of two n x n column-major matrices.
std::vector<double> mul(int n, const double* a, const double* b)
{
  // Entry (i, j) sits at i + n j, the same layout as dmat::data().
  std::vector<double> c(n * n, 0.0);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      for (int k = 0; k < n; ++k) c[i + n * j] += a[i + n * k] * b[k + n * j];
    }
  }
  return c;
}

void expect_mat_near(const double* got, const std::vector<double>& want, double tol, const std::string& what)
{
  // A tolerance of 0 demands exact equality.
  for (size_t k = 0; k < want.size(); ++k) EXPECT_NEAR(got[k], want[k], tol) << what << " [" << k << "]";
}

struct captured {
  std::string out, err;
};

// Collects stdout and stderr from one call separately, so each failure test can check which stream
// its message goes to.
template <class F>
captured capture(F f)
{
  tess_test::output_capture cap;
  f();
  captured c;
  c.out = cap.out();
  c.err = cap.err();
  return c;
}

TEST(MatrixOpt, SquareRoots)
{
  dmat out;
  ASSERT_EQ(tolv::math::one_spd_sqrt(square_mat(2, {4, 0, 0, 9}), out), 0);
  expect_mat_near(out.data(), {2, 0, 0, 3}, 0, "sqrt diag(4, 9)");
  ASSERT_EQ(tolv::math::one_spd_sqrt(diag({1, 4, 9}), out), 0);
  expect_mat_near(out.data(), {1, 0, 0, 0, 2, 0, 0, 0, 3}, 1e-14, "sqrt diag(1, 4, 9)");

  const double a[4] = {2, 1, 1, 2};
  double r[4];
  ASSERT_EQ(tolv::math::spd_2d_sqrt(a, r), 0);
  // With det 3 and trace 4, sqrt(A) = (A + sqrt(3) I) / sqrt(4 + 2 sqrt(3)); this gives (2 + s) /
  // t on the diagonal and 1 / t off it.
  const double s = std::sqrt(3.0), t = std::sqrt(4 + 2 * s);
  expect_mat_near(r, {(2 + s) / t, 1 / t, 1 / t, (2 + s) / t}, 0, "closed form");
  expect_mat_near(mul(2, r, r).data(), {2, 1, 1, 2}, 1e-14, "root squared");

  // A symmetric 3 x 3 input; its root is checked only by squaring it back.
  const double spd3[9] = {4, 1, 0.5, 1, 3, 0.2, 0.5, 0.2, 2};
  double r3[9];
  ASSERT_EQ(tolv::math::spd_3d_sqrt(spd3, r3), 0);
  expect_mat_near(mul(3, r3, r3).data(), {4, 1, 0.5, 1, 3, 0.2, 0.5, 0.2, 2}, 1e-13, "3d root");
}

// A semi-definite 2 x 2 matrix keeps its root even when rounding leaves its
// determinant a little below zero; indefinite or non-finite input fails.
TEST(MatrixOpt, SquareRoot2x2OfSemiDefiniteAndInvalidInput)
{
  // v v^T has determinant 0, which rounding may leave slightly negative.
  int negative = 0;
  // For v = (x, y), v v^T squared is |v|^2 v v^T, so its root is v v^T / |v|; the tolerance below
  // grows with |v|.
  for (int i = 1; i <= 200; ++i) {
    const double x = 0.1 * i, y = 0.7 + 0.013 * i;
    const double m[4] = {x * x, x * y, x * y, y * y};
    if (m[0] * m[3] - m[2] * m[1] < 0) ++negative;
    double r[4];
    ASSERT_EQ(tolv::math::spd_2d_sqrt(m, r), 0) << i;
    const double len = std::sqrt(x * x + y * y);
    expect_mat_near(r, {x * x / len, x * y / len, x * y / len, y * y / len}, 1e-7 * len,
                    "rank one " + std::to_string(i));
  }
  // This guards that at least one of the 200 inputs actually had a rounded determinant below zero.
  EXPECT_GT(negative, 0) << "no input exercised a negative rounded determinant";
  double r[4];
  const double singular[4] = {1, 0, 0, 0};
  ASSERT_EQ(tolv::math::spd_2d_sqrt(singular, r), 0);
  expect_mat_near(r, {1, 0, 0, 0}, 0, "diag(1, 0)");

  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The bad inputs are eigenvalues (1, -1), two negative eigenvalues, the zero matrix (refused
  // even though diag(1, 0) passes), [[1, 2], [2, 1]] with eigenvalues 3 and -1, a NaN and an
  // infinity.
  const std::vector<std::vector<double>> bad = {{1, 0, 0, -1}, {-1, 0, 0, -1}, {0, 0, 0, 0},
                                                {1, 2, 2, 1},  {nan, 0, 0, 1}, {1, 0, 0, INFINITY}};
  for (const auto& b : bad) {
    // Prefilled with 7s so the loop can show that a refused input writes nothing to the output.
    double out[4] = {7, 7, 7, 7};
    captured c =
        capture([&] { EXPECT_EQ(tolv::math::spd_2d_sqrt(b.data(), out), tolv::math::matrix_opt_code::not_definite); });
    EXPECT_NE(c.err.find("2d_sqrt"), std::string::npos) << c.err;
    for (double v : out) EXPECT_EQ(v, 7);
  }
}

TEST(MatrixOpt, EigenFunctionFailuresAndTheirStreams)
{
  double out[9];
  captured c = capture([&] {
    const dmat m = diag({1, -1, 1});
    EXPECT_EQ(tolv::math::spd_3d_sqrt(m.data(), out), tolv::math::matrix_opt_code::not_definite);
  });
  // 3d_sqrt and 3d_log report on stdout, while 2d_log reports on stderr.
  EXPECT_EQ(c.out, "-- [ ERROR ] 3d_sqrt: negative eigen values !!!\n");
  EXPECT_EQ(c.err, "");

  c = capture([&] {
    const dmat m = diag({1, -1});
    EXPECT_EQ(tolv::math::spd_2d_log(m.data(), out), tolv::math::matrix_opt_code::not_definite);
  });
  EXPECT_EQ(c.err, "-- [ ERROR ] 2d_log: negative eigen values !!!\n");

  c = capture([&] {
    const dmat m = diag({1, -1, 2});
    EXPECT_EQ(tolv::math::spd_3d_log(m.data(), out), tolv::math::matrix_opt_code::not_definite);
  });
  EXPECT_EQ(c.out, "-- [ ERROR ] 3d_log: negative eigen values !!!\n");
}

TEST(MatrixOpt, LogarithmAndExponential)
{
  double out[9];
  ASSERT_EQ(tolv::math::spd_2d_log(diag({1, 1}).data(), out), 0);
  expect_mat_near(out, {0, 0, 0, 0}, 1e-15, "log I");
  // Only the status is checked, since log of 0 is not finite.
  EXPECT_EQ(tolv::math::spd_2d_log(diag({1, 0}).data(), out), 0);  // a zero eigenvalue passes
  ASSERT_EQ(tolv::math::spd_3d_exp(diag({0, 0, 0}).data(), out), 0);
  expect_mat_near(out, {1, 0, 0, 0, 1, 0, 0, 0, 1}, 1e-15, "exp 0");

  // exp and log invert each other on a symmetric positive definite matrix.
  dmat a = square_mat(3, {2, 0.3, 0.1, 0.3, 1.5, -0.2, 0.1, -0.2, 1});
  dmat l, e;
  // Round trip on a symmetric positive definite a: exp(log a) must give a back to within 1e-13.
  ASSERT_EQ(tolv::math::one_spd_log(a, l), 0);
  ASSERT_EQ(tolv::math::one_spd_exp(l, e), 0);
  expect_mat_near(e.data(), {2, 0.3, 0.1, 0.3, 1.5, -0.2, 0.1, -0.2, 1}, 1e-13, "exp log");
}

TEST(MatrixOpt, Inverses)
{
  double out[9] = {};
  // Of the two diagonal inputs, determinant 2e-8 is inverted and determinant 5e-9 is refused as
  // singular.
  const double ok2[4] = {2e-4, 0, 0, 1e-4};  // det 2e-8
  EXPECT_EQ(tolv::math::mat_2d_inv(ok2, out), 0);
  expect_mat_near(out, {5000, 0, 0, 10000}, 1e-9, "2d inverse");

  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const std::vector<double>& bad :
       std::vector<std::vector<double>>{{1, 2, 2, 4}, {5e-5, 0, 0, 1e-4}, {nan, 0, 0, 1}}) {
    double keep[4] = {3, 3, 3, 3};
    captured c =
        capture([&] { EXPECT_EQ(tolv::math::mat_2d_inv(bad.data(), keep), tolv::math::matrix_opt_code::singular); });
    EXPECT_EQ(c.err, "-- [ ERROR ] matrix2d can not be inversed.\n");
    for (double v : keep) EXPECT_EQ(v, 3);
  }

  captured c = capture([&] {
    // For 3 x 3, diag(1e-14, 1, 1) is refused while diag(1e-12, 1, 1) is inverted, giving 1e12 as
    // its first entry.
    EXPECT_EQ(tolv::math::mat_3d_inv(diag({1e-14, 1, 1}).data(), out), tolv::math::matrix_opt_code::singular);
  });
  EXPECT_EQ(c.err, "-- [ ERROR ] matrix3d can not be inversed.\n");
  EXPECT_EQ(tolv::math::mat_3d_inv(diag({1e-12, 1, 1}).data(), out), 0);
  EXPECT_NEAR(out[0], 1e12, 1);

  const double a3[9] = {2, 1, 0, -1, 3, 1, 0.5, 0, 1};
  ASSERT_EQ(tolv::math::mat_3d_inv(a3, out), 0);
  expect_mat_near(mul(3, a3, out).data(), {1, 0, 0, 0, 1, 0, 0, 0, 1}, 1e-15, "A A^-1");
}

TEST(MatrixOpt, DimensionDispatch)
{
  // All three pointer forms print "no such dim" on stderr for dimension 4; one_mat_inv refuses
  // silently. Every entry of out must still be 5 after all four calls.
  double in[16] = {}, out[16];
  for (double& v : out) v = 5;
  using pointer_form = int (*)(size_t, const double*, double*);
  const pointer_form forms[] = {tolv::math::one_spd_sqrt, tolv::math::one_spd_exp, tolv::math::one_spd_log};
  for (pointer_form f : forms) {
    captured c = capture([&] { EXPECT_EQ(f(4, in, out), tolv::math::matrix_opt_code::bad_size); });
    EXPECT_EQ(c.err, "-- there is no such dim: 4\n");
  }
  captured c =
      capture([&] { EXPECT_EQ(tolv::math::one_mat_inv(size_t{4}, in, out), tolv::math::matrix_opt_code::bad_size); });
  EXPECT_EQ(c.err, "");
  for (double v : out) EXPECT_EQ(v, 5);
}

TEST(MatrixOpt, MatrixAndInPlaceForms)
{
  // The 7 x 1 output is reshaped to 2 x 2. [[4, 7], [2, 6]] has determinant 10, so its inverse is
  // [[0.6, -0.7], [-0.2, 0.4]].
  dmat out(7, 1);
  ASSERT_EQ(tolv::math::one_mat_inv(square_mat(2, {4, 2, 7, 6}), out), 0);
  EXPECT_EQ(out.rows(), 2);
  EXPECT_EQ(out.cols(), 2);
  expect_mat_near(out.data(), {0.6, -0.2, -0.7, 0.4}, 1e-15, "matrix form");

  dmat m = square_mat(2, {4, 0, 0, 9});
  // This single-argument form overwrites its argument with the result.
  ASSERT_EQ(tolv::math::one_spd_sqrt(m), 0);
  expect_mat_near(m.data(), {2, 0, 0, 3}, 0, "in place");

  dmat keep = diag({1, -1, 1});
  // The in-place forms report failed rather than not_definite or singular, and leave their
  // argument unchanged.
  captured c = capture([&] { EXPECT_EQ(tolv::math::one_spd_sqrt(keep), tolv::math::matrix_opt_code::failed); });
  expect_mat_near(keep.data(), {1, 0, 0, 0, -1, 0, 0, 0, 1}, 0, "unchanged on failure");
  dmat singular = square_mat(2, {1, 2, 2, 4});
  c = capture([&] { EXPECT_EQ(tolv::math::one_mat_inv(singular), tolv::math::matrix_opt_code::failed); });
  expect_mat_near(singular.data(), {1, 2, 2, 4}, 0, "unchanged on failure");
}

TEST(MatrixOpt, BatchForms)
{
  // Three 3 x 3 matrices, one per column.
  dmat a(9, 3), b;
  const std::vector<std::vector<double>> d = {{1, 4, 9}, {16, 1, 1}, {4, 4, 4}};
  for (int i = 0; i < 3; ++i) {
    // In a column-major 3 x 3, linear entries 0, 4 and 8 form the diagonal, so each column of a
    // holds diag(d[i]).
    for (int k = 0; k < 3; ++k) a(4 * k, i) = d[i][k];
  }
  ASSERT_EQ(tolv::math::multi_spd_sqrt(a, b), 0);
  ASSERT_EQ(b.rows(), 9);
  ASSERT_EQ(b.cols(), 3);
  for (int i = 0; i < 3; ++i) {
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(b(4 * k, i), std::sqrt(d[i][k]), 1e-14);
  }

  // Five rows: the first four entries of each column are a 2 x 2 matrix. An
  // output of another shape takes the input's, keeping its values when the
  // element count matches (the fifth row here).
  dmat a5(5, 2), b5(1, 10);
  for (double& v : b5) v = -1;
  a5(0, 0) = 4;
  a5(3, 0) = 9;
  a5(4, 0) = 123;
  a5(0, 1) = 1;
  a5(3, 1) = 1;
  // Column 0 is diag(4, 9) and becomes diag(e^4, e^9); column 1 is the identity and becomes e
  // times the identity.
  ASSERT_EQ(tolv::math::multi_spd_exp(a5, b5), 0);
  ASSERT_EQ(b5.rows(), 5);
  ASSERT_EQ(b5.cols(), 2);
  EXPECT_NEAR(b5(0, 0), std::exp(4.0), 1e-12);
  EXPECT_NEAR(b5(3, 0), std::exp(9.0), 1e-9);
  EXPECT_EQ(b5(4, 0), -1);
  EXPECT_NEAR(b5(0, 1), std::exp(1.0), 1e-14);
  // A 27 x 1 output holds as many elements as 9 x 3, so it is reshaped to 9 x 3; its entry (8, 2)
  // is the last diagonal of sqrt(diag(4, 4, 4)), which is 2.
  dmat b27(27, 1);
  ASSERT_EQ(tolv::math::multi_spd_sqrt(a, b27), 0);
  EXPECT_EQ(b27.rows(), 9);
  EXPECT_NEAR(b27(8, 2), 2, 1e-14);

  // The first failure stops the batch; later columns keep their values.
  dmat c(4, 3), out(4, 3);
  for (double& v : out) v = -5;
  c(0, 0) = c(3, 0) = 1;
  c(0, 1) = -1;
  c(3, 1) = 1;
  c(0, 2) = c(3, 2) = 1;
  // Column 0 (the identity) gets log I = 0, column 1 (diag(-1, 1)) fails, and column 2 is never
  // touched, so it keeps -5.
  captured cap = capture([&] { EXPECT_EQ(tolv::math::mulit_spd_log(c, out), tolv::math::matrix_opt_code::failed); });
  EXPECT_EQ(out(0, 2), -5);
  EXPECT_NEAR(out(0, 0), 0, 1e-15);
}

TEST(MatrixOpt, SingularValuesAndPolarFactor)
{
  // Column-major 3 x 2 with columns (3, 0, 0) and (0, 4, 0); the singular values come out largest
  // first, 4 then 3.
  const double a[6] = {3, 0, 0, 0, 4, 0};  // 3 x 2
  double U[6], V[4], S[2];
  ASSERT_EQ(tolv::math::svd(3, 2, a, U, V, S), 0);
  EXPECT_NEAR(S[0], 4, 1e-14);
  EXPECT_NEAR(S[1], 3, 1e-14);
  // U diag(S) V^T rebuilds A.
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 2; ++c) {
      double v = 0;
      // U holds column k at U[3k], V holds column k at V[2k], and the sum rebuilds entry (r, c) as
      // the sum over k of U(r, k) S_k V(c, k).
      for (int k = 0; k < 2; ++k) v += U[r + 3 * k] * S[k] * V[c + 2 * k];
      EXPECT_NEAR(v, a[r + 3 * c], 1e-14);
    }
  }
  double big[12] = {};
  // A 4 x 3 input is refused as bad_size.
  captured c = capture([&] { EXPECT_EQ(tolv::math::svd(4, 3, big, U, V, S), tolv::math::matrix_opt_code::bad_size); });
  EXPECT_EQ(c.err, "-- [ ERROR : SVD ] The matrix is big, row 4, col 3\n");

  const double th = 0.4;
  // For this rotation by th about z, the polar factor is the rotation itself; diag(2, 3, 4) gives
  // the identity, and diag(1, 1, -1) keeps its reflection.
  dmat rot = square_mat(3, {std::cos(th), std::sin(th), 0, -std::sin(th), std::cos(th), 0, 0, 0, 1});
  dmat R;
  ASSERT_EQ(tolv::math::polar_decom(rot, R), 0);
  expect_mat_near(R.data(), {std::cos(th), std::sin(th), 0, -std::sin(th), std::cos(th), 0, 0, 0, 1}, 1e-15,
                  "rotation");
  ASSERT_EQ(tolv::math::polar_decom(diag({2, 3, 4}), R), 0);
  expect_mat_near(R.data(), {1, 0, 0, 0, 1, 0, 0, 0, 1}, 1e-15, "diag(2, 3, 4)");
  ASSERT_EQ(tolv::math::polar_decom(diag({1, 1, -1}), R), 0);
  expect_mat_near(R.data(), {1, 0, 0, 0, 1, 0, 0, 0, -1}, 1e-15, "reflection");
  dmat keep = diag({1, 1});
  dmat big_in(4, 4);
  // A 4 x 4 input fails, and the 2 x 2 output keeps its shape.
  c = capture([&] { EXPECT_EQ(tolv::math::polar_decom(big_in, keep), tolv::math::matrix_opt_code::failed); });
  EXPECT_EQ(keep.rows(), 2);
}

}  // namespace
