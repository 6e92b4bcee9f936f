// The program "pipeline" through the executable on machined parts (sharp
// feature lines, holes and handles: those bundled in tests/data/cad, the
// others of the shared data folder's cad/), at quad edges k mean triangle edges long. A run is clean when it
// exits 0 with an all-quad manifold mesh of the input's Euler characteristic
// and boundary loops, no quad with a scaled Jacobian <= 0, and quad edges that
// follow the input's feature lines and boundary (recall >= 0.95 at 0.5 % of the
// bounding-box diagonal). Only runs that take under about 10 s a pass are
// listed (a run that mends folded quads makes up to four); a row with a reason
// is not clean yet and skips with it.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "mesh/mesh_reader_tolv.hpp"
#include "mesh/read_feature.hpp"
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
  bool all_lines = false;  // every feature line kept (else each lost one is warned of)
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

const char* const LONG = "clean (the handles are kept by local refinement), but the run takes over a minute";

const cad_case CASES[] = {
    {"rotor", 1, nullptr},
    {"rotor", 2, nullptr},
    {"rotor", 3, nullptr},
    {"spool", 1, nullptr},
    {"spool", 2, nullptr},
    {"spool", 3, nullptr},
    {"pinion", 1, nullptr},
    {"pinion", 2, nullptr},
    {"pinion", 3, nullptr},
    {"blade", 1, nullptr},
    {"blade", 2, nullptr},
    {"blade", 3, nullptr},
    {"joint", 1, nullptr},
    {"joint", 2, nullptr},
    {"joint", 3, nullptr},
    {"couplingdown", 1, nullptr},
    {"couplingdown", 2, nullptr},
    {"couplingdown", 3, nullptr},
    {"turbine", 3, LONG},
    // Coarse tessellations, triangles far longer than a quad: refined before
    // the field is solved, and every line kept.
    {"part", 1, nullptr, true},
    {"dragknob", 1, nullptr, true},
    {"pipe", 1, nullptr, true},
};

class PipelineCad : public testing::TestWithParam<cad_case> {};

TEST_P(PipelineCad, CleanQuadMeshKeepingFeatures)
{
  const cad_case& c = GetParam();
  // The parts bundled in tests/data run on every clone; the others need the
  // shared data folder.
  std::string base = tess_test::test_data(std::string("cad/") + c.mesh);
  if (!std::ifstream(base + ".off")) {
    TESS_REQUIRE_SHARED_DATA(shared);
    base = shared + "/cad/" + c.mesh;
  }
  const std::string mesh_file = base + ".off", ff_file = base + ".ff", fl_file = base + ".fl";
  for (const std::string& f : {mesh_file, ff_file, fl_file})
    if (!std::ifstream(f)) GTEST_SKIP() << f << " not found: skipping";
  if (c.pending) GTEST_SKIP() << c.mesh << " at k = " << c.k << " is not clean yet: " << c.pending;

  const input_mesh in = load_input(mesh_file, ff_file, fl_file);
  ASSERT_EQ(in.error, "");
  tess_test::temp_dir dir;
  const std::string out = dir.file("q.obj");
  // load_input's scale makes quad edges three mean triangle edges long.
  const pipeline_run r = run_pipeline(
      {"in_mesh=" + mesh_file, "in_ff=" + ff_file, "in_fl=" + fl_file, "scale=" + scale_text(in.scale * c.k / 3)}, out);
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
  size_t warned = 0;
  for (size_t at = 0; (at = r.result.err.find("-- [ WARNING ] feature line ", at)) != std::string::npos; ++at) ++warned;
  EXPECT_EQ(static_cast<double>(warned), lines - kept) << r.result.err;
  if (c.all_lines && kept != lines)
    failures += std::to_string(static_cast<size_t>(kept)) + " of " + std::to_string(static_cast<size_t>(lines)) +
                " feature lines kept\n";
  std::cout << c.mesh << " k " << c.k << ": " << r.report.summary() << ", feature recall " << recall.recall << "\n"
            << r.stage_lines();
  EXPECT_EQ(failures, "");
}

INSTANTIATE_TEST_SUITE_P(SharedCad, PipelineCad, testing::ValuesIn(CASES), case_name);

// Quads left folded after the repairs get shorter frames around them and a
// remeshing. The bundled rotor at 2.5 mean triangle edges leaves two such
// quads in its first pass, mended in one round, and so does the joint at 1.75. A
// run whose folds survived every round would refuse (exit 1, nothing written),
// naming the count of its best round.
TEST(FoldMending, RemeshesAroundFoldedQuadsAndRefusesAfterTheRounds)
{
  struct row {
    const char* part;
    double k;
    bool mended;
  };
  for (const row& c : {row{"rotor", 2.5, true}, row{"joint", 1.75, true}}) {
    SCOPED_TRACE(std::string(c.part) + " k " + std::to_string(c.k));
    input_mesh in;
    tess_test::temp_dir dir;
    const pipeline_run r = run_bundled_part(c.part, c.k, dir.file("q.obj"), in);
    ASSERT_EQ(in.error, "");
    // Each round: a line of counts, then one line per refinement naming an
    // input vertex by id and position and how far the frames were halved.
    std::istringstream lines(r.result.out);
    std::string line;
    const std::string head = "-- mend folded quads: ", place = "near vertex ";
    size_t rounds = 0, refinements = 0, fewest = 0, fewest_quads = 0;
    while (std::getline(lines, line)) {
      if (line.rfind(head, 0) != 0) continue;
      // A round's line: its counts (or a remeshing that was not manifold).
      if (line.find(", remeshing with shorter frames ") != std::string::npos) {
        ++rounds;
        EXPECT_TRUE(tess_test::contains(line, " (round " + std::to_string(rounds) + " of 3)")) << line;
        size_t folded = 0, quads = 0;
        std::string of;
        if (std::istringstream(line.substr(head.size())) >> folded >> of >> quads) {
          EXPECT_GT(folded, 0u) << line;
          if (fewest == 0 || folded < fewest) fewest = folded, fewest_quads = quads;
        }
        continue;
      }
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

// Folded quads the first try of the repairs leaves are mended in the same
// pass by the careful second try (free vertices untangled first): the bundled
// rotor at 1.75 mean triangle edges and the joint at 2.75 need no remeshing
// round for them.
TEST(FoldMending, CarefulRepairMendsWithoutARemeshing)
{
  struct row {
    const char* part;
    double k;
  };
  for (const row& c : {row{"rotor", 1.75}, row{"joint", 2.75}}) {
    SCOPED_TRACE(std::string(c.part) + " k " + std::to_string(c.k));
    input_mesh in;
    tess_test::temp_dir dir;
    const pipeline_run r = run_bundled_part(c.part, c.k, dir.file("q.obj"), in);
    ASSERT_EQ(in.error, "");
    EXPECT_EQ(hard_check_failures(r, in), "");
    size_t folded = 0;
    for (long q = 0; q < r.Q.cols(); ++q) folded += tolv::morse::quad_scaled_jacobian(r.V.data(), &r.Q(0, q)) <= 0;
    EXPECT_EQ(folded, 0u);
    const std::string careful = "(careful second try: ";
    const size_t at = r.result.out.find(careful);
    ASSERT_NE(at, std::string::npos) << r.result.out;
    EXPECT_GT(std::stoul(r.result.out.substr(at + careful.size())), 0u);
    EXPECT_FALSE(tess_test::contains(r.result.out, "-- mend folded quads: ")) << r.result.out;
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
