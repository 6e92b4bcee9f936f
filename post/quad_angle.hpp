#pragma once
// Angle and normal queries of the quad clean-up: whether the corner of a quad
// is flat, the normal of one quad, and the irregular inner vertices of a quad
// mesh. Vertex positions are a 3 x n matrix, one column per vertex.
#include "matrix/matrix.hpp"
#include "mesh/surface_mesh_tolv.hpp"

#include <cstddef>

namespace tolv {
namespace morse {

// The cosine of 160 degrees: corners of 160 degrees or more are flat for the
// repairs.
extern const double ANGLE_COS_THRES;

// Cosine of the angle at b between b -> a and b -> c. An edge of zero length
// gives 1 (the corner never counts as straight).
double two_edges_angle(const pelmora::matrix::matrix<double>& V, std::size_t a, std::size_t b, std::size_t c);

// Angle in degrees, in [0, 360), turning from b -> c to b -> a about N. Called
// with (q[i - 1], q[i], q[i + 1]) of a quad and its normal it gives the inner
// angle at q[i]: below 180 at a convex corner, above at a reflex one.
double two_edges_angle_with_norm(const pelmora::matrix::matrix<double>& V, const pelmora::matrix::matrix<double>& N,
                                 std::size_t a, std::size_t b, std::size_t c);

// Unit normal of quad q (four ids) from the sum of its four corner cross
// products; a sum of length 1e-10 or less is kept unnormalised (all zero for
// coincident corners). Returns 0.
int cal_quad_normal(const pelmora::matrix::matrix<double>& V, pelmora::matrix::matrix<unsigned long> q,
                    pelmora::matrix::matrix<double>& N);

// Number of inner vertices (neither boundary nor isolated) whose one-ring
// does not hold exactly four vertices.
std::size_t calculate_sing_verts(const tolv::mesh::s_polygon_mesh<4, 'Q'>& mesh);

}  // namespace morse
}  // namespace tolv
