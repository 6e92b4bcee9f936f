#pragma once
// The triangle mesh the frame-field operations work on.
#include "mesh/surface_mesh_tolv.hpp"

namespace tolv {
namespace surf_frame {

using tri_mesh = tolv::mesh::s_polygon_mesh<3, 'T'>;

}  // namespace surf_frame
}  // namespace tolv
