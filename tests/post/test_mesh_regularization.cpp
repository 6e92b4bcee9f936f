// Smoothing with projection onto a reference triangle surface.
#include "mesh/mesh_factory.hpp"
#include "post/mesh_regularization.hpp"
#include "tests/post/post_fixtures.hpp"
#include "tests/support/capture.hpp"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstring>
#include <memory>

namespace {

using namespace post_test;
using arbi = tolv::mesh::arbi_surf_mesh;
using chains = tolv::mesh_reg::chain_list;

// The smoother keeps pointers to its chain lists: they must outlive it.
const chains no_chains;

std::shared_ptr<arbi> arbi_of(const dmat& V, const idmat& F, std::size_t k)
{
  auto m = tolv::mesh::create_mesh_with_copy<arbi>(V, F, k);
  EXPECT_TRUE(m);
  return m;
}

boost::property_tree::ptree smoother_options(const std::string& max_iter, const std::string& only_smooth,
                                             const std::string& fix)
{
  boost::property_tree::ptree pt;
  pt.put("max_iter_num.value", max_iter);
  pt.put("only_smooth_iter_num.value", only_smooth);
  pt.put("is_fix_bf.value", fix);
  return pt;
}

// Reference: the wave over [0, 1]^2 as a 20 x 20 triangle grid.
constexpr std::size_t REF_N = 20;
const double REF_H = 1.0 / REF_N;

// Height of the reference triangles at (x, y) (the grid's diagonals run from
// vertex (i, j) to (i + 1, j + 1)).
double reference_height(const dmat& R, double x, double y)
{
  const double gx = x / REF_H, gy = y / REF_H;
  const std::size_t i = std::min<std::size_t>(static_cast<std::size_t>(gx), REF_N - 1);
  const std::size_t j = std::min<std::size_t>(static_cast<std::size_t>(gy), REF_N - 1);
  const double fx = gx - static_cast<double>(i), fy = gy - static_cast<double>(j);
  auto z = [&](std::size_t a, std::size_t b) { return R(2, b * (REF_N + 1) + a); };
  if (fx >= fy) return z(i, j) + fx * (z(i + 1, j) - z(i, j)) + fy * (z(i + 1, j + 1) - z(i + 1, j));
  return z(i, j) + fy * (z(i, j + 1) - z(i, j)) + fx * (z(i + 1, j + 1) - z(i, j + 1));
}

// An n x n quad grid over [0, 1]^2 on the wave, inner vertices displaced by a
// fixed pseudo-random offset, plus one vertex that no quad uses. The chain
// runs along the middle row from boundary to boundary.
struct wavy_case {
  std::size_t n;
  dmat R = grid_points(REF_N, REF_N, REF_H, wave);
  idmat RT = grid_triangles(REF_N, REF_N);
  dmat V;
  idmat Q;
  chains chain;

  explicit wavy_case(std::size_t n_) : n(n_)
  {
    const dmat G = grid_points(n, n, 1.0 / static_cast<double>(n), wave);
    V = dmat(3, G.cols() + 1);
    for (long i = 0; i < G.size(); ++i) V(i) = G(i);
    V(0, G.cols()) = V(1, G.cols()) = 0.5;
    for (std::size_t j = 1; j < n; ++j)
      for (std::size_t i = 1; i < n; ++i) {
        const std::size_t v = j * (n + 1) + i;
        for (int r = 0; r < 3; ++r) V(r, v) += 0.2 / static_cast<double>(n) * std::sin(12.9898 * v + 78.233 * r);
      }
    Q = grid_quads(n, n);
    chain.emplace_back();
    for (std::size_t i = 0; i <= n; ++i) chain.back().push_back((n / 2) * (n + 1) + i);
  }
};

TEST(MeshReg, FreeVerticesEndOnTheReferenceAndFixedOnesStay)
{
  wavy_case c(8);
  for (const char* only_smooth : {"0", "2"}) {
    auto ref = arbi_of(c.R, c.RT, 3);
    auto mesh = arbi_of(c.V, c.Q, 4);
    const auto opts = smoother_options("3", only_smooth, "1");
    tolv::mesh_reg smoother(opts, *ref, *mesh, no_chains, c.chain);
    tess_test::captured run;
    tess_test::capture([&] { return smoother.run(); }, run);
    ASSERT_EQ(run.code, 0) << run.err;
    const dmat& out = *mesh->verts;
    const std::size_t n = c.n, nv = (n + 1) * (n + 1);
    std::size_t counts[6] = {0, 0, 0, 0, 0, 0};
    for (std::size_t v = 0; v <= nv; ++v) {
      const unsigned long type = smoother.vert_type[v];
      ++counts[type];
      if (type != tolv::mesh_reg::FREE) {
        for (int r = 0; r < 3; ++r) EXPECT_EQ(out(r, v), c.V(r, v)) << "vertex " << v << " of type " << type;
      } else {
        // The closing rounds project as the others do.
        EXPECT_NEAR(out(2, v), reference_height(c.R, out(0, v), out(1, v)), 1e-12)
            << "vertex " << v << ", closing rounds " << only_smooth;
      }
    }
    // Inner chain vertices, the chain's ends on the boundary, the other
    // boundary vertices, and the vertex without quads.
    EXPECT_EQ(counts[tolv::mesh_reg::FEATURE], n - 1);
    EXPECT_EQ(counts[tolv::mesh_reg::CORNER], 2u);
    EXPECT_EQ(counts[tolv::mesh_reg::BOUNDARY], 4 * n - 2);
    EXPECT_EQ(counts[tolv::mesh_reg::ISOLATED], 1u);
    EXPECT_EQ(counts[tolv::mesh_reg::FREE], (n - 1) * (n - 2));
  }
}

TEST(MeshReg, UnfixedVerticesFollowTheReferenceCurvesAndBoundary)
{
  // Reference feature curve along y = 0.5 under the mesh's middle row; the
  // mesh's boundary starts on the reference boundary.
  wavy_case c(8);
  chains reference_chain(1);
  for (std::size_t i = 0; i <= REF_N; ++i) reference_chain[0].push_back((REF_N / 2) * (REF_N + 1) + i);
  auto ref = arbi_of(c.R, c.RT, 3);
  auto mesh = arbi_of(c.V, c.Q, 4);
  for (const std::size_t v : c.chain[0]) (*mesh->verts)(1, v) += 0.01;  // off the curve
  const auto opts = smoother_options("2", "0", "0");
  tolv::mesh_reg smoother(opts, *ref, *mesh, reference_chain, c.chain);
  tess_test::captured run;
  tess_test::capture([&] { return smoother.run(); }, run);
  ASSERT_EQ(run.code, 0) << run.err;
  const dmat& out = *mesh->verts;
  for (std::size_t v = 0; v < smoother.vert_type.size(); ++v) {
    const double x = out(0, v), y = out(1, v);
    switch (smoother.vert_type[v]) {
      case tolv::mesh_reg::FEATURE:
        EXPECT_NEAR(y, 0.5, 1e-12) << v;
        EXPECT_NEAR(out(2, v), reference_height(c.R, x, y), 1e-12) << v;
        break;
      case tolv::mesh_reg::BOUNDARY:
        EXPECT_NEAR(std::min({x, y, 1 - x, 1 - y}), 0.0, 1e-12) << v;
        break;
      case tolv::mesh_reg::FREE:
        EXPECT_NEAR(out(2, v), reference_height(c.R, x, y), 1e-12) << v;
        break;
      default:
        break;
    }
  }
}

TEST(MeshReg, MissingReferenceCurvesKeepTheVertices)
{
  // Feature vertices over a reference without feature curves.
  wavy_case c(4);
  auto ref = arbi_of(c.R, c.RT, 3);
  auto mesh = arbi_of(c.V, c.Q, 4);
  auto opts = smoother_options("2", "1", "0");
  tess_test::captured run;
  {
    tolv::mesh_reg smoother(opts, *ref, *mesh, no_chains, c.chain);
    tess_test::capture([&] { return smoother.run(); }, run);
  }
  EXPECT_EQ(run.code, 0);
  const std::string feature_line = "-- feature tree is empty, but there are feature vertices in the quad mesh.\n";
  std::string expected;
  for (int round = 0; round < 3; ++round)
    for (std::size_t i = 1; i < c.n; ++i) expected += feature_line;
  EXPECT_EQ(run.err, expected);
  for (std::size_t i = 1; i < c.n; ++i)
    for (int r = 0; r < 3; ++r) EXPECT_EQ((*mesh->verts)(r, c.chain[0][i]), c.V(r, c.chain[0][i]));

  // A quad over a closed reference (a cube) has boundary vertices but the
  // reference has no boundary.
  const dmat cube = points({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}});
  const idmat cube_tris = columns(
      3, {0, 2, 1, 0, 3, 2, 4, 5, 6, 4, 6, 7, 0, 1, 5, 0, 5, 4, 1, 2, 6, 1, 6, 5, 2, 3, 7, 2, 7, 6, 3, 0, 4, 3, 4, 7});
  auto closed = arbi_of(cube, cube_tris, 3);
  const dmat square = points({{0.2, 0.2, 1.1}, {0.8, 0.2, 1.1}, {0.8, 0.8, 1.1}, {0.2, 0.8, 1.1}});
  auto one_quad = arbi_of(square, quads({{0, 1, 2, 3}}), 4);
  opts = smoother_options("1", "1", "0");
  tolv::mesh_reg smoother(opts, *closed, *one_quad, no_chains, no_chains);
  tess_test::capture([&] { return smoother.run(); }, run);
  EXPECT_EQ(run.code, 0);
  std::string boundary_lines;
  for (int i = 0; i < 8; ++i)
    boundary_lines += "-- boundary tree is empty, there are boundary vertices in the quad mesh\n";
  EXPECT_EQ(run.err, boundary_lines);
  EXPECT_EQ(std::vector<double>(one_quad->verts->begin(), one_quad->verts->end()),
            std::vector<double>(square.begin(), square.end()));
}

TEST(MeshReg, IterationCounts)
{
  wavy_case c(4);
  struct count_case {
    const char* max_iter;
    const char* only_smooth;
    const char* header;
    bool moves;
  };
  const count_case cases[] = {
      {"0", "0", "# all smooth iter num: 0\n-- is_fix_bf : 1\n", false},
      {"0", "1", "# all smooth iter num: 0\n-- is_fix_bf : 1\n", true},
      {"x", "0", "# all smooth iter num: 1\n-- is_fix_bf : 1\n", true},  // not a number: the default 1
  };
  for (const auto& k : cases) {
    auto ref = arbi_of(c.R, c.RT, 3);
    auto mesh = arbi_of(c.V, c.Q, 4);
    const auto opts = smoother_options(k.max_iter, k.only_smooth, "1");
    tolv::mesh_reg smoother(opts, *ref, *mesh, no_chains, no_chains);
    tess_test::captured run;
    tess_test::capture([&] { return smoother.run(); }, run);
    EXPECT_EQ(run.code, 0);
    EXPECT_NE(run.out.find(k.header), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(std::string("-- only smooth: ") + k.only_smooth + "\n"), std::string::npos) << run.out;
    const bool moved =
        std::vector<double>(mesh->verts->begin(), mesh->verts->end()) != std::vector<double>(c.V.begin(), c.V.end());
    EXPECT_EQ(moved, k.moves) << k.max_iter << " " << k.only_smooth;
  }
}

TEST(MeshReg, CornersSnapToTheNearestCriticalReferenceVertex)
{
  // Reference: flat 4 x 4 grid over [-2, 2]^2 (vertex (i, j) at id 5 j + i)
  // with the feature chain 6 - 7 - 8 from (-1, -1) to (1, -1): 6 and 8 are
  // critical. The quad grid's bottom middle vertex 1 at (0, -0.5) starts a
  // feature line to the centre: a corner, as far from 6 as from 8.
  dmat R = grid_points(4, 4, 1.0, flat);
  for (long v = 0; v < R.cols(); ++v) R(0, v) -= 2, R(1, v) -= 2;
  dmat V = grid_points(2, 2, 0.5, flat);
  for (long v = 0; v < V.cols(); ++v) V(0, v) -= 0.5, V(1, v) -= 0.5;
  auto ref = arbi_of(R, grid_triangles(4, 4), 3);
  const auto opts = smoother_options("1", "0", "0");
  for (const bool with_reference_chain : {true, false}) {
    auto mesh = arbi_of(V, grid_quads(2, 2), 4);
    const chains reference_chain = with_reference_chain ? chains{{6, 7, 8}} : chains{};
    const chains feature_line = {{1, 4}};
    tolv::mesh_reg smoother(opts, *ref, *mesh, reference_chain, feature_line);
    tess_test::capture([&] { return smoother.initial(); });
    EXPECT_EQ(smoother.vert_type[1], tolv::mesh_reg::CORNER);
    EXPECT_EQ(smoother.vert_type[4], tolv::mesh_reg::FEATURE);
    EXPECT_EQ(smoother.recover_critical_vertices(), 0);
    const std::vector<double> corner = {(*mesh->verts)(0, 1), (*mesh->verts)(1, 1), (*mesh->verts)(2, 1)};
    if (with_reference_chain) {
      EXPECT_EQ(smoother.critical_verts, (std::vector<unsigned long>{6, 8}));
      EXPECT_EQ(corner, (std::vector<double>{-1, -1, 0}));
    } else {
      EXPECT_TRUE(smoother.critical_verts.empty());
      EXPECT_EQ(corner, (std::vector<double>{0, -0.5, 0}));
    }
  }
}

TEST(MeshReg, ReferenceWithoutFaces)
{
  wavy_case c(2);
  auto ref = arbi_of(c.R, idmat(3, 0), 3);
  auto mesh = arbi_of(c.V, c.Q, 4);
  const auto opts = smoother_options("1", "1", "1");
  tolv::mesh_reg smoother(opts, *ref, *mesh, no_chains, no_chains);
  tess_test::captured run;
  tess_test::capture([&] { return smoother.run(); }, run);
  EXPECT_EQ(run.code, tolv::mesh_reg_code::search_tree);
  EXPECT_EQ(run.err, "-- [ ERROR ] the reference surface has no face.\n");
}

// Also run under ThreadSanitizer by scripts/tsan.sh.
TEST(MeshReg, ThreadCountDoesNotChangeResults)
{
  // Big enough (1600 quads) for the checks of the moves to run in parallel.
  wavy_case c(40);
  std::vector<std::vector<double>> results;
  for (const int threads : {1, 8}) {
    omp_set_num_threads(threads);
    auto ref = arbi_of(c.R, c.RT, 3);
    auto mesh = arbi_of(c.V, c.Q, 4);
    const auto opts = smoother_options("3", "1", "0");
    // Reference feature curve along y = 0.5, under the mesh's feature line.
    chains reference_chain(1);
    for (std::size_t i = 0; i <= REF_N; ++i) reference_chain[0].push_back((REF_N / 2) * (REF_N + 1) + i);
    tolv::mesh_reg smoother(opts, *ref, *mesh, reference_chain, c.chain);
    tess_test::captured run;
    tess_test::capture([&] { return smoother.run(); }, run);
    EXPECT_EQ(run.code, 0) << run.err;
    results.emplace_back(mesh->verts->begin(), mesh->verts->end());
  }
  omp_set_num_threads(2);
  ASSERT_EQ(results[0].size(), results[1].size());
  EXPECT_EQ(std::memcmp(results[0].data(), results[1].data(), results[0].size() * sizeof(double)), 0);
}

}  // namespace
