#include "tests/tools/solver/listed_func.hpp"
#include "tools/solver/math_func.hpp"
#include "tests/support/capture.hpp"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using qorin::math_func::coo_pat;
using qorin::math_func::NNZ_DENSE;
using qorin::math_func::NNZ_NONE;
using tess_test::listed_func;

std::unique_ptr<coo_pat<int>> pattern_of(const qorin::math_func::math_func& f, size_t order)
{
  return std::unique_ptr<coo_pat<int>>(qorin::math_func::patt(f, order));
}

struct lookup {
  std::vector<int> tuple;
  int64_t position;
};

struct pattern_case {
  std::string name;
  size_t nf, nx, order;
  std::vector<int> tuples;  // flat, as patt appends them
  size_t reported_nnz;      // 0: the list length
  char kind;
  size_t nnz;
  std::vector<int> ptr, last;   // kind 'P'
  std::vector<lookup> lookups;  // forward; the inverse of every found position is checked too
};

// The kinds of finished patterns, their look-ups both ways, merging of
// repeated tuples and the zero tuples of a function that appends fewer than
// its nnz.
TEST(Pattern, KindsAndLookups)
{
  const std::vector<pattern_case> cases = {
      {"empty order", 2, 3, 1, {}, 0, 'S', 0, {}, {}, {{{0, 0}, -1}}},
      {"repeats merge, no more entries than rows",
       3,
       2,
       1,
       {0, 1, 2, 0, 0, 1},
       0,
       'S',
       2,
       {},
       {},
       {{{0, 1}, 0}, {{2, 0}, 1}, {{1, 0}, -1}, {{2, 1}, -1}}},
      {"more entries than rows: compressed",
       2,
       5,
       1,
       {1, 4, 0, 2, 0, 0},
       0,
       'P',
       3,
       {0, 2, 3},
       {0, 2, 4},
       {{{0, 0}, 0}, {{0, 2}, 1}, {{1, 4}, 2}, {{1, 3}, -1}, {{0, 4}, -1}, {{2, 0}, -1}, {{-1, 0}, -1}}},
      {"a long compressed row is searched, a short one read",
       2,
       20,
       1,
       {0, 1, 0, 3, 0, 5, 0, 7, 0, 9, 0, 11, 0, 13, 0, 15, 0, 17, 1, 0, 1, 6},
       0,
       'P',
       11,
       {0, 9, 11},
       {1, 3, 5, 7, 9, 11, 13, 15, 17, 0, 6},
       {{{0, 1}, 0},
        {{0, 9}, 4},
        {{0, 17}, 8},
        {{0, 0}, -1},
        {{0, 10}, -1},
        {{0, 19}, -1},
        {{1, 0}, 9},
        {{1, 6}, 10},
        {{1, 3}, -1},
        {{1, 7}, -1}}},
      {"listed rows stay a coordinate list",
       2,
       4,
       0,
       {1, 0, 1, 0, 1},
       0,
       'S',
       2,
       {},
       {},
       {{{0}, 0}, {{1}, 1}, {{2}, -1}}},
      {"fewer tuples than nnz gain (0, 0)",
       2,
       3,
       1,
       {1, 2, 1, 1},
       3,
       'P',
       3,
       {0, 1, 3},
       {0, 1, 2},
       {{{0, 0}, 0}, {{1, 1}, 1}, {{1, 2}, 2}}},
      {"sparse Hessian, few entries",
       2,
       3,
       2,
       {1, 2, 0, 0, 1, 1, 1, 2, 0},
       0,
       'S',
       2,
       {},
       {},
       {{{0, 1, 1}, 0}, {{1, 2, 0}, 1}, {{1, 2, 1}, -1}, {{0, 1, 0}, -1}}},
      {"sparse Hessian, compressed over (row, variable)",
       1,
       2,
       2,
       {0, 1, 1, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 1, 1},
       0,
       'P',
       4,
       {0, 2, 4},
       {0, 1, 0, 1},
       {{{0, 0, 0}, 0}, {{0, 0, 1}, 1}, {{0, 1, 0}, 2}, {{0, 1, 1}, 3}, {{0, 2, 0}, -1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    listed_func f(c.nf, c.nx, c.order, c.tuples);
    if (c.reported_nnz) f.nnz_ = c.reported_nnz;
    const auto p = pattern_of(f, c.order);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->kind, c.kind);
    EXPECT_EQ(p->nnz, c.nnz);
    EXPECT_EQ(p->width, c.order + 1);
    if (c.kind == 'P') {
      ASSERT_TRUE(p->csc);
      EXPECT_EQ(p->csc->ptr, c.ptr);
      EXPECT_EQ(p->csc->last, c.last);
    }
    for (const auto& l : c.lookups) {
      EXPECT_EQ((*p)(l.tuple.data()), l.position);
      if (l.position < 0) continue;
      std::vector<int> back(p->width, -7);
      ASSERT_EQ((*p)(size_t(l.position), back.data()), back.data());
      EXPECT_EQ(back, l.tuple);
    }
    std::vector<int> t(p->width);
    EXPECT_EQ((*p)(p->nnz, t.data()), nullptr);  // past the last position
  }
}

TEST(Pattern, DenseOrders)
{
  listed_func f(1, 4, 1, {});
  const auto hes = pattern_of(f, 2);  // nnz -1: dense
  ASSERT_TRUE(hes);
  EXPECT_EQ(hes->kind, 'D');
  EXPECT_EQ(hes->nnz, 16u);
  const int t[3] = {0, 2, 3};
  EXPECT_EQ((*hes)(t), 11);
  int back[3];
  ASSERT_TRUE((*hes)(11, back));
  EXPECT_EQ(std::vector<int>(back, back + 3), std::vector<int>({0, 2, 3}));
  const int outside[3] = {0, 4, 0};
  EXPECT_EQ((*hes)(outside), -1);
  size_t walked = 0;
  qorin::math_func::for_each_entry(*hes, [&](size_t q, const int* t) {
    int expect[3];
    (*hes)(q, expect);
    EXPECT_EQ(std::vector<int>(t, t + 3), std::vector<int>(expect, expect + 3)) << q;
    EXPECT_EQ(q, walked++);
  });
  EXPECT_EQ(walked, 16u);

  listed_func g(5, 2, 1, {});
  const auto val = pattern_of(g, 0);
  ASSERT_TRUE(val);
  EXPECT_EQ(val->kind, 'D');
  EXPECT_EQ(val->nnz, 5u);
  for (int r = 0; r < 5; ++r) EXPECT_EQ((*val)(&r), r);
}

// Functions the pattern builder refuses, with the line it prints.
TEST(Pattern, Refused)
{
  struct refused_case {
    std::string name;
    std::unique_ptr<listed_func> f;
    size_t order;
    std::string message;  // empty: no message
  };
  std::vector<refused_case> cases;
  auto add = [&](std::string name, listed_func* f, size_t order, std::string message) {
    cases.push_back({std::move(name), std::unique_ptr<listed_func>(f), order, std::move(message)});
  };
  auto* none = new listed_func(2, 2, 1, {0, 0});
  none->nnz_ = NNZ_NONE;
  add("no pattern of the order", none, 1, "");
  auto* failing = new listed_func(2, 2, 1, {0, 0});
  failing->patt_status = 3;
  add("patt fails", failing, 1, "");
  add("tuple outside the variables", new listed_func(2, 2, 1, {0, 0, 1, 2}), 1, "outside 2 rows and 2 variables");
  add("tuple outside the rows", new listed_func(2, 2, 1, {-1, 0}), 1, "index tuple (-1, 0)");
  auto* more = new listed_func(2, 2, 1, {0, 0, 1, 1, 1, 0});
  more->nnz_ = 2;
  add("more tuples than nnz", more, 1, "lists 1 index tuples more than its nnz");
  add("rows beyond an int", new listed_func(size_t(INT_MAX) + 1, 2, 1, {0, 0}), 1, "2147483648 rows");
  auto* many = new listed_func(2, 2, 1, {0, 0});
  many->nnz_ = size_t(INT_MAX) + 1;
  add("entries beyond an int", many, 1, "2147483648 entries of order 1");
  add("dense order too large to count", new listed_func(1 << 30, 1 << 30, 0, {0}), 2, "too many entries");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tess_test::output_capture cap;
    EXPECT_EQ(qorin::math_func::patt(*c.f, c.order), nullptr);
    const std::string err = cap.err();
    if (c.message.empty()) {
      EXPECT_EQ(err, "");
    } else {
      EXPECT_NE(err.find("-- [ ERROR: patt ] "), std::string::npos) << err;
      EXPECT_NE(err.find(c.message), std::string::npos) << err;
    }
  }
}

// Random tuple lists through every path of the packing (bucketed by leading
// key, 64-bit keys, comparison sort) against an ordered set: the exact
// lexicographic order, the kind rule and look-ups both ways.
TEST(Pattern, PackingMatchesOrderedSet)
{
  struct shape {
    size_t nf, nx, order, count;
    bool by_leading_key = false;  // tuples listed by leading key, as a function's rows list them
  };
  const std::vector<shape> shapes = {
      {50, 40, 1, 400},             // more tuples than rows: bucketed, compressed
      {500, 4000, 1, 300},          // fewer tuples than rows: keys
      {3, 50, 2, 2000},             // bucketed Hessian
      {2000, 3000, 2, 500},         // keyed Hessian
      {7, 9, 0, 30},                // listed value rows
      {40000, 2000000000, 2, 200},  // key space beyond 64 bits
      {50, 40, 1, 400, true},       // rows in order, their variables not
      {500, 40, 1, 2000, true},     // the same with empty rows between
      {3, 50, 2, 2000, true},       // Hessian by leading pair
  };
  std::mt19937 rng(7);
  for (const auto& s : shapes) {
    SCOPED_TRACE(std::to_string(s.nf) + " x " + std::to_string(s.nx) + " order " + std::to_string(s.order));
    const size_t w = s.order + 1;
    std::vector<int> flat;
    std::set<std::vector<int>> expected;
    // Few distinct values per component so that repeats occur.
    std::uniform_int_distribution<size_t> row(0, std::min<size_t>(s.nf, 60) - 1),
        var(0, std::min<size_t>(s.nx, 25) - 1);
    for (size_t i = 0; i < s.count; ++i) {
      std::vector<int> t(w);
      t[0] = int(row(rng) * (s.nf / std::min<size_t>(s.nf, 60)));
      for (size_t j = 1; j < w; ++j) t[j] = int(var(rng) * (s.nx / std::min<size_t>(s.nx, 25)));
      flat.insert(flat.end(), t.begin(), t.end());
      expected.insert(t);
    }
    if (s.by_leading_key) {
      // Ordered by all but the last component; repeats and the last
      // components' order within a key stay as drawn.
      std::vector<std::vector<int>> tuples;
      for (size_t i = 0; i < s.count; ++i)
        tuples.emplace_back(flat.begin() + long(i * w), flat.begin() + long(i * w + w));
      std::stable_sort(tuples.begin(), tuples.end(), [w](const std::vector<int>& a, const std::vector<int>& b) {
        return std::lexicographical_compare(a.begin(), a.begin() + long(w - 1), b.begin(), b.begin() + long(w - 1));
      });
      flat.clear();
      for (const auto& t : tuples) flat.insert(flat.end(), t.begin(), t.end());
    }
    listed_func f(s.nf, s.nx, s.order, flat);
    const auto p = pattern_of(f, s.order);
    ASSERT_TRUE(p);
    ASSERT_EQ(p->nnz, expected.size());
    size_t lead = s.nf;
    for (size_t j = 2; j < w; ++j) lead *= s.nx;
    EXPECT_EQ(p->kind, (w >= 2 && expected.size() > lead) ? 'P' : 'S');
    size_t pos = 0;
    std::vector<int> back(w);
    for (const auto& t : expected) {
      ASSERT_TRUE((*p)(pos, back.data()));
      ASSERT_EQ(back, t) << "position " << pos;
      ASSERT_EQ((*p)(t.data()), int64_t(pos));
      ++pos;
    }
    pos = 0;
    auto next = expected.begin();
    qorin::math_func::for_each_entry(*p, [&](size_t q, const int* t) {
      ASSERT_EQ(q, pos++);
      ASSERT_EQ(std::vector<int>(t, t + w), *next++) << "position " << q;
    });
    EXPECT_EQ(pos, expected.size());
    std::vector<int> packed;
    ASSERT_EQ(qorin::math_func::pack_coo(s.count, w, flat.data(), packed), expected.size());
    std::vector<int> expected_flat;
    for (const auto& t : expected) expected_flat.insert(expected_flat.end(), t.begin(), t.end());
    EXPECT_EQ(packed, expected_flat);
  }
}

// From 2^16 tuples the columns of a compressed pattern are sorted and made
// unique on the threads: rows of uneven length, many repeated variables and
// empty rows give the pattern of a set of the tuples on any thread count.
TEST(MathFunc, CompressedPatternOnTheThreadsIsTheSortedDistinctTuples)
{
  const size_t nf = 20000, nx = 3000;
  std::mt19937 rng(7);
  qorin::math_func::coo_set<int> set(2, nf, nx, 'S', 1 << 17);
  std::set<std::pair<int, int>> expected;
  for (size_t i = 0; i < set.buffer.size() / 2; ++i) {
    // Rows cluster at the start; every fifth row stays empty.
    int row = static_cast<int>(rng() % nf);
    if (i % 3 == 0) row %= 97;
    if (row % 5 == 4) row -= 1;
    const int x = static_cast<int>(rng() % (row % 7 == 0 ? 4 : nx));
    const int t[2] = {row, x};
    set.add(t);
    expected.emplace(row, x);
  }
  std::vector<int> ptr{0}, last;
  for (size_t row = 0; row < nf; ++row) {
    for (auto it = expected.lower_bound({static_cast<int>(row), 0});
         it != expected.end() && it->first == static_cast<int>(row); ++it)
      last.push_back(it->second);
    ptr.push_back(static_cast<int>(last.size()));
  }
  const int saved = omp_get_max_threads();
  for (int threads : {1, 3, 8}) {
    SCOPED_TRACE(threads);
    omp_set_num_threads(threads);
    const std::unique_ptr<coo_pat<int>> p(set.get_coo_pat());
    ASSERT_NE(p, nullptr);
    ASSERT_NE(p->csc, nullptr);
    EXPECT_EQ(p->nnz, expected.size());
    EXPECT_EQ(p->csc->ptr, ptr);
    EXPECT_EQ(p->csc->last, last);
  }
  omp_set_num_threads(saved);
}

// A large set's tuples are checked on the threads: of two outside, the
// error names the one listed first, on any thread count.
TEST(MathFunc, LargeSetNamesItsFirstTupleOutside)
{
  const size_t nf = 20000, nx = 3000, m = size_t(1) << 17;
  qorin::math_func::coo_set<int> set(2, nf, nx, 'S', m);
  for (size_t i = 0; i < m; ++i) {
    int t[2] = {static_cast<int>(i % nf), static_cast<int>(i % nx)};
    if (i == 90000) t[1] = static_cast<int>(nx);
    if (i == 70000) t[0] = -3;
    set.add(t);
  }
  const int saved = omp_get_max_threads();
  for (int threads : {1, 3, 8}) {
    SCOPED_TRACE(threads);
    omp_set_num_threads(threads);
    tess_test::output_capture cap;
    EXPECT_EQ(set.get_coo_pat(), nullptr);
    EXPECT_EQ(cap.err(), "-- [ ERROR: patt ] index tuple (-3, " + std::to_string(70000 % nx) + ") outside " +
                             std::to_string(nf) + " rows and " + std::to_string(nx) + " variables\n");
  }
  omp_set_num_threads(saved);
}

// The untyped operations reach the typed ones of the same object.
TEST(MathFunc, UntypedOperationsForward)
{
  listed_func f(2, 3, 1, {0, 1, 1, 2});
  const qorin::math_func::math_func& base = f;
  EXPECT_EQ(base.get_value_byte(), 8);
  EXPECT_EQ(base.get_int_byte(), 4);
  EXPECT_EQ(base.new_ctx_v(nullptr), nullptr);
  qorin::math_func::coo_set<int> set(2, 2, 3, 'S', 2);
  const qorin::math_func::coo_l2g l2g(0);
  EXPECT_EQ(base.patt(1, &set, &l2g, nullptr), 0);
  EXPECT_EQ(set.buffer, std::vector<int>({0, 1, 1, 2}));
  EXPECT_EQ(set.used, 4u);
  const std::unique_ptr<coo_pat<int>> p(set.get_coo_pat());
  std::vector<double> v(p->nnz, 0.5);
  const qorin::math_func::coo2val_t<double, int> sink(0, p.get(), v.data());
  f.value = 2.0;
  EXPECT_EQ(base.eval(1, nullptr, &sink, nullptr), 0);
  EXPECT_EQ(v, std::vector<double>({2.5, 2.5}));  // added, not set
}

}  // namespace
