// The eigenvector start with per-vertex flags: held components come back
// zero, every vertex column has unit length, and unknown flags are refused.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "psi/flagged_eigen_solver.hpp"
#include "tests/support/test_support.hpp"
#include "tools/solver/func_builders.hpp"
#include "tools/solver/func_set.hpp"

namespace {

using tolv::dmat;
using opt = tolv::function::base_qorin_func_opt<double, int>;
namespace morse = tolv::morse;

// Differences of the four components along a path of nv vertices (with
// weights that differ per edge): its null space is one constant per
// component, so the smallest eigenvector is constant along the path.
morse::psi_func_ptr path_energy(size_t nv)
{
  auto terms = std::make_shared<opt::func_vec>();
  for (size_t v = 0; v + 1 < nv; ++v)
    terms->emplace_back(tolv::function::func_set::A_minus_B(4 * nv, 4, 4 * v, 4 * v + 4, 1.0 + 0.5 * v));
  morse::psi_func_ptr f;
  opt::cat(terms, f);
  return f;
}

struct run_result {
  int status = -1;
  std::string out, err;
};

run_result run(const morse::psi_func_ptr& f, double scale, const std::vector<char>& flags, dmat& X)
{
  run_result r;
  tess_test::output_capture cap;
  r.status = morse::eigen_solver_with_flag(f, scale, flags, X);
  r.out = cap.out();
  r.err = cap.err();
  return r;
}

using tess_test::contains;

TEST(FlaggedEigenSolver, HeldComponentsByFlag)
{
  const size_t nv = 6;
  const auto f = path_energy(nv);
  struct flag_case {
    char flag;
    size_t kept;  // components kept per vertex
  };
  for (const flag_case c :
       {flag_case{'o', 4}, flag_case{'s', 4}, flag_case{'b', 3}, flag_case{'f', 3}, flag_case{'c', 1}}) {
    SCOPED_TRACE(std::string(1, c.flag));
    dmat X(4, long(nv));
    for (double& x : X) x = 0.25;
    const run_result r = run(f, 2.0, std::vector<char>(nv, c.flag), X);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("# [ WARNING ] NOT USE THIS VERSION EIGEN SOLVER !!!\n"), 0u);
    EXPECT_TRUE(contains(r.out, "-- new system nx : " + std::to_string(c.kept * nv) + "\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "-- set zero term : " + std::to_string((4 - c.kept) * nv) + "\n")) << r.out;
    for (const char* line : {"-- get jacobian ...\n", "-- start to shift ...\n",
                             "-- max diag of A: ", "-- start to solve ...\n", "-- tol : ", "-- solve end.\n"})
      EXPECT_TRUE(contains(r.out, line)) << line;
    for (size_t v = 0; v < nv; ++v) {
      double n2 = 0.0;
      for (size_t k = 0; k < 4; ++k) {
        n2 += X(k, v) * X(k, v);
        if (k >= c.kept) {
          EXPECT_EQ(X(k, v), 0.0) << "vertex " << v << " component " << k;
        }
        // The null space is constant along the path.
        EXPECT_NEAR(X(k, v), X(k, 0), 1e-6);
      }
      EXPECT_NEAR(n2, 1.0, 1e-12);
    }
    if (c.flag == 'c') {
      for (size_t v = 0; v < nv; ++v) EXPECT_NEAR(std::fabs(X(0, v)), 1.0, 1e-15);
    }
  }
}

TEST(FlaggedEigenSolver, MixedFlags)
{
  const auto f = path_energy(4);
  dmat X(4, 4);
  const run_result r = run(f, 1.0, {'c', 'o', 'b', 'f'}, X);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "-- new system nx : 11\n"));
  EXPECT_TRUE(contains(r.out, "-- set zero term : 5\n"));
  EXPECT_EQ(X(1, 0), 0.0);
  EXPECT_EQ(X(2, 0), 0.0);
  EXPECT_EQ(X(3, 0), 0.0);
  EXPECT_EQ(X(3, 2), 0.0);
  EXPECT_EQ(X(3, 3), 0.0);
}

// Refusals leave X as it was. An unknown flag prints only the warning and
// one error line.
TEST(FlaggedEigenSolver, Refusals)
{
  const auto f = path_energy(3);
  struct refusal {
    const char* what;
    morse::psi_func_ptr f;
    double scale;
    std::vector<char> flags;
  };
  const refusal cases[] = {
      {"flag x", f, 1.0, {'x', 'o', 'o'}},
      {"flag x later", f, 1.0, {'o', 'o', 'x'}},
      {"too few flags", f, 1.0, {'o', 'o'}},
      {"negative scale", f, -1.0, {'o', 'o', 'o'}},
      {"scale not a number", f, std::nan(""), {'o', 'o', 'o'}},
      {"no energy", nullptr, 1.0, {'o', 'o', 'o'}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    dmat X(4, 3);
    for (long k = 0; k < X.size(); ++k) X(k) = double(k);
    const run_result r = run(c.f, c.scale, c.flags, X);
    EXPECT_EQ(r.status, tolv::morse::flagged_eigen_code::failed);
    for (long k = 0; k < X.size(); ++k) EXPECT_EQ(X(k), double(k));
    EXPECT_FALSE(r.err.empty());
  }
  dmat X(4, 3);
  const run_result r = run(f, 1.0, {'x', 'o', 'o'}, X);
  EXPECT_EQ(r.out, "# [ WARNING ] NOT USE THIS VERSION EIGEN SOLVER !!!\n");
  EXPECT_EQ(r.err, "-- [ ERROR ] Unknown type of vert flag: x\n");
}

}  // namespace
