#pragma once
// Small kernels of the curl corrections on raw column-major blocks.
//
// A frame H is 6 doubles (3 x 2: u, then v); L is the orthonormal local frame
// of a face in the same layout. The 2 x 2 block L^T H expresses H in the face
// plane; its inverse G is the gradient matrix of the frame: row 0 the
// gradient of the parameter along u, row 1 along v. A gradient matrix is kept
// as unit rows plus the logarithms of the row lengths (the log sizes).
#include <cmath>

#include "geometry/planar_tests.hpp"
#include "matrix/matrix.hpp"
#include "matrix/tolerances.hpp"

namespace tolv {
namespace morse {
namespace frame_gradient {

// a (2 x 2) = L^T H.
inline void local_block(const double* L, const double* H, double* a)
{
  for (int c = 0; c < 2; ++c)
    for (int r = 0; r < 2; ++r)
      a[r + 2 * c] = L[3 * r] * H[3 * c] + L[3 * r + 1] * H[3 * c + 1] + L[3 * r + 2] * H[3 * c + 2];
}

inline double det(const double* a) { return a[0] * a[3] - a[1] * a[2]; }

// Inverts a in place with matrix_2x2_inv (threshold 1e-15) through the
// caller's 2 x 2 scratch matrix. A singular block stays as it was (the
// inversion prints its message) and the result is false.
inline bool invert(double* a, pelmora::matrix::matrix<double>& scratch)
{
  for (int i = 0; i < 4; ++i) scratch(i) = a[i];
  if (tolv::morse::matrix_2x2_inv(scratch, tolv::round_off_tolerance) != 0) return false;
  for (int i = 0; i < 4; ++i) a[i] = scratch(i);
  return true;
}

inline double row_length(const double* a, int r) { return std::sqrt(a[r] * a[r] + a[r + 2] * a[r + 2]); }

// Multiplies row 0 by s0 and row 1 by s1.
inline void scale_rows(double* a, double s0, double s1)
{
  a[0] *= s0;
  a[2] *= s0;
  a[1] *= s1;
  a[3] *= s1;
}

// out (3 x 2) = L * a.
inline void frame_of_block(const double* L, const double* a, double* out)
{
  for (int c = 0; c < 2; ++c)
    for (int r = 0; r < 3; ++r) out[r + 3 * c] = L[r] * a[2 * c] + L[r + 3] * a[1 + 2 * c];
}

inline bool all_finite(const double* a, int n)
{
  for (int i = 0; i < n; ++i)
    if (!std::isfinite(a[i])) return false;
  return true;
}

// The frame L * (diag(exp s0, exp s1) G)^-1 of unit gradient rows G and log
// sizes s0, s1. False when the scaled block cannot be inverted (out is then
// L times the uninverted block) or the frame is not finite.
inline bool rebuild_frame(const double* L, const double* G, double s0, double s1,
                          pelmora::matrix::matrix<double>& scratch, double* out)
{
  double a[4] = {G[0], G[1], G[2], G[3]};
  scale_rows(a, std::exp(s0), std::exp(s1));
  const bool inverted = invert(a, scratch);
  frame_of_block(L, a, out);
  return inverted && all_finite(out, 6);
}

}  // namespace frame_gradient
}  // namespace morse
}  // namespace tolv
