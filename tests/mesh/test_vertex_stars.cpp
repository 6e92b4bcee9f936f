#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "mesh/vertex_stars.hpp"

using tolv::mesh::vertex_stars;

// Rows in vertex order, entries in element then corner order; a vertex in no
// element has an empty row, also the last one.
TEST(VertexStars, FilesEveryCornerUnderItsVertex)
{
  const struct {
    const char* mesh;
    std::size_t n, k;
    std::vector<unsigned long> ids;
    std::vector<std::size_t> start, star;
  } cases[] = {
      {"two triangles on a diagonal", 4, 3, {0, 1, 2, 0, 2, 3}, {0, 2, 3, 5, 6}, {0, 1, 0, 0, 1, 1}},
      {"an unused vertex in the middle and at the end", 5, 3, {0, 2, 3}, {0, 1, 1, 2, 3, 3}, {0, 0, 0}},
      {"no element", 2, 4, {}, {0, 0, 0}, {}},
  };
  for (const auto& c : cases) {
    std::vector<std::size_t> start, star;
    vertex_stars(c.n, c.ids.size() / c.k, c.k, c.ids.data(), start, star);
    EXPECT_EQ(start, c.start) << c.mesh;
    EXPECT_EQ(star, c.star) << c.mesh;
  }
}

// A value per corner: here the vertex that follows it in its quad.
TEST(VertexStars, FilesTheValueGivenForEachCorner)
{
  const std::vector<unsigned long> quads = {0, 1, 4, 3, 1, 2, 5, 4};
  std::vector<std::size_t> start, next;
  vertex_stars(
      6, 2, 4, quads.data(), [&](std::size_t q, std::size_t j) { return quads[4 * q + (j + 1) % 4]; }, start, next);
  EXPECT_EQ(start, (std::vector<std::size_t>{0, 1, 3, 4, 5, 7, 8}));
  EXPECT_EQ(next, (std::vector<std::size_t>{1, 4, 2, 5, 0, 3, 1, 4}));
}
