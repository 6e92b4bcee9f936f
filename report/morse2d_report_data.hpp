#pragma once
// The report of one whole remeshing run: the quality report's measures, the
// metric and frame-alignment errors of the run's parameterisation (for the
// final frame field and, when given, for the field before curl correction),
// the singular-region figures of the pipeline log and the statistics of a
// second quad mesh made without remeshing; written as the full and the
// simple report table rows and two LaTeX figure-and-table pages.
#include <boost/property_tree/ptree.hpp>

namespace tolv {
namespace morse {

// Options (each "<key>.value"):
//   tri            required  triangle mesh
//   mesh           required  model name ('_' written as '-'; the pictures keep it)
//   quad           "null"    quad mesh ("null" ends the run with 1)
//   quad_fl        "null"    feature lines of the quad mesh ("", "null", "none": none)
//   ori_ff         "null"    face frames before curl correction ("", "null": none;
//                            a file that cannot be read or does not hold one
//                            frame per face only warns and counts as none)
//   ff             required  face frames of the triangle mesh (one per face)
//   fl             required  feature lines of the triangle mesh ("", "null", "none": none)
//   RR             required  not used
//   param          required  pm file of the run's parameterisation
//   psi_log, param_log, tessaline_log   required   captured logs of the three runs
//   scale          1         factor on both frame fields
//   quad2          "null"    quad mesh of the run without remeshing ("null": none)
//   out_report     required  prefix of every output file
// Cells of the second quad mesh and of the uncorrected field follow their
// values in parentheses, "a(b)". Writes out_report + "_full_data.tex",
// "_simple_data.tex", "_full.tex", "_simple.tex" (in this order), and the
// error files of the parameterisation (out_report + "-ME.tex" ..., with
// "-ori" for the uncorrected field). Returns 0; 1 no quad mesh, triangle
// mesh, total area below 1e-15; 2321 / 2323 triangle feature lines; 2327
// quad feature lines; 2340 / 2348 quad mesh / its statistics; 2358 / 2361
// the second quad mesh / its statistics; 2384 frames (unreadable, symmetry
// other than 4, not one per face); 2412 frame singularities; 2416 pm file;
// 2441 pipeline log (singular-region area); 2452 / 2458 measures of the final
// / uncorrected field (the pm file does not fit the mesh, a degenerate face,
// a file that cannot be written); 2463
// iteration table; 2470 / 2471 / 2472 times of the three logs; 2476
// singular-region triangles; 2542 / 2544 / 2549 / 2552 the output files.
int morse2d_report_data(const boost::property_tree::ptree& pt);

// The failure codes of the program "morse2d_report_data".
namespace morse2d_report_code {
constexpr int no_quad = 1;                       // quad is "null"
constexpr int read_mesh = 1;                     // the triangle mesh cannot be built
constexpr int small_area = 1;                    // the triangle mesh has next to no area
constexpr int read_second_quads = 2358;          // the second run's quads
constexpr int second_quad_statistics = 2361;     // the second run's quad statistics
constexpr int read_frames = 2384;                // the frame field
constexpr int iterations = 2463;                 // the iteration count of psi_log
constexpr int psi_time = 2470;                   // the times of psi_log
constexpr int param_time = 2471;                 // the times of param_log
constexpr int tessaline_time = 2472;             // the times of tessaline_log
constexpr int singular_region = 2476;            // the singular region of tessaline_log
constexpr int full_table = 2542;                 // writing the full table
constexpr int simple_table = 2544;               // writing the simple table
constexpr int full_figure = 2549;                // writing the full figure page
constexpr int simple_figure = 2552;              // writing the simple figure page
constexpr int read_feature_lines = 2321;         // the feature lines
constexpr int reassign_feature_lines = 2323;     // the feature lines on the mesh
constexpr int read_quad_feature_lines = 2327;    // the quads' feature lines
constexpr int read_quads = 2340;                 // the quads
constexpr int quad_statistics = 2348;            // the quad statistics
constexpr int singularities = 2412;              // the field's singularities
constexpr int read_pm = 2416;                    // the pm file
constexpr int region_area = 2441;                // the region areas of tessaline_log
constexpr int param_statistics = 2452;           // the parameterisation statistics
constexpr int original_param_statistics = 2458;  // the parameterisation statistics with the original frames
}  // namespace morse2d_report_code
}  // namespace morse
}  // namespace tolv
