// Mesh splitter benchmarks.
// - BM_CdtPolygon / BM_EarClip: one polygon of n = 4..12 vertices.
// - BM_SplitChords/level: run on dragon.off (shared data folder, 25k faces)
//   subdivided `level` times 1 -> 4, every face with its own chart, chords
//   across about 10 % of the faces: the cleaning with the split vertices,
//   the re-triangulation and the split-mesh test timed apart; peak_MB, the
//   process's peak resident memory during the last iteration (inputs
//   included).
// - BM_SplitSR/level: run and refine_and_extract_SR (eps 0.5) with loops
//   around vertices at least four rings apart.
// "report" instead of benchmark arguments prints, per mesh and field of the
// shared fields folder, the chord and loop figures of one run each on the
// cut mesh of the spanning-tree parameterisation.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <fstream>
#include <iostream>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "geometry/predicates.hpp"
#include "mesh/mesh_reader_tolv.hpp"
#include "param/global_mst_param.hpp"
#include "psi/build_psi_simple.hpp"
#include "refine/split_mesh_with_paths.hpp"
#include "refine/split_polygon.hpp"
#include "refine/subdivide_mesh.hpp"
#include "tests/support/capture.hpp"
#include "tests/support/memory.hpp"
#include "tests/support/mesh_fixtures.hpp"
#include "tests/support/split_paths.hpp"
#include "mesh/vec3.hpp"

namespace {

using tolv::tri_mesh;
using paths_t = std::vector<std::vector<tolv::morse::edge_point>>;
// TESS_SHARED_DATA_DIR is fixed when the program is built, and every mesh, field and .sings file
// read below is looked up in its fields subfolder.
const std::string fields_dir = std::string(TESS_SHARED_DATA_DIR) + "/fields/";

using tess_test::status_kb;

// Resets the peak resident memory to the current size.
void peak_reset() { tess_test::reset_peak(); }

// It uses the steady clock, so changes to the system clock during a run do not show up in a phase
// time; each phase below restarts its own t0 and reads it back through here.
double seconds_since(std::chrono::steady_clock::time_point t0)
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// A polygon of n vertices on a slightly uneven circle, counter-clockwise.
void make_polygon(size_t n, std::vector<size_t>& poly, tolv::morse::polygon_positions& pos)
{
  // The generator is seeded with n, so BM_CdtPolygon and BM_EarClip of the same n start from the
  // same seed.
  tess_test::lcg rng(n);
  for (size_t i = 0; i < n; ++i) {
    // The angle jitter stays under half a step, so the angles keep increasing. For n = 4, vertex 0
    // lies within ±18° and vertex 1 within 72°..108°. The polygon is therefore counter-clockwise
    // and star-shaped around the origin.
    const double a = 2 * tolv::pi * (i + rng.uniform(-0.2, 0.2)) / n, r = rng.uniform(0.8, 1.2);
    pelmora::matrix::matrix<double> p(2, 1);
    p(0) = r * std::cos(a);
    p(1) = r * std::sin(a);
    // Ids start at 100 rather than 0, and pos maps each id to its 2 x 1 point.
    poly.push_back(100 + i);
    pos.emplace(100 + i, p);
  }
}

// Cdt selects the splitter at compile time; everything else, from the polygon to the output
// vector, is shared by both variants.
template <bool Cdt>
void BM_Polygon(benchmark::State& state)
{
  // The exact predicates need their error bounds set up by exactinit before any orientation test.
  exactinit();
  std::vector<size_t> poly, tris;
  tolv::morse::polygon_positions pos;
  make_polygon(static_cast<size_t>(state.range(0)), poly, pos);
  for (auto _ : state) {
    // Clearing tris makes each iteration start from an empty triangle list.
    tris.clear();
    if (Cdt)
      tolv::morse::exact_split_polygon_with_CGAL(poly, pos, tris);
    else
      tolv::morse::exact_split_polygon(poly, pos, tris);
    benchmark::DoNotOptimize(tris.data());
  }
}
void BM_CdtPolygon(benchmark::State& state) { BM_Polygon<true>(state); }
void BM_EarClip(benchmark::State& state) { BM_Polygon<false>(state); }
BENCHMARK(BM_CdtPolygon)->DenseRange(4, 12, 1);
BENCHMARK(BM_EarClip)->DenseRange(4, 12, 1);

// Built once per benchmark and reused by every iteration; each splitter is constructed from the
// mesh and the three chart arrays held here.
struct input {
  std::shared_ptr<tri_mesh> mesh;
  tess_test::face_charts charts;
};

// Reads the OFF file, applies the 1 -> 4 split `level` times, then builds the mesh and its charts.
// Dragon's 25k faces become 100k at level 1 and 400k at level 2. It returns false if the file
// cannot be read or no mesh is built.
bool load(const std::string& off, int level, input& in)
{
  pelmora::matrix::matrix<double> V;
  pelmora::matrix::matrix<size_t> F, FS;
  if (tolv::io::mesh_reader::read(off, V, F, FS) != 0) return false;
  tess_test::mesh_with_field m;
  m.verts.assign(V.data(), V.data() + V.size());
  m.faces.assign(F.data(), F.data() + F.size());
  // Input and output are the same vectors, so each pass splits the previous result; frames stays
  // empty because no field is read here.
  for (int i = 0; i < level; ++i) tolv::morse::split_faces_1to4(m.verts, m.faces, m.frames, m.verts, m.faces, m.frames);
  in.mesh = m.mesh();
  if (!in.mesh) return false;
  in.charts = tess_test::isometric_charts(*in.mesh, 3);
  return true;
}

// A splitter over the input's mesh and charts.
std::unique_ptr<tolv::morse::split_mesh_with_paths> make_splitter(const input& in,
                                                                  const boost::property_tree::ptree& pt,
                                                                  const std::vector<size_t>& ends, const paths_t& paths)
{
  // Each call returns a new splitter, because split() appends to its split_points and the results
  // are left inside it.
  return std::make_unique<tolv::morse::split_mesh_with_paths>(pt, *in.mesh, in.charts.edge_type, in.charts.cut_uv,
                                                              in.charts.cut_faces, ends, paths);
}

// The dragon at the benchmark's level of subdivision.
bool load_dragon(benchmark::State& state, input& in)
{
  // range(0) is the subdivision level, 0..2 per the registrations below.
  if (load(fields_dir + "dragon.off", static_cast<int>(state.range(0)), in)) return true;
  state.SkipWithError("dragon.off not found in the shared data folder");
  return false;
}

// Samples a fraction of the faces with seed 7 and makes one chord per sampled face, in the order
// they are sampled.
paths_t chords(const input& in, double fraction)
{
  paths_t paths;
  const auto faces = tess_test::sample_faces(*in.mesh, fraction, 7);
  for (size_t i = 0; i < faces.size(); ++i)
    paths.push_back(tess_test::face_chord(in.charts, faces[i], i % 3, 0.3 + 0.01 * (i % 7), (i % 3 + 1) % 3, 0.55));
  return paths;
}

// Vertices whose loop comes back empty are skipped. Both ends of a kept loop get the same value,
// i, which is the vertex's index in verts and not in paths.
paths_t loops(const input& in, std::vector<size_t> verts, std::vector<size_t>& ends)
{
  paths_t paths;
  for (size_t i = 0; i < verts.size(); ++i) {
    auto loop = tess_test::vertex_loop(*in.mesh, in.charts, verts[i]);
    if (loop.empty()) continue;
    paths.push_back(std::move(loop));
    ends.insert(ends.end(), {i, i});
  }
  return paths;
}

// One split: seconds of the cleaning with the split vertices, the
// re-triangulation, the split-mesh test; the result code.
struct split_times {
  double points = 0, triangles = 0, test = 0;
  // The code is 0 on success, 1516 when extracting the split edges fails, and 1523 when
  // triangulating or testing fails, so 1523 alone does not tell which of the two failed.
  int code = 0;
};

// After a failure the later phases are not run, but their timers still run. If extract_split_edges
// fails, triangles and test come out near zero.
split_times split(tolv::morse::split_mesh_with_paths& sp, const paths_t& paths)
{
  split_times t;
  exactinit();
  auto t0 = std::chrono::steady_clock::now();
  // One point list per path. The points are appended, so a splitter must not be passed here twice.
  sp.split_points.resize(paths.size());
  for (size_t k = 0; k < paths.size(); ++k)
    for (const auto& p : paths[k]) sp.split_points[k].push_back({p.u, p.v, p.code, p.code % 4 == 3 ? 'f' : 'e'});
  sp.clean_paths();
  if (sp.extract_split_edges() != 0) t.code = 1516;
  t.points = seconds_since(t0);
  t0 = std::chrono::steady_clock::now();
  if (t.code == 0 && sp.triangulate() != 0) t.code = 1523;
  t.triangles = seconds_since(t0);
  t0 = std::chrono::steady_clock::now();
  if (t.code == 0 && sp.test_split_mesh() != 0) t.code = 1523;
  t.test = seconds_since(t0);
  return t;
}

void BM_SplitChords(benchmark::State& state)
{
  input in;
  if (!load_dragon(state, in)) return;
  const paths_t paths = chords(in, 0.1);
  // Every chord gets two ends of its own, numbered 0..2·chords−1, so no two chords share an end;
  // the loops, by contrast, repeat one value per loop.
  std::vector<size_t> ends(2 * paths.size());
  std::iota(ends.begin(), ends.end(), size_t(0));
  boost::property_tree::ptree pt;
  split_times t;
  size_t cut = 0, split_faces = 0;
  long peak = 0;
  for (auto _ : state) {
    // The peak is reset before the splitter is built, so VmHWM covers this iteration's splitter
    // plus the input that is already loaded.
    peak_reset();
    // The splitter is built inside the timed loop, so the benchmark time includes its construction
    // as well as the split.
    auto splitter = make_splitter(in, pt, ends, paths);
    auto& sp = *splitter;
    tess_test::output_capture quiet;
    t = split(sp, paths);
    quiet.stop();
    // VmHWM is reported in kB; it becomes peak_MB by dividing by 1024.
    peak = status_kb("VmHWM:");
    cut = sp.face_split_segs.size();
    // split_faces holds three vertex indices per triangle.
    split_faces = sp.split_faces.size() / 3;
    if (t.code != 0) state.SkipWithError("split failed");
  }
  // All counters except faces and chords come from the last iteration only; they are not averaged.
  state.counters["faces"] = static_cast<double>(in.mesh->faces_num);
  state.counters["chords"] = static_cast<double>(paths.size());
  state.counters["cut_faces"] = static_cast<double>(cut);
  state.counters["split_faces"] = static_cast<double>(split_faces);
  state.counters["points_s"] = t.points;
  state.counters["triangulate_s"] = t.triangles;
  state.counters["test_s"] = t.test;
  state.counters["peak_MB"] = static_cast<double>(peak) / 1024;
}
// Levels 0..2, with a fixed three iterations each, since one level-2 split is already costly.
BENCHMARK(BM_SplitChords)->DenseRange(0, 2, 1)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SplitSR(benchmark::State& state)
{
  input in;
  if (!load_dragon(state, in)) return;
  std::vector<size_t> ends;
  const paths_t paths = loops(in, tess_test::sample_verts(*in.mesh, 3, 10, 5), ends);
  boost::property_tree::ptree pt;
  double run_s = 0, sr_s = 0, tri_s = 0, test_s = 0;
  size_t sr_faces = 0, sr_verts = 0, nsf = 0;
  long peak = 0;
  for (auto _ : state) {
    peak_reset();
    auto splitter = make_splitter(in, pt, ends, paths);
    auto& sp = *splitter;
    // The output containers are declared inside the loop so every extraction starts from empty
    // ones.
    std::unordered_set<size_t> corners;
    std::vector<double> verts, init;
    std::vector<size_t> faces, fl, bound, parent;
    std::unordered_map<size_t, size_t> qv;
    tess_test::output_capture quiet;
    auto t0 = std::chrono::steady_clock::now();
    const split_times t = split(sp, paths);
    // run_s covers the whole split, including the points phase; tri_s and test_s are parts of it.
    run_s = seconds_since(t0);
    tri_s = t.triangles;
    test_s = t.test;
    t0 = std::chrono::steady_clock::now();
    // The extraction runs even when the split failed; both result codes are checked together
    // afterwards.
    const int r =
        sp.refine_and_extract_SR(1, in.charts.frames, corners, verts, faces, fl, bound, parent, init, qv, 0.5);
    sr_s = seconds_since(t0);
    quiet.stop();
    peak = status_kb("VmHWM:");
    sr_faces = faces.size() / 3;
    sr_verts = verts.size() / 3;
    nsf = sp.split_faces.size() / 3;
    if (t.code != 0 || r != 0) state.SkipWithError("split or SR extraction failed");
  }
  state.counters["faces"] = static_cast<double>(in.mesh->faces_num);
  state.counters["loops"] = static_cast<double>(paths.size());
  state.counters["nsf"] = static_cast<double>(nsf);
  state.counters["sr_faces"] = static_cast<double>(sr_faces);
  state.counters["sr_verts"] = static_cast<double>(sr_verts);
  state.counters["run_s"] = run_s;
  state.counters["triangulate_s"] = tri_s;
  // The split-mesh test time is reported under the name mesh_build_s.
  state.counters["mesh_build_s"] = test_s;
  state.counters["sr_s"] = sr_s;
  state.counters["peak_MB"] = static_cast<double>(peak) / 1024;
}
BENCHMARK(BM_SplitSR)->DenseRange(0, 2, 1)->Unit(benchmark::kMillisecond)->Iterations(3);

// The cut mesh of the spanning-tree parameterisation of a mesh and field
// (psi solved in-process), in the form the path makers read; folded marks
// the faces whose chart is clockwise (1) or degenerate (2).
bool parameterise(const std::string& mesh_file, const std::string& ff_file, input& in)
{
  boost::property_tree::ptree pt;
  pt.put("in_mesh.value", mesh_file);
  pt.put("in_ff.value", ff_file);
  pelmora::matrix::matrix<size_t> fl;
  pelmora::matrix::matrix<double> ff, psi, uv, X;
  tess_test::output_capture quiet;
  // Each step returns false as soon as it fails; prepare_init_data is the step that fills in.mesh.
  if (tolv::morse::prepare_init_data(pt, in.mesh, fl, ff) != 0) return false;
  if (tolv::morse::build_psi_simple(pt, *in.mesh, fl, ff, psi, uv, tolv::morse::PSI_FULL) != 0) return false;
  auto& c = in.charts;
  if (tolv::morse::global_mst_param(pt, *in.mesh, fl, ff, uv, c.cut_uv, c.cut_faces, X) != 0) return false;
  const tri_mesh& m = *in.mesh;
  c.frames = ff;
  c.edge_type.assign(m.edges_num, 'o');
  // fl is read as consecutive pairs. A trailing odd entry is ignored, and a pair without an edge
  // between its two vertices changes nothing.
  for (long i = 0; i + 1 < fl.size(); i += 2) {
    const size_t e = m.adj_verts_edge(fl(i), fl(i + 1));
    if (e != tolv::mesh::INVALID_ID) c.edge_type[e] = 'f';
  }
  // An edge whose halfedge_face has no face on either side is a border. This pass comes after the
  // 'f' pass, so a border edge listed in fl still ends as 'b'.
  for (size_t e = 0; e < m.edges_num; ++e)
    if (m.halfedge_face[2 * e] == tolv::mesh::INVALID_ID || m.halfedge_face[2 * e + 1] == tolv::mesh::INVALID_ID)
      c.edge_type[e] = 'b';
  exactinit();
  c.folded.assign(m.faces_num, 0);
  for (size_t f = 0; f < m.faces_num; ++f) {
    // Each face's three uv corners are taken from cut_uv columns. A positive orientation gives 0,
    // a negative one gives 1, and an exact zero gives 2; the sign is exact because exactinit has
    // run.
    const double o =
        orient2d(&c.cut_uv(0, c.cut_faces(0, f)), &c.cut_uv(0, c.cut_faces(1, f)), &c.cut_uv(0, c.cut_faces(2, f)));
    c.folded[f] = o < 0 ? 1 : o == 0 ? 2 : 0;
  }
  return true;
}

// Per mesh and field of the fields folder, on the parameterisation's cut
// mesh: chords across 10 % of the faces (not inside degenerate charts), then
// loops around the singular vertices (or sampled vertices four rings apart).
int report()
{
  // Columns left of the bar describe the chord split and its time; columns right of it describe
  // the loop split and the SR extraction.
  std::printf("%-22s %7s %6s %6s %7s %8s %5s %5s %7s | %5s %7s %8s %8s %6s %4s %6s %6s\n", "mesh+field", "faces",
              "chords", "cut", "s_verts", "s_faces", "fold", "fail", "time_s", "loops", "sr/nsf", "r_faces", "r_verts",
              "border", "fail", "run_s", "sr_s");
  const std::pair<const char*, const char*> pairs[] = {
      {"bumpy.off", "bumpy.ff"},          {"torus.obj", "torus.ff"},
      {"torus.obj", "torus_twosings.ff"}, {"vase.off", "vase.ff"},
      {"lilium.off", "lilium.ff"},        {"eight.off", "eight.ff"},
      {"horsers.off", "horsers.ff"},      {"horsers.off", "horsers_curlfree.ff"},
      {"dragon.off", "dragon.ff"},        {"dragon.off", "dragon_curlfree.ff"}};
  for (const auto& [mesh_name, ff_name] : pairs) {
    input in;
    // A pair that cannot be parameterised gets one line of its own, and no figures are computed
    // for it.
    if (!parameterise(fields_dir + mesh_name, fields_dir + ff_name, in)) {
      std::printf("%-22s cannot be parameterised\n", ff_name);
      continue;
    }
    const tri_mesh& m = *in.mesh;
    boost::property_tree::ptree pt;
    paths_t cp;
    {
      const auto faces = tess_test::sample_faces(m, 0.1, 7);
      size_t i = 0;
      for (size_t f : faces)
        if (in.charts.folded[f] != 2) {
          cp.push_back(tess_test::face_chord(in.charts, f, i % 3, 0.3 + 0.01 * (i % 7), (i % 3 + 1) % 3, 0.55));
          ++i;
        }
    }
    std::vector<size_t> cends(2 * cp.size());
    std::iota(cends.begin(), cends.end(), size_t(0));
    auto chord_splitter = make_splitter(in, pt, cends, cp);
    auto& cs = *chord_splitter;
    tess_test::output_capture quiet;
    auto t0 = std::chrono::steady_clock::now();
    const split_times ct = split(cs, cp);
    const double chord_s = seconds_since(t0);
    size_t folded = 0;
    // Counts the cut faces, the keys of face_split_segs, whose chart is clockwise or degenerate.
    for (const auto& entry : cs.face_split_segs) folded += in.charts.folded[entry.first] != 0;

    // The base name is cut at the first dot, so "torus.obj" gives "torus", and both torus fields
    // read the same torus.sings.
    const std::string mesh_base = std::string(mesh_name).substr(0, std::string(mesh_name).find('.'));
    std::vector<size_t> sings = tess_test::read_sings(fields_dir + mesh_base + ".sings");
    // When no singular vertices are read, the loops go around sampled vertices instead.
    if (sings.empty()) sings = tess_test::sample_verts(m, 3, 10, 5);
    std::vector<size_t> ends;
    const paths_t lp = loops(in, sings, ends);
    auto loop_splitter = make_splitter(in, pt, ends, lp);
    auto& ls = *loop_splitter;
    t0 = std::chrono::steady_clock::now();
    const split_times lt = split(ls, lp);
    const double run_s = seconds_since(t0);
    std::unordered_set<size_t> corners;
    std::vector<double> verts, init;
    std::vector<size_t> faces, fl, bound, parent;
    std::unordered_map<size_t, size_t> qv;
    t0 = std::chrono::steady_clock::now();
    // When the loop split has failed, r takes its code (1516 or 1523) and the extraction is not
    // run.
    const int r = lt.code ? lt.code
                          : ls.refine_and_extract_SR(1, in.charts.frames, corners, verts, faces, fl, bound, parent,
                                                     init, qv, 0.5);
    const double sr_s = seconds_since(t0);
    // Border loops: follow every border pair to the next.
    std::unordered_map<size_t, size_t> next;
    // Each (from, to) pair of bound becomes next[from] = to; a repeated from keeps its last to.
    for (size_t i = 0; i + 1 < bound.size(); i += 2) next[bound[i]] = bound[i + 1];
    size_t border_loops = 0;
    std::unordered_set<size_t> seen;
    for (const auto& e : next) {
      if (seen.count(e.first)) continue;
      ++border_loops;
      // The walk stops at a vertex already seen or at one with no successor; each new start is
      // counted as one loop.
      for (size_t v = e.first; seen.insert(v).second && next.count(v);) v = next[v];
    }
    quiet.stop();
    // The SR count before the refinement, from its report line.
    const std::string label = "-- all faces nummber in SR: ";
    // The capture has been running since before the chord split, so the text searched spans both
    // runs. The label must match character for character, and the count is 0 when it is missing.
    const size_t at = quiet.out().find(label);
    const double sr_count = at == std::string::npos ? 0 : std::strtod(quiet.out().c_str() + at + label.size(), nullptr);
    // s_verts counts only the added vertices (split vertices minus the mesh's own). The max with 1
    // keeps sr/nsf finite when the loop split produced no faces.
    std::printf("%-22s %7zu %6zu %6zu %7zu %8zu %5zu %5d %7.3f | %5zu %7.4f %8zu %8zu %6zu %4d %6.3f %6.3f\n", ff_name,
                static_cast<size_t>(m.faces_num), cp.size(), cs.face_split_segs.size(),
                cs.split_verts.size() / 3 - m.verts_num, cs.split_faces.size() / 3, folded, ct.code, chord_s, lp.size(),
                sr_count / static_cast<double>(std::max<size_t>(1, ls.split_faces.size() / 3)), faces.size() / 3,
                verts.size() / 3, border_loops, r, run_s, sr_s);
    // Flushing makes each line appear as soon as its pair is done, rather than when the whole
    // report ends.
    std::fflush(stdout);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv)
{
  // "report" must be the first argument; any other arguments go to the benchmark library's own
  // parser.
  if (argc > 1 && std::string(argv[1]) == "report") return report();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
