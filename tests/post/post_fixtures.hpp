#pragma once
// Builders shared by the quad post-processing tests: quad lists, point sets
// grids over a height field, and triangle meshes split into quads.
#include "matrix/matrix.hpp"
#include "tests/support/mesh_fixtures.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <unordered_map>
#include <vector>

namespace post_test {

using tolv::dmat;
using tolv::idmat;
using quad = std::array<unsigned long, 4>;
using quad_list = std::vector<quad>;

inline idmat quads(const quad_list& list)
{
  idmat F(4, static_cast<long>(list.size()));
  for (std::size_t q = 0; q < list.size(); ++q)
    for (int k = 0; k < 4; ++k) F(k, q) = list[q][k];
  return F;
}

inline quad_list quads_of(const idmat& F)
{
  quad_list list(F.size() / 4);
  for (std::size_t q = 0; q < list.size(); ++q)
    for (int k = 0; k < 4; ++k) list[q][k] = F(4 * q + k);
  return list;
}

// Columns of k ids each (feature edges k = 2, triangles k = 3).
inline idmat columns(std::size_t k, const std::vector<unsigned long>& ids)
{
  idmat M(static_cast<long>(k), static_cast<long>(ids.size() / k));
  for (std::size_t i = 0; i < ids.size(); ++i) M(i) = ids[i];
  return M;
}

inline std::vector<unsigned long> ids_of(const idmat& M) { return {M.begin(), M.end()}; }

// Points given as (x, y) in the plane z = 0, or as (x, y, z).
inline dmat points(const std::vector<std::array<double, 3>>& xyz)
{
  dmat V(3, static_cast<long>(xyz.size()));
  for (std::size_t i = 0; i < xyz.size(); ++i)
    for (int r = 0; r < 3; ++r) V(r, i) = xyz[i][r];
  return V;
}

// n vertices on the x axis, for tests where positions do not matter.
inline dmat line_points(std::size_t n)
{
  dmat V(3, static_cast<long>(n));
  for (std::size_t i = 0; i < n; ++i) V(0, i) = static_cast<double>(i);
  return V;
}

using height_field = std::function<double(double, double)>;

inline double flat(double, double) { return 0.0; }

// A gentle wave, so that projection onto the triangles matters.
inline double wave(double x, double y) { return 0.1 * std::sin(3.0 * x) * std::cos(2.0 * y); }

// Grid of (nx + 1) x (ny + 1) vertices over [0, nx h] x [0, ny h], vertex
// (i, j) at id j (nx + 1) + i, lifted to z = f(x, y).
inline dmat grid_points(std::size_t nx, std::size_t ny, double h, const height_field& f)
{
  dmat V(3, static_cast<long>((nx + 1) * (ny + 1)));
  for (std::size_t j = 0; j <= ny; ++j)
    for (std::size_t i = 0; i <= nx; ++i) {
      const std::size_t v = j * (nx + 1) + i;
      V(0, v) = static_cast<double>(i) * h;
      V(1, v) = static_cast<double>(j) * h;
      V(2, v) = f(V(0, v), V(1, v));
    }
  return V;
}

// An n x n grid of cell 0.5, flat but for one vertex, at x = y = at, lifted
// to 1.5: a spike whose triangles stand steep against the rest.
inline dmat spiked_grid(std::size_t n, double at)
{
  return grid_points(n, n, 0.5, [at](double x, double y) { return x == at && y == at ? 1.5 : 0.0; });
}

// Counter-clockwise quads of the grid (seen from +z).
inline idmat grid_quads(std::size_t nx, std::size_t ny)
{
  quad_list list;
  for (std::size_t j = 0; j < ny; ++j)
    for (std::size_t i = 0; i < nx; ++i) {
      const unsigned long v = j * (nx + 1) + i;
      list.push_back({v, v + 1, v + nx + 2, v + nx + 1});
    }
  return quads(list);
}

// Each grid quad split into two counter-clockwise triangles.
inline idmat grid_triangles(std::size_t nx, std::size_t ny)
{
  std::vector<unsigned long> ids;
  for (std::size_t j = 0; j < ny; ++j)
    for (std::size_t i = 0; i < nx; ++i) {
      const unsigned long v = j * (nx + 1) + i;
      ids.insert(ids.end(), {v, v + 1, v + nx + 2, v, v + nx + 2, v + nx + 1});
    }
  return columns(3, ids);
}

// A mesh as its vertex matrix and its faces (one column per face).
struct surface {
  dmat V;
  idmat F;
};

// Every triangle (a, b, c) becomes (a, ab, m, ca), (b, bc, m, ab),
// (c, ca, m, bc) with m its centroid; midpoints and centroids move by up to
// 10 % of the average edge length in each coordinate.
inline surface split_into_quads(const surface& t, uint64_t seed = 7)
{
  const std::size_t nv = t.V.cols(), nf = t.F.cols();
  std::unordered_map<std::size_t, std::size_t> midpoint;
  midpoint.reserve(3 * nf);
  std::vector<double> xyz(t.V.begin(), t.V.end());
  auto new_point = [&](const double* p) {
    xyz.insert(xyz.end(), p, p + 3);
    return xyz.size() / 3 - 1;
  };
  auto mid = [&](std::size_t a, std::size_t b) {
    const std::size_t key = std::min(a, b) * nv + std::max(a, b);
    auto it = midpoint.find(key);
    if (it != midpoint.end()) return it->second;
    double p[3];
    for (int r = 0; r < 3; ++r) p[r] = 0.5 * (t.V(r, a) + t.V(r, b));
    return midpoint.emplace(key, new_point(p)).first->second;
  };
  std::vector<unsigned long> quads;
  double length = 0;
  for (std::size_t f = 0; f < nf; ++f) {
    const std::size_t a = t.F(0, f), b = t.F(1, f), c = t.F(2, f);
    for (const auto& [u, w] : {std::make_pair(a, b), std::make_pair(b, c), std::make_pair(c, a)}) {
      double d = 0;
      for (int r = 0; r < 3; ++r) d += (t.V(r, u) - t.V(r, w)) * (t.V(r, u) - t.V(r, w));
      length += std::sqrt(d);
    }
    const std::size_t ab = mid(a, b), bc = mid(b, c), ca = mid(c, a);
    double centroid[3];
    for (int r = 0; r < 3; ++r) centroid[r] = (t.V(r, a) + t.V(r, b) + t.V(r, c)) / 3;
    const std::size_t m = new_point(centroid);
    quads.insert(quads.end(), {a, ab, m, ca, b, bc, m, ab, c, ca, m, bc});
  }
  length /= static_cast<double>(3 * nf);
  tess_test::lcg rng(seed);
  for (std::size_t i = 3 * nv; i < xyz.size(); ++i) xyz[i] += rng.uniform(-0.1, 0.1) * length;
  surface q;
  q.V.resize(3, static_cast<long>(xyz.size() / 3));
  std::copy(xyz.begin(), xyz.end(), q.V.begin());
  q.F.resize(4, static_cast<long>(quads.size() / 4));
  std::copy(quads.begin(), quads.end(), q.F.begin());
  return q;
}

}  // namespace post_test
