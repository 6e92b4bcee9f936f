#pragma once
// Per-face reconstruction of a parameterisation and the frames it implies.
//
// local_reconstruction fits every face of the mesh on its own (the seed fit
// of param/best_face_uv.hpp): each face gets three corner parameters that are
// consistent inside the face, with no attempt to agree with its neighbours.
// local_uv (2 x 3nf) holds them, column 3f + j for corner j of face f.
//
// The frame of a face from its corner parameters p0, p1, p2 and positions
// x0, x1, x2 is the Jacobian of the map from parameters to the surface:
// E J^-1 with J = [p1 - p0, p2 - p0] and E = [x1 - x0, x2 - x0], stored as
// dX/du (rows 0..2) then dX/dv (rows 3..5), the layout of a face frame field.
#include <boost/property_tree/ptree.hpp>

#include <cstddef>

#include "matrix/matrix.hpp"
#include "psi/base_data.hpp"

namespace tolv {
namespace morse {

// out[0..5] = the frame of one face from the corner parameters p0, p1, p2
// (2 doubles each) and positions x0, x1, x2 (3 doubles each). When J cannot
// be inverted (|det J| below 1e-15: matrix_2x2_inv's error line, then
// "-- [ WARNING ] invalid inverse in cal ff." on the output stream) the
// frame is E itself.
void cal_face_ff_with_param(const double* p0, const double* p1, const double* p2, const double* x0, const double* x1,
                            const double* x2, double* out);

// The failure codes of cal_ff_with_param and local_reconstruction.
namespace reconstruction_code {
constexpr int misfit = 1;               // cal_ff_with_param: the shapes disagree or an id is out of range
constexpr int inputs = 1;               // uv or ff not finite values of their shapes
constexpr int base_data = 1803;         // the base data
constexpr int edge_offsets = 1806;      // the edge offsets
constexpr int edge_transitions = 1807;  // the edge transitions
constexpr int no_chart = 1808;          // no face has a chart of non-zero area
}  // namespace reconstruction_code

// frames (6 x nf, nf = elements of F / 3) = the frame of every face of a cut
// mesh: corner j of face i has the parameters of column cut_faces(j, i) of
// cut_uv and the position of column F(j, i) of V. 0; 1 after one line when
// the shapes disagree or an id is out of range (frames untouched).
int cal_ff_with_param(const dmat& V, const idmat& F, const dmat& cut_uv, const idmat& cut_faces, dmat& frames);

// From the per-vertex periodic parameters uv (2 x nv) and the face frames ff
// (6 x nf): local_uv (2 x 3nf), param_ff (6 x nf, the frame of every fitted
// face) and sing_flag (nf x 1: 1.0 for a face whose fit failed, after
// "-- Find a singular triangle face: <i>"; such a face keeps what the fit
// left, zero where it wrote nothing). A face whose fitted chart has (nearly)
// zero area gets its two sides as frame, as cal_face_ff_with_param does, and
// such faces are counted in one warning line. Reads thres_angle (the base
// data). 0; 1 after one line when uv is not 2 x nv finite values below 2^30
// in magnitude or ff not 6 x nf; 1803 base data, 1806 edge offsets, 1807 edge
// transitions (vf_ref lacks a key); 1808 after one line when no face has a
// chart of non-zero area (all-equal (u, v), for instance). On failure the
// outputs are untouched.
int local_reconstruction(const boost::property_tree::ptree& pt, const tri_mesh& mesh, const idmat& feature_edges,
                         const dmat& ff, const dmat& uv, dmat& local_uv, dmat& param_ff, dmat& sing_flag);

}  // namespace morse
}  // namespace tolv
