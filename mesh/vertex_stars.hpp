#pragma once
// What lies round each vertex of a mesh, in compressed rows made by a
// counting sort: the entries of vertex v are star[start[v]] up to
// star[start[v + 1]], in element order, then corner order.
#include <cstddef>
#include <vector>

namespace tolv {
namespace mesh {

// n vertices; m elements of k corners each, corner j of element e at vertex
// id_of(e, j). Corner j of element e files value(e, j) under its vertex.
// Every id must be below n.
template <class IdOf, class Value>
void vertex_stars_of(std::size_t n, std::size_t m, std::size_t k, IdOf id_of, Value value,
                     std::vector<std::size_t>& start, std::vector<std::size_t>& star)
{
  start.assign(n + 1, 0);
  for (std::size_t e = 0; e < m; ++e)
    for (std::size_t j = 0; j < k; ++j) ++start[static_cast<std::size_t>(id_of(e, j)) + 1];
  for (std::size_t v = 0; v < n; ++v) start[v + 1] += start[v];
  star.resize(k * m);
  std::vector<std::size_t> fill(start.begin(), start.end() - 1);
  for (std::size_t e = 0; e < m; ++e)
    for (std::size_t j = 0; j < k; ++j) star[fill[static_cast<std::size_t>(id_of(e, j))]++] = value(e, j);
}

// As above with element e's vertex ids at ids[k e] .. ids[k e + k - 1]; the
// element itself is filed without a value.
template <class Id, class Value>
void vertex_stars(std::size_t n, std::size_t m, std::size_t k, const Id* ids, Value value,
                  std::vector<std::size_t>& start, std::vector<std::size_t>& star)
{
  vertex_stars_of(
      n, m, k, [ids, k](std::size_t e, std::size_t j) { return ids[k * e + j]; }, value, start, star);
}

template <class Id>
void vertex_stars(std::size_t n, std::size_t m, std::size_t k, const Id* ids, std::vector<std::size_t>& start,
                  std::vector<std::size_t>& star)
{
  vertex_stars(
      n, m, k, ids, [](std::size_t e, std::size_t) { return e; }, start, star);
}

}  // namespace mesh
}  // namespace tolv
