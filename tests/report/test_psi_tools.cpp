/*
 * Tests the periodic-field tools. show_psi_with_abs writes one value per vertex from a four-row
 * psi to a VTK file, and the logarithm of those values to a second file. psi2cc copies psi's first
 * row into a one-row matrix. param_to_morse turns a cut parameterisation stored as .pm into a
 * per-vertex function, written as text and as VTK. Inputs are written to a temporary directory
 * with make and options, and the failure cases check exact codes and stderr text.
 */
#include "report/psi_tools.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "matrix/matrix.hpp"
#include "matrix/matrix_file.hpp"
#include "param/cut_mesh.hpp"
#include "tests/support/capture.hpp"
#include "tests/support/test_support.hpp"

namespace {

using tess_test::contains;
using tolv::dmat;
using tolv::idmat;

// Two triangles of the unit square sharing the diagonal 0-2.
const char* square_off = "OFF\n4 2 0\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n3 0 1 2\n3 0 2 3\n";

// Fills M in linear index order. The psi2cc result shows this order runs down each column, so each
// group of four values is one vertex's psi.
dmat make(long rows, long cols, std::initializer_list<double> v)
{
  dmat M(rows, cols);
  long i = 0;
  for (double x : v) M(i++) = x;
  return M;
}

boost::property_tree::ptree options(std::initializer_list<std::pair<const char*, std::string>> kv)
{
  boost::property_tree::ptree pt;
  for (const auto& [k, v] : kv) pt.put(std::string(k) + ".value", v);
  return pt;
}

TEST(ShowPsiWithAbs, IntegerPointIsZeroAndMinusInfinityInTheLog)
{
  tess_test::temp_dir dir;
  tess_test::write_file(dir.file("m.off"), square_off);
  // Vertex 0 sits on an integer point: (1, 0, 0, 0).
  ASSERT_EQ(tolv::io::write_matrix(dir.file("psi.txt"),
                                   make(4, 4, {1, 0, 0, 0, 0, 0.5, -0.25, 0.25, 0, 0, 0, 1, 0, 1, 0, 0})),
            0);
  // The square's four vertices match psi's four columns.
  auto pt = options({{"in_mesh", dir.file("m.off")}, {"in_psi", dir.file("psi.txt")}, {"out_vtk", dir.file("a.vtk")}});
  const auto run = tess_test::capture([&] { return tolv::morse::show_psi_with_abs(pt); });
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_TRUE(contains(run.out, "-- write vtk to file: " + dir.file("a.vtk")));
  // The first file holds 0 at vertex 0 and 1 at the other three vertices, each of which has first
  // psi entry 0.
  EXPECT_TRUE(contains(tess_test::read_file(dir.file("a.vtk")), "LOOKUP_TABLE vert_values\n0\n1\n1\n1\n"));
  // The second file, named by appending _log.vtk to out_vtk, holds the logarithm: log 0 prints as
  // -inf and log 1 as 0.
  EXPECT_TRUE(contains(tess_test::read_file(dir.file("a.vtk_log.vtk")), "LOOKUP_TABLE vert_values\n-inf\n0\n0\n0\n"));
}

TEST(PsiTools, BadInputsFailCleanly)
{
  tess_test::temp_dir dir;
  tess_test::write_file(dir.file("m.off"), square_off);
  tess_test::write_file(dir.file("quad.off"), "OFF\n4 1 0\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n4 0 1 2 3\n");
  ASSERT_EQ(tolv::io::write_matrix(dir.file("psi3.txt"), make(3, 4, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})), 0);
  ASSERT_EQ(tolv::io::write_matrix(dir.file("psi_short.txt"), make(4, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0})), 0);
  ASSERT_EQ(tolv::io::write_matrix(dir.file("psi.txt"), make(4, 4, {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0})),
            0);
  struct fcase {
    const char *mesh, *psi;
    int code;
    const char* err;
  };
  // Each row breaks one input: a missing mesh or psi file, a quad face, three psi rows, or three
  // psi columns for a four-vertex mesh. An empty err matches any stderr.
  const fcase cases[] = {
      {"missing.off", "psi.txt", 2631, ""},
      {"m.off", "missing.txt", 2635, ""},
      {"quad.off", "psi.txt", 1, "-- [ ERROR ] the mesh is not a triangle mesh"},
      {"m.off", "psi3.txt", 1, "-- [ ERROR ] psi must have 4 rows"},
      {"m.off", "psi_short.txt", 1, "-- [ ERROR ] Psi is not compatible with mesh !"},
  };
  for (const auto& c : cases) {
    auto pt = options({{"in_mesh", dir.file(c.mesh)}, {"in_psi", dir.file(c.psi)}, {"out_vtk", dir.file("a.vtk")}});
    const auto run = tess_test::capture([&] { return tolv::morse::show_psi_with_abs(pt); });
    EXPECT_EQ(run.code, c.code) << c.mesh << " " << c.psi;
    EXPECT_TRUE(contains(run.err, c.err)) << run.err;
  }
  // psi2cc gets its own checks: three rows are refused with code 1, and a missing input and an
  // unwritable output each give their own code.
  auto pt = options({{"in_psi", dir.file("psi3.txt")}, {"out_cc", dir.file("cc.txt")}});
  EXPECT_EQ(tess_test::capture([&] { return tolv::morse::psi2cc(pt); }).code, 1);
  pt = options({{"in_psi", dir.file("missing.txt")}, {"out_cc", dir.file("cc.txt")}});
  EXPECT_EQ(tess_test::capture([&] { return tolv::morse::psi2cc(pt); }).code, 2854);
  pt = options({{"in_psi", dir.file("psi.txt")}, {"out_cc", "/nonexistent-dir/cc.txt"}});
  EXPECT_EQ(tess_test::capture([&] { return tolv::morse::psi2cc(pt); }).code, 2856);
}

TEST(Psi2cc, FirstRowAsOneRowMatrix)
{
  tess_test::temp_dir dir;
  // With the column-major fill, row 0 is 0.5, -0.25, 1, one value per vertex column.
  ASSERT_EQ(tolv::io::write_matrix(dir.file("psi.txt"), make(4, 3, {0.5, 1, 2, 3, -0.25, 1, 2, 3, 1, 0, 0, 0})), 0);
  auto pt = options({{"in_psi", dir.file("psi.txt")}, {"out_cc", dir.file("cc.txt")}});
  ASSERT_EQ(tess_test::capture([&] { return tolv::morse::psi2cc(pt); }).code, 0);
  dmat cc;
  ASSERT_EQ(tolv::io::read_matrix(dir.file("cc.txt"), cc), 0);
  ASSERT_EQ(cc.rows(), 1);
  ASSERT_EQ(cc.cols(), 3);
  // Exact equality is expected because the values pass through unchanged.
  EXPECT_EQ(cc(0), 0.5);
  EXPECT_EQ(cc(1), -0.25);
  EXPECT_EQ(cc(2), 1.0);
}

// The square with one cut vertex per corner.
struct pm_case {
  dmat cut_uv = dmat(2, 6);
  idmat cut_faces = idmat(3, 2);
  pm_case()
  {
    // Cut corner ids 0..5: face 0 uses cut vertices 0, 1, 2 and face 1 uses 3, 4, 5, so no two
    // corners share a parameter.
    for (long i = 0; i < 6; ++i) cut_faces(i) = static_cast<size_t>(i);
  }
  // Sets the parameter (u, v) of cut vertex c.
  void set(long c, double u, double v)
  {
    cut_uv(0, c) = u;
    cut_uv(1, c) = v;
  }
};

TEST(ParamToMorse, CornerAveragesAndFiles)
{
  tess_test::temp_dir dir;
  tess_test::write_file(dir.file("m.off"), square_off);
  pm_case pm;
  // Corners: face 0 = (0, 1, 2), face 1 = (0, 2, 3). Vertex 0 is (0.5, 0)
  // at both its corners; vertex 2 differs across the seam: (0, 0) and (1, 0).
  const double uv[6][2] = {{0.5, 0}, {0, 0}, {0, 0}, {0.5, 0}, {1, 0}, {1, 1}};
  for (long c = 0; c < 6; ++c) pm.set(c, uv[c][0], uv[c][1]);
  // The file is written as p.pm, but in_param below names "p", so the program is expected to add
  // .pm itself.
  ASSERT_EQ(tolv::morse::write_pm_with_binary(dir.file("p.pm"), pm.cut_uv, pm.cut_faces), 0);
  // With out_morse "m", the VTK goes to m and the values to m.txt.
  const auto pt = options({{"in_mesh", dir.file("m.off")}, {"in_param", dir.file("p")}, {"out_morse", dir.file("m")}});
  const auto run = tess_test::capture([&] { return tolv::morse::param_to_morse(pt); });
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_TRUE(contains(run.out, "-- Draw morse function into vtk file: " + dir.file("m")));
  dmat values;
  ASSERT_EQ(tolv::io::read_matrix(dir.file("m.txt"), values), 0);
  ASSERT_EQ(values.rows(), 1);
  ASSERT_EQ(values.cols(), 4);
  EXPECT_NEAR(values(0), 6.123233995736766e-17, 1e-30);  // cos(pi / 2), not exactly 0
  EXPECT_NEAR(values(1), 1.0, 1e-15);
  EXPECT_NEAR(values(2), 0.0, 1e-15);  // (1 + (-1)) / 2
  // Vertex 3 appears only at corner 5, (1, 1). All four values match cos(pi u) cos(pi v) averaged
  // over a vertex's corners, which gives cos(pi) cos(pi) = 1 here.
  EXPECT_NEAR(values(3), 1.0, 1e-15);
  EXPECT_TRUE(contains(tess_test::read_file(dir.file("m")), "POINT_DATA 4"));
}

TEST(ParamToMorse, Failures)
{
  tess_test::temp_dir dir;
  tess_test::write_file(dir.file("m.off"), square_off);
  pm_case pm;
  ASSERT_EQ(tolv::morse::write_pm_with_binary(dir.file("p.pm"), pm.cut_uv, pm.cut_faces), 0);
  idmat one_face(3, 1);
  for (long i = 0; i < 3; ++i) one_face(i) = static_cast<size_t>(i);
  // Same uv, but only one face, fewer than the mesh's two triangles.
  ASSERT_EQ(tolv::morse::write_pm_with_binary(dir.file("short.pm"), pm.cut_uv, one_face), 0);
  struct fcase {
    const char *mesh, *pm, *out;
    int code;
    const char* err;
  };
  const std::string bad_out = "/nonexistent-dir/m";
  // A missing mesh fails with code 1 and a message, a missing .pm with its own code, and a
  // face-count mismatch with code 1.
  const fcase cases[] = {
      {"missing.off", "p", "m", 1, "# [ ERROR ] create mesh ERROR!"},
      {"m.off", "missing", "m", 1058, ""},
      {"m.off", "short", "m", 1, "-- [ ERROR ] the pm file does not fit the mesh"},
  };
  for (const auto& c : cases) {
    const auto pt =
        options({{"in_mesh", dir.file(c.mesh)}, {"in_param", dir.file(c.pm)}, {"out_morse", dir.file(c.out)}});
    const auto run = tess_test::capture([&] { return tolv::morse::param_to_morse(pt); });
    EXPECT_EQ(run.code, c.code) << c.mesh << " " << c.pm;
    EXPECT_TRUE(contains(run.err, c.err)) << run.err;
  }
  const auto pt = options({{"in_mesh", dir.file("m.off")}, {"in_param", dir.file("p")}, {"out_morse", bad_out}});
  // Writing into a directory that does not exist must give the morse_write_txt code.
  EXPECT_EQ(tess_test::capture([&] { return tolv::morse::param_to_morse(pt); }).code,
            tolv::morse::psi_tools_code::morse_write_txt);
}

}  // namespace
