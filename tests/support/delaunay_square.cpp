// Delaunay triangulations of point sets for the extraction test kit.
#include <CGAL/Delaunay_triangulation_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Triangulation_vertex_base_with_info_2.h>

#include <cstddef>
#include <utility>
#include <vector>

namespace extract_test {

// Builds the Delaunay triangulation of the (x, y) pairs. Each point carries its input index as
// vertex info, so verts and faces follow input numbering rather than CGAL's.
void delaunay(const std::vector<double>& points, std::vector<double>& verts, std::vector<std::size_t>& faces)
{
  using K = CGAL::Exact_predicates_inexact_constructions_kernel;
  using Vb = CGAL::Triangulation_vertex_base_with_info_2<std::size_t, K>;
  using Tds = CGAL::Triangulation_data_structure_2<Vb>;
  using DT = CGAL::Delaunay_triangulation_2<K, Tds>;
  std::vector<std::pair<K::Point_2, std::size_t>> input;
  // A trailing odd coordinate is ignored: five doubles give two points.
  for (std::size_t i = 0; i + 1 < points.size(); i += 2)
    input.emplace_back(K::Point_2(points[i], points[i + 1]), i / 2);
  DT dt(input.begin(), input.end());
  // Zero-filled first, so z stays 0 and a point that shares no finite vertex of its own (a
  // duplicate) keeps a zero slot.
  verts.assign(3 * input.size(), 0.0);
  for (auto v = dt.finite_vertices_begin(); v != dt.finite_vertices_end(); ++v) {
    verts[3 * v->info()] = v->point().x();
    verts[3 * v->info() + 1] = v->point().y();
  }
  faces.clear();
  // Only finite faces are kept, skipping those on the infinite vertex; CGAL lists each face's
  // vertices counter-clockwise.
  for (auto f = dt.finite_faces_begin(); f != dt.finite_faces_end(); ++f)
    for (int k = 0; k < 3; ++k) faces.push_back(f->vertex(k)->info());
}

}  // namespace extract_test
