// The option tables of the programs of tessaline. Groups that several
// programs read (the inputs, the quad size, the periodic field, the
// extraction) are written once and joined.
#include "shell/option_table.hpp"

#include <map>

namespace tolv::shell {
namespace {

// The refined input is written only when the refinement runs and is asked
// for.
const char* const refined_output = "is_sub_mesh_with_fl=1 is_output_sub=1";

// The input group; pipeline, psi_simple and exact_extraction put it first in their joins, so these
// rows head their help.
const option_table mesh_and_field = {
    {"in_mesh", "required", "triangle mesh (OFF or OBJ)"},
    {"in_ff", "required", "face frame file (n_sym 4, one frame per face)"},
    {"in_fl", "null", "feature-line file; \"\", null and none mean none"},
};

// Read by pipeline and psi_simple; exact_extraction joins the one-row extraction_scale instead, so
// its help shows a different meaning for scale.
const option_table quad_size = {
    {"scale", "1", "frames are multiplied by it: the quad edge in frame lengths"},
    {"quads", "none", "the quad count asked for, instead of scale"},
    {"edge_length", "none", "the quad edge length asked for, instead of scale"},
};

// The default "free memory" is display text, not a number; only pipeline joins this group, and the
// subdivide table has its own max_memory row.
const option_table memory = {
    {"max_memory", "free memory", "GiB the run may plan to use; a setting that needs more is refused"},
};

// Joined by pipeline and psi_simple. In pipeline, pipeline_own comes earlier and already holds
// fl_control_wei ("20 or 10"), so joined drops this group's "20" row there; psi_simple keeps it.
const option_table periodic_field = {
    {"method", "full", "full, single-nonlinear, random-nonlinear or eigen: the start of the solve"},
    {"thres_angle", "100", "feature or boundary edges meeting at a smaller angle (degrees) make a corner"},
    {"node_cons", "null", "node constraint file (count, then pairs of variable and value)"},
    {"is_hedge_energy", "1", "half-edge smoothness energy (0 only with is_wave_based)"},
    {"is_wave_based", "0", "non-zero: the wave-based energy on the first component"},
    {"fl_control_wei", "20", "weight of the smoothness terms at feature, boundary and corner vertices"},
    {"start_cons_wei", "1", "first weight of the unit-length and rank-one conditions"},
    {"max_cons_wei", "10000", "no pass once the weight exceeds it"},
    {"ratio", "3", "factor on the weight after each pass"},
    {"max_iter", "1", "most passes"},
    {"epsg", "0.001", "gradient tolerance of the nonlinear solve"},
    {"direct_max_unknowns", "131072",
     "the nonlinear solve's steps by a Cholesky factor up to this many unknowns (4 per vertex), else by conjugate "
     "gradients (PETSc)"},
    {"is_project", "1", "non-zero: project the eigenvector start onto valid values"},
    {"smooth_Lp_type", "2", "2: Gauss-Newton; an even power above 2: that power of the smoothness energy"},
};

// out_report and out_vtk default to "none" and have no `when`, so outputs_of lists them as
// optional. Pipeline's pipeline_own holds the same names earlier, so those rows are kept;
// exact_extraction uses these.
const option_table extraction = {
    {"is_reopt", "1", "re-optimise the singular region before meshing it; other whole numbers turn it off"},
    {"refine_cons_wei", "1", "weight of the refinement constraints in the re-optimisation"},
    {"line_glide", "1", "0: the valence cleanups let no 3-5 pair glide beside or along feature lines"},
    {"out_report", "none", "the summary as one JSON object", output()},
    {"out_vtk", "none", "the quads as legacy VTK with their scaled Jacobian and vertex valence", output()},
};

// Joined before extraction_input in exact_extraction, so its scale row comes ahead of the
// parameterisation inputs.
const option_table extraction_scale = {
    {"scale", "1", "frames are multiplied by it (the parameterisation fixes the quads)"},
};

// out_quad gives two rules: the path itself, with the mesh writer's suffixes, and path + ".fl".
// Both are required by its default. periodic_field is not joined beside this group, so its
// thres_angle, fl_control_wei (10) and epsg defaults stand in exact_extraction.
const option_table extraction_input = {
    {"in_pm", "none", "the parameterisation as a pm file (or in_uv)"},
    {"in_uv", "none", "per-vertex (u, v), a 2 x nv matrix binary file (or in_pm)"},
    {"out_quad", "required", "quad mesh, format by suffix; its feature lines go to out_quad + .fl",
     mesh_output({"", ".fl"})},
    {"thres_angle", "100", "corner angle in degrees"},
    {"fl_control_wei", "10", "weight of the feature terms in the re-optimisation"},
    {"epsg", "0.001", "gradient tolerance of the re-optimisation"},
};

// Only pipeline joins this group; quad_post_table repeats the same three rows in its own table.
const option_table post_processing = {
    {"is_remesh", "1", "1: run the topological repair; other values: the quads pass unchanged"},
    {"smooth_iter_num", "3", "rounds of smoothing with projection"},
    {"only_smooth_iter_num", "1", "rounds of plain averaging"},
};

// Third in the pipeline join, ahead of periodic_field and extraction, so its out_report, out_vtk
// and fl_control_wei rows win. The sub_* outputs are checked only when is_sub_mesh_with_fl
// (default 1) and is_output_sub (default 0) both read 1: giving is_output_sub=1 alone makes all
// three required.
const option_table pipeline_own = {
    {"out_quad", "required", "quad mesh, format by suffix; its feature lines go to out_quad + .fl",
     mesh_output({"", ".fl"})},
    {"out_report", "none", "the summary as one JSON object", output()},
    {"out_vtk", "none", "the quads as legacy VTK with their scaled Jacobian and vertex valence", output()},
    {"is_sub_mesh_with_fl", "1", "1: refine near feature lines and the boundary first"},
    {"refine_thres", "0.5", "threshold of that refinement"},
    {"coarse_refine", "2 or 0",
     "faces longer than this many quad edges are refined before the field solve (default 0 without in_fl)"},
    {"coarse_refine_thres", "1", "quad edges those faces are refined down to (above 0, below coarse_refine)"},
    {"line_sizing", "0.4",
     "share of the feature repair's chord tolerance that quads along closed feature loops keep to (0.4 measured); 0: "
     "off"},
    {"line_webs", "1",
     "with line_sizing, 1: quads between the close branches of a web of short feature lines (junctions, free ends) "
     "narrowed to their gaps before the field solve; 0: off"},
    {"is_output_sub", "0", "1: write the refined input to sub_mesh, sub_fl, sub_ff"},
    {"sub_mesh", "none", "the refined mesh (required with is_output_sub=1)", mesh_output({""}, refined_output)},
    {"sub_fl", "none", "the refined feature lines (required with is_output_sub=1)", output({""}, refined_output)},
    {"sub_ff", "none", "the refined frames as in_ff gave them (required with is_output_sub=1)",
     output({""}, refined_output)},
    {"boundary_align", "32", "quad edges over which the frames turn to meet the boundary; 0 keeps them"},
    {"fl_control_wei", "20 or 10",
     "weight of the smoothness terms at feature, boundary and corner vertices: 20 in the field solve, 10 in the "
     "singular region's re-optimisation; a value given sets both"},
    {"conformal_scale", "0.5 or 0",
     "share (0 to 1) of the scaling that makes the frames curl-free (default 0 with in_fl or few quads)"},
    {"integrable_frames", "1 or 0",
     "share (0 to 1) of the fit towards the nearest seamless gradients (default 1 on fine unfeatured parts)"},
    {"drop_small_pieces", "0", "1: leave out separate pieces smaller than one quad; 0: refuse them"},
    {"keep_topology", "1", "0: no search for short loops and no remeshing for the input's topology"},
};

// output({".uv"}) yields a single rule for path + ".uv", not the path itself; it is required
// because its default is "required".
const option_table psi_simple_own = {
    {"out_psi", "required", "(u, v) go to out_psi + .uv", output({".uv"})},
};

// Standalone, not joined: unlike mesh_and_field, in_fl and scale are required here. out_ori_ff's
// default is "null" and it has no `when`, so outputs_of marks it optional.
const option_table subdivide_with_near_fl_table = {
    {"in_mesh", "required", "triangle mesh (OFF or OBJ)"},
    {"in_ff", "required", "face frame file (n_sym 4, one frame per face)"},
    {"in_fl", "required", "feature-line file; \"\", null and none mean none (the boundary is still refined)"},
    {"scale", "required", "frames are multiplied by it before measuring and divided by it before writing"},
    {"refine_thres", "0.5", "the threshold in the frame metric; 0 is refused"},
    {"in_ori_ff", "null", "a second face frame file carried to the output"},
    {"out_mesh", "required", "refined mesh, format by suffix", mesh_output()},
    {"out_ff", "required", "refined face frame file", output()},
    {"out_fl", "required", "refined feature-line file", output()},
    {"out_ori_ff", "null", "refined second frame file; required when in_ori_ff is read", output()},
    {"max_memory", "free memory", "GiB the refinement may plan to use; a setting that needs more is refused"},
};

// out_ff gives the path and path + ".vtk"; it is a plain output, so no mesh writer suffixes are
// attached to the path.
const option_table curl_correct_table = {
    {"in_mesh", "required", "triangle mesh (OFF or OBJ)"},
    {"in_ff", "required", "face frame file (n_sym 4, one frame per face)"},
    {"in_fl", "null", "feature-line file; \"\", null and none mean none"},
    {"out_ff", "required", "corrected face frame file; its drawing goes to out_ff + .vtk", output({"", ".vtk"})},
    {"curl_wei", "1.0", "weight of the curl term"},
    {"curl_reg_wei", "0.1", "weight of the regularisation term"},
    {"curl_aniso_wei", "0.1", "weight of the anisotropy term"},
    {"curl_lap_wei", "0.1", "weight of the Laplacian term"},
};

// Standalone; its input names (in_tri, in_quad, tri_fl, quad_fl) differ from the other tables',
// and out_quad gives the same pair of rules as the extraction's out_quad.
const option_table quad_post_table = {
    {"in_tri", "required", "reference triangle mesh (OFF or OBJ)"},
    {"tri_fl", "null", "its feature-line file; only null means none"},
    {"in_quad", "required", "quad mesh (OFF or OBJ)"},
    {"quad_fl", "null", "its feature-line file; \"\", null and none mean none"},
    {"out_quad", "required", "output quad mesh, format by suffix; its feature lines go to out_quad + .fl",
     mesh_output({"", ".fl"})},
    {"smooth_iter_num", "3", "rounds of smoothing with projection"},
    {"only_smooth_iter_num", "1", "rounds of plain averaging"},
    {"is_remesh", "1", "1: run the topological repair; other values: the quads pass unchanged"},
    {"line_glide", "1", "0: the valence cleanup after the repair lets no 3-5 pair glide beside or along feature lines"},
    {"out_vtk", "none", "the quads as legacy VTK with their scaled Jacobian and vertex valence", output()},
};

// out_report is checked only for out_type simple or full, compared as text, and becomes prefix +
// "_simple_data.tex" by default; any other out_type fails the `when`, and no output rule is made.
const option_table quad_info_table = {
    {"tri", "required", "input triangle mesh (OFF or OBJ)"},
    {"mesh_name", "required", "model name for the first cell"},
    {"quad", "required", "quad mesh (OFF or OBJ)"},
    {"quad_fl", "null", "feature lines of the quad mesh; \"\", null and none mean none"},
    {"ff", "required", "face frame file of the triangle mesh; \"\" and null mean none"},
    {"fl", "required", "feature lines of the triangle mesh; \"\", null and none mean none"},
    {"psi_log", "\"\"", "captured output of the psi_simple run; \"\" means none"},
    {"param_log", "\"\"", "captured output of the parameterisation run; \"\" means none"},
    {"tessaline_log", "\"\"", "captured output of the pipeline run; \"\" means none"},
    {"scale", "required", "factor on the frames (only their directions are used)"},
    {"out_report", "required", "prefix of the table file", output({"_{out_type}_data.tex"}, "out_type=simple,full")},
    {"out_type", "simple", "simple or full; any other value writes no file"},
};

}  // namespace

const option_table* options_of(const std::string& prog)
{
  // Built once on the first call as a function-local static. The keys match the prog names of
  // tessaline's program entries, and each join's order decides which duplicate row survives.
  static const std::map<std::string, option_table> tables = {
      {"pipeline",
       joined({mesh_and_field, quad_size, pipeline_own, memory, periodic_field, extraction, post_processing})},
      {"psi_simple", joined({mesh_and_field, quad_size, psi_simple_own, periodic_field})},
      {"subdivide_with_near_fl", subdivide_with_near_fl_table},
      {"exact_extraction", joined({mesh_and_field, extraction_scale, extraction_input, extraction})},
      {"curl_correct", curl_correct_table},
      {"quad_post", quad_post_table},
      {"quad_info", quad_info_table},
  };
  const auto it = tables.find(prog);
  if (it != tables.end()) return &it->second;
  // Names outside this map go to tool_options_of, which gives the tessaline-tools table or
  // nullptr.
  return tool_options_of(prog);
}

}  // namespace tolv::shell
