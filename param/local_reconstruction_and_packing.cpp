/*
 * Runs the local reconstruction and packing program as one chain of steps, each returning its own
 * packing_code on failure: check the scale, load the mesh, feature edges and frames, read the
 * per-vertex (u, v), fit each face on its own, write the fitted frames, pack the charts into a cut
 * mesh, write that mesh and its frames, then report the singular region along the seams. The fit's
 * local_uv and sing_flag feed the packing and the seam report, and files written before a failing
 * step stay on disk.
 */
#include "param/local_reconstruction_and_packing.hpp"

#include <iostream>
#include <memory>
#include <string>

#include "frame/write_frame.hpp"
#include "matrix/matrix_file.hpp"
#include "param/cut_mesh.hpp"
#include "mesh/mesh_writer_tolv.hpp"
#include "param/cutmesh_validity.hpp"
#include "param/local_reconstruction.hpp"
#include "param/packing_charts.hpp"
#include "platform/pelmora/options.hpp"
#include "psi/build_psi_simple.hpp"
#include "frame/quad_size.hpp"

namespace tolv {
namespace morse {

int local_reconstruction_and_packing(boost::property_tree::ptree& pt)
{
  // The packed frames are divided by the scale: refuse one that would make
  // them meaningless before anything is loaded.
  const double scale = pelmora::option_double(pt, "scale", 1.0);
  // Written negated so that a NaN scale is refused as well.
  if (!(scale >= tolv::surf_frame::smallest_scale)) {
    std::cerr << "-- [ ERROR ] scale is so small: " << scale << std::endl;
    return packing_code::small_scale;
  }
  std::shared_ptr<tri_mesh> mesh;
  idmat feature_edges;
  dmat ff;
  if (prepare_init_data(pt, mesh, feature_edges, ff) != 0) return packing_code::loading;
  const std::string in_uv = pelmora::option_string(pt, "in_uv");
  const std::string out_cutmesh = pelmora::option_string(pt, "out_cutmesh");
  const std::string out_ff = pelmora::option_string(pt, "out_ff");

  dmat uv;
  if (read_uv_file(in_uv, mesh->verts_num, uv, true) != 0) return packing_code::read_uv;

  dmat local_uv, param_ff, sing_flag;
  if (local_reconstruction(pt, *mesh, feature_edges, ff, uv, local_uv, param_ff, sing_flag) != 0)
    return packing_code::reconstruction;
  if (tolv::surf_frame::write_face_frame(out_ff, param_ff, 4) != 0) return packing_code::write_frames;

  dmat cut_uv, cut_ff;
  idmat cut_faces;
  if (packing_charts_to_cutmesh(*mesh, ff, local_uv, cut_uv, cut_faces, cut_ff) != 0) return packing_code::packing;

  const size_t nc = static_cast<size_t>(cut_uv.cols());
  dmat cut_verts(3, static_cast<int64_t>(nc));
  // cut_uv is 2 x nc and cut_verts 3 x nc, both column-major: cut vertex 5 takes its (u, v) from
  // cut_uv(10), cut_uv(11) into cut_verts(15), cut_verts(16), and cut_verts(17) becomes 0.
  for (size_t i = 0; i < nc; ++i) {
    cut_verts(3 * i) = cut_uv(2 * i);
    cut_verts(3 * i + 1) = cut_uv(2 * i + 1);
    cut_verts(3 * i + 2) = 0.0;
  }
  if (tolv::io::mesh_writer::write(out_cutmesh, cut_verts, cut_faces, 3) != 0) return packing_code::write_cut_mesh;
  std::cout << "-- write cut mesh into file: " << out_cutmesh << std::endl;

  std::cout << "-- align ff, scale: " << scale << std::endl;
  // Only the packed frames are divided; param_ff, already written to out_ff above, is not.
  for (double& x : cut_ff) x /= scale;
  if (tolv::surf_frame::write_face_frame(out_cutmesh + ".ff", cut_ff, 4) != 0) return packing_code::write_cut_frames;

  if (extract_sing_region_with_seam_edges(pt, *mesh, cut_uv, cut_faces, sing_flag) != 0)
    return packing_code::singular_region;
  return 0;
}

}  // namespace morse
}  // namespace tolv
