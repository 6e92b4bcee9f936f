#include "param/global_mst_param.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <queue>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "frame/load_field_inputs.hpp"
#include "frame/surface_jump_type.hpp"
#include "matrix/matrix_file.hpp"
#include "param/best_face_uv.hpp"
#include "param/cut_mesh.hpp"
#include "param/cutmesh_validity.hpp"
#include "param/simplify_cutmesh.hpp"
#include "platform/pelmora/options.hpp"
#include "psi/build_psi_simple.hpp"
#include "psi/msc_func.hpp"
#include "psi/msc_rot.hpp"
#include "psi/psi_encoding.hpp"
#include "tools/solver/get_qorinfunc_csc.hpp"

namespace tolv {
namespace morse {

size_t level_fit_faces = default_level_fit_faces;

namespace {

constexpr size_t NONE = tolv::mesh::INVALID_ID;

// A face with its energy in the queues.
struct FS {
  double energy;
  size_t id;
};

// A record is below another when its energy is greater: the top of a queue
// is the face of smallest energy. Equal energies leave in the order of the
// standard binary heap, which decides the seams.
struct myc {
  bool operator()(const FS& a, const FS& b) const { return a.energy > b.energy; }
};

using face_queue = std::priority_queue<FS, std::vector<FS>, myc>;

// energy (n x 1): element i gets the sum of the squares of rows per * i ..
// per * i + per - 1 of f at psi, each row multiplied by w first. 1 when f
// cannot be evaluated.
int element_energies(const psi_func& f, const dmat& psi, double w, size_t per, size_t n, dmat& energy)
{
  dmat F;
  if (tolv::get_qorinfunc_val(f, psi, F) != 0) return smooth_energy_code::evaluation;
  energy = dmat(static_cast<int64_t>(n), 1);
  for (size_t i = 0; i < n && static_cast<int64_t>(per * i + per) <= F.size(); ++i) {
    double s = 0.0;
    for (size_t k = 0; k < per; ++k) {
      const double x = F(static_cast<int64_t>(per * i + k)) * w;
      s += x * x;
    }
    energy(static_cast<int64_t>(i)) = s;
  }
  return 0;
}

// uv 2 x nv of finite values that the lattice can number, frames 6 x nf.
bool inputs_fit(const tri_mesh& mesh, const dmat& frames, const dmat& uv)
{
  if (uv.rows() != 2 || static_cast<size_t>(uv.cols()) != mesh.verts_num) {
    std::cerr << "-- [ ERROR: global_mst_param ] uv is " << uv.rows() << " x " << uv.cols() << ", the mesh needs 2 x "
              << mesh.verts_num << "." << std::endl;
    return false;
  }
  const int64_t bad = first_unplaceable(uv);
  if (bad >= 0) {
    std::cerr << "-- [ ERROR: global_mst_param ] uv of vertex " << bad / 2 << " is not a finite number below 2^30."
              << std::endl;
    return false;
  }
  if (frames.rows() != 6 || static_cast<size_t>(frames.cols()) != mesh.faces_num) {
    std::cerr << "-- [ ERROR: global_mst_param ] the frame field is " << frames.rows() << " x " << frames.cols()
              << ", the mesh needs 6 x " << mesh.faces_num << "." << std::endl;
    return false;
  }
  for (int64_t i = 0; i < frames.size(); ++i)
    if (!std::isfinite(frames(i))) {
      std::cerr << "-- [ ERROR: global_mst_param ] the frame of face " << i / 6 << " is not finite." << std::endl;
      return false;
    }
  return true;
}

// The three half-edges of face f in face order.
void face_halfedges(const tri_mesh& mesh, size_t f, size_t h[3])
{
  h[0] = mesh.face_halfedge[f];
  h[1] = mesh.halfedge_next[h[0]];
  h[2] = mesh.halfedge_next[h[1]];
}

}  // namespace

int cal_half_edge_smooth_energy(const tri_mesh& mesh, const dmat& hedge_rot, const dmat& psi, dmat& energy)
{
  psi_func_ptr f;
  double w = 0.0;
  if (build_smooth_func_simple_with_hedge(mesh, hedge_rot, f, w) != 0 || !f)
    return smooth_energy_code::half_edge_builder;
  return element_energies(*f, psi, w, 4, mesh.halfedges_num, energy) != 0 ? smooth_energy_code::half_edge_evaluation
                                                                          : 0;
}

int cal_half_edge_smooth_energy_SIG10(const tri_mesh& mesh, const dmat& hedge_rot, const dmat& psi, dmat& energy)
{
  psi_func_ptr f;
  double w = 0.0;
  if (build_smooth_func_with_he_SIG10(mesh, hedge_rot, f, w) != 0 || !f) return smooth_energy_code::wave_builder;
  return element_energies(*f, psi, w, 1, mesh.halfedges_num, energy) != 0 ? smooth_energy_code::wave_evaluation : 0;
}

int cal_edge_smooth_energy(const tri_mesh& mesh, const dmat& edge_rot, const dmat& psi, dmat& energy)
{
  psi_func_ptr f;
  double w = 0.0;
  if (build_smooth_func_simple(mesh, edge_rot, f, w) != 0 || !f) return smooth_energy_code::edge_builder;
  return element_energies(*f, psi, w, 4, mesh.edges_num, energy) != 0 ? smooth_energy_code::edge_evaluation : 0;
}

int cal_face_smooth_energy_with_hedge(const tri_mesh& mesh, const dmat& hedge_energy, dmat& face_energy)
{
  face_energy = dmat(static_cast<int64_t>(mesh.faces_num), 1);
  for (size_t f = 0; f < mesh.faces_num; ++f) {
    size_t h[3];
    face_halfedges(mesh, f, h);
    double s = 0.0;
    for (size_t k : h) s += hedge_energy(static_cast<int64_t>(k));
    face_energy(static_cast<int64_t>(f)) = s;
  }
  return 0;
}

int cal_face_smooth_energy(const tri_mesh& mesh, const dmat& edge_rot, const dmat& psi, dmat& face_energy)
{
  dmat edge_energy;
  if (cal_edge_smooth_energy(mesh, edge_rot, psi, edge_energy) != 0) return smooth_energy_code::evaluation;
  face_energy = dmat(static_cast<int64_t>(mesh.faces_num), 1);
  for (size_t f = 0; f < mesh.faces_num; ++f) {
    size_t h[3];
    face_halfedges(mesh, f, h);
    double s = 0.0;
    for (size_t k : h) s += edge_energy(static_cast<int64_t>(k >> 1));
    face_energy(static_cast<int64_t>(f)) = s;
  }
  return 0;
}

int cal_edge_smooth_energy_with_hedge(const tri_mesh& mesh, const dmat& hedge_energy, dmat& edge_energy)
{
  edge_energy = dmat(1, static_cast<int64_t>(mesh.edges_num));
  for (size_t e = 0; e < mesh.edges_num; ++e)
    edge_energy(static_cast<int64_t>(e)) =
        hedge_energy(static_cast<int64_t>(2 * e)) + hedge_energy(static_cast<int64_t>(2 * e + 1));
  return 0;
}

namespace {

// The faces' smoothness energies of the (u, v) as psi, by the half-edge
// energy (the options is_hedge_energy, which must be 1, and is_wave_based,
// which chooses the plain or the wave-based one). 0, or the failing step's
// code.
int mst_face_energy(size_t is_hedge_energy, size_t is_wave_based, const tri_mesh& mesh,
                    const std::vector<char>& edge_type, const dmat& frames, const vert_face_align& vf_ref,
                    const dmat& uv, dmat& face_energy)
{
  if (is_hedge_energy == 0) {
    std::cerr << "-- [ ERROR ] Please use half-edge energy term!!!" << std::endl;
    return mst_code::energy_option;
  }
  dmat hedge_duv, hedge_rot;
  if (build_half_edges_duv(mesh, edge_type, frames, hedge_duv) != 0) return mst_code::half_edge_offsets;
  if (build_half_edges_rot(mesh, hedge_duv, vf_ref, hedge_rot) != 0) return mst_code::half_edge_transitions;
  dmat psi(4, static_cast<int64_t>(mesh.verts_num));
  if (multi_uv_to_psi(uv, psi) != 0) return mst_code::psi;

  dmat hedge_energy;
  if (is_hedge_energy == 1 && is_wave_based == 0) {
    if (cal_half_edge_smooth_energy(mesh, hedge_rot, psi, hedge_energy) != 0) return mst_code::plain_energy;
    if (cal_face_smooth_energy_with_hedge(mesh, hedge_energy, face_energy) != 0) return mst_code::plain_face_energy;
  } else if (is_hedge_energy == 1 && is_wave_based == 1) {
    if (cal_half_edge_smooth_energy_SIG10(mesh, hedge_rot, psi, hedge_energy) != 0) return mst_code::wave_energy;
    if (cal_face_smooth_energy_with_hedge(mesh, hedge_energy, face_energy) != 0) return mst_code::wave_face_energy;
  } else {
    std::cerr << "-- [ ERROR ] Please use halfedge energy term!!!" << std::endl;
    return mst_code::energy_option;
  }
  return 0;
}

// The growth of the cut mesh's charts over the faces in order of their
// energy: every face gets its corners' cut vertices (cut_faces), its quarter
// turn against its chart's seed (face_rot) and the (u, v) of the cut
// vertices it makes (params, with the rounding records).
//
// A chart grows in two steps. The walk takes the faces in the queue's order
// and numbers their cut vertices; only then are the new corners fitted. A
// face's fit reads the two corners its parent placed, so the faces are fitted
// on the threads in the order of their levels in the growth tree (steps from
// the seed), each once its parent's fit is done and into its own slots: the
// same values as fits made in the walk's order.
struct chart_growth {
  const tri_mesh& mesh;
  const dmat& uv;
  const dmat& duv;
  const std::vector<size_t>& ref_halfedges;
  const idmat& J;
  const vert_face_align& vf_ref;
  const dmat& face_energy;
  idmat& cut_faces;
  std::vector<char> visited;
  std::vector<size_t> face_rot;
  std::vector<double> params;
  std::vector<rt_type> records;
  size_t next_id = 0, reached = 0;
  std::vector<std::pair<size_t, size_t>> corners;  // reused by attach

  // A face joined to its chart: h its half-edge on the shared edge, a and b
  // the cut vertices of h's source and target, id the cut vertex of its third
  // corner, parent the joint of the face it joined (NONE: the seed).
  struct joint {
    size_t h, a, b, id, parent;
  };
  std::vector<joint> joints;     // the chart being grown, in the walk's order
  std::vector<uint32_t> depth;   // a face's steps from its chart's seed
  std::vector<size_t> joint_of;  // a face's joint (NONE: a seed)

  // Seeds a chart at face f when it passes the seed fit; false when not.
  bool seed(size_t f)
  {
    dmat face_uv;
    std::vector<rt_type> seed_records;
    if (cal_best_face_uv(mesh, uv, f, duv, ref_halfedges, J, vf_ref, face_uv, seed_records) != 0) return false;
    visited[f] = 1;
    depth[f] = 0;
    joint_of[f] = NONE;
    ++reached;
    for (size_t j = 0; j < 3; ++j) {
      cut_faces(static_cast<int64_t>(j), static_cast<int64_t>(f)) = next_id + j;
      params.push_back(face_uv(0, j));
      params.push_back(face_uv(1, j));
    }
    records.insert(records.end(), seed_records.begin(), seed_records.end());
    next_id += 3;
    return true;
  }

  // Grows the seed's chart over its connected component, the face of
  // smallest energy first, then fits the new corners. 1 when a face cannot
  // be fitted.
  int grow(const FS& first)
  {
    joints.clear();
    face_queue queue;
    queue.push(first);
    while (!queue.empty()) {
      const size_t t = queue.top().id;
      queue.pop();
      size_t hs[3];
      face_halfedges(mesh, t, hs);
      for (size_t s : hs) {
        const size_t g = mesh.halfedge_face[s ^ 1];
        if (g == NONE || visited[g]) continue;
        attach(t, s, g);
        queue.push({face_energy(static_cast<int64_t>(g)), g});
      }
    }
    return fit_joints();
  }

  // Face g, across half-edge s of face t, joins t's chart: it shares the two
  // cut vertices of the edge and gets one of its own for its third corner,
  // whose (u, v) fit_joints makes.
  void attach(size_t t, size_t s, size_t g)
  {
    const idmat& faces = *mesh.faces;
    const size_t s2 = s ^ 1;
    visited[g] = 1;
    depth[g] = depth[t] + 1;
    ++reached;
    face_rot[g] = (face_rot[t] + J(static_cast<int64_t>(s2))) % 4;
    corners.clear();
    get_edge_verts_relative_id(mesh, t, g, s, corners);
    const size_t a = mesh_to_cutmesh_vid(faces, cut_faces, t, mesh.halfedge_target[s]);
    const size_t b = mesh_to_cutmesh_vid(faces, cut_faces, t, mesh.halfedge_target[s2]);
    const size_t W = mesh.halfedge_target[mesh.halfedge_next[s2]];
    joint_of[g] = joints.size();
    joints.push_back({s2, a, b, next_id, joint_of[t]});
    params.push_back(0.0);
    params.push_back(0.0);
    records.push_back({W, 0, 0, 0});
    for (size_t j = 0; j < 3; ++j) cut_faces(static_cast<int64_t>(j), static_cast<int64_t>(g)) = next_id;
    for (const auto& c : corners)
      cut_faces(static_cast<int64_t>(c.second), static_cast<int64_t>(g)) =
          cut_faces(static_cast<int64_t>(c.first), static_cast<int64_t>(t));
    ++next_id;
  }

  // The fit of joint j's third corner into its slots; report: whether a
  // failure prints its lines. 0, or 1 when it cannot be placed.
  int fit(const joint& j, dmat& new_uv, bool report)
  {
    const size_t g = mesh.halfedge_face[j.h];
    const double pa[2] = {params[2 * j.a], params[2 * j.a + 1]}, pb[2] = {params[2 * j.b], params[2 * j.b + 1]};
    rt_type& r = records[j.id];
    size_t turns = 0;
    int shift_u = 0, shift_v = 0;
    if (cal_best_face_uv_with_one_edge_fix(mesh, duv, ref_halfedges, J, face_rot[g], vf_ref, j.h, pa, pb,
                                           uv.data() + 2 * r.vid, new_uv, turns, shift_u, shift_v, report) != 0)
      return mst_code::unplaceable;
    params[2 * j.id] = new_uv(0);
    params[2 * j.id + 1] = new_uv(1);
    r = {r.vid, turns, shift_u, shift_v};
    return 0;
  }

  // The fits in the walk's order, stopping at the first that fails (its
  // lines printed).
  int fit_in_order()
  {
    dmat new_uv;
    for (const joint& j : joints)
      if (fit(j, new_uv, true) != 0) return mst_code::unplaceable;
    return 0;
  }

  // The joints' fits on the threads for a large chart, taken in runs in the
  // order of their levels; a joint waits only until its parent's is done (no
  // barrier per level, at which one thread held up by the system would stop
  // all). A failure there is found again in the walk's order, so that the
  // same fit fails with the same lines.
  int fit_joints()
  {
    if (joints.size() < level_fit_faces) return fit_in_order();
    const size_t n = joints.size();
    size_t levels = 0;
    for (const joint& j : joints) levels = std::max<size_t>(levels, depth[mesh.halfedge_face[j.h]]);
    std::vector<size_t> start(levels + 2, 0), order(n);
    for (const joint& j : joints) ++start[depth[mesh.halfedge_face[j.h]] + 1];
    for (size_t d = 0; d <= levels; ++d) start[d + 1] += start[d];
    {
      std::vector<size_t> fill(start.begin(), start.end() - 1);
      for (size_t i = 0; i < n; ++i) order[fill[depth[mesh.halfedge_face[joints[i].h]]]++] = i;
    }
    std::unique_ptr<std::atomic<unsigned char>[]> done(new std::atomic<unsigned char>[n]);
    for (size_t i = 0; i < n; ++i) done[i].store(0, std::memory_order_relaxed);
    std::atomic<size_t> next{0};
    constexpr size_t run = 16;
    int failed = 0;
#pragma omp parallel reduction(| : failed)
    {
      dmat new_uv;
      for (size_t from = next.fetch_add(run); from < n; from = next.fetch_add(run))
        for (size_t k = from; k < std::min(n, from + run); ++k) {
          const joint& j = joints[order[k]];
          // The parent lies earlier in the order, taken by a thread that is
          // fitting it or an earlier joint: it will be done.
          for (unsigned spins = 0; j.parent != NONE && !done[j.parent].load(std::memory_order_acquire); ++spins)
            if (spins >= 64) std::this_thread::yield();
          failed |= fit(j, new_uv, false);
          done[order[k]].store(1, std::memory_order_release);
        }
    }
    return failed == 0 ? 0 : fit_in_order();
  }
};

}  // namespace

int global_mst_param(const boost::property_tree::ptree& pt, const tri_mesh& mesh, const idmat& feature_edges,
                     const dmat& frames, dmat& uv, dmat& cut_uv, idmat& cut_faces, dmat& X)
{
  // A NaN would leave the order of the queues undefined: refuse bad input
  // before anything is computed.
  if (!inputs_fit(mesh, frames, uv)) return mst_code::inputs;
  const size_t nf = mesh.faces_num;

  std::vector<char> edge_type, vert_type;
  idmat J;
  vert_face_align vf_ref;
  if (cal_base_data(pt, mesh, feature_edges, frames, edge_type, vert_type, J, vf_ref) != 0)
    return mst_code::classification;
  dmat duv;
  std::vector<size_t> ref_halfedges;
  if (build_edges_duv(mesh, J, edge_type, frames, duv, ref_halfedges) != 0) return mst_code::edge_offsets;
  dmat face_energy;
  const size_t is_hedge_energy = pelmora::optional_unsigned(pt, "is_hedge_energy", 1);
  const size_t is_wave_based = pelmora::optional_unsigned(pt, "is_wave_based", 0);
  if (const int code =
          mst_face_energy(is_hedge_energy, is_wave_based, mesh, edge_type, frames, vf_ref, uv, face_energy))
    return code;

  cut_faces.resize(3, static_cast<int64_t>(nf));
  chart_growth charts{mesh,
                      uv,
                      duv,
                      ref_halfedges,
                      J,
                      vf_ref,
                      face_energy,
                      cut_faces,
                      std::vector<char>(nf, 0),
                      std::vector<size_t>(nf, 0),
                      {},
                      {},
                      0,
                      0,
                      {},
                      {},
                      std::vector<uint32_t>(nf, 0),
                      std::vector<size_t>(nf, NONE)};
  charts.params.reserve(2 * (nf + 2));
  charts.joints.reserve(nf);
  charts.records.reserve(nf + 2);

  face_queue first;
  // A face whose energy is not a number (degenerate geometry) comes last: the
  // queues need an order.
  for (size_t f = 0; f < nf; ++f) {
    double& e = face_energy(static_cast<int64_t>(f));
    if (std::isnan(e)) e = std::numeric_limits<double>::infinity();
    first.push({e, f});
  }
  // Each face that passes the seed fit while unvisited seeds the chart of its
  // connected component; the growth reaches the rest of that component.
  // Once every face is reached the rest of the queue would only be skipped.
  while (!first.empty() && charts.reached < nf) {
    const FS seed = first.top();
    first.pop();
    if (charts.visited[seed.id] || !charts.seed(seed.id)) continue;
    if (charts.grow(seed) != 0) return mst_code::unplaceable;
  }
  if (nf == 0 || charts.reached < nf) {
    std::cerr << "-- [ ERROR ] can not find such face!" << std::endl;
    return mst_code::no_seed;
  }

  X.resize(6, static_cast<int64_t>(nf));
  for (size_t f = 0; f < nf; ++f)
    tolv::surf_frame::turn_frame(frames.data() + 6 * f, charts.face_rot[f], X.data() + 6 * f);
  cut_uv.resize(2, static_cast<int64_t>(charts.next_id));
  std::copy(charts.params.begin(), charts.params.end(), cut_uv.data());

  if (truncate_precision(uv, charts.records, cut_uv) != 0) return mst_code::truncation;
  if (simplify_cutmesh(mesh, cut_uv, cut_faces, 0.0) != 0) return mst_code::simplification;
  return 0;
}

int global_mst_param(boost::property_tree::ptree& pt)
{
  std::shared_ptr<tri_mesh> mesh;
  idmat feature_edges;
  dmat frames;
  if (prepare_init_data(pt, mesh, feature_edges, frames) != 0) return mst_param_code::loading;

  const std::string in_uv = pelmora::option_string(pt, "in_uv");
  const std::string out_pm = pelmora::option_string(pt, "out_pm");
  pelmora::option_string_or_empty(pt, "out_ff");  // required, though nothing is written to it

  dmat uv;
  // The parameterisation indexes uv by vertex: any other shape is refused here.
  if (!tolv::surf_frame::input_opens(in_uv, "in_uv") || read_uv_file(in_uv, mesh->verts_num, uv) != 0)
    return mst_param_code::read_uv;

  dmat cut_uv, X;
  idmat cut_faces;
  if (global_mst_param(pt, *mesh, feature_edges, frames, uv, cut_uv, cut_faces, X) != 0)
    return mst_param_code::parameterisation;
  if (extract_cut_edges(out_pm, *mesh, cut_uv, cut_faces) != 0) return mst_param_code::cut_edges;
  if (write_pm_with_binary(out_pm, cut_uv, cut_faces) != 0) return mst_param_code::write_pm;
  return 0;
}

}  // namespace morse
}  // namespace tolv
