#include "extract/collapse_quads.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using tolv::dmat;
using tolv::idmat;
using tolv::morse::collapse_region_diagonals;

// A 4 x 4 grid of unit quads (vertex (i, j) is id 5 j + i) whose centre
// vertex (2, 2) is split into a above it and b below it, the quad a-y-b-x
// (x = (3, 2), y = (1, 2)) put between them: a and b have three quads, x and
// y five. The split quad is the last column.
struct split_grid {
  dmat QV;
  idmat Q, QF;
  std::size_t a = 25, b = 12, split_quad = 0;

  explicit split_grid(double b_x = 2.0)
  {
    std::vector<double> v;
    for (int j = 0; j < 5; ++j)
      for (int i = 0; i < 5; ++i) v.insert(v.end(), {double(i), double(j), 0.0});
    v[3 * b] = b_x;  // b reuses the centre's id
    v[3 * b + 1] = 1.7;
    v.insert(v.end(), {2.0, 2.3, 0.0});  // a
    std::vector<std::size_t> q;
    for (int j = 0; j < 4; ++j)
      for (int i = 0; i < 4; ++i) {
        std::size_t c[4] = {std::size_t(5 * j + i), std::size_t(5 * j + i + 1), std::size_t(5 * (j + 1) + i + 1),
                            std::size_t(5 * (j + 1) + i)};
        if (j == 2)  // the two quads above the centre take a
          for (std::size_t& k : c)
            if (k == b) k = a;
        q.insert(q.end(), c, c + 4);
      }
    q.insert(q.end(), {a, 11, b, 13});
    QV.resize(v.size(), 1);
    std::copy(v.begin(), v.end(), QV.data());
    Q.resize(4, q.size() / 4);
    std::copy(q.begin(), q.end(), Q.data());
    split_quad = Q.cols() - 1;
  }
};

std::map<std::size_t, int> interior_valences(const idmat& Q, std::size_t nv)
{
  std::vector<int> n(nv, 0);
  for (long k = 0; k < Q.size(); ++k) ++n[Q(k)];
  std::map<std::size_t, int> histogram;
  for (std::size_t v = 0; v < nv; ++v) ++histogram[n[v]];
  return histogram;
}

TEST(CollapseRegionDiagonals, ThreeFiveThreeFiveQuadBecomesRegular)
{
  split_grid g;
  ASSERT_EQ(collapse_region_diagonals(g.QV, g.Q, g.QF, 0), 1u);
  EXPECT_EQ(g.Q.cols(), 16);
  ASSERT_EQ(g.QV.size(), 3 * 25);
  // 4 corners of one quad, 12 border vertices of two, 9 interior of four.
  EXPECT_EQ(interior_valences(g.Q, 25), (std::map<std::size_t, int>{{1, 4}, {2, 12}, {4, 9}}));
  bool centre = false;
  for (std::size_t v = 0; v < 25; ++v)
    centre = centre || (g.QV(3 * v) == 2.0 && g.QV(3 * v + 1) == 2.0);
  EXPECT_TRUE(centre) << "the joined vertex lies at the middle of a and b";
}

TEST(CollapseRegionDiagonals, KeepsWhatItMustNotTouch)
{
  struct keep_case {
    std::string name;
    std::size_t first;   // quads before it are regular
    bool feature_at_a;   // a feature edge a - (2, 3)
    double b_x;          // b moved far right puts the joined vertex beyond x
  };
  const keep_case cases[] = {
      {"the split quad is regular", 17, false, 2.0},
      {"a is on a feature line", 0, true, 2.0},
      {"the joined vertex would fold a quad", 0, false, 4.8},
  };
  for (const keep_case& c : cases) {
    split_grid g(c.b_x);
    if (c.feature_at_a) {
      g.QF.resize(2, 1);
      g.QF(0) = g.a;
      g.QF(1) = 17;
    }
    const std::vector<double> V(g.QV.begin(), g.QV.end());
    const std::vector<std::size_t> Q(g.Q.begin(), g.Q.end()), QF(g.QF.begin(), g.QF.end());
    EXPECT_EQ(collapse_region_diagonals(g.QV, g.Q, g.QF, c.first), 0u) << c.name;
    EXPECT_EQ(std::vector<double>(g.QV.begin(), g.QV.end()), V) << c.name;
    EXPECT_EQ(std::vector<std::size_t>(g.Q.begin(), g.Q.end()), Q) << c.name;
    EXPECT_EQ(std::vector<std::size_t>(g.QF.begin(), g.QF.end()), QF) << c.name;
  }
}

TEST(CollapseRegionDiagonals, FeatureEdgesFollowTheRenumbering)
{
  split_grid g;
  // A border feature edge from (4, 4) to (3, 4): ids above b shift by one.
  g.QF.resize(2, 1);
  g.QF(0) = 24;
  g.QF(1) = 23;
  ASSERT_EQ(collapse_region_diagonals(g.QV, g.Q, g.QF, 0), 1u);
  for (std::size_t k = 0; k < 2; ++k) {
    EXPECT_EQ(g.QV(3 * g.QF(k)), 4.0 - double(k));
    EXPECT_EQ(g.QV(3 * g.QF(k) + 1), 4.0);
  }
}

}  // namespace
