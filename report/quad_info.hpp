#pragma once
// The quality report "quad_info": one remeshing result measured and written
// as one row of a LaTeX table, in the full (19 columns) or simple (11
// columns) layout.
#include <boost/property_tree/ptree.hpp>

#include <string>

namespace tolv {
namespace morse {

// The titles of the two layouts (without the closing "\\ \hline").
extern const std::string FULL_TABLE_TITLE;
extern const std::string SIMPLE_TABLE_TITLE;

// Writes a report table file: the title followed by "\\ \hline", then the row
// followed by "\\", one line each. 0, or 1 with an error line when the file
// cannot be opened.
int write_data_to_tex(const std::string& file, const std::string& title, const std::string& row);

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
