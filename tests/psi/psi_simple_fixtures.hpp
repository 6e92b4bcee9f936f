#pragma once
// Mesh and frame-field files for the periodic-field program tests: a planar
// grid with a constant frame and a closed torus whose frames follow its
// principal directions (no singular vertex).
#include <cmath>
#include <string>
#include <vector>

#include "frame/write_frame.hpp"
#include "matrix/matrix.hpp"
#include "mesh/mesh_writer_tolv.hpp"

namespace psi_simple_test {

using dmat = pelmora::matrix::matrix<double>;

struct mesh_with_field {
  std::vector<double> verts;  // x, y, z per vertex
  std::vector<size_t> faces;  // three ids per face
  dmat frames;                // 6 x nf
  size_t nv() const { return verts.size() / 3; }
  size_t nf() const { return faces.size() / 3; }
};

// (n + 1) x (n + 1) vertices at spacing `step` in the plane z = 0, vertex
// (i, j) with id j (n + 1) + i, each square split into two counter-clockwise
// triangles; every face has the frame (h x, h y).
inline mesh_with_field planar_grid(size_t n, double step, double h)
{
  mesh_with_field m;
  for (size_t j = 0; j <= n; ++j)
    for (size_t i = 0; i <= n; ++i) m.verts.insert(m.verts.end(), {i * step, j * step, 0.0});
  auto id = [n](size_t i, size_t j) { return j * (n + 1) + i; };
  for (size_t j = 0; j < n; ++j)
    for (size_t i = 0; i < n; ++i) {
      m.faces.insert(m.faces.end(), {id(i, j), id(i + 1, j), id(i + 1, j + 1)});
      m.faces.insert(m.faces.end(), {id(i, j), id(i + 1, j + 1), id(i, j + 1)});
    }
  m.frames.resize(6, static_cast<long>(m.nf()));
  for (size_t f = 0; f < m.nf(); ++f) {
    m.frames(0, f) = h;
    m.frames(4, f) = h;
  }
  return m;
}

// A torus of radii R > r with nu x nv vertices; the frame of each face is
// the toroidal direction at its centroid projected into the face plane and
// the in-plane direction normal to it, both of length h.
inline mesh_with_field torus(size_t nu, size_t nv, double R, double r, double h)
{
  const double pi = std::acos(-1.0);
  mesh_with_field m;
  for (size_t j = 0; j < nv; ++j)
    for (size_t i = 0; i < nu; ++i) {
      const double t = 2 * pi * i / nu, p = 2 * pi * j / nv;
      m.verts.insert(m.verts.end(), {(R + r * std::cos(p)) * std::cos(t), (R + r * std::cos(p)) * std::sin(t),
                                     r * std::sin(p)});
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

}  // namespace psi_simple_test
