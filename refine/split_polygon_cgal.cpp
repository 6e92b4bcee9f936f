// Constrained Delaunay triangulation of one polygon; the only translation
// unit that includes CGAL.
#include <CGAL/Constrained_Delaunay_triangulation_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Triangulation_face_base_with_info_2.h>
#include <CGAL/Triangulation_vertex_base_with_info_2.h>

#include <list>

#include "geometry/predicates.hpp"
#include "refine/split_polygon.hpp"

namespace tolv {
namespace morse {

namespace {

// Index of the polygon point a triangulation vertex was made for; none for a
// vertex that the triangulation made itself.
struct polygon_index {
  std::size_t id = static_cast<std::size_t>(-1);
  bool valid() const { return id != static_cast<std::size_t>(-1); }
};

typedef CGAL::Epick K;
typedef CGAL::Triangulation_vertex_base_with_info_2<polygon_index, K> Vb;
typedef CGAL::Triangulation_face_base_with_info_2<FaceInfo2, K> Fbb;
typedef CGAL::Constrained_triangulation_face_base_2<K, Fbb> Fb;
typedef CGAL::Triangulation_data_structure_2<Vb, Fb> TDS;
typedef CGAL::Exact_predicates_tag Itag;
typedef CGAL::Constrained_Delaunay_triangulation_2<K, TDS, Itag> CDT;

}  // namespace

// Gives level `index` to the faces reachable from start without crossing a
// constrained edge; the constrained edges met go to border.
void mark_domains(CDT& cdt, CDT::Face_handle start, int index, std::list<CDT::Edge>& border)
{
  if (start->info().nesting_level != -1) return;
  std::list<CDT::Face_handle> queue;
  queue.push_back(start);
  while (!queue.empty()) {
    CDT::Face_handle fh = queue.front();
    queue.pop_front();
    if (fh->info().nesting_level != -1) continue;
    fh->info().nesting_level = index;
    for (int i = 0; i < 3; ++i) {
      CDT::Edge e(fh, i);
      CDT::Face_handle n = fh->neighbor(i);
      if (n->info().nesting_level != -1) continue;
      if (cdt.is_constrained(e))
        border.push_back(e);
      else
        queue.push_back(n);
    }
  }
}

// Nesting levels: 0 for the faces outside the polygon, one more across every
// constrained edge.
void mark_domains(CDT& cdt)
{
  for (CDT::Face_handle f : cdt.all_face_handles()) f->info().nesting_level = -1;
  std::list<CDT::Edge> border;
  mark_domains(cdt, cdt.infinite_face(), 0, border);
  while (!border.empty()) {
    CDT::Edge e = border.front();
    border.pop_front();
    CDT::Face_handle n = e.first->neighbor(e.second);
    if (n->info().nesting_level == -1) mark_domains(cdt, n, e.first->info().nesting_level + 1, border);
  }
}

int exact_split_polygon_with_CGAL(const std::vector<std::size_t>& polygon, const polygon_positions& positions,
                                  std::vector<std::size_t>& triangles, std::size_t* own_vertices)
{
  if (own_vertices) *own_vertices = 0;
  const std::size_t n = polygon.size();
  std::vector<const double*> pts(n);
  for (std::size_t i = 0; i < n; ++i) {
    auto it = positions.find(polygon[i]);
    if (it == positions.end() || it->second.size() < 2) return 0;
    pts[i] = it->second.data();
  }
  // A triangle needs no triangulation: its ids in counter-clockwise order.
  if (n == 3 && polygon[0] != polygon[1] && polygon[1] != polygon[2] && polygon[0] != polygon[2]) {
    const double o = orient2d(pts[0], pts[1], pts[2]);
    if (o > 0) triangles.insert(triangles.end(), {polygon[0], polygon[1], polygon[2]});
    if (o < 0) triangles.insert(triangles.end(), {polygon[0], polygon[2], polygon[1]});
    if (o != 0) return 0;
  }

  CDT cdt;
  std::vector<CDT::Vertex_handle> vh;
  vh.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t before = cdt.number_of_vertices();
    CDT::Vertex_handle v = cdt.insert(K::Point_2(pts[i][0], pts[i][1]));
    if (cdt.number_of_vertices() > before) v->info().id = i;
    vh.push_back(v);
  }
  // One closed chain of constraints; a point equal to the previous one adds
  // no edge.
  std::size_t first = 0, last = 0;
  for (std::size_t i = 1; i < n; ++i) {
    if (vh[i] == vh[last]) continue;
    cdt.insert_constraint(vh[last], vh[i]);
    last = i;
  }
  if (n > 0 && vh[last] != vh[first]) cdt.insert_constraint(vh[last], vh[first]);

  std::size_t own = 0;
  for (CDT::Vertex_handle v : cdt.finite_vertex_handles())
    if (!v->info().valid()) ++own;
  if (own_vertices) *own_vertices = own;
  if (cdt.dimension() != 2) return 0;

  mark_domains(cdt);
  for (CDT::Face_handle f : cdt.finite_face_handles()) {
    if (!f->info().in_domain()) continue;
    const polygon_index &a = f->vertex(0)->info(), &b = f->vertex(1)->info(), &c = f->vertex(2)->info();
    if (!a.valid() || !b.valid() || !c.valid()) continue;
    triangles.insert(triangles.end(), {polygon[a.id], polygon[b.id], polygon[c.id]});
  }
  return 0;
}

}  // namespace morse
}  // namespace tolv
