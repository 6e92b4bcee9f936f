#pragma once
// Meshes and scalars for the Morse-Smale extractor tests.
#include <boost/property_tree/ptree.hpp>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "extract/extract_MSC.hpp"
#include "mesh/mesh_types.hpp"
#include "mesh/mesh_factory.hpp"
#include "mesh/surface_mesh_tolv.hpp"
#include "mesh/vec3.hpp"

namespace msc_test {

using tolv::tri_mesh;

inline std::shared_ptr<tri_mesh> make_mesh(const std::vector<double>& verts, const std::vector<size_t>& faces)
{
  return tolv::mesh::create_mesh_with_vec<tri_mesh>(verts, faces, 3);
}

// The triangulated square [0, L]^2 with n cells per unit (c = nL per side):
// vertex i (c + 1) + j at (i / n, j / n), lifted to z = 0.2 cos(pi x) cos(pi
// y) unless flat, triangles (k, k + c + 1, k + c + 2) and (k, k + c + 2,
// k + 1); the scalar is 0.2 cos(pi x) cos(pi y) per vertex.
struct morse_grid {
  std::shared_ptr<tri_mesh> mesh;
  std::vector<double> scalar;
};

inline morse_grid make_morse_grid(size_t n, size_t L, bool flat = true)
{
  const double h = 1.0 / double(n);
  const size_t c = n * L;
  std::vector<double> v;
  morse_grid g;
  for (size_t i = 0; i <= c; ++i)
    for (size_t j = 0; j <= c; ++j) {
      const double x = i * h, y = j * h, f = 0.2 * std::cos(tolv::pi * x) * std::cos(tolv::pi * y);
      v.insert(v.end(), {x, y, flat ? 0.0 : f});
      g.scalar.push_back(f);
    }
  std::vector<size_t> f;
  for (size_t i = 0; i < c; ++i)
    for (size_t k = i * (c + 1); k < i * (c + 1) + c; ++k) {
      f.insert(f.end(), {k, k + c + 1, k + c + 2});
      f.insert(f.end(), {k, k + c + 2, k + 1});
    }
  g.mesh = make_mesh(v, f);
  return g;
}

// The icosahedron on the unit sphere, its triangles split into four `levels`
// times (outward counter-clockwise faces).
inline std::shared_ptr<tri_mesh> make_icosphere(int levels)
{
  const double t = (1.0 + std::sqrt(5.0)) / 2.0;
  std::vector<double> v = {-1, t,  0,  1, t, 0,  -1, -t, 0,  1, -t, 0, 0,  -1, t,  0,  1, t,
                           0,  -1, -t, 0, 1, -t, t,  0,  -1, t, 0,  1, -t, 0,  -1, -t, 0, 1};
  std::vector<size_t> f = {0, 11, 5,  0, 5,  1, 0, 1, 7, 0, 7,  10, 0, 10, 11, 1, 5, 9, 5, 11,
                           4, 11, 10, 2, 10, 7, 6, 7, 1, 8, 3,  9,  4, 3,  4,  2, 3, 2, 6, 3,
                           6, 8,  3,  8, 9,  4, 9, 5, 2, 4, 11, 6,  2, 10, 8,  6, 7, 9, 8, 1};
  auto normalise = [&](size_t i) {
    const double r = std::sqrt(v[3 * i] * v[3 * i] + v[3 * i + 1] * v[3 * i + 1] + v[3 * i + 2] * v[3 * i + 2]);
    for (int k = 0; k < 3; ++k) v[3 * i + k] /= r;
  };
  for (size_t i = 0; i < 12; ++i) normalise(i);
  for (int level = 0; level < levels; ++level) {
    std::map<std::pair<size_t, size_t>, size_t> mid;
    auto midpoint = [&](size_t a, size_t b) {
      const auto key = std::make_pair(std::min(a, b), std::max(a, b));
      const auto it = mid.find(key);
      if (it != mid.end()) return it->second;
      const size_t m = v.size() / 3;
      for (int k = 0; k < 3; ++k) v.push_back((v[3 * a + k] + v[3 * b + k]) / 2);
      normalise(m);
      mid.emplace(key, m);
      return m;
    };
    std::vector<size_t> g;
    for (size_t k = 0; k < f.size(); k += 3) {
      const size_t a = f[k], b = f[k + 1], c = f[k + 2];
      const size_t ab = midpoint(a, b), bc = midpoint(b, c), ca = midpoint(c, a);
      g.insert(g.end(), {a, ab, ca, b, bc, ab, c, ca, bc, ab, bc, ca});
    }
    f.swap(g);
  }
  return make_mesh(v, f);
}

inline std::unordered_set<size_t> boundary_verts(const tri_mesh& mesh)
{
  std::unordered_set<size_t> out;
  for (size_t v = 0; v < mesh.verts_num; ++v)
    if (mesh.vert_flag[v] & tolv::mesh::BOUNDARY_FLAG) out.insert(v);
  return out;
}

// The inputs and outputs of one extractor object, kept alive together.
struct msc_inputs {
  boost::property_tree::ptree pt;
  std::shared_ptr<tri_mesh> mesh;
  std::vector<double> scalar;
  std::vector<size_t> feature_pairs, extra_pairs, quads;
  std::unordered_set<size_t> fixed;
  std::unordered_map<size_t, size_t> merged;

  tolv::morse::msc_ext object()
  {
    return tolv::morse::msc_ext{*mesh, scalar, feature_pairs, extra_pairs, fixed, quads, merged, 1e-50, 0.7, 1.1};
  }
  int run() { return tolv::morse::extract_MSC(pt, *mesh, scalar, feature_pairs, extra_pairs, fixed, quads, merged); }
};

}  // namespace msc_test
