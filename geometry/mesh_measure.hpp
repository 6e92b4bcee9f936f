#pragma once
// Whole-mesh measures on plain matrices: the mean side length of a face list
// and bounding boxes. Vertex i is read as the three doubles at flat
// positions 3i .. 3i + 2 of the vertex matrix.
#include <cstdint>

#include "matrix/matrix.hpp"

namespace tolv {
namespace mesh {

// The sum of the side lengths of the faces of k ids each (read one after
// another in storage order; an incomplete last face is ignored) divided by
// the number of ids: an interior edge counts once per face. NaN for an
// empty list, k = 0 or a vertex id out of range.
double average_edge_length(const pelmora::matrix::matrix<double>& verts,
                           const pelmora::matrix::matrix<unsigned long>& faces, std::uint64_t k);

// Per-coordinate minimum and maximum (3 x 1) of all vertices; an empty vertex
// matrix leaves them at +max and -max double.
void bounding_box(const pelmora::matrix::matrix<double>& verts, pelmora::matrix::matrix<double>& box_min,
                  pelmora::matrix::matrix<double>& box_max);

// The same over the vertices that the id list uses (ids out of range are
// ignored).
void bounding_box(const pelmora::matrix::matrix<double>& verts, const pelmora::matrix::matrix<unsigned long>& faces,
                  pelmora::matrix::matrix<double>& box_min, pelmora::matrix::matrix<double>& box_max);

// The length of the bounding box's diagonal; 0 for no vertex.
double bounding_box_diagonal(const pelmora::matrix::matrix<double>& verts);

}  // namespace mesh
}  // namespace tolv
