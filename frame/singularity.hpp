#pragma once
#include <string>
// Edge jump types, vertex singularity types and global alignment of a face
// frame field on a triangle mesh.
//
// J[h] (one row per half-edge) is the jump type from face(h) to
// face(h xor 1): the frame of face(h), laid into the plane of the opposite
// face and multiplied by quad_rot[J[h]], best matches the opposite frame.
// J[h xor 1] = (4 - J[h]) mod 4; 5 marks an entry that is not set.
// The singularity type of a vertex is the sum of J[h xor 1] over its
// outgoing half-edges h, modulo 4 (0 regular, 1..3 singular).
//
// N is the 3 x nf matrix of unit face normals, F the 6 x nf face frame field.
// An operation given an N, F, G, J or edge type list too small for the mesh
// prints one line and returns 1 without touching its outputs.
#include <cstddef>
#include <cstdlib>
#include <vector>

#include "matrix/matrix.hpp"
#include "mesh/mesh_types.hpp"

namespace tolv {
namespace surf_frame {

// The failure codes of the operations below.
namespace singularity_code {
constexpr int short_inputs = 1;        // an N, F, G, J or edge type list too small for the mesh
constexpr int normals_or_types = 1;    // frame_verts_type: the normals or the types failed
constexpr int not_implemented = 359;   // calculate_verts_index
constexpr int no_faces = 28;           // global_alignment: a mesh without faces
constexpr int no_faces_nonortho = 75;  // global_alignment_with_nonortho_frame: a mesh without faces
}  // namespace singularity_code

// Jump types of the frames as stored; both half-edges of a boundary edge
// stay 5. Returns 0.
int calculate_edges_jump_type(const tri_mesh& mesh, const pelmora::matrix::matrix<double>& N,
                              const pelmora::matrix::matrix<double>& F, pelmora::matrix::matrix<size_t>& J);

// Jump types of possibly non-orthogonal, non-unit frames: unit copies of the
// two frames are compared; on a feature edge ('f') each face keeps the
// direction closer to the edge and rebuilds the other as its quarter turn
// about the normal. F is not changed. Returns 0.
int calculate_edges_jump_type_of_nonortho_frame(const tri_mesh& mesh, const pelmora::matrix::matrix<double>& N,
                                                const std::vector<char>& edge_type,
                                                const pelmora::matrix::matrix<double>& F,
                                                pelmora::matrix::matrix<size_t>& J);

// As above, and a half-edge whose opposite has no face gets the jump type
// from its face's frame to the boundary frame [t, n x t], t the unit edge
// vector from the head of the half-edge to its tail. Returns 0.
int calculate_edges_jump_type_of_nonortho_frame_considering_boundary(const tri_mesh& mesh,
                                                                     const pelmora::matrix::matrix<double>& N,
                                                                     const std::vector<char>& edge_type,
                                                                     const pelmora::matrix::matrix<double>& F,
                                                                     pelmora::matrix::matrix<size_t>& J);

// Singularity type of every vertex (nv x 1); boundary vertices get 0.
int calculate_verts_type_considering_boundary(const tri_mesh& mesh, const pelmora::matrix::matrix<size_t>& J,
                                              pelmora::matrix::matrix<size_t>& types);

// The same with 5 for boundary vertices.
int calculate_verts_type(const tri_mesh& mesh, const pelmora::matrix::matrix<size_t>& J,
                         pelmora::matrix::matrix<size_t>& types);

// Types of every vertex (nv x 1, boundary vertices 0) of the frames F as
// calculate_edges_jump_type_of_nonortho_frame matches them, no edge taken as
// a feature edge. Returns 0, or 1 when the normals or types fail.
int frame_verts_type(const tri_mesh& mesh, const pelmora::matrix::matrix<double>& F,
                     pelmora::matrix::matrix<size_t>& types);

// Interior singular vertices of the frames F, a half turn (type 2)
// counting twice: the irregular vertices a quad mesh needs. 0 when the
// types cannot be found.
size_t weighted_singular_vertices(const tri_mesh& mesh, const pelmora::matrix::matrix<double>& F);

// A field is taken as far from smooth when its weighted singular vertices,
// beyond the |4 chi| that a closed surface of Euler characteristic chi needs
// (a cube's eight corners; a surface with a boundary needs none), exceed this
// share of the mesh's vertices: the shared fields reach 18.5 % (a gear's
// teeth), the same fields with their faces in another order 32 to 50 %.
constexpr double far_from_smooth_share = 0.25;
// The weighted singular vertices beyond those the surface needs (as above).
inline double singular_beyond_needed(size_t singular, int chi, int boundary_loops)
{
  const double needed = boundary_loops == 0 ? 4.0 * std::abs(chi) : 0.0;
  return static_cast<double>(singular) - needed;
}
inline bool far_from_smooth(size_t singular, size_t verts, int chi, int boundary_loops)
{
  return singular_beyond_needed(singular, chi, boundary_loops) > far_from_smooth_share * static_cast<double>(verts);
}

// With the frames F far from smooth on mesh (a field of another mesh, or with
// its faces in another order): one warning line naming the count; true then.
bool warn_far_from_smooth(const tri_mesh& mesh, const pelmora::matrix::matrix<double>& F, const std::string& ff_file);

// Not implemented: prints so and returns 359, output untouched.
int calculate_verts_index(const tri_mesh& mesh, const pelmora::matrix::matrix<size_t>& J,
                          pelmora::matrix::matrix<double>& index);

// Turns every face frame of face 0's component by quarter turns so that it
// matches the face it was reached from in a breadth-first walk from face 0.
// values (2 x nf) holds one value per direction; its two values are
// exchanged where u and v change roles. Returns 0; 28 for a mesh without
// faces.
int global_alignment(const tri_mesh& mesh, const pelmora::matrix::matrix<double>& N, pelmora::matrix::matrix<double>& F,
                     pelmora::matrix::matrix<double>& values);

// The same walk for a non-orthogonal field F; the turns are decided by the
// field G (6 x nf, compared through unit copies adjusted on feature edges)
// and applied to both F and G. Returns 0; 75 for a mesh without faces.
int global_alignment_with_nonortho_frame(const tri_mesh& mesh, const pelmora::matrix::matrix<double>& N,
                                         const std::vector<char>& edge_type, pelmora::matrix::matrix<double>& F,
                                         pelmora::matrix::matrix<double>& G);

}  // namespace surf_frame
}  // namespace tolv
