// Keeping the input's topology: loops of the surface shorter than a few quad
// edges found on the triangle mesh (a hole, a tube, a closed feature line),
// the halvings of the frames around them, and the pipeline's refinement lines,
// its own failure code and keep_topology=0 through the executable.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "post/pipeline.hpp"
#include "post/topology_guard.hpp"
#include "tests/post/pipeline_fixtures.hpp"
#include "tests/support/mesh_fixtures.hpp"

namespace {

using namespace pipeline_test;
using tess_test::contains;

struct flat_mesh {
  dmat verts;
  idmat faces, lines;
};

flat_mesh flat(const tess_test::mesh_with_field& m, const std::vector<size_t>& drop = {})
{
  flat_mesh out;
  out.verts = dmat(3, static_cast<long>(m.nv()));
  std::copy(m.verts.begin(), m.verts.end(), out.verts.data());
  std::vector<size_t> kept;
  for (size_t f = 0; f < m.nf(); ++f)
    if (std::find(drop.begin(), drop.end(), f) == drop.end())
      kept.insert(kept.end(), m.faces.begin() + 3 * f, m.faces.begin() + 3 * f + 3);
  out.faces = idmat(3, static_cast<long>(kept.size() / 3));
  std::copy(kept.begin(), kept.end(), out.faces.data());
  out.lines = idmat(2, 0);
  return out;
}

// A 12 x 12 grid of unit squares; faces 2 (12 j + i) and + 1 make square (i, j).
std::vector<size_t> square_faces(std::vector<std::pair<size_t, size_t>> squares)
{
  std::vector<size_t> f;
  for (auto [i, j] : squares) f.insert(f.end(), {2 * (12 * j + i), 2 * (12 * j + i) + 1});
  return f;
}

idmat feature_loop_around_square(size_t i0, size_t j0, size_t side)
{
  auto id = [](size_t i, size_t j) { return j * 13 + i; };
  std::vector<size_t> e;
  for (size_t k = 0; k < side; ++k) {
    e.insert(e.end(), {id(i0 + k, j0), id(i0 + k + 1, j0)});
    e.insert(e.end(), {id(i0 + side, j0 + k), id(i0 + side, j0 + k + 1)});
    e.insert(e.end(), {id(i0 + k, j0 + side), id(i0 + k + 1, j0 + side)});
    e.insert(e.end(), {id(i0, j0 + k), id(i0, j0 + k + 1)});
  }
  idmat m(2, static_cast<long>(e.size() / 2));
  std::copy(e.begin(), e.end(), m.data());
  return m;
}

double distance_to(const dmat& V, size_t v, double x, double y)
{
  return std::hypot(V.data()[3 * v] - x, V.data()[3 * v + 1] - y);
}

// Cases: a mesh, a quad edge length, and where a loop must be found (or none).
TEST(ShortLoops, FoundAtHolesTubesAndFeatureLoopsOnlyWhenTheQuadsAreCoarse)
{
  const auto grid = tess_test::planar_grid_arrays(12, 12);
  const flat_mesh plate = flat(grid);
  const flat_mesh holed = flat(grid, square_faces({{5, 5}, {6, 5}, {5, 6}, {6, 6}}));  // a hole 8 around at (6, 6)
  flat_mesh ringed = plate;
  ringed.lines = feature_loop_around_square(5, 5, 2);  // a closed feature line 8 long around (6, 6)
  flat_mesh crossed = plate;
  {
    std::vector<size_t> e;
    for (size_t i = 0; i < 12; ++i) e.insert(e.end(), {6 * 13 + i, 6 * 13 + i + 1});
    crossed.lines = idmat(2, 12);
    std::copy(e.begin(), e.end(), crossed.lines.data());
  }
  const flat_mesh tube = flat(tess_test::torus(40, 8, 4.0, 0.5, 1.0));  // tube about 3.1 around

  struct row {
    const char* name;
    const flat_mesh& m;
    double edge;
    bool found;
  };
  const std::vector<row> rows = {
      {"plate, quads as wide as the plate", plate, 20.0, false},
      {"hole, coarse quads", holed, 3.0, true},
      {"hole, fine quads", holed, 1.0, false},
      {"closed feature line, coarse quads", ringed, 3.0, true},
      {"closed feature line, fine quads", ringed, 1.0, false},
      {"feature line across the plate, coarse quads", crossed, 3.0, false},
      {"thin torus, coarse quads", tube, 1.2, true},
      {"thin torus, fine quads", tube, 0.3, false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::vector<double> edge(static_cast<size_t>(r.m.faces.cols()), r.edge);
    const auto loops = tolv::morse::find_short_loops(r.m.verts, r.m.faces, r.m.lines, edge, 2.0);
    EXPECT_EQ(!loops.empty(), r.found) << loops.size() << " loops";
    if (&r.m != &tube)
      for (const auto& l : loops) {
        EXPECT_LT(distance_to(r.m.verts, l.vertex, 6, 6), 2 * 2.0 * r.edge);
        EXPECT_GT(l.radius, 0.0);
      }
  }
}

TEST(TopologyPlan, HalvesTheFramesAroundAHoleOnlyAndStopsAtTheBound)
{
  const flat_mesh holed = flat(tess_test::planar_grid_arrays(12, 12), square_faces({{5, 5}, {6, 5}, {5, 6}, {6, 6}}));
  const size_t nf = static_cast<size_t>(holed.faces.cols());
  const std::vector<double> coarse(nf, 3.0);
  const auto plan = tolv::morse::plan_topology_refinement(holed.verts, holed.faces, holed.lines, coarse, 2.0, 4,
                                                          std::vector<int>(nf, 0), {});
  ASSERT_FALSE(plan.failed);
  ASSERT_FALSE(plan.steps.empty());
  // Every face near the hole got shorter frames, faces far from it none.
  EXPECT_EQ(*std::min_element(plan.halvings.begin(), plan.halvings.end()), 0);
  int near = 4;
  for (size_t f = 0; f < nf; ++f) {
    const size_t* t = holed.faces.data() + 3 * f;
    if (distance_to(holed.verts, t[0], 6, 6) < 1.5) near = std::min(near, plan.halvings[f]);
  }
  EXPECT_GE(near, 1);
  for (const auto& s : plan.steps) {
    EXPECT_GT(s.faces, 0u);
    EXPECT_GE(s.halvings, 1);
    EXPECT_LT(distance_to(holed.verts, s.vertex, 6, 6), 12.0);
  }
  // Run again with these halvings: nothing left to refine.
  std::vector<double> refined(nf);
  for (size_t f = 0; f < nf; ++f) refined[f] = std::ldexp(3.0, -plan.halvings[f]);
  EXPECT_TRUE(tolv::morse::find_short_loops(holed.verts, holed.faces, holed.lines, refined, 2.0).empty());

  // Quads far wider than the hole: the bound of one halving is reached.
  const auto stuck = tolv::morse::plan_topology_refinement(holed.verts, holed.faces, holed.lines,
                                                           std::vector<double>(nf, 40.0), 2.0, 1,
                                                           std::vector<int>(nf, 0), {});
  ASSERT_TRUE(stuck.failed);
  EXPECT_LT(distance_to(holed.verts, stuck.failed_vertex, 6, 6), 4.0);
  // The hole is 8 around, 0.2 quad edges of 40: measured along the mesh's
  // edges, a little longer.
  EXPECT_GT(stuck.failed_loop_edges, 0.15);
  EXPECT_LT(stuck.failed_loop_edges, 0.4);
}

// The demo torus (frame length 0.25) through the executable: at scale 10 its
// tube is about two quad edges around. Without the guard the run ends with no
// quad; with it the frames are halved and the torus is kept.
TEST(PipelineTopology, RefinesLocallyFailsAtTheBoundAndCanBeTurnedOff)
{
  const std::string mesh = tess_test::test_data("psi/demo_torus.obj"), ff = tess_test::test_data("psi/demo_torus.ff");
  const input_mesh in = load_input(mesh, ff);
  ASSERT_EQ(in.error, "");
  tess_test::temp_dir dir;

  const pipeline_run kept = run_pipeline({"in_mesh=" + mesh, "in_ff=" + ff, "scale=10"}, dir.file("kept.obj"));
  EXPECT_EQ(hard_check_failures(kept, in), "");
  EXPECT_TRUE(contains(kept.result.out, "-- keep topology: a loop of about ")) << kept.result.out;
  EXPECT_TRUE(contains(kept.result.out, " faces halved, down to 1/")) << kept.result.out;

  const pipeline_run off =
      run_pipeline({"in_mesh=" + mesh, "in_ff=" + ff, "scale=10", "keep_topology=0"}, dir.file("off.obj"));
  EXPECT_FALSE(contains(off.result.out, "-- keep topology")) << off.result.out;
  EXPECT_NE(off.result.status, 0);  // no quad is left, as before the guard

  const pipeline_run bound = run_pipeline({"in_mesh=" + mesh, "in_ff=" + ff, "scale=400"}, dir.file("bound.obj"));
  EXPECT_EQ(bound.result.status, tolv::morse::topology_exit_status) << bound.result.err;
  EXPECT_TRUE(contains(bound.result.err, "# [ ERROR ] the scale cannot keep the topology: a loop near vertex "))
      << bound.result.err;
  EXPECT_TRUE(contains(bound.result.err, " or less keeps it.")) << bound.result.err;
  EXPECT_FALSE(std::ifstream(dir.file("bound.obj")).good());
}

}  // namespace
