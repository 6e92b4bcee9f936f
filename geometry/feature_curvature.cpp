#include "geometry/feature_curvature.hpp"

#include <cmath>
#include <iostream>

#include "geometry/mesh_calculate.hpp"
#include "mesh/mesh_types.hpp"
#include "mesh/vec3.hpp"
#include "matrix/tolerances.hpp"

namespace tolv {
namespace mesh {

namespace {

// 'f' (0x66) and 'b' (0x62) differ only in bit 0x04.
inline bool is_curve_edge(const std::vector<char>& edge_type, std::size_t e)
{
  return e < edge_type.size() && (edge_type[e] & 0xFB) == 'b';
}

inline const double* point(const tri_mesh& mesh, std::size_t v) { return &(*mesh.verts)(0, v); }
inline std::size_t source(const tri_mesh& mesh, std::size_t h) { return mesh.halfedge_target[h ^ 1]; }

// Unit normal of curve edge e: the sum of its face normals, or for a side
// with one face f the direction in f's plane pointing away from f.
void curve_edge_normal(const tri_mesh& mesh, const dmat& fn, std::size_t e, double* n)
{
  const std::size_t f0 = mesh.halfedge_face[2 * e], f1 = mesh.halfedge_face[2 * e + 1];
  if (f0 != INVALID_ID && f1 != INVALID_ID) {
    for (int r = 0; r < 3; ++r) n[r] = fn(r, f0) + fn(r, f1);
  } else {
    const std::size_t h = f0 != INVALID_ID ? 2 * e : 2 * e + 1;
    double d[3];
    vec3::sub(point(mesh, mesh.halfedge_target[h]), point(mesh, source(mesh, h)), d);
    vec3::cross(d, &fn(0, mesh.halfedge_face[h]), n);
  }
  vec3::normalize(n);
}

}  // namespace

int calculate_feature_and_boundary_curvature(const tri_mesh& mesh, const std::vector<char>& edge_type,
                                             std::map<std::size_t, double>& edge_curv)
{
  dmat fn;
  if (calculate_face_normal(mesh, fn) != 0) return feature_curvature_code::face_normals;
  const double cos_limit = std::cos(110.0 / 180.0 * pi);

  std::map<std::size_t, double> value;
  idmat adj;
  std::size_t curve[2];
  for (std::size_t i = 0; i < mesh.verts_num; ++i) {
    mesh.vert_adj_edges(i, adj);
    std::size_t count = 0;
    for (long k = 0; k < adj.size(); ++k) {
      if (!is_curve_edge(edge_type, adj(k))) continue;
      if (count < 2) curve[count] = adj(k);
      ++count;
    }
    if (count != 2) continue;
    double nj[2][3], n[3], d[2][3], kj[2];
    for (int j = 0; j < 2; ++j) curve_edge_normal(mesh, fn, curve[j], nj[j]);
    for (int r = 0; r < 3; ++r) n[r] = nj[0][r] + nj[1][r];
    vec3::normalize(n);
    for (int j = 0; j < 2; ++j) {
      const std::size_t e = curve[j];
      const std::size_t other =
          mesh.halfedge_target[2 * e] == i ? mesh.halfedge_target[2 * e + 1] : mesh.halfedge_target[2 * e];
      vec3::sub(point(mesh, other), point(mesh, i), d[j]);
      kj[j] = std::fabs(2.0 * vec3::dot(n, d[j]) / vec3::dot(d[j], d[j]));
    }
    vec3::normalize(d[0]);
    vec3::normalize(d[1]);
    if (vec3::dot(d[0], d[1]) <= cos_limit) value[i] = (kj[0] + kj[1]) * 0.5;
  }

  // Smoothing along the curves, in place.
  std::vector<std::size_t> curve_edges;
  for (std::size_t e = 0; e < mesh.edges_num; ++e) {
    if (is_curve_edge(edge_type, e)) curve_edges.push_back(e);
  }
  for (int sweep = 0; sweep < 15; ++sweep) {
    for (const std::size_t e : curve_edges) {
      const auto a = value.find(mesh.halfedge_target[2 * e]);
      const auto b = value.find(mesh.halfedge_target[2 * e + 1]);
      if (a == value.end() || b == value.end()) continue;
      const double mean = (a->second + b->second) * 0.5;
      a->second = mean;
      b->second = mean;
    }
  }

  for (const std::size_t e : curve_edges) {
    double sum = 0.0;
    int count = 0;
    for (int k = 0; k < 2; ++k) {
      const auto it = value.find(mesh.halfedge_target[2 * e + k]);
      if (it == value.end()) continue;
      sum += it->second;
      ++count;
    }
    if (count > 0) edge_curv.insert({e, sum / count});
  }
  return 0;
}

namespace {

using vert_curve_edges = std::map<std::size_t, std::vector<std::size_t>>;

// The half-edges of the two curve edges at v that leave v.
void leaving_halfedges(const tri_mesh& mesh, std::size_t v, const std::vector<std::size_t>& edges, std::size_t* h)
{
  for (int j = 0; j < 2; ++j) {
    const std::size_t e = edges[j];
    h[j] = mesh.halfedge_target[2 * e] == v ? 2 * e + 1 : 2 * e;
  }
}

// The curvature of the curve at every vertex with exactly two curve edges
// meeting at no less than min_angle, measured on each side against the
// normals of the faces there and given to those faces' half-edges (the
// mean with an earlier value). processed lists those vertices in order.
void curve_halfedge_values(const tri_mesh& mesh, const vert_curve_edges& v2e, double min_angle,
                           std::map<std::size_t, double>& he_value, std::vector<std::size_t>& processed)
{
  dmat na(3, 1), nb(3, 1);
  for (const auto& entry : v2e) {
    if (entry.second.size() != 2) continue;
    const std::size_t v = entry.first;
    std::size_t h[2];
    leaving_halfedges(mesh, v, entry.second, h);
    double d[2][3], l[2];
    for (int j = 0; j < 2; ++j) {
      vec3::sub(point(mesh, mesh.halfedge_target[h[j]]), point(mesh, v), d[j]);
      l[j] = vec3::normalize(d[j]);
    }
    double c = vec3::dot(d[0], d[1]);
    if (c > 1.0 - tolv::round_off_tolerance) c = 1.0;
    if (c < -1.0 + tolv::round_off_tolerance) c = -1.0;
    const double angle = std::acos(c) / pi * 180.0;
    if (min_angle > angle) continue;
    processed.push_back(v);

    // Side 0 holds the faces of h0 and h1^1, side 1 those of h0^1 and h1.
    const std::size_t sides[2][2] = {{h[0], h[1] ^ 1}, {h[0] ^ 1, h[1]}};
    for (int k = 0; k < 2; ++k) {
      const std::size_t a = sides[k][0], b = sides[k][1];
      if (mesh.halfedge_face[a] == INVALID_ID || mesh.halfedge_face[b] == INVALID_ID) continue;
      mesh.cal_face_norm(mesh.halfedge_face[a], na);
      mesh.cal_face_norm(mesh.halfedge_face[b], nb);
      double m[3], ma[3], mb[3], neg_nb[3] = {-nb(0), -nb(1), -nb(2)};
      vec3::cross(na.data(), d[0], ma);
      vec3::cross(neg_nb, d[1], mb);
      for (int r = 0; r < 3; ++r) m[r] = l[1] * ma[r] + l[0] * mb[r];
      if (k == 1) vec3::scale(m, -1.0);
      vec3::normalize(m);
      const double kappa = -vec3::dot(m, d[0]) / l[0] - vec3::dot(m, d[1]) / l[1];
      for (const std::size_t he : {a, b}) {
        const auto it = he_value.find(he);
        if (it == he_value.end()) {
          he_value[he] = kappa;
        } else {
          it->second = (kappa + it->second) * 0.5;
        }
      }
    }
  }
}

// The constraints at processed vertex v (leaving half-edges h): on each
// side, the faces of the two curve edges get their half-edge's value and
// direction, the faces strictly between them the mean value along the sum
// of the two directions.
void face_constraints_at(const tri_mesh& mesh, const std::size_t* h, const std::map<std::size_t, double>& he_value,
                         std::vector<face_curv_con>& cons)
{
  auto value_of = [&](std::size_t he) {
    const auto it = he_value.find(he);
    return it == he_value.end() ? 0.0 : it->second;
  };
  auto halfedge_vector = [&](std::size_t he, dmat& t) {
    t.resize(3, 1);
    vec3::sub(point(mesh, mesh.halfedge_target[he]), point(mesh, source(mesh, he)), t.data());
  };
  for (int i = 0; i < 2; ++i) {
    const std::size_t ha = h[i], hb = h[1 - i] ^ 1;
    const std::size_t fa = mesh.halfedge_face[ha], fb = mesh.halfedge_face[hb];
    if (fa == INVALID_ID || fb == INVALID_ID) continue;
    const double ka = value_of(ha), kb = value_of(hb), kmid = (ka + kb) * 0.5;
    dmat ta, tb, s(3, 1);
    halfedge_vector(ha, ta);
    halfedge_vector(hb, tb);
    for (int r = 0; r < 3; ++r) s(r) = ta(r) + tb(r);
    vec3::normalize(s.data());
    vec3::normalize(ta.data());
    vec3::normalize(tb.data());
    cons.push_back({fa, {ka, ta}});
    cons.push_back({fb, {kb, tb}});
    // Faces strictly between the two curve edges on this side; none when
    // both curve edges are sides of one face.
    if (fa == fb) continue;
    std::size_t he = mesh.halfedge_prev[ha] ^ 1;
    for (std::size_t steps = 0; steps < mesh.halfedges_num; ++steps) {
      const std::size_t f = mesh.halfedge_face[he];
      if (f == INVALID_ID || f == fb) break;
      cons.push_back({f, {kmid, s}});
      he = mesh.halfedge_prev[he] ^ 1;
    }
  }
}

}  // namespace

int calculate_feature_and_boundary_curvature_with_faces(const tri_mesh& mesh, const std::vector<char>& edge_type,
                                                        double min_angle, std::vector<face_curv_con>& cons)
{
  std::cout << "-- get v2e ..." << std::endl;
  vert_curve_edges v2e;
  for (std::size_t e = 0; e < mesh.edges_num; ++e) {
    if (!is_curve_edge(edge_type, e)) continue;
    v2e[mesh.halfedge_target[2 * e]].push_back(e);
    v2e[mesh.halfedge_target[2 * e + 1]].push_back(e);
  }

  std::cout << "-- calculate vert curv ..." << std::endl;
  std::map<std::size_t, double> he_value;
  std::vector<std::size_t> processed;
  curve_halfedge_values(mesh, v2e, min_angle, he_value, processed);
  for (const std::size_t v : processed) {
    std::size_t h[2];
    leaving_halfedges(mesh, v, v2e[v], h);
    face_constraints_at(mesh, h, he_value, cons);
  }
  return 0;
}

}  // namespace mesh
}  // namespace tolv
