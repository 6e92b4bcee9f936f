// Vertex moves that raise the quads' scaled Jacobian on the input (see
// post/quality_moves.hpp).
#include "post/quality_moves.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <memory>
#include <thread>
#include <vector>

#include <omp.h>

#include "extract/quad_editor.hpp"
#include "geometry/mesh_measure.hpp"
#include "mesh/vec3.hpp"
#include "post/landing_ground.hpp"
#include "post/surface_projection.hpp"

namespace tolv {
namespace morse {

using mesh::vec3::distance;

namespace {

using dmat = pelmora::matrix::matrix<double>;
using idmat = pelmora::matrix::matrix<unsigned long>;
using point = std::array<double, 3>;

// A vertex whose quads are all at least this good is not tried.
constexpr double GOOD = 0.95;
// A move may lower the worst quad round the vertex to this, when it was
// higher; never to or below zero.
constexpr double WORST_FLOOR = 0.2;
// The least rise of the score that moves a vertex.
constexpr double RISE = 1e-4;
// How far the quads' centres may stray from the surface, in quad sides,
// and a curve edge's middle from its curve, in bounding-box diagonals.
constexpr double CENTRE_STRAY = 0.05, CHORD_STRAY = 1e-3;
// No move makes an edge of the vertex shorter than this share of its
// longest, unless it was: a corner pushed onto a neighbour turns its quad
// into a triangle whose corners the scaled Jacobian rates well.
constexpr double SIDE_FLOOR = 0.1;
// A curve vertex where its curve turns by more than this (radians) stays.
constexpr double CURVE_TURN = 0.5;
constexpr double STEPS[] = {1.0, 0.5, 0.25};
// The pattern search's first step, in the vertex's shortest sides, and its
// rounds.
constexpr double SEARCH_START = 0.25;
constexpr int SEARCH_ROUNDS = 4;

double score(const quad_quality& q) { return q.mean + q.worst; }

// What a trial of vertex v measures besides its quads' quality: the
// farthest of its quads' centres from the surface and of the middles of its
// curve edges from their curves.
struct vertex_reach {
  double centres = 0, chords = 0;
  double shortest = 0, longest = 0;  // of its edges
};

class mover {
 public:
  mover(const landing::lander& l, quad_editor& ed, std::vector<double>& P, double diagonal)
      : l_(l), ed_(ed), P_(P), diagonal_(diagonal)
  {}

  // Tries vertex v; true when it moved.
  bool try_vertex(std::size_t v)
  {
    const char kind = l_.kinds.kind[v];
    if (kind == quad_vertex_kinds::NONE || kind == quad_vertex_kinds::CORNER || ed_.locked(v)) return false;
    if (kind != quad_vertex_kinds::FREE && (!l_.curves_of(v) || l_.curves_of(v)->empty())) return false;
    one_[0] = v;
    before_ = ed_.quality_at(one_);
    if (before_.worst >= GOOD) return false;
    gather(v);
    if (kind != quad_vertex_kinds::FREE && !straight_through(v)) return false;
    reach_ = reach_of(v);
    from_ = {P_[3 * v], P_[3 * v + 1], P_[3 * v + 2]};
    centres_known_ = false;
    const point from = {P_[3 * v], P_[3 * v + 1], P_[3 * v + 2]};
    best_score_ = score(before_) + RISE;
    best_ = from;
    targets(v);
    // The landings' searches start from the last landing, first v's own.
    if (kind == quad_vertex_kinds::FREE) {
      double on[3];
      landings_ = search_chain();
      landings_.nearest(l_.surface, from.data(), on);
    }
    for (std::size_t t = 0; t < targets_.size(); ++t)
      for (const double s : STEPS)
        // The single quads' places only at half way: they pull hard.
        if (t == 0 || s == 0.5) trial(v, from.data(), targets_[t].data(), s);
    search(v);
    if (best_ == from) return false;
    ed_.place(v, best_.data());
    ed_.forget();
    return true;
  }

 private:
  // Lands v the fraction s of the way from `from` to `to` and keeps the
  // place as the best when it is.
  void trial(std::size_t v, const double* from, const double* to, double s)
  {
    point x;
    if (!land(v, from, to, s, x.data())) return;
    const std::size_t mark = ed_.mark();
    ed_.place(v, x.data());
    const quad_quality after = ed_.quality_at(one_);
    if (after.worst > 0 && after.worst >= std::min(before_.worst, WORST_FLOOR) && score(after) > best_score_ &&
        holds(v, reach_)) {
      best_score_ = score(after);
      best_ = x;
    }
    ed_.undo(mark);
  }

  // A pattern search round the best place: steps along the directions of
  // v's plane (along its curve for a curve vertex), from a quarter of its
  // shortest side, halved after a round that finds nothing better.
  void search(std::size_t v)
  {
    double shortest = 0;
    for (const std::size_t u : ring_) {
      const double d = distance(&P_[3 * u], &P_[3 * v]);
      if (shortest == 0 || d < shortest) shortest = d;
    }
    directions(v);
    double step = SEARCH_START * shortest;
    for (int round = 0; round < SEARCH_ROUNDS && !directions_.empty(); ++round) {
      const point at = best_;
      for (const point& d : directions_) {
        const point to = {at[0] + step * d[0], at[1] + step * d[1], at[2] + step * d[2]};
        trial(v, at.data(), to.data(), 1);
      }
      if (best_ == at) step *= 0.5;
    }
  }

  // The unit directions the search steps along: eight in the plane of v's
  // quads for a free vertex, both ways along the chord of its curve
  // neighbours for a curve vertex.
  void directions(std::size_t v)
  {
    directions_.clear();
    if (l_.kinds.kind[v] != quad_vertex_kinds::FREE) {
      if (along_.size() != 2) return;
      double t[3];
      mesh::vec3::sub(&P_[3 * along_[1]], &P_[3 * along_[0]], t);
      const double n = mesh::vec3::norm(t);
      if (!(n > 0)) return;
      directions_.push_back({t[0] / n, t[1] / n, t[2] / n});
      directions_.push_back({-t[0] / n, -t[1] / n, -t[2] / n});
      return;
    }
    double n[3];
    l_.guard.facing(P_.data(), v, n);
    if (!(mesh::vec3::norm(n) > 0)) return;
    // A first axis across the normal's largest coordinate, the second across both.
    const int big = std::fabs(n[0]) > std::fabs(n[1]) ? (std::fabs(n[0]) > std::fabs(n[2]) ? 0 : 2)
                                                      : (std::fabs(n[1]) > std::fabs(n[2]) ? 1 : 2);
    double e[3] = {0, 0, 0}, a[3], b[3];
    e[(big + 1) % 3] = 1;
    mesh::vec3::cross(n, e, a);
    mesh::vec3::cross(n, a, b);
    const double na = mesh::vec3::norm(a), nb = mesh::vec3::norm(b);
    constexpr double diagonal = 0.7071067811865476;
    for (const auto& c : {std::array<double, 2>{1, 0},
                          {diagonal, diagonal},
                          {0, 1},
                          {-diagonal, diagonal},
                          {-1, 0},
                          {-diagonal, -diagonal},
                          {0, -1},
                          {diagonal, -diagonal}})
      directions_.push_back({c[0] * a[0] / na + c[1] * b[0] / nb, c[0] * a[1] / na + c[1] * b[1] / nb,
                             c[0] * a[2] / na + c[1] * b[2] / nb});
  }

  // The curve edges at v: to its neighbours along the same feature line or
  // boundary.
  void gather(std::size_t v)
  {
    ed_.neighbours(v, ring_);
    along_.clear();
    const char kind = l_.kinds.kind[v];
    if (kind == quad_vertex_kinds::FREE) return;
    for (const std::size_t u : ring_) {
      const bool on_curve = kind == quad_vertex_kinds::FEATURE
                                ? ed_.inner_feature(u, v)
                                : ed_.quad_running(u, v) == no_id || ed_.quad_running(v, u) == no_id;
      if (on_curve) along_.push_back(u);
    }
  }

  // Whether curve vertex v has two curve edges that turn by less than
  // CURVE_TURN at it: a vertex where its curve bends sharper is a corner of
  // it and stays.
  bool straight_through(std::size_t v) const
  {
    if (along_.size() != 2) return false;
    double a[3], b[3];
    mesh::vec3::sub(&P_[3 * v], &P_[3 * along_[0]], a);
    mesh::vec3::sub(&P_[3 * along_[1]], &P_[3 * v], b);
    const double na = mesh::vec3::norm(a), nb = mesh::vec3::norm(b);
    return na > 0 && nb > 0 && mesh::vec3::dot(a, b) > std::cos(CURVE_TURN) * na * nb;
  }

  // The reach of v at its current place but for the centres (searched only
  // when a trial needs them: see holds).
  vertex_reach reach_of(std::size_t v) const
  {
    vertex_reach r;
    for (const std::size_t u : ring_) {
      const double d = distance(&P_[3 * u], &P_[3 * v]);
      r.longest = std::max(r.longest, d);
      r.shortest = r.shortest == 0 ? d : std::min(r.shortest, d);
    }
    const segment_projector* curves = l_.curves_of(v);
    for (const std::size_t u : along_) {
      double m[3], x[3];
      for (std::size_t k = 0; k < 3; ++k) m[k] = 0.5 * (P_[3 * u + k] + P_[3 * v + k]);
      curves->project(m, x);
      r.chords = std::max(r.chords, distance(m, x));
    }
    return r;
  }

  // Whether v's quads and curve edges at its trial place stay as near the
  // input as they were at `before`, or within the allowances, and its edges
  // as long.
  // The centres' limit is the farther of the centres' reach before the move
  // and a share of the longest edge after: a centre within the limit of a
  // triangle found near the quads lately is within it of the surface, and
  // the centres before are searched only when a trial needs them.
  bool holds(std::size_t v, const vertex_reach& before)
  {
    const vertex_reach after = reach_of(v);
    if (!(after.chords <= std::max(before.chords, CHORD_STRAY * diagonal_) &&
          after.shortest >= std::min(before.shortest, SIDE_FLOOR * before.longest)))
      return false;
    const double share = CENTRE_STRAY * after.longest;
    if (!centres_known_) {
      if (centres_within(v, P_.data() + 3 * v, share, false)) return true;
      reach_.centres = farthest_centre(v, from_.data());
      centres_known_ = true;
    }
    return centres_within(v, P_.data() + 3 * v, std::max(reach_.centres, share), true);
  }

  // The centre of quad q with v at `at`.
  void centre(std::size_t q, std::size_t v, const double* at, double c[3]) const
  {
    c[0] = c[1] = c[2] = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      const std::size_t u = ed_.corner(j, q);
      const double* p = u == v ? at : &P_[3 * u];
      for (int k = 0; k < 3; ++k) c[k] += 0.25 * p[k];
    }
  }

  // The farthest of the centres of v's quads from the surface, v at `at`.
  double farthest_centre(std::size_t v, const double* at)
  {
    double farthest = 0;
    const std::vector<std::size_t>& quads = ed_.quads_at(v);
    centre_searches_.assign(quads.size(), search_chain());
    for (std::size_t k = 0; k < quads.size(); ++k) {
      double c[3], x[3];
      centre(quads[k], v, at, c);
      hints_.add(centre_searches_[k].nearest(l_.surface, c, x));
      farthest = std::max(farthest, distance(c, x));
    }
    return farthest;
  }

  // Whether the centres of v's quads, v at `at`, all lie within `limit` of
  // the surface: nearer than that to a recent triangle, or (with `search`)
  // by a search.
  bool centres_within(std::size_t v, const double* at, double limit, bool search)
  {
    const double slack = rounding_slack(diagonal_);
    const std::vector<std::size_t>& quads = ed_.quads_at(v);
    for (std::size_t k = 0; k < quads.size(); ++k) {
      double c[3], x[3];
      centre(quads[k], v, at, c);
      if (hints_.nearer_than(l_.surface, c, limit - slack)) continue;
      if (!search) return false;
      // Started from the centre's last answer (farthest_centre gave one each).
      hints_.add(centre_searches_[k].nearest(l_.surface, c, x));
      if (distance(c, x) > limit) return false;
    }
    return true;
  }

  // The places tried for v: first the mean of the rest, then for each quad
  // at v the place that makes it a parallelogram.
  void targets(std::size_t v)
  {
    targets_.assign(1, point{0, 0, 0});
    for (const std::size_t q : ed_.quads_at(v)) {
      const std::size_t j = ed_.slot(q, v);
      const double* a = &P_[3 * ed_.corner(j + 1, q)];
      const double* b = &P_[3 * ed_.corner(j + 2, q)];
      const double* c = &P_[3 * ed_.corner(j + 3, q)];
      targets_.push_back({a[0] + c[0] - b[0], a[1] + c[1] - b[1], a[2] + c[2] - b[2]});
    }
    const double n = static_cast<double>(targets_.size() - 1);
    for (std::size_t t = 1; t < targets_.size(); ++t)
      for (std::size_t k = 0; k < 3; ++k) targets_[0][k] += targets_[t][k] / n;
  }

  // The step of v from `from` the fraction s of the way to `to`, landed on
  // its place on the input.
  bool land(std::size_t v, const double* from, const double* to, double s, double* out)
  {
    const double reach = l_.kinds.reach[v];
    if (l_.kinds.kind[v] != quad_vertex_kinds::FREE) return l_.curves_of(v)->land(from, to, s, reach, out);
    double facing[3];
    l_.guard.facing(P_.data(), v, facing);
    for (double& f : facing) f *= l_.side;
    return l_.surface.land_from(from, to, s, facing, reach, landings_, out);
  }

  const landing::lander& l_;
  quad_editor& ed_;
  std::vector<double>& P_;
  double diagonal_;
  std::vector<std::size_t> one_ = {0}, ring_, along_;
  std::vector<point> targets_, directions_;
  // The vertex tried: its quads before, their reach, the best place so far.
  quad_quality before_;
  vertex_reach reach_;
  point from_ = {0, 0, 0};
  bool centres_known_ = false;  // reach_.centres searched
  recent_triangles hints_;      // the surface triangles found near v's quads lately
  double best_score_ = 0;
  point best_ = {0, 0, 0};
  // A free vertex's landings, each started from the last (first v's own
  // place), and the searches of the centres of v's quads (in quads_at's
  // order), each started from that centre's last.
  search_chain landings_;
  std::vector<search_chain> centre_searches_;
};

}  // namespace

std::size_t move_for_quality(dmat& V, const idmat& Q, const idmat& QL, const dmat& TV, const idmat& TF,
                             const idmat& TFL, const std::vector<char>* kept, int sweeps)
{
  if (Q.size() == 0 || TF.size() < 3 || sweeps <= 0) return 0;
  const landing::landing_ground ground(V, Q, QL, TV, TF, TFL);
  return move_for_quality(V, Q, QL, ground, TV, kept, sweeps);
}

namespace {

// The order a sweep tries its vertices in. A vertex's trial reads the places
// of the corners of its quads: those below it that the sweep tries must have
// been tried before it (as in a sweep in vertex order), those above it not
// yet. The order is by waves (a vertex one wave after the latest of those
// corners below it), in vertex order within a wave, so that a vertex's
// predecessors come before it and the trials of a wave are independent.
std::vector<std::size_t> sweep_order(const quad_editor& ed, const std::vector<char>& tries)
{
  const std::size_t nv = tries.size();
  std::vector<std::size_t> wave(nv, 0), count;
  for (std::size_t v = 0; v < nv; ++v) {
    if (!tries[v]) continue;
    std::size_t w = 0;
    for (const std::size_t q : ed.quads_at(v))
      for (std::size_t j = 0; j < 4; ++j) {
        const std::size_t u = ed.corner(j, q);
        if (u < v && tries[u]) w = std::max(w, wave[u] + 1);
      }
    wave[v] = w;
    if (count.size() <= w) count.resize(w + 1, 0);
    ++count[w];
  }
  std::vector<std::size_t> first(count.size() + 1, 0);
  for (std::size_t w = 0; w < count.size(); ++w) first[w + 1] = first[w] + count[w];
  std::vector<std::size_t> order(first.back());
  for (std::size_t v = 0; v < nv; ++v)
    if (tries[v]) order[first[wave[v]]++] = v;
  return order;
}

// One sweep's trials of the vertices in `order` (see sweep_order), on the
// threads: each takes the next vertex in the order and waits until the
// vertex's predecessors are done, so every trial sees the places a sweep in
// vertex order would show it, on any thread count. moved[v]: v moved.
void sweep(const std::vector<std::unique_ptr<mover>>& movers, const std::vector<std::unique_ptr<quad_editor>>& eds,
           const std::vector<char>& tries, const std::vector<std::size_t>& order, std::vector<char>& moved)
{
  const std::size_t n = order.size();
  std::vector<std::atomic<char>> done(tries.size());
  for (std::atomic<char>& d : done) d.store(0, std::memory_order_relaxed);
  std::atomic<std::size_t> next{0};
  const int threads = static_cast<int>(std::min<std::size_t>(movers.size(), n / 8 + 1));
#pragma omp parallel num_threads(threads) if (threads > 1)
  {
    const std::size_t t = static_cast<std::size_t>(omp_get_thread_num());
    quad_editor& ed = *eds[t];
    for (std::size_t i = next.fetch_add(1); i < n; i = next.fetch_add(1)) {
      const std::size_t v = order[i];
      for (const std::size_t q : ed.quads_at(v))
        for (std::size_t j = 0; j < 4; ++j) {
          const std::size_t u = ed.corner(j, q);
          if (u < v && tries[u])
            while (!done[u].load(std::memory_order_acquire)) std::this_thread::yield();
        }
      // Quads at v measured before a neighbour moved are measured anew.
      ed.measure_anew(v);
      moved[v] = movers[t]->try_vertex(v);
      done[v].store(1, std::memory_order_release);
    }
  }
}

}  // namespace

std::size_t move_for_quality(dmat& V, const idmat& Q, const idmat& QL, const landing::landing_ground& ground,
                             const dmat& TV, const std::vector<char>* kept, int sweeps)
{
  const std::size_t nv = static_cast<std::size_t>(V.size() / 3);
  if (Q.size() == 0 || TV.size() < 3 || sweeps <= 0 || ground.surface.empty()) return 0;
  quad_mesh m;
  load_quad_mesh(V, Q, m);
  // One editor and mover a thread, all on the same places.
  const std::size_t threads = static_cast<std::size_t>(std::max(1, omp_get_max_threads()));
  const double diagonal = mesh::bounding_box_diagonal(TV);
  std::vector<std::unique_ptr<quad_editor>> eds;
  std::vector<std::unique_ptr<mover>> movers;
  for (std::size_t t = 0; t < threads; ++t) {
    eds.push_back(std::make_unique<quad_editor>(m, QL, jacobian_measure::diagonals));
    movers.push_back(std::make_unique<mover>(ground.l, *eds[t], m.P, diagonal));
  }
  std::vector<char> tried(nv, 1), next(nv, 0), tries(nv, 0), moved_now(nv, 0);
  std::vector<std::size_t> ring;
  std::size_t moves = 0;
  for (int round = 0; round < sweeps; ++round) {
    for (std::size_t v = 0; v < nv; ++v) tries[v] = tried[v] && !(kept && (*kept)[v]);
    std::fill(moved_now.begin(), moved_now.end(), 0);
    sweep(movers, eds, tries, sweep_order(*eds[0], tries), moved_now);
    std::size_t moved = 0;
    for (std::size_t v = 0; v < nv; ++v) {
      if (!moved_now[v]) continue;
      ++moved;
      eds[0]->neighbours(v, ring);
      next[v] = 1;
      for (const std::size_t u : ring) next[u] = 1;
    }
    moves += moved;
    if (moved == 0) break;
    tried.swap(next);
    std::fill(next.begin(), next.end(), 0);
  }
  std::copy(m.P.begin(), m.P.end(), V.data());
  return moves;
}

}  // namespace morse
}  // namespace tolv
