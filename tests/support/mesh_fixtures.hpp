#pragma once
// Small synthetic meshes and fields shared by the tests and benchmarks of
// every subsystem: a reproducible random generator, the planar grid, a closed
// torus with a principal-direction cross field, two tetrahedra sharing a
// vertex, and writing them to files.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "frame/quad_rot.hpp"
#include "mesh/mesh_types.hpp"
#include "frame/write_frame.hpp"
#include "matrix/matrix.hpp"
#include "mesh/mesh_factory.hpp"
#include "mesh/mesh_writer_tolv.hpp"
#include "mesh/vec3.hpp"

namespace tess_test {

// Deterministic small random numbers (a fixed LCG), the same on every run.
struct lcg {
  uint64_t s;
  explicit lcg(uint64_t seed) : s(seed) {}
  uint32_t next()
  {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    return uint32_t(s >> 33);
  }
  double uniform(double lo, double hi) { return lo + (hi - lo) * (next() / 2147483648.0); }
};

// (x, y) turned by quad_rot[k].
inline void turn2(size_t k, const double in[2], double out[2])
{
  const double* Q = tolv::surf_frame::quad_rot[k % 4];
  const double x = in[0], y = in[1];
  out[0] = Q[0] * x + Q[2] * y;
  out[1] = Q[1] * x + Q[3] * y;
}

// A triangle mesh as plain arrays, with an optional face frame field.
struct mesh_with_field {
  std::vector<double> verts;               // x, y, z per vertex
  std::vector<size_t> faces;               // three ids per face
  pelmora::matrix::matrix<double> frames;  // 6 x nf, or empty
  size_t nv() const { return verts.size() / 3; }
  size_t nf() const { return faces.size() / 3; }
  std::shared_ptr<tolv::tri_mesh> mesh() const
  {
    return tolv::mesh::create_mesh_with_vec<tolv::tri_mesh>(verts, faces, 3);
  }
};

// Frames of a mesh in the plane z = 0 given as arrays: face k gets (d, d
// turned a quarter) with d = axis(x, y), a plane vector, at its centre (x, y),
// and the centres go to cx and cy.
template <class Axis>
pelmora::matrix::matrix<double> planar_frames(const std::vector<double>& v, const std::vector<size_t>& f, Axis axis,
                                              std::vector<double>& cx, std::vector<double>& cy)
{
  const size_t nf = f.size() / 3;
  pelmora::matrix::matrix<double> ff;
  ff.resize(6, static_cast<long>(nf));
  cx.clear();
  cy.clear();
  for (size_t k = 0; k < nf; ++k) {
    double c[2] = {0, 0};
    for (size_t l = 0; l < 3; ++l)
      for (size_t d = 0; d < 2; ++d) c[d] += v[3 * f[3 * k + l] + d] / 3;
    cx.push_back(c[0]);
    cy.push_back(c[1]);
    const std::array<double, 2> a = axis(c[0], c[1]);
    const double values[6] = {a[0], a[1], 0.0, -a[1], a[0], 0.0};
    for (size_t d = 0; d < 6; ++d) ff(static_cast<long>(d), static_cast<long>(k)) = values[d];
  }
  return ff;
}

// An nx x ny grid of squares of side `step` in the plane z = 0, each square
// split into two counter-clockwise triangles; vertex (i, j) has id
// j (nx + 1) + i. With jitter > 0 the interior vertices are moved by up to
// jitter * step in x and y (the triangles stay counter-clockwise for
// jitter < 0.25). No frames.
inline mesh_with_field planar_grid_arrays(size_t nx, size_t ny, double step = 1.0, double jitter = 0.0,
                                          uint64_t seed = 1)
{
  lcg rng(seed);
  mesh_with_field m;
  for (size_t j = 0; j <= ny; ++j)
    for (size_t i = 0; i <= nx; ++i) {
      double x = i * step, y = j * step;
      if (jitter > 0 && i > 0 && j > 0 && i < nx && j < ny) {
        x += rng.uniform(-jitter, jitter) * step;
        y += rng.uniform(-jitter, jitter) * step;
      }
      m.verts.insert(m.verts.end(), {x, y, 0.0});
    }
  auto id = [&](size_t i, size_t j) { return j * (nx + 1) + i; };
  for (size_t j = 0; j < ny; ++j)
    for (size_t i = 0; i < nx; ++i) {
      m.faces.insert(m.faces.end(), {id(i, j), id(i + 1, j), id(i + 1, j + 1)});
      m.faces.insert(m.faces.end(), {id(i, j), id(i + 1, j + 1), id(i, j + 1)});
    }
  return m;
}

// The same grid as a triangle mesh.
inline std::shared_ptr<tolv::tri_mesh> planar_grid(size_t nx, size_t ny, double step = 1.0, double jitter = 0.0,
                                                   uint64_t seed = 1)
{
  return planar_grid_arrays(nx, ny, step, jitter, seed).mesh();
}

// A torus of radii R > r with nu x nv vertices; the frame of each face is
// the toroidal direction at its centroid projected into the face plane and
// the in-plane direction normal to it, both of length h (no singular vertex).
inline mesh_with_field torus(size_t nu, size_t nv, double R, double r, double h)
{
  mesh_with_field m;
  for (size_t j = 0; j < nv; ++j)
    for (size_t i = 0; i < nu; ++i) {
      const double t = 2 * tolv::pi * i / nu, p = 2 * tolv::pi * j / nv;
      m.verts.insert(m.verts.end(),
                     {(R + r * std::cos(p)) * std::cos(t), (R + r * std::cos(p)) * std::sin(t), r * std::sin(p)});
    }
  auto id = [nu, nv](size_t i, size_t j) { return (j % nv) * nu + (i % nu); };
  for (size_t j = 0; j < nv; ++j)
    for (size_t i = 0; i < nu; ++i) {
      m.faces.insert(m.faces.end(), {id(i, j), id(i + 1, j), id(i + 1, j + 1)});
      m.faces.insert(m.faces.end(), {id(i, j), id(i + 1, j + 1), id(i, j + 1)});
    }
  m.frames.resize(6, static_cast<long>(m.nf()));
  for (size_t f = 0; f < m.nf(); ++f) {
    const double* a = &m.verts[3 * m.faces[3 * f]];
    const double* b = &m.verts[3 * m.faces[3 * f + 1]];
    const double* c = &m.verts[3 * m.faces[3 * f + 2]];
    double e1[3], e2[3], n[3], cx = 0, cy = 0;
    for (int k = 0; k < 3; ++k) {
      e1[k] = b[k] - a[k];
      e2[k] = c[k] - a[k];
    }
    cx = (a[0] + b[0] + c[0]) / 3;
    cy = (a[1] + b[1] + c[1]) / 3;
    n[0] = e1[1] * e2[2] - e1[2] * e2[1];
    n[1] = e1[2] * e2[0] - e1[0] * e2[2];
    n[2] = e1[0] * e2[1] - e1[1] * e2[0];
    const double nn = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    for (double& x : n) x /= nn;
    const double tl = std::sqrt(cx * cx + cy * cy);
    double d1[3] = {-cy / tl, cx / tl, 0.0};
    const double dn = d1[0] * n[0] + d1[1] * n[1] + d1[2] * n[2];
    for (int k = 0; k < 3; ++k) d1[k] -= dn * n[k];
    const double l1 = std::sqrt(d1[0] * d1[0] + d1[1] * d1[1] + d1[2] * d1[2]);
    for (double& x : d1) x /= l1;
    const double d2[3] = {n[1] * d1[2] - n[2] * d1[1], n[2] * d1[0] - n[0] * d1[2], n[0] * d1[1] - n[1] * d1[0]};
    for (int k = 0; k < 3; ++k) {
      m.frames(k, f) = h * d1[k];
      m.frames(3 + k, f) = h * d2[k];
    }
  }
  return m;
}

// Gives each face the unit frame (its first side, normal x first side).
inline void set_side_frames(mesh_with_field& m)
{
  namespace vec3 = tolv::mesh::vec3;
  m.frames.resize(6, static_cast<long>(m.nf()));
  for (size_t f = 0; f < m.nf(); ++f) {
    const double* a = &m.verts[3 * m.faces[3 * f]];
    const double* b = &m.verts[3 * m.faces[3 * f + 1]];
    const double* c = &m.verts[3 * m.faces[3 * f + 2]];
    double u[3], w[3], n[3], v[3];
    vec3::sub(b, a, u);
    vec3::sub(c, a, w);
    vec3::cross(u, w, n);
    vec3::cross(n, u, v);
    vec3::normalize(u);
    vec3::normalize(v);
    for (int k = 0; k < 3; ++k) {
      m.frames(k, f) = u[k];
      m.frames(3 + k, f) = v[k];
    }
  }
}

// Two closed tetrahedra, outward oriented, that share vertex 0 and nothing
// else: the rotation around vertex 0 reaches one of its two closed fans only.
// Each face carries the frame (its first side, normal x first side).
inline mesh_with_field two_tetrahedra_at_a_vertex()
{
  mesh_with_field m;
  m.verts = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, -1, 0, 0, 0, -1, 0, 0, 0, -1};
  m.faces = {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3, 0, 4, 5, 0, 6, 4, 0, 5, 6, 4, 6, 5};
  set_side_frames(m);
  return m;
}

// Writes the mesh (format by the suffix of mesh_path) and its face frame
// file; true when both were written.
inline bool write_mesh_with_field(const mesh_with_field& m, const std::string& mesh_path, const std::string& ff_path)
{
  pelmora::matrix::matrix<double> V(3, static_cast<long>(m.nv()));
  for (size_t i = 0; i < m.verts.size(); ++i) V(i) = m.verts[i];
  pelmora::matrix::matrix<unsigned long> F(3, static_cast<long>(m.nf()));
  for (size_t i = 0; i < m.faces.size(); ++i) F(i) = m.faces[i];
  return tolv::io::mesh_writer::write(mesh_path, V, F, 3) == 0 &&
         tolv::surf_frame::write_face_frame(ff_path, m.frames, 4) == 0;
}

}  // namespace tess_test
