#include "frame/check_frame.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <utility>
#include <vector>

#include "geometry/rotation_tolv.hpp"
#include "mesh/vec3.hpp"

namespace {

// A frame direction shorter than shortest_direction is zero; a normal within
// unit_slack of unit length, a direction within unit_slack of the tangent
// plane, is left as it is; two unit directions whose cross product is not
// above least_sine are parallel; a direction not above shortest_share of the
// mean direction length cannot measure lengths.
constexpr double shortest_direction = 1e-6;
constexpr double unit_slack = 1e-9;
constexpr double least_sine = 1e-6;
constexpr double shortest_share = 1e-6;
// A frame whose (u x v) is within this cosine (8 degrees) of its face's
// normal, or of the opposite, lies in the face's plane: nearer the opposite
// the axis of the least rotation is not known well enough to turn it by.
constexpr double in_plane_cos = 0.99;

}  // namespace

namespace tolv {
namespace surf_frame {

namespace vec3 = tolv::mesh::vec3;

namespace {

using vec3::cross;
using vec3::dot;
using vec3::norm;

bool frame_covers_normals(const pelmora::matrix::matrix<double>& normals, const pelmora::matrix::matrix<double>& frame,
                          const char* who)
{
  const long nf = normals.size() / 3;
  if (frame.size() >= 6 * nf) return true;
  std::cerr << "-- [ ERROR: " << who << " ] the frame field holds " << frame.size() / 6 << " faces, the normals " << nf
            << "\n";
  return false;
}

}  // namespace

int check_frame_and_adjust(const pelmora::matrix::matrix<double>& normals, pelmora::matrix::matrix<double>& frame)
{
  if (!frame_covers_normals(normals, frame, "check frame and adjust")) return check_frame_code::short_field;
  const long nf = normals.size() / 3;
  for (long i = 0; i < nf; ++i) {
    const double* n = &normals(3 * i);
    double* u = &frame(6 * i);
    double* v = u + 3;
    const double lu = norm(u);
    if (lu < shortest_direction) {
      std::cerr << "-- find a frame with zero direction vector, face id: " << i << "\n";
      return check_frame_code::short_u;
    }
    vec3::divide(u, lu);
    const double lv = norm(v);
    if (lv < shortest_direction) {
      std::cerr << "-- find a frame with zero direction vector, face id: " << i << "\n";
      return check_frame_code::short_v;
    }
    vec3::divide(v, lv);
    double nu[3], nv[3];
    cross(v, n, nu);
    cross(n, nu, nv);
    vec3::divide(nu, norm(nu));
    vec3::divide(nv, norm(nv));
    for (int k = 0; k < 3; ++k) {
      u[k] = nu[k];
      v[k] = nv[k];
    }
  }
  return 0;
}

int check_and_adjust_nonortho_frame(const pelmora::matrix::matrix<double>& normals,
                                    pelmora::matrix::matrix<double>& frame)
{
  if (!frame_covers_normals(normals, frame, "check and adjust nonortho frame")) return check_frame_code::short_field;
  const long nf = normals.size() / 3;
  size_t adjusted = 0;
  for (long i = 0; i < nf; ++i) {
    double n[3] = {normals(3 * i), normals(3 * i + 1), normals(3 * i + 2)};
    const double ln = norm(n);
    if (std::fabs(ln - 1.0) > unit_slack) vec3::divide(n, ln);
    double* u = &frame(6 * i);
    double* v = u + 3;
    double uv[3];
    cross(u, v, uv);
    if (dot(uv, n) < 0)
      for (int k = 0; k < 3; ++k) std::swap(u[k], v[k]);
    for (double* d : {u, v}) {
      const double dn = dot(d, n);
      if (std::fabs(dn) > unit_slack) {
        for (int k = 0; k < 3; ++k) d[k] -= dn * n[k];
        ++adjusted;
      }
    }
  }
  std::cout << "-- [ check and adjust nonortho frame] "
            << " adjust " << adjusted << " frame directions."
            << "\n";
  return 0;
}

namespace {

// What makes a frame unusable, or null when it is usable.
const char* frame_defect(const double* u, const double* v, double shortest)
{
  for (int k = 0; k < 6; ++k)
    if (!std::isfinite(u[k])) return "a value that is not finite";
  const double lu = norm(u), lv = norm(v);
  if (!std::isfinite(lu) || !std::isfinite(lv)) return "a direction whose length is not finite";
  if (!(lu > shortest) || !(lv > shortest)) return "a direction of (nearly) zero length";
  // The angle from the unit directions: the cross product of tiny
  // directions underflows whatever their angle.
  const double a[3] = {u[0] / lu, u[1] / lu, u[2] / lu}, b[3] = {v[0] / lv, v[1] / lv, v[2] / lv};
  double uv[3];
  cross(a, b, uv);
  if (!(norm(uv) > least_sine)) return "parallel directions";
  return nullptr;
}

// n = (p1 - p0) x (p2 - p0) of face f, of twice its area.
void face_normal(const pelmora::matrix::matrix<double>& verts, const pelmora::matrix::matrix<std::size_t>& faces,
                 std::size_t f, double* n)
{
  const double* p0 = verts.data() + 3 * faces(3 * f);
  const double* p1 = verts.data() + 3 * faces(3 * f + 1);
  const double* p2 = verts.data() + 3 * faces(3 * f + 2);
  double a[3], b[3];
  for (int k = 0; k < 3; ++k) {
    a[k] = p1[k] - p0[k];
    b[k] = p2[k] - p0[k];
  }
  cross(a, b, n);
}

}  // namespace

std::size_t orient_frames_with_faces(const pelmora::matrix::matrix<double>& verts,
                                     const pelmora::matrix::matrix<std::size_t>& faces,
                                     pelmora::matrix::matrix<double>& frame)
{
  const std::size_t nf =
      std::min(static_cast<std::size_t>(faces.size()) / 3, static_cast<std::size_t>(frame.size()) / 6);
  std::size_t exchanged = 0;
  for (std::size_t f = 0; f < nf; ++f) {
    double n[3], uv[3];
    face_normal(verts, faces, f, n);
    double* u = frame.data() + 6 * f;
    double* v = u + 3;
    cross(u, v, uv);
    if (dot(uv, n) < 0) {
      for (int k = 0; k < 3; ++k) std::swap(u[k], v[k]);
      ++exchanged;
    }
  }
  return exchanged;
}

std::size_t lay_turned_over_frames(const pelmora::matrix::matrix<double>& verts,
                                   const pelmora::matrix::matrix<std::size_t>& faces,
                                   pelmora::matrix::matrix<double>& frame)
{
  const std::size_t nf =
      std::min(static_cast<std::size_t>(faces.size()) / 3, static_cast<std::size_t>(frame.size()) / 6);
  // Each vertex's normal: the sum of its faces' area-weighted normals.
  std::vector<double> vertex_normal(static_cast<std::size_t>(verts.size()), 0.0);
  for (std::size_t f = 0; f < static_cast<std::size_t>(faces.size()) / 3; ++f) {
    double n[3];
    face_normal(verts, faces, f, n);
    for (int c = 0; c < 3; ++c)
      for (int k = 0; k < 3; ++k) vertex_normal[3 * faces(3 * f + c) + k] += n[k];
  }
  std::size_t turned = 0;
  for (std::size_t f = 0; f < nf; ++f) {
    double n[3], m[3];
    face_normal(verts, faces, f, n);
    double* u = frame.data() + 6 * f;
    double* v = u + 3;
    cross(u, v, m);
    const double ln = norm(n), lm = norm(m);
    if (!(ln > 0) || !(lm > 0)) continue;
    vec3::divide(n, ln);
    vec3::divide(m, lm);
    const double c = dot(m, n);
    if (!(c < 0) || !(c > -in_plane_cos)) continue;
    // Turned over against its neighbours, not a field written for the
    // other side: the frame turns with the normal round the face.
    double around[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k)
      for (int d = 0; d < 3; ++d) around[d] += vertex_normal[3 * faces(3 * f + k) + d];
    if (!(dot(m, around) > 0)) continue;
    double R[9];
    tolv::math::get_rot_of_two_vecs(m, n, R);
    for (double* d : {u, v}) {
      const double x[3] = {d[0], d[1], d[2]};
      for (int r = 0; r < 3; ++r) d[r] = R[r] * x[0] + R[r + 3] * x[1] + R[r + 6] * x[2];
    }
    ++turned;
  }
  return turned;
}

bool frames_usable(const pelmora::matrix::matrix<double>& frame, const std::string& file)
{
  const size_t nf = static_cast<size_t>(frame.size()) / 6;
  // The mean over the finite lengths, so that one bad frame does not move the bound.
  double sum = 0.0;
  size_t counted = 0;
  for (size_t f = 0; f < nf; ++f)
    for (int d = 0; d < 2; ++d) {
      const double l = norm(frame.data() + 6 * f + 3 * d);
      if (std::isfinite(l) && std::isfinite(sum + l)) {
        sum += l;
        ++counted;
      }
    }
  const double shortest = counted > 0 ? shortest_share * (sum / static_cast<double>(counted)) : 0.0;
  size_t bad = 0, first = 0;
  const char* first_defect = nullptr;
  for (size_t f = 0; f < nf; ++f) {
    const double* u = frame.data() + 6 * f;
    if (const char* defect = frame_defect(u, u + 3, shortest)) {
      if (bad++ == 0) {
        first = f;
        first_defect = defect;
      }
    }
  }
  if (bad == 0) return true;
  std::cerr << "# [ ERROR ] frame field file " << file << ": face " << first << " has " << first_defect << "; " << bad
            << " of " << nf << " faces have a degenerate frame." << std::endl;
  return false;
}

}  // namespace surf_frame
}  // namespace tolv
