#include "post/surface_projection.hpp"

#include <CGAL/AABB_segment_primitive.h>
#include <CGAL/AABB_traits.h>
#include <CGAL/AABB_tree.h>
#include <CGAL/AABB_triangle_primitive.h>
#include <CGAL/Simple_cartesian.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <mutex>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "geometry/mesh_measure.hpp"
#include "geometry/segment_grid.hpp"
#include "mesh/vec3.hpp"
#include "platform/blas/blas_threads.hpp"

namespace tolv {
namespace morse {

using mesh::vec3::distance;

namespace {

using kernel = CGAL::Simple_cartesian<double>;
using point = kernel::Point_3;
using triangle_list = std::vector<kernel::Triangle_3>;
using triangle_tree =
    CGAL::AABB_tree<CGAL::AABB_traits<kernel, CGAL::AABB_triangle_primitive<kernel, triangle_list::const_iterator>>>;
using segment_list = std::vector<kernel::Segment_3>;
using segment_tree =
    CGAL::AABB_tree<CGAL::AABB_traits<kernel, CGAL::AABB_segment_primitive<kernel, segment_list::const_iterator>>>;

// The point the fraction s of the way from `from` to `to`.
void step_point(const double from[3], const double to[3], double s, double out[3])
{
  for (int r = 0; r < 3; ++r) out[r] = from[r] + s * (to[r] - from[r]);
}

bool within(const double from[3], const double p[3], double reach) { return distance(from, p) <= reach; }

}  // namespace

struct surface_projector::tree {
  // The tree refers into the list: declared after it, destroyed first.
  triangle_list triangles;
  std::vector<double> normals;  // 3 per triangle
  triangle_tree search;
};

// A quad measured on the quads' side: the bits of its corner places and
// the grid steps of its two triangles, which fix its samples, and what they
// gave (the searches of each quad start afresh, so that is all they hang
// on). The last measure's quads only: bounded by their count.
struct surface_projector::measured_quads {
  using key = std::array<std::uint64_t, 14>;
  struct key_hash {
    std::size_t operator()(const key& k) const
    {
      std::uint64_t h = 0x9e3779b97f4a7c15ull;
      for (const std::uint64_t x : k) h = (h ^ x) * 0xff51afd7ed558ccdull, h ^= h >> 32;
      return static_cast<std::size_t>(h);
    }
  };
  struct found {
    double stray;
    std::size_t face;
  };
  // Above this many quads the measure keeps none (about 200 bytes a quad).
  static constexpr std::size_t max_quads = std::size_t(1) << 16;
  std::mutex lock;
  std::unordered_map<key, found, key_hash> quads;
};

surface_projector::measured_quads& surface_projector::last_measured() const { return *measured_; }

namespace {

// The first three corners of every face of the surface (faces of fewer
// corners give none).
std::vector<unsigned long> first_triangles(const mesh::arbi_surf_mesh& surface)
{
  const auto& F = *surface.faces;
  const auto& FS = *surface.face_start;
  std::vector<unsigned long> corners;
  corners.reserve(3 * surface.faces_num);
  for (std::size_t f = 0; f < surface.faces_num; ++f)
    if (FS(f + 1) - FS(f) >= 3) corners.insert(corners.end(), {F(FS(f)), F(FS(f) + 1), F(FS(f) + 2)});
  return corners;
}

}  // namespace

surface_projector::surface_projector(const mesh::arbi_surf_mesh& surface)
    : surface_projector(surface.verts->data(), first_triangles(surface))
{}

surface_projector::surface_projector(const double* P, const std::vector<unsigned long>& corners)
    : tree_(std::make_unique<tree>()), measured_(std::make_unique<measured_quads>())
{
  tree& t = *tree_;
  auto at = [P](unsigned long v) { return point(P[3 * v], P[3 * v + 1], P[3 * v + 2]); };
  t.triangles.reserve(corners.size() / 3);
  for (std::size_t i = 0; i + 3 <= corners.size(); i += 3)
    t.triangles.emplace_back(at(corners[i]), at(corners[i + 1]), at(corners[i + 2]));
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
  const std::size_t i = nearest(p, out);
  if (!normal) return;
  for (int r = 0; r < 3; ++r) normal[r] = tree_->normals[3 * i + r];
}

std::size_t surface_projector::nearest(const double p[3], double out[3]) const
{
  const tree& t = *tree_;
  const auto hit = t.search.closest_point_and_primitive(point(p[0], p[1], p[2]));
  for (int r = 0; r < 3; ++r) out[r] = hit.first[r];
  return static_cast<std::size_t>(hit.second - t.triangles.begin());
}

namespace {

// Whether x lies inside triangle t by more than a small share of its size
// along each of its barycentric coordinates (false for a degenerate one).
bool well_inside(const kernel::Triangle_3& t, const point& x)
{
  constexpr double margin = 1e-9;
  const kernel::Vector_3 e0 = t[1] - t[0], e1 = t[2] - t[0], d = x - t[0];
  const double a = e0 * e0, b = e0 * e1, c = e1 * e1, p = d * e0, q = d * e1;
  const double det = a * c - b * b;
  if (!(det > 0)) return false;
  const double v = (c * p - b * q) / det, w = (a * q - b * p) / det;
  return v > margin && w > margin && 1 - v - w > margin;
}

}  // namespace

std::size_t surface_projector::nearest_from(const double p[3], const double near[3], std::size_t near_triangle,
                                            double out[3]) const
{
  const tree& t = *tree_;
  const point at(p[0], p[1], p[2]), start(near[0], near[1], near[2]);
  const auto hit = t.search.closest_point_and_primitive(at, {start, t.triangles.begin() + long(near_triangle)});
  // The start returned as it was: p's own closest point was not found nearer.
  if (hit.first == start || !well_inside(*hit.second, hit.first)) return nearest(p, out);
  for (int r = 0; r < 3; ++r) out[r] = hit.first[r];
  return static_cast<std::size_t>(hit.second - t.triangles.begin());
}

double surface_projector::distance_to_triangle(const double p[3], std::size_t i) const
{
  const point at(p[0], p[1], p[2]);
  const point c = kernel().construct_projected_point_3_object()(tree_->triangles[i], at);
  const double q[3] = {c[0], c[1], c[2]};
  return distance(p, q);
}

bool surface_projector::nearer_than(const double p[3], std::size_t i, double limit) const
{
  const tree& t = *tree_;
  const kernel::Triangle_3& tri = t.triangles[i];
  const double* n = t.normals.data() + 3 * i;
  if (n[0] != 0 || n[1] != 0 || n[2] != 0) {
    double d[3], e0[3], e1[3];
    for (int r = 0; r < 3; ++r) d[r] = p[r] - tri[0][r], e0[r] = tri[1][r] - tri[0][r], e1[r] = tri[2][r] - tri[0][r];
    // Far above what rounding makes of either way of measuring: this one's
    // here, the projection's in the surface's coordinates.
    double size = mesh::vec3::norm(d) + mesh::vec3::norm(e0) + mesh::vec3::norm(e1);
    for (int r = 0; r < 3; ++r) size += std::abs(p[r]) + std::abs(tri[0][r]);
    const double margin = 1e-12 * size;
    // The plane's distance bounds the triangle's from below, and is it
    // where p's foot lies inside; else the nearest side's is.
    const double plane = std::abs(mesh::vec3::dot(d, n));
    if (plane - margin >= limit) return false;
    const double a = mesh::vec3::dot(e0, e0), b = mesh::vec3::dot(e0, e1), c = mesh::vec3::dot(e1, e1);
    const double pd = mesh::vec3::dot(d, e0), qd = mesh::vec3::dot(d, e1), det = a * c - b * b;
    const double v = (c * pd - b * qd) / det, w = (a * qd - b * pd) / det;
    double gap = plane;
    if (!(v >= 0 && w >= 0 && v + w <= 1)) {
      double corner[3][3];
      for (int k = 0; k < 3; ++k)
        for (int r = 0; r < 3; ++r) corner[k][r] = tri[k][r];
      gap = std::min({mesh::point_segment_distance(p, corner[0], corner[1]),
                      mesh::point_segment_distance(p, corner[1], corner[2]),
                      mesh::point_segment_distance(p, corner[2], corner[0])});
    }
    if (gap + margin < limit) return true;
    if (gap - margin >= limit) return false;
  }
  return distance_to_triangle(p, i) < limit;
}

point_cells::cell point_cells::cell_of(const double* p) const
{
  cell c;
  for (std::size_t r = 0; r < 3; ++r) c[r] = static_cast<long>(std::floor(p[r] / radius_));
  return c;
}

void point_cells::add(const double* p) { cells_[cell_of(p)].push_back(p); }

bool point_cells::near(const double* p) const
{
  const cell c = cell_of(p);
  for (long i = -1; i <= 1; ++i)
    for (long j = -1; j <= 1; ++j)
      for (long k = -1; k <= 1; ++k) {
        const auto at = cells_.find({c[0] + i, c[1] + j, c[2] + k});
        if (at == cells_.end()) continue;
        for (const double* x : at->second)
          if (distance(x, p) <= radius_) return true;
      }
  return false;
}

double rounding_slack(double diagonal) { return 1e-9 * diagonal; }

void recent_triangles::add(std::size_t t)
{
  for (int k = 0; k < count_; ++k)
    if (ids_[k] == t) return;
  ids_[next_] = t;
  next_ = (next_ + 1) % size;
  count_ = std::min(count_ + 1, size);
}

bool recent_triangles::nearer_than(const surface_projector& s, const double* p, double limit) const
{
  for (int k = 0; k < count_; ++k)
    if (s.nearer_than(p, ids_[k], limit)) return true;
  return false;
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

bool surface_projector::land_from(const double from[3], const double to[3], double s, const double facing[3],
                                  double reach, search_chain& chain, double out[3]) const
{
  double q[3];
  step_point(from, to, s, q);
  const double* n = tree_->normals.data() + 3 * chain.nearest(*this, q, out);
  return n[0] * facing[0] + n[1] * facing[1] + n[2] * facing[2] >= 0 && within(from, out, reach);
}

std::size_t search_chain::nearest(const surface_projector& surface, const double p[3], double out[3])
{
  triangle = started ? surface.nearest_from(p, last, triangle, out) : surface.nearest(p, out);
  started = true;
  std::copy(out, out + 3, last);
  return triangle;
}

bool surface_projector::nearest_facing(const double p[3], const double facing[3], double radius, double out[3]) const
{
  // A triangle faces away when its normal turns more than 120 degrees from
  // the facing: the other sheet of a thin part faces the opposite way, while
  // tilted quads on a bumpy stretch face a little off their own sheet.
  constexpr double away = -0.5;
  const double scale = mesh::vec3::norm(facing);
  double n[3];
  project(p, out, n);
  if (mesh::vec3::dot(n, facing) >= away * scale) return true;
  const tree& t = *tree_;
  const CGAL::Bbox_3 box(p[0] - radius, p[1] - radius, p[2] - radius, p[0] + radius, p[1] + radius, p[2] + radius);
  std::vector<triangle_list::const_iterator> near;
  t.search.all_intersected_primitives(box, std::back_inserter(near));
  // In the triangles' order, so that ties go the same way on every run.
  std::sort(near.begin(), near.end());
  const point at(p[0], p[1], p[2]);
  double best = radius * radius;
  bool found = false;
  for (const triangle_list::const_iterator tri : near) {
    const std::size_t i = static_cast<std::size_t>(tri - t.triangles.begin());
    if (!(mesh::vec3::dot(t.normals.data() + 3 * i, facing) >= away * scale)) continue;
    const point c = kernel().construct_projected_point_3_object()(*tri, at);
    const double d = CGAL::squared_distance(c, at);
    if (d > best || (found && d == best)) continue;
    best = d;
    found = true;
    for (int r = 0; r < 3; ++r) out[r] = c[r];
  }
  return found;
}

bool surface_projector::along(const double p[3], const double dir[3], double reach, double out[3]) const
{
  const tree& t = *tree_;
  const double len = mesh::vec3::norm(dir);
  if (!(len > 0) || !(reach > 0)) return false;
  double a[3], b[3];
  for (int r = 0; r < 3; ++r) a[r] = p[r] - reach * dir[r] / len, b[r] = p[r] + reach * dir[r] / len;
  const kernel::Segment_3 line(point(a[0], a[1], a[2]), point(b[0], b[1], b[2]));
  using hit = triangle_tree::Intersection_and_primitive_id<kernel::Segment_3>::Type;
  std::vector<hit> hits;
  t.search.all_intersections(line, std::back_inserter(hits));
  const point at(p[0], p[1], p[2]);
  bool found = false;
  double best = 0;
  std::size_t best_tri = 0;
  for (const hit& h : hits) {
    const point* c = boost::get<point>(&h.first);
    if (!c) continue;  // the line runs within a triangle's plane
    const double d = CGAL::squared_distance(*c, at);
    const std::size_t i = static_cast<std::size_t>(h.second - t.triangles.begin());
    if (found && (d > best || (d == best && i > best_tri))) continue;
    found = true;
    best = d;
    best_tri = i;
    for (int r = 0; r < 3; ++r) out[r] = (*c)[r];
  }
  return found;
}

struct segment_projector::tree {
  segment_list segments;
  segment_tree search;
};

segment_projector::segment_projector(const std::vector<double>& ends) : tree_(std::make_unique<tree>())
{
  tree& t = *tree_;
  // A segment listed again (either way round) is left out: it changes no
  // closest point, and many copies at one place (a feature line running to
  // and fro over one edge) would make the distance search's tree split
  // without end.
  using key = std::array<double, 6>;
  std::vector<std::pair<key, std::size_t>> keys;
  keys.reserve(ends.size() / 6);
  for (std::size_t i = 0; i + 6 <= ends.size(); i += 6) {
    key k;
    const bool flip = std::lexicographical_compare(ends.begin() + i + 3, ends.begin() + i + 6, ends.begin() + i,
                                                   ends.begin() + i + 3);
    std::copy(ends.begin() + i + (flip ? 3 : 0), ends.begin() + i + (flip ? 6 : 3), k.begin());
    std::copy(ends.begin() + i + (flip ? 0 : 3), ends.begin() + i + (flip ? 3 : 6), k.begin() + 3);
    keys.emplace_back(k, i);
  }
  std::sort(keys.begin(), keys.end());
  std::vector<char> repeated(ends.size() / 6, 0);
  for (std::size_t j = 1; j < keys.size(); ++j)
    if (keys[j].first == keys[j - 1].first) repeated[keys[j].second / 6] = 1;
  for (std::size_t i = 0; i + 6 <= ends.size(); i += 6)
    if (!repeated[i / 6])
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

namespace {

// The points of a barycentric grid of n steps on the triangle a, b, d: with
// its corners and sides, or strictly inside (the centre for n < 3).
template <class Visit>
void triangle_grid(const double* a, const double* b, const double* d, int n, bool rim, Visit&& visit)
{
  auto at = [&](int i, int j) {
    double p[3];
    const double wa = static_cast<double>(i) / n, wb = static_cast<double>(j) / n;
    for (int r = 0; r < 3; ++r) p[r] = wa * a[r] + wb * b[r] + (1 - wa - wb) * d[r];
    visit(p);
  };
  if (rim) {
    for (int i = 0; i <= n; ++i)
      for (int j = 0; i + j <= n; ++j) at(i, j);
    return;
  }
  if (n < 3) {
    double p[3];
    for (int r = 0; r < 3; ++r) p[r] = (a[r] + b[r] + d[r]) / 3;
    visit(p);
  }
  for (int i = 1; i < n; ++i)
    for (int j = 1; i + j < n; ++j) at(i, j);
}

// Grid steps for a triangle so that its samples lie no farther apart than
// spacing (at most 64).
int grid_steps(const double* a, const double* b, const double* d, double spacing)
{
  const double longest = std::max({distance(a, b), distance(b, d), distance(d, a)});
  return static_cast<int>(std::min(64.0, std::max(1.0, std::ceil(longest / spacing))));
}

// The quads V, Q as a surface, each cut into triangles 0-1-2 and 0-2-3
// (triangle t lies in quad t / 2).
surface_projector quad_surface(const pelmora::matrix::matrix<double>& V,
                               const pelmora::matrix::matrix<unsigned long>& Q)
{
  const std::size_t nq = static_cast<std::size_t>(Q.size() / 4);
  std::vector<unsigned long> quad_triangles;
  quad_triangles.reserve(6 * nq);
  const unsigned long* q = Q.data();
  for (std::size_t i = 0; i < nq; ++i, q += 4)
    quad_triangles.insert(quad_triangles.end(), {q[0], q[1], q[2], q[0], q[2], q[3]});
  return surface_projector(V.data(), quad_triangles);
}

double gap_to(const surface_projector& to, const double* p)
{
  double closest[3];
  to.project(p, closest);
  return distance(p, closest);
}

// Whether the quad with corners c is nearer the surface `to` cut along its
// 1-3 diagonal than along its 0-2 one: by more than a thousandth of its mean
// side, so that flat quads keep their corners' order.
bool nearer_cut_13(const surface_projector& to, const double* const c[4])
{
  constexpr double turn_margin = 1e-3;
  double side = 0, mid02[3], mid13[3];
  for (int k = 0; k < 4; ++k) side += distance(c[k], c[(k + 1) % 4]) / 4;
  step_point(c[0], c[2], 0.5, mid02);
  step_point(c[1], c[3], 0.5, mid13);
  return gap_to(to, mid13) < gap_to(to, mid02) - turn_margin * side;
}

// The surface's side: its vertices, then a grid on each triangle fine
// enough for h, measured against the quads.
void measure_input_side(const pelmora::matrix::matrix<double>& TV, const pelmora::matrix::matrix<unsigned long>& TF,
                        const surface_projector& quads, surface_coverage& c)
{
  const std::size_t nt = static_cast<std::size_t>(TF.size() / 3), ntv = static_cast<std::size_t>(TV.size() / 3);
  std::vector<double> vertex_gap(ntv, 0.0);
#pragma omp parallel for schedule(dynamic, 256)
  for (long v = 0; v < static_cast<long>(ntv); ++v) vertex_gap[v] = gap_to(quads, TV.data() + 3 * v);
  c.face_gap.assign(nt, 0.0);
  const double spacing = c.mean_edge / 2;
  // As on the quads' side: samples that cannot raise the worst are not searched for.
  const double slack = rounding_slack(c.diagonal);
#pragma omp parallel for schedule(dynamic, 256)
  for (long f = 0; f < static_cast<long>(nt); ++f) {
    const double* a = TV.data() + 3 * TF.data()[3 * f];
    const double* b = TV.data() + 3 * TF.data()[3 * f + 1];
    const double* d = TV.data() + 3 * TF.data()[3 * f + 2];
    double worst = 0;
    for (int k = 0; k < 3; ++k) worst = std::max(worst, vertex_gap[TF.data()[3 * f + k]]);
    recent_triangles recent;
    search_chain chain;  // the face's samples, one after another
    triangle_grid(a, b, d, grid_steps(a, b, d, spacing), false, [&](const double* p) {
      if (recent.nearer_than(quads, p, worst - slack)) return;
      double closest[3];
      recent.add(chain.nearest(quads, p, closest));
      worst = std::max(worst, distance(p, closest));
    });
    c.face_gap[f] = worst;
  }
  std::size_t worst_face = 0;
  for (std::size_t f = 0; f < nt; ++f)
    if (c.face_gap[f] > c.gap) c.gap = c.face_gap[f], worst_face = f;
  c.gap_vertex = TF.data()[3 * worst_face];
  for (int k = 1; k < 3; ++k)
    if (vertex_gap[TF.data()[3 * worst_face + k]] > vertex_gap[c.gap_vertex])
      c.gap_vertex = TF.data()[3 * worst_face + k];
}

// The quads' side: a grid on each quad's two triangles, corners and sides
// included, measured against the surface.
void measure_quad_side(const pelmora::matrix::matrix<double>& TV, const pelmora::matrix::matrix<unsigned long>& TF,
                       const pelmora::matrix::matrix<double>& V, const pelmora::matrix::matrix<unsigned long>& Q,
                       const surface_projector& input, surface_coverage& c)
{
  const std::size_t nq = static_cast<std::size_t>(Q.size() / 4);
  c.quad_stray.assign(nq, 0.0);
  c.quad_face.assign(nq, 0);
  const double spacing = c.mean_edge / 4;
  // A sample nearer to a triangle the quad's last searches found than its
  // worst so far, by more than rounding can cover, cannot raise it: it is
  // not searched for (most samples of a quad that lies close to the surface).
  const double slack = rounding_slack(c.diagonal);
  // The quads the last measure against this surface saw, bit for bit and on
  // the same grids, come out as they did then.
  using memory = surface_projector::measured_quads;
  memory& last = input.last_measured();
  const bool remember = nq <= memory::max_quads;
  std::vector<memory::key> keys(remember ? nq : 0);
  std::vector<char> known(nq, 0);
  auto steps = [&](const unsigned long* ids, int t) {
    const double *a = V.data() + 3 * ids[0], *b = V.data() + 3 * ids[t], *d = V.data() + 3 * ids[t + 1];
    return grid_steps(a, b, d, spacing);
  };
  if (remember) {
    for (std::size_t q = 0; q < nq; ++q) {
      const unsigned long* ids = Q.data() + 4 * q;
      for (int k = 0; k < 4; ++k) std::memcpy(&keys[q][3 * k], V.data() + 3 * ids[k], 3 * sizeof(double));
      keys[q][12] = static_cast<std::uint64_t>(steps(ids, 1));
      keys[q][13] = static_cast<std::uint64_t>(steps(ids, 2));
    }
    const std::lock_guard<std::mutex> hold(last.lock);
    for (std::size_t q = 0; q < nq; ++q) {
      const auto at = last.quads.find(keys[q]);
      if (at == last.quads.end()) continue;
      c.quad_stray[q] = at->second.stray;
      c.quad_face[q] = at->second.face;
      known[q] = 1;
    }
  }
#pragma omp parallel for schedule(dynamic, 256)
  for (long q = 0; q < static_cast<long>(nq); ++q) {
    if (known[q]) continue;
    const unsigned long* ids = Q.data() + 4 * q;
    double worst = -1;
    std::size_t face = 0;
    recent_triangles recent;
    search_chain chain;  // the quad's samples, one after another
    for (const int t : {1, 2}) {
      const double* a = V.data() + 3 * ids[0];
      const double* b = V.data() + 3 * ids[t];
      const double* d = V.data() + 3 * ids[t + 1];
      triangle_grid(a, b, d, steps(ids, t), true, [&](const double* p) {
        if (worst >= 0 && recent.nearer_than(input, p, worst - slack)) return;
        double closest[3];
        const std::size_t f = chain.nearest(input, p, closest);
        recent.add(f);
        const double g = distance(p, closest);
        if (g > worst) worst = g, face = f;
      });
    }
    c.quad_stray[q] = worst;
    c.quad_face[q] = face;
  }
  if (remember) {
    const std::lock_guard<std::mutex> hold(last.lock);
    last.quads.clear();
    last.quads.reserve(nq);
    for (std::size_t q = 0; q < nq; ++q) last.quads.emplace(keys[q], memory::found{c.quad_stray[q], c.quad_face[q]});
  }
  std::size_t worst_quad = 0;
  for (std::size_t q = 0; q < nq; ++q)
    if (c.quad_stray[q] > c.stray) c.stray = c.quad_stray[q], worst_quad = q;
  // The corner of the nearest triangle closest to the quad's centre.
  const unsigned long* ids = Q.data() + 4 * worst_quad;
  double centre[3] = {0, 0, 0};
  for (int k = 0; k < 4; ++k)
    for (int r = 0; r < 3; ++r) centre[r] += V.data()[3 * ids[k] + r] / 4;
  const unsigned long* corners = TF.data() + 3 * c.quad_face[worst_quad];
  c.stray_vertex = corners[0];
  for (int k = 1; k < 3; ++k)
    if (distance(TV.data() + 3 * corners[k], centre) < distance(TV.data() + 3 * c.stray_vertex, centre))
      c.stray_vertex = corners[k];
}

// The triangles whose work in a mesh stage a quad's share of the coverage
// measure matches: a sample costs about what a triangle does there, and a
// quad's two triangles hold some thirty at a quarter of a quad side apart,
// most of them settled by the triangles found last.
constexpr std::size_t coverage_quad_faces = 40;

}  // namespace

const surface_projector& input_tree(const surface_projector* given, const pelmora::matrix::matrix<double>& TV,
                                    const pelmora::matrix::matrix<unsigned long>& TF,
                                    std::optional<surface_projector>& own)
{
  if (given) return *given;
  return own.emplace(TV.data(), std::vector<unsigned long>(TF.data(), TF.data() + 3 * (TF.size() / 3)));
}

double mean_quad_side(const pelmora::matrix::matrix<double>& V, const pelmora::matrix::matrix<unsigned long>& Q)
{
  const std::size_t nq = static_cast<std::size_t>(Q.size() / 4);
  if (nq == 0) return 0;
  double sum = 0;
  const unsigned long* q = Q.data();
  for (std::size_t i = 0; i < nq; ++i, q += 4)
    for (int k = 0; k < 4; ++k) sum += distance(V.data() + 3 * q[k], V.data() + 3 * q[(k + 1) % 4]);
  return sum / static_cast<double>(4 * nq);
}

surface_coverage measure_coverage(const pelmora::matrix::matrix<double>& TV,
                                  const pelmora::matrix::matrix<unsigned long>& TF,
                                  const pelmora::matrix::matrix<double>& V,
                                  const pelmora::matrix::matrix<unsigned long>& Q, const surface_projector* given)
{
  surface_coverage c;
  const std::size_t nt = static_cast<std::size_t>(TF.size() / 3), nq = static_cast<std::size_t>(Q.size() / 4);
  const std::size_t nv = static_cast<std::size_t>(V.size() / 3);
  if (nt == 0 || nq == 0) return c;
  c.diagonal = mesh::bounding_box_diagonal(TV);
  // The samples set the threads, not the mesh the run's count was fitted to
  // (a coarse input holds few triangles under many quads).
  const solver::work_threads threads(nq * coverage_quad_faces + nt);

  std::vector<char> used(nv, 0);
  for (std::size_t i = 0; i < 4 * nq; ++i) used[Q.data()[i]] = 1;
  c.mean_edge = mean_quad_side(V, Q);
  const surface_projector quads = quad_surface(V, Q);
  std::optional<surface_projector> own;
  const surface_projector& input = input_tree(given, TV, TF, own);
  measure_input_side(TV, TF, quads, c);
  measure_quad_side(TV, TF, V, Q, input, c);

  std::vector<double> off(nv, 0.0);
#pragma omp parallel for schedule(dynamic, 256)
  for (long v = 0; v < static_cast<long>(nv); ++v)
    if (used[v]) off[v] = gap_to(input, V.data() + 3 * v);
  std::size_t counted = 0;
  for (std::size_t v = 0; v < nv; ++v) {
    if (!used[v]) continue;
    ++counted;
    c.vertex_mean += off[v];
    c.vertex_max = std::max(c.vertex_max, off[v]);
  }
  c.vertex_mean /= static_cast<double>(std::max<std::size_t>(counted, 1));
  return c;
}

namespace {

// The quads of `places` (12 values a quad) with their corners put onto the
// surface, each cut along its diagonal nearer it as turn_quads_to_surface
// cuts: 9 values a triangle. A quad met before (in `memory`) is not put
// again: its corners land and its cut goes the same way each time.
using point3 = cover_memory::point;
const cover_memory::triangles& landed_quad(const surface_projector& input, const cover_memory::places& at,
                                           cover_memory& memory)
{
  const auto known = memory.landed.find(at);
  if (known != memory.landed.end()) return known->second;
  if (memory.landed.size() >= memory.max_quads) memory.landed.clear(), memory.corners.clear();
  double c[4][3];
  for (int k = 0; k < 4; ++k) {
    const point3 p{at[3 * k], at[3 * k + 1], at[3 * k + 2]};
    auto found = memory.corners.find(p);
    if (found == memory.corners.end()) {
      point3 on;
      input.project(p.data(), on.data());
      found = memory.corners.emplace(p, on).first;
    }
    std::copy(found->second.begin(), found->second.end(), c[k]);
  }
  const double* const corners[4] = {c[0], c[1], c[2], c[3]};
  const int s = nearer_cut_13(input, corners) ? 1 : 0;
  cover_memory::triangles cut;
  double* out = cut.data();
  for (const int k : {s, s + 1, s + 2, s, s + 2, (s + 3) % 4}) out = std::copy(c[k], c[k] + 3, out);
  return memory.landed.emplace(at, cut).first->second;
}

std::vector<double> landed_triangles(const surface_projector& input, const std::vector<double>& places,
                                     cover_memory& memory)
{
  std::vector<double> triangles;
  triangles.reserve(places.size() / 12 * 18);
  for (std::size_t i = 0; i + 12 <= places.size(); i += 12) {
    cover_memory::places at;
    std::copy(places.begin() + static_cast<long>(i), places.begin() + static_cast<long>(i + 12), at.begin());
    const cover_memory::triangles& cut = landed_quad(input, at, memory);
    triangles.insert(triangles.end(), cut.begin(), cut.end());
  }
  return triangles;
}

// The grid samples of the triangles (9 values each) no coarser than spacing.
template <class Visit>
void triangle_samples(const std::vector<double>& triangles, double spacing, Visit&& visit)
{
  for (std::size_t i = 0; i + 9 <= triangles.size(); i += 9) {
    const double *a = &triangles[i], *b = &triangles[i + 3], *d = &triangles[i + 6];
    triangle_grid(a, b, d, grid_steps(a, b, d, spacing), true, visit);
  }
}

// The farthest sample of the triangles from the surface: exact when it lies
// beyond `floor`, else some distance up to floor (a sample nearer than that
// to a triangle the last searches found is not searched for).
double farthest_from(const surface_projector& input, const std::vector<double>& triangles, double spacing, double floor)
{
  double worst = 0;
  recent_triangles recent;
  triangle_samples(triangles, spacing, [&](const double* p) {
    if (recent.nearer_than(input, p, std::max(worst, floor))) return;
    double closest[3];
    recent.add(input.nearest(p, closest));
    worst = std::max(worst, distance(p, closest));
  });
  return worst;
}

// The farthest of the surface points under the samples of `over` (their
// closest points) from the triangles of `to`, exact beyond `floor` as above:
// the point under a sample lies no farther from them than the sample from
// the surface and from them together, so a sample that sum keeps within
// the bar is not searched for. With `bounds` (one for each quad of `over`,
// two triangles), the quads whose points under them are known to lie no
// farther than their bound (but by rounding) from `to`, below floor, are
// not sampled.
double farthest_under(const surface_projector& input, const std::vector<double>& over, const std::vector<double>& to,
                      double spacing, double floor, const std::vector<double>* bounds = nullptr)
{
  std::vector<unsigned long> corners(to.size() / 3);
  for (std::size_t k = 0; k < corners.size(); ++k) corners[k] = k;
  const surface_projector quads(to.data(), corners);
  // A sample's distance to the triangle of `to` the last search found, plus
  // a slack above rounding, bounds its distance to them all from above; the
  // sum with that bound settles most samples without a search of `to` (a
  // smaller bound settles no sample the search's distance would not).
  double extent = 0;
  for (const std::vector<double>* points : {&over, &to})
    for (const double x : *points) extent = std::max(extent, std::abs(x));
  const double slack = rounding_slack(4 * extent);
  std::vector<double> kept;
  if (bounds != nullptr)
    for (std::size_t q = 0; q < bounds->size(); ++q)
      if (!((*bounds)[q] + slack < floor))
        kept.insert(kept.end(), over.begin() + static_cast<long>(18 * q),
                    over.begin() + static_cast<long>(18 * q + 18));
  std::size_t near_quad = 0;
  bool found = false;
  double worst = 0;
  recent_triangles recent;
  triangle_samples(bounds != nullptr ? kept : over, spacing, [&](const double* p) {
    const double bar = std::max(worst, floor);
    if (found) {
      const double above = quads.distance_to_triangle(p, near_quad) + slack;
      if (above < bar && recent.nearer_than(input, p, bar - above)) return;
    }
    double closest[3];
    near_quad = quads.nearest(p, closest), found = true;
    const double to_quads = distance(p, closest);
    if (to_quads < bar && recent.nearer_than(input, p, bar - to_quads)) return;
    double on[3];
    recent.add(input.nearest(p, on));
    near_quad = quads.nearest(on, closest);
    worst = std::max(worst, distance(on, closest));
  });
  return worst;
}

// Quad q of landed triangles (18 values a quad, as landed_triangles gives).
cover_memory::triangles landed_cut(const std::vector<double>& cuts, std::size_t q)
{
  cover_memory::triangles cut;
  std::copy(cuts.begin() + static_cast<long>(18 * q), cuts.begin() + static_cast<long>(18 * q + 18), cut.begin());
  return cut;
}

}  // namespace

bool keeps_cover(const surface_projector& input, const std::vector<double>& before, const std::vector<double>& after,
                 double limit, double spacing, bool strays, cover_memory* memory)
{
  if (after.empty() || input.empty()) return true;
  // Measured as far as the bar needs: the quads after within the limit
  // stay; beyond it, they stay when those before were at least as far.
  cover_memory own;
  cover_memory& known = memory != nullptr ? *memory : own;
  if (known.reach_limit != limit || known.reach_spacing != spacing || known.reaches.size() >= known.max_quads) {
    known.reaches.clear();
    known.reach_limit = limit, known.reach_spacing = spacing;
  }
  const std::vector<double> now = landed_triangles(input, after, known), was = landed_triangles(input, before, known);
  // Each quad's farthest samples from the surface, measured once a quad on
  // its own (a try changes a few of the quads round a vertex): exact from
  // just under the limit up, which is where every bar below lies.
  const double low = limit - 1e-3 * std::abs(limit);
  auto reach_of = [&](const std::vector<double>& cuts, std::size_t q, bool quads_side) {
    const cover_memory::triangles key = landed_cut(cuts, q);
    cover_memory::reach& r = known.reaches[key];
    double& d = quads_side ? r.quads : r.surface;
    if (d < 0)
      d = farthest_from(input, std::vector<double>(key.begin(), key.end()), (quads_side ? 1 : 2) * spacing, low);
    return d;
  };
  const std::size_t n_now = now.size() / 18, n_was = was.size() / 18;
  // The farthest of the quads after from the surface: a quad's own farthest
  // sample, where it reaches the limit, is the one the whole grid gives.
  double far = 0;
  for (std::size_t q = 0; strays && q < n_now; ++q) far = std::max(far, reach_of(now, q, true));
  // A quad before that is still there after lies over surface points no
  // farther from the quads after than its samples are from the surface.
  std::set<cover_memory::triangles> staying;
  for (std::size_t q = 0; q < n_now; ++q) {
    staying.insert(landed_cut(now, q));
  }
  // The surface under the quads is sampled twice as coarsely as the quads,
  // as measure_coverage samples the two sides.
  std::vector<double> bounds(n_was, std::numeric_limits<double>::infinity());
  for (std::size_t q = 0; q < n_was; ++q) {
    if (staying.count(landed_cut(was, q))) bounds[q] = std::max(reach_of(was, q, false), low);
  }
  far = std::max(far, farthest_under(input, was, now, 2 * spacing, limit, &bounds));
  if (!(far > limit)) return true;
  for (std::size_t q = 0; strays && q < n_was; ++q)
    if (reach_of(was, q, true) >= far) return true;
  for (std::size_t q = 0; q < n_was; ++q) bounds[q] = std::max(reach_of(was, q, false), low);
  return farthest_under(input, was, was, 2 * spacing, far, &bounds) >= far;
}

std::size_t turn_quads_to_surface(const pelmora::matrix::matrix<double>& TV,
                                  const pelmora::matrix::matrix<unsigned long>& TF,
                                  const pelmora::matrix::matrix<double>& V, pelmora::matrix::matrix<unsigned long>& Q,
                                  const surface_projector* given)
{
  const std::size_t nt = static_cast<std::size_t>(TF.size() / 3), nq = static_cast<std::size_t>(Q.size() / 4);
  if (nt == 0 || nq == 0) return 0;
  std::optional<surface_projector> own;
  const surface_projector& input = input_tree(given, TV, TF, own);
  std::vector<char> turn(nq, 0);
#pragma omp parallel for schedule(dynamic, 256)
  for (long q = 0; q < static_cast<long>(nq); ++q) {
    const unsigned long* ids = Q.data() + 4 * q;
    const double* c[4] = {V.data() + 3 * ids[0], V.data() + 3 * ids[1], V.data() + 3 * ids[2], V.data() + 3 * ids[3]};
    turn[q] = nearer_cut_13(input, c);
  }
  std::size_t turned = 0;
  unsigned long* ids = Q.data();
  for (std::size_t q = 0; q < nq; ++q, ids += 4)
    if (turn[q]) {
      std::rotate(ids, ids + 1, ids + 4);
      ++turned;
    }
  return turned;
}

std::vector<std::size_t> coverage_places(const pelmora::matrix::matrix<double>& TV,
                                         const pelmora::matrix::matrix<unsigned long>& TF,
                                         const pelmora::matrix::matrix<double>& V,
                                         const pelmora::matrix::matrix<unsigned long>& Q, const surface_coverage& c,
                                         double limit, bool strays, const surface_projector* given)
{
  std::vector<std::size_t> places;
  const unsigned long* fv = TF.data();
  auto corners_of = [&](std::size_t f) { places.insert(places.end(), fv + 3 * f, fv + 3 * f + 3); };
  for (std::size_t f = 0; f < c.face_gap.size(); ++f)
    if (c.face_gap[f] > limit) corners_of(f);
  std::vector<std::size_t> stray_quads;
  for (std::size_t q = 0; strays && q < c.quad_stray.size(); ++q)
    if (c.quad_stray[q] > limit) stray_quads.push_back(q);
  if (!stray_quads.empty()) {
    std::optional<surface_projector> own;
    const surface_projector& input = input_tree(given, TV, TF, own);
    for (const std::size_t q : stray_quads) {
      corners_of(c.quad_face[q]);
      for (int k = 0; k < 4; ++k) {
        double closest[3];
        corners_of(input.nearest(V.data() + 3 * Q.data()[4 * q + k], closest));
      }
    }
  }
  std::sort(places.begin(), places.end());
  places.erase(std::unique(places.begin(), places.end()), places.end());
  return places;
}

std::vector<far_point> far_points(const pelmora::matrix::matrix<double>& TV,
                                  const pelmora::matrix::matrix<unsigned long>& TF,
                                  const pelmora::matrix::matrix<double>& V,
                                  const pelmora::matrix::matrix<unsigned long>& Q, const surface_coverage& c,
                                  double limit, bool strays, const surface_projector* given)
{
  std::vector<far_point> far;
  const std::size_t nt = static_cast<std::size_t>(TF.size() / 3), nq = static_cast<std::size_t>(Q.size() / 4);
  if (nt == 0 || nq == 0 || c.face_gap.size() != nt || c.quad_stray.size() != nq) return far;
  const surface_projector quads = quad_surface(V, Q);
  std::optional<surface_projector> own;
  const surface_projector& input = input_tree(given, TV, TF, own);
  // The surface's side: the sample of each triangle farthest from the quads,
  // on the grid the coverage was measured on.
  for (std::size_t f = 0; f < nt; ++f) {
    if (!(c.face_gap[f] > limit)) continue;
    const double* a = TV.data() + 3 * TF.data()[3 * f];
    const double* b = TV.data() + 3 * TF.data()[3 * f + 1];
    const double* d = TV.data() + 3 * TF.data()[3 * f + 2];
    far_point best{{a[0], a[1], a[2]}, 0, -1};
    auto visit = [&](const double* p) {
      double closest[3];
      const std::size_t t = quads.nearest(p, closest);
      const double g = distance(p, closest);
      if (g > best.miss) best = {{p[0], p[1], p[2]}, t / 2, g};
    };
    for (const double* corner : {a, b, d}) visit(corner);
    triangle_grid(a, b, d, grid_steps(a, b, d, c.mean_edge / 2), false, visit);
    far.push_back(best);
  }
  // The quads' side: the input point closest to each stray quad's sample
  // farthest from it.
  for (std::size_t k = 0; strays && k < nq; ++k) {
    if (!(c.quad_stray[k] > limit)) continue;
    const unsigned long* ids = Q.data() + 4 * k;
    far_point best{{0, 0, 0}, k, -1};
    for (const int t : {1, 2}) {
      const double* a = V.data() + 3 * ids[0];
      const double* b = V.data() + 3 * ids[t];
      const double* d = V.data() + 3 * ids[t + 1];
      triangle_grid(a, b, d, grid_steps(a, b, d, c.mean_edge / 4), true, [&](const double* p) {
        double closest[3];
        input.project(p, closest);
        const double g = distance(p, closest);
        if (g > best.miss) best = {{closest[0], closest[1], closest[2]}, k, g};
      });
    }
    far.push_back(best);
  }
  std::stable_sort(far.begin(), far.end(), [](const far_point& x, const far_point& y) { return x.miss > y.miss; });
  return far;
}

quad_vertex_kinds classify_quad_vertices(const pelmora::matrix::matrix<double>& V,
                                         const pelmora::matrix::matrix<unsigned long>& Q,
                                         const pelmora::matrix::matrix<unsigned long>& FL)
{
  const std::size_t nv = static_cast<std::size_t>(V.size() / 3), nq = static_cast<std::size_t>(Q.size() / 4);
  const unsigned long* ids = Q.data();
  quad_vertex_kinds k;
  // Sides of the quads by their two ends: used once, a side on the boundary.
  auto key = [](unsigned long a, unsigned long b) { return a < b ? std::make_pair(a, b) : std::make_pair(b, a); };
  std::vector<std::pair<unsigned long, unsigned long>> sides;
  sides.reserve(4 * nq);
  for (std::size_t q = 0; q < nq; ++q)
    for (int j = 0; j < 4; ++j) sides.push_back(key(ids[4 * q + j], ids[4 * q + (j + 1) % 4]));
  std::sort(sides.begin(), sides.end());
  std::vector<char>& kind = k.kind;
  kind.assign(nv, quad_vertex_kinds::NONE);
  std::vector<int> degree(nv, 0);
  k.reach.assign(nv, 0.0);
  std::vector<std::pair<unsigned long, unsigned long>> on_boundary;  // ascending
  for (std::size_t i = 0; i < sides.size();) {
    std::size_t j = i;
    while (j < sides.size() && sides[j] == sides[i]) ++j;
    const unsigned long a = sides[i].first, b = sides[i].second;
    for (const unsigned long v : {a, b})
      if (kind[v] == quad_vertex_kinds::NONE) kind[v] = quad_vertex_kinds::FREE;
    const double d = distance(&V(0, static_cast<long>(a)), &V(0, static_cast<long>(b)));
    k.reach[a] = std::max(k.reach[a], d);
    k.reach[b] = std::max(k.reach[b], d);
    if (j - i == 1) {
      on_boundary.push_back(sides[i]);
      kind[a] = kind[b] = quad_vertex_kinds::BOUNDARY;
      ++degree[a], ++degree[b];
    }
    i = j;
  }
  for (long e = 0; e + 1 < FL.size(); e += 2) {
    const unsigned long a = FL(e), b = FL(e + 1);
    if (a >= nv || b >= nv || kind[a] == quad_vertex_kinds::NONE || kind[b] == quad_vertex_kinds::NONE) continue;
    if (std::binary_search(on_boundary.begin(), on_boundary.end(), key(a, b))) continue;  // counted above
    if (kind[a] != quad_vertex_kinds::BOUNDARY) kind[a] = quad_vertex_kinds::FEATURE;
    if (kind[b] != quad_vertex_kinds::BOUNDARY) kind[b] = quad_vertex_kinds::FEATURE;
    ++degree[a], ++degree[b];
  }
  for (std::size_t v = 0; v < nv; ++v)
    if (kind[v] != quad_vertex_kinds::NONE && degree[v] > 2) kind[v] = quad_vertex_kinds::CORNER;
  return k;
}

std::size_t settle_on_reference(pelmora::matrix::matrix<double>& V, const pelmora::matrix::matrix<unsigned long>& Q,
                                const pelmora::matrix::matrix<unsigned long>& FL, const surface_projector& surface,
                                const segment_projector* features, const segment_projector* boundary)
{
  if (surface.empty() || Q.size() == 0) return 0;
  const std::size_t nv = static_cast<std::size_t>(V.size() / 3);
  const quad_vertex_kinds places = classify_quad_vertices(V, Q, FL);
  const std::vector<char>& kind = places.kind;
  const std::vector<double>& reach = places.reach;
  using kinds = quad_vertex_kinds;

  const move_guard guard = move_guard::of_quads(Q, nv);
  const double facing_side = surface.side(V.data(), guard, nv);
  std::vector<double> target(3 * nv, 0.0);
  std::vector<char> off(nv, 0);
  std::vector<unsigned long> moving;
  for (std::size_t v = 0; v < nv; ++v) {
    if (kind[v] == kinds::NONE) continue;
    const double* p = &V(0, static_cast<long>(v));
    double* out = target.data() + 3 * v;
    bool onto = false;
    if (kind[v] == kinds::FREE) {
      double normal[3], facing[3];
      surface.project(p, out, normal);
      guard.facing(V.data(), v, facing);
      onto = facing_side * mesh::vec3::dot(normal, facing) >= 0;
    } else if (kind[v] == kinds::FEATURE || kind[v] == kinds::BOUNDARY) {
      const segment_projector* curves = kind[v] == kinds::FEATURE ? features : boundary;
      if (!curves || curves->empty()) continue;
      curves->project(p, out);
      onto = true;
    } else {
      continue;
    }
    const double d = distance(p, out);
    if (d == 0.0) continue;
    off[v] = 1;
    if (onto && d <= reach[v]) moving.push_back(v);
  }

  std::vector<double> next(V.data(), V.data() + 3 * nv);
  const double* old = V.data();
  guard.settle(old, next.data(), moving, [&](std::size_t v, double t, double* out) {
    for (int r = 0; r < 3; ++r) out[r] = old[3 * v + r] + t * (target[3 * v + r] - old[3 * v + r]);
    return true;
  });
  std::size_t left = 0;
  for (std::size_t v = 0; v < nv; ++v)
    if (off[v] && !std::equal(next.begin() + 3 * v, next.begin() + 3 * v + 3, target.begin() + 3 * v)) ++left;
  std::copy(next.begin(), next.end(), V.data());
  return left;
}

}  // namespace morse
}  // namespace tolv
