#pragma once
// Small quad meshes and files for the report tests.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "matrix/matrix.hpp"
#include "mesh/mesh_types.hpp"
#include "tests/support/mesh_fixtures.hpp"
#include "tests/support/test_support.hpp"

namespace report_test {

using dmat = pelmora::matrix::matrix<double>;
using idmat = pelmora::matrix::matrix<unsigned long>;

inline dmat verts_of(const std::vector<double>& xyz)
{
  dmat V(3, static_cast<long>(xyz.size() / 3));
  for (size_t i = 0; i < xyz.size(); ++i) V(static_cast<long>(i)) = xyz[i];
  return V;
}

inline idmat ids_of(long rows, const std::vector<unsigned long>& ids)
{
  idmat M(rows, static_cast<long>(ids.size()) / rows);
  for (size_t i = 0; i < ids.size(); ++i) M(static_cast<long>(i)) = ids[i];
  return M;
}

struct quad_mesh {
  dmat V;
  idmat Q;
};

// An nx x ny grid of unit squares in z = 0, vertex (i, j) = j (nx + 1) + i,
// quads counter-clockwise.
inline quad_mesh grid(unsigned long nx, unsigned long ny)
{
  std::vector<double> xyz;
  for (unsigned long j = 0; j <= ny; ++j)
    for (unsigned long i = 0; i <= nx; ++i) xyz.insert(xyz.end(), {double(i), double(j), 0.0});
  std::vector<unsigned long> q;
  for (unsigned long j = 0; j < ny; ++j)
    for (unsigned long i = 0; i < nx; ++i) {
      const unsigned long a = j * (nx + 1) + i;
      q.insert(q.end(), {a, a + 1, a + nx + 2, a + nx + 1});
    }
  return {verts_of(xyz), ids_of(4, q)};
}

// Writes an OFF file of the vertices and faces (each face its own id list).
inline void write_off(const std::string& path, const dmat& V, const std::vector<std::vector<unsigned long>>& faces)
{
  std::string text = "OFF\n" + std::to_string(V.cols()) + " " + std::to_string(faces.size()) + " 0\n";
  for (long v = 0; v < V.cols(); ++v)
    text += std::to_string(V(0, v)) + " " + std::to_string(V(1, v)) + " " + std::to_string(V(2, v)) + "\n";
  for (const auto& f : faces) {
    text += std::to_string(f.size());
    for (unsigned long id : f) text += " " + std::to_string(id);
    text += "\n";
  }
  tess_test::write_file(path, text);
}

inline void write_quads_off(const std::string& path, const quad_mesh& m)
{
  std::vector<std::vector<unsigned long>> faces;
  for (long q = 0; q < m.Q.cols(); ++q) faces.push_back({m.Q(0, q), m.Q(1, q), m.Q(2, q), m.Q(3, q)});
  write_off(path, m.V, faces);
}

// A fan of `faces` triangles around vertex 0 in z = 0 (ring vertices 1..8 on
// the unit circle; 8 faces close it); face i holds the frame turned by
// angle(i). With `sliver`, a zero-area triangle is glued to the outer side of
// ring edge 1-2.
struct fan {
  tess_test::mesh_with_field m;
  std::shared_ptr<tolv::tri_mesh> mesh;
};

template <typename Angle>
fan make_fan(size_t faces, Angle angle, bool sliver = false)
{
  fan f;
  f.m.verts = {0, 0, 0};
  for (int i = 0; i < 8; ++i) f.m.verts.insert(f.m.verts.end(), {std::cos(i * M_PI / 4), std::sin(i * M_PI / 4), 0.0});
  for (size_t i = 0; i < faces; ++i) f.m.faces.insert(f.m.faces.end(), {0, 1 + i, 1 + (i + 1) % 8});
  if (sliver) {
    f.m.verts.insert(f.m.verts.end(), {(1 + std::cos(M_PI / 4)) / 2, std::sin(M_PI / 4) / 2, 0.0});
    f.m.faces.insert(f.m.faces.end(), {2, 1, 9});
  }
  const size_t nf = f.m.nf();
  f.m.frames.resize(6, static_cast<long>(nf));
  for (size_t i = 0; i < nf; ++i) {
    const double a = angle(i);
    const double fr[6] = {std::cos(a), std::sin(a), 0, -std::sin(a), std::cos(a), 0};
    for (int k = 0; k < 6; ++k) f.m.frames(k, static_cast<long>(i)) = fr[k];
  }
  f.mesh = f.m.mesh();
  return f;
}

}  // namespace report_test
