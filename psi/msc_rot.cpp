#include "psi/msc_rot.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>

#include "frame/surface_jump_type.hpp"
#include "geometry/mesh_calculate.hpp"
#include "geometry/planar_tests.hpp"
#include "geometry/rotation_tolv.hpp"
#include "mesh/vec3.hpp"
#include "platform/pelmora/counted_warnings.hpp"
#include "psi/psi_checks.hpp"
#include "psi/psi_encoding.hpp"
#include "matrix/tolerances.hpp"

namespace tolv {
namespace morse {

namespace {

constexpr size_t NONE = tolv::mesh::INVALID_ID;
using detail::too_small;

const double* position(const tri_mesh& mesh, size_t v) { return mesh.verts->data() + 3 * v; }

// e = P(target(h)) - P(target(h xor 1)).
void halfedge_vector(const tri_mesh& mesh, size_t h, double e[3])
{
  const double* b = position(mesh, mesh.halfedge_target[h]);
  const double* a = position(mesh, mesh.halfedge_target[h ^ 1]);
  for (int k = 0; k < 3; ++k) e[k] = b[k] - a[k];
}

using tolv::mesh::vec3::dot;

// M = (L^T G)^-1 for the local axes L and two directions G (6 doubles
// each, first direction in 0..2), inverted by matrix_2x2_inv; false when it
// is singular.
bool inverse_frame_matrix(const double* L, const double* G, dmat& M)
{
  M.resize(2, 2);
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j) M(i, j) = dot(L + 3 * i, G + 3 * j);
  return matrix_2x2_inv(M, tolv::round_off_tolerance) == 0;
}

// out = Minv (L^T e).
void frame_coords(const dmat& Minv, const double* L, const double* e, double* out)
{
  const double l0 = dot(L, e), l1 = dot(L + 3, e);
  out[0] = Minv(0, 0) * l0 + Minv(0, 1) * l1;
  out[1] = Minv(1, 0) * l0 + Minv(1, 1) * l1;
}

// C = A B for 4 x 4 column-major matrices; C may alias neither.
void mul4(const double* A, const double* B, double* C)
{
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) {
      double s = 0.0;
      for (int k = 0; k < 4; ++k) s += A[r + 4 * k] * B[k + 4 * c];
      C[r + 4 * c] = s;
    }
}

// B^T psi_rot(du, dv) A with A = align_rot((-ka) mod 4), B = align_rot((-kb)
// mod 4), the negation taken on the unsigned value (transition_from_psi of
// psi(du, dv)).
void transition(size_t ka, size_t kb, double du, double dv, double* out)
{
  double p[4];
  cal_psi(du, dv, p);
  transition_from_psi(ka, kb, p, out);
}

// vf_ref of both ends of a half-edge in face f; false when either is missing.
bool end_turns(const vert_face_align& vf_ref, size_t a, size_t b, size_t f, size_t& ka, size_t& kb)
{
  const auto ia = vf_ref.find(std::make_pair(a, f));
  const auto ib = vf_ref.find(std::make_pair(b, f));
  if (ia == vf_ref.end() || ib == vf_ref.end()) return false;
  ka = ia->second;
  kb = ib->second;
  return true;
}

void report_singular(const char* op, size_t count, const char* what)
{
  if (count > 0)
    std::cerr << "-- [ WARNING ] " << op << ": " << count << " " << what
              << " with a singular frame matrix, their offsets set to 0." << std::endl;
}

void warn_small_area(size_t f, double area)
{
  if (area < tolv::round_off_tolerance)
    std::cout << "-- [ WARNING ] face area is very small. fid: " << f << ", area: " << area << std::endl;
}

// F1 = FK quad_rot[k] (3 x 2); a k above 3 is reported by quad_surf_jump::rot
// and leaves the frame unturned.
void turned_frame(const double* FK, size_t k, double* F1)
{
  double Q[4] = {1.0, 0.0, 0.0, 1.0};
  tolv::surf_frame::quad_surf_jump::rot(k, Q);
  for (int r = 0; r < 3; ++r) {
    const double x = FK[r], y = FK[3 + r];
    F1[r] = x * Q[0] + y * Q[1];
    F1[3 + r] = x * Q[2] + y * Q[3];
  }
}

// Fn = F (3 x 2) with each column divided by its length.
dmat unit_columns(const double* F)
{
  dmat Fn(3, 2);
  for (int j = 0; j < 2; ++j) {
    const double l = std::sqrt(dot(F + 3 * j, F + 3 * j));
    for (int r = 0; r < 3; ++r) Fn(r, j) = F[3 * j + r] / l;
  }
  return Fn;
}

// The column of Fn most nearly along u (a tie takes column 0); misaligned:
// whether even that one is more than 60 degrees off.
int column_along(const dmat& Fn, const dmat& u, bool& misaligned)
{
  const double d0 = std::fabs(dot(&Fn(0, 0), u.data())), d1 = std::fabs(dot(&Fn(0, 1), u.data()));
  const int c = d0 < d1 ? 1 : 0;
  misaligned = std::fabs(std::fabs(c ? d1 : d0) - 1.0) > 0.5;
  return c;
}

// column_along with the counted warning (at face f) for a misaligned column;
// the edge and frame matrices only with the debug option.
int along_column(const dmat& Fn, const dmat& u, size_t f)
{
  bool misaligned = false;
  const int c = column_along(Fn, u, misaligned);
  if (misaligned) {
    pelmora::run_warnings().note("The frame does not align feature.", "face " + std::to_string(f));
    if (pelmora::debug_output()) std::cerr << "  Edge " << u << "\n Frame: " << Fn << std::endl;
  }
  return c;
}

// The inputs of build_edges_duv's per-edge offsets.
struct edge_offset_inputs {
  const tri_mesh& mesh;
  const idmat& J;
  const std::vector<char>& edge_type;
  const dmat& N;
  const dmat& F;
  const dmat& L;
};

// Edge i's offset into duv (0 for an edge without faces or with a singular
// frame matrix, then false) and its reference half-edge. With report the
// small-area, misaligned-feature and jump-type warnings are given as they
// arise; without, noisy says whether there would be any (the offset and the
// result are then not final).
bool edge_offset(const edge_offset_inputs& in, size_t i, dmat& duv, std::vector<size_t>& ref_halfedges, dmat& Minv,
                 dmat& u, bool report, bool& noisy)
{
  const tri_mesh& mesh = in.mesh;
  const auto& face = mesh.halfedge_face;
  const size_t h0 = face[2 * i] != NONE ? 2 * i : 2 * i + 1, h1 = h0 ^ 1;
  const size_t J0 = face[h0], K = face[h1];
  ref_halfedges[i] = h0;
  noisy = false;
  if (J0 == NONE) {  // an edge without faces
    duv(0, i) = duv(1, i) = 0.0;
    return true;
  }
  auto area = [&](size_t f) {
    const double a = mesh.cal_face_area(f);
    if (report)
      warn_small_area(f, a);
    else
      noisy = noisy || a < tolv::round_off_tolerance;
    return a;
  };
  auto column = [&](const dmat& Fn, size_t f) {
    if (report) return along_column(Fn, u, f);
    bool misaligned = false;
    const int c = column_along(Fn, u, misaligned);
    noisy = noisy || misaligned;
    return c;
  };
  double e[3];
  halfedge_vector(mesh, h0, e);
  const double aJ = area(J0);
  const double* FJ = in.F.data() + 6 * J0;
  double G[6];
  for (int k = 0; k < 6; ++k) G[k] = FJ[k];
  if (K != NONE) {
    const double aK = area(K);
    if (!report && in.J(h1) > 3) {  // turned_frame reports it
      noisy = true;
      return true;
    }
    double F1[6];
    turned_frame(in.F.data() + 6 * K, in.J(h1), F1);
    if (in.edge_type[i] == 'f') {
      const double l = std::sqrt(dot(e, e));
      for (int r = 0; r < 3; ++r) u(r) = e[r] / l;
      const int c0 = column(unit_columns(FJ), J0);
      const int c1 = column(unit_columns(F1), K);
      for (int r = 0; r < 3; ++r) G[3 * c0 + r] = (aK * FJ[3 * c0 + r] + aJ * F1[3 * c1 + r]) / (aJ + aK);
    } else {
      double T[9], TF[6];
      tolv::math::get_rot_of_two_vecs(&in.N(0, K), &in.N(0, J0), T);
      for (int j = 0; j < 2; ++j)
        for (int r = 0; r < 3; ++r)
          TF[3 * j + r] = T[r] * F1[3 * j] + T[r + 3] * F1[3 * j + 1] + T[r + 6] * F1[3 * j + 2];
      for (int k = 0; k < 6; ++k) G[k] = (aK * FJ[k] + aJ * TF[k]) / (aJ + aK);
    }
  }
  if (!inverse_frame_matrix(in.L.data() + 6 * J0, G, Minv)) {
    duv(0, i) = duv(1, i) = 0.0;
    return false;
  }
  frame_coords(Minv, in.L.data() + 6 * J0, e, &duv(0, i));
  return true;
}

}  // namespace

int build_half_edges_duv(const tri_mesh& mesh, const dmat& L, const dmat& F, dmat& duv)
{
  const size_t nf = mesh.faces_num, nh = mesh.halfedges_num;
  const char* op = "build half edges duv";
  if (static_cast<size_t>(L.size()) < 6 * nf) return too_small(op, "local frame values", L.size(), 6 * nf);
  if (static_cast<size_t>(F.size()) < 6 * nf) return too_small(op, "frame values", F.size(), 6 * nf);
  duv.resize(2, nh);
  // One inverse per face (4 values, column-major), shared by its half-edges;
  // a singular face is marked by NaN.
  // Faces and half-edges each land by their index: on the threads.
  std::vector<double> inverse(4 * nf);
  const int64_t faces = static_cast<int64_t>(nf), halfedges = static_cast<int64_t>(nh);
  int64_t failed = 0, first_failed = faces;
#pragma omp parallel if (faces > 4096)
  {
    dmat M;
#pragma omp for schedule(static) reduction(+ : failed) reduction(min : first_failed)
    for (int64_t f = 0; f < faces; ++f) {
      const bool ok = inverse_frame_matrix(L.data() + 6 * f, F.data() + 6 * f, M);
      if (!ok) {
        ++failed;
        first_failed = std::min(first_failed, f);
      }
      for (int i = 0; i < 4; ++i) inverse[static_cast<size_t>(4 * f + i)] = ok ? M(i) : std::nan("");
    }
#pragma omp for schedule(static)
    for (int64_t h = 0; h < halfedges; ++h) {
      const size_t f = mesh.halfedge_face[static_cast<size_t>(h)];
      if (f == NONE) continue;
      const double* Mi = inverse.data() + 4 * f;
      if (std::isnan(Mi[0])) {
        duv(0, h) = duv(1, h) = 0.0;
        continue;
      }
      double e[3];
      halfedge_vector(mesh, static_cast<size_t>(h), e);
      const double* Lf = L.data() + 6 * f;
      const double l0 = dot(Lf, e), l1 = dot(Lf + 3, e);
      duv(0, h) = Mi[0] * l0 + Mi[2] * l1;
      duv(1, h) = Mi[1] * l0 + Mi[3] * l1;
    }
  }
  // Zero offsets would make a field without meaning: refused.
  if (failed > 0) {
    std::cerr << "-- [ ERROR ] " << op << ": " << failed
              << " faces with a singular frame matrix in their plane, the first " << first_failed << "." << std::endl;
    return msc_rot_code::singular_frame;
  }
  return 0;
}

int build_half_edges_duv(const tri_mesh& mesh, const std::vector<char>& /*edge_type*/, const dmat& N, const dmat& F,
                         dmat& duv)
{
  dmat L;
  if (tolv::mesh::define_face_local_crossframe(mesh, N, L) != 0) return msc_rot_code::local_frames;
  return build_half_edges_duv(mesh, L, F, duv);
}

int build_half_edges_duv(const tri_mesh& mesh, const std::vector<char>& edge_type, const dmat& F, dmat& duv)
{
  dmat N;
  if (tolv::mesh::calculate_face_normal(mesh, N) != 0) return msc_rot_code::face_normals;
  return build_half_edges_duv(mesh, edge_type, N, F, duv);
}

int cal_half_edges_rot(const tri_mesh& mesh, const vert_face_align& vf_ref, size_t h, const dmat& duv, dmat& out)
{
  size_t ka, kb;
  const size_t f = mesh.halfedge_face[h];
  if (!end_turns(vf_ref, mesh.halfedge_target[h ^ 1], mesh.halfedge_target[h], f, ka, kb))
    return msc_rot_code::no_alignment;
  double T[16];
  transition(ka, kb, duv(0), duv(1), T);
  out.resize(4, 4);
  for (int i = 0; i < 16; ++i) out(i) = T[i];
  return 0;
}

namespace {

// The walk build_half_edges_rot and build_half_edges_turns share: put(h, ka,
// kb) for each half-edge with a face (on the threads), then copy(h) for each
// half-edge without one, in order; 0, or no_alignment after one error line
// when some half-edge with a face has no vf_ref entry for an end (put is not
// called for it).
template <class Put, class Copy>
int each_half_edge_turns(const tri_mesh& mesh, const vert_face_align& vf_ref, Put put, Copy copy)
{
  const size_t nh = mesh.halfedges_num;
  const auto& face = mesh.halfedge_face;
  const auto& target = mesh.halfedge_target;
  int64_t missing = 0;
  const int64_t n = static_cast<int64_t>(nh);
#pragma omp parallel for schedule(static) reduction(+ : missing)
  for (int64_t h = 0; h < n; ++h) {
    const size_t f = face[h];
    if (f == NONE) continue;
    size_t ka, kb;
    if (!end_turns(vf_ref, target[h ^ 1], target[h], f, ka, kb)) {
      ++missing;
      continue;
    }
    put(static_cast<size_t>(h), ka, kb);
  }
  for (size_t h = 0; h < nh; ++h)
    if (face[h] == NONE) copy(h);
  if (missing > 0) {
    std::cerr << "-- [ ERROR ] build half edges rot: " << missing
              << " half-edges have no reference alignment of an end vertex in their face." << std::endl;
    return msc_rot_code::no_alignment;
  }
  return 0;
}

}  // namespace

int build_half_edges_rot(const tri_mesh& mesh, const dmat& duv, const vert_face_align& vf_ref, dmat& out)
{
  const size_t nh = mesh.halfedges_num;
  if (duv.rows() < 2 || static_cast<size_t>(duv.cols()) < nh)
    return too_small("build half edges rot", "offset columns", duv.rows() < 2 ? 0 : duv.cols(), nh);
  out.resize(16, nh);
  double* T = out.data();
  return each_half_edge_turns(
      mesh, vf_ref, [&](size_t h, size_t ka, size_t kb) { transition(ka, kb, duv(0, h), duv(1, h), T + 16 * h); },
      [&](size_t h) {
        for (int i = 0; i < 16; ++i) T[16 * h + i] = T[16 * (h ^ 1) + i];
      });
}

void transition_from_psi(size_t ka, size_t kb, const double* p, double* out)
{
  double A[16], B[16], Bt[16], R[16], RA[16];
  align_rot((size_t(0) - ka) % 4, A);
  align_rot((size_t(0) - kb) % 4, B);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) Bt[r + 4 * c] = B[c + 4 * r];
  psi_rot_of(p, R);
  mul4(R, A, RA);
  mul4(Bt, RA, out);
}

namespace {

// Every entry of transition_from_psi(ka, kb, p) is sign p[index] + 0.0: the
// quarter turns hold one 1 or -1 in each row and column, so each sum of its
// two products has one term +-p[j] and zero terms, which leave it as it is
// but for a -0, which becomes +0 (as adding +0.0 makes it). The entries'
// places and signs, read off the products themselves with the psi 1, 2, 4, 8.
struct turn_entries {
  signed char index[16];
  double sign[16];
};

struct turn_table {
  turn_entries of[4][4];

  turn_table()
  {
    const double probe[4] = {1, 2, 4, 8};
    for (size_t ka = 0; ka < 4; ++ka)
      for (size_t kb = 0; kb < 4; ++kb) {
        double T[16];
        transition_from_psi(ka, kb, probe, T);
        turn_entries& e = of[ka][kb];
        for (int i = 0; i < 16; ++i) {
          const double m = std::fabs(T[i]);
          e.index[i] = static_cast<signed char>(m == 1 ? 0 : m == 2 ? 1 : m == 4 ? 2 : 3);
          e.sign[i] = T[i] < 0 ? -1.0 : 1.0;
        }
      }
  }
};

}  // namespace

void turn_transition(const half_edge_turn& turn, double* out)
{
  static const turn_table table;
  const turn_entries& e = table.of[turn.ka & 3][turn.kb & 3];
  for (int i = 0; i < 16; ++i) out[i] = e.sign[i] * turn.p[e.index[i]] + 0.0;
}

int build_half_edges_turns(const tri_mesh& mesh, const dmat& duv, const vert_face_align& vf_ref,
                           std::vector<half_edge_turn>& out)
{
  const size_t nh = mesh.halfedges_num;
  if (duv.rows() < 2 || static_cast<size_t>(duv.cols()) < nh)
    return too_small("build half edges rot", "offset columns", duv.rows() < 2 ? 0 : duv.cols(), nh);
  out.assign(nh, half_edge_turn());
  return each_half_edge_turns(
      mesh, vf_ref,
      [&](size_t h, size_t ka, size_t kb) {
        half_edge_turn& t = out[h];
        // Only the turns modulo 4 enter align_rot (2^64 is a multiple of 4).
        t.ka = static_cast<unsigned char>(ka % 4);
        t.kb = static_cast<unsigned char>(kb % 4);
        cal_psi(duv(0, h), duv(1, h), t.p);
      },
      [&](size_t h) { out[h] = out[h ^ 1]; });
}

int build_edges_duv(const tri_mesh& mesh, const idmat& J, const std::vector<char>& edge_type, const dmat& N,
                    const dmat& F, dmat& duv, std::vector<size_t>& ref_halfedges)
{
  const size_t ne = mesh.edges_num, nf = mesh.faces_num;
  const char* op = "build edges duv";
  if (static_cast<size_t>(J.size()) < mesh.halfedges_num)
    return too_small(op, "jump types", J.size(), mesh.halfedges_num);
  if (edge_type.size() < ne) return too_small(op, "edge types", edge_type.size(), ne);
  if (static_cast<size_t>(F.size()) < 6 * nf) return too_small(op, "frame values", F.size(), 6 * nf);
  dmat L;
  if (tolv::mesh::define_face_local_crossframe(mesh, N, L) != 0) return msc_rot_code::local_frames;
  duv.resize(2, ne);
  ref_halfedges.resize(ne);
  // Each edge's offset lands by its index: on the threads, without the
  // warnings, which the edges that give any then repeat in edge order.
  const edge_offset_inputs in{mesh, J, edge_type, N, F, L};
  std::vector<char> noisy(ne, 0);
  const int64_t edges = static_cast<int64_t>(ne);
  size_t failed = 0;
#pragma omp parallel if (edges >= 16384) reduction(+ : failed)
  {
    dmat Minv, u(3, 1);
#pragma omp for schedule(static)
    for (int64_t k = 0; k < edges; ++k) {
      bool n = false;
      const bool ok = edge_offset(in, static_cast<size_t>(k), duv, ref_halfedges, Minv, u, false, n);
      noisy[static_cast<size_t>(k)] = n;
      if (!ok && !n) ++failed;
    }
  }
  dmat Minv, u(3, 1);
  for (size_t i = 0; i < ne; ++i) {
    bool n = false;
    if (noisy[i] && !edge_offset(in, i, duv, ref_halfedges, Minv, u, true, n)) ++failed;
  }
  report_singular(op, failed, "edges");
  return 0;
}

int build_edges_duv(const tri_mesh& mesh, const idmat& J, const std::vector<char>& edge_type, const dmat& F, dmat& duv,
                    std::vector<size_t>& ref_halfedges)
{
  dmat N;
  if (tolv::mesh::calculate_face_normal(mesh, N) != 0) return msc_rot_code::face_normals;
  return build_edges_duv(mesh, J, edge_type, N, F, duv, ref_halfedges);
}

int build_edges_duv_old_with_grad_interpolation(const tri_mesh& mesh, const idmat& J, const dmat& F, dmat& duv,
                                                std::vector<size_t>& ref_halfedges)
{
  const size_t ne = mesh.edges_num, nf = mesh.faces_num;
  const char* op = "build edges duv old with grad interpolation";
  if (static_cast<size_t>(J.size()) < mesh.halfedges_num)
    return too_small(op, "jump types", J.size(), mesh.halfedges_num);
  if (static_cast<size_t>(F.size()) < 6 * nf) return too_small(op, "frame values", F.size(), 6 * nf);
  dmat L;
  if (tolv::mesh::define_face_local_crossframe(mesh, L) != 0) return msc_rot_code::local_frames;
  duv.resize(2, ne);
  ref_halfedges.resize(ne);
  const auto& face = mesh.halfedge_face;
  dmat Minv;
  size_t failed = 0;
  for (size_t i = 0; i < ne; ++i) {
    const size_t h0 = face[2 * i] != NONE ? 2 * i : 2 * i + 1, h1 = h0 ^ 1;
    const size_t J0 = face[h0], K = face[h1];
    ref_halfedges[i] = h0;
    duv(0, i) = duv(1, i) = 0.0;
    if (J0 == NONE) continue;
    double e[3], d0[2], d1[2];
    halfedge_vector(mesh, h0, e);
    if (!inverse_frame_matrix(L.data() + 6 * J0, F.data() + 6 * J0, Minv)) {
      ++failed;
      continue;
    }
    frame_coords(Minv, L.data() + 6 * J0, e, d0);
    if (K != NONE) {
      double F1[6];
      turned_frame(F.data() + 6 * K, J(h1), F1);
      if (!inverse_frame_matrix(L.data() + 6 * K, F1, Minv)) {
        ++failed;
        continue;
      }
      frame_coords(Minv, L.data() + 6 * K, e, d1);
      d0[0] = (d0[0] + d1[0]) / 2.0;
      d0[1] = (d0[1] + d1[1]) / 2.0;
    }
    duv(0, i) = d0[0];
    duv(1, i) = d0[1];
  }
  report_singular(op, failed, "edges");
  return 0;
}

int walk_edge_offsets(const tri_mesh& mesh, const dmat& duv, const std::vector<size_t>& ref_halfedges,
                      const vert_face_align& vf_ref, const char* op,
                      const std::function<void(size_t, double, double, size_t, size_t)>& visit)
{
  const size_t ne = mesh.edges_num;
  if (duv.rows() < 2 || static_cast<size_t>(duv.cols()) < ne)
    return too_small(op, "offset columns", duv.rows() < 2 ? 0 : duv.cols(), ne);
  if (ref_halfedges.size() < ne) return too_small(op, "reference half-edges", ref_halfedges.size(), ne);
  const auto& target = mesh.halfedge_target;
  for (size_t i = 0; i < ne; ++i) {
    const size_t b = ref_halfedges[i], f = mesh.halfedge_face[b];
    double du = duv(0, i), dv = duv(1, i);
    if (target[b] < target[b ^ 1]) {
      du = -du;
      dv = -dv;
    }
    const size_t s = std::min(target[b], target[b ^ 1]), l = std::max(target[b], target[b ^ 1]);
    size_t ks, kl;
    if (!end_turns(vf_ref, s, l, f, ks, kl)) {
      std::cerr << "-- [ ERROR ] " << op << ": no reference alignment of edge " << i << " in face " << f << "."
                << std::endl;
      return msc_rot_code::no_alignment;
    }
    visit(i, du, dv, ks % 4, kl % 4);
  }
  return 0;
}

int build_edges_rot(const tri_mesh& mesh, const dmat& duv, const std::vector<size_t>& ref_halfedges,
                    const vert_face_align& vf_ref, dmat& out)
{
  out.resize(16, mesh.edges_num);
  return walk_edge_offsets(
      mesh, duv, ref_halfedges, vf_ref, "build edges rot",
      [&out](size_t i, double du, double dv, size_t ks, size_t kl) { transition(ks, kl, du, dv, &out(0, i)); });
}

}  // namespace morse
}  // namespace tolv
