#include "mesh/graph_alg.hpp"

#include <cfloat>
#include <deque>

namespace tolv {
namespace graph {
namespace {

// prev may be null: the distances-only form.
void label_correcting_search(const adj_list& graph, const std::vector<size_t>& node_mask, size_t source,
                             std::vector<double>& dist, std::vector<size_t>* prev)
{
  const size_t n = graph.nodes_num;
  std::deque<size_t> queue;
  queue.push_back(source);
  dist.assign(n, DBL_MAX);
  if (prev) prev->resize(n, 0);
  dist[source] = 0;

  // A node is expanded again only when its distance dropped since its last
  // expansion; stale queued copies cost one test.
  std::vector<char> done(n, 0);
  while (!queue.empty()) {
    const size_t u = queue.front();
    queue.pop_front();
    if (done[u]) continue;
    done[u] = 1;
    for (const adj_edge& e : graph.adj_edges[u]) {
      const size_t v = e.target;
      if (node_mask[v] != 0) continue;
      const double d = dist[u] + e.weight;
      if (dist[v] > d) {
        dist[v] = d;
        if (prev) (*prev)[v] = u;
        queue.push_back(v);
        done[v] = 0;
      }
    }
  }
}

}  // namespace

int fast_shortest_path_alg(const adj_list& graph, const std::vector<size_t>& node_mask, size_t source,
                           std::vector<double>& dist, std::vector<size_t>& prev)
{
  label_correcting_search(graph, node_mask, source, dist, &prev);
  return 0;
}

int fast_shortest_path_alg(const adj_list& graph, const std::vector<size_t>& node_mask, size_t source,
                           std::vector<double>& dist)
{
  label_correcting_search(graph, node_mask, source, dist, nullptr);
  return 0;
}

}  // namespace graph
}  // namespace tolv
