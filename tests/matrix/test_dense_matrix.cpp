/*
 * Checks the dense column-major matrix dmat and its size_t counterpart imat. It covers
 * construction and zero fill, access by (row, col) and by storage index, resizing, the
 * element-count limit, copy and move, conversion from doubles to ids, views built from all, range
 * and id lists, assignment through views, raw arrays wrapped as itr_matrix, and the stream
 * printer. Inputs come from counting, where storage element k holds k + 1. Whole contents are
 * compared through elements, which lists them in storage order. The tests share no state; each
 * builds its own matrices.
 */
#include "matrix/matrix.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "tests/matrix/matrix_fixtures.hpp"

namespace {

using pelmora::matrix::all;
using pelmora::matrix::itr_matrix;
using pelmora::matrix::range;
using tolv::dmat;
using imat = pelmora::matrix::matrix<size_t>;

using matrix_test::counting;
using matrix_test::elements;

// Renders any matrix or view through its stream operator so the printer can be compared as a
// string; the template takes views such as col(all, 1) as they are passed, not converted to dmat.
template <class E>
std::string printed(const E& e)
{
  std::ostringstream os;
  os << e;
  return os.str();
}

// A default matrix is 0 x 0 with null storage, a single count gives a column of that many rows,
// and every new element starts at zero, for size_t ids as for doubles.
TEST(DenseMatrix, ConstructionShapesAndZeros)
{
  const dmat empty;
  EXPECT_EQ(empty.rows(), 0);
  EXPECT_EQ(empty.cols(), 0);
  EXPECT_EQ(empty.data(), nullptr);

  const dmat a(3, 4);
  EXPECT_EQ(a.rows(), 3);
  EXPECT_EQ(a.cols(), 4);
  EXPECT_EQ(a.size(), 12);
  EXPECT_EQ(elements(a), std::vector<double>(12, 0.0));

  const dmat v(5);
  EXPECT_EQ(v.rows(), 5);
  EXPECT_EQ(v.cols(), 1);
  EXPECT_EQ(elements(v), std::vector<double>(5, 0.0));

  const imat ids(2, 2);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(ids(k), 0u);
}

// Storage is column-major, so index k of a rows-high matrix is (k % rows, k / rows). In a 2 x 3
// matrix, (1, 2) is 1 + 2 * 2 = 5, and storage index 2 is (0, 1).
TEST(DenseMatrix, ElementAccessIsColumnMajor)
{
  dmat m(2, 3);
  m(1, 2) = 7.5;
  EXPECT_EQ(m(5), 7.5);
  m(2) = -1.0;
  EXPECT_EQ(m(0, 1), -1.0);
}

// Resize keeps the old values, re-read in the new shape, only when rows * cols stays 12. Any other
// count gives zeros, whether the matrix grows or shrinks.
TEST(DenseMatrix, ResizeKeepsValuesOnlyForTheSameCount)
{
  struct resize_case {
    int rows, cols;
    std::vector<double> expect;
  };
  const std::vector<double> counted = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  const std::vector<resize_case> cases = {
      {2, 6, counted},                       // re-read in the new shape
      {3, 4, counted},                       // unchanged
      {3, 5, std::vector<double>(15, 0.0)},  // new count: zeros
      {1, 1, std::vector<double>(1, 0.0)},   // shrinking zeros too
      {0, 7, {}},
  };
  for (const auto& c : cases) {
    dmat m = counting(3, 4);
    const double* before = m.data();
    m.resize(c.rows, c.cols);
    EXPECT_EQ(m.rows(), c.rows);
    EXPECT_EQ(m.cols(), c.cols);
    EXPECT_EQ(elements(m), c.expect) << c.rows << "x" << c.cols;
    // With an equal count the storage pointer is kept as well, not just the values.
    if (c.rows * c.cols == 12) {
      EXPECT_EQ(m.data(), before);
    }
  }
  dmat m = counting(3, 4);
  m.resize(2, 6);
  // In a 2-row matrix, (0, 1) is storage index 0 + 1 * 2 = 2, whose counting value is 3.
  EXPECT_EQ(m(0, 1), 3.0);  // old element (2, 0)
  // A single count resizes to a column, as the one-count constructor does.
  m.resize(4);
  EXPECT_EQ(m.rows(), 4);
  EXPECT_EQ(m.cols(), 1);
}

TEST(DenseMatrix, BadAllocAtTheLimitAndOnOverflow)
{
  // limit is the largest element count accepted; one more throws, as do negative sizes even when
  // their product is positive.
  const int64_t limit = (int64_t(1) << 61) - 1;
  EXPECT_THROW(dmat(int64_t(1) << 61), std::bad_alloc);
  EXPECT_THROW(dmat(-1), std::bad_alloc);
  EXPECT_THROW(dmat(limit + 1, 1), std::bad_alloc);
  EXPECT_THROW(dmat(-1, -1), std::bad_alloc);  // the product would be 1
  // A single negative factor gives a negative count, which is refused as well.
  EXPECT_THROW(dmat(-2, 3), std::bad_alloc);

  struct overflow_case {
    int64_t rows, cols;
  };
  // Each shape either wraps its 64-bit product or reaches the limit, so the check cannot rest on
  // the product alone: 2^32 * 2^32 would otherwise look like an empty matrix.
  const std::vector<overflow_case> cases = {
      {int64_t(1) << 32, int64_t(1) << 32},  // product wraps to 0
      {int64_t(1) << 62, 4},                 // product wraps to 0
      {std::numeric_limits<int64_t>::max(), 2},
      {int64_t(1) << 31, int64_t(1) << 30},  // exactly 2^61
      {-4, -4},
  };
  for (const auto& c : cases) {
    dmat m = counting(2, 2);
    EXPECT_THROW(m.resize(c.rows, c.cols), std::bad_alloc) << c.rows << "x" << c.cols;
    // A failed resize never leaves the requested shape, and size still equals rows * cols.
    EXPECT_FALSE(m.rows() == c.rows && m.cols() == c.cols);
    EXPECT_EQ(m.size(), m.rows() * m.cols());
  }
  // The underlying array refuses the same limit and stays empty, with null storage, when it does.
  pelmora::matrix::unbounded_array<double> arr;
  EXPECT_THROW(arr.resize(limit + 1), std::bad_alloc);
  EXPECT_EQ(arr.size(), 0);
  EXPECT_EQ(arr.data(), nullptr);
}

// Copies own their elements: writing to a copy leaves the source as it was.
TEST(DenseMatrix, CopiesAreDeepAndMovesTransfer)
{
  dmat a = counting(2, 2);
  dmat b(a);
  b(0) = 100;
  EXPECT_EQ(a(0), 1.0);

  dmat c(3, 3);
  c = a;  // different count: new storage
  EXPECT_EQ(c.rows(), 2);
  EXPECT_EQ(elements(c), elements(a));
  c(1) = -5;
  EXPECT_EQ(a(1), 2.0);

  dmat d(1, 4);
  const double* d_storage = d.data();
  d = a;  // same count: storage reused, shape copied
  EXPECT_EQ(d.data(), d_storage);
  EXPECT_EQ(d.rows(), 2);
  EXPECT_EQ(d.cols(), 2);

  // Self-assignment through a reference keeps the contents intact.
  const dmat& same = a;
  a = same;
  EXPECT_EQ(elements(a), (std::vector<double>{1, 2, 3, 4}));

  const double* storage = a.data();
  // A move hands over the storage pointer and leaves the source with size 0; move assignment does
  // the same and drops the target's own 5 x 5 storage.
  dmat moved(std::move(a));
  EXPECT_EQ(moved.data(), storage);
  EXPECT_EQ(a.size(), 0);
  dmat target(5, 5);
  target = std::move(moved);
  EXPECT_EQ(target.data(), storage);
  EXPECT_EQ(target.rows(), 2);
}

// Converting doubles to size_t ids truncates toward zero, so 2.9 gives 2. The last element, 1.5 *
// 2^63, fits in size_t but not in int64 and converts exactly to 13835058055282163712.
TEST(DenseMatrix, IdsFromDoublesTruncate)
{
  dmat d(1, 4);
  d(0) = 2.9;
  d(1) = 7.0;
  d(2) = 0.0;
  d(3) = 9223372036854775808.0 * 1.5;  // above 2^63
  const imat ids(d);
  EXPECT_EQ(ids.rows(), 1);
  EXPECT_EQ(ids.cols(), 4);
  EXPECT_EQ(ids(0), 2u);
  EXPECT_EQ(ids(1), 7u);
  EXPECT_EQ(ids(2), 0u);
  EXPECT_EQ(ids(3), 13835058055282163712u);
}

// With counting(6, 2), element (r, c) holds 1 + r + 6c, so row 4 is {5, 11} and column 1 is 7..12.
TEST(DenseMatrix, ViewsReadTheirElements)
{
  const dmat m = counting(6, 2);  // column 0: 1..6, column 1: 7..12
  imat j(3, 1);
  j(0) = 1;
  j(1) = 0;
  j(2) = 1;

  const dmat col = m(all, 1);
  EXPECT_EQ(col.rows(), 6);
  EXPECT_EQ(col.cols(), 1);
  EXPECT_EQ(elements(col), (std::vector<double>{7, 8, 9, 10, 11, 12}));

  const dmat row = m(4, all);
  EXPECT_EQ(row.rows(), 1);
  EXPECT_EQ(elements(row), (std::vector<double>{5, 11}));

  // m(all) reads every element in storage order as one 12 x 1 column.
  const dmat flat = m(all);
  EXPECT_EQ(flat.rows(), 12);
  EXPECT_EQ(flat.cols(), 1);

  // range(a, b) is half-open: storage indices 5, 6 and 7 hold 6, 7 and 8.
  const dmat run = m(range(5, 8));
  EXPECT_EQ(elements(run), (std::vector<double>{6, 7, 8}));

  // Applied with a column index, range selects rows: rows 3..5 of column 1 hold 10, 11 and 12.
  const dmat part = m(range(3, 6), 1);
  EXPECT_EQ(elements(part), (std::vector<double>{10, 11, 12}));

  const dmat rows = m(range(1, 3), all);
  EXPECT_EQ(rows.rows(), 2);
  EXPECT_EQ(rows.cols(), 2);
  EXPECT_EQ(elements(rows), (std::vector<double>{2, 3, 8, 9}));

  // An id list picks columns in its own order, so j = {1, 0, 1} gives columns 1, 0, 1, and row 2
  // reads 9, 3, 9.
  const dmat picked = m(all, j);
  EXPECT_EQ(picked.rows(), 6);
  EXPECT_EQ(picked.cols(), 3);
  EXPECT_EQ(picked(2, 0), 9.0);
  EXPECT_EQ(picked(2, 1), 3.0);
  EXPECT_EQ(picked(2, 2), 9.0);

  const dmat row_picked = m(2, j);
  EXPECT_EQ(elements(row_picked), (std::vector<double>{9, 3, 9}));

  // The index list may itself be a column of an id matrix.
  imat lists(2, 2);
  lists(0, 1) = 1;
  lists(1, 1) = 1;
  // lists(all, 1) is {1, 1}, so both picked columns are column 1, whose first element is 7.
  const dmat by_column = m(all, lists(all, 1));
  EXPECT_EQ(by_column.cols(), 2);
  EXPECT_EQ(by_column(0, 0), 7.0);
}

TEST(DenseMatrix, RepeatedIndicesSelectTheSameColumn)
{
  // In counting(2, 5), column 4 holds 9 and 10 and column 0 holds 1 and 2; a repeated index copies
  // its column again.
  const dmat m = counting(2, 5);
  imat j(3, 1);
  j(0) = 4;
  j(1) = 0;
  j(2) = 4;
  const dmat picked = m(all, j);
  ASSERT_EQ(picked.cols(), 3);
  EXPECT_EQ(picked(0, 0), 9.0);
  EXPECT_EQ(picked(1, 0), 10.0);
  EXPECT_EQ(picked(0, 2), 9.0);
  EXPECT_EQ(picked(1, 2), 10.0);
  EXPECT_EQ(picked(0, 1), 1.0);
}

TEST(DenseMatrix, ViewsAreAssignable)
{
  dmat m(3, 4);
  const dmat v = counting(3, 1);

  // Assigning to a view writes through to the matrix's storage and leaves its shape as it was.
  m(all, 1) = v;
  EXPECT_EQ(elements(m), (std::vector<double>{0, 0, 0, 1, 2, 3, 0, 0, 0, 0, 0, 0}));

  // A longer right-hand side runs on into the following column.
  m = dmat(3, 4);
  m(all, 1) = counting(6, 1);
  EXPECT_EQ(elements(m), (std::vector<double>{0, 0, 0, 1, 2, 3, 4, 5, 6, 0, 0, 0}));
  // The run-on changes elements only, never the 3 x 4 shape.
  EXPECT_EQ(m.rows(), 3);
  EXPECT_EQ(m.cols(), 4);

  // Column to column of the same matrix, and a column view from another view.
  m(all, 3) = m(all, 2);
  EXPECT_EQ(m(0, 3), 4.0);
  m(all, 0) = m(all, 1);
  EXPECT_EQ(m(2, 0), 3.0);

  dmat r(2, 3);
  // A row view on a 2-row matrix steps by the row count: (1, c) is storage 1 + 2c, so indices 1, 3
  // and 5 get 1, 2 and 3.
  r(1, all) = counting(1, 3);
  EXPECT_EQ(elements(r), (std::vector<double>{0, 1, 0, 2, 0, 3}));
  r(range(0, 2)) = counting(2, 1);
  EXPECT_EQ(r(0), 1.0);
  EXPECT_EQ(r(1), 2.0);
  r(range(0, 1), 2) = counting(1, 1);
  EXPECT_EQ(r(0, 2), 1.0);

  imat j(2, 1);
  j(0) = 2;
  j(1) = 0;
  dmat s(2, 3);
  // Through j = {2, 0}, right-hand column 0 goes to column 2 and column 1 goes to column 0.
  s(all, j) = counting(2, 2);
  EXPECT_EQ(elements(s), (std::vector<double>{3, 4, 0, 0, 1, 2}));
}

TEST(DenseMatrix, RawArraysAsMatrices)
{
  const double raw[6] = {1, 2, 3, 4, 5, 6};
  // itr_matrix lays a 3 x 2 shape over the array in column-major order, so (1, 1) is raw[4], which
  // is 5.
  const itr_matrix<const double*> p(3, 2, raw);
  EXPECT_EQ(p(1, 1), 5.0);
  const dmat col = p(all, 1);
  EXPECT_EQ(elements(col), (std::vector<double>{4, 5, 6}));
  const dmat copy = p;
  EXPECT_EQ(copy.rows(), 3);
  EXPECT_EQ(copy.cols(), 2);
  EXPECT_EQ(elements(copy), (std::vector<double>{1, 2, 3, 4, 5, 6}));
}

// The printer writes the shape header, then each row as comma-separated elements, with rows ended
// by ';' and a newline, then a closing bracket. A matrix with no rows prints only the header and
// bracket, while rows with no columns still print one indented line each.
TEST(DenseMatrix, PrinterBytes)
{
  dmat two(2, 2);
  two(0, 0) = 1;
  two(0, 1) = 2;
  two(1, 0) = 3;
  two(1, 1) = 4;
  const dmat col = counting(3, 2);
  const double raw[2] = {0.5, 1.5};
  const itr_matrix<const double*> p(1, 2, raw);
  struct print_case {
    std::string got, expect;
  };
  const std::vector<print_case> cases = {
      {printed(two), "[ (2x2)\n  1, 2;\n  3, 4\n]\n"},
      {printed(dmat()), "[ (0x0)\n]\n"},
      {printed(col(all, 1)), "[ (3x1)\n  4;\n  5;\n  6\n]\n"},
      {printed(col(range(1, 3))), "[ (2x1)\n  2;\n  3\n]\n"},
      {printed(dmat(0, 3)), "[ (0x3)\n]\n"},
      {printed(dmat(2, 0)), "[ (2x0)\n  ;\n  \n]\n"},
      {printed(p), "[ (1x2)\n  0.5, 1.5\n]\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expect);

  std::ostringstream os;
  os.precision(3);
  dmat third(1, 1);
  third(0) = 1.0 / 3.0;
  os << third;  // the stream's number format applies
  EXPECT_EQ(os.str(), "[ (1x1)\n  0.333\n]\n");
}

}  // namespace
