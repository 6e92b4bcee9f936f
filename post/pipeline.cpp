#include "post/pipeline.hpp"
#include "post/pipeline_passes.hpp"
#include "post/pipeline_settings.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <iomanip>
#include <limits>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "extract/exact_extraction.hpp"
#include "frame/quad_size.hpp"
#include "geometry/mesh_calculate.hpp"
#include "mesh/mesh_factory.hpp"
#include "mesh/mesh_writer_tolv.hpp"
#include "mesh/quad_mesh_check.hpp"
#include "mesh/vec3.hpp"
#include "mesh/write_feature.hpp"
#include "platform/blas/blas_threads.hpp"
#include "platform/pelmora/memory.hpp"
#include "platform/pelmora/options.hpp"
#include "post/delete_two_order_quads.hpp"
#include "post/feature_repair.hpp"
#include "post/improve_local_quality.hpp"
#include "post/quad_post.hpp"
#include "post/run_summary.hpp"
#include "post/surface_projection.hpp"
#include "post/topology_guard.hpp"
#include "psi/build_psi_simple.hpp"
#include "psi/phase_timer.hpp"
#include "refine/refine_memory.hpp"

namespace tolv {
namespace morse {

namespace passes {

topology_failure_lines topology_failure;

}  // namespace passes

using namespace passes;

namespace {

// Vertices in no face (stray points of a scan, left-overs of an export) are
// no part of the surface: they are left out with one warning, and the faces
// and feature lines renumbered (every feature segment left is a mesh edge,
// so its ends are kept). False when the smaller mesh cannot be built.
bool leave_out_loose_vertices(std::shared_ptr<tri_mesh>& mesh, idmat& fl, const std::string& file)
{
  const std::size_t nv = mesh->verts_num;
  const idmat& faces = *mesh->faces;
  std::vector<std::size_t> id(nv, mesh::INVALID_ID);
  for (std::size_t i = 0; i < static_cast<std::size_t>(faces.size()); ++i) id[faces(i)] = 0;
  std::size_t kept = 0, first = nv;
  for (std::size_t v = 0; v < nv; ++v) {
    if (id[v] == 0)
      id[v] = kept++;
    else if (first == nv)
      first = v;
  }
  if (kept == nv) return true;
  std::vector<double> verts;
  verts.reserve(3 * kept);
  for (std::size_t v = 0; v < nv; ++v)
    if (id[v] != mesh::INVALID_ID) verts.insert(verts.end(), &(*mesh->verts)(0, v), &(*mesh->verts)(0, v) + 3);
  std::vector<std::size_t> renumbered(static_cast<std::size_t>(faces.size()));
  for (std::size_t i = 0; i < renumbered.size(); ++i) renumbered[i] = id[faces(i)];
  auto smaller = mesh::create_mesh_with_vec<tri_mesh>(verts, renumbered, 3);
  if (!smaller) return false;
  for (std::size_t& v : fl) v = id[v];
  std::cerr << "-- [ WARNING ] in_mesh " << file << ": " << nv - kept << " of " << nv
            << " vertices are in no face and are left out (the first: vertex " << first << ")." << std::endl;
  mesh = smaller;
  return true;
}

// A mesh of more than one face none of which shares an edge with another
// (a triangle soup: each face has its own copies of its corners, as an STL
// converted without merging them) gives no connected surface to remesh; it
// would run long before the quads' topology check refused it. False, with
// the line, for such a mesh.
bool faces_share_edges(const tri_mesh& mesh, const std::string& file)
{
  if (mesh.faces_num < 2) return true;
  for (std::size_t h = 0; h + 1 < mesh.halfedge_face.size(); h += 2)
    if (mesh.halfedge_face[h] != mesh::INVALID_ID && mesh.halfedge_face[h + 1] != mesh::INVALID_ID) return true;
  std::cerr << "-- [ ERROR ] in_mesh " << file << ": no two of its " << mesh.faces_num
            << " faces share an edge (each face has its own vertices); merge (weld) the vertices at the same "
               "place into one, then run again."
            << std::endl;
  return false;
}

// The boundary half-edges that start at each vertex: more than one where
// separate fans of faces with a boundary meet (two boundary loops touching,
// as holes cut close together leave).
std::vector<std::size_t> boundary_starts(const tri_mesh& mesh)
{
  std::vector<std::size_t> starts(mesh.verts_num, 0);
  for (std::size_t h = 0; h < mesh.halfedge_face.size(); ++h)
    if (mesh.halfedge_face[h] == mesh::INVALID_ID) ++starts[mesh.halfedge_target[h ^ 1]];
  return starts;
}

// The vertices where boundary loops touch: how many, the first and the
// fans of faces that meet there.
struct loop_touches {
  std::size_t count = 0, first = 0, fans = 0;
};

loop_touches touching_loops(const tri_mesh& mesh)
{
  const std::vector<std::size_t> starts = boundary_starts(mesh);
  loop_touches t;
  for (std::size_t v = 0; v < starts.size(); ++v)
    if (starts[v] > 1 && t.count++ == 0) t.first = v, t.fans = starts[v];
  return t;
}

// "vertex 12 (0.5, 0.5, 0) joins 2 fans of faces (boundary loops touching;
// 1 of 25 vertices are such), which quads of the input's topology cannot
// keep" for the first such vertex.
void print_touching_loops(std::ostream& os, const tri_mesh& mesh, const loop_touches& t)
{
  print_point(os, *mesh.verts, t.first);
  os << " joins " << t.fans << " fans of faces (boundary loops touching; " << t.count << " of " << mesh.verts_num
     << " vertices are such), which quads of the input's topology cannot keep";
}

// A vertex where boundary loops touch: quads that keep the input's topology
// cannot keep it (they either join the fans there, not manifold, or part
// them, another topology), so the run could only fail after its work, with
// a scale that would not help. False, with the line, for such a mesh.
bool no_touching_loops(const tri_mesh& mesh, const std::string& file)
{
  const loop_touches t = touching_loops(mesh);
  if (t.count == 0) return true;
  std::cerr << "-- [ ERROR ] in_mesh " << file << ": ";
  print_touching_loops(std::cerr, mesh, t);
  std::cerr << ": give each fan its own copy of the vertex, or remove a face there (keep_topology=0 meshes it to "
               "another topology)."
            << std::endl;
  return false;
}

// Loading: the input mesh, its feature edges and its frames (times scale).
// A size given as quads or edge_length becomes the scale it chose.
int load_input(const pipeline_settings& set, const tolv::surf_frame::quad_size& size, std::shared_ptr<tri_mesh>& mesh,
               idmat& fl, dmat& ff, double& scale)
{
  const int refused = set.refine ? pipeline_code::loading_refined : pipeline_code::loading;
  if (load_sized_inputs(set.inputs, size, mesh, fl, ff, &scale) != 0) return refused;
  // Node constraints name vertex ids: with them the ids stay as given.
  if (!pelmora::names_a_file(pelmora::option_string(*set.tree, "node_cons", "null")) &&
      !leave_out_loose_vertices(mesh, fl, set.inputs.mesh))
    return refused;
  if (!faces_share_edges(*mesh, set.inputs.mesh) || (set.keep_topology && !no_touching_loops(*mesh, set.inputs.mesh)))
    return refused;
  // Every stage needs the faces' normals: a face without one (zero area, or
  // a size beyond the computation) is named once here, before any stage.
  dmat normals;
  if (tolv::mesh::calculate_face_normal(*mesh, normals) != 0) return refused;
  return 0;
}

// Stages 1 (refinement near feature lines) to 6 (post-processing) on the
// loaded input with the given frames (`given_ff`: as loaded, `ff0`: with the
// pass's halvings; both times `scale`). The mesh that post-processing
// projects onto comes back in `mesh`; where that is mesh0 itself (nothing
// refined), post-processing searches the tree over mesh0 that `input` gives.
// `later`: not the first remeshing, so it starts beside what those before it
// keep (the memory estimate counts that). `rough`: the field is far from
// smooth, so post-processing's valence cleanup tries fewer changes a vertex
// and, after the feature repair, keeps none that folds more quads round it.
int remesh(const pipeline_settings& set, double scale, const std::shared_ptr<tri_mesh>& mesh0, const idmat& fl0,
           const dmat& given_ff, dmat ff0, bool refine, bool later, bool rough, double aimed_above, double max_bytes,
           phase_timer& timer, const std::function<const surface_projector*()>& input, std::shared_ptr<tri_mesh>& mesh,
           dmat& V, idmat& Q, idmat& QL, extraction_shares& shares, std::size_t& field_quads, solved_frames& solved)
{
  // A scale (and frames) whose work would not fit in memory is refused
  // before it starts. The estimate plans with the frames as the sizing to
  // feature loops will leave them (shorter: more faces refined and more
  // quads; with the frames as loaded, joint at 1 to 3 mean edges peaked at
  // 1.5 to 2.6 times the estimate).
  const bool sized_long =
      set.coarse_refine.value_or(2.0) > 0 && sized_long_faces(set.line_sizing, *mesh0, fl0, given_ff);
  const double edge = tolv::surf_frame::mean_frame_length(given_ff);
  // The singular region, unknown before the field is solved, is planned at
  // its likely size here and again from its own faces before it is refined.
  // (The planned frames are not held past the plan.)
  pipeline_memory_plan plan;
  if (!plan.fits(
          *mesh0,
          sized_memory_frames(set.line_sizing, *mesh0, fl0, edge,
                              planned_halved_frames(set, *mesh0, fl0, given_ff, ff0, aimed_above), set.line_webs),
          fl0, scale, max_bytes, sized_long, double(direct_max_unknowns(set.stages())), later))
    return pipeline_code::memory;
  // A small mesh is worked on by one thread (a team costs it more than it
  // gives, and once started its threads spin after every region): the input's
  // size during the refinement, the refined mesh's after it.
  solver::fit_threads_to_work(static_cast<std::size_t>(mesh0->faces->size()) / 3);
  idmat fl;
  dmat ff;
  // 1a. Triangles long against the quads (a coarse CAD tessellation) are
  // refined first, so that the field is solved where the quads need it.
  std::shared_ptr<tri_mesh> fine;
  idmat fine_fl;
  dmat fine_ff;
  if (const int failed = refine_long_faces(set, *mesh0, fl0, given_ff, ff0, fine, fine_fl, fine_ff)) return failed;
  if (const int failed = refine_near_features(set, scale, fine ? fine : mesh0, fine ? fine_fl : fl0,
                                              fine ? fine_ff : ff0, refine, timer, mesh, ff, fl))
    return failed;
  // What the refinement started from is not read again (the refined mesh
  // keeps its own share of it), nor the frames it was given (a later
  // remeshing's halved copy).
  fine.reset();
  fine_fl = idmat();
  fine_ff = dmat();
  ff0 = dmat();
  solver::fit_threads_to_work(static_cast<std::size_t>(mesh->faces->size()) / 3);

  if (set.line_sizing > 0 && fl.size() > 0)
    solved = solved_frames{mesh, fl, ff};
  else
    solved = solved_frames{};
  size_to_curved_lines(set, *mesh, fl, edge, ff);
  align_to_boundary(set, *mesh, ff, fl);
  const double quads_held = tolv::surf_frame::metric_area(*mesh->verts, *mesh->faces, ff);
  // The quads a first pass of a count aims above it are not made: the
  // lengths are kept or fitted as for the count (the 400 000-face dragon at
  // quads=2000, aimed at 2205, fitted them and lost a horn to a round).
  const bool keep_given = keeps_given_lengths(static_cast<double>(mesh->faces_num), quads_held - aimed_above);
  scale_frame_lengths(set, *mesh, keep_given, ff, fl);
  fit_integrable_frames(set, *mesh, keep_given, quads_held, ff, fl);
  timer.report("frame steps");

  dmat QV;
  idmat QF, QFL;
  if (const int failed =
          extract_from_field(set, *mesh, fl, std::move(ff), timer, shares, QV, QF, QFL,
                             [&plan](double faces, double refined) { return plan.region_fits(faces, refined); }))
    return failed;
  field_quads = static_cast<std::size_t>(QF.size()) / 4;
  QV.resize(3, QV.size() / 3);
  timer.report("extraction");

  // 6. Post-processing, projecting onto the mesh of stage 1; then the checks
  // of the result and its output.
  // A glided pair there must not cost a round to cover the surface again:
  // it answers to the bar of those rounds.
  const glide_cover_bar glide_cover{passes::cover_limit, set.size.how != tolv::surf_frame::quad_size::quads,
                                    cleanup_tries_allowed(rough), rough};
  // The same triangles in the same order give the same tree: the pass's.
  const surface_projector* tree = mesh == mesh0 ? input() : nullptr;
  if (quad_post(set.post.is_remesh, set.post.smooth_iter_num, set.post.only_smooth_iter_num, QV, QF, QFL, *mesh->verts,
                *mesh->faces, fl, V, Q, QL, set.post.line_glide, &glide_cover, tree) != 0)
    return pipeline_code::post_processing;
  timer.report("post-processing");
  std::cout << "-- quads of this remeshing: " << field_quads << " from the field, " << Q.cols()
            << " after post-processing" << std::endl;
  // Post-processing removes doubled and degenerate quads; when nothing is
  // left (an extraction too coarse for the surface) there is no result.
  if (Q.cols() == 0 || Q.rows() != 4) return pipeline_code::no_quad;
  return 0;
}

}  // namespace

int tessaline(boost::property_tree::ptree& pt)
{
  const auto start = std::chrono::steady_clock::now();
  pipeline_settings set;
  if (const int failed = read_pipeline_settings(pt, set)) return failed;
  // The count asked for.
  const double target = set.size.how == tolv::surf_frame::quad_size::quads ? set.size.value : 0;
  std::vector<made_pass> passes(1);
  passes[0].count_target = target;
  passes[0].hold_empty = target > 0;
  int status = tessaline_pass(set, set.size, passes[0]);
  int solves = passes[0].solves;
  if (status == pipeline_code::no_quad && target > 0) {
    const double empty_scale = passes[0].scale;
    status = finer_until_quads(set, target, passes[0], solves);
    if (status) return status;
    // Above the count, the least mesh the finer scales gave is delivered: a
    // count nearer the target would be coarser again. Below it, the count
    // is corrected as after any first pass.
    if (static_cast<double>(passes[0].quads()) > (1 + count_tolerance) * target) {
      std::cout << "-- field solves: " << solves << std::endl;
      std::cerr << "-- [ WARNING ] quads=" << target << ": " << passes[0].quads()
                << " quads made, more than 15 % off the count asked for: at scale " << empty_scale
                << " no quad is left (the quads are too coarse for the surface's shape), and about "
                << passes[0].quads() << " quads at the least make it (scale " << passes[0].scale << ")." << std::endl;
      return deliver(set, passes[0], start);
    }
  }
  if (status) return status;
  if (!(target > 0) || passes[0].miss(target) <= count_tolerance) {
    std::cout << "-- field solves: " << solves << std::endl;
    return deliver(set, passes[0], start);
  }
  return count_passes(set, target, passes, solves, start);
}

namespace {

// Writes out_quad with its feature lines, then the run's summary (out_report,
// out_vtk). 0, or the failing file's code.
int write_run(const pipeline_settings& set, std::chrono::steady_clock::time_point start, const tri_mesh& mesh0,
              const idmat& fl0, const dmat& ff0, const dmat& V, const idmat& Q, const idmat& QL,
              const extraction_shares& shares, const surface_coverage& coverage)
{
  const std::string& out_quad = set.out_quad.required();
  if (tolv::io::mesh_writer::write(out_quad, V, Q, 4) != 0) return pipeline_code::write_quads;
  std::cout << "-- write quads into file: " << out_quad << std::endl;
  if (tolv::surf_feature::write_feature_lines(out_quad + ".fl", QL) != 0) return pipeline_code::write_feature_lines;

  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const int reported = report_run(set.out_report, set.out_vtk,
                                  summarize_run(mesh0, fl0, ff0, V, Q, QL, shares, seconds, &coverage), V, Q);
  return reported == 0 ? 0 : reported == 1 ? pipeline_code::write_report : pipeline_code::write_vtk;
}

// The last result of sound topology with folded quads, while remeshings with
// shorter frames around them try to mend them.
struct sound_result {
  std::shared_ptr<tri_mesh> mesh;
  dmat V;
  idmat Q, QL;
  extraction_shares shares;
  std::size_t folded = 0;
  std::size_t lost = 0;  // feature lines the quads do not keep
  std::size_t field_quads = 0;
  solved_frames solved;
};

// What one pass keeps from remeshing to remeshing.
struct pass_state {
  pass_state(const pipeline_settings& settings, const tolv::surf_frame::quad_size& quad_size)
      : set(settings), size(quad_size)
  {}

  const pipeline_settings& set;
  tolv::surf_frame::quad_size size;  // the pass's: the run's, or a later pass's scale
  phase_timer timer;
  double max_bytes = 0;
  bool refine = true;
  std::shared_ptr<tri_mesh> mesh0;
  idmat fl0;
  dmat ff0;
  int chi = 0, loops = 0;
  bool keep_topology = true;
  // Quads that stray from the surface are mended and refused except in a
  // run for a quad count, whose passes the extra quads would throw off.
  bool mend_strays = true;
  surface_pieces pieces;
  double scale = 1;
  double count_target = 0;         // a quad count asked for: the scale is chosen for it
  double aimed_above = 0;          // the quads that scale aims above the count
  double count_bound = 0;          // a later pass of a count: the most quads a retry may ask for
  bool cut_by_count = false;       // the pass ended at a retry past count_bound
  bool hold_empty = false;         // a result with no quad returns without its line: a finer pass follows
  std::vector<int> seed_halvings;  // the halvings to start from, before the loops are planned
  std::vector<int> halvings;
  double reach = topology_reach;
  int widenings = 0;
  int topology_retries = 0;  // remeshings to keep the topology so far
  // The fewest non-manifold edges and vertices a remeshing has left (0: none
  // such yet).
  std::size_t fewest_defects = 0;
  // The last remeshing's result.
  std::shared_ptr<tri_mesh> mesh;
  dmat V;
  idmat Q, QL;
  // The flagged and region shares of the surface, for the run's summary.
  extraction_shares shares;
  std::size_t field_quads = 0;  // quads the extraction made, before post-processing
  solved_frames solved;
  std::unique_ptr<sound_result> folded_result;
  bool on_input = false;  // V, Q already brought onto the input (a round's try kept)
  int fold_rounds = 0;
  int unsound_fold_rounds = 0;        // mending rounds in a row whose result was not manifold
  std::size_t first_sound_quads = 0;  // the quads of the first result the rounds saw
  bool lines_stalled = false;         // a round for lost lines alone kept no more of them
  bool rough = false;                 // the loaded field is far from smooth
  // On a rough field, the places of folded quads (input vertices) that
  // rounds shortened the frames round, sorted.
  std::vector<std::size_t> fold_tried;
  int cover_rounds = 0;
  int cover_max = cover_max_rounds;  // the coverage rounds the field allows
  // The result before the last round that kept the surface covered: a
  // remeshing of that round that fails or has another topology gives way
  // to it.
  std::unique_ptr<sound_result> before_cover;
  // The coverage of the last result, once measured, and of before_cover.
  std::optional<surface_coverage> coverage, before_coverage;
  // The tree over mesh0's triangles, built at its first use after each
  // remeshing's field solve (mesh0 stays from then on) for every measure and
  // move on the input.
  std::optional<surface_projector> input_surface;
  const surface_projector* input()
  {
    if (!input_surface) input_tree(nullptr, *mesh0->verts, *mesh0->faces, input_surface);
    return &*input_surface;
  }

  // The kept result `from` becomes the last result again.
  void restore(std::unique_ptr<sound_result>& from)
  {
    mesh = std::move(from->mesh);
    V = std::move(from->V);
    Q = std::move(from->Q);
    QL = std::move(from->QL);
    shares = from->shares;
    field_quads = from->field_quads;
    solved = std::move(from->solved);
    from.reset();
  }
  void restore_folded() { restore(folded_result); }
};

// What a remeshing gave: its failure code, its first non-manifold edge or
// vertex, and whether it is a surface of the input's topology.
struct result_check {
  int failed = 0;
  mesh::edge_defects defects;
  mesh::vertex_defects pinches;
  bool surface = false, sound = false;
  int quad_chi = 0, quad_loops = 0;
};

// Loads the input and plans the halvings around the loops of the surface (a
// handle's tube, a hole, a closed feature line) that the quads are too coarse
// to follow. 0, or the failure code.
int start_pass(pass_state& s)
{
  s.max_bytes = pelmora::memory_budget_bytes(s.set.max_memory_gib);
  s.refine = s.set.refine;
  if (const int failed = load_input(s.set, s.size, s.mesh0, s.fl0, s.ff0, s.scale)) return failed;
  tolv::mesh::cal_mesh_Euler_charac(*s.mesh0->faces, s.chi, s.loops);
  s.keep_topology = s.set.keep_topology;
  s.mend_strays = s.set.size.how != tolv::surf_frame::quad_size::quads;
  if (s.set.drop_small_pieces) {
    drop_small_pieces(s.mesh0, s.fl0, s.ff0, find_pieces(*s.mesh0->verts, *s.mesh0->faces, face_quad_edges(s.ff0)));
    tolv::mesh::cal_mesh_Euler_charac(*s.mesh0->faces, s.chi, s.loops);
  }
  double singular_beyond = 0;
  s.rough = field_far_from_smooth(*s.mesh0, s.ff0, s.chi, s.loops, &singular_beyond);
  s.cover_max = cover_rounds_allowed(s.rough);
  if (s.count_target > 0) {
    double chosen = s.scale;
    if (!choose_count_scale(*s.mesh0, s.fl0, s.ff0, s.scale, s.count_target, s.keep_topology, s.set.line_sizing,
                            s.set.line_webs, singular_beyond, chosen, s.aimed_above))
      return s.refine ? pipeline_code::loading_refined : pipeline_code::loading;
    if (chosen != s.scale) {
      for (double& x : s.ff0) x *= chosen / s.scale;
      s.scale = chosen;
    }
  }
  s.halvings.assign(static_cast<std::size_t>(s.mesh0->faces->size()) / 3, 0);
  if (s.seed_halvings.size() == s.halvings.size()) {
    s.halvings = s.seed_halvings;
    std::size_t faces = 0;
    int most = 0;
    for (int h : s.halvings) faces += h > 0 ? 1 : 0, most = std::max(most, h);
    if (faces > 0)
      std::cout << "-- refinement of the pass before kept: frames of " << faces << " faces halved, down to 1/"
                << (1 << most) << std::endl;
  }
  if (s.keep_topology) {
    if (!plan_topology(*s.mesh0, s.fl0, s.ff0, s.scale, s.reach, {}, s.halvings)) return topology_status;
    s.pieces = find_pieces(*s.mesh0->verts, *s.mesh0->faces, face_quad_edges(s.ff0));
    if (!pieces_hold_quads(*s.mesh0, s.pieces)) return topology_status;
    s.timer.report("topology check");
  }
  return 0;
}

// An edge in more than two quads (or run the same way by two), or a vertex
// where several fans of quads meet, makes no surface; the input's Euler
// characteristic chi and boundary loops, its topology.
result_check check_quads(const idmat& Q, int chi, int loops)
{
  result_check r;
  r.defects = mesh::find_edge_defects(Q);
  if (r.defects.count == 0) r.pinches = mesh::find_vertex_defects(Q);
  r.surface = r.defects.count == 0 && r.pinches.count == 0;
  if (r.surface) tolv::mesh::cal_mesh_Euler_charac(Q, 4, r.quad_chi, r.quad_loops);
  r.sound = r.surface && chi == r.quad_chi && loops == r.quad_loops;
  return r;
}

// What a remeshing that is no surface of the input's topology came out as,
// in a few words (a thin part's tip cut off as a closed piece of its own
// shows as an Euler characteristic 2 higher).
void describe_unsound(std::ostream& out, const result_check& r, int chi, int loops)
{
  if (r.failed)
    out << "it failed with code " << r.failed;
  else if (r.defects.count > 0)
    out << "non-manifold edges: " << r.defects.count << ", the first " << r.defects.a << "-" << r.defects.b;
  else if (r.pinches.count > 0)
    out << "non-manifold vertices: " << r.pinches.count << ", the first " << r.pinches.vertex;
  else
    out << "Euler characteristic " << r.quad_chi << " and " << r.quad_loops << " boundary loops for " << chi << " and "
        << loops;
}

result_check check_result(int failed, const pass_state& s)
{
  result_check r = failed ? result_check() : check_quads(s.Q, s.chi, s.loops);
  r.failed = failed;
  return r;
}

// A remeshing that is not a surface only where sheets of quads fold over
// each other in pairs round a vertex (merge_folded_quad_pairs: the 25 000-
// face dragon at quads=2000 had four quads on one edge, two such pairs, and
// a pillow of 22 quads over the surface behind them) is mended in place when
// the merged quads, without closed parts of under folded_part_share of
// them, make a surface of the input's topology with no more folded quads:
// the remeshing with shorter frames round the place, a whole field solve,
// is not needed then. True, with one line, when it is mended.
constexpr double folded_part_share = 0.05;
bool mend_folded_pairs(pass_state& s, result_check& r)
{
  if (r.failed || r.surface) return false;
  // Beside folded quads, more than one and no fewer than its non-manifold
  // edges and vertices, the quads do not follow the surface (a noisy one):
  // the retries end there (topology_retry), and mending would only lead on
  // to rounds for the folded quads.
  const std::size_t folded = folded_quads(s.V, s.Q);
  if (folded > 1 && folded >= r.defects.count + r.pinches.count) return false;
  idmat Q = s.Q;
  const std::size_t merged = merge_folded_quad_pairs(static_cast<unsigned long>(s.V.cols()), Q);
  if (merged == 0) return false;
  // The merges can cut loose a small closed pillow of the folded sheets,
  // lying over the surface the rest covers: it goes.
  const std::size_t dropped = drop_small_closed_parts(Q, folded_part_share);
  dmat V = s.V;
  idmat QL = s.QL;
  clear_verts(V, Q, QL);
  const result_check mended = check_quads(Q, s.chi, s.loops);
  const bool kept = mended.sound && folded_quads(V, Q) <= folded;
  std::cout << "-- keep topology: the quad mesh is not manifold; " << merged
            << " pairs of quads folded over each other round a vertex merged, " << dropped
            << " quads of closed parts they cut loose dropped"
            << (kept ? ", a surface of the input's topology: no remeshing" : "; not kept") << std::endl;
  if (!kept) return false;
  s.V = std::move(V);
  s.Q = std::move(Q);
  s.QL = std::move(QL);
  r = mended;
  return true;
}

// The line that opens a round of mending: what it mends and where.
void announce_fold_round(const pass_state& s, bool sound, std::size_t folded, std::size_t lost, std::size_t lines,
                         long quads)
{
  if (!sound) {
    std::cout << "-- mend folded quads: the last remeshing is not manifold, remeshing with shorter frames there";
  } else if (folded > 0) {
    std::cout << "-- mend folded quads: " << folded << " of " << quads
              << " quads with a scaled Jacobian <= 0, remeshing with shorter frames around them";
    if (lost > 0) std::cout << " and along " << lost << " of " << lines << " feature lines the quads do not keep";
  } else {
    std::cout << "-- mend lost feature lines: " << lost << " of " << lines
              << " feature lines the quads do not keep, remeshing with shorter frames along them";
  }
  std::cout << " (round " << s.fold_rounds + 1 << " of " << fold_max_rounds << ")" << std::endl;
}

// A copy of the quads brought onto the input, with its coverage, stands in
// for the pass's result.
void take_on_input(pass_state& s, dmat& V, idmat& Q, idmat& QL, std::optional<surface_coverage>& after)
{
  s.V = std::move(V);
  s.Q = std::move(Q);
  s.QL = std::move(QL);
  s.coverage = std::move(after);
  s.on_input = true;
}

// Before a round for folded quads alone: the steps that bring the quads
// onto the input and reshape them there are what the delivered result gets
// anyway, and their moves often unfold a quad of a sliver (blade with vertex
// noise at 2 mean edges: three rounds, each a whole remeshing, for one or
// two such quads). When the moves round the folded quads alone unfold
// them (folds_unfold_by_moves, a fraction of the landing's cost), the steps
// run on a copy; when it has no folded quad, loses no more feature lines
// than `lost` and leaves no point farther than cover_refuse quad edges off,
// the copy stands and the round is spared: true, with one line either way.
bool folds_mended_on_input(pass_state& s, std::size_t folded, std::size_t lost)
{
  if (!folds_unfold_by_moves(*s.mesh0, s.fl0, s.V, s.Q, s.QL, s.input())) {
    std::cout << "-- mend folded quads: moves of their corners on the input leave " << folded << " folded quads folded"
              << std::endl;
    return false;
  }
  dmat V = s.V;
  idmat Q = s.Q, QL = s.QL;
  std::optional<surface_coverage> after;
  bring_onto_input(*s.mesh0, s.fl0, s.mend_strays, V, Q, QL, after, s.input(), s.set.post.line_glide,
                   cleanup_tries_allowed(s.rough));
  reshape_quads(*s.mesh0, s.fl0, s.mend_strays, V, Q, QL, after, s.input());
  if (!after) after = measure_coverage(*s.mesh0->verts, *s.mesh0->faces, V, Q, s.input());
  const double off = (s.mend_strays ? std::max(after->gap, after->stray) : after->gap) / after->mean_edge;
  const std::size_t left = folded_quads(V, Q);
  const std::size_t lost_after = lost_feature_lines(*s.mesh0, s.fl0, V, Q, QL, nullptr).size();
  const bool spared = left == 0 && lost_after <= lost && !(off > cover_refuse);
  std::cout << std::setprecision(3) << "-- mend folded quads: brought onto the input, " << left << " of " << folded
            << " folded quads left, " << lost_after << " feature lines lost, points " << off << " quad edges off"
            << (spared ? "; no remeshing" : "; that is undone") << std::setprecision(6) << std::endl;
  if (!spared) return false;
  take_on_input(s, V, Q, QL, after);
  return true;
}

// Folded quads, or feature lines the quads do not keep, left after a pass of
// sound topology: the frames around them (around the point where a lost line
// strays farthest: halving along whole lines took joint at 1 mean edge from
// 10 to 130 s) are halved once more and the surface remeshed, at most
// fold_max_rounds times. A remeshing that leaves a non-manifold edge or
// vertex gets the same around it (within the same rounds); one of another
// topology ends the rounds, and so do a sound one with more folded quads
// than the best before it and two in a row that are not manifold. The sound
// result with the fewest folded quads, then the fewest lost lines,
// stands. True: remesh again.
bool fold_round(pass_state& s, const result_check& r)
{
  std::vector<fold_place> places;
  std::size_t folded = 0, lost = 0, lines = 0;
  const long quads = s.Q.cols();
  if (r.sound) {
    places = fold_places(*s.mesh0->verts, s.V, s.Q, folded);
    if (s.first_sound_quads == 0) s.first_sound_quads = static_cast<std::size_t>(quads);
    // Lost lines are mended while the quads stay within lost_line_growth
    // times the first result's: past that a round costs more than the line
    // is worth (couplingdown at 2 mean edges went from 1871 to 10520 quads
    // and four times the time).
    // Once a round for lost lines alone has kept no more of them, later
    // rounds (after a round that covers the surface) leave them too.
    bool mend_lines =
        !s.lines_stalled && static_cast<double>(quads) <= lost_line_growth * static_cast<double>(s.first_sound_quads);
    const std::vector<lost_line> lost_lines = lost_feature_lines(*s.mesh0, s.fl0, s.V, s.Q, s.QL, &lines);
    lost = lost_lines.size();
    // Lost lines alone that splitting their chords keeps, as the pass does
    // at its end, are not worth a round: a whole remeshing that on noisy
    // surfaces kept no more of them (part and pipe with vertex noise). Later
    // rounds leave the lines to the splits too, as after a stalled round.
    // On a field far from smooth the singular region spans most of the
    // surface: a round remeshes all of it and the quads lose lines elsewhere
    // (pipe with vertex noise at 1 mean edge: 1 line lost, then 2, each
    // remeshing dearer than the whole clean run). Lost lines get no round.
    if (mend_lines && s.rough && lost > 0) {
      std::cout << "-- mend lost feature lines: " << lost << " of " << lines
                << " feature lines the quads do not keep; the field is far from smooth, no remeshing" << std::endl;
      mend_lines = false;
      s.lines_stalled = true;
    }
    if (mend_lines && places.empty() && lost_lines_kept_by_splits(*s.mesh0, s.fl0, s.V, s.Q, s.QL, lost, s.input())) {
      std::cout << "-- mend lost feature lines: " << lost << " of " << lines
                << " feature lines the quads do not keep; splitting their chords keeps them, no remeshing" << std::endl;
      mend_lines = false;
      s.lines_stalled = true;
    }
    if (mend_lines)
      for (const lost_line& l : lost_lines) places.push_back({l.vertex, 0, place_kind::lost_line, l.line});
    if (places.empty()) {
      // Nothing left to mend: a best result before it that lost fewer lines
      // stands.
      if (lost > 0 && s.folded_result && s.folded_result->folded == 0 && s.folded_result->lost < lost)
        s.restore_folded();
      return false;
    }
  } else if (r.defects.count > 0) {
    for (std::size_t end : {r.defects.a, r.defects.b})
      places.push_back({nearest_vertex(*s.mesh0->verts, s.V.data() + 3 * end), 0, place_kind::not_manifold, 0});
  } else if (r.pinches.count > 0) {
    places.push_back(
        {nearest_vertex(*s.mesh0->verts, s.V.data() + 3 * r.pinches.vertex), 0, place_kind::not_manifold, 0});
  }
  std::sort(places.begin(), places.end(), place_before);
  // A round for lost lines alone whose remeshing is not manifold ends the
  // rounds with the best result: lost lines only cost a warning, and mending
  // the new defect is a whole remeshing more (couplingdown with vertex noise
  // at 3 mean edges: two remeshings to no more lines kept).
  if (!r.sound && s.folded_result && s.folded_result->folded == 0 && !s.before_cover) {
    std::cout << "-- mend lost feature lines: the last remeshing is not manifold; the best result stands" << std::endl;
    s.lines_stalled = true;
    s.restore_folded();
    return false;
  }
  // A round whose result has more folded quads than the best before it
  // ends the rounds with the best: shorter frames there did not help, and
  // each round is a whole remeshing (on noisy surfaces they went on for
  // minutes to the same refusal). As many may be elsewhere and mended by the
  // next round (couplingdown at 3 mean edges: one folded quad moved, then
  // none). Lost lines get no more rounds after it either: shorter frames
  // along them folded quads, and a round after a coverage round did the same
  // (a noisy gear: two such rounds, each to the best result before it).
  if (r.sound && s.folded_result && folded > s.folded_result->folded) {
    std::cout << "-- mend folded quads: round " << s.fold_rounds << " left " << folded << " of " << quads
              << " quads folded, the best result before it " << s.folded_result->folded << "; no more rounds"
              << std::endl;
    s.lines_stalled = true;
    s.restore_folded();
    return false;
  }
  // On a field far from smooth, a round whose result has a folded quad at a
  // place that a round before it shortened the frames round ends the rounds
  // with the best result: there each remeshing costs several clean runs, and
  // halving the frames there again did not unfold it (a noisy gear: one such
  // quad near the same vertex after the round, then two rounds not manifold,
  // to the same refusal). On a smoother field it may (helmet with vertex
  // noise at 1 mean edge: a folded quad again near the place of round 1,
  // none after round 2), and a folded quad elsewhere may still be mended
  // (blade with vertex noise at 2 mean edges: one after each of three
  // rounds, each at another place, then none).
  if (s.rough && r.sound && folded > 0 && s.fold_rounds > 0) {
    const auto again = std::find_if(places.begin(), places.end(), [&](const fold_place& p) {
      return p.kind == place_kind::folded && std::binary_search(s.fold_tried.begin(), s.fold_tried.end(), p.vertex);
    });
    if (again != places.end()) {
      std::cout << std::setprecision(3) << "-- mend folded quads: round " << s.fold_rounds << " left " << folded
                << " of " << quads << " quads folded, one near ";
      print_point(std::cout, *s.mesh0->verts, again->vertex);
      std::cout << ", where a round before shortened the frames; no more rounds" << std::setprecision(6) << std::endl;
      s.lines_stalled = true;
      // The best result stands: this one unless a result before it was better.
      if (s.folded_result && folded >= s.folded_result->folded) s.restore_folded();
      return false;
    }
  }
  // Two rounds in a row whose results are not manifold end the rounds too.
  s.unsound_fold_rounds = r.sound ? 0 : s.unsound_fold_rounds + 1;
  if (s.folded_result && s.unsound_fold_rounds >= 2) {
    std::cout << "-- mend folded quads: rounds " << s.fold_rounds - 1 << " and " << s.fold_rounds
              << " left a quad mesh that is not manifold; no more rounds" << std::endl;
    s.restore_folded();
    return false;
  }
  // A round for lost lines alone that keeps no more of them than the best
  // result (without folded quads) ends the rounds: lost lines only cost a
  // warning, and each further round a whole remeshing (rotor at 3 mean
  // edges went on for five field solves).
  const bool stalled = r.sound && folded == 0 && lost > 0 && s.folded_result && s.folded_result->folded == 0 &&
                       lost >= s.folded_result->lost;
  if (stalled) {
    s.lines_stalled = true;
    std::cout << "-- mend lost feature lines: the last round kept no more lines (" << lost << " of " << lines
              << " lost, " << s.folded_result->lost << " before); the best result stands" << std::endl;
    s.restore_folded();
    return false;
  }
  // A round for folded quads alone is spared when the steps every result
  // gets mend them.
  if (r.sound && folded > 0 && !places.empty() &&
      std::all_of(places.begin(), places.end(), [](const fold_place& p) { return p.kind == place_kind::folded; }) &&
      folds_mended_on_input(s, folded, lost)) {
    s.folded_result.reset();
    return false;
  }
  // The rounds go on from a result worse than the best (such a result would
  // be refused, or lose more lines); the best is kept.
  if (r.sound && (!s.folded_result || folded < s.folded_result->folded ||
                  (folded == s.folded_result->folded && lost < s.folded_result->lost)))
    s.folded_result.reset(new sound_result{std::move(s.mesh), std::move(s.V), std::move(s.Q), std::move(s.QL), s.shares,
                                           folded, lost, s.field_quads, std::move(s.solved)});
  std::vector<int> more = s.halvings;
  const auto opening = [&] { announce_fold_round(s, r.sound, folded, lost, lines, quads); };
  if (places.empty() || s.fold_rounds == fold_max_rounds ||
      !plan_fold_mending(*s.mesh0, s.fl0, s.ff0, places, more, opening)) {
    s.restore_folded();
    return false;
  }
  ++s.fold_rounds;
  s.halvings = std::move(more);
  if (s.rough) {
    for (const fold_place& p : places)
      if (p.kind == place_kind::folded) s.fold_tried.push_back(p.vertex);
    std::sort(s.fold_tried.begin(), s.fold_tried.end());
  }
  return true;
}

// The pieces a surface remeshing gave no quad: their frames are halved once
// more (a face's at most topology_max_halvings times). -1: remesh again; 0:
// none lost; else the failure code, with its line.
int remesh_lost_pieces(pass_state& s, const result_check& r)
{
  if (!r.surface) return 0;
  const std::vector<char> missed = pieces_missed(*s.mesh0->verts, *s.mesh0->faces, s.pieces, s.V);
  if (std::find(missed.begin(), missed.end(), 1) == missed.end()) return 0;
  const std::size_t* fv = s.mesh0->faces->data();
  std::size_t faces = 0, lost = 0;
  int most = 0;
  for (std::size_t f = 0; f < s.halvings.size(); ++f)
    if (missed[s.pieces.vertex_piece[fv[3 * f]]] && s.halvings[f] < topology_max_halvings) {
      most = std::max(most, ++s.halvings[f]);
      ++faces;
    }
  for (char m : missed) lost += m != 0;
  if (faces == 0) {
    report_lost_pieces(*s.mesh0, s.pieces, missed, r.quad_chi, r.quad_loops, s.chi, s.loops);
    return topology_status;
  }
  std::cout << "-- keep topology: " << lost << (lost == 1 ? " separate piece" : " separate pieces")
            << " got no quad; frames of " << faces << " faces halved, down to 1/" << (1 << most) << std::endl;
  return -1;
}

// Whether a retry after the first may remesh with the halvings planned (in
// s.halvings) rather than `before`, the last remeshing's: not when they grow
// the frames' quad count more than topology_retry_growth times. The line
// says why the retries end.
bool retry_growth_holds(const pass_state& s, const std::vector<int>& before)
{
  const dmat& verts = *s.mesh0->verts;
  const idmat& faces = *s.mesh0->faces;
  const double last = tolv::surf_frame::metric_area(verts, faces, shortened_frames(s.ff0, before));
  const double next = tolv::surf_frame::metric_area(verts, faces, shortened_frames(s.ff0, s.halvings));
  if (!(next > topology_retry_growth * last)) return true;
  std::cout << std::setprecision(3) << "-- keep topology: that refinement would make " << next / last
            << " times the quads of the last remeshing, more than " << topology_retry_growth
            << " for another retry; no more retries" << std::setprecision(6) << std::endl;
  return false;
}

// Another topology: shorten the frames where it went wrong (around a doubled
// edge) and look for loops in wider balls, wider again while none is found.
// -1: remesh again; 0: no more to try; else the failure code.
int topology_retry(pass_state& s, const result_check& r)
{
  if (!s.keep_topology) return 0;
  // Lost pieces are not brought back by refining loops elsewhere.
  if (const int lost = remesh_lost_pieces(s, r)) return lost;
  if (s.widenings >= topology_max_retries) return 0;
  // A retry that leaves no fewer non-manifold edges and vertices than the
  // best before it ends the retries: wider loops did not help, and each retry
  // is a whole remeshing (on noisy surfaces they went on to the same
  // refusal).
  const std::size_t defects = r.failed ? 0 : r.defects.count + r.pinches.count;
  if (defects > 0 && s.fewest_defects > 0 && defects >= s.fewest_defects) {
    std::cout << "-- keep topology: the last remeshing left " << defects
              << " non-manifold edges and vertices, the best before it " << s.fewest_defects << "; no more retries"
              << std::endl;
    return 0;
  }
  if (defects > 0) s.fewest_defects = s.fewest_defects > 0 ? std::min(s.fewest_defects, defects) : defects;
  // A result that is not manifold and leaves folded quads, more than one
  // and no fewer than its non-manifold edges and vertices, ends the retries
  // too: the quads do not follow the surface (a noisy one), and refining
  // around the loops and the defect does not mend that, while each retry's
  // remeshing costs more on such a surface than the whole clean run (noisy
  // gear: 12 folded quads beside 4 defects, 5 beside 5; on the clean shared
  // parts at most 1 beside 3, 2 beside 9). One beside one may still come
  // right (a small noisy gear did).
  if (defects > 0) {
    const std::size_t folded = folded_quads(s.V, s.Q);
    if (folded > 1 && folded >= defects) {
      std::cout << "-- keep topology: the last remeshing left " << folded << " folded quads beside " << defects
                << " non-manifold edges and vertices; the quads do not follow the surface there, no more retries"
                << std::endl;
      return 0;
    }
  }
  std::vector<std::size_t> forced;
  std::cout << "-- keep topology: ";
  if (r.failed) {
    std::cout << "no quad is left";
  } else if (r.defects.count > 0) {
    forced.push_back(nearest_vertex(*s.mesh0->verts, s.V.data() + 3 * r.defects.a));
    forced.push_back(nearest_vertex(*s.mesh0->verts, s.V.data() + 3 * r.defects.b));
    std::cout << "the quad mesh is not manifold at edge " << r.defects.a << "-" << r.defects.b;
  } else if (r.pinches.count > 0) {
    forced.push_back(nearest_vertex(*s.mesh0->verts, s.V.data() + 3 * r.pinches.vertex));
    std::cout << "the quad mesh is not manifold at vertex " << r.pinches.vertex;
  } else {
    std::cout << "the quad mesh has Euler characteristic " << r.quad_chi << " and " << r.quad_loops
              << " boundary loops for " << s.chi << " and " << s.loops;
  }
  const std::vector<int> before = s.halvings;
  while (s.halvings == before && s.widenings < topology_max_retries) {
    ++s.widenings;
    s.reach *= 1.5;
    std::cout << "; refining loops up to " << 2 * s.reach << " quad edges" << std::endl;
    if (!plan_topology(*s.mesh0, s.fl0, s.ff0, s.scale, s.reach, forced, s.halvings)) return topology_status;
    forced.clear();
    if (s.halvings == before && s.widenings < topology_max_retries) std::cout << "-- keep topology: none found";
  }
  if (s.halvings == before) return 0;
  if (s.count_bound > 0 && retry_past_count(*s.mesh0, s.fl0, s.ff0, s.set.line_sizing, s.set.line_webs, before,
                                            s.halvings, static_cast<double>(s.Q.cols()), s.count_bound)) {
    s.cut_by_count = true;
    return topology_status;
  }
  if (s.topology_retries++ > 0 && !retry_growth_holds(s, before)) {
    s.halvings = before;  // the refusal tells of the last remeshing
    return 0;
  }
  return -1;
}

// A quad mesh that is not manifold next to a vertex of the input where
// separate fans of faces with a boundary meet (two boundary loops touching,
// as holes cut close together leave): the quads cannot keep such a vertex,
// and one more line says so and what to do. Nothing when the input has none
// within two quad edges of the place.
void report_input_pinch(const pass_state& s, const result_check& r)
{
  const tri_mesh& mesh = *s.mesh0;
  const double* at = s.V.data() + 3 * (r.defects.count > 0 ? r.defects.a : r.pinches.vertex);
  const std::vector<std::size_t> starts = boundary_starts(mesh);
  std::size_t best = mesh::INVALID_ID;
  double best_d = std::numeric_limits<double>::infinity();
  for (std::size_t v = 0; v < starts.size(); ++v) {
    if (starts[v] < 2) continue;
    double d[3];
    mesh::vec3::sub(mesh.verts->data() + 3 * v, at, d);
    const double dd = mesh::vec3::norm(d);
    if (dd < best_d) best_d = dd, best = v;
  }
  const std::vector<double> edge = face_quad_edges(s.ff0);
  double mean = 0;
  for (std::size_t f = 0; f < edge.size(); ++f) mean += std::ldexp(edge[f], -s.halvings[f]);
  mean /= static_cast<double>(std::max<std::size_t>(edge.size(), 1));
  if (best == mesh::INVALID_ID || !(best_d <= 2 * mean)) return;
  std::cerr << "# [ ERROR ] there the input's ";
  print_point(std::cerr, *mesh.verts, best);
  std::cerr << " joins " << starts[best]
            << " fans of faces (boundary loops touching), which the quads cannot keep: give each fan its own copy of "
               "the vertex, or remove a face there."
            << std::endl;
}

// A result of another topology with nothing more to try: no quad left (147)
// or no surface (148), nothing written; a surface of another topology is the
// topology failure, or with keep_topology=0 a valid quad mesh still, kept with
// a warning (0).
int refuse_unsound(const pass_state& s, const result_check& r)
{
  if (r.failed) {
    if (!(s.hold_empty && r.failed == pipeline_code::no_quad))
      tolv::mesh::check_quad_mesh_output(idmat(), s.set.out_quad.value_or("out_quad"));
    return r.failed;
  }
  if (!r.surface) {
    tolv::mesh::check_quad_mesh_output(s.Q, s.set.out_quad.value_or("out_quad"));
    report_input_pinch(s, r);
    return pipeline_code::not_manifold;
  }
  if (s.keep_topology) {
    report_lost_topology(*s.mesh0, s.fl0, s.ff0, s.halvings, s.scale, r.quad_chi, r.quad_loops, s.chi, s.loops);
    return topology_status;
  }
  std::cerr << "-- [ WARNING ] the quad mesh has Euler characteristic " << r.quad_chi << " and " << r.quad_loops
            << " boundary loops, the input " << s.chi << " and " << s.loops << ": ";
  // Boundary loops that touch are the cause whatever the scale.
  const loop_touches t = touching_loops(*s.mesh0);
  if (t.count > 0) {
    std::cerr << "the input's ";
    print_touching_loops(std::cerr, *s.mesh0, t);
    std::cerr << "; give each fan its own copy of the vertex to keep it." << std::endl;
  } else {
    std::cerr << "the scale may be too coarse for the surface." << std::endl;
  }
  return 0;
}

// A round to cover the surface whose halvings (`planned`) would grow the
// frames' quad count (their metric area, sized to the curved lines) more
// than cover_round_growth times over the last remeshing's costs that many
// remeshings, and such rounds gained nothing: the miss spans much of the
// surface or the frames there are short already (the
// shared helmet at 3 mean edges: 1074 quads to 2287, folded, the result
// before it stood; with vertex noise at 2: 1649 to 3914, missing farther).
// So does a round after the rounds for folded quads are spent: its result
// has one chance, as a folded quad there is not mended and the result
// gives way to the one before it (cover_folded), and on this surface the
// rounds for folded quads ran to their limit (the shared helmet at 3
// mean edges: three rounds for folded quads, then a round to cover it of
// 1.95 times the quads, folded; brought onto the input the result before
// it stood 0.89 quad edges off, a whole remeshing later).
// The steps that bring the quads onto the input are tried on a copy first
// when the miss is within cover_costly_reach quad edges: when they leave no
// point farther than cover_refuse quad edges off (the bar of a delivered
// pass) and no quad folded, the copy stands and the round is spared: true,
// with one line either way.
bool costly_round_spared(pass_state& s, const std::vector<int>& planned)
{
  if (!s.mend_strays || !s.coverage) return false;
  const surface_coverage& c = *s.coverage;
  if (std::max(c.gap, c.stray) > cover_costly_reach * c.mean_edge) return false;
  // Faces whose frames the sizing to the curved lines shortens gain less
  // from a halving, or nothing (couplingdown at 3 mean edges: frames of 1153
  // faces halved, down to 1/8, for 8 % more quads).
  const count_sizing sized(s.set.line_sizing, *s.mesh0, s.fl0);
  auto area = [&](const std::vector<int>& h) {
    return tolv::surf_frame::metric_area(*s.mesh0->verts, *s.mesh0->faces, sized(shortened_frames(s.ff0, h)));
  };
  const double growth = area(planned) / area(s.halvings);
  const bool folds_spent = s.fold_rounds >= fold_max_rounds;
  if (!(growth > cover_round_growth) && !folds_spent) return false;
  dmat V = s.V;
  idmat Q = s.Q, QL = s.QL;
  std::optional<surface_coverage> after = s.coverage;
  bring_onto_input(*s.mesh0, s.fl0, true, V, Q, QL, after, s.input(), s.set.post.line_glide,
                   cleanup_tries_allowed(s.rough));
  if (!after) after = measure_coverage(*s.mesh0->verts, *s.mesh0->faces, V, Q, s.input());
  const double off = std::max(after->gap, after->stray) / after->mean_edge;
  const bool spared = !(off > cover_refuse) && folded_quads(V, Q) == 0;
  std::cout << std::setprecision(3) << "-- keep the surface covered: a round would make " << growth
            << " times the quads of the last remeshing" << (folds_spent ? ", after the rounds for folded quads" : "")
            << "; brought onto the input, the quads leave points " << off << " quad edges off"
            << (spared ? ", the round is spared" : "; that is undone") << std::setprecision(6) << std::endl;
  if (!spared) return false;
  take_on_input(s, V, Q, QL, after);
  return true;
}

// Input faces far longer than the quads (a coarse CAD tessellation) that a
// round to cover the surface would halve are split first, as each remeshing
// splits them anyway (refine_long_faces): the halving then takes only their
// pieces within the balls round the places missed, not whole faces several
// quad edges long, whose extra quads, and the irregular vertices where the
// quads' size changes, land far from the miss. The split input stands when
// the round planned on it adds at most split_round_share of the quads that
// the round on the whole faces would add (couplingdown at 1 mean edge: 100
// for 287); else the split would only perturb the remeshing (helmet at scale
// 0.2125 with its web of short lines unsized: 627 for 704) and the input is
// left as it was. Not in a run for a quad count, whose passes start from
// the halvings of the input as loaded. `plan_round` plans the round on the
// pass's input; true when the split input stands, with its plan in `plan`.
constexpr double split_round_share = 0.75;
bool split_long_halved_faces(pass_state& s, const std::function<topology_plan()>& plan_round, topology_plan& plan)
{
  if (!s.mend_strays || plan.steps.empty() || plan.halvings.size() != s.mesh0->faces_num) return false;
  auto before = [&s](std::size_t f) { return f < s.halvings.size() ? s.halvings[f] : 0; };
  std::vector<char> among(plan.halvings.size(), 0);
  bool any = false;
  for (std::size_t f = 0; f < plan.halvings.size(); ++f)
    if (plan.halvings[f] > before(f)) among[f] = 1, any = true;
  if (!any) return false;
  std::shared_ptr<tri_mesh> fine;
  idmat fine_fl;
  dmat fine_ff;
  std::vector<std::size_t> parents;
  if (refine_long_faces(s.set, *s.mesh0, s.fl0, s.ff0, s.ff0, fine, fine_fl, fine_ff, &among, &parents) != 0 || !fine)
    return false;
  // The quads a round adds: the metric area its halvings add.
  auto added = [](const tri_mesh& m, const dmat& ff, const std::vector<int>& from, const std::vector<int>& to) {
    return tolv::surf_frame::metric_area(*m.verts, *m.faces, shortened_frames(ff, to)) -
           tolv::surf_frame::metric_area(*m.verts, *m.faces, shortened_frames(ff, from));
  };
  const double whole = added(*s.mesh0, s.ff0, s.halvings, plan.halvings);
  std::vector<int> halvings(parents.size());
  for (std::size_t f = 0; f < parents.size(); ++f) halvings[f] = before(parents[f]);
  // The pass's input and what is measured on it, for the split ones (and
  // back, when the faces stay whole).
  std::optional<surface_coverage> coverage;
  const auto swap_input = [&] {
    std::swap(s.mesh0, fine);
    std::swap(s.fl0, fine_fl);
    std::swap(s.ff0, fine_ff);
    std::swap(s.halvings, halvings);
    std::swap(s.coverage, coverage);
    s.input_surface.reset();
  };
  swap_input();
  s.coverage = measure_coverage(*s.mesh0->verts, *s.mesh0->faces, s.V, s.Q, s.input());
  topology_plan local = plan_round();
  const double split = local.steps.empty() ? whole : added(*s.mesh0, s.ff0, s.halvings, local.halvings);
  const bool kept = !local.steps.empty() && !(split > split_round_share * whole);
  std::cout << std::setprecision(3) << "-- keep the surface covered: a round on the split faces adds " << split
            << " quads, on the whole faces " << whole << (kept ? "; the split stands" : "; the faces stay whole")
            << std::setprecision(6) << std::endl;
  if (kept)
    plan = std::move(local);
  else
    swap_input();
  if (kept && !s.pieces.pieces.empty())
    s.pieces = find_pieces(*s.mesh0->verts, *s.mesh0->faces, face_quad_edges(s.ff0));
  return kept;
}

// A clean result that leaves parts of the input uncovered, or whose quads
// stray from it (a quad spanning a hole or cutting across a groove): the
// frames of the faces there (and of a ball of one quad edge around them) are
// halved once more. True: remesh again.
bool cover_round(pass_state& s)
{
  if (folded_quads(s.V, s.Q) > 0) return false;
  s.coverage = measure_coverage(*s.mesh0->verts, *s.mesh0->faces, s.V, s.Q, s.input());
  s.timer.report("coverage");
  const surface_coverage& c = *s.coverage;
  // The rounds over, the result before the last round stands when its
  // quads lay closer to the input, and covered it better, than the last.
  auto farthest = [&](const surface_coverage& x) {
    return (s.mend_strays ? std::max(x.gap, x.stray) : x.gap) / x.mean_edge;
  };
  auto keep_better = [&] {
    if (!s.before_cover || !(farthest(*s.before_coverage) < farthest(c))) return false;
    std::cout << std::setprecision(3) << "-- keep the surface covered: the last remeshing leaves points " << farthest(c)
              << " quad edges off, the one before it " << farthest(*s.before_coverage) << "; the one before it stands"
              << std::setprecision(6) << std::endl;
    s.restore(s.before_cover);
    s.coverage = std::move(s.before_coverage);
    return false;
  };
  if (s.cover_rounds >= cover_max_rounds) return keep_better();
  // Pulls before a round: in a run for a quad count the pulls alone (see
  // covered_by_pulls), else all the steps that bring the quads onto the
  // input (see covered_without_round).
  if (!s.mend_strays && covered_by_pulls(*s.mesh0, s.fl0, s.V, s.Q, s.QL, s.coverage, s.input())) return false;
  if (s.mend_strays && covered_without_round(*s.mesh0, s.fl0, s.V, s.Q, s.QL, s.coverage, s.input(),
                                             s.set.post.line_glide, cleanup_tries_allowed(s.rough))) {
    s.on_input = true;
    return false;
  }
  auto plan_round = [&s]() {
    const surface_coverage& at = *s.coverage;
    const std::vector<std::size_t> where = coverage_places(*s.mesh0->verts, *s.mesh0->faces, s.V, s.Q, at,
                                                           cover_limit * at.mean_edge, s.mend_strays, s.input());
    if (where.empty()) return topology_plan{};
    return plan_local_halving(*s.mesh0->verts, *s.mesh0->faces, s.fl0, face_quad_edges(s.ff0), 1.0,
                              topology_max_halvings, s.halvings, where);
  };
  topology_plan plan = plan_round();
  split_long_halved_faces(s, plan_round, plan);
  if (plan.halvings.empty()) return false;
  if (plan.steps.empty() || rough_cover_rounds_spent(s.cover_rounds, s.cover_max)) return keep_better();
  const std::size_t* fv = s.mesh0->faces->data();
  std::size_t worst = 0;
  double worst_gap = 0;
  for (std::size_t f = 0; f < c.face_gap.size(); ++f)
    if (c.face_gap[f] > cover_limit * c.mean_edge && c.face_gap[f] > worst_gap)
      worst = fv[3 * f], worst_gap = c.face_gap[f];
  const bool strays = s.mend_strays && c.stray > cover_limit * c.mean_edge;
  if (costly_round_spared(s, plan.halvings)) return false;
  std::cout << std::setprecision(3) << "-- keep the surface covered: ";
  if (worst_gap > 0) {
    std::cout << "a part " << worst_gap / c.mean_edge << " quad edges from the quads near ";
    print_point(std::cout, *s.mesh0->verts, worst);
  }
  if (strays) {
    std::cout << (worst_gap > 0 ? ", " : "") << "quads up to " << c.stray / c.mean_edge
              << " quad edges from the surface near ";
    print_point(std::cout, *s.mesh0->verts, c.stray_vertex);
  }
  std::size_t faces = 0;
  int most = 0;
  for (const topology_plan::step& st : plan.steps) {
    faces += st.faces;
    most = std::max(most, st.halvings);
  }
  std::cout << ": frames of " << faces << " faces halved, down to 1/" << (1 << most) << " (round " << s.cover_rounds + 1
            << " of " << cover_max_rounds << ")" << std::setprecision(6) << std::endl;
  ++s.cover_rounds;
  s.halvings = plan.halvings;
  s.before_cover.reset(new sound_result{std::move(s.mesh), std::move(s.V), std::move(s.Q), std::move(s.QL), s.shares, 0,
                                        0, s.field_quads, std::move(s.solved)});
  s.before_coverage = std::move(s.coverage);
  return true;
}

// A round to cover the surface whose result keeps folded quads that the
// mending rounds could not mend: the result before that round, which had
// none, stands (its coverage is then told as it is) rather than a refusal
// of the whole run. True when it does.
bool cover_folded(pass_state& s)
{
  if (!s.before_cover || folded_quads(s.V, s.Q) == 0) return false;
  std::cout << "-- keep the surface covered: the last remeshing left folded quads no round mended; the one before it "
               "stands"
            << std::endl;
  s.restore(s.before_cover);
  s.coverage = std::move(s.before_coverage);
  return true;
}

}  // namespace

namespace passes {

int tessaline_pass(const pipeline_settings& set, const tolv::surf_frame::quad_size& size, made_pass& made)
{
  pass_state s(set, size);
  s.count_target = made.count_target;
  s.seed_halvings = made.seed_halvings;
  if (made.seed_reach > 0) s.reach = made.seed_reach;
  s.count_bound = made.count_bound;
  s.hold_empty = made.hold_empty;
  if (const int failed = start_pass(s)) return failed;
  for (;;) {
    // The checks of the last remeshing and the round they chose (pulls onto
    // the input among them).
    if (made.solves > 0) s.timer.report("checks and rounds");
    ++made.solves;
    // The tree over the input is not searched while the remeshing solves its
    // field, whose factor is the run's peak: made again at its next use (the
    // same triangles give the same tree), it is not held beside the factor
    // (about 230 bytes an input triangle).
    s.input_surface.reset();
    const bool shortened = std::any_of(s.halvings.begin(), s.halvings.end(), [](int h) { return h > 0; });
    const int failed = remesh(
        s.set, s.scale, s.mesh0, s.fl0, s.ff0, shortened ? shortened_frames(s.ff0, s.halvings) : s.ff0, s.refine,
        made.solves > 1, s.rough, s.aimed_above, s.max_bytes, s.timer, [&s] { return s.input(); }, s.mesh, s.V, s.Q,
        s.QL, s.shares, s.field_quads, s.solved);
    s.coverage.reset();
    s.on_input = false;
    result_check r = check_result(failed, s);
    // (A round to cover the surface has the result before it to fall back
    // on: its remeshing is not mended, which would take the rounds on.)
    if (s.keep_topology && !s.before_cover) mend_folded_pairs(s, r);
    // A remeshing to cover the surface that fails or comes out of another
    // topology leaves the result before it (its uncovered part is then told).
    if (s.before_cover && !s.folded_result && !r.sound) {
      s.restore(s.before_cover);
      std::cout << "-- keep the surface covered: the last remeshing did not keep the topology (";
      describe_unsound(std::cout, r, s.chi, s.loops);
      std::cout << "); the one before it stands" << std::endl;
      break;
    }
    // A remeshing to mend folded quads that fails outright leaves the best
    // result before it.
    if (failed && s.folded_result) {
      s.restore_folded();
      break;
    }
    // No quad left (147) can come of a loop too short for the quads as well.
    if (failed && failed != pipeline_code::no_quad) return failed;
    if (r.sound || s.folded_result) {
      if (fold_round(s, r)) continue;
      if (cover_folded(s)) break;
      if (cover_round(s)) continue;
      break;
    }
    const int retry = topology_retry(s, r);
    if (retry < 0) continue;
    if (retry > 0) {
      made.cut_by_count = s.cut_by_count;
      return retry;
    }
    if (const int status = refuse_unsound(s, r)) {
      made.scale = s.scale;
      return status;
    }
    break;
  }

  // The rounds over, the quads to deliver are brought onto the input
  // (after the last round: the rounds' results stay as they were made),
  // unless the last round's try did so already.
  if (s.mesh0 && !s.on_input)
    bring_onto_input(*s.mesh0, s.fl0, s.mend_strays, s.V, s.Q, s.QL, s.coverage, s.input(), s.set.post.line_glide,
                     cleanup_tries_allowed(s.rough));
  reshape_quads(*s.mesh0, s.fl0, s.mend_strays, s.V, s.Q, s.QL, s.coverage, s.input());
  s.timer.report("landing and pulls");
  // Quads with a scaled Jacobian at or below 0 that the repairs could not
  // mend, or a part of the surface left uncovered: such a pass is not
  // delivered.
  made.folded = folded_quads(s.V, s.Q);
  made.coverage = s.coverage ? *s.coverage : measure_coverage(*s.mesh0->verts, *s.mesh0->faces, s.V, s.Q, s.input());
  made.keep_topology = s.keep_topology;
  made.mend_strays = s.mend_strays;
  const std::size_t* fv = s.mesh0->faces->data();
  for (std::size_t f = 0; f < s.halvings.size(); ++f)
    for (int k = 0; k < 3; ++k) {
      if (fv[3 * f + k] == made.coverage.gap_vertex) made.gap_halvings = std::max(made.gap_halvings, s.halvings[f]);
      if (fv[3 * f + k] == made.coverage.stray_vertex)
        made.stray_halvings = std::max(made.stray_halvings, s.halvings[f]);
    }
  made.mesh0 = std::move(s.mesh0);
  made.fl0 = std::move(s.fl0);
  made.ff0 = std::move(s.ff0);
  made.V = std::move(s.V);
  made.Q = std::move(s.Q);
  made.QL = std::move(s.QL);
  made.shares = s.shares;
  made.scale = s.scale;
  made.reach = s.reach;
  made.field_quads = s.field_quads;
  made.halvings = std::move(s.halvings);
  made.solved = std::move(s.solved);
  return 0;
}

// Refuses a pass with folded quads left, else writes it and its summary.
int deliver(const pipeline_settings& set, const made_pass& made, std::chrono::steady_clock::time_point start)
{
  if (folded_quads_left(made.V, made.Q)) return pipeline_code::folded_quad;
  if (made.uncovered()) {
    report_uncovered(*made.mesh0, made.scale, made.gap_halvings, made.coverage, made.keep_topology, false);
    // keep_topology=0 asks for the quads even when they lose parts.
    if (made.keep_topology) return cover_status;
  }
  if (made.strays()) {
    report_uncovered(*made.mesh0, made.scale, made.stray_halvings, made.coverage, made.keep_topology, true);
    if (made.keep_topology) return cover_status;
  }
  std::size_t lines = 0;
  const std::vector<lost_line> lost = lost_feature_lines(*made.mesh0, made.fl0, made.V, made.Q, made.QL, &lines);
  warn_lost_lines(std::cerr, *made.mesh0->verts, lost, lines);
  return write_run(set, start, *made.mesh0, made.fl0, made.ff0, made.V, made.Q, made.QL, made.shares, made.coverage);
}

}  // namespace passes

}  // namespace morse
}  // namespace tolv
