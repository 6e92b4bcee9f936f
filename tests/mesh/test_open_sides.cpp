#include <gtest/gtest.h>

#include <cstddef>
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

}  // namespace
