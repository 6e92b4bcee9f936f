#include "tools/solver/math_func.hpp"

#include <algorithm>
#include <iostream>
#include <numeric>

namespace qorin {
namespace math_func {

namespace {

// a * b, or SIZE_MAX when the product does not fit.
size_t mul_sat(size_t a, size_t b)
{
  if (a != 0 && b > std::numeric_limits<size_t>::max() / a) return std::numeric_limits<size_t>::max();
  return a * b;
}

// nf * nx^(k), saturated.
size_t dense_count(size_t nf, size_t nx, size_t k)
{
  size_t n = nf;
  for (size_t j = 0; j < k; ++j) n = mul_sat(n, nx);
  return n;
}

// The distinct tuples of a flat array, sorted, written component by
// component (component j of tuple p at j * u + p); returns u. Tuples are
// packed into one 64-bit mixed-radix key when the key space allows it, else
// sorted through an index permutation.
template <typename INT_TYPE>
size_t sort_unique_by_component(const std::vector<INT_TYPE>& buffer, size_t width, size_t nf, size_t nx,
                                std::vector<INT_TYPE>& out)
{
  const size_t m = buffer.size() / width;
  const size_t space = dense_count(nf, nx, width - 1);
  if (space != std::numeric_limits<size_t>::max()) {
    std::vector<uint64_t> keys(m);
    for (size_t i = 0; i < m; ++i) {
      const INT_TYPE* t = &buffer[i * width];
      uint64_t key = static_cast<uint64_t>(t[0]);
      for (size_t j = 1; j < width; ++j) key = key * nx + static_cast<uint64_t>(t[j]);
      keys[i] = key;
    }
    std::sort(keys.begin(), keys.end());
    const size_t u = static_cast<size_t>(std::unique(keys.begin(), keys.end()) - keys.begin());
    out.assign(width * u, 0);
    for (size_t p = 0; p < u; ++p) {
      uint64_t key = keys[p];
      for (size_t j = width - 1; j >= 1; --j) {
        out[j * u + p] = static_cast<INT_TYPE>(key % nx);
        key /= nx;
      }
      out[p] = static_cast<INT_TYPE>(key);
    }
    return u;
  }
  std::vector<INT_TYPE> flat;
  const size_t u = pack_coo(m, width, buffer.data(), flat);
  out.assign(width * u, 0);
  for (size_t p = 0; p < u; ++p)
    for (size_t j = 0; j < width; ++j) out[j * u + p] = flat[p * width + j];
  return u;
}

// From this many tuples the columns of a pattern are sorted on the threads.
constexpr size_t parallel_unique_tuples = size_t(1) << 16;

// Bucket sort over the leading key (leading components as a dense position,
// L buckets): ptr becomes the L + 1 column pointers and last the distinct
// last components of every column, ascending. Linear in the tuple count.
template <typename INT_TYPE>
void bucket_unique(const std::vector<INT_TYPE>& buffer, size_t width, size_t nx, size_t L, std::vector<INT_TYPE>& ptr,
                   std::vector<INT_TYPE>& last)
{
  const size_t m = buffer.size() / width;
  const auto key_of = [&](size_t i) {
    const INT_TYPE* t = &buffer[i * width];
    size_t key = static_cast<size_t>(t[0]);
    for (size_t j = 1; j + 1 < width; ++j) key = key * nx + static_cast<size_t>(t[j]);
    return key;
  };
  // Tuples listed by non-decreasing leading key (a function's rows in
  // order, as the concatenations list them): each column is already the run
  // of its tuples, so it is copied and sorted where it lands, without the
  // counting and scattering passes or a cleared array.
  bool in_order = true;
  for (size_t i = 1; i < m && in_order; ++i) in_order = key_of(i - 1) <= key_of(i);
  if (in_order) {
    ptr.assign(L + 1, 0);
    last.clear();
    last.reserve(m);
    size_t i = 0;
    for (size_t c = 0; c < L; ++c) {
      const size_t from = last.size();
      ptr[c] = static_cast<INT_TYPE>(from);
      for (; i < m && key_of(i) == c; ++i) last.push_back(buffer[i * width + width - 1]);
      std::sort(last.begin() + static_cast<std::ptrdiff_t>(from), last.end());
      last.erase(std::unique(last.begin() + static_cast<std::ptrdiff_t>(from), last.end()), last.end());
    }
    ptr[L] = static_cast<INT_TYPE>(last.size());
    last.shrink_to_fit();
    return;
  }
  ptr.assign(L + 1, 0);
  const bool parallel = m >= parallel_unique_tuples;
  const long tuples = static_cast<long>(m);
#pragma omp parallel for schedule(static) if (parallel)
  for (long i = 0; i < tuples; ++i) {
    INT_TYPE& count = ptr[key_of(static_cast<size_t>(i)) + 1];
#pragma omp atomic
    ++count;
  }
  for (size_t c = 0; c < L; ++c) ptr[c + 1] += ptr[c];
  last.resize(m);
  // Scatter with ptr[c] as the cursor of column c; afterwards ptr[c] holds
  // the end of column c, shifted back below. On the threads a column's
  // entries land in any order, which its sort below undoes.
#pragma omp parallel for schedule(static) if (parallel)
  for (long i = 0; i < tuples; ++i) {
    const size_t t = static_cast<size_t>(i);
    INT_TYPE& cursor = ptr[key_of(t)];
    INT_TYPE at;
#pragma omp atomic capture
    at = cursor++;
    last[static_cast<size_t>(at)] = buffer[t * width + width - 1];
  }
  for (size_t c = L; c >= 1; --c) ptr[c] = ptr[c - 1];
  ptr[0] = 0;
  // Each column is sorted and made unique in place on its own (the columns
  // are independent, so any thread count gives the same entries) and its
  // distinct count kept; then the columns are moved down in order.
  std::vector<INT_TYPE> kept(L);
  const long columns = static_cast<long>(L);
#pragma omp parallel for schedule(dynamic, 4096) if (m >= parallel_unique_tuples)
  for (long k = 0; k < columns; ++k) {
    const size_t c = static_cast<size_t>(k);
    INT_TYPE* b = last.data() + ptr[c];
    INT_TYPE* e = last.data() + ptr[c + 1];
    std::sort(b, e);
    kept[c] = static_cast<INT_TYPE>(std::unique(b, e) - b);
  }
  size_t write = 0;
  for (size_t c = 0; c < L; ++c) {
    const size_t read = static_cast<size_t>(ptr[c]);
    if (write != read) std::copy(last.begin() + read, last.begin() + read + kept[c], last.begin() + write);
    write += static_cast<size_t>(kept[c]);
    ptr[c] = static_cast<INT_TYPE>(write - kept[c]);
  }
  ptr[L] = static_cast<INT_TYPE>(write);
  last.resize(write);
  last.shrink_to_fit();
}

}  // namespace

// ---------------------------------------------------------------------------

template <typename INT_TYPE>
coo_pat_dense<INT_TYPE>::coo_pat_dense(size_t w, size_t n_f, size_t n_x) : coo_pat<INT_TYPE>(w, n_f, n_x, 'D')
{
  this->dense = this;
  this->nnz = dense_count(n_f, n_x, w - 1);
}

template <typename INT_TYPE>
coo_pat_coo<INT_TYPE>::coo_pat_coo(size_t w, size_t n_f, size_t n_x, std::vector<INT_TYPE> components, size_t count)
    : coo_pat<INT_TYPE>(w, n_f, n_x, 'S'), idx(std::move(components))
{
  this->coo = this;
  this->nnz = count;
}

template <typename INT_TYPE>
coo_pat_csc<INT_TYPE>::coo_pat_csc(size_t w, size_t n_f, size_t n_x, std::vector<INT_TYPE> pointers,
                                   std::vector<INT_TYPE> lasts)
    : coo_pat<INT_TYPE>(w, n_f, n_x, 'P'), lead(w - 1, n_f, n_x), ptr(std::move(pointers)), last(std::move(lasts))
{
  this->csc = this;
  this->nnz = last.size();
}

template <typename INT_TYPE>
coo_set<INT_TYPE>::coo_set(size_t w, size_t n_f, size_t n_x, char k, size_t tuples)
    : buffer(k == 'S' ? tuples * w : 0, 0), width(w), nf(n_f), nx(n_x), kind(k)
{}

template <typename INT_TYPE>
coo_pat<INT_TYPE>* coo_set<INT_TYPE>::get_coo_pat() const
{
  if (kind == 'D') return new coo_pat_dense<INT_TYPE>(width, nf, nx);
  if (kind != 'S' || width == 0) return nullptr;
  if (dropped > 0) {
    std::cerr << "-- [ ERROR: patt ] the function lists " << dropped << " index tuples more than its nnz" << std::endl;
    return nullptr;
  }
  // Every tuple of the buffer counts, also those a function left at zero;
  // each must lie within the function's rows and variables.
  const size_t m = buffer.size() / width;
  if (m > static_cast<size_t>(std::numeric_limits<INT_TYPE>::max())) {
    std::cerr << "-- [ ERROR: patt ] " << m << " index tuples; positions stop at "
              << std::numeric_limits<INT_TYPE>::max() << std::endl;
    return nullptr;
  }
  // The first tuple outside, found on the threads for a large set.
  size_t outside = m;
  const long tuples = static_cast<long>(m);
#pragma omp parallel for schedule(static) reduction(min : outside) if (m >= parallel_unique_tuples)
  for (long k = 0; k < tuples; ++k) {
    const size_t i = static_cast<size_t>(k);
    const INT_TYPE* t = &buffer[i * width];
    bool inside = t[0] >= 0 && static_cast<size_t>(t[0]) < nf;
    for (size_t j = 1; j < width; ++j) inside = inside && t[j] >= 0 && static_cast<size_t>(t[j]) < nx;
    if (!inside) outside = std::min(outside, i);
  }
  if (outside < m) {
    const INT_TYPE* t = &buffer[outside * width];
    std::cerr << "-- [ ERROR: patt ] index tuple (";
    for (size_t j = 0; j < width; ++j) std::cerr << (j ? ", " : "") << t[j];
    std::cerr << ") outside " << nf << " rows and " << nx << " variables" << std::endl;
    return nullptr;
  }

  if (width >= 2) {
    const size_t L = dense_count(nf, nx, width - 2);
    if (L <= m) {
      std::vector<INT_TYPE> ptr, last;
      bucket_unique(buffer, width, nx, L, ptr, last);
      const size_t u = last.size();
      if (u > L) return new coo_pat_csc<INT_TYPE>(width, nf, nx, std::move(ptr), std::move(last));
      // At most one entry per leading key: a coordinate list.
      std::vector<INT_TYPE> comp(width * u);
      coo_pat_dense<INT_TYPE> lead(width - 1, nf, nx);
      std::vector<INT_TYPE> t(width);
      for (size_t c = 0; c < L; ++c) {
        for (INT_TYPE p = ptr[c]; p < ptr[c + 1]; ++p) {
          lead.tuple_at(c, t.data());
          for (size_t j = 0; j + 1 < width; ++j) comp[j * u + p] = t[j];
          comp[(width - 1) * u + p] = last[p];
        }
      }
      return new coo_pat_coo<INT_TYPE>(width, nf, nx, std::move(comp), u);
    }
  }
  // Fewer tuples than leading keys (or a value pattern): a coordinate list.
  std::vector<INT_TYPE> comp;
  const size_t u = sort_unique_by_component(buffer, width, nf, nx, comp);
  return new coo_pat_coo<INT_TYPE>(width, nf, nx, std::move(comp), u);
}

template <typename INT_TYPE>
coo_pat<INT_TYPE>* patt(const math_func& f, size_t order)
{
  const size_t n = f.nnz(order);
  if (n == NNZ_NONE) return nullptr;
  if (f.get_int_byte() != static_cast<int>(sizeof(INT_TYPE))) {
    std::cerr << "-- [ ERROR: patt ] the function uses " << f.get_int_byte() << "-byte indices, not "
              << sizeof(INT_TYPE) << std::endl;
    return nullptr;
  }
  const size_t nf = f.nf(), nx = f.nx(), width = order + 1;
  const size_t limit = static_cast<size_t>(std::numeric_limits<INT_TYPE>::max());
  if (nf > limit || nx > limit) {
    std::cerr << "-- [ ERROR: patt ] the function has " << nf << " rows and " << nx << " variables; indices stop at "
              << limit << std::endl;
    return nullptr;
  }
  if (n == NNZ_DENSE && dense_count(nf, nx, order) == std::numeric_limits<size_t>::max()) {
    std::cerr << "-- [ ERROR: patt ] the dense pattern of order " << order << " of a function with " << nf
              << " rows and " << nx << " variables has too many entries" << std::endl;
    return nullptr;
  }
  if (n != NNZ_DENSE && n > limit) {
    std::cerr << "-- [ ERROR: patt ] the function has " << n << " entries of order " << order << "; positions stop at "
              << limit << std::endl;
    return nullptr;
  }
  coo_set<INT_TYPE> set(width, nf, nx, n == NNZ_DENSE ? 'D' : 'S', n == NNZ_DENSE ? 0 : n);
  const coo_l2g l2g(0);
  if (f.patt(order, &set, &l2g, nullptr) != 0) return nullptr;
  return set.get_coo_pat();
}

template <typename INT_TYPE>
size_t pack_coo(size_t count, size_t width, const INT_TYPE* tuples, std::vector<INT_TYPE>& out)
{
  std::vector<size_t> order(count);
  std::iota(order.begin(), order.end(), size_t(0));
  const auto at = [&](size_t i) { return tuples + i * width; };
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return std::lexicographical_compare(at(a), at(a) + width, at(b), at(b) + width);
  });
  const size_t u =
      static_cast<size_t>(std::unique(order.begin(), order.end(),
                                      [&](size_t a, size_t b) { return std::equal(at(a), at(a) + width, at(b)); }) -
                          order.begin());
  out.resize(u * width);
  for (size_t p = 0; p < u; ++p) std::copy(at(order[p]), at(order[p]) + width, out.begin() + p * width);
  return u;
}

template class coo_pat_dense<int>;
template class coo_pat_coo<int>;
template class coo_pat_csc<int>;
template class coo_set<int>;
template class math_func_t<double, int>;
template coo_pat<int>* patt<int>(const math_func& f, size_t order);
template size_t pack_coo<int>(size_t count, size_t width, const int* tuples, std::vector<int>& out);

}  // namespace math_func
}  // namespace qorin
