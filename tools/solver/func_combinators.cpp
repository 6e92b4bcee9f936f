/*
 * Implements the three combinators over inner functions shared through shared pointers. fcat
 * stacks its parts by shifting each part's sink offset and pattern map by a row offset computed
 * once at construction. sum and sumsqr evaluate their inner function into private buffers laid out
 * by its own patterns, then fold those buffers into the caller's single row. Structure that may
 * never be needed (the order-2 pattern of sum and the JᵀJ structure of sumsqr) is built under
 * std::call_once on first request, so concurrent const calls share one build. When weights are
 * short or a needed pattern is missing, construction sets usable_ to false, and every later
 * evaluation returns its failure code without adding anything.
 */
#include "tools/solver/func_combinators.hpp"

#include <algorithm>
#include <iostream>
#include <limits>

namespace qorin {
namespace math_func {

// ---------------------------------------------------------------------------
// fcat

template <typename VAL_TYPE, typename INT_TYPE, typename FUNC_CONTAINER>
fcat<VAL_TYPE, INT_TYPE, FUNC_CONTAINER>::fcat(const std::shared_ptr<FUNC_CONTAINER>& parts) : nf_(0), parts_(parts)
{
  offsets_.reserve(parts_->size());
  for (const auto& f : *parts_) {
    // offsets_[i] counts the rows before part i: parts of 2, 3 and 1 rows give offsets 0, 2, 5 and
    // nf_ 6.
    offsets_.push_back(nf_);
    nf_ += f->nf();
  }
}

template <typename VAL_TYPE, typename INT_TYPE, typename FUNC_CONTAINER>
size_t fcat<VAL_TYPE, INT_TYPE, FUNC_CONTAINER>::nx() const
{
  // The first part's variable count stands for all parts; an empty list has no variables.
  return parts_->empty() ? 0 : parts_->front()->nx();
}

template <typename VAL_TYPE, typename INT_TYPE, typename FUNC_CONTAINER>
size_t fcat<VAL_TYPE, INT_TYPE, FUNC_CONTAINER>::nnz(size_t order) const
{
  return stacked_nnz(parts_->size(), [&](size_t i) { return (*parts_)[i]->nnz(order); });
}

template <typename VAL_TYPE, typename INT_TYPE, typename FUNC_CONTAINER>
func_ctx* fcat<VAL_TYPE, INT_TYPE, FUNC_CONTAINER>::new_ctx(const VAL_TYPE* x) const
{
  auto* c = new catenated_func_ctx;
  c->ctx.reserve(parts_->size());
  // Contexts are made in part order, so ctx[i] belongs to parts[i]; eval relies on this and checks
  // only the count.
  for (const auto& f : *parts_) c->ctx.push_back(f->new_ctx(x));
  return c;
}

template <typename VAL_TYPE, typename INT_TYPE, typename FUNC_CONTAINER>
int fcat<VAL_TYPE, INT_TYPE, FUNC_CONTAINER>::eval(size_t order, const VAL_TYPE* x,
                                                   const coo2val_t<VAL_TYPE, INT_TYPE>& sink, func_ctx* ctx) const
{
  const auto& parts = *parts_;
  const int64_t n = static_cast<int64_t>(parts.size());
  if (ctx) {
    // A context that was not made by an fcat of this type fails here instead of being handed on to
    // the parts.
    auto* cc = dynamic_cast<catenated_func_ctx*>(ctx);
    if (!cc || cc->ctx.size() != parts.size()) return combinator_code::part_failed;
    for (int64_t i = 0; i < n; ++i) {
      // Only the sink's offset changes, so part i's row 0 lands at offsets_[i] below the caller's
      // own offset, while the pattern and value array stay shared.
      const coo2val_t<VAL_TYPE, INT_TYPE> part_sink(sink.offset + static_cast<int64_t>(offsets_[i]), sink.pat,
                                                    sink.val);
      // With contexts the parts run in sequence and stop at the first failure; earlier parts have
      // already added their values.
      if (parts[i]->eval(order, x, part_sink, cc->ctx[i]) != 0) return combinator_code::part_failed;
    }
    return 0;
  }
  // Each part adds only at positions of its own rows, so the threads write
  // distinct slots of the one value array. A short list runs in the calling
  // thread: a team costs more than a few parts, and parts that are
  // concatenations themselves then get the team.
  return eval_parts(n, [&](int64_t i) {
    const coo2val_t<VAL_TYPE, INT_TYPE> part_sink(sink.offset + static_cast<int64_t>(offsets_[i]), sink.pat, sink.val);
    return parts[i]->eval(order, x, part_sink, nullptr);
  });
}

template <typename VAL_TYPE, typename INT_TYPE, typename FUNC_CONTAINER>
int fcat<VAL_TYPE, INT_TYPE, FUNC_CONTAINER>::patt(size_t order, coo_set<INT_TYPE>& set, const coo_l2g& l2g,
                                                   func_ctx* /*ctx*/) const
{
  int status = 0;
  // Every part is listed even after one fails, so the set receives all tuples that can be listed;
  // status only records that some part failed.
  for (size_t i = 0; i < parts_->size(); ++i) {
    const coo_l2g part_map(l2g.offset + static_cast<int64_t>(offsets_[i]));
    if ((*parts_)[i]->patt(order, set, part_map, nullptr) != 0) status = 1;
  }
  return status;
}

// ---------------------------------------------------------------------------
// Helpers of sum and sumsqr

namespace {

template <typename INT_TYPE>
std::shared_ptr<coo_pat<INT_TYPE>> shared_pattern(const math_func& f, size_t order)
{
  // Takes ownership of the pattern that patt builds for this order; a null result stays null,
  // which the callers read as a missing pattern.
  return std::shared_ptr<coo_pat<INT_TYPE>>(patt<INT_TYPE>(f, order));
}

// Weights shorter than the rows they weight would be read out of range.
template <typename VAL_TYPE>
bool weights_fit(const char* who, const std::shared_ptr<std::vector<VAL_TYPE>>& weights, size_t rows)
{
  // Null weights mean all 1, so they always fit; extra weights beyond the row count are accepted
  // and never read.
  if (!weights || weights->size() >= rows) return true;
  std::cerr << "-- [ ERROR: " << who << " ] " << weights->size() << " weights for " << rows << " rows" << std::endl;
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// sum

template <typename VAL_TYPE, typename INT_TYPE>
sum<VAL_TYPE, INT_TYPE>::sum(const std::shared_ptr<math_func_t<VAL_TYPE, INT_TYPE>>& inner,
                             const std::shared_ptr<std::vector<VAL_TYPE>>& weights)
    : inner_(inner), weights_(weights)
{
  // Orders 0 and 1 are fetched eagerly; order 2 waits for make_second_order.
  for (size_t k = 0; k < 2; ++k) pat_[k] = shared_pattern<INT_TYPE>(*inner_, k);
  // Problems are only logged: the object is still built, and eval returns its code while usable_
  // is false.
  usable_ = weights_fit("sum", weights_, inner_->nf());
  for (size_t k = 0; k < 2; ++k)
    if (!pat_[k]) {
      std::cerr << "-- [ ERROR: sum ] the summed function has no pattern of order " << k << std::endl;
      usable_ = false;
    }
}

template <typename VAL_TYPE, typename INT_TYPE>
void sum<VAL_TYPE, INT_TYPE>::make_second_order() const
{
  // A build that finds no pattern is not retried: after the first call, pat_[2] or hes_ stays null
  // for good, and nnz(2) reports no pattern.
  std::call_once(second_order_, [this] {
    pat_[2] = shared_pattern<INT_TYPE>(*inner_, 2);
    if (!pat_[2]) return;
    const size_t n = inner_->nx();
    // A dense order-2 pattern means any pair of variables may occur, so the Hessian is taken as
    // dense nx by nx without listing pairs.
    if (pat_[2]->kind == 'D') {
      // Every pair of variables, as a dense pattern has them.
      hes_ = std::make_shared<coo_pat_dense<INT_TYPE>>(2, n, n);
      return;
    }
    coo_set<INT_TYPE> pairs(2, n, n, 'S', pat_[2]->nnz);
    // Order-2 tuples are (row, i, j); t + 1 drops the row, so the pairs of all inner rows are
    // collected into one nx by nx set.
    for_each_entry(*pat_[2], [&](size_t, const INT_TYPE* t) { pairs.add(t + 1); });
    hes_.reset(pairs.get_coo_pat());
  });
}

template <typename VAL_TYPE, typename INT_TYPE>
size_t sum<VAL_TYPE, INT_TYPE>::nnz(size_t order) const
{
  // The scalar's value and gradient are reported as dense; only order 2 has a sparse count.
  if (order != 2) return NNZ_DENSE;
  make_second_order();
  return hes_ ? hes_->nnz : NNZ_NONE;
}

template <typename VAL_TYPE, typename INT_TYPE>
int sum<VAL_TYPE, INT_TYPE>::eval(size_t order, const VAL_TYPE* x, const coo2val_t<VAL_TYPE, INT_TYPE>& sink,
                                  func_ctx* /*ctx*/) const
{
  static const int codes[3] = {combinator_code::sum_values, combinator_code::sum_gradient,
                               combinator_code::sum_hessian};
  // Orders above 2 add nothing and succeed.
  if (order > 2) return 0;
  if (order == 2) make_second_order();
  if (!usable_ || !pat_[order] || (order == 2 && !hes_)) return codes[order];
  const coo_pat<INT_TYPE>& pat = *pat_[order];
  // The inner function writes into a zeroed private buffer at offset 0 in its own pattern, so T[p]
  // is the value at pattern position p, whatever the caller's layout is.
  std::vector<VAL_TYPE> T(pat.nnz, VAL_TYPE(0));
  if (inner_->eval(order, x, coo2val_t<VAL_TYPE, INT_TYPE>(0, &pat, T.data()), nullptr) != 0) return codes[order];
  const std::vector<VAL_TYPE>* w = weights_.get();
  if (order == 0) {
    // Weighted by the row of each position (the position itself for a dense
    // value pattern).
    VAL_TYPE s = 0;
    // Rows valued 2 and 3 with weights 0.5 and 1 give s = 2·0.5 + 3·1 = 4.
    for_each_entry(pat, [&](size_t p, const INT_TYPE* t) { s = s + (w ? T[p] * (*w)[t[0]] : T[p]); });
    const INT_TYPE t[1] = {sink.row(0)};
    sink.add(t, s);
    return 0;
  }
  // All inner rows feed the caller's one row: a gradient entry (r, i) becomes (row, i) scaled by
  // w_r, so rows sharing a variable add into the same slot.
  INT_TYPE out[3] = {sink.row(0), 0, 0};
  for_each_entry(pat, [&](size_t p, const INT_TYPE* t) {
    out[1] = t[1];
    if (order == 2) out[2] = t[2];
    sink.add(out, w ? (*w)[t[0]] * T[p] : T[p]);
  });
  return 0;
}

template <typename VAL_TYPE, typename INT_TYPE>
int sum<VAL_TYPE, INT_TYPE>::patt(size_t order, coo_set<INT_TYPE>& set, const coo_l2g& l2g, func_ctx* /*ctx*/) const
{
  // Orders 0 and 1 list no tuples here, since nnz reports them as dense.
  if (order != 2) return 0;
  make_second_order();
  if (!hes_) return 0;
  // The single row goes at l2g.offset, paired with each variable pair of hes_.
  INT_TYPE t[3] = {static_cast<INT_TYPE>(l2g.offset), 0, 0};
  for_each_entry(*hes_, [&](size_t, const INT_TYPE* pair) {
    t[1] = pair[0];
    t[2] = pair[1];
    set.add(t);
  });
  return 0;
}

// ---------------------------------------------------------------------------
// sumsqr

template <typename VAL_TYPE, typename INT_TYPE>
sumsqr<VAL_TYPE, INT_TYPE>::sumsqr(const std::shared_ptr<math_func_t<VAL_TYPE, INT_TYPE>>& inner,
                                   const std::shared_ptr<std::vector<VAL_TYPE>>& weights)
    : inner_(inner), weights_(weights)
{
  const size_t nf = inner_->nf(), nx = inner_->nx();
  usable_ = weights_fit("sumsqr", weights_, nf);
  for (size_t k = 0; k < 2; ++k) {
    pat_[k] = shared_pattern<INT_TYPE>(*inner_, k);
    if (!pat_[k]) {
      std::cerr << "-- [ ERROR: sumsqr ] the squared function has no pattern of order " << k << std::endl;
      usable_ = false;
    }
  }
  if (!usable_) return;
  // Jᵀ's entries are addressed through INT_TYPE pointers, so a Jacobian with more entries than
  // INT_TYPE can count makes the function unusable.
  const size_t limit = static_cast<size_t>(std::numeric_limits<INT_TYPE>::max());
  const coo_pat<INT_TYPE>& J = *pat_[1];
  if (J.nnz > limit) {
    std::cerr << "-- [ ERROR: sumsqr ] " << J.nnz << " Jacobian entries; indices stop at " << limit << std::endl;
    usable_ = false;
    return;
  }

  // Jᵀ: positions of the Jacobian pattern come grouped by row in ascending
  // row order, so entry p of Jᵀ is position p.
  JT_.rows = static_cast<INT_TYPE>(nx);
  JT_.ptr.resize(static_cast<pelmora::matrix::size_type>(nf + 1));
  JT_.idx.resize(static_cast<pelmora::matrix::size_type>(J.nnz));
  for_each_entry(J, [&](size_t p, const INT_TYPE* t) {
    JT_.idx(p) = t[1];
    // Counting pass: ptr(r + 1) first holds row r's entry count, and the prefix sums below turn it
    // into the end of column r; rows of 2 and 3 entries give ptr 0, 2, 5.
    ++JT_.ptr(t[0] + 1);
  });
  for (size_t r = 0; r < nf; ++r) JT_.ptr(r + 1) += JT_.ptr(r);
}

template <typename VAL_TYPE, typename INT_TYPE>
bool sumsqr<VAL_TYPE, INT_TYPE>::make_JTJ() const
{
  if (!usable_) return false;
  std::call_once(JTJ_once_, [this] {
    const size_t nx = inner_->nx();
    const size_t limit = static_cast<size_t>(std::numeric_limits<INT_TYPE>::max());
    // A copy with every value set to 1 lets acc_AAT build the structure of Jᵀ(Jᵀ)ᵀ = JᵀJ without
    // touching the stored JT_.
    sparse::csc<VAL_TYPE, INT_TYPE> JT = JT_;
    JT.val.resize(JT.idx.size());
    for (auto& v : JT.val) v = VAL_TYPE(1);
    sparse::csc_by_vm<VAL_TYPE, INT_TYPE, sparse::map_by_sorted_vector> acc(static_cast<INT_TYPE>(nx), nx);
    sparse::acc_AAT(JT, acc);
    size_t entries = 0;
    for (const auto& c : acc.cols) entries += c.data.size();
    // The count is checked before conversion because JTJ_'s indices are INT_TYPE; when it is too
    // large, JTJ_made_ stays false and every later call reports no second order.
    if (entries > limit) {
      std::cerr << "-- [ ERROR: sumsqr ] " << entries << " entries of JᵀJ; indices stop at " << limit << std::endl;
      return;
    }
    sparse::convert(acc, JTJ_);
    // Only the structure is kept; eval computes fresh values into its own buffer on each call.
    JTJ_.val.resize(0);
    JTJ_made_ = true;
  });
  return JTJ_made_;
}

template <typename VAL_TYPE, typename INT_TYPE>
size_t sumsqr<VAL_TYPE, INT_TYPE>::nnz(size_t order) const
{
  if (order == 2) return make_JTJ() ? static_cast<size_t>(JTJ_.idx.size()) : NNZ_NONE;
  return NNZ_DENSE;
}

template <typename VAL_TYPE, typename INT_TYPE>
bool sumsqr<VAL_TYPE, INT_TYPE>::weighted_rows(const VAL_TYPE* x, std::vector<VAL_TYPE>& F) const
{
  const size_t nf = inner_->nf();
  F.resize(nf);
  if (eval_values_by_row(*inner_, *pat_[0], x, F.data()) != 0) return false;
  if (weights_)
    for (size_t r = 0; r < nf; ++r) F[r] = F[r] * (*weights_)[r];
  return true;
}

template <typename VAL_TYPE, typename INT_TYPE>
int sumsqr<VAL_TYPE, INT_TYPE>::eval(size_t order, const VAL_TYPE* x, const coo2val_t<VAL_TYPE, INT_TYPE>& sink,
                                     func_ctx* /*ctx*/) const
{
  if (!usable_) return combinator_code::sumsqr;
  std::vector<VAL_TYPE> F;
  if (!weighted_rows(x, F)) return combinator_code::sumsqr;
  const size_t nf = F.size(), nx = inner_->nx();
  if (order == 0) {
    VAL_TYPE s = 0;
    // Rows 3 and 4 with weight 1 give 9 + 16 = 25.
    for (size_t r = 0; r < nf; ++r) s = s + F[r] * F[r];
    const INT_TYPE t[1] = {sink.row(0)};
    sink.add(t, s);
    return 0;
  }
  if (order > 2) return 0;

  // Order 2 needs the JᵀJ structure before anything is evaluated; order 1 needs only JT_.
  if (order == 2 && !make_JTJ()) return combinator_code::sumsqr;
  const INT_TYPE* ptr = JT_.ptr.data();
  const INT_TYPE* idx = JT_.idx.data();
  std::vector<VAL_TYPE> V;
  if (!weighted_jacobian(x, V)) return combinator_code::sumsqr;

  if (order == 1) {
    std::vector<VAL_TYPE> g(nx, VAL_TYPE(0));
    for (size_t r = 0; r < nf; ++r)
      for (INT_TYPE e = ptr[r]; e < ptr[r + 1]; ++e) g[idx[e]] = g[idx[e]] + V[e] * F[r];
    INT_TYPE t[2] = {sink.row(0), 0};
    for (size_t i = 0; i < nx; ++i) {
      t[1] = static_cast<INT_TYPE>(i);
      // Every variable gets an entry, even a zero one, to match the dense count of nnz(1); the
      // factor 2 comes from differentiating the squares.
      sink.add(t, 2 * g[i]);
    }
    return 0;
  }

  const size_t nh = static_cast<size_t>(JTJ_.idx.size());
  std::vector<VAL_TYPE> H(nh, VAL_TYPE(0));
  // V, in Jᵀ's layout, holds the values of (WJ)ᵀ, so fast_AAT writes (WJ)ᵀ(WJ) into H on JTJ_'s
  // fixed structure.
  const for_qorin_sparse::ptr_csc<VAL_TYPE, INT_TYPE> A = {ptr, idx, V.data(), nx, nf, V.size()};
  for_qorin_sparse::ptr_csc<VAL_TYPE, INT_TYPE> AAT = {JTJ_.ptr.data(), JTJ_.idx.data(), H.data(), nx, nx, nh};
  for_qorin_sparse::fast_AAT(A, AAT, true, 0);
  const INT_TYPE* hp = JTJ_.ptr.data();
  const INT_TYPE* hi = JTJ_.idx.data();
  INT_TYPE t[3] = {sink.row(0), 0, 0};
  for (size_t c = 0; c < nx; ++c) {
    t[1] = static_cast<INT_TYPE>(c);
    for (INT_TYPE e = hp[c]; e < hp[c + 1]; ++e) {
      t[2] = hi[e];
      sink.add(t, 2 * H[e]);
    }
  }
  return 0;
}

template <typename VAL_TYPE, typename INT_TYPE>
bool sumsqr<VAL_TYPE, INT_TYPE>::weighted_jacobian(const VAL_TYPE* x, std::vector<VAL_TYPE>& V) const
{
  const INT_TYPE* ptr = JT_.ptr.data();
  V.assign(pat_[1]->nnz, VAL_TYPE(0));
  // Writing into pattern positions fills V directly in Jᵀ's entry order, so no reordering is
  // needed.
  if (inner_->eval(1, x, coo2val_t<VAL_TYPE, INT_TYPE>(0, pat_[1].get(), V.data()), nullptr) != 0) return false;
  if (weights_)
    for (size_t r = 0; r < inner_->nf(); ++r)
      for (INT_TYPE e = ptr[r]; e < ptr[r + 1]; ++e) V[e] = V[e] * (*weights_)[r];
  return true;
}

template <typename VAL_TYPE, typename INT_TYPE>
int sumsqr<VAL_TYPE, INT_TYPE>::add_lower_second_order(const VAL_TYPE* x, const VAL_TYPE* weight,
                                                       const INT_TYPE* col_ptr, const INT_TYPE* rows, VAL_TYPE* values,
                                                       std::vector<VAL_TYPE>& scratch) const
{
  if (!usable_) return combinator_code::sumsqr;
  {
    // The rows are evaluated as eval(2) does, for its failures.
    std::vector<VAL_TYPE> F;
    if (!weighted_rows(x, F)) return combinator_code::sumsqr;
  }
  std::vector<VAL_TYPE> V;
  if (!weighted_jacobian(x, V)) return combinator_code::sumsqr;
  const size_t nf = inner_->nf(), nx = inner_->nx();
  // col_ptr[nx] is the caller matrix's entry count; scratch is sized to it and zeroed on each
  // call.
  const size_t nnz = static_cast<size_t>(col_ptr[nx]);
  scratch.assign(nnz, VAL_TYPE(0));
  const INT_TYPE* ptr = JT_.ptr.data();
  const INT_TYPE* idx = JT_.idx.data();
  // The products of every pair of a row, in the order of the sums of JᵀJ
  // (rows ascending): entry (ri, rj), rj <= ri, lies in column rj.
  for (size_t k = 0; k < nf; ++k)
    for (INT_TYPE i = ptr[k]; i < ptr[k + 1]; ++i) {
      const INT_TYPE ri = idx[i];
      for (INT_TYPE j = ptr[k]; j < ptr[k + 1]; ++j) {
        const INT_TYPE rj = idx[j];
        // Rows ascend within a column of Jᵀ, so once rj passes ri the remaining pairs are
        // upper-triangle ones and are skipped: variables 1 and 4 give (1,1), (4,1) and (4,4).
        if (rj > ri) break;
        const INT_TYPE* first = rows + col_ptr[rj];
        const INT_TYPE* last = rows + col_ptr[rj + 1];
        // The binary search relies on ascending rows in each caller column. A missing pair fails
        // the whole call before values is modified, since values is written only after all sums
        // succeed.
        const INT_TYPE* at = std::lower_bound(first, last, ri);
        if (at == last || *at != ri) return combinator_code::sumsqr;
        scratch[static_cast<size_t>(at - rows)] += V[j] * V[i];
      }
    }
  // As a weighted sum adds eval(2)'s values 2 H (sums that stayed 0 add
  // nothing).
  for (size_t s = 0; s < nnz; ++s)
    if (scratch[s] != VAL_TYPE(0)) values[s] += weight ? *weight * (2 * scratch[s]) : 2 * scratch[s];
  return 0;
}

template <typename VAL_TYPE, typename INT_TYPE>
int sumsqr<VAL_TYPE, INT_TYPE>::patt(size_t order, coo_set<INT_TYPE>& set, const coo_l2g& l2g, func_ctx* /*ctx*/) const
{
  // When JᵀJ would overflow the index type, nothing is listed and 0 is still returned.
  if (order != 2 || !make_JTJ()) return 0;
  const INT_TYPE* hp = JTJ_.ptr.data();
  const INT_TYPE* hi = JTJ_.idx.data();
  INT_TYPE t[3] = {static_cast<INT_TYPE>(l2g.offset), 0, 0};
  // JTJ_.ptr has nx + 1 entries, so this walks the nx columns.
  for (size_t c = 0; c + 1 < static_cast<size_t>(JTJ_.ptr.size()); ++c) {
    t[1] = static_cast<INT_TYPE>(c);
    for (INT_TYPE e = hp[c]; e < hp[c + 1]; ++e) {
      t[2] = hi[e];
      set.add(t);
    }
  }
  return 0;
}

// The template bodies live in this file, so only these instantiations exist for other translation
// units.
template class fcat<double, int, func_list>;
template class sum<double, int>;
template class sumsqr<double, int>;

}  // namespace math_func
}  // namespace qorin
