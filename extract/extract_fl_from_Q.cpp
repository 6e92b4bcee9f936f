/*
 * Turns chains of feature edges into quad edges. The feature pairs become a vertex-adjacency
 * graph, and each walk starts at a quad vertex, records the quad vertices it passes in order, and
 * joins each to the next. All walks share one visited set, so the inner vertices of a chain are
 * walked only once.
 */
#include "extract/extract_fl_from_Q.hpp"

#include <iostream>
#include <unordered_map>
#include <unordered_set>

#include "extract/edge_graph.hpp"

namespace tolv {
namespace morse {

int extract_fl_from_Q(const tolv::tri_mesh&, const std::vector<size_t>& feature_pairs, const std::vector<size_t>& quads,
                      std::vector<size_t>& quad_feature_edges)
{
  edge_set pairs;
  insert_pairs(feature_pairs, pairs);
  const std::unordered_set<size_t> quad_verts(quads.begin(), quads.end());
  edges_graph graph;
  build_edges_graph(pairs, graph);
  if (feature_pairs.empty()) return 0;

  std::unordered_set<size_t> visited;
  std::vector<size_t> chain;
  for (const auto& node : graph) {
    const size_t v = node.first;
    // A quad vertex inside a chain (two neighbours) that an earlier walk already passed is not
    // restarted; vertices with one or three or more neighbours start walks even when visited.
    if (node.second.size() == 2 && visited.count(v)) continue;
    if (!quad_verts.count(v)) continue;
    visited.insert(v);
    for (size_t n : node.second) {
      chain.assign({v, n});
      size_t prev = v, cur = n;
      while (!visited.count(cur)) {
        visited.insert(cur);
        const auto it = graph.find(cur);
        if (it == graph.end()) {
          std::cerr << "# [ ERROR ] cannot find the corresponding vertex !" << std::endl;
          return quad_fl_code::no_vertex;
        }
        // A vertex with other than two neighbours ends the chain, but it was already pushed, so it
        // stays as the chain's last entry.
        if (it->second.size() != 2) break;
        const size_t next = it->second[0] != prev ? it->second[0] : it->second[1];
        chain.push_back(next);
        prev = cur;
        cur = next;
      }
      bool have_last = false;
      size_t last = 0;
      for (size_t u : chain) {
        if (!quad_verts.count(u)) continue;
        if (have_last) quad_feature_edges.insert(quad_feature_edges.end(), {last, u});
        last = u;
        have_last = true;
      }
    }
  }
  return 0;
}

}  // namespace morse
}  // namespace tolv
