#pragma once
// Singular-region marking: which faces have an unusable parameterisation and,
// for every half-edge of the others, the exact quarter turn between the charts
// of its two faces. Also the carrying of frames and jump types from parent
// faces to the triangles of the re-meshed region, and three clean-ups of
// per-corner (u, v) values.
#include <cstddef>
#include <vector>

#include "mesh/mesh_types.hpp"

namespace tolv {
namespace morse {

// face_flag[f] = 1 when the (u, v) triangle of face f has a determinant below
// 1e-10 (folded or degenerate), else 0. Returns 0.
int cal_faces_flag(const dmat& cut_uv, const idmat& cut_faces, std::vector<char>& face_flag);

// A chart whose quads would be this many times shorter than the face's frame
// asks for is not a parameterisation the quads can follow: near a zero of the
// periodic field its phase winds round, and the lattice there gives quads a
// tenth of the size or less, packed so close that the region beside them
// cannot be meshed.
constexpr double compressed_chart_limit = 8;

// Flags (face_flag[f] = 1) every face not yet flagged whose (u, v) map,
// times the mean length of its two frame vectors (frames: 6 x faces), has a
// smallest singular value above compressed_chart_limit. Returns the count.
std::size_t flag_compressed_faces(const tri_mesh& mesh, const dmat& frames, const dmat& cut_uv, const idmat& cut_faces,
                                  std::vector<char>& face_flag);

// hedge_flag[h] = k (0..3) when the quarter turn R_k carries h's (u, v) vector
// in its own face exactly onto the same vector in its twin's face (on the
// boundary: the even half-edge's vector onto the positive u axis); 5 when no
// exact turn exists, a face of h is flagged, or h lies on an interior feature
// edge that is not a parameter line in both charts. Every face beside a 5 is
// then flagged (one spread, no more). 0, or 1 for a zero-length (u, v) edge.
int cal_hedges_flag(const tri_mesh& mesh, const dmat& cut_uv, const idmat& cut_faces, const idmat& feature_edges,
                    std::vector<char>& face_flag, std::vector<char>& hedge_flag);

// The failure code of cal_hedges_flag.
namespace hedges_flag_code {
constexpr int no_invalid_face = 1;  // an edge flagged for its invalid faces has none
}  // namespace hedges_flag_code

// Columns parent[i] of F (6 x nf), N (3 x nf) and L (6 x nf) into column i of
// the outputs. Prints "-- SR faces number: ". Returns 0.
int get_SR_info(const dmat& F, const dmat& N, const dmat& L, const std::vector<std::size_t>& parent, dmat& sr_F,
                dmat& sr_N, dmat& sr_L);

// Jump types (1 x region half-edges) of the region mesh from the jump types J
// of the parent mesh: 0 inside one parent face, the parents' jump across two
// neighbouring parents, 5 on the region boundary. Returns 0.
int get_SR_hedges_trans(const tri_mesh& mesh, const idmat& J, const tri_mesh& sr_mesh,
                        const std::vector<std::size_t>& parent, idmat& sr_J);

// Rounds every entry to the grid of the largest magnitude's power of two:
// x -> (x + s) - s with s = +-2^ceil(log2 max|x|). An all-zero matrix is left
// as it is. Returns 0.
int truncate_precision_only_with_coords(dmat& M);

// B (2 x 1) becomes R_k A + t, the image of A (2 x 1) under the quarter turn
// and integer translation (t rounded from B - R_k A) nearest to B. Returns 0.
int get_best_rot_trans(const dmat& A, dmat& B);

// Makes the per-corner (u, v) values (two per position of F) of every vertex
// equal to the first one's image under its best turn and translation. 0, or 1
// after "-- [ ERROR ] uv is not compatible with mesh." for a size mismatch.
int clean_coords(const tri_mesh& mesh, const idmat& F, dmat& uv);

// The failure code of clean_coords.
namespace clean_coords_code {
constexpr int misfit = 1;  // uv does not fit the faces
}  // namespace clean_coords_code

}  // namespace morse
}  // namespace tolv
