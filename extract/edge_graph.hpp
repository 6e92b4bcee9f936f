#pragma once
// Edge sets and edge graphs of the singular-region code: vertex-id pairs
// with the smaller id first in an ordered set, and hash maps from a vertex to
// its neighbours.
#include <cstddef>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tolv {
namespace morse {

typedef std::set<std::pair<size_t, size_t>> edge_set;
typedef std::unordered_map<size_t, std::vector<size_t>> edges_graph;

// Inserts the pairs (entries 2i, 2i + 1) of a flat list, smaller id first.
void insert_pairs(const std::vector<size_t>& flat, edge_set& edges);

// For each pair in order, adds 1 to the degree of both ends (not cleared).
int set_bf_degree(const edge_set& edges, std::unordered_map<size_t, size_t>& degree);

// For each pair (a, b) in order, appends b to a's list and a to b's (not
// cleared).
int build_edges_graph(const edge_set& edges, edges_graph& graph);

}  // namespace morse
}  // namespace tolv
