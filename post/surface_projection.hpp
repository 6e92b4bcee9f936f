#pragma once
// Closest points on a triangle surface, with the normal of the triangle that
// holds them, and on polylines: where post-processing puts moved quad
// vertices back onto the input surface, its feature curves and boundary, and
// what it measures their quads' orientation against. The only users of the
// geometry library's search trees.
#include "mesh/surface_mesh_arbi.hpp"
#include "post/move_guard.hpp"

#include <cstddef>
#include <memory>
#include <vector>

namespace tolv {
namespace morse {

class surface_projector {
 public:
  // The triangle of the first three corners of every face of the surface
  // (faces of fewer corners give none). The search structure is complete
  // after construction: queries from several threads only read it.
  explicit surface_projector(const mesh::arbi_surf_mesh& surface);
  ~surface_projector();
  surface_projector(const surface_projector&) = delete;
  surface_projector& operator=(const surface_projector&) = delete;

  // True when the surface gave no triangle; then nothing may be queried.
  bool empty() const;
  // The closest surface point to p into out; the unit normal of its triangle
  // (by the triangle's corner order; zero for a degenerate triangle) into
  // normal unless it is null.
  void project(const double p[3], double out[3], double normal[3] = nullptr) const;

  // Whether the faces of guard, at the positions P of its nv vertices, look
  // the way of the surface's triangles (1) or the other way (-1): the sign
  // of the sum, over up to about a thousand evenly spaced vertices, of the
  // product of each vertex's facing and the normal of its closest triangle.
  double side(const double* P, const move_guard& guard, std::size_t nv) const;

  // A vertex's step from `from` the fraction s of the way to `to`, put onto
  // the surface, into out. On a surface covered coarsely (a thin tube) the
  // closest point can lie on another sheet: false when the landing triangle
  // faces away from `facing` (the way the vertex's faces look, times side)
  // or the landing is farther than reach from `from`.
  bool land(const double from[3], const double to[3], double s, const double facing[3], double reach,
            double out[3]) const;

 private:
  struct tree;  // the geometry library's search tree, kept out of this header
  std::unique_ptr<tree> tree_;
};

// Closest points on a set of segments.
class segment_projector {
 public:
  // Six values per segment: its two end points. The search structure is
  // complete after construction.
  explicit segment_projector(const std::vector<double>& ends);
  ~segment_projector();
  segment_projector(const segment_projector&) = delete;
  segment_projector& operator=(const segment_projector&) = delete;

  // True without segments; then nothing may be queried.
  bool empty() const;
  void project(const double p[3], double out[3]) const;
  // A vertex's step from `from` the fraction s of the way to `to`, put onto
  // the segments, into out; false when the landing is farther than reach
  // from `from`.
  bool land(const double from[3], const double to[3], double s, double reach, double out[3]) const;

 private:
  struct tree;
  std::unique_ptr<tree> tree_;
};

}  // namespace morse
}  // namespace tolv
