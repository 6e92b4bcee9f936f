/*
 * Classifies mesh edges as feature, path or boundary, and finds the vertices on them and the
 * corners among those. Feature and path pairs are checked against the mesh and typed first. Then
 * every boundary edge is typed, overriding either. A last pass counts each typed vertex's typed
 * edges, so it depends on the types the earlier passes left.
 */
#include "refine/get_fl_bound_info.hpp"

#include <iostream>

#include "refine/edge_split_refine.hpp"

namespace tolv {
namespace morse {

namespace {

// The mesh edge joining a and b, or INVALID_ID (also for ids out of range).
size_t mesh_edge(const tri_mesh& mesh, size_t a, size_t b)
{
  if (a >= mesh.verts_num || b >= mesh.verts_num) return mesh::INVALID_ID;
  return mesh.adj_verts_edge(a, b);
}

}  // namespace

template <typename Pairs>
int template_get_fl_bound_info(const tri_mesh& mesh, const Pairs& feature_edges, const std::vector<size_t>& path_edges,
                               edge_type_map& edge_types, vert_set& feature_verts, vert_set& corners)
{
  for (const vert_pair& p : detail::pairs_of(feature_edges)) {
    // Sorting makes (a, b) and (b, a) one key, so a pair listed twice or in both directions is
    // typed once.
    const vert_pair key = sorted_pair(p.first, p.second);
    if (mesh_edge(mesh, key.first, key.second) == mesh::INVALID_ID) {
      std::cerr << "-- [ WARNING ] can not find the related edge index,"
                << " the feature line may be not right. vid: " << key.first << ", " << key.second << std::endl;
      continue;
    }
    edge_types.emplace(key, 'f');
    feature_verts.insert(key.first);
    feature_verts.insert(key.second);
  }

  for (const vert_pair& p : detail::pairs_of(path_edges)) {
    const vert_pair key = sorted_pair(p.first, p.second);
    if (mesh_edge(mesh, key.first, key.second) == mesh::INVALID_ID) {
      std::cerr << "-- [ ERROR ] one path edge is not in the mesh." << std::endl;
      return fl_bound_code::not_in_mesh;
    }
    edge_types.emplace(key, 'p');
    feature_verts.insert(key.first);
    feature_verts.insert(key.second);
  }

  for (size_t e = 0; e < mesh.edges_num; ++e) {
    // An edge is on the boundary when either of its halfedges, 2e or 2e+1, has no face; interior
    // edges are skipped.
    if (mesh.halfedge_face[2 * e] != mesh::INVALID_ID && mesh.halfedge_face[2 * e + 1] != mesh::INVALID_ID) continue;
    const vert_pair key = sorted_pair(mesh.halfedge_target[2 * e], mesh.halfedge_target[2 * e + 1]);
    feature_verts.insert(key.first);
    feature_verts.insert(key.second);
    // Unlike the emplace calls above, assignment replaces an 'f' or 'p' already on the edge, so
    // this pass must run after them.
    edge_types[key] = 'b';
  }

  idmat vert_edges;
  for (size_t v : feature_verts) {
    mesh.vert_adj_edges(v, vert_edges);
    size_t count = 0;
    char first_type = 0;
    bool mixed = false;
    for (size_t e : vert_edges) {
      // The key is built from the halfedge ends in the same sorted form as every stored key, so
      // any typed edge is found.
      const auto it = edge_types.find(sorted_pair(mesh.halfedge_target[2 * e], mesh.halfedge_target[2 * e + 1]));
      if (it == edge_types.end()) continue;
      if (count++ == 0)
        first_type = it->second;
      else if (it->second != first_type)
        mixed = true;
    }
    // For example, an inner vertex of a feature line has two 'f' edges and is not a corner. The
    // end of a line has a count of 1, so it is a corner. A vertex where a feature line meets the
    // boundary has an 'f' and a 'b' edge, which is mixed, so it is a corner too.
    if (count == 1 || count > 2 || mixed) corners.insert(v);
  }
  return 0;
}

// These explicit instantiations let other translation units use the template, defined only here,
// with both pair layouts.
template int template_get_fl_bound_info<idmat>(const tri_mesh&, const idmat&, const std::vector<size_t>&,
                                               edge_type_map&, vert_set&, vert_set&);
template int template_get_fl_bound_info<std::vector<size_t>>(const tri_mesh&, const std::vector<size_t>&,
                                                             const std::vector<size_t>&, edge_type_map&, vert_set&,
                                                             vert_set&);

int get_fl_bound_info(const tri_mesh& mesh, const idmat& feature_edges, const std::vector<size_t>& path_edges,
                      edge_type_map& edge_types, vert_set& feature_verts, vert_set& corners)
{
  return template_get_fl_bound_info(mesh, feature_edges, path_edges, edge_types, feature_verts, corners);
}

int get_fl_bound_info(const tri_mesh& mesh, const std::vector<size_t>& feature_edges,
                      const std::vector<size_t>& path_edges, edge_type_map& edge_types, vert_set& feature_verts,
                      vert_set& corners)
{
  return template_get_fl_bound_info(mesh, feature_edges, path_edges, edge_types, feature_verts, corners);
}

}  // namespace morse
}  // namespace tolv
