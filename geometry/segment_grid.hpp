#pragma once
// Distance from a point to a segment, and to the closest of a set of
// segments through a uniform grid of cells.
#include <array>
#include <cstddef>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tolv {
namespace mesh {

// Distance from p to the segment ab (3 coordinates each); a segment of length
// 0 is its end a.
double point_segment_distance(const double* p, const double* a, const double* b);

// Segments filed in cubic cells (of the mean segment length) by points
// sampled along them at most half a cell apart: the closest segment to a point
// is found by searching rings of cells outwards, with a scan of all segments
// when the rings would cost more. V holds 3 coordinates per vertex; both V and
// the segments (pairs of vertex ids) must outlive the grid.
class segment_grid {
 public:
  segment_grid(const double* V, const std::vector<std::pair<size_t, size_t>>& segments);

  // Distance to the closest segment; infinity without segments.
  double distance(const double* p) const;

 private:
  struct key_hash {
    size_t operator()(const std::array<long, 3>& k) const
    {
      return static_cast<size_t>(k[0] * 73856093L ^ k[1] * 19349663L ^ k[2] * 83492791L);
    }
  };
  double length(const std::pair<size_t, size_t>& e) const;
  double segment_distance(const double* p, size_t s) const;
  std::array<long, 3> key(const double* p) const;

  const double* V_;
  const std::vector<std::pair<size_t, size_t>>& segments_;
  double cell_ = 1.0;
  std::unordered_map<std::array<long, 3>, std::vector<size_t>, key_hash> cells_;
};

}  // namespace mesh
}  // namespace tolv
