#pragma once
// Polygons in the (u, v) plane: the exact segment and self-intersection
// tests, and two triangulators with one interface, the constrained Delaunay
// one that the mesh splitter uses and an ear clipper.
//
// A polygon is a closed list of vertex ids; positions maps every id to a
// 2 x 1 (u, v). Triangles (three ids each) are appended to the output list.
// The exact tests use orient2d: exactinit() must have run.
#include <cstddef>
#include <unordered_map>
#include <vector>

#include "matrix/matrix.hpp"

namespace tolv {
namespace morse {

using polygon_positions = std::unordered_map<std::size_t, pelmora::matrix::matrix<double>>;

// The nesting level of a face of the constrained triangulation: -1 not yet
// reached, 0 outside the polygon, odd inside.
struct FaceInfo2 {
  int nesting_level = -1;
  bool in_domain() const { return nesting_level % 2 == 1; }
};

// |q - p|, negated when (q - p) . dir < 0.
double length(const double* p, const double* q, const double* dir);

// Whether the closed segments ab and cd share a point (crossing, touching at
// an end or overlapping). A NaN coordinate gives false.
bool is_two_line_intersect(const double* a, const double* b, const double* c, const double* d);

// Whether two edges of the polygon that are not neighbours share a point (a
// 2-gon's single edge always meets itself); false when a position is missing.
bool polygon_self_intersects(const std::vector<std::size_t>& polygon, const polygon_positions& positions);

// Whether two edges of the polygon that are not neighbours cross: each has
// its ends strictly on both sides of the other's line (touching and overlap
// do not count); false when a position is missing or not a number.
bool polygon_edges_cross(const std::vector<std::size_t>& polygon, const polygon_positions& positions);

// 1 after "-- The polygon is self-intersect." when polygon_self_intersects,
// else 0.
int check_polygon_self_intersect(const std::vector<std::size_t>& polygon, const polygon_positions& positions);

// Constrained Delaunay triangulation of the polygon's closed edge chain; the
// triangles inside the polygon (odd nesting level) are appended,
// counter-clockwise, with the polygon id stored in each triangulation vertex:
// a repeated point keeps its first id, and a triangle at a vertex that the
// triangulation made itself (crossing edges) is left out. own_vertices, when
// given, receives the number of such vertices. A polygon with a missing
// position appends nothing. Always 0.
int exact_split_polygon_with_CGAL(const std::vector<std::size_t>& polygon, const polygon_positions& positions,
                                  std::vector<std::size_t>& triangles, std::size_t* own_vertices = nullptr);

// Ear clipping of a counter-clockwise polygon, smallest interior angle first;
// a polygon without a proper ear is finished by forced triangles announced by
// a warning. 0, or 1 with one line when a position is missing (nothing is
// appended then).
int exact_split_polygon(const std::vector<std::size_t>& polygon, const polygon_positions& positions,
                        std::vector<std::size_t>& triangles);

// The failure code of exact_split_polygon.
namespace split_polygon_code {
constexpr int no_position = 1;  // a position is missing
}  // namespace split_polygon_code

}  // namespace morse
}  // namespace tolv
