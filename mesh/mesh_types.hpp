#pragma once
// Short names for the matrix and mesh types most code works with.
#include <cstddef>

#include "matrix/matrix.hpp"
#include "mesh/surface_mesh_tolv.hpp"

namespace tolv {

using dmat = pelmora::matrix::matrix<double>;        // values, a column per item (vertex, face, ...)
using idmat = pelmora::matrix::matrix<std::size_t>;  // ids, a column per item
using tri_mesh = mesh::s_polygon_mesh<3, 'T'>;       // the triangle half-edge mesh

}  // namespace tolv
