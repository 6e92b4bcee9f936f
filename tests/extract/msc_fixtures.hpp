#pragma once
// Meshes and scalars for the Morse-Smale extractor tests.
#include <boost/property_tree/ptree.hpp>

#include <cmath>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "extract/extract_MSC.hpp"
#include "frame/tri_mesh.hpp"
#include "mesh/mesh_factory.hpp"
#include "mesh/surface_mesh_tolv.hpp"

namespace msc_test {

using tri_mesh = tolv::surf_frame::tri_mesh;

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
  const double pi = std::acos(-1.0), h = 1.0 / double(n);
  const size_t c = n * L;
  std::vector<double> v;
  morse_grid g;
  for (size_t i = 0; i <= c; ++i)
    for (size_t j = 0; j <= c; ++j) {
      const double x = i * h, y = j * h, f = 0.2 * std::cos(pi * x) * std::cos(pi * y);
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
    return tolv::morse::msc_ext{pt, *mesh, scalar, feature_pairs, extra_pairs, fixed, quads, merged, 1e-50, 0.7, 1.1};
  }
  int run()
  {
    return tolv::morse::extract_MSC(pt, *mesh, scalar, feature_pairs, extra_pairs, fixed, quads, merged);
  }
};

}  // namespace msc_test
