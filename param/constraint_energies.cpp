/*
 * Turns constraint lists into least-squares energies: each builder gathers its terms (fixed
 * values, rounding of singularities, pairs of seam copies, or an alignment builder's rows) into
 * one sum of squares weighted by √(1/n), which makes the energy the mean square of its n rows. A
 * builder with nothing to add prints a line where it has one and returns 0 with out untouched;
 * only a failing alignment builder returns nonzero.
 */
#include "param/constraint_energies.hpp"

#include <cmath>
#include <iostream>
#include <set>

#include "tools/solver/func_builders.hpp"
#include "tools/solver/func_set.hpp"

namespace tolv {
namespace morse {

namespace {

typedef function::base_qorin_func_opt<double, int> opt;

// The mean of the squared terms.
void mean_square(const std::shared_ptr<lc_func_list>& terms, lc_func_ptr& out)
{
  // w = √(1/n) squared gives each term weight 1/n: with 4 terms w = 0.5 and each square weighs
  // 0.25. An empty list would divide by zero, and every caller returns before reaching this.
  opt::sumsqr(terms, out, std::sqrt(1.0 / double(terms->size())));
}

// The energy of one alignment builder's constraints.
template <class BUILD>
int align_energy(BUILD&& build, const char* nothing, lc_func_ptr& out)
{
  lc_func_ptr f;
  // A failing builder becomes constraint_energy_code::build, and out is left as it was.
  if (build(f) != 0) return constraint_energy_code::build;
  // Success with no function or no rows also leaves out unchanged; a line is printed only when a
  // message is given.
  if (!f || f->nf() == 0) {
    if (nothing) std::cout << nothing << std::endl;
    return 0;
  }
  // The weight counts the rows of the one built function (nf), not functions, so this is the mean
  // square over its rows.
  opt::sumsqr(f, out, std::sqrt(1.0 / double(f->nf())));
  return 0;
}

}  // namespace

int build_fix_energy(size_t nx, const std::vector<std::pair<size_t, double>>& fixes, lc_func_ptr& out)
{
  if (fixes.empty()) {
    std::cout << "-- There is no fix vert!!!" << std::endl;
    return 0;
  }
  auto terms = std::make_shared<lc_func_list>();
  // One unit-weight fix term per (variable, value) pair; a repeated pair is kept and so weighs
  // twice.
  for (const auto& f : fixes) terms->emplace_back(function::func_set::fix(nx, f.first, f.second, 1.0));
  mean_square(terms, out);
  return 0;
}

int build_sing_round_energy(size_t nx, const std::vector<size_t>& vars, lc_func_ptr& out)
{
  if (vars.empty()) {
    std::cout << "-- There is no singularity." << std::endl;
    return 0;
  }
  auto terms = std::make_shared<lc_func_list>();
  for (const size_t i : vars) terms->emplace_back(new sing_round_func(nx, i));
  mean_square(terms, out);
  return 0;
}

int build_seam_cut_energy(size_t nx, const std::vector<cut_edge>& seam, lc_func_ptr& out)
{
  // Ordering each pair and keeping them in a set makes (7, 3) and (3, 7), or a pair met on two
  // seam edges, a single term, taken in ascending pair order.
  std::set<std::pair<size_t, size_t>> pairs;
  for (const cut_edge& e : seam) {
    pairs.emplace(std::min(e[0], e[1]), std::max(e[0], e[1]));
    pairs.emplace(std::min(e[2], e[3]), std::max(e[2], e[3]));
  }
  if (pairs.empty()) {
    std::cout << "-- There is no cut edges vertices pair !!!" << std::endl;
    return 0;
  }
  auto terms = std::make_shared<lc_func_list>();
  for (const auto& p : pairs) terms->emplace_back(new cc_equal_func(nx, p.first, p.second));
  mean_square(terms, out);
  return 0;
}

int build_align_linear_energy_with_fix_and_equal(size_t nx, const std::vector<std::pair<size_t, size_t>>& edges,
                                                 const pelmora::matrix::matrix<double>& cut_uv, lc_func_ptr& out)
{
  return align_energy([&](lc_func_ptr& f) { return build_align_linear_funcs_with_fix_and_equal(nx, edges, cut_uv, f); },
                      "-- There is no align funcs.", out);
}

int build_align_linear_energy_with_fix(size_t nx, const std::vector<std::pair<size_t, size_t>>& edges,
                                       const pelmora::matrix::matrix<double>& cut_uv, lc_func_ptr& out)
{
  return align_energy([&](lc_func_ptr& f) { return build_align_linear_funcs_with_fix(nx, edges, cut_uv, f); }, nullptr,
                      out);
}

int build_align_linear_energy_with_equal(size_t nx, const std::vector<std::pair<size_t, size_t>>& edges,
                                         const pelmora::matrix::matrix<double>& cut_uv, lc_func_ptr& out)
{
  return align_energy([&](lc_func_ptr& f) { return build_align_linear_funcs_with_equal(nx, edges, cut_uv, f); },
                      nullptr, out);
}

}  // namespace morse
}  // namespace tolv
