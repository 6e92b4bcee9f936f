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

}  // namespace morse
}  // namespace tolv
