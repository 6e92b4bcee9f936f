#pragma once
// Cutting a triangle mesh open along its interior feature edges.
#include <cstddef>
#include <vector>

#include "mesh/mesh_types.hpp"

namespace tolv {
namespace morse {

// Gives every vertex one copy per fan of corners joined across interior
// edges that are not feature edges (feature pairs read as entries 2i, 2i + 1;
// pairs that are no edge or lie on the boundary are ignored). A vertex whose
// ring meets the boundary twice or more stays whole. Faces keep their order
// and corner order; cut vertices are numbered by their first corner. Outputs:
// x, y, z per cut vertex, three cut ids per face, and per cut vertex the
// vertex it copies. Returns 0.
int split_mesh_with_fl(const tolv::tri_mesh& mesh, const std::vector<size_t>& feature_pairs,
                       std::vector<double>& coords, std::vector<size_t>& faces, std::vector<size_t>& vert_map);

}  // namespace morse
}  // namespace tolv
