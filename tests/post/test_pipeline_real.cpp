// The program "pipeline" through the executable on every mesh and field of the
// shared data folder, with quad edges about three triangle edges apart: a
// sound quad mesh without holes on every run, the quality figures reported.
// Runs are byte-for-byte repeatable, whatever the thread count. The dragon
// cases are long: they run only when TESS_LONG_TESTS is set.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "post/pipeline.hpp"
#include "tests/post/pipeline_fixtures.hpp"
#include "tests/support/solved_field.hpp"

namespace {

using namespace pipeline_test;

// A reference list of singular vertices: symmetry, count, then "vertex index"
// lines.
std::vector<size_t> read_sings(const std::string& path)
{
  std::ifstream in(path);
  size_t symmetry = 0, count = 0, v = 0;
  int index = 0;
  in >> symmetry >> count;
  std::vector<size_t> ids;
  while (in >> v >> index) ids.push_back(v);
  return ids;
}

class PipelineReal : public testing::TestWithParam<tess_test::field_pair> {};

TEST_P(PipelineReal, SoundQuadMeshWithoutHoles)
{
  TESS_REQUIRE_SHARED_DATA(shared);
  const std::string fields = shared + "/fields/";
  const std::string name = GetParam().first, mesh_file = fields + name, ff_file = fields + GetParam().second;
  for (const std::string& f : {mesh_file, ff_file})
    if (!std::ifstream(f)) GTEST_SKIP() << f << " not found: skipping";
  if (name == "dragon.off" && !std::getenv("TESS_LONG_TESTS"))
    GTEST_SKIP() << "long case: set TESS_LONG_TESTS to run it";

  const input_mesh in = load_input(mesh_file, ff_file);
  ASSERT_EQ(in.error, "");
  tess_test::temp_dir dir;
  const pipeline_run r =
      run_pipeline({"in_mesh=" + mesh_file, "in_ff=" + ff_file, "scale=" + scale_text(in.scale)}, dir.file("q.obj"));
  std::cout << tess_test::field_pair_name(GetParam()) << " scale " << in.scale << "\n" << r.stage_lines();
  std::string failures = hard_check_failures(r, in);
  const std::string field = GetParam().second;
  if ((field == "bumpy.ff" || field == "eight.ff" || field == "torus.ff") && r.report.inverted != 0)
    failures += std::to_string(r.report.inverted) + " inverted quads\n";
  std::cout << r.report.summary() << std::endl;
  ASSERT_EQ(failures, "");

  // Irregular vertices against the input field's singular vertices, 2 l apart.
  const double l = tess_test::mean_quad_edge_length(r.V, r.Q);
  const std::vector<size_t> sings = tess_test::singular_vertices(*in.mesh, in.ff);
  const std::vector<double> sing_points = tess_test::gather_points(*in.mesh->verts, sings);
  const std::vector<double> irregular_points = tess_test::gather_points(r.V, r.report.irregular);
  std::cout << "singular (field) " << sings.size() << ", irregular farther than 2l "
            << tess_test::count_farther_than(irregular_points, sing_points, 2 * l) << " (l " << l << ")" << std::endl;
  const std::string sings_file = fields + name.substr(0, name.find('.')) + ".sings";
  if (std::ifstream(sings_file)) {
    const std::vector<double> listed = tess_test::gather_points(*in.mesh->verts, read_sings(sings_file));
    const size_t without = tess_test::count_farther_than(listed, irregular_points, 2 * l);
    std::cout << "listed singular vertices with an irregular vertex within 2l: " << listed.size() / 3 - without << " / "
              << listed.size() / 3 << std::endl;
  }
}

INSTANTIATE_TEST_SUITE_P(SharedFields, PipelineReal, testing::ValuesIn(tess_test::shared_field_pairs()),
                         [](const testing::TestParamInfo<tess_test::field_pair>& info) {
                           return tess_test::field_pair_name(info.param);
                         });

// How closely the quads follow the field and cover the surface, per field
// and quad size k (quad edges about k triangle edges): the share of the surface whose faces the
// extraction flags and of the singular region re-meshed around them, against
// the field's singular vertices (+-1/2 counting twice) and the output's
// irregular interior vertices. Every run is sound without an inverted quad,
// and the flagged share stays a small part of the surface (a field whose
// frames turn against their faces once flagged 41-47 % of eight). The
// irregular interior vertices stay at or below the count each run reaches
// today; a change that raises one has lost some of the valence cleanup or of
// the frame scaling and fit to seamless gradients that spare the grid its
// dislocations. (Where the quads lost a part of the surface, horsers' legs,
// bumpy's tips at 1 mean edge and the dragon's spine, claw and horn tips at
// 1 and 2, the frames there are halved and the grading adds valence 3-5
// pairs: those counts are of the covered result. The dragon's were 431 and
// 178 while its first remeshing stood with a tip 6 to 8 quad edges off; now
// 571 and 306, in three field solves each.)
struct follow_case {
  tess_test::field_pair pair;
  int k;
  size_t irregular_at_most;
};

double share_after(const std::string& out, const std::string& label)
{
  const size_t at = out.find(label);
  return at == std::string::npos ? -1.0 : std::atof(out.c_str() + at + label.size());
}

class PipelineFollowsField : public testing::TestWithParam<follow_case> {};

TEST_P(PipelineFollowsField, FlaggedShareAndIrregularVertices)
{
  TESS_REQUIRE_FIELD_PAIR(GetParam().pair, mesh_file, ff_file);
  const input_mesh in = load_input(mesh_file, ff_file);
  ASSERT_EQ(in.error, "");
  const double scale = in.scale * GetParam().k / 3.0;
  tess_test::temp_dir dir;
  const pipeline_run r =
      run_pipeline({"in_mesh=" + mesh_file, "in_ff=" + ff_file, "scale=" + scale_text(scale)}, dir.file("q.obj"));
  ASSERT_EQ(hard_check_failures(r, in), "");
  EXPECT_EQ(r.report.inverted, 0u);

  const double flagged = share_after(r.result.out, "-- SR triangle area  : ");
  const double region = share_after(r.result.out, "  SR area Percentage : ");
  const size_t singular = tolv::surf_frame::weighted_singular_vertices(*in.mesh, in.ff);
  std::cout << tess_test::field_pair_name(GetParam().pair) << " k " << GetParam().k << ": " << r.report.quads
            << " quads, irregular interior " << r.report.irregular_interior << " (field singular " << singular
            << ", 1.5 x + 4 = " << 1.5 * static_cast<double>(singular) + 4 << "), flagged " << flagged << " %, region "
            << region << " %, SJ min " << r.report.sj_min << " mean " << r.report.sj_avg << ", grid dislocations "
            << share_after(r.result.out, "grid_dislocations=") << ", irregular the region's rims call for "
            << share_after(r.result.out, "forced_irregular=") << std::endl;
  EXPECT_LE(r.report.irregular_interior, GetParam().irregular_at_most);
  // The quads cover the surface (no leg or tip lost) and lie on it, with
  // every vertex on it, by the summary's own figures.
  const double uncovered = share_after(r.result.out, "uncovered_h="),
               off = share_after(r.result.out, "vertex_distance_h="),
               stray = share_after(r.result.out, "off_surface_h=");
  EXPECT_GE(uncovered, 0.0) << r.result.out.substr(0, 2000);
  EXPECT_LE(uncovered, GetParam().k < 3 ? 1.0 : 1.5);
  EXPECT_LE(off, 0.01);
  EXPECT_GE(stray, 0.0) << r.result.out.substr(0, 2000);
  EXPECT_LE(stray, 1.0);
  EXPECT_GE(flagged, 0.0) << r.result.out.substr(0, 2000);
  EXPECT_LT(flagged, 10.0);
  EXPECT_GE(region, flagged);
}

std::vector<follow_case> follow_cases()
{
  struct field_figures {
    tess_test::field_pair pair;
    size_t irregular[3];  // at k = 1, 2, 3
  };
  const field_figures fields[] = {
      {{"bumpy.off", "bumpy.ff"}, {14, 8, 22}},      {{"vase.off", "vase.ff"}, {6, 4, 13}},
      {{"eight.off", "eight.ff"}, {31, 26, 30}},     {{"horsers.off", "horsers.ff"}, {44, 51, 48}},
      {{"lilium.off", "lilium.ff"}, {10, 14, 11}},   {{"torus.obj", "torus.ff"}, {10, 35, 18}},
      {{"dragon.off", "dragon.ff"}, {571, 306, 90}},
  };
  std::vector<follow_case> cases;
  for (const field_figures& f : fields)
    for (int k = 1; k <= 3; ++k) cases.push_back({f.pair, k, f.irregular[k - 1]});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(SharedFields, PipelineFollowsField, testing::ValuesIn(follow_cases()),
                         [](const testing::TestParamInfo<follow_case>& info) {
                           return tess_test::field_pair_name(info.param.pair) + "_k" + std::to_string(info.param.k);
                         });

// Sets OMP_NUM_THREADS while it lives; the child processes inherit it.
class thread_count {
 public:
  thread_count() : had_(std::getenv("OMP_NUM_THREADS") != nullptr), saved_(had_ ? std::getenv("OMP_NUM_THREADS") : "")
  {}
  ~thread_count()
  {
    if (had_)
      setenv("OMP_NUM_THREADS", saved_.c_str(), 1);
    else
      unsetenv("OMP_NUM_THREADS");
  }
  void set(const char* n) { setenv("OMP_NUM_THREADS", n, 1); }

 private:
  bool had_;
  std::string saved_;
};

// Two runs, and runs on one, two and eight threads, write the same bytes
// (OMP_NUM_THREADS also sets OpenBLAS's thread count, unless the programs
// hold it). The CAD part with its feature lines has the feature repair's two
// tries cleaned side by side.
struct repeat_case {
  const char* folder;
  const char* mesh;
  const char* ff;
  const char* fl;  // "" for none
};

class PipelineRepeatable : public testing::TestWithParam<repeat_case> {};

TEST_P(PipelineRepeatable, SameBytesOnEveryRunAndThreadCount)
{
  TESS_REQUIRE_SHARED_DATA(shared);
  const repeat_case& c = GetParam();
  const std::string folder = shared + "/" + c.folder + "/", mesh_file = folder + c.mesh, ff_file = folder + c.ff,
                    fl_file = *c.fl ? folder + c.fl : "";
  for (const std::string& f : {mesh_file, ff_file, fl_file})
    if (!f.empty() && !std::ifstream(f)) GTEST_SKIP() << f << " not found: skipping";
  const input_mesh in = load_input(mesh_file, ff_file, fl_file);
  ASSERT_EQ(in.error, "");
  tess_test::temp_dir dir;
  std::vector<std::string> args = {"in_mesh=" + mesh_file, "in_ff=" + ff_file, "scale=" + scale_text(in.scale)};
  if (!fl_file.empty()) args.push_back("in_fl=" + fl_file);
  thread_count env;
  std::vector<std::string> outputs;
  const std::vector<const char*> counts = {"8", "8", "1", "2"};
  for (const char* threads : counts) {
    env.set(threads);
    const std::string out = dir.file("q" + std::to_string(outputs.size()) + ".obj");
    const pipeline_run r = run_pipeline(args, out);
    ASSERT_EQ(r.result.status, 0) << r.result.err;
    outputs.push_back(tess_test::read_file(out) + "\n--fl--\n" + tess_test::read_file(out + ".fl"));
  }
  EXPECT_TRUE(outputs[0] == outputs[1]) << "two runs on eight threads differ";
  for (size_t k = 2; k < counts.size(); ++k)
    EXPECT_TRUE(outputs[0] == outputs[k]) << counts[k] << " and eight threads differ";
}

INSTANTIATE_TEST_SUITE_P(SharedFields, PipelineRepeatable,
                         testing::Values(repeat_case{"fields", "bumpy.off", "bumpy.ff", ""},
                                         repeat_case{"fields", "vase.off", "vase.ff", ""},
                                         repeat_case{"cad", "dragknob.off", "dragknob.ff", "dragknob.fl"}),
                         [](const testing::TestParamInfo<repeat_case>& info) {
                           const std::string folder = info.param.folder;
                           return (folder == "fields" ? "" : folder + "_") +
                                  tess_test::field_pair_name(tess_test::field_pair{info.param.mesh, info.param.ff});
                         });

// Scales too coarse for the torus with two singularities, through the
// executable (each run a process of its own, as a user runs it). Without the
// topology guard (keep_topology=0) a run that leaves no quad (two quads on the
// same four vertices, removed as doubled) or a mesh that is no surface (an
// edge in four quads) fails and writes nothing; with it the frames are halved
// around the tube and the torus is kept.
TEST(PipelineRealCoarse, TooCoarseForTheSurface)
{
  TESS_REQUIRE_SHARED_DATA(dir);
  struct coarse_case {
    const char* scale;
    const char* keep_topology;
    int status;
    const char* line;
  };
  const std::vector<coarse_case> cases = {
      {"0.81", "0", 1, "# [ ERROR ] no quad is left: the quad mesh is empty; "},
      {"0.6", "0", 1, "# [ ERROR ] the quad mesh is not manifold: edge "},
      // Here the region quads once tied two regular vertices together: a
      // mesh of Euler characteristic 1. Now a torus, without the warning.
      {"0.55", "0", 0, ""},
      {"0.81", "1", 0, ""},
      {"0.6", "1", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.scale) + " keep_topology=" + c.keep_topology);
    tess_test::temp_dir out;
    const pipeline_run r =
        run_pipeline({"in_mesh=" + dir + "/fields/torus.obj", "in_ff=" + dir + "/fields/torus_twosings.ff",
                      std::string("scale=") + c.scale, std::string("keep_topology=") + c.keep_topology},
                     out.file("torus.obj"));
    EXPECT_EQ(r.result.status, c.status) << r.result.err;
    EXPECT_TRUE(tess_test::contains(r.result.err, c.line)) << r.result.err;
    EXPECT_EQ(tess_test::contains(r.result.err, "the quad mesh has Euler characteristic"), false) << r.result.err;
    EXPECT_EQ(access(out.file("torus.obj").c_str(), F_OK) == 0, c.status == 0);
    if (c.status == 0) {
      EXPECT_EQ(r.report.chi, 0);
      EXPECT_EQ(r.report.boundary_loops, 0);
      EXPECT_EQ(tess_test::contains(r.result.out, "-- keep topology: "), std::string(c.keep_topology) == "1")
          << r.result.out;
    }
  }
}

// The PETSc module (a hundred libraries, and MPI under it) is loaded by the
// first solve that needs it: a run whose field is solved at its start point
// (the pipe's frames have no singularity) never loads it, nor does a run whose
// nonlinear passes and singular region take steps on systems of at most
// direct_max_unknowns unknowns (131 072 by default; the torus: 2 304; part
// with its region), by a Cholesky factor; steps on a larger one go to
// conjugate gradients and load it. psi_simple loads it while its first stages
// run unless the mesh has at most a quarter of the bound's vertices. The
// dynamic loader's own trace (LD_DEBUG=files) tells what was loaded.
TEST(PipelineRealSolverLibraries, LoadedOnlyWhenASolveNeedsThem)
{
  TESS_REQUIRE_SHARED_DATA(dir);
  const struct {
    const char* prog;
    const char* mesh;
    const char* ff;
    const char* fl;
    const char* scale;
    const char* direct_max_unknowns;  // "" for the default
    bool steps;
    bool loads;
  } cases[] = {
      {"pipeline", "cad/pipe.off", "cad/pipe.ff", "cad/pipe.fl", "0.393621", "", false, false},
      {"pipeline", "cad/part.off", "cad/part.ff", "cad/part.fl", "0.146887", "", true, false},
      {"pipeline", "fields/torus.obj", "fields/torus.ff", "", "0.53759", "", true, false},
      {"pipeline", "fields/torus.obj", "fields/torus.ff", "", "0.53759", "2304", true, false},
      {"pipeline", "fields/torus.obj", "fields/torus.ff", "", "0.53759", "2303", true, true},
      {"psi_simple", "fields/torus.obj", "fields/torus.ff", "", "0.53759", "", true, false},
      {"psi_simple", "fields/torus.obj", "fields/torus.ff", "", "0.53759", "2304", true, false},
      {"psi_simple", "fields/torus.obj", "fields/torus.ff", "", "0.53759", "2303", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.prog) + " " + c.mesh + " direct_max_unknowns=" + c.direct_max_unknowns);
    tess_test::temp_dir out;
    std::vector<std::string> args = {"LD_DEBUG=files",
                                     tess_test::build_path("shell/tessaline"),
                                     std::string("prog=") + c.prog,
                                     "in_mesh=" + dir + "/" + c.mesh,
                                     "in_ff=" + dir + "/" + c.ff,
                                     std::string("scale=") + c.scale};
    args.push_back(std::string(c.prog) == "pipeline" ? "out_quad=" + out.file("q.obj") : "out_psi=" + out.file("psi"));
    if (*c.fl) args.push_back("in_fl=" + dir + "/" + c.fl);
    if (*c.direct_max_unknowns) args.push_back(std::string("direct_max_unknowns=") + c.direct_max_unknowns);
    const tess_test::command_result r = tess_test::run_command("/usr/bin/env", args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(tess_test::contains(r.out, "-- The start point is returned without a step."), !c.steps) << r.out;
    EXPECT_EQ(tess_test::contains(r.out, "-- nX, nF: 2304, "), c.steps && !*c.fl) << r.out;
    EXPECT_EQ(tess_test::contains(r.err, "libtessaline-petsc.so"), c.loads);
    EXPECT_EQ(tess_test::contains(r.err, "libmpi"), c.loads);
  }
}

}  // namespace
