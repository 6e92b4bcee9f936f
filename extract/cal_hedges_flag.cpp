/*
 * Decides which faces of a cut triangle mesh have a (u, v) chart that quads cannot follow, and
 * derives quarter-turn transitions across the half-edges of the remaining faces. The usual flow is
 * cal_faces_flag, then flag_compressed_faces, then cal_hedges_flag: face_flag from the first two
 * is read by the third, which spreads it once more. get_SR_info and get_SR_hedges_trans copy
 * per-face data and jump types from parent faces onto a re-meshed region through `parent`. The
 * last three functions snap per-corner (u, v) values onto a coarser floating grid, or onto
 * integer-translated quarter turns of a reference corner.
 */
#include "extract/cal_hedges_flag.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <unordered_set>

#include "extract/quad_ext.hpp"
#include "frame/surface_jump_type.hpp"
#include "mesh/surface_mesh_tolv.hpp"
#include "mesh/vec3.hpp"
#include "param/cut_mesh.hpp"
#include "param/cutmesh_validity.hpp"
#include "psi/psi_encoding.hpp"
#include "matrix/tolerances.hpp"

namespace tolv {
namespace morse {

using tolv::mesh::INVALID_ID;
namespace vec3 = tolv::mesh::vec3;

int cal_faces_flag(const dmat& cut_uv, const idmat& cut_faces, std::vector<char>& face_flag)
{
  // The validity check is passed the library's zero tolerance, and its result is returned
  // unchanged.
  return judge_valid_face_with_cutmesh(cut_uv, cut_faces, face_flag, tolv::zero_tolerance);
}

std::size_t flag_compressed_faces(const tri_mesh& mesh, const dmat& frames, const dmat& cut_uv, const idmat& cut_faces,
                                  std::vector<char>& face_flag)
{
  std::size_t flagged = 0;
  const double* X = mesh.verts->data();
  // Faces already flagged are skipped, so the returned count covers only faces newly flagged by
  // this call.
  for (std::size_t f = 0; f < mesh.faces_num && f < face_flag.size(); ++f) {
    if (face_flag[f] == 1) continue;
    const double* p[3];
    const double* t[3];
    for (long k = 0; k < 3; ++k) {
      // Positions are read as three packed doubles per vertex and (u, v) as two per cut vertex.
      p[k] = X + 3 * (*mesh.faces)(k, long(f));
      t[k] = cut_uv.data() + 2 * cut_faces(k, long(f));
    }
    // The triangle in an orthonormal basis of its plane: (0, 0), (l, 0), (d, h).
    double e1[3], e2[3];
    vec3::sub(p[1], p[0], e1);
    vec3::sub(p[2], p[0], e2);
    const double l = vec3::norm(e1);
    // The negated test also rejects a NaN length, so faces with a degenerate edge are left as they
    // are.
    if (!(l > 0)) continue;
    const double d = vec3::dot(e2, e1) / l;
    // The clamp keeps rounding from taking the square root of a slightly negative number.
    const double h = std::sqrt(std::max(0.0, vec3::dot(e2, e2) - d * d));
    if (!(h > 0)) continue;
    // The Jacobian of the (u, v) map in that basis.
    const double du1 = t[1][0] - t[0][0], du2 = t[2][0] - t[0][0];
    const double dv1 = t[1][1] - t[0][1], dv2 = t[2][1] - t[0][1];
    // Each column is the (u, v) change per unit of one in-plane direction. For l = 1, d = 0, h = 1
    // with (u, v) equal to the plane coordinates, J is the identity and both singular values are
    // 1.
    const double J[4] = {du1 / l, (du2 - du1 * d / l) / h, dv1 / l, (dv2 - dv1 * d / l) / h};
    const double* F = frames.data() + 6 * f;
    // Each face stores two 3-vectors in six consecutive doubles, and their mean length sets the
    // expected quad scale.
    const double frame = (vec3::norm(F) + vec3::norm(F + 3)) / 2;
    const double sum = J[0] * J[0] + J[1] * J[1] + J[2] * J[2] + J[3] * J[3], det = J[0] * J[3] - J[1] * J[2];
    // The smallest singular value: a sliver's (u, v) across its short side
    // carries the rounding of its corners and may look steep, but a chart
    // the quads cannot follow is finer in every direction.
    const double largest = std::sqrt(0.5 * (sum + std::sqrt(std::max(0.0, sum * sum - 4 * det * det))));
    const double smallest = largest > 0 ? std::fabs(det) / largest : 0.0;
    // For example, with a mean frame length of 1, a smallest singular value of 9 exceeds the limit
    // of 8 and the face is flagged.
    if (smallest * frame > compressed_chart_limit) {
      face_flag[f] = 1;
      ++flagged;
    }
  }
  return flagged;
}

int cal_hedges_flag(const tri_mesh& mesh, const dmat& cut_uv, const idmat& cut_faces, const idmat& feature_edges,
                    std::vector<char>& face_flag, std::vector<char>& hedge_flag)
{
  const std::size_t nh = mesh.halfedges_num;
  // 5 means "no transition known". Every half-edge starts there, and only pairs with an exact turn
  // are overwritten.
  hedge_flag.assign(nh, 5);

  // Interior feature edges: only these must run along parameter lines.
  std::unordered_set<std::size_t> inner_fl;
  for (std::size_t c = 0; c < static_cast<std::size_t>(feature_edges.cols()); ++c) {
    const std::size_t e = mesh.adj_verts_edge(feature_edges(0, c), feature_edges(1, c));
    if (e == INVALID_ID) continue;
    // Edge e owns half-edges 2e and 2e + 1. Only edges with a face on both sides are kept, and
    // pairs that are not mesh edges are ignored.
    if (mesh.halfedge_face[2 * e] != INVALID_ID && mesh.halfedge_face[2 * e + 1] != INVALID_ID) inner_fl.insert(e);
  }

  // (u, v) of h's end minus its start, in face f's chart.
  auto edge_uv = [&](std::size_t h, std::size_t f, double out[2]) {
    // The target of the twin h ^ 1 is h's start. Both ends are mapped to their copies in face f's
    // cut corners.
    const std::size_t a = mesh_to_cutmesh_vid(*mesh.faces, cut_faces, f, mesh.halfedge_target[h ^ 1]);
    const std::size_t b = mesh_to_cutmesh_vid(*mesh.faces, cut_faces, f, mesh.halfedge_target[h]);
    out[0] = cut_uv(0, b) - cut_uv(0, a);
    out[1] = cut_uv(1, b) - cut_uv(1, a);
  };

  dmat d0(2, 1), d1(2, 1);
  for (std::size_t j = 0; j < nh; ++j) {
    // A pair is settled when its first half-edge is met, so the twin is skipped later.
    if (hedge_flag[j] != 5) continue;
    const std::size_t f = mesh.halfedge_face[j], g = mesh.halfedge_face[j ^ 1];
    if (f == INVALID_ID && g == INVALID_ID) continue;
    if (f != INVALID_ID && g != INVALID_ID) {
      // If either face is already flagged, both half-edges stay at 5.
      if (face_flag[f] == 1 || face_flag[g] == 1) continue;
      edge_uv(j, f, d0.data());
      edge_uv(j, g, d1.data());
    } else {
      const std::size_t only = f != INVALID_ID ? f : g;
      if (face_flag[only] == 1) continue;
      edge_uv(j, only, d0.data());
      // The edge is compared with a vector of the same L1 length on the positive u axis. For
      // example, d0 = (0, −2) gives d1 = (2, 0), and an exact turn exists only when d0 lies on an
      // axis.
      d1(0) = std::fabs(d0(0)) + std::fabs(d0(1));
      d1(1) = 0.0;
    }
    if (std::hypot(d0(0), d0(1)) == 0.0 || std::hypot(d1(0), d1(1)) == 0.0) {
      std::cerr << "-- this case should not be happened because the edge has no invalid faces!" << std::endl;
      // This returns at once, leaving later half-edges at 5 and face_flag unspread.
      return hedges_flag_code::no_invalid_face;
    }
    std::size_t k = 0;
    // Any nonzero return from best_edge_rot leaves the pair at 5. k receives the turn index.
    if (best_edge_rot(d0, d1, k) != 0.0) continue;
    if (inner_fl.count(j >> 1) != 0) {
      const bool along0 = d0(0) == 0.0 || d0(1) == 0.0;
      const bool along1 = d1(0) == 0.0 || d1(1) == 0.0;
      // An interior feature edge is accepted only when it is axis-aligned in both charts.
      if (!along0 || !along1) continue;
    }
    hedge_flag[j] = static_cast<char>(k);
    // The twin gets the inverse turn: k = 1 gives 3, and k = 0 stays 0.
    hedge_flag[j ^ 1] = static_cast<char>((4 - k) % 4);
  }

  // One spread: every face beside a half-edge without transition joins.
  for (std::size_t h = 0; h < nh; ++h)
    if (hedge_flag[h] == 5 && mesh.halfedge_face[h] != INVALID_ID) face_flag[mesh.halfedge_face[h]] = 1;
  return 0;
}

int get_SR_info(const dmat& F, const dmat& N, const dmat& L, const std::vector<std::size_t>& parent, dmat& sr_F,
                dmat& sr_N, dmat& sr_L)
{
  const std::size_t r = parent.size();
  std::cout << "-- SR faces number: " << r << std::endl;
  // Every parent entry is used as a column index without a check, so each must be a valid column
  // of F, N and L.
  sr_F.resize(6, r);
  sr_N.resize(3, r);
  sr_L.resize(6, r);
  for (std::size_t i = 0; i < r; ++i) {
    const std::size_t p = parent[i];
    for (std::size_t c = 0; c < 6; ++c) sr_F(c, i) = F(c, p);
    for (std::size_t c = 0; c < 3; ++c) sr_N(c, i) = N(c, p);
    for (std::size_t c = 0; c < 6; ++c) sr_L(c, i) = L(c, p);
  }
  return 0;
}

int get_SR_hedges_trans(const tri_mesh& mesh, const idmat& J, const tri_mesh& sr_mesh,
                        const std::vector<std::size_t>& parent, idmat& sr_J)
{
  const std::size_t nh = sr_mesh.halfedges_num;
  sr_J.resize(1, nh);
  // Half-edges on the region boundary, or with a parent of INVALID_ID, keep 5.
  std::fill(sr_J.begin(), sr_J.begin() + nh, 5);
  for (std::size_t i = 0; i < nh; ++i) {
    if (sr_J(i) != 5) continue;
    const std::size_t a = sr_mesh.halfedge_face[i], b = sr_mesh.halfedge_face[i ^ 1];
    if (a == INVALID_ID || b == INVALID_ID) continue;
    const std::size_t pa = parent[a], pb = parent[b];
    if (pa == INVALID_ID || pb == INVALID_ID) continue;
    if (pa == pb) {
      // Two triangles cut from the same parent face share its chart, so there is no jump between
      // them.
      sr_J(i) = 0;
      sr_J(i ^ 1) = 0;
      continue;
    }
    const std::size_t h = mesh.adj_faces_halfedge(pa, pb);
    if (h == INVALID_ID) continue;  // parents that share no edge: no jump known
    sr_J(i) = J(h);
    // The twin takes the inverse turn, as in cal_hedges_flag.
    sr_J(i ^ 1) = (4 - J(h)) % 4;
  }
  return 0;
}

int truncate_precision_only_with_coords(dmat& M)
{
  double largest = 0.0;
  for (std::size_t i = 0; i < static_cast<std::size_t>(M.size()); ++i) largest = std::max(largest, std::fabs(M(i)));
  // A zero or non-finite largest magnitude leaves M unchanged.
  if (!(largest > 0.0) || !std::isfinite(largest)) return 0;
  // s is the smallest power of two not below the largest magnitude. For a largest value of 3, s =
  // 4, and each x is rounded to a multiple of 2^−50, the spacing of doubles between 4 and 8.
  const double s = std::ldexp(1.0, static_cast<int>(std::ceil(std::log2(largest))));
  for (std::size_t i = 0; i < static_cast<std::size_t>(M.size()); ++i) {
    const double x = M(i);
    const double sx = x >= 0 ? s : -s;
    // Adding s with x's own sign keeps |x + s| within [s, 2s], so every entry is rounded on the
    // same grid.
    M(i) = (x + sx) - sx;
  }
  return 0;
}

int get_best_rot_trans(const dmat& A, dmat& B)
{
  double best = std::numeric_limits<double>::max();
  double result[2] = {B(0), B(1)};
  // All four turns are tried. The strict < keeps the earlier turn on ties.
  for (std::size_t k = 0; k < 4; ++k) {
    double R[4];
    tolv::surf_frame::quad_surf_jump::rot(k, R);
    const double ra[2] = {R[0] * A(0) + R[2] * A(1), R[1] * A(0) + R[3] * A(1)};
    // Each component of the translation is rounded to the nearest integer separately.
    const double t[2] = {std::round(B(0) - ra[0]), std::round(B(1) - ra[1])};
    const double c[2] = {ra[0] + t[0], ra[1] + t[1]};
    const double res = std::hypot(c[0] - B(0), c[1] - B(1));
    if (res < best) {
      best = res;
      result[0] = c[0];
      result[1] = c[1];
    }
  }
  B(0) = result[0];
  B(1) = result[1];
  return 0;
}

int clean_coords(const tri_mesh& /*mesh*/, const idmat& F, dmat& uv)
{
  std::size_t n = 0;
  // n is one past the largest vertex id, so an empty F gives no positions at all.
  for (std::size_t i = 0; i < static_cast<std::size_t>(F.size()); ++i) n = std::max(n, F(i) + 1);
  // uv is read flat, two values per entry of F.
  if (uv.size() != 2 * F.size()) {
    std::cerr << "-- [ ERROR ] uv is not compatible with mesh." << std::endl;
    return clean_coords_code::misfit;
  }
  std::vector<std::vector<std::size_t>> positions(n);
  // Each vertex lists every position where it appears in F. The first position serves as the
  // reference and is never moved.
  for (std::size_t i = 0; i < static_cast<std::size_t>(F.size()); ++i) positions[F(i)].push_back(i);
  dmat A(2, 1), B(2, 1);
  for (const auto& pos : positions) {
    if (pos.empty()) continue;
    A(0) = uv(2 * pos[0]);
    A(1) = uv(2 * pos[0] + 1);
    for (std::size_t j = 1; j < pos.size(); ++j) {
      B(0) = uv(2 * pos[j]);
      B(1) = uv(2 * pos[j] + 1);
      // Each later copy is replaced by the reference's image under the turn and integer shift
      // nearest to it.
      get_best_rot_trans(A, B);
      uv(2 * pos[j]) = B(0);
      uv(2 * pos[j] + 1) = B(1);
    }
  }
  return 0;
}

}  // namespace morse
}  // namespace tolv
