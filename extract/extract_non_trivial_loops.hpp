#pragma once
// The singular-region analysis as one call: singular elements, dual loops and
// their holonomy types, drawn into two legacy VTK files for inspection.
#include <cstdint>
#include <string>
#include <vector>

#include "extract/sing_region_opt.hpp"

namespace tolv {
namespace morse {

// The failure codes of the functions below.
namespace dual_loops_code {
constexpr int draw_region = 650;  // extract_non_trivial_loops: drawing the region
constexpr int loops = 653;        // extract_non_trivial_loops: the dual loops
constexpr int draw_loops = 664;   // extract_non_trivial_loops: drawing the loops
constexpr int holonomy = 1;       // extract_non_trivial_loops: a loop's holonomy
constexpr int write_vtk = 1;      // draw_sing_region_to_vtk: the file cannot be written
constexpr int loop_vtk = 620;     // draw_dual_loop_to_vtk: not one type per loop, or writing the file
}  // namespace dual_loops_code

// Analyses the cut-mesh parameterisation (uv 2 x n, cut faces 3 x nf) of the
// mesh; writes the singular vertices, edges and faces to path +
// "_simple_SR.vtk" and the dual loops, each segment valued by its loop's
// holonomy type, to path. 0; 27, 37 or 1 when the analysis fails (nothing is
// drawn), 650 when the element file cannot be written, 653 when the loop
// search fails, 1 when a loop's holonomy fails, 664 when the loop file cannot
// be written.
int extract_non_trivial_loops(const tri_mesh& mesh, const dmat& uv, const idmat& cut_faces, const std::string& path);

// An unstructured grid ("TRI") of all mesh vertices as points and one cell
// per singular element: vertex cells (type 1), line cells (3), triangle
// cells (5), each group in ascending id order; then the counts on the
// output stream. 0, or 1 after an error line when the file cannot be written.
int draw_sing_region_to_vtk(const sing_region_opt& sr, const std::string& file);

// The loops as polylines through the centroids of the faces they visit (an
// edge midpoint where a loop has no face, and open at the boundary), one
// value per segment: the loop's type. types holds one entry per loop.
// 0, or 620 when the file cannot be written.
int draw_dual_loop_to_vtk(const tri_mesh& mesh, const std::vector<dual_loop>& loops,
                          const std::vector<std::uint64_t>& types, const std::string& file);

}  // namespace morse
}  // namespace tolv
