#pragma once
// Coarsening of the singular-region mesh: edges that are short in the frame
// field's metric collapse, the triangles the collapses destroy go, and all
// region data is renumbered to the simplified mesh. Vertices of the feature
// and split-boundary pair lists and of the region's outer boundary never move.
#include "matrix/matrix.hpp"

#include <boost/property_tree/ptree.hpp>

#include <cstddef>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace tolv {
namespace morse {

// Undirected edge (smaller id, larger id) -> its length in the frame field.
using edge_length_map = std::map<std::pair<size_t, size_t>, double>;

// For every triangle side: the edge vector in the local frame L of the
// triangle, mapped into the frame G's coordinates ((L^T G)^-1 L^T e); an edge
// shared by two triangles gets the mean of its two lengths. Frames are 6 x F
// (two directions per triangle). A triangle whose matrix L^T G cannot be
// inverted leaves its edges out of the map for good, so they never collapse.
// V: x, y, z per vertex; F: three ids per triangle. Returns 0.
int cal_half_edges_duv(const std::vector<double>& V, const std::vector<size_t>& F,
                       const pelmora::matrix::matrix<double>& local_frames,
                       const pelmora::matrix::matrix<double>& frames, edge_length_map& lengths);

// The failure codes of simplify_mesh and simplify_SR.
namespace simplify_code {
constexpr int write_mesh = 3409;      // simplify_mesh: writing its debugging mesh
constexpr int edge_lengths = 3450;    // simplify_SR: the edge lengths
constexpr int simplification = 3456;  // simplify_SR: the simplification
}  // namespace simplify_code

// Collapses, shortest first, the edges of lengths below threshold whose ends
// are not both fixed (a fixed end stays, two free ends meet at their
// midpoint); ends of edges with one triangle join the fixed set. Then drops
// the destroyed triangles and, until nothing changes, the pairs of triangles
// at a free vertex used by two triangles. new_V, new_F: the simplified mesh;
// vert_map: old vertex -> new id (all ones for none); kept: old ids of the
// surviving triangles in order. Writes out_quad + "_SR_simp.obj" (the option
// out_quad is required). 0, or 3409 when the file cannot be written.
int simplify_mesh(const boost::property_tree::ptree& pt, const std::vector<double>& V, const std::vector<size_t>& F,
                  const edge_length_map& lengths, std::unordered_set<size_t>& fixed, std::vector<double>& new_V,
                  double threshold, std::vector<size_t>& new_F, std::vector<size_t>& vert_map,
                  std::vector<size_t>& kept);

// Simplifies the region mesh (threshold 0.25) and renumbers its data: the
// parent faces and the frame, normal and local-frame columns follow the kept
// triangles; a new vertex's scalar is the mean over the old vertices merged
// into it, except that a vertex of split_pairs gives its own value (the last
// one wins; one without a new id is left out); both pair lists and the keys of
// path_ends (the first entry in iteration order wins) are renumbered.
// 0, 3450 (lengths) or 3456 (simplification, the data unchanged).
int simplify_SR(const boost::property_tree::ptree& pt, std::vector<double>& V, std::vector<size_t>& F,
                std::vector<double>& scalar, std::vector<size_t>& feature_pairs, std::vector<size_t>& split_pairs,
                std::vector<size_t>& parent, std::unordered_map<size_t, size_t>& path_ends,
                pelmora::matrix::matrix<double>& frames, pelmora::matrix::matrix<double>& normals,
                pelmora::matrix::matrix<double>& local_frames);

}  // namespace morse
}  // namespace tolv
