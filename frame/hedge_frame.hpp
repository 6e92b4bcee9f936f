#pragma once
// Half-edge frames of the curl correction and their conversions.
//
// Every side of every edge that has a face carries a frame (the half-edge
// frame field, 6 x nHE, laid out like the face frame field): across an
// ordinary interior edge the frames of the two faces are blended into one
// shared frame; the two sides of a feature edge keep their own frames, with
// the directions most parallel to the edge blended. The unknowns of the
// correction are the log sizes (logarithms of the gradient lengths) of the
// two frame directions per half-edge, numbered in the variable index matrix
// (2 x nHE, INVALID_ID for a half-edge without a face; the two half-edges of
// an ordinary interior edge share their variables; row 1 = row 0 + 1).
//
// L is the local frame of a face (define_face_local_crossframe, 6 x nf); a
// gradient matrix is (L^T H)^-1 (2 x 2, column-major), kept as unit rows
// (4 x nHE or 4 x nf) plus log sizes (2 x nHE). Every 2 x 2 inversion uses
// matrix_2x2_inv with threshold 1e-15.
#include <cstddef>
#include <utility>
#include <vector>

#include "mesh/mesh_types.hpp"
#include "matrix/matrix.hpp"

namespace tolv {
namespace morse {

// The failure codes of the half-edge frame operations below.
namespace hedge_frame_code {
constexpr int short_length = 1;         // a feature edge or a frame direction shorter than the tolerance
constexpr int short_inputs = 2;         // trans_face_ff_to_hedge: the frames or edge types are smaller than the mesh
constexpr int face_normals = 57;        // trans_face_ff_to_hedge: the face normals
constexpr int frames_misfit = 1;        // trans_ff_to_unit_grad: the frames and the local frames differ in columns
constexpr int degenerate = 1;           // a frame block that cannot be inverted, or a gradient row too short
constexpr int local_frames = 1;         // build_edges_duv_with_hedges_ff: the local frames
constexpr int duv_face_normals = 1001;  // build_edges_duv_with_hedges_ff: the face normals
}  // namespace hedge_frame_code

// The half-edge of triangle f from its second corner to its third: the one
// before the half-edge that ends at the first corner (the face's first
// half-edge when none does). The curl terms walk each face from it.
size_t second_corner_hedge(const tri_mesh& mesh, size_t f);

// 1 (with "-- [ ERROR ] length is too short.") when length < threshold, else
// 0 (also for a NaN length).
int judge_length(double length, double threshold);

// Builds the half-edge frame field (6 x nHE), the variable index matrix and,
// for every interior feature edge, the pair of variables of its two
// edge-parallel directions (appended to pairs). Edge types: 'o' ordinary,
// 'f' feature, 'b' boundary; an edge with a side without face is treated as
// a boundary edge whatever its type. Returns 0; 57 when the face normals
// fail (zero-area faces; with one line of its own); 1 for a feature edge
// shorter than the mesh tolerance or a frame direction of a feature edge's
// face shorter than it; 2 when the frame field or the edge types are smaller
// than the mesh.
int trans_face_ff_to_hedge(const tri_mesh& mesh, const std::vector<char>& edge_types,
                           const pelmora::matrix::matrix<double>& face_ff, pelmora::matrix::matrix<double>& hedge_ff,
                           pelmora::matrix::matrix<size_t>& var_index,
                           std::vector<std::pair<size_t, size_t>>& ratio_pairs);

// Deformation matrices (4 x nf): column f the inverse of
// [L^T (p1 - p0), L^T (p2 - p0)] for the corners p0, p1, p2 of f. Returns 0.
int cal_deform_mat(const tri_mesh& mesh, const pelmora::matrix::matrix<double>& local_frames,
                   pelmora::matrix::matrix<double>& deform);

// Unit face gradients (4 x nf) of the face frames. Returns 0; 1 when the
// frame field and the local frames differ in columns or a gradient row is
// shorter than 1e-9 (with a message; earlier columns stay written).
int trans_ff_to_unit_grad(const pelmora::matrix::matrix<double>& face_ff,
                          const pelmora::matrix::matrix<double>& local_frames,
                          pelmora::matrix::matrix<double>& unit_grad);

// Unit gradient matrices (4 x nHE) and log sizes (2 x nHE) of the half-edge
// frames; half-edges without a face get zero columns. Returns 0; 1 (one
// message naming the half-edge) when a half-edge frame is degenerate: its
// 2 x 2 block cannot be inverted or a gradient row is shorter than 1e-9.
int trans_edge_ff_to_grad_and_size(const tri_mesh& mesh, const pelmora::matrix::matrix<double>& hedge_ff,
                                   const pelmora::matrix::matrix<double>& local_frames,
                                   pelmora::matrix::matrix<double>& unit_grad,
                                   pelmora::matrix::matrix<double>& log_sizes);

// Rebuilds the frame of every half-edge with a face as
// L (diag(exp s) G)^-1; hedge_ff must already be 6 x nHE. Returns 0; 1 (with
// a message) when a scaled block cannot be inverted or a rebuilt frame is not
// finite (every column is still written).
int trans_grad_size_to_frame(const tri_mesh& mesh, const pelmora::matrix::matrix<double>& local_frames,
                             const pelmora::matrix::matrix<double>& log_sizes,
                             const pelmora::matrix::matrix<double>& unit_grad,
                             pelmora::matrix::matrix<double>& hedge_ff);

// Folds the half-edge frames back into face frames (6 x nf): each half-edge
// frame of f is turned by the quarter turns that best match the reference
// frame of f, and the three are averaged (sum divided by 3). Returns 0.
int trans_hedge_ff_to_face(const tri_mesh& mesh, const pelmora::matrix::matrix<double>& hedge_ff,
                           const pelmora::matrix::matrix<double>& face_ff, pelmora::matrix::matrix<double>& out_ff);

// Parameter offsets (du, dv) along every edge (2 x ne) under the half-edge
// frames, measured along the reference half-edge of the edge (2e, or 2e + 1
// when 2e has no face). Returns 0; 1 when the local frames fail; 1001 when
// the face normals fail.
int build_edges_duv_with_hedges_ff(const tri_mesh& mesh, const pelmora::matrix::matrix<double>& face_ff,
                                   const pelmora::matrix::matrix<double>& hedge_ff,
                                   pelmora::matrix::matrix<double>& offsets, std::vector<size_t>& ref_hedges);

}  // namespace morse
}  // namespace tolv
