// Linking feature edges into chains: many short loops and one long path.
#include <benchmark/benchmark.h>

#include <vector>

#include "matrix/matrix.hpp"
#include "mesh/read_feature.hpp"

namespace {

void BM_feature_chains(benchmark::State& state)
{
  const size_t n = static_cast<size_t>(state.range(0));
  // Half of the edges form one path, the rest loops of 4 edges, with ids
  // spread far apart.
  std::vector<size_t> ids;
  for (size_t i = 0; i + 1 < n / 2; ++i) ids.insert(ids.end(), {7 * i, 7 * (i + 1)});
  for (size_t loop = 0; loop < n / 8; ++loop) {
    const size_t b = 1000000007 + 5 * loop;
    ids.insert(ids.end(), {b, b + 1, b + 1, b + 2, b + 2, b + 3, b + 3, b});
  }
  pelmora::matrix::matrix<size_t> edges(2, static_cast<long>(ids.size() / 2));
  for (size_t k = 0; k < ids.size(); ++k) edges(static_cast<long>(k)) = ids[k];
  std::vector<std::vector<size_t>> chains;
  pelmora::matrix::matrix<size_t> edge_chain;
  for (auto _ : state) benchmark::DoNotOptimize(tolv::surf_feature::get_feature_chains(edges, chains, edge_chain));
  state.counters["chains"] = static_cast<double>(chains.size());
}
BENCHMARK(BM_feature_chains)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace
