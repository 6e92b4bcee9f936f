#pragma once
// Topological clean-ups of a quad list (4 x m vertex ids, one column per
// quad): merging two quads folded around a vertex of valence two, and
// removing faces covered twice. Vertices are never moved or renumbered; a
// vertex that loses its last quad stays until the vertex clean-up.
#include "matrix/matrix.hpp"

#include <cstddef>
#include <unordered_set>

namespace tolv {
namespace morse {

using id_set = std::unordered_set<unsigned long>;

// Replaces every pair of quads (v, a, x, b), (v, b, y, a) around a vertex v
// that no other quad uses and that is not in fixed by the quad (a, x, b, y),
// pass after pass until a pass merges nothing. Within a pass a vertex of a
// pair already looked at is not looked at again. A vertex whose two uses are
// both in one quad is skipped. Every id of F must be below n. Returns 0.
int delete_two_order_quads(const id_set& fixed, unsigned long n, pelmora::matrix::matrix<unsigned long>& F);

// Replaces every pair of quads (v, a, x, b), (v, b, y, a) around a vertex v
// of more than two quads by the quad (a, x, b, y), pass after pass until a
// pass merges nothing: such a pair closes a fan of its own at v beside v's
// other quads (sheets of quads folded over each other), which no surface
// has, so a mesh that is one is left as it is. Vertices are not renumbered;
// one whose quads all merge away stays unused. Every id of F must be below
// n. Returns the pairs merged.
std::size_t merge_folded_quad_pairs(unsigned long n, pelmora::matrix::matrix<unsigned long>& F);

// Drops every part of the quads F (quads joined across shared sides) that is
// closed (no side in one quad only) and holds fewer than `share` of the
// quads: a pillow of sheets folded over the surface that the merges above
// cut loose. Returns the quads dropped.
std::size_t drop_small_closed_parts(pelmora::matrix::matrix<unsigned long>& F, double share);

// The failure codes of delete_double_quads and delete_two_order_quads.
namespace two_order_code {
constexpr int odd_cover = 1;      // delete_double_quads: a face covered an odd number (3 or more) of times
constexpr int not_quad_mesh = 1;  // delete_two_order_quads: V and F do not form a quad mesh
}  // namespace two_order_code

// Drops every quad that repeats a vertex, and every copy of a face covered an
// even number of times (two copies disappear together, in either
// orientation); out is the remaining quads in order. A face covered three or
// more times (an odd number) is an error: a message, out untouched, and 1.
int delete_double_quads(const id_set& fixed, unsigned long n, const pelmora::matrix::matrix<unsigned long>& F,
                        pelmora::matrix::matrix<unsigned long>& out);

// One pass over a half-edge quad mesh built from V and F: each inner vertex
// with exactly two faces, none of whose corners is already used by a new
// quad, has its two faces replaced by one quad through the outer vertices.
// outF holds the new quads first, then the untouched faces; outV is V.
// Returns 0, or 1 with a message when V and F do not form a quad mesh.
int delete_two_order_quads(const pelmora::matrix::matrix<double>& V, const pelmora::matrix::matrix<unsigned long>& F,
                           pelmora::matrix::matrix<double>& outV, pelmora::matrix::matrix<unsigned long>& outF);

}  // namespace morse
}  // namespace tolv
