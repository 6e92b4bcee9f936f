/*
 * Converts frame fields between faces, half-edges and the unit-gradient/log-size form used by the
 * half-edge curl correction, and supplies the helpers that the face version reuses.
 * trans_face_ff_to_hedge gives each half-edge a frame and two variable indices. A boundary
 * half-edge copies its face's frame; a feature edge blends only its edge-parallel direction, keeps
 * separate variables on each side and records a ratio pair. An ordinary edge shares one blended
 * frame and one variable pair. The gradient/size functions convert half-edge frames there and
 * back, and trans_hedge_ff_to_face averages them per face after matching each to the face frame by
 * quarter turns. Half-edges 2e and 2e + 1 are the two sides of edge e, so h ^ 1 is the twin.
 */
#include "frame/hedge_frame.hpp"

#include <cmath>
#include <iostream>

#include "frame/frame_gradient.hpp"
#include "frame/quad_rot.hpp"
#include "frame/surface_jump_type.hpp"
#include "mesh/mesh_types.hpp"
#include "mesh/vec3.hpp"
#include "geometry/mesh_calculate.hpp"
#include "geometry/rotation_tolv.hpp"
#include "mesh/surface_mesh_tolv.hpp"
#include "matrix/tolerances.hpp"

namespace {

// A frame whose gradient rows are shorter than this is degenerate.
constexpr double least_gradient = 1e-9;

}  // namespace

namespace tolv {
namespace morse {

using tolv::mesh::INVALID_ID;
namespace fg = frame_gradient;
namespace vec3 = tolv::mesh::vec3;

namespace {

const double* vertex(const tri_mesh& mesh, size_t v) { return mesh.verts->data() + 3 * v; }

// e = position of the head of h minus that of its tail.
void hedge_vector(const tri_mesh& mesh, size_t h, double* e)
{
  const double* a = vertex(mesh, mesh.halfedge_target[h]);
  const double* b = vertex(mesh, mesh.halfedge_target[h ^ 1]);
  for (int r = 0; r < 3; ++r) e[r] = a[r] - b[r];
}

// out (3 x 2) = R (3 x 3) * F (3 x 2), or R^T * F when transposed.
void rotate_frame(const double* R, const double* F, bool transposed, double* out)
{
  for (int c = 0; c < 2; ++c)
    for (int r = 0; r < 3; ++r) {
      double s = 0.0;
      // R is column-major, so the transposed product reads R(i, r) instead of R(r, i).
      for (int i = 0; i < 3; ++i) s += (transposed ? R[i + 3 * r] : R[r + 3 * i]) * F[i + 3 * c];
      out[r + 3 * c] = s;
    }
}

// Blends the frames of the two faces of a feature edge: on each side the
// direction most parallel to the edge becomes the area-weighted mean of both
// (each face's vector weighted by the other face's area, the second one
// negated when the two point opposite ways); the other direction is kept.
// Returns the indices s0, s1 of the blended directions, or false when a
// length is below the mesh tolerance.
bool blend_feature_edge(const tri_mesh& mesh, size_t h0, size_t h1, const double* F0, const double* F1, double* H0,
                        double* H1, int& s0, int& s1)
{
  const size_t a = mesh.halfedge_target[h0], b = mesh.halfedge_target[h1];
  double d[3];
  // h0 and h1 are twins, so d runs along the edge from h1's head to h0's head.
  for (int r = 0; r < 3; ++r) d[r] = vertex(mesh, a)[r] - vertex(mesh, b)[r];
  const double dl = vec3::norm(d);
  if (dl < mesh.eps) {
    std::cerr << "-- [ ERROR ] edge length is very short. Verts: " << a << ", " << b << std::endl;
    return false;
  }
  vec3::divide(d, dl);
  double G0[6], G1[6];
  for (int c = 0; c < 2; ++c) {
    const double l0 = vec3::norm(F0 + 3 * c);
    // judge_length returns nonzero for a too-short length, which aborts the blend.
    if (judge_length(l0, mesh.eps)) return false;
    const double l1 = vec3::norm(F1 + 3 * c);
    if (judge_length(l1, mesh.eps)) return false;
    for (int r = 0; r < 3; ++r) {
      G0[3 * c + r] = F0[3 * c + r] / l0;
      G1[3 * c + r] = F1[3 * c + r] / l1;
    }
  }
  // Direction 1 is chosen only when it is strictly more parallel to the edge, so a tie picks
  // direction 0.
  s0 = std::fabs(vec3::dot(G0 + 3, d)) > std::fabs(vec3::dot(G0, d)) ? 1 : 0;
  s1 = std::fabs(vec3::dot(G1 + 3, d)) > std::fabs(vec3::dot(G1, d)) ? 1 : 0;
  const double A0 = mesh.cal_face_area(mesh.halfedge_face[h0]);
  const double A1 = mesh.cal_face_area(mesh.halfedge_face[h1]);
  for (int i = 0; i < 6; ++i) {
    H0[i] = F0[i];
    H1[i] = F1[i];
  }
  const double sign = vec3::dot(G0 + 3 * s0, G1 + 3 * s1) > 0 ? 1.0 : -1.0;
  for (int r = 0; r < 3; ++r) {
    // The blend uses the unnormalised vectors. Example: A0 = 1, A1 = 3 and sign +1, with
    // components 2 in F0 and 6 in F1, give m = (3·2 + 1·6) / 4 = 3.
    const double m = (A1 * F0[3 * s0 + r] + sign * A0 * F1[3 * s1 + r]) / (A0 + A1);
    H0[3 * s0 + r] = m;
    H1[3 * s1 + r] = sign * m;
  }
  return true;
}

}  // namespace

// Returns the half-edge before the one whose head is the face's first listed vertex. If none of
// the three half-edges ends there, it returns the face's stored half-edge.
size_t second_corner_hedge(const tri_mesh& mesh, size_t f)
{
  const size_t first_corner = (*mesh.faces)((*mesh.face_start)(f));
  const size_t start = mesh.face_halfedge[f];
  size_t h = start;
  for (int m = 0; m < 3; ++m) {
    if (mesh.halfedge_target[h] == first_corner) return mesh.halfedge_prev[h];
    h = mesh.halfedge_next[h];
  }
  return start;
}

// Prints a message and returns short_length when length is below threshold, otherwise 0.
int judge_length(double length, double threshold)
{
  if (length < threshold) {
    std::cerr << "-- [ ERROR ] length is too short." << std::endl;
    return hedge_frame_code::short_length;
  }
  return 0;
}

// ratio_pairs is appended to, never cleared. Half-edges of an edge without faces keep INVALID_ID
// indices and an unwritten frame. Each handled edge adds to the variable count: boundary 2,
// feature 4, ordinary 2.
int trans_face_ff_to_hedge(const tri_mesh& mesh, const std::vector<char>& edge_types, const dmat& face_ff,
                           dmat& hedge_ff, idmat& var_index, std::vector<std::pair<size_t, size_t>>& ratio_pairs)
{
  const size_t nhe = mesh.halfedges_num;
  if (static_cast<size_t>(face_ff.size()) < 6 * mesh.faces_num || edge_types.size() < mesh.edges_num) {
    std::cerr << "-- [ ERROR ] half-edge frames: the frame field or the edge types do not cover the mesh." << std::endl;
    return hedge_frame_code::short_inputs;
  }
  var_index.resize(2, static_cast<long>(nhe));
  for (size_t& v : var_index) v = INVALID_ID;
  hedge_ff.resize(6, static_cast<long>(nhe));
  dmat N;
  if (tolv::mesh::calculate_face_normal(mesh, N) != 0) {
    std::cerr << "-- [ ERROR ] half-edge frames: a face has no normal (zero area)." << std::endl;
    return hedge_frame_code::face_normals;
  }

  const double* ff = face_ff.data();
  double* out = hedge_ff.data();
  size_t* index = var_index.data();
  // A half-edge's two directions use consecutive variables v and v + 1.
  auto set_index = [&](size_t h, size_t v) {
    index[2 * h] = v;
    index[2 * h + 1] = v + 1;
  };
  size_t var = 0;
  for (size_t e = 0; e < mesh.edges_num; ++e) {
    const size_t h0 = 2 * e, h1 = 2 * e + 1;
    const size_t f0 = mesh.halfedge_face[h0], f1 = mesh.halfedge_face[h1];
    if (f0 == INVALID_ID || f1 == INVALID_ID) {
      // Picks the one side that has a face.
      const size_t h = f0 == INVALID_ID ? h1 : h0;
      const size_t f = mesh.halfedge_face[h];
      if (f == INVALID_ID) continue;  // an edge without faces carries nothing
      for (int i = 0; i < 6; ++i) out[6 * h + i] = ff[6 * f + i];
      set_index(h, var);
      var += 2;
      continue;
    }
    const double* F0 = ff + 6 * f0;
    const double* F1 = ff + 6 * f1;
    if (edge_types[e] == 'f') {
      int s0 = 0, s1 = 0;
      if (!blend_feature_edge(mesh, h0, h1, F0, F1, out + 6 * h0, out + 6 * h1, s0, s1))
        return hedge_frame_code::short_length;
      set_index(h0, var);
      set_index(h1, var + 2);
      // Links the blended direction's variable on each side, for example var + 1 and var + 2 when
      // s0 = 1 and s1 = 0.
      ratio_pairs.emplace_back(var + s0, var + 2 + s1);
      var += 4;
      continue;
    }
    // Ordinary edge: f0's frame rotated into f1's plane, matched by quarter
    // turns, blended with f1's; h0 gets the blend rotated back.
    double R[9], T[6], M[6];
    tolv::math::get_rot_of_two_vecs(N.data() + 3 * f0, N.data() + 3 * f1, R);
    rotate_frame(R, F0, false, T);
    // Matches the rotated frame to f1's frame by quarter turns before averaging, so the blend does
    // not mix mismatched directions.
    tolv::surf_frame::turn_frame(T, tolv::surf_frame::frame_jump(T, F1), T);
    const double A0 = mesh.cal_face_area(f0), A1 = mesh.cal_face_area(f1);
    // As for feature edges, each face's frame is weighted by the other face's area.
    for (int i = 0; i < 6; ++i) M[i] = (A1 * T[i] + A0 * F1[i]) / (A0 + A1);
    for (int i = 0; i < 6; ++i) out[6 * h1 + i] = M[i];
    // R^T takes the blend back into f0's plane, so both half-edges describe the same frame seen
    // from their own faces.
    rotate_frame(R, M, true, out + 6 * h0);
    set_index(h0, var);
    set_index(h1, var);
    var += 2;
  }
  std::cout << "-- variable number: " << var << std::endl;
  return 0;
}

// For each face, takes the two edges from its first listed vertex into the local frame and inverts
// the resulting 2 x 2 block.
int cal_deform_mat(const tri_mesh& mesh, const dmat& local_frames, dmat& deform)
{
  deform.resize(4, static_cast<long>(mesh.faces_num));
  dmat scratch(2, 2);
  const size_t* fv = mesh.faces->data();
  const size_t* fs = mesh.face_start->data();
  for (size_t f = 0; f < mesh.faces_num; ++f) {
    const double* p0 = vertex(mesh, fv[fs[f]]);
    const double* p1 = vertex(mesh, fv[fs[f] + 1]);
    const double* p2 = vertex(mesh, fv[fs[f] + 2]);
    double edges[6];
    for (int r = 0; r < 3; ++r) {
      edges[r] = p1[r] - p0[r];
      edges[3 + r] = p2[r] - p0[r];
    }
    double* D = deform.data() + 4 * f;
    fg::local_block(local_frames.data() + 6 * f, edges, D);
    fg::invert(D, scratch);
  }
  return 0;
}

// The same conversion as the face correction's, but without log sizes and with the 1e-9 threshold
// of this file.
int trans_ff_to_unit_grad(const dmat& face_ff, const dmat& local_frames, dmat& unit_grad)
{
  if (face_ff.cols() != local_frames.cols()) {
    std::cerr << "-- [ ERROR ] the frame field is not compatible with mesh." << std::endl;
    return hedge_frame_code::frames_misfit;
  }
  const long nf = local_frames.cols();
  unit_grad.resize(4, nf);
  dmat scratch(2, 2);
  for (long f = 0; f < nf; ++f) {
    double* A = unit_grad.data() + 4 * f;
    fg::local_block(local_frames.data() + 6 * f, face_ff.data() + 6 * f, A);
    fg::invert(A, scratch);
    const double t = fg::row_length(A, 0), w = fg::row_length(A, 1);
    if (t < least_gradient || w < least_gradient) {
      std::cerr << "-- frame -> gradient, size is so small : " << t << ", " << w << std::endl;
      return hedge_frame_code::degenerate;
    }
    fg::scale_rows(A, 1.0 / t, 1.0 / w);
  }
  return 0;
}

// Half-edges without a face are skipped and their columns left unset. The determinant is checked
// before inverting so that a near-singular block is rejected rather than left uninverted, and the
// negated test also rejects NaN lengths.
int trans_edge_ff_to_grad_and_size(const tri_mesh& mesh, const dmat& hedge_ff, const dmat& local_frames,
                                   dmat& unit_grad, dmat& log_sizes)
{
  const size_t nhe = mesh.halfedges_num;
  unit_grad.resize(4, static_cast<long>(nhe));
  log_sizes.resize(2, static_cast<long>(nhe));
  dmat scratch(2, 2);
  for (size_t h = 0; h < nhe; ++h) {
    const size_t f = mesh.halfedge_face[h];
    if (f == INVALID_ID) continue;
    double* A = unit_grad.data() + 4 * h;
    fg::local_block(local_frames.data() + 6 * f, hedge_ff.data() + 6 * h, A);
    // A degenerate frame would give log(0) or a block that stays uninverted:
    // refuse it here rather than optimise with non-finite values.
    const double det = fg::det(A);
    double t = 0.0, w = 0.0;
    if (std::fabs(det) >= tolv::round_off_tolerance) {
      fg::invert(A, scratch);
      t = fg::row_length(A, 0);
      w = fg::row_length(A, 1);
    }
    if (!(t >= least_gradient && w >= least_gradient && std::isfinite(t) && std::isfinite(w))) {
      std::cerr << "-- [ ERROR ] degenerate frame on half-edge " << h << " of face " << f << ": determinant " << det
                << ", gradient lengths " << t << ", " << w << std::endl;
      return hedge_frame_code::degenerate;
    }
    fg::scale_rows(A, 1.0 / t, 1.0 / w);
    log_sizes(0, h) = std::log(t);
    log_sizes(1, h) = std::log(w);
  }
  return 0;
}

// Writes every half-edge that has a face, reports only the first bad one, and leaves faceless
// half-edges untouched.
int trans_grad_size_to_frame(const tri_mesh& mesh, const dmat& local_frames, const dmat& log_sizes,
                             const dmat& unit_grad, dmat& hedge_ff)
{
  dmat scratch(2, 2);
  size_t bad = INVALID_ID;
  for (size_t h = 0; h < mesh.halfedges_num; ++h) {
    const size_t f = mesh.halfedge_face[h];
    if (f == INVALID_ID) continue;
    double* H = hedge_ff.data() + 6 * h;
    if (!fg::rebuild_frame(local_frames.data() + 6 * f, unit_grad.data() + 4 * h, log_sizes(0, h), log_sizes(1, h),
                           scratch, H) &&
        bad == INVALID_ID)
      bad = h;
  }
  if (bad != INVALID_ID) {
    std::cerr << "-- [ ERROR ] the rebuilt frame of half-edge " << bad << " is degenerate or not finite." << std::endl;
    return hedge_frame_code::degenerate;
  }
  return 0;
}

// Matches each half-edge frame of the face to the face's input frame by quarter turns, then
// averages them. The sum is divided by 3, the half-edge count of a triangle.
int trans_hedge_ff_to_face(const tri_mesh& mesh, const dmat& hedge_ff, const dmat& face_ff, dmat& out_ff)
{
  out_ff.resize(6, static_cast<long>(mesh.faces_num));
  for (size_t f = 0; f < mesh.faces_num; ++f) {
    const double* F = face_ff.data() + 6 * f;
    double S[6] = {0, 0, 0, 0, 0, 0}, T[6];
    const size_t start = mesh.face_halfedge[f];
    size_t h = start;
    do {
      const double* H = hedge_ff.data() + 6 * h;
      tolv::surf_frame::turn_frame(H, tolv::surf_frame::frame_jump(H, F), T);
      for (int i = 0; i < 6; ++i) S[i] += T[i];
      h = mesh.halfedge_next[h];
    } while (h != start && h != INVALID_ID);
    for (int i = 0; i < 6; ++i) out_ff(i, f) = S[i] / 3.0;
  }
  return 0;
}

// For each edge, takes the half-edge on a side with a face and matches its frame to that face's
// frame. It inverts the local block into a gradient A and applies A to the edge vector in local
// coordinates. Example: a frame equal to L gives A = I, so a local edge vector (2, 1) yields
// offsets (2, 1).
int build_edges_duv_with_hedges_ff(const tri_mesh& mesh, const dmat& face_ff, const dmat& hedge_ff, dmat& offsets,
                                   std::vector<size_t>& ref_hedges)
{
  offsets.resize(2, static_cast<long>(mesh.edges_num));
  ref_hedges.assign(mesh.edges_num, INVALID_ID);
  dmat L, N;
  if (tolv::mesh::define_face_local_crossframe(mesh, L) != 0) return hedge_frame_code::local_frames;
  if (tolv::mesh::calculate_face_normal(mesh, N) != 0) return hedge_frame_code::duv_face_normals;
  dmat scratch(2, 2);
  for (size_t e = 0; e < mesh.edges_num; ++e) {
    const size_t r = mesh.halfedge_face[2 * e] == INVALID_ID ? 2 * e + 1 : 2 * e;
    const size_t f = mesh.halfedge_face[r];
    double q[3], H[6], A[4];
    hedge_vector(mesh, r, q);
    const double* Hr = hedge_ff.data() + 6 * r;
    tolv::surf_frame::turn_frame(Hr, tolv::surf_frame::frame_jump(Hr, face_ff.data() + 6 * f), H);
    const double* Lf = L.data() + 6 * f;
    fg::local_block(Lf, H, A);
    fg::invert(A, scratch);
    const double lq[2] = {vec3::dot(Lf, q), vec3::dot(Lf + 3, q)};
    offsets(0, e) = A[0] * lq[0] + A[2] * lq[1];
    offsets(1, e) = A[1] * lq[0] + A[3] * lq[1];
    ref_hedges[e] = r;
  }
  return 0;
}

}  // namespace morse
}  // namespace tolv
