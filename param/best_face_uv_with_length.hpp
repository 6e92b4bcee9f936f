#pragma once
// Third-corner fits from edge lengths: alternatives to
// cal_best_face_uv_with_one_edge_fix (param/best_face_uv.hpp) with the same
// inputs. h is the half-edge of the new face g whose twin lies in the placed
// face, a and b the chart parameters of its source A and target B, w the
// (u, v) of the third vertex W (the target of the half-edge after h).
//
// With G = |a - b| and E, F the lengths of the edge offsets (duv) of the
// half-edges after h (B to W) and before h (W to A), W is placed at X, the
// apex of the triangle with those sides to the left of a -> b (on the line
// when the height squared is below 1e-10), or at (E a + F b) / (E + F) when
// E + F <= G + 1e-10. The result is the copy of W's parameters nearest to X
// among the cells around X's cell that have their parity class (an
// admissible translation); ties keep the first in the search order.
#include <cstddef>
#include <vector>

#include "matrix/matrix.hpp"
#include "psi/base_data.hpp"

namespace tolv {
namespace morse {

// W's parameters turned by k = -(turns + vf_ref(W, g)) mod 4 first. 0; 1
// after "-- [ ERROR ] vf_ref." for a missing key, or after "-- [ ERROR ] Small
// length under metric" and a line with G, E, F when one is below 1e-10.
// new_uv (2 x 1) is written only on success.
int cal_best_face_uv_with_one_edge_fix_and_length(const tri_mesh& mesh, const dmat& duv,
                                                  const std::vector<size_t>& ref_halfedges, const idmat& J,
                                                  size_t turns, const vert_face_align& vf_ref, size_t h,
                                                  const double* a, const double* b, const double* w, dmat& new_uv);

// The nearest copy over all four quarter turns of w (tried k = 0..3). Reads
// neither the reference half-edges, J, turns nor vf_ref. 0; 1 after "-- [
// ERROR ] Small length under metric" when G, E or F is 1e-10 or less.
int cal_best_face_uv_with_one_edge_fix_and_only_length(const tri_mesh& mesh, const dmat& duv,
                                                       const std::vector<size_t>& ref_halfedges, const idmat& J,
                                                       size_t turns, const vert_face_align& vf_ref, size_t h,
                                                       const double* a, const double* b, const double* w, dmat& new_uv);

}  // namespace morse
}  // namespace tolv
