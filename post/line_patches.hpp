#pragma once
// Patches of quads that feature lines (or the boundary) close all round, as
// the faces of a machined part between its sharp edges: where such a patch is
// a disk with four sides (its corners where the lines turn) whose opposite
// sides have as many quad edges, and its quads are not already a grid, it
// becomes the structured grid of those sides. A narrow strip between two
// lines, split at a line's midpoint at one end and closed again inside by
// two valence-3 vertices against a valence-6 one, so becomes two clean
// columns: its rim and every line stay as they were.
#include "matrix/matrix.hpp"
#include "post/surface_projection.hpp"

#include <cstddef>

namespace tolv {
namespace morse {

struct line_patch_report {
  std::size_t patches = 0;                        // patches re-gridded
  std::size_t quads_before = 0, quads_after = 0;  // their quads before and after
};

// V (3 x n) and Q (4 x m): the quad mesh, changed in place (the grids' inner
// vertices appended, the vertices the old quads alone used left unused); FL
// (2 x e): its feature edges. A patch is re-gridded when the grid's smallest
// scaled Jacobian (the diagonals' measure, its inner vertices put onto
// surface) is clearly above the patch's, its mean no lower, its quads at most
// twice as many, and no more of the patch's vertices are irregular
// afterwards. Returns what was done.
line_patch_report regrid_line_patches(pelmora::matrix::matrix<double>& V, pelmora::matrix::matrix<unsigned long>& Q,
                                      const pelmora::matrix::matrix<unsigned long>& FL,
                                      const surface_projector& surface);

}  // namespace morse
}  // namespace tolv
