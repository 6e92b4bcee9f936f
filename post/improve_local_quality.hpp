#pragma once
// The last steps of quad post-processing: moving the unprotected corners of
// quads of low scaled Jacobian towards their neighbours, and dropping the
// vertices that no quad uses.
#include "matrix/matrix.hpp"
#include "post/delete_two_order_quads.hpp"

namespace tolv {
namespace morse {

// Up to ten passes; each pass ends the loop when no quad has a scaled
// Jacobian below threshold, else moves every corner of such a quad that is
// not in fixed to the average of itself and the vertex following it in each
// of its quads (positions of the start of the pass). Q is not changed; there
// is no projection onto a surface. Returns 0, or 795 when the scaled Jacobian
// cannot be computed.
int improve_local_quality(double threshold, const id_set& fixed, pelmora::matrix::matrix<double>& V,
                          const pelmora::matrix::matrix<unsigned long>& Q);

// Removes the vertices that no quad uses, renumbering the rest in their old
// order; Q is renumbered and FL keeps, renumbered, the edges whose two ends
// survive. Every id of Q must be below the vertex count. Returns 0.
int clear_verts(pelmora::matrix::matrix<double>& V, pelmora::matrix::matrix<unsigned long>& Q,
                pelmora::matrix::matrix<unsigned long>& FL);

}  // namespace morse
}  // namespace tolv
