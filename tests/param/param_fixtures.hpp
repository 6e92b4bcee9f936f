#pragma once
// Exact inputs of the spanning-tree parameterisation: a mesh with a frame
// field and per-vertex parameters that an exact parameterisation reproduces.
#include <boost/property_tree/ptree.hpp>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "frame/quad_rot.hpp"
#include "matrix/matrix.hpp"
#include "param/global_mst_param.hpp"
#include "psi/base_data.hpp"
#include "tests/support/capture.hpp"
#include "tests/support/mesh_fixtures.hpp"
#include "mesh/vec3.hpp"

namespace param_test {

using tolv::dmat;
using tolv::idmat;
using tolv::tri_mesh;

// Inputs and outputs of one run.
struct param_run {
  std::shared_ptr<tri_mesh> mesh;
  dmat frames, uv;
  idmat features;
  dmat cut_uv, X;
  idmat cut_faces;
  tess_test::captured log;

  int run(const boost::property_tree::ptree& pt = {})
  {
    log = tess_test::capture(
        [&] { return tolv::morse::global_mst_param(pt, *mesh, features, frames, uv, cut_uv, cut_faces, X); });
    return log.code;
  }
};

// ref[v] = the lowest-numbered face containing v.
inline std::vector<size_t> reference_faces(const tri_mesh& mesh)
{
  std::vector<size_t> ref(mesh.verts_num, mesh.faces_num);
  for (size_t f = 0; f < mesh.faces_num; ++f)
    for (size_t j = 0; j < 3; ++j) {
      size_t& r = ref[(*mesh.faces)(3 * f + j)];
      r = std::min(r, f);
    }
  return ref;
}

// A planar mesh with the frame (h x, h y) turned on face f by k[f] quarter
// turns (F_f = F0 R_k), and uv of every vertex its exact parameter (x/h, y/h)
// expressed in the frame of its reference face, moved by the admissible
// shift (2a + b, b) with a, b drawn from rng when shifted.
inline param_run exact_planar(std::shared_ptr<tri_mesh> mesh, double h, const std::vector<size_t>& k, bool shifted,
                              tess_test::lcg& rng)
{
  param_run r;
  r.mesh = mesh;
  const size_t nf = mesh->faces_num, nv = mesh->verts_num;
  r.frames = dmat(6, long(nf));
  for (size_t f = 0; f < nf; ++f) {
    const double* Q = tolv::surf_frame::quad_rot[k[f] % 4];
    const double u[3] = {h, 0, 0}, v[3] = {0, h, 0};
    for (int i = 0; i < 3; ++i) {
      r.frames(i, f) = u[i] * Q[0] + v[i] * Q[1];
      r.frames(3 + i, f) = u[i] * Q[2] + v[i] * Q[3];
    }
  }
  const std::vector<size_t> ref = reference_faces(*mesh);
  r.uv = dmat(2, long(nv));
  for (size_t v = 0; v < nv; ++v) {
    const double d0[2] = {(*mesh->verts)(3 * v) / h, (*mesh->verts)(3 * v + 1) / h};
    tess_test::turn2((4 - k[ref[v]] % 4) % 4, d0, &r.uv(0, v));
    if (shifted) {
      const int a = int(rng.next() % 5) - 2, b = int(rng.next() % 5) - 2;
      r.uv(0, v) += 2 * a + b;
      r.uv(1, v) += b;
    }
  }
  return r;
}

// Whether d is an admissible lattice translation (integers with an even sum)
// within tol.
inline bool admissible(double du, double dv, double tol)
{
  const double a = std::round(du), b = std::round(dv);
  return std::fabs(du - a) <= tol && std::fabs(dv - b) <= tol && std::fmod(std::fabs(a + b), 2.0) == 0.0;
}

// A torus grid of n x n vertices: vertex (i, j) has uv = (i, j), and each
// face's frame follows the toroidal and poloidal directions with the lengths
// of the grid steps there, so the parameterisation has the periods (n, 0)
// and (0, n).
inline param_run torus_grid(size_t n)
{
  const double R = 3.0, r = 1.0;
  tess_test::mesh_with_field m;
  for (size_t j = 0; j < n; ++j)
    for (size_t i = 0; i < n; ++i) {
      const double t = 2 * tolv::pi * i / n, p = 2 * tolv::pi * j / n;
      m.verts.insert(m.verts.end(),
                     {(R + r * std::cos(p)) * std::cos(t), (R + r * std::cos(p)) * std::sin(t), r * std::sin(p)});
    }
  auto id = [n](size_t i, size_t j) { return (j % n) * n + (i % n); };
  std::vector<double> centre_t, centre_p;
  for (size_t j = 0; j < n; ++j)
    for (size_t i = 0; i < n; ++i) {
      m.faces.insert(m.faces.end(), {id(i, j), id(i + 1, j), id(i + 1, j + 1)});
      m.faces.insert(m.faces.end(), {id(i, j), id(i + 1, j + 1), id(i, j + 1)});
      for (double k : {2.0 / 3, 1.0 / 3}) {
        centre_t.push_back(2 * tolv::pi * (i + k) / n);
        centre_p.push_back(2 * tolv::pi * (j + (k == 2.0 / 3 ? 1.0 / 3 : 2.0 / 3)) / n);
      }
    }
  param_run run;
  run.mesh = m.mesh();
  const size_t nf = m.nf();
  run.frames = dmat(6, long(nf));
  for (size_t f = 0; f < nf; ++f) {
    const double t = centre_t[f], p = centre_p[f];
    // Grid-step lengths along both directions at the face centre.
    const double lt = 2 * tolv::pi * (R + r * std::cos(p)) / n, lp = 2 * tolv::pi * r / n;
    const double dt[3] = {-std::sin(t), std::cos(t), 0.0};
    const double dp[3] = {-std::sin(p) * std::cos(t), -std::sin(p) * std::sin(t), std::cos(p)};
    for (int k = 0; k < 3; ++k) {
      run.frames(k, f) = lt * dt[k];
      run.frames(3 + k, f) = lp * dp[k];
    }
  }
  run.uv = dmat(2, long(m.nv()));
  for (size_t v = 0; v < m.nv(); ++v) run.uv(0, v) = double(v % n), run.uv(1, v) = double(v / n);
  return run;
}

}  // namespace param_test
