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
#include "report/extract_msc_program.hpp"
#include "report/frame_tools.hpp"
#include "report/make_invalid_case.hpp"
#include "report/MIQ_report.hpp"
#include "report/morse2d_report_data.hpp"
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
  return run(pt);
}

}  // namespace

const std::vector<program_entry>& tool_programs()
{
  static const std::vector<program_entry> tools = {
      {"pgp", tolv::morse::PGP, "tolv::morse::PGP"},
      {"make_node_cons", tolv::morse::make_node_cons, "tolv::morse::make_node_cons"},
      {"extract_dual", tolv::morse::extract_dual, "tolv::morse::extract_dual"},
      {"local_reconstruction_and_packing", tolv::morse::local_reconstruction_and_packing,
       "tolv::morse::local_reconstruction_and_packing"},
      {"param_distortion", tolv::morse::param_distortion, "tolv::morse::param_distortion"},
      {"extract_AME", tolv::morse::extract_AME, "tolv::morse::extract_AME"},
      {"get_quality_diagram_with_table", tolv::morse::get_quality_diagram_with_table,
       "tolv::morse::get_quality_diagram_with_table"},
      {"make_fan_mesh", const_program<tolv::morse::make_fan_mesh>, "tolv::morse::make_fan_mesh"},
      {"make_morse_shape", const_program<tolv::morse::make_morse_shape>, "tolv::morse::make_morse_shape"},
      {"draw_cycle_valid_param_diagram", const_program<tolv::morse::draw_cycle_valid_param_diagram>,
       "tolv::morse::draw_cycle_valid_param_diagram"},
      {"draw_cycle2_valid_param_diagram", const_program<tolv::morse::draw_cycle2_valid_param_diagram>,
       "tolv::morse::draw_cycle2_valid_param_diagram"},
      {"show_psi_with_abs", tolv::morse::show_psi_with_abs, "tolv::morse::show_psi_with_abs"},
      {"psi2cc", tolv::morse::psi2cc, "tolv::morse::psi2cc"},
      {"param_to_morse", const_program<tolv::morse::param_to_morse>, "tolv::morse::param_to_morse"},
      {"extract_MSC", const_program<tolv::morse::extract_MSC>, "tolv::morse::extract_MSC"},
      {"make_invalid_case", tolv::morse::make_invalid_case, "tolv::morse::make_invalid_case"},
      {"global_mst_param", tolv::morse::global_mst_param, "tolv::morse::global_mst_param"},
      {"subdivide_mesh", tolv::morse::subdivide_mesh, "tolv::morse::subdivide_mesh"},
      {"subdivide_mesh_with_feature", tolv::morse::subdivide_mesh_with_feature,
       "tolv::morse::subdivide_mesh_with_feature"},
      {"subdivide_mesh_with_region", tolv::morse::subdivide_mesh_with_region,
       "tolv::morse::subdivide_mesh_with_region"},
      {"subdivide_mesh_with_ff", tolv::morse::subdivide_mesh_with_ff, "tolv::morse::subdivide_mesh_with_ff"},
      {"vf2ff", tolv::morse::vf2ff, "tolv::morse::vf2ff"},
      {"transform_cross_frame", const_program<tolv::morse::transform_cross_frame>,
       "tolv::morse::transform_cross_frame"},
      {"draw_O", tolv::morse::draw_O, "tolv::morse::draw_O"},
      {"get_arbitrary_ff", const_program<tolv::morse::get_arbitrary_ff>, "tolv::morse::get_arbitrary_ff"},
      {"quad_mesh_regularization", tolv::quad_mesh_regularization, "tolv::quad_mesh_regularization"},
      {"quad_mesh_regularization_api", tolv::quad_mesh_regularization_api, "tolv::quad_mesh_regularization_api"},
      {"tri_mesh_reg", tolv::tri_mesh_reg, "tolv::tri_mesh_reg"},
      {"cal_tri_mesh_topology", tolv::morse::cal_tri_mesh_topology, "tolv::morse::cal_tri_mesh_topology"},
      {"cal_quad_mesh_topology", tolv::morse::cal_quad_mesh_topology, "tolv::morse::cal_quad_mesh_topology"},
      {"MIQ_report", const_program<tolv::morse::MIQ_report>, "tolv::morse::MIQ_report"},
      {"morse2d_report_data", const_program<tolv::morse::morse2d_report_data>, "tolv::morse::morse2d_report_data"},
      {"solver_cmp_tex", const_program<tolv::morse::solver_cmp_tex>, "tolv::morse::solver_cmp_tex"},
  };
  return tools;
}

}  // namespace tolv::shell
