/*
 * Reads a function at a point into plain arrays. Each public reader first fetches the pattern of
 * the order it needs through pattern_or_message, which reports a missing pattern on stderr. It
 * then sizes its outputs from that pattern and lets eval add the function's contributions through
 * a coo2val sink, which maps each pattern position to the same slot of a value array. Sparse
 * patterns are compressed by their leading component in compress_by_lead; dense ones have their
 * index arrays written directly. get_condition_num builds on the Hessian reader, and print_energy
 * on cal_energy.
 */
#include "tools/solver/get_qorinfunc_csc.hpp"

#include <cmath>
#include <iostream>
#include <limits>

namespace tolv {

namespace {

typedef qorin::math_func::coo_pat<int> pattern;

std::unique_ptr<pattern> pattern_or_message(const qorin_func& f, size_t order, const char* who)
{
  // patt hands over a new pattern or null; the unique_ptr owns it from here on.
  std::unique_ptr<pattern> p(qorin::math_func::patt(f, order));
  if (!p) std::cerr << "-- [ ERROR: " << who << " ] the function has no pattern of order " << order << std::endl;
  return p;
}

// Compressed form of a pattern whose positions come grouped by their leading
// component: ptr[k + 1] - ptr[k] positions have leading component k, idx[p]
// is the last component of position p.
void compress_by_lead(const pattern& p, size_t leads, std::vector<int>& ptr, std::vector<int>& idx)
{
  // Counts land one slot ahead, so the prefix sum below turns them into start offsets; e.g. leads
  // 2 with positions (0,3),(0,5),(1,2) gives counts [0,2,1], then ptr [0,2,3] and idx [3,5,2].
  ptr.assign(leads + 1, 0);
  idx.assign(p.nnz, 0);
  qorin::math_func::for_each_entry(p, [&](size_t q, const int* t) {
    idx[q] = t[p.width - 1];
    // The leading component is the second-to-last one: the row for a Jacobian (row, column), the
    // first variable for a Hessian (row, i, j).
    ++ptr[static_cast<size_t>(t[p.width - 2]) + 1];
  });
  for (size_t k = 0; k < leads; ++k) ptr[k + 1] += ptr[k];
}

}  // namespace

int get_qorinfunc_val(const qorin_func& f, const std::vector<double>& x, std::vector<double>& F)
{
  const auto pat = pattern_or_message(f, 0, "get_qorinfunc_val");
  // F is sized and zeroed before the pattern check, so on failure the caller still gets nf zeros.
  F.assign(f.nf(), 0.0);
  if (!pat) return qorinfunc_code::no_pattern;
  qorin::math_func::eval_values_by_row(f, *pat, x.data(), F.data());
  return 0;
}

int get_qorinfunc_gra_csc(const qorin_func& f, const std::vector<double>& x, std::vector<int>& ptr,
                          std::vector<int>& idx, std::vector<double>& val)
{
  const auto pat = pattern_or_message(f, 1, "get_qorinfunc_gra_csc");
  if (!pat) return qorinfunc_code::no_pattern;
  const size_t n = pat->nnz, nf = f.nf(), nx = f.nx();
  std::cout << "-- nnz: " << n << std::endl;
  std::cout << "-- dense or sparse: " << (pat->kind == 'D' ? "dense" : "sparse") << std::endl;
  std::cout << "-- func.nnz: " << f.nnz(1) << std::endl;
  // ptr holds int offsets up to n, so more entries than INT_MAX could not be addressed.
  if (n > static_cast<size_t>(std::numeric_limits<int>::max())) {
    std::cerr << "-- [ ERROR: get_qorinfunc_gra_csc ] " << n << " entries; pointers stop at "
              << std::numeric_limits<int>::max() << std::endl;
    return qorinfunc_code::too_large;
  }
  val.assign(n, 0.0);
  if (pat->kind == 'D') {
    ptr.assign(nf + 1, 0);
    idx.assign(n, 0);
    // A dense pattern is laid out as a full row-major nf x nx matrix: e.g. nf 2, nx 3 gives ptr
    // [0,3,6] and idx [0,1,2,0,1,2].
    for (size_t r = 0; r <= nf; ++r) ptr[r] = static_cast<int>(r * nx);
    for (size_t p = 0; p < n; ++p) idx[p] = static_cast<int>(p % nx);
  } else {
    compress_by_lead(*pat, nf, ptr, idx);
  }
  // The sink writes each entry at its pattern position, so val lines up with idx as built above.
  f.eval(1, x.data(), qorin::math_func::coo2val_t<double, int>(0, pat.get(), val.data()), nullptr);
  return 0;
}

int get_qorinfunc_hes(const qorin_func& f, const std::vector<double>& x, std::vector<int>& ptr, std::vector<int>& idx,
                      std::vector<double>& val)
{
  const auto pat = pattern_or_message(f, 2, "get_qorinfunc_hes");
  if (!pat) return qorinfunc_code::no_pattern;
  const size_t n = pat->nnz, nx = f.nx();
  // Only a one-row Hessian, whose positions are (row, i, j), is compressed by i; otherwise ptr
  // stays nx + 1 zeros and idx stays zeros.
  if (pat->nf == 1 && pat->width == 3) {
    compress_by_lead(*pat, nx, ptr, idx);
  } else {
    ptr.assign(nx + 1, 0);
    idx.assign(n, 0);
  }
  val.assign(n, 0.0);
  f.eval(2, x.data(), qorin::math_func::coo2val_t<double, int>(0, pat.get(), val.data()), nullptr);
  return 0;
}

int get_condition_num(const qorin_func& f, const std::vector<double>& x, double& min, double& max)
{
  min = std::numeric_limits<double>::max();
  max = 0;
  std::vector<int> ptr, idx;
  std::vector<double> val;
  if (get_qorinfunc_hes(f, x, ptr, idx, val) != 0) return qorinfunc_code::hessian;
  // Each column i is scanned for an entry whose row equals i; only those diagonal entries feed min
  // and max.
  for (size_t i = 0; i + 1 < ptr.size(); ++i)
    for (int e = ptr[i]; e < ptr[i + 1]; ++e)
      if (static_cast<size_t>(idx[e]) == i) {
        min = std::min(min, std::fabs(val[e]));
        max = std::max(max, std::fabs(val[e]));
      }
  return 0;
}

int cal_energy(const std::vector<std::shared_ptr<qorin_func>>& funcs, const std::vector<double>& /*weights*/,
               const std::vector<std::string>& names, const pelmora::matrix::matrix<double>& x,
               std::vector<double>& energies)
{
  energies.assign(names.size(), 0.0);
  std::vector<double> F;
  // Stopping at the shorter of funcs and names leaves the energies of any extra names at 0.
  for (size_t i = 0; i < funcs.size() && i < energies.size(); ++i) {
    const std::unique_ptr<pattern> pat(qorin::math_func::patt(*funcs[i], 0));
    if (!pat || funcs[i]->nf() == 0) continue;
    F.resize(funcs[i]->nf());
    qorin::math_func::eval_values_by_row(*funcs[i], *pat, x.data(), F.data());
    // Only the first row is kept; a function with several rows contributes just F[0].
    energies[i] = F[0];
  }
  return 0;
}

int print_energy(const std::vector<std::shared_ptr<qorin_func>>& funcs, const std::vector<double>& weights,
                 const std::vector<std::string>& names, const pelmora::matrix::matrix<double>& x,
                 const std::string& title, std::vector<double>& energies)
{
  std::cout << "# Print Energy, " << title << std::endl;
  std::cout << "-- functions num: " << funcs.size() << std::endl;
  // The sizes are checked before anything is evaluated, so energies is left untouched on a
  // mismatch.
  if (weights.size() != funcs.size() || names.size() != funcs.size()) {
    std::cout << "-- [ ERROR ] func num: " << funcs.size() << ", wei size: " << weights.size()
              << ", name size: " << names.size() << std::endl;
    return qorinfunc_code::names;
  }
  cal_energy(funcs, weights, names, x, energies);
  for (size_t i = 0; i < funcs.size(); ++i)
    std::cout << "-- " << names[i] << ", Energy: " << energies[i] << ", Weight: " << weights[i] << std::endl;
  return 0;
}

int print_energy(const std::vector<std::shared_ptr<qorin_func>>& funcs, const std::vector<double>& weights,
                 const std::vector<std::string>& names, const pelmora::matrix::matrix<double>& x,
                 const std::string& title)
{
  std::vector<double> energies;
  // Same as the overload above, with the energies dropped after printing.
  return print_energy(funcs, weights, names, x, title, energies);
}

}  // namespace tolv
