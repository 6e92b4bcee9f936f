#pragma once
// The size of the quads a run asks for, and the frame-field scale that gives
// it. Iso-lines, and so quad edges, are scale x frame length apart; a user
// may instead name a quad count or an edge length in mesh units.
#include <cstddef>
#include <string>
#include <vector>

#include "matrix/matrix.hpp"

namespace tolv {
namespace surf_frame {

// The smallest scale (quad edges per frame length) a program accepts: below
// it the frames divided by the scale are meaningless.
constexpr double smallest_scale = 1e-8;

// Which of the options scale, quads and edge_length was given, and its value.
struct quad_size {
  enum kind { scale, quads, edge_length } how = scale;
  double value = 1.0;
  std::string describe() const;  // e.g. "quads=500"
};

// An estimate of the quad count at a scale, from the surface cut into patches
// by its feature lines and boundary. Each patch is taken as a rectangle of its
// area and perimeter measured in the frame metric (area / |u x v|, length /
// frame length), and gets at least one quad across each of its two sides; a
// quarter of a row is added per side for the rows rounded up along the lines.
class quad_count_model {
 public:
  // verts 3 x nv, faces 3 x nf, feature_edges 2 x k vertex-id pairs, frames
  // 6 x nf as stored (not scaled). Frames are assumed non-degenerate.
  quad_count_model(const pelmora::matrix::matrix<double>& verts, const pelmora::matrix::matrix<size_t>& faces,
                   const pelmora::matrix::matrix<size_t>& feature_edges, const pelmora::matrix::matrix<double>& frames);
  double quads_at(double scale) const;
  // The scale whose estimate is `quads` (bisection; the estimate falls as the
  // scale grows). 0 when quads is not above the patch count, the least any
  // scale gives.
  double scale_for(double quads) const;
  size_t patches() const { return sides_.size() / 2; }
  double metric_area() const { return area_; }

 private:
  std::vector<double> sides_;  // two metric side lengths per patch
  double area_ = 0;
};

// The area of the surface in the frame metric, the sum over the faces of
// area / |u x v|: the quad count of the frames as given, at scale 1.
double metric_area(const pelmora::matrix::matrix<double>& verts, const pelmora::matrix::matrix<size_t>& faces,
                   const pelmora::matrix::matrix<double>& frames);

// Mean length of the frame vectors (two per face) of a 6 x nf frame matrix.
double mean_frame_length(const pelmora::matrix::matrix<double>& frames);

}  // namespace surf_frame
}  // namespace tolv
