// Per-element expression shapes of the mesh code against hand-written loops
// over the same data: a 3×3 matrix times a column into a column view, the cross
// product of two column differences, the norm of a column difference. Vertex
// ids are random, as in a badly ordered mesh: faces gather from cold cache lines.
#include "matrix/matrix.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>

namespace {

using pelmora::matrix::all;
using tolv::dmat;
using imat = pelmora::matrix::matrix<size_t>;

constexpr int64_t kVerts = 100000;
constexpr int64_t kFaces = 200000;

struct mesh_data {
  dmat verts{3, kVerts};
  imat faces{3, kFaces};
  dmat rot{3, 3};
  dmat out{3, kFaces};
  mesh_data()
  {
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> coord(-1.0, 1.0);
    std::uniform_int_distribution<size_t> vid(0, kVerts - 1);
    for (int64_t k = 0; k < verts.size(); ++k) verts(k) = coord(rng);
    for (int64_t k = 0; k < faces.size(); ++k) faces(k) = vid(rng);
    for (int64_t k = 0; k < 9; ++k) rot(k) = coord(rng);
  }
};

mesh_data& data()
{
  static mesh_data d;
  return d;
}

// out(:, f) = R · V(:, faces(0, f))
void BM_ProductIntoColumn_Expression(benchmark::State& state)
{
  mesh_data& d = data();
  for (auto _ : state) {
    for (int64_t f = 0; f < kFaces; ++f) d.out(all, f) = d.rot * d.verts(all, d.faces(0, f));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kFaces);
}

void BM_ProductIntoColumn_Loop(benchmark::State& state)
{
  mesh_data& d = data();
  for (auto _ : state) {
    const double* r = d.rot.data();
    const double* v = d.verts.data();
    double* out = d.out.data();
    for (int64_t f = 0; f < kFaces; ++f) {
      const double* p = v + 3 * d.faces(0, f);
      for (int i = 0; i < 3; ++i) {
        double s = 0.0;
        for (int k = 0; k < 3; ++k) s = s + r[i + 3 * k] * p[k];
        out[3 * f + i] = s;
      }
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kFaces);
}

// n = (V(:, b) - V(:, a)) × (V(:, c) - V(:, a)), into a reused 3 × 1 matrix.
void BM_CrossOfDifferences_Expression(benchmark::State& state)
{
  mesh_data& d = data();
  dmat n(3, 1);
  for (auto _ : state) {
    double acc = 0.0;
    for (int64_t f = 0; f < kFaces; ++f) {
      const auto a = d.verts(all, d.faces(0, f));
      cross(&n, d.verts(all, d.faces(1, f)) - a, d.verts(all, d.faces(2, f)) - a);
      acc += n(2);
    }
    benchmark::DoNotOptimize(acc);
  }
  state.SetItemsProcessed(state.iterations() * kFaces);
}

// The same with the two-operand form, which returns a new 3 × 1 matrix.
void BM_CrossOfDifferences_NewResult(benchmark::State& state)
{
  mesh_data& d = data();
  for (auto _ : state) {
    double acc = 0.0;
    for (int64_t f = 0; f < kFaces; ++f) {
      const auto a = d.verts(all, d.faces(0, f));
      const dmat n = cross(d.verts(all, d.faces(1, f)) - a, d.verts(all, d.faces(2, f)) - a);
      acc += n(2);
    }
    benchmark::DoNotOptimize(acc);
  }
  state.SetItemsProcessed(state.iterations() * kFaces);
}

void BM_CrossOfDifferences_Loop(benchmark::State& state)
{
  mesh_data& d = data();
  double n[3];
  for (auto _ : state) {
    double acc = 0.0;
    const double* v = d.verts.data();
    for (int64_t f = 0; f < kFaces; ++f) {
      const double* a = v + 3 * d.faces(0, f);
      const double* b = v + 3 * d.faces(1, f);
      const double* c = v + 3 * d.faces(2, f);
      const double e0 = b[0] - a[0], e1 = b[1] - a[1], e2 = b[2] - a[2];
      const double g0 = c[0] - a[0], g1 = c[1] - a[1], g2 = c[2] - a[2];
      n[0] = e1 * g2 - e2 * g1;
      n[1] = e2 * g0 - e0 * g2;
      n[2] = e0 * g1 - e1 * g0;
      benchmark::DoNotOptimize(n);
      acc += n[2];
    }
    benchmark::DoNotOptimize(acc);
  }
  state.SetItemsProcessed(state.iterations() * kFaces);
}

// Sum over faces of |V(:, b) - V(:, a)|.
void BM_NormOfDifference_Expression(benchmark::State& state)
{
  mesh_data& d = data();
  for (auto _ : state) {
    double total = 0.0;
    for (int64_t f = 0; f < kFaces; ++f) total += norm(d.verts(all, d.faces(1, f)) - d.verts(all, d.faces(0, f)));
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * kFaces);
}

void BM_NormOfDifference_Loop(benchmark::State& state)
{
  mesh_data& d = data();
  for (auto _ : state) {
    double total = 0.0;
    const double* v = d.verts.data();
    for (int64_t f = 0; f < kFaces; ++f) {
      const double* a = v + 3 * d.faces(0, f);
      const double* b = v + 3 * d.faces(1, f);
      double s = 0.0;
      for (int k = 0; k < 3; ++k) s = s + (b[k] - a[k]) * (b[k] - a[k]);
      total += std::sqrt(s);
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * kFaces);
}

BENCHMARK(BM_ProductIntoColumn_Expression);
BENCHMARK(BM_ProductIntoColumn_Loop);
BENCHMARK(BM_CrossOfDifferences_Expression);
BENCHMARK(BM_CrossOfDifferences_NewResult);
BENCHMARK(BM_CrossOfDifferences_Loop);
BENCHMARK(BM_NormOfDifference_Expression);
BENCHMARK(BM_NormOfDifference_Loop);

}  // namespace
