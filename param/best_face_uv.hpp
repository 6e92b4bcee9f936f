#pragma once
// Per-face fitting of chart parameters.
//
// A vertex's (u, v) from the periodic field is known only up to a quarter
// turn of the frame and an admissible lattice translation (a, b), a + b even,
// which leaves psi unchanged. The fits choose, for the corners of one face,
// the turned and translated copy of each vertex's parameters that continues
// the chart consistently:
// - cal_best_face_uv fits the three corners of a seed face;
// - cal_face_best_uv is its lattice step;
// - cal_best_face_uv_with_one_edge_fix places the third corner of a face
//   attached to the chart along an edge whose ends are placed.
//
// R_k = tolv::surf_frame::quad_rot[k], the counter-clockwise turn by k
// quarter turns. The face offset of a half-edge s of face F (the change of
// (u, v) from its source to its target in F's frame) is the edge offset of
// its edge when the edge's reference half-edge r is s, and -R_k^T (edge
// offset) with k the jump type of r otherwise.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "frame/quad_rot.hpp"
#include "matrix/matrix.hpp"
#include "psi/base_data.hpp"

namespace tolv {
namespace morse {

// How a cut vertex's chart parameters derive from its mesh vertex's (u, v):
// chart = R_turns (u, v) + (shift_u, shift_v), the shift admissible.
struct rt_type {
  size_t vid;
  size_t turns;
  int32_t shift_u;
  int32_t shift_v;
};

// The nine cell offsets of the lattice step, in the order they are tried.
constexpr int k_region_direc[9][2] = {{0, 0}, {1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {-1, 1}, {-1, -1}, {1, -1}};

// out = R_k x and out = R_k^T x for a 2-vector x; out may be x.
inline void quarter_turn(size_t k, const double* x, double* out)
{
  const double* R = tolv::surf_frame::quad_rot[k % 4];
  const double u = R[0] * x[0] + R[2] * x[1], v = R[1] * x[0] + R[3] * x[1];
  out[0] = u;
  out[1] = v;
}
inline void quarter_turn_back(size_t k, const double* x, double* out)
{
  const double* R = tolv::surf_frame::quad_rot[k % 4];
  const double u = R[0] * x[0] + R[1] * x[1], v = R[2] * x[0] + R[3] * x[1];
  out[0] = u;
  out[1] = v;
}

// floor(x); the rounding mode is left as it was.
long round_down(double x);
// Parity class of a cell, (a + b) & 1, and of a point's cell.
int uv_type(int a, int b);
int uv_type(double u, double v);
// a.u b.v - a.v b.u and a.u b.u + a.v b.v; the matrix forms read the first
// two elements of each argument.
double vector2d_cross(const double* a, const double* b);
double vector2d_cross(const dmat& a, const dmat& b);
double vector2d_dot(const double* a, const double* b);
double vector2d_dot(const dmat& a, const dmat& b);
// Moves (u, v) by an admissible translation into 0 <= u < 1, 0 <= v < 2.
void simplify_uv(double& u, double& v);
// Cells are numbered by long and shifts stored as int32: a parameter value
// that is not a finite number below 2^30 in magnitude cannot be placed.
constexpr double uv_cell_limit = 1073741824.0;  // 2^30
inline bool placeable(double x) { return std::fabs(x) < uv_cell_limit; }
inline bool placeable(const double* p) { return placeable(p[0]) && placeable(p[1]); }
// The storage index of the first entry of uv that cannot be placed, or -1.
int64_t first_unplaceable(const dmat& uv);

// The failure codes of the fits below.
namespace best_uv_code {
constexpr int reference = 1;     // no reference face for the vertex
constexpr int unplaceable = 1;   // a corner cannot be placed
constexpr int short_length = 1;  // an edge length under the metric is next to 0

constexpr int not_found = 1;  // no best coordinates are found
}  // namespace best_uv_code

// Seed face f: corner j of vertex v gets local(:, j) = R_k uv(:, v) with
// k = -vf_ref(v, f) mod 4 and the record (v, k, 0, 0) appended; the lattice
// step then fits the corners with the face offsets of the half-edges ending
// at corners 0, 1, 2. 0; 1 after "-- [ ERROR ] vf_ref." for a missing key, or
// silently when the walk round the face does not close.
int cal_best_face_uv(const tri_mesh& mesh, const dmat& uv, size_t f, const dmat& duv,
                     const std::vector<size_t>& ref_halfedges, const idmat& J, const vert_face_align& vf_ref,
                     dmat& face_uv, std::vector<rt_type>& records);

// Lattice step: corner 0 stays local(:, 0); for e = 1, 2, 0 the prediction
// q = face_uv(:, e - 1) + offsets(:, e) picks, among the cells of the
// corner's parity class around q's cell (tried in k_region_direc order), the
// copy of local(:, e) strictly nearest to q; record e of the list gets its
// shift. 0 when corner 0 returns to itself within 1e-10 (then set back
// exactly), else 1 without a message.
int cal_face_best_uv(const dmat& local, const dmat& offsets, dmat& face_uv, std::vector<rt_type>& records);

// Third corner W of face g = face(h), h the half-edge whose twin lies in the
// placed face, a and b the chart parameters of h's source and target, w the
// (u, v) of W, turns the quarter turns of g in the chart. Chooses the copy of
// R_k w, k = -(turns + vf_ref(W, g)) mod 4, that keeps (a, b, W)
// counter-clockwise and is nearest in summed distance to the two
// predictions from a and b. 0; 1 after "-- [ ERROR ] vf_ref." or after
// "-- [ ERROR ] the best coordinates can not be found." and three lines
// with the centre, its orientation value, and a and b (with report false, 1
// without a line: fits tried on the threads leave the lines to a second,
// ordered try).
int cal_best_face_uv_with_one_edge_fix(const tri_mesh& mesh, const dmat& duv, const std::vector<size_t>& ref_halfedges,
                                       const idmat& J, size_t turns, const vert_face_align& vf_ref, size_t h,
                                       const double* a, const double* b, const double* w, dmat& new_uv,
                                       size_t& turns_out, int& shift_u, int& shift_v, bool report = true);

// The face offset of half-edge s (2 doubles) in its own face's frame.
void face_offset(const dmat& duv, const std::vector<size_t>& ref_halfedges, const idmat& J, size_t s, double out[2]);

}  // namespace morse
}  // namespace tolv
