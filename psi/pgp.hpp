#pragma once
// Periodic global parameterisation: the per-vertex parameter (u, v) encoded
// by the cosine and sine of each angle separately,
//
//   X_v = (cos pi u, sin pi u, cos pi v, sin pi v),
//
// period 2 in u and v independently. Neighbouring vertices are tied by a 4 x
// 4 rotation per edge built from the frame field; X starts from the
// eigenvector of the smallest eigenvalue of the smoothness energy and is then
// minimised by the outside optimiser with a unit-length term whose weight
// grows from pass to pass.
//
// A PGP matrix is 4 x n (component c of vertex v is variable 4v + c); 4 x 4
// matrices are 16 doubles stored column by column.
#include <boost/property_tree/ptree.hpp>

#include <cstddef>
#include <string>
#include <vector>

#include "matrix/matrix.hpp"
#include "psi/base_data.hpp"
#include "psi/msc_func.hpp"

namespace tolv {
namespace morse {

// The failure codes of the functions below that build_pgp calls and of
// build_pgp itself, one per step.
namespace pgp_build_code {
constexpr int align_type = 1;     // pgp_align_rot: k above 3
constexpr int field_rows = 1;     // multi_pgp_to_uv: X without 4 rows
constexpr int no_smoothness = 1;  // build_pgp_smooth_func: no edge with a positive weight
constexpr int no_unit_terms = 1;  // build_pgp_nonlinear_energy: nv = 0
constexpr int classification = 183;
constexpr int edge_offsets = 191;
constexpr int edge_rotations = 192;
constexpr int frame_output = 199;  // the frame output, or a scale that is zero or not finite
constexpr int smoothness = 206;
constexpr int unit_length = 212;
constexpr int eigen_start = 215;
constexpr int optimiser = 218;  // a failing status or a result that is not finite
}  // namespace pgp_build_code

// The quarter turns acting on (cu, su, cv, sv): entry k is the vector of
// (u, v) turned by k quarter turns counter-clockwise (1: (-v, u), 2:
// (-u, -v), 3: (v, -u)); the transpose of entry k is entry (4 - k) % 4.
extern const double kPGPAlign[4][16];

// c = cos(pi x), s = sin(pi x). Returns 0.
int pgp_cs(double x, double& c, double& s);
// M becomes 4 x 1, the vector of (u, v). Returns 0.
int pgp_cscs(double u, double v, dmat& M);
// M becomes diag(Rot(pi du), Rot(pi dv)), which maps the vector of (u, v) to
// that of (u + du, v + dv). Returns 0.
int pgp_cscs_rot(double du, double dv, dmat& M);
// M becomes kPGPAlign[k]. Returns 0; 1 for k > 3 after "-- not right
// rotation type! k" (M untouched).
int pgp_align_rot(size_t k, dmat& M);

// R (16 x ne): column e carries the vector of the edge's smaller vertex s
// into the frame of its larger vertex l, in the face f of the edge's
// reference half-edge: kPGPAlign[vf_ref(l, f)] T kPGPAlign[-vf_ref(s, f)],
// T the translation by the edge offset taken from s to l (the offset is
// negated when the reference half-edge runs from l to s). Returns 0; 1 at the
// first edge without a vf_ref entry for an end (earlier columns written), or
// when fewer offsets or reference half-edges than edges are given.
int build_pgp_edges_rot(const tri_mesh& mesh, const dmat& duv, const std::vector<size_t>& ref_halfedges,
                        const vert_face_align& vf_ref, dmat& R);

// uv becomes 2 x n: u = atan2(X(1, i), X(0, i)) / pi, v = atan2(X(3, i),
// X(2, i)) / pi, both in [-1, 1]. Returns 0; 1 after an error line (uv
// untouched) when X does not have 4 rows.
int multi_pgp_to_uv(const dmat& X, dmat& uv);

// The smoothness residuals, four rows per edge in edge order: w_e (X_l - R_e
// X_s), w_e = sqrt(A_e / 3) / |P_s - P_l| with A_e the area of the edge's
// faces. omega = sqrt(1 / sum w_e^2). The residuals point into R, which must
// outlive them unchanged. An edge of zero length gets weight 0 (counted in
// one warning line). Returns 0; 1 after an error line when no edge has a
// positive weight.
int build_pgp_smooth_func(const tri_mesh& mesh, const dmat& R, psi_func_ptr& out, double& omega);

// The unit-length term sum_v (cu^2 + su^2 - 1)^2 + (cv^2 + sv^2 - 1)^2,
// every residual weighted by sqrt(1 / 2nv). Returns 0; 1 after an error line
// for nv = 0.
int build_pgp_nonlinear_energy(size_t nv, psi_func_ptr& out);

// The solve. Options (each "<name>.value"): in_ff (its value + "-correct.ff"
// receives the frames divided by scale), scale (default 1), thres_angle
// (corners, default 100), start_cons_wei (100), max_cons_wei (100000),
// max_iter (5), ratio (5). frames are the mesh's face frames (6 x nf,
// multiplied by scale). X becomes 4 x nv. Returns 0; 183 classification, 191
// edge offsets, 192 edge rotations, 199 frame output (also a scale that is
// zero or not finite), 206 smoothness, 212 unit-length term, 215 eigenvector
// start, 218 optimiser (a failing status or a result that is not finite).
int build_pgp(const boost::property_tree::ptree& pt, const tri_mesh& mesh, const dmat& frames, dmat& X);

// Output stem of a file name: the name up to its last '.' when that dot is
// in the file-name part (after the last '/', not its first character); the
// whole name otherwise. "out/res.uv" -> "out/res", "run.1/result" ->
// "run.1/result".
std::string output_stem(const std::string& name);

// The program. Options: in_mesh, in_ff, out_pgp_uv (required), in_fl, scale
// and those of build_pgp. Writes (u, v) (2 x nv, matrix binary file) to
// out_pgp_uv, its psi (4 x nv, matrix text file) to out_pgp_uv + "_psi.txt",
// and the four psi components drawn on the mesh to stem + "_cc.vtk",
// "_sc.vtk", "_cs.vtk", "_ss.vtk". Returns 0; 1 loading, 286 solve, 290
// (u, v) file, 297 psi file, 303 drawing.
int PGP(boost::property_tree::ptree& pt);

// The failure codes of the program "pgp".
namespace pgp_code {
constexpr int loading = 1;          // a refused weight or the inputs
constexpr int solve = 286;          // the periodic global parameterisation
constexpr int to_uv = 289;          // the conversion to (u, v)
constexpr int write_uv = 290;       // writing out_pgp_uv
constexpr int to_psi = 294;         // the conversion back to psi
constexpr int write_psi = 297;      // writing out_pgp_uv + "_psi.txt"
constexpr int write_psi_vtk = 303;  // writing the psi components as VTK files
}  // namespace pgp_code
}  // namespace morse
}  // namespace tolv
