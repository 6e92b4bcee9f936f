#pragma once
// Closest points on a triangle surface, with the normal of the triangle that
// holds them, and on polylines: where post-processing puts moved quad
// vertices back onto the input surface, its feature curves and boundary, and
// what it measures their quads' orientation against. The only users of the
// geometry library's search trees.
#include "matrix/matrix.hpp"
#include "mesh/surface_mesh_arbi.hpp"
#include "post/move_guard.hpp"

#include <array>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace tolv {
namespace morse {

struct search_chain;

class surface_projector {
 public:
  // The triangle of the first three corners of every face of the surface
  // (faces of fewer corners give none). The search structure is complete
  // after construction: queries from several threads only read it.
  explicit surface_projector(const mesh::arbi_surf_mesh& surface);
  // The triangles of `corners` (3 ids a triangle) over the positions P (3 per
  // vertex; every id must name one).
  surface_projector(const double* P, const std::vector<unsigned long>& corners);
  ~surface_projector();
  surface_projector(const surface_projector&) = delete;
  surface_projector& operator=(const surface_projector&) = delete;

  // True when the surface gave no triangle; then nothing may be queried.
  bool empty() const;
  // The closest surface point to p into out; the unit normal of its triangle
  // (by the triangle's corner order; zero for a degenerate triangle) into
  // normal unless it is null.
  void project(const double p[3], double out[3], double normal[3] = nullptr) const;
  // The closest surface point to p into out; returns the index of its
  // triangle (in the order given: for `corners`, the i-th three ids).
  std::size_t nearest(const double p[3], double out[3]) const;
  // nearest, started from a surface point near p: `near` on triangle
  // `near_triangle` (as nearest numbers them). A near start lets the search
  // pass over most triangles (a coarse surface of long thin triangles makes
  // the default start far). Where p's closest point lies strictly inside
  // its triangle no other triangle ties with it, and the answer is nearest's
  // whatever the start; else nearest itself answers, so that ties go as
  // there.
  std::size_t nearest_from(const double p[3], const double near[3], std::size_t near_triangle, double out[3]) const;
  // The distance from p to its closest point on triangle i (as nearest
  // numbers them): never below p's distance to the surface but by rounding,
  // at a small fraction of a search's cost.
  double distance_to_triangle(const double p[3], std::size_t i) const;
  // Whether distance_to_triangle(p, i) < limit, told by p's distances to
  // the triangle's plane and sides, which cost a fraction of the geometry
  // library's projection: that is made only where they leave it within
  // rounding (a degenerate triangle, or the distance about the limit).
  bool nearer_than(const double p[3], std::size_t i, double limit) const;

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
  // land, its search the next of `chain` (see search_chain).
  bool land_from(const double from[3], const double to[3], double s, const double facing[3], double reach,
                 search_chain& chain, double out[3]) const;

  // The closest point to p of the triangles that face the way of `facing`
  // (a normal less than 120 degrees from it; a zero facing takes any), into
  // out: the closest surface point when its triangle does, else the closest
  // of those within radius of p (its own sheet, where the closest point lies
  // on the other sheet of a thin part). False when none within radius faces
  // that way.
  bool nearest_facing(const double p[3], const double facing[3], double radius, double out[3]) const;
  // The surface point closest to p on the line through p along dir, at most
  // reach from p, into out; false when the line meets no triangle there.
  bool along(const double p[3], const double dir[3], double reach, double out[3]) const;

  // What measure_coverage found for the quads it measured last against this
  // surface, kept for its next call (its own business; see there).
  struct measured_quads;
  measured_quads& last_measured() const;

 private:
  struct tree;  // the geometry library's search tree, kept out of this header
  std::unique_ptr<tree> tree_;
  std::unique_ptr<measured_quads> measured_;
};

// A run of closest-point searches of points that follow each other closely
// (the samples of one face, a vertex's trial places): the first searches
// from scratch (nearest), each later one starts from the last answer
// (nearest_from), to the same result.
struct search_chain {
  double last[3] = {0, 0, 0};
  std::size_t triangle = 0;
  bool started = false;

  // The closest point of `surface` to p into out; returns its triangle.
  std::size_t nearest(const surface_projector& surface, const double p[3], double out[3]);
};

// The tree over the input's triangles TV, TF (3 ids each): `given` when the
// caller holds one (a pass builds it once for all its measures and moves),
// else one built into `own`.
const surface_projector& input_tree(const surface_projector* given, const pelmora::matrix::matrix<double>& TV,
                                    const pelmora::matrix::matrix<unsigned long>& TF,
                                    std::optional<surface_projector>& own);

// Above what rounding can make of a distance between points of a model of
// this bounding-box diagonal, and below any distance that counts.
double rounding_slack(double diagonal);

// The last few triangles a grid's searches found, distinct: a sample
// nearer than some distance to one of them is nearer than that to the
// surface, whatever a search would find. Where only the farthest of many
// samples counts, a sample nearer than the farthest so far (less the
// rounding slack) need not be searched for: the farthest comes out the same.
class recent_triangles {
 public:
  void add(std::size_t t);
  bool nearer_than(const surface_projector& s, const double* p, double limit) const;

 private:
  static constexpr int size = 6;
  std::size_t ids_[size] = {};
  int count_ = 0, next_ = 0;
};

// Points by cells of a radius: whether a place lies within the radius of
// one of them (a place looks at the 27 cells round its own). The points are
// kept by address and must outlive the cells.
class point_cells {
 public:
  explicit point_cells(double radius) : radius_(radius) {}
  void add(const double* p);
  bool near(const double* p) const;

 private:
  using cell = std::array<long, 3>;
  cell cell_of(const double* p) const;
  double radius_;
  std::map<cell, std::vector<const double*>> cells_;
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

// How well the quads V, Q (4 ids each) cover the triangle surface TV, TF
// (3 ids each): lengths in the surface's units.
struct surface_coverage {
  double mean_edge = 0;  // h: the mean length of the quads' sides
  double diagonal = 0;   // of the surface's bounding box
  // The farthest point of the surface from the quads (a part the quads lost
  // shows here), from samples at the surface's vertices and, on each
  // triangle, on a grid no coarser than h / 2 (its centre at least), with
  // exact distances to the quads' triangles (each quad cut along its 0-2
  // diagonal); the surface vertex nearest to it.
  double gap = 0;
  std::size_t gap_vertex = 0;
  // Per surface triangle, its farthest sample from the quads.
  std::vector<double> face_gap;
  // Exact distances of the quads' vertices from the surface.
  double vertex_mean = 0, vertex_max = 0;
  // The farthest point of the quads from the surface (a quad that spans a
  // hole or cuts across a groove shows here), from samples on each quad's
  // two triangles, corners and sides included, on a grid no coarser than
  // h / 4, with exact distances to the surface's triangles; the surface
  // vertex nearest to it.
  double stray = 0;
  std::size_t stray_vertex = 0;
  // Per quad, its farthest sample from the surface and the surface triangle
  // closest to that sample.
  std::vector<double> quad_stray;
  std::vector<std::size_t> quad_face;
};

// The mean length of the sides of the quads V, Q (4 ids each); 0 without quads.
double mean_quad_side(const pelmora::matrix::matrix<double>& V, const pelmora::matrix::matrix<unsigned long>& Q);

// The functions below that take the input TV, TF search it with `input`,
// the tree over its triangles (see input_tree), when the caller holds one.

// Measures the coverage; searches trees over both surfaces, parallel over the
// samples, each result in its own slot and summed in order: the figures do
// not depend on the thread count. Quads or triangles empty: all zero. A
// quad's side of the measure hangs on its corner places and its grid alone:
// a quad that `input` saw in its last measure, bit for bit and on the same
// grid, is not measured again (the passes measure after each change, most
// quads unmoved).
surface_coverage measure_coverage(const pelmora::matrix::matrix<double>& TV,
                                  const pelmora::matrix::matrix<unsigned long>& TF,
                                  const pelmora::matrix::matrix<double>& V,
                                  const pelmora::matrix::matrix<unsigned long>& Q,
                                  const surface_projector* input = nullptr);

// What keeps_cover keeps from call to call over one surface: each quad it
// put onto the surface (by its corner places, bit for bit) as the triangles
// it was cut into there, and each corner as where it landed. A cleanup
// measures the same quads round a vertex for many tries; the searches for
// their corners and diagonals are made once; so is each landed quad's
// farthest sample from the surface on the grids of the two sides, for the
// limit and spacing it was measured under. Forgotten all at once when it
// holds more than max_quads. One for each thread.
class cover_memory {
 public:
  using places = std::array<double, 12>;
  using triangles = std::array<double, 18>;
  using point = std::array<double, 3>;
  // A landed quad's farthest samples from the surface: exact from `low` up
  // (just under the limit), else some distance below low; -1 until measured.
  struct reach {
    double quads = -1, surface = -1;  // on the grids of the quads' side and the surface's side
  };
  std::map<places, triangles> landed;
  std::map<point, point> corners;                // corner places and where they land
  std::map<triangles, reach> reaches;            // by the landed quad, bit for bit
  double reach_limit = -1, reach_spacing = -1;   // what the reaches were measured under
  std::size_t max_quads = std::size_t(1) << 15;  // about 5 MB with the corners and reaches
};

// Whether quads changed in place keep to the surface `input` under the bar
// of the coverage: the quads `after` leave no point of the surface that the
// quads `before` lay over farther than `limit` from them and (with `strays`)
// lie nowhere farther than limit from it, or no farther than `before` did
// either way. Quads as their corner places (12 values a quad), measured with
// their corners put onto the surface and each cut along its diagonal nearer
// it (see turn_quads_to_surface), on grids no coarser than `spacing`; the
// surface under them at twice that, as measure_coverage samples the sides.
// `memory`, if given, answers the searches it has seen before.
bool keeps_cover(const surface_projector& input, const std::vector<double>& before, const std::vector<double>& after,
                 double limit, double spacing, bool strays, cover_memory* memory = nullptr);

// Turns each quad of Q (4 ids each) over the positions V so that its 0-2
// diagonal, along which the quad is cut into two triangles wherever it is
// drawn or measured, is the one whose midpoint lies nearer the surface TV, TF
// (by more than a thousandth of the quad's mean side): a quad bent over an
// edge or a fillet of the surface (three corners on one face, the fourth on
// the next) then follows it instead of cutting across. The corners keep
// their cyclic order, so the quad keeps its orientation. Returns the quads
// turned; parallel, the same for any thread count.
std::size_t turn_quads_to_surface(const pelmora::matrix::matrix<double>& TV,
                                  const pelmora::matrix::matrix<unsigned long>& TF,
                                  const pelmora::matrix::matrix<double>& V, pelmora::matrix::matrix<unsigned long>& Q,
                                  const surface_projector* input = nullptr);

// The surface vertices TV, TF where the quads V, Q of coverage c fall short
// of it by more than limit: the corners of each surface triangle with a
// sample farther than limit from the quads, and (with `strays`) under each
// quad with a point farther than limit from the surface, the corners of the
// triangles closest to that point and to the quad's corners. Ascending, each
// once.
std::vector<std::size_t> coverage_places(const pelmora::matrix::matrix<double>& TV,
                                         const pelmora::matrix::matrix<unsigned long>& TF,
                                         const pelmora::matrix::matrix<double>& V,
                                         const pelmora::matrix::matrix<unsigned long>& Q, const surface_coverage& c,
                                         double limit, bool strays = true, const surface_projector* input = nullptr);

// A place where the quads V, Q of coverage c miss the surface TV, TF by more
// than limit: the point of the surface to pull the quads onto (the surface
// sample farthest from the quads, or the surface point closest to a quad's
// sample farthest from the surface), the quad there and how far it missed.
// One per surface triangle and per stray quad, farthest first (ties in
// order).
struct far_point {
  double at[3];
  std::size_t quad;
  double miss;
};
std::vector<far_point> far_points(const pelmora::matrix::matrix<double>& TV,
                                  const pelmora::matrix::matrix<unsigned long>& TF,
                                  const pelmora::matrix::matrix<double>& V,
                                  const pelmora::matrix::matrix<unsigned long>& Q, const surface_coverage& c,
                                  double limit, bool strays = true, const surface_projector* input = nullptr);

// How each vertex of the quads V, Q (4 ids each) sits: in no quad, free,
// on a feature edge of FL (2 ids each) inside the surface, on the quads'
// boundary (a side of one quad), or a corner where three or more such edges
// meet; and the length of its longest side (no move of it goes farther).
struct quad_vertex_kinds {
  enum : char { NONE, FREE, FEATURE, BOUNDARY, CORNER };
  std::vector<char> kind;
  std::vector<double> reach;
};
quad_vertex_kinds classify_quad_vertices(const pelmora::matrix::matrix<double>& V,
                                         const pelmora::matrix::matrix<unsigned long>& Q,
                                         const pelmora::matrix::matrix<unsigned long>& FL);

// Puts the vertices of the quads Q (4 ids each, below n) at the positions V
// (3 x n) back onto the reference after moves that may leave it (repairs
// that place new vertices at midpoints, re-cuts): a vertex on a feature edge
// of FL (2 ids each) goes onto the closest point of `features`, one on the
// quads' boundary onto `boundary`, a free vertex onto `surface`; corners
// (three or more such edges) and vertices of no quad stay. A free vertex
// whose closest point lies on a triangle facing away from its quads (another
// sheet of a thin part) or farther than its farthest neighbour stays, and no
// move makes a quad worse (move_guard: shortened, at last dropped). A null
// or empty curve set leaves its vertices where they are. Returns the number
// of vertices that were off the reference and could not be put back.
std::size_t settle_on_reference(pelmora::matrix::matrix<double>& V, const pelmora::matrix::matrix<unsigned long>& Q,
                                const pelmora::matrix::matrix<unsigned long>& FL, const surface_projector& surface,
                                const segment_projector* features, const segment_projector* boundary);

// The last landing of the quads V, Q (feature edges QL, 2 ids each) a run
// delivers, on the input TV, TF (3 ids each; feature edges TFL): every
// vertex farther than `tolerance` (in mean quad edges) from the surface or
// from its curve goes onto it: a free vertex to the closest point of its own
// sheet (the triangles facing the way its quads face, within its longest
// side), failing that to the surface point along its quads' normal, failing
// that to the closest surface point (where folded quads face the wrong way);
// a feature vertex to the closest point of the input's feature edges, a
// boundary vertex to the input's boundary; corners stay. A move that would
// fold a quad or make the worst quad round it much worse (below half the
// lower of its old worst and a fifth) is retried after each of a few rounds
// relaxing its free neighbours in their plane, each landed again; a vertex
// whose move fails even so stays where it was, its neighbours too.
// At last each free vertex still off is joined to the far corner of one of
// its quads, which goes: the far corner keeps its place, topology and
// feature edges are kept, the free neighbours of the far corner relax round
// it while its worst quad rises, and the same bar as a move's holds; of the
// joins allowed, the one raising the valence defect least, then the one
// with the best worst quad. Then V, Q and QL are renumbered to the vertices
// the quads still use, in their order.
// One vertex at a time in their order: the result does not depend on the
// thread count.
struct landing_count {
  std::size_t off = 0;      // vertices farther than the tolerance
  std::size_t relaxed = 0;  // landed after relaxing their neighbours
  std::size_t joined = 0;   // joined to a far corner, a quad less
  std::size_t left = 0;     // still off: no place found, every move and join refused
};
landing_count land_on_input(pelmora::matrix::matrix<double>& V, pelmora::matrix::matrix<unsigned long>& Q,
                            pelmora::matrix::matrix<unsigned long>& QL, const pelmora::matrix::matrix<double>& TV,
                            const pelmora::matrix::matrix<unsigned long>& TF,
                            const pelmora::matrix::matrix<unsigned long>& TFL, double tolerance,
                            const surface_projector* input = nullptr);

// Lands the free vertices of the quads V, Q (feature edges QL) from id
// `first` on, in their order, new vertices a refinement left on the chords
// of the quads it cut, on the input TV, TF (feature edges TFL): each goes to
// the surface point along its quads' normal within its longest side (the
// bottom of a groove a quad spanned, the top of a bump it cut under; the
// middle of a quad cut in four, whose neighbours are all new, from the mean
// of them),
// failing that to the closest point of its own sheet, failing that to the
// closest surface point, under the same bar as a landing (after a few rounds
// relaxing its free neighbours); a vertex no way takes stays. The quads keep
// their connectivity. One vertex at a time: the same for any thread count.
// Returns the vertices landed.
std::size_t land_new_vertices(pelmora::matrix::matrix<double>& V, const pelmora::matrix::matrix<unsigned long>& Q,
                              const pelmora::matrix::matrix<unsigned long>& QL,
                              const pelmora::matrix::matrix<double>& TV,
                              const pelmora::matrix::matrix<unsigned long>& TF,
                              const pelmora::matrix::matrix<unsigned long>& TFL, std::size_t first,
                              const surface_projector* input = nullptr);

// Pulls the quads V, Q (feature edges QL) onto the far points `far` of the
// input TV, TF (feature edges TFL), in their order: the free corner of each
// point's quad nearest to it moves onto it, failing that the next, under
// the same bar as a landing (after a few rounds relaxing its free
// neighbours, each landed again) and when the quads round it keep its old
// place within `limit` and stray from the surface no farther than limit or
// than they did. With `part_way`, where no corner goes onto the point so,
// one goes 3/4, 1/2 or 1/4 of the way there (landed on its own sheet; the
// nearest corner and the longest share first) under the same bar, when the
// quads round it then lie within limit of the point. A point within limit
// of one pulled to before is left (one pull a place). The quads keep their
// connectivity.
// One vertex at a time: the same for any thread count. Returns the vertices
// moved.
std::size_t reach_far_points(pelmora::matrix::matrix<double>& V, const pelmora::matrix::matrix<unsigned long>& Q,
                             const pelmora::matrix::matrix<unsigned long>& QL,
                             const pelmora::matrix::matrix<double>& TV,
                             const pelmora::matrix::matrix<unsigned long>& TF,
                             const pelmora::matrix::matrix<unsigned long>& TFL, const std::vector<far_point>& far,
                             double limit, bool part_way, const surface_projector* input = nullptr);

// Shrinks the quads V, Q (feature edges QL) that stray far from the input
// TV, TF (feature edges TFL): quads too big for the bend of the surface
// under them. The free corners of each quad of `far`, in their order, try
// places a share of the way to the quad's middle or to the input point
// nearest the quad's farthest point (the corner then bends the quad over
// the rim or the top it cut under), each landed on their own sheet; a
// corner takes the place that lowers the farthest point of its quads from
// the surface most, under the same bar as a landing. That point
// is found to within a tenth of `spacing` (pieces of the quads cut finer
// wherever a farther point may lie): a grid alone steps over the ridge of a
// quad across a groove or the rim of a thin plate, and the moves would
// chase its gaps. The quads keep their connectivity. One
// vertex at a time: the same for any thread count. Returns the vertices
// moved.
std::size_t shrink_far_quads(pelmora::matrix::matrix<double>& V, const pelmora::matrix::matrix<unsigned long>& Q,
                             const pelmora::matrix::matrix<unsigned long>& QL,
                             const pelmora::matrix::matrix<double>& TV,
                             const pelmora::matrix::matrix<unsigned long>& TF,
                             const pelmora::matrix::matrix<unsigned long>& TFL, const std::vector<std::size_t>& far,
                             double spacing, const surface_projector* input = nullptr);

}  // namespace morse
}  // namespace tolv
