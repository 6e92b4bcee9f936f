/*
 * Finds where a cut-mesh parametrisation stops being a quad grid, and the dual loops that go
 * around each such place. extract_sing_region fills three sets in order: folded faces from the uv
 * layout; singular edges whose transition is no grid rotation and that touch no folded face; and
 * singular vertices whose loop holonomy is not four quarter turns. Later steps read face_flag and
 * hedge_type, which earlier steps fill. A dual loop is a list of half-edges built by turning round
 * vertices through halfedge_prev of the twin. cal_holo_cond sums the turns along a loop and
 * composes its chart transitions.
 */
#include "extract/sing_region_opt.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <limits>

#include "frame/surface_jump_type.hpp"
#include "geometry/rotation_tolv.hpp"
#include "param/cut_mesh.hpp"
#include "param/cutmesh_validity.hpp"
#include "psi/psi_encoding.hpp"
#include "mesh/vec3.hpp"

namespace {

// A product of transitions this close to a rotation is one.
constexpr double rotation_slack = 1e-5;

}  // namespace

namespace tolv {
namespace morse {

using tolv::mesh::INVALID_ID;

namespace {

// Whether cut_faces holds three cut vertices per mesh face, each a column
// of uv.
bool cut_mesh_fits(const tri_mesh& mesh, const dmat& uv, const idmat& cut_faces)
{
  if (uv.rows() != 2 || cut_faces.rows() != 3 || static_cast<std::size_t>(cut_faces.cols()) != mesh.faces_num)
    return false;
  const std::size_t n = static_cast<std::size_t>(uv.cols());
  const std::size_t* c = cut_faces.data();
  // Every cut vertex id must name a column of uv, because cal_holo_cond reads two values there for
  // each id.
  return std::all_of(c, c + 3 * mesh.faces_num, [n](std::size_t id) { return id < n; });
}

}  // namespace

// Sorting puts the loops in the same order on every run, whatever the hash set's order.
std::vector<std::size_t> ascending(const std::unordered_set<std::size_t>& ids)
{
  std::vector<std::size_t> out(ids.begin(), ids.end());
  std::sort(out.begin(), out.end());
  return out;
}

unsigned char get_holo_type(const holo_cond& cond, double tol)
{
  const std::uint64_t k = cond.first;
  if (k == 4) {
    // Four quarter turns with a closing translation give type 4. Four turns with a gap, or with
    // the maximal values a boundary loop carries, give 0.
    const bool small = cond.second.size() >= 2 && std::fabs(cond.second[0]) < tol && std::fabs(cond.second[1]) < tol;
    return small ? 4 : 0;
  }
  // Counts 1 to 7 pass through unchanged. A count of 0, above 7 or negative gives 8; a wrapped -1
  // is stored as 2^64 - 1.
  if (k >= 1 && k <= 7) return static_cast<unsigned char>(k);
  return 8;
}

sing_region_opt::sing_region_opt(const tri_mesh& mesh_, const dmat& uv_, const idmat& cut_faces_)
    : mesh(mesh_), uv(uv_), cut_faces(cut_faces_)
{}

bool sing_region_opt::turn_until(std::size_t d, std::size_t stop, dual_loop& loop) const
{
  // Appends d and each next half-edge into the same target until it reaches stop, which is not
  // appended. It fails on an id out of range, on more steps than there are half-edges, or on a
  // return to d without meeting stop.
  const std::size_t start = d;
  for (std::size_t steps = 0; d != stop; ++steps) {
    if (d >= mesh.halfedges_num || steps >= mesh.halfedges_num || (steps > 0 && d == start)) {
      std::cerr << "-- [ ERROR ] the turn from half-edge " << start << " does not reach half-edge " << stop << "."
                << std::endl;
      return false;
    }
    loop.push_back(d);
    d = mesh.halfedge_prev[d ^ 1];
  }
  return true;
}

int sing_region_opt::vert_dual_loop(std::size_t v, dual_loop& loop) const
{
  loop.clear();
  // An unknown or isolated vertex, or one without a half-edge, gives an empty loop and 0.
  if (v >= mesh.verts_num || (mesh.vert_flag[v] & tolv::mesh::ISOLATE_FLAG)) return 0;
  const std::size_t out = mesh.vert_adj_halfedge(v);
  if (out == INVALID_ID) return 0;
  // a is the twin of v's outgoing half-edge, so it ends at v and the turn runs through the
  // half-edges into v.
  const std::size_t a = out ^ 1;
  loop.push_back(a);
  // a, r(a), r(r(a)), ... until the turn is back at a.
  return turn_until(mesh.halfedge_prev[a ^ 1], a, loop) ? 0 : 1;
}

int sing_region_opt::edge_dual_loop(std::size_t e, dual_loop& loop) const
{
  loop.clear();
  // Edge e owns half-edges 2e and 2e + 1. The loop turns round one end from 2e's side to 2e + 1,
  // then round the other end back. A range error returns loop_failed and a failed turn returns 1.
  if (2 * e + 1 >= mesh.halfedges_num) return sing_region_code::loop_failed;
  const bool ok =
      turn_until(mesh.halfedge_prev[2 * e], 2 * e + 1, loop) && turn_until(mesh.halfedge_prev[2 * e + 1], 2 * e, loop);
  return ok ? 0 : 1;
}

int sing_region_opt::face_dual_loop(std::size_t f, dual_loop& loop) const
{
  loop.clear();
  if (f >= mesh.faces_num) return sing_region_code::loop_failed;
  idmat hs;
  mesh.face_adj_halfedges(f, hs);
  const std::size_t n = static_cast<std::size_t>(hs.size());
  for (std::size_t i = 0; i < n; ++i)
    if (!turn_until(mesh.halfedge_prev[hs(i) ^ 1], hs((i + 1) % n) ^ 1, loop)) return sing_region_code::loop_failed;
  return 0;
}

bool sing_region_opt::is_dual_loop_ok(const dual_loop& loop) const
{
  for (const std::size_t h : loop) {
    const std::size_t f = mesh.halfedge_face[h], g = mesh.halfedge_face[h ^ 1];
    // A folded face counts wherever the loop passes it, also next to the
    // boundary where its half-edge has no face on the other side.
    if (f != INVALID_ID && face_flag[f] == 1) return false;
    // An interior half-edge whose transition type is above 3 is no grid rotation and rejects the
    // loop; boundary half-edges are exempt.
    if (f != INVALID_ID && g != INVALID_ID && hedge_type[h] > 3) return false;
  }
  return true;
}

bool sing_region_opt::is_loop_pass_bound(const dual_loop& loop) const
{
  return std::any_of(loop.begin(), loop.end(), [this](std::size_t h) { return mesh.halfedge_face[h] == INVALID_ID; });
}

bool sing_region_opt::is_isolated_sing_vert(std::size_t v) const
{
  dual_loop loop;
  // An element counts only if its loop can be built and crosses no folded face and no non-grid
  // edge.
  return sing_verts.count(v) != 0 && vert_dual_loop(v, loop) == 0 && is_dual_loop_ok(loop);
}

bool sing_region_opt::is_isolated_sing_edge(std::size_t e) const
{
  dual_loop loop;
  return sing_edges.count(e) != 0 && edge_dual_loop(e, loop) == 0 && is_dual_loop_ok(loop);
}

bool sing_region_opt::is_isolated_sing_face(std::size_t f) const
{
  dual_loop loop;
  return sing_faces.count(f) != 0 && face_dual_loop(f, loop) == 0 && is_dual_loop_ok(loop);
}

int sing_region_opt::cal_holo_cond(const dual_loop& loop, holo_cond& cond) const
{
  // An empty loop returns this zero count and zero translation with 0.
  cond.first = 0;
  cond.second.assign(2, 0.0);
  if (loop.empty()) {
    std::cout << "-- Dual loop is empty!" << std::endl;
    return 0;
  }
  const std::size_t n = loop.size();
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t h = loop[(i + 1) % n], p = loop[i];
    // Consecutive entries must chain: p's twin and the next half-edge lie in one face, where the
    // loop turns.
    if (h >= mesh.halfedges_num || p >= mesh.halfedges_num || mesh.halfedge_face[h] != mesh.halfedge_face[p ^ 1]) {
      std::cerr << "-- [ ERROR ] the dual loop is no chain of faces at half-edge " << p << "." << std::endl;
      return sing_region_code::holonomy;
    }
  }

  const bool passes = is_loop_pass_bound(loop);
  const idmat& faces = *mesh.faces;
  // (u, v) of mesh vertex v in face f's chart.
  auto uv_of = [&](std::size_t f, std::size_t v) {
    return uv.data() + 2 * mesh_to_cutmesh_vid(faces, cut_faces, f, v);
  };
  // R and T compose the transitions met so far as x -> R x + T, with R stored column-major; angle
  // sums the turns.
  double R[4] = {1, 0, 0, 1}, T[2] = {0, 0}, angle = 0;
  dmat eA(2, 1), eB(2, 1);
  for (std::size_t i = 1; i <= n; ++i) {
    const std::size_t h = loop[i % n], p = loop[i - 1];
    const std::size_t f = mesh.halfedge_face[h];
    if (f == INVALID_ID) {
      // A step across the outside of the boundary counts as a straight half turn.
      angle += tolv::pi;
      continue;
    }
    // The turn in f from p's edge to h's edge, both seen from their targets.
    const double* a = uv_of(f, mesh.halfedge_target[p]);
    const double* a1 = uv_of(f, mesh.halfedge_target[p ^ 1]);
    const double* b = uv_of(f, mesh.halfedge_target[h]);
    const double* b1 = uv_of(f, mesh.halfedge_target[h ^ 1]);
    const double d1[2] = {a1[0] - a[0], a1[1] - a[1]}, d2[2] = {b1[0] - b[0], b1[1] - b[1]};
    // A loop that enters f and leaves it through the same side (f has two
    // sides on the border of the region it goes around) turns back there,
    // away from the region on its left: clockwise by pi. atan2 would give
    // +pi for the opposite vectors and count the region's turn twice.
    if (h == (p ^ 1))
      angle -= tolv::pi;
    else
      angle += std::atan2(d1[0] * d2[1] - d1[1] * d2[0], d1[0] * d2[0] + d1[1] * d2[1]);
    // A loop that leaves the surface has no transition chain to check, so only its angle is
    // summed.
    if (passes) continue;

    // The transition from f's chart into the chart of p's face: x -> Rk x + t.
    const std::size_t g = mesh.halfedge_face[p];
    const double* c = uv_of(g, mesh.halfedge_target[p]);
    const double* c1 = uv_of(g, mesh.halfedge_target[p ^ 1]);
    eA(0) = d1[0];
    eA(1) = d1[1];
    eB(0) = c1[0] - c[0];
    eB(1) = c1[1] - c[1];
    std::size_t k = INVALID_ID;
    const double misfit = best_edge_rot(eA, eB, k);
    // The allowed misfit scales with the mean length of the two edge images: lengths 1 and 3 with
    // trans_tol 0.1 allow 0.2.
    const double limit = 0.5 * (std::hypot(eA(0), eA(1)) + std::hypot(eB(0), eB(1))) * trans_tol;
    double Rk[4];
    // The negated comparison also rejects a NaN misfit.
    if (k > 3 || !(misfit <= limit) || tolv::surf_frame::quad_surf_jump::rot(k, Rk) != 0) {
      std::cerr << "-- [ ERROR ] Find that the edge trans error is very big !" << std::endl;
      return sing_region_code::holonomy;
    }
    // t carries f's image a of p's target onto its image c in g, so that c = Rk a + t.
    const double t[2] = {c[0] - (Rk[0] * a[0] + Rk[2] * a[1]), c[1] - (Rk[1] * a[0] + Rk[3] * a[1])};
    // Appending a transition on the right gives R (Rk x + t) + T, so T grows by R t and R becomes
    // R Rk.
    T[0] += R[0] * t[0] + R[2] * t[1];
    T[1] += R[1] * t[0] + R[3] * t[1];
    const double P[4] = {R[0] * Rk[0] + R[2] * Rk[1], R[1] * Rk[0] + R[3] * Rk[1], R[0] * Rk[2] + R[2] * Rk[3],
                         R[1] * Rk[2] + R[3] * Rk[3]};
    std::copy(P, P + 4, R);
  }

  dmat rot(2, 2), acc(2, 2);
  tolv::math::get_2d_rot(angle, rot.data());
  std::copy(R, R + 4, acc.data());
  // For a closed interior loop, the composed rotation must match the rotation by the summed angle
  // to within 1e-5 in norm. A loop through the boundary needs only a finite angle.
  const bool rotation_ok = passes ? std::isfinite(angle) : pelmora::matrix::norm(rot - acc) <= rotation_slack;
  if (!rotation_ok) {
    std::cerr << "-- [ ERROR ] Something wrong is in the holonomy calculation." << std::endl;
    std::cerr << angle << ", " << rot << ", " << acc << std::endl;
    return sing_region_code::holonomy;
  }
  // Nearest integer, halves away from zero; a negative count wraps.
  cond.first = static_cast<std::uint64_t>(static_cast<std::int64_t>(std::llround(angle / (tolv::pi / 2))));
  if (passes) {
    // A boundary loop carries maximal values in place of a translation, so get_holo_type never
    // rates it regular.
    cond.second.assign(2, std::numeric_limits<double>::max());
  } else {
    cond.second[0] = T[0];
    cond.second[1] = T[1];
  }
  return 0;
}

int sing_region_opt::cal_vert_holo_cond(std::size_t v, holo_cond& cond) const
{
  dual_loop loop;
  // A loop that cannot be built, or that crosses a folded face or a non-grid edge, gives
  // loop_not_ok with no holonomy.
  if (vert_dual_loop(v, loop) != 0 || !is_dual_loop_ok(loop)) return sing_region_code::loop_not_ok;
  return cal_holo_cond(loop, cond);
}

int sing_region_opt::cal_edge_holo_cond(std::size_t e, holo_cond& cond) const
{
  dual_loop loop;
  if (edge_dual_loop(e, loop) != 0 || !is_dual_loop_ok(loop)) return sing_region_code::loop_not_ok;
  return cal_holo_cond(loop, cond);
}

int sing_region_opt::cal_face_holo_cond(std::size_t f, holo_cond& cond) const
{
  dual_loop loop;
  if (face_dual_loop(f, loop) != 0 || !is_dual_loop_ok(loop)) return sing_region_code::loop_not_ok;
  return cal_holo_cond(loop, cond);
}

int sing_region_opt::extract_sing_region()
{
  std::cout << "-- [ SING REGION OPT ] extract sing faces" << std::endl;
  if (!cut_mesh_fits(mesh, uv, cut_faces)) {
    std::cerr << "-- [ ERROR ] the cut faces do not fit the mesh: " << cut_faces.rows() << " x " << cut_faces.cols()
              << " cut faces over " << uv.cols() << " cut vertices for " << mesh.faces_num << " faces." << std::endl;
    return sing_region_code::fold_over;
  }
  // Faces flagged 1 are folded; is_dual_loop_ok reads this flag in the vertex pass below.
  if (judge_valid_face_with_cutmesh(uv, cut_faces, face_flag, fold_tol) != 0) return sing_region_code::fold_over;
  for (std::size_t f = 0; f < mesh.faces_num; ++f)
    if (face_flag[f] == 1) sing_faces.insert(f);

  std::cout << "-- [ SING REGION OPT ] extract sing edges" << std::endl;
  // hedge_type must be filled before the vertex pass, because its loops test it.
  if (set_edges_type_with_cutmesh(mesh, uv, cut_faces, hedge_type, trans_tol) != 0)
    return sing_region_code::transitions;
  for (std::size_t h = 0; h < mesh.halfedges_num; ++h) {
    const std::size_t f = mesh.halfedge_face[h], g = mesh.halfedge_face[h ^ 1];
    // Only interior half-edges with a non-grid type count; an edge beside a folded face is left to
    // the face set.
    if (hedge_type[h] <= 3 || f == INVALID_ID || g == INVALID_ID) continue;
    // Both half-edges of an edge reach here; h / 2 gives one id, and the set stores it once.
    if (sing_faces.count(f) == 0 && sing_faces.count(g) == 0) sing_edges.insert(h / 2);
  }

  std::cout << "-- [ SING REGION OPT ] extract sing verts" << std::endl;
  dual_loop loop;
  holo_cond cond;
  for (std::size_t v = 0; v < mesh.verts_num; ++v) {
    if (mesh.vert_flag[v] & tolv::mesh::ISOLATE_FLAG) continue;
    // A loop that cannot be built aborts the whole extraction, while a loop that only crosses a
    // folded face or non-grid edge skips the vertex.
    if (vert_dual_loop(v, loop) != 0) return sing_region_code::holonomy;
    if (!is_dual_loop_ok(loop)) continue;
    if (cal_holo_cond(loop, cond) != 0) return sing_region_code::holonomy;
    // Any count but four marks the vertex singular, whatever its translation.
    if (cond.first != 4) sing_verts.insert(v);
  }
  return 0;
}

int sing_region_opt::search_sing_region_from_edge(std::size_t h0, std::unordered_set<std::size_t>& visited_edges,
                                                  std::unordered_set<std::size_t>& visited_faces,
                                                  std::vector<std::size_t>& bound) const
{
  bound.clear();
  const std::size_t nh = mesh.halfedges_num;
  if (h0 >= nh) return sing_region_code::walk_failed;
  // A half-edge borders the region when its edge is singular or the face across it is folded.
  auto is_border = [&](std::size_t b) {
    return sing_edges.count(b / 2) != 0 || sing_faces.count(mesh.halfedge_face[b ^ 1]) != 0;
  };
  std::size_t h = h0;
  for (std::size_t steps = 0;; ++steps) {
    if (steps >= nh) {
      std::cerr << "-- [ ERROR ] the border walk from half-edge " << h0 << " does not return after " << nh << " steps."
                << std::endl;
      return sing_region_code::walk_failed;
    }
    bound.push_back(h);
    // prev[h] ends where h starts; the walk turns round that vertex to the first border half-edge,
    // which becomes the next step.
    const std::size_t first = mesh.halfedge_prev[h];
    std::size_t b = first;
    for (std::size_t turns = 0; !is_border(b); ++turns) {
      b = mesh.halfedge_prev[b ^ 1];
      if (b == first || turns >= nh) {
        std::cerr << "-- [ ERROR ] the turn around vertex " << mesh.halfedge_target[first]
                  << " meets no singular edge or face." << std::endl;
        return sing_region_code::walk_failed;
      }
    }
    // Records what each step bordered, so the caller starts no second walk on the same region.
    if (sing_edges.count(b / 2) != 0)
      visited_edges.insert(b / 2);
    else
      visited_faces.insert(mesh.halfedge_face[b ^ 1]);
    if (b == h0) return 0;
    h = b;
  }
}

int sing_region_opt::dual_loop_with_sing_region_bound(const std::vector<std::size_t>& bound, dual_loop& loop) const
{
  const std::size_t n = bound.size();
  // Turns round the vertex between consecutive border half-edges. The result is appended to loop,
  // which is not cleared first.
  for (std::size_t i = 0; i < n; ++i)
    if (!turn_until(mesh.halfedge_prev[bound[i]], bound[(i + 1) % n], loop)) return sing_region_code::loop_failed;
  return 0;
}

int sing_region_opt::extract_non_trivial_dual_loops(std::vector<dual_loop>& loops) const
{
  // Each singular vertex gives its own loop.
  for (const std::size_t v : ascending(sing_verts)) {
    loops.emplace_back();
    if (vert_dual_loop(v, loops.back()) != 0) return sing_region_code::walk_failed;
    if (loops.back().empty()) std::cout << "-- Start from Vert : dual loop is empty!" << std::endl;
  }
  std::cout << "-- now holo loops number: " << loops.size() << std::endl;

  std::unordered_set<std::size_t> visited_edges, visited_faces;
  std::vector<std::size_t> bound;
  // Each singular edge not yet bordered by an earlier walk starts one walk, giving one loop per
  // region.
  for (const std::size_t e : ascending(sing_edges)) {
    if (visited_edges.count(e) != 0) continue;
    if (search_sing_region_from_edge(2 * e, visited_edges, visited_faces, bound) != 0)
      return sing_region_code::walk_failed;
    loops.emplace_back();
    if (dual_loop_with_sing_region_bound(bound, loops.back()) != 0) return sing_region_code::walk_failed;
    if (loops.back().empty()) std::cout << "-- Start from Edge : dual loop is empty!" << std::endl;
  }
  std::cout << "-- now holo loops number: " << loops.size() << std::endl;

  idmat hs;
  for (const std::size_t f : ascending(sing_faces)) {
    if (visited_faces.count(f) != 0) continue;
    bound.clear();
    mesh.face_adj_halfedges(f, hs);
    // The walk starts from the twin of f's first side whose other face is not folded. A face whose
    // sides all face folded faces starts no walk and is skipped.
    for (std::size_t i = 0; i < static_cast<std::size_t>(hs.size()); ++i) {
      const std::size_t o = hs(i) ^ 1;
      if (sing_faces.count(mesh.halfedge_face[o]) != 0) continue;
      if (search_sing_region_from_edge(o, visited_edges, visited_faces, bound) != 0)
        return sing_region_code::walk_failed;
      break;
    }
    if (bound.empty()) continue;
    loops.emplace_back();
    if (dual_loop_with_sing_region_bound(bound, loops.back()) != 0) return sing_region_code::walk_failed;
    if (loops.back().empty()) {
      std::cout << "-- Start from Face : dual loop is empty!" << std::endl;
      std::cout << "                     bound hedges num: " << bound.size() << std::endl;
      std::cout << "                     fid : " << f << std::endl;
    }
  }
  std::cout << "-- The dual loop number: " << loops.size() << std::endl;
  return 0;
}

}  // namespace morse
}  // namespace tolv
