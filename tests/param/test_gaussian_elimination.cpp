// Sparse Gaussian elimination of linear constraint rows: the row operations,
// the upper-triangular reduction and its merging form, the conversion from
// and to constraint functions, and the Gauss–Jordan form over sparse
// matrices with its compatibility test of a function.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "param/gauss_jordan.hpp"
#include "param/gaussian_elimination.hpp"
#include "param/seam_residuals.hpp"
#include "tests/support/capture.hpp"
#include "tests/support/test_support.hpp"
#include "tools/solver/func_builders.hpp"
#include "tools/solver/func_set.hpp"

namespace {

namespace mo = tolv::morse;
// A sparse row as (column, coefficient) pairs, in stored order.
typedef std::vector<std::pair<size_t, double>> entries;
typedef Eigen::SparseMatrix<double, 0, int> sparse_t;
typedef Eigen::VectorXd vector_t;

mo::linear_cons_row row(const entries& e) { return mo::linear_cons_row(e.begin(), e.end()); }

mo::linear_cons_rows rows(const std::vector<entries>& r)
{
  mo::linear_cons_rows A;
  for (const auto& e : r) A.push_back(std::make_shared<mo::linear_cons_row>(row(e)));
  return A;
}

entries as_entries(const mo::linear_cons_row& r) { return entries(r.begin(), r.end()); }

std::vector<entries> as_entries(const mo::linear_cons_rows& A)
{
  std::vector<entries> out;
  for (const auto& r : A) out.push_back(as_entries(*r));
  return out;
}

// Counts overlapping hits too, since the search restarts one past each hit.
size_t count(const std::string& text, const std::string& part)
{
  size_t n = 0;
  for (size_t p = text.find(part); p != std::string::npos; p = text.find(part, p + 1)) ++n;
  return n;
}

// Entry e of r[i] goes to row i, column e.first; setFromTriplets sums repeated positions.
sparse_t sparse(int m, int n, const std::vector<entries>& r)
{
  std::vector<Eigen::Triplet<double, int>> t;
  for (size_t i = 0; i < r.size(); ++i)
    for (const auto& e : r[i]) t.emplace_back(int(i), int(e.first), e.second);
  sparse_t A(m, n);
  A.setFromTriplets(t.begin(), t.end());
  return A;
}

// Walks the column-major matrix column by column, so each row's entries come out sorted by column.
std::vector<entries> sparse_rows(const sparse_t& A)
{
  std::vector<entries> out(size_t(A.rows()));
  for (int j = 0; j < A.outerSize(); ++j)
    for (sparse_t::InnerIterator it(A, j); it; ++it) out[size_t(it.row())].emplace_back(size_t(j), it.value());
  return out;
}

// list_minus(src, a, dst, eps) merges the sorted index lists into dst − a·src; in the first case
// column 4 becomes 3 − 1·1 = 2, and columns 1 and 6 come in as −2 and +1. Afterwards any dst entry
// below eps goes, touched or not; one exactly at eps stays.
TEST(LinearConsRow, MinusMergesSortedRowsAndDropsSmallEntries)
{
  struct minus_case {
    const char* name;
    entries src, dst;
    double a;
    entries expect;
  };
  const minus_case cases[] = {
      {"insert before, between and after",
       {{1, 2.0}, {4, 1.0}, {6, -1.0}},
       {{0, 1.0}, {2, 1.0}, {4, 3.0}},
       1.0,
       {{0, 1.0}, {1, -2.0}, {2, 1.0}, {4, 2.0}, {6, 1.0}}},
      {"equal rows cancel", {{0, 0.5}, {3, 2.0}}, {{0, 0.5}, {3, 2.0}}, 1.0, {}},
      {"an entry equal to eps stays", {{0, 1.0}}, {{0, 1.0}, {3, 1e-8}}, 1.0, {{3, 1e-8}}},
      {"untouched entries below eps go", {{0, 2.0}}, {{0, 1.0}, {5, 0.5e-8}}, 0.25, {{0, 0.5}}},
      {"cancellation below eps", {{2, 1.0}}, {{2, 3.0 + 0.5e-8}}, 3.0, {}},
  };
  for (const minus_case& c : cases) {
    mo::linear_cons_row dst = row(c.dst);
    EXPECT_EQ(mo::list_minus(row(c.src), c.a, dst, 1e-8), 0);
    const entries got = as_entries(dst);
    ASSERT_EQ(got.size(), c.expect.size()) << c.name;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].first, c.expect[i].first) << c.name;
      EXPECT_DOUBLE_EQ(got[i].second, c.expect[i].second) << c.name;
    }
  }
  mo::linear_cons_row r = row({{1, 2.0}, {3, -4.0}});
  // Halves the row: {2, −4} becomes {1, −2}.
  mo::list_scale(r, 0.5, 1.0);
  EXPECT_EQ(as_entries(r), (entries{{1, 1.0}, {3, -2.0}}));
}

TEST(GaussianElimination, UpperReduction)
{
  // An empty system: nothing printed.
  {
    mo::linear_cons_rows A;
    std::vector<double> b;
    const auto c = tess_test::capture([&] { return mo::gaussian_elimination_to_upper(A, b); });
    EXPECT_EQ(c.code, 0);
    EXPECT_EQ(c.out + c.err, "");
  }
  // Equal leading indices: the earlier row is the pivot, the later one is
  // reduced against it.
  {
    // Sorting by leading column makes 2x0 + 2x1 = 2 the first pivot, scaled to x0 + x1 = 1. Then
    // x0 + x2 = 3 minus it gives −x1 + x2 = 2, and adding x1 + x2 = 5 leaves 2x2 = 7, so x2 = 3.5.
    auto A = rows({{{1, 1.0}, {2, 1.0}}, {{0, 2.0}, {1, 2.0}}, {{0, 1.0}, {2, 1.0}}});
    std::vector<double> b = {5.0, 2.0, 3.0};
    EXPECT_EQ(mo::gaussian_elimination_to_upper(A, b), 0);
    EXPECT_EQ(as_entries(A), (std::vector<entries>{{{0, 1.0}, {1, 1.0}}, {{1, 1.0}, {2, 1.0}}, {{2, 1.0}}}));
    EXPECT_EQ(b, (std::vector<double>{1.0, 5.0, 3.5}));
  }
  // Two identical rows: the second becomes the empty row 0 = 0.
  {
    auto A = rows({{{0, 2.0}, {3, 1.0}}, {{0, 2.0}, {3, 1.0}}});
    std::vector<double> b = {4.0, 4.0};
    EXPECT_EQ(mo::gaussian_elimination_to_upper(A, b), 0);
    EXPECT_TRUE(A[1]->empty());
    // Identical rows leave an empty row with right-hand side 0, which is accepted.
    EXPECT_EQ(b[1], 0.0);
  }
  // x0 = 1 and x0 = 2: the line with the remaining right-hand side.
  {
    auto A = rows({{{0, 1.0}}, {{0, 1.0}}});
    std::vector<double> b = {1.0, 2.0};
    // After reduction the second row reads 0 = 1, and that remaining 1 ends the error line.
    const auto c = tess_test::capture([&] { return mo::gaussian_elimination_to_upper(A, b); });
    EXPECT_EQ(c.code, 1);
    EXPECT_TRUE(tess_test::contains(c.err, "-- [ ERROR ] Gaussian elimination error !!! not compatible!!! error 1"))
        << c.err;
  }
  // Empty rows on entry: one message per row; 0 = 1e-12 is refused before
  // anything is reduced, 0 = 0 passes.
  {
    auto A = rows({{}, {{0, 1.0}}});
    std::vector<double> b = {0.0, 1.0};
    const auto c = tess_test::capture([&] { return mo::gaussian_elimination_to_upper(A, b); });
    EXPECT_EQ(c.code, 0);
    EXPECT_EQ(count(c.out, "-- Before appear one empty left row."), 1u);
    auto B = rows({{{0, 2.0}}, {}});
    std::vector<double> d = {1.0, 1e-12};
    const auto e = tess_test::capture([&] { return mo::gaussian_elimination_to_upper(B, d); });
    EXPECT_EQ(e.code, 1);
    EXPECT_TRUE(tess_test::contains(e.err, "not compatible")) << e.err;
    EXPECT_EQ(as_entries(*B[0]), (entries{{0, 2.0}}));
  }
}

TEST(GaussianElimination, MergingFormAccumulatesOnlyCompatibleRows)
{
  mo::linear_cons_rows A;
  std::vector<double> b;
  // Rows entering the accumulated system are scaled to a leading 1: 2x1 + 2x4 = 6 becomes x1 + x4
  // = 3.
  EXPECT_EQ(mo::gaussian_elimination(rows({{{1, 2.0}, {4, 2.0}}}), {6.0}, A, b), 0);
  EXPECT_EQ(as_entries(A), (std::vector<entries>{{{1, 1.0}, {4, 1.0}}}));
  // The same row again: one row kept.
  const auto new_rows = rows({{{1, 1.0}, {4, 1.0}}, {{0, 1.0}}});
  // The repeated row reduces to 0 = 0 and is dropped; x0 = 1 goes in ahead of it, keeping rows
  // ordered by leading column.
  EXPECT_EQ(mo::gaussian_elimination(new_rows, {3.0, 1.0}, A, b), 0);
  EXPECT_EQ(as_entries(A), (std::vector<entries>{{{0, 1.0}}, {{1, 1.0}, {4, 1.0}}}));
  EXPECT_EQ(b, (std::vector<double>{1.0, 3.0}));
  EXPECT_EQ(as_entries(*new_rows[0]), (entries{{1, 1.0}, {4, 1.0}}));  // inputs untouched

  // Conflicts leave the accumulated system as it was: x0 = 2 against x0 = 1,
  // and an empty row 0 = 1e-12 (without a message).
  const auto before = as_entries(A);
  const std::vector<double> b_before = b;
  // A conflict must leave A and b exactly as before, which the checks below confirm.
  EXPECT_EQ(tess_test::capture([&] { return mo::gaussian_elimination(rows({{{0, 1.0}}}), {2.0}, A, b); }).code, 1);
  const auto quiet = tess_test::capture([&] { return mo::gaussian_elimination(rows({{}}), {1e-12}, A, b); });
  EXPECT_EQ(quiet.code, 1);
  EXPECT_EQ(quiet.out + quiet.err, "");
  EXPECT_EQ(as_entries(A), before);
  EXPECT_EQ(b, b_before);
  // An empty row 0 = 0 is dropped.
  EXPECT_EQ(mo::gaussian_elimination(rows({{}}), {0.0}, A, b), 0);
  EXPECT_EQ(A.size(), 2u);
}

TEST(GaussianElimination, RightHandSideMustHaveOneEntryPerRow)
{
  auto A = rows({{{0, 1.0}}, {{1, 1.0}}});
  std::vector<double> b = {1.0};
  mo::linear_cons_rows acc;
  std::vector<double> acc_b;
  mo::lc_func_ptr out;
  // Each call gets two rows but a different number of right-hand sides: one, or three for
  // Gauss–Jordan. The accumulated case passes the mismatched pair as the accumulator.
  const std::vector<std::pair<const char*, std::function<int()>>> calls = {
      {"upper reduction", [&] { return mo::gaussian_elimination_to_upper(A, b); }},
      {"merging form", [&] { return mo::gaussian_elimination(A, b, acc, acc_b); }},
      {"accumulated system", [&] { return mo::gaussian_elimination(rows({}), {}, A, b); }},
      {"function build", [&] { return mo::build_linear_constraints(4, A, b, out); }},
      {"Gauss-Jordan",
       [&] {
         sparse_t Ao;
         vector_t bo;
         std::vector<char> free;
         return mo::gaussian_elimination(sparse(2, 2, {{{0, 1.0}}, {{1, 1.0}}}), vector_t::Ones(3), Ao, bo, free);
       }},
  };
  for (const auto& c : calls) {
    const auto r = tess_test::capture(c.second);
    EXPECT_EQ(r.code, 1) << c.first;
    // Each refusal prints exactly one error line.
    EXPECT_EQ(count(r.err, "\n"), 1u) << c.first << ": " << r.err;
    EXPECT_TRUE(tess_test::contains(r.err, "right-hand sides")) << c.first;
  }
  // Neither refusal may leave anything behind: acc stays empty and out unset.
  EXPECT_TRUE(acc.empty());
  EXPECT_FALSE(out);
}

TEST(GaussianElimination, FunctionsToRowsAndBack)
{
  // Rows listed out of index order, a zero coefficient and an empty row:
  // fewer Jacobian entries than rows gives a coordinate-list pattern, more a
  // row-compressed one; either way the rows come out sorted.
  struct transform_case {
    const char* name;
    std::vector<mo::linear_cons_func::row_type> rows;
    std::vector<double> b;
    char kind;
    std::vector<entries> expect;
  };
  // The first case stores two entries, the zero among them, for three rows; the second stores five
  // for two rows; both come back sorted by column with the zero gone.
  const transform_case cases[] = {
      {"fewer entries than rows", {{}, {{3, 2.0}}, {{1, 0.0}}}, {0.5, -1.0, 2.0}, 'S', {{}, {{3, 2.0}}, {}}},
      {"more entries than rows",
       {{{5, 1.0}, {2, 3.0}, {0, -1.0}}, {{4, 1.0}, {1, 1.0}}},
       {1.0, 2.0},
       'P',
       {{{0, -1.0}, {2, 3.0}, {5, 1.0}}, {{1, 1.0}, {4, 1.0}}}},
  };
  for (const transform_case& c : cases) {
    SCOPED_TRACE(c.name);
    const mo::lc_func_ptr f = std::make_shared<mo::linear_cons_func>(6, c.rows, c.b, true);
    const std::unique_ptr<qorin::math_func::coo_pat<int>> pat(qorin::math_func::patt<int>(*f, 1));
    ASSERT_TRUE(pat);
    EXPECT_EQ(pat->kind, c.kind);
    // A and b start with a stale row, showing transform_lc_to_Ab replaces them instead of
    // appending.
    mo::linear_cons_rows A = rows({{{0, 9.0}}});
    std::vector<double> b = {7.0};
    EXPECT_EQ(mo::transform_lc_to_Ab(f, A, b), 0);
    EXPECT_EQ(as_entries(A), c.expect);
    EXPECT_EQ(b, c.b);  // f(0) = −b, so −f(0) = b
  }

  // build_linear_constraints: an empty row with b = 1e-12 is dropped without
  // complaint (1e-10), one with 1e-9 is not; tiny coefficients go.
  mo::lc_func_ptr out;
  // x0 + 1e-16·x2 = 1 loses its tiny term, the empty row with 1e-12 is removed and 2x4 = 3 stays,
  // which gives the printed two functions and two nonzeros.
  auto c = tess_test::capture([&] {
    return mo::build_linear_constraints(5, rows({{{0, 1.0}, {2, 1e-16}}, {}, {{4, 2.0}}}), {1.0, 1e-12, 3.0}, out);
  });
  EXPECT_EQ(c.code, 0);
  EXPECT_EQ(c.out, "-- reducing functions : 1\n-- func number        : 2\n-- nnz                : 2\n");
  ASSERT_TRUE(out);
  const auto& lc = dynamic_cast<const mo::linear_cons_func&>(*out);
  EXPECT_EQ(lc.rows(), (std::vector<mo::linear_cons_func::row_type>{{{0, 1.0}}, {{4, 2.0}}}));
  EXPECT_EQ(lc.rhs(), (std::vector<double>{1.0, 3.0}));
  EXPECT_TRUE(lc.compatible());
  // 1e-9 exceeds the 1e-10 tolerance, so the build returns 1 but still sets out, marked
  // incompatible.
  c = tess_test::capture([&] { return mo::build_linear_constraints(5, rows({{}, {{1, 1e-16}}}), {1e-9, 0.0}, out); });
  EXPECT_EQ(c.code, 1);
  EXPECT_FALSE(dynamic_cast<const mo::linear_cons_func&>(*out).compatible());
  // The lone 1e-16 coefficient is dropped and the row is refused, although its right-hand side
  // 1e-14 is below the empty-row tolerance.
  c = tess_test::capture([&] { return mo::build_linear_constraints(5, rows({{{1, 1e-16}}}), {1e-14}, out); });
  EXPECT_EQ(c.code, 1);

  // gaussian_reducing: x0 + x1 = 1, x1 = 1 and twice the first give two
  // rows; x0 = 1 against x0 = 2 leaves out as it was.
  typedef tolv::function::base_qorin_func_opt<double, int> opt;
  using tolv::function::func_set;
  // The third row is twice the first, so it reduces to 0 = 0 and leaves two rows.
  auto list = std::make_shared<opt::func_vec>();
  list->emplace_back(new mo::linear_cons_func(3, {{{0, 1.0}, {1, 1.0}}}, {1.0}, true));
  list->emplace_back(func_set::fix(3, 1, 1.0, 1.0));
  list->emplace_back(new mo::linear_cons_func(3, {{{1, 2.0}, {0, 2.0}}}, {2.0}, true));
  mo::lc_func_ptr f, reduced;
  opt::cat(list, f);
  c = tess_test::capture([&] { return mo::gaussian_reducing(f, reduced); });
  EXPECT_EQ(c.code, 0);
  ASSERT_TRUE(reduced);
  EXPECT_EQ(reduced->nf(), 2u);
  const auto& red = dynamic_cast<const mo::linear_cons_func&>(*reduced);
  EXPECT_EQ(red.rows(), (std::vector<mo::linear_cons_func::row_type>{{{0, 1.0}, {1, 1.0}}, {{1, 1.0}}}));
  EXPECT_EQ(red.rhs(), (std::vector<double>{1.0, 1.0}));
  auto conflict = std::make_shared<opt::func_vec>();
  conflict->emplace_back(func_set::fix(3, 0, 1.0, 1.0));
  conflict->emplace_back(func_set::fix(3, 0, 2.0, 1.0));
  opt::cat(conflict, f);
  // The old pointer is kept so the failed call can be shown to leave reduced as it was.
  const mo::lc_func_ptr kept = reduced;
  EXPECT_EQ(tess_test::capture([&] { return mo::gaussian_reducing(f, reduced); }).code, 1);
  EXPECT_EQ(reduced, kept);
}

TEST(GaussJordan, ReducedRowEchelonForm)
{
  // free holds one flag per column: 1 where no row pivots on it.
  struct gj_case {
    const char* name;
    int m, n;
    std::vector<entries> A;
    std::vector<double> b;
    std::vector<entries> expect;
    std::vector<double> expect_b;
    std::vector<char> free;
    std::string out;  // a line the call prints ("" : nothing at all)
  };
  // In the repeated-row case 2x0 + 4x2 = 2 scales to x0 + 2x2 = 1. Subtracting 2·(x2 + x3 = 3)
  // clears x2, giving x0 − 2x3 = −5, while the duplicate row counts as redundant and columns 1 and
  // 3 stay free.
  const gj_case cases[] = {
      {"no rows", 0, 3, {}, {}, {}, {}, {1, 1, 1}, ""},
      {"back substitution",
       2,
       3,
       {{{0, 1.0}, {1, 1.0}}, {{1, 1.0}}},
       {1.0, 1.0},
       {{{0, 1.0}}, {{1, 1.0}}},
       {0.0, 1.0},
       {0, 0, 1},
       ""},
      {"repeated row",
       3,
       4,
       {{{0, 2.0}, {2, 4.0}}, {{2, 1.0}, {3, 1.0}}, {{0, 2.0}, {2, 4.0}}},
       {2.0, 3.0, 2.0},
       {{{0, 1.0}, {3, -2.0}}, {{2, 1.0}, {3, 1.0}}},
       {-5.0, 3.0},
       {0, 1, 0, 1},
       "-- redundant constraints   : 1\n"},
      {"empty row with 1e-12 is compatible",
       2,
       2,
       {{{1, 3.0}}, {}},
       {3.0, 1e-12},
       {{{1, 1.0}}},
       {1.0},
       {1, 0},
       "-- Before appear one empty left row."},
      {"coefficients below 1e-8 are dropped", 1, 2, {{{0, 1e-9}, {1, 2.0}}}, {4.0}, {{{1, 1.0}}}, {2.0}, {1, 0}, ""},
  };
  for (const gj_case& c : cases) {
    SCOPED_TRACE(c.name);
    sparse_t A_out;
    vector_t b_out;
    std::vector<char> free;
    // Copies the case's right-hand side into an Eigen vector; the map itself only views c.b.
    const vector_t b = Eigen::Map<const vector_t>(c.b.data(), Eigen::Index(c.b.size()));
    const auto r =
        tess_test::capture([&] { return mo::gaussian_elimination(sparse(c.m, c.n, c.A), b, A_out, b_out, free); });
    EXPECT_EQ(r.code, 0);
    // An empty expected line means the call must print nothing at all.
    if (c.out.empty())
      EXPECT_EQ(r.out, "");
    else
      EXPECT_TRUE(tess_test::contains(r.out, c.out)) << r.out;
    EXPECT_EQ(A_out.cols(), c.n);
    const auto got = sparse_rows(A_out);
    ASSERT_EQ(got.size(), c.expect.size());
    for (size_t i = 0; i < got.size(); ++i) {
      ASSERT_EQ(got[i].size(), c.expect[i].size()) << "row " << i;
      for (size_t k = 0; k < got[i].size(); ++k) {
        EXPECT_EQ(got[i][k].first, c.expect[i][k].first);
        EXPECT_NEAR(got[i][k].second, c.expect[i][k].second, 1e-14);
      }
      EXPECT_NEAR(b_out[Eigen::Index(i)], c.expect_b[i], 1e-14);
    }
    EXPECT_EQ(free, c.free);
  }
}

TEST(GaussJordan, ConflictsAreReported)
{
  // 0 = 1e-6 after elimination: the matrix form's threshold is 1e-8.
  sparse_t A_out = sparse(1, 1, {{{0, 5.0}}});
  // Preset outputs let the checks below show a conflict leaves them untouched.
  vector_t b_out = vector_t::Constant(1, 7.0);
  std::vector<char> free = {3};
  // Subtracting the equal rows leaves 0 = 1e-6, above the 1e-8 threshold, and that value appears
  // in the message.
  const auto r = tess_test::capture([&] {
    return mo::gaussian_elimination(sparse(2, 2, {{{0, 1.0}, {1, 1.0}}, {{0, 1.0}, {1, 1.0}}}),
                                    (vector_t(2) << 1.0, 1.0 + 1e-6).finished(), A_out, b_out, free);
  });
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(tess_test::contains(r.err, "-- ERROR: Gaussian Elimination, conflicted constraints! big error 1e-06"))
      << r.err;
  EXPECT_EQ(A_out.coeff(0, 0), 5.0);  // outputs untouched
  EXPECT_EQ(free, std::vector<char>{3});

  // The function form: x0 − 1 and x0 − 2 conflict; x0 − 1 and x1 − 2 do not.
  typedef tolv::function::base_qorin_func_opt<double, int> opt;
  using tolv::function::func_set;
  struct fn_case {
    size_t second_var;
    int expect;
  };
  // With second_var 0 both fixes pin x0, to 1 and 2, and the call fails; with 1 they pin different
  // variables and it succeeds.
  for (const fn_case& c : {fn_case{0, 1}, fn_case{1, 0}}) {
    auto list = std::make_shared<opt::func_vec>();
    list->emplace_back(func_set::fix(2, 0, 1.0, 1.0));
    list->emplace_back(func_set::fix(2, c.second_var, 2.0, 1.0));
    mo::lc_func_ptr f;
    opt::cat(list, f);
    const auto e = tess_test::capture([&] { return mo::gaussian_elimination(f); });
    EXPECT_EQ(e.code, c.expect);
    EXPECT_EQ(tess_test::contains(e.err, "conflicted constraints"), c.expect == 1) << e.err;
  }
}

}  // namespace
