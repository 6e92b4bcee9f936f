/*
 * Checks matrix expressions: products, element-wise sums and differences, negation, scalar
 * multiply and divide, transposes, zeros and ones, views, and the norm, dot, sum, cross and inv
 * functions. Results are compared exactly, not within a tolerance, against reference_product and
 * transposed, which compute the same values with plain loops, so equal bits also pin the summation
 * order of products. Several tests assign expressions into a destination they also read and expect
 * the result computed from the original values. The last test compares expression shapes used
 * elsewhere with their evaluation in stages through intermediate dmat values.
 */
#include "matrix/matrix.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/matrix/matrix_fixtures.hpp"

namespace {

using pelmora::matrix::all;
using pelmora::matrix::cross;
using pelmora::matrix::dot;
using pelmora::matrix::inv;
using pelmora::matrix::itr_matrix;
using pelmora::matrix::norm;
using pelmora::matrix::ones;
using pelmora::matrix::range;
using pelmora::matrix::sum;
using pelmora::matrix::trans;
using pelmora::matrix::zeros;
using tolv::dmat;
using imat = pelmora::matrix::matrix<size_t>;

// Values are given in column-major storage order, so make(2, 2, {4, 2, 7, 6}) has first column 4,
// 2; positions past the list keep their zeros.
dmat make(int rows, int cols, std::vector<double> values)
{
  dmat m(rows, cols);
  for (size_t k = 0; k < values.size(); ++k) m(static_cast<int64_t>(k)) = values[k];
  return m;
}

using matrix_test::counting;
using matrix_test::elements;

// Straightforward product with in-order sums, for comparison.
dmat reference_product(const dmat& l, const dmat& r)
{
  // Each element sums over k from +0.0 in increasing order, the order the library's product is
  // expected to match bit for bit. An inner length of 0 leaves the element at zero.
  dmat p(l.rows(), r.cols());
  for (int64_t c = 0; c < r.cols(); ++c)
    for (int64_t i = 0; i < l.rows(); ++i) {
      double s = 0.0;
      for (int64_t k = 0; k < l.cols(); ++k) s = s + l(i, k) * r(k, c);
      p(i, c) = s;
    }
  return p;
}

// Writes m(r, c) to t(c, r), the plain transpose that trans is checked against.
dmat transposed(const dmat& m)
{
  dmat t(m.cols(), m.rows());
  for (int64_t r = 0; r < m.rows(); ++r)
    for (int64_t c = 0; c < m.cols(); ++c) t(c, r) = m(r, c);
  return t;
}

TEST(MatrixExpression, ProductShapesAndStorageReuse)
{
  struct shape_case {
    int lr, lc, rr, rc;
  };
  // Each case has lc == rr and gives an lr x rc product; the list includes zero inner, outer and
  // result sizes.
  const std::vector<shape_case> cases = {
      {2, 3, 3, 4}, {3, 3, 3, 1}, {1, 3, 3, 1}, {3, 1, 1, 3}, {2, 0, 0, 3}, {0, 3, 3, 2}, {2, 3, 3, 0},
  };
  for (const auto& c : cases) {
    const dmat l = counting(c.lr, c.lc);
    const dmat r = counting(c.rr, c.rc);
    const dmat p = l * r;
    EXPECT_EQ(p.rows(), c.lr);
    EXPECT_EQ(p.cols(), c.rc);
    EXPECT_EQ(elements(p), elements(reference_product(l, r)));  // zeros when the inner length is 0
  }

  dmat a(4, 2);
  const double* storage = a.data();
  // Assigning the 2 x 4 product to a 4 x 2 matrix reuses its storage, since both hold 8 elements.
  a = counting(2, 3) * counting(3, 4);
  EXPECT_EQ(a.data(), storage);
  EXPECT_EQ(a.rows(), 2);
  EXPECT_EQ(a.cols(), 4);
}

TEST(MatrixExpression, ProductSumsInOrderFromZero)
{
  // In order: (1e16 + 1) - 1e16 = 0; any other order gives 1 or 2.
  const dmat l = make(1, 3, {1e16, 1.0, -1e16});
  const dmat p = l * ones(3, 1);
  EXPECT_EQ(p(0), 0.0);
  // l times its own transpose sums the squares left to right, matching the written order (1e32 +
  // 1) + 1e32.
  const dmat q = l * trans(l);
  EXPECT_EQ(q(0), (1e32 + 1.0) + 1e32);
  // -0.0 stays +0.0: the sum starts from +0.0.
  const dmat z = make(1, 1, {-0.0}) * make(1, 1, {1.0});
  EXPECT_FALSE(std::signbit(z(0)));
}

TEST(MatrixExpression, ElementWiseNodesFollowTheLeftOperand)
{
  // Element-wise results take the left operand's shape and read the right operand at the same
  // storage index. Here l is 3 x 1, so only the first 3 of r's 5 elements are used.
  const dmat l = counting(3, 1);
  const dmat r = make(5, 1, {10, 20, 30, 40, 50});
  const dmat s = l + r;
  EXPECT_EQ(s.rows(), 3);
  EXPECT_EQ(elements(s), (std::vector<double>{11, 22, 33}));

  // A right operand of another shape is read at the same storage position.
  const dmat b = counting(2, 2);
  const dmat e = make(4, 1, {100, 200, 300, 400});
  const dmat t = b * b + e;  // (r, c) evaluation of the sum
  const dmat bb = reference_product(b, b);
  EXPECT_EQ(t.rows(), 2);
  EXPECT_EQ(elements(t), (std::vector<double>{bb(0) + 100, bb(1) + 200, bb(2) + 300, bb(3) + 400}));
  // trans(b) is 2 x 2 with storage {1, 3, 2, 4}; subtracting {1, 2, 3, 4} by storage index gives
  // {0, 1, -1, 0}.
  const dmat u = trans(b) - make(1, 4, {1, 2, 3, 4});
  EXPECT_EQ(elements(u), (std::vector<double>{0, 1, -1, 0}));

  const dmat n = -b;
  EXPECT_EQ(elements(n), (std::vector<double>{-1, -2, -3, -4}));
}

TEST(MatrixExpression, ScalarNodes)
{
  const dmat seven = make(1, 1, {7.0});
  // Dividing by a scalar divides each element rather than multiplying by its reciprocal, and the
  // two differ for 7 / 10. Dividing by zero gives infinity, not an error.
  const dmat q = seven / 10.0;
  EXPECT_EQ(q(0), 7.0 / 10.0);
  EXPECT_NE(q(0), 7.0 * (1.0 / 10.0));
  // Scalars multiply from either side: 14 + 21 = 35.
  const dmat p = (seven * 2.0) + 3.0 * seven;
  EXPECT_EQ(p(0), 35.0);
  const dmat inf = seven / 0.0;
  EXPECT_TRUE(std::isinf(inf(0)));
}

TEST(MatrixExpression, ZerosOnesAndTranspose)
{
  const dmat z = zeros(2, 3);
  EXPECT_EQ(z.rows(), 2);
  EXPECT_EQ(elements(z), std::vector<double>(6, 0.0));
  const dmat b = counting(2, 3);
  // counting(2, 3) has rows {1, 3, 5} and {2, 4, 6}, so multiplying by a 3 x 2 block of ones puts
  // the row sums 9 and 12 in both columns.
  const dmat rowsums = b * ones(3, 2);
  EXPECT_EQ(elements(rowsums), (std::vector<double>{9, 12, 9, 12}));
  const dmat t = trans(b);
  EXPECT_EQ(elements(t), elements(transposed(b)));
  EXPECT_EQ(t.rows(), 3);
}

TEST(MatrixExpression, NestedProductsEqualStagedEvaluation)
{
  // Products nested two deep with a transposed right factor must give the same bits as evaluating
  // each product into a matrix first.
  const dmat a = make(3, 3, {0.1, 0.7, -1.3, 2.2, 0.5, 0.9, -0.4, 1.1, 3.3});
  const dmat b = make(3, 3, {1.5, -0.2, 0.3, 0.8, 1.9, -2.5, 0.6, 0.05, 1.0});
  const dmat d = make(3, 2, {0.3, 0.2, -0.1, 1.7, 0.4, 0.6});
  const dmat staged = reference_product(reference_product(a, transposed(b)), d);
  const dmat direct = (a * trans(b)) * d;
  EXPECT_EQ(elements(direct), elements(staged));
  // The norm of the unevaluated product equals the norm of its dmat copy.
  EXPECT_EQ(norm(a * trans(b)), norm(dmat(a * trans(b))));

  // The element iterator walks the product in storage order.
  const auto product = (a * trans(b)) * d;
  std::vector<double> walked;
  for (auto it = product.begin(); it != product.end(); ++it) walked.push_back(*it);
  EXPECT_EQ(walked, elements(staged));

  // Raw arrays take part like matrices.
  const double raw[3] = {1, 2, 3};
  const itr_matrix<const double*> p(3, 1, raw);
  // trans(p) on the raw 3 x 1 array gives a 1 x 3 row, multiplied by a like any dmat.
  const dmat tp = trans(p) * a;
  EXPECT_EQ(elements(tp), elements(reference_product(transposed(make(3, 1, {1, 2, 3})), a)));
  EXPECT_EQ(norm(p - make(3, 1, {1, 2, 3})), 0.0);
}

TEST(MatrixExpression, AssignmentIntoColumnViews)
{
  dmat m(3, 4);
  const dmat v = counting(3, 1);
  // An expression result can be assigned into a column view like a plain matrix; v * 2.0 fills
  // column 1 with 2, 4 and 6.
  m(all, 1) = v * 2.0;
  EXPECT_EQ(elements(m), (std::vector<double>{0, 0, 0, 2, 4, 6, 0, 0, 0, 0, 0, 0}));

  m = dmat(3, 4);
  m(all, 1) = counting(6, 1) - zeros(6, 1);  // runs on into column 2
  EXPECT_EQ(elements(m), (std::vector<double>{0, 0, 0, 1, 2, 3, 4, 5, 6, 0, 0, 0}));
  EXPECT_EQ(m.cols(), 4);

  const dmat r = make(3, 3, {0, 1, 0, -1, 0, 0, 0, 0, 1});  // quarter turn about z
  dmat pts = make(3, 2, {1, 0, 0, 0, 1, 0});
  // r times (0, 1, 0) is r's column 1, (-1, 0, 0), written into column 0.
  pts(all, 0) = r * pts(all, 1);
  EXPECT_EQ(elements(pts), (std::vector<double>{-1, 0, 0, 0, 1, 0}));
  // The destination column read by a product: the original column is used.
  pts(all, 1) = r * pts(all, 1);
  // Had column 1 been overwritten row by row while the product still read it, later rows would see
  // new values; (-1, 0, 0) is what the unchanged (0, 1, 0) gives.
  EXPECT_EQ(elements(pts), (std::vector<double>{-1, 0, 0, -1, 0, 0}));
  // Element-wise reads at the written position need no temporary.
  pts(all, 1) = pts(all, 1) + pts(all, 0);
  EXPECT_EQ(pts(0, 1), -2.0);
  pts(all, 0) = pts(range(1, 4));  // overlapping plain copy
  // The source starts one past the destination, so a front-to-back copy reads storage 1..3, {0, 0,
  // -2}, before each position is overwritten.
  EXPECT_EQ(elements(pts), (std::vector<double>{0, 0, -2, -2, 0, 0}));
}

TEST(MatrixExpression, AssignmentReadingItsDestination)
{
  // When the right-hand side reads the destination, the result must equal evaluation from the old
  // values even when the shape changes. trans turns 2 x 3 into 3 x 2, and picking column 2 twice
  // gives {5, 6, 5, 6}.
  dmat a = counting(2, 3);
  a = trans(a);
  EXPECT_EQ(a.rows(), 3);
  EXPECT_EQ(a.cols(), 2);
  EXPECT_EQ(elements(a), (std::vector<double>{1, 3, 5, 2, 4, 6}));

  dmat b = counting(2, 3);
  imat j(2, 1);
  j(0) = 2;
  j(1) = 2;
  b = b(all, j);
  EXPECT_EQ(elements(b), (std::vector<double>{5, 6, 5, 6}));

  dmat c = counting(2, 2);
  const dmat c0 = c;
  // Every element of c * c reads a whole row and column of c, so the product needs the original c
  // throughout.
  c = c * c;
  EXPECT_EQ(elements(c), elements(reference_product(c0, c0)));

  dmat d = counting(2, 2);
  d = d + d;  // element-wise at the same position
  EXPECT_EQ(elements(d), (std::vector<double>{2, 4, 6, 8}));
  d = d(range(1, 3));  // fewer elements: read before the resize
  EXPECT_EQ(elements(d), (std::vector<double>{4, 6}));
}

TEST(MatrixExpression, Reductions)
{
  // An empty matrix has norm 0, and a NaN element makes the norm NaN. Column 1 minus column 0 of
  // counting(3, 2) is 3 in each row, so its norm is sqrt(27).
  EXPECT_EQ(norm(dmat()), 0.0);
  EXPECT_EQ(norm(make(2, 1, {3, 4})), 5.0);
  EXPECT_TRUE(std::isnan(norm(make(2, 1, {NAN, 1}))));
  const dmat m = counting(3, 2);
  EXPECT_EQ(norm(m(all, 1) - m(all, 0)), std::sqrt(27.0));
  EXPECT_EQ(norm(m(range(1, 3), 1)), std::sqrt(25.0 + 36.0));

  EXPECT_EQ(dot(m(all, 1), make(5, 1, {1, 1, 1, 100, 100})), 15.0);  // length of the first operand
  // m * (1, 0) is column 0, {1, 2, 3}, whose dot product with itself is 14.
  EXPECT_EQ(dot(m * make(2, 1, {1, 0}), m(all, 0)), 14.0);

  // An empty id list selects no columns, so the sum is 0. Selecting column 1 twice gives 5 + 5 in
  // row 1 and 2 * (4 + 5 + 6) = 30 over all rows.
  imat none;
  EXPECT_EQ(sum<double>(m(1, none)), 0.0);
  imat twice(2, 1);
  twice(0) = 1;
  twice(1) = 1;
  EXPECT_EQ(sum<double>(m(1, twice)), 10.0);
  EXPECT_EQ(sum<double>(m(all, twice)), 30.0);
}

TEST(MatrixExpression, CrossProducts)
{
  // cross takes 3-element columns, including expressions such as differences of views: (2, 0, 0) x
  // (0, 3, 0) = (0, 0, 6).
  const dmat x = make(3, 1, {1, 0, 0});
  const dmat y = make(3, 1, {0, 1, 0});
  EXPECT_EQ(elements(cross(x, y)), (std::vector<double>{0, 0, 1}));
  const dmat pts = make(3, 3, {0, 0, 0, 2, 0, 0, 0, 3, 0});
  EXPECT_EQ(elements(cross(pts(all, 1) - pts(all, 0), pts(all, 2) - pts(all, 0))), (std::vector<double>{0, 0, 6}));
  EXPECT_EQ(elements(cross(-x, y)), (std::vector<double>{0, 0, -1}));

  struct dest_case {
    int rows, cols;
    bool keeps_storage;
  };
  // cross(&d, x, y) always leaves d as 3 x 1. Its storage is kept when it already holds 3
  // elements, whatever the shape, and replaced otherwise.
  const std::vector<dest_case> cases = {{3, 1, true}, {1, 3, true}, {2, 2, false}, {0, 0, false}};
  for (const auto& c : cases) {
    dmat d(c.rows, c.cols);
    const double* before = d.data();
    cross(&d, x, y);
    EXPECT_EQ(d.rows(), 3);
    EXPECT_EQ(d.cols(), 1);
    EXPECT_EQ(elements(d), (std::vector<double>{0, 0, 1}));
    EXPECT_EQ(d.data() == before, c.keeps_storage) << c.rows << "x" << c.cols;
  }

  // A destination that is also an operand gets the product of the originals.
  const dmat a = make(3, 1, {1, 2, 3});
  const dmat b = make(3, 1, {-2, 0.5, 4});
  const dmat expect = cross(a, b);
  dmat d = a;
  cross(&d, d, b);
  EXPECT_EQ(elements(d), elements(expect));
  d = b;
  cross(&d, a, d);
  EXPECT_EQ(elements(d), elements(expect));
  dmat wide = make(3, 2, {1, 2, 3, -2, 0.5, 4});
  cross(&wide, wide(all, 0), wide(all, 1));  // reallocated 3 × 1
  EXPECT_EQ(elements(wide), elements(expect));
}

TEST(MatrixExpression, Inverse)
{
  // inv inverts a square matrix in place and returns 0 on success. The columns {4, 2} and {7, 6}
  // give determinant 24 - 14 = 10, so the inverse is 0.6, -0.7 / -0.2, 0.4.
  dmat a = make(2, 2, {4, 2, 7, 6});
  EXPECT_EQ(inv(a), 0);
  EXPECT_NEAR(a(0, 0), 0.6, 1e-15);
  EXPECT_NEAR(a(0, 1), -0.7, 1e-15);
  EXPECT_NEAR(a(1, 0), -0.2, 1e-15);
  EXPECT_NEAR(a(1, 1), 0.4, 1e-15);

  dmat s = make(2, 2, {1, 2, 2, 4});
  // A singular matrix gives a positive code and leaves the LU factors in place of the matrix.
  EXPECT_GT(inv(s), 0);
  // The LU factors: pivot row (2, 4), multiplier 0.5, zero in U(1, 1).
  EXPECT_EQ(elements(s), (std::vector<double>{2, 0.5, 4, 0}));

  dmat wide = counting(2, 3);
  // A matrix that is not square, empty ones included, returns -1; the 2 x 3 matrix is left
  // unchanged.
  EXPECT_EQ(inv(wide), -1);
  EXPECT_EQ(elements(wide), elements(counting(2, 3)));
  dmat empty;
  EXPECT_EQ(inv(empty), -1);
  dmat no_rows(0, 3);
  EXPECT_EQ(inv(no_rows), -1);
}

}  // namespace

namespace {

// The expression shapes that the mesh, frame and solver code write, each
// compared with the same expression evaluated in stages through matrices.
TEST(MatrixExpression, SystemShapesEqualStagedEvaluation)
{
  // b, d and e hold non-integer values, where a change in summation order can alter the last bits.
  // p and q wrap raw arrays, and pm and qm are their dmat copies for the staged side.
  const dmat b = make(3, 3, {0.1, 0.7, -1.3, 2.2, 0.5, 0.9, -0.4, 1.1, 3.3});
  const dmat d = make(3, 3, {1.5, -0.2, 0.3, 0.8, 1.9, -2.5, 0.6, 0.05, 1.0});
  const dmat e = make(3, 3, {0.3, 0.2, -0.1, 1.7, 0.4, 0.6, -0.9, 0.25, 0.125});
  const double raw_p[9] = {0.5, -1, 2, 0.25, 3, -0.75, 1, 1, 1};
  const double raw_q[9] = {1, 2, 3, -1, -2, -3, 0.1, 0.2, 0.3};
  const itr_matrix<const double*> p(3, 3, raw_p);
  const itr_matrix<const double*> q(3, 3, raw_q);
  const double s = 0.3, t = -1.7, u = 7.0;
  // j = {2, 0, 2} repeats column 2, as the B(:,J) case expects.
  imat j(3, 1);
  j(0) = 2;
  j(1) = 0;
  j(2) = 2;
  const dmat pm = p, qm = q;

  struct shape_case {
    const char* what;
    dmat got, staged;
  };
  // Each case holds the expression converted to dmat next to the same value built in stages, where
  // every wrapping dmat forces one step to be evaluated on its own.
  const std::vector<shape_case> cases = {
      {"B*trans(D)", b * trans(d), reference_product(b, transposed(d))},
      {"trans(B)*D", trans(b) * d, reference_product(transposed(b), d)},
      {"B*D(:,i)", b * d(all, 1), reference_product(b, dmat(d(all, 1)))},
      {"(-trans(B))*D(:,i)", (-trans(b)) * d(all, 2), reference_product(dmat(-transposed(b)), dmat(d(all, 2)))},
      {"(s*B)*trans(D)", (s * b) * trans(d), reference_product(dmat(s * b), transposed(d))},
      {"trans(P)*B", trans(p) * b, reference_product(transposed(pm), b)},
      {"(B*trans(D))*E", (b * trans(d)) * e, reference_product(reference_product(b, transposed(d)), e)},
      {"B*trans(D*E)", b * trans(d * e), reference_product(b, transposed(reference_product(d, e)))},
      {"((s*B)*D)*trans(E)/t", ((s * b) * d) * trans(e) / t,
       dmat(reference_product(reference_product(dmat(s * b), d), transposed(e)) / t)},
      {"B*(D-E(:,i))", b * (d - e(all, 0)), reference_product(b, dmat(d - e(all, 0)))},
      {"trans(B)*(P-Q)", trans(b) * (p - q), reference_product(transposed(b), dmat(pm - qm))},
      {"(B*D)+E", (b * d) + e, dmat(reference_product(b, d) + e)},
      {"B-(D*E)", b - (d * e), dmat(b - reference_product(d, e))},
      {"B(:,i)-trans(D)*E(:,j)", b(all, 0) - trans(d) * e(all, 1),
       dmat(b(all, 0) - reference_product(transposed(d), dmat(e(all, 1))))},
      {"((B*P(:,i))+D(:,0))-Q(:,j)", ((b * p(all, 1)) + d(all, 0)) - q(all, 2),
       dmat(dmat(reference_product(b, dmat(pm(all, 1))) + d(all, 0)) - qm(all, 2))},
      {"(P*Q)-R", (p * q) - e, dmat(reference_product(pm, qm) - e)},
      {"(s*B(:,i)+t*D(:,j))/u", (s * b(all, 0) + t * d(all, 1)) / u,
       dmat(dmat(dmat(s * b(all, 0)) + dmat(t * d(all, 1))) / u)},
      {"((P*s+Q*t)/u)+B*v", ((p * s + q * t) / u) + b * s,
       dmat(dmat(dmat(dmat(pm * s) + dmat(qm * t)) / u) + dmat(b * s))},
      {"((B(:,i)+D(:,j))+E(:,k))/s", ((b(all, 0) + d(all, 1)) + e(all, 2)) / s,
       dmat(dmat(dmat(b(all, 0) + d(all, 1)) + e(all, 2)) / s)},
      {"B(:,J)", b(all, j),
       make(3, 3, {b(0, 2), b(1, 2), b(2, 2), b(0, 0), b(1, 0), b(2, 0), b(0, 2), b(1, 2), b(2, 2)})},
      {"B(:,J(:,0))", b(all, j(all, 0)), dmat(b(all, j))},
      {"B(a:b,all)", b(range(1, 3), all), make(2, 3, {b(1, 0), b(2, 0), b(1, 1), b(2, 1), b(1, 2), b(2, 2)})},
      {"B(i,all)", b(1, all), make(1, 3, {b(1, 0), b(1, 1), b(1, 2)})},
      {"P-A", p - b, dmat(pm - b)},
  };
  // Shapes and every element must match exactly; what names the failing case.
  for (const auto& c : cases) {
    EXPECT_EQ(c.got.rows(), c.staged.rows()) << c.what;
    EXPECT_EQ(c.got.cols(), c.staged.cols()) << c.what;
    EXPECT_EQ(elements(c.got), elements(c.staged)) << c.what;
  }

  // Column-view destinations.
  dmat a(3, 4);
  // Products, differences of row ranges and nested products are assigned straight into column
  // views of a 3 x 4 matrix.
  a(all, 1) = trans(b) * d(all, 0);
  EXPECT_EQ(elements(dmat(a(all, 1))), elements(reference_product(transposed(b), dmat(d(all, 0)))));
  a(all, 2) = b(range(0, 3), 1) - d(range(0, 3), 2);
  EXPECT_EQ(elements(dmat(a(all, 2))), elements(dmat(b(all, 1) - d(all, 2))));
  a(all, 3) = (b * trans(d)) * e(all, 0);
  EXPECT_EQ(elements(dmat(a(all, 3))),
            elements(reference_product(reference_product(b, transposed(d)), dmat(e(all, 0)))));
  dmat wide(9, 2);
  wide(all, 0) = b;  // a whole matrix as one column
  EXPECT_EQ(elements(dmat(wide(all, 0))), elements(b));
  wide(all, 1) = b(all);
  EXPECT_EQ(elements(dmat(wide(all, 1))), elements(b));

  // Reductions over the same shapes.
  EXPECT_EQ(norm((b * d) - e), norm(dmat(reference_product(b, d) - e)));
  EXPECT_EQ(norm(b(all, 0) - b * d(all, 1)), norm(dmat(b(all, 0) - reference_product(b, dmat(d(all, 1))))));
  EXPECT_EQ(norm((b - s * d) + t * e), norm(dmat(dmat(b - dmat(s * d)) + dmat(t * e))));
  // range(2, 7) covers storage 2..6 of b across column boundaries.
  EXPECT_EQ(norm(b(range(2, 7))), std::sqrt(b(2) * b(2) + b(3) * b(3) + b(4) * b(4) + b(5) * b(5) + b(6) * b(6)));
  // d(range(3, 6)) is storage 3..5, the same elements as d(all, 1).
  EXPECT_EQ(elements(cross(b(all, 0), d(range(3, 6)))), elements(cross(dmat(b(all, 0)), dmat(d(all, 1)))));
  dmat n;
  // cross into an empty dmat resizes it to 3 x 1.
  cross(&n, b(range(0, 3), 1), d(range(0, 3), 2));
  EXPECT_EQ(elements(n), elements(cross(dmat(b(all, 1)), dmat(d(all, 2)))));
}

}  // namespace
