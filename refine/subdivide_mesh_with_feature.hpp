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
constexpr int option_refused = 1;          // scale or max_memory refused
constexpr int read_mesh = 1278;            // in_mesh cannot be read
constexpr int read_frames = 1282;          // in_ff cannot be read or does not fit the mesh
constexpr int read_feature_lines = 1271;   // in_fl cannot be read or does not fit the mesh
constexpr int unmeasurable_frames = 1;     // a frame beside a typed edge cannot measure
constexpr int first_mesh = 1;              // the mesh after the first subdivision cannot be built
constexpr int unmeasurable_edge = 1;       // a typed edge cannot be measured in the frames
constexpr int memory = 1290;               // the cutting would not fit in max_memory
constexpr int too_many_pieces = 1;         // an edge would be cut into too many pieces
constexpr int write_mesh = 1460;           // writing out_mesh
constexpr int write_frames = 1463;         // writing out_ff
constexpr int write_feature_lines = 1468;  // writing out_fl
}  // namespace subdivide_feature_code
}  // namespace morse
}  // namespace tolv
