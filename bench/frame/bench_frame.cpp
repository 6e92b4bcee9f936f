// Frame-field throughput: reading and writing face frame files, and the
// mesh-wide jump types and singularity types, on a planar grid of n x n
// squares (2 n^2 faces) carrying a smoothly turning field.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <unistd.h>

#include "frame/conformal_scale.hpp"
#include "frame/integrable_frames.hpp"
#include "frame/read_frame.hpp"
#include "frame/singularity.hpp"
#include "frame/write_frame.hpp"
#include "tests/frame/frame_fixtures.hpp"
#include "tests/support/capture.hpp"

namespace sf = tolv::surf_frame;
using namespace frame_test;

namespace {

// Each face gets a planar frame whose angle is 0.7 x + 0.4 y at the face's centre, so the angle
// changes linearly across the grid and neighbouring frames differ only slightly.
dmat smooth_field(const tri_mesh& mesh)
{
  dmat F(6, static_cast<long>(mesh.faces_num));
  for (size_t f = 0; f < mesh.faces_num; ++f) {
    double c[3];
    mesh.cal_face_center(f, c);
    set_planar_frame(F, f, 0.7 * c[0] + 0.4 * c[1]);
  }
  return F;
}

std::string temp_file()
{
  // The process id in the name keeps concurrent runs from writing to the same file.
  return (std::filesystem::temp_directory_path() / ("bench_frame_" + std::to_string(::getpid()) + ".ff")).string();
}

void BM_WriteFaceFrame(benchmark::State& state)
{
  const auto mesh = planar_grid(state.range(0), state.range(0));
  const dmat F = smooth_field(*mesh);
  const std::string path = temp_file();
  {
    tess_test::output_capture quiet;
    for (auto _ : state) benchmark::DoNotOptimize(sf::write_face_frame(path, F, 4));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(mesh->faces_num));
  // The file is removed only after timing, so each write in the loop overwrites the same file.
  std::remove(path.c_str());
}

void BM_ReadFaceFrame(benchmark::State& state)
{
  const auto mesh = planar_grid(state.range(0), state.range(0));
  const dmat F = smooth_field(*mesh);
  const std::string path = temp_file();
  dmat back;
  size_t n_sym = 0;
  {
    tess_test::output_capture quiet;
    // Written once before the loop, so the loop times only reading; back and n_sym are overwritten
    // on each read.
    sf::write_face_frame(path, F, 4);
    for (auto _ : state) benchmark::DoNotOptimize(sf::read_vector_field_frame(path, back, n_sym));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(mesh->faces_num));
  std::remove(path.c_str());
}

void BM_JumpAndVertexTypes(benchmark::State& state)
{
  const auto mesh = planar_grid(state.range(0), state.range(0));
  const dmat N = face_normals(*mesh);
  const dmat F = smooth_field(*mesh);
  // All edges are given type 'o', so the rim edges are not marked apart from the rest.
  const std::vector<char> edge_type(mesh->edges_num, 'o');
  imat J, types;
  for (auto _ : state) {
    // The vertex types are computed from J, so the jump types must come first in each iteration.
    sf::calculate_edges_jump_type_of_nonortho_frame(*mesh, N, edge_type, F, J);
    sf::calculate_verts_type_considering_boundary(*mesh, J, types);
    benchmark::DoNotOptimize(types.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(mesh->faces_num));
}

void BM_GlobalAlignment(benchmark::State& state)
{
  const auto mesh = planar_grid(state.range(0), state.range(0));
  const dmat N = face_normals(*mesh);
  const dmat F0 = smooth_field(*mesh);
  dmat values(2, static_cast<long>(mesh->faces_num));
  for (auto _ : state) {
    // global_alignment takes F by reference, so each iteration copies the untouched F0 rather than
    // starting from the previous iteration's result.
    dmat F = F0;
    sf::global_alignment(*mesh, N, F, values);
    benchmark::DoNotOptimize(F.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(mesh->faces_num));
}

// The frame fits of the pipeline: lengths scaled towards a curl-free field,
// and frames turned towards seamless gradients. Grids of about 100 000,
// 400 000 and 1.6 million faces show how their time grows with the mesh.
// One fit (fit(mesh, frames)) on a planar grid of range(0) squares a side.
template <class Fit>
void bench_fit(benchmark::State& state, Fit fit)
{
  const auto mesh = planar_grid(state.range(0), state.range(0));
  const dmat F0 = smooth_field(*mesh);
  for (auto _ : state) {
    // The same fresh copy per iteration, so every fit starts from the same smooth field.
    dmat F = F0;
    benchmark::DoNotOptimize(fit(*mesh, F));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(mesh->faces_num));
}

void BM_ConformalScale(benchmark::State& state)
{
  bench_fit(state,
            [](const auto& mesh, dmat& F) { return sf::conformal_scale(mesh, F, 1.0, nullptr, nullptr, 1.0, 0.0); });
}

void BM_IntegrableFrames(benchmark::State& state)
{
  bench_fit(state, [](const auto& mesh, dmat& F) { return sf::integrable_frames(mesh, F, 1.0, nullptr, nullptr); });
}

}  // namespace

// 224, 448 and 896 squares a side give 2 * 224^2 = 100 352, 401 408 and 1 605 632 faces; each fit
// runs once and is reported in seconds.
BENCHMARK(BM_ConformalScale)->Arg(224)->Arg(448)->Arg(896)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_IntegrableFrames)->Arg(224)->Arg(448)->Arg(896)->Unit(benchmark::kSecond)->Iterations(1);
// 100 and 500 squares a side give 20 000 and 500 000 faces.
BENCHMARK(BM_WriteFaceFrame)->Arg(100)->Arg(500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadFaceFrame)->Arg(100)->Arg(500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JumpAndVertexTypes)->Arg(100)->Arg(500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GlobalAlignment)->Arg(100)->Arg(500)->Unit(benchmark::kMillisecond);
