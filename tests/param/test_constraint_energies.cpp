// Least-squares energies of fixes, rounding, seam-vertex copies and aligned
// edges: their derivatives, their normalisation by the number of terms, and
// what they do without terms or with conflicting alignments.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "param/constraint_energies.hpp"
#include "tests/param/dense_order.hpp"
#include "tests/support/capture.hpp"
#include "tests/tools/solver/fd_check.hpp"
#include "mesh/vec3.hpp"

namespace {

namespace mo = tolv::morse;
using param_test::chart;
using param_test::values;

const std::vector<double> kUv = {0.25, 3.125, 0.75, 2.625, 2.75, 2.875, 0.125, 5.0};
const size_t kNx = 8;

TEST(ConstraintEnergies, DerivativesAndNormalisation)
{
  const auto uv = chart(kUv);
  const std::vector<mo::cut_edge> seam = {{0, 1, 2, 3}, {2, 3, 3, 3}};
  struct energy_case {
    const char* name;
    std::function<int(mo::lc_func_ptr&)> build;
    bool linear;  // a sum of squares of linear rows: its Gauss-Newton Hessian is exact
  };
  const energy_case cases[] = {
      {"fix",
       [](mo::lc_func_ptr& o) {
         return mo::build_fix_energy(kNx, {{1, 0.3}, {4, -2.0}}, o);
       },
       true},
      {"round",
       [](mo::lc_func_ptr& o) {
         return mo::build_sing_round_energy(kNx, {0, 5, 7}, o);
       },
       false},
      {"seam", [&](mo::lc_func_ptr& o) { return mo::build_seam_cut_energy(kNx, seam, o); }, false},
      {"align equal",
       [&](mo::lc_func_ptr& o) {
         return mo::build_align_linear_energy_with_equal(kNx, {{0, 1}, {0, 3}}, uv, o);
       },
       true},
      {"align fix",
       [&](mo::lc_func_ptr& o) {
         return mo::build_align_linear_energy_with_fix(kNx, {{0, 1}, {1, 2}}, uv, o);
       },
       true},
      {"align fix and equal",
       [&](mo::lc_func_ptr& o) {
         return mo::build_align_linear_energy_with_fix_and_equal(kNx, {{0, 1}, {1, 2}}, uv, o);
       },
       true},
  };
  for (const energy_case& c : cases) {
    SCOPED_TRACE(c.name);
    mo::lc_func_ptr E;
    ASSERT_EQ(tess_test::capture([&] { return c.build(E); }).code, 0);
    ASSERT_TRUE(E);
    EXPECT_EQ(E->nf(), 1u);
    tess_test::fd_options opt;
    opt.hessian = c.linear;
    for (unsigned seed = 0; seed < 2; ++seed) {
      std::vector<double> x(kNx);
      for (size_t i = 0; i < kNx; ++i) x[i] = std::sin(1.7 * double(i) + seed);
      const auto r = tess_test::fd_check(*E, x, opt);
      EXPECT_TRUE(r.ok) << r.message;
    }
  }

  // One fix (i, 0.3): (x_i − 0.3)²; three: the mean of the squares.
  const std::vector<double> x = {1.0, 0.5, -1.0, 2.0, 0.0, 0.0, 0.0, 0.0};
  mo::lc_func_ptr E;
  tess_test::capture([&] { return mo::build_fix_energy(kNx, {{1, 0.3}}, E); });
  EXPECT_NEAR(values(*E, x)[0], 0.2 * 0.2, 1e-15);
  tess_test::capture([&] { return mo::build_fix_energy(kNx, {{1, 0.3}, {0, 0.0}, {3, 4.0}}, E); });
  EXPECT_NEAR(values(*E, x)[0], (0.04 + 1.0 + 4.0) / 3.0, 1e-15);

  // Rounding at integers: 0.
  tess_test::capture([&] { return mo::build_sing_round_energy(kNx, {0, 2, 3, 4}, E); });
  EXPECT_NEAR(values(*E, x)[0], 0.0, 1e-30);

  // Seam copies: edges sharing the end (2, 3) count it once; (3, 3) is a
  // term that is always 0. Only the pair (0, 1) differs below, so the energy
  // is its squared term over the three distinct pairs (0, 1), (2, 3), (3, 3).
  const std::vector<mo::cut_edge> shared = {{0, 1, 2, 3}, {2, 3, 3, 3}};
  tess_test::capture([&] { return mo::build_seam_cut_energy(kNx, shared, E); });
  const std::vector<double> y = {0.5, 0.0, 0.0, 0.0, 0.25, 0.5, 0.25, 0.5};
  const double t = std::cos(tolv::pi * 0.5) - 1.0;
  EXPECT_NEAR(values(*E, y)[0], t * t / 3.0, 1e-15);
}

TEST(ConstraintEnergies, NothingToBuildOrConflicts)
{
  const auto uv = chart(kUv);
  struct empty_case {
    const char* name;
    std::function<int(mo::lc_func_ptr&)> build;
    int code;
    const char* line;
  };
  const empty_case cases[] = {
      {"fix", [](mo::lc_func_ptr& o) { return mo::build_fix_energy(kNx, {}, o); }, 0, "-- There is no fix vert!!!\n"},
      {"round", [](mo::lc_func_ptr& o) { return mo::build_sing_round_energy(kNx, {}, o); }, 0,
       "-- There is no singularity.\n"},
      {"seam", [](mo::lc_func_ptr& o) { return mo::build_seam_cut_energy(kNx, {}, o); }, 0,
       "-- There is no cut edges vertices pair !!!\n"},
      {"align fix and equal, one-vertex edge",
       [&](mo::lc_func_ptr& o) {
         return mo::build_align_linear_energy_with_fix_and_equal(kNx, {{2, 2}}, uv, o);
       },
       0, "-- There is no align funcs.\n"},
      {"align equal, no edge",
       [&](mo::lc_func_ptr& o) { return mo::build_align_linear_energy_with_equal(kNx, {}, uv, o); }, 0,
       "-- there is no edge needed to be aligned\n"},
      // a's v 3.125 rounds to 3, the fourth vertex's u to 0 on an edge along
      // v: (0, 3) holds u, 0.25 → 0 and 0.125 → 0 agree; (1, 3) holds u too:
      // 0.75 → 1 against 0.
      {"align fix, conflict",
       [&](mo::lc_func_ptr& o) {
         return mo::build_align_linear_energy_with_fix(kNx, {{0, 3}, {1, 3}}, uv, o);
       },
       1, ""},
      {"align fix and equal, conflict",
       [&](mo::lc_func_ptr& o) {
         return mo::build_align_linear_energy_with_fix_and_equal(kNx, {{0, 3}, {1, 3}}, uv, o);
       },
       1, ""},
  };
  for (const empty_case& c : cases) {
    mo::lc_func_ptr out;
    const auto r = tess_test::capture([&] { return c.build(out); });
    EXPECT_EQ(r.code, c.code) << c.name;
    EXPECT_EQ(r.out, c.line) << c.name;
    EXPECT_FALSE(out) << c.name;
  }
}

}  // namespace
