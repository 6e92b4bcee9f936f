#include "extract/collapse_quads.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/support/quad_check.hpp"

namespace {

using tolv::dmat;
using tolv::idmat;
using tolv::morse::cancel_irregular_pairs;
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
  for (std::size_t v = 0; v < 25; ++v) centre = centre || (g.QV(3 * v) == 2.0 && g.QV(3 * v + 1) == 2.0);
  EXPECT_TRUE(centre) << "the joined vertex lies at the middle of a and b";
}

TEST(CollapseRegionDiagonals, KeepsWhatItMustNotTouch)
{
  struct keep_case {
    std::string name;
    std::size_t first;  // quads before it are regular
    bool feature_at_a;  // a feature edge a - (2, 3)
    double b_x;         // b moved far right puts the joined vertex beyond x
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

// An n x n grid of unit quads in z = 0, vertex (i, j) with id (n + 1) j + i,
// every quad counter-clockwise.
struct grid {
  std::size_t n;
  dmat QV;
  idmat Q, QF;

  explicit grid(std::size_t n_) : n(n_)
  {
    QV.resize(3 * (n + 1) * (n + 1), 1);
    for (std::size_t j = 0; j <= n; ++j)
      for (std::size_t i = 0; i <= n; ++i) {
        QV(3 * id(i, j)) = double(i);
        QV(3 * id(i, j) + 1) = double(j);
        QV(3 * id(i, j) + 2) = 0.0;
      }
    Q.resize(4, n * n);
    for (std::size_t j = 0; j < n; ++j)
      for (std::size_t i = 0; i < n; ++i) {
        const std::size_t c[4] = {id(i, j), id(i + 1, j), id(i + 1, j + 1), id(i, j + 1)};
        std::copy(c, c + 4, &Q(0, j * n + i));
      }
  }
  std::size_t id(std::size_t i, std::size_t j) const { return (n + 1) * j + i; }

  // Feature lines along `count` rows from `row` on, across the whole grid.
  void lines_along_rows(std::size_t row, std::size_t count = 1)
  {
    QF.resize(2, count * n);
    for (std::size_t l = 0; l < count; ++l)
      for (std::size_t i = 0; i < n; ++i) {
        QF(0, l * n + i) = id(i, row + l);
        QF(1, l * n + i) = id(i + 1, row + l);
      }
  }

  // Re-splits the two quads at the edge u-w along the diagonal of their
  // hexagon u y1 y2 w x1 x2 that starts `step` (1 or 2) after u.
  void resplit(std::size_t u, std::size_t w, std::size_t step)
  {
    long q1 = -1, q2 = -1;
    std::size_t j1 = 0, j2 = 0;
    for (long q = 0; q < Q.cols(); ++q)
      for (std::size_t j = 0; j < 4; ++j) {
        if (Q(j, q) == u && Q((j + 1) % 4, q) == w) q1 = q, j1 = j;
        if (Q(j, q) == w && Q((j + 1) % 4, q) == u) q2 = q, j2 = j;
      }
    ASSERT_TRUE(q1 >= 0 && q2 >= 0);
    const std::size_t h[6] = {u, Q((j2 + 2) % 4, q2), Q((j2 + 3) % 4, q2), w, Q((j1 + 2) % 4, q1), Q((j1 + 3) % 4, q1)};
    for (std::size_t j = 0; j < 4; ++j) {
      Q(j, q1) = h[(step + j) % 6];
      Q(j, q2) = h[(step + 3 + j) % 6];
    }
  }
  // Vertex (i, j) hands its two quads below to a new vertex at (i, j - 0.3),
  // and a quad (i, j) (i - 1, j) new (i + 1, j) fills the gap: it is flat at
  // (i, j), which is left with three quads and the new vertex with three,
  // (i - 1, j) and (i + 1, j) with five.
  void pull_below(std::size_t i, std::size_t j)
  {
    const std::size_t v = id(i, j), b = QV.size() / 3;
    std::vector<double> V(QV.begin(), QV.end());
    V.insert(V.end(), {double(i), double(j) - 0.3, 0.0});
    QV.resize(V.size(), 1);
    std::copy(V.begin(), V.end(), QV.data());
    std::vector<std::size_t> F(Q.begin(), Q.end());
    for (const std::size_t q : {(j - 1) * n + i - 1, (j - 1) * n + i})
      for (std::size_t k = 0; k < 4; ++k)
        if (F[4 * q + k] == v) F[4 * q + k] = b;
    F.insert(F.end(), {v, id(i - 1, j), b, id(i + 1, j)});
    Q.resize(4, F.size() / 4);
    std::copy(F.begin(), F.end(), Q.data());
  }
  // Lifts the grid onto the saddle z = s (dx^2 - dy^2), dx and dy the
  // offsets from (i, j) clamped to one step: row j bends by 2 atan(s) at
  // (i, j) and back by half that at its two neighbours, and the quads at
  // (i, j) span more than four right angles (414 degrees at s = 0.55, where
  // the row bends by 58 degrees).
  void lift_saddle(std::size_t i, std::size_t j, double s)
  {
    for (long v = 0; 3 * v < QV.size(); ++v) {
      const double dx = std::clamp(QV(3 * v) - double(i), -1.0, 1.0);
      const double dy = std::clamp(QV(3 * v + 1) - double(j), -1.0, 1.0);
      QV(3 * v + 2) = s * (dx * dx - dy * dy);
    }
  }
  // Splits quad q into two with a new vertex at p joined to its corners 0 and 2.
  void split(std::size_t q, double px, double py)
  {
    const std::size_t v = QV.size() / 3, a = Q(0, q), x = Q(1, q), b = Q(2, q), y = Q(3, q);
    std::vector<double> V(QV.begin(), QV.end());
    V.insert(V.end(), {px, py, 0.0});
    QV.resize(V.size(), 1);
    std::copy(V.begin(), V.end(), QV.data());
    std::vector<std::size_t> F(Q.begin(), Q.end());
    const std::size_t first[4] = {v, a, x, b}, second[4] = {v, b, y, a};
    std::copy(first, first + 4, F.begin() + 4 * q);
    F.insert(F.end(), second, second + 4);
    Q.resize(4, F.size() / 4);
    std::copy(F.begin(), F.end(), Q.data());
  }
};

// The quads that have feature edge e of QF as a side.
std::size_t quads_beside(const idmat& Q, const idmat& QF, long e)
{
  std::size_t sides = 0;
  for (long q = 0; q < Q.cols(); ++q)
    for (std::size_t j = 0; j < 4; ++j) {
      const std::size_t a = Q(j, q), b = Q((j + 1) % 4, q);
      sides += (a == QF(0, e) && b == QF(1, e)) || (a == QF(1, e) && b == QF(0, e));
    }
  return sides;
}

// The lines along `count` rows from `row` on, set up by lines_along_rows,
// are kept: the same feature edges (`QF`, as before the cleanup), their
// vertices where the grid put them, and each edge the side of two quads.
void expect_lines_kept(const grid& g, const idmat& QF, std::size_t row, std::size_t count, const std::string& name)
{
  EXPECT_EQ(std::vector<std::size_t>(g.QF.begin(), g.QF.end()), std::vector<std::size_t>(QF.begin(), QF.end())) << name;
  for (std::size_t l = 0; l < count; ++l)
    for (std::size_t i = 0; i <= g.n; ++i) {
      EXPECT_EQ(g.QV(3 * g.id(i, row + l)), double(i)) << name << ": line vertex " << i;
      EXPECT_EQ(g.QV(3 * g.id(i, row + l) + 1), double(row + l)) << name << ": line vertex " << i;
    }
  for (long e = 0; e < g.QF.cols(); ++e) EXPECT_EQ(quads_beside(g.Q, g.QF, e), 2u) << name << ": feature edge " << e;
}

tess_test::quad_mesh_report check(dmat V, const idmat& Q)
{
  V.resize(3, V.size() / 3);
  return tess_test::check_quad_mesh(V, Q);
}

// Each fixture has its defects put in by hand; the cleanup must take the
// interior back to valence four with no quad folded, the boundary vertices in
// place, and the count of each kind of change as given.
TEST(CancelIrregularPairs, TakesDefectsBackToRegular)
{
  struct fix_case {
    std::string name;
    void (*damage)(grid&);
    std::size_t rotations, collapses, doublets, moved;
  };
  const fix_case cases[] = {
      // u, w of three quads, the new diagonal's ends of five: one re-split.
      {"two 5s across an edge between two 3s", [](grid& g) { g.resplit(g.id(3, 3), g.id(3, 2), 1); }, 1, 0, 0, 0},
      // The same defects handed one step on by a second re-split: no single
      // change lowers them, a zero-gain re-split first moves one back.
      {"a defect one step from its partner",
       [](grid& g) {
         g.resplit(g.id(3, 3), g.id(3, 2), 1);
         g.resplit(g.id(4, 3), g.id(4, 2), 1);
       },
       2, 0, 0, 1},
      {"a vertex of two quads", [](grid& g) { g.split(g.n * 2 + 2, 2.55, 2.45); }, 0, 0, 1, 0},
      // A boundary vertex of one quad and one of three, each beside an
      // interior defect: the boundary vertices take part too.
      {"a re-split at the boundary", [](grid& g) { g.resplit(g.id(3, 1), g.id(3, 0), 1); }, 1, 0, 0, 0},
      {"a re-split at a boundary that is a feature line",
       [](grid& g) {
         g.resplit(g.id(3, 1), g.id(3, 0), 1);
         g.lines_along_rows(0);
       },
       1, 0, 0, 0},
  };
  for (const fix_case& c : cases) {
    grid g(6);
    c.damage(g);
    const grid clean(6);
    const auto damaged = check(g.QV, g.Q);
    ASSERT_TRUE(damaged.error.empty()) << c.name << ": " << damaged.error;
    ASSERT_GT(damaged.irregular_interior, 0u) << c.name;
    const tolv::morse::pair_cleanup done = cancel_irregular_pairs(g.QV, g.Q, g.QF);
    const auto after = check(g.QV, g.Q);
    EXPECT_TRUE(after.error.empty()) << c.name << ": " << after.error;
    EXPECT_EQ(after.irregular_interior, 0u) << c.name << ": " << after.summary();
    EXPECT_EQ(after.quads, 36u) << c.name;
    EXPECT_EQ(after.inverted, 0u) << c.name;
    EXPECT_EQ(done.irregular_before, damaged.irregular_interior) << c.name;
    EXPECT_EQ(done.irregular_after, 0u) << c.name;
    EXPECT_EQ(done.rotations, c.rotations) << c.name;
    EXPECT_EQ(done.collapses, c.collapses) << c.name;
    EXPECT_EQ(done.doublets, c.doublets) << c.name;
    EXPECT_EQ(done.moved_pairs, c.moved) << c.name;
    for (std::size_t i = 0; i <= g.n; ++i)
      for (std::size_t r = 0; r < 3; ++r)
        EXPECT_EQ(g.QV(3 * g.id(i, 0) + r), clean.QV(3 * clean.id(i, 0) + r)) << c.name << ": boundary vertex " << i;
  }
}

// A re-split leaves two 3-5 pairs side by side; each further re-split along
// the row moves one pair a step away. Beyond the four steps the search takes,
// the pair is moved back along its row and cancelled there. Where a second
// chain of re-splits in the row above (the other diagonal) has moved its
// partner's defects on, the pair glided back still needs three re-splits at
// its new place.
TEST(CancelIrregularPairs, MovesAPairAlongItsRowToItsPartner)
{
  struct far_case {
    std::size_t steps;   // re-splits after the first, along row 7
    std::size_t above;   // re-splits along row 8 from column 6, the other diagonal
    std::size_t before;  // irregular vertices they leave
    std::size_t glided;
  };
  const far_case cases[] = {{6, 0, 4, 1}, {9, 0, 4, 1}, {8, 3, 8, 1}};
  for (const far_case& c : cases) {
    grid g(14);
    for (std::size_t i = 0; i <= c.steps; ++i) g.resplit(g.id(3 + i, 7), g.id(3 + i, 6), 1);
    for (std::size_t i = 0; i < c.above; ++i) g.resplit(g.id(6 + i, 8), g.id(6 + i, 7), 2);
    const auto damaged = check(g.QV, g.Q);
    ASSERT_TRUE(damaged.error.empty()) << damaged.error;
    ASSERT_EQ(damaged.irregular_interior, c.before) << c.steps << " steps: " << damaged.summary();
    const tolv::morse::pair_cleanup done = cancel_irregular_pairs(g.QV, g.Q, g.QF);
    const auto after = check(g.QV, g.Q);
    EXPECT_TRUE(after.error.empty()) << after.error;
    EXPECT_EQ(after.irregular_interior, 0u) << c.steps << " steps: " << after.summary();
    EXPECT_EQ(after.quads, 196u);
    EXPECT_EQ(after.inverted, 0u);
    EXPECT_EQ(done.glided_pairs, c.glided) << c.steps << " steps";
  }
}

// The changes tried for one vertex are bounded as asked: a pair beside its
// partner is cancelled by the first re-split tried, under any bound; one that
// only a glide reaches (six steps along its row) needs the tries of a search
// and its glides, and a tighter bound leaves it (with the quads its re-splits
// folded: none folded anew).
TEST(CancelIrregularPairs, TriesForOneVertexAreBoundedAsAsked)
{
  struct tries_case {
    std::size_t steps;  // re-splits after the first, along row 7
    std::size_t tries;  // the bound
    std::size_t left;   // irregular interior vertices after the cleanup
  };
  const tries_case cases[] = {
      {0, 1, 0}, {0, tolv::morse::cleanup_tries, 0}, {6, 1, 4}, {6, 20, 4}, {6, tolv::morse::cleanup_tries, 0}};
  for (const tries_case& c : cases) {
    grid g(14);
    for (std::size_t i = 0; i <= c.steps; ++i) g.resplit(g.id(3 + i, 7), g.id(3 + i, 6), 1);
    const auto damaged = check(g.QV, g.Q);
    ASSERT_EQ(damaged.irregular_interior, 4u);
    const tolv::morse::pair_cleanup done = cancel_irregular_pairs(g.QV, g.Q, g.QF, false, {}, false, true, c.tries);
    const auto after = check(g.QV, g.Q);
    EXPECT_TRUE(after.error.empty()) << after.error;
    EXPECT_EQ(after.irregular_interior, c.left) << c.steps << " steps, " << c.tries << " tries: " << after.summary();
    EXPECT_EQ(done.irregular_after, c.left) << c.steps << " steps, " << c.tries << " tries";
    EXPECT_EQ(after.inverted, c.left > 0 ? damaged.inverted : 0u) << c.steps << " steps, " << c.tries << " tries";
  }
}

TEST(CancelIrregularPairs, CollapsesAThreeFiveThreeFiveQuad)
{
  split_grid g;
  const tolv::morse::pair_cleanup done = cancel_irregular_pairs(g.QV, g.Q, g.QF);
  EXPECT_EQ(done.collapses, 1u);
  EXPECT_EQ(interior_valences(g.Q, g.QV.size() / 3), (std::map<std::size_t, int>{{1, 4}, {2, 12}, {4, 9}}));
}

// A feature line across the grid along row 3, ending on the boundary. The
// vertices inside it take part as the boundary's do (they gain or lose quads
// but never move), so defects at or beside the line are cancelled; no
// feature edge is re-split away. Further re-splits along the row of quads
// beside the line move one 3-5 pair (a vertex of the line and one off it)
// beyond the search's reach: with the glide beside lines asked for, it
// glides back along that row, on its side of the line. With a second line along row 4, the row between the two lines
// holds the pair (one vertex of each line). A vertex of the line whose quads
// below were pulled off it (a flat quad corner on the line, a 3 beside the
// line and two 5s on it) is mended, when joins onto the line are asked for,
// by joining the vertex below to it: the line vertex keeps its place.
// Lifted onto a saddle, the line bends by 58 degrees at (3, 3), whose quads
// then span 414 degrees (five right angles, rounded): a line vertex there is
// still best with four quads, so a defect next to the bend is taken back to
// four, not left as a 5 at the bend.
TEST(CancelIrregularPairs, CancelsDefectsAtAFeatureLine)
{
  struct line_case {
    std::string name;
    std::size_t col, row;  // the damaged edge runs from (col, row) down
    std::size_t steps;     // re-splits along the row after the first
    std::size_t glided;
    std::size_t lines;  // along rows 3 and up
    bool pull = false;  // instead of re-splits, (col, row) has its quads below pulled off
    double lift = 0;    // the grid lifted onto the saddle of lift_saddle(3, 3, lift)
  };
  const line_case cases[] = {
      {"a defect on the line", 3, 3, 0, 0, 1},
      {"a defect beside the line", 3, 2, 0, 0, 1},
      {"a defect on the line, the edge above it damaged", 3, 4, 0, 0, 1},
      {"a pair six steps along the row below the line", 3, 3, 6, 1, 1},
      {"a pair nine steps along the row above the line", 3, 4, 9, 1, 1},
      {"a pair three steps along the row between two lines", 3, 4, 3, 1, 2},
      {"a flat quad corner on the line, a 3 below it", 3, 3, 0, 0, 1, true},
      {"a defect on the line next to a bend", 4, 3, 0, 0, 1, false, 0.55},
      {"a defect on the line next to a bend, the edge above it damaged", 4, 4, 0, 0, 1, false, 0.55},
  };
  for (const line_case& c : cases) {
    grid g(6 + c.steps);
    if (c.pull)
      g.pull_below(c.col, c.row);
    else
      for (std::size_t i = 0; i <= c.steps; ++i) g.resplit(g.id(c.col + i, c.row), g.id(c.col + i, c.row - 1), 1);
    g.lift_saddle(3, 3, c.lift);
    g.lines_along_rows(3, c.lines);
    const idmat QF = g.QF;
    const auto damaged = check(g.QV, g.Q);
    ASSERT_TRUE(damaged.error.empty()) << c.name << ": " << damaged.error;
    ASSERT_GT(damaged.irregular_interior, 0u) << c.name;
    const tolv::morse::pair_cleanup done = cancel_irregular_pairs(g.QV, g.Q, g.QF, c.steps > 0, {}, c.pull);
    const auto after = check(g.QV, g.Q);
    EXPECT_TRUE(after.error.empty()) << c.name << ": " << after.error;
    EXPECT_EQ(after.irregular_interior, 0u) << c.name << ": " << after.summary();
    EXPECT_EQ(after.inverted, 0u) << c.name;
    EXPECT_EQ(done.irregular_after, 0u) << c.name;
    EXPECT_EQ(after.quads, g.n * g.n) << c.name;
    EXPECT_EQ(done.glided_pairs, c.glided) << c.name;
    expect_lines_kept(g, QF, 3, c.lines, c.name);
  }
}

// A line's free end inside the surface is best with four quads, as the
// vertex would be without the line: a defect there, or a pair whose 3 sits
// at the end, is cancelled, the line kept where it was.
TEST(CancelIrregularPairs, CancelsDefectsAtALinesFreeEnd)
{
  struct end_case {
    std::string name;
    std::size_t col, row;  // the damaged edge runs from (col, row) down
  };
  const end_case cases[] = {
      {"a defect at the free end", 3, 3},
      {"a defect beside the free end", 3, 4},
      {"a defect one step past the free end", 4, 3},
  };
  for (const end_case& c : cases) {
    grid g(6);
    g.resplit(g.id(c.col, c.row), g.id(c.col, c.row - 1), 1);
    // A line along row 3 from the boundary at (0, 3) to (3, 3).
    g.QF.resize(2, 3);
    for (std::size_t i = 0; i < 3; ++i) g.QF(0, i) = g.id(i, 3), g.QF(1, i) = g.id(i + 1, 3);
    const idmat QF = g.QF;
    const auto damaged = check(g.QV, g.Q);
    ASSERT_TRUE(damaged.error.empty()) << c.name << ": " << damaged.error;
    ASSERT_GT(damaged.irregular_interior, 0u) << c.name;
    cancel_irregular_pairs(g.QV, g.Q, g.QF);
    const auto after = check(g.QV, g.Q);
    EXPECT_TRUE(after.error.empty()) << c.name << ": " << after.error;
    EXPECT_EQ(after.irregular_interior, 0u) << c.name << ": " << after.summary();
    EXPECT_EQ(after.inverted, 0u) << c.name;
    EXPECT_EQ(after.quads, g.n * g.n) << c.name;
    EXPECT_EQ(std::vector<std::size_t>(g.QF.begin(), g.QF.end()), std::vector<std::size_t>(QF.begin(), QF.end()))
        << c.name;
    for (std::size_t i = 0; i <= 3; ++i) {
      EXPECT_EQ(g.QV(3 * g.id(i, 3)), double(i)) << c.name << ": line vertex " << i;
      EXPECT_EQ(g.QV(3 * g.id(i, 3) + 1), 3.0) << c.name << ": line vertex " << i;
    }
    for (long e = 0; e < g.QF.cols(); ++e) EXPECT_EQ(quads_beside(g.Q, g.QF, e), 2u) << c.name << ": edge " << e;
  }
}

// Where lines meet, the quads are left as they are.
TEST(CancelIrregularPairs, LeavesFeatureDefects)
{
  struct keep_case {
    std::string name;
    std::size_t row;  // the damaged edge runs from (3, row) down
  };
  const keep_case cases[] = {
      {"a defect at a meeting point of three lines", 3},
  };
  for (const keep_case& c : cases) {
    grid g(6);
    g.resplit(g.id(3, c.row), g.id(3, c.row - 1), 1);
    // Lines from (3, row) up, left and right, each to the boundary.
    std::vector<std::size_t> edges;
    for (std::size_t j = c.row; j < g.n; ++j) edges.insert(edges.end(), {g.id(3, j), g.id(3, j + 1)});
    for (std::size_t i = 0; i < g.n; ++i) edges.insert(edges.end(), {g.id(i, c.row), g.id(i + 1, c.row)});
    g.QF.resize(2, static_cast<long>(edges.size() / 2));
    std::copy(edges.begin(), edges.end(), g.QF.data());
    const std::vector<double> V(g.QV.begin(), g.QV.end());
    const std::vector<std::size_t> Q(g.Q.begin(), g.Q.end());
    const tolv::morse::pair_cleanup done = cancel_irregular_pairs(g.QV, g.Q, g.QF);
    EXPECT_EQ(done.rotations + done.collapses + done.doublets, 0u) << c.name;
    EXPECT_EQ(std::vector<double>(g.QV.begin(), g.QV.end()), V) << c.name;
    EXPECT_EQ(std::vector<std::size_t>(g.Q.begin(), g.Q.end()), Q) << c.name;
  }
}

}  // namespace

// A 3-5 pair six steps along its row, in the open or below a feature line:
// only a glide cancels it. A surface check that refuses the glided pair's
// cancelling leaves the quads as they were (the pair stays); one that
// accepts it changes nothing of the result. The check sees the quads round
// the pair's row, before and after, and is asked each question once: the
// refusals counted are those of a cleanup that asks it at every try.
TEST(CancelIrregularPairs, GlidedPairRefusedBySurfaceCheckIsUndone)
{
  struct check_case {
    std::string name;
    bool line;  // a feature line along row 3, the glide beside it
    bool refuse;
  };
  const check_case cases[] = {
      {"in the open, refused", false, true},
      {"in the open, accepted", false, false},
      {"beside a line, refused", true, true},
      {"beside a line, accepted", true, false},
  };
  const auto damaged = [](bool line) {
    grid g(12);
    for (std::size_t i = 0; i <= 6; ++i) g.resplit(g.id(3 + i, 3), g.id(3 + i, 2), 1);
    if (line) g.lines_along_rows(3);
    return g;
  };
  for (const check_case& c : cases) {
    grid g = damaged(c.line);
    const std::vector<double> V(g.QV.begin(), g.QV.end());
    const std::vector<std::size_t> Q(g.Q.begin(), g.Q.end());
    std::size_t calls = 0, quads_seen = 0;
    std::set<std::pair<std::vector<double>, std::vector<double>>> asked;
    const tolv::morse::glide_surface_check check = [&](const std::vector<double>& before,
                                                       const std::vector<double>& after) {
      ++calls;
      asked.emplace(before, after);
      quads_seen = std::max(before.size(), after.size()) / 12;
      return !c.refuse;
    };
    const tolv::morse::pair_cleanup done = cancel_irregular_pairs(g.QV, g.Q, g.QF, c.line, check);
    EXPECT_GT(calls, 0u) << c.name;
    EXPECT_EQ(asked.size(), calls) << c.name << ": a question asked twice";
    EXPECT_GE(quads_seen, 14u) << c.name << ": the quads along the pair's row and round it";
    if (c.refuse) {
      grid every = damaged(c.line);
      std::size_t every_calls = 0;
      const tolv::morse::glide_surface_check count_calls = [&](const std::vector<double>&, const std::vector<double>&) {
        ++every_calls;
        return false;
      };
      const tolv::morse::pair_cleanup measured =
          cancel_irregular_pairs(every.QV, every.Q, every.QF, c.line, count_calls, false, false);
      EXPECT_EQ(measured.glides_off_surface, every_calls) << c.name;
      EXPECT_EQ(done.glided_pairs, 0u) << c.name;
      EXPECT_EQ(done.glides_off_surface, measured.glides_off_surface) << c.name;
      EXPECT_EQ(done.irregular_after, done.irregular_before) << c.name;
      EXPECT_EQ(std::vector<double>(g.QV.begin(), g.QV.end()), V) << c.name;
      EXPECT_EQ(std::vector<std::size_t>(g.Q.begin(), g.Q.end()), Q) << c.name;
      continue;
    }
    grid plain = damaged(c.line);
    cancel_irregular_pairs(plain.QV, plain.Q, plain.QF, c.line);
    EXPECT_EQ(done.glided_pairs, 1u) << c.name;
    EXPECT_EQ(done.glides_off_surface, 0u) << c.name;
    EXPECT_EQ(done.irregular_after, 0u) << c.name;
    EXPECT_EQ(std::vector<double>(g.QV.begin(), g.QV.end()), std::vector<double>(plain.QV.begin(), plain.QV.end()))
        << c.name;
    EXPECT_EQ(std::vector<std::size_t>(g.Q.begin(), g.Q.end()),
              std::vector<std::size_t>(plain.Q.begin(), plain.Q.end()))
        << c.name;
  }
}

// A 4 x 4 grid shaken by up to 0.4 of an edge (a fixed draw), two quads at
// its middle re-split: two 3s and two 5s. Relaxed, the quads of the pair
// cancelled are a little worse on the mean than the damaged ones, so the
// first bar keeps one pair; with a surface check given, the second bar lets
// every defect go when the check accepts, and the check's refusal leaves
// the quads as the first bar left them.
TEST(CancelIrregularPairs, SurfaceCheckedCancellingPassesTheSecondBar)
{
  struct bar_case {
    std::string name;
    bool check, accept;
    std::size_t left;  // irregular interior vertices after
  };
  const bar_case cases[] = {
      {"no check", false, false, 3},
      {"a check that accepts", true, true, 0},
      {"a check that refuses", true, false, 3},
  };
  const auto damaged = [] {
    grid g(4);
    std::mt19937 draw(11527);
    for (std::size_t v = 0; v < 25; ++v)
      for (std::size_t r = 0; r < 2; ++r) g.QV(3 * v + r) += 0.4 * (double(draw()) / 2147483647.5 - 1.0);
    g.resplit(g.id(2, 2), g.id(2, 1), 1);
    return g;
  };
  grid first = damaged();
  const tolv::morse::pair_cleanup plain = cancel_irregular_pairs(first.QV, first.Q, first.QF);
  for (const bar_case& c : cases) {
    grid g = damaged();
    ASSERT_EQ(check(g.QV, g.Q).irregular_interior, 4u);
    // The case's check (none, or always the same answer), counting its calls.
    const auto counting = [&c](std::size_t& calls) -> tolv::morse::glide_surface_check {
      if (!c.check) return {};
      return [&calls, accept = c.accept](const std::vector<double>&, const std::vector<double>&) {
        ++calls;
        return accept;
      };
    };
    std::size_t calls = 0;
    const tolv::morse::pair_cleanup done = cancel_irregular_pairs(g.QV, g.Q, g.QF, false, counting(calls));
    const auto after = check(g.QV, g.Q);
    EXPECT_TRUE(after.error.empty()) << c.name << ": " << after.error;
    EXPECT_EQ(after.irregular_interior, c.left) << c.name << ": " << after.summary();
    // Refusals are counted as a cleanup that asks the check at every try
    // counts them: once a call.
    grid every = damaged();
    std::size_t every_calls = 0;
    cancel_irregular_pairs(every.QV, every.Q, every.QF, false, counting(every_calls), false, false);
    EXPECT_EQ(done.cancelled_on_surface, c.accept ? calls : 0u) << c.name;
    EXPECT_EQ(done.cancellings_off_surface, c.check && !c.accept ? every_calls : 0u) << c.name;
    EXPECT_LE(calls, every_calls) << c.name;
    if (c.check) {
      EXPECT_GT(calls, 0u) << c.name;
    }
    if (c.accept) {
      EXPECT_EQ(after.inverted, 0u) << c.name;
      EXPECT_GE(after.sj_min, 0.3) << c.name;
      continue;
    }
    EXPECT_EQ(std::vector<double>(g.QV.begin(), g.QV.end()), std::vector<double>(first.QV.begin(), first.QV.end()))
        << c.name;
    EXPECT_EQ(std::vector<std::size_t>(g.Q.begin(), g.Q.end()),
              std::vector<std::size_t>(first.Q.begin(), first.Q.end()))
        << c.name;
    EXPECT_EQ(done.rotations, plain.rotations) << c.name;
  }
}

// The tries remembered (the surface check's answers and the states refused,
// across commits elsewhere) give the quads and counts of a cleanup that
// measures every try, on shaken grids whose defects crowd (pairs handed on,
// cancelled from either end, glided beside a line) under a surface check
// whose answer depends on the places it is given; and the check is asked
// less.
TEST(CancelIrregularPairs, RememberedTriesGiveTheQuadsOfMeasuredOnes)
{
  struct memory_case {
    std::string name;
    bool line;     // a feature line along row 4, pairs glide beside it
    double left;   // the check accepts quads whose corners lie left of it on the mean (0: no check)
    double shake;  // of an edge, a fixed draw
  };
  const memory_case cases[] = {
      {"crowded defects, no check", false, 0, 0.3},
      {"crowded defects, checked", false, 4.5, 0.3},
      {"beside a line, checked", true, 3.0, 0.2},
  };
  const auto damaged = [](const memory_case& c) {
    grid g(9);
    std::mt19937 draw(4099);
    for (std::size_t j = 1; j < g.n; ++j)
      for (std::size_t i = 1; i < g.n; ++i)
        for (std::size_t r = 0; r < 2; ++r) g.QV(3 * g.id(i, j) + r) += c.shake * (double(draw()) / 2147483647.5 - 1.0);
    for (std::size_t i = 2; i <= 6; ++i) g.resplit(g.id(i, 3), g.id(i, 2), 1);
    g.resplit(g.id(3, 6), g.id(4, 6), 2);
    g.resplit(g.id(6, 7), g.id(6, 6), 1);
    if (c.line) g.lines_along_rows(4);
    return g;
  };
  for (const memory_case& c : cases) {
    grid kept = damaged(c), measured = damaged(c);
    std::size_t calls[2] = {0, 0};
    const auto surface = [&](std::size_t& n) -> tolv::morse::glide_surface_check {
      if (c.left == 0) return {};
      return [&n, left = c.left](const std::vector<double>&, const std::vector<double>& after) {
        ++n;
        double x = 0;
        for (std::size_t k = 0; k < after.size(); k += 3) x += after[k];
        return x < left * double(after.size() / 3);
      };
    };
    const tolv::morse::pair_cleanup a =
        cancel_irregular_pairs(kept.QV, kept.Q, kept.QF, c.line, surface(calls[0]), c.line, true);
    const tolv::morse::pair_cleanup b =
        cancel_irregular_pairs(measured.QV, measured.Q, measured.QF, c.line, surface(calls[1]), c.line, false);
    EXPECT_GT(a.rotations + a.collapses + a.doublets, 0u) << c.name;
    EXPECT_EQ(std::vector<double>(kept.QV.begin(), kept.QV.end()),
              std::vector<double>(measured.QV.begin(), measured.QV.end()))
        << c.name;
    EXPECT_EQ(std::vector<std::size_t>(kept.Q.begin(), kept.Q.end()),
              std::vector<std::size_t>(measured.Q.begin(), measured.Q.end()))
        << c.name;
    EXPECT_EQ(std::vector<std::size_t>(kept.QF.begin(), kept.QF.end()),
              std::vector<std::size_t>(measured.QF.begin(), measured.QF.end()))
        << c.name;
    const auto counted = [](const tolv::morse::pair_cleanup& d) {
      return std::vector<std::size_t>{d.rotations,
                                      d.collapses,
                                      d.doublets,
                                      d.moved_pairs,
                                      d.glided_pairs,
                                      d.irregular_after,
                                      d.glides_off_surface,
                                      d.cancelled_on_surface,
                                      d.cancellings_off_surface};
    };
    EXPECT_EQ(counted(a), counted(b)) << c.name;
    if (c.left != 0) {
      EXPECT_GT(a.glides_off_surface + a.cancellings_off_surface, 0u) << c.name << ": the check refuses some";
      EXPECT_LT(calls[0], calls[1]) << c.name;
    }
  }
}

namespace {

// Two feature lines, C along y = 0 and A along y = 2, between boundary rows
// at y = -1 and y = 3 (the lines end on the boundary). The strip between
// them is one quad tall but for columns p to r, where a middle row at y = 1
// makes it two. C lacks the vertex at x = p - 1 and A the one at x = r + 1,
// so that a quad each side joins the two parts (a trapezoid and one with
// no edge on one line): the middle row ends in a 3 (M(p), M(r)) beside a 5
// on C (C(p)) on the left and on A (A(r)) on the right, a 3-5 pair and its
// partner r - p quads apart along the strip.
struct parted_strip {
  std::size_t n, p, r;
  dmat QV;
  idmat Q, QF;
  std::map<std::pair<int, std::size_t>, std::size_t> ids;  // (row, x): row -1 E, 0 C, 1 M, 2 A, 3 D
  std::vector<std::size_t> xc, xa;                         // the columns of C and E, of A and D

  parted_strip(std::size_t p_, std::size_t span) : n(p_ + span + 3), p(p_), r(p_ + span)
  {
    std::vector<double> v;
    const auto add = [&](int row, std::size_t x, double at) {
      ids[{row, x}] = v.size() / 3;
      v.insert(v.end(), {at, double(row), 0.0});
    };
    for (std::size_t x = 0; x <= n; ++x) {
      if (x + 1 != p) xc.push_back(x);
      if (x != r + 1) xa.push_back(x);
    }
    for (const std::size_t x : xc)
      for (const int row : {-1, 0}) add(row, x, double(x));
    for (const std::size_t x : xa)
      for (const int row : {2, 3}) add(row, x, double(x));
    for (std::size_t x = p; x <= r; ++x) add(1, x, double(x) + (x == p ? 0.4 : x == r ? -0.4 : 0.0));
    std::vector<std::size_t> q;
    const auto quad = [&](std::pair<int, std::size_t> a, std::pair<int, std::size_t> b, std::pair<int, std::size_t> c,
                          std::pair<int, std::size_t> d) {
      q.insert(q.end(), {ids[a], ids[b], ids[c], ids[d]});
    };
    std::vector<std::size_t> fl;
    for (std::size_t i = 0; i + 1 < xc.size(); ++i) {
      quad({-1, xc[i]}, {-1, xc[i + 1]}, {0, xc[i + 1]}, {0, xc[i]});
      fl.insert(fl.end(), {ids[{0, xc[i]}], ids[{0, xc[i + 1]}]});
    }
    for (std::size_t i = 0; i + 1 < xa.size(); ++i) {
      quad({2, xa[i]}, {2, xa[i + 1]}, {3, xa[i + 1]}, {3, xa[i]});
      fl.insert(fl.end(), {ids[{2, xa[i]}], ids[{2, xa[i + 1]}]});
    }
    for (std::size_t x = 0; x + 2 < p; ++x) quad({0, x}, {0, x + 1}, {2, x + 1}, {2, x});
    quad({0, p - 2}, {0, p}, {2, p - 1}, {2, p - 2});
    quad({0, p}, {1, p}, {2, p}, {2, p - 1});
    for (std::size_t x = p; x < r; ++x) {
      quad({0, x}, {0, x + 1}, {1, x + 1}, {1, x});
      quad({1, x}, {1, x + 1}, {2, x + 1}, {2, x});
    }
    quad({0, r}, {0, r + 1}, {2, r}, {1, r});
    quad({0, r + 1}, {0, r + 2}, {2, r + 2}, {2, r});
    for (std::size_t x = r + 2; x < n; ++x) quad({0, x}, {0, x + 1}, {2, x + 1}, {2, x});
    QV.resize(v.size(), 1);
    std::copy(v.begin(), v.end(), QV.data());
    Q.resize(4, q.size() / 4);
    std::copy(q.begin(), q.end(), Q.data());
    QF.resize(2, fl.size() / 2);
    std::copy(fl.begin(), fl.end(), QF.data());
  }
};

}  // namespace

// The 3-5 pairs at the two ends of a row between two feature lines that
// part by a quad: no re-split moves them (every one would re-split a line
// edge or leave a line vertex with a flat corner), but joining the 3 onto
// the line vertex past it moves the pair one quad along the strip, the row
// one vertex shorter, until the pairs meet and cancel. Without joins onto
// the lines the row stays.
TEST(CancelIrregularPairs, RowBetweenPartingLinesGlidesAway)
{
  struct row_case {
    std::string name;
    std::size_t span;  // quads between the two pairs
    bool joins;
    std::size_t left;  // irregular interior vertices after
  };
  const row_case cases[] = {
      {"pairs four quads apart", 4, true, 0},
      {"pairs nine quads apart", 9, true, 0},
      {"pairs four quads apart, no joins onto lines", 4, false, 4},
  };
  for (const row_case& c : cases) {
    parted_strip s(3, c.span);
    const auto damaged = check(s.QV, s.Q);
    ASSERT_TRUE(damaged.error.empty()) << c.name << ": " << damaged.error;
    ASSERT_EQ(damaged.inverted, 0u) << c.name;
    ASSERT_EQ(damaged.irregular_interior, 4u) << c.name << ": " << damaged.summary();
    const idmat QF = s.QF;
    std::vector<double> line_places;
    for (long k = 0; k < QF.size(); ++k)
      for (std::size_t r = 0; r < 2; ++r) line_places.push_back(s.QV(3 * QF(k) + r));
    const tolv::morse::pair_cleanup done = cancel_irregular_pairs(s.QV, s.Q, s.QF, true, {}, c.joins);
    const auto after = check(s.QV, s.Q);
    EXPECT_TRUE(after.error.empty()) << c.name << ": " << after.error;
    EXPECT_EQ(after.irregular_interior, c.left) << c.name << ": " << after.summary();
    EXPECT_EQ(after.inverted, 0u) << c.name;
    ASSERT_EQ(s.QF.size(), QF.size()) << c.name;
    // Every line edge stays, as the side of two quads, its ends in place.
    std::vector<double> places;
    for (long k = 0; k < s.QF.size(); ++k)
      for (std::size_t r = 0; r < 2; ++r) places.push_back(s.QV(3 * s.QF(k) + r));
    EXPECT_EQ(places, line_places) << c.name;
    for (long e = 0; e < s.QF.cols(); ++e) EXPECT_EQ(quads_beside(s.Q, s.QF, e), 2u) << c.name << ": line edge " << e;
    if (c.left == 0) {
      EXPECT_EQ(done.irregular_after, 0u) << c.name;
      EXPECT_GE(done.glided_pairs, 1u) << c.name;
      // The middle row is gone: the strip is one quad tall, a quad to each
      // edge of A.
      EXPECT_EQ(static_cast<std::size_t>(s.Q.cols()), s.xc.size() - 1 + 2 * (s.xa.size() - 1)) << c.name;
    }
  }
}

// Two re-splits in the row above a feature line (along row 3) leave a line
// vertex with a quad too many above it and a 3 beside it, among other
// defects. No re-split moves that pair; joining the 3 onto the free vertex
// across one of its quads does: the line vertex loses the quad, and the pair,
// now off the line, glides to a partner. Such joins come with the joins onto
// lines; without them one defect more stays. Either way every line edge
// stays the side of two quads, its ends in place, and no quad folds.
TEST(CancelIrregularPairs, PairAtALineGlidesOffByAJoin)
{
  struct join_case {
    std::string name;
    bool joins;
    std::size_t left;  // irregular interior vertices after
  };
  const join_case cases[] = {
      {"joins onto lines", true, 2},
      {"no joins onto lines", false, 3},
  };
  for (const join_case& c : cases) {
    grid g(6);
    g.resplit(g.id(3, 4), g.id(2, 4), 1);
    g.resplit(g.id(1, 4), g.id(2, 4), 1);
    g.lines_along_rows(3);
    const idmat QF = g.QF;
    const auto damaged = check(g.QV, g.Q);
    ASSERT_TRUE(damaged.error.empty()) << c.name << ": " << damaged.error;
    ASSERT_EQ(damaged.irregular_interior, 7u) << c.name << ": " << damaged.summary();
    const tolv::morse::pair_cleanup done = cancel_irregular_pairs(g.QV, g.Q, g.QF, true, {}, c.joins);
    const auto after = check(g.QV, g.Q);
    EXPECT_TRUE(after.error.empty()) << c.name << ": " << after.error;
    EXPECT_EQ(after.irregular_interior, c.left) << c.name << ": " << after.summary();
    EXPECT_EQ(done.irregular_after, c.left) << c.name;
    EXPECT_EQ(after.inverted, 0u) << c.name;
    expect_lines_kept(g, QF, 3, 1, c.name);
  }
}

// A 4 x 4 grid shaken by up to half an edge (fixed draws), two quads at its
// middle re-split: two 3s and two 5s, beside a quad the shaking folded. The
// bars compare the worst quad, so beside that fold the cancelling may fold
// a second quad no worse than it; where the folds left are final, no change
// may leave more folded quads, and the defects are cancelled all the same.
TEST(CancelIrregularPairs, NoMoreFoldsBesideAFoldedQuad)
{
  for (const unsigned seed : {437u, 830u, 2783u}) {
    SCOPED_TRACE(seed);
    const auto damaged = [seed] {
      grid g(4);
      std::mt19937 draw(seed);
      for (std::size_t v = 0; v < 25; ++v)
        for (std::size_t r = 0; r < 2; ++r) g.QV(3 * v + r) += 0.5 * (double(draw()) / 2147483647.5 - 1.0);
      g.resplit(g.id(2, 2), g.id(2, 1), 1);
      return g;
    };
    grid plain = damaged(), kept = damaged();
    const auto before = check(plain.QV, plain.Q);
    ASSERT_EQ(before.inverted, 1u) << before.summary();
    ASSERT_EQ(before.irregular_interior, 4u);
    cancel_irregular_pairs(plain.QV, plain.Q, plain.QF);
    EXPECT_EQ(check(plain.QV, plain.Q).inverted, 2u);
    const tolv::morse::pair_cleanup done =
        cancel_irregular_pairs(kept.QV, kept.Q, kept.QF, false, {}, false, true, tolv::morse::cleanup_tries, true);
    const auto after = check(kept.QV, kept.Q);
    EXPECT_TRUE(after.error.empty()) << after.error;
    EXPECT_EQ(after.inverted, 1u) << after.summary();
    EXPECT_EQ(after.irregular_interior, 0u) << after.summary();
    EXPECT_EQ(done.irregular_after, 0u);
  }
}
