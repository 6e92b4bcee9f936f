/*
 * Turns a face frame field into frames on half-edges, finds one log size per shared variable by
 * minimising a weighted sum of energies, and rebuilds the half-edge frames from their unit
 * gradients and the new log sizes, so directions stay and only lengths change. The energies are
 * curl, size regularisation and anisotropy, plus an edge Laplacian and a feature ratio when those
 * have rows. curl_correct_with_edge classifies the edges first and folds the result back to one
 * frame per face. build_edges_duv_with_curl_correct also derives per-edge parameter offsets.
 * curl_correct is the program: it loads files, runs the edge variant and writes the frames and a
 * drawing.
 */
#include "frame/curl_correct.hpp"
#include "frame/feature_edge_flags.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <memory>

#include "frame/curl_energy.hpp"
#include "frame/draw_frame.hpp"
#include "frame/hedge_frame.hpp"
#include "frame/load_field_inputs.hpp"
#include "frame/write_frame.hpp"
#include "geometry/mesh_calculate.hpp"
#include "mesh/mesh_types.hpp"
#include "mesh/vec3.hpp"
#include "tools/velk/optimize.hpp"
#include "platform/pelmora/options.hpp"
#include "tools/solver/func_builders.hpp"
#include "tools/solver/get_qorinfunc_csc.hpp"

namespace {

// The stopping tolerances of the correction's solve (gradient, value, step).
constexpr double solver_eps = 1e-6;

}  // namespace

namespace tolv {
namespace morse {

using tolv::mesh::INVALID_ID;
typedef tolv::function::base_qorin_func_opt<double, int> opt;

namespace {

// Prints the mean length over both frame vectors of every face, and the longest and shortest of
// them; with no faces the mean is printed as 0.
void print_frame_statistics(const dmat& ff)
{
  const size_t n = static_cast<size_t>(ff.cols());
  double sum = 0.0, largest = std::numeric_limits<double>::lowest(), smallest = std::numeric_limits<double>::max();
  for (size_t f = 0; f < n; ++f) {
    const double a = tolv::mesh::vec3::norm(ff.data() + 6 * f), b = tolv::mesh::vec3::norm(ff.data() + 6 * f + 3);
    sum += a + b;
    largest = std::max(largest, std::max(a, b));
    smallest = std::min(smallest, std::min(a, b));
  }
  std::cout << "-- ff ave length: " << (n > 0 ? sum / (2.0 * static_cast<double>(n)) : 0.0) << std::endl;
  std::cout << "-- Frame Field:  @max length " << largest << ", @min length " << smallest << std::endl;
}

// The value of a one-row energy at x (NaN when it cannot be evaluated).
double energy_at(const func_ptr& f, const dmat& x)
{
  dmat F;
  // A failed evaluation or an empty result gives NaN; the value is only printed, so NaN never
  // stops the correction.
  if (tolv::get_qorinfunc_val(*f, x, F) != 0 || F.size() < 1) return std::numeric_limits<double>::quiet_NaN();
  return F(0);
}

}  // namespace

// Iteration caps of 200 and the same tolerance for gradient, value and step; both corrections use
// this tree unchanged.
boost::property_tree::ptree curl_optimizer_options()
{
  boost::property_tree::ptree tree;
  tree.put("package.value", std::string("velk"));
  tree.put("alg.value", std::string("SQP"));
  tree.put("iter.value", 200.0);
  tree.put("maxits.value", 200);
  tree.put("epsg.value", solver_eps);
  tree.put("epsf.value", solver_eps);
  tree.put("epsx.value", solver_eps);
  // Two unknowns per edge or face: the Cholesky ordering keeps them together.
  tree.put("linear_solver/group.value", 2);
  return tree;
}

int curl_correct_with_hedge(const boost::property_tree::ptree& pt, const tri_mesh& mesh,
                            const std::vector<char>& edge_types, const dmat& face_ff, dmat& hedge_ff)
{
  idmat var_index;
  std::vector<std::pair<size_t, size_t>> ratio_pairs;
  // Checked before the half-edge frames are built, since those are laid out fan by fan around each
  // vertex.
  if (tolv::mesh::check_vertex_fans(mesh) != 0) return curl_hedge_code::vertex_fans;
  if (trans_face_ff_to_hedge(mesh, edge_types, face_ff, hedge_ff, var_index, ratio_pairs) != 0)
    return curl_hedge_code::hedge_frames;

  // The variable count is the largest valid variable id plus one, e.g. ids {0, 3, INVALID_ID} give
  // 4; at least 1, so x is never empty.
  size_t nvars = 0;
  for (size_t v : var_index)
    if (v != INVALID_ID) nvars = std::max(nvars, v + 1);
  if (nvars == 0) nvars = 1;

  dmat local_frames, deform, unit_grad, log_sizes;
  if (tolv::mesh::define_face_local_crossframe(mesh, local_frames) != 0) return curl_hedge_code::local_frames;
  if (cal_deform_mat(mesh, local_frames, deform) != 0) return curl_hedge_code::deform;
  {
    // Computed only so that face frames that do not fit the mesh or have a near-zero gradient row
    // fail here with their own code.
    dmat face_grad;  // checked, not used
    if (trans_ff_to_unit_grad(face_ff, local_frames, face_grad) != 0) return curl_hedge_code::face_gradients;
  }
  if (trans_edge_ff_to_grad_and_size(mesh, hedge_ff, local_frames, unit_grad, log_sizes) != 0)
    return curl_hedge_code::hedge_gradients;

  func_ptr curl, reg, aniso, lap, ratio;
  if (build_curl_free_energy(nvars, mesh, local_frames, deform, face_ff, hedge_ff, var_index, unit_grad, curl) != 0)
    return curl_hedge_code::curl_term;
  if (build_size_reg_energy(nvars, var_index, log_sizes, reg) != 0) return curl_hedge_code::regularisation;
  if (build_aniso_energy(nvars, var_index, log_sizes, aniso) != 0) return curl_hedge_code::anisotropy;
  if (build_edge_lap_energy(nvars, mesh, edge_types, var_index, hedge_ff, lap) != 0) return curl_hedge_code::laplacian;
  if (build_hard_ratio_energy(nvars, ratio_pairs, var_index, log_sizes, ratio) != 0)
    return curl_hedge_code::feature_ratio;
  deform = dmat();  // the energies hold what they need of it

  const double curl_wei = pelmora::optional_double(pt, "curl_wei", 1.0);
  const double reg_wei = pelmora::optional_double(pt, "curl_reg_wei", 0.1);
  const double aniso_wei = pelmora::optional_double(pt, "curl_aniso_wei", 0.1);
  const double lap_wei = pelmora::optional_double(pt, "curl_lap_wei", 0.1);
  // Weights are read first and then checked together; a refused weight reports the optimiser's
  // code.
  if (!pelmora::weights_accepted(pt, {"curl_wei", "curl_reg_wei", "curl_aniso_wei", "curl_lap_wei"}))
    return curl_hedge_code::optimiser;
  std::cout << "-- curl wei: " << curl_wei << std::endl;
  std::cout << "-- reg wei: " << reg_wei << std::endl;
  std::cout << "-- aniso wei: " << aniso_wei << std::endl;
  std::cout << "-- lap wei: " << lap_wei << std::endl;

  // Curl, regularisation and anisotropy are always summed; the Laplacian and ratio builders leave
  // their pointer empty when they have no rows, so those terms are added only when present.
  auto terms = std::make_shared<opt::func_vec>(opt::func_vec{curl, reg, aniso});
  auto weights = std::make_shared<std::vector<double>>(std::vector<double>{curl_wei, reg_wei, aniso_wei});
  if (lap) {
    terms->push_back(lap);
    weights->push_back(lap_wei);
  }
  if (ratio) {
    terms->push_back(ratio);
    // The feature-ratio term gets a fixed weight of 10000 that no option changes, so it acts as a
    // near-hard constraint against the others.
    weights->push_back(10000.0);
  }
  const boost::property_tree::ptree tree = curl_optimizer_options();

  // Every variable starts at its log size (a later half-edge of a shared
  // variable overwrites an earlier one; they agree to rounding).
  dmat x(static_cast<long>(nvars), 1);
  for (long j = 0; j < var_index.size(); ++j)
    if (var_index(j) != INVALID_ID) x(var_index(j)) = log_sizes(j);
  // The frames and unit gradients are made again after the optimisation (the
  // same calls, the same values): the Newton factor has their room meanwhile.
  log_sizes = dmat();
  local_frames = dmat();
  unit_grad = dmat();

  func_ptr energy;
  opt::sum(terms, weights, energy);
  // Only the unweighted curl term is printed before and after, not the whole sum.
  std::cout << "-- curl energy before: " << energy_at(curl, x) << std::endl;
  // x is the start point and receives the optimum in place.
  const int status = velk::optimize(*energy, x, tree, nullptr, nullptr, nullptr);
  if (status != 0) return curl_hedge_code::optimiser;
  // A zero status alone is not trusted: any non-finite entry fails the correction.
  for (double v : x)
    if (!std::isfinite(v)) {
      std::cerr << "-- [ ERROR ] the optimiser returned a non-finite log size." << std::endl;
      return curl_hedge_code::optimiser;
    }
  std::cout << "-- curl energy after: " << energy_at(curl, x) << std::endl;

  if (tolv::mesh::define_face_local_crossframe(mesh, local_frames) != 0) return curl_hedge_code::local_frames;
  if (trans_edge_ff_to_grad_and_size(mesh, hedge_ff, local_frames, unit_grad, log_sizes) != 0)
    return curl_hedge_code::hedge_gradients;
  // Each half-edge with a variable takes its variable's optimised log size, in the same 2 x nHE
  // layout as log_sizes.
  dmat new_sizes(2, static_cast<long>(mesh.halfedges_num));
  for (long j = 0; j < var_index.size(); ++j)
    if (var_index(j) != INVALID_ID) new_sizes(j) = x(var_index(j));
  // Rebuilds every half-edge frame from its unit gradient and its new log size.
  if (trans_grad_size_to_frame(mesh, local_frames, new_sizes, unit_grad, hedge_ff) != 0)
    return curl_hedge_code::rebuild;
  return 0;
}

int curl_correct_with_edge(const boost::property_tree::ptree& pt, const tri_mesh& mesh, const idmat& feature_lines,
                           const dmat& face_ff, dmat& out_ff)
{
  const std::vector<char> on_feature = tolv::surf_frame::feature_edge_flags(mesh, &feature_lines);
  std::vector<char> types(mesh.edges_num, 'o');
  for (size_t e = 0; e < mesh.edges_num; ++e) {
    if (on_feature[e]) types[e] = 'f';
    // The boundary test runs after the feature test, so an edge missing a face on either side is
    // 'b' even when it lies on a feature line.
    if (mesh.halfedge_face[2 * e] == INVALID_ID || mesh.halfedge_face[2 * e + 1] == INVALID_ID) types[e] = 'b';
  }

  dmat hedge_ff;
  if (curl_correct_with_hedge(pt, mesh, types, face_ff, hedge_ff) != 0) return curl_hedge_code::edge_correction;
  // out_ff starts as the input field and is then handed with it to the fold-back.
  out_ff = face_ff;
  if (trans_hedge_ff_to_face(mesh, hedge_ff, face_ff, out_ff) != 0) return curl_hedge_code::edge_fold_back;
  return 0;
}

int build_edges_duv_with_curl_correct(const boost::property_tree::ptree& pt, const tri_mesh& mesh,
                                      const std::vector<char>& edge_types, const dmat& face_ff, dmat& offsets,
                                      std::vector<size_t>& ref_hedges, dmat& out_ff)
{
  dmat hedge_ff;
  // The same correction as curl_correct_with_edge, with the caller's edge types.
  if (curl_correct_with_hedge(pt, mesh, edge_types, face_ff, hedge_ff) != 0) return curl_hedge_code::duv_correction;
  // Offsets come from the uncorrected face frames and the corrected half-edge frames.
  if (build_edges_duv_with_hedges_ff(mesh, face_ff, hedge_ff, offsets, ref_hedges) != 0)
    return curl_hedge_code::duv_offsets;
  out_ff = face_ff;
  if (trans_hedge_ff_to_face(mesh, hedge_ff, face_ff, out_ff) != 0) return curl_hedge_code::duv_fold_back;
  return 0;
}

namespace {

// The files of the program curl_correct; the weights are the correction's
// own options (curl_correct_with_hedge reads them).
struct curl_correct_files {
  std::string in_mesh, in_fl, in_ff, out_ff;
};

curl_correct_files read_curl_correct_files(const boost::property_tree::ptree& pt)
{
  curl_correct_files files;
  files.in_mesh = pelmora::option_string(pt, "in_mesh");
  // in_fl defaults to "null", which means no feature lines.
  files.in_fl = pelmora::option_string(pt, "in_fl", "null");
  files.in_ff = pelmora::option_string(pt, "in_ff");
  files.out_ff = pelmora::option_string(pt, "out_ff");
  return files;
}

}  // namespace

int curl_correct(boost::property_tree::ptree& pt)
{
  const curl_correct_files files = read_curl_correct_files(pt);
  // Weights are checked before any file is read, so a refused weight fails at once with the
  // correction's code.
  if (!pelmora::weights_accepted(pt, {"curl_wei", "curl_reg_wei", "curl_aniso_wei", "curl_lap_wei"}))
    return curl_correct_code::correction;

  tolv::surf_frame::field_inputs in;
  switch (tolv::surf_frame::load_field_inputs(files.in_mesh, files.in_ff, files.in_fl, in, 1.0, true)) {
    case tolv::surf_frame::field_input_error::none:
      break;
    case tolv::surf_frame::field_input_error::mesh:
      return curl_correct_code::read_mesh;
    case tolv::surf_frame::field_input_error::frames:
    case tolv::surf_frame::field_input_error::frame_count:
    case tolv::surf_frame::field_input_error::degenerate_frames:
      return curl_correct_code::read_frames;
    case tolv::surf_frame::field_input_error::feature_lines:
      return curl_correct_code::read_feature_lines;
  }
  const tri_mesh& mesh = *in.mesh;
  const dmat& ff = in.frames;
  const idmat& feature_lines = in.feature_edges;

  print_frame_statistics(ff);
  std::cout << "# [ CURL CORRECTION WITH EDGE ]" << std::endl;
  dmat new_ff;
  if (curl_correct_with_edge(pt, mesh, feature_lines, ff, new_ff) != 0) return curl_correct_code::correction;
  if (tolv::surf_frame::write_face_frame(files.out_ff, new_ff, 4) != 0) return curl_correct_code::write_frames;
  std::cout << "-- write new frame field into file: " << files.out_ff << std::endl;
  // The drawing goes next to the frame file, at out_ff with ".vtk" appended.
  if (tolv::surf_frame::draw_face_frame_to_vtk(mesh, new_ff, files.out_ff + ".vtk", 1.0) != 0)
    return curl_correct_code::write_vtk;
  return 0;
}

}  // namespace morse
}  // namespace tolv
