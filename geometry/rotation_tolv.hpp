#pragma once
// Rotation matrices and angles between vectors. A 3 x 3 rotation is nine
// doubles in column-major order (element (r, c) at r + 3c), a 2 x 2 rotation
// four; rotations are right-handed (a positive angle turns counter-clockwise
// seen from the tip of the axis).
#include "matrix/matrix.hpp"

namespace tolv {
namespace math {

namespace rotation_code {
constexpr int short_axis = 1;  // get_rot_with_axis_and_angle: an axis shorter than 1e-10
}  // namespace rotation_code

// The rotation R with R a = b for unit vectors a and b (not normalised here):
// the identity when |a - b| < 1e-7; for (nearly) opposite vectors the half
// turn about a x (1, 0, 0), or a x (0, 1, 0) when a lies along the x axis.
// Always returns 0.
int get_rot_of_two_vecs(const double* a, const double* b, double* R);

// The rotation about axis (of any length) by angle radians. Returns 1 and
// leaves R untouched for an axis shorter than 1e-10.
int get_rot_with_axis_and_angle(const double* axis, double angle, double* R);

// The counter-clockwise plane rotation [[cos, -sin], [sin, cos]]. Returns 0.
int get_2d_rot(double angle, double* R);

// The signed angle in [-pi, pi] from u to v (2 x 1), positive when v lies
// counter-clockwise of u.
double calculate_intersection_angle_2d(const pelmora::matrix::matrix<double>& u,
                                       const pelmora::matrix::matrix<double>& v);

// atan2((u x v) . n, u . v): the angle from u to v about the normal n (3 x 1;
// n is not normalised).
double calculate_intersection_angle(const pelmora::matrix::matrix<double>& n, const pelmora::matrix::matrix<double>& u,
                                    const pelmora::matrix::matrix<double>& v);

// 1 / (cot alpha + cot beta) for the edge P0 P1 (columns 0 and 1 of the 3 x 4
// point set) with the opposite vertices P2 and P3: the reciprocal of the
// cotangent sum. A degenerate triangle gives whatever the formula yields.
double calculate_cotangent_weight(const pelmora::matrix::matrix<double>& points);

}  // namespace math
}  // namespace tolv
