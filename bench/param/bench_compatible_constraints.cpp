// The batched compatible insertion of seam transitions on the seams of the
// spanning-tree cut mesh of dragon (25k faces) and of dragon subdivided
// 1 -> 4 and 1 -> 16, from out/bench_psi/dragon_s<k>.off, .ff and .uv (run
// scripts/bench_psi_simple.sh first; a missing level is skipped). The cut
// mesh is made once per level, outside the timing.
//
//   BM_batched_transitions/k   build_trans_funcs_with_compatible_test from an
//                              empty accumulated system
#include <benchmark/benchmark.h>

#include <boost/property_tree/ptree.hpp>

#include <map>
#include <memory>
#include <vector>

#include "bench/param/dragon_levels.hpp"
#include "param/compatible_constraints.hpp"
#include "param/cutmesh_validity.hpp"
#include "param/global_mst_param.hpp"
#include "tests/param/seam_edges.hpp"
#include "tests/support/capture.hpp"

namespace {

namespace mo = tolv::morse;

struct seam_data {
  tolv::dmat cut_uv;
  std::vector<mo::cut_edge> edges;
};

// The seam of the level's cut mesh; null when the level is missing or the
// parameterisation fails.
const seam_data* seam_of_level(int level)
{
  static std::map<int, std::unique_ptr<seam_data>> cache;
  auto it = cache.find(level);
  if (it != cache.end()) return it->second.get();
  std::unique_ptr<seam_data> s;
  if (const param_bench::level_data* d = param_bench::load(level)) {
    s = std::make_unique<seam_data>();
    tolv::dmat uv = d->uv, X;
    tolv::idmat cut_faces;
    std::vector<char> he_types;
    tess_test::output_capture quiet;
    const boost::property_tree::ptree pt;
    const int rc = mo::global_mst_param(pt, *d->mesh, d->features, d->frames, uv, s->cut_uv, cut_faces, X);
    if (rc == 0) mo::set_edges_type_with_cutmesh(*d->mesh, s->cut_uv, cut_faces, he_types, 1e-10);
    quiet.stop();
    if (rc == 0)
      s->edges = param_test::seam_of(*d->mesh, cut_faces, he_types).edges;
    else
      s.reset();
  }
  return (cache[level] = std::move(s)).get();
}

void BM_batched_transitions(benchmark::State& state)
{
  const seam_data* s = seam_of_level(int(state.range(0)));
  if (!s) return state.SkipWithError("out/bench_psi files missing (run scripts/bench_psi_simple.sh) or no cut mesh");
  size_t open = 0, rows = 0;
  for (auto _ : state) {
    mo::linear_cons_rows A;
    std::vector<double> b;
    std::vector<size_t> types;
    tess_test::output_capture quiet;
    mo::build_trans_funcs_with_compatible_test(s->edges, s->cut_uv, types, A, b);
    quiet.stop();
    open = 0;
    for (const size_t k : types) open += k > 3;
    rows = A.size();
  }
  state.counters["seam_edges"] = double(s->edges.size());
  state.counters["left_open"] = double(open);
  state.counters["rows"] = double(rows);
}

BENCHMARK(BM_batched_transitions)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
