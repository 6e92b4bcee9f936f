// The program morse2d_report_data: its four files, the paired cells of the
// uncorrected field and of the run without remeshing, the time cells and its
// failure codes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "report/morse2d_report_data.hpp"
#include "report/quad_info.hpp"
#include "tests/report/report_fixtures.hpp"

using namespace report_test;

namespace {

// These are the options for a full run over grid_run's folder. Input files live in dir, and the
// periodic-field log is the shared three-solve log. fl is none and RR unused, and rows below
// override single options with null or missing paths.
struct whole_run : grid_run {
  whole_run()
  {
    options = {{"tri", dir.file("grid.obj")},
               {"mesh", "grid_run"},
               {"quad", dir.file("quad.off")},
               {"quad_fl", dir.file("quad.fl")},
               {"ori_ff", dir.file("ori.ff")},
               {"ff", dir.file("grid.ff")},
               {"fl", "none"},
               {"RR", "unused"},
               {"param", dir.file("grid.pm")},
               {"psi_log", tess_test::test_data("report/psi_three_solves.log")},
               {"param_log", dir.file("param.log")},
               {"tessaline_log", dir.file("tess.log")},
               {"quad2", dir.file("quad2.off")},
               {"out_report", dir.file("out")}};
  }
  // changes lists the options a row overrides for this run. The object is const, so all rows of a
  // test share one folder.
  tess_test::captured run(const std::map<std::string, std::string>& changes = {}) const
  {
    return grid_run::run(tolv::morse::morse2d_report_data, changes);
  }
  // Skips the title line of the simple table, leaving only the data row.
  std::string simple_row() const
  {
    const std::string text = tess_test::read_file(dir.file("out_simple_data.tex"));
    return text.substr(text.find('\n') + 1);
  }
};

}  // namespace

TEST(Morse2dReport, FourFilesMatchTheGoldenFiles)
{
  const whole_run r;
  const auto c = r.run();
  ASSERT_EQ(c.code, 0) << c.err;
  // Each of the four .tex files must match its golden file byte for byte.
  for (const std::string file : {"full_data", "simple_data", "full", "simple"}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(tess_test::read_file(r.dir.file("out_" + file + ".tex")),
              tess_test::read_file(tess_test::test_data("report/morse2d_grid_" + file + ".tex")));
  }
  const std::string golden = tess_test::read_file(tess_test::test_data("report/morse2d_grid_full_data.tex"));
  const std::string row = golden.substr(golden.find('\n') + 1);
  // The row echoed to standard output is the file's data row without its last three characters,
  // the two backslashes and newline that end a LaTeX row.
  EXPECT_EQ(grid_run::echoed_row(c.out, tolv::morse::FULL_TABLE_TITLE), row.substr(0, row.size() - 3));
  // The Psi times 15.5 / 65.25 come from the three-solve log's time line. The Sum line includes
  // the other logs too, and its real value 98.25 is the time cell of the simple row.
  for (const char* line : {"-- scale : 1\n", "-- Quad info (vn|fn|en): 9 | 4 | 12\n", "-- Bounding box: 2.82843\n",
                           "-- Psi    (C/R) : 15.5 / 65.25\n", "-- Sum    (C/R) : 38.5/98.25\n"})
    EXPECT_TRUE(tess_test::contains(c.out, line)) << line;
  // Error files of both fields, the uncorrected one labelled "ori".
  EXPECT_TRUE(tess_test::contains(tess_test::read_file(r.dir.file("out-oriME.tex")), "\\legend{\\tiny{oriM.D.}}"));
  // Both fields get error files, and only the uncorrected field's files carry the ori prefix.
  for (const char* file : {"out-ME.tex", "out-AE.tex", "out-ME.vtk", "out-AE.vtk", "out-oriAE.tex", "out-oriAE.vtk"})
    EXPECT_TRUE(std::ifstream(r.dir.file(file)).good()) << file;
}

TEST(Morse2dReport, CellsOfMissingSources)
{
  whole_run r;
  // untimed.log has no GNU time line. bare.log has only a time line (cpu 20+1=21, real 30 s) and
  // no singular-region lines.
  tess_test::write_file(r.dir.file("untimed.log"), "-- no time line here\n");
  tess_test::write_file(r.dir.file("bare.log"), "20.00user 1.00system 0:30.00elapsed 70%CPU\n");
  struct row {
    const char* name;
    std::map<std::string, std::string> changes;
    std::string simple;  // the simple row
    std::string full;    // a part of the full row
    std::string out;     // a part of the standard output
  };
  // Traced: without an uncorrected field, the error cells lose their bracketed second value, so
  // 0.7071(1.414) becomes 0.7071. A missing field file behaves the same but warns on stderr rather
  // than noting on stdout. A log without a time line makes its own cell and the Sum -1/-1, and the
  // simple time cell -1. A log without singular-region lines gives 0 in those cells, not -1.
  const std::vector<row> rows = {
      {"no uncorrected field: single error values",
       {{"ori_ff", "null"}},
       "grid-run & 8 & 4(1) & 1(0.8944) & 0 & 4(4) & 0.7071 & 1.042 & 12.5 & 98.25 & 70.71\\\\\n",
       " & 4(4) & 0.7071/0.7071 & 1.042/1.042 & 2/25 &15 & ",
       "-- There is no original frame field (no curl-correction) !\n"},
      {"uncorrected field missing: a warning, single values",
       {{"ori_ff", r.dir.file("missing.ff")}},
       "grid-run & 8 & 4(1) & 1(0.8944) & 0 & 4(4) & 0.7071 & 1.042 & 12.5 & 98.25 & 70.71\\\\\n",
       " & 0.7071/0.7071 & 1.042/1.042 & ",
       ""},
      {"no second quad mesh",
       {{"quad2", "null"}},
       "grid-run & 8 & 4(0) & 1(-1) & 0 & 4(0) & 0.7071(1.414) & 1.042(1.414) & 12.5 & 98.25 & 70.71\\\\\n",
       "grid-run & 8 & 1 & 4(0) & 1 & 1/1(-1) & 0 & 0 & 4(0) & ",
       ""},
      {"a log without a time line: -1/-1, Time -1",
       {{"param_log", r.dir.file("untimed.log")}},
       "grid-run & 8 & 4(1) & 1(0.8944) & 0 & 4(4) & 0.7071(1.414) & 1.042(1.414) & 12.5 & -1 & 70.71\\\\\n",
       " & 12.5 & 15.5/65.25 & -1/-1 & 21/30 & ",
       "-- Sum    (C/R) : -1/-1\n"},
      {"a pipeline log without singular-region lines",
       {{"tessaline_log", r.dir.file("bare.log")}},
       "grid-run & 8 & 4(1) & 1(0.8944) & 0 & 4(4) & 0.7071(1.414) & 1.042(1.414) & 0 & 98.25 & 70.71\\\\\n",
       " & 0/0 &15 & 0 & ",
       ""},
  };
  for (const row& t : rows) {
    SCOPED_TRACE(t.name);
    const auto c = r.run(t.changes);
    ASSERT_EQ(c.code, 0) << c.err;
    EXPECT_EQ(r.simple_row(), t.simple);
    EXPECT_TRUE(tess_test::contains(grid_run::echoed_row(c.out, tolv::morse::FULL_TABLE_TITLE), t.full)) << c.out;
    EXPECT_TRUE(tess_test::contains(c.out, t.out)) << c.out;
  }
  // The run is repeated to read the warning that the second row leaves on stderr; the table itself
  // checks only stdout.
  const auto c = r.run({{"ori_ff", r.dir.file("missing.ff")}});
  EXPECT_TRUE(tess_test::contains(
      c.err, "-- [ WARNING ] can not read original frame, maybe there is no such file! " + r.dir.file("missing.ff")));
}

TEST(Morse2dReport, FailureCodes)
{
  const whole_run r;
  const std::string missing = r.dir.file("missing");
  r.write_bad_inputs();
  // A pm file of one face.
  pelmora::matrix::matrix<double> uv(2, 3);
  pelmora::matrix::matrix<size_t> one(3, 1);
  one(0) = 0, one(1) = 1, one(2) = 2;
  tolv::morse::write_pm_with_binary(r.dir.file("one.pm"), uv, one);
  // Output files that cannot be written: folders in their place.
  std::vector<std::unique_ptr<whole_run>> blocked;
  // Each blocked output gets its own whole_run, so every folder blocks exactly one file and the
  // rest of the run is unchanged.
  for (const char* file :
       {"out-oriME.tex", "out_full_data.tex", "out_simple_data.tex", "out_full.tex", "out_simple.tex"}) {
    blocked.push_back(std::make_unique<whole_run>());
    EXPECT_EQ(mkdir(blocked.back()->dir.file(file).c_str(), 0755), 0);
  }

  struct row {
    const char* name;
    const whole_run* run;
    std::map<std::string, std::string> changes;
    int code;
    std::string err;
  };
  // Codes in this table rise in row order. An empty err string matches any output, so those rows
  // check only the code. psi_log set to null is opened as an ordinary file name by the time
  // reader, which gives 2470 rather than the missing-file code 2463.
  const std::vector<row> rows = {
      {"no quad mesh", &r, {{"quad", "null"}}, 1, "-- [ ERROR ] the quad mesh is NULL.\n"},
      {"triangle mesh missing", &r, {{"tri", missing}}, 1, "# [ ERROR ] create mesh ERROR!\n"},
      {"triangle feature lines", &r, {{"fl", missing}}, 2321, ""},
      {"quad feature lines", &r, {{"quad_fl", missing}}, 2327, ""},
      {"quad mesh missing", &r, {{"quad", missing}}, 2340, ""},
      {"quad mesh of triangles", &r, {{"quad", r.dir.file("grid.obj")}}, 2340, "-- [ ERROR ] not valid quad mesh: "},
      {"second quad mesh", &r, {{"quad2", missing}}, 2358, ""},
      {"frames missing", &r, {{"ff", missing}}, 2384, ""},
      {"frame symmetry 2", &r, {{"ff", r.dir.file("sym2.ff")}}, 2384, ""},
      {"frames of another face count",
       &r,
       {{"ff", r.dir.file("seven.ff")}},
       2384,
       "-- [ ERROR ] the frame field is not compatible with the mesh.\n"},
      {"degenerate triangle",
       &r,
       {{"tri", r.dir.file("sliver.obj")}, {"ff", r.dir.file("sliver.ff")}},
       2412,
       "-- [ ERROR ] can not calculate the singular number.\n"},
      {"pm file missing", &r, {{"param", missing}}, 2416, ""},
      {"pipeline log missing", &r, {{"tessaline_log", missing}}, 2441, "-- [ ERROR ] can not open file: " + missing},
      {"pm file of another mesh",
       &r,
       {{"param", r.dir.file("one.pm")}},
       2452,
       "-- [ ERROR ] the parameterisation is not compatible with the mesh.\n"},
      {"uncorrected error file", blocked[0].get(), {}, 2458, ""},
      {"periodic-field log missing", &r, {{"psi_log", missing}}, 2463, "# [ ERROR ] can not open file: " + missing},
      {"periodic-field log \"null\": no times",
       &r,
       {{"psi_log", "null"}},
       2470,
       "-- [ ERROR ] can not open the file: null"},
      {"parameterisation log missing", &r, {{"param_log", missing}}, 2471, "-- [ ERROR ] can not open the file: "},
      {"full table file", blocked[1].get(), {}, 2542, "-- [ ERROR ] can not open the file: "},
      {"simple table file", blocked[2].get(), {}, 2544, "-- [ ERROR ] can not open the file: "},
      {"full page", blocked[3].get(), {}, 2549, "-- [ ERROR ] can not open file : "},
      {"simple page", blocked[4].get(), {}, 2552, "-- [ ERROR ] can not open file : "},
  };
  for (const row& t : rows) {
    SCOPED_TRACE(t.name);
    const auto c = t.run->run(t.changes);
    EXPECT_EQ(c.code, t.code) << c.err;
    EXPECT_TRUE(tess_test::contains(c.err + c.out, t.err)) << c.err;
    // Codes below 2542, the code for the full table file, must leave no full table file behind.
    if (t.code < 2542) {
      EXPECT_FALSE(std::ifstream(t.run->dir.file("out_full_data.tex")).good());
    }
  }
  // Files written before a failure stay.
  EXPECT_TRUE(std::ifstream(blocked[4]->dir.file("out_full.tex")).good());
}
