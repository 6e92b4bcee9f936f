#include "frame/check_frame.hpp"

#include <cmath>
#include <iostream>
#include <utility>

#include "mesh/vec3.hpp"

namespace tolv {
namespace surf_frame {

namespace vec3 = tolv::mesh::vec3;

namespace {

using vec3::cross;
using vec3::dot;
using vec3::norm;

bool frame_covers_normals(const pelmora::matrix::matrix<double>& normals,
                          const pelmora::matrix::matrix<double>& frame, const char* who)
{
  const long nf = normals.size() / 3;
  if (frame.size() >= 6 * nf) return true;
  std::cerr << "-- [ ERROR: " << who << " ] the frame field holds " << frame.size() / 6 << " faces, the normals "
            << nf << "\n";
  return false;
}

}  // namespace

int check_frame_and_adjust(const pelmora::matrix::matrix<double>& normals, pelmora::matrix::matrix<double>& frame)
{
  if (!frame_covers_normals(normals, frame, "check frame and adjust")) return 1;
  const long nf = normals.size() / 3;
  for (long i = 0; i < nf; ++i) {
    const double* n = &normals(3 * i);
    double* u = &frame(6 * i);
    double* v = u + 3;
    const double lu = norm(u);
    if (lu < 1e-6) {
      std::cerr << "-- find a frame with zero direction vector, face id: " << i << "\n";
      return 73;
    }
    vec3::divide(u, lu);
    const double lv = norm(v);
    if (lv < 1e-6) {
      std::cerr << "-- find a frame with zero direction vector, face id: " << i << "\n";
      return 79;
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
  if (!frame_covers_normals(normals, frame, "check and adjust nonortho frame")) return 1;
  const long nf = normals.size() / 3;
  size_t adjusted = 0;
  for (long i = 0; i < nf; ++i) {
    double n[3] = {normals(3 * i), normals(3 * i + 1), normals(3 * i + 2)};
    const double ln = norm(n);
    if (std::fabs(ln - 1.0) > 1e-9) vec3::divide(n, ln);
    double* u = &frame(6 * i);
    double* v = u + 3;
    double uv[3];
    cross(u, v, uv);
    if (dot(uv, n) < 0)
      for (int k = 0; k < 3; ++k) std::swap(u[k], v[k]);
    for (double* d : {u, v}) {
      const double dn = dot(d, n);
      if (std::fabs(dn) > 1e-9) {
        for (int k = 0; k < 3; ++k) d[k] -= dn * n[k];
        ++adjusted;
      }
    }
  }
  std::cout << "-- [ check and adjust nonortho frame] " << " adjust " << adjusted << " frame directions." << "\n";
  return 0;
}

}  // namespace surf_frame
}  // namespace tolv
