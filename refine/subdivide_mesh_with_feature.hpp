#pragma once
// The program "subdivide_mesh_with_feature" of tessaline-tools: refines a
// triangle mesh along its feature lines and boundary. Triangles with two or
// three feature or boundary edges are first split at their centroid; then
// every feature and boundary edge is cut into ceil(L / 0.3) equal pieces, L
// its frame-metric length averaged over its faces, and the triangles beside
// it become fans around their third corner. Children keep their parent's
// frame; the written feature lines hold the pieces of every cut feature edge.
// Options, files and failure codes are in docs/tools.md.
#include <boost/property_tree/ptree.hpp>

namespace tolv {
namespace morse {

int subdivide_mesh_with_feature(boost::property_tree::ptree& pt);

// The failure codes of the program "subdivide_mesh_with_feature".
namespace subdivide_feature_code {
constexpr int write_mesh = 1460;           // writing out_mesh
constexpr int write_frames = 1463;         // writing out_ff
constexpr int write_feature_lines = 1468;  // writing out_fl
}  // namespace subdivide_feature_code
}  // namespace morse
}  // namespace tolv
