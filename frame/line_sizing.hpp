#pragma once
// Frames shortened where curved feature lines need shorter quad edges.
//
// A quad edge that follows a curved line is a chord of it; where the quads
// are long against the line's radius, the chord strays from the line and the
// feature repair has to split the edge in three, which leaves a valence 3-5
// pair beside each split side. Sizing the field before it is solved lets the
// quads follow the line at once, on the grid: at each vertex of a line the
// longest chord within `chord_error` of the circle through it and its two
// neighbours along the line bounds the quad edge there, the bound grows by
// `growth` per unit of distance over the surface (a size that changes
// gently needs no irregular vertex to change it), and each face whose frame
// is longer than the bound at one of its corners gets both frame vectors
// shortened to it, never below `least_share` of their length. Closed loops
// bound (lines joined at their vertices, with no end and no junction), and
// the runs between the ends and junctions of a network of lines whose
// branches are on average at least a quarter of the bounding-box diagonal
// long (part's rim); the short branches of a gear's teeth or of a web of
// lines bound nothing: sized along them the field went its own way from
// scale to scale (pinion at 3 mean edges: 152 -> 302 irregular vertices,
// 483 -> 1238 quads). A vertex whose line edges meet at under 110 degrees
// is a corner and bounds nothing. A jagged run (more than a third of its
// curved vertices turning against both their neighbours, as noise on the
// vertices leaves it) is measured by the circles through the points two of
// its mean edges away instead.
#include <array>
#include <cstddef>
#include <vector>

#include "matrix/matrix.hpp"
#include "mesh/mesh_types.hpp"

namespace tolv {
namespace surf_frame {

struct line_sizing_result {
  std::size_t faces = 0;    // faces whose frames were shortened
  double least_factor = 1;  // the largest shortening, as a factor of the length
};

// The pieces the sizings below share. A face's mean frame length (frame:
// its two vectors of 3).
double frame_length(const double* frame);
// Spreads bounds given at some vertices (infinite elsewhere) over the mesh
// edges (P: 3 x nv points, F: 3 x nf corners), growing by `growth` per unit
// of length: a multi-source shortest-path sweep.
void spread_bounds(const double* P, const std::size_t* F, std::size_t nv, std::size_t nf, double growth,
                   std::vector<double>& bound);
// Shortens each face's frames whose length exceeds the least bound at its
// corners to that bound, never below `least_share` of their length; ff
// holds 6 x mesh.faces_num values.
line_sizing_result shorten_to_corner_bounds(const tri_mesh& mesh, const std::vector<double>& bound, double least_share,
                                            pelmora::matrix::matrix<double>& ff);

// ff: 6 x nf face frames (two vectors of 3 per face), shortened in place;
// feature_edges: vertex pairs. Ids beyond the mesh are ignored. Distances
// run along the mesh edges. The result is the same for any thread count.
line_sizing_result size_frames_to_lines(const tri_mesh& mesh, const pelmora::matrix::matrix<std::size_t>& feature_edges,
                                        double chord_error, double growth, double least_share,
                                        pelmora::matrix::matrix<double>& ff);

// The frames as size_frames_to_lines would leave them on a finer mesh of
// the same surface, for estimating the quads before that mesh is made: on a
// coarse tessellation a long face touching a tight loop would take the
// loop's bound over its whole length. Each face whose frames some bound
// shortens is taken as sub-triangles about half a frame across (at most 64),
// each shortened by the bound at its centre (a corner's bound grown over the
// distance to it), and its frames are scaled so that its area in the frame
// metric is theirs. With least_corner false, each point of the lattice of
// sub-triangle corners (at least four along an edge) takes its own bound and
// the face the mean area over them: a milder sizing, for the memory estimate,
// whose terms grow with the frames' refinement too (with the least corner,
// joint, spool and pipe at 1 to 3 mean edges were estimated at 2.0 to 2.3
// times their peak; with the frames as loaded, below it).
line_sizing_result size_frames_to_lines_over_faces(const tri_mesh& mesh,
                                                   const pelmora::matrix::matrix<std::size_t>& feature_edges,
                                                   double chord_error, double growth, double least_share,
                                                   pelmora::matrix::matrix<double>& ff, bool least_corner = true);

// The bounds of the sized lines of one mesh spread over its vertices, as
// the two functions above measure them: measured once (a shortest-path
// sweep over the mesh), then applied to any frames of that mesh with the
// same result as those functions (the count estimates size the frames of
// every scale they probe). The mesh must outlive the bounds.
class line_bounds {
 public:
  line_bounds(const tri_mesh& mesh, const pelmora::matrix::matrix<std::size_t>& feature_edges, double chord_error,
              double growth);
  // As size_frames_to_lines.
  line_sizing_result size(double least_share, pelmora::matrix::matrix<double>& ff) const;
  // As size_frames_to_lines_over_faces.
  line_sizing_result size_over_faces(double least_share, pelmora::matrix::matrix<double>& ff,
                                     bool least_corner = true) const;

 private:
  const tri_mesh* mesh_;
  double growth_;
  std::vector<double> bound_;  // per vertex; empty: nothing is sized
};

// A patch of the surface bounded by exactly two feature lines (faces joined
// across edges that are no feature edge; lines joined at shared vertices
// count as one) that is narrower than a quad: where the sum of the
// distances of a corner to the two lines (along the mesh edges, within the
// patch) is below the face's frame length, the frame vector that runs
// across the strip (the one closer to the gradient of the difference of
// the two distances, if within 45 degrees of it) is shortened to that
// width, never below `least_share` of its length, and the other kept: one
// row of narrower quads runs between the lines where the field would
// otherwise fold the strip away. ff: 6 x nf, changed in place.
line_sizing_result fit_frames_to_strips(const tri_mesh& mesh, const pelmora::matrix::matrix<std::size_t>& feature_edges,
                                        double least_share, pelmora::matrix::matrix<double>& ff);

// A web of feature lines: lines joined at their vertices into a network
// with a junction and a free end whose branches (the lines between its
// junctions and ends) are on average shorter than two mean frame lengths,
// so that its branches run closer to each other than a quad. Where the
// nearest regions (along the mesh edges) of two vertices of one web meet and
// the two lie more than `apart` times their gap from each other along the
// feature edges (two sides of a corner do not), the gap bounds the quad
// edge; the bound grows by `growth` per unit of length, and each face whose
// frame is longer than the bound at one of its corners gets both frame
// vectors shortened to it, never below `least_share` of their length.
// Other networks and loops are left to the functions above. ff: 6 x nf,
// changed in place; the same for any thread count.
line_sizing_result fit_frames_to_line_webs(const tri_mesh& mesh,
                                           const pelmora::matrix::matrix<std::size_t>& feature_edges, double apart,
                                           double growth, double least_share, pelmora::matrix::matrix<double>& ff);

// The strips of one mesh as fit_frames_to_strips measures them (the
// distances to the two lines, a sweep per patch), measured once and applied
// to any frames of that mesh with the same result. The mesh must outlive it.
class strip_widths {
 public:
  strip_widths(const tri_mesh& mesh, const pelmora::matrix::matrix<std::size_t>& feature_edges);
  // As fit_frames_to_strips.
  line_sizing_result fit(double least_share, pelmora::matrix::matrix<double>& ff) const;

 private:
  // A face of a strip: its width and the direction across it (the gradient
  // of the difference of the distances to the two lines).
  struct across_face {
    std::size_t face;
    double width;
    std::array<double, 3> across;
  };
  std::size_t faces_num_;
  std::vector<across_face> faces_;  // in face order
};

}  // namespace surf_frame
}  // namespace tolv
