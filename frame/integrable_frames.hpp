#pragma once
// Frames a parameterisation can follow: the nearest gradient pair.
//
// The periodic field follows a frame field's curl by dislocating its grid
// (valence 3-5 pairs away from any singularity). Scaling the frames per face
// (conformal_scale) removes the part of the curl a size change can; what is
// left needs the directions turned or the two lengths of a face changed
// apart, and on a handle the frames' turn round it is not a whole number of
// quarter turns (genus 2 at 1 mean edge: 32 dislocations after the whole
// scaling fit).
//
// Per face, the pair of gradients G (of u and v) nearest to the frames'
// dual vectors Y in the area-weighted least-squares sense is found under
// the condition that makes G the gradient pair of a map that is seamless up
// to the field's quarter turns: along every edge the derivatives of (u, v)
// agree on both sides once the neighbour's pair is turned by the quarter
// turn that matches its frame (held by a heavy penalty; one sparse solve of
// four unknowns per face). The derivatives along the frame vectors are held
// loosely to a rotation and scaling, as Y's are, so that the quads stay
// square where they can; along a boundary or feature edge that a frame
// vector follows (within about 10 degrees) the other parameter is held
// constant, so the edge stays on an iso-line. The frames become the duals of
// Y + share (G - Y), all scaled by one factor that keeps the quad count.
#include <cstddef>

#include "matrix/matrix.hpp"
#include "mesh/mesh_types.hpp"

namespace tolv {
namespace surf_frame {

// The failure codes of integrable_frames; each is 1.
namespace integrable_frames_code {
constexpr int sizes = 1;          // the sizes do not fit the mesh, or a share outside (0, 1]
constexpr int solve = 1;          // the solve of the gradients failed
constexpr int singularities = 1;  // the singular vertices could not be kept
}  // namespace integrable_frames_code

struct integrable_frames_result {
  double share = 0;         // the share of the fit applied
  double median_turn = 0;   // radians, of the first frame vector, over the faces changed
  double largest_turn = 0;  // radians
  std::size_t kept = 0;     // faces that keep their frames (see below)
  std::size_t changed = 0;  // faces given new frames
};

// ff: 6 x nf face frames (any length, either handedness), replaced in place
// for share in (0, 1]. A face keeps its frame where the blended gradients
// fold or change its area by over a factor of 4 (at the field's singular
// vertices the fit has no sound gradient), and the faces round a vertex
// whose singularity (the sum of the quarter turns round it) the new frames
// would change keep theirs, so the field's singular vertices stay as they
// are. Frames are not matched across the boundary or the feature edges
// (vertex pairs; may be null), whose derivatives are left free. Returns 0;
// 1 with ff untouched when the sizes do not fit the mesh or the solve fails.
int integrable_frames(const tri_mesh& mesh, pelmora::matrix::matrix<double>& ff, double share = 1.0,
                      const pelmora::matrix::matrix<std::size_t>* feature_edges = nullptr,
                      integrable_frames_result* result = nullptr);

}  // namespace surf_frame
}  // namespace tolv
