// The program "quad_info": its table files, echo lines and failure codes.
#include <gtest/gtest.h>

#include <boost/property_tree/ptree.hpp>

#include <cmath>
#include <fstream>
#include <map>

#include "report/quad_info.hpp"
#include "tests/report/report_fixtures.hpp"
#include "mesh/vec3.hpp"

using namespace report_test;

namespace {

// One small result: the cone fan (one singular vertex, a feature line along
// y = 0) and a 2 x 2 quad grid over the same square (feature line y = 1),
// with the three run logs.
struct run_files {
  tess_test::temp_dir dir;
  // Default option values, one per key. run overrides some of them for a single call.
  std::map<std::string, std::string> options;

  run_files()
  {
    // make_fan returns a mesh together with its frames; both are written as an OBJ and a frame
    // file.
    const fan cone = make_fan(8, [](size_t i) { return i * tolv::pi / 16; });
    tess_test::write_mesh_with_field(cone.m, dir.file("fan.obj"), dir.file("fan.ff"));
    quad_mesh q = grid(2, 2);
    // Every coordinate is first shifted by -1, then z is reset to 0, so only x and y keep the
    // shift.
    for (double& x : q.V) x -= 1;
    for (long v = 0; v < q.V.cols(); ++v) q.V(2, v) = 0;
    write_quads_off(dir.file("quad.off"), q);
    // This feature-line layout has the line count, then each line's length and ids on one row: 3
    // ids, 5 0 1.
    tess_test::write_file(dir.file("fan.fl"), "1\n3 5 0 1\n");
    tess_test::write_file(dir.file("quad.fl"), "1\n3 6 7 8\n");
    // In the timing lines, user + system is the CPU figure and elapsed the real one. The echo
    // therefore shows 2 / 3 for param and 21 / 30 for tess.
    tess_test::write_file(dir.file("param.log"), "-- param\n1.50user 0.50system 0:03.00elapsed 66%CPU (0avgtext)k\n");
    tess_test::write_file(dir.file("tess.log"), "20.00user 1.00system 0:30.00elapsed 70%CPU (0avgtext)k\n");
    options = {{"tri", dir.file("fan.obj")},
               {"mesh_name", "cone_fan"},
               {"quad", dir.file("quad.off")},
               {"quad_fl", dir.file("quad.fl")},
               {"ff", dir.file("fan.ff")},
               {"fl", dir.file("fan.fl")},
               {"psi_log", tess_test::test_data("report/psi_three_solves.log")},
               {"param_log", dir.file("param.log")},
               {"tessaline_log", dir.file("tess.log")},
               {"scale", "2"},
               {"out_report", dir.file("out")}};
  }

  // Each call copies the defaults and applies the changes, so calls never change one another's
  // options. Files in dir persist across calls. quad_info then runs with its output captured.
  tess_test::captured run(const std::map<std::string, std::string>& changes = {})
  {
    std::map<std::string, std::string> all = options;
    for (const auto& [k, v] : changes) all[k] = v;
    boost::property_tree::ptree pt;
    for (const auto& [k, v] : all) pt.put(k + ".value", v);
    return tess_test::capture([&] { return tolv::morse::quad_info(pt); });
  }

  // The echoed full row (the line after the full title).
  static std::string echoed_row(const std::string& out)
  {
    const std::string title = tolv::morse::FULL_TABLE_TITLE + "\n";
    const size_t at = out.find(title);
    if (at == std::string::npos) return "";
    // The row runs from just after the title to the next newline. If none follows, npos - b makes
    // substr take the rest.
    const size_t b = at + title.size();
    return out.substr(b, out.find('\n', b) - b);
  }
};

}  // namespace

TEST(QuadInfo, TableFilesMatchTheGoldenFiles)
{
  run_files f;
  // Each layout is written to out_<type>_data.tex and compared byte for byte with its golden file.
  for (const std::string type : {"simple", "full"}) {
    SCOPED_TRACE(type);
    const auto c = f.run({{"out_type", type}});
    ASSERT_EQ(c.code, 0) << c.err;
    EXPECT_EQ(tess_test::read_file(f.dir.file("out_" + type + "_data.tex")),
              tess_test::read_file(tess_test::test_data("report/cone_fan_" + type + "_data.tex")));
  }
}

TEST(QuadInfo, ProgressAndEchoLines)
{
  run_files f;
  const auto c = f.run();
  ASSERT_EQ(c.code, 0) << c.err;
  // The sum line is 15.5 + 2 + 21 = 38.5 CPU and 65.25 + 3 + 30 = 98.25 real seconds. The psi pair
  // comes from the test-data log.
  for (const char* line :
       {"-- scale: 2\n", "-- Bounding box: 2.82843\n", "-- TRI fl to QUAD fl : 1\n", "-- QUAD fl to TRI fl : 1\n",
        "-- ff sing: 1\n", "-- Psi    (C/R) : 15.5 / 65.25\n", "-- Param  (C/R) : 2 / 3\n",
        "-- Tessaline (C/R) : 21 / 30\n", "-- Sum    (C/R) : 38.5/98.25\n"})
    EXPECT_TRUE(tess_test::contains(c.out, line)) << line;
  const std::string golden = tess_test::read_file(tess_test::test_data("report/cone_fan_full_data.tex"));
  // Skips the golden title line. The echoed row lacks the file row's last three characters, the
  // two-backslash row end and the newline.
  const std::string row = golden.substr(golden.find('\n') + 1);
  EXPECT_TRUE(
      tess_test::contains(c.out, "\n" + tolv::morse::FULL_TABLE_TITLE + "\n" + row.substr(0, row.size() - 3) + "\n\n"))
      << c.out;
  // The default layout is the simple one.
  EXPECT_EQ(tess_test::read_file(f.dir.file("out_simple_data.tex")),
            tess_test::read_file(tess_test::test_data("report/cone_fan_simple_data.tex")));
}

TEST(QuadInfo, CellsOfSkippedAndMissingSources)
{
  run_files f;
  tess_test::write_file(f.dir.file("untimed.log"), "-- no time line here\n");
  tess_test::write_file(f.dir.file("no_table.log"), "1.00user 1.00system 0:04.00elapsed 50%CPU\n");
  struct row {
    const char* name;
    std::map<std::string, std::string> changes;
    std::string full_row;
    std::string sum_line;
  };
  // Each row overrides some inputs and gives the expected start of the echoed full row, plus a sum
  // line where one is checked. For the no-table psi log, the timing line gives 1 + 1 = 2 CPU and 4
  // elapsed, so the sums are 2 + 2 + 21 = 25 and 4 + 3 + 30 = 37.
  const std::vector<row> rows = {
      {"no triangle feature lines: D_fl -1",
       {{"fl", "none"}},
       "cone-fan & 8 & 1 & 4 & 1 & 1/1 & 0 & 1 & 4 &  - &  - & - &15 &  - & 15.5/65.25 & 2/3 & 21/30 & -1 & 1",
       ""},
      {"no quad feature lines, no frames, no logs",
       {{"quad_fl", ""}, {"ff", "null"}, {"psi_log", ""}, {"param_log", ""}, {"tessaline_log", ""}},
       "cone-fan & 8 & 1 & 4 & 1 & 1/1 & 0 & 0 & 4 &  - &  - & - &0 &  - & 0/0 & 0/0 & 0/0 & -1 & 1",
       "-- Sum    (C/R) : 0/0\n"},
      // A log without a time line: -1/-1 there, and the sums are -1 instead of
      // adding the -1 in.
      {"a log without a time line",
       {{"param_log", f.dir.file("untimed.log")}},
       "cone-fan & 8 & 1 & 4 & 1 & 1/1 & 0 & 1 & 4 &  - &  - & - &15 &  - & 15.5/65.25 & -1/-1 & 21/30 & 35.36 & 1",
       "-- Sum    (C/R) : -1/-1\n"},
      {"a periodic-field log without a table",
       {{"psi_log", f.dir.file("no_table.log")}},
       "cone-fan & 8 & 1 & 4 & 1 & 1/1 & 0 & 1 & 4 &  - &  - & - &18446744073709551615 &  - & 2/4 & 2/3 & 21/30 & "
       "35.36 & 1",
       "-- Sum    (C/R) : 25/37\n"},
      {"underscores in the name", {{"mesh_name", "left_ear_part"}, {"fl", ""}}, "left-ear-part & 8 & 1 & 4", ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    auto changes = r.changes;
    // out_type table prints everything and writes neither table file. f is fresh in this test and
    // every loop run uses table, so the absence checks cannot see a file left by an earlier run.
    changes["out_type"] = "table";
    const auto c = f.run(changes);
    ASSERT_EQ(c.code, 0) << c.err;
    EXPECT_EQ(run_files::echoed_row(c.out).substr(0, r.full_row.size()), r.full_row);
    if (!r.sum_line.empty()) {
      EXPECT_TRUE(tess_test::contains(c.out, r.sum_line)) << c.out;
    }
    // out_type "table": everything printed, no file written.
    EXPECT_FALSE(std::ifstream(f.dir.file("out_simple_data.tex")).good());
    EXPECT_FALSE(std::ifstream(f.dir.file("out_full_data.tex")).good());
  }
  // The simple row's time is -1 as well.
  const auto c = f.run({{"param_log", f.dir.file("untimed.log")}});
  ASSERT_EQ(c.code, 0);
  const std::string simple = tess_test::read_file(f.dir.file("out_simple_data.tex"));
  EXPECT_EQ(simple.substr(simple.find('\n') + 1), "cone-fan & 8 & 4 & 1 & 1 & 4 &  - &  - &  - & -1 & 35.36\\\\\n");
}

TEST(QuadInfo, FailureCodes)
{
  run_files f;
  const std::string missing = f.dir.file("missing");
  const fan sliver = make_fan(
      8, [](size_t i) { return i * tolv::pi / 16; }, true);
  tess_test::write_mesh_with_field(sliver.m, f.dir.file("sliver.obj"), f.dir.file("sliver.ff"));
  // Frame files of another symmetry and of another face count.
  std::string ff = tess_test::read_file(f.dir.file("fan.ff"));
  // Keeps fan.ff after its first line but replaces that header with "8 2".
  tess_test::write_file(f.dir.file("sym2.ff"), "8 2" + ff.substr(ff.find('\n')));
  // A seven-triangle fan, so its frames are for a different face count.
  const fan seven = make_fan(7, [](size_t) { return 0.0; });
  tess_test::write_mesh_with_field(seven.m, f.dir.file("seven.obj"), f.dir.file("seven.ff"));
  // Quad files that are no quad meshes.
  const dmat QV = verts_of({-1, -1, 0, 0, -1, 0, 1, -1, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0});
  write_off(f.dir.file("mixed.off"), QV, {{0, 1, 4}, {1, 2, 5, 4, 3}});
  write_off(f.dir.file("triangle.off"), QV, {{0, 1, 4}});
  write_off(f.dir.file("far_id.off"), QV, {{0, 1, 4, 9}});
  struct row {
    const char* name;
    std::map<std::string, std::string> changes;
    int code;
    std::string err;
  };
  // Each row changes one input, and a nonempty err must appear on stderr. Here "none" for ff is
  // read as a file name and fails, while "null" in the earlier rows skips the frames.
  const std::vector<row> rows = {
      {"triangle mesh missing", {{"tri", missing}}, 1, "# [ ERROR ] create mesh ERROR!\n"},
      {"triangle mesh not a mesh", {{"tri", f.dir.file("quad.fl")}}, 1, "# [ ERROR ] create mesh ERROR!\n"},
      {"triangle feature lines", {{"fl", missing}}, 353, ""},
      {"quad feature lines", {{"quad_fl", missing}}, 358, ""},
      {"frame file \"none\" is a file name", {{"ff", "none"}}, 363, ""},
      {"frame symmetry 2", {{"ff", f.dir.file("sym2.ff")}}, 363, ""},
      {"frames of another mesh",
       {{"ff", f.dir.file("seven.ff")}},
       363,
       "-- [ ERROR ] the frame field is not compatible with the mesh.\n"},
      {"quad mesh missing", {{"quad", missing}}, 378, ""},
      {"triangle and pentagon", {{"quad", f.dir.file("mixed.off")}}, 378, "-- [ ERROR ] not valid quad mesh: "},
      {"a triangle", {{"quad", f.dir.file("triangle.off")}}, 378, "-- [ ERROR ] not valid quad mesh: "},
      {"an id beyond the vertices", {{"quad", f.dir.file("far_id.off")}}, 378, "-- [ ERROR ] not valid quad mesh: "},
      {"degenerate triangle",
       {{"tri", f.dir.file("sliver.obj")}, {"ff", f.dir.file("sliver.ff")}},
       400,
       "-- [ ERROR ] can not calculate the singular number.\n"},
      {"periodic-field log", {{"psi_log", missing}}, 406, "# [ ERROR ] can not open file: " + missing},
      {"parameterisation log", {{"param_log", missing}}, 421, "-- [ ERROR ] can not open the file: " + missing},
      {"pipeline log", {{"tessaline_log", missing}}, 424, "-- [ ERROR ] can not open the file: " + missing},
      {"simple table file", {{"out_report", f.dir.file("no/dir")}}, 475, "-- [ ERROR ] can not open the file: "},
      {"full table file",
       {{"out_report", f.dir.file("no/dir")}, {"out_type", "full"}},
       478,
       "-- [ ERROR ] can not open the file: "},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const auto c = f.run(r.changes);
    EXPECT_EQ(c.code, r.code) << c.err;
    EXPECT_TRUE(tess_test::contains(c.err, r.err)) << c.err;
    // For the rows whose code is below 475, the test also requires that no simple table file
    // exists.
    if (r.code < 475) {
      EXPECT_FALSE(std::ifstream(f.dir.file("out_simple_data.tex")).good());
    }
  }
}

// Feature edges of another mesh: the pairs naming vertices beyond the quad
// mesh are dropped with a warning, the rest measured.
TEST(QuadInfo, FeatureEdgesBeyondTheMeshAreDropped)
{
  run_files f;
  // The second edge, 8-40, names vertex 40, which lies past the quad mesh's vertices. The edges of
  // 6 7 8 stay.
  tess_test::write_file(f.dir.file("quad.fl"), "2\n3 6 7 8\n2 8 40\n");
  const auto c = f.run({{"out_type", "table"}});
  ASSERT_EQ(c.code, 0) << c.err;
  EXPECT_TRUE(tess_test::contains(c.err, "-- [ WARNING ] 1 feature edges name a vertex beyond their mesh")) << c.err;
  // The row still ends with the default run's values, so dropping the edge leaves those cells
  // unchanged.
  EXPECT_TRUE(tess_test::contains(run_files::echoed_row(c.out), " & 35.36 & 1")) << c.out;
}
