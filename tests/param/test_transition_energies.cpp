// Energies of seam transitions: derivatives, weights, empty seams and seam
// edges of zero length, which get no term.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "param/transition_energies.hpp"
#include "tests/param/dense_order.hpp"
#include "tests/support/capture.hpp"
#include "tests/tools/solver/fd_check.hpp"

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
