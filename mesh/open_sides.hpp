#pragma once
// The sides of a mesh that only one element has: its boundary.
#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace tolv {
namespace mesh {

// m elements of k corners each, element e's vertex ids at ids[k e] ..
// ids[k e + k - 1]; a side runs between consecutive corners (the last to the
// first). The sides that no other element has, as (low id, high id), sorted.
template <class Id>
std::vector<std::pair<std::size_t, std::size_t>> open_sides(const Id* ids, std::size_t m, std::size_t k)
{
  std::vector<std::pair<std::size_t, std::size_t>> sides, open;
  sides.reserve(k * m);
  for (std::size_t e = 0; e < m; ++e)
    for (std::size_t j = 0; j < k; ++j) {
      const std::size_t a = static_cast<std::size_t>(ids[k * e + j]);
      const std::size_t b = static_cast<std::size_t>(ids[k * e + (j + 1) % k]);
      sides.emplace_back(std::min(a, b), std::max(a, b));
    }
  std::sort(sides.begin(), sides.end());
  for (std::size_t i = 0; i < sides.size();) {
    std::size_t j = i + 1;
    while (j < sides.size() && sides[j] == sides[i]) ++j;
    if (j - i == 1) open.push_back(sides[i]);
    i = j;
  }
  return open;
}

}  // namespace mesh
}  // namespace tolv
