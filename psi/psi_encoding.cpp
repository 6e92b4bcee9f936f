/*
 * Evaluates the periodic field psi from (u, v) with its partial derivatives, and builds the 4 x 4
 * matrices that translate psi by a parameter offset or turn it by quarter turns. The inverse map
 * recovers (u, v) from the angles of u + v and u - v; followed by cal_psi, it projects any
 * 4-vector onto a valid psi. Batch forms apply these per vertex over whole matrices, some in
 * parallel with OpenMP. Two least-squares callbacks fit one (u, v) to a target psi with cal_psi
 * and cal_psi_jac.
 */
#include "psi/psi_encoding.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <limits>

#include "frame/quad_rot.hpp"
#include "mesh/vec3.hpp"

namespace {

// A feature vertex whose u and v lie this equally far from integers snaps
// both.
constexpr double snap_tie = 1e-5;

}  // namespace

namespace tolv {
namespace morse {

namespace {

constexpr double TWO_PI = 6.283185307179586;

struct angles {
  double cu, su, cv, sv;
};

// Both angles are pi times the parameter, so a step of 2 in u or v gives back the same four
// values.
angles angles_of(double u, double v)
{
  angles a;
  a.su = std::sin(pi * u);
  a.cu = std::cos(pi * u);
  a.sv = std::sin(pi * v);
  a.cv = std::cos(pi * v);
  return a;
}

// The count-prefixed block of the least-squares callbacks: a 32-bit count
// followed without padding by the four target values.
void read_targets(const int* n, double t[4])
{
  // Copied byte by byte because the doubles start sizeof(int) bytes after the count, an offset at
  // which a direct double read need not be aligned.
  std::memcpy(t, reinterpret_cast<const char*>(n) + sizeof(int), 4 * sizeof(double));
}

}  // namespace

void cal_psi(double u, double v, double* out)
{
  const angles a = angles_of(u, v);
  // The u factor varies fastest: components 0 and 1 share cos pi v, and components 2 and 3 share
  // sin pi v.
  out[0] = a.cu * a.cv;
  out[1] = a.su * a.cv;
  out[2] = a.cu * a.sv;
  out[3] = a.su * a.sv;
}

void cal_psi(double u, double v, dmat& M)
{
  M.resize(4, 1);
  cal_psi(u, v, M.data());
}

void cc_jac(double u, double v, double* out)
{
  const angles a = angles_of(u, v);
  out[0] = -pi * a.su * a.cv;
  out[1] = -pi * a.cu * a.sv;
}

void sc_jac(double u, double v, double* out)
{
  const angles a = angles_of(u, v);
  out[0] = pi * a.cu * a.cv;
  out[1] = -pi * a.su * a.sv;
}

void cs_jac(double u, double v, double* out)
{
  const angles a = angles_of(u, v);
  out[0] = -pi * a.su * a.sv;
  out[1] = pi * a.cu * a.cv;
}

void ss_jac(double u, double v, double* out)
{
  const angles a = angles_of(u, v);
  out[0] = pi * a.cu * a.sv;
  out[1] = pi * a.su * a.cv;
}

void cal_psi_jac(double u, double v, double* out)
{
  const angles a = angles_of(u, v);
  // Column d/du differentiates each component's u factor (cos to -pi sin, sin to pi cos). Column
  // d/dv does the same to the v factor, so entries c and 4 + c equal the two outputs of the
  // matching cc_jac..ss_jac.
  out[0] = -pi * a.su * a.cv;
  out[1] = pi * a.cu * a.cv;
  out[2] = -pi * a.su * a.sv;
  out[3] = pi * a.cu * a.sv;
  out[4] = -pi * a.cu * a.sv;
  out[5] = -pi * a.su * a.sv;
  out[6] = pi * a.cu * a.cv;
  out[7] = pi * a.su * a.cv;
}

void cal_psi_jac(double u, double v, dmat& M)
{
  M.resize(4, 2);
  cal_psi_jac(u, v, M.data());
}

void psi_rot_of(const double* p, double* R)
{
  // Row by row: (p0, -p1, -p2, p3), (p1, p0, -p3, -p2), (p2, -p3, p0, -p1),
  // (p3, p2, p1, p0); stored column by column.
  const double c0[4] = {p[0], p[1], p[2], p[3]};
  // Each row expands the angle-sum formulas for u and v. For row 0, cos(a + du) cos(b + dv) = p0
  // x0 - p1 x1 - p2 x2 + p3 x3, with p = psi(du, dv) and x = psi(a, b).
  const double c1[4] = {-p[1], p[0], -p[3], p[2]};
  const double c2[4] = {-p[2], -p[3], p[0], p[1]};
  const double c3[4] = {p[3], -p[2], -p[1], p[0]};
  for (int r = 0; r < 4; ++r) {
    R[r] = c0[r];
    R[r + 4] = c1[r];
    R[r + 8] = c2[r];
    R[r + 12] = c3[r];
  }
}

void psi_rot(double du, double dv, double* R)
{
  double p[4];
  cal_psi(du, dv, p);
  psi_rot_of(p, R);
}

void psi_rot(double du, double dv, dmat& R)
{
  R.resize(4, 4);
  psi_rot(du, dv, R.data());
}

void psi_rot(const dmat& p, dmat& R)
{
  const double q[4] = {p(0), p(1), p(2), p(3)};  // p may be R itself
  // When p and R are the same matrix, resizing could replace R's storage before p is read; the
  // copy above avoids that.
  R.resize(4, 4);
  psi_rot_of(q, R.data());
}

int align_rot(size_t k, double* R)
{
  for (int i = 0; i < 16; ++i) R[i] = 0.0;
  // Component 0 is even in u and v and symmetric under swapping them, so it is kept by every turn,
  // and also by a refused k.
  R[0] = 1.0;
  switch (k) {
    case 0:
      R[5] = R[10] = R[15] = 1.0;
      return 0;
    case 1:  // (p0, -p2, p1, -p3)
      // Row 1, column 2 and row 2, column 1 swap the mixed components; for example psi(-v, u)
      // component 1 is sin(-pi v) cos pi u = -p2.
      R[1 + 4 * 2] = -1.0;
      R[2 + 4 * 1] = 1.0;
      R[15] = -1.0;
      return 0;
    case 2:  // (p0, -p1, -p2, p3)
      R[5] = R[10] = -1.0;
      R[15] = 1.0;
      return 0;
    case 3:  // (p0, p2, -p1, -p3)
      R[1 + 4 * 2] = 1.0;
      R[2 + 4 * 1] = -1.0;
      R[15] = -1.0;
      return 0;
    default:
      std::cerr << "-- [ ERROR ] There is no such align type: " << k << "." << std::endl;
      return psi_encoding_code::align_type;
  }
}

int align_rot(size_t k, dmat& R)
{
  R.resize(4, 4);
  return align_rot(k, R.data());
}

void psi_to_uv_with_formula(const double* p, double& u, double& v)
{
  // a = pi (u + v) and b = pi (u - v), each wrapped into (-pi, pi]: p0 - p3 = cos pi(u + v) and p1
  // + p2 = sin pi(u + v), and the other signs give u - v.
  const double a = std::atan2(p[1] + p[2], p[0] - p[3]);
  const double b = std::atan2(p[1] - p[2], p[0] + p[3]);
  // Halving the sum and difference gives u and v. For example, u = 0.9, v = 0.5 gives a = -0.6 pi
  // and b = 0.4 pi, hence (-0.1, -0.5), which differs by (1, 1) and so has the same psi.
  u = (a + b) / TWO_PI;
  v = (a - b) / TWO_PI;
}

int multi_psi_to_uv(const dmat& psi, dmat& uv)
{
  const int64_t n = psi.cols(), rows = uv.rows();
  const double* p = psi.data();
  double* out = uv.data();
#pragma omp parallel for schedule(static)
  // Column i of uv starts at i times uv's row count; psi is read at 4i whatever its row count.
  for (int64_t i = 0; i < n; ++i) psi_to_uv_with_formula(p + 4 * i, out[i * rows], out[i * rows + 1]);
  return 0;
}

int multi_psi_to_uv_with_vert_type(const dmat& psi, const std::vector<char>& vert_type, dmat& uv)
{
  const int64_t n = psi.cols(), rows = uv.rows();
  const int64_t typed = static_cast<int64_t>(vert_type.size());
  const double* p = psi.data();
  double* out = uv.data();
#pragma omp parallel for schedule(static)
  for (int64_t i = 0; i < n; ++i) {
    double& u = out[i * rows];
    double& v = out[i * rows + 1];
    psi_to_uv_with_formula(p + 4 * i, u, v);
    // A vertex beyond vert_type gets 'o', which neither branch below matches.
    const char t = i < typed ? vert_type[i] : 'o';
    if (t == 'f' || t == 'b') {
      const double U = std::round(u), V = std::round(v);
      const double du = std::fabs(U - u), dv = std::fabs(V - v);
      // For example, u = 0.98, v = 0.4 gives du = 0.02 < dv = 0.4, so only u becomes 1.
      if (std::fabs(du - dv) <= snap_tie) {
        u = U;
        v = V;
      } else if (du < dv) {
        u = U;
      } else {
        v = V;
      }
    } else if (t == 'c') {
      u = 0.0;
      // psi(0, 0) has psi0 = 1 and psi(0, 1) has psi0 = -1, so the sign of psi0 picks the nearer
      // of the two.
      v = p[4 * i] > 0.0 ? 0.0 : 1.0;
    }
  }
  return 0;
}

int multi_uv_to_psi(const dmat& uv, dmat& psi)
{
  const int64_t n = uv.cols(), rows = uv.rows();
  // Runs serially, unlike the other batch forms; uv is read by linear element index, with its row
  // count as the column stride.
  for (int64_t i = 0; i < n; ++i) cal_psi(uv(i * rows), uv(i * rows + 1), psi.data() + 4 * i);
  return 0;
}

int psi_project(double* p)
{
  double u, v;
  psi_to_uv_with_formula(p, u, v);
  cal_psi(u, v, p);
  return 0;
}

int multi_psi_project(dmat& psi)
{
  const int64_t count = psi.size() / 4;
  if (count != psi.cols()) return psi_encoding_code::bad_shape;
  double* p = psi.data();
#pragma omp parallel for schedule(static)
  for (int64_t i = 0; i < count; ++i) psi_project(p + 4 * i);
  return 0;
}

int psi_projector(const double* /*in*/, double* /*out*/) { return psi_encoding_code::not_available; }

double best_edge_rot(const dmat& A, const dmat& B, size_t& k)
{
  // Starts at the largest size_t so that a search in which no misfit falls below the largest
  // double can be detected below.
  k = static_cast<size_t>(-1);
  double best = std::numeric_limits<double>::max();
  const int64_t n = A.cols();
  for (size_t t = 0; t < 4; ++t) {
    const double* Q = tolv::surf_frame::quad_rot[t];
    double s = 0.0;
    for (int64_t c = 0; c < n; ++c)
      for (int r = 0; r < 2; ++r) {
        // Q holds the 2 x 2 turn column by column, so this is row r of Q times column c of A.
        const double d = Q[r] * A(0, c) + Q[r + 2] * A(1, c) - B(r, c);
        s += d * d;
      }
    const double e = std::sqrt(s);
    // The comparison is strict: on a tie the lower t stays, and a NaN misfit never wins.
    if (e < best) {
      best = e;
      k = t;
    }
  }
  if (k == static_cast<size_t>(-1)) std::cerr << "-- [ ERROR ] do not find best edge rot." << std::endl;
  return best;
}

double best_edge_rot(const dmat& A, const dmat& B)
{
  size_t k;
  return best_edge_rot(A, B, k);
}

size_t best_edge_rot_type(const dmat& A, const dmat& B)
{
  size_t k;
  best_edge_rot(A, B, k);
  return k;
}

size_t psi_jump(const dmat& a, const dmat& b)
{
  // 5 lies outside 0..3 and remains only when no misfit falls below the largest double.
  size_t result = 5;
  double best = std::numeric_limits<double>::max();
  double T[16];
  for (size_t t = 0; t < 4; ++t) {
    align_rot(t, T);
    double s = 0.0;
    for (int r = 0; r < 4; ++r) {
      double y = 0.0;
      // T is column-major, so T[r + 4c] is element (r, c).
      for (int c = 0; c < 4; ++c) y += T[r + 4 * c] * a(c);
      s += (y - b(r)) * (y - b(r));
    }
    const double e = std::sqrt(s);
    if (e < best) {
      best = e;
      result = t;
    }
  }
  return result;
}

void psi_func_and_jac(int* /*m*/, int* n, double* x, double* f, double* J, int* /*ldJ*/, int* flag)
{
  if (*flag == 1) {
    double t[4], p[4];
    read_targets(n, t);
    cal_psi(x[0], x[1], p);
    for (int c = 0; c < 4; ++c) f[c] = p[c] - t[c];
  } else if (*flag == 2) {
    cal_psi_jac(x[0], x[1], J);
  }
}

void psi_func_and_jac_with_ss_cons(int* /*m*/, int* n, double* x, double* f, double* J, int* /*ldJ*/, int* flag)
{
  if (*flag == 1) {
    double t[4], p[4];
    read_targets(n, t);
    cal_psi(x[0], x[1], p);
    for (int c = 0; c < 3; ++c) f[c] = p[c] - t[c];
    // The fourth residual ignores the target and pushes sin pi u sin pi v towards 0, that is, u or
    // v towards an integer, with weight 1000.
    f[3] = 1000.0 * p[3];
  } else if (*flag == 2) {
    cal_psi_jac(x[0], x[1], J);
    // Elements 3 and 7 form row 3 of the column-major 4 x 2 Jacobian, scaled like its residual.
    J[3] *= 1000.0;
    J[7] *= 1000.0;
  }
}

}  // namespace morse
}  // namespace tolv
