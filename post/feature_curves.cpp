#include "post/feature_repair_work.hpp"

#include "geometry/line_chords.hpp"
#include "mesh/open_sides.hpp"
#include "mesh/vec3.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

namespace tolv {
namespace morse {
namespace feature_work {

namespace {

// The boundary and feature edges of the input, ascending and once each;
// along: each vertex's neighbours along the boundary's lines, which end where
// a feature edge meets them.
std::vector<vpair> curve_edges(const dmat& TV, const idmat& TF, const idmat& TFL, tolv::mesh::line_neighbours& along)
{
  std::vector<vpair> edges = tolv::mesh::open_sides(TF.data(), static_cast<std::size_t>(TF.size() / 3), 3);
  std::vector<vpair> features;
  for (long e = 0; e < TFL.size() / 2; ++e)
    if (TFL(2 * e) != TFL(2 * e + 1)) features.push_back(key(TFL(2 * e), TFL(2 * e + 1)));
  std::sort(features.begin(), features.end());
  features.erase(std::unique(features.begin(), features.end()), features.end());
  std::vector<tolv::mesh::line_edge> boundary;
  boundary.reserve(edges.size());
  for (const vpair& e : edges)
    boundary.push_back({e.first, e.second, std::binary_search(features.begin(), features.end(), e)});
  along = tolv::mesh::line_neighbours_of(static_cast<std::size_t>(TV.size() / 3), boundary);
  edges.insert(edges.end(), features.begin(), features.end());
  std::sort(edges.begin(), edges.end());
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  return edges;
}

}  // namespace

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
  tolv::mesh::line_neighbours along;
  const std::vector<vpair> edges = curve_edges(TV, TF, TFL, along);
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
      c.jag[i] = tolv::mesh::point_segment_distance(&c.p[3 * i], &c.p[3 * before], &c.p[3 * after]);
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

}  // namespace feature_work
}  // namespace morse
}  // namespace tolv
