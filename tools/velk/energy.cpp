/*
 * Evaluates an energy's value, gradient and Hessian at a point for a minimiser. The constructor
 * checks for one row and an int-sized variable count, and takes the value and gradient patterns.
 * It then tries to recognise a weighted sum of sum-of-squares parts and builds their
 * lower-triangle Hessian structure from the parts' Jacobian patterns. Failing that, it builds a
 * symmetric compressed-row structure from the function's own Hessian pattern. Hessian values land
 * in hessian_, whose structure is fixed at construction, and hessian_note_ says why no Hessian is
 * available.
 */
#include "tools/velk/energy.hpp"

#include "tools/solver/func_combinators.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace velk {

namespace qm = qorin::math_func;

namespace {

// A dense Hessian is used up to this many variables (its value array has nx^2
// entries); above, the minimiser works without it.
constexpr size_t max_dense_hessian = 2000;

bool all_finite(const std::vector<double>& v)
{
  for (double d : v)
    if (!std::isfinite(d)) return false;
  return true;
}

// The entries of the Hessian pattern hp over n variables as sorted keys
// a n + b: every listed entry, its mirror when hp lacks it (mirrored), and
// the diagonal; pairs holds each listed entry's (a, b). "" or why the
// pattern cannot be used.
std::string hessian_keys(const qm::coo_pat<int>& hp, size_t n, std::vector<uint64_t>& keys,
                         std::vector<std::pair<int, int>>& pairs, std::vector<char>& mirrored)
{
  // Each entry can add itself and its mirror, and the diagonal adds n, which bounds the keys
  // before duplicates are removed.
  keys.reserve(2 * hp.nnz + n);
  pairs.resize(hp.nnz);
  mirrored.assign(hp.nnz, 0);
  int t[3];
  // t holds (row, a, b). The energy has one row, so any row other than 0 is rejected like an
  // out-of-range variable.
  for (size_t p = 0; p < hp.nnz; ++p) {
    if (!hp(p, t) || t[0] != 0 || t[1] < 0 || t[2] < 0 || static_cast<size_t>(t[1]) >= n ||
        static_cast<size_t>(t[2]) >= n)
      return "the Hessian pattern lists an entry outside the variables";
    const int a = t[1], b = t[2];
    pairs[p] = {a, b};
    // The key a·n + b sorts by a, then by b, so the sorted keys read as the rows of a
    // compressed-row matrix. With n = 3, the pair (1, 2) has key 5.
    keys.push_back(uint64_t(a) * n + uint64_t(b));
    if (a != b) {
      const int mirror[3] = {0, b, a};
      // A lookup below 0 means the pattern lacks (b, a). The mirror key is then added for
      // symmetry, and mirrored[p] tells the evaluation to add the value there too.
      if (hp(mirror) < 0) {
        mirrored[p] = 1;
        keys.push_back(uint64_t(b) * n + uint64_t(a));
      }
    }
  }
  for (size_t i = 0; i < n; ++i) keys.push_back(uint64_t(i) * n + i);
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  if (keys.size() > static_cast<size_t>(std::numeric_limits<int>::max())) return "too many Hessian entries";
  return "";
}

}  // namespace

struct energy_evaluator::patterns {
  std::unique_ptr<qm::coo_pat<int>> value, gradient, hessian;
};

struct energy_evaluator::least_squares {
  std::vector<const qm::sumsqr<double, int>*> parts;
  std::vector<const double*> weights;  // of each part (null: 1)
};

// Recognises f as a weighted sum over a concatenation of one-row sum-of-squares parts over all n_
// variables. Any other shape returns false and leaves the constructor to take the general path.
bool energy_evaluator::build_least_squares(const energy_func& f)
{
  const auto* total = dynamic_cast<const qm::sum<double, int>*>(&f);
  if (!total || !total->usable()) return false;
  const auto* cat = dynamic_cast<const qm::fcat<double, int, qm::func_list>*>(total->inner().get());
  if (!cat || cat->parts()->empty()) return false;
  auto squares = std::make_unique<least_squares>();
  const std::vector<double>* w = total->weights().get();
  for (size_t i = 0; i < cat->parts()->size(); ++i) {
    const auto* part = dynamic_cast<const qm::sumsqr<double, int>*>((*cat->parts())[i].get());
    if (!part || !part->usable() || part->nx() != n_ || part->nf() != 1) return false;
    squares->parts.push_back(part);
    // A part's weight is the sum's weight at the part's row offset; a null pointer stands for
    // weight 1.
    squares->weights.push_back(w ? w->data() + cat->offsets()[i] : nullptr);
  }

  // Each part's variables by row of its Jacobian, turned to rows by variable.
  const size_t n = n_;
  struct by_variable {
    std::vector<int> offsets, rows;
  };
  std::vector<by_variable> transposed(squares->parts.size());
  for (size_t i = 0; i < squares->parts.size(); ++i) {
    const auto& JT = squares->parts[i]->JT();
    by_variable& t = transposed[i];
    // JT has one column per residual row, listing its variables. Counting entries per variable and
    // prefix-summing the counts gives each variable's list of rows.
    const size_t nf = JT.cols(), entries = static_cast<size_t>(JT.idx.size());
    t.offsets.assign(n + 1, 0);
    for (size_t e = 0; e < entries; ++e) ++t.offsets[static_cast<size_t>(JT.idx(static_cast<long>(e))) + 1];
    for (size_t v = 0; v < n; ++v) t.offsets[v + 1] += t.offsets[v];
    t.rows.resize(entries);
    std::vector<int> cursor(t.offsets.begin(), t.offsets.end() - 1);
    for (size_t r = 0; r < nf; ++r)
      for (int e = JT.ptr(static_cast<long>(r)); e < JT.ptr(static_cast<long>(r) + 1); ++e)
        t.rows[static_cast<size_t>(cursor[JT.idx(e)]++)] = static_cast<int>(r);
  }
  // Column c of the lower triangle: c, then every later variable sharing a
  // row with c in some part; counted, then filled and sorted.
  std::vector<size_t> mark(n, static_cast<size_t>(-1));
  // mark[v] == c means v is already in column c. A variable sharing several rows with c is
  // therefore taken once, without clearing mark between columns.
  auto visit_column = [&](size_t c, auto&& take) {
    mark[c] = c;
    take(c);
    for (size_t i = 0; i < squares->parts.size(); ++i) {
      const auto& JT = squares->parts[i]->JT();
      const by_variable& t = transposed[i];
      for (int k = t.offsets[c]; k < t.offsets[c + 1]; ++k) {
        const int r = t.rows[static_cast<size_t>(k)];
        for (int e = JT.ptr(r); e < JT.ptr(r + 1); ++e) {
          const size_t v = static_cast<size_t>(JT.idx(e));
          // Only variables after c are taken, so the structure is the lower triangle by columns:
          // column c holds c first, then the rows below it.
          if (v > c && mark[v] != c) {
            mark[v] = c;
            take(v);
          }
        }
      }
    }
  };
  std::vector<size_t> offsets(n + 1, 0);
  for (size_t c = 0; c < n; ++c) {
    size_t count = 0;
    visit_column(c, [&](size_t) { ++count; });
    offsets[c + 1] = offsets[c] + count;
  }
  if (offsets[n] > static_cast<size_t>(std::numeric_limits<int>::max())) {
    hessian_note_ = "too many Hessian entries";
    return false;
  }
  sym_csr& h = hessian_;
  h.n = static_cast<int>(n);
  h.lower = true;
  h.offsets.assign(offsets.begin(), offsets.end());
  offsets = std::vector<size_t>();
  h.columns.resize(static_cast<size_t>(h.offsets[n]));
  // mark is reset because the first pass left values equal to column numbers that the second pass
  // visits again.
  std::fill(mark.begin(), mark.end(), static_cast<size_t>(-1));
  for (size_t c = 0; c < n; ++c) {
    int* at = h.columns.data() + h.offsets[c];
    visit_column(c, [&](size_t v) { *at++ = static_cast<int>(v); });
    // c stays first, as the diagonal; only the rest is sorted.
    std::sort(h.columns.data() + h.offsets[c] + 1, at);
  }
  h.values.assign(h.columns.size(), 0.0);
  h.diagonal.assign(h.offsets.begin(), h.offsets.end() - 1);
  squares_ = std::move(squares);
  has_hessian_ = true;
  return true;
}

bool energy_evaluator::least_squares_gradient(const double* x, std::vector<double>& g) const
{
  // Part by part, as the sum adds its parts' gradients (in part order, each
  // weighted), with one part's gradient held at a time.
  const qm::coo_pat_dense<int> one_row(2, 1, n_);
  // One part's gradient at a time is held in part and added with its weight.
  std::vector<double> part(n_);
  g.assign(n_, 0.0);
  for (size_t i = 0; i < squares_->parts.size(); ++i) {
    std::fill(part.begin(), part.end(), 0.0);
    // The part's gradient is written into part through a one-row pattern over n_ variables; a
    // nonzero return fails the whole gradient.
    if (squares_->parts[i]->eval(1, x, qm::coo2val_t<double, int>(0, &one_row, part.data()), nullptr) != 0)
      return false;
    const double* w = squares_->weights[i];
    for (size_t k = 0; k < n_; ++k) g[k] += w ? *w * part[k] : part[k];
  }
  return all_finite(g);
}

bool energy_evaluator::least_squares_hessian(const double* x)
{
  sym_csr& h = hessian_;
  // Each part adds its weighted second-order terms into the lower triangle, so the values must
  // start from 0.
  std::fill(h.values.begin(), h.values.end(), 0.0);
  std::vector<double> scratch;
  for (size_t i = 0; i < squares_->parts.size(); ++i)
    if (squares_->parts[i]->add_lower_second_order(x, squares_->weights[i], h.offsets.data(), h.columns.data(),
                                                   h.values.data(), scratch) != 0)
      return false;
  return all_finite(h.values);
}

energy_evaluator::energy_evaluator(const energy_func& f) : f_(f), pat_(std::make_unique<patterns>())
{
  n_ = f.nx();
  if (f.nf() != 1) {
    error_ = "the energy has " + std::to_string(f.nf()) + " rows, not one";
    return;
  }
  if (n_ > static_cast<size_t>(std::numeric_limits<int>::max())) {
    error_ = "too many variables";
    return;
  }
  pat_->value.reset(qm::patt<int>(f, 0));
  pat_->gradient.reset(qm::patt<int>(f, 1));
  if (!pat_->value || !pat_->gradient) {
    error_ = "the energy gives no value or gradient pattern";
    return;
  }
  const int row0[1] = {0};
  // Slot of the value in the value pattern; a negative slot makes value() report 0.
  value_position_ = (*pat_->value)(row0);

  const qm::coo_pat<int>& gp = *pat_->gradient;
  // A non-dense gradient pattern is mapped slot by slot to its variable; a dense one is read
  // directly as n_ values.
  if (gp.kind != 'D') {
    gradient_variable_.resize(gp.nnz);
    int t[2];
    for (size_t p = 0; p < gp.nnz; ++p) {
      if (!gp(p, t) || t[0] != 0 || t[1] < 0 || static_cast<size_t>(t[1]) >= n_) {
        error_ = "the gradient pattern lists an entry outside the variables";
        return;
      }
      gradient_variable_[p] = t[1];
    }
  }

  // The general Hessian is tried only when the sum-of-squares path fails without a note. A note
  // means the structure was recognised but has too many entries.
  if (!build_least_squares(f) && hessian_note_.empty()) build_hessian(f);
}

void energy_evaluator::build_hessian(const energy_func& f)
{
  // A dense Hessian would have n_² entries, so above max_dense_hessian variables none is built.
  if (f.nnz(2) == qm::NNZ_DENSE && n_ > max_dense_hessian) {
    hessian_note_ = "dense Hessian of " + std::to_string(n_) + " variables not used";
    return;
  }
  pat_->hessian.reset(qm::patt<int>(f, 2));
  if (!pat_->hessian) {
    hessian_note_ = "the energy gives no Hessian";
    return;
  }
  const qm::coo_pat<int>& hp = *pat_->hessian;
  std::vector<uint64_t> keys;
  std::vector<std::pair<int, int>> pairs;
  std::vector<char> mirrored;
  hessian_note_ = hessian_keys(hp, n_, keys, pairs, mirrored);
  if (!hessian_note_.empty()) {
    pat_->hessian.reset();
    return;
  }

  sym_csr& h = hessian_;
  h.n = static_cast<int>(n_);
  h.offsets.assign(n_ + 1, 0);
  h.columns.resize(keys.size());
  for (size_t k = 0; k < keys.size(); ++k) {
    // key / n_ is the row and key % n_ is the column. The rows are counted, then prefix-summed
    // into offsets.
    ++h.offsets[keys[k] / n_ + 1];
    h.columns[k] = static_cast<int>(keys[k] % n_);
  }
  for (size_t i = 0; i < n_; ++i) h.offsets[i + 1] += h.offsets[i];
  h.values.assign(keys.size(), 0.0);
  // Binary search within row a. The pair (a, b) is always present, since every listed pair, needed
  // mirror and diagonal became a key.
  auto slot_of = [&](int a, int b) {
    const auto first = h.columns.begin() + h.offsets[a];
    const auto last = h.columns.begin() + h.offsets[a + 1];
    return static_cast<int>(std::lower_bound(first, last, b) - h.columns.begin());
  };
  h.diagonal.resize(n_);
  for (size_t i = 0; i < n_; ++i) h.diagonal[i] = slot_of(int(i), int(i));
  slot_.resize(hp.nnz);
  mirror_slot_.assign(hp.nnz, -1);
  for (size_t p = 0; p < hp.nnz; ++p) {
    slot_[p] = slot_of(pairs[p].first, pairs[p].second);
    // Only entries whose mirror the pattern lacks get a second slot; the other mirrors are listed
    // entries of their own.
    if (mirrored[p]) mirror_slot_[p] = slot_of(pairs[p].second, pairs[p].first);
  }
  has_hessian_ = true;
}

energy_evaluator::~energy_evaluator() = default;

bool energy_evaluator::value(const double* x, double& out) const
{
  std::vector<double> v(pat_->value->nnz, 0.0);
  const qm::coo2val_t<double, int> sink(0, pat_->value.get(), v.data());
  if (f_.eval(0, x, sink, nullptr) != 0) return false;
  out = value_position_ >= 0 ? v[static_cast<size_t>(value_position_)] : 0.0;
  return std::isfinite(out);
}

bool energy_evaluator::gradient(const double* x, std::vector<double>& g) const
{
  if (squares_) return least_squares_gradient(x, g);
  const qm::coo_pat<int>& gp = *pat_->gradient;
  std::vector<double> v(gp.nnz, 0.0);
  const qm::coo2val_t<double, int> sink(0, &gp, v.data());
  if (f_.eval(1, x, sink, nullptr) != 0) return false;
  if (gp.kind == 'D') {
    g.assign(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(n_));
  } else {
    g.assign(n_, 0.0);
    // Several pattern entries for one variable add up.
    for (size_t p = 0; p < v.size(); ++p) g[static_cast<size_t>(gradient_variable_[p])] += v[p];
  }
  return all_finite(g);
}

bool energy_evaluator::hessian(const double* x)
{
  if (!has_hessian_) return false;
  if (squares_) return least_squares_hessian(x);
  const qm::coo_pat<int>& hp = *pat_->hessian;
  std::vector<double> v(hp.nnz, 0.0);
  const qm::coo2val_t<double, int> sink(0, &hp, v.data());
  if (f_.eval(2, x, sink, nullptr) != 0) return false;
  // Each pattern value goes to its slot, and also to its mirror's slot when the pattern lacks that
  // mirror, so both triangles hold it.
  std::fill(hessian_.values.begin(), hessian_.values.end(), 0.0);
  for (size_t p = 0; p < v.size(); ++p) {
    hessian_.values[static_cast<size_t>(slot_[p])] += v[p];
    if (mirror_slot_[p] >= 0) hessian_.values[static_cast<size_t>(mirror_slot_[p])] += v[p];
  }
  return all_finite(hessian_.values);
}

}  // namespace velk
