#pragma once
// The check that a reference surface lies where the quads are: quad_post and
// quad_mesh_regularization put the quads' vertices onto it, so a reference of
// another place or size would carry every vertex onto itself and the result
// would be a meaningless mesh reported as a success.
#include <cstddef>
#include <string>

#include "mesh/mesh_types.hpp"
#include "mesh/surface_mesh_arbi.hpp"

namespace tolv {
namespace morse {

// A quad vertex is off the reference when it is farther from it than this
// share of the reference's bounding-box diagonal.
constexpr double reference_off_share = 0.05;

// True when at least half of the vertices of the quads (QV 3 x n, Q 4 x m)
// lie within reference_off_share of the reference's diagonal from its
// triangles. Otherwise one line on the error stream naming both files, the
// first vertex off the reference, its distance, the bound and the number of
// such vertices, and false. A reference without a triangle passes (the
// smoother refuses it in its own line).
bool reference_lies_at_quads(const mesh::arbi_surf_mesh& reference, const dmat& QV, const idmat& Q,
                             const std::string& reference_file, const std::string& quad_file);

}  // namespace morse
}  // namespace tolv
