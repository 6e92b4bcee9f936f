// Average edge length, bounding boxes and scaled-Jacobian quality of meshes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "geometry/mesh_measure.hpp"
#include "geometry/mesh_quality.hpp"
#include "tests/support/capture.hpp"

namespace {

using tolv::dmat;
using tolv::idmat;

dmat points(const std::vector<double>& xyz)
{
  dmat V(3, static_cast<long>(xyz.size() / 3));
  for (size_t k = 0; k < xyz.size(); ++k) V(k) = xyz[k];
  return V;
}

idmat ids(const std::vector<unsigned long>& v, long rows)
{
  idmat m(rows, static_cast<long>(v.size()) / rows);
  for (size_t k = 0; k < v.size(); ++k) m(k) = v[k];
  return m;
}

TEST(MeshMeasure, AverageEdgeLength)
{
  EXPECT_EQ(tolv::mesh::average_edge_length(points({0, 0, 0, 3, 0, 0, 0, 4, 0}), ids({0, 1, 2}, 3), 3), 4);
  // The diagonal counts once per face; the divisor is the six ids.
  const dmat square = points({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0});
  EXPECT_DOUBLE_EQ(tolv::mesh::average_edge_length(square, ids({0, 1, 2, 0, 2, 3}, 3), 3),
                   (4 + 2 * std::sqrt(2.0)) / 6);
  EXPECT_TRUE(std::isnan(tolv::mesh::average_edge_length(square, idmat(3, 0), 3)));
  EXPECT_TRUE(std::isnan(tolv::mesh::average_edge_length(square, ids({0, 1, 7}, 3), 3)));
  EXPECT_TRUE(std::isnan(tolv::mesh::average_edge_length(square, ids({0, 1, 2}, 3), 0)));
}

TEST(MeshMeasure, BoundingBoxes)
{
  const double big = std::numeric_limits<double>::max();
  dmat lo(2, 2), hi;
  tolv::mesh::bounding_box(dmat(3, 0), lo, hi);
  ASSERT_EQ(lo.rows(), 3);
  ASSERT_EQ(hi.cols(), 1);
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(lo(c), big);
    EXPECT_EQ(hi(c), -big);
  }
  const dmat V = points({1, 5, -2, -3, 2, 4, 100, 100, 100, 0, 0, 0});
  tolv::mesh::bounding_box(V, lo, hi);
  EXPECT_EQ(lo(0), -3);
  EXPECT_EQ(hi(2), 100);
  // Vertex 2, far outside, is used by no face.
  tolv::mesh::bounding_box(V, ids({0, 1, 3, 1}, 4), lo, hi);
  EXPECT_EQ(lo(0), -3);
  EXPECT_EQ(lo(1), 0);
  EXPECT_EQ(lo(2), -2);
  EXPECT_EQ(hi(0), 1);
  EXPECT_EQ(hi(1), 5);
  EXPECT_EQ(hi(2), 4);
  tolv::mesh::bounding_box(V, idmat(0, 0), lo, hi);
  EXPECT_EQ(lo(1), big);
}

TEST(MeshQuality, QuadMeshScaledJacobians)
{
  // A unit square, a 60-degree rhombus and a reflex dart; nine ids are two
  // quads, the ninth id is ignored.
  const double h = std::sqrt(3.0) / 2;
  const dmat V = points({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 1.5, h, 0, 0.5, h, 0, 0.4, 0.4, 0});
  EXPECT_EQ(tolv::mesh::quad_scaled_jacobian(V, ids({0, 1, 2, 3}, 4)), 1);
  std::vector<double> sj = {-9, -9, -9, 42};
  EXPECT_EQ(tolv::mesh::cal_quad_mesh_sj(V, ids({0, 1, 2, 3, 0, 1, 4, 5, 6}, 9), sj), 0);
  EXPECT_EQ(sj[0], 1);
  EXPECT_NEAR(sj[1], 0.866025, 1e-6);
  EXPECT_EQ(sj[2], -9);
  EXPECT_EQ(sj[3], 42);

  // A results vector shorter than the quad count grows to it.
  std::vector<double> shorter;
  tolv::mesh::cal_quad_mesh_sj(V, ids({0, 1, 2, 3, 0, 1, 6, 3, 3, 2, 1, 0}, 4), shorter);
  ASSERT_EQ(shorter.size(), 3u);
  EXPECT_NEAR(shorter[1], -0.384615385, 1e-9);
  EXPECT_EQ(shorter[2], 1);  // clockwise square

  // A corner id out of range gives NaN for that quad only.
  std::vector<double> bad;
  tolv::mesh::cal_quad_mesh_sj(V, ids({0, 1, 2, 3, 0, 1, 2, 70}, 4), bad);
  EXPECT_EQ(bad[0], 1);
  EXPECT_TRUE(std::isnan(bad[1]));
}

TEST(MeshQuality, HexMeshScaledJacobians)
{
  const dmat V = points({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1});
  EXPECT_EQ(tolv::mesh::hex_scaled_jacobian(V, ids({0, 1, 2, 3, 4, 5, 6, 7}, 8)), 1);
  std::vector<double> sj;
  ASSERT_EQ(tolv::mesh::cal_hex_mesh_sj(V, ids({0, 1, 2, 3, 4, 5, 6, 7, 4, 5, 6, 7, 0, 1, 2, 3}, 8), sj), 0);
  ASSERT_EQ(sj.size(), 2u);
  EXPECT_EQ(sj[0], 1);
  EXPECT_EQ(sj[1], -1);
  tess_test::output_capture cap;
  EXPECT_EQ(tolv::mesh::cal_hex_mesh_sj(V, ids({0, 1, 2, 3}, 4), sj), tolv::mesh::mesh_quality_code::short_hexes);
  EXPECT_NE(cap.err().find("8 ids"), std::string::npos);
}

}  // namespace
