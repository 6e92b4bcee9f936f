#pragma once
// Curvature of triangle surface meshes: per-vertex curvature tensors,
// principal curvatures and directions (edge shape operators or a
// least-squares fit), and their transfer to faces.
//
// Results are resized by the callee (after its last point of failure):
//   vert_tensor 9 x nv  the 3 x 3 tensor of each vertex, column-major
//   vert_curv   2 x nv  the two principal curvatures of each vertex
//   vert_dir    6 x nv  unit directions of row 0 (rows 0-2) and row 1 (3-5)
//   face_curv   2 x nf  the two curvature values of each face
//   face_dir    6 x nf  a unit first direction d and Fn x d
// With faces oriented consistently, a surface bending away from its normals
// (a sphere with outward normals) has positive curvature. Progress and most
// errors go to the standard output.
#include "matrix/matrix.hpp"
#include "mesh/surface_mesh_tolv.hpp"

namespace tolv {
namespace mesh {

// The failure codes of the curvature functions below.
namespace vert_curvature_code {
constexpr int tensor_face_normals = 333;    // calculate_vert_curvature_tensor: face normals
constexpr int tensor_vertex_normals = 334;  // calculate_vert_curvature_tensor: vertex normals
constexpr int tensor_edge_normals = 335;    // calculate_vert_curvature_tensor: edge normals
constexpr int tensors = 402;                // calculate_vert_curvature: the tensors
constexpr int ls_face_normals = 950;        // calculate_vert_curvature_tensor_with_ls: face normals
constexpr int ls_vertex_normals = 951;      // calculate_vert_curvature_tensor_with_ls: vertex normals
constexpr int face_face_normals = 449;      // calculate_face_curvature: face normals
constexpr int face_vertex_normals = 450;    // calculate_face_curvature: vertex normals
constexpr int ls_curvature = 491;           // calculate_face_curvature: the least-squares vertex curvature
constexpr int face_transfer = 492;          // calculate_face_curvature: the transfer to the faces
constexpr int short_length = 1;             // an edge, frame axis or projection too short
constexpr int short_inputs = 1;             // calculate_face_curvature: vertex inputs too short
}  // namespace vert_curvature_code

// Every interior edge contributes the rank-one tensor w t t^T across it
// (w = +-2 |e| sin(theta / 2), signed by convexity, theta the dihedral
// turn); each vertex sums, weighted by edge normal . vertex normal, the
// tensors of the edges within three average edge lengths, times 0.5 (no area
// division). Returns 0; 333, 334, 335 when the face, vertex or edge normals
// fail; 1 for an interior edge shorter than 1e-15.
int calculate_vert_curvature_tensor(const s_polygon_mesh<3, 'T'>& mesh, pelmora::matrix::matrix<double>& vert_tensor);

// The two eigenpairs of one symmetric 3 x 3 tensor (column-major) that are
// not the one of smallest magnitude (the normal direction; among equal
// magnitudes the lower index is dropped): curv[0] the larger kept value,
// curv[1] the other; dir[0..2] and dir[3..5] their unit eigenvectors. A
// tensor with a non-finite entry gives NaN values and directions.
void tensor_principal_curvature(const double* tensor, double* curv, double* dir);

// Principal curvatures (larger first) and directions from the edge shape
// operator tensors. Returns 0, or 402 when the tensors fail.
int calculate_vert_curvature(const s_polygon_mesh<3, 'T'>& mesh, pelmora::matrix::matrix<double>& vert_curv,
                             pelmora::matrix::matrix<double>& vert_dir);

// Least-squares principal curvatures (smaller first) and directions: in a
// tangent frame (x, y) of each interior vertex, a symmetric 2 x 2 tensor
// fitted to the normal curvatures along its one-ring edges and to twice the
// cotangent mean curvature (over the vertex's mixed Voronoi area) as its
// trace. Boundary vertices and vertices in
// no face get (0, 0) and their frame axes (world x and y for the latter); a
// singular fit takes the minimum-norm least-squares tensor. Returns 0; 950,
// 951 when the face or vertex normals fail; 1 for a frame axis, a one-ring
// edge or its tangent projection shorter than 1e-10.
int calculate_vert_curvature_tensor_with_ls(const s_polygon_mesh<3, 'T'>& mesh,
                                            pelmora::matrix::matrix<double>& vert_curv,
                                            pelmora::matrix::matrix<double>& vert_dir);

// Face values: the sum of the values of the face's interior corners divided
// by 3; first direction: the sum of their row-0 directions, each rotated from
// the vertex normal onto the face normal, normalised (the face's first side
// when the sum vanishes). vert_curv needs 2 rows and vert_dir 3 rows, both
// with a column per vertex. Returns 0; 449, 450 when the face or vertex
// normals fail; 1 for short inputs (nothing written) or a face whose fallback
// side is shorter than 1e-15 (earlier faces written).
int calculate_face_curvature(const s_polygon_mesh<3, 'T'>& mesh, const pelmora::matrix::matrix<double>& vert_curv,
                             const pelmora::matrix::matrix<double>& vert_dir,
                             pelmora::matrix::matrix<double>& face_curv, pelmora::matrix::matrix<double>& face_dir);

// The face curvature of the least-squares vertex curvature. Returns 0; 491
// when the vertex curvature fails, 492 when the face transfer fails.
int calculate_face_curvature(const s_polygon_mesh<3, 'T'>& mesh, pelmora::matrix::matrix<double>& face_curv,
                             pelmora::matrix::matrix<double>& face_dir);

}  // namespace mesh
}  // namespace tolv
