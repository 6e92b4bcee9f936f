// Vertex curvature by edge shape operators and by a least-squares fit, and
// its transfer to faces. The small symmetric eigen problems are solved here.
#include "geometry/vert_curvature.hpp"

#include <Eigen/Eigenvalues>
#include <cmath>
#include <iostream>
#include <limits>
#include <vector>

#include "geometry/matrix_opt.hpp"
#include "geometry/mesh_calculate.hpp"
#include "geometry/mesh_measure.hpp"
#include "geometry/rotation_tolv.hpp"
#include "mesh/mesh_types.hpp"
#include "mesh/vec3.hpp"
#include "matrix/tolerances.hpp"

namespace tolv {
namespace mesh {

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Column c of a 3-row matrix.
inline const double* col(const dmat& m, std::size_t c) { return m.data() + 3 * c; }
inline double* col(dmat& m, std::size_t c) { return m.data() + 3 * c; }

// Vertex id j of face f.
inline std::size_t corner(const tri_mesh& mesh, std::size_t f, std::size_t j)
{
  return (*mesh.faces)((*mesh.face_start)(f) + j);
}

bool all_finite(const double* a, int n)
{
  for (int i = 0; i < n; ++i) {
    if (!std::isfinite(a[i])) return false;
  }
  return true;
}

void print_column(const double* a)
{
  dmat m(3, 1);
  for (int r = 0; r < 3; ++r) m(r) = a[r];
  std::cout << m;
}

void report_short(double len)
{
  std::cout << "-- [ ERROR ] too short length, len: " << len << ", small than eps: " << tolv::zero_tolerance
            << std::endl;
}

// The tangent frame of a vertex with unit normal n: x = n x a, y = n x x,
// both normalised, a = (1, 0, 0) unless n lies along the x axis. Returns 1
// (after the message) when an axis is shorter than 1e-10.
int tangent_frame(const double* n, double* x, double* y)
{
  double a[3] = {1.0, 0.0, 0.0};
  if (std::fabs(n[0] - 1.0) < tolv::round_off_tolerance || std::fabs(n[0] + 1.0) < tolv::round_off_tolerance) {
    a[0] = 0.0;
    a[1] = 1.0;
  }
  vec3::cross(n, a, x);
  vec3::cross(n, x, y);
  const double lx = vec3::norm(x), ly = vec3::norm(y);
  for (const double len : {lx, ly}) {
    if (len < tolv::zero_tolerance) {
      report_short(len);
      return vert_curvature_code::short_length;
    }
  }
  vec3::scale(x, 1.0 / lx);
  vec3::scale(y, 1.0 / ly);
  return 0;
}

// The mixed area of corner p in the triangle (p, a, b): its Voronoi part
// (|pa|^2 cot b + |pb|^2 cot a) / 8 when no angle is obtuse, else half the
// triangle when the angle at p is obtuse and a quarter otherwise. Summed
// over the faces at p it is the area that the cotangent sum
// sum_j (cot alpha_j + cot beta_j) |E_j|^2 / 8 measures on a non-obtuse ring.
double mixed_area(const double* p, const double* a, const double* b)
{
  double pa[3], pb[3], ab[3], x[3];
  vec3::sub(a, p, pa);
  vec3::sub(b, p, pb);
  vec3::sub(b, a, ab);
  vec3::cross(pa, pb, x);
  const double area = 0.5 * vec3::norm(x);
  const double at_p = vec3::dot(pa, pb), at_a = -vec3::dot(pa, ab), at_b = vec3::dot(pb, ab);
  if (at_p < 0.0) return area / 2.0;
  if (at_a < 0.0 || at_b < 0.0) return area / 4.0;
  // cot of the angle at b is (b->p . b->a) / |cross| = at_b / (2 area).
  return (vec3::dot(pa, pa) * at_b + vec3::dot(pb, pb) * at_a) / (16.0 * area);
}

// Maximum absolute column sum of a 3 x 3 matrix.
double norm1(const double* a)
{
  double m = 0.0;
  for (int c = 0; c < 3; ++c) {
    m = std::max(m, std::fabs(a[3 * c]) + std::fabs(a[3 * c + 1]) + std::fabs(a[3 * c + 2]));
  }
  return m;
}

// s = A^-1 b for the symmetric 3 x 3 normal-equation matrix A. When A is
// singular or nearly so (condition above 1e12), the minimum-norm
// least-squares solution through the singular values above 1e-10 of the
// largest.
void solve_normal_equations(const double* A, const double* b, double* s)
{
  dmat X(3, 3);
  for (int k = 0; k < 9; ++k) X(k) = A[k];
  if (pelmora::matrix::inv(X) == 0 && all_finite(X.data(), 9) && norm1(A) * norm1(X.data()) < 1e12) {
    for (int r = 0; r < 3; ++r) s[r] = X(r, 0) * b[0] + X(r, 1) * b[1] + X(r, 2) * b[2];
    return;
  }
  double U[9], V[9], S[3];
  tolv::math::svd(3, 3, A, U, V, S);
  double ub[3];
  for (int i = 0; i < 3; ++i) {
    const double proj = U[3 * i] * b[0] + U[3 * i + 1] * b[1] + U[3 * i + 2] * b[2];
    ub[i] = S[i] > tolv::zero_tolerance * S[0] ? proj / S[i] : 0.0;
  }
  for (int r = 0; r < 3; ++r) s[r] = V[r] * ub[0] + V[r + 3] * ub[1] + V[r + 6] * ub[2];
}

}  // namespace

// ---- Edge shape operator tensors ------------------------------------------

int calculate_vert_curvature_tensor(const tri_mesh& mesh, dmat& vert_tensor)
{
  dmat fn, vn, en;
  if (calculate_face_normal(mesh, fn) != 0) return vert_curvature_code::tensor_face_normals;
  if (calculate_vertex_normal(mesh, fn, vn) != 0) return vert_curvature_code::tensor_vertex_normals;
  if (calculate_edge_normal(mesh, fn, en) != 0) return vert_curvature_code::tensor_edge_normals;
  const dmat& V = *mesh.verts;

  dmat shape(9, static_cast<long>(mesh.edges_num));
  std::cout << "-- calculate edge shape..." << std::endl;
  for (std::size_t i = 0; i < mesh.edges_num; ++i) {
    const std::size_t f0 = mesh.halfedge_face[2 * i], f1 = mesh.halfedge_face[2 * i + 1];
    if (f0 == INVALID_ID || f1 == INVALID_ID) continue;
    double e[3];
    vec3::sub(col(V, mesh.halfedge_target[2 * i]), col(V, mesh.halfedge_target[2 * i + 1]), e);
    const double* n0 = col(fn, f0);
    const double* n1 = col(fn, f1);
    double c = vec3::dot(n0, n1);
    if (c > 1.0 - tolv::round_off_tolerance) c = 1.0 - tolv::round_off_tolerance;
    if (c < -1.0 + tolv::round_off_tolerance) c = -1.0 + tolv::round_off_tolerance;
    const double theta = std::acos(c);
    double x[3];
    vec3::cross(n0, n1, x);
    const double phi = vec3::dot(x, e) > 0.0 ? pi - theta : pi + theta;
    const double len = vec3::norm(e);
    const double w = 2.0 * len * std::cos(phi / 2.0);
    if (len < tolv::round_off_tolerance) {
      std::cout << "-- [ ERROR ] small length edge: " << len << std::endl;
      return vert_curvature_code::short_length;
    }
    double t[3];
    vec3::scale(e, 1.0 / len);
    vec3::cross(e, col(en, i), t);
    for (int cc = 0; cc < 3; ++cc) {
      for (int r = 0; r < 3; ++r) shape(r + 3 * cc, i) = (w * t[r]) * t[cc];
    }
  }

  std::cout << "-- calculate vertex shape..." << std::endl;
  const double radius = 3.0 * average_edge_length(V, *mesh.faces, 3);
  vert_tensor.resize(9, static_cast<long>(mesh.verts_num));
  idmat near;
  for (std::size_t v = 0; v < mesh.verts_num; ++v) {
    double* out = vert_tensor.data() + 9 * v;
    for (int k = 0; k < 9; ++k) out[k] = 0.0;
    find_vert_adj_edge(mesh, v, radius, near);
    for (long j = 0; j < near.size(); ++j) {
      const std::size_t h = near(j);
      const double w = vec3::dot(col(en, h), col(vn, v));
      for (int k = 0; k < 9; ++k) out[k] += w * shape(k, h);
    }
  }
  for (auto& x : vert_tensor) x *= 0.5;
  return 0;
}

void tensor_principal_curvature(const double* tensor, double* curv, double* dir)
{
  if (!all_finite(tensor, 9)) {
    curv[0] = curv[1] = nan;
    for (int k = 0; k < 6; ++k) dir[k] = nan;
    return;
  }
  const Eigen::Map<const Eigen::Matrix3d> a(tensor);
  const Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> eig(a, Eigen::ComputeEigenvectors);
  const Eigen::Vector3d& l = eig.eigenvalues();
  // Drop the eigenvalue of smallest magnitude; strict comparisons drop the
  // lower index among equal magnitudes.
  int drop;
  if (std::fabs(l(0)) > std::fabs(l(1))) {
    drop = std::fabs(l(1)) > std::fabs(l(2)) ? 2 : 1;
  } else {
    drop = std::fabs(l(0)) > std::fabs(l(2)) ? 2 : 0;
  }
  const int a_idx = drop == 0 ? 1 : 0;
  const int b_idx = drop == 2 ? 1 : 2;
  const int first = l(b_idx) > l(a_idx) ? b_idx : a_idx;
  const int second = first == a_idx ? b_idx : a_idx;
  curv[0] = l(first);
  curv[1] = l(second);
  for (int r = 0; r < 3; ++r) {
    dir[r] = eig.eigenvectors()(r, first);
    dir[3 + r] = eig.eigenvectors()(r, second);
  }
}

int calculate_vert_curvature(const tri_mesh& mesh, dmat& vert_curv, dmat& vert_dir)
{
  dmat tensor;
  if (calculate_vert_curvature_tensor(mesh, tensor) != 0) return vert_curvature_code::tensors;
  vert_curv.resize(2, static_cast<long>(mesh.verts_num));
  vert_dir.resize(6, static_cast<long>(mesh.verts_num));
  for (std::size_t v = 0; v < mesh.verts_num; ++v) {
    tensor_principal_curvature(tensor.data() + 9 * v, vert_curv.data() + 2 * v, vert_dir.data() + 6 * v);
  }
  return 0;
}

// ---- Least-squares fit ----------------------------------------------------

namespace {

// Tangent frames: x in rows 0-2, y in rows 3-5. A vertex in no face has no
// normal; it keeps the world axes. 1 when a normal gives no frame.
int tangent_frames(const tri_mesh& mesh, const dmat& vn, dmat& frame)
{
  frame.resize(6, static_cast<long>(mesh.verts_num));
  for (std::size_t v = 0; v < mesh.verts_num; ++v) {
    double* x = frame.data() + 6 * v;
    if (mesh.vert_flag[v] & ISOLATE_FLAG) {
      x[0] = 1.0;
      x[4] = 1.0;
      continue;
    }
    if (tangent_frame(col(vn, v), x, x + 3) != 0) return vert_curvature_code::short_length;
  }
  return 0;
}

// The least-squares tensor (s0, s1, s1, s2) of interior vertex v in its
// frame (fx, fy): one row per ring edge for its normal curvature, one for
// the trace from the cotangent-weighted mean curvature over the mixed area.
// 1 after the lines naming an edge too short to fit.
int fit_vertex_tensor(const tri_mesh& mesh, const double* n, const double* fx, const double* fy, std::size_t v,
                      idmat& ring, double* t)
{
  const dmat& V = *mesh.verts;
  const double* pv = col(V, v);
  mesh.vert_adj_verts(v, ring);
  const std::size_t k = static_cast<std::size_t>(ring.size());
  // Consecutive ring vertices span the faces at v (v is interior).
  double area = 0.0;
  for (std::size_t j = 0; j < k; ++j) area += mixed_area(pv, col(V, ring(j)), col(V, ring((j + 1) % k)));

  // Normal equations M^T M s = M^T b, accumulated row by row.
  double mtm[9] = {0}, mtb[3] = {0};
  auto add_row = [&](const double* row, double rhs) {
    for (int c = 0; c < 3; ++c) {
      for (int r = 0; r < 3; ++r) mtm[r + 3 * c] += row[r] * row[c];
      mtb[c] += row[c] * rhs;
    }
  };
  double acc = 0.0;
  for (std::size_t j = 0; j < k; ++j) {
    const std::size_t u = ring(j);
    double E[3], Ep[3];
    vec3::sub(col(V, u), pv, E);
    const double en = vec3::dot(E, n);
    for (int r = 0; r < 3; ++r) Ep[r] = E[r] - en * n[r];
    double tau[2] = {vec3::dot(fx, Ep), vec3::dot(fy, Ep)};
    const double tl = std::sqrt(tau[0] * tau[0] + tau[1] * tau[1]);
    if (tl < tolv::zero_tolerance) {
      report_short(tl);
      std::cout << "-- short edge E perp to norm: " << u << ", " << v << std::endl;
      std::cout << "   norm: ";
      print_column(n);
      std::cout << "\n, E: ";
      print_column(E);
      std::cout << std::endl;
      return vert_curvature_code::short_length;
    }
    tau[0] /= tl;
    tau[1] /= tl;
    const double row[3] = {tau[0] * tau[0], 2.0 * tau[0] * tau[1], tau[1] * tau[1]};
    const double el2 = vec3::dot(E, E);
    const double el = std::sqrt(el2);
    if (el < tolv::zero_tolerance) {
      report_short(el);
      std::cout << "-- short edge E: ";
      print_column(E);
      std::cout << std::endl;
      std::cout << "   vert ids: " << u << ", " << v << std::endl;
      return vert_curvature_code::short_length;
    }
    const double kappa = -2.0 * en / el2;
    add_row(row, kappa);
    const double* pp = col(V, ring((j + k - 1) % k));
    const double* pq = col(V, ring((j + 1) % k));
    const double* pu = col(V, u);
    const double cot_sum = vec3::corner_cot(pp, pv, pu) + vec3::corner_cot(pq, pv, pu);
    acc = acc + cot_sum * 0.125 * el2 * kappa;
  }
  const double trace_row[3] = {1.0, 0.0, 1.0};
  add_row(trace_row, acc / area + acc / area);

  double s[3];
  solve_normal_equations(mtm, mtb, s);
  t[0] = s[0];
  t[1] = s[1];
  t[2] = s[1];
  t[3] = s[2];
  return 0;
}

// The principal curvatures of a 2 x 2 tensor t (NaN when it is not finite)
// and their directions in 3-D from the frame (fx, fy) (the frame's axes then).
void principal_of_tensor2(const double* t, const double* fx, const double* fy, double* curv, double* dir)
{
  double q[4] = {1.0, 0.0, 0.0, 1.0};
  if (all_finite(t, 4)) {
    const Eigen::Map<const Eigen::Matrix2d> a(t);
    const Eigen::SelfAdjointEigenSolver<Eigen::Matrix2d> eig(a, Eigen::ComputeEigenvectors);
    curv[0] = eig.eigenvalues()(0);
    curv[1] = eig.eigenvalues()(1);
    const Eigen::Matrix2d& vecs = eig.eigenvectors();
    for (int k = 0; k < 4; ++k) q[k] = vecs(k % 2, k / 2);
  } else {
    curv[0] = curv[1] = nan;
  }
  for (int r = 0; r < 3; ++r) {
    dir[r] = fx[r] * q[0] + fy[r] * q[1];
    dir[3 + r] = fx[r] * q[2] + fy[r] * q[3];
  }
}

}  // namespace

int calculate_vert_curvature_tensor_with_ls(const tri_mesh& mesh, dmat& vert_curv, dmat& vert_dir)
{
  const std::size_t nv = mesh.verts_num;
  dmat fn, vn;
  if (calculate_face_normal(mesh, fn) != 0) return vert_curvature_code::ls_face_normals;
  if (calculate_vertex_normal(mesh, fn, vn) != 0) return vert_curvature_code::ls_vertex_normals;

  // A vertex in no face, like a boundary vertex, gets no fit.
  dmat frame;
  if (tangent_frames(mesh, vn, frame) != 0) return vert_curvature_code::short_length;
  auto skipped = [&](std::size_t v) { return (mesh.vert_flag[v] & (BOUNDARY_FLAG | ISOLATE_FLAG)) != 0; };

  // Per fitted vertex the tensor (s0, s1, s1, s2) in its frame.
  dmat tensor(4, static_cast<long>(nv));
  idmat ring;
  for (std::size_t v = 0; v < nv; ++v) {
    if (skipped(v)) continue;
    const double* fx = frame.data() + 6 * v;
    if (fit_vertex_tensor(mesh, col(vn, v), fx, fx + 3, v, ring, tensor.data() + 4 * v) != 0)
      return vert_curvature_code::short_length;
  }

  std::cout << "-- calculate pc direction" << std::endl;
  vert_curv.resize(2, static_cast<long>(nv));
  vert_dir.resize(6, static_cast<long>(nv));
  for (std::size_t v = 0; v < nv; ++v) {
    const double* fx = frame.data() + 6 * v;
    principal_of_tensor2(tensor.data() + 4 * v, fx, fx + 3, vert_curv.data() + 2 * v, vert_dir.data() + 6 * v);
  }
  return 0;
}

// ---- Face curvature -------------------------------------------------------

int calculate_face_curvature(const tri_mesh& mesh, const dmat& vert_curv, const dmat& vert_dir, dmat& face_curv,
                             dmat& face_dir)
{
  const auto nv = static_cast<long>(mesh.verts_num);
  if (vert_curv.rows() < 2 || vert_dir.rows() < 3 || vert_curv.cols() < nv || vert_dir.cols() < nv) {
    std::cout << "-- [ ERROR ] face curvature: vertex curvature " << vert_curv.rows() << " x " << vert_curv.cols()
              << " and directions " << vert_dir.rows() << " x " << vert_dir.cols() << " for " << nv << " vertices"
              << std::endl;
    return vert_curvature_code::short_inputs;
  }
  const dmat& V = *mesh.verts;
  dmat fn, vn;
  if (calculate_face_normal(mesh, fn) != 0) return vert_curvature_code::face_face_normals;
  if (calculate_vertex_normal(mesh, fn, vn) != 0) return vert_curvature_code::face_vertex_normals;
  face_curv.resize(2, static_cast<long>(mesh.faces_num));
  face_dir.resize(6, static_cast<long>(mesh.faces_num));
  double R[9];
  for (std::size_t f = 0; f < mesh.faces_num; ++f) {
    double d[3] = {0.0, 0.0, 0.0};
    face_curv(0, f) = 0.0;
    face_curv(1, f) = 0.0;
    for (std::size_t j = 0; j < 3; ++j) {
      const std::size_t v = corner(mesh, f, j);
      if (mesh.vert_flag[v] & BOUNDARY_FLAG) continue;
      tolv::math::get_rot_of_two_vecs(col(vn, v), col(fn, f), R);
      const double* dv = &vert_dir(0, v);
      for (int r = 0; r < 3; ++r) d[r] += R[r] * dv[0] + R[r + 3] * dv[1] + R[r + 6] * dv[2];
      face_curv(0, f) += vert_curv(0, v);
      face_curv(1, f) += vert_curv(1, v);
    }
    double len = vec3::norm(d);
    if (len < tolv::round_off_tolerance) {
      vec3::sub(col(V, corner(mesh, f, 0)), col(V, corner(mesh, f, 1)), d);
      len = vec3::norm(d);
      if (len < tolv::round_off_tolerance) {
        std::cerr << "-- [ ERROR ] small length edge." << std::endl;
        return vert_curvature_code::short_length;
      }
    }
    vec3::scale(d, 1.0 / len);
    double* out = face_dir.data() + 6 * f;
    for (int r = 0; r < 3; ++r) out[r] = d[r];
    vec3::cross(col(fn, f), d, out + 3);
  }
  for (auto& x : face_curv) x /= 3.0;
  return 0;
}

int calculate_face_curvature(const tri_mesh& mesh, dmat& face_curv, dmat& face_dir)
{
  dmat vert_curv, vert_dir;
  if (calculate_vert_curvature_tensor_with_ls(mesh, vert_curv, vert_dir) != 0) return vert_curvature_code::ls_curvature;
  if (calculate_face_curvature(mesh, vert_curv, vert_dir, face_curv, face_dir) != 0)
    return vert_curvature_code::face_transfer;
  return 0;
}

}  // namespace mesh
}  // namespace tolv
