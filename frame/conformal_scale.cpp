#include "frame/conformal_scale.hpp"
#include "frame/feature_edge_flags.hpp"

#include <Eigen/Sparse>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "mesh/surface_mesh_tolv.hpp"
#include "tools/solver/cholmod_factor.hpp"
#include "matrix/tolerances.hpp"

namespace {

// The pull of every vertex towards scale 0, as this share of the
// stiffness's trace over the mass's: fixes the free constant.
constexpr double pull_share = 1e-6;
// From this many vertices on the Poisson system is solved by a supernodal
// factor ordered by nested dissection (CHOLMOD). Eigen's simplicial factor
// with its minimum-degree order grows far faster than the mesh (0.25 s at
// 50 000 vertices, 1.7 s at 200 000, 18 s at 800 000); smaller systems keep
// it and their bits.
constexpr std::size_t supernodal_from = 100000;
// From this many faces the per-face work runs on the threads. Each face's
// values are made on their own and every sum is then taken in face order, so
// the bits are those of one thread.
constexpr std::size_t parallel_faces = 16384;

}  // namespace

namespace tolv {
namespace surf_frame {

namespace {

struct vec {
  double x = 0, y = 0, z = 0;
};
vec operator-(const vec& a, const vec& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
vec operator+(const vec& a, const vec& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
vec operator*(double s, const vec& a) { return {s * a.x, s * a.y, s * a.z}; }
double dot(const vec& a, const vec& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
vec cross(const vec& a, const vec& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

// One face: corners, unit normal, area and the dual vectors of its frame.
struct face_data {
  vec p[3], n, y[2];
  double area = 0;
  bool usable = false;  // area and frame both sound
};

vec corner(const dmat& V, std::size_t v) { return vec{V(3 * v), V(3 * v + 1), V(3 * v + 2)}; }

std::vector<face_data> measure_faces(const tri_mesh& mesh, const dmat& ff)
{
  const std::size_t nf = mesh.faces_num;
  const dmat& V = *mesh.verts;
  const auto& F = *mesh.faces;
  std::vector<face_data> face(nf);
  const long faces = static_cast<long>(nf);
#pragma omp parallel for schedule(static) if (nf >= parallel_faces)
  for (long k = 0; k < faces; ++k) {
    const std::size_t f = static_cast<std::size_t>(k);
    face_data& d = face[f];
    for (std::size_t k = 0; k < 3; ++k) d.p[k] = corner(V, F(3 * f + k));
    const vec c = cross(d.p[1] - d.p[0], d.p[2] - d.p[0]);
    const double len = std::sqrt(dot(c, c));
    d.area = len / 2;
    if (!(len > 0) || !std::isfinite(len)) continue;
    d.n = (1 / len) * c;
    const vec x1{ff(6 * f), ff(6 * f + 1), ff(6 * f + 2)}, x2{ff(6 * f + 3), ff(6 * f + 4), ff(6 * f + 5)};
    const double t = dot(cross(x1, x2), d.n);
    if (!(std::fabs(t) > tolv::relative_round_off * dot(x1, x1) + tolv::tiny_positive) || !std::isfinite(t)) continue;
    // Dual vectors in the face's plane: y_i . x_j = delta_ij.
    d.y[0] = (1 / t) * cross(x2, d.n);
    d.y[1] = (1 / t) * cross(d.n, x1);
    d.usable = true;
  }
  return face;
}

// The fitted gradient of phi per face. Frames need not match across a
// feature edge (border): it is read as a border.
std::vector<vec> target_gradients(const tri_mesh& mesh, const std::vector<face_data>& face,
                                  const std::vector<char>& border)
{
  const dmat& V = *mesh.verts;
  std::vector<vec> target(face.size());
  const long faces = static_cast<long>(face.size());
#pragma omp parallel for schedule(static) if (face.size() >= parallel_faces)
  for (long k = 0; k < faces; ++k) {
    const std::size_t f = static_cast<std::size_t>(k);
    const face_data& d = face[f];
    if (!d.usable) continue;
    double curl[2] = {0, 0};
    std::size_t h = mesh.face_halfedge[f];
    for (int side = 0; side < 3; ++side, h = mesh.halfedge_next[h]) {
      const vec e = corner(V, mesh.halfedge_target[h]) - corner(V, mesh.halfedge_target[h ^ 1]);
      std::size_t g = mesh.halfedge_face[h ^ 1];
      if (g == tolv::mesh::INVALID_ID || !face[g].usable || border[h >> 1]) g = f;
      // The neighbour's dual vector that matches y_i best, up to quarter turns.
      for (int i = 0; i < 2; ++i) {
        const vec cand[4] = {face[g].y[0], face[g].y[1], -1.0 * face[g].y[0], -1.0 * face[g].y[1]};
        int best = 0;
        for (int c = 1; c < 4; ++c)
          if (dot(cand[c], d.y[i]) > dot(cand[best], d.y[i])) best = c;
        // The face's own vectors add nothing round its closed border.
        curl[i] += 0.5 * dot(cand[best], e);
      }
    }
    const double ty = dot(cross(d.y[0], d.y[1]), d.n);
    target[f] = (1 / (d.area * ty)) * (curl[1] * d.y[0] - curl[0] * d.y[1]);
    if (!std::isfinite(dot(target[f], target[f]))) target[f] = vec{};
  }
  return target;
}

bool has_plane(const face_data& d) { return d.area > 0 && std::isfinite(d.area) && dot(d.n, d.n) > 0; }

// The system of the entries (both triangles; the factor reads the lower
// one) solved by a supernodal Cholesky factor: METIS orders it from
// cholmod_llt::metis_columns on, AMD below. Non-zero when it fails.
int solve_supernodal(std::size_t nv, std::vector<Eigen::Triplet<double>>& entries, const Eigen::VectorXd& rhs,
                     Eigen::VectorXd& phi_v)
{
  tolv::solver::cholmod_llt::sparse_matrix L(static_cast<int>(nv), static_cast<int>(nv));
  L.setFromTriplets(entries.begin(), entries.end());
  entries = std::vector<Eigen::Triplet<double>>();
  tolv::solver::cholmod_llt solver(tolv::solver::cholmod_llt::ordering::by_size);
  if (solver.factorize_consuming(L) != 0) return conformal_scale_code::solve;
  phi_v.resize(static_cast<Eigen::Index>(nv));
  if (solver.solve(rhs.data(), phi_v.data()) != 0 || !phi_v.allFinite()) return conformal_scale_code::solve;
  return 0;
}

// Least squares fit of a piecewise linear phi: sum_f area |grad phi - target|^2,
// with a small pull to 0 that fixes the constant of every component.
// Non-zero when the system is empty or the solve fails.
int fit_phi(const tri_mesh& mesh, const std::vector<face_data>& face, const std::vector<vec>& target,
            Eigen::VectorXd& phi_v)
{
  const std::size_t nf = mesh.faces_num, nv = mesh.verts_num;
  const auto& F = *mesh.faces;
  std::vector<Eigen::Triplet<double>> entries;
  entries.reserve(9 * nf + nv);
  Eigen::VectorXd rhs = Eigen::VectorXd::Zero(static_cast<Eigen::Index>(nv));
  std::vector<double> mass(nv, 0.0);
  double stiffness_trace = 0, mass_trace = 0;
  // Per face its 3 x 3 stiffness and 3 right-hand side terms (12 values),
  // made on the threads; then added in face order.
  std::vector<double> terms(12 * nf);
  const long faces = static_cast<long>(nf);
#pragma omp parallel for schedule(static) if (nf >= parallel_faces)
  for (long i = 0; i < faces; ++i) {
    const std::size_t f = static_cast<std::size_t>(i);
    const face_data& d = face[f];
    if (!has_plane(d)) continue;
    double* t = &terms[12 * f];
    vec grad[3];
    for (std::size_t k = 0; k < 3; ++k) grad[k] = (1 / (2 * d.area)) * cross(d.n, d.p[(k + 2) % 3] - d.p[(k + 1) % 3]);
    for (std::size_t k = 0; k < 3; ++k) {
      for (std::size_t l = 0; l < 3; ++l) t[3 * k + l] = d.area * dot(grad[k], grad[l]);
      t[9 + k] = d.area * dot(grad[k], target[f]);
    }
  }
  for (std::size_t f = 0; f < nf; ++f) {
    const face_data& d = face[f];
    if (!has_plane(d)) continue;
    const double* t = &terms[12 * f];
    for (std::size_t k = 0; k < 3; ++k) {
      const std::size_t a = F(3 * f + k);
      for (std::size_t l = 0; l < 3; ++l) {
        const double w = t[3 * k + l];
        entries.emplace_back(static_cast<int>(a), static_cast<int>(F(3 * f + l)), w);
        if (k == l) stiffness_trace += w;
      }
      rhs(static_cast<Eigen::Index>(a)) += t[9 + k];
      mass[a] += d.area / 3;
      mass_trace += d.area / 3;
    }
  }
  terms = std::vector<double>();
  if (!(stiffness_trace > 0) || !(mass_trace > 0)) return conformal_scale_code::solve;
  const double pull = pull_share * stiffness_trace / mass_trace;
  for (std::size_t v = 0; v < nv; ++v)
    entries.emplace_back(static_cast<int>(v), static_cast<int>(v), pull * mass[v] + tolv::tiny_positive);
  if (nv >= supernodal_from) return solve_supernodal(nv, entries, rhs, phi_v);
  Eigen::SparseMatrix<double> L(static_cast<Eigen::Index>(nv), static_cast<Eigen::Index>(nv));
  L.setFromTriplets(entries.begin(), entries.end());
  Eigen::SimplicialLDLT<Eigen::SparseMatrix<double>> solver(L);
  if (solver.info() != Eigen::Success) return conformal_scale_code::solve;
  phi_v = solver.solve(rhs);
  if (solver.info() != Eigen::Success) return conformal_scale_code::solve;
  return 0;
}

// The fit's change over one frame length per face, read at 90 % of the
// area (the steepest tenth lies round the singularities, below the quads).
double typical_step(const tri_mesh& mesh, const std::vector<face_data>& face, const dmat& ff,
                    const Eigen::VectorXd& phi_v)
{
  const auto& F = *mesh.faces;
  // Each face's step on the threads (NaN where it has none), then the
  // steps taken in face order.
  const std::size_t nf = face.size();
  std::vector<double> step_of(nf, std::numeric_limits<double>::quiet_NaN());
  const long faces = static_cast<long>(nf);
#pragma omp parallel for schedule(static) if (nf >= parallel_faces)
  for (long i = 0; i < faces; ++i) {
    const std::size_t f = static_cast<std::size_t>(i);
    const face_data& d = face[f];
    if (!has_plane(d)) continue;
    vec g{};
    for (std::size_t k = 0; k < 3; ++k) {
      const double x = phi_v(static_cast<Eigen::Index>(F(3 * f + k)));
      g = g + (x / (2 * d.area)) * cross(d.n, d.p[(k + 2) % 3] - d.p[(k + 1) % 3]);
    }
    const vec x1{ff(6 * f), ff(6 * f + 1), ff(6 * f + 2)}, x2{ff(6 * f + 3), ff(6 * f + 4), ff(6 * f + 5)};
    step_of[f] = std::sqrt(dot(g, g)) * (std::sqrt(dot(x1, x1)) + std::sqrt(dot(x2, x2))) / 2;
  }
  std::vector<std::pair<double, double>> steps;  // (step, area)
  steps.reserve(nf);
  double covered = 0;
  for (std::size_t f = 0; f < nf; ++f) {
    if (!std::isfinite(step_of[f])) continue;
    steps.emplace_back(step_of[f], face[f].area);
    covered += face[f].area;
  }
  std::sort(steps.begin(), steps.end());
  double step = 0, sum = 0;
  for (const auto& [s, a] : steps) {
    step = s;
    if ((sum += a) >= 0.9 * covered) break;
  }
  return step;
}

// The shift of phi that keeps the integral of e^(-2 phi) (phi clamped to
// [-limit, limit]) equal to the plain area.
double area_keeping_shift(const std::vector<face_data>& face, const std::vector<double>& phi, double limit)
{
  double plain = 0;
  for (const face_data& d : face) plain += d.area;
  double shift = 0;
  // Each round's terms on the threads, summed in face order.
  const std::size_t nf = face.size();
  std::vector<double> term(nf);
  const long faces = static_cast<long>(nf);
  for (int round = 0; round < 8; ++round) {
#pragma omp parallel for schedule(static) if (nf >= parallel_faces)
    for (long i = 0; i < faces; ++i) {
      const std::size_t f = static_cast<std::size_t>(i);
      term[f] = face[f].area * std::exp(-2 * std::max(-limit, std::min(limit, phi[f] + shift)));
    }
    double scaled = 0;
    for (std::size_t f = 0; f < nf; ++f) scaled += term[f];
    if (!(plain > 0) || !(scaled > 0)) break;
    shift += 0.5 * std::log(scaled / plain);
  }
  return shift;
}

}  // namespace

int conformal_scale(const tri_mesh& mesh, dmat& ff, double share, const idmat* feature_edges,
                    conformal_scale_result* result, double limit, double max_step)
{
  const std::size_t nf = mesh.faces_num;
  if (nf == 0 || static_cast<std::size_t>(ff.size()) != 6 * nf || !mesh.verts || !mesh.faces)
    return conformal_scale_code::sizes;
  const auto& F = *mesh.faces;
  const std::vector<face_data> face = measure_faces(mesh, ff);
  const std::vector<vec> target = target_gradients(mesh, face, feature_edge_flags(mesh, feature_edges));
  Eigen::VectorXd phi_v;
  if (fit_phi(mesh, face, target, phi_v) != 0) return conformal_scale_code::solve;

  // Per face, the mean of its corners.
  std::vector<double> phi(nf, 0.0);
  const long faces = static_cast<long>(nf);
  bool finite = true;
#pragma omp parallel for schedule(static) reduction(&& : finite) if (nf >= parallel_faces)
  for (long i = 0; i < faces; ++i) {
    const std::size_t f = static_cast<std::size_t>(i);
    double s = 0;
    for (std::size_t k = 0; k < 3; ++k) s += phi_v(static_cast<Eigen::Index>(F(3 * f + k)));
    phi[f] = s / 3;
    finite = finite && std::isfinite(phi[f]);
  }
  if (!finite) return conformal_scale_code::solve;
  const double step = typical_step(mesh, face, ff, phi_v);
  if (max_step > 0 && step > 0) share = std::max(share, std::min(1.0, max_step / step));

  // A share of phi, shifted so that the integral of e^(-2 phi) is kept.
  for (std::size_t f = 0; f < nf; ++f) phi[f] *= share;
  const double shift = area_keeping_shift(face, phi, limit);
  conformal_scale_result r;
  r.share = share;
  r.step = step;
  double least = limit, most = -limit;
  // Least and most do not depend on the order they are taken in.
#pragma omp parallel for schedule(static) reduction(min : least) reduction(max : most) if (nf >= parallel_faces)
  for (long i = 0; i < faces; ++i) {
    const std::size_t f = static_cast<std::size_t>(i);
    const double p = std::max(-limit, std::min(limit, phi[f] + shift));
    least = std::min(least, p);
    most = std::max(most, p);
    const double s = std::exp(p);
    for (std::size_t c = 0; c < 6; ++c) ff(6 * f + c) *= s;
  }
  r.phi_min = least;
  r.phi_max = most;
  if (result != nullptr) *result = r;
  return 0;
}

}  // namespace surf_frame
}  // namespace tolv
