#pragma once
// The last moves of the delivered quads' vertices: each goes where its quads
// are better shaped, staying on the input.
#include "matrix/matrix.hpp"

#include <cstddef>
#include <vector>

namespace tolv {
namespace morse {

// Moves the vertices of the quads V, Q (feature edges QL, 2 ids each) on the
// input TV, TF (3 ids each; feature edges TFL) to raise the scaled Jacobian
// of their quads, in a few sweeps, one vertex at a time in their order: each
// vertex whose quads are not all at 0.95 or better is tried towards the mean
// of the places that would make each of its quads a parallelogram (its two
// neighbours in the quad plus the far corner's offset) at full, half and a
// quarter of the way, half way towards each of those places, then in a small
// pattern search round the best place in the plane of its quads (along its
// curve for a curve vertex); each trial is landed on its place on the input
// (a free vertex on the surface of its own sheet, a feature or boundary
// vertex on the input's feature or boundary curves; corners, the ends and
// meeting points of lines and vertices where their curve turns by more than
// about 30 degrees stay). The best trial is taken when it raises the sum of
// the mean and the worst scaled Jacobian of the vertex's quads, no quad there
// falls to or below zero nor below the lower of its old worst and a floor,
// the quads' centres stray from the surface no farther than they did or than
// a twentieth of a quad side, the vertex's curve edges stay as near their
// curve as they were or within a thousandth of the input's bounding-box
// diagonal, and no edge of the vertex gets shorter than a tenth of its
// longest (unless it was). A later sweep tries only the vertices round a
// move. Vertices marked in `kept` (one entry per vertex, when given) stay. Q
// and QL do not change. The result does not depend on the thread count.
// Returns the moves taken.
std::size_t move_for_quality(pelmora::matrix::matrix<double>& V, const pelmora::matrix::matrix<unsigned long>& Q,
                             const pelmora::matrix::matrix<unsigned long>& QL,
                             const pelmora::matrix::matrix<double>& TV,
                             const pelmora::matrix::matrix<unsigned long>& TF,
                             const pelmora::matrix::matrix<unsigned long>& TFL, const std::vector<char>* kept = nullptr,
                             int sweeps = 4);

namespace landing {
struct landing_ground;
}
// The same on the ground built for V, Q, QL, TV, TF, TFL
// (post/landing_ground.hpp): a caller that moves the same quads again, other
// vertices kept, builds it once.
std::size_t move_for_quality(pelmora::matrix::matrix<double>& V, const pelmora::matrix::matrix<unsigned long>& Q,
                             const pelmora::matrix::matrix<unsigned long>& QL, const landing::landing_ground& ground,
                             const pelmora::matrix::matrix<double>& TV, const std::vector<char>* kept = nullptr,
                             int sweeps = 4);

}  // namespace morse
}  // namespace tolv
