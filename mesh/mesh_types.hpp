#pragma once
// The short name of the triangle half-edge mesh; with it the short matrix
// names dmat and idmat (matrix/dense_matrix.hpp).
#include "matrix/matrix.hpp"
#include "mesh/surface_mesh_tolv.hpp"

namespace tolv {

using tri_mesh = mesh::s_polygon_mesh<3, 'T'>;  // the triangle half-edge mesh

}  // namespace tolv
