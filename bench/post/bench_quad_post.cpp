// Quad post-processing on the dragon (shared data folder, 25k triangles) and
// on the dragon subdivided 1 -> 4 and 1 -> 16 as reference surfaces. The
// quad mesh is not an extraction output but the dragon's triangles
// split into three quads each (centroid and edge midpoints), its new
// vertices displaced by up to 10 % of the average edge length, so that the
// smoother has work to do. The subdivided references are the files that
// `bench_psi_simple write out/bench_psi 2` makes (scripts/bench_psi_simple.sh).
//
//   bench_quad_post [benchmark options]   reads out/bench_psi/dragon_s<k>.off
//                                         (or $TESS_BENCH_PSI_DIR)
//   bench_quad_post write <folder>        writes dragon_quads_s<k>.off, the
//                                         split of level k, for timed runs of
//                                         tessaline prog=quad_post
//   bench_quad_post split <in> <out>      writes the split of any triangle
//                                         mesh file
//   bench_quad_post quality <quad file>   prints the smallest and the mean
//                                         scaled Jacobian of its quads
#include <benchmark/benchmark.h>
#include <omp.h>

#include <boost/property_tree/ptree.hpp>

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <map>
#include <string>
#include <unordered_map>

#include "geometry/mesh_calculate.hpp"
#include "geometry/mesh_quality.hpp"
#include "mesh/mesh_factory.hpp"
#include "mesh/mesh_reader_tolv.hpp"
#include "mesh/mesh_types.hpp"
#include "mesh/mesh_writer_tolv.hpp"
#include "post/delete_bad_quad3355.hpp"
#include "post/delete_two_order_quads.hpp"
#include "post/improve_local_quality.hpp"
#include "post/mesh_regularization.hpp"
#include "post/quad_post.hpp"
#include "post/repair_bf_bad_quads.hpp"
#include "tests/support/capture.hpp"
#include "tests/post/post_fixtures.hpp"

namespace {

using tolv::dmat;
using tolv::idmat;

using post_test::split_into_quads;
using post_test::surface;

std::string levels_dir()
{
  const char* dir = std::getenv("TESS_BENCH_PSI_DIR");
  return dir ? dir : "out/bench_psi";
}

const surface& reference(int level)
{
  static std::map<int, surface> cache;
  auto it = cache.find(level);
  if (it != cache.end()) return it->second;
  surface s;
  idmat FS;
  const std::string name = levels_dir() + "/dragon_s" + std::to_string(level) + ".off";
  tess_test::output_capture quiet;
  if (tolv::io::mesh_reader::read(name, s.V, s.F, FS) != 0) {
    quiet.stop();
    std::cerr << "cannot read " << name << ": run bench_psi_simple write " << levels_dir() << " 2" << std::endl;
    std::exit(1);
  }
  s.F.resize(3, s.F.size() / 3);
  return cache.emplace(level, std::move(s)).first->second;
}

const surface& quads_of_level(int level)
{
  static std::map<int, surface> cache;
  auto it = cache.find(level);
  if (it != cache.end()) return it->second;
  return cache.emplace(level, split_into_quads(reference(level))).first->second;
}

int threads_of(const benchmark::State& state, int arg)
{
  return state.range(arg) == 0 ? omp_get_num_procs() : static_cast<int>(state.range(arg));
}

void set_counters(benchmark::State& state, const surface& q, const surface& ref, int threads)
{
  state.counters["quads"] = static_cast<double>(q.F.cols());
  state.counters["ref_faces"] = static_cast<double>(ref.F.cols());
  state.counters["threads"] = threads;
}

// The driver with the pipeline's settings, once per iteration.
void run_driver(benchmark::State& state, const surface& q, const surface& ref)
{
  for (auto _ : state) {
    tess_test::output_capture quiet;
    dmat V;
    idmat Q, FL;
    if (tolv::morse::quad_post(1, 3, 1, q.V, q.F, idmat(2, 0), ref.V, ref.F, idmat(2, 0), V, Q, FL) != 0)
      state.SkipWithError("quad_post failed");
  }
}

// The whole driver: quads from the dragon, reference at level range(0),
// threads range(1) (0: all).
void BM_QuadPost(benchmark::State& state)
{
  const surface& ref = reference(static_cast<int>(state.range(0)));
  const surface& q = quads_of_level(0);
  const int threads = threads_of(state, 1);
  omp_set_num_threads(threads);
  run_driver(state, q, ref);
  set_counters(state, q, ref, threads);
}
BENCHMARK(BM_QuadPost)->ArgsProduct({{0, 1, 2}, {1, 0}})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The whole driver on the split of level range(0) over that level: time over
// quad count, one thread.
void BM_QuadPostSize(benchmark::State& state)
{
  const int level = static_cast<int>(state.range(0));
  const surface& ref = reference(level);
  const surface& q = quads_of_level(level);
  omp_set_num_threads(1);
  run_driver(state, q, ref);
  set_counters(state, q, ref, 1);
}
BENCHMARK(BM_QuadPostSize)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Phase: the topological repair, in the driver's order.
void BM_Repairs(benchmark::State& state)
{
  const surface& q = quads_of_level(0);
  const std::size_t n = q.V.cols();
  for (auto _ : state) {
    tess_test::output_capture quiet;
    tolv::morse::id_set fixed;
    idmat F = q.F, Q, B, FL(2, 0);
    tolv::morse::delete_two_order_quads(fixed, n, F);
    tolv::morse::delete_double_quads(fixed, n, F, Q);
    tolv::mesh::extract_regular_surfmesh_boundary(Q, 4, B);
    fixed.insert(B.begin(), B.end());
    tolv::morse::edge_set edges;
    for (long e = 0; e < B.cols(); ++e) edges.insert(std::minmax(B(0, e), B(1, e)));
    tolv::morse::repair_bf_bad_quads(edges, fixed, q.V, Q);
    tolv::morse::delete_bad_quad3355(fixed, n, Q);
    tolv::morse::delete_two_order_quads(fixed, n, Q);
    tolv::morse::delete_fl_2degree_quads(edges, B, q.V, Q, FL);
    benchmark::DoNotOptimize(Q.data());
  }
  state.counters["quads"] = static_cast<double>(q.F.cols());
}
BENCHMARK(BM_Repairs)->Unit(benchmark::kMillisecond)->UseRealTime();

struct smoother_inputs {
  std::shared_ptr<tolv::mesh::arbi_surf_mesh> ref, mesh;
  tolv::mesh_reg::chain_list none;
  boost::property_tree::ptree options;
};

void make_smoother_inputs(int level, smoother_inputs& in)
{
  tess_test::output_capture quiet;
  const surface& ref = reference(level);
  const surface& q = quads_of_level(0);
  in.ref = tolv::mesh::create_mesh_with_copy<tolv::mesh::arbi_surf_mesh>(ref.V, ref.F, 3);
  in.mesh = tolv::mesh::create_mesh_with_copy<tolv::mesh::arbi_surf_mesh>(q.V, q.F, 4);
  in.options.put("is_fix_bf.value", 1);
  in.options.put("max_iter_num.value", 3);
  in.options.put("only_smooth_iter_num.value", 1);
}

// Phase: classification and the three search trees over the reference of
// level range(0).
void BM_TreeBuild(benchmark::State& state)
{
  smoother_inputs in;
  make_smoother_inputs(static_cast<int>(state.range(0)), in);
  for (auto _ : state) {
    tess_test::output_capture quiet;
    tolv::mesh_reg smoother(in.options, *in.ref, *in.mesh, in.none, in.none);
    smoother.initial();
    smoother.create_search_tree();
  }
  state.counters["ref_faces"] = static_cast<double>(in.ref->faces_num);
}
BENCHMARK(BM_TreeBuild)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

// Phase: three projected and one plain round, reference of level range(0),
// threads range(1) (0: all).
void BM_Smoothing(benchmark::State& state)
{
  smoother_inputs in;
  make_smoother_inputs(static_cast<int>(state.range(0)), in);
  const int threads = threads_of(state, 1);
  omp_set_num_threads(threads);
  tess_test::output_capture quiet;
  tolv::mesh_reg smoother(in.options, *in.ref, *in.mesh, in.none, in.none);
  smoother.initial();
  smoother.create_search_tree();
  const dmat start = *in.mesh->verts;
  for (auto _ : state) {
    *in.mesh->verts = start;
    smoother.smooth_quad_mesh();
    smoother.only_smooth();
  }
  quiet.stop();
  state.counters["quads"] = static_cast<double>(in.mesh->faces_num);
  state.counters["threads"] = threads;
}
BENCHMARK(BM_Smoothing)->ArgsProduct({{0, 1, 2}, {1, 0}})->Unit(benchmark::kMillisecond)->UseRealTime();

// Phase: local quality improvement on the displaced quads.
void BM_LocalQuality(benchmark::State& state)
{
  const surface& q = quads_of_level(0);
  for (auto _ : state) {
    dmat V = q.V;
    tolv::morse::improve_local_quality(0.1, {}, V, q.F);
    benchmark::DoNotOptimize(V.data());
  }
  state.counters["quads"] = static_cast<double>(q.F.cols());
}
BENCHMARK(BM_LocalQuality)->Unit(benchmark::kMillisecond)->UseRealTime();

int write_quads(const std::string& folder)
{
  for (int level = 0; level <= 2; ++level) {
    const std::string name = folder + "/dragon_quads_s" + std::to_string(level) + ".off";
    const surface& q = quads_of_level(level);
    if (tolv::io::mesh_writer::write(name, q.V, q.F, 4) != 0) return 1;
    std::cout << name << ": " << q.F.cols() << " quads" << std::endl;
  }
  return 0;
}

int split_file(const std::string& in, const std::string& out)
{
  surface t;
  idmat FS;
  if (tolv::io::mesh_reader::read(in, t.V, t.F, FS) != 0 || t.F.size() % 3 != 0) return 1;
  t.F.resize(3, t.F.size() / 3);
  const surface q = split_into_quads(t);
  return tolv::io::mesh_writer::write(out, q.V, q.F, 4);
}

int print_quality(const std::string& file)
{
  dmat V;
  idmat F, FS;
  {
    tess_test::output_capture quiet;
    if (tolv::io::mesh_reader::read(file, V, F, FS) != 0) return 1;
  }
  std::vector<double> sj(F.size() / 4);
  tolv::mesh::cal_quad_mesh_sj(V, F, sj);
  double low = 1, sum = 0;
  for (const double v : sj) low = std::min(low, v), sum += v;
  std::cout << file << ": " << sj.size() << " quads, scaled Jacobian min " << low << " mean "
            << sum / static_cast<double>(sj.size()) << std::endl;
  return 0;
}

}  // namespace

int main(int argc, char** argv)
{
  if (argc >= 3 && std::string(argv[1]) == "write") return write_quads(argv[2]);
  if (argc >= 4 && std::string(argv[1]) == "split") return split_file(argv[2], argv[3]);
  if (argc >= 3 && std::string(argv[1]) == "quality") return print_quality(argv[2]);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
