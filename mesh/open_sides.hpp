#pragma once
// The sides of a mesh that only one element has: its boundary.
#include <algorithm>
#include <cstddef>
#include <iterator>
#include <utility>
#include <vector>

#include "mesh/sort_values.hpp"

namespace tolv {
namespace mesh {

// m elements of k corners each, element e's vertex ids at ids[k e] ..
// ids[k e + k - 1]; a side runs between consecutive corners (the last to the
// first). The sides that no other element has, as (low id, high id), sorted.
template <class Id>
std::vector<std::pair<std::size_t, std::size_t>> open_sides(const Id* ids, std::size_t m, std::size_t k)
{
  std::vector<std::pair<std::size_t, std::size_t>> open;
  if (m == 0 || k == 0) return open;
  // The sides grouped by their low id (a counting sort), each group's high
  // ids sorted: linear in the sides where a sort of all of them was not.
  const auto side = [&](std::size_t i, std::size_t& lo, std::size_t& hi) {
    const std::size_t e = i / k, j = i % k;
    const std::size_t a = static_cast<std::size_t>(ids[k * e + j]);
    const std::size_t b = static_cast<std::size_t>(ids[k * e + (j + 1) % k]);
    lo = std::min(a, b);
    hi = std::max(a, b);
  };
  const std::size_t n = k * m;
  // From parallel_sort_values sides the counting, placing and the groups'
  // sorts run on the threads: a group's high ids land in any order and are
  // then sorted, and the groups are read in ranges whose open sides follow
  // each other in range order, so the list is the one a single pass makes.
  const bool parallel = n >= parallel_sort_values;
  const long count = static_cast<long>(n);
  std::size_t top = 0;
#pragma omp parallel for schedule(static) reduction(max : top) if (parallel)
  for (long i = 0; i < count; ++i) top = std::max(top, static_cast<std::size_t>(ids[i]));
  std::vector<std::size_t> high(n), ends;
  place_in_buckets(
      n, top + 1,
      [&](std::size_t i) {
        std::size_t lo, hi;
        side(i, lo, hi);
        return lo;
      },
      [&](std::size_t i, std::size_t at) {
        std::size_t lo, hi;
        side(i, lo, hi);
        high[at] = hi;
      },
      ends);
  const std::size_t ranges = parallel ? 64 : 1;
  std::vector<std::vector<std::pair<std::size_t, std::size_t>>> found(ranges);
  const long range_count = static_cast<long>(ranges);
#pragma omp parallel for schedule(dynamic, 1) if (parallel)
  for (long r = 0; r < range_count; ++r) {
    const std::size_t from = (top + 1) * static_cast<std::size_t>(r) / ranges;
    const std::size_t to = (top + 1) * (static_cast<std::size_t>(r) + 1) / ranges;
    auto& out = found[static_cast<std::size_t>(r)];
    for (std::size_t v = from; v < to; ++v) {
      const auto b = high.begin() + static_cast<std::ptrdiff_t>(v == 0 ? 0 : ends[v - 1]);
      const auto e = high.begin() + static_cast<std::ptrdiff_t>(ends[v]);
      std::sort(b, e);
      for (auto i = b; i != e;) {
        auto j = i + 1;
        while (j != e && *j == *i) ++j;
        if (j - i == 1) out.emplace_back(v, *i);
        i = j;
      }
    }
  }
  std::size_t total = 0;
  for (const auto& part : found) total += part.size();
  open.reserve(total);
  for (const auto& part : found) open.insert(open.end(), part.begin(), part.end());
  return open;
}

}  // namespace mesh
}  // namespace tolv
