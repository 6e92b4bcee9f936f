/*
 * Checks the LaTeX writers byte for byte against golden files under report/ in the test data, then
 * their failure paths. A mismatch between data and names must return before any file exists, and
 * an unopenable path must give a nonzero code. analysis_data is tested for how it spreads weighted
 * values over histogram bins, with left and right areas for values outside them. Two small
 * helpers, for clipping and for replacing characters, are also checked.
 */
#include "report/tex_writers.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "tests/support/test_support.hpp"

using namespace tolv::morse;
using tess_test::contains;
using tess_test::output_capture;
using tess_test::read_file;
using tess_test::temp_dir;
using tess_test::test_data;

namespace {

std::string golden(const std::string& name) { return read_file(test_data("report/" + name)); }

// An n x 1 column of unit weights, so analysis_data weighs every value equally.
pelmora::matrix::matrix<double> ones(std::size_t n)
{
  pelmora::matrix::matrix<double> w(n, 1);
  for (std::size_t i = 0; i < n; ++i) w(i) = 1;
  return w;
}

}  // namespace

TEST(TexWriters, LayoutsMatchTheGoldenFiles)
{
  temp_dir dir;
  // One capture spans all four writers; only the diagram writer's size line is checked on stdout.
  output_capture cap;
  ASSERT_EQ(write_histogram_tex(dir.file("h.tex"), {50, 12.5, 0, 0, 0, 0, 0, 0, 0, 37.5}, 0, 1, "Metric error", "ME"),
            0);
  ASSERT_EQ(write_func_to_tex({{0, 1}, {1, std::exp(1.0)}, {2, 0}}, dir.file("f.tex"), "obj", "Energy"), 0);
  ASSERT_EQ(make_diagram_with_data({"CG", "PCG"}, {{1.5, 0.25}, {2, 1e-7}}, "Residual", dir.file("fs.tex")), 0);
  ASSERT_EQ(write_figure_and_data_to_tex(dir.file("p.tex"), "fig/rocker", "Rocker arm", "Model & \\#F & \\#Q ",
                                         "rocker & 1000 & 250 "),
            0);
  EXPECT_TRUE(contains(cap.out(), "-- Residual data size: 2\n"));
  // The comparison is exact, so any change of spacing or number format must also be made in the
  // golden file.
  EXPECT_EQ(read_file(dir.file("h.tex")), golden("histogram.tex"));
  EXPECT_EQ(read_file(dir.file("f.tex")), golden("func.tex"));
  EXPECT_EQ(read_file(dir.file("fs.tex")), golden("funcs.tex"));
  EXPECT_EQ(read_file(dir.file("p.tex")), golden("figure_and_data.tex"));
}

TEST(TexWriters, OneSeriesPlotsWithOneLegendName)
{
  temp_dir dir;
  ASSERT_EQ(write_funcs_to_tex({{{0, 3}}}, {"only"}, "t", dir.file("one.tex")), 0);
  const std::string text = read_file(dir.file("one.tex"));
  // A single series still gets its own legend line with the one name.
  EXPECT_TRUE(contains(text, "coordinates {\n(0,3)\n};\n\\legend{\\tiny{only}}\n \\end{axis}\n"));
}

TEST(TexWriters, MismatchesFailBeforeAnyFile)
{
  temp_dir dir;
  struct failing {
    const char* name;
    std::vector<std::vector<double>> data;
    std::vector<std::string> names;
    int code;
    const char* message;
  };
  // Series of unequal length, and a name count that differs from the series count, both return 1
  // with a stderr message. Empty data returns 0 silently. No case creates the file.
  const failing cases[] = {
      {"lengths", {{1, 2, 3, 4, 5}, {1, 2, 3, 4, 5, 6}}, {"a", "b"}, 1, "-- [ ERROR ] T not compatible!\n"},
      {"names", {{1, 2}, {3, 4}}, {"a"}, 1, "-- [ ERROR ] data is not compatible with name.\n"},
      {"none", {}, {}, 0, ""},
  };
  for (const failing& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir.file(std::string(c.name) + ".tex");
    output_capture cap;
    EXPECT_EQ(make_diagram_with_data(c.names, c.data, "T", file), c.code);
    EXPECT_EQ(cap.err(), c.message);
    EXPECT_FALSE(std::ifstream(file).good());
  }

  const std::string file = dir.file("fs.tex");
  {
    output_capture cap;
    // write_funcs_to_tex reports its mismatch on stdout rather than stderr, and it treats empty
    // input as a failure.
    EXPECT_EQ(write_funcs_to_tex({{{0, 1}}, {{0, 2}}}, {"one"}, "t", file), 1);
    EXPECT_EQ(cap.out(), "-- [ ERROR ] the FS is not compatible with FS_name.\n");
  }
  {
    output_capture cap;
    EXPECT_EQ(write_funcs_to_tex({}, {}, "t", file), 1);
  }
  EXPECT_FALSE(std::ifstream(file).good());
}

TEST(TexWriters, UnwritableFilesFail)
{
  const std::string bad = "/nonexistent-dir/x.tex";
  output_capture cap;
  EXPECT_EQ(write_histogram_tex(bad, {1}, 0, 1, "t", "l"), 1);
  EXPECT_EQ(write_func_to_tex({{0, 1}}, bad, "l", "t"), 1);
  EXPECT_EQ(make_diagram_with_data({"a"}, {{1}}, "t", bad), tolv::morse::diagram_code::write_diagram);
  EXPECT_EQ(write_figure_and_data_to_tex(bad, "n", "c", "t", "r"), 1);
  // The writers word the open failure differently and on different streams, so all three spellings
  // are checked.
  EXPECT_TRUE(contains(cap.err(), "-- [ ERROR ] can not open file : " + bad + "\n"));
  EXPECT_TRUE(contains(cap.err(), "[ ERROR ] can not open file: " + bad + "\n"));
  EXPECT_TRUE(contains(cap.out(), "-- [ ERROR ] can not open file : " + bad + "\n"));
}

TEST(AnalysisData, EachValueLandsInItsBinOrArea)
{
  struct placed {
    double x;
    int bin;  // -1 left area, 10 right area
  };
  // Over [0, 1] with 10 bins, bin k takes [k/10, (k+1)/10), so 0.3 goes to bin 3. Values at or
  // below 0, and 1e-11 just above it, fall in the left area, and 1 or more in the right area.
  // analysis_scaled_jacobian differs: there 0.9 lands in bin 8.
  const placed cases[] = {{0, -1},  {-0.5, -1}, {1e-11, -1}, {1, 10},   {1.5, 10},
                          {0.3, 3}, {0.1, 1},   {0.7, 7},    {0.95, 9}, {0.05, 0}};
  for (const placed& c : cases) {
    SCOPED_TRACE(c.x);
    std::vector<double> hist;
    double lo, ave, hi;
    output_capture cap;
    ASSERT_EQ(analysis_data({c.x}, ones(1), 10, 0, 1, hist, lo, ave, hi), 0);
    ASSERT_EQ(hist.size(), 10u);
    for (int k = 0; k < 10; ++k) EXPECT_EQ(hist[k], k == c.bin ? 100 : 0) << "bin " << k;
    EXPECT_TRUE(contains(cap.out(), std::string("-- left  value area (%): ") + (c.bin == -1 ? "100" : "0") + "\n"));
    EXPECT_TRUE(contains(cap.out(), std::string("-- right value area (%): ") + (c.bin == 10 ? "100" : "0") + "\n"));
  }
}

TEST(AnalysisData, WeightsMakeTheAverageAndPercentages)
{
  pelmora::matrix::matrix<double> w(2, 2);  // read in storage order
  w(0) = 1, w(1) = 1, w(2) = 2, w(3) = 4;
  std::vector<double> hist;
  double lo, ave, hi;
  output_capture cap;
  // The weights total 8. The average is (0.25 + 0.75 + 2 * 0.5 + 4 * 0) / 8 = 0.25. Value 0.5 puts
  // 25% in bin 2, 0.25 and 0.75 put 12.5% each in bins 1 and 3, and 0 with weight 4 makes the left
  // area 50%.
  ASSERT_EQ(analysis_data({0.25, 0.75, 0.5, 0}, w, 4, 0, 1, hist, lo, ave, hi), 0);
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 0.75);
  EXPECT_DOUBLE_EQ(ave, (0.25 + 0.75 + 1.0) / 8);
  EXPECT_EQ(hist, (std::vector<double>{0, 12.5, 25, 12.5}));
  EXPECT_EQ(cap.out(),
            "-- minimum : 0\n-- average : 0.25\n-- maximum : 0.75\n"
            "-- left  value area (%): 50\n-- right value area (%): 0\n");
}

TEST(AnalysisData, RefusesWhatItCannotBin)
{
  std::vector<double> hist;
  double lo, ave, hi;
  output_capture cap;
  // Each refusal returns 1: empty input, fewer weights than values, zero bins, and a NaN value.
  EXPECT_EQ(analysis_data({}, ones(0), 10, 0, 1, hist, lo, ave, hi), 1);
  EXPECT_TRUE(contains(cap.err(), "-- there is no data.\n"));
  EXPECT_EQ(analysis_data({0.5, 0.5}, ones(1), 10, 0, 1, hist, lo, ave, hi), 1);  // a weight missing
  EXPECT_EQ(analysis_data({0.5}, ones(1), 0, 0, 1, hist, lo, ave, hi), 1);        // no bins
  EXPECT_EQ(analysis_data({NAN}, ones(1), 10, 0, 1, hist, lo, ave, hi), 1);
}

TEST(TexHelpers, ClipAndReplace)
{
  std::vector<double> v = {-1, 0.5, 2};
  // clip_data clamps in place into [0, 1], replace_string swaps every match in place, and both
  // return 0.
  EXPECT_EQ(clip_data(0, 1, v), 0);
  EXPECT_EQ(v, (std::vector<double>{0, 0.5, 1}));
  std::string s = "a_b_c";
  EXPECT_EQ(replace_string(s, '_', '-'), 0);
  EXPECT_EQ(s, "a-b-c");
}
