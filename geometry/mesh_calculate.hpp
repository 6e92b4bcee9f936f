#pragma once
// Geometry and combinatorics of surface meshes: face, vertex and edge
// normals, triangle areas, per-face local frames; boundaries, components,
// Euler characteristic and genus, vertex compaction and edges near a vertex.
//
// Meshes are taken by reference, inputs by const reference; results go into
// reference parameters that the callee resizes. Operations return 0 on
// success and 1 (after one message) on failure unless stated otherwise.
#include <cstddef>
#include <vector>

#include "matrix/matrix.hpp"
#include "mesh/surface_mesh_tolv.hpp"

namespace tolv {
namespace mesh {

using dmat = pelmora::matrix::matrix<double>;
using idmat = pelmora::matrix::matrix<std::size_t>;

// ---- Normals, areas and local frames --------------------------------------
//
// Face normals are 3 x nf unit columns oriented by the face's vertex order;
// local frames are 6 x nf: a unit tangent u (rows 0-2, along the face's first
// side) and v = n x u (rows 3-5), so that (u, v, n) is right-handed.

// Unit normal of the triangle a, b, c into n; returns 1 with n = 0 when the
// cross product is shorter than eps.
int calculate_face_normal(const double* a, const double* b, const double* c, double* n,
                          double eps);
// Area of the triangle a, b, c.
double calculate_face_area(const double* a, const double* b, const double* c);

// Unit face normals of a mesh; fails (report on the standard output) at the
// first face whose normal is not of unit length (a degenerate face).
int calculate_face_normal(const halfedge_mesh& mesh, dmat& normals);
// Unit normals of the triangles of a vertex matrix (3 x nv) and an id list
// read as consecutive triples; fails on a triangle with a cross product
// shorter than 1e-10 or a vertex id out of range.
int calculate_face_normal(const dmat& verts, const idmat& tris, dmat& normals);

// Normalised unweighted sums of the normals of the faces around each vertex;
// a vertex without faces (or with a vanishing sum) gets a zero column.
int calculate_vertex_normal(const halfedge_mesh& mesh, const dmat& face_normals,
                            dmat& vert_normals);
// Normalised sums of the normals of the one or two faces of each edge; an
// edge with opposite face normals gets a zero column and a warning; an edge
// without any face fails.
int calculate_edge_normal(const halfedge_mesh& mesh, const dmat& face_normals,
                          dmat& edge_normals);

// Local frames from the given face normals: u along the first side (the
// second side when the first is shorter than the mesh tolerance).
int define_face_local_crossframe(const halfedge_mesh& mesh, const dmat& face_normals,
                                 dmat& frames);
// The same with the face normals computed first.
int define_face_local_crossframe(const halfedge_mesh& mesh, dmat& frames);

}  // namespace mesh
}  // namespace tolv
