// The predicates against exact rational evaluation, the expansion arithmetic
// against exact sums, and the published constants and values.
#include <gmpxx.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "geometry/predicates.hpp"
#include "mesh/vec3.hpp"

namespace {

class Predicates : public ::testing::Test {
 protected:
  // exactinit runs before every test, so each predicate reads initialised error-bound constants.
  void SetUp() override { exactinit(); }
};

mpq_class Q(double x) { return mpq_class(x); }
mpq_class qabs(const mpq_class& x) { return sgn(x) < 0 ? mpq_class(-x) : x; }
// Gives -1, 0 or 1. A NaN compares false both ways and so gives 0.
int sign_of(double x) { return (x > 0) - (x < 0); }

// ---- exact references -------------------------------------------------------

struct reference {
  // The determinant computed exactly as a rational number.
  mpq_class value;
  // This value is rounded to double. It is the scale that the adaptive error check measures
  // against.
  double permanent;  // sum of the magnitudes of the determinant's terms
};

reference ref_orient2d(const double* a, const double* b, const double* c)
{
  // This is the cross product of a - c and b - c. For a = (0,0), b = (1,0), c = (0,1): l = 0 and r
  // = -1, so the value is 1, matching orient2d(o, x, y) below.
  const mpq_class l = (Q(a[0]) - Q(c[0])) * (Q(b[1]) - Q(c[1]));
  const mpq_class r = (Q(a[1]) - Q(c[1])) * (Q(b[0]) - Q(c[0]));
  return {l - r, mpq_class(qabs(l) + qabs(r)).get_d()};
}

// Rows u, v, w of a 3 x 3 determinant, with the permanent of its expansion.
reference det3(const mpq_class* u, const mpq_class* v, const mpq_class* w)
{
  // These are the six signed products of the full expansion. Summing their magnitudes gives the
  // permanent.
  const mpq_class t[6] = {u[0] * v[1] * w[2],  -u[0] * v[2] * w[1], u[1] * v[2] * w[0],
                          -u[1] * v[0] * w[2], u[2] * v[0] * w[1],  -u[2] * v[1] * w[0]};
  mpq_class sum = 0, perm = 0;
  for (const auto& x : t) {
    sum += x;
    perm += qabs(x);
  }
  return {sum, perm.get_d()};
}

reference ref_orient3d(const double* a, const double* b, const double* c, const double* d)
{
  mpq_class u[3], v[3], w[3];
  for (int i = 0; i < 3; ++i) {
    // The rows are a - d, b - d and c - d. For the points (0,0,0), (1,0,0), (0,1,0) and d =
    // (0,0,-1), the determinant is 1, matching orient3d(p0, p1, p2, below) below.
    u[i] = Q(a[i]) - Q(d[i]);
    v[i] = Q(b[i]) - Q(d[i]);
    w[i] = Q(c[i]) - Q(d[i]);
  }
  return det3(u, v, w);
}

reference ref_incircle(const double* a, const double* b, const double* c, const double* d)
{
  mpq_class u[3], v[3], w[3];
  const double* p[3] = {a, b, c};
  mpq_class* row[3] = {u, v, w};
  for (int k = 0; k < 3; ++k) {
    row[k][0] = Q(p[k][0]) - Q(d[0]);
    row[k][1] = Q(p[k][1]) - Q(d[1]);
    // The third column lifts each point onto the paraboloid: dx^2 + dy^2 relative to d.
    row[k][2] = row[k][0] * row[k][0] + row[k][1] * row[k][1];
  }
  return det3(u, v, w);
}

reference ref_insphere(const double* a, const double* b, const double* c, const double* d, const double* e)
{
  const double* p[4] = {a, b, c, d};
  mpq_class m[4][4];
  for (int k = 0; k < 4; ++k) {
    for (int i = 0; i < 3; ++i) m[k][i] = Q(p[k][i]) - Q(e[i]);
    // The lift is a sum of squares, so it is never negative.
    m[k][3] = m[k][0] * m[k][0] + m[k][1] * m[k][1] + m[k][2] * m[k][2];
  }
  // Expansion along the lift column: -a|bcd| + b|acd| - c|abd| + d|abc|.
  mpq_class sum = 0, perm = 0;
  for (int skip = 0; skip < 4; ++skip) {
    const mpq_class* r[3];
    int n = 0;
    for (int k = 0; k < 4; ++k) {
      // The three rows other than skip are kept in their original order.
      if (k != skip) r[n++] = m[k];
    }
    const reference minor = det3(r[0], r[1], r[2]);
    // Even skips take the minus sign. For skip = 0 this gives -a|bcd|, the first term of the
    // pattern above.
    const mpq_class term = (skip % 2 == 0 ? -1 : 1) * m[skip][3] * minor.value;
    sum += term;
    // The lift is non-negative, so this product is a magnitude without taking abs. The minor's
    // permanent has already been rounded to double, so this permanent is approximate.
    perm += m[skip][3] * mpq_class(minor.permanent);
  }
  return {sum, perm.get_d()};
}

// ---- inputs -------------------------------------------------------------------

using points = std::vector<double>;  // the points of one test, coordinates in a row

// The name ends up in every failure label through label().
struct input_set {
  std::string name;
  std::vector<points> cases;
};

// The uniform generator draws on random(), so each srandom call below fixes a whole family of
// cases.
double unit() { return uniformdoublerand() / 9007199254740992.0; }  // within (-1, 1)

// A random significand scaled by 2^k, |k| <= spread. The predicates are exact
// as long as no product overflows or underflows: the spread stays well inside
// that range for the determinant's degree.
double wide(int spread) { return std::ldexp(unit(), static_cast<int>(random() % (2 * spread + 1)) - spread); }

// Rounded points of a line, plane, circle or sphere, plus exactly degenerate
// points whose coordinate differences are still inexact.
std::vector<input_set> inputs_2d_3pt()
{
  // With a fixed seed, a failing label such as "near-collinear #42" names the same input on every
  // run.
  srandom(17);
  input_set rnd{"random", {}}, narrow{"narrow", {}}, near{"near-collinear", {}}, exact{"collinear", {}};
  // The determinant has degree 2, which leaves room for exponents up to +/-150.
  auto wide = []() { return ::wide(150); };
  for (int i = 0; i < 2000; ++i) {
    rnd.cases.push_back({wide(), wide(), wide(), wide(), wide(), wide()});
    narrow.cases.push_back({narrowdoublerand(), narrowdoublerand(), narrowdoublerand(), narrowdoublerand(),
                            narrowdoublerand(), narrowdoublerand()});
    // c is placed at parameter t on line ab and rounded, so it lies near the line, usually not on
    // it.
    const double ax = unit() * 100, ay = unit() * 100, bx = unit() * 100, by = unit() * 100;
    const double t = unit() * 3;
    double cx = ax + t * (bx - ax), cy = ay + t * (by - ay);
    // One case in three moves cx up by one ulp, and another moves cy down by one ulp. The
    // remaining third keeps the rounded point.
    if (i % 3 == 1) cx = std::nextafter(cx, 1e300);
    if (i % 3 == 2) cy = std::nextafter(cy, -1e300);
    near.cases.push_back({ax, ay, bx, by, cx, cy});
    // The points lie on y = x or y = 2x. Doubling is exact, so they are exactly collinear, while
    // x0, x1 and x2 span very different magnitudes.
    const double x0 = wide(), x1 = unit(), x2 = unit() * 1e10;
    if (i % 2 == 0) {
      exact.cases.push_back({x0, x0, x1, x1, x2, x2});
    } else {
      exact.cases.push_back({x1, 2 * x1, x0, 2 * x0, x2, 2 * x2});
    }
  }
  return {rnd, narrow, near, exact};
}

std::vector<input_set> inputs_3d_4pt()
{
  // A degree-3 determinant, so the spread is narrowed to 100.
  srandom(23);
  input_set rnd{"random", {}}, near{"near-coplanar", {}}, exact{"coplanar", {}};
  auto wide = []() { return ::wide(100); };
  for (int i = 0; i < 1500; ++i) {
    points p;
    for (int k = 0; k < 12; ++k) p.push_back(wide());
    rnd.cases.push_back(p);
    points q;
    for (int k = 0; k < 9; ++k) q.push_back(unit() * 10);
    const double s = unit(), t = unit();
    // The fourth point is a rounded affine combination of the first three. Odd cases move one of
    // its coordinates, chosen by i % 3, by one ulp.
    for (int k = 0; k < 3; ++k) q.push_back(q[k] + s * (q[3 + k] - q[k]) + t * (q[6 + k] - q[k]));
    if (i % 2) q[9 + i % 3] = std::nextafter(q[9 + i % 3], 1e300);
    near.cases.push_back(q);
    points r;
    for (int k = 0; k < 4; ++k) {
      const double x = (k == i % 4) ? wide() : unit(), y = unit() * 1e5;
      // Each point lies exactly on z = x (odd i) or z = -y (even i). Negation and copying are
      // exact, and one point per case (k == i % 4) gets a wide x.
      r.insert(r.end(), {x, y, i % 2 ? x : -y});
    }
    exact.cases.push_back(r);
  }
  return {rnd, near, exact};
}

std::vector<input_set> inputs_2d_4pt()
{
  srandom(29);
  input_set rnd{"random", {}}, near{"near-cocircular", {}}, exact{"cocircular", {}};
  // A degree-4 determinant, so the spread is 60.
  auto wide = []() { return ::wide(60); };
  for (int i = 0; i < 1500; ++i) {
    points p;
    for (int k = 0; k < 8; ++k) p.push_back(wide());
    rnd.cases.push_back(p);
    const double cx = unit() * 10, cy = unit() * 10, r = 1 + std::fabs(unit()) * 5;
    points q;
    for (int k = 0; k < 4; ++k) {
      const double th = unit() * tolv::pi;
      // cos and sin are rounded, so these points are near the circle but not exactly on it.
      q.push_back(cx + r * std::cos(th));
      q.push_back(cy + r * std::sin(th));
    }
    near.cases.push_back(q);
    // Corners of an axis-aligned rectangle lie on one circle.
    const double x1 = wide(), x2 = unit(), y1 = unit() * 1e3, y2 = wide();
    const double c[4][2] = {{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}};
    const int perm = i % 4;
    points e;
    // perm rotates which corner comes first, while the cyclic order of the corners is kept.
    for (int k = 0; k < 4; ++k) e.insert(e.end(), {c[(k + perm) % 4][0], c[(k + perm) % 4][1]});
    exact.cases.push_back(e);
  }
  return {rnd, near, exact};
}

std::vector<input_set> inputs_3d_5pt()
{
  srandom(31);
  input_set rnd{"random", {}}, near{"near-cospherical", {}}, exact{"cospherical", {}};
  // A degree-5 determinant, so the spread is 40.
  auto wide = []() { return ::wide(40); };
  for (int i = 0; i < 400; ++i) {
    points p;
    for (int k = 0; k < 15; ++k) p.push_back(wide());
    rnd.cases.push_back(p);
    const double c[3] = {unit() * 10, unit() * 10, unit() * 10};
    const double r = 1 + std::fabs(unit()) * 5;
    points q;
    for (int k = 0; k < 5; ++k) {
      const double th = unit() * tolv::pi, ph = unit() * 1.5;
      q.insert(q.end(), {c[0] + r * std::cos(th) * std::cos(ph), c[1] + r * std::sin(th) * std::cos(ph),
                         c[2] + r * std::sin(ph)});
    }
    near.cases.push_back(q);
    // Any five corners of an axis-aligned box lie on one sphere.
    const double x[2] = {wide(), unit()}, y[2] = {unit() * 1e3, unit()}, z[2] = {wide(), unit()};
    points e;
    for (int k = 0; k < 5; ++k) {
      // Multiplying by 3 is one-to-one modulo 8, so k = 0..4 gives five distinct corners; for i =
      // 0 these are 0, 3, 6, 1 and 4. Bits 0, 1 and 2 of corner choose the x, y and z values.
      const int corner = (k * 3 + i) % 8;
      e.insert(e.end(), {x[corner & 1], y[(corner >> 1) & 1], z[(corner >> 2) & 1]});
    }
    exact.cases.push_back(e);
  }
  return {rnd, near, exact};
}

// ---- checks -------------------------------------------------------------------

// Exponent of the lowest set bit of a non-zero double.
int low_bit(double x)
{
  int exp;
  const double m = std::frexp(std::fabs(x), &exp);
  // m lies in [0.5, 1), so m * 2^53 is a whole number. Its trailing zeros count the empty low
  // bits. For x = 3: m = 0.75, exp = 2, bits = 3 * 2^51, and the result is 2 - 53 + 51 = 0.
  auto bits = static_cast<std::uint64_t>(std::ldexp(m, 53));
  return exp - 53 + __builtin_ctzll(bits);
}

// An exact form returns the largest component of a non-overlapping expansion
// of the determinant: the exact sign, and the other components sum to less
// than the lowest bit of the returned one. An adaptive form may return a
// floating value instead, with an error far below the permanent.
void expect_exact(const std::string& what, double got, const reference& ref)
{
  // A zero determinant must give exactly zero. For a non-zero one, the rest of the sum must be
  // smaller than the lowest bit of got.
  ASSERT_EQ(sign_of(got), sgn(ref.value)) << what;
  if (sgn(ref.value) != 0) {
    const mpq_class rest = qabs(ref.value - Q(got));
    ASSERT_LT(rest, Q(std::ldexp(1.0, low_bit(got)))) << what << " value " << got;
  }
}

void expect_adaptive(const std::string& what, double got, const reference& ref)
{
  ASSERT_EQ(sign_of(got), sgn(ref.value)) << what;
  const double err = mpq_class(qabs(Q(got) - ref.value)).get_d();
  // When the determinant is zero, the sign check above has already forced got to 0.
  ASSERT_LE(err, 1e-14 * ref.permanent) << what << " value " << got;
}

std::string label(const input_set& set, size_t i) { return set.name + " #" + std::to_string(i); }

TEST_F(Predicates, Orient2dFamilyMatchesExactRationals)
{
  for (const auto& set : inputs_2d_3pt()) {
    for (size_t i = 0; i < set.cases.size(); ++i) {
      const double* p = set.cases[i].data();
      const reference ref = ref_orient2d(p, p + 2, p + 4);
      const std::string at = label(set, i);
      expect_exact("orient2dexact " + at, orient2dexact(p, p + 2, p + 4), ref);
      expect_exact("orient2dslow " + at, orient2dslow(p, p + 2, p + 4), ref);
      expect_adaptive("orient2d " + at, orient2d(p, p + 2, p + 4), ref);
      const double l = (p[0] - p[4]) * (p[3] - p[5]), r = (p[1] - p[5]) * (p[2] - p[4]);
      // The bound passed in is |l| + |r| computed in floating point from the same differences, not
      // the rational permanent the other families receive.
      expect_adaptive("orient2dadapt " + at, orient2dadapt(p, p + 2, p + 4, std::fabs(l) + std::fabs(r)), ref);
    }
  }
}

TEST_F(Predicates, Orient3dFamilyMatchesExactRationals)
{
  for (const auto& set : inputs_3d_4pt()) {
    for (size_t i = 0; i < set.cases.size(); ++i) {
      points c = set.cases[i];
      double* p = c.data();
      const reference ref = ref_orient3d(p, p + 3, p + 6, p + 9);
      const std::string at = label(set, i);
      expect_exact("orient3dexact " + at, orient3dexact(p, p + 3, p + 6, p + 9), ref);
      expect_exact("orient3dslow " + at, orient3dslow(p, p + 3, p + 6, p + 9), ref);
      expect_adaptive("orient3d " + at, orient3d(p, p + 3, p + 6, p + 9), ref);
      expect_adaptive("orient3dadapt " + at, orient3dadapt(p, p + 3, p + 6, p + 9, ref.permanent), ref);
    }
  }
}

TEST_F(Predicates, IncircleFamilyMatchesExactRationals)
{
  for (const auto& set : inputs_2d_4pt()) {
    for (size_t i = 0; i < set.cases.size(); ++i) {
      points c = set.cases[i];
      double* p = c.data();
      const reference ref = ref_incircle(p, p + 2, p + 4, p + 6);
      const std::string at = label(set, i);
      expect_exact("incircleexact " + at, incircleexact(p, p + 2, p + 4, p + 6), ref);
      expect_exact("incircleslow " + at, incircleslow(p, p + 2, p + 4, p + 6), ref);
      expect_adaptive("incircle " + at, incircle(p, p + 2, p + 4, p + 6), ref);
      expect_adaptive("incircleadapt " + at, incircleadapt(p, p + 2, p + 4, p + 6, ref.permanent), ref);
    }
  }
}

TEST_F(Predicates, InsphereFamilyMatchesExactRationals)
{
  for (const auto& set : inputs_3d_5pt()) {
    for (size_t i = 0; i < set.cases.size(); ++i) {
      points c = set.cases[i];
      double* p = c.data();
      const reference ref = ref_insphere(p, p + 3, p + 6, p + 9, p + 12);
      const std::string at = label(set, i);
      expect_exact("insphereexact " + at, insphereexact(p, p + 3, p + 6, p + 9, p + 12), ref);
      expect_exact("insphereslow " + at, insphereslow(p, p + 3, p + 6, p + 9, p + 12), ref);
      expect_adaptive("insphere " + at, insphere(p, p + 3, p + 6, p + 9, p + 12), ref);
      expect_adaptive("insphereadapt " + at, insphereadapt(p, p + 3, p + 6, p + 9, p + 12, ref.permanent), ref);
    }
  }
}

// The plain floating forms are right whenever the determinant is large
// against its permanent.
TEST_F(Predicates, FastFormsHaveTheSignOfWellConditionedInputs)
{
  // A fixed seed keeps which inputs pass the conditioning filter the same on every run.
  srandom(5);
  int checked = 0;
  for (int i = 0; i < 500; ++i) {
    double p[15];
    for (double& x : p) x = uniformdoublerand();
    const reference r2 = ref_orient2d(p, p + 2, p + 4);
    // The plain forms are only checked when |det| exceeds 1e-8 of the permanent.
    if (std::fabs(r2.value.get_d()) > 1e-8 * r2.permanent) {
      EXPECT_EQ(sign_of(orient2dfast(p, p + 2, p + 4)), sgn(r2.value));
      ++checked;
    }
    const reference r3 = ref_orient3d(p, p + 3, p + 6, p + 9);
    if (std::fabs(r3.value.get_d()) > 1e-8 * r3.permanent) {
      EXPECT_EQ(sign_of(orient3dfast(p, p + 3, p + 6, p + 9)), sgn(r3.value));
    }
    const reference rc = ref_incircle(p, p + 2, p + 4, p + 6);
    if (std::fabs(rc.value.get_d()) > 1e-8 * rc.permanent) {
      EXPECT_EQ(sign_of(incirclefast(p, p + 2, p + 4, p + 6)), sgn(rc.value));
    }
    const reference rs = ref_insphere(p, p + 3, p + 6, p + 9, p + 12);
    if (std::fabs(rs.value.get_d()) > 1e-8 * rs.permanent) {
      EXPECT_EQ(sign_of(inspherefast(p, p + 3, p + 6, p + 9, p + 12)), sgn(rs.value));
    }
  }
  // Only orient2d inputs are counted. Requiring more than 400 of 500 means the filter cannot
  // quietly skip most of the cases.
  EXPECT_GT(checked, 400);
}

TEST_F(Predicates, PublishedValues)
{
  const double o[2] = {0, 0}, x[2] = {1, 0}, y[2] = {0, 1};
  EXPECT_EQ(orient2d(o, x, y), 1.0);
  // Swapping two points flips the sign. (y, x, o) is a cyclic shift of the clockwise order (o, y,
  // x) and keeps the sign -1.
  EXPECT_EQ(orient2d(x, o, y), -1.0);
  EXPECT_EQ(orient2d(o, y, x), -1.0);
  EXPECT_EQ(orient2d(y, x, o), -1.0);

  const double a[2] = {1e-17, 0}, b[2] = {1, 1e-17}, c[2] = {2, 2e-17};
  EXPECT_EQ(orient2d(a, b, c), -1.0000000000000001e-34);
  // The adaptive form recovers a tiny non-zero value, where the plain floating form rounds to 0.
  EXPECT_EQ(orient2dfast(a, b, c), 0.0);

  const double d[2] = {0.1, 0.3}, e[2] = {0.2, 0.6}, f[2] = {0.3, 0.9};
  // The rounded decimals are not collinear. A positive value puts e to the right of d -> f, which
  // agrees with the (0.2, 0.6) case in the planar triangle test.
  EXPECT_EQ(orient2d(d, e, f), 1.3877787807814457e-17);
  const double g[2] = {0.5, 0.5}, h[2] = {12, 12}, k[2] = {24, 24};
  // 0.5, 12 and 24 are exact doubles on y = x, so the result is exactly 0.
  EXPECT_EQ(orient2d(g, h, k), 0.0);

  double p0[3] = {0, 0, 0}, p1[3] = {1, 0, 0}, p2[3] = {0, 1, 0}, below[3] = {0, 0, -1}, above[3] = {0, 0, 1};
  EXPECT_EQ(orient3d(p0, p1, p2, below), 1.0);
  EXPECT_EQ(orient3d(p0, p1, p2, above), -1.0);

  double c0[2] = {1, 0}, c1[2] = {0, 1}, c2[2] = {-1, 0}, inside[2] = {0, 0}, out[2] = {3, 3};
  // Relative to the origin, the rows are (1,0,1), (0,1,1) and (-1,0,1), with determinant 1 + 1 =
  // 2. For (3,3), the same expansion gives 22 - 69 + 13 = -34.
  EXPECT_EQ(incircle(c0, c1, c2, inside), 2.0);
  EXPECT_EQ(incircle(c0, c1, c2, out), -34.0);

  double s4[3] = {0.5, 0.5, -0.5};
  EXPECT_EQ(insphere(p0, p1, p2, below, s4), 0.75);
}

TEST_F(Predicates, ExactinitSetsThePublishedConstantsBitExactly)
{
  const predicate_constants& k = predicate_state();
  const double expected[15] = {1.1102230246251565e-16, 134217729.0,
                               3.3306690738754706e-16, 3.3306690738754716e-16,
                               2.2204460492503146e-16, 1.1093356479670487e-31,
                               7.771561172376103e-16,  3.330669073875473e-16,
                               3.2047474274603644e-31, 1.1102230246251577e-15,
                               4.440892098500632e-16,  5.423418723394464e-31,
                               1.7763568394002532e-15, 5.551115123125792e-16,
                               8.751425667295619e-31};
  const double got[15] = {k.epsilon,      k.splitter,     k.resulterrbound, k.ccwerrboundA, k.ccwerrboundB,
                          k.ccwerrboundC, k.o3derrboundA, k.o3derrboundB,   k.o3derrboundC, k.iccerrboundA,
                          k.iccerrboundB, k.iccerrboundC, k.isperrboundA,   k.isperrboundB, k.isperrboundC};
  for (int i = 0; i < 15; ++i) {
    // memcmp compares bit patterns, so even a last-bit difference in a constant fails.
    EXPECT_EQ(std::memcmp(&got[i], &expected[i], sizeof(double)), 0) << "constant " << i << ": " << got[i];
  }
  EXPECT_EQ(k.epsilon, std::ldexp(1.0, -53));
  // A second run sets the very same values.
  predicate_constants before = k;
  exactinit();
  // The whole struct is compared byte by byte against the copy taken before the second call.
  EXPECT_EQ(std::memcmp(&before, &predicate_state(), sizeof before), 0);
}

// ---- expansion arithmetic -----------------------------------------------------

mpq_class value_of(int n, const double* e)
{
  mpq_class s = 0;
  // Each component converts exactly, so the sum is the expansion's exact value.
  for (int i = 0; i < n; ++i) s += Q(e[i]);
  return s;
}

// Non-zero components grow in magnitude and do not overlap.
::testing::AssertionResult nonoverlapping(int n, const double* e)
{
  int prev = -1;
  for (int i = 0; i < n; ++i) {
    if (e[i] == 0.0) continue;
    // The leading exponent of the last non-zero component must lie below the lowest set bit of the
    // next one. 1 followed by 2 passes (0 < 1), while 1 followed by 3 overlaps (0 >= 0).
    if (prev >= 0 && std::ilogb(e[prev]) >= low_bit(e[i])) {
      return ::testing::AssertionFailure() << "components " << prev << " and " << i << " overlap";
    }
    prev = i;
  }
  return ::testing::AssertionSuccess();
}

bool has_zero(int n, const double* e)
{
  // A lone zero is allowed, since that is how zero-eliminating forms write a zero value, as the
  // opposites test expects.
  if (n == 1) return false;
  for (int i = 0; i < n; ++i) {
    if (e[i] == 0.0) return true;
  }
  return false;
}

std::vector<double> random_expansion(int terms)
{
  // Each grow adds at most one component, so terms + 1 slots leave room while the expansion is
  // grown in its own buffer.
  std::vector<double> e(terms + 1, 0.0);
  int len = 1;
  e[0] = wide(200);
  for (int i = 1; i < terms; ++i) {
    // Mix in components of nearby magnitudes so that sums leave remainders.
    const double b = (i % 2) ? wide(200) : e[len - 1] * (1 + unit() * 1e-3);
    len = grow_expansion_zeroelim(len, e.data(), b, e.data());
  }
  e.resize(len);
  return e;
}

TEST_F(Predicates, ExpansionOperationsAreExact)
{
  using binary = int (*)(int, double*, int, double*, double*);
  const struct {
    const char* name;
    binary op;
    bool zeroelim;
  } sums[] = {{"expansion_sum", expansion_sum, false},
              {"expansion_sum_zeroelim1", expansion_sum_zeroelim1, true},
              {"expansion_sum_zeroelim2", expansion_sum_zeroelim2, false},
              {"fast_expansion_sum", fast_expansion_sum, false},
              {"fast_expansion_sum_zeroelim", fast_expansion_sum_zeroelim, true},
              {"linear_expansion_sum", linear_expansion_sum, false},
              {"linear_expansion_sum_zerolim", linear_expansion_sum_zerolim, true}};
  srandom(41);
  for (int trial = 0; trial < 300; ++trial) {
    std::vector<double> e = random_expansion(1 + trial % 7);
    std::vector<double> f = random_expansion(1 + trial % 5);
    const mpq_class ev = value_of(e.size(), e.data()), fv = value_of(f.size(), f.data());
    for (const auto& s : sums) {
      // The output is prefilled with -7 and given one spare slot. ec and fc are copies, so any
      // write to an input shows up in the comparison below.
      std::vector<double> ec = e, fc = f, h(e.size() + f.size() + 1, -7.0);
      const int n = s.op(ec.size(), ec.data(), fc.size(), fc.data(), h.data());
      ASSERT_LE(n, static_cast<int>(e.size() + f.size())) << s.name;
      EXPECT_EQ(value_of(n, h.data()), ev + fv) << s.name;
      EXPECT_TRUE(nonoverlapping(n, h.data())) << s.name;
      // Only forms flagged zeroelim are held to having no zero component.
      if (s.zeroelim) {
        EXPECT_FALSE(has_zero(n, h.data())) << s.name;
      }
      EXPECT_EQ(ec, e) << s.name << " changed its input";
    }
    const double b = wide(200);
    std::vector<double> h(2 * e.size() + 1);
    int n = grow_expansion(e.size(), e.data(), b, h.data());
    // Without zero elimination, growing always yields exactly one more component, and scaling
    // always yields twice as many.
    EXPECT_EQ(n, static_cast<int>(e.size()) + 1);
    EXPECT_EQ(value_of(n, h.data()), ev + Q(b));
    n = grow_expansion_zeroelim(e.size(), e.data(), b, h.data());
    EXPECT_EQ(value_of(n, h.data()), ev + Q(b));
    EXPECT_FALSE(has_zero(n, h.data()));
    n = scale_expansion(e.size(), e.data(), b, h.data());
    EXPECT_EQ(n, 2 * static_cast<int>(e.size()));
    EXPECT_EQ(value_of(n, h.data()), ev * Q(b));
    EXPECT_TRUE(nonoverlapping(n, h.data()));
    n = scale_expansion_zeroelim(e.size(), e.data(), b, h.data());
    EXPECT_EQ(value_of(n, h.data()), ev * Q(b));
    EXPECT_FALSE(has_zero(n, h.data()));
    std::vector<double> c = e;
    // compress works in place, reading and writing the same buffer.
    n = compress(c.size(), c.data(), c.data());
    EXPECT_LE(n, static_cast<int>(e.size()));
    EXPECT_EQ(value_of(n, c.data()), ev);
    EXPECT_TRUE(nonoverlapping(n, c.data()));
  }
}

TEST_F(Predicates, ZeroEliminatingSumsOfOppositesLeaveOneZero)
{
  srandom(43);
  std::vector<double> e = random_expansion(5), neg = e;
  for (double& x : neg) x = -x;
  using binary = int (*)(int, double*, int, double*, double*);
  for (binary op :
       {expansion_sum_zeroelim1, expansion_sum_zeroelim2, fast_expansion_sum_zeroelim, linear_expansion_sum_zerolim}) {
    std::vector<double> h(2 * e.size(), 5.0);
    const int n = op(e.size(), e.data(), neg.size(), neg.data(), h.data());
    // e plus -e is exactly zero. Each zero-eliminating form must then keep a single zero component
    // rather than none.
    EXPECT_EQ(n, 1);
    EXPECT_EQ(h[0], 0.0);
  }
  double z[1] = {0.0}, h[2];
  // A zero plus zero, and any expansion times zero, both come out as one zero component.
  EXPECT_EQ(grow_expansion_zeroelim(1, z, 0.0, h), 1);
  EXPECT_EQ(h[0], 0.0);
  EXPECT_EQ(scale_expansion_zeroelim(e.size(), e.data(), 0.0, h), 1);
  EXPECT_EQ(h[0], 0.0);
}

TEST_F(Predicates, GrowAndSumMayWriteOverTheirFirstOperand)
{
  srandom(47);
  std::vector<double> e = random_expansion(4), f = random_expansion(3);
  const mpq_class total = value_of(e.size(), e.data()) + value_of(f.size(), f.data());
  std::vector<double> h = e;
  h.resize(e.size() + f.size());
  // h holds e and serves as both the first operand and the output. It is sized for the full sum.
  const int n = expansion_sum(e.size(), h.data(), f.size(), f.data(), h.data());
  EXPECT_EQ(value_of(n, h.data()), total);
}

TEST_F(Predicates, EstimateSumsFromFirstToLast)
{
  double e[2] = {1e-20, 1};
  // Summing from the first component, 1e-20 + 1 rounds to 1.
  EXPECT_EQ(estimate(2, e), 1.0);
  double f[3] = {1, 1e16, -1e16};
  EXPECT_EQ(estimate(3, f), 0.0);  // (1 + 1e16) rounds to 1e16 first
}

// ---- random generators --------------------------------------------------------

TEST(PredicateRandom, GeneratorsFollowTheirBitRecipes)
{
  srandom(99);
  std::vector<long> r;
  for (int i = 0; i < 8; ++i) r.push_back(random());
  // Eight values are drawn, then the generator is reseeded, so the generators below consume the
  // same sequence in the same order.
  srandom(99);
  auto scaled = [](double v, long c, int last_bit) {
    for (int k = 9; k <= last_bit; ++k) {
      // Each set bit k from 9 upwards scales by 2^(2^(k-9)): bit 9 doubles, bit 10 multiplies by
      // 4, bit 11 by 16.
      if (c & (1L << k)) v = std::ldexp(v, 1 << (k - 9));
    }
    return v;
  };
  const double base = static_cast<double>(r[0] - (1L << 30)) * std::ldexp(1.0, 23) + static_cast<double>(r[1] >> 8);
  // doublerand uses three draws: two build the significand and the third supplies scaling bits 9
  // to 17. narrowdoublerand stops at bit 11, and uniformdoublerand does no scaling.
  EXPECT_EQ(doublerand(), scaled(base, r[2], 17));
  const double base2 = static_cast<double>(r[3] - (1L << 30)) * std::ldexp(1.0, 23) + static_cast<double>(r[4] >> 8);
  EXPECT_EQ(narrowdoublerand(), scaled(base2, r[5], 11));
  const double base3 = static_cast<double>(r[6] - (1L << 30)) * std::ldexp(1.0, 23) + static_cast<double>(r[7] >> 8);
  EXPECT_EQ(uniformdoublerand(), base3);

  srandom(7);
  std::vector<long> s;
  for (int i = 0; i < 5; ++i) s.push_back(random());
  srandom(7);
  auto fscaled = [](float v, long c, int last_bit) {
    for (int k = 9; k <= last_bit; ++k) {
      if (c & (1L << k)) v = std::ldexp(v, 1 << (k - 9));
    }
    return v;
  };
  // The float forms use one draw for the value, shifted down by 6, and one for the scaling bits,
  // up to 14 or up to 11. uniformfloatrand does no scaling.
  EXPECT_EQ(floatrand(), fscaled(static_cast<float>((s[0] - (1L << 30)) >> 6), s[1], 14));
  EXPECT_EQ(narrowfloatrand(), fscaled(static_cast<float>((s[2] - (1L << 30)) >> 6), s[3], 11));
  EXPECT_EQ(uniformfloatrand(), static_cast<float>((s[4] - (1L << 30)) >> 6));
}

}  // namespace
