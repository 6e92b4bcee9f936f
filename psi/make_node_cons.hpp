#pragma once
// Node constraints along a path: a node constraint file (read by the psi
// solver through its option node_cons) that makes the periodic field swing
// between +1 and -1 a chosen number of times along the shortest path between
// two vertices.
#include <boost/property_tree/ptree.hpp>

namespace tolv {
namespace morse {

// The program. Options (each "<name>.value"): in_mesh (triangle mesh, OFF or
// OBJ), node_num (N >= 1, default 10, also when the text is not an unsigned
// integer), node_start and node_end (vertex ids, required), out_cons (the
// file to write; the drawing goes to out_cons + "cc.vtk").
//
// The path is the shortest one from node_start to node_end over the directed
// arcs a -> b of the faces' sides, listed from the end vertex. With s_i its
// arc length from the end and L the whole length, vertex v = path[i] gets
// psi component 4v held at cos((s_i / L) (N - 1) pi) and 4v + 3 held at 0:
// the file holds 2n, then the n pairs "4v c_i" and "4v+3 0" in path order.
// The drawing shows the path with c_i per vertex.
//
// Returns 0; 29 when the mesh cannot be read or is not a triangle mesh, 33
// when node_num is 0, 35 when node_start or node_end is not a vertex of the
// mesh, 36 when they are equal or the path between them has zero length, 37
// when no path leads from node_start to node_end, 1 when out_cons cannot be
// opened or written, 95 when the drawing fails (the constraint file stays).
int make_node_cons(boost::property_tree::ptree& pt);

// The failure codes of the program "make_node_cons".
namespace node_cons_code {
constexpr int options = 33;        // the options
constexpr int read_mesh = 29;      // the mesh
constexpr int vertex_range = 35;   // a start or end vertex out of range
constexpr int no_path = 36;        // no path between the vertices
constexpr int shortest_path = 37;  // the shortest-path search
constexpr int write_cons = 1;      // writing out_cons
constexpr int write_vtk = 95;      // writing the VTK file
}  // namespace node_cons_code
}  // namespace morse
}  // namespace tolv
