/*
 * Turns flat vertex-id pair lists into an ordered edge set, from which vertex degrees or neighbour
 * lists follow; reversed or repeated pairs collapse into one set entry.
 */
#include "extract/edge_graph.hpp"

#include <algorithm>

namespace tolv {
namespace morse {

void insert_pairs(const std::vector<size_t>& flat, edge_set& edges)
{
  // An odd last entry has no partner and is skipped; e.g. {5, 2, 7} gives only (2, 5).
  for (size_t i = 0; i + 1 < flat.size(); i += 2)
    edges.emplace(std::min(flat[i], flat[i + 1]), std::max(flat[i], flat[i + 1]));
}

int set_bf_degree(const edge_set& edges, std::unordered_map<size_t, size_t>& degree)
{
  for (const auto& e : edges) {
    ++degree[e.first];
    ++degree[e.second];
  }
  return 0;
}

int build_edges_graph(const edge_set& edges, edges_graph& graph)
{
  for (const auto& e : edges) {
    graph[e.first].push_back(e.second);
    graph[e.second].push_back(e.first);
  }
  return 0;
}

}  // namespace morse
}  // namespace tolv
