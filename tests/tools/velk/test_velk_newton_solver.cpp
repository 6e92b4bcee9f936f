// The in-process Newton solver of velk and its Hessian assembly, built from
// their sources (the shared library exports only velk::optimize).
#include "tools/velk/energy.hpp"
#include "tools/velk/newton_solver.hpp"
#include "tools/solver/func_builders.hpp"
#include "tools/solver/func_set.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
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

// The lower triangle of H by columns (column c: the entries of row c from the
// diagonal on), as the Hessian of a sum of sums of squares is stored.
velk::sym_csr lower_of(const velk::sym_csr& H)
{
  velk::sym_csr L;
  L.n = H.n;
  L.lower = true;
  L.offsets.push_back(0);
  for (int i = 0; i < H.n; ++i) {
    for (int k = H.diagonal[size_t(i)]; k < H.offsets[size_t(i) + 1]; ++k) {
      if (k == H.diagonal[size_t(i)]) L.diagonal.push_back(int(L.columns.size()));
      L.columns.push_back(H.columns[size_t(k)]);
      L.values.push_back(H.values[size_t(k)]);
    }
    L.offsets.push_back(int(L.columns.size()));
  }
  return L;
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
      auto reused = velk::make_cholesky_solver(), reused_lower = velk::make_cholesky_solver();
      for (const step& s : c.steps) {
        const velk::sym_csr H = band_laplacian(n, width, s.diagonal);
        std::vector<double> p, expected, p_lower;
        const auto fresh_result = velk::make_cholesky_solver()->solve(H, s.lambda, rhs, expected);
        const auto result = reused->solve(H, s.lambda, rhs, p);
        // The lower triangle alone gives the same bits on every path (factor,
        // back-substitution, conjugate gradients on a new damping).
        ASSERT_EQ(reused_lower->solve(lower_of(H), s.lambda, rhs, p_lower), result) << "damping " << s.lambda;
        EXPECT_EQ(p_lower, p) << "damping " << s.lambda;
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

// A weighted sum of weighted sums of squares (rows of several vertices with
// uneven coefficients, a nonlinear row per vertex, anchors) gets its Newton
// matrix assembled into the lower triangle: every entry must have the bits the
// sum's own second order gives, in every triangle position it lists.
TEST(VelkEnergy, LowerAssembledHessianHasTheSumsBits)
{
  typedef tolv::function::base_qorin_func_opt<double, int> opt;
  using tolv::function::func_set;
  namespace qm = qorin::math_func;
  const size_t vertices = 40, nx = 3 * vertices;
  uint32_t state = 11;
  auto next = [&state]() {  // uniform in [-1, 1)
    state = state * 1664525u + 1013904223u;
    return (state >> 8) * (2.0 / 16777216.0) - 1.0;
  };
  auto mixed = std::make_shared<opt::func_vec>();
  auto row_weights = std::make_shared<std::vector<double>>();
  for (size_t v = 0; v < vertices; ++v) {
    std::vector<size_t> ids = {v, (v * 7 + 3) % vertices, (v * 13 + 5) % vertices};
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    std::vector<double> c;
    for (size_t k = 0; k < ids.size(); ++k) c.push_back(next() * 3.7);
    mixed->emplace_back(func_set::C_multiply_vert(nx, c, ids));
    for (int r = 0; r < 3; ++r) row_weights->push_back(0.5 + next() * next());
  }
  auto units = std::make_shared<opt::func_vec>(), anchors = std::make_shared<opt::func_vec>();
  for (size_t v = 0; v < vertices; ++v) units->emplace_back(func_set::vec_unit(nx, 3, 1.0 + 0.1 * next(), 3 * v));
  for (size_t k = 0; k < nx; k += 5) anchors->emplace_back(func_set::fix(nx, k, next(), 1.0));
  opt::func_ptr mixed_cat, mixed_term, unit_term, anchor_term, energy;
  opt::cat(mixed, mixed_cat);
  opt::sumsqr(mixed_cat, row_weights, mixed_term);
  opt::sumsqr(units, unit_term, 0.3);
  opt::sumsqr(anchors, anchor_term, 1.0);
  auto terms = std::make_shared<opt::func_vec>(opt::func_vec{mixed_term, unit_term, anchor_term});
  opt::sum(terms, std::make_shared<std::vector<double>>(std::vector<double>{0.7, 3.3, 11.0}), energy);

  std::vector<double> x(nx);
  for (double& v : x) v = next();
  velk::energy_evaluator E(*energy);
  ASSERT_TRUE(E.error().empty()) << E.error();
  ASSERT_TRUE(E.has_hessian());
  ASSERT_TRUE(E.hessian(x.data()));
  const velk::sym_csr& H = E.hessian_matrix();
  ASSERT_TRUE(H.lower);

  std::unique_ptr<qm::coo_pat<int>> pattern(qm::patt<int>(*energy, 2));
  ASSERT_TRUE(pattern);
  std::vector<double> values(pattern->nnz, 0.0);
  ASSERT_EQ(energy->eval(2, x.data(), qm::coo2val_t<double, int>(0, pattern.get(), values.data()), nullptr), 0);
  size_t matched = 0;
  int t[3];
  for (size_t p = 0; p < pattern->nnz; ++p) {
    ASSERT_TRUE((*pattern)(p, t));
    const int column = std::min(t[1], t[2]), row = std::max(t[1], t[2]);
    const auto first = H.columns.begin() + H.offsets[size_t(column)];
    const auto last = H.columns.begin() + H.offsets[size_t(column) + 1];
    const auto at = std::lower_bound(first, last, row);
    ASSERT_TRUE(at != last && *at == row) << "(" << row << ", " << column << ") missing";
    EXPECT_EQ(H.values[size_t(at - H.columns.begin())], values[p]) << "(" << t[1] << ", " << t[2] << ")";
    if (t[1] <= t[2]) ++matched;
  }
  // Nothing beyond the sum's pairs but the diagonal, which is always stored.
  size_t zero_diagonal = 0;
  for (int i = 0; i < H.n; ++i) {
    const int slot[3] = {0, i, i};
    if ((*pattern)(slot) < 0 && H.values[size_t(H.diagonal[size_t(i)])] == 0.0) ++zero_diagonal;
  }
  EXPECT_EQ(matched + zero_diagonal, H.columns.size());
  EXPECT_EQ(E.hessian_entries(), 2 * H.columns.size() - nx);

  // The gradient, summed part by part, has the bits of the sum's own.
  std::unique_ptr<qm::coo_pat<int>> gradient_pattern(qm::patt<int>(*energy, 1));
  std::vector<double> expected(gradient_pattern->nnz, 0.0), g;
  ASSERT_EQ(energy->eval(1, x.data(), qm::coo2val_t<double, int>(0, gradient_pattern.get(), expected.data()), nullptr),
            0);
  ASSERT_TRUE(E.gradient(x.data(), g));
  EXPECT_EQ(g, expected);
}

}  // namespace
