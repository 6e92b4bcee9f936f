#pragma once
// Validity of a cut-mesh parameterisation: faces must keep their orientation
// in the chart, and across every interior edge the two sides must differ by
// a quarter turn (plus a translation). None of these operations changes the
// cut mesh.
//
// Transition type of half-edge h with faces F (h's) and G (its twin's): with
// d0 and d1 the chart vectors of h's edge (source to target) taken with the
// cut vertices of F and of G, the k in 0..3 minimising |R_k d0 - d1| when that
// misfit is at most 0.5 (|d0| + |d1|) threshold, else 5; 5 for a half-edge
// with a missing face on either side.
#include <boost/property_tree/ptree.hpp>

#include <string>
#include <vector>

#include "matrix/matrix.hpp"
#include "psi/base_data.hpp"

namespace tolv {
namespace morse {

// The failure codes of the checks below.
namespace cutmesh_code {
constexpr int transitions = 1306;       // the transition types
constexpr int fold_over = 1308;         // the fold-over flags
constexpr int check_transitions = 861;  // check_edge_trans
constexpr int check_fold_over = 1057;   // check_UV_area
}  // namespace cutmesh_code

// One type per half-edge. Returns 0.
int set_edges_type_with_cutmesh(const tri_mesh& mesh, const dmat& cut_uv, const idmat& cut_faces,
                                std::vector<char>& types, double threshold);

// One flag per face (nf = element count of cut_faces / 3): 1 when the signed
// double area det(uv1 - uv0, uv2 - uv0) is not at least threshold (folded,
// degenerate, or not a number), else 0. Returns 0.
int judge_valid_face_with_cutmesh(const dmat& cut_uv, const idmat& cut_faces, std::vector<char>& flags,
                                  double threshold);

// The fold-over flags into flags_out (mesh and flags_in are not read).
// Returns 0.
int set_faces_flag_with_cutmesh(const tri_mesh& mesh, const dmat& cut_uv, const idmat& cut_faces,
                                const std::vector<char>& flags_in, std::vector<char>& flags_out, double threshold);

// Faces that are folded (threshold 1e-10) or lie on an interior edge of
// transition type 5 get flag 1; prints "-- Face number of invalid region
// (singular region): " and their count. Returns 0.
int extract_invalid_region_with_seam_edges_and_fold_over_faces(const tri_mesh& mesh, const dmat& cut_uv,
                                                               const idmat& cut_faces, std::vector<char>& flags);

// flags (nf x 1): 1.0 for both faces of every interior edge of transition
// type 5 (threshold 1e-10), else 0.0; prints "-- The edge with seam number: "
// and the count of such edges. pt is not read. Returns 0.
int extract_sing_region_with_seam_edges(const boost::property_tree::ptree& pt, const tri_mesh& mesh, const dmat& cut_uv,
                                        const idmat& cut_faces, dmat& flags);

// The transition types and the fold-over flags into scratch storage, nothing
// reported. Both return 0.
int check_edge_trans(const tri_mesh& mesh, const dmat& cut_uv, const idmat& cut_faces, double threshold);
int check_UV_area(const dmat& cut_uv, const idmat& cut_faces, double threshold);

// The seam edges (interior edges whose faces use different cut vertices at
// either end) as vertex pairs; nothing is kept and file is not written.
// Returns 0.
int extract_cut_edges(const std::string& file, const tri_mesh& mesh, const dmat& cut_uv, const idmat& cut_faces);

}  // namespace morse
}  // namespace tolv
