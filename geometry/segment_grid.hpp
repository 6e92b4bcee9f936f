#pragma once
// Distance from a point to a segment, and to the closest of a set of
// segments through a uniform grid of cells.
#include <array>
#include <cstddef>
#include <limits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tolv {
namespace mesh {

// Distance from p to the segment ab (3 coordinates each); a segment of length
// 0 is its end a. t: the parameter of the closest point (0 at a, 1 at b).
double point_segment_distance(const double* p, const double* a, const double* b, double& t);
double point_segment_distance(const double* p, const double* a, const double* b);

// Segments filed in cubic cells (of the mean segment length) by points
// sampled along them at most half a cell apart: the closest segment to a point
// is found by searching rings of cells outwards, with a scan of all segments
// when the rings would cost more. The coordinates the segments point to
// (3 per end) must outlive the grid.
class segment_grid {
 public:
  using ends = std::array<const double*, 2>;

  // V holds 3 coordinates per vertex; the segments are pairs of vertex ids.
  segment_grid(const double* V, const std::vector<std::pair<size_t, size_t>>& segments);
  // Segment s runs from segments[s][0] to segments[s][1].
  explicit segment_grid(std::vector<ends> segments);

  // Distance to the closest segment; infinity without segments.
  double distance(const double* p) const;

  // The index of the closest segment (of equally close ones the lowest),
  // with the parameter t of its closest point and the distance d. Only
  // segments within reach of p count (the search stops there): with none,
  // the number of segments, and d infinite.
  size_t closest(const double* p, double& t, double& d, double reach = std::numeric_limits<double>::infinity()) const;

 private:
  struct key_hash {
    size_t operator()(const std::array<long, 3>& k) const
    {
      return static_cast<size_t>(k[0] * 73856093L ^ k[1] * 19349663L ^ k[2] * 83492791L);
    }
  };
  void file_segments();
  std::array<long, 3> key(const double* p) const;

  std::vector<ends> segments_;
  double cell_ = 1.0;
  std::unordered_map<std::array<long, 3>, std::vector<size_t>, key_hash> cells_;
};

}  // namespace mesh
}  // namespace tolv
