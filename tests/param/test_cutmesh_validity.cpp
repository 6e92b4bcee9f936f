/*
 * Checks cut-mesh validity tests on hand-placed uv. judge_valid_face_with_cutmesh resizes flags to
 * one per face and sets 1 where a face's signed uv cross product is below the threshold.
 * set_edges_type_with_cutmesh types each half-edge by how the two faces' copies of the shared edge
 * relate, with 5 on boundary half-edges. The region extractors count invalid faces and seam edges.
 */
#include <gtest/gtest.h>

#include <boost/property_tree/ptree.hpp>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "param/cutmesh_validity.hpp"
#include "tests/support/capture.hpp"
#include "tests/support/mesh_fixtures.hpp"

namespace {

namespace mo = tolv::morse;
using tolv::dmat;
using tolv::idmat;

TEST(CutmeshValidity, FoldedAndDegenerateFaces)
{
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct fcase {
    const char* name;
    double p[6];  // (u, v) of the three corners
    // The tested value is the cross product, twice the area: 0.5·0.5 = 0.25 equals the threshold
    // and passes, 0.2500000000000001 does not; clockwise corners give −1, and NaN is flagged too.
    double threshold;
    char flag;
  } cases[] = {
      {"counter-clockwise", {0, 0, 1, 0, 0, 1}, 1e-10, 0},
      {"area equal to the threshold", {0, 0, 0.5, 0, 0, 0.5}, 0.25, 0},
      {"area just below the threshold", {0, 0, 0.5, 0, 0, 0.5}, 0.2500000000000001, 1},
      {"degenerate", {0, 0, 1, 1, 2, 2}, 1e-10, 1},
      {"clockwise", {0, 0, 0, 1, 1, 0}, 1e-300, 1},
      {"not a number", {0, 0, nan, 0, 0, 1}, 1e-10, 1},
  };
  // All faces in one cut mesh, so every face is read from its own columns.
  const long n = long(sizeof(cases) / sizeof(cases[0]));
  dmat uv(2, 3 * n);
  idmat faces(3, n);
  for (long f = 0; f < n; ++f)
    for (long j = 0; j < 3; ++j) {
      // Face f gets its own cut vertices 3f..3f + 2.
      faces(j, f) = size_t(3 * f + j);
      uv(0, 3 * f + j) = cases[f].p[2 * j];
      uv(1, 3 * f + j) = cases[f].p[2 * j + 1];
    }
  for (long f = 0; f < n; ++f) {
    // flags starts as one 7 and must come back with n entries; only face f is checked because the
    // threshold changes per call.
    std::vector<char> flags(1, 7);
    ASSERT_EQ(mo::judge_valid_face_with_cutmesh(uv, faces, flags, cases[f].threshold), 0);
    ASSERT_EQ(flags.size(), size_t(n));
    EXPECT_EQ(flags[f], cases[f].flag) << cases[f].name;
  }
}

// Two faces (0, 1, 2) and (0, 2, 3) of the unit square, joined along the
// diagonal 0-2; face 1's corners get their own cut vertices 3, 4, 5 (for
// vertices 0, 2, 3), placed by the case.
struct two_faces {
  std::shared_ptr<tolv::tri_mesh> mesh =
      tess_test::mesh_with_field{{0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, {0, 1, 2, 0, 2, 3}, {}}.mesh();
  dmat uv = dmat(2, 6);
  idmat faces = idmat(3, 2);
  two_faces(const double p0[2], const double p2[2], const double p3[2])
  {
    const double base[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    for (int i = 0; i < 6; ++i) uv(i) = base[i];
    // Cut vertices 0..2 place face 0 on the square; 3..5 are face 1's copies of vertices 0, 2, 3.
    uv(0, 3) = p0[0], uv(1, 3) = p0[1], uv(0, 4) = p2[0], uv(1, 4) = p2[1], uv(0, 5) = p3[0], uv(1, 5) = p3[1];
    const size_t ids[6] = {0, 1, 2, 3, 4, 5};
    for (int i = 0; i < 6; ++i) faces(i) = ids[i];
  }
};

TEST(CutmeshValidity, TransitionTypesAndTheInvalidRegion)
{
  // Face 0's diagonal runs (0, 0)→(1, 1). A shift gives 0, a quarter turn 3 and 1, a half turn 2;
  // a longer or 45°-turned copy gives 5, two invalid faces and one seam edge.
  struct tcase {
    const char* name;
    double p0[2], p2[2], p3[2];
    char type_02;  // half-edge 0 -> 2
    char type_20;  // half-edge 2 -> 0
    size_t invalid_faces, seam_edges;
  } cases[] = {
      {"no seam", {0, 0}, {1, 1}, {0, 1}, 0, 0, 0, 0},
      {"translated side", {2, 0}, {3, 1}, {2, 1}, 0, 0, 0, 0},
      {"quarter turn", {0, 0}, {-1, 1}, {-1, 0}, 3, 1, 0, 0},
      {"half turn", {5, 5}, {4, 4}, {5, 4}, 2, 2, 0, 0},
      {"stretched side", {0, 0}, {1.5, 1.5}, {0, 1.5}, 5, 5, 2, 1},
      {"turned by 45 degrees", {0, 0}, {0, 1.4142135623730951}, {-0.7071067811865476, 0.7071067811865476}, 5, 5, 2, 1},
      // Vertex 2 also sits at (0, 0) in face 0: both faces are degenerate.
      {"zero-length edge on both sides", {0, 0}, {0, 0}, {0, 1}, 0, 0, 2, 0},
  };
  for (const auto& c : cases) {
    two_faces t(c.p0, c.p2, c.p3);
    ASSERT_TRUE(t.mesh);
    // Cut vertex 2 also moves to the origin, so face 0's copy of the diagonal collapses too.
    if (c.p2[0] == 0 && c.p2[1] == 0) t.uv(0, 2) = t.uv(1, 2) = 0;
    std::vector<char> types;
    ASSERT_EQ(mo::set_edges_type_with_cutmesh(*t.mesh, t.uv, t.faces, types, 1e-10), 0);
    ASSERT_EQ(types.size(), t.mesh->halfedges_num);
    const size_t h = t.mesh->adj_verts_halfedge(0, 2);
    EXPECT_EQ(types[h], c.type_02) << c.name;
    // h ^ 1 is the opposite half-edge of h.
    EXPECT_EQ(types[h ^ 1], c.type_20) << c.name;
    for (size_t k = 0; k < types.size(); ++k)
      if (k != h && k != (h ^ 1)) {
        EXPECT_EQ(types[k], 5) << c.name << ": boundary half-edge " << k;
      }

    std::vector<char> flags;
    auto log = tess_test::capture(
        [&] { return mo::extract_invalid_region_with_seam_edges_and_fold_over_faces(*t.mesh, t.uv, t.faces, flags); });
    EXPECT_EQ(log.code, 0);
    EXPECT_EQ(log.out, "-- Face number of invalid region (singular region): " + std::to_string(c.invalid_faces) + "\n")
        << c.name;
    dmat region;
    log =
        tess_test::capture([&] { return mo::extract_sing_region_with_seam_edges({}, *t.mesh, t.uv, t.faces, region); });
    EXPECT_EQ(log.out, "-- The edge with seam number: " + std::to_string(c.seam_edges) + "\n") << c.name;
    ASSERT_EQ(region.rows(), 2);
    // The two entries of region sum to twice the seam-edge count.
    EXPECT_EQ(region(0) + region(1), 2.0 * double(c.seam_edges)) << c.name;
  }
}

}  // namespace
