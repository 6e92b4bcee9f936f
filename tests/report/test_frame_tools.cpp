/*
 * Tests the frame tools on a flat unit square split into two triangles along the diagonal 0-2.
 * trans_ON_to_face turns per-vertex normal and orientation fields into one 6-value cross frame per
 * face. transform_cross_frame normalises a frame file. read_txt reads a count followed by that
 * many 3-vectors. vf2ff and draw_O chain these readers with mesh files and write frame and VTK
 * files, and each input fault has its own return code.
 */
#include "report/frame_tools.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "frame/read_frame.hpp"
#include "frame/write_frame.hpp"
#include "mesh/mesh_factory.hpp"
#include "tests/support/capture.hpp"
#include "tests/support/test_support.hpp"

namespace {

using tess_test::contains;
using tolv::dmat;

// The same square as square(), as OFF text for the programs that read a mesh from a file.
const char* square_off = "OFF\n4 2 0\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n3 0 1 2\n3 0 2 3\n";

std::shared_ptr<tolv::tri_mesh> square()
{
  // A flat coordinate list, a flat corner list and 3 corners per face.
  return tolv::mesh::create_mesh_with_vec<tolv::tri_mesh>({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, {0, 1, 2, 0, 2, 3}, 3);
}

// Builds a 3 x n matrix whose every column is v.
dmat repeat(const std::vector<double>& v, long n)
{
  dmat M(3, n);
  for (long i = 0; i < n; ++i)
    for (long k = 0; k < 3; ++k) M(k, i) = v[k];
  return M;
}

TEST(TransONToFace, FlatSquareGivesTheAxisFrame)
{
  struct ccase {
    const char* name;
    dmat N, O;
  };
  dmat turned = repeat({1, 0, 0}, 4);
  turned(0, 1) = 0;
  turned(1, 1) = 1;  // O = y at the second corner of face 0
  // All three cases must give each face the frame (1,0,0 | 0,1,0). This includes swapped N and O,
  // and O = y at vertex 1, the second corner of face 0.
  const ccase cases[] = {
      {"N = z, O = x", repeat({0, 0, 1}, 4), repeat({1, 0, 0}, 4)},
      {"fields swapped", repeat({1, 0, 0}, 4), repeat({0, 0, 1}, 4)},
      {"O = y at one corner", repeat({0, 0, 1}, 4), turned},
  };
  const auto mesh = square();
  for (const auto& c : cases) {
    dmat frames;
    const auto run = tess_test::capture([&] { return tolv::morse::trans_ON_to_face(*mesh, c.N, c.O, frames); });
    ASSERT_EQ(run.code, 0) << c.name << run.err;
    EXPECT_EQ(run.err, "") << c.name;
    // One 6-row column per face: two faces on the square.
    ASSERT_EQ(frames.rows(), 6);
    ASSERT_EQ(frames.cols(), 2);
    const double expected[6] = {1, 0, 0, 0, 1, 0};
    for (long f = 0; f < 2; ++f)
      for (long r = 0; r < 6; ++r) EXPECT_NEAR(frames(r, f), expected[r], 1e-12) << c.name << " face " << f;
  }
}

TEST(TransONToFace, RefusedFields)
{
  const auto mesh = square();
  // Tilts O at vertex 3 out of the plane so that N·O = ±0.01. Both signs must be refused, and the
  // negative value is printed.
  dmat off_plus = repeat({1, 0, 0}, 4), off_minus = repeat({1, 0, 0}, 4);
  off_plus(2, 3) = 0.01;
  off_minus(2, 3) = -0.01;
  struct rcase {
    const char* name;
    dmat N, O;
    const char* err;
  };
  // Three columns for four vertices count as a field that does not fit the mesh.
  const rcase cases[] = {
      {"N.O = +0.01", repeat({0, 0, 1}, 4), off_plus, "-- the VN and VO not orthogonal."},
      {"N.O = -0.01", repeat({0, 0, 1}, 4), off_minus, "-- VN*VO : -0.01"},
      {"N short", repeat({0, 0, 1}, 3), repeat({1, 0, 0}, 4), "the vertex normal is not compatible"},
      {"O short", repeat({0, 0, 1}, 4), repeat({1, 0, 0}, 3), "the vertex orientation is not compatible"},
  };
  for (const auto& c : cases) {
    dmat frames;
    const auto run = tess_test::capture([&] { return tolv::morse::trans_ON_to_face(*mesh, c.N, c.O, frames); });
    EXPECT_EQ(run.code, 1) << c.name;
    EXPECT_TRUE(contains(run.err, c.err)) << c.name << run.err;
  }
}

TEST(TransformCrossFrame, NormalisesOrRefuses)
{
  tess_test::temp_dir dir;
  struct fcase {
    const char* name;
    std::vector<double> frame;
    int code;
    const char* err;
  };
  // The frame is given as first axis then second axis. (2,0,0 | 0,3,0) is written out as unit
  // axes. A second axis (1,1,0) is not perpendicular to (1,0,0). A zero first axis is degenerate.
  // Both of those return 1.
  const fcase cases[] = {
      {"scaled", {2, 0, 0, 0, 3, 0}, 0, ""},
      {"not cross", {1, 0, 0, 1, 1, 0}, 1, "-- [ ERROR ] the cross frame is not cross!!!"},
      {"degenerate", {0, 0, 0, 0, 1, 0}, 1, "-- [ ERROR ] the frame is degenerated!!!"},
  };
  for (const auto& c : cases) {
    dmat F(6, 1);
    for (long k = 0; k < 6; ++k) F(k) = c.frame[k];
    // Written with symmetry 4, the cross-frame case.
    ASSERT_EQ(tolv::surf_frame::write_face_frame(dir.file("in.ff"), F, 4), 0);
    boost::property_tree::ptree pt;
    pt.put("in_ff.value", dir.file("in.ff"));
    pt.put("out_ff.value", dir.file("out.ff"));
    const auto run = tess_test::capture([&] { return tolv::morse::transform_cross_frame(pt); });
    EXPECT_EQ(run.code, c.code) << c.name;
    EXPECT_TRUE(contains(run.err, c.err)) << c.name;
    if (c.code != 0) continue;
    dmat out;
    size_t n_sym = 0;
    ASSERT_EQ(tolv::surf_frame::read_vector_field_frame(dir.file("out.ff"), out, n_sym), 0);
    const double expected[6] = {1, 0, 0, 0, 1, 0};
    for (long k = 0; k < 6; ++k) EXPECT_NEAR(out(k), expected[k], 1e-12);
  }
}

TEST(ReadTxt, ShortFilesFail)
{
  tess_test::temp_dir dir;
  struct tcase {
    const char* text;
    int code;
  };
  // The first number is the vector count. "2" with six numbers gives a 3 x 2 matrix whose column 1
  // is (4,5,6), so M(1,1) = 5. Too few numbers, an oversized count and a non-number "x" all report
  // the file as too short.
  const tcase cases[] = {
      {"2\n1 2 3 4 5 6\n", 0},
      {"4\n1 2 3 4 5 6 7 8 9\n", 1},
      {"1000000000000\n1 2 3\n", 1},
      {"1\n1 2 x\n", 1},
  };
  for (const auto& c : cases) {
    tess_test::write_file(dir.file("v.txt"), c.text);
    dmat M;
    const auto run = tess_test::capture([&] { return tolv::morse::read_txt(dir.file("v.txt"), M); });
    EXPECT_EQ(run.code, c.code) << c.text;
    if (c.code == 0) {
      ASSERT_EQ(M.rows(), 3);
      ASSERT_EQ(M.cols(), 2);
      EXPECT_EQ(M(1, 1), 5.0);
    } else {
      EXPECT_TRUE(contains(run.err, "-- [ ERROR ] vector file is too short: " + dir.file("v.txt"))) << c.text;
    }
  }
  dmat M;
  // A missing file also returns 1.
  EXPECT_EQ(tess_test::capture([&] { return tolv::morse::read_txt(dir.file("missing.txt"), M); }).code, 1);
}

TEST(FramePrograms, ThroughTheFiles)
{
  tess_test::temp_dir dir;
  tess_test::write_file(dir.file("m.off"), square_off);
  // The normals have length 2, yet the frame vf2ff writes must still have unit axes.
  tess_test::write_file(dir.file("n.txt"), "4\n0 0 2  0 0 2  0 0 2  0 0 2\n");
  tess_test::write_file(dir.file("o.txt"), "4\n1 0 0  1 0 0  1 0 0  1 0 0\n");
  tess_test::write_file(dir.file("short.txt"), "4\n1 0 0  1 0 0  1 0 0\n");
  tess_test::write_file(dir.file("o3.txt"), "3\n1 0 0  1 0 0  1 0 0\n");
  auto opts = [&](std::initializer_list<std::pair<const char*, std::string>> kv) {
    boost::property_tree::ptree pt;
    for (const auto& [k, v] : kv) pt.put(std::string(k) + ".value", dir.file(v));
    return pt;
  };
  // vf2ff through the files.
  auto pt = opts({{"vnorm", "n.txt"}, {"ori", "o.txt"}, {"in_mesh", "m.off"}, {"out_ff", "out.ff"}});
  auto run = tess_test::capture([&] { return tolv::morse::vf2ff(pt); });
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_TRUE(contains(run.out, "-- write frame into file: " + dir.file("out.ff")));
  dmat written;
  size_t n_sym = 0;
  ASSERT_EQ(tolv::surf_frame::read_vector_field_frame(dir.file("out.ff"), written, n_sym), 0);
  ASSERT_EQ(written.size(), 12);
  // Two faces of 6 values each, with 1 only at the x of the first axis (k % 6 == 0) and the y of
  // the second (k % 6 == 4).
  for (long k = 0; k < 12; ++k) EXPECT_NEAR(written(k), k % 6 == 0 || k % 6 == 4 ? 1.0 : 0.0, 1e-9) << k;
  pt = opts({{"vnorm", "short.txt"}, {"ori", "o.txt"}, {"in_mesh", "m.off"}, {"out_ff", "out.ff"}});
  // A normal file with too few vectors gives 280. A short orientation file gives 282.
  EXPECT_EQ(tess_test::capture([&] { return tolv::morse::vf2ff(pt); }).code, 280);
  pt = opts({{"vnorm", "n.txt"}, {"ori", "short.txt"}, {"in_mesh", "m.off"}, {"out_ff", "out.ff"}});
  EXPECT_EQ(tess_test::capture([&] { return tolv::morse::vf2ff(pt); }).code, 282);

  // draw_O: one segment per vertex, of length h |N| (h = 1.2071..., the mean side).
  pt = opts({{"O", "o.txt"}, {"N", "n.txt"}, {"in_mesh", "m.off"}, {"out_vtk", "d"}});
  run = tess_test::capture([&] { return tolv::morse::draw_O(pt); });
  ASSERT_EQ(run.code, 0) << run.err;
  const std::string v2n = tess_test::read_file(dir.file("d_V2N.vtk"));
  // 4 vertices give 8 segment endpoints and 4 cells of "2 a b", which is 12 numbers.
  EXPECT_TRUE(contains(v2n, "POINTS 8"));
  EXPECT_TRUE(contains(v2n, "CELLS 4 12"));
  // The mean side over both faces counts the shared diagonal twice: (1 + 1 + √2) · 2 / 6 ≈ 1.2071.
  // A normal of length 2 then puts the segment tip at z = 2h ≈ 2.414, whose first five characters
  // are "2.414".
  const double h = (4 + 2 * std::sqrt(2.0)) / 6;
  EXPECT_TRUE(contains(v2n, "0 0 " + std::to_string(2 * h).substr(0, 5))) << v2n;
  EXPECT_TRUE(contains(tess_test::read_file(dir.file("d_V2O.vtk")), "CELLS 4 12"));
  struct fcase {
    const char *o, *n;
    int code;
  };
  // A short O gives 2566 and a short N gives 2567. A file whose count of 3 does not match the 4
  // vertices gives 1.
  const fcase cases[] = {{"short.txt", "n.txt", 2566}, {"o.txt", "short.txt", 2567}, {"o3.txt", "n.txt", 1}};
  for (const auto& c : cases) {
    pt = opts({{"O", c.o}, {"N", c.n}, {"in_mesh", "m.off"}, {"out_vtk", "d"}});
    EXPECT_EQ(tess_test::capture([&] { return tolv::morse::draw_O(pt); }).code, c.code) << c.o << " " << c.n;
  }
}

}  // namespace
