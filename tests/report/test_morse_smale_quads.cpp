/*
 * Tests the Morse–Smale quad extraction in two parts: the feature-side rule extract_quad_fl on
 * hand-made quads, and the morse_smale_quads program driven by a property tree. grid_files builds
 * an 81-vertex planar Morse grid and writes its scalar twice, as a one-row file and as row 0 of a
 * four-row psi. Each program test points the options at those files and writes a quad OBJ with its
 * .fl and _fl.vtk companions. quad_file reads the quads back for the corner checks. Failure cases
 * compare the exact return code and text captured from stdout and stderr.
 */
#include "report/morse_smale_quads.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "matrix/matrix.hpp"
#include "matrix/matrix_file.hpp"
#include "mesh/mesh_reader_tolv.hpp"
#include "report/synthetic_shapes.hpp"
#include "tests/support/capture.hpp"
#include "tests/support/test_support.hpp"
#include "mesh/vec3.hpp"

namespace {

using tess_test::contains;
using tolv::dmat;
using tolv::idmat;

// Every key is stored under "<key>.value", the layout the programs are given in these tests. A
// repeated key keeps the last value, because put overwrites.
boost::property_tree::ptree options(std::initializer_list<std::pair<const char*, std::string>> kv)
{
  boost::property_tree::ptree pt;
  for (const auto& [k, v] : kv) pt.put(std::string(k) + ".value", v);
  return pt;
}

TEST(ExtractQuadFl, SimpleRuleOnQuadSides)
{
  struct qcase {
    const char* name;
    std::vector<size_t> features, quads, expected;
  };
  // The expected outputs show the rule: a quad side is kept when both its ends appear in features,
  // whichever pair they came from. In "side between two lines", 0 and 1 belong to different pairs
  // and side 0-1 is still kept. The side 0-1 / 1-0 shared by two quads is reported once.
  const qcase cases[] = {
      {"shared side stored once", {0, 1, 1, 2}, {0, 1, 5, 4, 1, 0, 6, 7}, {0, 1}},
      {"diagonal corners give nothing", {0, 9, 2, 8}, {0, 1, 2, 3}, {}},
      {"side between two lines counts", {0, 5, 1, 6}, {0, 1, 2, 3}, {0, 1}},
      {"incomplete trailing quad ignored", {0, 1}, {4, 5, 6, 7, 0, 1}, {}},
      {"no feature lines", {}, {0, 1, 2, 3}, {}},
  };
  for (const auto& c : cases) {
    // The vector is pre-filled so the check below proves that results are appended after existing
    // entries, not written over them.
    std::vector<size_t> out = {99, 98};  // appended to
    const auto run = tess_test::capture([&] { return tolv::morse::extract_quad_fl(c.features, c.quads, out); });
    EXPECT_EQ(run.code, 0);
    EXPECT_TRUE(contains(run.out, "### [ WARNING ] USE A SIMPLE BUT NOT RIGHT METHOD TO GET QUAD FL"));
    std::vector<size_t> expected = {99, 98};
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    EXPECT_EQ(out, expected) << c.name;
  }
  // A collapsed side (both ends the same feature vertex) is reported and skipped.
  std::vector<size_t> out;
  // Quad 0, 0, 1, 2: side 0-0 is collapsed and warned about, and side 0-1 is kept. Sides 1-2 and
  // 2-0 touch vertex 2, which is not a feature vertex, so the output is just 0 1.
  const auto run = tess_test::capture([&] { return tolv::morse::extract_quad_fl({0, 1}, {0, 0, 1, 2}, out); });
  EXPECT_EQ(out, (std::vector<size_t>{0, 1}));
  EXPECT_TRUE(contains(run.err, "-- [ WARNING ] find one edge with two same vertices."));
}

// The Morse grid n = 4, len = 2 (81 vertices, integer points every 4 steps)
// with its scalar as a Morse function file and as row 0 of a psi.
struct grid_files {
  tess_test::temp_dir dir;
  // Members are initialised in declaration order, so dir exists before these paths are built from
  // it.
  std::string mesh = dir.file("g.off"), cc = dir.file("cc.txt"), psi = dir.file("psi.txt");
  grid_files()
  {
    // n = 4 and len = 2 give the 9 x 9 = 81 vertices the matrices below assume, with vertex v = 9
    // i + j.
    auto pt = options({{"n", "4"}, {"len", "2"}, {"out_shape", mesh}, {"is_plane", "1"}});
    EXPECT_EQ(tess_test::capture([&] { return tolv::morse::make_morse_shape(pt); }).code, 0);
    // p has the four-row psi shape. Rows 1 to 3 hold 0.5 only to fill that shape; the psi case
    // reads its scalar from row 0.
    dmat c(1, 81), p(4, 81);
    for (long i = 0; i <= 8; ++i)
      for (long j = 0; j <= 8; ++j) {
        const long v = i * 9 + j;
        // cos(pi i / 4) is +1 at i = 0 and 8 and -1 at i = 4, so the scalar reaches plus or minus
        // 0.2 at the nine points with i and j in {0, 4, 8}. For example, vertex 40 (i = j = 4)
        // gets 0.2 and vertex 36 (i = 4, j = 0) gets -0.2.
        c(v) = 0.2 * std::cos(tolv::pi * i / 4) * std::cos(tolv::pi * j / 4);
        p(0, v) = c(v);
        p(1, v) = p(2, v) = p(3, v) = 0.5;
      }
    EXPECT_EQ(tolv::io::write_matrix(cc, c), 0);
    EXPECT_EQ(tolv::io::write_matrix(psi, p), 0);
  }
};

struct quad_file {
  dmat V;
  idmat F, FS;
  explicit quad_file(const std::string& path)
  {
    EXPECT_EQ(tess_test::capture([&] { return tolv::io::mesh_reader::read(path, V, F, FS); }).code, 0) << path;
  }
};

// Every quad corner is one of the nine integer points (vertex 36 i + 4 j).
void expect_integer_quads(const quad_file& q)
{
  // An ASSERT inside a void helper returns only from the helper, so the caller's later checks
  // still run.
  ASSERT_EQ(q.V.cols(), 81);  // all triangle vertices are kept
  // Four quads of four corners each: the 2 x 2 layout over the nine points.
  ASSERT_EQ(q.F.size(), 16);
  std::set<unsigned long> corners;
  for (long k = 0; k < q.F.size(); ++k) {
    // A corner 36 a + 4 b with a and b in {0, 1, 2} leaves 4 b after % 36, so % 4 gives 0. This is
    // only a necessary condition; the distinct-corner count below completes the check.
    EXPECT_EQ(q.F(k) % 36 % 4, 0u) << q.F(k);
    corners.insert(q.F(k));
  }
  EXPECT_EQ(corners.size(), 9u);
}

TEST(ExtractMSCProgram, GridQuadsFromEitherScalar)
{
  grid_files g;
  struct scase {
    const char* name;
    std::string cc, psi;
  };
  // Setting in_cc or in_psi to "none" leaves that source out. The third case points psi at a file
  // that does not exist and still expects success, so a given in_cc must be used without opening
  // psi.
  const scase cases[] = {
      {"Morse function file", g.cc, "none"},
      {"psi row 0", "none", g.psi},
      {"in_cc wins; psi not opened", g.cc, g.dir.file("missing.txt")},
  };
  for (const auto& c : cases) {
    // Every case writes the same output path, and each run overwrites it before it is read back.
    const std::string out = g.dir.file("q.obj");
    const auto pt = options({{"in_mesh", g.mesh}, {"in_cc", c.cc}, {"in_psi", c.psi}, {"out_quad", out}});
    const auto run = tess_test::capture([&] { return tolv::morse::morse_smale_quads(pt); });
    ASSERT_EQ(run.code, 0) << c.name << run.err;
    EXPECT_TRUE(contains(run.out, "-- write quad into file: " + out)) << c.name;
    EXPECT_TRUE(contains(run.out, "-- quad feature number: 0\n")) << c.name;
    expect_integer_quads(quad_file(out));
    // The .fl file starts with its number of feature lines, which is 0 because no in_fl is given.
    EXPECT_EQ(tess_test::read_file(out + ".fl").substr(0, 2), "0\n") << c.name;
  }
}

TEST(ExtractMSCProgram, FeatureLineAlongTheGridSide)
{
  grid_files g;
  // Feature-line file layout: the line count, then for each line its vertex count and ids. These
  // nine ids are i = 0..8 at j = 0, one full side of the grid.
  tess_test::write_file(g.dir.file("side.fl"), "1\n9\n0 9 18 27 36 45 54 63 72\n");
  const std::string out = g.dir.file("q.obj");
  const auto pt = options({{"in_mesh", g.mesh}, {"in_cc", g.cc}, {"in_fl", g.dir.file("side.fl")}, {"out_quad", out}});
  const auto run = tess_test::capture([&] { return tolv::morse::morse_smale_quads(pt); });
  ASSERT_EQ(run.code, 0) << run.err;
  // The side is covered by the two quad sides 0-36 and 36-72, hence 2.
  EXPECT_TRUE(contains(run.out, "-- quad feature number: 2\n"));
  expect_integer_quads(quad_file(out));
  // The two quad sides on the line x = 0 as one polyline.
  EXPECT_EQ(tess_test::read_file(out + ".fl"), "1\n3\n0 36 72\n");
  // Two VTK cells, one per quad side on the line.
  EXPECT_TRUE(contains(tess_test::read_file(out + "_fl.vtk"), "CELLS 2"));
}

// Feature lines through the inside of the grid, as vertex chains (vertex
// 9 i + j at (i / 4, j / 4)). Along x = 1 the quad sides on the line are the
// feature edges. The diagonal x = y crosses the cells (0, 0)-(1, 1) and
// (1, 1)-(2, 2) corner to corner: its lowest points (1/2, 1/2) and
// (3/2, 3/2) are forced corners, so each of these cells becomes two quads
// with a flat corner there, and the simple rule then finds the whole
// diagonal among the quad sides.
TEST(ExtractMSCProgram, FeatureLineAcrossTheGrid)
{
  grid_files g;
  // Builds one line of nine vertices first + k * step for k = 0..8, preceded by its count 9. Step
  // 1 walks j at a fixed i, step 9 walks i, and step 10 walks the diagonal.
  auto chain = [](size_t first, size_t step) {
    std::string text = "9\n";
    for (size_t k = 0; k <= 8; ++k) text += std::to_string(first + k * step) + (k < 8 ? " " : "\n");
    return text;
  };
  struct lcase {
    const char* name;
    std::string lines, fl;
    size_t quads;
  };
  // The two crossing lines meet at vertex 40, so the output splits them there into four two-vertex
  // pieces. The diagonal case expects six quads, so only the four-quad cases check integer
  // corners.
  const lcase cases[] = {
      {"x = 1", "1\n" + chain(36, 1), "1\n3\n36 40 44\n", 4},
      {"y = 1", "1\n" + chain(4, 9), "1\n3\n4 40 76\n", 4},
      {"x = 1 and y = 1", "2\n" + chain(36, 1) + chain(4, 9), "4\n2\n4 40\n2\n36 40\n2\n40 44\n2\n40 76\n", 4},
      {"diagonal", "1\n" + chain(0, 10), "1\n5\n0 20 40 60 80\n", 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tess_test::write_file(g.dir.file("in.fl"), c.lines);
    const std::string out = g.dir.file("q.obj");
    const auto pt = options({{"in_mesh", g.mesh}, {"in_cc", g.cc}, {"in_fl", g.dir.file("in.fl")}, {"out_quad", out}});
    const auto run = tess_test::capture([&] { return tolv::morse::morse_smale_quads(pt); });
    ASSERT_EQ(run.code, 0) << run.err;
    const quad_file q(out);
    // F holds four ids per quad, hence 4 * quads entries.
    ASSERT_EQ(q.F.size(), long(4 * c.quads));
    if (c.quads == 4) expect_integer_quads(q);
    EXPECT_EQ(tess_test::read_file(out + ".fl"), c.fl);
  }
}

TEST(ExtractMSCProgram, Failures)
{
  grid_files g;
  // 80 values for an 81-vertex mesh, one short.
  dmat short_cc(1, 80);
  for (long i = 0; i < 80; ++i) short_cc(i) = 0.01 * i;
  ASSERT_EQ(tolv::io::write_matrix(g.dir.file("short.txt"), short_cc), 0);
  // The file declares three vertices but gives only 0 and a non-number.
  tess_test::write_file(g.dir.file("bad.fl"), "1\n3\n0 x\n");
  struct fcase {
    const char* name;
    std::string mesh, cc, psi, fl;
    int code;
    const char* text;  // on either stream
  };
  const std::string missing = g.dir.file("missing");
  // Codes are compared exactly. An empty text matches any output, so those rows check only the
  // code. These rows give "null" for in_fl when no feature lines are wanted.
  const fcase cases[] = {
      {"no scalar", g.mesh, "none", "none", "null", 1, "-- no input scalar field!"},
      {"unreadable cc", g.mesh, missing, "none", "null", 1207, ""},
      {"unreadable psi", g.mesh, "none", missing, "null", 1211, ""},
      {"no mesh", missing + ".off", g.cc, "none", "null", 1, "# [ ERROR ] create mesh ERROR!"},
      {"short scalar", g.mesh, g.dir.file("short.txt"), "none", "null", 1,
       "-- [ ERROR ] the scalar field is not compatible with the mesh."},
      {"bad feature file", g.mesh, g.cc, "none", g.dir.file("bad.fl"),
       tolv::morse::morse_smale_code::read_feature_lines, ""},
  };
  for (const auto& c : cases) {
    const auto pt = options(
        {{"in_mesh", c.mesh}, {"in_cc", c.cc}, {"in_psi", c.psi}, {"in_fl", c.fl}, {"out_quad", g.dir.file("q.obj")}});
    const auto run = tess_test::capture([&] { return tolv::morse::morse_smale_quads(pt); });
    EXPECT_EQ(run.code, c.code) << c.name;
    EXPECT_TRUE(contains(run.out + run.err, c.text)) << c.name << run.err;
  }
  // in_psi and in_fl are left out. An output path in a directory that does not exist must give
  // code 1247 instead of success.
  const auto pt = options({{"in_mesh", g.mesh}, {"in_cc", g.cc}, {"out_quad", "/nonexistent-dir/q.obj"}});
  EXPECT_EQ(tess_test::capture([&] { return tolv::morse::morse_smale_quads(pt); }).code, 1247);
}

}  // namespace
