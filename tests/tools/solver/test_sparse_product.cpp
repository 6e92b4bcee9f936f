/*
 * Tests the A·Aᵀ product for compressed-column matrices in two stages. acc_AAT adds each column's
 * outer product into an accumulator of sorted per-column maps keyed by row, and convert turns that
 * accumulator into a csc pattern. fast_AAT then writes values into that pattern in place through
 * ptr_csc views. The cases are a hand-worked one-column matrix, accumulation onto existing
 * contents, and a random matrix checked against a dense product.
 */
#include "tools/solver/sparse_product.hpp"
#include "tests/support/capture.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using qorin::math_func::for_qorin_sparse::fast_AAT;
using qorin::math_func::for_qorin_sparse::ptr_csc;
typedef qorin::sparse::csc<double, int> csc_t;
typedef qorin::sparse::csc_by_vm<double, int, qorin::sparse::map_by_sorted_vector> acc_t;

csc_t make_csc(int rows, const std::vector<int>& ptr, const std::vector<int>& idx, const std::vector<double>& val)
{
  csc_t m;
  m.rows = rows;
  m.ptr.resize(ptr.size());
  m.idx.resize(idx.size());
  m.val.resize(val.size());
  std::copy(ptr.begin(), ptr.end(), m.ptr.begin());
  std::copy(idx.begin(), idx.end(), m.idx.begin());
  std::copy(val.begin(), val.end(), m.val.begin());
  return m;
}

template <class M>
std::vector<typename M::value_type> as_vector(const M& m)
{
  return std::vector<typename M::value_type>(m.begin(), m.end());
}

TEST(SparseProduct, OneColumnExample)
{
  // A is 3×1 with column (1, 0, 3), so A·Aᵀ holds 1 at (0,0), 3 at (0,2) and (2,0), and 9 at
  // (2,2); column 1 is empty.
  const csc_t A = make_csc(3, {0, 2}, {0, 2}, {1.0, 3.0});
  acc_t acc(3, 3);
  qorin::sparse::acc_AAT(A, acc);
  typedef std::vector<std::pair<int, double>> col;
  EXPECT_EQ(acc.cols[0].data, col({{0, 1.0}, {2, 3.0}}));
  EXPECT_EQ(acc.cols[1].data, col());
  EXPECT_EQ(acc.cols[2].data, col({{0, 3.0}, {2, 9.0}}));

  csc_t AAT;
  qorin::sparse::convert(acc, AAT);
  EXPECT_EQ(AAT.rows, 3);
  EXPECT_EQ(as_vector(AAT.ptr), std::vector<int>({0, 2, 2, 4}));
  EXPECT_EQ(as_vector(AAT.idx), std::vector<int>({0, 2, 0, 2}));

  struct mode_case {
    int mode;
    std::vector<double> values;
    std::string err;
  };
  // The slots follow the pattern (0,0), (2,0), (0,2), (2,2) as (row, column): mode 0 writes all
  // four, mode 1 writes 0 into the below-diagonal slot (2,0), and mode -1 only prints an error and
  // leaves every slot alone.
  const std::vector<mode_case> modes = {
      {0, {1, 3, 3, 9}, ""}, {1, {1, 0, 3, 9}, ""}, {-1, {-5, -5, -5, -5}, "not support currently.\n"}};
  for (const auto& m : modes) {
    SCOPED_TRACE(m.mode);
    // h starts at -5 so that any slot fast_AAT does not write shows up in the comparison.
    std::vector<double> a_val = {1.0, 3.0}, h(4, -5.0);
    const ptr_csc<double, int> a = {A.ptr.data(), A.idx.data(), a_val.data(), 3, 1, 2};
    ptr_csc<double, int> p = {AAT.ptr.data(), AAT.idx.data(), h.data(), 3, 3, 4};
    tess_test::output_capture cap;
    fast_AAT(a, p, true, m.mode);
    EXPECT_EQ(cap.err(), m.err);
    EXPECT_EQ(h, m.values);
  }
}

// The accumulator adds into what its columns already hold.
TEST(SparseProduct, AccumulatesIntoExistingColumns)
{
  // A has columns (2, 1) and (0, 4): the product adds 4 and 2 to column 0 and adds 2 and 1 + 16 to
  // column 1, so column 1's existing 10 and 0.5 become 12 and 17.5.
  const csc_t A = make_csc(2, {0, 2, 3}, {0, 1, 1}, {2.0, 1.0, 4.0});
  acc_t acc(2, 2);
  acc.cols[1][0] = 10.0;
  acc.cols[1][1] = 0.5;
  qorin::sparse::acc_AAT(A, acc);
  typedef std::vector<std::pair<int, double>> col;
  EXPECT_EQ(acc.cols[0].data, col({{0, 4.0}, {1, 2.0}}));
  EXPECT_EQ(acc.cols[1].data, col({{0, 12.0}, {1, 17.5}}));
}

// Random matrices against the dense product; the lower triangle comes from
// the mirror.
TEST(SparseProduct, RandomAgainstDense)
{
  // A fixed seed keeps the matrix the same on every run; each entry is kept with a chance of about
  // 1 in 9.
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> value(-2, 2);
  const int n = 30, k = 80;
  std::vector<int> ptr(1, 0), idx;
  std::vector<double> val;
  for (int c = 0; c < k; ++c) {
    for (int r = 0; r < n; ++r)
      if (rng() % 9 == 0) {
        idx.push_back(r);
        val.push_back(value(rng));
      }
    ptr.push_back(int(idx.size()));
  }
  const csc_t A = make_csc(n, ptr, idx, val);
  std::vector<double> dense(n * n, 0.0);
  // Dense reference: each column's outer product is added into a row-major n×n array.
  for (int c = 0; c < k; ++c)
    for (int i = ptr[c]; i < ptr[c + 1]; ++i)
      for (int j = ptr[c]; j < ptr[c + 1]; ++j) dense[idx[i] * n + idx[j]] += val[i] * val[j];

  acc_t acc(n, n);
  qorin::sparse::acc_AAT(A, acc);
  csc_t P;
  qorin::sparse::convert(acc, P);
  std::vector<double> h(P.idx.size(), 0.0);
  const ptr_csc<double, int> a = {A.ptr.data(), A.idx.data(), const_cast<double*>(A.val.data()),
                                  size_t(n),    size_t(k),    val.size()};
  ptr_csc<double, int> p = {P.ptr.data(), P.idx.data(), h.data(), size_t(n), size_t(n), h.size()};
  fast_AAT(a, p, true, 0);
  std::vector<double> from_acc(n * n, 0.0), from_fast(n * n, 0.0);
  // Scatters both results into row-major arrays at (row, column); because the product is
  // symmetric, this index order matches the dense reference.
  for (int c = 0; c < n; ++c)
    for (int e = P.ptr(c); e < P.ptr(c + 1); ++e) {
      if (e > P.ptr(c)) {
        EXPECT_LT(P.idx(e - 1), P.idx(e));
      }
      from_acc[P.idx(e) * n + c] = P.val(e);
      from_fast[P.idx(e) * n + c] = h[e];
    }
  for (int i = 0; i < n * n; ++i) {
    EXPECT_NEAR(from_acc[i], dense[i], 1e-12) << i;
    EXPECT_NEAR(from_fast[i], dense[i], 1e-12) << i;
  }
}

}  // namespace
