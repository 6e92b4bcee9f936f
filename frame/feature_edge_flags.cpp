/*
 * Marks the mesh edges named by a flat list of vertex ids read two at a time. A trailing odd
 * entry, an out-of-range vertex, or an edge lookup giving an id not below edges_num is skipped.
 */
#include "frame/feature_edge_flags.hpp"

#include "mesh/surface_mesh_tolv.hpp"

namespace tolv {
namespace surf_frame {

std::vector<char> feature_edge_flags(const tri_mesh& mesh, const pelmora::matrix::matrix<std::size_t>* pairs)
{
  std::vector<char> flags(mesh.edges_num, 0);
  if (pairs == nullptr) return flags;
  for (long i = 0; i + 1 < pairs->size(); i += 2) {
    const std::size_t a = (*pairs)(i), b = (*pairs)(i + 1);
    if (a >= mesh.verts_num || b >= mesh.verts_num) continue;
    const std::size_t e = mesh.adj_verts_edge(a, b);
    if (e < flags.size()) flags[e] = 1;
  }
  return flags;
}

}  // namespace surf_frame
}  // namespace tolv
