// Reading an OFF file and building the triangle half-edge mesh, on generated
// grids of about 100k and 1M triangles (a wavy surface, 10-digit coordinates
// as the OFF writer prints them).
#include "mesh/mesh_types.hpp"
#include "mesh/mesh_factory.hpp"
#include "mesh/mesh_reader_tolv.hpp"
#include "mesh/mesh_writer_tolv.hpp"
#include "tests/support/capture.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>

namespace {

using tolv::tri_mesh;
using verts_matrix = pelmora::matrix::matrix<double>;
using ids_matrix = pelmora::matrix::matrix<unsigned long>;

// An n x n grid of quads split into 2 n^2 triangles.
void make_grid(long n, verts_matrix& V, ids_matrix& F)
{
  // m vertices per side of the grid.
  const long m = n + 1;
  V.resize(3, m * m);
  for (long j = 0; j < m; ++j)
    for (long i = 0; i < m; ++i) {
      const long v = i + j * m;
      // The row-dependent shift of at most 1e-3 in x and the sine waves in z keep coordinates from
      // being short decimals, so the written numbers carry many digits.
      V(0, v) = 0.01 * static_cast<double>(i) + 1e-3 * std::sin(0.7 * static_cast<double>(j));
      V(1, v) = 0.01 * static_cast<double>(j);
      V(2, v) = 0.2 * std::sin(0.05 * static_cast<double>(i)) * std::cos(0.03 * static_cast<double>(j));
    }
  F.resize(3, 2 * n * n);
  long f = 0;
  for (long j = 0; j < n; ++j)
    for (long i = 0; i < n; ++i) {
      // Quad corners are a at (i, j), b at (i+1, j), c at (i+1, j+1) and d at (i, j+1). The quad
      // is split along a–c into (a, b, c) and (a, c, d); e.g. n = 2, m = 3, i = j = 0 gives 0, 1,
      // 4 and 0, 4, 3.
      const unsigned long a = i + j * m, b = a + 1, c = a + m + 1, d = a + m;
      F(0, f) = a, F(1, f) = b, F(2, f) = c, ++f;
      F(0, f) = a, F(1, f) = c, F(2, f) = d, ++f;
    }
}

// The OFF file of the n x n grid, written once per size.
const std::string& grid_file(long n)
{
  // Keyed by grid size, so each file is made once per process and its cost stays out of every
  // timed loop.
  static std::map<long, std::string> files;
  auto it = files.find(n);
  if (it != files.end()) return it->second;
  const std::string path =
      (std::filesystem::temp_directory_path() / ("bench_mesh_grid_" + std::to_string(n) + ".off")).string();
  verts_matrix V;
  ids_matrix F;
  make_grid(n, V, F);
  // While this object is alive, output printed by the writer is captured instead of shown.
  tess_test::output_capture quiet;
  // A failed write stops the whole run, because every reading benchmark of that size depends on
  // the file.
  if (tolv::io::mesh_writer::write(path, V, F, 3) != 0) std::abort();
  // This object is constructed after files, so at exit it is destroyed first, while the map can
  // still be read, and it deletes every file written.
  static struct cleanup {
    ~cleanup()
    {
      for (const auto& [n, path] : files) std::remove(path.c_str());
    }
  } remover;
  // std::map references stay valid when later sizes are inserted, so callers may keep the returned
  // path.
  return files.emplace(n, path).first->second;
}

// Grid sizes: 2 * 224^2 = 100352 and 2 * 708^2 = 1002528 triangles.
void grid_sizes(benchmark::internal::Benchmark* b) { b->Arg(224)->Arg(708)->Unit(benchmark::kMillisecond); }

void BM_read_off(benchmark::State& state)
{
  const std::string& path = grid_file(state.range(0));
  tess_test::output_capture quiet;
  for (auto _ : state) {
    // New matrices each iteration, so every read allocates its storage from scratch.
    verts_matrix V;
    ids_matrix F, FS;
    if (tolv::io::mesh_reader::read(path, V, F, FS) != 0) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(F.data());
  }
  // 2 n^2 triangles; e.g. n = 224 gives 100352.
  state.counters["faces"] = static_cast<double>(2 * state.range(0) * state.range(0));
}
BENCHMARK(BM_read_off)->Apply(grid_sizes);

void BM_build_triangle_mesh(benchmark::State& state)
{
  // The grid is built once, outside the loop, so only the mesh construction is timed; tri_mesh
  // takes the matrices through shared pointers.
  auto V = std::make_shared<verts_matrix>();
  auto F = std::make_shared<ids_matrix>();
  make_grid(state.range(0), *V, *F);
  auto FS = std::shared_ptr<ids_matrix>();
  for (auto _ : state) {
    std::shared_ptr<ids_matrix> fs;
    tri_mesh mesh(V, F, fs);
    if (mesh.is_error) state.SkipWithError("build failed");
    benchmark::DoNotOptimize(mesh.halfedge_next.data());
  }
  state.counters["faces"] = static_cast<double>(2 * state.range(0) * state.range(0));
}
BENCHMARK(BM_build_triangle_mesh)->Apply(grid_sizes);

void BM_read_off_and_build(benchmark::State& state)
{
  const std::string& path = grid_file(state.range(0));
  tess_test::output_capture quiet;
  for (auto _ : state) {
    // Reads the file and builds the mesh in one call; a null result means failure.
    auto mesh = tolv::mesh::create_mesh<tri_mesh>(path);
    if (!mesh) state.SkipWithError("create_mesh failed");
    benchmark::DoNotOptimize(mesh.get());
  }
  state.counters["faces"] = static_cast<double>(2 * state.range(0) * state.range(0));
}
BENCHMARK(BM_read_off_and_build)->Apply(grid_sizes);

void BM_write_off(benchmark::State& state)
{
  verts_matrix V;
  ids_matrix F;
  make_grid(state.range(0), V, F);
  // One fixed path is overwritten every iteration and removed after the run.
  const std::string path = (std::filesystem::temp_directory_path() / "bench_mesh_write.off").string();
  tess_test::output_capture quiet;
  for (auto _ : state)
    if (tolv::io::mesh_writer::write(path, V, F, 3) != 0) state.SkipWithError("write failed");
  std::remove(path.c_str());
}
BENCHMARK(BM_write_off)->Apply(grid_sizes);

}  // namespace
