// Vertex moves that never make a face worse: halved steps, refused landings,
// faces that start inverted, folds that only the normal from before the move
// sees, landings on another sheet of the surface, and long retry lists on
// one and on four threads.
#include "mesh/mesh_factory.hpp"
#include "post/move_guard.hpp"
#include "post/surface_projection.hpp"
#include "tests/post/post_fixtures.hpp"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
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
    return guard.settle(old.data(), V.data(), {4}, step);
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
      // Quads that start folded bind nothing (the whole step back inside,
      // or further out), as long as the sound quads stay sound; going down
      // folds the sound lower left quad (half the step flattens it), a
      // quarter of the step not.
      {{2.1, 0.5}, {1.0, 1.0}, false, {1.0, 1.0}, 0},
      {{2.1, 0.5}, {2.9, 0.5}, false, {2.9, 0.5}, 0},
      {{2.1, 0.5}, {2.1, -0.5}, false, {2.1, 0.25}, 0},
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
  EXPECT_EQ(guard.settle(old.data(), V.data(), {2}, step), 0u);
  EXPECT_DOUBLE_EQ(V(1, 2), 0.5);
}

TEST(MoveGuard, LandingOnAnotherSheetOrFarAwayIsRefused)
{
  // A thin slab: the square [0, 1]^2 at z = 0.1 facing up and at z = -0.1
  // facing down. A step from the top towards a point just below the middle
  // lands on the bottom, facing away: refused; half of it stays on top.
  const dmat S = points(
      {{0, 0, 0.1}, {1, 0, 0.1}, {1, 1, 0.1}, {0, 1, 0.1}, {0, 0, -0.1}, {1, 0, -0.1}, {1, 1, -0.1}, {0, 1, -0.1}});
  const idmat T = columns(3, {0, 1, 2, 0, 2, 3, 4, 6, 5, 4, 7, 6});
  const auto slab = tolv::mesh::create_mesh_with_copy<tolv::mesh::arbi_surf_mesh>(S, T, 3);
  ASSERT_TRUE(slab);
  const tolv::morse::surface_projector surface(*slab);
  const double up[3] = {0, 0, 1}, from[3] = {0.5, 0.5, 0.1}, below[3] = {0.5, 0.5, -0.05};
  double out[3];
  EXPECT_FALSE(surface.land(from, below, 1.0, up, 1.0, out));
  EXPECT_DOUBLE_EQ(out[2], -0.1);
  EXPECT_TRUE(surface.land(from, below, 0.5, up, 1.0, out));
  EXPECT_DOUBLE_EQ(out[2], 0.1);

  // Along the top: a landing farther than reach is refused.
  const double left[3] = {0.2, 0.5, 0.1}, right[3] = {0.9, 0.5, 0.1};
  EXPECT_FALSE(surface.land(left, right, 1.0, up, 0.3, out));
  EXPECT_TRUE(surface.land(left, right, 0.25, up, 0.3, out));
  EXPECT_DOUBLE_EQ(out[0], 0.375);

  // On a curve (the slab's top front edge) the same reach check holds.
  const tolv::morse::segment_projector edge({0, 0, 0.1, 1, 0, 0.1});
  const double on_edge[3] = {0.2, 0, 0.1}, off_edge[3] = {0.9, 0.4, 0.1};
  EXPECT_FALSE(edge.land(on_edge, off_edge, 1.0, 0.3, out));
  EXPECT_DOUBLE_EQ(out[0], 0.9);
  EXPECT_TRUE(edge.land(on_edge, off_edge, 0.25, 0.3, out));
  EXPECT_DOUBLE_EQ(out[0], 0.375);
  EXPECT_DOUBLE_EQ(out[1], 0.0);

  // The faces of the grid look up, as the slab's top: the same side; turned
  // over, the other side.
  const dmat G = grid_points(2, 2, 1.0, [](double, double) { return 0.1; });
  const idmat Q = grid_quads(2, 2);
  const move_guard guard = move_guard::of_quads(Q, 9);
  double facing[3];
  guard.facing(G.data(), 4, facing);
  EXPECT_EQ(std::vector<double>(facing, facing + 3), (std::vector<double>{0, 0, 1}));
  EXPECT_EQ(surface.side(G.data(), guard, 9), 1.0);
  idmat turned = Q;
  for (long q = 0; q < 4; ++q) std::swap(turned(1, q), turned(3, q));
  EXPECT_EQ(surface.side(G.data(), move_guard::of_quads(turned, 9), 9), -1.0);
}

TEST(MoveGuard, LongRetryListsGiveTheSameResultOnAnyThreadCount)
{
  // Every vertex of a 40 x 40 grid moves; every full step is refused, so all
  // 1681 vertices retry in one long list, and the shorter steps (scattered,
  // up to two edges long at half the step) fold faces, whose vertices retry
  // in long lists again: more than a thousand end where they started.
  constexpr std::size_t N = 40, NV = (N + 1) * (N + 1);
  const dmat start = grid_points(N, N, 1.0, flat);
  const idmat Q = grid_quads(N, N);
  const move_guard guard = move_guard::of_quads(Q, NV);
  std::vector<unsigned long> all(NV);
  for (std::size_t v = 0; v < NV; ++v) all[v] = v;
  auto step = [&](std::size_t v, double t, double* out) {
    const double x = static_cast<double>(v);
    out[0] = start(0, v) + t * 4.0 * std::sin(12.9898 * x);
    out[1] = start(1, v) + t * 4.0 * std::cos(78.233 * x);
    out[2] = 0.0;
    return t < 1.0;
  };
  std::vector<dmat> results;
  std::vector<std::size_t> kept;
  for (const int threads : {1, 4}) {
    omp_set_num_threads(threads);
    dmat V = start;
    kept.push_back(guard.settle(start.data(), V.data(), all, step));
    results.push_back(V);
  }
  omp_set_num_threads(2);
  EXPECT_GT(kept[0], 0u);
  EXPECT_LT(kept[0], NV);
  EXPECT_EQ(kept[0], kept[1]);
  EXPECT_EQ(std::memcmp(results[0].data(), results[1].data(), 3 * NV * sizeof(double)), 0);
  // The grid's faces all start sound: none ends below the floor.
  const double up[3] = {0, 0, 1};
  for (std::size_t f = 0; f < N * N; ++f) {
    const auto q = tolv::morse::quality_of_face(results[0].data(), Q.data() + 4 * f, 4, up);
    EXPECT_GE(std::min(q.own, q.reference), 0.01) << f;
  }
}

}  // namespace
