// The extraction core on dragon (shared data folder, 25k faces) and on dragon
// subdivided 1 -> 4 and 1 -> 16 (children keep their parent's frame), as
// scripts/bench_psi_simple.sh leaves them in out/bench_psi: dragon_s<k>.off,
// .ff and the (u, v) of the level's own psi_simple run, .uv. Untimed, once
// per level, as the program does it: loading, the spanning-tree
// parameterisation of the (u, v) and the pre-refinement. Timed: one core call
// per iteration; the counters give the seconds of its stages (marking,
// regular quads with their bounding paths, cut and region extraction,
// re-optimisation, region quads, merge) and the sizes (refined faces, share of
// singular faces, quads). Levels whose files are missing are skipped. Each
// level takes 15 to 25 s per run, the 400k level another 40 s to set up; run
// it alone with few repetitions, e.g.
//   bench_exact_extraction --benchmark_filter=/2 --benchmark_repetitions=3
#include <benchmark/benchmark.h>

#include <boost/property_tree/ptree.hpp>

#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "extract/cal_hedges_flag.hpp"
#include "extract/exact_extraction.hpp"
#include "extract/pre_refinement.hpp"
#include "extract/prepare_param.hpp"
#include "psi/build_psi_simple.hpp"
#include "tests/support/capture.hpp"

namespace {

using tolv::dmat;
using tolv::idmat;
using tolv::tri_mesh;

struct level_input {
  std::shared_ptr<tri_mesh> mesh;
  idmat fl, cut_faces;
  dmat ff, cut_uv;
  double singular = 0;  // share of the faces that the marking flags
};

const level_input* load(int level)
{
  static std::map<int, std::unique_ptr<level_input>> cache;
  auto it = cache.find(level);
  if (it != cache.end()) return it->second.get();
  std::unique_ptr<level_input>& slot = cache[level];
  const std::string base = std::string(TESS_BENCH_PSI_DIR) + "/dragon_s" + std::to_string(level);
  if (!std::ifstream(base + ".off") || !std::ifstream(base + ".ff") || !std::ifstream(base + ".uv")) return nullptr;
  boost::property_tree::ptree pt;
  pt.put("in_mesh.value", base + ".off");
  pt.put("in_ff.value", base + ".ff");
  pt.put("in_uv.value", base + ".uv");
  auto in = std::make_unique<level_input>();
  tess_test::output_capture quiet;
  std::shared_ptr<tri_mesh> mesh;
  idmat fl, cut_faces;
  dmat ff, cut_uv;
  if (tolv::morse::prepare_init_data(pt, mesh, fl, ff) != 0) return nullptr;
  if (tolv::morse::prepare_param(pt, *mesh, fl, ff, cut_uv, cut_faces) != 0 ||
      tolv::morse::pre_refinement(*mesh, fl, ff, cut_uv, cut_faces, in->mesh, in->fl, in->ff, in->cut_uv,
                                  in->cut_faces) != 0)
    return nullptr;
  std::vector<char> face_flag, hedge_flag;
  tolv::morse::cal_faces_flag(in->cut_uv, in->cut_faces, face_flag);
  tolv::morse::cal_hedges_flag(*in->mesh, in->cut_uv, in->cut_faces, in->fl, face_flag, hedge_flag);
  size_t n = 0;
  for (char f : face_flag) n += f == 1;
  in->singular = double(n) / double(face_flag.size());
  return (slot = std::move(in)).get();
}

void BM_ExactExtraction(benchmark::State& state)
{
  const level_input* in = load(int(state.range(0)));
  if (in == nullptr) {
    state.SkipWithError("out/bench_psi inputs missing or unusable: run scripts/bench_psi_simple.sh first");
    return;
  }
  boost::property_tree::ptree pt;
  pt.put("out_quad.value", "unused.obj");
  tolv::morse::extraction_times sum;
  size_t quads = 0;
  for (auto _ : state) {
    dmat QV;
    idmat Q, QF;
    tolv::morse::extraction_times t;
    tess_test::output_capture quiet;
    if (tolv::morse::exact_extraction(pt, *in->mesh, in->fl, in->ff, in->cut_uv, in->cut_faces, QV, Q, QF, &t) != 0) {
      state.SkipWithError("the core failed");
      return;
    }
    quads = size_t(Q.cols());
    sum.marking += t.marking;
    sum.regular += t.regular;
    sum.region += t.region;
    sum.reoptimise += t.reoptimise;
    sum.region_quads += t.region_quads;
    sum.merge += t.merge;
  }
  const auto per_run = benchmark::Counter::kAvgIterations;
  state.counters["faces"] = double(in->mesh->faces_num);
  state.counters["singular"] = in->singular;
  state.counters["quads"] = double(quads);
  state.counters["t_marking"] = benchmark::Counter(sum.marking, per_run);
  state.counters["t_regular"] = benchmark::Counter(sum.regular, per_run);
  state.counters["t_region"] = benchmark::Counter(sum.region, per_run);
  state.counters["t_reopt"] = benchmark::Counter(sum.reoptimise, per_run);
  state.counters["t_sr_quads"] = benchmark::Counter(sum.region_quads, per_run);
  state.counters["t_merge"] = benchmark::Counter(sum.merge, per_run);
}

}  // namespace

BENCHMARK(BM_ExactExtraction)->DenseRange(0, 2)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
