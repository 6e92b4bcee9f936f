// The quad post-processing driver and the program "quad_post".
#include "geometry/mesh_calculate.hpp"
#include "geometry/mesh_quality.hpp"
#include "mesh/mesh_reader_tolv.hpp"
#include "mesh/mesh_writer_tolv.hpp"
#include "mesh/read_feature.hpp"
#include "mesh/write_feature.hpp"
#include "post/quad_post.hpp"
#include "post/surface_projection.hpp"
#include "tests/post/post_fixtures.hpp"
#include "tests/support/capture.hpp"
#include "tests/support/test_support.hpp"
#include "mesh/vec3.hpp"

#include <gtest/gtest.h>
#include <omp.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>
#include <optional>

namespace {

using namespace post_test;

double min_sj(const dmat& V, const idmat& Q)
{
  std::vector<double> sj(Q.size() / 4);
  tolv::mesh::cal_quad_mesh_sj(V, Q, sj);
  return *std::min_element(sj.begin(), sj.end());
}

// Reference: the wave over [0, 1]^2 (20 x 20 cells, two triangles each).
// Quads: a 10 x 10 grid on the wave with its inner vertices displaced.
struct noisy_grid {
  static constexpr std::size_t N = 10;
  dmat TV = grid_points(20, 20, 0.05, wave);
  idmat TF = grid_triangles(20, 20);
  dmat QV = grid_points(N, N, 0.1, wave);
  idmat QF = grid_quads(N, N);

  noisy_grid()
  {
    for (std::size_t j = 1; j < N; ++j)
      for (std::size_t i = 1; i < N; ++i) {
        const std::size_t v = j * (N + 1) + i;
        for (int r = 0; r < 2; ++r) QV(r, v) += 0.035 * std::sin(12.9898 * v + 78.233 * r);
      }
  }
  bool on_boundary(std::size_t v) const
  {
    const std::size_t i = v % (N + 1), j = v / (N + 1);
    return i == 0 || j == 0 || i == N || j == N;
  }
};

// tree: the one to hand the driver over TV, TF; null: it builds its own.
int run_quad_post(std::size_t is_remesh, const dmat& QV, const idmat& QF, const idmat& QFL, const dmat& TV,
                  const idmat& TF, dmat& V, idmat& Q, idmat& FL, tess_test::captured& out,
                  const tolv::morse::surface_projector* tree = nullptr)
{
  return tess_test::capture(
      [&] {
        return tolv::morse::quad_post(is_remesh, 3, 1, QV, QF, QFL, TV, TF, idmat(2, 0), V, Q, FL, true, nullptr, tree);
      },
      out);
}

TEST(QuadPost, NoisyGridKeepsItsQuadsAndBoundaryAndGetsBetter)
{
  const noisy_grid g;
  for (const std::size_t is_remesh : {1u, 0u}) {
    dmat V;
    idmat Q, FL;
    tess_test::captured out;
    ASSERT_EQ(run_quad_post(is_remesh, g.QV, g.QF, idmat(2, 0), g.TV, g.TF, V, Q, FL, out), 0) << out.err;
    EXPECT_NE(out.out.find("-- quad_fl size: 0\n"), std::string::npos);
    EXPECT_EQ(ids_of(Q), ids_of(g.QF));
    ASSERT_EQ(V.cols(), g.QV.cols());
    for (long v = 0; v < V.cols(); ++v) {
      if (!g.on_boundary(v)) continue;
      for (int r = 0; r < 3; ++r) EXPECT_EQ(V(r, v), g.QV(r, v)) << v;
    }
    EXPECT_GT(min_sj(V, Q), min_sj(g.QV, g.QF) + 0.1);
  }
}

TEST(QuadPost, RepairRunsOnlyWhenAsked)
{
  // The grid plus a pair of quads folded around vertex n (no other quad
  // uses it): the repair merges the pair, without it both stay. A bad
  // boundary quad shows that the boundary is not smoothed either way.
  noisy_grid g;
  const std::size_t n = g.QV.cols();
  dmat QV(3, static_cast<long>(n + 5));
  for (long i = 0; i < g.QV.size(); ++i) QV(i) = g.QV(i);
  const std::array<std::array<double, 3>, 5> extra = {
      {{0.5, 0.5, 0.3}, {0.4, 0.5, 0.3}, {0.5, 0.6, 0.3}, {0.6, 0.5, 0.3}, {0.5, 0.4, 0.3}}};
  for (std::size_t k = 0; k < 5; ++k)
    for (int r = 0; r < 3; ++r) QV(r, n + k) = extra[k][r];
  QV(0, 1) = 0.19;  // bottom side, next to vertex 2
  quad_list list = quads_of(g.QF);
  list.push_back({n, n + 1, n + 2, n + 3});
  list.push_back({n, n + 3, n + 4, n + 1});
  const idmat QF = quads(list);
  for (const std::size_t is_remesh : {1u, 0u}) {
    dmat V;
    idmat Q, FL;
    tess_test::captured out;
    ASSERT_EQ(run_quad_post(is_remesh, QV, QF, idmat(2, 0), g.TV, g.TF, V, Q, FL, out), 0) << out.err;
    EXPECT_EQ(Q.cols(), QF.cols() - (is_remesh == 1 ? 1 : 0)) << is_remesh;
    if (is_remesh == 0) {
      EXPECT_EQ(ids_of(Q), ids_of(QF));
    }
    // Only put back onto the boundary curve, not smoothed along it.
    EXPECT_NEAR(V(0, 1), 0.19, 0.01);
    EXPECT_EQ(V(1, 1), 0.0);
  }
}

// A strip of two unit quads (vertices 0..5) with a third quad on the top of
// the first: a tab whose outer corners 6 and 7 no other quad uses. Folded or
// flat, the tab goes and the boundary runs along the side it hung on; a
// sound tab, and a folded quad that is no tab, stay.
TEST(QuadPost, FoldedTabsAtTheBoundaryAreDropped)
{
  struct fixture {
    const char* name;
    std::array<double, 2> a, b;  // corners 6 and 7 of the quad (3, 4, 6, 7)
    bool apart;                  // the quad on its own vertices 8..11, hanging on nothing
    std::size_t dropped;
  };
  const std::vector<fixture> cases = {
      {"folded tab", {0, 2}, {1, 2}, false, 1},
      {"tab with a flat corner", {1, 2}, {0.5, 1.5}, false, 1},
      {"sound tab", {1, 2}, {0, 2}, false, 0},
      {"folded quad hanging on nothing", {0, 2}, {1, 2}, true, 0},
  };
  for (const fixture& c : cases) {
    SCOPED_TRACE(c.name);
    dmat V(3, 12);
    const double xy[12][2] = {{0, 0},           {1, 0},           {2, 0}, {0, 1}, {1, 1},           {2, 1},
                              {c.a[0], c.a[1]}, {c.b[0], c.b[1]}, {0, 1}, {1, 1}, {c.a[0], c.a[1]}, {c.b[0], c.b[1]}};
    for (long v = 0; v < 12; ++v) V(0, v) = xy[v][0], V(1, v) = xy[v][1], V(2, v) = 0;
    const quad tab = c.apart ? quad{8, 9, 10, 11} : quad{3, 4, 6, 7};
    idmat Q = quads({{0, 1, 4, 3}, {1, 2, 5, 4}, tab});
    // Lines along the tab's outer sides and one elsewhere.
    idmat FL(2, 4);
    const unsigned long lines[8] = {tab[1], tab[2], tab[2], tab[3], tab[3], tab[0], 1, 2};
    std::copy(lines, lines + 8, FL.data());
    EXPECT_EQ(tolv::morse::drop_folded_tabs(V, Q, FL), c.dropped);
    if (c.dropped == 0) {
      EXPECT_EQ(Q.cols(), 3);
      EXPECT_EQ(FL.cols(), 4);
      continue;
    }
    EXPECT_EQ(ids_of(Q), ids_of(quads({{0, 1, 4, 3}, {1, 2, 5, 4}})));
    EXPECT_EQ(ids_of(FL), (std::vector<unsigned long>{1, 2, 3, 4}));
  }
  // A folded quad between two others (all its vertices shared) is no tab.
  dmat V(3, 8);
  const double xy[8][2] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {0, 1}, {2, 1}, {1, 1}, {3, 1}};
  for (long v = 0; v < 8; ++v) V(0, v) = xy[v][0], V(1, v) = xy[v][1], V(2, v) = 0;
  idmat Q = quads({{0, 1, 6, 4}, {1, 2, 6, 5}, {2, 3, 7, 5}});
  idmat FL(2, 0);
  EXPECT_EQ(tolv::morse::drop_folded_tabs(V, Q, FL), 0u);
  EXPECT_EQ(Q.cols(), 3);
}

// Real meshes split into three displaced quads per triangle, over the mesh
// itself: the quads stay, the boundary stays on the boundary, every vertex
// ends on the surface, the worst quad gets better.
TEST(QuadPost, RealMeshesSplitIntoQuads)
{
  TESS_REQUIRE_SHARED_DATA(shared);
  for (const char* name : {"bumpy.off", "vase.off", "torus.obj"}) {
    surface tri;
    idmat starts;
    tess_test::captured read;
    tess_test::capture([&] { return tolv::io::mesh_reader::read(shared + "/fields/" + name, tri.V, tri.F, starts); },
                       read);
    ASSERT_EQ(read.code, 0) << name;
    tri.F.resize(3, tri.F.size() / 3);
    const surface quads_in = split_into_quads(tri);
    idmat boundary;
    tess_test::capture([&] { return tolv::mesh::extract_regular_surfmesh_boundary(quads_in.F, 4, boundary); });
    dmat V;
    idmat Q, FL;
    tess_test::captured out;
    ASSERT_EQ(run_quad_post(1, quads_in.V, quads_in.F, idmat(2, 0), tri.V, tri.F, V, Q, FL, out), 0) << name;
    EXPECT_EQ(ids_of(Q), ids_of(quads_in.F)) << name;
    // Boundary vertices are only put back onto the boundary (their start
    // lies up to a tenth of an edge off it); every vertex ends on the surface.
    const tolv::morse::surface_coverage cover = tolv::morse::measure_coverage(tri.V, tri.F, V, Q);
    for (const unsigned long v : boundary) {
      double moved[3];
      tolv::mesh::vec3::sub(&V(0, static_cast<long>(v)), &quads_in.V(0, static_cast<long>(v)), moved);
      ASSERT_LT(tolv::mesh::vec3::norm(moved), 0.4 * cover.mean_edge) << name << " vertex " << v;
    }
    EXPECT_LT(cover.vertex_max, 1e-9 * cover.diagonal) << name;
    EXPECT_TRUE(std::all_of(V.begin(), V.end(), [](double x) { return std::isfinite(x); })) << name;
    // Boundary vertices put back onto a curved rim cost its quads a little
    // (vase: 0.28 where they stayed off the rim at 0.3).
    EXPECT_GT(min_sj(V, Q), 0.25) << name;
    EXPECT_LT(min_sj(quads_in.V, quads_in.F), 0) << name;
  }
}

// A thin torus (radii 1 and 0.25, 96 x 24 vertices) and coarse quads on it:
// nu rings of nv quads around the tube, ring i turned by k i / nu quads, so
// that the rings close up k quads further on. So few quads around a tube put
// a vertex's one-ring average near the tube's axis, and its closest surface
// point can lie on the other side: unguarded smoothing folds quads.
struct twisted_tube {
  dmat TV, QV;
  idmat TF, QF;

  twisted_tube(std::size_t nu, std::size_t nv, std::size_t k)
  {
    const tess_test::mesh_with_field torus = tess_test::torus(96, 24, 1.0, 0.25, 1.0);
    TV = dmat(3, static_cast<long>(torus.nv()));
    std::copy(torus.verts.begin(), torus.verts.end(), TV.begin());
    TF = columns(3, {torus.faces.begin(), torus.faces.end()});
    QV = dmat(3, static_cast<long>(nu * nv));
    for (std::size_t i = 0; i < nu; ++i)
      for (std::size_t j = 0; j < nv; ++j) {
        const double t = 2 * tolv::pi * i / nu, p = 2 * tolv::pi * (j + static_cast<double>(k * i) / nu) / nv;
        const long v = static_cast<long>(i * nv + j);
        QV(0, v) = (1 + 0.25 * std::cos(p)) * std::cos(t);
        QV(1, v) = (1 + 0.25 * std::cos(p)) * std::sin(t);
        QV(2, v) = 0.25 * std::sin(p);
      }
    // Oriented as the triangles: i along the ring, then j around the tube.
    quad_list list;
    for (std::size_t i = 0; i < nu; ++i)
      for (std::size_t j = 0; j < nv; ++j) {
        const std::size_t next = (i + 1) % nu, shift = i + 1 == nu ? k : 0;
        list.push_back(
            {i * nv + j, next * nv + (j + shift) % nv, next * nv + (j + shift + 1) % nv, i * nv + (j + 1) % nv});
      }
    QF = quads(list);
  }
};

TEST(QuadPost, CoarseQuadsOnAThinTubeDoNotFold)
{
  struct tube_case {
    std::size_t nu, nv, k;
  };
  for (const tube_case c : {tube_case{10, 4, 3}, tube_case{12, 4, 6}, tube_case{12, 3, 3}}) {
    const twisted_tube t(c.nu, c.nv, c.k);
    ASSERT_GT(min_sj(t.QV, t.QF), 0.3);
    dmat V;
    idmat Q, FL;
    tess_test::captured out;
    ASSERT_EQ(run_quad_post(1, t.QV, t.QF, idmat(2, 0), t.TV, t.TF, V, Q, FL, out), 0) << out.err;
    EXPECT_EQ(ids_of(Q), ids_of(t.QF));
    EXPECT_GT(min_sj(V, Q), 0.0) << c.nu << " x " << c.nv << ", turn " << c.k;
  }
}

// Every vertex the driver delivers lies on the reference surface, and the
// quads cover it: on a wave whose quads start off their places and on a
// thin tube four or three quads around, where averages left where they fall
// would lie inside the surface and pull the tube towards its axis.
TEST(QuadPost, VerticesEndOnTheReferenceAndCoverIt)
{
  const noisy_grid g;
  const twisted_tube thin(10, 4, 3), thinner(12, 3, 3);
  struct surface_case {
    const char* name;
    const dmat &QV, &TV;
    const idmat &QF, &TF;
    double gap_at_most;  // in mean quad edges
  };
  for (const surface_case& c : {surface_case{"wave", g.QV, g.TV, g.QF, g.TF, 0.5},
                                surface_case{"tube 10 x 4", thin.QV, thin.TV, thin.QF, thin.TF, 1.0},
                                surface_case{"tube 12 x 3", thinner.QV, thinner.TV, thinner.QF, thinner.TF, 1.0}}) {
    dmat V;
    idmat Q, FL;
    tess_test::captured out;
    ASSERT_EQ(run_quad_post(1, c.QV, c.QF, idmat(2, 0), c.TV, c.TF, V, Q, FL, out), 0) << c.name << out.err;
    const tolv::morse::surface_coverage cover = tolv::morse::measure_coverage(c.TV, c.TF, V, Q);
    EXPECT_LT(cover.vertex_max, 1e-9 * cover.diagonal) << c.name;
    EXPECT_LE(cover.gap, c.gap_at_most * cover.mean_edge) << c.name;
    EXPECT_GT(min_sj(V, Q), 0.0) << c.name;
  }
}

// A tree over the reference handed to the driver (as a pass hands its own)
// gives what the driver's own tree gives, bit for bit, its log too: on the
// wave with and without the repair and on a thin tube. And it is the tree
// projected onto: one over the wave lifted a little takes the free vertices.
TEST(QuadPost, HandedTreeGivesTheQuadsOfTheDriversOwn)
{
  const noisy_grid g;
  const twisted_tube tube(12, 3, 3);
  struct tree_case {
    const char* name;
    std::size_t is_remesh;
    const dmat &QV, &TV;
    const idmat &QF, &TF;
  };
  const tree_case cases[] = {{"wave, repair", 1, g.QV, g.TV, g.QF, g.TF},
                             {"wave, no repair", 0, g.QV, g.TV, g.QF, g.TF},
                             {"tube 12 x 3", 1, tube.QV, tube.TV, tube.QF, tube.TF}};
  for (const tree_case& c : cases) {
    std::optional<tolv::morse::surface_projector> tree;
    tolv::morse::input_tree(nullptr, c.TV, c.TF, tree);
    dmat V[2];
    idmat Q[2], FL[2];
    tess_test::captured out[2];
    for (int handed = 0; handed < 2; ++handed)
      ASSERT_EQ(run_quad_post(c.is_remesh, c.QV, c.QF, idmat(2, 0), c.TV, c.TF, V[handed], Q[handed], FL[handed],
                              out[handed], handed ? &*tree : nullptr),
                0)
          << c.name << out[handed].err;
    EXPECT_EQ(ids_of(Q[1]), ids_of(Q[0])) << c.name;
    EXPECT_EQ(ids_of(FL[1]), ids_of(FL[0])) << c.name;
    ASSERT_EQ(V[1].size(), V[0].size()) << c.name;
    EXPECT_TRUE(std::equal(V[1].begin(), V[1].end(), V[0].begin())) << c.name;
    EXPECT_EQ(out[1].out, out[0].out) << c.name;
  }

  dmat lifted = g.TV;
  for (long v = 0; v < lifted.cols(); ++v) lifted(2, v) += 0.01;
  std::optional<tolv::morse::surface_projector> tree;
  tolv::morse::input_tree(nullptr, lifted, g.TF, tree);
  dmat V;
  idmat Q, FL;
  tess_test::captured out;
  ASSERT_EQ(run_quad_post(0, g.QV, g.QF, idmat(2, 0), g.TV, g.TF, V, Q, FL, out, &*tree), 0) << out.err;
  for (long v = 0; v < V.cols(); ++v) {
    double on[3];
    tree->project(&V(0, v), on);
    for (int r = 0; r < 3 && !g.on_boundary(v); ++r) EXPECT_NEAR(V(r, v), on[r], 1e-12) << v;
  }
}

// The triangles of a 10 x 10 grid_triangles without the 2 x 2 cells in its
// middle (cells 4 and 5 each way).
idmat with_hole(const idmat& TF)
{
  std::vector<unsigned long> kept;
  for (long f = 0; f < TF.cols(); ++f) {
    const long cell = f / 2, i = cell % 10, j = cell / 10;
    if (i < 4 || i > 5 || j < 4 || j > 5) kept.insert(kept.end(), &TF(0, f), &TF(0, f) + 3);
  }
  return columns(3, kept);
}

// The coverage figures on a flat 10 x 10 triangle grid of unit cells: quads
// on it, lifted off it, with their last row of cells gone (the far edge of
// the surface then lies a whole cell from them), and whole over the grid
// with a hole of 2 x 2 cells cut out of it (the quads span the hole: their
// point over its middle lies a whole cell from the surface).
TEST(SurfaceCoverage, GapsAndVertexDistances)
{
  const dmat TV = grid_points(10, 10, 1.0, flat);
  const idmat TF = grid_triangles(10, 10);
  const idmat holed = with_hole(TF);
  dmat lifted = grid_points(10, 10, 1.0, flat);
  for (long v = 0; v < lifted.cols(); ++v) lifted(2, v) = 0.25;
  const idmat all = grid_quads(10, 10);
  idmat short_of_a_row(4, 90);
  std::copy(all.data(), all.data() + 4 * 90, short_of_a_row.data());
  struct coverage_case {
    const char* name;
    const idmat& TF;
    const dmat& V;
    const idmat& Q;
    double gap, stray, vertex_mean, vertex_max;
  };
  for (const coverage_case& c : {coverage_case{"on it", TF, TV, all, 0, 0, 0, 0},
                                 coverage_case{"lifted", TF, lifted, all, 0.25, 0.25, 0.25, 0.25},
                                 coverage_case{"a row short", TF, TV, short_of_a_row, 1.0, 0, 0, 0},
                                 coverage_case{"over a hole", holed, TV, all, 0, 1.0, 1.0 / 121, 1.0}}) {
    const tolv::morse::surface_coverage cover = tolv::morse::measure_coverage(TV, c.TF, c.V, c.Q);
    EXPECT_NEAR(cover.mean_edge, 1.0, 1e-12) << c.name;
    EXPECT_NEAR(cover.diagonal, std::sqrt(200.0), 1e-12) << c.name;
    EXPECT_NEAR(cover.gap, c.gap, 1e-12) << c.name;
    EXPECT_NEAR(cover.stray, c.stray, 1e-12) << c.name;
    EXPECT_NEAR(cover.vertex_mean, c.vertex_mean, 1e-12) << c.name;
    EXPECT_NEAR(cover.vertex_max, c.vertex_max, 1e-12) << c.name;
    ASSERT_EQ(cover.face_gap.size(), static_cast<std::size_t>(c.TF.cols()));
    ASSERT_EQ(cover.quad_stray.size(), static_cast<std::size_t>(c.Q.cols()));
  }
  const tolv::morse::surface_coverage none = tolv::morse::measure_coverage(TV, TF, TV, idmat(4, 0));
  EXPECT_EQ(none.gap, 0.0);
  EXPECT_EQ(none.stray, 0.0);
  EXPECT_TRUE(none.face_gap.empty());
}

// Flat unit quads over a flat grid of half cells with one vertex raised 1.5
// (a thin spike under the middle of one quad): that quad's samples reach
// the tent's faces only from below, its middle farthest, and the nearer
// samples come first, so a sample skipped as unable to raise the quad's
// worst would show here. The other quads lie on the surface.
TEST(SurfaceCoverage, QuadOverASpikeStraysAsItsMiddleDoes)
{
  const dmat spiked = spiked_grid(20, 5.5);
  const idmat TF = grid_triangles(20, 20);
  const dmat QV = grid_points(10, 10, 1.0, flat);
  const idmat Q = grid_quads(10, 10);
  const tolv::morse::surface_coverage cover = tolv::morse::measure_coverage(spiked, TF, QV, Q);
  const tolv::morse::surface_projector surface(spiked.data(), std::vector<unsigned long>(TF.begin(), TF.end()));
  const double middle[3] = {5.5, 5.5, 0.0};
  double closest[3];
  surface.nearest(middle, closest);
  double off[3];
  tolv::mesh::vec3::sub(middle, closest, off);
  const double expected = tolv::mesh::vec3::norm(off);
  ASSERT_GT(expected, 0.3);
  EXPECT_EQ(cover.stray, expected);
  std::size_t over = 0;
  for (long q = 0; q < Q.cols(); ++q) {
    double x = 0, y = 0;
    for (long k = 0; k < 4; ++k) x += QV(0, long(Q(k, q))) / 4, y += QV(1, long(Q(k, q))) / 4;
    if (x == 5.5 && y == 5.5) {
      ++over;
      EXPECT_EQ(cover.quad_stray[std::size_t(q)], expected);
      const std::size_t f = cover.quad_face[std::size_t(q)];
      bool on_tent = false;
      for (long k = 0; k < 3; ++k) on_tent |= spiked(2, long(TF(k, long(f)))) == 1.5;
      EXPECT_TRUE(on_tent) << "the quad's farthest sample is named by a face of the spike";
    } else {
      EXPECT_LT(cover.quad_stray[std::size_t(q)], 1e-12) << "quad " << q;
    }
  }
  EXPECT_EQ(over, 1u);
}

// The 6 x 6 spiked grid, its triangles and the projector onto them, for the
// projector's tests.
struct spiked_surface {
  dmat V = spiked_grid(6, 1.5);
  idmat TF = grid_triangles(6, 6);
  tolv::morse::surface_projector surface{V.data(), std::vector<unsigned long>(TF.begin(), TF.end())};
};

// A triangle's distance bounds the surface's from above and is the surface's
// on the triangle the search finds: points on, over, beside and under the
// spike.
TEST(SurfaceProjector, DistanceToATriangleBoundsTheSurfaceDistance)
{
  const spiked_surface spike;
  const std::array<std::array<double, 3>, 5> points = {
      {{1.5, 1.5, 0.0}, {1.4, 1.6, 0.7}, {0.3, 2.2, 0.0}, {-1.0, -1.0, 0.5}, {2.0, 1.0, -0.25}}};
  for (const auto& p : points) {
    double closest[3], off[3];
    const std::size_t nearest = spike.surface.nearest(p.data(), closest);
    tolv::mesh::vec3::sub(p.data(), closest, off);
    const double gap = tolv::mesh::vec3::norm(off);
    EXPECT_EQ(spike.surface.distance_to_triangle(p.data(), nearest), gap) << p[0] << " " << p[1] << " " << p[2];
    for (long f = 0; f < spike.TF.cols(); ++f)
      EXPECT_GE(spike.surface.distance_to_triangle(p.data(), std::size_t(f)), gap * (1 - 1e-12))
          << p[0] << " " << p[1] << " " << p[2] << " triangle " << f;
  }
}

// Whether a point lies nearer a triangle than a limit, as the triangle's
// distance tells, for points over, beside, under and on the spike's triangles
// (their feet inside, on edges and corners, and outside) and limits at the
// distance, one rounding step either side and beyond.
TEST(SurfaceProjector, NearerThanATriangleAsItsDistanceTells)
{
  const spiked_surface spike;
  const std::array<std::array<double, 3>, 8> points = {{{1.5, 1.5, 0.0},
                                                        {1.4, 1.6, 0.7},
                                                        {0.3, 2.2, 0.0},
                                                        {0.3, 0.2, 0.4},
                                                        {0.5, 0.5, -0.4},
                                                        {-1.0, -1.0, 0.5},
                                                        {2.0, 1.0, -0.25},
                                                        {1.5, 1.5, 2.0}}};
  for (const auto& p : points)
    for (long f = 0; f < spike.TF.cols(); ++f) {
      const double d = spike.surface.distance_to_triangle(p.data(), std::size_t(f));
      const double inf = std::numeric_limits<double>::infinity();
      for (const double limit :
           {0.0, d * (1 - 1e-9), std::nextafter(d, -inf), d, std::nextafter(d, inf), d * (1 + 1e-9), d + 1})
        EXPECT_EQ(spike.surface.nearer_than(p.data(), std::size_t(f), limit), d < limit)
            << p[0] << " " << p[1] << " " << p[2] << " triangle " << f << " limit " << limit << " distance " << d;
    }
}

// A search started from any surface point gives the default search's
// answer, to the bit and the triangle: points whose closest point lies inside
// a triangle, on an edge or a corner of coplanar triangles (ties the default
// search settles its own way), on the spike's tip and off the grid; starts
// from every triangle's centre, near and far.
TEST(SurfaceProjector, StartedSearchGivesTheDefaultAnswer)
{
  const spiked_surface spike;
  const std::array<std::array<double, 3>, 7> points = {{{0.3, 2.2, 0.2},
                                                        {0.5, 0.7, 0.3},
                                                        {0.5, 0.5, -0.4},
                                                        {1.5, 1.5, 2.0},
                                                        {1.4, 1.6, 0.7},
                                                        {-1.0, -1.0, 0.5},
                                                        {2.4, 0.1, 0.0}}};
  for (const auto& p : points) {
    double expected[3];
    const std::size_t triangle = spike.surface.nearest(p.data(), expected);
    for (long f = 0; f < spike.TF.cols(); ++f) {
      double start[3] = {0, 0, 0}, got[3];
      for (long k = 0; k < 3; ++k)
        for (long r = 0; r < 3; ++r) start[r] += spike.V(r, long(spike.TF(k, f))) / 3;
      EXPECT_EQ(spike.surface.nearest_from(p.data(), start, std::size_t(f), got), triangle)
          << p[0] << " " << p[1] << " " << p[2] << " from triangle " << f;
      for (int r = 0; r < 3; ++r) EXPECT_EQ(got[r], expected[r]) << p[0] << " " << p[1] << " " << p[2];
    }
  }
}

// A tree over the surface that measured other quads before measures as a
// fresh one does, to the bit: unit quads over the spike, then one corner
// moved, then every quad turned, then the quads unmoved beside one far
// larger quad (their grids coarser: the spike's quad no longer samples its
// middle), then the first quads again.
TEST(SurfaceCoverage, ATreeThatMeasuredOtherQuadsMeasuresAsAFreshOne)
{
  const dmat spiked = spiked_grid(20, 5.5);
  const idmat TF = grid_triangles(20, 20);
  const dmat QV = grid_points(10, 10, 1.0, flat);
  const idmat Q = grid_quads(10, 10);
  dmat moved = QV;
  moved(2, 3) = 0.2;
  idmat turned = Q;
  for (long q = 0; q < turned.cols(); ++q) std::rotate(&turned(0, q), &turned(1, q), &turned(0, q) + 4);
  dmat beside(3, QV.cols() + 4);
  std::copy(QV.data(), QV.data() + QV.size(), beside.data());
  const double far[4][2] = {{100, 0}, {4100, 0}, {4100, 4000}, {100, 4000}};
  for (long k = 0; k < 4; ++k) beside(0, QV.cols() + k) = far[k][0], beside(1, QV.cols() + k) = far[k][1];
  idmat with_large(4, Q.cols() + 1);
  std::copy(Q.data(), Q.data() + Q.size(), with_large.data());
  for (long k = 0; k < 4; ++k) with_large(k, Q.cols()) = static_cast<unsigned long>(QV.cols() + k);

  struct step {
    const char* name;
    const dmat& V;
    const idmat& Q;
  };
  const std::vector<step> steps = {{"unit quads", QV, Q},
                                   {"a corner moved", moved, Q},
                                   {"quads turned", QV, turned},
                                   {"beside a far larger quad", beside, with_large},
                                   {"unit quads again", QV, Q}};
  const tolv::morse::surface_projector surface(spiked.data(), std::vector<unsigned long>(TF.begin(), TF.end()));
  std::vector<double> spike_quad;
  for (const step& c : steps) {
    const tolv::morse::surface_coverage fresh = tolv::morse::measure_coverage(spiked, TF, c.V, c.Q);
    const tolv::morse::surface_coverage again = tolv::morse::measure_coverage(spiked, TF, c.V, c.Q, &surface);
    EXPECT_EQ(again.quad_stray, fresh.quad_stray) << c.name;
    EXPECT_EQ(again.quad_face, fresh.quad_face) << c.name;
    EXPECT_EQ(again.stray, fresh.stray) << c.name;
    EXPECT_EQ(again.stray_vertex, fresh.stray_vertex) << c.name;
    EXPECT_EQ(again.face_gap, fresh.face_gap) << c.name;
    EXPECT_EQ(again.gap, fresh.gap) << c.name;
    EXPECT_EQ(again.vertex_max, fresh.vertex_max) << c.name;
    spike_quad.push_back(fresh.quad_stray[55]);
  }
  EXPECT_GT(spike_quad[0], 0.3) << "the spike's quad samples its middle";
  EXPECT_LT(spike_quad[3], spike_quad[0]) << "beside the large quad, its grid passes the middle by";
}

// Where the coverage rounds refine: under the quads that span the hole (the
// rim's vertices and those next to it, nothing far from it), along the row
// the quads left uncovered, and nowhere when the limit is above the figures.
TEST(SurfaceCoverage, PlacesToRefine)
{
  const dmat TV = grid_points(10, 10, 1.0, flat);
  const idmat TF = grid_triangles(10, 10);
  const idmat holed = with_hole(TF), all = grid_quads(10, 10);
  idmat short_of_a_row(4, 90);
  std::copy(all.data(), all.data() + 4 * 90, short_of_a_row.data());

  const tolv::morse::surface_coverage hole = tolv::morse::measure_coverage(TV, holed, TV, all);
  const std::vector<std::size_t> under = tolv::morse::coverage_places(TV, holed, TV, all, hole, 0.5);
  ASSERT_FALSE(under.empty());
  EXPECT_TRUE(std::is_sorted(under.begin(), under.end()));
  EXPECT_EQ(std::adjacent_find(under.begin(), under.end()), under.end());
  for (const std::size_t v : under) {
    const double dx = TV(0, static_cast<long>(v)) - 5, dy = TV(1, static_cast<long>(v)) - 5;
    EXPECT_LE(std::max(std::fabs(dx), std::fabs(dy)), 2.0) << "vertex " << v;
    EXPECT_FALSE(dx == 0 && dy == 0) << "the hole's middle is in no triangle";
  }
  EXPECT_TRUE(tolv::morse::coverage_places(TV, holed, TV, all, hole, 1.5).empty());

  const tolv::morse::surface_coverage row = tolv::morse::measure_coverage(TV, TF, TV, short_of_a_row);
  const std::vector<std::size_t> along = tolv::morse::coverage_places(TV, TF, TV, short_of_a_row, row, 0.5);
  EXPECT_EQ(along.size(), 22u);
  for (const std::size_t v : along) EXPECT_GE(TV(1, static_cast<long>(v)), 9.0) << "vertex " << v;
}

// Pulling the quads onto the places they miss, on a flat grid of half cells
// with a thin spike (one vertex raised 1.5 between the corners of a flat
// unit quad grid on it: its tip 1.5 quad edges from the quads): the free
// corner nearest the tip goes onto it and the tip is covered, the quads
// unfolded; nothing moves where the quads miss nothing, nor where every
// corner lies on a feature line (the quads keep their lines). On a grid of
// quarter cells, a spike leaning over the quads (its tip 2.5 up and 1.5
// aside, as a horn ends): no corner goes onto its tip under the landing's
// bar on the quads round it; allowed to stop short, one goes part of the
// way, which brings the tip within a quad edge.
TEST(SurfaceCoverage, QuadsPulledOntoThePlacesTheyMiss)
{
  const dmat spiked = spiked_grid(20, 5.5);
  const dmat plain = grid_points(20, 20, 0.5, flat);
  const idmat TF = grid_triangles(20, 20), fine = grid_triangles(40, 40);
  dmat leaning = grid_points(40, 40, 0.25, flat);
  for (long v = 0; v < leaning.cols(); ++v)
    if (leaning(0, v) == 5.5 && leaning(1, v) == 5.5) leaning(0, v) = 7.0, leaning(2, v) = 2.5;
  const dmat QV = grid_points(10, 10, 1.0, flat);
  const idmat Q = grid_quads(10, 10);
  std::vector<unsigned long> sides;
  for (long q = 0; q < Q.cols(); ++q)
    for (long k = 0; k < 4; ++k) sides.insert(sides.end(), {Q(k, q), Q((k + 1) % 4, q)});
  const idmat lines = columns(2, sides), none(2, 0);
  struct pull_case {
    const char* name;
    const dmat& TV;
    const idmat& TF;
    const idmat& QL;
    bool part_way;  // a corner may stop short of a point
    std::size_t moved;
    double tip;     // its height: how far the quads miss it
    bool onto_tip;  // a corner pulled onto it, not part of the way
  };
  for (const pull_case& c : {pull_case{"a spike", spiked, TF, none, false, 1, 1.5, true},
                             pull_case{"flat", plain, TF, none, true, 0, 0, false},
                             pull_case{"a spike, corners on lines", spiked, TF, lines, true, 0, 1.5, false},
                             pull_case{"a leaning spike, whole pulls", leaning, fine, none, false, 0, 2.5, false},
                             pull_case{"a leaning spike", leaning, fine, none, true, 1, 2.5, false}}) {
    const tolv::morse::surface_coverage before = tolv::morse::measure_coverage(c.TV, c.TF, QV, Q);
    const std::vector<tolv::morse::far_point> far =
        tolv::morse::far_points(c.TV, c.TF, QV, Q, before, before.mean_edge);
    EXPECT_EQ(far.empty(), c.TV.data() == plain.data()) << c.name;
    for (std::size_t i = 1; i < far.size(); ++i) EXPECT_GE(far[i - 1].miss, far[i].miss) << c.name;
    dmat V = QV;
    EXPECT_EQ(tolv::morse::reach_far_points(V, Q, c.QL, c.TV, c.TF, idmat(2, 0), far, before.mean_edge, c.part_way),
              c.moved)
        << c.name;
    const tolv::morse::surface_coverage after = tolv::morse::measure_coverage(c.TV, c.TF, V, Q);
    if (c.moved == 0) {
      EXPECT_TRUE(std::equal(V.begin(), V.end(), QV.begin())) << c.name;
      continue;
    }
    ASSERT_FALSE(far.empty());
    EXPECT_NEAR(far[0].at[2], c.tip, 1e-12) << "the tip is the farthest point";
    EXPECT_NEAR(before.gap, c.tip, 1e-12);
    EXPECT_LT(after.gap, after.mean_edge) << c.name;
    bool on_tip = false;
    for (long v = 0; v < V.cols(); ++v) on_tip = on_tip || (V(2, v) == far[0].at[2] && V(0, v) == far[0].at[0]);
    EXPECT_EQ(on_tip, c.onto_tip) << c.name;
    EXPECT_LE(after.stray, after.mean_edge) << c.name;
    EXPECT_GT(min_sj(V, Q), 0) << c.name;
    std::size_t changed = 0;
    for (long v = 0; v < V.cols(); ++v) changed += V(0, v) != QV(0, v) || V(1, v) != QV(1, v) || V(2, v) != QV(2, v);
    EXPECT_GE(changed, 1u) << c.name;
  }
}

// Shrinking quads too big for the bend under them: a dome (height 3,
// radius 2.5, over a grid of quarter cells) under the middle quad of a 5 x 5
// quad grid whose middle row and column are three units wide, the others
// one (h = 1.4), every corner on the dome or the plane round it. The middle
// quad lies flat below the top, more than h off it; its free corners climb
// towards its middle until no quad point lies h off the surface, the quads
// unfolded, the boundary where it was. Nothing moves where no quad is far
// (a plane), nor where the far quad's corners lie on feature lines.
TEST(SurfaceCoverage, QuadsTooBigForTheBendShrink)
{
  const height_field dome = [](double x, double y) {
    const double r2 = (x - 3.5) * (x - 3.5) + (y - 3.5) * (y - 3.5);
    return 3.0 * std::max(0.0, 1 - r2 / 6.25);
  };
  const idmat TF = grid_triangles(28, 28);
  const double at[6] = {0, 1, 2, 5, 6, 7};
  dmat grid = grid_points(5, 5, 1.0, flat);
  for (long v = 0; v < grid.cols(); ++v) {
    grid(0, v) = at[static_cast<long>(grid(0, v))];
    grid(1, v) = at[static_cast<long>(grid(1, v))];
  }
  const idmat Q = grid_quads(5, 5), none(2, 0);
  // The middle quad's sides as feature lines.
  const idmat lines = columns(2, {14, 15, 15, 21, 21, 20, 20, 14});
  struct shrink_case {
    const char* name;
    height_field height;
    const idmat& QL;
    bool moves;
  };
  for (const shrink_case& c : {shrink_case{"a dome", dome, none, true}, shrink_case{"a plane", flat, none, false},
                               shrink_case{"a dome, corners on lines", dome, lines, false}}) {
    const dmat TV = grid_points(28, 28, 0.25, c.height);
    dmat QV = grid;
    for (long v = 0; v < QV.cols(); ++v) QV(2, v) = c.height(QV(0, v), QV(1, v));
    const tolv::morse::surface_coverage before = tolv::morse::measure_coverage(TV, TF, QV, Q);
    EXPECT_EQ(before.stray > before.mean_edge, c.QL.cols() > 0 || c.moves) << c.name;
    // Rounds as the pass runs them: the quads still far, measured again. A
    // corner's trials run on the threads: the places are the same bits on one.
    dmat V;
    tolv::morse::surface_coverage after;
    std::size_t moved = 0;
    for (const int threads : {1, 4}) {
      omp_set_num_threads(threads);
      dmat W = QV;
      after = before;
      std::size_t n = 0;
      for (int round = 0; round < 4; ++round) {
        std::vector<std::size_t> far;
        for (std::size_t q = 0; q < after.quad_stray.size(); ++q)
          if (after.quad_stray[q] > 0.9 * after.mean_edge) far.push_back(q);
        n += tolv::morse::shrink_far_quads(W, Q, c.QL, TV, TF, none, far, after.mean_edge / 4);
        after = tolv::morse::measure_coverage(TV, TF, W, Q);
      }
      if (threads > 1) {
        EXPECT_EQ(n, moved) << c.name;
        EXPECT_TRUE(std::equal(W.begin(), W.end(), V.begin())) << c.name;
      }
      V = W;
      moved = n;
    }
    omp_set_num_threads(2);
    EXPECT_EQ(moved > 0, c.moves) << c.name;
    if (!c.moves) {
      EXPECT_TRUE(std::equal(V.begin(), V.end(), QV.begin())) << c.name;
      continue;
    }
    EXPECT_LT(after.stray, after.mean_edge) << c.name;
    EXPECT_LE(after.gap / after.mean_edge, before.gap / before.mean_edge) << c.name;
    EXPECT_LT(after.vertex_max, 1e-9) << c.name;
    EXPECT_GT(min_sj(V, Q), 0) << c.name;
    for (long v = 0; v < V.cols(); ++v) {
      const bool rim = QV(0, v) == 0 || QV(0, v) == 7 || QV(1, v) == 0 || QV(1, v) == 7;
      if (rim) {
        EXPECT_TRUE(V(0, v) == QV(0, v) && V(1, v) == QV(1, v) && V(2, v) == QV(2, v)) << c.name << " " << v;
      }
    }
  }
}

// A quad bent over the edge of a block (the top face z = 0 over x in
// [-1, 0], the side face x = 0 below it, the edge along the y axis), folded
// along the edge: two corners on the edge, one on each face. Cut across the
// fold (0-2 from face to face) its middle stands 0.4 off the block; turned,
// the cut runs along the edge and both triangles lie on the faces. A quad cut
// along the fold already, and a flat one, keep their corners.
TEST(SurfaceCoverage, QuadsTurnedToTheirDiagonalAlongTheSurface)
{
  const dmat TV = points({{-1, 0, 0}, {0, 0, 0}, {0, 1, 0}, {-1, 1, 0}, {0, 0, -1}, {0, 1, -1}});
  const idmat TF = columns(3, {0, 1, 2, 0, 2, 3, 1, 4, 5, 1, 5, 2});
  // Side, edge, top, edge; then a flat quad on the top.
  const dmat V = points(
      {{0, 0.5, -0.8}, {0, 1, 0}, {-0.8, 0.5, 0}, {0, 0, 0}, {-1, 0, 0}, {-0.5, 0, 0}, {-0.5, 1, 0}, {-1, 1, 0}});
  struct turn_case {
    const char* name;
    quad given, turned;
  };
  for (const turn_case& c :
       {turn_case{"cut across the fold", {0, 1, 2, 3}, {1, 2, 3, 0}},
        turn_case{"cut along the fold", {1, 2, 3, 0}, {1, 2, 3, 0}}, turn_case{"flat", {4, 5, 6, 7}, {4, 5, 6, 7}}}) {
    idmat Q = quads({c.given});
    const double before = tolv::morse::measure_coverage(TV, TF, V, Q).stray;
    if (c.given == c.turned)
      EXPECT_NEAR(before, 0, 1e-9) << c.name;
    else
      EXPECT_GT(before, 0.3) << c.name;
    EXPECT_EQ(tolv::morse::turn_quads_to_surface(TV, TF, V, Q), c.given == c.turned ? 0u : 1u) << c.name;
    EXPECT_EQ(quads_of(Q)[0], c.turned) << c.name;
    EXPECT_NEAR(tolv::morse::measure_coverage(TV, TF, V, Q).stray, 0, 1e-9) << c.name;
  }
  idmat none(4, 0);
  EXPECT_EQ(tolv::morse::turn_quads_to_surface(TV, TF, V, none), 0u);
}

// A thin plate over [0, 4]^2: its top sheet at z = 0.05 facing up, its
// bottom sheet at z = -0.05 facing down (4 x 4 cells each, two triangles a
// cell; top vertex (i, j) at id 5 j + i, bottom at 25 more), with a feature
// line along the top's row y = 3; and the 4 x 4 unit quads on the top, the
// same line their feature edges.
struct thin_plate {
  dmat TV, V = grid_points(4, 4, 1.0, [](double, double) { return 0.05; });
  idmat TF, Q = grid_quads(4, 4);
  idmat TFL = columns(2, {15, 16, 16, 17, 17, 18, 18, 19}), QL = TFL;

  thin_plate()
  {
    const dmat top = V, bottom = grid_points(4, 4, 1.0, [](double, double) { return -0.05; });
    TV = dmat(3, 50);
    std::copy(top.begin(), top.end(), TV.begin());
    std::copy(bottom.begin(), bottom.end(), TV.begin() + 75);
    const idmat up = grid_triangles(4, 4);
    std::vector<unsigned long> ids(up.begin(), up.end());
    for (long f = 0; f < up.cols(); ++f) ids.insert(ids.end(), {up(0, f) + 25, up(2, f) + 25, up(1, f) + 25});
    TF = columns(3, ids);
  }
};

// The last landing of the delivered quads: each case moves one vertex of
// the plate's quads off its place; it goes back onto its own sheet (not the
// closer bottom one, where the smoothing's landing refuses it and leaves it
// off), its feature line or the boundary; a landing that folds a quad at
// once lands after its free neighbours relax; a free vertex that no landing
// takes is joined to the far corner of one of its quads (a quad fewer, every
// vertex on the plate); a corner of the lines has no place and stays.
TEST(SurfaceLanding, OffVerticesLandOnTheirOwnPlace)
{
  struct landing_case {
    const char* name;
    unsigned long v;
    std::array<double, 3> from, to;
    std::size_t left, relaxed, joined;
  };
  const landing_case cases[] = {
      {"nearer the other sheet", 7, {2, 1, -0.03}, {2, 1, 0.05}, 0, 0, 0},
      {"above its sheet", 7, {2.2, 1.1, 0.4}, {2.2, 1.1, 0.05}, 0, 0, 0},
      {"off the boundary", 5, {0.2, 1, 0.05}, {0, 1, 0.05}, 0, 0, 0},
      {"off its feature line", 17, {2, 3.2, 0.05}, {2, 3, 0.05}, 0, 0, 0},
      {"beyond a neighbour", 7, {3.1, 1, 1.0}, {3.1, 1, 0.05}, 0, 1, 0},
      {"beyond the rim", 6, {-0.5, 1, 1.5}, {}, 0, 0, 1},
      {"a corner of the lines above the plate", 15, {0, 3, 0.5}, {0, 3, 0.5}, 1, 0, 0},
  };
  for (const landing_case& c : cases) {
    thin_plate p;
    for (int r = 0; r < 3; ++r) p.V(r, c.v) = c.from[r];
    dmat V = p.V;
    idmat Q = p.Q, QL = p.QL;
    const tolv::morse::landing_count n = tolv::morse::land_on_input(V, Q, QL, p.TV, p.TF, p.TFL, 1e-3);
    EXPECT_EQ(n.off, 1u) << c.name;
    EXPECT_EQ(n.left, c.left) << c.name;
    EXPECT_EQ(n.relaxed, c.relaxed) << c.name;
    EXPECT_EQ(n.joined, c.joined) << c.name;
    if (c.joined == 0) {
      EXPECT_TRUE(std::equal(Q.begin(), Q.end(), p.Q.begin()) && std::equal(QL.begin(), QL.end(), p.QL.begin()))
          << c.name;
      for (int r = 0; r < 3; ++r) EXPECT_NEAR(V(r, c.v), c.to[r], 1e-12) << c.name;
    } else {
      EXPECT_EQ(Q.cols(), p.Q.cols() - 1) << c.name;
      EXPECT_EQ(V.cols(), p.V.cols() - 1) << c.name;
    }
    if (c.left == 0)
      EXPECT_LT(tolv::morse::measure_coverage(p.TV, p.TF, V, Q).vertex_max, 1e-12) << c.name;
    else
      EXPECT_TRUE(std::equal(V.begin(), V.end(), p.V.begin())) << c.name;
    // No quad folds, none falls below half its old worst (or half of 0.2).
    EXPECT_GE(min_sj(V, Q), 0.5 * std::min(min_sj(p.V, p.Q), 0.2) - 1e-9) << c.name;
    EXPECT_GT(min_sj(V, Q), 0.0) << c.name;
  }

  // The smoothing's own landing leaves the vertex nearer the other sheet
  // where it was.
  thin_plate p;
  p.V(2, 7) = -0.03;
  const tolv::morse::surface_projector surface(p.TV.data(), std::vector<unsigned long>(p.TF.begin(), p.TF.end()));
  EXPECT_EQ(tolv::morse::settle_on_reference(p.V, p.Q, p.QL, surface, nullptr, nullptr), 1u);
  EXPECT_EQ(p.V(2, 7), -0.03);
}

// A strip over [0, 4] x [0, 2] in the plane z = 0 (vertex (i, j) at id
// 5 j + i), with a feature line along its middle row whose middle vertex dips
// to y = 0.9. Its quads are the grid's but for the two above the dip, which
// give way to a sliver (6, 7, 8 on the line and a loose corner 15 above the
// dip, off the strip) and the two quads beside it. Every landing of the
// loose corner folds the sliver and no neighbour of it may move: it is
// joined to the dip, the sliver goes, and the grid's quads are back with
// the feature line whole.
TEST(SurfaceLanding, LooseCornerOfASliverIsJoinedAcrossIt)
{
  dmat TV = grid_points(4, 2, 1.0, flat);
  TV(1, 7) = 0.9;
  const idmat TF = grid_triangles(4, 2), TFL = columns(2, {5, 6, 6, 7, 7, 8, 8, 9});
  dmat V(3, 16);
  std::copy(TV.begin(), TV.end(), V.begin());
  V(0, 15) = 2, V(1, 15) = 0.95, V(2, 15) = 0.1;
  idmat Q = quads({{0, 1, 6, 5},
                   {1, 2, 7, 6},
                   {2, 3, 8, 7},
                   {3, 4, 9, 8},
                   {5, 6, 11, 10},
                   {8, 9, 14, 13},
                   {6, 7, 8, 15},
                   {6, 15, 12, 11},
                   {15, 8, 13, 12}}),
        QL = TFL;
  ASSERT_GT(min_sj(V, Q), 0.0);

  const tolv::morse::landing_count n = tolv::morse::land_on_input(V, Q, QL, TV, TF, TFL, 1e-3);
  EXPECT_EQ(n.off, 1u);
  EXPECT_EQ(n.joined, 1u);
  EXPECT_EQ(n.left, 0u);
  ASSERT_EQ(V.cols(), TV.cols());
  EXPECT_TRUE(std::equal(V.begin(), V.end(), TV.begin()));
  const quad_list expected = {{0, 1, 6, 5},   {1, 2, 7, 6},   {2, 3, 8, 7},   {3, 4, 9, 8},
                              {5, 6, 11, 10}, {8, 9, 14, 13}, {6, 7, 12, 11}, {7, 8, 13, 12}};
  ASSERT_EQ(Q.cols(), 8);
  // Each quad one of the grid's, its corners in the same turn.
  auto same_turn = [](const quad& a, const quad& b) {
    for (int k = 0; k < 4; ++k)
      if (a[k] == b[0] && a[(k + 1) % 4] == b[1] && a[(k + 2) % 4] == b[2] && a[(k + 3) % 4] == b[3]) return true;
    return false;
  };
  for (const quad& q : quads_of(Q))
    EXPECT_TRUE(std::any_of(expected.begin(), expected.end(), [&](const quad& e) { return same_turn(e, q); }))
        << q[0] << " " << q[1] << " " << q[2] << " " << q[3];
  EXPECT_GT(min_sj(V, Q), 0.0);
  EXPECT_TRUE(std::equal(QL.begin(), QL.end(), TFL.begin()));
}

TEST(QuadPost, FailureCodesOfTheDriver)
{
  const noisy_grid g;
  const quad_list grid = quads_of(g.QF);
  struct driver_case {
    const char* name;
    std::size_t is_remesh;
    quad_list quads_in;
    idmat feature_lines;
    idmat triangles;
    int code;
    const char* message;
  };
  quad_list triple = grid;
  triple.push_back(grid[5]);
  triple.push_back(grid[5]);
  quad_list beyond = grid;
  beyond.push_back({0, 1, 2, 999});
  idmat bad_triangles = g.TF;
  bad_triangles(2, 7) = 5000;
  const driver_case cases[] = {
      {"face covered three times", 1, triple, idmat(2, 0), g.TF, 1480,
       "-- [ ERROR ] can not delete multiple cover faces."},
      {"quad id beyond the vertices, no repair", 0, beyond, idmat(2, 0), g.TF, 1530,
       "-- [ ERROR ] can not build the quad mesh."},
      {"quad id beyond the vertices, repair", 1, beyond, idmat(2, 0), g.TF, 1530,
       "-- [ ERROR ] can not build the quad mesh."},
      {"feature id beyond the vertices", 1, grid, columns(2, {0, 999}), g.TF, 1530,
       "-- [ ERROR ] feature line id out of range."},
      {"triangle id beyond the vertices", 1, grid, idmat(2, 0), bad_triangles, 1551,
       "# [ ERROR ] build mesh unknown: face 7 has vertex id 5000, out of range for 441 vertices."},
  };
  for (const auto& c : cases) {
    dmat V;
    idmat Q, FL;
    tess_test::captured out;
    EXPECT_EQ(run_quad_post(c.is_remesh, g.QV, quads(c.quads_in), c.feature_lines, g.TV, c.triangles, V, Q, FL, out),
              c.code)
        << c.name;
    EXPECT_NE(out.err.find(c.message), std::string::npos) << c.name << ": " << out.err;
  }
}

// Files of the program in a temporary folder: the noisy grid and the wave.
struct program_files {
  tess_test::temp_dir dir;
  std::string quad = dir.file("quad.off"), tri = dir.file("tri.off"), out = dir.file("out.obj");
  noisy_grid g;

  program_files()
  {
    tess_test::capture([&] {
      return tolv::io::mesh_writer::write(quad, g.QV, g.QF, 4) + tolv::io::mesh_writer::write(tri, g.TV, g.TF, 3);
    });
  }
  boost::property_tree::ptree options(const std::map<std::string, std::string>& changes = {}) const
  {
    std::map<std::string, std::string> all = {{"in_tri", tri}, {"in_quad", quad}, {"out_quad", out}};
    for (const auto& [key, value] : changes) all[key] = value;
    boost::property_tree::ptree pt;
    for (const auto& [key, value] : all) pt.put(key + ".value", value);
    return pt;
  }
  // An OFF file of the grid's vertices with the given faces.
  std::string off_with_faces(const std::string& name, const std::string& faces, std::size_t count) const
  {
    std::string text = "OFF\n" + std::to_string(g.QV.cols()) + " " + std::to_string(count) + " 0\n";
    for (long v = 0; v < g.QV.cols(); ++v)
      text += std::to_string(g.QV(0, v)) + " " + std::to_string(g.QV(1, v)) + " 0\n";
    tess_test::write_file(dir.file(name), text + faces);
    return dir.file(name);
  }
};

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

TEST(QuadPostProgram, WritesTheSmoothedMeshAndItsFeatureLines)
{
  program_files f;
  // The middle row is a feature line: it keeps its vertices.
  const std::string fl = f.dir.file("quad.fl");
  tess_test::write_file(fl, "1\n11\n55 56 57 58 59 60 61 62 63 64 65\n");
  auto pt = f.options({{"quad_fl", fl}, {"smooth_iter_num", "two"}});
  tess_test::captured out;
  tess_test::capture([&] { return tolv::morse::quad_postprocess(pt); }, out);
  ASSERT_EQ(out.code, 0) << out.err;
  EXPECT_NE(out.out.find("-- smooth iter num: 3\n"), std::string::npos);
  EXPECT_NE(out.out.find("-- quad_fl size: 10\n"), std::string::npos);
  EXPECT_NE(out.out.find("-- QV verts : 121\n-- QM faces : 100\n"), std::string::npos);
  EXPECT_NE(out.out.find("-- write post quad into file: " + f.out + "\n"), std::string::npos);
  EXPECT_EQ(out.out.substr(out.out.size() - 7), "# END.\n");
  std::vector<std::vector<size_t>> lines;
  ASSERT_EQ(tolv::surf_feature::read_feature_lines(f.out + ".fl", lines), 0);
  EXPECT_EQ(lines, (std::vector<std::vector<size_t>>{{55, 56, 57, 58, 59, 60, 61, 62, 63, 64, 65}}));
  EXPECT_NE(tess_test::read_file(f.out).find("f 1 2 13 12"), std::string::npos);
}

TEST(QuadPostProgram, FailureCodes)
{
  program_files f;
  const std::string missing = f.dir.file("missing.off");
  mkdir(f.dir.file("blocked.obj.fl").c_str(), 0700);
  // Quads of the grid except one, which is given three times.
  std::string triple;
  for (int k = 0; k < 3; ++k) triple += "4 0 1 12 11\n";
  for (std::size_t j = 0; j < 10; ++j)
    for (std::size_t i = (j == 0 ? 1 : 0); i < 10; ++i) {
      const std::size_t v = j * 11 + i;
      triple += "4 " + std::to_string(v) + " " + std::to_string(v + 1) + " " + std::to_string(v + 12) + " " +
                std::to_string(v + 11) + "\n";
    }
  const std::string bad_ids_fl = f.dir.file("bad.fl");
  tess_test::write_file(bad_ids_fl, "1\n2\n5 121\n");
  struct program_case {
    const char* name;
    std::map<std::string, std::string> changes;
    int code;
    const char* message;  // on the error stream
  };
  const program_case cases[] = {
      {"quad mesh missing", {{"in_quad", missing}}, 1586, ""},
      {"quad feature lines missing", {{"quad_fl", missing}}, 1596, ""},
      {"triangle mesh missing", {{"in_tri", missing}}, 1603, ""},
      {"triangle feature lines \"none\"", {{"tri_fl", "none"}}, 1613, ""},
      {"triangle feature lines \"\"", {{"tri_fl", ""}}, 1613, ""},
      {"face covered three times",
       {{"in_quad", f.off_with_faces("triple.off", triple, 101)}},
       1623,
       "-- [ ERROR ] can not delete multiple cover faces."},
      {"output folder missing", {{"out_quad", f.dir.file("no/out.obj")}}, 1627, ""},
      {"feature output blocked", {{"out_quad", f.dir.file("blocked.obj")}}, 1629, ""},
      {"two triangles (4k + 2 ids)",
       {{"in_quad", f.off_with_faces("tris.off", "3 0 1 12\n3 0 12 11\n", 2)}},
       1,
       "-- [ ERROR ] not valid quad mesh !!!"},
      {"a triangle and a pentagon (8 ids)",
       {{"in_quad", f.off_with_faces("mixed.off", "3 0 1 12\n5 1 2 13 12 11\n", 2)}},
       1,
       "-- [ ERROR ] not valid quad mesh !!!"},
      {"quad id beyond the vertices",
       {{"in_quad", f.off_with_faces("beyond.off", "4 0 1 12 121\n", 1)}},
       1,
       "-- [ ERROR ] not valid quad mesh !!!"},
      {"quads as the triangle mesh", {{"in_tri", f.quad}}, 1, "-- [ ERROR ] not valid tri mesh !!!"},
      {"triangle id beyond the vertices",
       {{"in_tri", f.off_with_faces("tri_beyond.off", "3 0 1 500\n", 1)}},
       1,
       "-- [ ERROR ] not valid tri mesh !!!"},
      {"quad feature id beyond the vertices",
       {{"quad_fl", bad_ids_fl}},
       1,
       "-- [ ERROR ] feature line id out of range."},
      {"triangle feature id beyond the vertices",
       {{"tri_fl", f.dir.file("tri_bad.fl")}},
       1,
       "-- [ ERROR ] feature line id out of range."},
  };
  tess_test::write_file(f.dir.file("tri_bad.fl"), "1\n2\n5 441\n");
  for (const auto& c : cases) {
    auto pt = f.options(c.changes);
    tess_test::captured out;
    tess_test::capture([&] { return tolv::morse::quad_postprocess(pt); }, out);
    EXPECT_EQ(out.code, c.code) << c.name << "\n" << out.err;
    EXPECT_NE(out.err.find(c.message), std::string::npos) << c.name << "\n" << out.err;
    if (c.code == 1 || c.code < 1627) {
      EXPECT_FALSE(exists(f.out)) << c.name;
    }
  }
  // A required option missing: the program shell names it.
  auto pt = f.options();
  pt.erase("in_tri");
  EXPECT_THROW(tess_test::capture([&] { return tolv::morse::quad_postprocess(pt); }), std::exception);
}

TEST(QuadPostProgramDeathTest, QuadUsingItsVerticesTwiceEnds)
{
  program_files f;
  const std::string folded = f.off_with_faces("folded.off", "4 0 1 0 1\n", 1);
  auto pt = f.options({{"in_quad", folded}});
  EXPECT_EXIT(
      {
        alarm(20);
        tess_test::captured out;
        tess_test::capture([&] { return tolv::morse::quad_postprocess(pt); }, out);
        // The quad is removed and no quad is left: refused, nothing written.
        std::exit(out.code == 1624 ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
