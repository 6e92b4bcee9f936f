#pragma once
// Dense matrices of pelmora::matrix: the owned zero-filled buffer, the matrix
// class (column-major, deep copies), views that address parts of a matrix or of
// raw memory without copying, element-by-element evaluation of expressions into
// matrices and views, and the pretty-printer.
//
// Nothing checks shapes or indices. Every buffer that is allocated is zero-filled.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <ostream>
#include <type_traits>
#include <utility>

namespace pelmora {
namespace matrix {

// The library's size type: rows, columns, counts and indices are signed 64-bit.
using size_type = std::int64_t;

// Base of the matrix, of every view and of every expression node; gives
// library operations access to the concrete type.
template <class E>
struct matrix_expression {
  const E& derived() const { return static_cast<const E&>(*this); }
};

// Storage-order tag; column-major is the only order.
struct column_major {};

// Selects every index of a dimension: M(all, i), M(i, all), M(all).
struct all_t {
  explicit constexpr all_t(int) {}
};
inline constexpr all_t all{0};

// Half-open index span begin .. end - 1.
template <class I = int>
struct range {
  I begin;
  I end;
  constexpr range(I b, I e) : begin(b), end(e) {}
  constexpr I size() const { return end - begin; }
};
template <class A, class B>
range(A, B) -> range<int>;

namespace detail {

// Byte range of a destination's storage, used to find expressions that read
// the storage they are being written into.
struct dest_span {
  std::uintptr_t lo;
  std::uintptr_t hi;
  std::size_t elem_size;
};

// How an expression reads a destination: not at all, only element k at the
// destination's element k (safe for in-order evaluation), or elsewhere.
enum overlap_kind : int { no_overlap = 0, same_position = 1, other_position = 2 };

template <class T>
dest_span span_of(const T* p, size_type n)
{
  const auto lo = reinterpret_cast<std::uintptr_t>(p);
  return {lo, lo + static_cast<std::uintptr_t>(n > 0 ? n : 0) * sizeof(T), sizeof(T)};
}

// Overlap of a contiguous run of n elements read in order from p.
template <class T>
int run_overlap(const T* p, size_type n, const dest_span& d)
{
  if (n <= 0 || p == nullptr || d.lo == d.hi) return no_overlap;
  const auto a = reinterpret_cast<std::uintptr_t>(p);
  const auto b = a + static_cast<std::uintptr_t>(n) * sizeof(T);
  if (b <= d.lo || a >= d.hi) return no_overlap;
  return (a == d.lo && sizeof(T) == d.elem_size) ? same_position : other_position;
}

// Overlap of a view that may read anywhere in n elements from p.
template <class T>
int area_overlap(const T* p, size_type n, const dest_span& d)
{
  return run_overlap(p, n, d) == no_overlap ? no_overlap : other_position;
}

// rows·cols, or std::bad_alloc for a negative dimension or an overflowing product.
inline size_type checked_count(size_type r, size_type c)
{
  size_type n = 0;
  if (r < 0 || c < 0 || __builtin_mul_overflow(r, c, &n)) throw std::bad_alloc();
  return n;
}

// Element conversion on evaluation. Doubles become unsigned ids by truncation
// toward zero, values from 2^63 up through an offset so they stay exact.
template <class To, class From>
To convert(const From& x)
{
  if constexpr (std::is_floating_point_v<From> && std::is_integral_v<To> && std::is_unsigned_v<To> && sizeof(To) == 8) {
    constexpr double two63 = 9223372036854775808.0;
    if (x >= two63) {
      if (!(x < 2.0 * two63)) return ~To(0);
      return static_cast<To>(static_cast<std::int64_t>(x - two63)) + (To(1) << 63);
    }
    if (!(x > -two63)) return To(0);  // NaN and values below the signed range
    return static_cast<To>(static_cast<std::int64_t>(x));
  } else {
    return static_cast<To>(x);
  }
}

// Operands are held by reference when they own storage (matrices) and by value
// otherwise (views and nodes are a few words), so nested expressions can
// outlive the temporaries of the statement that built them.
template <class E>
struct is_owning : std::false_type {};
template <class E>
using operand_t = std::conditional_t<is_owning<std::remove_const_t<E>>::value, const E&, const E>;

template <class T, class E>
void evaluate(T* dst, const E& e);

}  // namespace detail

// The owned element buffer behind every matrix. A new buffer is always
// zero-filled; resizing to another count never carries values over.
template <class T, class Alloc = std::allocator<T>>
class unbounded_array {
 public:
  using value_type = T;
  // Largest element count that may be allocated: 2^61 - 1.
  static constexpr size_type max_count = (size_type(1) << 61) - 1;

  unbounded_array() noexcept = default;
  explicit unbounded_array(size_type n) { allocate(n); }
  unbounded_array(const unbounded_array& o)
  {
    allocate(o.count_);
    copy_from(o);
  }
  unbounded_array(unbounded_array&& o) noexcept : count_(o.count_), data_(o.data_)
  {
    o.count_ = 0;
    o.data_ = nullptr;
  }
  ~unbounded_array() { release(); }

  unbounded_array& operator=(const unbounded_array& o)
  {
    if (this == &o) return *this;
    if (count_ != o.count_) resize(o.count_);
    copy_from(o);
    return *this;
  }
  unbounded_array& operator=(unbounded_array&& o) noexcept
  {
    if (this != &o) {
      release();
      count_ = o.count_;
      data_ = o.data_;
      o.count_ = 0;
      o.data_ = nullptr;
    }
    return *this;
  }

  // Keeps the buffer when n equals the current count; otherwise frees it and
  // allocates n zero-filled elements (std::bad_alloc above max_count or below 0,
  // leaving the array empty).
  void resize(size_type n)
  {
    if (n == count_) return;
    release();
    allocate(n);
  }

  size_type size() const { return count_; }
  T* data() { return data_; }
  const T* data() const { return data_; }
  T& operator[](size_type k) { return data_[k]; }
  const T& operator[](size_type k) const { return data_[k]; }

 private:
  void release() noexcept
  {
    if (data_) Alloc().deallocate(data_, static_cast<std::size_t>(count_));
    data_ = nullptr;
    count_ = 0;
  }
  void allocate(size_type n)
  {
    if (static_cast<std::uint64_t>(n) > static_cast<std::uint64_t>(max_count)) throw std::bad_alloc();
    if (n == 0) return;
    data_ = Alloc().allocate(static_cast<std::size_t>(n));
    std::memset(static_cast<void*>(data_), 0, static_cast<std::size_t>(n) * sizeof(T));
    count_ = n;
  }
  void copy_from(const unbounded_array& o)
  {
    if (o.count_ > 0) std::memcpy(static_cast<void*>(data_), o.data_, static_cast<std::size_t>(o.count_) * sizeof(T));
  }

  size_type count_ = 0;
  T* data_ = nullptr;
};

template <class M>
class idx_cv_i;
template <class M>
class idx_i_cv;
template <class M>
class idx_cv;
template <class M>
class idx_range;
template <class M>
class idx_range_i;
template <class M>
class idx_range_cv;
template <class M, class J>
class idx_cv_J;
template <class M, class J>
class idx_i_J;

// The selectors shared by matrices and raw-array matrices; D is the concrete type.
template <class D>
class view_builders {
 public:
  idx_cv_i<D> operator()(all_t, size_type i) { return {self(), i}; }
  idx_cv_i<const D> operator()(all_t, size_type i) const { return {self(), i}; }
  idx_i_cv<D> operator()(size_type i, all_t) { return {self(), i}; }
  idx_i_cv<const D> operator()(size_type i, all_t) const { return {self(), i}; }
  idx_cv<D> operator()(all_t) { return idx_cv<D>(self()); }
  idx_cv<const D> operator()(all_t) const { return idx_cv<const D>(self()); }
  idx_range<D> operator()(range<int> r) { return {self(), r}; }
  idx_range<const D> operator()(range<int> r) const { return {self(), r}; }
  idx_range_i<D> operator()(range<int> r, size_type i) { return {self(), r, i}; }
  idx_range_i<const D> operator()(range<int> r, size_type i) const { return {self(), r, i}; }
  idx_range_cv<D> operator()(range<int> r, all_t) { return {self(), r}; }
  idx_range_cv<const D> operator()(range<int> r, all_t) const { return {self(), r}; }
  template <class J>
  idx_cv_J<D, J> operator()(all_t, const matrix_expression<J>& j)
  {
    return {self(), j.derived()};
  }
  template <class J>
  idx_cv_J<const D, J> operator()(all_t, const matrix_expression<J>& j) const
  {
    return {self(), j.derived()};
  }
  template <class J>
  idx_i_J<D, J> operator()(size_type i, const matrix_expression<J>& j)
  {
    return {idx_cv_J<D, J>(self(), j.derived()), i};
  }
  template <class J>
  idx_i_J<const D, J> operator()(size_type i, const matrix_expression<J>& j) const
  {
    return {idx_cv_J<const D, J>(self(), j.derived()), i};
  }

 private:
  D& self() { return static_cast<D&>(*this); }
  const D& self() const { return static_cast<const D&>(*this); }
};

// Dense matrix with owned column-major storage: element (r, c) is storage
// element r + c·rows(). Copies are deep; a resize keeps the values only when
// the element count is unchanged.
template <class T, class Order = column_major, class Storage = unbounded_array<T>>
class matrix : public matrix_expression<matrix<T, Order, Storage>>, public view_builders<matrix<T, Order, Storage>> {
 public:
  using value_type = T;
  using storage_type = Storage;
  static constexpr bool linear_access = true;
  static constexpr bool contiguous = true;

  matrix() noexcept = default;
  matrix(size_type r, size_type c) : storage_(detail::checked_count(r, c)), rows_(r), cols_(c) {}
  explicit matrix(size_type n) : storage_(n), rows_(n), cols_(1) {}
  matrix(const matrix&) = default;
  matrix(matrix&& o) noexcept : storage_(std::move(o.storage_)), rows_(o.rows_), cols_(o.cols_)
  {
    o.rows_ = 0;
    o.cols_ = 0;
  }
  // Storage at E's shape, then E evaluated into it in storage order.
  template <class E>
  matrix(const matrix_expression<E>& e)
      : storage_(detail::checked_count(e.derived().rows(), e.derived().cols())),
        rows_(e.derived().rows()),
        cols_(e.derived().cols())
  {
    detail::evaluate(storage_.data(), e.derived());
  }

  matrix& operator=(const matrix& o)
  {
    storage_ = o.storage_;
    rows_ = o.rows_;
    cols_ = o.cols_;
    return *this;
  }
  matrix& operator=(matrix&& o) noexcept
  {
    storage_ = std::move(o.storage_);
    rows_ = o.rows_;
    cols_ = o.cols_;
    if (this != &o) {
      o.rows_ = 0;
      o.cols_ = 0;
    }
    return *this;
  }
  template <class E>
  matrix& operator=(const matrix_expression<E>& e);

  // r × c: values kept (re-read in the new shape) when r·c equals size(),
  // otherwise a new zero-filled buffer. std::bad_alloc for negative sizes, an
  // overflowing product or a count above the allocation limit.
  void resize(size_type r, size_type c)
  {
    const size_type n = detail::checked_count(r, c);
    rows_ = 0;
    cols_ = 0;
    storage_.resize(n);
    rows_ = r;
    cols_ = c;
  }
  void resize(size_type n) { resize(n, 1); }

  size_type rows() const { return rows_; }
  size_type cols() const { return cols_; }
  size_type size() const { return rows_ * cols_; }
  T* data() { return storage_.data(); }
  const T* data() const { return storage_.data(); }
  T* begin() { return storage_.data(); }
  T* end() { return storage_.data() + size(); }
  const T* begin() const { return storage_.data(); }
  const T* end() const { return storage_.data() + size(); }

  using view_builders<matrix>::operator();
  T& operator()(size_type r, size_type c) { return storage_[r + c * rows_]; }
  const T& operator()(size_type r, size_type c) const { return storage_[r + c * rows_]; }
  T& operator()(size_type k) { return storage_[k]; }
  const T& operator()(size_type k) const { return storage_[k]; }

  int overlap(const detail::dest_span& d) const { return detail::run_overlap(data(), size(), d); }

 private:
  Storage storage_;
  size_type rows_ = 0;
  size_type cols_ = 0;
};

namespace detail {
template <class T, class O, class S>
struct is_owning<matrix<T, O, S>> : std::true_type {};
}  // namespace detail

// Read-only matrix over memory it does not own, e.g. a raw vector of doubles:
// element (r, c) is ptr[r + c·rows].
template <class P>
class itr_matrix : public matrix_expression<itr_matrix<P>>, public view_builders<itr_matrix<P>> {
 public:
  using value_type = std::remove_cv_t<std::remove_pointer_t<P>>;
  static constexpr bool linear_access = true;
  static constexpr bool contiguous = true;

  itr_matrix(size_type r, size_type c, P p) : rows_(r), cols_(c), ptr_(p) {}

  size_type rows() const { return rows_; }
  size_type cols() const { return cols_; }
  size_type size() const { return rows_ * cols_; }
  P data() const { return ptr_; }

  using view_builders<itr_matrix>::operator();
  decltype(auto) operator()(size_type r, size_type c) const { return ptr_[r + c * rows_]; }
  decltype(auto) operator()(size_type k) const { return ptr_[k]; }

  int overlap(const detail::dest_span& d) const { return detail::run_overlap(ptr_, size(), d); }

 private:
  size_type rows_;
  size_type cols_;
  P ptr_;
};

namespace detail {

template <class T, class E>
void assign_run(T* dst, const E& e);
template <class V, class E>
void assign_view(const V& v, const E& e);

}  // namespace detail

// Column i of M: rows × 1, element k is M(k, i). Assigning an expression writes
// its size() elements from M(0, i) on in storage order; a longer expression
// runs on into the following columns (nothing is checked or resized).
template <class M>
class idx_cv_i : public matrix_expression<idx_cv_i<M>> {
 public:
  using value_type = typename std::remove_const_t<M>::value_type;
  static constexpr bool linear_access = true;
  static constexpr bool contiguous = true;

  idx_cv_i(M& m, size_type i) : m_(m), i_(i) {}
  idx_cv_i(const idx_cv_i&) = default;

  size_type rows() const { return m_.rows(); }
  size_type cols() const { return 1; }
  size_type size() const { return m_.rows(); }
  auto data() const { return m_.data() + i_ * m_.rows(); }
  decltype(auto) operator()(size_type k) const { return data()[k]; }
  decltype(auto) operator()(size_type r, size_type c) const { return data()[r + c * m_.rows()]; }
  int overlap(const detail::dest_span& d) const { return detail::run_overlap(data(), size(), d); }

  template <class E>
  idx_cv_i& operator=(const matrix_expression<E>& e)
  {
    detail::assign_run(data(), e.derived());
    return *this;
  }
  idx_cv_i& operator=(const idx_cv_i& o)
  {
    detail::assign_run(data(), o);
    return *this;
  }

 private:
  M& m_;
  size_type i_;
};

// Row i of M: 1 × cols, element k is M(i, k).
template <class M>
class idx_i_cv : public matrix_expression<idx_i_cv<M>> {
 public:
  using value_type = typename std::remove_const_t<M>::value_type;
  static constexpr bool linear_access = true;
  static constexpr bool contiguous = false;

  idx_i_cv(M& m, size_type i) : m_(m), i_(i) {}
  idx_i_cv(const idx_i_cv&) = default;

  size_type rows() const { return 1; }
  size_type cols() const { return m_.cols(); }
  size_type size() const { return m_.cols(); }
  decltype(auto) operator()(size_type k) const { return m_.data()[i_ + k * m_.rows()]; }
  decltype(auto) operator()(size_type r, size_type c) const { return (*this)(r + c); }
  int overlap(const detail::dest_span& d) const { return detail::area_overlap(m_.data(), m_.size(), d); }
  detail::dest_span target_span() const { return detail::span_of(m_.data(), m_.size()); }

  template <class E>
  idx_i_cv& operator=(const matrix_expression<E>& e)
  {
    detail::assign_view(*this, e.derived());
    return *this;
  }
  idx_i_cv& operator=(const idx_i_cv& o)
  {
    detail::assign_view(*this, o);
    return *this;
  }

 private:
  M& m_;
  size_type i_;
};

// All elements of M as one column: (rows·cols) × 1, element k is M(k).
template <class M>
class idx_cv : public matrix_expression<idx_cv<M>> {
 public:
  using value_type = typename std::remove_const_t<M>::value_type;
  static constexpr bool linear_access = true;
  static constexpr bool contiguous = true;

  explicit idx_cv(M& m) : m_(m) {}
  idx_cv(const idx_cv&) = default;

  size_type rows() const { return m_.size(); }
  size_type cols() const { return 1; }
  size_type size() const { return m_.size(); }
  auto data() const { return m_.data(); }
  decltype(auto) operator()(size_type k) const { return m_.data()[k]; }
  decltype(auto) operator()(size_type r, size_type c) const { return m_.data()[r + c * m_.size()]; }
  int overlap(const detail::dest_span& d) const { return detail::run_overlap(data(), size(), d); }

  template <class E>
  idx_cv& operator=(const matrix_expression<E>& e)
  {
    detail::assign_view(*this, e.derived());
    return *this;
  }
  idx_cv& operator=(const idx_cv& o)
  {
    detail::assign_view(*this, o);
    return *this;
  }

 private:
  M& m_;
};

// Storage elements begin .. end - 1 of M, regardless of columns: (end - begin) × 1.
template <class M>
class idx_range : public matrix_expression<idx_range<M>> {
 public:
  using value_type = typename std::remove_const_t<M>::value_type;
  static constexpr bool linear_access = true;
  static constexpr bool contiguous = true;

  idx_range(M& m, range<int> r) : m_(m), begin_(r.begin), end_(r.end) {}
  idx_range(const idx_range&) = default;

  size_type rows() const { return end_ - begin_; }
  size_type cols() const { return 1; }
  size_type size() const { return end_ - begin_; }
  auto data() const { return m_.data() + begin_; }
  decltype(auto) operator()(size_type k) const { return data()[k]; }
  decltype(auto) operator()(size_type r, size_type c) const { return data()[r + c * size()]; }
  int overlap(const detail::dest_span& d) const { return detail::run_overlap(data(), size(), d); }

  template <class E>
  idx_range& operator=(const matrix_expression<E>& e)
  {
    detail::assign_view(*this, e.derived());
    return *this;
  }
  idx_range& operator=(const idx_range& o)
  {
    detail::assign_view(*this, o);
    return *this;
  }

 private:
  M& m_;
  int begin_;
  int end_;
};

// Rows begin .. end - 1 of column i: (end - begin) × 1.
template <class M>
class idx_range_i : public matrix_expression<idx_range_i<M>> {
 public:
  using value_type = typename std::remove_const_t<M>::value_type;
  static constexpr bool linear_access = true;
  static constexpr bool contiguous = true;

  idx_range_i(M& m, range<int> r, size_type i) : m_(m), range_(r), i_(i) {}
  idx_range_i(const idx_range_i&) = default;

  size_type rows() const { return range_.end - range_.begin; }
  size_type cols() const { return 1; }
  size_type size() const { return range_.end - range_.begin; }
  auto data() const { return m_.data() + (range_.begin + i_ * m_.rows()); }
  decltype(auto) operator()(size_type k) const { return data()[k]; }
  decltype(auto) operator()(size_type r, size_type c) const { return data()[r + c * size()]; }
  int overlap(const detail::dest_span& d) const { return detail::run_overlap(data(), size(), d); }

  template <class E>
  idx_range_i& operator=(const matrix_expression<E>& e)
  {
    detail::assign_view(*this, e.derived());
    return *this;
  }
  idx_range_i& operator=(const idx_range_i& o)
  {
    detail::assign_view(*this, o);
    return *this;
  }

 private:
  M& m_;
  range<int> range_;
  size_type i_;
};

// Rows begin .. end - 1 of every column: (end - begin) × cols.
template <class M>
class idx_range_cv : public matrix_expression<idx_range_cv<M>> {
 public:
  using value_type = typename std::remove_const_t<M>::value_type;
  static constexpr bool linear_access = false;
  static constexpr bool contiguous = false;

  idx_range_cv(M& m, range<int> r) : m_(m), range_(r) {}
  idx_range_cv(const idx_range_cv&) = default;

  size_type rows() const { return range_.end - range_.begin; }
  size_type cols() const { return m_.cols(); }
  size_type size() const { return rows() * cols(); }
  decltype(auto) operator()(size_type r, size_type c) const { return m_.data()[range_.begin + r + c * m_.rows()]; }
  decltype(auto) operator()(size_type k) const
  {
    const size_type n = rows();
    return (*this)(k % n, k / n);
  }
  int overlap(const detail::dest_span& d) const { return detail::area_overlap(m_.data(), m_.size(), d); }
  detail::dest_span target_span() const { return detail::span_of(m_.data(), m_.size()); }

  template <class E>
  idx_range_cv& operator=(const matrix_expression<E>& e)
  {
    detail::assign_view(*this, e.derived());
    return *this;
  }
  idx_range_cv& operator=(const idx_range_cv& o)
  {
    detail::assign_view(*this, o);
    return *this;
  }

 private:
  M& m_;
  range<int> range_;
};

// The columns of M listed in the id expression J (in J's storage order,
// repeats allowed): rows × size(J), column k is column J(k) of M.
template <class M, class J>
class idx_cv_J : public matrix_expression<idx_cv_J<M, J>> {
 public:
  using value_type = typename std::remove_const_t<M>::value_type;
  static constexpr bool linear_access = false;
  static constexpr bool contiguous = false;

  idx_cv_J(M& m, const J& j) : m_(m), j_(j) {}
  detail::dest_span target_span() const { return detail::span_of(m_.data(), m_.size()); }
  idx_cv_J(const idx_cv_J&) = default;

  size_type rows() const { return m_.rows(); }
  size_type cols() const { return j_.size(); }
  size_type size() const { return rows() * cols(); }
  decltype(auto) operator()(size_type r, size_type c) const
  {
    return m_.data()[r + static_cast<size_type>(j_(c)) * m_.rows()];
  }
  decltype(auto) operator()(size_type k) const
  {
    const size_type n = m_.rows();
    return (*this)(k % n, k / n);
  }
  int overlap(const detail::dest_span& d) const
  {
    const int a = detail::area_overlap(m_.data(), m_.size(), d);
    const int b = j_.overlap(d) == detail::no_overlap ? detail::no_overlap : detail::other_position;
    return a > b ? a : b;
  }

  template <class E>
  idx_cv_J& operator=(const matrix_expression<E>& e)
  {
    detail::assign_view(*this, e.derived());
    return *this;
  }
  idx_cv_J& operator=(const idx_cv_J& o)
  {
    detail::assign_view(*this, o);
    return *this;
  }

 private:
  M& m_;
  detail::operand_t<J> j_;
};

// Row i of the column selection M(all, J): 1 × size(J), element k is M(i, J(k)).
template <class M, class J>
class idx_i_J : public matrix_expression<idx_i_J<M, J>> {
 public:
  using value_type = typename std::remove_const_t<M>::value_type;
  static constexpr bool linear_access = true;
  static constexpr bool contiguous = false;

  idx_i_J(const idx_cv_J<M, J>& sel, size_type i) : sel_(sel), i_(i) {}
  idx_i_J(const idx_i_J&) = default;

  size_type rows() const { return 1; }
  size_type cols() const { return sel_.cols(); }
  size_type size() const { return sel_.cols(); }
  decltype(auto) operator()(size_type k) const { return sel_(i_, k); }
  decltype(auto) operator()(size_type r, size_type c) const { return sel_(i_, r + c); }
  int overlap(const detail::dest_span& d) const { return sel_.overlap(d); }
  detail::dest_span target_span() const { return sel_.target_span(); }

  template <class E>
  idx_i_J& operator=(const matrix_expression<E>& e)
  {
    detail::assign_view(*this, e.derived());
    return *this;
  }
  idx_i_J& operator=(const idx_i_J& o)
  {
    detail::assign_view(*this, o);
    return *this;
  }

 private:
  idx_cv_J<M, J> sel_;
  size_type i_;
};

namespace detail {

template <class E>
struct is_plain_copy_of {
  template <class T>
  static constexpr bool value()
  {
    if constexpr (E::contiguous) {
      return std::is_same_v<std::remove_cv_t<std::remove_pointer_t<decltype(std::declval<const E&>().data())>>, T>;
    } else {
      return false;
    }
  }
};

// Small products provide eval_small, a faster evaluation of a few shapes.
template <class E, class T, class = void>
struct has_eval_small : std::false_type {};
template <class E, class T>
struct has_eval_small<E, T, std::void_t<decltype(std::declval<const E&>().eval_small(std::declval<T*>()))>>
    : std::is_same<typename E::value_type, T> {};

// Writes e.size() elements of e into dst in storage order. A plain copy of
// contiguous elements of the same type is one overlap-safe block move.
template <class T, class E>
void evaluate(T* dst, const E& e)
{
  if constexpr (has_eval_small<E, T>::value) {
    if (e.eval_small(dst)) return;
  }
  if constexpr (is_plain_copy_of<E>::template value<T>()) {
    const size_type n = e.size();
    if (n > 0) std::memmove(static_cast<void*>(dst), e.data(), static_cast<std::size_t>(n) * sizeof(T));
  } else if constexpr (E::linear_access) {
    const size_type n = e.size();
    for (size_type k = 0; k < n; ++k) dst[k] = convert<T>(e(k));
  } else {
    const size_type m = e.rows();
    const size_type n = e.cols();
    for (size_type c = 0; c < n; ++c) {
      for (size_type r = 0; r < m; ++r) *dst++ = convert<T>(e(r, c));
    }
  }
}

// Writes the elements of e into the run of storage that starts at dst. An
// expression that reads the run elsewhere than at the element being written is
// evaluated into a temporary first.
template <class T, class E>
inline __attribute__((always_inline)) void assign_run(T* dst, const E& e)
{
  const size_type n = e.size();
  if constexpr (!is_plain_copy_of<E>::template value<T>()) {
    if (e.overlap(span_of(dst, n)) == other_position) {
      matrix<T> tmp(e);
      if (n > 0) std::memcpy(static_cast<void*>(dst), tmp.data(), static_cast<std::size_t>(n) * sizeof(T));
      return;
    }
  }
  evaluate(dst, e);
}

// Writes the first v.size() elements of e through the view v, in v's storage
// order; reads of the viewed matrix go through a temporary.
template <class V, class E>
void assign_view(const V& v, const E& e)
{
  using T = typename V::value_type;
  const size_type n = v.size();
  if constexpr (V::contiguous) {
    T* dst = v.data();
    if (e.overlap(span_of(dst, n)) == other_position) {
      const matrix<T> tmp(e);
      for (size_type k = 0; k < n; ++k) dst[k] = tmp(k);
    } else {
      for (size_type k = 0; k < n; ++k) dst[k] = convert<T>(e(k));
    }
  } else if (e.overlap(v.target_span()) != no_overlap) {
    const matrix<T> tmp(e);
    for (size_type k = 0; k < n; ++k) v(k) = tmp(k);
  } else {
    for (size_type k = 0; k < n; ++k) v(k) = convert<T>(e(k));
  }
}

}  // namespace detail

// Assigns an expression to a matrix: the matrix takes the expression's shape
// (a new zero-filled buffer only when the element count changes), then every
// element is evaluated in storage order. An expression that reads the
// destination anywhere but at the element being written (A = trans(A),
// A = B·A, A = A(all, J), ...) is evaluated into a temporary first, so the
// result always equals the expression of the original operands.
template <class T, class O, class S, class E>
void assign(matrix<T, O, S>& a, const matrix_expression<E>& expr)
{
  const E& e = expr.derived();
  const size_type m = e.rows();
  const size_type n = e.cols();
  const int ov = e.overlap(detail::span_of(a.data(), a.size()));
  if (ov == detail::other_position || (ov == detail::same_position && detail::checked_count(m, n) != a.size())) {
    matrix<T, O, S> tmp(e);
    if (tmp.size() == a.size()) {
      a.resize(m, n);
      if (a.size() > 0)
        std::memcpy(static_cast<void*>(a.data()), tmp.data(), static_cast<std::size_t>(a.size()) * sizeof(T));
    } else {
      a = std::move(tmp);
    }
    return;
  }
  a.resize(m, n);
  detail::evaluate(a.data(), e);
}

template <class T, class O, class S>
template <class E>
matrix<T, O, S>& matrix<T, O, S>::operator=(const matrix_expression<E>& e)
{
  assign(*this, e);
  return *this;
}

// Pretty-printer: "[ (m x n)" header, one indented line per row with the
// elements separated by ", " and every row but the last ending in ";", then
// a line holding "]". Elements use the stream's current number format.
template <class E>
std::ostream& operator<<(std::ostream& os, const matrix_expression<E>& expr)
{
  const E& e = expr.derived();
  const size_type m = e.rows();
  const size_type n = e.cols();
  os << "[ (" << m << "x" << n << ")";
  for (size_type r = 0; r < m; ++r) {
    os << "\n  ";
    for (size_type c = 0; c < n; ++c) {
      if (c > 0) os << ", ";
      os << e(r, c);
    }
    if (r + 1 < m) os << ";";
  }
  os << "\n]\n";
  return os;
}

}  // namespace matrix
}  // namespace pelmora

namespace tolv {

// Short names for the matrices most code works with.
using dmat = pelmora::matrix::matrix<double>;        // values, a column per item (vertex, face, ...)
using idmat = pelmora::matrix::matrix<std::size_t>;  // ids, a column per item

}  // namespace tolv
