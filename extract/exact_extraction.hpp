#pragma once
// The quad extraction: the program "exact_extraction" and its core, which the
// pipeline shares.
#include <boost/property_tree/ptree.hpp>

#include <cstddef>
#include <functional>
#include <memory>

#include "mesh/mesh_types.hpp"

namespace tolv {
namespace morse {

// The failure codes of the extraction and its program, the numbers scripts
// and tests know.
namespace extraction_code {
constexpr int too_many_points = 3960;      // more integer points than the faces hold, or a (u, v) beyond 2^30
constexpr int base_data = 3902;            // base data
constexpr int face_flags = 3907;           // region marking: faces
constexpr int halfedge_flags = 3908;       // region marking: half-edges
constexpr int regular_quads = 3965;        // regular quads
constexpr int bounding_paths = 3973;       // the region's bounding paths
constexpr int region_cut = 3981;           // the cut
constexpr int region_extraction = 3994;    // region extraction
constexpr int memory = 3995;               // region extraction: the region would not fit in memory (region_fits)
constexpr int normals = 3999;              // face normals
constexpr int local_frames = 4000;         // local frames
constexpr int region_faces = 4002;         // region face data
constexpr int region_transitions = 4025;   // region transitions
constexpr int reoptimisation = 4040;       // re-optimisation
constexpr int region_quads = 4054;         // region quads
constexpr int region_mesh = 1;             // region quads: the region's cut mesh cannot be built
constexpr int merge = 4080;                // merge
constexpr int loading = 4108;              // the program: loading
constexpr int parameterisation = 4114;     // the cut-mesh parameterisation
constexpr int refinement = 4116;           // refinement for extraction
constexpr int core = 4138;                 // the core
constexpr int no_quad = 4139;              // no quad to write
constexpr int not_manifold = 4140;         // the quads to write are not manifold
constexpr int write_quads = 4141;          // writing out_quad
constexpr int write_feature_lines = 4145;  // writing out_quad + ".fl" (the quad file is then written)
}  // namespace extraction_code

// The program: loads in_mesh, in_ff, in_fl (scale), gets the cut-mesh
// parameterisation from in_pm or in_uv, refines it for extraction, runs the
// core and writes the quads to out_quad and their feature lines to out_quad +
// ".fl". Returns 0; 4108 loading, 4114 parameterisation, 4116 refinement, 4138
// core, 4139 no quad, 4140 a quad mesh that is not manifold (an edge in more
// than two quads or run the same way by two: nothing is written), 4141
// writing the quads, 4145 writing the feature lines (the quad file is then
// written). A missing out_quad throws after the refinement. With `output`,
// the input and the quads are handed back after a successful run.
struct extraction_output;
int exact_extraction(boost::property_tree::ptree& pt, extraction_output* output = nullptr);

// The core, on a mesh whose faces each have their own three cut vertices
// (pre_refinement): regular quads from the integer grid, the singular region
// cut out along its bounding iso-lines, re-optimised (is_reopt, default 1)
// and meshed from its Morse-Smale complex, both sets merged; on a result of
// 200 quads or more, region quads with two opposite corners of three quads
// are collapsed and valence defects cancelled in pairs (collapse_quads.hpp).
// Outputs: QV, one
// column of 3K coordinates; Q, 4 x m; QF, 2 x e feature edges. They are
// written only on success. Returns 0, or the failing step's code: 3960 more
// integer points than the faces can hold or a (u, v) beyond 2^30 (one line
// naming in_pm, else in_uv, else the periodic field), 3902 base
// data, 3907 / 3908 region marking, 3965 regular quads, 3973 bounding paths,
// 3981 cut, 3994 region extraction, 3999 / 4000 normals and local frames,
// 4002 region face data, 1 region mesh, 4025 region transitions, 4040
// re-optimisation, 4054 region quads, 4080 merge. out_quad must be present.
// When `times` is given, the wall-clock seconds of the stages go there (a
// stage the call did not reach stays 0). When `region_fits` is given, it is
// asked with the singular region's faces and about as many as its
// refinement gives, before it is refined: false ends the extraction with
// 3995 (the check's own line says why). When `inputs_read` is given, it is
// called once the mesh, its feature edges, frames and parameterisation are
// no longer read (the singular region has its own; they may be freed then,
// before its re-optimisation).
struct extraction_times {
  double marking = 0;       // base data, face and half-edge flags, region statistics
  double regular = 0;       // regular quads and the bounding paths
  double region = 0;        // cut, region extraction, region face data
  double reoptimise = 0;    // region mesh, its transitions, re-optimisation
  double region_quads = 0;  // quads of the singular region
  double merge = 0;
};
// How closely the quads follow the field: the surface area of the faces
// whose parameterisation is unusable (flagged), and of the singular region
// re-meshed around them, as shares (%) of the whole surface; and what the
// regular quads around the region ask of it (region_rims.hpp): dislocations
// of the integer grid and the irregular vertices the region's rims call for.
// When `shares` is given, they go there (a figure the call did not reach
// stays 0).
struct extraction_shares {
  std::size_t flagged_faces = 0;
  double flagged_percent = 0;  // "SR triangle area"
  double region_percent = 0;   // "SR area Percentage"
  std::size_t grid_dislocations = 0;
  std::size_t forced_irregular = 0;
};
int exact_extraction(const boost::property_tree::ptree& pt, const tri_mesh& mesh, const idmat& feature_edges,
                     const dmat& frames, const dmat& cut_uv, const idmat& cut_faces, dmat& QV, idmat& Q, idmat& QF,
                     extraction_times* times = nullptr, extraction_shares* shares = nullptr,
                     const std::function<bool(double, double)>& region_fits = {},
                     const std::function<void()>& inputs_read = {});

// What the program made, for a caller that reports on it: the loaded input
// (mesh, feature edges, frames as scaled) and the written quads (QV 3 x n).
struct extraction_output {
  std::shared_ptr<tri_mesh> mesh;
  idmat feature_edges, Q, QF;
  dmat frames, QV;
  extraction_shares shares;
};

}  // namespace morse
}  // namespace tolv
