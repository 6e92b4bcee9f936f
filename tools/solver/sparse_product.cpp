/*
 * Implements the sorted-vector accumulator column, the structural A·Aᵀ product into such columns,
 * their conversion to compressed columns, and a numeric A·Aᵀ over a fixed pattern. acc_AAT first
 * transposes A's entries, listing for each row r the columns k that hold it and the entry's index.
 * Each accumulator column can then be summed on its own thread in a dense work array. convert lays
 * the accumulator's columns end to end. fast_AAT needs AAT's pattern already built and fills only
 * its values, upper triangle first.
 */
#include "tools/solver/sparse_product.hpp"

#include <algorithm>
#include <iostream>

namespace qorin {
namespace sparse {

template <typename VAL_TYPE, typename INT_TYPE>
VAL_TYPE& map_vec<VAL_TYPE, INT_TYPE, map_by_sorted_vector>::operator[](INT_TYPE row)
{
  // Binary search in the sorted pairs. An absent row is inserted at its place, which keeps the
  // order but shifts every later pair.
  auto it = std::lower_bound(data.begin(), data.end(), row,
                             [](const std::pair<INT_TYPE, VAL_TYPE>& e, INT_TYPE r) { return e.first < r; });
  if (it == data.end() || it->first != row) it = data.insert(it, std::make_pair(row, VAL_TYPE(0)));
  return it->second;
}

// Column r of A·Aᵀ is the sum over the columns k of A that hold row r of
// A(r, k)·A(:, k). The columns holding each row are listed once (ascending
// k), then every accumulator column is summed in a dense work array, in
// parallel over the accumulator columns; a slot receives its contributions
// in the same order as by walking k, i and j in turn.
template <typename VAL_TYPE, typename INT_TYPE, typename MAP_TAG>
csc_by_vm<VAL_TYPE, INT_TYPE, MAP_TAG>& acc_AAT(const csc<VAL_TYPE, INT_TYPE>& A,
                                                csc_by_vm<VAL_TYPE, INT_TYPE, MAP_TAG>& acc)
{
  const size_t ncols = A.cols();
  const size_t n = acc.cols.size();
  if (ncols == 0 || n == 0) return acc;
  const INT_TYPE* ptr = A.ptr.data();
  const INT_TYPE* idx = A.idx.data();
  const VAL_TYPE* val = A.val.data();
  // Entries whose row has no accumulator column are skipped throughout.
  const auto in_range = [n](INT_TYPE r) { return r >= 0 && static_cast<size_t>(r) < n; };

  // This is a counting sort by row: tptr[r + 1] counts row r's entries, and the prefix sum turns
  // the counts into start offsets. For example, counts {2, 1} give tptr {0, 2, 3}.
  std::vector<size_t> tptr(n + 1, 0);
  for (size_t e = 0; e < static_cast<size_t>(ptr[ncols]); ++e)
    if (in_range(idx[e])) ++tptr[static_cast<size_t>(idx[e]) + 1];
  for (size_t r = 0; r < n; ++r) tptr[r + 1] += tptr[r];
  std::vector<size_t> tent(tptr[n]);
  std::vector<INT_TYPE> tcol(tptr[n]);
  {
    std::vector<size_t> cursor(tptr.begin(), tptr.end() - 1);
    // Walking k in ascending order fills each row's list in ascending k, which fixes the order of
    // the sums below.
    for (size_t k = 0; k < ncols; ++k)
      for (INT_TYPE e = ptr[k]; e < ptr[k + 1]; ++e) {
        if (!in_range(idx[e])) continue;
        const size_t t = cursor[static_cast<size_t>(idx[e])]++;
        tent[t] = static_cast<size_t>(e);
        tcol[t] = static_cast<INT_TYPE>(k);
      }
  }

#pragma omp parallel if (tptr[n] >= 4096)
  {
    std::vector<VAL_TYPE> work;
    std::vector<char> mark;
    std::vector<INT_TYPE> rows;
#pragma omp for schedule(dynamic, 256)
    for (size_t c = 0; c < n; ++c) {
      if (tptr[c] == tptr[c + 1]) continue;
      // Each thread allocates its dense arrays once, at its first non-empty column. mark is
      // cleared for every touched row after each column, so it starts every column all clear.
      if (work.empty()) {
        work.assign(n, VAL_TYPE(0));
        mark.assign(n, 0);
      }
      auto& column = acc.cols[c].data;
      rows.clear();
      // What the column held before is loaded first, so the new contributions are added after it.
      for (const auto& e : column) {
        work[static_cast<size_t>(e.first)] = e.second;
        mark[static_cast<size_t>(e.first)] = 1;
        rows.push_back(e.first);
      }
      // For each column k holding row c with value a_i, every row j of that column receives
      // a_i·A(j, k).
      for (size_t t = tptr[c]; t < tptr[c + 1]; ++t) {
        const VAL_TYPE a_i = val[tent[t]];
        const INT_TYPE k = tcol[t];
        for (INT_TYPE j = ptr[k]; j < ptr[k + 1]; ++j) {
          if (!in_range(idx[j])) continue;
          const size_t r = static_cast<size_t>(idx[j]);
          if (!mark[r]) {
            mark[r] = 1;
            work[r] = VAL_TYPE(0);
            rows.push_back(idx[j]);
          }
          work[r] = work[r] + a_i * val[j];
        }
      }
      // The rows were collected in order of first touch; sorting restores the column's ascending
      // order.
      std::sort(rows.begin(), rows.end());
      column.resize(rows.size());
      for (size_t q = 0; q < rows.size(); ++q) {
        const size_t r = static_cast<size_t>(rows[q]);
        column[q] = std::make_pair(rows[q], work[r]);
        mark[r] = 0;
      }
    }
  }
  return acc;
}

template <typename VAL_TYPE, typename INT_TYPE, typename MAP_TAG>
csc<VAL_TYPE, INT_TYPE>& convert(const csc_by_vm<VAL_TYPE, INT_TYPE, MAP_TAG>& acc, csc<VAL_TYPE, INT_TYPE>& target)
{
  const size_t ncols = acc.cols.size();
  target.rows = acc.rows;
  target.ptr.resize(static_cast<pelmora::matrix::size_type>(ncols + 1));
  target.ptr(0) = 0;
  // The column pointers are the running sum of the columns' lengths.
  for (size_t c = 0; c < ncols; ++c) target.ptr(c + 1) = static_cast<INT_TYPE>(target.ptr(c) + acc.cols[c].data.size());
  const pelmora::matrix::size_type nnz = target.ptr(ncols);
  target.idx.resize(nnz);
  target.val.resize(nnz);
  for (size_t c = 0; c < ncols; ++c) {
    size_t e = static_cast<size_t>(target.ptr(c));
    for (const auto& p : acc.cols[c].data) {
      target.idx(e) = p.first;
      target.val(e) = p.second;
      ++e;
    }
  }
  return target;
}

template class map_vec<double, int, map_by_sorted_vector>;
template csc_by_vm<double, int, map_by_sorted_vector>& acc_AAT(const csc<double, int>& A,
                                                               csc_by_vm<double, int, map_by_sorted_vector>& acc);
template csc<double, int>& convert(const csc_by_vm<double, int, map_by_sorted_vector>& acc, csc<double, int>& target);

}  // namespace sparse

namespace math_func {
namespace for_qorin_sparse {

namespace {

// Slot of `row` in column c of a compressed pattern, or -1.
template <typename VAL_TYPE, typename INT_TYPE>
int64_t find_in_column(const ptr_csc<VAL_TYPE, INT_TYPE>& M, INT_TYPE c, INT_TYPE row)
{
  const INT_TYPE* b = M.idx + M.ptr[c];
  const INT_TYPE* e = M.idx + M.ptr[c + 1];
  const INT_TYPE* q = std::lower_bound(b, e, row);
  // The slot is an index into the whole idx/val arrays, not into the column.
  return (q != e && *q == row) ? static_cast<int64_t>(q - M.idx) : -1;
}

}  // namespace

template <typename VAL_TYPE, typename INT_TYPE>
void fast_AAT(const ptr_csc<VAL_TYPE, INT_TYPE>& A, ptr_csc<VAL_TYPE, INT_TYPE>& AAT, bool stop_early, int mode)
{
  if (mode == -1) {
    std::cerr << "not support currently." << std::endl;
    return;
  }
  // Values are summed from 0, so any slot the product does not reach stays 0.
  std::fill(AAT.val, AAT.val + AAT.nnz, VAL_TYPE(0));
  const int ncols = static_cast<int>(A.cols);
  for (int k = 0; k < ncols; ++k) {
    for (INT_TYPE i = A.ptr[k]; i < A.ptr[k + 1]; ++i) {
      const INT_TYPE ri = A.idx[i];
      for (INT_TYPE j = A.ptr[k]; j < A.ptr[k + 1]; ++j) {
        const INT_TYPE rj = A.idx[j];
        // Only rows at or above ri are summed, which gives the upper triangle: column ri, row rj
        // <= ri. Rows ascend within a column, so stop_early can break at the first larger one.
        if (rj > ri) {
          if (stop_early) break;
          continue;
        }
        // A product entry with no slot in AAT's pattern is dropped.
        const int64_t slot = find_in_column(AAT, ri, rj);
        if (slot >= 0) AAT.val[slot] += A.val[j] * A.val[i];
      }
    }
  }
  if (mode != 0) return;
  // Each strictly lower entry copies its mirror from the upper triangle, or becomes 0 when the
  // mirror is missing.
  for (size_t c = 0; c < AAT.cols; ++c) {
    for (INT_TYPE e = AAT.ptr[c]; e < AAT.ptr[c + 1]; ++e) {
      const INT_TYPE r = AAT.idx[e];
      if (static_cast<size_t>(r) <= c) continue;
      if (AAT.val[e] != 0) std::cerr << "error: " << AAT.val[e] << std::endl;
      const int64_t mirror = find_in_column(AAT, r, static_cast<INT_TYPE>(c));
      AAT.val[e] = mirror >= 0 ? AAT.val[mirror] : VAL_TYPE(0);
    }
  }
}

template void fast_AAT(const ptr_csc<double, int>& A, ptr_csc<double, int>& AAT, bool stop_early, int mode);

}  // namespace for_qorin_sparse
}  // namespace math_func
}  // namespace qorin
