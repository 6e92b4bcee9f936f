/*
 * Runs the two cycle diagram programs with property-tree options and checks the three files each
 * one writes from out_mesh. The plain file must hold a param scalar, and out_mesh + "_cc.vtk" must
 * give the point count. out_mesh + "_texture.obj" is read back with its texture coordinates. An
 * unwritable path must return each program's own write_obj code.
 */
#include "report/valid_param_diagram.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "matrix/matrix.hpp"
#include "mesh/mesh_reader_tolv.hpp"
#include "tests/support/capture.hpp"
#include "tests/support/test_support.hpp"

namespace {

using tolv::dmat;
using tolv::idmat;
using program = std::function<int(const boost::property_tree::ptree&)>;

// One run: the entry point, the spoke_n option if any, and the point and triangle counts expected
// back.
struct diagram_case {
  const char* name;
  program run;
  const char* spoke_n;  // "" for the default
  long verts, tris;
};

TEST(ValidParamDiagram, CountsOfBothRings)
{
  // The default spoke_n is printed as 10. With spoke_n 0 the closed diagram is empty, and the open
  // one keeps 21 points but no triangles.
  const diagram_case cases[] = {
      {"closed", tolv::morse::draw_cycle_valid_param_diagram, "", 5500, 10000},
      {"open", tolv::morse::draw_cycle2_valid_param_diagram, "", 10521, 20000},
      {"closed, no spoke", tolv::morse::draw_cycle_valid_param_diagram, "0", 0, 0},
      {"open, one spoke", tolv::morse::draw_cycle2_valid_param_diagram, "0", 21, 0},
  };
  for (const auto& c : cases) {
    tess_test::temp_dir dir;
    const std::string out = dir.file("d.vtk");
    boost::property_tree::ptree pt;
    pt.put("out_mesh.value", out);
    if (*c.spoke_n) pt.put("spoke_n.value", c.spoke_n);
    const auto run = tess_test::capture([&] { return c.run(pt); });
    ASSERT_EQ(run.code, 0) << c.name << run.err;
    EXPECT_TRUE(tess_test::contains(run.out, std::string("-- spoke_n : ") + (*c.spoke_n ? c.spoke_n : "10"))) << c.name;
    const std::string obj = tess_test::read_file(out + "_texture.obj");
    EXPECT_EQ(obj.rfind("# obj file about param as texture coordinates\nmtllib chess.mtl\nusemtl chessboard\n", 0), 0u)
        << c.name;
    EXPECT_TRUE(tess_test::contains(tess_test::read_file(out), "SCALARS param")) << c.name;
    EXPECT_TRUE(tess_test::contains(tess_test::read_file(out + "_cc.vtk"), "POINT_DATA " + std::to_string(c.verts)))
        << c.name;
    // An empty diagram has no points to read back, so only its headers and counts are checked.
    if (c.verts == 0) continue;
    dmat V, UV;
    idmat F, FS, UVF;
    ASSERT_EQ(tess_test::capture([&] {
                return tolv::io::mesh_reader::read_obj_with_texture(out + "_texture.obj", V, F, FS, UV, UVF);
              }).code,
              0)
        << c.name;
    EXPECT_EQ(V.cols(), c.verts) << c.name;
    EXPECT_EQ(F.size(), 3 * c.tris) << c.name;
    // Every point has 0 as its second coordinate.
    for (long v = 0; v < V.cols(); ++v) ASSERT_EQ(V(1, v), 0.0) << c.name;
  }
}

TEST(ValidParamDiagram, UnwritableFilesGiveTheirCodes)
{
  boost::property_tree::ptree pt;
  pt.put("out_mesh.value", "/nonexistent-dir/d.vtk");
  EXPECT_EQ(tess_test::capture([&] { return tolv::morse::draw_cycle_valid_param_diagram(pt); }).code,
            tolv::morse::cycle_diagram_code::write_obj);
  EXPECT_EQ(tess_test::capture([&] { return tolv::morse::draw_cycle2_valid_param_diagram(pt); }).code,
            tolv::morse::cycle2_diagram_code::write_obj);
}

}  // namespace
