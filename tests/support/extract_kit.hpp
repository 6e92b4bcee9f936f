#pragma once
// Inputs and checks for the quad-extraction tests: planar and torus grids
// with per-face charts (each face's corners carry their own (u, v), as the
// refinement before extraction leaves them), optionally turned by a random
// quarter turn and shifted by a random integer vector per face, their
// classification, and the comparison of quad meshes up to renumbering.
//
// Shifted charts keep seam edge vectors equal bit for bit only when the
// (u, v) values are dyadic (grid sides h / 2, h / 4, ...) and the shifts stay
// small (|t| <= 2^10); the h / 3 grid serves turned-only charts.
#include <boost/property_tree/ptree.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "extract/cal_hedges_flag.hpp"
#include "extract/quad_ext.hpp"
#include "frame/quad_rot.hpp"
#include "matrix/matrix.hpp"
#include "mesh/mesh_writer_tolv.hpp"
#include "mesh/set_mesh_edge_type.hpp"
#include "param/cut_mesh.hpp"
#include "psi/base_data.hpp"
#include "tests/support/capture.hpp"
#include "tests/support/mesh_fixtures.hpp"
#include "tests/support/test_support.hpp"

namespace extract_test {

using tess_test::lcg;
using tess_test::planar_grid;
using tess_test::turn2;
using tolv::dmat;
using tolv::idmat;
using tolv::tri_mesh;

// A triangle mesh from flat coordinates and three ids per face.
inline std::shared_ptr<tri_mesh> make_mesh(const std::vector<double>& verts, const std::vector<size_t>& faces)
{
  return tess_test::mesh_with_field{verts, faces, {}}.mesh();
}

// How each face's chart is placed: as the map gives it, turned by a random
// quarter turn, or turned and shifted by a random integer vector.
enum class charts { plain, turned, shifted };

// A triangle mesh with a per-face (u, v) and everything the extractor reads.
struct extract_case {
  std::shared_ptr<tri_mesh> mesh;
  dmat cut_uv;      // 2 x 3 nf: corner k of face f is column 3 f + k
  idmat cut_faces;  // 3 x nf
  idmat fl;         // feature edges, 2 x k
  std::vector<char> edge_type, vert_type, face_flag, hedge_flag;
  std::vector<size_t> face_turn;    // quarter turn of each face's chart
  std::vector<int64_t> face_shift;  // integer shift of each face's chart (2 per face)
};

// Per-face charts from one (u, v) per corner (corner_uv: 6 per face,
// corners in face order): face f gets R_k uv + t with k = turn[f] and
// t = (shift[2 f], shift[2 f + 1]).
inline void set_face_charts(extract_case& c, const std::vector<double>& corner_uv, const std::vector<size_t>& turn,
                            const std::vector<int64_t>& shift)
{
  const size_t nf = c.mesh->faces_num;
  c.cut_uv = dmat(2, 3 * nf);
  c.cut_faces = idmat(3, nf);
  c.face_turn = turn;
  c.face_shift = shift;
  for (size_t f = 0; f < nf; ++f)
    for (size_t k = 0; k < 3; ++k) {
      double out[2];
      turn2(turn[f], &corner_uv[6 * f + 2 * k], out);
      c.cut_uv(0, 3 * f + k) = out[0] + double(shift[2 * f]);
      c.cut_uv(1, 3 * f + k) = out[1] + double(shift[2 * f + 1]);
      c.cut_faces(k, f) = 3 * f + k;
    }
}

// The same with a random turn (and shift, |t| <= 2^10) per face.
inline void set_face_charts(extract_case& c, const std::vector<double>& corner_uv, charts mode, uint64_t seed)
{
  const size_t nf = c.mesh->faces_num;
  lcg rng(seed);
  std::vector<size_t> turn(nf, 0);
  std::vector<int64_t> shift(2 * nf, 0);
  for (size_t f = 0; f < nf; ++f) {
    if (mode != charts::plain) turn[f] = rng.next() % 4;
    if (mode == charts::shifted) {
      shift[2 * f] = int64_t(rng.next() % 2049) - 1024;
      shift[2 * f + 1] = int64_t(rng.next() % 2049) - 1024;
    }
  }
  set_face_charts(c, corner_uv, turn, shift);
}

// Corner (u, v) of every face from one (u, v) per vertex.
inline std::vector<double> corner_uv_of(const tri_mesh& mesh, const std::vector<double>& vert_uv)
{
  std::vector<double> uv(6 * mesh.faces_num);
  for (size_t f = 0; f < mesh.faces_num; ++f)
    for (size_t k = 0; k < 3; ++k) {
      const size_t v = (*mesh.faces)(3 * f + k);
      uv[6 * f + 2 * k] = vert_uv[2 * v];
      uv[6 * f + 2 * k + 1] = vert_uv[2 * v + 1];
    }
  return uv;
}

// uv = (x / h, y / h) of every vertex of a planar mesh.
inline std::vector<double> scaled_xy(const tri_mesh& mesh, double h)
{
  std::vector<double> uv(2 * mesh.verts_num);
  for (size_t v = 0; v < mesh.verts_num; ++v) {
    uv[2 * v] = (*mesh.verts)(0, v) / h;
    uv[2 * v + 1] = (*mesh.verts)(1, v) / h;
  }
  return uv;
}

// Edge and vertex types (corners below 100 degrees) from the feature edges.
inline void set_types(extract_case& c)
{
  tolv::surf_feature::set_mesh_edge_type(*c.mesh, c.fl, c.edge_type);
  ASSERT_EQ(tolv::morse::set_vert_type(*c.mesh, c.edge_type, 100.0, c.vert_type), 0);
}

// Face and half-edge flags as the extraction core makes them, after the
// faces listed in `singular` were flagged.
inline void mark_regions(extract_case& c, const std::vector<size_t>& singular = {})
{
  tolv::morse::cal_faces_flag(c.cut_uv, c.cut_faces, c.face_flag);
  for (size_t f : singular) c.face_flag[f] = 1;
  ASSERT_EQ(tolv::morse::cal_hedges_flag(*c.mesh, c.cut_uv, c.cut_faces, c.fl, c.face_flag, c.hedge_flag), 0);
}

// A planar n x m grid of side `step` (two triangles per cell, diagonal from
// (i, j) to (i + 1, j + 1)) with uv = (x / h, y / h), typed and marked.
inline extract_case planar_case(size_t nx, size_t ny, double step, double h, charts mode, uint64_t seed = 7,
                                const std::vector<size_t>& singular = {})
{
  extract_case c;
  c.mesh = planar_grid(nx, ny, step);
  set_face_charts(c, corner_uv_of(*c.mesh, scaled_xy(*c.mesh, h)), mode, seed);
  set_types(c);
  mark_regions(c, singular);
  return c;
}

// A closed N x M torus grid (both even) with uv = (i / 2, j / 2) over the
// unrolled grid: the seams i = 0 and j = 0 shift the charts by N / 2 and
// M / 2.
inline extract_case torus_case(size_t N, size_t M, charts mode, uint64_t seed = 11)
{
  extract_case c;
  c.mesh = tess_test::torus(N, M, 3.0, 1.0, 0.3).mesh();
  std::vector<double> uv;
  for (size_t j = 0; j < M; ++j)
    for (size_t i = 0; i < N; ++i) {
      const double a[2] = {i / 2.0, j / 2.0}, b[2] = {(i + 1) / 2.0, j / 2.0};
      const double cc[2] = {(i + 1) / 2.0, (j + 1) / 2.0}, d[2] = {i / 2.0, (j + 1) / 2.0};
      uv.insert(uv.end(), {a[0], a[1], b[0], b[1], cc[0], cc[1]});
      uv.insert(uv.end(), {a[0], a[1], cc[0], cc[1], d[0], d[1]});
    }
  set_face_charts(c, uv, mode, seed);
  set_types(c);
  mark_regions(c);
  return c;
}

// A case's cut mesh as a pm file and its mesh as a mesh file (format by
// suffix), for runs of the programs; true when both were written.
inline bool write_case(const extract_case& c, const std::string& pm_path, const std::string& mesh_path)
{
  return tolv::morse::write_pm_with_binary(pm_path, c.cut_uv, c.cut_faces) == 0 &&
         tolv::io::mesh_writer::write(mesh_path, *c.mesh->verts, *c.mesh->faces, 3) == 0;
}

// The extractor over a case's data.
inline tolv::morse::quad_ext make_extractor(const extract_case& c, const boost::property_tree::ptree& pt)
{
  return tolv::morse::quad_ext(pt, *c.mesh, c.edge_type, c.vert_type, c.cut_uv, c.cut_faces, c.face_flag, c.hedge_flag);
}

// A quad as its four corner positions rounded to 1e-9, rotated to start at
// its smallest corner (orientation kept).
using point_key = std::array<int64_t, 3>;
using quad_key = std::array<point_key, 4>;

inline point_key key_of(const double* x)
{
  return {std::llround(x[0] * 1e9), std::llround(x[1] * 1e9), std::llround(x[2] * 1e9)};
}

inline quad_key rotated(quad_key q)
{
  const auto smallest = std::min_element(q.begin(), q.end()) - q.begin();
  std::rotate(q.begin(), q.begin() + smallest, q.end());
  return q;
}

// Quad mesh (vertex coordinates x, y, z per vertex id; four ids per quad) as
// a sorted list of quads, duplicates kept: equal lists mean equal meshes up
// to renumbering.
inline std::vector<quad_key> canonical_quads(const std::vector<double>& coords, const std::vector<size_t>& quads)
{
  std::vector<quad_key> out;
  for (size_t q = 0; q + 3 < quads.size(); q += 4) {
    quad_key k;
    for (size_t j = 0; j < 4; ++j) k[j] = key_of(&coords[3 * quads[q + j]]);
    out.push_back(rotated(k));
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The counter-clockwise quad of side h with corners (i h, j h, 0) ...
inline quad_key cell_quad(size_t i, size_t j, double h)
{
  const double x[4][3] = {
      {i * h, j * h, 0}, {(i + 1) * h, j * h, 0}, {(i + 1) * h, (j + 1) * h, 0}, {i * h, (j + 1) * h, 0}};
  quad_key k;
  for (size_t c = 0; c < 4; ++c) k[c] = key_of(x[c]);
  return rotated(k);
}

// ... and the n x m of them, sorted.
inline std::vector<quad_key> grid_quads(size_t n, size_t m, double h)
{
  std::vector<quad_key> out;
  for (size_t j = 0; j < m; ++j)
    for (size_t i = 0; i < n; ++i) out.push_back(cell_quad(i, j, h));
  std::sort(out.begin(), out.end());
  return out;
}

// The point of the plane that (u, v) of face f's chart stands for, on a
// planar case made with uv = (x / h, y / h): h R_f^T ((u, v) - t_f).
inline std::array<double, 2> plane_point(const extract_case& c, size_t f, double u, double v, double h)
{
  const double x[2] = {u - double(c.face_shift[2 * f]), v - double(c.face_shift[2 * f + 1])};
  double out[2];
  turn2((4 - c.face_turn[f]) % 4, x, out);
  return {h * out[0], h * out[1]};
}

}  // namespace extract_test

namespace extract_test {

// Vertices (x, y, 0) and counter-clockwise triangles of the Delaunay
// triangulation of `points` (x, y pairs); defined in delaunay_square.cpp.
void delaunay(const std::vector<double>& points, std::vector<double>& verts, std::vector<size_t>& faces);

// The Delaunay triangulation of the square [0, n]^2: its corners, points
// every 1/2 along its sides and 4 n^2 random interior points, with
// uv = (x, y) in per-face charts turned at random (not shifted: the (u, v)
// values are not dyadic).
inline extract_case delaunay_square_case(size_t n, uint64_t seed)
{
  std::vector<double> pts;
  for (size_t i = 0; i < 2 * n; ++i) {
    const double s = 0.5 * i;
    pts.insert(pts.end(), {s, 0.0, double(n), s, n - s, double(n), 0.0, n - s});
  }
  lcg rng(seed);
  for (size_t i = 0; i < 4 * n * n; ++i)
    pts.insert(pts.end(), {rng.uniform(0.01, n - 0.01), rng.uniform(0.01, n - 0.01)});
  std::vector<double> verts;
  std::vector<size_t> faces;
  delaunay(pts, verts, faces);
  extract_case c;
  c.mesh = make_mesh(verts, faces);
  set_face_charts(c, corner_uv_of(*c.mesh, scaled_xy(*c.mesh, 1.0)), charts::turned, seed);
  set_types(c);
  mark_regions(c);
  return c;
}

}  // namespace extract_test
