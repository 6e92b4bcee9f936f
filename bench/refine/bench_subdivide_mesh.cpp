// The program subdivide_mesh on dragon.off + dragon.ff (shared data folder,
// 25k faces) and on that mesh already split 1 -> 4 and 1 -> 16, so the runs
// write 100k, 400k and 1.6M faces. BM_SubdivideMesh/level times the whole
// program (reading the OFF and frame files, splitting, writing an OBJ and a
// frame file); split_s is the in-memory split alone; peak_MB the process's
// peak resident memory during the last run (its inputs included).
#include <benchmark/benchmark.h>

#include <boost/property_tree/ptree.hpp>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "frame/read_frame.hpp"
#include "mesh/mesh_reader_tolv.hpp"
#include "refine/subdivide_mesh.hpp"
#include "tests/support/capture.hpp"
#include "tests/support/memory.hpp"
#include "tests/support/mesh_fixtures.hpp"

namespace {

using tolv::dmat;
using tolv::idmat;

const std::string fields_dir = std::string(TESS_SHARED_DATA_DIR) + "/fields/";

// A fresh folder for one benchmark's files, removed with the object.
struct scratch_dir {
  std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("bench_subdivide_mesh_" + std::to_string(getpid()));
  scratch_dir() { std::filesystem::create_directories(path); }
  ~scratch_dir() { std::filesystem::remove_all(path); }
  std::string file(const std::string& name) const { return (path / name).string(); }
};

// Dragon split `level` times, written to dir as in.off / in.ff.
bool write_input(int level, const scratch_dir& dir, tess_test::mesh_with_field& m)
{
  dmat V;
  idmat F, FS;
  size_t n_sym = 0;
  if (tolv::io::mesh_reader::read(fields_dir + "dragon.off", V, F, FS) != 0) return false;
  if (tolv::surf_frame::read_vector_field_frame(fields_dir + "dragon.ff", m.frames, n_sym) != 0) return false;
  m.verts.assign(V.data(), V.data() + V.size());
  m.faces.assign(F.data(), F.data() + F.size());
  for (int i = 0; i < level; ++i) tolv::morse::split_faces_1to4(m.verts, m.faces, m.frames, m.verts, m.faces, m.frames);
  return tess_test::write_mesh_with_field(m, dir.file("in.off"), dir.file("in.ff"));
}

void BM_SubdivideMesh(benchmark::State& state)
{
  scratch_dir dir;
  tess_test::mesh_with_field m;
  if (!write_input(static_cast<int>(state.range(0)), dir, m)) {
    state.SkipWithError("dragon.off / dragon.ff not found in the shared data folder");
    return;
  }
  boost::property_tree::ptree pt;
  pt.put("in_mesh.value", dir.file("in.off"));
  pt.put("in_ff.value", dir.file("in.ff"));
  pt.put("out_mesh.value", dir.file("out.obj"));
  pt.put("out_ff.value", dir.file("out.ff"));
  long peak = 0;
  double split_s = 0;
  for (auto _ : state) {
    tess_test::reset_peak();
    tess_test::output_capture quiet;
    const int code = tolv::morse::subdivide_mesh(pt);
    quiet.stop();
    peak = tess_test::status_kb("VmHWM:");
    if (code != 0) state.SkipWithError("subdivide_mesh failed");

    state.PauseTiming();
    tess_test::mesh_with_field s;
    const auto t0 = std::chrono::steady_clock::now();
    tolv::morse::split_faces_1to4(m.verts, m.faces, m.frames, s.verts, s.faces, s.frames);
    split_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.ResumeTiming();
  }
  state.counters["in_faces"] = static_cast<double>(m.nf());
  state.counters["out_faces"] = static_cast<double>(4 * m.nf());
  state.counters["split_s"] = split_s;
  state.counters["peak_MB"] = static_cast<double>(peak) / 1024;
}
BENCHMARK(BM_SubdivideMesh)->DenseRange(0, 2, 1)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
