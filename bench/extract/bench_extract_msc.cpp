// extract_MSC on dragon (25k faces) and dragon subdivided 1 -> 4 and 1 -> 16,
// the scalar cos(pi u) cos(pi v) of each mesh's own periodic-field solution
// (per vertex), no boundary vertices fixed. The inputs are those of
// scripts/bench_psi_simple.sh (out/bench_psi/dragon_s<k>.off and .uv); a
// missing level is skipped with a message. Counters: saddles, quads,
// vertices queued for the path continuation at its start, path entries.
// scripts/bench_extract_msc.sh makes the inputs of the other shared meshes.
#include <benchmark/benchmark.h>

#include <boost/property_tree/ptree.hpp>

#include <cmath>
#include <fstream>
#include <string>

#include "extract/extract_MSC.hpp"
#include "matrix/matrix_file.hpp"
#include "mesh/mesh_factory.hpp"
#include "mesh/surface_mesh_tolv.hpp"
#include "tests/support/capture.hpp"
#include "mesh/vec3.hpp"

namespace {

using tolv::tri_mesh;

struct level_input {
  std::shared_ptr<tri_mesh> mesh;
  std::vector<double> scalar;
};

bool load(const std::string& mesh_file, const std::string& uv_file, level_input& in)
{
  if (!std::ifstream(mesh_file) || !std::ifstream(uv_file)) return false;
  tess_test::output_capture quiet;
  in.mesh = tolv::mesh::create_mesh<tri_mesh>(mesh_file);
  pelmora::matrix::matrix<double> uv;
  if (!in.mesh || tolv::io::read_matrix_with_binary(uv_file, uv) != 0) return false;
  in.scalar.resize(in.mesh->verts_num);
  for (size_t v = 0; v < in.mesh->verts_num; ++v)
    in.scalar[v] = std::cos(tolv::pi * uv(0, v)) * std::cos(tolv::pi * uv(1, v));
  return true;
}

// The count of the extractor's counted warning on saddles without a quad
// ("... (N times, first at ...)", or "... (at ...)" for one).
double saddles_without_quad(const std::string& log)
{
  const std::string key = "saddles that gave no quad (";
  const size_t at = log.find(key);
  if (at == std::string::npos) return 0.0;
  const std::string rest = log.substr(at + key.size());
  return rest.compare(0, 3, "at ") == 0 ? 1.0 : std::stod(rest);
}

void BM_ExtractMSC(benchmark::State& state)
{
  level_input in;
  const std::string base = std::string(TESS_BENCH_PSI_DIR) + "/dragon_s" + std::to_string(state.range(0));
  if (!load(base + ".off", base + ".uv", in)) {
    state.SkipWithError("inputs missing: run scripts/bench_psi_simple.sh first");
    return;
  }
  const boost::property_tree::ptree pt;
  const std::vector<size_t> no_pairs;
  const std::unordered_set<size_t> no_fixed;
  size_t quads = 0;
  std::string log;
  for (auto _ : state) {
    std::vector<size_t> out;
    std::unordered_map<size_t, size_t> merged;
    tess_test::output_capture capture;
    if (tolv::morse::extract_MSC(pt, *in.mesh, in.scalar, no_pairs, no_pairs, no_fixed, out, merged) != 0)
      state.SkipWithError("extract_MSC failed");
    quads = out.size() / 4;
    log = capture.out() + tess_test::flushed_warnings();
  }
  // One more run step by step for the sizes of the path continuation.
  std::vector<size_t> out;
  std::unordered_map<size_t, size_t> merged;
  tolv::morse::msc_ext ext{*in.mesh, in.scalar, no_pairs, no_pairs, no_fixed, out, merged, 1e-50, 0.7, 1.1};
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
  state.counters["no_quad"] = saddles_without_quad(log);
  state.counters["queued"] = double(queued);
  state.counters["entries"] = double(entries_before);
  state.counters["entries_added"] = double(entries_after - entries_before);
}

BENCHMARK(BM_ExtractMSC)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// The other shared meshes with the (u, v) of their own psi_simple runs in
// out/bench_msc/<name>.uv (scripts/bench_extract_msc.sh), the mesh boundary
// fixed. Counters: saddles, quads, saddles that gave no quad.
const char* const shared_meshes[] = {"bumpy.off", "eight.off", "horsers.off", "lilium.off", "vase.off", "torus.obj"};

void BM_ExtractMSCShared(benchmark::State& state)
{
  const std::string file = shared_meshes[state.range(0)];
  const std::string name = file.substr(0, file.find('.'));
  level_input in;
  if (!load(std::string(TESS_SHARED_DATA_DIR) + "/fields/" + file, std::string(TESS_BENCH_MSC_DIR) + "/" + name + ".uv",
            in)) {
    state.SkipWithError("inputs missing: run scripts/bench_extract_msc.sh first");
    return;
  }
  state.SetLabel(name);
  const boost::property_tree::ptree pt;
  const std::vector<size_t> no_pairs;
  std::unordered_set<size_t> boundary;
  for (size_t v = 0; v < in.mesh->verts_num; ++v)
    if (in.mesh->vert_flag[v] & tolv::mesh::BOUNDARY_FLAG) boundary.insert(v);
  std::vector<size_t> out;
  std::string log;
  int code = 0;
  for (auto _ : state) {
    out.clear();
    std::unordered_map<size_t, size_t> merged;
    tess_test::output_capture capture;
    code = tolv::morse::extract_MSC(pt, *in.mesh, in.scalar, no_pairs, no_pairs, boundary, out, merged);
    log = capture.out() + tess_test::flushed_warnings();
  }
  state.counters["code"] = code;
  state.counters["faces"] = double(in.mesh->faces_num);
  state.counters["quads"] = double(out.size() / 4);
  state.counters["no_quad"] = saddles_without_quad(log);
}

BENCHMARK(BM_ExtractMSCShared)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

}  // namespace
