#pragma once
// Quarter-turn jumps between face frames.
//
// A cross field means its frame (u, v) only up to quarter turns. The jump type
// k in 0..3 from face a to face b is the number of quarter turns such that
// the frame of a, laid into the plane of b and multiplied on the right by
// quad_rot[k], best matches the frame of b. 5 means "no quarter turn".
#include <Eigen/Core>

#include <cstddef>

#include "frame/quad_rot.hpp"
#include "matrix/matrix.hpp"

namespace tolv {
namespace surf_frame {

// The failure codes of the quarter-turn lookups, for a jump type above 3.
namespace jump_type_code {
constexpr int rot_pointer = 83;  // quad_surf_jump::rot into a pointer
constexpr int rot_matrix = 71;   // quad_surf_jump::rot into a matrix
constexpr int align_rot = 1;     // frame_align_rot
}  // namespace jump_type_code

class quad_surf_jump {
 public:
  // Copies quad_rot[k] (column-major) to out[0..3] and returns 0; k above 3
  // prints "# [ ERROR: get jump type rot] Wrong jump type: k" and returns 83
  // with out untouched.
  static int rot(size_t k, double* out);
  // The same into a 2 x 2 matrix; 71 for k above 3.
  static int rot(size_t k, Eigen::MatrixXd& out);

  // The first k whose quad_rot[k] lies within 1e-10 (Frobenius) of the 2 x 2
  // matrix M, or 5. A matrix of other than four elements gives 5.
  static size_t jump(const Eigen::MatrixXd& M);
  static size_t jump(const double* M);

  // Jump type from face a to face b: n_a, n_b unit normals (3 doubles),
  // F_a, F_b frames (6 doubles: u then v). Ties keep the lowest k; when no
  // distance is a number the result is 0.
  static size_t jump(const double* n_a, const double* n_b, const double* F_a, const double* F_b);

  // As jump, with the frame of a also turned by angle (radians, right-handed)
  // about u_b x v_b after it has been laid into b's plane. When u_b and v_b
  // are parallel the normal n_b serves as the axis.
  static size_t jump_with_connection(const double* n_a, const double* n_b, const double* F_a, const double* F_b,
                                     double angle);
};

// out (3 x 2) = F (3 x 2, u then v) * quad_rot[k], k in 0..3. out may be F
// itself: the product goes through a temporary, so turning a frame in place
// by one quarter turn gives exactly (v, -u).
void turn_frame(const double* F, size_t k, double* out);

// R = quad_rot[k] as a 2 x 2 matrix and 0; 1 (silently, R untouched) for k
// above 3.
int frame_align_rot(size_t k, pelmora::matrix::matrix<double>& R);

// The k in 0..3 minimising |A * quad_rot[k] - B| for two 3 x 2 frames in one
// plane (ties keep the lowest k; no number at all gives 0).
size_t frame_jump(const pelmora::matrix::matrix<double>& A, const pelmora::matrix::matrix<double>& B);
// The same on two frames of 6 doubles each (u then v).
size_t frame_jump(const double* A, const double* B);

// B becomes 0.5 * (A * quad_rot[k] + B), 3 x 2, with k = frame_jump(A, B).
// Not normalised. Returns 0.
int average_frame(const pelmora::matrix::matrix<double>& A, pelmora::matrix::matrix<double>& B);

}  // namespace surf_frame
}  // namespace tolv
