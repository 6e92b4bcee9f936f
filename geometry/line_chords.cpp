/*
 * Builds, for each vertex, its two neighbours along polylines given as an edge list, then measures
 * how far the line turns at a vertex when seen from a chosen arc length away. line_neighbours_of
 * keeps neighbours only for vertices with exactly two plain line edges, so every walk stops at
 * line ends and junctions. point_along walks from v over one neighbour and interpolates on the
 * edge where the walked length reaches `reach`. points_along runs that walk both ways, and
 * chord_cosine turns the two points into a cosine.
 */
#include "geometry/line_chords.hpp"

#include <cmath>
#include <utility>

namespace tolv {
namespace mesh {

namespace {

double distance(const double* a, const double* b)
{
  const double d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

// The point `reach` along the line from v over its neighbour `first`.
void point_along(const double* P, const line_neighbours& next, std::size_t v, std::size_t first, double reach,
                 double out[3])
{
  std::size_t prev = v, cur = first;
  // The first edge counts in full, so when reach is no longer than it, the loop never runs and the
  // result is that neighbour itself, not a point inside the edge.
  double travelled = distance(P + 3 * v, P + 3 * cur);
  // Each step goes one edge on; a line that closes comes back to v within as
  // many steps as it has vertices.
  for (std::size_t steps = 0; travelled < reach && cur != v && steps < next.size(); ++steps) {
    const std::array<std::size_t, 2>& n = next[cur];
    if (n[0] == NO_NEIGHBOUR) break;
    // The next vertex is whichever neighbour of cur is not the one just left.
    const std::size_t after = n[0] == prev ? n[1] : n[0];
    if (after == prev) break;
    const double step = distance(P + 3 * cur, P + 3 * after);
    // Example: edges of length 1 and 1 with reach 1.5 give travelled 1, step 1 and w 0.5, the
    // midpoint of the second edge. A zero-length step is never divided by; the walk just moves
    // past it.
    if (travelled + step >= reach && step > 0) {
      const double w = (reach - travelled) / step;
      for (int r = 0; r < 3; ++r) out[r] = (1 - w) * P[3 * cur + r] + w * P[3 * after + r];
      return;
    }
    travelled += step;
    prev = cur;
    cur = after;
  }
  // The walk stopped at a line end, back at v, or at the step cap, so the point is that vertex.
  for (int r = 0; r < 3; ++r) out[r] = P[3 * cur + r];
}

}  // namespace

line_neighbours line_neighbours_of(std::size_t nv, const std::vector<line_edge>& edges)
{
  line_neighbours next(nv, {NO_NEIGHBOUR, NO_NEIGHBOUR});
  std::vector<int> count(nv, 0);
  for (const line_edge& e : edges)
    for (const auto& [v, u] : {std::make_pair(e.a, e.b), std::make_pair(e.b, e.a)}) {
      if (v >= nv) continue;
      // A vertex touched by an `ends` edge, or reaching a third edge, is marked 3. It stays at 3
      // or more, so that vertex is cleared below.
      if (e.ends || count[v] >= 2)
        count[v] = 3;
      else
        next[v][static_cast<std::size_t>(count[v]++)] = u;
    }
  for (std::size_t v = 0; v < nv; ++v)
    if (count[v] != 2) next[v] = {NO_NEIGHBOUR, NO_NEIGHBOUR};
  return next;
}

bool points_along(const double* P, const line_neighbours& next, std::size_t v, double reach, double a[3], double b[3])
{
  if (v >= next.size() || next[v][0] == NO_NEIGHBOUR) return false;
  point_along(P, next, v, next[v][0], reach, a);
  point_along(P, next, v, next[v][1], reach, b);
  return true;
}

double chord_cosine(const double* P, const line_neighbours& next, std::size_t v, double reach)
{
  double a[3], b[3];
  // Written as !(reach > 0) so that a NaN reach also gives 1.
  if (!(reach > 0) || !points_along(P, next, v, reach, a, b)) return 1;
  double u[3], w[3], uu = 0, ww = 0, uw = 0;
  for (int r = 0; r < 3; ++r) {
    u[r] = a[r] - P[3 * v + r];
    w[r] = b[r] - P[3 * v + r];
    uu += u[r] * u[r];
    ww += w[r] * w[r];
    uw += u[r] * w[r];
  }
  if (!(uu > 0) || !(ww > 0)) return 1;
  return uw / std::sqrt(uu * ww);
}

}  // namespace mesh
}  // namespace tolv
