#include "geometry/rotation_tolv.hpp"

#include <algorithm>
#include <cmath>

#include "mesh/vec3.hpp"
#include "matrix/tolerances.hpp"

namespace {

// Unit vectors closer than this turn by the identity.
constexpr double same_direction = 1e-7;

}  // namespace

namespace tolv {
namespace math {

namespace {

using tolv::mesh::vec3::cross;
using tolv::mesh::vec3::norm;

// Rodrigues' formula for the unit axis w, cosine c and sine s.
void fill_rotation(const double* w, double c, double s, double* R)
{
  const double x = w[0], y = w[1], z = w[2], t = 1.0 - c;
  R[0] = x * x * t + c;
  R[1] = x * y * t + z * s;
  R[2] = x * z * t - y * s;
  R[3] = x * y * t - z * s;
  R[4] = y * y * t + c;
  R[5] = y * z * t + x * s;
  R[6] = x * z * t + y * s;
  R[7] = y * z * t - x * s;
  R[8] = z * z * t + c;
}

}  // namespace

int get_rot_of_two_vecs(const double* a, const double* b, double* R)
{
  const double diff[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
  if (norm(diff) < same_direction) {
    for (int k = 0; k < 9; ++k) R[k] = (k % 4 == 0) ? 1.0 : 0.0;
    return 0;
  }
  // Rounding can push the cosine of nearly opposite unit vectors past -1.
  const double c = std::clamp(tolv::mesh::vec3::dot(a, b), -1.0, 1.0);
  const double s = std::sqrt(1.0 - c * c);
  double w[3];
  cross(a, b, w);
  if (norm(w) < tolv::zero_tolerance) {
    // Parallel or opposite: any axis perpendicular to a will do.
    const bool along_x = std::fabs(a[0] - 1.0) < tolv::zero_tolerance || std::fabs(a[0] + 1.0) < tolv::zero_tolerance;
    const double other[3] = {along_x ? 0.0 : 1.0, along_x ? 1.0 : 0.0, 0.0};
    cross(a, other, w);
  }
  const double len = norm(w);
  for (double& x : w) x /= len;
  fill_rotation(w, c, s, R);
  return 0;
}

int get_rot_with_axis_and_angle(const double* axis, double angle, double* R)
{
  const double len = norm(axis);
  if (len < tolv::zero_tolerance) return rotation_code::short_axis;
  const double w[3] = {axis[0] / len, axis[1] / len, axis[2] / len};
  fill_rotation(w, std::cos(angle), std::sin(angle), R);
  return 0;
}

int get_2d_rot(double angle, double* R)
{
  const double c = std::cos(angle), s = std::sin(angle);
  R[0] = c;
  R[1] = s;
  R[2] = -s;
  R[3] = c;
  return 0;
}

double calculate_intersection_angle_2d(const pelmora::matrix::matrix<double>& u,
                                       const pelmora::matrix::matrix<double>& v)
{
  return std::atan2(u(0) * v(1) - u(1) * v(0), pelmora::matrix::dot(u, v));
}

double calculate_intersection_angle(const pelmora::matrix::matrix<double>& n, const pelmora::matrix::matrix<double>& u,
                                    const pelmora::matrix::matrix<double>& v)
{
  const double x = pelmora::matrix::dot(u, v);
  const double y = pelmora::matrix::dot(pelmora::matrix::cross(u, v), n);
  return std::atan2(y, x);
}

namespace {

// Cotangent of the angle at column k between the rays towards columns 0 and 1.
double cotangent_at(const pelmora::matrix::matrix<double>& P, int k)
{
  double e1[3], e0[3], c[3];
  for (int i = 0; i < 3; ++i) {
    e1[i] = P(i, 1) - P(i, k);
    e0[i] = P(i, 0) - P(i, k);
  }
  cross(e1, e0, c);
  return tolv::mesh::vec3::dot(e1, e0) / norm(c);
}

}  // namespace

double calculate_cotangent_weight(const pelmora::matrix::matrix<double>& points)
{
  return 1.0 / (cotangent_at(points, 2) + cotangent_at(points, 3));
}

}  // namespace math
}  // namespace tolv
