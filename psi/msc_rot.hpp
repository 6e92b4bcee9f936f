#pragma once
// Parameter offsets and 4 x 4 psi transitions of half-edges and edges.
//
// The offset (du, dv) of a half-edge is its 3-D vector in the basis of its
// face's two frame directions: e ~ du F_f(:,0) + dv F_f(:,1). The transition
// of half-edge h (face f, origin a, target b) is
//
//   T_h = align_rot(vf_ref(b, f)) psi_rot(du, dv) align_rot(-vf_ref(a, f)),
//
// so psi_b = T_h psi_a for an exact field whose psi of a vertex is taken in
// the frame of its reference face (base_data.hpp). A transition set is a
// 16 x m matrix, one column per half-edge (m = 2 ne) or edge (m = ne), each
// column a 4 x 4 matrix stored column by column.
//
// Results are resized only when their element count differs from the
// required one (a new matrix is zero-filled). A face whose frame matrix
// cannot be inverted (|det| < 1e-15) gets offset 0 on its half-edges (an
// edge: offset 0); such faces and edges are counted and reported in one
// warning line.
#include <cstddef>
#include <functional>
#include <vector>

#include "matrix/matrix.hpp"
#include "psi/base_data.hpp"

namespace tolv {
namespace morse {

// The failure codes of the offsets and transitions below; each is 1.
namespace msc_rot_code {
constexpr int singular_frame = 1;  // a face's frame singular in its plane
constexpr int local_frames = 1;    // the local frames
constexpr int face_normals = 1;    // the face normals
constexpr int no_alignment = 1;    // a half-edge or edge end without reference alignment
}  // namespace msc_rot_code

// Offsets of every half-edge with a face (2 x 2ne; faceless columns are not
// written), from the local face frames L (6 x nf) and the frame field F.
// Returns 0; 1 when a face's frame is singular in its plane (its offsets are
// then 0).
int build_half_edges_duv(const tri_mesh& mesh, const dmat& L, const dmat& F, dmat& duv);
// The same with L from the normals N; 1 when L cannot be built. edge_type is
// not read.
int build_half_edges_duv(const tri_mesh& mesh, const std::vector<char>& edge_type, const dmat& N, const dmat& F,
                         dmat& duv);
// The same with N computed from the mesh; 1 when it cannot be.
int build_half_edges_duv(const tri_mesh& mesh, const std::vector<char>& edge_type, const dmat& F, dmat& duv);

// The transition of half-edge h with offset duv (2 x 1) into out (4 x 4);
// 0, or 1 (out untouched) when vf_ref has no entry for an end of h in h's
// face.
int cal_half_edges_rot(const tri_mesh& mesh, const vert_face_align& vf_ref, size_t h, const dmat& duv, dmat& out);

// Transitions of all half-edges (16 x 2ne) in parallel; a half-edge without
// a face takes its twin's matrix unchanged (not transposed). 0; 1 after one
// error line when some half-edge with a face has no vf_ref entry for an end
// (its column is then left as it was).
int build_half_edges_rot(const tri_mesh& mesh, const dmat& duv, const vert_face_align& vf_ref, dmat& out);

// What a half-edge's transition is made of, in 40 of its 128 bytes:
// psi of its offset and the quarter turns of its two ends. turn_transition
// makes the 4 x 4 matrix of build_half_edges_rot from it, the same bits.
struct half_edge_turn {
  double p[4] = {0, 0, 0, 0};
  unsigned char ka = 0, kb = 0;
};
void turn_transition(const half_edge_turn& turn, double* out);
// The transition as the product of the turns and psi_rot_of(p) (what
// turn_transition must equal, the bits of -0 entries included).
void transition_from_psi(size_t ka, size_t kb, const double* p, double* out);
// The turns of all half-edges (2ne), those without a face their twin's, as
// build_half_edges_rot takes them: 0, or 1 after its error line.
int build_half_edges_turns(const tri_mesh& mesh, const dmat& duv, const vert_face_align& vf_ref,
                           std::vector<half_edge_turn>& out);

// Edge offsets (2 x ne) along each edge's reference half-edge (2e, or
// 2e + 1 when 2e has no face), in a blend of the frames of the two faces:
// the reference face J0's frame weighted by the other face K's area and K's
// frame (turned by the jump type of the other half-edge, and on a
// non-feature edge rotated into J0's plane) weighted by J0's area. On a
// feature edge only the direction most nearly along the edge is blended
// ("-- [ WARNING ] The frame does not align feature." when that direction
// is more than 60 degrees off the edge). 0; 1 when the local frames cannot
// be built from N.
int build_edges_duv(const tri_mesh& mesh, const idmat& J, const std::vector<char>& edge_type, const dmat& N,
                    const dmat& F, dmat& duv, std::vector<size_t>& ref_halfedges);
// The same with N computed from the mesh; 1 when it cannot be.
int build_edges_duv(const tri_mesh& mesh, const idmat& J, const std::vector<char>& edge_type, const dmat& F, dmat& duv,
                    std::vector<size_t>& ref_halfedges);
// Older form: the mean of the offsets measured in the two faces' own frames
// (K's turned by the jump type), no area weights. 0; 1 when the local
// frames cannot be built.
int build_edges_duv_old_with_grad_interpolation(const tri_mesh& mesh, const idmat& J, const dmat& F, dmat& duv,
                                                std::vector<size_t>& ref_halfedges);

// The walk behind the edge transitions: per edge i, its offset duv(:, i)
// as seen from its reference half-edge, negated when that half-edge runs
// from the larger end vertex l to the smaller s, and the reference turns ks
// and kl (vf_ref of s and l in the reference half-edge's face, mod 4) go to
// visit(i, du, dv, ks, kl). 0; 1 after one line naming op for inputs
// shorter than the mesh or at the first edge without a vf_ref entry
// (earlier edges visited).
int walk_edge_offsets(const tri_mesh& mesh, const dmat& duv, const std::vector<size_t>& ref_halfedges,
                      const vert_face_align& vf_ref, const char* op,
                      const std::function<void(size_t, double, double, size_t, size_t)>& visit);

// Edge transitions (16 x ne) carrying psi of the smaller end vertex s into
// the frame of the larger end l, in the reference half-edge's face f:
// align_rot(vf_ref(l, f)) psi_rot(+-duv) align_rot(-vf_ref(s, f)), the
// offset negated when the reference half-edge runs from l to s. 0; 1 at the
// first edge without a vf_ref entry (earlier columns written).
int build_edges_rot(const tri_mesh& mesh, const dmat& duv, const std::vector<size_t>& ref_halfedges,
                    const vert_face_align& vf_ref, dmat& out);

}  // namespace morse
}  // namespace tolv
