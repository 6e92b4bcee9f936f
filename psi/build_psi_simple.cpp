// The periodic-field solver and the program "psi_simple".
#include "psi/build_psi_simple.hpp"

#include <cmath>
#include <functional>
#include <iostream>
#include <optional>
#include <unordered_map>

#include "frame/quad_size.hpp"
#include "geometry/mesh_measure.hpp"
#include "matrix/matrix_file.hpp"
#include "tools/velk/optimize.hpp"
#include "psi/msc_func.hpp"
#include "psi/msc_rot.hpp"
#include "psi/phase_timer.hpp"
#include "psi/psi_encoding.hpp"
#include "platform/pelmora/options.hpp"
#include "tools/solver/Gauss_Newton.hpp"
#include "tools/solver/eigen_solver.hpp"
#include "tools/solver/func_builders.hpp"
#include "tools/solver/petsc_session.hpp"
#include "tools/solver/solver_options.hpp"

namespace tolv {
namespace morse {
namespace {

typedef tolv::function::base_qorin_func_opt<double, int> opt;
typedef std::unordered_map<size_t, double> fixed_map;

// The frame field and feature edges must be the mesh's before anything
// indexes with them.
bool inputs_fit_mesh(const tri_mesh& mesh, const idmat& feature_edges, const dmat& frames)
{
  if (frames.rows() != 6 || static_cast<size_t>(frames.cols()) != mesh.faces_num) {
    std::cerr << "# [ ERROR ] Input frame field is not compatible with mesh: " << frames.rows() << " x "
              << frames.cols() << " frame values for " << mesh.faces_num << " faces." << std::endl;
    return false;
  }
  if (feature_edges.size() % 2 != 0) {
    std::cerr << "# [ ERROR ] feature edges are not vertex pairs: " << feature_edges.size() << " ids." << std::endl;
    return false;
  }
  for (size_t id : feature_edges) {
    if (id >= mesh.verts_num) {
      std::cerr << "# [ ERROR ] feature edge vertex id " << id << " is not below the vertex count " << mesh.verts_num
                << "." << std::endl;
      return false;
    }
  }
  return true;
}

// The nonlinear passes' steps are solved by a Cholesky factor up to this
// many unknowns (4 per vertex), by conjugate gradients in PETSc above (0:
// every pass). The factor is about the eigenvector start's: up to 131 072
// unknowns it is quicker than the conjugate gradients, which also load
// PETSc's hundred libraries and start MPI (0.2 to 0.5 s and 23 MB on a small
// run), and leaves the run's peak where it was; at 200 000 unknowns (the
// 100 000-face dragon) it raised the peak by a third.
constexpr size_t default_direct_max_unknowns = 131072;

}  // namespace

size_t direct_max_unknowns(const boost::property_tree::ptree& pt)
{
  return pelmora::option_size(pt, "direct_max_unknowns", default_direct_max_unknowns);
}

namespace {

// The weights of the solver are at least 0; refused before any work.
bool psi_weights_accepted(const boost::property_tree::ptree& pt)
{
  return pelmora::weights_accepted(pt, {"fl_control_wei", "start_cons_wei", "max_cons_wei", "ratio"});
}

// Reads the node constraint file, if one is named, and refuses indices that
// are not psi variables of this mesh.
int load_node_constraints(const std::string& file, size_t nv, node_constraints& cons)
{
  if (!pelmora::names_a_file(file)) return 0;
  if (read_node_cons(file, cons) != 0) return psi_solver_code::node_file;
  for (const auto& c : cons) {
    if (c.first >= 4 * nv) {
      std::cerr << "-- [ ERROR ] node constraint file " << file << ": variable index " << c.first
                << " is not below 4 x " << nv << " (the mesh's psi variables)." << std::endl;
      return psi_solver_code::node_file;
    }
  }
  return 0;
}

// Which smoothness energy: the options is_hedge_energy and is_wave_based.
struct smoothness_choice {
  size_t is_hedge_energy = 1, is_wave_based = 0;
};

// The smoothness energy chosen from the half-edges' offsets duv. The
// wave-based one points into the transitions R (which must outlive it); the
// half-edge one makes them from the half-edges' turns, and R stays empty.
int smoothness_from_offsets(smoothness_choice choice, const tri_mesh& mesh, const dmat& duv,
                            const std::vector<char>& vert_type, const vert_face_align& vf_ref, double fl_control_wei,
                            dmat& R, psi_func_ptr& fs, double& ws)
{
  if (choice.is_wave_based != 0) {
    if (build_half_edges_rot(mesh, duv, vf_ref, R) != 0) return psi_solver_code::wave_transitions;
    return build_smooth_func_with_he_SIG10(mesh, R, fs, ws) != 0 ? psi_solver_code::wave_energy : 0;
  }
  std::vector<half_edge_turn> turns;
  if (build_half_edges_turns(mesh, duv, vf_ref, turns) != 0) return psi_solver_code::transitions;
  return build_smooth_func_simple_with_turns(mesh, turns, vert_type, fl_control_wei, fs, ws) != 0
             ? psi_solver_code::energy
             : 0;
}

// The smoothness energy chosen, with the offsets and transitions it is made
// of (R must outlive the energy).
int build_smoothness(smoothness_choice choice, const tri_mesh& mesh, const dmat& frames,
                     const std::vector<char>& edge_type, const std::vector<char>& vert_type,
                     const vert_face_align& vf_ref, double fl_control_wei, dmat& duv, dmat& R, psi_func_ptr& fs,
                     double& ws)
{
  const bool wave = choice.is_wave_based != 0;
  if (!wave && choice.is_hedge_energy == 0) {
    std::cerr << "-- [ ERROR ] Please donot use the edge energy now!" << std::endl;
    return psi_solver_code::edge_energy;
  }
  if (wave) std::cout << "-- Get into wave-based method in SIG10." << std::endl;
  if (build_half_edges_duv(mesh, edge_type, frames, duv) != 0)
    return wave ? psi_solver_code::wave_offsets : psi_solver_code::offsets;
  return smoothness_from_offsets(choice, mesh, duv, vert_type, vf_ref, fl_control_wei, R, fs, ws);
}

// One line when the chosen path cannot hold the fixed variables.
void warn_unheld(const char* path, size_t node_count, size_t type_count)
{
  if (node_count == 0 && type_count == 0) return;
  std::cout << "-- [ WARNING ] " << path << " does not hold fixed variables: " << node_count << " node constraints and "
            << type_count << " corner, feature and boundary components are not applied." << std::endl;
}

// 8. Mode adjustment: node constraints need the random start, a power
// p > 2 the nonlinear path. 1 when the eigen mode is asked for with p > 2.
int adjust_mode(bool has_node_cons, size_t p, psi_status& mode)
{
  if (has_node_cons && mode == PSI_FULL) {
    std::cout << "-- [ WARNING ] reset psi method to PSI_ONLY_SMOOTH_RANDOM." << std::endl;
    mode = PSI_ONLY_SMOOTH_RANDOM;
  } else if (p > 2 && mode == PSI_ONLY_EIGEN) {
    std::cout << "-- [ WARNING ] please donot use PSI_ONLY_EIGEN when Lp type is not 2." << std::endl;
    return psi_solver_code::eigen_with_lp;
  } else if (!has_node_cons && p > 2 && mode == PSI_FULL) {
    std::cout << "-- [ WARNING ] reset psi status as PSI_ONLY_SMOOTH_SINGLE ." << std::endl;
    mode = PSI_ONLY_SMOOTH_SINGLE;
  }
  return 0;
}

// 9. Start value of psi (4 x nv) by the mode. 0, or the failing step's code.
// fs_read: called by the eigenvector start once fs is no longer read;
// fs_again: makes fs again for a retried factorisation of the start.
int psi_start(psi_status mode, const psi_func_ptr& fs, const std::vector<size_t>& zero_parts, size_t is_project,
              const std::function<void()>& fs_read, const std::function<psi_func_ptr()>& fs_again, dmat& psi)
{
  const size_t nv = static_cast<size_t>(psi.cols());
  switch (mode) {
    case PSI_FULL:
    case PSI_ONLY_EIGEN: {
      phase_timer timer;
      for (double& x : psi) x = 0.01;
      if (tolv::morse::eigen_solver(boost::property_tree::ptree(), fs, 1.0, zero_parts, psi, fs_read, fs_again) != 0)
        return psi_solver_code::eigen_start;
      if (is_project != 0 && multi_psi_project(psi) != 0) return psi_solver_code::projection;
      timer.report("eigen start");
      break;
    }
    case PSI_ONLY_SMOOTH_SINGLE:
      std::cout << "-- use only smooth, i.e. nonlinear optimization" << std::endl;
      for (double& x : psi) x = 0.0;
      if (nv > 0) psi(0, static_cast<long>(nv / 2)) = 1.0;
      std::cout << "-- choose " << nv / 2 << " as (1,0,0,0), the others are zero." << std::endl;
      break;
    case PSI_USER_INIT:
      std::cout << "# Use user input as the initial value." << std::endl;
      std::cout << "# But SORRY that this is not implemented." << std::endl;
      return psi_solver_code::user_start;
    case PSI_ONLY_SMOOTH_RANDOM:
      psi_random_start(psi);
      if (psi.size() > 10) std::cout << psi(pelmora::matrix::range(0, 11)) << std::endl;
      break;
  }
  return 0;
}

// The weights of the unit and rank-one conditions: wc at the first pass,
// multiplied by ratio after each; at most max_iter passes, none once wc
// exceeds max_cons_wei.
struct pass_schedule {
  double wc;
  double max_cons_wei;
  size_t max_iter;
  double ratio;
};

// The schedule's options, printed as the run starts its passes.
pass_schedule read_pass_schedule(const boost::property_tree::ptree& pt)
{
  pass_schedule schedule;
  schedule.wc = pelmora::option_double(pt, "start_cons_wei", 1.0);
  schedule.max_cons_wei = pelmora::option_double(pt, "max_cons_wei", 10000.0);
  schedule.max_iter = pelmora::option_size(pt, "max_iter", 1);
  schedule.ratio = pelmora::option_double(pt, "ratio", 3.0);
  std::cout << "# Parameters setting ..." << std::endl;
  std::cout << "-- non cons wei: " << schedule.wc << std::endl;
  return schedule;
}

// The solvers' options of the passes: the gradient tolerance, and the steps
// by a Cholesky factor up to direct_max_unknowns unknowns.
boost::property_tree::ptree pass_solver_options(const boost::property_tree::ptree& pt)
{
  tolv::solver::solve_settings settings;
  settings.epsg = pelmora::option_double(pt, "epsg", 0.001);
  settings.direct_max_unknowns = direct_max_unknowns(pt);
  return tolv::solver::solver_options(settings);
}

// 11-12. The passes of growing constraint weight. With p == 2 the
// Gauss-Newton solver on the rows of fs (weight ws) and fn (weight
// sqrt(wc) a) with the fixed variables held; with p > 2 the outside
// optimiser on Es + wc En. 0, or the failing solver's code.
int weight_passes(const boost::property_tree::ptree& options, size_t p, const psi_func_ptr& fs, const psi_func_ptr& fn,
                  const psi_func_ptr& Es, const psi_func_ptr& En, double ws, double a, const fixed_map& fixed,
                  pass_schedule schedule, dmat& psi)
{
  auto parts = std::make_shared<opt::func_vec>();
  psi_func_ptr f_cat;
  if (p == 2) {
    parts->push_back(fs);
    parts->push_back(fn);
    opt::cat(parts, f_cat);
  }
  double wc = schedule.wc;
  const size_t nf_s = fs->nf(), nf_n = fn->nf();
  for (size_t pass = 0; pass < schedule.max_iter && wc <= schedule.max_cons_wei; ++pass) {
    phase_timer timer;
    if (p == 2) {
      const auto w = tolv::solver::row_weights::runs({{nf_s, ws}, {nf_n, std::sqrt(wc) * a}});
      if (tolv::solver::Gauss_Newton_with_var_cons(options, f_cat, w, fixed, psi, "active") != 0)
        return psi_solver_code::gauss_newton;
    } else {
      std::cout << "\n# Iteration " << pass << std::endl;
      std::cout << "-- nonlinear constraints weight: " << wc << std::endl;
      auto terms = std::make_shared<opt::func_vec>();
      terms->push_back(Es);
      terms->push_back(En);
      auto weights = std::make_shared<std::vector<double>>(std::vector<double>{1.0, wc});
      psi_func_ptr objective;
      opt::sum(terms, weights, objective);
      if (velk::optimize(*objective, psi, options, nullptr, nullptr, nullptr) != 0) return psi_solver_code::optimiser;
    }
    timer.report("nonlinear pass");
    wc *= schedule.ratio;
  }
  return 0;
}

}  // namespace

int build_psi_simple(const boost::property_tree::ptree& pt, const tri_mesh& mesh, const idmat& feature_edges,
                     const dmat& frames, dmat& psi, dmat& uv, psi_status mode)
{
  const size_t nv = mesh.verts_num;
  if (!psi_weights_accepted(pt)) return psi_solver_code::weights;

  // 1. Classification.
  if (!inputs_fit_mesh(mesh, feature_edges, frames)) return psi_solver_code::classification;
  std::vector<char> edge_type, vert_type;
  vert_face_align vf_ref;
  {
    // The jump types only feed the reference alignments: not held beside
    // the factor and the passes.
    idmat J;
    if (cal_base_data(pt, mesh, feature_edges, frames, edge_type, vert_type, J, vf_ref) != 0)
      return psi_solver_code::classification;
  }

  // 2. Node constraints.
  node_constraints node_cons;
  if (load_node_constraints(pelmora::option_string(pt, "node_cons", "null"), nv, node_cons) != 0)
    return psi_solver_code::node_constraints;

  // 3-4. Smoothness energy f_s and its row weight w_s.
  const double fl_control_wei = pelmora::option_double(pt, "fl_control_wei", 20.0);
  std::cout << "-- fl control weight: " << fl_control_wei << std::endl;
  dmat duv, R;  // half-edge offsets and transitions (only the wave-based and p-th power energies read R)
  psi_func_ptr fs;
  double ws = 1.0;
  smoothness_choice choice;
  choice.is_hedge_energy = pelmora::option_size(pt, "is_hedge_energy", 1);
  choice.is_wave_based = pelmora::option_size(pt, "is_wave_based", 0);
  if (const int e =
          build_smoothness(choice, mesh, frames, edge_type, vert_type, vf_ref, fl_control_wei, duv, R, fs, ws))
    return e;

  // 5. Fixed variables (vertex types first: they win over the file); the
  // unit and rank-one constraints f_n follow the start (9).
  fixed_map fixed;
  if (get_linear_cons(vert_type, fixed) != 0) return psi_solver_code::constraints;
  const size_t type_fixed = fixed.size();
  for (const auto& c : node_cons) fixed.emplace(c.first, c.second);

  // 6-7. Constraint weights, solver options, start shape.
  const double a = std::sqrt(1.0 / static_cast<double>(nv));
  const pass_schedule schedule = read_pass_schedule(pt);
  const boost::property_tree::ptree options = pass_solver_options(pt);
  psi.resize(4, static_cast<long>(nv));
  const size_t is_project = pelmora::option_size(pt, "is_project", 1);
  std::vector<size_t> zero_parts;
  get_zero_parts(vert_type, zero_parts);
  const size_t p = pelmora::option_size(pt, "smooth_Lp_type", 2);

  // 8-9. Mode adjustment and start value.
  if (adjust_mode(!node_cons.empty(), p, mode) != 0) return psi_solver_code::eigen_with_lp;
  // The smoothness energy, its transitions and the offsets and alignments
  // they are made of are not read while the eigenvector start factorises
  // (the run's largest block): freed there, and made again from the frames,
  // the same values, for a retried factorisation of the start and for the
  // passes after it.
  bool fs_freed = false;
  const auto free_fs = [&] {
    fs.reset();
    R.resize(0, 0);
    duv.resize(0, 0);
    vf_ref = vert_face_align();
    fs_freed = true;
  };
  const auto remake_fs = [&] {
    if (vf_ref.empty() && make_vert_face_align(mesh, edge_type, frames, vf_ref) != 0)
      return psi_solver_code::classification;
    if (duv.size() == 0 && build_half_edges_duv(mesh, edge_type, frames, duv) != 0)
      return choice.is_wave_based != 0 ? psi_solver_code::wave_offsets : psi_solver_code::offsets;
    const int e = smoothness_from_offsets(choice, mesh, duv, vert_type, vf_ref, fl_control_wei, R, fs, ws);
    if (e == 0) fs_freed = false;
    return e;
  };
  const auto make_fs_again = [&]() -> psi_func_ptr { return remake_fs() == 0 ? fs : nullptr; };
  if (const int e = psi_start(mode, fs, zero_parts, is_project, free_fs, make_fs_again, psi)) return e;
  if (fs_freed && mode != PSI_ONLY_EIGEN)
    if (const int e = remake_fs()) return e;
  // The unit and rank-one constraints (one function over the vertices) are
  // made after the start, which does not read them.
  psi_func_ptr fn;
  if (build_nonlinear_func(nv, fn) != 0 || !fn) return psi_solver_code::nonlinear;

  // 10. The objective of the outside optimiser.
  if (p < 2) {
    std::cerr << "-- [ ERROR ] smooth type is not right: " << p << std::endl;
    return psi_solver_code::lp_below_two;
  }
  psi_func_ptr Es, En;
  if (p > 2) {
    if (R.size() == 0 && build_half_edges_rot(mesh, duv, vf_ref, R) != 0) return psi_solver_code::transitions;
    if (build_psi_smooth_Lp_energy_with_hedge(mesh, R, edge_type, vert_type, fl_control_wei, p, Es) != 0)
      return psi_solver_code::lp_energy;
    opt::sumsqr(fn, En, a);
  }
  // Nor are the offsets and alignments read by the passes: the alignments
  // are made again for the snapping after them.
  duv.resize(0, 0);
  vf_ref = vert_face_align();

  // 11-12. Passes of growing constraint weight; the eigen mode has none.
  if (mode == PSI_ONLY_EIGEN) {
    warn_unheld("the eigen mode", node_cons.size(), 0);
  } else {
    if (p > 2) warn_unheld("the p-th power energy path", node_cons.size(), type_fixed);
    if (const int e = weight_passes(options, p, fs, fn, Es, En, ws, a, fixed, schedule, psi)) return e;
  }

  // 13. Unit columns, (u, v) and snapping.
  normalise_columns(psi);
  uv.resize(2, static_cast<long>(nv));
  if (multi_psi_to_uv(psi, uv) != 0) return psi_solver_code::to_uv;
  if (make_vert_face_align(mesh, edge_type, frames, vf_ref) != 0) return psi_solver_code::classification;
  if (snap_uv_with_verts_flag(mesh, frames, vert_type, edge_type, vf_ref, uv) != 0) return psi_solver_code::snapping;
  return 0;
}

bool psi_mode_of_method(const std::string& method, psi_status& mode)
{
  if (method == "full") {
    std::cout << "# Full solving: Eigen+GN." << std::endl;
    mode = PSI_FULL;
  } else if (method == "user-nonlinear") {
    std::cout << "# Nonlinear solving: UserInit+GN." << std::endl;
    std::cout << "# [ WARNING ] NOT implemented!" << std::endl;
    return false;
  } else if (method == "single-nonlinear") {
    std::cout << "# Nonlinear solving: SingleInit+GN, PSI_ONLY_SMOOTH_SINGLE." << std::endl;
    mode = PSI_ONLY_SMOOTH_SINGLE;
  } else if (method == "random-nonlinear") {
    std::cout << "# Nonlinear solving: RandomInit+GN, PSI_ONLY_SMOOTH_RANDOM." << std::endl;
    mode = PSI_ONLY_SMOOTH_RANDOM;
  } else if (method == "eigen") {
    std::cout << "# Only Eigen solving." << std::endl;
    mode = PSI_ONLY_EIGEN;
  } else {
    std::cerr << "# the method type is not right. Now set it as full solving." << std::endl;
    std::cout << "# Now reset the value as PSI_FULL." << std::endl;
    mode = PSI_FULL;
  }
  return true;
}

namespace {

// More quad edges than this on a mean triangle edge: the field, known only at
// the vertices, cannot follow the waves between them.
constexpr double finest_quads_per_edge = 8;

// One warning line when the frames (their lengths the quad edge) ask for
// quads far finer than the triangles; the pipeline refines the mesh first.
void warn_quads_finer_than_mesh(const tri_mesh& mesh, const dmat& frames)
{
  const double edge = tolv::mesh::average_edge_length(*mesh.verts, *mesh.faces, 3);
  const double quad = tolv::surf_frame::mean_frame_length(frames);
  if (!(quad > 0) || !(edge / quad > finest_quads_per_edge)) return;
  std::cerr << "-- [ WARNING ] the quad size asks for about " << edge / quad
            << " quad edges on a mean triangle edge (more than " << finest_quads_per_edge
            << "): the (u, v) cannot follow quads that much finer than the triangles and is noise; refine the mesh "
               "first or ask for fewer quads."
            << std::endl;
}

// The program's own options; the solver reads its own from the tree.
struct psi_simple_settings {
  tolv::surf_frame::quad_size size;
  field_files files;
  std::string method = "full";
  std::string out_psi;
};

// False, after the reader's line, for a refused weight or quad size.
bool read_psi_simple_settings(const boost::property_tree::ptree& pt, psi_simple_settings& s)
{
  if (!psi_weights_accepted(pt)) return false;
  if (!read_quad_size(pt, s.size)) return false;
  s.files = read_field_files(pt);
  s.method = pelmora::option_string(pt, "method", "full");
  // Required: read before the solve so that a missing name costs no work.
  s.out_psi = pelmora::option_string(pt, "out_psi");
  return true;
}

}  // namespace

int build_psi_simple(boost::property_tree::ptree& pt)
{
  psi_simple_settings settings;
  if (!read_psi_simple_settings(pt, settings)) return psi_simple_code::loading;
  std::shared_ptr<tri_mesh> mesh;
  idmat feature_edges;
  dmat frames;
  if (load_sized_inputs(settings.files, settings.size, mesh, feature_edges, frames) != 0)
    return psi_simple_code::loading;
  // A nonlinear solve too large to factorise uses PETSc: its libraries load
  // while the eigenvector start runs.
  std::optional<solver::petsc_preload> petsc_loads;
  if (4 * mesh->verts_num > direct_max_unknowns(pt)) petsc_loads.emplace();
  warn_quads_finer_than_mesh(*mesh, frames);

  psi_status mode = PSI_FULL;
  if (!psi_mode_of_method(settings.method, mode)) return psi_simple_code::user_nonlinear;

  dmat psi, uv;
  if (build_psi_simple(pt, *mesh, feature_edges, frames, psi, uv, mode) != 0) return psi_simple_code::solver;

  dmat psi_back(4, uv.cols());
  if (multi_uv_to_psi(uv, psi_back) != 0) return psi_simple_code::conversion;

  const std::string out = settings.out_psi + ".uv";
  if (tolv::io::write_matrix_with_binary(out, uv) != 0) return psi_simple_code::write_uv;
  std::cout << "-- write uv: " << out << std::endl;
  return 0;
}

}  // namespace morse
}  // namespace tolv
