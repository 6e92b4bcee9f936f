// The singular-region analysis on dragon (25k faces) and on dragon subdivided
// 1 -> 4 and 1 -> 16, as written by `bench_psi_simple write out/bench_psi 2`
// (run it first; levels whose files are missing are skipped), with the
// spanning-tree parameterisation (param/global_mst_param.hpp) of each level's
// own periodic field (dragon_s<k>.uv and .ff).
//
// Timed: the singular elements (extract_sing_region), the loops and their
// holonomy (extract_non_trivial_dual_loops and cal_holo_cond of every loop)
// and the whole entry with its two VTK files (extract_non_trivial_loops,
// files in out/bench_sing_region).
#include <benchmark/benchmark.h>

#include <boost/property_tree/ptree.hpp>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "extract/extract_non_trivial_loops.hpp"
#include "frame/read_frame.hpp"
#include "matrix/matrix_file.hpp"
#include "mesh/mesh_factory.hpp"
#include "param/global_mst_param.hpp"
#include "tests/support/capture.hpp"

namespace {

namespace mo = tolv::morse;

struct input {
  std::shared_ptr<tolv::tri_mesh> mesh;
  tolv::dmat cut_uv;
  tolv::idmat cut_faces;
};

const input* load(int level)
{
  static std::map<int, std::unique_ptr<input>> cache;
  auto it = cache.find(level);
  if (it != cache.end()) return it->second.get();
  cache[level] = nullptr;
  const std::string base = std::string(TESS_BENCH_PSI_DIR) + "/dragon_s" + std::to_string(level);
  if (!std::ifstream(base + ".off").good()) return nullptr;
  auto in = std::make_unique<input>();
  tess_test::output_capture quiet;
  in->mesh = tolv::mesh::create_mesh<tolv::tri_mesh>(base + ".off");
  tolv::dmat frames, uv, X;
  size_t n_sym = 0;
  const boost::property_tree::ptree pt;
  if (!in->mesh || tolv::surf_frame::read_vector_field_frame(base + ".ff", frames, n_sym) != 0 ||
      tolv::io::read_matrix_with_binary(base + ".uv", uv) != 0 ||
      mo::global_mst_param(pt, *in->mesh, tolv::idmat(2, 0), frames, uv, in->cut_uv, in->cut_faces, X) != 0)
    return nullptr;
  return (cache[level] = std::move(in)).get();
}

enum phase { ELEMENTS, LOOPS, ENTRY };

void BM_sing_region(benchmark::State& state, phase which)
{
  const input* in = load(static_cast<int>(state.range(0)));
  if (in == nullptr) {
    state.SkipWithError("out/bench_psi files missing: run scripts/bench_psi_simple.sh");
    return;
  }
  const std::string dir = std::string(TESS_BENCH_PSI_DIR) + "/../bench_sing_region";
  std::filesystem::create_directories(dir);
  const std::string path = dir + "/dragon_s" + std::to_string(state.range(0)) + "_loops.vtk";
  size_t elements = 0, loops_num = 0;
  for (auto _ : state) {
    state.PauseTiming();
    tess_test::output_capture quiet;
    mo::sing_region_opt sr(*in->mesh, in->cut_uv, in->cut_faces);
    if (which == LOOPS) sr.extract_sing_region();
    std::vector<mo::dual_loop> loops;
    mo::holo_cond cond;
    state.ResumeTiming();
    switch (which) {
      case ELEMENTS:
        sr.extract_sing_region();
        break;
      case LOOPS:
        sr.extract_non_trivial_dual_loops(loops);
        for (const auto& loop : loops) sr.cal_holo_cond(loop, cond);
        break;
      case ENTRY:
        benchmark::DoNotOptimize(mo::extract_non_trivial_loops(*in->mesh, in->cut_uv, in->cut_faces, path));
        break;
    }
    state.PauseTiming();
    elements = sr.sing_verts.size() + sr.sing_edges.size() + sr.sing_faces.size();
    loops_num = loops.size();
    state.ResumeTiming();
  }
  state.counters["faces"] = static_cast<double>(in->mesh->faces_num);
  if (which != ENTRY) state.counters["elements"] = static_cast<double>(elements);
  if (which == LOOPS) state.counters["loops"] = static_cast<double>(loops_num);
}

}  // namespace

BENCHMARK_CAPTURE(BM_sing_region, elements, ELEMENTS)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_sing_region, loops_and_holonomy, LOOPS)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_sing_region, whole_entry, ENTRY)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
