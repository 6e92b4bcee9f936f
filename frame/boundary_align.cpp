#include "frame/boundary_align.hpp"
#include "frame/feature_edge_flags.hpp"

#include <Eigen/Sparse>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "mesh/surface_mesh_tolv.hpp"
#include "mesh/vec3.hpp"
#include "matrix/tolerances.hpp"

namespace {

// Centres of two faces are taken as at least this share of their common
// side apart.
constexpr double least_apart_share = 1e-3;

}  // namespace

namespace tolv {
namespace surf_frame {

namespace {

namespace vec3 = tolv::mesh::vec3;
using point3 = std::array<double, 3>;

constexpr double quarter = tolv::pi / 2;

// x reduced to [-pi/4, pi/4) modulo quarter turns.
double reduce(double x) { return x - quarter * std::floor(x / quarter + 0.5); }

// Unit normal, area and centre per face; a face without a sound normal or
// frame is neither measured nor turned.
struct face_geometry {
  std::vector<point3> normal, centre;
  std::vector<double> area;
  std::vector<char> usable;
};

face_geometry measure_faces(const tri_mesh& mesh, const dmat& ff)
{
  const std::size_t nf = mesh.faces_num;
  const dmat& V = *mesh.verts;
  const auto& F = *mesh.faces;
  face_geometry g;
  g.normal.resize(nf);
  g.centre.resize(nf);
  g.area.assign(nf, 0.0);
  g.usable.assign(nf, 0);
  for (std::size_t f = 0; f < nf; ++f) {
    const double* p[3] = {&V(3 * F(3 * f)), &V(3 * F(3 * f + 1)), &V(3 * F(3 * f + 2))};
    for (int r = 0; r < 3; ++r) g.centre[f][r] = (p[0][r] + p[1][r] + p[2][r]) / 3;
    double u[3], w[3];
    vec3::sub(p[1], p[0], u);
    vec3::sub(p[2], p[0], w);
    vec3::cross(u, w, g.normal[f].data());
    const double len = vec3::norm(g.normal[f].data());
    if (!(len > 0) || !std::isfinite(len)) continue;
    g.area[f] = len / 2;
    vec3::divide(g.normal[f].data(), len);
    // The frame's part in the face's plane.
    const double* x = &ff(6 * f);
    const double along = vec3::dot(x, g.normal[f].data());
    double t[3];
    for (int r = 0; r < 3; ++r) t[r] = x[r] - along * g.normal[f][r];
    g.usable[f] = vec3::norm(t) > tolv::relative_round_off * vec3::norm(x) && std::isfinite(vec3::norm(t));
  }
  return g;
}

// Each boundary loop: the turns of its faces lifted continuously along it
// and shifted by whole quarter turns to lie round 0, summed per face into
// summed (count: how many loop edges a face has).
boundary_align_result loop_turns(const tri_mesh& mesh, const dmat& ff, const face_geometry& geo, double tolerance,
                                 std::vector<double>& summed, std::vector<int>& count)
{
  constexpr std::size_t none = tolv::mesh::INVALID_ID;
  const dmat& V = *mesh.verts;
  // The turn of face f that puts its first frame vector along half-edge h.
  auto misalignment = [&](std::size_t f, std::size_t h) {
    double e[3], c[3];
    vec3::sub(&V(3 * mesh.halfedge_target[h]), &V(3 * mesh.halfedge_target[h ^ 1]), e);
    vec3::cross(e, &ff(6 * f), c);
    return reduce(std::atan2(vec3::dot(c, geo.normal[f].data()), vec3::dot(e, &ff(6 * f))));
  };
  boundary_align_result r;
  std::vector<char> visited(mesh.halfedges_num, 0);
  std::vector<std::size_t> faces;
  std::vector<double> lifted;
  for (std::size_t start = 0; start < mesh.halfedges_num; ++start) {
    if (visited[start] || mesh.halfedge_face[start] != none || mesh.halfedge_face[start ^ 1] == none) continue;
    faces.clear();
    lifted.clear();
    bool closed = false;
    for (std::size_t b = start; b < mesh.halfedges_num && !visited[b]; b = mesh.halfedge_next[b]) {
      visited[b] = 1;
      const std::size_t h = b ^ 1, f = mesh.halfedge_face[h];
      if (f == none || mesh.halfedge_face[b] != none) break;
      if (!geo.usable[f]) continue;
      const double a = misalignment(f, h);
      faces.push_back(f);
      lifted.push_back(lifted.empty() ? a : lifted.back() + reduce(a - lifted.back()));
      closed = mesh.halfedge_next[b] == start;
    }
    if (faces.empty()) continue;
    ++r.loops;
    // Round a closed loop the lifted turn comes back to its start unless the
    // field winds against the boundary.
    const bool winds =
        closed && std::fabs(lifted.back() + reduce(lifted.front() - lifted.back()) - lifted.front()) > quarter / 2;
    double mean = 0;
    for (const double a : lifted) mean += a;
    mean /= static_cast<double>(lifted.size());
    const double shift = quarter * std::floor(mean / quarter + 0.5);
    bool turned = false;
    for (std::size_t i = 0; i < faces.size(); ++i) {
      const double a = winds ? 0.0 : lifted[i] - shift;
      summed[faces[i]] += a;
      ++count[faces[i]];
      if (std::fabs(a) > tolerance) turned = true;
      r.largest_turn = std::max(r.largest_turn, std::fabs(a));
    }
    r.loops_turned += turned;
  }
  return r;
}

// Screened harmonic fit on the faces: sum over inner edges of
// w (turn_f - turn_g)^2 (w: edge length over the distance of the centres)
// plus sum_f area_f turn_f^2 / reach^2, the fixed faces held. Non-zero when
// the solve fails.
int fit_turns(const tri_mesh& mesh, const face_geometry& geo, const std::vector<char>& fixed, double reach,
              std::vector<double>& turn)
{
  constexpr std::size_t none = tolv::mesh::INVALID_ID;
  const dmat& V = *mesh.verts;
  const std::size_t nf = mesh.faces_num;
  std::vector<std::size_t> slot(nf, none);
  std::size_t n = 0;
  for (std::size_t f = 0; f < nf; ++f)
    if (!fixed[f]) slot[f] = n++;
  if (n == 0) return 0;
  Eigen::VectorXd rhs = Eigen::VectorXd::Zero(static_cast<Eigen::Index>(n));
  std::vector<Eigen::Triplet<double>> entries;
  entries.reserve(5 * n);
  for (std::size_t f = 0; f < nf; ++f)
    if (slot[f] != none)
      entries.emplace_back(static_cast<int>(slot[f]), static_cast<int>(slot[f]),
                           geo.area[f] / (reach * reach) + tolv::tiny_positive);
  for (std::size_t e = 0; e < mesh.edges_num; ++e) {
    const std::size_t f = mesh.halfedge_face[2 * e], g = mesh.halfedge_face[2 * e + 1];
    if (f == none || g == none || (slot[f] == none && slot[g] == none)) continue;
    double side[3], between[3];
    vec3::sub(&V(3 * mesh.halfedge_target[2 * e]), &V(3 * mesh.halfedge_target[2 * e + 1]), side);
    vec3::sub(geo.centre[f].data(), geo.centre[g].data(), between);
    const double length = vec3::norm(side), apart = vec3::norm(between);
    const double w = length / std::max(apart, least_apart_share * length + tolv::tiny_positive);
    if (!std::isfinite(w)) continue;
    for (const auto& [a, b] : {std::make_pair(f, g), std::make_pair(g, f)}) {
      if (slot[a] == none) continue;
      entries.emplace_back(static_cast<int>(slot[a]), static_cast<int>(slot[a]), w);
      if (slot[b] != none)
        entries.emplace_back(static_cast<int>(slot[a]), static_cast<int>(slot[b]), -w);
      else
        rhs(static_cast<Eigen::Index>(slot[a])) += w * turn[b];
    }
  }
  Eigen::SparseMatrix<double> A(static_cast<Eigen::Index>(n), static_cast<Eigen::Index>(n));
  A.setFromTriplets(entries.begin(), entries.end());
  Eigen::SimplicialLDLT<Eigen::SparseMatrix<double>> solver(A);
  if (solver.info() != Eigen::Success) return boundary_align_code::solve;
  const Eigen::VectorXd x = solver.solve(rhs);
  if (solver.info() != Eigen::Success) return boundary_align_code::solve;
  for (std::size_t f = 0; f < nf; ++f)
    if (slot[f] != none) {
      turn[f] = x(static_cast<Eigen::Index>(slot[f]));
      if (!std::isfinite(turn[f])) return boundary_align_code::solve;
    }
  return 0;
}

// Both frame vectors of a face turned by -turn about its normal (Rodrigues),
// so that the first meets the boundary edge along it.
void turn_frames(const face_geometry& geo, const std::vector<double>& turn, dmat& ff)
{
  for (std::size_t f = 0; f < turn.size(); ++f) {
    if (!geo.usable[f] || turn[f] == 0) continue;
    const double c = std::cos(turn[f]), s = -std::sin(turn[f]);
    const double* k = geo.normal[f].data();
    for (std::size_t i = 0; i < 2; ++i) {
      double* x = &ff(6 * f + 3 * i);
      double kx[3];
      vec3::cross(k, x, kx);
      const double along = (1 - c) * vec3::dot(k, x);
      for (int r = 0; r < 3; ++r) x[r] = c * x[r] + s * kx[r] + along * k[r];
    }
  }
}

}  // namespace

int boundary_align(const tri_mesh& mesh, dmat& ff, double reach, const idmat* feature_edges,
                   boundary_align_result* result, double tolerance)
{
  const std::size_t nf = mesh.faces_num;
  if (nf == 0 || static_cast<std::size_t>(ff.size()) != 6 * nf || !mesh.verts || !mesh.faces ||
      mesh.halfedge_face.size() != mesh.halfedges_num || !(reach > 0) || !std::isfinite(reach))
    return boundary_align_code::sizes;
  constexpr std::size_t none = tolv::mesh::INVALID_ID;
  const face_geometry geo = measure_faces(mesh, ff);

  // Faces along feature edges inside the surface keep their frames.
  std::vector<char> fixed(nf, 0);
  std::vector<double> turn(nf, 0.0), summed(nf, 0.0);
  std::vector<int> count(nf, 0);
  const std::vector<char> on_feature = feature_edge_flags(mesh, feature_edges);
  for (std::size_t e = 0; e < mesh.edges_num; ++e) {
    if (!on_feature[e]) continue;
    for (const std::size_t h : {2 * e, 2 * e + 1})
      if (mesh.halfedge_face[h] != none && mesh.halfedge_face[h ^ 1] != none) fixed[mesh.halfedge_face[h]] = 1;
  }

  boundary_align_result r = loop_turns(mesh, ff, geo, tolerance, summed, count);
  if (r.loops_turned == 0) {
    r.largest_turn = std::min(r.largest_turn, tolerance);
    if (result != nullptr) *result = r;
    return 0;
  }
  for (std::size_t f = 0; f < nf; ++f)
    if (count[f] > 0) {
      fixed[f] = 1;
      turn[f] = summed[f] / count[f];
    }
  if (fit_turns(mesh, geo, fixed, reach, turn) != 0) return boundary_align_code::solve;
  turn_frames(geo, turn, ff);
  if (result != nullptr) *result = r;
  return 0;
}

}  // namespace surf_frame
}  // namespace tolv
