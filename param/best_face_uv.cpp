/*
 * Fits chart parameters for face corners from per-vertex (u, v) values that are known only up to a
 * quarter turn and an admissible lattice translation. cal_best_face_uv turns each corner's
 * parameters into the face's frame and passes them to cal_face_best_uv. That step walks round the
 * face, predicts each corner from the previous one plus its half-edge's face offset, and snaps to
 * the nearest copy of the same parity. cal_best_face_uv_with_one_edge_fix places a single new
 * corner against an already placed edge: it searches a 5 x 5 cell window and keeps only
 * counter-clockwise results. face_offset, the shared piece, reads duv through each edge's
 * reference half-edge and its jump type in J. records carries the chosen turn and shift for each
 * corner.
 */
#include "param/best_face_uv.hpp"

#include <cmath>
#include <iostream>
#include <limits>

#include "frame/quad_rot.hpp"
#include "matrix/tolerances.hpp"
#include "platform/pelmora/counted_warnings.hpp"

namespace tolv {
namespace morse {

namespace {

double dist2d(const double* a, const double* b)
{
  const double du = a[0] - b[0], dv = a[1] - b[1];
  return std::sqrt(du * du + dv * dv);
}

// (-k) mod 4 for an unsigned count.
size_t neg4(size_t k) { return (4 - k % 4) % 4; }

// The 2 x 1 matrix of a point, for the matrix text form of error lines.
dmat column(const double* p)
{
  dmat m(2, 1);
  m(0) = p[0];
  m(1) = p[1];
  return m;
}

}  // namespace

// floor followed by a truncating cast, so -0.5 gives -1, not 0.
long round_down(double x) { return static_cast<long>(std::floor(x)); }

// & 1 also gives the parity of negative sums, for example (-3) & 1 = 1.
int uv_type(int a, int b) { return (a + b) & 1; }

int uv_type(double u, double v) { return static_cast<int>((round_down(u) + round_down(v)) & 1); }

double vector2d_cross(const double* a, const double* b) { return a[0] * b[1] - a[1] * b[0]; }
double vector2d_cross(const dmat& a, const dmat& b) { return vector2d_cross(a.data(), b.data()); }
double vector2d_dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1]; }
double vector2d_dot(const dmat& a, const dmat& b) { return vector2d_dot(a.data(), b.data()); }

void simplify_uv(double& u, double& v)
{
  // Shifting u or v by a multiple of 2 alone is admissible, since the shift's sum stays even; this
  // puts both values in [0, 2).
  u -= 2.0 * std::floor(u / 2.0);
  v -= 2.0 * std::floor(v / 2.0);
  // When u is in [1, 2), pairing u - 1 with v ± 1 keeps the shift sum even, and the sign keeps v
  // in [0, 2). For example, (3.2, -0.5) becomes (1.2, 1.5) and then (0.2, 0.5).
  if (u >= 1.0) {
    u -= 1.0;
    v += v >= 1.0 ? -1.0 : 1.0;
  }
}

int64_t first_unplaceable(const dmat& uv)
{
  // Scans in storage order. NaN fails placeable, so NaN counts as unplaceable; an empty uv gives
  // -1.
  for (int64_t i = 0; i < uv.size(); ++i)
    if (!placeable(uv(i))) return i;
  return -1;
}

void face_offset(const dmat& duv, const std::vector<size_t>& ref_halfedges, const idmat& J, size_t s, double out[2])
{
  // Half-edges 2e and 2e + 1 share edge e, and duv holds one 2-vector per edge.
  const size_t e = s >> 1, r = ref_halfedges[e];
  const double* d = duv.data() + 2 * e;
  if (r == s) {
    out[0] = d[0];
    out[1] = d[1];
    return;
  }
  // For the other half-edge, the offset is turned back by r's jump type and negated, because the
  // edge is walked the other way.
  quarter_turn_back(J.data()[r], d, out);
  out[0] = -out[0];
  out[1] = -out[1];
}

int cal_best_face_uv(const tri_mesh& mesh, const dmat& uv, size_t f, const dmat& duv,
                     const std::vector<size_t>& ref_halfedges, const idmat& J, const vert_face_align& vf_ref,
                     dmat& face_uv, std::vector<rt_type>& records)
{
  const size_t* corner = mesh.faces->data() + 3 * f;
  dmat local(2, 3), offsets(2, 3);
  for (size_t j = 0; j < 3; ++j) {
    const size_t v = corner[j];
    const auto it = vf_ref.find({v, f});
    if (it == vf_ref.end()) {
      std::cerr << "-- [ ERROR ] vf_ref." << std::endl;
      return best_uv_code::reference;
    }
    // For example, vf_ref = 1 gives k = 3.
    const size_t k = neg4(it->second);
    quarter_turn(k, uv.data() + 2 * v, &local(0, j));
    // One record per corner, in corner order; the lattice step later writes the shifts into
    // records[e].
    records.push_back({v, k, 0, 0});
  }

  // The half-edge ending at corner 0, then the ones ending at corners 1, 2.
  size_t h = mesh.face_halfedge[f];
  for (int i = 0; i < 3 && mesh.halfedge_target[h] != corner[0]; ++i) h = mesh.halfedge_next[h];
  // Column j holds the offset of the half-edge ending at corner j, that is, from corner j - 1 to
  // corner j, which is the column the lattice step reads for corner e.
  for (size_t j = 0; j < 3; ++j, h = mesh.halfedge_next[h]) face_offset(duv, ref_halfedges, J, h, &offsets(0, j));
  return cal_face_best_uv(local, offsets, face_uv, records);
}

int cal_face_best_uv(const dmat& local, const dmat& offsets, dmat& face_uv, std::vector<rt_type>& records)
{
  face_uv.resize(2, 3);
  const double p0[2] = {local(0, 0), local(1, 0)};
  face_uv(0, 0) = p0[0];
  face_uv(1, 0) = p0[1];
  // Corner 1 is predicted from 0, then 2 from 1, then 0 from 2; the last step checks that the loop
  // closes.
  for (size_t e : {1, 2, 0}) {
    const size_t p = (e + 2) % 3;
    const double q[2] = {face_uv(0, p) + offsets(0, e), face_uv(1, p) + offsets(1, e)};
    // The check comes before the values are rounded to long and the shifts stored as int32.
    if (!placeable(q) || !placeable(&local(0, e))) return best_uv_code::unplaceable;
    const long cu = round_down(q[0]), cv = round_down(q[1]);
    const long bu = round_down(local(0, e)), bv = round_down(local(1, e));
    // A cell (i, j) is admissible when i + j has the parity of bu + bv, which makes the shift sum
    // even. With cls 0 and cu = cv = 0, the tried cells are (0,0), (1,1), (-1,1), (-1,-1) and
    // (1,-1).
    const long cls = (bu + bv) & 1;
    double best = std::numeric_limits<double>::max();
    double chosen[2] = {0.0, 0.0};
    for (const auto& d : k_region_direc) {
      const long i = cu + d[0], j = cv + d[1];
      if (((i + j) & 1) != cls) continue;
      const double cand[2] = {local(0, e) + double(i - bu), local(1, e) + double(j - bv)};
      const double dist = dist2d(cand, q);
      // The strict comparison keeps the earliest k_region_direc entry on ties. Every 3 x 3 block
      // holds cells of both parities, so chosen is always set.
      if (dist < best) {
        best = dist;
        chosen[0] = cand[0];
        chosen[1] = cand[1];
        records[e].shift_u = static_cast<int32_t>(i - bu);
        records[e].shift_v = static_cast<int32_t>(j - bv);
      }
    }
    face_uv(0, e) = chosen[0];
    face_uv(1, e) = chosen[1];
  }
  if (dist2d(p0, &face_uv(0, 0)) > tolv::zero_tolerance) return best_uv_code::unplaceable;
  face_uv(0, 0) = p0[0];
  face_uv(1, 0) = p0[1];
  return 0;
}

int cal_best_face_uv_with_one_edge_fix(const tri_mesh& mesh, const dmat& duv, const std::vector<size_t>& ref_halfedges,
                                       const idmat& J, size_t turns, const vert_face_align& vf_ref, size_t h,
                                       const double* a, const double* b, const double* w, dmat& new_uv,
                                       size_t& turns_out, int& shift_u, int& shift_v, bool report)
{
  // next ends at the third corner W, and prev runs from W to h's source.
  const size_t g = mesh.halfedge_face[h], next = mesh.halfedge_next[h], prev = mesh.halfedge_prev[h];
  const size_t W = mesh.halfedge_target[next];
  const auto it = vf_ref.find({W, g});
  if (it == vf_ref.end()) {
    if (report) std::cerr << "-- [ ERROR ] vf_ref." << std::endl;
    return best_uv_code::reference;
  }
  const size_t k = neg4(turns + it->second);
  turns_out = k;
  double wt[2];
  quarter_turn(k, w, wt);

  // Offsets B -> W and W -> A in g's frame, turned into the chart.
  double d1[2], d2[2];
  face_offset(duv, ref_halfedges, J, next, d1);
  face_offset(duv, ref_halfedges, J, prev, d2);
  // Offsets are read in g's frame and turned back by turns into the chart frame.
  quarter_turn_back(turns, d1, d1);
  quarter_turn_back(turns, d2, d2);

  // P1 predicts W from a by stepping back along W -> A, and P2 predicts it from b along B -> W.
  double P1[2] = {a[0] - d2[0], a[1] - d2[1]};
  const double P2[2] = {b[0] + d1[0], b[1] + d1[1]};
  double m[2] = {0.5 * (P1[0] + P2[0]), 0.5 * (P1[1] + P2[1])};
  // sigma(X) > 0 exactly when a, b, X run counter-clockwise.
  auto sigma = [&](const double* X) {
    const double ax[2] = {a[0] - X[0], a[1] - X[1]}, bx[2] = {b[0] - X[0], b[1] - X[1]};
    return vector2d_cross(ax, bx);
  };
  // When the midpoint lies on the wrong side, P1 is reflected across the line ab if both
  // predictions are on that side. m is then moved to where segment P1P2 meets line ab; an s above
  // 1, or NaN, gives m = P2.
  if (sigma(m) < 0) {
    const double ab[2] = {a[0] - b[0], a[1] - b[1]};
    const double len = std::sqrt(ab[0] * ab[0] + ab[1] * ab[1]);
    const double n[2] = {-ab[1] / len, ab[0] / len};
    if (sigma(P1) < 0 && sigma(P2) < 0) {
      const double t = 2.0 * ((a[0] - P1[0]) * n[0] + (a[1] - P1[1]) * n[1]);
      P1[0] += t * n[0];
      P1[1] += t * n[1];
    }
    double s = ((a[0] - P1[0]) * n[0] + (a[1] - P1[1]) * n[1]) / ((P2[0] - P1[0]) * n[0] + (P2[1] - P1[1]) * n[1]);
    if (!(s <= 1.0)) s = 1.0;
    m[0] = P1[0] + s * (P2[0] - P1[0]);
    m[1] = P1[1] + s * (P2[1] - P1[1]);
  }

  double best = std::numeric_limits<double>::max();
  new_uv.resize(2, 1);
  // If m or wt cannot be placed, the loop is skipped and best stays at its maximum, so the call
  // reports not_found.
  const bool inside = placeable(m) && placeable(wt);
  const long cu = inside ? round_down(m[0]) : 0, cv = inside ? round_down(m[1]) : 0;
  const long bu = inside ? round_down(wt[0]) : 0, bv = inside ? round_down(wt[1]) : 0;
  const long cls = inside ? uv_type(wt[0], wt[1]) : 0;
  for (long i = cu - 2; inside && i <= cu + 2; ++i)
    for (long j = cv - 2; j <= cv + 2; ++j) {
      if (((i + j) & 1) != cls) continue;
      const double X[2] = {wt[0] + double(i - bu), wt[1] + double(j - bv)};
      const double cost = dist2d(P1, X) + dist2d(P2, X);
      // The strict sigma > 0 rejects candidates collinear with a and b.
      if (cost < best && sigma(X) > 0) {
        best = cost;
        new_uv(0) = X[0];
        new_uv(1) = X[1];
        shift_u = static_cast<int>(i - bu);
        shift_v = static_cast<int>(j - bv);
      }
    }
  // best keeps its initial maximum only when no candidate passed both tests.
  if (best > 1e10) {
    if (!report) return best_uv_code::not_found;
    std::cerr << "-- [ ERROR ] the best coordinates can not be found." << std::endl;
    if (pelmora::debug_output()) {
      std::cerr << "-- " << column(m) << std::endl;
      std::cerr << sigma(m) << std::endl;
      std::cerr << column(a) << ", " << column(b) << std::endl;
    }
    return best_uv_code::not_found;
  }
  return 0;
}

}  // namespace morse
}  // namespace tolv
