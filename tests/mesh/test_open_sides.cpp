/*
 * Checks open_sides, which reads k ids per element and returns, sorted, each side (smaller id
 * first) that exactly one element uses, where a side joins each corner to the next and the last to
 * the first. Small cases pin these rules. A large grid is compared with counts kept in a std::map,
 * on several OpenMP thread counts.
 */
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cstddef>
#include <map>
#include <utility>
#include <vector>

#include "mesh/open_sides.hpp"

namespace {

using side = std::pair<std::size_t, std::size_t>;

struct open_case {
  const char* name;
  std::size_t k;
  std::vector<unsigned long> ids;
  std::vector<side> open;
};

TEST(OpenSides, SidesOfOneElementOnly)
{
  // Side 0-1 lies in three triangles and so is not open: only a side in exactly one element is.
  const open_case cases[] = {
      {"two triangles share a side", 3, {0, 1, 2, 2, 1, 3}, {{0, 1}, {0, 2}, {1, 3}, {2, 3}}},
      {"a closed tetrahedron has none", 3, {0, 1, 2, 0, 3, 1, 1, 3, 2, 2, 3, 0}, {}},
      {"a quad's four sides, its last to its first included", 4, {3, 0, 1, 2}, {{0, 1}, {0, 3}, {1, 2}, {2, 3}}},
      {"a side of three triangles is not open",
       3,
       {0, 1, 2, 1, 0, 3, 0, 1, 4},
       {{0, 2}, {0, 3}, {0, 4}, {1, 2}, {1, 3}, {1, 4}}},
      {"no element", 3, {}, {}},
  };
  for (const open_case& c : cases)
    EXPECT_EQ(tolv::mesh::open_sides(c.ids.data(), c.ids.size() / c.k, c.k), c.open) << c.name;
}

// From 65 536 sides the sides are counted, placed and sorted on the threads:
// a 140 x 140 grid of quads with every seventh one left out lists the sides
// an ordered count finds once, in order, on 1, 3 and 8 threads.
TEST(OpenSides, LargeMeshOnAnyThreadCount)
{
  const std::size_t n = 140;
  std::vector<unsigned long> ids;
  for (std::size_t j = 0; j < n; ++j)
    for (std::size_t i = 0; i < n; ++i) {
      // Leaves out each quad whose (31 i + 17 j) mod 7 is 0, making holes inside the grid.
      if ((i * 31 + j * 17) % 7 == 0) continue;
      // a is the quad's lower-left vertex on the (n + 1)-wide vertex grid; the corners run a, a +
      // 1, then the two above.
      const unsigned long a = (n + 1) * j + i;
      ids.insert(ids.end(), {a, a + 1, a + n + 2, a + n + 1});
    }
  ASSERT_GE(ids.size(), 65536u);
  std::map<side, int> uses;
  for (std::size_t q = 0; q < ids.size() / 4; ++q)
    for (std::size_t c = 0; c < 4; ++c) {
      const std::size_t a = ids[4 * q + c], b = ids[4 * q + (c + 1) % 4];
      ++uses[{std::min(a, b), std::max(a, b)}];
    }
  std::vector<side> expected;
  // The map's key order gives the expected sides already sorted.
  for (const auto& [s, count] : uses)
    if (count == 1) expected.push_back(s);
  const int saved = omp_get_max_threads();
  for (int threads : {1, 3, 8}) {
    omp_set_num_threads(threads);
    EXPECT_EQ(tolv::mesh::open_sides(ids.data(), ids.size() / 4, 4), expected) << threads << " threads";
  }
  omp_set_num_threads(saved);
}

}  // namespace
