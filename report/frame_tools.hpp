#pragma once
// Frame fields from outside into face frame files, and their inspection:
// vector list files (a count n, then 3n numbers, read into 3 x n), per-vertex
// normal N and orientation O fields turned into four-fold face frames.
#include <boost/property_tree/ptree.hpp>

#include <string>

#include "mesh/mesh_types.hpp"
#include "matrix/matrix.hpp"

namespace tolv {
namespace morse {

// Reads a vector list file into 3 x n. 0; 1 when the file cannot be opened,
// or holds fewer than 3n numbers ("-- [ ERROR ] vector file is too short").
int read_txt(const std::string& file, pelmora::matrix::matrix<double>& vectors);

// The failure codes of read_txt.
namespace vector_file_code {
constexpr int unreadable = 1;  // the file cannot be opened
constexpr int too_short = 1;   // fewer than 3n numbers
}  // namespace vector_file_code

// Face frames (6 x nf, four-fold) from N and O (3 x nv, orthogonal within
// 1e-5 per vertex): per corner the candidate of N, O, N x O most along the
// face normal is turned onto it, carrying the least aligned one into the face;
// corners are matched to corner 0 by quarter turns and averaged. 0; 1 for
// fields that do not fit the mesh or are not orthogonal; 173 face normals.
int trans_ON_to_face(const tolv::tri_mesh& mesh, pelmora::matrix::matrix<double> N, pelmora::matrix::matrix<double> O,
                     pelmora::matrix::matrix<double>& frames);

// The failure codes of trans_ON_to_face.
namespace on_to_face_code {
constexpr int misfit = 1;          // N or O not one vector per vertex
constexpr int not_orthogonal = 1;  // N and O not orthogonal at a vertex
constexpr int normals = 173;       // the face normals
}  // namespace on_to_face_code

// `vnorm`, `ori`, `in_mesh` to the face frame file `out_ff`. 0; 276 mesh,
// 280 / 282 N / O file, 285 conversion, 286 writing.
int vf2ff(boost::property_tree::ptree& pt);

// Normalises both vectors of every frame of `in_ff` into `out_ff`. 0; 1 a
// degenerate or not orthogonal (0.001) frame; 672 reading (or n_sym not 4);
// 695 writing.
int transform_cross_frame(const boost::property_tree::ptree& pt);

// Segments from every vertex along h N and h O (h the mean edge length) into
// `out_vtk`_V2N.vtk and `out_vtk`_V2O.vtk. 0; 1 N or O not one vector per
// vertex; 2566 / 2567 O / N file, 2577 mesh, 2603 / 2617 the files.
int draw_O(boost::property_tree::ptree& pt);

// Not implemented: says so and returns 1.
int get_arbitrary_ff(const boost::property_tree::ptree& pt);

// The failure codes of the programs "vf2ff", "transform_cross_frame" and "draw_O".
namespace frame_tools_code {
constexpr int cross_degenerate = 1;         // transform_cross_frame: a vector of a frame is degenerate
constexpr int cross_not_orthogonal = 1;     // transform_cross_frame: a frame is not orthogonal
constexpr int o_misfit = 1;                 // draw_O: N or O not one vector per vertex
constexpr int not_implemented = 1;          // get_arbitrary_ff
constexpr int vf_read_mesh = 276;           // vf2ff: the mesh
constexpr int vf_read_normals = 280;        // vf2ff: the normal file vnorm
constexpr int vf_read_orientations = 282;   // vf2ff: the orientation file ori
constexpr int vf_conversion = 285;          // vf2ff: the conversion
constexpr int vf_write_frames = 286;        // vf2ff: writing out_ff
constexpr int cross_read_frames = 672;      // transform_cross_frame: reading in_ff
constexpr int cross_write_frames = 695;     // transform_cross_frame: writing out_ff
constexpr int o_read_orientations = 2566;   // draw_O: the orientation file O
constexpr int o_read_normals = 2567;        // draw_O: the normal file N
constexpr int o_read_mesh = 2577;           // draw_O: the mesh
constexpr int o_write_normals = 2603;       // draw_O: writing out_vtk + "_V2N.vtk"
constexpr int o_write_orientations = 2617;  // draw_O: writing out_vtk + "_V2O.vtk"
}  // namespace frame_tools_code
}  // namespace morse
}  // namespace tolv
