// Periodic global parameterisation, node constraints and dual patches on
// planar grids of n x n squares (2 n^2 triangles).
#include <benchmark/benchmark.h>

#include <boost/property_tree/ptree.hpp>

#include <cmath>
#include <cstdio>
#include <iostream>
#include <string>
#include <unistd.h>

#include "mesh/mesh_writer_tolv.hpp"
#include "psi/extract_dual.hpp"
#include "psi/msc_rot.hpp"
#include "psi/make_node_cons.hpp"
#include "psi/pgp.hpp"
#include "tests/psi/psi_fixtures.hpp"
#include "tests/support/capture.hpp"
#include "mesh/vec3.hpp"

namespace {

using tolv::dmat;
namespace morse = tolv::morse;

// Writes h into rows 0 and 4 of each face's column and touches no other entry; every benchmark
// here calls it with h = 3.0, so every face gets the same frame.
dmat constant_frames(size_t nf, double h)
{
  dmat F(6, long(nf));
  for (size_t f = 0; f < nf; ++f) F(0, f) = F(4, f) = h;
  return F;
}

// The process id keeps the temporary files of concurrent runs apart, e.g. pid 1234 and "grid.off"
// give /tmp/bench_pgp_1234_grid.off.
std::string temp_name(const char* what) { return "/tmp/bench_pgp_" + std::to_string(::getpid()) + "_" + what; }

// Edge rotations and the smoothness residuals of one grid.
void BM_PgpEnergy(benchmark::State& state)
{
  tess_test::output_capture quiet;  // progress lines are not measured
  const size_t n = size_t(state.range(0));
  auto mesh = psi_test::planar_grid(n, n, 1.0, 0.2);
  const dmat F = constant_frames(mesh->faces_num, 3.0);
  std::vector<char> et, vt;
  psi_test::idmat J;
  morse::vert_face_align vf_ref;
  // The classification and the edge differences are built once, outside the timed loop, so each
  // iteration times only the rotations and the smoothness functions.
  morse::cal_base_data(boost::property_tree::ptree(), *mesh, psi_test::idmat(), F, et, vt, J, vf_ref);
  dmat duv, R;
  std::vector<size_t> ref;
  // Every edge gets the tag 'o', one entry per edge.
  morse::build_edges_duv(*mesh, J, std::vector<char>(mesh->edges_num, 'o'), F, duv, ref);
  for (auto _ : state) {
    morse::build_pgp_edges_rot(*mesh, duv, ref, vf_ref, R);
    // A fresh function pointer and omega each iteration, so no state from the previous pass is
    // reused.
    morse::psi_func_ptr fs;
    double omega = 0;
    morse::build_pgp_smooth_func(*mesh, R, fs, omega);
    benchmark::DoNotOptimize(fs);
  }
  state.counters["vertices"] = double(mesh->verts_num);
}
BENCHMARK(BM_PgpEnergy)->Arg(100)->Arg(300)->Unit(benchmark::kMillisecond);

// The whole solve: classification, energies, eigenvector start, passes.
void BM_PgpSolve(benchmark::State& state)
{
  tess_test::output_capture quiet;  // progress lines are not measured
  const size_t n = size_t(state.range(0));
  auto mesh = psi_test::planar_grid(n, n, 1.0, 0.2);
  const dmat F = constant_frames(mesh->faces_num, 3.0);
  boost::property_tree::ptree pt;
  pt.put("in_ff.value", temp_name("grid.ff"));
  // range(1) sets max_iter, so each grid size runs once with 0 and once with 5.
  pt.put("max_iter.value", std::to_string(state.range(1)));
  dmat X;
  for (auto _ : state) {
    if (morse::build_pgp(pt, *mesh, F, X) != 0) state.SkipWithError("build_pgp failed");
  }
  // Only the in_ff name with "-correct.ff" appended is removed here.
  std::remove(temp_name("grid.ff-correct.ff").c_str());
  state.counters["vertices"] = double(mesh->verts_num);
}
BENCHMARK(BM_PgpSolve)->Args({50, 0})->Args({50, 5})->Args({100, 0})->Args({100, 5})->Unit(benchmark::kMillisecond);

// Node constraints corner to corner: reading, graph, shortest path, files.
void BM_NodeCons(benchmark::State& state)
{
  tess_test::output_capture quiet;  // progress lines are not measured
  const size_t n = size_t(state.range(0));
  auto mesh = psi_test::planar_grid(n, n, 1.0, 0.2);
  // Copies the face indices element by element in storage order into a 3 x faces matrix for the
  // writer.
  pelmora::matrix::matrix<unsigned long> ids(3, long(mesh->faces_num));
  for (long i = 0; i < ids.size(); ++i) ids(i) = (*mesh->faces)(i);
  const std::string off = temp_name("grid.off"), cons = temp_name("grid.cons");
  tolv::io::mesh_writer::write(off, *mesh->verts, ids, 3);
  boost::property_tree::ptree pt;
  pt.put("in_mesh.value", off);
  // The path runs from vertex 0 to the last vertex id, verts_num - 1.
  pt.put("node_start.value", "0");
  pt.put("node_end.value", std::to_string(mesh->verts_num - 1));
  pt.put("out_cons.value", cons);
  for (auto _ : state) {
    if (morse::make_node_cons(pt) != 0) state.SkipWithError("make_node_cons failed");
  }
  // Removes the mesh file, the constraint file and the constraint name with "cc.vtk" appended.
  for (const std::string& f : {off, cons, cons + "cc.vtk"}) std::remove(f.c_str());
  state.counters["vertices"] = double(mesh->verts_num);
}
BENCHMARK(BM_NodeCons)->Arg(100)->Arg(300)->Unit(benchmark::kMillisecond);

// Face labels of the field cos(pi x / 3) cos(pi y / 3): one patch per
// integer point.
void BM_ExtractDual(benchmark::State& state)
{
  tess_test::output_capture quiet;  // progress lines are not measured
  const size_t n = size_t(state.range(0));
  auto mesh = psi_test::planar_grid(n, n, 1.0, 0.2);
  // Only row 0 of psi is filled below.
  dmat psi(4, long(mesh->verts_num));
  for (size_t v = 0; v < mesh->verts_num; ++v) {
    // Reads vertex v at offset 3 v, which relies on the vertices being stored as consecutive x, y,
    // z triples.
    const double* p = mesh->verts->data() + 3 * v;
    // At x = 1.5 the first factor is cos(pi / 2) = 0, so zero lines lie halfway between the
    // multiples of 3.
    psi(0, v) = std::cos(tolv::pi * p[0] / 3) * std::cos(tolv::pi * p[1] / 3);
  }
  std::vector<size_t> labels;
  for (auto _ : state) {
    morse::extract_dual(*mesh, psi, labels);
    benchmark::DoNotOptimize(labels.data());
  }
  state.counters["faces"] = double(mesh->faces_num);
}
BENCHMARK(BM_ExtractDual)->Arg(100)->Arg(300)->Unit(benchmark::kMillisecond);

}  // namespace
