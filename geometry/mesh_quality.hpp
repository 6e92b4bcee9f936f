#pragma once
// Scaled-Jacobian quality of quads and hexahedra given by corner ids into a
// vertex matrix (3 x nv; vertex i is column i). 1 for a rectangle or a box,
// negative for inverted corners; see platform/verdict/verdict.hpp for the
// degenerate cases. An element with a corner id out of range (or fewer ids
// than corners) gets NaN.
#include <vector>

#include "matrix/matrix.hpp"

namespace tolv {
namespace mesh {

namespace mesh_quality_code {
constexpr int short_hexes = 1;  // cal_hex_mesh_sj: columns of fewer than 8 ids
}  // namespace mesh_quality_code

// ids: the four corner ids (the first four elements in storage order).
double quad_scaled_jacobian(const pelmora::matrix::matrix<double>& verts,
                            const pelmora::matrix::matrix<unsigned long>& ids);

// quads: four ids per quad in storage order (an incomplete last quad is
// ignored); results[i] for quad i, the vector grown to the quad count if
// shorter (entries beyond it are kept). Returns 0.
int cal_quad_mesh_sj(const pelmora::matrix::matrix<double>& verts, const pelmora::matrix::matrix<unsigned long>& quads,
                     std::vector<double>& results);

// ids: the eight corner ids, bottom face 0-3 then top face 4-7.
double hex_scaled_jacobian(const pelmora::matrix::matrix<double>& verts,
                           const pelmora::matrix::matrix<unsigned long>& ids);

// hexes: one column of eight ids per hexahedron; results as for quads.
// Returns 0, or 1 with a message when the columns hold fewer than 8 ids.
int cal_hex_mesh_sj(const pelmora::matrix::matrix<double>& verts, const pelmora::matrix::matrix<unsigned long>& hexes,
                    std::vector<double>& results);

}  // namespace mesh
}  // namespace tolv
