// Refinement in the frame-field metric on the dragon field and its 1 -> 4 and
// 1 -> 16 subdivisions (out/bench_psi/dragon_s<k>.off / .ff, written by
// "bench_psi_simple write out/bench_psi"):
//
// - BM_SubdivideRegion/k: subdivide_region over all faces, eps 2.0, a cut mesh
//   of one zero (u, v) per corner, frames scaled so that the mean edge
//   measures 3 (about one split per face at every level);
// - BM_SubdivideWithFl/k: subdivide_with_fl with shortest edge paths between
//   64 fixed vertex pairs as feature lines, threshold 0.5, frames scaled so
//   that the mean edge measures 1.5.
//
// Counters: faces in and out, splits, splits per second, and the peak
// resident memory of the run (input, refinement and outputs).
//
//   bench_refine table   per mesh and field of the shared data folder: faces
//                        in and out, splits and time of subdivide_region (all
//                        faces, eps 2.0) and of subdivide_with_fl without
//                        feature lines (threshold 0.5), with the frames as
//                        read and scaled as above
//   bench_refine lines   writes out/bench_psi/dragon_s<k>.fl (the 64 paths)
//                        and prints the scale that makes the mean edge of
//                        level k measure 1.5, for timed runs of the program
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "frame/read_frame.hpp"
#include "mesh/graph_alg.hpp"
#include "mesh/mesh_factory.hpp"
#include "mesh/vec3.hpp"
#include "mesh/write_feature.hpp"
#include "refine/subdivide_region.hpp"
#include "refine/subdivide_with_fl.hpp"
#include "tests/support/capture.hpp"
#include "tests/support/memory.hpp"

namespace {

using namespace tolv::morse;
using tolv::dmat;
using tolv::idmat;
using tolv::tri_mesh;
namespace vec3 = tolv::mesh::vec3;

struct input {
  std::shared_ptr<tri_mesh> mesh;
  dmat frames;
  double mean_edge = 0;
};

bool load(const std::string& mesh_file, const std::string& ff_file, input& in)
{
  tess_test::output_capture quiet;
  in.mesh = tolv::mesh::create_mesh<tri_mesh>(mesh_file);
  size_t n_sym = 0;
  if (!in.mesh || tolv::surf_frame::read_vector_field_frame(ff_file, in.frames, n_sym) != 0) return false;
  if (size_t(in.frames.cols()) != in.mesh->faces_num) return false;
  const auto& V = *in.mesh->verts;
  double sum = 0;
  for (size_t e = 0; e < in.mesh->edges_num; ++e) {
    double d[3];
    vec3::sub(&V(0, in.mesh->halfedge_target[2 * e]), &V(0, in.mesh->halfedge_target[2 * e + 1]), d);
    sum += vec3::norm(d);
  }
  in.mean_edge = sum / double(in.mesh->edges_num);
  return true;
}

bool load_level(int level, input& in)
{
  const std::string base = std::string(TESS_BENCH_PSI_DIR) + "/dragon_s" + std::to_string(level);
  return load(base + ".off", base + ".ff", in);
}

// Frames multiplied so that the mean edge measures `measure`.
dmat scaled(const input& in, double measure)
{
  dmat f = in.frames;
  for (double& x : f) x *= in.mean_edge / measure;
  return f;
}

double peak_mb() { return double(tess_test::status_kb("VmHWM:")) / 1024.0; }

struct region_result {
  int status = 1;
  size_t faces_out = 0;
};

region_result run_region(const tri_mesh& mesh, const dmat& frames)
{
  const size_t nf = mesh.faces_num;
  dmat cut_uv(2, long(3 * nf)), V, out_frames;
  idmat cut_faces(3, long(nf)), F, fl;
  for (size_t i = 0; i < 3 * nf; ++i) cut_faces(i) = i;
  std::vector<size_t> parents;
  std::vector<double> uv;
  region_result r;
  tess_test::output_capture quiet;
  r.status = subdivide_region(mesh, idmat(2, 0), frames, cut_uv, cut_faces, std::vector<char>(nf, 1), V, F, parents, uv,
                              fl, out_frames, 2.0);
  r.faces_out = size_t(F.cols());
  return r;
}

size_t run_near_features(const tri_mesh& mesh, const dmat& frames, const idmat& lines, int& status)
{
  std::shared_ptr<tri_mesh> out;
  dmat out_frames;
  idmat out_fl;
  tess_test::output_capture quiet;
  status = subdivide_with_fl(mesh, frames, lines, out, out_frames, out_fl, 0.5);
  return out ? out->faces_num : 0;
}

void set_counters(benchmark::State& state, size_t faces_in, size_t faces_out)
{
  // Every split adds one vertex and one or two faces; count vertices instead.
  state.counters["faces_in"] = double(faces_in);
  state.counters["faces_out"] = double(faces_out);
  state.counters["peak_MB"] = peak_mb();
}

// Shortest edge paths between the vertex pairs (i, i + nv0 / 2) for 64 ids i
// spread over the level-0 vertices, which keep their ids at every level.
idmat path_lines(const tri_mesh& mesh, size_t nv0)
{
  tolv::graph::adj_list g;
  g.nodes_num = mesh.verts_num;
  g.adj_edges.resize(mesh.verts_num);
  const auto& V = *mesh.verts;
  for (size_t e = 0; e < mesh.edges_num; ++e) {
    const size_t a = mesh.halfedge_target[2 * e], b = mesh.halfedge_target[2 * e + 1];
    double d[3];
    vec3::sub(&V(0, a), &V(0, b), d);
    g.adj_edges[a].push_back({b, vec3::norm(d)});
    g.adj_edges[b].push_back({a, vec3::norm(d)});
  }
  std::vector<vert_pair> pairs;
  const std::vector<size_t> mask(mesh.verts_num, 0);
  for (size_t i = 0; i < 64; ++i) {
    const size_t from = i * nv0 / 64, to = (from + nv0 / 2) % nv0;
    std::vector<double> dist;
    std::vector<size_t> prev;
    tolv::graph::fast_shortest_path_alg(g, mask, from, dist, prev);
    for (size_t v = to; v != from; v = prev[v]) pairs.push_back(sorted_pair(v, prev[v]));
  }
  // Paths that share edges give each edge once.
  std::sort(pairs.begin(), pairs.end());
  pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
  idmat lines(2, long(pairs.size()));
  for (size_t i = 0; i < pairs.size(); ++i) lines(0, i) = pairs[i].first, lines(1, i) = pairs[i].second;
  return lines;
}

void BM_SubdivideWithFl(benchmark::State& state)
{
  tess_test::reset_peak();
  input in, level0;
  if (!load_level(int(state.range(0)), in) || !load_level(0, level0)) {
    state.SkipWithError("dragon_s<k> not found: run bench_psi_simple write out/bench_psi");
    return;
  }
  const dmat frames = scaled(in, 1.5);
  const idmat lines = path_lines(*in.mesh, level0.mesh->verts_num);
  level0 = input();
  int status = 1;
  size_t faces_out = 0;
  for (auto _ : state) faces_out = run_near_features(*in.mesh, frames, lines, status);
  if (status != 0) state.SkipWithError("subdivide_with_fl failed");
  set_counters(state, in.mesh->faces_num, faces_out);
  state.counters["line_edges"] = double(lines.cols());
}
BENCHMARK(BM_SubdivideWithFl)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

void BM_SubdivideRegion(benchmark::State& state)
{
  tess_test::reset_peak();
  input in;
  if (!load_level(int(state.range(0)), in)) {
    state.SkipWithError("dragon_s<k> not found: run bench_psi_simple write out/bench_psi");
    return;
  }
  const dmat frames = scaled(in, 3.0);
  region_result r;
  for (auto _ : state) r = run_region(*in.mesh, frames);
  if (r.status != 0) state.SkipWithError("subdivide_region failed");
  set_counters(state, in.mesh->faces_num, r.faces_out);
  // Two faces per split of an edge with two faces (all edges here).
  const double splits = double(r.faces_out - in.mesh->faces_num) / 2;
  state.counters["splits"] = splits;
  state.counters["splits_per_s"] = benchmark::Counter(splits, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_SubdivideRegion)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

double seconds_since(std::chrono::steady_clock::time_point t)
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

int print_table()
{
  const std::string dir = std::string(TESS_SHARED_DATA_DIR) + "/fields/";
  const std::vector<std::pair<std::string, std::string>> fields = {
      {"bumpy.off", "bumpy.ff"},          {"torus.obj", "torus.ff"},
      {"torus.obj", "torus_twosings.ff"}, {"vase.off", "vase.ff"},
      {"lilium.off", "lilium.ff"},        {"eight.off", "eight.ff"},
      {"horsers.off", "horsers.ff"},      {"horsers.off", "horsers_curlfree.ff"},
      {"dragon.off", "dragon.ff"},        {"dragon.off", "dragon_curlfree.ff"}};
  std::printf("%-32s %8s %10s | %28s | %28s\n", "mesh + field", "faces", "mean edge", "region eps 2: out / time ms",
              "near boundary: out / time ms");
  for (const auto& f : fields) {
    input in;
    if (!load(dir + f.first, dir + f.second, in)) {
      std::printf("%-32s not found\n", (f.first + " + " + f.second).c_str());
      continue;
    }
    for (int scaled_run = 0; scaled_run < 2; ++scaled_run) {
      const dmat region_frames = scaled_run ? scaled(in, 3.0) : in.frames;
      const dmat near_frames = scaled_run ? scaled(in, 1.5) : in.frames;
      auto t = std::chrono::steady_clock::now();
      const region_result r = run_region(*in.mesh, region_frames);
      const double region_ms = 1e3 * seconds_since(t);
      int status = 1;
      t = std::chrono::steady_clock::now();
      const size_t near_out = run_near_features(*in.mesh, near_frames, idmat(2, 0), status);
      const double near_ms = 1e3 * seconds_since(t);
      std::printf("%-32s %8zu %10.4g | %9zu %s %8.1f | %9zu %s %8.1f%s\n", (f.first + " + " + f.second).c_str(),
                  in.mesh->faces_num, in.mean_edge, r.faces_out, r.status ? "FAIL" : "    ", region_ms, near_out,
                  status ? "FAIL" : "    ", near_ms,
                  scaled_run ? "  (scaled: mean edge 3 / 1.5)" : "  (frames as read)");
    }
  }
  return 0;
}

int write_lines()
{
  input level0;
  if (!load_level(0, level0)) return 1;
  for (int level = 0; level <= 2; ++level) {
    input in;
    if (!load_level(level, in)) return 1;
    const std::string file = std::string(TESS_BENCH_PSI_DIR) + "/dragon_s" + std::to_string(level) + ".fl";
    if (tolv::surf_feature::write_feature_lines(file, path_lines(*in.mesh, level0.mesh->verts_num)) != 0) return 1;
    std::printf("%s scale=%.17g\n", file.c_str(), in.mean_edge / 1.5);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv)
{
  if (argc >= 2 && std::string(argv[1]) == "table") return print_table();
  if (argc >= 2 && std::string(argv[1]) == "lines") return write_lines();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
