#pragma once
// Quads of the singular region from the Morse-Smale complex of its scalar.
//
// The region mesh is the singular region cut out along the iso-lines that
// bound it (its split boundary); the scalar is cos(pi u) cos(pi v) of its
// parameters. Path ends, corners of the outer boundary and feature lines are
// snapped to +-1.1, the values along the bounding paths must run
// monotonically between path ends, equal values are separated, and the mesh
// is cut open along its feature edges before the extractor runs on it.
#include <boost/property_tree/ptree.hpp>

#include <cstddef>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "extract/edge_graph.hpp"
#include "mesh/mesh_types.hpp"

namespace tolv {
namespace morse {

// The failure codes of extract_SQ and its steps.
namespace split_quads_code {
constexpr int chains = 2909;           // the chains are not monotonic
constexpr int crossing = 1;            // a feature line crosses the split edges
constexpr int boundary_values = 2952;  // the boundary values
constexpr int line_values = 2972;      // the values on the lines
constexpr int cut_mesh = 2981;         // the cut mesh
constexpr int msc = 3011;              // the Morse-Smale extraction
constexpr int feature_lines = 3028;    // the quads' feature lines
constexpr int no_corner = 1;           // search_path: a path ends at no corner
constexpr int not_monotonic = 1;       // check_chains_monotonic: a chain is not monotonic
constexpr int snap_corner = 1;         // perturbate_bf: a corner would need snapping
}  // namespace split_quads_code

// Quads (four region ids each), their feature edges (pairs) and the merged
// boundary vertices of the region; path_ends maps the ends of the bounding
// paths to regular quad vertices. Two path ends whose regular vertices are
// corners of one of regular_quads (four ids each; may be null) are never
// merged into one vertex. Edge lists are flat pairs. 0; 1 (a corner on
// the split boundary that is no path end), 2909 (a bounding path not
// monotone), 2952 (a corner that is a chain extremum), 2972 (equal values
// remain), 2981 (the cut mesh cannot be built), 3011 (the extractor failed)
// or 3028. The scalar keeps the snapped and perturbed values.
int extract_SQ(const boost::property_tree::ptree& pt, const tolv::tri_mesh& mesh, std::vector<double>& scalar,
               const std::unordered_map<size_t, size_t>& path_ends, const std::vector<size_t>& feature_pairs,
               const std::vector<size_t>& split_pairs, std::vector<size_t>& quads,
               std::vector<size_t>& quad_feature_edges, std::unordered_map<size_t, size_t>& merged_verts,
               const std::vector<size_t>* regular_quads = nullptr);

// Every chain of split-boundary edges from a path end must be strictly
// monotone: 0, or 1 after printing the first chain that is not. The mesh is
// not read.
int check_chains_monotonic(const tolv::tri_mesh& mesh, const std::unordered_set<size_t>& path_ends,
                           const std::vector<size_t>& split_pairs, const std::vector<double>& scalar);

// Walks the graph from v (path holds the vertex the walk comes from) and
// appends the vertices met, up to a path end, a vertex outside the graph or
// a vertex whose only neighbour is the one the walk came from. 0, or 1 after
// an error line at a vertex of three or more neighbours (the walk ends there).
int search_path(const edges_graph& graph, const std::unordered_set<size_t>& path_ends, size_t v,
                std::vector<size_t>& path);

// True when the values along the path strictly rise or strictly fall.
bool check_path_monotonic(const std::vector<double>& scalar, const std::vector<size_t>& path);

// Separates equal ends of the edges (raising the smaller id by distinct
// multiples of 1e-12), then snaps to +-1.1 every chain maximum or minimum
// that is no extremum of its one-ring. 0, or 1 with an error line when a
// corner would have to be snapped.
int perturbate_bf(const tolv::tri_mesh& mesh, const std::unordered_set<size_t>& corners, const edge_set& edges,
                  std::vector<double>& scalar, std::vector<size_t>& snapped);

}  // namespace morse
}  // namespace tolv
