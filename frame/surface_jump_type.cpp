/*
 * Finds and applies the quarter turn that relates two face frames, each stored as six doubles, u
 * then v. rotate_frame applies a 3 x 3 rotation to a frame, turn_frame multiplies a frame by
 * quad_rot[k], and best_quarter_turn tries all four k to keep the one nearest the target. The jump
 * overloads on normals, the frame_jump overloads and average_frame all end in best_quarter_turn;
 * rot and frame_align_rot check k before copying quad_rot[k] out.
 */
#include "frame/surface_jump_type.hpp"

#include <cmath>
#include <iostream>
#include <limits>

#include "geometry/rotation_tolv.hpp"
#include "matrix/tolerances.hpp"

namespace tolv {
namespace surf_frame {

namespace {

// out (3 x 2) = R (3 x 3) * F (3 x 2).
void rotate_frame(const double* R, const double* F, double* out)
{
  for (int j = 0; j < 2; ++j)
    for (int r = 0; r < 3; ++r) {
      double s = 0.0;
      // Both matrices are column-major, so R[r + 3 * i] is R(r, i) and F[i + 3 * j] is component i
      // of direction j.
      for (int i = 0; i < 3; ++i) s += R[r + 3 * i] * F[i + 3 * j];
      out[r + 3 * j] = s;
    }
}

// The k in 0..3 minimising |G * quad_rot[k] - B|: starts at 0 with the largest
// double and takes a k only when strictly better, so ties keep the lowest k
// and distances that are not numbers never win.
size_t best_quarter_turn(const double* G, const double* B)
{
  size_t best_k = 0;
  double best = std::numeric_limits<double>::max();
  double turned[6];
  for (size_t k = 0; k < 4; ++k) {
    turn_frame(G, k, turned);
    double sum = 0.0;
    // This is the squared Frobenius distance between the two 3 x 2 frames; the square root keeps
    // the order, so it only makes d a true distance.
    for (int i = 0; i < 6; ++i) sum += (turned[i] - B[i]) * (turned[i] - B[i]);
    const double d = std::sqrt(sum);
    if (d < best) {
      best = d;
      best_k = k;
    }
  }
  return best_k;
}

void print_wrong_jump_type(size_t k)
{
  std::cerr << "# [ ERROR: get jump type rot] Wrong jump type: " << k << std::endl;
}

}  // namespace

int quad_surf_jump::rot(size_t k, double* out)
{
  if (k > 3) {
    print_wrong_jump_type(k);
    return jump_type_code::rot_pointer;
  }
  // The four entries are copied in quad_rot's column-major order.
  for (int i = 0; i < 4; ++i) out[i] = quad_rot[k][i];
  return 0;
}

int quad_surf_jump::rot(size_t k, Eigen::MatrixXd& out)
{
  if (k > 3) {
    print_wrong_jump_type(k);
    return jump_type_code::rot_matrix;
  }
  out.resize(2, 2);
  for (int i = 0; i < 4; ++i) out(i) = quad_rot[k][i];
  return 0;
}

size_t quad_surf_jump::jump(const double* M)
{
  for (size_t k = 0; k < 4; ++k) {
    double sum = 0.0;
    for (int i = 0; i < 4; ++i) sum += (M[i] - quad_rot[k][i]) * (M[i] - quad_rot[k][i]);
    // The first k within tolv::zero_tolerance wins, so k is checked from 0 upwards.
    if (std::sqrt(sum) < tolv::zero_tolerance) return k;
  }
  // 5 is returned when M is no quarter turn, for example a rotation by an eighth of a turn.
  return 5;
}

size_t quad_surf_jump::jump(const Eigen::MatrixXd& M)
{
  if (M.size() != 4) return 5;
  return jump(M.data());
}

size_t quad_surf_jump::jump(const double* n_a, const double* n_b, const double* F_a, const double* F_b)
{
  double R[9];
  tolv::math::get_rot_of_two_vecs(n_a, n_b, R);
  double G[6];
  // The frame of a is first turned by R from the two normals, then compared with F_b.
  rotate_frame(R, F_a, G);
  return best_quarter_turn(G, F_b);
}

size_t quad_surf_jump::jump_with_connection(const double* n_a, const double* n_b, const double* F_a, const double* F_b,
                                            double angle)
{
  double R[9];
  tolv::math::get_rot_of_two_vecs(n_a, n_b, R);
  // The axis is u_b x v_b, built in place from the six components of F_b.
  const double axis[3] = {F_b[1] * F_b[5] - F_b[2] * F_b[4], F_b[2] * F_b[3] - F_b[0] * F_b[5],
                          F_b[0] * F_b[4] - F_b[1] * F_b[3]};
  double R2[9];
  // Parallel directions leave no axis of their own: turn about b's normal.
  if (tolv::math::get_rot_with_axis_and_angle(axis, angle, R2) != 0)
    tolv::math::get_rot_with_axis_and_angle(n_b, angle, R2);
  double laid[6];
  rotate_frame(R, F_a, laid);
  double G[6];
  rotate_frame(R2, laid, G);
  return best_quarter_turn(G, F_b);
}

void turn_frame(const double* F, size_t k, double* out)
{
  const double* q = quad_rot[k];
  double t[6];
  for (int j = 0; j < 2; ++j)
    for (int r = 0; r < 3; ++r) t[r + 3 * j] = F[r] * q[2 * j] + F[r + 3] * q[1 + 2 * j];
  for (int i = 0; i < 6; ++i) out[i] = t[i];
}

int frame_align_rot(size_t k, pelmora::matrix::matrix<double>& R)
{
  if (k > 3) return jump_type_code::align_rot;
  R.resize(2, 2);
  for (int i = 0; i < 4; ++i) R(i) = quad_rot[k][i];
  return 0;
}

size_t frame_jump(const pelmora::matrix::matrix<double>& A, const pelmora::matrix::matrix<double>& B)
{
  double a[6], b[6];
  // Only the first six elements are read, whatever shapes A and B have.
  for (int i = 0; i < 6; ++i) {
    a[i] = A(i);
    b[i] = B(i);
  }
  return best_quarter_turn(a, b);
}

size_t frame_jump(const double* A, const double* B) { return best_quarter_turn(A, B); }

int average_frame(const pelmora::matrix::matrix<double>& A, pelmora::matrix::matrix<double>& B)
{
  double a[6], b[6], turned[6];
  // A and B are copied before B is resized, because B is both an input and the output.
  for (int i = 0; i < 6; ++i) {
    a[i] = A(i);
    b[i] = B(i);
  }
  turn_frame(a, best_quarter_turn(a, b), turned);
  B.resize(3, 2);
  for (int i = 0; i < 6; ++i) B(i) = 0.5 * (turned[i] + b[i]);
  return 0;
}

}  // namespace surf_frame
}  // namespace tolv
