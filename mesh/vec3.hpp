#pragma once
// Three-vector arithmetic on plain arrays, for the kernels that walk mesh
// columns (a vertex or normal column of a 3-row matrix is three doubles),
// and the constant pi.
#include <cmath>

namespace tolv {

// The double nearest to pi (what std::acos(-1.0) gives).
constexpr double pi = 3.141592653589793;

namespace mesh {
namespace vec3 {

inline void sub(const double* a, const double* b, double* out)
{
  for (int r = 0; r < 3; ++r) out[r] = a[r] - b[r];
}
inline double dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline double norm(const double* a) { return std::sqrt(dot(a, a)); }
inline double distance(const double* a, const double* b)
{
  double d[3];
  sub(a, b, d);
  return norm(d);
}
inline void cross(const double* a, const double* b, double* out)
{
  const double x = a[1] * b[2] - a[2] * b[1];
  const double y = a[2] * b[0] - a[0] * b[2];
  const double z = a[0] * b[1] - a[1] * b[0];
  out[0] = x;
  out[1] = y;
  out[2] = z;
}
inline void scale(double* a, double s)
{
  for (int r = 0; r < 3; ++r) a[r] *= s;
}
// a /= s (a division, which rounds differently from scaling by 1 / s).
inline void divide(double* a, double s)
{
  for (int r = 0; r < 3; ++r) a[r] /= s;
}
// Divides a by its length (a zero vector becomes NaN) and returns the length.
inline double normalize(double* a)
{
  const double len = norm(a);
  for (int r = 0; r < 3; ++r) a[r] /= len;
  return len;
}

// Cotangent of the angle at p between the directions to a and b:
// (u . w) / |u x w| of the unit directions, negative for an obtuse angle.
inline double corner_cot(const double* p, const double* a, const double* b)
{
  double u[3], w[3], x[3];
  sub(a, p, u);
  sub(b, p, w);
  normalize(u);
  normalize(w);
  cross(u, w, x);
  return dot(u, w) / norm(x);
}

}  // namespace vec3
}  // namespace mesh
}  // namespace tolv
