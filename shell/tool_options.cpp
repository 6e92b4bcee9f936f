// The option tables of the programs of tessaline-tools.
#include "shell/option_table.hpp"

#include <map>

namespace tolv::shell {
namespace {

// Shared rows like this one go into several tables, so editing one changes every program that
// lists it. in_mesh is "required" and has no fallback value.
const option_row in_mesh = {"in_mesh", "required", "triangle mesh (OFF or OBJ)"};
// The text limits the frame file to n_sym 4 with one frame per face. The pgp table writes its own
// in_ff row instead of this one, because it adds an output marker for the corrected frames written
// beside it.
const option_row in_ff = {"in_ff", "required", "face frame file (n_sym 4, one frame per face)"};
// The default "null" is one of the three spellings the text gives for "no file". region_refinement
// below swaps this row for a required one of the same name.
const option_row in_fl = {"in_fl", "null", "feature-line file; \"\", null and none mean none"};
// Defaults are kept as text in every row. Here "100" is a corner angle in degrees, per the
// description.
const option_row thres_angle = {"thres_angle", "100", "corner threshold in degrees"};
// This default is a phrase, not a number. The row is listed by subdivide_mesh_with_feature, and
// through region_refinement by subdivide_mesh_with_region and subdivide_mesh_with_ff.
const option_row max_memory = {"max_memory", "free memory", "GiB the refinement may plan to use"};

// These are the two rows the psi viewers start from. extract_dual and show_psi_with_abs each join
// this table with one output row of their own, so a change here reaches both programs.
const option_table psi_tools_of_mesh = {in_mesh, {"in_psi", "required", "psi as a 4 x nv matrix text file"}};

// These rows drive the smoothing rounds. They are joined after quad_regularization for
// quad_mesh_regularization and quad_mesh_regularization_api, and after tri_regularization for
// tri_mesh_reg. All three defaults are integers held as text, and is_fix_bf is a 0/1 switch.
const option_table regularization = {
    {"max_iter_num", "1", "rounds of averaging with projection"},
    {"only_smooth_iter_num", "1", "closing rounds of plain averaging"},
    {"is_fix_bf", "0", "1: corners, feature and boundary vertices keep their places"},
};

// These are the quad programs' own rows. Only out_quad carries an output marker; the four inputs
// have none.
const option_table quad_regularization = {
    {"in_quad", "required", "the quad mesh to smooth"},
    {"in_tri", "required", "the reference triangle mesh"},
    {"tri_fl", "required", "feature lines of the reference; null means none"},
    {"quad_fl", "required", "feature lines of the quad mesh; null means none"},
    {"out_quad", "required", "the smoothed quad mesh", mesh_output()},
};

// It has the same layout as quad_regularization, under the names tri_mesh_reg uses. A is the
// reference, and B is the mesh that is smoothed and written to out_mesh.
const option_table tri_regularization = {
    {"A_tri", "required", "the reference triangle mesh"},
    {"B_tri", "required", "the triangle mesh to smooth"},
    {"A_fl", "required", "feature lines of the reference; null means none"},
    {"B_fl", "required", "feature lines of the mesh to smooth; null means none"},
    {"out_mesh", "required", "the smoothed triangle mesh", mesh_output()},
};

// This is the shared head of subdivide_mesh_with_region and subdivide_mesh_with_ff. It writes its
// own required in_fl row instead of the shared one, so these two programs get no null default for
// the feature file, although the row's text still lists the null spellings.
const option_table region_refinement = {
    in_mesh,
    in_ff,
    {"in_fl", "required", "feature-line file; \"\", null and none mean none"},
    {"scale", "1", "frames are multiplied by it"},
    {"out_mesh", "required", "refined mesh", mesh_output()},
    {"out_ff", "required", "refined frames", output()},
    {"out_fl", "required", "refined feature lines", output()},
    max_memory,
};

// One table serves both cal_tri_mesh_topology and cal_quad_mesh_topology, and only out is marked
// as output.
const option_table topology = {
    {"mesh", "required", "the mesh file"},
    {"out", "required", "the file of the line V + F + b - E, b", output()},
};

// The tools of fields, periodic functions and parameterisations.
std::map<std::string, option_table> field_tools()
{
  // Each entry pairs a program name with its rows. In pgp, the strings passed to output() are the
  // suffixes the descriptions name: the entries led by ~ match the drawings the text says are
  // named after out_pgp_uv without its suffix, and "" matches the file named as given.
  return {
      {"pgp",
       {in_mesh,
        {"in_ff", "required", "face frame file; the frames divided by scale go to in_ff + -correct.ff",
         output({"-correct.ff"})},
        {"out_pgp_uv", "required",
         "(u, v), a 2 x nv matrix binary file; psi goes to out_pgp_uv + _psi.txt, its drawings to the name without "
         "its suffix + _cc.vtk etc.",
         output({"", "_psi.txt", "~_cc.vtk", "~_sc.vtk", "~_cs.vtk", "~_ss.vtk"})},
        {"scale", "1", "frames are multiplied by it"},
        in_fl,
        thres_angle,
        {"start_cons_wei", "100", "first weight of the unit-length term"},
        {"max_cons_wei", "100000", "passes stop once the weight exceeds it"},
        {"max_iter", "5", "most passes (0: the eigenvector start alone)"},
        {"ratio", "5", "factor on the weight after each pass"}}},
      {"make_node_cons",
       {in_mesh,
        {"node_num", "10", "the number of extremes along the path"},
        {"node_start", "required", "first vertex id of the path"},
        {"node_end", "required", "last vertex id of the path"},
        {"out_cons", "required", "the node constraint file; its drawing goes to out_cons + cc.vtk",
         output({"", "cc.vtk"})}}},
      {"extract_dual",
       joined({psi_tools_of_mesh, option_table{{"out_dual_patch", "required", "the VTK file", output()}}})},
      {"local_reconstruction_and_packing",
       {in_mesh,
        in_ff,
        in_fl,
        {"in_uv", "required", "per-vertex (u, v), a 2 x nv matrix text file"},
        {"scale", "1", "frames are multiplied by it, the packed frames divided by it"},
        thres_angle,
        {"out_ff", "required", "frames of the per-face fit", output()},
        {"out_cutmesh", "required", "the cut mesh; the packed frames go to this name + .ff",
         mesh_output({"", ".ff"})}}},
  };
}

// The tools that measure, draw and make test shapes.
std::map<std::string, option_table> analysis_tools()
{
  // Tools that read no mesh, such as make_fan_mesh or the two ring drawers, list only their own
  // rows. param_distortion's out_main_name is a bare prefix, so its output list names the four
  // suffixes and has no "" entry.
  return {
      {"param_distortion",
       {in_mesh,
        in_ff,
        {"in_param", "required", "the cut mesh: (u, v, any) per vertex, one triangle per face of in_mesh"},
        {"out_main_name", "required", "prefix of the four files", output({"-ME.tex", "-AE.tex", "-AE.vtk", "-ME.vtk"})},
        {"scale", "1", "every frame entry is multiplied by it"},
        {"mesh_name", "NULL", "histogram title; NULL takes in_mesh's name"}}},
      {"extract_AME",
       {{"log", "required", "captured log of param_distortion"},
        {"AME", "required", "the six-value summary file", output()}}},
      {"get_quality_diagram_with_table",
       {{"table", "required", "'&'-separated rows, the first the title row"},
        {"ME_diagram", "required", "metric diagram (LaTeX)", output()},
        {"AE_diagram", "required", "alignment diagram (LaTeX)", output()},
        {"ITS_diagram", "required", "iteration diagram (LaTeX)", output()}}},
      {"make_fan_mesh", {{"out_mesh", "required", "the fan mesh", mesh_output()}, {"r", "1.0", "inner radius"}}},
      {"make_morse_shape",
       {{"n", "50", "cells per unit"},
        {"len", "5", "side of the square"},
        {"out_shape", "required", "the shape mesh, format by suffix; its values go to out_shape + _cc.vtk",
         mesh_output({"", "_cc.vtk"})},
        {"is_plane", "0", "1: the flat square"}}},
      {"draw_cycle_valid_param_diagram",
       {{"out_mesh", "required", "the ring mesh (VTK); also out_mesh + _texture.obj and + _cc.vtk",
         output({"", "_texture.obj", "_cc.vtk"})},
        {"spoke_n", "10", "spokes"},
        {"color_n", "50", "vertices along a spoke"}}},
      {"draw_cycle2_valid_param_diagram",
       {{"out_mesh", "required", "the ring mesh (VTK); also out_mesh + _texture.obj and + _cc.vtk",
         output({"", "_texture.obj", "_cc.vtk"})},
        {"spoke_n", "10", "spokes"},
        {"color_n", "50", "vertices along a spoke"}}},
      {"show_psi_with_abs",
       joined({psi_tools_of_mesh, option_table{{"out_vtk", "required",
                                                "|psi1| + |psi2| + |psi3| per vertex; their log to out_vtk + _log.vtk",
                                                output({"", "_log.vtk"})}}})},
      {"psi2cc",
       {{"in_psi", "required", "psi as a 4 x nv matrix text file"},
        {"out_cc", "required", "row 0 of psi as a 1 x nv Morse function file", output()}}},
      {"param_to_morse",
       {in_mesh,
        {"in_param", "required", "pm file name without .pm"},
        {"out_morse", "required", "the per-vertex cos(pi u) cos(pi v) drawing (VTK) and file (+ .txt)",
         output({"", ".txt"})}}},
      {"morse_smale_quads",
       {in_mesh,
        in_fl,
        {"in_cc", "none", "a Morse function file (wins over in_psi)"},
        {"in_psi", "none", "psi as a 4 x nv matrix text file"},
        {"out_quad", "required", "the Morse-Smale quads; feature lines to out_quad + .fl and + _fl.vtk",
         mesh_output({"", ".fl", "_fl.vtk"})}}},
      {"make_invalid_case",
       {{"out_vtk", "required", "the refined folded case with its scalar (+ _cc.txt, .obj, _texture.obj)",
         output({"", "_cc.txt", ".obj", "_texture.obj"})}}},
  };
}

// The tools of parameterisations, refinement, frames, smoothing and topology.
std::map<std::string, option_table> mesh_tools()
{
  // global_mst_param lists out_ff without an output marker, matching its text that the file is
  // read. subdivide_mesh_with_feature makes scale required, whereas region_refinement defaults it
  // to 1. get_arbitrary_ff has an empty table, so looking it up returns a table with no rows, not
  // nullptr.
  return {
      {"global_mst_param",
       {in_mesh,
        in_ff,
        in_fl,
        {"scale", "1", "frames are multiplied by it"},
        thres_angle,
        {"in_uv", "required", "(u, v), a 2 x nv matrix binary file"},
        {"is_hedge_energy", "1", "half-edge energy of the solve that made in_uv"},
        {"is_wave_based", "0", "wave-based energy of the solve that made in_uv"},
        {"out_pm", "required", "the pm file", output()},
        {"out_ff", "required", "read, not written"}}},
      {"subdivide_mesh",
       {in_mesh,
        in_ff,
        {"out_mesh", "required", "the split mesh", mesh_output()},
        {"out_ff", "required", "its frames", output()}}},
      {"subdivide_mesh_with_feature",
       {in_mesh,
        in_ff,
        in_fl,
        {"scale", "required", "frames are multiplied by it"},
        {"out_mesh", "required", "refined mesh", mesh_output()},
        {"out_ff", "required", "refined frames", output()},
        {"out_fl", "required", "refined feature lines", output()},
        max_memory}},
      {"subdivide_mesh_with_region",
       joined({region_refinement,
               option_table{{"in_cutmesh", "required", "the cut mesh, one triangle per mesh face"},
                            {"out_uv", "required",
                             "(u, v) per vertex, a matrix text file; psi drawn to out_uv + _psi_cc.vtk etc.",
                             output({"", "_psi_cc.vtk", "_psi_sc.vtk", "_psi_cs.vtk", "_psi_ss.vtk"})},
                            {"out_reg", "required", "1 x nv matrix text file: 1 for input vertices", output()}}})},
      {"subdivide_mesh_with_ff",
       joined({region_refinement, option_table{{"thres", "0.3", "the refinement threshold; 0 fails"}}})},
      {"vf2ff",
       {{"vnorm", "required", "per-vertex normals, a vector list file"},
        {"ori", "required", "per-vertex orientations, a vector list file"},
        in_mesh,
        {"out_ff", "required", "the face frame file", output()}}},
      {"transform_cross_frame",
       {{"in_ff", "required", "face frame file"}, {"out_ff", "required", "the normalised frames", output()}}},
      {"draw_O",
       {{"O", "required", "per-vertex orientations, a vector list file"},
        {"N", "required", "per-vertex normals, a vector list file"},
        in_mesh,
        {"out_vtk", "required", "prefix of the two VTK files (+ _V2N.vtk, _V2O.vtk)",
         output({"_V2N.vtk", "_V2O.vtk"})}}},
      {"get_arbitrary_ff", {}},
      {"quad_mesh_regularization", joined({quad_regularization, regularization})},
      {"quad_mesh_regularization_api", joined({quad_regularization, regularization})},
      {"tri_mesh_reg", joined({tri_regularization, regularization})},
      {"cal_tri_mesh_topology", topology},
      {"cal_quad_mesh_topology", topology},
  };
}

// The report makers.
std::map<std::string, option_table> report_tools()
{
  // In morse2d_report_data, quad, quad_fl, ori_ff and quad2 default to "null" rather than being
  // required. RR is marked required even though its text says it is not used. out_report lists
  // twelve suffixes and MIQ_report's lists six.
  return {
      {"MIQ_report",
       {{"tri", "required", "triangle mesh (OFF or OBJ)"},
        {"mesh", "required", "model name"},
        {"quad", "null", "quad mesh"},
        {"ff", "required", "face frame file of the triangle mesh"},
        {"fl", "required", "feature lines of the triangle mesh"},
        {"param", "required", "the parameterisation as a triangle mesh file"},
        {"scale", "1", "factor on every frame entry"},
        {"out_report", "required", "prefix of every output file",
         output({"_full_data.tex", "_simple_data.tex", "-ME.tex", "-AE.tex", "-ME.vtk", "-AE.vtk"})}}},
      {"morse2d_report_data",
       {{"tri", "required", "triangle mesh (OFF or OBJ)"},
        {"mesh", "required", "model name"},
        {"quad", "null", "quad mesh of the run"},
        {"quad_fl", "null", "feature lines of the quad mesh"},
        {"ori_ff", "null", "face frames before curl correction"},
        {"ff", "required", "face frame file"},
        {"fl", "required", "feature lines of the triangle mesh"},
        {"RR", "required", "not used"},
        {"param", "required", "the run's pm file"},
        {"psi_log", "required", "captured output of the psi_simple run"},
        {"param_log", "required", "captured output of the parameterisation run"},
        {"tessaline_log", "required", "captured output of the pipeline run"},
        {"scale", "1", "factor on both frame fields"},
        {"quad2", "null", "quad mesh of the same run without remeshing"},
        {"out_report", "required", "prefix of every output file",
         output({"_full_data.tex", "_simple_data.tex", "_full.tex", "_simple.tex", "-ME.tex", "-AE.tex", "-ME.vtk",
                 "-AE.vtk", "-oriME.tex", "-oriAE.tex", "-oriME.vtk", "-oriAE.vtk"})}}},
      {"solver_cmp_tex",
       {{"mesh_name", "required", "figure title"},
        {"log_A", "required", "first captured run"},
        {"log_B", "required", "second captured run"},
        {"log_C", "null", "third captured run"},
        {"A_legend", "required", "legend of the first plot"},
        {"B_legend", "required", "legend of the second plot"},
        {"C_legend", "null", "legend of the third plot"},
        {"out_tex", "required", "the LaTeX figure", output()}}},
  };
}

}  // namespace

// Returns nullptr for a name that no group lists. Otherwise it returns a pointer into a static map
// that is never changed once built, so the pointer stays valid until the program exits.
const option_table* tool_options_of(const std::string& prog)
{
  // An immediately invoked lambda builds the map on the first call. C++ runs this initialisation
  // once even under concurrent calls, so the four group builders run once per process.
  static const std::map<std::string, option_table> tables = [] {
    std::map<std::string, option_table> all;
    // map::insert skips keys that are already present, so if two groups named the same program,
    // the earlier group in this order (field, analysis, mesh, report) would win. Within one
    // builder, std::map's list constructor likewise keeps the first of two duplicate names.
    for (auto&& group : {field_tools(), analysis_tools(), mesh_tools(), report_tools()})
      all.insert(group.begin(), group.end());
    return all;
  }();
  // For example, "topology" is only a variable name here, not a key, so it yields nullptr.
  // "cal_tri_mesh_topology" yields the topology table.
  const auto it = tables.find(prog);
  return it == tables.end() ? nullptr : &it->second;
}

}  // namespace tolv::shell
