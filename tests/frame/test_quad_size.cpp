// The quad count estimate behind the option quads=: on a flat grid with unit
// frames the numbers can be worked out by hand.
#include <gtest/gtest.h>

#include "frame/quad_size.hpp"
#include "tests/support/mesh_fixtures.hpp"

namespace {

using tolv::dmat;
using tolv::idmat;

// Frames u = (length, 0, 0), v = (0, length, 0) on every face.
dmat grid_frames(size_t nf, double length)
{
  dmat F(6, static_cast<long>(nf));
  for (size_t f = 0; f < nf; ++f)
    for (int r = 0; r < 6; ++r) F(r, static_cast<long>(f)) = (r == 0 || r == 4) ? length : 0.0;
  return F;
}

// Feature edges along the grid row y = j of an nx-wide grid.
idmat row_feature(size_t nx, size_t j)
{
  idmat E(2, static_cast<long>(nx));
  for (size_t i = 0; i < nx; ++i) {
    E(0, static_cast<long>(i)) = j * (nx + 1) + i;
    E(1, static_cast<long>(i)) = j * (nx + 1) + i + 1;
  }
  return E;
}

TEST(QuadCountModel, PatchesOfAFlatSquare)
{
  const auto mesh = tess_test::planar_grid(10, 10);
  const dmat unit = grid_frames(mesh->faces_num, 1.0);
  struct model_case {
    const char* what;
    idmat feature;
    double frame_length;
    size_t patches;
    double quads_at_1;  // the estimate at scale 1, by hand
  };
  const std::vector<model_case> cases = {
      // One 10 x 10 patch: 10.25 rows each way.
      {"square", idmat(), 1.0, 1, 10.25 * 10.25},
      // Frames twice as long: quad edges twice as long, a 5 x 5 square.
      {"long frames", idmat(), 2.0, 1, 5.25 * 5.25},
      // A feature line across the middle: two 10 x 5 patches.
      {"split", row_feature(10, 5), 1.0, 2, 2 * 10.25 * 5.25},
      // A feature line one row from the rim: a 10 x 1 strip gets its row.
      {"thin strip", row_feature(10, 1), 1.0, 2, 10.25 * 1.25 + 10.25 * 9.25},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const tolv::surf_frame::quad_count_model model(*mesh->verts, *mesh->faces, c.feature,
                                                   grid_frames(mesh->faces_num, c.frame_length));
    EXPECT_EQ(model.patches(), c.patches);
    EXPECT_NEAR(model.quads_at(1.0), c.quads_at_1, 1e-9);
    // The scale for a count gives that count back, and more quads need a
    // smaller scale.
    for (double n : {50.0, 400.0, 3000.0}) EXPECT_NEAR(model.quads_at(model.scale_for(n)), n, 1e-6 * n);
    EXPECT_GT(model.scale_for(100), model.scale_for(1000));
    // No scale gives fewer quads than patches.
    EXPECT_EQ(model.scale_for(static_cast<double>(c.patches)), 0.0);
  }
  // Far too coarse for a thin strip: it keeps one quad across.
  const tolv::surf_frame::quad_count_model strip(*mesh->verts, *mesh->faces, row_feature(10, 1), unit);
  EXPECT_NEAR(strip.quads_at(1000.0), 2.0, 1e-9);
  EXPECT_NEAR(tolv::surf_frame::mean_frame_length(grid_frames(mesh->faces_num, 0.3)), 0.3, 1e-12);
}

}  // namespace
