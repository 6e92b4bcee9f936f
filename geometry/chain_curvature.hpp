#pragma once
// Curvature along half-edge chains of a triangle mesh, face curvature
// constraints of feature lines, and the sagitta rule that turns a curvature
// and an allowed chord error into an edge length.
#include <cstddef>
#include <utility>
#include <vector>

#include "matrix/matrix.hpp"
#include "mesh/surface_mesh_tolv.hpp"

namespace tolv {
namespace mesh {

// The failure codes of the chain curvature functions; each is 1.
namespace chain_curvature_code {
constexpr int bad_half_edge = 1;     // a chain half-edge out of range or without a face
constexpr int short_edge = 1;        // a chain edge shorter than the zero tolerance
constexpr int bad_feature_edge = 1;  // a feature edge that does not name two mesh vertices
}  // namespace chain_curvature_code

// A face curvature constraint: face id, then a curvature value and a 3 x 1
// unit direction.
using face_curv_con = std::pair<std::size_t, std::pair<double, pelmora::matrix::matrix<double>>>;

// Appends one signed curvature per joint of the chain h_0 .. h_(n-1)
// (consecutive half-edges meeting head to tail), measured in the planes of
// their faces: -1/R on a polygon inscribed in a circle of radius R when the
// chain turns toward its faces, +1/R when it turns away, 0 when straight.
// Returns 0 (nothing appended for fewer than two half-edges) or 1 after one
// message, with nothing appended, for a half-edge without a face or out of
// range, or an edge shorter than 1e-10.
int calculate_vert_curvature_with_halfedges(const s_polygon_mesh<3, 'T'>& mesh, const std::vector<std::size_t>& chain,
                                            std::vector<double>& values);

// Appends (face of h, (mean chain curvature, unit direction of the feature
// edge)) to cons. The mean is 0 when the chain gives no values; nothing is
// appended when h has no face. The feature edge holds the vertex ids a, b as
// doubles in its first two elements (truncated); the direction runs from a
// to b. Returns 0, or 1 (message, nothing appended) for a feature edge of
// fewer than two elements or with ids that name no vertex.
int add_fl_face_curv_con(const s_polygon_mesh<3, 'T'>& mesh, std::size_t h, const std::vector<std::size_t>& chain,
                         const pelmora::matrix::matrix<double>& feature_edge, std::vector<face_curv_con>& cons);

// The longest chord of a circle of the given curvature that stays within
// chord_error of its arc, 2 sqrt(2 s / k - s^2), clamped to [min_len,
// max_len] (min_len wins when the bounds are swapped); max_len for a flat
// curve (curvature <= 1e-15 or NaN), min_len when the error reaches the
// diameter.
double curvature_and_error_to_size(double min_len, double max_len, double chord_error, double curvature);

}  // namespace mesh
}  // namespace tolv
