// extract_MSC on dragon (25k faces) and dragon subdivided 1 -> 4 and 1 -> 16,
// the scalar cos(pi u) cos(pi v) of each mesh's own periodic-field solution
// (per vertex), no boundary vertices fixed. The inputs are those of
// scripts/bench_psi_simple.sh (out/bench_psi/dragon_s<k>.off and .uv); a
// missing level is skipped with a message. Counters: saddles, quads,
// vertices queued for the path continuation at its start, path entries.
#include <benchmark/benchmark.h>

#include <boost/property_tree/ptree.hpp>

#include <cmath>
#include <fstream>
#include <string>

#include "extract/extract_MSC.hpp"
#include "matrix/matrix_file.hpp"
#include "mesh/mesh_factory.hpp"
#include "tests/support/capture.hpp"

namespace {

using tri_mesh = tolv::surf_frame::tri_mesh;

struct level_input {
  std::shared_ptr<tri_mesh> mesh;
  std::vector<double> scalar;
};

bool load(int level, level_input& in)
{
  const std::string base = std::string(TESS_BENCH_PSI_DIR) + "/dragon_s" + std::to_string(level);
  if (!std::ifstream(base + ".off") || !std::ifstream(base + ".uv")) return false;
  tess_test::output_capture quiet;
  in.mesh = tolv::mesh::create_mesh<tri_mesh>(base + ".off");
  pelmora::matrix::matrix<double> uv;
  if (!in.mesh || tolv::io::read_matrix_with_binary(base + ".uv", uv) != 0) return false;
  const double pi = std::acos(-1.0);
  in.scalar.resize(in.mesh->verts_num);
  for (size_t v = 0; v < in.mesh->verts_num; ++v) in.scalar[v] = std::cos(pi * uv(0, v)) * std::cos(pi * uv(1, v));
  return true;
}

void BM_ExtractMSC(benchmark::State& state)
{
  level_input in;
  if (!load(int(state.range(0)), in)) {
    state.SkipWithError("inputs missing: run scripts/bench_psi_simple.sh first");
    return;
  }
  const boost::property_tree::ptree pt;
  const std::vector<size_t> no_pairs;
  const std::unordered_set<size_t> no_fixed;
  size_t quads = 0;
  for (auto _ : state) {
    std::vector<size_t> out;
    std::unordered_map<size_t, size_t> merged;
    tess_test::output_capture quiet;
    if (tolv::morse::extract_MSC(pt, *in.mesh, in.scalar, no_pairs, no_pairs, no_fixed, out, merged) != 0)
      state.SkipWithError("extract_MSC failed");
    quads = out.size() / 4;
  }
  // One more run step by step for the sizes of the path continuation.
  std::vector<size_t> out;
  std::unordered_map<size_t, size_t> merged;
  tolv::morse::msc_ext ext{pt, *in.mesh, in.scalar, no_pairs, no_pairs, no_fixed, out, merged, 1e-50, 0.7, 1.1};
  size_t queued = 0, entries_before = 0, entries_after = 0;
  {
    tess_test::output_capture quiet;
    ext.prepare();
    ext.check_boundary_and_fix();
    ext.disturb_cc();
    ext.set_flag();
    ext.search_steepest_paths();
    for (size_t v = 0; v < in.mesh->verts_num; ++v) {
      entries_before += ext.vert_paths[v].size();
      if (!ext.vert_paths[v].empty() && (ext.crit_type[v] == 'r' || ext.crit_type[v] == 's') && !ext.is_valid_paths(v))
        ++queued;
    }
    ext.update_paths_setting();
    for (size_t v = 0; v < in.mesh->verts_num; ++v) entries_after += ext.vert_paths[v].size();
  }
  state.counters["faces"] = double(in.mesh->faces_num);
  state.counters["saddles"] = double(ext.saddles.size());
  state.counters["quads"] = double(quads);
  state.counters["queued"] = double(queued);
  state.counters["entries"] = double(entries_before);
  state.counters["entries_added"] = double(entries_after - entries_before);
}

BENCHMARK(BM_ExtractMSC)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace
