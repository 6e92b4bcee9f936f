// Pattern building and Jacobian evaluation of a concatenation of small
// residuals at the scale of the periodic field: one 4 x 4 rotated
// difference (20 Jacobian tuples) per half-edge. 10^7 tuples is a mesh of
// about 80 000 vertices; 1.3·10^8 tuples a mesh of a million vertices.
//
// Counters: tuples; tuple_MB, the size of the tuples themselves (two ints
// each); extra_MB, the peak resident memory added above what the functions
// hold; ratio = extra_MB / tuple_MB. Times include the first touch of newly
// allocated memory.
#include "tests/support/memory.hpp"
#include "tools/solver/func_builders.hpp"
#include "tools/solver/func_set.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

typedef tolv::function::base_qorin_func_opt<double, int> opt;

using tess_test::reset_peak;
using tess_test::status_kb;

struct field_energy {
  std::shared_ptr<opt::func_vec> parts;
  opt::func_ptr cat;
  size_t nx = 0;
};

// A quarter-turn rotation, as between the frames of neighbouring faces.
const double R[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0};

field_energy make_energy(size_t tuples)
{
  field_energy e;
  const size_t halfedges = tuples / 20, nodes = halfedges / 6 + 1;
  e.nx = 4 * nodes;
  e.parts = std::make_shared<opt::func_vec>();
  e.parts->reserve(halfedges);
  const std::vector<double> w = {1.0, 1.0, 1.0, 1.0};
  // Six neighbours per node, spread like the vertex numbering of a mesh.
  const size_t steps[6] = {1, nodes - 1, 317, nodes - 317, 318, nodes - 318};
  for (size_t h = 0; h < halfedges; ++h) {
    const size_t a = h / 6, b = (a + steps[h % 6]) % nodes;
    e.parts->emplace_back(tolv::function::func_set::A_minus_R_B_with_wei(e.nx, 4, R, 4 * a, 4 * b, w));
  }
  opt::cat(e.parts, e.cat);
  return e;
}

void report(benchmark::State& state, size_t tuples, long base_kb)
{
  const double tuple_mb = double(tuples) * 2 * sizeof(int) / 1048576.0;
  const double extra_mb = double(status_kb("VmHWM") - base_kb) / 1024.0;
  state.counters["tuples"] = double(tuples);
  state.counters["tuple_MB"] = tuple_mb;
  state.counters["extra_MB"] = extra_mb;
  state.counters["ratio"] = extra_mb / tuple_mb;
}

void BM_cat_jacobian_pattern(benchmark::State& state)
{
  const size_t tuples = size_t(state.range(0));
  const field_energy e = make_energy(tuples);
  for (auto _ : state) {
    reset_peak();
    const long base = status_kb("VmRSS");
    std::unique_ptr<qorin::math_func::coo_pat<int>> p(qorin::math_func::patt(*e.cat, 1));
    benchmark::DoNotOptimize(p->nnz);
    state.PauseTiming();
    report(state, e.cat->nnz(1), base);
    p.reset();
    state.ResumeTiming();
  }
}

// The value array is allocated once, as by a solver that keeps it, and
// cleared before every evaluation; extra_MB covers the pattern and the array.
void BM_cat_jacobian_eval(benchmark::State& state)
{
  const size_t tuples = size_t(state.range(0));
  const field_energy e = make_energy(tuples);
  std::vector<double> x(e.nx);
  for (size_t i = 0; i < e.nx; ++i) x[i] = double(i % 7) * 0.1;
  reset_peak();
  const long base = status_kb("VmRSS");
  const std::unique_ptr<qorin::math_func::coo_pat<int>> p(qorin::math_func::patt(*e.cat, 1));
  std::vector<double> values(p->nnz, 0.0);
  for (auto _ : state) {
    std::fill(values.begin(), values.end(), 0.0);
    e.cat->eval(1, x.data(), qorin::math_func::coo2val_t<double, int>(0, p.get(), values.data()), nullptr);
    benchmark::DoNotOptimize(values.data());
  }
  report(state, e.cat->nnz(1), base);
}

BENCHMARK(BM_cat_jacobian_pattern)->Arg(10000000)->Arg(130000000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_cat_jacobian_eval)->Arg(10000000)->Arg(130000000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
