// The spanning-tree parameterisation on dragon (25k faces) and dragon
// subdivided 1 -> 4 and 1 -> 16, from out/bench_psi/dragon_s<k>.off, .ff and
// .uv (run scripts/bench_psi_simple.sh first; a missing level is skipped).
//
//   BM_global_mst_param/k   the whole operation
//   BM_prepare/k            its preparation: classification, edge and
//                           half-edge offsets, transitions and psi
//   BM_energies/k           the face energies from the prepared data
//   BM_load/k               loading alone: the baseline of peak-memory runs
//                           (/usr/bin/time -v with --benchmark_filter)
// The fits, the growth, the truncation and the zipping take the rest.
#include <benchmark/benchmark.h>

#include <boost/property_tree/ptree.hpp>

#include <vector>

#include "bench/param/dragon_levels.hpp"
#include "param/global_mst_param.hpp"
#include "psi/msc_rot.hpp"
#include "psi/psi_encoding.hpp"
#include "tests/support/capture.hpp"

namespace {

namespace mo = tolv::morse;
using param_bench::level_data;
using param_bench::load;
using tolv::dmat;
using tolv::idmat;

// The preparation steps of the operation, in its order.
struct prepared {
  std::vector<char> edge_type, vert_type;
  idmat J;
  mo::vert_face_align vf_ref;
  dmat duv, hedge_duv, hedge_rot, psi;
  std::vector<size_t> ref_halfedges;
};

bool prepare(const level_data& d, prepared& p)
{
  const boost::property_tree::ptree pt;
  p.vf_ref.clear();
  if (mo::cal_base_data(pt, *d.mesh, d.features, d.frames, p.edge_type, p.vert_type, p.J, p.vf_ref) != 0) return false;
  if (mo::build_edges_duv(*d.mesh, p.J, p.edge_type, d.frames, p.duv, p.ref_halfedges) != 0) return false;
  if (mo::build_half_edges_duv(*d.mesh, p.edge_type, d.frames, p.hedge_duv) != 0) return false;
  if (mo::build_half_edges_rot(*d.mesh, p.hedge_duv, p.vf_ref, p.hedge_rot) != 0) return false;
  p.psi.resize(4, d.mesh->verts_num);
  return mo::multi_uv_to_psi(d.uv, p.psi) == 0;
}

void BM_global_mst_param(benchmark::State& state)
{
  const level_data* d = load(int(state.range(0)));
  if (!d) return state.SkipWithError("out/bench_psi files missing: run scripts/bench_psi_simple.sh");
  const boost::property_tree::ptree pt;
  for (auto _ : state) {
    dmat uv = d->uv, cut_uv, X;
    idmat cut_faces;
    tess_test::output_capture quiet;
    const int rc = mo::global_mst_param(pt, *d->mesh, d->features, d->frames, uv, cut_uv, cut_faces, X);
    quiet.stop();
    if (rc != 0) return state.SkipWithError("global_mst_param failed");
    state.counters["cut_vertices"] = double(cut_uv.cols());
  }
  state.counters["faces"] = double(d->mesh->faces_num);
}

void BM_prepare(benchmark::State& state)
{
  const level_data* d = load(int(state.range(0)));
  if (!d) return state.SkipWithError("out/bench_psi files missing: run scripts/bench_psi_simple.sh");
  for (auto _ : state) {
    prepared p;
    tess_test::output_capture quiet;
    const bool ok = prepare(*d, p);
    quiet.stop();
    if (!ok) return state.SkipWithError("preparation failed");
  }
  state.counters["faces"] = double(d->mesh->faces_num);
}

void BM_energies(benchmark::State& state)
{
  const level_data* d = load(int(state.range(0)));
  if (!d) return state.SkipWithError("out/bench_psi files missing: run scripts/bench_psi_simple.sh");
  prepared p;
  tess_test::output_capture quiet;
  const bool ok = prepare(*d, p);
  quiet.stop();
  if (!ok) return state.SkipWithError("preparation failed");
  for (auto _ : state) {
    dmat hedge_energy, face_energy;
    mo::cal_half_edge_smooth_energy(*d->mesh, p.hedge_rot, p.psi, hedge_energy);
    mo::cal_face_smooth_energy_with_hedge(*d->mesh, hedge_energy, face_energy);
    benchmark::DoNotOptimize(face_energy.data());
  }
  state.counters["faces"] = double(d->mesh->faces_num);
}

void BM_load(benchmark::State& state)
{
  for (auto _ : state) benchmark::DoNotOptimize(load(int(state.range(0))));
}

BENCHMARK(BM_global_mst_param)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_prepare)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_energies)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_load)->DenseRange(0, 2)->Iterations(1);

}  // namespace
