#include "post/delete_two_order_quads.hpp"

#include "mesh/mesh_factory.hpp"
#include "mesh/mesh_types.hpp"
#include "mesh/surface_mesh_tolv.hpp"
#include "mesh/union_find_set.hpp"

#include <algorithm>
#include <array>
#include <iostream>
#include <tuple>
#include <vector>

namespace tolv {
namespace morse {

namespace {

using quad = std::array<unsigned long, 4>;

quad quad_of(const idmat& F, std::size_t q) { return {F(0, q), F(1, q), F(2, q), F(3, q)}; }

// Last position of v in q (v occurs in q).
int position_in(const quad& q, unsigned long v)
{
  int p = 0;
  for (int k = 0; k < 4; ++k)
    if (q[k] == v) p = k;
  return p;
}

// Quads A and B that share the corner v (at A[i], B[j]) and both its sides,
// run opposite ways: v's two quads (v, a, x, b), (v, b, y, a). Into `one`,
// the quad (a, x, b, y) they make without v.
bool pair_round(const quad& A, int i, const quad& B, int j, quad& one)
{
  if (A[(i + 1) % 4] != B[(j + 3) % 4] || A[(i + 3) % 4] != B[(j + 1) % 4]) return false;
  one = {A[(i + 1) % 4], A[(i + 2) % 4], A[(i + 3) % 4], B[(j + 2) % 4]};
  return true;
}

void write_quads(const std::vector<quad>& quads, idmat& F)
{
  F.resize(4, static_cast<long>(quads.size()));
  for (std::size_t q = 0; q < quads.size(); ++q)
    for (int k = 0; k < 4; ++k) F(k, q) = quads[q][k];
}

// The buffers of the passes of a quad merge over F: a pass starts (begin)
// with each vertex's quads indexed, one entry per corner, quads ascending
// (those of v: entries[start[v]] .. entries[start[v + 1] - 1]), and nothing
// marked; it ends (end) with the removed quads replaced by the merged ones,
// false when it merged nothing.
struct merge_pass {
  std::vector<std::size_t> start, entries;
  std::vector<char> touched, removed;
  std::vector<quad> merged, kept;

  void begin(const idmat& F, unsigned long n)
  {
    const std::size_t m = F.size() / 4;
    start.assign(n + 1, 0);
    for (std::size_t i = 0; i < 4 * m; ++i) ++start[F(i) + 1];
    for (std::size_t v = 0; v < n; ++v) start[v + 1] += start[v];
    entries.assign(4 * m, 0);
    std::vector<std::size_t> fill(start.begin(), start.end() - 1);
    for (std::size_t q = 0; q < m; ++q)
      for (int k = 0; k < 4; ++k) entries[fill[F(k, q)]++] = q;
    touched.assign(n, 0);
    removed.assign(m, 0);
    merged.clear();
  }

  bool end(idmat& F)
  {
    if (merged.empty()) return false;
    kept.clear();
    for (std::size_t q = 0; q < removed.size(); ++q)
      if (!removed[q]) kept.push_back(quad_of(F, q));
    kept.insert(kept.end(), merged.begin(), merged.end());
    write_quads(kept, F);
    return true;
  }
};

// A vertex v in more than two quads (`qs`), some of which fold onto each
// other in pairs (v, a, x, b), (v, b, y, a), as an extraction leaves where
// sheets of quads overlap: each such pair is a closed fan of its own beside
// the vertex's other quads, so the vertex joins several fans (or its edges
// lie in more than two quads). Each pair becomes the quad (a, x, b, y), its
// corners marked touched (no other merge of the pass uses them). A
// surface has no such pair at a vertex of more than two quads, so the merge
// only mends meshes that are not one.
void merge_folded_pairs(const idmat& F, unsigned long v, const std::size_t* qs, std::size_t uses,
                        std::vector<char>& touched, std::vector<char>& removed, std::vector<quad>& merged)
{
  for (std::size_t u = 0; u + 1 < uses; ++u)
    if (qs[u] == qs[u + 1]) return;  // a quad using v twice
  std::vector<quad> around(uses);
  std::vector<int> at(uses);
  for (std::size_t u = 0; u < uses; ++u) {
    around[u] = quad_of(F, qs[u]);
    at[u] = position_in(around[u], v);
  }
  std::vector<char> paired(uses, 0);
  for (std::size_t u = 0; u < uses; ++u)
    for (std::size_t w = u + 1; w < uses && !paired[u]; ++w) {
      const quad &A = around[u], &B = around[w];
      quad one;
      if (paired[w] || !pair_round(A, at[u], B, at[w], one)) continue;
      paired[u] = paired[w] = 1;
      merged.push_back(one);
      removed[qs[u]] = removed[qs[w]] = 1;
      for (int k = 0; k < 4; ++k) touched[A[k]] = touched[B[k]] = 1;
    }
}

}  // namespace

int delete_two_order_quads(const id_set& fixed, unsigned long n, idmat& F)
{
  merge_pass p;
  for (;;) {
    p.begin(F, n);
    for (unsigned long v = 0; v < n; ++v) {
      if (p.touched[v] || p.start[v + 1] - p.start[v] != 2 || fixed.count(v)) continue;
      const std::size_t qa = p.entries[p.start[v]], qb = p.entries[p.start[v] + 1];
      // A quad using v twice: replacing it by itself would never end.
      if (qa == qb) continue;
      const quad A = quad_of(F, qa), B = quad_of(F, qb);
      for (int k = 0; k < 4; ++k) p.touched[A[k]] = p.touched[B[k]] = 1;
      quad one;
      if (pair_round(A, position_in(A, v), B, position_in(B, v), one)) {
        p.merged.push_back(one);
        p.removed[qa] = p.removed[qb] = 1;
      }
    }
    if (!p.end(F)) return 0;
  }
}

std::size_t merge_folded_quad_pairs(unsigned long n, idmat& F)
{
  std::size_t count = 0;
  merge_pass p;
  for (;;) {
    p.begin(F, n);
    for (unsigned long v = 0; v < n; ++v) {
      const std::size_t uses = p.start[v + 1] - p.start[v];
      if (!p.touched[v] && uses > 2)
        merge_folded_pairs(F, v, &p.entries[p.start[v]], uses, p.touched, p.removed, p.merged);
    }
    count += p.merged.size();
    if (!p.end(F)) return count;
  }
}

std::size_t drop_small_closed_parts(idmat& F, double share)
{
  const std::size_t m = F.size() / 4;
  // Quads joined across their shared sides; a side of one quad is an open
  // edge of its part.
  std::vector<std::tuple<unsigned long, unsigned long, std::size_t>> sides;
  sides.reserve(4 * m);
  for (std::size_t q = 0; q < m; ++q)
    for (int k = 0; k < 4; ++k) {
      const unsigned long a = F(k, q), b = F((k + 1) % 4, q);
      sides.emplace_back(std::min(a, b), std::max(a, b), q);
    }
  std::sort(sides.begin(), sides.end());
  tolv::union_find_set parts(m);
  std::vector<char> open(m, 0);
  for (std::size_t i = 0, j; i < sides.size(); i = j) {
    for (j = i + 1; j < sides.size() && std::get<0>(sides[j]) == std::get<0>(sides[i]) &&
                    std::get<1>(sides[j]) == std::get<1>(sides[i]);
         ++j)
      parts.unite_at_least(std::get<2>(sides[i]), std::get<2>(sides[j]));
    if (j - i == 1) open[std::get<2>(sides[i])] = 1;
  }
  std::vector<std::size_t> size(m, 0);
  std::vector<char> part_open(m, 0);
  for (std::size_t q = 0; q < m; ++q) {
    const std::size_t r = parts.find(q);
    ++size[r];
    part_open[r] = part_open[r] || open[q];
  }
  std::vector<quad> kept;
  for (std::size_t q = 0; q < m; ++q) {
    const std::size_t r = parts.find(q);
    if (part_open[r] || static_cast<double>(size[r]) >= share * static_cast<double>(m)) kept.push_back(quad_of(F, q));
  }
  const std::size_t dropped = m - kept.size();
  if (dropped > 0) write_quads(kept, F);
  return dropped;
}

int delete_double_quads(const id_set&, unsigned long, const idmat& F, idmat& out)
{
  const std::size_t m = F.size() / 4;
  std::vector<char> keep(m, 1);
  // (sorted vertex set, quad) of every quad with four distinct ids; equal
  // sets end up next to each other, quads ascending within a set.
  std::vector<std::pair<quad, std::size_t>> sets;
  sets.reserve(m);
  for (std::size_t q = 0; q < m; ++q) {
    quad s = quad_of(F, q);
    std::sort(s.begin(), s.end());
    if (s[0] == s[1] || s[1] == s[2] || s[2] == s[3]) {
      keep[q] = 0;
      continue;
    }
    sets.emplace_back(s, q);
  }
  std::sort(sets.begin(), sets.end());

  std::size_t odd_first = m;  // first quad of a face covered 3, 5, ... times
  for (std::size_t b = 0, e; b < sets.size(); b = e) {
    for (e = b + 1; e < sets.size() && sets[e].first == sets[b].first;) ++e;
    const std::size_t cover = e - b;
    if (cover == 1) continue;
    if (cover % 2 == 1) {
      odd_first = std::min(odd_first, sets[b].second);
      continue;
    }
    for (std::size_t k = b; k < e; ++k) keep[sets[k].second] = 0;
  }
  if (odd_first < m) {
    std::cerr << "-- [ ERROR ] can not delete multiple cover faces." << std::endl;
    std::cout << "             one face is : " << odd_first << std::endl;
    return two_order_code::odd_cover;
  }

  std::vector<quad> kept;
  for (std::size_t q = 0; q < m; ++q)
    if (keep[q]) kept.push_back(quad_of(F, q));
  write_quads(kept, out);
  return 0;
}

int delete_two_order_quads(const dmat& V, const idmat& F, dmat& outV, idmat& outF)
{
  auto mesh = tolv::mesh::create_mesh_with_copy<tolv::mesh::s_polygon_mesh<4, 'Q'>>(V, F, 4);
  if (!mesh) {
    std::cerr << "-- [ ERROR ] can not build the quad mesh." << std::endl;
    return two_order_code::not_quad_mesh;
  }
  const std::size_t nf = mesh->faces_num;
  std::vector<char> removed(nf, 0), used(mesh->verts_num, 0);
  std::vector<quad> quads;
  idmat faces, hedges;
  const auto& target = mesh->halfedge_target;
  const auto& next = mesh->halfedge_next;
  for (std::size_t v = 0; v < mesh->verts_num; ++v) {
    if ((mesh->vert_flag[v] & tolv::mesh::BOUNDARY_FLAG) || used[v]) continue;
    mesh->vert_adj_faces(v, faces);
    if (faces.size() != 2) continue;
    mesh->vert_adj_halfedges(v, hedges);
    const std::size_t h0 = hedges(0), h1 = hedges(1);
    const quad q = {target[h0], target[next[h0]], target[next[next[h0]]], target[next[h1]]};
    quads.push_back(q);
    for (unsigned long id : q) used[id] = 1;
    removed[faces(0)] = removed[faces(1)] = 1;
  }
  for (std::size_t f = 0; f < nf; ++f)
    if (!removed[f]) quads.push_back(quad_of(F, f));
  write_quads(quads, outF);
  outV = V;
  return 0;
}

}  // namespace morse
}  // namespace tolv
