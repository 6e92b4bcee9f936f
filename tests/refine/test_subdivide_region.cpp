#include "refine/subdivide_region.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/refine/refine_fixtures.hpp"
#include "tests/support/capture.hpp"

namespace {

using namespace tolv::morse;
using refine_test::grid;
using tolv::dmat;
using tolv::idmat;

struct region_out {
  dmat verts, frames;
  idmat faces, feature_edges;
  std::vector<size_t> parents;
  std::vector<double> corner_uv;
};

int run(const grid& g, const dmat& frames, const dmat& cut_uv, const idmat& cut_faces, double eps, region_out& out,
        const idmat& feature_edges = idmat(2, 0))
{
  const auto mesh = g.mesh();
  return subdivide_region(*mesh, feature_edges, frames, cut_uv, cut_faces, std::vector<char>(g.faces_num(), 1),
                          out.verts, out.faces, out.parents, out.corner_uv, out.feature_edges, out.frames, eps);
}

// Frames (a x, a y) on the n x n grid with eps 1.2: for a in [0.9, 1] exactly
// the n^2 diagonals measure at least eps, nothing they leave does, and the
// i-th diagonal in ascending key order gets vertex nv + i at its middle.
TEST(SubdivideRegion, GridDiagonalsExactly)
{
  const size_t n = 3;
  const grid g(n);
  dmat cut_uv;
  idmat cut_faces;
  refine_test::zero_cut_mesh(g.faces_num(), cut_uv, cut_faces);
  for (double a : {1.0, 0.9, 1.2}) {
    SCOPED_TRACE(a);
    region_out out;
    // A feature edge on the grid's boundary and one across a diagonal's ends
    // are carried (the latter replaced by its halves).
    idmat fl(2, 2);
    fl(0, 0) = 1, fl(1, 0) = 0;
    fl(0, 1) = g.id(1, 1), fl(1, 1) = g.id(0, 0);
    ASSERT_EQ(run(g, refine_test::scaled_frames(g.faces_num(), a), cut_uv, cut_faces, 1.2, out, fl), 0);
    const size_t splits = a < 1.1 ? n * n : 0;
    const size_t nv = g.verts_num();
    ASSERT_EQ(size_t(out.verts.cols()), nv + splits);
    ASSERT_EQ(size_t(out.faces.cols()), 2 * n * n + 2 * splits);
    EXPECT_EQ(out.parents.size(), size_t(out.faces.cols()));
    EXPECT_EQ(out.corner_uv.size(), 6 * size_t(out.faces.cols()));
    EXPECT_EQ(out.frames.cols(), out.faces.cols());
    for (size_t i = 0; i < splits; ++i) {
      // Square i (row-major) has the i-th smallest diagonal key.
      EXPECT_EQ(out.verts(0, nv + i), (i % n) + 0.5) << i;
      EXPECT_EQ(out.verts(1, nv + i), (i / n) + 0.5) << i;
    }
    for (long j = 0; j < out.frames.cols(); ++j) {
      EXPECT_EQ(out.frames(0, j), a);
      EXPECT_EQ(out.frames(4, j), a);
    }
    // Ascending, smaller id first.
    const std::vector<size_t> expected =
        splits == 0 ? std::vector<size_t>{0, 1, 0, g.id(1, 1)} : std::vector<size_t>{0, 1, 0, nv, g.id(1, 1), nv};
    EXPECT_EQ(out.feature_edges.rows(), 2);
    EXPECT_EQ(std::vector<size_t>(out.feature_edges.begin(), out.feature_edges.end()), expected);
  }
}

// The grid's chart is (x, y), except for the column of squares i = 1, whose
// faces have their own cut vertices with (x + 2, y): a seam along x = 1 and
// x = 2. With frames (0.5 x, 0.5 y) and eps 1.2 everything is split, seam
// edges too: every corner's (u, v) stays its root face's chart, and every
// midpoint on a seam has two (u, v), one per side.
TEST(SubdivideRegion, SeamMidpointsKeepOneValuePerSide)
{
  const size_t n = 3;
  const grid g(n);
  const size_t nv = g.verts_num(), nf = g.faces_num();
  auto shifted = [&](size_t f) { return (f / 2) % n == 1; };
  dmat cut_uv(2, long(2 * nv));
  for (size_t v = 0; v < nv; ++v) {
    cut_uv(0, v) = g.verts[3 * v], cut_uv(1, v) = g.verts[3 * v + 1];
    cut_uv(0, nv + v) = g.verts[3 * v] + 2, cut_uv(1, nv + v) = g.verts[3 * v + 1];
  }
  idmat cut_faces(3, long(nf));
  for (size_t f = 0; f < nf; ++f)
    for (size_t k = 0; k < 3; ++k) cut_faces(k, f) = g.faces[3 * f + k] + (shifted(f) ? nv : 0);

  region_out out;
  ASSERT_EQ(run(g, refine_test::scaled_frames(nf, 0.5), cut_uv, cut_faces, 1.2, out), 0);
  ASSERT_GT(out.faces.cols(), long(4 * nf));
  std::map<size_t, std::set<std::pair<double, double>>> values;
  for (long f = 0; f < out.faces.cols(); ++f)
    for (size_t k = 0; k < 3; ++k) {
      const size_t v = out.faces(k, f);
      const double u = out.corner_uv[6 * f + 2 * k], w = out.corner_uv[6 * f + 2 * k + 1];
      EXPECT_EQ(u, out.verts(0, v) + (shifted(out.parents[f]) ? 2 : 0));
      EXPECT_EQ(w, out.verts(1, v));
      values[v].insert({u, w});
    }
  size_t seam_midpoints = 0;
  for (size_t v = nv; v < size_t(out.verts.cols()); ++v) {
    const double x = out.verts(0, v), y = out.verts(1, v);
    const bool on_seam = (x == 1 || x == 2) && y > 0 && y < n;
    EXPECT_EQ(values[v].size(), on_seam ? 2u : 1u) << v;
    seam_midpoints += on_seam;
  }
  // Each of the 2n seam edges is split once (its halves measure 1).
  EXPECT_EQ(seam_midpoints, 2 * n);
}

// The new edge of a split triangle and the triangle's two old sides at the
// opposite corner are measured and queued only inside the flagged region. A
// flagged face beside an unflagged one, all edges between eps and 2 eps: the
// unflagged face is split once, as the neighbour of the shared edge; its own
// sides are never measured (queuing them would split it further).
TEST(SubdivideRegion, UnflaggedNeighbourSplitOnlyOnce)
{
  const grid g(1);  // faces 0 = (0, 1, 3) and 1 = (0, 3, 2) share the diagonal
  const auto mesh = g.mesh();
  dmat cut_uv;
  idmat cut_faces;
  refine_test::zero_cut_mesh(2, cut_uv, cut_faces);
  region_out out;
  // Sides 1, diagonal 1.41, eps 0.9: halves and medians are shorter.
  ASSERT_EQ(subdivide_region(*mesh, idmat(2, 0), refine_test::scaled_frames(2, 1.0), cut_uv, cut_faces, {1, 0},
                             out.verts, out.faces, out.parents, out.corner_uv, out.feature_edges, out.frames, 0.9),
            0);
  EXPECT_EQ(std::count(out.parents.begin(), out.parents.end(), size_t(1)), 2);
  // Face 0 splits (0, 1), the diagonal, (1, 3) and the median (3, 4) of its
  // first split, which measures 1.12.
  EXPECT_EQ(std::count(out.parents.begin(), out.parents.end(), size_t(0)), 6);
  EXPECT_EQ(out.verts.cols(), 4 + 4);

  // The shared edge is measured with the flagged face's frame alone: with the
  // unflagged face's frames a hundred times longer, an average would put the
  // diagonal (1.41) below eps 1.2; it is split, nothing else is.
  dmat frames = refine_test::scaled_frames(2, 1.0);
  for (size_t i = 0; i < 6; ++i) frames(i, 1) *= 100;
  region_out alone;
  ASSERT_EQ(subdivide_region(*mesh, idmat(2, 0), frames, cut_uv, cut_faces, {1, 0}, alone.verts, alone.faces,
                             alone.parents, alone.corner_uv, alone.feature_edges, alone.frames, 1.2),
            0);
  ASSERT_EQ(alone.verts.cols(), 5);
  EXPECT_EQ(alone.verts(0, 4), 0.5);
  EXPECT_EQ(alone.verts(1, 4), 0.5);
  // (0, 3) is run by face 1, which is split first.
  EXPECT_EQ(alone.parents, (std::vector<size_t>{0, 1, 1, 0}));
}

TEST(SubdivideRegion, RefusesACutMeshThatDoesNotFit)
{
  const grid g(1);
  const auto mesh = g.mesh();
  dmat cut_uv;
  idmat cut_faces;
  refine_test::zero_cut_mesh(2, cut_uv, cut_faces);
  idmat out_of_range = cut_faces;
  out_of_range(2, 1) = 6;
  idmat one_face(3, 1);
  struct row {
    const char* what;
    dmat uv;
    idmat faces;
    std::string message;
  };
  const std::vector<row> rows = {
      {"cut vertex id out of range", cut_uv, out_of_range, "cut vertex 6 is not below 6"},
      {"one cut face short", cut_uv, one_face, "does not fit 2 faces"},
      {"three rows of (u, v)", dmat(3, 6), cut_faces, "does not fit 2 faces"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    region_out out;
    tess_test::output_capture cap;
    EXPECT_EQ(subdivide_region(*mesh, idmat(2, 0), refine_test::scaled_frames(2, 1.0), r.uv, r.faces, {1, 1}, out.verts,
                               out.faces, out.parents, out.corner_uv, out.feature_edges, out.frames, 0.9),
              1);
    EXPECT_NE(cap.err().find(r.message), std::string::npos);
    EXPECT_TRUE(out.corner_uv.empty());
  }
}

struct singular_out {
  std::vector<double> verts;
  std::vector<size_t> faces, feature_pairs, parents, border, outside;
};

int run_singular(const grid& g, const std::vector<char>& flags, double a, double eps, singular_out& out)
{
  std::vector<double> uv(6 * g.faces_num(), 0.0);
  edge_type_map types;
  vert_set feature_verts, corners;
  return refine_singular_region(g.verts, g.faces, std::vector<size_t>{}, uv,
                                refine_test::scaled_frames(g.faces_num(), a), flags, types, feature_verts, corners,
                                out.verts, out.faces, out.feature_pairs, out.parents, out.border, out.outside, eps);
}

// One flagged triangle amid unflagged ones: after refinement its border is
// the chain of refined edges along the triangle's sides, each directed as its
// inner face runs it and paired with the outer face that runs it backwards.
TEST(RefineSingularRegion, BorderOfOneFlaggedTriangle)
{
  const grid g(3);
  const size_t inner = 8;  // the lower triangle of the middle square: (1, 1), (2, 1), (2, 2)
  std::vector<char> flags(g.faces_num(), 0);
  flags[inner] = 1;
  singular_out out;
  ASSERT_EQ(run_singular(g, flags, 0.5, 1.2, out), 0);
  ASSERT_EQ(out.outside.size() * 2, out.border.size());
  ASSERT_GT(out.outside.size(), 3u);

  auto P = [&](size_t v, size_t c) { return out.verts[3 * v + c]; };
  auto runs = [&](size_t f, size_t a, size_t b) {
    for (size_t k = 0; k < 3; ++k)
      if (out.faces[3 * f + k] == a && out.faces[3 * f + (k + 1) % 3] == b) return true;
    return false;
  };
  double perimeter = 0;
  std::map<size_t, size_t> next;
  for (size_t i = 0; i < out.outside.size(); ++i) {
    const size_t a = out.border[2 * i], b = out.border[2 * i + 1], g_out = out.outside[i];
    if (i > 0) {
      EXPECT_LT(std::make_pair(out.border[2 * i - 2], out.border[2 * i - 1]), std::make_pair(a, b));
    }
    EXPECT_NE(out.parents[g_out], inner);
    EXPECT_TRUE(runs(g_out, b, a));
    size_t inner_faces = 0;
    for (size_t f = 0; f < out.parents.size(); ++f) inner_faces += out.parents[f] == inner && runs(f, a, b);
    EXPECT_EQ(inner_faces, 1u);
    perimeter += std::hypot(P(b, 0) - P(a, 0), P(b, 1) - P(a, 1));
    next[a] = b;
  }
  // One closed loop through every border vertex.
  size_t v = next.begin()->first, steps = 0;
  do {
    v = next.at(v);
    ++steps;
  } while (v != next.begin()->first && steps <= next.size());
  EXPECT_EQ(steps, next.size());
  EXPECT_NEAR(perimeter, 2 + std::sqrt(2.0), 1e-12);

  // With every face flagged there is no outside, and the grid's boundary
  // edges have no twin: no border.
  singular_out all;
  ASSERT_EQ(run_singular(g, std::vector<char>(g.faces_num(), 1), 0.5, 1.2, all), 0);
  EXPECT_TRUE(all.border.empty());
  EXPECT_TRUE(all.outside.empty());
}

}  // namespace
