#include "post/pipeline.hpp"

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "extract/exact_extraction.hpp"
#include "extract/prepare_param.hpp"
#include "frame/write_frame.hpp"
#include "geometry/mesh_calculate.hpp"
#include "mesh/mesh_writer_tolv.hpp"
#include "mesh/quad_mesh_check.hpp"
#include "mesh/write_feature.hpp"
#include "param/global_mst_param.hpp"
#include "platform/pelmora/memory.hpp"
#include "platform/pelmora/options.hpp"
#include "post/feature_repair.hpp"
#include "post/quad_post.hpp"
#include "psi/build_psi_simple.hpp"
#include "psi/phase_timer.hpp"
#include "refine/refine_memory.hpp"
#include "refine/subdivide_with_fl.hpp"

namespace tolv {
namespace morse {

int tessaline(boost::property_tree::ptree& pt)
{
  phase_timer timer;
  std::shared_ptr<tri_mesh> mesh;
  idmat fl;
  dmat ff;

  // 1. Refinement: loading, and refinement near feature lines and the boundary.
  // A scale whose work would not fit in memory is refused before it starts.
  double max_bytes = 0;
  if (!pelmora::max_memory_bytes(pt, max_bytes)) return 57;
  const auto fits = [&](const tri_mesh& m, const dmat& f) {
    return pipeline_memory_fits(m, f, pelmora::option_double(pt, "scale", 1.0), max_bytes);
  };
  if (pelmora::optional_unsigned(pt, "is_sub_mesh_with_fl", 1) != 1) {
    if (prepare_init_data(pt, mesh, fl, ff) != 0) return 74;
    if (!fits(*mesh, ff)) return 57;
  } else {
    std::shared_ptr<tri_mesh> mesh0;
    idmat fl0;
    dmat ff0;
    if (prepare_init_data(pt, mesh0, fl0, ff0) != 0) return 58;
    if (!fits(*mesh0, ff0)) return 57;
    const double thres = pelmora::optional_double(pt, "refine_thres", 0.5);
    std::cout << "# subdivide mesh with feature ..." << std::endl;
    if (subdivide_with_fl(*mesh0, ff0, fl0, mesh, ff, fl, thres) != 0) return 61;
    if (pelmora::optional_unsigned(pt, "is_output_sub", 0) == 1) {
      const std::string sub_mesh = pelmora::option_string(pt, "sub_mesh");
      const std::string sub_ff = pelmora::option_string(pt, "sub_ff");
      const std::string sub_fl = pelmora::option_string(pt, "sub_fl");
      if (tolv::io::mesh_writer::write(sub_mesh, *mesh->verts, *mesh->faces, 3) != 0) return 69;
      if (tolv::surf_feature::write_feature_lines(sub_fl, fl) != 0) return 70;
      // The frames as the input gave them (loading multiplied them by scale),
      // as subdivide_with_near_fl writes them: a later run with the same
      // scale reads the same field.
      dmat given = ff;
      const double scale = pelmora::option_double(pt, "scale", 1.0);
      for (double& x : given) x /= scale;
      if (tolv::surf_frame::write_face_frame(sub_ff, given, 4) != 0) return 71;
    }
    timer.report("refinement");
  }

  // 2. Periodic field, in the solving mode that `method` names.
  psi_status mode = PSI_FULL;
  if (!psi_mode_of_method(pelmora::option_string(pt, "method", "full"), mode)) return 1;

  std::cout << "# calculate psi ..." << std::endl;
  dmat uv;
  {
    dmat psi;
    if (build_psi_simple(pt, *mesh, fl, ff, psi, uv, mode) != 0) return 105;
  }
  timer.report("psi");

  // 3. Parameterisation.
  mesh->eps = 1e-15;
  std::cout << "# get parametrization ..." << std::endl;
  dmat cut_uv;
  idmat cut_faces;
  {
    dmat aligned_frames;
    if (global_mst_param(pt, *mesh, fl, ff, uv, cut_uv, cut_faces, aligned_frames) != 0) return 119;
    uv = dmat();
  }
  timer.report("parameterisation");

  // 4. Pre-refinement: every face gets its own corners and chart.
  std::shared_ptr<tri_mesh> mesh2;
  idmat fl2, corner_faces;
  dmat ff2, corner_uv;
  if (pre_refinement(*mesh, fl, ff, dmat(cut_uv), cut_faces, mesh2, fl2, ff2, corner_uv, corner_faces) != 0) return 121;
  cut_uv = dmat();
  cut_faces = idmat();
  timer.report("pre-refinement");

  // 5. Extraction.
  mesh2->eps = 1e-15;
  dmat QV;
  idmat QF, QFL;
  // The flagged and region shares of the surface, for the run's summary.
  extraction_shares shares;
  {
    // The core requires out_quad without using its value; the pipeline reads
    // it only after post-processing, so a missing name ends the run there. A
    // stand-in name keeps the core going (it writes no file by it).
    boost::property_tree::ptree core_pt = pt;
    if (pelmora::option_string(pt, "out_quad", "").empty()) core_pt.put("out_quad.value", "unset");
    if (exact_extraction(core_pt, *mesh2, fl2, ff2, corner_uv, corner_faces, QV, QF, QFL, nullptr, &shares) != 0)
      return 134;
  }
  mesh2.reset();
  QV.resize(3, QV.size() / 3);
  timer.report("extraction");

  // 6. Post-processing, projecting onto the mesh of stage 1; then the checks
  // of the result and its output.
  const size_t smooth_iter_num = pelmora::optional_unsigned(pt, "smooth_iter_num", 3);
  const size_t only_smooth_iter_num = pelmora::optional_unsigned(pt, "only_smooth_iter_num", 1);
  const size_t is_remesh = pelmora::optional_unsigned(pt, "is_remesh", 1);
  dmat V;
  idmat Q, QL;
  if (quad_post(is_remesh, smooth_iter_num, only_smooth_iter_num, QV, QF, QFL, *mesh->verts, *mesh->faces, fl, V, Q,
                QL) != 0)
    return 145;
  timer.report("post-processing");
  // Post-processing removes doubled and degenerate quads; when nothing is
  // left (an extraction too coarse for the surface) there is no result, and a
  // quad mesh with an edge in more than two quads, or one run the same way by
  // two, is no surface: neither is written.
  switch (tolv::mesh::check_quad_mesh_output(Q, pelmora::option_string(pt, "out_quad", "out_quad"))) {
    case 0:
      break;
    case 1:
      return 147;
    default:
      return 148;
  }
  // A scale too coarse for the surface can change its topology; the mesh is
  // still a valid quad mesh, so it is written, with a warning.
  int chi = 0, loops = 0, quad_chi = 0, quad_loops = 0;
  tolv::mesh::cal_mesh_Euler_charac(*mesh->faces, chi, loops);
  tolv::mesh::cal_mesh_Euler_charac(Q, 4, quad_chi, quad_loops);
  if (chi != quad_chi || loops != quad_loops) {
    std::cerr << "-- [ WARNING ] the quad mesh has Euler characteristic " << quad_chi << " and " << quad_loops
              << " boundary loops, the input " << chi << " and " << loops
              << ": the scale may be too coarse for the surface." << std::endl;
  }

  // A quad with a scaled Jacobian at or below 0 (folded, or with a flat or a
  // zero corner) that the repairs could not mend makes the run a failure.
  std::size_t bad = 0, first = 0;
  double first_sj = 0;
  for (long q = 0; q < Q.cols(); ++q) {
    const double sj = quad_scaled_jacobian(V.data(), &Q(0, q));
    if (sj <= SJ_ZERO && bad++ == 0) first = static_cast<std::size_t>(q), first_sj = sj;
  }
  if (bad > 0) {
    std::cerr << "# [ ERROR ] " << bad << " of " << Q.cols() << " quads have a scaled Jacobian <= 0 (the first: quad "
              << first << ", " << first_sj << "): the repairs could not mend them." << std::endl;
    return 149;
  }

  // Output.
  const std::string out_quad = pelmora::option_string(pt, "out_quad");
  if (tolv::io::mesh_writer::write(out_quad, V, Q, 4) != 0) return 150;
  std::cout << "-- write quads into file: " << out_quad << std::endl;
  if (tolv::surf_feature::write_feature_lines(out_quad + ".fl", QL) != 0) return 154;
  return 0;
}

}  // namespace morse
}  // namespace tolv
