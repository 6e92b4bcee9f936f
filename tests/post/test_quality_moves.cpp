// The last moves of the delivered quads' vertices on the input.
#include "geometry/mesh_quality.hpp"
#include "post/pipeline_passes.hpp"
#include "post/quality_moves.hpp"
#include "post/surface_projection.hpp"
#include "tests/post/post_fixtures.hpp"
#include "tests/support/capture.hpp"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace post_test;

std::vector<double> sjs(const dmat& V, const idmat& Q)
{
  std::vector<double> sj(Q.size() / 4);
  tolv::mesh::cal_quad_mesh_sj(V, Q, sj);
  return sj;
}

// The input: the wave over [0, 4]^2 in 8 x 8 cells (vertex (i, j) at
// 9 j + i, half a unit apart), a feature line along its row y = 2. The
// quads: the 4 x 4 unit grid on it (vertex (i, j) at 5 j + i, each at an
// input vertex), the same line their edges 10-11-12-13-14. Each case puts
// one quad vertex on another input vertex, half a quad side off its grid
// place: a free vertex, one of the line, one of the boundary move back
// towards it, raising the worst and the mean scaled Jacobian, and stay on
// the surface, the line and the boundary; a corner of the boundary and a
// vertex kept stay where they are put.
TEST(QualityMoves, VerticesMoveOnTheirPlaceOnTheInput)
{
  const dmat TV = grid_points(8, 8, 0.5, wave);
  const idmat TF = grid_triangles(8, 8);
  const idmat TFL = columns(2, {36, 37, 37, 38, 38, 39, 39, 40, 40, 41, 41, 42, 42, 43, 43, 44});
  const idmat Q = grid_quads(4, 4);
  const idmat QL = columns(2, {10, 11, 11, 12, 12, 13, 13, 14});
  struct move_case {
    const char* name;
    unsigned long v;   // the quad vertex put off its place
    unsigned long at;  // on this input vertex
    bool moves;
    bool kept;  // marked to stay
  };
  const move_case cases[] = {
      {"free vertex", 6, 9 * 3 + 3, true, false},      {"feature vertex", 12, 9 * 4 + 5, true, false},
      {"boundary vertex", 2, 5, true, false},          {"corner of the boundary", 0, 1, false, false},
      {"free vertex kept", 6, 9 * 3 + 3, false, true},
  };
  for (const move_case& c : cases) {
    dmat V = grid_points(4, 4, 1.0, wave);
    for (int r = 0; r < 3; ++r) V(r, c.v) = TV(r, c.at);
    const dmat put = V;
    std::vector<char> kept(25, 0);
    kept[c.v] = c.kept;
    const std::size_t moves = tolv::morse::move_for_quality(V, Q, QL, TV, TF, TFL, &kept);
    const std::vector<double> before = sjs(put, Q), after = sjs(V, Q);
    // How far the vertex is from its grid place (half a side or 0.71 put).
    const double off = std::hypot(V(0, c.v) - std::round(V(0, c.v)), V(1, c.v) - std::round(V(1, c.v)));
    if (c.moves) {
      EXPECT_GT(moves, 0u) << c.name;
      EXPECT_GT(*std::min_element(after.begin(), after.end()), *std::min_element(before.begin(), before.end()) + 0.05)
          << c.name;
      EXPECT_GT(std::accumulate(after.begin(), after.end(), 0.0), std::accumulate(before.begin(), before.end(), 0.0))
          << c.name;
      EXPECT_LT(off, 0.4) << c.name;
    } else {
      for (int r = 0; r < 3; ++r) EXPECT_EQ(V(r, c.v), put(r, c.v)) << c.name;
    }
    EXPECT_GT(*std::min_element(after.begin(), after.end()), 0.0) << c.name;
    // Every vertex on the surface, those of the line and the boundary on
    // them (seen from above: the wave's height aside), the corners where
    // they were.
    EXPECT_LT(tolv::morse::measure_coverage(TV, TF, V, Q).vertex_max, 1e-9) << c.name;
    for (const unsigned long v : {10ul, 11ul, 12ul, 13ul, 14ul}) EXPECT_NEAR(V(1, v), 2.0, 1e-9) << c.name << " " << v;
    for (const unsigned long v : {1ul, 2ul, 3ul}) EXPECT_NEAR(V(1, v), 0.0, 1e-9) << c.name << " " << v;
    for (const unsigned long v : {0ul, 4ul, 10ul, 14ul, 20ul, 24ul})
      for (int r = 0; r < 3; ++r) EXPECT_EQ(V(r, v), put(r, v)) << c.name << " " << v;
  }
}

// The trials run on the threads in waves of vertices that read no place
// another of the wave writes: a jittered 24 x 24 grid, whose sweeps move
// most vertices next to others that move, ends on the same bytes and the
// same count of moves on 1, 3 and 8 threads.
TEST(QualityMoves, SameMovesOnAnyThreadCount)
{
  constexpr std::size_t N = 24;
  const dmat TV = grid_points(2 * N, 2 * N, 0.25, wave);
  const idmat TF = grid_triangles(2 * N, 2 * N);
  const idmat Q = grid_quads(N, N);
  const idmat QL(2, 0);
  dmat start = grid_points(N, N, 0.5, wave);
  for (std::size_t j = 1; j < N; ++j)
    for (std::size_t i = 1; i < N; ++i) {
      const std::size_t v = j * (N + 1) + i;
      const double x = static_cast<double>(v);
      start(0, v) += 0.15 * std::sin(12.9898 * x);
      start(1, v) += 0.15 * std::cos(78.233 * x);
    }
  std::vector<dmat> results;
  std::vector<std::size_t> moves;
  for (const int threads : {1, 3, 8}) {
    omp_set_num_threads(threads);
    dmat V = start;
    moves.push_back(tolv::morse::move_for_quality(V, Q, QL, TV, TF, idmat(2, 0), nullptr));
    results.push_back(V);
  }
  omp_set_num_threads(2);
  EXPECT_GT(moves[0], (N - 1) * (N - 1));  // more than one sweep's worth
  for (std::size_t k = 1; k < results.size(); ++k) {
    EXPECT_EQ(moves[k], moves[0]) << k;
    EXPECT_EQ(std::memcmp(results[k].data(), results[0].data(), sizeof(double) * results[0].size()), 0) << k;
  }
  const std::vector<double> before = sjs(start, Q), after = sjs(results[0], Q);
  EXPECT_GT(*std::min_element(after.begin(), after.end()), *std::min_element(before.begin(), before.end()));
}

// The reshaping of a result with a folded quad: the 2 x 2 quads on the unit
// square, their middle vertex pushed into the lower left quad, which folds
// at it. Free, the middle vertex moves back and every quad is reshaped; held
// by two feature lines that turn at it (and end on the boundary), no corner
// of the folded quad can move: the reshaping is not tried, and says so.
TEST(QualityMoves, ResultsWithFoldsNoMoveMendsAreNotReshaped)
{
  const std::shared_ptr<tolv::tri_mesh> input = tess_test::planar_grid(4, 4, 0.25);
  struct fold_case {
    const char* name;
    std::vector<unsigned long> lines;  // the quads' feature edges
    bool mended;
    std::string says;
  };
  const fold_case cases[] = {
      {"free middle", {}, true, "-- quads reshaped on the input: "},
      {"middle held by lines",
       {1, 4, 4, 3},
       false,
       "-- quads reshaped on the input: not tried, 1 folded quads stay folded whatever moves of their corners: the "
       "result is refused\n"},
  };
  for (const fold_case& c : cases) {
    dmat V = grid_points(2, 2, 0.5, flat);
    V(0, 4) = V(1, 4) = 0.1;
    const dmat put = V;
    const idmat Q = grid_quads(2, 2), QL = columns(2, c.lines);
    const std::vector<double> before = sjs(V, Q);
    ASSERT_LE(*std::min_element(before.begin(), before.end()), 0.0) << c.name;
    std::optional<tolv::morse::surface_coverage> coverage;
    const tess_test::captured run =
        tess_test::capture([&] { tolv::morse::passes::reshape_quads(*input, idmat(2, 0), true, V, Q, QL, coverage); });
    EXPECT_EQ(run.out.rfind(c.says, 0), 0u) << c.name << ": " << run.out;
    const std::vector<double> after = sjs(V, Q);
    EXPECT_EQ(*std::min_element(after.begin(), after.end()) > 0, c.mended) << c.name;
    if (!c.mended) {
      EXPECT_EQ(std::memcmp(V.data(), put.data(), sizeof(double) * put.size()), 0) << c.name;
    }
  }
}

// A fold that the moves of its neighbours mend, while the moves of every
// vertex from the folded places keep it: the 4 x 4 quads over the wave of
// the first test (in finer triangles), the same feature line along y = 2,
// their inner vertices off the grid, one quad folded. The reshaping is kept
// with no quad folded, the line's vertices on the line.
TEST(QualityMoves, FoldMendedAroundItStaysMendedByTheReshaping)
{
  const dmat TV = grid_points(16, 16, 0.25, wave);
  const idmat TF = grid_triangles(16, 16);
  std::vector<unsigned long> line;
  for (unsigned long i = 0; i < 16; ++i) line.insert(line.end(), {17 * 8 + i, 17 * 8 + i + 1});
  const idmat TFL = columns(2, line);
  const std::shared_ptr<tolv::tri_mesh> input =
      tess_test::mesh_with_field{{TV.begin(), TV.end()}, {TF.begin(), TF.end()}, {}}.mesh();
  const idmat Q = grid_quads(4, 4), QL = columns(2, {10, 11, 11, 12, 12, 13, 13, 14});
  dmat V = grid_points(4, 4, 1.0, wave);
  struct place {
    unsigned long v;
    double x, y;
  };
  const place off[] = {{6, 1.35, 1.00},  {7, 1.55, 1.30},  {8, 2.90, 0.90},  {11, 1.40, 2.00}, {12, 1.60, 2.00},
                       {13, 3.45, 2.00}, {16, 1.35, 2.60}, {17, 1.80, 3.15}, {18, 3.95, 3.40}};
  for (const place& p : off) {
    V(0, p.v) = p.x;
    V(1, p.v) = p.y;
    V(2, p.v) = wave(p.x, p.y);
  }
  const std::vector<double> before = sjs(V, Q);
  ASSERT_LE(*std::min_element(before.begin(), before.end()), 0.0);
  dmat every = V;
  tolv::morse::move_for_quality(every, Q, QL, TV, TF, TFL, nullptr);
  const std::vector<double> moved = sjs(every, Q);
  ASSERT_LE(*std::min_element(moved.begin(), moved.end()), 0.0);  // the fold the moves alone keep
  std::optional<tolv::morse::surface_coverage> coverage;
  const tess_test::captured run =
      tess_test::capture([&] { tolv::morse::passes::reshape_quads(*input, TFL, true, V, Q, QL, coverage); });
  EXPECT_EQ(run.out.rfind("-- quads reshaped on the input: ", 0), 0u) << run.out;
  EXPECT_EQ(run.out.find("not"), std::string::npos) << run.out;
  const std::vector<double> after = sjs(V, Q);
  EXPECT_GT(*std::min_element(after.begin(), after.end()), 0.0);
  for (const unsigned long v : {10ul, 11ul, 12ul, 13ul, 14ul}) EXPECT_NEAR(V(1, v), 2.0, 1e-9) << v;
}

}  // namespace
