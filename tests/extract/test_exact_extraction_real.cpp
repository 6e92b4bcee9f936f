// The program "exact_extraction" on real meshes and fields of the shared data
// folder, with the pm file of their spanning-tree parameterisation (psi
// solved in-process, quads about three triangle edges long).
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <string>

#include "extract/exact_extraction.hpp"
#include "param/cut_mesh.hpp"
#include "param/global_mst_param.hpp"
#include "tests/support/quad_check.hpp"
#include "tests/support/solved_field.hpp"

namespace {

// One mesh and field pair from the shared data folder, with the scale its field is solved at, kept
// as a string because it goes straight into the property tree.
struct real_case {
  tess_test::field_pair pair;
  const char* scale;  // 3 x mean edge length / mean frame length
};

class ExactExtractionReal : public testing::TestWithParam<real_case> {};

TEST_P(ExactExtractionReal, AllQuadOutputFromTheParameterisation)
{
  TESS_REQUIRE_FIELD_PAIR(GetParam().pair, mesh_file, ff_file);
  tess_test::solved_field s;
  s.pt.put("scale.value", GetParam().scale);
  const tess_test::captured solved = tess_test::solve_field(mesh_file, ff_file, s);
  ASSERT_EQ(solved.code, 0) << solved.err;
  tolv::dmat cut_uv, aligned;
  tolv::idmat cut_faces;
  // The spanning-tree parameterisation runs on the solved field and fills cut_uv and cut_faces,
  // which become the pm file that extraction reads.
  const tess_test::captured param = tess_test::capture(
      [&] { return tolv::morse::global_mst_param(s.pt, *s.mesh, s.fl, s.ff, s.uv, cut_uv, cut_faces, aligned); });
  ASSERT_EQ(param.code, 0) << param.err;
  tess_test::temp_dir dir;
  ASSERT_EQ(tolv::morse::write_pm_with_binary(dir.file("in.pm"), cut_uv, cut_faces), 0);

  // Extraction starts from a copy of the options the field was solved with, plus its own input and
  // output files.
  boost::property_tree::ptree pt = s.pt;
  pt.put("in_pm.value", dir.file("in.pm"));
  pt.put("out_quad.value", dir.file("q.obj"));
  // The timer covers only the extraction, not the field solve or the parameterisation.
  const auto start = std::chrono::steady_clock::now();
  const tess_test::captured log = tess_test::capture([&] { return tolv::morse::exact_extraction(pt); });
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // On failure only the last 2000 characters of output are shown: a 5000-character log is printed
  // from character 3000.
  ASSERT_EQ(log.code, 0) << log.out.substr(log.out.size() > 2000 ? log.out.size() - 2000 : 0) << log.err;
  const tess_test::quad_mesh_report r = tess_test::check_quad_mesh_file(dir.file("q.obj"));
  EXPECT_EQ(r.error, "");
  EXPECT_GT(r.quads, 0u);
  // The area line is printed without its two leading spaces, up to its newline. If the line is
  // missing, an empty string is printed.
  const size_t at = log.out.find("  SR area Percentage : ");
  std::cout << GetParam().pair.second << ": " << r.summary() << ", "
            << (at == std::string::npos ? "" : log.out.substr(at + 2, log.out.find('\n', at) - at - 2)) << ", "
            << seconds << " s" << std::endl;
}

INSTANTIATE_TEST_SUITE_P(SharedFields, ExactExtractionReal,
                         testing::Values(real_case{{"bumpy.off", "bumpy.ff"}, "1.19"},
                                         real_case{{"eight.off", "eight.ff"}, "0.0434"},
                                         real_case{{"torus.obj", "torus.ff"}, "0.806"}),
                         [](const testing::TestParamInfo<real_case>& info) {
                           return tess_test::field_pair_name(info.param.pair);
                         });

}  // namespace
