#include "post/delete_two_order_quads.hpp"

#include "mesh/mesh_factory.hpp"
#include "mesh/mesh_types.hpp"
#include "mesh/surface_mesh_tolv.hpp"

#include <algorithm>
#include <array>
#include <iostream>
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

void write_quads(const std::vector<quad>& quads, idmat& F)
{
  F.resize(4, static_cast<long>(quads.size()));
  for (std::size_t q = 0; q < quads.size(); ++q)
    for (int k = 0; k < 4; ++k) F(k, q) = quads[q][k];
}

}  // namespace

int delete_two_order_quads(const id_set& fixed, unsigned long n, idmat& F)
{
  std::vector<std::size_t> start(n + 1), entries;
  std::vector<char> touched(n);
  std::vector<char> removed;
  std::vector<quad> merged, kept;
  for (;;) {
    const std::size_t m = F.size() / 4;
    // Quads of every vertex, one entry per corner, quads ascending.
    std::fill(start.begin(), start.end(), 0);
    for (std::size_t i = 0; i < 4 * m; ++i) ++start[F(i) + 1];
    for (std::size_t v = 0; v < n; ++v) start[v + 1] += start[v];
    entries.assign(4 * m, 0);
    std::vector<std::size_t> fill(start.begin(), start.end() - 1);
    for (std::size_t q = 0; q < m; ++q)
      for (int k = 0; k < 4; ++k) entries[fill[F(k, q)]++] = q;

    std::fill(touched.begin(), touched.end(), 0);
    removed.assign(m, 0);
    merged.clear();
    for (unsigned long v = 0; v < n; ++v) {
      if (touched[v] || start[v + 1] - start[v] != 2 || fixed.count(v)) continue;
      const std::size_t qa = entries[start[v]], qb = entries[start[v] + 1];
      // A quad using v twice: replacing it by itself would never end.
      if (qa == qb) continue;
      const quad A = quad_of(F, qa), B = quad_of(F, qb);
      for (int k = 0; k < 4; ++k) touched[A[k]] = touched[B[k]] = 1;
      const int i = position_in(A, v), j = position_in(B, v);
      if (A[(i + 1) % 4] == B[(j + 3) % 4] && A[(i + 3) % 4] == B[(j + 1) % 4]) {
        merged.push_back({A[(i + 1) % 4], A[(i + 2) % 4], A[(i + 3) % 4], B[(j + 2) % 4]});
        removed[qa] = removed[qb] = 1;
      }
    }
    if (merged.empty()) return 0;

    kept.clear();
    for (std::size_t q = 0; q < m; ++q)
      if (!removed[q]) kept.push_back(quad_of(F, q));
    kept.insert(kept.end(), merged.begin(), merged.end());
    write_quads(kept, F);
  }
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
