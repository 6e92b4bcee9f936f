/*
 * Chooses where the cut-mesh parameterisation comes from. A pm file named by in_pm wins and is
 * read directly. Otherwise the per-vertex uv of in_uv is read and handed to global_mst_param,
 * which fills cut_uv and cut_faces. Each stage's failure maps to its own prepare_param_code.
 */
#include "extract/prepare_param.hpp"

#include <iostream>
#include <string>

#include "extract/quad_ext.hpp"
#include "matrix/matrix_file.hpp"
#include "param/cut_mesh.hpp"
#include "param/global_mst_param.hpp"
#include "platform/pelmora/options.hpp"

namespace tolv {
namespace morse {

int prepare_param(const boost::property_tree::ptree& pt, const tri_mesh& mesh, const idmat& feature_edges,
                  const dmat& frames, dmat& cut_uv, idmat& cut_faces)
{
  // With the "null" default, an option left out of pt reads as not given.
  const std::string in_pm = pelmora::option_string(pt, "in_pm", "null");
  const std::string in_uv = pelmora::option_string(pt, "in_uv", "null");
  if (pelmora::names_a_file(in_pm)) {
    if (read_pm_with_binary(in_pm, cut_uv, cut_faces) != 0) return prepare_param_code::read_pm;
    // The range check fails with the same code as a failed read.
    if (check_uv_range(cut_uv, in_pm, "cut vertex") != 0) return prepare_param_code::read_pm;
    return 0;
  }
  if (pelmora::names_a_file(in_uv)) {
    dmat uv;
    // The expected count is mesh.verts_num, so a uv file for another mesh is rejected here.
    if (read_uv_file(in_uv, mesh.verts_num, uv) != 0) return prepare_param_code::read_uv;
    if (check_uv_range(uv, in_uv, "vertex") != 0) return prepare_param_code::read_uv;
    dmat aligned_frames;
    // The aligned frames this produces are not passed back to the caller.
    if (global_mst_param(pt, mesh, feature_edges, frames, uv, cut_uv, cut_faces, aligned_frames) != 0)
      return prepare_param_code::parameterisation;
    return 0;
  }
  std::cerr << "# [ ERROR ] Please input right uv or pm file: neither in_pm nor in_uv names a file." << std::endl;
  return prepare_param_code::no_input;
}

}  // namespace morse
}  // namespace tolv
