// The regularisation programs: smoothing with projection of a mesh read from
// a file onto a reference surface, its feature curves and boundary.
#include "mesh/mesh_reader_tolv.hpp"
#include "mesh/mesh_writer_tolv.hpp"
#include "post/quad_mesh_regularization.hpp"
#include "tests/post/post_fixtures.hpp"
#include "tests/support/capture.hpp"
#include "tests/support/test_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace {

using namespace post_test;

// Reference: the flat square [0, 4]^2 in 4 x 4 cells (vertex (i, j) is
// 5 j + i) with the feature line x = 2, which meets the boundary at the
// corners 2 and 22. Quads: the 2 x 2 grid of cell size 2 (vertex (i, j) is
// 3 j + i) with the feature chain 1 4 7; its corner 1 moved to (2.3, 0), the
// feature vertex 4 to (2.4, 2) and the boundary vertex 3 off the plane.
struct square_files {
  tess_test::temp_dir dir;
  std::string tri = dir.file("ref.obj"), tri_fl = dir.file("ref.fl"), quad = dir.file("quad.obj"),
              quad_fl = dir.file("quad.fl"), out = dir.file("out.obj");
  square_files()
  {
    EXPECT_EQ(tolv::io::mesh_writer::write(tri, grid_points(4, 4, 1.0, flat), grid_triangles(4, 4), 3), 0);
    dmat QV = grid_points(2, 2, 2.0, flat);
    QV(0, 1) = 2.3;
    QV(0, 4) = 2.4;
    QV(0, 3) = 0.1;
    QV(2, 3) = 0.2;
    EXPECT_EQ(tolv::io::mesh_writer::write(quad, QV, grid_quads(2, 2), 4), 0);
    tess_test::write_file(tri_fl, "1\n5\n2 7 12 17 22\n");
    tess_test::write_file(quad_fl, "1\n3\n1 4 7\n");
  }
  std::map<std::string, std::string> options() const
  {
    return {{"in_quad", quad}, {"in_tri", tri}, {"tri_fl", tri_fl}, {"quad_fl", quad_fl}, {"out_quad", out}};
  }
};

int run_program(int (*program)(boost::property_tree::ptree&), const std::map<std::string, std::string>& options,
                tess_test::captured& run)
{
  boost::property_tree::ptree pt;
  for (const auto& [key, value] : options) pt.put(key + ".value", value);
  return tess_test::capture([&] { return program(pt); }, run);
}

dmat read_vertices(const std::string& file)
{
  dmat V;
  pelmora::matrix::matrix<unsigned long> F, FS;
  EXPECT_EQ(tolv::io::mesh_reader::read(file, V, F, FS), 0);
  return V;
}

double distance_to_square_boundary(const dmat& V, long v)
{
  const double x = V(0, v), y = V(1, v);
  const double in_plane = std::min({std::abs(x), std::abs(x - 4), std::abs(y), std::abs(y - 4)});
  return std::hypot(in_plane, V(2, v));
}

TEST(QuadMeshRegularization, SnapsCornersAndProjectsFeatureAndBoundaryVertices)
{
  for (auto program : {tolv::quad_mesh_regularization, tolv::quad_mesh_regularization_api}) {
    // Without the closing round of plain averaging, which moves feature and
    // boundary vertices off their curves.
    const square_files f;
    auto options = f.options();
    options["only_smooth_iter_num"] = "0";
    tess_test::captured run;
    ASSERT_EQ(run_program(program, options, run), 0) << run.err;
    EXPECT_TRUE(tess_test::contains(run.out, "-- write the result quad mesh to file: " + f.out + "\n"));
    const dmat V = read_vertices(f.out);
    ASSERT_EQ(V.cols(), 9);
    EXPECT_NEAR(V(0, 1), 2.0, 1e-12);  // the nearest reference corner
    EXPECT_NEAR(V(1, 1), 0.0, 1e-12);
    EXPECT_NEAR(std::hypot(V(0, 4) - 2.0, V(2, 4)), 0.0, 1e-12);  // on the feature curve
    for (long v : {0, 2, 3, 5, 6, 8}) EXPECT_LT(distance_to_square_boundary(V, v), 1e-12) << v;
  }
}

TEST(QuadMeshRegularization, FixedOrUnmarkedFeatureVertices)
{
  {
    // is_fix_bf: the corner keeps its place.
    const square_files f;
    auto options = f.options();
    options["is_fix_bf"] = "1";
    tess_test::captured run;
    ASSERT_EQ(run_program(tolv::quad_mesh_regularization, options, run), 0) << run.err;
    EXPECT_EQ(read_vertices(f.out)(0, 1), 2.3);
  }
  {
    // No feature lines: 1 is a boundary vertex and 4 a free one, so neither
    // goes to the line x = 2.
    const square_files f;
    auto options = f.options();
    options["tri_fl"] = options["quad_fl"] = "null";
    tess_test::captured run;
    ASSERT_EQ(run_program(tolv::quad_mesh_regularization, options, run), 0) << run.err;
    EXPECT_TRUE(tess_test::contains(run.out, "-- Quad mesh feature chain num: 0\n"));
    const dmat V = read_vertices(f.out);
    EXPECT_GT(std::abs(V(0, 1) - 2.0), 0.01);
    EXPECT_GT(std::abs(V(0, 4) - 2.0), 0.01);
  }
}

// A corner as far from both reference corners (2, 0) and (2, 4) snaps to the
// one of the smaller id.
TEST(QuadMeshRegularization, CornerTieGoesToTheSmallerReferenceId)
{
  const square_files f;
  dmat QV = grid_points(2, 2, 2.0, flat);
  QV(0, 1) = 1.0;
  QV(1, 1) = 2.0;
  ASSERT_EQ(tolv::io::mesh_writer::write(f.quad, QV, grid_quads(2, 2), 4), 0);
  tess_test::captured run;
  ASSERT_EQ(run_program(tolv::quad_mesh_regularization, f.options(), run), 0) << run.err;
  const dmat V = read_vertices(f.out);
  EXPECT_EQ(V(0, 1), 2.0);
  EXPECT_EQ(V(1, 1), 0.0);
}

TEST(QuadMeshRegularization, FailureCodes)
{
  const square_files f;
  tess_test::write_file(f.dir.file("bad.fl"), "1\n2\n0 9\n");
  tess_test::write_file(f.dir.file("faceless.off"), "OFF\n3 0 0\n0 0 0\n1 0 0\n0 1 0\n");
  struct failure_case {
    const char* name;
    std::map<std::string, std::string> changes;
    int code;
  };
  const failure_case cases[] = {
      {"reference missing", {{"in_tri", f.dir.file("none.obj")}}, 374},
      {"quad mesh missing", {{"in_quad", f.dir.file("none.obj")}}, 376},
      {"quad mesh of triangles", {{"in_quad", f.tri}}, 376},
      {"reference feature lines named \"\"", {{"tri_fl", ""}}, 382},
      {"reference feature lines missing", {{"tri_fl", f.dir.file("none.fl")}}, 382},
      {"quad feature lines missing", {{"quad_fl", f.dir.file("none.fl")}}, 385},
      {"quad feature vertex beyond the mesh", {{"quad_fl", f.dir.file("bad.fl")}}, 385},
      {"reference without faces", {{"in_tri", f.dir.file("faceless.off")}, {"tri_fl", "null"}}, 389},
      {"output folder missing", {{"out_quad", f.dir.file("no/out.obj")}}, 391},
  };
  for (const auto& c : cases) {
    auto options = f.options();
    for (const auto& [key, value] : c.changes) options[key] = value;
    tess_test::captured run;
    EXPECT_EQ(run_program(tolv::quad_mesh_regularization, options, run), c.code) << c.name;
  }
}

TEST(TriMeshReg, SmoothsOneTriangleMeshOntoAnotherAndItsCodes)
{
  const square_files f;
  tess_test::write_file(f.dir.file("faceless.off"), "OFF\n3 0 0\n0 0 0\n1 0 0\n0 1 0\n");
  dmat BV = grid_points(4, 4, 1.0, flat);
  BV(2, 12) = 0.3;  // an inner vertex above the plane
  const std::string b = f.dir.file("b.obj");
  ASSERT_EQ(tolv::io::mesh_writer::write(b, BV, grid_triangles(4, 4), 3), 0);
  const std::map<std::string, std::string> options = {
      {"A_tri", f.tri}, {"B_tri", b}, {"A_fl", f.tri_fl}, {"B_fl", f.tri_fl}, {"out_mesh", f.out}};
  tess_test::captured run;
  ASSERT_EQ(run_program(tolv::tri_mesh_reg, options, run), 0) << run.err;
  EXPECT_TRUE(tess_test::contains(run.out, "# READ MESH A ...\n"));
  EXPECT_TRUE(tess_test::contains(run.out, "-- write the result tri mesh to file: " + f.out + "\n"));
  const dmat V = read_vertices(f.out);
  ASSERT_EQ(V.cols(), 25);
  for (long v = 0; v < 25; ++v) EXPECT_NEAR(V(2, v), 0.0, 1e-12) << v;

  const struct {
    const char* key;
    std::string value;
    int code;
  } failures[] = {
      {"A_tri", f.dir.file("none.obj"), 412},
      {"B_tri", f.dir.file("none.obj"), 416},
      {"B_tri", f.quad, 416},
      {"A_fl", "", 422},
      {"B_fl", f.dir.file("none.fl"), 426},
      {"out_mesh", f.dir.file("no/b.obj"), 432},
  };
  for (const auto& c : failures) {
    auto changed = options;
    changed[c.key] = c.value;
    EXPECT_EQ(run_program(tolv::tri_mesh_reg, changed, run), c.code) << c.key << " = " << c.value;
  }
  // A reference without faces: the smoother has no surface to project onto.
  auto faceless = options;
  faceless["A_tri"] = f.dir.file("faceless.off");
  faceless["A_fl"] = "null";
  EXPECT_EQ(run_program(tolv::tri_mesh_reg, faceless, run), 430);
  EXPECT_TRUE(tess_test::contains(run.err, "-- [ ERROR ] the reference surface has no face.\n")) << run.err;
}

TEST(QuadMeshRegularization, RunsAsATool)
{
  const square_files f;
  std::vector<std::string> args = {"prog=quad_mesh_regularization"};
  for (const auto& [key, value] : f.options()) args.push_back(key + "=" + value);
  const auto result = tess_test::run_command(tess_test::build_path("shell/tessaline-tools"), args);
  EXPECT_EQ(result.status, 0) << result.err;
  for (auto& a : args)
    if (a.rfind("tri_fl=", 0) == 0) a = "tri_fl=" + f.dir.file("none.fl");
  EXPECT_EQ(tess_test::run_command(tess_test::build_path("shell/tessaline-tools"), args).status, 1);
}

}  // namespace
