/*
 * Checks the exact legacy ASCII VTK text written by the tolv::io writers: stream templates that
 * write geometry alone, then file writers that add POINT_DATA or CELL_DATA scalar blocks after the
 * same geometry. Each file is read back and compared whole, so spacing, titles, number precision
 * and block names are all fixed here. Later tests check the return codes and stderr messages for
 * bad input sizes, files that cannot be opened, and writes that fail. one_triangle supplies the
 * shared points, triangle and per-point values.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "matrix/matrix.hpp"
#include "mesh/write_vtk.hpp"
#include "tests/support/test_support.hpp"

using pelmora::matrix::matrix;

namespace {

// The header with the TRI title is also written by line2vtk and point2vtk; only the quad and tet
// writers use their own titles.
const std::string header_tri = "# vtk DataFile Version 2.0\nTRI\nASCII\n\nDATASET UNSTRUCTURED_GRID\n";
const std::string three_points = "POINTS 3 float\n0 0 0\n1 0 0\n0 1 0\n";

// The points (0,0,0), (1,0,0), (0,1,0) and the triangle (0, 1, 2).
struct one_triangle {
  // V holds one point per column with x, y, z in rows 0 to 2, so V(0, 1) = 1 makes point 1 (1, 0,
  // 0) and V(1, 2) = 1 makes point 2 (0, 1, 0).
  one_triangle() : V(3, 3), F(3, 1), values(3, 1)
  {
    V(0, 1) = 1;
    V(1, 2) = 1;
    F(0) = 0;
    F(1) = 1;
    F(2) = 2;
    values(0) = 0.1;
    values(1) = 0.2;
    // 1/3 shows the precision: the vertex-value writers print 0.333333333333333 (15 significant
    // digits), and the points writer prints 0.333333.
    values(2) = 1.0 / 3;
  }
  matrix<double> V;
  matrix<size_t> F;
  matrix<double> values;
};

}  // namespace

TEST(VtkTemplates, GeometryLayouts)
{
  const double pts[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
  const size_t ids[] = {0, 1, 2, 3};
  struct layout {
    std::function<void(std::ostream&)> write;
    std::string expected;
  };
  const std::string four_points = "POINTS 4 float\n0 0 0\n1 0 0\n0 1 0\n0 0 1\n";
  // The second number on the CELLS line counts every integer that follows: the size of each cell
  // plus its ids, so one quad gives 1 * (1 + 4) = 5, two lines give 2 * (1 + 2) = 6 and two points
  // give 2 * (1 + 1) = 4. Cell type codes are the standard VTK ones: 9 quad, 10 tetra, 3 line, 1
  // vertex.
  const layout cases[] = {
      {[&](std::ostream& os) { tolv::io::quad2vtk(os, pts, 4, ids, 1); },
       "# vtk DataFile Version 2.0\nQuad\nASCII\n\nDATASET UNSTRUCTURED_GRID\n" + four_points +
           "CELLS 1 5\n4  0 1 2 3\nCELL_TYPES 1\n9\n"},
      {[&](std::ostream& os) { tolv::io::tet2vtk(os, pts, 4, ids, 1); },
       "# vtk DataFile Version 2.0\nTET\nASCII\n\nDATASET UNSTRUCTURED_GRID\n" + four_points +
           "CELLS 1 5\n4  0 1 2 3\nCELL_TYPES 1\n10\n"},
      {[&](std::ostream& os) { tolv::io::line2vtk(os, pts, 4, ids, 2); },
       header_tri + four_points + "CELLS 2 6\n2 0 1\n2 2 3\nCELL_TYPES 2\n3\n3\n"},
      {[&](std::ostream& os) { tolv::io::point2vtk(os, pts, 4, ids + 2, 2); },
       header_tri + four_points + "CELLS 2 4\n1 2\n1 3\nCELL_TYPES 2\n1\n1\n"},
      {[&](std::ostream& os) { tolv::io::tri2vtk(os, pts, 3, ids, 0); },
       header_tri + three_points + "CELLS 0 0\nCELL_TYPES 0\n"},
      {[&](std::ostream& os) { tolv::io::tri2vtk(os, pts, 0, ids, 0); },
       header_tri + "POINTS 0 float\nCELLS 0 0\nCELL_TYPES 0\n"},
  };
  // point2vtk is handed ids + 2, so its cells are points 2 and 3. With zero points, POINTS 0 float
  // is followed directly by the CELLS line.
  for (const layout& c : cases) {
    std::ostringstream os;
    c.write(os);
    EXPECT_EQ(os.str(), c.expected);
  }
}

TEST(VtkDraw, VertValuesOnTrianglesAtPrecision15)
{
  tess_test::temp_dir dir;
  const one_triangle t;
  const std::string expected = header_tri + three_points +
                               "CELLS 1 4\n3  0 1 2\nCELL_TYPES 1\n5\n"
                               "POINT_DATA 3\nSCALARS vert_values float\nLOOKUP_TABLE vert_values\n"
                               "0.1\n0.2\n0.333333333333333\n";
  // The raw-pointer and matrix overloads must produce the same file; 0 means success.
  ASSERT_EQ(tolv::io::draw_vert_value_to_vtk(dir.file("a.vtk"), 3, 1, t.values.data(), t.V.data(), t.F.data()), 0);
  EXPECT_EQ(tess_test::read_file(dir.file("a.vtk")), expected);
  ASSERT_EQ(tolv::io::draw_vert_value_to_vtk(dir.file("b.vtk"), t.values, t.V, t.F), 0);
  EXPECT_EQ(tess_test::read_file(dir.file("b.vtk")), expected);
}

TEST(VtkDraw, PointsAtDefaultPrecision)
{
  tess_test::temp_dir dir;
  const one_triangle t;
  const size_t ids[] = {0, 1, 2};
  // These writers report success as false; each point becomes a vertex cell, so the values go
  // under CELL_DATA and are printed at the default precision.
  ASSERT_FALSE(tolv::io::draw_points_with_value_to_vtk(dir.file("p.vtk"), t.V.data(), 3, ids, t.values.data(), 3));
  EXPECT_EQ(tess_test::read_file(dir.file("p.vtk")),
            header_tri + three_points +
                "CELLS 3 6\n1 0\n1 1\n1 2\nCELL_TYPES 3\n1\n1\n1\n"
                "CELL_DATA 3\nSCALARS vert_values float\nLOOKUP_TABLE vert_values\n0.1\n0.2\n0.333333\n");

  ASSERT_FALSE(tolv::io::write_points_to_vtk(dir.file("q.vtk"), t.V.data(), 3));
  EXPECT_EQ(tess_test::read_file(dir.file("q.vtk")),
            header_tri + three_points + "CELLS 3 6\n1 0\n1 1\n1 2\nCELL_TYPES 3\n1\n1\n1\n");
}

TEST(VtkDraw, CellValueBlocks)
{
  tess_test::temp_dir dir;
  const one_triangle t;
  const std::string geometry = header_tri + three_points + "CELLS 1 4\n3  0 1 2\nCELL_TYPES 1\n5\n";
  matrix<double> a(1, 1), b(1, 1);
  a(0) = 2.5;
  b(0) = -1;

  // Each value matrix becomes its own SCALARS block, whose name is used as both the scalar and the
  // lookup table name. All blocks sit under a single CELL_DATA line, and empty lists leave the
  // geometry only.
  ASSERT_EQ(tolv::io::draw_faces_to_vtk_with_values(t.V, t.F, {a, b}, {"area", "angle"}, dir.file("m.vtk")), 0);
  EXPECT_EQ(tess_test::read_file(dir.file("m.vtk")), geometry +
                                                         "CELL_DATA 1\nSCALARS area float\nLOOKUP_TABLE area\n2.5\n"
                                                         "SCALARS angle float\nLOOKUP_TABLE angle\n-1\n");
  ASSERT_EQ(tolv::io::draw_faces_to_vtk_with_values(t.V, t.F, {}, {}, dir.file("e.vtk")), 0);
  EXPECT_EQ(tess_test::read_file(dir.file("e.vtk")), geometry);

  ASSERT_EQ(tolv::io::draw_faces_to_vtk_with_value(t.V.data(), 3, t.F.data(), 1, a.data(), "q", dir.file("s.vtk")), 0);
  EXPECT_EQ(tess_test::read_file(dir.file("s.vtk")), geometry + "CELL_DATA 1\nSCALARS q float\nLOOKUP_TABLE q\n2.5\n");
}

TEST(VtkDraw, TetBlocksUnderOneCellDataLine)
{
  tess_test::temp_dir dir;
  matrix<double> V(3, 4);
  V(0, 1) = 1;
  V(1, 2) = 1;
  V(2, 3) = 1;
  matrix<size_t> T(4, 1);
  for (size_t i = 0; i < 4; ++i) T(i) = i;
  std::vector<matrix<double>> values(3, matrix<double>(1, 1));
  // The three blocks are named by their index as 0_tet_values, 1_tet_values and 2_tet_values.
  for (size_t i = 0; i < 3; ++i) values[i](0) = static_cast<double>(i) + 0.5;

  const std::string geometry =
      "# vtk DataFile Version 2.0\nTET\nASCII\n\nDATASET UNSTRUCTURED_GRID\n"
      "POINTS 4 float\n0 0 0\n1 0 0\n0 1 0\n0 0 1\n"
      "CELLS 1 5\n4  0 1 2 3\nCELL_TYPES 1\n10\n";
  ASSERT_EQ(tolv::io::draw_tet_multi_values_to_vtk(dir.file("t.vtk"), values, V, T), 0);
  EXPECT_EQ(tess_test::read_file(dir.file("t.vtk")),
            geometry +
                "CELL_DATA 1\n"
                "SCALARS 0_tet_values float\nLOOKUP_TABLE 0_tet_values\n0.5\n"
                "SCALARS 1_tet_values float\nLOOKUP_TABLE 1_tet_values\n1.5\n"
                "SCALARS 2_tet_values float\nLOOKUP_TABLE 2_tet_values\n2.5\n");

  tess_test::output_capture cap;
  // An empty block list returns no_tet_blocks and prints to stderr, yet the geometry has already
  // been written to the file.
  EXPECT_EQ(tolv::io::draw_tet_multi_values_to_vtk(dir.file("u.vtk"), {}, V, T),
            tolv::io::draw_vtk_code::no_tet_blocks);
  EXPECT_EQ(cap.err(), "-- [ ERROR ] can not write vtk, the value is empty!\n");
  EXPECT_EQ(tess_test::read_file(dir.file("u.vtk")), geometry);

  ASSERT_EQ(tolv::io::draw_tet_value_to_vtk(dir.file("v.vtk"), values[0], V, T), 0);
  EXPECT_EQ(tess_test::read_file(dir.file("v.vtk")),
            geometry + "CELL_DATA 1\nSCALARS tet_values float\nLOOKUP_TABLE tet_values\n0.5\n");
}

TEST(VtkDraw, EdgeForms)
{
  tess_test::temp_dir dir;
  const one_triangle t;
  matrix<size_t> E(2, 2);
  // Each column of E is an edge: column 0 is (0, 1) and column 1 is (1, 2).
  E(0, 0) = 0, E(1, 0) = 1, E(0, 1) = 1, E(1, 1) = 2;
  matrix<double> ev(2, 1);
  ev(0) = 1, ev(1) = 2;
  const std::string geometry = header_tri + three_points + "CELLS 2 6\n2 0 1\n2 1 2\nCELL_TYPES 2\n3\n3\n";

  ASSERT_EQ(tolv::io::draw_edge_value_to_vtk(dir.file("a.vtk"), t.V, E, ev), 0);
  // The expected text pins the lookup table name edges_values next to the scalar name edge_values.
  const std::string edge_block = "CELL_DATA 2\nSCALARS edge_values float\nLOOKUP_TABLE edges_values\n1\n2\n";
  EXPECT_EQ(tess_test::read_file(dir.file("a.vtk")), geometry + edge_block);

  // The flat-vector overload takes coordinates in V's storage order and ids as consecutive pairs,
  // and gives the same file as the matrix form.
  ASSERT_EQ(tolv::io::draw_edge_value_to_vtk(dir.file("b.vtk"), std::vector<double>(t.V.begin(), t.V.end()),
                                             std::vector<size_t>{0, 1, 1, 2}, std::vector<double>{1, 2}),
            0);
  EXPECT_EQ(tess_test::read_file(dir.file("b.vtk")), geometry + edge_block);

  ASSERT_EQ(tolv::io::draw_vert_value_to_vtk_with_line(dir.file("c.vtk"), t.values, t.V, E), 0);
  EXPECT_EQ(tess_test::read_file(dir.file("c.vtk")),
            geometry +
                "POINT_DATA 3\nSCALARS vert_values float\nLOOKUP_TABLE vert_values\n"
                "0.1\n0.2\n0.333333333333333\n");
}

TEST(VtkDraw, ValuesMustCoverThePointsTheyDescribe)
{
  tess_test::temp_dir dir;
  const one_triangle t;
  matrix<double> short_values(2, 1);
  tess_test::output_capture cap;
  // Two values for three points return vert_values, and the message names the file.
  EXPECT_EQ(tolv::io::draw_vert_value_to_vtk(dir.file("a.vtk"), short_values, t.V, t.F),
            tolv::io::draw_vtk_code::vert_values);
  EXPECT_EQ(cap.err(), "# [ ERROR: draw vert value to vtk ] 2 values for 3 points, file: " + dir.file("a.vtk") + "\n");

  tess_test::output_capture cap2;
  EXPECT_EQ(tolv::io::draw_faces_to_vtk_with_values(t.V, t.F, {t.values, t.values}, {"a"}, dir.file("b.vtk")),
            tolv::io::draw_vtk_code::face_blocks);
  EXPECT_NE(cap2.err().find("1 names for 2 value blocks"), std::string::npos);

  tess_test::output_capture cap3;
  EXPECT_EQ(tolv::io::draw_edge_value_to_vtk(dir.file("c.vtk"), t.V, matrix<size_t>(1, 2), t.values),
            tolv::io::draw_vtk_code::edge_values);
  cap3.stop();

  // a.vtk must not exist afterwards, so the size check runs before the file is opened.
  std::ifstream none_written(dir.file("a.vtk"));
  EXPECT_FALSE(none_written.good());
}

TEST(VtkDraw, OpenAndWriteFailuresReturnTheirCodes)
{
  const one_triangle t;
  const size_t ids[] = {0, 1, 2};
  const std::vector<matrix<double>> one{t.values};
  struct failure {
    std::function<int(const std::string&)> draw;
    int code;
    std::string label;
  };
  // Each writer is run twice, once on a path in a directory that does not exist, so the open
  // fails, and once on /dev/full, which opens but fails on write. Several writers share a label
  // text, which the expected prefixes fix as they are.
  const failure cases[] = {
      {[&](const std::string& f) { return tolv::io::draw_vert_value_to_vtk(f, t.values, t.V, t.F); },
       tolv::io::draw_vtk_code::vert_values, "# [ ERROR: draw vert value to vtk ] "},
      {[&](const std::string& f) { return tolv::io::draw_faces_to_vtk_with_values(t.V, t.F, one, {"a"}, f); },
       tolv::io::draw_vtk_code::face_blocks, "# [ ERROR: draw quad align energy to vtk ] "},
      {[&](const std::string& f) {
         return tolv::io::draw_faces_to_vtk_with_value(t.V.data(), 3, t.F.data(), 1, t.values.data(), "a", f);
       },
       tolv::io::draw_vtk_code::face_value, "# [ ERROR: draw quad align energy to vtk ] "},
      {[&](const std::string& f) {
         // Even with zero points and zero faces, the writer still opens the file, so empty input
         // reaches the open failure.
         return tolv::io::draw_quad_faces_to_vtk_with_value(t.V.data(), 0, ids, 0, t.values.data(), "a", f);
       },
       tolv::io::draw_vtk_code::quad_value, "# [ ERROR: draw quad align energy to vtk ] "},
      {[&](const std::string& f) {
         return tolv::io::draw_edge_value_to_vtk(f, std::vector<double>{}, std::vector<size_t>{},
                                                 std::vector<double>{});
       },
       tolv::io::draw_vtk_code::edge_list_values, "# [ ERROR: draw edge to vtk ] "},
      {[&](const std::string& f) {
         // Zero-column id matrices keep the inputs consistent, so only the file errors are
         // exercised.
         return tolv::io::draw_vert_value_to_vtk_with_line(f, t.values, t.V, matrix<size_t>(2, 0));
       },
       tolv::io::draw_vtk_code::line_vert_values, "# [ ERROR: draw vert value to vtk with line ] "},
      {[&](const std::string& f) { return tolv::io::draw_edge_value_to_vtk(f, t.V, matrix<size_t>(2, 0), t.values); },
       tolv::io::draw_vtk_code::edge_values, "# [ ERROR: draw edge value to vtk ] "},
      {[&](const std::string& f) {
         return tolv::io::draw_vert_value_to_vtk_with_tet(f, t.values, t.V, matrix<size_t>(4, 0));
       },
       tolv::io::draw_vtk_code::tet_vert_values, "# [ ERROR: draw vert value to vtk with tet ] "},
      {[&](const std::string& f) { return tolv::io::draw_tet_value_to_vtk(f, t.values, t.V, matrix<size_t>(4, 0)); },
       tolv::io::draw_vtk_code::tet_values, "# [ ERROR: draw edge value to vtk ] "},
      {[&](const std::string& f) { return tolv::io::draw_tet_multi_values_to_vtk(f, one, t.V, matrix<size_t>(4, 0)); },
       tolv::io::draw_vtk_code::tet_blocks, "# [ ERROR: draw edge value to vtk ] "},
      {[&](const std::string& f) {
         // The writers that return a bool are mapped to 1 on failure; their messages begin with
         // "-- ".
         return tolv::io::draw_points_with_value_to_vtk(f, t.V.data(), 3, ids, t.values.data(), 3) ? 1 : 0;
       },
       1, "-- "},
      {[&](const std::string& f) { return tolv::io::write_points_to_vtk(f, t.V.data(), 3) ? 1 : 0; }, 1, "-- "},
  };
  const std::string absent = "/nonexistent/dir/x.vtk";
  for (const failure& c : cases) {
    SCOPED_TRACE(c.code);
    tess_test::output_capture cap;
    EXPECT_EQ(c.draw(absent), c.code);
    const std::string open_err = cap.err();
    // rfind with position 0 matches only at the start, so this checks that the message begins with
    // the label.
    EXPECT_EQ(open_err.rfind(c.label, 0), 0u) << open_err;
    EXPECT_NE(open_err.find("open file"), std::string::npos) << open_err;
    // The path followed by a newline must end the open-failure message.
    EXPECT_NE(open_err.find(absent + "\n"), std::string::npos) << open_err;

    tess_test::output_capture cap2;
    EXPECT_EQ(c.draw("/dev/full"), c.code);
    const std::string write_err = cap2.err();
    EXPECT_NE(write_err.find("write file"), std::string::npos) << write_err;
  }
}
