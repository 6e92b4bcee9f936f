#pragma once
// The seam of a cut mesh as the integer-grid library takes it, and the cut
// mesh of a shared field pair, for the real-data tests of that library.
#include <memory>
#include <string>
#include <vector>

#include "mesh/mesh_types.hpp"
#include "param/cut_mesh.hpp"
#include "param/cutmesh_validity.hpp"
#include "param/global_mst_param.hpp"
#include "param/seam_residuals.hpp"
#include "tests/support/solved_field.hpp"

namespace param_test {

// Seam edges with the transition type of the half-edge whose face holds
// side 0 (the twin's type is (4 − k) mod 4).
struct typed_seam {
  std::vector<tolv::morse::cut_edge> edges;
  std::vector<size_t> types;
};

// Every interior edge whose two faces use different cut vertices at either
// end: side 0 (e0, e2) in the face of the edge's even half-edge h, side 1
// (e1, e3) in its twin's, e0 and e1 the copies of h's source; the type is
// he_types[h] (5: none).
inline typed_seam seam_of(const tolv::tri_mesh& mesh, const tolv::idmat& cut_faces, const std::vector<char>& he_types)
{
  const tolv::idmat& faces = *mesh.faces;
  typed_seam seam;
  for (size_t h = 0; h < mesh.halfedges_num; h += 2) {
    const size_t F = mesh.halfedge_face[h], G = mesh.halfedge_face[h + 1];
    if (F == tolv::mesh::INVALID_ID || G == tolv::mesh::INVALID_ID) continue;
    const size_t s = mesh.halfedge_target[h + 1], t = mesh.halfedge_target[h];
    const tolv::morse::cut_edge e = {tolv::morse::mesh_to_cutmesh_vid(faces, cut_faces, F, s),
                                     tolv::morse::mesh_to_cutmesh_vid(faces, cut_faces, G, s),
                                     tolv::morse::mesh_to_cutmesh_vid(faces, cut_faces, F, t),
                                     tolv::morse::mesh_to_cutmesh_vid(faces, cut_faces, G, t)};
    if (e[0] == e[1] && e[2] == e[3]) continue;
    seam.edges.push_back(e);
    seam.types.push_back(size_t(he_types[h]));
  }
  return seam;
}

// The spanning-tree cut mesh of a solved shared field; code 0 on success,
// else the failing step's streams.
struct cut_mesh_run {
  tess_test::solved_field field;
  tolv::dmat cut_uv, X;
  tolv::idmat cut_faces;
};

inline tess_test::captured make_cut_mesh(const std::string& mesh_file, const std::string& ff_file, cut_mesh_run& run)
{
  tess_test::captured log = tess_test::solve_field(mesh_file, ff_file, run.field);
  if (log.code != 0) return log;
  tess_test::solved_field& s = run.field;
  tess_test::capture(
      [&] { return tolv::morse::global_mst_param(s.pt, *s.mesh, s.fl, s.ff, s.uv, run.cut_uv, run.cut_faces, run.X); },
      log);
  return log;
}

}  // namespace param_test
