/*
 * Runs the singular-region analysis and writes its results as legacy VTK files. sing_region_opt
 * finds the singular vertices, edges and faces of the parameterised mesh, and these are drawn
 * first. It then finds the non-trivial dual loops, and each loop's holonomy condition gives it an
 * integer type. The loops are drawn as polylines with one cell value per segment, the loop's type,
 * so types is filled in loop order with one entry per loop.
 */
#include "extract/extract_non_trivial_loops.hpp"

#include <fstream>
#include <iostream>

#include "mesh/write_vtk.hpp"
#include "platform/pelmora/output_file.hpp"

namespace tolv {
namespace morse {

using tolv::mesh::INVALID_ID;

int extract_non_trivial_loops(const tri_mesh& mesh, const dmat& uv, const idmat& cut_faces, const std::string& path)
{
  sing_region_opt sr(mesh, uv, cut_faces);
  // The region must be extracted before it is drawn or searched for loops; a nonzero code from the
  // extraction is returned unchanged.
  if (const int code = sr.extract_sing_region(); code != 0) return code;
  if (draw_sing_region_to_vtk(sr, path + "_simple_SR.vtk") != 0) return dual_loops_code::draw_region;

  std::vector<dual_loop> loops;
  if (sr.extract_non_trivial_dual_loops(loops) != 0) return dual_loops_code::loops;
  std::cout << "-- Holonomy loop number: " << loops.size() << std::endl;

  // Analysis tolerance of the count-4 test: no translation is below it, so a
  // full-turn loop is always of type 0.
  const double translation_tol = -9.0;
  std::vector<std::uint64_t> types;
  types.reserve(loops.size());
  holo_cond cond;
  for (const dual_loop& loop : loops) {
    // One cond object is reused for every loop, so each type is computed from the cond filled by
    // that loop's own cal_holo_cond call.
    if (sr.cal_holo_cond(loop, cond) != 0) return dual_loops_code::holonomy;
    types.push_back(get_holo_type(cond, translation_tol));
  }
  return draw_dual_loop_to_vtk(mesh, loops, types, path) != 0 ? dual_loops_code::draw_loops : 0;
}

int draw_sing_region_to_vtk(const sing_region_opt& sr, const std::string& file)
{
  pelmora::output_file out(file, std::ios::trunc);
  if (!out) {
    std::cerr << "-- [ ERROR ] can not open file: " << file << std::endl;
    return dual_loops_code::write_vtk;
  }
  const tri_mesh& mesh = sr.mesh;
  const std::vector<std::size_t> verts = ascending(sr.sing_verts), edges = ascending(sr.sing_edges),
                                 faces = ascending(sr.sing_faces);

  tolv::io::vtk_detail::header_and_points(out, "TRI", mesh.verts->data(), mesh.verts_num);

  const std::size_t cells = verts.size() + edges.size() + faces.size();
  // The CELLS size counts each cell's own length entry plus its ids: 2 for a vertex, 3 for an
  // edge, 4 for a triangle. For example, 2 vertices and 1 edge give 3 cells of size 7.
  out << "CELLS " << cells << " " << 2 * verts.size() + 3 * edges.size() + 4 * faces.size() << "\n";
  for (const std::size_t v : verts) out << "1 " << v << "\n";
  for (const std::size_t e : edges)
    out << "2 " << mesh.halfedge_target[2 * e] << " " << mesh.halfedge_target[2 * e + 1] << "\n";
  const idmat& F = *mesh.faces;
  for (const std::size_t f : faces) out << "3 " << F(3 * f) << " " << F(3 * f + 1) << " " << F(3 * f + 2) << "\n";
  out << "CELL_TYPES " << cells << "\n";
  for (std::size_t i = 0; i < verts.size(); ++i) out << "1\n";
  for (std::size_t i = 0; i < edges.size(); ++i) out << "3\n";
  for (std::size_t i = 0; i < faces.size(); ++i) out << "5\n";
  // Closing flushes the stream, so a failed write shows up only in the state check that follows.
  out.close();
  if (!out) {
    std::cerr << "-- [ ERROR ] can not write file: " << file << std::endl;
    return dual_loops_code::write_vtk;
  }

  std::cout << "-- write sing element into vtk file: " << std::endl;
  std::cout << "         sing vert: " << verts.size() << std::endl;
  std::cout << "         sing edge: " << edges.size() << std::endl;
  std::cout << "         sing face: " << faces.size() << std::endl;
  return 0;
}

int draw_dual_loop_to_vtk(const tri_mesh& mesh, const std::vector<dual_loop>& loops,
                          const std::vector<std::uint64_t>& types, const std::string& file)
{
  if (types.size() != loops.size()) {
    std::cerr << "-- [ ERROR ] " << loops.size() << " dual loops but " << types.size() << " types." << std::endl;
    return dual_loops_code::loop_vtk;
  }
  const dmat& X = *mesh.verts;
  std::vector<double> points, values;
  std::vector<std::size_t> segments;
  auto add_midpoint = [&](std::size_t h) {
    const std::size_t a = mesh.halfedge_target[h], b = mesh.halfedge_target[h ^ 1];
    for (int r = 0; r < 3; ++r) points.push_back(0.5 * (X(r, a) + X(r, b)));
  };
  double center[3];
  for (std::size_t l = 0; l < loops.size(); ++l) {
    const std::size_t first = points.size() / 3;
    for (const std::size_t h : loops[l]) {
      const std::size_t f = mesh.halfedge_face[h];
      if (f == INVALID_ID) {
        add_midpoint(h);
      } else {
        mesh.cal_face_center(f, center);
        points.insert(points.end(), center, center + 3);
      }
      // When the twin has no face, its edge midpoint follows the centroid, so this entry owns two
      // points.
      if (mesh.halfedge_face[h ^ 1] == INVALID_ID) add_midpoint(h);
    }
    // One segment per entry, to the next point (back to the first from the
    // last); an entry before a boundary gap skips the gap's far midpoint.
    const std::size_t last = points.size() / 3 - 1;
    std::size_t c = first;
    for (const std::size_t h : loops[l]) {
      segments.push_back(c);
      segments.push_back(c == last ? first : c + 1);
      values.push_back(static_cast<double>(types[l]));
      // Example: three entries where only the first has a faceless twin give points 0 (centroid),
      // 1 (midpoint), 2 and 3, and segments 0-1, 2-3 and 3-0; no segment joins midpoint 1 to point
      // 2.
      c += mesh.halfedge_face[h ^ 1] == INVALID_ID ? 2 : 1;
    }
  }
  return tolv::io::draw_edge_value_to_vtk(file, points, segments, values) != 0 ? dual_loops_code::loop_vtk : 0;
}

}  // namespace morse
}  // namespace tolv
