// The regular-region quad extractor on dragon (shared data folder, 25k
// faces) and on dragon subdivided 1 -> 4 and 1 -> 16, as written by
// `bench_psi_simple write out/bench_psi 2` (run it first; levels whose files
// are missing are skipped).
//
// Two parameterisations per level (second argument):
// 1 real: the spanning-tree parameterisation (param/global_mst_param.hpp) of
//   the level's own periodic field, dragon_s<k>.uv and .ff as written by
//   scripts/bench_psi_simple.sh (skipped when missing);
// 0 projected, in the per-face form: the vertex positions projected on the xy
//   plane at a quad size of the base mesh's mean edge length (the same on
//   every level, so the quads stay and the faces grow), rounded to multiples
//   of 2^-20, each face's chart turned by a random quarter turn and shifted
//   by a random integer vector (exact, so seams match bit for bit). Faces
//   whose projection folds (about 60% of dragon's) form the singular region,
//   so the rim paths are many.
//
// Timed: the region marking (cal_hedges_flag), the integer points (qv, hv),
// the port tracing (trace_ports_simple + get_ports_parent), the quads
// (extract_quads_simple), the bounding paths and the whole run.
#include <benchmark/benchmark.h>

#include <boost/property_tree/ptree.hpp>

#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "extract/cal_hedges_flag.hpp"
#include "extract/quad_ext.hpp"
#include "frame/read_frame.hpp"
#include "geometry/mesh_measure.hpp"
#include "geometry/predicates.hpp"
#include "matrix/matrix_file.hpp"
#include "mesh/mesh_factory.hpp"
#include "mesh/set_mesh_edge_type.hpp"
#include "param/global_mst_param.hpp"
#include "psi/base_data.hpp"
#include "tests/support/capture.hpp"
#include "tests/support/mesh_fixtures.hpp"

namespace {

using tolv::dmat;
using tolv::idmat;
using tolv::tri_mesh;

struct input {
  std::shared_ptr<tri_mesh> mesh;
  dmat cut_uv;
  idmat cut_faces;
  std::vector<char> edge_type, vert_type, face_flag0;  // face flags before the marking
  std::vector<char> face_flag, hedge_flag;             // after it
  boost::property_tree::ptree pt;
};

double quad_size = 0;  // from level 0

void projected_parameterisation(int level, input& in);

// The level's periodic field through the spanning-tree parameterisation.
bool real_parameterisation(const std::string& base, input& in)
{
  dmat frames, uv, X;
  size_t n_sym = 0;
  tess_test::output_capture quiet;
  const boost::property_tree::ptree pt;
  return tolv::surf_frame::read_vector_field_frame(base + ".ff", frames, n_sym) == 0 &&
         tolv::io::read_matrix_with_binary(base + ".uv", uv) == 0 &&
         tolv::morse::global_mst_param(pt, *in.mesh, idmat(2, 0), frames, uv, in.cut_uv, in.cut_faces, X) == 0;
}

const input* load(int level, bool real)
{
  static std::map<std::pair<int, bool>, std::unique_ptr<input>> cache;
  auto it = cache.find({level, real});
  if (it != cache.end()) return it->second.get();
  cache[{level, real}] = nullptr;
  const std::string base = std::string(TESS_BENCH_PSI_DIR) + "/dragon_s" + std::to_string(level);
  if (!std::ifstream(base + ".off").good()) return nullptr;
  if (!real && level > 0 && load(0, false) == nullptr) return nullptr;
  auto in = std::make_unique<input>();
  {
    tess_test::output_capture quiet;
    in->mesh = tolv::mesh::create_mesh<tri_mesh>(base + ".off");
  }
  if (!in->mesh) return nullptr;
  const tri_mesh& m = *in->mesh;
  if (real) {
    if (!real_parameterisation(base, *in)) return nullptr;
  } else {
    projected_parameterisation(level, *in);
  }
  tolv::surf_feature::set_mesh_edge_type(m, idmat(2, 0), in->edge_type);
  tolv::morse::set_vert_type(m, in->edge_type, 100.0, in->vert_type);
  tolv::morse::cal_faces_flag(in->cut_uv, in->cut_faces, in->face_flag0);
  in->face_flag = in->face_flag0;
  tolv::morse::cal_hedges_flag(m, in->cut_uv, in->cut_faces, idmat(2, 0), in->face_flag, in->hedge_flag);
  return (cache[{level, real}] = std::move(in)).get();
}

// Per-face charts from the xy projection (see the top of the file).
void projected_parameterisation(int level, input& in)
{
  const tri_mesh& m = *in.mesh;
  const dmat& V = *m.verts;
  if (level == 0) quad_size = tolv::mesh::average_edge_length(V, *m.faces, 3);
  const size_t nf = m.faces_num;
  in.cut_uv = dmat(2, 3 * nf);
  in.cut_faces = idmat(3, nf);
  tess_test::lcg rng(17);
  for (size_t f = 0; f < nf; ++f) {
    const size_t k = rng.next() % 4;
    const double t[2] = {double(int(rng.next() % 2049) - 1024), double(int(rng.next() % 2049) - 1024)};
    for (size_t c = 0; c < 3; ++c) {
      const size_t v = (*m.faces)(3 * f + c);
      const double uv[2] = {std::ldexp(std::round(std::ldexp(V(0, v) / quad_size, 20)), -20),
                            std::ldexp(std::round(std::ldexp(V(1, v) / quad_size, 20)), -20)};
      double out[2];
      tess_test::turn2(k, uv, out);
      in.cut_uv(0, 3 * f + c) = out[0] + t[0];
      in.cut_uv(1, 3 * f + c) = out[1] + t[1];
      in.cut_faces(c, f) = 3 * f + c;
    }
  }
}

double singular_share(const input& in)
{
  size_t n = 0;
  for (char f : in.face_flag) n += f == 1;
  return double(n) / double(in.face_flag.size());
}

tolv::morse::quad_ext make(const input& in)
{
  return tolv::morse::quad_ext(in.pt, *in.mesh, in.edge_type, in.vert_type, in.cut_uv, in.cut_faces, in.face_flag,
                               in.hedge_flag);
}

#define TESS_LOAD(state, in)                                                             \
  const input* in = load(static_cast<int>(state.range(0)), state.range(1) == 1);         \
  if (in == nullptr) {                                                                   \
    state.SkipWithError("out/bench_psi files missing: run scripts/bench_psi_simple.sh"); \
    return;                                                                              \
  }                                                                                      \
  state.counters["faces"] = static_cast<double>(in->mesh->faces_num);                    \
  state.counters["singular"] = singular_share(*in)

void BM_cal_hedges_flag(benchmark::State& state)
{
  TESS_LOAD(state, in);
  std::vector<char> face_flag, hedge_flag;
  for (auto _ : state) {
    face_flag = in->face_flag0;
    tolv::morse::cal_hedges_flag(*in->mesh, in->cut_uv, in->cut_faces, idmat(2, 0), face_flag, hedge_flag);
    benchmark::DoNotOptimize(hedge_flag.data());
  }
}

// One phase timed per iteration; the steps before it run untimed.
enum phase { QV, HV, PORTS, QUADS, PATHS, RUN };

void BM_phase(benchmark::State& state, phase which)
{
  TESS_LOAD(state, in);
  exactinit();
  size_t quads = 0, paths = 0;
  for (auto _ : state) {
    state.PauseTiming();
    tess_test::output_capture quiet;
    auto qe = make(*in);
    qe.calculate_hedges_trans();
    if (which > QV && which != RUN) qe.extract_qv();
    if (which > HV && which != RUN) qe.extract_hv();
    if (which > PORTS && which != RUN) qe.trace_ports_simple(), qe.get_ports_parent();
    if (which > QUADS && which != RUN) qe.extract_quads_simple();
    std::vector<size_t> ends;
    std::vector<std::vector<tolv::morse::edge_point>> traced;
    state.ResumeTiming();
    switch (which) {
      case QV:
        qe.extract_qv();
        break;
      case HV:
        qe.extract_hv();
        break;
      case PORTS:
        qe.trace_ports_simple(), qe.get_ports_parent();
        break;
      case QUADS:
        qe.extract_quads_simple();
        break;
      case PATHS:
        qe.get_inner_bound_paths(ends, traced);
        break;
      case RUN:
        qe.run();
        qe.get_inner_bound_paths(ends, traced);
        break;
    }
    state.PauseTiming();
    quads = qe.quads.size() / 4;
    paths = traced.size();
    state.ResumeTiming();
  }
  if (which >= QUADS) state.counters["quads"] = static_cast<double>(quads);
  if (which >= PATHS) state.counters["paths"] = static_cast<double>(paths);
}

}  // namespace

BENCHMARK(BM_cal_hedges_flag)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_phase, extract_qv, QV)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_phase, extract_hv, HV)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_phase, port_tracing, PORTS)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_phase, quads, QUADS)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_phase, bounding_paths, PATHS)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_phase, run_and_paths, RUN)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMillisecond);
