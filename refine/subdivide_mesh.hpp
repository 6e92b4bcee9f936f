#pragma once
// Uniform and face-set subdivision of a triangle mesh that carries a face
// frame field, every child taking its parent's frame:
// - split_faces_1to4 / subdivide_mesh: every triangle into four at its edge
//   midpoints (the program "subdivide_mesh" of tessaline-tools);
// - subdivide_mesh_with_faces: listed triangles into three at their centroid;
// - truncate_coord3d: snapping a point's coordinates to the spacing of
//   doubles near a value.
#include <boost/property_tree/ptree.hpp>

#include <cstddef>
#include <vector>

#include "refine/refine_types.hpp"

namespace tolv {
namespace morse {

// The 1 -> 4 split of the triangles faces (three ids per face) over verts
// (x, y, z per vertex). Edges are numbered in increasing (smaller id, larger
// id) order and edge e owns the midpoint nv + e; face j becomes 4j (t0, m0,
// m2), 4j + 1 (t1, m1, m0), 4j + 2 (t2, m2, m1), 4j + 3 (m0, m1, m2), m0, m1,
// m2 the midpoints of (t0, t1), (t1, t2), (t2, t0). frames (6 x nf, or empty)
// give out_frames four copies of each column. Ids must be below nv. The
// outputs may be the inputs themselves.
void split_faces_1to4(const std::vector<double>& verts, const std::vector<size_t>& faces, const dmat& frames,
                      std::vector<double>& out_verts, std::vector<size_t>& out_faces, dmat& out_frames);

// The program "subdivide_mesh": in_mesh and in_ff (n_sym 4, one frame per
// face) to out_mesh and out_ff. Returns 0; 1488 unreadable mesh; 1 a face
// that is not a triangle or an id beyond the vertices; 1495 unreadable frame
// file, n_sym other than 4 or a frame count other than the face count; 1547
// / 1549 writing out_mesh / out_ff failed.
int subdivide_mesh(boost::property_tree::ptree& pt);

// Splits the listed faces of mesh at their centroids: the i-th listed face f
// keeps (q0, q1, c) and adds nf + 2i (c, q1, q2) and nf + 2i + 1 (c, q2, q0),
// c = nv + i; the children take f's frame. Corners are read from the mesh, so
// a face listed twice is split again from its original corners. Returns 0.
int subdivide_mesh_with_faces(const tri_mesh& mesh, const dmat& frames, const std::vector<size_t>& face_list,
                              dmat& out_verts, idmat& out_faces, dmat& out_frames);

// Each coordinate c of p becomes (c + x) - x when positive, else (c - x) + x:
// rounded to the spacing of doubles near x.
void truncate_coord3d(double x, double p[3]);

// The failure codes of the program "subdivide_mesh".
namespace subdivide_code {
constexpr int not_triangles = 1;    // a face is not a triangle
constexpr int bad_vertex_id = 1;    // an id beyond the vertices
constexpr int read_mesh = 1488;     // the mesh
constexpr int read_frames = 1495;   // the frame field
constexpr int write_mesh = 1547;    // writing out_mesh
constexpr int write_frames = 1549;  // writing out_ff
}  // namespace subdivide_code
}  // namespace morse
}  // namespace tolv
