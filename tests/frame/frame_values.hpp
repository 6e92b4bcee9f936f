#pragma once
// Frames written out by hand for the frame-field tests.
#include <cmath>
#include <initializer_list>
#include <vector>

#include "matrix/matrix.hpp"
#include "mesh/vec3.hpp"

namespace frame_test {

using tolv::dmat;
using imat = pelmora::matrix::matrix<size_t>;

inline dmat frame_matrix(long rows, long cols, std::initializer_list<double> values)
{
  dmat m(rows, cols);
  long i = 0;
  for (double x : values) m(i++) = x;
  return m;
}

// The frame F (6 doubles, u then v) times quad_rot[k].
inline std::vector<double> relabel(const double* F, size_t k)
{
  const double u[3] = {F[0], F[1], F[2]}, v[3] = {F[3], F[4], F[5]};
  switch (k) {
    case 1:
      return {v[0], v[1], v[2], -u[0], -u[1], -u[2]};
    case 2:
      return {-u[0], -u[1], -u[2], -v[0], -v[1], -v[2]};
    case 3:
      return {-v[0], -v[1], -v[2], u[0], u[1], u[2]};
    default:
      return {u[0], u[1], u[2], v[0], v[1], v[2]};
  }
}

// A frame in the plane z = 0: u at `degrees` from the x axis, v = z x u.
inline void set_planar_frame(dmat& F, size_t f, double degrees)
{
  const double a = degrees * tolv::pi / 180.0;
  const long c = static_cast<long>(f);
  F(0, c) = std::cos(a);
  F(1, c) = std::sin(a);
  F(2, c) = 0.0;
  F(3, c) = -std::sin(a);
  F(4, c) = std::cos(a);
  F(5, c) = 0.0;
}

}  // namespace frame_test
