#pragma once
// The last repairs of post-processing, the ones that may move or re-connect
// feature, boundary and corner vertices:
//  1. quad sheets crossing a boundary edge whose chord strays from the input
//     curve by more than a tolerance are split in two while the quads at
//     most triple (on request short sheets across such feature edges too,
//     below); such feature edges, and boundary edges left, are split in
//     three, the quads at them only (four or three quads each), so that quad
//     edges follow curved features at any scale without refining the quads
//     far from them; with them the line across a strip one quad wide (its
//     quads three each, no irregular vertex pinned between the lines);
//  2. two quads sharing a non-feature edge, one of them with a scaled
//     Jacobian at or below 0 (a flat or a folded corner), are re-split along
//     the better of the two other diagonals of their hexagon;
//  3. the two quads of a free vertex with only two quads are merged, and a
//     quad with a flat corner at a feature vertex in the middle of its side
//     goes, the free vertex opposite merged into that feature vertex; where
//     that vertex lies on a feature or the boundary too (a narrow strip
//     between two lines), the quad and a neighbour become four quads, with
//     an edge from the feature vertex into the strip; three quads on one
//     side of a straight stretch of a line, across from such a corner,
//     become a two by two grid;
//  4. a quad whose four sides follow lines, with a flat corner (a triangle
//     of lines smaller than a quad, one side carrying two quad sides),
//     becomes three quads round its middle, its other two sides split at
//     their midpoints and with them every edge at its corner across from the
//     flat one, each other quad there becoming three; two quads cutting
//     such a triangle with every side split in two become three round its
//     middle;
//  5. vertices of poor quads move to raise the smallest scaled Jacobian of
//     their quads: feature and boundary vertices along their own input curve
//     (between their neighbours on it), corners not at all, the others on the
//     input surface. A move is taken only when the smallest scaled Jacobian
//     of the vertex's quads rises and no quad of them falls to 0 or below, so
//     the mesh's smallest scaled Jacobian never drops.
// When quads with a scaled Jacobian at or below 0 are left, the repairs run
// again from the start, carefully: before every round the free vertices of
// such quads move to the point deepest inside the region where all their
// quads are convex, and a vertex sliding along a curve keeps a tenth of the
// arc between its neighbours clear of each. The try with fewer such quads
// stands. Folded quads still left: both tries run once more from the start
// on curves that see the boundary at the mean quad side (a jagged boundary's
// sharp vertices are corners only where it turns at that scale too, and its
// zigzag does not count as a stray from the curve); the result with fewer
// folded quads stands.
// The scaled Jacobian is measured as the independent checks do: each corner's
// turn on the unit normal of the two diagonals.
#include "extract/quad_editor.hpp"
#include "matrix/matrix.hpp"
#include "post/surface_projection.hpp"

#include <cstddef>
#include <utility>
#include <vector>

namespace tolv {
namespace morse {

// The largest distance of an input feature curve or boundary from the quad
// edge that follows it, as a fraction of the bounding-box diagonal (a little
// below the 0.5 % at which feature lines count as kept): the repair's
// chord_tol in the pipeline.
constexpr double feature_chord_tolerance = 0.004;

struct feature_repair_report {
  std::size_t split_sheets = 0, split_edges = 0, new_quads = 0, flips = 0, moves = 0, doublets = 0, collapses = 0,
              recuts = 0, untangled = 0, triangles = 0;
  bool careful = false;                       // the careful second try stands (fewer folded quads)
  std::size_t bad_before = 0, bad_after = 0;  // quads with a scaled Jacobian <= 0
  std::size_t curves = 0, short_dropped = 0, long_missed = 0;
  std::size_t shortest_left = 0;  // split_quad_sheets: the fewest quads of a sheet left for its length (0: none)
};

// Scaled Jacobians at or below this count as 0 (folded or flat).
constexpr double SJ_ZERO = folded_sj;

// The scaled Jacobian of quad ids[0..3] of the positions P (3 per vertex).
double quad_scaled_jacobian(const double* P, const unsigned long* ids);

namespace feature_repair_code {
constexpr int bad_id = 1;  // feature_repair: a quad or feature id out of range
}  // namespace feature_repair_code

// V (3 x n), Q (4 x m), FL (2 x e): the quad mesh, changed in place (new
// vertices are appended). TV, TF, TFL: the reference triangle surface and its
// feature edges; surface: the projector onto TV / TF. chord_tol: the largest
// distance of an input curve from the chord of the quad edge that follows it,
// as a fraction of the reference's bounding-box diagonal (0: no splitting).
// feature_sheets: the quad sheets across straying feature edges are split in
// two too where they are short (at most 8 quads for each straying edge they
// cross; the quads at most quadruple), which keeps the grid regular round a
// part of revolution. Returns 0, or 1 for ids out of range.
int feature_repair(double chord_tol, pelmora::matrix::matrix<double>& V, pelmora::matrix::matrix<unsigned long>& Q,
                   pelmora::matrix::matrix<unsigned long>& FL, const pelmora::matrix::matrix<double>& TV,
                   const pelmora::matrix::matrix<unsigned long>& TF, const pelmora::matrix::matrix<unsigned long>& TFL,
                   const surface_projector& surface, feature_repair_report& report, bool feature_sheets = false);

// The feature and boundary edges of a finished quad mesh whose chords stray
// from their input curve by more than chord_tol (as for feature_repair) are
// split in three, the quads at them only; then the quads made and a few
// rings around them are mended as the repairs mend (only their vertices
// move, and no slide leaves a line's chord straying further). Arguments as
// for feature_repair. Returns the number of edges split; V, Q and FL change
// only when that is above 0 and no quad is left with a scaled Jacobian at or
// below 0 (vertices no quad uses are then dropped).
std::size_t split_straying_chords(double chord_tol, pelmora::matrix::matrix<double>& V,
                                  pelmora::matrix::matrix<unsigned long>& Q, pelmora::matrix::matrix<unsigned long>& FL,
                                  const pelmora::matrix::matrix<double>& TV,
                                  const pelmora::matrix::matrix<unsigned long>& TF,
                                  const pelmora::matrix::matrix<unsigned long>& TFL, const surface_projector& surface,
                                  feature_repair_report& report);

// The quad sheets (strips of quads crossed by one dual line) through the
// given sides of quads (two vertex ids each) split in two along their
// length, each whole: every edge a sheet crosses is cut at its midpoint (a
// feature or boundary edge's on its curve, the new vertex on the line; the
// others left on the chord, for land_new_vertices to land); a quad two
// sheets cross becomes four, its middle at the mean of the four midpoints. In the order of
// the sides, a sheet of more than max_quads quads is left, and one that would
// take the sheets' quads past max_total (report.shortest_left: the fewest
// quads of a sheet left for its length); each sheet is grown once. No irregular vertex is made. Arguments as for
// feature_repair; returns the sheets split (V, Q and FL change only then, new vertices appended, the quads made in
// report.new_quads).
std::size_t split_quad_sheets(const std::vector<std::pair<unsigned long, unsigned long>>& sides, std::size_t max_quads,
                              std::size_t max_total, pelmora::matrix::matrix<double>& V,
                              pelmora::matrix::matrix<unsigned long>& Q, pelmora::matrix::matrix<unsigned long>& FL,
                              const pelmora::matrix::matrix<double>& TV,
                              const pelmora::matrix::matrix<unsigned long>& TF,
                              const pelmora::matrix::matrix<unsigned long>& TFL, const surface_projector& surface,
                              feature_repair_report& report);

}  // namespace morse
}  // namespace tolv
