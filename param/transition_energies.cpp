#include "param/transition_energies.hpp"

#include <cmath>
#include <iostream>

#include "param/rotation_residuals.hpp"
#include "tools/solver/func_builders.hpp"

namespace tolv {
namespace morse {

namespace {

typedef function::base_qorin_func_opt<double, int> opt;

// Lengths of the sides d0 = uv[e0] − uv[e2] and d1 = uv[e1] − uv[e3].
void side_lengths_of(const cut_edge& e, const double* uv, double& l0, double& l1)
{
  l0 = std::hypot(uv[2 * e[0]] - uv[2 * e[2]], uv[2 * e[0] + 1] - uv[2 * e[2] + 1]);
  l1 = std::hypot(uv[2 * e[1]] - uv[2 * e[3]], uv[2 * e[1] + 1] - uv[2 * e[3] + 1]);
}

void report_skipped(size_t skipped)
{
  if (skipped > 0) std::cout << "-- skipped degenerate cut edges: " << skipped << std::endl;
}

}  // namespace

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
    return 1;
  }
  auto rotations = std::make_shared<lc_func_list>();
  auto transitions = std::make_shared<lc_func_list>();
  size_t skipped = 0;
  for (size_t i = 0; i < m; ++i) {
    if (!(side_lengths[i] >= 1e-8)) {
      ++skipped;
      continue;
    }
    const size_t t = nx / 2 - m + i;
    rotations->emplace_back(new quad_rot_func(nx, t));
    transitions->emplace_back(new trans_func_with_nonlinear(nx, t, &seam[i], 1.0 / side_lengths[i]));
  }
  report_skipped(skipped);
  if (rotations->empty()) return 0;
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
    side_lengths_of(e, cut_uv.data(), l0, l1);
    if (!(l0 + l1 >= 1e-8)) {
      ++skipped;
      continue;
    }
    const double a = 0.5 * (l0 + l1);
    if (a < 1e-8) std::cout << "-- [ BUILD LENGTH EQUAL ENERGY ] small edge length " << std::endl;
    terms->emplace_back(new length_equal_func(nx, &e, 1.0));
    mean_lengths.push_back(a);
  }
  report_skipped(skipped);
  if (terms->empty()) return 0;
  const double root_m = std::sqrt(double(terms->size()));
  auto weights = std::make_shared<std::vector<double>>();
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
  if (build_trans_funcs(nx, seam, cut_uv, types, f) != 0) return 1;
  if (!f || f->nf() == 0) return 0;
  opt::sumsqr(f, out, std::sqrt(1.0 / double(f->nf())));
  return 0;
}

}  // namespace morse
}  // namespace tolv
