#include "post/feature_repair_work.hpp"

#include "mesh/vec3.hpp"
#include "matrix/tolerances.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

namespace {

// A move shorter than this share of the reach is no move; a 3 x 3 system
// whose determinant is not above singular_det has no single solution.
constexpr double least_step_share = 1e-6;
constexpr double singular_det = 1e-12;

}  // namespace

namespace tolv {
namespace morse {
namespace feature_work {

namespace {

// The vertices of quads below this one take part in the moves.
constexpr double POOR_QUAD = 0.1;
constexpr int MOVE_SWEEPS = 40;
// Careful repairs keep a sliding vertex this share of the arc between its
// two neighbours on the curve away from each; the others this smaller share
// (a quad whose side shrinks towards nothing measures as the triangle it
// becomes, so each step onto a neighbour would look like a gain).
constexpr double SLIDE_CLEARANCE = 0.1;
constexpr double SLIDE_FLOOR = 0.01;

// The search for a better place of one vertex of poor quads. low: the
// smallest scaled Jacobian of the vertex's quads; soft: the sum of their
// corners' scaled Jacobians capped at POOR_QUAD, which sees a folded quad
// mended one corner at a time. A candidate is taken when it makes no more
// quads non-positive and raises low, or keeps it and raises soft.
struct vertex_move {
  work& w;
  const std::vector<std::size_t>& start;  // the quads of vertex v: star[start[v]] .. star[start[v + 1] - 1]
  const std::vector<std::size_t>& star;
  ul v;
  double low0 = 0, soft = 0, best_low = 0, best_soft = 0, best[3] = {0, 0, 0};
  int bad0 = 0;
  place best_place;
  bool found = false;

  vertex_move(work& w_, const std::vector<std::size_t>& start_, const std::vector<std::size_t>& star_, ul v_)
      : w(w_), start(start_), star(star_), v(v_)
  {
    score(&w.P[3 * v], low0, bad0);
    best_low = low0;
    best_soft = soft;
    best_place = w.where[v];
  }

  // The figures of v's quads with v at x (soft into the member).
  void score(const double* x, double& low, int& nonpositive)
  {
    const fan_quality f = fan_quality_at(w, star.data() + start[v], start[v + 1] - start[v], v, x, SJ_ZERO, POOR_QUAD);
    low = f.low;
    nonpositive = f.folded;
    soft = f.soft;
  }

  void consider(const double* x, const place& p)
  {
    double low;
    int bad;
    score(x, low, bad);
    if (move_raises(fan_quality{low, bad, soft}, bad0, best_low, best_soft)) {
      best_low = std::max(low, best_low);
      best_soft = soft;
      for (int r = 0; r < 3; ++r) best[r] = x[r];
      best_place = p;
      found = true;
    }
  }

  // A sliding vertex: points along its curve towards each neighbour on it,
  // none closer to a neighbour than SLIDE_FLOOR (careful: SLIDE_CLEARANCE)
  // of the arc between the two (repeated moves would otherwise run a vertex
  // onto its neighbour, leaving a side of no length).
  void along_curve(const std::vector<ul>& along)
  {
    const double chord_now = chord_stray(along);
    const place here = w.where[v];
    const curve& c = w.curves->curves[here.curve];
    double span = 0;
    for (ul u : along) {
      int ci;
      double s0, len;
      if (w.arc(v, u, ci, s0, len) && ci == here.curve) span += std::fabs(len);
    }
    for (ul u : along) {
      int ci;
      double s0, len;
      if (!w.arc(v, u, ci, s0, len) || ci != here.curve || w.arc_holds_other(ci, s0, len, v, u)) continue;
      for (double t : {0.5, 0.35, 0.2, 0.1, 0.05}) {
        if ((1 - t) * std::fabs(len) < (w.careful ? SLIDE_CLEARANCE : SLIDE_FLOOR) * span) continue;
        place p = here;
        p.s = s0 + t * len;
        if (c.closed) p.s -= std::floor(p.s / c.length()) * c.length();
        double x[3];
        c.at(p.s, x);
        if (keeps_chords(along, x, p, chord_now)) consider(x, p);
      }
    }
  }

  // The farthest the curve strays from v's line edges to `along`.
  double chord_stray(const std::vector<ul>& along) const
  {
    double worst = 0;
    for (ul u : along) worst = std::max(worst, w.stray(v, u));
    return worst;
  }

  // Whether v at x (place p) leaves its line edges within the chord limit,
  // or no farther from the curve than they are (a slide towards one
  // neighbour lengthens the edge to the other: on a curved line its chord
  // strayed past the tolerance at which lines count as kept). A vertex of a
  // folded quad slides freely: the fold costs the result.
  bool keeps_chords(const std::vector<ul>& along, const double* x, const place& p, double now)
  {
    if (!(w.chord_limit > 0) || bad0 > 0) return true;
    double old[3];
    const place was = w.where[v];
    for (int r = 0; r < 3; ++r) old[r] = w.P[3 * v + r], w.P[3 * v + r] = x[r];
    w.where[v] = p;
    const double then = chord_stray(along);
    for (int r = 0; r < 3; ++r) w.P[3 * v + r] = old[r];
    w.where[v] = was;
    return then <= std::max(w.chord_limit, now);
  }

  // A free vertex: steps towards the mean of its edge neighbours and, for
  // every quad, the corner that would make it a parallelogram; where these
  // lie on one line with the vertex (a quad folded flat), steps in eight
  // directions of the tangent plane.
  void on_surface()
  {
    double mean[3] = {0, 0, 0}, reach = 0;
    std::vector<std::array<double, 3>> targets;
    int count = 0;
    for (std::size_t i = start[v]; i < start[v + 1]; ++i) {
      const quad& f = w.Q[star[i]];
      int k = 0;
      while (f[k] != v) ++k;
      const ul a = f[(k + 1) % 4], b = f[(k + 2) % 4], c = f[(k + 3) % 4];
      std::array<double, 3> t;
      for (int r = 0; r < 3; ++r) {
        t[r] = w.P[3 * a + r] + w.P[3 * c + r] - w.P[3 * b + r];
        mean[r] += w.P[3 * a + r];
      }
      ++count;
      targets.push_back(t);
      reach = std::max(reach, std::sqrt(dist2(&w.P[3 * v], &w.P[3 * a])));
    }
    if (count == 0) return;
    std::array<double, 3> t;
    for (int r = 0; r < 3; ++r) t[r] = mean[r] / count;
    targets.push_back(t);
    for (const auto& target : targets)
      for (double s : {1.0, 0.5, 0.25, 0.1}) {
        double x[3];
        for (int r = 0; r < 3; ++r) x[r] = w.P[3 * v + r] + s * (target[r] - w.P[3 * v + r]);
        try_on_surface(x, reach);
      }
    if (!found) tangent_steps(reach);
  }

  // A free vertex: the point of its tangent plane deepest inside the region
  // where all its quads are convex (the centre of the largest circle in the
  // intersection of the half-planes of their corners' turns), onto the
  // surface. Nothing when that region is empty or a corner away from v turns
  // the wrong way (no place of v mends that).
  void into_kernel()
  {
    double foot[3], n[3], t1[3], t2[3];
    w.surface->project(&w.P[3 * v], foot, n);
    if (!tangent_frame(n, t1, t2)) return;
    // The other three corners of each quad, as (a, b, c) after v, in the plane.
    std::vector<std::array<double, 6>> fans;
    double turn = 0, reach = 0;
    const double* o = &w.P[3 * v];
    for (std::size_t i = start[v]; i < start[v + 1]; ++i) {
      const quad& f = w.Q[star[i]];
      int k = 0;
      while (f[k] != v) ++k;
      std::array<double, 6> xy;
      for (int j = 0; j < 3; ++j) {
        const double* p = &w.P[3 * f[(k + 1 + j) % 4]];
        double d[3];
        for (int r = 0; r < 3; ++r) d[r] = p[r] - o[r];
        xy[2 * j] = tolv::mesh::vec3::dot(d, t1);
        xy[2 * j + 1] = tolv::mesh::vec3::dot(d, t2);
        reach = std::max(reach, std::sqrt(xy[2 * j] * xy[2 * j] + xy[2 * j + 1] * xy[2 * j + 1]));
      }
      turn += cross2(xy[2] - xy[0], xy[3] - xy[1], xy[4] - xy[2], xy[5] - xy[3]);
      fans.push_back(xy);
    }
    if (fans.empty() || !(reach > 0)) return;
    // The quads turn the other way round this frame: mirror it.
    if (turn < 0) {
      for (auto& xy : fans)
        for (int j = 0; j < 3; ++j) xy[2 * j + 1] = -xy[2 * j + 1];
      for (double& c : t2) c = -c;
    }
    // Half-planes g . x >= h with |g| = 1.
    std::vector<std::array<double, 3>> half;
    auto add = [&](double gx, double gy, double h) {
      const double l = std::hypot(gx, gy);
      if (l > 0) half.push_back({gx / l, gy / l, h / l});
    };
    for (const auto& xy : fans) {
      const double ax = xy[0], ay = xy[1], bx = xy[2], by = xy[3], cx = xy[4], cy = xy[5];
      if (!(cross2(bx - ax, by - ay, cx - bx, cy - by) > 0)) return;
      // At a: (a - x) x (b - a) > 0; at c: (c - b) x (x - c) > 0; at v:
      // (x - c) x (a - x) > 0.
      add(-(by - ay), bx - ax, -cross2(ax, ay, bx - ax, by - ay));
      add(-(cy - by), cx - bx, cross2(cx - bx, cy - by, cx, cy));
      add(ay - cy, -(ax - cx), cross2(cx, cy, ax, ay));
    }
    // Within the reach of the fan.
    add(1, 0, -reach);
    add(-1, 0, -reach);
    add(0, 1, -reach);
    add(0, -1, -reach);
    // The optimum of max t, g . x - t >= h lies where three constraints are
    // tight.
    double best_t = 0, bx = 0, by = 0;
    const std::size_t m = half.size();
    for (std::size_t i = 0; i < m; ++i)
      for (std::size_t j = i + 1; j < m; ++j)
        for (std::size_t k = j + 1; k < m; ++k) {
          double x, y, t;
          if (!solve3(half[i], half[j], half[k], x, y, t) || !(t > best_t)) continue;
          bool inside = true;
          for (std::size_t l = 0; l < m && inside; ++l)
            inside = half[l][0] * x + half[l][1] * y - t >= half[l][2] - tolv::relative_round_off * reach;
          if (inside) best_t = t, bx = x, by = y;
        }
    if (!(best_t > least_step_share * reach)) return;
    double x[3];
    for (int r = 0; r < 3; ++r) x[r] = o[r] + bx * t1[r] + by * t2[r];
    try_on_surface(x, reach);
  }

  static double cross2(double ax, double ay, double bx, double by) { return ax * by - ay * bx; }

  // x, y, t with g . (x, y) - t = h for the three rows; false when singular.
  static bool solve3(const std::array<double, 3>& a, const std::array<double, 3>& b, const std::array<double, 3>& c,
                     double& x, double& y, double& t)
  {
    const double m[3][4] = {{a[0], a[1], -1, a[2]}, {b[0], b[1], -1, b[2]}, {c[0], c[1], -1, c[2]}};
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    if (!(std::fabs(det) > singular_det)) return false;
    double out[3];
    for (int j = 0; j < 3; ++j) {
      double mm[3][3];
      for (int r = 0; r < 3; ++r)
        for (int q = 0; q < 3; ++q) mm[r][q] = q == j ? m[r][3] : m[r][q];
      out[j] = (mm[0][0] * (mm[1][1] * mm[2][2] - mm[1][2] * mm[2][1]) -
                mm[0][1] * (mm[1][0] * mm[2][2] - mm[1][2] * mm[2][0]) +
                mm[0][2] * (mm[1][0] * mm[2][1] - mm[1][1] * mm[2][0])) /
               det;
    }
    x = out[0];
    y = out[1];
    t = out[2];
    return true;
  }

  // Two unit tangents at normal n; false for a zero normal.
  static bool tangent_frame(const double* n, double* t1, double* t2)
  {
    const int axis = std::fabs(n[0]) < 0.6 ? 0 : (std::fabs(n[1]) < 0.6 ? 1 : 2);
    double e[3] = {0, 0, 0};
    e[axis] = 1;
    tolv::mesh::vec3::cross(n, e, t1);
    const double l1 = std::sqrt(t1[0] * t1[0] + t1[1] * t1[1] + t1[2] * t1[2]);
    if (!(l1 > 0)) return false;
    for (int r = 0; r < 3; ++r) t1[r] /= l1;
    tolv::mesh::vec3::cross(n, t1, t2);
    return true;
  }

  void try_on_surface(const double* x, double reach)
  {
    double y[3];
    w.onto_surface(x, reach, y);
    if (dist2(y, &w.P[3 * v]) > reach * reach) return;
    consider(y, place());
  }

  void tangent_steps(double reach)
  {
    double foot[3], n[3], t1[3], t2[3];
    w.surface->project(&w.P[3 * v], foot, n);
    if (!tangent_frame(n, t1, t2)) return;
    for (int dir = 0; dir < 8; ++dir) {
      const double angle = dir * tolv::pi / 4, c = std::cos(angle), sn = std::sin(angle);
      for (double s : {0.5, 0.25, 0.1, 0.05}) {
        double x[3];
        for (int r = 0; r < 3; ++r) x[r] = w.P[3 * v + r] + s * reach * (c * t1[r] + sn * t2[r]);
        try_on_surface(x, reach);
      }
    }
  }
};

}  // namespace

// Moves the vertices of poor quads where that raises the smallest scaled
// Jacobian of their quads (see the header).
void move_vertices(work& w, feature_repair_report& report)
{
  const std::size_t n = w.nv(), m = w.Q.size();
  std::vector<std::size_t> start, star;
  quad_stars(w, start, star);
  // Neighbours along feature and boundary edges.
  std::vector<std::vector<ul>> along(n);
  for (const auto& fe : w.fedges)
    along[fe.first.first].push_back(fe.first.second), along[fe.first.second].push_back(fe.first.first);

  std::vector<double> sj(m);
  for (std::size_t q = 0; q < m; ++q) sj[q] = sj_at(w.P, w.Q[q]);
  // A vertex whose search found nothing finds nothing again until a vertex
  // of its quads moves: the search depends on those alone (a vertex sliding
  // on v's curve cannot pass v's neighbours there).
  std::vector<char> stuck(n, 0);
  for (int sweep = 0; sweep < MOVE_SWEEPS; ++sweep) {
    std::vector<ul> active;
    for (std::size_t q = 0; q < m; ++q)
      if (sj[q] < POOR_QUAD)
        for (ul v : w.Q[q])
          if (w.kind[v] != FIXED) active.push_back(v);
    std::sort(active.begin(), active.end());
    active.erase(std::unique(active.begin(), active.end()), active.end());
    std::size_t moves = 0;
    for (ul v : active) {
      if (stuck[v]) continue;
      vertex_move mv(w, start, star, v);
      if (mv.low0 >= POOR_QUAD) continue;
      if (w.kind[v] == SLIDE)
        mv.along_curve(along[v]);
      else
        mv.on_surface();
      if (!mv.found) {
        stuck[v] = 1;
        continue;
      }
      for (int r = 0; r < 3; ++r) w.P[3 * v + r] = mv.best[r];
      if (w.kind[v] == SLIDE)
        w.slide_to(v, mv.best_place);
      else
        w.where[v] = mv.best_place;
      for (std::size_t i = start[v]; i < start[v + 1]; ++i) {
        sj[star[i]] = sj_at(w.P, w.Q[star[i]]);
        for (ul u : w.Q[star[i]]) stuck[u] = 0;
      }
      ++moves;
    }
    report.moves += moves;
    if (moves == 0) return;
  }
}

// Moves the free vertices of folded quads into the kernel of their quads
// (see vertex_move::into_kernel) where that raises the smallest scaled
// Jacobian of their quads, a few sweeps while any moves.
void untangle_vertices(work& w, feature_repair_report& report)
{
  for (int sweep = 0; sweep < 4; ++sweep) {
    std::vector<std::size_t> start, star;
    quad_stars(w, start, star);
    std::vector<ul> folded;
    for (const quad& f : w.Q)
      if (sj_at(w.P, f) <= SJ_ZERO)
        for (ul v : f)
          if (w.kind[v] == FREE && !w.on_boundary[v]) folded.push_back(v);
    std::sort(folded.begin(), folded.end());
    folded.erase(std::unique(folded.begin(), folded.end()), folded.end());
    std::size_t moves = 0;
    for (ul v : folded) {
      vertex_move mv(w, start, star, v);
      if (mv.bad0 == 0) continue;
      mv.into_kernel();
      if (!mv.found || !(mv.best_low > mv.low0)) continue;
      for (int r = 0; r < 3; ++r) w.P[3 * v + r] = mv.best[r];
      ++moves;
    }
    report.untangled += moves;
    if (moves == 0) return;
  }
}

}  // namespace feature_work
}  // namespace morse
}  // namespace tolv
