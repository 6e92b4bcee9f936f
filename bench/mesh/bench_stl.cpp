// Reading a binary STL of an n x n grid surface (2 n^2 triangles, every
// interior corner shared by six triangles): the weld dominates.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "matrix/matrix.hpp"
#include "mesh/read_stl_file.hpp"
#include "tests/support/capture.hpp"

namespace {

std::string write_grid_stl(int n)
{
  const std::string name = "/tmp/bench_stl_grid_" + std::to_string(n) + ".stl";
  FILE* fp = std::fopen(name.c_str(), "wb");
  char header[80] = {};
  std::fwrite(header, 1, 80, fp);
  const uint32_t count = 2u * n * n;
  std::fwrite(&count, 4, 1, fp);
  auto z = [](float x, float y) { return 0.1f * std::sin(3 * x) * std::cos(2 * y); };
  // Grid coordinates computed once per index, as an exporter writes them.
  auto put = [&](int i, int j) {
    const float x = static_cast<float>(i) / n, y = static_cast<float>(j) / n;
    const float p[3] = {x, y, z(x, y)};
    std::fwrite(p, 4, 3, fp);
  };
  const float normal[3] = {0, 0, 1};
  const uint16_t attr = 0;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      std::fwrite(normal, 4, 3, fp), put(i, j), put(i + 1, j), put(i, j + 1), std::fwrite(&attr, 2, 1, fp);
      std::fwrite(normal, 4, 3, fp), put(i + 1, j), put(i + 1, j + 1), put(i, j + 1), std::fwrite(&attr, 2, 1, fp);
    }
  std::fclose(fp);
  return name;
}

void BM_read_binary_stl(benchmark::State& state)
{
  const std::string name = write_grid_stl(static_cast<int>(state.range(0)));
  pelmora::matrix::matrix<double> V;
  pelmora::matrix::matrix<size_t> F;
  {
    tess_test::output_capture quiet;  // the reader's count lines
    for (auto _ : state) benchmark::DoNotOptimize(tolv::io::read_stl_file(name, V, F));
  }
  state.counters["triangles"] = static_cast<double>(F.cols());
  state.counters["vertices"] = static_cast<double>(V.cols());
  std::remove(name.c_str());
}
BENCHMARK(BM_read_binary_stl)->Arg(100)->Arg(300)->Arg(700)->Unit(benchmark::kMillisecond);

// Distinct points packed as densely as the weld allows: an m^3 lattice 1.1e-9
// apart (just over the tolerance), three corners per triangle, none welding.
// Coarse weld cells would hold thousands of them each.
void BM_read_dense_stl(benchmark::State& state)
{
  const int m = static_cast<int>(state.range(0));
  const std::string name = "/tmp/bench_stl_dense_" + std::to_string(m) + ".stl";
  FILE* fp = std::fopen(name.c_str(), "wb");
  char header[80] = {};
  std::fwrite(header, 1, 80, fp);
  const uint32_t count = static_cast<uint32_t>(m * m * m / 3);
  std::fwrite(&count, 4, 1, fp);
  const float normal[3] = {0, 0, 1};
  const uint16_t attr = 0;
  for (uint32_t t = 0; t < count; ++t) {
    std::fwrite(normal, 4, 3, fp);
    for (uint32_t c = 3 * t; c < 3 * t + 3; ++c) {
      const float p[3] = {1.1e-9f * static_cast<float>(c % m), 1.1e-9f * static_cast<float>(c / m % m),
                          1.1e-9f * static_cast<float>(c / m / m)};
      std::fwrite(p, 4, 3, fp);
    }
    std::fwrite(&attr, 2, 1, fp);
  }
  std::fclose(fp);
  pelmora::matrix::matrix<double> V;
  pelmora::matrix::matrix<size_t> F;
  {
    tess_test::output_capture quiet;
    for (auto _ : state) benchmark::DoNotOptimize(tolv::io::read_stl_file(name, V, F));
  }
  state.counters["vertices"] = static_cast<double>(V.cols());
  std::remove(name.c_str());
}
BENCHMARK(BM_read_dense_stl)->Arg(30)->Arg(60)->Unit(benchmark::kMillisecond);

}  // namespace
