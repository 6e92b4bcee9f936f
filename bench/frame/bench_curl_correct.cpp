// Curl correction throughput on a planar grid of n x n squares (2 n^2 faces)
// carrying a perturbed gradient field: the half-edge frames, gradients and
// energy terms alone, and the whole correction with the optimiser.
#include <benchmark/benchmark.h>

#include <boost/property_tree/ptree.hpp>

#include <iostream>

#include "frame/curl_correct.hpp"
#include "frame/curl_energy.hpp"
#include "frame/face_curl_correct.hpp"
#include "frame/hedge_frame.hpp"
#include "geometry/mesh_calculate.hpp"
#include "tests/frame/curl_fixtures.hpp"
#include "tests/support/capture.hpp"

namespace cc = tolv::morse;
using namespace frame_test;

namespace {

// Times only the setup of the correction on an n x n grid (n from the argument): half-edge frames,
// the deformation matrix, gradients and sizes, and the four energy terms, with no optimiser run.
// Each step feeds the next: H and index from the first call are read by every energy builder, and
// L must exist before cal_deform_mat.
void BM_HalfEdgeFramesAndTerms(benchmark::State& state)
{
  const smooth_map_field field = smooth_map_grid(state.range(0), state.range(0));
  const tri_mesh& mesh = *field.mesh;
  // Every edge starts as 'o' and is turned to 'b' when either of its half-edges (2e and 2e + 1)
  // has no face, so only the grid's rim edges are 'b'.
  std::vector<char> types(mesh.edges_num, 'o');
  for (size_t e = 0; e < mesh.edges_num; ++e)
    if (mesh.halfedge_face[2 * e] == tolv::mesh::INVALID_ID || mesh.halfedge_face[2 * e + 1] == tolv::mesh::INVALID_ID)
      types[e] = 'b';
  tess_test::output_capture quiet;
  for (auto _ : state) {
    // The outputs are declared inside the loop so that each iteration starts from empty matrices,
    // as a first call would.
    dmat H, L, D, G, S;
    imat index;
    std::vector<std::pair<size_t, size_t>> pairs;
    cc::trans_face_ff_to_hedge(mesh, types, field.perturbed, H, index, pairs);
    // Two unknowns per edge; a 100 x 100 grid has 3 * 100^2 + 2 * 100 = 30 200 edges, so 60 400
    // unknowns.
    const size_t nvars = 2 * mesh.edges_num;
    tolv::mesh::define_face_local_crossframe(mesh, L);
    cc::cal_deform_mat(mesh, L, D);
    cc::trans_edge_ff_to_grad_and_size(mesh, H, L, G, S);
    cc::func_ptr curl, reg, aniso, lap;
    cc::build_curl_free_energy(nvars, mesh, L, D, field.perturbed, H, index, G, curl);
    cc::build_size_reg_energy(nvars, index, S, reg);
    cc::build_aniso_energy(nvars, index, S, aniso);
    cc::build_edge_lap_energy(nvars, mesh, types, index, H, lap);
    // Using the last built term keeps the compiler from dropping the loop's work.
    benchmark::DoNotOptimize(lap.get());
  }
  // Items are faces, so the report gives faces per second; n = 100 gives 20 000 faces per
  // iteration.
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(mesh.faces_num));
}

// The whole edge-based correction with its optimiser; imat() passes an empty matrix as the third
// input.
void BM_CurlCorrect(benchmark::State& state)
{
  const smooth_map_field field = smooth_map_grid(state.range(0), state.range(0));
  const boost::property_tree::ptree options;
  dmat out;
  tess_test::output_capture quiet;
  for (auto _ : state)
    benchmark::DoNotOptimize(cc::curl_correct_with_edge(options, *field.mesh, imat(), field.perturbed, out));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(field.mesh->faces_num));
}

void BM_FaceCurlCorrect(benchmark::State& state)
{
  const smooth_map_field field = smooth_map_grid(state.range(0), state.range(0));
  const boost::property_tree::ptree options;
  dmat out;
  tess_test::output_capture quiet;
  // The face-based correction on the same grids, for comparison with the edge-based one.
  for (auto _ : state) benchmark::DoNotOptimize(cc::curl_correct(options, *field.mesh, field.perturbed, out));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(field.mesh->faces_num));
}

}  // namespace

BENCHMARK(BM_HalfEdgeFramesAndTerms)->Arg(100)->Arg(300)->Unit(benchmark::kMillisecond);
// One iteration each, since every run includes a full optimisation.
BENCHMARK(BM_CurlCorrect)->Arg(100)->Arg(300)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FaceCurlCorrect)->Arg(100)->Arg(300)->Iterations(1)->Unit(benchmark::kMillisecond);
