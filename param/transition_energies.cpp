/*
 * Turns seam transitions and side-length agreement into energies for the solver. An edge of
 * unknown type either gets its best quarter turn when the error is under a threshold, or competes
 * in a greedy insertion: smallest error first, kept only while the combined linear system still
 * eliminates. Edges left unmatched get equal-length terms instead. The energy wrappers square-sum
 * their terms with weight √(1/n), and most builders skip and count degenerate edges.
 */
#include "param/transition_energies.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <map>

#include "param/gauss_jordan.hpp"
#include "param/rotation_residuals.hpp"
#include "tools/solver/func_builders.hpp"
#include "param/seam_constraints.hpp"

namespace tolv {
namespace morse {

namespace {

typedef function::base_qorin_func_opt<double, int> opt;

// Degenerate: both sides together shorter than shortest_seam_side; every weight below
// divides by l0 + l1.
bool degenerate_sides(double l0, double l1) { return !(l0 + l1 >= shortest_seam_side); }

// Equal-length terms of weight 4/(l0 + l1)² for the listed seam edges (none
// degenerate), squared with weight √(1/n) into out when there is one.
void equal_length_terms(size_t nx, const std::vector<cut_edge>& seam, const std::vector<size_t>& edges,
                        const double* uv, lc_func_ptr& out)
{
  if (edges.empty()) return;
  auto terms = std::make_shared<lc_func_list>();
  for (const size_t i : edges) {
    double l0, l1;
    seam_side_lengths(seam[i], uv, l0, l1);
    // 4/(l0 + l1)² is 1/a², with a the mean side length, so the squared-length difference is taken
    // relative to a²: l0 = 1, l1 = 3 gives a = 2 and weight 0.25.
    terms->emplace_back(new length_equal_func(nx, &seam[i], 4.0 / ((l0 + l1) * (l0 + l1))));
  }
  opt::sumsqr(terms, out, std::sqrt(1.0 / double(terms->size())));
}

}  // namespace

int build_trans_funcs_with_thres(size_t nx, const std::vector<cut_edge>& seam, double thres,
                                 const pelmora::matrix::matrix<double>& cut_uv, std::vector<size_t>& types,
                                 lc_func_ptr& transition_out, lc_func_ptr& length_out)
{
  if (seam.empty()) {
    std::cout << "-- there is no cut edge!!!" << std::endl;
    return 0;
  }
  // A types vector of the wrong size is replaced by all 5s, so every edge is treated as being of
  // unknown type.
  if (types.size() != seam.size()) types.assign(seam.size(), 5);
  const double* uv = cut_uv.data();
  auto transitions = std::make_shared<lc_func_list>();
  std::vector<size_t> unmatched;
  size_t skipped = 0;
  for (size_t i = 0; i < seam.size(); ++i) {
    double l0, l1;
    seam_side_lengths(seam[i], uv, l0, l1);
    // A degenerate edge gets neither a transition nor a length term.
    if (degenerate_sides(l0, l1)) {
      ++skipped;
      continue;
    }
    size_t k = types[i];
    if (k > 3) {
      double err[4];
      double smallest = std::numeric_limits<double>::max();
      k = 0;
      // A turn is sought only when both sides are longer than 1e-8 and differ by under 1% of their
      // sum: l0 = 1, l1 = 1.015 passes, since 0.015 < 0.02015.
      if (l0 > shortest_seam_side && l1 > shortest_seam_side && 0.01 * (l0 + l1) > std::fabs(l0 - l1) &&
          transition_errors(seam[i], uv, err)) {
        k = best_transition(err);
        smallest = err[k];
      }
      // Negated, so a NaN thres leaves the edge unmatched. When no turn was sought, smallest stays
      // the largest double, so only an infinite thres then accepts turn 0.
      if (!(thres > smallest)) {
        unmatched.push_back(i);
        continue;
      }
      types[i] = k;
    }
    // The weight 2/(l0 + l1) is the reciprocal of the mean side length; edges of known type 0..3
    // reach this line without any test.
    transitions->emplace_back(new transition_func(nx, &seam[i], k, 2.0 / (l0 + l1)));
  }
  report_skipped_edges(skipped);
  if (!transitions->empty()) opt::cat(transitions, transition_out);
  equal_length_terms(nx, seam, unmatched, uv, length_out);
  return 0;
}

int build_trans_funcs_with_thres_and_compatible_test(size_t nx, const lc_func_ptr& base,
                                                     const std::vector<cut_edge>& seam, double thres,
                                                     const pelmora::matrix::matrix<double>& cut_uv,
                                                     std::vector<size_t>& types,
                                                     const std::shared_ptr<lc_func_list>& transitions,
                                                     lc_func_ptr& length_out)
{
  if (types.size() != seam.size()) {
    std::cout << "-- [ ERROR ] " << types.size() << " transition types for " << seam.size() << " seam edges"
              << std::endl;
    return transition_code::misfit;
  }
  const double* uv = cut_uv.data();
  candidate_heap heap;
  std::vector<char> skipped(seam.size(), 0);  // left out of the candidates or of the length terms
  // Only edges of unknown type compete, and each pushes its four turns under the code 4 g + k.
  for (size_t g = 0; g < seam.size(); ++g)
    if (types[g] > 3 && !heap.push_transitions(seam, g, uv)) skipped[g] = 1;

  std::map<size_t, size_t> accepted;  // edge -> turn
  while (!heap.empty()) {
    const candidate_heap::candidate top = heap.pop();
    const size_t g = top.second / 4, k = top.second % 4;
    // Until one candidate is accepted, every candidate is tried whatever its error. After that,
    // the first one at or above thres, or any other turn of an edge already accepted, ends the
    // whole loop rather than being passed over.
    if (!accepted.empty() && (top.first >= thres || accepted.count(g))) break;
    transitions->emplace_back(new transition_func(nx, &seam[g], k, 1.0));
    auto system = std::make_shared<lc_func_list>();
    lc_func_ptr all;
    opt::cat(transitions, all);
    system->push_back(all);
    if (base) system->push_back(base);
    lc_func_ptr tested;
    opt::cat(system, tested);
    // The system of all transitions so far plus base is eliminated afresh for each candidate; a
    // nonzero result pops the candidate again, so transitions keeps only accepted turns.
    if (gaussian_elimination(tested) != 0) {
      transitions->pop_back();
      continue;
    }
    std::cout << "------> add one edge (error)" << top.first << std::endl;
    accepted.emplace(g, k);
  }
  std::cout << "-- add cut edges into constraints number : " << accepted.size() << std::endl;
  // Each edge has at most one accepted turn, because a second turn of the same edge ends the loop.
  for (const auto& a : accepted) types[a.first] = a.second;

  std::vector<size_t> open;
  for (size_t i = 0; i < seam.size(); ++i) {
    if (types[i] <= 3) continue;
    double l0, l1;
    seam_side_lengths(seam[i], uv, l0, l1);
    // Edges still unknown get length terms unless degenerate. An edge whose turns could not be
    // pushed may get one too, and it is counted as skipped either way.
    if (degenerate_sides(l0, l1))
      skipped[i] = 1;
    else
      open.push_back(i);
  }
  report_skipped_edges(size_t(std::count(skipped.begin(), skipped.end(), 1)));
  equal_length_terms(nx, seam, open, uv, length_out);
  return 0;
}

int build_trans_energy_with_thres(size_t nx, const std::vector<cut_edge>& seam, double thres,
                                  const pelmora::matrix::matrix<double>& cut_uv, std::vector<size_t>& types,
                                  lc_func_ptr& out, lc_func_ptr& length_out)
{
  lc_func_ptr f;
  build_trans_funcs_with_thres(nx, seam, thres, cut_uv, types, f, length_out);
  // f stays empty when no transition was made, and out is then left alone; length_out may still
  // have been set.
  if (!f) return 0;
  std::cout << "-- trans func number: " << f->nf() << std::endl;
  opt::sumsqr(f, out, std::sqrt(1.0 / double(f->nf())));
  return 0;
}

int build_trans_energy_with_nonlinear(size_t nx, const std::vector<cut_edge>& seam,
                                      const std::vector<double>& side_lengths, lc_func_ptr& rotation_out,
                                      lc_func_ptr& trans_out)
{
  const size_t m = seam.size();
  if (m == 0) {
    std::cout << "-- there is no unfix cut edge." << std::endl;
    return 0;
  }
  if (side_lengths.size() != m || nx / 2 < m) {
    std::cerr << "-- [ ERROR ] rotation transitions: " << m << " seam edges, " << side_lengths.size()
              << " side lengths and " << nx << " unknowns" << std::endl;
    return transition_code::misfit;
  }
  auto rotations = std::make_shared<lc_func_list>();
  auto transitions = std::make_shared<lc_func_list>();
  size_t skipped = 0;
  for (size_t i = 0; i < m; ++i) {
    if (!(side_lengths[i] >= shortest_seam_side)) {
      ++skipped;
      continue;
    }
    // Edge i uses index nx/2 − m + i, so nx = 20 and m = 3 give 7, 8 and 9; the check nx/2 ≥ m
    // keeps this from wrapping.
    const size_t t = nx / 2 - m + i;
    rotations->emplace_back(new quad_rot_func(nx, t));
    transitions->emplace_back(new trans_func_with_nonlinear(nx, t, &seam[i], 1.0 / side_lengths[i]));
  }
  report_skipped_edges(skipped);
  if (rotations->empty()) return 0;
  // Both weights divide by m, not by the number of edges built, so skipped edges still lower the
  // weight of every term.
  opt::sum(rotations, rotation_out, 1.0 / double(m));
  opt::sumsqr(transitions, trans_out, std::sqrt(1.0 / double(m)));
  return 0;
}

int build_length_equal_energy(size_t nx, const pelmora::matrix::matrix<double>& cut_uv,
                              const std::vector<cut_edge>& seam, lc_func_ptr& out)
{
  if (seam.empty()) {
    std::cout << "-- There is no cut edge !!!" << std::endl;
    return 0;
  }
  auto terms = std::make_shared<lc_func_list>();
  std::vector<double> mean_lengths;
  size_t skipped = 0;
  for (const cut_edge& e : seam) {
    double l0, l1;
    seam_side_lengths(e, cut_uv.data(), l0, l1);
    if (!(l0 + l1 >= shortest_seam_side)) {
      ++skipped;
      continue;
    }
    const double a = 0.5 * (l0 + l1);
    // After the check above a ≥ 0.5e-8, so this prints only when l0 + l1 lies in [1e-8, 2e-8).
    if (a < shortest_seam_side) std::cout << "-- [ BUILD LENGTH EQUAL ENERGY ] small edge length " << std::endl;
    terms->emplace_back(new length_equal_func(nx, &e, 1.0));
    mean_lengths.push_back(a);
  }
  report_skipped_edges(skipped);
  if (terms->empty()) return 0;
  const double root_m = std::sqrt(double(terms->size()));
  auto weights = std::make_shared<std::vector<double>>();
  // The weight is 1/(a² √n), with n the number of terms: a = 2 and n = 4 give 0.125.
  for (const double a : mean_lengths) weights->push_back(1.0 / (a * a * root_m));
  lc_func_ptr f;
  opt::cat(terms, f);
  opt::sumsqr(f, weights, out);
  return 0;
}

int build_trans_energy(size_t nx, const std::vector<cut_edge>& seam, const pelmora::matrix::matrix<double>& cut_uv,
                       const std::vector<size_t>& types, lc_func_ptr& out)
{
  lc_func_ptr f;
  // A failure of build_trans_funcs becomes transition_code::build; out is untouched then, and also
  // when no rows were made.
  if (build_trans_funcs(nx, seam, cut_uv, types, f) != 0) return transition_code::build;
  if (!f || f->nf() == 0) return 0;
  opt::sumsqr(f, out, std::sqrt(1.0 / double(f->nf())));
  return 0;
}

}  // namespace morse
}  // namespace tolv
