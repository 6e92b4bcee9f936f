// The report and topology tools on meaningless input, through the
// executables: one clear line per defect instead of a row of zeros, NaN or
// an unescaped name, and no output after a failure.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/hostile_inputs.hpp"

namespace {

using tess_test::hostile_case;
using tess_test::with_arguments;

// The rows both report programs share; name_option: the option naming the
// mesh in their tables.
std::vector<hostile_case> report_rows(const std::string& name_option)
{
  return {
      hostile_case{"runs", {}, 0, ""},
      // LaTeX commands in a name are escaped, so the name stays one cell.
      hostile_case{"name_with_latex_commands", {name_option + "=a&b%c\\d_e"}, 0, ""},
      // Once a row with #S(frame) 0.
      hostile_case{"zero_frames",
                   {"ff=@zero.ff"},
                   1,
                   "# [ ERROR ] frame field file @zero.ff: face 0 has a direction of (nearly) zero length; 32 of "
                   "32 faces have a degenerate frame."},
      hostile_case{
          "scale_zero", {"scale=0"}, 1, "# [ ERROR ] option scale: 0; the frame field needs a finite scale above 0."},
      // Once a -nan cell.
      hostile_case{
          "no_quad", {"quad=@no_quads.obj"}, 1, "-- [ ERROR ] not valid quad mesh: @no_quads.obj holds no quad."},
  };
}

// quad_info (tessaline): its table file is out + "_simple_data.tex".
class QuadInfoHostile : public ::testing::TestWithParam<hostile_case> {};

TEST_P(QuadInfoHostile, OneClearLine)
{
  tess_test::run_hostile_case(GetParam(), "quad_info", "out_report", {"_simple_data.tex"});
}

std::vector<hostile_case> quad_info_cases()
{
  return with_arguments(
      {"tri=@g.obj", "mesh_name=g", "quad=@quads.obj", "ff=@g.ff", "fl=none", "scale=1", "out_report=@out"}, [] {
        auto rows = report_rows("mesh_name");
        rows.push_back(hostile_case{"output_folder_missing",
                                    {"out_report=@none/out", "tri=@missing.obj"},
                                    1,
                                    "# [ ERROR ] option out_report + \"_simple_data.tex\": @none/out_simple_data.tex: "
                                    "the folder @none does not exist; nothing is written."});
        return rows;
      }());
}

INSTANTIATE_TEST_SUITE_P(Cases, QuadInfoHostile, ::testing::ValuesIn(quad_info_cases()), tess_test::hostile_case_name);

TEST(QuadInfoHostileName, LatexCommandsInTheNameAreEscaped)
{
  tess_test::hostile_inputs in;
  const auto r = tess_test::run_command(
      tess_test::build_path("shell/tessaline"),
      {"prog=quad_info", "tri=" + in.file("g.obj"), "mesh_name=a&b%c\\d_e", "quad=" + in.file("quads.obj"),
       "ff=" + in.file("g.ff"), "fl=none", "scale=1", "out_report=" + in.file("out")});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string table = tess_test::read_file(in.file("out_simple_data.tex"));
  EXPECT_TRUE(tess_test::contains(table, "\na\\&b\\%c\\textbackslash{}d-e & 32 & 4 & ")) << table;
}

// MIQ_report (tessaline-tools), with the grid as its own parameter mesh:
// its table files are out + "_full_data.tex" and "_simple_data.tex".
class MiqReportHostile : public ::testing::TestWithParam<hostile_case> {};

TEST_P(MiqReportHostile, OneClearLine)
{
  tess_test::run_hostile_case(GetParam(), "MIQ_report", "out_report", {"_full_data.tex", "_simple_data.tex"},
                              "shell/tessaline-tools");
}

std::vector<hostile_case> miq_report_cases()
{
  return with_arguments(
      {"tri=@g.obj", "mesh=g", "quad=@quads.obj", "ff=@g.ff", "fl=none", "param=@g.obj", "scale=1", "out_report=@out"},
      report_rows("mesh"));
}

INSTANTIATE_TEST_SUITE_P(Cases, MiqReportHostile, ::testing::ValuesIn(miq_report_cases()),
                         tess_test::hostile_case_name);

// cal_tri_mesh_topology and cal_quad_mesh_topology (tessaline-tools).
class TopologyHostile : public ::testing::TestWithParam<hostile_case> {};

TEST_P(TopologyHostile, OneClearLine)
{
  const hostile_case& c = GetParam();
  const bool quad = tess_test::contains(c.name, "quad");
  tess_test::run_hostile_case(c, quad ? "cal_quad_mesh_topology" : "cal_tri_mesh_topology", "out", {".txt"},
                              "shell/tessaline-tools");
}

std::vector<hostile_case> topology_cases()
{
  return with_arguments(
      {"mesh=@g.obj", "out=@out.txt"},
      {
          hostile_case{"tri_runs", {}, 0, ""},
          hostile_case{"quad_runs", {"mesh=@quads.obj"}, 0, ""},
          hostile_case{"tri_edge_with_three_faces",
                       {"mesh=@three_faces.obj"},
                       1,
                       "-- [ ERROR ] @three_faces.obj: no manifold mesh of 3-sided faces is built from it (the reason "
                       "is above); its topology is not computed."},
          hostile_case{"tri_two_fans_at_a_vertex",
                       {"mesh=@bowtie.obj"},
                       1,
                       "-- [ ERROR ] vertex 0 is where 2 fans with a boundary meet (a non-manifold vertex); 1 of 5 "
                       "vertices are such."},
          hostile_case{"quad_book",
                       {"mesh=@book.obj"},
                       1,
                       "-- [ ERROR ] @book.obj: no manifold mesh of 4-sided faces is built from it (the reason is "
                       "above); its topology is not computed."},
      });
}

INSTANTIATE_TEST_SUITE_P(Cases, TopologyHostile, ::testing::ValuesIn(topology_cases()), tess_test::hostile_case_name);

}  // namespace
