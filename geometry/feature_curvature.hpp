#pragma once
// Curvature of the curves that feature lines and the boundary form on a
// triangle mesh. A curve edge is one whose edge_type code is 'f' or 'b'; a
// curve vertex is a vertex with exactly two curve edges (line ends and
// junctions get no value). Codes missing at the end of a short edge_type
// count as 'o'.
#include <cstddef>
#include <map>
#include <vector>

#include "geometry/chain_curvature.hpp"
#include "mesh/surface_mesh_tolv.hpp"

namespace tolv {
namespace mesh {

namespace feature_curvature_code {
constexpr int face_normals = 745;  // the face normals cannot be computed
}  // namespace feature_curvature_code

// One unsigned value per curve edge: at every curve vertex whose curve edges
// meet at 110 degrees or more, the curvature of the curve toward the mean of
// the two edges' normals (across a feature the sum of the face normals, at
// the boundary the outward direction within the face); 15 smoothing sweeps
// along the curves; each edge gets the mean of its valued ends, and an edge
// with no valued end gets no entry. Existing entries are kept. Returns 0, or
// 745 when the face normals cannot be computed (map untouched).
int calculate_feature_and_boundary_curvature(const s_polygon_mesh<3, 'T'>& mesh, const std::vector<char>& edge_type,
                                             std::map<std::size_t, double>& edge_curv);

// Face curvature constraints per side of the curves: at every curve vertex
// whose curve edges meet at min_angle degrees or more, the signed curvature
// of the curve within the surface of each side (-1/R when it bends toward
// the side's faces) goes to the side's half-edges (averaged with a value
// already there); then the two faces touching the curve edges at the vertex
// get their half-edge's value and direction, and the faces strictly between
// them the mean value and mean direction. Directions run so that the side's
// faces lie to their left. Appends to cons; returns 0.
int calculate_feature_and_boundary_curvature_with_faces(const s_polygon_mesh<3, 'T'>& mesh,
                                                        const std::vector<char>& edge_type, double min_angle,
                                                        std::vector<face_curv_con>& cons);

}  // namespace mesh
}  // namespace tolv
