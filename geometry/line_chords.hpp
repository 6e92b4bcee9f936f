#pragma once
// How sharply a polyline turns at one of its vertices seen from a distance:
// the chords from the vertex to the points of the line a given arc length
// away on either side. A jagged line (a scan's boundary cut through its
// triangles turns by 60 degrees and back at every other vertex) turns little
// at the scale of quads several edges long, where a true corner still turns.
#include <array>
#include <cstddef>
#include <vector>

namespace tolv {
namespace mesh {

// Per vertex its two neighbours along the line, or NO_NEIGHBOUR twice where
// it has another number of line edges (the line ends there).
constexpr std::size_t NO_NEIGHBOUR = static_cast<std::size_t>(-1);
using line_neighbours = std::vector<std::array<std::size_t, 2>>;

// One edge of a line, by its two vertices; `ends` (an edge of another kind
// of line) ends the line at both its vertices.
struct line_edge {
  std::size_t a, b;
  bool ends;
};

// The neighbours along the lines made of `edges`: each vertex below nv of
// exactly two edges without `ends` gets their other vertices, in the order
// of the edges; any other vertex (one edge, three or more, or one with
// `ends`) gets NO_NEIGHBOUR twice.
line_neighbours line_neighbours_of(std::size_t nv, const std::vector<line_edge>& edges);

// The cosine of the angle at vertex v between the chords to the points of its
// line `reach` away along the line on either side (or to where the line ends
// or comes back to v sooner). P: 3 doubles per vertex. 1 (no angle, a corner)
// when v has no two neighbours, a chord has no length or reach is not
// positive.
double chord_cosine(const double* P, const line_neighbours& next, std::size_t v, double reach);

// The points of v's line `reach` away along it on either side (or where the
// line ends or comes back to v sooner) into a and b, over next[v][0] and
// next[v][1]; false, with nothing written, when v has no two neighbours.
bool points_along(const double* P, const line_neighbours& next, std::size_t v, double reach, double a[3], double b[3]);

}  // namespace mesh
}  // namespace tolv
