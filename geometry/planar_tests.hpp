#pragma once
// Planar vector functions: 2-D cross and dot products, the counter-clockwise
// angle between two directions, segment-against-box and point-in-triangle
// classification, ray-against-segment tests and the in-place 2 x 2 inverse.
// A 2-D point or vector is a matrix whose first two elements (storage order)
// are x and y, or a pointer to two doubles. The triangle and ray tests take
// their signs from the exact orient2d: exactinit() must have run.
#include "matrix/matrix.hpp"

namespace tolv {
namespace morse {

namespace planar_code {
constexpr int singular = 1;  // matrix_2x2_inv: |det| below the threshold
}  // namespace planar_code

// a(0) b(1) - a(1) b(0).
double vec2_cross(const dmat& a, const dmat& b);
double vec2_cross(const double* a, const double* b);
double vec2_dot(const double* a, const double* b);

// The counter-clockwise angle from u to v, in [1e-10, 2 pi + 1e-10): angles
// below 1e-10 (including 0 for equal directions) are lifted by 2 pi.
double cal_angle(const dmat& u, const dmat& v);
// The angle at a from the ray towards b to the ray towards c.
double cal_angle(const dmat& a, const dmat& b, const dmat& c);

// Segment p0 p1 against the box [box_min, box_max]: 1 when an end lies
// strictly inside or the segment crosses a side strictly between its corners;
// 0 when the first deciding side is met at a corner or the segment runs along
// a side; -1 otherwise. Sides are examined in the order x = lx, x = hx,
// y = ly, y = hy.
int where_line_in_box(const double* p0, const double* p1, const double* box_min, const double* box_max);

// For a counter-clockwise triangle (one column per corner): 1 strictly
// inside, 0 on an edge or corner, -1 outside.
int is_in_triangle(const dmat& t, const dmat& p);

// Whether the ray from p along d meets the closed segment ab.
bool is_line_intersect(const double* p, const double* d, const double* a, const double* b);
// The ray parameter t of the meeting point p + t d, or -1 when there is none;
// for a segment on the ray's line, the projection of its farther end (negative
// when it lies behind p).
double line_intersect_distance(const double* p, const double* d, const double* a, const double* b);

// Inverts the 2 x 2 matrix m in place and returns 0; returns 1 without a
// message (the caller names the face or edge, once for all of them) and m
// unchanged unless |det| >= thres (a NaN determinant fails too).
int matrix_2x2_inv(dmat& m, double thres);

}  // namespace morse
}  // namespace tolv
