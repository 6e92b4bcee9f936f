#include "refine/edge_split_refine.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "refine/subdivide_region.hpp"
#include "refine/subdivide_with_fl.hpp"
#include "tests/refine/refine_fixtures.hpp"
#include "tests/support/capture.hpp"

namespace {

using namespace tolv::morse;
using refine_test::budget_guard;
using refine_test::grid;
using tolv::dmat;
using tolv::idmat;
using tolv::tri_mesh;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// subdivide_region over flat lists with a zero cut mesh.
struct region_run {
  int status = -1;
  dmat verts, frames;
  idmat faces, feature_edges;
  std::vector<size_t> parents;
  std::vector<double> corner_uv;
  std::string err;
};

region_run run_region(const std::vector<double>& verts, const std::vector<size_t>& faces, const dmat& frames,
                      const std::vector<char>& flags, double eps)
{
  const auto mesh = tolv::mesh::create_mesh_with_vec<tri_mesh>(verts, faces, 3);
  region_run r;
  if (!mesh) return r;
  dmat cut_uv;
  idmat cut_faces;
  refine_test::zero_cut_mesh(mesh->faces_num, cut_uv, cut_faces);
  tess_test::output_capture cap;
  r.status = subdivide_region(*mesh, idmat(2, 0), frames, cut_uv, cut_faces, flags, r.verts, r.faces, r.parents,
                              r.corner_uv, r.feature_edges, r.frames, eps);
  r.err = cap.err();
  return r;
}

TEST(FrameMetricLength, Table)
{
  struct row {
    const char* what;
    std::vector<double> frame;
    std::vector<double> q;  // p is the origin
    double length;
  };
  const std::vector<row> rows = {
      {"identity frame", {1, 0, 0, 0, 1, 0}, {3, 4, 0}, 5},
      {"doubled frame halves lengths", {2, 0, 0, 0, 2, 0}, {3, 4, 0}, 2.5},
      {"skew frame (x, x + y)", {1, 0, 0, 1, 1, 0}, {1, 1, 0}, 1},
      {"edge out of the frame's plane: its projection", {1, 0, 0, 0, 1, 0}, {3, 4, 12}, 5},
      {"tilted plane", {0, 1, 0, 0, 0, 2}, {7, 2, 2}, std::sqrt(5.0)},
  };
  const double origin[3] = {0, 0, 0};
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_NEAR(cal_edge_para_length(origin, r.q.data(), r.frame.data()), r.length, 1e-14);
    // Symmetric in its ends.
    EXPECT_NEAR(cal_edge_para_length(r.q.data(), origin, r.frame.data()), r.length, 1e-14);
  }
}

TEST(FrameMetricLength, DegenerateFramesGiveMinusOneWithTheMessage)
{
  const std::vector<std::vector<double>> frames = {
      {1, 0, 0, 2, 0, 0},  // parallel
      {0, 0, 0, 0, 1, 0},  // f0 vanishes
      {1, 0, 0, 0, 0, 0},  // f1 vanishes
  };
  const double p[3] = {0, 0, 0}, q[3] = {1, 0, 0};
  for (const auto& f : frames) {
    tess_test::output_capture cap;
    EXPECT_EQ(cal_edge_para_length(p, q, f.data()), -1);
    EXPECT_NE(cap.err().find("-- [ ERROR ] Length is too short."), std::string::npos);
  }
}

// The mesh form measures an edge in the plane of each of its faces and
// averages over them.
TEST(FrameMetricLength, MeshFormAveragesTheEdgesFaces)
{
  const grid g(1);  // faces 0 = (0, 1, 3) and 1 = (0, 3, 2) share the diagonal (0, 3)
  const auto mesh = g.mesh();
  dmat frames = refine_test::constant_frames(2, {1, 0, 0, 0, 1, 0});
  for (size_t i = 0; i < 6; ++i) frames(i, 1) *= 2;  // face 1 measures half
  const double diagonal = std::sqrt(2.0);
  for (size_t e = 0; e < mesh->edges_num; ++e) {
    const size_t a = mesh->halfedge_target[2 * e], b = mesh->halfedge_target[2 * e + 1];
    const double* pa = &g.verts[3 * a];
    const double* pb = &g.verts[3 * b];
    double expected = 0, faces = 0;
    for (size_t h : {2 * e, 2 * e + 1}) {
      const size_t f = mesh->halfedge_face[h];
      if (f == tolv::mesh::INVALID_ID) continue;
      expected += cal_edge_para_length(pa, pb, &frames(0, f));
      ++faces;
    }
    EXPECT_NEAR(cal_edge_para_length(*mesh, frames, e), expected / faces, 1e-14) << a << "-" << b;
  }
  const size_t diag = mesh->adj_verts_edge(0, 3);
  EXPECT_NEAR(cal_edge_para_length(*mesh, frames, diag), 0.75 * diagonal, 1e-14);
  // A frame whose directions are parallel cannot measure.
  frames(3, 0) = 1, frames(4, 0) = 0;
  tess_test::output_capture cap;
  EXPECT_EQ(cal_edge_para_length(*mesh, frames, diag), -1);
  cap.stop();
}

// One triangle (0, 1, 2) split on its side (1, 2): the opposite corner moves
// to corner 0 of the old face, the new face is (2, 0, m), and m's (u, v) is
// the mean of the side's ends.
TEST(SplitOneTriangle, CornersValuesAndDirectedEdges)
{
  for (size_t rot = 0; rot < 3; ++rot) {
    SCOPED_TRACE(rot);
    // The same triangle with its corners rotated: the result must not depend
    // on where the split side starts.
    std::vector<size_t> base = {0, 1, 2};
    std::vector<double> base_uv = {0, 0, 1, 0, 0, 1};
    std::vector<size_t> faces(3);
    std::vector<double> uv(6);
    for (size_t j = 0; j < 3; ++j) {
      faces[j] = base[(j + rot) % 3];
      uv[2 * j] = base_uv[2 * ((j + rot) % 3)];
      uv[2 * j + 1] = base_uv[2 * ((j + rot) % 3) + 1];
    }
    directed_edge_map edges;
    for (const vert_pair& e : {vert_pair(0, 1), vert_pair(1, 2), vert_pair(2, 0)}) edges.emplace(e, 0);
    size_t o = 99;
    ASSERT_EQ(update_connection_info(0, {1, 2}, 3, 1, faces, uv, edges, o), 0);
    EXPECT_EQ(o, 0u);
    EXPECT_EQ(faces, (std::vector<size_t>{0, 1, 3, 2, 0, 3}));
    EXPECT_EQ(uv, (std::vector<double>{0, 0, 1, 0, 0.5, 0.5, 0, 1, 0, 0, 0.5, 0.5}));
    // (1, 2) stays for the caller to remove; (2, 0) now belongs to face 1.
    const std::map<vert_pair, size_t> expected = {{{0, 1}, 0}, {{1, 2}, 0}, {{2, 0}, 1}, {{1, 3}, 0},
                                                  {{3, 2}, 1}, {{3, 0}, 0}, {{0, 3}, 1}};
    std::map<vert_pair, size_t> found;
    edges.for_each([&](const vert_pair& e, size_t f) { found[e] = f; });
    EXPECT_EQ(found, expected);
  }
}

// Triangle A = (x, y, o) = (0, 1, 2) with the identity frame and a boundary
// side (x, y) of length exactly 2 whose median to o is exactly 1; faces B and C
// beyond its other sides have frames a hundred times longer, so the shared
// sides average below every eps used here.
struct median_fixture {
  std::vector<double> verts = {0, 0, 0, 2, 0, 0, 1, 1, 0, -1, 1.5, 0, 2.5, 1.5, 0};
  std::vector<size_t> faces = {0, 1, 2, 0, 2, 3, 2, 1, 4};
  dmat frames = refine_test::constant_frames(3, {1, 0, 0, 0, 1, 0});
  median_fixture()
  {
    for (size_t f = 1; f < 3; ++f)
      for (size_t i = 0; i < 6; ++i) frames(i, f) *= 100;
  }
};

TEST(SplitLoop, LengthsAtExactlyEps)
{
  struct row {
    const char* what;
    double eps;
    size_t splits;
  };
  const std::vector<row> rows = {
      {"an edge of exactly eps is split; its halves and median are shorter", 2.0, 1},
      {"just above the edge's length nothing is split", 2.0 + 1e-9, 0},
      {"halves and median of exactly eps are not queued", 1.0, 1},
  };
  const median_fixture fx;
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    const region_run run = run_region(fx.verts, fx.faces, fx.frames, {1, 1, 1}, r.eps);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.verts.cols(), 5 + long(r.splits));
    // The boundary side has one face: one split adds one face, and the
    // midpoint takes the next vertex id.
    EXPECT_EQ(run.faces.cols(), 3 + long(r.splits));
    if (r.splits == 1) {
      EXPECT_EQ(run.verts(0, 5), 1.0);
      EXPECT_EQ(run.verts(1, 5), 0.0);
      EXPECT_EQ(run.parents, (std::vector<size_t>{0, 1, 2, 0}));
    }
  }
  // Just below 1 the median is queued, and with it both sides of A.
  const region_run below = run_region(fx.verts, fx.faces, fx.frames, {1, 1, 1}, 1.0 - 1e-9);
  ASSERT_EQ(below.status, 0);
  EXPECT_GT(below.verts.cols(), 6);
}

// One triangle (0, 2, 1), 0 = (0, 0), 2 = (2, 0), 1 = (1, 0.1), identity
// frame, eps 1.5: only its side (0, 2) is long; the median to 1 measures 0.1.
TEST(SplitLoop, TypedEdgesForcedEdgesAndStaleEntries)
{
  struct row {
    const char* what;
    edge_type_map types;
    vert_set feature_verts, corners;
    size_t budget_needed;  // entries taken
    edge_type_map types_after;
    vert_set feature_verts_after;
  };
  const std::vector<row> rows = {
      {"an untyped split changes neither", {}, {}, {}, 3, {}, {}},
      {"a typed split gives two halves of its type",
       {{{0, 2}, 'f'}},
       {0, 2},
       {},
       3,
       {{{0, 3}, 'f'}, {{2, 3}, 'f'}},
       {0, 2, 3}},
      {"an untyped edge between feature vertices is forced first; its own entry comes stale",
       {},
       {0, 2},
       {},
       4,
       {},
       {0, 2}},
      {"a typed edge between two corners is forced too",
       {{{0, 2}, 'b'}},
       {0, 2},
       {0, 2},
       4,
       {{{0, 3}, 'b'}, {{2, 3}, 'b'}},
       {0, 2, 3}},
  };
  const std::vector<double> verts = {0, 0, 0, 1, 0.1, 0, 2, 0, 0};
  const std::vector<size_t> faces = {0, 2, 1};
  const dmat frames = refine_test::constant_frames(1, {1, 0, 0, 0, 1, 0});
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    for (size_t budget : {r.budget_needed, r.budget_needed + 1}) {
      budget_guard guard(budget);
      edge_type_map types = r.types;
      vert_set feature_verts = r.feature_verts;
      std::vector<double> uv(6, 0.0), out_verts;
      std::vector<size_t> out_faces, out_fl, parents, border, outside;
      tess_test::output_capture cap;
      const int status =
          refine_singular_region(verts, faces, std::vector<size_t>{0, 2}, uv, frames, {1}, types, feature_verts,
                                 r.corners, out_verts, out_faces, out_fl, parents, border, outside, 1.5);
      const std::string err = cap.err();
      if (budget == r.budget_needed) {
        // The budget is used up even though the queue emptied with its last
        // entry.
        EXPECT_EQ(status, 1);
        EXPECT_TRUE(has(err, "-- [ ERROR ] subdivision time is more than threshold.\n")) << err;
        continue;
      }
      ASSERT_EQ(status, 0) << err;
      // Split once: vertex 3 at the middle of (0, 2).
      ASSERT_EQ(out_verts.size(), 12u);
      EXPECT_EQ(out_verts[9], 1.0);
      EXPECT_EQ(out_faces, (std::vector<size_t>{1, 0, 3, 2, 1, 3}));
      EXPECT_EQ(out_fl, (std::vector<size_t>{0, 3, 2, 3}));
      EXPECT_EQ(types, r.types_after);
      EXPECT_EQ(feature_verts, r.feature_verts_after);
    }
  }
}

// A flagged median whose ends are feature vertices and whose pair is untyped is
// queued again with eps + 1e-6, however short.
TEST(SplitLoop, ShortMedianBetweenFeatureVerticesIsForced)
{
  const std::vector<double> verts = {0, 0, 0, 1, 0.1, 0, 2, 0, 0};
  const std::vector<size_t> faces = {0, 2, 1};
  const dmat frames = refine_test::constant_frames(1, {1, 0, 0, 0, 1, 0});
  // (0, 2) is a feature edge, 1 a corner on its own: (0, 1) and (1, 2) are
  // typed 'p', so only the median (1, 3) is forced, after 3 joins the set.
  edge_type_map types = {{{0, 2}, 'f'}, {{0, 1}, 'p'}, {{1, 2}, 'p'}};
  vert_set feature_verts = {0, 1, 2}, corners;
  std::vector<double> uv(6, 0.0), out_verts;
  std::vector<size_t> out_faces, out_fl, parents, border, outside;
  ASSERT_EQ(refine_singular_region(verts, faces, std::vector<size_t>{}, uv, frames, {1}, types, feature_verts, corners,
                                   out_verts, out_faces, out_fl, parents, border, outside, 1.5),
            0);
  // (0, 2) at 3, then the median (1, 3) at 4.
  ASSERT_EQ(out_verts.size(), 15u);
  EXPECT_DOUBLE_EQ(out_verts[12], 1.0);
  EXPECT_DOUBLE_EQ(out_verts[13], 0.05);
  EXPECT_EQ(out_faces.size(), 12u);
  EXPECT_EQ(parents, (std::vector<size_t>{0, 0, 0, 0}));
}

// The halves of a split edge are queued once per split edge, not once per
// split triangle. Two flat triangles on the base (0, 1) from
// (0, 0) to (4, 0), apexes (2, +-0.1), identity frames, eps 1.9: the base
// (4) and its halves (2) are split, the four sides (2.0025) once each,
// nothing else; 5 initial entries + 2 halves = 7 entries. Queued per
// triangle, the halves would come twice and take 9.
TEST(SplitLoop, HalvesAreQueuedOncePerSplitEdge)
{
  const std::vector<double> verts = {0, 0, 0, 4, 0, 0, 2, 0.1, 0, 2, -0.1, 0};
  const std::vector<size_t> faces = {0, 1, 2, 1, 0, 3};
  const dmat frames = refine_test::constant_frames(2, {1, 0, 0, 0, 1, 0});
  for (size_t budget : {size_t(7), size_t(8)}) {
    SCOPED_TRACE(budget);
    budget_guard guard(budget);
    const region_run r = run_region(verts, faces, frames, {1, 1}, 1.9);
    if (budget == 7) {
      EXPECT_EQ(r.status, 1);
      continue;
    }
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.verts.cols(), 11);
    EXPECT_EQ(r.faces.cols(), 12);
    // The base's midpoint, then the four sides', then the halves' in queue
    // order: (0, 4) before (1, 4).
    const std::vector<double> x = {2, 1, 1, 3, 3, 1, 3};
    for (size_t i = 0; i < x.size(); ++i) EXPECT_DOUBLE_EQ(r.verts(0, 4 + i), x[i]) << i;
    EXPECT_EQ(r.verts(1, 9), 0.0);
    EXPECT_EQ(r.verts(1, 10), 0.0);
  }
}

// Every member on the 2 x 2 grid with eps 1.2 takes exactly 16 entries (its 16
// edges; no split queues anything): a budget of 16 fails, 17 succeeds.
TEST(SplitLoop, BudgetOfEachMember)
{
  const grid g(2);
  const auto mesh = g.mesh();
  const dmat frames = refine_test::scaled_frames(g.faces_num(), 1.0);
  const std::vector<char> flags(g.faces_num(), 1);
  struct member {
    const char* name;
    std::string message;
  };
  const std::vector<member> members = {
      {"subdivide_region", "-- [ ERROR ] subdivision time is more than threshold : "},
      {"refine_singular_region", "-- [ ERROR ] subdivision time is more than threshold.\n"},
      {"refine_feature_region", "-- [ ERROR ] subdivision time is more than threshold.\n"},
  };
  for (const member& m : members) {
    for (size_t budget : {size_t(15), size_t(16), size_t(17)}) {
      SCOPED_TRACE(std::string(m.name) + " budget " + std::to_string(budget));
      budget_guard guard(budget);
      int status = -1;
      std::string err;
      const std::string name = m.name;
      if (name == "subdivide_region") {
        const region_run r = run_region(g.verts, g.faces, frames, flags, 1.2);
        status = r.status;
        err = r.err;
      } else {
        edge_type_map types;
        vert_set feature_verts, corners;
        std::vector<double> uv(6 * g.faces_num(), 0.0), out_verts;
        std::vector<size_t> out_faces, out_fl, parents, border, outside;
        tess_test::output_capture cap;
        if (name == "refine_singular_region")
          status = refine_singular_region(g.verts, g.faces, idmat(2, 0), uv, frames, flags, types, feature_verts,
                                          corners, out_verts, out_faces, out_fl, parents, border, outside, 1.2);
        else
          status = refine_feature_region(*mesh, idmat(2, 0), uv, frames, flags, types, feature_verts, corners,
                                         out_verts, out_faces, out_fl, parents, 1.2);
        err = cap.err();
      }
      if (budget <= 16) {
        EXPECT_EQ(status, 1);
        // The budget in the message of subdivide_region is the one in force.
        const std::string message = name == "subdivide_region" ? m.message + std::to_string(budget) + "\n" : m.message;
        EXPECT_TRUE(has(err, message)) << err;
      } else {
        EXPECT_EQ(status, 0) << err;
      }
    }
  }
}

TEST(SplitLoop, UnflaggedMeshIsReturnedUnchanged)
{
  const grid g(2);
  const region_run r = run_region(g.verts, g.faces, refine_test::scaled_frames(8, 0.01), std::vector<char>(8, 0), 0.5);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(std::vector<double>(r.verts.begin(), r.verts.end()), g.verts);
  EXPECT_EQ(std::vector<size_t>(r.faces.begin(), r.faces.end()), g.faces);
  EXPECT_EQ(r.parents, (std::vector<size_t>{0, 1, 2, 3, 4, 5, 6, 7}));
}

// Bad eps and lists that do not fit are refused with one line and 1 by every
// member, before anything is split.
TEST(SplitLoop, RefusedInputs)
{
  const grid g(1);
  const auto mesh = g.mesh();
  const dmat good = refine_test::scaled_frames(2, 1.0);
  dmat parallel = good;
  parallel(3, 1) = 1;  // face 1: f1 = (1, 1, 0) x ... made parallel to f0 below
  parallel(4, 1) = 0;
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  struct row {
    const char* what;
    dmat frames;
    std::vector<char> flags;
    size_t uv_values;
    double eps;
    std::string message;
  };
  const std::vector<row> rows = {
      {"eps 0", good, {1, 1}, 12, 0.0, "eps must be positive and finite: 0"},
      {"eps NaN", good, {1, 1}, 12, nan, "eps must be positive and finite: nan"},
      {"eps infinite", good, {1, 1}, 12, inf, "eps must be positive and finite: inf"},
      {"parallel frame on a flagged face", parallel, {1, 1}, 12, 0.5, "-- [ ERROR ] Length is too short."},
      {"one frame short", refine_test::scaled_frames(1, 1.0), {1, 1}, 12, 0.5, "not 6 x 2 (one frame per face)"},
      {"one flag short", good, {1}, 12, 0.5, "1 face flags for 2 faces"},
      {"corner (u, v) list short", good, {1, 1}, 11, 0.5, "11 corner (u, v) values for 2 faces"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    edge_type_map types;
    vert_set feature_verts, corners;
    std::vector<double> uv(r.uv_values, 0.0), out_verts;
    std::vector<size_t> out_faces, out_fl, parents, border, outside;
    tess_test::output_capture cap;
    EXPECT_EQ(refine_singular_region(g.verts, g.faces, idmat(2, 0), uv, r.frames, r.flags, types, feature_verts,
                                     corners, out_verts, out_faces, out_fl, parents, border, outside, r.eps),
              1);
    EXPECT_TRUE(has(cap.err(), r.message));
    EXPECT_FALSE(has(cap.out(), "-- Subdivide edge length eps"));
    EXPECT_TRUE(out_verts.empty());
    if (r.uv_values != 12) continue;
    tess_test::output_capture cap2;
    EXPECT_EQ(refine_feature_region(*mesh, idmat(2, 0), uv, r.frames, r.flags, types, feature_verts, corners, out_verts,
                                    out_faces, out_fl, parents, r.eps),
              1);
    EXPECT_TRUE(has(cap2.err(), r.message));
    if (r.flags.size() != 2) continue;
    const region_run region = run_region(g.verts, g.faces, r.frames, r.flags, r.eps);
    EXPECT_EQ(region.status, 1);
    EXPECT_TRUE(has(region.err, r.message)) << region.err;
    EXPECT_EQ(region.verts.size(), 0);
  }
}

TEST(FaceParent, FollowsTheChainToTheRoot)
{
  const std::vector<size_t> parents = {0, 1, 0, 2, 3, 1};
  const std::vector<size_t> roots = {0, 1, 0, 0, 0, 1};
  for (size_t f = 0; f < parents.size(); ++f) EXPECT_EQ(face_parent(parents, f), roots[f]) << f;
}

}  // namespace
