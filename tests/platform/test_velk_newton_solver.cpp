// The in-process Newton solver of velk, built from its sources (the shared
// library exports only velk::optimize).
#include "platform/velk/newton_solver.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// The in-process Newton solver keeps its factor between calls: a call with the
// same matrix and another damping must give what a fresh factorisation gives
// (including "not positive definite"), and a changed matrix must be factorised
// again. H: a path graph's Laplacian (singular, as a constant Hessian near a
// free direction is) plus `diagonal` on every diagonal entry.
velk::sym_csr path_laplacian(int n, double diagonal)
{
  velk::sym_csr H;
  H.n = n;
  H.offsets.push_back(0);
  for (int i = 0; i < n; ++i) {
    const double degree = (i > 0) + (i + 1 < n);
    if (i > 0) H.columns.push_back(i - 1), H.values.push_back(-1.0);
    H.diagonal.push_back(static_cast<int>(H.columns.size()));
    H.columns.push_back(i), H.values.push_back(degree + diagonal);
    if (i + 1 < n) H.columns.push_back(i + 1), H.values.push_back(-1.0);
    H.offsets.push_back(static_cast<int>(H.columns.size()));
  }
  return H;
}

TEST(VelkNewtonSolver, ReusedFactorGivesWhatAFreshFactorisationGives)
{
  struct step {
    double lambda, diagonal;
  };
  struct case_ {
    const char* name;
    std::vector<step> steps;  // solved in turn by one solver
  };
  const std::vector<case_> cases = {
      {"damping lowered tenfold", {{1e-4, 0.0}, {1e-5, 0.0}, {1e-6, 0.0}}},
      {"damping raised", {{1e-6, 0.0}, {4e-6, 0.0}, {4e-5, 0.0}}},
      {"damping far below", {{1e-2, 0.0}, {1e-8, 0.0}}},
      {"same damping again", {{1e-5, 0.0}, {1e-5, 0.0}}},
      {"matrix changed", {{1e-5, 0.0}, {1e-5, 0.5}, {1e-6, 0.5}}},
      // H has the eigenvalue -2e-5: positive definite with the first damping,
      // not with the second.
      {"indefinite after lowering", {{1e-4, -2e-5}, {1e-5, -2e-5}, {1e-3, -2e-5}}},
  };
  const int n = 300;
  std::vector<double> rhs(n);
  for (int i = 0; i < n; ++i) rhs[size_t(i)] = std::sin(0.37 * i) + 0.1;
  for (const case_& c : cases) {
    SCOPED_TRACE(c.name);
    auto reused = velk::make_cholesky_solver();
    for (const step& s : c.steps) {
      const velk::sym_csr H = path_laplacian(n, s.diagonal);
      std::vector<double> p, expected;
      const auto fresh_result = velk::make_cholesky_solver()->solve(H, s.lambda, rhs, expected);
      const auto result = reused->solve(H, s.lambda, rhs, p);
      ASSERT_EQ(result, fresh_result) << "damping " << s.lambda;
      if (result != velk::newton_solver::solved) continue;
      double diff = 0.0, size = 0.0;
      for (int i = 0; i < n; ++i) {
        diff = std::max(diff, std::abs(p[size_t(i)] - expected[size_t(i)]));
        size = std::max(size, std::abs(expected[size_t(i)]));
      }
      EXPECT_LE(diff, 1e-9 * size) << "damping " << s.lambda;
    }
  }
}

}  // namespace
