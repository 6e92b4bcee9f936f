// The program "pipeline" through the executable on machined parts (sharp
// feature lines, holes and handles: those bundled in tests/data/cad, the
// others of the shared data folder's cad/), at quad edges k mean triangle edges long. A run is clean when it
// exits 0 with an all-quad manifold mesh of the input's Euler characteristic
// and boundary loops, no quad with a scaled Jacobian <= 0, and quad edges that
// follow the input's feature lines and boundary (recall >= 0.95 at 0.5 % of the
// bounding-box diagonal). Each row also bounds the grid: interior irregular
// vertices, the mean scaled Jacobian, and whether every feature line must be
// kept. The goal for a row is at most 1.5 x a peer remesher's irregular
// vertices on the part + the ends of its open feature lines + 4, a mean scaled
// Jacobian of 0.85 from 100 quads on, and every line kept; a row that does not
// reach it yet holds what the code reaches now, so that it does not slip back.
// Only runs that take under about 10 s a pass are listed (a run that mends
// folded quads or lost lines makes up to four); a row with a reason is not
// clean yet and skips with it.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iostream>
#include <set>
#include <utility>
#include <sstream>
#include <string>
#include <vector>

#include "mesh/mesh_reader_tolv.hpp"
#include "mesh/read_feature.hpp"
#include "mesh/vec3.hpp"
#include "post/feature_repair.hpp"
#include "tests/post/pipeline_fixtures.hpp"
#include "tests/post/run_summary_check.hpp"
#include "tests/support/feature_recall.hpp"

namespace {

using namespace pipeline_test;

struct cad_case {
  const char* mesh;
  double k;
  const char* pending;     // why the run is not clean yet; null when it must be
  size_t irregular;        // at most this many interior irregular vertices
  double sj;               // a mean scaled Jacobian of at least this
  bool all_lines = false;  // every feature line kept (else each lost one is warned of)
  // No quad point farther from the input than this many mean quad edges
  // (a quad spanning a hole or cutting across a groove).
  double off_surface = 1.0;
};

void PrintTo(const cad_case& c, std::ostream* os) { *os << c.mesh << " k " << c.k; }

std::string case_name(const testing::TestParamInfo<cad_case>& info)
{
  std::ostringstream s;
  s << info.param.mesh << "_k" << info.param.k;
  std::string name = s.str();
  for (char& c : name)
    if (c == '.') c = '_';
  return name;
}

// The bounds: what the code reaches now with about a tenth to spare, or the
// goal where a row meets it and that is larger (1.5 times a peer remesher's
// irregular vertices, plus the ends of open lines, plus 4); never looser
// than an earlier bound. Rotor at 1 and 2 and
// couplingdown at 2 and 3: the coverage rounds shorten the frames under
// quads that spanned holes, and more irregular vertices grade the size in.
// Rotor at 2: splitting short sheets whole in an early pass sends the later
// rounds elsewhere (875 -> 1 152 quads, mean 0.855 -> 0.882, 151 -> 171
// irregular at this scale; unchanged at the shared runs' scale).
// With the frames sized to closed feature loops (line_sizing 0.4, the
// default) every row but two has fewer irregular vertices than with the
// frames as loaded (rotor 165 -> 70, spool at 3 262 -> 67, couplingdown at 3
// 863 -> 269); pinion at 3 (152 -> 228) and dragknob at 1 (48 -> 57) have
// more, their mean scaled Jacobian higher. Pinion: its tooth tops, narrower
// than a quad and closed by lines all round, are re-gridded after the feature
// repair (k 1 / 2 / 3: 181 / 146 / 146 irregular, mean 0.91 at each).
const cad_case CASES[] = {
    {"rotor", 1, nullptr, 44, 0.93, true, 1.2},
    {"rotor", 2, nullptr, 52, 0.92, true},
    {"rotor", 3, nullptr, 50, 0.91, true},
    {"spool", 1, nullptr, 73, 0.92, true},
    {"spool", 2, nullptr, 61, 0.92},
    {"spool", 3, nullptr, 49, 0.92, true},
    {"pinion", 1, nullptr, 200, 0.88, true},
    {"pinion", 2, nullptr, 161, 0.88, true},
    {"pinion", 3, nullptr, 161, 0.88, true},
    {"blade", 1, nullptr, 20, 0.85, true},
    {"blade", 2, nullptr, 20, 0.85, true},
    {"blade", 3, nullptr, 20, 0.85, true},
    {"joint", 1, nullptr, 79, 0.85, true},
    // Joint at 2 and dragknob at 1: the quads already follow the lines, the
    // feature repair changes nothing, and the valence cleanup after it
    // (joins onto lines, the surface-checked bar) still runs: 72 -> 54 and
    // 50 -> 39 irregular vertices.
    {"joint", 2, nullptr, 60, 0.9, true},
    {"joint", 3, nullptr, 67, 0.89, true},
    {"couplingdown", 1, nullptr, 192, 0.91, true},
    {"couplingdown", 2, nullptr, 184, 0.89, true, 1.3},
    {"couplingdown", 3, nullptr, 200, 0.89, true, 1.25},
    // The glides after the feature repair that leave the surface are
    // refused; kept, the last reshaping on the input was refused (a quad
    // edge off) and the mean fell to 0.833.
    {"turbine", 3, nullptr, 273, 0.85, true},
    // Coarse tessellations, triangles far longer than a quad: refined before
    // the field is solved.
    {"part", 1, nullptr, 42, 0.82, true},
    {"part", 2, nullptr, 47, 0.83, true},
    {"part", 3, nullptr, 41, 0.81, true},
    {"dragknob", 1, nullptr, 43, 0.9, true},
    {"dragknob", 2, nullptr, 25, 0.92, true},
    {"dragknob", 3, nullptr, 18, 0.94, true},
    {"pipe", 1, nullptr, 4, 0.98, true},
    {"pipe", 2, nullptr, 4, 0.98, true},
    {"pipe", 3, nullptr, 4, 0.98, true},
    // Three handles and many short lines, five input faces bounded by lines
    // on all sides.
    // Its web of short lines sized before the field solve: one solve each.
    {"helmet", 1, nullptr, 233, 0.89, true},
    {"helmet", 2, nullptr, 230, 0.89, true},
    {"helmet", 3, nullptr, 224, 0.9, true},
    {"handle", 1, nullptr, 31, 0.96, true},
    {"handle", 2, nullptr, 21, 0.94, true},
    {"handle", 3, nullptr, 29, 0.93, true},
    // Boundary loops only.
    {"holes", 1, nullptr, 55, 0.85, true},
    {"holes", 2, nullptr, 55, 0.85, true},
    {"holes", 3, nullptr, 55, 0.85, true},
};

// The bundled copy of a part (run on every clone), else the shared data
// folder's; empty when the shared folder is absent.
std::string part_base(const char* mesh)
{
  const std::string bundled = tess_test::test_data(std::string("cad/") + mesh);
  if (std::ifstream(bundled + ".off")) return bundled;
  const std::string shared = tess_test::shared_data_dir();
  return shared.empty() ? std::string() : shared + "/cad/" + mesh;
}

// One run of a part at quad edges k mean triangle edges long, and its input.
struct part_run {
  input_mesh in;
  pipeline_run r;
};

part_run run_part(const std::string& base, double k, const std::string& out)
{
  part_run p;
  p.in = load_input(base + ".off", base + ".ff", base + ".fl");
  if (!p.in.error.empty()) return p;
  // load_input's scale makes quad edges three mean triangle edges long.
  p.r = run_pipeline({"in_mesh=" + base + ".off", "in_ff=" + base + ".ff", "in_fl=" + base + ".fl",
                      "scale=" + scale_text(p.in.scale * k / 3)},
                     out);
  return p;
}

class PipelineCad : public testing::TestWithParam<cad_case> {};

TEST_P(PipelineCad, CleanQuadMeshKeepingFeatures)
{
  const cad_case& c = GetParam();
  const std::string base = part_base(c.mesh);
  if (base.empty()) GTEST_SKIP() << "shared data folder not found: skipping";
  const std::string mesh_file = base + ".off", ff_file = base + ".ff", fl_file = base + ".fl";
  for (const std::string& f : {mesh_file, ff_file, fl_file})
    if (!std::ifstream(f)) GTEST_SKIP() << f << " not found: skipping";
  if (c.pending) GTEST_SKIP() << c.mesh << " at k = " << c.k << " is not clean yet: " << c.pending;

  tess_test::temp_dir dir;
  const std::string out = dir.file("q.obj");
  const part_run p = run_part(base, c.k, out);
  ASSERT_EQ(p.in.error, "");
  const input_mesh& in = p.in;
  const pipeline_run& r = p.r;
  std::string failures = hard_check_failures(r, in);
  ASSERT_EQ(failures, "");

  size_t folded = 0;
  for (long q = 0; q < r.Q.cols(); ++q) folded += tolv::morse::quad_scaled_jacobian(r.V.data(), &r.Q(0, q)) <= 0;
  if (r.report.inverted != 0 || folded != 0)
    failures += std::to_string(r.report.inverted) + " / " + std::to_string(folded) +
                " quads with a scaled Jacobian <= 0 (own normal / diagonals' normal)\n";

  pelmora::matrix::matrix<unsigned long> QFL, TF, TFS;
  pelmora::matrix::matrix<double> TV;
  ASSERT_EQ(tolv::surf_feature::read_feature_lines(out + ".fl", QFL), 0);
  ASSERT_EQ(tolv::io::mesh_reader::read(mesh_file, TV, TF, TFS), 0);
  const tess_test::feature_recall_result recall = tess_test::feature_recall(TV, TF, in.fl, r.V, r.Q, QFL, 0.005);
  if (recall.recall < 0.95) failures += "feature recall " + std::to_string(recall.recall) + "\n";
  // Every input line the quads do not keep is named in one warning line, and
  // the summary counts it.
  const auto summary = summary_test::summary_of(r.result.out);
  const double lines = summary_test::number(summary, "feature_lines"),
               kept = summary_test::number(summary, "feature_lines_kept");
  size_t warned = 0, warnings = 0;
  std::istringstream err(r.result.err);
  for (std::string line; std::getline(err, line);) {
    if (line.find(" not kept by the quads") == std::string::npos) continue;
    ++warnings;
    const std::string many = "-- [ WARNING ] ";
    warned += line.rfind(many + "feature line ", 0) == 0 ? 1 : std::stoul(line.substr(many.size()));
  }
  EXPECT_LE(warnings, 1u) << r.result.err;
  EXPECT_EQ(static_cast<double>(warned), lines - kept) << r.result.err;
  if (c.all_lines && kept != lines)
    failures += std::to_string(static_cast<size_t>(kept)) + " of " + std::to_string(static_cast<size_t>(lines)) +
                " feature lines kept\n";
  // The grid, counted on the written quads.
  if (r.report.irregular_interior > c.irregular)
    failures += std::to_string(r.report.irregular_interior) + " irregular vertices, more than " +
                std::to_string(c.irregular) + "\n";
  if (!(r.report.sj_avg >= c.sj))
    failures += "mean scaled Jacobian " + std::to_string(r.report.sj_avg) + ", below " + std::to_string(c.sj) + "\n";
  // The quads lie on the surface, by the summary's own figure.
  const double off = summary_test::number(summary, "off_surface_h");
  if (!(off <= c.off_surface))
    failures += "quads up to " + std::to_string(off) + " quad edges off the surface, more than " +
                std::to_string(c.off_surface) + "\n";
  std::cout << c.mesh << " k " << c.k << ": " << r.report.summary() << ", feature recall " << recall.recall << ", "
            << kept << " of " << lines << " lines kept\n"
            << r.stage_lines();
  EXPECT_EQ(failures, "");
}

INSTANTIATE_TEST_SUITE_P(SharedCad, PipelineCad, testing::ValuesIn(CASES), case_name);

// Frames sized to the closed feature loops (line_sizing=0.4): the quads'
// chords follow the curved loops without edges split in three, and strips
// narrower than a quad between two loops get one row across. Each row holds
// what the sizing reaches with about a tenth to spare (irregular interior
// vertices, mean scaled Jacobian); without it these runs gave 129, 244 and
// 77 irregular vertices, means 0.84, 0.61 and 0.66. pipe's field has no
// singular vertex: its sized lengths must stay curl-free, or the grid that
// has no irregular vertex there gets dislocations (pipe at 1 mean edge: 0
// unsized, 31 with sizing that left them as sized).
// With line_glide=1 the valence cleanups also let 3-5 pairs glide along
// the rows of quads beside the feature lines to their partners: fewer
// irregular vertices than without (rotor k 1: 64 -> 40, spool k 3: 61 -> 48).
struct sized_case {
  const char* mesh;
  double k;
  size_t irregular;
  double sj;
  const char* option;
};

void PrintTo(const sized_case& c, std::ostream* os) { *os << c.mesh << " k " << c.k; }

class PipelineCadSized : public testing::TestWithParam<sized_case> {};

TEST_P(PipelineCadSized, ClosedLoopsKeepTheGrid)
{
  const sized_case& c = GetParam();
  const std::string base = part_base(c.mesh);
  if (base.empty()) GTEST_SKIP() << "shared data folder not found: skipping";
  tess_test::temp_dir dir;
  const input_mesh in = load_input(base + ".off", base + ".ff", base + ".fl");
  ASSERT_EQ(in.error, "");
  const pipeline_run r = run_pipeline({"in_mesh=" + base + ".off", "in_ff=" + base + ".ff", "in_fl=" + base + ".fl",
                                       "scale=" + scale_text(in.scale * c.k / 3), c.option},
                                      dir.file("q.obj"));
  ASSERT_EQ(hard_check_failures(r, in), "");
  EXPECT_NE(r.result.out.find("-- frames shortened along curved feature lines: "), std::string::npos);
  const auto summary = summary_test::summary_of(r.result.out);
  EXPECT_EQ(summary_test::number(summary, "feature_lines_kept"), summary_test::number(summary, "feature_lines"));
  std::cout << c.mesh << " k " << c.k << ": " << r.report.summary() << "\n";
  EXPECT_LE(r.report.irregular_interior, c.irregular);
  EXPECT_GE(r.report.sj_avg, c.sj);
}

const sized_case SIZED_CASES[] = {
    {"rotor", 3, 74, 0.89, "line_sizing=0.4"},    {"spool", 3, 74, 0.9, "line_sizing=0.4"},
    {"dragknob", 3, 20, 0.92, "line_sizing=0.4"}, {"pipe", 1, 3, 0.97, "line_sizing=0.4"},
    {"pipe", 3, 3, 0.97, "line_sizing=0.4"},      {"rotor", 1, 44, 0.945, "line_glide=1"},
    {"spool", 3, 60, 0.94, "line_glide=1"}};

INSTANTIATE_TEST_SUITE_P(SharedCad, PipelineCadSized, testing::ValuesIn(SIZED_CASES),
                         [](const testing::TestParamInfo<sized_case>& info) {
                           const std::string glide = std::string(info.param.option) == "line_glide=1" ? "_glide" : "";
                           return std::string(info.param.mesh) + "_k" + std::to_string(int(info.param.k)) + glide;
                         });

// A coarser scale gives fewer quads: at quad edges 3 mean triangle edges long
// at most `ratio` x the count at 1. The goal is 0.6 on every part; the rows
// above it hold what the code reaches now (the feature repair and the
// singular region add rows that do not shrink with the scale, nor does the
// loops' size where the frames are sized to them: pinion gives 540 quads at
// 1 and 683 at 3, in one pass each; pipe, its long faces refined to the sized quads, 448 at
// both). joint's chords round its loops grow with the quad edge at 3: 579
// and 528 quads.
struct size_case {
  const char* mesh;
  double ratio;
};

void PrintTo(const size_case& c, std::ostream* os) { *os << c.mesh; }

class PipelineCadSize : public testing::TestWithParam<size_case> {};

TEST_P(PipelineCadSize, CoarserScaleFewerQuads)
{
  const size_case& c = GetParam();
  const std::string base = part_base(c.mesh);
  if (base.empty()) GTEST_SKIP() << "shared data folder not found: skipping";
  tess_test::temp_dir dir;
  const part_run fine = run_part(base, 1, dir.file("k1.obj")), coarse = run_part(base, 3, dir.file("k3.obj"));
  ASSERT_EQ(fine.in.error, "");
  ASSERT_EQ(hard_check_failures(fine.r, fine.in), "");
  ASSERT_EQ(hard_check_failures(coarse.r, coarse.in), "");
  std::cout << c.mesh << ": " << fine.r.report.quads << " quads at k 1, " << coarse.r.report.quads << " at k 3\n";
  EXPECT_LE(static_cast<double>(coarse.r.report.quads), c.ratio * static_cast<double>(fine.r.report.quads));
}

const size_case SIZE_CASES[] = {{"rotor", 1},  {"spool", 0.76},    {"pinion", 1.27}, {"blade", 0.6},  {"joint", 0.92},
                                {"part", 1.4}, {"dragknob", 0.98}, {"pipe", 1.1},    {"handle", 0.6}, {"holes", 0.6}};

INSTANTIATE_TEST_SUITE_P(SharedCad, PipelineCadSize, testing::ValuesIn(SIZE_CASES),
                         [](const testing::TestParamInfo<size_case>& info) { return std::string(info.param.mesh); });

// Helmet's short feature lines (61 of its 71 within about 4 x 6 quads at 1
// mean edge) form a web whose branches run closer than a quad. Sized to its
// gaps before the field is solved, the first remeshing keeps no folded quad:
// one field solve at 1, 2 and 3 mean edges, where the rounds that halved the
// frames round each fold took 2, 4 and 4 (line_webs=0).
class PipelineCadWeb : public testing::TestWithParam<double> {};

TEST_P(PipelineCadWeb, OneFieldSolve)
{
  const std::string base = part_base("helmet");
  if (base.empty()) GTEST_SKIP() << "shared data folder not found: skipping";
  tess_test::temp_dir dir;
  const part_run p = run_part(base, GetParam(), dir.file("q.obj"));
  ASSERT_EQ(p.in.error, "");
  ASSERT_EQ(hard_check_failures(p.r, p.in), "");
  EXPECT_TRUE(
      tess_test::contains(p.r.result.out, "-- frames shortened across webs of feature lines closer than a quad"))
      << p.r.result.out;
  size_t solves = 0;
  std::istringstream out(p.r.result.out);
  for (std::string line; std::getline(out, line);) solves += line.rfind("-- time of psi:", 0) == 0;
  EXPECT_EQ(solves, 1u) << p.r.result.out;
}

INSTANTIATE_TEST_SUITE_P(SharedCad, PipelineCadWeb, testing::Values(1.0, 2.0, 3.0),
                         [](const testing::TestParamInfo<double>& info) {
                           return "helmet_k" + std::to_string(static_cast<int>(info.param));
                         });

// A round to cover the surface whose result keeps folded quads that the
// mending rounds after it cannot mend gives way to the result before it,
// which had none: the shared helmet at scale 0.32, after a round for folded
// quads and one to cover it, still misses the input by 2.21 quad edges (too
// far to try the pulls before a round), and the next round's result has
// more folded quads than the best before it, so no round mends them:
// after it gave way its quads are pulled onto the far places, within 1.5.
// Helmet folds so only with its web of short lines left unsized
// (line_webs=0); sized, it takes one solve there.
TEST(CoverRounds, FoldedRoundGivesWayToTheOneBefore)
{
  const std::string base = part_base("helmet");
  if (base.empty()) GTEST_SKIP() << "shared data folder not found: skipping";
  tess_test::temp_dir dir;
  const input_mesh in = load_input(base + ".off", base + ".ff", base + ".fl");
  ASSERT_EQ(in.error, "");
  const pipeline_run r = run_pipeline(
      {"in_mesh=" + base + ".off", "in_ff=" + base + ".ff", "in_fl=" + base + ".fl", "scale=0.32", "line_webs=0"},
      dir.file("q.obj"));
  EXPECT_TRUE(tess_test::contains(r.result.out,
                                  "-- keep the surface covered: the last remeshing left folded quads "
                                  "no round mended; the one before it stands"))
      << r.result.out;
  EXPECT_TRUE(tess_test::contains(r.result.out, " quad vertices pulled onto points the quads miss")) << r.result.out;
  ASSERT_EQ(hard_check_failures(r, in), "");
  size_t folded = 0;
  for (long q = 0; q < r.Q.cols(); ++q) folded += tolv::morse::quad_scaled_jacobian(r.V.data(), &r.Q(0, q)) <= 0;
  EXPECT_EQ(folded, 0u);
  EXPECT_LE(summary_test::number(summary_test::summary_of(r.result.out), "uncovered_h"), 1.5);
}

// Before a round to cover the surface, the steps that bring the quads onto
// the input (landing, pulls, sheet splits, shrinks) are tried on a copy: a
// miss they mend to within a quad edge needs no round's field solve. The
// bundled rotor at 2.5 mean triangle edges: brought onto the input its quads
// leave points 0.953 quad edges off, one solve. The shared helmet at scale
// 0.235, after a round to cover the surface (2.57 quad edges off, too far
// for a try; on its long faces split it would add 608 quads for 678, so they
// stay whole) and three for folded quads, misses by 0.951 once pulled: kept,
// five solves. The shared couplingdown at 1 mean edge (scale 0.0553573)
// misses by 1.63 once pulled: the try is undone and a round follows, on its
// long faces split (100 quads added for 287), whose result covers the
// surface (0.60 quad edges): two solves.
// The shared horsers at 3 misses by 6.1 and 6.6 quad edges (its ears):
// farther than pulls should drag the quads, so two rounds run without a
// try; the third result's miss of 1.08 is mended without one (four solves
// before); its second round makes 2.3 times the quads too, but a miss that
// far is not pulled: the round runs. The shared helmet at scale 0.2125,
// after two rounds for folded quads, misses by 1.62 quad edges; the try on
// a copy leaves 1.52 and is undone, and the round would make 2.17 times the
// quads: the copy brought onto the input again, 1.52 quad edges off, spares
// it (three solves). Both helmet rows leave its web of short lines unsized
// (line_webs=0): sized, it needs none of these rounds.
// Each row: the rounds, the tries and how
// many of them were kept, the rounds spared for their cost, the field
// solves; every run clean, with no input point and no quad point farther
// than cover_refuse quad edges from the other (a quad edge without a spared
// round), and no folded quad.
struct cover_case {
  const char* name;
  const char* mesh;  // bundled cad/ part, else under the shared data folder
  bool bundled;
  const char* scale;
  size_t rounds, tries, kept, spared, solves;
  bool unsized_webs = false;  // line_webs=0
};

void PrintTo(const cover_case& c, std::ostream* os) { *os << c.name; }

class CoverTries : public testing::TestWithParam<cover_case> {};

TEST_P(CoverTries, MissesMendedOnTheInputNeedNoRound)
{
  const cover_case& c = GetParam();
  const std::string shared = tess_test::shared_data_dir();
  const std::string base = c.bundled        ? tess_test::test_data(std::string("cad/") + c.mesh)
                           : shared.empty() ? std::string()
                                            : shared + "/" + c.mesh;
  if (base.empty() || !std::ifstream(base + ".off")) GTEST_SKIP() << c.mesh << " not found: skipping";
  const std::string fl = std::ifstream(base + ".fl") ? base + ".fl" : std::string();
  const input_mesh in = load_input(base + ".off", base + ".ff", fl);
  ASSERT_EQ(in.error, "");
  tess_test::temp_dir dir;
  std::vector<std::string> args = {"in_mesh=" + base + ".off", "in_ff=" + base + ".ff",
                                   std::string("scale=") + c.scale};
  if (!fl.empty()) args.push_back("in_fl=" + fl);
  if (c.unsized_webs) args.push_back("line_webs=0");
  const pipeline_run r = run_pipeline(args, dir.file("q.obj"));
  ASSERT_EQ(hard_check_failures(r, in), "");
  const std::string head = "-- keep the surface covered: ", tried = head + "on the input the quads leave points ";
  size_t rounds = 0, tries = 0, kept = 0, spared = 0, solves = 0;
  std::istringstream out(r.result.out);
  for (std::string line; std::getline(out, line);) {
    solves += line.rfind("-- time of psi:", 0) == 0;
    if (line.rfind(head, 0) != 0) continue;
    rounds += line.find(" (round ") != std::string::npos;
    if (line.rfind(head + "a round would make ", 0) == 0) {
      // A costly round is spared exactly when the copy meets the bar of a
      // delivered pass.
      const size_t at = line.find("the quads leave points ");
      ASSERT_NE(at, std::string::npos) << line;
      const bool kept_copy = tess_test::contains(line, ", the round is spared");
      EXPECT_EQ(kept_copy, std::stod(line.substr(at + 23)) <= 2.0) << line;
      spared += kept_copy;
      continue;
    }
    if (line.rfind(tried, 0) != 0) continue;
    ++tries;
    const double off = std::stod(line.substr(tried.size()));
    const bool no_round = line.size() > 10 && line.compare(line.size() - 10, 10, "; no round") == 0;
    kept += no_round;
    // Kept exactly when the copy comes within a quad edge; a try undone is
    // followed by the round it did not spare.
    EXPECT_EQ(no_round, off <= 1.0) << line;
  }
  EXPECT_EQ(rounds, c.rounds) << r.result.out;
  EXPECT_EQ(tries, c.tries) << r.result.out;
  EXPECT_EQ(kept, c.kept) << r.result.out;
  EXPECT_EQ(spared, c.spared) << r.result.out;
  EXPECT_EQ(solves, c.solves) << r.result.out;
  const auto summary = summary_test::summary_of(r.result.out);
  const double bar = spared > 0 ? 2.0 : 1.0;
  EXPECT_LE(summary_test::number(summary, "uncovered_h"), bar);
  EXPECT_LE(summary_test::number(summary, "off_surface_h"), bar);
  size_t folded = 0;
  for (long q = 0; q < r.Q.cols(); ++q) folded += tolv::morse::quad_scaled_jacobian(r.V.data(), &r.Q(0, q)) <= 0;
  EXPECT_EQ(folded, 0u);
}

INSTANTIATE_TEST_SUITE_P(Runs, CoverTries,
                         testing::Values(cover_case{"rotor_k2_5", "rotor", true, "0.241077", 0, 1, 1, 0, 1},
                                         cover_case{"helmet_235", "cad/helmet", false, "0.235", 1, 1, 1, 0, 5, true},
                                         cover_case{"helmet_2125", "cad/helmet", false, "0.2125", 0, 1, 0, 1, 3, true},
                                         cover_case{"couplingdown_k1", "cad/couplingdown", false, "0.0553573", 1, 1, 0,
                                                    0, 2},
                                         cover_case{"horsers_k3", "fields/horsers", false, "0.0109819", 2, 1, 1, 0, 3}),
                         [](const testing::TestParamInfo<cover_case>& info) { return std::string(info.param.name); });

// A round to cover the surface halves the frames round the places missed.
// On a coarse tessellation those places lie on faces several quad edges
// long, split before the round when that makes it add at most three
// quarters of the quads a round on the whole faces would. Couplingdown at 1
// mean edge (a groove the quads cut across, 1.6 quad edges off): the split
// round adds under half of them. Helmet at scale 0.2125 with its web of short
// lines unsized (line_webs=0): split, its round would add 627 quads for 704,
// so the faces stay whole. Either way the run is clean, the split is weighed
// once and every line is kept.
TEST(CoverRounds, LongFacesAreSplitWhenThatKeepsTheRoundLocal)
{
  struct row {
    const char* part;
    const char* scale;
    const char* extra;
    bool split;
  };
  for (const row& c :
       {row{"couplingdown", "0.0553573", nullptr, true}, row{"helmet", "0.2125", "line_webs=0", false}}) {
    const std::string base = part_base(c.part);
    if (base.empty()) GTEST_SKIP() << "shared data folder not found: skipping";
    const input_mesh in = load_input(base + ".off", base + ".ff", base + ".fl");
    ASSERT_EQ(in.error, "") << c.part;
    std::vector<std::string> args = {"in_mesh=" + base + ".off", "in_ff=" + base + ".ff", "in_fl=" + base + ".fl",
                                     std::string("scale=") + c.scale};
    if (c.extra) args.push_back(c.extra);
    tess_test::temp_dir dir;
    const pipeline_run r = run_pipeline(args, dir.file("q.obj"));
    ASSERT_EQ(hard_check_failures(r, in), "") << c.part;
    const std::string& out = r.result.out;
    const std::string head = "-- keep the surface covered: a round on the split faces adds ";
    const size_t at = out.find(head);
    ASSERT_NE(at, std::string::npos) << c.part << "\n" << out;
    const std::string line = out.substr(at, out.find('\n', at) - at);
    double split = 0, whole = 0;
    std::string quads, on, the, whole_word, faces;
    std::istringstream words(line.substr(head.size()));
    ASSERT_TRUE(words >> split >> quads >> on >> the >> whole_word >> faces >> whole) << line;
    const bool stands = tess_test::contains(line, "; the split stands");
    EXPECT_EQ(stands, split <= 0.75 * whole) << line;
    EXPECT_EQ(stands, c.split) << line;
    if (c.split) {
      EXPECT_LT(split, 0.5 * whole) << line;
    }
    EXPECT_EQ(out.find(head, at + 1), std::string::npos) << c.part << ": weighed twice";
    const auto summary = summary_test::summary_of(out);
    EXPECT_EQ(summary_test::number(summary, "feature_lines_kept"), summary_test::number(summary, "feature_lines"));
  }
}

// Couplingdown at 2 mean edges (scale 0.110715) with the quads' chords
// along curved lines allowed twice the feature repair's tolerance
// (line_sizing=2): the delivered quads lose one feature line, kept by
// splitting its straying chord in three, which leaves valence 3-5 pairs
// beside the split edge after post-processing's cleanup has run. The
// cleanup runs again after the landing: it cancels some of them (183 -> 166
// irregular interior vertices), the line stays kept and the run clean.
// (Sized within the tolerance, as by default, no line is lost.)
TEST(CoverRounds, DefectsLeftByLostLineSplitsAreCancelled)
{
  const std::string base = part_base("couplingdown");
  if (base.empty()) GTEST_SKIP() << "shared data folder not found: skipping";
  const input_mesh in = load_input(base + ".off", base + ".ff", base + ".fl");
  ASSERT_EQ(in.error, "");
  tess_test::temp_dir dir;
  const pipeline_run r = run_pipeline(
      {"in_mesh=" + base + ".off", "in_ff=" + base + ".ff", "in_fl=" + base + ".fl", "scale=0.110715", "line_sizing=2"},
      dir.file("q.obj"));
  ASSERT_EQ(hard_check_failures(r, in), "");
  const std::string& out = r.result.out;
  EXPECT_TRUE(tess_test::contains(out, "-- keep lost feature lines: 1 of 47 lost, ")) << out;
  EXPECT_TRUE(tess_test::contains(out, "-- valence defects cancelled after the landing: ")) << out;
  const std::string head = "-- irregular interior vertices after the landing's cleanup: ";
  const size_t at = out.find(head);
  ASSERT_NE(at, std::string::npos) << out;
  const std::string line = out.substr(at, out.find('\n', at) - at);
  size_t before = 0, after = 0;
  std::string arrow;
  ASSERT_TRUE(std::istringstream(line.substr(head.size())) >> before >> arrow >> after) << line;
  EXPECT_LT(after, before) << line;
  EXPECT_FALSE(tess_test::contains(line, "not kept")) << line;
  const auto summary = summary_test::summary_of(out);
  EXPECT_EQ(summary_test::number(summary, "feature_lines_kept"), summary_test::number(summary, "feature_lines"));
  EXPECT_LT(r.report.irregular_interior, 187u);
}

// The bundled rotor with every vertex moved by up to a tenth of a mean edge
// in each coordinate (a fixed sequence), at the clean rotor's 2 mean edges:
// the valence cleanup after the feature repair glides 3-5 pairs whose quads,
// relaxed along their rows, leave the noisy surface. Those glides are
// refused, and the run ends with no input point and no quad point farther
// than a quad edge from the other. (It takes two field solves: a round still
// covers a part the quads miss, 1.37 quad edges from them; without the
// refusals it takes one here, and on the noisy shared rotor one either way.)
TEST(CoverRounds, GlidesThatLeaveANoisySurfaceAreRefused)
{
  const std::string base = tess_test::test_data("cad/rotor");
  tess_test::temp_dir dir;
  const std::string noisy = dir.file("rotor.off");
  ASSERT_TRUE(write_noisy_copy(base + ".off", noisy));
  const input_mesh in = load_input(noisy, base + ".ff", base + ".fl");
  ASSERT_EQ(in.error, "");
  const pipeline_run r = run_pipeline(
      {"in_mesh=" + noisy, "in_ff=" + base + ".ff", "in_fl=" + base + ".fl", "scale=0.192862"}, dir.file("q.obj"));
  ASSERT_EQ(hard_check_failures(r, in), "");
  EXPECT_TRUE(tess_test::contains(r.result.out, " glides refused: their quads left the surface)")) << r.result.out;
  const auto summary = summary_test::summary_of(r.result.out);
  EXPECT_LE(summary_test::number(summary, "uncovered_h"), 1.0);
  EXPECT_LE(summary_test::number(summary, "off_surface_h"), 1.0);
}

// Quads left folded after the repairs get shorter frames around them and a
// remeshing. The bundled rotor at 2.4 mean triangle edges leaves one such
// quad in its first pass, mended in one round, and the joint at 2.6 one
// with a glide beside its lines,
// both with the frames as loaded (sized to their feature loops neither folds,
// nor did the rotor at 1.5 to 3.5 or the joint at 1.25 to 2). A run whose
// folds survived every round would refuse (exit 1, nothing written), naming
// the count of its best round.
TEST(FoldMending, RemeshesAroundFoldedQuadsAndRefusesAfterTheRounds)
{
  struct row {
    const char* part;
    double k;
    bool mended;
    const char* glide;
  };
  for (const row& c : {row{"rotor", 2.4, true, "line_glide=1"}, row{"joint", 2.6, true, "line_glide=1"}}) {
    SCOPED_TRACE(std::string(c.part) + " k " + std::to_string(c.k));
    input_mesh in;
    tess_test::temp_dir dir;
    const pipeline_run r = run_bundled_part(c.part, c.k, dir.file("q.obj"), in, {"line_sizing=0", c.glide});
    ASSERT_EQ(in.error, "");
    // Each round: a line of counts, then one line per refinement naming an
    // input vertex by id and position and how far the frames were halved
    // (a place on a lost feature line is one of them too, within the same
    // rounds).
    std::istringstream lines(r.result.out);
    std::string line;
    const std::string head = "-- mend folded quads: ", lines_head = "-- mend lost feature lines: ",
                      place = "near vertex ";
    size_t rounds = 0, refinements = 0, fewest = 0, fewest_quads = 0;
    while (std::getline(lines, line)) {
      const bool folds = line.rfind(head, 0) == 0;
      if (!folds && line.rfind(lines_head, 0) != 0) continue;
      // A round's line: its counts (or a remeshing that was not manifold).
      if (line.find(", remeshing with shorter frames ") != std::string::npos) {
        ++rounds;
        EXPECT_TRUE(tess_test::contains(line, " (round " + std::to_string(rounds) + " of 3)")) << line;
        size_t folded = 0, quads = 0;
        std::string of;
        if (folds && std::istringstream(line.substr(head.size())) >> folded >> of >> quads) {
          EXPECT_GT(folded, 0u) << line;
          if (fewest == 0 || folded < fewest) fewest = folded, fewest_quads = quads;
        }
        continue;
      }
      // The line that ends the rounds for lost lines names no place.
      if (!folds && line.find(place) == std::string::npos) continue;
      ++refinements;
      const size_t at = line.find(place), faces = line.find(": frames of "), down = line.find(" halved, down to 1/");
      ASSERT_TRUE(rounds > 0 && at != std::string::npos && faces != std::string::npos && down != std::string::npos)
          << line;
      size_t vertex = 0;
      char paren = 0;
      double p[3] = {0, 0, 0};
      std::istringstream(line.substr(at + place.size())) >> vertex >> paren >> p[0];
      ASSERT_LT(vertex, in.mesh->verts_num) << line;
      EXPECT_NEAR(p[0], (*in.mesh->verts)(3 * vertex), 1e-3 + 1e-3 * std::fabs(p[0])) << line;
      EXPECT_GT(std::stoul(line.substr(faces + 12)), 0u) << line;
      const int shortest = std::stoi(line.substr(down + 19));
      EXPECT_TRUE(shortest >= 2 && shortest <= 16 && (shortest & (shortest - 1)) == 0) << line;
    }
    EXPECT_GE(rounds, 1u) << r.result.out;
    EXPECT_LE(rounds, 3u);
    EXPECT_GE(refinements, rounds);
    if (c.mended) {
      EXPECT_EQ(hard_check_failures(r, in), "");
      size_t folded = 0;
      for (long q = 0; q < r.Q.cols(); ++q) folded += tolv::morse::quad_scaled_jacobian(r.V.data(), &r.Q(0, q)) <= 0;
      EXPECT_EQ(folded, 0u);
    } else {
      EXPECT_EQ(r.result.status, 1);
      EXPECT_TRUE(tess_test::contains(r.result.err, "# [ ERROR ] " + std::to_string(fewest) + " of " +
                                                        std::to_string(fewest_quads) +
                                                        " quads have a scaled Jacobian <= 0"))
          << r.result.err;
      EXPECT_FALSE(std::ifstream(dir.file("q.obj")).good());
    }
  }
}

// A round for folded quads is spared when the steps that bring every result
// onto the input unfold them, and run when the moves of their corners alone
// cannot: the shared blade with vertex noise of a tenth of a mean edge, at 2
// mean edges, folds two quads in its first remeshing that no such move
// unfolds (a round), then one that the landing and reshaping mend (no
// round): two field solves where each fold had one before.
TEST(FoldMending, FoldsTheLandingMendsGetNoRound)
{
  TESS_REQUIRE_SHARED_DATA(shared);
  const std::string base = shared + "/cad/blade";
  tess_test::temp_dir dir;
  const std::string noisy = dir.file("blade.off");
  ASSERT_TRUE(write_noisy_copy(base + ".off", noisy));
  const input_mesh in = load_input(noisy, base + ".ff", base + ".fl");
  ASSERT_EQ(in.error, "");
  const pipeline_run r = run_pipeline(
      {"in_mesh=" + noisy, "in_ff=" + base + ".ff", "in_fl=" + base + ".fl", "scale=2.61539"}, dir.file("q.obj"));
  ASSERT_EQ(hard_check_failures(r, in), "");
  std::istringstream out(r.result.out);
  std::vector<std::string> folds;
  std::size_t solves = 0;
  for (std::string line; std::getline(out, line);) {
    solves += line.rfind("-- time of psi:", 0) == 0;
    if (line.rfind("-- mend folded quads: ", 0) == 0 && line.find(" near vertex ") == std::string::npos)
      folds.push_back(line.substr(0, line.find(", ")));
  }
  // The first remeshing's two folds get a round; the second's one does not.
  const std::vector<std::string> expected = {
      "-- mend folded quads: moves of their corners on the input leave 2 folded quads folded",
      "-- mend folded quads: 2 of ", "-- mend folded quads: brought onto the input"};
  ASSERT_EQ(folds.size(), expected.size()) << r.result.out;
  for (std::size_t i = 0; i < folds.size(); ++i) EXPECT_EQ(folds[i].rfind(expected[i], 0), 0u) << folds[i];
  EXPECT_TRUE(tess_test::contains(r.result.out, " 0 of 1 folded quads left, 0 feature lines lost, points "))
      << r.result.out;
  EXPECT_EQ(solves, 2u);
  size_t folded = 0;
  for (long q = 0; q < r.Q.cols(); ++q) folded += tolv::morse::quad_scaled_jacobian(r.V.data(), &r.Q(0, q)) <= 0;
  EXPECT_EQ(folded, 0u);
  const auto summary = summary_test::summary_of(r.result.out);
  EXPECT_EQ(summary_test::number(summary, "feature_lines_kept"), summary_test::number(summary, "feature_lines"));
}

// Folded quads the first try of the repairs leaves are mended in the same
// pass by the careful second try (free vertices untangled first): the bundled
// rotor at 3.5 mean triangle edges (after a remeshing that keeps the
// topology) and the joint at 2.75, both with no glide beside their lines
// (the joint's 17 folded quads to none; gliding, the same) need no remeshing
// round for them (the rotor's first pass at 0.92, a row before, leaves no
// fold; the joint at 1.46 folds since its long faces are refined),
// both with the frames as loaded (sized to their feature loops, neither
// leaves a fold for the careful try).
TEST(FoldMending, CarefulRepairMendsWithoutARemeshing)
{
  struct row {
    const char* part;
    double k;
    const char* glide;
  };
  for (const row& c : {row{"rotor", 3.5, "line_glide=0"}, row{"joint", 2.75, "line_glide=0"}}) {
    SCOPED_TRACE(std::string(c.part) + " k " + std::to_string(c.k));
    input_mesh in;
    tess_test::temp_dir dir;
    const pipeline_run r = run_bundled_part(c.part, c.k, dir.file("q.obj"), in, {"line_sizing=0", c.glide});
    ASSERT_EQ(in.error, "");
    EXPECT_EQ(hard_check_failures(r, in), "");
    size_t folded = 0;
    for (long q = 0; q < r.Q.cols(); ++q) folded += tolv::morse::quad_scaled_jacobian(r.V.data(), &r.Q(0, q)) <= 0;
    EXPECT_EQ(folded, 0u);
    const std::string careful = "(careful second try: ";
    const size_t at = r.result.out.find(careful);
    ASSERT_NE(at, std::string::npos) << r.result.out;
    EXPECT_GT(std::stoul(r.result.out.substr(at + careful.size())), 0u);
    // No round for folded quads of the first pass: a later round, made for
    // lost feature lines, may meet folds of its own.
    const size_t first_round = r.result.out.find("-- mend ");
    EXPECT_LT(at, first_round);
    if (first_round != std::string::npos) {
      EXPECT_EQ(r.result.out.compare(first_round, 28, "-- mend lost feature lines: "), 0)
          << r.result.out.substr(first_round, 200);
    }
  }
}

// The measure itself: a square's boundary is kept by a quad on it, and lost
// by a quad shrunk by more than the tolerance.
TEST(FeatureRecall, BoundaryWithinTolerance)
{
  pelmora::matrix::matrix<double> TV(3, 4), QV(3, 4), QV_far(3, 4);
  const double xy[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (int v = 0; v < 4; ++v) {
    TV(0, v) = QV(0, v) = xy[v][0];
    TV(1, v) = QV(1, v) = xy[v][1];
    TV(2, v) = QV(2, v) = 0;
    QV_far(0, v) = 0.5 + 0.9 * (xy[v][0] - 0.5);
    QV_far(1, v) = 0.5 + 0.9 * (xy[v][1] - 0.5);
    QV_far(2, v) = 0;
  }
  pelmora::matrix::matrix<unsigned long> TF(3, 2), Q(4, 1), none;
  const unsigned long tri[6] = {0, 1, 2, 0, 2, 3};
  for (int i = 0; i < 6; ++i) TF(i) = tri[i];
  for (int i = 0; i < 4; ++i) Q(i) = static_cast<unsigned long>(i);
  EXPECT_DOUBLE_EQ(tess_test::feature_recall(TV, TF, none, QV, Q, none, 0.005).recall, 1.0);
  EXPECT_DOUBLE_EQ(tess_test::feature_recall(TV, TF, none, QV_far, Q, none, 0.005).recall, 0.0);
  // A feature edge across the square counts too: followed only when the
  // output has it.
  pelmora::matrix::matrix<unsigned long> TFL(2, 1);
  TFL(0) = 0;
  TFL(1) = 2;
  EXPECT_NEAR(tess_test::feature_recall(TV, TF, TFL, QV, Q, none, 0.005).recall, 4 / (4 + std::sqrt(2.0)), 0.01);
}

}  // namespace
