#pragma once
// Functions made of other functions: the concatenation `fcat` stacks the rows
// of several functions over the same variables; `sum` adds the weighted rows
// of one function into a scalar; `sumsqr` adds the squares of the weighted
// rows into a scalar least-squares energy whose second order is the
// Gauss-Newton matrix 2 (WJ)ᵀ(WJ). Built by the builders of
// base_qorin_func_opt (func_builders.hpp), which share the parts by
// std::shared_ptr. Everything structural is computed once: at construction,
// or, for the second order of `sum` and `sumsqr`, on first use.
#include "tools/solver/math_func.hpp"
#include "tools/solver/sparse_product.hpp"

#include <omp.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace qorin {
namespace math_func {

// The failure codes of the combinators below.
namespace combinator_code {
constexpr int part_failed = 1;     // fcat: a part failed, or a context of another kind
constexpr int sum_values = 557;    // sum: order 0
constexpr int sum_gradient = 569;  // sum: order 1
constexpr int sum_hessian = 579;   // sum: order 2
constexpr int sumsqr = 347;        // sumsqr: an evaluation failed
}  // namespace combinator_code

// The entry count of parts stacked one under another, count(i) giving part
// i's: dense only if every part is, a sum only if every part is sparse, else
// NNZ_NONE (0 parts: 0).
template <typename COUNT>
size_t stacked_nnz(size_t parts, COUNT count)
{
  if (parts == 0) return 0;
  const size_t first = count(0);
  if (first == NNZ_NONE || parts == 1) return first;
  size_t total = first;
  for (size_t i = 1; i < parts; ++i) {
    const size_t n = count(i);
    if (first == NNZ_DENSE) {
      if (n != NNZ_DENSE) return NNZ_NONE;
    } else {
      if (n == NNZ_DENSE || n == NNZ_NONE) return NNZ_NONE;
      total += n;
    }
  }
  return total;
}

// Parts (or rows) that one evaluation starts a team for: below this count
// they run in the calling thread.
constexpr int64_t parallel_parts = 64;

// Calls eval(i) for i in [0, n), each adding only into its own rows; 1 when
// any call returned non-zero (the others have run). From parallel_parts on
// the calls share the team. Fewer run as a plain loop, with no parallel
// region at all: a region whose if clause is false still makes a team of
// one, and a region opened inside that team is a nested one, which the
// runtime serves with threads it creates for it and ends after it, at every
// evaluation of a concatenation of a few concatenations.
template <typename EVAL>
int eval_parts(int64_t n, const EVAL& eval)
{
  int failed = 0;
  if (n < parallel_parts) {
    for (int64_t i = 0; i < n; ++i)
      if (eval(i) != 0) failed = 1;
    return failed;
  }
#pragma omp parallel for schedule(static)
  for (int64_t i = 0; i < n; ++i) {
    if (eval(i) != 0) {
#pragma omp atomic write
      failed = 1;
    }
  }
  return failed;
}

// Rows of the parts one after another: part i's row 0 lands at offsets[i].
// Evaluated without a context, the parts run in an OpenMP loop, each adding
// only into its own rows.
template <typename VAL_TYPE, typename INT_TYPE, typename FUNC_CONTAINER>
class fcat : public math_func_t<VAL_TYPE, INT_TYPE> {
 public:
  // One context per part (each possibly null), owned and deleted here.
  class catenated_func_ctx : public func_ctx {
   public:
    ~catenated_func_ctx() override
    {
      for (func_ctx* c : ctx) delete c;
    }
    std::vector<func_ctx*> ctx;
  };

  explicit fcat(const std::shared_ptr<FUNC_CONTAINER>& parts);

  size_t nx() const override;
  size_t nf() const override { return nf_; }
  // Dense only if all parts are dense in that order, sparse only if all are
  // sparse (the sum of their counts); mixed: no pattern (-2).
  size_t nnz(size_t order) const override;
  func_ctx* new_ctx(const VAL_TYPE* x) const override;
  // Without a context: parallel over the parts; 1 when a part failed (the
  // other parts have added theirs). With a context made by new_ctx: parts in
  // order, stopping with 1 at the first that fails; 1 for another context.
  int eval(size_t order, const VAL_TYPE* x, const coo2val_t<VAL_TYPE, INT_TYPE>& sink, func_ctx* ctx) const override;
  // The parts' tuples, each part's rows shifted by its offset; 1 when a part
  // fails.
  int patt(size_t order, coo_set<INT_TYPE>& set, const coo_l2g& l2g, func_ctx* ctx) const override;

  const std::vector<size_t>& offsets() const { return offsets_; }
  const std::shared_ptr<FUNC_CONTAINER>& parts() const { return parts_; }

 private:
  size_t nf_;
  std::vector<size_t> offsets_;
  std::shared_ptr<FUNC_CONTAINER> parts_;
};

// The rows of many functions of one type held by value, one after another:
// what fcat makes of a list of them (the same rows, patterns and values,
// evaluated in parallel the same way), without an allocation, a shared
// pointer and an offset per function. ROW: a function type whose objects can
// be copied (the residual rows of func_set.hpp and the like).
template <typename ROW>
class row_block : public math_func_t<double, int> {
 public:
  explicit row_block(std::vector<ROW> rows) : rows_(std::move(rows))
  {
    nf_ = 0;
    for (const ROW& r : rows_) {
      if (r.nf() != 1) single_ = false;
      nf_ += r.nf();
    }
    if (!single_) {
      offsets_.reserve(rows_.size());
      size_t at = 0;
      for (const ROW& r : rows_) {
        offsets_.push_back(at);
        at += r.nf();
      }
    }
  }

  size_t nx() const override { return rows_.empty() ? 0 : rows_.front().nx(); }
  size_t nf() const override { return nf_; }
  // As fcat's: dense only if every row is, sparse only if every row is.
  size_t nnz(size_t order) const override
  {
    return stacked_nnz(rows_.size(), [&](size_t i) { return rows_[i].nnz(order); });
  }
  // Every row adds only into its own slots: parallel over the rows, 1 when a
  // row failed.
  int eval(size_t order, const double* x, const coo2val_t<double, int>& sink, func_ctx* /*ctx*/) const override
  {
    return eval_parts(static_cast<int64_t>(rows_.size()), [&](int64_t i) {
      const coo2val_t<double, int> row_sink(sink.offset + offset(static_cast<size_t>(i)), sink.pat, sink.val);
      return rows_[static_cast<size_t>(i)].eval(order, x, row_sink, nullptr);
    });
  }
  // The rows' tuples one after another, in row order. From
  // parallel_pattern_rows rows on, runs of rows list theirs on the threads
  // into sets of their own, appended to `set` in the runs' order (a run
  // whose own set overflowed lists its tuples again into `set` itself, in
  // that order): the same tuples in the same places, the same count dropped.
  int patt(size_t order, coo_set<int>& set, const coo_l2g& l2g, func_ctx* /*ctx*/) const override
  {
    const int64_t n = static_cast<int64_t>(rows_.size());
    if (n < parallel_pattern_rows || set.kind != 'S' || omp_get_max_threads() < 2)
      return patt_rows(order, set, l2g, 0, n);
    const int64_t runs = (n + pattern_run_rows - 1) / pattern_run_rows;
    int status = 0;
#pragma omp parallel reduction(max : status)
    {
      coo_set<int> own(set.width, set.nf, set.nx, 'S', 0);
#pragma omp for ordered schedule(static, 1)
      for (int64_t r = 0; r < runs; ++r) {
        const int64_t from = r * pattern_run_rows, to = std::min(n, from + pattern_run_rows);
        size_t tuples = 0;
        for (int64_t i = from; i < to; ++i) {
          const size_t count = rows_[static_cast<size_t>(i)].nnz(order);
          if (count != NNZ_DENSE && count != NNZ_NONE) tuples += count;
        }
        if (own.buffer.size() < tuples * own.width) own.buffer.resize(tuples * own.width);
        own.used = own.dropped = 0;
        const int listed = patt_rows(order, own, l2g, from, to);
#pragma omp ordered
        {
          if (own.dropped > 0) {
            status = std::max(status, patt_rows(order, set, l2g, from, to));
          } else {
            status = std::max(status, listed);
            const size_t kept = std::min(own.used, set.buffer.size() - set.used);
            std::copy(own.buffer.begin(), own.buffer.begin() + static_cast<std::ptrdiff_t>(kept),
                      set.buffer.begin() + static_cast<std::ptrdiff_t>(set.used));
            set.used += kept;
            set.dropped += (own.used - kept) / own.width;
          }
        }
      }
    }
    return status;
  }

 private:
  static constexpr int64_t parallel_pattern_rows = 1 << 14;
  static constexpr int64_t pattern_run_rows = 4096;

  int patt_rows(size_t order, coo_set<int>& set, const coo_l2g& l2g, int64_t from, int64_t to) const
  {
    int status = 0;
    for (int64_t i = from; i < to; ++i) {
      const coo_l2g row_map(l2g.offset + offset(static_cast<size_t>(i)));
      if (rows_[static_cast<size_t>(i)].patt(order, set, row_map, nullptr) != 0) status = 1;
    }
    return status;
  }
  int64_t offset(size_t i) const { return static_cast<int64_t>(single_ ? i : offsets_[i]); }

  std::vector<ROW> rows_;
  size_t nf_;
  bool single_ = true;           // every row one row: row i is at i
  std::vector<size_t> offsets_;  // else the first row of each
};

// Σ_r w_r f_r with gradient Σ w_r ∇f_r and Hessian Σ w_r ∇²f_r (null weights:
// all 1). Needs the patterns of orders 0, 1 and 2 of the summed function;
// without the order-2 one the sum has no Hessian (nnz(2) = -2).
template <typename VAL_TYPE = double, typename INT_TYPE = int>
class sum : public math_func_t<VAL_TYPE, INT_TYPE> {
 public:
  sum(const std::shared_ptr<math_func_t<VAL_TYPE, INT_TYPE>>& inner,
      const std::shared_ptr<std::vector<VAL_TYPE>>& weights);

  size_t nx() const override { return inner_->nx(); }
  size_t nf() const override { return 1; }
  size_t nnz(size_t order) const override;
  // 557, 569 or 579 when the summed function fails (or lacks the pattern) in
  // order 0, 1 or 2; nothing is added then.
  int eval(size_t order, const VAL_TYPE* x, const coo2val_t<VAL_TYPE, INT_TYPE>& sink, func_ctx* ctx) const override;
  int patt(size_t order, coo_set<INT_TYPE>& set, const coo_l2g& l2g, func_ctx* ctx) const override;

  // The Hessian pattern over the distinct variable pairs (nf = nx = nx()).
  const std::shared_ptr<coo_pat<INT_TYPE>>& hessian_pattern() const
  {
    make_second_order();
    return hes_;
  }
  const std::shared_ptr<math_func_t<VAL_TYPE, INT_TYPE>>& inner() const { return inner_; }
  const std::shared_ptr<std::vector<VAL_TYPE>>& weights() const { return weights_; }
  bool usable() const { return usable_; }

 private:
  // The order-2 patterns, made on first use: a caller that assembles the
  // second order from the summed parts itself never pays for them.
  void make_second_order() const;

  std::shared_ptr<math_func_t<VAL_TYPE, INT_TYPE>> inner_;
  std::shared_ptr<std::vector<VAL_TYPE>> weights_;
  mutable std::shared_ptr<coo_pat<INT_TYPE>> pat_[3];
  mutable std::shared_ptr<coo_pat<INT_TYPE>> hes_;
  mutable std::once_flag second_order_;
  bool usable_;
};

// Σ_r (w_r f_r)², gradient 2 (WJ)ᵀ(WF), second order the Gauss-Newton matrix
// 2 (WJ)ᵀ(WJ) (no second derivatives of f), both triangles. Needs the
// patterns of orders 0 and 1 of f.
template <typename VAL_TYPE = double, typename INT_TYPE = int>
class sumsqr : public math_func_t<VAL_TYPE, INT_TYPE> {
 public:
  sumsqr(const std::shared_ptr<math_func_t<VAL_TYPE, INT_TYPE>>& inner,
         const std::shared_ptr<std::vector<VAL_TYPE>>& weights);

  size_t nx() const override { return inner_->nx(); }
  size_t nf() const override { return 1; }
  size_t nnz(size_t order) const override;
  // 347 when f's evaluation fails (or f lacks a needed pattern); nothing is
  // added then.
  int eval(size_t order, const VAL_TYPE* x, const coo2val_t<VAL_TYPE, INT_TYPE>& sink, func_ctx* ctx) const override;
  int patt(size_t order, coo_set<INT_TYPE>& set, const coo_l2g& l2g, func_ctx* ctx) const override;

  // Jᵀ's structure (nx rows, one column per row of f; entry p is position p
  // of f's Jacobian pattern; rows ascending within a column) and the
  // structure of JᵀJ (made on first use, empty when it would pass the index
  // type). Their value arrays are released.
  const sparse::csc<VAL_TYPE, INT_TYPE>& JT() const { return JT_; }
  const sparse::csc<VAL_TYPE, INT_TYPE>& JTJ() const
  {
    make_JTJ();
    return JTJ_;
  }
  bool usable() const { return usable_; }

  // Adds the second order, times *weight (null: 1), into the lower triangle
  // of an nx x nx symmetric matrix in compressed columns (column c: rows >= c,
  // ascending; every pair of variables of one row of f stored), as eval(2)
  // into a weighted sum would: the part's sums are made in `scratch` (resized
  // to the matrix's entries) and then added. 0, or 347 when f's evaluation
  // fails or a pair is missing from the matrix.
  int add_lower_second_order(const VAL_TYPE* x, const VAL_TYPE* weight, const INT_TYPE* col_ptr, const INT_TYPE* rows,
                             VAL_TYPE* values, std::vector<VAL_TYPE>& scratch) const;

 private:
  // Row values of f at x in F (nf entries, weighted); false on failure.
  bool weighted_rows(const VAL_TYPE* x, std::vector<VAL_TYPE>& F) const;
  // The weighted Jacobian at x in Jᵀ's layout; false on failure.
  bool weighted_jacobian(const VAL_TYPE* x, std::vector<VAL_TYPE>& V) const;
  // Makes JᵀJ's structure once; false when it would pass the index type.
  bool make_JTJ() const;

  std::shared_ptr<math_func_t<VAL_TYPE, INT_TYPE>> inner_;
  std::shared_ptr<std::vector<VAL_TYPE>> weights_;
  sparse::csc<VAL_TYPE, INT_TYPE> JT_;
  mutable sparse::csc<VAL_TYPE, INT_TYPE> JTJ_;
  mutable std::once_flag JTJ_once_;
  mutable bool JTJ_made_ = false;
  std::shared_ptr<coo_pat<INT_TYPE>> pat_[2];
  bool usable_;
};

typedef std::vector<std::shared_ptr<math_func_t<double, int>>> func_list;

extern template class fcat<double, int, func_list>;
extern template class sum<double, int>;
extern template class sumsqr<double, int>;

}  // namespace math_func
}  // namespace qorin
