#pragma once
// Building a cut mesh (param/cut_mesh.hpp) region by region from per-face
// corner parameters.
//
// Face flags, one signed char per face: not above 0 a face not yet built; 1
// a face set aside for the singular region; 2 built by the flat-region
// growth; 3 built by the singular-region growth.
//
// The cut mesh under construction: the cut-vertex parameters as (u, v)
// pairs (cut vertex i at 2i, 2i + 1) and cut_faces (3 x nf), sized by the
// caller.
#include <cstddef>
#include <unordered_set>
#include <vector>

#include "matrix/matrix.hpp"
#include "psi/base_data.hpp"

namespace tolv {
namespace morse {

// The failure codes of the functions below.
namespace region_param_code {
constexpr int misfit = 1;        // the inputs do not fit the mesh
constexpr int no_flat_face = 1;  // no face in flat regions
constexpr int unplaceable = 1;   // a corner cannot be placed
}  // namespace region_param_code

// Flat-region growth over local_uv (six numbers per face: (u, v) of corner j
// of face f at 6f + 2j): empties params, then every face not above 0, in
// increasing order, starts a chart with three new cut vertices and flag 2,
// and the chart grows breadth first across edges to faces not yet built
// whose parameters at both ends of the edge lie strictly within 1 % of the
// edge's chart length of the placed face's. A joining face reuses the two
// cut vertices of the edge and adds one for its third corner; nothing is
// turned or shifted. 0; 1 after one line when local_uv, flags or cut_faces
// does not fit the mesh.
int construct_flat_region_param(const tri_mesh& mesh, const std::vector<double>& local_uv, std::vector<char>& flags,
                                std::vector<double>& params, idmat& cut_faces);

// Singular-region growth from the seed faces (their cut_faces columns and
// face_rot entries set by the caller, flag 2 expected) into the faces whose
// flag is not above 1, smallest energy first (a heap of (energy, face)):
// each face entered gets flag 3, face_rot = face_rot of the face it is
// reached from plus the jump type of the crossed half-edge (mod 4), the two
// cut vertices of that edge and one new cut vertex for its third corner,
// placed by cal_best_face_uv_with_one_edge_fix from the vertex's uv. New cut
// vertices are numbered after those in params. Prints "-- cut verts number:
// <n>". 0; 1 after "-- [ ERROR ] There is no face in flat regions." without
// seeds, 1 when a fit fails (the cut mesh partly extended), 1 after one line
// when the inputs do not fit the mesh or a seed's cut vertex is not in
// params.
int construct_sing_region_param(const tri_mesh& mesh, const dmat& uv, vert_face_align vf_ref, const idmat& J,
                                const dmat& duv, const std::vector<size_t>& ref_halfedges, const dmat& energy,
                                idmat& face_rot, const std::unordered_set<size_t>& seeds, std::vector<char>& flags,
                                std::vector<double>& params, idmat& cut_faces);

}  // namespace morse
}  // namespace tolv
