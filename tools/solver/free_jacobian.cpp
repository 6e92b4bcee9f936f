/*
 * Builds, once, the compressed-column structure of a function's Jacobian restricted to chosen
 * columns, then rewrites its values in place at each evaluation. make_pattern must run before
 * build, which dereferences pattern_, and build before update, which relies on slot_ and J's
 * arrays. Both passes of build and the scatter in update walk the pattern through for_each_entry
 * in position order. slot_ links each pattern position to its entry of J.
 */
#include "tools/solver/free_jacobian.hpp"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <iostream>

namespace tolv::solver {
namespace {

using qorin::math_func::coo_pat;

// Calls visit(position, row, column) for every position of a Jacobian
// pattern in position order, which groups the positions by ascending row.
template <class VISIT>
void for_each_entry(const coo_pat<int>& pattern, VISIT&& visit)
{
  // Row-compressed kind: positions ptr[r] to ptr[r + 1] belong to row r, and last[p] is the column
  // of position p.
  if (pattern.kind == 'P') {
    const auto& ptr = pattern.csc->ptr;
    const auto& last = pattern.csc->last;
    for (size_t r = 0; r + 1 < ptr.size(); ++r)
      for (int p = ptr[r]; p < ptr[r + 1]; ++p) visit(static_cast<size_t>(p), static_cast<int>(r), last[p]);
  } else if (pattern.kind == 'S') {
    // Coordinate kind: idx holds the nnz row indices, followed by the nnz column indices.
    const int* rows = pattern.coo->idx.data();
    const int* cols = rows + pattern.nnz;
    for (size_t p = 0; p < pattern.nnz; ++p) visit(p, rows[p], cols[p]);
  } else {
    // Any other kind is asked position by position; a position for which the call returns false is
    // skipped.
    int tuple[2];
    for (size_t p = 0; p < pattern.nnz; ++p)
      if (pattern(p, tuple)) visit(p, tuple[0], tuple[1]);
  }
}

}  // namespace

int free_jacobian::make_pattern(const qorin::math_func::math_func_t<double, int>& f)
{
  pattern_.reset(qorin::math_func::patt<int>(f, 1));
  if (!pattern_) {
    std::cerr << "-- [ ERROR ] the func gives no Jacobian pattern." << std::endl;
    return free_jacobian_code::no_pattern;
  }
  return 0;
}

int free_jacobian::build(const std::vector<size_t>& column_of, size_t n_columns)
{
  const coo_pat<int>& pattern = *pattern_;

  // Column counts, then each column's rows in position order: ascending, and
  // each (row, column) once since a pattern lists every entry once.
  std::vector<int64_t> next(n_columns + 1, 0);
  // Counts are stored one slot ahead so that the prefix sum turns them into start offsets: counts
  // 2, 0, 3 give next = 0, 2, 2, 5.
  for_each_entry(pattern, [&](size_t, int, int c) {
    if (column_of[c] != left_out) ++next[column_of[c] + 1];
  });
  for (size_t j = 0; j < n_columns; ++j) next[j + 1] += next[j];
  const int64_t nnz = next[n_columns];
  if (nnz > INT_MAX || pattern.nf > static_cast<size_t>(INT_MAX)) {
    std::cerr << "-- [ ERROR ] the Jacobian is too large for 32-bit indices." << std::endl;
    return free_jacobian_code::too_large;
  }
  J.resize(static_cast<Eigen::Index>(pattern.nf), static_cast<Eigen::Index>(n_columns));
  J.resizeNonZeros(static_cast<Eigen::Index>(nnz));
  int* outer = J.outerIndexPtr();
  int* inner = J.innerIndexPtr();
  for (size_t j = 0; j <= n_columns; ++j) outer[j] = static_cast<int>(next[j]);
  std::fill(J.valuePtr(), J.valuePtr() + nnz, 1.0);
  slot_.assign(pattern.nnz, -1);
  // next[j] now serves as column j's write cursor, so rows land in position order, which is
  // ascending.
  for_each_entry(pattern, [&](size_t p, int r, int c) {
    if (column_of[c] == left_out) return;
    const int64_t at = next[column_of[c]]++;
    inner[at] = r;
    slot_[p] = static_cast<int>(at);
  });
  return 0;
}

void free_jacobian::update(const qorin::math_func::math_func_t<double, int>& f, const double* x, const double* w)
{
  const size_t nnz = pattern_->nnz;
  std::vector<double> values(nnz, 0.0);
  const qorin::math_func::coo2val_t<double, int> sink(0, pattern_.get(), values.data());
  // values is filled in pattern position order, which is the index that slot_ uses.
  f.eval(1, x, sink, nullptr);

  double* entries = J.valuePtr();
  const int* rows = J.innerIndexPtr();
  const int* slot = slot_.data();
  const int64_t count = static_cast<int64_t>(nnz);
  // Each position owns one entry of J: no two threads write the same memory.
#pragma omp parallel for schedule(static) if (count > 50000)
  for (int64_t p = 0; p < count; ++p) {
    const int s = slot[p];
    // The weight is picked by the entry's row, that is, the function's output index.
    if (s >= 0) entries[s] = w ? values[p] * w[rows[s]] : values[p];
  }
}

}  // namespace tolv::solver
