#pragma once
// Light-weight mesh of faces of any size and orientation: the faces on each
// directed face side and a numbering of the undirected edges, without
// half-edges and without orientation or manifold checks.
#include "mesh/surface_mesh_tolv.hpp"

#include <cstddef>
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

  // Fills the fields below and the isolated-vertex flags. 0 on success;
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

  // A directed face side: w follows u in face f; e is its undirected edge.
  struct side {
    std::size_t u, w, f, e;
  };
  // Every directed side of every face, sorted by (u, w, f) (repeats kept);
  // the sides leaving vertex u are sides[side_start[u] .. side_start[u + 1]).
  std::vector<side> sides;
  std::vector<std::size_t> side_start;
  // The number of distinct directed sides (u, w).
  std::size_t directed_sides_num = 0;
  // The faces having the directed side (u, w), in increasing order with
  // repeats kept; empty when no face has it.
  std::vector<std::size_t> faces_on_side(std::size_t u, std::size_t w) const;
  // Edge ids follow the first directed side of each edge in (u, w) order.
  // Edge e runs between edge_verts[2e] (smaller id) and edge_verts[2e + 1].
  std::vector<std::size_t> edge_verts;
  // Edge ids at each vertex, in the order of their (smaller, larger) ends.
  std::vector<std::vector<std::size_t>> vert_edges;

 private:
  // Index in sides of the first side (u, w), or INVALID_ID.
  std::size_t first_side(std::size_t u, std::size_t w) const;
};

}  // namespace tolv::mesh
