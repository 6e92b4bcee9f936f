// Quads changed in place measured against the surface they stand for, under
// the bar of the coverage (keeps_cover).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "post/surface_projection.hpp"
#include "tests/post/post_fixtures.hpp"

namespace {

using namespace post_test;
using corner = std::array<double, 3>;

// Corner places, 12 values a quad.
std::vector<double> places(const std::vector<std::array<corner, 4>>& quads)
{
  std::vector<double> out;
  for (const auto& q : quads)
    for (const corner& c : q) out.insert(out.end(), c.begin(), c.end());
  return out;
}

double groove(double x, double) { return std::abs(x - 2); }
double ridge(double x, double) { return 2 - std::abs(x - 2); }
double shallow(double x, double) { return 0.25 * std::abs(x - 2); }

// Surfaces over [0, 4] x [0, 2] folded along x = 2, and quads over y in
// [0, 1]: one on each flank (corners on the surface), or one spanning both
// from x = 0 to x = 4 at the height of the flanks' ends, which leaves the
// fold 2 below (groove) or above (ridge) its middle, 1.41 off across.
// Corners lifted off the surface are put back onto it first. A quad folded
// over the ridge (two corners on it, one on each flank) whose corner order
// cuts it across the ridge stands 0.71 below it there; measured, it is cut
// along the ridge (as the quads are wherever they are drawn) and lies on the
// flanks, as it does in the other corner order.
TEST(KeepsCover, RefusesQuadsThatLeaveTheSurface)
{
  const auto flanks = [](const height_field& f) {
    return places({{corner{0, 0, f(0, 0)}, {2, 0, f(2, 0)}, {2, 1, f(2, 1)}, {0, 1, f(0, 1)}},
                   {corner{2, 0, f(2, 0)}, {4, 0, f(4, 0)}, {4, 1, f(4, 1)}, {2, 1, f(2, 1)}}});
  };
  const auto spanning = [](const height_field& f) {
    return places({{corner{0, 0, f(0, 0)}, {4, 0, f(4, 0)}, {4, 1, f(4, 1)}, {0, 1, f(0, 1)}}});
  };
  std::vector<double> lifted = flanks(groove);
  for (std::size_t k = 2; k < lifted.size(); k += 3) lifted[k] += 1.5;
  const std::vector<double> along = places({{corner{2, 0, 2}, {3, 1, 1}, {2, 2, 2}, {1, 1, 1}}});
  const std::vector<double> across = places({{corner{3, 1, 1}, {2, 2, 2}, {1, 1, 1}, {2, 0, 2}}});
  struct cover_case {
    std::string name;
    height_field height;
    std::vector<double> before, after;
    bool strays;
    double limit;
    bool keeps;
  };
  const cover_case cases[] = {
      {"unchanged", groove, flanks(groove), flanks(groove), true, 1.0, true},
      {"corners lifted off", groove, flanks(groove), lifted, true, 1.0, true},
      {"across a groove", groove, flanks(groove), spanning(groove), true, 1.0, false},
      {"across a groove, strays not counted", groove, flanks(groove), spanning(groove), false, 1.0, false},
      {"across a ridge, strays not counted", ridge, flanks(ridge), spanning(ridge), false, 1.0, false},
      {"across a shallow groove, within the limit", shallow, flanks(shallow), spanning(shallow), true, 1.0, true},
      {"across a groove, as far as before", groove, spanning(groove), spanning(groove), true, 1.0, true},
      {"folded over a ridge, its corners turned", ridge, along, across, true, 0.5, true},
  };
  const idmat TF = grid_triangles(8, 4);
  for (const cover_case& c : cases) {
    const dmat TV = grid_points(8, 4, 0.5, c.height);
    const tolv::morse::surface_projector input(TV.data(), std::vector<unsigned long>(TF.begin(), TF.end()));
    EXPECT_EQ(tolv::morse::keeps_cover(input, c.before, c.after, c.limit, 0.25, c.strays), c.keeps) << c.name;
    // Asked through a memory that already holds the quads before (and then
    // those after too), the answer is the same.
    tolv::morse::cover_memory memory;
    EXPECT_TRUE(tolv::morse::keeps_cover(input, c.before, c.before, c.limit, 0.25, c.strays, &memory)) << c.name;
    for (int again = 0; again < 2; ++again)
      EXPECT_EQ(tolv::morse::keeps_cover(input, c.before, c.after, c.limit, 0.25, c.strays, &memory), c.keeps)
          << c.name << ", remembered";
  }
}

// A memory carried from question to question answers as a fresh check
// does: a quad that stays beside a changed one is measured once, and what
// it holds under one limit is not taken for another.
TEST(KeepsCover, RememberedAnswersFollowTheLimit)
{
  const auto quad = [](double x0, double x1, double y0, double y1) {
    return std::array<corner, 4>{corner{x0, y0, groove(x0, 0)}, corner{x1, y0, groove(x1, 0)},
                                 corner{x1, y1, groove(x1, 0)}, corner{x0, y1, groove(x0, 0)}};
  };
  // Both flanks below y = 1, replaced by one quad across the groove (its
  // middle 1.41 off the fold), beside a quad above that stays.
  const std::vector<double> before = places({quad(0, 2, 0, 1), quad(2, 4, 0, 1), quad(0, 2, 1, 2)});
  const std::vector<double> after = places({quad(0, 4, 0, 1), quad(0, 2, 1, 2)});
  const idmat TF = grid_triangles(8, 4);
  const dmat TV = grid_points(8, 4, 0.5, groove);
  const tolv::morse::surface_projector input(TV.data(), std::vector<unsigned long>(TF.begin(), TF.end()));
  struct limit_case {
    double limit;
    bool strays, keeps;
  };
  // Refused below a limit of about 1.3, kept above it, asked in turn under
  // larger and smaller limits through one memory.
  const limit_case cases[] = {{1.0, true, false},  {2.0, true, true},  {1.2, true, false}, {1.5, false, true},
                              {0.5, false, false}, {2.0, false, true}, {1.0, true, false}};
  tolv::morse::cover_memory memory;
  for (const limit_case& c : cases) {
    EXPECT_EQ(tolv::morse::keeps_cover(input, before, after, c.limit, 0.25, c.strays), c.keeps) << c.limit;
    EXPECT_EQ(tolv::morse::keeps_cover(input, before, after, c.limit, 0.25, c.strays, &memory), c.keeps)
        << c.limit << ", remembered";
    EXPECT_TRUE(tolv::morse::keeps_cover(input, before, before, c.limit, 0.25, c.strays, &memory)) << c.limit;
  }
}

}  // namespace
