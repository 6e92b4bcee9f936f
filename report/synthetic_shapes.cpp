/*
 * Builds two fixed test meshes from options and writes them with the mesh writer. make_fan_mesh
 * places 100 spokes around the origin, each with an inner vertex at radius r and an outer one at
 * radius 2, and joins neighbouring spokes into a closed quad annulus. It then adds two rows of 17
 * profile vertices and fans them onto the outer rim. make_morse_shape samples the cosine height
 * field on a square grid, splits each cell into two triangles, and writes the mesh and a VTK file
 * of the heights.
 */
#include "report/synthetic_shapes.hpp"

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

// Copies the flat coordinate list, element by element through the linear index V(i), into a 3-row
// matrix with one column per three entries.
dmat to_verts(const std::vector<double>& v)
{
  dmat V(3, static_cast<long>(v.size() / 3));
  for (size_t i = 0; i < v.size(); ++i) V(i) = v[i];
  return V;
}

// Does the same copy for index lists with k indices per face: k rows and one column per face.
idmat to_faces(const std::vector<size_t>& f, size_t k)
{
  idmat F(static_cast<long>(k), static_cast<long>(f.size() / k));
  for (size_t i = 0; i < f.size(); ++i) F(i) = f[i];
  return F;
}

}  // namespace

namespace {

// The options of the program make_fan_mesh.
struct fan_mesh_settings {
  std::string out_mesh;
  double r = 0;
};

fan_mesh_settings read_fan_mesh_settings(const boost::property_tree::ptree& pt)
{
  fan_mesh_settings s;
  s.out_mesh = pelmora::option_string(pt, "out_mesh");
  s.r = pelmora::option_double(pt, "r", 1.0);
  return s;
}

// The program make_fan_mesh on its settings.
int fan_mesh_files(const fan_mesh_settings& s)
{
  // Turns a spoke index into an angle; 100 steps make one full turn, so index 25 is pi/2.
  auto angle = [](size_t index) { return (index / 100.0) * tolv::pi * 2; };

  std::vector<double> v;
  std::vector<size_t> q;
  for (size_t i = 0; i < 100; ++i) {
    const double t = angle(i);
    // Spoke i gives vertex 2i at radius r and vertex 2i + 1 at radius 2, which makes the 200 ring
    // vertices.
    v.insert(v.end(), {s.r * std::cos(t), s.r * std::sin(t), 0.0, 2 * std::cos(t), 2 * std::sin(t), 0.0});
  }
  for (size_t k = 0; k < 100; ++k) {
    // Wrapping k1 to 0 at k = 99 closes the annulus; each quad runs inner k, outer k, outer k1,
    // inner k1.
    const size_t k1 = (k + 1) % 100;
    q.insert(q.end(), {2 * k, 2 * k + 1, 2 * k1 + 1, 2 * k1});
  }
  // Fan profile: radius rising from 2 to 2.7 along a quarter cosine.
  std::vector<double> rho(17);
  // j = 0 gives cos(pi/2) = 0, so radius 2; j = 16 gives cos 0 = 1, so radius 2.7; j = 8 gives
  // about 2.49.
  for (size_t j = 0; j <= 16; ++j) rho[j] = 0.7 * std::cos((1 - 0.0625 * j) * tolv::pi * 0.5) + 2;
  for (size_t j = 0; j <= 16; ++j) {
    // First fan: vertices 200..216 sit at spokes 92..99 and then 0..8, because the modulo wraps
    // past spoke 99.
    const double t = angle((j + 92) % 100);
    v.insert(v.end(), {rho[j] * std::cos(t), rho[j] * std::sin(t), 0.0});
  }
  for (size_t m = 0; m < 16; ++m) {
    const size_t a = (92 + m) % 100, b = (93 + m) % 100;
    // Quad m joins outer rim vertex 2a + 1, fan vertices 200 + m and 201 + m, and the next rim
    // vertex 2b + 1.
    q.insert(q.end(), {2 * a + 1, 200 + m, 201 + m, 2 * b + 1});
  }
  for (size_t j = 0; j <= 16; ++j) {
    // Second fan: vertices 217..233 sit at spokes 42..58.
    const double t = angle(j + 42);
    v.insert(v.end(), {rho[j] * std::cos(t), rho[j] * std::sin(t), 0.0});
  }
  // 85 + 2m equals 2(42 + m) + 1, the outer rim vertex of spoke 42 + m, so these quads mirror the
  // first fan's quads.
  for (size_t m = 0; m < 16; ++m) q.insert(q.end(), {85 + 2 * m, 217 + m, 218 + m, 87 + 2 * m});

  if (tolv::io::mesh_writer::write(s.out_mesh, to_verts(v), to_faces(q, 4), 4) != 0) return synthetic_code::write_fan;
  std::cout << "-- write mesh into file: " << s.out_mesh << std::endl;
  return 0;
}

}  // namespace

int make_fan_mesh(const boost::property_tree::ptree& pt) { return fan_mesh_files(read_fan_mesh_settings(pt)); }

namespace {

// The options of the program make_morse_shape.
struct morse_shape_settings {
  size_t n = 0;
  size_t len = 0;
  std::string out_shape;
  size_t is_plane = 0;
};

morse_shape_settings read_morse_shape_settings(const boost::property_tree::ptree& pt)
{
  morse_shape_settings s;
  s.n = pelmora::option_size(pt, "n", 50);
  s.len = pelmora::option_size(pt, "len", 5);
  s.out_shape = pelmora::option_string(pt, "out_shape");
  s.is_plane = pelmora::option_size(pt, "is_plane", 0);
  return s;
}

// The program make_morse_shape on its settings.
int morse_shape_files(const morse_shape_settings& s)
{
  // Zero n makes h infinite and zero len empties the grid, so the function stops before any file
  // is written.
  if (s.n == 0 || s.len == 0) {
    std::cerr << "-- [ ERROR ] the grid needs n and len of at least 1." << std::endl;
    return synthetic_code::empty_grid;
  }

  const double h = 1.0 / double(s.n);
  // c is the number of cells per side; n = 50 and len = 5 give c = 250, h = 0.02 and 251 x 251
  // vertices.
  const size_t c = s.len * s.n;
  std::vector<double> v, values;
  v.reserve(3 * (c + 1) * (c + 1));
  values.reserve((c + 1) * (c + 1));
  for (size_t i = 0; i <= c; ++i)
    for (size_t j = 0; j <= c; ++j) {
      // Vertex i (c + 1) + j sits at (i h, j h); its value stays the height f even when is_plane
      // flattens z.
      const double x = i * h, y = j * h, f = 0.2 * std::cos(tolv::pi * x) * std::cos(tolv::pi * y);
      v.insert(v.end(), {x, y, s.is_plane ? 0.0 : f});
      values.push_back(f);
    }
  std::vector<size_t> f;
  f.reserve(6 * c * c);
  for (size_t i = 0; i < c; ++i)
    for (size_t k = i * (c + 1); k < i * (c + 1) + c; ++k) {
      f.insert(f.end(), {k, k + c + 1, k + c + 2});
      f.insert(f.end(), {k, k + c + 2, k + 1});
    }

  const dmat V = to_verts(v);
  const idmat F = to_faces(f, 3);
  // The mesh is written first, and the VTK file is not attempted if this write fails.
  if (tolv::io::mesh_writer::write(s.out_shape, V, F, 3) != 0) return synthetic_code::write_shape;
  dmat values_m(static_cast<long>(values.size()), 1);
  for (size_t i = 0; i < values.size(); ++i) values_m(i) = values[i];
  // The heights go to out_shape with _cc.vtk appended, one per vertex in the same order as V.
  if (tolv::io::draw_vert_value_to_vtk(s.out_shape + "_cc.vtk", values_m, V, F) != 0)
    return synthetic_code::write_values;
  return 0;
}

}  // namespace

int make_morse_shape(const boost::property_tree::ptree& pt) { return morse_shape_files(read_morse_shape_settings(pt)); }

}  // namespace morse
}  // namespace tolv
