// Where the passes of the pipeline remesh again: the halvings of the frames
// that keep the input's topology, mend folded quads and lost feature lines,
// and the pieces of a surface too small for a quad.
#include "post/pipeline_passes.hpp"

#include <algorithm>
#include <functional>
#include <cmath>
#include <iomanip>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "geometry/mesh_calculate.hpp"
#include "mesh/mesh_factory.hpp"
#include "mesh/vec3.hpp"
#include "post/feature_repair.hpp"
#include "post/topology_guard.hpp"

namespace tolv {
namespace morse {
namespace passes {

namespace {

std::ostream& topology_failure_line()
{
  if (topology_failure.later_pass) return topology_failure.kept;
  std::cerr << "# [ ERROR ] the scale cannot keep the topology: ";
  return std::cerr;
}

// The scale at which a loop loop_edges quad edges long at `scale` is
// topology_safe_edges long after the most halvings.
constexpr double topology_safe_edges = 4;
double keep_scale(double scale, double loop_edges)
{
  return scale * loop_edges / topology_safe_edges * (1 << topology_max_halvings);
}

// A separate piece of the input: its faces, area and least vertex.
void print_piece(std::ostream& out, const dmat& verts, const surface_pieces::piece& p)
{
  out << "a separate piece of " << p.faces << " faces (area " << std::setprecision(3) << p.area << std::setprecision(6)
      << ") near ";
  print_point(out, verts, p.vertex);
}

// A piece with less area than one quad of its frames holds no quad.
bool smaller_than_a_quad(const surface_pieces::piece& p) { return p.area < p.edge * p.edge; }

// The frames in a ball of this many quad edges (at their current lengths)
// around a place to mend are halved once more.
constexpr double fold_reach = 2;

}  // namespace

std::vector<double> face_quad_edges(const dmat& ff)
{
  std::vector<double> edge(static_cast<std::size_t>(ff.cols()));
  for (std::size_t f = 0; f < edge.size(); ++f)
    edge[f] = (tolv::mesh::vec3::norm(ff.data() + 6 * f) + tolv::mesh::vec3::norm(ff.data() + 6 * f + 3)) / 2;
  return edge;
}

dmat shortened_frames(const dmat& ff, const std::vector<int>& halvings)
{
  dmat out = ff;
  for (std::size_t f = 0; f < halvings.size(); ++f)
    if (halvings[f] > 0)
      for (std::size_t i = 0; i < 6; ++i) out.data()[6 * f + i] = std::ldexp(out.data()[6 * f + i], -halvings[f]);
  return out;
}

void print_point(std::ostream& out, const dmat& verts, std::size_t v)
{
  const double* p = verts.data() + 3 * v;
  out << "vertex " << v << " (" << p[0] << ", " << p[1] << ", " << p[2] << ")";
}

void warn_lost_lines(std::ostream& out, const dmat& verts, const std::vector<lost_line>& lost, std::size_t lines)
{
  if (lost.empty()) return;
  const std::streamsize precision = out.precision();
  if (lost.size() == 1)
    out << "-- [ WARNING ] feature line " << lost[0].line + 1 << " of " << lines << " is not kept by the quads: ";
  else
    out << "-- [ WARNING ] " << lost.size() << " of " << lines << " feature lines are not kept by the quads: ";
  for (std::size_t i = 0; i < lost.size(); ++i) {
    if (i > 0) out << "; ";
    if (lost.size() > 1) out << "line " << lost[i].line + 1 << " ";
    out << "near ";
    print_point(out, verts, lost[i].vertex);
    out << " it lies " << std::setprecision(3) << lost[i].distance << std::setprecision(precision)
        << " from the quads' lines";
  }
  out << "." << std::endl;
}

namespace {

// The quads with the straying chords of the lost lines split in three (on
// copies), and how many lines they lose after it.
struct chord_split {
  dmat V;
  idmat Q, QL;
  feature_repair_report report;
  std::size_t split = 0, left = 0;
};

chord_split split_lost_chords(const tri_mesh& mesh, const idmat& fl, const dmat& V, const idmat& Q, const idmat& QL,
                              std::size_t lost, const surface_projector* input)
{
  const idmat& faces = *mesh.faces;
  std::optional<surface_projector> own;
  const surface_projector& surface = input_tree(input, *mesh.verts, faces, own);
  chord_split c{V, Q, QL, {}, 0, lost};
  c.split = split_straying_chords(feature_chord_tolerance, c.V, c.Q, c.QL, *mesh.verts, faces, fl, surface, c.report);
  if (c.split > 0) c.left = lost_feature_lines(mesh, fl, c.V, c.Q, c.QL).size();
  return c;
}

}  // namespace

bool keep_lost_lines(const tri_mesh& mesh, const idmat& fl, dmat& V, idmat& Q, idmat& QL,
                     const surface_projector* input)
{
  std::size_t lines = 0;
  const std::vector<lost_line> lost = lost_feature_lines(mesh, fl, V, Q, QL, &lines);
  if (lost.empty()) return false;
  chord_split c = split_lost_chords(mesh, fl, V, Q, QL, lost.size(), input);
  std::cout << "-- keep lost feature lines: " << lost.size() << " of " << lines << " lost, ";
  if (c.split == 0) {
    std::cout << "their chords could not be split without a folded quad" << std::endl;
    return false;
  }
  std::cout << c.split << " line edges split in three (" << c.report.new_quads << " quads more), " << c.left
            << " lost after" << (c.left < lost.size() ? "" : "; not taken") << std::endl;
  if (c.left >= lost.size()) return false;
  V = std::move(c.V);
  V.resize(3, V.size() / 3);
  Q = std::move(c.Q);
  QL = std::move(c.QL);
  return true;
}

bool lost_lines_kept_by_splits(const tri_mesh& mesh, const idmat& fl, const dmat& V, const idmat& Q, const idmat& QL,
                               std::size_t lost, const surface_projector* input)
{
  return lost > 0 && split_lost_chords(mesh, fl, V, Q, QL, lost, input).left == 0;
}

// Plans the halvings of the frames that resolve the loops of the input the
// quads cannot follow, prints one line per local refinement, and on reaching
// the bound prints the one failure line. Returns false then.
bool plan_topology(const tri_mesh& mesh, const idmat& fl, const dmat& ff, double scale, double reach,
                   const std::vector<std::size_t>& forced, std::vector<int>& halvings)
{
  const topology_plan plan = plan_topology_refinement(*mesh.verts, *mesh.faces, fl, face_quad_edges(ff), reach,
                                                      topology_max_halvings, halvings, forced);
  for (std::size_t i = 0; i < plan.steps.size(); ++i) {
    const topology_plan::step& s = plan.steps[i];
    std::cout << std::setprecision(3) << "-- keep topology: ";
    if (s.forced)
      std::cout << "where the last result went wrong, near ";
    else
      std::cout << "a loop of about " << s.loop_edges << " quad edges near ";
    print_point(std::cout, *mesh.verts, s.vertex);
    std::cout << ": frames of " << s.faces << " faces halved, down to 1/" << (1 << s.halvings) << std::setprecision(6)
              << std::endl;
  }
  halvings = plan.halvings;
  if (!plan.failed) return true;
  std::ostream& out = topology_failure_line();
  out << "a loop near ";
  print_point(out, *mesh.verts, plan.failed_vertex);
  out << " needs frames shorter than 1/" << (1 << topology_max_halvings) << " of theirs; scale " << std::setprecision(3)
      << keep_scale(scale, plan.failed_loop_edges) << std::setprecision(6) << " or less keeps it." << std::endl;
  return false;
}

// A piece of the input smaller than one quad, beside larger ones, cannot be
// kept and is not dropped unasked: the one failure line names the smallest.
// False then. (An input all too small ends as for one piece.)
bool pieces_hold_quads(const tri_mesh& mesh, const surface_pieces& pieces)
{
  if (std::all_of(pieces.pieces.begin(), pieces.pieces.end(), smaller_than_a_quad)) return true;
  const surface_pieces::piece* smallest = nullptr;
  for (const surface_pieces::piece& p : pieces.pieces)
    if (smaller_than_a_quad(p) && (!smallest || p.area < smallest->area)) smallest = &p;
  if (!smallest) return true;
  std::ostream& out = topology_failure_line();
  print_piece(out, *mesh.verts, *smallest);
  out << " is smaller than one quad; drop_small_pieces=1 leaves it out." << std::endl;
  return false;
}

// Leaves the pieces smaller than one quad out of the input (their faces,
// frames and feature edges; the vertices left keep their order) with one
// warning line.
void drop_small_pieces(std::shared_ptr<tri_mesh>& mesh, idmat& fl, dmat& ff, const surface_pieces& pieces)
{
  std::vector<char> drop(pieces.pieces.size(), 0);
  std::size_t dropped = 0, dropped_faces = 0;
  double dropped_area = 0;
  for (std::size_t i = 0; i < pieces.pieces.size(); ++i)
    if (smaller_than_a_quad(pieces.pieces[i])) {
      drop[i] = 1;
      ++dropped;
      dropped_faces += pieces.pieces[i].faces;
      dropped_area += pieces.pieces[i].area;
    }
  // An input all of such pieces is left whole: the quads are too coarse for
  // all of it, and the run says so as for one piece.
  if (dropped == 0 || dropped == pieces.pieces.size()) return;
  const std::size_t nv = static_cast<std::size_t>(mesh->verts->size()) / 3,
                    nf = static_cast<std::size_t>(mesh->faces->size()) / 3;
  std::vector<std::size_t> kept;
  const auto* fv = mesh->faces->data();
  for (std::size_t f = 0; f < nf; ++f)
    if (!drop[pieces.vertex_piece[fv[3 * f]]]) kept.push_back(f);
  idmat kept_faces(3, static_cast<long>(kept.size()));
  dmat kept_ff(6, static_cast<long>(kept.size()));
  for (std::size_t i = 0; i < kept.size(); ++i) {
    std::copy(fv + 3 * kept[i], fv + 3 * kept[i] + 3, kept_faces.data() + 3 * i);
    std::copy(ff.data() + 6 * kept[i], ff.data() + 6 * kept[i] + 6, kept_ff.data() + 6 * i);
  }
  // The vertices of the faces kept, in their order.
  dmat verts;
  idmat faces;
  std::vector<std::size_t> old_ids;
  if (tolv::mesh::mesh_verts_clear(*mesh->verts, kept_faces, verts, faces, old_ids) != 0) return;
  const std::size_t gone = std::numeric_limits<std::size_t>::max();
  std::vector<std::size_t> id(nv, gone);
  for (std::size_t i = 0; i < old_ids.size(); ++i) id[old_ids[i]] = i;
  std::vector<std::size_t> kept_fl;
  for (std::size_t e = 0; e < static_cast<std::size_t>(fl.size()) / 2; ++e)
    if (id[fl.data()[2 * e]] != gone && id[fl.data()[2 * e + 1]] != gone)
      kept_fl.insert(kept_fl.end(), {id[fl.data()[2 * e]], id[fl.data()[2 * e + 1]]});
  mesh = tolv::mesh::create_mesh_with_copy<tri_mesh>(verts, faces, 3);
  ff = std::move(kept_ff);
  fl = idmat(2, static_cast<long>(kept_fl.size() / 2));
  std::copy(kept_fl.begin(), kept_fl.end(), fl.data());
  std::cerr << "-- [ WARNING ] " << dropped << (dropped == 1 ? " separate piece" : " separate pieces")
            << " smaller than one quad left out (" << dropped_faces << " faces, area " << std::setprecision(3)
            << dropped_area << std::setprecision(6) << ")." << std::endl;
}

// The failure line when a remeshing lost separate pieces of the input (no
// quad vertex lies nearest to them, `missed`).
void report_lost_pieces(const tri_mesh& mesh, const surface_pieces& pieces, const std::vector<char>& missed,
                        int quad_chi, int quad_loops, int chi, int loops)
{
  const surface_pieces::piece* smallest = nullptr;
  std::size_t lost = 0;
  for (std::size_t i = 0; i < missed.size(); ++i)
    if (missed[i]) {
      ++lost;
      if (!smallest || pieces.pieces[i].area < smallest->area) smallest = &pieces.pieces[i];
    }
  if (!smallest) return;
  std::ostream& out = topology_failure_line();
  out << "the quad mesh has Euler characteristic " << quad_chi << " and " << quad_loops << " boundary loops, the input "
      << chi << " and " << loops << "; ";
  if (lost > 1) out << lost << " separate pieces got no quad, the smallest ";
  print_piece(out, *mesh.verts, *smallest);
  out << (lost == 1 ? " got no quad" : "") << " even with frames 1/" << (1 << topology_max_halvings)
      << " of theirs; keep_topology=0 leaves " << (lost == 1 ? "it" : "them") << " out." << std::endl;
}

// The failure line when remeshing with more refinement did not keep the
// topology: the shortest loop of the input against the quads there, found
// in balls twice as wide as the refinement's, names the place.
void report_lost_topology(const tri_mesh& mesh, const idmat& fl, const dmat& ff, const std::vector<int>& halvings,
                          double scale, int quad_chi, int quad_loops, int chi, int loops)
{
  const std::vector<double> base = face_quad_edges(ff);
  std::vector<double> edge(base.size());
  for (std::size_t f = 0; f < edge.size(); ++f) edge[f] = std::ldexp(base[f], -halvings[f]);
  const double wide = 2 * topology_reach * std::pow(1.5, topology_max_retries);
  const std::vector<short_loop> found = find_short_loops(*mesh.verts, *mesh.faces, fl, edge, wide);
  const short_loop* shortest = nullptr;
  for (const short_loop& l : found)
    if (!shortest || l.radius / l.edge < shortest->radius / shortest->edge) shortest = &l;
  std::ostream& out = topology_failure_line();
  out << "the quad mesh has Euler characteristic " << quad_chi << " and " << quad_loops << " boundary loops, the input "
      << chi << " and " << loops;
  const zero_width_slit slit = find_zero_width_slit(*mesh.verts, *mesh.faces);
  if (slit.pairs > 0) {
    // No scale keeps a hole without width: the quads close it.
    out << "; the input has a slit of zero width: boundary ";
    print_point(out, *mesh.verts, slit.a);
    out << " and vertex " << slit.b << " at the same place, the slit's edges running from vertex " << slit.a_from
        << " to vertex " << slit.a_to << " through either (" << slit.pairs << (slit.pairs == 1 ? " pair" : " pairs")
        << " of coincident boundary vertices); merge them or open the slit." << std::endl;
  } else if (shortest) {
    // The scale at which that loop is as long as the refinement asks, with
    // no halving.
    double here = 0;
    const std::size_t v = shortest->vertex;
    std::size_t n = 0;
    for (std::size_t f = 0; f < base.size(); ++f)
      for (std::size_t j = 0; j < 3; ++j)
        if (mesh.faces->data()[3 * f + j] == v) here += base[f], ++n;
    here /= static_cast<double>(std::max<std::size_t>(n, 1));
    out << "; the shortest loop is near ";
    print_point(out, *mesh.verts, v);
    out << "; scale " << std::setprecision(3) << keep_scale(scale, 2 * shortest->radius / here) << std::setprecision(6)
        << " or less keeps it." << std::endl;
  } else {
    out << "; no short loop of the input was found." << std::endl;
  }
}

// The input vertex nearest to a point (a place where a result went wrong).
std::size_t nearest_vertex(const dmat& verts, const double* p)
{
  std::size_t best = 0;
  double best_d = std::numeric_limits<double>::infinity();
  for (long v = 0; v < static_cast<long>(verts.size() / 3); ++v) {
    double d[3];
    mesh::vec3::sub(verts.data() + 3 * v, p, d);
    const double dd = mesh::vec3::dot(d, d);
    if (dd < best_d) {
      best_d = dd;
      best = static_cast<std::size_t>(v);
    }
  }
  return best;
}

// Orders places by vertex, a folded quad's (the least scaled Jacobian first)
// before others at the same vertex.
bool place_before(const fold_place& a, const fold_place& b)
{
  if (a.vertex != b.vertex) return a.vertex < b.vertex;
  if (a.kind != b.kind) return a.kind < b.kind;
  return a.kind == place_kind::folded ? a.sj < b.sj : a.line < b.line;
}

// The places of the quads with a scaled Jacobian at or below SJ_ZERO, by
// vertex id, one per vertex; folded: how many such quads.
std::vector<fold_place> fold_places(const dmat& input_verts, const dmat& V, const idmat& Q, std::size_t& folded)
{
  std::vector<fold_place> places;
  folded = 0;
  for (long q = 0; q < Q.cols(); ++q) {
    const double sj = quad_scaled_jacobian(V.data(), &Q(0, q));
    if (!(sj <= SJ_ZERO)) continue;
    ++folded;
    double centre[3] = {0, 0, 0};
    for (int c = 0; c < 4; ++c)
      for (int i = 0; i < 3; ++i) centre[i] += V.data()[3 * Q(c, q) + i] / 4;
    places.push_back({nearest_vertex(input_verts, centre), sj, place_kind::folded, 0});
  }
  std::sort(places.begin(), places.end(), place_before);
  places.erase(std::unique(places.begin(), places.end(),
                           [](const fold_place& a, const fold_place& b) { return a.vertex == b.vertex; }),
               places.end());
  return places;
}

// How many quads have a scaled Jacobian at or below SJ_ZERO.
std::size_t folded_quads(const dmat& V, const idmat& Q)
{
  std::size_t folded = 0;
  for (long q = 0; q < Q.cols(); ++q)
    if (quad_scaled_jacobian(V.data(), &Q(0, q)) <= SJ_ZERO) ++folded;
  return folded;
}

// A quad with a scaled Jacobian at or below 0 (folded, or with a flat or a
// zero corner) that the repairs could not mend makes the run a failure:
// true after one line naming the first and how many.
bool folded_quads_left(const dmat& V, const idmat& Q)
{
  std::size_t bad = 0, first = 0;
  double first_sj = 0;
  for (long q = 0; q < Q.cols(); ++q) {
    const double sj = quad_scaled_jacobian(V.data(), &Q(0, q));
    if (sj <= SJ_ZERO && bad++ == 0) first = static_cast<std::size_t>(q), first_sj = sj;
  }
  if (bad == 0) return false;
  std::cerr << "# [ ERROR ] " << bad << " of " << Q.cols() << " quads have a scaled Jacobian <= 0 (the first: quad "
            << first << ", " << first_sj << "): the repairs could not mend them." << std::endl;
  return true;
}

// Halves the frames around the folded quads' places once more, with one line
// per local refinement after the round's opening line. False when no face
// could be halved (all at the bound).
bool plan_fold_mending(const tri_mesh& mesh, const idmat& fl, const dmat& ff, const std::vector<fold_place>& places,
                       std::vector<int>& halvings, const std::function<void()>& opening)
{
  std::vector<std::size_t> where(places.size());
  for (std::size_t i = 0; i < places.size(); ++i) where[i] = places[i].vertex;
  const topology_plan plan = plan_local_halving(*mesh.verts, *mesh.faces, fl, face_quad_edges(ff), fold_reach,
                                                topology_max_halvings, halvings, where);
  // The place of a step's vertex (places are in vertex order).
  auto place_at = [&](std::size_t v) {
    return std::lower_bound(places.begin(), places.end(), v,
                            [](const fold_place& p, std::size_t vertex) { return p.vertex < vertex; });
  };
  // A folded quad whose ball holds most of the surface is not mended
  // locally: the quads are too coarse for the part, and a round would
  // remesh all of it finer (noisy pinion at 3 mean edges: all 1300 faces,
  // then two rounds not manifold, to the same refusal).
  const std::size_t faces = mesh.faces->size() / 3;
  for (const topology_plan::step& s : plan.steps) {
    const auto at = place_at(s.vertex);
    if (at->kind != place_kind::folded || 2 * s.faces <= faces) continue;
    std::cout << std::setprecision(3) << "-- mend folded quads: a quad of scaled Jacobian " << at->sj << " near ";
    print_point(std::cout, *mesh.verts, s.vertex);
    std::cout << ": its frames' ball holds " << s.faces << " of " << faces
              << " faces, too coarse to mend it there; no more rounds" << std::setprecision(6) << std::endl;
    return false;
  }
  if (plan.steps.empty()) return false;
  opening();
  for (const topology_plan::step& s : plan.steps) {
    const auto at = place_at(s.vertex);
    std::cout << std::setprecision(3);
    if (at->kind == place_kind::folded)
      std::cout << "-- mend folded quads: a quad of scaled Jacobian " << at->sj << " near ";
    else if (at->kind == place_kind::not_manifold)
      std::cout << "-- mend folded quads: where the last remeshing is not manifold, near ";
    else
      std::cout << "-- mend lost feature lines: line " << at->line + 1 << " near ";
    print_point(std::cout, *mesh.verts, s.vertex);
    std::cout << ": frames of " << s.faces << " faces halved, down to 1/" << (1 << s.halvings) << std::setprecision(6)
              << std::endl;
  }
  halvings = plan.halvings;
  return true;
}

}  // namespace passes
}  // namespace morse
}  // namespace tolv
