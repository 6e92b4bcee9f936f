#pragma once
// Lazy matrix arithmetic: operators build small nodes that compute an element
// only when it is read, so nothing is evaluated until an expression is
// assigned, reduced or turned into a matrix. Element-wise nodes take their shape
// from the left operand and read element k of every operand in that operand's
// own storage order; a product sums over the left operand's columns, in
// increasing order from 0.0. No node allocates and nothing checks shapes.
#include "matrix/dense_matrix.hpp"

#include <cmath>
#include <functional>
#include <iterator>
#include <type_traits>

namespace pelmora {
namespace matrix {

namespace detail {
template <class E>
using value_t = typename E::value_type;

// Calls f with every element of e in storage order.
template <class E, class F>
void for_each_element(const E& e, F&& f)
{
  if constexpr (E::linear_access) {
    const size_type n = e.size();
    for (size_type k = 0; k < n; ++k) f(e(k));
  } else {
    const size_type m = e.rows();
    const size_type n = e.cols();
    for (size_type c = 0; c < n; ++c) {
      for (size_type r = 0; r < m; ++r) f(e(r, c));
    }
  }
}

inline int any_overlap(int kind) { return kind == no_overlap ? no_overlap : other_position; }

// Makes m a 3 × 1 matrix (new zero-filled storage unless it holds 3 elements);
// kept out of line so the callers' fast paths hold no call.
template <class M>
__attribute__((noinline, cold)) void make_column3(M* m)
{
  m->resize(3, 1);
}
}  // namespace detail

// Transpose: cols(E) × rows(E), element (r, c) is E(c, r).
template <class E>
class matrix_trans : public matrix_expression<matrix_trans<E>> {
 public:
  using value_type = detail::value_t<E>;
  static constexpr bool linear_access = false;
  static constexpr bool contiguous = false;

  explicit matrix_trans(const E& e) : e_(e) {}

  size_type rows() const { return e_.cols(); }
  size_type cols() const { return e_.rows(); }
  size_type size() const { return e_.size(); }
  value_type operator()(size_type r, size_type c) const { return e_(c, r); }
  value_type operator()(size_type k) const
  {
    // A transposed vector keeps its storage order.
    if (e_.rows() == 1 || e_.cols() == 1) return e_(k);
    const size_type n = rows();
    return e_(k / n, k % n);
  }
  int overlap(const detail::dest_span& d) const { return detail::any_overlap(e_.overlap(d)); }

 private:
  detail::operand_t<E> e_;
};

// Unary element-wise node (negation): element k is F(E(k)).
template <class E, class F>
class matrix_each_element : public matrix_expression<matrix_each_element<E, F>> {
 public:
  using value_type = std::decay_t<decltype(F()(std::declval<detail::value_t<E>>()))>;
  static constexpr bool linear_access = E::linear_access;
  static constexpr bool contiguous = false;

  explicit matrix_each_element(const E& e) : e_(e) {}

  size_type rows() const { return e_.rows(); }
  size_type cols() const { return e_.cols(); }
  size_type size() const { return e_.size(); }
  value_type operator()(size_type r, size_type c) const { return F()(e_(r, c)); }
  value_type operator()(size_type k) const { return F()(e_(k)); }
  int overlap(const detail::dest_span& d) const { return e_.overlap(d); }

 private:
  detail::operand_t<E> e_;
};

// Binary element-wise node (sum, difference): shape of L, element k is
// F(L(k), R(k)) with R read at the same storage position whatever its shape.
template <class L, class R, class F>
class matrix_matrix_each_element : public matrix_expression<matrix_matrix_each_element<L, R, F>> {
 public:
  using value_type =
      std::decay_t<decltype(F()(std::declval<detail::value_t<L>>(), std::declval<detail::value_t<R>>()))>;
  static constexpr bool linear_access = L::linear_access && R::linear_access;
  static constexpr bool contiguous = false;

  matrix_matrix_each_element(const L& l, const R& r) : l_(l), r_(r), same_rows_(l.rows() == r.rows()) {}

  size_type rows() const { return l_.rows(); }
  size_type cols() const { return l_.cols(); }
  size_type size() const { return l_.size(); }
  value_type operator()(size_type r, size_type c) const
  {
    return F()(l_(r, c), same_rows_ ? r_(r, c) : r_(r + c * l_.rows()));
  }
  value_type operator()(size_type k) const { return F()(l_(k), r_(k)); }
  int overlap(const detail::dest_span& d) const
  {
    const int a = l_.overlap(d);
    const int b = r_.overlap(d);
    return a > b ? a : b;
  }

 private:
  detail::operand_t<L> l_;
  detail::operand_t<R> r_;
  bool same_rows_;
};

// Expression and scalar (product, quotient): element k is F(E(k), s). A
// quotient divides every element by s (never multiplies by 1/s).
template <class E, class F>
class matrix_scalar_function : public matrix_expression<matrix_scalar_function<E, F>> {
 public:
  using value_type = std::decay_t<decltype(F()(std::declval<detail::value_t<E>>(), 1.0))>;
  static constexpr bool linear_access = E::linear_access;
  static constexpr bool contiguous = false;

  matrix_scalar_function(const E& e, double s) : e_(e), s_(s) {}

  size_type rows() const { return e_.rows(); }
  size_type cols() const { return e_.cols(); }
  size_type size() const { return e_.size(); }
  value_type operator()(size_type r, size_type c) const { return F()(e_(r, c), s_); }
  value_type operator()(size_type k) const { return F()(e_(k), s_); }
  int overlap(const detail::dest_span& d) const { return e_.overlap(d); }

 private:
  detail::operand_t<E> e_;
  double s_;
};

// Scalar and expression: element k is F(s, E(k)).
template <class F, class E>
class scalar_matrix_function : public matrix_expression<scalar_matrix_function<F, E>> {
 public:
  using value_type = std::decay_t<decltype(F()(1.0, std::declval<detail::value_t<E>>()))>;
  static constexpr bool linear_access = E::linear_access;
  static constexpr bool contiguous = false;

  scalar_matrix_function(double s, const E& e) : s_(s), e_(e) {}

  size_type rows() const { return e_.rows(); }
  size_type cols() const { return e_.cols(); }
  size_type size() const { return e_.size(); }
  value_type operator()(size_type r, size_type c) const { return F()(s_, e_(r, c)); }
  value_type operator()(size_type k) const { return F()(s_, e_(k)); }
  int overlap(const detail::dest_span& d) const { return e_.overlap(d); }

 private:
  double s_;
  detail::operand_t<E> e_;
};

// Matrix product: rows(L) × cols(R); element (r, c) is the sum over k from 0
// to cols(L) - 1 of L(r, k)·R(k, c), added in that order starting from 0.0.
// Operands that are expressions themselves are recomputed at every read.
template <class L, class R>
class matrix_matrix_multiplies : public matrix_expression<matrix_matrix_multiplies<L, R>> {
 public:
  using value_type = std::decay_t<decltype(std::declval<detail::value_t<L>>() * std::declval<detail::value_t<R>>())>;
  static constexpr bool linear_access = false;
  static constexpr bool contiguous = false;

  matrix_matrix_multiplies(const L& l, const R& r) : l_(l), r_(r) {}

  size_type rows() const { return l_.rows(); }
  size_type cols() const { return r_.cols(); }
  size_type size() const { return rows() * cols(); }
  value_type operator()(size_type r, size_type c) const
  {
    value_type sum = 0.0;
    const size_type n = l_.cols();
    for (size_type k = 0; k < n; ++k) sum = sum + l_(r, k) * r_(k, c);
    return sum;
  }
  value_type operator()(size_type k) const
  {
    const size_type m = rows();
    return m == 1 ? (*this)(0, k) : (*this)(k % m, k / m);
  }
  int overlap(const detail::dest_span& d) const { return detail::any_overlap(l_.overlap(d) | r_.overlap(d)); }

  // Small products (2 or 3 rows and inner length) with fixed-length loops:
  // the same in-order sums, without the loop overhead of the general case.
  // Returns false when the shape is not one of them.
  bool eval_small(value_type* dst) const
  {
    const size_type m = rows();
    const size_type inner = l_.cols();
    if (m == 3 && inner == 3) return eval_fixed<3, 3>(dst), true;
    if (m == 3 && inner == 2) return eval_fixed<3, 2>(dst), true;
    if (m == 2 && inner == 2) return eval_fixed<2, 2>(dst), true;
    if (m == 2 && inner == 3) return eval_fixed<2, 3>(dst), true;
    return false;
  }

  // Walks the product's elements in storage order.
  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = typename matrix_matrix_multiplies::value_type;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = value_type;

    const_iterator(const matrix_matrix_multiplies* p, size_type r, size_type c) : p_(p), r_(r), c_(c) {}
    value_type operator*() const { return (*p_)(r_, c_); }
    const_iterator& operator++()
    {
      if (++r_ == p_->rows()) {
        r_ = 0;
        ++c_;
      }
      return *this;
    }
    const_iterator operator++(int)
    {
      const_iterator old = *this;
      ++*this;
      return old;
    }
    bool operator==(const const_iterator& o) const { return r_ == o.r_ && c_ == o.c_; }
    bool operator!=(const const_iterator& o) const { return !(*this == o); }

   private:
    const matrix_matrix_multiplies* p_;
    size_type r_;
    size_type c_;
  };
  const_iterator begin() const { return {this, 0, rows() == 0 ? cols() : 0}; }
  const_iterator end() const { return {this, 0, cols()}; }

 private:
  template <int M, int K>
  void eval_fixed(value_type* dst) const
  {
    const size_type n = cols();
    for (size_type c = 0; c < n; ++c, dst += M) {
      value_type b[K];
#pragma GCC unroll 4
      for (int k = 0; k < K; ++k) b[k] = r_(k, c);
#pragma GCC unroll 4
      for (int r = 0; r < M; ++r) {
        value_type sum = 0.0;
#pragma GCC unroll 4
        for (int k = 0; k < K; ++k) sum = sum + l_(r, k) * b[k];
        dst[r] = sum;
      }
    }
  }

  detail::operand_t<L> l_;
  detail::operand_t<R> r_;
};

struct zero_functor {
  double operator()() const { return 0.0; }
};
struct one_functor {
  double operator()() const { return 1.0; }
};

// r × c matrix with every element F().
template <class F>
class value_matrix : public matrix_expression<value_matrix<F>> {
 public:
  using value_type = double;
  static constexpr bool linear_access = true;
  static constexpr bool contiguous = false;

  value_matrix(size_type r, size_type c) : rows_(r), cols_(c) {}

  size_type rows() const { return rows_; }
  size_type cols() const { return cols_; }
  size_type size() const { return rows_ * cols_; }
  value_type operator()(size_type, size_type) const { return F()(); }
  value_type operator()(size_type) const { return F()(); }
  int overlap(const detail::dest_span&) const { return detail::no_overlap; }

 private:
  size_type rows_;
  size_type cols_;
};

// The matrix type that functions return by value for an element type.
template <class T>
struct default_tmp_matrix {
  using type = matrix<T>;
};

// Builders.

template <class E>
matrix_trans<E> trans(const matrix_expression<E>& e)
{
  return matrix_trans<E>(e.derived());
}

inline value_matrix<zero_functor> zeros(size_type r, size_type c) { return {r, c}; }

inline value_matrix<one_functor> ones(size_type r, size_type c) { return {r, c}; }

template <class E>
matrix_each_element<E, std::negate<>> operator-(const matrix_expression<E>& e)
{
  return matrix_each_element<E, std::negate<>>(e.derived());
}

template <class L, class R>
matrix_matrix_each_element<L, R, std::plus<>> operator+(const matrix_expression<L>& l, const matrix_expression<R>& r)
{
  return {l.derived(), r.derived()};
}

template <class L, class R>
matrix_matrix_each_element<L, R, std::minus<>> operator-(const matrix_expression<L>& l, const matrix_expression<R>& r)
{
  return {l.derived(), r.derived()};
}

template <class E>
matrix_scalar_function<E, std::multiplies<>> operator*(const matrix_expression<E>& e, double s)
{
  return {e.derived(), s};
}

template <class E>
scalar_matrix_function<std::multiplies<>, E> operator*(double s, const matrix_expression<E>& e)
{
  return {s, e.derived()};
}

template <class E>
matrix_scalar_function<E, std::divides<>> operator/(const matrix_expression<E>& e, double s)
{
  return {e.derived(), s};
}

template <class L, class R>
matrix_matrix_multiplies<L, R> operator*(const matrix_expression<L>& l, const matrix_expression<R>& r)
{
  return {l.derived(), r.derived()};
}

// Reductions.

// Square root of the sum of squares, added in storage order (no scaling); 0
// for an empty expression.
template <class E>
double norm(const matrix_expression<E>& e)
{
  double total = 0.0;
  detail::for_each_element(e.derived(), [&total](double x) { total = total + x * x; });
  return std::sqrt(total);
}

// Sum of a(k)·b(k) over the elements of a; b is read at the same storage
// positions and its length is not consulted.
template <class A, class B>
double dot(const matrix_expression<A>& a, const matrix_expression<B>& b)
{
  const A& x = a.derived();
  const B& y = b.derived();
  double total = 0.0;
  if constexpr (A::linear_access) {
    const size_type n = x.size();
    for (size_type k = 0; k < n; ++k) total = total + x(k) * y(k);
  } else {
    size_type k = 0;
    detail::for_each_element(x, [&](double v) { total = total + v * y(k++); });
  }
  return total;
}

// Sum of the elements in storage order, as type R (sum<double>(M(i, J))).
template <class R, class E>
R sum(const matrix_expression<E>& e)
{
  R total = R(0);
  detail::for_each_element(e.derived(), [&total](const auto& x) { total = total + x; });
  return total;
}

// 3-D cross product of the first three elements of a and b (storage order).
template <class A, class B>
typename default_tmp_matrix<std::common_type_t<detail::value_t<A>, detail::value_t<B>>>::type cross(
    const matrix_expression<A>& a, const matrix_expression<B>& b)
{
  using T = std::common_type_t<detail::value_t<A>, detail::value_t<B>>;
  typename default_tmp_matrix<T>::type d(3, 1);
  const A& x = a.derived();
  const B& y = b.derived();
  d(0) = x(1) * y(2) - x(2) * y(1);
  d(1) = x(2) * y(0) - x(0) * y(2);
  d(2) = x(0) * y(1) - x(1) * y(0);
  return d;
}

// Cross product written into *d, which becomes 3 × 1 (keeping its storage when
// it already holds 3 elements). The operands are read before d is written, so
// d may also be an operand.
template <class T, class O, class S, class A, class B>
matrix<T, O, S>& cross(matrix<T, O, S>* d, const matrix_expression<A>& a, const matrix_expression<B>& b)
{
  const A& x = a.derived();
  const B& y = b.derived();
  const T c0 = x(1) * y(2) - x(2) * y(1);
  const T c1 = x(2) * y(0) - x(0) * y(2);
  const T c2 = x(0) * y(1) - x(1) * y(0);
  if (d->rows() != 3 || d->cols() != 1) detail::make_column3(d);
  T* out = d->data();
  out[0] = c0;
  out[1] = c1;
  out[2] = c2;
  return *d;
}

// In-place inverse of a square matrix by LU factorisation with partial
// pivoting (LAPACK dgetrf/dgetri). Returns 0 on success, i > 0 when the i-th
// pivot is exactly zero (the matrix is singular and then holds its LU
// factors), and -1 for an empty or non-square matrix, which is left unchanged.
int inv(matrix<double>& a);

}  // namespace matrix
}  // namespace pelmora
