#pragma once
// The quality report "quad_info": one remeshing result measured and written
// as one row of a LaTeX table, in the full (19 columns) or simple (11
// columns) layout.
#include <boost/property_tree/ptree.hpp>

#include <cstddef>
#include <string>

#include "mesh/mesh_types.hpp"

namespace tolv {
namespace morse {

// The titles of the two layouts (without the closing "\\ \hline").
extern const std::string FULL_TABLE_TITLE;
extern const std::string SIMPLE_TABLE_TITLE;

// Writes a report table file: the title followed by "\\ \hline", then the row
// followed by "\\", one line each. 0, or 1 with an error line when the file
// cannot be opened.
int write_data_to_tex(const std::string& file, const std::string& title, const std::string& row);

// Pieces shared by the report programs.

// CPU and real seconds of one earlier run: 0/0 without a log, -1/-1 when its
// log has no time line.
struct run_time {
  double cpu = 0, real = 0;
};

// A sum of three times, or -1 when one of them is missing (-1).
double time_sum(double a, double b, double c);

// Prints the CPU / real seconds of the three runs and their sums
// ("-- Psi    (C/R) : ", "-- Param  (C/R) : ", "-- Tessaline (C/R) : ",
// "-- Sum    (C/R) : ").
void print_run_times(const run_time& psi, const run_time& param, const run_time& tessaline);

// Reads the face frames of `file` and multiplies them by scale. 0; 1 when
// the file cannot be read, its symmetry is not 4 or it does not hold one
// frame per face (after "-- [ ERROR ] the frame field is not compatible with
// the mesh.").
int read_report_frames(const std::string& file, double scale, std::size_t faces_num, tolv::dmat& frames);

// The feature-line distance of the quad mesh (QV, QFL) to the triangle mesh
// (its feature edges TFL) in percent of the triangle mesh's bounding-box
// diagonal (printed as "-- Bounding box: "); -1 without feature edges on
// either side or for a box without extent.
double relative_fl_distance(const tolv::tri_mesh& mesh, const pelmora::matrix::matrix<unsigned long>& TFL,
                            const tolv::dmat& QV, const pelmora::matrix::matrix<unsigned long>& QFL);

// The program "quad_info". Options (each "<key>.value"):
//   tri            required  triangle mesh
//   mesh_name      required  model name ('_' written as '-')
//   quad           required  quad mesh (quads only, ids below its vertex count)
//   quad_fl        "null"    feature lines of the quad mesh ("", "null", "none": none)
//   ff             required  face frames of the triangle mesh ("", "null": none)
//   fl             required  feature lines of the triangle mesh ("", "null", "none": none)
//   psi_log, param_log, tessaline_log   ""   captured logs of the three runs
//   scale          required  factor on the frames
//   out_report     required  prefix of the table file
//   out_type       "simple"  "simple" or "full" (another value writes no file)
// Returns 0; 1 triangle mesh; 353 / 358 triangle / quad feature lines; 363
// frame field (unreadable, symmetry other than 4, or not one frame per
// face); 378 quad mesh; 383 quad statistics; 400 frame singularities; 406
// iteration table; 418 / 421 / 424 times of the three logs; 475 / 478 the
// simple / full table file.
int quad_info(boost::property_tree::ptree& pt);

}  // namespace morse
}  // namespace tolv
