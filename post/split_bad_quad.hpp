#pragma once
// Split repair of quads that sit badly on feature lines and the boundary: a
// quad with three feature/boundary corners whose two feature/boundary sides
// meet at a nearly straight corner, and a quad with four such corners but
// zero, one or three such sides. The bad quad and a neighbour across one side
// form a hexagon, which is re-split into two quads along another diagonal when
// the neighbour's next side is an inner edge, else into four quads around two
// new vertices.
#include "matrix/matrix.hpp"
#include "post/repair_bf_bad_quads.hpp"

#include <map>
#include <utility>
#include <vector>

namespace tolv {
namespace morse {

// Directed quad side (u, v) -> the quad that runs along it.
using side_quad_map = std::map<std::pair<unsigned long, unsigned long>, unsigned long>;

// The failure codes of repair_bad_bound_fl_quads; each is 1.
namespace split_bad_quad_code {
constexpr int not_manifold = 1;  // a directed side occurs twice
constexpr int sides_apart = 1;   // a three-corner quad with two flagged sides that are not adjacent
constexpr int short_side = 1;    // a side at the middle corner shorter than 1e-8
}  // namespace split_bad_quad_code

// FL, B: feature and boundary edges (2 x e). Changes V and F in place (new
// vertices and quads are appended). Returns 0, or 1 with a message and V, F
// untouched when a directed side occurs twice, when a three-corner quad has
// two flagged sides that are not adjacent, or a side at its middle corner is
// shorter than 1e-8.
int repair_bad_bound_fl_quads(const pelmora::matrix::matrix<unsigned long>& FL,
                              const pelmora::matrix::matrix<unsigned long>& B, pelmora::matrix::matrix<double>& V,
                              pelmora::matrix::matrix<unsigned long>& F);

// The quad k and its neighbour nb across the side that starts at side.first
// in nb (edges: both orientations of every feature/boundary edge; sides: the
// input quads' directed sides; coords and ids: flat lists, 3 and 4 per item).
// Re-splits the hexagon along the diagonal from k's third corner, or into four
// quads with new vertices at the centroids of the triangles at the shared
// vertex. Returns 0.
int split_bad_quad(const edge_set& edges, const side_quad_map& sides, std::vector<double>& coords,
                   std::vector<unsigned long>& ids, unsigned long k, unsigned long nb,
                   const std::pair<unsigned long, unsigned long>& side);

// As split_bad_quad with the diagonal from k's second corner and the mirrored
// split into four.
int split_left_bad_quad(const edge_set& edges, const side_quad_map& sides, std::vector<double>& coords,
                        std::vector<unsigned long>& ids, unsigned long k, unsigned long nb,
                        const std::pair<unsigned long, unsigned long>& side);

}  // namespace morse
}  // namespace tolv
