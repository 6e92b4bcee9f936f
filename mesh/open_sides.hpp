#pragma once
// The sides of a mesh that only one element has: its boundary.
#include <algorithm>
#include <cstddef>
#include <iterator>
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
  std::size_t top = 0;
  for (std::size_t i = 0; i < n; ++i) top = std::max(top, static_cast<std::size_t>(ids[i]));
  std::vector<std::size_t> first(top + 2, 0), high(n);
  std::size_t lo, hi;
  for (std::size_t i = 0; i < n; ++i) {
    side(i, lo, hi);
    ++first[lo + 1];
  }
  for (std::size_t v = 0; v <= top; ++v) first[v + 1] += first[v];
  std::vector<std::size_t> next(first.begin(), first.end() - 1);
  for (std::size_t i = 0; i < n; ++i) {
    side(i, lo, hi);
    high[next[lo]++] = hi;
  }
  for (std::size_t v = 0; v <= top; ++v) {
    const auto b = high.begin() + static_cast<std::ptrdiff_t>(first[v]);
    const auto e = high.begin() + static_cast<std::ptrdiff_t>(first[v + 1]);
    std::sort(b, e);
    for (auto i = b; i != e;) {
      auto j = i + 1;
      while (j != e && *j == *i) ++j;
      if (j - i == 1) open.emplace_back(v, *i);
      i = j;
    }
  }
  return open;
}

}  // namespace mesh
}  // namespace tolv
