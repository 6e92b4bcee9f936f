#pragma once
// Face patches around sample faces, for inspection: each sample face grows a
// patch of the edge-connected faces whose centre lies within the longer of
// its two frame vectors of its own centre; patches sharing a face are merged
// and the result is drawn as the per-face field "patch" (the root patch
// index of the face's group, -1 outside every patch) into a VTK file.
#include <boost/property_tree/ptree.hpp>

#include <cstddef>
#include <map>
#include <vector>

#include "refine/refine_types.hpp"

namespace tolv {
namespace morse {

// Breadth-first search from face start over edge-adjacent faces, keeping the
// faces whose centre (column of centers) lies within radius of start's; out
// is cleared, then holds start and the kept faces in the order reached.
// Returns 0.
int search_patch(const tri_mesh& mesh, const dmat& centers, size_t start, double radius, std::vector<size_t>& out);

// Grows a patch around every sample face, merges patches that share a face
// (the first patch's root hung under the other's) and writes the field to
// the VTK file of the option out_patch. The five trailing arguments are left
// as received. Returns 0, or 143 when the file cannot be written.
int subdivide_mesh_with_sing(const boost::property_tree::ptree& pt, const tri_mesh& mesh,
                             const std::vector<size_t>& samples, const dmat& frames, dmat& out_verts, idmat& out_faces,
                             std::vector<size_t>& out_a, std::vector<size_t>& out_b,
                             std::map<vert_pair, size_t>& out_map);

// The failure codes of subdivide_mesh_with_sing.
namespace sing_patch_code {
constexpr int patch = 1;          // a patch cannot be grown
constexpr int write_patch = 143;  // writing out_patch
}  // namespace sing_patch_code

}  // namespace morse
}  // namespace tolv
