#pragma once
// Light-weight mesh of faces of any size and orientation: the faces on each
// directed face side and a numbering of the undirected edges, without
// half-edges and without orientation or manifold checks.
#include "mesh/surface_mesh_tolv.hpp"

#include <cstddef>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace tolv::mesh {

class arbi_surf_mesh : public base_surface_mesh<double, unsigned long> {
 public:
  // Runs init with valence INVALID_ID (taken from the face start), then build
  // unless init failed; a failing build sets is_error.
  arbi_surf_mesh(std::shared_ptr<verts_matrix>& verts, std::shared_ptr<ids_matrix>& faces,
                 std::shared_ptr<ids_matrix>& face_start);
  ~arbi_surf_mesh() override;

  // Fills the four fields below and the isolated-vertex flags. 0 on success;
  // 502 (with a line in error_log) for a face vertex id out of range.
  int build();

  // Id of the edge between u and v, or INVALID_ID.
  std::size_t adj_verts_edge(std::size_t u, std::size_t v) const;
  // Ends of edge e as a 2 x 1 column (smaller id first); 1 when e is out of range.
  int edge_adj_verts(std::size_t e, ids_matrix& out) const;
  // Neighbours of v through its edges, in the order of vert_edges; 1 when v
  // is out of range.
  int vert_adj_verts(std::size_t v, ids_matrix& out) const;
  // True when the faces on both directed sides of e are one distinct face.
  bool is_bound_edge(std::size_t e) const;

  // Directed side (u, w), w following u in a face -> the faces having it, in
  // increasing order with repeats kept.
  std::map<std::pair<std::size_t, std::size_t>, std::vector<std::size_t>> directed_edge_faces;
  // Undirected edge (a, b), a <= b -> id. Ids follow the first directed side
  // of each edge in the key order of directed_edge_faces.
  std::map<std::pair<std::size_t, std::size_t>, std::size_t> edge_ids;
  // Edge e runs between edge_verts[2e] (smaller id) and edge_verts[2e + 1].
  std::vector<std::size_t> edge_verts;
  // Edge ids at each vertex, in the key order of edge_ids.
  std::vector<std::vector<std::size_t>> vert_edges;
};

}  // namespace tolv::mesh
