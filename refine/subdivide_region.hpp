#pragma once
// Refinement of a flagged region of a triangle mesh that carries a
// parameterisation, so that no edge of the region is long in the frame-field
// metric: subdivide_region over a mesh with its cut mesh (before quad
// extraction), refine_singular_region over flat vertex and face lists with
// per-corner (u, v) and feature information (the singular region of the mesh
// splitter). Both are members of the splitting loop of edge_split_refine.hpp;
// every child keeps its input face's frame and its corners' (u, v) are
// interpolated on the side of the seam they lie on.
#include <cstddef>
#include <string>
#include <vector>

#include "refine/refine_types.hpp"

namespace tolv {
namespace morse {

// The failure codes of the refinements below.
namespace region_refinement_code {
constexpr int misfit = 1;      // the cut mesh does not fit the mesh
constexpr int refinement = 1;  // the splitting loop failed (its line says why)
}  // namespace region_refinement_code

// Splits the flagged faces' edges of at least eps and their children while
// longer than eps (a negative eps means 0.3). out_corner_uv gets six values
// per output face appended: (u, v) of its corners, taken from cut_uv through
// cut_faces (3 x nf) and interpolated. Outputs: vertices 3 x n, faces 3 x m,
// the root input face of every output face, feature edges 2 x k (every input
// pair carried, ascending), frames 6 x m copied from the root faces; written
// only on success. Returns 0, or 1 after one line (degenerate frame, used-up
// budget, eps not positive and finite, frames, flags or cut mesh that do not
// fit the mesh).
int subdivide_region(const tri_mesh& mesh, const idmat& feature_edges, const dmat& frames, const dmat& cut_uv,
                     const idmat& cut_faces, const std::vector<char>& face_flags, dmat& out_verts, idmat& out_faces,
                     std::vector<size_t>& out_parents, std::vector<double>& out_corner_uv, idmat& out_feature_edges,
                     dmat& out_frames, double eps, const std::string& frames_file = std::string());

// subdivide_region without a parameterisation (every corner its own cut
// vertex at (0, 0)): the flagged faces' edges of at least eps, and their
// children's while longer, are split. Outputs as there (the corner (u, v)
// dropped; the parents when out_parents is given); written only on success.
// Returns 0 or 1.
int subdivide_faces(const tri_mesh& mesh, const idmat& feature_edges, const dmat& frames,
                    const std::vector<char>& face_flags, double eps, dmat& out_verts, idmat& out_faces,
                    idmat& out_feature_edges, dmat& out_frames, const std::string& frames_file = std::string(),
                    std::vector<size_t>* out_parents = nullptr);

// Refines the flagged faces of the lists (x y z per vertex, three ids per
// face), splitting every queued edge of at least eps wherever it lies (a
// negative eps means 0.3), with forced edges and typed halves as near
// features. corner_uv (six per input face) is replaced by six per output
// face; out_verts, out_faces, out_parents are replaced; out_feature_pairs
// (every input pair carried, ascending), border_edges and outside_faces are
// appended to. Border edges are the directed pairs (a, b), ascending, run by
// a face of a flagged root whose twin (b, a) is run by a face of an unflagged
// root; outside_faces holds that twin face for each. Outputs are written
// only on success. Returns 0 or 1.
int refine_singular_region(const std::vector<double>& verts, const std::vector<size_t>& faces,
                           const idmat& feature_pairs, std::vector<double>& corner_uv, const dmat& frames,
                           const std::vector<char>& face_flags, edge_type_map& edge_types, vert_set& feature_verts,
                           const vert_set& corners, std::vector<double>& out_verts, std::vector<size_t>& out_faces,
                           std::vector<size_t>& out_feature_pairs, std::vector<size_t>& out_parents,
                           std::vector<size_t>& border_edges, std::vector<size_t>& outside_faces, double eps);
int refine_singular_region(const std::vector<double>& verts, const std::vector<size_t>& faces,
                           const std::vector<size_t>& feature_pairs, std::vector<double>& corner_uv, const dmat& frames,
                           const std::vector<char>& face_flags, edge_type_map& edge_types, vert_set& feature_verts,
                           const vert_set& corners, std::vector<double>& out_verts, std::vector<size_t>& out_faces,
                           std::vector<size_t>& out_feature_pairs, std::vector<size_t>& out_parents,
                           std::vector<size_t>& border_edges, std::vector<size_t>& outside_faces, double eps);

// The algorithm of both overloads (Pairs: idmat or std::vector<size_t>).
template <typename Pairs>
int template_refine_singular_region(const std::vector<double>& verts, const std::vector<size_t>& faces,
                                    const Pairs& feature_pairs, std::vector<double>& corner_uv, const dmat& frames,
                                    const std::vector<char>& face_flags, edge_type_map& edge_types,
                                    vert_set& feature_verts, const vert_set& corners, std::vector<double>& out_verts,
                                    std::vector<size_t>& out_faces, std::vector<size_t>& out_feature_pairs,
                                    std::vector<size_t>& out_parents, std::vector<size_t>& border_edges,
                                    std::vector<size_t>& outside_faces, double eps);

}  // namespace morse
}  // namespace tolv
