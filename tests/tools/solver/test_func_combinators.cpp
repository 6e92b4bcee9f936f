#include "tests/tools/solver/fd_check.hpp"
#include "tests/tools/solver/listed_func.hpp"
#include "tools/solver/func_builders.hpp"
#include "tools/solver/func_set.hpp"
#include "tests/support/capture.hpp"

#include <gtest/gtest.h>
#include <omp.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using qorin::math_func::coo_pat;
using qorin::math_func::NNZ_DENSE;
using qorin::math_func::NNZ_NONE;
using tolv::function::func_set;
typedef tolv::function::base_qorin_func_opt<double, int> opt;
typedef opt::func_ptr func_ptr;
typedef opt::func_vec func_vec;

std::shared_ptr<func_vec> funcs(std::initializer_list<qorin::math_func::math_func_t<double, int>*> fs)
{
  auto v = std::make_shared<func_vec>();
  for (auto* f : fs) v->emplace_back(f);
  return v;
}

std::unique_ptr<coo_pat<int>> pattern_of(const func_ptr& f, size_t order)
{
  return std::unique_ptr<coo_pat<int>>(qorin::math_func::patt(*f, order));
}

// Values of one order through the function's own pattern, by position.
std::vector<double> eval_order(const func_ptr& f, size_t order, const std::vector<double>& x, int* status = nullptr)
{
  const auto p = pattern_of(f, order);
  std::vector<double> v(p ? p->nnz : 0, 0.0);
  const int s =
      p ? f->eval(order, x.data(), qorin::math_func::coo2val_t<double, int>(0, p.get(), v.data()), nullptr) : -1;
  if (status) *status = s;
  return v;
}

// A function with given rows and nnz per order and nothing else.
class sized_func : public qorin::math_func::math_func_t<double, int> {
 public:
  sized_func(size_t n_f, std::array<size_t, 3> nnz) : nf_(n_f), nnz_(nnz) {}
  size_t nx() const override { return 4; }
  size_t nf() const override { return nf_; }
  size_t nnz(size_t order) const override { return order < 3 ? nnz_[order] : NNZ_DENSE; }
  int eval(size_t, const double*, const qorin::math_func::coo2val_t<double, int>&,
           qorin::math_func::func_ctx*) const override
  {
    return 0;
  }
  int patt(size_t, qorin::math_func::coo_set<int>&, const qorin::math_func::coo_l2g&,
           qorin::math_func::func_ctx*) const override
  {
    return 0;
  }

 private:
  size_t nf_;
  std::array<size_t, 3> nnz_;
};

// Offsets, rows and the combined nnz of concatenations.
TEST(Concatenation, OffsetsAndCombinedNnz)
{
  const size_t D = NNZ_DENSE, N = NNZ_NONE;
  struct cat_case {
    std::string name;
    std::vector<std::pair<size_t, std::array<size_t, 3>>> parts;  // rows, nnz per order
    std::vector<size_t> offsets;
    size_t nf;
    std::array<size_t, 3> nnz;
  };
  const std::vector<cat_case> cases = {
      {"3 and 2 rows", {{3, {D, 4, D}}, {2, {D, 6, 6}}}, {0, 3}, 5, {D, 10, N}},
      {"2, 0 and 3 rows", {{2, {D, 1, 0}}, {0, {D, 0, 0}}, {3, {D, 2, 0}}}, {0, 2, 2}, 5, {D, 3, 0}},
      {"one part keeps its nnz", {{4, {N, 7, D}}}, {0}, 4, {N, 7, D}},
      {"first part without pattern", {{1, {N, N, N}}, {1, {D, 1, 1}}}, {0, 1}, 2, {N, N, N}},
      {"dense then sparse", {{1, {D, D, D}}, {1, {D, 2, N}}}, {0, 1}, 2, {D, N, N}},
      {"sparse then none", {{1, {D, 3, 3}}, {1, {D, 4, N}}}, {0, 1}, 2, {D, 7, N}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto v = std::make_shared<func_vec>();
    for (const auto& p : c.parts) v->push_back(std::make_shared<sized_func>(p.first, p.second));
    func_ptr f;
    opt::cat(v, f);
    const auto* cat = dynamic_cast<qorin::math_func::fcat<double, int, func_vec>*>(f.get());
    ASSERT_TRUE(cat);
    EXPECT_EQ(cat->offsets(), c.offsets);
    EXPECT_EQ(cat->parts(), v);  // shared, not copied
    EXPECT_EQ(f->nf(), c.nf);
    EXPECT_EQ(f->nx(), 4u);
    for (size_t k = 0; k < 3; ++k) EXPECT_EQ(f->nnz(k), c.nnz[k]) << "order " << k;
  }
}

// fix reports an empty second order where the other residuals report a
// dense one, so only a concatenation of fix terms alone has an order-2
// pattern; a mixed one has none.
TEST(Concatenation, SecondOrderOfFixAgainstOthers)
{
  struct order2_case {
    std::string name;
    std::shared_ptr<func_vec> parts;
    size_t nnz2;
    char kind;  // 0: no pattern
    size_t positions;
  };
  const std::vector<order2_case> cases = {
      {"fix alone", funcs({func_set::fix(3, 0, 1.0, 1.0), func_set::fix(3, 2, 0.0, 2.0)}), 0, 'S', 0},
      {"others alone", funcs({func_set::A_minus_B(3, 1, 0, 1, 1.0), func_set::vec_unit(3, 2, 1.0, 1)}), NNZ_DENSE, 'D',
       2 * 3 * 3},
      {"mixed", funcs({func_set::fix(3, 0, 1.0, 1.0), func_set::A_minus_B(3, 1, 0, 1, 1.0)}), NNZ_NONE, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    func_ptr f;
    opt::cat(c.parts, f);
    EXPECT_EQ(f->nnz(2), c.nnz2);
    const auto p = pattern_of(f, 2);
    if (!c.kind) {
      EXPECT_FALSE(p);
      continue;
    }
    ASSERT_TRUE(p);
    EXPECT_EQ(p->kind, c.kind);
    EXPECT_EQ(p->nnz, c.positions);
  }
}

TEST(Concatenation, EvaluationAndFailures)
{
  // Values land at the rows of each part.
  const std::vector<double> x = {1.0, 2.0, 4.0};
  func_ptr f;
  opt::cat(funcs({func_set::fix(3, 2, 1.0, 2.0), func_set::A_minus_B(3, 2, 0, 1, 1.0)}), f);
  EXPECT_EQ(eval_order(f, 0, x), std::vector<double>({6.0, -1.0, -2.0}));

  // A failing part: the concatenation reports it, with and without a
  // context; the others have added theirs.
  auto* failing = new tess_test::listed_func(1, 3, 1, {});
  failing->eval_status = 5;
  func_ptr g;
  opt::cat(funcs({func_set::fix(3, 2, 1.0, 2.0), failing, func_set::fix(3, 0, 0.0, 1.0)}), g);
  const auto p = pattern_of(g, 0);
  ASSERT_TRUE(p);
  std::vector<double> v(p->nnz, 0.0);
  const qorin::math_func::coo2val_t<double, int> sink(0, p.get(), v.data());
  EXPECT_EQ(g->eval(0, x.data(), sink, nullptr), 1);
  EXPECT_EQ(v, std::vector<double>({6.0, 0.0, 1.0}));

  std::unique_ptr<qorin::math_func::func_ctx> ctx(g->new_ctx(x.data()));
  typedef qorin::math_func::fcat<double, int, func_vec>::catenated_func_ctx cat_ctx;
  ASSERT_TRUE(dynamic_cast<cat_ctx*>(ctx.get()));
  std::fill(v.begin(), v.end(), 0.0);
  EXPECT_EQ(g->eval(0, x.data(), sink, ctx.get()), 1);
  EXPECT_EQ(v, std::vector<double>({6.0, 0.0, 0.0}));  // stopped at the failing part

  std::unique_ptr<qorin::math_func::func_ctx> fctx(f->new_ctx(x.data()));
  const auto fp = pattern_of(f, 0);
  std::vector<double> fv(3, 0.0);
  EXPECT_EQ(f->eval(0, x.data(), qorin::math_func::coo2val_t<double, int>(0, fp.get(), fv.data()), fctx.get()), 0);
  EXPECT_EQ(fv, std::vector<double>({6.0, -1.0, -2.0}));
  qorin::math_func::func_ctx foreign;
  EXPECT_EQ(f->eval(0, x.data(), qorin::math_func::coo2val_t<double, int>(0, fp.get(), fv.data()), &foreign), 1);

  // The same in a list long enough for the thread team.
  auto many = std::make_shared<func_vec>();
  for (int i = 0; i < 100; ++i) many->emplace_back(func_set::fix(3, 0, 0.0, 1.0));
  auto* bad = new tess_test::listed_func(1, 3, 1, {});
  bad->eval_status = 2;
  (*many)[50].reset(bad);
  func_ptr m;
  opt::cat(many, m);
  std::vector<double> expected(100, 1.0);
  expected[50] = 0.0;
  int status = 0;
  EXPECT_EQ(eval_order(m, 0, x, &status), expected);
  EXPECT_EQ(status, 1);

  // An empty list: an error line and a function without rows.
  func_ptr e;
  tess_test::output_capture cap;
  opt::cat(std::make_shared<func_vec>(), e);
  EXPECT_EQ(cap.err(), "-- [ ERROR: cat ] no function to concatenate\n");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->nf(), 0u);
  EXPECT_EQ(e->nx(), 0u);
}

// A one-row function that adds the OpenMP nesting level it runs at.
class level_probe : public tess_test::listed_func {
 public:
  level_probe() : listed_func(1, 1, 0, {0}) {}
  int eval(size_t order, const double*, const qorin::math_func::coo2val_t<double, int>& sink,
           qorin::math_func::func_ctx*) const override
  {
    const int row = sink.row(0);
    if (order == 0) sink.add(&row, static_cast<double>(omp_get_level()));
    return 0;
  }
};

// Short lists run in the calling thread without a parallel region, so the
// long lists under them share the one team instead of a nested one (which
// the runtime makes new threads for at every evaluation).
TEST(Concatenation, ShortListsOpenNoRegion)
{
  const auto probes = [](int n) {
    auto v = std::make_shared<func_vec>();
    for (int i = 0; i < n; ++i) v->emplace_back(new level_probe);
    func_ptr f;
    opt::cat(v, f);
    return f;
  };
  const auto of = [](std::vector<func_ptr> parts) {
    auto v = std::make_shared<func_vec>(std::move(parts));
    func_ptr f;
    opt::cat(v, f);
    return f;
  };
  struct case_ {
    const char* name;
    func_ptr f;
    double level;  // of every row
  };
  const case_ cases[] = {
      {"a short list", probes(5), 0.0},
      {"a long list", probes(100), 1.0},
      {"a short list of long lists", of({probes(100), probes(70), probes(64)}), 1.0},
      {"a short list of short lists", of({probes(3), probes(2)}), 0.0},
  };
  const int saved = omp_get_max_threads();
  omp_set_num_threads(2);
  for (const case_& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<double> levels = eval_order(c.f, 0, {0.0});
    ASSERT_EQ(levels.size(), c.f->nf());
    for (double l : levels) ASSERT_EQ(l, c.level);
  }
  omp_set_num_threads(saved);
}

// Many small residuals evaluated by 1 and by 8 threads give the same bits.
TEST(Concatenation, ParallelEvaluationIsDeterministic)
{
  const size_t nodes = 4000, nx = 4 * nodes;
  static const double R[16] = {0.0, 1.0, 0.0, 0.0, -1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, -1.0, 0.0, 0.0, 1.0, 0.0};
  auto v = std::make_shared<func_vec>();
  for (size_t i = 0; i + 1 < nodes; ++i) {
    v->emplace_back(func_set::A_minus_R_B_with_wei(nx, 4, R, 4 * i, 4 * (i + 1), {1.0, 0.5, 2.0, 0.25}));
    v->emplace_back(func_set::vec_unit(nx, 4, 1.0, 4 * i));
  }
  func_ptr f;
  opt::cat(v, f);
  std::vector<double> x(nx);
  for (size_t i = 0; i < nx; ++i) x[i] = std::sin(0.37 * double(i));
  const int saved = omp_get_max_threads();
  // Orders 0 and 1 of the concatenation, then orders 1 and 2 of its sum of
  // squares, built (Jᵀ·J structure) with the same number of threads.
  std::vector<double> results[2][4];
  const int threads[2] = {1, 8};
  for (int t = 0; t < 2; ++t) {
    omp_set_num_threads(threads[t]);
    for (size_t k = 0; k < 2; ++k) results[t][k] = eval_order(f, k, x);
    func_ptr e;
    opt::sumsqr(f, e, 0.5);
    for (size_t k = 1; k < 3; ++k) results[t][k + 1] = eval_order(e, k, x);
  }
  omp_set_num_threads(saved);
  for (size_t k = 0; k < 4; ++k) {
    ASSERT_FALSE(results[0][k].empty());
    EXPECT_EQ(results[0][k], results[1][k]) << "result " << k;
  }
}

// Rows held by value in a block are the concatenation of the same rows: the
// same counts, patterns and values of every order, alone and under a sum of
// squares, for rows of one output row, of several (offsets) and with weights
// beyond the four kept in the row. Evaluated by 8 threads.
TEST(RowBlock, IsTheConcatenationOfItsRows)
{
  const size_t nodes = 120, nx = 5 * nodes;
  static double R5[25];
  for (size_t i = 0; i < 25; ++i) R5[i] = std::cos(0.7 * double(i));
  struct case_ {
    const char* name;
    func_ptr cat, block;
  };
  std::vector<case_> cases;
  {
    std::vector<tolv::function::fix_func> rows;
    auto v = std::make_shared<func_vec>();
    for (size_t i = 0; i < nodes; ++i) {
      rows.emplace_back(nx, 3 * i, std::sin(double(i)), 0.5 + 0.01 * double(i));
      v->emplace_back(std::make_shared<tolv::function::fix_func>(rows.back()));
    }
    func_ptr cat;
    opt::cat(v, cat);
    cases.push_back(
        {"one row each", cat, std::make_shared<qorin::math_func::row_block<tolv::function::fix_func>>(rows)});
  }
  for (const size_t dim : {4, 5}) {
    std::vector<tolv::function::A_minus_R_B_func_with_wei> rows;
    auto v = std::make_shared<func_vec>();
    for (size_t i = 0; i + 1 < nodes; ++i) {
      std::vector<double> w(dim);
      for (size_t k = 0; k < dim; ++k) w[k] = 1.0 + 0.1 * double(k) + 0.001 * double(i);
      rows.emplace_back(nx, dim, R5, 5 * i, 5 * (i + 1), w);
      v->emplace_back(std::make_shared<tolv::function::A_minus_R_B_func_with_wei>(rows.back()));
    }
    func_ptr cat;
    opt::cat(v, cat);
    cases.push_back({dim == 4 ? "four rows each, weights in the row" : "five rows each, weights beside the row", cat,
                     std::make_shared<qorin::math_func::row_block<tolv::function::A_minus_R_B_func_with_wei>>(rows)});
  }
  std::vector<double> x(nx);
  for (size_t i = 0; i < nx; ++i) x[i] = std::sin(0.37 * double(i)) + 0.2;
  const int saved = omp_get_max_threads();
  omp_set_num_threads(8);
  for (const case_& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.block->nx(), c.cat->nx());
    EXPECT_EQ(c.block->nf(), c.cat->nf());
    for (size_t k = 0; k < 3; ++k) EXPECT_EQ(c.block->nnz(k), c.cat->nnz(k)) << "order " << k;
    for (size_t k = 0; k < 2; ++k) {
      const auto a = pattern_of(c.cat, k), b = pattern_of(c.block, k);
      ASSERT_TRUE(a && b) << "order " << k;
      ASSERT_EQ(a->nnz, b->nnz) << "order " << k;
      std::vector<int> ta(a->width), tb(b->width);
      for (size_t p = 0; p < a->nnz; ++p) {
        ASSERT_TRUE((*a)(p, ta.data()) && (*b)(p, tb.data()));
        ASSERT_EQ(ta, tb) << "order " << k << ", position " << p;
      }
      EXPECT_EQ(eval_order(c.block, k, x), eval_order(c.cat, k, x)) << "order " << k;
    }
    func_ptr e_cat, e_block;
    opt::sumsqr(c.cat, e_cat, 0.7);
    opt::sumsqr(c.block, e_block, 0.7);
    for (size_t k = 0; k < 3; ++k) EXPECT_EQ(eval_order(e_block, k, x), eval_order(e_cat, k, x)) << "order " << k;
  }
  omp_set_num_threads(saved);
}

// A row of one output that lists `listed` tuples where its nnz says `claimed`.
struct listing_row {
  size_t listed, claimed;
  size_t nx() const { return 8; }
  size_t nf() const { return 1; }
  size_t nnz(size_t order) const { return order == 1 ? claimed : 0; }
  int eval(size_t, const double*, const qorin::math_func::coo2val_t<double, int>&, qorin::math_func::func_ctx*) const
  {
    return 0;
  }
  int patt(size_t order, qorin::math_func::coo_set<int>& set, const qorin::math_func::coo_l2g& l2g,
           qorin::math_func::func_ctx*) const
  {
    for (size_t k = 0; order == 1 && k < listed; ++k) {
      const int t[2] = {static_cast<int>(l2g.offset), static_cast<int>(k)};
      set.add(t);
    }
    return 0;
  }
};

// A block of many rows lists its tuples on the threads: the same tuples in
// the same places as the rows listed one after another, after those already
// in the set, and the same count dropped, where the set has room for all,
// where it is short, and where rows list more than their counts say.
TEST(RowBlock, ManyRowsListTheirPatternInRowOrder)
{
  struct pattern_case {
    const char* name;
    size_t short_by;  // tuples the set lacks
    size_t extra;     // tuples every 997th row lists beyond its count
  };
  const pattern_case cases[] = {{"room for all", 0, 0}, {"set short", 5000, 0}, {"rows list more", 0, 2}};
  const size_t n = 30000, before = 3;
  const int saved = omp_get_max_threads();
  for (const pattern_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<listing_row> rows;
    size_t listed = before;
    for (size_t i = 0; i < n; ++i) {
      const size_t claimed = 1 + i % 3;
      rows.push_back({claimed + (i % 997 == 5 ? c.extra : 0), claimed});
      listed += rows.back().listed;
    }
    const qorin::math_func::row_block<listing_row> block(rows);
    const auto filled = [&](auto&& list) {
      qorin::math_func::coo_set<int> set(2, n + 7, 8, 'S', listed - c.short_by);
      for (size_t k = 0; k < before; ++k) {
        const int t[2] = {0, static_cast<int>(k)};
        set.add(t);
      }
      EXPECT_EQ(list(set), 0);
      return set;
    };
    const qorin::math_func::coo_set<int> expected = filled([&](qorin::math_func::coo_set<int>& set) {
      for (size_t i = 0; i < n; ++i)
        rows[i].patt(1, set, qorin::math_func::coo_l2g(static_cast<int64_t>(7 + i)), nullptr);
      return 0;
    });
    EXPECT_EQ(expected.dropped, c.short_by);
    for (int threads : {1, 3, 8}) {
      SCOPED_TRACE(threads);
      omp_set_num_threads(threads);
      const qorin::math_func::coo_set<int> set = filled(
          [&](qorin::math_func::coo_set<int>& s) { return block.patt(1, s, qorin::math_func::coo_l2g(7), nullptr); });
      EXPECT_EQ(set.used, expected.used);
      EXPECT_EQ(set.dropped, expected.dropped);
      EXPECT_EQ(set.buffer, expected.buffer);
    }
  }
  omp_set_num_threads(saved);
}

TEST(Sum, ValuesAndWeights)
{
  const std::vector<double> x = {2.0, 3.0};
  struct sum_case {
    std::string name;
    std::shared_ptr<std::vector<double>> weights;
    double value;
  };
  const std::vector<sum_case> cases = {
      {"no weights", nullptr, 5.0},
      {"weights", std::make_shared<std::vector<double>>(std::vector<double>{0.5, 2.0}), 7.0},
  };
  const auto parts = funcs({func_set::fix(2, 0, 0.0, 1.0), func_set::fix(2, 1, 0.0, 1.0)});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    func_ptr s;
    opt::sum(parts, c.weights, s);
    EXPECT_EQ(s->nf(), 1u);
    EXPECT_EQ(eval_order(s, 0, x), std::vector<double>({c.value}));
  }
  // One weight for all: 1.5 times the sum; two sums share the vector.
  func_ptr a, b;
  opt::sum(parts, a, 1.5);
  opt::sum(parts, b, 1.5);
  EXPECT_EQ(eval_order(a, 0, x), std::vector<double>({7.5}));
  EXPECT_EQ(parts.use_count(), 3);
  int status = -1;
  const auto v3 = eval_order(a, 3, x, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(v3, std::vector<double>(v3.size(), 0.0));
}

// The sum's Hessian has one entry per distinct variable pair; the values of
// all terms that share a pair land in its slot.
TEST(Sum, HessianMergesSharedPairs)
{
  // Terms (x0 - x1)² and (x1 + 2 x2 - 1)² through sums of squares.
  auto t1 = funcs({func_set::A_minus_B(3, 1, 0, 1, 1.0)});
  static const double I1[1] = {-2.0};
  auto t2 = funcs({func_set::A_minus_R_B(3, 1, I1, 1, 2, 1.0)});  // x1 + 2 x2
  func_ptr e1, e2, energy;
  opt::sumsqr(t1, e1, 1.0);
  opt::sumsqr(t2, e2, 3.0);
  auto terms = std::make_shared<func_vec>(func_vec{e1, e2});
  opt::sum(terms, nullptr, energy);
  EXPECT_EQ(energy->nnz(2), 7u);  // (0,0) (0,1) (1,0) (1,1) (1,2) (2,1) (2,2)
  const auto hp = pattern_of(energy, 2);
  ASSERT_TRUE(hp);
  const std::vector<double> x = {0.5, -1.0, 2.0};
  const auto h = eval_order(energy, 2, x);
  struct entry {
    int a, b;
    double value;
  };
  // 2 [1 -1 0; -1 1 0; 0 0 0] + 2·9 [0 0 0; 0 1 2; 0 2 4]
  const std::vector<entry> expected = {{0, 0, 2.0},  {0, 1, -2.0}, {1, 0, -2.0}, {1, 1, 20.0},
                                       {1, 2, 36.0}, {2, 1, 36.0}, {2, 2, 72.0}};
  for (const auto& e : expected) {
    const int t[3] = {0, e.a, e.b};
    const int64_t p = (*hp)(t);
    ASSERT_GE(p, 0) << e.a << ", " << e.b;
    EXPECT_DOUBLE_EQ(h[p], e.value) << e.a << ", " << e.b;
  }
  const auto r = tess_test::fd_check(*energy, x);
  EXPECT_TRUE(r.ok) << r.message;
}

// Without the summed function's order-2 pattern the sum keeps its value and
// gradient and has no Hessian.
TEST(Sum, MixedSecondOrderLeavesNoHessian)
{
  func_ptr s;
  opt::sum(funcs({func_set::fix(2, 0, 0.0, 1.0), func_set::A_minus_B(2, 1, 0, 1, 1.0)}), s, 1.0);
  EXPECT_EQ(s->nnz(2), NNZ_NONE);
  EXPECT_FALSE(pattern_of(s, 2));
  EXPECT_EQ(eval_order(s, 0, {3.0, 1.0}), std::vector<double>({5.0}));
  EXPECT_EQ(eval_order(s, 1, {3.0, 1.0}), std::vector<double>({2.0, -1.0}));
  const auto dense = pattern_of(s, 1);
  std::vector<double> h(4, 0.0);
  const std::vector<double> x = {3.0, 1.0};
  EXPECT_EQ(s->eval(2, x.data(), qorin::math_func::coo2val_t<double, int>(0, dense.get(), h.data()), nullptr),
            qorin::math_func::combinator_code::sum_hessian);
}

struct sumsqr_entry {
  int a, b;
  double value;
};

// f = (x0 - 1, 2 x1) at x = (3, 1) with weights (1, 0.5): E = 5, gradient
// (4, 2), second order the diagonal (2, 2) and nothing else; and a coupled
// residual whose Gauss-Newton matrix fills both triangles from the upper one.
TEST(SumOfSquares, ValueGradientAndMirroredSecondOrder)
{
  struct sumsqr_case {
    std::string name;
    func_ptr f;
    std::shared_ptr<std::vector<double>> weights;
    std::vector<double> x;
    double value;
    std::vector<double> gradient;
    std::vector<sumsqr_entry> hessian;  // every entry of the pattern
  };
  func_ptr example, coupled;
  opt::cat(funcs({func_set::fix(2, 0, 1.0, 1.0), func_set::fix(2, 1, 0.0, 2.0)}), example);
  // Rows: x0 - x2 (weight 1) and 3 (x1 - x2) (weight 2).
  opt::cat(funcs({func_set::A_minus_B(3, 1, 0, 2, 1.0), func_set::A_minus_B(3, 1, 1, 2, 3.0)}), coupled);
  const std::vector<sumsqr_case> cases = {
      {"example",
       example,
       std::make_shared<std::vector<double>>(std::vector<double>{1.0, 0.5}),
       {3.0, 1.0},
       5.0,
       {4.0, 2.0},
       {{0, 0, 2.0}, {1, 1, 2.0}}},
      {"coupled",
       coupled,
       std::make_shared<std::vector<double>>(std::vector<double>{1.0, 2.0}),
       {1.0, 2.0, 0.5},
       0.25 + 81.0,
       {1.0, 108.0, -109.0},
       {{0, 0, 2.0}, {0, 2, -2.0}, {1, 1, 72.0}, {1, 2, -72.0}, {2, 0, -2.0}, {2, 1, -72.0}, {2, 2, 74.0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    func_ptr e;
    opt::sumsqr(c.f, c.weights, e);
    EXPECT_EQ(e->nf(), 1u);
    EXPECT_EQ(e->nnz(0), NNZ_DENSE);
    EXPECT_EQ(e->nnz(1), NNZ_DENSE);
    EXPECT_EQ(e->nnz(2), c.hessian.size());
    EXPECT_EQ(eval_order(e, 0, c.x), std::vector<double>({c.value}));
    EXPECT_EQ(eval_order(e, 1, c.x), c.gradient);
    const auto hp = pattern_of(e, 2);
    ASSERT_TRUE(hp);
    ASSERT_EQ(hp->nnz, c.hessian.size());
    const auto h = eval_order(e, 2, c.x);
    for (size_t p = 0; p < c.hessian.size(); ++p) {
      int t[3];
      ASSERT_TRUE((*hp)(p, t));
      EXPECT_EQ(t[1], c.hessian[p].a);
      EXPECT_EQ(t[2], c.hessian[p].b);
      EXPECT_DOUBLE_EQ(h[p], c.hessian[p].value);
    }
    const auto r = tess_test::fd_check(*e, c.x);
    EXPECT_TRUE(r.ok) << r.message;
    int status = -1;
    const auto dense = pattern_of(e, 1);
    std::vector<double> none(2, 0.0);
    status = e->eval(3, c.x.data(), qorin::math_func::coo2val_t<double, int>(0, dense.get(), none.data()), nullptr);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(none, std::vector<double>(2, 0.0));
  }
}

TEST(SumOfSquares, BuilderForms)
{
  const std::vector<double> x = {3.0, 1.0};
  auto parts = funcs({func_set::fix(2, 0, 1.0, 1.0), func_set::fix(2, 1, 0.0, 2.0)});
  func_ptr joined, by_list, by_func, unweighted;
  opt::cat(parts, joined);
  opt::sumsqr(parts, by_list, 0.5);  // Σ (0.5 f_r)² = 0.25 (4 + 4)
  opt::sumsqr(joined, by_func, 0.5);
  opt::sumsqr(joined, nullptr, unweighted);
  EXPECT_EQ(eval_order(by_list, 0, x), std::vector<double>({2.0}));
  EXPECT_EQ(eval_order(by_func, 0, x), std::vector<double>({2.0}));
  EXPECT_EQ(eval_order(unweighted, 0, x), std::vector<double>({8.0}));
}

TEST(SumOfSquares, RefusedInputs)
{
  struct refused_case {
    std::string name;
    func_ptr f;
    std::shared_ptr<std::vector<double>> weights;
    std::string err;
  };
  func_ptr no_jacobian;
  auto* dense_jac = new tess_test::listed_func(1, 2, 2, {});  // dense Jacobian
  opt::cat(funcs({func_set::fix(2, 0, 0.0, 1.0), dense_jac}), no_jacobian);
  const std::vector<refused_case> cases = {
      {"short weights", func_ptr(func_set::A_minus_B(2, 2, 0, 0, 1.0)),
       std::make_shared<std::vector<double>>(std::vector<double>{1.0}), "-- [ ERROR: sumsqr ] 1 weights for 2 rows\n"},
      {"mixed Jacobian", no_jacobian, nullptr, "-- [ ERROR: sumsqr ] the squared function has no pattern of order 1\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    func_ptr e;
    tess_test::output_capture cap;
    opt::sumsqr(c.f, c.weights, e);
    EXPECT_EQ(cap.err(), c.err);
    EXPECT_EQ(e->nnz(2), NNZ_NONE);
    int status = 0;
    const auto v = eval_order(e, 0, {1.0, 2.0}, &status);
    EXPECT_EQ(status, qorin::math_func::combinator_code::sumsqr);
    EXPECT_EQ(v, std::vector<double>({0.0}));
  }
}

// The finite-difference harness over composed energies: a concatenation
// with a nonlinear term, and an energy as the solvers receive it (a sum of
// sums of squares of linear residuals, whose Gauss-Newton matrix is exact).
TEST(Combinators, FiniteDifferences)
{
  static const double R[4] = {0.0, 1.0, -1.0, 0.0};
  const std::vector<double> x = {0.3, -0.8, 1.1, 0.4, -0.2, 0.9};
  func_ptr cat;
  opt::cat(funcs({func_set::A_minus_R_B(6, 2, R, 0, 2, 1.5), func_set::vec_unit(6, 3, 1.0, 3),
                  func_set::x_minus_ay_SIG10(6, 0, 0, {0.5, 0.1, -0.3, 0.2}, 2.0)}),
           cat);
  tess_test::fd_options no_hessian;
  no_hessian.hessian = false;
  auto r = tess_test::fd_check(*cat, x, no_hessian);
  EXPECT_TRUE(r.ok) << r.message;

  func_ptr smooth, anchor, energy;
  opt::sumsqr(funcs({func_set::A_minus_R_B(6, 2, R, 0, 2, 1.5), func_set::A_minus_B(6, 2, 2, 4, 0.5)}), smooth, 1.0);
  opt::sumsqr(funcs({func_set::fix(6, 5, 0.3, 1.0), func_set::fix(6, 1, -1.0, 2.0)}), anchor, 0.7);
  opt::sum(std::make_shared<func_vec>(func_vec{smooth, anchor}),
           std::make_shared<std::vector<double>>(std::vector<double>{1.0, 4.0}), energy);
  r = tess_test::fd_check(*energy, x);
  EXPECT_TRUE(r.ok) << r.message;
  r = tess_test::fd_check(*smooth, x);
  EXPECT_TRUE(r.ok) << r.message;
}

}  // namespace
