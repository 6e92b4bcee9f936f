// Mesh splitter: construction, run, the split-mesh test and the dumps.
#include "refine/split_mesh_with_paths.hpp"

#include <iostream>

#include "geometry/predicates.hpp"
#include "mesh/mesh_factory.hpp"
#include "mesh/mesh_writer_tolv.hpp"
#include "mesh/write_vtk.hpp"

namespace tolv {
namespace morse {

split_mesh_with_paths::split_mesh_with_paths(const boost::property_tree::ptree& pt, const tri_mesh& tm,
                                             const std::vector<char>& mesh_edge_type, const dmat& cut_uv,
                                             const idmat& cut_faces, const std::vector<std::size_t>& path_end_qv,
                                             const std::vector<std::vector<edge_point>>& paths)
    : pt(pt),
      tm(tm),
      mesh_edge_type(mesh_edge_type),
      cut_uv(cut_uv),
      cut_faces(cut_faces),
      path_end_qv(path_end_qv),
      paths(paths)
{
}

int split_mesh_with_paths::run()
{
  exactinit();
  split_points.resize(paths.size());
  for (std::size_t k = 0; k < paths.size(); ++k) {
    split_points[k].reserve(paths[k].size());
    for (const edge_point& p : paths[k]) split_points[k].push_back({p.u, p.v, p.code, p.code % 4 == 3 ? 'f' : 'e'});
  }
  clean_paths();
  if (extract_split_edges() != 0) return 1516;
  if (triangulate() != 0) return 1523;
  if (test_split_mesh() != 0) return 1523;
  return 0;
}

int split_mesh_with_paths::test_split_mesh() const
{
  std::cout << "# Start to test the split mesh ..." << std::endl;
  if (!tolv::mesh::create_mesh_with_vec<tri_mesh>(split_verts, split_faces, 3)) {
    std::cerr << "# [ ERROR ] the split mesh is not manifold." << std::endl;
    return 1;
  }
  std::cout << "# THE SPLIT MESH is OK." << std::endl;
  return 0;
}

int shrink_verts(const std::vector<double>& verts, const std::vector<std::size_t>& faces,
                 std::vector<double>& compact_verts, std::unordered_map<std::size_t, std::size_t>& old_to_new,
                 std::unordered_map<std::size_t, std::size_t>& new_to_old)
{
  for (std::size_t id : faces) old_to_new.emplace(id, 0);
  std::size_t next = 0;
  for (auto& entry : old_to_new) entry.second = next++;
  compact_verts.assign(3 * old_to_new.size(), 0.0);
  for (const auto& entry : old_to_new) {
    new_to_old.emplace(entry.second, entry.first);
    for (std::size_t c = 0; c < 3; ++c) compact_verts[3 * entry.second + c] = verts[3 * entry.first + c];
  }
  return 0;
}

int split_mesh_with_paths::dump_paths() const
{
  const dmat& V = *tm.verts;
  std::vector<double> points;
  std::vector<std::size_t> edges;
  dmat T(2, 3), q(2, 1), bc;
  for (const auto& path : split_points) {
    bool has_previous = false;
    for (const split_point& p : path) {
      const std::size_t f = p.code / 4;
      for (std::size_t c = 0; c < 3; ++c) {
        T(0, c) = corner_uv(f, c)[0];
        T(1, c) = corner_uv(f, c)[1];
      }
      q(0) = p.u;
      q(1) = p.v;
      barycenter_coordinates(T, q, bc, 1e-20);
      const std::size_t index = points.size() / 3;
      for (std::size_t c = 0; c < 3; ++c)
        points.push_back(bc(0) * V(c, corner_vert(f, 0)) + bc(1) * V(c, corner_vert(f, 1)) +
                         bc(2) * V(c, corner_vert(f, 2)));
      if (has_previous) edges.insert(edges.end(), {index - 1, index});
      has_previous = true;
    }
  }
  if (edges.empty()) return 0;
  const std::string name = pt.get<std::string>("out_quad.value") + "_split_paths.vtk";
  dmat P(3, static_cast<long>(points.size() / 3)), values(static_cast<long>(edges.size() / 2), 1);
  for (std::size_t i = 0; i < points.size(); ++i) P(i) = points[i];
  idmat E(2, static_cast<long>(edges.size() / 2));
  for (std::size_t i = 0; i < edges.size(); ++i) E(i) = edges[i];
  for (long i = 0; i < values.size(); ++i) values(i) = 1.0;
  if (tolv::io::draw_edge_value_to_vtk(name, P, E, values) != 0) return 404;
  std::cout << "-- write spliting edge into : " << name << std::endl;
  return 0;
}

int split_mesh_with_paths::dump_split_mesh() const
{
  const std::string name = pt.get<std::string>("out_quad.value") + "_split_mesh.obj";
  dmat V(3, static_cast<long>(split_verts.size() / 3));
  for (std::size_t i = 0; i < split_verts.size(); ++i) V(i) = split_verts[i];
  idmat F(3, static_cast<long>(split_faces.size() / 3));
  for (std::size_t i = 0; i < split_faces.size(); ++i) F(i) = split_faces[i];
  if (tolv::io::mesh_writer::write(name, V, F, 3) != 0) return 1444;
  std::cout << "-- write split mesh into file: " << name << std::endl;
  return 0;
}

}  // namespace morse
}  // namespace tolv
