// Scaled Jacobians from corner edge vectors; see verdict.hpp.
#include "platform/verdict/verdict.hpp"

#include <algorithm>
#include <cmath>

namespace {

// Lengths below this count as zero; results are clamped to +-1e30.
constexpr double tiny = 1.0e-30;
constexpr double huge = 1.0e30;

struct vec3 {
  double x, y, z;
};

vec3 operator-(const vec3& a, const vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
vec3 operator+(const vec3& a, const vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
double dot(const vec3& a, const vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
vec3 cross(const vec3& a, const vec3& b)
{
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double length(const vec3& a) { return std::sqrt(dot(a, a)); }
vec3 node(double c[][3], int i) { return {c[i][0], c[i][1], c[i][2]}; }

double clamp_result(double v) { return v > 0 ? std::min(v, huge) : std::max(v, -huge); }

}  // namespace

double v_quad_scaled_jacobian(int /*num_nodes*/, double coordinates[][3])
{
  vec3 p[4];
  for (int i = 0; i < 4; ++i) p[i] = node(coordinates, i);
  const vec3 edge[4] = {p[1] - p[0], p[2] - p[1], p[3] - p[2], p[0] - p[3]};
  double len[4];
  for (int i = 0; i < 4; ++i) {
    len[i] = length(edge[i]);
    if (len[i] < tiny) return 0.0;
  }
  // The unit normal of the principal axes; a zero normal (a bow-tie, or a
  // length that underflows) stays zero and gives corner areas of 0.
  vec3 normal = cross(edge[0] - edge[2], edge[1] - edge[3]);
  const double nlen = length(normal);
  if (nlen != 0.0) normal = {normal.x / nlen, normal.y / nlen, normal.z / nlen};

  double result = huge;
  for (int k = 0; k < 4; ++k) {
    const int prev = (k + 3) % 4;
    const double area = dot(normal, cross(edge[prev], edge[k]));
    result = std::min(result, area / (len[k] * len[prev]));
  }
  return clamp_result(result);
}

double v_hex_scaled_jacobian(int /*num_nodes*/, double coordinates[][3])
{
  vec3 p[8];
  for (int i = 0; i < 8; ++i) p[i] = node(coordinates, i);

  // Three edge vectors per corner, in right-handed order, then the principal
  // axes at the centre (sums of the four parallel edges).
  const int corner[8][4] = {{0, 1, 3, 4}, {1, 2, 0, 5}, {2, 3, 1, 6}, {3, 0, 2, 7},
                            {4, 7, 5, 0}, {5, 4, 6, 1}, {6, 5, 7, 2}, {7, 6, 4, 3}};
  vec3 frames[9][3];
  frames[0][0] = (p[1] - p[0]) + (p[2] - p[3]) + (p[5] - p[4]) + (p[6] - p[7]);
  frames[0][1] = (p[3] - p[0]) + (p[2] - p[1]) + (p[7] - p[4]) + (p[6] - p[5]);
  frames[0][2] = (p[4] - p[0]) + (p[5] - p[1]) + (p[6] - p[2]) + (p[7] - p[3]);
  for (int k = 0; k < 8; ++k) {
    const vec3& o = p[corner[k][0]];
    for (int j = 0; j < 3; ++j) frames[k + 1][j] = p[corner[k][j + 1]] - o;
  }

  double result = huge;
  for (const auto& f : frames) {
    const double l0 = dot(f[0], f[0]), l1 = dot(f[1], f[1]), l2 = dot(f[2], f[2]);
    if (l0 <= tiny || l1 <= tiny || l2 <= tiny) return huge;
    const double jacobian = dot(f[0], cross(f[1], f[2]));
    result = std::min(result, jacobian / std::sqrt(l0 * l1 * l2));
  }
  return clamp_result(result);
}
