// The quad size given as a count (quads=) or an edge length (edge_length=),
// and the summary, JSON report and VTK quality file of pipeline,
// exact_extraction and quad_post, through the executables on real CAD parts
// (the bundled ones on every clone, the others of the shared data folder)
// and on the shared fields.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "post/pipeline_passes.hpp"
#include "tests/post/pipeline_fixtures.hpp"
#include "tests/post/run_summary_check.hpp"
#include "tests/support/mesh_fixtures.hpp"

namespace {

using namespace pipeline_test;
using namespace summary_test;

// Where a case's files are: the bundled CAD parts, or the shared data
// folder's cad/ or fields/.
enum class source { bundled, shared_cad, shared_fields };

struct size_case {
  source from;
  const char* mesh;  // file name
  const char* ff;
  bool features;  // the part's .fl beside its mesh
  int quads;
  bool long_case = false;        // runs only when TESS_LONG_TESTS is set
  int passes = 2;                // the most passes the count may take
  bool refused = false;          // no count within 15 % keeps the surface covered
  bool off = false;              // the count jumps past N: the closest clean pass comes with the warning
  const char* sizing = nullptr;  // line_sizing given (the default when none)
  int solves = 0;                // the most field solves in all (0: not checked)
};

std::string case_name(const testing::TestParamInfo<size_case>& info)
{
  std::string n = info.param.mesh;
  n = n.substr(0, n.find('.')) + "_" + std::to_string(info.param.quads);
  if (info.param.sizing) n += std::string("_sized_") + (std::string(info.param.sizing) == "0" ? "off" : "on");
  return n;
}

// "-- scale : X (chosen for <size>)" of a run's output, or 0.
double chosen_scale(const std::string& out, const std::string& size)
{
  const std::string tail = " (chosen for " + size + ")";
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line))
    if (line.rfind("-- scale : ", 0) == 0 && line.size() > tail.size() &&
        line.compare(line.size() - tail.size(), tail.size(), tail) == 0)
      return std::stod(line.substr(11));
  return 0;
}

// The N of a run's "-- field solves: N" line, or -1.
int field_solves(const std::string& out)
{
  const std::string head = "-- field solves: ";
  const std::size_t at = out.find(head);
  return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + head.size());
}

class PipelineQuadCount : public testing::TestWithParam<size_case> {};

// quads=N gives N quads within 15 %, the chosen scale is printed, and the
// run's summary, JSON report and VTK file agree with the test support's own
// checks of the quad mesh written.
TEST_P(PipelineQuadCount, CountWithinFifteenPercentAndTheSummaryHolds)
{
  const size_case& c = GetParam();
  std::string dir = tess_test::test_data("cad");
  if (c.long_case && !std::getenv("TESS_LONG_TESTS")) GTEST_SKIP() << "long case: set TESS_LONG_TESTS to run it";
  if (c.from != source::bundled) {
    TESS_REQUIRE_SHARED_DATA(shared);
    dir = shared + (c.from == source::shared_cad ? "/cad" : "/fields");
  }
  const std::string mesh = dir + "/" + c.mesh, ff = dir + "/" + c.ff;
  const std::string fl = c.features ? mesh.substr(0, mesh.rfind('.')) + ".fl" : "";
  for (const std::string& f : {mesh, ff}) {
    ASSERT_TRUE(c.from != source::bundled || std::ifstream(f).good()) << "bundled " << f << " is missing";
    if (!std::ifstream(f)) GTEST_SKIP() << f << " not found: skipping";
  }
  const input_mesh in = load_input(mesh, ff, fl);
  ASSERT_EQ(in.error, "");

  tess_test::temp_dir out;
  std::vector<std::string> args = {"in_mesh=" + mesh, "in_ff=" + ff, "quads=" + std::to_string(c.quads),
                                   "out_report=" + out.file("report.json"), "out_vtk=" + out.file("q.vtk")};
  if (!fl.empty()) args.push_back("in_fl=" + fl);
  if (c.sizing) args.push_back(std::string("line_sizing=") + c.sizing);
  const pipeline_run r = run_pipeline(args, out.file("q.obj"));
  // The count is corrected by one more pass at most (where the case allows
  // no more), and the run says how many times it solved the field.
  const std::string again = "the run goes on at scale";
  int more = 0;
  for (std::size_t at = r.result.out.find(again); at != std::string::npos; at = r.result.out.find(again, at + 1))
    ++more;
  EXPECT_LE(more + 1, c.passes) << r.result.out;
  EXPECT_GE(field_solves(r.result.out), 1) << r.result.out;
  if (c.solves > 0) {
    EXPECT_LE(field_solves(r.result.out), c.solves) << r.result.out;
  }
  if (c.refused) {
    // One line naming the least count that kept the surface covered, above
    // the band, and nothing written.
    const std::string head = "# [ ERROR ] quads=" + std::to_string(c.quads) +
                             ": too few quads for this surface; coarser quads lose a part of it (at scale ";
    const std::string least = "), and about ";
    EXPECT_EQ(r.result.status, 1);
    const std::size_t at = r.result.err.find(head);
    ASSERT_NE(at, std::string::npos) << r.result.err;
    EXPECT_EQ(at, r.result.err.rfind(head)) << "the line repeats: " << r.result.err;
    const std::size_t named = r.result.err.find(least, at);
    ASSERT_NE(named, std::string::npos) << r.result.err;
    EXPECT_GT(std::atol(r.result.err.c_str() + named + least.size()), 1.15 * c.quads) << r.result.err;
    EXPECT_NE(access(out.file("q.obj").c_str(), F_OK), 0);
    EXPECT_NE(access(out.file("report.json").c_str(), F_OK), 0);
    return;
  }
  ASSERT_EQ(r.result.status, 0) << r.result.err.substr(r.result.err.size() > 2000 ? r.result.err.size() - 2000 : 0);
  ASSERT_EQ(r.report.error, "");
  const double scale = chosen_scale(r.result.out, "quads=" + std::to_string(c.quads));
  std::cout << c.mesh << " quads=" << c.quads << ": scale " << scale << ", " << r.report.summary() << std::endl;
  EXPECT_GT(scale, 0);
  if (c.off)
    EXPECT_GT(static_cast<double>(r.report.quads), 1.15 * c.quads);
  else
    EXPECT_NEAR(static_cast<double>(r.report.quads), c.quads, 0.15 * c.quads);
  // A count more than 15 % off is delivered with a warning, and only then.
  EXPECT_EQ(tess_test::contains(r.result.err, "more than 15 % off the count asked for"),
            std::fabs(static_cast<double>(r.report.quads) / c.quads - 1) > 0.15)
      << r.result.err;

  const auto summary = summary_of(r.result.out);
  expect_summary_matches(summary, out.file("q.obj"), in);
  expect_json_matches(out.file("report.json"), summary);
  expect_vtk_matches(out.file("q.vtk"), r.V, r.Q);
}

// The bundled parts run on every clone. On the CAD parts the repairs at
// feature lines add whole quad sheets where the quads are coarse against the
// features; these counts (about 1.2 quads per input triangle) are fine enough
// for a clean run.
INSTANTIATE_TEST_SUITE_P(
    BundledCad, PipelineQuadCount,
    testing::Values(size_case{source::bundled, "rotor.off", "rotor.ff", true, 1500},
                    // Coarse: the repairs along the curved lines add a third of the
                    // count, estimated before the first pass, which lands.
                    size_case{source::bundled, "rotor.off", "rotor.ff", true, 520, false, 1, false, false, "0"},
                    // Sized to its loops the count levels off near 560 from scale 0.17
                    // on: the first pass, at the estimate's scale, makes about 600, and
                    // the correction goes to where the sized frames leave the fewest.
                    size_case{source::bundled, "rotor.off", "rotor.ff", true, 500, false, 2, false, false, "0.4"},
                    size_case{source::bundled, "spool.off", "spool.ff", true, 1500},
                    size_case{source::bundled, "joint.off", "joint.ff", true, 500, false, 1, false, false, "0"},
                    // Sized: the sizing estimated over its long faces. The first
                    // pass makes 595 quads (the repair splits four short sheets
                    // whole for fewer irregular vertices), the second 566.
                    size_case{source::bundled, "joint.off", "joint.ff", true, 500, false, 2, false, false, "0.4"}),
    case_name);

INSTANTIATE_TEST_SUITE_P(
    SharedCad, PipelineQuadCount,
    testing::Values(
        size_case{source::shared_cad, "blade.off", "blade.ff", true, 1000},
        size_case{source::shared_cad, "blade.off", "blade.ff", true, 2500},
        // The repairs along its four curved loops, estimated first:
        // one pass (three, 687 then 325 quads, without the estimate).
        size_case{source::shared_cad, "pipe.off", "pipe.ff", true, 500, false, 1, false, false, "0"},
        // Sized to its loops and their lengths fitted curl-free: the
        // first pass makes about 600, a second lands.
        size_case{source::shared_cad, "pipe.off", "pipe.ff", true, 500, false, 2, false, false, "0.4"},
        // Refused unsized (its loops' refinement leaves about 3300);
        // sized, a second pass lands it.
        size_case{source::shared_cad, "turbine.off", "turbine.ff", true, 2000, false, 2, false, false, "0.4"},
        // Its web of short lines estimated as the remeshing sizes it:
        // a second pass lands (five solves, 2163 quads, without).
        size_case{source::shared_cad, "helmet.off", "helmet.ff", true, 2000, false, 2, false, false, nullptr, 2},
        // Below what the web allows. The loaded mesh measures the web
        // coarsely (it estimated 940 quads at the least, not about
        // 1500), so no refusal before a solve: one pass, then the
        // warning with the least count it calibrates.
        size_case{source::shared_cad, "helmet.off", "helmet.ff", true, 500, false, 1, false, true, nullptr, 2}),
    case_name);

INSTANTIATE_TEST_SUITE_P(
    SharedFields, PipelineQuadCount,
    testing::Values(
        size_case{source::shared_fields, "bumpy.off", "bumpy.ff", false, 250},
        size_case{source::shared_fields, "bumpy.off", "bumpy.ff", false, 1000},
        size_case{source::shared_fields, "vase.off", "vase.ff", false, 250},
        size_case{source::shared_fields, "vase.off", "vase.ff", false, 1000},
        size_case{source::shared_fields, "eight.off", "eight.ff", false, 250},
        size_case{source::shared_fields, "eight.off", "eight.ff", false, 1000},
        // Its legs, left uncovered at this size, are kept by pulling the
        // quads onto the leg tips rather than by rounds of halved frames
        // (which took it to about 370 quads, delivered with the warning):
        // two passes of one solve each land it.
        size_case{source::shared_fields, "horsers.off", "horsers.ff", false, 250, false, 2},
        size_case{source::shared_fields, "horsers.off", "horsers.ff", false, 1000},
        // The repairs split whole quad sheets along the rim, 150 to
        // 1000 quads and not monotone in the scale: passes go on.
        size_case{source::shared_fields, "lilium.off", "lilium.ff", false, 250, false, 4},
        size_case{source::shared_fields, "lilium.off", "lilium.ff", false, 1000, false, 4},
        size_case{source::shared_fields, "torus.obj", "torus.ff", false, 250},
        size_case{source::shared_fields, "torus.obj", "torus.ff", false, 1000},
        // Its claws, left uncovered, are pulled onto, and quads folded over
        // each other round a vertex merged: one solve, where a remeshing to
        // keep the topology took two and rounds of halved frames four passes
        // and fifteen solves.
        size_case{source::shared_fields, "dragon.off", "dragon.ff", false, 2200, false, 1, false, false, nullptr, 1},
        // Most of its field's singular vertices are smoothed away by the
        // solve, which costs a quarter of this count: aimed at the frames'
        // metric area the first pass made 377 quads, and the pass that
        // corrected it lost the topology. Aimed above, one solve lands.
        size_case{source::shared_fields, "dragon.off", "dragon.ff", false, 500, false, 1, false, false, nullptr, 1}),
    case_name);

// The size is given one way only, and within range: otherwise one error line
// before anything is solved, status 1 and nothing written, for both programs
// that take it.
TEST(QuadSizeOptions, ConflictsAndBadValuesAreRefused)
{
  const std::string part = tess_test::test_data("cad/joint");
  struct refusal {
    std::vector<std::string> size;
    std::string line;
  };
  const std::string twice = "# [ ERROR ] the quad size is given twice (";
  const std::string one_of = "): give one of scale, quads or edge_length.\n";
  const std::vector<refusal> cases = {
      {{"scale=1", "quads=100"}, twice + "scale and quads" + one_of},
      {{"quads=100", "edge_length=0.1"}, twice + "quads and edge_length" + one_of},
      {{"scale=0.1", "edge_length=0.1"}, twice + "scale and edge_length" + one_of},
      {{"scale=1", "quads=100", "edge_length=0.1"}, twice + "scale and quads and edge_length" + one_of},
      {{"quads=0"}, "# [ ERROR ] option quads: 0; the quad count must be a whole number above 0.\n"},
      {{"quads=-5"}, "# [ ERROR ] bad value for option quads: \"-5\"\n"},
      {{"quads=many"}, "# [ ERROR ] bad value for option quads: \"many\"\n"},
      {{"edge_length=0"}, "# [ ERROR ] option edge_length: 0; the quad edge length must be finite and above 0.\n"},
      {{"edge_length=-0.5"},
       "# [ ERROR ] option edge_length: -0.5; the quad edge length must be finite and above 0.\n"},
      // The joint's feature lines cut it into 10 patches, each of one quad at least.
      {{"quads=5"},
       "# [ ERROR ] quads=5: too few quads for this surface; its feature lines and boundary cut it "
       "into 10 patches, each of at least one quad: ask for more than 10.\n"},
      // As many quads as patches is still too few: the line names the least.
      {{"quads=10"},
       "# [ ERROR ] quads=10: too few quads for this surface; its feature lines and boundary cut it "
       "into 10 patches, each of at least one quad: ask for more than 10.\n"},
  };
  for (const char* prog : {"pipeline", "psi_simple"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(prog) + " " + c.size[0] + (c.size.size() > 1 ? " " + c.size[1] : ""));
      tess_test::temp_dir out;
      std::vector<std::string> args = {"prog=" + std::string(prog),     "in_mesh=" + part + ".off",
                                       "in_ff=" + part + ".ff",         "in_fl=" + part + ".fl",
                                       "out_quad=" + out.file("q.obj"), "out_psi=" + out.file("p")};
      args.insert(args.end(), c.size.begin(), c.size.end());
      const auto r = tess_test::run_command(tess_test::build_path("shell/tessaline"), args);
      EXPECT_EQ(r.status, 1);
      EXPECT_TRUE(tess_test::contains(r.err, c.line)) << r.err;
      EXPECT_EQ(r.err.find(c.line), r.err.rfind(c.line)) << "the line repeats: " << r.err;
      EXPECT_FALSE(tess_test::contains(r.out, "calculate psi")) << "the run went on to solve";
      EXPECT_NE(access(out.file("q.obj").c_str(), F_OK), 0);
      EXPECT_NE(access(out.file("p.uv").c_str(), F_OK), 0);
    }
  }
}

// A count below what the loops of the surface allow once the frames are
// halved around them, or below the rows the repairs add along curved feature
// lines, is refused before any solve, in one line naming the least count (the
// joint's handle and holes need more than 20 quads, though its 10 patches
// would take 20; couplingdown's first repair at quads=500 added 596 quads).
// Loops that only a retry finds are refused once a coarser pass's retry asks
// for more quads than the first pass made (turbine at quads=2000: 3331 quads
// with its handles kept; the coarser pass's retry went on to four solves
// more and two minutes).
TEST(QuadSizeOptions, CountBelowWhatTheLoopsAndRepairsAllowIsRefused)
{
  struct refused_count {
    source from;
    std::string part, reason;
    int quads;
    std::string sizing;  // line_sizing
    int solves = 0;      // the most field solves before the refusal
  };
  const std::string loops = "the refinement its loops need leaves about ";
  const std::string rows = "the rows the repairs add along its curved feature lines leave about ";
  const std::string sized =
      "the refinement its loops need and the frames sized to its curved feature lines leave about ";
  // Sized to the lines, turbine at 2000 is no longer refused (one pass more
  // lands it); couplingdown's repairs shrink, but its sized loops alone
  // leave more than 500.
  for (const refused_count& c : {refused_count{source::bundled, "joint", loops, 20, "0"},
                                 refused_count{source::shared_cad, "couplingdown", rows, 500, "0"},
                                 refused_count{source::shared_cad, "turbine", loops, 2000, "0", 3},
                                 refused_count{source::shared_cad, "couplingdown", sized, 500, "0.4"},
                                 refused_count{source::shared_cad, "turbine", sized, 500, "0.4"}}) {
    SCOPED_TRACE(c.part + " line_sizing=" + c.sizing);
    std::string part = tess_test::test_data("cad/" + c.part);
    if (c.from == source::shared_cad) {
      TESS_REQUIRE_SHARED_DATA(shared);
      part = shared + "/cad/" + c.part;
      if (!std::ifstream(part + ".off")) GTEST_SKIP() << part << ".off not found: skipping";
    }
    tess_test::temp_dir out;
    const pipeline_run r = run_pipeline({"in_mesh=" + part + ".off", "in_ff=" + part + ".ff", "in_fl=" + part + ".fl",
                                         "quads=" + std::to_string(c.quads), "line_sizing=" + c.sizing},
                                        out.file("q.obj"));
    EXPECT_EQ(r.result.status, 1);
    const std::string head =
        "# [ ERROR ] quads=" + std::to_string(c.quads) + ": too few quads for this surface; " + c.reason;
    const std::size_t at = r.result.err.find(head);
    ASSERT_NE(at, std::string::npos) << r.result.err;
    EXPECT_EQ(at, r.result.err.rfind(head)) << "the line repeats: " << r.result.err;
    const long least = std::atol(r.result.err.c_str() + at + head.size());
    EXPECT_GT(least, 1.15 * c.quads) << "the least count named is within reach of the count: " << r.result.err;
    if (c.solves == 0)
      EXPECT_FALSE(tess_test::contains(r.result.out, "calculate psi")) << "the run went on to solve";
    else
      EXPECT_LE(field_solves(r.result.out), c.solves) << r.result.out;
    EXPECT_NE(access(out.file("q.obj").c_str(), F_OK), 0);
  }
}

// The repairs' quads estimated before a solve: a circle of radius 2.5 round
// a torus (bounding-box diagonal 7.14, so chords may stray 0.029) cut into
// chords of 1 frame length (0.1) keeps to its line; into 7.85 chords (7 or 8
// of about 45 degrees, sagitta 0.19) every one strays, 5.5 quads each; 31
// chords (sagitta 0.013) do not. A straight line never strays, however long
// the chords, and a part without feature lines adds nothing.
TEST(QuadSizeOptions, RepairsEstimateCountsChordsThatStrayFromCurvedLines)
{
  const tess_test::mesh_with_field torus = tess_test::torus(64, 16, 2.0, 0.5, 0.1);
  const auto mesh = torus.mesh();
  idmat ring(2, 64);
  for (std::size_t i = 0; i < 64; ++i) ring(0, i) = i, ring(1, i) = (i + 1) % 64;
  const tolv::morse::passes::repair_split_estimate circle(*mesh, ring, torus.frames);
  const double chords = 64 * 2 * 2.5 * std::sin(tolv::pi / 64) / (20 * 0.1);
  EXPECT_EQ(circle.straying(1), 0.0);
  EXPECT_EQ(circle.straying(5), 0.0);
  EXPECT_NEAR(circle.straying(20), chords, 1e-9);
  EXPECT_NEAR(circle.quads(20), chords * tolv::morse::passes::repair_split_estimate::quads_per_split, 1e-9);

  tess_test::mesh_with_field grid = tess_test::planar_grid_arrays(10, 10);
  tess_test::set_side_frames(grid);
  const auto plane = grid.mesh();
  idmat row(2, 10);
  for (std::size_t i = 0; i < 10; ++i) row(0, i) = 5 * 11 + i, row(1, i) = 5 * 11 + i + 1;
  for (double ratio : {0.5, 3.0, 100.0})
    EXPECT_EQ(tolv::morse::passes::repair_split_estimate(*plane, row, grid.frames).straying(ratio), 0.0) << ratio;
  EXPECT_EQ(tolv::morse::passes::repair_split_estimate(*plane, idmat(), grid.frames).quads(100), 0.0);
}

// edge_length is in mesh units: the scale is the length over the mean frame
// length, and quad edges come out about that long (the bundled torus, frame
// length 0.25, without feature lines).
TEST(QuadSizeOptions, EdgeLengthSetsTheScale)
{
  const std::string mesh = tess_test::test_data("psi/demo_torus.obj"), ff = tess_test::test_data("psi/demo_torus.ff");
  tess_test::temp_dir out;
  const pipeline_run r = run_pipeline({"in_mesh=" + mesh, "in_ff=" + ff, "edge_length=0.5"}, out.file("q.obj"));
  ASSERT_EQ(r.result.status, 0) << r.result.err;
  EXPECT_NEAR(chosen_scale(r.result.out, "edge_length=0.5"), 0.5 / 0.25, 1e-9);
  const double l = tess_test::mean_quad_edge_length(r.V, r.Q);
  std::cout << "mean quad edge " << l << ", " << r.report.summary() << std::endl;
  EXPECT_NEAR(l, 0.5, 0.15 * 0.5);

  // psi_simple shares the option and chooses the same scale.
  const auto psi = tess_test::run_command(
      tess_test::build_path("shell/tessaline"),
      {"prog=psi_simple", "in_mesh=" + mesh, "in_ff=" + ff, "edge_length=0.5", "out_psi=" + out.file("psi")});
  ASSERT_EQ(psi.status, 0) << psi.err;
  EXPECT_NEAR(chosen_scale(psi.out, "edge_length=0.5"), 0.5 / 0.25, 1e-9);
}

// psi_simple takes quads= too; exact_extraction on its (u, v) at the scale it
// printed reports its quads like the pipeline, and quad_post writes the VTK
// quality file of its result.
TEST(QuadSizeOptions, ExtractionAndPostProcessingReport)
{
  const std::string part = tess_test::test_data("cad/rotor");
  const input_mesh in = load_input(part + ".off", part + ".ff", part + ".fl");
  ASSERT_EQ(in.error, "");
  const std::vector<std::string> inputs = {"in_mesh=" + part + ".off", "in_ff=" + part + ".ff",
                                           "in_fl=" + part + ".fl"};
  const std::string exe = tess_test::build_path("shell/tessaline");
  tess_test::temp_dir out;

  std::vector<std::string> args = inputs;
  args.insert(args.end(), {"prog=psi_simple", "quads=400", "out_psi=" + out.file("rotor")});
  const auto psi = tess_test::run_command(exe, args);
  ASSERT_EQ(psi.status, 0) << psi.err;
  const double scale = chosen_scale(psi.out, "quads=400");
  ASSERT_GT(scale, 0);

  args = inputs;
  args.insert(args.end(), {"prog=exact_extraction", "in_pm=none", "in_uv=" + out.file("rotor.uv"),
                           "scale=" + scale_text(scale), "out_quad=" + out.file("raw.obj"),
                           "out_report=" + out.file("raw.json"), "out_vtk=" + out.file("raw.vtk")});
  const auto ext = tess_test::run_command(exe, args);
  ASSERT_EQ(ext.status, 0) << ext.err;
  const auto summary = summary_of(ext.out);
  expect_summary_matches(summary, out.file("raw.obj"), in);
  expect_json_matches(out.file("raw.json"), summary);
  dmat V;
  pelmora::matrix::matrix<unsigned long> Q;
  ASSERT_EQ(tess_test::check_quad_mesh_file(out.file("raw.obj"), &V, &Q).error, "");
  expect_vtk_matches(out.file("raw.vtk"), V, Q);

  const auto post =
      tess_test::run_command(exe, {"prog=quad_post", "in_tri=" + part + ".off", "tri_fl=" + part + ".fl",
                                   "in_quad=" + out.file("raw.obj"), "quad_fl=" + out.file("raw.obj.fl"),
                                   "out_quad=" + out.file("post.obj"), "out_vtk=" + out.file("post.vtk")});
  ASSERT_EQ(post.status, 0) << post.err;
  ASSERT_EQ(tess_test::check_quad_mesh_file(out.file("post.obj"), &V, &Q).error, "");
  expect_vtk_matches(out.file("post.vtk"), V, Q);
}

// A report or VTK file that cannot be written is refused before any work,
// in one line naming the option, and nothing is written.
TEST(QuadSizeOptions, UnwritableReportFailsTheRun)
{
  const std::string part = tess_test::test_data("cad/rotor");
  for (const char* option : {"out_report=", "out_vtk="}) {
    SCOPED_TRACE(option);
    tess_test::temp_dir out;
    const pipeline_run r = run_pipeline({"in_mesh=" + part + ".off", "in_ff=" + part + ".ff", "in_fl=" + part + ".fl",
                                         "edge_length=0.05", std::string(option) + out.file("no/such/folder/f")},
                                        out.file("q.obj"));
    EXPECT_EQ(r.result.status, 1);
    const std::string name = std::string(option).substr(0, std::string(option).size() - 1);
    EXPECT_TRUE(tess_test::contains(r.result.err, "# [ ERROR ] option " + name + ": " + out.file("no/such/folder/f") +
                                                      ": the folder " + out.file("no/such/folder") +
                                                      " does not exist; nothing is written.\n"))
        << r.result.err;
    EXPECT_FALSE(tess_test::contains(r.result.out, "-- time of")) << r.result.out;
    EXPECT_FALSE(std::filesystem::exists(out.file("q.obj")));
  }
}

}  // namespace
