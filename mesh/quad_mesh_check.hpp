#pragma once
// The check every program runs on a quad mesh before writing it: the mesh
// must hold a quad, every edge must be shared by at most two quads that run
// it in opposite directions, and the quads at every vertex must form one fan
// (an oriented manifold).
#include <cstddef>
#include <string>

#include "mesh/mesh_types.hpp"

namespace tolv {
namespace mesh {

// The edges of a face list (k ids per column, k = faces.rows()) that more
// than two faces share or that two faces run the same way: how many, and the
// first of them in (smaller id, larger id) order with its number of faces.
struct edge_defects {
  std::size_t count = 0, a = 0, b = 0, faces = 0;
};
edge_defects find_edge_defects(const idmat& faces);

// The vertices of a face list whose faces form more than one fan (faces
// joined through the edges at the vertex): how many, and the first such
// vertex with its number of fans. Meant for a list without edge defects.
struct vertex_defects {
  std::size_t count = 0, vertex = 0, fans = 0;
};
vertex_defects find_vertex_defects(const idmat& faces);

namespace check_quad_mesh_code {
constexpr int no_quad = 1;       // no quad is left
constexpr int not_manifold = 2;  // an edge or a vertex where the quads are not manifold
}  // namespace check_quad_mesh_code

// 0 when the quads (4 x m) may be written to `file`; otherwise one line on
// the error stream naming the defect, the first bad edge, the number of such
// edges and the file, which is not written: 1 no quad, 2 an edge in more
// than two quads or run the same way by two, or a vertex where several fans
// of quads meet.
int check_quad_mesh_output(const idmat& quads, const std::string& file);

}  // namespace mesh
}  // namespace tolv
