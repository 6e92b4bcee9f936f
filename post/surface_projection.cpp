#include "post/surface_projection.hpp"

#include <CGAL/AABB_segment_primitive.h>
#include <CGAL/AABB_traits.h>
#include <CGAL/AABB_tree.h>
#include <CGAL/AABB_triangle_primitive.h>
#include <CGAL/Simple_cartesian.h>

#include <cmath>
#include <vector>

namespace tolv {
namespace morse {

namespace {

using kernel = CGAL::Simple_cartesian<double>;
using point = kernel::Point_3;
using triangle_list = std::vector<kernel::Triangle_3>;
using triangle_tree =
    CGAL::AABB_tree<CGAL::AABB_traits<kernel, CGAL::AABB_triangle_primitive<kernel, triangle_list::const_iterator>>>;
using segment_list = std::vector<kernel::Segment_3>;
using segment_tree =
    CGAL::AABB_tree<CGAL::AABB_traits<kernel, CGAL::AABB_segment_primitive<kernel, segment_list::const_iterator>>>;

point vertex_point(const mesh::arbi_surf_mesh& m, std::size_t v)
{
  const double* p = m.verts->data() + 3 * v;
  return point(p[0], p[1], p[2]);
}

// The point the fraction s of the way from `from` to `to`.
void step_point(const double from[3], const double to[3], double s, double out[3])
{
  for (int r = 0; r < 3; ++r) out[r] = from[r] + s * (to[r] - from[r]);
}

bool within(const double from[3], const double p[3], double reach)
{
  double d2 = 0;
  for (int r = 0; r < 3; ++r) d2 += (p[r] - from[r]) * (p[r] - from[r]);
  return std::sqrt(d2) <= reach;
}

}  // namespace

struct surface_projector::tree {
  // The tree refers into the list: declared after it, destroyed first.
  triangle_list triangles;
  std::vector<double> normals;  // 3 per triangle
  triangle_tree search;
};

surface_projector::surface_projector(const mesh::arbi_surf_mesh& surface) : tree_(std::make_unique<tree>())
{
  tree& t = *tree_;
  const auto& F = *surface.faces;
  const auto& FS = *surface.face_start;
  for (std::size_t f = 0; f < surface.faces_num; ++f) {
    if (FS(f + 1) - FS(f) < 3) continue;
    t.triangles.emplace_back(vertex_point(surface, F(FS(f))), vertex_point(surface, F(FS(f) + 1)),
                             vertex_point(surface, F(FS(f) + 2)));
  }
  t.normals.resize(3 * t.triangles.size(), 0.0);
  for (std::size_t i = 0; i < t.triangles.size(); ++i) {
    const kernel::Vector_3 n =
        CGAL::cross_product(t.triangles[i][1] - t.triangles[i][0], t.triangles[i][2] - t.triangles[i][0]);
    const double len = std::sqrt(n.squared_length());
    if (len == 0.0) continue;
    for (int r = 0; r < 3; ++r) t.normals[3 * i + r] = n[r] / len;
  }
  if (t.triangles.empty()) return;
  t.search.insert(t.triangles.begin(), t.triangles.end());
  t.search.build();
  t.search.accelerate_distance_queries();
}

surface_projector::~surface_projector() = default;

bool surface_projector::empty() const { return tree_->triangles.empty(); }

void surface_projector::project(const double p[3], double out[3], double normal[3]) const
{
  const tree& t = *tree_;
  const auto hit = t.search.closest_point_and_primitive(point(p[0], p[1], p[2]));
  for (int r = 0; r < 3; ++r) out[r] = hit.first[r];
  if (!normal) return;
  const auto i = static_cast<std::size_t>(hit.second - t.triangles.begin());
  for (int r = 0; r < 3; ++r) normal[r] = t.normals[3 * i + r];
}

double surface_projector::side(const double* P, const move_guard& guard, std::size_t nv) const
{
  constexpr std::size_t SAMPLES = 1024;
  const std::size_t stride = nv / SAMPLES + 1;
  double sum = 0;
  for (std::size_t v = 0; v < nv; v += stride) {
    double facing[3], closest[3], normal[3];
    guard.facing(P, v, facing);
    project(P + 3 * v, closest, normal);
    sum += facing[0] * normal[0] + facing[1] * normal[1] + facing[2] * normal[2];
  }
  return sum < 0 ? -1.0 : 1.0;
}

bool surface_projector::land(const double from[3], const double to[3], double s, const double facing[3], double reach,
                             double out[3]) const
{
  double q[3], n[3];
  step_point(from, to, s, q);
  project(q, out, n);
  return n[0] * facing[0] + n[1] * facing[1] + n[2] * facing[2] >= 0 && within(from, out, reach);
}

struct segment_projector::tree {
  segment_list segments;
  segment_tree search;
};

segment_projector::segment_projector(const std::vector<double>& ends) : tree_(std::make_unique<tree>())
{
  tree& t = *tree_;
  for (std::size_t i = 0; i + 6 <= ends.size(); i += 6)
    t.segments.emplace_back(point(ends[i], ends[i + 1], ends[i + 2]), point(ends[i + 3], ends[i + 4], ends[i + 5]));
  if (t.segments.empty()) return;
  t.search.insert(t.segments.begin(), t.segments.end());
  t.search.build();
  t.search.accelerate_distance_queries();
}

segment_projector::~segment_projector() = default;

bool segment_projector::empty() const { return tree_->segments.empty(); }

void segment_projector::project(const double p[3], double out[3]) const
{
  const point c = tree_->search.closest_point(point(p[0], p[1], p[2]));
  for (int r = 0; r < 3; ++r) out[r] = c[r];
}

bool segment_projector::land(const double from[3], const double to[3], double s, double reach, double out[3]) const
{
  double q[3];
  step_point(from, to, s, q);
  project(q, out);
  return within(from, out, reach);
}

}  // namespace morse
}  // namespace tolv
