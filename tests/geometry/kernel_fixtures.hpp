#pragma once
// Generated triangle meshes for the curvature, Laplacian and curve tests:
// flat polygon fans and grids, an icosphere, an open cylinder and a disc with
// an outer ring. Faces run counter-clockwise seen from outside (sphere,
// cylinder) or from +z (planar meshes).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "mesh/mesh_types.hpp"
#include "mesh/mesh_factory.hpp"
#include "mesh/vec3.hpp"
#include "tests/support/capture.hpp"

namespace kernel_fixtures {

using tolv::dmat;
using tolv::tri_mesh;

struct mesh_data {
  std::vector<double> v;
  std::vector<std::size_t> f;
  std::size_t add(double x, double y, double z)
  {
    v.insert(v.end(), {x, y, z});
    return v.size() / 3 - 1;
  }
  void tri(std::size_t a, std::size_t b, std::size_t c) { f.insert(f.end(), {a, b, c}); }
};

inline std::shared_ptr<tri_mesh> build(const mesh_data& d)
{
  auto m = tolv::mesh::create_mesh_with_vec<tri_mesh>(d.v, d.f, 3);
  EXPECT_TRUE(m) << "fixture mesh did not build";
  return m;
}

// Centre 0 and n rim vertices 1..n on a circle of radius r in z = 0, the
// first at angle phase.
inline mesh_data polygon_fan(std::size_t n, double r, double phase = 0.0)
{
  mesh_data d;
  d.add(0, 0, 0);
  for (std::size_t i = 0; i < n; ++i) {
    const double a = phase + 2 * tolv::pi * static_cast<double>(i) / static_cast<double>(n);
    d.add(r * std::cos(a), r * std::sin(a), 0);
  }
  for (std::size_t i = 0; i < n; ++i) d.tri(0, 1 + i, 1 + (i + 1) % n);
  return d;
}

// The fan with a second ring of n vertices (n + 1 .. 2n) at radius r_out,
// joined by a strip of 2n triangles.
inline mesh_data disc_with_ring(std::size_t n, double r, double r_out)
{
  mesh_data d = polygon_fan(n, r);
  for (std::size_t i = 0; i < n; ++i) {
    const double a = 2 * tolv::pi * static_cast<double>(i) / static_cast<double>(n);
    d.add(r_out * std::cos(a), r_out * std::sin(a), 0);
  }
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t a = 1 + i, b = 1 + (i + 1) % n, c = 1 + n + i, e = 1 + n + (i + 1) % n;
    d.tri(a, c, e);
    d.tri(a, e, b);
  }
  return d;
}

// (nx + 1) x (ny + 1) grid points at pos(i, j) (vertex i + (nx + 1) j),
// each cell split along the diagonal from (i, j) to (i + 1, j + 1).
inline mesh_data grid(std::size_t nx, std::size_t ny,
                      const std::function<std::array<double, 3>(std::size_t, std::size_t)>& pos)
{
  mesh_data d;
  for (std::size_t j = 0; j <= ny; ++j) {
    for (std::size_t i = 0; i <= nx; ++i) {
      const auto p = pos(i, j);
      d.add(p[0], p[1], p[2]);
    }
  }
  const std::size_t w = nx + 1;
  for (std::size_t j = 0; j < ny; ++j) {
    for (std::size_t i = 0; i < nx; ++i) {
      const std::size_t a = i + w * j, b = a + 1, c = a + w + 1, e = a + w;
      d.tri(a, b, c);
      d.tri(a, c, e);
    }
  }
  return d;
}

// Open cylinder of radius r about the z axis: n vertices per ring, rows + 1
// rings spaced h apart; normals point outward.
inline mesh_data cylinder(std::size_t n, std::size_t rows, double r, double h)
{
  mesh_data d;
  for (std::size_t j = 0; j <= rows; ++j) {
    for (std::size_t i = 0; i < n; ++i) {
      const double a = 2 * tolv::pi * static_cast<double>(i) / static_cast<double>(n);
      d.add(r * std::cos(a), r * std::sin(a), h * static_cast<double>(j));
    }
  }
  for (std::size_t j = 0; j < rows; ++j) {
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t a = i + n * j, b = (i + 1) % n + n * j, c = b + n, e = a + n;
      d.tri(a, b, c);
      d.tri(a, c, e);
    }
  }
  return d;
}

// Icosahedron subdivided `levels` times, projected onto the sphere of radius
// r (10 * 4^levels + 2 vertices); normals point outward.
inline mesh_data icosphere(int levels, double r)
{
  const double t = (1.0 + std::sqrt(5.0)) / 2.0;
  std::vector<std::array<double, 3>> p = {{-1, t, 0},  {1, t, 0},  {-1, -t, 0}, {1, -t, 0}, {0, -1, t},  {0, 1, t},
                                          {0, -1, -t}, {0, 1, -t}, {t, 0, -1},  {t, 0, 1},  {-t, 0, -1}, {-t, 0, 1}};
  std::vector<std::array<std::size_t, 3>> f = {{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11},
                                               {1, 5, 9},  {5, 11, 4}, {11, 10, 2}, {10, 7, 6}, {7, 1, 8},
                                               {3, 9, 4},  {3, 4, 2},  {3, 2, 6},   {3, 6, 8},  {3, 8, 9},
                                               {4, 9, 5},  {2, 4, 11}, {6, 2, 10},  {8, 6, 7},  {9, 8, 1}};
  for (int level = 0; level < levels; ++level) {
    std::map<std::pair<std::size_t, std::size_t>, std::size_t> mid;
    auto midpoint = [&](std::size_t a, std::size_t b) {
      const auto key = std::make_pair(std::min(a, b), std::max(a, b));
      const auto it = mid.find(key);
      if (it != mid.end()) return it->second;
      p.push_back({(p[a][0] + p[b][0]) / 2, (p[a][1] + p[b][1]) / 2, (p[a][2] + p[b][2]) / 2});
      return mid[key] = p.size() - 1;
    };
    std::vector<std::array<std::size_t, 3>> next;
    for (const auto& tri : f) {
      const std::size_t ab = midpoint(tri[0], tri[1]), bc = midpoint(tri[1], tri[2]), ca = midpoint(tri[2], tri[0]);
      next.push_back({tri[0], ab, ca});
      next.push_back({tri[1], bc, ab});
      next.push_back({tri[2], ca, bc});
      next.push_back({ab, bc, ca});
    }
    f = next;
  }
  mesh_data d;
  for (const auto& q : p) {
    const double len = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
    d.add(r * q[0] / len, r * q[1] / len, r * q[2] / len);
  }
  for (const auto& tri : f) d.tri(tri[0], tri[1], tri[2]);
  return d;
}

inline std::string capture_out(const std::function<void()>& fn)
{
  tess_test::output_capture cap;
  fn();
  return cap.out();
}

inline std::string capture_err(const std::function<void()>& fn)
{
  tess_test::output_capture cap;
  fn();
  return cap.err();
}

}  // namespace kernel_fixtures
