#pragma once
// Weighted adjacency lists and single-source shortest distances on them.
#include <cstddef>
#include <vector>

namespace tolv {
namespace graph {

struct adj_edge {
  size_t target;
  double weight;
};

// An undirected graph stores each edge in the lists of both end nodes.
struct adj_list {
  size_t nodes_num = 0;
  std::vector<std::vector<adj_edge>> adj_edges;
};

// Label-correcting search with a first-in first-out queue. dist is resized to
// nodes_num and set to DBL_MAX except dist[source] = 0. prev is resized to
// nodes_num keeping its present entries (new entries 0); a node's entry is
// written only when its distance strictly drops, so unreached nodes and the
// source keep their old entry. Nodes with a non-zero node_mask entry are never
// entered. The source must be below nodes_num and node_mask must have
// nodes_num entries. Weights must not form a reachable negative cycle.
// Returns 0.
int fast_shortest_path_alg(const adj_list& graph, const std::vector<size_t>& node_mask, size_t source,
                           std::vector<double>& dist, std::vector<size_t>& prev);

// The same search without predecessors.
int fast_shortest_path_alg(const adj_list& graph, const std::vector<size_t>& node_mask, size_t source,
                           std::vector<double>& dist);

}  // namespace graph
}  // namespace tolv
