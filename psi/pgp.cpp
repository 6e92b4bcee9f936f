/*
 * Solves for a periodic parametrisation of a triangle mesh from its face frame field: one 4-vector
 * per vertex, (cos πu, sin πu, cos πv, sin πv). build_pgp classifies the mesh, measures edge
 * offsets, turns them into 4 x 4 edge transitions, then minimises an edge smoothness term plus a
 * per-vertex unit-length term, starting from an eigenvector of the smoothness term and raising the
 * unit-length weight each pass. pgp_files loads the inputs, runs that solve, maps X to uv with
 * atan2 and back to psi, and writes the uv matrix, a psi text file and four VTK scalar files.
 */
#include "psi/pgp.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <memory>

#include "frame/write_frame.hpp"
#include "matrix/matrix_file.hpp"
#include "mesh/vec3.hpp"
#include "mesh/write_vtk.hpp"
#include "tools/velk/optimize.hpp"
#include "psi/build_psi_simple.hpp"
#include "psi/msc_rot.hpp"
#include "psi/psi_checks.hpp"
#include "psi/psi_encoding.hpp"
#include "platform/pelmora/options.hpp"
#include "tools/solver/eigen_solver.hpp"
#include "tools/solver/func_builders.hpp"
#include "tools/solver/func_set.hpp"
#include "tools/solver/get_qorinfunc_csc.hpp"
#include "tools/solver/solver_options.hpp"

namespace {

// The stopping tolerances of the solve (gradient, value, step).
constexpr double solver_eps = 1e-8;

}  // namespace

namespace tolv {
namespace morse {

// Four quarter-turn matrices, each 4 x 4 and stored column by column; each row comment is that
// matrix applied to (cu, su, cv, sv).
const double kPGPAlign[4][16] = {
    // (cu, su, cv, sv)
    {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
    // (cv, -sv, cu, su)
    {0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, -1, 0, 0},
    // (cu, -su, cv, -sv)
    {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1},
    // (cv, sv, cu, -su)
    {0, 0, 1, 0, 0, 0, 0, -1, 1, 0, 0, 0, 0, 1, 0, 0},
};

namespace {

using opt = tolv::function::base_qorin_func_opt<double, int>;
using tolv::function::func_set;

// False at the first NaN or infinity; an empty matrix passes.
bool all_finite(const dmat& X)
{
  for (double x : X)
    if (!std::isfinite(x)) return false;
  return true;
}

}  // namespace

// The angle is π x, so x has period 2, not 1; always returns 0.
int pgp_cs(double x, double& c, double& s)
{
  c = std::cos(pi * x);
  s = std::sin(pi * x);
  return 0;
}

// For example, u = 0.5 and v = 1 give (0, 1, -1, 0) up to rounding.
int pgp_cscs(double u, double v, dmat& M)
{
  M.resize(4, 1);
  pgp_cs(u, M(0), M(1));
  pgp_cs(v, M(2), M(3));
  return 0;
}

// Two 2 x 2 rotations, by π du and π dv, on the diagonal; by angle addition, this times
// pgp_cscs(u, v) gives pgp_cscs(u + du, v + dv).
int pgp_cscs_rot(double du, double dv, dmat& M)
{
  M.resize(4, 4);
  // The off-block entries must be zero whatever M held before.
  for (double& x : M) x = 0.0;
  double c, s;
  pgp_cs(du, c, s);
  M(0, 0) = c, M(1, 0) = s, M(0, 1) = -s, M(1, 1) = c;
  pgp_cs(dv, c, s);
  M(2, 2) = c, M(3, 2) = s, M(2, 3) = -s, M(3, 3) = c;
  return 0;
}

int pgp_align_rot(size_t k, dmat& M)
{
  // M is left untouched on refusal.
  if (k > 3) {
    std::cerr << "-- not right rotation type! " << k << std::endl;
    return pgp_build_code::align_type;
  }
  M.resize(4, 4);
  std::copy(kPGPAlign[k], kPGPAlign[k] + 16, M.data());
  return 0;
}

// Per edge, C = Al T As: the turn by -ks (written (4 - ks) mod 4), then the offset rotation, then
// Al. ks and kl arrive already mod 4 from walk_edge_offsets, so pgp_align_rot never refuses them
// here.
int build_pgp_edges_rot(const tri_mesh& mesh, const dmat& duv, const std::vector<size_t>& ref_halfedges,
                        const vert_face_align& vf_ref, dmat& R)
{
  R.resize(16, static_cast<long>(mesh.edges_num));
  // Shared by every visit; walk_edge_offsets calls visit in edge order on one thread.
  dmat As, Al, T, C;
  return walk_edge_offsets(mesh, duv, ref_halfedges, vf_ref, "build pgp edges rot",
                           [&](size_t e, double du, double dv, size_t ks, size_t kl) {
                             pgp_cscs_rot(du, dv, T);
                             pgp_align_rot((4 - ks) % 4, As);
                             pgp_align_rot(kl, Al);  // the transpose of the turn by -kl
                             C = Al * T * As;
                             std::copy(C.data(), C.data() + 16, &R(0, e));
                           });
}

// Only each pair's angle counts, so columns need not have unit length; atan2 / π lands in (-1, 1],
// e.g. column (0, 1, -1, 0) gives u = 0.5, v = 1.
int multi_pgp_to_uv(const dmat& X, dmat& uv)
{
  if (X.rows() != 4) {
    std::cerr << "-- [ ERROR ] multi pgp to uv: the field has " << X.rows() << " rows, 4 are needed." << std::endl;
    return pgp_build_code::field_rows;
  }
  const long n = X.cols();
  uv.resize(2, n);
#pragma omp parallel for schedule(static)
  for (long i = 0; i < n; ++i) {
    uv(0, i) = std::atan2(X(1, i), X(0, i)) / pi;
    uv(1, i) = std::atan2(X(3, i), X(2, i)) / pi;
  }
  return 0;
}

// One term per edge, linking the 4-blocks of its larger end l and smaller end s through the edge's
// column of R, weighted by w = sqrt(area) / length. omega comes back as 1 / sqrt(Σ w²).
int build_pgp_smooth_func(const tri_mesh& mesh, const dmat& R, psi_func_ptr& out, double& omega)
{
  const size_t nv = mesh.verts_num, ne = mesh.edges_num;
  if (R.rows() != 16 || static_cast<size_t>(R.cols()) < ne)
    return detail::too_small("build pgp smooth func", "edge rotations", R.rows() == 16 ? R.cols() : 0, ne);
  auto terms = std::make_shared<opt::func_vec>();
  terms->reserve(ne);
  omega = 0.0;
  size_t zero_length = 0;
  for (size_t e = 0; e < ne; ++e) {
    const size_t a = mesh.halfedge_target[2 * e], b = mesh.halfedge_target[2 * e + 1];
    const size_t s = std::min(a, b), l = std::max(a, b);
    double area = 0.0;
    // A boundary edge gets the area of its one face only.
    for (size_t h = 2 * e; h < 2 * e + 2; ++h)
      if (mesh.halfedge_face[h] != tolv::mesh::INVALID_ID) area += mesh.cal_face_area(mesh.halfedge_face[h]);
    // Worked example: two faces of area 0.3 give 0.2; with length 0.5, w = sqrt(0.2) / 0.5 ≈
    // 0.894.
    area /= 3.0;
    const double* ps = mesh.verts->data() + 3 * s;
    const double* pl = mesh.verts->data() + 3 * l;
    const double length = std::sqrt((ps[0] - pl[0]) * (ps[0] - pl[0]) + (ps[1] - pl[1]) * (ps[1] - pl[1]) +
                                    (ps[2] - pl[2]) * (ps[2] - pl[2]));
    double w = std::sqrt(area) / length;
    // A zero length gives an infinite w, or NaN when the area is also 0; either case is caught
    // here.
    if (!std::isfinite(w)) {
      w = 0.0;
      ++zero_length;
    }
    terms->emplace_back(func_set::A_minus_R_B(4 * nv, 4, &R(0, e), 4 * l, 4 * s, w));
    omega += w * w;
  }
  if (zero_length > 0)
    std::cout << "-- [ WARNING ] " << zero_length << " edges of zero length get no smoothness weight." << std::endl;
  // Written as !(omega > 0) so that a NaN sum is refused as well.
  if (!(omega > 0.0)) {
    std::cerr << "-- [ ERROR ] build pgp smooth func: no edge has a positive smoothness weight." << std::endl;
    return pgp_build_code::no_smoothness;
  }
  // With this, omega² Σ w² = 1.
  omega = std::sqrt(1.0 / omega);
  opt::cat(terms, out);
  return 0;
}

// Two unit terms per vertex, one on entries 0..1 and one on 2..3 of its block, summed in squares
// with weight sqrt(1 / (2 nv)); the list is empty only when nv is 0.
int build_pgp_nonlinear_energy(size_t nv, psi_func_ptr& out)
{
  auto terms = std::make_shared<opt::func_vec>();
  terms->reserve(2 * nv);
  for (size_t v = 0; v < nv; ++v) {
    terms->emplace_back(func_set::vec_unit(4 * nv, 2, 1.0, 4 * v));
    terms->emplace_back(func_set::vec_unit(4 * nv, 2, 1.0, 4 * v + 2));
  }
  if (terms->empty()) {
    std::cerr << "-- [ ERROR ] there is no nonlinear energy! STRANGE." << std::endl;
    return pgp_build_code::no_unit_terms;
  }
  psi_func_ptr all;
  opt::cat(terms, all);
  opt::sumsqr(all, out, std::sqrt(1.0 / static_cast<double>(terms->size())));
  return 0;
}

int build_pgp(const boost::property_tree::ptree& pt, const tri_mesh& mesh, const dmat& frames, dmat& X)
{
  const size_t nv = mesh.verts_num;
  if (frames.rows() != 6 || static_cast<size_t>(frames.cols()) != mesh.faces_num)
    return detail::too_small("build pgp", "frame columns", frames.rows() == 6 ? frames.cols() : 0, mesh.faces_num) *
           pgp_build_code::classification;
  // The frames go back out divided by the scale: refuse one that cannot be
  // divided out before anything is built on frames it has zeroed.
  const double scale = pelmora::option_double(pt, "scale", 1.0);
  // Zero fails the first test, NaN and infinities the second.
  if (!(scale != 0.0) || !std::isfinite(scale)) {
    std::cerr << "-- [ ERROR ] scale " << scale << " cannot be divided out of the frames." << std::endl;
    return pgp_build_code::frame_output;
  }
  std::vector<char> edge_type, vert_type;
  idmat J;
  vert_face_align vf_ref;
  if (cal_base_data(pt, mesh, idmat(), frames, edge_type, vert_type, J, vf_ref) != 0)
    return pgp_build_code::classification;

  dmat duv;
  std::vector<size_t> ref_halfedges;
  // Every edge is typed 'o', so build_edges_duv never takes its 'f' branch: K's frame is always
  // rotated into J0's plane and blended whole.
  if (build_edges_duv(mesh, J, std::vector<char>(mesh.edges_num, 'o'), frames, duv, ref_halfedges) != 0)
    return pgp_build_code::edge_offsets;
  dmat R;
  if (build_pgp_edges_rot(mesh, duv, ref_halfedges, vf_ref, R) != 0) return pgp_build_code::edge_rotations;

  std::cout << "-- scale: " << scale << std::endl;
  // With scale 2, a frame column (2, 0, 0) is written as (1, 0, 0).
  dmat unscaled = frames;
  for (double& x : unscaled) x /= scale;
  if (tolv::surf_frame::write_face_frame(pelmora::option_string(pt, "in_ff") + "-correct.ff", unscaled, 4) != 0)
    return pgp_build_code::frame_output;

  psi_func_ptr fs, Es, En;
  double omega = 0.0;
  if (build_pgp_smooth_func(mesh, R, fs, omega) != 0) return pgp_build_code::smoothness;
  std::cout << "-- all smooth weight: " << omega << std::endl;
  // Es is fs summed in squares with the weight omega.
  opt::sumsqr(fs, Es, omega);
  if (build_pgp_nonlinear_energy(nv, En) != 0) return pgp_build_code::unit_length;

  double weight = pelmora::option_double(pt, "start_cons_wei", 100.0);
  const double max_weight = pelmora::option_double(pt, "max_cons_wei", 100000.0);
  const size_t max_iter = pelmora::option_size(pt, "max_iter", 5);
  const double ratio = pelmora::option_double(pt, "ratio", 5.0);

  const std::vector<psi_func_ptr> funcs = {Es, En};
  const std::vector<std::string> names = {"Smooth", "Nonlinear"};

  std::cout << "# Set solver ..." << std::endl;
  // The in-process linear solver of the optimiser.
  const boost::property_tree::ptree options =
      tolv::solver::solver_options({200, 7, nullptr, nullptr, 200, solver_eps, solver_eps, solver_eps});

  X.resize(4, static_cast<long>(nv));
  // The start is taken from the unscaled fs, with an empty option tree.
  if (eigen_solver(boost::property_tree::ptree(), fs, 1.0, {}, X) != 0 || !all_finite(X)) {
    std::cerr << "-- [ ERROR ] pgp: the eigenvector start failed." << std::endl;
    return pgp_build_code::eigen_start;
  }
  tolv::print_energy(funcs, {1.0, weight}, names, X, "Before optimization...");

  // Stops after max_iter passes or once weight exceeds max_weight; with the defaults the weights
  // are 100, 500, 2500, 12500 and 62500, then max_iter ends it.
  for (size_t pass = 0; pass < max_iter && weight <= max_weight; ++pass) {
    // The sum keeps its weights: every pass builds its own.
    auto terms = std::make_shared<opt::func_vec>(funcs);
    auto weights = std::make_shared<std::vector<double>>(std::vector<double>{1.0, weight});
    psi_func_ptr E;
    opt::sum(terms, weights, E);
    std::cout << "# Iteration " << pass << std::endl;
    std::cout << "-- nonlinear constraints weight: " << weight << std::endl;
    // Each pass starts from the previous pass's X.
    const int status = velk::optimize(*E, X, options, nullptr, nullptr, nullptr);
    if (status != velk::OPT_OK || !all_finite(X)) {
      std::cerr << "-- [ ERROR ] pgp: the optimiser failed in pass " << pass << " (status " << status << ")."
                << std::endl;
      return pgp_build_code::optimiser;
    }
    tolv::print_energy(funcs, *weights, names, X, "After iteration");
    // Raised after printing, so the printed energies use the weight the pass ran with.
    weight *= ratio;
  }
  return 0;
}

// Strips an extension only when the last dot comes after the last slash: "out/x.txt" gives
// "out/x", while "dir/.hidden" and "a.b/c" come back whole.
std::string output_stem(const std::string& name)
{
  const size_t slash = name.rfind('/');
  const size_t file = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot <= file) return name;
  return name.substr(0, dot);
}

namespace {

// The options of the program PGP that it reads itself; the loading and the
// solve read theirs from the tree.
struct pgp_settings {
  std::string in_mesh, out_pgp_uv;
  // When false, pgp_files stops before loading anything.
  bool weights_accepted = true;
};

pgp_settings read_pgp_settings(const boost::property_tree::ptree& pt)
{
  pgp_settings s;
  s.in_mesh = pelmora::option_string(pt, "in_mesh");  // required; prepare_init_data loads it
  s.out_pgp_uv = pelmora::option_string(pt, "out_pgp_uv");
  // A negative weight or ratio would turn the unit-length term into a reward.
  s.weights_accepted = pelmora::weights_accepted(pt, {"start_cons_wei", "max_cons_wei", "ratio"});
  return s;
}

// The program on its settings and the tree of the stages.
int pgp_files(const boost::property_tree::ptree& pt, const pgp_settings& settings)
{
  const std::string& out_pgp_uv = settings.out_pgp_uv;
  // The weight check comes first, so rejected weights never reach prepare_init_data.
  if (!settings.weights_accepted) return pgp_code::loading;

  std::shared_ptr<tri_mesh> mesh;
  idmat feature_edges;
  dmat frames;
  if (prepare_init_data(pt, mesh, feature_edges, frames) != 0) return pgp_code::loading;

  dmat X;
  if (build_pgp(pt, *mesh, frames, X) != 0) return pgp_code::solve;

  dmat uv;
  if (multi_pgp_to_uv(X, uv) != 0) return pgp_code::to_uv;
  if (tolv::io::write_matrix_with_binary(out_pgp_uv, uv) != 0) return pgp_code::write_uv;

  // psi is rebuilt from uv, not copied from X, so it reflects the rounded-to-angle values written
  // to out_pgp_uv.
  dmat psi(4, uv.cols());
  if (multi_uv_to_psi(uv, psi) != 0) return pgp_code::to_psi;
  if (tolv::io::write_matrix(out_pgp_uv + "_psi.txt", psi) != 0) return pgp_code::write_psi;

  // The VTK files sit next to the uv file: "out/x.bin" gives "out/x_cc.vtk" and so on.
  const std::string stem = output_stem(out_pgp_uv);
  // Row i of psi goes to the file with names[i].
  const char* names[4] = {"cc", "sc", "cs", "ss"};
  dmat values(1, psi.cols());
  for (long i = 0; i < 4; ++i) {
    for (long v = 0; v < psi.cols(); ++v) values(v) = psi(i, v);
    if (tolv::io::draw_vert_value_to_vtk(stem + "_" + names[i] + ".vtk", values, *mesh->verts, *mesh->faces) != 0)
      return pgp_code::write_psi_vtk;
  }
  return 0;
}

}  // namespace

// The settings are read and checked before any file is touched.
int PGP(boost::property_tree::ptree& pt) { return pgp_files(pt, read_pgp_settings(pt)); }

}  // namespace morse
}  // namespace tolv
