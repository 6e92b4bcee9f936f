// The in-process Newton solver of velk, built from its sources (the shared
// library exports only velk::optimize).
#include "platform/velk/newton_solver.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

// The in-process Newton solver keeps its factor between calls: a call with the
// same matrix and another damping must give what a fresh factorisation gives
// (including "not positive definite"), and a changed matrix must be factorised
// again. H: the Laplacian of a graph joining every two vertices at most
// `width` apart (singular, as a constant Hessian with a free direction is),
// plus `diagonal` on every diagonal entry. Width 1 gives a simplicial factor,
// width 400 a supernodal one.
velk::sym_csr band_laplacian(int n, int width, double diagonal)
{
  velk::sym_csr H;
  H.n = n;
  H.offsets.push_back(0);
  for (int i = 0; i < n; ++i) {
    const int first = std::max(0, i - width), last = std::min(n - 1, i + width);
    for (int j = first; j <= last; ++j) {
      if (j == i) H.diagonal.push_back(static_cast<int>(H.columns.size()));
      H.columns.push_back(j);
      H.values.push_back(j == i ? (last - first) + diagonal : -1.0);
    }
    H.offsets.push_back(static_cast<int>(H.columns.size()));
  }
  return H;
}

TEST(VelkNewtonSolver, ReusedFactorGivesWhatAFreshFactorisationGives)
{
  struct step {
    double lambda, diagonal;
    bool positive;  // H + lambda I is positive definite
  };
  struct case_ {
    const char* name;
    std::vector<step> steps;  // solved in turn by one solver
  };
  const std::vector<case_> cases = {
      {"damping lowered tenfold", {{1e-4, 0.0, true}, {1e-5, 0.0, true}, {1e-6, 0.0, true}}},
      {"damping raised", {{1e-6, 0.0, true}, {4e-6, 0.0, true}, {4e-5, 0.0, true}}},
      {"damping far below", {{1e-2, 0.0, true}, {1e-8, 0.0, true}}},
      {"same damping again", {{1e-5, 0.0, true}, {1e-5, 0.0, true}}},
      {"matrix changed", {{1e-5, 0.0, true}, {1e-5, 0.5, true}, {1e-6, 0.5, true}}},
      // H has the eigenvalue -2e-5: positive definite with the first damping,
      // not with the second.
      {"indefinite after lowering", {{1e-4, -2e-5, true}, {1e-5, -2e-5, false}, {1e-3, -2e-5, true}}},
      {"indefinite from the start", {{1e-5, -2e-5, false}, {1e-4, -2e-5, true}}},
  };
  const int n = 800;
  std::vector<double> rhs(n);
  for (int i = 0; i < n; ++i) rhs[size_t(i)] = std::sin(0.37 * i) + 0.1;
  for (const int width : {1, 400})
    for (const case_& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", width " + std::to_string(width));
      auto reused = velk::make_cholesky_solver();
      for (const step& s : c.steps) {
        const velk::sym_csr H = band_laplacian(n, width, s.diagonal);
        std::vector<double> p, expected;
        const auto fresh_result = velk::make_cholesky_solver()->solve(H, s.lambda, rhs, expected);
        const auto result = reused->solve(H, s.lambda, rhs, p);
        ASSERT_EQ(fresh_result, s.positive ? velk::newton_solver::solved : velk::newton_solver::not_positive)
            << "damping " << s.lambda;
        ASSERT_EQ(result, fresh_result) << "damping " << s.lambda;
        if (result != velk::newton_solver::solved) continue;
        double diff = 0.0, size = 0.0;
        for (int i = 0; i < n; ++i) {
          diff = std::max(diff, std::abs(p[size_t(i)] - expected[size_t(i)]));
          size = std::max(size, std::abs(expected[size_t(i)]));
        }
        // Rounding grows with the condition number, which the wide band's
        // largest eigenvalue (about 800 against 4) makes two hundred times worse.
        EXPECT_LE(diff, (width == 1 ? 1e-9 : 1e-7) * size) << "damping " << s.lambda;
      }
    }
}

}  // namespace
