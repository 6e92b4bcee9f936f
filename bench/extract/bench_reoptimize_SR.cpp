// reoptimize_SR on square regions of about 1k, 10k and 100k vertices cut
// from a wavy (jittered) planar grid with eight vertices per unit of the
// parameter, split boundary all round, the axis frame and the scalar
// cos(pi x) cos(pi y) (halved inside, as a start off the solution). Counters: Gauss-Newton steps and conjugate-gradient
// iterations per step, read from PETSc's -ksp_converged_reason lines (set in
// PETSC_OPTIONS before the first solve).
#include <benchmark/benchmark.h>

#include <boost/property_tree/ptree.hpp>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>

#include "extract/reoptimize_SR.hpp"
#include "geometry/mesh_calculate.hpp"
#include "tests/support/capture.hpp"
#include "tests/support/mesh_fixtures.hpp"
#include "mesh/vec3.hpp"

namespace {

using tolv::dmat;

const bool petsc_reasons = setenv("PETSC_OPTIONS", "-ksp_converged_reason", 0) == 0;

void BM_ReoptimizeSR(benchmark::State& state)
{
  const size_t m = size_t(state.range(0));  // cells per side
  const auto mesh = tess_test::planar_grid(m, m, 1.0 / 8.0, 0.2, 5);
  const size_t nf = mesh->faces_num;
  dmat F(6, long(nf)), N, L;
  for (size_t f = 0; f < nf; ++f) F(0, f) = F(4, f) = 1.0;
  pelmora::matrix::matrix<unsigned long> J(1, long(mesh->halfedges_num));
  tolv::mesh::define_face_local_crossframe(*mesh, L);
  std::vector<size_t> split;
  for (size_t e = 0; e < mesh->edges_num; ++e)
    if (mesh->halfedge_face[2 * e] == tolv::mesh::INVALID_ID ||
        mesh->halfedge_face[2 * e + 1] == tolv::mesh::INVALID_ID)
      split.insert(split.end(), {mesh->halfedge_target[2 * e + 1], mesh->halfedge_target[2 * e]});
  // The exact field on the split boundary, half of it inside.
  std::vector<double> start(mesh->verts_num);
  for (size_t v = 0; v < mesh->verts_num; ++v) {
    const double f = std::cos(tolv::pi * (*mesh->verts)(0, v)) * std::cos(tolv::pi * (*mesh->verts)(1, v));
    start[v] = (mesh->vert_flag[v] & tolv::mesh::BOUNDARY_FLAG) ? f : 0.5 * f;
  }
  const boost::property_tree::ptree pt;
  std::string log;
  for (auto _ : state) {
    std::vector<double> scalar = start;
    tess_test::output_capture capture;
    if (tolv::morse::reoptimize_SR(pt, *mesh, J, {}, F, N, L, split, scalar) != 0) state.SkipWithError("failed");
    log = capture.out();
  }
  size_t steps = 0, cg = 0;
  std::istringstream lines(log);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.find("Linear solve") == std::string::npos) continue;
    ++steps;
    cg += std::stoul(line.substr(line.find_last_of(' ') + 1));
  }
  state.counters["verts"] = double(mesh->verts_num);
  state.counters["gn_steps"] = double(steps);
  state.counters["cg_per_step"] = steps ? double(cg) / double(steps) : 0.0;
  (void)petsc_reasons;
}

BENCHMARK(BM_ReoptimizeSR)->Arg(32)->Arg(96)->Arg(320)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
