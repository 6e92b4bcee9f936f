#pragma once
// Closest points on a triangle surface, with the normal of the triangle that
// holds them: where post-processing puts moved quad vertices back onto the
// input surface, and what it measures their quads' orientation against.
#include "mesh/surface_mesh_arbi.hpp"

#include <cstddef>
#include <memory>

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

 private:
  struct tree;  // the geometry library's search tree, kept out of this header
  std::unique_ptr<tree> tree_;
};

}  // namespace morse
}  // namespace tolv
