/*
 * Checks fast_shortest_path_alg on small weighted adjacency lists. Each test reads the dist and
 * prev vectors it fills from a source node: how a shorter path found later takes over, how masked
 * nodes are treated, how ties are settled, and what happens to nodes that are never reached.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <vector>

#include "mesh/graph_alg.hpp"

using tolv::graph::adj_list;
using tolv::graph::fast_shortest_path_alg;

namespace {

// nodes_num comes from the number of lists, so list i holds node i's edges as (neighbour, length)
// pairs.
adj_list make_graph(std::vector<std::vector<tolv::graph::adj_edge>> lists)
{
  adj_list g;
  g.nodes_num = lists.size();
  g.adj_edges = std::move(lists);
  return g;
}

// 0 -2- 1 -3- 2, and a direct edge 0 -10- 2.
adj_list triangle() { return make_graph({{{1, 2}, {2, 10}}, {{0, 2}, {2, 3}}, {{0, 10}, {1, 3}}}); }

}  // namespace

TEST(ShortestPath, SingleNode)
{
  std::vector<double> dist;
  std::vector<size_t> prev;
  EXPECT_EQ(fast_shortest_path_alg(make_graph({{}}), {0}, 0, dist, prev), 0);
  EXPECT_EQ(dist, std::vector<double>{0});
  EXPECT_EQ(prev, std::vector<size_t>{0});
}

TEST(ShortestPath, LaterShorterPathReplacesPredecessor)
{
  std::vector<double> dist;
  std::vector<size_t> prev;
  // Node 2 is first reached straight from 0 at 10, then through 1 at 2 + 3 = 5, so its predecessor
  // becomes 1.
  fast_shortest_path_alg(triangle(), {0, 0, 0}, 0, dist, prev);
  EXPECT_EQ(dist, (std::vector<double>{0, 2, 5}));
  EXPECT_EQ(prev, (std::vector<size_t>{0, 0, 1}));

  std::vector<double> dist_only;
  fast_shortest_path_alg(triangle(), {0, 0, 0}, 0, dist_only);
  EXPECT_EQ(dist_only, dist);
}

TEST(ShortestPath, MaskedNodeIsNeverPassed)
{
  std::vector<double> dist;
  std::vector<size_t> prev;
  fast_shortest_path_alg(triangle(), {0, 1, 0}, 0, dist, prev);
  EXPECT_EQ(dist, (std::vector<double>{0, DBL_MAX, 10}));
  EXPECT_EQ(prev[2], 0u);
}

TEST(ShortestPath, EqualLengthKeepsEarlierPredecessor)
{
  std::vector<double> dist;
  std::vector<size_t> prev;
  // Both 0-1-3 and 0-2-3 have length 2, and node 3 keeps predecessor 1, the one reached first.
  fast_shortest_path_alg(make_graph({{{1, 1}, {2, 1}}, {{3, 1}}, {{3, 1}}, {}}), {0, 0, 0, 0}, 0, dist, prev);
  EXPECT_EQ(dist[3], 2);
  EXPECT_EQ(prev[3], 1u);
}

TEST(ShortestPath, UnreachedNodesKeepTheirOldPredecessor)
{
  // Two components: 0-1 and 2-3. prev comes in with stale entries.
  const adj_list g = make_graph({{{1, 1}}, {{0, 1}}, {{3, 1}}, {{2, 1}}});
  std::vector<double> dist;
  // prev is one entry short. It grows to four nodes with 0 in the new entry, while unreached nodes
  // 2 and 3 stay at DBL_MAX.
  std::vector<size_t> prev{7, 7, 7};
  fast_shortest_path_alg(g, {0, 0, 0, 0}, 0, dist, prev);
  EXPECT_EQ(dist, (std::vector<double>{0, 1, DBL_MAX, DBL_MAX}));
  EXPECT_EQ(prev, (std::vector<size_t>{7, 0, 7, 0}));
}
