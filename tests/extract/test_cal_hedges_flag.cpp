// Singular-region marking, region transitions and the (u, v) clean-ups.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/support/extract_kit.hpp"

using namespace extract_test;
using tolv::morse::cal_hedges_flag;

namespace {

// The unit square split along 0-2: T1 = (0, 1, 2), T2 = (0, 2, 3), each with
// its own chart (uv: three (u, v) per face, corners in face order).
struct square {
  std::shared_ptr<tri_mesh> mesh = make_mesh({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, {0, 1, 2, 0, 2, 3});
  dmat uv;
  idmat cf;
  explicit square(const std::vector<double>& corners)
  {
    const size_t n = corners.size() / 2;
    uv = dmat(2, n);
    for (size_t i = 0; i < 2 * n; ++i) uv(i) = corners[i];
    cf = idmat(3, n / 3);
    for (size_t i = 0; i < n; ++i) cf(i) = i;
  }
};

}  // namespace

// Interior edges: a transition only for an exact quarter turn; a feature
// edge must also run along a parameter line in both charts.
TEST(CalHedgesFlag, InteriorEdgeTransitions)
{
  struct row {
    const char* name;
    std::vector<double> uv;
    bool feature;
    char expect;  // flag of the half-edge 0 -> 2 (its twin has the inverse)
  } rows[] = {
      {"(0.5, 0.25) and (-0.25, 0.5)", {0, 0, 0.5, -0.5, 0.5, 0.25, 0, 0, -0.25, 0.5, -0.5, 0}, false, 3},
      {"misfit 1e-7", {0, 0, 0.5, -0.5, 0.5, 0.25, 0, 0, -0.25, 0.5000001, -0.5, 0}, false, 5},
      {"same chart, diagonal", {0, 0, 1, 0, 1, 1, 0, 0, 1, 1, 0, 1}, false, 0},
      {"same chart, diagonal feature", {0, 0, 1, 0, 1, 1, 0, 0, 1, 1, 0, 1}, true, 5},
      {"feature along u in both charts", {0, 0, 1, -1, 1, 0, 0, 0, 0, 1, -1, 0}, true, 3},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    square s(r.uv);
    idmat fl(2, r.feature ? 1 : 0);
    if (r.feature) {
      fl(0) = 0;
      fl(1) = 2;
    }
    std::vector<char> face_flag(2, 0), hedge_flag;
    ASSERT_EQ(cal_hedges_flag(*s.mesh, s.uv, s.cf, fl, face_flag, hedge_flag), 0);
    const size_t h = s.mesh->adj_verts_halfedge(0, 2);
    EXPECT_EQ(hedge_flag[h], r.expect);
    EXPECT_EQ(hedge_flag[h ^ 1], r.expect == 5 ? 5 : (4 - r.expect) % 4);
    const char joined = r.expect == 5 ? 1 : 0;
    // Both triangles have diagonal boundary sides in these charts except in
    // the axis-aligned cases, so only the shared edge is checked for joins.
    if (joined) {
      EXPECT_EQ(face_flag, std::vector<char>({1, 1}));
    }
  }
}

// Boundary edges: k turns the even half-edge's vector onto +u; a vector off
// the axes has no transition and its face joins the region.
TEST(CalHedgesFlag, BoundaryEdges)
{
  struct row {
    std::vector<double> uv;  // one triangle (0, 1, 2)
    char expect;             // flag of the half-edge 0 -> 1
  } rows[] = {
      {{0, 0, 0, -2, 2, 0}, 1},
      {{0, 0, 2, 0, 0, 2}, 0},
      {{0, 0, 1, 1, -1, 1}, 5},
  };
  for (const row& r : rows) {
    const auto mesh = make_mesh({0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2});
    dmat uv(2, 3);
    for (size_t i = 0; i < 6; ++i) uv(i) = r.uv[i];
    idmat cf(3, 1);
    for (size_t i = 0; i < 3; ++i) cf(i) = i;
    std::vector<char> face_flag(1, 0), hedge_flag;
    ASSERT_EQ(cal_hedges_flag(*mesh, uv, cf, idmat(2, 0), face_flag, hedge_flag), 0);
    const size_t h = mesh->adj_verts_halfedge(0, 1);
    EXPECT_EQ(hedge_flag[h], r.expect);
    EXPECT_EQ(hedge_flag[h ^ 1], r.expect == 5 ? 5 : (4 - r.expect) % 4);
    EXPECT_EQ(face_flag[0], 1);  // the diagonal side 1-2 has no transition in any row
  }
}

// Faces flagged before the call spread to their edge neighbours once.
TEST(CalHedgesFlag, FlaggedFacesSpreadOnce)
{
  extract_case c;
  c.mesh = planar_grid(4, 1, 1.0);
  set_face_charts(c, corner_uv_of(*c.mesh, scaled_xy(*c.mesh, 1.0)), charts::shifted, 3);
  std::vector<char> face_flag(8, 0), hedge_flag;
  face_flag[0] = 1;
  ASSERT_EQ(cal_hedges_flag(*c.mesh, c.cut_uv, c.cut_faces, idmat(2, 0), face_flag, hedge_flag), 0);
  // Face 0 (lower triangle of cell 0) touches face 1 (its diagonal) and face 3
  // (upper triangle of cell 1); face 2 touches only 3 and 5.
  EXPECT_EQ(face_flag, std::vector<char>({1, 1, 0, 1, 0, 0, 0, 0}));
}

TEST(CalHedgesFlag, ZeroLengthEdgeFails)
{
  square s({0, 0, 1, 0, 1, 1, 0, 0, 0, 0, 0, 1});  // corner 2 of T2 on corner 0
  std::vector<char> face_flag(2, 0), hedge_flag;
  const auto run =
      tess_test::capture([&] { return cal_hedges_flag(*s.mesh, s.uv, s.cf, idmat(2, 0), face_flag, hedge_flag); });
  EXPECT_EQ(run.code, 1);
  EXPECT_TRUE(
      tess_test::contains(run.err, "-- this case should not be happened because the edge has no invalid faces!"));
}

TEST(CalFacesFlag, FoldedAndDegenerateFaces)
{
  // Counter-clockwise, clockwise, zero-area and just-below-threshold charts.
  square s({0, 0, 1, 0, 0, 1, 0, 0, 0, 1, 1, 0});
  std::vector<char> flag;
  ASSERT_EQ(tolv::morse::cal_faces_flag(s.uv, s.cf, flag), 0);
  EXPECT_EQ(flag, std::vector<char>({0, 1}));
  square thin({0, 0, 1, 0, 1, 0.99e-10, 0, 0, 1, 0, 1, 1.01e-10});
  ASSERT_EQ(tolv::morse::cal_faces_flag(thin.uv, thin.cf, flag), 0);
  EXPECT_EQ(flag, std::vector<char>({1, 0}));
}

// A face is flagged when its chart, measured in its frame's length, is finer
// than the limit in every direction; steep in one direction only (as a
// sliver's rounded corners make it) is not enough. Turns and the frame's
// own length do not count, and flagged faces are not counted again.
TEST(CalFacesFlag, ChartsFarFinerThanTheirFrame)
{
  struct row {
    const char* name;
    double su, sv, shear;  // (u, v) = (su x + shear y, sv y) on both faces, then turned
    size_t turn;
    double frame0, frame1;  // lengths of the two frame vectors
    std::vector<char> before, after;
    size_t count;
  } rows[] = {
      {"isometric", 1, 1, 0, 0, 1, 1, {0, 0}, {0, 0}, 0},
      {"finer by 7.9", 7.9, 7.9, 0, 1, 1, 1, {0, 0}, {0, 0}, 0},
      {"finer by 8.1", 8.1, 8.1, 0, 2, 1, 1, {0, 0}, {1, 1}, 2},
      {"finer by 9 along v only", 1, 9, 0, 3, 1, 1, {0, 0}, {0, 0}, 0},
      {"sheared by 9", 1, 1, 9, 0, 1, 1, {0, 0}, {0, 0}, 0},
      {"finer by 8.5 along u, 12 along v", 8.5, 12, 0, 1, 1, 1, {0, 0}, {1, 1}, 2},
      {"coarser by 9", 1.0 / 9, 1.0 / 9, 0, 0, 1, 1, {0, 0}, {0, 0}, 0},
      {"finer by 5, frame 2", 5, 5, 0, 0, 2, 2, {0, 0}, {1, 1}, 2},
      {"finer by 5, frames 1 and 3", 5, 5, 0, 0, 1, 3, {0, 0}, {1, 1}, 2},
      {"finer by 5, frame 1.5", 5, 5, 0, 0, 1.5, 1.5, {0, 0}, {0, 0}, 0},
      {"finer by 9, one face flagged", 9, 9, 0, 0, 1, 1, {1, 0}, {1, 1}, 1},
  };
  const double corners[12] = {0, 0, 1, 0, 1, 1, 0, 0, 1, 1, 0, 1};
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<double> uv(12);
    for (size_t i = 0; i < 6; ++i) {
      const double x = corners[2 * i], y = corners[2 * i + 1];
      const double p[2] = {r.su * x + r.shear * y, r.sv * y};
      turn2(r.turn, p, &uv[2 * i]);
    }
    square s(uv);
    dmat frames(6, 2);
    for (long f = 0; f < 2; ++f) {
      frames(0, f) = r.frame0;
      frames(4, f) = r.frame1;
    }
    std::vector<char> flag = r.before;
    EXPECT_EQ(tolv::morse::flag_compressed_faces(*s.mesh, frames, s.uv, s.cf, flag), r.count);
    EXPECT_EQ(flag, r.after);
  }
}

TEST(BestRotTrans, NearestTurnedAndShiftedImage)
{
  dmat A(2, 1), B(2, 1);
  A(0) = 0.25, A(1) = 0.5;
  B(0) = -2.4, B(1) = 5.3;
  ASSERT_EQ(tolv::morse::get_best_rot_trans(A, B), 0);
  EXPECT_EQ(B(0), -2.5);
  EXPECT_EQ(B(1), 5.25);
}

TEST(CleanCoords, CornersOfOneVertexAgree)
{
  // Vertex 0 at positions 0 and 3: the second copy is the first turned by a
  // quarter turn, shifted by (3, -1) and off by 1e-9.
  idmat F(3, 2);
  const size_t ids[] = {0, 1, 2, 0, 2, 3};
  for (size_t i = 0; i < 6; ++i) F(i) = ids[i];
  dmat uv(2, 6);
  const double v[] = {0.25, 0.5, 1, 0, 1, 1, -0.5 + 3 + 1e-9, 0.25 - 1, 1, 1, 0, 1};
  for (size_t i = 0; i < 12; ++i) uv(i) = v[i];
  const auto mesh = make_mesh({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, {0, 1, 2, 0, 2, 3});
  ASSERT_EQ(tolv::morse::clean_coords(*mesh, F, uv), 0);
  EXPECT_EQ(uv(6), 2.5);
  EXPECT_EQ(uv(7), -0.75);

  dmat short_uv(2, 5);
  const auto run = tess_test::capture([&] { return tolv::morse::clean_coords(*mesh, F, short_uv); });
  EXPECT_EQ(run.code, 1);
  EXPECT_TRUE(tess_test::contains(run.err, "-- [ ERROR ] uv is not compatible with mesh."));
}

TEST(TruncatePrecision, RoundsToTheLargestMagnitudesGrid)
{
  dmat M(2, 2);
  M(0) = 1e-17, M(1) = -3.0, M(2) = 0.75, M(3) = -1e-17;
  ASSERT_EQ(tolv::morse::truncate_precision_only_with_coords(M), 0);
  EXPECT_EQ(M(0), 0.0);
  EXPECT_EQ(M(1), -3.0);
  EXPECT_EQ(M(2), 0.75);
  EXPECT_EQ(M(3), 0.0);
  dmat Z(2, 3);
  ASSERT_EQ(tolv::morse::truncate_precision_only_with_coords(Z), 0);
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(Z(i), 0.0);
}

// Region triangles inside one parent share its chart; across two parents
// they take the parents' jump.
TEST(SRHedgesTrans, FromParentJumps)
{
  const auto parent_mesh = make_mesh({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, {0, 1, 2, 0, 2, 3});
  idmat J(parent_mesh->halfedges_num, 1);
  for (size_t h = 0; h < parent_mesh->halfedges_num; ++h) J(h) = 5;
  const size_t shared = parent_mesh->adj_faces_halfedge(0, 1);
  J(shared) = 1;
  J(shared ^ 1) = 3;
  // Each parent split at its centroid (vertices 4 and 5) into three.
  const auto region = make_mesh({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0.66, 0.33, 0, 0.33, 0.66, 0},
                                {0, 1, 4, 1, 2, 4, 2, 0, 4, 0, 2, 5, 2, 3, 5, 3, 0, 5});
  const std::vector<size_t> parent = {0, 0, 0, 1, 1, 1};
  idmat out;
  ASSERT_EQ(tolv::morse::get_SR_hedges_trans(*parent_mesh, J, *region, parent, out), 0);
  ASSERT_EQ(size_t(out.size()), region->halfedges_num);
  const size_t inside = region->adj_verts_halfedge(1, 4);  // faces 0 and 1
  EXPECT_EQ(out(inside), 0u);
  EXPECT_EQ(out(inside ^ 1), 0u);
  const size_t across = region->adj_faces_halfedge(2, 3);  // from parent 0 into parent 1
  EXPECT_EQ(out(across), 1u);
  EXPECT_EQ(out(across ^ 1), 3u);
  EXPECT_EQ(out(region->adj_verts_halfedge(0, 1) ^ 1), 5u);  // boundary side
}
