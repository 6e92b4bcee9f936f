#pragma once
// Diagrams of a periodic parameter on a flat ring of spokes in the plane
// y = 0: N = spoke_n * color_n spokes, a texture coordinate and the value
// cos(pi i / color_n) cos(pi k / 10) per sample, a two-colour value per face.
// Each writes `out_mesh`_texture.obj (textured OBJ), `out_mesh` (VTK, face
// field "param") and `out_mesh`_cc.vtk (VTK, vertex values).
#include <boost/property_tree/ptree.hpp>

namespace tolv {
namespace morse {

// The closed annulus r = 1 .. 2 (11 samples a spoke). 0; 1020, 1025 or 1035
// when the OBJ, the face VTK or the vertex VTK file cannot be written.
int draw_cycle_valid_param_diagram(const boost::property_tree::ptree& pt);

// The open ring of N + 1 spokes (21 samples each) whose second half is
// shifted outwards. 0; 908, 913 or 923 for the three files.
int draw_cycle2_valid_param_diagram(const boost::property_tree::ptree& pt);

// The failure codes of the program "draw_cycle_valid_param_diagram".
namespace cycle_diagram_code {
constexpr int write_obj = 1020;         // writing out_mesh + "_texture.obj"
constexpr int write_face_vtk = 1025;    // writing out_mesh
constexpr int write_vertex_vtk = 1035;  // writing out_mesh + "_cc.vtk"
}  // namespace cycle_diagram_code

// The failure codes of the program "draw_cycle2_valid_param_diagram".
namespace cycle2_diagram_code {
constexpr int write_obj = 908;         // writing out_mesh + "_texture.obj"
constexpr int write_face_vtk = 913;    // writing out_mesh
constexpr int write_vertex_vtk = 923;  // writing out_mesh + "_cc.vtk"
}  // namespace cycle2_diagram_code

}  // namespace morse
}  // namespace tolv
