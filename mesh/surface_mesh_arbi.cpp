#include "mesh/surface_mesh_arbi.hpp"

#include <algorithm>
#include <string>
#include <tuple>

namespace tolv::mesh {

arbi_surf_mesh::arbi_surf_mesh(std::shared_ptr<verts_matrix>& verts_in, std::shared_ptr<ids_matrix>& faces_in,
                               std::shared_ptr<ids_matrix>& face_start_in)
{
  init(verts_in, faces_in, face_start_in, INVALID_ID);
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
      return 502;
    }
  }

  // All directed sides, sorted by (u, w, face): the maps are then filled in
  // key order with hinted insertions.
  struct side {
    std::size_t u, w, f;
  };
  std::vector<side> sides;
  sides.reserve(ids_num);
  std::vector<bool> used(verts_num, false);
  for (std::size_t f = 0; f < faces_num; ++f) {
    const std::size_t s = fs(f), t = fs(f + 1);
    for (std::size_t c = s; c < t; ++c) {
      const std::size_t u = fv(c), w = fv(c + 1 == t ? s : c + 1);
      used[u] = used[w] = true;
      sides.push_back({u, w, f});
    }
  }
  for (std::size_t v = 0; v < verts_num; ++v)
    if (!used[v]) vert_flag[v] |= ISOLATE_FLAG;
  std::sort(sides.begin(), sides.end(),
            [](const side& x, const side& y) { return std::tie(x.u, x.w, x.f) < std::tie(y.u, y.w, y.f); });

  directed_edge_faces.clear();
  for (std::size_t i = 0; i < sides.size();) {
    std::vector<std::size_t> fl;
    std::size_t j = i;
    for (; j < sides.size() && sides[j].u == sides[i].u && sides[j].w == sides[i].w; ++j) fl.push_back(sides[j].f);
    directed_edge_faces.emplace_hint(directed_edge_faces.end(), std::make_pair(sides[i].u, sides[i].w), std::move(fl));
    i = j;
  }

  // An undirected edge (a, b) is first met at the directed key (a, b) when
  // that side exists (it sorts before (b, a)), else at (b, a).
  std::vector<std::tuple<std::size_t, std::size_t, std::size_t>> edges;
  for (const auto& entry : directed_edge_faces) {
    const std::size_t u = entry.first.first, w = entry.first.second;
    if (u > w && directed_edge_faces.count({w, u})) continue;
    edges.emplace_back(std::min(u, w), std::max(u, w), edges.size());
  }
  std::sort(edges.begin(), edges.end());
  edge_ids.clear();
  for (const auto& [a, b, id] : edges) edge_ids.emplace_hint(edge_ids.end(), std::make_pair(a, b), id);

  edges_num = edge_ids.size();
  edge_verts.assign(2 * edges_num, 0);
  vert_edges.assign(verts_num, {});
  for (const auto& [key, e] : edge_ids) {
    edge_verts[2 * e] = key.first;
    edge_verts[2 * e + 1] = key.second;
    vert_edges[key.first].push_back(e);
    vert_edges[key.second].push_back(e);
  }
  return 0;
}

std::size_t arbi_surf_mesh::adj_verts_edge(std::size_t u, std::size_t v) const
{
  const auto it = edge_ids.find({std::min(u, v), std::max(u, v)});
  return it == edge_ids.end() ? INVALID_ID : it->second;
}

int arbi_surf_mesh::edge_adj_verts(std::size_t e, ids_matrix& out) const
{
  if (e >= edges_num) return 1;
  if (out.rows() != 2 || out.cols() != 1) out.resize(2, 1);
  out(0) = edge_verts[2 * e];
  out(1) = edge_verts[2 * e + 1];
  return 0;
}

int arbi_surf_mesh::vert_adj_verts(std::size_t v, ids_matrix& out) const
{
  if (v >= verts_num) return 1;
  std::vector<std::size_t> ring;
  for (const std::size_t e : vert_edges[v]) {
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
  std::vector<std::size_t> fl;
  for (const auto& key : {std::make_pair(a, b), std::make_pair(b, a)}) {
    const auto it = directed_edge_faces.find(key);
    if (it != directed_edge_faces.end()) fl.insert(fl.end(), it->second.begin(), it->second.end());
  }
  std::sort(fl.begin(), fl.end());
  return std::unique(fl.begin(), fl.end()) - fl.begin() == 1;
}

}  // namespace tolv::mesh
