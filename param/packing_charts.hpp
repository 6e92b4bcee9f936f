#pragma once
// Packing per-face charts into one cut mesh (param/cut_mesh.hpp).
//
// Every face carries its own corner parameters (local_uv, 2 x 3nf, column
// 3f + j for corner j of face f). Faces whose parameters meet seamlessly
// across their shared edges, up to a quarter turn and a translation, form
// groups; the group with the most faces (the lowest id on ties) is unfolded
// breadth first from its lowest-numbered face. A face reached across a
// seamless edge is turned by k' = the quarter turns that carry its edge
// vector onto the placed face's and shifted by the translation that joins
// the edge, rounded to integers: its chart parameters are R_k p + t with
// k = k' + k_f and t = round(R_f t' + t_f). Its two corners on the edge
// reuse the placed face's cut vertices and its third corner gets a new one,
// so only the tree of first visits joins faces; its frame becomes
// F (R_k)^T.
#include "matrix/matrix.hpp"
#include "psi/base_data.hpp"

namespace tolv {
namespace morse {

// cut_uv becomes 2 x nc, cut_faces 3 x nf (faces outside the packed group
// keep the resize's zeros: 0, 0, 0 for an empty matrix) and cut_ff the input
// frames ff (6 x nf) with the packed faces' frames turned into the chart.
// Prints one "@ <id> group faces number: <n>" line per group, the biggest
// group's id and "-- cut mesh verts: <nc>". 0; 1 after "-- [ ERROR ] very
// strange error! can not find the start face." (no face), or after "-- [
// ERROR ] the halfedge should be seamless." when an edge's two vectors differ
// by more than 1e-10 after the best quarter turn (outputs partly written); 1
// after one line when ff or local_uv does not fit the mesh; 1879 when the
// seamless edges cannot be typed.
int packing_charts_to_cutmesh(const tri_mesh& mesh, const dmat& ff, const dmat& local_uv, dmat& cut_uv,
                              idmat& cut_faces, dmat& cut_ff);

// The failure codes of packing_charts_to_cutmesh.
namespace packing_charts_code {
constexpr int misfit = 1;          // ff or local_uv do not fit the mesh
constexpr int transitions = 1879;  // the transition types
constexpr int no_start_face = 1;   // no start face is found
constexpr int not_seamless = 1;    // a half-edge to cross is not seamless
}  // namespace packing_charts_code

}  // namespace morse
}  // namespace tolv
