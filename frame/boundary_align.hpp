#pragma once
// Frames turned to meet the boundary along its edges.
//
// Quads must run along the boundary. A field that crosses it at an angle
// makes the parameterisation fight its boundary constraint: faces along the
// boundary are flagged, the singular region grows along it and its quads
// get irregular vertices and flat corners next to the boundary. Each face
// on the boundary is turned by the angle (within a quarter turn) that puts
// its first frame vector along its boundary edge; the turns, lifted
// continuously along each boundary loop, are spread over the surface by a
// screened harmonic fit that fades over `reach` (a length), so the field is
// turned smoothly (no singular vertex is added, moved or removed inside)
// and far from the boundary it stays as given.
#include <cstddef>

#include "matrix/matrix.hpp"
#include "mesh/mesh_types.hpp"

namespace tolv {
namespace surf_frame {

// The failure codes of boundary_align; each is 1.
namespace boundary_align_code {
constexpr int sizes = 1;  // the sizes do not fit the mesh
constexpr int solve = 1;  // the solve of the turns failed
}  // namespace boundary_align_code

struct boundary_align_result {
  std::size_t loops = 0;         // boundary loops met
  std::size_t loops_turned = 0;  // those whose faces were turned
  double largest_turn = 0;       // radians, on a boundary face
};

// ff: 6 x nf face frames, turned in place about each face's normal. Faces on
// feature edges that are not on the boundary (vertex pairs; may be null)
// keep their frames, as do all faces when every boundary face is already
// within `tolerance` radians of its edge (ff then stays bit for bit). A loop
// along which the field turns a quarter or more against the boundary keeps
// its frames (turning it would add a singular vertex). Returns 0; 1 with ff
// untouched when the sizes do not fit or the solve fails.
int boundary_align(const tri_mesh& mesh, pelmora::matrix::matrix<double>& ff, double reach,
                   const pelmora::matrix::matrix<std::size_t>* feature_edges = nullptr,
                   boundary_align_result* result = nullptr, double tolerance = 0.0175);

}  // namespace surf_frame
}  // namespace tolv
