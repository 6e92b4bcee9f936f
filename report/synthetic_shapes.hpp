#pragma once
// Fixed test geometry generated in code: a planar quad fan mesh and the
// triangulated square grid of the height field 0.2 cos(pi x) cos(pi y).
#include <boost/property_tree/ptree.hpp>

namespace tolv {
namespace morse {

// An annulus of 100 quads between radius `r` (default 1) and 2 with two
// 16-quad fans on its outer rim (234 vertices, 132 quads), written to
// `out_mesh`. 0, or 1491 when the mesh cannot be written.
int make_fan_mesh(const boost::property_tree::ptree& pt);

// The square [0, len]^2 with n cells per unit (c = n len per side), vertex
// i (c + 1) + j at (i / n, j / n, z), z = 0.2 cos(pi x) cos(pi y) or 0 when
// `is_plane` is non-zero; written to `out_shape` with the height values in
// `out_shape`_cc.vtk. 0; 1144 / 1148 when the mesh / VTK file cannot be
// written.
int make_morse_shape(const boost::property_tree::ptree& pt);

// The failure codes of the programs "make_fan_mesh" and "make_morse_shape".
namespace synthetic_code {
constexpr int empty_grid = 1;       // n or len is 0
constexpr int write_fan = 1491;     // writing the fan mesh
constexpr int write_shape = 1144;   // writing the shape
constexpr int write_values = 1148;  // writing its values
}  // namespace synthetic_code
}  // namespace morse
}  // namespace tolv
