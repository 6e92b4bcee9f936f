#pragma once
// Frame lengths a parameterisation can follow: one scale per face.
//
// A parameterisation whose gradients follow the frames' dual vectors Y1, Y2
// exactly exists only where those are curl-free. Unit frames on a curved
// surface are not: the periodic field then follows their lengths by adding
// dislocations of its grid (valence 3-5 pairs away from any singularity).
// Scaling both frame vectors of a face by e^phi keeps its directions and
// scales Y by e^-phi, whose curl vanishes where
//
//   grad phi = (curl Y2 Y1 - curl Y1 Y2) / ((Y1 x Y2) . n).
//
// The right side is measured per face (the circulation of the neighbours'
// matching dual vectors round its edges, over its area) and phi is its best
// fit, a piecewise linear function of the vertices (one Poisson solve; from
// 100 000 vertices on by a supernodal factor in nested-dissection order).
// The scales are then shifted so that the quad count, the surface integral
// of e^(-2 phi), stays as it was.
#include <cstddef>

#include "matrix/matrix.hpp"
#include "mesh/mesh_types.hpp"

namespace tolv {
namespace surf_frame {

// The failure codes of conformal_scale; each is 1.
namespace conformal_scale_code {
constexpr int sizes = 1;  // the sizes do not fit the mesh
constexpr int solve = 1;  // the solve of the scale failed
}  // namespace conformal_scale_code

struct conformal_scale_result {
  double phi_min = 0, phi_max = 0;  // the log scales applied (after the shift)
  double share = 0;                 // the share of the fit applied
  // The whole fit's change of log scale over one frame length (|grad phi|
  // times the face's mean frame length), not exceeded on 90 % of the area.
  double step = 0;
};

// ff: 6 x nf face frames (any length), scaled in place by e^(share phi),
// share in [0, 1] (1: the whole fit, which on strongly curved fields also
// makes quads of very different sizes side by side), shifted as above; log
// scales beyond [-limit, limit] are cut there (the shift is found within
// them). Frames are not compared across the feature edges (vertex pairs;
// may be null), as across the boundary. Degenerate faces and faces whose two
// frame vectors are parallel add no term and get the mean of their corners'
// phi. With max_step > 0 the share is raised (up to 1) until the applied
// scale changes by max_step over one frame length (the step above times the
// share): where the fit varies slowly against the quads, the whole of it
// costs no quad quality. Returns 0; 1 with ff untouched when the sizes do
// not fit the mesh or the solve fails.
int conformal_scale(const tri_mesh& mesh, pelmora::matrix::matrix<double>& ff, double share = 0.5,
                    const pelmora::matrix::matrix<std::size_t>* feature_edges = nullptr,
                    conformal_scale_result* result = nullptr, double limit = 1.0, double max_step = 0.0);

}  // namespace surf_frame
}  // namespace tolv
