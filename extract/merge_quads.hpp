#pragma once
// Joins the quads of the regular region and of the singular region into one
// quad mesh, and de-duplicates edge lists.
#include <cstddef>
#include <unordered_map>
#include <vector>

#include "matrix/matrix.hpp"

namespace tolv::morse {

// Merges the two quad sets.
// - qv_coords, quads, quad_bf: the regular region's vertices (x, y, z each),
//   quads (four ids each) and boundary/feature quad edges (id pairs).
// - sr_verts, sr_quads, sr_quad_fl: the singular region's vertices, quads and
//   quad feature edges, in region vertex ids (sr_fl is not read).
// - sr_vert_to_qv: region vertex -> regular vertex for the ends of the
//   bounding paths; gains the merged ids of the other region vertices.
// - sr_merged: region vertex -> region vertex that denotes the same point.
// Outputs: QV, one column of 3K coordinates; Q, 4 x m quads; QF, 2 x e feature
// edges (smaller id first, ascending, no repeats). Vertices that no quad uses
// are dropped; a regular feature pair with such an end is dropped as well,
// after one warning line. Always returns 0.
int merge_quads(const std::vector<double>& qv_coords, const std::vector<size_t>& quads,
                const std::vector<size_t>& quad_bf, const std::vector<double>& sr_verts,
                const std::vector<size_t>& sr_quads, const std::vector<size_t>& sr_fl,
                std::unordered_map<size_t, size_t>& sr_vert_to_qv, const std::vector<size_t>& sr_quad_fl,
                const std::unordered_map<size_t, size_t>& sr_merged, pelmora::matrix::matrix<double>& QV,
                pelmora::matrix::matrix<size_t>& Q, pelmora::matrix::matrix<size_t>& QF);

// Reads the entries as pairs, orders each pair (smaller, larger) and writes
// the distinct pairs back in ascending order as one column of 2p entries.
// A matrix without entries is left untouched. Always returns 0.
template <class M>
int clean_edges(M& edges);

}  // namespace tolv::morse
