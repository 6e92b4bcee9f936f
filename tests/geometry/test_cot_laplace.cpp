// The cotangent Laplace operator in its plain and logarithmic forms.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "geometry/cot_laplace.hpp"
#include "tests/geometry/kernel_fixtures.hpp"

namespace {

using namespace kernel_fixtures;

using laplace_fn = int (*)(const tri_mesh&, const dmat&, dmat&);

// Runs one form, checking its status and its single closing line.
dmat run(laplace_fn fn, const tri_mesh& mesh, const dmat& f)
{
  // status starts at -1, so a form that returns without setting it fails the first check;
  // capture_out takes everything the call prints to stdout, which must be exactly this one closing
  // line.
  dmat result;
  int status = -1;
  const std::string text = capture_out([&] { status = fn(mesh, f, result); });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(text, "-- [ END of calculating cotangent laplace]\n");
  return result;
}

// Builds a 1 x n row in which vertex 0, the fan centre, gets centre and every other vertex gets
// rim; for example values(7, 1, 0) gives {1, 0, 0, 0, 0, 0, 0}.
dmat values(std::size_t n, double centre, double rim)
{
  dmat f(1, static_cast<long>(n));
  for (std::size_t i = 0; i < n; ++i) f(i) = i == 0 ? centre : rim;
  return f;
}

// Regular hexagon of side 1 split into six equilateral triangles: edge
// weights 2/sqrt(3), area sum 3 sqrt(3) / 2; rim vertices are boundary.
TEST(CotLaplace, HexagonCentre)
{
  // A fan of 6 at radius 1 has sides of length 1 and 7 vertices, so each function below needs 7
  // values.
  auto mesh = build(polygon_fan(6, 1.0));
  ASSERT_TRUE(mesh);
  struct row {
    const char* name;
    laplace_fn fn;
    double centre, rim, expected;
  };
  // Plain, 1 and 0 traced: the six spokes each give weight 2/sqrt(3) times (0 - 1), summing to
  // -12/sqrt(3); divided by the area 3 sqrt(3) / 2 this is -24/9 = -8/3. Swapping in a rim of 2
  // flips the sign, and a constant function gives 0 in both forms.
  const std::vector<row> cases = {
      {"plain, 1 and 0", tolv::mesh::calculate_cot_laplace, 1, 0, -8.0 / 3},
      {"plain, 1 and 2", tolv::mesh::calculate_cot_laplace, 1, 2, 8.0 / 3},
      {"log, 1 and 2", tolv::mesh::calculate_log_cot_laplace, 1, 2, 4.0 / 3},
      {"plain, constant", tolv::mesh::calculate_cot_laplace, 5, 5, 0},
      {"log, constant", tolv::mesh::calculate_log_cot_laplace, 5, 5, 0},
  };
  for (const auto& c : cases) {
    const dmat r = run(c.fn, *mesh, values(7, c.centre, c.rim));
    ASSERT_EQ(r.rows(), 1) << c.name;
    ASSERT_EQ(r.cols(), 7) << c.name;
    EXPECT_NEAR(r(0), c.expected, 1e-12) << c.name;
    // The rim vertices are boundary, and their entries must be exactly 0.0, not just near it.
    for (long i = 1; i < 7; ++i) EXPECT_EQ(r(i), 0.0) << c.name << " rim vertex " << i;
  }
}

// A linear function on a planar mesh has zero Laplacian at interior vertices
// only if obtuse angles keep their negative cotangents.
TEST(CotLaplace, LinearFunctionOnSkewedPlanarGridVanishes)
{
  // Odd rows shift by 0.45 and the sine and cosine terms skew the cells, so some triangles get
  // obtuse angles; z stays 0, so the mesh is planar.
  auto mesh = build(grid(5, 4, [](std::size_t i, std::size_t j) {
    const double x = static_cast<double>(i) + 0.45 * static_cast<double>(j % 2) + 0.3 * std::sin(1.7 * i * j);
    const double y = 0.35 * static_cast<double>(j) + 0.05 * std::cos(2.3 * i);
    return std::array<double, 3>{x, y, 0.0};
  }));
  ASSERT_TRUE(mesh);
  const dmat& V = *mesh->verts;
  // The angle at a is obtuse when the two edge vectors from a have a negative dot product; the
  // outer loop stops as soon as one is found.
  bool obtuse = false;
  for (std::size_t f = 0; f < mesh->faces_num && !obtuse; ++f) {
    for (int k = 0; k < 3; ++k) {
      const std::size_t a = (*mesh->faces)(3 * f + k), b = (*mesh->faces)(3 * f + (k + 1) % 3),
                        c = (*mesh->faces)(3 * f + (k + 2) % 3);
      const double u[2] = {V(0, b) - V(0, a), V(1, b) - V(1, a)}, w[2] = {V(0, c) - V(0, a), V(1, c) - V(1, a)};
      obtuse = obtuse || u[0] * w[0] + u[1] * w[1] < 0;
    }
  }
  ASSERT_TRUE(obtuse) << "the fixture should hold an obtuse angle";
  // The x coordinate is linear, and here it is passed as an n x 1 column rather than the 1 x n row
  // that values() builds; run still expects status 0.
  dmat f(static_cast<long>(mesh->verts_num), 1);
  for (std::size_t v = 0; v < mesh->verts_num; ++v) f(v) = V(0, v);
  const dmat r = run(tolv::mesh::calculate_cot_laplace, *mesh, f);
  // Every vertex is checked, boundary ones included.
  for (std::size_t v = 0; v < mesh->verts_num; ++v) EXPECT_NEAR(r(v), 0.0, 1e-12) << v;
}

TEST(CotLaplace, ShortFunctionIsRefused)
{
  auto mesh = build(polygon_fan(6, 1.0));
  // The output is pre-sized 2 x 2 so that the last check can show a refused call leaves it as it
  // was.
  dmat result(2, 2);
  int status = 0;
  // A 1 x 6 input gives 6 values for the fan's 7 vertices.
  const std::string out = capture_out([&] { status = tolv::mesh::calculate_cot_laplace(*mesh, dmat(1, 6), result); });
  EXPECT_EQ(status, tolv::mesh::cot_laplace_code::short_values);
  EXPECT_EQ(out, "-- [ ERROR ] cotangent laplace: 6 function values for 7 vertices\n");
  EXPECT_EQ(result.rows(), 2);
}

}  // namespace
