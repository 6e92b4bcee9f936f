/*
 * Checks that a face list (one face per column, k vertex ids each) is an oriented manifold before
 * a quad mesh is written. find_edge_defects sorts every side by its unordered vertex pair and
 * counts how many faces hold each pair and in which direction. find_vertex_defects uses a
 * union-find set to join face corners at shared sides into fans, then counts the fans at each
 * vertex. check_quad_mesh_output runs the edge check first and runs the vertex check only on a
 * mesh that passes it.
 */
#include "mesh/quad_mesh_check.hpp"

#include <algorithm>
#include <iostream>
#include <tuple>
#include <vector>

#include "mesh/union_find_set.hpp"

namespace tolv {
namespace mesh {

edge_defects find_edge_defects(const idmat& faces)
{
  const long k = faces.rows();
  std::vector<std::tuple<std::size_t, std::size_t, bool>> sides;  // (low, high, runs low -> high)
  sides.reserve(static_cast<std::size_t>(faces.size()));
  for (long f = 0; f < faces.cols(); ++f) {
    for (long j = 0; j < k; ++j) {
      const std::size_t a = faces(j, f), b = faces((j + 1) % k, f);
      sides.emplace_back(std::min(a, b), std::max(a, b), a < b);
    }
  }
  // Sorting brings all copies of a side together, by low id then high id, so the first defect
  // recorded is the smallest pair.
  std::sort(sides.begin(), sides.end());
  edge_defects d;
  for (std::size_t i = 0; i < sides.size();) {
    const std::size_t lo = std::get<0>(sides[i]), hi = std::get<1>(sides[i]);
    std::size_t j = i, forward = 0;
    for (; j < sides.size() && std::get<0>(sides[j]) == lo && std::get<1>(sides[j]) == hi; ++j)
      forward += std::get<2>(sides[j]) ? 1 : 0;
    const std::size_t n = j - i;
    // For example, three faces on side 4-7 give n = 3, and two faces both running 4 to 7 give n =
    // 2 with forward = 2. A proper shared side has n = 2 and forward = 1. Only the first defect's
    // data is kept, while count keeps counting.
    if ((n > 2 || forward > 1 || n - forward > 1) && d.count++ == 0) {
      d.a = lo;
      d.b = hi;
      d.faces = n;
    }
    i = j;
  }
  return d;
}

vertex_defects find_vertex_defects(const idmat& faces)
{
  const std::size_t k = static_cast<std::size_t>(faces.rows()), m = static_cast<std::size_t>(faces.cols());
  std::size_t nv = 0;
  // Ids are taken as 0 up to the largest id, so count below has one slot per possible id.
  for (long i = 0; i < faces.size(); ++i) nv = std::max(nv, faces(i) + 1);
  // Corner k f + j is corner j of face f. Two faces sharing an edge join
  // their corners at both ends of it.
  std::vector<std::tuple<std::size_t, std::size_t, std::size_t>> sides;  // (low, high, corner at its start)
  sides.reserve(k * m);
  for (std::size_t f = 0; f < m; ++f)
    for (std::size_t j = 0; j < k; ++j) {
      const std::size_t a = faces(j, f), b = faces((j + 1) % k, f);
      sides.emplace_back(std::min(a, b), std::max(a, b), k * f + j);
    }
  std::sort(sides.begin(), sides.end());
  tolv::union_find_set fans(k * m);
  // The corner of side s's face at vertex v (the side's start or its end).
  const auto corner_at = [&](std::size_t c, std::size_t v) {
    // A side starting at corner c runs from that corner's vertex to the next corner's. If v is not
    // the start, it is the end: corner (c % k + 1) % k of the same face.
    return faces(c % k, c / k) == v ? c : k * (c / k) + (c % k + 1) % k;
  };
  // Comparing each entry only with the next finds every shared side only when a side occurs at
  // most twice, which an edge-clean list guarantees.
  for (std::size_t i = 0; i + 1 < sides.size(); ++i) {
    const auto& [lo, hi, c] = sides[i];
    const auto& [lo2, hi2, c2] = sides[i + 1];
    if (lo != lo2 || hi != hi2) continue;
    // The two faces' corners at each end of the shared side join one fan.
    fans.set_union(corner_at(c, lo), corner_at(c2, lo));
    fans.set_union(corner_at(c, hi), corner_at(c2, hi));
  }
  std::vector<std::size_t> count(nv, 0);
  for (std::size_t c = 0; c < k * m; ++c)
    if (fans.find(c) == c) ++count[faces(c % k, c / k)];
  vertex_defects d;
  for (std::size_t v = 0; v < nv; ++v)
    if (count[v] > 1 && d.count++ == 0) {
      d.vertex = v;
      d.fans = count[v];
    }
  return d;
}

int check_quad_mesh_output(const idmat& quads, const std::string& file)
{
  // A matrix without 4 rows is also reported as holding no quad.
  if (quads.cols() == 0 || quads.rows() != 4) {
    std::cerr << "# [ ERROR ] no quad is left: the quad mesh is empty; " << file << " is not written." << std::endl;
    return check_quad_mesh_code::no_quad;
  }
  const edge_defects d = find_edge_defects(quads);
  // The vertex check runs only on an edge-clean mesh, which its pairing of adjacent sides needs.
  if (d.count == 0) {
    const vertex_defects v = find_vertex_defects(quads);
    if (v.count == 0) return 0;
    std::cerr << "# [ ERROR ] the quad mesh is not manifold: vertex " << v.vertex << " joins " << v.fans
              << " fans of quads; " << v.count << (v.count == 1 ? " vertex joins" : " vertices join") << " several; "
              << file << " is not written." << std::endl;
    return check_quad_mesh_code::not_manifold;
  }
  std::cerr << "# [ ERROR ] the quad mesh is not manifold: edge " << d.a << "-" << d.b << " is in " << d.faces
            << (d.faces > 2 ? " quads" : " quads that run it the same way") << "; " << d.count
            << (d.count == 1 ? " edge is" : " edges are") << " in more than two quads or run the same way by two; "
            << file << " is not written." << std::endl;
  return check_quad_mesh_code::not_manifold;
}

}  // namespace mesh
}  // namespace tolv
