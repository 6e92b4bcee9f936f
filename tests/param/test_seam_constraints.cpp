// Constraint builders of the integer-grid parameterisation: which seam edges
// and aligned edges make which functions, the shifts they round, and what
// they refuse.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "param/seam_constraints.hpp"
#include "tests/param/dense_order.hpp"
#include "tests/support/capture.hpp"
#include "tests/support/test_support.hpp"

namespace {

namespace mo = tolv::morse;
using param_test::chart;
using param_test::dense_order;
using param_test::values;
typedef std::vector<std::pair<size_t, size_t>> pairs;

// Seam edge 0 (0, 1, 2, 3): side 1 is side 0 turned by one quarter turn and
// shifted by (3, 1). Edge 1 (4, 5, 4, 5): both sides of length 0. Edge 2
// (6, 7, 2, 3): another quarter-turned edge.
const std::vector<double> kUv = {0, 0, 3, 1, 1, 0, 3, 2, 5, 5, 6, 6, 0.5, 0.5, 2.5, 1.5};
const std::vector<mo::cut_edge> kSeam = {{0, 1, 2, 3}, {4, 5, 4, 5}, {6, 7, 2, 3}};
const size_t kNx = 16;

// The largest |value| of f at the chart.
double worst(const mo::lc_func_ptr& f)
{
  double w = 0.0;
  for (double v : values(*f, kUv)) w = std::max(w, std::fabs(v));
  return w;
}

TEST(SeamConstraints, TransitionBuilders)
{
  const auto uv = chart(kUv);
  struct trans_case {
    const char* name;
    std::vector<mo::cut_edge> seam;
    std::vector<size_t> types;
    int valid_result;  // build_trans_funcs_with_valid_trans
    size_t valid_made;
    int strict_result;  // build_trans_funcs
    const char* strict_line;
    size_t shift_rows;  // build_transition_and_shift_funcs (4 per edge)
  };
  const trans_case cases[] = {
      {"known turns", {kSeam[0], kSeam[2]}, {1, 1}, 0, 2, 0, "", 8},
      {"unknown types",
       {kSeam[0], kSeam[2]},
       {5, 4},
       0,
       0,
       1,
       "- [ ERROR ] appear one edge with invalid transition type!",
       0},
      {"one unknown", {kSeam[0], kSeam[2]}, {1, 5}, 0, 1, 1, "invalid transition type", 4},
      {"degenerate edge", {kSeam[0], kSeam[1]}, {1, 0}, 1, 1, 1, "", 8},
      {"more types than seam edges", {kSeam[0]}, {1, 1}, 0, 1, 1, "2 transition types for 1 seam edges", 4},
  };
  for (const trans_case& c : cases) {
    SCOPED_TRACE(c.name);
    auto funcs = std::make_shared<mo::lc_func_list>();
    auto r =
        tess_test::capture([&] { return mo::build_trans_funcs_with_valid_trans(kNx, c.seam, uv, c.types, funcs); });
    EXPECT_EQ(r.code, c.valid_result);
    EXPECT_EQ(funcs->size(), c.valid_made);
    if (c.valid_result == 0) {
      EXPECT_TRUE(tess_test::contains(r.out, "-- func number: " + std::to_string(c.valid_made)));
    }

    mo::lc_func_ptr out;
    r = tess_test::capture([&] { return mo::build_trans_funcs(kNx, c.seam, uv, c.types, out); });
    EXPECT_EQ(r.code, c.strict_result);
    EXPECT_EQ(bool(out), c.strict_result == 0);
    EXPECT_TRUE(tess_test::contains(r.out, c.strict_line)) << r.out;
    if (out) {
      EXPECT_LT(worst(out), 1e-14);
    }

    mo::lc_func_ptr shifted;
    r = tess_test::capture([&] { return mo::build_transition_and_shift_funcs(kNx, c.seam, uv, c.types, shifted); });
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(tess_test::contains(r.out, "-- all valid cut edges number: " + std::to_string(c.shift_rows / 4)));
    EXPECT_EQ(shifted ? shifted->nf() : 0u, c.shift_rows);
  }

  // The shift is rounded, halves away from zero: uv[1] − R_1 uv[0] = (3.5,
  // 1.2) becomes (4, 1), so the shift rows read (0.5, −0.2) at the chart.
  std::vector<double> moved = kUv;
  moved[2] = 3.5;
  moved[3] = 1.2;
  mo::lc_func_ptr shifted;
  const std::vector<mo::cut_edge> one = {kSeam[0]};  // outlives the functions
  tess_test::capture([&] { return mo::build_transition_and_shift_funcs(kNx, one, chart(moved), {1}, shifted); });
  ASSERT_TRUE(shifted);
  const auto v = values(*shifted, moved);
  EXPECT_NEAR(v[0], 0.5, 1e-14);
  EXPECT_NEAR(v[1], -0.2, 1e-14);
}

TEST(SeamConstraints, ExtractCorrectTransition)
{
  // Side 0 (−1, 0) from e2 = (1, 0) to e0 = (0, 0); side 1 the quarter turn
  // of it, scaled by `scale`, with the shift uv[e1] − R_1 uv[e0] = `shift`.
  auto make = [](double scale, double su, double sv) {
    std::vector<double> uv = {0, 0, su, sv, 1, 0, su, sv + scale};
    return uv;
  };
  struct extract_case {
    const char* name;
    std::vector<double> uv;
    double t;
    size_t fixed;
    double T0;  // value of the first row at the chart: rounded − actual shift
  };
  const extract_case cases[] = {
      {"sides 1 and 1.3", make(1.3, 2.0, -1.0), 0.1, 0, 0},
      {"shift within t", make(1.0, 2.04, -1.0), 0.05, 1, -0.04},
      {"shift beyond t", make(1.0, 2.04, -1.0), 0.03, 0, 0},
  };
  for (const extract_case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<mo::cut_edge> seam = {{0, 1, 2, 3}};
    mo::lc_func_ptr out;
    const auto r =
        tess_test::capture([&] { return mo::extract_correct_transition(8, seam, {}, c.t, chart(c.uv), out); });
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(tess_test::contains(
        r.out, "-- fix shift,    number: " + std::to_string(c.fixed) +
                   "\n-- all cut edges number: 1\n-- transform func number: " + std::to_string(2 * c.fixed)))
        << r.out;
    ASSERT_EQ(bool(out), c.fixed > 0);
    if (!out) continue;
    ASSERT_EQ(out->nf(), 4u);
    const auto v = values(*out, c.uv);
    EXPECT_NEAR(v[0], c.T0, 1e-12);
    EXPECT_NEAR(v[1], 0.0, 1e-12);
    EXPECT_NEAR(v[2], c.T0, 1e-12);  // the other end, same turn and shift
  }
}

TEST(SeamConstraints, AlignmentBuilders)
{
  // Cut vertices a = 0 (0.25, 3.125), b = 1 (0.75, 2.625): |Δu| = |Δv|
  // holds v. c = 2 runs along u from b; d = 3 along v from a; e = 4 along u
  // from a.
  const std::vector<double> uv = {0.25, 3.125, 0.75, 2.625, 2.75, 2.875, 0.125, 5.0, 2.0, 4.375};
  const auto cut_uv = chart(uv);
  const size_t nx = 10;

  mo::lc_func_ptr eq;
  tess_test::capture([&] { return mo::build_align_linear_funcs_with_equal(nx, {{0, 1}, {0, 3}}, cut_uv, eq); });
  ASSERT_TRUE(eq);
  const auto J = dense_order(*eq, 1, uv);
  EXPECT_EQ(J[1], 1.0);        // row 0: v of a
  EXPECT_EQ(J[3], -1.0);       //        v of b
  EXPECT_EQ(J[nx + 0], 1.0);   // row 1: u of a
  EXPECT_EQ(J[nx + 6], -1.0);  //        u of d

  // (a, b) and (b, c) both hold v, all rounding to 3: the fix form fixes
  // 2a + 1, 2b + 1, 2c + 1 once each; the mixed form ties two of them to the
  // third (the root, the last joined set's) and fixes only that one.
  mo::lc_func_ptr fix, mixed;
  EXPECT_EQ(tess_test::capture([&] {
              return mo::build_align_linear_funcs_with_fix(nx, {{0, 1}, {1, 2}}, cut_uv, fix);
            }).code,
            0);
  ASSERT_TRUE(fix);
  EXPECT_EQ(fix->nf(), 3u);
  EXPECT_EQ(values(*fix, uv), (std::vector<double>{0.125, -0.375, -0.125}));
  EXPECT_EQ(tess_test::capture([&] {
              return mo::build_align_linear_funcs_with_fix_and_equal(nx, {{0, 1}, {1, 2}}, cut_uv, mixed);
            }).code,
            0);
  ASSERT_TRUE(mixed);
  ASSERT_EQ(mixed->nf(), 3u);
  const auto M = dense_order(*mixed, 1, uv);
  // Rows: x1 − x5, x3 − x5, then the fix of x5.
  EXPECT_EQ(M[1], 1.0);
  EXPECT_EQ(M[5], -1.0);
  EXPECT_EQ(M[nx + 3], 1.0);
  EXPECT_EQ(M[nx + 5], -1.0);
  EXPECT_EQ(M[2 * nx + 5], 1.0);
  EXPECT_EQ(values(*mixed, uv)[2], -0.125);

  // Ends that round differently (a's v 3.125 → 3, e's 4.375 → 4): out
  // unchanged.
  const pairs conflicting = {{0, 1}, {0, 4}};
  for (const auto& build : {mo::build_align_linear_funcs_with_fix, mo::build_align_linear_funcs_with_fix_and_equal}) {
    mo::lc_func_ptr out = eq;
    const auto r = tess_test::capture([&] { return build(nx, conflicting, cut_uv, out); });
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out + r.err, "");
    EXPECT_EQ(out, eq);
  }

  // Edges whose ends are one cut vertex make nothing.
  mo::lc_func_ptr none;
  EXPECT_EQ(tess_test::capture([&] {
              return mo::build_align_linear_funcs_with_fix_and_equal(nx, {{2, 2}}, cut_uv, none);
            }).code,
            0);
  EXPECT_FALSE(none);
}

TEST(SeamConstraints, EmptyInputsSaySoAndMakeNothing)
{
  const auto uv = chart(kUv);
  const std::vector<mo::cut_edge> no_seam;
  struct empty_case {
    const char* name;
    std::function<int(mo::lc_func_ptr&)> call;
    const char* line;
  };
  const empty_case cases[] = {
      {"fix", [&](mo::lc_func_ptr& o) { return mo::build_fix_funcs(kNx, {}, o); }, "-- There is no fix vert!!!\n"},
      {"equal", [&](mo::lc_func_ptr& o) { return mo::build_align_linear_funcs_with_equal(kNx, {}, uv, o); },
       "-- there is no edge needed to be aligned\n"},
      {"align fix", [&](mo::lc_func_ptr& o) { return mo::build_align_linear_funcs_with_fix(kNx, {}, uv, o); },
       "-- there is no edge needed to be aligned\n"},
      {"align fix and equal",
       [&](mo::lc_func_ptr& o) { return mo::build_align_linear_funcs_with_fix_and_equal(kNx, {}, uv, o); },
       "-- there is no edge needed to be aligned\n"},
      {"extract", [&](mo::lc_func_ptr& o) { return mo::extract_correct_transition(kNx, no_seam, {}, 0.1, uv, o); },
       "-- There is no cut edge.\n"},
      {"trans", [&](mo::lc_func_ptr& o) { return mo::build_trans_funcs(kNx, no_seam, uv, {}, o); }, ""},
  };
  for (const empty_case& c : cases) {
    mo::lc_func_ptr out;
    const auto r = tess_test::capture([&] { return c.call(out); });
    EXPECT_EQ(r.code, 0) << c.name;
    EXPECT_EQ(r.out, c.line) << c.name;
    EXPECT_FALSE(out) << c.name;
  }
  auto funcs = std::make_shared<mo::lc_func_list>();
  const auto r =
      tess_test::capture([&] { return mo::build_trans_funcs_with_valid_trans(kNx, no_seam, uv, {}, funcs); });
  EXPECT_EQ(r.out, "");

  // Fixed variables, in order.
  mo::lc_func_ptr fixed;
  tess_test::capture([&] { return mo::build_fix_funcs(kNx, {{3, 0.3}, {0, 2.0}}, fixed); });
  ASSERT_TRUE(fixed);
  EXPECT_EQ(values(*fixed, kUv), (std::vector<double>{1.0 - 0.3, 0.0 - 2.0}));
}

}  // namespace
