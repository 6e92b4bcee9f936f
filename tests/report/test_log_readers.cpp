// Readers of captured run logs: GNU time lines and Gauss-Newton tables.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "report/extract_AME.hpp"
#include "report/frame_tools.hpp"
#include "report/log_readers.hpp"
#include "tests/support/test_support.hpp"

namespace {

// Outputs start at 7, so a reader that leaves them untouched can be told apart from one that
// writes -1 or a time.
struct timecost {
  int code = 0;
  double real = 7, cpu = 7;
  std::string err;
};

// Runs get_timecost on file and keeps its return code and its stderr text alongside the two times.
timecost read_times(const std::string& file)
{
  timecost t;
  tess_test::captured c;
  t.code = tess_test::capture([&] { return tolv::morse::get_timecost(file, t.real, t.cpu); }, c);
  t.err = c.err;
  return t;
}

struct iterations {
  int code = 0;
  std::uint64_t count = 7;
  std::string err;
};

// Does the same for the iteration count of Gauss_Newton_solver_report. The "m" and "p" arguments
// are the same in every call.
iterations read_iterations(const std::string& file)
{
  iterations it;
  tess_test::captured c;
  it.code = tess_test::capture([&] { return tolv::morse::Gauss_Newton_solver_report("m", file, it.count, "p"); }, c);
  it.err = c.err;
  return it;
}

// Writes each row's log text to a file and runs check(row, file).
template <typename Row, typename Check>
void for_each_log(const std::vector<Row>& rows, Check check)
{
  // One folder and one file name serve all rows. Each row overwrites the file before its check
  // runs.
  tess_test::temp_dir dir;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    tess_test::write_file(dir.file("log"), r.log);
    check(r, dir.file("log"));
  }
}

// A table as the solver prints it opens with a dashed rule, the column header and another rule,
// and the rows follow.
const char* const rule = "-------------------------------------------------\n";
const char* const head = "GN-Iter    Obj              |G|           |dX|\n";

}  // namespace

TEST(TimeCost, GnuTimeLines)
{
  struct row {
    const char* name;
    std::string log;
    double cpu, real;
  };
  // Traced: cpu is user plus system, 12.00+3.50=15.5, and elapsed 1:05.25 is 65.25 s. In h:mm:ss
  // form, 1:02:03 is 3600+120+3=3723. When no line qualifies, both times are -1 but the code is
  // still 0.
  const std::vector<row> rows = {
      {"the line of the usage notes",
       "out\n12.00user 3.50system 1:05.25elapsed 99%CPU (0avgtext+0avgdata 5maxresident)k\n", 15.5, 65.25},
      {"below a minute", "0.54user 0.01system 0:00.56elapsed 98%CPU (0avgtext+0avgdata 12345maxresident)k\n", 0.55,
       0.56},
      // One hour or more is printed h:mm:ss.
      {"h:mm:ss", "100.00user 1.00system 1:02:03elapsed 99%CPU\n", 101, 3723},
      {"only the first of two lines", "1.00user 1.00system 0:03.00elapsed 50%CPU\n9user 9system 9:09.00elapsed 1%CPU\n",
       2, 3},
      {"a line without CPU is no time line", "1.00user 1.00system 0:03.00elapsed\n", -1, -1},
      {"no time line", "-- nothing timed\n", -1, -1},
      {"empty log", "", -1, -1},
  };
  for_each_log(rows, [](const row& r, const std::string& log) {
    const timecost t = read_times(log);
    EXPECT_EQ(t.code, 0);
    EXPECT_DOUBLE_EQ(t.cpu, r.cpu);
    EXPECT_DOUBLE_EQ(t.real, r.real);
  });
  // "null" is an ordinary file name here; outputs untouched.
  const timecost t = read_times("null");
  EXPECT_EQ(t.code, -1);
  EXPECT_EQ(t.err, "-- [ ERROR ] can not open the file: null\n");
  EXPECT_EQ(t.cpu, 7);
  EXPECT_EQ(t.real, 7);
}

TEST(SolverData, IterationTables)
{
  struct row {
    const char* name;
    std::string log;
    std::uint64_t count;
  };
  // This table has two rows, numbered 0 and 1, and every case below expects a count of 1 from it.
  // Rows after whatever ends the table (7, 9) are never counted.
  const std::string table2 = std::string(rule) + head + rule +
                             "  0       1              4              0              \n" +
                             "  1       0.0625         1.5            0.5            \n";
  // When no table is found, the count becomes UINT64_MAX rather than staying 7, while the code is
  // still 0.
  const std::vector<row> rows = {
      {"closed by dashes", table2 + rule + "-- Step norm is small enough !!!\n", 1},
      {"a table at the end of the file", "-- start\n" + table2, 1},
      {"closed by an empty line", table2 + "\n  7 0.5\n", 1},
      {"no table", "-- nothing solved\n", UINT64_MAX},
      // A line that is not a row (here an error line of a failed solve
      // interleaved into the log) ends the table.
      {"a message inside the table", table2 + "-- [ ERROR ] solve Fail !!!\n  9 1\n", 1},
  };
  for_each_log(rows, [](const row& r, const std::string& log) {
    const iterations it = read_iterations(log);
    EXPECT_EQ(it.code, 0);
    EXPECT_EQ(it.count, r.count);
  });

  tess_test::temp_dir dir;

  std::vector<std::pair<std::uint64_t, double>> data;
  tess_test::write_file(dir.file("log"), table2);
  // Each row yields its iteration number and its Obj column: (0,1) and (1,0.0625).
  ASSERT_EQ(tolv::morse::get_solver_data(dir.file("log"), data), 0);
  const std::vector<std::pair<std::uint64_t, double>> expected = {{0, 1}, {1, 0.0625}};
  EXPECT_EQ(data, expected);
  // For the name null it returns 0 and leaves data as it was, so the previous pairs remain.
  ASSERT_EQ(tolv::morse::get_solver_data("null", data), 0);
  EXPECT_EQ(data, expected);

  // A missing log gives a named code and a message starting with '#', unlike get_timecost's -1 and
  // its '--' prefix.
  const iterations missing = read_iterations(dir.file("missing.log"));
  EXPECT_EQ(missing.code, tolv::morse::solver_report_code::read_log);
  EXPECT_EQ(missing.err, "# [ ERROR ] can not open file: " + dir.file("missing.log") + "\n");
}

// A periodic-field run that solved three times (5, 7 and 4 rows), written as
// the solver prints its tables, with the GNU time line at the end.
TEST(SolverData, ThreeSolvesInOneLog)
{
  const std::string log = tess_test::test_data("report/psi_three_solves.log");
  const iterations it = read_iterations(log);
  EXPECT_EQ(it.code, 0);
  // The expected count 15 is one less than the 16 rows read below, as 1 is for the two-row table
  // above.
  EXPECT_EQ(it.count, 15u);
  std::vector<std::pair<std::uint64_t, double>> data;
  ASSERT_EQ(tolv::morse::get_solver_data(log, data), 0);
  // The 16 rows span all three tables in order. data[5] is iteration 0 of the second solve, and
  // data[15] is iteration 3, the last row of the third.
  ASSERT_EQ(data.size(), 16u);
  EXPECT_EQ(data[5], (std::pair<std::uint64_t, double>(0, 1e-05)));
  EXPECT_EQ(data[15], (std::pair<std::uint64_t, double>(3, 241127)));
  // The same log also carries the GNU time line, which reads as 15.5 cpu and 65.25 real.
  const timecost t = read_times(log);
  EXPECT_DOUBLE_EQ(t.cpu, 15.5);
  EXPECT_DOUBLE_EQ(t.real, 65.25);
}

// The log of a real run: tessaline prog=psi_simple on the bundled demo torus
// under GNU time.
TEST(SolverData, CapturedPeriodicFieldRun)
{
  const std::string log = tess_test::test_data("report/psi_simple_demo_torus.log");
  const iterations it = read_iterations(log);
  EXPECT_EQ(it.code, 0);
  EXPECT_EQ(it.count, 18u);
  const timecost t = read_times(log);
  EXPECT_DOUBLE_EQ(t.cpu, 0.81);
  EXPECT_DOUBLE_EQ(t.real, 1.07);
}

// A device that never ends is refused in one line by every reader of logs,
// tables and vector files, before anything is read.
TEST(ReportReaders, RefuseInputsThatNeverEnd)
{
  // /dev/zero is not a regular file, and each reader must report it under its own label.
  const std::string zero = "/dev/zero";
  double x = 0, y = 0;
  std::size_t count = 0;
  std::vector<std::pair<std::uint64_t, double>> rows;
  pelmora::matrix::matrix<double> vectors;
  boost::property_tree::ptree ame, table;
  // Only the key each reader opens first points at the device; the others hold placeholders.
  // Because the error output must be exactly one line, none of the placeholders gets reported.
  ame.put("log.value", zero);
  ame.put("AME.value", "unused");
  table.put("table.value", zero);
  for (const char* key : {"ME_diagram", "AE_diagram", "ITS_diagram"}) table.put(std::string(key) + ".value", "unused");
  struct reader_case {
    const char* reader;
    std::function<int()> read;
    int code;
  };
  // get_timecost signals the refusal with -1, and every other reader with 1.
  const std::vector<reader_case> cases = {
      {"read time cost", [&] { return tolv::morse::get_timecost(zero, x, y); }, -1},
      {"read solver data", [&] { return tolv::morse::get_solver_data(zero, rows); }, 1},
      {"read SR triangle info", [&] { return tolv::morse::get_SR_triangle_info(zero, count, x); }, 1},
      {"read SR area", [&] { return tolv::morse::read_SR_RR_info(zero, x); }, 1},
      {"extract AME", [&] { return tolv::morse::extract_AME(ame); }, 1},
      {"quality diagram", [&] { return tolv::morse::get_quality_diagram_with_table(table); }, 1},
      {"read vectors", [&] { return tolv::morse::read_txt(zero, vectors); }, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reader);
    tess_test::captured log;
    EXPECT_EQ(tess_test::capture(c.read, log), c.code);
    // The label in the message is the case's reader string, so a reader that reports under another
    // label fails here.
    EXPECT_EQ(log.err, std::string("# [ ERROR: ") + c.reader +
                           " ] not a regular file (a device, pipe or folder): " + zero + "\n");
  }
}
