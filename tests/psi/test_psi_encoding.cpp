// psi from (u, v) and back, translations, quarter turns, projection, the
// best quarter turn between edge or psi vectors, the least-squares callbacks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "frame/quad_rot.hpp"
#include "psi/psi_encoding.hpp"
#include "tests/support/capture.hpp"

namespace mo = tolv::morse;
using tolv::dmat;

namespace {

// Wraps the raw-pointer form of cal_psi so the tests can compare whole psi 4-vectors by value.
std::vector<double> psi_of(double u, double v)
{
  std::vector<double> p(4);
  mo::cal_psi(u, v, p.data());
  return p;
}

// y = R x for a 4 x 4 column-major R.
std::vector<double> times(const dmat& R, const std::vector<double>& x)
{
  std::vector<double> y(4, 0.0);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) y[r] += R(r, c) * x[c];
  return y;
}

// Checks the four components one by one, so a failure names its component. A tolerance of 0 turns
// every check into an exact equality.
void expect_near4(const std::vector<double>& a, const std::vector<double>& b, double tol = 1e-14)
{
  for (int c = 0; c < 4; ++c) EXPECT_NEAR(a[c], b[c], tol) << "component " << c;
}

// Builds an n x 1 column so the matrix overloads, such as psi_rot from a psi vector, can take a
// std::vector. It fills the column through linear indexing.
dmat column(const std::vector<double>& p)
{
  dmat m(static_cast<long>(p.size()), 1);
  for (size_t i = 0; i < p.size(); ++i) m(i) = p[i];
  return m;
}

}  // namespace

TEST(PsiEncoding, ValuesPeriodsAndJacobian)
{
  // At the origin psi must be exactly (1, 0, 0, 0), with no rounding allowed. At (0.5, 0.5) all
  // the weight moves to the last component.
  expect_near4(psi_of(0, 0), {1, 0, 0, 0}, 0);
  expect_near4(psi_of(0.5, 0.5), {0, 0, 0, 1});
  for (const auto& uv : std::vector<std::pair<double, double>>{{0.13, -0.71}, {2.4, 1.9}, {-3.3, 0.05}}) {
    const double u = uv.first, v = uv.second;
    // The period rules: shifting both u and v by 1, or u alone by 2, leaves psi unchanged.
    // Shifting just one of them by 1 flips the sign of every component.
    expect_near4(psi_of(u + 1, v + 1), psi_of(u, v));
    expect_near4(psi_of(u + 2, v), psi_of(u, v));
    auto neg = psi_of(u, v);
    for (double& x : neg) x = -x;
    expect_near4(psi_of(u + 1, v), neg);
    expect_near4(psi_of(u, v + 1), neg);

    // Jacobian against central differences; the per-component forms agree.
    double J[8], g[2];
    mo::cal_psi_jac(u, v, J);
    // With h = 1e-6 the central-difference truncation error is about h^2 = 1e-12. Rounding adds
    // about 1e-16 / 1e-6 = 1e-10, so both stay well inside the 1e-8 tolerance.
    const double h = 1e-6;
    for (int c = 0; c < 4; ++c) {
      EXPECT_NEAR(J[c], (psi_of(u + h, v)[c] - psi_of(u - h, v)[c]) / (2 * h), 1e-8);
      EXPECT_NEAR(J[4 + c], (psi_of(u, v + h)[c] - psi_of(u, v - h)[c]) / (2 * h), 1e-8);
    }
    // The four per-component functions, in the order cc, sc, cs, ss, each write (d/du, d/dv) of
    // one component. EXPECT_EQ demands they give bit-for-bit the same values as the full Jacobian.
    void (*rows[4])(double, double, double*) = {mo::cc_jac, mo::sc_jac, mo::cs_jac, mo::ss_jac};
    for (int c = 0; c < 4; ++c) {
      rows[c](u, v, g);
      EXPECT_EQ(g[0], J[c]);
      EXPECT_EQ(g[1], J[4 + c]);
    }
  }
  // Matrix forms size their output.
  dmat M(3, 3), JM;
  mo::cal_psi(0.3, 0.2, M);
  EXPECT_EQ(M.rows(), 4);
  EXPECT_EQ(M.cols(), 1);
  expect_near4({M(0), M(1), M(2), M(3)}, psi_of(0.3, 0.2), 0);
  mo::cal_psi_jac(0.3, 0.2, JM);
  EXPECT_EQ(JM.rows(), 4);
  EXPECT_EQ(JM.cols(), 2);
}

TEST(PsiEncoding, BackToUvGivesTheRepresentativeNearZero)
{
  struct sample {
    double u, v, eu, ev;
  };
  // Each sample pairs an input with the representative the conversion must return. (1.25, 0.5)
  // becomes (0.25, -0.5) and (0.75, 0.75) becomes (-0.25, -0.25), both shifted by (1, 1); (2.2,
  // 0.1) becomes (0.2, 0.1), shifted by (2, 0).
  for (const sample& s : {sample{0.5, 0.5, 0.5, 0.5}, sample{1.25, 0.5, 0.25, -0.5}, sample{0.75, 0.75, -0.25, -0.25},
                          sample{2.2, 0.1, 0.2, 0.1}, sample{-0.3, 0.4, -0.3, 0.4}}) {
    const auto p = psi_of(s.u, s.v);
    double u, v;
    mo::psi_to_uv_with_formula(p.data(), u, v);
    EXPECT_NEAR(u, s.eu, 1e-14) << s.u << ", " << s.v;
    EXPECT_NEAR(v, s.ev, 1e-14) << s.u << ", " << s.v;
    // Every returned pair must lie in the diamond |u| + |v| <= 1. The sample (0.5, 0.5) sits
    // exactly on its edge.
    EXPECT_LE(std::fabs(u) + std::fabs(v), 1 + 1e-14);
  }
  const double zero[4] = {0, 0, 0, 0};
  // The 7s make sure the all-zero psi really writes (0, 0) and does not leave u and v untouched.
  double u = 7, v = 7;
  mo::psi_to_uv_with_formula(zero, u, v);
  EXPECT_EQ(u, 0);
  EXPECT_EQ(v, 0);
}

TEST(PsiEncoding, TranslationAndQuarterTurns)
{
  dmat R;
  for (const auto& d : std::vector<std::pair<double, double>>{{0.3, -0.7}, {1.6, 0.25}, {-2.1, 3.4}}) {
    // psi_rot(du, dv) gives a 4 x 4 R with R psi(x) = psi(x + d), so a translation in (u, v)
    // becomes a linear map on psi.
    mo::psi_rot(d.first, d.second, R);
    ASSERT_EQ(R.rows(), 4);
    ASSERT_EQ(R.cols(), 4);
    for (const auto& x : std::vector<std::pair<double, double>>{{0.1, 0.2}, {-0.8, 1.3}})
      expect_near4(times(R, psi_of(x.first, x.second)), psi_of(x.first + d.first, x.second + d.second));
    // The form from a psi vector is the same matrix.
    dmat R2;
    // The overload taking psi(d) must produce the very same 16 entries, compared exactly.
    mo::psi_rot(column(psi_of(d.first, d.second)), R2);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(R2(i), R(i));
  }
  mo::psi_rot(0, 0, R);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(R(r, c), r == c ? 1.0 : 0.0);
  mo::psi_rot(1, 0, R);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(R(r, c), r == c ? -1.0 : 0.0, 1e-15);

  // align_rot(k) psi(x) = psi(quad_rot[k] x) for every k.
  const double x[2] = {0.25, 0.5};
  for (size_t k = 0; k < 4; ++k) {
    dmat A(2, 2);
    // A starts 2 x 2 holding 99. align_rot must resize it to 4 x 4 and overwrite it, and report 0
    // for a valid k.
    A(0) = 99;  // a reused matrix is cleared
    ASSERT_EQ(mo::align_rot(k, A), 0);
    const double* Q = tolv::surf_frame::quad_rot[k];
    // quad_rot[k] is read column-major (Q[0], Q[1] the first column), and the check is A psi(x) =
    // psi(Q x).
    expect_near4(times(A, psi_of(x[0], x[1])), psi_of(Q[0] * x[0] + Q[2] * x[1], Q[1] * x[0] + Q[3] * x[1]));
    // The inverse of a turn k is the turn (-k) mod 4, and its transpose.
    dmat B;
    // Unsigned wrap-around gives the inverse index. For k = 1, 2^64 - 1 mod 4 = 3, because 2^64 is
    // divisible by 4; for k = 0 the result is 0. B must equal A's transpose exactly.
    mo::align_rot((size_t(0) - k) % 4, B);
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) EXPECT_EQ(B(r, c), A(c, r));
  }
  dmat A1;
  mo::align_rot(1, A1);
  // Turn 1 sends (0.25, 0.5) to (-0.5, 0.25), that is (x, y) to (-y, x).
  expect_near4(times(A1, psi_of(0.25, 0.5)), psi_of(-0.5, 0.25));

  // Both k = 4 and the wrapped size_t(-1) are out of range. align_rot must return align_type and
  // print one error line. It must also leave A as a 4 x 4 matrix that is zero except for entry 0,
  // which is 1.
  for (size_t k : {size_t(4), size_t(-1)}) {
    dmat A(4, 4);
    for (int i = 0; i < 16; ++i) A(i) = 5;
    tess_test::output_capture cap;
    EXPECT_EQ(mo::align_rot(k, A), mo::psi_encoding_code::align_type);
    EXPECT_EQ(cap.err(), "-- [ ERROR ] There is no such align type: " + std::to_string(k) + ".\n");
    for (int i = 0; i < 16; ++i) EXPECT_EQ(A(i), i == 0 ? 1.0 : 0.0);
  }
}

TEST(PsiEncoding, WholeMatrixConversionsAndSnapping)
{
  const std::vector<std::pair<double, double>> uv = {{0.45, -0.1}, {0.2, -0.2}, {0.4, 0.1},
                                                     {0.31, 0.59}, {0.1, 0.2},  {0.45, 0.45}};
  // Only five types are given for six vertices, so vertex 5 must be handled without a type.
  const std::vector<char> types = {'b', 'f', 'c', 'o', 'x'};  // the last vertex has no type
  dmat UV(2, 6), psi(4, 6);
  for (size_t i = 0; i < uv.size(); ++i) {
    UV(0, i) = uv[i].first;
    UV(1, i) = uv[i].second;
  }
  ASSERT_EQ(mo::multi_uv_to_psi(UV, psi), 0);
  for (size_t i = 0; i < uv.size(); ++i)
    expect_near4({psi(0, i), psi(1, i), psi(2, i), psi(3, i)}, psi_of(uv[i].first, uv[i].second), 0);

  // Three rows, where the conversion fills rows 0 and 1 of each column. Row 2 must read 0
  // afterwards.
  dmat plain(3, 6);  // a taller result: columns addressed through its rows
  ASSERT_EQ(mo::multi_psi_to_uv(psi, plain), 0);
  for (size_t i = 0; i < uv.size(); ++i) {
    EXPECT_NEAR(plain(0, i), uv[i].first, 1e-14);
    EXPECT_NEAR(plain(1, i), uv[i].second, 1e-14);
    EXPECT_EQ(plain(2, i), 0.0);
  }

  // A corner whose psi0 is negative goes to (0, 1).
  psi(0, 2) = -1;
  psi(1, 2) = psi(2, 2) = psi(3, 2) = 0;
  dmat snapped(2, 6);
  // From the expected table: type 'b' keeps u and zeroes v, so (0.45, -0.1) becomes (0.45, 0).
  // Type 'f' zeroes both, so (0.2, -0.2) becomes (0, 0). The corner with psi0 = -1 becomes (0, 1).
  // 'o', 'x' and the untyped vertex 5 pass through unchanged.
  ASSERT_EQ(mo::multi_psi_to_uv_with_vert_type(psi, types, snapped), 0);
  const double expected[6][2] = {{0.45, 0}, {0, 0}, {0, 1}, {0.31, 0.59}, {0.1, 0.2}, {0.45, 0.45}};
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_NEAR(snapped(0, i), expected[i][0], 1e-14) << i;
    EXPECT_NEAR(snapped(1, i), expected[i][1], 1e-14) << i;
  }
  // A corner with psi0 > 0 goes to (0, 0).
  dmat one(4, 1), out(2, 1);
  mo::cal_psi(0.1, 0.05, one);
  // A single column with a single type: psi(0.1, 0.05) has a positive first component, so the 'c'
  // vertex must land exactly on (0, 0).
  mo::multi_psi_to_uv_with_vert_type(one, {'c'}, out);
  EXPECT_EQ(out(0), 0.0);
  EXPECT_EQ(out(1), 0.0);
}

TEST(PsiEncoding, Projection)
{
  dmat bad(3, 4);
  for (int i = 0; i < 12; ++i) bad(i) = i + 1;
  // A 3-row matrix is refused with bad_shape, and its twelve entries must come back unchanged.
  EXPECT_EQ(mo::multi_psi_project(bad), mo::psi_encoding_code::bad_shape);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(bad(i), i + 1);

  dmat psi(4, 5);
  unsigned s = 7;
  for (int i = 0; i < 20; ++i) {
    // A fixed linear congruential sequence from seed 7 keeps the inputs the same on every run. (s
    // >> 8) % 2001 lies in 0..2000, so each entry is a multiple of 0.001 in [-1, 1].
    s = s * 1103515245u + 12345u;
    psi(i) = double((s >> 8) % 2001) / 1000.0 - 1.0;
  }
  const dmat before = psi;
  ASSERT_EQ(mo::multi_psi_project(psi), 0);
  for (long i = 0; i < 5; ++i) {
    const double* p = &psi(0, i);
    // After projection each column has unit length and satisfies p0 p3 = p1 p2.
    EXPECT_NEAR(p[0] * p[0] + p[1] * p[1] + p[2] * p[2] + p[3] * p[3], 1.0, 1e-14);
    EXPECT_NEAR(p[0] * p[3], p[1] * p[2], 1e-14);
    // Same two angles as the input.
    const double* q = &before(0, i);
    // Projection must keep both angles, atan2(p1 + p2, p0 - p3) and atan2(p1 - p2, p0 + p3), of
    // the raw input to 1e-12.
    EXPECT_NEAR(std::atan2(p[1] + p[2], p[0] - p[3]), std::atan2(q[1] + q[2], q[0] - q[3]), 1e-12);
    EXPECT_NEAR(std::atan2(p[1] - p[2], p[0] + p[3]), std::atan2(q[1] - q[2], q[0] + q[3]), 1e-12);
  }
  double in[4] = {1, 2, 3, 4}, o[4] = {5, 5, 5, 5};
  // psi_projector reports not_available and must not write to its output.
  EXPECT_EQ(mo::psi_projector(in, o), mo::psi_encoding_code::not_available);
  for (double x : o) EXPECT_EQ(x, 5);
}

TEST(PsiEncoding, BestQuarterTurns)
{
  dmat A(2, 1), B(2, 1);
  A(0) = 0.3;
  A(1) = -1.2;
  for (size_t t = 0; t < 4; ++t) {
    const double* Q = tolv::surf_frame::quad_rot[t];
    // B is built as Q_t A, so best_edge_rot must find turn t with zero misfit, and
    // best_edge_rot_type must agree.
    B(0) = Q[0] * A(0) + Q[2] * A(1);
    B(1) = Q[1] * A(0) + Q[3] * A(1);
    // The 9 is a sentinel, so a call that never writes k would fail the next check.
    size_t k = 9;
    EXPECT_EQ(mo::best_edge_rot(A, B, k), 0.0);
    EXPECT_EQ(k, t);
    EXPECT_EQ(mo::best_edge_rot_type(A, B), t);
  }
  // A = B = 0: a tie, the lowest turn.
  dmat Z(2, 1);
  size_t k = 9;
  // With zero vectors all four turns tie at distance 0, and the lowest index wins.
  EXPECT_EQ(mo::best_edge_rot(Z, Z, k), 0.0);
  EXPECT_EQ(k, 0u);
  // A misfit: A = (1, 0), B = (0.9, 0.1) is nearest without a turn.
  A(0) = 1;
  A(1) = 0;
  B(0) = 0.9;
  B(1) = 0.1;
  // Turn 0 gives |(1, 0) - (0.9, 0.1)| = sqrt(0.01 + 0.01) = sqrt(0.02). Turn 1 maps A to (0, 1),
  // at distance sqrt(0.81 + 0.81), so turn 0 is best. This overload returns only the distance.
  EXPECT_NEAR(mo::best_edge_rot(A, B), std::sqrt(0.02), 1e-15);
  // NaN: no winner.
  A(0) = std::nan("");
  tess_test::output_capture cap;
  // A NaN makes every comparison false, so no turn is chosen. The result is the largest double, an
  // error line is printed and k becomes size_t(-1).
  EXPECT_EQ(mo::best_edge_rot(A, B, k), std::numeric_limits<double>::max());
  EXPECT_EQ(cap.err(), "-- [ ERROR ] do not find best edge rot.\n");
  EXPECT_EQ(k, size_t(-1));

  dmat a(4, 1), b;
  mo::cal_psi(0.1, 0.2, a);
  for (size_t t = 0; t < 4; ++t) {
    dmat T;
    mo::align_rot(t, T);
    // b is a turned by align_rot(t), so psi_jump must recover t from the two psi vectors.
    b = column(times(T, {a(0), a(1), a(2), a(3)}));
    EXPECT_EQ(mo::psi_jump(a, b), t);
  }
  a(2) = std::nan("");
  // With a NaN component psi_jump returns 5, outside the valid turns 0..3.
  EXPECT_EQ(mo::psi_jump(a, b), 5u);
}

TEST(PsiEncoding, LeastSquaresCallbacks)
{
  // n points to a 32-bit count followed without padding by four targets.
  unsigned char block[4 + 32];
  // count 2 matches the two unknowns in x. m = 4 residuals and ld = 4 is the leading dimension of
  // J.
  const int count = 2;
  const double t[4] = {0.1, 0.2, 0.3, 0.4};
  std::memcpy(block, &count, 4);
  std::memcpy(block + 4, t, 32);
  int* n = reinterpret_cast<int*>(block);
  int m = 4, ld = 4;
  double x[2] = {0.3, -0.2}, f[4], J[8];
  const auto p = psi_of(x[0], x[1]);
  double Jp[8];
  mo::cal_psi_jac(x[0], x[1], Jp);

  int flag = 1;
  // Flag 1 asks only for residuals: f = psi(x) - t.
  mo::psi_func_and_jac(&m, n, x, f, J, &ld, &flag);
  for (int c = 0; c < 4; ++c) EXPECT_DOUBLE_EQ(f[c], p[c] - t[c]);
  flag = 2;
  // Flag 2 asks only for the Jacobian, in the same layout as cal_psi_jac and bit-identical to it.
  mo::psi_func_and_jac(&m, n, x, f, J, &ld, &flag);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(J[i], Jp[i]);

  flag = 1;
  mo::psi_func_and_jac_with_ss_cons(&m, n, x, f, J, &ld, &flag);
  for (int c = 0; c < 3; ++c) EXPECT_DOUBLE_EQ(f[c], p[c] - t[c]);
  // The constrained form keeps the first three residuals. The fourth becomes 1000 * psi3 with no
  // target subtracted.
  EXPECT_DOUBLE_EQ(f[3], 1000 * p[3]);
  flag = 2;
  mo::psi_func_and_jac_with_ss_cons(&m, n, x, f, J, &ld, &flag);
  // Entries 3 and 7 are the u and v derivatives of component 3, scaled by the same 1000.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(J[i], (i == 3 || i == 7) ? 1000 * Jp[i] : Jp[i]);

  // Any other flag changes nothing.
  double f2[4] = {9, 9, 9, 9}, J2[8] = {9, 9, 9, 9, 9, 9, 9, 9};
  // Flag 3 is neither residual nor Jacobian, so the 9s must survive both callbacks.
  flag = 3;
  mo::psi_func_and_jac(&m, n, x, f2, J2, &ld, &flag);
  mo::psi_func_and_jac_with_ss_cons(&m, n, x, f2, J2, &ld, &flag);
  for (double y : f2) EXPECT_EQ(y, 9);
  for (double y : J2) EXPECT_EQ(y, 9);
}
