#include "post/feature_repair_work.hpp"

#include "mesh/vec3.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <vector>

namespace tolv {
namespace morse {
namespace feature_work {

namespace {

// Quads below this scaled Jacobian are re-split and have their vertices moved.
constexpr double BAD_QUAD = 0.01;
// A curve straighter than this (degrees) at a vertex makes a quad corner
// between two of its split sides flat.
constexpr double FLAT_CURVE_DEGREES = 150.0;
constexpr int FLIP_PASSES = 5;

// The smallest scaled Jacobian of a quad's corners at vertices that do not
// move freely (feature, boundary and corner vertices): what vertex moves
// cannot mend. 1 for a quad of free vertices only.
double held_jacobian(const work& w, const quad& q)
{
  double c[4], low = 1;
  corner_jacobians(w.P.data(), q.data(), c);
  for (int k = 0; k < 4; ++k)
    if (w.kind[q[k]] != FREE) low = std::min(low, c[k]);
  return low;
}

// The angle (degrees) of vertex v's curve at v, seen over a quarter of the
// shorter of the quad sides (v, a) and (v, b) over 4: about the angle
// between the sides after edge splitting.
double curve_angle(const work& w, ul v, ul a, ul b)
{
  const curve& c = w.curves->curves[w.where[v].curve];
  const double d = std::sqrt(std::min(dist2(&w.P[3 * v], &w.P[3 * a]), dist2(&w.P[3 * v], &w.P[3 * b]))) / 4;
  double x[3], y[3], u[3], t[3], uu = 0, tt = 0, ut = 0;
  c.at(w.where[v].s - d, x);
  c.at(w.where[v].s + d, y);
  for (int r = 0; r < 3; ++r) {
    u[r] = x[r] - w.P[3 * v + r];
    t[r] = y[r] - w.P[3 * v + r];
    uu += u[r] * u[r];
    tt += t[r] * t[r];
    ut += u[r] * t[r];
  }
  if (!(uu > 0 && tt > 0)) return 0;
  return std::acos(std::max(-1.0, std::min(1.0, ut / std::sqrt(uu * tt)))) * 180.0 / tolv::pi;
}

// Whether the quad has a corner between two feature sides (not on the
// boundary) flatter than 150 degrees or reflex, or at a vertex in the middle
// of a nearly straight stretch of its feature curve whose sides edge
// splitting will split: the split sides follow the curve, so the corner would
// become flat (a feature vertex in the middle of a quad side). On the
// boundary such a re-split would add irregular vertices to smooth open
// surfaces, whose boundary quads stay as they are.
bool has_flat_held_corner(const work& w, const quad& q)
{
  double c[4];
  corner_jacobians(w.P.data(), q.data(), c);
  for (int k = 0; k < 4; ++k) {
    const ul v = q[k], a = q[(k + 1) % 4], b = q[(k + 3) % 4];
    if (w.kind[v] == FREE || !w.is_fedge(v, a) || !w.is_fedge(v, b)) continue;
    if (w.on_boundary[v]) continue;
    if (c[k] < 0.5 || (w.kind[v] == SLIDE && w.at_split[v] && curve_angle(w, v, a, b) > FLAT_CURVE_DEGREES))
      return true;
  }
  return false;
}

}  // namespace

// Re-splits pairs of quads across non-feature edges where one of them is
// below BAD_QUAD and the other diagonal of their hexagon does better: the
// pair's smallest scaled Jacobian rises (and its held corners get no worse),
// or a held corner at or below 0 (a feature vertex in the middle of a quad
// side: no move mends it) becomes sound, the free corners being left to the
// vertex moves that follow.
void flip_bad_pairs(work& w, bool flat_held, feature_repair_report& report)
{
  for (int pass = 0; pass < FLIP_PASSES; ++pass) {
    edge_quads quads_of = quads_by_edge(w);
    std::vector<double> sj(w.Q.size());
    for (std::size_t q = 0; q < w.Q.size(); ++q) sj[q] = sj_at(w.P, w.Q[q]);
    std::vector<char> done(w.Q.size(), 0);
    std::size_t flips = 0;
    for (std::size_t q = 0; q < w.Q.size(); ++q) {
      if (done[q]) continue;
      const bool flat = flat_held && has_flat_held_corner(w, w.Q[q]);
      if (!(sj[q] < BAD_QUAD) && !flat) continue;
      // The best candidate by (held, whole) scaled Jacobian.
      double best_held = -2, best_whole = -2;
      std::size_t best_r = NONE;
      quad best_a{}, best_b{};
      for (int k = 0; k < 4; ++k) {
        const ul x = w.Q[q][k], y = w.Q[q][(k + 1) % 4];
        int j = 0;
        const std::size_t r = quad_across(w, quads_of, q, x, y, j);
        if (r == NONE || done[r]) continue;
        const quad& R = w.Q[r];
        ul h[6];
        if (!quad_pair_hexagon(R.data(), static_cast<std::size_t>(j), w.Q[q].data(), static_cast<std::size_t>(k), h))
          continue;
        const double whole0 = std::min(sj[q], sj[r]);
        const double held0 = std::min(held_jacobian(w, w.Q[q]), held_jacobian(w, R));
        for (int d = 1; d <= 2; ++d) {
          if (quads_of.count(key(h[d], h[d + 3]))) continue;
          quad a, b;
          resplit_hexagon(h, static_cast<std::size_t>(d), a, b);
          const double whole = std::min(sj_at(w.P, a), sj_at(w.P, b));
          const double held = std::min(held_jacobian(w, a), held_jacobian(w, b));
          const bool better = (whole > whole0 + sj_gain && whole > SJ_ZERO && held >= held0 - sj_gain) ||
                              (held0 <= SJ_ZERO && held > BAD_QUAD) ||
                              (flat && held > std::max(held0, BAD_QUAD) + 0.1 && whole > -0.5 &&
                               !has_flat_held_corner(w, a) && !has_flat_held_corner(w, b));
          if (better && (held > best_held + sj_gain || (held >= best_held - sj_gain && whole > best_whole + sj_gain))) {
            best_held = held;
            best_whole = whole;
            best_r = r;
            best_a = a;
            best_b = b;
          }
        }
      }
      if (best_r == NONE) continue;
      w.Q[q] = best_a;
      w.Q[best_r] = best_b;
      done[q] = done[best_r] = 1;
      // The new diagonal now exists: no other flip of this pass may add it.
      quads_of[key(best_a[0], best_a[3])].push_back(q);
      ++flips;
    }
    report.flips += flips;
    if (flips == 0) return;
  }
}

// Merges the two quads of every free interior vertex with only two quads (a
// doublet: its corners are flat or it folds, and no move mends that) into the
// quad round them: (v, a, x, b) and (v, b, y, a) become (a, x, b, y). Re-splits
// that take a quad from a vertex of three leave such vertices behind.
void remove_doublets(work& w, feature_repair_report& report)
{
  std::vector<std::array<std::size_t, 3>> star(w.nv(), {0, 0, 0});  // count, first two quads
  for (std::size_t q = 0; q < w.Q.size(); ++q)
    for (ul v : w.Q[q]) {
      auto& s = star[v];
      if (s[0] < 2) s[1 + s[0]] = q;
      ++s[0];
    }
  std::vector<char> gone(w.Q.size(), 0);
  std::size_t merged = 0;
  for (std::size_t v = 0; v < w.nv(); ++v) {
    if (w.kind[v] != FREE || w.on_boundary[v] || star[v][0] != 2) continue;
    const std::size_t q1 = star[v][1], q2 = star[v][2];
    if (gone[q1] || gone[q2] || q1 == q2) continue;
    const std::size_t i = corner_slot(w.Q[q1].data(), v), j = corner_slot(w.Q[q2].data(), v);
    if (i == 4 || j == 4) continue;
    quad round;
    if (!merge_doublet(w.Q[q1].data(), i, w.Q[q2].data(), j, round) || !all_distinct(round.data(), 4)) continue;
    w.Q[q1] = round;
    gone[q2] = 1;
    star[v][0] = 0;
    ++merged;
  }
  if (merged == 0) return;
  drop_quads(w, gone);
  report.doublets += merged;
}

// A quad with a flat or folded corner at a feature or boundary vertex v
// whose two sides there both follow the feature (v in the middle of a quad
// side: no move of v along its curve mends that) loses its diagonal from v:
// the free vertex x opposite v is merged into v, the quad goes and x's other
// quads take v. Taken only when no quad of the two vertices' fans would end at
// or below 0 that was not so before, and the fans share no vertex but the
// quad's (two quads would share two edges).
void collapse_flat_corners(work& w, feature_repair_report& report)
{
  for (int pass = 0; pass < 4; ++pass) {
    std::vector<std::vector<std::size_t>> star(w.nv());
    for (std::size_t q = 0; q < w.Q.size(); ++q)
      for (ul v : w.Q[q]) star[v].push_back(q);
    std::vector<char> gone(w.Q.size(), 0), touched(w.nv(), 0);
    std::size_t collapsed = 0;
    auto neighbours = [&](ul v, std::vector<ul>& out) {
      out.clear();
      for (std::size_t q : star[v]) {
        const quad& f = w.Q[q];
        int k = 0;
        while (f[k] != v) ++k;
        out.push_back(f[(k + 1) % 4]);
        out.push_back(f[(k + 3) % 4]);
      }
    };
    std::vector<ul> nv, nx;
    for (std::size_t q = 0; q < w.Q.size(); ++q) {
      if (gone[q]) continue;
      double c[4];
      corner_jacobians(w.P.data(), w.Q[q].data(), c);
      for (int k = 0; k < 4; ++k) {
        const quad f = w.Q[q];
        const ul v = f[k], a = f[(k + 1) % 4], x = f[(k + 2) % 4], b = f[(k + 3) % 4];
        if (c[k] > SJ_ZERO || w.kind[v] == FREE || !w.is_fedge(v, a) || !w.is_fedge(v, b)) continue;
        if (w.kind[x] != FREE || w.on_boundary[x] || touched[v] || touched[x]) continue;
        bool clash = false;
        for (std::size_t r : star[x])
          clash = clash || gone[r] || (r != q && std::count(w.Q[r].begin(), w.Q[r].end(), v));
        if (clash) continue;
        neighbours(v, nv);
        neighbours(x, nx);
        for (ul y : nx)
          if (y != a && y != b && std::count(nv.begin(), nv.end(), y)) clash = true;
        if (clash) continue;
        // The fans before and after.
        std::size_t bad0 = 0, bad1 = 0;
        double low0 = 1, low1 = 1;
        for (const auto* fan : {&star[v], &star[x]})
          for (std::size_t r : *fan) {
            const double sj = sj_at(w.P, w.Q[r]);
            bad0 += sj <= SJ_ZERO;
            low0 = std::min(low0, sj);
          }
        std::vector<std::pair<std::size_t, quad>> changed;
        for (std::size_t r : star[x]) {
          if (r != q) changed.emplace_back(r, joined_corners(w.Q[r].data(), x, v));
        }
        for (std::size_t r : star[v]) {
          if (r == q) continue;
          const double sj = sj_at(w.P, w.Q[r]);
          bad1 += sj <= SJ_ZERO;
          low1 = std::min(low1, sj);
        }
        for (const auto& g : changed) {
          const double sj = sj_at(w.P, g.second);
          bad1 += sj <= SJ_ZERO;
          low1 = std::min(low1, sj);
        }
        if (bad1 >= bad0) continue;
        (void)low0;
        (void)low1;
        for (const auto& g : changed) w.Q[g.first] = g.second;
        gone[q] = 1;
        for (std::size_t r : star[x])
          for (ul u : w.Q[r]) touched[u] = 1;
        for (std::size_t r : star[v])
          for (ul u : w.Q[r]) touched[u] = 1;
        ++collapsed;
        break;
      }
    }
    if (collapsed == 0) return;
    drop_quads(w, gone);
    report.collapses += collapsed;
  }
}

namespace {

// Moves the vertices `movable` (new ones, at the end of the positions) on the
// surface, in steps across the plane of the quads `made`, while that raises
// the quads' smallest scaled Jacobian; returns it.
template <class Quads>
double polish(work& w, const Quads& made, const std::vector<ul>& movable, double reach)
{
  auto low_of = [&] {
    double low = 1;
    for (const quad& g : made) low = std::min(low, move_quality(w.P.data(), g.data()));
    return low;
  };
  double low = low_of(), nrm[3] = {0, 0, 0};
  for (const quad& g : made) {
    double d1[3], d2[3], c[3];
    for (int r = 0; r < 3; ++r)
      d1[r] = w.P[3 * g[2] + r] - w.P[3 * g[0] + r], d2[r] = w.P[3 * g[3] + r] - w.P[3 * g[1] + r];
    tolv::mesh::vec3::cross(d1, d2, c);
    for (int r = 0; r < 3; ++r) nrm[r] += c[r];
  }
  const double ln = std::sqrt(nrm[0] * nrm[0] + nrm[1] * nrm[1] + nrm[2] * nrm[2]);
  if (!(ln > 0)) return low;
  for (double& c : nrm) c /= ln;
  double t1[3], t2[3], e[3] = {0, 0, 0};
  e[std::fabs(nrm[0]) < 0.6 ? 0 : (std::fabs(nrm[1]) < 0.6 ? 1 : 2)] = 1;
  tolv::mesh::vec3::cross(nrm, e, t1);
  const double l1 = std::sqrt(t1[0] * t1[0] + t1[1] * t1[1] + t1[2] * t1[2]);
  for (double& c : t1) c /= l1;
  tolv::mesh::vec3::cross(nrm, t1, t2);
  for (double step : {0.25, 0.1, 0.04, 0.015})
    for (int iter = 0; iter < 8; ++iter) {
      bool moved = false;
      for (ul u : movable)
        for (int dir = 0; dir < 8; ++dir) {
          const double angle = dir * tolv::pi / 4, c = std::cos(angle), sn = std::sin(angle);
          double x[3], y[3], keep[3];
          for (int r = 0; r < 3; ++r) {
            keep[r] = w.P[3 * u + r];
            x[r] = keep[r] + step * reach * (c * t1[r] + sn * t2[r]);
          }
          w.onto_surface(x, reach, y);
          for (int r = 0; r < 3; ++r) w.P[3 * u + r] = y[r];
          const double l = low_of();
          if (l > low + sj_gain) {
            low = l;
            moved = true;
          } else {
            for (int r = 0; r < 3; ++r) w.P[3 * u + r] = keep[r];
          }
        }
      if (!moved) break;
    }
  return low;
}

// The quads of x's fan from quad q round to the feature or boundary edges on
// either side, in order, as (x, h0, h1, h2), (x, h2, h3, h4), ...; false when
// there are more than `most` or the fan closes round x. star: the quads at
// each vertex when the pass began (those no longer at x are passed over).
bool half_fan(const work& w, const std::vector<std::vector<std::size_t>>& star, ul x, std::size_t q, std::size_t most,
              std::vector<quad>& fan, std::vector<std::size_t>& ids)
{
  auto rotated = [&](std::size_t r) {
    const quad& f = w.Q[r];
    int k = 0;
    while (f[k] != x) ++k;
    return quad{x, f[(k + 1) % 4], f[(k + 2) % 4], f[(k + 3) % 4]};
  };
  fan.assign(1, rotated(q));
  ids.assign(1, q);
  // Backwards across (x, h0) and forwards across (x, last), while they are no
  // feature edges.
  for (int dir = 0; dir < 2; ++dir)
    while (fan.size() <= most) {
      const ul s = dir == 0 ? fan.front()[1] : fan.back()[3];
      if (w.is_fedge(x, s)) break;
      std::size_t next = NONE;
      for (std::size_t r : star[x]) {
        // A quad re-gridded earlier in the pass may have left x's star.
        if (std::find(w.Q[r].begin(), w.Q[r].end(), x) == w.Q[r].end()) continue;
        const quad g = rotated(r);
        if (dir == 0 ? g[3] == s : g[1] == s) next = r;
      }
      if (next == NONE || std::count(ids.begin(), ids.end(), next)) return false;
      if (dir == 0) {
        fan.insert(fan.begin(), rotated(next));
        ids.insert(ids.begin(), next);
      } else {
        fan.push_back(rotated(next));
        ids.push_back(next);
      }
    }
  return fan.size() <= most;
}

}  // namespace

// A feature or boundary vertex x on a straight stretch of its line with three
// quads on one side, one of them with a flat corner at a held vertex across
// from x (a narrow strip whose end lines carry a vertex in their middle): the
// three quads' octagon h0 .. h7 (h7 = x) becomes four, round a new vertex
// joined to x and to h1, h3, h5 (the corners opposite x), as a two by two
// grid. Taken when the four quads' smallest scaled Jacobian is above 0 and
// above the three's.
void regrid_half_fans(work& w, feature_repair_report& report)
{
  for (int pass = 0; pass < 4; ++pass) {
    std::vector<std::vector<std::size_t>> star(w.nv());
    for (std::size_t q = 0; q < w.Q.size(); ++q)
      for (ul v : w.Q[q]) star[v].push_back(q);
    std::vector<char> touched(w.Q.size(), 0);
    std::vector<quad> added;
    std::vector<quad> fan;
    std::vector<std::size_t> ids;
    const std::size_t m = w.Q.size();
    for (std::size_t q = 0; q < m; ++q) {
      if (touched[q]) continue;
      double c[4];
      corner_jacobians(w.P.data(), w.Q[q].data(), c);
      for (int k = 0; k < 4; ++k) {
        const quad f = w.Q[q];
        const ul v = f[k], x = f[(k + 2) % 4];
        if (c[k] > SJ_ZERO || w.kind[v] == FREE || !w.is_fedge(v, f[(k + 1) % 4]) || !w.is_fedge(v, f[(k + 3) % 4]))
          continue;
        if (w.kind[x] == FREE || !half_fan(w, star, x, q, 3, fan, ids) || fan.size() != 3) continue;
        if (touched[ids[0]] || touched[ids[1]] || touched[ids[2]]) continue;
        const ul h[8] = {fan[0][1], fan[0][2], fan[0][3], fan[1][2], fan[1][3], fan[2][2], fan[2][3], x};
        if (fan[1][1] != h[2] || fan[2][1] != h[4]) continue;
        if (!all_distinct(h, 8)) continue;
        double low0 = 1;
        for (const quad& g : fan) low0 = std::min(low0, sj_at(w.P, g));
        double mid[3] = {0, 0, 0}, all[3] = {0, 0, 0}, reach = 0;
        for (int i = 0; i < 8; ++i)
          for (int r = 0; r < 3; ++r) (i % 2 ? mid : all)[r] += 0.25 * w.P[3 * h[i] + r];
        for (int r = 0; r < 3; ++r) all[r] = 0.5 * (all[r] + mid[r]);
        for (int i = 0; i < 8; ++i) reach = std::max(reach, std::sqrt(dist2(mid, &w.P[3 * h[i]])));
        const ul z = w.nv();
        auto grid = [&](ul centre) {
          return std::array<quad, 4>{quad{h[0], h[1], centre, h[7]}, quad{h[1], h[2], h[3], centre},
                                     quad{centre, h[3], h[4], h[5]}, quad{h[7], centre, h[5], h[6]}};
        };
        double best = -2, best_x[3] = {0, 0, 0};
        for (double t : {0.0, 0.5, 1.0}) {
          double y[3], on[3];
          for (int r = 0; r < 3; ++r) y[r] = (1 - t) * mid[r] + t * all[r];
          w.onto_surface(y, reach, on);
          for (int r = 0; r < 3; ++r) w.P.push_back(on[r]);
          double low = 1;
          for (const quad& g : grid(z)) low = std::min(low, move_quality(w.P.data(), g.data()));
          w.P.resize(3 * z);
          if (low > best) best = low, std::copy(on, on + 3, best_x);
        }
        if (best <= SJ_ZERO) {
          for (int r = 0; r < 3; ++r) w.P.push_back(best_x[r]);
          best = polish(w, grid(z), {z}, reach);
          std::copy(&w.P[3 * z], &w.P[3 * z] + 3, best_x);
          w.P.resize(3 * z);
        }
        if (!(best > std::max(low0, SJ_ZERO))) continue;
        const ul centre = w.add_vertex(best_x, FREE, place());
        const std::array<quad, 4> made = grid(centre);
        for (int i = 0; i < 3; ++i) w.Q[ids[i]] = made[i], touched[ids[i]] = 1;
        added.push_back(made[3]);
        ++report.recuts;
        break;
      }
    }
    if (added.empty()) return;
    w.Q.insert(w.Q.end(), added.begin(), added.end());
  }
}

namespace {

// The four quads of hexagon h (oriented as the quads, h[0..3] its long side)
// with two new vertices i1 (joined to h[1]) and i2 (joined to h[2]):
// (h0, h1, i1, h5), (h1, h2, i2, i1), (h2, h3, h4, i2), (i1, i2, h4, h5).
std::array<quad, 4> three_to_one(const ul* h, ul i1, ul i2)
{
  return {quad{h[0], h[1], i1, h[5]}, quad{h[1], h[2], i2, i1}, quad{h[2], h[3], h[4], i2}, quad{i1, i2, h[4], h[5]}};
}

// Places for the two new vertices of a re-cut hexagon h (see
// recut_flat_corners): a third and two thirds along its long side, part way
// across to the opposite side, the best of a few; when none makes the four
// quads sound, moved on from the best. Returns the four quads' smallest
// scaled Jacobian, the places in x.
double place_recut(work& w, const ul h[6], double x[2][3])
{
  const double* H[6];
  for (int i = 0; i < 6; ++i) H[i] = &w.P[3 * h[i]];
  const double reach = std::sqrt(std::max(dist2(H[1], H[4]), dist2(H[2], H[5])));
  double side_low = -2;
  for (int i = 0; i < 2; ++i)
    for (int r0 = 0; r0 < 3; ++r0) x[i][r0] = 0;
  for (double t : {0.5, 0.35, 0.65, 0.25}) {
    double y[2][3];
    for (int i = 0; i < 2; ++i) {
      double z[3];
      for (int r0 = 0; r0 < 3; ++r0) {
        const double top = i == 0 ? (2 * H[5][r0] + H[4][r0]) / 3 : (H[5][r0] + 2 * H[4][r0]) / 3;
        z[r0] = (1 - t) * H[1 + i][r0] + t * top;
      }
      w.onto_surface(z, reach, y[i]);
    }
    // Scores the four quads with the new vertices at y.
    const ul i1 = w.nv(), i2 = w.nv() + 1;
    for (int i = 0; i < 2; ++i)
      for (int r0 = 0; r0 < 3; ++r0) w.P.push_back(y[i][r0]);
    double low = 1;
    for (const quad& g : three_to_one(h, i1, i2)) low = std::min(low, move_quality(w.P.data(), g.data()));
    w.P.resize(3 * i1);
    if (low > side_low) {
      side_low = low;
      for (int i = 0; i < 2; ++i)
        for (int r0 = 0; r0 < 3; ++r0) x[i][r0] = y[i][r0];
    }
  }
  if (side_low <= SJ_ZERO) {
    // No place of the lot makes the four sound: moves from the best.
    const ul i1 = w.nv(), i2 = w.nv() + 1;
    for (int i = 0; i < 2; ++i)
      for (int r0 = 0; r0 < 3; ++r0) w.P.push_back(x[i][r0]);
    side_low = polish(w, three_to_one(h, i1, i2), {i1, i2}, reach);
    for (int i = 0; i < 2; ++i)
      for (int r0 = 0; r0 < 3; ++r0) x[i][r0] = w.P[3 * (i1 + i) + r0];
    w.P.resize(3 * i1);
  }
  return side_low;
}

}  // namespace

// A quad with a flat or folded corner at a feature or boundary vertex v whose
// two sides there follow the feature (v in the middle of a quad side) and
// whose opposite vertex cannot be merged into v (it lies on a feature or the
// boundary too: a narrow strip between two feature lines, a boundary vertex
// with one quad) is re-cut with its neighbour across a non-feature side.
// Their hexagon has three sides along v's line and one across; it becomes
// four quads with two new free vertices, one of them joined to v, so v gets
// an edge into the strip. The lines keep their vertices. Taken when the four
// quads' smallest scaled Jacobian is above 0: the pair had a quad at or
// below 0, so no quad gets worse than the worst it replaces.
void recut_flat_corners(work& w, feature_repair_report& report)
{
  for (int pass = 0; pass < 4; ++pass) {
    const edge_quads quads_of = quads_by_edge(w);
    std::vector<char> gone(w.Q.size(), 0), touched(w.Q.size(), 0);
    std::vector<quad> added;
    const std::size_t m = w.Q.size();
    for (std::size_t q = 0; q < m; ++q) {
      if (touched[q]) continue;
      double c[4];
      corner_jacobians(w.P.data(), w.Q[q].data(), c);
      bool done = false;
      for (int k = 0; k < 4 && !done; ++k) {
        const quad f = w.Q[q];
        const ul v = f[k], n = f[(k + 1) % 4], x = f[(k + 2) % 4], p = f[(k + 3) % 4];
        if (c[k] > SJ_ZERO || w.kind[v] == FREE || !w.is_fedge(v, n) || !w.is_fedge(v, p)) continue;
        double best = SJ_ZERO;
        std::size_t best_r = NONE;
        ul best_h[6] = {0, 0, 0, 0, 0, 0};
        double best_x[2][3] = {{0, 0, 0}, {0, 0, 0}};
        // The neighbour across (n, x), then across (x, p).
        for (int side = 0; side < 2; ++side) {
          const ul s0 = side == 0 ? n : x, s1 = side == 0 ? x : p;
          int j = 0;
          const std::size_t r = quad_across(w, quads_of, q, s0, s1, j);
          if (r == NONE || touched[r]) continue;
          const quad& R = w.Q[r];
          const ul r2 = R[(j + 2) % 4], r3 = R[(j + 3) % 4];
          ul h[6];
          if (side == 0) {
            const ul hh[6] = {p, v, n, r2, r3, x};
            std::copy(hh, hh + 6, h);
          } else {
            const ul hh[6] = {r3, p, v, n, x, r2};
            std::copy(hh, hh + 6, h);
          }
          if (!all_distinct(h, 6)) continue;
          double side_x[2][3];
          const double side_low = place_recut(w, h, side_x);
          if (side_low > best) {
            best = side_low;
            best_r = r;
            std::copy(h, h + 6, best_h);
            for (int i = 0; i < 2; ++i)
              for (int r0 = 0; r0 < 3; ++r0) best_x[i][r0] = side_x[i][r0];
          }
        }
        if (best_r == NONE) continue;
        const ul i1 = w.add_vertex(best_x[0], FREE, place()), i2 = w.add_vertex(best_x[1], FREE, place());
        const std::array<quad, 4> made = three_to_one(best_h, i1, i2);
        w.Q[q] = made[0];
        w.Q[best_r] = made[1];
        added.push_back(made[2]);
        added.push_back(made[3]);
        touched[q] = touched[best_r] = 1;
        done = true;
        ++report.recuts;
      }
    }
    if (added.empty()) return;
    w.Q.insert(w.Q.end(), added.begin(), added.end());
  }
}

namespace {

// Forgets the vertices from `first` on (made for a change not taken).
void drop_vertices_from(work& w, ul first)
{
  for (ul v = w.nv(); v-- > first;)
    if (w.kind[v] == SLIDE) {
      auto& on = w.on_curve[w.where[v].curve];
      for (auto it = on.lower_bound(w.where[v].s); it != on.end() && it->first == w.where[v].s; ++it)
        if (it->second == v) {
          on.erase(it);
          break;
        }
    }
  w.P.resize(3 * first);
  for (auto* list : {&w.kind, &w.at_split, &w.on_boundary}) list->resize(first);
  w.where.resize(first);
}

// A new free vertex at the middle of the given corners, on the surface.
ul middle_vertex(work& w, std::initializer_list<ul> corners)
{
  double c[3] = {0, 0, 0}, x[3], reach = 0;
  for (ul v : corners)
    for (int r = 0; r < 3; ++r) c[r] += w.P[3 * v + r] / static_cast<double>(corners.size());
  for (ul v : corners) reach = std::max(reach, std::sqrt(dist2(c, &w.P[3 * v])));
  w.onto_surface(c, reach, x);
  return w.add_vertex(x, FREE, place());
}

// The flat corner of a quad whose four sides are feature or boundary edges
// and whose scaled Jacobian is at or below 0 with one corner only at or below
// 0 (a triangle of lines); 4 for any other quad.
int line_triangle_corner(const work& w, const quad& f)
{
  if (!all_distinct(f.data(), 4) || sj_at(w.P, f) > SJ_ZERO) return 4;
  for (int k = 0; k < 4; ++k)
    if (!w.is_fedge(f[k], f[(k + 1) % 4])) return 4;
  double c[4];
  corner_jacobians(w.P.data(), f.data(), c);
  int flat = 4, count = 0;
  for (int k = 0; k < 4; ++k)
    if (c[k] <= SJ_ZERO) flat = k, ++count;
  return count == 1 ? flat : 4;
}

// Splits triangle q (flat corner k) and the quads round its corner across
// from k (see split_line_triangles); false, and nothing changed, when a new
// quad would not be sound.
bool split_line_triangle(work& w, const edge_quads& quads_of, const std::vector<std::size_t>& ring, std::size_t q,
                         int k, std::vector<quad>& added)
{
  const quad f = w.Q[q];
  const ul a = f[(k + 3) % 4], m = f[k], b = f[(k + 1) % 4], c = f[(k + 2) % 4];
  // The quads at c turned to start there: (c, e1, x, e2).
  std::vector<quad> turned;
  edge_midpoints marked;
  for (std::size_t r : ring) {
    const quad& g = w.Q[r];
    if (!all_distinct(g.data(), 4)) return false;
    const std::size_t i = corner_slot(g.data(), c);
    turned.push_back({c, g[(i + 1) % 4], g[(i + 2) % 4], g[(i + 3) % 4]});
    for (ul e : {turned.back()[1], turned.back()[3]}) {
      const auto it = quads_of.find(key(c, e));
      if (it == quads_of.end() || it->second.size() > 2) return false;
      marked.emplace(key(c, e), NONE);
    }
  }
  const ul first = w.nv();
  make_midpoints(w, marked);
  auto mid = [&](ul e) { return marked.at(key(c, e)); };
  std::vector<std::pair<std::size_t, std::vector<quad>>> made;
  std::vector<quad> all;
  std::vector<ul> middles;
  for (std::size_t i = 0; i < ring.size(); ++i) {
    const quad& t = turned[i];
    if (ring[i] == q) {
      const ul g = middle_vertex(w, {a, b, c}), x = mid(b), y = mid(a);
      middles.push_back(g);
      made.push_back({q, {quad{a, m, g, y}, quad{m, b, x, g}, quad{g, x, c, y}}});
    } else {
      const ul z = middle_vertex(w, {t[0], t[1], t[2], t[3]}), m1 = mid(t[1]), m2 = mid(t[3]);
      middles.push_back(z);
      made.push_back({ring[i], {quad{c, m1, z, m2}, quad{m1, t[1], t[2], z}, quad{z, t[2], t[3], m2}}});
    }
    all.insert(all.end(), made.back().second.begin(), made.back().second.end());
  }
  double low = 1, reach = 0;
  for (const quad& g : all) low = std::min(low, sj_at(w.P, g));
  for (const quad& g : all)
    for (int i = 0; i < 4; ++i) reach = std::max(reach, std::sqrt(dist2(&w.P[3 * g[i]], &w.P[3 * g[(i + 1) % 4]])));
  if (low <= SJ_ZERO) low = polish(w, all, middles, reach);
  if (low <= SJ_ZERO) {
    drop_vertices_from(w, first);
    return false;
  }
  for (const auto& e : marked) {
    const auto it = quads_of.find(e.first);
    if (it->second.size() == 1) w.on_boundary[e.second] = 1;
  }
  split_lines_at_midpoints(w, marked);
  for (const auto& r : made) {
    w.Q[r.first] = r.second[0];
    added.insert(added.end(), r.second.begin() + 1, r.second.end());
  }
  return true;
}

// Quads q and r (set) across a non-feature side whose hexagon has lines or the
// boundary on all six sides (a triangle of lines with a vertex in the middle
// of each side, cut in two from one of them): three quads round a new vertex
// at its middle, joined to every other corner of the hexagon (of the two ways
// the one whose worst quad is better). False, and nothing changed, when no
// way is sound.
bool regrid_line_hexagon(work& w, const edge_quads& quads_of, const std::vector<char>& touched, std::size_t q,
                         std::size_t& r, std::vector<quad>& added)
{
  for (int k = 0; k < 4; ++k) {
    const ul x = w.Q[q][k], y = w.Q[q][(k + 1) % 4];
    int j = 0;
    r = quad_across(w, quads_of, q, x, y, j);
    ul h[6];
    if (r == NONE || touched[r] ||
        !quad_pair_hexagon(w.Q[q].data(), static_cast<std::size_t>(k), w.Q[r].data(), static_cast<std::size_t>(j), h))
      continue;
    bool closed = true;
    for (int i = 0; i < 6; ++i) closed = closed && w.is_fedge(h[i], h[(i + 1) % 6]);
    if (!closed) continue;
    const ul first = w.nv();
    const ul g = middle_vertex(w, {h[0], h[1], h[2], h[3], h[4], h[5]});
    auto three = [&](int s) {
      return std::array<quad, 3>{quad{h[s], h[s + 1], h[s + 2], g}, quad{h[s + 2], h[s + 3], h[(s + 4) % 6], g},
                                 quad{h[(s + 4) % 6], h[(s + 5) % 6], h[s], g}};
    };
    double best = SJ_ZERO, reach = 0;
    int best_s = -1;
    for (int i = 0; i < 6; ++i) reach = std::max(reach, std::sqrt(dist2(&w.P[3 * g], &w.P[3 * h[i]])));
    double at[3];
    for (int s = 0; s < 2; ++s) {
      const double keep[3] = {w.P[3 * g], w.P[3 * g + 1], w.P[3 * g + 2]};
      double low = 1;
      for (const quad& f : three(s)) low = std::min(low, sj_at(w.P, f));
      if (low <= SJ_ZERO) low = polish(w, three(s), {g}, reach);
      if (low > best) best = low, best_s = s, std::copy(&w.P[3 * g], &w.P[3 * g] + 3, at);
      std::copy(keep, keep + 3, &w.P[3 * g]);
    }
    if (best_s < 0) {
      drop_vertices_from(w, first);
      return false;
    }
    std::copy(at, at + 3, &w.P[3 * g]);
    const std::array<quad, 3> made = three(best_s);
    w.Q[q] = made[0];
    w.Q[r] = made[1];
    added.push_back(made[2]);
    return true;
  }
  return false;
}

}  // namespace

// A quad whose four sides all follow feature lines or the boundary, with a
// flat or folded corner m: a triangle of lines (three lines meeting pairwise
// round a face smaller than a quad) whose side through m carries two quad
// sides. No move, re-split or merge reaches it, every side being held, and
// no quad mesh covers a triangle with three quad sides and a flat corner. Its
// two other sides, and every edge at its corner c across from m, are split
// at their midpoints: the triangle becomes three quads round a new vertex at
// its middle, each with one of its corners, and every other quad (c, e1, x,
// e2) at c becomes three round a new vertex z at its middle, (c, m1, z, m2),
// (m1, e1, x, z), (z, x, e2, m2). A triangle of lines with a vertex in the
// middle of every side, cut in two quads from one of them (both with a flat
// corner), becomes three round a new vertex at its middle. Taken when every
// new quad's scaled Jacobian is above 0 (after moving the new middle
// vertices, when needed).
void split_line_triangles(work& w, feature_repair_report& report)
{
  for (int pass = 0; pass < 4; ++pass) {
    const edge_quads quads_of = quads_by_edge(w);
    std::vector<std::vector<std::size_t>> star(w.nv());
    for (std::size_t q = 0; q < w.Q.size(); ++q)
      for (ul v : w.Q[q]) star[v].push_back(q);
    std::vector<char> touched(w.Q.size(), 0);
    std::vector<quad> added;
    std::size_t split = 0;
    const std::size_t m = w.Q.size();
    for (std::size_t q = 0; q < m; ++q) {
      if (touched[q] || sj_at(w.P, w.Q[q]) > SJ_ZERO) continue;
      std::size_t r = NONE;
      if (regrid_line_hexagon(w, quads_of, touched, q, r, added)) {
        touched[q] = touched[r] = 1;
        ++split;
        continue;
      }
      const int k = line_triangle_corner(w, w.Q[q]);
      if (k == 4) continue;
      const std::vector<std::size_t>& ring = star[w.Q[q][(k + 2) % 4]];
      if (std::any_of(ring.begin(), ring.end(), [&](std::size_t r) { return touched[r] != 0; })) continue;
      if (!split_line_triangle(w, quads_of, ring, q, k, added)) continue;
      for (std::size_t r : ring) touched[r] = 1;
      ++split;
    }
    if (split == 0) return;
    report.triangles += split;
    w.Q.insert(w.Q.end(), added.begin(), added.end());
  }
}

}  // namespace feature_work
}  // namespace morse
}  // namespace tolv
