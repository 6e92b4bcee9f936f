#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "msc_fixtures.hpp"

using namespace msc_test;
using tolv::morse::msc_ext;

namespace {

// The corners of the returned quads as (x, y) points, rounded to the grid.
std::set<std::pair<long, long>> quad_corner_points(const tri_mesh& mesh, const std::vector<size_t>& quads)
{
  std::set<std::pair<long, long>> pts;
  for (size_t v : quads) pts.emplace(std::lround((*mesh.verts)(0, v) * 1000), std::lround((*mesh.verts)(1, v) * 1000));
  return pts;
}

}  // namespace

TEST(MorseGrid, QuadsOnTheIntegerPoints)
{
  for (size_t L : {2, 3}) {
    for (size_t n : {4, 5}) {
      SCOPED_TRACE(testing::Message() << "L " << L << " n " << n);
      const morse_grid g = make_morse_grid(n, L);
      msc_inputs in;
      in.mesh = g.mesh;
      in.scalar = g.scalar;
      in.fixed = boundary_verts(*g.mesh);
      ASSERT_EQ(in.run(), 0);
      EXPECT_EQ(in.quads.size(), 4 * L * L);
      std::set<std::pair<long, long>> expected;
      for (size_t i = 0; i <= L; ++i)
        for (size_t j = 0; j <= L; ++j) expected.emplace(long(i) * 1000, long(j) * 1000);
      EXPECT_EQ(quad_corner_points(*g.mesh, in.quads), expected);
    }
  }
}
