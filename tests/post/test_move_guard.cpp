// Vertex moves that never make a face worse: halved steps, refused landings,
// faces that start inverted, and folds that only the reference normal sees.
#include "post/move_guard.hpp"
#include "tests/post/post_fixtures.hpp"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

using namespace post_test;
using tolv::morse::move_guard;

// The 2 x 2 grid of unit squares in the plane z = 0; vertex 4 is its centre.
struct centre_move {
  dmat V = grid_points(2, 2, 1.0, flat);
  idmat Q = grid_quads(2, 2);
  move_guard guard = move_guard::of_quads(Q, 9);

  // Settles the centre's straight step towards target; returns the number
  // of vertices kept and leaves the result in V.
  std::size_t move_centre(double x, double y, bool refuse = false)
  {
    const dmat old = V;
    auto step = [&](std::size_t v, double t, double* out) {
      const double target[3] = {x, y, 0.0};
      for (int r = 0; r < 3; ++r) out[r] = old(r, v) + t * (target[r] - old(r, v));
      return !refuse;
    };
    return guard.settle(old.data(), V.data(), guard.face_normals(old.data(), {}), {4}, step);
  }
};

TEST(MoveGuard, StepsThatFoldAFaceAreHalvedThenDropped)
{
  struct move_case {
    std::array<double, 2> start, target;
    bool refuse;
    std::array<double, 2> expected;
    std::size_t kept;
  };
  const std::vector<move_case> cases = {
      // Inside the grid: taken whole.
      {{1.0, 1.0}, {1.5, 0.7}, false, {1.5, 0.7}, 0},
      // Beyond the right side the two right quads fold: half the step.
      {{1.0, 1.0}, {2.6, 1.0}, false, {1.8, 1.0}, 0},
      // Every landing refused: the centre stays.
      {{1.0, 1.0}, {1.5, 0.7}, true, {1.0, 1.0}, 1},
      // Quads that start folded may get better (the whole step back inside)
      // but not worse (every shorter step folds them further: it stays).
      {{2.1, 0.5}, {1.0, 1.0}, false, {1.0, 1.0}, 0},
      {{2.1, 0.5}, {2.5, 0.5}, false, {2.1, 0.5}, 1},
  };
  for (const move_case& c : cases) {
    centre_move m;
    m.V(0, 4) = c.start[0];
    m.V(1, 4) = c.start[1];
    EXPECT_EQ(m.move_centre(c.target[0], c.target[1], c.refuse), c.kept) << c.target[0] << " " << c.refuse;
    EXPECT_DOUBLE_EQ(m.V(0, 4), c.expected[0]) << c.target[0] << " " << c.refuse;
    EXPECT_DOUBLE_EQ(m.V(1, 4), c.expected[1]) << c.target[0] << " " << c.refuse;
    for (long v = 0; v < 9; ++v) {
      if (v != 4) {
        EXPECT_EQ(m.V(0, v), grid_points(2, 2, 1.0, flat)(0, v));
      }
    }
  }
}

TEST(MoveGuard, AFaceTurnedInsideOutIsCaughtByItsReferenceNormal)
{
  // A triangle's own normal turns with it, so its own scaled Jacobian stays
  // 1 when a corner crosses the opposite side; the normal from before does
  // not. The full step folds it, half a step lands on corner 0 (a side of
  // zero length), a quarter is sound.
  const dmat old = points({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
  const idmat T = columns(3, {0, 1, 2});
  const move_guard guard(T.data(), {0, 3}, 3);
  dmat V = old;
  auto step = [&](std::size_t v, double t, double* out) {
    const double target[3] = {0.0, -1.0, 0.0};
    for (int r = 0; r < 3; ++r) out[r] = old(r, v) + t * (target[r] - old(r, v));
    return true;
  };
  EXPECT_EQ(guard.settle(old.data(), V.data(), guard.face_normals(old.data(), {}), {2}, step), 0u);
  EXPECT_DOUBLE_EQ(V(1, 2), 0.5);

  // Surface normals facing the other way are turned to the face's side.
  const std::vector<double> down = {0, 0, -1, 0, 0, -1, 0, 0, -1};
  EXPECT_EQ(guard.face_normals(old.data(), down), (std::vector<double>{0, 0, 1}));
}

}  // namespace
