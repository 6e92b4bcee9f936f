#pragma once
// Fewer irregular vertices in the quads of the singular region: a quad whose
// two opposite corners both have three quads is collapsed along that
// diagonal, the two corners becoming one vertex of valence four (the other
// two corners each lose one quad).
#include <cstddef>

#include "matrix/matrix.hpp"

namespace tolv::morse {

// QV: one column of 3K coordinates; Q: 4 x m quads; QF: 2 x e feature edges.
// Quads from column `first` on may be collapsed (the earlier ones, the
// regular quads, are kept as they are). A quad a-x-b-y is collapsed along a-b
// when all four corners are interior (every edge at them lies in two quads)
// and off the feature edges, a and b share no edge and no neighbour but x and
// y, the number of irregular corners falls and so does the summed distance
// of their valences from four, and the quads around the joined vertex (at
// the middle of a and b) keep a positive scaled Jacobian, their worst and
// their mean no lower than those of the quads at a and b before. Quads are visited
// in column order, again until none changes, so runs repeat. Dead quads and
// the vertices no quad uses are dropped (ids stay in ascending order; QF
// renumbered). Returns the number of collapses.
std::size_t collapse_region_diagonals(pelmora::matrix::matrix<double>& QV, pelmora::matrix::matrix<std::size_t>& Q,
                                      pelmora::matrix::matrix<std::size_t>& QF, std::size_t first);

}  // namespace tolv::morse
