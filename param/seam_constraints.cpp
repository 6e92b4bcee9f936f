/*
 * Builds the linear constraint functions laid on the seams of a cut mesh: quarter-turn
 * transitions, transitions with an integer shift, fixed variables and alignment of edges to
 * integer lines. Unknowns are interleaved, so the (u, v) of cut vertex i are variables 2i and 2i +
 * 1. transition_errors scores all four quarter turns from a seam edge's two side vectors, and
 * candidate_heap hands them back smallest error first. Each builder gathers its functions in a
 * fresh list and joins them into out only at the end and only when that list is non-empty, so a
 * failure or an empty result leaves out as it was; build_trans_funcs_with_valid_trans instead
 * appends straight to the caller's list.
 */
#include "param/seam_constraints.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <map>
#include <set>

#include "frame/quad_rot.hpp"
#include "mesh/union_find_set.hpp"
#include "tools/solver/func_builders.hpp"
#include "tools/solver/func_set.hpp"

namespace {

// Two rounded values further apart than this are different integers.
constexpr double integer_slack = 1e-8;

}  // namespace

namespace tolv {
namespace morse {

namespace {

typedef function::base_qorin_func_opt<double, int> opt;

double norm2(const double* d) { return std::sqrt(d[0] * d[0] + d[1] * d[1]); }

// Side vectors d0 = uv[e0] − uv[e2] and d1 = uv[e1] − uv[e3].
void side_vectors(const cut_edge& e, const double* uv, double* d0, double* d1)
{
  for (size_t j = 0; j < 2; ++j) {
    d0[j] = uv[2 * e[0] + j] - uv[2 * e[2] + j];
    d1[j] = uv[2 * e[1] + j] - uv[2 * e[3] + j];
  }
}

// True only when both sides together are shorter than shortest_seam_side; one long side keeps the
// edge.
bool degenerate(const cut_edge& e, const double* uv)
{
  double l0, l1;
  seam_side_lengths(e, uv, l0, l1);
  return l0 + l1 < shortest_seam_side;
}

// uv[b] − R_k uv[a].
void shift(size_t k, const double* uv, size_t a, size_t b, double* T)
{
  // quad_rot[k] is read column-major: R[r] is entry (r, 0) and R[r + 2] is entry (r, 1).
  const double* R = surf_frame::quad_rot[k];
  for (size_t r = 0; r < 2; ++r) T[r] = uv[2 * b + r] - (R[r] * uv[2 * a] + R[r + 2] * uv[2 * a + 1]);
}

pelmora::matrix::matrix<double> column(double u, double v)
{
  pelmora::matrix::matrix<double> T(2, 1);
  T(0) = u;
  T(1) = v;
  return T;
}

// The held coordinate of an aligned edge: 0 (u) when it runs along v.
size_t held_coordinate(const double* uv, size_t a, size_t b)
{
  // Example: a = (2, 0), b = (2, 5) gives |dv| = 5 > |du| = 0, so u (0) is held; a tie, a
  // zero-length edge included, holds v (1).
  return std::fabs(uv[2 * a + 1] - uv[2 * b + 1]) > std::fabs(uv[2 * a] - uv[2 * b]) ? 0 : 1;
}

void concatenate(const std::shared_ptr<lc_func_list>& funcs, lc_func_ptr& out)
{
  if (!funcs->empty()) opt::cat(funcs, out);
}

const char* const kNoAlignedEdge = "-- there is no edge needed to be aligned";

}  // namespace

void seam_side_lengths(const cut_edge& e, const double* uv, double& l0, double& l1)
{
  double d0[2], d1[2];
  side_vectors(e, uv, d0, d1);
  l0 = norm2(d0);
  l1 = norm2(d1);
}

bool transition_errors(const cut_edge& e, const double* uv, double err[4])
{
  double d0[2], d1[2];
  side_vectors(e, uv, d0, d1);
  const double l0 = norm2(d0), l1 = norm2(d1);
  // Negated so that zero or NaN lengths also give false, with err left unset.
  if (!(l0 > 0.0 && l1 > 0.0)) return false;
  // Both sides are normalised, so err[k] = |R_k a − b| compares directions only, from 0 for the
  // exact turn to 2 for its opposite.
  const double a[2] = {d0[0] / l0, d0[1] / l0}, b[2] = {d1[0] / l1, d1[1] / l1};
  for (size_t k = 0; k < 4; ++k) {
    const double* R = surf_frame::quad_rot[k];
    const double r[2] = {R[0] * a[0] + R[2] * a[1] - b[0], R[1] * a[0] + R[3] * a[1] - b[1]};
    err[k] = norm2(r);
    if (!std::isfinite(err[k])) return false;
  }
  return true;
}

namespace {

// Used as the heap's less-than, a greater error ranks lower, so the smallest error sits on top.
bool larger_error(const candidate_heap::candidate& a, const candidate_heap::candidate& b) { return a.first > b.first; }

}  // namespace

void candidate_heap::push(double error, size_t code)
{
  heap_.emplace_back(error, code);
  std::push_heap(heap_.begin(), heap_.end(), larger_error);
}

candidate_heap::candidate candidate_heap::pop()
{
  std::pop_heap(heap_.begin(), heap_.end(), larger_error);
  // Copied before pop_back drops it; the heap must not be empty.
  const candidate top = heap_.back();
  heap_.pop_back();
  return top;
}

bool candidate_heap::push_transitions(const std::vector<cut_edge>& seam, size_t g, const double* uv)
{
  double err[4];
  if (!transition_errors(seam[g], uv, err)) return false;
  // Code 4g + k packs edge and turn: edge 7 with turn 2 gives 30, decoded as 30 / 4 = 7 and 30 % 4
  // = 2.
  for (size_t k = 0; k < 4; ++k) push(err[k], 4 * g + k);
  return true;
}

void report_skipped_edges(size_t n)
{
  if (n > 0) std::cout << "-- skipped degenerate cut edges: " << n << std::endl;
}

size_t best_transition(const double err[4])
{
  size_t best = 0;
  for (size_t k = 1; k < 4; ++k)
    if (err[k] < err[best]) best = k;
  return best;
}

int build_trans_funcs_with_valid_trans(size_t nx, const std::vector<cut_edge>& seam,
                                       const pelmora::matrix::matrix<double>& cut_uv, const std::vector<size_t>& types,
                                       const std::shared_ptr<lc_func_list>& funcs)
{
  if (seam.empty()) return 0;
  size_t made = 0;
  // Walks the shorter of seam and types. A degenerate edge aborts the whole build, even one whose
  // type would be skipped, and the functions appended so far stay in funcs.
  for (size_t i = 0; i < seam.size() && i < types.size(); ++i) {
    if (degenerate(seam[i], cut_uv.data())) return seam_code::degenerate;
    // Types above 3 mark edges without a transition and are passed over here.
    if (types[i] > 3) continue;
    funcs->emplace_back(new transition_func(nx, &seam[i], types[i], 1.0));
    ++made;
  }
  std::cout << "-- func number: " << made << std::endl;
  return 0;
}

int build_trans_funcs(size_t nx, const std::vector<cut_edge>& seam, const pelmora::matrix::matrix<double>& cut_uv,
                      const std::vector<size_t>& types, lc_func_ptr& out)
{
  if (types.empty()) return 0;
  // Fewer types than seam edges is accepted: only the first types.size() edges get functions.
  if (types.size() > seam.size()) {
    std::cout << "-- [ ERROR ] " << types.size() << " transition types for " << seam.size() << " seam edges"
              << std::endl;
    return seam_code::misfit;
  }
  auto funcs = std::make_shared<lc_func_list>();
  for (size_t i = 0; i < types.size(); ++i) {
    if (degenerate(seam[i], cut_uv.data())) return seam_code::degenerate;
    // Unlike the builder above, a type above 3 is an error here, and nothing reaches out.
    if (types[i] > 3) {
      std::cout << "- [ ERROR ] appear one edge with invalid transition type!" << std::endl;
      return seam_code::invalid_type;
    }
    funcs->emplace_back(new transition_func(nx, &seam[i], types[i], 1.0));
  }
  concatenate(funcs, out);
  return 0;
}

int build_transition_and_shift_funcs(size_t nx, const std::vector<cut_edge>& seam,
                                     const pelmora::matrix::matrix<double>& cut_uv, const std::vector<size_t>& types,
                                     lc_func_ptr& out)
{
  auto funcs = std::make_shared<lc_func_list>();
  size_t valid = 0;
  for (size_t i = 0; i < seam.size() && i < types.size(); ++i) {
    const size_t k = types[i];
    if (k > 3) continue;
    const cut_edge& e = seam[i];
    double T[2];
    shift(k, cut_uv.data(), e[0], e[1], T);
    // The shift maps e[0] onto e[1] with the translation rounded, halves away from zero: T = (2.4,
    // −0.5) gives (2, −1). Each valid edge adds this and a transition function, so two functions
    // per edge.
    funcs->emplace_back(new trans_func_with_T(nx, k, column(std::round(T[0]), std::round(T[1])), e[0], e[1]));
    funcs->emplace_back(new transition_func(nx, &e, k, 1.0));
    ++valid;
  }
  std::cout << "-- all valid cut edges number: " << valid << std::endl;
  concatenate(funcs, out);
  return 0;
}

int extract_correct_transition(size_t nx, const std::vector<cut_edge>& seam,
                               const std::vector<std::pair<size_t, size_t>>& /*unused*/, double t,
                               const pelmora::matrix::matrix<double>& cut_uv, lc_func_ptr& out)
{
  if (seam.empty()) {
    std::cout << "-- There is no cut edge." << std::endl;
    return 0;
  }
  const double* uv = cut_uv.data();
  auto funcs = std::make_shared<lc_func_list>();
  size_t fixed = 0;
  for (const cut_edge& e : seam) {
    double d0[2], d1[2];
    side_vectors(e, uv, d0, d1);
    const double len0 = norm2(d0), len1 = norm2(d1);
    if (len0 < shortest_seam_side || len1 < shortest_seam_side) continue;
    // t bounds three things: the relative length difference, the best turn's error and the shift's
    // distance from integers. With t = 0.1, lengths 1 and 1.1 give 0.1 / 2.1 ≈ 0.048 and pass.
    if (std::fabs(len0 - len1) / (len0 + len1) > t) continue;
    double err[4];
    if (!transition_errors(e, uv, err)) continue;
    const size_t best = best_transition(err);
    // err is measured on unit vectors, so t here is a distance between directions.
    if (err[best] > t) continue;
    double T[2];
    shift(best, uv, e[0], e[1], T);
    if (!(std::fabs(T[0] - std::round(T[0])) < t && std::fabs(T[1] - std::round(T[1])) < t)) continue;
    const auto Ti = column(std::round(T[0]), std::round(T[1]));
    // Both ends get the same turn and shift, e[1] from e[0] and e[3] from e[2], which together
    // also make d1 = R d0.
    funcs->emplace_back(new trans_func_with_T(nx, best, Ti, e[0], e[1]));
    funcs->emplace_back(new trans_func_with_T(nx, best, Ti, e[2], e[3]));
    ++fixed;
  }
  // Each fixed edge adds two functions, so the last count is twice the first.
  std::cout << "-- fix shift,    number: " << fixed << "\n-- all cut edges number: " << seam.size()
            << "\n-- transform func number: " << funcs->size() << std::endl;
  concatenate(funcs, out);
  return 0;
}

int build_fix_funcs(size_t nx, const std::vector<std::pair<size_t, double>>& fixed, lc_func_ptr& out)
{
  if (fixed.empty()) {
    std::cout << "-- There is no fix vert!!!" << std::endl;
    return 0;
  }
  auto funcs = std::make_shared<lc_func_list>();
  for (const auto& f : fixed) funcs->emplace_back(function::func_set::fix(nx, f.first, f.second, 1.0));
  concatenate(funcs, out);
  return 0;
}

int build_align_linear_funcs_with_equal(size_t nx, const std::vector<std::pair<size_t, size_t>>& edges,
                                        const pelmora::matrix::matrix<double>& cut_uv, lc_func_ptr& out)
{
  if (edges.empty()) {
    std::cout << kNoAlignedEdge << std::endl;
    return 0;
  }
  auto funcs = std::make_shared<lc_func_list>();
  for (const auto& e : edges) {
    const size_t c = held_coordinate(cut_uv.data(), e.first, e.second);
    // Ties the held coordinate of both ends, variable 2 · vertex + c, without choosing its value.
    funcs->emplace_back(new simple_equal(nx, 2 * e.first + c, 2 * e.second + c));
  }
  concatenate(funcs, out);
  return 0;
}

namespace {

// Per aligned edge its two held variables with their rounded values; false
// at the first edge whose ends round to different integers.
template <class FN>
bool for_each_held_pair(const std::vector<std::pair<size_t, size_t>>& edges, const double* uv, FN&& fn)
{
  for (const auto& e : edges) {
    const size_t c = held_coordinate(uv, e.first, e.second);
    const size_t i = 2 * e.first + c, j = 2 * e.second + c;
    // Example: values 3.4 and 2.6 both round to 3 and pass; 3.4 and 3.6 round to 3 and 4 and stop
    // the walk with false, after fn has already run for the earlier edges.
    const double ri = std::round(uv[i]), rj = std::round(uv[j]);
    if (std::fabs(ri - rj) > integer_slack) return false;
    fn(i, ri, j, rj);
  }
  return true;
}

}  // namespace

int build_align_linear_funcs_with_fix(size_t nx, const std::vector<std::pair<size_t, size_t>>& edges,
                                      const pelmora::matrix::matrix<double>& cut_uv, lc_func_ptr& out)
{
  if (edges.empty()) {
    std::cout << kNoAlignedEdge << std::endl;
    return 0;
  }
  std::map<size_t, double> values;
  if (!for_each_held_pair(edges, cut_uv.data(), [&](size_t i, double ri, size_t j, double rj) {
        // A variable shared by several edges is kept once; its rounded value is the same each time
        // because it comes from the same uv entry.
        values.emplace(i, ri);
        values.emplace(j, rj);
      }))
    return seam_code::misfit;
  // Reached only when every edge passed, so a failing edge leaves out untouched.
  auto funcs = std::make_shared<lc_func_list>();
  for (const auto& v : values) funcs->emplace_back(function::func_set::fix(nx, v.first, v.second, 1.0));
  concatenate(funcs, out);
  return 0;
}

int build_align_linear_funcs_with_fix_and_equal(size_t nx, const std::vector<std::pair<size_t, size_t>>& edges,
                                                const pelmora::matrix::matrix<double>& cut_uv, lc_func_ptr& out)
{
  if (edges.empty()) {
    std::cout << kNoAlignedEdge << std::endl;
    return 0;
  }
  // Union-find over all nx variables joins the held variables edge by edge into groups.
  union_find_set groups(nx);
  std::set<size_t> held;
  if (!for_each_held_pair(edges, cut_uv.data(), [&](size_t i, double, size_t j, double) {
        groups.set_union(i, j);
        held.insert(i);
        held.insert(j);
      }))
    return seam_code::misfit;
  auto funcs = std::make_shared<lc_func_list>();
  std::set<size_t> roots;
  for (const size_t s : held) {
    const size_t r = groups.find(s);
    // Each held variable that is not its group's root is set equal to the root; roots are only
    // fixed below.
    if (s == r) continue;
    roots.insert(r);
    funcs->emplace_back(new simple_equal(nx, s, r));
  }
  // cut_uv's data is indexed by variable id, so this is the root's own value rounded; the per-edge
  // check above makes every member of a group round to the same integer.
  for (const size_t r : roots) funcs->emplace_back(function::func_set::fix(nx, r, std::round(cut_uv.data()[r]), 1.0));
  concatenate(funcs, out);
  return 0;
}

}  // namespace morse
}  // namespace tolv
