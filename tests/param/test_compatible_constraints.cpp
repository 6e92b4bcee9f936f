// Greedy insertion of integer-grid constraints: the order in which
// candidates are tried, where insertion stops, what a conflicting candidate
// leaves, the batch sizes of the whole-seam builder, and bad inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "param/compatible_constraints.hpp"
#include "tests/param/dense_order.hpp"
#include "tests/param/turn_cases.hpp"
#include "tests/support/capture.hpp"
#include "tests/support/mesh_fixtures.hpp"
#include "tests/support/test_support.hpp"
#include "tools/solver/func_builders.hpp"
#include "tools/solver/func_set.hpp"

namespace {

namespace mo = tolv::morse;
using param_test::chart;
using param_test::values;
typedef tolv::function::base_qorin_func_opt<double, int> opt;

// The function of fixes x[i] = v.
mo::lc_func_ptr fixes(size_t nx, const std::vector<std::pair<size_t, double>>& fixed)
{
  auto funcs = std::make_shared<mo::lc_func_list>();
  for (const auto& f : fixed) funcs->emplace_back(tolv::function::func_set::fix(nx, f.first, f.second, 1.0));
  mo::lc_func_ptr out;
  opt::cat(funcs, out);
  return out;
}

// An accumulated system holding the fixes x[i] = v.
void fixed_system(size_t nx, const std::vector<std::pair<size_t, double>>& fixed, mo::linear_cons_rows& A,
                  std::vector<double>& b)
{
  A.clear();
  b.clear();
  if (!fixed.empty()) mo::transform_lc_to_Ab(fixes(nx, fixed), A, b);
}

// The largest |row| of the system (A, b) at x.
double residual(size_t nx, const mo::linear_cons_rows& A, const std::vector<double>& b, const std::vector<double>& x)
{
  mo::lc_func_ptr f;
  tess_test::capture([&] { return mo::build_linear_constraints(nx, A, b, f); });
  double worst = 0.0;
  for (double v : values(*f, x)) worst = std::max(worst, std::fabs(v));
  return worst;
}

// The numbers that follow each occurrence of `label` in text.
std::vector<double> numbers_after(const std::string& text, const std::string& label)
{
  std::vector<double> out;
  for (size_t at = text.find(label); at != std::string::npos; at = text.find(label, at + 1)) {
    std::istringstream in(text.substr(at + label.size()));
    double v;
    if (in >> v) out.push_back(v);
  }
  return out;
}

size_t count(const std::string& text, const std::string& part)
{
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(CompatibleConstraints, IntegerVariables)
{
  const size_t nx = 4;
  const std::vector<double> x = {3.5, 1.1, 0.0, 0.0};
  struct integer_case {
    const char* name;
    std::vector<size_t> candidates, fixed_in;
    double threshold;
    mo::lc_func_ptr f1, f2;
    std::vector<size_t> fixed_out;
    std::vector<double> values;  // the fixes made, in order (any of the listed for 3.5)
  };
  const integer_case cases[] = {
      // 3 and 4 (error 0.5) come first; the one tried first is kept even
      // above the threshold, and nothing follows it.
      {"3.5 above its threshold", {0}, {0}, 0.1, nullptr, nullptr, {1}, {3.5}},
      // 3 and 4 contradict x0 = 2; of 2 and 5 (error 1.5) only 2 fits.
      {"first values incompatible", {0}, {0}, 0.1, fixes(nx, {{0, 2.0}}), nullptr, {1}, {2.0}},
      // 1 (0.1), then 3 or 4 (0.5); the other of them ends it.
      {"two variables below the threshold", {0, 1}, {0, 0}, 1.0, nullptr, nullptr, {1, 1}, {1.0, 3.5}},
      {"fixed flags are passed over", {0, 1}, {1, 0}, 1.0, nullptr, nullptr, {1, 1}, {1.0}},
      // Every value of x1 contradicts x1 = 7.
      {"no compatible value", {1}, {0}, 10.0, nullptr, fixes(nx, {{1, 7.0}}), {0}, {}},
      {"no candidate", {}, {}, 1.0, nullptr, nullptr, {}, {}},
  };
  for (const integer_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<size_t> fixed = c.fixed_in;
    auto funcs = std::make_shared<mo::lc_func_list>();
    const auto r = tess_test::capture(
        [&] { return mo::build_integer_var_funcs(nx, c.f1, c.f2, c.candidates, chart(x), c.threshold, fixed, funcs); });
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(fixed, c.fixed_out);
    const std::vector<double> added = numbers_after(r.out, "-- add one integer fix variable : ");
    ASSERT_EQ(added.size(), c.values.size()) << r.out;
    ASSERT_EQ(funcs->size(), c.values.size());
    for (size_t i = 0; i < added.size(); ++i) {
      if (c.values[i] == 3.5)
        EXPECT_TRUE(added[i] == 3.0 || added[i] == 4.0) << added[i];
      else
        EXPECT_EQ(added[i], c.values[i]);
    }
  }

  // Flags of another length, or a variable outside x, are refused.
  std::vector<size_t> fixed = {0, 0};
  auto funcs = std::make_shared<mo::lc_func_list>();
  auto r = tess_test::capture(
      [&] { return mo::build_integer_var_funcs(nx, nullptr, nullptr, {0}, chart(x), 1.0, fixed, funcs); });
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(tess_test::contains(r.out, "2 fixed flags for 1 candidates")) << r.out;
  fixed = {0};
  r = tess_test::capture(
      [&] { return mo::build_integer_var_funcs(nx, nullptr, nullptr, {9}, chart(x), 1.0, fixed, funcs); });
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(funcs->empty());
}

TEST(CompatibleConstraints, AlignedEdges)
{
  const size_t nx = 8;
  // a = 0 (0, 0); b = 1 (2, 0.1) along u from a; c = 2 (1, 1) diagonal from
  // a, so v is held; d = 3 (0.1, 3) along v from a.
  const std::vector<double> uv = {0, 0, 2, 0.1, 1, 1, 0.1, 3};
  struct align_case {
    const char* name;
    std::vector<std::pair<size_t, size_t>> edges;
    std::vector<std::pair<size_t, double>> accumulated;
    int result;
    std::set<size_t> aligned;
    std::vector<std::pair<size_t, size_t>> equal;  // variable pairs the system holds equal afterwards
  };
  const align_case cases[] = {
      {"v held", {{0, 1}}, {}, 0, {1, 3}, {{1, 3}}},
      {"u held", {{0, 3}}, {}, 0, {0, 6}, {{0, 6}}},
      {"|du| = |dv| holds v", {{0, 2}}, {}, 0, {1, 5}, {{1, 5}}},
      // v1 and v3 fixed apart: u is tied instead, the v variables recorded.
      {"v contradicts: u taken", {{0, 1}}, {{1, 0.0}, {3, 1.0}}, 0, {1, 3}, {{0, 2}}},
      {"both contradict", {{0, 1}}, {{1, 0.0}, {3, 1.0}, {0, 0.0}, {2, 1.0}}, 1, {1, 3}, {}},
      {"one cut vertex", {{2, 2}}, {}, 0, {}, {}},
  };
  for (const align_case& c : cases) {
    SCOPED_TRACE(c.name);
    mo::linear_cons_rows A;
    std::vector<double> b;
    fixed_system(nx, c.accumulated, A, b);
    const size_t rows_before = A.size();
    std::set<size_t> aligned;
    const auto r = tess_test::capture([&] {
      return mo::build_align_linear_funcs_with_equal_and_compatible_test(nx, c.edges, chart(uv), A, b, aligned);
    });
    EXPECT_EQ(r.code, c.result);
    EXPECT_EQ(aligned, c.aligned);
    EXPECT_TRUE(tess_test::contains(r.out, "-- align edge ... 0 of 1 || E vector: ")) << r.out;
    EXPECT_EQ(A.size(), rows_before + c.equal.size());
    // The tied pair: the system holds when they agree, not when they differ.
    for (const auto& e : c.equal) {
      std::vector<double> x(nx, 0.0);
      for (const auto& f : c.accumulated) x[f.first] = f.second;
      x[e.first] = x[e.second] = 0.25;
      EXPECT_LT(residual(nx, A, b, x), 1e-14);
      x[e.first] = 0.75;
      EXPECT_GT(residual(nx, A, b, x), 0.1);
    }
  }
  const std::string line =
      tess_test::capture([&] {
        mo::linear_cons_rows A;
        std::vector<double> b;
        std::set<size_t> aligned;
        return mo::build_align_linear_funcs_with_equal_and_compatible_test(nx, {{0, 1}}, chart(uv), A, b, aligned);
      }).out;
  EXPECT_EQ(line, "-- align edge ... 0 of 1 || E vector: -2, -0.1\n");

  // An end outside cut_uv is refused.
  mo::linear_cons_rows A;
  std::vector<double> b;
  std::set<size_t> aligned;
  EXPECT_EQ(
      tess_test::capture([&] {
        return mo::build_align_linear_funcs_with_equal_and_compatible_test(nx, {{0, 4}}, chart(uv), A, b, aligned);
      }).code,
      1);
  EXPECT_TRUE(A.empty() && aligned.empty());
}

using param_test::kTurnUv;
const std::vector<mo::cut_edge> kSeam = {param_test::kTurnB, param_test::kTurnC, param_test::kTurnD, param_test::kTurnE,
                                         param_test::kTurnF};
const size_t kNx = param_test::kTurnNx;
// B's corners fixed with side 1 (0, 2): no turn carries side 0 onto it.
const std::vector<std::pair<size_t, double>> kBStretched = {{0, 0}, {1, 0}, {2, 5}, {3, 5},
                                                            {4, 1}, {5, 0}, {6, 5}, {7, 7}};
// B's corners fixed with side 1 (0, −1): only turn 3 fits.
const std::vector<std::pair<size_t, double>> kBTurn3 = {{0, 0}, {1, 0}, {2, 5}, {3, 5}, {4, 1}, {5, 0}, {6, 5}, {7, 4}};

TEST(CompatibleConstraints, PatchBuilder)
{
  const auto uv = chart(kTurnUv);
  struct patch_case {
    const char* name;
    std::vector<std::vector<size_t>> patches;
    std::vector<size_t> types_in;
    double threshold;
    std::vector<std::pair<size_t, double>> accumulated;
    std::vector<std::vector<size_t>> types_out;  // any of these
    size_t total;
    size_t skipped;
  };
  const patch_case cases[] = {
      // B accepted, C's 0.765 ends patch 0; patch 1 still runs.
      {"a patch ends at its threshold", {{0, 1}, {2}}, {5, 5, 5, 5, 5}, 0.5, {}, {{1, 5, 1, 5, 5}}, 2, 0},
      // B, then C (either tied turn); C's other turn ends the patch.
      {"above every error", {{0, 1}}, {5, 5, 5, 5, 5}, 10.0, {}, {{1, 0, 5, 5, 5}, {1, 1, 5, 5, 5}}, 2, 0},
      {"typed edges have no candidate", {{0, 1}}, {2, 5, 5, 5, 5}, 0.5, {}, {{2, 0, 5, 5, 5}, {2, 1, 5, 5, 5}}, 1, 0},
      // Turn 1, then 0 and 2 are refused; turn 3 is the first that fits.
      {"refused candidates", {{0}}, {5, 5, 5, 5, 5}, 0.0, kBTurn3, {{3, 5, 5, 5, 5}}, 1, 0},
      {"zero-length sides", {{3, 4}}, {5, 5, 5, 5, 5}, 10.0, {}, {{5, 5, 5, 5, 5}}, 0, 2},
  };
  for (const patch_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<size_t> types = c.types_in;
    mo::linear_cons_rows A;
    std::vector<double> b;
    fixed_system(kNx, c.accumulated, A, b);
    const auto r = tess_test::capture([&] {
      return mo::build_trans_funcs_with_patch_and_compatible_test(kSeam, c.patches, uv, c.threshold, types, A, b);
    });
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(std::find(c.types_out.begin(), c.types_out.end(), types), c.types_out.end());
    EXPECT_TRUE(tess_test::contains(r.out, "-- patches number: " + std::to_string(c.patches.size()) + "\n"));
    EXPECT_TRUE(tess_test::contains(r.out, "-- add cut edges into constraints number: " + std::to_string(c.total)))
        << r.out;
    EXPECT_EQ(count(r.out, "-- skipped degenerate cut edges: " + std::to_string(c.skipped)), c.skipped > 0 ? 1u : 0u);
  }

  // Types of another length, or an edge outside the seam, are refused.
  for (const auto& bad : {std::make_pair(std::vector<size_t>{5}, std::vector<std::vector<size_t>>{{0}}),
                          std::make_pair(std::vector<size_t>(5, 5), std::vector<std::vector<size_t>>{{5}})}) {
    std::vector<size_t> types = bad.first;
    mo::linear_cons_rows A;
    std::vector<double> b;
    const auto r = tess_test::capture(
        [&] { return mo::build_trans_funcs_with_patch_and_compatible_test(kSeam, bad.second, uv, 1.0, types, A, b); });
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(types, bad.first);
    EXPECT_TRUE(tess_test::contains(r.out, "-- [ ERROR ] ")) << r.out;
  }
}

TEST(CompatibleConstraints, BatchedBuilder)
{
  // 70 seam edges on their own cut vertices, edge g turned by g mod 4
  // exactly: batches of 10, 20 and 40 take the 70 best candidates, the
  // later batches find only typed edges.
  std::vector<double> uv;
  std::vector<mo::cut_edge> seam;
  for (size_t g = 0; g < 70; ++g) {
    const double d0[2] = {1.0 + 0.01 * double(g), 0.5};
    double d1[2];
    tess_test::turn2(g % 4, d0, d1);
    const double o = double(g);
    // e0 = e2 + d0 and e1 = e3 + d1.
    uv.insert(uv.end(), {o + d0[0], d0[1], 2 * o + d1[0], 3 + d1[1], o, 0.0, 2 * o, 3.0});
    seam.push_back({4 * g, 4 * g + 1, 4 * g + 2, 4 * g + 3});
  }
  mo::linear_cons_rows A;
  std::vector<double> b;
  std::vector<size_t> types;
  auto r = tess_test::capture([&] { return mo::build_trans_funcs_with_compatible_test(seam, chart(uv), types, A, b); });
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(numbers_after(r.out, "-- ADD edges number: "), (std::vector<double>{10, 20, 40}));
  EXPECT_EQ(count(r.out, "|| speed 10\n"), 10u);
  EXPECT_EQ(count(r.out, "|| speed 40\n"), 40u);
  EXPECT_TRUE(tess_test::contains(r.out, "------> add one edge (error)0, id: ")) << r.out;
  EXPECT_TRUE(tess_test::contains(r.out, "---- 1\n-- Everything is OK !!!\n"));
  ASSERT_EQ(types.size(), 70u);
  for (size_t g = 0; g < 70; ++g) EXPECT_EQ(types[g], g % 4);
  EXPECT_EQ(A.size(), 140u);
  EXPECT_LT(residual(uv.size(), A, b, uv), 1e-12);

  // One edge whose four turns all conflict with the system: batches of 10,
  // 5 and 2 are put back, then its candidates are dropped one by one.
  const std::vector<mo::cut_edge> one = {kSeam[0]};
  std::vector<double> uv8(kTurnUv.begin(), kTurnUv.begin() + 8);
  fixed_system(8, kBStretched, A, b);
  types = {2};
  r = tess_test::capture([&] { return mo::build_trans_funcs_with_compatible_test(one, chart(uv8), types, A, b); });
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(count(r.out, "------> recover heap ...\n"), 3u);
  EXPECT_EQ(count(r.out, "-- Not compatible !\n"), 7u);
  EXPECT_EQ(count(r.out, "-- ADD edges number: "), 0u);
  EXPECT_TRUE(tess_test::contains(
      r.out, "---- 5\n-- [ ERROR ] exist some unfix cut edges without valid transition!  Number: 1\n"))
      << r.out;
  EXPECT_EQ(types, std::vector<size_t>{5});
  EXPECT_EQ(A.size(), 8u);

  // Zero-length sides: reported, given no candidate, counted, left open.
  A.clear();
  b.clear();
  const std::vector<mo::cut_edge> with_zero = {kSeam[0], kSeam[3], kSeam[4]};
  r = tess_test::capture(
      [&] { return mo::build_trans_funcs_with_compatible_test(with_zero, chart(kTurnUv), types, A, b); });
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(count(r.out, "-- appear one unfix cut edge with invalid length.\n"), 2u);
  EXPECT_TRUE(tess_test::contains(r.out, "-- skipped degenerate cut edges: 2\n"));
  EXPECT_TRUE(tess_test::contains(r.out, "Number: 2\n"));
  EXPECT_EQ(types, (std::vector<size_t>{1, 5, 5}));
}

TEST(CompatibleConstraints, EmptyInputsSaySo)
{
  const auto uv = chart(kTurnUv);
  struct empty_case {
    const char* name;
    std::function<int(mo::linear_cons_rows&, std::vector<double>&)> call;
    const char* out;
  };
  const empty_case cases[] = {
      {"aligned edges",
       [&](mo::linear_cons_rows& A, std::vector<double>& b) {
         std::set<size_t> aligned;
         return mo::build_align_linear_funcs_with_equal_and_compatible_test(kNx, {}, uv, A, b, aligned);
       },
       "-- there is no edge needed to be aligned\n"},
      {"batched",
       [&](mo::linear_cons_rows& A, std::vector<double>& b) {
         std::vector<size_t> types;
         return mo::build_trans_funcs_with_compatible_test({}, uv, types, A, b);
       },
       "-- there is no cut edge.\n"},
      {"patches",
       [&](mo::linear_cons_rows& A, std::vector<double>& b) {
         std::vector<size_t> types(kSeam.size(), 5);
         return mo::build_trans_funcs_with_patch_and_compatible_test(kSeam, {}, uv, 1.0, types, A, b);
       },
       "-- patches number: 0\n-- add cut edges into constraints number: 0\n"},
  };
  for (const empty_case& c : cases) {
    mo::linear_cons_rows A;
    std::vector<double> b;
    const auto r = tess_test::capture([&] { return c.call(A, b); });
    EXPECT_EQ(r.code, 0) << c.name;
    EXPECT_EQ(r.out, c.out) << c.name;
    EXPECT_TRUE(A.empty()) << c.name;
  }
}

}  // namespace
