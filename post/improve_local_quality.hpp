#pragma once
// The last steps of quad post-processing: moving the unprotected corners of
// quads of low scaled Jacobian towards their neighbours, and dropping the
// vertices that no quad uses.
#include "matrix/matrix.hpp"
#include "post/delete_two_order_quads.hpp"
#include "post/surface_projection.hpp"

namespace tolv {
namespace morse {

namespace local_quality_code {
constexpr int scaled_jacobian = 795;  // improve_local_quality: the scaled Jacobian cannot be computed
}  // namespace local_quality_code

// Up to ten passes; each pass ends the loop when no quad has a scaled
// Jacobian below threshold, else moves every corner of such a quad that is
// not in fixed to the average of itself and the vertex following it in each
// of its quads (positions of the start of the pass), projected onto surface
// when one is given. No move makes a quad worse (post/move_guard.hpp, with
// the surface's normals as reference when given): such moves are shortened or
// dropped, and the passes end early when nothing moves. Q is not changed.
// Returns 0, or 795 when the scaled Jacobian cannot be computed.
int improve_local_quality(double threshold, const id_set& fixed, pelmora::matrix::matrix<double>& V,
                          const pelmora::matrix::matrix<unsigned long>& Q, const surface_projector* surface = nullptr);

// Removes the vertices that no quad uses, renumbering the rest in their old
// order; Q is renumbered and FL keeps, renumbered, the edges whose two ends
// survive. Every id of Q must be below the vertex count. Returns 0.
int clear_verts(pelmora::matrix::matrix<double>& V, pelmora::matrix::matrix<unsigned long>& Q,
                pelmora::matrix::matrix<unsigned long>& FL);

}  // namespace morse
}  // namespace tolv
