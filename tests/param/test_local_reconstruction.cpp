#include <gtest/gtest.h>

#include <boost/property_tree/ptree.hpp>

#include <cmath>
#include <string>
#include <vector>

#include "param/local_reconstruction.hpp"
#include "tests/param/param_fixtures.hpp"
#include "tests/support/test_support.hpp"

namespace {

using namespace param_test;
namespace mo = tolv::morse;

// Frames of the plain frame field (1, 0, 0), (0, 1, 0) on every face.
dmat unit_frames(size_t nf)
{
  dmat F(6, long(nf));
  for (size_t f = 0; f < nf; ++f) F(0, f) = F(4, f) = 1.0;
  return F;
}

TEST(FaceFrameFromParameters, Table)
{
  // A triangle with sides e0 = x1 - x0 and e1 = x2 - x0 out of the plane.
  const double x0[3] = {1, 2, 3}, x1[3] = {3, 2, 4}, x2[3] = {1, 5, 2};
  const double e0[3] = {2, 0, 1}, e1[3] = {0, 3, -1};
  struct fcase {
    const char* name;
    double p[6];
    double frame[6];  // expected dX/du then dX/dv
    bool singular;    // the two error lines are printed
  };
  const std::vector<fcase> cases = {
      {"unit corners", {0, 0, 1, 0, 0, 1}, {e0[0], e0[1], e0[2], e1[0], e1[1], e1[2]}, false},
      {"corners times two", {0, 0, 2, 0, 0, 2}, {1, 0, 0.5, 0, 1.5, -0.5}, false},
      {"translated corners", {5, -3, 6, -3, 5, -2}, {e0[0], e0[1], e0[2], e1[0], e1[1], e1[2]}, false},
      // R_1 applied to the unit corners: the columns exchange with a sign.
      {"a quarter turn", {0, 0, 0, 1, -1, 0}, {-e1[0], -e1[1], -e1[2], e0[0], e0[1], e0[2]}, false},
      {"collinear corners", {0, 0, 1, 1, 2, 2}, {e0[0], e0[1], e0[2], e1[0], e1[1], e1[2]}, true},
      {"a failed fit's zeros", {0, 0, 0, 0, 0, 0}, {e0[0], e0[1], e0[2], e1[0], e1[1], e1[2]}, true},
  };
  for (const fcase& c : cases) {
    SCOPED_TRACE(c.name);
    double out[6];
    const auto log = tess_test::capture([&] { mo::cal_face_ff_with_param(c.p, c.p + 2, c.p + 4, x0, x1, x2, out); });
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(out[i], c.frame[i], 1e-14) << i;
    EXPECT_EQ(log.err, "");
    EXPECT_EQ(log.out, c.singular ? "-- [ WARNING ] invalid inverse in cal ff.\n" : "");
  }
}

// On a planar grid whose uv is the exact parameterisation (frames turned per
// face, uv shifted by admissible translations), every face's fit gives back
// its input frame, and so do the frames of the spanning-tree cut mesh.
TEST(LocalReconstruction, ExactGridGivesBackTheFrames)
{
  tess_test::lcg rng(7);
  auto mesh = tess_test::planar_grid(5, 4, 0.3, 0.1);
  for (bool turned : {false, true}) {
    SCOPED_TRACE(turned ? "turned frames" : "plain frames");
    std::vector<size_t> k(mesh->faces_num, 0);
    if (turned)
      for (size_t& x : k) x = rng.next() % 4;
    param_run r = exact_planar(mesh, 0.5, k, true, rng);
    dmat local_uv, param_ff, sing_flag;
    const auto log = tess_test::capture(
        [&] { return mo::local_reconstruction({}, *mesh, r.features, r.frames, r.uv, local_uv, param_ff, sing_flag); });
    ASSERT_EQ(log.code, 0) << log.err;
    ASSERT_EQ(local_uv.rows(), 2);
    ASSERT_EQ(local_uv.cols(), long(3 * mesh->faces_num));
    ASSERT_EQ(param_ff.cols(), long(mesh->faces_num));
    ASSERT_EQ(sing_flag.size(), long(mesh->faces_num));
    for (long f = 0; f < sing_flag.size(); ++f) EXPECT_EQ(sing_flag(f), 0.0) << f;
    for (long i = 0; i < param_ff.size(); ++i) EXPECT_NEAR(param_ff(i), r.frames(i), 1e-12) << i;

    ASSERT_EQ(r.run(), 0) << r.log.err;
    dmat cut_ff;
    ASSERT_EQ(mo::cal_ff_with_param(*mesh->verts, *mesh->faces, r.cut_uv, r.cut_faces, cut_ff), 0);
    ASSERT_EQ(cut_ff.cols(), long(mesh->faces_num));
    for (long i = 0; i < cut_ff.size(); ++i) EXPECT_NEAR(cut_ff(i), r.X(i), 1e-12) << i;
    if (!turned) {
      for (long i = 0; i < cut_ff.size(); ++i) EXPECT_NEAR(cut_ff(i), r.frames(i), 1e-12) << i;
    }
  }
}

// The unit square with unit frames (face 0 = 0, 1, 3; face 1 = 0, 3, 2).
// Vertex 3 at (1, 1) gets (u, v) = (1.9, 1) and vertex 2 at (0, 1) gets
// (-0.9, 1): the two errors add up round face 1, whose walk takes the copy
// (1.1, 1) of vertex 2 and ends at the copy (2, 0) of corner 0, so its fit
// fails; face 0 meets one error only and fits.
TEST(LocalReconstruction, AFaceWhoseFitFailsIsFlaggedAndKept)
{
  auto mesh = tess_test::planar_grid(1, 1);
  dmat uv(2, 4);
  const double exact[8] = {0, 0, 1, 0, 0, 1, 1, 1};
  for (int i = 0; i < 8; ++i) uv(i) = exact[i];
  uv(0, 3) = 1.9;
  uv(0, 2) = -0.9;
  dmat local_uv, param_ff, sing_flag;
  const auto log = tess_test::capture(
      [&] { return mo::local_reconstruction({}, *mesh, idmat(), unit_frames(2), uv, local_uv, param_ff, sing_flag); });
  ASSERT_EQ(log.code, 0) << log.err;
  EXPECT_TRUE(tess_test::contains(log.out, "-- Find a singular triangle face: 1\n")) << log.out;
  EXPECT_FALSE(tess_test::contains(log.out, "-- Find a singular triangle face: 0\n")) << log.out;
  EXPECT_EQ(sing_flag(0), 0.0);
  EXPECT_EQ(sing_flag(1), 1.0);
  // The failed face still gets the frame of the corners the fit left.
  const double* x = mesh->verts->data();
  for (size_t f = 0; f < 2; ++f) {
    double frame[6];
    const double* p = local_uv.data() + 6 * f;
    tess_test::capture([&] {
      mo::cal_face_ff_with_param(p, p + 2, p + 4, x + 3 * (*mesh->faces)(3 * f), x + 3 * (*mesh->faces)(3 * f + 1),
                                 x + 3 * (*mesh->faces)(3 * f + 2), frame);
    });
    for (int i = 0; i < 6; ++i) EXPECT_EQ(param_ff(i, f), frame[i]) << f;
  }
}

TEST(LocalReconstruction, Failures)
{
  struct fcase {
    const char* name;
    tess_test::mesh_with_field mesh;
    long uv_rows;
    double uv_value;  // of vertex 1's v
    int code;
    const char* message;  // part of the error stream
  };
  tess_test::mesh_with_field loose = tess_test::planar_grid_arrays(1, 1, 0.25);
  loose.verts.insert(loose.verts.end(), {5, 5, 0});
  loose.frames = unit_frames(loose.nf());
  tess_test::mesh_with_field grid = tess_test::planar_grid_arrays(1, 1, 0.25);
  grid.frames = unit_frames(grid.nf());
  const std::vector<fcase> cases = {
      {"a vertex in no face", loose, 2, 0, tolv::morse::reconstruction_code::base_data, "vertex 4 is in no face"},
      {"two closed fans at one vertex", tess_test::two_tetrahedra_at_a_vertex(), 2, 0,
       tolv::morse::reconstruction_code::base_data, "several closed fans"},
      {"uv of three rows", grid, 3, 0, 1, "uv must be 2 x 4 and ff 6 x 2, not 3 x 4 and 6 x 2."},
      {"uv not a number", grid, 2, std::nan(""), 1, "uv of vertex 1 is not a finite number below 2^30."},
      {"uv beyond 2^30", grid, 2, 1073741824.0, 1, "uv of vertex 1 is not a finite number below 2^30."},
  };
  for (const fcase& c : cases) {
    SCOPED_TRACE(c.name);
    auto mesh = c.mesh.mesh();
    ASSERT_TRUE(mesh);
    dmat uv(c.uv_rows, long(mesh->verts_num));
    uv(3) = c.uv_value;
    dmat local_uv, param_ff, sing_flag;
    const auto log = tess_test::capture(
        [&] { return mo::local_reconstruction({}, *mesh, idmat(), c.mesh.frames, uv, local_uv, param_ff, sing_flag); });
    EXPECT_EQ(log.code, c.code);
    EXPECT_TRUE(tess_test::contains(log.err, c.message)) << log.err;
    EXPECT_EQ(local_uv.size(), 0);  // outputs untouched
    EXPECT_EQ(param_ff.size(), 0);
  }
}

TEST(CalFfWithParam, RefusesACutMeshThatDoesNotFit)
{
  auto mesh = tess_test::planar_grid(1, 1);
  dmat cut_uv(2, 3), frames;
  idmat cut_faces(3, 2);
  cut_faces(5) = 3;  // beyond the three cut vertices
  const auto log =
      tess_test::capture([&] { return mo::cal_ff_with_param(*mesh->verts, *mesh->faces, cut_uv, cut_faces, frames); });
  EXPECT_EQ(log.code, 1);
  EXPECT_EQ(log.err, "-- [ ERROR ] cal ff with param: the cut mesh does not fit the mesh.\n");
  EXPECT_EQ(frames.size(), 0);
}

}  // namespace
