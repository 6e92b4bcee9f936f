#pragma once
// The pre-refinement: the refinement that gives every face its own three cut
// vertices before the extraction.
#include <memory>

#include "mesh/mesh_types.hpp"

namespace tolv {
namespace morse {

// Refines every face whose edges are longer than 2.0 in the frame-field
// metric and returns the refined mesh in per-corner form: cut_faces (3 x m)
// holds 3f + k at corner k of face f and cut_uv (2 x 3m) the (u, v) of that
// corner in face f's chart. Children keep their parent's frame. Returns 0;
// 3677 the refinement fails; 1 after one line when the refined mesh cannot
// be built or the corner list does not fit it.
int pre_refinement(const tri_mesh& mesh, const idmat& feature_edges, const dmat& frames, const dmat& cut_uv,
                   const idmat& cut_faces, std::shared_ptr<tri_mesh>& out_mesh, idmat& out_feature_edges,
                   dmat& out_frames, dmat& out_cut_uv, idmat& out_cut_faces);

// The failure codes of pre_refinement.
namespace pre_refinement_code {
constexpr int refinement = 3677;  // the refinement
constexpr int mesh = 1;           // the refined mesh cannot be built
constexpr int misfit = 1;         // the refined data do not fit the mesh
}  // namespace pre_refinement_code

}  // namespace morse
}  // namespace tolv
