// Local quality improvement by the scaled Jacobian and the vertex clean-up.
#include "post/improve_local_quality.hpp"
#include "geometry/mesh_quality.hpp"
#include "mesh/mesh_factory.hpp"
#include "tests/post/post_fixtures.hpp"

#include <gtest/gtest.h>

namespace {

using namespace post_test;
using tolv::morse::id_set;

std::vector<double> values(const dmat& V) { return {V.begin(), V.end()}; }

double min_sj(const dmat& V, const idmat& Q)
{
  std::vector<double> sj(Q.size() / 4);
  tolv::mesh::cal_quad_mesh_sj(V, Q, sj);
  return *std::min_element(sj.begin(), sj.end());
}

// 2 x 2 grid with the centre (vertex 4) pulled towards corner 8.
dmat dented_grid()
{
  dmat V = grid_points(2, 2, 1.0, flat);
  V(0, 4) = V(1, 4) = 1.9;
  return V;
}

const id_set grid_boundary = {0, 1, 2, 3, 5, 6, 7, 8};

TEST(ImproveLocalQuality, MovesFreeCornersOfBadQuads)
{
  const idmat Q = grid_quads(2, 2);
  // Nothing below the threshold: nothing moves.
  dmat V = grid_points(2, 2, 1.0, flat);
  const dmat before = V;
  EXPECT_EQ(tolv::morse::improve_local_quality(0.1, {}, V, Q), 0);
  EXPECT_EQ(values(V), values(before));

  // The centre of valence 4 moves to the average of itself and its four
  // neighbours, weight 1/5 each; that removes the bad quad.
  V = dented_grid();
  ASSERT_LT(min_sj(V, Q), 0.1);
  EXPECT_EQ(tolv::morse::improve_local_quality(0.1, grid_boundary, V, Q), 0);
  dmat expected = dented_grid();
  expected(0, 4) = expected(1, 4) = (1.9 + 1 + 2 + 1 + 0) / 5;
  for (long i = 0; i < V.size(); ++i) EXPECT_NEAR(V(i), expected(i), 1e-15) << i;
  EXPECT_GE(min_sj(V, Q), 0.1);

  // All corners of the bad quads fixed: ten passes, no change.
  V = dented_grid();
  id_set all = grid_boundary;
  all.insert(4);
  EXPECT_EQ(tolv::morse::improve_local_quality(0.1, all, V, Q), 0);
  EXPECT_EQ(values(V), values(dented_grid()));
}

TEST(ImproveLocalQuality, ProjectsMovedCornersOntoTheSurface)
{
  // The dented grid lifted onto the wave, over the wave as 20 x 20 cells of
  // two triangles: the centre moves to its neighbours' average put onto the
  // triangles; nothing else moves.
  dmat V = grid_points(2, 2, 1.0, wave);
  V(0, 4) = V(1, 4) = 1.9;
  V(2, 4) = wave(1.9, 1.9);
  const idmat Q = grid_quads(2, 2);
  dmat R = grid_points(20, 20, 0.1, wave);
  idmat RT = grid_triangles(20, 20);
  const auto reference = tolv::mesh::create_mesh_with_copy<tolv::mesh::arbi_surf_mesh>(R, RT, 3);
  ASSERT_TRUE(reference);
  const tolv::morse::surface_projector surface(*reference);
  const dmat before = V;
  EXPECT_EQ(tolv::morse::improve_local_quality(0.1, grid_boundary, V, Q, &surface), 0);
  EXPECT_GE(min_sj(V, Q), 0.1);
  double average[3] = {};
  for (const long v : {1, 3, 4, 5, 7})
    for (int r = 0; r < 3; ++r) average[r] += before(r, v) / 5;
  double closest[3];
  surface.project(average, closest);
  for (int r = 0; r < 3; ++r) EXPECT_NEAR(V(r, 4), closest[r], 1e-15) << r;
  for (long v = 0; v < 9; ++v) {
    if (v != 4) {
      EXPECT_EQ(V(2, v), before(2, v));
    }
  }
}

TEST(ClearVerts, DropsUnusedVerticesAndTheirFeatureEdges)
{
  dmat V = line_points(6);
  idmat Q = quads({{5, 1, 3, 4}});
  idmat FL = columns(2, {1, 3, 0, 1, 4, 5, 2, 2});
  EXPECT_EQ(tolv::morse::clear_verts(V, Q, FL), 0);
  EXPECT_EQ(values(V), (std::vector<double>{1, 0, 0, 3, 0, 0, 4, 0, 0, 5, 0, 0}));
  EXPECT_EQ(V.rows(), 3);
  EXPECT_EQ(ids_of(Q), (std::vector<unsigned long>{3, 0, 1, 2}));
  EXPECT_EQ(ids_of(FL), (std::vector<unsigned long>{0, 1, 2, 3}));
  EXPECT_EQ(FL.rows(), 2);

  idmat none;
  EXPECT_EQ(tolv::morse::clear_verts(V, none, FL), 0);
  EXPECT_EQ(V.size(), 0);
  EXPECT_EQ(FL.size(), 0);
}

}  // namespace
