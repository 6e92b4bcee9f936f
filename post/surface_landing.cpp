// The last landing of the delivered quads on the input (see land_on_input in
// post/surface_projection.hpp).
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

#include "extract/quad_editor.hpp"
#include "geometry/mesh_measure.hpp"
#include "mesh/open_sides.hpp"
#include "mesh/vec3.hpp"
#include "post/landing_ground.hpp"
#include "post/move_guard.hpp"
#include "post/surface_projection.hpp"

namespace tolv {
namespace morse {

using mesh::vec3::distance;

namespace {

using dmat = pelmora::matrix::matrix<double>;
using idmat = pelmora::matrix::matrix<unsigned long>;

// A landing may lower the worst quad round it to half of its old worst, or
// of this when the old worst was higher, never further.
constexpr double WORST_FLOOR = 0.2, WORST_SHARE = 0.5;
// Rounds relaxing a refused vertex's free neighbours before it stays.
constexpr int RELAX_ROUNDS = 3;

}  // namespace

namespace landing {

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

const segment_projector* lander::curves_of(std::size_t v) const
{
  const char kind = kinds.kind[v];
  if (kind == quad_vertex_kinds::FEATURE) return &features;
  if (kind == quad_vertex_kinds::BOUNDARY) return &boundary;
  return nullptr;
}

bool lander::aim(const double* P, std::size_t v, double out[3], int way) const
{
  return aim_from(P, v, P + 3 * v, out, way);
}

bool lander::aim_from(const double* P, std::size_t v, const double* p, double out[3], int way) const
{
  if (kinds.kind[v] == quad_vertex_kinds::FREE) {
    double facing[3] = {0, 0, 0};
    if (way != ANY_SHEET) guard.facing(P, v, facing);
    if (way == ALONG_NORMAL) return surface.along(p, facing, kinds.reach[v], out);
    for (double& f : facing) f *= side;
    return surface.nearest_facing(p, facing, kinds.reach[v], out);
  }
  const segment_projector* curves = curves_of(v);
  if (!curves || curves->empty()) return false;
  curves->project(p, out);
  return distance(p, out) <= kinds.reach[v];
}

}  // namespace landing

namespace {

using landing::ALONG_NORMAL;
using landing::ANY_SHEET;
using landing::lander;
using landing::landing_ground;
using landing::LANDING_WAYS;
using landing::OWN_SHEET;

// Whether the quads round a landing, measured after it, are sound enough
// against how they were before.
bool acceptable(const quad_quality& before, const quad_quality& after)
{
  if (before.worst <= 0) return after.worst >= before.worst;
  return after.worst >= WORST_SHARE * std::min(before.worst, WORST_FLOOR);
}

// The free vertices joined to v by an edge, ascending.
void free_neighbours(const lander& l, const quad_editor& ed, std::size_t v, std::vector<std::size_t>& ring)
{
  ed.neighbours(v, ring);
  ring.erase(std::remove_if(ring.begin(), ring.end(),
                            [&](std::size_t u) { return l.kinds.kind[u] != quad_vertex_kinds::FREE; }),
             ring.end());
}

// Relaxes the free vertices of ring in their plane and lands each again;
// false when one has no place (the round is then to be undone: a vertex
// that cannot land again would be left off the surface).
bool relax_and_land(const lander& l, quad_editor& ed, const std::vector<double>& P,
                    const std::vector<std::size_t>& ring)
{
  ed.relax(ring);
  for (const std::size_t u : ring) {
    double x[3];
    if (!l.aim(P.data(), u, x)) return false;
    ed.place(u, x);
  }
  return true;
}

// Lands vertex v in the editor (at `to` when given, else where `way` aims
// it), after relaxing its free neighbours when the plain landing is
// refused. 0: refused (nothing changed), 1: landed, 2: landed after
// relaxing.
int land_vertex(const lander& l, quad_editor& ed, std::vector<double>& P, std::size_t v, int way,
                std::vector<std::size_t>& ring, std::vector<std::size_t>& all, const double* to = nullptr,
                const std::function<bool()>& also = {})
{
  free_neighbours(l, ed, v, ring);
  all = ring;
  all.push_back(v);
  const quad_quality before = ed.quality_at(all);
  const std::size_t start = ed.mark();
  for (int round = 0; round <= RELAX_ROUNDS; ++round) {
    if (round > 0 && !relax_and_land(l, ed, P, ring)) break;
    double x[3];
    if (to)
      std::copy(to, to + 3, x);
    else if (!l.aim(P.data(), v, x, way))
      break;
    const std::size_t trial = ed.mark();
    ed.place(v, x);
    if (acceptable(before, ed.quality_at(all)) && (!also || also())) {
      ed.forget();
      return round == 0 ? 1 : 2;
    }
    ed.undo(trial);
  }
  ed.undo(start);
  return 0;
}

// What a join looks at: the neighbours of its two ends, the vertices whose
// quads it measures and those that relax after it.
struct join_scratch {
  std::vector<std::size_t> at_v, at_w, around, ring;
};

// A join tried: whether it is allowed, the rise of the summed valence
// defect of its four vertices and the worst quad round it after it.
struct join_trial {
  bool allowed = false;
  long defect_rise = 0;
  double worst = 0;
  bool better_than(const join_trial& o) const
  {
    if (!o.allowed) return allowed;
    return allowed && (defect_rise < o.defect_rise || (defect_rise == o.defect_rise && worst > o.worst));
  }
};

// Joins free vertex v to the far corner w of its quad q (a diagonal
// collapse: q goes, v's other quads take w in v's place, w keeps its place),
// then relaxes the free neighbours of w in rounds while the worst quad rises.
// Not allowed (nothing changed then) when the two ends share another quad
// or a neighbour but q's other corners, one of those would be left with
// fewer than three quads (two on the boundary), or the quads round it would
// be spoilt as a landing may not spoil them.
join_trial try_join(const lander& l, quad_editor& ed, const std::vector<double>& P, std::size_t v, std::size_t q,
                    join_scratch& s)
{
  join_trial t;
  const std::size_t j = ed.slot(q, v);
  const std::size_t a = ed.corner(j + 1, q), w = ed.corner(j + 2, q), b = ed.corner(j + 3, q);
  // A side corner keeps two quads on the boundary, three inside.
  auto keeps_enough = [&](std::size_t u) {
    return ed.valence(u) - 1 >= (l.kinds.kind[u] == quad_vertex_kinds::BOUNDARY ? 2 : 3);
  };
  if (a == b || w == v || a == v || b == v || !keeps_enough(a) || !keeps_enough(b)) return t;
  if (!ed.collapse_keeps_manifold(q, v, s.at_v, s.at_w)) return t;
  t.defect_rise = ed.weighted_defect(w, ed.valence(w) + ed.valence(v) - 2) + ed.weighted_defect(a, ed.valence(a) - 1) +
                  ed.weighted_defect(b, ed.valence(b) - 1) - ed.weighted_defect(v) - ed.weighted_defect(w) -
                  ed.weighted_defect(a) - ed.weighted_defect(b);
  // Measured over every quad the join and the relaxing after it may change.
  s.around = s.at_v;
  s.around.insert(s.around.end(), s.at_w.begin(), s.at_w.end());
  s.around.push_back(v);
  s.around.push_back(w);
  std::sort(s.around.begin(), s.around.end());
  s.around.erase(std::unique(s.around.begin(), s.around.end()), s.around.end());
  const quad_quality before = ed.quality_at(s.around);
  quad_edit c;
  c.kind = quad_edit::collapse;
  c.dropped = q;
  c.from = v;
  c.to = w;
  const double keep[3] = {P[3 * w], P[3 * w + 1], P[3 * w + 2]};
  const std::size_t start = ed.mark();
  ed.apply(c);
  ed.place(w, keep);
  quad_quality after = ed.quality_at(s.around);
  // The free neighbours of w relax round it while that raises the worst quad.
  free_neighbours(l, ed, w, s.ring);
  for (int round = 0; round < RELAX_ROUNDS; ++round) {
    const std::size_t mark = ed.mark();
    if (relax_and_land(l, ed, P, s.ring)) {
      const quad_quality relaxed = ed.quality_at(s.around);
      if (relaxed.worst > after.worst) {
        after = relaxed;
        continue;
      }
    }
    ed.undo(mark);
    break;
  }
  t.allowed = acceptable(before, after);
  t.worst = after.worst;
  if (!t.allowed) ed.undo(start);
  return t;
}

// The way out for a free vertex that no landing takes (the loose corner of
// a sliver quad whose other corners lie on a feature line, a quad spanning
// a gap of the input): it is joined to the far corner of one of its quads,
// the join that raises the valence defect least, of those the one that
// leaves the best worst quad. True when joined.
bool join_across(const lander& l, quad_editor& ed, const std::vector<double>& P, std::size_t v, join_scratch& s)
{
  if (l.kinds.kind[v] != quad_vertex_kinds::FREE || ed.locked(v) || ed.rim(v)) return false;
  const std::vector<std::size_t> quads = ed.quads_at(v);  // the joins tried change them
  std::size_t best = no_id;
  join_trial best_trial;
  for (const std::size_t q : quads) {
    const std::size_t start = ed.mark();
    const join_trial t = try_join(l, ed, P, v, q, s);
    ed.undo(start);
    if (t.better_than(best_trial)) best_trial = t, best = q;
  }
  if (best == no_id) return false;
  try_join(l, ed, P, v, best, s);
  ed.forget();
  return true;
}

}  // namespace

landing_count land_on_input(dmat& V, idmat& Q, idmat& QL, const dmat& TV, const idmat& TF, const idmat& TFL,
                            double tolerance, const surface_projector* input)
{
  landing_count n;
  const std::size_t nv = static_cast<std::size_t>(V.size() / 3), nq = static_cast<std::size_t>(Q.size() / 4);
  if (nq == 0 || TF.size() < 3) return n;
  const double limit = tolerance * mean_quad_side(V, Q);
  const landing_ground ground(V, Q, QL, TV, TF, TFL, input);
  const lander& l = ground.l;

  // Which vertices are off: farther than the limit from their place, or
  // from the surface when they have none.
  std::vector<char> off(nv, 0);
#pragma omp parallel for schedule(dynamic, 256)
  for (long v = 0; v < static_cast<long>(nv); ++v) {
    if (l.kinds.kind[v] == quad_vertex_kinds::NONE) continue;
    const double* p = V.data() + 3 * v;
    double x[3];
    l.surface.project(p, x);
    if (distance(p, x) > limit) off[v] = 1;
    if (l.kinds.kind[v] != quad_vertex_kinds::FREE && l.aim(V.data(), static_cast<std::size_t>(v), x) &&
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
  std::vector<std::size_t> ring, all, refused;
  for (const std::size_t v : moving) {
    int landed = 0;
    const int ways = l.kinds.kind[v] == quad_vertex_kinds::FREE ? LANDING_WAYS : 1;
    for (int way = 0; way < ways && landed == 0; ++way) landed = land_vertex(l, ed, m.P, v, way, ring, all);
    if (landed == 0) refused.push_back(v);
    n.relaxed += landed == 2;
  }
  // Joins change the quads: they come after every landing (the relaxing
  // after a join still finds each vertex's sheet by its first quads).
  join_scratch scratch;
  for (const std::size_t v : refused) {
    const bool joined = join_across(l, ed, m.P, v, scratch);
    n.joined += joined;
    n.left += !joined;
  }
  if (n.joined == 0) {
    std::copy(m.P.begin(), m.P.end(), V.data());
    return n;
  }
  dmat kept;
  store_live_quads(m, ed.alive(), kept, Q, QL);
  V = dmat(3, static_cast<unsigned long>(kept.size() / 3));
  std::copy(kept.begin(), kept.end(), V.data());
  return n;
}

std::size_t land_new_vertices(dmat& V, const idmat& Q, const idmat& QL, const dmat& TV, const idmat& TF,
                              const idmat& TFL, std::size_t first, const surface_projector* input)
{
  const std::size_t nv = static_cast<std::size_t>(V.size() / 3);
  if (first >= nv || Q.size() == 0 || TF.size() < 3) return 0;
  const landing_ground ground(V, Q, QL, TV, TF, TFL, input);
  const lander& l = ground.l;
  quad_mesh m;
  load_quad_mesh(V, Q, m);
  quad_editor ed(m, QL, jacobian_measure::diagonals);
  std::vector<std::size_t> ring, all;
  std::size_t landed = 0;
  for (std::size_t v = first; v < nv; ++v) {
    if (l.kinds.kind[v] != quad_vertex_kinds::FREE) continue;
    // The middle of a quad cut in four starts from the mean of its new
    // neighbours, landed before it.
    ed.neighbours(v, ring);
    if (!ring.empty() && std::all_of(ring.begin(), ring.end(), [&](std::size_t u) { return u >= first; })) {
      double mean[3] = {0, 0, 0};
      for (const std::size_t u : ring)
        for (int r = 0; r < 3; ++r) mean[r] += m.P[3 * u + r] / static_cast<double>(ring.size());
      ed.place(v, mean);
      ed.forget();
    }
    int done = 0;
    for (const int way : {ALONG_NORMAL, OWN_SHEET, ANY_SHEET})
      if (done == 0) done = land_vertex(l, ed, m.P, v, way, ring, all);
    landed += done > 0;
  }
  std::copy(m.P.begin(), m.P.end(), V.data());
  return landed;
}

namespace {

// The live quads at the vertices vs, ascending, each once.
void quads_round(const quad_editor& ed, const std::vector<std::size_t>& vs, std::vector<std::size_t>& out)
{
  out.clear();
  for (const std::size_t v : vs)
    for (const std::size_t q : ed.quads_at(v))
      if (ed.alive()[q]) out.push_back(q);
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
}

// Where a search may end: at its first point `at` or farther off, or as far
// off as one of `count` earlier searches found once it has (HUGE_VAL till
// then): their values may come while it runs.
struct stray_stop {
  double at = HUGE_VAL;
  const std::atomic<double>* earlier = nullptr;
  std::size_t count = 0;
  double now() const
  {
    double s = at;
    for (std::size_t i = 0; i < count; ++i) s = std::min(s, earlier[i].load(std::memory_order_relaxed));
    return s;
  }
};

// The farthest point of triangle a, b, d from the surface, to within tol
// (at most `budget` distances searched): no point of a piece of it lies
// farther than its middle's distance plus the reach from its middle to its
// farthest corner, so the pieces that could hold a point farther than the
// farthest found are cut in four, from a grid of n steps a side. A quad
// across the rim of a thin plate or a groove is farthest on a ridge a grid
// steps over. The search ends at the first point found `stop` or farther
// off (a trial that cannot win); far_at: the input point nearest the
// farthest point. A piece whose middle lies nearer one of the triangles the
// last searches found than both the farthest so far and what would cut it
// (less `slack`, the rounding slack) is left unsearched: its search could
// neither raise the farthest nor cut it, so the answer stays the same.
double triangle_stray(const double* a, const double* b, const double* d, int n, const surface_projector& surface,
                      double tol, double slack, double* far_at = nullptr, const stray_stop& stop = {})
{
  constexpr int budget = 4096;
  struct piece {
    double c[3][3];
  };
  auto at = [&](double i, double j, double* p) {
    for (int r = 0; r < 3; ++r) p[r] = (i * a[r] + j * b[r] + (n - i - j) * d[r]) / n;
  };
  std::vector<piece> open;
  for (int i = 0; i < n; ++i)
    for (int j = 0; i + j < n; ++j) {
      piece up;
      at(i, j, up.c[0]), at(i + 1, j, up.c[1]), at(i, j + 1, up.c[2]);
      open.push_back(up);
      if (i + j + 2 > n) continue;
      piece down;
      at(i + 1, j, down.c[0]), at(i + 1, j + 1, down.c[1]), at(i, j + 1, down.c[2]);
      open.push_back(down);
    }
  double worst = 0;
  auto seen = [&](const double* p, const double* x) {
    const double g = distance(p, x);
    if (g > worst && far_at) std::copy(x, x + 3, far_at);
    worst = std::max(worst, g);
    return g;
  };
  recent_triangles recent;
  for (const double* p : {a, b, d}) {
    double x[3];
    recent.add(surface.nearest(p, x));
    seen(p, x);
  }
  for (int searched = 0; !open.empty() && searched < budget && worst < stop.now(); ++searched) {
    const piece pc = open.back();
    open.pop_back();
    double m[3], x[3], reach = 0;
    for (int r = 0; r < 3; ++r) m[r] = (pc.c[0][r] + pc.c[1][r] + pc.c[2][r]) / 3;
    for (const auto& corner : pc.c) reach = std::max(reach, distance(m, corner));
    if (recent.nearer_than(surface, m, std::min(worst, worst + tol - reach) - slack)) continue;
    recent.add(surface.nearest(m, x));
    const double g = seen(m, x);
    if (!(g + reach > worst + tol)) continue;
    double mid[3][3];
    for (int k = 0; k < 3; ++k)
      for (int r = 0; r < 3; ++r) mid[k][r] = (pc.c[k][r] + pc.c[(k + 1) % 3][r]) / 2;
    auto cut = [&](const double* x0, const double* x1, const double* x2) {
      piece child;
      std::copy(x0, x0 + 3, child.c[0]), std::copy(x1, x1 + 3, child.c[1]), std::copy(x2, x2 + 3, child.c[2]);
      open.push_back(child);
    };
    cut(pc.c[0], mid[0], mid[2]), cut(mid[0], pc.c[1], mid[1]), cut(mid[2], mid[1], pc.c[2]);
    cut(mid[0], mid[1], mid[2]);
  }
  return worst;
}

// The farthest point of triangle a, b, d from the surface within a tenth of
// `spacing` (triangle_stray from a grid no coarser than it, with the
// rounding slack `slack`), ended at the first point `stop` or farther off.
double triangle_stray_within(const double* a, const double* b, const double* d, const surface_projector& surface,
                             double spacing, double slack, double* far_at = nullptr, const stray_stop& stop = {})
{
  const double longest = std::max({distance(a, b), distance(b, d), distance(d, a)});
  const int n = static_cast<int>(std::min(16.0, std::max(1.0, std::ceil(longest / spacing))));
  return triangle_stray(a, b, d, n, surface, spacing / 10, slack, far_at, stop);
}

// The farthest from the surface of the quads qs (each cut along its 0-2
// diagonal), from a grid of quarter steps on their triangles. A sample
// nearer to a triangle the quad's last searches found than the farthest so
// far (by more than `slack`) is not searched for: it cannot raise it. The
// quads are measured on the threads when they are many; the largest of
// their distances is the same on any thread count.
double quads_stray(const quad_editor& ed, const std::vector<double>& P, const std::vector<std::size_t>& qs,
                   const surface_projector& surface, double slack)
{
  constexpr int steps = 4;
  double worst = 0;
#pragma omp parallel for schedule(dynamic, 2) reduction(max : worst) if (qs.size() >= 8)
  for (long n = 0; n < static_cast<long>(qs.size()); ++n) {
    const std::size_t q = qs[static_cast<std::size_t>(n)];
    recent_triangles recent;
    for (const int t : {1, 2}) {
      const double* a = &P[3 * ed.corner(0, q)];
      const double* b = &P[3 * ed.corner(t, q)];
      const double* d = &P[3 * ed.corner(t + 1, q)];
      for (int i = 0; i <= steps; ++i)
        for (int j = 0; i + j <= steps; ++j) {
          double p[3], x[3];
          for (int r = 0; r < 3; ++r) p[r] = (i * a[r] + j * b[r] + (steps - i - j) * d[r]) / steps;
          if (worst > 0 && recent.nearer_than(surface, p, worst - slack)) continue;
          recent.add(surface.nearest(p, x));
          worst = std::max(worst, distance(p, x));
        }
    }
  }
  return worst;
}

// The distance of p from the quads qs.
double gap_to_quads(const quad_editor& ed, const std::vector<double>& P, const std::vector<std::size_t>& qs,
                    const double* p)
{
  std::vector<unsigned long> corners;
  for (const std::size_t q : qs)
    for (const int j : {0, 1, 2, 0, 2, 3}) corners.push_back(ed.corner(static_cast<std::size_t>(j), q));
  if (corners.empty()) return 0;
  const surface_projector quads(P.data(), corners);
  double x[3];
  quads.project(p, x);
  return distance(p, x);
}

}  // namespace

std::size_t reach_far_points(dmat& V, const idmat& Q, const idmat& QL, const dmat& TV, const idmat& TF,
                             const idmat& TFL, const std::vector<far_point>& far, double limit, bool part_way,
                             const surface_projector* input)
{
  const std::size_t nq = static_cast<std::size_t>(Q.size() / 4);
  if (far.empty() || nq == 0 || TF.size() < 3 || !(limit > 0)) return 0;
  const landing_ground ground(V, Q, QL, TV, TF, TFL, input);
  const lander& l = ground.l;
  const double slack = rounding_slack(mesh::bounding_box_diagonal(TV));

  quad_mesh m;
  load_quad_mesh(V, Q, m);
  quad_editor ed(m, QL, jacobian_measure::diagonals);
  std::vector<std::size_t> ring, all, near, qs;
  // The points pulled to.
  point_cells pulled_to(limit);
  std::size_t moved = 0;
  for (const far_point& f : far) {
    if (f.quad >= nq) continue;
    if (pulled_to.near(f.at)) continue;
    // The free corners of the quad, nearest to the point first.
    std::array<std::size_t, 4> corners;
    std::copy(Q.data() + 4 * f.quad, Q.data() + 4 * f.quad + 4, corners.begin());
    std::stable_sort(corners.begin(), corners.end(), [&](std::size_t a, std::size_t b) {
      return distance(&m.P[3 * a], f.at) < distance(&m.P[3 * b], f.at);
    });
    // Vertex v pulled onto `to`: it holds when the quads round it keep the
    // vertex's old place within the limit and stray from the surface no
    // farther than the limit or than they did; a pull short of the point
    // (`short_of_it`) holds only when they then lie within the limit of it.
    const auto pull = [&](std::size_t v, const double* to, bool short_of_it) {
      const double old[3] = {m.P[3 * v], m.P[3 * v + 1], m.P[3 * v + 2]};
      ed.neighbours(v, near);
      near.push_back(v);
      quads_round(ed, near, qs);
      const double stray_before = quads_stray(ed, m.P, qs, l.surface, slack);
      const auto holds = [&] {
        quads_round(ed, all, qs);
        return (!short_of_it || gap_to_quads(ed, m.P, qs, f.at) <= limit) && gap_to_quads(ed, m.P, qs, old) <= limit &&
               quads_stray(ed, m.P, qs, l.surface, slack) <= std::max(limit, stray_before);
      };
      return land_vertex(l, ed, m.P, v, OWN_SHEET, ring, all, to, holds) > 0;
    };
    bool done = false;
    for (const std::size_t v : corners)
      if (l.kinds.kind[v] == quad_vertex_kinds::FREE && pull(v, f.at, false)) {
        done = true;
        break;
      }
    // Where no corner can go the whole way (the quads round a corner dragged
    // to the end of a thin tip fold), a corner goes part of it, onto its
    // own sheet: enough when the point then lies within the limit.
    for (std::size_t k = 0; part_way && k < corners.size() && !done; ++k) {
      const std::size_t v = corners[k];
      if (l.kinds.kind[v] != quad_vertex_kinds::FREE) continue;
      for (const double share : {0.75, 0.5, 0.25}) {
        double p[3], x[3];
        for (int r = 0; r < 3; ++r) p[r] = m.P[3 * v + r] + share * (f.at[r] - m.P[3 * v + r]);
        if (l.aim_from(m.P.data(), v, p, x, OWN_SHEET) && pull(v, x, true)) {
          done = true;
          break;
        }
      }
    }
    if (done) {
      pulled_to.add(f.at);
      ++moved;
    }
  }
  std::copy(m.P.begin(), m.P.end(), V.data());
  return moved;
}

namespace {

// The corners of triangle t (0 or 1) of quad q cut along its 0-2 diagonal.
std::array<std::size_t, 3> triangle_corners(const quad_editor& ed, std::size_t q, std::size_t t)
{
  return {ed.corner(0, q), ed.corner(t + 1, q), ed.corner(t + 2, q)};
}

// The middle of quad q, the mean of its corners, into out.
void quad_middle(const quad_editor& ed, const std::vector<double>& P, std::size_t q, double* out)
{
  std::fill(out, out + 3, 0.0);
  for (std::size_t j = 0; j < 4; ++j)
    for (std::size_t r = 0; r < 3; ++r) out[r] += P[3 * ed.corner(j, q) + r] / 4;
}

// The farthest point off the surface of each triangle of the quads (each
// cut along its 0-2 diagonal) while its corners stay, searched once (its
// search depends on them alone; NaN: not known), with the input point
// nearest it.
class kept_strays {
 public:
  kept_strays(const quad_editor& ed, const std::vector<double>& P, const surface_projector& surface, double spacing,
              double slack, std::size_t nq)
      : ed_(ed),
        P_(P),
        surface_(surface),
        spacing_(spacing),
        slack_(slack),
        stray_(2 * nq, std::nan("")),
        far_(3 * stray_.size())
  {}
  double triangle(std::size_t q, std::size_t t)
  {
    const std::size_t i = 2 * q + t;
    if (std::isnan(stray_[i])) {
      const std::array<std::size_t, 3> c = triangle_corners(ed_, q, t);
      stray_[i] =
          triangle_stray_within(&P_[3 * c[0]], &P_[3 * c[1]], &P_[3 * c[2]], surface_, spacing_, slack_, &far_[3 * i]);
    }
    return stray_[i];
  }
  // The farthest of quad q's two, with the input point nearest it into
  // far_at (the quad's middle when no point lies off it).
  double quad(std::size_t q, double* far_at = nullptr)
  {
    const double first = triangle(q, 0), second = triangle(q, 1);
    if (far_at) {
      quad_middle(ed_, P_, q, far_at);
      const std::size_t t = second > first ? 1 : first > 0 ? 0 : 2;
      if (t < 2) std::copy(&far_[6 * q + 3 * t], &far_[6 * q + 3 * t] + 3, far_at);
    }
    return std::max(first, second);
  }
  // Keeps what a whole search of triangle t of quad q found, its corners
  // where they now are.
  void keep(std::size_t q, std::size_t t, double stray, const double* far_at)
  {
    stray_[2 * q + t] = stray;
    if (stray > 0) std::copy(far_at, far_at + 3, &far_[3 * (2 * q + t)]);
  }
  // Forgets the triangles of quad q with corner v (v moves).
  void forget_at(std::size_t q, std::size_t v)
  {
    for (std::size_t t = 0; t < 2; ++t) {
      const std::array<std::size_t, 3> c = triangle_corners(ed_, q, t);
      if (std::find(c.begin(), c.end(), v) != c.end()) stray_[2 * q + t] = std::nan("");
    }
  }

 private:
  const quad_editor& ed_;
  const std::vector<double>& P_;
  const surface_projector& surface_;
  double spacing_, slack_;
  std::vector<double> stray_, far_;
};

// A move must lower the farthest point of its quads by more than this
// share of the spacing.
constexpr double least_gain = 1e-3;
// The trial places of a corner: these shares of the way to each of two
// goals in turn.
constexpr double trial_shares[] = {0.4, 0.2, 0.1, 0.05};
constexpr std::size_t corner_trials = 4 * 2;

// A triangle of a corner's star that the corner's trials move.
struct moving_triangle {
  std::size_t quad, t;
  std::array<std::size_t, 3> corners;
};

// The trial places of free corner v (towards goals) that the shape allows,
// in order, into at; returns their count.
std::size_t shapely_trials(const lander& l, quad_editor& ed, const std::vector<double>& P, std::size_t v,
                           const double* const goals[2], std::array<std::array<double, 3>, corner_trials>& at)
{
  // The shape first: it costs a few quads, the stray a search of each.
  const std::vector<std::size_t> one{v};
  const quad_quality bar = ed.quality_at(one);
  std::size_t count = 0;
  for (std::size_t k = 0; k < corner_trials; ++k) {
    const double share = trial_shares[k % 4], *goal = goals[k / 4];
    double p[3];
    for (std::size_t r = 0; r < 3; ++r) p[r] = P[3 * v + r] + share * (goal[r] - P[3 * v + r]);
    if (!l.aim_from(P.data(), v, p, at[count].data())) continue;
    const std::size_t mark = ed.mark();
    ed.place(v, at[count].data());
    count += acceptable(bar, ed.quality_at(one));
    ed.undo(mark);
  }
  return count;
}

// Moves free corner v of a far quad to the trial place whose star (the far
// quad first) lies least far off the surface, the first of those, when
// that is nearer than now by more than least_gain of the spacing; returns
// whether it moved. The triangles of the star without v keep their
// farthest point in every trial (none can win when one of them is as far
// off as the star less the gain). The others are searched for each trial,
// on the threads: a search ends at the first point as far off as the star
// less the gain or as an earlier trial found, past which no trial can be
// the one the order picks; so the place is the same on any thread count.
// The winner's searches were whole: its triangles are kept.
bool move_corner(const lander& l, quad_editor& ed, const std::vector<double>& P, std::size_t v,
                 const std::vector<std::size_t>& star, const double* const goals[2], kept_strays& strays,
                 double spacing, double slack)
{
  double now = 0, fixed = 0;
  std::vector<moving_triangle> moving;
  for (const std::size_t s : star) {
    now = std::max(now, strays.quad(s));
    for (std::size_t t = 0; t < 2; ++t) {
      const std::array<std::size_t, 3> c = triangle_corners(ed, s, t);
      if (std::find(c.begin(), c.end(), v) != c.end())
        moving.push_back({s, t, c});
      else
        fixed = std::max(fixed, strays.triangle(s, t));
    }
  }
  const double bar_stray = now - least_gain * spacing;
  if (!(fixed < bar_stray)) return false;
  std::array<std::array<double, 3>, corner_trials> at;
  const std::size_t count = shapely_trials(l, ed, P, v, goals, at);
  // Per trial, each moving triangle's farthest distance and the point
  // nearest it.
  std::vector<double> found(count * moving.size() * 4, 0.0);
  std::array<std::atomic<double>, corner_trials> worst;
  for (std::atomic<double>& w : worst) w.store(HUGE_VAL, std::memory_order_relaxed);
#pragma omp parallel for schedule(dynamic, 1) if (count > 1)
  for (long k = 0; k < static_cast<long>(count); ++k) {
    const stray_stop stop{bar_stray, worst.data(), static_cast<std::size_t>(k)};
    double w = fixed;
    double* out = &found[static_cast<std::size_t>(k) * moving.size() * 4];
    for (std::size_t i = 0; i < moving.size() && w < stop.now(); ++i) {
      const double* x[3];
      for (std::size_t r = 0; r < 3; ++r)
        x[r] = moving[i].corners[r] == v ? at[static_cast<std::size_t>(k)].data() : &P[3 * moving[i].corners[r]];
      out[4 * i] = triangle_stray_within(x[0], x[1], x[2], l.surface, spacing, slack, &out[4 * i + 1], stop);
      w = std::max(w, out[4 * i]);
    }
    worst[static_cast<std::size_t>(k)].store(w, std::memory_order_relaxed);
  }
  double best = bar_stray;
  std::size_t chosen = count;
  for (std::size_t k = 0; k < count; ++k) {
    const double w = worst[k].load(std::memory_order_relaxed);
    if (w < best) best = w, chosen = k;
  }
  if (chosen == count) return false;
  ed.place(v, at[chosen].data());
  ed.forget();
  for (const std::size_t s : star) strays.forget_at(s, v);
  for (std::size_t i = 0; i < moving.size(); ++i) {
    const double* out = &found[(chosen * moving.size() + i) * 4];
    strays.keep(moving[i].quad, moving[i].t, out[0], out + 1);
  }
  return true;
}

}  // namespace

std::size_t shrink_far_quads(dmat& V, const idmat& Q, const idmat& QL, const dmat& TV, const idmat& TF,
                             const idmat& TFL, const std::vector<std::size_t>& far, double spacing,
                             const surface_projector* input)
{
  const std::size_t nq = static_cast<std::size_t>(Q.size() / 4);
  if (far.empty() || nq == 0 || TF.size() < 3 || !(spacing > 0)) return 0;
  const landing_ground ground(V, Q, QL, TV, TF, TFL, input);
  const lander& l = ground.l;
  const double slack = rounding_slack(mesh::bounding_box_diagonal(TV));
  quad_mesh m;
  load_quad_mesh(V, Q, m);
  quad_editor ed(m, QL, jacobian_measure::diagonals);
  kept_strays strays(ed, m.P, l.surface, spacing, slack, nq);
  std::size_t moved = 0;
  std::vector<std::size_t> star;
  for (const std::size_t q : far) {
    if (q >= nq) continue;
    // Towards the quad's middle, or towards the input point nearest its
    // farthest point (a corner then bends the quad over a rim).
    double middle[3], far_at[3];
    strays.quad(q, far_at);
    quad_middle(ed, m.P, q, middle);
    const double* goals[2] = {middle, far_at};
    for (std::size_t j = 0; j < 4; ++j) {
      const std::size_t v = ed.corner(j, q);
      if (l.kinds.kind[v] != quad_vertex_kinds::FREE || ed.locked(v) || ed.rim(v)) continue;
      star = ed.quads_at(v);
      // The far quad first: a trial that leaves it as far off ends at its
      // first sample past the best, before the rest of the star is searched.
      const auto own = std::find(star.begin(), star.end(), q);
      if (own != star.end()) std::rotate(star.begin(), own, own + 1);
      moved += move_corner(l, ed, m.P, v, star, goals, strays, spacing, slack);
    }
  }
  std::copy(m.P.begin(), m.P.end(), V.data());
  return moved;
}

}  // namespace morse
}  // namespace tolv
