/*
 * Indexes faces of any size by sorting instead of maps. build checks the vertex ids, buckets every
 * directed face side by its source vertex, orders each bucket by target, numbers each undirected
 * edge at its first side, then fills each edge's ends and each vertex's edges. The queries read
 * only these arrays and need a finished build: first_side binary-searches a vertex's bucket, and
 * adj_verts_edge scans a vertex's edges.
 */
#include "mesh/surface_mesh_arbi.hpp"

#include <algorithm>
#include <string>
#include <cstddef>

namespace tolv::mesh {

arbi_surf_mesh::arbi_surf_mesh(std::shared_ptr<verts_matrix>& verts_in, std::shared_ptr<ids_matrix>& faces_in,
                               std::shared_ptr<ids_matrix>& face_start_in)
{
  init(verts_in, faces_in, face_start_in, INVALID_ID);
  // Build runs only after init has passed, since it reads faces, face_start and the counts that
  // init sets.
  if (!is_error && build() != 0) is_error = true;
}

arbi_surf_mesh::~arbi_surf_mesh() = default;

int arbi_surf_mesh::build()
{
  const ids_matrix& fv = *faces;
  const ids_matrix& fs = *face_start;
  const std::size_t ids_num = fs(faces_num);
  for (std::size_t c = 0, f = 0; c < ids_num; ++c) {
    while (fs(f + 1) <= c) ++f;
    if (fv(c) >= verts_num) {
      error_log += "-- [ ERROR ] face " + std::to_string(f) + " has vertex id " + std::to_string(fv(c)) +
                   ", out of range for " + std::to_string(verts_num) + " vertices.\n";
      return surface_mesh_code::bad_vertex_id;
    }
  }

  // All directed sides, sorted by (u, w, face): a counting sort by u (the
  // faces come in order) and small sorts of each vertex's sides by w. Flat
  // arrays instead of ordered maps: a 400 000-triangle reference spent most
  // of its post-processing time allocating and walking map nodes.
  std::vector<bool> used(verts_num, false);
  side_start.assign(verts_num + 1, 0);
  for (std::size_t f = 0; f < faces_num; ++f)
    for (std::size_t c = fs(f); c < fs(f + 1); ++c) {
      used[fv(c)] = true;
      // Counts are stored one slot ahead so the prefix sum below leaves side_start[v] at the start
      // of v's bucket.
      ++side_start[fv(c) + 1];
    }
  for (std::size_t v = 0; v < verts_num; ++v) {
    if (!used[v]) vert_flag[v] |= ISOLATE_FLAG;
    side_start[v + 1] += side_start[v];
  }
  sides.assign(ids_num, side{0, 0, 0, INVALID_ID});
  {
    // These are write cursors per vertex. Faces are taken in order, so each bucket starts in face
    // order and the stable sort by w then yields (u, w, f).
    std::vector<std::size_t> fill(side_start.begin(), side_start.end() - 1);
    for (std::size_t f = 0; f < faces_num; ++f) {
      const std::size_t s = fs(f), t = fs(f + 1);
      for (std::size_t c = s; c < t; ++c) {
        // The last corner wraps to the first: face {4, 7, 9} gives sides 4->7, 7->9 and 9->4, and
        // a one-corner face gives a side from its vertex to itself.
        const std::size_t u = fv(c), w = fv(c + 1 == t ? s : c + 1);
        sides[fill[u]++] = {u, w, f, INVALID_ID};
      }
    }
  }
  for (std::size_t v = 0; v < verts_num; ++v)
    std::stable_sort(sides.begin() + static_cast<std::ptrdiff_t>(side_start[v]),
                     sides.begin() + static_cast<std::ptrdiff_t>(side_start[v + 1]),
                     [](const side& x, const side& y) { return x.w < y.w; });

  // An undirected edge (a, b) is first met at the directed side (a, b) when
  // that side exists (it sorts before (b, a)), else at (b, a).
  struct edge_key {
    std::size_t a, b, id;
  };
  std::vector<edge_key> edges;
  directed_sides_num = 0;
  for (std::size_t i = 0; i < sides.size();) {
    std::size_t j = i + 1;
    while (j < sides.size() && sides[j].u == sides[i].u && sides[j].w == sides[i].w) ++j;
    ++directed_sides_num;
    const std::size_t u = sides[i].u, w = sides[i].w;
    // Skips (u, w) when u > w and (w, u) exists, since that smaller-first side already made the
    // edge: with sides (2, 5) and (5, 2), only (2, 5) adds edge {2, 5}, while a lone (6, 3) adds
    // {3, 6}.
    if (!(u > w && first_side(w, u) != INVALID_ID)) edges.push_back({std::min(u, w), std::max(u, w), edges.size()});
    i = j;
  }
  edges_num = edges.size();
  // Key order of the edges, as a counting sort by a and small sorts by b.
  std::vector<std::size_t> edge_start(verts_num + 1, 0);
  for (const edge_key& k : edges) ++edge_start[k.a + 1];
  for (std::size_t v = 0; v < verts_num; ++v) edge_start[v + 1] += edge_start[v];
  // Edge ids follow side order, not (a, b) order, so the edges are regrouped by key only to fill
  // edge_verts and vert_edges in key order; each edge keeps its id.
  std::vector<edge_key> by_key(edges.size());
  {
    std::vector<std::size_t> fill(edge_start.begin(), edge_start.end() - 1);
    for (const edge_key& k : edges) by_key[fill[k.a]++] = k;
  }
  edges = std::vector<edge_key>();
  for (std::size_t v = 0; v < verts_num; ++v)
    std::sort(by_key.begin() + static_cast<std::ptrdiff_t>(edge_start[v]),
              by_key.begin() + static_cast<std::ptrdiff_t>(edge_start[v + 1]),
              [](const edge_key& x, const edge_key& y) { return x.b < y.b; });

  edge_verts.assign(2 * edges_num, 0);
  std::vector<std::size_t> degree(verts_num, 0);
  for (const edge_key& k : by_key) {
    edge_verts[2 * k.id] = k.a;
    edge_verts[2 * k.id + 1] = k.b;
    ++degree[k.a];
    ++degree[k.b];
  }
  vert_edges.assign(verts_num, {});
  for (std::size_t v = 0; v < verts_num; ++v) vert_edges[v].reserve(degree[v]);
  for (const edge_key& k : by_key) {
    vert_edges[k.a].push_back(k.id);
    vert_edges[k.b].push_back(k.id);
  }
  // Runs last because adj_verts_edge reads the finished vert_edges and edge_verts.
  for (side& s : sides) s.e = adj_verts_edge(s.u, s.w);
  return 0;
}

std::size_t arbi_surf_mesh::first_side(std::size_t u, std::size_t w) const
{
  const auto b = sides.begin() + static_cast<std::ptrdiff_t>(side_start[u]);
  const auto e = sides.begin() + static_cast<std::ptrdiff_t>(side_start[u + 1]);
  const auto it = std::lower_bound(b, e, w, [](const side& s, std::size_t x) { return s.w < x; });
  return it != e && it->w == w ? static_cast<std::size_t>(it - sides.begin()) : INVALID_ID;
}

std::vector<std::size_t> arbi_surf_mesh::faces_on_side(std::size_t u, std::size_t w) const
{
  std::vector<std::size_t> fl;
  // Rejects a u or w beyond the vertices before first_side indexes side_start.
  if (std::max(u, w) + 1 >= side_start.size()) return fl;
  for (std::size_t i = first_side(u, w); i < side_start[u + 1] && sides[i].w == w; ++i) fl.push_back(sides[i].f);
  return fl;
}

std::size_t arbi_surf_mesh::adj_verts_edge(std::size_t u, std::size_t v) const
{
  const std::size_t a = std::min(u, v), b = std::max(u, v);
  if (b >= vert_edges.size()) return INVALID_ID;
  for (const std::size_t e : vert_edges[a])
    if (edge_verts[2 * e] == a && edge_verts[2 * e + 1] == b) return e;
  return INVALID_ID;
}

int arbi_surf_mesh::edge_adj_verts(std::size_t e, ids_matrix& out) const
{
  if (e >= edges_num) return surface_mesh_code::out_of_range;
  if (out.rows() != 2 || out.cols() != 1) out.resize(2, 1);
  out(0) = edge_verts[2 * e];
  out(1) = edge_verts[2 * e + 1];
  return 0;
}

int arbi_surf_mesh::vert_adj_verts(std::size_t v, ids_matrix& out) const
{
  if (v >= verts_num) return surface_mesh_code::out_of_range;
  std::vector<std::size_t> ring;
  for (const std::size_t e : vert_edges[v]) {
    // A self edge (v, v) adds no neighbour.
    if (edge_verts[2 * e] != v) ring.push_back(edge_verts[2 * e]);
    if (edge_verts[2 * e + 1] != v) ring.push_back(edge_verts[2 * e + 1]);
  }
  if (static_cast<std::size_t>(out.rows()) != ring.size() || out.cols() != 1)
    out.resize(static_cast<long>(ring.size()), 1);
  for (std::size_t i = 0; i < ring.size(); ++i) out(i) = ring[i];
  return 0;
}

bool arbi_surf_mesh::is_bound_edge(std::size_t e) const
{
  const std::size_t a = edge_verts[2 * e], b = edge_verts[2 * e + 1];
  std::vector<std::size_t> fl = faces_on_side(a, b);
  const std::vector<std::size_t> back = faces_on_side(b, a);
  fl.insert(fl.end(), back.begin(), back.end());
  std::sort(fl.begin(), fl.end());
  // Repeats of one face merge, so a face that uses the edge both ways still counts as a single
  // face.
  return std::unique(fl.begin(), fl.end()) - fl.begin() == 1;
}

}  // namespace tolv::mesh
