// No program writes a quad mesh that is no surface, on real data through the
// executables. The runs below once ended with exit 0 and an edge in four
// quads (the joint part at twice the mean edge, its refined files passed on
// by hand from stage to stage), or with "one polygon is intersected by itself" errors and exit 0
// (a solved bumpy parameterisation with noise added). Whatever the
// extraction makes of them, a run either writes a manifold quad mesh or
// fails with one of the lines that name the defect and writes nothing.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "param/cut_mesh.hpp"
#include "tests/post/pipeline_fixtures.hpp"
#include "tests/support/mesh_fixtures.hpp"
#include "tests/support/quad_check.hpp"
#include "tests/support/test_support.hpp"

namespace {

using tess_test::contains;

// The lines a refused quad mesh or a refused cut gives.
const char* const refusals[] = {
    "# [ ERROR ] the quad mesh is not manifold: edge ", "# [ ERROR ] no quad is left: the quad mesh is empty",
    ": one polygon is intersected by itself (", " quads have a scaled Jacobian <= 0 (the first: quad ",
    "# [ ERROR ] the scale cannot keep the topology: "};

// A run that exits 0 wrote a quad mesh without an edge in more than two quads
// or run twice one way; a run that fails names its defect and wrote nothing.
// Returns what happened, for the log.
std::string expect_manifold_or_refused(const tess_test::command_result& r, const std::string& out,
                                       const std::string& what)
{
  SCOPED_TRACE(what);
  if (r.status == 0) {
    const tess_test::quad_mesh_report rep = tess_test::check_quad_mesh_file(out);
    EXPECT_EQ(rep.error, "") << rep.summary();
    EXPECT_GT(rep.quads, 0u);
    EXPECT_FALSE(contains(r.err, "intersected by itself")) << r.err;
    return what + ": written, " + rep.summary();
  }
  bool named = false;
  for (const char* line : refusals) named = named || contains(r.err, line);
  EXPECT_TRUE(named) << r.err;
  EXPECT_NE(access(out.c_str(), F_OK), 0) << out;
  const size_t error = r.err.find("[ ERROR ]");
  const size_t start = error == std::string::npos ? 0 : r.err.rfind('\n', error) + 1;
  return what + ": refused, " + r.err.substr(start, r.err.find('\n', start) - start);
}

TEST(QuadOutputReal, JointRefinedFilesPassedOnByHand)
{
  TESS_REQUIRE_SHARED_DATA(dir);
  const std::string cad = dir + "/cad/";
  const pipeline_test::input_mesh in = pipeline_test::load_input(cad + "joint.off", cad + "joint.ff", cad + "joint.fl");
  ASSERT_EQ(in.error, "");
  const std::string scale = pipeline_test::scale_text(in.scale * 2 / 3);
  tess_test::temp_dir d;
  const std::string exe = tess_test::build_path("shell/tessaline");
  const auto pipe =
      tess_test::run_command(exe, {"prog=pipeline", "in_mesh=" + cad + "joint.off", "in_ff=" + cad + "joint.ff",
                                   "in_fl=" + cad + "joint.fl", "scale=" + scale, "out_quad=" + d.file("p.obj")});
  std::printf("-- %s\n", expect_manifold_or_refused(pipe, d.file("p.obj"), "pipeline").c_str());
  // The pipeline's first stage by hand, then its next stages one by one.
  const auto sub = tess_test::run_command(
      exe, {"prog=subdivide_with_near_fl", "in_mesh=" + cad + "joint.off", "in_ff=" + cad + "joint.ff",
            "in_fl=" + cad + "joint.fl", "scale=" + scale, "out_mesh=" + d.file("s.obj"), "out_ff=" + d.file("s.ff"),
            "out_fl=" + d.file("s.fl")});
  ASSERT_EQ(sub.status, 0) << sub.err;
  const std::vector<std::string> refined = {"in_mesh=" + d.file("s.obj"), "in_ff=" + d.file("s.ff"),
                                            "in_fl=" + d.file("s.fl"), "scale=" + scale};
  std::vector<std::string> args = refined;
  args.insert(args.begin(), {"prog=psi_simple", "out_psi=" + d.file("s")});
  const auto psi = tess_test::run_command(exe, args);
  ASSERT_EQ(psi.status, 0) << psi.err;
  args = refined;
  args.insert(args.begin(), {"prog=exact_extraction", "in_uv=" + d.file("s.uv"), "out_quad=" + d.file("e.obj")});
  const auto extraction = tess_test::run_command(exe, args);
  std::printf("-- %s\n", expect_manifold_or_refused(extraction, d.file("e.obj"), "exact_extraction").c_str());
  // A refused extraction leaves nothing to post-process (quad_post's own
  // table gives it a quad mesh with an edge in four quads).
  if (extraction.status != 0) return;
  const auto post = tess_test::run_command(
      exe, {"prog=quad_post", "in_tri=" + d.file("s.obj"), "tri_fl=" + d.file("s.fl"), "in_quad=" + d.file("e.obj"),
            "quad_fl=" + d.file("e.obj.fl"), "out_quad=" + d.file("q.obj")});
  std::printf("-- %s\n", expect_manifold_or_refused(post, d.file("q.obj"), "quad_post").c_str());
}

// The bumpy field solved, its spanning-tree parameterisation with noise of
// up to 3 and 4 added to every (u, v): folded charts everywhere, and cuts
// that cross themselves.
TEST(QuadOutputReal, NoisyParameterisationOfBumpy)
{
  TESS_REQUIRE_SHARED_DATA(dir);
  const std::string mesh = dir + "/fields/bumpy.off", ff = dir + "/fields/bumpy.ff";
  const pipeline_test::input_mesh in = pipeline_test::load_input(mesh, ff);
  ASSERT_EQ(in.error, "");
  const std::string scale = "scale=" + pipeline_test::scale_text(in.scale);
  tess_test::temp_dir d;
  const std::string exe = tess_test::build_path("shell/tessaline");
  const auto psi = tess_test::run_command(
      exe, {"prog=psi_simple", "in_mesh=" + mesh, "in_ff=" + ff, scale, "out_psi=" + d.file("b")});
  ASSERT_EQ(psi.status, 0) << psi.err;
  const auto param = tess_test::run_command(tess_test::build_path("shell/tessaline-tools"),
                                            {"prog=global_mst_param", "in_mesh=" + mesh, "in_ff=" + ff, scale,
                                             "in_uv=" + d.file("b.uv"), "out_pm=" + d.file("b.pm"), "out_ff=unused"});
  ASSERT_EQ(param.status, 0) << param.err;
  tolv::dmat cut_uv;
  tolv::idmat cut_faces;
  ASSERT_EQ(tolv::morse::read_pm_with_binary(d.file("b.pm"), cut_uv, cut_faces), 0);
  size_t refused = 0;
  const std::pair<uint64_t, double> noises[] = {{3, 3.0}, {5, 4.0}};  // (seed, amplitude)
  for (const auto& [seed, amplitude] : noises) {
    tess_test::lcg rng(seed);
    tolv::dmat noisy = cut_uv;
    for (double& x : noisy) x += rng.uniform(-amplitude, amplitude);
    const std::string pm = d.file("n" + std::to_string(seed) + ".pm"),
                      out = d.file("n" + std::to_string(seed) + ".obj");
    ASSERT_EQ(tolv::morse::write_pm_with_binary(pm, noisy, cut_faces), 0);
    const auto r = tess_test::run_command(
        exe, {"prog=exact_extraction", "in_mesh=" + mesh, "in_ff=" + ff, scale, "in_pm=" + pm, "out_quad=" + out});
    const std::string what = expect_manifold_or_refused(r, out, "seed " + std::to_string(seed));
    refused += r.status != 0;
    std::printf("-- %s\n", what.c_str());
  }
  std::printf("-- %zu of 2 noisy parameterisations refused\n", refused);
}

}  // namespace
