#pragma once
// What the steps of the feature repair share: the input's feature curves
// and boundary loops, split at corners, with a grid of their segments; the
// quad mesh being repaired with the place of each feature and boundary vertex
// on those curves; and the steps themselves. post/feature_repair.cpp runs
// them; the curves are built in post/feature_curves.cpp, the edge and sheet
// splitting is in post/feature_split.cpp, the local re-cuts of quads in
// post/feature_mend.cpp and the vertex moves in post/feature_moves.cpp.
#include "extract/quad_editor.hpp"
#include "geometry/segment_grid.hpp"
#include "matrix/matrix.hpp"
#include "mesh/mesh_types.hpp"
#include "post/feature_repair.hpp"
#include "post/surface_projection.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tolv {
namespace morse {
namespace feature_work {

using ul = unsigned long;
using vpair = std::pair<ul, ul>;
using quad = quad_ids;
constexpr ul NONE = tolv::mesh::INVALID_ID;

// Two feature or boundary edges meeting at a smaller angle (degrees) make a
// corner, which never moves; as the periodic field's classification.
constexpr double CORNER_DEGREES = 100.0;

inline vpair key(ul a, ul b) { return a < b ? vpair(a, b) : vpair(b, a); }

struct pair_hash {
  std::size_t operator()(const vpair& e) const { return std::hash<ul>()(e.first * 0x9e3779b97f4a7c15ULL ^ e.second); }
};

inline double dist2(const double* a, const double* b)
{
  double s = 0;
  for (int r = 0; r < 3; ++r) s += (a[r] - b[r]) * (a[r] - b[r]);
  return s;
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
  std::unordered_map<ul, std::vector<std::pair<int, double>>> ends;  // corner -> (curve, s)
  std::vector<std::pair<int, int>> segments;                         // (curve, segment) of each grid segment
  std::unique_ptr<tolv::mesh::segment_grid> grid;

  // Files the segments of all curves, in curve order, in the grid.
  void build_grid()
  {
    std::vector<tolv::mesh::segment_grid::ends> ends_of;
    segments.clear();
    for (int ci = 0; ci < static_cast<int>(curves.size()); ++ci) {
      const curve& c = curves[ci];
      for (std::size_t i = 0; i + 1 < c.s.size(); ++i) {
        segments.emplace_back(ci, static_cast<int>(i));
        ends_of.push_back({&c.p[3 * i], &c.p[3 * i + 3]});
      }
    }
    grid = std::make_unique<tolv::mesh::segment_grid>(std::move(ends_of));
  }

  // The curve and arc length of the curve point closest to p, when it is
  // within tol of p.
  bool locate(const double* p, double tol, int& ci, double& s) const
  {
    double t, d;
    const std::size_t k = grid ? grid->closest(p, t, d, tol) : segments.size();
    if (k >= segments.size()) return false;
    const curve& c = curves[segments[k].first];
    const std::size_t i = static_cast<std::size_t>(segments[k].second);
    ci = segments[k].first;
    // The end of a segment has the arc length of that point, whichever of the
    // two segments meeting there was found.
    s = t == 1.0 ? c.s[i + 1] : c.s[i] + t * (c.s[i + 1] - c.s[i]);
    return true;
  }
};

// Feature edges of the input and its boundary edges, chained into curves
// between corners (see post/feature_curves.cpp).
curve_set build_curves(const dmat& TV, const idmat& TF, const idmat& TFL, double reach);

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
  // Whether short quad sheets across straying feature edges are split whole
  // (see split_sheets), not only those across straying boundary edges.
  bool feature_sheets = false;
  // Whether the free midpoints of split edges (and the middles of quads cut
  // in four) stay where the chords put them, for the caller to land.
  bool chord_midpoints = false;
  // The largest distance of a curve from the chord of a line edge that a
  // slide along the curve may leave (0: any).
  double chord_limit = 0;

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

  // The arc from a to b along curve c: start, signed length. False when
  // they do not both lie on c.
  bool arc_on(ul a, ul b, int c, double& s0, double& len) const
  {
    const place &pa = where[a], &pb = where[b];
    // The arc length of p on curve c; a corner takes the end of c closest to
    // other (any end when other is not a number).
    auto on = [&](const place& p, double other, double& s) {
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
    const double unknown = std::numeric_limits<double>::quiet_NaN();
    double sa = 0, sb = 0;
    if (!on(pa, pb.corner == NONE ? pb.s : unknown, sa) || !on(pb, sa, sb) || sa == sb) return false;
    const curve& cv = curves->curves[c];
    double d = sb - sa;
    if (cv.closed) {
      const double L = cv.length();
      if (d > L / 2) d -= L;
      if (d < -L / 2) d += L;
    }
    s0 = sa;
    len = d;
    return true;
  }

  // The arc from a to b along the curve both lie on: curve, start, signed
  // length. False when they lie on no common curve.
  bool arc(ul a, ul b, int& ci, double& s0, double& len) const
  {
    const place &pa = where[a], &pb = where[b];
    std::vector<int> candidates;
    if (pa.corner == NONE && pa.curve >= 0) candidates.push_back(pa.curve);
    if (pb.corner == NONE && pb.curve >= 0) candidates.push_back(pb.curve);
    if (candidates.empty() && pa.corner != NONE) {
      const auto it = curves->ends.find(pa.corner);
      if (it != curves->ends.end())
        for (const auto& e : it->second) candidates.push_back(e.first);
    }
    for (int c : candidates)
      if (arc_on(a, b, c, s0, len)) {
        ci = c;
        return true;
      }
    return false;
  }

  // The largest distance of the curve between a and b from the chord ab.
  double deviation(ul a, ul b, int ci, double s0, double len) const
  {
    const curve& c = curves->curves[ci];
    double worst = 0;
    c.inside(s0, len, [&](std::size_t i) {
      worst = std::max(worst, tolv::mesh::point_segment_distance(&c.p[3 * i], &P[3 * a], &P[3 * b]) - c.jag[i]);
    });
    return worst;
  }

  // How far the edge ab strays from its arc of a curve (deviation); -1 when
  // it has none of its own (no arc, or one that holds another vertex).
  double stray(ul a, ul b) const
  {
    int ci;
    double s0, len;
    if (!arc(a, b, ci, s0, len) || arc_holds_other(ci, s0, len, a, b)) return -1;
    return deviation(a, b, ci, s0, len);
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

inline double sj_at(const std::vector<double>& P, const quad& q)
{
  return quad_jacobian(P.data(), q.data(), jacobian_measure::diagonals);
}

// The quads at each edge.
using edge_quads = std::unordered_map<vpair, std::vector<std::size_t>, pair_hash>;
edge_quads quads_by_edge(const work& w);

// Whether the n ids are pairwise different.
bool all_distinct(const ul* h, int n);

// The quad across edge (x, y) of quad q that runs it as (y, x), and j with
// its corners j, j + 1 at y, x; NONE when (x, y) is a feature edge, is not
// shared by exactly two quads, or is run the same way by both.
std::size_t quad_across(const work& w, const edge_quads& quads_of, std::size_t q, ul x, ul y, int& j);

// Edges to split at their midpoints, each mapped to its new vertex.
using edge_midpoints = std::unordered_map<vpair, ul, pair_hash>;

// Makes the midpoints of the marked edges: on the curve for a feature or
// boundary edge (NONE in, the new vertex out), else on the surface.
void make_midpoints(work& w, edge_midpoints& marked);

// The feature lines and feature edges through the midpoints of split edges.
void split_lines_at_midpoints(work& w, const edge_midpoints& marked);

// ---------------------------------------------------------------------------
// The steps of the repair (see the header of each file).

// post/feature_split.cpp: quad sheets crossing straying boundary edges split
// in two; straying feature and boundary edges split in three, and the chords
// of folded quads between two lines joining the same corners.
void split_sheets(work& w, double tol, feature_repair_report& report);
void split_edges(work& w, double tol, feature_repair_report& report);
// The sheets through the given sides, each whole, those of at most max_quads
// quads while they add up to at most max_total; returns the sheets split.
std::size_t split_sheets_through(work& w, const std::vector<vpair>& sides, std::size_t max_quads, std::size_t max_total,
                                 feature_repair_report& report);
void split_doubled_chords(work& w, feature_repair_report& report);

// post/feature_mend.cpp: bad quad pairs re-split, doublets merged, flat
// corners at feature vertices collapsed or re-cut, half fans re-gridded,
// triangles of lines split.
void flip_bad_pairs(work& w, bool flat_held, feature_repair_report& report);
void remove_doublets(work& w, feature_repair_report& report);
void collapse_flat_corners(work& w, feature_repair_report& report);
void regrid_half_fans(work& w, feature_repair_report& report);
void recut_flat_corners(work& w, feature_repair_report& report);
void split_line_triangles(work& w, feature_repair_report& report);

// post/feature_moves.cpp: vertices of poor quads moved, free vertices of
// folded quads moved into the kernel of their quads.
void move_vertices(work& w, feature_repair_report& report);
void untangle_vertices(work& w, feature_repair_report& report);

}  // namespace feature_work
}  // namespace morse
}  // namespace tolv
