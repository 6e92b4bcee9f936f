#pragma once
// Small 3-vector helpers on raw doubles, for the frame code's per-face loops.
#include <cmath>

namespace tolv {
namespace surf_frame {
namespace vec3 {

inline double dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

inline double length(const double* a) { return std::sqrt(dot(a, a)); }

// c = a x b; c must not alias a or b.
inline void cross(const double* a, const double* b, double* c)
{
  c[0] = a[1] * b[2] - a[2] * b[1];
  c[1] = a[2] * b[0] - a[0] * b[2];
  c[2] = a[0] * b[1] - a[1] * b[0];
}

// a /= s.
inline void divide(double* a, double s)
{
  for (int i = 0; i < 3; ++i) a[i] /= s;
}

// Scales a to unit length (a zero vector becomes NaN).
inline void normalize(double* a) { divide(a, length(a)); }

}  // namespace vec3
}  // namespace surf_frame
}  // namespace tolv
