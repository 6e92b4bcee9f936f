// Quad-mesh statistics and the topology tools.
#include <gtest/gtest.h>

#include <boost/property_tree/ptree.hpp>

#include <cmath>

#include "report/quad_report.hpp"
#include "tests/report/report_fixtures.hpp"
#include "tests/support/mesh_fixtures.hpp"
#include "mesh/vec3.hpp"

using namespace report_test;

namespace {

// Holds the return code and every out-parameter of quad_report together; a test sees the zero
// defaults for any field the call does not write.
struct stats {
  int code = -1;
  size_t nv = 0, nq = 0, ne = 0, irregular = 0, non_positive = 0;
  double min_sj = 0, ave_sj = 0, min_area = 0;
};

// Runs the matrix form of quad_report under capture, so nothing reaches the console. The two
// string arguments are fixed, and the captured text is dropped.
stats report(const dmat& V, const idmat& Q)
{
  stats s;
  tess_test::captured c;
  s.code = tess_test::capture(
      [&] {
        return tolv::morse::quad_report("m", V, Q, "p", s.nv, s.nq, s.ne, s.irregular, s.min_sj, s.ave_sj,
                                        s.non_positive, s.min_area);
      },
      c);
  return s;
}

// Runs the file form of the same call. Only stderr is handed back, because the failure rows match
// the error line and the success rows check only the counts.
stats report_file(const std::string& file, std::string& err)
{
  stats s;
  tess_test::captured c;
  s.code = tess_test::capture(
      [&] {
        return tolv::morse::quad_report("m", file, "p", s.nv, s.nq, s.ne, s.irregular, s.min_sj, s.ave_sj,
                                        s.non_positive, s.min_area);
      },
      c);
  err = c.err;
  return s;
}

// Eight quads around vertex 0 (a disc): ring vertices 1..16, quad k =
// (0, r[2k], r[2k+1], r[2k+2]); vertex 17 is used by no quad.
quad_mesh eight_quad_fan()
{
  // Vertex 0 is the centre. Ring vertex 1 + i sits at angle i * pi / 8, and odd i is pushed out to
  // radius 1.3.
  std::vector<double> xyz = {0, 0, 0};
  for (int i = 0; i < 16; ++i) {
    const double a = i * tolv::pi / 8, r = i % 2 ? 1.3 : 1.0;
    xyz.insert(xyz.end(), {r * std::cos(a), r * std::sin(a), 0.0});
  }
  xyz.insert(xyz.end(), {5, 5, 5});
  std::vector<unsigned long> q;
  // The % 16 closes the ring: for k = 7 the quad is (0, 15, 16, 1), which reuses vertex 1 from
  // quad 0. So ring vertices with even i (ids 1, 3, ..., 15) lie in two quads, and those with odd
  // i lie in one.
  for (unsigned long k = 0; k < 8; ++k) q.insert(q.end(), {0, 1 + 2 * k, 1 + (2 * k + 1) % 16, 1 + (2 * k + 2) % 16});
  return {verts_of(xyz), ids_of(4, q)};
}

}  // namespace

TEST(QuadReport, CountsAreaJacobianAndIrregularVertices)
{
  struct row {
    const char* name;
    quad_mesh mesh;
    size_t nv, nq, ne, irregular;
    double min_sj, ave_sj, min_area;
  };
  quad_mesh unequal = grid(2, 1);
  unequal.V(0, 2) = unequal.V(0, 5) = 3;  // areas 1 and 2: smallest 1 / mean 1.5
  // Expected ne counts each shared edge once. The fan has 8 spokes from vertex 0 plus 16 ring
  // edges, giving 24. For the unequal 2 x 1 grid, irregular is 4: its corners sit in one quad
  // each, and the two middle boundary vertices sit in two.
  const std::vector<row> rows = {
      // Each corner of a single square: 1 quad + 2 for the boundary = 3.
      {"unit square", grid(1, 1), 4, 1, 4, 4, 1, 1, 1},
      // Edge midpoints 2 + 2 and the centre 4 are regular.
      {"2 x 2 grid", grid(2, 2), 9, 4, 12, 4, 1, 1, 1},
      // Centre in 8 quads; the ring's tips in one quad; the unused vertex 17 is
      // not counted.
      {"vertex in eight quads", eight_quad_fan(), 18, 8, 24, 9, NAN, NAN, NAN},
      {"unequal quads", unequal, 6, 2, 7, 4, 1, 1, 2.0 / 3.0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const stats s = report(r.mesh.V, r.mesh.Q);
    EXPECT_EQ(s.code, 0);
    EXPECT_EQ(s.nv, r.nv);
    EXPECT_EQ(s.nq, r.nq);
    EXPECT_EQ(s.ne, r.ne);
    EXPECT_EQ(s.irregular, r.irregular);
    EXPECT_EQ(s.non_positive, 0u);
    // A NAN in a row means that value is not checked, so the fan's Jacobian and area go
    // unasserted. The counts are compared for every row.
    if (!std::isnan(r.min_sj)) {
      EXPECT_DOUBLE_EQ(s.min_sj, r.min_sj);
    }
    if (!std::isnan(r.ave_sj)) {
      EXPECT_DOUBLE_EQ(s.ave_sj, r.ave_sj);
    }
    if (!std::isnan(r.min_area)) {
      EXPECT_NEAR(s.min_area, r.min_area, 1e-12);
    }
  }
}

// An empty quad matrix is not an error: the counts are zero, the minima come back as -1 and 10,
// and the average is NaN. A caller has to look at nq before trusting the statistics.
TEST(QuadReport, NoQuads)
{
  const stats s = report(verts_of({0, 0, 0, 1, 0, 0}), idmat());
  EXPECT_EQ(s.code, 0);
  EXPECT_EQ(s.nv, 2u);
  EXPECT_EQ(s.nq, 0u);
  EXPECT_EQ(s.ne, 0u);
  EXPECT_EQ(s.irregular, 0u);
  EXPECT_EQ(s.min_area, -1);
  EXPECT_EQ(s.min_sj, 10);
  EXPECT_TRUE(std::isnan(s.ave_sj));
}

// Id 4 is one past grid(1, 1)'s four vertices. The matrix form refuses it with the
// scaled_jacobians code, while the file form below refuses such an id with read_quads.
TEST(QuadReport, IdBeyondTheVerticesIsRefused)
{
  const quad_mesh m = grid(1, 1);
  const stats s = report(m.V, ids_of(4, {0, 1, 2, 4}));
  EXPECT_EQ(s.code, tolv::morse::quad_report_code::scaled_jacobians);
}

TEST(QuadReport, ScaledJacobianBinsAndNonPositiveCount)
{
  struct row {
    double value;
    int bin;  // -1: none
    bool non_positive;
  };
  // Bins are 0.1 wide and closed on the right: 0.9 goes to bin 8, 0.95 and 1.0 to bin 9, and 0.05
  // and 0.1 to bin 0. Values at or below 0 land in no bin and only raise the non-positive count. A
  // value just above 1 is in no bin and not counted, yet each value still sets the minimum and
  // maximum.
  const std::vector<row> rows = {
      {1.0, 9, false}, {0.95, 9, false}, {0.9, 8, false}, {0.55, 5, false}, {0.5, 4, false},
      {0.1, 0, false}, {0.05, 0, false}, {0.0, -1, true}, {-0.3, -1, true}, {1.0 + 1e-9, -1, false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.value);
    double mn = 0, mx = 0, ave = 0;
    size_t np = 0;
    std::vector<double> hist;
    tess_test::captured c;
    tess_test::capture([&] { return tolv::morse::analysis_scaled_jacobian({r.value}, mn, mx, ave, np, hist); }, c);
    ASSERT_EQ(hist.size(), 10u);
    for (int k = 0; k < 10; ++k) EXPECT_EQ(hist[k], k == r.bin ? 100.0 : 0.0) << "bin " << k;
    EXPECT_EQ(np, r.non_positive ? 1u : 0u);
    EXPECT_EQ(mn, r.value);
    EXPECT_EQ(mx, r.value);
  }
  // Percentages of all values; the four printed lines.
  double mn = 0, mx = 0, ave = 0;
  size_t np = 0;
  std::vector<double> hist;
  tess_test::captured c;
  tess_test::capture([&] { return tolv::morse::analysis_scaled_jacobian({1, 1, 0.25, -1}, mn, mx, ave, np, hist); }, c);
  // Percentages are taken over all four values, binned or not. The two 1s give 50 in bin 9, 0.25
  // gives 25 in bin 2, and -1 is in no bin. The average includes -1: (1 + 1 + 0.25 - 1) / 4 =
  // 0.3125.
  EXPECT_EQ(hist[9], 50.0);
  EXPECT_EQ(hist[2], 25.0);
  EXPECT_DOUBLE_EQ(ave, 0.3125);
  EXPECT_EQ(c.out,
            "-- negative scaled jacobian is 1\n-- minimum scaled jacobian is  -1\n"
            "-- average scaled jacobian is  0.3125\n-- maximum scaled jacobian is  1\n");
}

TEST(QuadReport, FileFormRefusesFacesThatAreNotQuads)
{
  tess_test::temp_dir dir;
  const quad_mesh g = grid(2, 1);
  struct row {
    const char* name;
    std::vector<std::vector<unsigned long>> faces;
    int code;
  };
  const std::vector<row> rows = {
      {"two quads", {{0, 1, 4, 3}, {1, 2, 5, 4}}, 0},
      // 3 + 5 ids: a multiple of four, still no quads.
      {"triangle and pentagon", {{0, 1, 4}, {1, 2, 5, 4, 3}}, tolv::morse::quad_report_code::read_quads},
      {"one triangle", {{0, 1, 4}}, tolv::morse::quad_report_code::read_quads},
      {"id beyond the vertices", {{0, 1, 4, 6}}, tolv::morse::quad_report_code::read_quads},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string file = dir.file("q.off");
    // Every row reuses the six vertices of grid(2, 1), so id 6 is one past them and only the faces
    // differ.
    write_off(file, g.V, r.faces);
    std::string err;
    const stats s = report_file(file, err);
    EXPECT_EQ(s.code, r.code);
    if (r.code) {
      EXPECT_TRUE(tess_test::contains(err, "-- [ ERROR ] not valid quad mesh: " + file)) << err;
    } else {
      EXPECT_EQ(s.irregular, 4u);
    }
  }
  std::string err;
  // A file that does not exist fails with the same read_quads code as a malformed one.
  EXPECT_EQ(report_file(dir.file("missing.off"), err).code, tolv::morse::quad_report_code::read_quads);
}

namespace {

// Passes the tool mesh.value and out.value; any name other than "tri" selects the quad tool. It
// returns the out file on success and stderr otherwise, so one string comparison covers both
// outcomes.
std::string topology(const char* tool, const std::string& mesh, const std::string& out, int& code)
{
  boost::property_tree::ptree pt;
  pt.put("mesh.value", mesh);
  pt.put("out.value", out);
  tess_test::captured c;
  code = tess_test::capture(
      [&] {
        return std::string(tool) == "tri" ? tolv::morse::cal_tri_mesh_topology(pt)
                                          : tolv::morse::cal_quad_mesh_topology(pt);
      },
      c);
  return code == 0 ? tess_test::read_file(out) : c.err;
}

}  // namespace

TEST(MeshTopology, EulerCharacteristicAndBoundaryLoops)
{
  tess_test::temp_dir dir;
  const auto torus = tess_test::torus(12, 8, 2.0, 0.7, 1.0);
  ASSERT_TRUE(tess_test::write_mesh_with_field(torus, dir.file("torus.obj"), dir.file("torus.ff")));
  write_quads_off(dir.file("grid.off"), grid(3, 2));
  struct row {
    const char* tool;
    std::string mesh;
    std::string line;
  };
  const std::vector<row> rows = {
      {"tri", tess_test::test_data("meshes/tetrahedron.off"), "2, 0\n"},
      {"tri", tess_test::test_data("meshes/open_cube.off"), "2, 1\n"},
      {"tri", dir.file("torus.obj"), "0, 0\n"},
      {"quad", dir.file("grid.off"), "2, 1\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.mesh);
    int code = -1;
    EXPECT_EQ(topology(r.tool, r.mesh, dir.file("out.txt"), code), r.line);
    EXPECT_EQ(code, 0);
  }
  int code = -1;
  const std::string missing = dir.file("missing.off");
  EXPECT_TRUE(tess_test::contains(topology("tri", missing, dir.file("out.txt"), code),
                                  "# [ Error: read off ] Can't open file: " + missing));
  // Both failures, an unreadable mesh and an output in a missing folder, return 1 and differ only
  // in the error line.
  EXPECT_EQ(code, 1);
  const std::string no_dir = dir.file("no/such/out.txt");
  EXPECT_TRUE(tess_test::contains(topology("tri", tess_test::test_data("meshes/tetrahedron.off"), no_dir, code),
                                  "-- [ ERROR ] can not open file: " + no_dir));
  EXPECT_EQ(code, 1);
}
