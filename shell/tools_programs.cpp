// The table of tessaline-tools programs. Add one row per program.
#include "shell/dispatch.hpp"

#include "param/global_mst_param.hpp"
#include "param/local_reconstruction_and_packing.hpp"
#include "psi/extract_dual.hpp"
#include "psi/make_node_cons.hpp"
#include "post/quad_mesh_regularization.hpp"
#include "psi/pgp.hpp"
#include "refine/subdivide_mesh.hpp"
#include "refine/subdivide_mesh_with_feature.hpp"
#include "refine/subdivide_mesh_with_region.hpp"
#include "report/extract_AME.hpp"
#include "report/frame_tools.hpp"
#include "report/make_invalid_case.hpp"
#include "report/MIQ_report.hpp"
#include "report/morse2d_report_data.hpp"
#include "report/morse_smale_quads.hpp"
#include "report/param_distortion.hpp"
#include "report/psi_tools.hpp"
#include "report/quad_report.hpp"
#include "report/synthetic_shapes.hpp"
#include "report/valid_param_diagram.hpp"

namespace tolv::shell {

namespace {

// A program that only reads its option tree.
template <int (*run)(const boost::property_tree::ptree&)>
int const_program(boost::property_tree::ptree& pt)
{
  // Adapts a function that takes the tree by const reference to the ptree& signature every row
  // uses, so the wrapped program cannot change its options. Because the function pointer is a
  // template argument, each wrapped program gets its own stateless function.
  return run(pt);
}

}  // namespace

// Returns the single table of tessaline-tools, built on the first call and reused afterwards. The
// reference stays valid for the rest of the run.
const std::vector<program_entry>& tool_programs()
{
  // Each row gives the program name, its function (wrapped in const_program when that function
  // reads the tree as const), the function's qualified name as text, and a one-line description.
  // Every name here also keys a table in tool_options.cpp, and tool_options_of returns nullptr for
  // a name that is missing there.
  static const std::vector<program_entry> tools = {
      {"pgp", tolv::morse::PGP, "tolv::morse::PGP",
       "periodic global parameterisation: per-vertex (u, v), u and v encoded separately"},
      {"make_node_cons", tolv::morse::make_node_cons, "tolv::morse::make_node_cons",
       "a node constraint file for psi_simple along a shortest path"},
      {"extract_dual", tolv::morse::extract_dual, "tolv::morse::extract_dual",
       "faces labelled by the sign of the first periodic-field component"},
      {"local_reconstruction_and_packing", tolv::morse::local_reconstruction_and_packing,
       "tolv::morse::local_reconstruction_and_packing",
       "fits every face from per-vertex (u, v) and packs the biggest seamless group"},
      {"param_distortion", tolv::morse::param_distortion, "tolv::morse::param_distortion",
       "metric and alignment error of a cut-mesh parameterisation"},
      {"extract_AME", tolv::morse::extract_AME, "tolv::morse::extract_AME",
       "the last metric and alignment error statistics of a captured log"},
      {"get_quality_diagram_with_table", tolv::morse::get_quality_diagram_with_table,
       "tolv::morse::get_quality_diagram_with_table", "a method comparison table as three LaTeX diagrams"},
      {"make_fan_mesh", const_program<tolv::morse::make_fan_mesh>, "tolv::morse::make_fan_mesh",
       "synthetic test shape: a planar quad fan mesh"},
      {"make_morse_shape", const_program<tolv::morse::make_morse_shape>, "tolv::morse::make_morse_shape",
       "synthetic test shape: the grid of 0.2 cos(pi x) cos(pi y) with its values"},
      {"draw_cycle_valid_param_diagram", const_program<tolv::morse::draw_cycle_valid_param_diagram>,
       "tolv::morse::draw_cycle_valid_param_diagram", "a flat ring of spokes with a periodic parameter"},
      {"draw_cycle2_valid_param_diagram", const_program<tolv::morse::draw_cycle2_valid_param_diagram>,
       "tolv::morse::draw_cycle2_valid_param_diagram", "a flat ring of spokes with a periodic parameter (second form)"},
      {"show_psi_with_abs", tolv::morse::show_psi_with_abs, "tolv::morse::show_psi_with_abs",
       "per-vertex scalars of a periodic field, for viewing"},
      {"psi2cc", tolv::morse::psi2cc, "tolv::morse::psi2cc",
       "per-vertex scalars of a periodic field for morse_smale_quads"},
      {"param_to_morse", const_program<tolv::morse::param_to_morse>, "tolv::morse::param_to_morse",
       "per-vertex scalars of a pm file for morse_smale_quads"},
      {"morse_smale_quads", const_program<tolv::morse::morse_smale_quads>, "tolv::morse::morse_smale_quads",
       "Morse-Smale quad extraction on a triangle mesh with a per-vertex scalar"},
      {"make_invalid_case", tolv::morse::make_invalid_case, "tolv::morse::make_invalid_case",
       "a synthetic folded parameterisation, refined"},
      {"global_mst_param", tolv::morse::global_mst_param, "tolv::morse::global_mst_param",
       "the spanning-tree parameterisation of a stored (u, v), as a pm file"},
      {"subdivide_mesh", tolv::morse::subdivide_mesh, "tolv::morse::subdivide_mesh", "every triangle split into four"},
      {"subdivide_mesh_with_feature", tolv::morse::subdivide_mesh_with_feature,
       "tolv::morse::subdivide_mesh_with_feature",
       "feature and boundary edges cut into pieces of at most 0.3 in the frame metric"},
      {"subdivide_mesh_with_region", tolv::morse::subdivide_mesh_with_region, "tolv::morse::subdivide_mesh_with_region",
       "the invalid region of a cut-mesh parameterisation refined"},
      {"subdivide_mesh_with_ff", tolv::morse::subdivide_mesh_with_ff, "tolv::morse::subdivide_mesh_with_ff",
       "every face refined in the frame metric down to a threshold"},
      {"vf2ff", tolv::morse::vf2ff, "tolv::morse::vf2ff", "a face frame file from per-vertex normals and orientations"},
      {"transform_cross_frame", const_program<tolv::morse::transform_cross_frame>, "tolv::morse::transform_cross_frame",
       "both vectors of every frame normalised"},
      {"draw_O", tolv::morse::draw_O, "tolv::morse::draw_O",
       "per-vertex normals and orientations drawn as VTK segments"},
      {"get_arbitrary_ff", const_program<tolv::morse::get_arbitrary_ff>, "tolv::morse::get_arbitrary_ff",
       "not implemented: says so"},
      {"quad_mesh_regularization", tolv::quad_mesh_regularization, "tolv::quad_mesh_regularization",
       "smooths a quad mesh onto a triangle surface, its feature curves and boundary"},
      {"quad_mesh_regularization_api", tolv::quad_mesh_regularization_api, "tolv::quad_mesh_regularization_api",
       "quad_mesh_regularization by its library entry"},
      {"tri_mesh_reg", tolv::tri_mesh_reg, "tolv::tri_mesh_reg", "smooths one triangle mesh onto another"},
      {"cal_tri_mesh_topology", tolv::morse::cal_tri_mesh_topology, "tolv::morse::cal_tri_mesh_topology",
       "Euler characteristic and boundary loops of a triangle mesh file"},
      {"cal_quad_mesh_topology", tolv::morse::cal_quad_mesh_topology, "tolv::morse::cal_quad_mesh_topology",
       "Euler characteristic and boundary loops of a quad mesh file"},
      {"MIQ_report", const_program<tolv::morse::MIQ_report>, "tolv::morse::MIQ_report",
       "report table rows of a quad mesh made from a given parameterisation"},
      {"morse2d_report_data", const_program<tolv::morse::morse2d_report_data>, "tolv::morse::morse2d_report_data",
       "report table rows and LaTeX pages of one whole run"},
      {"solver_cmp_tex", const_program<tolv::morse::solver_cmp_tex>, "tolv::morse::solver_cmp_tex",
       "Gauss-Newton convergence of up to three captured runs as a LaTeX figure"},
  };
  // The rows stay in the order written above.
  return tools;
}

}  // namespace tolv::shell
