// Singular-region analysis: singular faces, edges and vertices of a cut-mesh
// parameterisation, dual loops around them and their holonomy.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "extract/sing_region_opt.hpp"
#include "tests/extract/sing_region_fixtures.hpp"

using namespace sr_test;
using tolv::mesh::INVALID_ID;
using tolv::morse::ascending;
using tolv::morse::dual_loop;
using tolv::morse::get_holo_type;
using tolv::morse::holo_cond;
using tolv::morse::sing_region_opt;

namespace {

constexpr double DMAX = std::numeric_limits<double>::max();

// A case with its analyser after extract_sing_region.
struct analysis {
  extract_case c;
  std::unique_ptr<sing_region_opt> sr;
  tess_test::captured log;
  explicit analysis(extract_case in) : c(std::move(in))
  {
    sr = std::make_unique<sing_region_opt>(*c.mesh, c.cut_uv, c.cut_faces);
    tess_test::capture([&] { return sr->extract_sing_region(); }, log);
  }
  std::vector<dual_loop> loops(tess_test::captured& run) const
  {
    std::vector<dual_loop> out;
    tess_test::capture([&] { return sr->extract_non_trivial_dual_loops(out); }, run);
    return out;
  }
  holo_cond holonomy(const dual_loop& loop) const
  {
    holo_cond cond;
    tess_test::captured run;
    tess_test::capture([&] { return sr->cal_holo_cond(loop, cond); }, run);
    EXPECT_EQ(run.code, 0) << run.err;
    return cond;
  }
};

using ids = std::vector<size_t>;

// Consecutive entries h, h' (cyclically) have face(h') = face(h ^ 1).
bool closed_chain(const tri_mesh& mesh, const dual_loop& loop)
{
  for (size_t i = 0; i < loop.size(); ++i)
    if (mesh.halfedge_face[loop[(i + 1) % loop.size()]] != mesh.halfedge_face[loop[i] ^ 1]) return false;
  return true;
}

size_t edge_of(const tri_mesh& mesh, size_t a, size_t b) { return mesh.adj_verts_edge(a, b); }

}  // namespace

// Every element's loop is a closed chain of faces; a vertex loop holds the
// vertex's incoming half-edges, boundary sides included.
TEST(SingRegionOpt, DualLoopsAreClosedChainsOfFaces)
{
  for (const extract_case& c : {torus_case(6, 4, charts::plain), planar_case(3, 2, 1.0, 0.5, charts::plain)}) {
    const tri_mesh& mesh = *c.mesh;
    sing_region_opt sr(mesh, c.cut_uv, c.cut_faces);
    dual_loop loop;
    for (size_t v = 0; v < mesh.verts_num; ++v) {
      ASSERT_EQ(sr.vert_dual_loop(v, loop), 0);
      EXPECT_TRUE(closed_chain(mesh, loop)) << "vertex " << v;
      idmat out;
      mesh.vert_adj_halfedges(v, out);
      EXPECT_EQ(loop.size(), size_t(out.size()));
      for (size_t h : loop) EXPECT_EQ(mesh.halfedge_target[h], v);
    }
    for (size_t e = 0; e < mesh.edges_num; ++e) {
      ASSERT_EQ(sr.edge_dual_loop(e, loop), 0);
      EXPECT_TRUE(closed_chain(mesh, loop)) << "edge " << e;
      for (size_t h : loop) EXPECT_NE(h / 2, e);
    }
    for (size_t f = 0; f < mesh.faces_num; ++f) {
      ASSERT_EQ(sr.face_dual_loop(f, loop), 0);
      EXPECT_TRUE(closed_chain(mesh, loop)) << "face " << f;
      for (size_t h : loop) EXPECT_NE(mesh.halfedge_face[h], f);
    }
  }
}

// A seamless torus: no singular element, no loop, and every vertex loop
// composes to the identity (count 4, translation 0 exactly: the charts are
// dyadic), whatever turns and shifts the charts carry.
TEST(SingRegionOpt, SeamlessTorusHasNoSingularElement)
{
  for (charts mode : {charts::plain, charts::shifted}) {
    const analysis a(torus_case(8, 6, mode));
    ASSERT_EQ(a.log.code, 0) << a.log.err;
    EXPECT_EQ(a.log.out,
              "-- [ SING REGION OPT ] extract sing faces\n-- [ SING REGION OPT ] extract sing edges\n"
              "-- [ SING REGION OPT ] extract sing verts\n");
    EXPECT_TRUE(a.sr->sing_verts.empty());
    EXPECT_TRUE(a.sr->sing_edges.empty());
    EXPECT_TRUE(a.sr->sing_faces.empty());
    tess_test::captured run;
    EXPECT_TRUE(a.loops(run).empty());
    EXPECT_EQ(run.out, "-- now holo loops number: 0\n-- now holo loops number: 0\n-- The dual loop number: 0\n");
    for (size_t v = 0; v < a.c.mesh->verts_num; ++v) {
      holo_cond cond;
      ASSERT_EQ(a.sr->cal_vert_holo_cond(v, cond), 0);
      EXPECT_EQ(cond.first, 4u);
      EXPECT_EQ(cond.second, std::vector<double>({0.0, 0.0})) << v;
      EXPECT_EQ(get_holo_type(cond, 1e-9), 4);
      EXPECT_EQ(get_holo_type(cond, -9.0), 0);
    }
  }
}

// A fan whose charts turn by q quarter turns: its centre is singular with
// count q unless q = 4; the rim vertices (boundary, spanning almost pi) are
// not. With plain charts the centre sits at the origin of every chart, so
// its holonomy fixes it: translation 0.
TEST(SingRegionOpt, FanCentreCountsItsQuarterTurns)
{
  const struct {
    size_t m, q;
  } fans[] = {{16, 4}, {8, 3}, {12, 5}, {8, 2}, {16, 6}};
  for (const auto& fan : fans)
    for (charts mode : {charts::plain, charts::turned, charts::shifted}) {
      SCOPED_TRACE(testing::Message() << "q = " << fan.q << ", charts " << int(mode));
      const analysis a(fan_case(fan.m, fan.q, mode));
      ASSERT_EQ(a.log.code, 0) << a.log.err;
      EXPECT_TRUE(a.sr->sing_edges.empty());
      EXPECT_TRUE(a.sr->sing_faces.empty());
      const size_t centre = fan.m;
      EXPECT_EQ(ascending(a.sr->sing_verts), fan.q == 4 ? ids{} : ids{centre});
      holo_cond cond;
      ASSERT_EQ(a.sr->cal_vert_holo_cond(centre, cond), 0);
      EXPECT_EQ(cond.first, fan.q);
      if (mode == charts::plain) {
        EXPECT_NEAR(cond.second[0], 0.0, 1e-15);
        EXPECT_NEAR(cond.second[1], 0.0, 1e-15);
      }
      tess_test::captured run;
      const auto loops = a.loops(run);
      ASSERT_EQ(loops.size(), fan.q == 4 ? 0u : 1u);
      if (!loops.empty()) {
        EXPECT_EQ(get_holo_type(a.holonomy(loops[0]), -9.0), fan.q);
      }
    }
}

// The corners of a planar grid span a quarter turn: with pi from the
// boundary gap their count is 3, so they are singular, and their loops pass
// the boundary (translation: the largest double). Side vertices count 4.
TEST(SingRegionOpt, GridCornersAreSingularThroughTheBoundary)
{
  const analysis a(planar_case(3, 2, 1.0, 0.5, charts::shifted));
  ASSERT_EQ(a.log.code, 0) << a.log.err;
  EXPECT_EQ(ascending(a.sr->sing_verts), (ids{0, 3, 8, 11}));
  EXPECT_TRUE(a.sr->sing_edges.empty());
  EXPECT_TRUE(a.sr->sing_faces.empty());
  for (size_t v : {0, 3, 8, 11, 1, 4}) {
    holo_cond cond;
    ASSERT_EQ(a.sr->cal_vert_holo_cond(v, cond), 0);
    EXPECT_EQ(cond.first, v == 1 || v == 4 ? 4u : 3u) << v;
    EXPECT_EQ(cond.second, std::vector<double>({DMAX, DMAX})) << v;
  }
  tess_test::captured run;
  const auto loops = a.loops(run);
  ASSERT_EQ(loops.size(), 4u);
  for (const auto& loop : loops) {
    EXPECT_TRUE(a.sr->is_loop_pass_bound(loop));
    EXPECT_EQ(get_holo_type(a.holonomy(loop), -9.0), 3);
  }
  EXPECT_TRUE(a.sr->is_isolated_sing_vert(0));
  EXPECT_FALSE(a.sr->is_isolated_sing_vert(1));
}

// Folded faces are singular; vertices whose one-ring touches one never are.
// Each connected group gives one loop around its border (a face whose three
// neighbours are folded starts none); the loop around a group inside a
// seamless chart composes to the identity.
TEST(SingRegionOpt, FoldedFacesGiveOneLoopPerGroup)
{
  const extract_case base = torus_case(8, 6, charts::shifted);
  const tri_mesh& mesh = *base.mesh;
  ASSERT_EQ(mesh.faces_num, 96u);
  // Face 20 and its three neighbours.
  idmat nb;
  mesh.face_adj_faces(20, nb);
  ASSERT_EQ(nb.size(), 3);
  const struct {
    const char* name;
    ids folded;
  } rows[] = {
      {"one face", {20}},
      {"two neighbours", {20, size_t(nb(0))}},
      {"a face and its three neighbours", {20, size_t(nb(0)), size_t(nb(1)), size_t(nb(2))}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    extract_case c = base;
    for (size_t f : row.folded) fold_face(c, f);
    const analysis a(c);
    ASSERT_EQ(a.log.code, 0) << a.log.err;
    ids folded = row.folded;
    std::sort(folded.begin(), folded.end());
    EXPECT_EQ(ascending(a.sr->sing_faces), folded);
    EXPECT_TRUE(a.sr->sing_edges.empty());
    EXPECT_TRUE(a.sr->sing_verts.empty());
    for (size_t k = 0; k < 3; ++k) {
      holo_cond cond;
      EXPECT_EQ(a.sr->cal_vert_holo_cond(mesh.faces->data()[3 * 20 + k], cond), 1);
    }
    tess_test::captured run;
    const auto loops = a.loops(run);
    ASSERT_EQ(loops.size(), 1u) << run.out;
    EXPECT_TRUE(closed_chain(mesh, loops[0]));
    EXPECT_TRUE(a.sr->is_dual_loop_ok(loops[0]));
    for (size_t h : loops[0]) EXPECT_EQ(std::count(folded.begin(), folded.end(), mesh.halfedge_face[h]), 0);
    const holo_cond cond = a.holonomy(loops[0]);
    EXPECT_EQ(cond.first, 4u);
    EXPECT_EQ(cond.second, std::vector<double>({0.0, 0.0}));
  }
  // A single folded face: its region loop visits the faces of its own loop.
  extract_case c = base;
  fold_face(c, 20);
  const analysis a(c);
  EXPECT_TRUE(a.sr->is_isolated_sing_face(20));
  dual_loop own;
  ASSERT_EQ(a.sr->face_dual_loop(20, own), 0);
  tess_test::captured run;
  const auto loops = a.loops(run);
  ASSERT_EQ(loops.size(), 1u);
  EXPECT_EQ(std::multiset<size_t>(loops[0].begin(), loops[0].end()), std::multiset<size_t>(own.begin(), own.end()));
}

// Folded groups grown face by face (breadth first, so without holes): every
// group's border loop turns once, also where it dips into a face with two
// sides on the border and turns back.
TEST(SingRegionOpt, EveryFoldedGroupTurnsOnce)
{
  const extract_case base = torus_case(12, 10, charts::shifted);
  const tri_mesh& mesh = *base.mesh;
  for (size_t size = 1; size <= 24; ++size) {
    SCOPED_TRACE(testing::Message() << size << " faces");
    ids group = {57};
    for (size_t i = 0; group.size() < size; ++i) {
      idmat nb;
      mesh.face_adj_faces(group[i], nb);
      for (long k = 0; k < nb.size() && group.size() < size; ++k)
        if (std::find(group.begin(), group.end(), nb(k)) == group.end()) group.push_back(nb(k));
    }
    extract_case c = base;
    for (size_t f : group) fold_face(c, f);
    const analysis a(c);
    ASSERT_EQ(a.log.code, 0) << a.log.err;
    EXPECT_EQ(a.sr->sing_faces.size(), size);
    tess_test::captured run;
    const auto loops = a.loops(run);
    ASSERT_EQ(loops.size(), 1u);
    const holo_cond cond = a.holonomy(loops[0]);
    EXPECT_EQ(cond.first, 4u);
    EXPECT_EQ(cond.second, std::vector<double>({0.0, 0.0}));
  }
}

// A folded face beside the boundary, whose side to the next face still fits:
// the loops of its vertices pass it on a boundary side, and are not ok all
// the same, so the grid corner in it is not counted as singular.
TEST(SingRegionOpt, FoldedFaceAtTheBoundaryKeepsItsVerticesOut)
{
  extract_case c = planar_case(3, 2, 1.0, 0.5, charts::plain);
  const tri_mesh& mesh = *c.mesh;
  const size_t f = face_of(mesh, 0, 5, 4);
  ASSERT_NE(f, INVALID_ID);
  const size_t k = corner_of(mesh, f, 4);
  move_corner(c, f, k, 3.0 - c.cut_uv(0, c.cut_faces(k, f)), 1.0 - c.cut_uv(1, c.cut_faces(k, f)));
  const analysis a(c);
  ASSERT_EQ(a.log.code, 0) << a.log.err;
  EXPECT_EQ(ascending(a.sr->sing_faces), ids{f});
  EXPECT_EQ(a.sr->hedge_type[mesh.adj_verts_halfedge(0, 5)], 0);
  EXPECT_EQ(ascending(a.sr->sing_verts), (ids{3, 8, 11}));
  dual_loop loop;
  ASSERT_EQ(a.sr->vert_dual_loop(0, loop), 0);
  EXPECT_FALSE(a.sr->is_dual_loop_ok(loop));
}

// A corner moved in one face's chart unfits the face's two sides at that
// corner: two singular edges, one loop around them (ok, identity; it dips into
// the face between them and turns back), and the corner's own loop, which
// crosses them, is not ok and fails its holonomy.
TEST(SingRegionOpt, UnfittedEdgesGiveARegionLoop)
{
  extract_case c = torus_case(8, 6, charts::shifted);
  const tri_mesh& mesh = *c.mesh;
  const size_t f = 20, w = (*mesh.faces)(3 * f + 0), x = (*mesh.faces)(3 * f + 1), y = (*mesh.faces)(3 * f + 2);
  move_corner(c, f, 0, 0.0625, 0.03125);
  const analysis a(c);
  ASSERT_EQ(a.log.code, 0) << a.log.err;
  EXPECT_TRUE(a.sr->sing_faces.empty());
  ids expect = {edge_of(mesh, w, x), edge_of(mesh, w, y)};
  std::sort(expect.begin(), expect.end());
  EXPECT_EQ(ascending(a.sr->sing_edges), expect);
  EXPECT_TRUE(a.sr->sing_verts.empty());
  EXPECT_FALSE(a.sr->is_isolated_sing_edge(expect[0]));  // its loop crosses the other one

  dual_loop around_w;
  ASSERT_EQ(a.sr->vert_dual_loop(w, around_w), 0);
  EXPECT_FALSE(a.sr->is_dual_loop_ok(around_w));
  holo_cond cond;
  EXPECT_EQ(a.sr->cal_vert_holo_cond(w, cond), 1);
  tess_test::captured run;
  EXPECT_EQ(tess_test::capture([&] { return a.sr->cal_holo_cond(around_w, cond); }, run), 1);
  EXPECT_EQ(run.err, "-- [ ERROR ] Find that the edge trans error is very big !\n");

  const auto loops = a.loops(run);
  ASSERT_EQ(loops.size(), 1u);
  EXPECT_TRUE(a.sr->is_dual_loop_ok(loops[0]));
  for (size_t h : loops[0]) EXPECT_EQ(std::count(expect.begin(), expect.end(), h / 2), 0);
  cond = a.holonomy(loops[0]);
  EXPECT_EQ(cond.first, 4u);
  EXPECT_EQ(cond.second, std::vector<double>({0.0, 0.0}));
}

// A singular edge at the boundary: its region loop passes the boundary and
// reports the largest double as translation; the count still comes from the
// angle sum, with pi for each boundary side.
TEST(SingRegionOpt, RegionLoopThroughTheBoundary)
{
  extract_case c = planar_case(3, 2, 1.0, 0.5, charts::shifted);
  const tri_mesh& mesh = *c.mesh;
  // Vertex 1 = (1, 0) on the bottom side; face (0, 1, 5) is its only face
  // left of the interior edge 1-5.
  const size_t f = face_of(mesh, 0, 1, 5);
  ASSERT_NE(f, INVALID_ID);
  move_corner(c, f, corner_of(mesh, f, 1), 0.0625, 0.0);
  const analysis a(c);
  ASSERT_EQ(a.log.code, 0) << a.log.err;
  EXPECT_EQ(ascending(a.sr->sing_edges), ids{edge_of(mesh, 1, 5)});
  tess_test::captured run;
  const auto loops = a.loops(run);
  ASSERT_EQ(loops.size(), 5u);  // the four corners, then the edge's region
  EXPECT_TRUE(a.sr->is_loop_pass_bound(loops[4]));
  const holo_cond cond = a.holonomy(loops[4]);
  EXPECT_EQ(cond.first, 4u);
  EXPECT_EQ(cond.second, std::vector<double>({DMAX, DMAX}));
}

TEST(SingRegionOpt, HolonomyTypes)
{
  const struct {
    uint64_t count;
    double tx, ty, tol;
    unsigned type;
  } rows[] = {
      {1, 0, 0, 1e-9, 1},    {2, 5, 5, 1e-9, 2},         {3, DMAX, DMAX, 1e-9, 3}, {5, 0, 0, 1e-9, 5},
      {6, 0, 0, 1e-9, 6},    {7, 0, 0, 1e-9, 7},         {0, 0, 0, 1e-9, 8},       {8, 0, 0, 1e-9, 8},
      {9, 0, 0, 1e-9, 8},    {uint64_t(-1), 0, 0, 1, 8}, {4, 0, 0, 1e-9, 4},       {4, -1e-10, 1e-10, 1e-9, 4},
      {4, 1e-9, 0, 1e-9, 0}, {4, 0, 0, 0.0, 0},          {4, 0, 0, -9.0, 0},       {4, DMAX, DMAX, 1e300, 0},
  };
  for (const auto& r : rows)
    EXPECT_EQ(get_holo_type({r.count, {r.tx, r.ty}}, r.tol), r.type) << r.count << " " << r.tx << " " << r.tol;
}

// An empty loop has count 0 (type 8) and translation 0, and is ok.
TEST(SingRegionOpt, EmptyLoop)
{
  const analysis a(torus_case(4, 4, charts::plain));
  holo_cond cond{7, {1, 1}};
  tess_test::captured run;
  EXPECT_EQ(tess_test::capture([&] { return a.sr->cal_holo_cond({}, cond); }, run), 0);
  EXPECT_EQ(run.out, "-- Dual loop is empty!\n");
  EXPECT_EQ(cond.first, 0u);
  EXPECT_EQ(cond.second, std::vector<double>({0.0, 0.0}));
  EXPECT_EQ(get_holo_type(cond, -9.0), 8);
  EXPECT_TRUE(a.sr->is_dual_loop_ok({}));
  EXPECT_FALSE(a.sr->is_loop_pass_bound({}));
}

// Walks started where no border is, border lists that are no border, loops
// that are no chain of faces and charts that are not numbers end with 1 and
// a message instead of running on or reading out of bounds.
TEST(SingRegionOpt, BrokenInputsEndTheWalks)
{
  extract_case c = torus_case(8, 6, charts::plain);
  const tri_mesh& mesh = *c.mesh;
  const size_t w = (*mesh.faces)(3 * 20 + 0);
  move_corner(c, 20, 0, 0.0625, 0.03125);
  const analysis a(c);
  ASSERT_EQ(a.log.code, 0);
  ASSERT_EQ(a.sr->sing_edges.size(), 2u);
  std::unordered_set<size_t> ve, vf;
  ids bound;
  tess_test::captured run;

  // No singular element around the start's source vertex: the turn ends
  // after one full round.
  const size_t far = mesh.adj_verts_halfedge((*mesh.faces)(3 * 60 + 0), (*mesh.faces)(3 * 60 + 1));
  EXPECT_EQ(tess_test::capture([&] { return a.sr->search_sing_region_from_edge(far, ve, vf, bound); }, run), 1);
  EXPECT_TRUE(tess_test::contains(run.err, "meets no singular edge or face.\n")) << run.err;

  // A start leaving w along an ordinary edge is no border half-edge: the walk
  // finds the border around w and follows it without coming back.
  size_t start = INVALID_ID;
  idmat out;
  mesh.vert_adj_halfedges(w, out);
  for (long i = 0; i < out.size(); ++i)
    if (a.sr->sing_edges.count(out(i) / 2) == 0) start = out(i);
  ASSERT_NE(start, INVALID_ID);
  EXPECT_EQ(tess_test::capture([&] { return a.sr->search_sing_region_from_edge(start, ve, vf, bound); }, run), 1);
  EXPECT_TRUE(tess_test::contains(run.err, "does not return after " + std::to_string(mesh.halfedges_num) + " steps"))
      << run.err;
  EXPECT_EQ(bound.size(), mesh.halfedges_num);

  // A border list whose second entry no turn reaches.
  dual_loop loop;
  EXPECT_EQ(tess_test::capture([&] { return a.sr->dual_loop_with_sing_region_bound({start, far}, loop); }, run), 1);
  EXPECT_TRUE(tess_test::contains(run.err, "does not reach half-edge")) << run.err;

  // Not a chain of faces, or an id beyond the half-edges.
  holo_cond cond;
  for (const dual_loop& bad : {dual_loop{start, far}, dual_loop{mesh.halfedges_num}}) {
    EXPECT_EQ(tess_test::capture([&] { return a.sr->cal_holo_cond(bad, cond); }, run), 1);
    EXPECT_TRUE(tess_test::contains(run.err, "no chain of faces")) << run.err;
  }
}

// A chart that is not a number: the faces are flagged, and a holonomy through
// the boundary, which has no transition to check, fails on its angle sum.
TEST(SingRegionOpt, ChartsThatAreNoNumbers)
{
  extract_case c = planar_case(2, 2, 1.0, 0.5, charts::plain);
  const size_t f = face_of(*c.mesh, 0, 1, 4);
  ASSERT_NE(f, INVALID_ID);
  c.cut_uv(0, c.cut_faces(corner_of(*c.mesh, f, 1), f)) = std::nan("");
  const analysis a(c);
  ASSERT_EQ(a.log.code, 0) << a.log.err;
  EXPECT_EQ(ascending(a.sr->sing_faces), ids{f});
  EXPECT_EQ(a.sr->sing_verts.count(1), 0u);
  dual_loop loop;
  ASSERT_EQ(a.sr->vert_dual_loop(1, loop), 0);
  holo_cond cond;
  tess_test::captured run;
  EXPECT_EQ(tess_test::capture([&] { return a.sr->cal_holo_cond(loop, cond); }, run), 1);
  EXPECT_TRUE(tess_test::contains(run.err, "-- [ ERROR ] Something wrong is in the holonomy calculation.\n"))
      << run.err;
}

// Cut faces that do not fit the mesh end the analysis before anything is
// read from them.
TEST(SingRegionOpt, CutMeshThatDoesNotFitTheMesh)
{
  const extract_case good = torus_case(4, 4, charts::plain);
  const size_t nf = good.mesh->faces_num;
  struct row {
    const char* name;
    dmat uv;
    idmat cf;
  };
  idmat beyond = good.cut_faces;
  beyond(2, nf - 1) = size_t(good.cut_uv.cols());
  const row rows[] = {
      {"one face short", good.cut_uv, idmat(3, nf - 1)},
      {"two corners a face", good.cut_uv, idmat(2, nf)},
      {"a cut vertex beyond uv", good.cut_uv, beyond},
      {"uv of three rows", dmat(3, good.cut_uv.cols()), good.cut_faces},
  };
  for (const row& r : rows) {
    sing_region_opt sr(*good.mesh, r.uv, r.cf);
    tess_test::captured run;
    EXPECT_EQ(tess_test::capture([&] { return sr.extract_sing_region(); }, run),
              tolv::morse::sing_region_code::fold_over)
        << r.name;
    EXPECT_TRUE(tess_test::contains(run.err, "-- [ ERROR ] the cut faces do not fit the mesh")) << r.name;
  }
}
