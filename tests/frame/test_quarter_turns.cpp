// The quarter-turn table, its lookups and the jump between two face frames.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "frame/surface_jump_type.hpp"
#include "tests/frame/frame_values.hpp"
#include "mesh/vec3.hpp"
#include "tests/support/capture.hpp"

namespace sf = tolv::surf_frame;
using namespace frame_test;

namespace {}  // namespace

TEST(QuarterTurns, TableLookupAndItsErrors)
{
  // Each turn count k from 0 to 3 must survive a round trip through rot and jump in all three
  // storage forms.
  for (size_t k = 0; k < 4; ++k) {
    // Filled with 9 so that jump(out) can only return k if rot wrote all four entries.
    double out[4] = {9, 9, 9, 9};
    ASSERT_EQ(sf::quad_surf_jump::rot(k, out), 0);
    EXPECT_EQ(sf::quad_surf_jump::jump(out), k);
    // M starts as 3 x 3; rot has to resize it to 2 x 2.
    Eigen::MatrixXd M(3, 3);
    ASSERT_EQ(sf::quad_surf_jump::rot(k, M), 0);
    EXPECT_EQ(M.rows(), 2);
    EXPECT_EQ(M.cols(), 2);
    EXPECT_EQ(sf::quad_surf_jump::jump(M), k);
    // The transpose of a rotation is its inverse, so k quarter turns become (4 - k) % 4, e.g. 1
    // becomes 3 and 0 stays 0.
    const Eigen::MatrixXd T = M.transpose();
    EXPECT_EQ(sf::quad_surf_jump::jump(T), (4 - k) % 4);
    dmat R;
    // R's entries, read in linear order, must equal the table row quad_rot[k].
    ASSERT_EQ(sf::frame_align_rot(k, R), 0);
    ASSERT_EQ(R.rows(), 2);
    for (long i = 0; i < 4; ++i) EXPECT_EQ(R(i), sf::quad_rot[k][i]);
  }
  // Q_1 turns (x, y) into (-y, x); products add turns.
  EXPECT_EQ(sf::quad_rot[1][0] * 1.0 + sf::quad_rot[1][2] * 0.0, 0.0);
  // Entries 0 and 1 of a table row form its first column, so Q_1 maps (1, 0) to (0, 1).
  EXPECT_EQ(sf::quad_rot[1][1] * 1.0 + sf::quad_rot[1][3] * 0.0, 1.0);

  struct bad {
    size_t k;
    std::string err;
  };
  // Turn counts 4 and 5 lie outside the table; each of the three calls returns its own code, and
  // the error stream must hold the message exactly twice.
  for (const bad& c : {bad{4, "# [ ERROR: get jump type rot] Wrong jump type: 4\n"},
                       bad{5, "# [ ERROR: get jump type rot] Wrong jump type: 5\n"}}) {
    // Every output starts at 7 and keeps its size, so the checks below show that a failed call
    // leaves it untouched.
    double out[4] = {7, 7, 7, 7};
    Eigen::MatrixXd M = Eigen::MatrixXd::Constant(1, 3, 7.0);
    dmat R(1, 1);
    R(0) = 7;
    tess_test::output_capture cap;
    EXPECT_EQ(sf::quad_surf_jump::rot(c.k, out), sf::jump_type_code::rot_pointer);
    EXPECT_EQ(sf::quad_surf_jump::rot(c.k, M), sf::jump_type_code::rot_matrix);
    EXPECT_EQ(sf::frame_align_rot(c.k, R), sf::jump_type_code::align_rot);
    EXPECT_EQ(cap.err(), c.err + c.err);
    for (double x : out) EXPECT_EQ(x, 7);
    EXPECT_EQ(M.rows(), 1);
    EXPECT_EQ(M.cols(), 3);
    EXPECT_EQ(R.size(), 1);
  }

  const double half_q1[4] = {0, 0.5, -0.5, 0};
  // Q_1 scaled by one half matches no table entry, and jump reports that with 5.
  EXPECT_EQ(sf::quad_surf_jump::jump(half_q1), 5u);
  const double near_q2[4] = {-1 + 1e-12, 0, 0, -1};
  // An entry 1e-12 away from Q_2 still counts as Q_2.
  EXPECT_EQ(sf::quad_surf_jump::jump(near_q2), 2u);
  // A 3 x 3 matrix is not a 2 x 2 turn, so again 5.
  EXPECT_EQ(sf::quad_surf_jump::jump(Eigen::MatrixXd::Identity(3, 3)), 5u);
}

TEST(QuarterTurns, JumpBetweenTwoFaces)
{
  const double n[3] = {0, 0, 1};
  // u = (0.6, 0.8, 0) and v = (-0.8, 0.6, 0) are unit length, orthogonal and lie in the plane of
  // n.
  const double Fa[6] = {0.6, 0.8, 0, -0.8, 0.6, 0};
  for (size_t k = 0; k < 4; ++k) {
    const std::vector<double> Fb = relabel(Fa, k);
    EXPECT_EQ(sf::quad_surf_jump::jump(n, n, Fa, Fb.data()), k) << k;
    // Swapping the faces inverts the jump, as with the transpose above.
    EXPECT_EQ(sf::quad_surf_jump::jump(n, n, Fb.data(), Fa), (4 - k) % 4) << k;
  }
  const double zero[6] = {0, 0, 0, 0, 0, 0};
  // A zero frame or one holding NaN gives jump 0 and no error code.
  EXPECT_EQ(sf::quad_surf_jump::jump(n, n, Fa, zero), 0u);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double nan_frame[6] = {nan, 0, 0, 0, nan, 0};
  EXPECT_EQ(sf::quad_surf_jump::jump(n, n, nan_frame, Fa), 0u);

  // Faces folded by 90 degrees about their shared edge (the x axis), the
  // frame turned along with the normal: no jump.
  const double na[3] = {0, 0, 1}, nb[3] = {0, -1, 0};
  const double Ga[6] = {0.6, 0.8, 0, -0.8, 0.6, 0};
  // Gb is Ga under the same turn about x that carries na to nb: (0.6, 0.8, 0) goes to (0.6, 0,
  // 0.8).
  const double Gb[6] = {0.6, 0, 0.8, -0.8, 0, 0.6};
  EXPECT_EQ(sf::quad_surf_jump::jump(na, nb, Ga, Gb), 0u);
  const std::vector<double> Gb3 = relabel(Gb, 3);
  // After the fold, a three-quarter relabelling of b is still found as 3.
  EXPECT_EQ(sf::quad_surf_jump::jump(na, nb, Ga, Gb3.data()), 3u);

  // With a connection of a quarter turn, equal frames need three more.
  EXPECT_EQ(sf::quad_surf_jump::jump_with_connection(n, n, Fa, Fa, tolv::pi / 2), 3u);
  // A small connection of 0.1 leaves equal frames at jump 0.
  EXPECT_EQ(sf::quad_surf_jump::jump_with_connection(n, n, Fa, Fa, 0.1), 0u);
  // Parallel directions of b: the normal of b is the axis.
  const double Fpar[6] = {1, 0, 0, 2, 0, 0};
  EXPECT_EQ(sf::quad_surf_jump::jump_with_connection(n, n, Fpar, Fpar, 0.0), 0u);
}

TEST(QuarterTurns, FramesInOnePlaneAndTheirAverage)
{
  const dmat A = frame_matrix(3, 2, {1, 0, 0, 0, 1, 0});
  for (size_t k = 0; k < 4; ++k) {
    const std::vector<double> r = relabel(A.data(), k);
    dmat B(3, 2);
    for (long i = 0; i < 6; ++i) B(i) = r[i];
    EXPECT_EQ(sf::frame_jump(A, B), k);
    dmat avg = B;
    // The result equals B for every k, so A is matched to B's labelling before the two are
    // averaged.
    EXPECT_EQ(sf::average_frame(A, avg), 0);
    EXPECT_EQ(avg.rows(), 3);
    EXPECT_EQ(avg.cols(), 2);
    for (long i = 0; i < 6; ++i) EXPECT_EQ(avg(i), B(i)) << k;
  }
  EXPECT_EQ(sf::frame_jump(A, dmat(3, 2)), 0u);  // all distances equal

  // Not normalised: the mean of a frame and the same frame turned by 30 deg.
  const double c = std::cos(tolv::pi / 6), s = std::sin(tolv::pi / 6);
  dmat B = frame_matrix(6, 1, {c, s, 0, -s, c, 0});
  EXPECT_EQ(sf::average_frame(A, B), 0);
  // B came in as 6 x 1 and leaves with three rows, like A.
  EXPECT_EQ(B.rows(), 3);
  EXPECT_NEAR(B(0), 0.5 * (1 + c), 1e-15);
  EXPECT_NEAR(B(1), 0.5 * s, 1e-15);
  EXPECT_NEAR(B(3), -0.5 * s, 1e-15);
}

TEST(QuarterTurns, TurningInPlaceGoesThroughATemporary)
{
  double F[6] = {0.3, -0.7, 0.1, 0.2, 0.5, -0.9};
  const double u[3] = {F[0], F[1], F[2]}, v[3] = {F[3], F[4], F[5]};
  // Output and input are the same array; turning once gives u' = v and v' = -u, so writing u'
  // straight into F would lose u before v' is formed.
  sf::turn_frame(F, 1, F);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(F[i], v[i]);
    EXPECT_EQ(F[i + 3], -u[i]);
  }
}
