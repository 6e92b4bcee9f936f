#pragma once
// Per-edge codes of a triangle mesh from its feature edges and its boundary:
// 'o' ordinary, 'f' feature, 'b' boundary ('b' wins over 'f').
#include <cstddef>
#include <iostream>
#include <string>
#include <vector>

#include "mesh/surface_mesh_tolv.hpp"

namespace tolv {
namespace surf_feature {

// feature_edges holds vertex-id pairs in storage order (column i is elements
// 2i and 2i + 1). A pair that is not a mesh edge is skipped; a pair with an id
// beyond the mesh's vertices is skipped with a warning. Returns 0.
template <typename EdgeContainer>
int set_mesh_edge_type(const tolv::mesh::s_polygon_mesh<3, 'T'>& mesh, const EdgeContainer& feature_edges,
                       std::vector<char>& edge_type)
{
  edge_type.assign(mesh.edges_num, 'o');
  const size_t pairs = static_cast<size_t>(feature_edges.size()) / 2;
  for (size_t i = 0; i < pairs; ++i) {
    const size_t u = feature_edges(2 * i), v = feature_edges(2 * i + 1);
    if (u >= mesh.verts_num || v >= mesh.verts_num) {
      std::cerr << "-- [ WARNING ] feature edge (" << u << ", " << v << ") is beyond the " << mesh.verts_num
                << " mesh vertices, skipped." << std::endl;
      continue;
    }
    const size_t e = mesh.adj_verts_edge(u, v);
    if (e != tolv::mesh::INVALID_ID) edge_type[e] = 'f';
  }
  for (size_t e = 0; e < mesh.edges_num; ++e)
    if (mesh.halfedge_face[2 * e] == tolv::mesh::INVALID_ID || mesh.halfedge_face[2 * e + 1] == tolv::mesh::INVALID_ID)
      edge_type[e] = 'b';
  return 0;
}

// Feature input is never dropped without a word: one warning line when the
// file names no segment, or when segments join vertices that share no mesh
// edge (they mark nothing), with their count and the first of them. Ids must
// be below the vertex count. Returns the count of segments skipped.
template <typename EdgeContainer>
size_t warn_unused_feature_edges(const tolv::mesh::s_polygon_mesh<3, 'T'>& mesh, const EdgeContainer& feature_edges,
                                 const std::string& file)
{
  const size_t pairs = static_cast<size_t>(feature_edges.size()) / 2;
  if (pairs == 0) {
    std::cerr << "-- [ WARNING ] feature-line file " << file << " holds no feature segment." << std::endl;
    return 0;
  }
  size_t unused = 0, first = 0;
  for (size_t i = 0; i < pairs; ++i)
    if (mesh.adj_verts_edge(feature_edges(2 * i), feature_edges(2 * i + 1)) == tolv::mesh::INVALID_ID && unused++ == 0)
      first = i;
  if (unused == 0) return 0;
  std::cerr << "-- [ WARNING ] feature-line file " << file << ": " << unused << " of " << pairs
            << " segments are not edges of the mesh and are skipped; the first joins vertices "
            << feature_edges(2 * first) << " and " << feature_edges(2 * first + 1) << "." << std::endl;
  return unused;
}

}  // namespace surf_feature
}  // namespace tolv
