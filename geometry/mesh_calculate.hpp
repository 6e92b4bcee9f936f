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

// The failure codes of this header's operations; each is 1.
namespace mesh_calculate_code {
constexpr int no_normal = 1;      // a face without a normal (zero area)
constexpr int bad_id = 1;         // a vertex id out of range
constexpr int no_face = 1;        // an edge without a face
constexpr int no_frame = 1;       // a local frame axis too short
constexpr int bad_face_size = 1;  // a face size the operation does not take
constexpr int bad_seed = 1;       // a search seed out of range, or label 0
constexpr int not_a_mesh = 1;     // the triangles do not form a mesh
constexpr int not_manifold = 1;   // a vertex where several fans meet
}  // namespace mesh_calculate_code

// ---- Normals, areas and local frames --------------------------------------
//
// Face normals are 3 x nf unit columns oriented by the face's vertex order;
// local frames are 6 x nf: a unit tangent u (rows 0-2, along the face's first
// side) and v = n x u (rows 3-5), so that (u, v, n) is right-handed.

// Unit normal of the triangle a, b, c into n; returns 1 with n = 0 when the
// cross product is shorter than eps.
int calculate_face_normal(const double* a, const double* b, const double* c, double* n, double eps);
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
int calculate_vertex_normal(const halfedge_mesh& mesh, const dmat& face_normals, dmat& vert_normals);
// Normalised sums of the normals of the one or two faces of each edge; an
// edge with opposite face normals gets a zero column and a warning; an edge
// without any face fails.
int calculate_edge_normal(const halfedge_mesh& mesh, const dmat& face_normals, dmat& edge_normals);

// Local frames from the given face normals: u along the first side (the
// second side when the first is shorter than the mesh tolerance).
int define_face_local_crossframe(const halfedge_mesh& mesh, const dmat& face_normals, dmat& frames);
// The same with the face normals computed first.
int define_face_local_crossframe(const halfedge_mesh& mesh, dmat& frames);

// ---- Boundaries, components and topology -----------------------------------
//
// A face list is read as one flat list in storage order: with valence k, face
// i owns the ids at k i .. k i + k - 1 (an incomplete last face is ignored).
// Every pairing uses ordered containers, so outputs follow key order or
// ascending ids. Progress and diagnostics go to the standard output.

// The boundary sides of a face list of valence k: each directed side (a, b)
// without its reverse (b, a), written reversed as the column (b, a), in key
// order of (a, b). Warns when a directed side occurs more than once. Returns
// 1 for k = 0 (B untouched).
int extract_regular_surfmesh_boundary(const idmat& faces, std::size_t k, idmat& boundary);

// Drops every face that shares a directed side with another face, keeping
// the others in order. Returns 1 for k < 3 (faces untouched).
int check_and_repair_reg_surf_nonmanifold(std::size_t k, idmat& faces);

// chi = V - E + F of a list of faces of k corners each (V counts the ids that
// occur) and the number of boundary loops (components of the graph of edges
// with one face). An empty list gives 0 and 0. Returns 0 (1 for k < 3).
int cal_mesh_Euler_charac(const idmat& faces, std::size_t k, int& chi, int& boundary_loops);
// The same for a triangle list.
int cal_mesh_Euler_charac(const idmat& tris, int& chi, int& boundary_loops);
// (2 - chi - loops) / 2, truncated toward zero; 0 for an empty list.
int cal_mesh_genus(const idmat& tris);

// Checks that the rotation of outgoing half-edges around every vertex reaches
// every face the vertex is a corner of; it does not where several closed fans
// meet at one vertex (a non-manifold vertex), and whatever walks around such
// a vertex misses the other fans. Returns 0, or 1 after one error line naming
// the first such vertex.
int check_vertex_fans(const halfedge_mesh& mesh);

// Checks that no vertex starts more than one boundary half-edge, which it
// does where several fans with a boundary meet (two triangles touching at a
// corner). Returns 0, or 1 after one line naming the first such vertex and
// their count.
int check_open_fans(const halfedge_mesh& mesh);

// Labels with `label` every face reached from `seed` through shared edges
// whose label is 0 (the labels vector, grown to the face count if shorter,
// is read and written). Returns 0, or 1 for a seed out of range or label 0.
int search_mesh_along_faces(const halfedge_mesh& mesh, std::size_t seed, std::size_t label,
                            std::vector<std::size_t>& labels);
// Face components numbered from 1 in the order of their smallest face; returns
// their count.
std::size_t mesh_multiple_components(const halfedge_mesh& mesh, std::vector<std::size_t>& labels);
// The faces of each component, ascending; returns the count. Lists already
// in the output are kept and appended to; callers pass an empty one.
std::size_t mesh_multiple_components(const halfedge_mesh& mesh, std::vector<std::vector<std::size_t>>& components);
// The triangles (input ids, 3 x n each) of every face component of the mesh
// built from verts and tris. Returns 0, or 1 with no components when the
// triangles do not form a half-edge mesh.
int extract_multiple_bound(const dmat& verts, const idmat& tris, std::vector<idmat>& components);

// The vertex counterparts: components through edges, isolated vertices
// forming their own; analysis_mesh_groups prints the group sizes.
int bfs_mesh(const halfedge_mesh& mesh, std::size_t seed, std::size_t label, std::vector<std::size_t>& labels);
int analysis_mesh_groups(const halfedge_mesh& mesh, std::size_t& groups, std::vector<std::size_t>& labels);

// Compacts the vertex matrix to the vertices the faces use, keeping their
// order, and renumbers the faces in place (or into new_tris, 3 x nf, with
// old_ids[i] the old id of new vertex i). Returns 1 with nothing changed when
// an id is not below the vertex count.
int mesh_verts_clear(const dmat& verts, idmat& faces, dmat& new_verts);
int mesh_verts_clear(const dmat& verts, const idmat& tris, dmat& new_verts, idmat& new_tris,
                     std::vector<std::size_t>& old_ids);

// The ids (ascending, n x 1) of every edge at a vertex reached from v through
// vertices closer to v than distance (strictly); v itself is always expanded.
// Returns 0, or 1 for v out of range.
int find_vert_adj_edge(const halfedge_mesh& mesh, std::size_t v, double distance, idmat& edges);

}  // namespace mesh
}  // namespace tolv
