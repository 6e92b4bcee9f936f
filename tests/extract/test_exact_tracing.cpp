// Exact tracing across faces and seams, and the classification of traced
// port lines.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <set>

#include "geometry/predicates.hpp"
#include "tests/support/extract_kit.hpp"

using namespace extract_test;
using tolv::morse::edge_point;

namespace {

dmat vec2(double x, double y)
{
  dmat m(2, 1);
  m(0) = x;
  m(1) = y;
  return m;
}

struct trace_result {
  int code;
  size_t end_face = tolv::mesh::INVALID_ID;
  dmat end_point, end_dir;
  std::vector<edge_point> path;
  std::string err;
};

trace_result trace(const extract_case& c, const dmat& trans, size_t face, const dmat& p, const dmat& d)
{
  exactinit();
  trace_result r;
  const auto run = tess_test::capture([&] {
    return tolv::morse::exact_tracing(*c.mesh, c.cut_uv, c.cut_faces, c.hedge_flag, c.face_flag, trans, face, p, d,
                                      r.end_face, r.end_point, r.end_dir, r.path);
  });
  r.code = run.code;
  r.err = run.err;
  return r;
}

// Translations of a case's transitions.
dmat translations(const extract_case& c)
{
  dmat t;
  tolv::morse::transition_translations(*c.mesh, c.cut_uv, c.cut_faces, c.hedge_flag, false, t);
  return t;
}

// A 2 x 2 grid of unit cells with uv = (x, y); cell (1, 0) (faces 2 and 3)
// turned by k and shifted by (3, -5).
extract_case two_by_two(size_t k)
{
  extract_case c;
  c.mesh = planar_grid(2, 2, 1.0);
  std::vector<size_t> turn(8, 0);
  std::vector<int64_t> shift(16, 0);
  for (size_t f : {2, 3}) {
    turn[f] = k;
    shift[2 * f] = 3;
    shift[2 * f + 1] = -5;
  }
  set_face_charts(c, corner_uv_of(*c.mesh, scaled_xy(*c.mesh, 1.0)), turn, shift);
  set_types(c);
  mark_regions(c);
  return c;
}

}  // namespace

// From (0.25, 0.25) in face 0 along (1.5, 0): across the edge x = 1 into the
// turned cell, across its diagonal into face 2; the end point and direction
// come in face 2's chart.
TEST(ExactTracing, AcrossASeamOfEachTurn)
{
  for (size_t k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    const extract_case c = two_by_two(k);
    const trace_result r = trace(c, translations(c), 0, vec2(0.25, 0.25), vec2(1.5, 0));
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.end_face, 2u);
    double end[2], dir[2];
    const double p[2] = {1.75, 0.25}, d[2] = {1.5, 0};
    turn2(k, p, end);
    turn2(k, d, dir);
    EXPECT_EQ(r.end_point(0), end[0] + 3);
    EXPECT_EQ(r.end_point(1), end[1] - 5);
    EXPECT_EQ(r.end_dir(0), dir[0]);
    EXPECT_EQ(r.end_dir(1), dir[1]);
    // Crossings: x = 1 left in face 0's chart, the diagonal of cell (1, 0)
    // left in face 3's chart, then the end.
    ASSERT_EQ(r.path.size(), 3u);
    EXPECT_EQ(r.path[0].code / 4, 0u);
    EXPECT_EQ(r.path[0].u, 1.0);
    EXPECT_EQ(r.path[0].v, 0.25);
    EXPECT_EQ(r.path[1].code / 4, 3u);
    EXPECT_EQ(r.path[2].code, 2 * 4 + 3u);
  }
}

TEST(ExactTracing, EdgeCasesOfTheWalk)
{
  const extract_case c = two_by_two(0);
  const dmat t = translations(c);

  // A target on the border of the start face: one record.
  trace_result r = trace(c, t, 0, vec2(0.25, 0.25), vec2(0.75, 0));
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.end_face, 0u);
  ASSERT_EQ(r.path.size(), 1u);
  EXPECT_EQ(r.path[0].code, 3u);

  // Through the mesh vertex (1, 1): a crossing record lies on it.
  r = trace(c, t, 1, vec2(0.25, 0.5), vec2(1.5, 1.0));
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.end_face, 6u);
  bool at_vertex = false;
  for (const auto& e : r.path) at_vertex = at_vertex || (e.u == 1.0 && e.v == 1.0);
  EXPECT_TRUE(at_vertex);

  // From the vertex (1, 1) in face 7, which the line (along -u) does not
  // enter: the walk finds its way through the other faces at the vertex.
  for (size_t start : {6, 7}) {
    r = trace(c, t, start, vec2(1.0, 1.0), vec2(-1.0, 0));
    ASSERT_EQ(r.code, 0);
    EXPECT_TRUE(r.end_face == 1 || r.end_face == 4) << r.end_face;
    EXPECT_EQ(r.end_point(0), 0.0);
    EXPECT_EQ(r.end_point(1), 1.0);
  }

  // A start on the edge x = 1 of face 0, pointing out: first crossing at s = 0.
  r = trace(c, t, 0, vec2(1.0, 0.25), vec2(0.5, 0));
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.end_face, 2u);
  ASSERT_EQ(r.path.size(), 3u);
  EXPECT_EQ(r.path[0].u, 1.0);
  EXPECT_EQ(r.path[0].v, 0.25);
  EXPECT_EQ(r.path[0].code / 4, 0u);

  // A start point that is not in its face: the crossing lies beyond 1.1.
  r = trace(c, t, 0, vec2(-2.0, 0.25), vec2(1.0, 0));
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(tess_test::contains(r.err,
                                  "-- [ ERROR ] the trace line is out of range: 3 / 1.1,\n and the integer "
                                  "cannot be found!"));

  // Off the mesh boundary: a silent dead end.
  r = trace(c, t, 0, vec2(0.5, 0.25), vec2(0, -1));
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "");
}

TEST(ExactTracing, DeadEnds)
{
  // Into a singular face.
  extract_case c = two_by_two(0);
  c.face_flag[3] = 1;
  trace_result r = trace(c, translations(c), 0, vec2(0.25, 0.25), vec2(1.5, 0));
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "");

  // Back into a visited face: a half-turn across the diagonal of cell (0, 0)
  // sends the line back towards face 0.
  c = two_by_two(0);
  const size_t h = c.mesh->adj_faces_halfedge(0, 1);
  c.hedge_flag[h] = c.hedge_flag[h ^ 1] = 2;
  dmat t = translations(c);
  t(0, h) = 1, t(1, h) = 1;
  r = trace(c, t, 0, vec2(0.75, 0.25), vec2(-0.5, 0.5));
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(r.path.empty());  // a failed walk leaves no crossing behind
}

TEST(SegType, SupportPairs)
{
  // 2 x 2 grid: vertex (i, j) is 3 j + i; (0, 1) is a boundary edge, (4, 5)
  // a feature edge, (1, 4) an ordinary edge; 0 and 8 share no edge.
  extract_case c;
  c.mesh = planar_grid(2, 2, 1.0);
  c.fl = idmat(2, 1);
  c.fl(0) = 4, c.fl(1) = 5;
  set_types(c);
  boost::property_tree::ptree pt;
  const auto qe = make_extractor(c, pt);
  using S = std::vector<size_t>;
  struct row {
    S a, b;
    char expect;
  } rows[] = {
      {{0, 1}, {1}, 'b'}, {{0, 1}, {4}, 'i'}, {{0, 1}, {1, 0}, 'e'}, {{0, 1}, {1, 4}, 'i'},
      {{4}, {4}, 'v'},    {{4}, {5}, 'f'},    {{1}, {4}, 'i'},       {{0}, {8}, 'i'},
      {{5}, {4, 5}, 'f'}, {{3}, {4, 5}, 'i'}, {{}, {4}, 'i'},        {{4, 5}, {}, 'i'},
  };
  for (const row& r : rows) EXPECT_EQ(qe.get_seg_type(r.a, r.b), r.expect);
}

// Port lines on an 8 x 8 grid of side 1/2 (uv = (x, y)): along the boundary
// (2), along the feature line y = 2 (1), half along the short feature piece
// (0, 3)-(0.5, 3) (3: a partial pair, the port stays unset), inside (0).
TEST(IsoPathType, PortLinesByWhatTheyFollow)
{
  extract_case c;
  c.mesh = planar_grid(8, 8, 0.5);
  auto id = [](size_t i, size_t j) { return 9 * j + i; };
  std::vector<size_t> fl;
  for (size_t i = 0; i < 8; ++i) fl.insert(fl.end(), {id(i, 4), id(i + 1, 4)});
  fl.insert(fl.end(), {id(0, 6), id(1, 6)});
  c.fl = idmat(2, fl.size() / 2);
  for (size_t i = 0; i < fl.size(); ++i) c.fl(i) = fl[i];
  set_face_charts(c, corner_uv_of(*c.mesh, scaled_xy(*c.mesh, 1.0)), charts::turned, 9);
  set_types(c);
  mark_regions(c);
  boost::property_tree::ptree pt;
  auto qe = make_extractor(c, pt);
  ASSERT_EQ(qe.run(), 0);

  // Expected type of the port of a record by its plane start and direction.
  auto expected = [](double x, double y, double dx, double dy) {
    const double ex = x + dx, ey = y + dy;
    auto on = [](double a, double b, double v) { return a == v && b == v; };
    if ((dy == 0 && (on(y, ey, 0) || on(y, ey, 4))) || (dx == 0 && (on(x, ex, 0) || on(x, ex, 4)))) return 2;
    if (dy == 0 && on(y, ey, 2)) return 1;
    if (dy == 0 && on(y, ey, 3) && std::min(x, ex) == 0) return 3;
    return 0;
  };
  std::set<std::pair<size_t, size_t>> partial;
  for (size_t i = 0; i + 1 < qe.partial_ports.size(); i += 2)
    partial.emplace(qe.qv_parent[qe.partial_ports[i]], qe.qv_parent[qe.partial_ports[i + 1]]);
  // A line is traced once from every record of its start; a copy may fail
  // (a start face the line does not enter can lead the walk astray at the
  // start vertex), so each line is checked over its set copies.
  std::map<std::array<double, 4>, std::vector<size_t>> copies;
  for (size_t q = 0; q < qe.qv.size(); ++q) {
    const auto x = plane_point(c, qe.qv[q].face, qe.qv[q].u, qe.qv[q].v, 1.0);
    for (size_t d = 0; d < 4; ++d) {
      // The port's direction in the plane: iso_dir turned back by the face's turn.
      double dir[2];
      turn2((4 - c.face_turn[qe.qv[q].face]) % 4, tolv::morse::iso_dir[d], dir);
      if (x[0] + dir[0] < 0 || x[1] + dir[1] < 0 || x[0] + dir[0] > 4 || x[1] + dir[1] > 4) continue;
      copies[{x[0], x[1], dir[0] + 0.0, dir[1] + 0.0}].push_back(4 * q + d);
    }
  }
  size_t seen[4] = {0, 0, 0, 0};
  for (const auto& [line, ports] : copies) {
    const int type = expected(line[0], line[1], line[2], line[3]);
    ++seen[type];
    SCOPED_TRACE(testing::Message() << "port at (" << line[0] << ", " << line[1] << ") towards (" << line[2] << ", "
                                    << line[3] << ")");
    size_t set = 0;
    for (size_t p : ports) {
      if (qe.ports[p] == tolv::mesh::INVALID_ID) continue;
      ++set;
      EXPECT_EQ(qe.bound_ports.count(p), type == 2 ? 1u : 0u);
      EXPECT_EQ(qe.fl_ports.count(p), type == 1 ? 1u : 0u);
    }
    if (type == 3) {
      EXPECT_EQ(set, 0u);
    } else {
      EXPECT_GT(set, 0u);
    }
  }
  for (int t = 0; t < 4; ++t) EXPECT_GT(seen[t], 0u) << "type " << t;
  // Both directions of the half-featured line are partial pairs. (Copies of
  // a line that leave a feature vertex through a feature edge at s = 0 are
  // partial too, by the rule on passed feature edges; other copies of those
  // lines stay set.)
  std::set<std::array<double, 4>> partial_lines;
  for (const auto& [a, b] : partial) {
    const auto x = plane_point(c, qe.qv[a].face, qe.qv[a].u, qe.qv[a].v, 1.0);
    const auto y = plane_point(c, qe.qv[b].face, qe.qv[b].u, qe.qv[b].v, 1.0);
    partial_lines.insert({x[0] + 0.0, x[1] + 0.0, y[0] + 0.0, y[1] + 0.0});
  }
  EXPECT_EQ(partial_lines.count({0, 3, 1, 3}), 1u);
  EXPECT_EQ(partial_lines.count({1, 3, 0, 3}), 1u);
}

// Start and target records that name one mesh edge: the edge's own type,
// whatever the path, and nothing listed.
TEST(IsoPathType, StartAndTargetOnOneEdge)
{
  extract_case c;
  c.mesh = planar_grid(2, 2, 1.0);
  c.fl = idmat(2, 1);
  c.fl(0) = 4, c.fl(1) = 5;
  set_face_charts(c, corner_uv_of(*c.mesh, scaled_xy(*c.mesh, 0.5)), charts::plain, 1);
  set_types(c);
  mark_regions(c);
  boost::property_tree::ptree pt;
  auto qe = make_extractor(c, pt);
  // Face 0 = (0, 1, 4) in uv (0, 0), (2, 0), (2, 2); face 3 = (1, 5, 4).
  struct row {
    size_t face;
    int32_t su, sv, eu, ev;
    std::pair<char, char> st, et;
    int expect;
  } rows[] = {
      {0, 0, 0, 1, 0, {'v', 0}, {'e', 0}, 2},  // along the boundary edge 0-1
      {3, 4, 2, 3, 2, {'v', 1}, {'e', 1}, 1},  // along the feature edge 5-4
      {0, 2, 0, 1, 1, {'v', 1}, {'e', 2}, 0},  // different edges: walked
  };
  for (const row& r : rows) {
    qe.qv = {{r.su, r.sv, r.face}, {r.eu, r.ev, r.face}};
    qe.qv_types = {{0, r.st}, {1, r.et}};
    tolv::morse::element_list list;
    const std::vector<edge_point> path = {{double(r.eu), double(r.ev), r.face * 4 + 3}};
    EXPECT_EQ(qe.get_iso_path_type(0, path, 1, list), r.expect);
    if (r.expect != 0) {
      EXPECT_TRUE(list.empty());
    }
  }
}
