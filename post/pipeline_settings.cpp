/*
 * Fills pipeline_settings from the option tree in a fixed order: memory limit, refinement switch,
 * the re-optimisation weight, quad size and input files, then the remaining options. The first
 * refusal returns its pipeline code at once, so fields read after it keep their defaults.
 */
#include "post/pipeline_settings.hpp"

#include "platform/pelmora/memory.hpp"
#include "platform/pelmora/options.hpp"
#include "post/pipeline.hpp"

namespace tolv {
namespace morse {

int read_pipeline_settings(const boost::property_tree::ptree& pt, pipeline_settings& s)
{
  s.tree = &pt;
  // Refused before is_sub_mesh_with_fl is read, so this code is the same whether refinement is on
  // or off.
  if (!pelmora::read_max_memory(pt, s.max_memory_gib)) return pipeline_code::memory;
  // Only the value 1 turns refinement on; 0 or 2 both turn it off.
  s.refine = pelmora::optional_unsigned(pt, "is_sub_mesh_with_fl", 1) == 1;
  // The re-optimisation's weight is read only after the field solve: checked
  // here, before any work, as the solve's own weights are.
  if (!pelmora::weights_accepted(pt, {"refine_cons_wei"}))
    return s.refine ? pipeline_code::loading_refined : pipeline_code::loading;
  if (!read_quad_size(pt, s.size)) return s.refine ? pipeline_code::loading_refined : pipeline_code::loading;
  s.inputs = read_field_files(pt);
  s.keep_topology = pelmora::optional_unsigned(pt, "keep_topology", 1) != 0;
  s.drop_small_pieces = pelmora::optional_unsigned(pt, "drop_small_pieces", 0) != 0;
  s.coarse_refine = pelmora::read_deferred_double(pt, "coarse_refine");
  s.coarse_refine_thres = pelmora::optional_double(pt, "coarse_refine_thres", 1.0);
  s.line_sizing = pelmora::optional_double(pt, "line_sizing", 0.4);
  s.line_webs = pelmora::optional_unsigned(pt, "line_webs", 1) != 0;
  // refine_thres and is_output_sub are read only with refinement on; otherwise output_sub stays
  // false and the sub_* names below are never read.
  if (s.refine) {
    s.refine_thres = pelmora::optional_double(pt, "refine_thres", 0.5);
    s.output_sub = pelmora::optional_unsigned(pt, "is_output_sub", 0) == 1;
  }
  if (s.output_sub) {
    s.sub_mesh = pelmora::read_deferred_string(pt, "sub_mesh");
    s.sub_ff = pelmora::read_deferred_string(pt, "sub_ff");
    s.sub_fl = pelmora::read_deferred_string(pt, "sub_fl");
  }
  s.boundary_align = pelmora::optional_double(pt, "boundary_align", 32.0);
  s.conformal_scale = pelmora::read_deferred_double(pt, "conformal_scale");
  s.integrable_frames = pelmora::read_deferred_double(pt, "integrable_frames");
  s.method = pelmora::option_string(pt, "method", "full");
  s.post = read_post_settings(pt);
  s.out_quad = pelmora::read_deferred_string(pt, "out_quad");
  s.out_report = pelmora::option_string(pt, "out_report", "");
  s.out_vtk = pelmora::option_string(pt, "out_vtk", "");
  // A missing and an empty out_quad both take this branch; the copy leaves the caller's tree
  // unchanged while the stages still find an out_quad entry.
  if (s.out_quad.value_or("").empty()) {
    s.with_stand_in = pt;
    s.with_stand_in.put("out_quad.value", "unset");
    s.stand_in = true;
  }
  return 0;
}

}  // namespace morse
}  // namespace tolv
