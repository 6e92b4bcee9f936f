#pragma once
// The spanning-tree parameterisation: from per-vertex parameters (u, v) of
// the periodic field to a seamless cut mesh (param/cut_mesh.hpp).
//
// Faces are taken smoothest first (a smoothness energy of psi per face). A
// seed face is fitted on its own; the chart then grows across the edges of a
// spanning tree of the faces, every new face adding one cut vertex for its
// third corner, and each corner's chart parameters are a quarter turn plus an
// admissible translation of its vertex's (u, v). Every connected component
// gets its own seed. Finally uv is truncated to a binary grid, the cut
// vertices are recomputed exactly from their records, and seams whose sides
// coincide bit for bit are zipped.
//
// This interface is what the pipeline and the extraction call; it is frozen:
//
//   dmat cut_uv, X; idmat cut_faces;
//   if (global_mst_param(pt, mesh, feature_edges, frames, uv, cut_uv, cut_faces, X)) return ...;
//
// Options (each "<key>.value"; text that is not an unsigned integer counts as
// missing, after a warning line):
//   is_hedge_energy  unsigned  1   0: refused ("-- [ ERROR ] Please use
//                                  half-edge energy term!!!", 1); 1: per
//                                  half-edge energies; other values refused
//                                  after psi is built
//   is_wave_based    unsigned  0   0: plain half-edge energy; 1: wave-based;
//                                  other values refused after psi is built
//   thres_angle      double    100 corner threshold of the classification
#include <boost/property_tree/ptree.hpp>

#include <cstddef>

#include "matrix/matrix.hpp"
#include "psi/base_data.hpp"

namespace tolv {
namespace morse {

// uv (2 x nv) is truncated in place; cut_uv becomes 2 x nc, cut_faces 3 x nf
// (every entry below nc), X 6 x nf: each face's frame turned into the chart
// (frame * R_k, k the face's quarter turns). Returns 0, or: 1 (one line) when
// uv is not 2 x nv finite values of magnitude below 2^30 or the frames not
// 6 x nf finite values; 1070 classification; 1073 edge offsets; 1 is_hedge_energy = 0;
// 1085 half-edge offsets; 1086 half-edge transitions; 1091 psi; 1097 / 1098
// plain energies; 1102 / 1103 wave-based energies; 1 other option values; 1
// after "-- [ ERROR ] can not find such face!" when some connected component
// has no face that passes the seed fit (or there is no face); 1 when a corner
// cannot be placed (the fit prints why); 1228 truncation; 1241
// simplification. After a failure the outputs hold partial results.
int global_mst_param(const boost::property_tree::ptree& pt, const tri_mesh& mesh, const idmat& feature_edges,
                     const dmat& frames, dmat& uv, dmat& cut_uv, idmat& cut_faces, dmat& X);

// A chart of at least this many faces has its new corners fitted on the
// threads, in the order of their levels in its growth tree (the same values
// as fits in the growth's order, which smaller charts keep); tests change it
// to compare the two.
constexpr size_t default_level_fit_faces = 16384;
extern size_t level_fit_faces;

// The failure codes of the parameterisation global_mst_param.
namespace mst_code {
constexpr int inputs = 1;                    // uv or the frames are not finite values of their shapes
constexpr int classification = 1070;         // the classification
constexpr int edge_offsets = 1073;           // the edge offsets
constexpr int energy_option = 1;             // is_hedge_energy 0 or other option values
constexpr int half_edge_offsets = 1085;      // the half-edge offsets
constexpr int half_edge_transitions = 1086;  // the half-edge transitions
constexpr int psi = 1091;                    // psi
constexpr int plain_energy = 1097;           // the plain half-edge energies
constexpr int plain_face_energy = 1098;      // their face sums
constexpr int wave_energy = 1102;            // the wave-based half-edge energies
constexpr int wave_face_energy = 1103;       // their face sums
constexpr int no_seed = 1;                   // a connected component without a seed face
constexpr int unplaceable = 1;               // a corner cannot be placed
constexpr int truncation = 1228;             // the truncation
constexpr int simplification = 1241;         // the simplification
}  // namespace mst_code

// The program "global_mst_param" of tessaline-tools: the mesh, frames and
// feature lines as prepare_init_data loads them (in_mesh, in_ff, scale,
// in_fl), the per-vertex (u, v) of in_uv (a matrix binary file of shape
// 2 x nv), the cut mesh written to out_pm as a pm file (out_ff is required
// but not written). Returns 0; 1 loading failed; 1359 in_uv unreadable or not
// 2 x nv; 1388 the parameterisation failed; 1404 out_pm cannot be written.
int global_mst_param(boost::property_tree::ptree& pt);

// The smoothness energies that rank the faces. Each evaluates a smoothness
// function of psi (psi/msc_func.hpp) at psi (order 0), multiplies every row
// by the builder's normalising weight and squares.

// Per half-edge (nhe x 1): the sum of its four squared rows. 0; 296 builder,
// 299 evaluation.
int cal_half_edge_smooth_energy(const tri_mesh& mesh, const dmat& hedge_rot, const dmat& psi, dmat& energy);
// Per half-edge (nhe x 1), wave-based: its one squared row. 0; 264, 270.
int cal_half_edge_smooth_energy_SIG10(const tri_mesh& mesh, const dmat& hedge_rot, const dmat& psi, dmat& energy);
// Per edge (ne x 1): the sum of its four squared rows. 0; 236, 239.
int cal_edge_smooth_energy(const tri_mesh& mesh, const dmat& edge_rot, const dmat& psi, dmat& energy);
// Per face (nf x 1): the sum of its half-edges' energies in face order.
// Returns 0.
int cal_face_smooth_energy_with_hedge(const tri_mesh& mesh, const dmat& hedge_energy, dmat& face_energy);
// Per face (nf x 1): the sum of the edge energies of its edges in face
// order. 0; 1 when the edge energy fails.
int cal_face_smooth_energy(const tri_mesh& mesh, const dmat& edge_rot, const dmat& psi, dmat& face_energy);
// Per edge (1 x ne): the energies of half-edges 2e and 2e + 1 added.
// Returns 0.
int cal_edge_smooth_energy_with_hedge(const tri_mesh& mesh, const dmat& hedge_energy, dmat& edge_energy);

// The failure codes of the smoothness energies above.
namespace smooth_energy_code {
constexpr int half_edge_builder = 296;     // cal_half_edge_smooth_energy: the builder
constexpr int half_edge_evaluation = 299;  // cal_half_edge_smooth_energy: the evaluation
constexpr int wave_builder = 264;          // cal_half_edge_smooth_energy_SIG10: the builder
constexpr int wave_evaluation = 270;       // cal_half_edge_smooth_energy_SIG10: the evaluation
constexpr int edge_builder = 236;          // cal_edge_smooth_energy: the builder
constexpr int edge_evaluation = 239;       // cal_edge_smooth_energy: the evaluation
constexpr int evaluation = 1;              // an evaluation below, or cal_face_smooth_energy's edge energy
}  // namespace smooth_energy_code

// The failure codes of the program "global_mst_param".
namespace mst_param_code {
constexpr int loading = 1;              // loading the mesh, frames and feature lines
constexpr int read_uv = 1359;           // the (u, v) file
constexpr int parameterisation = 1388;  // the parameterisation
constexpr int cut_edges = 1390;         // the cut edges
constexpr int write_pm = 1404;          // writing out_pm
}  // namespace mst_param_code
}  // namespace morse
}  // namespace tolv
