// Energies of seam transitions: derivatives, weights, empty seams and seam
// edges of zero length, which get no term.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "param/transition_energies.hpp"
#include "tests/param/dense_order.hpp"
#include "tests/param/turn_cases.hpp"
#include "tests/support/capture.hpp"
#include "tests/support/test_support.hpp"
#include "tests/tools/solver/fd_check.hpp"
#include "tools/solver/func_builders.hpp"

namespace {

namespace mo = tolv::morse;
using param_test::chart;
using param_test::values;

// Edge 0: side 0 (−1, 0), side 1 (0, −2). Edge 1 (4, 5, 4, 5): both sides 0.
// Two rotation pairs follow the six cut vertices.
const std::vector<double> kUv = {0, 0, 3, 1, 1, 0, 3, 3, 5, 5, 6, 6};
const std::vector<mo::cut_edge> kSeam = {{0, 1, 2, 3}, {4, 5, 4, 5}};
const size_t kNx = 16;

TEST(TransitionEnergies, DerivativesWeightsAndDegenerateEdges)
{
  const auto uv = chart(kUv);
  std::vector<double> x(kNx);
  for (size_t i = 0; i < kNx; ++i) x[i] = std::cos(0.9 * double(i));

  // Equal lengths: one term (the degenerate edge is skipped and counted),
  // weight 1/(a² √1) with a = 1.5: ((1 − 4) / 2.25)² at the chart.
  mo::lc_func_ptr L;
  auto r = tess_test::capture([&] { return mo::build_length_equal_energy(kNx, uv, kSeam, L); });
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "-- skipped degenerate cut edges: 1\n");
  ASSERT_TRUE(L);
  std::vector<double> at_chart(kNx, 0.0);
  std::copy(kUv.begin(), kUv.end(), at_chart.begin());
  EXPECT_NEAR(values(*L, at_chart)[0], std::pow(3.0 / 2.25, 2), 1e-13);
  tess_test::fd_options no_hessian;
  no_hessian.hessian = false;
  EXPECT_TRUE(tess_test::fd_check(*L, x, no_hessian).ok);

  // Rotation unknowns: a side length of 0 skips the edge.
  mo::lc_func_ptr rot, trans;
  r = tess_test::capture([&] { return mo::build_trans_energy_with_nonlinear(kNx, kSeam, {1.0, 0.0}, rot, trans); });
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "-- skipped degenerate cut edges: 1\n");
  ASSERT_TRUE(rot && trans);
  EXPECT_TRUE(tess_test::fd_check(*rot, x).ok);  // a plain sum: its Hessian is exact
  EXPECT_TRUE(tess_test::fd_check(*trans, x, no_hessian).ok);
  // Rotation pair of edge 0 at (1, 0): 0; the transition then is type 0.
  std::vector<double> y = at_chart;
  y[12] = 1.0;
  EXPECT_NEAR(values(*rot, y)[0], 0.0, 1e-15);
  mo::lc_func_ptr bad_rot, bad_trans;
  EXPECT_EQ(tess_test::capture([&] {
              return mo::build_trans_energy_with_nonlinear(kNx, kSeam, {1.0}, bad_rot, bad_trans);
            }).code,
            1);
  EXPECT_FALSE(bad_rot || bad_trans);

  // Fixed transitions: the degenerate edge makes build_trans_funcs fail.
  mo::lc_func_ptr T;
  EXPECT_EQ(tess_test::capture([&] { return mo::build_trans_energy(kNx, kSeam, uv, {1, 1}, T); }).code, 1);
  EXPECT_FALSE(T);
  const std::vector<mo::cut_edge> one = {kSeam[0]};
  EXPECT_EQ(tess_test::capture([&] { return mo::build_trans_energy(kNx, one, uv, {1}, T); }).code, 0);
  ASSERT_TRUE(T);
  EXPECT_TRUE(tess_test::fd_check(*T, x).ok);
  // Side 1 is side 0 turned once and doubled: rows (0, −1) → mean square 0.5.
  EXPECT_NEAR(values(*T, at_chart)[0], 0.5, 1e-15);
}

using param_test::kTurnB;
using param_test::kTurnC;
using param_test::kTurnD;
using param_test::kTurnE;
using param_test::kTurnF;
using param_test::kTurnNx;
using param_test::kTurnUv;

TEST(TransitionEnergies, ThresholdVariant)
{
  const auto uv = chart(kTurnUv);
  const std::vector<mo::cut_edge> seam = {kTurnB, kTurnC, kTurnD, kTurnE};
  const double huge = std::numeric_limits<double>::max();
  struct thres_case {
    const char* name;
    std::vector<size_t> types;
    double thres;
    std::vector<size_t> types_out;
    size_t transition_rows;
    size_t length_terms;
  };
  const thres_case cases[] = {
      // A types list of another length is reset to all unknown; C's tie
      // keeps the lower turn.
      {"matched within 1", {}, 1.0, {1, 0, 5, 5}, 4, 1},
      {"C beyond 0.5", {5, 5, 5, 5}, 0.5, {1, 5, 5, 5}, 2, 2},
      {"nothing below 0", {5, 5, 5, 5}, 0.0, {5, 5, 5, 5}, 0, 3},
      {"D for the largest threshold", {5, 5, 5, 5}, huge, {1, 0, 5, 5}, 4, 1},
      {"4 is unknown, known turns kept", {2, 4, 5, 5}, 1.0, {2, 0, 5, 5}, 4, 1},
  };
  for (const thres_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<size_t> types = c.types;
    mo::lc_func_ptr T, L;
    const auto r =
        tess_test::capture([&] { return mo::build_trans_funcs_with_thres(kTurnNx, seam, c.thres, uv, types, T, L); });
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "-- skipped degenerate cut edges: 1\n");
    EXPECT_EQ(types, c.types_out);
    EXPECT_EQ(T ? T->nf() : 0u, c.transition_rows);
    ASSERT_TRUE(L);
    // The equal-length energy's value tells which terms it holds: C's and
    // B's sides are equal, D's give w (1 − 1.05²) with w = 4/2.05².
    const double d = 4.0 / (2.05 * 2.05) * (1.0 - 1.05 * 1.05);
    EXPECT_NEAR(values(*L, kTurnUv)[0], d * d / double(c.length_terms), 1e-14);
  }

  // A known turn is used as given, with weight 2/(l0 + l1): turn 2 on B
  // reads (−1, −1) at the chart.
  std::vector<size_t> types = {2};
  const std::vector<mo::cut_edge> b = {kTurnB};
  mo::lc_func_ptr T, L;
  tess_test::capture([&] { return mo::build_trans_funcs_with_thres(kTurnNx, b, 0.0, uv, types, T, L); });
  ASSERT_TRUE(T);
  EXPECT_EQ(values(*T, kTurnUv), (std::vector<double>{-1.0, -1.0}));
  EXPECT_FALSE(L);

  // The energy: mean of the squared transition rows, its derivatives exact.
  std::vector<double> x(kTurnNx);
  for (size_t i = 0; i < kTurnNx; ++i) x[i] = std::sin(1.3 * double(i));
  types = {2, 5, 5, 5};
  mo::lc_func_ptr E;
  L.reset();
  const auto r =
      tess_test::capture([&] { return mo::build_trans_energy_with_thres(kTurnNx, seam, 1.0, uv, types, E, L); });
  EXPECT_EQ(r.code, 0);
  EXPECT_TRUE(tess_test::contains(r.out, "-- trans func number: 4\n")) << r.out;
  ASSERT_TRUE(E && L);
  // B's rows (−1, −1); C's turn 0 leaves (1 − √½, −√½).
  EXPECT_NEAR(values(*E, kTurnUv)[0], (4.0 - std::sqrt(2.0)) / 4.0, 1e-14);
  EXPECT_TRUE(tess_test::fd_check(*E, x).ok);
  tess_test::fd_options no_hessian;
  no_hessian.hessian = false;
  EXPECT_TRUE(tess_test::fd_check(*L, x, no_hessian).ok);
}

TEST(TransitionEnergies, GreedyVariantWithCompatibilityTest)
{
  const auto uv = chart(kTurnUv);
  const std::vector<mo::cut_edge> seam = {kTurnB, kTurnC, kTurnD};
  struct greedy_case {
    const char* name;
    double thres;
    bool fixed_b;                                // B's corners fixed where side 1 reads (0, 1): only turn 3 fits
    std::vector<std::vector<size_t>> types_out;  // any of these
    size_t accepted;
  };
  const greedy_case cases[] = {
      // The first candidate (B's or D's turn 1, both exact) and no more.
      {"threshold 0", 0.0, false, {{1, 5, 5}, {5, 5, 1}}, 1},
      // B and D exact, then C (either tied turn); C's other turn ends it.
      {"threshold above every error", 10.0, false, {{1, 0, 1}, {1, 1, 1}}, 3},
  };
  for (const greedy_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<size_t> types = {5, 5, 5};
    auto transitions = std::make_shared<mo::lc_func_list>();
    mo::lc_func_ptr L;
    const auto r = tess_test::capture([&] {
      return mo::build_trans_funcs_with_thres_and_compatible_test(kTurnNx, nullptr, seam, c.thres, uv, types,
                                                                  transitions, L);
    });
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(
        tess_test::contains(r.out, "-- add cut edges into constraints number : " + std::to_string(c.accepted) + "\n"))
        << r.out;
    EXPECT_NE(std::find(c.types_out.begin(), c.types_out.end(), types), c.types_out.end());
    EXPECT_EQ(transitions->size(), c.accepted);
    EXPECT_EQ(bool(L), c.accepted < 3);
  }

  // Base constraints that fix B's corners with side 1 (0, 1): turn 1 (error
  // 0), then turns 0 and 2 (√2) are refused; turn 3 (error 2) is the first
  // compatible candidate and is accepted whatever the threshold.
  std::vector<double> fixed = kTurnUv;
  fixed[3] = 7.0;  // cut vertex 1 at (5, 7): side 1 = v1 − v3 = (0, 1)
  auto fixes = std::make_shared<mo::lc_func_list>();
  for (size_t i = 0; i < 8; ++i) fixes->emplace_back(tolv::function::func_set::fix(kTurnNx, i, fixed[i], 1.0));
  mo::lc_func_ptr base;
  tolv::function::base_qorin_func_opt<double, int>::cat(fixes, base);
  std::vector<size_t> types = {5};
  const std::vector<mo::cut_edge> b = {kTurnB};
  auto transitions = std::make_shared<mo::lc_func_list>();
  mo::lc_func_ptr L;
  auto r = tess_test::capture([&] {
    return mo::build_trans_funcs_with_thres_and_compatible_test(kTurnNx, base, b, 0.0, uv, types, transitions, L);
  });
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(types, std::vector<size_t>{3});
  EXPECT_TRUE(tess_test::contains(r.out, "------> add one edge (error)2\n")) << r.out;
  EXPECT_FALSE(L);

  // A types list of another length is refused.
  types = {5, 5};
  r = tess_test::capture([&] {
    return mo::build_trans_funcs_with_thres_and_compatible_test(kTurnNx, base, b, 0.0, uv, types, transitions, L);
  });
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(tess_test::contains(r.out, "2 transition types for 1 seam edges")) << r.out;
}

// Seam edges of zero length get no term and no candidate, and are counted;
// a side of length 0 alone still gets an equal-length term.
TEST(TransitionEnergies, DegenerateEdgesAreSkippedAndCounted)
{
  const auto uv = chart(kTurnUv);
  const std::vector<mo::cut_edge> seam = {kTurnE, kTurnF};
  struct skip_case {
    const char* name;
    std::function<int(mo::lc_func_ptr&, mo::lc_func_ptr&)> build;
    const char* line;
  };
  const skip_case cases[] = {
      {"threshold",
       [&](mo::lc_func_ptr& T, mo::lc_func_ptr& L) {
         std::vector<size_t> types;
         return mo::build_trans_funcs_with_thres(kTurnNx, seam, 1.0, uv, types, T, L);
       },
       "-- skipped degenerate cut edges: 1\n"},
      {"threshold energy",
       [&](mo::lc_func_ptr& T, mo::lc_func_ptr& L) {
         std::vector<size_t> types = {1, 5};
         return mo::build_trans_energy_with_thres(kTurnNx, seam, 1.0, uv, types, T, L);
       },
       "-- skipped degenerate cut edges: 1\n"},
      {"greedy (F has no candidate either)",
       [&](mo::lc_func_ptr&, mo::lc_func_ptr& L) {
         std::vector<size_t> types = {5, 5};
         return mo::build_trans_funcs_with_thres_and_compatible_test(kTurnNx, nullptr, seam, 1.0, uv, types,
                                                                     std::make_shared<mo::lc_func_list>(), L);
       },
       "-- add cut edges into constraints number : 0\n-- skipped degenerate cut edges: 2\n"},
  };
  for (const skip_case& c : cases) {
    SCOPED_TRACE(c.name);
    mo::lc_func_ptr T, L;
    const auto r = tess_test::capture([&] { return c.build(T, L); });
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, c.line);
    EXPECT_FALSE(T);
    ASSERT_TRUE(L);  // F's equal-length term
    EXPECT_TRUE(std::isfinite(values(*L, kTurnUv)[0]));
  }
}

TEST(TransitionEnergies, EmptySeams)
{
  const auto uv = chart(kUv);
  const std::vector<mo::cut_edge> none;
  struct empty_case {
    const char* name;
    std::function<int(mo::lc_func_ptr&)> build;
    const char* line;
  };
  const empty_case cases[] = {
      {"length", [&](mo::lc_func_ptr& o) { return mo::build_length_equal_energy(kNx, uv, none, o); },
       "-- There is no cut edge !!!\n"},
      {"rotation", [&](mo::lc_func_ptr& o) { return mo::build_trans_energy_with_nonlinear(kNx, none, {}, o, o); },
       "-- there is no unfix cut edge.\n"},
      {"trans", [&](mo::lc_func_ptr& o) { return mo::build_trans_energy(kNx, none, uv, {}, o); }, ""},
      {"all degenerate", [&](mo::lc_func_ptr& o) { return mo::build_length_equal_energy(kNx, uv, {kSeam[1]}, o); },
       "-- skipped degenerate cut edges: 1\n"},
      {"threshold",
       [&](mo::lc_func_ptr& o) {
         std::vector<size_t> types;
         return mo::build_trans_funcs_with_thres(kNx, none, 1.0, uv, types, o, o);
       },
       "-- there is no cut edge!!!\n"},
      {"threshold energy",
       [&](mo::lc_func_ptr& o) {
         std::vector<size_t> types;
         return mo::build_trans_energy_with_thres(kNx, none, 1.0, uv, types, o, o);
       },
       "-- there is no cut edge!!!\n"},
      {"greedy",
       [&](mo::lc_func_ptr& o) {
         std::vector<size_t> types;
         return mo::build_trans_funcs_with_thres_and_compatible_test(kNx, nullptr, none, 1.0, uv, types,
                                                                     std::make_shared<mo::lc_func_list>(), o);
       },
       "-- add cut edges into constraints number : 0\n"},
  };
  for (const empty_case& c : cases) {
    mo::lc_func_ptr out;
    const auto r = tess_test::capture([&] { return c.build(out); });
    EXPECT_EQ(r.code, 0) << c.name;
    EXPECT_EQ(r.out, c.line) << c.name;
    EXPECT_FALSE(out) << c.name;
  }
}

}  // namespace
