/*
 * Joins a regular quad mesh and a singular-region quad mesh into one indexed quad mesh with its
 * feature edges. Region vertices get ids after the regular ones, and vertex pairs listed as the
 * same point are joined with a union-find set. Quads and feature edges are then rewritten to each
 * set's representative. Vertices no quad uses are compacted away, and feature edges are
 * deduplicated through clean_edges.
 */
#include "extract/merge_quads.hpp"

#include <algorithm>
#include <iostream>
#include <set>
#include <utility>

#include "mesh/union_find_set.hpp"

namespace tolv::morse {

template <class M>
int clean_edges(M& edges)
{
  if (edges.size() == 0) return 0;
  std::set<std::pair<size_t, size_t>> pairs;
  // The loop reads only complete pairs, so a trailing odd entry is ignored.
  for (size_t i = 0, n = edges.size(); i + 1 < n; i += 2) {
    const size_t a = edges(i), b = edges(i + 1);
    // Storing (min, max) makes (3,1) and (1,3) one key, and the set yields the pairs in ascending
    // order.
    pairs.emplace(std::min(a, b), std::max(a, b));
  }
  edges.resize(2 * pairs.size(), 1);
  size_t k = 0;
  for (const auto& p : pairs) {
    edges(k++) = p.first;
    edges(k++) = p.second;
  }
  return 0;
}

template int clean_edges<idmat>(idmat&);

int merge_quads(const std::vector<double>& qv_coords, const std::vector<size_t>& quads,
                const std::vector<size_t>& quad_bf, const std::vector<double>& sr_verts,
                const std::vector<size_t>& sr_quads, const std::vector<size_t>& /*sr_fl*/,
                std::unordered_map<size_t, size_t>& sr_vert_to_qv, const std::vector<size_t>& sr_quad_fl,
                const std::unordered_map<size_t, size_t>& sr_merged, dmat& QV, idmat& Q, idmat& QF)
{
  // Merged ids: regular vertices keep theirs, region vertices get the next
  // free ones unless they end a bounding path.
  const size_t d = qv_coords.size() / 3;
  // c is the next free id. For example, with d = 10, a region vertex not yet mapped gets 10, while
  // one already mapped to regular vertex 3 keeps 3.
  size_t c = d;
  for (const size_t s : sr_quads)
    if (sr_vert_to_qv.emplace(s, c).second) ++c;
  // Both ends of a merged pair need an id so the union-find set can join them, even if no quad
  // uses them.
  for (const auto& kv : sr_merged) {
    if (sr_vert_to_qv.emplace(kv.first, c).second) ++c;
    if (sr_vert_to_qv.emplace(kv.second, c).second) ++c;
  }

  dmat V(3, c);
  std::copy(qv_coords.begin(), qv_coords.begin() + 3 * d, V.data());
  for (const auto& si : sr_vert_to_qv) {
    // Ids below d are bounding-path ends, which already hold regular coordinates.
    if (si.second < d) continue;
    for (size_t r = 0; r < 3; ++r) V(r, si.second) = sr_verts[3 * si.first + r];
  }
  std::cout << "-- SR bound merged verts pair: " << sr_merged.size() << std::endl;

  // Joined vertices: the set keeps v's representative.
  tolv::union_find_set uf(c);
  for (const auto& kv : sr_merged) {
    const size_t a = uf.find(sr_vert_to_qv.at(kv.first));
    const size_t b = uf.find(sr_vert_to_qv.at(kv.second));
    // This links root a under root b, so later finds return b's representative.
    if (a != b) uf.parent[a] = b;
  }

  const size_t qr = quads.size() / 4, qs = sr_quads.size() / 4;
  idmat quad(4, qr + qs);
  std::copy(quads.begin(), quads.begin() + 4 * qr, quad.data());
  for (size_t j = 0; j < 4 * qs; ++j) quad(4 * qr + j) = sr_vert_to_qv.at(sr_quads[j]);
  // After this, vertices that were joined share one id in every quad.
  for (size_t k = 0, n = quad.size(); k < n; ++k) quad(k) = uf.find(quad(k));

  const size_t er = quad_bf.size() / 2, es = sr_quad_fl.size() / 2;
  std::cout << "-- fl number (RR/SR): " << er << " / " << es << std::endl;
  idmat fl(2, er + es);
  std::copy(quad_bf.begin(), quad_bf.begin() + 2 * er, fl.data());
  // none marks a region feature end without a merged id. It is at least c, so it skips find,
  // misses new_id below, and its pair is dropped.
  constexpr size_t none = static_cast<size_t>(-1);
  for (size_t j = 0; j < 2 * es; ++j) {
    const auto it = sr_vert_to_qv.find(sr_quad_fl[j]);
    fl(2 * er + j) = it == sr_vert_to_qv.end() ? none : it->second;
  }
  for (size_t k = 0, n = fl.size(); k < n; ++k)
    if (fl(k) < c) fl(k) = uf.find(fl(k));

  // Compaction: the vertices the quads use, numbered in the map's order.
  std::unordered_map<size_t, size_t> new_id;
  for (size_t k = 0, n = quad.size(); k < n; ++k) new_id.emplace(quad(k), 0);
  size_t K = 0;
  // Ids follow the hash map's iteration order, not ascending vertex order.
  for (auto& kv : new_id) kv.second = K++;
  dmat verts(3 * K, 1);
  for (const auto& kv : new_id)
    for (size_t r = 0; r < 3; ++r) verts(3 * kv.second + r) = V(r, kv.first);
  for (size_t k = 0, n = quad.size(); k < n; ++k) quad(k) = new_id.at(quad(k));

  // A feature pair whose end no kept quad uses cannot be placed on the mesh:
  // it is dropped rather than tied to some other vertex.
  size_t kept = 0, dropped = 0;
  // kept never exceeds j, so writing in place only overwrites pairs already read.
  for (size_t j = 0; j < er + es; ++j) {
    const auto a = new_id.find(fl(2 * j)), b = new_id.find(fl(2 * j + 1));
    if (a == new_id.end() || b == new_id.end()) {
      ++dropped;
      continue;
    }
    fl(2 * kept) = a->second;
    fl(2 * kept + 1) = b->second;
    ++kept;
  }
  if (dropped > 0)
    std::cout << "-- [ WARNING ] feature edges whose end is on no quad are dropped: " << dropped << std::endl;
  idmat edges(2 * kept, 1);
  std::copy(fl.data(), fl.data() + 2 * kept, edges.data());
  // clean_edges sorts and deduplicates the pairs as one column; the next line reshapes them to 2 x
  // e.
  if (edges.size() > 0) clean_edges(edges);
  edges.resize(2, edges.size() / 2);

  QV = std::move(verts);
  Q = std::move(quad);
  QF = std::move(edges);
  return 0;
}

}  // namespace tolv::morse
