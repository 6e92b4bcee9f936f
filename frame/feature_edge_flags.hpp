#pragma once
// The mesh edges that a list of feature-line vertex pairs names.
#include <cstddef>
#include <vector>

#include "matrix/matrix.hpp"
#include "mesh/mesh_types.hpp"

namespace tolv {
namespace surf_frame {

// One flag per edge of `mesh`: 1 where consecutive entries (a, b) of `pairs`
// (2 x k vertex ids) name that edge. Pairs with a vertex out of range or of
// two vertices without an edge are skipped; a null `pairs` flags nothing.
std::vector<char> feature_edge_flags(const tri_mesh& mesh, const pelmora::matrix::matrix<std::size_t>* pairs);

}  // namespace surf_frame
}  // namespace tolv
