// Exact segment and polygon self-intersection tests, and the ear clipper.
#include "refine/split_polygon.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <queue>
#include <utility>

#include "geometry/planar_tests.hpp"
#include "geometry/predicates.hpp"

namespace tolv {
namespace morse {

// A signed distance: e.g. p = (0, 0), q = (3, 4), dir = (-1, 0) gives -5, since the offset points
// against dir.
double length(const double* p, const double* q, const double* dir)
{
  const double dx = q[0] - p[0], dy = q[1] - p[1];
  const double len = std::sqrt(dx * dx + dy * dy);
  return dx * dir[0] + dy * dir[1] < 0 ? -len : len;
}

namespace {

// -1, 0 or 1 for the sign of x; 2 for NaN.
int sign_of(double x)
{
  if (x > 0) return 1;
  if (x < 0) return -1;
  if (x == 0) return 0;
  return 2;
}

// Whether two orientation signs allow the segments to meet (not both on one
// strict side); NaN never does.
bool opposite_or_zero(int s, int t) { return s != 2 && t != 2 && s * t <= 0; }

}  // namespace

bool is_two_line_intersect(const double* a, const double* b, const double* c, const double* d)
{
  // Signs instead of the product of the orientation values: a product of two
  // tiny or huge values may underflow to 0 or overflow.
  const int o1 = sign_of(orient2d(a, c, d)), o2 = sign_of(orient2d(b, c, d));
  const int o3 = sign_of(orient2d(c, a, b)), o4 = sign_of(orient2d(d, a, b));
  // Either pair lying strictly on one side, or a NaN, rules out any common point.
  if (!opposite_or_zero(o1, o2) || !opposite_or_zero(o3, o4)) return false;
  // Some sign is nonzero, so the segments are not all on one line, and each straddles or touches
  // the other's line; they therefore meet.
  if (o1 != 0 || o2 != 0) return true;
  if (o3 != 0 || o4 != 0) return true;
  // Collinear: compare the signed positions of c and d along ab.
  const double dir[2] = {b[0] - a[0], b[1] - a[1]};
  const double len = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1]);
  const double tc = length(a, c, dir), td = length(a, d, dir);
  // The span [min(tc, td), max(tc, td)] must overlap [0, len]. E.g. a = (0, 0), b = (2, 0), c =
  // (3, 0), d = (5, 0) gives tc = 3 > 2, so false.
  return !(std::min(tc, td) > len || std::max(tc, td) < 0);
}

bool polygon_self_intersects(const std::vector<std::size_t>& polygon, const polygon_positions& positions)
{
  const std::size_t n = polygon.size();
  std::vector<const double*> p(n, nullptr);
  for (std::size_t i = 0; i < n; ++i) {
    auto it = positions.find(polygon[i]);
    if (it == positions.end() || it->second.size() < 2) return false;
    p[i] = it->second.data();
  }
  // A 2-gon has one edge, which is tested against itself reversed.
  if (n == 2) return is_two_line_intersect(p[0], p[1], p[1], p[0]);
  // Every edge against every edge except itself and its two neighbours.
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t s = 2; s + 2 <= n; ++s) {
      // s runs from 2 to n - 2, skipping edge i and its neighbours. Each pair is tested from both
      // ends, and a triangle (n = 3) has no pair to test.
      const std::size_t j = (i + s) % n;
      if (is_two_line_intersect(p[i], p[(i + 1) % n], p[j], p[(j + 1) % n])) return true;
    }
  return false;
}

bool polygon_edges_cross(const std::vector<std::size_t>& polygon, const polygon_positions& positions)
{
  const std::size_t n = polygon.size();
  std::vector<const double*> p(n, nullptr);
  for (std::size_t i = 0; i < n; ++i) {
    auto it = positions.find(polygon[i]);
    if (it == positions.end() || it->second.size() < 2) return false;
    p[i] = it->second.data();
  }
  // A product is -1 only for two nonzero opposite signs; a zero or a NaN sign (2) gives another
  // value.
  const auto cross = [](const double* a, const double* b, const double* c, const double* d) {
    return sign_of(orient2d(a, c, d)) * sign_of(orient2d(b, c, d)) == -1 &&
           sign_of(orient2d(c, a, b)) * sign_of(orient2d(d, a, b)) == -1;
  };
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t s = 2; s + 2 <= n; ++s) {
      const std::size_t j = (i + s) % n;
      if (cross(p[i], p[(i + 1) % n], p[j], p[(j + 1) % n])) return true;
    }
  return false;
}

int check_polygon_self_intersect(const std::vector<std::size_t>& polygon, const polygon_positions& positions)
{
  if (!polygon_self_intersects(polygon, positions)) return 0;
  std::cout << "-- The polygon is self-intersect." << std::endl;
  return 1;
}

// Ear clipping over a circular next/prev list. Candidates pop from a min-heap of angles. A corner
// that is not strictly convex, or that holds another polygon vertex, is set aside, and each clip
// puts the set-aside ones back. n vertices give n - 2 triangles.
int exact_split_polygon(const std::vector<std::size_t>& polygon, const polygon_positions& positions,
                        std::vector<std::size_t>& triangles)
{
  const std::size_t n = polygon.size();
  std::vector<const dmat*> pos(n, nullptr);
  for (std::size_t i = 0; i < n; ++i) {
    auto it = positions.find(polygon[i]);
    if (it == positions.end() || it->second.size() < 2) {
      std::cerr << "-- [ ERROR ] exact split polygon: vertex " << polygon[i] << " has no position." << std::endl;
      return split_polygon_code::no_position;
    }
    pos[i] = &it->second;
  }
  // Positions are checked for every id first, so a 1- or 2-gon with a missing id still fails.
  if (n <= 2) return 0;

  std::vector<std::size_t> next(n), prev(n);
  // Smallest candidate angle on top; equal angles in no defined order.
  typedef std::pair<double, std::size_t> candidate;
  auto larger = [](const candidate& a, const candidate& b) { return a.first > b.first; };
  std::priority_queue<candidate, std::vector<candidate>, decltype(larger)> heap(larger);
  for (std::size_t i = 0; i < n; ++i) {
    next[i] = (i + 1) % n;
    prev[i] = (i + n - 1) % n;
  }
  // Keys are computed once here by cal_angle; a clip does not recompute the keys of its
  // neighbours.
  for (std::size_t i = 0; i < n; ++i) heap.push({cal_angle(*pos[i], *pos[next[i]], *pos[prev[i]]), i});

  std::vector<candidate> deferred;
  auto push_back_deferred = [&]() {
    for (const candidate& c : deferred) heap.push(c);
    deferred.clear();
  };
  auto clip = [&](std::size_t i) {
    const std::size_t j = prev[i], k = next[i];
    triangles.insert(triangles.end(), {polygon[j], polygon[i], polygon[k]});
    next[j] = k;
    prev[k] = j;
  };
  dmat T(2, 3), q(2, 1);
  // Counts the vertices still linked; each clip removes one.
  std::int32_t remaining = static_cast<std::int32_t>(n);
  while (remaining > 2) {
    bool clipped = false;
    while (!heap.empty()) {
      const candidate c = heap.top();
      heap.pop();
      const std::size_t i = c.second, j = prev[i], k = next[i];
      // In a counter-clockwise polygon, a reflex or straight corner is not an ear.
      if (orient2d(pos[j]->data(), pos[i]->data(), pos[k]->data()) <= 0) {
        deferred.push_back(c);
        continue;
      }
      const std::size_t ids[3] = {polygon[j], polygon[i], polygon[k]};
      const dmat* corners[3] = {pos[j], pos[i], pos[k]};
      for (int a = 0; a < 3; ++a) {
        T(0, a) = (*corners[a])(0);
        T(1, a) = (*corners[a])(1);
      }
      bool blocked = false;
      // Walks the other linked vertices, from k's successor round to j's predecessor. Those that
      // carry a corner's id repeat a corner and are skipped.
      for (std::size_t g = next[k]; g != j; g = next[g]) {
        if (polygon[g] == ids[0] || polygon[g] == ids[1] || polygon[g] == ids[2]) continue;
        q(0) = (*pos[g])(0);
        q(1) = (*pos[g])(1);
        // Any non-negative result of is_in_triangle blocks the ear.
        if (is_in_triangle(T, q) >= 0) {
          blocked = true;
          break;
        }
      }
      if (blocked) {
        deferred.push_back(c);
        continue;
      }
      clip(i);
      push_back_deferred();
      --remaining;
      clipped = true;
      break;
    }
    if (clipped) continue;

    // No proper ear: force the triangle at the top candidate.
    push_back_deferred();
    std::cout << "-- [ WARNING ] cannot find a appropriate one, now choose the first vertices to add one triangle,"
              << " this triangle may be degenerated." << std::endl;
    candidate c = heap.top();
    heap.pop();
    // Skips candidates whose clip would give j or k a neighbour with the same id as its new
    // neighbour, leaving an edge traced out and back. With three vertices left, any candidate is
    // taken.
    if (remaining != 3) {
      while (!heap.empty() && (polygon[prev[prev[c.second]]] == polygon[next[c.second]] ||
                               polygon[next[next[c.second]]] == polygon[prev[c.second]])) {
        deferred.push_back(c);
        c = heap.top();
        heap.pop();
      }
    }
    const std::size_t i = c.second;
    std::cout << " triangle: " << polygon[prev[i]] << ", " << polygon[i] << ", " << polygon[next[i]] << std::endl;
    clip(i);
    // Set-aside candidates return to the heap before the next round.
    push_back_deferred();
    --remaining;
  }
  return 0;
}

}  // namespace morse
}  // namespace tolv
