#pragma once
// The report of a quad mesh made from a given parameterisation (another
// method's result), for comparison with the system's own runs: the quality
// report's measures plus the parameterisation's metric and frame-alignment
// errors, written as the full and the simple report table rows. Columns that
// need the system's own run (#F(SR), #IT, MSC R., the times, D_fl) read "-".
#include <boost/property_tree/ptree.hpp>

namespace tolv {
namespace morse {

// Options (each "<key>.value"):
//   tri         required  triangle mesh
//   mesh        required  model name ('_' written as '-')
//   quad        "null"    quad mesh ("null" is opened as a file name)
//   ff          required  face frames of the triangle mesh (one per face)
//   fl          required  feature lines of the triangle mesh ("", "null", "none": none)
//   param       required  the parameterisation as a triangle mesh file: vertex
//                         positions (u, v, .), one triangle per face of `tri`
//   scale       1         factor on the frames
//   out_report  required  prefix of the table files and of the error files
// Writes out_report + "_full_data.tex", then "_simple_data.tex", and the
// histograms and VTK files out_report + "-ME.tex", "-AE.tex", "-ME.vtk",
// "-AE.vtk". Returns 0; 1 triangle mesh; 2987 feature lines; 3003 quad mesh
// or its statistics; 3010 frames (unreadable, symmetry other than 4, not one
// per face); 3014 frame singularities; 3023 parameter mesh (unreadable, not
// all triangles); 3028 measures (the parameter mesh does not fit the
// triangle mesh, a degenerate face, a file); 3066 / 3068 full / simple table.
int MIQ_report(const boost::property_tree::ptree& pt);

// The failure codes of the program "MIQ_report".
namespace miq_report_code {
constexpr int triangle_mesh = 1;          // the triangle mesh cannot be read
constexpr int read_feature_lines = 2987;  // the feature lines
constexpr int quad_statistics = 3003;     // the quad statistics
constexpr int read_frames = 3010;         // the frame field
constexpr int singularities = 3014;       // the field's singularities
constexpr int read_param = 3023;          // the parameterisation
constexpr int param_statistics = 3028;    // the parameterisation statistics
constexpr int full_table = 3066;          // writing the full table
constexpr int simple_table = 3068;        // writing the simple table
}  // namespace miq_report_code
}  // namespace morse
}  // namespace tolv
