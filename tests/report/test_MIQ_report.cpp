// The program MIQ_report: its two table files, the error files it leaves and
// its failure codes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "report/MIQ_report.hpp"
#include "report/quad_info.hpp"
#include "tests/report/report_fixtures.hpp"

using namespace report_test;

namespace {

// Runs MIQ_report on the files that grid_run writes. The tests expect the model name "grid_run" to
// appear as "grid-run" in the tables and error files.
struct miq_run : grid_run {
  miq_run()
  {
    // With "fl" set to "none" the run succeeds. A path to a missing file fails with 2987 instead.
    // "out_report" is a path prefix: the tables become out_full_data.tex and out_simple_data.tex,
    // and the error files become out-ME.tex, out-AE.tex and so on.
    options = {{"tri", dir.file("grid.obj")},  {"mesh", "grid_run"}, {"quad", dir.file("quad.off")},
               {"ff", dir.file("grid.ff")},    {"fl", "none"},       {"param", dir.file("param.off")},
               {"out_report", dir.file("out")}};
  }
  // Binds MIQ_report so callers pass only the options they change. Every other option keeps the
  // value set in the constructor.
  tess_test::captured run(const std::map<std::string, std::string>& changes = {}) const
  {
    return grid_run::run(tolv::morse::MIQ_report, changes);
  }
};

}  // namespace

TEST(MIQReport, TableFilesMatchTheGoldenFiles)
{
  const miq_run r;
  // The default run, with no options changed.
  const auto c = r.run();
  ASSERT_EQ(c.code, 0) << c.err;
  for (const std::string type : {"full", "simple"}) {
    SCOPED_TRACE(type);
    EXPECT_EQ(tess_test::read_file(r.dir.file("out_" + type + "_data.tex")),
              tess_test::read_file(tess_test::test_data("report/miq_grid_" + type + "_data.tex")));
  }
  // The row that MIQ_report echoes after FULL_TABLE_TITLE is the golden full table's second line
  // with its last three characters dropped. This checks the printed row against the same numbers
  // as the file.
  const std::string golden = tess_test::read_file(tess_test::test_data("report/miq_grid_full_data.tex"));
  const std::string row = golden.substr(golden.find('\n') + 1);
  EXPECT_EQ(grid_run::echoed_row(c.out, tolv::morse::FULL_TABLE_TITLE), row.substr(0, row.size() - 3));
  // The parameterisation's error files carry the model name and no label.
  EXPECT_TRUE(tess_test::contains(tess_test::read_file(r.dir.file("out-ME.tex")), "title=\\small{grid-run},"));
  // These three error files are only checked for existence, not content.
  for (const char* file : {"out-AE.tex", "out-ME.vtk", "out-AE.vtk"})
    EXPECT_TRUE(std::ifstream(r.dir.file(file)).good()) << file;
}

// The frame scale reaches the errors: frames of length 1 map onto the unit
// axes up to the 45-degree turn, so the metric error is 0 and the alignment
// error sqrt(4 - 2 sqrt 2).
TEST(MIQReport, ScaledFrames)
{
  // Scale 2 turns the fixture's frames of length 0.5 into frames of length 1. The alignment error
  // is then sqrt(4 - 2 sqrt 2) = sqrt(1.1716) ≈ 1.082, which the row must show.
  const miq_run r;
  const auto c = r.run({{"scale", "2"}});
  ASSERT_EQ(c.code, 0) << c.err;
  const std::string simple = tess_test::read_file(r.dir.file("out_simple_data.tex"));
  // The counts that open the row must not depend on the frame scale.
  EXPECT_TRUE(tess_test::contains(simple, "grid-run & 8 & 4 & 1 & 0 & 4 & ")) << simple;
  EXPECT_TRUE(tess_test::contains(simple, " & 1.082 & - & - & -\\\\\n")) << simple;
}

TEST(MIQReport, FailureCodes)
{
  const miq_run r;
  const std::string missing = r.dir.file("missing");
  // Writes sliver.obj/.ff, sym2.ff and seven.ff into r's folder for the rows below.
  r.write_bad_inputs();
  // Parameter meshes of quads and of fewer faces.
  write_quads_off(r.dir.file("quad_param.off"), grid(2, 2));
  write_off(r.dir.file("few.off"), verts_of({0, 0, 0, 1, 0, 0, 0, 1, 0}), {{0, 1, 2}});
  // Table files that cannot be written: folders in their place.
  const miq_run full_blocked, simple_blocked;
  // mkdir returns 0 on success, so the blocking folder is in place before the runs.
  ASSERT_EQ(mkdir(full_blocked.dir.file("out_full_data.tex").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(simple_blocked.dir.file("out_simple_data.tex").c_str(), 0755), 0);

  // err is a substring the standard error must contain. An empty err matches any output.
  struct row {
    const char* name;
    const miq_run* run;
    std::map<std::string, std::string> changes;
    int code;
    std::string err;
  };
  // Most rows share r and change one option, so each row isolates one failing input. Two named
  // constants stand in for codes that are given as plain numbers elsewhere.
  const std::vector<row> rows = {
      {"triangle mesh missing", &r, {{"tri", missing}}, 1, "# [ ERROR ] create mesh ERROR!\n"},
      {"feature lines missing", &r, {{"fl", missing}}, 2987, ""},
      {"no quad mesh: a file named null", &r, {{"quad", "null"}}, 3003, ""},
      {"quad mesh of triangles", &r, {{"quad", r.dir.file("grid.obj")}}, 3003, "-- [ ERROR ] not valid quad mesh: "},
      {"frames missing", &r, {{"ff", missing}}, 3010, ""},
      {"frame symmetry 2", &r, {{"ff", r.dir.file("sym2.ff")}}, 3010, ""},
      {"frames of another face count",
       &r,
       {{"ff", r.dir.file("seven.ff")}},
       3010,
       "-- [ ERROR ] the frame field is not compatible with the mesh.\n"},
      {"degenerate triangle",
       &r,
       {{"tri", r.dir.file("sliver.obj")}, {"ff", r.dir.file("sliver.ff")}},
       3014,
       "-- [ ERROR ] can not calculate the singular number.\n"},
      {"parameter mesh missing", &r, {{"param", missing}}, 3023, ""},
      {"parameter mesh of quads",
       &r,
       {{"param", r.dir.file("quad_param.off")}},
       3023,
       "-- [ ERROR ] the parameter mesh " + r.dir.file("quad_param.off") + " is not a triangle mesh.\n"},
      {"parameter mesh of fewer faces",
       &r,
       {{"param", r.dir.file("few.off")}},
       tolv::morse::miq_report_code::param_statistics,
       "-- [ ERROR ] the parameterisation is not compatible with the mesh.\n"},
      {"error files cannot be written",
       &r,
       {{"out_report", r.dir.file("no/out")}},
       tolv::morse::miq_report_code::param_statistics,
       ""},
      {"full table file", &full_blocked, {}, 3066, "-- [ ERROR ] can not open the file: "},
      {"simple table file", &simple_blocked, {}, 3068, "-- [ ERROR ] can not open the file: "},
  };
  for (const row& t : rows) {
    SCOPED_TRACE(t.name);
    // Each row runs on its own fixture, which matters for the two blocked-table rows.
    const auto c = t.run->run(t.changes);
    EXPECT_EQ(c.code, t.code) << c.err;
    EXPECT_TRUE(tess_test::contains(c.err, t.err)) << c.err;
    // A failure before the table stage must leave no full table behind. None of r's rows succeed,
    // so r's folder never gets one, and the check stays meaningful across rows.
    if (t.code < 3066) {
      EXPECT_FALSE(std::ifstream(t.run->dir.file("out_full_data.tex")).good());
    }
  }
  // A failing simple table leaves the full one in place.
  EXPECT_TRUE(tess_test::contains(tess_test::read_file(simple_blocked.dir.file("out_full_data.tex")), "grid-run & 8"));
}
