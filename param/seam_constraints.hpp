#pragma once
// Constraint functions of an integer-grid parameterisation built from a
// current cut_uv (2 x number of cut vertices; variable j is its j-th stored
// value): seam transitions, with or without an integer shift, alignment of
// edges with iso-lines, and fixed variables. A builder that makes nothing
// leaves `out` as it was. Transition types: 0..3 quarter turns
// counter-clockwise carrying side 0 onto side 1 (d1 = R_k d0); any other
// value (4, 5) means none is known. Messages go to the standard output.
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "matrix/matrix.hpp"
#include "param/gaussian_elimination.hpp"
#include "param/seam_residuals.hpp"

namespace tolv {
namespace morse {

// Lengths of the sides d0 = uv[e0] − uv[e2] and d1 = uv[e1] − uv[e3] of a
// seam edge; uv holds cut_uv's stored values.
void seam_side_lengths(const cut_edge& e, const double* uv, double& l0, double& l1);

// Seam sides (in the parameter plane) shorter than this are degenerate.
constexpr double shortest_seam_side = 1e-8;

// err[k] = |R_k d0/|d0| − d1/|d1||, how far turn k is from carrying the unit
// side 0 onto the unit side 1. False (err unset) when a side has length 0 or
// an error is not finite: such an edge has no meaningful turn.
bool transition_errors(const cut_edge& e, const double* uv, double err[4]);

// The turn of the smallest error; on ties the lowest.
size_t best_transition(const double err[4]);

// The candidates of a greedy insertion, (error, code), in a binary heap with
// the smallest error on top (equal errors in the order the standard heap
// algorithms give). A seam transition's code is 4 g + k (edge g, turn k).
class candidate_heap {
 public:
  typedef std::pair<double, size_t> candidate;
  bool empty() const { return heap_.empty(); }
  size_t size() const { return heap_.size(); }
  void push(double error, size_t code);
  candidate pop();
  // The four turns of seam edge g; false (nothing pushed) when the edge has
  // no meaningful turn (transition_errors), so that no key is a NaN.
  bool push_transitions(const std::vector<cut_edge>& seam, size_t g, const double* uv);

 private:
  std::vector<candidate> heap_;
};

// "-- skipped degenerate cut edges: " and n, when n > 0.
void report_skipped_edges(size_t n);

// The failure codes of the builders below.
namespace seam_code {
constexpr int degenerate = 1;    // a seam edge is degenerate
constexpr int misfit = 1;        // the inputs do not fit the seam or the cut vertices
constexpr int invalid_type = 1;  // an edge with an invalid transition type
}  // namespace seam_code

// A transition_func (weight 1) per seam edge of a known type appended to
// funcs, then "-- func number: " and their count. 1 at the first edge with
// |d0| + |d1| < 1e-8 (what was appended stays); 0 otherwise. The functions
// point into seam, which must outlive them unchanged.
int build_trans_funcs_with_valid_trans(size_t nx, const std::vector<cut_edge>& seam,
                                       const pelmora::matrix::matrix<double>& cut_uv, const std::vector<size_t>& types,
                                       const std::shared_ptr<lc_func_list>& funcs);

// out := the transition_funcs of seam edges 0 .. types.size() − 1. 1 (out
// unchanged) on a degenerate edge, on a type outside 0..3 (with a line), or
// when there are more types than seam edges (with a line).
int build_trans_funcs(size_t nx, const std::vector<cut_edge>& seam, const pelmora::matrix::matrix<double>& cut_uv,
                      const std::vector<size_t>& types, lc_func_ptr& out);

// Per seam edge of a known type k: trans_func_with_T(k, T, e0, e1) with T =
// uv[e1] − R_k uv[e0] rounded, then transition_func(k). Returns 0.
int build_transition_and_shift_funcs(size_t nx, const std::vector<cut_edge>& seam,
                                     const pelmora::matrix::matrix<double>& cut_uv, const std::vector<size_t>& types,
                                     lc_func_ptr& out);

// The turns and integer shifts that cut_uv already satisfies within t: per
// seam edge whose sides are not shorter than 1e-8, differ in length by at
// most t (relative to their sum), match a turn within t (unit vectors; ties
// keep the lower turn) and whose shift T = uv[e1] − R_k uv[e0] lies within t
// of integers: trans_func_with_T(k, round(T)) for (e0, e1) and (e2, e3).
// `unused` is not read. Returns 0.
int extract_correct_transition(size_t nx, const std::vector<cut_edge>& seam,
                               const std::vector<std::pair<size_t, size_t>>& unused, double t,
                               const pelmora::matrix::matrix<double>& cut_uv, lc_func_ptr& out);

// One fix (weight 1) per (variable, value). Returns 0.
int build_fix_funcs(size_t nx, const std::vector<std::pair<size_t, double>>& fixed, lc_func_ptr& out);

// Aligned edges (a, b): an edge that runs along v (|Δv| > |Δu|) holds its u,
// any other its v. One simple_equal per edge on the held coordinate.
// Returns 0.
int build_align_linear_funcs_with_equal(size_t nx, const std::vector<std::pair<size_t, size_t>>& edges,
                                        const pelmora::matrix::matrix<double>& cut_uv, lc_func_ptr& out);

// Both ends of every aligned edge fixed to the rounded held coordinate (a
// variable in several edges keeps the value of the first). 1 (out unchanged)
// when an edge's ends round to different integers.
int build_align_linear_funcs_with_fix(size_t nx, const std::vector<std::pair<size_t, size_t>>& edges,
                                      const pelmora::matrix::matrix<double>& cut_uv, lc_func_ptr& out);

// Every connected group of held variables tied to one representative by
// simple_equals, and the representative fixed to its rounded value. 1 (out
// unchanged) as above; edges whose ends are one cut vertex make nothing.
int build_align_linear_funcs_with_fix_and_equal(size_t nx, const std::vector<std::pair<size_t, size_t>>& edges,
                                                const pelmora::matrix::matrix<double>& cut_uv, lc_func_ptr& out);

}  // namespace morse
}  // namespace tolv
