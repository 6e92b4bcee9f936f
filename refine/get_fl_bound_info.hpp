#pragma once
// Feature and boundary information of a triangle mesh for the refinements:
// which edges are typed ('f' feature, 'p' path, 'b' boundary), which vertices
// lie on typed edges and which of those are corners.
#include <cstddef>
#include <vector>

#include "refine/refine_types.hpp"

namespace tolv {
namespace morse {

// The failure code of get_fl_bound_info.
namespace fl_bound_code {
constexpr int not_in_mesh = 1;  // a feature or path edge is not in the mesh
}  // namespace fl_bound_code

// Fills, by insertion (entries already present stay):
// - edge_types: every feature pair that is a mesh edge -> 'f' (a pair that is
//   not one is skipped with a warning), every path pair -> 'p' unless already
//   typed, every boundary edge -> 'b' (overwriting);
// - feature_verts: the ends of those edges;
// - corners: the feature vertices with one typed edge, more than two, or
//   typed edges of more than one type.
// Feature pairs are the consecutive pairs of a 2 x k matrix or a flat list;
// path edges a flat list of pairs. Returns 0; 1 after "-- [ ERROR ] one path
// edge is not in the mesh." when a path pair is not a mesh edge (the outputs
// are then incomplete).
int get_fl_bound_info(const tri_mesh& mesh, const idmat& feature_edges, const std::vector<size_t>& path_edges,
                      edge_type_map& edge_types, vert_set& feature_verts, vert_set& corners);
int get_fl_bound_info(const tri_mesh& mesh, const std::vector<size_t>& feature_edges,
                      const std::vector<size_t>& path_edges, edge_type_map& edge_types, vert_set& feature_verts,
                      vert_set& corners);

// The algorithm of both overloads (Pairs: idmat or std::vector<size_t>).
template <typename Pairs>
int template_get_fl_bound_info(const tri_mesh& mesh, const Pairs& feature_edges, const std::vector<size_t>& path_edges,
                               edge_type_map& edge_types, vert_set& feature_verts, vert_set& corners);

}  // namespace morse
}  // namespace tolv
