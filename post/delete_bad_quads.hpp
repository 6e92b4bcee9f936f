#pragma once
// Quad clean-ups that remove a quad by collapsing one of its diagonals: the
// two diagonal corners merge into one vertex through a union-find over the
// vertex ids, and the remaining quads are rewritten with representatives.
#include "matrix/matrix.hpp"
#include "mesh/surface_mesh_tolv.hpp"
#include "post/delete_two_order_quads.hpp"

namespace tolv {
namespace morse {

// Deletes every quad whose corners 0 and 2 (else 1 and 3) have five
// neighbours each while the other diagonal is shorter than half the mean side;
// the two ends of that diagonal merge (the first represents both) and both
// move to their midpoint. Every face is read as a quad; quads that come out
// with a repeated vertex are kept. Prints the count. Returns 0.
int delete_bad_quads(const tolv::mesh::s_polygon_mesh<4, 'Q'>& mesh, pelmora::matrix::matrix<double>& V,
                     pelmora::matrix::matrix<unsigned long>& F);

// Collapses quads by the degrees of their corners (quad corners at a vertex,
// plus 2 for each vertex of B) in passes until a pass collapses nothing: the
// diagonal of the smaller degree sum when the quad has more than two
// irregular corners, both ends of degree 3 or an end of degree 2, else the
// other diagonal when it has an end of degree 2. A fixed end (in S) survives;
// a diagonal with both ends fixed is left. Quads that end with a repeated id
// are dropped with a warning. Every id of F must be below n. Returns 0.
int simplify_quad(unsigned long n, const id_set& S, const id_set& B, pelmora::matrix::matrix<unsigned long>& F);

}  // namespace morse
}  // namespace tolv
