#include "extract/region_rims.hpp"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>
#include <vector>

namespace {

using tolv::idmat;
using tolv::morse::census_region_rims;
using tolv::morse::region_rim_census;

// Quads given by vertex keys; ids follow the order keys are first met.
// Regular quads first, then the region's.
struct keyed_quads {
  using key = std::array<int, 3>;
  std::map<key, std::size_t> ids;
  std::vector<std::size_t> regular, region;
  idmat QF;

  std::size_t id(const key& k) { return ids.emplace(k, ids.size()).first->second; }
  void add(std::vector<std::size_t>& to, const key& a, const key& b, const key& c, const key& d)
  {
    for (const key& k : {a, b, c, d}) to.push_back(id(k));
  }
  region_rim_census census() const
  {
    idmat Q(4, (regular.size() + region.size()) / 4);
    std::size_t k = 0;
    for (const std::size_t v : regular) Q(k++) = v;
    for (const std::size_t v : region) Q(k++) = v;
    return census_region_rims(Q, QF, regular.size() / 4);
  }
};

// A 6 x 6 grid of unit quads whose 2 x 2 block at (bx, by) is the region,
// meshed as the rim's octagon cut into three quads (its rim vertices get
// three or five quads).
keyed_quads holed_grid(int bx, int by)
{
  keyed_quads g;
  for (int j = 0; j < 6; ++j)
    for (int i = 0; i < 6; ++i)
      if (!(i >= bx && i < bx + 2 && j >= by && j < by + 2))
        g.add(g.regular, {i, j, 0}, {i + 1, j, 0}, {i + 1, j + 1, 0}, {i, j + 1, 0});
  const keyed_quads::key r[8] = {{bx, by, 0},         {bx + 1, by, 0},     {bx + 2, by, 0}, {bx + 2, by + 1, 0},
                                 {bx + 2, by + 2, 0}, {bx + 1, by + 2, 0}, {bx, by + 2, 0}, {bx, by + 1, 0}};
  g.add(g.region, r[0], r[1], r[2], r[3]);
  g.add(g.region, r[0], r[3], r[4], r[7]);
  g.add(g.region, r[4], r[5], r[6], r[7]);
  return g;
}

// Three 3 x 3 grids on the faces of a box corner, the three quads at the
// corner (a valence-3 vertex) the region: its rim turns three right angles.
keyed_quads box_corner()
{
  keyed_quads g;
  auto add = [&](std::vector<std::size_t>& to, int face, int i, int j) {
    if (face == 0) g.add(to, {i, j, 0}, {i + 1, j, 0}, {i + 1, j + 1, 0}, {i, j + 1, 0});
    if (face == 1) g.add(to, {0, i, j}, {0, i + 1, j}, {0, i + 1, j + 1}, {0, i, j + 1});
    if (face == 2) g.add(to, {j, 0, i}, {j, 0, i + 1}, {j + 1, 0, i + 1}, {j + 1, 0, i});
  };
  for (int face = 0; face < 3; ++face)
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) add(i == 0 && j == 0 ? g.region : g.regular, face, i, j);
  return g;
}

// Two rows of 6 quads below two rows of 8: the two extra columns end at a
// hole in the row between, meshed by four quads without inner vertex. The
// rim turns four right angles but its sides are 2, 2, 4, 2 grid steps.
keyed_quads dislocated_grid()
{
  keyed_quads g;
  for (int i = 0; i < 6; ++i) g.add(g.regular, {i, 0, 0}, {i + 1, 0, 0}, {i + 1, 1, 0}, {i, 1, 0});
  for (int i = 0; i < 8; ++i) g.add(g.regular, {i, 3, 0}, {i + 1, 3, 0}, {i + 1, 4, 0}, {i, 4, 0});
  for (int i = 0; i < 2; ++i) {
    g.add(g.regular, {i, 1, 0}, {i + 1, 1, 0}, {i + 1, 2, 0}, {i, 2, 0});
    g.add(g.regular, {i, 2, 0}, {i + 1, 2, 0}, {i + 1, 3, 0}, {i, 3, 0});
  }
  // The right part's middle row m_i (key (i, 2, 1)) joins (i, 1) to (i + 2, 3).
  for (int i = 4; i < 6; ++i) {
    g.add(g.regular, {i, 1, 0}, {i + 1, 1, 0}, {i + 1, 2, 1}, {i, 2, 1});
    g.add(g.regular, {i, 2, 1}, {i + 1, 2, 1}, {i + 3, 3, 0}, {i + 2, 3, 0});
  }
  const keyed_quads::key p[10] = {{2, 1, 0}, {3, 1, 0}, {4, 1, 0}, {4, 2, 1}, {6, 3, 0},
                                  {5, 3, 0}, {4, 3, 0}, {3, 3, 0}, {2, 3, 0}, {2, 2, 0}};
  g.add(g.region, p[0], p[1], p[8], p[9]);
  g.add(g.region, p[1], p[2], p[7], p[8]);
  g.add(g.region, p[2], p[3], p[6], p[7]);
  g.add(g.region, p[3], p[4], p[5], p[6]);
  return g;
}

// An n x n grid of unit quads; the cells (i, j) for which in_region holds
// are region quads, the rest regular.
template <class Pred>
keyed_quads grid_with_region(int n, Pred in_region)
{
  keyed_quads g;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i)
      g.add(in_region(i, j) ? g.region : g.regular, {i, j, 0}, {i + 1, j, 0}, {i + 1, j + 1, 0}, {i, j + 1, 0});
  return g;
}

struct rim_case {
  std::string name;
  keyed_quads quads;
  std::size_t patches, cones, dislocations, closed, forced;
  // unread patches by reason, and the quads of read and unread patches
  std::size_t at_line_end, not_disk, beside_patch, quads_read, quads_unread;
};

void expect_census(const std::vector<rim_case>& cases)
{
  for (const rim_case& c : cases) {
    const region_rim_census r = c.quads.census();
    EXPECT_EQ(r.patches, c.patches) << c.name;
    EXPECT_EQ(r.cones, c.cones) << c.name;
    EXPECT_EQ(r.dislocations, c.dislocations) << c.name;
    EXPECT_EQ(r.closed, c.closed) << c.name;
    EXPECT_EQ(r.forced, c.forced) << c.name;
    EXPECT_EQ(r.at_line_end, c.at_line_end) << c.name;
    EXPECT_EQ(r.not_disk, c.not_disk) << c.name;
    EXPECT_EQ(r.beside_patch, c.beside_patch) << c.name;
    EXPECT_EQ(r.unread(), c.at_line_end + c.not_disk + c.beside_patch) << c.name;
    EXPECT_EQ(r.quads_read, c.quads_read) << c.name;
    EXPECT_EQ(r.quads_at_line_end + r.quads_not_disk + r.quads_beside_patch, c.quads_unread) << c.name;
  }
}

TEST(CensusRegionRims, ReadsWhatTheRimsCallFor)
{
  expect_census({
      {"a closed rim asks for no irregular vertex", holed_grid(2, 2), 1, 0, 0, 1, 0, 0, 0, 0, 3, 0},
      {"a cone rim asks for one", box_corner(), 1, 1, 0, 0, 1, 0, 0, 0, 3, 0},
      {"a dislocation asks for a pair", dislocated_grid(), 1, 0, 1, 0, 2, 0, 0, 0, 4, 0},
      {"a patch on the surface's boundary is not read", holed_grid(0, 2), 1, 0, 0, 0, 0, 1, 0, 0, 0, 3},
      {"a ring of region quads round a regular one is no disk",
       grid_with_region(5, [](int i, int j) { return i >= 1 && i <= 3 && j >= 1 && j <= 3 && !(i == 2 && j == 2); }), 1,
       0, 0, 0, 0, 0, 1, 0, 0, 8},
      {"two patches meeting at a corner are read by neither",
       grid_with_region(4, [](int i, int j) { return (i == 1 && j == 1) || (i == 2 && j == 2); }), 2, 0, 0, 0, 0, 0, 0,
       2, 0, 2},
  });
}

TEST(CensusRegionRims, LineEndOrNoRegionLeavesNothingToRead)
{
  keyed_quads g = holed_grid(2, 2);
  g.QF.resize(2, 1);
  g.QF(0) = g.ids.at({2, 2, 0});
  g.QF(1) = g.ids.at({3, 2, 0});
  const region_rim_census on_feature = g.census();
  EXPECT_EQ(on_feature.unread(), 1u);
  EXPECT_EQ(on_feature.at_line_end, 1u);
  EXPECT_EQ(on_feature.quads_at_line_end, 3u);
  EXPECT_EQ(on_feature.forced, 0u);

  keyed_quads none = holed_grid(2, 2);
  none.region.clear();
  EXPECT_EQ(none.census().patches, 0u);
}

// g with the feature lines given as chains of keys, one feature edge for
// each step.
keyed_quads with_lines(keyed_quads g, const std::vector<std::vector<keyed_quads::key>>& chains)
{
  std::vector<std::size_t> ends;
  for (const auto& chain : chains)
    for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
      ends.push_back(g.ids.at(chain[i]));
      ends.push_back(g.ids.at(chain[i + 1]));
    }
  g.QF.resize(2, ends.size() / 2);
  for (std::size_t i = 0; i < ends.size(); ++i) g.QF(i) = ends[i];
  return g;
}

// The row of keys (i, y, z) for i from `from` to `to`.
std::vector<keyed_quads::key> row(int from, int to, int y, int z = 0)
{
  std::vector<keyed_quads::key> r;
  for (int i = from; i <= to; ++i) r.push_back({i, y, z});
  return r;
}

TEST(CensusRegionRims, ReadsPatchesThatFeatureLinesCross)
{
  // A vertex inside a line wants four quads, so the rim reads as without
  // the line; a line's end or meeting point on the rim has no such count.
  expect_census({
      {"a line along the rim, across the surface", with_lines(holed_grid(2, 2), {row(0, 6, 2)}), 1, 0, 0, 1, 0, 0, 0, 0,
       3, 0},
      {"a line across the patch",
       with_lines(holed_grid(2, 2), {{{0, 2, 0}, {1, 2, 0}, {2, 2, 0}, {4, 3, 0}, {5, 3, 0}, {6, 3, 0}}}), 1, 0, 0, 1,
       0, 0, 0, 0, 3, 0},
      {"a line along a dislocated rim", with_lines(dislocated_grid(), {row(0, 8, 3)}), 1, 0, 1, 0, 2, 0, 0, 0, 4, 0},
      {"a line ending on the rim", with_lines(holed_grid(2, 2), {row(0, 2, 2)}), 1, 0, 0, 0, 0, 1, 0, 0, 0, 3},
      {"lines meeting on the rim", with_lines(holed_grid(2, 2), {row(0, 6, 2), {{3, 0, 0}, {3, 1, 0}, {3, 2, 0}}}), 1,
       0, 0, 0, 0, 1, 0, 0, 0, 3},
  });
}

}  // namespace
