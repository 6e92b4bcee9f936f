#pragma once
// Repair of quads that bend around a vertex of a feature line or of the
// boundary: two consecutive sides on feature lines or the boundary with a flat
// corner (160 degrees or more) between them. The quad and one neighbour
// across its other sides are re-split along the other diagonal of the hexagon
// they form, so that the flat vertex gets an inner edge.
#include "matrix/matrix.hpp"
#include "post/delete_two_order_quads.hpp"

#include <set>
#include <utility>

namespace tolv {
namespace morse {

using edge_set = std::set<std::pair<unsigned long, unsigned long>>;

// The failure codes of repair_bf_bad_quads and of its edge lookup.
namespace repair_bf_code {
constexpr int lookup = 1;          // repair_bf_bad_quads: the edge lookup failed
constexpr int missing_side = 1;    // the lookup: the side is missing
constexpr int missing_corner = 2;  // the lookup: the corner is missing
}  // namespace repair_bf_code

// edges: feature and boundary edges as (smaller, larger); fixed: their
// vertices. A side is flagged when both ends are fixed and it is in edges.
// One sweep over the quads of F (changed in place); a quad takes part in at
// most one flip, and a flip is refused when it would make a flat corner on a
// feature line or the boundary. Returns 0, or 1 with a message when the edge
// lookup finds a face list it cannot handle (the flips made so far stay).
int repair_bf_bad_quads(edge_set edges, const id_set& fixed, const pelmora::matrix::matrix<double>& V,
                        pelmora::matrix::matrix<unsigned long>& F);

}  // namespace morse
}  // namespace tolv
