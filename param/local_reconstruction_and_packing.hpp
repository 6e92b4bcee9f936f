#pragma once
// The program local_reconstruction_and_packing (tessaline-tools
// prog=local_reconstruction_and_packing): fits every face of a mesh on its
// own from per-vertex periodic parameters (param/local_reconstruction.hpp),
// packs the largest seamless group of faces into one cut mesh
// (param/packing_charts.hpp) and writes the frames of the per-face fit, the
// cut mesh with its parameters as vertex positions (z = 0) and the packed
// frames. It stands beside the spanning-tree parameterisation; no program
// of the pipeline calls it.
//
// Options (each "<key>.value"):
//   in_mesh      required  triangle mesh (OFF or OBJ by suffix)
//   in_ff        required  face frame file of the mesh
//   in_fl        "null"    feature-line file; "", "null", "none": none
//   scale        1         the frames are multiplied by it on loading and the
//                          packed frames divided by it before writing
//   thres_angle  100       corner angle threshold of the base data (degrees)
//   in_uv        required  matrix text file of the (u, v), 2 x nv
//   out_ff       required  face frame file of the per-face fit's frames
//   out_cutmesh  required  cut mesh (OBJ or OFF by suffix); the packed frames
//                          go to this name followed by ".ff"
// Files are written in the order out_ff, out_cutmesh, out_cutmesh.ff; those
// written before a failure stay.
#include <boost/property_tree/ptree.hpp>

namespace tolv {
namespace morse {

// 0; 1 a scale below 1e-8 ("-- [ ERROR ] scale is so small: ", before
// loading) or loading; 2068 in_uv unreadable or not 2 x nv; 2073 local
// reconstruction; 2075 writing out_ff; 2079 packing; 2087 writing
// out_cutmesh (the packed frames are then not written); 2095 writing the
// packed frames; 2106 the seam report.
int local_reconstruction_and_packing(boost::property_tree::ptree& pt);

// The failure codes of the program "local_reconstruction_and_packing".
namespace packing_code {
constexpr int small_scale = 1;          // scale below the smallest
constexpr int loading = 1;              // loading the inputs
constexpr int read_uv = 2068;           // the (u, v) file
constexpr int reconstruction = 2073;    // the local reconstruction
constexpr int write_frames = 2075;      // writing out_ff
constexpr int packing = 2079;           // packing the charts
constexpr int write_cut_mesh = 2087;    // writing out_cutmesh
constexpr int write_cut_frames = 2095;  // writing out_cutmesh + ".ff"
constexpr int singular_region = 2106;   // the singular region along the seams
}  // namespace packing_code
}  // namespace morse
}  // namespace tolv
