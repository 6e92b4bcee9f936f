/*
 * Grows a linear constraint system (A, b) on the parameterisation variables. Candidate equations
 * are proposed from a candidate_heap ordered by cost, and each is kept only if Gaussian
 * elimination finds it compatible with what is already there. merge is the shared gate: it turns a
 * function into rows and leaves A and b unchanged on refusal. Integer fixes round chosen variables
 * to nearby integers. Edge alignment makes one coordinate equal at both ends of an edge. The two
 * transition builders pick a quarter-turn transition for each seam edge, either patch by patch or
 * in batches whose size adapts to refusals. types uses 5 to mark a seam edge without a chosen
 * transition.
 */
#include "param/compatible_constraints.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <map>

#include "param/gauss_jordan.hpp"
#include "tools/solver/func_builders.hpp"
#include "tools/solver/func_set.hpp"
#include "matrix/tolerances.hpp"

namespace tolv {
namespace morse {

namespace {

typedef function::base_qorin_func_opt<double, int> opt;

// Merges the equations f(x) = 0 into the accumulated system; 0 when they are
// compatible with it (A, b replaced), else 1 (A, b unchanged).
int merge(const lc_func_ptr& f, linear_cons_rows& A, std::vector<double>& b)
{
  linear_cons_rows A_new;
  std::vector<double> b_new;
  transform_lc_to_Ab(f, A_new, b_new);
  return gaussian_elimination(A_new, b_new, A, b);
}

// On a size mismatch, prints the counts and returns false.
bool types_fit_seam(const std::vector<size_t>& types, const std::vector<cut_edge>& seam)
{
  if (types.size() == seam.size()) return true;
  std::cout << "-- [ ERROR ] " << types.size() << " transition types for " << seam.size() << " seam edges" << std::endl;
  return false;
}

}  // namespace

int build_integer_var_funcs(size_t nx, const lc_func_ptr& f1, const lc_func_ptr& f2,
                            const std::vector<size_t>& candidates, const pelmora::matrix::matrix<double>& x,
                            double threshold, std::vector<size_t>& fixed,
                            const std::shared_ptr<lc_func_list>& fix_funcs)
{
  if (fixed.size() != candidates.size()) {
    std::cout << "-- [ ERROR ] " << fixed.size() << " fixed flags for " << candidates.size() << " candidates"
              << std::endl;
    return compatible_code::misfit;
  }
  const size_t nvalues = size_t(x.size());
  // Each candidate must index both the nx variables and the values in x.
  for (const size_t v : candidates) {
    if (v < nx && v < nvalues) continue;
    std::cout << "-- [ ERROR ] integer candidate variable " << v << " outside the " << std::min(nx, nvalues)
              << " variables" << std::endl;
    return compatible_code::misfit;
  }
  const double* values = x.data();
  candidate_heap heap;
  size_t skipped = 0;
  for (size_t i = 0; i < candidates.size(); ++i) {
    // Candidates already flagged as fixed get no entries.
    if (fixed[i] == 1) continue;
    const double c = values[candidates[i]];
    if (!std::isfinite(c)) {
      ++skipped;
      continue;
    }
    const double r = std::round(c);
    // Pushes the five integers r - 2 .. r + 2 with their distance to c as cost, keyed 5i + j. For
    // example, c = 2.3 gives the values 0..4 with costs 2.3, 1.3, 0.3, 0.7 and 1.7.
    for (size_t j = 0; j < 5; ++j) heap.push(std::fabs(r + double(j) - 2.0 - c), 5 * i + j);
  }
  if (skipped > 0) std::cout << "-- skipped candidates whose value is not finite: " << skipped << std::endl;

  std::set<size_t> done;  // candidate positions fixed by this call
  while (!heap.empty()) {
    const candidate_heap::candidate top = heap.pop();
    const size_t i = top.second / 5, j = top.second % 5;
    // Before the first acceptance neither stop applies, so the heap is searched until one fix
    // fits, whatever its cost. After that, the first entry at or above threshold, or one for an
    // already fixed candidate, ends the call.
    if (!done.empty() && (done.count(i) || top.first >= threshold)) return 0;
    const size_t var = candidates[i];
    const double value = std::round(values[var]) + double(j) - 2.0;
    // The fix is appended to the shared fix_funcs first and tested together with f1, f2 and every
    // earlier fix.
    fix_funcs->emplace_back(function::func_set::fix(nx, var, value, 1.0));
    auto parts = std::make_shared<lc_func_list>();
    if (f2) parts->push_back(f2);
    if (f1) parts->push_back(f1);
    lc_func_ptr fixes, tested;
    opt::cat(fix_funcs, fixes);
    parts->push_back(fixes);
    opt::cat(parts, tested);
    if (gaussian_elimination(tested) != 0) {
      // A refused fix is removed again, and a later entry may offer another integer for the same
      // candidate.
      fix_funcs->pop_back();
      continue;
    }
    std::cout << "-- add one integer fix variable : " << value << ", error " << top.first << std::endl;
    done.insert(i);
    fixed[i] = 1;
  }
  return 0;
}

int build_align_linear_funcs_with_equal_and_compatible_test(size_t nx,
                                                            const std::vector<std::pair<size_t, size_t>>& edges,
                                                            const pelmora::matrix::matrix<double>& cut_uv,
                                                            linear_cons_rows& A, std::vector<double>& b,
                                                            std::set<size_t>& aligned)
{
  if (edges.empty()) {
    std::cout << "-- there is no edge needed to be aligned" << std::endl;
    return 0;
  }
  // cut_uv interleaves u and v per cut vertex, and only the first nx entries count.
  const size_t vertices = std::min(size_t(cut_uv.size()), nx) / 2;
  const double* uv = cut_uv.data();
  for (size_t i = 0; i < edges.size(); ++i) {
    const size_t a = edges[i].first, c = edges[i].second;
    if (a >= vertices || c >= vertices) {
      std::cout << "-- [ ERROR ] aligned edge " << i << " (" << a << ", " << c << ") outside the " << vertices
                << " cut vertices" << std::endl;
      return compatible_code::misfit;
    }
    const double E[2] = {uv[2 * a] - uv[2 * c], uv[2 * a + 1] - uv[2 * c + 1]};
    std::cout << "-- align edge ... " << i << " of " << edges.size() << " || E vector: " << E[0] << ", " << E[1]
              << std::endl;
    if (a == c) continue;  // its equation would be 0 = 0
    // The edge is aligned in the coordinate whose difference is smaller. For example, E = (0.1, 3)
    // picks u, so the equation is u_a = u_c.
    const size_t p = std::fabs(E[1]) > std::fabs(E[0]) ? 2 * a : 2 * a + 1;
    const size_t q = p - 2 * a + 2 * c;
    aligned.insert(p);
    aligned.insert(q);
    if (merge(std::make_shared<simple_equal>(nx, p, q), A, b) == 0) continue;
    // p ^ 1 switches to the other coordinate of the same vertex. If both are refused, the call
    // stops, and equations merged for earlier edges stay in A and b.
    if (merge(std::make_shared<simple_equal>(nx, p ^ 1, q ^ 1), A, b) != 0) return compatible_code::incompatible;
  }
  return 0;
}

int build_trans_funcs_with_patch_and_compatible_test(const std::vector<cut_edge>& seam,
                                                     const std::vector<std::vector<size_t>>& patches,
                                                     const pelmora::matrix::matrix<double>& cut_uv, double threshold,
                                                     std::vector<size_t>& types, linear_cons_rows& A,
                                                     std::vector<double>& b)
{
  if (!types_fit_seam(types, seam)) return compatible_code::misfit;
  for (const auto& patch : patches)
    for (const size_t g : patch) {
      // Patch entries are seam indices.
      if (g < seam.size()) continue;
      std::cout << "-- [ ERROR ] patch edge " << g << " outside the " << seam.size() << " seam edges" << std::endl;
      return compatible_code::misfit;
    }
  std::cout << "-- patches number: " << patches.size() << std::endl;
  const size_t nx = size_t(cut_uv.size());
  const double* uv = cut_uv.data();
  std::vector<candidate_heap> heaps(patches.size());
  std::vector<char> skipped(seam.size(), 0);
  // Only edges whose type is above 3 get candidates; an edge whose push_transitions fails is
  // counted once as skipped.
  for (size_t p = 0; p < patches.size(); ++p)
    for (const size_t g : patches[p])
      if (types[g] > 3 && !heaps[p].push_transitions(seam, g, uv)) skipped[g] = 1;
  report_skipped_edges(size_t(std::count(skipped.begin(), skipped.end(), 1)));

  size_t total = 0;
  for (candidate_heap& heap : heaps) {
    std::map<size_t, size_t> accepted;  // edge -> turn
    while (!heap.empty()) {
      const candidate_heap::candidate top = heap.pop();
      // The key 4g + k encodes the seam edge and its turn.
      const size_t g = top.second / 4, k = top.second % 4;
      // Within a patch, after the first acceptance the loop ends at the first entry at or above
      // threshold, or at a second turn for an accepted edge.
      if (!accepted.empty() && (top.first >= threshold || accepted.count(g))) break;
      // A refused transition is dropped, leaving A and b unchanged.
      if (merge(std::make_shared<transition_func>(nx, &seam[g], k, 1.0), A, b) != 0) continue;
      std::cout << "------> add one edge (error)" << top.first << std::endl;
      accepted.emplace(g, k);
      types[g] = k;
    }
    total += accepted.size();
  }
  std::cout << "-- add cut edges into constraints number: " << total << std::endl;
  return 0;
}

int build_trans_funcs_with_compatible_test(const std::vector<cut_edge>& seam,
                                           const pelmora::matrix::matrix<double>& cut_uv, std::vector<size_t>& types,
                                           linear_cons_rows& A, std::vector<double>& b)
{
  if (seam.empty()) {
    std::cout << "-- there is no cut edge." << std::endl;
    return 0;
  }
  types.assign(seam.size(), 5);
  const size_t nx = size_t(cut_uv.size());
  const double* uv = cut_uv.data();
  candidate_heap heap;
  size_t skipped = 0;
  for (size_t g = 0; g < seam.size(); ++g) {
    double l0, l1;
    seam_side_lengths(seam[g], uv, l0, l1);
    // An edge with an out-of-range length only triggers a line; its candidates are still pushed.
    if (!(l0 >= tolv::zero_tolerance && l0 <= 1e10 && l1 >= tolv::zero_tolerance && l1 <= 1e10))
      std::cout << "-- appear one unfix cut edge with invalid length." << std::endl;
    if (!heap.push_transitions(seam, g, uv)) ++skipped;
  }
  report_skipped_edges(skipped);

  // A refused batch goes back into the heap and is retried at half the
  // size, so that a conflict is isolated down to single candidates while
  // long runs of compatible edges cost few eliminations.
  size_t speed = 10;
  std::vector<candidate_heap::candidate> popped, added;
  while (!heap.empty()) {
    popped.clear();
    added.clear();
    auto funcs = std::make_shared<lc_func_list>();
    // Entries for edges that already have a type, including an earlier entry in this batch, are
    // popped and dropped, so each edge gets at most one transition per batch.
    for (size_t n = 0; n < speed && !heap.empty(); ++n) {
      popped.push_back(heap.pop());
      const size_t g = popped.back().second / 4, k = popped.back().second % 4;
      if (types[g] != 5) continue;
      added.push_back(popped.back());
      funcs->emplace_back(new transition_func(nx, &seam[g], k, 1.0));
      types[g] = k;
    }
    if (funcs->empty()) continue;
    lc_func_ptr batch;
    opt::cat(funcs, batch);
    // A refused batch changes nothing in A or b. At speed 1 the single refused candidate is not
    // pushed back, so the loop ends. The halving runs 10, 5, 2, 1, and each accepted batch doubles
    // the speed.
    if (merge(batch, A, b) != 0) {
      std::cout << "-- Not compatible !" << std::endl;
      if (speed > 1) {
        std::cout << "------> recover heap ..." << std::endl;
        for (const auto& c : popped) heap.push(c.first, c.second);
        speed /= 2;
      }
      // Edges of the refused batch return to the open state 5.
      for (const auto& c : added) types[c.second / 4] = 5;
      continue;
    }
    std::cout << "-- ADD edges number: " << added.size() << std::endl;
    for (const auto& c : added)
      std::cout << "------> add one edge (error)" << c.first << ", id: " << c.second / 4 << ", type: " << c.second % 4
                << "   || speed " << speed << std::endl;
    speed *= 2;
  }

  // Counts the edges still open after the heap is used up.
  size_t open = 0;
  for (const size_t k : types) {
    std::cout << "---- " << k << "\n";
    open += k == 5;
  }
  if (open > 0) {
    std::cout << "-- [ ERROR ] exist some unfix cut edges without valid transition!  Number: " << open << std::endl;
    return compatible_code::open_edges;
  }
  std::cout << "-- Everything is OK !!!" << std::endl;
  return 0;
}

}  // namespace morse
}  // namespace tolv
