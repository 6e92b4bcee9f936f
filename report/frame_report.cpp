/*
 * Counts the singular vertices of a face frame field. get_ff_sing marks each mesh edge as
 * ordinary, feature or boundary, derives per-edge frame jumps and per-vertex indices through the
 * surf_frame routines, and counts the nonzero indices. frame_report wraps that count with logging
 * and a failure code.
 */
#include "report/frame_report.hpp"

#include "frame/singularity.hpp"
#include "geometry/mesh_calculate.hpp"

#include <iostream>

namespace tolv {
namespace morse {

std::uint64_t get_ff_sing(const tolv::tri_mesh& mesh, const pelmora::matrix::matrix<double>& F,
                          const pelmora::matrix::matrix<unsigned long>& FL, std::vector<std::uint64_t>& index)
{
  if (F.size() != static_cast<long>(6 * mesh.faces_num)) {
    std::cerr << "-- [ ERROR ] the frame field is not compatible with the mesh." << std::endl;
    return tolv::INVALID_NUM;
  }
  // 'o' is an ordinary edge, 'f' a feature edge and 'b' a boundary edge. Boundary marking runs
  // after the feature pairs, so a feature edge on the boundary ends as 'b'. An odd last entry of
  // FL has no partner and is ignored.
  std::vector<char> edge_type(mesh.edges_num, 'o');
  for (long i = 0; i + 1 < FL.size(); i += 2) {
    if (FL(i) >= mesh.verts_num || FL(i + 1) >= mesh.verts_num) continue;
    const std::size_t e = mesh.adj_verts_edge(FL(i), FL(i + 1));
    if (e != tolv::mesh::INVALID_ID) edge_type[e] = 'f';
  }
  for (std::size_t e = 0; e < mesh.edges_num; ++e)
    if (mesh.halfedge_face[2 * e] == tolv::mesh::INVALID_ID || mesh.halfedge_face[2 * e + 1] == tolv::mesh::INVALID_ID)
      edge_type[e] = 'b';

  pelmora::matrix::matrix<double> normals;
  if (tolv::mesh::calculate_face_normal(mesh, normals)) return tolv::INVALID_NUM;
  pelmora::matrix::matrix<std::size_t> jumps, types;
  if (tolv::surf_frame::calculate_edges_jump_type_of_nonortho_frame(mesh, normals, edge_type, F, jumps))
    return tolv::INVALID_NUM;
  if (tolv::surf_frame::calculate_verts_type_considering_boundary(mesh, jumps, types)) return tolv::INVALID_NUM;

  index.assign(types.begin(), types.end());
  std::uint64_t count = 0;
  for (std::size_t v = 0; v < mesh.verts_num && v < index.size(); ++v)
    if (index[v] != 0) ++count;
  return count;
}

int frame_report(const tolv::tri_mesh& mesh, const pelmora::matrix::matrix<double>& F,
                 const pelmora::matrix::matrix<unsigned long>& FL, std::uint64_t& count, const std::string)
{
  std::vector<std::uint64_t> index;
  count = get_ff_sing(mesh, F, FL, index);
  std::cout << "-- ff sing: " << count << std::endl;
  // The count is printed before this test, so a failed count shows up as the INVALID_NUM value.
  if (count == tolv::INVALID_NUM) {
    std::cerr << "-- [ ERROR ] can not calculate the singular number." << std::endl;
    return frame_report_code::singularities;
  }
  return 0;
}

}  // namespace morse
}  // namespace tolv
