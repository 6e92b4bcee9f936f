/*
 * Builds two parameter diagrams as flat ring meshes in the plane y = 0. Each program reads its
 * ring options and fills a diagram with per-spoke vertex samples, their values and their texture
 * coordinates. It then adds two triangles per cell through add_cell, with a two-colour value for
 * each triangle. The flat lists become matrices only in write_diagram, which writes the textured
 * OBJ, the face VTK and the vertex VTK in that order and stops at the first failure.
 */
#include "report/valid_param_diagram.hpp"

#include <cmath>
#include <cstddef>
#include <iostream>
#include <string>
#include <vector>

#include "matrix/matrix.hpp"
#include "mesh/mesh_writer_tolv.hpp"
#include "mesh/write_vtk.hpp"
#include "platform/pelmora/options.hpp"
#include "mesh/vec3.hpp"

namespace tolv {
namespace morse {

namespace {

// verts holds three coordinates per vertex, uv two per texture vertex, values one per vertex and
// face_values one per triangle; tris index verts and uv_tris index uv, three indices per triangle.
struct diagram {
  std::vector<double> verts, uv, values, face_values;
  std::vector<size_t> tris, uv_tris;
};

dmat to_dmat(const std::vector<double>& v, long rows)
{
  // The column count is size / rows: rows is 3 for positions and triangles and 2 for texture
  // coordinates.
  dmat M(rows, static_cast<long>(v.size()) / rows);
  for (size_t i = 0; i < v.size(); ++i) M(i) = v[i];
  return M;
}

idmat to_imat(const std::vector<size_t>& v, long rows)
{
  idmat M(rows, static_cast<long>(v.size()) / rows);
  for (size_t i = 0; i < v.size(); ++i) M(i) = v[i];
  return M;
}

// The two triangles (a, b, c) and (c, b, d) of the cell between samples k and
// k + 1 of spokes i and i2 (ids stride * spoke + sample).
void add_cell(std::vector<size_t>& out, size_t stride, size_t i, size_t i2, size_t k)
{
  const size_t a = stride * i + k, b = a + 1, c = stride * i2 + k, d = c + 1;
  // Both triangles share the edge b to c; with stride 11, i = 0, i2 = 1 and k = 0 they are (0, 1,
  // 11) and (11, 1, 12).
  out.insert(out.end(), {a, b, c, c, b, d});
}

// Writes the three files; codes[0..2] are the failure codes of the OBJ, face
// VTK and vertex VTK file.
int write_diagram(const std::string& out_mesh, const diagram& d, const int (&codes)[3])
{
  const dmat V = to_dmat(d.verts, 3);
  const idmat F = to_imat(d.tris, 3);
  const std::string obj = out_mesh + "_texture.obj";
  if (tolv::io::mesh_writer::write_obj_with_texture(obj, V, to_dmat(d.uv, 2), F, to_imat(d.uv_tris, 3)) != 0)
    return codes[0];
  std::cout << "-- write mesh with texture to file: " << obj << std::endl;
  // face_values is read through its raw pointer, one value per column of F, so it must hold one
  // entry per triangle.
  if (tolv::io::draw_faces_to_vtk_with_value(V.data(), static_cast<size_t>(V.cols()), F.data(),
                                             static_cast<size_t>(F.cols()), d.face_values.data(), "param",
                                             out_mesh) != 0)
    return codes[1];
  std::cout << "-- write out mesh into file: " << out_mesh << std::endl;
  dmat values(static_cast<long>(d.values.size()), 1);
  for (size_t i = 0; i < d.values.size(); ++i) values(i) = d.values[i];
  // When a later file fails, the files before it have already been written.
  if (tolv::io::draw_vert_value_to_vtk(out_mesh + "_cc.vtk", values, V, F) != 0) return codes[2];
  return 0;
}

struct ring_options {
  std::string out_mesh;
  size_t color_n = 0, spokes = 0;
};

ring_options read_ring_options(const boost::property_tree::ptree& pt)
{
  ring_options o;
  o.out_mesh = pelmora::option_string(pt, "out_mesh");
  const size_t spoke_n = pelmora::option_size(pt, "spoke_n", 10);
  o.color_n = pelmora::option_size(pt, "color_n", 50);
  // The total spoke count is spoke_n times color_n; the defaults give 10 x 50 = 500, and every
  // color_n spokes form one colour band.
  o.spokes = spoke_n * o.color_n;
  std::cout << "-- spoke_n : " << spoke_n << std::endl;
  return o;
}

}  // namespace

int draw_cycle_valid_param_diagram(const boost::property_tree::ptree& pt)
{
  const ring_options o = read_ring_options(pt);
  const size_t N = o.spokes;
  diagram d;

  std::cout << "-- calculate verts ..." << std::endl;
  for (size_t i = 0; i < N; ++i) {
    // Spoke i sits at angle 2 pi i / N. color_n = 0 makes N = 0, so neither this division nor i /
    // color_n is ever evaluated.
    const double t = i * 2 * tolv::pi / N;
    for (size_t k = 0; k <= 10; ++k) {
      const double r = 1 + 0.1 * k;
      // The radius goes from 1 to 2 in steps of 0.1, and the point lies in the x-z plane with z =
      // -r sin t.
      d.verts.insert(d.verts.end(), {r * std::cos(t), 0.0, -r * std::sin(t)});
      d.values.push_back(std::cos(tolv::pi * i / o.color_n) * std::cos(tolv::pi * k / 10));
    }
  }
  std::cout << "-- verts UV ..." << std::endl;
  // The texture gets N + 1 spokes: spoke N repeats spoke 0's position with u = N / color_n, so u
  // runs from 0 to spoke_n without wrapping back to 0.
  if (N > 0)
    for (size_t t = 0; t <= N; ++t)
      for (size_t k = 0; k <= 10; ++k) d.uv.insert(d.uv.end(), {double(t) / o.color_n, k / 10.0});

  std::cout << "-- add faces ..." << std::endl;
  for (size_t i = 0; i < N; ++i)
    for (size_t k = 0; k < 10; ++k) {
      // The geometry wraps spoke N - 1 onto spoke 0, while the texture triangles use the extra
      // column i + 1 = N, which keeps u increasing across the last cell.
      add_cell(d.tris, 11, i, (i + 1) % N, k);
      add_cell(d.uv_tris, 11, i, i + 1, k);
      // The colour alternates every color_n spokes: with color_n 50, spokes 0..49 get 0 and spokes
      // 50..99 get 1.
      const double value = double((i / o.color_n) % 2);
      d.face_values.insert(d.face_values.end(), {value, value});
    }
  return write_diagram(
      o.out_mesh, d,
      {cycle_diagram_code::write_obj, cycle_diagram_code::write_face_vtk, cycle_diagram_code::write_vertex_vtk});
}

int draw_cycle2_valid_param_diagram(const boost::property_tree::ptree& pt)
{
  const ring_options o = read_ring_options(pt);
  const size_t N = o.spokes;
  diagram d;

  std::cout << "-- calculate verts ..." << std::endl;
  for (size_t i = 0; i <= N; ++i) {
    // N = 0 leaves the one spoke at angle 0.
    const double t = N == 0 ? 0.0 : i * 2 * tolv::pi / N;
    // Spokes up to N / 2 form the inner ring around the origin; the rest move their centre to x =
    // 0.2 and start at radius 1.1, so N = 500 shifts spokes 251..500.
    const bool first_half = i <= N / 2;
    const double cx = first_half ? 0.0 : 0.2, r0 = first_half ? 0.9 : 1.1;
    for (size_t k = 0; k <= 20; ++k) {
      // Each spoke has 21 samples 0.04 apart, covering radius 0.9 to 1.7 or 1.1 to 1.9.
      const double r = r0 + 0.04 * k;
      d.verts.insert(d.verts.end(), {cx + r * std::cos(t), 0.0, -r * std::sin(t)});
      d.values.push_back(o.color_n == 0 ? std::cos(tolv::pi * k / 10)
                                        : std::cos(tolv::pi * i / o.color_n) * std::cos(tolv::pi * k / 10));
      // Each vertex gets its own texture coordinate, so uv indices equal vertex indices; v runs
      // from 0 to 2.
      d.uv.insert(d.uv.end(), {o.color_n == 0 ? 0.0 : double(i) / o.color_n, k / 10.0});
    }
  }

  std::cout << "-- add faces ..." << std::endl;
  for (size_t i = 0; i < N; ++i)
    for (size_t k = 0; k < 20; ++k) {
      // The faces do not wrap, so spokes N and 0 stay distinct vertices and the ring stays open.
      add_cell(d.tris, 21, i, i + 1, k);
      // k / 10 flips at sample 10, so the colour changes every color_n spokes and also halfway out
      // along each spoke, giving a checkerboard.
      const double value = double(((i / o.color_n) + (k / 10)) % 2);
      d.face_values.insert(d.face_values.end(), {value, value});
    }
  // This reuse works because each vertex has exactly its own texture coordinate.
  d.uv_tris = d.tris;
  return write_diagram(
      o.out_mesh, d,
      {cycle2_diagram_code::write_obj, cycle2_diagram_code::write_face_vtk, cycle2_diagram_code::write_vertex_vtk});
}

}  // namespace morse
}  // namespace tolv
