// The last landing of the delivered quads on the input (see land_on_input in
// post/surface_projection.hpp).
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

#include "extract/quad_editor.hpp"
#include "mesh/open_sides.hpp"
#include "mesh/vec3.hpp"
#include "post/move_guard.hpp"
#include "post/surface_projection.hpp"

namespace tolv {
namespace morse {

namespace {

using dmat = pelmora::matrix::matrix<double>;
using idmat = pelmora::matrix::matrix<unsigned long>;

// A landing may lower the worst quad round it to half of its old worst, or
// of this when the old worst was higher, never further.
constexpr double WORST_FLOOR = 0.2, WORST_SHARE = 0.5;
// Rounds relaxing a refused vertex's free neighbours before it stays.
constexpr int RELAX_ROUNDS = 3;

double distance(const double* a, const double* b)
{
  double d[3];
  mesh::vec3::sub(a, b, d);
  return mesh::vec3::norm(d);
}

// The end points of the input's feature edges (ids of FL, 2 each) and of
// its boundary (the sides of one triangle), six values a segment.
void reference_curves(const dmat& TV, const idmat& TF, const idmat& TFL, std::vector<double>& features,
                      std::vector<double>& boundary)
{
  const std::size_t ntv = static_cast<std::size_t>(TV.size() / 3);
  auto add = [&](std::vector<double>& to, unsigned long a, unsigned long b) {
    to.insert(to.end(), TV.data() + 3 * a, TV.data() + 3 * a + 3);
    to.insert(to.end(), TV.data() + 3 * b, TV.data() + 3 * b + 3);
  };
  for (long e = 0; e + 1 < TFL.size(); e += 2)
    if (TFL(e) < ntv && TFL(e + 1) < ntv) add(features, TFL(e), TFL(e + 1));
  for (const auto& side : mesh::open_sides(TF.data(), static_cast<std::size_t>(TF.size() / 3), 3))
    add(boundary, side.first, side.second);
}

// The ways a free vertex may land, tried in this order: the closest point of
// its own sheet, the surface point along its quads' normal (beside a crease
// the closest point slides off to the other face and folds a quad), the
// closest surface point.
enum { OWN_SHEET, ALONG_NORMAL, ANY_SHEET, LANDING_WAYS };

// Where each vertex belongs on the input.
struct lander {
  const surface_projector& surface;
  const segment_projector& features;
  const segment_projector& boundary;
  const quad_vertex_kinds& kinds;
  const move_guard& guard;
  double side;  // the way the quads face against the input's triangles

  // The place of vertex v at the positions P into out; false when it has
  // none (a corner, a vertex of no quad, no curve of its kind near it, no
  // triangle of its own sheet within its longest side). A free vertex goes
  // onto its own sheet, or with any_sheet onto the closest surface point.
  bool aim(const double* P, std::size_t v, double out[3], int way = OWN_SHEET) const
  {
    const double* p = P + 3 * v;
    const char kind = kinds.kind[v];
    if (kind == quad_vertex_kinds::FREE) {
      double facing[3] = {0, 0, 0};
      if (way != ANY_SHEET) guard.facing(P, v, facing);
      if (way == ALONG_NORMAL) return surface.along(p, facing, kinds.reach[v], out);
      for (double& f : facing) f *= side;
      return surface.nearest_facing(p, facing, kinds.reach[v], out);
    }
    if (kind != quad_vertex_kinds::FEATURE && kind != quad_vertex_kinds::BOUNDARY) return false;
    const segment_projector& curves = kind == quad_vertex_kinds::FEATURE ? features : boundary;
    if (curves.empty()) return false;
    curves.project(p, out);
    return distance(p, out) <= kinds.reach[v];
  }
};

// Whether the quads round a landing, measured after it, are sound enough
// against how they were before.
bool acceptable(const quad_quality& before, const quad_quality& after)
{
  if (before.worst <= 0) return after.worst >= before.worst;
  return after.worst >= WORST_SHARE * std::min(before.worst, WORST_FLOOR);
}

// Lands vertex v in the editor, after relaxing its free neighbours when the
// plain landing is refused. 0: refused (nothing changed), 1: landed, 2:
// landed after relaxing.
int land_vertex(const lander& l, quad_editor& ed, std::vector<double>& P, std::size_t v, int way,
                std::vector<std::size_t>& ring, std::vector<std::size_t>& all)
{
  ed.neighbours(v, ring);
  ring.erase(std::remove_if(ring.begin(), ring.end(),
                            [&](std::size_t u) { return l.kinds.kind[u] != quad_vertex_kinds::FREE; }),
             ring.end());
  all = ring;
  all.push_back(v);
  const quad_quality before = ed.quality_at(all);
  const std::size_t start = ed.mark();
  for (int round = 0; round <= RELAX_ROUNDS; ++round) {
    if (round > 0) {
      ed.relax(ring);
      // A neighbour that cannot land again would be left off the surface.
      bool all_landed = true;
      for (const std::size_t u : ring) {
        double x[3];
        all_landed = all_landed && l.aim(P.data(), u, x);
        if (all_landed) ed.place(u, x);
      }
      if (!all_landed) break;
    }
    double x[3];
    if (!l.aim(P.data(), v, x, way)) break;
    const std::size_t trial = ed.mark();
    ed.place(v, x);
    if (acceptable(before, ed.quality_at(all))) {
      ed.forget();
      return round == 0 ? 1 : 2;
    }
    ed.undo(trial);
  }
  ed.undo(start);
  return 0;
}

}  // namespace

landing_count land_on_input(dmat& V, const idmat& Q, const idmat& QL, const dmat& TV, const idmat& TF, const idmat& TFL,
                            double tolerance)
{
  landing_count n;
  const std::size_t nv = static_cast<std::size_t>(V.size() / 3), nq = static_cast<std::size_t>(Q.size() / 4);
  if (nq == 0 || TF.size() < 3) return n;
  const double limit = tolerance * mean_quad_side(V, Q);
  const surface_projector surface(TV.data(), std::vector<unsigned long>(TF.begin(), TF.end()));
  std::vector<double> feature_ends, boundary_ends;
  reference_curves(TV, TF, TFL, feature_ends, boundary_ends);
  const segment_projector features(feature_ends), boundary(boundary_ends);
  const quad_vertex_kinds kinds = classify_quad_vertices(V, Q, QL);
  const move_guard guard = move_guard::of_quads(Q, nv);
  const lander l{surface, features, boundary, kinds, guard, surface.side(V.data(), guard, nv)};

  // Which vertices are off: farther than the limit from their place, or
  // from the surface when they have none.
  std::vector<char> off(nv, 0);
#pragma omp parallel for schedule(dynamic, 256)
  for (long v = 0; v < static_cast<long>(nv); ++v) {
    if (kinds.kind[v] == quad_vertex_kinds::NONE) continue;
    const double* p = V.data() + 3 * v;
    double x[3];
    surface.project(p, x);
    if (distance(p, x) > limit) off[v] = 1;
    if (kinds.kind[v] != quad_vertex_kinds::FREE && l.aim(V.data(), static_cast<std::size_t>(v), x) &&
        distance(p, x) > limit)
      off[v] = 1;
  }
  std::vector<std::size_t> moving;
  for (std::size_t v = 0; v < nv; ++v)
    if (off[v]) moving.push_back(v);
  n.off = moving.size();
  if (moving.empty()) return n;

  // One vertex at a time, in order: each landing sees those before it.
  quad_mesh m;
  load_quad_mesh(V, Q, m);
  quad_editor ed(m, QL, jacobian_measure::diagonals);
  std::vector<std::size_t> ring, all;
  for (const std::size_t v : moving) {
    int landed = 0;
    const int ways = kinds.kind[v] == quad_vertex_kinds::FREE ? LANDING_WAYS : 1;
    for (int way = 0; way < ways && landed == 0; ++way) landed = land_vertex(l, ed, m.P, v, way, ring, all);
    n.left += landed == 0;
    n.relaxed += landed == 2;
  }
  std::copy(m.P.begin(), m.P.end(), V.data());
  return n;
}

}  // namespace morse
}  // namespace tolv
