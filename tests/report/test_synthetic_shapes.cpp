/*
 * Exercises the fan and Morse shape generators. Each one reads a property tree whose keys carry a
 * ".value" child, writes a mesh file plus an out + "_cc.vtk" file of per-vertex values, and
 * returns 0 or an error code. The tests read each mesh back with the tolv mesh reader and check
 * its sizes, chosen coordinates and the values text. They also check the codes returned for zero
 * sizes and for an output path in a folder that does not exist.
 */
#include "report/synthetic_shapes.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "matrix/matrix.hpp"
#include "mesh/mesh_reader_tolv.hpp"
#include "tests/support/capture.hpp"
#include "tests/support/test_support.hpp"
#include "mesh/vec3.hpp"

namespace {

using tolv::dmat;
using tolv::idmat;
namespace pt_ = boost::property_tree;

// Reads the file in its constructor and fails the test when the reader's code is not 0. radius is
// the length of the first two coordinates of column v.
struct read_mesh {
  dmat V;
  idmat F, FS;
  explicit read_mesh(const std::string& path)
  {
    EXPECT_EQ(tess_test::capture([&] { return tolv::io::mesh_reader::read(path, V, F, FS); }).code, 0) << path;
  }
  double radius(long v) const { return std::hypot(V(0, v), V(1, v)); }
};

// Turns each pair into key.value, the layout the generators read; keys left out keep the
// generator's defaults.
pt_::ptree options(std::initializer_list<std::pair<const char*, std::string>> kv)
{
  pt_::ptree pt;
  for (const auto& [k, v] : kv) pt.put(std::string(k) + ".value", v);
  return pt;
}

TEST(FanMesh, FixedCountsRimAndFanTip)
{
  tess_test::temp_dir dir;
  const std::string out = dir.file("fan.obj");
  const auto run = tess_test::capture([&] { return tolv::morse::make_fan_mesh(options({{"out_mesh", out}})); });
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_TRUE(tess_test::contains(run.out, "-- write mesh into file: " + out + "\n"));
  const read_mesh m(out);
  // With only out_mesh given, the fan mesh has a fixed size of 234 columns and 528 face ids.
  ASSERT_EQ(m.V.cols(), 234);
  ASSERT_EQ(m.F.size(), 4 * 132);
  EXPECT_NEAR(m.V(0, 0), 1.0, 1e-12);
  EXPECT_NEAR(m.V(0, 1), 2.0, 1e-12);
  // Vertex 216, the last of the first fan, at radius 2.7 at ring index 8.
  EXPECT_NEAR(m.radius(216), 2.7, 1e-12);
  // The angle is checked with atan2 as 0.08 of a full turn, so the test does not depend on the
  // radius.
  EXPECT_NEAR(std::atan2(m.V(1, 216), m.V(0, 216)), 0.08 * 2 * tolv::pi, 1e-12);
  // Each fan starts on the outer ring vertex of its angle.
  for (long a : {185L, 85L}) {
    const long fan_start = a == 185 ? 200 : 217;
    EXPECT_NEAR(m.V(0, fan_start), m.V(0, a), 1e-12);
    EXPECT_NEAR(m.V(1, fan_start), m.V(1, a), 1e-12);
  }
}

TEST(FanMesh, RadiusTwoCollapsesTheAnnulus)
{
  tess_test::temp_dir dir;
  const std::string out = dir.file("fan.off");
  ASSERT_EQ(tess_test::capture([&] {
              return tolv::morse::make_fan_mesh(options({{"out_mesh", out}, {"r", "2"}}));
            }).code,
            0);
  const read_mesh m(out);
  // With r = 2, columns 2i and 2i + 1 coincide for every i below 100, to within 1e-9.
  for (long i = 0; i < 100; ++i)
    for (long k = 0; k < 3; ++k) EXPECT_NEAR(m.V(k, 2 * i), m.V(k, 2 * i + 1), 1e-9) << i;
}

TEST(MorseShape, SingleCellGridAndValues)
{
  tess_test::temp_dir dir;
  const std::string out = dir.file("m.obj");
  const auto run = tess_test::capture([&] {
    return tolv::morse::make_morse_shape(options({{"n", "1"}, {"len", "1"}, {"out_shape", out}}));
  });
  ASSERT_EQ(run.code, 0) << run.err;
  const read_mesh m(out);
  ASSERT_EQ(m.V.cols(), 4);
  ASSERT_EQ(m.F.size(), 6);
  // n = 1 and len = 1 give a 2 x 2 grid split into (0, 2, 3) and (0, 3, 1).
  const unsigned long faces[6] = {0, 2, 3, 0, 3, 1};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(m.F(i), faces[i]);
  const double z[4] = {0.2, -0.2, -0.2, 0.2};
  for (int v = 0; v < 4; ++v) EXPECT_NEAR(m.V(2, v), z[v], 1e-12);
  // The _cc.vtk values repeat the z heights in vertex order.
  EXPECT_TRUE(tess_test::contains(tess_test::read_file(out + "_cc.vtk"), "0.2\n-0.2\n-0.2\n0.2\n"));
}

TEST(MorseShape, DefaultsAndFlatGrid)
{
  tess_test::temp_dir dir;
  const std::string out = dir.file("m.off");
  ASSERT_EQ(tess_test::capture([&] {
              return tolv::morse::make_morse_shape(options({{"out_shape", out}, {"is_plane", "1"}}));
            }).code,
            0);
  const read_mesh m(out);
  // The defaults give 251 x 251 vertices, two triangles per cell and an x extent of 5; is_plane
  // sets every z to exactly 0.
  ASSERT_EQ(m.V.cols(), 251 * 251);
  EXPECT_EQ(m.F.size(), 3 * 2 * 250 * 250);
  double max_x = 0, max_abs_z = 0;
  for (long v = 0; v < m.V.cols(); ++v) {
    max_x = std::max(max_x, m.V(0, v));
    max_abs_z = std::max(max_abs_z, std::abs(m.V(2, v)));
  }
  EXPECT_NEAR(max_x, 5.0, 1e-9);
  EXPECT_EQ(max_abs_z, 0.0);
  // The values still follow the height function: vertex 0 at (0, 0) holds 0.2.
  EXPECT_TRUE(tess_test::contains(tess_test::read_file(out + "_cc.vtk"), "LOOKUP_TABLE vert_values\n0.2\n"));
}

TEST(MorseShape, ZeroSizesAreRefused)
{
  tess_test::temp_dir dir;
  for (const char* key : {"n", "len"}) {
    const auto run = tess_test::capture([&] {
      return tolv::morse::make_morse_shape(options({{key, "0"}, {"out_shape", dir.file("m.obj")}}));
    });
    // A zero n or zero len each returns 1 and prints an error line.
    EXPECT_EQ(run.code, 1) << key;
    EXPECT_TRUE(tess_test::contains(run.err, "-- [ ERROR ]")) << key;
  }
}

TEST(SyntheticShapes, UnwritableFileCodes)
{
  const std::string bad = "/nonexistent-dir/x.obj";
  // Each generator returns its own code when the output cannot be opened.
  EXPECT_EQ(tess_test::capture([&] { return tolv::morse::make_fan_mesh(options({{"out_mesh", bad}})); }).code, 1491);
  EXPECT_EQ(tess_test::capture([&] {
              return tolv::morse::make_morse_shape(options({{"n", "1"}, {"len", "1"}, {"out_shape", bad}}));
            }).code,
            1144);
}

}  // namespace
