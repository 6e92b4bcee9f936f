#pragma once
// The quad edges that lie on feature lines.
#include <cstddef>
#include <vector>

#include "mesh/mesh_types.hpp"

namespace tolv {
namespace morse {

// Follows the feature edges (pairs 2i, 2i + 1) as chains from every quad
// vertex and appends, along each chain, the pair (quad vertex, next quad
// vertex met). Chains stop at visited vertices and at vertices with other
// than two feature neighbours; an edge may come out twice, reversed. 0, or 1
// after "# [ ERROR ] cannot find the corresponding vertex !" for a chain
// vertex outside the feature graph. The mesh is not read.
int extract_fl_from_Q(const tolv::tri_mesh& mesh, const std::vector<size_t>& feature_pairs,
                      const std::vector<size_t>& quads, std::vector<size_t>& quad_feature_edges);

// The failure code of extract_fl_from_Q.
namespace quad_fl_code {
constexpr int no_vertex = 1;  // a feature vertex has no quad vertex
}  // namespace quad_fl_code

}  // namespace morse
}  // namespace tolv
