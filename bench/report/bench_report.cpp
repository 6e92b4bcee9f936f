// Cost of the quality report's parts: the feature-line distance (brute force,
// points x segments) on synthetic lines of n points per side, on one and on
// all threads, against the quad statistics of a grid of q quads, to see from
// which feature size the distance dominates a report; and the
// parameterisation measures of the run reports per face count.
#include <benchmark/benchmark.h>

#include <omp.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "report/hausdorff_fl.hpp"
#include "report/param_distortion.hpp"
#include "report/quad_report.hpp"
#include "tests/support/capture.hpp"
#include "tests/support/mesh_fixtures.hpp"
#include "mesh/vec3.hpp"

namespace {

using tolv::dmat;
using tolv::idmat;

// A closed wavy curve of n points (n segments), radius 1 + 0.02 sin(40 t);
// the quad side is shifted a little so that no distance is 0.
void wavy_line(long n, double shift, dmat& V, idmat& E)
{
  V.resize(3, n);
  E.resize(2, n);
  for (long i = 0; i < n; ++i) {
    const double t = 2 * tolv::pi * (i + shift) / n, r = 1 + 0.02 * std::sin(40 * t);
    V(0, i) = r * std::cos(t);
    V(1, i) = r * std::sin(t);
    V(2, i) = 0.01 * shift;
    E(0, i) = static_cast<unsigned long>(i);
    E(1, i) = static_cast<unsigned long>((i + 1) % n);
  }
}

void BM_FeatureLineDistance(benchmark::State& state)
{
  const long n = state.range(0);
  const int threads = state.range(1) == 0 ? omp_get_num_procs() : static_cast<int>(state.range(1));
  dmat TV, QV;
  idmat TE, QE;
  wavy_line(n, 0, TV, TE);
  wavy_line(n, 0.5, QV, QE);
  const int saved = omp_get_max_threads();
  omp_set_num_threads(threads);
  {
    tess_test::output_capture quiet;
    for (auto _ : state) benchmark::DoNotOptimize(tolv::morse::cal_hausdorff_fl(TV, TE, QV, QE));
  }
  omp_set_num_threads(saved);
  state.counters["threads"] = threads;
  state.counters["pairs"] = 2.0 * static_cast<double>(n) * static_cast<double>(n);
}
BENCHMARK(BM_FeatureLineDistance)
    ->ArgsProduct({{1000, 10000, 100000}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

// Statistics of an s x s grid of unit quads with jittered inner vertices.
void BM_QuadStatistics(benchmark::State& state)
{
  const long s = state.range(0), n = s + 1;
  dmat V(3, n * n);
  idmat Q(4, s * s);
  for (long j = 0; j < n; ++j)
    for (long i = 0; i < n; ++i) {
      const bool inner = i > 0 && j > 0 && i < s && j < s;
      V(0, j * n + i) = i + (inner ? 0.2 * std::sin(3.1 * i + 1.7 * j) : 0);
      V(1, j * n + i) = j + (inner ? 0.2 * std::cos(2.3 * i - 0.9 * j) : 0);
      V(2, j * n + i) = 0;
    }
  for (long j = 0; j < s; ++j)
    for (long i = 0; i < s; ++i) {
      const unsigned long a = static_cast<unsigned long>(j * n + i);
      const long q = j * s + i;
      Q(0, q) = a;
      Q(1, q) = a + 1;
      Q(2, q) = a + static_cast<unsigned long>(n) + 1;
      Q(3, q) = a + static_cast<unsigned long>(n);
    }
  tess_test::output_capture quiet;
  for (auto _ : state) {
    size_t nv, nq, ne, irregular, non_positive;
    double min_sj, ave_sj, min_area;
    benchmark::DoNotOptimize(
        tolv::morse::quad_report("b", V, Q, "b", nv, nq, ne, irregular, min_sj, ave_sj, non_positive, min_area));
  }
  state.counters["quads"] = static_cast<double>(s * s);
}
BENCHMARK(BM_QuadStatistics)->Arg(100)->Arg(300)->Arg(1000)->Unit(benchmark::kMillisecond);

// The metric and alignment errors of a jittered s x s grid (2 s^2 faces) with
// the chart uv = (x, y) and frames turned by 0.3 rad: the measure alone, and
// the whole report of the run programs (statistics, two histograms, two VTK
// files written to /tmp).
void BM_ParamMeasures(benchmark::State& state)
{
  const size_t s = static_cast<size_t>(state.range(0));
  const bool whole_report = state.range(1) != 0;
  tess_test::mesh_with_field m = tess_test::planar_grid_arrays(s, s, 1.0, 0.2);
  const long nf = static_cast<long>(m.nf());
  const auto mesh = m.mesh();
  dmat uv(2, static_cast<long>(m.nv())), frames(6, nf), areas(nf, 1);
  for (size_t v = 0; v < m.nv(); ++v) uv(0, v) = m.verts[3 * v], uv(1, v) = m.verts[3 * v + 1];
  pelmora::matrix::matrix<size_t> cut(3, nf);
  for (size_t i = 0; i < m.faces.size(); ++i) cut(static_cast<long>(i)) = m.faces[i];
  const double c = std::cos(0.3), sn = std::sin(0.3);
  for (long f = 0; f < nf; ++f) {
    const double fr[6] = {c, sn, 0, -sn, c, 0};
    for (int k = 0; k < 6; ++k) frames(k, f) = fr[k];
    areas(f) = mesh->cal_face_area(static_cast<size_t>(f));
  }
  tess_test::output_capture quiet;
  for (auto _ : state) {
    if (whole_report) {
      tolv::morse::param_quality_data q;
      benchmark::DoNotOptimize(
          tolv::morse::param_report("b", *mesh, areas, uv, cut, frames, "/tmp/bench_param_report", q, ""));
    } else {
      std::vector<char> flip;
      std::vector<double> me, ae;
      benchmark::DoNotOptimize(tolv::morse::calculate_metric_align_error(*mesh, uv, cut, frames, flip, me, ae));
    }
  }
  for (const char* kind : {"-ME.tex", "-AE.tex", "-ME.vtk", "-AE.vtk"})
    std::remove((std::string("/tmp/bench_param_report") + kind).c_str());
  state.counters["faces"] = static_cast<double>(nf);
}
BENCHMARK(BM_ParamMeasures)->ArgsProduct({{100, 200, 450}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
