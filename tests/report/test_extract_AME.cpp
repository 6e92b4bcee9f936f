/*
 * Tests the log and table readers behind the report figures. extract_AME turns error blocks of a
 * log into a summary file. get_quality_diagram_with_table turns a method table into three plot
 * files. get_SR_triangle_info and read_SR_RR_info read singular-region lines. solver_cmp_tex draws
 * convergence plots from solver logs. Each program reads its files from a property tree whose keys
 * carry the value under ".value".
 */
#include "report/extract_AME.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "tests/support/test_support.hpp"

using namespace tolv::morse;
using tess_test::contains;
using tess_test::output_capture;
using tess_test::read_file;
using tess_test::temp_dir;
using tess_test::write_file;

namespace {

// Stores each pair at "key.value". A repeated key is overwritten by put, so the last pair wins.
boost::property_tree::ptree options(const std::vector<std::pair<std::string, std::string>>& kv)
{
  boost::property_tree::ptree pt;
  for (const auto& p : kv) pt.put(p.first + ".value", p.second);
  return pt;
}

}  // namespace

TEST(ExtractAME, SummaryOfTheLastBlockOfEachKind)
{
  struct log_case {
    const char* name;
    const char* log;
    const char* summary;
  };
  // In the first case a later metric block replaces the earlier one. Values are written to three
  // significant digits, so 0.0123456 becomes 0.0123, 123456 becomes 1.23e+05 and 1e-7 becomes
  // 1e-07. A kind with no block gets "-". A block cut short gives 0 for the average without a
  // number and for the absent maximum.
  const log_case cases[] = {
      {"two metric blocks",
       "# [ Run: analysis_data(metric_err) ]\n-- minimum : 1\n-- average : 2\n-- maximum : 3\nnoise\n"
       "# [ Run: analysis_data(align_err) ]\n-- minimum : 0.5\n-- average : 0.0123456\n-- maximum : 123456\n"
       "# [ Run: analysis_data(metric_err) ]\n-- minimum : 0.0123456\n-- average : 0.25\n-- maximum : 1e-7\n",
       "AE_min\n0.5\nAE_ave\n0.0123\nAE_max\n1.23e+05\nME_min\n0.0123\nME_ave\n0.25\nME_max\n1e-07\n"},
      {"no alignment block", "# [ Run: analysis_data(metric_err) ]\n-- minimum : 1\n-- average : 2\n-- maximum : 3\n",
       "AE_min\n-\nAE_ave\n-\nAE_max\n-\nME_min\n1\nME_ave\n2\nME_max\n3\n"},
      {"block cut short", "# [ Run: analysis_data(align_err) ]\n-- minimum : 1\n-- average :\n",
       "AE_min\n1\nAE_ave\n0\nAE_max\n0\nME_min\n-\nME_ave\n-\nME_max\n-\n"},
  };
  // The same log and summary paths are reused, so each case overwrites the last one's files.
  temp_dir dir;
  for (const log_case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(dir.file("run.log"), c.log);
    auto pt = options({{"log", dir.file("run.log")}, {"AME", dir.file("ame.txt")}});
    output_capture cap;
    // Output is captured so the program's messages do not reach the test log.
    ASSERT_EQ(extract_AME(pt), 0);
    cap.stop();
    EXPECT_EQ(read_file(dir.file("ame.txt")), c.summary);
  }

  // A missing log and an unwritable summary both return 1. Only the missing-log message is
  // checked.
  output_capture cap;
  auto missing = options({{"log", dir.file("none.log")}, {"AME", dir.file("ame.txt")}});
  EXPECT_EQ(extract_AME(missing), 1);
  auto unwritable = options({{"log", dir.file("run.log")}, {"AME", "/nonexistent-dir/ame.txt"}});
  EXPECT_EQ(extract_AME(unwritable), 1);
  EXPECT_TRUE(contains(cap.err(), "-- [ ERROR ] can not open file: " + dir.file("none.log") + "\n"));
}

TEST(QualityDiagramTable, MethodsBecomePlots)
{
  temp_dir dir;
  struct table_case {
    const char* name;
    std::string table;
    int code;
    const char* out;  // part of the standard output
    const char* its;  // part of the iteration diagram, "" to skip
  };
  // Columns are numbered from 1, so this title gives ME id 2, AE id 3 and IT id 4, as the first
  // case expects.
  const std::string title = "Method & Metric D. & Align D. & IT \\\\\n";
  // In the first case the blank-only and CR lines are skipped, and "9x" still plots as 9. The
  // methods full/single/random become the legends Pre-Eigen/Single/Random, one point per method.
  // Without an IT column the id prints as the largest size_t and the plot point is (0,0). Groups
  // of unequal size give 2841. An unrecognised method such as "Full solve", or an empty title
  // line, gives 1.
  const table_case cases[] = {
      {"one row per method, trailing empty line and a line of blanks",
       title + "full & 0.1 & 0.2 & 12 \\\\\nsingle & 0.3 & 0.4 & 7\n  \r\nrandom & 0.5 & 0.6 & 9x\n\n", 0,
       "-- AE id: 3\n-- ME id: 2\n-- IT id : 4\n-- Metric Distortion data size: 1\n",
       "coordinates {\n(0,12)\n};\n\\addplot+[sharp plot, mark size=1.0pt] coordinates {\n(0,7)\n};\n"
       "\\addplot+[sharp plot, mark size=1.0pt] coordinates {\n(0,9)\n};\n"
       "\\legend{\\tiny{Pre-Eigen},\\tiny{Single},\\tiny{Random}}"},
      {"no IT column", "Method & Metric & Align\nfull & 1 & 2\nsingle & 1 & 2\nrandom & 1 & 2\n", 0,
       "-- IT id : 18446744073709551615\n", "coordinates {\n(0,0)\n};\n"},
      {"unequal groups", title + "full & 0.1 & 0.2 & 1\nfull & 0.1 & 0.2 & 1\nsingle & 0.1 & 0.2 & 1\n", 2841, "", ""},
      {"capital Full", title + "Full solve & 0.1 & 0.2 & 1\n", 1, "", ""},
      {"empty title", "\nfull & 1 & 2 & 3\n", 1, "", ""},
  };
  for (const table_case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(dir.file("t.txt"), c.table);
    auto pt = options({{"table", dir.file("t.txt")},
                       {"ME_diagram", dir.file("me.tex")},
                       {"AE_diagram", dir.file("ae.tex")},
                       {"ITS_diagram", dir.file("its.tex")}});
    output_capture cap;
    const int code = get_quality_diagram_with_table(pt);
    cap.stop();
    EXPECT_EQ(code, c.code) << cap.err();
    EXPECT_TRUE(contains(cap.out(), c.out)) << cap.out();
    // An empty its skips the iteration-diagram check.
    if (c.its[0]) {
      EXPECT_TRUE(contains(read_file(dir.file("its.tex")), c.its)) << read_file(dir.file("its.tex"));
    }
    // Only a successful run is expected to have written the metric diagram.
    if (code == 0) {
      EXPECT_TRUE(contains(read_file(dir.file("me.tex")), "title=\\small{Metric Distortion},"));
    }
  }
  output_capture cap;
  auto missing =
      options({{"table", dir.file("none.txt")}, {"ME_diagram", "a"}, {"AE_diagram", "b"}, {"ITS_diagram", "c"}});
  EXPECT_EQ(get_quality_diagram_with_table(missing), 1);
}

TEST(RegionLines, CountAreaShareAndRegionArea)
{
  struct log_case {
    const char* name;
    const char* log;
    size_t count;
    double percent, area;
  };
  // 0.35 is the numerator of "0.35 / 8.2". Without the region lines the count and share read 0,
  // and the area keeps its -1. The short area line and the unterminated last line also leave the
  // count at 0 and return 0.
  const log_case cases[] = {
      {"extraction log",
       "-- start\n-- SR triangle number: 1532\n-- SR triangle area  : 4.17 %\n  SR area / ALl area : 0.35 / 8.2\n",
       1532, 4.17, 0.35},
      {"no region lines", "-- start\n", 0, 0, -1},
      {"area line too short", "-- SR triangle number: 1532\n-- SR\n", 0, 0, -1},
      {"last line", "-- SR triangle number: 7", 0, 0, -1},
  };
  temp_dir dir;
  for (const log_case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(dir.file("x.log"), c.log);
    // Starting values of 99 show that the readers reset count and share to 0.
    size_t count = 99;
    double percent = 99, area = -1;
    EXPECT_EQ(get_SR_triangle_info(dir.file("x.log"), count, percent), 0);
    EXPECT_EQ(read_SR_RR_info(dir.file("x.log"), area), 0);
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(percent, c.percent);
    EXPECT_EQ(area, c.area);
  }
  size_t count;
  double v;
  output_capture cap;
  // A missing log makes both readers return 1.
  EXPECT_EQ(get_SR_triangle_info(dir.file("none.log"), count, v), 1);
  EXPECT_EQ(read_SR_RR_info(dir.file("none.log"), v), 1);
  EXPECT_TRUE(contains(cap.err(), "-- [ ERROR ] can not open file: " + dir.file("none.log")));
}

TEST(SolverCmpTex, ConvergenceFigureOfTheLogs)
{
  temp_dir dir;
  const std::string rule = "-------------------------------------------------\n";
  // Iteration rows sit between a rule line and a header, closed by another rule. a.log holds two
  // iterations and b.log one.
  const std::string header = rule + "GN-Iter    Obj              |G|           |dX|\n" + rule;
  write_file(dir.file("a.log"), "-- start\n" + header + "  0       100     1    0\n  1       1     1    1\n" + rule);
  write_file(dir.file("b.log"), header + "  0       0.5     1    0\n" + rule + "-- done\n");
  // Builds the options from fixed defaults, with each change replacing or adding one key. log_C is
  // left out of the defaults.
  const auto pt = [&](const std::vector<std::pair<std::string, std::string>>& changes) {
    std::map<std::string, std::string> all = {{"mesh_name", "rocker_arm"},  {"log_A", dir.file("a.log")},
                                              {"log_B", dir.file("b.log")}, {"A_legend", "Eigen"},
                                              {"B_legend", "Random"},       {"out_tex", dir.file("cmp.tex")}};
    for (const auto& [k, v] : changes) all[k] = v;
    return options({all.begin(), all.end()});
  };

  // log_C left at "null": an empty third plot with the legend "null".
  {
    output_capture cap;
    ASSERT_EQ(solver_cmp_tex(pt({})), 0) << cap.err();
    EXPECT_TRUE(contains(cap.out(), "-- write solver cmp tex to: " + dir.file("cmp.tex") + "\n"));
  }
  // The figure must match the golden file byte for byte.
  EXPECT_EQ(read_file(dir.file("cmp.tex")), read_file(tess_test::test_data("report/solver_cmp.tex")));

  struct failure {
    const char* name;
    std::vector<std::pair<std::string, std::string>> changes;
    int code;
  };
  // Codes 1822 and 1823 sit beside the named constants for the log_A read and the write. A log_C
  // file that is named but missing is also a failure.
  const failure failures[] = {
      {"log_A missing", {{"log_A", dir.file("none.log")}}, tolv::morse::solver_cmp_code::read_log_A},
      {"log_B missing", {{"log_B", dir.file("none.log")}}, 1822},
      {"log_C missing", {{"log_C", dir.file("none.log")}, {"C_legend", "Single"}}, 1823},
      {"figure cannot be written", {{"out_tex", "/nonexistent-dir/cmp.tex"}}, tolv::morse::solver_cmp_code::write_tex},
  };
  for (const failure& f : failures) {
    SCOPED_TRACE(f.name);
    output_capture cap;
    EXPECT_EQ(solver_cmp_tex(pt(f.changes)), f.code);
    // No failure may claim the figure was written.
    EXPECT_FALSE(contains(cap.out(), "-- write solver cmp tex to: "));
  }
}
