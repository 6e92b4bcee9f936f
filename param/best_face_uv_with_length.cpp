/*
 * Places the third corner of a new face from three lengths and snaps it to a lattice copy of that
 * vertex's parameters. edge_lengths takes G from the placed points a and b, and E and F from duv
 * on the face's other two half-edges. length_position builds the apex with the law of cosines.
 * nearest_copy scans the 3 x 3 cells around that point. The two entry points differ only in how
 * the quarter turn of w is chosen: one derives it from turns and vf_ref, the other tries all four.
 * best is shared across nearest_copy calls, so the nearest copy over all tried turns wins.
 */
#include "param/best_face_uv_with_length.hpp"

#include <cmath>
#include <iostream>
#include <limits>

#include "param/best_face_uv.hpp"
#include "matrix/tolerances.hpp"

namespace tolv {
namespace morse {

namespace {

struct lengths {
  double G, E, F;
};

// G, E and F of the new face of h.
lengths edge_lengths(const tri_mesh& mesh, const dmat& duv, size_t h, const double* a, const double* b)
{
  // In a triangle, next of next is the previous half-edge.
  const size_t next = mesh.halfedge_next[h], prev = mesh.halfedge_next[next];
  // Only lengths are used, and they do not change under the turn or sign that face_offset would
  // apply, so the raw edge offsets suffice.
  const double* e = duv.data() + 2 * (next >> 1);
  const double* f = duv.data() + 2 * (prev >> 1);
  return {std::hypot(a[0] - b[0], a[1] - b[1]), std::hypot(e[0], e[1]), std::hypot(f[0], f[1])};
}

// The position of W from the three lengths.
void length_position(const lengths& l, const double* a, const double* b, double X[2])
{
  const double G = l.G, E = l.E, F = l.F;
  // The triangle inequality is tested with slack; otherwise the triangle is treated as flat.
  if (E + F > G + tolv::zero_tolerance) {
    // x is the distance from a, along a -> b, of the apex's foot; F is the side at a. For example,
    // G = 2 and E = F = √2 give x = 1, h2 = 1 and height 1.
    const double x = (G * G + F * F - E * E) / (2 * G);
    const double h2 = F * F - x * x;
    const double height = h2 < tolv::zero_tolerance ? 0.0 : std::sqrt(h2);
    const double d[2] = {(b[0] - a[0]) / G, (b[1] - a[1]) / G};
    // a + x d plus height times the left normal (-d.v, d.u). For example, a = (0, 0) and b = (2,
    // 0) give X = (1, 1).
    X[0] = ((G - x) * a[0] + x * b[0]) / G - height * d[1];
    X[1] = ((G - x) * a[1] + x * b[1]) / G + height * d[0];
  } else {
    // The point divides ab in the ratio F : E measured from a.
    X[0] = (E * a[0] + F * b[0]) / (E + F);
    X[1] = (E * a[1] + F * b[1]) / (E + F);
  }
}

// Among the copies of w in the cells of its parity class around X's cell,
// takes into new_uv each one strictly nearer to X than best.
void nearest_copy(const double* X, const double* w, double& best, dmat& new_uv)
{
  const long cu = round_down(X[0]), cv = round_down(X[1]);
  const long bu = round_down(w[0]), bv = round_down(w[1]);
  // Shifts between cells of the same parity as w's own cell sum to an even number, so they are
  // admissible.
  const int type = uv_type(w[0], w[1]);
  for (long i = cu - 1; i <= cu + 1; ++i)
    for (long j = cv - 1; j <= cv + 1; ++j) {
      if (((i + j) & 1) != type) continue;
      const double Y[2] = {w[0] + static_cast<double>(i - bu), w[1] + static_cast<double>(j - bv)};
      const double d = std::hypot(Y[0] - X[0], Y[1] - X[1]);
      // Ties keep the earlier cell, and new_uv is resized and written only when a candidate is
      // taken.
      if (d < best) {
        best = d;
        new_uv.resize(2, 1);
        new_uv(0) = Y[0];
        new_uv(1) = Y[1];
      }
    }
}

}  // namespace

int cal_best_face_uv_with_one_edge_fix_and_length(const tri_mesh& mesh, const dmat& duv,
                                                  const std::vector<size_t>& /*ref_halfedges*/, const idmat& /*J*/,
                                                  size_t turns, const vert_face_align& vf_ref, size_t h,
                                                  const double* a, const double* b, const double* w, dmat& new_uv)
{
  const size_t g = mesh.halfedge_face[h];
  const size_t W = mesh.halfedge_target[mesh.halfedge_next[h]];
  const auto it = vf_ref.find({W, g});
  if (it == vf_ref.end()) {
    std::cerr << "-- [ ERROR ] vf_ref." << std::endl;
    return best_uv_code::reference;
  }
  double wt[2];
  // k = -(turns + vf_ref(W, g)) mod 4, as in cal_best_face_uv_with_one_edge_fix.
  quarter_turn((4 - (turns + it->second) % 4) % 4, w, wt);
  const lengths l = edge_lengths(mesh, duv, h, a, b);
  // This check uses strictly below, while the only-length variant rejects values equal to the
  // tolerance as well.
  if (l.G < tolv::zero_tolerance || l.E < tolv::zero_tolerance || l.F < tolv::zero_tolerance) {
    std::cerr << "-- [ ERROR ] Small length under metric" << std::endl;
    std::cerr << "                   length: " << l.G << ", " << l.E << ", " << l.F << std::endl;
    return best_uv_code::short_length;
  }
  double X[2];
  length_position(l, a, b, X);
  double best = std::numeric_limits<double>::max();
  // best starts at the maximum and at least four of the nine cells share w's parity, so new_uv is
  // always written here.
  nearest_copy(X, wt, best, new_uv);
  return 0;
}

int cal_best_face_uv_with_one_edge_fix_and_only_length(const tri_mesh& mesh, const dmat& duv,
                                                       const std::vector<size_t>& /*ref_halfedges*/, const idmat& /*J*/,
                                                       size_t /*turns*/, const vert_face_align& /*vf_ref*/, size_t h,
                                                       const double* a, const double* b, const double* w, dmat& new_uv)
{
  const lengths l = edge_lengths(mesh, duv, h, a, b);
  if (l.G <= tolv::zero_tolerance || l.E <= tolv::zero_tolerance || l.F <= tolv::zero_tolerance) {
    std::cerr << "-- [ ERROR ] Small length under metric" << std::endl;
    return best_uv_code::short_length;
  }
  double X[2];
  length_position(l, a, b, X);
  double best = std::numeric_limits<double>::max();
  // best carries over between turns, so the result is the nearest copy over k = 0..3, with ties
  // kept by the smaller k.
  for (size_t k = 0; k < 4; ++k) {
    double wk[2];
    quarter_turn(k, w, wk);
    nearest_copy(X, wk, best, new_uv);
  }
  return 0;
}

}  // namespace morse
}  // namespace tolv
