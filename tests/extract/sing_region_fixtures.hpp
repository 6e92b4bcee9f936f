#pragma once
// Parameterisations for the singular-region analysis: fans around one vertex
// whose charts turn by a given number of quarter turns (a cone), and the
// hand edits that make a face fold or an edge lose its transition, and
// reading back the analysis drawings.
#include <array>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/extract_kit.hpp"
#include "mesh/vec3.hpp"

namespace sr_test {

using namespace extract_test;

// m triangles (centre, i, i + 1 mod m) around vertex m; the ring lies on the
// unit circle at height 0, the centre at height 0.5. Face i's chart puts the
// centre at the origin and ring vertex j at angle j q pi / (2 m), so the
// charts turn by q quarter turns in total (q = 4: a flat disc; 3 and 5:
// cones) and the seam between faces m - 1 and 0 fits by a quarter turn.
inline extract_case fan_case(size_t m, size_t q, charts mode, uint64_t seed = 5)
{
  std::vector<double> verts;
  std::vector<size_t> faces;
  for (size_t i = 0; i < m; ++i)
    verts.insert(verts.end(), {std::cos(2 * tolv::pi * i / m), std::sin(2 * tolv::pi * i / m), 0.0});
  verts.insert(verts.end(), {0.0, 0.0, 0.5});
  std::vector<double> uv;
  for (size_t i = 0; i < m; ++i) {
    faces.insert(faces.end(), {m, i, (i + 1) % m});
    const double a = i * q * tolv::pi / (2.0 * m), b = (i + 1) * q * tolv::pi / (2.0 * m);
    uv.insert(uv.end(), {0.0, 0.0, std::cos(a), std::sin(a), std::cos(b), std::sin(b)});
  }
  extract_case c;
  c.mesh = make_mesh(verts, faces);
  set_face_charts(c, uv, mode, seed);
  return c;
}

// Swaps the (u, v) of corners 1 and 2 of face f: the face folds, and its
// sides no longer fit their neighbours.
inline void fold_face(extract_case& c, size_t f)
{
  for (int r = 0; r < 2; ++r) std::swap(c.cut_uv(r, c.cut_faces(1, f)), c.cut_uv(r, c.cut_faces(2, f)));
}

// Moves the (u, v) of corner k of face f by (du, dv): the two sides of f at
// that corner lose their transitions (the face keeps its orientation for
// small moves).
inline void move_corner(extract_case& c, size_t f, size_t k, double du, double dv)
{
  c.cut_uv(0, c.cut_faces(k, f)) += du;
  c.cut_uv(1, c.cut_faces(k, f)) += dv;
}

// The face of the mesh with corners a, b, c in this cyclic order.
inline size_t face_of(const tri_mesh& mesh, size_t a, size_t b, size_t c)
{
  const size_t h = mesh.adj_verts_halfedge(a, b);
  if (h == tolv::mesh::INVALID_ID || mesh.halfedge_target[mesh.halfedge_next[h]] != c) return tolv::mesh::INVALID_ID;
  return mesh.halfedge_face[h];
}

// The corner of face f at vertex v.
inline size_t corner_of(const tri_mesh& mesh, size_t f, size_t v)
{
  for (size_t k = 0; k < 3; ++k)
    if ((*mesh.faces)(3 * f + k) == v) return k;
  return 3;
}

}  // namespace sr_test

namespace sr_test {

// A legacy VTK unstructured grid read back: points, cells (their id lists),
// cell types and the cell values when there are any.
struct vtk_grid {
  std::vector<std::array<double, 3>> points;
  std::vector<std::vector<size_t>> cells;
  std::vector<int> types;
  size_t cells_size = 0;  // the size written after the cell count
  std::vector<double> values;
};

inline vtk_grid read_grid(const std::string& path)
{
  std::istringstream in(tess_test::read_file(path));
  std::string line, word;
  for (const char* expected : {"# vtk DataFile Version 2.0", "TRI", "ASCII", "", "DATASET UNSTRUCTURED_GRID"}) {
    std::getline(in, line);
    EXPECT_EQ(line, expected);
  }
  vtk_grid g;
  size_t n = 0;
  in >> word >> n >> line;
  EXPECT_EQ(word + " " + line, "POINTS float");
  g.points.resize(n);
  for (auto& p : g.points) in >> p[0] >> p[1] >> p[2];
  in >> word >> n >> g.cells_size;
  EXPECT_EQ(word, "CELLS");
  g.cells.resize(n);
  for (auto& c : g.cells) {
    size_t k = 0;
    in >> k;
    c.resize(k);
    for (size_t& id : c) in >> id;
  }
  in >> word >> n;
  EXPECT_EQ(word, "CELL_TYPES");
  g.types.resize(n);
  for (int& t : g.types) in >> t;
  EXPECT_FALSE(in.fail());
  if (in >> word) {
    EXPECT_EQ(word, "CELL_DATA");
    std::string name, type, table_word, table;
    in >> n >> word >> name >> type >> table_word >> table;
    g.values.resize(n);
    for (double& v : g.values) in >> v;
    EXPECT_FALSE(in.fail());
  }
  return g;
}

}  // namespace sr_test
