#pragma once
// What the moves of the delivered quads' vertices onto the input read: the
// input's surface, feature and boundary curves, the quads' vertex kinds and
// the place each kind of vertex belongs on the input (post/surface_landing.cpp
// lands vertices there, post/quality_moves.cpp moves them along it).
#include "matrix/matrix.hpp"
#include "post/move_guard.hpp"
#include "post/surface_projection.hpp"

#include <cstddef>
#include <optional>
#include <vector>

namespace tolv {
namespace morse {
namespace landing {

// The end points of the input's feature edges (ids of FL, 2 each) and of
// its boundary (the sides of one triangle), six values a segment.
void reference_curves(const pelmora::matrix::matrix<double>& TV, const pelmora::matrix::matrix<unsigned long>& TF,
                      const pelmora::matrix::matrix<unsigned long>& TFL, std::vector<double>& features,
                      std::vector<double>& boundary);

// The ways a free vertex may land, tried in this order: the closest point of
// its own sheet, the surface point along its quads' normal (beside a crease
// the closest point slides off to the other face and folds a quad), the
// closest surface point.
enum { OWN_SHEET, ALONG_NORMAL, ANY_SHEET, LANDING_WAYS };

// Where each vertex belongs on the input.
struct lander {
  const surface_projector& surface;
  const segment_projector& features;
  const segment_projector& boundary;
  const quad_vertex_kinds& kinds;
  const move_guard& guard;
  double side;  // the way the quads face against the input's triangles

  // The place of vertex v at the positions P into out; false when it has
  // none (a corner, a vertex of no quad, no curve of its kind near it, no
  // triangle of its own sheet within its longest side). A free vertex goes
  // onto its own sheet, or with any_sheet onto the closest surface point.
  bool aim(const double* P, std::size_t v, double out[3], int way = OWN_SHEET) const;
  // The same from the point p instead of v's place (v's quads still face
  // the way they do at P).
  bool aim_from(const double* P, std::size_t v, const double* p, double out[3], int way = OWN_SHEET) const;
  // The curves a feature or boundary vertex v lies on; null for another kind.
  const segment_projector* curves_of(std::size_t v) const;
};

// The input's surface, feature and boundary curves and the quads' vertex
// kinds, built once for a landing, with the lander that reads them. The
// surface's tree is `input` when the caller holds one, else its own.
struct landing_ground {
  landing_ground(const pelmora::matrix::matrix<double>& V, const pelmora::matrix::matrix<unsigned long>& Q,
                 const pelmora::matrix::matrix<unsigned long>& QL, const pelmora::matrix::matrix<double>& TV,
                 const pelmora::matrix::matrix<unsigned long>& TF, const pelmora::matrix::matrix<unsigned long>& TFL,
                 const surface_projector* input = nullptr)
      : surface(input_tree(input, TV, TF, own_surface)),
        curves(TV, TF, TFL),
        features(curves.features),
        boundary(curves.boundary),
        kinds(classify_quad_vertices(V, Q, QL)),
        guard(move_guard::of_quads(Q, static_cast<std::size_t>(V.size() / 3))),
        l{surface, features, boundary,
          kinds,   guard,    surface.side(V.data(), guard, static_cast<std::size_t>(V.size() / 3))}
  {}
  // The lander and `surface` refer to members: never copied or moved.
  landing_ground(const landing_ground&) = delete;
  landing_ground& operator=(const landing_ground&) = delete;
  struct curve_ends {
    curve_ends(const pelmora::matrix::matrix<double>& TV, const pelmora::matrix::matrix<unsigned long>& TF,
               const pelmora::matrix::matrix<unsigned long>& TFL)
    {
      reference_curves(TV, TF, TFL, features, boundary);
    }
    std::vector<double> features, boundary;
  };
  std::optional<surface_projector> own_surface;  // declared before the reference to it
  const surface_projector& surface;
  const curve_ends curves;
  const segment_projector features, boundary;
  const quad_vertex_kinds kinds;
  const move_guard guard;
  const lander l;
};

}  // namespace landing
}  // namespace morse
}  // namespace tolv
