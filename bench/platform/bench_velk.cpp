// velk::optimize on a grid energy shaped like the periodic-field one: four
// variables per vertex, a fourth-power smoothness term per edge and
// component, and a few anchored vertices (a sum-of-squares term), joined by
// `sum`. Ten iterations from a rough start, with the in-process solver and
// with the varnel plug-in. With squares instead of fourth powers the energy
// is quadratic (a constant Hessian, as in the curl correction): the
// in-process solver on large grids.
#include "tools/velk/optimize.hpp"
#include "tests/tools/velk/velk_test_energy.hpp"
#include "tests/support/capture.hpp"
#include "tools/solver/func_builders.hpp"
#include "tools/solver/func_set.hpp"

#include <benchmark/benchmark.h>
#include <boost/property_tree/ptree.hpp>

#include <iostream>

namespace {

using opt = tolv::function::base_qorin_func_opt<double, int>;

opt::func_ptr grid_energy(int k, int power)
{
  const size_t n = size_t(4 * k * k);
  std::vector<velk_test::affine_term> terms;
  auto var = [k](int i, int j, int c) { return 4 * (i * k + j) + c; };
  for (int i = 0; i < k; ++i)
    for (int j = 0; j < k; ++j)
      for (int c = 0; c < 4; ++c) {
        if (i + 1 < k) terms.push_back({{var(i, j, c), var(i + 1, j, c)}, {1.0, -1.0}, 0.0, 1.0});
        if (j + 1 < k) terms.push_back({{var(i, j, c), var(i, j + 1, c)}, {1.0, -1.0}, 0.0, 1.0});
      }
  auto anchors = std::make_shared<opt::func_vec>();
  for (int c = 0; c < 4; ++c) {
    anchors->emplace_back(tolv::function::func_set::fix(n, size_t(var(0, 0, c)), 1.0, 1.0));
    anchors->emplace_back(tolv::function::func_set::fix(n, size_t(var(k - 1, k - 1, c)), -1.0, 1.0));
  }
  opt::func_ptr anchor_term, energy;
  opt::sumsqr(anchors, anchor_term, 1.0);
  auto parts = std::make_shared<opt::func_vec>(
      opt::func_vec{std::make_shared<velk_test::power_energy>(n, std::move(terms), power), anchor_term});
  opt::sum(parts, energy, 1.0);
  return energy;
}

void BM_velk_grid(benchmark::State& state)
{
  const int k = int(state.range(0));
  const bool plugin = state.range(1) != 0;
  const int power = int(state.range(2));
  const opt::func_ptr energy = grid_energy(k, power);
  boost::property_tree::ptree options;
  options.put("maxits.value", 10);
  options.put("epsg.value", 0.0);
  options.put("epsf.value", 0.0);
  options.put("epsx.value", 0.0);
  if (plugin) options.put("linear_solver/type.value", "PETsc");
  for (auto _ : state) {
    pelmora::matrix::matrix<double> x(int64_t(energy->nx()), 1);
    for (int64_t i = 0; i < x.size(); ++i) x.data()[i] = (i % 7) * 0.1;
    // The minimiser's progress lines are not part of the benchmark's output.
    tess_test::output_capture quiet;
    const int status = velk::optimize(*energy, x, options, nullptr, nullptr, nullptr);
    quiet.stop();
    benchmark::DoNotOptimize(status);
  }
  state.counters["variables"] = double(energy->nx());
}

BENCHMARK(BM_velk_grid)
    ->ArgsProduct({{50, 150, 250}, {0, 1}, {4}})
    ->ArgsProduct({{250, 500}, {0}, {2}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
