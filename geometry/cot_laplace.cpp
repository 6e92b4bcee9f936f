#include "geometry/cot_laplace.hpp"

#include <cmath>
#include <iostream>
#include <vector>

#include "mesh/mesh_types.hpp"
#include "mesh/vec3.hpp"

namespace {

// Two lengths this close have their own value as logarithmic mean.
constexpr double equal_lengths = 1e-9;

}  // namespace

namespace tolv {
namespace mesh {

namespace {

// The reciprocal of the logarithmic mean of a and b.
double inv_log_mean(double a, double b)
{
  if (std::fabs(a - b) < equal_lengths) return 1.0 / a;
  return (std::log(a) - std::log(b)) / (a - b);
}

// Runs the operator with weight(cot_alpha, cot_beta, k1, j, k2) as the
// weight of the edge i-j, whose opposite corners are k1 and k2.
// Returns 1 (result untouched) when f holds fewer values than vertices.
template <class Weight>
int apply_laplace(const tri_mesh& mesh, const dmat& f, dmat& result, Weight&& weight)
{
  if (static_cast<std::size_t>(f.size()) < mesh.verts_num) {
    std::cout << "-- [ ERROR ] cotangent laplace: " << f.size() << " function values for " << mesh.verts_num
              << " vertices" << std::endl;
    return cot_laplace_code::short_values;
  }
  const dmat& V = *mesh.verts;
  std::vector<double> area(mesh.faces_num);
  for (std::size_t k = 0; k < mesh.faces_num; ++k) area[k] = mesh.cal_face_area(k);
  result.resize(1, static_cast<long>(mesh.verts_num));
  idmat ring, faces;
  for (std::size_t i = 0; i < mesh.verts_num; ++i) {
    if (mesh.vert_flag[i] & BOUNDARY_FLAG) {
      result(i) = 0.0;
      continue;
    }
    mesh.vert_adj_verts(i, ring);
    const std::size_t n = static_cast<std::size_t>(ring.size());
    double sum = 0.0;
    for (std::size_t p = 0; p < n; ++p) {
      const std::size_t k1 = ring(p), j = ring((p + 1) % n), k2 = ring((p + 2) % n);
      const double cot_alpha = vec3::corner_cot(&V(0, k1), &V(0, i), &V(0, j));
      const double cot_beta = vec3::corner_cot(&V(0, k2), &V(0, i), &V(0, j));
      sum += weight(cot_alpha, cot_beta, k1, j, k2) * (f(j) - f(i));
    }
    mesh.vert_adj_faces(i, faces);
    double ring_area = 0.0;
    for (long k = 0; k < faces.size(); ++k) ring_area += area[faces(k)];
    result(i) = sum / ring_area;
  }
  std::cout << "-- [ END of calculating cotangent laplace]" << std::endl;
  return 0;
}

}  // namespace

int calculate_cot_laplace(const tri_mesh& mesh, const dmat& f, dmat& result)
{
  return apply_laplace(mesh, f, result,
                       [](double ca, double cb, std::size_t, std::size_t, std::size_t) { return ca + cb; });
}

int calculate_log_cot_laplace(const tri_mesh& mesh, const dmat& f, dmat& result)
{
  return apply_laplace(mesh, f, result, [&f](double ca, double cb, std::size_t k1, std::size_t j, std::size_t k2) {
    return ca * inv_log_mean(f(k1), f(j)) + cb * inv_log_mean(f(j), f(k2));
  });
}

}  // namespace mesh
}  // namespace tolv
