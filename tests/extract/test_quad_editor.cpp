#include "extract/quad_editor.hpp"
#include "extract/try_memory.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using tolv::dmat;
using tolv::idmat;
using namespace tolv::morse;

// An n x n grid of unit quads in the plane z = 0, vertex (i, j) with id
// (n + 1) j + i, quads counter-clockwise, row by row.
quad_mesh grid(std::size_t n)
{
  quad_mesh m;
  for (std::size_t j = 0; j <= n; ++j)
    for (std::size_t i = 0; i <= n; ++i) m.P.insert(m.P.end(), {double(i), double(j), 0.0});
  for (std::size_t j = 0; j < n; ++j)
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t a = (n + 1) * j + i;
      m.Q.push_back({a, a + 1, a + n + 2, a + n + 1});
    }
  return m;
}

// Twice the signed area of quad f in the plane z = 0.
double twice_area(const quad_mesh& m, const quad_ids& f)
{
  double s = 0;
  for (std::size_t k = 0; k < 4; ++k) {
    const double* a = &m.P[3 * f[k]];
    const double* b = &m.P[3 * f[(k + 1) % 4]];
    s += a[0] * b[1] - a[1] * b[0];
  }
  return s;
}

TEST(QuadEditorOperators, ResplitsTheHexagonOfTwoQuadsAlongEachDiagonal)
{
  // Quads 0 and 1 of a 2 x 1 row share the edge 1-4: quad 0 runs it from its
  // slot 1, quad 1 back from its slot 3.
  quad_mesh m;
  for (int j = 0; j < 2; ++j)
    for (int i = 0; i < 3; ++i) m.P.insert(m.P.end(), {double(i), double(j), 0.0});
  m.Q = {{0, 1, 4, 3}, {1, 2, 5, 4}};
  std::size_t h[6];
  ASSERT_TRUE(quad_pair_hexagon(m.Q[0].data(), 1, m.Q[1].data(), 3, h));
  EXPECT_EQ(std::vector<std::size_t>(h, h + 6), (std::vector<std::size_t>{1, 2, 5, 4, 3, 0}));
  struct split_case {
    std::size_t s, end0, end1;  // the diagonal the two quads share
  };
  for (const split_case& c : {split_case{0, 1, 4}, split_case{1, 2, 3}, split_case{2, 5, 0}}) {
    quad_ids a, b;
    resplit_hexagon(h, c.s, a, b);
    for (const quad_ids& f : {a, b}) {
      EXPECT_NE(std::find(f.begin(), f.end(), c.end0), f.end()) << "diagonal " << c.s;
      EXPECT_NE(std::find(f.begin(), f.end(), c.end1), f.end()) << "diagonal " << c.s;
      EXPECT_GT(twice_area(m, f), 0) << "diagonal " << c.s << " turns a quad over";
    }
    std::vector<std::size_t> all(a.begin(), a.end());
    all.insert(all.end(), b.begin(), b.end());
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    EXPECT_EQ(all.size(), 6u) << "diagonal " << c.s << " leaves a corner of the hexagon out";
  }
  // A second quad that shares two edges with the first repeats a corner.
  const quad_ids folded = {4, 1, 0, 6};
  EXPECT_FALSE(quad_pair_hexagon(m.Q[0].data(), 1, folded.data(), 0, h));
}

TEST(QuadEditorOperators, MergesADoubletOnlyWhenItsQuadsCloseRoundIt)
{
  struct doublet_case {
    const char* name;
    quad_ids f, g;
    bool merges;
  };
  const doublet_case cases[] = {
      {"two quads round v", {0, 1, 2, 3}, {0, 3, 4, 1}, true},
      {"second quad not back to a", {0, 1, 2, 3}, {0, 3, 4, 5}, false},
      {"second quad the wrong way round", {0, 1, 2, 3}, {0, 1, 4, 3}, false},
      {"both quads over one corner", {0, 1, 2, 3}, {0, 3, 2, 1}, false},
  };
  for (const doublet_case& c : cases) {
    quad_ids merged{};
    EXPECT_EQ(merge_doublet(c.f.data(), 0, c.g.data(), 0, merged), c.merges) << c.name;
    if (c.merges) {
      EXPECT_EQ(merged, (quad_ids{1, 2, 3, 4})) << c.name;
    }
  }
  // v at another slot of each quad.
  const quad_ids f = {2, 3, 0, 1}, g = {4, 1, 0, 3};
  quad_ids merged{};
  ASSERT_TRUE(merge_doublet(f.data(), 2, g.data(), 2, merged));
  EXPECT_EQ(merged, (quad_ids{1, 2, 3, 4}));
}

TEST(QuadEditorOperators, CollapsesADiagonalOnlyBetweenEndsSharingJustTheOtherCorners)
{
  EXPECT_EQ(joined_corners(quad_ids{7, 3, 9, 3}.data(), 3, 5), (quad_ids{7, 5, 9, 5}));
  EXPECT_EQ(joined_corners(quad_ids{7, 3, 9, 4}.data(), 8, 5), (quad_ids{7, 3, 9, 4}));
  struct common_case {
    const char* name;
    std::vector<std::size_t> na, nb;
    std::size_t x, y;
    bool only;
  };
  const common_case cases[] = {
      {"just x and y", {1, 2, 5}, {2, 5, 7}, 2, 5, true},
      {"x and y named the other way", {1, 2, 5}, {2, 5, 7}, 5, 2, true},
      {"a third common neighbour", {1, 2, 5, 7}, {2, 5, 7}, 2, 5, false},
      {"y missing", {1, 2}, {2, 5, 7}, 2, 5, false},
      {"another vertex in place of x", {1, 3, 5}, {3, 5, 7}, 2, 5, false},
      {"no neighbours", {}, {}, 2, 5, false},
  };
  for (const common_case& c : cases) EXPECT_EQ(only_common_neighbours(c.na, c.nb, c.x, c.y), c.only) << c.name;
}

TEST(QuadEditorMeasures, BothMeasuresAgreeAndSeeFoldsAndCollapsedSides)
{
  struct measure_case {
    const char* name;
    std::vector<double> p;  // four corners
    double low, high;       // bounds of the scaled Jacobian
    double move;            // expected move quality, or NaN to equal the measure
  };
  const double same = std::nan("");
  const measure_case cases[] = {
      {"unit square", {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, 1, 1, same},
      {"rhombus of 45 degrees", {0, 0, 0, 1, 0, 0, 2, 1, 0, 1, 1, 0}, 0.70, 0.71, same},
      {"a reflex corner", {0, 0, 0, 2, 0, 0, 0.5, 0.5, 0, 0, 2, 0}, -1, -0.01, same},
      {"a side of no length", {0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 1, 0}, 0, 0, -1},
  };
  const std::size_t ids[4] = {0, 1, 2, 3};
  for (const measure_case& c : cases) {
    const double axes = quad_jacobian(c.p.data(), ids, jacobian_measure::principal_axes);
    const double diagonals = quad_jacobian(c.p.data(), ids, jacobian_measure::diagonals);
    EXPECT_GE(diagonals, c.low) << c.name;
    EXPECT_LE(diagonals, c.high) << c.name;
    EXPECT_NEAR(axes, diagonals, 1e-12) << c.name;
    EXPECT_EQ(move_quality(c.p.data(), ids), std::isnan(c.move) ? diagonals : c.move) << c.name;
  }
}

TEST(QuadEditorGuards, TakeOnlyMovesAndEditsThatMakeNoQuadWorse)
{
  // The centre of a 2 x 2 grid tried at its own place, pushed over its
  // neighbour to the right (folding two quads) and onto it.
  quad_mesh m = grid(2);
  const std::size_t quads[4] = {0, 1, 2, 3};
  const double centre[3] = {1, 1, 0}, over[3] = {2.5, 1, 0}, onto[3] = {2, 1, 0};
  const fan_quality here = fan_quality_at(m, quads, 4, 4, centre, 1e-9, 0.1);
  const fan_quality folded = fan_quality_at(m, quads, 4, 4, over, 1e-9, 0.1);
  const fan_quality merged = fan_quality_at(m, quads, 4, 4, onto, 1e-9, 0.1);
  EXPECT_EQ(m.P, grid(2).P) << "a trial place leaves the vertex where it was";
  EXPECT_DOUBLE_EQ(here.low, 1);
  EXPECT_EQ(here.folded, 0);
  EXPECT_DOUBLE_EQ(here.soft, 16 * 0.1);
  EXPECT_EQ(folded.folded, 2);
  EXPECT_LT(folded.low, 0);
  EXPECT_EQ(merged.low, -1) << "a side of no length is the worst place";
  EXPECT_EQ(merged.folded, 2);

  struct move_case {
    const char* name;
    fan_quality trial;
    int folded_before;
    double best_low, best_soft;
    bool taken;
  };
  const move_case moves[] = {
      {"raises the smallest", {0.5, 0, 0}, 0, 0.4, 1, true},
      {"raises it by less than the tolerance", {0.4 + 1e-10, 0, 2}, 0, 0.4, 1, true},
      {"keeps it and raises the capped sum", {0.4, 0, 1.1}, 0, 0.4, 1, true},
      {"keeps it and the sum", {0.4, 0, 1}, 0, 0.4, 1, false},
      {"folds one more quad", {0.5, 1, 2}, 0, -0.2, 1, false},
      {"lowers the smallest", {0.3, 0, 2}, 0, 0.4, 1, false},
  };
  for (const move_case& c : moves)
    EXPECT_EQ(move_raises(c.trial, c.folded_before, c.best_low, c.best_soft), c.taken) << c.name;

  struct edit_case {
    const char* name;
    quad_quality before, after;
    bool kept;
  };
  const edit_case edits[] = {
      {"better everywhere", {0.5, 0.7, false}, {0.6, 0.8, false}, true},
      {"a lower mean", {0.5, 0.7, false}, {0.6, 0.65, false}, false},
      {"a lower worst", {0.5, 0.7, false}, {0.4, 0.9, false}, false},
      {"stopped below the bar", {0.5, 0.7, false}, {1, 1, true}, false},
      {"a folded quad made flat", {-0.2, 0.5, false}, {0, 0.6, false}, true},
      {"a sound worst made flat", {0, 0.5, false}, {0, 0.6, false}, true},
      {"a positive worst made zero", {0.1, 0.5, false}, {0, 0.6, false}, false},
  };
  for (const edit_case& c : edits) EXPECT_EQ(keeps_quality(c.before, c.after), c.kept) << c.name;
}

// How the editor sees the vertices of feature lines on a 6 x 6 grid (vertex
// (i, j) has id 7 j + i): a line along row 2 from the boundary at (0, 2) to a
// free end at (2, 2), and three lines meeting at (4, 4).
TEST(QuadEditorClasses, FreeLineEndsTakeQuadsMeetingPointsDoNot)
{
  quad_mesh m = grid(6);
  const std::size_t edges[5][2] = {{14, 15}, {15, 16}, {32, 33}, {32, 31}, {32, 39}};
  idmat QF(2, 5);
  for (long k = 0; k < 5; ++k) QF(0, k) = edges[k][0], QF(1, k) = edges[k][1];
  const quad_editor e(m, QF);
  struct vertex_case {
    std::string name;
    std::size_t v;
    bool locked, rim, on_line;
  };
  const vertex_case cases[] = {
      {"a free end inside the surface", 16, false, true, false},
      {"the free end of a line from a meeting point", 39, false, true, false},
      {"inside a line", 15, false, true, true},
      {"a line's end on the boundary", 14, true, false, false},
      {"a meeting point of three lines", 32, true, false, false},
      {"off the lines", 24, false, false, false},
  };
  for (const vertex_case& c : cases) {
    EXPECT_EQ(e.locked(c.v), c.locked) << c.name;
    EXPECT_EQ(e.rim(c.v), c.rim) << c.name;
    EXPECT_EQ(e.on_line(c.v), c.on_line) << c.name;
    if (c.locked) continue;
    // Best at four quads, a quad more or less counted as inside the surface.
    EXPECT_EQ(e.best_valence(c.v), 4) << c.name;
    EXPECT_EQ(e.weighted_defect(c.v), 0) << c.name;
    EXPECT_EQ(e.weighted_defect(c.v, 5), 2) << c.name;
    EXPECT_EQ(e.weighted_defect(c.v, 3), 2) << c.name;
  }
}

TEST(QuadEditorJournal, UndoRestoresQuadsPlacesAndStarsExactly)
{
  quad_mesh m = grid(3);
  const quad_mesh start = m;
  const idmat no_features(2, 0);
  quad_editor e(m, no_features);
  // The inner vertices 5, 6, 9, 10 are free with four quads; the grid's
  // corners lie on the rim, best with one quad.
  for (const std::size_t v : {5, 6, 9, 10}) {
    EXPECT_FALSE(e.locked(v) || e.rim(v));
    EXPECT_EQ(e.valence(v), 4);
    EXPECT_EQ(e.weighted_defect(v), 0);
  }
  EXPECT_TRUE(e.rim(0));
  EXPECT_EQ(e.best_valence(0), 1);
  EXPECT_EQ(e.quad_running(5, 6), 4u);
  EXPECT_EQ(e.quad_running(6, 5), 1u);

  // Quads 4 and 5 (across the edge 6-10) re-split along 9-7, then vertex 9
  // joined to 14 by the collapse of quad 7.
  std::size_t h[6];
  ASSERT_TRUE(quad_pair_hexagon(m.Q[5].data(), 3, m.Q[4].data(), 1, h));
  quad_edit split;
  split.quads[0] = 5;
  split.quads[1] = 4;
  resplit_hexagon(h, 1, split.corners[0], split.corners[1]);
  const std::size_t mark = e.mark();
  e.apply(split);
  EXPECT_EQ(e.valence(6), 3);
  EXPECT_EQ(e.valence(10), 3);
  EXPECT_TRUE(e.joined(h[1], h[4]));
  quad_edit collapse;
  collapse.dropped = 7;
  collapse.from = 9;
  collapse.to = 14;
  e.apply(collapse);
  EXPECT_EQ(e.valence(9), 0);
  EXPECT_FALSE(e.alive()[7]);
  EXPECT_DOUBLE_EQ(m.P[3 * 14], 1.5);  // moved to the middle of 9 and 14
  EXPECT_DOUBLE_EQ(m.P[3 * 14 + 1], 2.5);

  e.undo(mark);
  EXPECT_EQ(m.Q, start.Q);
  EXPECT_EQ(m.P, start.P);
  EXPECT_TRUE(std::all_of(e.alive().begin(), e.alive().end(), [](char a) { return a != 0; }));
  const quad_editor fresh(m, no_features);
  for (std::size_t v = 0; v < m.nv(); ++v) EXPECT_EQ(e.quads_at(v), fresh.quads_at(v)) << "vertex " << v;
  const quad_quality q = e.quality_at({5, 6, 9, 10});
  EXPECT_DOUBLE_EQ(q.worst, 1);
  EXPECT_DOUBLE_EQ(q.mean, 1);
}

TEST(QuadEditorJournal, QualityBarStopsAtAWorseQuadAndRelaxKeepsTheVertexInItsPlane)
{
  quad_mesh m = grid(2);
  const idmat no_features(2, 0);
  quad_editor e(m, no_features);
  const quad_quality square = e.quality_at({4});
  const std::size_t mark = e.mark();
  const double off[3] = {1.6, 1.3, 0.0};
  e.place(4, off);
  const quad_quality measured = e.quality_at({4});
  EXPECT_LT(measured.worst, 1);
  EXPECT_FALSE(measured.below);
  EXPECT_TRUE(e.quality_at({4}, &square).below);
  e.relax({4});
  EXPECT_NEAR(m.P[12], 1, 1e-9);
  EXPECT_NEAR(m.P[13], 1, 1e-9);
  EXPECT_EQ(m.P[14], 0);
  EXPECT_NEAR(e.quality_at({4}).worst, 1, 1e-9);
  e.undo(mark);
  EXPECT_EQ(m.P, grid(2).P);
}

TEST(QuadEditorJournal, UndoBringsBackTheMeasuresOfTheStateAtItsMark)
{
  // Nested trials: the inner undo must give the measures of the outer
  // trial's state, not of the committed one, and the outer undo those of
  // the committed state; each as a fresh editor measures the same places.
  const idmat no_features(2, 0);
  const double off[3] = {1.6, 1.3, 0.0}, further[3] = {0.5, 1.7, 0.0};
  for (const bool relax_inside : {false, true}) {
    quad_mesh m = grid(2);
    quad_editor e(m, no_features);
    const quad_quality square = e.quality_at({4});
    const std::size_t outer = e.mark();
    e.place(4, off);
    const quad_quality moved = e.quality_at({4});
    const std::size_t inner = e.mark();
    if (relax_inside)
      e.relax({4});
    else
      e.place(4, further);
    EXPECT_NE(e.quality_at({4}).mean, moved.mean) << relax_inside;
    e.undo(inner);
    const quad_quality back = e.quality_at({4});
    quad_mesh copy = m;
    const quad_quality fresh = quad_editor(copy, no_features).quality_at({4});
    EXPECT_EQ(back.worst, fresh.worst) << relax_inside;
    EXPECT_EQ(back.mean, fresh.mean) << relax_inside;
    EXPECT_EQ(back.mean, moved.mean) << relax_inside;
    e.undo(outer);
    EXPECT_EQ(e.quality_at({4}).mean, square.mean) << relax_inside;
    EXPECT_EQ(e.quality_at({4}).worst, square.worst) << relax_inside;
  }
}

// The relaxing sweeps as a plain loop: each vertex to the mean of the other
// corners of its quads (in turn from it), less the part along the sum of its
// quads' normals, each the cross product of the diagonals c2 - c0 and c3 - c1.
void plain_relax(quad_mesh& m, const std::vector<std::size_t>& verts, int sweeps)
{
  std::vector<std::size_t> start, star;
  quad_stars(m, start, star);
  for (int sweep = 0; sweep < sweeps; ++sweep)
    for (const std::size_t v : verts) {
      if (start[v] == start[v + 1]) continue;
      double s[3] = {0, 0, 0}, n[3] = {0, 0, 0};
      for (std::size_t i = start[v]; i < start[v + 1]; ++i) {
        const quad_ids& f = m.Q[star[i]];
        const std::size_t j = corner_slot(f.data(), v);
        for (std::size_t k = 1; k < 4; ++k)
          for (std::size_t r = 0; r < 3; ++r) s[r] += m.P[3 * f[(j + k) % 4] + r];
        double d1[3], d2[3];
        for (std::size_t r = 0; r < 3; ++r) {
          d1[r] = m.P[3 * f[2] + r] - m.P[3 * f[0] + r];
          d2[r] = m.P[3 * f[3] + r] - m.P[3 * f[1] + r];
        }
        n[0] += d1[1] * d2[2] - d1[2] * d2[1];
        n[1] += d1[2] * d2[0] - d1[0] * d2[2];
        n[2] += d1[0] * d2[1] - d1[1] * d2[0];
      }
      const double count = 3.0 * double(start[v + 1] - start[v]);
      double d[3];
      for (std::size_t r = 0; r < 3; ++r) d[r] = s[r] / count - m.P[3 * v + r];
      const double nn = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
      if (nn > 0) {
        const double t = (d[0] * n[0] + d[1] * n[1] + d[2] * n[2]) / nn;
        for (std::size_t r = 0; r < 3; ++r) d[r] -= t * n[r];
      }
      for (std::size_t r = 0; r < 3; ++r) m.P[3 * v + r] = m.P[3 * v + r] + d[r];
    }
}

TEST(QuadEditorRelax, GivesThePlainLoopsBitsInRoundsAndAfterAnEdit)
{
  // A 3 x 3 grid bent out of its plane with uneven corners; its four inner
  // vertices relaxed. The edit re-splits quads 4 and 5 across their shared
  // edge 6-10, so that the corners relax gathered before it are stale.
  quad_mesh start = grid(3);
  for (std::size_t k = 0; k < start.P.size(); ++k) start.P[k] += 0.15 * std::sin(7.0 * double(k) + 1.0);
  quad_edit resplit;
  resplit.quads[0] = 4;
  resplit.quads[1] = 5;
  std::size_t h[6];
  ASSERT_TRUE(quad_pair_hexagon(start.Q[4].data(), 1, start.Q[5].data(), 3, h));
  resplit_hexagon(h, 1, resplit.corners[0], resplit.corners[1]);
  const std::vector<std::size_t> inner = {5, 6, 9, 10};
  const idmat no_features(2, 0);
  struct relax_case {
    const char* name;
    std::vector<int> steps;  // rounds of relax in turn; 0: the edit
  };
  for (const relax_case& c : {relax_case{"one round", {1}}, relax_case{"three rounds at once", {3}},
                              relax_case{"two calls on one gather", {1, 2}}, relax_case{"an edit between", {1, 0, 1}},
                              relax_case{"after an edit", {0, 2}}}) {
    quad_mesh m = start, plain = start;
    quad_editor e(m, no_features);
    const std::size_t mark = e.mark();
    for (const int rounds : c.steps) {
      if (rounds == 0) {
        e.apply(resplit);
        plain.Q[4] = resplit.corners[0];
        plain.Q[5] = resplit.corners[1];
        continue;
      }
      e.relax(inner, rounds);
      plain_relax(plain, inner, 8 * rounds);
    }
    EXPECT_EQ(m.Q, plain.Q) << c.name;
    for (std::size_t k = 0; k < m.P.size(); ++k) EXPECT_EQ(m.P[k], plain.P[k]) << c.name << ", coordinate " << k;
    e.undo(mark);
    EXPECT_EQ(m.P, start.P) << c.name;
    EXPECT_EQ(m.Q, start.Q) << c.name;
  }
}

// The re-split of grid quads a and b across their shared side (a's side 1,
// b's side 3) and the edit that puts their corners back.
void resplit_and_back(const quad_mesh& m, std::size_t a, std::size_t b, quad_edit& resplit, quad_edit& back)
{
  std::size_t h[6];
  ASSERT_TRUE(quad_pair_hexagon(m.Q[a].data(), 1, m.Q[b].data(), 3, h));
  resplit.quads[0] = back.quads[0] = a;
  resplit.quads[1] = back.quads[1] = b;
  resplit_hexagon(h, 1, resplit.corners[0], resplit.corners[1]);
  back.corners[0] = m.Q[a];
  back.corners[1] = m.Q[b];
}

TEST(QuadEditorJournal, ChangesSinceAMarkNameTheStateNotTheEdits)
{
  // On a 3 x 3 grid: the re-split of quads 4 and 5 across their edge 6-10
  // (and the one that takes it back), a move of vertex 15 (and back), and
  // the collapse of quad 0 from corner 0 onto 5, which moves 5.
  const quad_mesh start = grid(3);
  const idmat no_features(2, 0);
  quad_edit resplit, back;
  resplit_and_back(start, 4, 5, resplit, back);
  quad_edit collapse;
  collapse.dropped = 0;
  collapse.from = 0;
  collapse.to = 5;
  const double away[3] = {3.5, 3.25, 0.5}, home[3] = {3, 3, 0};
  // Each step: 'r' re-split, 'b' back, 'm' move 15, 'h' 15 home, 'c' collapse.
  auto changes = [&](const std::string& steps, std::vector<std::size_t>& ids, std::vector<double>& places) {
    quad_mesh m = start;
    quad_editor e(m, no_features);
    const std::size_t mark = e.mark();
    for (const char step : steps) {
      if (step == 'r') e.apply(resplit);
      if (step == 'b') e.apply(back);
      if (step == 'm') e.place(15, away);
      if (step == 'h') e.place(15, home);
      if (step == 'c') e.apply(collapse);
    }
    e.changes_since(mark, ids, places);
  };
  struct same_case {
    const char *a, *b;
  };
  for (const same_case& c : {same_case{"rm", "mr"}, same_case{"rbm", "m"}, same_case{"", "rb"},
                             same_case{"mh", "rbrbmh"}, same_case{"rc", "cr"}}) {
    std::vector<std::size_t> ids_a, ids_b;
    std::vector<double> places_a, places_b;
    changes(c.a, ids_a, places_a);
    changes(c.b, ids_b, places_b);
    EXPECT_EQ(ids_a, ids_b) << c.a << " against " << c.b;
    EXPECT_EQ(places_a, places_b) << c.a << " against " << c.b;
  }
  std::vector<std::size_t> ids;
  std::vector<double> places;
  changes("", ids, places);
  EXPECT_EQ(ids, std::vector<std::size_t>{0});
  EXPECT_TRUE(places.empty());
  changes("rm", ids, places);
  EXPECT_EQ(ids, (std::vector<std::size_t>{2, 4, 1, resplit.corners[0][0], resplit.corners[0][1], resplit.corners[0][2],
                                           resplit.corners[0][3], 5, 1, resplit.corners[1][0], resplit.corners[1][1],
                                           resplit.corners[1][2], resplit.corners[1][3], 15}));
  EXPECT_EQ(places, std::vector<double>(away, away + 3));
  // The collapse drops quad 0 (no other quad has corner 0) and moves 5 to
  // the middle of 0 and 5.
  changes("c", ids, places);
  EXPECT_EQ(ids, (std::vector<std::size_t>{1, 0, 0, 0, 1, 5, 4, 5}));
  EXPECT_EQ(places, (std::vector<double>{0.5, 0.5, 0}));
}

TEST(RefusedStates, AnswerAgainUntilACommitTouchesTheQuadsMeasured)
{
  // On a 4 x 4 grid a try re-splits quads 5 and 6 across their edge 7-12 and
  // measures round `at`; vertex 24 is a corner of no quad there, 7 is.
  quad_mesh m = grid(4);
  const idmat no_features(2, 0);
  quad_editor e(m, no_features);
  quad_edit resplit, back;
  resplit_and_back(m, 5, 6, resplit, back);
  const std::vector<std::size_t> at = {6, 7, 8, 11, 12, 13};
  refused_states refused;
  // The answer found for the state the edits leave (flags 0), the try undone.
  auto found = [&](std::vector<const quad_edit*> edits, std::size_t flags = 0) {
    const std::size_t touched = e.last_touch(at), mark = e.mark();
    for (const quad_edit* c : edits) e.apply(*c);
    const try_refusal* r = refused.find(e, mark, at, touched, flags);
    e.undo(mark);
    return r;
  };
  auto commit_move = [&](std::size_t v) {
    const double p[3] = {e.position(v)[0] + 0.125, e.position(v)[1], 0};
    e.place(v, p);
    e.forget();
  };
  ASSERT_EQ(found({&resplit}), nullptr);
  try_refusal r;
  r.cancellings_off = 3;
  refused.remember(r);
  ASSERT_NE(found({&resplit}), nullptr);
  EXPECT_EQ(found({&resplit})->cancellings_off, 3u);
  EXPECT_NE(found({&resplit, &back, &resplit}), nullptr) << "the same state by other edits";
  EXPECT_EQ(found({&resplit}, 1), nullptr) << "other bars";
  EXPECT_EQ(found({}), nullptr) << "another state";
  commit_move(24);
  EXPECT_NE(found({&resplit}), nullptr) << "after a commit elsewhere";
  commit_move(7);
  EXPECT_EQ(found({&resplit}), nullptr) << "after a commit that moved a corner measured";
}

TEST(QuadMeshStorage, StoresTheLiveQuadsWithTheirVerticesRenumbered)
{
  const quad_mesh m = grid(2);
  std::vector<std::size_t> start, star;
  quad_stars(m, start, star);
  EXPECT_EQ(std::vector<std::size_t>(star.begin() + start[4], star.begin() + start[5]),
            (std::vector<std::size_t>{0, 1, 2, 3}));
  dmat QV;
  idmat Q, QF(2, 1);
  QF(0) = 4;
  QF(1) = 5;
  // Only quad 3 (vertices 4, 5, 8, 7) lives.
  store_live_quads(m, {0, 0, 0, 1}, QV, Q, QF);
  ASSERT_EQ(Q.size(), 4);
  EXPECT_EQ(std::vector<std::size_t>(Q.data(), Q.data() + 4), (std::vector<std::size_t>{0, 1, 3, 2}));
  ASSERT_EQ(QV.size(), 12);
  EXPECT_EQ(QV(3 * 2), 1);  // vertex 7, now 2, at (1, 2)
  EXPECT_EQ(QV(3 * 2 + 1), 2);
  EXPECT_EQ(QF(0), 0u);
  EXPECT_EQ(QF(1), 1u);
  quad_mesh dropped = m;
  drop_quads(dropped, {1, 0, 1, 0});
  EXPECT_EQ(dropped.Q, (std::vector<quad_ids>{m.Q[1], m.Q[3]}));
}

}  // namespace
