// Keeping the input's topology: loops of the surface shorter than a few quad
// edges found on the triangle mesh (a hole, a tube, a closed feature line),
// the halvings of the frames around them, and the pipeline's refinement lines,
// its own failure code and keep_topology=0 through the executable.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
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

// The 4 x 4 grid with each of `split` given a coincident copy that the
// faces right of x = 2 use.
flat_mesh grid_with_copies(const std::vector<size_t>& split)
{
  tess_test::mesh_with_field m = tess_test::planar_grid_arrays(4, 4);
  for (size_t v : split) {
    const size_t copy = m.nv();
    m.verts.insert(m.verts.end(), {m.verts[3 * v], m.verts[3 * v + 1], m.verts[3 * v + 2]});
    for (size_t f = 0; f < m.nf(); ++f) {
      double x = 0;
      for (size_t j = 0; j < 3; ++j) x += m.verts[3 * m.faces[3 * f + j]];
      for (size_t j = 0; j < 3 && x > 6; ++j)
        if (m.faces[3 * f + j] == v) m.faces[3 * f + j] = copy;
    }
  }
  return flat(m);
}

// A slit of zero width is found by its coincident boundary vertices: an
// interior vertex split (a slit of two edges between vertices 7 and 17), a
// boundary vertex split (a notch), a whole cut; none in the grid itself.
TEST(ZeroWidthSlit, NamedByItsCoincidentBoundaryVertices)
{
  struct slit_case {
    std::vector<size_t> split;
    size_t pairs, a, b;
  };
  for (const slit_case& c :
       std::vector<slit_case>{{{}, 0, 0, 0}, {{12}, 1, 12, 25}, {{2}, 1, 2, 25}, {{2, 7, 12, 17, 22}, 5, 2, 25}}) {
    SCOPED_TRACE(c.split.size());
    const flat_mesh m = grid_with_copies(c.split);
    const tolv::morse::zero_width_slit slit = tolv::morse::find_zero_width_slit(m.verts, m.faces);
    EXPECT_EQ(slit.pairs, c.pairs);
    if (c.pairs == 0) continue;
    EXPECT_EQ(slit.a, c.a);
    EXPECT_EQ(slit.b, c.b);
  }
  const flat_mesh m = grid_with_copies({12});
  const tolv::morse::zero_width_slit slit = tolv::morse::find_zero_width_slit(m.verts, m.faces);
  EXPECT_EQ(std::min(slit.a_from, slit.a_to), 7u);
  EXPECT_EQ(std::max(slit.a_from, slit.a_to), 17u);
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
  const auto stuck = tolv::morse::plan_topology_refinement(
      holed.verts, holed.faces, holed.lines, std::vector<double>(nf, 40.0), 2.0, 1, std::vector<int>(nf, 0), {});
  ASSERT_TRUE(stuck.failed);
  EXPECT_LT(distance_to(holed.verts, stuck.failed_vertex, 6, 6), 4.0);
  // The hole is 8 around, 0.2 quad edges of 40: measured along the mesh's
  // edges, a little longer.
  EXPECT_GT(stuck.failed_loop_edges, 0.15);
  EXPECT_LT(stuck.failed_loop_edges, 0.4);
}

// A handle thinner than the quads on one side only: a torus (radii 4 and
// 0.25 to 1 around its tube, thinnest at angle 0) with quad edges 2 long. Its
// tube is shorter than 1.5 quad edges within about 66 degrees of angle 0, so
// only there and in a ring of about a quad edge beyond (some 20 degrees) do
// frames get shorter; the thick side keeps its frames, and the refined
// frames leave no loop to find.
TEST(TopologyPlan, HalvesAThinHandleOnlyWhereItIsThin)
{
  tess_test::mesh_with_field m = tess_test::torus(72, 8, 4.0, 1.0, 1.0);
  std::vector<double> angle(m.nv());
  for (size_t j = 0; j < 8; ++j)
    for (size_t i = 0; i < 72; ++i) {
      const double t = 2 * tolv::pi * i / 72, p = 2 * tolv::pi * j / 8;
      const double r = 0.25 + 0.75 * (1 - std::cos(t)) / 2;
      double* x = &m.verts[3 * (72 * j + i)];
      x[0] = (4 + r * std::cos(p)) * std::cos(t);
      x[1] = (4 + r * std::cos(p)) * std::sin(t);
      x[2] = r * std::sin(p);
      angle[72 * j + i] = std::fabs(std::remainder(t, 2 * tolv::pi)) * 180 / tolv::pi;
    }
  const flat_mesh handle = flat(m);
  const size_t nf = m.nf();
  const auto plan = tolv::morse::plan_topology_refinement(
      handle.verts, handle.faces, handle.lines, std::vector<double>(nf, 2.0), 0.75, 4, std::vector<int>(nf, 0), {});
  ASSERT_FALSE(plan.failed);
  ASSERT_FALSE(plan.steps.empty());
  size_t halved = 0;
  for (size_t f = 0; f < nf; ++f) {
    double least = 180, most = 0;
    for (size_t j = 0; j < 3; ++j) {
      least = std::min(least, angle[m.faces[3 * f + j]]);
      most = std::max(most, angle[m.faces[3 * f + j]]);
    }
    halved += plan.halvings[f] > 0;
    if (most < 30) {
      EXPECT_GE(plan.halvings[f], 1) << "face " << f << " at " << least << " degrees";
    }
    if (least > 100) {
      EXPECT_EQ(plan.halvings[f], 0) << "face " << f << " at " << least << " degrees";
    }
  }
  EXPECT_LT(halved, nf * 6 / 10);
  for (const auto& s : plan.steps) EXPECT_LT(angle[s.vertex], 90.0);
  std::vector<double> refined(nf);
  for (size_t f = 0; f < nf; ++f) refined[f] = std::ldexp(2.0, -plan.halvings[f]);
  EXPECT_TRUE(tolv::morse::find_short_loops(handle.verts, handle.faces, handle.lines, refined, 0.75).empty());
}

// Shorter frames around given places (where quads came out folded): one
// halving in the ball, a ball half as wide inside it when asked again (no
// face two halvings from a neighbour), one step per far place, none past the
// bound.
TEST(LocalHalving, HalvesABallAroundEachPlaceNestedWhenAskedAgain)
{
  const flat_mesh plate = flat(tess_test::planar_grid_arrays(12, 12));
  const size_t nf = static_cast<size_t>(plate.faces.cols());
  const std::vector<double> edge(nf, 1.0);
  const size_t centre = 13 * 6 + 6;
  auto nearest_corner = [&](size_t f) {
    double d = 1e9;
    for (size_t j = 0; j < 3; ++j) d = std::min(d, distance_to(plate.verts, plate.faces.data()[3 * f + j], 6, 6));
    return d;
  };
  auto plan = [&](const std::vector<int>& start, const std::vector<size_t>& places) {
    return tolv::morse::plan_local_halving(plate.verts, plate.faces, plate.lines, edge, 2.0, 4, start, places);
  };

  const auto once = plan(std::vector<int>(nf, 0), {centre});
  ASSERT_EQ(once.steps.size(), 1u);
  EXPECT_TRUE(once.steps[0].forced);
  EXPECT_EQ(once.steps[0].vertex, centre);
  EXPECT_EQ(once.steps[0].halvings, 1);
  for (size_t f = 0; f < nf; ++f) {
    if (nearest_corner(f) < 1.1) {
      EXPECT_EQ(once.halvings[f], 1) << "face " << f;
    }
    if (nearest_corner(f) > 2.1) {
      EXPECT_EQ(once.halvings[f], 0) << "face " << f;
    }
  }

  const auto twice = plan(once.halvings, {centre});
  ASSERT_EQ(twice.steps.size(), 1u);
  EXPECT_EQ(twice.steps[0].halvings, 2);
  std::vector<int> least_at(plate.verts.cols(), 9), most_at(plate.verts.cols(), 0);
  for (size_t f = 0; f < nf; ++f) {
    EXPECT_LE(twice.halvings[f] - once.halvings[f], 1);
    if (twice.halvings[f] == 2) {
      EXPECT_EQ(once.halvings[f], 1) << "face " << f;
    }
    if (nearest_corner(f) < 0.1) {
      EXPECT_EQ(twice.halvings[f], 2) << "face " << f;
    }
    if (nearest_corner(f) > 1.1) {
      EXPECT_LE(twice.halvings[f], 1) << "face " << f;
    }
    for (size_t j = 0; j < 3; ++j) {
      const size_t v = plate.faces.data()[3 * f + j];
      least_at[v] = std::min(least_at[v], twice.halvings[f]);
      most_at[v] = std::max(most_at[v], twice.halvings[f]);
    }
  }
  for (size_t v = 0; v < least_at.size(); ++v) EXPECT_LE(most_at[v] - least_at[v], 1) << "vertex " << v;

  EXPECT_EQ(plan(std::vector<int>(nf, 0), {13 * 2 + 2, 13 * 10 + 10}).steps.size(), 2u);
  const auto bound = plan(std::vector<int>(nf, 4), {centre});
  EXPECT_TRUE(bound.steps.empty());
  EXPECT_EQ(bound.halvings, std::vector<int>(nf, 4));
}

// The 12 x 12 plate with a hole two squares wide at (6, 6) and a separate
// square `side` wide (two triangles) at x = 20, y = 0; vertices in no face are
// left out, so the island's corners are the last four. Frames along x and y,
// of length 1.
tess_test::mesh_with_field plate_with_island(double side)
{
  const auto grid = tess_test::planar_grid_arrays(12, 12);
  const std::vector<size_t> hole = square_faces({{5, 5}, {6, 5}, {5, 6}, {6, 6}});
  tess_test::mesh_with_field m;
  std::vector<size_t> id(grid.nv(), grid.nv());
  for (size_t f = 0; f < grid.nf(); ++f) {
    if (std::find(hole.begin(), hole.end(), f) != hole.end()) continue;
    for (size_t j = 0; j < 3; ++j) {
      const size_t v = grid.faces[3 * f + j];
      if (id[v] == grid.nv()) {
        id[v] = m.nv();
        m.verts.insert(m.verts.end(), grid.verts.begin() + 3 * v, grid.verts.begin() + 3 * v + 3);
      }
      m.faces.push_back(id[v]);
    }
  }
  const size_t c = m.nv();
  m.verts.insert(m.verts.end(), {20, 0, 0, 20 + side, 0, 0, 20 + side, side, 0, 20, side, 0});
  m.faces.insert(m.faces.end(), {c, c + 1, c + 2, c, c + 2, c + 3});
  m.frames = pelmora::matrix::matrix<double>(6, static_cast<long>(m.nf()));
  for (size_t f = 0; f < m.nf(); ++f)
    for (size_t k = 0; k < 6; ++k) m.frames(k, f) = k == 0 || k == 4 ? 1.0 : 0.0;
  return m;
}

// Separate pieces: their faces, areas and least vertices, and the ones no
// point of a remeshing lies nearest to.
TEST(SeparatePieces, FoundWithTheirSizeAndMissedWhenNoPointLiesOnThem)
{
  const tess_test::mesh_with_field m = plate_with_island(0.5);
  const flat_mesh in = flat(m);
  const size_t island = m.nv() - 4;
  const std::vector<double> edge(m.nf(), 2.0);
  const tolv::morse::surface_pieces p = tolv::morse::find_pieces(in.verts, in.faces, edge);
  ASSERT_EQ(p.pieces.size(), 2u);
  EXPECT_EQ(p.pieces[0].faces, m.nf() - 2);
  EXPECT_NEAR(p.pieces[0].area, 144 - 4, 1e-9);
  EXPECT_EQ(p.pieces[0].vertex, 0u);
  EXPECT_EQ(p.pieces[1].faces, 2u);
  EXPECT_NEAR(p.pieces[1].area, 0.25, 1e-12);
  EXPECT_EQ(p.pieces[1].vertex, island);
  EXPECT_DOUBLE_EQ(p.pieces[1].edge, 2.0);
  for (size_t v = 0; v < m.nv(); ++v) EXPECT_EQ(p.vertex_piece[v], v < island ? 0u : 1u) << v;

  auto points = [](std::vector<double> xyz) {
    dmat out(3, static_cast<long>(xyz.size() / 3));
    std::copy(xyz.begin(), xyz.end(), out.data());
    return out;
  };
  struct row {
    const char* name;
    dmat at;
    std::vector<char> missed;
  };
  const std::vector<row> rows = {
      {"points on the plate only", points({0.5, 0.5, 0, 11.2, 3.7, 0}), {0, 1}},
      {"a point on the island too", points({0.5, 0.5, 0, 20.3, 0.2, 0}), {0, 0}},
      {"a point on the island only", points({20.25, 0.25, 0}), {1, 0}},
      {"no point", points({}), {1, 1}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(tolv::morse::pieces_missed(in.verts, in.faces, p, r.at), r.missed);
  }
}

// A holed plate with a separate square smaller than one quad: by default the
// run refuses before solving and names that piece (not the hole, which the
// quads keep); drop_small_pieces=1 leaves it out with a warning and remeshes
// the plate with its hole, and so does keep_topology=0 with its own warning.
// With the square larger than a quad nothing is left out.
TEST(PipelineTopology, APieceSmallerThanOneQuadIsNamedAndLeftOutOnlyWhenAsked)
{
  tess_test::temp_dir dir;
  const tess_test::mesh_with_field small = plate_with_island(0.5), large = plate_with_island(4);
  const std::string island = std::to_string(small.nv() - 4);
  ASSERT_TRUE(tess_test::write_mesh_with_field(small, dir.file("small.obj"), dir.file("small.ff")));
  ASSERT_TRUE(tess_test::write_mesh_with_field(large, dir.file("large.obj"), dir.file("large.ff")));
  const std::string refused =
      "# [ ERROR ] the scale cannot keep the topology: a separate piece of 2 faces (area "
      "0.25) near vertex " +
      island +
      " (20, 0, 0) is smaller than one quad; drop_small_pieces=1 leaves it out.\n# [ ERROR ] run "
      "tolv::morse::tessaline\n";
  const std::string dropped = "-- [ WARNING ] 1 separate piece smaller than one quad left out (2 faces, area 0.25).";
  const std::string other = "the quad mesh has Euler characteristic 0 and 2 boundary loops, the input 1 and 3";

  struct row {
    const char* name;
    const char* input;
    std::vector<std::string> options;
    int status;
    std::string err;  // the whole error stream when refused, else a line it holds
    int chi, loops;   // of the quads written
    double max_x;     // the quads' extent along x
  };
  const std::vector<row> rows = {
      {"small piece, refused", "small", {}, 1, refused, 0, 0, 0},
      {"small piece, dropped", "small", {"drop_small_pieces=1"}, 0, dropped, 0, 2, 12},
      {"small piece, topology not kept", "small", {"keep_topology=0"}, 0, other, 0, 2, 12},
      {"piece larger than a quad, not dropped", "large", {"drop_small_pieces=1"}, 0, "", 1, 3, 24},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<std::string> args = {"in_mesh=" + dir.file(std::string(r.input) + ".obj"),
                                     "in_ff=" + dir.file(std::string(r.input) + ".ff"), "scale=2"};
    args.insert(args.end(), r.options.begin(), r.options.end());
    std::remove(dir.file("q.obj").c_str());
    const pipeline_run run = run_pipeline(args, dir.file("q.obj"));
    ASSERT_EQ(run.result.status, r.status) << run.result.err;
    if (r.status != 0) {
      EXPECT_EQ(run.result.err, r.err);
      EXPECT_FALSE(std::ifstream(dir.file("q.obj")).good());
      continue;
    }
    EXPECT_TRUE(contains(run.result.err, r.err)) << run.result.err;
    EXPECT_EQ(run.report.error, "");
    EXPECT_EQ(run.report.chi, r.chi);
    EXPECT_EQ(run.report.boundary_loops, r.loops);
    double max_x = 0;
    for (long v = 0; v < run.V.cols(); ++v) max_x = std::max(max_x, run.V(0, v));
    EXPECT_NEAR(max_x, r.max_x, 1e-6);
  }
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
  EXPECT_EQ(bound.result.status, 1) << bound.result.err;
  EXPECT_TRUE(contains(bound.result.err, "# [ ERROR ] the scale cannot keep the topology: a loop near vertex "))
      << bound.result.err;
  EXPECT_TRUE(contains(bound.result.err, " or less keeps it.")) << bound.result.err;
  // That line and the one naming the failed program are the whole error
  // stream.
  EXPECT_EQ(std::count(bound.result.err.begin(), bound.result.err.end(), '\n'), 2) << bound.result.err;
  EXPECT_FALSE(std::ifstream(dir.file("bound.obj")).good());
}

// The bundled machined parts far too coarse for their holes and handles
// (quad edges k mean triangle edges long): the run refuses before solving,
// exit status 1, with one line on the error stream naming a vertex of the
// input by id and position and a scale (then the line naming the program); at that scale the plan keeps every
// loop within the bound, at four times that scale it does not.
TEST(PipelineTopology, RefusalOnRealPartsNamesAVertexAndAScaleThatKeepsIt)
{
  struct row {
    const char* part;
    double k;
  };
  for (const row& r : {row{"rotor", 200}, row{"joint", 60}, row{"spool", 400}}) {
    SCOPED_TRACE(std::string(r.part) + " k " + std::to_string(r.k));
    input_mesh in;
    tess_test::temp_dir dir;
    const pipeline_run run = run_bundled_part(r.part, r.k, dir.file("q.obj"), in);
    ASSERT_EQ(in.error, "");
    const std::string& err = run.result.err;
    EXPECT_EQ(run.result.status, 1) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;
    EXPECT_FALSE(std::ifstream(dir.file("q.obj")).good());
    const std::string head = "# [ ERROR ] the scale cannot keep the topology: a loop near vertex ";
    ASSERT_EQ(err.rfind(head, 0), 0u) << err;
    std::istringstream line(err.substr(head.size()));
    size_t vertex = 0;
    char paren = 0;
    double p[3] = {0, 0, 0};
    line >> vertex >> paren >> p[0];
    line.ignore(2) >> p[1];
    line.ignore(2) >> p[2];
    ASSERT_LT(vertex, in.mesh->verts_num);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(p[c], (*in.mesh->verts)(3 * vertex + c), 1e-4 + 1e-5 * std::fabs(p[c]));
    const size_t at = err.find("; scale ");
    ASSERT_NE(at, std::string::npos) << err;
    const double keep = std::stod(err.substr(at + 8));
    EXPECT_LT(keep, in.scale * r.k / 3);

    // The plan with the frames at that scale (and at four times it).
    auto plan_at = [&](double scale) {
      std::vector<double> edge(in.mesh->faces_num);
      for (size_t f = 0; f < edge.size(); ++f)
        edge[f] =
            scale *
            (std::hypot(in.ff(0, f), in.ff(1, f), in.ff(2, f)) + std::hypot(in.ff(3, f), in.ff(4, f), in.ff(5, f))) / 2;
      return tolv::morse::plan_topology_refinement(*in.mesh->verts, *in.mesh->faces, in.fl, edge, 0.75, 4,
                                                   std::vector<int>(edge.size(), 0), {});
    };
    EXPECT_FALSE(plan_at(keep).failed);
    EXPECT_TRUE(plan_at(4 * keep).failed);
  }
}

}  // namespace
