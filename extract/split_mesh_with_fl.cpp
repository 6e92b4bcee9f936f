/*
 * Cuts a triangle mesh open along feature edges by sorting face corners into classes. Each corner
 * starts as its own copy of its vertex. Corners of one vertex are joined across every interior
 * edge that is not a feature edge. All corners around a vertex whose ring has two or more boundary
 * gaps are joined into one class. The classes then become the cut vertices, numbered in corner
 * order, and the face ids, source vertices and positions are read off them.
 */
#include "extract/split_mesh_with_fl.hpp"

#include <unordered_set>

#include "mesh/surface_mesh_tolv.hpp"
#include "mesh/union_find_set.hpp"

namespace tolv {
namespace morse {

using tolv::mesh::INVALID_ID;

namespace {

// Corner id (3 f + k) of vertex v in face f.
size_t corner_of(const tolv::tri_mesh& mesh, size_t f, size_t v)
{
  const auto& F = *mesh.faces;
  // Returns INVALID_ID when v is not a corner of f; join below ignores such ids.
  for (size_t k = 0; k < 3; ++k)
    if (F(3 * f + k) == v) return 3 * f + k;
  return INVALID_ID;
}

}  // namespace

int split_mesh_with_fl(const tolv::tri_mesh& mesh, const std::vector<size_t>& feature_pairs,
                       std::vector<double>& coords, std::vector<size_t>& faces, std::vector<size_t>& vert_map)
{
  const size_t nf = mesh.faces_num, nc = 3 * nf;
  auto has_faces = [&](size_t e) {
    // An edge is interior only when both of its half-edges, 2e and 2e + 1, have a face; only
    // interior edges can be cut or glue corners.
    return mesh.halfedge_face[2 * e] != INVALID_ID && mesh.halfedge_face[2 * e + 1] != INVALID_ID;
  };
  std::unordered_set<size_t> cut_edges;
  // The i + 1 bound skips a trailing entry that has no partner.
  for (size_t i = 0; i + 1 < feature_pairs.size(); i += 2) {
    const size_t e = mesh.adj_verts_edge(feature_pairs[i], feature_pairs[i + 1]);
    if (e != INVALID_ID && has_faces(e)) cut_edges.insert(e);
  }

  tolv::union_find_set corners(nc);
  auto join = [&](size_t a, size_t b) {
    if (a != INVALID_ID && b != INVALID_ID) corners.set_union(a, b);
  };
  for (size_t e = 0; e < mesh.edges_num; ++e) {
    if (!has_faces(e) || cut_edges.count(e)) continue;
    const size_t a = mesh.halfedge_target[2 * e], b = mesh.halfedge_target[2 * e + 1];
    const size_t f = mesh.halfedge_face[2 * e], g = mesh.halfedge_face[2 * e + 1];
    // Both faces hold both ends of the shared edge, so each end's corner in f is joined with its
    // corner in g; repeated around the fan, this merges every corner that lies between two cut or
    // boundary edges.
    join(corner_of(mesh, f, a), corner_of(mesh, g, a));
    join(corner_of(mesh, f, b), corner_of(mesh, g, b));
  }

  // A vertex on two or more boundary gaps stays one vertex.
  std::vector<size_t> ring_faces;
  for (size_t v = 0; v < mesh.verts_num; ++v) {
    const size_t start = mesh.vert_halfedge[v];
    if (start == INVALID_ID) continue;
    ring_faces.clear();
    size_t gaps = 0, h = start;
    // The step cap ends a turn that never comes back to start.
    for (size_t steps = 0; steps < mesh.halfedges_num; ++steps) {
      if (mesh.halfedge_face[h] == INVALID_ID)
        ++gaps;
      else
        ring_faces.push_back(mesh.halfedge_face[h]);
      h = mesh.halfedge_prev[h] ^ 1;
      if (h == start) break;
    }
    if (gaps < 2 || ring_faces.empty()) continue;
    const size_t first = corner_of(mesh, ring_faces[0], v);
    for (size_t f : ring_faces) join(corner_of(mesh, f, v), first);
  }

  // Cut vertices numbered by the first corner of their class.
  std::vector<size_t> number(nc, INVALID_ID);
  faces.assign(nc, 0);
  size_t count = 0;
  // Ids follow the first corner of each class. Example: corners 0, 1 and 2 of face 0 lie in three
  // classes, and corner 3 shares corner 1's class; they get ids 0, 1, 2 and 1.
  for (size_t c = 0; c < nc; ++c) {
    const size_t r = corners.find(c);
    if (number[r] == INVALID_ID) number[r] = count++;
    faces[c] = number[r];
  }
  vert_map.assign(count, 0);
  const auto& F = *mesh.faces;
  // A class only ever joins corners of one vertex, so every corner of a class writes the same
  // source vertex.
  for (size_t c = 0; c < nc; ++c) vert_map[faces[c]] = F(c);
  coords.assign(3 * count, 0.0);
  const auto& V = *mesh.verts;
  for (size_t i = 0; i < count; ++i)
    for (size_t k = 0; k < 3; ++k) coords[3 * i + k] = V(k, vert_map[i]);
  return 0;
}

}  // namespace morse
}  // namespace tolv
