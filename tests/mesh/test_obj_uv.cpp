/*
 * Checks writing a triangle mesh with texture coordinates to OBJ, and reading OBJ faces with
 * vertex and texture indices back. read_text writes the given text to in.obj in a temporary
 * folder. It then fills a textured record with the reader's status, its captured stdout and its
 * five matrices. Tests compare matrices through elements, which flattens them in iteration order,
 * and a corner without a texture index reads back as none. Writer cases check the exact file and
 * refuse sizes that do not fit before any file is opened; reader cases cover index forms, records
 * it passes over, and refusals that leave outputs as they were.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "matrix/matrix.hpp"
#include "mesh/mesh_reader_tolv.hpp"
#include "mesh/mesh_writer_tolv.hpp"
#include "tests/support/test_support.hpp"

using pelmora::matrix::matrix;
using tolv::io::mesh_reader;
using tolv::io::mesh_writer;

namespace {

// Texture index the reader gives a corner that has none.
constexpr size_t none = std::numeric_limits<size_t>::max();

template <typename T>
std::vector<T> elements(const matrix<T>& m)
{
  return std::vector<T>(m.begin(), m.end());
}

// Builds an n x 1 matrix holding the values in order.
template <typename T>
matrix<T> column(const std::vector<T>& values)
{
  matrix<T> m(static_cast<long>(values.size()), 1);
  for (size_t i = 0; i < values.size(); ++i) m(static_cast<long>(i)) = values[i];
  return m;
}

// Everything read_obj_with_texture returns: status, captured stdout, and its five output matrices.
struct textured {
  int status;
  std::string out;
  matrix<double> V, UV;
  matrix<size_t> F, FS, UVF;
};

// Each call overwrites in.obj in dir, so cases can share one folder.
textured read_text(const tess_test::temp_dir& dir, const std::string& text)
{
  tess_test::write_file(dir.file("in.obj"), text);
  textured t;
  tess_test::output_capture cap;
  t.status = mesh_reader::read_obj_with_texture(dir.file("in.obj"), t.V, t.F, t.FS, t.UV, t.UVF);
  t.out = cap.out();
  return t;
}

// Three vertices and three texture points on six lines; face lines appended to it resolve against
// these counts.
const std::string three_v_vt = "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\n";

}  // namespace

TEST(ObjTexture, WriteOneTriangleAndReadItBack)
{
  tess_test::temp_dir dir;
  // Unset entries stay zero, as the expected file shows: vertex 1 gets x = 1, vertex 2 gets y =
  // 1/3, texture point 1 gets u = 1 and point 2 gets v = 0.25.
  matrix<double> V(3, 3), UV(2, 3);
  V(0, 1) = 1;
  V(1, 2) = 1.0 / 3;
  UV(0, 1) = 1;
  UV(1, 2) = 0.25;
  const matrix<size_t> F = column<size_t>({0, 1, 2});
  // F serves as both the vertex and the texture ids, giving f 1/1 2/2 3/3.
  ASSERT_EQ(mesh_writer::write_obj_with_texture(dir.file("t.obj"), V, UV, F, F), 0);
  EXPECT_EQ(tess_test::read_file(dir.file("t.obj")),
            "# obj file about param as texture coordinates\nmtllib chess.mtl\nusemtl chessboard\n"
            "v 0 0 0\nv 1 0 0\nv 0 0.3333333333 0\n"
            "vt 0 0\nvt 1 0\nvt 0 0.25\n"
            "f 1/1 2/2 3/3\n");

  textured t;
  tess_test::output_capture cap;
  ASSERT_EQ(mesh_reader::read_obj_with_texture(dir.file("t.obj"), t.V, t.F, t.FS, t.UV, t.UVF), 0);
  EXPECT_EQ(cap.out(), "");
  EXPECT_EQ(t.V.rows(), 3);
  EXPECT_EQ(t.V.cols(), 3);
  // Exact equality holds because the file held the 10-digit value, not 1/3.
  EXPECT_EQ(t.V(1, 2), 0.3333333333);
  EXPECT_EQ(elements(t.UV), (std::vector<double>{0, 0, 1, 0, 0, 0.25}));
  EXPECT_EQ(elements(t.F), (std::vector<size_t>{0, 1, 2}));
  EXPECT_EQ(t.F.cols(), 1);
  EXPECT_EQ(elements(t.UVF), (std::vector<size_t>{0, 1, 2}));
  EXPECT_EQ(elements(t.FS), (std::vector<size_t>{0, 3}));
}

TEST(ObjTexture, WriterRejectsInconsistentSizesBeforeOpening)
{
  tess_test::temp_dir dir;
  const matrix<double> V(3, 3), UV(2, 3);
  struct size_case {
    const char* what;
    matrix<double> V, UV;
    matrix<size_t> F, UVF;
    std::string message;
  };
  // In the last case F (5) and UVF (4) differ in size, yet the whole-triangles message is the one
  // reported.
  const size_case cases[] = {
      {"F of 6 with UVF of 3", V, UV, matrix<size_t>(6, 1), matrix<size_t>(3, 1),
       "the texture isn't compatible with faces."},
      {"V of 8", matrix<double>(8, 1), UV, matrix<size_t>(3, 1), matrix<size_t>(3, 1),
       "the vertex coordinates are not whole points (x, y, z)."},
      {"UV of 5", V, matrix<double>(5, 1), matrix<size_t>(3, 1), matrix<size_t>(3, 1),
       "the texture coordinates are not whole points (u, v)."},
      {"F of 4", V, UV, matrix<size_t>(4, 1), matrix<size_t>(3, 1), "the faces are not whole triangles."},
      {"UVF shorter than F", V, UV, matrix<size_t>(5, 1), matrix<size_t>(4, 1), "the faces are not whole triangles."},
  };
  for (const size_case& c : cases) {
    SCOPED_TRACE(c.what);
    tess_test::output_capture cap;
    EXPECT_EQ(mesh_writer::write_obj_with_texture(dir.file("bad.obj"), c.V, c.UV, c.F, c.UVF),
              tolv::io::mesh_writer_code::texture_sizes);
    EXPECT_EQ(cap.err(), "# [ ERROR: Write Param to Texture ] " + c.message + "\n");
    // No case may create the file, since the sizes are refused before opening.
    EXPECT_FALSE(std::ifstream(dir.file("bad.obj")).good());
  }
}

TEST(ObjTexture, WriterOpenAndWriteFailures)
{
  const matrix<double> V(3, 3), UV(2, 3);
  const matrix<size_t> F = column<size_t>({0, 1, 2});
  tess_test::output_capture cap;
  EXPECT_EQ(mesh_writer::write_obj_with_texture("/nonexistent/t.obj", V, UV, F, F),
            tolv::io::mesh_writer_code::texture_file);
  EXPECT_EQ(cap.err(), "# [ ERROR: Write Param to Texture ] can not open file: /nonexistent/t.obj\n");
  tess_test::output_capture cap2;
  // /dev/full opens but refuses the write, which gives the same code with its own message.
  EXPECT_EQ(mesh_writer::write_obj_with_texture("/dev/full", V, UV, F, F), tolv::io::mesh_writer_code::texture_file);
  EXPECT_EQ(cap2.err(), "# [ ERROR: Write Param to Texture ] can not write file: /dev/full\n");
}

TEST(ObjTexture, ReaderCornerLayouts)
{
  tess_test::temp_dir dir;
  struct layout_case {
    const char* what;
    std::string faces;
    std::vector<size_t> F, UVF, FS;
  };
  // Each face text follows three_v_vt. A 0 index ends the face and drops the corners after it. A
  // backslash continues the line only when a blank follows it. A tab after f and l records make no
  // face, and f with no corners still adds a face start, so FS is 0, 0.
  const layout_case cases[] = {
      {"vertex only", "f 1 2 3\n", {0, 1, 2}, {none, none, none}, {0, 3}},
      {"vertex//normal", "vn 0 0 1\nf 1//1 2//1 3//1\n", {0, 1, 2}, {none, none, none}, {0, 3}},
      {"vertex/texture/normal", "vn 0 0 1\nf 3/1/1 2/2/1 1/3/1\n", {2, 1, 0}, {0, 1, 2}, {0, 3}},
      {"negative indices", "f -3/-3 -2/-2 -1/-1\n", {0, 1, 2}, {0, 1, 2}, {0, 3}},
      {"quad", "v 1 1 0\nvt 1 1\nf 1/1 2/2 4/4 3/3\n", {0, 1, 3, 2}, {0, 1, 3, 2}, {0, 4}},
      {"two faces", "f 1/1 2/2 3/3\nf 3/3 2/2 1/1\n", {0, 1, 2, 2, 1, 0}, {0, 1, 2, 2, 1, 0}, {0, 3, 6}},
      {"zero index ends the face", "f 1/1 2/2 0/0 3/3\n", {0, 1}, {0, 1}, {0, 2}},
      {"slash then blank is vertex only", "f 1/ 2 3\n", {0}, {none}, {0, 1}},
      {"line continuation", "f 1/1 2/2 \\ \n 3/3\n", {0, 1, 2}, {0, 1, 2}, {0, 3}},
      {"backslash at the very end does not continue",
       "f 1/1 2/2 3/3 \\\nf 1 2 3\n",
       {0, 1, 2, 0, 1, 2},
       {0, 1, 2, none, none, none},
       {0, 3, 6}},
      {"carriage returns", "f 1/1 2/2 3/3\r\n", {0, 1, 2}, {0, 1, 2}, {0, 3}},
      {"tab after the tag and line records are ignored", "f\t1 2 3\nl 1 2\n", {}, {}, {0}},
      {"no faces", "# nothing\ng group\ns off\n", {}, {}, {0}},
      {"face without corners", "f \n", {}, {}, {0, 0}},
  };
  for (const layout_case& c : cases) {
    SCOPED_TRACE(c.what);
    const textured t = read_text(dir, three_v_vt + c.faces);
    ASSERT_EQ(t.status, 0);
    EXPECT_EQ(t.out, "");
    EXPECT_EQ(elements(t.F), c.F);
    // UVF holds none for corners given without a texture index.
    EXPECT_EQ(elements(t.UVF), c.UVF);
    EXPECT_EQ(elements(t.FS), c.FS);
    // Faces come back as one column whatever their sizes.
    EXPECT_EQ(t.F.cols(), 1);
    EXPECT_EQ(t.UVF.cols(), 1);
  }
}

TEST(ObjTexture, ReaderRecords)
{
  tess_test::temp_dir dir;
  // v 1 2 lacks z and reads it as 0; bare vt and vt 0.5 fill missing values with 0; the tab-led v
  // line, vn and the material lines add nothing.
  const textured t = read_text(dir,
                               "mtllib chess.mtl\nusemtl chessboard\nv 1 2\nvt\nvt 0.5\nvt 0.25 0.75\n"
                               "v\t9 9 9\nvn 0 0 1\nf -1/-1 1/-3 1/-2\n");
  ASSERT_EQ(t.status, 0);
  EXPECT_EQ(elements(t.V), (std::vector<double>{1, 2, 0}));
  EXPECT_EQ(elements(t.UV), (std::vector<double>{0, 0, 0.5, 0, 0.25, 0.75}));
  // With one vertex, -1 and 1 both name vertex 0; with three texture points, -1, -3 and -2 name 2,
  // 0 and 1.
  EXPECT_EQ(elements(t.F), (std::vector<size_t>{0, 0, 0}));
  EXPECT_EQ(elements(t.UVF), (std::vector<size_t>{2, 0, 1}));
}

TEST(ObjTexture, ReaderOpenFailure)
{
  textured t;
  // A 1 x 1 V shows that a failed read leaves the output as it was.
  t.V.resize(1, 1);
  tess_test::output_capture cap;
  EXPECT_EQ(mesh_reader::read_obj_with_texture("/nonexistent/in.obj", t.V, t.F, t.FS, t.UV, t.UVF),
            tolv::io::mesh_reader_code::texture_obj);
  // The open failure goes to stdout; the device refusal below goes to stderr.
  EXPECT_EQ(cap.out(), "# [ ERROR ] Can't open file: /nonexistent/in.obj\n");
  EXPECT_EQ(t.V.size(), 1);
  // A device that never ends is refused before it is read.
  tess_test::output_capture cap2;
  EXPECT_EQ(mesh_reader::read_obj_with_texture("/dev/zero", t.V, t.F, t.FS, t.UV, t.UVF),
            tolv::io::mesh_reader_code::texture_obj);
  EXPECT_EQ(cap2.err(),
            "# [ ERROR: read obj with texture ] not a regular file (a device, pipe or folder): /dev/zero\n");
  EXPECT_EQ(t.V.size(), 1);
}

TEST(ObjTexture, ReaderRefusesIndicesOfEntriesTheFileDoesNotHold)
{
  tess_test::temp_dir dir;
  struct bad_case {
    const char* what;
    std::string text;
    std::string message;
  };
  const bad_case cases[] = {
      {"relative vertex before the first", "f -1\n", "a face refers back past the first vertex, line 1"},
      {"relative vertex past the first", three_v_vt + "f -4/1 1/1 2/2\n",
       "a face refers back past the first vertex, line 7"},
      // -2 with one texture point would otherwise wrap to INVALID_ID, the
      // mark of a corner without texture.
      {"relative texture before the first", "v 0 0 0\nvt 0 0\nf 1/-2\n",
       "a face refers back past the first texture point, line 3"},
      {"vertex past the last", three_v_vt + "f 1/1 2/2 4/3\n", "a face names vertex 4 of 3"},
      {"texture point past the last", three_v_vt + "f 1/1 2/2 3/4\n", "a face names texture point 4 of 3"},
      {"texture point without any", "v 0 0 0\nf 1/1/1\n", "a face names texture point 1 of 0"},
  };
  for (const bad_case& c : cases) {
    SCOPED_TRACE(c.what);
    tess_test::write_file(dir.file("bad.obj"), c.text);
    textured t;
    t.V.resize(1, 1);
    tess_test::output_capture cap;
    EXPECT_EQ(mesh_reader::read_obj_with_texture(dir.file("bad.obj"), t.V, t.F, t.FS, t.UV, t.UVF),
              tolv::io::mesh_reader_code::texture_obj);
    const std::string out = cap.out();
    // find is used since the output may hold more than the one message.
    EXPECT_NE(out.find("# [ ERROR ] " + c.message), std::string::npos) << out;
    EXPECT_EQ(t.V.size(), 1);
  }
}

TEST(ObjTexture, ReaderTakesForwardIndices)
{
  tess_test::temp_dir dir;
  // The face line comes before the v and vt lines it names and is still accepted, so positive
  // indices are not limited to points read before the face.
  const textured t = read_text(dir, "f 1/1 2/2 3/3\n" + three_v_vt);
  ASSERT_EQ(t.status, 0);
  EXPECT_EQ(elements(t.F), (std::vector<size_t>{0, 1, 2}));
  EXPECT_EQ(elements(t.UVF), (std::vector<size_t>{0, 1, 2}));
}
