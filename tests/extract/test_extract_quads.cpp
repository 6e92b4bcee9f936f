// Quads of the regular region, end to end through quad_ext::run.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "geometry/predicates.hpp"
#include "tests/support/extract_kit.hpp"

using namespace extract_test;

namespace {

struct run_result {
  int code;
  std::vector<quad_key> quads;
  std::vector<size_t> quad_bf, inner_bound_ports, path_ends;
  std::vector<std::vector<tolv::morse::edge_point>> paths;
};

run_result run_case(const extract_case& c)
{
  boost::property_tree::ptree pt;
  auto qe = make_extractor(c, pt);
  run_result r;
  r.code = qe.run();
  r.quads = canonical_quads(qe.qv_coords, qe.quads);
  r.quad_bf = qe.quad_bf;
  r.inner_bound_ports = qe.inner_bound_ports;
  if (r.code == 0) {
    EXPECT_EQ(qe.get_inner_bound_paths(r.path_ends, r.paths), 0);
  }
  return r;
}

}  // namespace

// Grids whose charts are exact: every cell of side h is one quad, whatever
// the per-face turns and shifts and however the faces cut the cells.
TEST(ExtractQuads, ExactPlanarGrids)
{
  const size_t n = 3;
  const double h = 1.0;
  struct grid {
    const char* name;
    size_t cells;  // cells per side of the triangle grid
    charts mode;
  } grids[] = {
      {"side h/3, plain", 3 * n, charts::plain},
      {"side h/3, turned", 3 * n, charts::turned},
      {"side h/4, turned and shifted", 4 * n, charts::shifted},
      {"side h, one diagonal per cell, turned and shifted", n, charts::shifted},
  };
  for (const grid& g : grids) {
    SCOPED_TRACE(g.name);
    const extract_case c = planar_case(g.cells, g.cells, h * n / g.cells, h, g.mode);
    const run_result r = run_case(c);
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.quads, grid_quads(n, n, h));
    EXPECT_EQ(r.quad_bf.size(), 2 * 4 * n);
    EXPECT_TRUE(r.inner_bound_ports.empty());
    EXPECT_TRUE(r.paths.empty());
  }
}

// A closed torus with a seamless map: every vertex of the quad mesh is shared
// by four quads; nothing lies on a boundary or bounds a singular region.
TEST(ExtractQuads, TorusWithPeriodSeams)
{
  for (charts mode : {charts::plain, charts::shifted}) {
    const size_t N = 8, M = 6;
    const extract_case c = torus_case(N, M, mode);
    boost::property_tree::ptree pt;
    auto qe = make_extractor(c, pt);
    ASSERT_EQ(qe.run(), 0);
    ASSERT_EQ(qe.quads.size(), 4 * (N / 2) * (M / 2));
    std::map<size_t, size_t> uses;
    for (size_t id : qe.quads) ++uses[id];
    EXPECT_EQ(uses.size(), (N / 2) * (M / 2));
    for (const auto& [id, n] : uses) EXPECT_EQ(n, 4u) << "quad vertex " << id;
    EXPECT_TRUE(qe.quad_bf.empty());
    EXPECT_TRUE(qe.inner_bound_ports.empty());
  }
}

// Flagged faces in the middle of a grid: the quads whose parameter square
// overlaps the singular region (the block after its one-ring spread) are
// gone, those that only touch it along a side or at a corner stay, and every
// rim edge of the remaining quads is a traced path from quad vertex to quad
// vertex.
TEST(ExtractQuads, SingularBlockLeavesARim)
{
  const size_t n = 6, fine = 4 * n;  // quads per side, fine cells per side
  const double h = 1.0;
  // Fine cells (a, b) with 10 <= a, b < 13: after the spread the region
  // covers cells 9..13, which reach into quads 2 and 3 of each side.
  std::vector<size_t> block;
  for (size_t b = 10; b < 13; ++b)
    for (size_t a = 10; a < 13; ++a) block.insert(block.end(), {2 * (b * fine + a), 2 * (b * fine + a) + 1});
  const extract_case c = planar_case(fine, fine, h / 4, h, charts::shifted, 5, block);

  // Quads with a flagged face inside their square must be absent.
  std::vector<char> quad_hit(n * n, 0);
  for (size_t f = 0; f < c.mesh->faces_num; ++f)
    if (c.face_flag[f] == 1) quad_hit[((f / 2) / fine / 4) * n + (f / 2) % fine / 4] = 1;
  std::vector<quad_key> expected;
  for (size_t j = 0; j < n; ++j)
    for (size_t i = 0; i < n; ++i)
      if (!quad_hit[j * n + i]) expected.push_back(cell_quad(i, j, h));
  std::sort(expected.begin(), expected.end());
  ASSERT_LT(expected.size(), n * n);

  boost::property_tree::ptree pt;
  auto qe = make_extractor(c, pt);
  const auto run = tess_test::capture([&] { return qe.run(); });
  ASSERT_EQ(run.code, 0);
  EXPECT_EQ(canonical_quads(qe.qv_coords, qe.quads), expected);
  // Every square lost reaches a flagged face: quads 2 and 3 of each side,
  // their centres on faces outside the block and its spread (the centre of
  // (2, 2) is the block's corner vertex).
  EXPECT_EQ(qe.squares.kept, expected.size());
  EXPECT_EQ(qe.squares.over_region, 4u);
  EXPECT_EQ(qe.squares.unlinked, 0u);
  EXPECT_EQ(qe.squares.one_face_patch, 0u);
  EXPECT_TRUE(tess_test::contains(run.out,
                                  "-- grid squares: 32 kept, 4 over a flagged face or a half-edge without "
                                  "transition, 0 clear of them without four corners linked both ways, 0 in "
                                  "patches of one face\n"))
      << run.out;

  // Rim: directed quad edges whose reverse is in no quad and that do not lie
  // on the mesh boundary, each listed once.
  std::set<std::pair<size_t, size_t>> edges;
  for (size_t q = 0; q < qe.quads.size(); q += 4)
    for (size_t k = 0; k < 4; ++k) edges.emplace(qe.quads[q + k], qe.quads[q + (k + 1) % 4]);
  auto on_boundary = [&](size_t id) {
    const double x = qe.qv_coords[3 * id], y = qe.qv_coords[3 * id + 1];
    return std::fabs(x) < 1e-9 || std::fabs(y) < 1e-9 || std::fabs(x - n * h) < 1e-9 || std::fabs(y - n * h) < 1e-9;
  };
  std::set<std::pair<size_t, size_t>> rim;
  for (const auto& e : edges)
    if (edges.count({e.second, e.first}) == 0 && !(on_boundary(e.first) && on_boundary(e.second))) rim.insert(e);
  std::set<std::pair<size_t, size_t>> listed;
  for (size_t p : qe.inner_bound_ports)
    EXPECT_TRUE(listed.emplace(qe.qv_parent[p / 4], qe.qv_parent[qe.ports[p] / 4]).second) << "port " << p;
  EXPECT_EQ(listed, rim);

  std::vector<size_t> ends;
  std::vector<std::vector<tolv::morse::edge_point>> paths;
  ASSERT_EQ(qe.get_inner_bound_paths(ends, paths), 0);
  ASSERT_EQ(paths.size(), qe.inner_bound_ports.size());
  ASSERT_EQ(ends.size(), 2 * paths.size());
  for (size_t i = 0; i < paths.size(); ++i) {
    const size_t p = qe.inner_bound_ports[i], q = p / 4, r = qe.ports[p] / 4;
    EXPECT_EQ(ends[2 * i], qe.qv_parent[q]);
    EXPECT_EQ(ends[2 * i + 1], qe.qv_parent[r]);
    EXPECT_EQ(qe.qv_parent[ends[2 * i]], ends[2 * i]);
    ASSERT_GE(paths[i].size(), 2u);
    for (const auto& [rec, pt_] : {std::make_pair(q, paths[i].front()), std::make_pair(r, paths[i].back())}) {
      EXPECT_EQ(pt_.u, qe.qv[rec].u);
      EXPECT_EQ(pt_.v, qe.qv[rec].v);
      const auto it = qe.qv_types.find(rec);
      EXPECT_EQ(pt_.code, qe.qv[rec].face * 4 + (it == qe.qv_types.end() ? 3 : size_t(it->second.second)));
    }
  }
}

// A random Delaunay triangulation of the square with uv = (x, y): the same
// grid of quads, positions within 1e-12.
TEST(ExtractQuads, RandomDelaunaySquare)
{
  const size_t n = 4;
  for (uint64_t seed : {1, 2}) {
    const extract_case c = delaunay_square_case(n, seed);
    boost::property_tree::ptree pt;
    auto qe = make_extractor(c, pt);
    ASSERT_EQ(qe.run(), 0);
    EXPECT_EQ(canonical_quads(qe.qv_coords, qe.quads), grid_quads(n, n, 1.0));
    for (size_t id : qe.quads) {
      EXPECT_NEAR(qe.qv_coords[3 * id], std::round(qe.qv_coords[3 * id]), 1e-12);
      EXPECT_NEAR(qe.qv_coords[3 * id + 1], std::round(qe.qv_coords[3 * id + 1]), 1e-12);
    }
    EXPECT_EQ(qe.quad_bf.size(), 2 * 4 * n);
    EXPECT_TRUE(qe.inner_bound_ports.empty());
  }
}

namespace {

// The steps of run with the earlier port tracing and quad assembly.
int run_earlier(tolv::morse::quad_ext& qe, std::string* out = nullptr)
{
  exactinit();
  const auto run = tess_test::capture([&] {
    int r = qe.calculate_hedges_trans() || qe.extract_qv() || qe.extract_hv();
    if (r == 0) r = qe.trace_ports();
    if (r == 0) r = qe.get_ports_parent();
    if (r == 0) r = qe.extract_quads();
    return r;
  });
  if (out) *out = run.out + run.err;
  return run.code;
}

}  // namespace

// The earlier tracing and assembly give the same quads on exact grids; their
// reset passes end with a pass that resets nothing, after which every port
// leads to a record whose opposite port leads back to the same class.
TEST(EarlierQuadAssembly, SameQuadsAsRun)
{
  const size_t n = 3;
  for (charts mode : {charts::plain, charts::turned}) {
    const extract_case c = planar_case(3 * n, 3 * n, 1.0 / 3, 1.0, mode);
    boost::property_tree::ptree pt;
    auto qe = make_extractor(c, pt);
    std::string log;
    ASSERT_EQ(run_earlier(qe, &log), 0);
    EXPECT_EQ(canonical_quads(qe.qv_coords, qe.quads), grid_quads(n, n, 1.0));
    const size_t last = log.rfind("  < RESET > reset ");
    ASSERT_NE(last, std::string::npos);
    EXPECT_EQ(log.substr(last, log.find('\n', last) - last), "  < RESET > reset 0 ports as invalid.");
    for (size_t j = 0; j < qe.ports.size(); ++j) {
      if (qe.ports[j] == tolv::mesh::INVALID_ID) continue;
      const size_t h = qe.ports[j], back = qe.ports[4 * (h / 4) + (h % 4 + 2) % 4];
      ASSERT_NE(back, tolv::mesh::INVALID_ID);
      EXPECT_EQ(qe.qv_parent[back / 4], qe.qv_parent[j / 4]);
    }
  }
}

// A corner with no port towards the next corner: the quad is reported with
// its four corner records and skipped.
TEST(EarlierQuadAssembly, QuadWithoutPortIsReported)
{
  const extract_case c = planar_case(4, 4, 0.5, 1.0, charts::plain);
  boost::property_tree::ptree pt;
  auto qe = make_extractor(c, pt);
  exactinit();
  tess_test::capture([&] {
    return qe.calculate_hedges_trans() || qe.extract_qv() || qe.extract_hv() || qe.trace_ports() ||
           qe.get_ports_parent();
  });
  // The middle vertex (1, 1) loses every port: its four quads cannot close.
  for (size_t q = 0; q < qe.qv.size(); ++q)
    if (qe.qv[q].u == 1 && qe.qv[q].v == 1)
      for (size_t d = 0; d < 4; ++d) qe.ports[4 * q + d] = tolv::mesh::INVALID_ID;
  const auto run = tess_test::capture([&] { return qe.extract_quads(); });
  ASSERT_EQ(run.code, 0);
  EXPECT_TRUE(qe.quads.empty());
  size_t warnings = 0;
  for (size_t at = run.err.find("-- [ WARNING ] the quad can not be found!!!"); at != std::string::npos;
       at = run.err.find("-- [ WARNING ] the quad can not be found!!!", at + 1))
    ++warnings;
  EXPECT_EQ(warnings, 4u);
  EXPECT_TRUE(tess_test::contains(run.out, ", "));
}

namespace {

// The steps of run up to the port classes, quietly.
void run_to_ports(tolv::morse::quad_ext& qe)
{
  exactinit();
  const auto run = tess_test::capture([&] {
    return qe.calculate_hedges_trans() || qe.extract_qv() || qe.extract_hv() || qe.trace_ports_simple() ||
           qe.get_ports_parent();
  });
  ASSERT_EQ(run.code, 0) << run.err;
}

// Records whose plane point (uv = (x, y) on a plain planar case) is (x, y).
std::vector<size_t> records_at(const tolv::morse::quad_ext& qe, int32_t x, int32_t y)
{
  std::vector<size_t> out;
  for (size_t q = 0; q < qe.qv.size(); ++q)
    if (qe.qv[q].u == x && qe.qv[q].v == y) out.push_back(q);
  return out;
}

}  // namespace

// A quad vertex inside an island of regular faces: its four lines all leave
// the regular region, so its ports stay unset.
TEST(PortTracing, AllFourTracesFail)
{
  extract_case c = planar_case(4, 4, 0.5, 1.0, charts::plain);
  // Keep only the six faces around the vertex (1, 1) (id 12) regular.
  std::vector<char> keep(c.mesh->faces_num, 0);
  tolv::idmat around;
  c.mesh->vert_adj_faces(12, around);
  for (size_t i = 0; i < size_t(around.size()); ++i) keep[around(i)] = 1;
  for (size_t f = 0; f < c.mesh->faces_num; ++f) c.face_flag[f] = keep[f] ? 0 : 1;
  boost::property_tree::ptree pt;
  auto qe = make_extractor(c, pt);
  run_to_ports(qe);
  const auto at = records_at(qe, 1, 1);
  ASSERT_EQ(at.size(), 6u);
  for (size_t q : at)
    for (size_t d = 0; d < 4; ++d) EXPECT_EQ(qe.ports[4 * q + d], tolv::mesh::INVALID_ID);
}

// Copies of one class that reach one target class along different mesh
// elements: all of them lose their ports. (Two points made one class by
// hand, and their two targets too.)
TEST(PortTracing, DisagreeingCopiesAreAllUnset)
{
  const extract_case c = planar_case(4, 4, 0.5, 1.0, charts::plain);
  boost::property_tree::ptree pt;
  auto qe = make_extractor(c, pt);
  exactinit();
  tess_test::capture([&] { return qe.calculate_hedges_trans() || qe.extract_qv() || qe.extract_hv(); });
  const size_t a = qe.qv_parent[records_at(qe, 0, 1)[0]], b = qe.qv_parent[records_at(qe, 1, 1)[0]];
  const size_t a2 = qe.qv_parent[records_at(qe, 0, 2)[0]], b2 = qe.qv_parent[records_at(qe, 1, 2)[0]];
  for (size_t& r : qe.qv_parent) {
    if (r == a2) r = a;
    if (r == b2) r = b;
  }
  ASSERT_EQ(qe.trace_ports_simple(), 0);
  // The +u lines of (0, 1) and (0, 2) both reach class b along different
  // edges: every such port is unset; other ports stay.
  size_t set_elsewhere = 0;
  for (size_t q = 0; q < qe.qv.size(); ++q)
    for (size_t d = 0; d < 4; ++d) {
      const size_t p = 4 * q + d;
      if (qe.qv_parent[q] == a && tolv::morse::iso_dir[d][0] == 1)
        EXPECT_EQ(qe.ports[p], tolv::mesh::INVALID_ID);
      else if (qe.ports[p] != tolv::mesh::INVALID_ID)
        ++set_elsewhere;
    }
  EXPECT_GT(set_elsewhere, 0u);
}

// A link kept in one direction only is dropped with its port, and the two
// quads along it are not formed; the others are.
TEST(ExtractQuadsSimple, OneWayLinkRemoved)
{
  const size_t n = 3;
  const extract_case c = planar_case(2 * n, 2 * n, 0.5, 1.0, charts::plain);
  boost::property_tree::ptree pt;
  auto qe = make_extractor(c, pt);
  run_to_ports(qe);
  // Unset every port from (1, 1) towards (2, 1); keep the reverse ones.
  const size_t from = qe.qv_parent[records_at(qe, 1, 1)[0]], to = qe.qv_parent[records_at(qe, 2, 1)[0]];
  std::vector<size_t> back;
  for (size_t p = 0; p < qe.ports.size(); ++p) {
    if (qe.ports[p] == tolv::mesh::INVALID_ID) continue;
    if (qe.qv_parent[p / 4] == from && qe.qv_parent[qe.ports[p] / 4] == to)
      qe.ports[p] = tolv::mesh::INVALID_ID;
    else if (qe.qv_parent[p / 4] == to && qe.qv_parent[qe.ports[p] / 4] == from)
      back.push_back(p);
  }
  ASSERT_FALSE(back.empty());
  const auto run = tess_test::capture([&] { return qe.extract_quads_simple(); });
  ASSERT_EQ(run.code, 0);
  for (size_t p : back) EXPECT_EQ(qe.ports[p], tolv::mesh::INVALID_ID);
  std::vector<quad_key> expected;
  for (size_t j = 0; j < n; ++j)
    for (size_t i = 0; i < n; ++i)
      if (!(i == 1 && (j == 0 || j == 1))) expected.push_back(cell_quad(i, j, 1.0));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(canonical_quads(qe.qv_coords, qe.quads), expected);
  EXPECT_EQ(qe.squares.kept, expected.size());
  EXPECT_EQ(qe.squares.unlinked, 2u);
  EXPECT_EQ(qe.squares.over_region, 0u);
}

// One large triangle holds a whole patch of quads: every port starts in that
// face, so the patch is dropped, though counted; its boundary pairs stay in
// quad_bf.
TEST(ExtractQuadsSimple, OneFacePatchDropped)
{
  extract_case c;
  c.mesh = make_mesh({0, 0, 0, 4, 0, 0, 0, 4, 0}, {0, 1, 2});
  set_face_charts(c, corner_uv_of(*c.mesh, scaled_xy(*c.mesh, 1.0)), charts::plain, 1);
  set_types(c);
  c.face_flag.assign(1, 0);
  c.hedge_flag.assign(c.mesh->halfedges_num, 0);  // the boundary sides are no seams
  boost::property_tree::ptree pt;
  auto qe = make_extractor(c, pt);
  const auto run = tess_test::capture([&] { return qe.run(); });
  ASSERT_EQ(run.code, 0);
  EXPECT_TRUE(tess_test::contains(run.out, "-- quads patch number: 1\n"));
  EXPECT_TRUE(qe.quads.empty());
  EXPECT_EQ(qe.squares.kept, 0u);
  EXPECT_EQ(qe.squares.one_face_patch, 6u);  // the unit squares inside x + y <= 4
  EXPECT_FALSE(qe.quad_bf.empty());
  EXPECT_TRUE(qe.inner_bound_ports.empty());
}

// Quads below a feature line y = 2, singular faces above: the rim along the
// feature line bounds the singular region, the rim along the mesh boundary
// does not.
TEST(ExtractQuadsSimple, RimAlongFeatureNotBoundary)
{
  const size_t n = 4, fine = 4 * n;
  std::vector<size_t> above;
  for (size_t b = 10; b < fine; ++b)
    for (size_t a = 0; a < fine; ++a) above.insert(above.end(), {2 * (b * fine + a), 2 * (b * fine + a) + 1});
  extract_case c;
  c.mesh = planar_grid(fine, fine, 0.25);
  c.fl = idmat(2, fine);
  for (size_t a = 0; a < fine; ++a) c.fl(0, a) = 8 * (fine + 1) + a, c.fl(1, a) = 8 * (fine + 1) + a + 1;
  set_face_charts(c, corner_uv_of(*c.mesh, scaled_xy(*c.mesh, 1.0)), charts::shifted, 4);
  set_types(c);
  mark_regions(c, above);
  boost::property_tree::ptree pt;
  auto qe = make_extractor(c, pt);
  ASSERT_EQ(tess_test::capture([&] { return qe.run(); }).code, 0);
  EXPECT_EQ(canonical_quads(qe.qv_coords, qe.quads), grid_quads(n, 2, 1.0));
  ASSERT_EQ(qe.inner_bound_ports.size(), n);
  for (size_t p : qe.inner_bound_ports) {
    EXPECT_EQ(qe.fl_ports.count(p), 1u);
    EXPECT_NEAR(qe.qv_coords[3 * (p / 4) + 1], 2.0, 1e-12);
  }
}

// Inconsistent inputs: a translation off by 1/2 sends a port line to a point
// that is no quad vertex (748); a neighbouring face that lost its records
// leaves a port class without its copy (754).
TEST(QuadExtRun, InconsistentInputsFail)
{
  const extract_case c = planar_case(4, 4, 0.5, 1.0, charts::plain);
  boost::property_tree::ptree pt;
  {
    auto qe = make_extractor(c, pt);
    exactinit();
    tess_test::capture([&] { return qe.calculate_hedges_trans() || qe.extract_qv() || qe.extract_hv(); });
    const size_t h = c.mesh->adj_faces_halfedge(0, 1);
    qe.hedges_trans(0, h) += 0.5;
    const auto run = tess_test::capture([&] { return qe.trace_ports_simple(); });
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(tess_test::contains(run.err, "-- [ ERROR ] can not search the integer in qv set. VERY STRANGE ERROR."));
  }
  {
    auto qe = make_extractor(c, pt);
    exactinit();
    tess_test::capture(
        [&] { return qe.calculate_hedges_trans() || qe.extract_qv() || qe.extract_hv() || qe.trace_ports_simple(); });
    const size_t q = records_at(qe, 1, 1)[0];
    for (size_t f = 0; f < c.mesh->faces_num; ++f)
      if (f != qe.qv[q].face) qe.face_qv[f].clear();
    const auto run = tess_test::capture([&] { return qe.get_ports_parent(); });
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(
        tess_test::contains(run.err, "-- [ ERROR ] very strange error, the integer point should be found, but not."));
  }
}
