// orient2d on well-separated and on nearly collinear points (where the exact
// stages run), and the scaled Jacobian of a million-quad mesh.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "geometry/mesh_quality.hpp"
#include "geometry/predicates.hpp"

namespace {

// Each timed iteration makes this many predicate calls, and SetItemsProcessed multiplies by it, so
// the reported rate counts single orientation tests.
constexpr int batch = 4096;

// batch triples of 2-D points, six doubles each.
std::vector<double> random_triples(bool near_collinear)
{
  // The fixed seed gives every run and every Orient variant the same points.
  std::mt19937_64 gen(12345);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> p(6 * batch);
  for (int i = 0; i < batch; ++i) {
    double* t = &p[6 * i];
    // t[0..3] hold the first two points as x0, y0, x1, y1; the third point goes to t[4..5].
    for (int k = 0; k < 4; ++k) t[k] = u(gen);
    if (near_collinear) {
      // The third point on the line through the first two, rounded.
      const double s = u(gen) * 2;
      // s lies in (-2, 2), so the third point can fall beyond either end of the segment; e.g. x0 =
      // 0, x1 = 1, s = 1.5 gives x = 1.5. The rounding of the product leaves it only nearly on the
      // line, so the determinant is tiny.
      t[4] = t[0] + s * (t[2] - t[0]);
      t[5] = t[1] + s * (t[3] - t[1]);
    } else {
      t[4] = u(gen);
      t[5] = u(gen);
    }
  }
  return p;
}

template <double (*Orient)(const double*, const double*, const double*)>
void orient_batch(benchmark::State& state, bool near_collinear)
{
  // Runs once per benchmark run, before and outside the timed loop.
  exactinit();
  const std::vector<double> p = random_triples(near_collinear);
  for (auto _ : state) {
    double sum = 0;
    for (int i = 0; i < batch; ++i) {
      const double* t = &p[6 * i];
      // The three points are pointers into p at offsets 0, 2 and 4 of the triple.
      sum += Orient(t, t + 2, t + 4);
    }
    // Passing the sum to DoNotOptimize keeps the compiler from dropping calls whose results would
    // otherwise be unused.
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * batch);
}

void BM_orient2d_random(benchmark::State& s) { orient_batch<orient2d>(s, false); }
void BM_orient2d_near_collinear(benchmark::State& s) { orient_batch<orient2d>(s, true); }
void BM_orient2dfast_random(benchmark::State& s) { orient_batch<orient2dfast>(s, false); }
void BM_orient2dexact_near_collinear(benchmark::State& s) { orient_batch<orient2dexact>(s, true); }
BENCHMARK(BM_orient2d_random);
BENCHMARK(BM_orient2d_near_collinear);
BENCHMARK(BM_orient2dfast_random);
BENCHMARK(BM_orient2dexact_near_collinear);

// A 1000 x 1000 grid of jittered quads.
void BM_cal_quad_mesh_sj_1M(benchmark::State& state)
{
  const long n = 1000;
  std::mt19937_64 gen(7);
  std::uniform_real_distribution<double> jitter(-0.2, 0.2);
  // One column per vertex, (n + 1)^2 = 1002001 columns, with rows x, y, z.
  pelmora::matrix::matrix<double> V(3, (n + 1) * (n + 1));
  for (long j = 0; j <= n; ++j) {
    for (long i = 0; i <= n; ++i) {
      // Row-major vertex id: e.g. i = 2, j = 1 gives 1 * 1001 + 2 = 1003.
      const long v = j * (n + 1) + i;
      V(0, v) = i + jitter(gen);
      V(1, v) = j + jitter(gen);
      V(2, v) = jitter(gen);
    }
  }
  pelmora::matrix::matrix<unsigned long> Q(4, n * n);
  for (long j = 0; j < n; ++j) {
    for (long i = 0; i < n; ++i) {
      const long q = j * n + i;
      // The corners go counterclockwise: v, its right neighbour, the vertex above that (v + n + 2)
      // and the vertex above v (v + n + 1). For i = j = 0 this gives 0, 1, 1002, 1001.
      const unsigned long v = j * (n + 1) + i;
      Q(0, q) = v;
      Q(1, q) = v + 1;
      Q(2, q) = v + n + 2;
      Q(3, q) = v + n + 1;
    }
  }
  std::vector<double> sj;
  for (auto _ : state) {
    tolv::mesh::cal_quad_mesh_sj(V, Q, sj);
    benchmark::DoNotOptimize(sj.data());
  }
  // Items are quads, n * n = 1000000 per iteration.
  state.SetItemsProcessed(state.iterations() * n * n);
}
BENCHMARK(BM_cal_quad_mesh_sj_1M)->Unit(benchmark::kMillisecond);

}  // namespace
