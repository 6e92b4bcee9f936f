#include "tools/solver/cholmod_factor.hpp"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

using tolv::solver::cholmod_llt;
using sp_mat = cholmod_llt::sparse_matrix;
using triplet = Eigen::Triplet<double, int>;

// Lower triangle of an SPD matrix on a side x side grid with k unknowns per
// node, numbered node by node: each node's unknowns coupled to each other and
// to those of the four grid neighbours (a block Laplacian plus the diagonal).
sp_mat grid_blocks(int side, int k)
{
  std::vector<triplet> t;
  auto node = [side](int r, int c) { return r * side + c; };
  for (int r = 0; r < side; ++r)
    for (int c = 0; c < side; ++c) {
      const int a = node(r, c);
      for (int i = 0; i < k; ++i) {
        t.emplace_back(k * a + i, k * a + i, 4.0 * k + 1.0);
        for (int j = 0; j < i; ++j) t.emplace_back(k * a + i, k * a + j, -0.5);
      }
      for (int b : {c + 1 < side ? node(r, c + 1) : -1, r + 1 < side ? node(r + 1, c) : -1}) {
        if (b < 0) continue;
        for (int i = 0; i < k; ++i)
          for (int j = 0; j < k; ++j) t.emplace_back(k * b + i, k * a + j, -1.0 / k);
      }
    }
  const int n = k * side * side;
  sp_mat A(n, n);
  A.setFromTriplets(t.begin(), t.end());
  A.makeCompressed();
  return A;
}

// max |A x - b| with A given by its lower triangle.
double residual(const sp_mat& A, const std::vector<double>& x, const std::vector<double>& b)
{
  const Eigen::VectorXd r = A.selfadjointView<Eigen::Lower>() * Eigen::Map<const Eigen::VectorXd>(x.data(), x.size()) -
                            Eigen::Map<const Eigen::VectorXd>(b.data(), b.size());
  return r.cwiseAbs().maxCoeff();
}

struct solved {
  int status = -1;
  double entries = 0.0;
  std::vector<double> x;
};

solved factor_and_solve(const sp_mat& A, cholmod_llt::ordering how, std::vector<int> group)
{
  cholmod_llt llt(how, 0);  // every matrix counts as large
  llt.group_columns(std::move(group));
  solved s;
  s.status = llt.factorize(A);
  if (s.status != 0) return s;
  s.entries = llt.factor_entries();
  std::vector<double> b(static_cast<size_t>(A.cols()));
  for (size_t i = 0; i < b.size(); ++i) b[i] = std::sin(0.37 * static_cast<double>(i)) + 0.5;
  s.x.resize(b.size());
  if (llt.solve(b.data(), s.x.data()) != 0) s.status = 3;
  EXPECT_LT(residual(A, s.x, b), 1e-10);
  return s;
}

// METIS on the graph of the groups: the factor solves the system and holds
// about as many entries as METIS on the columns gives; groups that do not fit
// the matrix are ignored (the columns are ordered as they are).
TEST(CholmodGroupedOrdering, SolvesWithAFactorOfTheColumnOrderingsSize)
{
  const int k = 3;
  const sp_mat A = grid_blocks(40, k);
  const int n = static_cast<int>(A.cols());
  std::vector<int> by_node(static_cast<size_t>(n));
  for (int j = 0; j < n; ++j) by_node[static_cast<size_t>(j)] = j / k;
  for (auto how : {cholmod_llt::ordering::by_size, cholmod_llt::ordering::least_work}) {
    const solved plain = factor_and_solve(A, how, {});
    const solved grouped = factor_and_solve(A, how, by_node);
    ASSERT_EQ(plain.status, 0);
    ASSERT_EQ(grouped.status, 0);
    EXPECT_LT(grouped.entries, 1.25 * plain.entries);
    EXPECT_GT(grouped.entries, 0.75 * plain.entries);
    EXPECT_NE(grouped.x, plain.x) << "the groups were not used";  // another order: other rounding

    // Not one group per column, or a number out of range: the plain factor.
    std::vector<int> out_of_range = by_node;
    out_of_range.back() = n;
    std::vector<int> negative = by_node;
    negative.front() = -1;
    for (const std::vector<int>& bad : {std::vector<int>(by_node.begin(), by_node.end() - 1), out_of_range, negative}) {
      const solved ignored = factor_and_solve(A, how, bad);
      ASSERT_EQ(ignored.status, 0);
      EXPECT_EQ(ignored.entries, plain.entries);
      EXPECT_EQ(ignored.x, plain.x);
    }
  }
}

// Groups the matrix does not couple at all (a diagonal matrix), one group for
// everything, and every column its own group.
TEST(CholmodGroupedOrdering, DegenerateGroupings)
{
  const sp_mat A = grid_blocks(12, 2);
  const int n = static_cast<int>(A.cols());
  sp_mat D(n, n);
  D.setIdentity();
  D.makeCompressed();
  std::vector<int> pairs(static_cast<size_t>(n)), alone(static_cast<size_t>(n));
  for (int j = 0; j < n; ++j) {
    pairs[static_cast<size_t>(j)] = j / 2;
    alone[static_cast<size_t>(j)] = j;
  }
  EXPECT_EQ(factor_and_solve(D, cholmod_llt::ordering::by_size, pairs).status, 0);
  EXPECT_EQ(factor_and_solve(A, cholmod_llt::ordering::by_size, std::vector<int>(static_cast<size_t>(n), 0)).status, 0);
  EXPECT_EQ(factor_and_solve(A, cholmod_llt::ordering::least_work, alone).status, 0);
}

// The order METIS gave for a graph of groups is used again for that graph
// only: a matrix of the same size and groups but other couplings, ordered in
// between, gets its own order, and each matrix's factor and solution keep
// their bits when it comes back, after itself, after the other, and after
// so many other graphs that its order was forgotten.
TEST(CholmodGroupedOrdering, RemembersTheOrderOfTheSameGraphOnly)
{
  const int k = 2, side = 24;
  const sp_mat A = grid_blocks(side, k);
  // The same grid with one more coupling per node (to the node two along),
  // the same diagonal blocks.
  sp_mat B = A;
  {
    std::vector<triplet> t;
    for (int j = 0; j < B.outerSize(); ++j)
      for (sp_mat::InnerIterator it(B, j); it; ++it) t.emplace_back(it.row(), it.col(), it.value());
    for (int a = 0; a + 2 < side * side; ++a)
      for (int i = 0; i < k; ++i) t.emplace_back(k * (a + 2) + i, k * a + i, -0.25);
    B.setFromTriplets(t.begin(), t.end());
    B.makeCompressed();
  }
  std::vector<int> by_node(static_cast<size_t>(A.cols()));
  for (size_t j = 0; j < by_node.size(); ++j) by_node[j] = static_cast<int>(j) / k;
  const auto how = cholmod_llt::ordering::by_size;
  // Grids of other sizes, each its own graph.
  auto order_grid = [&](int grid_side) {
    const sp_mat C = grid_blocks(grid_side, k);
    std::vector<int> c_by_node(static_cast<size_t>(C.cols()));
    for (size_t j = 0; j < c_by_node.size(); ++j) c_by_node[j] = static_cast<int>(j) / k;
    ASSERT_EQ(factor_and_solve(C, how, c_by_node).status, 0);
  };
  order_grid(5);
  const solved b0 = factor_and_solve(B, how, by_node);
  order_grid(5);
  const solved a0 = factor_and_solve(A, how, by_node);
  const solved b1 = factor_and_solve(B, how, by_node);  // after A: its own order
  const solved b2 = factor_and_solve(B, how, by_node);  // after itself: the remembered one
  const solved a1 = factor_and_solve(A, how, by_node);
  for (int grid_side = 5; grid_side < 15; ++grid_side) order_grid(grid_side);
  const solved b3 = factor_and_solve(B, how, by_node);  // forgotten: METIS again
  for (const solved* s : {&b0, &a0, &b1, &b2, &a1, &b3}) ASSERT_EQ(s->status, 0);
  for (const solved* s : {&b1, &b2, &b3}) {
    EXPECT_EQ(s->entries, b0.entries);
    EXPECT_EQ(s->x, b0.x);
  }
  EXPECT_EQ(a1.entries, a0.entries);
  EXPECT_EQ(a1.x, a0.x);
}

// METIS seeds the C library's generator and draws from it, and the
// eigenvector start draws its start from there on: after a remembered order
// the draws that follow are those that follow METIS, wherever the generator
// stood before.
TEST(CholmodGroupedOrdering, RememberedOrderLeavesTheGeneratorAsMetisDoes)
{
  const int k = 2;
  const sp_mat A = grid_blocks(19, k);
  std::vector<int> by_node(static_cast<size_t>(A.cols()));
  for (size_t j = 0; j < by_node.size(); ++j) by_node[j] = static_cast<int>(j) / k;
  auto draws_after_ordering = [&](unsigned seed) {
    std::srand(seed);
    EXPECT_EQ(factor_and_solve(A, cholmod_llt::ordering::by_size, by_node).status, 0);
    std::vector<int> draws(8);
    for (int& d : draws) d = std::rand();
    return draws;
  };
  const std::vector<int> after_metis = draws_after_ordering(7);
  EXPECT_EQ(draws_after_ordering(11), after_metis);
  EXPECT_EQ(draws_after_ordering(7), after_metis);
}

// The supernodal factorisation (a factor with large supernodes, in a
// fill-reducing order): the solve satisfies A + shift I, only the lower
// triangle is read (values above the diagonal change no bit), a matrix that
// is not positive definite is reported, and a new factorisation of the same
// pattern takes the new values.
TEST(CholmodSupernodal, FactorisesTheLowerTriangleInTheFactorsOrder)
{
  const sp_mat lower = grid_blocks(30, 4);
  const int n = static_cast<int>(lower.cols());
  // Above the diagonal: other values, which must not be read.
  const sp_mat strictly_lower = lower.triangularView<Eigen::StrictlyLower>();
  const sp_mat whole = lower + sp_mat(3.0 * sp_mat(strictly_lower.transpose()));
  std::vector<double> b(static_cast<size_t>(n));
  for (size_t i = 0; i < b.size(); ++i) b[i] = std::cos(0.23 * static_cast<double>(i)) - 0.25;
  sp_mat shifted_lower = lower;
  for (int j = 0; j < n; ++j) shifted_lower.coeffRef(j, j) += 2.5;

  struct shifted_case {
    const char* name;
    const sp_mat* stored;
    double shift;
    const sp_mat* expected;  // lower triangle of the matrix solved
  };
  const shifted_case cases[] = {
      {"lower triangle", &lower, 0.0, &lower},
      {"both triangles", &whole, 0.0, &lower},
      {"shifted", &lower, 2.5, &shifted_lower},
  };
  std::vector<double> first;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (auto how : {cholmod_llt::ordering::automatic, cholmod_llt::ordering::by_size}) {
      cholmod_llt llt(how);
      ASSERT_EQ(llt.factorize(*c.stored, c.shift), 0);
      ASSERT_TRUE(llt.supernodal());
      std::vector<double> x(b.size());
      ASSERT_EQ(llt.solve(b.data(), x.data()), 0);
      EXPECT_LT(residual(*c.expected, x, b), 1e-10);
      if (c.shift == 0.0 && how == cholmod_llt::ordering::automatic) {
        if (first.empty())
          first = x;
        else
          EXPECT_EQ(x, first) << "entries above the diagonal were read";
      }
    }
  }

  // Not positive definite: one diagonal entry far below its neighbours' pull.
  sp_mat indefinite = lower;
  indefinite.coeffRef(n / 2, n / 2) = -50.0;
  cholmod_llt llt;
  ASSERT_EQ(llt.analyse(lower), 0);
  ASSERT_TRUE(llt.supernodal());
  EXPECT_EQ(llt.refactorize(indefinite, 0.0), 1);
  // The same pattern with its own values again, then shifted.
  ASSERT_EQ(llt.refactorize(lower, 0.0), 0);
  std::vector<double> x(b.size());
  ASSERT_EQ(llt.solve(b.data(), x.data()), 0);
  EXPECT_LT(residual(lower, x, b), 1e-10);
  ASSERT_EQ(llt.refactorize(lower, 2.5), 0);
  ASSERT_EQ(llt.solve(b.data(), x.data()), 0);
  EXPECT_LT(residual(shifted_lower, x, b), 1e-10);
}

// From 2^18 entries the permuted copy the supernodal factorisation reads is
// made on the threads, a range of columns each: the factor, taken over or
// only read, gives the same solution bits on any thread count.
TEST(CholmodSupernodal, PermutedCopyOnTheThreadsKeepsTheBits)
{
  const sp_mat lower = grid_blocks(80, 4);
  ASSERT_GE(lower.nonZeros(), 1 << 18);
  const int n = static_cast<int>(lower.cols());
  std::vector<double> b(static_cast<size_t>(n));
  for (size_t i = 0; i < b.size(); ++i) b[i] = std::sin(0.17 * static_cast<double>(i)) + 0.5;
  const int saved = omp_get_max_threads();
  std::vector<double> expected;
  for (int threads : {1, 3, 8}) {
    SCOPED_TRACE(threads);
    omp_set_num_threads(threads);
    cholmod_llt read, taking;
    read.parallel_solve_from(1e300, 1e300);
    taking.parallel_solve_from(1e300, 1e300);
    ASSERT_EQ(read.factorize(lower, 0.5), 0);
    ASSERT_TRUE(read.supernodal());
    sp_mat copy = lower;
    ASSERT_EQ(taking.factorize_consuming(copy, 0.5), 0);
    std::vector<double> x(b.size()), y(b.size());
    ASSERT_EQ(read.solve(b.data(), x.data()), 0);
    ASSERT_EQ(taking.solve(b.data(), y.data()), 0);
    EXPECT_EQ(x, y);
    if (expected.empty()) {
      expected = x;
      sp_mat shifted = lower;
      for (int j = 0; j < n; ++j) shifted.coeffRef(j, j) += 0.5;
      EXPECT_LT(residual(shifted, x, b), 1e-10);
    } else {
      EXPECT_EQ(x, expected);
    }
  }
  omp_set_num_threads(saved);
}

// A matrix taken over is freed before the factor is made and factorised to
// the same bits as one that is only read, supernodal or not; when it is not
// positive definite, it is freed all the same, and made again for a
// factorisation with a shift.
TEST(CholmodTaking, SameFactorAndTheMatrixFreed)
{
  struct taking_case {
    const char* name;
    sp_mat lower;
    bool supernodal;
  };
  const taking_case cases[] = {
      {"supernodal", grid_blocks(30, 4), true},
      {"simplicial", grid_blocks(4, 1), false},
  };
  for (const taking_case& c : cases) {
    SCOPED_TRACE(c.name);
    const int n = static_cast<int>(c.lower.cols());
    std::vector<double> b(static_cast<size_t>(n));
    for (size_t i = 0; i < b.size(); ++i) b[i] = std::sin(0.41 * static_cast<double>(i)) - 0.1;
    const auto how = c.supernodal ? cholmod_llt::ordering::automatic : cholmod_llt::ordering::least_work;

    cholmod_llt read(how);
    ASSERT_EQ(read.factorize(c.lower), 0);
    EXPECT_EQ(read.supernodal(), c.supernodal);
    std::vector<double> expected(b.size()), x(b.size());
    ASSERT_EQ(read.solve(b.data(), expected.data()), 0);

    cholmod_llt taking(how);
    sp_mat A = c.lower;
    ASSERT_EQ(taking.factorize_consuming(A), 0);
    EXPECT_EQ(A.data().allocatedSize(), 0) << "the matrix's storage was kept";
    ASSERT_EQ(taking.solve(b.data(), x.data()), 0);
    EXPECT_EQ(x, expected);

    // Not positive definite: refused, then made again and shifted far enough.
    sp_mat indefinite = c.lower;
    indefinite.coeffRef(n / 2, n / 2) = -2.0;
    sp_mat shifted = indefinite;
    for (int j = 0; j < n; ++j) shifted.coeffRef(j, j) += 30.0;
    cholmod_llt again(how);
    sp_mat consumed = indefinite;
    ASSERT_EQ(again.factorize_consuming(consumed), 1);
    EXPECT_EQ(consumed.data().allocatedSize(), 0);
    consumed = indefinite;
    ASSERT_EQ(again.refactorize_consuming(consumed, 30.0), 0);
    ASSERT_EQ(again.solve(b.data(), x.data()), 0);
    EXPECT_LT(residual(shifted, x, b), 1e-10);
  }
}

// Releasing the values: a supernodal factor refuses to solve until it is
// factorised again, and then gives the same bits as before; a simplicial one
// keeps its values and solves on.
TEST(CholmodRelease, ValuesMadeAgainWithTheSameBits)
{
  struct release_case {
    const char* name;
    sp_mat lower;
    cholmod_llt::ordering how;
    int solve_after_release;
  };
  const release_case cases[] = {
      {"supernodal", grid_blocks(30, 4), cholmod_llt::ordering::automatic, 1},
      {"simplicial", grid_blocks(4, 1), cholmod_llt::ordering::least_work, 0},
  };
  for (const release_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> b(static_cast<size_t>(c.lower.cols()));
    for (size_t i = 0; i < b.size(); ++i) b[i] = std::cos(0.29 * static_cast<double>(i)) + 0.2;
    cholmod_llt llt(c.how);
    ASSERT_EQ(llt.factorize(c.lower, 0.5), 0);
    std::vector<double> expected(b.size()), x(b.size());
    ASSERT_EQ(llt.solve(b.data(), expected.data()), 0);
    llt.release_values();
    EXPECT_EQ(llt.solve(b.data(), x.data()), c.solve_after_release);
    ASSERT_EQ(llt.refactorize(c.lower, 0.5), 0);
    ASSERT_EQ(llt.solve(b.data(), x.data()), 0);
    EXPECT_EQ(x, expected);
  }
}

// The solve by subtrees of the supernodes, for factors of one tree and of
// several (a matrix of two uncoupled blocks), with narrow and wide separators
// above the subtrees: the bits are the same on any thread count; with the
// backward half alone by subtrees they are CHOLMOD's, with both halves
// CHOLMOD's solution to the last places.
TEST(CholmodParallelSolve, SameBitsOnAnyThreadCount)
{
  const sp_mat grid = grid_blocks(40, 4), wide = grid_blocks(80, 4);
  const int g = static_cast<int>(grid.cols());
  std::vector<triplet> t;
  for (int j = 0; j < g; ++j)
    for (sp_mat::InnerIterator it(grid, j); it; ++it) {
      t.emplace_back(it.row(), j, it.value());
      t.emplace_back(g + it.row(), g + j, 2.0 * it.value());
    }
  sp_mat two_blocks(2 * g, 2 * g);
  two_blocks.setFromTriplets(t.begin(), t.end());
  two_blocks.makeCompressed();
  struct matrix_case {
    const char* name;
    const sp_mat* lower;
  };
  const int saved = omp_get_max_threads();
  for (const bool forward : {false, true})
    for (const matrix_case& c :
         {matrix_case{"one grid", &grid}, matrix_case{"two grids", &two_blocks}, matrix_case{"wide grid", &wide}}) {
      SCOPED_TRACE(c.name);
      SCOPED_TRACE(forward ? "both halves" : "backward half");
      const int n = static_cast<int>(c.lower->cols());
      std::vector<double> b(static_cast<size_t>(n));
      for (size_t i = 0; i < b.size(); ++i) b[i] = std::sin(0.29 * static_cast<double>(i)) + 0.125;
      cholmod_llt serial(cholmod_llt::ordering::by_size, 0), split(cholmod_llt::ordering::by_size, 0);
      serial.parallel_solve_from(1e300, 1e300);
      split.parallel_solve_from(0.0, forward ? 0.0 : 1e300);
      ASSERT_EQ(serial.factorize(*c.lower), 0);
      ASSERT_EQ(split.factorize(*c.lower), 0);
      std::vector<double> cholmods(b.size()), expected, x(b.size());
      for (int threads : {1, 2, 3, 8}) {
        SCOPED_TRACE(threads);
        omp_set_num_threads(threads);
        EXPECT_FALSE(serial.solves_in_parallel());
        EXPECT_EQ(split.solves_in_parallel(), forward || threads > 1);
        ASSERT_EQ(serial.solve(b.data(), cholmods.data()), 0);
        ASSERT_EQ(split.solve(b.data(), x.data()), 0);
        if (expected.empty()) expected = forward ? x : cholmods;
        EXPECT_EQ(x, expected);
        EXPECT_LT(residual(*c.lower, x, b), 1e-10);
        // In place.
        x = b;
        ASSERT_EQ(split.solve(x.data(), x.data()), 0);
        EXPECT_EQ(x, expected);
      }
      double largest = 0.0, apart = 0.0;
      for (size_t i = 0; i < x.size(); ++i) {
        largest = std::max(largest, std::abs(cholmods[i]));
        apart = std::max(apart, std::abs(x[i] - cholmods[i]));
      }
      EXPECT_LE(apart, 1e-13 * largest);
    }
  omp_set_num_threads(saved);
}

// Large factors made by the pieces of the solve plan (from the forward
// threshold on; here lowered to every factor): on grids whose top supernodes
// span several tiles of columns and rows, the factor's bits (seen through
// the solve) are the same on any thread count, by factorize, refactorize
// with another shift, after its values were released, and by
// factorize_consuming (which hands the copy back as it reads it), and the
// solution is CHOLMOD's to the last places; a matrix that is not positive
// definite is refused, consumed, and made again for the shifted
// factorisation, with the bits of a shifted refactorisation.
TEST(CholmodFactorByPieces, SameBitsOnAnyThreadCount)
{
  struct matrix_case {
    const char* name;
    sp_mat lower;
    bool grouped;
  };
  const matrix_case cases[] = {
      {"grid by nodes", grid_blocks(90, 4), true},
      {"grid by columns", grid_blocks(60, 3), false},
  };
  const int saved = omp_get_max_threads();
  for (const matrix_case& c : cases) {
    SCOPED_TRACE(c.name);
    const int n = static_cast<int>(c.lower.cols());
    std::vector<int> group(static_cast<size_t>(n));
    for (int j = 0; j < n; ++j) group[static_cast<size_t>(j)] = j / 4;
    std::vector<double> b(static_cast<size_t>(n));
    for (size_t i = 0; i < b.size(); ++i) b[i] = std::sin(0.23 * static_cast<double>(i)) + 0.3;
    cholmod_llt cholmod(cholmod_llt::ordering::by_size, 0);
    cholmod.parallel_solve_from(1e300, 1e300);
    if (c.grouped) cholmod.group_columns(group);
    ASSERT_EQ(cholmod.factorize(c.lower), 0);
    std::vector<double> cholmods(b.size());
    ASSERT_EQ(cholmod.solve(b.data(), cholmods.data()), 0);

    sp_mat shifted = c.lower;
    for (int j = 0; j < n; ++j) shifted.coeffRef(j, j) += 0.75;
    sp_mat indefinite = c.lower;
    indefinite.coeffRef(n - 3, n - 3) = -40.0;
    std::vector<double> expected, expected_shifted;
    for (int threads : {1, 2, 3, 8}) {
      SCOPED_TRACE(threads);
      omp_set_num_threads(threads);
      cholmod_llt pieces(cholmod_llt::ordering::by_size, 0);
      pieces.parallel_solve_from(0.0, 0.0);
      if (c.grouped) pieces.group_columns(group);
      std::vector<double> x(b.size());
      ASSERT_EQ(pieces.factorize(c.lower), 0);
      ASSERT_EQ(pieces.solve(b.data(), x.data()), 0);
      if (expected.empty()) expected = x;
      EXPECT_EQ(x, expected);
      EXPECT_LT(residual(c.lower, x, b), 1e-10);
      double largest = 0.0, apart = 0.0;
      for (size_t i = 0; i < x.size(); ++i) {
        largest = std::max(largest, std::abs(cholmods[i]));
        apart = std::max(apart, std::abs(x[i] - cholmods[i]));
      }
      EXPECT_LE(apart, 1e-13 * largest);

      ASSERT_EQ(pieces.refactorize(c.lower, 0.75), 0);
      ASSERT_EQ(pieces.solve(b.data(), x.data()), 0);
      if (expected_shifted.empty()) expected_shifted = x;
      EXPECT_EQ(x, expected_shifted);
      EXPECT_LT(residual(shifted, x, b), 1e-10);

      pieces.release_values();
      ASSERT_EQ(pieces.refactorize(c.lower, 0.0), 0);
      ASSERT_EQ(pieces.solve(b.data(), x.data()), 0);
      EXPECT_EQ(x, expected);

      ASSERT_EQ(pieces.refactorize(indefinite, 60.0), 0);
      ASSERT_EQ(pieces.solve(b.data(), x.data()), 0);
      sp_mat indefinite_shifted = indefinite;
      for (int j = 0; j < n; ++j) indefinite_shifted.coeffRef(j, j) += 60.0;
      EXPECT_LT(residual(indefinite_shifted, x, b), 1e-10);
      const std::vector<double> retried = x;

      sp_mat consumed = c.lower;
      ASSERT_EQ(pieces.factorize_consuming(consumed), 0);
      EXPECT_EQ(consumed.cols(), 0);
      ASSERT_EQ(pieces.solve(b.data(), x.data()), 0);
      EXPECT_EQ(x, expected);

      consumed = indefinite;
      EXPECT_EQ(pieces.factorize_consuming(consumed), 1);
      EXPECT_EQ(consumed.cols(), 0);
      EXPECT_EQ(pieces.solve(b.data(), x.data()), 1);
      consumed = indefinite;
      ASSERT_EQ(pieces.refactorize_consuming(consumed, 60.0), 0);
      EXPECT_EQ(consumed.cols(), 0);
      ASSERT_EQ(pieces.solve(b.data(), x.data()), 0);
      EXPECT_EQ(x, retried);
    }
  }
  omp_set_num_threads(saved);
}

}  // namespace
