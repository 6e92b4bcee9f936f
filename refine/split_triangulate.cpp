// Mesh splitter: re-triangulation of every cut face in its chart.
#include <algorithm>
#include <cmath>
#include <exception>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <unordered_set>

#include "geometry/planar_tests.hpp"
#include "geometry/predicates.hpp"
#include "mesh/vec3.hpp"
#include "refine/split_mesh_with_paths.hpp"
#include "refine/split_polygon.hpp"

namespace tolv {
namespace morse {

namespace {

constexpr std::size_t none = static_cast<std::size_t>(-1);

pelmora::matrix::matrix<double> point2(double u, double v)
{
  pelmora::matrix::matrix<double> p(2, 1);
  p(0) = u;
  p(1) = v;
  return p;
}

// The boundary loop of a cut face and its segments as a half-edge graph:
// half-edge 2j runs loop[j - 1] -> loop[j] with the face on its left, its
// twin 2j + 1 the other way; each segment adds a twin pair.
struct face_graph {
  std::vector<std::size_t> target, next, prev;
  std::unordered_map<std::size_t, std::size_t> out;  // vertex -> one outgoing half-edge

  explicit face_graph(const std::vector<std::size_t>& loop)
  {
    const std::size_t L = loop.size(), N = 2 * L;
    target.resize(N);
    next.resize(N);
    prev.resize(N);
    for (std::size_t j = 0; j < L; ++j) {
      target[2 * j] = loop[j];
      target[2 * j + 1] = loop[(j + L - 1) % L];
      next[2 * j] = (2 * j + 2) % N;
      prev[2 * j] = (2 * j + N - 2) % N;
      next[2 * j + 1] = (2 * j + N - 1) % N;
      prev[2 * j + 1] = (2 * j + 3) % N;
      out[loop[j]] = (2 * j + 2) % N;
    }
  }
  std::size_t source(std::size_t h) const { return target[h ^ 1]; }
};

// A feature or boundary edge U-V (U < V) split at the points of list
// becomes the chain of its pieces in feature_map.
void split_feature_edge(std::size_t U, std::size_t V, const std::vector<std::pair<std::size_t, double>>& list,
                        std::map<std::pair<std::size_t, std::size_t>, char>& feature_map)
{
  const std::pair<std::size_t, std::size_t> key(U, V);
  auto fit = feature_map.find(key);
  if (fit == feature_map.end()) return;
  const char c = fit->second;
  feature_map.erase(fit);
  std::size_t prev = key.first;
  for (const auto& p : list) {
    feature_map.emplace(std::make_pair(prev, p.first), c);
    prev = p.first;
  }
  feature_map.emplace(std::make_pair(prev, key.second), c);
}

// The chart's vertices placed in the plane of the 3-D triangle (ia, ib, ic):
// in-plane axes x = b - a and n x x, so that the face runs counter-clockwise.
void project_to_triangle_plane(const std::vector<double>& verts, std::size_t ia, std::size_t ib, std::size_t ic,
                               const polygon_positions& chart, polygon_positions& plane)
{
  const double* a = &verts[3 * ia];
  const double* b = &verts[3 * ib];
  const double* c = &verts[3 * ic];
  double x[3], y[3], n[3];
  for (int i = 0; i < 3; ++i) x[i] = b[i] - a[i], y[i] = c[i] - a[i];
  mesh::vec3::cross(x, y, n);
  const double lx = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
  double ax[3], ay[3];
  for (int i = 0; i < 3; ++i) ax[i] = x[i] / lx;
  mesh::vec3::cross(n, ax, ay);
  for (const auto& p : chart) {
    const double* q = &verts[3 * p.first];
    const double d[3] = {q[0] - a[0], q[1] - a[1], q[2] - a[2]};
    plane.emplace(p.first,
                  point2(d[0] * ax[0] + d[1] * ax[1] + d[2] * ax[2], d[0] * ay[0] + d[1] * ay[1] + d[2] * ay[2]));
  }
}

// The half-edge leaving vertex a (already in g) after which a segment
// leaving a in direction d is inserted: the graph face corner at a that
// contains d.
std::size_t insertion_point(const face_graph& g, const polygon_positions& work, std::size_t a, const dmat& d)
{
  auto pos = [&work](std::size_t id) -> const dmat& { return work.find(id)->second; };
  const dmat& pa = pos(a);
  const std::size_t Qa = g.out.at(a);
  std::size_t Q = Qa;
  do {
    const double s1 = cal_angle(pa, pos(g.target[Q]), pos(g.source(g.prev[Q])));
    const dmat& t = pos(g.target[Q]);
    dmat to(2, 1);
    to(0) = t(0) - pa(0);
    to(1) = t(1) - pa(1);
    const double s2 = cal_angle(to, d);
    if (s1 > s2) return Q;
    Q = g.next[Q ^ 1];
  } while (Q != Qa);
  return Qa;
}

// Inserts the segment a-b as a twin pair of half-edges (a -> b first), each
// end into the graph face corner that contains the segment's direction; an
// end not yet in the graph gets the pair as its only edges.
void insert_segment(face_graph& g, std::size_t a, std::size_t b, const polygon_positions& work)
{
  const std::size_t H = g.target.size();
  const dmat& pa = work.find(a)->second;
  const dmat& pb = work.find(b)->second;
  g.target.push_back(a);
  g.target.push_back(b);
  g.next.resize(H + 2);
  g.prev.resize(H + 2);
  const bool has_a = g.out.count(a), has_b = g.out.count(b);
  std::size_t Qa = none, Qb = none;
  dmat dir(2, 1);
  dir(0) = pb(0) - pa(0);
  dir(1) = pb(1) - pa(1);
  if (has_a) Qa = insertion_point(g, work, a, dir);
  dir(0) = -dir(0);
  dir(1) = -dir(1);
  if (has_b) Qb = insertion_point(g, work, b, dir);
  if (has_a && has_b) {
    const std::size_t pQa = g.prev[Qa], pQb = g.prev[Qb];
    g.next[H] = Qa;
    g.next[H + 1] = Qb;
    g.prev[H] = pQb;
    g.prev[H + 1] = pQa;
    g.next[pQa] = H + 1;
    g.next[pQb] = H;
    g.prev[Qa] = H;
    g.prev[Qb] = H + 1;
  } else if (has_a) {
    const std::size_t pQa = g.prev[Qa];
    g.next[H] = Qa;
    g.next[H + 1] = H;
    g.prev[H] = H + 1;
    g.prev[H + 1] = pQa;
    g.next[pQa] = H + 1;
    g.prev[Qa] = H;
    g.out[b] = H;
  } else if (has_b) {
    const std::size_t pQb = g.prev[Qb];
    g.next[H] = H + 1;
    g.next[H + 1] = Qb;
    g.prev[H] = pQb;
    g.prev[H + 1] = H;
    g.next[pQb] = H;
    g.prev[Qb] = H + 1;
    g.out[a] = H + 1;
  } else {
    g.next[H] = H + 1;
    g.next[H + 1] = H;
    g.prev[H] = H + 1;
    g.prev[H + 1] = H;
    g.out[a] = H + 1;
    g.out[b] = H;
  }
}

// The graph's faces other than the outside cycle through half-edge 1, as
// vertex cycles of at least 3 (a 2-cycle is dropped and counted in two_cycles).
std::vector<std::vector<std::size_t>> inner_polygons(const face_graph& g, std::size_t& two_cycles)
{
  const std::size_t NH = g.target.size();
  std::vector<char> visited(NH, 0);
  for (std::size_t h = 1; !visited[h]; h = g.next[h]) visited[h] = 1;
  std::vector<std::vector<std::size_t>> polygons;
  for (std::size_t j = 0; j < NH; ++j) {
    if (visited[j]) continue;
    std::vector<std::size_t> cycle;
    std::size_t h = j;
    do {
      visited[h] = 1;
      cycle.push_back(g.target[h]);
      h = g.next[h];
    } while (h != j && cycle.size() <= NH);
    if (cycle.size() >= 3) {
      polygons.push_back(std::move(cycle));
    } else if (cycle.size() == 2) {
      ++two_cycles;
    }
  }
  return polygons;
}

// Why the cut cannot go on when a vertex of the loop or a segment end has no
// position in work, or "".
std::string missing_position(const std::vector<std::size_t>& loop,
                             const std::set<std::pair<std::size_t, std::size_t>>& seg_set,
                             const polygon_positions& work)
{
  for (std::size_t id : loop)
    if (!work.count(id)) return "vertex " + std::to_string(id) + " has no position";
  for (const auto& s : seg_set)
    if (!work.count(s.first) || !work.count(s.second))
      return "segment " + std::to_string(s.first) + ", " + std::to_string(s.second) + " has no position";
  return "";
}

// Triangulates every polygon into tris; the reason for refusing the cut,
// or "" on success.
std::string triangulate_polygons(const std::vector<std::vector<std::size_t>>& polygons, const polygon_positions& work,
                                 std::vector<std::size_t>& tris)
{
  std::size_t own_total = 0;
  for (const auto& polygon : polygons) {
    // A polygon whose edges cross in the chart has no triangulation that
    // keeps the face's orientation: the cut is refused, not guessed. One that
    // only touches itself (a path through a vertex) triangulates soundly;
    // the checks after it decide.
    if (polygon_edges_cross(polygon, work))
      return "one polygon is intersected by itself (" + std::to_string(polygon.size()) + " vertices, from vertex " +
             std::to_string(polygon[0]) + ")";
    std::size_t own = 0;
    exact_split_polygon_with_CGAL(polygon, work, tris, &own);
    own_total += own;
  }
  // The triangulation may make no vertex of its own.
  return own_total > 0 ? "crossing path segments" : "";
}

}  // namespace

// One cut face's re-triangulation, made apart from the other faces': its
// triangles and chart, the 2-cycles it dropped and why it failed ("" when not).
struct split_mesh_with_paths::face_cut {
  std::vector<std::size_t> tris;
  polygon_positions chart;
  std::size_t two_cycles = 0;
  std::string error;
  std::exception_ptr thrown;
};

int split_mesh_with_paths::triangulate()
{
  std::cout << "# Start to triangulate split mesh ..." << std::endl;
  const std::size_t nf = tm.faces_num;
  split_face_parent.resize(nf);
  split_faces.reserve(split_faces.size() + 3 * nf);
  split_face_uv.reserve(split_face_uv.size() + 6 * nf);
  for (std::size_t i = 0; i < nf; ++i) {
    split_face_parent[i] = i;
    for (std::size_t j = 0; j < 3; ++j) {
      split_faces.push_back(corner_vert(i, j));
      split_face_uv.push_back(corner_uv(i, j)[0]);
      split_face_uv.push_back(corner_uv(i, j)[1]);
    }
  }
  for (auto& entry : edge_split_verts)
    std::sort(entry.second.begin(), entry.second.end(),
              [](const std::pair<std::size_t, double>& a, const std::pair<std::size_t, double>& b) {
                return a.second < b.second;
              });

  std::map<std::pair<std::size_t, std::size_t>, char> feature_map;
  for (std::size_t e = 0; e < tm.edges_num; ++e) {
    const char c = e < mesh_edge_type.size() ? mesh_edge_type[e] : 'o';
    if (c != 'f' && c != 'b') continue;
    const std::size_t a = tm.halfedge_target[2 * e], b = tm.halfedge_target[2 * e + 1];
    feature_map.emplace(std::make_pair(std::min(a, b), std::max(a, b)), c);
  }
  for (const auto& entry : edge_split_verts)
    for (std::size_t h = 2 * entry.first; h < 2 * entry.first + 2; ++h) {
      const std::size_t f = tm.halfedge_face[h];
      if (f != none) face_split_segs.emplace(f, std::vector<std::size_t>());
    }

  // Cut faces in ascending id: the mesh and chart arrays are then read in
  // storage order. Each face is cut on its own, on the threads; the results
  // are then taken in that order (messages, feature edges, triangles), so
  // the split mesh is the same on any thread count.
  std::vector<std::pair<std::size_t, const std::vector<std::size_t>*>> cut;
  cut.reserve(face_split_segs.size());
  for (const auto& entry : face_split_segs) cut.emplace_back(entry.first, &entry.second);
  std::sort(cut.begin(), cut.end());
  // In blocks, so that no more than a block's charts and triangles are held.
  constexpr std::size_t block = 8192;
  std::vector<face_cut> made;
  for (std::size_t start = 0; start < cut.size(); start += block) {
    const std::size_t end = std::min(cut.size(), start + block);
    made.assign(end - start, face_cut());
    const long count = static_cast<long>(end - start);
#pragma omp parallel for schedule(dynamic, 16) if (count >= 256)
    for (long i = 0; i < count; ++i) {
      try {
        triangulate_face(cut[start + i].first, *cut[start + i].second, made[i]);
      } catch (...) {
        made[i].thrown = std::current_exception();
      }
    }
    for (std::size_t i = start; i < end; ++i)
      if (const int failed = take_face_cut(cut[i].first, made[i - start], feature_map)) return failed;
  }

  split_fl.reserve(2 * feature_map.size());
  for (const auto& entry : feature_map) split_fl.insert(split_fl.end(), {entry.first.first, entry.first.second});
  std::cout << "# End of triangulation" << std::endl;
  return 0;
}

int split_mesh_with_paths::take_face_cut(std::size_t w, face_cut& m,
                                         std::map<std::pair<std::size_t, std::size_t>, char>& feature_map)
{
  for (std::size_t k = 0; k < m.two_cycles; ++k)
    std::cerr << "-- [ WARNING ] appear a polygon with 2 edges: "
              << "maybe there is a double edge <a,b> and (b, a), b or a is corners" << std::endl;
  if (m.thrown) std::rethrow_exception(m.thrown);
  if (!m.error.empty()) {
    std::cerr << "-- [ ERROR ] cannot re-triangulate cut face " << w << ": " << m.error << std::endl;
    return split_paths_code::split_points;
  }
  split_face_features(w, feature_map);
  if (m.tris.size() > 3) store_face_triangles(w, m.tris, m.chart);
  m = face_cut();
  return 0;
}

void split_mesh_with_paths::triangulate_face(std::size_t w, const std::vector<std::size_t>& segs, face_cut& out) const
{
  std::set<std::pair<std::size_t, std::size_t>> seg_set;
  for (std::size_t i = 0; i + 1 < segs.size(); i += 2)
    seg_set.emplace(std::min(segs[i], segs[i + 1]), std::max(segs[i], segs[i + 1]));

  // Chart positions: a split point's own (u, v) when its code names w, then
  // the corners, then interpolation along the edges; never replaced.
  polygon_positions& chart = out.chart;
  for (const auto& s : seg_set)
    for (std::size_t id : {s.first, s.second}) {
      auto it = vert_split_point.find(id);
      if (it == vert_split_point.end()) {
        out.error = "segment end " + std::to_string(id) + " is no path vertex";
        return;
      }
      if (it->second.code / 4 == w) chart.emplace(id, point2(it->second.u, it->second.v));
    }
  for (std::size_t i = 0; i < 3; ++i) chart.emplace(corner_vert(w, i), point2(corner_uv(w, i)[0], corner_uv(w, i)[1]));
  const std::vector<std::size_t> loop = border_loop(w, chart);

  polygon_positions plane;
  const polygon_positions* work = working_plane(w, chart, loop, seg_set.empty(), plane);
  out.error = missing_position(loop, seg_set, *work);
  if (!out.error.empty()) return;

  face_graph g(loop);
  for (const auto& s : seg_set) insert_segment(g, s.first, s.second, *work);
  out.error = triangulate_polygons(inner_polygons(g, out.two_cycles), *work, out.tris);
  if (!out.error.empty()) return;

  // No crack: every vertex of the loop and the segments is used.
  std::unordered_set<std::size_t> used(out.tris.begin(), out.tris.end());
  for (std::size_t id : loop)
    if (!used.count(id)) {
      out.error = "vertex " + std::to_string(id) + " of its border is in no triangle";
      return;
    }
  for (const auto& s : seg_set)
    if (!used.count(s.first) || !used.count(s.second)) {
      out.error = "path segment " + std::to_string(s.first) + ", " + std::to_string(s.second) + " is in no triangle";
      return;
    }
}

std::vector<std::size_t> split_mesh_with_paths::border_loop(std::size_t w, polygon_positions& chart) const
{
  std::vector<std::size_t> loop;
  for (std::size_t k = 0; k < 3; ++k) {
    const std::size_t U = corner_vert(w, k), V = corner_vert(w, (k + 1) % 3);
    const std::size_t e = face_edge(w, k);
    loop.push_back(U);
    auto it = edge_split_verts.find(e);
    if (it == edge_split_verts.end()) continue;
    const auto& list = it->second;
    if (U < V)
      for (const auto& p : list) loop.push_back(p.first);
    else
      for (auto p = list.rbegin(); p != list.rend(); ++p) loop.push_back(p->first);
    const double* A = corner_uv(w, U < V ? k : (k + 1) % 3);
    const double* B = corner_uv(w, U < V ? (k + 1) % 3 : k);
    for (const auto& p : list)
      chart.emplace(p.first, point2((1 - p.second) * A[0] + p.second * B[0], (1 - p.second) * A[1] + p.second * B[1]));
  }
  return loop;
}

void split_mesh_with_paths::split_face_features(std::size_t w,
                                                std::map<std::pair<std::size_t, std::size_t>, char>& feature_map) const
{
  for (std::size_t k = 0; k < 3; ++k) {
    const std::size_t U = corner_vert(w, k), V = corner_vert(w, (k + 1) % 3);
    auto it = edge_split_verts.find(face_edge(w, k));
    if (it != edge_split_verts.end()) split_feature_edge(std::min(U, V), std::max(U, V), it->second, feature_map);
  }
}

const polygon_positions* split_mesh_with_paths::working_plane(std::size_t w, const polygon_positions& chart,
                                                              const std::vector<std::size_t>& loop, bool no_segments,
                                                              polygon_positions& plane) const
{
  // The chart, mirrored (v -> -v) for a folded chart so that the triangles
  // keep the face's orientation; the plane of the 3-D triangle for a face
  // without inner segments whose chart is degenerate or whose border loop
  // crosses itself in the chart (a nearly degenerate chart where the
  // interpolated split vertices fall across a corner).
  const double o = orient2d(corner_uv(w, 0), corner_uv(w, 1), corner_uv(w, 2));
  const polygon_positions* work = &chart;
  if (o < 0) {
    for (const auto& p : chart) plane.emplace(p.first, point2(p.second(0), -p.second(1)));
    work = &plane;
  }
  if (no_segments && (o == 0 || polygon_self_intersects(loop, *work))) {
    plane.clear();
    project_to_triangle_plane(split_verts, corner_vert(w, 0), corner_vert(w, 1), corner_vert(w, 2), chart, plane);
    work = &plane;
  }
  return work;
}

void split_mesh_with_paths::store_face_triangles(std::size_t w, const std::vector<std::size_t>& tris,
                                                 const polygon_positions& chart)
{
  // The first triangle replaces face w, the others are appended as its children.
  for (std::size_t t = 0; 3 * t < tris.size(); ++t) {
    std::size_t fi = split_face_parent.size();
    if (t == 0) {
      fi = w;
    } else {
      split_face_parent.push_back(w);
      split_faces.resize(split_faces.size() + 3);
      split_face_uv.resize(split_face_uv.size() + 6);
    }
    for (std::size_t c = 0; c < 3; ++c) {
      const std::size_t id = tris[3 * t + c];
      const dmat& uv = chart.find(id)->second;
      split_faces[3 * fi + c] = id;
      split_face_uv[6 * fi + 2 * c] = uv(0);
      split_face_uv[6 * fi + 2 * c + 1] = uv(1);
    }
  }
}

}  // namespace morse
}  // namespace tolv
