// The periodic-field solver on a real mesh and field (dragon.off + dragon.ff
// from the shared data folder, 25k faces) and on that mesh subdivided 1 -> 4
// and 1 -> 16; every child face keeps its parent's frame.
//
//   bench_psi_simple                        the Google Benchmark runs (levels 0, 1, 2)
//   bench_psi_simple write <folder> [max]   writes dragon_s<k>.off / .ff for
//                                           k = 0 .. max (default 2), for runs of
//                                           the program under /usr/bin/time -v
//                                           (scripts/bench_psi_simple.sh)
//
// Counters: faces, the solver's own phase times (eigen start, each nonlinear
// pass) and the Gauss-Newton iterations, parsed from its progress lines.
#include <benchmark/benchmark.h>

#include <boost/property_tree/ptree.hpp>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "frame/read_frame.hpp"
#include "frame/write_frame.hpp"
#include "mesh/mesh_factory.hpp"
#include "mesh/mesh_reader_tolv.hpp"
#include "mesh/mesh_writer_tolv.hpp"
#include "tests/support/capture.hpp"
#include "tests/support/mesh_fixtures.hpp"
#include "psi/build_psi_simple.hpp"
#include "refine/subdivide_mesh.hpp"

namespace {

using tolv::dmat;
using tolv::idmat;

using mesh_field = tess_test::mesh_with_field;

const std::string dragon_dir = std::string(TESS_SHARED_DATA_DIR) + "/fields/";

// The mesh split 1 -> 4 by the program subdivide_mesh's split.
mesh_field subdivided(const mesh_field& m)
{
  mesh_field s;
  tolv::morse::split_faces_1to4(m.verts, m.faces, m.frames, s.verts, s.faces, s.frames);
  return s;
}

bool load_dragon(mesh_field& m)
{
  dmat V;
  idmat F, FS;
  size_t n_sym = 0;
  if (tolv::io::mesh_reader::read(dragon_dir + "dragon.off", V, F, FS) != 0) return false;
  if (tolv::surf_frame::read_vector_field_frame(dragon_dir + "dragon.ff", m.frames, n_sym) != 0) return false;
  m.verts.assign(V.data(), V.data() + V.size());
  m.faces.assign(F.data(), F.data() + F.size());
  return true;
}

bool dragon_at_level(int level, mesh_field& m)
{
  if (!load_dragon(m)) return false;
  for (int i = 0; i < level; ++i) m = subdivided(m);
  return true;
}

// Sum of the values on the lines that start with label.
double sum_after(const std::string& log, const std::string& label, size_t& count)
{
  double sum = 0;
  count = 0;
  for (size_t at = log.find(label); at != std::string::npos; at = log.find(label, at + 1)) {
    sum += std::strtod(log.c_str() + at + label.size(), nullptr);
    ++count;
  }
  return sum;
}

void BM_PsiSimpleDragon(benchmark::State& state)
{
  mesh_field m;
  if (!dragon_at_level(static_cast<int>(state.range(0)), m)) {
    state.SkipWithError("dragon.off / dragon.ff not found in the shared data folder");
    return;
  }
  const auto mesh = tolv::mesh::create_mesh_with_vec<tolv::tri_mesh>(m.verts, m.faces, 3);
  if (!mesh) {
    state.SkipWithError("mesh not created");
    return;
  }
  const idmat no_features;
  boost::property_tree::ptree pt;
  std::string log;
  for (auto _ : state) {
    dmat psi, uv;
    tess_test::output_capture capture;
    if (tolv::morse::build_psi_simple(pt, *mesh, no_features, m.frames, psi, uv, tolv::morse::PSI_FULL) != 0) {
      state.SkipWithError("solver failed");
      return;
    }
    log = capture.out() + capture.err();
  }
  size_t n = 0, passes = 0;
  state.counters["faces"] = static_cast<double>(m.faces.size() / 3);
  state.counters["eigen_s"] = sum_after(log, "-- time of eigen start: ", n);
  state.counters["passes_s"] = sum_after(log, "-- time of nonlinear pass: ", passes);
  // Table rows are "  <iteration> ..." lines after the header.
  size_t rows = 0;
  std::istringstream lines(log.substr(log.find("GN-Iter") == std::string::npos ? log.size() : log.find("GN-Iter")));
  for (std::string line; std::getline(lines, line);)
    if (line.size() > 2 && line[0] == ' ' && line[1] == ' ' && std::isdigit(static_cast<unsigned char>(line[2])))
      ++rows;
  state.counters["gn_steps"] = static_cast<double>(rows > passes ? rows - passes : 0);
}
BENCHMARK(BM_PsiSimpleDragon)->DenseRange(0, 2)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

int write_levels(const std::string& folder, int max_level)
{
  mesh_field m;
  if (!load_dragon(m)) {
    std::cerr << "dragon.off / dragon.ff not found in " << dragon_dir << std::endl;
    return 1;
  }
  for (int level = 0; level <= max_level; ++level) {
    if (level > 0) m = subdivided(m);
    dmat V(3, static_cast<long>(m.verts.size() / 3));
    for (size_t i = 0; i < m.verts.size(); ++i) V(static_cast<long>(i)) = m.verts[i];
    idmat F(3, static_cast<long>(m.faces.size() / 3));
    for (size_t i = 0; i < m.faces.size(); ++i) F(static_cast<long>(i)) = m.faces[i];
    const std::string base = folder + "/dragon_s" + std::to_string(level);
    if (tolv::io::mesh_writer::write(base + ".off", V, F, 3) != 0 ||
        tolv::surf_frame::write_face_frame(base + ".ff", m.frames, 4) != 0)
      return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv)
{
  if (argc >= 3 && std::string(argv[1]) == "write") return write_levels(argv[2], argc >= 4 ? std::atoi(argv[3]) : 2);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
