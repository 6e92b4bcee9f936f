/*
 * Runs make_invalid_case with only out_vtk set and checks what it writes. It produces a VTK file
 * at that path, then _cc.txt holding one value in [-1, 1] per vertex, a mesh in .obj and a
 * textured copy in _texture.obj. The second test blocks each output in turn with a folder. This
 * shows that the files are written in exactly that order, and that each failure ends the run with
 * its own code and leaves the later files unwritten.
 */
#include "report/make_invalid_case.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "matrix/matrix.hpp"
#include "matrix/matrix_file.hpp"
#include "mesh/mesh_reader_tolv.hpp"
#include "tests/support/capture.hpp"
#include "tests/support/test_support.hpp"

namespace {

TEST(MakeInvalidCase, FilesAndValues)
{
  tess_test::temp_dir dir;
  const std::string out = dir.file("inv.vtk");
  boost::property_tree::ptree pt;
  pt.put("out_vtk.value", out);
  const auto run = tess_test::capture([&] { return tolv::morse::make_invalid_case(pt); });
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_TRUE(tess_test::contains(run.out, "-- write data into file: " + out + "\n"));
  pelmora::matrix::matrix<double> values, V, UV;
  pelmora::matrix::matrix<unsigned long> F, FS, UVF;
  ASSERT_EQ(tolv::io::read_matrix(out + "_cc.txt", values), 0);
  // A size above 337 guarantees that both indexes read below exist.
  ASSERT_GT(values.size(), 337);
  for (long i = 0; i < values.size(); ++i) {
    EXPECT_GE(values(i), -1.0) << i;
    EXPECT_LE(values(i), 1.0) << i;
  }
  EXPECT_EQ(values(231), -0.79);
  EXPECT_EQ(values(337), -0.79);
  ASSERT_EQ(tess_test::capture([&] { return tolv::io::mesh_reader::read(out + ".obj", V, F, FS); }).code, 0);
  // There is one value per mesh vertex, and the VTK file declares the same count as point data.
  EXPECT_EQ(V.cols(), values.size());
  EXPECT_TRUE(tess_test::contains(tess_test::read_file(out), "POINT_DATA " + std::to_string(values.size())));
  ASSERT_EQ(tess_test::capture([&] {
              return tolv::io::mesh_reader::read_obj_with_texture(out + "_texture.obj", V, F, FS, UV, UVF);
            }).code,
            0);
  // F.size() counts the face corners, so every corner has its own UV.
  EXPECT_EQ(UV.cols(), F.size());  // one texture point per corner
  // An unwritable name stops at the first file.
  pt.put("out_vtk.value", "/nonexistent-dir/inv.vtk");
  // With the folder absent, even the VTK file cannot be opened, which gives the first code, 649.
  EXPECT_EQ(tess_test::capture([&] { return tolv::morse::make_invalid_case(pt); }).code, 649);
}

TEST(MakeInvalidCase, FilesAreWrittenInOrder)
{
  // A folder standing where one output goes stops the program there: the
  // files before it exist, the ones after it do not.
  struct ocase {
    const char* blocked;
    int code;
    std::vector<const char*> written, missing;
  };
  // Codes 651, 652 and 661 belong to the second, third and fourth file. An empty suffix stands for
  // the VTK file itself.
  const ocase cases[] = {
      {"_cc.txt", 651, {""}, {".obj", "_texture.obj"}},
      {".obj", 652, {"", "_cc.txt"}, {"_texture.obj"}},
      {"_texture.obj", 661, {"", "_cc.txt", ".obj"}, {}},
  };
  for (const auto& c : cases) {
    tess_test::temp_dir dir;
    const std::string out = dir.file("inv.vtk");
    // A folder at that path makes opening it for writing fail. Each case uses a fresh temp_dir, so
    // only one path is blocked at a time.
    ASSERT_TRUE(std::filesystem::create_directory(out + c.blocked));
    boost::property_tree::ptree pt;
    pt.put("out_vtk.value", out);
    EXPECT_EQ(tess_test::capture([&] { return tolv::morse::make_invalid_case(pt); }).code, c.code) << c.blocked;
    for (const char* w : c.written) EXPECT_TRUE(std::filesystem::is_regular_file(out + w)) << c.blocked << " " << w;
    for (const char* m : c.missing) EXPECT_FALSE(std::filesystem::exists(out + m)) << c.blocked << " " << m;
  }
}

}  // namespace
