#pragma once
// Two tools programs around the cut-mesh refinement subdivide_region
// (subdivide_region.hpp):
// - "subdivide_mesh_with_region" refines the invalid region (folded faces
//   and faces on seams whose sides disagree) of a cut-mesh parameterisation
//   and writes the refined mesh, a (u, v) per vertex, the flag of the input
//   vertices, frames, feature lines and the four psi components as VTK files;
// - "subdivide_mesh_with_ff" refines every face in the frame-field metric
//   with the threshold thres and writes mesh, frames and feature lines.
// Options, files and failure codes are in docs/tools.md.
#include <boost/property_tree/ptree.hpp>

namespace tolv {
namespace morse {

int subdivide_mesh_with_region(boost::property_tree::ptree& pt);
int subdivide_mesh_with_ff(boost::property_tree::ptree& pt);

// The failure codes of the program "subdivide_mesh_with_region".
namespace subdivide_region_code {
constexpr int option_refused = 1;          // an option refused
constexpr int read_mesh = 2073;            // in_mesh cannot be built
constexpr int read_frames = 2077;          // in_ff cannot be read or does not fit the mesh
constexpr int read_feature_lines = 2086;   // in_fl cannot be read or does not fit the mesh
constexpr int read_cut_mesh = 2082;        // the cut mesh
constexpr int invalid_region = 2094;       // the invalid region
constexpr int memory = 2110;               // the refinement would not fit in max_memory
constexpr int refinement = 2113;           // the refinement
constexpr int write_mesh = 2127;           // writing out_mesh
constexpr int write_uv = 2129;             // writing out_uv
constexpr int write_region = 2137;         // writing out_reg
constexpr int write_frames = 2141;         // writing out_ff
constexpr int write_feature_lines = 2143;  // writing out_fl
constexpr int to_psi = 2148;               // the conversion to psi
constexpr int write_psi_vtk = 2154;        // writing the psi components as VTK files
}  // namespace subdivide_region_code

// The failure codes of the program "subdivide_mesh_with_ff".
namespace subdivide_ff_code {
constexpr int option_refused = 1;          // an option refused
constexpr int read_mesh = 2184;            // in_mesh cannot be built
constexpr int read_frames = 2188;          // in_ff cannot be read or does not fit the mesh
constexpr int read_feature_lines = 2203;   // in_fl cannot be read or does not fit the mesh
constexpr int memory = 2210;               // the refinement would not fit in max_memory
constexpr int refinement = 2216;           // the refinement
constexpr int write_mesh = 2220;           // writing out_mesh
constexpr int write_frames = 2222;         // writing out_ff
constexpr int write_feature_lines = 2224;  // writing out_fl
}  // namespace subdivide_ff_code
}  // namespace morse
}  // namespace tolv
