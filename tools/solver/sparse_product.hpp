#pragma once
// Sparse products A·Aᵀ for a matrix A given by columns (with A = Jᵀ, one
// column per residual row, this is JᵀJ): the compressed-column matrix, a
// column accumulator with the structural product and its conversion, and
// the numeric product over a fixed pattern.
#include "matrix/matrix.hpp"

#include <cstddef>
#include <utility>
#include <vector>

namespace qorin {
namespace sparse {

// Compressed columns: the entries of column c are ptr(c) .. ptr(c + 1) - 1,
// with their row indices in idx and values in val.
template <typename VAL_TYPE = double, typename INT_TYPE = int>
class csc {
 public:
  INT_TYPE rows = 0;
  pelmora::matrix::matrix<INT_TYPE> ptr;
  pelmora::matrix::matrix<INT_TYPE> idx;
  pelmora::matrix::matrix<VAL_TYPE> val;
  size_t cols() const { return ptr.size() > 0 ? static_cast<size_t>(ptr.size()) - 1 : 0; }
};

struct map_by_sorted_vector {};

template <typename VAL_TYPE, typename INT_TYPE, typename MAP_TAG>
class map_vec;

// One accumulator column: (row, value) pairs in ascending row order, each row
// once.
template <typename VAL_TYPE, typename INT_TYPE>
class map_vec<VAL_TYPE, INT_TYPE, map_by_sorted_vector> {
 public:
  // The value of `row`, inserted as 0 when absent.
  VAL_TYPE& operator[](INT_TYPE row);
  std::vector<std::pair<INT_TYPE, VAL_TYPE>> data;
};

// Column accumulator: a row count and one sorted column per column.
template <typename VAL_TYPE = double, typename INT_TYPE = int, typename MAP_TAG = map_by_sorted_vector>
class csc_by_vm {
 public:
  csc_by_vm(INT_TYPE n_rows = 0, size_t n_cols = 0) : rows(n_rows), cols(n_cols) {}
  INT_TYPE rows;
  std::vector<map_vec<VAL_TYPE, INT_TYPE, MAP_TAG>> cols;
};

// Adds A·Aᵀ into the accumulator, which holds one column per row of A: for
// every column k of A and every pair of its entries (r_i, a_i), (r_j, a_j),
// a_i·a_j is added at row r_j of column r_i (both triangles). Contributions
// to one slot are added in ascending k, after what the slot held before.
template <typename VAL_TYPE, typename INT_TYPE, typename MAP_TAG>
csc_by_vm<VAL_TYPE, INT_TYPE, MAP_TAG>& acc_AAT(const csc<VAL_TYPE, INT_TYPE>& A,
                                                csc_by_vm<VAL_TYPE, INT_TYPE, MAP_TAG>& acc);

// The accumulator in compressed-column form; arrays keep their storage when
// their length does not change.
template <typename VAL_TYPE, typename INT_TYPE, typename MAP_TAG>
csc<VAL_TYPE, INT_TYPE>& convert(const csc_by_vm<VAL_TYPE, INT_TYPE, MAP_TAG>& acc, csc<VAL_TYPE, INT_TYPE>& target);

extern template class map_vec<double, int, map_by_sorted_vector>;
extern template csc_by_vm<double, int, map_by_sorted_vector>& acc_AAT(
    const csc<double, int>& A, csc_by_vm<double, int, map_by_sorted_vector>& acc);
extern template csc<double, int>& convert(const csc_by_vm<double, int, map_by_sorted_vector>& acc,
                                          csc<double, int>& target);

}  // namespace sparse

namespace math_func {
namespace for_qorin_sparse {

// A compressed-column matrix over arrays it does not own.
template <typename VAL_TYPE = double, typename INT_TYPE = int>
struct ptr_csc {
  const INT_TYPE* ptr;
  const INT_TYPE* idx;
  VAL_TYPE* val;
  size_t rows, cols, nnz;
};

// The values of A·Aᵀ into AAT's value array over AAT's pattern, which must
// hold every entry of the product and be symmetric. Only the upper triangle
// (row <= column) is computed; with `stop_early` the walk over a column of A
// ends at the first row above the current one (rows ascend in a column).
// Mode 0 then mirrors the upper triangle into the lower one (reporting
// "error: " and the value of a lower entry that was not 0), mode -1 prints
// "not support currently." and changes nothing, any other mode leaves the
// lower triangle at 0.
template <typename VAL_TYPE, typename INT_TYPE>
void fast_AAT(const ptr_csc<VAL_TYPE, INT_TYPE>& A, ptr_csc<VAL_TYPE, INT_TYPE>& AAT, bool stop_early, int mode);

extern template void fast_AAT(const ptr_csc<double, int>& A, ptr_csc<double, int>& AAT, bool stop_early, int mode);

}  // namespace for_qorin_sparse
}  // namespace math_func
}  // namespace qorin
