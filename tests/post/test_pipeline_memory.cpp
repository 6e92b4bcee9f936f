// The pipeline's memory estimate against the peak it measures, through the
// executable on the shared data (skipped when it is absent): every remeshing
// prints what it plans beyond what the process holds, before its work (its
// singular region at a likely size) and again once its field has given the
// region (before the region is refined); what the process held before the
// first plus the most one plans must lie between the run's peak (resident
// set, GNU time) and twice it. Cheap runs of fields and CAD
// parts at 1 to 3 mean edges (joint at 1 mean edge halves the frames along
// most of its lines in a later round), and bumpy at 20 mean edges, whose
// peak is the pre-refinement of about 400 000 quads on 2 496 faces. The CAD
// parts' frames are sized to their feature loops (joint at 2 and pipe at 3
// mean edges peaked at 2.6 and 2.3 times an estimate that planned with the
// frames as loaded). Blade at 2 mean edges peaks in the factor of its
// field's eigenvector start (a dense even mesh fills its factor about
// twice as much as a CAD part's graded one). Small runs' systems are
// under direct_max_unknowns: they neither load PETSc's libraries nor start
// MPI, and the estimate leaves them out; with the bound at 0 it counts them.
// Blade at 3 mean edges remeshes again to mend a lost line, beside what the
// first remeshing keeps (its second round peaked above a plan without
// that), and the dragon at 3 mean edges runs a coverage round on frames
// halved round a gap, which its field's curl-free lengths take back in part.
// Pinion at 1 and 2 mean edges look alike before their fields are solved,
// and their regions come out 11 900 and 23 900 faces; pinion,
// couplingdown and vase at 1 mean edge (regions far below the bound the
// frames give) were planned at 2.05, 2.53 and 1.93 to 2.01 times their peaks
// when the region was planned at that bound before the work.
// Helmet at 2 and 3 mean edges remeshes four and five times on frames
// halved round folds, each round's region larger than the last and far
// larger than its field's mesh (their last rounds peaked above a plan that
// counted what the rounds before keep by the field's mesh alone).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.hpp"

namespace {

struct memory_case {
  const char* name;
  const char* mesh;  // in the shared data folder, with its .ff (and .fl) beside it
  bool feature_lines;
  const char* scale;                     // k mean edges, as the shared tools' pipescale.py gives it
  const char* direct_max_unknowns = "";  // "" for the default
};

void PrintTo(const memory_case& c, std::ostream* os) { *os << c.name; }

class PipelineMemory : public ::testing::TestWithParam<memory_case> {};

TEST_P(PipelineMemory, EstimateBoundsThePeakWithinTwice)
{
  TESS_REQUIRE_SHARED_DATA(data);
  const memory_case& c = GetParam();
  tess_test::temp_dir dir;
  const std::string mesh = data + "/" + c.mesh;
  const std::string base = mesh.substr(0, mesh.rfind('.'));
  std::vector<std::string> args = {"-f",
                                   "%M",
                                   "-o",
                                   dir.file("time.txt"),
                                   tess_test::build_path("shell/tessaline"),
                                   "prog=pipeline",
                                   "in_mesh=" + mesh,
                                   "in_ff=" + base + ".ff",
                                   std::string("scale=") + c.scale,
                                   "out_quad=" + dir.file("q.obj")};
  if (c.feature_lines) args.push_back("in_fl=" + base + ".fl");
  if (*c.direct_max_unknowns) args.push_back(std::string("direct_max_unknowns=") + c.direct_max_unknowns);
  const tess_test::command_result r = tess_test::run_command("/usr/bin/time", args);
  ASSERT_EQ(r.status, 0) << r.err;

  // "-- memory estimate: about X MiB more than the H MiB held ...", once a
  // remeshing: what the process held before the first, plus the most that
  // one plans (a remeshing reuses the memory of the one before it).
  double held_first = -1, more_most = 0;
  std::istringstream lines(r.out);
  std::string line;
  const std::string head = "-- memory estimate: about ";
  while (std::getline(lines, line)) {
    if (line.rfind(head, 0) != 0) continue;
    std::istringstream fields(line.substr(head.size()));
    double more = 0, held = 0;
    std::string mib, more_word, than, the;
    ASSERT_TRUE(fields >> more >> mib >> more_word >> than >> the >> held) << line;
    if (held_first < 0) held_first = held;
    more_most = std::max(more_most, more);
  }
  ASSERT_GE(held_first, 0) << "no estimate printed";
  const double planned = held_first + more_most;
  double peak_kib = 0;
  std::ifstream time_file(dir.file("time.txt"));
  std::string text;
  while (time_file >> text) peak_kib = std::atof(text.c_str());  // the last word: the peak in KiB
  const double peak = peak_kib / 1024;
  ASSERT_GT(peak, 0);
  EXPECT_GE(planned, peak) << "estimate " << planned << " MiB, peak " << peak << " MiB";
  EXPECT_LE(planned, 2 * peak) << "estimate " << planned << " MiB, peak " << peak << " MiB";
}

INSTANTIATE_TEST_SUITE_P(Shared, PipelineMemory,
                         ::testing::Values(memory_case{"bumpy_1", "fields/bumpy.off", false, "0.397408"},
                                           memory_case{"bumpy_3", "fields/bumpy.off", false, "1.19222"},
                                           memory_case{"vase_1", "fields/vase.off", false, "0.0419724"},
                                           memory_case{"vase_2", "fields/vase.off", false, "0.0839448"},
                                           memory_case{"torus_2", "fields/torus.obj", false, "0.53759"},
                                           memory_case{"lilium_2", "fields/lilium.off", false, "0.08221"},
                                           memory_case{"bumpy_20", "fields/bumpy.off", false, "0.02"},
                                           memory_case{"joint_1", "cad/joint.off", true, "0.326808"},
                                           memory_case{"part_1", "cad/part.off", true, "0.146887"},
                                           memory_case{"dragknob_1", "cad/dragknob.off", true, "0.179469"},
                                           memory_case{"rotor_2", "cad/rotor.off", true, "0.192862"},
                                           memory_case{"pinion_1", "cad/pinion.off", true, "0.289428"},
                                           memory_case{"pinion_3", "cad/pinion.off", true, "0.868283"},
                                           memory_case{"couplingdown_1", "cad/couplingdown.off", true, "0.0553573"},
                                           memory_case{"spool_3", "cad/spool.off", true, "0.250227"},
                                           memory_case{"handle_2", "cad/handle.off", true, "0.11517"},
                                           memory_case{"joint_2", "cad/joint.off", true, "0.653616"},
                                           memory_case{"pipe_3", "cad/pipe.off", true, "1.18086"},
                                           memory_case{"blade_2", "cad/blade.off", true, "2.61539"},
                                           memory_case{"blade_3", "cad/blade.off", true, "3.92309"},
                                           memory_case{"dragon_3", "fields/dragon.off", false, "3.61346"},
                                           memory_case{"helmet_2", "cad/helmet.off", true, "0.146459"},
                                           memory_case{"helmet_3", "cad/helmet.off", true, "0.219689"},
                                           memory_case{"bumpy_1_cg", "fields/bumpy.off", false, "0.397408", "0"},
                                           memory_case{"lilium_2_cg", "fields/lilium.off", false, "0.08221", "0"},
                                           memory_case{"part_1_cg", "cad/part.off", true, "0.146887", "0"}),
                         [](const ::testing::TestParamInfo<memory_case>& info) { return info.param.name; });

// A run whose work fits before its field is solved but whose singular
// region would not (pinion at 2 mean edges: about 70 MiB planned before the
// work, 146 MiB once the region of 4 521 faces is known, against 92 MiB) is
// refused after the field, before the region is refined, in one line naming
// max_memory; nothing is written.
TEST(PipelineMemory, RegionBeyondTheLimitIsRefusedOnceKnown)
{
  TESS_REQUIRE_SHARED_DATA(data);
  tess_test::temp_dir dir;
  const std::string base = data + "/cad/pinion";
  const tess_test::command_result r = tess_test::run_command(
      tess_test::build_path("shell/tessaline"),
      {"prog=pipeline", "in_mesh=" + base + ".off", "in_ff=" + base + ".ff", "in_fl=" + base + ".fl", "scale=0.578856",
       "max_memory=0.09", "out_quad=" + dir.file("q.obj"), "out_report=" + dir.file("r.json")});
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.err.substr(0, r.err.find('\n')),
            "# [ ERROR ] the singular region of 4521 faces (about 42800.9 refined) would need about 0.1429 GiB, "
            "more than max_memory 0.09 GiB; a larger scale or max_memory may fit.");
  EXPECT_TRUE(tess_test::contains(r.out, "# get parametrization ...")) << "refused before the field was solved";
  for (const char* name : {"q.obj", "q.obj.fl", "r.json"})
    EXPECT_FALSE(std::filesystem::exists(dir.file(name))) << name;
}

}  // namespace
