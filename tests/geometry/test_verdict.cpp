// Scaled-Jacobian reference values measured with a real Verdict build.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/verdict/verdict.hpp"

namespace {

// One reference case: a label, the element's corner coordinates in node order, and the expected
// scaled Jacobian.
struct element_case {
  std::string name;
  std::vector<std::vector<double>> nodes;  // 2-D nodes get z = 0
  double expected;
};

double quad_sj(const std::vector<std::vector<double>>& nodes)
{
  // Zero-initialised, so nodes given with only two coordinates keep z = 0.
  double c[4][3] = {};
  for (int i = 0; i < 4; ++i) {
    for (size_t k = 0; k < nodes[i].size(); ++k) c[i][k] = nodes[i][k];
  }
  // Verdict takes the node count and an array of xyz triples.
  return v_quad_scaled_jacobian(4, c);
}

double hex_sj(const std::vector<std::vector<double>>& nodes)
{
  // Not zero-initialised, so every hexahedron node must supply all three coordinates.
  double c[8][3];
  for (int i = 0; i < 8; ++i) {
    for (int k = 0; k < 3; ++k) c[i][k] = nodes[i][k];
  }
  return v_hex_scaled_jacobian(8, c);
}

// Takes the nodes by value and multiplies every coordinate by s, returning the copy.
std::vector<std::vector<double>> scaled(std::vector<std::vector<double>> nodes, double s)
{
  for (auto& n : nodes) {
    for (double& x : n) x *= s;
  }
  return nodes;
}

TEST(Verdict, QuadScaledJacobianReferenceValues)
{
  const std::vector<std::vector<double>> square = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  // With h = sqrt(3) / 2 every rhombus side has length 1, so its corners are 60 and 120 degrees
  // and the expected value is sin 60 = 0.866025.
  const double h = std::sqrt(3.0) / 2;
  // A unit square tilted about the x axis by 30 degrees.
  const double c = std::cos(0.5235987755982988), s = std::sin(0.5235987755982988);
  const std::vector<element_case> cases = {
      {"unit square", square, 1},
      {"square x1000", scaled(square, 1000), 1},
      {"square x1e-6", scaled(square, 1e-6), 1},
      {"2x1 rectangle", {{0, 0}, {2, 0}, {2, 1}, {0, 1}}, 1},
      {"tilted square", {{0, 0, 0}, {1, 0, 0}, {1, c, s}, {0, c, s}}, 1},
      {"clockwise square", {{0, 0}, {0, 1}, {1, 1}, {1, 0}}, 1},
      {"square x1e-160", scaled(square, 1e-160), 0},
      {"rhombus 60", {{0, 0}, {1, 0}, {1.5, h}, {0.5, h}}, 0.866025},
      {"trapezoid", {{0, 0}, {2, 0}, {1.2, 1}, {0.8, 1}}, 0.780869},
      {"bow-tie", {{0, 0}, {1, 0}, {0, 1}, {1, 1}}, 0},
      {"two equal corners", {{0, 0}, {0, 0}, {1, 1}, {0, 1}}, 0},
      {"repeated corner", {{0, 0}, {1, 0}, {1, 0}, {0, 1}}, 0},
      {"last two corners equal", {{0, 0}, {1, 0}, {0, 1}, {0, 1}}, 0},
      {"collinear", {{0, 0}, {1, 0}, {2, 0}, {3, 0}}, 0},
      {"all equal", {{1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}}, 0},
      {"non-planar 0.5", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0.5}, {0, 1, 0}}, 0.942809},
      {"non-planar 1", {{0, 0, 0}, {1, 0, 0}, {1, 1, 1}, {0, 1, 0}}, 0.816496581},
      {"dart", {{0, 0}, {1, 0}, {0.6, 0.6}, {0, 1}}, 0.384615385},
      {"reflex", {{0, 0}, {1, 0}, {0.4, 0.4}, {0, 1}}, -0.384615385},
      {"concave", {{0, 0}, {2, 0}, {0.5, 0.5}, {0, 2}}, -0.8},
  };
  // A single 1e-6 tolerance covers references given to six or nine digits.
  for (const auto& t : cases) EXPECT_NEAR(quad_sj(t.nodes), t.expected, 1e-6) << t.name;
}

TEST(Verdict, HexScaledJacobianReferenceValues)
{
  const std::vector<std::vector<double>> cube = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                                 {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
  // Returns a copy of the nodes with node i replaced by p.
  auto with = [&](std::vector<std::vector<double>> nodes, int i, std::vector<double> p) {
    nodes[i] = p;
    return nodes;
  };
  std::vector<std::vector<double>> box, shifted, frustum = cube, swapped, clockwise, flat, pyramid;
  for (const auto& n : cube) box.push_back({2 * n[0], n[1], 3 * n[2]});
  // Shifting the top by 0.5 x per unit height turns the vertical edges into (0.5, 0, 1), of length
  // sqrt(1.25), so the expected value is 1 / sqrt(1.25) = 0.894427.
  for (const auto& n : cube) shifted.push_back({n[0] + 0.5 * n[2], n[1], n[2]});
  // The top face shrinks to half size, centred over the base, spanning 0.25 to 0.75.
  for (int i = 4; i < 8; ++i) frustum[i] = {0.25 + 0.5 * cube[i][0], 0.25 + 0.5 * cube[i][1], 1};
  for (int i = 0; i < 8; ++i) swapped.push_back(cube[(i + 4) % 8]);
  // Reverses the corner order of both faces, which flips the sign and gives -1, as swapping top
  // and bottom does.
  for (int i : {0, 3, 2, 1, 4, 7, 6, 5}) clockwise.push_back(cube[i]);
  // Flat repeats the bottom face as the top, and pyramid collapses the top onto one apex; both
  // expect 1e30 rather than 0.
  for (int i = 0; i < 8; ++i) flat.push_back(cube[i % 4]);
  pyramid = cube;
  for (int i = 4; i < 8; ++i) pyramid[i] = {0.5, 0.5, 1};

  const std::vector<element_case> cases = {
      {"unit cube", cube, 1},
      {"2x1x3 box", box, 1},
      {"cube x1e-6", scaled(cube, 1e-6), 1},
      {"top shifted 0.5 in x", shifted, 0.894427},
      {"frustum", frustum, 0.942809042},
      {"corner 6 inside", with(cube, 6, {0.2, 0.2, 0.2}), -0.923139085},
      {"top and bottom swapped", swapped, -1},
      {"both faces clockwise", clockwise, -1},
      {"flat", flat, 1e30},
      {"pyramid", pyramid, 1e30},
  };
  for (const auto& t : cases) EXPECT_NEAR(hex_sj(t.nodes), t.expected, 1e-6) << t.name;
}

}  // namespace
