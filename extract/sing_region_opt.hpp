#pragma once
// Singular-region analysis of a seamless cut-mesh parameterisation: the
// faces folded in (u, v), the interior edges across which no quarter-turn
// transition fits, and the vertices around which the charts turn by other
// than a full turn; dual loops around them and around connected groups of
// singular edges and faces, and the holonomy of each loop (the quarter turns
// and the translation that the seam transitions met along it compose to).
//
// A dual loop is a list of half-edges; entry h is crossed from face(h) into
// face(h ^ 1), and consecutive entries h, h' have face(h') = face(h ^ 1). The
// turning step r(h) = prev(h ^ 1) maps a half-edge ending at a vertex to the
// next one ending there (across boundary gaps too, whose half-edges have no
// face).
#include <cstddef>
#include <cstdint>
#include <unordered_set>
#include <utility>
#include <vector>

#include "mesh/mesh_types.hpp"
#include "matrix/tolerances.hpp"

namespace tolv {
namespace morse {

using dual_loop = std::vector<std::size_t>;

// Holonomy of a loop: the quarter-turn count (the loop's angle sum over
// pi / 2, rounded; a negative count wraps) and the translation (two doubles;
// the largest double in both for a loop through the boundary).
using holo_cond = std::pair<std::uint64_t, std::vector<double>>;

// The class of a holonomy: the count itself for 1, 2, 3, 5, 6, 7; for a full
// turn (4) 4 when both translation components are below tol in magnitude,
// else 0; 8 for every other count (0, 8 and above).
unsigned char get_holo_type(const holo_cond& cond, double tol);

// The ids of a set in ascending order (the order in which the analysis walks
// and draws its sets).
std::vector<std::size_t> ascending(const std::unordered_set<std::size_t>& ids);

// The failure codes of sing_region_opt's functions.
namespace sing_region_code {
constexpr int loop_failed = 1;   // a dual loop: an element beyond the mesh or a turn that does not close
constexpr int holonomy = 1;      // a holonomy: no transition within the tolerance, or a disagreeing rotation
constexpr int loop_not_ok = 1;   // an element's loop is not ok
constexpr int fold_over = 27;    // extract_sing_region: the fold-over test
constexpr int transitions = 37;  // extract_sing_region: the transitions
constexpr int walk_failed = 1;   // a walk along a singular group's border fails
}  // namespace sing_region_code

class sing_region_opt {
 public:
  // The mesh, uv (2 x n) and cut faces (3 x nf, same faces and corner order
  // as the mesh) are the caller's and must outlive the object.
  sing_region_opt(const tri_mesh& mesh, const dmat& uv, const idmat& cut_faces);

  // The loop around a vertex (its incoming half-edges in turning order), an
  // edge, a face. A vertex used by no face or beyond the mesh has an empty
  // loop. 0; 1 for an edge or face beyond the mesh, or after an error line
  // for a turn that does not close (connectivity that is no mesh's).
  int vert_dual_loop(std::size_t v, dual_loop& loop) const;
  int edge_dual_loop(std::size_t e, dual_loop& loop) const;
  int face_dual_loop(std::size_t f, dual_loop& loop) const;

  // True unless the loop crosses an interior edge without a transition or
  // leaves a folded face (an empty loop is ok).
  bool is_dual_loop_ok(const dual_loop& loop) const;
  // True when some entry has no face.
  bool is_loop_pass_bound(const dual_loop& loop) const;
  // In the singular set and with an ok loop.
  bool is_isolated_sing_vert(std::size_t v) const;
  bool is_isolated_sing_edge(std::size_t e) const;
  bool is_isolated_sing_face(std::size_t f) const;

  // Holonomy of a loop: 0; 1 after an error line when a crossed edge has no
  // transition within the tolerance or the composed rotation disagrees with
  // the angle sum. An empty loop gives count 0 and translation (0, 0).
  int cal_holo_cond(const dual_loop& loop, holo_cond& cond) const;
  // The same on an element's loop; 1 when that loop is not ok.
  int cal_vert_holo_cond(std::size_t v, holo_cond& cond) const;
  int cal_edge_holo_cond(std::size_t e, holo_cond& cond) const;
  int cal_face_holo_cond(std::size_t f, holo_cond& cond) const;

  // Fills the face flags, transition types and the three singular sets.
  // 0; 27 when the fold-over test fails (also when the cut faces or uv do
  // not fit the mesh), 37 when the transitions fail, 1 when a vertex's
  // holonomy fails (the sets keep what was filled).
  int extract_sing_region();

  // Follows the border of the group of singular edges and faces beside the
  // start half-edge h0, appending the border half-edges to bound (cleared
  // first) and marking the singular edges and faces met. 0 when the walk is
  // back at h0; 1 with an error line when a turn around a vertex meets no
  // singular element, or after as many steps as the mesh has half-edges.
  int search_sing_region_from_edge(std::size_t h0, std::unordered_set<std::size_t>& visited_edges,
                                   std::unordered_set<std::size_t>& visited_faces,
                                   std::vector<std::size_t>& bound) const;
  // Appends to loop the faces around the border list (nothing for an empty
  // list). 0; 1 with an error line when a turn does not reach the next border
  // half-edge.
  int dual_loop_with_sing_region_bound(const std::vector<std::size_t>& bound, dual_loop& loop) const;
  // Appends the loops of the singular vertices, then one loop per border of
  // a group of singular edges and faces (sets walked in ascending id order).
  // 0, or 1 when a walk fails.
  int extract_non_trivial_dual_loops(std::vector<dual_loop>& loops) const;

  const tri_mesh& mesh;
  const dmat& uv;
  const idmat& cut_faces;
  double fold_tol = tolv::zero_tolerance;
  double trans_tol = tolv::zero_tolerance;
  std::vector<char> hedge_type;  // per half-edge: 0..3, or 5 (no transition)
  std::vector<char> face_flag;   // per face: 1 folded or degenerate
  std::unordered_set<std::size_t> sing_verts, sing_edges, sing_faces;

 private:
  // Appends d, r(d), r(r(d)), ... until the walk reaches stop (not
  // appended). False (after an error line) when it has not within one turn.
  bool turn_until(std::size_t d, std::size_t stop, dual_loop& loop) const;
};

}  // namespace morse
}  // namespace tolv
