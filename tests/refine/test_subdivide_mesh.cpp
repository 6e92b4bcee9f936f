/*
 * Tests mesh refinement: `split_faces_1to4` cuts each triangle into four through shared edge
 * midpoints, `subdivide_mesh_with_faces` cuts listed faces at their centroids, and
 * `truncate_coord3d` snaps coordinates. The `subdivide_mesh` program is driven through an options
 * property tree; it reads a mesh and a frame file and writes both back split. It is exercised for
 * output contents, failure codes, a run from the tools executable and a run on a real dragon mesh.
 * Each call runs under `tess_test::capture`, which collects stdout, stderr and the returned code.
 */
#include "refine/subdivide_mesh.hpp"

#include <gtest/gtest.h>

#include <boost/property_tree/ptree.hpp>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "frame/read_frame.hpp"
#include "frame/write_frame.hpp"
#include "mesh/mesh_reader_tolv.hpp"
#include "tests/refine/refine_fixtures.hpp"
#include "tests/support/capture.hpp"
#include "tests/support/test_support.hpp"
#include "mesh/vec3.hpp"

namespace {

using namespace tolv::morse;
using tess_test::contains;
using tolv::dmat;
using tolv::idmat;

// Puts each option's value under the key "<name>.value", the layout these tests hand to
// `subdivide_mesh`.
boost::property_tree::ptree options(const std::map<std::string, std::string>& values)
{
  boost::property_tree::ptree pt;
  for (const auto& kv : values) pt.put(kv.first + ".value", kv.second);
  return pt;
}

TEST(SplitFaces1to4, SingleTriangleAndSharedMidpoint)
{
  const std::vector<double> verts = {0, 0, 0, 2, 0, 0, 0, 2, 0};
  std::vector<double> V;
  std::vector<size_t> F;
  dmat frames = refine_test::constant_frames(1, {1, 2, 3, 4, 5, 6}), FF;
  // Midpoints are appended after the corners in edge order: (0,1) gives vertex 3 at (1,0,0), (0,2)
  // gives 4 at (0,1,0) and (1,2) gives 5 at (1,1,0). The children are the three corner triangles
  // followed by the middle one (3,5,4).
  split_faces_1to4(verts, {0, 1, 2}, frames, V, F, FF);
  EXPECT_EQ(V, (std::vector<double>{0, 0, 0, 2, 0, 0, 0, 2, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}));
  EXPECT_EQ(F, (std::vector<size_t>{0, 3, 4, 1, 5, 3, 2, 4, 5, 3, 5, 4}));
  ASSERT_EQ(FF.cols(), 4);
  // Every child keeps the parent's frame column unchanged, so row r holds r + 1.
  for (long c = 0; c < 4; ++c)
    for (long r = 0; r < 6; ++r) EXPECT_EQ(FF(r, c), r + 1.0);

  // Two triangles sharing (1, 2): five edges, the shared one's midpoint used
  // by the children of both.
  const std::vector<double> quad = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
  // An empty frame matrix gives an empty FF, so frames are optional.
  split_faces_1to4(quad, {0, 1, 2, 2, 1, 3}, dmat(), V, F, FF);
  // There are 4 corners plus 5 distinct edges, so 9 vertices, and 2 faces times 4 gives 8
  // children.
  ASSERT_EQ(V.size(), 3 * 9u);
  ASSERT_EQ(F.size(), 3 * 8u);
  EXPECT_EQ(FF.size(), 0);
  // Edges in order: (0,1) 4, (0,2) 5, (1,2) 6, (1,3) 7, (2,3) 8.
  EXPECT_EQ(F[3 * 1 + 1], 6u);  // face 0's child (t1, m1, m0): m1 on (1, 2)
  EXPECT_EQ(F[3 * 4 + 1], 6u);  // face 1's child (t0, m0, m2): m0 on (2, 1)
  // Entries 18..20 are vertex 6, the midpoint of (1,2): ((1,0,0) + (0,1,0)) / 2 = (0.5, 0.5, 0).
  EXPECT_EQ(std::vector<double>(V.begin() + 18, V.begin() + 21), (std::vector<double>{0.5, 0.5, 0}));
}

TEST(SubdivideMeshWithFaces, CentroidSplits)
{
  const refine_test::grid g(1);  // faces (0, 1, 3), (0, 3, 2)
  const auto mesh = g.mesh();
  dmat frames = refine_test::constant_frames(2, {1, 0, 0, 0, 1, 0});
  // Row 2 of face 1's frame is marked with 7, so the children that inherit face 1's frame can be
  // told apart.
  frames(2, 1) = 7;
  dmat V, FF;
  idmat F;
  tess_test::captured c;

  // An empty list: copies.
  tess_test::capture([&] { return subdivide_mesh_with_faces(*mesh, frames, {}, V, F, FF); }, c);
  EXPECT_EQ(c.code, 0);
  EXPECT_TRUE(contains(c.out, "-- faces number of subdivision: 0\n"));
  EXPECT_EQ(std::vector<double>(V.begin(), V.end()), g.verts);
  EXPECT_EQ(std::vector<size_t>(F.begin(), F.end()), g.faces);
  EXPECT_EQ(std::vector<double>(FF.begin(), FF.end()), std::vector<double>(frames.begin(), frames.end()));

  // Face 1 listed twice: both splits start from the mesh's own corners.
  tess_test::capture([&] { return subdivide_mesh_with_faces(*mesh, frames, {1, 1}, V, F, FF); }, c);
  ASSERT_EQ(V.cols(), 6);
  ASSERT_EQ(F.cols(), 6);
  EXPECT_DOUBLE_EQ(V(0, 4), 1.0 / 3);
  EXPECT_DOUBLE_EQ(V(1, 4), 2.0 / 3);
  EXPECT_EQ(std::vector<size_t>(F.begin(), F.end()),
            (std::vector<size_t>{0, 1, 3, 0, 3, 5, 4, 3, 2, 4, 2, 0, 5, 3, 2, 5, 2, 0}));
  ASSERT_EQ(FF.cols(), 6);
  // Columns 2..5 carry face 1's marked frame, while column 0 keeps face 0's.
  for (long col = 2; col < 6; ++col) EXPECT_EQ(FF(2, col), 7);
  EXPECT_EQ(FF(2, 0), 0);
}

TEST(TruncateCoord3d, SnapsToTheSpacingNearX)
{
  // Near 2^20 the spacing of doubles is 2^20 * 2^-52 = 2^-32. So 0.1 must become a nearby multiple
  // of 2^-32, which differs from 0.1 by at most one step.
  const double x = std::ldexp(1.0, 20);
  double p[3] = {0.1, 0.0, -0.1};
  truncate_coord3d(x, p);
  const double step = std::ldexp(1.0, -32);
  EXPECT_EQ(std::fmod(p[0] / step, 1.0), 0.0);
  EXPECT_NEAR(p[0], 0.1, step);
  EXPECT_NE(p[0], 0.1);
  EXPECT_EQ(p[1], 0.0);
  // Zero stays zero, and -0.1 snaps to exactly the negation of 0.1's result.
  EXPECT_EQ(p[2], -p[0]);
}

class SubdivideMeshProgram : public testing::Test {
 protected:
  tess_test::temp_dir dir;
  // All inputs and outputs live in a per-test temporary directory.
  std::string file(const std::string& name) const { return dir.file(name); }

  // Runs the program on in_mesh / in_ff, writing out.off / out.ff.
  tess_test::captured run(const std::string& in_mesh, const std::string& in_ff, const std::string& out_mesh = "",
                          const std::string& out_ff = "")
  {
    // Empty output names default to out.obj and out.ff inside the temporary directory.
    auto pt = options({{"in_mesh", in_mesh},
                       {"in_ff", in_ff},
                       {"out_mesh", out_mesh.empty() ? file("out.obj") : out_mesh},
                       {"out_ff", out_ff.empty() ? file("out.ff") : out_ff}});
    tess_test::captured c;
    tess_test::capture([&] { return subdivide_mesh(pt); }, c);
    return c;
  }
};

TEST_F(SubdivideMeshProgram, WritesTheSplitMeshAndFrames)
{
  const refine_test::grid g(1);
  tess_test::mesh_with_field m = g;
  m.frames = refine_test::constant_frames(2, {1, 0, 0, 0, 1, 0});
  ASSERT_TRUE(tess_test::write_mesh_with_field(m, file("in.off"), file("in.ff")));
  const auto c = run(file("in.off"), file("in.ff"));
  ASSERT_EQ(c.code, 0) << c.err;
  // Grid(1) has 4 vertices, 5 edges and 2 faces, so the split gives 4 + 5 = 9 vertices and 2 * 4 =
  // 8 faces.
  EXPECT_TRUE(contains(c.out, "# After subdivide ...\n-- New F: 8\n-- New V: 9\n"));
  EXPECT_TRUE(contains(c.out, "-- write new frame to file: " + file("out.ff")));
  dmat V, frames;
  idmat F, FS;
  size_t n_sym = 0;
  ASSERT_EQ(tolv::io::mesh_reader::read(file("out.obj"), V, F, FS), 0);
  EXPECT_EQ(V.cols(), 9);
  EXPECT_EQ(F.size(), 24);
  // The frame file comes back with n_sym 4 and one column per child face.
  ASSERT_EQ(tolv::surf_frame::read_vector_field_frame(file("out.ff"), frames, n_sym), 0);
  EXPECT_EQ(n_sym, 4u);
  EXPECT_EQ(frames.cols(), 8);

  // A file without faces: the vertices unchanged, no faces, no frames.
  tess_test::write_file(file("empty.off"), "OFF\n3 0 0\n0 0 0\n1 0 0\n0 1 0\n");
  // A 6 x 0 frame matrix matches a mesh with no faces.
  ASSERT_EQ(tolv::surf_frame::write_face_frame(file("empty.ff"), dmat(6, 0), 4), 0);
  const auto e = run(file("empty.off"), file("empty.ff"), file("empty_out.off"), file("empty_out.ff"));
  ASSERT_EQ(e.code, 0) << e.err;
  EXPECT_TRUE(contains(e.out, "-- New F: 0\n-- New V: 3\n"));
  ASSERT_EQ(tolv::surf_frame::read_vector_field_frame(file("empty_out.ff"), frames, n_sym), 0);
  EXPECT_EQ(frames.cols(), 0);
}

TEST_F(SubdivideMeshProgram, FailureCodes)
{
  const refine_test::grid g(1);
  tess_test::mesh_with_field m = g;
  m.frames = refine_test::constant_frames(2, {1, 0, 0, 0, 1, 0});
  ASSERT_TRUE(tess_test::write_mesh_with_field(m, file("in.off"), file("in.ff")));
  // A hand-written frame file with n_sym 2, which the program rejects.
  tess_test::write_file(file("sym2.ff"), "2 2\n1 0 0\n0 1 0\n1 0 0\n0 1 0\n");
  ASSERT_EQ(tolv::surf_frame::write_face_frame(file("one.ff"), refine_test::scaled_frames(1, 1.0), 4), 0);
  // quad.off has a four-corner second face; far.off has a face naming vertex 7 of only 3.
  tess_test::write_file(file("quad.off"), "OFF\n5 2 0\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n2 2 0\n3 0 1 2\n4 1 3 4 2\n");
  tess_test::write_file(file("far.off"), "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 7\n");
  // Writing under a directory that does not exist makes the output stage fail.
  const std::string no_dir = file("missing/out");
  struct row {
    const char *what, *mesh, *ff;
    std::string out_mesh, out_ff;
    int code;
    const char* message;
  };
  // The expected code tells apart where the program stopped: 1488 on reading the mesh, 1495 on the
  // frames, 1547 and 1549 on writing the mesh and the frames; mesh-content errors give 1.
  const std::vector<row> rows = {
      {"unreadable mesh", "none.off", "in.ff", "", "", 1488, ""},
      {"second face a quad", "quad.off", "in.ff", "", "", 1,
       "quad.off: only triangle meshes are accepted: face 1 has 4 corners"},
      {"vertex id beyond the vertices", "far.off", "in.ff", "", "", 1, "names vertex 7"},
      {"unreadable frames", "in.off", "none.ff", "", "", 1495, ""},
      {"n_sym 2", "in.off", "sym2.ff", "", "", 1495, "n_sym is 2"},
      {"one frame for two faces", "in.off", "one.ff", "", "", 1495, "holds 1 frames for 2 faces"},
      {"unwritable mesh", "in.off", "in.ff", no_dir + ".obj", "", 1547, ""},
      {"unwritable frames", "in.off", "in.ff", "", no_dir + ".ff", 1549, ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    const auto c = run(file(r.mesh), file(r.ff), r.out_mesh, r.out_ff);
    EXPECT_EQ(c.code, r.code);
    EXPECT_FALSE(c.err.empty());
    EXPECT_TRUE(contains(c.err, r.message)) << c.err;
  }
}

// The tools executable runs the program.
TEST_F(SubdivideMeshProgram, RunsFromTheToolsExecutable)
{
  const refine_test::grid g(1);
  tess_test::mesh_with_field m = g;
  m.frames = refine_test::constant_frames(2, {1, 0, 0, 0, 1, 0});
  ASSERT_TRUE(tess_test::write_mesh_with_field(m, file("in.off"), file("in.ff")));
  // The built executable takes key=value arguments, with prog choosing the program to run.
  const auto r = tess_test::run_command(tess_test::build_path("shell/tessaline-tools"),
                                        {"prog=subdivide_mesh", "in_mesh=" + file("in.off"), "in_ff=" + file("in.ff"),
                                         "out_mesh=" + file("o.off"), "out_ff=" + file("o.ff")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "-- New F: 8"));
}

// Dragon split 1 -> 4 through the program, read back from OBJ (15 digits):
// 4 nf faces, nv + ne vertices, the Euler characteristic kept, the four
// children of a face tiling it (corners and midpoints, areas summing to the
// parent's) and carrying its frame.
TEST(SubdivideMeshReal, Dragon)
{
  TESS_REQUIRE_SHARED_DATA(data);
  tess_test::temp_dir dir;
  auto pt = options({{"in_mesh", data + "/fields/dragon.off"},
                     {"in_ff", data + "/fields/dragon.ff"},
                     {"out_mesh", dir.file("d.obj")},
                     {"out_ff", dir.file("d.ff")}});
  tess_test::captured c;
  tess_test::capture([&] { return subdivide_mesh(pt); }, c);
  ASSERT_EQ(c.code, 0) << c.err;

  dmat V0, V1, frames0, frames1;
  idmat F0, F1, FS;
  size_t n_sym = 0;
  ASSERT_EQ(tolv::io::mesh_reader::read(data + "/fields/dragon.off", V0, F0, FS), 0);
  ASSERT_EQ(tolv::io::mesh_reader::read(dir.file("d.obj"), V1, F1, FS), 0);
  ASSERT_EQ(tolv::surf_frame::read_vector_field_frame(data + "/fields/dragon.ff", frames0, n_sym), 0);
  ASSERT_EQ(tolv::surf_frame::read_vector_field_frame(dir.file("d.ff"), frames1, n_sym), 0);
  // Vertex and edge counts of the input: an edge is a sorted pair, so the two faces sharing it
  // count it once.
  const size_t nv = V0.cols(), nf = F0.size() / 3;
  std::set<std::pair<size_t, size_t>> edges;
  for (size_t f = 0; f < nf; ++f)
    for (size_t j = 0; j < 3; ++j) {
      const size_t a = F0(3 * f + j), b = F0(3 * f + (j + 1) % 3);
      edges.insert(std::minmax(a, b));
    }
  const size_t ne = edges.size();
  ASSERT_EQ(size_t(F1.size()), 12 * nf);
  // One new vertex per input edge, its midpoint, follows the original nv.
  ASSERT_EQ(size_t(V1.cols()), nv + ne);
  std::set<std::pair<size_t, size_t>> new_edges;
  for (size_t f = 0; f < 4 * nf; ++f)
    for (size_t j = 0; j < 3; ++j) new_edges.insert(std::minmax(F1(3 * f + j), F1(3 * f + (j + 1) % 3)));
  // V - E + F must be equal before and after, so the split adds no holes, handles or stray
  // vertices.
  EXPECT_EQ(long(nv) - long(ne) + long(nf), long(V1.cols()) - long(new_edges.size()) + long(4 * nf));
  // Original vertices stay first and in place, up to the relative rounding of the 15-digit OBJ
  // text.
  for (size_t i = 0; i < 3 * nv; ++i) ASSERT_NEAR(V1(i), V0(i), 1e-12 * (1 + std::fabs(V0(i))));

  auto point = [](const dmat& V, size_t v, size_t k) { return V(k, v); };
  // Triangle area is half the length of the cross product of two edge vectors.
  auto area = [&](const dmat& V, size_t a, size_t b, size_t c) {
    double u[3], w[3];
    for (size_t k = 0; k < 3; ++k) u[k] = point(V, b, k) - point(V, a, k), w[k] = point(V, c, k) - point(V, a, k);
    double n[3];
    tolv::mesh::vec3::cross(u, w, n);
    return 0.5 * std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  };
  for (size_t f = 0; f < nf; ++f) {
    const size_t t[3] = {F0(3 * f), F0(3 * f + 1), F0(3 * f + 2)};
    double sum = 0;
    for (size_t child = 4 * f; child < 4 * f + 4; ++child) {
      sum += area(V1, F1(3 * child), F1(3 * child + 1), F1(3 * child + 2));
      // Children 4f..4f+3 all belong to parent f and copy its frame exactly.
      for (long r = 0; r < 6; ++r) ASSERT_EQ(frames1(r, child), frames0(r, f));
    }
    // The corner children start at the parent's corners; their second
    // vertex is the midpoint of the side that leaves that corner.
    for (size_t j = 0; j < 3; ++j) {
      // Children 4f+j for j < 3 are the corner children, listed in the parent's corner order.
      ASSERT_EQ(F1(3 * (4 * f + j)), t[j]);
      const size_t m = F1(3 * (4 * f + j) + 1), b = t[(j + 1) % 3];
      for (size_t k = 0; k < 3; ++k)
        ASSERT_NEAR(V1(k, m), 0.5 * (V0(k, t[j]) + V0(k, b)), 1e-12 * (1 + std::fabs(V0(k, b))));
    }
    const double parent = area(V0, t[0], t[1], t[2]);
    // A relative tolerance plus a tiny absolute one keeps zero-area parents from failing on
    // rounding.
    ASSERT_NEAR(sum, parent, 1e-9 * parent + 1e-18) << f;
  }
}

}  // namespace
