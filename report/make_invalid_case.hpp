#pragma once
// A synthetic invalid parameterisation: a flat mesh of 7 vertices and 6
// triangles whose (u, v) folds over near vertex 3, refined and written with
// the per-vertex cos(pi u) cos(pi v) for inspection.
#include <boost/property_tree/ptree.hpp>

namespace tolv {
namespace morse {

// Writes `out_vtk` (VTK with vertex values), `out_vtk`_cc.txt (the values,
// n x 1), `out_vtk`.obj and `out_vtk`_texture.obj, in that order. Vertices
// 231 and 337 of the refined mesh are marked -0.79 (a warning line when the
// refined mesh lacks one). 0; 617 refinement; 649, 651, 652, 661 the files.
int make_invalid_case(boost::property_tree::ptree& pt);

// The failure codes of the program "make_invalid_case".
namespace invalid_case_code {
constexpr int refinement = 617;     // the refinement
constexpr int write_vtk = 649;      // writing out_vtk
constexpr int write_values = 651;   // writing out_vtk + "_cc.txt"
constexpr int write_mesh = 652;     // writing out_vtk + ".obj"
constexpr int write_texture = 661;  // writing out_vtk + "_texture.obj"
}  // namespace invalid_case_code
}  // namespace morse
}  // namespace tolv
