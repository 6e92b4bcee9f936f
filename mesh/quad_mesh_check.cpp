#include "mesh/quad_mesh_check.hpp"

#include <algorithm>
#include <iostream>
#include <tuple>
#include <vector>

namespace tolv {
namespace mesh {

edge_defects find_edge_defects(const idmat& faces)
{
  const long k = faces.rows();
  std::vector<std::tuple<std::size_t, std::size_t, bool>> sides;  // (low, high, runs low -> high)
  sides.reserve(static_cast<std::size_t>(faces.size()));
  for (long f = 0; f < faces.cols(); ++f) {
    for (long j = 0; j < k; ++j) {
      const std::size_t a = faces(j, f), b = faces((j + 1) % k, f);
      sides.emplace_back(std::min(a, b), std::max(a, b), a < b);
    }
  }
  std::sort(sides.begin(), sides.end());
  edge_defects d;
  for (std::size_t i = 0; i < sides.size();) {
    const std::size_t lo = std::get<0>(sides[i]), hi = std::get<1>(sides[i]);
    std::size_t j = i, forward = 0;
    for (; j < sides.size() && std::get<0>(sides[j]) == lo && std::get<1>(sides[j]) == hi; ++j)
      forward += std::get<2>(sides[j]) ? 1 : 0;
    const std::size_t n = j - i;
    if ((n > 2 || forward > 1 || n - forward > 1) && d.count++ == 0) {
      d.a = lo;
      d.b = hi;
      d.faces = n;
    }
    i = j;
  }
  return d;
}

int check_quad_mesh_output(const idmat& quads, const std::string& file)
{
  if (quads.cols() == 0 || quads.rows() != 4) {
    std::cerr << "# [ ERROR ] no quad is left: the quad mesh is empty; " << file << " is not written." << std::endl;
    return 1;
  }
  const edge_defects d = find_edge_defects(quads);
  if (d.count == 0) return 0;
  std::cerr << "# [ ERROR ] the quad mesh is not manifold: edge " << d.a << "-" << d.b << " is in " << d.faces
            << (d.faces > 2 ? " quads" : " quads that run it the same way") << "; " << d.count
            << (d.count == 1 ? " edge is" : " edges are") << " in more than two quads or run the same way by two; "
            << file << " is not written." << std::endl;
  return 2;
}

}  // namespace mesh
}  // namespace tolv
