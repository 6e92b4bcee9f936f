#pragma once
// Distance between the feature lines of two meshes: from the feature vertices
// of each to the feature segments of the other, the larger of the two ways.
// A brute-force loop over all point-segment pairs, spread over the OpenMP
// threads.
#include "matrix/matrix.hpp"
#include "mesh/mesh_types.hpp"

#include <cstddef>
#include <vector>

namespace tolv {
namespace morse {

// The larger of the two one-sided distances between the feature edges of the
// triangle mesh (TFL, 2 x E over TV) and of the quad mesh (QFL over QV), or
// -1 when either side has no feature edge. A feature pair naming a vertex
// beyond its mesh is dropped (one warning line); a side left without pairs
// gives -1 for its direction and for the result. Prints both distances.
double cal_hausdorff_fl(const pelmora::matrix::matrix<double>& TV, const pelmora::matrix::matrix<unsigned long>& TFL,
                        const pelmora::matrix::matrix<double>& QV, const pelmora::matrix::matrix<unsigned long>& QFL);

// The largest, over the points (ids into PV), of the distance to the nearest
// segment (id pairs of E into SV); -1 when there is no point or no segment.
// Ids must be below their matrices' vertex counts.
double lines_single_direction_distance(const pelmora::matrix::matrix<double>& SV,
                                       const pelmora::matrix::matrix<unsigned long>& E,
                                       const pelmora::matrix::matrix<double>& PV,
                                       const std::vector<std::size_t>& points);

// Rewrites the feature edges FL (2 x E) as the pairs that are edges of the
// mesh plus every boundary edge, smaller id first, sorted, each once.
// Returns 0.
int reassign_tri_fl(const tolv::tri_mesh& mesh, pelmora::matrix::matrix<unsigned long>& FL);

}  // namespace morse
}  // namespace tolv
