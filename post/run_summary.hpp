#pragma once
// What a remeshing run made, in a few lines with stable keys: the quad mesh's
// size, topology against the input's, quality, irregular vertices against the
// field's singular vertices and against what the integer grid calls for, feature lines kept, the extraction's singular
// shares, peak memory and time. Printed at the end of every successful
// pipeline and exact_extraction run, and written as JSON on request.
#include <boost/property_tree/ptree.hpp>

#include <cstddef>
#include <string>
#include <vector>

#include "extract/exact_extraction.hpp"
#include "mesh/mesh_types.hpp"
#include "post/surface_projection.hpp"

namespace tolv {
namespace morse {

struct run_summary {
  size_t quads = 0, vertices = 0;
  int chi = 0, boundary_loops = 0, input_chi = 0, input_boundary_loops = 0;
  double sj_min = 0, sj_mean = 0;      // scaled Jacobian of the quads
  size_t sj_nonpositive = 0;           // quads with scaled Jacobian <= 0
  size_t irregular_vertices = 0;       // interior vertices not in four quads
  size_t field_singular_vertices = 0;  // interior singular vertices of the input field; +-1/2 counts twice
  bool field_far_from_smooth = false;  // those beyond what the topology needs are more than a quarter of the vertices
  size_t grid_dislocations = 0;        // dislocations of the integer grid round the singular region
  size_t forced_irregular = 0;         // irregular vertices the region's rims call for
  size_t feature_lines = 0;            // input feature and boundary lines (chains between ends and branches)
  size_t feature_lines_kept = 0;       // those lying within feature_tolerance of the output's lines everywhere
  double feature_tolerance = 0;        // 0.005 x the input's bounding-box diagonal
  double feature_distance = 0;         // largest distance between input and output lines, either way (inf: none out)
  double flagged_face_share = 0, singular_region_share = 0;  // of the surface area, 0 to 1
  // Coverage of the input surface: its farthest point from the quads
  // (uncovered), the farthest point of the quads from it (off_surface) and
  // the mean distance of the quad vertices from it, in mean quad edges (_h)
  // and in the input's bounding-box diagonals (_diag).
  double uncovered_h = 0, uncovered_diag = 0, vertex_distance_h = 0, vertex_distance_diag = 0;
  double off_surface_h = 0, off_surface_diag = 0;
  double peak_memory_mb = 0, total_seconds = 0;
  size_t unknown_options = 0;  // command-line names the program does not read

  // "summary key=value ..." lines; keys as in json().
  std::string text() const;
  // One flat JSON object (non-finite numbers as null).
  std::string json() const;
};

// The summary of a run that made the quad mesh V (3n values), Q (4 ids per
// quad), QL (feature edges, 2 ids each; boundary edges are added) from the
// triangle mesh with feature edges fl and face frames ff (6 x nf, any scale).
// Memory is the process's peak resident size so far. The coverage is
// measured unless the caller gives it.
run_summary summarize_run(const tri_mesh& mesh, const idmat& fl, const dmat& ff, const dmat& V, const idmat& Q,
                          const idmat& QL, const extraction_shares& shares, double total_seconds,
                          const surface_coverage* coverage = nullptr);

// An input feature or boundary line (numbered as the summary counts them:
// chains between ends and branches, in the order of their least edge) that
// the quad mesh's lines do not keep within feature_tolerance: the input
// vertex where it lies farthest from them and that distance.
struct lost_line {
  size_t line = 0, vertex = 0;
  double distance = 0;
};
// The lines summarize_run counts as not kept, by line number; `lines` (when
// given) gets the number of lines.
std::vector<lost_line> lost_feature_lines(const tri_mesh& mesh, const idmat& fl, const dmat& V, const idmat& Q,
                                          const idmat& QL, size_t* lines = nullptr);

// The interior vertices of the quads Q (ids below nv) not in four quads: the
// summary's irregular vertices.
size_t irregular_interior_vertices(size_t nv, const idmat& Q);

// The quad mesh as legacy VTK (ASCII unstructured grid) with the scaled
// Jacobian per quad ("scaled_jacobian") and the valence per vertex
// ("valence"). Returns 0, or 1 after one error line when the file cannot be
// written.
int write_quad_quality_vtk(const std::string& file, const dmat& V, const idmat& Q);

namespace report_run_code {
constexpr int write_report = 1;  // out_report cannot be written
constexpr int write_vtk = 2;     // out_vtk cannot be written
}  // namespace report_run_code

// Prints the summary and, when they are not "", writes it to out_report
// (JSON) and the quads to out_vtk. Returns 0; 1 when out_report cannot be
// written, 2 when out_vtk cannot be written (after one error line).
int report_run(const std::string& out_report, const std::string& out_vtk, const run_summary& summary, const dmat& V,
               const idmat& Q);

// The program "exact_extraction" with its summary, out_report and out_vtk:
// the extraction's own codes, then 4147 out_report, 4149 out_vtk.
int exact_extraction_reported(boost::property_tree::ptree& pt);

// The failure codes exact_extraction_reported adds to the extraction's own.
namespace extraction_report_code {
constexpr int write_report = 4147;  // writing out_report
constexpr int write_vtk = 4149;     // writing out_vtk
}  // namespace extraction_report_code

}  // namespace morse
}  // namespace tolv
