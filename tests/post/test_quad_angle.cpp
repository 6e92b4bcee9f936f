// Corner angles and quad normals that the repairs decide with.
#include "mesh/mesh_factory.hpp"
#include "post/quad_angle.hpp"
#include "tests/post/post_fixtures.hpp"
#include "mesh/vec3.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace post_test;
using namespace tolv::morse;
using tolv::dmat;

// The repairs call a corner flat when the cosine of its angle is at most
// ANGLE_COS_THRES: from 160 degrees on, not below.
TEST(QuadAngle, CornersOf160DegreesOrMoreAreFlat)
{
  const struct {
    double degrees;
    bool flat;
  } cases[] = {{90.0, false}, {159.5, false}, {160.5, true}, {180.0, true}};
  for (const auto& c : cases) {
    const double a = c.degrees * tolv::pi / 180.0;
    const dmat V = points({{1, 0, 0}, {0, 0, 0}, {std::cos(a), std::sin(a), 0}});
    EXPECT_EQ(two_edges_angle(V, 0, 1, 2) <= ANGLE_COS_THRES, c.flat) << c.degrees;
  }
}

TEST(QuadAngle, CornerAnglesAndNormals)
{
  // 0-3: the unit square counter-clockwise; 4-6: collinear, 5 between;
  // 7, 8: two coincident points.
  const dmat V =
      points({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 0}, {1, 0, 0}, {2, 2, 0}, {2, 2, 0}});
  const dmat up = points({{0, 0, 1}}), down = points({{0, 0, -1}});
  struct angle_case {
    const char* name;
    const dmat& N;
    unsigned long a, b, c;
    double cosine, degrees;
  };
  const angle_case cases[] = {
      {"square corner, normal up", up, 3, 0, 1, 0.0, 90.0},
      {"square corner, normal down", down, 3, 0, 1, 0.0, 270.0},
      {"collinear, b between", up, 4, 5, 6, -1.0, 180.0},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(two_edges_angle(V, c.a, c.b, c.c), c.cosine, 1e-15) << c.name;
    EXPECT_NEAR(two_edges_angle_with_norm(V, c.N, c.a, c.b, c.c), c.degrees, 1e-12) << c.name;
  }
  // A zero-length edge never makes a straight corner.
  EXPECT_EQ(two_edges_angle(V, 7, 8, 0), 1.0);
  EXPECT_EQ(two_edges_angle(V, 0, 8, 7), 1.0);

  dmat N;
  EXPECT_EQ(cal_quad_normal(V, columns(4, {0, 1, 2, 3}), N), 0);
  EXPECT_EQ(std::vector<double>(N.begin(), N.end()), (std::vector<double>{0, 0, 1}));
  EXPECT_EQ(cal_quad_normal(V, columns(4, {0, 3, 2, 1}), N), 0);
  EXPECT_EQ(std::vector<double>(N.begin(), N.end()), (std::vector<double>{0, 0, -1}));
  // All corners at one point: the zero vector, still status 0.
  EXPECT_EQ(cal_quad_normal(V, columns(4, {7, 8, 7, 8}), N), 0);
  EXPECT_EQ(std::vector<double>(N.begin(), N.end()), (std::vector<double>{0, 0, 0}));
}

TEST(QuadAngle, SingularInnerVertices)
{
  using quad_mesh = tolv::mesh::s_polygon_mesh<4, 'Q'>;
  // 2 x 2 grid: the centre has four quads.
  const dmat V = grid_points(2, 2, 1.0, flat);
  auto regular = tolv::mesh::create_mesh_with_copy<quad_mesh>(V, grid_quads(2, 2), 4);
  ASSERT_TRUE(regular);
  EXPECT_EQ(calculate_sing_verts(*regular), 0u);
  // Without one quad the centre is a boundary vertex with three quads.
  quad_list three = quads_of(grid_quads(2, 2));
  three.pop_back();
  auto corner = tolv::mesh::create_mesh_with_copy<quad_mesh>(V, quads(three), 4);
  ASSERT_TRUE(corner);
  EXPECT_EQ(calculate_sing_verts(*corner), 0u);
  // An inner vertex 0 with three quads around it.
  const dmat fan_points = points({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {-1, 1, 0}, {-1, -1, 0}, {0, -1, 0}});
  auto fan =
      tolv::mesh::create_mesh_with_copy<quad_mesh>(fan_points, quads({{0, 1, 2, 3}, {0, 3, 4, 5}, {0, 5, 6, 1}}), 4);
  ASSERT_TRUE(fan);
  EXPECT_EQ(calculate_sing_verts(*fan), 1u);
}

}  // namespace
