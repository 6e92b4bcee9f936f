/*
 * Answers closest-segment and distance queries over a set of 3-D segments. Both constructors store
 * end pointers, then file_segments picks a cell size and files each segment index in every cell
 * that a sample point along it falls in. closest searches cubic shells of cells outwards from the
 * query's cell and switches to a scan of all segments once the shells grow large compared with the
 * filled cells.
 */
#include "geometry/segment_grid.hpp"
#include "matrix/tolerances.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace tolv {
namespace mesh {

namespace {

double segment_length(const segment_grid::ends& e)
{
  const double *a = e[0], *b = e[1];
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

}  // namespace

double point_segment_distance(const double* p, const double* a, const double* b, double& t)
{
  double ab[3], ap[3], len2 = 0, dot = 0;
  for (int k = 0; k < 3; ++k) {
    ab[k] = b[k] - a[k];
    ap[k] = p[k] - a[k];
    len2 += ab[k] * ab[k];
    dot += ab[k] * ap[k];
  }
  // The projection dot / len2 is clamped to [0, 1]: p = (2, 1, 0), a = origin, b = (1, 0, 0) gives
  // 2, clamped to 1, so the closest point is b and the distance sqrt(2).
  t = len2 > 0 ? std::min(1.0, std::max(0.0, dot / len2)) : 0.0;
  double d2 = 0;
  for (int k = 0; k < 3; ++k) d2 += (ap[k] - t * ab[k]) * (ap[k] - t * ab[k]);
  return std::sqrt(d2);
}

double point_segment_distance(const double* p, const double* a, const double* b)
{
  double t;
  return point_segment_distance(p, a, b, t);
}

segment_grid::segment_grid(const double* V, const std::vector<std::pair<size_t, size_t>>& segments)
{
  segments_.reserve(segments.size());
  for (const auto& e : segments) segments_.push_back({V + 3 * e.first, V + 3 * e.second});
  file_segments();
}

segment_grid::segment_grid(std::vector<ends> segments) : segments_(std::move(segments)) { file_segments(); }

void segment_grid::file_segments()
{
  double total = 0;
  for (const ends& e : segments_) total += segment_length(e);
  // The cell edge is the mean segment length, floored at tiny_positive so that a set of only
  // zero-length segments still gives a nonzero divisor in key.
  cell_ = segments_.empty() ? 1.0 : std::max(total / static_cast<double>(segments_.size()), tolv::tiny_positive);
  for (size_t s = 0; s < segments_.size(); ++s) {
    const double *a = segments_[s][0], *b = segments_[s][1];
    // Samples lie length / steps apart, under half a cell: length 1 with cell 0.4 gives ceil(5) +
    // 1 = 6 steps, so 7 samples 1/6 apart.
    const size_t steps = static_cast<size_t>(std::ceil(2 * segment_length(segments_[s]) / cell_)) + 1;
    for (size_t i = 0; i <= steps; ++i) {
      const double t = static_cast<double>(i) / static_cast<double>(steps);
      const double p[3] = {a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1]), a[2] + t * (b[2] - a[2])};
      std::vector<size_t>& list = cells_[key(p)];
      // A segment's samples pass through convex cells in order and never re-enter one, so checking
      // the last entry keeps each index once per cell.
      if (list.empty() || list.back() != s) list.push_back(s);
    }
  }
}

double segment_grid::distance(const double* p) const
{
  double t, d;
  closest(p, t, d);
  return d;
}

size_t segment_grid::closest(const double* p, double& t, double& d, double reach) const
{
  size_t best = segments_.size();
  d = std::numeric_limits<double>::infinity();
  auto consider = [&](size_t s) {
    double ts;
    const double ds = point_segment_distance(p, segments_[s][0], segments_[s][1], ts);
    // Ties go to the lower index, so the result does not depend on the order in which cells are
    // visited.
    if (ds <= reach && (ds < d || (ds == d && s < best))) best = s, d = ds, t = ts;
  };
  if (segments_.empty()) return best;
  const std::array<long, 3> c = key(p);
  for (long r = 0;; ++r) {
    const double side = static_cast<double>(2 * r + 1);
    // The shells stop when (2r + 1)^3 cells exceed four times the filled cells plus 27: with 10
    // filled cells, r = 2 gives 125 > 67 and breaks to the full scan below.
    if (side * side * side > 4.0 * static_cast<double>(cells_.size()) + 27) break;
    for (long dx = -r; dx <= r; ++dx)
      for (long dy = -r; dy <= r; ++dy)
        for (long dz = -r; dz <= r; ++dz) {
          // Only the shell at Chebyshev distance r is visited; inner cells were covered in earlier
          // rounds.
          if (std::max({std::labs(dx), std::labs(dy), std::labs(dz)}) != r) continue;
          const auto it = cells_.find({c[0] + dx, c[1] + dy, c[2] + dz});
          if (it == cells_.end()) continue;
          for (size_t s : it->second) consider(s);
        }
    // A segment filed only in cells outside the rings searched lies at
    // least r cells, less a quarter cell, away.
    const double searched = (static_cast<double>(r) - 0.25) * cell_;
    // The search is done when the best is closer than any unseen segment can be, or when unseen
    // segments lie beyond reach.
    if (d < searched || searched > reach) return best;
  }
  // Reached only after the break; every segment is considered, and those seen before change
  // nothing.
  for (size_t s = 0; s < segments_.size(); ++s) consider(s);
  return best;
}

std::array<long, 3> segment_grid::key(const double* p) const
{
  return {static_cast<long>(std::floor(p[0] / cell_)), static_cast<long>(std::floor(p[1] / cell_)),
          static_cast<long>(std::floor(p[2] / cell_))};
}

}  // namespace mesh
}  // namespace tolv
