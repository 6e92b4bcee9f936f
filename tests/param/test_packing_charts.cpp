#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "frame/surface_jump_type.hpp"
#include "param/packing_charts.hpp"
#include "tests/param/param_fixtures.hpp"
#include "tests/support/test_support.hpp"

namespace {

using namespace param_test;
namespace mo = tolv::morse;

// A packing run on a mesh with its per-face corner parameters.
struct packing_run {
  std::shared_ptr<tri_mesh> mesh;
  dmat ff, local_uv, cut_uv, cut_ff;
  idmat cut_faces;
  tess_test::captured log;

  explicit packing_run(std::shared_ptr<tri_mesh> m) : mesh(std::move(m))
  {
    const size_t nf = mesh->faces_num;
    ff = dmat(6, long(nf));
    for (size_t f = 0; f < nf; ++f)
      for (long r = 0; r < 6; ++r) ff(r, f) = 0.25 * double(r + 1) + double(f);
    // Every corner at its vertex's (x, y).
    local_uv = dmat(2, long(3 * nf));
    for (size_t i = 0; i < 3 * nf; ++i)
      for (long r = 0; r < 2; ++r) local_uv(r, i) = (*mesh->verts)(3 * (*mesh->faces)(i) + r);
  }
  // Corners of face f become R_k p * scale + t.
  void move_face(size_t f, size_t k, double tu, double tv, double scale = 1.0)
  {
    for (size_t j = 0; j < 3; ++j) {
      double* p = &local_uv(0, 3 * f + j);
      tess_test::turn2(k, p, p);
      p[0] = p[0] * scale + tu;
      p[1] = p[1] * scale + tv;
    }
  }
  int run()
  {
    log = tess_test::capture(
        [&] { return mo::packing_charts_to_cutmesh(*mesh, ff, local_uv, cut_uv, cut_faces, cut_ff); });
    return log.code;
  }
  // The (x, y) of the vertex at corner i (element 3f + j).
  double exact(size_t i, int r) const { return (*mesh->verts)(3 * (*mesh->faces)(i) + r); }
};

// Local parameters that agree up to a per-face quarter turn and integer
// translation pack into one chart that reproduces the exact parameters, one
// new cut vertex per face beyond the first, with the frames turned back.
TEST(PackingCharts, ExactGridIsOneChart)
{
  tess_test::lcg rng(3);
  for (bool moved : {false, true}) {
    SCOPED_TRACE(moved ? "faces turned and shifted" : "exact faces");
    packing_run r(tess_test::planar_grid(4, 3, 1.0, 0.2));
    const size_t nf = r.mesh->faces_num;
    std::vector<size_t> k(nf, 0);
    for (size_t f = 1; moved && f < nf; ++f) {
      k[f] = rng.next() % 4;
      r.move_face(f, k[f], double(int(rng.next() % 7) - 3), double(int(rng.next() % 7) - 3));
    }
    ASSERT_EQ(r.run(), 0) << r.log.err;
    EXPECT_TRUE(tess_test::contains(r.log.out, "@ 1 group faces number: " + std::to_string(nf) + "\n"));
    EXPECT_FALSE(tess_test::contains(r.log.out, "@ 2 "));
    EXPECT_TRUE(tess_test::contains(r.log.out, "-- cut mesh verts: " + std::to_string(nf + 2) + "\n"));
    ASSERT_EQ(r.cut_uv.cols(), long(nf + 2));
    for (size_t j = 0; j < 3; ++j) EXPECT_EQ(r.cut_faces(j), j);
    for (size_t i = 0; i < 3 * nf; ++i)
      for (int c = 0; c < 2; ++c) EXPECT_NEAR(r.cut_uv(c, r.cut_faces(i)), r.exact(i, c), 1e-12) << i;
    for (size_t f = 0; f < nf; ++f) {
      double expected[6];
      tolv::surf_frame::turn_frame(r.ff.data() + 6 * f, k[f], expected);
      for (long c = 0; c < 6; ++c) EXPECT_EQ(r.cut_ff(c, f), expected[c]) << f;
    }
  }
}

// Two triangles of the unit square (face 0 = (0, 1, 3), face 1 = (0, 3, 2)).
TEST(PackingCharts, NeighbourPlacement)
{
  {
    SCOPED_TRACE("shifted by (2.4, -0.6)");
    packing_run r(tess_test::planar_grid(1, 1));
    r.move_face(1, 0, 2.4, -0.6);
    ASSERT_EQ(r.run(), 0) << r.log.err;
    ASSERT_EQ(r.cut_uv.cols(), 4);
    // The new corner (vertex 2 at (0, 1)) is its own parameters plus the
    // rounded translation (-2, 1): 0.4 off the exact continuation.
    EXPECT_EQ(r.cut_faces(5), 3u);
    EXPECT_NEAR(r.cut_uv(0, 3), 0.4, 1e-12);
    EXPECT_NEAR(r.cut_uv(1, 3), 1.4, 1e-12);
    EXPECT_EQ(r.cut_faces(3), r.cut_faces(0));
    EXPECT_EQ(r.cut_faces(4), r.cut_faces(2));
    for (long c = 0; c < 6; ++c) EXPECT_EQ(r.cut_ff(c, 1), r.ff(c, 1));
  }
  {
    SCOPED_TRACE("turned by a quarter turn");
    packing_run r(tess_test::planar_grid(1, 1));
    r.move_face(1, 1, 0, 0);
    ASSERT_EQ(r.run(), 0) << r.log.err;
    // k' = 3 carries face 1 back: the frame pair (d1, d2) becomes (d2, -d1).
    for (long c = 0; c < 3; ++c) {
      EXPECT_EQ(r.cut_ff(c, 1), r.ff(3 + c, 1));
      EXPECT_EQ(r.cut_ff(3 + c, 1), -r.ff(c, 1));
    }
    EXPECT_NEAR(r.cut_uv(0, 3), 0.0, 1e-12);
    EXPECT_NEAR(r.cut_uv(1, 3), 1.0, 1e-12);
  }
}

// A strip of five squares: faces in chain order 1 0 3 2 5 4 7 6 9 8. Faces
// scaled by 2 meet the others along no seamless edge.
TEST(PackingCharts, BiggestGroupIsPacked)
{
  struct gcase {
    const char* name;
    std::set<size_t> scaled;
    std::string report;  // the group lines and the biggest group
    size_t start;        // the face whose corners are cut vertices 0, 1, 2
    std::set<size_t> outside;
    size_t nc;  // 3 plus one per further face of the group
  };
  const std::vector<gcase> cases = {
      {"groups of 5 and 5",
       {4, 6, 7, 8, 9},
       "@ 1 group faces number: 5\n@ 2 group faces number: 5\n-- The group id of biggest groups: 1\n",
       0,
       {4, 6, 7, 8, 9},
       7},
      {"first face in the small group",
       {0, 1},
       "@ 1 group faces number: 2\n@ 2 group faces number: 8\n-- The group id of biggest groups: 2\n",
       2,
       {0, 1},
       10},
  };
  for (const gcase& c : cases) {
    SCOPED_TRACE(c.name);
    packing_run r(tess_test::planar_grid(5, 1));
    for (size_t f : c.scaled) r.move_face(f, 0, 0, 0, 2.0);
    ASSERT_EQ(r.run(), 0) << r.log.err;
    EXPECT_TRUE(tess_test::contains(r.log.out, c.report)) << r.log.out;
    EXPECT_TRUE(tess_test::contains(r.log.out, "-- cut mesh verts: " + std::to_string(c.nc) + "\n")) << r.log.out;
    for (size_t j = 0; j < 3; ++j) {
      EXPECT_EQ(r.cut_faces(3 * c.start + j), j);
      for (int k = 0; k < 2; ++k) EXPECT_EQ(r.cut_uv(k, j), r.local_uv(k, 3 * c.start + j));
    }
    for (size_t f : c.outside) {
      for (size_t j = 0; j < 3; ++j) EXPECT_EQ(r.cut_faces(3 * f + j), 0u) << f;
      for (long k = 0; k < 6; ++k) EXPECT_EQ(r.cut_ff(k, f), r.ff(k, f));
    }
  }
}

// A mesh object of two vertices and no face (the factories refuse one).
std::shared_ptr<tri_mesh> faceless_mesh()
{
  auto verts = std::make_shared<dmat>(3, 2);
  auto faces = std::make_shared<idmat>(3, 0);
  std::shared_ptr<idmat> face_start;
  return std::make_shared<tri_mesh>(verts, faces, face_start);
}

TEST(PackingCharts, Failures)
{
  struct fcase {
    const char* name;
    std::function<void(packing_run&)> spoil;
    std::shared_ptr<tri_mesh> mesh;
    const char* out;  // part of the output stream
    const char* err;  // part of the error stream
  };
  const std::vector<fcase> cases = {
      // The typing's bound grows with the edge (about 1.4e-8 here), the
      // unfolding's is 1e-10 absolute.
      {"edges that differ by 1e-9",
       [](packing_run& r) {
         r.move_face(0, 0, 0, 0, 100.0);
         r.move_face(1, 0, 0, 0, 100.0);
         r.local_uv(0, 3) += 1e-9;
       },
       tess_test::planar_grid(1, 1), "-- [ ERROR ] the halfedge should be seamless.\n", ""},
      {"no face", [](packing_run&) {}, faceless_mesh(), "-- The group id of biggest groups: 0\n",
       "-- [ ERROR ] very strange error! can not find the start face.\n"},
      {"local uv one face short", [](packing_run& r) { r.local_uv = dmat(2, 3); }, tess_test::planar_grid(1, 1), "",
       "-- [ ERROR ] packing charts: ff must be 6 x 2 and local uv 2 x 6.\n"},
  };
  for (const fcase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.mesh);
    packing_run r(c.mesh);
    c.spoil(r);
    EXPECT_EQ(r.run(), 1);
    EXPECT_TRUE(tess_test::contains(r.log.out, c.out)) << r.log.out;
    EXPECT_TRUE(tess_test::contains(r.log.err, c.err)) << r.log.err;
  }
}

}  // namespace
