// Rotation matrices, signed angles and the cotangent weight.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "geometry/rotation_tolv.hpp"
#include "mesh/vec3.hpp"

namespace {

using tolv::dmat;

void apply(const double* R, const double* x, double* y)
{
  // R is column-major, with entry (r, c) at R[r + 3c], so y = R x.
  for (int r = 0; r < 3; ++r) y[r] = R[r] * x[0] + R[r + 3] * x[1] + R[r + 6] * x[2];
}

void expect_vec_near(const double* got, const std::vector<double>& want, double tol, const std::string& what)
{
  for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], tol) << what << " [" << i << "]";
}

dmat col(std::vector<double> v)
{
  dmat m(static_cast<pelmora::matrix::size_type>(v.size()), 1);
  for (size_t i = 0; i < v.size(); ++i) m(i) = v[i];
  return m;
}

// Equal directions, or directions closer than 1e-7, give the identity. Opposite z vectors give a
// half turn about y. Opposite x vectors give a half turn about z. The quarter-turn case maps x to
// y, as the first column shows.
TEST(Rotation, TwoVectorRotationTable)
{
  const struct {
    std::string name;
    double a[3], b[3];
    std::vector<double> R;  // column-major
  } cases[] = {
      {"equal", {0.6, 0.8, 0}, {0.6, 0.8, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
      {"closer than 1e-7", {1, 0, 0}, {1, 5e-8, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
      {"quarter turn about z", {1, 0, 0}, {0, 1, 0}, {0, 1, 0, -1, 0, 0, 0, 0, 1}},
      {"opposite along z", {0, 0, 1}, {0, 0, -1}, {-1, 0, 0, 0, 1, 0, 0, 0, -1}},
      {"opposite along x", {1, 0, 0}, {-1, 0, 0}, {-1, 0, 0, 0, -1, 0, 0, 0, 1}},
  };
  for (const auto& c : cases) {
    double R[9];
    EXPECT_EQ(tolv::math::get_rot_of_two_vecs(c.a, c.b, R), 0);
    expect_vec_near(R, c.R, 1e-15, c.name);
  }
}

// Unit vectors whose cosine rounds below -1 must still give a rotation
// (taking a onto b), not NaN.
TEST(Rotation, NearlyOppositeUnitVectorsGiveAFiniteRotation)
{
  int rounded_past = 0;
  for (int i = 1; i < 2000; ++i) {
    const double t = i * 0.00314159;
    double a[3] = {std::cos(t) * std::sin(3 * t), std::sin(t) * std::sin(3 * t), std::cos(3 * t)};
    const double len = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    for (double& x : a) x /= len;
    const double b[3] = {-a[0], -a[1], -a[2]};
    // Counting dot products below -1 proves that some inputs actually reached the rounded-past
    // case.
    if (a[0] * b[0] + a[1] * b[1] + a[2] * b[2] < -1.0) ++rounded_past;
    double R[9], y[3];
    tolv::math::get_rot_of_two_vecs(a, b, R);
    apply(R, a, y);
    for (int k = 0; k < 3; ++k) {
      // The first column of R, and the image R a, must both be finite.
      ASSERT_TRUE(std::isfinite(R[k])) << i;
      ASSERT_NEAR(y[k], b[k], 1e-9) << i;
    }
  }
  EXPECT_GT(rounded_past, 0) << "no input exercised the clamped cosine";
}

TEST(Rotation, RandomPairsAreMappedOntoEachOther)
{
  for (int i = 0; i < 200; ++i) {
    double a[3] = {std::sin(i * 1.3), std::cos(i * 0.7), std::sin(i * 2.9 + 1)};
    double b[3] = {std::cos(i * 0.3), std::sin(i * 1.1 + 2), std::cos(i * 1.9)};
    for (double* v : {a, b}) {
      const double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
      for (int k = 0; k < 3; ++k) v[k] /= len;
    }
    double R[9], y[3];
    tolv::math::get_rot_of_two_vecs(a, b, R);
    apply(R, a, y);
    expect_vec_near(y, {b[0], b[1], b[2]}, 1e-12, "R a = b");
    // A rotation: R^T R = I and det R = 1.
    const double det =
        R[0] * (R[4] * R[8] - R[7] * R[5]) - R[3] * (R[1] * R[8] - R[7] * R[2]) + R[6] * (R[1] * R[5] - R[4] * R[2]);
    EXPECT_NEAR(det, 1.0, 1e-12);
  }
}

TEST(Rotation, AxisAndAngle)
{
  const double axis2[3] = {0, 0, 2}, axis1[3] = {0, 0, 1}, x[3] = {1, 0, 0};
  double R2[9], R1[9], y[3];
  EXPECT_EQ(tolv::math::get_rot_with_axis_and_angle(axis2, tolv::pi / 2, R2), 0);
  EXPECT_EQ(tolv::math::get_rot_with_axis_and_angle(axis1, tolv::pi / 2, R1), 0);
  // The axis is normalised, so length 2 and length 1 give identical matrices.
  for (int k = 0; k < 9; ++k) EXPECT_EQ(R2[k], R1[k]);
  apply(R2, x, y);
  expect_vec_near(y, {0, 1, 0}, 1e-15, "x about z");

  const double tiny[3] = {0, 0, 1e-11};
  double R[9];
  for (double& r : R) r = 42;
  EXPECT_EQ(tolv::math::get_rot_with_axis_and_angle(tiny, 1.0, R), tolv::math::rotation_code::short_axis);
  // An axis of length 1e-11 returns short_axis and leaves R untouched, still holding the 42s.
  for (double r : R) EXPECT_EQ(r, 42);
}

TEST(Rotation, PlaneRotationAndAngles)
{
  double R[4];
  EXPECT_EQ(tolv::math::get_2d_rot(tolv::pi / 2, R), 0);
  // The column-major result is (cos, sin, -sin, cos) at pi/2.
  expect_vec_near(R, {0, 1, -1, 0}, 1e-15, "2d rotation");

  // The signed angle runs from the first vector to the second, counter-clockwise positive, and
  // reaches pi for opposite vectors.
  EXPECT_DOUBLE_EQ(tolv::math::calculate_intersection_angle_2d(col({1, 0}), col({0, 1})), tolv::pi / 2);
  EXPECT_DOUBLE_EQ(tolv::math::calculate_intersection_angle_2d(col({0, 1}), col({1, 0})), -tolv::pi / 2);
  EXPECT_DOUBLE_EQ(tolv::math::calculate_intersection_angle_2d(col({1, 0}), col({-1, 0})), tolv::pi);

  // The first argument acts as the normal. Viewed from +z, x to y is +pi/2, and flipping the
  // normal flips the sign.
  EXPECT_DOUBLE_EQ(tolv::math::calculate_intersection_angle(col({0, 0, 1}), col({1, 0, 0}), col({0, 1, 0})),
                   tolv::pi / 2);
  EXPECT_DOUBLE_EQ(tolv::math::calculate_intersection_angle(col({0, 0, -1}), col({1, 0, 0}), col({0, 1, 0})),
                   -tolv::pi / 2);
}

TEST(Rotation, CotangentWeightIsTheReciprocalOfTheCotangentSum)
{
  dmat square(3, 4);
  const double sq[12] = {0, 0, 0, 1, 1, 0, 1, 0, 0, 0, 1, 0};
  for (int k = 0; k < 12; ++k) square(k) = sq[k];
  // The columns are points. The edge from (0,0) to (1,1) is seen at right angles from both (1,0)
  // and (0,1). Both cotangents are 0, and the reciprocal of their zero sum is infinity.
  EXPECT_EQ(tolv::math::calculate_cotangent_weight(square), INFINITY);

  dmat equilateral(3, 4);
  const double h = std::sqrt(3.0) / 2;
  const double eq[12] = {0, 0, 0, 1, 0, 0, 0.5, h, 0, 0.5, -h, 0};
  for (int k = 0; k < 12; ++k) equilateral(k) = eq[k];
  // The edge (0,0)-(1,0) is seen at 60 degrees from (0.5, +h) and from (0.5, -h). The cotangents
  // sum to 2/sqrt(3), and the reciprocal is sqrt(3)/2.
  EXPECT_NEAR(tolv::math::calculate_cotangent_weight(equilateral), std::sqrt(3.0) / 2, 1e-15);
}

}  // namespace
