// Diagonal collapse of bad quads: by the 5-5 corners and a short diagonal,
// and by corner degrees in passes.
#include "mesh/mesh_factory.hpp"
#include "post/delete_bad_quads.hpp"
#include "tests/post/post_fixtures.hpp"
#include "tests/support/capture.hpp"
#include "mesh/vec3.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace post_test;
using quad_mesh = tolv::mesh::s_polygon_mesh<4, 'Q'>;

// The quad (A, B, C, D) = (0, 1, 2, 3): A = (-1, 0), B = (0, -h), C = (1, 0),
// D = (0, h), so the diagonal B-D is 2h. A and C each close a fan of five
// quads (five neighbours); the fans' outer vertices lie on circles around
// them. first: the position of A in the quad's own order.
struct five_five_quad {
  dmat V;
  quad_list faces;
  five_five_quad(double h, int first)
  {
    std::vector<std::array<double, 3>> xyz = {{-1, 0, 0}, {0, -h, 0}, {1, 0, 0}, {0, h, 0}};
    quad abcd = {0, 1, 2, 3};
    std::rotate(abcd.begin(), abcd.begin() + (4 - first) % 4, abcd.end());
    faces.push_back(abcd);
    // Fan around A from D to B, around C from B to D: (centre, prev, new, next).
    const unsigned long ends[2][2] = {{3, 1}, {1, 3}};
    for (int side = 0; side < 2; ++side) {
      const unsigned long centre = side == 0 ? 0 : 2;
      unsigned long prev = ends[side][0];
      for (int k = 0; k < 4; ++k) {
        const double angle = (side == 0 ? 0.0 : tolv::pi) + tolv::pi * (0.6 + 0.2 * k), cx = side == 0 ? -1.0 : 1.0;
        const unsigned long mid = xyz.size();
        xyz.push_back({cx + 2.0 * std::cos(angle), 2.0 * std::sin(angle), 0});
        unsigned long next = ends[side][1];
        if (k < 3) {
          const double a2 = angle + 0.1 * tolv::pi;
          xyz.push_back({cx + std::cos(a2), std::sin(a2), 0});
          next = xyz.size() - 1;
        }
        faces.push_back({centre, prev, mid, next});
        prev = next;
      }
    }
    V = points(xyz);
  }
};

TEST(DeleteBadQuads, FiveFiveQuadWithShortDiagonal)
{
  // Mean side sqrt(1 + h^2); the diagonal 2h is ratio times it.
  struct collapse_case {
    double ratio;
    int first;
    bool collapses;
  };
  const collapse_case cases[] = {{0.4, 0, true}, {0.4, 1, true}, {0.4, 3, true}, {0.6, 0, false}, {0.6, 1, false}};
  for (const auto& c : cases) {
    const double h = c.ratio / std::sqrt(4.0 - c.ratio * c.ratio);
    const five_five_quad fx(h, c.first);
    auto mesh = tolv::mesh::create_mesh_with_copy<quad_mesh>(fx.V, quads(fx.faces), 4);
    ASSERT_TRUE(mesh && !mesh->is_error);
    dmat V;
    idmat F;
    tess_test::captured run;
    tess_test::capture([&] { return tolv::morse::delete_bad_quads(*mesh, V, F); }, run);
    const std::string label = "ratio " + std::to_string(c.ratio) + " first " + std::to_string(c.first);
    EXPECT_EQ(run.code, 0) << label;
    EXPECT_EQ(run.out, std::string("-- delete faces number: ") + (c.collapses ? "1" : "0") + "\n") << label;
    quad_list expected = fx.faces;
    dmat expected_V = fx.V;
    if (c.collapses) {
      // Whichever of B and D comes first in the quad represents both.
      const unsigned long keep = c.first == 1 || c.first == 2 ? 3 : 1, gone = 4 - keep;
      expected.erase(expected.begin());
      for (auto& q : expected)
        for (auto& id : q)
          if (id == gone) id = keep;
      expected_V(1, 1) = expected_V(1, 3) = 0.0;
    }
    EXPECT_EQ(quads_of(F), expected) << label;
    ASSERT_EQ(V.size(), expected_V.size());
    for (long i = 0; i < V.size(); ++i) EXPECT_NEAR(V(i), expected_V(i), 1e-15) << label << " entry " << i;
  }
}

// A closed n x n torus grid: every vertex has four quad corners.
idmat torus_quads(unsigned long n)
{
  quad_list list;
  for (unsigned long j = 0; j < n; ++j)
    for (unsigned long i = 0; i < n; ++i)
      list.push_back({j * n + i, j * n + (i + 1) % n, ((j + 1) % n) * n + (i + 1) % n, ((j + 1) % n) * n + i});
  return quads(list);
}

TEST(SimplifyQuad, CollapsesByCornerDegrees)
{
  // Two quads across the side 1-2: degrees 1, 2, 2, 1 and 1, 1 at 4, 5.
  const quad_list pair = {{0, 1, 2, 3}, {1, 4, 5, 2}};
  struct simplify_case {
    const char* name;
    idmat F;
    unsigned long n;
    tolv::morse::id_set fixed, extra;
    quad_list expected;
    std::string out, err;
  };
  const simplify_case cases[] = {
      {"regular torus", torus_quads(4), 16, {}, {}, quads_of(torus_quads(4)), "-- merge quads: 0\n", ""},
      // 0-2 collapses (0 into 2), then 1-5 (1 into 5): nothing is left.
      {"pair", quads(pair), 6, {}, {}, {}, "-- merge quads: 2\n-- merge quads: 0\n", ""},
      // 0-2 has both ends fixed: the first quad stays though its other
      // diagonal has an end of degree 2; the second collapses 1 into 5.
      {"pair, fixed primary", quads(pair), 6, {0, 2}, {}, {{0, 5, 2, 3}}, "-- merge quads: 1\n-- merge quads: 0\n", ""},
      // Two extra corners at 1 and 3 (degrees 1, 3, 1, 3) keep 0-2 the
      // primary diagonal, whose ends are fixed: nothing collapses.
      {"lone quad, extra corners", quads({{0, 1, 2, 3}}), 4, {0, 2}, {1, 3}, {{0, 1, 2, 3}}, "-- merge quads: 0\n", ""},
      {"repeated vertex",
       quads({{0, 1, 1, 2}}),
       3,
       {0, 1, 2},
       {},
       {},
       "-- merge quads: 0\n",
       "-- [ ERROR ] there exists one quad with some same verts !!!\n"
       "-- [ WARNING ] there exists one quad with some same verts !!!\n"},
  };
  for (const auto& c : cases) {
    idmat F = c.F;
    tess_test::captured run;
    tess_test::capture([&] { return tolv::morse::simplify_quad(c.n, c.fixed, c.extra, F); }, run);
    EXPECT_EQ(run.code, 0) << c.name;
    EXPECT_EQ(quads_of(F), c.expected) << c.name;
    EXPECT_EQ(run.out, c.out) << c.name;
    EXPECT_EQ(run.err, c.err) << c.name;
  }
}

}  // namespace
