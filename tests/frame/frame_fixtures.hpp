#pragma once
// Small synthetic meshes and frame fields for the frame-field tests.
#include <cmath>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

#include "mesh/mesh_types.hpp"
#include "geometry/mesh_calculate.hpp"
#include "matrix/matrix.hpp"
#include "mesh/mesh_factory.hpp"
#include "tests/frame/frame_values.hpp"
#include "tests/support/mesh_fixtures.hpp"
#include "mesh/vec3.hpp"

namespace frame_test {

using tolv::tri_mesh;
inline std::shared_ptr<tri_mesh> make_mesh(const std::vector<double>& verts, const std::vector<size_t>& faces)
{
  return tolv::mesh::create_mesh_with_vec<tri_mesh>(verts, faces, 3);
}

using tess_test::planar_grid;

inline dmat face_normals(const tri_mesh& mesh)
{
  dmat N;
  tolv::mesh::calculate_face_normal(mesh, N);
  return N;
}

// Six triangles around vertex 0 at the origin; ring vertex 1 + i at 60 i
// degrees; face i = (0, 1 + i, 1 + (i + 1) mod 6), counter-clockwise.
inline std::shared_ptr<tri_mesh> hex_fan()
{
  std::vector<double> v = {0.0, 0.0, 0.0};
  for (int i = 0; i < 6; ++i) {
    const double a = i * tolv::pi / 3.0;
    v.insert(v.end(), {std::cos(a), std::sin(a), 0.0});
  }
  std::vector<size_t> f;
  for (size_t i = 0; i < 6; ++i) f.insert(f.end(), {0, 1 + i, 1 + (i + 1) % 6});
  return make_mesh(v, f);
}

// The surface of the cube [0, n]^3, each side split into n x n squares of two
// triangles, oriented outwards. faces_axis[f] is the axis of face f's normal.
struct cube_surface {
  std::shared_ptr<tri_mesh> mesh;
  std::vector<int> face_axis;
  std::vector<size_t> corners;  // ids of the eight cube corners
};

inline cube_surface subdivided_cube(size_t n)
{
  std::map<std::tuple<size_t, size_t, size_t>, size_t> ids;
  std::vector<double> v;
  auto vertex = [&](size_t p[3]) {
    const auto key = std::make_tuple(p[0], p[1], p[2]);
    const auto it = ids.find(key);
    if (it != ids.end()) return it->second;
    const size_t id = v.size() / 3;
    v.insert(v.end(), {double(p[0]), double(p[1]), double(p[2])});
    ids.emplace(key, id);
    return id;
  };
  cube_surface cube;
  std::vector<size_t> f;
  for (int a = 0; a < 3; ++a)
    for (int side = 0; side < 2; ++side) {
      // (e_b x e_c) = e_a: counter-clockwise seen from +a; swapped for -a.
      int b = (a + 1) % 3, c = (a + 2) % 3;
      if (side == 0) std::swap(b, c);
      for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < n; ++j) {
          size_t q[4];
          const size_t di[4] = {0, 1, 1, 0}, dj[4] = {0, 0, 1, 1};
          for (int k = 0; k < 4; ++k) {
            size_t p[3];
            p[a] = side == 0 ? 0 : n;
            p[b] = i + di[k];
            p[c] = j + dj[k];
            q[k] = vertex(p);
          }
          f.insert(f.end(), {q[0], q[1], q[2], q[0], q[2], q[3]});
          cube.face_axis.insert(cube.face_axis.end(), {a, a});
        }
    }
  for (size_t x : {size_t(0), n})
    for (size_t y : {size_t(0), n})
      for (size_t z : {size_t(0), n}) cube.corners.push_back(ids.at(std::make_tuple(x, y, z)));
  cube.mesh = make_mesh(v, f);
  return cube;
}

}  // namespace frame_test
