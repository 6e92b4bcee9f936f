#include "post/feature_repair.hpp"

#include "extract/quad_editor.hpp"
#include "geometry/line_chords.hpp"
#include "mesh/mesh_types.hpp"
#include "mesh/vec3.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <limits>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tolv {
namespace morse {

namespace {

using ul = unsigned long;
using vpair = std::pair<ul, ul>;
using quad = quad_ids;
constexpr ul NONE = tolv::mesh::INVALID_ID;

// Quads below this scaled Jacobian are re-split and have their vertices moved.
constexpr double BAD_QUAD = 0.01;
// The vertices of quads below this one take part in the moves.
constexpr double POOR_QUAD = 0.1;
// Two feature or boundary edges meeting at a smaller angle (degrees) make a
// corner, which never moves; as the periodic field's classification.
constexpr double CORNER_DEGREES = 100.0;
constexpr int SHEET_ROUNDS = 4;
constexpr int SPLIT_ROUNDS = 3;
// A curve straighter than this (degrees) at a vertex makes a quad corner
// between two of its split sides flat.
constexpr double FLAT_CURVE_DEGREES = 150.0;
// Sheet splitting stops before the quads would grow beyond the first factor,
// edge splitting before the second.
constexpr std::size_t SHEET_GROWTH = 3;
constexpr std::size_t SPLIT_GROWTH = 16;
constexpr int FLIP_PASSES = 5;
constexpr int MOVE_SWEEPS = 40;
// Careful repairs keep a sliding vertex this share of the arc between its
// two neighbours on the curve away from each.
constexpr double SLIDE_CLEARANCE = 0.1;

vpair key(ul a, ul b) { return a < b ? vpair(a, b) : vpair(b, a); }

struct pair_hash {
  std::size_t operator()(const vpair& e) const { return std::hash<ul>()(e.first * 0x9e3779b97f4a7c15ULL ^ e.second); }
};

double dist2(const double* a, const double* b)
{
  double s = 0;
  for (int r = 0; r < 3; ++r) s += (a[r] - b[r]) * (a[r] - b[r]);
  return s;
}

// Distance of p from segment ab; t: the parameter of the closest point.
double segment_distance(const double* p, const double* a, const double* b, double& t)
{
  double ab[3], ap[3], l2 = 0, d = 0;
  for (int r = 0; r < 3; ++r) {
    ab[r] = b[r] - a[r];
    ap[r] = p[r] - a[r];
    l2 += ab[r] * ab[r];
    d += ab[r] * ap[r];
  }
  t = l2 > 0 ? std::min(1.0, std::max(0.0, d / l2)) : 0.0;
  double q[3];
  for (int r = 0; r < 3; ++r) q[r] = a[r] + t * ab[r];
  return std::sqrt(dist2(p, q));
}

// ---------------------------------------------------------------------------
// The input's feature curves and boundary loops, split at corners, with a
// grid of their segments for finding where a point lies on them.

struct curve {
  std::vector<double> p;  // 3 per point; a closed curve repeats its first point
  std::vector<double> s;  // arc length at every point
  // At a point of a jagged boundary (where its two edges meet below
  // CORNER_DEGREES but the curve goes on), its distance from the segment
  // between its neighbours on the curve (0 elsewhere): how far the boundary
  // zigzags there, which no chord of a longer quad edge follows.
  std::vector<double> jag;
  bool closed = false;
  ul first = NONE, last = NONE;  // input vertices at the ends of an open curve
  double length() const { return s.back(); }
  void at(double t, double out[3]) const
  {
    const double L = length();
    if (closed && L > 0) t -= std::floor(t / L) * L;
    t = std::min(std::max(t, 0.0), L);
    std::size_t i = static_cast<std::size_t>(std::upper_bound(s.begin(), s.end(), t) - s.begin());
    i = std::min(std::max<std::size_t>(i, 1), s.size() - 1);
    const double len = s[i] - s[i - 1], w = len > 0 ? (t - s[i - 1]) / len : 0.0;
    for (int r = 0; r < 3; ++r) out[r] = (1 - w) * p[3 * (i - 1) + r] + w * p[3 * i + r];
  }
  // Calls f(point index) for the points strictly inside the arc from s0 over
  // the signed length len (wrapping round a closed curve).
  template <class F>
  void inside(double s0, double len, F f) const
  {
    if (len < 0) {
      s0 += len;
      len = -len;
    }
    const double L = length();
    if (closed && L > 0) s0 -= std::floor(s0 / L) * L;
    auto range = [&](double lo, double hi) {
      auto b = std::upper_bound(s.begin(), s.end(), lo), e = std::lower_bound(s.begin(), s.end(), hi);
      for (auto it = b; it < e; ++it) f(static_cast<std::size_t>(it - s.begin()));
    };
    if (!closed || s0 + len <= L) {
      range(s0, s0 + len);
    } else {
      range(s0, L + 1);
      range(-1, s0 + len - L);
    }
  }
};

struct curve_set {
  std::vector<curve> curves;
  double h = 1;
  std::unordered_map<std::uint64_t, std::vector<std::pair<int, int>>> grid;  // cell -> (curve, segment)
  std::unordered_map<ul, std::vector<std::pair<int, double>>> ends;          // corner -> (curve, s)

  std::uint64_t cell(long i, long j, long k) const
  {
    const std::uint64_t m = (1u << 21) - 1;
    return (static_cast<std::uint64_t>(i) & m) | ((static_cast<std::uint64_t>(j) & m) << 21) |
           ((static_cast<std::uint64_t>(k) & m) << 42);
  }
  long coord(double x) const { return static_cast<long>(std::floor(x / h)); }

  void build_grid()
  {
    double total = 0;
    std::size_t count = 0;
    for (const curve& c : curves) total += c.length(), count += c.s.size() - 1;
    h = count ? std::max(total / static_cast<double>(count), 1e-12) : 1.0;
    for (int ci = 0; ci < static_cast<int>(curves.size()); ++ci) {
      const curve& c = curves[ci];
      for (std::size_t i = 0; i + 1 < c.s.size(); ++i) {
        // Samples at most h apart: every point of the segment is within one
        // cell of a cell that lists it.
        const double len = c.s[i + 1] - c.s[i];
        const std::size_t n = 1 + static_cast<std::size_t>(std::min(len / h, 1e6));
        std::uint64_t prev = ~0ULL;
        for (std::size_t k = 0; k <= n; ++k) {
          const double w = static_cast<double>(k) / static_cast<double>(n);
          const double* a = &c.p[3 * i];
          const double* b = &c.p[3 * i + 3];
          const std::uint64_t id = cell(coord((1 - w) * a[0] + w * b[0]), coord((1 - w) * a[1] + w * b[1]),
                                        coord((1 - w) * a[2] + w * b[2]));
          if (id == prev) continue;
          prev = id;
          auto& list = grid[id];
          if (list.empty() || list.back() != std::make_pair(ci, static_cast<int>(i)))
            list.emplace_back(ci, static_cast<int>(i));
        }
      }
    }
  }

  // The curve and arc length of the curve point closest to p, when it is
  // within tol of p.
  bool locate(const double* p, double tol, int& ci, double& s) const
  {
    double best = std::numeric_limits<double>::infinity();
    const long x = coord(p[0]), y = coord(p[1]), z = coord(p[2]);
    for (long i = x - 1; i <= x + 1; ++i)
      for (long j = y - 1; j <= y + 1; ++j)
        for (long k = z - 1; k <= z + 1; ++k) {
          const auto it = grid.find(cell(i, j, k));
          if (it == grid.end()) continue;
          for (const auto& cs : it->second) {
            const curve& c = curves[cs.first];
            double t;
            const double d = segment_distance(p, &c.p[3 * cs.second], &c.p[3 * cs.second + 3], t);
            if (d < best) {
              best = d;
              ci = cs.first;
              s = c.s[cs.second] + t * (c.s[cs.second + 1] - c.s[cs.second]);
            }
          }
        }
    return best <= tol;
  }
};

// The edges (a < b) that only one side of one triangle runs along, in
// ascending order. The sides are bucketed by their smaller end (a counting
// sort) and each bucket sorted by the larger end: linear apart from the small
// per-vertex sorts, where a hash map of all edges of a large mesh spent most
// of its time in allocation and cache misses.
std::vector<vpair> single_sides(const idmat& TF)
{
  const std::size_t sides = static_cast<std::size_t>(TF.size() / 3) * 3;
  ul n = 0;
  for (std::size_t c = 0; c < sides; ++c) n = std::max(n, static_cast<ul>(TF(c)) + 1);
  std::vector<std::size_t> start(n + 1, 0);
  auto side = [&](std::size_t c) {
    const std::size_t next = c % 3 == 2 ? c - 2 : c + 1;
    return key(TF(c), TF(next));
  };
  for (std::size_t c = 0; c < sides; ++c) ++start[side(c).first + 1];
  for (ul v = 0; v < n; ++v) start[v + 1] += start[v];
  std::vector<ul> larger(sides);
  {
    std::vector<std::size_t> fill(start.begin(), start.end() - 1);
    for (std::size_t c = 0; c < sides; ++c) {
      const vpair e = side(c);
      larger[fill[e.first]++] = e.second;
    }
  }
  std::vector<vpair> single;
  for (ul a = 0; a < n; ++a) {
    const auto b = larger.begin() + static_cast<std::ptrdiff_t>(start[a]);
    const auto e = larger.begin() + static_cast<std::ptrdiff_t>(start[a + 1]);
    std::sort(b, e);
    for (auto i = b; i != e;) {
      auto j = i + 1;
      while (j != e && *j == *i) ++j;
      if (j - i == 1) single.emplace_back(a, *i);
      i = j;
    }
  }
  return single;
}

// Feature edges of the input and its boundary edges, chained into curves
// between corners (vertices of another number of such edges than two, or
// where two meet at an angle below CORNER_DEGREES); rings without a corner
// become closed curves. With reach > 0, where two boundary edges meet the
// boundary must turn below CORNER_DEGREES at the scale `reach` too (the
// chords to its points that far away on either side), and the zigzag at the
// sharp boundary vertices left inside curves is measured (curve::jag): a
// scan's boundary cut through its triangles turns at every other vertex, and
// curves between such corners would hold quad vertices to stretches shorter
// than a quad edge.
curve_set build_curves(const dmat& TV, const idmat& TF, const idmat& TFL, double reach)
{
  std::vector<vpair> edges = single_sides(TF);
  std::vector<vpair> features;
  for (long e = 0; e < TFL.size() / 2; ++e)
    if (TFL(2 * e) != TFL(2 * e + 1)) features.push_back(key(TFL(2 * e), TFL(2 * e + 1)));
  std::sort(features.begin(), features.end());
  features.erase(std::unique(features.begin(), features.end()), features.end());
  // The boundary's lines, ended where a feature edge meets them.
  std::vector<tolv::mesh::line_edge> boundary;
  boundary.reserve(edges.size());
  for (const vpair& e : edges)
    boundary.push_back({e.first, e.second, std::binary_search(features.begin(), features.end(), e)});
  const tolv::mesh::line_neighbours along =
      tolv::mesh::line_neighbours_of(static_cast<std::size_t>(TV.size() / 3), boundary);
  edges.insert(edges.end(), features.begin(), features.end());
  std::sort(edges.begin(), edges.end());
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());

  std::unordered_map<ul, std::vector<std::size_t>> at;  // vertex -> edges
  for (std::size_t e = 0; e < edges.size(); ++e) at[edges[e].first].push_back(e), at[edges[e].second].push_back(e);
  const double* P = TV.data();
  // Whether v's two edges meet below CORNER_DEGREES (true for another
  // number of edges or an edge of no length).
  auto sharp = [&](ul v) {
    const auto& list = at[v];
    if (list.size() != 2) return true;
    const ul a = edges[list[0]].first == v ? edges[list[0]].second : edges[list[0]].first;
    const ul b = edges[list[1]].first == v ? edges[list[1]].second : edges[list[1]].first;
    double u[3], w[3], uu = 0, ww = 0, uw = 0;
    for (int r = 0; r < 3; ++r) {
      u[r] = P[3 * a + r] - P[3 * v + r];
      w[r] = P[3 * b + r] - P[3 * v + r];
      uu += u[r] * u[r];
      ww += w[r] * w[r];
      uw += u[r] * w[r];
    }
    if (uu <= 0 || ww <= 0) return true;
    const double cosine = std::max(-1.0, std::min(1.0, uw / std::sqrt(uu * ww)));
    return std::acos(cosine) * 180.0 / tolv::pi < CORNER_DEGREES;
  };
  auto is_corner = [&](ul v) {
    if (!sharp(v)) return false;
    if (v >= along.size() || along[v][0] == tolv::mesh::NO_NEIGHBOUR || !(reach > 0)) return true;
    const double far = std::max(-1.0, std::min(1.0, tolv::mesh::chord_cosine(P, along, v, reach)));
    return std::acos(far) * 180.0 / tolv::pi < CORNER_DEGREES;
  };

  curve_set set;
  std::vector<char> used(edges.size(), 0);
  auto walk = [&](ul start, std::size_t e0) {
    curve c;
    ul v = start;
    std::size_t e = e0;
    std::vector<ul> ids;
    auto push = [&](ul w) {
      ids.push_back(w);
      if (!c.s.empty())
        c.s.push_back(c.s.back() + std::sqrt(dist2(&c.p[c.p.size() - 3], P + 3 * w)));
      else
        c.s.push_back(0);
      for (int r = 0; r < 3; ++r) c.p.push_back(P[3 * w + r]);
    };
    push(v);
    while (true) {
      used[e] = 1;
      v = edges[e].first == v ? edges[e].second : edges[e].first;
      push(v);
      if (v == start || is_corner(v)) break;
      std::size_t next = NONE;
      for (std::size_t f : at[v])
        if (!used[f]) next = f;
      if (next == NONE) break;
      e = next;
    }
    c.closed = v == start && !is_corner(start);
    if (!c.closed) c.first = start, c.last = v;
    const std::size_t n = ids.size();
    c.jag.assign(n, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
      if (!(reach > 0) || ids[i] >= along.size() || along[ids[i]][0] == tolv::mesh::NO_NEIGHBOUR || !sharp(ids[i]))
        continue;
      // A closed curve repeats its first point last.
      const bool inner = i > 0 && i + 1 < n;
      if (!inner && !(c.closed && n > 2)) continue;
      const std::size_t before = i > 0 ? i - 1 : n - 2, after = i + 1 < n ? i + 1 : 1;
      double t;
      c.jag[i] = segment_distance(&c.p[3 * i], &c.p[3 * before], &c.p[3 * after], t);
    }
    return c;
  };
  for (const auto& entry : at) {
    if (!is_corner(entry.first)) continue;
    for (std::size_t e : entry.second)
      if (!used[e]) set.curves.push_back(walk(entry.first, e));
  }
  for (std::size_t e = 0; e < edges.size(); ++e)
    if (!used[e]) set.curves.push_back(walk(edges[e].first, e));
  for (int ci = 0; ci < static_cast<int>(set.curves.size()); ++ci) {
    const curve& c = set.curves[ci];
    if (c.closed) continue;
    set.ends[c.first].emplace_back(ci, 0.0);
    set.ends[c.last].emplace_back(ci, c.length());
  }
  set.build_grid();
  return set;
}

// ---------------------------------------------------------------------------
// The quad mesh being repaired.

enum vertex_kind : char { FREE = 0, SLIDE = 1, FIXED = 2 };

struct place {
  int curve = -1;    // the curve a sliding vertex lies on
  double s = 0;      // its arc length there
  ul corner = NONE;  // the input vertex a corner stands on
};

// The quad mesh (positions and quads) with what the repair knows of it.
struct work : quad_mesh {
  std::vector<vpair> FL;                              // output feature edges
  std::unordered_map<vpair, char, pair_hash> fedges;  // feature and boundary edges
  std::vector<char> kind;
  std::vector<place> where;
  const curve_set* curves = nullptr;
  const surface_projector* surface = nullptr;
  // Vertices at a feature or boundary edge that edge splitting will split.
  std::vector<char> at_split;
  // Vertices on the boundary of the quads.
  std::vector<char> on_boundary;
  // The vertices sliding on every curve, by arc length.
  std::vector<std::multimap<double, ul>> on_curve;
  // The second try of a repair that left folded quads: free vertices of
  // folded quads are first moved into the kernel of their quads, and a
  // sliding vertex keeps clear of its neighbours on the curve.
  bool careful = false;

  // Whether a vertex other than a and b lies inside the arc from s0 over
  // the signed length len of curve ci.
  bool arc_holds_other(int ci, double s0, double len, ul a, ul b) const
  {
    const curve& c = curves->curves[ci];
    if (len < 0) s0 += len, len = -len;
    const double L = c.length();
    if (c.closed && L > 0) s0 -= std::floor(s0 / L) * L;
    const auto& index = on_curve[ci];
    auto check = [&](double lo, double hi) {
      for (auto it = index.upper_bound(lo); it != index.end() && it->first < hi; ++it)
        if (it->second != a && it->second != b) return true;
      return false;
    };
    if (!c.closed || s0 + len <= L) return check(s0, s0 + len);
    return check(s0, L + 1) || check(-1, s0 + len - L);
  }

  void slide_to(ul v, const place& p)
  {
    auto& old = on_curve[where[v].curve];
    for (auto it = old.lower_bound(where[v].s); it != old.end() && it->first == where[v].s; ++it)
      if (it->second == v) {
        old.erase(it);
        break;
      }
    on_curve[p.curve].emplace(p.s, v);
    where[v] = p;
  }

  bool is_fedge(ul a, ul b) const { return fedges.count(key(a, b)) != 0; }

  // The arc from a to b along the curve both lie on: curve, start, signed
  // length. False when they lie on no common curve.
  bool arc(ul a, ul b, int& ci, double& s0, double& len) const
  {
    const place &pa = where[a], &pb = where[b];
    // The arc length of p on curve c; a corner takes the end of c closest to
    // other (any end when other is not a number).
    auto on = [&](const place& p, int c, double other, double& s) {
      if (p.corner == NONE) {
        s = p.s;
        return p.curve == c;
      }
      const auto it = curves->ends.find(p.corner);
      if (it == curves->ends.end()) return false;
      bool found = false;
      for (const auto& e : it->second)
        if (e.first == c && (!found || std::fabs(e.second - other) < std::fabs(s - other))) s = e.second, found = true;
      return found;
    };
    std::vector<int> candidates;
    if (pa.corner == NONE && pa.curve >= 0) candidates.push_back(pa.curve);
    if (pb.corner == NONE && pb.curve >= 0) candidates.push_back(pb.curve);
    if (candidates.empty() && pa.corner != NONE) {
      const auto it = curves->ends.find(pa.corner);
      if (it != curves->ends.end())
        for (const auto& e : it->second) candidates.push_back(e.first);
    }
    const double unknown = std::numeric_limits<double>::quiet_NaN();
    for (int c : candidates) {
      double sa = 0, sb = 0;
      if (!on(pa, c, pb.corner == NONE ? pb.s : unknown, sa) || !on(pb, c, sa, sb) || sa == sb) continue;
      const curve& cv = curves->curves[c];
      double d = sb - sa;
      if (cv.closed) {
        const double L = cv.length();
        if (d > L / 2) d -= L;
        if (d < -L / 2) d += L;
      }
      ci = c;
      s0 = sa;
      len = d;
      return true;
    }
    return false;
  }

  // The largest distance of the curve between a and b from the chord ab.
  double deviation(ul a, ul b, int ci, double s0, double len) const
  {
    const curve& c = curves->curves[ci];
    double worst = 0, t;
    c.inside(s0, len, [&](std::size_t i) {
      worst = std::max(worst, segment_distance(&c.p[3 * i], &P[3 * a], &P[3 * b], t) - c.jag[i]);
    });
    return worst;
  }

  ul add_vertex(const double* x, vertex_kind k, const place& p)
  {
    if (k == SLIDE) on_curve[p.curve].emplace(p.s, nv());
    at_split.push_back(0);
    on_boundary.push_back(0);
    for (int r = 0; r < 3; ++r) P.push_back(x[r]);
    kind.push_back(k);
    where.push_back(p);
    return nv() - 1;
  }

  // A point near the surface, put onto it unless that moves it farther than
  // reach (the closest point on another sheet of a thin part).
  void onto_surface(const double* x, double reach, double* out) const
  {
    surface->project(x, out);
    if (dist2(x, out) > reach * reach)
      for (int r = 0; r < 3; ++r) out[r] = x[r];
  }
};

double sj_at(const std::vector<double>& P, const quad& q)
{
  return quad_jacobian(P.data(), q.data(), jacobian_measure::diagonals);
}

// The quads at each edge.
using edge_quads = std::unordered_map<vpair, std::vector<std::size_t>, pair_hash>;
edge_quads quads_by_edge(const work& w)
{
  edge_quads quads_of;
  for (std::size_t q = 0; q < w.Q.size(); ++q)
    for (int k = 0; k < 4; ++k) quads_of[key(w.Q[q][k], w.Q[q][(k + 1) % 4])].push_back(q);
  return quads_of;
}

// Whether the n ids are pairwise different.
bool all_distinct(const ul* h, int n)
{
  for (int a = 0; a < n; ++a)
    for (int b = a + 1; b < n; ++b)
      if (h[a] == h[b]) return false;
  return true;
}

// The quad across edge (x, y) of quad q that runs it as (y, x), and j with
// its corners j, j + 1 at y, x; NONE when (x, y) is a feature edge, is not
// shared by exactly two quads, or is run the same way by both.
std::size_t quad_across(const work& w, const edge_quads& quads_of, std::size_t q, ul x, ul y, int& j)
{
  if (w.is_fedge(x, y)) return NONE;
  const auto it = quads_of.find(key(x, y));
  if (it == quads_of.end() || it->second.size() != 2) return NONE;
  const std::size_t r = it->second[0] == q ? it->second[1] : it->second[0];
  if (r == q) return NONE;
  const quad& R = w.Q[r];
  j = 0;
  while (j < 4 && !(R[j] == y && R[(j + 1) % 4] == x)) ++j;
  return j == 4 ? NONE : r;
}

// The sheets to split: every boundary edge straying more than tol from its
// curve and the opposite sides of the quads along its sheet, each mapped to
// NONE (its midpoint is made later); seeds counts the straying edges.
std::unordered_map<vpair, ul, pair_hash> mark_sheets(work& w, const edge_quads& quads_of, double tol,
                                                     std::size_t& seeds)
{
  std::unordered_map<vpair, ul, pair_hash> marked;
  std::vector<vpair> queue;
  for (const auto& fe : w.fedges) {
    const vpair e = fe.first;
    int ci;
    double s0, len;
    if (marked.count(e) || !w.arc(e.first, e.second, ci, s0, len)) continue;
    const auto own = quads_of.find(e);
    if (own == quads_of.end() || own->second.size() != 1) continue;  // boundary edges only
    if (w.arc_holds_other(ci, s0, len, e.first, e.second)) continue;
    if (w.deviation(e.first, e.second, ci, s0, len) <= tol) continue;
    ++seeds;
    marked.emplace(e, NONE);
    queue.push_back(e);
    // The whole sheet: the opposite side of every quad the edge is in.
    for (std::size_t i = queue.size() - 1; i < queue.size(); ++i) {
      const auto it = quads_of.find(queue[i]);
      if (it == quads_of.end()) continue;
      for (std::size_t q : it->second) {
        const quad& f = w.Q[q];
        for (int k = 0; k < 4; ++k)
          if (key(f[k], f[(k + 1) % 4]) == queue[i]) {
            const vpair o = key(f[(k + 2) % 4], f[(k + 3) % 4]);
            if (marked.emplace(o, NONE).second) queue.push_back(o);
          }
      }
    }
  }
  return marked;
}

// Midpoints of the marked edges: on the curve for a feature or boundary
// edge, else on the surface.
void make_midpoints(work& w, std::unordered_map<vpair, ul, pair_hash>& marked)
{
  for (auto& e : marked) {
    const ul a = e.first.first, b = e.first.second;
    double mid[3], x[3];
    for (int r = 0; r < 3; ++r) mid[r] = 0.5 * (w.P[3 * a + r] + w.P[3 * b + r]);
    int ci;
    double s0, len;
    if (w.is_fedge(a, b) && w.arc(a, b, ci, s0, len) && !w.arc_holds_other(ci, s0, len, a, b)) {
      place p;
      p.curve = ci;
      p.s = s0 + 0.5 * len;
      const curve& c = w.curves->curves[ci];
      if (c.closed) p.s -= std::floor(p.s / c.length()) * c.length();
      c.at(p.s, x);
      e.second = w.add_vertex(x, SLIDE, p);
    } else {
      w.onto_surface(mid, 0.5 * std::sqrt(dist2(&w.P[3 * a], &w.P[3 * b])), x);
      e.second = w.add_vertex(x, w.is_fedge(a, b) ? FIXED : FREE, place());
    }
  }
}

// Cuts every quad with marked sides at their midpoints: in two across a
// sheet, in four where two sheets cross.
void cut_at_midpoints(work& w, const std::unordered_map<vpair, ul, pair_hash>& marked, std::size_t added)
{
  std::vector<quad> next;
  next.reserve(w.Q.size() + added);
  for (const quad& f : w.Q) {
    ul m[4];
    int n = 0;
    for (int k = 0; k < 4; ++k) {
      const auto it = marked.find(key(f[k], f[(k + 1) % 4]));
      m[k] = it == marked.end() ? NONE : it->second;
      n += m[k] != NONE;
    }
    if (n == 0) {
      next.push_back(f);
    } else if (n == 4) {
      double c[3] = {0, 0, 0}, x[3], reach = 0;
      for (int k = 0; k < 4; ++k)
        for (int r = 0; r < 3; ++r) c[r] += 0.25 * w.P[3 * m[k] + r];
      for (int k = 0; k < 4; ++k) reach = std::max(reach, std::sqrt(dist2(c, &w.P[3 * m[k]])));
      w.onto_surface(c, reach, x);
      const ul z = w.add_vertex(x, FREE, place());
      next.push_back({f[0], m[0], z, m[3]});
      next.push_back({m[0], f[1], m[1], z});
      next.push_back({z, m[1], f[2], m[2]});
      next.push_back({m[3], z, m[2], f[3]});
    } else if (m[0] != NONE && m[2] != NONE && m[1] == NONE && m[3] == NONE) {
      next.push_back({f[0], m[0], m[2], f[3]});
      next.push_back({m[0], f[1], f[2], m[2]});
    } else if (m[1] != NONE && m[3] != NONE && m[0] == NONE && m[2] == NONE) {
      next.push_back({f[0], f[1], m[1], m[3]});
      next.push_back({m[3], m[1], f[2], f[3]});
    } else {
      // Marked sides come in opposite pairs (the sheets are closed), so
      // only a quad that uses an edge twice gets here: it stays whole.
      next.push_back(f);
    }
  }
  w.Q = std::move(next);
}

// The feature lines and feature edges through the midpoints of split edges.
void split_lines_at_midpoints(work& w, const std::unordered_map<vpair, ul, pair_hash>& marked)
{
  std::vector<vpair> lines;
  std::unordered_map<vpair, char, pair_hash> fedges;
  for (const vpair& e : w.FL) {
    const auto it = marked.find(key(e.first, e.second));
    if (it == marked.end()) {
      lines.push_back(e);
    } else {
      lines.emplace_back(e.first, it->second);
      lines.emplace_back(it->second, e.second);
    }
  }
  w.FL = std::move(lines);
  for (const auto& fe : w.fedges) {
    const auto it = marked.find(fe.first);
    if (it == marked.end()) {
      fedges.emplace(fe.first, 1);
    } else {
      fedges.emplace(key(fe.first.first, it->second), 1);
      fedges.emplace(key(it->second, fe.first.second), 1);
    }
  }
  w.fedges = std::move(fedges);
}

// Splits the quad sheets that cross boundary edges straying more than tol
// from their curve in two, SHEET_ROUNDS times at most, while the quads stay
// within SHEET_GROWTH times their count: on smooth open surfaces this keeps
// the quads regular. Feature edges (whose sheets run round the whole of a
// machined part) and the boundary edges left are split locally (split_edges).
void split_sheets(work& w, double tol, feature_repair_report& report)
{
  const std::size_t m0 = w.Q.size();
  for (int round = 0; round < SHEET_ROUNDS; ++round) {
    const edge_quads quads_of = quads_by_edge(w);
    std::size_t seeds = 0;
    std::unordered_map<vpair, ul, pair_hash> marked = mark_sheets(w, quads_of, tol, seeds);
    if (marked.empty()) return;
    std::size_t added = 0;
    for (const quad& f : w.Q) {
      int n = 0;
      for (int k = 0; k < 4; ++k) n += marked.count(key(f[k], f[(k + 1) % 4])) ? 1 : 0;
      added += n == 4 ? 3 : (n > 0 ? 1 : 0);
    }
    if (w.Q.size() + added > SHEET_GROWTH * m0) return;
    make_midpoints(w, marked);
    cut_at_midpoints(w, marked, added);
    split_lines_at_midpoints(w, marked);
    report.split_sheets += seeds;
    report.new_quads += added;
  }
}

// Feature and boundary edges straying more than tol from their curve, with
// their deviation; of two adjacent sides of one quad only the one straying
// more is kept, and no side of a quad that uses a side twice.
std::map<vpair, double> straying_edges(work& w, double tol)
{
  std::map<vpair, double> marked;
  for (const auto& fe : w.fedges) {
    const vpair e = fe.first;
    int ci;
    double s0, len;
    if (!w.arc(e.first, e.second, ci, s0, len) || w.arc_holds_other(ci, s0, len, e.first, e.second)) continue;
    const double d = w.deviation(e.first, e.second, ci, s0, len);
    if (d > tol) marked.emplace(e, d);
  }
  for (const quad& f : w.Q) {
    std::map<vpair, double>::iterator it[4];
    for (int k = 0; k < 4; ++k) it[k] = marked.find(key(f[k], f[(k + 1) % 4]));
    for (int k = 0; k < 4; ++k) {
      const int j = (k + 1) % 4;
      if (it[k] == marked.end() || it[j] == marked.end()) continue;
      const int drop = it[k]->second < it[j]->second ? k : j;
      const vpair gone = it[drop]->first;
      marked.erase(it[drop]);
      for (int r = 0; r < 4; ++r)
        if (r == drop || (it[r] != marked.end() && it[r]->first == gone)) it[r] = marked.end();
    }
    bool twice = false;
    for (int k = 0; k < 4; ++k)
      for (int j = k + 1; j < 4; ++j) twice = twice || key(f[k], f[(k + 1) % 4]) == key(f[j], f[(j + 1) % 4]);
    if (twice)
      for (int k = 0; k < 4; ++k) marked.erase(key(f[k], f[(k + 1) % 4]));
  }
  return marked;
}

// The two new vertices of every split edge, at a third and two thirds of its
// arc from the edge's first (smaller) vertex.
using edge_thirds = std::map<vpair, std::array<ul, 2>>;
edge_thirds third_vertices(work& w, const std::map<vpair, double>& marked)
{
  edge_thirds thirds;
  for (const auto& e : marked) {
    const ul a = e.first.first, b = e.first.second;
    int ci;
    double s0, len;
    w.arc(a, b, ci, s0, len);
    const curve& c = w.curves->curves[ci];
    std::array<ul, 2> made;
    for (int i = 0; i < 2; ++i) {
      place p;
      p.curve = ci;
      p.s = s0 + (i + 1) * len / 3;
      if (c.closed) p.s -= std::floor(p.s / c.length()) * c.length();
      double x[3];
      c.at(p.s, x);
      made[i] = w.add_vertex(x, SLIDE, p);
    }
    thirds.emplace(e.first, made);
  }
  return thirds;
}

// The new vertices of side x -> y in the order from x; false when the side
// is not split.
bool side_thirds(const edge_thirds& thirds, ul x, ul y, ul out[2])
{
  const auto it = thirds.find(key(x, y));
  if (it == thirds.end()) return false;
  const bool forward = x < y;
  out[0] = it->second[forward ? 0 : 1];
  out[1] = it->second[forward ? 1 : 0];
  return true;
}

// Cuts the quads at split sides: four quads for one split side, three when
// the opposite side is split too.
void cut_at_thirds(work& w, const edge_thirds& thirds, std::size_t added)
{
  auto point_between = [&](const double* x, const double* y, double t, double reach) {
    double mid[3], on[3];
    for (int r = 0; r < 3; ++r) mid[r] = (1 - t) * x[r] + t * y[r];
    w.onto_surface(mid, reach, on);
    return w.add_vertex(on, FREE, place());
  };
  std::vector<quad> next;
  next.reserve(w.Q.size() + added);
  for (const quad& f0 : w.Q) {
    int k = 0;
    ul m[2], n[2];
    while (k < 4 && !side_thirds(thirds, f0[k], f0[(k + 1) % 4], m)) ++k;
    if (k == 4) {
      next.push_back(f0);
      continue;
    }
    const quad f = {f0[k], f0[(k + 1) % 4], f0[(k + 2) % 4], f0[(k + 3) % 4]};
    if (side_thirds(thirds, f[2], f[3], n)) {
      next.push_back({f[0], m[0], n[1], f[3]});
      next.push_back({m[0], m[1], n[0], n[1]});
      next.push_back({m[1], f[1], f[2], n[0]});
      continue;
    }
    // Points half-way from the split side's thirds to the opposite side's.
    double top[2][3];
    for (int r = 0; r < 3; ++r) {
      top[0][r] = (2 * w.P[3 * f[3] + r] + w.P[3 * f[2] + r]) / 3;
      top[1][r] = (w.P[3 * f[3] + r] + 2 * w.P[3 * f[2] + r]) / 3;
    }
    ul p[2];
    for (int i = 0; i < 2; ++i)
      p[i] = point_between(&w.P[3 * m[i]], top[i], 0.5, std::sqrt(dist2(&w.P[3 * m[i]], top[i])));
    next.push_back({f[0], m[0], p[0], f[3]});
    next.push_back({m[0], m[1], p[1], p[0]});
    next.push_back({m[1], f[1], f[2], p[1]});
    next.push_back({p[0], p[1], f[2], f[3]});
  }
  w.Q = std::move(next);
}

// The feature lines and feature edges through the thirds of split edges; the
// thirds of a boundary edge are boundary vertices.
void split_lines_at_thirds(work& w, const edge_thirds& thirds, const edge_quads& quads_of)
{
  std::vector<vpair> lines;
  for (const vpair& e : w.FL) {
    ul t[2];
    if (!side_thirds(thirds, e.first, e.second, t)) {
      lines.push_back(e);
    } else {
      lines.emplace_back(e.first, t[0]);
      lines.emplace_back(t[0], t[1]);
      lines.emplace_back(t[1], e.second);
    }
  }
  w.FL = std::move(lines);
  std::unordered_map<vpair, char, pair_hash> fedges;
  for (const auto& fe : w.fedges) {
    ul t[2];
    if (!side_thirds(thirds, fe.first.first, fe.first.second, t)) {
      fedges.emplace(fe.first, 1);
    } else {
      fedges.emplace(key(fe.first.first, t[0]), 1);
      fedges.emplace(key(t[0], t[1]), 1);
      fedges.emplace(key(t[1], fe.first.second), 1);
    }
  }
  for (const auto& t : thirds) {
    const auto it = quads_of.find(t.first);
    if (it != quads_of.end() && it->second.size() == 1) w.on_boundary[t.second[0]] = w.on_boundary[t.second[1]] = 1;
  }
  w.fedges = std::move(fedges);
}

// Splits feature and boundary edges straying more than tol from their curve
// into three, at thirds of their arc, SPLIT_ROUNDS times at most. The quad on
// each side of such an edge becomes four (its hexagon with two new vertices
// half-way up: (a, m1, p1, d), (m1, m2, p2, p1), (m2, b, c, p2), (p1, p2, c, d)),
// or three when its opposite side is split too: the refinement stays in the
// quads at the edge instead of running round the surface along the quad
// sheet. Of two adjacent sides of one quad only the one straying more is split.
void split_edges(work& w, double tol, feature_repair_report& report)
{
  const std::size_t m0 = w.Q.size();
  for (int round = 0; round < SPLIT_ROUNDS; ++round) {
    const edge_quads quads_of = quads_by_edge(w);
    const std::map<vpair, double> marked = straying_edges(w, tol);
    if (marked.empty()) return;
    std::size_t added = 0;
    for (const auto& e : marked) {
      const auto it = quads_of.find(e.first);
      if (it != quads_of.end()) added += 3 * it->second.size();
    }
    if (w.Q.size() + added > SPLIT_GROWTH * m0) return;
    const edge_thirds thirds = third_vertices(w, marked);
    const std::size_t before = w.Q.size();
    cut_at_thirds(w, thirds, added);
    split_lines_at_thirds(w, thirds, quads_of);
    report.split_edges += marked.size();
    report.new_quads += w.Q.size() - before;
  }
}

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
          const bool better = (whole > whole0 + 1e-9 && whole > SJ_ZERO && held >= held0 - 1e-9) ||
                              (held0 <= SJ_ZERO && held > BAD_QUAD) ||
                              (flat && held > std::max(held0, BAD_QUAD) + 0.1 && whole > -0.5 &&
                               !has_flat_held_corner(w, a) && !has_flat_held_corner(w, b));
          if (better && (held > best_held + 1e-9 || (held >= best_held - 1e-9 && whole > best_whole + 1e-9))) {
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
    double keep[3];
    for (int r = 0; r < 3; ++r) keep[r] = w.P[3 * v + r], w.P[3 * v + r] = x[r];
    low = std::numeric_limits<double>::infinity();
    nonpositive = 0;
    soft = 0;
    for (std::size_t i = start[v]; i < start[v + 1]; ++i) {
      const double s = move_quality(w.P.data(), w.Q[star[i]].data());
      low = std::min(low, s);
      nonpositive += s <= SJ_ZERO;
      double c[4];
      corner_jacobians(w.P.data(), w.Q[star[i]].data(), c);
      for (double cj : c) soft += std::min(cj, POOR_QUAD);
      if (s < -0.99) soft -= 4;
    }
    for (int r = 0; r < 3; ++r) w.P[3 * v + r] = keep[r];
  }

  void consider(const double* x, const place& p)
  {
    double low;
    int bad;
    score(x, low, bad);
    if (bad <= bad0 && (low > best_low + 1e-9 || (low >= best_low - 1e-12 && soft > best_soft + 1e-6))) {
      best_low = std::max(low, best_low);
      best_soft = soft;
      for (int r = 0; r < 3; ++r) best[r] = x[r];
      best_place = p;
      found = true;
    }
  }

  // A sliding vertex: points along its curve towards each neighbour on it.
  // Careful: none closer to a neighbour than SLIDE_CLEARANCE of the arc
  // between the two (repeated moves would otherwise run a vertex onto its
  // neighbour, leaving a side of no length).
  void along_curve(const std::vector<ul>& along)
  {
    const place& here = w.where[v];
    const curve& c = w.curves->curves[here.curve];
    double span = 0;
    if (w.careful)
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
        if (w.careful && (1 - t) * std::fabs(len) < SLIDE_CLEARANCE * span) continue;
        place p = here;
        p.s = s0 + t * len;
        if (c.closed) p.s -= std::floor(p.s / c.length()) * c.length();
        double x[3];
        c.at(p.s, x);
        consider(x, p);
      }
    }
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
            inside = half[l][0] * x + half[l][1] * y - t >= half[l][2] - 1e-12 * reach;
          if (inside) best_t = t, bx = x, by = y;
        }
    if (!(best_t > 1e-6 * reach)) return;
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
    if (!(std::fabs(det) > 1e-12)) return false;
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

// Moves the vertices `movable` (new ones, at the end of the positions) on the
// surface, in steps across the plane of the quads `made`, while that raises
// the quads' smallest scaled Jacobian; returns it.
template <std::size_t N>
double polish(work& w, const std::array<quad, N>& made, const std::vector<ul>& movable, double reach)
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
          if (l > low + 1e-9) {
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
// there are more than `most` or the fan closes round x.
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

std::size_t count_bad(const work& w)
{
  std::size_t n = 0;
  for (const quad& f : w.Q) n += sj_at(w.P, f) <= SJ_ZERO;
  return n;
}

}  // namespace

double quad_scaled_jacobian(const double* P, const unsigned long* ids)
{
  return quad_jacobian(P, ids, jacobian_measure::diagonals);
}

namespace {

// The quads' vertices, quads and feature lines as the repair's work; the
// sides of one quad only (the boundary) join the feature edges.
void load_work(const dmat& V, const idmat& Q, const idmat& FL, work& w)
{
  const std::size_t n = V.size() / 3, m = Q.size() / 4;
  w.P.assign(V.data(), V.data() + 3 * n);
  w.Q.resize(m);
  for (std::size_t q = 0; q < m; ++q)
    for (int k = 0; k < 4; ++k) w.Q[q][k] = Q(4 * q + k);
  for (long e = 0; e < FL.size() / 2; ++e) {
    w.FL.emplace_back(FL(2 * e), FL(2 * e + 1));
    if (FL(2 * e) != FL(2 * e + 1)) w.fedges.emplace(key(FL(2 * e), FL(2 * e + 1)), 1);
  }
  std::unordered_map<vpair, int, pair_hash> count;
  for (const quad& f : w.Q)
    for (int k = 0; k < 4; ++k) ++count[key(f[k], f[(k + 1) % 4])];
  w.on_boundary.assign(n, 0);
  for (const auto& e : count)
    if (e.second == 1) {
      w.fedges.emplace(e.first, 1);
      w.on_boundary[e.first.first] = w.on_boundary[e.first.second] = 1;
    }
}

// Every vertex on a feature edge is fixed, or slides along the input curve
// it lies inside of when it has two feature edges; a vertex at a curve's
// open end stands at that corner. Returns which curves a vertex or a
// feature edge follows.
std::vector<char> place_feature_vertices(const curve_set& curves, double diag, work& w)
{
  const std::size_t n = w.nv();
  std::vector<int> degree(n, 0);
  for (const auto& fe : w.fedges) ++degree[fe.first.first], ++degree[fe.first.second];
  w.on_curve.resize(curves.curves.size());
  w.kind.assign(n, FREE);
  w.where.assign(n, place());
  std::vector<char> followed(curves.curves.size(), 0);
  const double on_tol = 1e-7 * std::max(diag, 1e-300);
  for (std::size_t v = 0; v < n; ++v) {
    if (degree[v] == 0) continue;
    w.kind[v] = FIXED;
    int ci = -1;
    double s = 0;
    if (!curves.locate(&w.P[3 * v], on_tol, ci, s)) continue;
    const curve& c = curves.curves[ci];
    const double end_tol = 1e-9 * std::max(c.length(), 1e-300) + on_tol;
    if (!c.closed && (s <= end_tol || s >= c.length() - end_tol)) {
      w.where[v].corner = s <= end_tol ? c.first : c.last;
      continue;
    }
    w.where[v].curve = ci;
    w.where[v].s = s;
    followed[ci] = 1;
    if (degree[v] == 2) w.kind[v] = SLIDE;
    w.on_curve[ci].emplace(s, v);
  }
  for (const auto& fe : w.fedges) {
    int ci;
    double s0, len;
    if (w.arc(fe.first.first, fe.first.second, ci, s0, len)) followed[ci] = 1;
  }
  return followed;
}

// Curves no quad edge follows, shorter or longer than a quad edge.
void count_unfollowed_curves(const curve_set& curves, const std::vector<char>& followed, const work& w,
                             feature_repair_report& report)
{
  double edge_sum = 0;
  for (const quad& f : w.Q)
    for (int k = 0; k < 4; ++k) edge_sum += std::sqrt(dist2(&w.P[3 * f[k]], &w.P[3 * f[(k + 1) % 4]]));
  const double mean_edge = edge_sum / (4.0 * static_cast<double>(w.Q.size()));
  report.curves = curves.curves.size();
  for (std::size_t c = 0; c < curves.curves.size(); ++c)
    if (!followed[c]) ++(curves.curves[c].length() < mean_edge ? report.short_dropped : report.long_missed);
}

// The repairs on the loaded work: the quads at feature vertices first, then
// the splitting of straying edges and the repairs again.
void repair(work& w, double chord_tol, double diag, feature_repair_report& report)
{
  // Quads at feature vertices are mended first: a feature vertex in the
  // middle of a quad side would stay so in every quad the edge splits make
  // of it.
  auto mend = [&](bool flat_held) {
    for (int round = 0; round < 3; ++round) {
      const std::size_t flips = report.flips, moves = report.moves, doublets = report.doublets;
      const std::size_t collapses = report.collapses, recuts = report.recuts, untangled = report.untangled;
      if (w.careful) untangle_vertices(w, report);
      remove_doublets(w, report);
      flip_bad_pairs(w, flat_held, report);
      remove_doublets(w, report);
      collapse_flat_corners(w, report);
      regrid_half_fans(w, report);
      recut_flat_corners(w, report);
      move_vertices(w, report);
      if (report.flips == flips && report.moves == moves && report.doublets == doublets &&
          report.collapses == collapses && report.recuts == recuts && report.untangled == untangled)
        break;
    }
  };
  w.at_split.assign(w.nv(), 0);
  if (chord_tol > 0)
    for (const auto& fe : w.fedges) {
      int ci;
      double s0, len;
      const ul a = fe.first.first, b = fe.first.second;
      if (w.arc(a, b, ci, s0, len) && !w.arc_holds_other(ci, s0, len, a, b) &&
          w.deviation(a, b, ci, s0, len) > chord_tol * diag)
        w.at_split[a] = w.at_split[b] = 1;
    }
  mend(chord_tol > 0);
  if (chord_tol > 0) {
    split_sheets(w, chord_tol * diag, report);
    split_edges(w, chord_tol * diag, report);
    mend(false);
  }
  report.bad_after = count_bad(w);
}

}  // namespace

int feature_repair(double chord_tol, dmat& V, idmat& Q, idmat& FL, const dmat& TV, const idmat& TF, const idmat& TFL,
                   const surface_projector& surface, feature_repair_report& report)
{
  const std::size_t n = V.size() / 3, m = Q.size() / 4;
  for (long i = 0; i < Q.size(); ++i)
    if (Q(i) >= n) return 1;
  for (long i = 0; i < FL.size(); ++i)
    if (FL(i) >= n) return 1;
  if (surface.empty() || m == 0) return 0;

  double lo[3], hi[3];
  for (int r = 0; r < 3; ++r) lo[r] = std::numeric_limits<double>::infinity(), hi[r] = -lo[r];
  for (long v = 0; v < TV.size() / 3; ++v)
    for (int r = 0; r < 3; ++r) lo[r] = std::min(lo[r], TV(3 * v + r)), hi[r] = std::max(hi[r], TV(3 * v + r));
  const double diag = TV.size() ? std::sqrt(dist2(lo, hi)) : 0.0;

  // One try on the given curves: the repair, and when it leaves folded quads
  // the careful one from the same start; the one with fewer folded quads.
  const feature_repair_report given = report;
  auto attempt = [&](const curve_set& curves, work& w, feature_repair_report& r) {
    w.curves = &curves;
    w.surface = &surface;
    load_work(V, Q, FL, w);
    const std::vector<char> followed = place_feature_vertices(curves, diag, w);
    count_unfollowed_curves(curves, followed, w, r);
    r.bad_before = count_bad(w);
    const work start = w;
    const feature_repair_report start_report = r;
    repair(w, chord_tol, diag, r);
    if (r.bad_after > 0) {
      work again = start;
      again.careful = true;
      feature_repair_report second = start_report;
      repair(again, chord_tol, diag, second);
      if (second.bad_after < r.bad_after) {
        w = std::move(again);
        r = second;
        r.careful = true;
      }
    }
  };
  const curve_set curves = build_curves(TV, TF, TFL, 0.0);
  work w;
  attempt(curves, w, report);
  // Folded quads left: once more from the start on curves that see the
  // boundary at the scale of the mean quad side (a jagged boundary's corners
  // and zigzag, see build_curves); the try with fewer folded quads stands.
  curve_set coarse;
  if (report.bad_after > 0) {
    double sides = 0;
    for (std::size_t q = 0; q < m; ++q)
      for (int k = 0; k < 4; ++k) sides += std::sqrt(dist2(&V(3 * Q(4 * q + k)), &V(3 * Q(4 * q + (k + 1) % 4))));
    coarse = build_curves(TV, TF, TFL, sides / static_cast<double>(4 * m));
    work other;
    feature_repair_report second = given;
    attempt(coarse, other, second);
    if (second.bad_after < report.bad_after) {
      w = std::move(other);
      report = second;
    }
  }

  V = dmat(3, static_cast<long>(w.nv()));
  std::copy(w.P.begin(), w.P.end(), V.data());
  Q = idmat(4, static_cast<long>(w.Q.size()));
  for (std::size_t q = 0; q < w.Q.size(); ++q)
    for (int k = 0; k < 4; ++k) Q(4 * q + k) = w.Q[q][k];
  FL = idmat(2, static_cast<long>(w.FL.size()));
  for (std::size_t e = 0; e < w.FL.size(); ++e) FL(2 * e) = w.FL[e].first, FL(2 * e + 1) = w.FL[e].second;
  return 0;
}

}  // namespace morse
}  // namespace tolv
