// Half-edge connectivity: numbering, loops, rotations, flags, errors,
// queries and measures.
#include "mesh/mesh_factory.hpp"
#include "mesh/surface_mesh_tolv.hpp"
#include "tests/mesh/mesh_test_util.hpp"
#include "tests/support/test_support.hpp"
#include "mesh/vec3.hpp"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <set>

namespace {

using namespace mesh_test;
using tolv::mesh::BOUNDARY_FLAG;
using tolv::mesh::halfedge_mesh;
using tolv::mesh::ISOLATE_FLAG;
using id_matrix = pelmora::matrix::matrix<unsigned long>;

// The error lines of the two edge defects: the first place found and the
// number of edges with that defect.
std::string orientation(int f0, int f1, int a, int b, int edges = 1)
{
  return "-- [ ERROR ] conflicting face orientation: faces " + std::to_string(f0) + " and " + std::to_string(f1) +
         " run the same way along edge (" + std::to_string(a) + ", " + std::to_string(b) + "); " +
         std::to_string(edges) + (edges == 1 ? " edge has" : " edges have") + " such a conflict.\n";
}

std::string non_manifold(int a, int b, int faces, int edges = 1)
{
  return "-- [ ERROR ] non-manifold edge: edge (" + std::to_string(a) + ", " + std::to_string(b) + ") has " +
         std::to_string(faces) + " faces; " + std::to_string(edges) + (edges == 1 ? " edge has" : " edges have") +
         " more than two faces.\n";
}

ids as_ids(const std::vector<tolv::mesh::packed_id>& v) { return ids(v.begin(), v.end()); }

ids vert_ring(const halfedge_mesh& m, std::size_t v)
{
  id_matrix out;
  m.vert_adj_verts(v, out);
  return to_vec(out);
}

// Checks every rule of the numbering against the faces: edge order, face
// loops in corner order, first half-edges, next/prev pairing, boundary
// loops, flags, and (when whole_rotations) that each vertex rotation visits
// all outgoing half-edges.
void check_connectivity(const halfedge_mesh& m, bool whole_rotations)
{
  ASSERT_FALSE(m.is_error) << m.error_log;
  const std::size_t H = m.halfedges_num;
  ASSERT_EQ(H, 2 * m.edges_num);
  ASSERT_EQ(m.halfedge_face.size(), H);
  ASSERT_EQ(m.halfedge_target.size(), H);
  ASSERT_EQ(m.halfedge_next.size(), H);
  ASSERT_EQ(m.halfedge_prev.size(), H);
  // No array keeps room beyond its entries: on a large mesh they are a good
  // part of the memory held through a run.
  for (const auto* a : {&m.halfedge_face, &m.halfedge_target, &m.halfedge_next, &m.halfedge_prev})
    ASSERT_EQ(a->capacity(), H);
  ASSERT_EQ(m.vert_halfedge.capacity(), m.verts_num);
  ASSERT_EQ(m.face_halfedge.capacity(), m.faces_num);
  auto source = [&](std::size_t h) { return m.halfedge_target[h ^ 1]; };
  for (std::size_t e = 0; e < m.edges_num; ++e) {
    ASSERT_LT(source(2 * e), m.halfedge_target[2 * e]);
    if (e > 0) {
      ASSERT_LT(std::make_pair(source(2 * e - 2), m.halfedge_target[2 * e - 2]),
                std::make_pair(source(2 * e), m.halfedge_target[2 * e]));
    }
  }
  for (std::size_t h = 0; h < H; ++h) {
    ASSERT_NE(m.halfedge_next[h], NONE);
    ASSERT_EQ(m.halfedge_prev[m.halfedge_next[h]], h);
    ASSERT_EQ(source(m.halfedge_next[h]), m.halfedge_target[h]);
    ASSERT_EQ(m.halfedge_face[m.halfedge_next[h]] == NONE, m.halfedge_face[h] == NONE);
  }
  const auto& F = *m.faces;
  const auto& FS = *m.face_start;
  for (std::size_t f = 0; f < m.faces_num; ++f) {
    const std::size_t s = FS(f), k = FS(f + 1) - s;
    if (k == 0) continue;
    id_matrix loop;
    m.face_adj_halfedges(f, loop);
    ASSERT_EQ(static_cast<std::size_t>(loop.size()), k);
    const std::size_t first = m.face_halfedge[f];
    ASSERT_EQ(first, *std::min_element(loop.begin(), loop.end()));
    // Corner of the first half-edge's target, then the corners in order.
    std::size_t j = 0;
    while (F(s + j) != m.halfedge_target[first]) ++j;
    bool boundary = false;
    for (std::size_t i = 0; i < k; ++i) {
      ASSERT_EQ(m.halfedge_face[loop(i)], f);
      ASSERT_EQ(m.halfedge_target[loop(i)], F(s + (j + i) % k));
      boundary = boundary || m.halfedge_face[loop(i) ^ 1] == NONE;
    }
    ASSERT_EQ((m.face_flag[f] & BOUNDARY_FLAG) != 0, boundary);
  }
  std::vector<std::vector<std::size_t>> outgoing(m.verts_num);
  for (std::size_t h = 0; h < H; ++h) outgoing[source(h)].push_back(h);
  for (std::size_t v = 0; v < m.verts_num; ++v) {
    if (outgoing[v].empty()) {
      ASSERT_EQ(m.vert_halfedge[v], NONE);
      ASSERT_EQ(m.vert_flag[v], ISOLATE_FLAG);
      continue;
    }
    ASSERT_EQ(m.vert_halfedge[v], outgoing[v].front());
    id_matrix rot;
    m.vert_adj_halfedges(v, rot);
    std::set<std::size_t> seen(rot.begin(), rot.end());
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(rot.size()));
    for (std::size_t h : seen) ASSERT_EQ(source(h), v);
    if (whole_rotations) {
      ASSERT_EQ(seen.size(), outgoing[v].size()) << "vertex " << v;
    }
    // The flag comes from the rotation (a closed fan that meets other fans at
    // v is not chained to them).
    bool boundary = false;
    for (std::size_t h : seen) boundary = boundary || m.halfedge_face[h] == NONE;
    ASSERT_EQ(m.vert_flag[v], boundary ? BOUNDARY_FLAG : 0);
  }
}

TEST(HalfedgeMesh, PackedIdsReadBackEveryIdUpToTheLimitAndNone)
{
  using tolv::mesh::packed_id;
  static_assert(sizeof(packed_id) == 4, "ids are stored in 4 bytes");
  for (const std::size_t id :
       {std::size_t(0), std::size_t(1), std::size_t(1) << 16, (std::size_t(1) << 31) - 2, tolv::mesh::max_packed_id}) {
    EXPECT_EQ(std::size_t(packed_id(id)), id);
    EXPECT_NE(packed_id(id), NONE);
  }
  // None reads back as the 8-byte none, so comparisons with it still hold.
  const std::vector<packed_id> none(3, NONE);
  EXPECT_EQ(none[1], NONE);
  EXPECT_EQ(std::size_t(none[2]), std::size_t(-1));
}

TEST(HalfedgeMesh, OneTriangle)
{
  auto m = halfedge_of(3, {{0, 1, 2}}, 3);
  ASSERT_FALSE(m->is_error) << m->error_log;
  EXPECT_EQ(m->edges_num, 3u);
  EXPECT_EQ(m->halfedges_num, 6u);
  EXPECT_EQ(as_ids(m->halfedge_target), (ids{1, 0, 2, 0, 2, 1}));
  EXPECT_EQ(as_ids(m->halfedge_face), (ids{0, NONE, NONE, 0, 0, NONE}));
  EXPECT_EQ(as_ids(m->face_halfedge), (ids{0}));
  EXPECT_EQ(as_ids(m->vert_halfedge), (ids{0, 1, 3}));
  EXPECT_EQ(m->halfedge_next[0], 4u);
  EXPECT_EQ(m->halfedge_next[4], 3u);
  EXPECT_EQ(m->halfedge_next[3], 0u);
  EXPECT_EQ(m->halfedge_next[1], 2u);  // hole loop 1 -> 2 -> 5
  EXPECT_EQ(m->halfedge_next[2], 5u);
  EXPECT_EQ(m->halfedge_next[5], 1u);
  EXPECT_EQ(vert_ring(*m, 0), (ids{1, 2}));
  id_matrix out;
  m->vert_adj_faces(0, out);
  EXPECT_EQ(to_vec(out), (ids{0}));
  EXPECT_EQ(m->face_flag, (std::vector<unsigned char>{BOUNDARY_FLAG}));
  EXPECT_EQ(m->vert_flag, (std::vector<unsigned char>(3, BOUNDARY_FLAG)));
  EXPECT_EQ(m->mesh_name(), "unknown");
  check_connectivity(*m, true);
}

struct build_error_case {
  const char* what;
  std::size_t nv;
  std::vector<ids> faces;
  int map_code;
  std::string line;
};

TEST(HalfedgeMesh, FirstOffendingFaceOrSideIsReported)
{
  const std::vector<build_error_case> cases = {
      {"two faces run 0->1",
       4,
       {{0, 1, 2}, {0, 1, 3}},
       tolv::mesh::surface_mesh_code::same_way,
       orientation(0, 1, 0, 1)},
      {"third face runs 0->1",
       5,
       {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}},
       tolv::mesh::surface_mesh_code::third_face,
       non_manifold(0, 1, 3)},
      {"third face runs 1->0",
       5,
       {{0, 1, 2}, {1, 0, 3}, {1, 0, 4}},
       tolv::mesh::surface_mesh_code::third_face,
       non_manifold(0, 1, 3)},
      // Three faces make the edge non-manifold whatever their directions.
      {"second face already runs the same way",
       5,
       {{0, 1, 2}, {0, 1, 3}, {1, 0, 4}},
       tolv::mesh::surface_mesh_code::third_face,
       non_manifold(0, 1, 3)},
      // The earliest side in face order gives the code; every kind found is
      // reported with its count.
      {"earlier side on a later edge",
       9,
       {{3, 4, 5}, {4, 3, 6}, {3, 4, 7}, {0, 1, 2}, {0, 1, 8}},
       tolv::mesh::surface_mesh_code::third_face,
       non_manifold(3, 4, 3) + orientation(3, 4, 0, 1)},
      {"conflicts counted over the whole mesh",
       8,
       {{0, 1, 2}, {0, 1, 3}, {4, 5, 6}, {4, 5, 7}},
       tolv::mesh::surface_mesh_code::same_way,
       orientation(0, 1, 0, 1, 2)},
      {"vertex id out of range",
       3,
       {{0, 1, 2}, {2, 1, 3}},
       tolv::mesh::surface_mesh_code::bad_vertex_id,
       "-- [ ERROR ] face 1 has vertex id 3, out of range for 3 vertices.\n"},
      {"repeated vertex",
       4,
       {{0, 1, 2}, {3, 0, 0}},
       tolv::mesh::surface_mesh_code::repeated_vertex,
       "-- [ ERROR ] face repeats a vertex: face 1, vertex 0\n"},
      {"repeated vertex not side by side",
       5,
       {{0, 1, 2, 1}},
       tolv::mesh::surface_mesh_code::repeated_vertex,
       "-- [ ERROR ] face repeats a vertex: face 0, vertex 1\n"},
      {"side from a vertex to itself",
       3,
       {{0, 1, 2}, {2}},
       tolv::mesh::surface_mesh_code::repeated_vertex,
       "-- [ ERROR ] face repeats a vertex: face 1, vertex 2\n"},
      {"orientation before a bad face",
       6,
       {{0, 1, 2}, {0, 1, 3}, {4, 4, 5}},
       tolv::mesh::surface_mesh_code::same_way,
       orientation(0, 1, 0, 1)},
      {"bad face before an orientation fault",
       6,
       {{4, 4, 5}, {0, 1, 2}, {0, 1, 3}},
       tolv::mesh::surface_mesh_code::repeated_vertex,
       "-- [ ERROR ] face repeats a vertex: face 0, vertex 4\n"},
      {"long face with a repeat",
       40,
       {{0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
         20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 17}},
       tolv::mesh::surface_mesh_code::repeated_vertex,
       "-- [ ERROR ] face repeats a vertex: face 0, vertex 17\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto m = halfedge_of(c.nv, c.faces);
    EXPECT_TRUE(m->is_error);
    EXPECT_EQ(m->error_log, c.line);
    EXPECT_EQ(m->build(), tolv::mesh::surface_mesh_code::not_built);
    halfedge_mesh::edges_faces_map map;
    m->error_log.clear();
    EXPECT_EQ(m->get_edges_faces_map(map), c.map_code);
    EXPECT_EQ(m->error_log, c.line);
  }
}

// The edge map as a plain ordered-map scan over the face sides, one side at
// a time: the reference for the numbering and for the first failure.
int reference_map(std::size_t nv, const std::vector<ids>& faces, halfedge_mesh::edges_faces_map& map)
{
  // Faces on each edge, over the faces before the first with an id out of range.
  std::map<std::pair<std::size_t, std::size_t>, std::size_t> on_edge;
  for (const ids& face : faces) {
    bool inside = true;
    for (std::size_t id : face) inside = inside && id < nv;
    if (!inside) break;
    for (std::size_t j = 0; j < face.size(); ++j) {
      const std::size_t u = face[j], w = face[(j + 1) % face.size()];
      ++on_edge[std::make_pair(std::min(u, w), std::max(u, w))];
    }
  }
  map.clear();
  for (std::size_t f = 0; f < faces.size(); ++f) {
    for (std::size_t id : faces[f])
      if (id >= nv) return 502;
    for (std::size_t j = 0; j < faces[f].size(); ++j) {
      const std::size_t u = faces[f][j], w = faces[f][(j + 1) % faces[f].size()];
      const auto key = std::make_pair(std::min(u, w), std::max(u, w));
      auto& slots = map.emplace(key, std::make_pair(NONE, NONE)).first->second;
      std::size_t& mine = u <= w ? slots.first : slots.second;
      if (mine == NONE)
        mine = f;
      else
        return on_edge[key] > 2 ? 504 : 501;
    }
  }
  return 0;
}

// Edge e of the ordered map owns half-edges 2e (towards its larger id) and
// 2e + 1, with the faces the map gives them.
void expect_map_numbering(const halfedge_mesh& m, const halfedge_mesh::edges_faces_map& expected)
{
  std::size_t e = 0;
  for (const auto& [key, slots] : expected) {
    ASSERT_EQ(m.halfedge_target[2 * e], key.second);
    ASSERT_EQ(m.halfedge_target[2 * e + 1], key.first);
    ASSERT_EQ(m.halfedge_face[2 * e], slots.first);
    ASSERT_EQ(m.halfedge_face[2 * e + 1], slots.second);
    ++e;
  }
}

TEST(HalfedgeMesh, NumberingMatchesOrderedMapScanOnRandomFaces)
{
  std::mt19937 rng(12345);
  int built = 0;
  for (int round = 0; round < 3000; ++round) {
    const std::size_t nv = 4 + rng() % 6;
    const std::size_t nf = 1 + rng() % 7;
    std::vector<ids> faces;
    for (std::size_t f = 0; f < nf; ++f) {
      ids all(nv);
      for (std::size_t i = 0; i < nv; ++i) all[i] = i;
      std::shuffle(all.begin(), all.end(), rng);
      all.resize(round % 3 == 0 ? 3 + rng() % 2 : 3);  // distinct corners
      faces.push_back(all);
    }
    halfedge_mesh::edges_faces_map expected, got;
    const int expected_code = reference_map(nv, faces, expected);
    auto m = halfedge_of(nv, faces);
    const int code = m->get_edges_faces_map(got);
    ASSERT_EQ(code, expected_code) << "round " << round;
    ASSERT_EQ(m->is_error, code != 0);
    if (code != 0) continue;
    ++built;
    ASSERT_EQ(got, expected);
    expect_map_numbering(*m, expected);
    check_connectivity(*m, false);
  }
  EXPECT_GT(built, 300);
}

// From 65 536 faces or sides the faces are checked and the edges numbered on
// the threads, a range of vertices each. A 190 x 190 grid of triangles (72 200
// faces), its vertex ids shuffled, is numbered as the ordered-map scan
// numbers it on 1, 3 and 8 threads; with faults added, the same lines name
// the first of each kind.
TEST(HalfedgeMesh, LargeMeshesAreNumberedAlikeOnAnyThreadCount)
{
  const std::size_t n = 190, nv = (n + 1) * (n + 1);
  std::mt19937 rng(5);
  ids label(nv);
  for (std::size_t v = 0; v < nv; ++v) label[v] = v;
  std::shuffle(label.begin(), label.end(), rng);
  std::vector<ids> grid;
  const auto at = [&](std::size_t i, std::size_t j) { return label[(n + 1) * j + i]; };
  for (std::size_t j = 0; j < n; ++j)
    for (std::size_t i = 0; i < n; ++i) {
      grid.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
      grid.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
    }
  const std::size_t nf = grid.size();
  const ids& first = grid[0];
  struct large_case {
    const char* what;
    std::vector<ids> faces;
    int code;
    std::string line;  // empty: builds
  };
  std::vector<large_case> cases;
  cases.push_back({"sound grid", grid, 0, ""});
  std::vector<ids> twice = grid;
  twice.push_back(first);  // the first face again: its three edges conflict
  // Its side on the rim runs the same way twice; the two inner ones get a
  // third face, the first of them met at the copy's second corner.
  const auto low = [](std::size_t a, std::size_t b) { return static_cast<int>(std::min(a, b)); };
  const auto high = [](std::size_t a, std::size_t b) { return static_cast<int>(std::max(a, b)); };
  cases.push_back({"a face given twice", twice, tolv::mesh::surface_mesh_code::same_way,
                   non_manifold(low(first[1], first[2]), high(first[1], first[2]), 3, 2) +
                       orientation(0, static_cast<int>(nf), low(first[0], first[1]), high(first[0], first[1]))});
  // Every face again, its copies after the originals: the sides of each
  // edge arrive in their buckets in any order on the threads, and the first
  // conflict must still be met at the first copy's first corner (the rim's
  // 4 n sides run the same way twice, every inner edge has four faces).
  std::vector<ids> doubled = grid;
  doubled.insert(doubled.end(), grid.begin(), grid.end());
  const int inner_edges = static_cast<int>(2 * n * (n + 1) + n * n - 4 * n);
  cases.push_back({"every face given twice", doubled, tolv::mesh::surface_mesh_code::same_way,
                   non_manifold(low(first[1], first[2]), high(first[1], first[2]), 4, inner_edges) +
                       orientation(0, static_cast<int>(nf), low(first[0], first[1]), high(first[0], first[1]),
                                   static_cast<int>(4 * n))});
  std::vector<ids> bad = grid;
  bad[60000] = {at(3, 3), nv, at(4, 3)};
  bad[50000] = {at(5, 5), at(6, 5), at(5, 5)};
  cases.push_back({"two bad faces", bad, tolv::mesh::surface_mesh_code::repeated_vertex,
                   "-- [ ERROR ] face repeats a vertex: face 50000, vertex " + std::to_string(at(5, 5)) + "\n"});
  const int saved = omp_get_max_threads();
  for (const large_case& c : cases) {
    SCOPED_TRACE(c.what);
    halfedge_mesh::edges_faces_map expected;
    if (c.line.empty()) {
      ASSERT_EQ(reference_map(nv, c.faces, expected), 0);
    }
    std::vector<tolv::mesh::packed_id> targets, nexts;
    for (int threads : {1, 3, 8}) {
      SCOPED_TRACE(threads);
      omp_set_num_threads(threads);
      auto m = halfedge_of(nv, c.faces);
      EXPECT_EQ(m->error_log, c.line);
      if (!c.line.empty()) {
        halfedge_mesh::edges_faces_map got;
        m->error_log.clear();
        EXPECT_EQ(m->get_edges_faces_map(got), c.code);
        EXPECT_EQ(m->error_log, c.line);
        continue;
      }
      check_connectivity(*m, true);
      ASSERT_EQ(m->edges_num, expected.size());
      expect_map_numbering(*m, expected);
      if (threads == 1) {
        targets = m->halfedge_target;
        nexts = m->halfedge_next;
      } else {
        EXPECT_TRUE(as_ids(m->halfedge_target) == as_ids(targets));
        EXPECT_TRUE(as_ids(m->halfedge_next) == as_ids(nexts));
      }
    }
  }
  omp_set_num_threads(saved);
}

TEST(HalfedgeMesh, BowtieRotationCrossesBoundaryGaps)
{
  auto m = halfedge_of(5, {{0, 1, 2}, {0, 3, 4}}, 3);
  ASSERT_FALSE(m->is_error);
  id_matrix out;
  m->vert_adj_halfedges(0, out);
  ids targets;
  for (std::size_t h : out) targets.push_back(m->halfedge_target[h]);
  EXPECT_EQ(targets, (ids{1, 2, 3, 4}));
  EXPECT_EQ(vert_ring(*m, 0), (ids{1, 2, 3, 4}));
  m->vert_adj_faces(0, out);
  EXPECT_EQ(to_vec(out), (ids{0, 1}));
  m->vert_adj_edges(0, out);
  EXPECT_EQ(to_vec(out), (ids{0, 1, 2, 3}));
  check_connectivity(*m, true);
}

TEST(HalfedgeMesh, IsolatedVertexAndMissingAdjacency)
{
  // Two triangles sharing edge (1, 2), a far triangle, and vertex 7 unused.
  auto m = halfedge_of(8, {{0, 1, 2}, {2, 1, 3}, {4, 5, 6}}, 3);
  ASSERT_FALSE(m->is_error);
  EXPECT_EQ(m->vert_flag[7], ISOLATE_FLAG);
  EXPECT_EQ(m->vert_adj_halfedge(7), NONE);
  EXPECT_EQ(m->adj_verts_halfedge(7, 0), NONE);
  EXPECT_EQ(m->adj_verts_halfedge(0, 7), NONE);
  id_matrix out(4, 1);
  for (auto query : {&halfedge_mesh::vert_adj_halfedges, &halfedge_mesh::vert_adj_edges, &halfedge_mesh::vert_adj_verts,
                     &halfedge_mesh::vert_adj_faces}) {
    EXPECT_EQ(((*m).*query)(7, out), 0);
    EXPECT_EQ(out.size(), 0);
  }
  EXPECT_EQ(m->adj_faces_edge(0, 2), NONE);
  EXPECT_EQ(m->adj_verts_edge(0, 3), NONE);
  const std::size_t shared = m->adj_faces_halfedge(0, 1);
  EXPECT_EQ(m->halfedge_target[shared], 2u);  // face 0 runs 1 -> 2
  EXPECT_EQ(m->adj_faces_edge(0, 1), shared >> 1);
  EXPECT_EQ(m->adj_verts_edge(1, 2), shared >> 1);
  EXPECT_EQ(m->adj_verts_halfedge(2, 1), shared ^ 1);
  // First boundary side of face 0 in loop order: the loop starts on edge
  // (0, 1) = 0, whose other side has no face.
  EXPECT_EQ(m->adj_faces_halfedge(0, NONE), 0u);
  m->face_adj_faces(0, out);
  EXPECT_EQ(to_vec(out), (ids{1}));
  m->face_adj_edges(1, out);
  EXPECT_EQ(out.size(), 3);
  check_connectivity(*m, true);
}

TEST(HalfedgeMesh, FaceWithoutCornersHasNoLoop)
{
  auto m = halfedge_of(4, {{0, 1, 2}, {}, {0, 2, 3}});
  ASSERT_FALSE(m->is_error) << m->error_log;
  EXPECT_EQ(m->face_halfedge[1], NONE);
  EXPECT_EQ(m->face_flag[1], 0);
  id_matrix out;
  m->face_adj_halfedges(1, out);
  EXPECT_EQ(out.size(), 0);
  double c[3] = {7, 7, 7};
  EXPECT_EQ(m->cal_face_center(1, c), 1);
  EXPECT_EQ(c[0], 7);
  EXPECT_EQ(m->cal_face_area(1), 0.0);
}

TEST(HalfedgeMesh, QuadMeshAndNames)
{
  auto v = dummy_verts(6);
  auto f = make_ids({0, 1, 2, 3, 1, 4, 5, 2});
  auto fs = make_ids({0, 4, 8});
  quad_mesh q(v, f, fs);
  ASSERT_FALSE(q.is_error);
  EXPECT_EQ(q.mesh_name(), "Q");
  EXPECT_EQ(q.valence, 4u);
  EXPECT_EQ(q.edges_num, 7u);
  check_connectivity(q, true);
  tri_mesh t(v, f, fs);
  EXPECT_TRUE(t.is_error);
  EXPECT_EQ(t.mesh_name(), "T");
  EXPECT_EQ(t.error_log, "-- [ ERROR ] only triangle meshes are accepted: face 0 has 4 corners\n");
}

TEST(HalfedgeMesh, RealMeshesKeepEveryRule)
{
  for (const char* name :
       {"tetrahedron.off", "cube.off", "open_cube.off", "degtri_sliding.off", "part1.off", "bunny_npm.off"}) {
    SCOPED_TRACE(name);
    tess_test::output_capture cap;
    auto m = tolv::mesh::create_mesh<tri_mesh>(tess_test::test_data(std::string("meshes/") + name));
    cap.stop();
    ASSERT_TRUE(m);
    check_connectivity(*m, true);
  }
}

// ---------------------------------------------------------------------------
// Measures

TEST(HalfedgeMesh, FaceMeasures)
{
  auto m = tri_of(make_verts({0, 0, 0, 2, 0, 0, 0, 2, 0, 1, 1, 0, 5, 5, 5}), {{0, 1, 2}, {0, 1, 3}, {4, 4, 4}});
  // Face 2 repeats a vertex: not a mesh. Measure the first two on their own.
  EXPECT_TRUE(m->is_error);
  m = tri_of(make_verts({0, 0, 0, 2, 0, 0, 0, 2, 0, 1, 0, 0}), {{0, 1, 2}, {0, 3, 1}});
  ASSERT_FALSE(m->is_error) << m->error_log;
  pelmora::matrix::matrix<double> a;
  EXPECT_DOUBLE_EQ(m->cal_face_directed_area(0, a), 2.0);
  EXPECT_EQ(to_vec(a), (std::vector<double>{0, 0, 2}));
  EXPECT_DOUBLE_EQ(m->cal_face_area(0), 2.0);
  pelmora::matrix::matrix<double> n(3, 1);
  n(2) = -3.0;
  EXPECT_DOUBLE_EQ(m->cal_face_project_area(0, n), -6.0);
  m->cal_face_norm(0, a);
  EXPECT_EQ(to_vec(a), (std::vector<double>{0, 0, 1}));
  // Face 1 is flat on a line: zero area, zero normal.
  EXPECT_EQ(m->cal_face_area(1), 0.0);
  m->cal_face_norm(1, a);
  EXPECT_EQ(to_vec(a), (std::vector<double>{0, 0, 0}));
  pelmora::matrix::matrix<double> c;
  EXPECT_EQ(m->cal_face_center(0, c), 0);
  EXPECT_DOUBLE_EQ(c(0), 2.0 / 3);
  EXPECT_DOUBLE_EQ(c(1), 2.0 / 3);
  EXPECT_EQ(c(2), 0.0);
}

TEST(HalfedgeMesh, QuadAreaIsAFanFromTheFirstCorner)
{
  auto v = make_verts({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0});
  auto f = make_ids({0, 1, 2, 3});
  auto fs = make_ids({0, 4});
  quad_mesh q(v, f, fs);
  ASSERT_FALSE(q.is_error);
  EXPECT_DOUBLE_EQ(q.cal_face_area(0), 1.0);
}

TEST(HalfedgeMesh, VertexAngles)
{
  // A flat regular fan of six equilateral triangles around vertex 0.
  std::vector<double> xyz{0, 0, 0};
  std::vector<ids> fan;
  for (int i = 0; i < 6; ++i) {
    xyz.insert(xyz.end(), {std::cos(i * tolv::pi / 3), std::sin(i * tolv::pi / 3), 0.0});
    fan.push_back({0, 1 + static_cast<std::size_t>(i), 1 + static_cast<std::size_t>((i + 1) % 6)});
  }
  auto hex = tri_of(make_verts(xyz), fan);
  ASSERT_FALSE(hex->is_error);
  EXPECT_NEAR(hex->cal_vert_angle_defect(0), 0.0, 1e-12);
  EXPECT_EQ(hex->cal_vert_angle_defect(1), 0.0);  // boundary vertex
  // Every ring vertex of 0 is on the boundary: each pair adds nothing.
  EXPECT_EQ(hex->cal_vert_adj_faces_angle(0), 0.0);
  // Vertex 1 has the ring (2, 0, 6): pairs of two boundary vertices are skipped.
  EXPECT_NEAR(hex->cal_vert_adj_faces_angle(1), 2 * tolv::pi / 3, 1e-12);

  tess_test::output_capture cap;
  auto cube = tolv::mesh::create_mesh<tri_mesh>(tess_test::test_data("meshes/cube.off"));
  cap.stop();
  ASSERT_TRUE(cube);
  for (std::size_t v = 0; v < 8; ++v) EXPECT_NEAR(cube->cal_vert_angle_defect(v), tolv::pi / 2, 1e-12);

  // One right triangle: a ring of two vertices gives the single corner angle.
  auto one = tri_of(make_verts({0, 0, 0, 1, 0, 0, 0, 1, 0, 9, 9, 9}), {{0, 1, 2}});
  ASSERT_FALSE(one->is_error);
  EXPECT_NEAR(one->cal_vert_adj_faces_angle(0), tolv::pi / 2, 1e-15);
  EXPECT_EQ(one->cal_vert_adj_faces_angle(3), 0.0);
  EXPECT_NEAR(one->cal_vert_angle_defect(3), 2 * tolv::pi, 1e-15);  // isolated vertex
}

TEST(HalfedgeMesh, VertexAnglesStayFiniteOnDegenerateCorners)
{
  // Closed tetrahedron whose vertex 3 sits on vertex 0 (zero-length side),
  // and flat triangles whose corner vectors are parallel up to rounding.
  auto m = tri_of(make_verts({0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0}), {{0, 1, 2}, {0, 3, 1}, {0, 2, 3}, {1, 3, 2}});
  ASSERT_FALSE(m->is_error);
  for (std::size_t v = 0; v < 4; ++v) {
    EXPECT_TRUE(std::isfinite(m->cal_vert_angle_defect(v))) << v;
    EXPECT_TRUE(std::isfinite(m->cal_vert_adj_faces_angle(v))) << v;
  }
  for (int k = 1; k < 40; ++k) {
    const double s = 0.1 * k, t = 0.37 * k;
    auto flat = tri_of(make_verts({0.1, 0.2, 0.3, 0.1 + s * 0.3, 0.2 + s * 0.7, 0.3 + s * 0.11, 0.1 + t * 0.3,
                                   0.2 + t * 0.7, 0.3 + t * 0.11}),
                       {{0, 1, 2}, {0, 2, 1}});
    ASSERT_FALSE(flat->is_error);
    EXPECT_TRUE(std::isfinite(flat->cal_vert_angle_defect(0))) << k;
    EXPECT_TRUE(std::isfinite(flat->cal_vert_adj_faces_angle(0))) << k;
  }
}

}  // namespace
