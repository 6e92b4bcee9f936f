// Gauss-Newton on a periodic-field-shaped least-squares problem: four values
// per vertex of a triangulated m x m grid, one 4-row difference per edge
// (J^T J is a mesh Laplacian per component) and one unit-length residual per
// vertex (weight 0.1, nonlinear); the left and right columns of vertices are
// held. Unknowns = 4 m^2: m = 158 gives 1e5, m = 500 gives 1e6.
//
// BM_GaussNewton: the whole solver, 5 iterations (setup once).
// BM_GaussNewtonSetup: the solver with 1 iteration, for the setup share.
// BM_StepPhases: the same steps done by hand, with the time of each phase and
// the conjugate-gradient iterations of every step.
#include "tools/solver/Gauss_Newton.hpp"
#include "tools/solver/func_builders.hpp"
#include "tools/solver/func_set.hpp"
#include "tools/solver/linear_solver.hpp"
#include "tools/solver/normal_matrix.hpp"
#include "tools/solver/petsc_session.hpp"
#include "tools/solver/row_jacobian.hpp"

#include <benchmark/benchmark.h>
#include <boost/property_tree/ptree.hpp>

#include <chrono>
#include <cmath>
#include <iostream>
#include <sstream>

namespace {

using tolv::function::func_set;
using opt = tolv::function::base_qorin_func_opt<double, int>;

// Holds nx unknowns, the concatenated residuals f, one weight per residual row, the held unknowns
// with their values, and the 4 x nv start values.
struct problem {
  size_t nx = 0;
  tolv::solver::func_ptr f;
  std::vector<double> w;
  std::unordered_map<size_t, double> fixed;
  pelmora::matrix::matrix<double> start;
};

// Vertex (i, j) has index i + j·m. Each vertex is linked to its right, upper and upper-right
// neighbours. For m = 3 that gives 6 + 6 + 4 = 16 differences, so 64 edge rows come before the 9
// unit residuals.
problem make_problem(int m)
{
  problem p;
  const size_t nv = size_t(m) * m;
  p.nx = 4 * nv;
  auto funcs = std::make_shared<opt::func_vec>();
  auto vertex = [m](int i, int j) { return size_t(i) + size_t(j) * m; };
  for (int j = 0; j < m; ++j)
    for (int i = 0; i < m; ++i) {
      const size_t v = vertex(i, j);
      if (i + 1 < m) funcs->emplace_back(func_set::A_minus_B(p.nx, 4, 4 * v, 4 * vertex(i + 1, j), 1.0));
      if (j + 1 < m) funcs->emplace_back(func_set::A_minus_B(p.nx, 4, 4 * v, 4 * vertex(i, j + 1), 1.0));
      if (i + 1 < m && j + 1 < m)
        funcs->emplace_back(func_set::A_minus_B(p.nx, 4, 4 * v, 4 * vertex(i + 1, j + 1), 1.0));
    }
  // Counted as 4 rows per difference before the unit residuals are appended, so every row from
  // edge_rows onward gets weight 0.1.
  const size_t edge_rows = 4 * funcs->size();
  for (size_t v = 0; v < nv; ++v) funcs->emplace_back(func_set::vec_unit(p.nx, 4, 1.0, 4 * v));
  opt::cat(funcs, p.f);
  p.w.assign(p.f->nf(), 1.0);
  for (size_t r = edge_rows; r < p.w.size(); ++r) p.w[r] = 0.1;

  // All four components of both side columns are held: (1, 0, 0, 0) on the left and (0, 1, 0, 0)
  // on the right, 8 m unknowns in all.
  for (int j = 0; j < m; ++j) {
    const size_t left = vertex(0, j), right = vertex(m - 1, j);
    for (int c = 0; c < 4; ++c) {
      p.fixed[4 * left + c] = c == 0 ? 1.0 : 0.0;
      p.fixed[4 * right + c] = c == 1 ? 1.0 : 0.0;
    }
  }
  p.start.resize(4, nv);
  // The start values are deterministic over the flat index; held entries get values here too,
  // which the runs then overwrite.
  for (size_t k = 0; k < p.nx; ++k) p.start(k) = 0.5 * std::sin(0.37 * k) + 0.1;
  return p;
}

// Caches the last problem built, keyed by m, so the three benchmarks at the same m share one build
// and the build stays outside the timing.
problem& cached_problem(int m)
{
  static int built = -1;
  static problem p;
  if (built != m) {
    // The old problem is released before the new one is built, so two problems are never held at
    // once.
    p = problem();
    p = make_problem(m);
    built = m;
  }
  return p;
}

double seconds_since(std::chrono::steady_clock::time_point t0)
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void run_solver(benchmark::State& state, const char* maxits)
{
  tolv::solver::petsc_initialize();
  problem& p = cached_problem(static_cast<int>(state.range(0)));
  boost::property_tree::ptree options;
  // With the three tolerances at 0, maxits is the only stopping bound set here.
  options.put("maxits.value", maxits);
  options.put("epsx.value", 0.0);
  options.put("epsf.value", 0.0);
  options.put("epsg.value", 0.0);
  for (auto _ : state) {
    // X is copied from start each iteration, so every run starts from the same point.
    pelmora::matrix::matrix<double> X = p.start;
    const int status = tolv::solver::Gauss_Newton_with_var_cons(options, p.f, p.w, p.fixed, X, "silent");
    if (status) state.SkipWithError("Gauss-Newton failed");
    benchmark::DoNotOptimize(X.data());
  }
  // Counts the free unknowns only: 4 m² − 8 m, which is 98 592 for m = 158.
  state.counters["unknowns"] = static_cast<double>(p.nx - p.fixed.size());
}

void BM_GaussNewton(benchmark::State& state) { run_solver(state, "5"); }
void BM_GaussNewtonSetup(benchmark::State& state) { run_solver(state, "1"); }

// The solver's steps by hand: phase times summed over 5 steps, and the
// conjugate-gradient iterations of each step.
void BM_StepPhases(benchmark::State& state)
{
  tolv::solver::petsc_initialize();
  problem& p = cached_problem(static_cast<int>(state.range(0)));
  using sparse_matrix = tolv::solver::normal_matrix::sparse_matrix;
  using tolv::solver::row_jacobian;
  const int steps = 5;
  double t_jacobian = 0, t_residual = 0, t_product = 0, t_init = 0, t_solve = 0;
  std::ostringstream cg;
  for (auto _ : state) {
    pelmora::matrix::matrix<double> X = p.start;
    for (const auto& [k, v] : p.fixed) X(k) = v;
    // Free unknowns get compact columns 0..n−1 and held ones get left_out. For nx = 8 with 0 and 5
    // held, the columns are –, 0, 1, 2, 3, –, 4, 5, so n = 6.
    std::vector<int> column_of(p.nx, 0);
    for (const auto& entry : p.fixed) column_of[entry.first] = row_jacobian::left_out;
    int n = 0;
    for (size_t k = 0; k < p.nx; ++k)
      if (column_of[k] != row_jacobian::left_out) column_of[k] = n++;
    row_jacobian jac;
    // The Jacobian's structure is built once; update() refills only its values at each step.
    jac.build(*p.f, column_of, static_cast<size_t>(n));
    std::unique_ptr<qorin::math_func::coo_pat<int>> value_pattern(qorin::math_func::patt<int>(*p.f, 0));
    cg.str("");
    tolv::solver::normal_matrix normal;  // JᵀJ built at the first step, refilled at the others
    for (int s = 0; s < steps; ++s) {
      auto t0 = std::chrono::steady_clock::now();
      jac.update(*p.f, X.data(), p.w.data());
      t_jacobian += seconds_since(t0);

      t0 = std::chrono::steady_clock::now();
      // The right-hand side is G = −Jᵀ(w·F), computed over the free columns only.
      std::vector<double> F(p.f->nf(), 0.0);
      p.f->eval(0, X.data(), qorin::math_func::coo2val_t<double, int>(0, value_pattern.get(), F.data()), nullptr);
      for (size_t r = 0; r < F.size(); ++r) F[r] *= p.w[r];
      Eigen::VectorXd G(n);
      jac.transpose_times(F.data(), G.data());
      G = -G;
      t_residual += seconds_since(t0);

      t0 = std::chrono::steady_clock::now();
      if (s == 0)
        normal.build(jac);
      else
        normal.update(jac);
      // The system matrix is the normal matrix shifted by 1e-13; at step 0 it is built, and at
      // later steps it is refilled.
      const sparse_matrix& H = normal.shifted(1e-13);
      t_product += seconds_since(t0);

      t0 = std::chrono::steady_clock::now();
      // A new linear solver is set up and freed at every step, so petsc_init_s counts one set-up
      // per step.
      tolv::solver::petsc_linear_solver linear;
      linear.init(H);
      t_init += seconds_since(t0);

      t0 = std::chrono::steady_clock::now();
      Eigen::VectorXd dX(n);
      if (linear.solve(G.data(), dX.data())) state.SkipWithError("linear solve failed");
      t_solve += seconds_since(t0);
      // The CG iteration counts are comma-separated and restart with each benchmark iteration, so
      // the label shows the last run.
      cg << (s ? "," : "") << linear.iterations;
      linear.free();
      // Only free unknowns move; held ones keep the values written before the steps.
      for (size_t k = 0; k < p.nx; ++k)
        if (column_of[k] != row_jacobian::left_out) X(k) += dX[column_of[k]];
    }
  }
  // Dividing by iterations × steps gives per-step averages; with one iteration, each sum is
  // divided by 5.
  const double runs = static_cast<double>(state.iterations()) * steps;
  state.counters["jacobian_s"] = t_jacobian / runs;
  state.counters["residual_grad_s"] = t_residual / runs;
  state.counters["JtJ_s"] = t_product / runs;
  state.counters["petsc_init_s"] = t_init / runs;
  state.counters["cg_solve_s"] = t_solve / runs;
  state.SetLabel("CG iterations per step: " + cg.str());
}

// Each size runs exactly once, timed in seconds, since one solve at m = 500 is long.
BENCHMARK(BM_GaussNewton)->Arg(158)->Arg(500)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_GaussNewtonSetup)->Arg(158)->Arg(500)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_StepPhases)->Arg(158)->Arg(500)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
