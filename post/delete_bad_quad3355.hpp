#pragma once
// Repairs that remove quads by merging vertices: the 3-5-3-5 quad collapsed
// along its diagonal between the two valence-3 corners, and the quads at a
// feature or boundary vertex of valence two. Merges go through a union-find
// over the vertex ids; quads are rewritten with the representatives, vertex
// positions do not change, and a merged-away vertex simply loses its quads.
// Valences are counted once from the input quads.
#include "matrix/matrix.hpp"
#include "post/repair_bf_bad_quads.hpp"

namespace tolv {
namespace morse {

// Collapses every quad whose opposite corners have valences 3 and 3 while the
// other two have more than 4, unless a representative of a valence-3 corner
// is in fixed: the first valence-3 corner joins the second. Prints the count.
// Quads that come out with a repeated id stay. Every id of F must be below n.
// Returns 0.
int delete_bad_quad3355(const id_set& fixed, unsigned long n, pelmora::matrix::matrix<unsigned long>& F);

namespace delete_fl_quads_code {
constexpr int corner_not_found = 1;  // delete_fl_2degree_quads: a boundary vertex not found in its own quad
}  // namespace delete_fl_quads_code

// At an inner feature vertex a of valence 2 between two feature neighbours of
// valence 4, or at a boundary vertex a of valence 1 whose quad has a flat
// corner (160 degrees or more) there between two neighbours of valence 2,
// merges a with its feature neighbours: both into a when both are ordinary
// line vertices, else the line vertex into the junction. Then drops quads
// that no longer have four distinct ids and feature edges that collapsed.
// edges: feature and boundary edges (smaller, larger); B: boundary edges.
// Returns 0, or 1 with a message (F and FL unchanged) when a boundary vertex
// is not found in its own quad.
int delete_fl_2degree_quads(const edge_set& edges, const pelmora::matrix::matrix<unsigned long>& B,
                            const pelmora::matrix::matrix<double>& V, pelmora::matrix::matrix<unsigned long>& F,
                            pelmora::matrix::matrix<unsigned long>& FL);

}  // namespace morse
}  // namespace tolv
