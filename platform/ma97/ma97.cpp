/*
 * Implements the MA97-style C interface on Eigen's SparseLU with COLAMD ordering. ma97_analyse_d
 * checks the lower-triangle pattern, builds a mirrored full structure and records, for each input
 * entry, its slot and mirror slot in that structure; this analysis lives behind akeep.
 * ma97_factor_d scatters values through those slots, factorises, and counts pivots above a
 * threshold as the rank; the LU lives behind fkeep. ma97_solve_d needs both handles. Each entry
 * point frees its earlier handle before building a new one and runs the work inside guarded, so
 * running out of memory becomes a flag.
 */
#include "platform/ma97/ma97.h"

#include <Eigen/OrderingMethods>
#include <Eigen/SparseCore>
#include <Eigen/SparseLU>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <vector>

namespace {

// A pivot below this in size is zero (the solver's default).
constexpr double default_small = 1e-20;

}  // namespace

namespace {

using sparse = Eigen::SparseMatrix<double, Eigen::ColMajor, int>;
using lu_type = Eigen::SparseLU<sparse, Eigen::COLAMDOrdering<int>>;

// The checked pattern: the full (mirrored) matrix structure and, for every
// input entry, its slot and the slot of its mirror (-1 on the diagonal).
struct analysis {
  int n = 0;
  // Copies of the caller's ptr and row, so that factor can compare a pattern passed again.
  std::vector<int> ptr, row;
  sparse full;
  std::vector<int> slot, mirror;
};

struct factorisation {
  lu_type lu;
};

void fill_info(ma97_info_d* info, int flag)
{
  if (!info) return;
  info->flag = flag;
}

// A null control counts as the defaults; only 0-based indices are accepted.
bool supported(const ma97_control_d* control) { return !control || control->f_arrays == 0; }

int analyse(int n, const int* ptr, const int* row, analysis& a, ma97_info_d* info)
{
  // ptr must have n+1 non-decreasing entries starting at 0; ptr[n] is the entry count.
  if (n < 0 || !ptr || ptr[0] != 0) return MA97_ERROR_ARGUMENT;
  for (int j = 0; j < n; ++j)
    if (ptr[j + 1] < ptr[j]) return MA97_ERROR_ARGUMENT;
  const int nz = ptr[n];
  if (nz > 0 && !row) return MA97_ERROR_ARGUMENT;
  // Every entry is scanned before failing, so matrix_outrange reports the total and not just the
  // first bad index.
  int outside = 0;
  for (int k = 0; k < nz; ++k)
    if (row[k] < 0 || row[k] >= n) ++outside;
  if (info) info->matrix_outrange = outside;
  if (outside) return MA97_ERROR_ROW_RANGE;

  a.n = n;
  a.ptr.assign(ptr, ptr + n + 1);
  a.row.assign(row, row + nz);
  // Full structure: every entry (r, j) and its mirror (j, r), a full diagonal
  // so that a zero diagonal is a value, not a missing entry.
  std::vector<Eigen::Triplet<double, int>> t;
  // n diagonal triplets plus at most two per entry (the entry and its mirror).
  t.reserve(2 * size_t(nz) + size_t(n));
  for (int i = 0; i < n; ++i) t.emplace_back(i, i, 0.0);
  for (int j = 0; j < n; ++j)
    for (int k = ptr[j]; k < ptr[j + 1]; ++k) {
      t.emplace_back(row[k], j, 0.0);
      if (row[k] != j) t.emplace_back(j, row[k], 0.0);
    }
  a.full.resize(n, n);
  // Only the structure matters here: all values are zero, and setFromTriplets merges repeated
  // positions and sorts each column's rows, which slot_of's binary search relies on.
  a.full.setFromTriplets(t.begin(), t.end());
  a.full.makeCompressed();
  // Offset of (r, c) in full's value array; it is always found, since every entry and its mirror
  // were inserted.
  auto slot_of = [&](int r, int c) {
    const int* first = a.full.innerIndexPtr() + a.full.outerIndexPtr()[c];
    const int* last = a.full.innerIndexPtr() + a.full.outerIndexPtr()[c + 1];
    return static_cast<int>(std::lower_bound(first, last, r) - a.full.innerIndexPtr());
  };
  a.slot.resize(size_t(nz));
  a.mirror.assign(size_t(nz), -1);
  // Counts hits per lower slot: entries (2,0) in column 0 and (0,2) in column 2 both land on slot
  // (2,0), so the second counts as one duplicate.
  std::vector<int> seen(a.full.nonZeros(), 0);
  int duplicates = 0;
  for (int j = 0; j < n; ++j)
    for (int k = ptr[j]; k < ptr[j + 1]; ++k) {
      // An entry above the diagonal stands for its mirror below it.
      const int r = std::max(row[k], j), c = std::min(row[k], j);
      a.slot[size_t(k)] = slot_of(r, c);
      if (r != c) a.mirror[size_t(k)] = slot_of(c, r);
      if (seen[size_t(a.slot[size_t(k)])]++) ++duplicates;
    }
  if (info) info->matrix_dup = duplicates;
  return 0;
}

int factor(int matrix_type, const int* ptr, const int* row, const double* val, analysis& a, factorisation& f,
           const ma97_control_d* control, ma97_info_d* info)
{
  if (matrix_type != MA97_MATRIX_REAL_SYMMETRIC_INDEFINITE) return MA97_ERROR_ARGUMENT;
  const int nz = a.ptr[size_t(a.n)];
  if (nz > 0 && !val) return MA97_ERROR_ARGUMENT;
  // ptr and row are optional; when given they must match the analysis exactly.
  if (ptr && !std::equal(a.ptr.begin(), a.ptr.end(), ptr)) return MA97_ERROR_PATTERN;
  if (row && nz > 0 && !std::equal(a.row.begin(), a.row.end(), row)) return MA97_ERROR_PATTERN;

  double* v = a.full.valuePtr();
  // The same full matrix serves every factor of one analysis, so old values are cleared before
  // summing.
  std::fill(v, v + a.full.nonZeros(), 0.0);
  double largest = 0.0;
  for (int k = 0; k < nz; ++k) {
    if (!std::isfinite(val[k])) return MA97_ERROR_NOT_FINITE;
    // Repeated entries add up, and an off-diagonal value goes into both halves so the full matrix
    // is symmetric.
    v[a.slot[size_t(k)]] += val[k];
    if (a.mirror[size_t(k)] >= 0) v[a.mirror[size_t(k)]] += val[k];
  }
  // The largest magnitude is taken after summing, so duplicates that cancel lower it.
  for (int k = 0; k < a.full.nonZeros(); ++k) largest = std::max(largest, std::abs(v[k]));
  if (info) info->matrix_rank = 0;
  // An empty matrix succeeds with rank 0 and no factorisation.
  if (a.n == 0) return 0;

  f.lu.analyzePattern(a.full);
  f.lu.factorize(a.full);
  if (f.lu.info() != Eigen::Success) return MA97_ERROR_SINGULAR;
  // Rank: the diagonal of U lies in the supernodes of the L storage.
  const double small = control ? control->small : default_small;
  // For n = 1000 and largest = 1e6 the relative term is about 1000 * 2.2e-16 * 1e6 = 2.2e-7, which
  // outweighs the default small of 1e-20.
  const double threshold = std::max(small, double(a.n) * std::numeric_limits<double>::epsilon() * largest);
  int rank = 0;
  const auto L = f.lu.matrixL();
  // Each column of the supernodal L storage holds U's diagonal entry in row j; the loop stops at
  // that row.
  for (int j = 0; j < a.n; ++j)
    for (lu_type::SCMatrix::InnerIterator it(L.m_mapL, j); it; ++it)
      if (it.row() == j) {
        if (std::abs(it.value()) > threshold) ++rank;
        break;
      }
  if (info) info->matrix_rank = rank;
  // A rank short of n fails even though Eigen reported success.
  return rank == a.n ? 0 : MA97_ERROR_SINGULAR;
}

int solve(int job, int nrhs, double* x, int ldx, const analysis& a, factorisation& f)
{
  if (job != 0 || nrhs < 1 || ldx < a.n || (a.n > 0 && !x)) return MA97_ERROR_ARGUMENT;
  if (a.n == 0) return 0;
  Eigen::Map<Eigen::MatrixXd, 0, Eigen::OuterStride<>> X(x, a.n, nrhs, Eigen::OuterStride<>(ldx));
  // The solution goes into a separate matrix, so x is only overwritten once it is known to be
  // finite.
  const Eigen::MatrixXd result = f.lu.solve(X);
  if (f.lu.info() != Eigen::Success || !result.allFinite()) return MA97_ERROR_NOT_FINITE;
  X = result;
  return 0;
}

// Only std::bad_alloc is turned into a flag; any other exception propagates to the caller.
template <class F>
int guarded(F&& f)
{
  try {
    return f();
  } catch (const std::bad_alloc&) {
    return MA97_ERROR_ALLOCATION;
  }
}

}  // namespace

extern "C" {

void ma97_default_control_d(ma97_control_d* control)
{
  if (!control) return;
  control->f_arrays = 0;
  control->multiplier = 1.1;
  control->scaling = 0;
  control->solve_blas3 = 0;
  control->solve_mf = 0;
  control->small = default_small;
}

void ma97_analyse_d(int /*check*/, int n, const int ptr[], const int row[], double /*val*/[], void** akeep,
                    const ma97_control_d* control, ma97_info_d* info, int /*order*/[])
{
  // The info struct is cleared so that counts from an earlier call do not linger.
  if (info) *info = ma97_info_d{};
  if (!akeep || !supported(control)) return fill_info(info, MA97_ERROR_ARGUMENT);
  // After this, a failed analysis leaves *akeep null.
  ma97_free_akeep_d(akeep);
  const int flag = guarded([&] {
    auto* a = new analysis;
    const int rc = analyse(n, ptr, row, *a, info);
    if (rc)
      delete a;
    else
      *akeep = a;
    return rc;
  });
  fill_info(info, flag);
}

void ma97_factor_d(int matrix_type, const int ptr[], const int row[], const double val[], void** akeep, void** fkeep,
                   const ma97_control_d* control, ma97_info_d* info, double /*scale*/[])
{
  // Only the flag is reset, so the matrix_outrange and matrix_dup counts from the analysis stay in
  // info.
  if (info) info->flag = 0;
  // Null handle pointers are an argument error; a missing analysis is a call-order error.
  if (!akeep || !*akeep || !fkeep) return fill_info(info, akeep && fkeep ? MA97_ERROR_CALL_ORDER : MA97_ERROR_ARGUMENT);
  if (!supported(control)) return fill_info(info, MA97_ERROR_ARGUMENT);
  // A failed factorisation leaves *fkeep null, which ma97_factor_solve_d checks before solving.
  ma97_free_fkeep_d(fkeep);
  const int flag = guarded([&] {
    auto* f = new factorisation;
    const int rc = factor(matrix_type, ptr, row, val, *static_cast<analysis*>(*akeep), *f, control, info);
    if (rc)
      delete f;
    else
      *fkeep = f;
    return rc;
  });
  fill_info(info, flag);
}

void ma97_solve_d(int job, int nrhs, double x[], int ldx, void** akeep, void** fkeep, const ma97_control_d* control,
                  ma97_info_d* info)
{
  if (!akeep || !*akeep || !fkeep || !*fkeep)
    return fill_info(info, akeep && fkeep ? MA97_ERROR_CALL_ORDER : MA97_ERROR_ARGUMENT);
  if (!supported(control)) return fill_info(info, MA97_ERROR_ARGUMENT);
  const int flag = guarded(
      [&] { return solve(job, nrhs, x, ldx, *static_cast<analysis*>(*akeep), *static_cast<factorisation*>(*fkeep)); });
  fill_info(info, flag);
}

void ma97_factor_solve_d(int matrix_type, const int ptr[], const int row[], const double val[], int nrhs, double x[],
                         int ldx, void** akeep, void** fkeep, const ma97_control_d* control, ma97_info_d* info,
                         double scale[])
{
  ma97_factor_d(matrix_type, ptr, row, val, akeep, fkeep, control, info, scale);
  if (!fkeep || !*fkeep) return;  // the factorisation failed (its flag is set)
  ma97_solve_d(0, nrhs, x, ldx, akeep, fkeep, control, info);
}

void ma97_free_akeep_d(void** akeep)
{
  if (!akeep || !*akeep) return;
  delete static_cast<analysis*>(*akeep);
  *akeep = nullptr;
}

void ma97_free_fkeep_d(void** fkeep)
{
  if (!fkeep || !*fkeep) return;
  delete static_cast<factorisation*>(*fkeep);
  *fkeep = nullptr;
}

void ma97_finalise_d(void** akeep, void** fkeep)
{
  ma97_free_fkeep_d(fkeep);
  ma97_free_akeep_d(akeep);
}

}  // extern "C"
