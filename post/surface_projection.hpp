#pragma once
// Closest points on a triangle surface, with the normal of the triangle that
// holds them, and on polylines: where post-processing puts moved quad
// vertices back onto the input surface, its feature curves and boundary, and
// what it measures their quads' orientation against. The only users of the
// geometry library's search trees.
#include "mesh/surface_mesh_arbi.hpp"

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

  // The normal (as project gives it) at each of the n points P (3 values
  // each), queried in parallel.
  std::vector<double> normals_at(const double* P, std::size_t n) const;

  // A vertex's step from `from` the fraction s of the way to `to`, put onto
  // the surface, into out. On a surface covered coarsely (a thin tube) the
  // closest point can lie on another sheet: false when the landing triangle
  // faces away from `facing` (the way the vertex's faces look) or the landing
  // is farther than reach from `from`.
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

 private:
  struct tree;
  std::unique_ptr<tree> tree_;
};

}  // namespace morse
}  // namespace tolv
