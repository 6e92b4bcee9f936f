#pragma once
// The periodic field psi: four numbers per vertex that encode a parameter
// (u, v) of period 2 in each direction,
//
//   psi = (cos pi u cos pi v, sin pi u cos pi v, cos pi u sin pi v, sin pi u sin pi v),
//
// so that (u, v) and (u + 1, v + 1) have the same psi and a shift by (1, 0)
// or (0, 1) negates it. A valid psi has unit length and psi0 psi3 = psi1 psi2.
//
// A psi matrix is 4 x n (vertex i at elements 4i .. 4i + 3, component c of
// vertex i is the solver variable 4i + c); a (u, v) matrix is 2 x n. A 4 x 4
// transition is 16 doubles stored column by column (element (r, c) at
// r + 4c).
//
// Quarter turns k = 0..3 are counter-clockwise, as in
// tolv::surf_frame::quad_rot: k = 1 turns (u, v) into (-v, u).
#include <cstddef>
#include <vector>

#include "matrix/matrix.hpp"

namespace tolv {
namespace morse {

// The failure codes of the functions below; each is 1.
namespace psi_encoding_code {
constexpr int align_type = 1;     // align_rot: k above 3
constexpr int bad_shape = 1;      // multi_psi_project: not 4 elements per column
constexpr int not_available = 1;  // psi_projector
}  // namespace psi_encoding_code

// psi(u, v) into out[0..3].
void cal_psi(double u, double v, double* out);
// M becomes 4 x 1 (storage replaced only when it does not hold 4 elements).
void cal_psi(double u, double v, dmat& M);

// (d/du, d/dv) of component 0, 1, 2 or 3 into out[0..1].
void cc_jac(double u, double v, double* out);
void sc_jac(double u, double v, double* out);
void cs_jac(double u, double v, double* out);
void ss_jac(double u, double v, double* out);

// The 4 x 2 Jacobian column by column: out[0..3] = d psi / du,
// out[4..7] = d psi / dv.
void cal_psi_jac(double u, double v, double* out);
void cal_psi_jac(double u, double v, dmat& M);

// R (4 x 4) translates psi by (du, dv): psi(u + du, v + dv) = R psi(u, v).
void psi_rot(double du, double dv, dmat& R);
// The same from a given psi vector p (its first four elements).
void psi_rot(const dmat& p, dmat& R);
// Pointer forms: the 16 values of the translation by (du, dv), or by the
// psi vector p, into R.
void psi_rot(double du, double dv, double* R);
void psi_rot_of(const double* p, double* R);

// R (4 x 4) turns psi by k quarter turns: align_rot(k) psi(u, v) is the psi
// of (u, v) turned by k quarter turns. 0, or 1 for k above 3 (after
// "-- [ ERROR ] There is no such align type: k."), R then the zero matrix
// with R(0, 0) = 1. Undo a turn k with (-k) mod 4 = (4 - k) % 4.
int align_rot(size_t k, dmat& R);
// Pointer form: the 16 values into R; the same result and message.
int align_rot(size_t k, double* R);

// (u, v) of any 4-vector: the representative with |u| + |v| <= 1 of the
// parameter whose psi it is (the zero vector gives (0, 0)).
void psi_to_uv_with_formula(const double* p, double& u, double& v);

// uv column i = (u, v) of vertex i, for every column of psi, in parallel.
// uv must already hold at least 2 x n (it is neither resized nor checked).
// Returns 0.
int multi_psi_to_uv(const dmat& psi, dmat& uv);
// The same, then by vertex type: 'f' and 'b' round the nearer of u and v to
// an integer (both when their distances agree within 1e-5); 'c' gives
// (0, 0) when psi0 > 0 and (0, 1) otherwise; any other type (and a vertex
// beyond the type list) is left as converted. Returns 0.
int multi_psi_to_uv_with_vert_type(const dmat& psi, const std::vector<char>& vert_type, dmat& uv);
// psi column i = psi of uv column i, for every column of uv; psi must
// already hold 4 x n. Returns 0.
int multi_uv_to_psi(const dmat& uv, dmat& psi);

// Replaces p by the valid psi with the same two angles. Returns 0.
int psi_project(double* p);
// psi_project on every vertex, in parallel; 1 (nothing changed) unless the
// matrix has exactly 4 elements per column.
int multi_psi_project(dmat& psi);
// Placeholder kept for callers of the old interface: writes nothing, 1.
int psi_projector(const double* in, double* out);

// The smallest |quad_rot[t] A - B| (Frobenius) over t = 0..3 (A and B 2 x n);
// k = the t that gives it (ties keep the lower t). When no t wins (every
// misfit NaN) k stays INVALID_ID, "-- [ ERROR ] do not find best edge rot."
// is printed and the largest double returned.
double best_edge_rot(const dmat& A, const dmat& B, size_t& k);
double best_edge_rot(const dmat& A, const dmat& B);
size_t best_edge_rot_type(const dmat& A, const dmat& B);

// The quarter turn t (0..3) minimising |align_rot(t) a - b| for two psi
// vectors; 5 when no misfit is a number.
size_t psi_jump(const dmat& a, const dmat& b);

// Least-squares callbacks fitting x = (u, v) to a target psi. n points to
// a 32-bit count followed directly by the four target values; m and ldJ are
// not read. flag 1: f = psi(x) - t (the form with ss constraint: f[3] =
// 1000 psi3(x)); flag 2: J = the 4 x 2 Jacobian (rows 3 scaled by 1000 in
// the second form); any other flag: nothing.
void psi_func_and_jac(int* m, int* n, double* x, double* f, double* J, int* ldJ, int* flag);
void psi_func_and_jac_with_ss_cons(int* m, int* n, double* x, double* f, double* J, int* ldJ, int* flag);

}  // namespace morse
}  // namespace tolv
