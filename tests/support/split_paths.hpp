#pragma once
// Inputs for the mesh splitter on arbitrary triangle meshes, for tests and
// benchmarks: a cut mesh with one chart per face (every face its own three
// cut vertices, as the extraction's refined meshes have them), frames that
// measure chart lengths, and path sets coded as the extraction's tracer codes
// them: chords across single faces and closed loops around vertices.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <unordered_set>
#include <vector>

#include "mesh/mesh_types.hpp"
#include "matrix/matrix.hpp"
#include "refine/split_mesh_with_paths.hpp"
#include "tests/support/mesh_fixtures.hpp"
#include "mesh/vec3.hpp"

namespace tess_test {

struct face_charts {
  pelmora::matrix::matrix<double> cut_uv;     // 2 x 3nf
  pelmora::matrix::matrix<size_t> cut_faces;  // 3 x nf, face f's corners 3f, 3f + 1, 3f + 2
  pelmora::matrix::matrix<double> frames;     // 6 x nf: the chart axes in 3-D, one chart unit long
  std::vector<char> edge_type;                // 'b' on the boundary, else 'o'
  std::vector<char> folded;                   // per face: 1 mirrored chart, 2 collapsed chart
  size_t folded_num = 0, degenerate_num = 0;
};

// Every face charted isometrically from its 3-D triangle, scaled by 1 / h
// (h the mean edge length), turned by a random quarter turn and shifted by a
// random integer vector. Faces listed in mirror get their chart mirrored
// (clockwise corners); faces listed in collapse get all corners on one line.
inline face_charts isometric_charts(const tolv::tri_mesh& m, uint64_t seed, const std::vector<size_t>& mirror = {},
                                    const std::vector<size_t>& collapse = {})
{
  face_charts c;
  const size_t nf = m.faces_num;
  const auto& V = *m.verts;
  auto corner = [&](size_t f, size_t i) { return (*m.faces)((*m.face_start)(f) + i); };
  double h = 0;
  for (size_t e = 0; e < m.edges_num; ++e) {
    const size_t a = m.halfedge_target[2 * e], b = m.halfedge_target[2 * e + 1];
    h += std::sqrt(std::pow(V(0, a) - V(0, b), 2) + std::pow(V(1, a) - V(1, b), 2) + std::pow(V(2, a) - V(2, b), 2));
  }
  h /= static_cast<double>(m.edges_num);
  c.cut_uv.resize(2, static_cast<long>(3 * nf));
  c.cut_faces.resize(3, static_cast<long>(nf));
  c.frames.resize(6, static_cast<long>(nf));
  c.folded.assign(nf, 0);
  for (size_t f : mirror) c.folded[f] = 1;
  for (size_t f : collapse) c.folded[f] = 2;
  lcg rng(seed);
  for (size_t f = 0; f < nf; ++f) {
    const double* a = &V(0, corner(f, 0));
    const double* b = &V(0, corner(f, 1));
    const double* cc = &V(0, corner(f, 2));
    double x[3], y[3], n[3], d1[3], d2[3];
    for (int k = 0; k < 3; ++k) d1[k] = b[k] - a[k], d2[k] = cc[k] - a[k];
    const double l1 = std::sqrt(d1[0] * d1[0] + d1[1] * d1[1] + d1[2] * d1[2]);
    for (int k = 0; k < 3; ++k) x[k] = d1[k] / l1;
    tolv::mesh::vec3::cross(d1, d2, n);
    const double ln = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    tolv::mesh::vec3::cross(n, x, y);
    tolv::mesh::vec3::divide(y, ln);
    for (int k = 0; k < 3; ++k) {
      c.frames(k, f) = h * x[k];
      c.frames(3 + k, f) = h * y[k];
    }
    const int turns = static_cast<int>(rng.next() % 4);
    const double t[2] = {double(int(rng.next() % 21) - 10), double(int(rng.next() % 21) - 10)};
    for (size_t i = 0; i < 3; ++i) {
      const double* p = &V(0, corner(f, i));
      double uv[2] = {0, 0};
      for (int k = 0; k < 3; ++k) uv[0] += (p[k] - a[k]) * x[k] / h, uv[1] += (p[k] - a[k]) * y[k] / h;
      if (c.folded[f] == 1) uv[1] = -uv[1];
      double r[2];
      turn2(static_cast<size_t>(turns), uv, r);
      r[0] += t[0];
      r[1] += t[1];
      if (c.folded[f] == 2) r[1] = r[0];  // exactly collinear corners
      c.cut_faces(i, f) = 3 * f + i;
      c.cut_uv(0, 3 * f + i) = r[0];
      c.cut_uv(1, 3 * f + i) = r[1];
    }
  }
  for (char k : c.folded) c.folded_num += k == 1, c.degenerate_num += k == 2;
  c.edge_type.assign(m.edges_num, 'o');
  for (size_t e = 0; e < m.edges_num; ++e)
    if (m.halfedge_face[2 * e] == tolv::mesh::INVALID_ID || m.halfedge_face[2 * e + 1] == tolv::mesh::INVALID_ID)
      c.edge_type[e] = 'b';
  return c;
}

// About fraction * nf faces, no two sharing an edge, picked at random and
// returned in ascending order (as traced paths come, face after nearby
// face).
inline std::vector<size_t> sample_faces(const tolv::tri_mesh& m, double fraction, uint64_t seed)
{
  const size_t nf = m.faces_num, want = static_cast<size_t>(fraction * static_cast<double>(nf));
  std::vector<char> blocked(nf, 0);
  std::vector<size_t> picked;
  lcg rng(seed);
  for (size_t tries = 0; picked.size() < want && tries < 20 * nf; ++tries) {
    const size_t f = rng.next() % nf;
    if (blocked[f]) continue;
    picked.push_back(f);
    blocked[f] = 1;
    const size_t h0 = m.face_halfedge[f];
    size_t h = h0;
    do {
      const size_t g = m.halfedge_face[h ^ 1];
      if (g != tolv::mesh::INVALID_ID) blocked[g] = 1;
      h = m.halfedge_next[h];
    } while (h != h0);
  }
  std::sort(picked.begin(), picked.end());
  return picked;
}

// A chord across face f from local edge i at lambda_i to local edge j at
// lambda_j, both points coded by f (the crossings of the face a trace leaves).
inline std::vector<tolv::morse::edge_point> face_chord(const face_charts& c, size_t f, size_t i, double li, size_t j,
                                                       double lj)
{
  std::vector<tolv::morse::edge_point> path;
  for (const auto& [e, l] : {std::make_pair(i, li), std::make_pair(j, lj)}) {
    const double* A = &c.cut_uv(0, c.cut_faces(e, f));
    const double* B = &c.cut_uv(0, c.cut_faces((e + 1) % 3, f));
    path.push_back({(1 - l) * A[0] + l * B[0], (1 - l) * A[1] + l * B[1], f * 4 + e});
  }
  return path;
}

// The closed loop around interior vertex v, counter-clockwise: from a face
// point of the first face around v across every spoke at its midpoint (in
// the chart of the face being left) back to the same face point. Empty for
// a boundary vertex.
inline std::vector<tolv::morse::edge_point> vertex_loop(const tolv::tri_mesh& m, const face_charts& c, size_t v)
{
  std::vector<tolv::morse::edge_point> path;
  auto corner = [&](size_t f, size_t i) { return (*m.faces)((*m.face_start)(f) + i); };
  auto uv = [&](size_t f, size_t i) { return &c.cut_uv(0, c.cut_faces(i, f)); };
  std::vector<size_t> out;  // outgoing half-edges, counter-clockwise
  const size_t h0 = m.vert_halfedge[v];
  size_t h = h0;
  do {
    if (m.halfedge_face[h] == tolv::mesh::INVALID_ID) return path;
    out.push_back(h);
    h = m.halfedge_prev[h] ^ 1;
  } while (h != h0 && out.size() <= m.halfedges_num);
  const size_t f0 = m.halfedge_face[out[0]];
  size_t kv = 0;
  for (size_t i = 0; i < 3; ++i)
    if (corner(f0, i) == v) kv = i;
  const double *pv = uv(f0, kv), *p1 = uv(f0, (kv + 1) % 3), *p2 = uv(f0, (kv + 2) % 3);
  const tolv::morse::edge_point start{0.5 * pv[0] + 0.25 * (p1[0] + p2[0]), 0.5 * pv[1] + 0.25 * (p1[1] + p2[1]),
                                      f0 * 4 + 3};
  path.push_back(start);
  for (size_t i = 0; i < out.size(); ++i) {
    const size_t f = m.halfedge_face[out[i]];
    const size_t w = m.halfedge_target[out[(i + 1) % out.size()]];  // the next spoke's far end
    for (size_t j = 0; j < 3; ++j) {
      const size_t a = corner(f, j), b = corner(f, (j + 1) % 3);
      if ((a == v && b == w) || (a == w && b == v)) {
        path.push_back(
            {0.5 * (uv(f, j)[0] + uv(f, (j + 1) % 3)[0]), 0.5 * (uv(f, j)[1] + uv(f, (j + 1) % 3)[1]), f * 4 + j});
        break;
      }
    }
  }
  path.push_back(start);
  return path;
}

// Vertices at least `rings` edges apart from each other, about one per
// `every` vertices, interior only.
inline std::vector<size_t> sample_verts(const tolv::tri_mesh& m, size_t rings, size_t every, uint64_t seed)
{
  std::vector<char> blocked(m.verts_num, 0);
  std::vector<size_t> picked, ring, next_ring;
  lcg rng(seed);
  const size_t want = m.verts_num / every;
  for (size_t tries = 0; picked.size() < want && tries < 20 * m.verts_num; ++tries) {
    const size_t v = rng.next() % m.verts_num;
    if (blocked[v] || (m.vert_flag[v] & tolv::mesh::BOUNDARY_FLAG) || (m.vert_flag[v] & tolv::mesh::ISOLATE_FLAG))
      continue;
    picked.push_back(v);
    blocked[v] = 1;
    ring.assign(1, v);
    for (size_t r = 0; r < rings; ++r) {
      next_ring.clear();
      for (size_t x : ring) {
        const size_t g0 = m.vert_halfedge[x];
        size_t g = g0;
        do {
          const size_t y = m.halfedge_target[g];
          if (!blocked[y]) blocked[y] = 1, next_ring.push_back(y);
          g = m.halfedge_prev[g] ^ 1;
        } while (g != g0);
      }
      ring.swap(next_ring);
    }
  }
  return picked;
}

// The vertex ids of a singularity file: a count and a second number, then
// one line "vertex index" per singular vertex. Empty when it cannot be read.
inline std::vector<size_t> read_sings(const std::string& path)
{
  std::ifstream in(path);
  size_t n = 0, second = 0;
  std::vector<size_t> verts;
  if (!(in >> n >> second)) return verts;
  long index = 0;
  for (size_t v; verts.size() < n && in >> v >> index;) verts.push_back(v);
  return verts;
}

}  // namespace tess_test
