#include "extract/reoptimize_SR.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <unordered_map>
#include <unordered_set>

#include "mesh/set_mesh_edge_type.hpp"
#include "mesh/surface_mesh_tolv.hpp"
#include "platform/pelmora/options.hpp"
#include "psi/base_data.hpp"
#include "psi/msc_func.hpp"
#include "psi/msc_rot.hpp"
#include "psi/psi_encoding.hpp"
#include "refine/refine_types.hpp"
#include "tools/solver/Gauss_Newton.hpp"
#include "tools/solver/func_builders.hpp"
#include "tools/solver/solver_options.hpp"

namespace tolv {
namespace morse {

typedef tolv::function::base_qorin_func_opt<double, int> opt;

// The region's steps by a Cholesky factor of up to 1 GiB, or 1.5 KiB per
// unknown on larger regions: on the regions of real meshes its fill stays
// small (2 to 6 times the lower triangle of JᵀJ; about 0.35 GB on the
// 400 000-face dragon at 2000 quads, 2 GB on the 1.6 million-face one), and
// an exact step costs a fraction of incomplete-Cholesky conjugate gradients,
// which need 60 or more iterations per step there and more on larger
// regions (with a fixed 1 GiB the 1.6 million-face region went to them and
// took 17 times as long as the 400 000-face one; by the factor, 5.5 times).
boost::property_tree::ptree reoptimize_solver_options(double epsg, size_t vertices)
{
  const double limit_mib = std::max(1024.0, 1.5 * 4.0 * static_cast<double>(vertices) / 1024.0);
  return tolv::solver::solver_options({100, 0, "PETsc", "icc", 100, epsg, 0.0001, 0.0001, limit_mib});
}

tolv::solver::row_weights reoptimize_row_weights(size_t smooth_rows, double ws, size_t unit_rows,
                                                 double refine_cons_wei, size_t n)
{
  return tolv::solver::row_weights::runs(
      {{smooth_rows, ws}, {unit_rows, std::sqrt(refine_cons_wei) * std::sqrt(1.0 / double(n))}});
}

int reoptimize_SR(const boost::property_tree::ptree& pt, const tolv::tri_mesh& mesh,
                  const pelmora::matrix::matrix<unsigned long>& J, const std::vector<size_t>& feature_pairs,
                  const pelmora::matrix::matrix<double>& frames, const pelmora::matrix::matrix<double>&,
                  const pelmora::matrix::matrix<double>& local_frames, const std::vector<size_t>& split_pairs,
                  std::vector<double>& scalar)
{
  const size_t n = mesh.verts_num;
  if (n == 0) {
    std::cout << "-- The singular region has no vertex." << std::endl;
    return 0;
  }

  std::vector<size_t> ref;
  if (set_vert_reference_faces(mesh, ref)) return reoptimize_code::reference_faces;
  // The half-edges' turns, of which the smoothness rows make their
  // transitions; the offsets and alignments are not held past them.
  std::vector<half_edge_turn> turns;
  {
    vert_face_align vf_ref;
    if (build_vert_face_reference_align(mesh, ref, J, vf_ref)) return reoptimize_code::reference_align;
    dmat duv;
    if (build_half_edges_duv(mesh, local_frames, frames, duv)) return reoptimize_code::edge_duv;
    if (build_half_edges_turns(mesh, duv, vf_ref, turns)) return reoptimize_code::edge_rotations;
  }

  const double fl_control_wei = pelmora::optional_double(pt, "fl_control_wei", 10.0);
  const double refine_cons_wei = pelmora::optional_double(pt, "refine_cons_wei", 1.0);
  std::cout << "-- non cons    wei: " << refine_cons_wei << std::endl;
  const double thres_angle = pelmora::optional_double(pt, "thres_angle", 100.0);

  std::vector<char> edge_type, vert_type;
  tolv::surf_feature::set_mesh_edge_type(mesh, columns_of(feature_pairs, 2), edge_type);
  if (set_vert_type(mesh, edge_type, thres_angle, vert_type, &frames)) return reoptimize_code::vertex_types;
  std::cout << "-- corner angle threshold: " << thres_angle << std::endl;

  psi_func_ptr fs, fn;
  double ws = 1.0;
  if (build_smooth_func_simple_with_turns(mesh, turns, vert_type, fl_control_wei, fs, ws))
    return reoptimize_code::smooth_energy;
  std::vector<half_edge_turn>().swap(turns);
  if (build_nonlinear_func(n, fn)) return reoptimize_code::nonlinear_energy;

  // Split-boundary vertices keep their scalar (component 0) and count as
  // boundary for the constraints.
  std::unordered_map<size_t, double> fixed;
  std::unordered_set<size_t> fixed_verts;
  for (size_t v : split_pairs) {
    const auto it = fixed.find(4 * v);
    if (it == fixed.end()) {
      fixed.emplace(4 * v, scalar[v]);
      vert_type[v] = 'b';
    } else if (!(it->second == scalar[v])) {
      std::cerr << "-- [ ERROR ] the split_bd value (SR) is not right to "
                << "relate with fl/bd/corner values." << std::endl;
      return reoptimize_code::constraints;
    }
  }
  fixed_verts.insert(split_pairs.begin(), split_pairs.end());
  if (get_linear_cons(vert_type, fixed)) return reoptimize_code::linear_constraints;

  auto parts = std::make_shared<opt::func_vec>();
  parts->push_back(fs);
  parts->push_back(fn);
  psi_func_ptr objective;
  opt::cat(parts, objective);
  const tolv::solver::row_weights w = reoptimize_row_weights(fs->nf(), ws, fn->nf(), refine_cons_wei, n);

  dmat psi(4, long(n));
  for (size_t v = 0; v < n; ++v) psi(0, long(v)) = scalar[v];
  const double epsg = pelmora::optional_double(pt, "epsg", 0.001);
  // The smoothness rows (first in the objective) are linear in psi.
  if (tolv::solver::Gauss_Newton_with_var_cons(reoptimize_solver_options(epsg, n), objective, w, fixed, psi, "silent",
                                               fs->nf()))
    return reoptimize_code::solve;

  for (size_t v = 0; v < n; ++v) {
    if (fixed_verts.count(v)) continue;
    double p[4] = {psi(0, long(v)), psi(1, long(v)), psi(2, long(v)), psi(3, long(v))};
    psi_project(p);
    scalar[v] = std::min(1.0, std::max(-1.0, p[0]));
  }
  for (size_t v = 0; v < n; ++v)
    if (vert_type[v] == 'c') scalar[v] = scalar[v] < 0 ? -1.1 : 1.1;
  return 0;
}

}  // namespace morse
}  // namespace tolv
