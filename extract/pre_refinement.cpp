/*
 * Runs the region subdivision over the whole mesh and repackages its output as a new triangle mesh
 * with per-corner cut data, so that each refined face owns its three corner ids and their (u, v).
 * A failed subdivision, a mesh that cannot be built, or a corner-uv list of the wrong length each
 * returns its pre_refinement_code.
 */
#include "extract/pre_refinement.hpp"

#include <iostream>
#include <vector>

#include "mesh/mesh_factory.hpp"
#include "refine/subdivide_region.hpp"

namespace tolv {
namespace morse {

int pre_refinement(const tri_mesh& mesh, const idmat& feature_edges, const dmat& frames, const dmat& cut_uv,
                   const idmat& cut_faces, std::shared_ptr<tri_mesh>& out_mesh, idmat& out_feature_edges,
                   dmat& out_frames, dmat& out_cut_uv, idmat& out_cut_faces)
{
  // Every face is marked 1, so the whole mesh is offered to the subdivision.
  const std::vector<char> marks(mesh.faces_num, 1);
  auto verts = std::make_shared<dmat>();
  auto faces = std::make_shared<idmat>();
  std::vector<size_t> parents;
  std::vector<double> corner_uv;
  if (subdivide_region(mesh, feature_edges, frames, cut_uv, cut_faces, marks, *verts, *faces, parents, corner_uv,
                       out_feature_edges, out_frames, 2.0) != 0)
    return pre_refinement_code::refinement;

  // The face list is a flat run of triples, so 30 ids give m = 10 faces.
  const size_t m = static_cast<size_t>(faces->size()) / 3;
  auto face_start = tolv::mesh::detail::uniform_face_start(3 * m, 3);
  out_mesh = std::make_shared<tri_mesh>(verts, faces, face_start);
  if (out_mesh->is_error) {
    std::cerr << "-- [ ERROR ] can not create mesh." << std::endl;
    return pre_refinement_code::mesh;
  }

  out_cut_faces.resize(3, static_cast<long>(m));
  // Corner k of face f gets id 3f + k, so no two faces share a cut vertex.
  for (size_t k = 0; k < 3 * m; ++k) out_cut_faces(k) = k;
  // There are two values per corner: m = 10 faces need 60.
  if (corner_uv.size() != 6 * m) {
    std::cerr << "-- [ ERROR ] not compatible, cannot happen." << std::endl;
    return pre_refinement_code::misfit;
  }
  out_cut_uv.resize(2, static_cast<long>(3 * m));
  for (size_t k = 0; k < 6 * m; ++k) out_cut_uv(k) = corner_uv[k];
  return 0;
}

}  // namespace morse
}  // namespace tolv
