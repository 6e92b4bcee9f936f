/*
 * Implements the planar helpers: 2-D products and angles, segment-against-box and
 * point-in-triangle classification, ray-against-segment meeting, and an in-place 2 x 2 inverse.
 * The triangle and ray tests take their signs from the exact orient2d, while cal_angle, the box
 * test and the ray parameter use plain floating arithmetic. is_line_intersect and
 * line_intersect_distance share orient_ray and its meets() rule, so they agree on whether a
 * meeting exists. Nothing here keeps state between calls.
 */
#include "geometry/planar_tests.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>

#include "geometry/predicates.hpp"
#include "mesh/vec3.hpp"
#include "matrix/tolerances.hpp"

namespace tolv {
namespace morse {

double vec2_cross(const dmat& a, const dmat& b) { return a(0) * b(1) - a(1) * b(0); }

double vec2_cross(const double* a, const double* b) { return a[0] * b[1] - a[1] * b[0]; }

double vec2_dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1]; }

double cal_angle(const dmat& u, const dmat& v)
{
  double dot = 0.0;
  // The dot product runs over every element of u and v, while vec2_cross reads only the first two
  // of each.
  for (pelmora::matrix::size_type k = 0; k < u.size(); ++k) dot += u(k) * v(k);
  // Example: u = (1, 0) and v = (0, -1) give atan2(-1, 0) = -pi/2, which the lift below turns into
  // 3 pi/2, so clockwise turns land in (pi, 2 pi).
  double theta = std::atan2(vec2_cross(u, v), dot);
  // Callers sort the angles around a vertex: the same direction counts as a
  // full turn, never as 0.
  if (theta < tolv::zero_tolerance) theta += 2.0 * pi;
  return theta;
}

double cal_angle(const dmat& a, const dmat& b, const dmat& c)
{
  const dmat ab = b - a;
  const dmat ac = c - a;
  return cal_angle(ab, ac);
}

namespace {

constexpr int undecided = 2;

// The side x = s (or y = s with the coordinates swapped) of the box whose
// other coordinate runs over (lo, hi).
int cross_side(double s, double x0, double y0, double x1, double y1, double lo, double hi)
{
  // Returns undecided when the segment does not reach the line x = s, so the caller moves on to
  // the next side.
  if (!(std::min(x0, x1) <= s && s <= std::max(x0, x1))) return undecided;
  if (x0 != x1) {
    // Example with box [0, 2] x [0, 2] and segment (-1, 1) to (1, 3): s = 0 gives y = 2, equal to
    // hi, so the result is 0.
    const double y = (s - x0) * (y1 - y0) / (x1 - x0) + y0;
    if (lo < y && y < hi) return 1;
    if (y == lo || y == hi) return 0;
    return undecided;
  }
  // The segment lies on the side's line.
  if (std::min(y0, y1) <= hi && std::max(y0, y1) >= lo) return 0;
  return undecided;
}

}  // namespace

int where_line_in_box(const double* p0, const double* p1, const double* box_min, const double* box_max)
{
  const double lx = box_min[0], ly = box_min[1], hx = box_max[0], hy = box_max[1];
  auto inside = [&](const double* p) { return lx < p[0] && p[0] < hx && ly < p[1] && p[1] < hy; };
  // An end strictly inside settles the case before any side is examined.
  if (inside(p0) || inside(p1)) return 1;
  for (const double s : {lx, hx}) {
    const int r = cross_side(s, p0[0], p0[1], p1[0], p1[1], ly, hy);
    if (r != undecided) return r;
  }
  for (const double s : {ly, hy}) {
    // Swapping x and y in the arguments lets cross_side test the horizontal sides too.
    const int r = cross_side(s, p0[1], p0[0], p1[1], p1[0], lx, hx);
    if (r != undecided) return r;
  }
  return -1;
}

int is_in_triangle(const dmat& t, const dmat& p)
{
  const double* c0 = t.data();
  // Corners are consecutive columns of rows() elements each; orient2d reads only the first two.
  const double* c1 = t.data() + t.rows();
  const double* c2 = t.data() + 2 * t.rows();
  const double o0 = orient2d(c0, c1, p.data());
  const double o1 = orient2d(c1, c2, p.data());
  const double o2 = orient2d(c2, c0, p.data());
  // A single negative sign decides -1; zeros with the rest positive give 0, and so does a
  // degenerate triangle with all three zero.
  if (o0 < 0 || o1 < 0 || o2 < 0) return -1;
  if (o0 > 0 && o1 > 0 && o2 > 0) return 1;
  return 0;
}

namespace {

struct ray_orients {
  double o1, o2, o3;
  bool meets() const { return (o1 >= 0 && o2 >= 0 && o3 >= 0) || (o1 <= 0 && o2 <= 0 && o3 <= 0); }
};

ray_orients orient_ray(const double* p, const double* d, const double* a, const double* b)
{
  const double e[2] = {p[0] + d[0], p[1] + d[1]};
  return {orient2d(a, p, b), orient2d(p, e, a), orient2d(e, p, b)};
}

}  // namespace

bool is_line_intersect(const double* p, const double* d, const double* a, const double* b)
{
  return orient_ray(p, d, a, b).meets();
}

double line_intersect_distance(const double* p, const double* d, const double* a, const double* b)
{
  const ray_orients o = orient_ray(p, d, a, b);
  if (!o.meets()) return -1.0;
  const double w[2] = {b[0] - a[0], b[1] - a[1]};
  const double cr = vec2_cross(w, d);
  // t is o1 divided by the cross of (b - a) with d; a zero cross means the segment is parallel to
  // the ray.
  if (cr != 0.0) return o.o1 / cr;
  // The segment lies on the ray's line: the farther end's projection.
  const double bp[2] = {b[0] - p[0], b[1] - p[1]};
  const double ap[2] = {a[0] - p[0], a[1] - p[1]};
  // The result is the larger of the dot products of d with the offsets of a and b from p.
  return std::max(vec2_dot(d, bp), vec2_dot(d, ap));
}

int matrix_2x2_inv(dmat& m, double thres)
{
  const double det = m(0) * m(3) - m(1) * m(2);
  if (!(std::fabs(det) >= thres)) return planar_code::singular;  // the caller names the face or edge
  // Example: storage 2, 0, 0, 4 gives det 8, then 0.25, 0, 0, 0.5 after division, then 0.5, 0, 0,
  // 0.25 after the swap: the inverse of diag(2, 4).
  for (int k = 0; k < 4; ++k) m(k) = m(k) / det;
  std::swap(m(0), m(3));
  m(1) = -m(1);
  m(2) = -m(2);
  return 0;
}

}  // namespace morse
}  // namespace tolv
