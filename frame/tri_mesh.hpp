#pragma once
// The triangle mesh the frame-field operations work on.
#include "mesh/mesh_types.hpp"

namespace tolv {
namespace surf_frame {

using tri_mesh = tolv::tri_mesh;

}  // namespace surf_frame
}  // namespace tolv
