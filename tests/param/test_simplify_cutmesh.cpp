#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "mesh/union_find_set.hpp"
#include "param/cut_mesh.hpp"
#include "param/simplify_cutmesh.hpp"
#include "tests/support/capture.hpp"
#include "tests/support/mesh_fixtures.hpp"

namespace {

namespace mo = tolv::morse;
using mo::rt_type;
using tolv::dmat;
using tolv::idmat;
constexpr size_t NONE = tolv::mesh::INVALID_ID;

TEST(TruncatePrecision, RoundsToTheGridOfTheLargestChartValue)
{
  struct tcase {
    const char* name;
    double big;    // the largest chart value
    double x;      // a parameter
    double x_out;  // the parameter after truncation
  } cases[] = {
      {"M = 100", 100.5, 0.1, 0.09999999999999432},
      {"M = 100, negative", 100.5, -0.1, -0.09999999999999432},
      {"M = 8: k = 3", 8.0, 0.1, 0.09999999999999964},
      {"M = 0.3: k clamped to 0", 0.3, 0.1, 0.10000000000000009},
  };
  for (const auto& c : cases) {
    // Vertex 1 carries the largest chart value.
    dmat uv(2, 2), cut(2, 3);
    uv(0, 0) = c.x, uv(1, 0) = 0.25, uv(0, 1) = c.big, uv(1, 1) = 0.0;
    cut(0, 2) = c.big;
    const std::vector<rt_type> records = {{0, 0, 0, 0}, {0, 1, 0, 0}, {1, 2, 0, 0}};
    const auto log = tess_test::capture([&] { return mo::truncate_precision(uv, records, cut); });
    ASSERT_EQ(log.code, 0) << c.name << log.err;
    EXPECT_EQ(uv(0, 0), c.x_out) << c.name;
    // Every cut vertex is its record applied to the truncated parameters.
    EXPECT_EQ(cut(0, 0), c.x_out) << c.name;
    EXPECT_EQ(cut(1, 0), 0.25) << c.name;
    EXPECT_EQ(cut(0, 1), -0.25) << c.name;  // R_1 (x, y) = (-y, x)
    EXPECT_EQ(cut(1, 1), c.x_out) << c.name;
    EXPECT_EQ(cut(0, 2), -uv(0, 1)) << c.name;
  }
}

TEST(TruncatePrecision, Failures)
{
  dmat uv(2, 1), cut(2, 2);
  uv(0) = 0.1;
  std::vector<rt_type> records = {{0, 0, 0, 0}};
  auto log = tess_test::capture([&] { return mo::truncate_precision(uv, records, cut); });
  EXPECT_EQ(log.code, 1);
  EXPECT_EQ(log.err, "-- [ ERROR ] RT is not compatible with V.\n             RT   : 1\n             CUT V: 2\n");
  EXPECT_EQ(uv(0), 0.1);

  // A parameter that is not a number never turns back.
  uv(0) = std::numeric_limits<double>::quiet_NaN();
  records.push_back({0, 2, 0, 0});
  log = tess_test::capture([&] { return mo::truncate_precision(uv, records, cut); });
  EXPECT_EQ(log.code, 1);
  EXPECT_EQ(log.err, "-- [ ERROR ] truncating is not right.\n");
}

// A 4 x 4 grid of unit squares; vertex (i, j) has id 5 j + i.
size_t vid(size_t i, size_t j) { return 5 * j + i; }

// The cut mesh of the grid opened along the given edges: around every
// vertex, faces joined across an edge that is not cut share one cut vertex.
// Cut vertices are numbered by first appearance in corner order and sit at
// their vertex's (x, y), moved by `moved` for the cut vertices it names.
struct opened_grid {
  std::shared_ptr<tolv::tri_mesh> mesh;
  dmat uv;
  idmat faces;
  std::vector<size_t> vert_of;  // mesh vertex of each cut vertex

  // The grid of n x n squares (4 unless said).
  explicit opened_grid(const std::vector<std::pair<size_t, size_t>>& cuts, size_t n = 4)
      : mesh(tess_test::planar_grid(n, n))
  {
    std::set<size_t> cut_edges;
    for (const auto& c : cuts) cut_edges.insert(mesh->adj_verts_edge(c.first, c.second));
    const size_t nf = mesh->faces_num;
    tolv::union_find_set corners(3 * nf);
    auto corner = [&](size_t f, size_t v) {
      for (size_t j = 0; j < 3; ++j)
        if ((*mesh->faces)(3 * f + j) == v) return 3 * f + j;
      return NONE;
    };
    for (size_t e = 0; e < mesh->edges_num; ++e) {
      const size_t F = mesh->halfedge_face[2 * e], G = mesh->halfedge_face[2 * e + 1];
      if (F == NONE || G == NONE || cut_edges.count(e)) continue;
      for (size_t v : {mesh->halfedge_target[2 * e], mesh->halfedge_target[2 * e + 1]})
        corners.set_union(corner(F, v), corner(G, v));
    }
    faces = idmat(3, long(nf));
    std::vector<size_t> id(3 * nf, NONE);
    for (size_t i = 0; i < 3 * nf; ++i) {
      const size_t r = corners.find(i);
      if (id[r] == NONE) {
        id[r] = vert_of.size();
        vert_of.push_back((*mesh->faces)(i));
      }
      faces(i) = id[r];
    }
    uv = dmat(2, long(vert_of.size()));
    for (size_t c = 0; c < vert_of.size(); ++c)
      uv(0, c) = (*mesh->verts)(3 * vert_of[c]), uv(1, c) = (*mesh->verts)(3 * vert_of[c] + 1);
  }
  // The cut vertex of v in the face on the given side of a directed edge
  // (the face of the half-edge a -> b).
  size_t copy_beside(size_t a, size_t b, size_t v) const
  {
    const size_t f = mesh->halfedge_face[mesh->adj_verts_halfedge(a, b)];
    return mo::mesh_to_cutmesh_vid(*mesh->faces, faces, f, v);
  }
  size_t copies_of(size_t v) const
  {
    std::set<size_t> s;
    for (size_t i = 0; i < size_t(faces.size()); ++i)
      if ((*mesh->faces)(i) == v) s.insert(faces(i));
    return s.size();
  }
};

TEST(SimplifyCutmesh, ZipsCoincidingSeamsFromTheirTips)
{
  // An open path from the boundary into the grid: zipped completely.
  {
    opened_grid g({{vid(0, 2), vid(1, 2)}, {vid(1, 2), vid(2, 2)}});
    ASSERT_EQ(g.uv.cols(), 25 + 2);
    ASSERT_EQ(mo::simplify_cutmesh(*g.mesh, g.uv, g.faces, 0.0), 0);
    EXPECT_EQ(g.uv.cols(), 25);
    for (size_t v : {vid(0, 2), vid(1, 2), vid(2, 2)}) EXPECT_EQ(g.copies_of(v), 1u) << v;
  }
  // A closed loop of coinciding seam edges has no tip: nothing changes.
  {
    opened_grid g({{vid(1, 1), vid(2, 1)},
                   {vid(2, 1), vid(3, 1)},
                   {vid(3, 1), vid(3, 2)},
                   {vid(3, 2), vid(3, 3)},
                   {vid(3, 3), vid(2, 3)},
                   {vid(2, 3), vid(1, 3)},
                   {vid(1, 3), vid(1, 2)},
                   {vid(1, 2), vid(1, 1)}});
    const idmat before = g.faces;
    ASSERT_EQ(g.uv.cols(), 25 + 8);
    ASSERT_EQ(mo::simplify_cutmesh(*g.mesh, g.uv, g.faces, 0.0), 0);
    EXPECT_EQ(g.uv.cols(), 25 + 8);
    for (long i = 0; i < before.size(); ++i) EXPECT_EQ(g.faces(i), before(i));
  }
  // A path across the grid whose right half has sides that differ: the
  // coinciding half is zipped from its tip on the boundary; where it meets
  // the differing half (one edge flagged 1, one flagged 2) there is no tip.
  {
    opened_grid g({{vid(0, 2), vid(1, 2)}, {vid(1, 2), vid(2, 2)}, {vid(2, 2), vid(3, 2)}, {vid(3, 2), vid(4, 2)}});
    const size_t below = g.copy_beside(vid(4, 2), vid(3, 2), vid(3, 2));
    g.uv(1, below) += 0.5;
    const double moved = g.uv(1, below);
    ASSERT_EQ(mo::simplify_cutmesh(*g.mesh, g.uv, g.faces, 0.0), 0);
    EXPECT_EQ(g.uv.cols(), 25 + 2);
    for (size_t v : {vid(0, 2), vid(1, 2), vid(2, 2)}) EXPECT_EQ(g.copies_of(v), 1u) << v;
    for (size_t v : {vid(3, 2), vid(4, 2)}) EXPECT_EQ(g.copies_of(v), 2u) << v;
    EXPECT_EQ(g.uv(1, g.copy_beside(vid(4, 2), vid(3, 2), vid(3, 2))), moved);
  }
  // Within a tolerance sides that nearly coincide are zipped; a merged cut
  // vertex keeps the parameters of its highest old id.
  {
    opened_grid g({{vid(0, 2), vid(1, 2)}});
    const size_t a = g.copy_beside(vid(0, 2), vid(1, 2), vid(1, 2)), b = g.copy_beside(vid(1, 2), vid(0, 2), vid(1, 2));
    const size_t hi = std::max(a, b);
    g.uv(0, hi) += 1e-3;
    const double kept = g.uv(0, hi);
    ASSERT_EQ(mo::simplify_cutmesh(*g.mesh, g.uv, g.faces, 0.01), 0);
    EXPECT_EQ(g.uv.cols(), 25);
    EXPECT_EQ(g.uv(0, g.copy_beside(vid(0, 2), vid(1, 2), vid(1, 2))), kept);
  }
}

// From 16 384 edges and vertices the edges' flags and the vertices' tips are
// found on the threads: a 130 x 130 grid cut across and from its border,
// one copy of the cross cut moved, comes out the same on 1, 3 and 8 threads.
TEST(SimplifyCutmesh, LargeGridIsTheSameOnAnyThreadCount)
{
  const size_t n = 130;
  auto at = [n](size_t i, size_t j) { return (n + 1) * j + i; };
  std::vector<std::pair<size_t, size_t>> cuts;
  for (size_t i = 0; i < n; ++i) cuts.push_back({at(i, 60), at(i + 1, 60)});
  for (size_t i = 0; i < 40; ++i) cuts.push_back({at(i, 90), at(i + 1, 90)});
  const int saved = omp_get_max_threads();
  dmat uv;
  idmat faces;
  for (int threads : {1, 3, 8}) {
    SCOPED_TRACE(threads);
    omp_set_num_threads(threads);
    opened_grid g(cuts, n);
    ASSERT_GE(g.mesh->verts_num, 16384u);
    const size_t opened = static_cast<size_t>(g.uv.cols());
    g.uv(1, g.copy_beside(at(71, 60), at(70, 60), at(70, 60))) += 0.5;
    ASSERT_EQ(mo::simplify_cutmesh(*g.mesh, g.uv, g.faces, 0.0), 0);
    EXPECT_LT(static_cast<size_t>(g.uv.cols()), opened);
    EXPECT_EQ(g.copies_of(at(20, 90)), 1u);
    EXPECT_EQ(g.copies_of(at(70, 60)), 2u);
    if (threads == 1) {
      uv = g.uv;
      faces = g.faces;
      continue;
    }
    ASSERT_EQ(g.uv.cols(), uv.cols());
    EXPECT_TRUE(std::equal(g.uv.data(), g.uv.data() + g.uv.size(), uv.data()));
    EXPECT_TRUE(std::equal(g.faces.data(), g.faces.data() + g.faces.size(), faces.data()));
  }
  omp_set_num_threads(saved);
}

TEST(SimplifyCutmesh, WithoutSeamsKeepsEveryId)
{
  opened_grid g({});
  const idmat before = g.faces;
  const dmat uv_before = g.uv;
  ASSERT_EQ(mo::simplify_cutmesh(*g.mesh, g.uv, g.faces, 0.0), 0);
  for (long i = 0; i < before.size(); ++i) EXPECT_EQ(g.faces(i), before(i));
  for (long i = 0; i < uv_before.size(); ++i) EXPECT_EQ(g.uv(i), uv_before(i));
}

TEST(SimplifyCutmesh, TipEdgeOfAVertex)
{
  auto mesh = tess_test::planar_grid(4, 4);
  const size_t v = vid(2, 2);
  const size_t e1 = mesh->adj_verts_edge(v, vid(1, 2)), e2 = mesh->adj_verts_edge(v, vid(3, 2));
  struct tcase {
    const char* name;
    char f1, f2;
    size_t tip;
  } cases[] = {{"no flagged edge", 0, 0, NONE},
               {"one removable edge", 1, 0, e1},
               {"one edge that stays", 0, 2, NONE},
               {"two removable edges", 1, 1, NONE},
               {"removable meets staying", 1, 2, NONE}};
  for (const auto& c : cases) {
    std::vector<char> flags(mesh->edges_num, 0);
    flags[e1] = c.f1;
    flags[e2] = c.f2;
    EXPECT_EQ(mo::check_vert_adj_edges(*mesh, v, flags), c.tip) << c.name;
  }
}

}  // namespace
