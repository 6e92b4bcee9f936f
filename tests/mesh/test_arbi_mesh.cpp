// Directed sides, edge numbering and queries of the arbitrary polygon mesh.
#include "mesh/surface_mesh_arbi.hpp"
#include "tests/mesh/mesh_test_util.hpp"

#include <gtest/gtest.h>

namespace {

using namespace mesh_test;
using tolv::mesh::arbi_surf_mesh;
using tolv::mesh::ISOLATE_FLAG;

std::shared_ptr<arbi_surf_mesh> arbi_of(std::size_t nv, const std::vector<ids>& faces)
{
  auto v = dummy_verts(nv);
  auto f = make_ids(flat(faces));
  auto fs = make_ids(starts_of(faces));
  return std::make_shared<arbi_surf_mesh>(v, f, fs);
}

TEST(ArbiSurfMesh, TwoQuadsNumberEdgesByFirstDirectedSide)
{
  // Directed sides taken by start vertex in face order are 0->1, 1->2, 1->4, 2->3, 2->1, 3->0,
  // 4->5, 5->2, and each new undirected edge takes the next id, which yields the table below.
  auto m = arbi_of(6, {{0, 1, 2, 3}, {1, 4, 5, 2}});
  ASSERT_FALSE(m->is_error);
  EXPECT_EQ(m->valence, 4u);
  EXPECT_EQ(m->edges_num, 7u);
  const std::map<std::pair<std::size_t, std::size_t>, std::size_t> expected_ids = {
      {{0, 1}, 0}, {{1, 2}, 1}, {{1, 4}, 2}, {{2, 3}, 3}, {{0, 3}, 4}, {{4, 5}, 5}, {{2, 5}, 6}};
  for (const auto& [ends, id] : expected_ids) {
    EXPECT_EQ(m->adj_verts_edge(ends.first, ends.second), id);
    EXPECT_EQ(m->adj_verts_edge(ends.second, ends.first), id);
  }
  EXPECT_EQ(m->edge_verts, (ids{0, 1, 1, 2, 1, 4, 2, 3, 0, 3, 4, 5, 2, 5}));
  // Each side of the two quads runs a different way, so all 8 are distinct even though the shared
  // edge 1-2 appears in both directions.
  EXPECT_EQ(m->directed_sides_num, 8u);
  // Only face 1 runs 2->1; no face has a side 3->1.
  EXPECT_EQ(m->faces_on_side(2, 1), (ids{1}));
  EXPECT_EQ(m->faces_on_side(3, 1), ids{});
  // Only edge 1, the shared (1, 2), lies on two faces; the other six are boundary edges.
  for (std::size_t e = 0; e < 7; ++e) EXPECT_EQ(m->is_bound_edge(e), e != 1) << e;
  pelmora::matrix::matrix<unsigned long> out;
  EXPECT_EQ(m->vert_adj_verts(1, out), 0);
  EXPECT_EQ(to_vec(out), (ids{0, 2, 4}));
  EXPECT_EQ(m->vert_edges[1], (ids{0, 1, 2}));
  EXPECT_EQ(m->adj_verts_edge(3, 0), 4u);
  // Vertices 0 and 5 share no side, so the lookup returns the invalid id.
  EXPECT_EQ(m->adj_verts_edge(0, 5), NONE);
  EXPECT_EQ(m->edge_adj_verts(6, out), 0);
  EXPECT_EQ(to_vec(out), (ids{2, 5}));
  EXPECT_EQ(m->mesh_name(), "unknown");
}

TEST(ArbiSurfMesh, AcceptsWhatHalfEdgesCannotHold)
{
  // Two faces along 0 -> 1 the same way: accepted, not a boundary edge.
  auto same_way = arbi_of(4, {{0, 1, 2}, {0, 1, 3}});
  ASSERT_FALSE(same_way->is_error);
  EXPECT_EQ(same_way->faces_on_side(0, 1), (ids{0, 1}));
  EXPECT_FALSE(same_way->is_bound_edge(same_way->adj_verts_edge(0, 1)));
  // A face using one edge twice in opposite directions, a repeated vertex
  // and a one-corner face: one distinct face on the edge is a boundary.
  auto folded = arbi_of(3, {{0, 1, 0, 2}, {2}});
  ASSERT_FALSE(folded->is_error) << folded->error_log;
  EXPECT_EQ(folded->valence, NONE);
  EXPECT_TRUE(folded->is_bound_edge(folded->adj_verts_edge(0, 1)));
  const std::size_t loop = folded->adj_verts_edge(2, 2);
  ASSERT_NE(loop, NONE);
  EXPECT_EQ(folded->vert_edges[2], (ids{1, loop, loop}));  // edge (0, 2), then the loop twice
  pelmora::matrix::matrix<unsigned long> out;
  folded->vert_adj_verts(2, out);
  // The loop at 2 adds no neighbour: vertex 2 lists only 0.
  EXPECT_EQ(to_vec(out), (ids{0}));
}

TEST(ArbiSurfMesh, IsolatedVertexAndOutOfRangeQueries)
{
  auto m = arbi_of(5, {{0, 1, 2}, {2, 1, 3}});
  ASSERT_FALSE(m->is_error);
  // Vertex 4 is used by no face, so only it carries the isolate flag.
  EXPECT_EQ(m->vert_flag, (std::vector<unsigned char>{0, 0, 0, 0, ISOLATE_FLAG}));
  EXPECT_EQ(m->face_flag, (std::vector<unsigned char>{0, 0}));
  pelmora::matrix::matrix<unsigned long> out(3, 1);
  out(0) = 42;
  // The success path for an isolated vertex resizes out to 0 x 1, discarding the preset 3 rows and
  // the 42.
  EXPECT_EQ(m->vert_adj_verts(4, out), 0);
  EXPECT_EQ(out.rows(), 0);
  EXPECT_EQ(out.cols(), 1);
  out.resize(3, 1);
  out(0) = 42;
  // edges_num is one past the last valid edge id; an out-of-range query returns the code and
  // leaves out unchanged, as the 42 shows.
  EXPECT_EQ(m->edge_adj_verts(m->edges_num, out), tolv::mesh::surface_mesh_code::out_of_range);
  EXPECT_EQ(out(0), 42u);
  EXPECT_EQ(m->vert_adj_verts(5, out), tolv::mesh::surface_mesh_code::out_of_range);
  EXPECT_EQ(out(0), 42u);
}

TEST(ArbiSurfMesh, RejectsVertexIdsOutOfRange)
{
  auto m = arbi_of(3, {{0, 1, 2}, {2, 1, 7, 0}});
  EXPECT_TRUE(m->is_error);
  // The message names the face index, the bad id and the vertex count, ends with a newline, and
  // sets is_error.
  EXPECT_EQ(m->error_log, "-- [ ERROR ] face 1 has vertex id 7, out of range for 3 vertices.\n");
}

}  // namespace
