#pragma once
// Curl correction of a face frame field: the lengths of the two frame
// directions change so that the scaled directions come closer to the
// gradients of a parameterisation (a curl-free field); the directions stay.
//
// The program "curl_correct" (curl_correct below) reads, in this order, in_mesh, in_fl (default "null"; "", "null",
// "none": no feature lines), in_ff and out_ff, runs the correction with the weights curl_wei (1.0), curl_reg_wei (0.1),
// curl_aniso_wei (0.1) and curl_lap_wei (0.1), writes the corrected field to out_ff and its drawing to out_ff + ".vtk".
// Results: 0; 596 the mesh cannot be created; 598 the frame file cannot be
// read, its n_sym is not 4 or its frame count differs from the face count;
// 602 the feature-line file cannot be read or names a vertex the mesh does
// not have; 635 the correction failed; 643 the frame file cannot be written;
// 647 the drawing failed.
#include <boost/property_tree/ptree.hpp>

#include <cstddef>
#include <string>
#include <vector>

#include "mesh/mesh_types.hpp"
#include "matrix/matrix.hpp"

namespace tolv {
namespace morse {

// The failure codes of the corrections below.
namespace curl_hedge_code {
constexpr int edge_correction = 975;  // curl_correct_with_edge: the correction
constexpr int edge_fold_back = 979;   // curl_correct_with_edge: folding back
constexpr int vertex_fans = 816;      // curl_correct_with_hedge: a vertex where several closed fans meet
constexpr int hedge_frames = 817;     // curl_correct_with_hedge: half-edge frames or variables
constexpr int local_frames = 830;     // curl_correct_with_hedge: local frames
constexpr int deform = 831;           // curl_correct_with_hedge: deformation matrices
constexpr int face_gradients = 832;   // curl_correct_with_hedge: the face frames
constexpr int hedge_gradients = 835;  // curl_correct_with_hedge: a degenerate half-edge frame
constexpr int curl_term = 846;        // curl_correct_with_hedge: curl term (no faces)
constexpr int regularisation = 848;   // curl_correct_with_hedge: regularisation
constexpr int anisotropy = 850;       // curl_correct_with_hedge: anisotropy
constexpr int laplacian = 853;        // curl_correct_with_hedge: Laplacian
constexpr int feature_ratio = 857;    // curl_correct_with_hedge: feature ratio
constexpr int optimiser = 943;        // curl_correct_with_hedge: a refused weight, the optimiser, or a non-finite point
constexpr int rebuild = 962;          // curl_correct_with_hedge: a rebuilt frame
constexpr int duv_correction = 1048;  // build_edges_duv_with_curl_correct: the correction
constexpr int duv_offsets = 1051;     // build_edges_duv_with_curl_correct: the offsets
constexpr int duv_fold_back = 1054;   // build_edges_duv_with_curl_correct: folding back
}  // namespace curl_hedge_code

// Classifies the edges ('o'; 'f' for an edge joining the two vertices of a
// feature segment; 'b' for an edge with a side without face), corrects the
// half-edge frames and folds them back into one frame per face (out, 6 x nf).
// Returns 0; 975 when the correction failed; 979 when folding back failed.
int curl_correct_with_edge(const boost::property_tree::ptree& pt, const tri_mesh& mesh,
                           const pelmora::matrix::matrix<size_t>& feature_lines,
                           const pelmora::matrix::matrix<double>& face_ff, pelmora::matrix::matrix<double>& out_ff);

// The correction itself, into the half-edge frame field (6 x nHE). Returns
// 0; 816 a vertex where several closed fans meet (the half-edge frames
// around it would miss the other fans); 817 half-edge frames or variables
// failed; 830 local frames failed; 831
// deformation matrices; 832 the face frames do not fit the mesh or have a
// gradient row below 1e-9; 835 a degenerate half-edge frame; 846 curl term
// (no faces); 848 regularisation; 850 anisotropy; 853 Laplacian; 857
// feature ratio; 943 the optimiser failed or gave a non-finite point; 962 a
// rebuilt frame is degenerate or not finite.
int curl_correct_with_hedge(const boost::property_tree::ptree& pt, const tri_mesh& mesh,
                            const std::vector<char>& edge_types, const pelmora::matrix::matrix<double>& face_ff,
                            pelmora::matrix::matrix<double>& hedge_ff);

// The correction, then the parameter offsets of every edge under the
// corrected half-edge frames (offsets 2 x ne, reference half-edges) and the
// corrected face frames. Returns 0; 1048 correction, 1051 offsets, 1054
// folding back failed.
int build_edges_duv_with_curl_correct(const boost::property_tree::ptree& pt, const tri_mesh& mesh,
                                      const std::vector<char>& edge_types,
                                      const pelmora::matrix::matrix<double>& face_ff,
                                      pelmora::matrix::matrix<double>& offsets, std::vector<size_t>& ref_hedges,
                                      pelmora::matrix::matrix<double>& out_ff);

// The failure codes of the program curl_correct, the numbers scripts and
// tests know.
namespace curl_correct_code {
constexpr int read_mesh = 596;           // the mesh cannot be read or used
constexpr int read_frames = 598;         // the frames cannot be read or do not fit the mesh
constexpr int read_feature_lines = 602;  // the feature lines cannot be read
constexpr int correction = 635;          // a refused weight, or the correction failed
constexpr int write_frames = 643;        // writing out_ff
constexpr int write_vtk = 647;           // writing out_ff + ".vtk"
}  // namespace curl_correct_code

// The program "curl_correct" (see the top of this file); 0 or one of
// curl_correct_code.
int curl_correct(boost::property_tree::ptree& pt);

// The option tree handed to the outside optimiser by both corrections.
boost::property_tree::ptree curl_optimizer_options();

}  // namespace morse
}  // namespace tolv
