// The run report on real runs: the periodic field, the parameterisation and
// the pipeline run through the executables on meshes of the shared data
// folder, their captured output read back by morse2d_report_data. The report
// must agree with what the runs printed and with the listed singularities.
#include <gtest/gtest.h>

#include <boost/property_tree/ptree.hpp>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "report/morse2d_report_data.hpp"
#include "report/quad_info.hpp"
#include "tests/support/test_support.hpp"

namespace {

struct real_case {
  const char* mesh;
  const char* ff;
  const char* ori_ff;  // "" for none
  const char* scale;   // about three mean edge lengths a quad
  const char* sings;   // reference singular vertices, "" for none
};

// The first number after `label` in the text, or -1.
double number_after(const std::string& text, const std::string& label)
{
  const size_t at = text.find(label);
  if (at == std::string::npos) return -1;
  std::istringstream in(text.substr(at + label.size()));
  double v = -1;
  in >> v;
  return v;
}

std::vector<std::string> cells(const std::string& row)
{
  std::vector<std::string> out;
  size_t b = 0;
  for (size_t e; (e = row.find(" & ", b)) != std::string::npos; b = e + 3) out.push_back(row.substr(b, e - b));
  out.push_back(row.substr(b));
  return out;
}

// Runs one tool and writes what it printed, as a captured log.
bool run_to_log(const std::string& exe, const std::vector<std::string>& args, const std::string& log)
{
  const auto r = tess_test::run_command(tess_test::build_path(exe), args);
  tess_test::write_file(log, r.out + r.err);
  EXPECT_EQ(r.status, 0) << args[0] << "\n" << r.err;
  return r.status == 0;
}

class Morse2dReportReal : public testing::TestWithParam<real_case> {};

TEST_P(Morse2dReportReal, AgreesWithTheRunsLogs)
{
  TESS_REQUIRE_SHARED_DATA(shared);
  const real_case c = GetParam();
  const std::string fields = shared + "/fields/";
  for (const std::string f : {c.mesh, c.ff, c.ori_ff})
    if (!f.empty() && !std::ifstream(fields + f)) GTEST_SKIP() << f << " not found: skipping";
  tess_test::temp_dir dir;
  const std::string mesh = fields + c.mesh, ff = fields + c.ff, scale = std::string("scale=") + c.scale;
  ASSERT_TRUE(run_to_log("shell/tessaline",
                         {"prog=psi_simple", "in_mesh=" + mesh, "in_ff=" + ff, scale, "out_psi=" + dir.file("m")},
                         dir.file("psi.log")));
  ASSERT_TRUE(run_to_log("shell/tessaline-tools",
                         {"prog=global_mst_param", "in_mesh=" + mesh, "in_ff=" + ff, scale, "in_uv=" + dir.file("m.uv"),
                          "out_pm=" + dir.file("m.pm"), "out_ff=unused"},
                         dir.file("param.log")));
  ASSERT_TRUE(run_to_log("shell/tessaline",
                         {"prog=pipeline", "in_mesh=" + mesh, "in_ff=" + ff, scale, "out_quad=" + dir.file("q.obj")},
                         dir.file("run.log")));

  boost::property_tree::ptree pt;
  for (const auto& [k, v] :
       std::vector<std::pair<std::string, std::string>>{{"tri", mesh},
                                                        {"mesh", "real_run"},
                                                        {"quad", dir.file("q.obj")},
                                                        {"quad_fl", dir.file("q.obj.fl")},
                                                        {"ori_ff", *c.ori_ff ? fields + c.ori_ff : "null"},
                                                        {"ff", ff},
                                                        {"fl", "none"},
                                                        {"RR", "-"},
                                                        {"param", dir.file("m.pm")},
                                                        {"psi_log", dir.file("psi.log")},
                                                        {"param_log", dir.file("param.log")},
                                                        {"tessaline_log", dir.file("run.log")},
                                                        {"scale", c.scale},
                                                        {"out_report", dir.file("out")}})
    pt.put(k + ".value", v);
  const auto r = tess_test::capture([&] { return tolv::morse::morse2d_report_data(pt); });
  ASSERT_EQ(r.code, 0) << r.err;

  const std::string full = tess_test::read_file(dir.file("out_full_data.tex"));
  const std::vector<std::string> cell = cells(full.substr(full.find('\n') + 1));
  ASSERT_EQ(cell.size(), 18u) << full;  // #F(SR) and #IT share a cell
  std::cout << full.substr(full.find('\n') + 1);

  // The singular region as the extraction printed it.
  const std::string log = tess_test::read_file(dir.file("run.log"));
  std::ostringstream sr;
  sr.precision(4);
  sr << number_after(log, "-- SR triangle number: ") << "/" << number_after(log, "-- SR triangle area  : ") << " &";
  EXPECT_EQ(cell[11].substr(0, sr.str().size()), sr.str());
  EXPECT_NEAR(std::stod(cell[12]), number_after(log, "  SR area Percentage : "), 0.01);
  // No GNU time line in these logs.
  for (int k = 13; k < 16; ++k) EXPECT_EQ(cell[k], "-1/-1");
  // Paired error cells exactly when the field before curl correction is given.
  EXPECT_EQ(cell[9].find('(') != std::string::npos, *c.ori_ff != 0) << cell[9];
  if (*c.sings) {
    std::ifstream sings(fields + c.sings);
    size_t symmetry = 0, listed = 0;
    sings >> symmetry >> listed;
    EXPECT_EQ(cell[7], std::to_string(listed));
  }
}

INSTANTIATE_TEST_SUITE_P(SharedFields, Morse2dReportReal,
                         // horsers at two mean edges: at three its legs are lost, and the
                         // pipeline refuses such a result.
                         testing::Values(real_case{"bumpy.off", "bumpy.ff", "", "1.19", "bumpy.sings"},
                                         real_case{"horsers.off", "horsers_curlfree.ff", "horsers.ff", "0.0075", ""}),
                         [](const testing::TestParamInfo<real_case>& i) {
                           return std::regex_replace(std::string(i.param.ff), std::regex("[^A-Za-z0-9]"), "_");
                         });

}  // namespace
