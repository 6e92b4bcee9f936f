#pragma once
// Refinement near feature lines and boundaries: the faces around feature and
// boundary vertices are flagged and, in the frame-field metric, the edges of
// that region that touch such a vertex are split while they are at least a
// threshold long, and so is every edge joining two such vertices without
// being a feature or boundary edge (or joining two corners). Every child
// keeps its input face's frame.
//
// The program "subdivide_with_near_fl" (subdivide_mesh_with_near_feature
// below) runs it from files to files; options and failure codes are in the
// docs/programs/subdivide_with_near_fl.md.
#include <boost/property_tree/ptree.hpp>

#include <cstddef>
#include <string>
#include <memory>
#include <vector>

#include "refine/refine_types.hpp"

namespace tolv {
namespace morse {

// The near-feature member of the splitting loop (edge_split_refine.hpp):
// feature pairs that are not mesh edges are dropped; only entries with an end
// in feature_verts are split; forced edges come first. corner_uv (six values
// per face) is updated; out_verts, out_faces and out_parents are replaced,
// out_feature_pairs appended to, all only on success. A negative eps means
// 0.5. Returns 0, or 1 (degenerate frame, used-up budget, eps not positive
// and finite, inputs that do not fit the mesh).
int refine_feature_region(const tri_mesh& mesh, const idmat& feature_edges, std::vector<double>& corner_uv,
                          const dmat& frames, const std::vector<char>& face_flags, edge_type_map& edge_types,
                          vert_set& feature_verts, const vert_set& corners, std::vector<double>& out_verts,
                          std::vector<size_t>& out_faces, std::vector<size_t>& out_feature_pairs,
                          std::vector<size_t>& out_parents, double eps, const std::string& frames_file = std::string());

// The faces that subdivide_with_fl refines: those with a corner on a feature
// line or the boundary (every face when the feature information fails, for
// which the refinement itself then fails).
std::vector<char> near_feature_faces(const tri_mesh& mesh, const idmat& feature_edges);

// The refined mesh, its frames (one per face, copied from its input face) and
// feature edges (2 x k). A negative thres means 0.5. Returns 0;
// near_feature_code::features or refinement; 1 after "-- [ ERROR ] cannot
// subdivide mesh with fl." when the refined mesh cannot be built. The outputs
// are written only on success.
int subdivide_with_fl(const tri_mesh& mesh, const dmat& frames, const idmat& feature_edges,
                      std::shared_ptr<tri_mesh>& out_mesh, dmat& out_frames, idmat& out_feature_edges, double thres);

// The program "subdivide_with_near_fl". Returns 0, 1 for a refused option
// (max_memory, scale) or a refined mesh that cannot be built, or one of
// near_feature_code.
int subdivide_mesh_with_near_feature(boost::property_tree::ptree& pt);

// The failure codes of subdivide_with_fl and subdivide_with_near_fl, the
// numbers scripts and tests know.
namespace near_feature_code {
constexpr int region_refinement = 1;        // refine_feature_region: the splitting loop failed
constexpr int refined_mesh = 1;             // subdivide_with_fl: the refined mesh cannot be built
constexpr int option_refused = 1;           // an option refused (max_memory, scale)
constexpr int no_second_frames_output = 1;  // in_ori_ff given without out_ori_ff
constexpr int features = 1099;              // subdivide_with_fl: the feature information failed
constexpr int refinement = 1120;            // subdivide_with_fl: the refinement failed
constexpr int feature_lines = 1155;         // in_fl cannot be read or does not fit the mesh
constexpr int mesh = 1161;                  // in_mesh cannot be read
constexpr int frames = 1165;                // in_ff cannot be read or does not fit the mesh
constexpr int second_frames = 1170;         // in_ori_ff cannot be read or does not fit the mesh
constexpr int program_features = 1181;      // the feature information failed
constexpr int memory = 1190;                // the refinement would not fit in max_memory
constexpr int program_refinement = 1205;    // the refinement failed
constexpr int write_second_frames = 1231;   // writing out_ori_ff
constexpr int write_mesh = 1238;            // writing out_mesh
constexpr int write_frames = 1240;          // writing out_ff
constexpr int write_feature_lines = 1242;   // writing out_fl
}  // namespace near_feature_code

}  // namespace morse
}  // namespace tolv
