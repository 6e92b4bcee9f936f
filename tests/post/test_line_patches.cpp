#include "post/line_patches.hpp"

#include "mesh/mesh_factory.hpp"
#include "post/feature_repair.hpp"
#include "tests/post/post_fixtures.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace post_test;

// A flat 4 x 5 grid of unit quads, vertex (i, j) at id 5 j + i, with feature
// lines round the patch i in [1, 3], j in [1, 4]: two quads wide, three tall.
constexpr std::size_t NX = 4, NY = 5;
unsigned long vid(unsigned long i, unsigned long j) { return j * (NX + 1) + i; }

idmat patch_lines()
{
  std::vector<unsigned long> ids;
  for (unsigned long j = 1; j < 4; ++j) ids.insert(ids.end(), {vid(1, j), vid(1, j + 1), vid(3, j), vid(3, j + 1)});
  for (unsigned long i = 1; i < 3; ++i) ids.insert(ids.end(), {vid(i, 1), vid(i + 1, 1), vid(i, 4), vid(i + 1, 4)});
  return columns(2, ids);
}

// The grid with the middle row of the patch re-split along the long diagonal
// of its two quads: each gets a flat corner, two inner vertices have three
// quads and two rim vertices five.
quad_list messy_grid()
{
  quad_list list = quads_of(grid_quads(NX, NY));
  const quad left{vid(1, 2), vid(2, 2), vid(2, 3), vid(1, 3)}, right{vid(2, 2), vid(3, 2), vid(3, 3), vid(2, 3)};
  for (quad& f : list) {
    if (f == left) f = {vid(1, 2), vid(2, 2), vid(3, 2), vid(3, 3)};
    if (f == right) f = {vid(3, 3), vid(2, 3), vid(1, 3), vid(1, 2)};
  }
  return list;
}

// Every quad as its four corner positions, rounded, in a canonical turn.
std::vector<std::array<long, 8>> quad_places(const dmat& V, const idmat& Q)
{
  std::vector<std::array<long, 8>> out;
  for (long q = 0; q < Q.cols(); ++q) {
    std::array<long, 8> best{};
    for (int s = 0; s < 4; ++s) {
      std::array<long, 8> c;
      for (int k = 0; k < 4; ++k)
        for (int r = 0; r < 2; ++r) c[2 * k + r] = std::lround(1000 * V(r, Q(static_cast<long>((k + s) % 4), q)));
      if (s == 0 || c < best) best = c;
    }
    out.push_back(best);
  }
  std::sort(out.begin(), out.end());
  return out;
}

struct patch_case {
  std::string name;
  quad_list quads;
  std::vector<unsigned long> inner_line;  // a feature edge inside the patch
  std::size_t patches;                    // re-gridded
  // A rim vertex put onto its neighbour on the rim (a side of no length).
  std::vector<unsigned long> onto = {};
};

TEST(LinePatches, ReGridsFourSidedPatchesClosedByLines)
{
  const dmat grid = grid_points(NX, NY, 1.0, flat);
  const auto reference = tolv::mesh::create_mesh_with_copy<tolv::mesh::arbi_surf_mesh>(grid, grid_triangles(NX, NY), 3);
  ASSERT_TRUE(reference);
  const tolv::morse::surface_projector surface(*reference);
  const quad_list clean = quads_of(grid_quads(NX, NY));
  const std::vector<patch_case> cases = {
      // The patch becomes the 2 x 3 grid of its sides again; the quads
      // outside it (an annulus, no disk) stay.
      {"messy patch", messy_grid(), {}, 1},
      // Already the grid of its sides: nothing to gain.
      {"grid patch", clean, {}, 0},
      // A line that ends inside the patch is kept as it runs.
      {"line inside", messy_grid(), {vid(2, 1), vid(2, 2)}, 0},
      // A side of no length has no direction: no corner can be told there.
      {"side of no length", messy_grid(), {}, 0, {vid(1, 3), vid(1, 4)}},
  };
  for (const patch_case& c : cases) {
    SCOPED_TRACE(c.name);
    dmat V = grid;
    if (!c.onto.empty())
      for (int r = 0; r < 3; ++r) V(r, static_cast<long>(c.onto[0])) = V(r, static_cast<long>(c.onto[1]));
    idmat Q = quads(c.quads);
    std::vector<unsigned long> lines = ids_of(patch_lines());
    lines.insert(lines.end(), c.inner_line.begin(), c.inner_line.end());
    const idmat FL = columns(2, lines);
    const dmat V0 = V;
    const idmat Q0 = Q;
    const tolv::morse::line_patch_report r = tolv::morse::regrid_line_patches(V, Q, FL, surface);
    EXPECT_EQ(r.patches, c.patches);
    if (c.patches == 0) {
      EXPECT_TRUE(std::equal(Q.begin(), Q.end(), Q0.begin(), Q0.end()));
      EXPECT_TRUE(std::equal(V.begin(), V.end(), V0.begin(), V0.end()));
      continue;
    }
    EXPECT_EQ(r.quads_before, 6u);
    EXPECT_EQ(r.quads_after, 6u);
    EXPECT_EQ(quad_places(V, Q), quad_places(grid, quads(clean)));
    for (long q = 0; q < Q.cols(); ++q) EXPECT_GT(tolv::morse::quad_scaled_jacobian(V.data(), &Q(0, q)), 0.99);
  }
}

}  // namespace
