#pragma once
// Face-based curl correction: one pair of log sizes per face instead of one
// per half-edge. Each face keeps its two frame directions; variable 2f + d is
// the logarithm of the gradient length of direction d of face f, chosen so
// that the scaled gradients come closer to a curl-free field.
//
// Gradient matrices (4 x nf) are (L^T F)^-1 per face (frame/hedge_frame.hpp);
// neighbour variables (3 x nf): entry (m, f) = 2 n + (k mod 2) for the face n
// across the m-th half-edge of f (starting with the one from f's second
// corner to its third) and the quarter turns k between n's frame and f's;
// n = f and k = 0 across a side without face. The direction-1 variable is
// that value with its lowest bit flipped.
#include <boost/property_tree/ptree.hpp>

#include <cstddef>

#include "frame/curl_energy.hpp"
#include "mesh/mesh_types.hpp"
#include "matrix/matrix.hpp"

namespace tolv {
namespace morse {

// The failure codes of the per-face correction (curl_correct below) and of
// its steps.
namespace face_curl_code {
constexpr int local_frames = 518;      // local frames
constexpr int deform = 522;            // deformation matrices
constexpr int frames = 525;            // frames that do not fit the mesh or a block that cannot be inverted
constexpr int gradient = 527;          // a gradient row shorter than 1e-8
constexpr int curl_term = 535;         // the curl constants (face normals)
constexpr int curl_energy = 540;       // the curl term (no residual)
constexpr int regularisation = 542;    // the regularisation
constexpr int laplace = 545;           // no Laplacian residual
constexpr int optimiser = 560;         // the optimiser failed
constexpr int rebuild = 577;           // a rebuilt frame is degenerate or not finite
constexpr int singular_block = 1;      // trans_ff_to_grad: a block that cannot be inverted
constexpr int short_gradient = 1;      // trans_XY_to_size: a row shorter than 1e-8
constexpr int rebuilt_frame = 1;       // transform_XY_S_to_ff: a block or a frame
constexpr int term_face_normals = 83;  // build_curl_energy_term: the face normals
constexpr int no_curl_rows = 1;        // build_curl_free_energy: no face gives a residual
constexpr int no_laplace_rows = 1;     // build_laplace_energy: no face gives a residual
}  // namespace face_curl_code

// One row: x_i - (x_a + x_b + x_c) / 3.
typedef neighbour_mean_func<3> lap_size_func;
// One row: a (x_i - x_j) + b (x_i - x_k) - c.
typedef edge_curl_free_func curl_free_func;

// The correction. Reads reg_wei (default 1.0; a value that is not a number
// gives the default); the curl, regularisation and Laplacian terms are
// weighted 1, reg_wei and 100. Returns 0; 518 local frames failed; 522
// deformation matrices; 525 a face frame whose 2 x 2 block cannot be
// inverted; 527 a gradient row shorter than 1e-8; 535 face normals; 540 curl
// term (no residual); 542 regularisation; 545 no Laplacian residual; 560 the
// optimiser failed; 577 a rebuilt frame is degenerate or not finite. out is
// written only on success.
int curl_correct(const boost::property_tree::ptree& pt, const tri_mesh& mesh,
                 const pelmora::matrix::matrix<double>& face_ff, pelmora::matrix::matrix<double>& out_ff);

// Gradient matrices of the face frames. Returns 0; 1 (one message naming the
// face) when a block cannot be inverted.
int trans_ff_to_grad(const tri_mesh& mesh, const pelmora::matrix::matrix<double>& face_ff,
                     const pelmora::matrix::matrix<double>& local_frames, pelmora::matrix::matrix<double>& grad);

// Normalises the rows of the gradient matrices in place; log sizes (2 x nf)
// get the logarithms of the row lengths. Returns 0; 1 when a row is shorter
// than 1e-8 ("-- too small length of gradient of frame field. " t ", " w).
int trans_XY_to_size(pelmora::matrix::matrix<double>& grad, pelmora::matrix::matrix<double>& log_sizes);

// Face frames L (diag(exp s) G)^-1. Returns 0; 1 (with a message) when a
// scaled block cannot be inverted or a rebuilt frame is not finite (every
// column is still written).
int transform_XY_S_to_ff(const pelmora::matrix::matrix<double>& unit_grad,
                         const pelmora::matrix::matrix<double>& log_sizes,
                         const pelmora::matrix::matrix<double>& local_frames, pelmora::matrix::matrix<double>& out_ff);

// Curl constants (2 x nf: the circulation of the neighbours' aligned unit
// gradients around each face over its area) and neighbour variables.
// Returns 0; 83 when the face normals fail.
int build_curl_energy_term(const tri_mesh& mesh, const pelmora::matrix::matrix<double>& local_frames,
                           const pelmora::matrix::matrix<double>& unit_grad,
                           const pelmora::matrix::matrix<double>& face_ff, pelmora::matrix::matrix<double>& constants,
                           pelmora::matrix::matrix<size_t>& neighbours);

// Curl term over the face variables, rows weighted by the square root of the
// mean face area. Returns 0; 1 (with a message) when no face gives a residual.
int build_curl_free_energy(const tri_mesh& mesh, const pelmora::matrix::matrix<double>& constants,
                           const pelmora::matrix::matrix<size_t>& neighbours,
                           const pelmora::matrix::matrix<double>& deform,
                           const pelmora::matrix::matrix<double>& unit_grad, func_ptr& out);

// Every face variable held at its log size, weight sqrt(1/N). Returns 0.
int build_size_reg_energy(const pelmora::matrix::matrix<double>& log_sizes, func_ptr& out);

// Each face variable held at the mean of its three neighbour variables, for
// faces whose three neighbour variables are distinct. Returns 0; 1 (with
// "-- [ ERROR ] The func number of laplace energy of size is zero !") when
// there is none.
int build_laplace_energy(const pelmora::matrix::matrix<size_t>& neighbours, func_ptr& out);

}  // namespace morse
}  // namespace tolv
