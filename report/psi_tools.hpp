#pragma once
// Per-vertex scalars from a periodic field psi (4 x nv: cos πu cos πv,
// sin πu cos πv, cos πu sin πv, sin πu sin πv) or from a stored
// parameterisation, for viewing and for the Morse-Smale program.
#include <boost/property_tree/ptree.hpp>

namespace tolv {
namespace morse {

// |psi_1| + |psi_2| + |psi_3| per vertex (zero exactly at the integer points)
// to `out_vtk`, its base-10 logarithm to `out_vtk`_log.vtk, on the triangle
// mesh `in_mesh`. 0; 1 for a mesh that is not all triangles, a psi without 4
// rows or with another column count than the mesh has vertices; 2631 / 2635
// the mesh / psi cannot be read; 2649 / 2650 the two files cannot be written.
int show_psi_with_abs(boost::property_tree::ptree& pt);

// Row 0 of the psi `in_psi` as a 1 x nv Morse function file `out_cc`. 0; 1 a
// psi without 4 rows; 2854 / 2856 reading / writing fails.
int psi2cc(boost::property_tree::ptree& pt);

// cos πu cos πv at every face corner of the pm file `in_param`.pm, averaged
// per vertex of `in_mesh` (0 at a vertex in no face), written as a 1 x nv
// Morse function file `out_morse`.txt and drawn to the VTK file `out_morse`.
// 0; 1 the mesh cannot be built or the pm file has not one cut corner per
// face corner; 1058 pm file; 1086 / 1089 the text / VTK file.
int param_to_morse(const boost::property_tree::ptree& pt);

// The failure codes of the programs "show_psi_with_abs", "psi2cc" and "param_to_morse".
namespace psi_tools_code {
constexpr int abs_not_triangles = 1;     // show_psi_with_abs: the mesh is not all triangles
constexpr int abs_not_psi = 1;           // show_psi_with_abs: the psi has not 4 rows
constexpr int abs_psi_misfit = 1;        // show_psi_with_abs: not one psi column per vertex
constexpr int abs_read_mesh = 2631;      // show_psi_with_abs: the mesh
constexpr int abs_read_psi = 2635;       // show_psi_with_abs: the psi file
constexpr int abs_write_vtk = 2649;      // show_psi_with_abs: writing out_vtk
constexpr int abs_write_log_vtk = 2650;  // show_psi_with_abs: writing out_vtk + "_log.vtk"
constexpr int cc_not_psi = 1;            // psi2cc: the psi has not 4 rows
constexpr int cc_read_psi = 2854;        // psi2cc: the psi file
constexpr int cc_write = 2856;           // psi2cc: writing out_cc
constexpr int morse_read_mesh = 1;       // param_to_morse: the mesh cannot be built
constexpr int morse_pm_misfit = 1;       // param_to_morse: not one cut corner per face corner
constexpr int morse_read_pm = 1058;      // param_to_morse: the pm file
constexpr int morse_write_txt = 1086;    // param_to_morse: writing out_morse + ".txt"
constexpr int morse_write_vtk = 1089;    // param_to_morse: writing out_morse
}  // namespace psi_tools_code
}  // namespace morse
}  // namespace tolv
