#pragma once
// Sparse vector functions f: R^nx -> R^nf that report the exact pattern of
// their derivatives and add derivative values into pattern-ordered storage.
//
// Order 0 is the value (tuple: row), order 1 the Jacobian (row, variable),
// order 2 the Hessian of every row (row, variable, variable). A function's
// `patt` appends one index tuple per structural non-zero of an order to a
// `coo_set`; the set is finished into a `coo_pat` (repeated tuples merge into
// one position); `eval` then ADDS values at the positions the finished
// pattern gives. Callers zero-fill value arrays before the first function
// adds into them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace qorin {
namespace math_func {

// Reserved answers of `nnz`: the order is dense (every tuple with row < nf
// and variables < nx is an entry and `patt` lists none), or no pattern of the
// order can be given.
constexpr size_t NNZ_DENSE = static_cast<size_t>(-1);
constexpr size_t NNZ_NONE = static_cast<size_t>(-2);

// Base of evaluation contexts; only the concatenation defines one.
class func_ctx {
 public:
  virtual ~func_ctx() = default;
};

// Base of the row map and of the value sink.
class coo_map {
 public:
  virtual ~coo_map() = default;
};

// Row map handed to `patt`: a function adds `offset` to every row it writes.
class coo_l2g : public coo_map {
 public:
  explicit coo_l2g(int64_t row_offset = 0) : offset(row_offset) {}
  int64_t offset;
};

template <typename INT_TYPE>
class coo_pat_dense;
template <typename INT_TYPE>
class coo_pat_coo;
template <typename INT_TYPE>
class coo_pat_csc;

// A finished pattern: the distinct index tuples of one order, each at one
// position of a value array of `nnz` slots. Kind 'D' (dense: no index
// memory), 'S' (sorted coordinate list) or 'P' (compressed over the leading
// components). Exactly one of the three pointers is set, to the object itself.
template <typename INT_TYPE = int>
class coo_pat {
 public:
  coo_pat(const coo_pat&) = delete;
  coo_pat& operator=(const coo_pat&) = delete;
  virtual ~coo_pat() = default;

  // Position of a tuple of `width` components, or -1 when it is not in the
  // pattern (forward lookup).
  int64_t operator()(const INT_TYPE* tuple) const;
  // Components of the entry at `position` written into `tuple` (width ints);
  // returns `tuple`, or null for a position outside the pattern (inverse
  // lookup).
  INT_TYPE* operator()(size_t position, INT_TYPE* tuple) const;

  size_t width;
  size_t nf;
  size_t nx;
  size_t nnz;
  char kind;
  coo_pat_dense<INT_TYPE>* dense = nullptr;
  coo_pat_coo<INT_TYPE>* coo = nullptr;
  coo_pat_csc<INT_TYPE>* csc = nullptr;

 protected:
  coo_pat(size_t w, size_t n_f, size_t n_x, char k) : width(w), nf(n_f), nx(n_x), nnz(0), kind(k) {}
};

// Every tuple with t0 < nf and t_j < nx; position = mixed-radix number with
// the row as most significant digit, all radices nx.
template <typename INT_TYPE = int>
class coo_pat_dense : public coo_pat<INT_TYPE> {
 public:
  coo_pat_dense(size_t w, size_t n_f, size_t n_x);
  int64_t position(const INT_TYPE* tuple) const;
  INT_TYPE* tuple_at(size_t position, INT_TYPE* tuple) const;
};

// The distinct tuples in ascending lexicographic order, stored component by
// component: component j of position p is idx[j * nnz + p].
template <typename INT_TYPE = int>
class coo_pat_coo : public coo_pat<INT_TYPE> {
 public:
  coo_pat_coo(size_t w, size_t n_f, size_t n_x, std::vector<INT_TYPE> components, size_t count);
  int64_t position(const INT_TYPE* tuple) const;
  INT_TYPE* tuple_at(size_t position, INT_TYPE* tuple) const;
  std::vector<INT_TYPE> idx;
};

// Compressed over the leading width - 1 components: their dense position in
// `lead` is the column; the entries of column c are ptr[c] .. ptr[c+1]-1 with
// ascending last components in `last`. For a Jacobian the columns are the
// rows of the function; for a Hessian the (row, variable) pairs.
template <typename INT_TYPE = int>
class coo_pat_csc : public coo_pat<INT_TYPE> {
 public:
  coo_pat_csc(size_t w, size_t n_f, size_t n_x, std::vector<INT_TYPE> pointers, std::vector<INT_TYPE> lasts);
  int64_t position(const INT_TYPE* tuple) const;
  INT_TYPE* tuple_at(size_t position, INT_TYPE* tuple) const;
  coo_pat_dense<INT_TYPE> lead;
  std::vector<INT_TYPE> ptr;
  std::vector<INT_TYPE> last;
};

// A pattern under construction: `patt` appends tuples with `add`. A sparse
// set holds exactly nnz tuples of zeros before the function writes; tuples it
// does not write stay all-zero and count as entries.
template <typename INT_TYPE = int>
class coo_set {
 public:
  coo_set(size_t w, size_t n_f, size_t n_x, char k, size_t tuples = 0);

  // Appends one tuple of `width` ints; returns the count of ints used. A
  // tuple beyond the preallocated capacity is not stored but counted in
  // `dropped`, which makes `get_coo_pat` fail.
  size_t add(const INT_TYPE* tuple)
  {
    if (buffer.size() - used < width) {
      ++dropped;
      return used;
    }
    for (size_t j = 0; j < width; ++j) buffer[used + j] = tuple[j];
    used += width;
    return used;
  }

  // The finished pattern, owned by the caller; null for an unknown kind, a
  // tuple outside the function's rows and variables, or dropped tuples (each
  // with a message on the error stream).
  coo_pat<INT_TYPE>* get_coo_pat() const;

  std::vector<INT_TYPE> buffer;
  size_t used = 0;
  size_t width;
  size_t nf;
  size_t nx;
  char kind;
  size_t dropped = 0;
};

// Value sink handed to `eval`: row offset, pattern of the order being
// evaluated and the value array (one slot per position). Owns neither.
template <typename VAL_TYPE = double, typename INT_TYPE = int>
class coo2val_t : public coo_map {
 public:
  coo2val_t(int64_t row_offset, const coo_pat<INT_TYPE>* pattern, VAL_TYPE* values)
      : offset(row_offset), pat(pattern), val(values)
  {}

  // Global row of a function's local row.
  INT_TYPE row(int64_t local) const { return static_cast<INT_TYPE>(offset + local); }
  // Adds v at the position of a tuple whose row is already global; a tuple
  // outside the pattern is ignored.
  // Inlined into every function's evaluation loop: a call per value cost
  // more than the lookup itself.
  __attribute__((always_inline)) void add(const INT_TYPE* tuple, VAL_TYPE v) const
  {
    const int64_t p = (*pat)(tuple);
    if (p >= 0) val[p] += v;
  }

  int64_t offset;
  const coo_pat<INT_TYPE>* pat;
  VAL_TYPE* val;
};

// Root interface of every function; holds no data. The untyped operations
// let a caller that does not know the value and index types reach the typed
// ones of `math_func_t`.
class math_func {
 public:
  virtual size_t nx() const = 0;
  virtual size_t nf() const = 0;
  virtual size_t nnz(size_t order) const = 0;
  virtual int get_value_byte() const = 0;
  virtual int get_int_byte() const = 0;
  virtual int eval(size_t order, const void* x, const void* sink, func_ctx* ctx) const = 0;
  virtual int patt(size_t order, void* set, const void* l2g, func_ctx* ctx) const = 0;
  virtual ~math_func() = default;
  virtual func_ctx* new_ctx_v(const void* x) const = 0;
};

// Base class of every function of the system.
template <typename VAL_TYPE = double, typename INT_TYPE = int>
class math_func_t : public math_func {
 public:
  typedef VAL_TYPE value_type;
  typedef INT_TYPE int_type;

  int get_value_byte() const override { return static_cast<int>(sizeof(VAL_TYPE)); }
  int get_int_byte() const override { return static_cast<int>(sizeof(INT_TYPE)); }
  int eval(size_t order, const void* x, const void* sink, func_ctx* ctx) const override
  {
    return eval(order, static_cast<const VAL_TYPE*>(x), *static_cast<const coo2val_t<VAL_TYPE, INT_TYPE>*>(sink), ctx);
  }
  int patt(size_t order, void* set, const void* l2g, func_ctx* ctx) const override
  {
    return patt(order, *static_cast<coo_set<INT_TYPE>*>(set), *static_cast<const coo_l2g*>(l2g), ctx);
  }
  func_ctx* new_ctx_v(const void* x) const override { return new_ctx(static_cast<const VAL_TYPE*>(x)); }
  // A new context for the point x, owned by the caller; null: no context.
  virtual func_ctx* new_ctx(const VAL_TYPE* /*x*/) const { return nullptr; }
  virtual int eval(size_t order, const VAL_TYPE* x, const coo2val_t<VAL_TYPE, INT_TYPE>& sink, func_ctx* ctx) const = 0;
  virtual int patt(size_t order, coo_set<INT_TYPE>& set, const coo_l2g& l2g, func_ctx* ctx) const = 0;
};

// The pattern of one order of f, owned by the caller, or null: no pattern of
// that order (nnz -2), a failing `patt`, or a function too large for the
// index type (rows, variables or entries above its maximum; with a message
// on the error stream).
template <typename INT_TYPE = int>
coo_pat<INT_TYPE>* patt(const math_func& f, size_t order);

// The values of f at x by row into F (nf slots, zero-filled here) through
// f's value pattern pat0: a dense one gives the rows directly; a pattern of
// listed rows is evaluated by position and scattered to its rows. Returns
// the status of f's eval.
template <typename VAL_TYPE, typename INT_TYPE>
int eval_values_by_row(const math_func_t<VAL_TYPE, INT_TYPE>& f, const coo_pat<INT_TYPE>& pat0, const VAL_TYPE* x,
                       VAL_TYPE* F)
{
  const size_t nf = f.nf();
  std::fill(F, F + nf, VAL_TYPE(0));
  if (pat0.kind == 'D') return f.eval(0, x, coo2val_t<VAL_TYPE, INT_TYPE>(0, &pat0, F), nullptr);
  std::vector<VAL_TYPE> T(pat0.nnz, VAL_TYPE(0));
  const int status = f.eval(0, x, coo2val_t<VAL_TYPE, INT_TYPE>(0, &pat0, T.data()), nullptr);
  INT_TYPE r;
  for (size_t p = 0; p < pat0.nnz; ++p)
    if (pat0(p, &r)) F[r] += T[p];
  return status;
}

// The distinct tuples of a flat array of `count` tuples of `width` ints, in
// ascending lexicographic order, flat (width ints per tuple) in `out`;
// returns their number.
template <typename INT_TYPE = int>
size_t pack_coo(size_t count, size_t width, const INT_TYPE* tuples, std::vector<INT_TYPE>& out);

// ---------------------------------------------------------------------------
// Lookups, inline: they run once per added value.

template <typename INT_TYPE>
inline int64_t coo_pat_dense<INT_TYPE>::position(const INT_TYPE* tuple) const
{
  // A tuple outside the rows and variables has no position.
  if (static_cast<size_t>(tuple[0]) >= this->nf || tuple[0] < 0) return -1;
  int64_t p = tuple[0];
  for (size_t j = 1; j < this->width; ++j) {
    if (tuple[j] < 0 || static_cast<size_t>(tuple[j]) >= this->nx) return -1;
    p = p * static_cast<int64_t>(this->nx) + tuple[j];
  }
  return p;
}

template <typename INT_TYPE>
inline INT_TYPE* coo_pat_dense<INT_TYPE>::tuple_at(size_t position, INT_TYPE* tuple) const
{
  if (position >= this->nnz) return nullptr;
  for (size_t j = this->width - 1; j >= 1; --j) {
    tuple[j] = static_cast<INT_TYPE>(position % this->nx);
    position /= this->nx;
  }
  tuple[0] = static_cast<INT_TYPE>(position);
  return tuple;
}

template <typename INT_TYPE>
inline int64_t coo_pat_coo<INT_TYPE>::position(const INT_TYPE* tuple) const
{
  const size_t n = this->nnz;
  const INT_TYPE* a = idx.data();
  size_t lo = 0, hi = n;
  for (size_t j = 0; j + 1 < this->width; ++j, a += n) {
    // Narrow [lo, hi) to the entries whose component j equals tuple[j].
    size_t l = lo, h = hi;
    while (l < h) {
      const size_t m = l + (h - l) / 2;
      if (a[m] < tuple[j])
        l = m + 1;
      else
        h = m;
    }
    size_t u = l, e = hi;
    while (u < e) {
      const size_t m = u + (e - u) / 2;
      if (a[m] <= tuple[j])
        u = m + 1;
      else
        e = m;
    }
    lo = l;
    hi = u;
  }
  const INT_TYPE t = tuple[this->width - 1];
  size_t l = lo, h = hi;
  while (l < h) {
    const size_t m = l + (h - l) / 2;
    if (a[m] < t)
      l = m + 1;
    else
      h = m;
  }
  return (l < hi && a[l] == t) ? static_cast<int64_t>(l) : -1;
}

template <typename INT_TYPE>
inline INT_TYPE* coo_pat_coo<INT_TYPE>::tuple_at(size_t position, INT_TYPE* tuple) const
{
  if (position >= this->nnz) return nullptr;
  for (size_t j = 0; j < this->width; ++j) tuple[j] = idx[j * this->nnz + position];
  return tuple;
}

template <typename INT_TYPE>
inline int64_t coo_pat_csc<INT_TYPE>::position(const INT_TYPE* tuple) const
{
  const int64_t c = lead.position(tuple);
  if (c < 0) return -1;
  const INT_TYPE t = tuple[this->width - 1];
  const INT_TYPE *first = last.data() + ptr[c], *end = last.data() + ptr[c + 1];
  // The first entry not below t: a short column (a few variables a row, as
  // most functions' rows are) is read in order, a longer one halved.
  const INT_TYPE* at = end - first <= 8 ? std::find_if(first, end, [t](INT_TYPE x) { return !(x < t); })
                                        : std::lower_bound(first, end, t);
  return (at != end && *at == t) ? static_cast<int64_t>(at - last.data()) : -1;
}

template <typename INT_TYPE>
inline INT_TYPE* coo_pat_csc<INT_TYPE>::tuple_at(size_t position, INT_TYPE* tuple) const
{
  if (position >= this->nnz) return nullptr;
  tuple[this->width - 1] = last[position];
  // Column: one less than the first pointer greater than the position.
  size_t l = 0, h = ptr.size();
  while (l < h) {
    const size_t m = l + (h - l) / 2;
    if (static_cast<size_t>(ptr[m]) <= position)
      l = m + 1;
    else
      h = m;
  }
  return lead.tuple_at(l - 1, tuple) ? tuple : nullptr;
}

template <typename INT_TYPE>
inline int64_t coo_pat<INT_TYPE>::operator()(const INT_TYPE* tuple) const
{
  switch (kind) {
    case 'D':
      return dense->position(tuple);
    case 'S':
      return coo->position(tuple);
    case 'P':
      return csc->position(tuple);
    default:
      return -1;
  }
}

template <typename INT_TYPE>
inline INT_TYPE* coo_pat<INT_TYPE>::operator()(size_t position, INT_TYPE* tuple) const
{
  switch (kind) {
    case 'D':
      return dense->tuple_at(position, tuple);
    case 'S':
      return coo->tuple_at(position, tuple);
    case 'P':
      return csc->tuple_at(position, tuple);
    default:
      return nullptr;
  }
}

// Calls fn(position, tuple) for every position of a pattern in ascending
// order, the tuple (width ints) read from the pattern's own storage without
// a search: positions of one leading key come together, keys ascending.
template <typename INT_TYPE, typename FN>
void for_each_entry(const coo_pat<INT_TYPE>& pat, FN&& fn)
{
  const size_t w = pat.width;
  std::vector<INT_TYPE> t(w, 0);
  if (pat.kind == 'D') {
    if (pat.nnz == 0) return;
    for (size_t p = 0; p < pat.nnz; ++p) {
      fn(p, static_cast<const INT_TYPE*>(t.data()));
      // Next tuple: the mixed-radix counter of the positions.
      for (size_t j = w - 1; j >= 1; --j) {
        if (static_cast<size_t>(++t[j]) < pat.nx) break;
        t[j] = 0;
        if (j == 1) ++t[0];
      }
      if (w == 1) ++t[0];
    }
  } else if (pat.kind == 'S') {
    const INT_TYPE* idx = pat.coo->idx.data();
    for (size_t p = 0; p < pat.nnz; ++p) {
      for (size_t j = 0; j < w; ++j) t[j] = idx[j * pat.nnz + p];
      fn(p, static_cast<const INT_TYPE*>(t.data()));
    }
  } else if (pat.kind == 'P') {
    const auto& c = *pat.csc;
    for (size_t k = 0; k + 1 < c.ptr.size(); ++k) {
      if (c.ptr[k] == c.ptr[k + 1]) continue;
      c.lead.tuple_at(k, t.data());
      for (INT_TYPE p = c.ptr[k]; p < c.ptr[k + 1]; ++p) {
        t[w - 1] = c.last[p];
        fn(static_cast<size_t>(p), static_cast<const INT_TYPE*>(t.data()));
      }
    }
  }
}

extern template class coo_pat_dense<int>;
extern template class coo_pat_coo<int>;
extern template class coo_pat_csc<int>;
extern template class coo_set<int>;
extern template class math_func_t<double, int>;
extern template coo_pat<int>* patt<int>(const math_func& f, size_t order);
extern template size_t pack_coo<int>(size_t count, size_t width, const int* tuples, std::vector<int>& out);

}  // namespace math_func
}  // namespace qorin
