#include "geometry/segment_grid.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace tolv {
namespace mesh {

double point_segment_distance(const double* p, const double* a, const double* b)
{
  double ab[3], ap[3], len2 = 0, dot = 0;
  for (int k = 0; k < 3; ++k) {
    ab[k] = b[k] - a[k];
    ap[k] = p[k] - a[k];
    len2 += ab[k] * ab[k];
    dot += ab[k] * ap[k];
  }
  const double t = len2 > 0 ? std::min(1.0, std::max(0.0, dot / len2)) : 0.0;
  double d2 = 0;
  for (int k = 0; k < 3; ++k) d2 += (ap[k] - t * ab[k]) * (ap[k] - t * ab[k]);
  return std::sqrt(d2);
}

segment_grid::segment_grid(const double* V, const std::vector<std::pair<size_t, size_t>>& segments)
    : V_(V), segments_(segments)
{
  double total = 0;
  for (const auto& e : segments_) total += length(e);
  cell_ = segments_.empty() ? 1.0 : std::max(total / static_cast<double>(segments_.size()), 1e-300);
  for (size_t s = 0; s < segments_.size(); ++s) {
    const double* a = V_ + 3 * segments_[s].first;
    const double* b = V_ + 3 * segments_[s].second;
    const size_t steps = static_cast<size_t>(std::ceil(2 * length(segments_[s]) / cell_)) + 1;
    for (size_t i = 0; i <= steps; ++i) {
      const double t = static_cast<double>(i) / static_cast<double>(steps);
      const double p[3] = {a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1]), a[2] + t * (b[2] - a[2])};
      std::vector<size_t>& list = cells_[key(p)];
      if (list.empty() || list.back() != s) list.push_back(s);
    }
  }
}

double segment_grid::distance(const double* p) const
{
  if (segments_.empty()) return std::numeric_limits<double>::infinity();
  const std::array<long, 3> c = key(p);
  double best = std::numeric_limits<double>::infinity();
  for (long r = 0;; ++r) {
    const double side = static_cast<double>(2 * r + 1);
    if (side * side * side > 4.0 * static_cast<double>(cells_.size()) + 27) break;
    for (long dx = -r; dx <= r; ++dx)
      for (long dy = -r; dy <= r; ++dy)
        for (long dz = -r; dz <= r; ++dz) {
          if (std::max({std::labs(dx), std::labs(dy), std::labs(dz)}) != r) continue;
          const auto it = cells_.find({c[0] + dx, c[1] + dy, c[2] + dz});
          if (it == cells_.end()) continue;
          for (size_t s : it->second) best = std::min(best, segment_distance(p, s));
        }
    // A segment filed only in cells outside the rings searched lies at
    // least r cells, less a quarter cell, away.
    if (best <= (static_cast<double>(r) - 0.25) * cell_) return best;
  }
  for (size_t s = 0; s < segments_.size(); ++s) best = std::min(best, segment_distance(p, s));
  return best;
}

double segment_grid::length(const std::pair<size_t, size_t>& e) const
{
  const double* a = V_ + 3 * e.first;
  const double* b = V_ + 3 * e.second;
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

double segment_grid::segment_distance(const double* p, size_t s) const
{
  return point_segment_distance(p, V_ + 3 * segments_[s].first, V_ + 3 * segments_[s].second);
}

std::array<long, 3> segment_grid::key(const double* p) const
{
  return {static_cast<long>(std::floor(p[0] / cell_)), static_cast<long>(std::floor(p[1] / cell_)),
          static_cast<long>(std::floor(p[2] / cell_))};
}

}  // namespace mesh
}  // namespace tolv
