#include "extract/exact_extraction.hpp"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "extract/cal_hedges_flag.hpp"
#include "extract/collapse_quads.hpp"
#include "extract/extract_SQ.hpp"
#include "extract/merge_quads.hpp"
#include "extract/pre_refinement.hpp"
#include "extract/prepare_param.hpp"
#include "extract/quad_ext.hpp"
#include "extract/region_rims.hpp"
#include "extract/reoptimize_SR.hpp"
#include "geometry/mesh_calculate.hpp"
#include "mesh/mesh_factory.hpp"
#include "mesh/mesh_writer_tolv.hpp"
#include "mesh/quad_mesh_check.hpp"
#include "mesh/write_feature.hpp"
#include "platform/blas/blas_threads.hpp"
#include "platform/pelmora/options.hpp"
#include "psi/base_data.hpp"
#include "psi/build_psi_simple.hpp"
#include "refine/split_mesh_with_paths.hpp"
#include "matrix/tolerances.hpp"

namespace tolv {
namespace morse {

namespace {

// Adds the time since the previous lap to a stage.
class stage_clock {
 public:
  void lap(double& stage)
  {
    const auto now = std::chrono::steady_clock::now();
    stage += std::chrono::duration<double>(now - last_).count();
    last_ = now;
  }

 private:
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

// The core's own options, read at its start: out_quad (required, though the
// core writes nothing by it), is_reopt (printed) and the names of the
// parameterisation's files.
struct core_options {
  // Any whole number other than 1 turns the re-optimisation off; text that
  // is no number counts as 1.
  long long is_reopt = 1;
  std::string in_pm, in_uv;
};

core_options read_core_options(const boost::property_tree::ptree& pt)
{
  core_options o;
  pelmora::option_string(pt, "out_quad");
  o.is_reopt = pelmora::optional_int(pt, "is_reopt", 1);
  std::cout << "-- is reopt: " << o.is_reopt << std::endl;
  o.in_pm = pelmora::option_string(pt, "in_pm", "null");
  o.in_uv = pelmora::option_string(pt, "in_uv", "null");
  return o;
}

// The integer-point search's work and memory follow the (u, v) ranges, not
// the mesh: a parameterisation far finer than the mesh is refused first
// (3960), named by its file: in_pm, else in_uv, else the periodic field.
int refuse_too_fine(const std::string& in_pm, const std::string& in_uv, const dmat& cut_uv, const idmat& cut_faces)
{
  const std::string source = pelmora::names_a_file(in_pm)   ? in_pm
                             : pelmora::names_a_file(in_uv) ? in_uv
                                                            : std::string("the periodic field");
  return check_integer_point_count(cut_uv, cut_faces, source) != 0 ? extraction_code::too_many_points : 0;
}

// The flagged faces' count and share of the surface into share (printed as
// "-- SR triangle number: " and "-- SR triangle area  : "); returns the
// total area.
double flagged_share(const tri_mesh& mesh, const std::vector<char>& face_flag, extraction_shares& share)
{
  double total_area = 0, sr_area = 0;
  size_t sr_faces = 0;
  for (size_t f = 0; f < face_flag.size(); ++f) {
    const double a = mesh.cal_face_area(f);
    total_area += a;
    if (face_flag[f] == 1) {
      ++sr_faces;
      sr_area += a;
    }
  }
  share.flagged_faces = sr_faces;
  share.flagged_percent = sr_area / total_area * 100;
  std::cout << "-- SR triangle number: " << sr_faces << std::endl;
  std::cout << "-- SR triangle area  : " << share.flagged_percent << " %" << std::endl;
  return total_area;
}

// The singular region cut out of the mesh along the bounding paths and
// refined: its triangles with their parents in the mesh, feature pairs,
// border edges, start values, the quad vertices its path ends stand for,
// and the frames, normals and local frames of its triangles.
struct cut_region {
  std::vector<double> verts, scalar;
  std::vector<size_t> faces, fl, bound, parent;
  std::unordered_map<size_t, size_t> vert_to_qv;
  dmat F, N, L;
};

// Cuts the region out along the paths (their ends tied to quad vertices),
// once region_fits (when set) takes it. 0, or the failing step's code.
int cut_out_region(const boost::property_tree::ptree& pt, const tri_mesh& mesh, const std::vector<char>& edge_type,
                   const std::vector<char>& vert_type, const dmat& frames, const dmat& cut_uv, const idmat& cut_faces,
                   const std::vector<size_t>& path_ends, const std::vector<std::vector<edge_point>>& paths,
                   size_t regular_quads, const std::function<bool(double, double)>& region_fits, cut_region& r)
{
  split_mesh_with_paths splitter(pt, mesh, edge_type, cut_uv, cut_faces, path_ends, paths);
  splitter.snap_eps = tolv::zero_tolerance;
  splitter.snap_dist = 0.1;
  splitter.region_fits = region_fits;
  if (splitter.run() != 0) return extraction_code::region_cut;

  std::unordered_set<size_t> corners;
  for (size_t v = 0; v < vert_type.size(); ++v)
    if (vert_type[v] == 'c') corners.insert(v);
  if (const int code = splitter.refine_and_extract_SR(regular_quads, frames, corners, r.verts, r.faces, r.fl, r.bound,
                                                      r.parent, r.scalar, r.vert_to_qv, 0.5))
    return code == split_paths_code::memory ? extraction_code::memory : extraction_code::region_extraction;

  dmat normals, local_frames;
  if (tolv::mesh::calculate_face_normal(mesh, normals) != 0) return extraction_code::normals;
  if (tolv::mesh::define_face_local_crossframe(mesh, normals, local_frames) != 0) return extraction_code::local_frames;
  if (get_SR_info(frames, normals, local_frames, r.parent, r.F, r.N, r.L) != 0) return extraction_code::region_faces;
  return 0;
}

// The region's quads: its mesh, transitions, re-optimisation (is_reopt 1)
// and Morse-Smale quads, timed into spent; region_area gets the region's
// area. The mesh's jump types J are freed once the region's are made from
// them, and inputs_read (when given) is called then. 0, or the failing
// step's code.
int region_quads(const boost::property_tree::ptree& pt, const tri_mesh& mesh, idmat J, long long is_reopt,
                 cut_region& r, const std::vector<size_t>& regular_quads, std::vector<size_t>& sr_quads,
                 std::vector<size_t>& sr_quad_fl, std::unordered_map<size_t, size_t>& sr_merged, double& region_area,
                 stage_clock& clock, extraction_times& spent, const std::function<void()>& inputs_read)
{
  std::shared_ptr<tri_mesh> sr_mesh = tolv::mesh::create_mesh_with_vec<tri_mesh>(r.verts, r.faces, 3);
  if (!sr_mesh) {
    std::cerr << "-- [ ERROR ] can not create tri-mesh for singular region." << std::endl;
    return extraction_code::region_mesh;
  }
  for (size_t f = 0; f < sr_mesh->faces_num; ++f) region_area += sr_mesh->cal_face_area(f);
  idmat sr_J;
  if (get_SR_hedges_trans(mesh, J, *sr_mesh, r.parent, sr_J) != 0) return extraction_code::region_transitions;
  J = idmat();
  if (inputs_read) inputs_read();
  if (is_reopt == 1) {
    std::cout << "-- reoptimize the singular region ..." << std::endl;
    // The region is refined apart from the mesh the run's threads were
    // fitted to, often to many times its size: its own size decides.
    const tolv::solver::work_threads threads(sr_mesh->faces_num);
    if (reoptimize_SR(pt, *sr_mesh, sr_J, r.fl, r.F, r.N, r.L, r.bound, r.scalar) != 0)
      return extraction_code::reoptimisation;
  } else {
    std::cout << "-- Do not reoptimize SR." << std::endl;
  }
  clock.lap(spent.reoptimise);
  if (extract_SQ(pt, *sr_mesh, r.scalar, r.vert_to_qv, r.fl, r.bound, sr_quads, sr_quad_fl, sr_merged,
                 &regular_quads) != 0)
    return extraction_code::region_quads;
  clock.lap(spent.region_quads);
  return 0;
}

}  // namespace

int exact_extraction(const boost::property_tree::ptree& pt, const tri_mesh& mesh, const idmat& feature_edges,
                     const dmat& frames, const dmat& cut_uv, const idmat& cut_faces, dmat& QV, idmat& Q, idmat& QF,
                     extraction_times* times, extraction_shares* shares,
                     const std::function<bool(double, double)>& region_fits, const std::function<void()>& inputs_read)
{
  extraction_times unused;
  extraction_times& spent = times != nullptr ? *times : unused;
  spent = extraction_times();
  extraction_shares unused_shares;
  extraction_shares& share = shares != nullptr ? *shares : unused_shares;
  share = extraction_shares();
  stage_clock clock;

  const core_options options = read_core_options(pt);
  const long long is_reopt = options.is_reopt;
  if (const int code = refuse_too_fine(options.in_pm, options.in_uv, cut_uv, cut_faces)) return code;

  std::vector<char> edge_type, vert_type;
  idmat J;
  if (cal_base_data(pt, mesh, feature_edges, frames, edge_type, vert_type, J) != 0) return extraction_code::base_data;

  std::vector<char> face_flag, hedge_flag;
  if (cal_faces_flag(cut_uv, cut_faces, face_flag) != 0) return extraction_code::face_flags;
  const std::size_t compressed = flag_compressed_faces(mesh, frames, cut_uv, cut_faces, face_flag);
  if (compressed > 0)
    std::cout << "-- faces whose (u, v) is over " << compressed_chart_limit
              << " times finer than their frame: " << compressed << std::endl;
  if (cal_hedges_flag(mesh, cut_uv, cut_faces, feature_edges, face_flag, hedge_flag) != 0)
    return extraction_code::halfedge_flags;
  const double total_area = flagged_share(mesh, face_flag, share);
  clock.lap(spent.marking);

  // The regular quads (their vertices' places, corners and boundary or
  // feature records) and the region's rim paths; the search's integer
  // points, ports and transitions are not held past it, beside the region's
  // re-optimisation.
  std::vector<double> qv_coords;
  std::vector<size_t> regular_quads, quad_bf;
  std::vector<size_t> path_ends;
  std::vector<std::vector<edge_point>> paths;
  {
    quad_ext qe(pt, mesh, edge_type, vert_type, cut_uv, cut_faces, face_flag, hedge_flag);
    if (qe.run() != 0) return extraction_code::regular_quads;
    if (qe.get_inner_bound_paths(path_ends, paths) != 0) return extraction_code::bounding_paths;
    qv_coords = std::move(qe.qv_coords);
    regular_quads = std::move(qe.quads);
    quad_bf = std::move(qe.quad_bf);
  }
  // A rim path runs as its quad runs it, with the regular quads on its left;
  // the splitter takes the faces on the left of its paths as the singular
  // region. Reversed, each path has the singular region on its left.
  for (size_t i = 0; i < paths.size(); ++i) {
    std::reverse(paths[i].begin(), paths[i].end());
    std::swap(path_ends[2 * i], path_ends[2 * i + 1]);
  }
  clock.lap(spent.regular);

  cut_region region;
  if (const int code = cut_out_region(pt, mesh, edge_type, vert_type, frames, cut_uv, cut_faces, path_ends, paths,
                                      regular_quads.size() / 4, region_fits, region))
    return code;
  clock.lap(spent.region);

  std::vector<size_t> sr_quads, sr_quad_fl;
  std::unordered_map<size_t, size_t> sr_merged;
  double region_area = 0;  // area of the re-meshed region, not of the flagged faces
  if (!region.faces.empty()) {
    if (const int code = region_quads(pt, mesh, std::move(J), is_reopt, region, regular_quads, sr_quads, sr_quad_fl,
                                      sr_merged, region_area, clock, spent, inputs_read))
      return code;
  }

  // total_area, summed with the region statistics, covers every face (one flag per face).
  std::cout << "# Area percentage:" << std::endl;
  std::cout << "  SR area / ALl area : " << region_area << " / " << total_area << std::endl;
  share.region_percent = region_area / total_area * 100;
  std::cout << "  SR area Percentage : " << share.region_percent << " %" << std::endl;

  if (merge_quads(qv_coords, regular_quads, quad_bf, region.verts, sr_quads, region.fl, region.vert_to_qv, sr_quad_fl,
                  sr_merged, QV, Q, QF) != 0)
    return extraction_code::merge;
  // What the regular quads around the region ask of it: irregular vertices
  // that no meshing of the region alone avoids.
  {
    const region_rim_census c = census_region_rims(Q, QF, regular_quads.size() / 4);
    share.grid_dislocations = c.dislocations;
    share.forced_irregular = c.forced;
    std::cout << "-- singular region patches: " << c.patches << " (" << c.cones << " round cones, " << c.dislocations
              << " round dislocations of the integer grid, " << c.closed << " closed, " << c.unread()
              << " on a boundary, a line's end or meeting point or beside another patch); irregular vertices their "
                 "rims call for: "
              << c.forced << std::endl;
    std::cout << "-- singular region quads: " << c.quads_read << " in patches read; unread: " << c.quads_at_line_end
              << " in " << c.at_line_end << " on the boundary or at a line's end or meeting point, " << c.quads_not_disk
              << " in " << c.not_disk << " not disks, " << c.quads_beside_patch << " in " << c.beside_patch
              << " beside another patch" << std::endl;
  }
  // The region's quads come after the regular ones. On a mesh of under 200
  // quads a collapse moves a large part of the surface, which the smoothing
  // does not win back (a torus of 55 quads lost 0.07 of its mean scaled
  // Jacobian): such meshes keep their quads.
  if (Q.cols() >= 200) {
    const std::size_t collapsed = collapse_region_diagonals(QV, Q, QF, regular_quads.size() / 4);
    std::cout << "-- region quads collapsed along a diagonal: " << collapsed << std::endl;
    const auto cleanup_start = std::chrono::steady_clock::now();
    const pair_cleanup c = cancel_irregular_pairs(QV, Q, QF, pelmora::optional_unsigned(pt, "line_glide", 1) == 1);
    const double cleanup_time = std::chrono::duration<double>(std::chrono::steady_clock::now() - cleanup_start).count();
    std::cout << "-- valence defects cancelled: " << c.rotations << " quad pairs re-split, " << c.collapses
              << " quads collapsed, " << c.doublets << " doublets removed (" << c.moved_pairs
              << " after moving a defect, " << c.glided_pairs
              << " of them a 3-5 pair along its row); irregular interior vertices: " << c.irregular_before << " -> "
              << c.irregular_after << std::endl;
    std::cout << "-- time of valence cleanup: " << cleanup_time << " s" << std::endl;
  }
  clock.lap(spent.merge);
  return 0;
}

int exact_extraction(boost::property_tree::ptree& pt, extraction_output* output)
{
  // The re-optimisation's weights, checked before the inputs are read.
  if (!pelmora::weights_accepted(pt, {"fl_control_wei", "refine_cons_wei"})) return extraction_code::loading;
  std::cout << "# Read data from files ......" << std::endl;
  std::shared_ptr<tri_mesh> mesh;
  idmat fl;
  dmat ff;
  if (prepare_init_data(pt, mesh, fl, ff) != 0) return extraction_code::loading;

  std::shared_ptr<tri_mesh> refined;
  idmat refined_fl, refined_cut_faces;
  dmat refined_ff, refined_cut_uv;
  {
    dmat cut_uv;
    idmat cut_faces;
    if (prepare_param(pt, *mesh, fl, ff, cut_uv, cut_faces) != 0) return extraction_code::parameterisation;
    if (pre_refinement(*mesh, fl, ff, cut_uv, cut_faces, refined, refined_fl, refined_ff, refined_cut_uv,
                       refined_cut_faces) != 0)
      return extraction_code::refinement;
    if (output == nullptr) mesh.reset();
  }

  const std::string out_quad = pelmora::option_string(pt, "out_quad");
  dmat QV;
  idmat Q, QF;
  extraction_shares shares;
  if (exact_extraction(pt, *refined, refined_fl, refined_ff, refined_cut_uv, refined_cut_faces, QV, Q, QF, nullptr,
                       &shares) != 0)
    return extraction_code::core;

  switch (tolv::mesh::check_quad_mesh_output(Q, out_quad)) {
    case 0:
      break;
    case 1:
      return extraction_code::no_quad;
    default:
      return extraction_code::not_manifold;
  }
  if (tolv::io::mesh_writer::write(out_quad, QV, Q, 4) != 0) return extraction_code::write_quads;
  std::cout << "-- write quads into file: " << out_quad << std::endl;
  if (tolv::surf_feature::write_feature_lines(out_quad + ".fl", QF) != 0) return extraction_code::write_feature_lines;
  if (output != nullptr) {
    output->mesh = std::move(mesh);
    output->feature_edges = std::move(fl);
    output->frames = std::move(ff);
    output->Q = std::move(Q);
    output->QF = std::move(QF);
    output->QV = std::move(QV);
    output->QV.resize(3, output->QV.size() / 3);
    output->shares = shares;
  }
  return 0;
}

}  // namespace morse
}  // namespace tolv
