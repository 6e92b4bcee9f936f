#pragma once
// Meshes with charts and traced path sets for the mesh-splitter tests.
//
// A chart_mesh is a triangle mesh with a cut mesh in which every face has
// its own three cut vertices, so any face can carry its own chart (seams,
// folds). trace_line codes the points of a straight parameter line the way
// the quad extraction's tracer does: one point per crossed mesh edge in the
// chart of the face being left (code face * 4 + local edge), then the end
// point in the chart of its face (code face * 4 + 3); the start point is the
// path's first point, coded as a quad vertex inside its face.
#include <gtest/gtest.h>

#include <boost/property_tree/ptree.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <unordered_set>
#include <vector>

#include "mesh/mesh_types.hpp"
#include "matrix/matrix.hpp"
#include "geometry/predicates.hpp"
#include "mesh/mesh_factory.hpp"
#include "refine/split_mesh_with_paths.hpp"
#include "refine/split_polygon.hpp"
#include "tests/support/capture.hpp"
#include "tests/support/mesh_fixtures.hpp"
#include "mesh/vec3.hpp"

namespace split_test {

using tolv::dmat;
using tolv::idmat;
using tolv::tri_mesh;
using tolv::morse::edge_point;
using paths_t = std::vector<std::vector<edge_point>>;
using tess_test::planar_grid;

inline std::shared_ptr<tri_mesh> make_mesh(const std::vector<double>& verts, const std::vector<size_t>& faces)
{
  return tolv::mesh::create_mesh_with_vec<tri_mesh>(verts, faces, 3);
}

inline size_t corner(const tri_mesh& m, size_t f, size_t i) { return (*m.faces)((*m.face_start)(f) + i); }

// A chart per face: (u, v) = R_k (s (x, y) + t0) + t, R_k the turn by k
// quarter turns; with integer t the chart differs from k = 0, t = 0 by an
// exact transition, so integer points stay integer points.
struct face_chart {
  int k = 0;
  double s = 1;
  double t0[2] = {0, 0};
  double t[2] = {0, 0};
  // From the base chart (k = 0, t = 0) into this one.
  void from_base(const double* base, double* uv) const
  {
    double a = base[0], b = base[1];
    for (int i = 0; i < k; ++i) {
      const double c = a;
      a = -b;
      b = c;
    }
    uv[0] = a + t[0];
    uv[1] = b + t[1];
  }
  void apply(const double* xy, double* uv) const
  {
    const double base[2] = {s * xy[0] + t0[0], s * xy[1] + t0[1]};
    from_base(base, uv);
  }
  void invert(const double* uv, double* xy) const
  {
    double a = uv[0] - t[0], b = uv[1] - t[1];
    for (int i = 0; i < k; ++i) {
      const double c = a;
      a = b;
      b = -c;
    }
    xy[0] = (a - t0[0]) / s;
    xy[1] = (b - t0[1]) / s;
  }
};

// The grid tests' chart u = 0.93 x + 0.137, v = 0.93 y + 0.291: integer
// points lie inside faces and iso-lines cross faces away from vertices.
inline face_chart grid_chart()
{
  face_chart ch;
  ch.s = 0.93;
  ch.t0[0] = 0.137;
  ch.t0[1] = 0.291;
  return ch;
}

struct chart_mesh {
  std::shared_ptr<tri_mesh> mesh;
  dmat cut_uv;
  idmat cut_faces;
  std::vector<char> edge_type;
  std::vector<face_chart> charts;  // empty unless built from charts
};

// Per-face cut vertices with the given (u, v) of every corner (6 per face).
inline chart_mesh with_corner_uv(std::shared_ptr<tri_mesh> mesh, const std::vector<double>& corner_uv)
{
  chart_mesh cm;
  cm.mesh = mesh;
  const size_t nf = mesh->faces_num;
  cm.cut_uv.resize(2, static_cast<long>(3 * nf));
  cm.cut_faces.resize(3, static_cast<long>(nf));
  for (size_t f = 0; f < nf; ++f)
    for (size_t i = 0; i < 3; ++i) {
      cm.cut_faces(i, f) = 3 * f + i;
      cm.cut_uv(0, 3 * f + i) = corner_uv[6 * f + 2 * i];
      cm.cut_uv(1, 3 * f + i) = corner_uv[6 * f + 2 * i + 1];
    }
  cm.edge_type.assign(mesh->edges_num, 'o');
  for (size_t e = 0; e < mesh->edges_num; ++e)
    if (mesh->halfedge_face[2 * e] == tolv::mesh::INVALID_ID ||
        mesh->halfedge_face[2 * e + 1] == tolv::mesh::INVALID_ID)
      cm.edge_type[e] = 'b';
  return cm;
}

// Every face charted by chart_of(face) applied to its planar (x, y).
template <typename ChartOf>
chart_mesh with_charts(std::shared_ptr<tri_mesh> mesh, ChartOf chart_of)
{
  std::vector<double> uv(6 * mesh->faces_num);
  std::vector<face_chart> charts(mesh->faces_num);
  for (size_t f = 0; f < mesh->faces_num; ++f) {
    charts[f] = chart_of(f);
    for (size_t i = 0; i < 3; ++i) charts[f].apply(&(*mesh->verts)(0, corner(*mesh, f, i)), &uv[6 * f + 2 * i]);
  }
  chart_mesh cm = with_corner_uv(mesh, uv);
  cm.charts = charts;
  return cm;
}

inline const double* uv_of(const chart_mesh& cm, size_t f, size_t i) { return &cm.cut_uv(0, cm.cut_faces(i, f)); }

inline double orient(const double* a, const double* b, const double* c)
{
  return (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
}

// The rounding allowance of a sum of chart areas inside triangle (a, b, c):
// 1e-12 relative, and a few ulps of the coordinates times the triangle's
// size (real charts place small faces at large (u, v)).
inline double chart_area_tol(const double* a, const double* b, const double* c)
{
  double m = 0, l = 0;
  for (const double* p : {a, b, c}) m = std::max({m, std::fabs(p[0]), std::fabs(p[1])});
  for (const auto& [p, q] : {std::make_pair(a, b), std::make_pair(b, c), std::make_pair(c, a)})
    l = std::max(l, std::hypot(q[0] - p[0], q[1] - p[1]));
  return 1e-12 * std::fabs(orient(a, b, c)) + 8 * 2.3e-16 * m * l;
}

// The first face whose chart holds p (closed triangle), or INVALID_ID.
inline size_t face_of(const chart_mesh& cm, const double* p)
{
  for (size_t f = 0; f < cm.mesh->faces_num; ++f) {
    const double *a = uv_of(cm, f, 0), *b = uv_of(cm, f, 1), *c = uv_of(cm, f, 2);
    if (orient(a, b, p) >= 0 && orient(b, c, p) >= 0 && orient(c, a, p) >= 0) return f;
  }
  return tolv::mesh::INVALID_ID;
}

// Quarter turns k and translation t with uv_g = R_k uv_f + t on the edge of
// face f at local edge i (found from the edge's two corners in both charts).
inline void transition(const chart_mesh& cm, size_t f, size_t i, size_t g, int& k, double t[2])
{
  const tri_mesh& m = *cm.mesh;
  const size_t a = corner(m, f, i), b = corner(m, f, (i + 1) % 3);
  size_t ga = 0, gb = 0;
  for (size_t j = 0; j < 3; ++j) {
    if (corner(m, g, j) == a) ga = j;
    if (corner(m, g, j) == b) gb = j;
  }
  const double *fa = uv_of(cm, f, i), *fb = uv_of(cm, f, (i + 1) % 3), *ua = uv_of(cm, g, ga), *ub = uv_of(cm, g, gb);
  const double df[2] = {fb[0] - fa[0], fb[1] - fa[1]}, dg[2] = {ub[0] - ua[0], ub[1] - ua[1]};
  double best = 1e300;
  for (int r = 0; r < 4; ++r) {
    double x = df[0], y = df[1];
    for (int q = 0; q < r; ++q) {
      const double c = x;
      x = -y;
      y = c;
    }
    const double err = std::hypot(x - dg[0], y - dg[1]);
    if (err < best) best = err, k = r;
  }
  double x = fa[0], y = fa[1];
  for (int q = 0; q < k; ++q) {
    const double c = x;
    x = -y;
    y = c;
  }
  t[0] = ua[0] - x;
  t[1] = ua[1] - y;
}

inline void turn(int k, double* p)
{
  for (int q = 0; q < k; ++q) {
    const double c = p[0];
    p[0] = -p[1];
    p[1] = c;
  }
}

// Traces the straight line from p (in face f's chart) by d, appending its
// points as the tracer codes them; the start point is appended first as a
// quad vertex inside f. Returns false when the line leaves the mesh.
inline bool trace_line(const chart_mesh& cm, size_t f, const double p0[2], const double d0[2],
                       std::vector<edge_point>& path)
{
  const tri_mesh& m = *cm.mesh;
  double p[2] = {p0[0], p0[1]}, d[2] = {d0[0], d0[1]};
  path.push_back({p[0], p[1], f * 4 + 3});
  std::unordered_set<size_t> visited{f};
  for (size_t steps = 0; steps < 100000; ++steps) {
    const double q[2] = {p[0] + d[0], p[1] + d[1]};
    const double *a = uv_of(cm, f, 0), *b = uv_of(cm, f, 1), *c = uv_of(cm, f, 2);
    if (orient(a, b, q) >= 0 && orient(b, c, q) >= 0 && orient(c, a, q) >= 0) {
      path.push_back({q[0], q[1], f * 4 + 3});
      return true;
    }
    // The farthest crossing into a face not yet visited.
    double best = -1;
    size_t bi = 3, bg = 0;
    for (size_t i = 0; i < 3; ++i) {
      const double *A = uv_of(cm, f, i), *B = uv_of(cm, f, (i + 1) % 3);
      const double e[2] = {B[0] - A[0], B[1] - A[1]};
      const double den = d[0] * e[1] - d[1] * e[0];
      if (den == 0) continue;
      const double w[2] = {A[0] - p[0], A[1] - p[1]};
      const double s = (w[0] * e[1] - w[1] * e[0]) / den, r = (w[0] * d[1] - w[1] * d[0]) / den;
      if (s < 0 || r < 0 || r > 1) continue;
      const size_t h = m.adj_verts_halfedge(corner(m, f, i), corner(m, f, (i + 1) % 3));
      const size_t g = m.halfedge_face[h ^ 1];
      if (g == tolv::mesh::INVALID_ID || visited.count(g)) continue;
      if (s > best) best = s, bi = i, bg = g;
    }
    if (bi == 3) return false;
    path.push_back({p[0] + best * d[0], p[1] + best * d[1], f * 4 + bi});
    int k = 0;
    double t[2];
    transition(cm, f, bi, bg, k, t);
    turn(k, p);
    turn(k, d);
    p[0] += t[0];
    p[1] += t[1];
    f = bg;
    visited.insert(f);
  }
  return false;
}

// A chord across face f: from local edge i at lambda_i to local edge j at
// lambda_j (measured from each edge's first corner), both points coded by f
// as the tracer codes the crossings of the face it leaves.
inline std::vector<edge_point> chord(const chart_mesh& cm, size_t f, size_t i, double li, size_t j, double lj)
{
  std::vector<edge_point> path;
  for (const auto& [e, l] : {std::make_pair(i, li), std::make_pair(j, lj)}) {
    const double *A = uv_of(cm, f, e), *B = uv_of(cm, f, (e + 1) % 3);
    path.push_back({(1 - l) * A[0] + l * B[0], (1 - l) * A[1] + l * B[1], f * 4 + e});
  }
  return path;
}

// A path through mesh vertices v0, v1, ...: each point at its vertex's
// corner (u, v) in a face holding it, coded as a point on that corner's
// local edge (the cleaning makes it a vertex point).
inline std::vector<edge_point> vertex_path(const chart_mesh& cm, const std::vector<size_t>& verts)
{
  std::vector<edge_point> path;
  const tri_mesh& m = *cm.mesh;
  for (size_t v : verts)
    for (size_t f = 0; f < m.faces_num; ++f) {
      size_t k = 3;
      for (size_t i = 0; i < 3; ++i)
        if (corner(m, f, i) == v) k = i;
      if (k == 3) continue;
      path.push_back({uv_of(cm, f, k)[0], uv_of(cm, f, k)[1], f * 4 + k});
      break;
    }
  return path;
}

// Unit frames along x and y on every face (lengths in the frame metric are
// Euclidean lengths in the plane), scaled by 1 / s.
inline dmat planar_frames(size_t nf, double s = 1)
{
  dmat ff(6, static_cast<long>(nf));
  for (size_t f = 0; f < nf; ++f) {
    ff(0, f) = 1 / s;
    ff(4, f) = 1 / s;
  }
  return ff;
}

// The outputs of refine_and_extract_SR.
struct sr_result {
  int code = -1;
  std::string out, err;
  std::vector<double> verts, init_val;
  std::vector<size_t> faces, fl, bound_edges, face_parent;
  std::unordered_map<size_t, size_t> vert_to_qv;
  std::unordered_set<size_t> corners;
};

inline sr_result extract_sr(tolv::morse::split_mesh_with_paths& sp, size_t regular_quads, const dmat& ff, double eps)
{
  sr_result r;
  const auto run = tess_test::capture([&] {
    return sp.refine_and_extract_SR(regular_quads, ff, r.corners, r.verts, r.faces, r.fl, r.bound_edges, r.face_parent,
                                    r.init_val, r.vert_to_qv, eps);
  });
  r.code = run.code;
  r.out = run.out;
  r.err = run.err;
  return r;
}

// The ear clipper on the border loop of every cut face (corners and the
// split vertices of its edges, at their chart positions, mirrored for a
// folded chart): each loop that the self-intersection test passes gives
// n - 2 triangles, none clockwise, covering the loop's area. Returns the
// number of loops tried.
inline size_t expect_ear_clipping_on_cut_faces(const chart_mesh& cm, const tolv::morse::split_mesh_with_paths& sp)
{
  const tri_mesh& m = *cm.mesh;
  size_t tried = 0;
  for (const auto& entry : sp.face_split_segs) {
    const size_t w = entry.first;
    const double sign = orient(uv_of(cm, w, 0), uv_of(cm, w, 1), uv_of(cm, w, 2)) < 0 ? -1 : 1;
    std::vector<size_t> loop;
    tolv::morse::polygon_positions pos;
    auto put = [&](size_t id, double u, double v) {
      dmat p(2, 1);
      p(0) = u;
      p(1) = sign * v;
      pos.emplace(id, p);
    };
    for (size_t k = 0; k < 3; ++k) {
      const size_t U = corner(m, w, k), V = corner(m, w, (k + 1) % 3);
      loop.push_back(U);
      put(U, uv_of(cm, w, k)[0], uv_of(cm, w, k)[1]);
      auto it = sp.edge_split_verts.find(m.adj_verts_edge(U, V));
      if (it == sp.edge_split_verts.end()) continue;
      const double* A = uv_of(cm, w, U < V ? k : (k + 1) % 3);
      const double* B = uv_of(cm, w, U < V ? (k + 1) % 3 : k);
      std::vector<std::pair<size_t, double>> list = it->second;
      if (U > V) std::reverse(list.begin(), list.end());
      for (const auto& [id, t] : list) {
        loop.push_back(id);
        put(id, (1 - t) * A[0] + t * B[0], (1 - t) * A[1] + t * B[1]);
      }
    }
    bool self_intersecting = false;
    tess_test::capture([&] { self_intersecting = tolv::morse::check_polygon_self_intersect(loop, pos) != 0; });
    if (self_intersecting) continue;
    ++tried;
    std::vector<size_t> tris;
    tess_test::capture([&] { return tolv::morse::exact_split_polygon(loop, pos, tris); });
    EXPECT_EQ(tris.size(), 3 * (loop.size() - 2)) << "face " << w;
    double sum = 0, area = 0;
    for (size_t t = 0; 3 * t < tris.size(); ++t) {
      const double a =
          orient(pos.at(tris[3 * t]).data(), pos.at(tris[3 * t + 1]).data(), pos.at(tris[3 * t + 2]).data());
      EXPECT_GE(a, 0) << "face " << w;
      sum += a;
    }
    const double* o = pos.at(loop[0]).data();  // a fan from the first vertex: no large products
    for (size_t i = 1; i + 1 < loop.size(); ++i) area += orient(o, pos.at(loop[i]).data(), pos.at(loop[i + 1]).data());
    EXPECT_NEAR(sum, area, chart_area_tol(uv_of(cm, w, 0), uv_of(cm, w, 1), uv_of(cm, w, 2))) << "face " << w;
  }
  return tried;
}

// A quad-vertex id for an integer point of the base chart.
inline size_t qv_id(const double* P) { return size_t((P[0] + 1000) * 10000 + (P[1] + 1000)); }

// Paths along straight lines of the base chart from P to Q (four numbers
// per line), each started in the face whose chart holds P and traced as the
// tracer codes it; ends are the quad-vertex ids of P and Q.
inline void lattice_paths(const chart_mesh& cm, const std::vector<std::array<double, 4>>& lines, paths_t& paths,
                          std::vector<size_t>& ends)
{
  for (const auto& line : lines) {
    const double P[2] = {line[0], line[1]}, Q[2] = {line[2], line[3]};
    size_t f = tolv::mesh::INVALID_ID;
    double p[2], d[2];
    for (size_t g = 0; g < cm.mesh->faces_num && f == tolv::mesh::INVALID_ID; ++g) {
      cm.charts[g].from_base(P, p);
      const double *a = uv_of(cm, g, 0), *b = uv_of(cm, g, 1), *c = uv_of(cm, g, 2);
      if (orient(a, b, p) >= 0 && orient(b, c, p) >= 0 && orient(c, a, p) >= 0) f = g;
    }
    ASSERT_NE(f, tolv::mesh::INVALID_ID) << "no face holds (" << P[0] << ", " << P[1] << ")";
    cm.charts[f].from_base(P, p);
    double q[2];
    cm.charts[f].from_base(Q, q);
    d[0] = q[0] - p[0];
    d[1] = q[1] - p[1];
    paths.emplace_back();
    ASSERT_TRUE(trace_line(cm, f, p, d, paths.back()));
    ends.push_back(qv_id(P));
    ends.push_back(qv_id(Q));
  }
}

inline double tri_area2(const double* a, const double* b, const double* c) { return orient(a, b, c); }

inline double tri_area3(const double* a, const double* b, const double* c)
{
  const double x[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, y[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
  double n[3];
  tolv::mesh::vec3::cross(x, y, n);
  return 0.5 * tolv::mesh::vec3::norm(n);
}

// What every successful split must give: a manifold split mesh with the
// input's Euler characteristic; every split triangle oriented as its face's
// chart (positive unless the chart is folded); each face tiled by its
// triangles, in the chart and in 3-D; the path edges are split-mesh edges;
// with known charts, every new vertex at the affine image of its (u, v).
// Without chart_checks only the 3-D properties are tested (a nearly
// degenerate chart need not keep its triangles' signs).
inline void expect_split_properties(const chart_mesh& cm, const tolv::morse::split_mesh_with_paths& sp,
                                    bool chart_checks = true)
{
  const tri_mesh& m = *cm.mesh;
  auto split = make_mesh(sp.split_verts, sp.split_faces);
  ASSERT_TRUE(split) << "split mesh is not manifold";
  EXPECT_EQ(long(split->verts_num) - long(split->edges_num) + long(split->faces_num),
            long(m.verts_num) - long(m.edges_num) + long(m.faces_num));
  ASSERT_EQ(sp.split_face_parent.size(), split->faces_num);
  ASSERT_EQ(sp.split_face_uv.size(), 6 * split->faces_num);

  const size_t nf = m.faces_num;
  std::vector<double> chart_sum(nf, 0), area_sum(nf, 0);
  for (size_t i = 0; i < split->faces_num; ++i) {
    const size_t w = sp.split_face_parent[i];
    const double* uv = &sp.split_face_uv[6 * i];
    const double a = tri_area2(uv, uv + 2, uv + 4);
    const double aw = tri_area2(uv_of(cm, w, 0), uv_of(cm, w, 1), uv_of(cm, w, 2));
    if (aw != 0 && chart_checks) {
      EXPECT_GT(a * aw, 0) << "split face " << i << " of face " << w << " (chart area " << aw << ")";
    }
    chart_sum[w] += a;
    area_sum[w] += tri_area3(&sp.split_verts[3 * sp.split_faces[3 * i]], &sp.split_verts[3 * sp.split_faces[3 * i + 1]],
                             &sp.split_verts[3 * sp.split_faces[3 * i + 2]]);
  }
  for (size_t w = 0; w < nf; ++w) {
    const double aw = tri_area2(uv_of(cm, w, 0), uv_of(cm, w, 1), uv_of(cm, w, 2));
    if (chart_checks) {
      EXPECT_NEAR(chart_sum[w], aw, chart_area_tol(uv_of(cm, w, 0), uv_of(cm, w, 1), uv_of(cm, w, 2)))
          << "chart tiling of face " << w;
    }
    const double a3 =
        tri_area3(&(*m.verts)(0, corner(m, w, 0)), &(*m.verts)(0, corner(m, w, 1)), &(*m.verts)(0, corner(m, w, 2)));
    EXPECT_NEAR(area_sum[w], a3, 1e-12 * a3 + 1e-300) << "3-D tiling of face " << w;
  }
  for (size_t i = 0; i + 1 < sp.path_edges.size(); i += 2)
    EXPECT_NE(split->adj_verts_edge(sp.path_edges[i], sp.path_edges[i + 1]), tolv::mesh::INVALID_ID)
        << "path edge " << sp.path_edges[i] << ", " << sp.path_edges[i + 1];
  if (cm.charts.empty()) return;
  for (size_t id = m.verts_num; 3 * id < sp.split_verts.size(); ++id) {
    const auto& p = sp.vert_split_point.at(id);
    const double uv[2] = {p.u, p.v};
    double xy[2];
    cm.charts[p.code / 4].invert(uv, xy);
    EXPECT_NEAR(sp.split_verts[3 * id], xy[0], 1e-12) << "vertex " << id;
    EXPECT_NEAR(sp.split_verts[3 * id + 1], xy[1], 1e-12) << "vertex " << id;
  }
}

inline double area3(const std::vector<double>& v, const std::vector<size_t>& f, size_t t)
{
  return tri_area3(&v[3 * f[3 * t]], &v[3 * f[3 * t + 1]], &v[3 * f[3 * t + 2]]);
}

// The border pairs form closed loops, each pair run by an SR triangle in
// its direction; returns the number of loops.
inline size_t border_loops(const sr_result& r)
{
  std::set<std::pair<size_t, size_t>> runs;
  for (size_t t = 0; 3 * t < r.faces.size(); ++t)
    for (size_t c = 0; c < 3; ++c) runs.emplace(r.faces[3 * t + c], r.faces[3 * t + (c + 1) % 3]);
  std::map<size_t, size_t> next;
  for (size_t i = 0; i + 1 < r.bound_edges.size(); i += 2) {
    EXPECT_TRUE(runs.count({r.bound_edges[i], r.bound_edges[i + 1]})) << "border pair not run by the SR";
    EXPECT_TRUE(next.emplace(r.bound_edges[i], r.bound_edges[i + 1]).second) << "two border pairs leave a vertex";
  }
  std::set<size_t> seen;
  size_t loops = 0;
  for (const auto& e : next) {
    if (seen.count(e.first)) continue;
    ++loops;
    size_t v = e.first;
    for (size_t steps = 0; steps <= next.size() && !seen.count(v); ++steps) {
      seen.insert(v);
      auto it = next.find(v);
      if (it == next.end()) {
        ADD_FAILURE() << "border loop open at " << v;
        return loops;
      }
      v = it->second;
    }
  }
  return loops;
}

// The splitter over a chart mesh and a path set.
struct splitter_case {
  boost::property_tree::ptree pt;
  chart_mesh cm;
  std::vector<size_t> ends;
  paths_t paths;
  std::unique_ptr<tolv::morse::split_mesh_with_paths> sp;

  splitter_case(chart_mesh c, paths_t p, std::vector<size_t> e = {})
      : cm(std::move(c)), ends(std::move(e)), paths(std::move(p))
  {
    if (ends.empty())
      for (size_t k = 0; k < 2 * paths.size(); ++k) ends.push_back(k);
    sp.reset(new tolv::morse::split_mesh_with_paths(pt, *cm.mesh, cm.edge_type, cm.cut_uv, cm.cut_faces, ends, paths));
  }
  // run's steps up to the re-triangulation.
  int split()
  {
    exactinit_once();
    sp->split_points.resize(paths.size());
    for (size_t k = 0; k < paths.size(); ++k)
      for (const edge_point& p : paths[k])
        sp->split_points[k].push_back({p.u, p.v, p.code, p.code % 4 == 3 ? 'f' : 'e'});
    sp->clean_paths();
    if (sp->extract_split_edges() != 0) return tolv::morse::split_paths_code::split_edges;
    if (sp->triangulate() != 0) return tolv::morse::split_paths_code::triangulation;
    return 0;
  }
  static void exactinit_once() { exactinit(); }
};

}  // namespace split_test
