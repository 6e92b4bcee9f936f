#pragma once
// The program "pipeline": one whole remeshing run, from a triangle mesh, its
// face frame field and feature lines to a written quad mesh and its feature
// lines.
#include <boost/property_tree/ptree.hpp>

namespace tolv {
namespace morse {

// Stages, in order: loading (in_mesh, in_ff, in_fl; the size by scale, quads
// or edge_length, see read_quad_size) and refinement near
// feature lines and the boundary (unless is_sub_mesh_with_fl is given and is
// not 1; refine_thres, default 0.5; with is_output_sub = 1 the refined input
// goes to sub_mesh, sub_fl and sub_ff), the periodic field (method, default
// "full") on frames scaled towards a curl-free field (conformal_scale, the
// share of that scaling: default 0.5 without feature lines, 0 with them;
// none on a surface that holds under 200 quads or whose mesh is over 200
// times as fine as its quads; see
// frame/conformal_scale.hpp), the cut-mesh parameterisation, the refinement for extraction, the
// extraction (is_reopt) and post-processing (is_remesh 1, smooth_iter_num 3,
// only_smooth_iter_num 1) projecting onto the mesh of the first stage. The
// quads go to out_quad (read last) and their feature lines to out_quad +
// ".fl". Integer and real options of this program whose text does not convert
// take their defaults. Each stage ends with a line "-- time of <stage>: X s".
// Unless keep_topology is 0, loops of the surface too short for the quads
// (handles' tubes, holes, closed feature lines) first get frames halved
// around them (one "-- keep topology:" line each, at most 4 halvings), and a
// result of another topology is remeshed with more such refinement (at most
// 3 times); with keep_topology=0 such a result is written with a warning.
// Quads with a scaled Jacobian at or below SJ_ZERO left after a pass of sound
// topology get the frames halved around them and the surface remeshed (one
// "-- mend folded quads:" line each, at most 3 times).
// A quad count (quads=) starts at the scale whose estimate, with the
// refinement the loops need, is closest to it (one "-- quads=" line when that
// refinement moved it), and is refused before any solve when no scale's
// estimate comes within 15 % above it ("leaves about N quads at the least").
// A first pass more than 15 % off runs the stages once more at a scale
// corrected by what that pass made, starting from its local refinement (at
// most four passes in all where the count stays out of reach of the
// correction); the clean pass closest to the count is delivered, with a
// warning when it is more than 15 % off. Every run prints "-- field
// solves: N" before its summary.
// Returns 0 or one of pipeline_code (1 for the method "user-nonlinear"). A
// successful run ends with the summary lines of run_summary
// (post/run_summary.hpp).
int tessaline(boost::property_tree::ptree& pt);

// The failure codes of the pipeline, the numbers scripts and tests know.
namespace pipeline_code {
constexpr int options = 1;                  // a refused option (coarse_refine_thres, or method "user-nonlinear")
constexpr int memory = 57;                  // the work would not fit in max_memory
constexpr int loading_refined = 58;         // loading, with the refinement on
constexpr int refinement = 61;              // refinement near feature lines and the boundary
constexpr int write_sub_mesh = 69;          // writing sub_mesh
constexpr int write_sub_fl = 70;            // writing sub_fl
constexpr int write_sub_ff = 71;            // writing sub_ff
constexpr int loading = 74;                 // loading, with the refinement off
constexpr int periodic_field = 105;         // the periodic field
constexpr int parameterisation = 119;       // the cut-mesh parameterisation
constexpr int extraction_refinement = 121;  // the refinement for extraction
constexpr int extraction = 134;             // the extraction
constexpr int post_processing = 145;        // post-processing
constexpr int topology = 146;               // the scale cannot keep the input's topology
constexpr int no_quad = 147;                // no quad left after post-processing
constexpr int not_manifold = 148;           // the quad mesh is not manifold
constexpr int folded_quad = 149;            // a quad with a scaled Jacobian at or below SJ_ZERO is left
constexpr int write_quads = 150;            // writing out_quad
constexpr int write_feature_lines = 154;    // writing out_quad + ".fl" (the quad file is then written)
constexpr int write_report = 156;           // writing out_report
constexpr int write_vtk = 158;              // writing out_vtk
}  // namespace pipeline_code

// The status of a run whose scale cannot keep the input's topology.
constexpr int topology_status = pipeline_code::topology;

}  // namespace morse
}  // namespace tolv
