/*
 * Derives curvature values from a triangle half-edge mesh. One function turns a half-edge chain
 * into one signed value per joint, using normals that lie in each face's plane. Another averages
 * those values and pairs the mean with a feature-edge direction as a constraint on one face. A
 * third converts a curvature and a chord error into an edge length.
 */
#include "geometry/chain_curvature.hpp"

#include <cmath>
#include <iostream>

#include "mesh/mesh_types.hpp"
#include "mesh/vec3.hpp"
#include "matrix/tolerances.hpp"

namespace tolv {
namespace mesh {

namespace {}  // namespace

int calculate_vert_curvature_with_halfedges(const s_polygon_mesh<3, 'T'>& mesh, const std::vector<std::size_t>& chain,
                                            std::vector<double>& values)
{
  const dmat& V = *mesh.verts;
  const std::size_t n = chain.size();
  // In-face unit normal N_i (pointing into the face), edge vector E_i and
  // length l_i of every half-edge, all checked before anything is appended.
  std::vector<double> N(3 * n), E(3 * n), len(n);
  dmat fn(3, 1);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t h = chain[i];
    if (h >= mesh.halfedges_num || mesh.halfedge_face[h] == INVALID_ID) {
      std::cout << "-- [ ERROR ] chain half-edge " << h << " (position " << i << ") has no face." << std::endl;
      return chain_curvature_code::bad_half_edge;
    }
    mesh.cal_face_norm(mesh.halfedge_face[h], fn);
    double* e = &E[3 * i];
    // h ^ 1 is the other half-edge of the same edge, so e runs from the tail of h to its head.
    vec3::sub(&V(0, mesh.halfedge_target[h]), &V(0, mesh.halfedge_target[h ^ 1]), e);
    len[i] = vec3::norm(e);
    if (len[i] < tolv::zero_tolerance) {
      std::cout << "-- [ ERROR ] too short length, len: " << len[i] << ", small than eps: " << tolv::zero_tolerance
                << std::endl;
      return chain_curvature_code::short_edge;
    }
    vec3::cross(fn.data(), e, &N[3 * i]);
    vec3::scale(&N[3 * i], 1.0 / len[i]);
  }
  for (std::size_t j = 0; j + 1 < n; ++j) {
    const double l0 = len[j], l1 = len[j + 1];
    double t[3];
    // Each normal is weighted by the other edge's length. On a straight chain both normals are
    // equal and perpendicular to both edges, so value is 0.
    for (int r = 0; r < 3; ++r) t[r] = l1 * N[3 * j + r] + l0 * N[3 * (j + 1) + r];
    vec3::normalize(t);
    const double value =
        ((2.0 * vec3::dot(t, &E[3 * j])) / (l0 * l0) + (-2.0 * vec3::dot(t, &E[3 * (j + 1)])) / (l1 * l1)) * 0.5;
    values.push_back(value);
  }
  return 0;
}

int add_fl_face_curv_con(const s_polygon_mesh<3, 'T'>& mesh, std::size_t h, const std::vector<std::size_t>& chain,
                         const dmat& feature_edge, std::vector<face_curv_con>& cons)
{
  std::vector<double> values;
  // The return code is not checked. On failure nothing is appended, so the mean stays 0.
  calculate_vert_curvature_with_halfedges(mesh, chain, values);
  double mean = 0.0;
  if (!values.empty()) {
    for (const double v : values) mean += v;
    mean /= static_cast<double>(values.size());
  }
  // An out-of-range h is treated like a half-edge without a face: 0 is returned with nothing
  // appended, before the feature edge is checked.
  const std::size_t f = h < mesh.halfedges_num ? static_cast<std::size_t>(mesh.halfedge_face[h]) : INVALID_ID;
  if (f == INVALID_ID) return 0;

  const auto nv = static_cast<double>(mesh.verts_num);
  // Ids are truncated toward zero; NaN fails both comparisons.
  const bool valid = feature_edge.size() >= 2 && feature_edge(0) > -1.0 && feature_edge(0) < nv &&
                     feature_edge(1) > -1.0 && feature_edge(1) < nv;
  if (!valid) {
    std::cout << "-- [ ERROR ] feature edge does not name two of the " << mesh.verts_num << " mesh vertices."
              << std::endl;
    return chain_curvature_code::bad_feature_edge;
  }
  // A value in (-1, 0) truncates to vertex 0.
  const auto a = static_cast<std::size_t>(feature_edge(0));
  const auto b = static_cast<std::size_t>(feature_edge(1));
  dmat d(3, 1);
  vec3::sub(&(*mesh.verts)(0, b), &(*mesh.verts)(0, a), d.data());
  vec3::normalize(d.data());
  cons.push_back({f, {mean, d}});
  return 0;
}

double curvature_and_error_to_size(double min_len, double max_len, double chord_error, double curvature)
{
  // The negated test sends NaN, zero and negative curvature here, which return the larger of the
  // two bounds.
  if (!(curvature > tolv::round_off_tolerance)) return max_len > min_len ? max_len : min_len;
  // k * s >= 2 means the error reaches the diameter 2 / k, where x would not be positive.
  if (curvature * chord_error - 2.0 > -tolv::round_off_tolerance) return min_len;
  // For curvature 1 and chord error 0.01, x = 0.02 - 0.0001 = 0.0199 and L ≈ 0.282, which is then
  // clamped into [min_len, max_len].
  const double x = (2.0 * chord_error) / curvature - chord_error * chord_error;
  const double L = 2.0 * std::sqrt(x);
  const double m = L < max_len ? L : max_len;
  return m > min_len ? m : min_len;
}

}  // namespace mesh
}  // namespace tolv
