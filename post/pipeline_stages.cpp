// The stages of one remeshing before post-processing: the refinement near
// feature lines, then the periodic field, the parameterisation and the
// extraction of the quads (what each does: post/pipeline_passes.hpp).
#include <algorithm>
#include <iostream>
#include <memory>
#include <string>

#include "extract/exact_extraction.hpp"
#include "extract/pre_refinement.hpp"
#include "frame/write_frame.hpp"
#include "mesh/mesh_writer_tolv.hpp"
#include "mesh/write_feature.hpp"
#include "param/global_mst_param.hpp"
#include "post/pipeline_passes.hpp"
#include "psi/build_psi_simple.hpp"
#include "psi/phase_timer.hpp"
#include "refine/subdivide_with_fl.hpp"

namespace tolv {
namespace morse {
namespace passes {

namespace {

// Whether two meshes have the same vertices and faces (and so the same
// half-edges), in the same order whatever the shape of their matrices: a
// mesh read from a file holds its face ids in one column, a made one in
// three rows.
bool same_mesh(const tri_mesh& a, const tri_mesh& b)
{
  const dmat &va = *a.verts, &vb = *b.verts;
  const auto &fa = *a.faces, &fb = *b.faces;
  return va.size() == vb.size() && fa.size() == fb.size() && a.faces_num == b.faces_num &&
         std::equal(va.data(), va.data() + va.size(), vb.data()) &&
         std::equal(fa.data(), fa.data() + fa.size(), fb.data());
}

}  // namespace

int refine_near_features(const pipeline_settings& set, double scale, const std::shared_ptr<tri_mesh>& base_ptr,
                         const idmat& base_fl, const dmat& base_ff, bool refine, phase_timer& timer,
                         std::shared_ptr<tri_mesh>& mesh, dmat& ff, idmat& fl)
{
  const tri_mesh& base = *base_ptr;
  if (!refine) {
    mesh = base_ptr;
    fl = base_fl;
    ff = base_ff;
    return 0;
  }
  std::cout << "# subdivide mesh with feature ..." << std::endl;
  if (subdivide_with_fl(base, base_ff, base_fl, mesh, ff, fl, set.refine_thres) != 0) return pipeline_code::refinement;
  // Nothing refined (no feature line or boundary asked for it): the stages
  // work on the loaded mesh itself instead of a copy kept beside it.
  if (same_mesh(*mesh, base)) mesh = base_ptr;
  if (set.output_sub) {
    const std::string& sub_mesh = set.sub_mesh.required();
    const std::string& sub_ff = set.sub_ff.required();
    const std::string& sub_fl = set.sub_fl.required();
    if (tolv::io::mesh_writer::write(sub_mesh, *mesh->verts, *mesh->faces, 3) != 0)
      return pipeline_code::write_sub_mesh;
    if (tolv::surf_feature::write_feature_lines(sub_fl, fl) != 0) return pipeline_code::write_sub_fl;
    // The frames as the input gave them (loading multiplied them by scale),
    // as subdivide_with_near_fl writes them: a later run with the same
    // scale reads the same field.
    dmat given = ff;
    for (double& x : given) x /= scale;
    if (tolv::surf_frame::write_face_frame(sub_ff, given, 4) != 0) return pipeline_code::write_sub_ff;
  }
  timer.report("refinement");
  return 0;
}

int extract_from_field(const pipeline_settings& set, tri_mesh& mesh, const idmat& fl, dmat ff, phase_timer& timer,
                       extraction_shares& shares, dmat& QV, idmat& QF, idmat& QFL,
                       const std::function<bool(double, double)>& region_fits)
{
  psi_status mode = PSI_FULL;
  if (!psi_mode_of_method(set.method, mode)) return pipeline_code::options;

  std::cout << "# calculate psi ..." << std::endl;
  dmat uv;
  {
    dmat psi;
    if (build_psi_simple(set.stages(), mesh, fl, ff, psi, uv, mode) != 0) return pipeline_code::periodic_field;
  }
  timer.report("psi");

  std::cout << "# get parametrization ..." << std::endl;
  dmat cut_uv;
  idmat cut_faces;
  {
    dmat aligned_frames;
    if (global_mst_param(set.stages(), mesh, fl, ff, uv, cut_uv, cut_faces, aligned_frames) != 0)
      return pipeline_code::parameterisation;
    uv = dmat();
  }
  timer.report("parameterisation");

  std::shared_ptr<tri_mesh> mesh2;
  idmat fl2, corner_faces;
  dmat ff2, corner_uv;
  if (pre_refinement(mesh, fl, ff, dmat(cut_uv), cut_faces, mesh2, fl2, ff2, corner_uv, corner_faces) != 0)
    return pipeline_code::extraction_refinement;
  cut_uv = dmat();
  cut_faces = idmat();
  ff = dmat();
  timer.report("pre-refinement");

  // The core requires out_quad without using its value; the pipeline reads
  // it only after post-processing, so a missing name ends the run there
  // (the stages' tree holds a stand-in name then).
  extraction_times spent;
  // The refined mesh, frames and corners go once the singular region has
  // its own, before its re-optimisation.
  const auto inputs_read = [&] {
    mesh2.reset();
    fl2 = idmat();
    ff2 = dmat();
    corner_uv = dmat();
    corner_faces = idmat();
  };
  const tri_mesh& refined = *mesh2;
  if (const int code = exact_extraction(set.stages(), refined, fl2, ff2, corner_uv, corner_faces, QV, QF, QFL, &spent,
                                        &shares, region_fits, inputs_read))
    return code == extraction_code::memory ? pipeline_code::memory : pipeline_code::extraction;
  std::cout << "-- time of extraction's stages: marking " << spent.marking << " s, regular quads " << spent.regular
            << " s, region cut " << spent.region << " s, re-optimisation " << spent.reoptimise << " s, region quads "
            << spent.region_quads << " s, merge and cleanup " << spent.merge << " s" << std::endl;
  return 0;
}

}  // namespace passes
}  // namespace morse
}  // namespace tolv
