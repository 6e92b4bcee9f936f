// The face-based curl correction: one pair of log sizes per face.
#include <gtest/gtest.h>

#include <boost/property_tree/ptree.hpp>

#include "frame/face_curl_correct.hpp"
#include "geometry/mesh_calculate.hpp"
#include "mesh/mesh_factory.hpp"
#include "tests/frame/curl_fixtures.hpp"
#include "tests/frame/frame_test_io.hpp"
#include "tests/support/test_support.hpp"

using namespace frame_test;
namespace cc = tolv::morse;

namespace {

const boost::property_tree::ptree no_options;

}  // namespace

TEST(FaceCurlCorrect, PullsAPerturbedGradientFieldBack)
{
  const smooth_map_field field = smooth_map_grid(16, 16);
  dmat out;
  const run_result r = run([&] { return cc::curl_correct(no_options, *field.mesh, field.perturbed, out); });
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("-- reg wei: 1\n"), std::string::npos);
  ASSERT_EQ(out.cols(), static_cast<long>(field.mesh->faces_num));
  // The directions stay; only the lengths change.
  for (long f = 0; f < out.cols(); ++f)
    for (int d = 0; d < 2; ++d) {
      const double* a = out.data() + 6 * f + 3 * d;
      const double* b = field.perturbed.data() + 6 * f + 3 * d;
      const double cross = a[0] * b[1] - a[1] * b[0];
      EXPECT_NEAR(cross / (std::hypot(a[0], a[1]) * std::hypot(b[0], b[1])), 0.0, 1e-9);
    }
  // One log size per face and a strong regularisation: a weaker pull than
  // the half-edge form, but a clear one.
  EXPECT_LT(planar_curl(*field.mesh, out), planar_curl(*field.mesh, field.perturbed) / 2);
  EXPECT_LT(length_deviation(out, field.exact), 0.6 * length_deviation(field.perturbed, field.exact));
}

// Across a side without face a face is its own neighbour (variable 2f); a
// neighbour whose frame is turned by an odd number of quarter turns gives an
// odd entry (its direction 1 stands for direction 0 of the face).
TEST(FaceCurlCorrect, NeighbourVariables)
{
  const auto mesh = make_mesh({0, 0, 0, 1, 0, 0, 0.5, 1, 0, 0.5, -2, 0}, {0, 1, 2, 1, 0, 3});
  for (const double second : {5.0, 95.0}) {
    SCOPED_TRACE(second);
    dmat F(6, 2), L, G, S, constants;
    imat neighbours;
    set_planar_frame(F, 0, 0.0);
    set_planar_frame(F, 1, second);
    ASSERT_EQ(tolv::mesh::define_face_local_crossframe(*mesh, L), 0);
    ASSERT_EQ(cc::trans_ff_to_grad(*mesh, F, L, G), 0);
    ASSERT_EQ(cc::trans_XY_to_size(G, S), 0);
    ASSERT_EQ(cc::build_curl_energy_term(*mesh, L, G, F, constants, neighbours), 0);
    // Face 0 = (0, 1, 2): its walk starts at 1 -> 2, then 2 -> 0, then 0 -> 1,
    // which is the shared side.
    const size_t odd = second > 45.0 ? 1 : 0;
    EXPECT_EQ(neighbours(0, 0), 0u);
    EXPECT_EQ(neighbours(1, 0), 0u);
    EXPECT_EQ(neighbours(2, 0), 2u + odd);
    // Two equal neighbour variables: no Laplacian residual anywhere.
    cc::func_ptr lap;
    const run_result r = run([&] { return cc::build_laplace_energy(neighbours, lap); });
    EXPECT_EQ(r.code, cc::face_curl_code::no_laplace_rows);
    EXPECT_EQ(r.err, "-- [ ERROR ] The func number of laplace energy of size is zero !\n");
  }
}

TEST(FaceCurlCorrect, LogSizesAndRebuiltFrames)
{
  const auto mesh = planar_grid(2, 1);
  dmat F(6, 4), L, G, S, back;
  for (size_t f = 0; f < 4; ++f) set_planar_frame(F, f, 10.0 * f);
  for (int i = 0; i < 3; ++i) F(i, 1) *= 4.0;
  ASSERT_EQ(tolv::mesh::define_face_local_crossframe(*mesh, L), 0);
  ASSERT_EQ(cc::trans_ff_to_grad(*mesh, F, L, G), 0);
  ASSERT_EQ(cc::trans_XY_to_size(G, S), 0);
  EXPECT_NEAR(S(0, 1), std::log(0.25), 1e-12);
  EXPECT_NEAR(S(1, 1), 0.0, 1e-12);
  ASSERT_EQ(cc::transform_XY_S_to_ff(G, S, L, back), 0);
  for (long j = 0; j < F.size(); ++j) EXPECT_NEAR(back(j), F(j), 1e-12);
  S(1, 2) = -900.0;
  const run_result r = run([&] { return cc::transform_XY_S_to_ff(G, S, L, back); });
  EXPECT_EQ(r.code, cc::face_curl_code::rebuilt_frame);
  EXPECT_NE(r.err.find("rebuilt frame of face 2"), std::string::npos) << r.err;
}

TEST(FaceCurlCorrect, FailureCodes)
{
  const auto grid = planar_grid(3, 3);
  const auto one = make_mesh({0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2});
  const auto two = planar_grid(1, 1);
  const auto flat = tolv::mesh::create_mesh<tri_mesh>(tess_test::test_data("meshes/degtri_sliding.off"));
  ASSERT_TRUE(grid && one && two && flat);
  auto frames = [](const tri_mesh& m, double scale) {
    dmat F(6, static_cast<long>(m.faces_num));
    for (size_t f = 0; f < m.faces_num; ++f) set_planar_frame(F, f, 15.0);
    for (double& x : F) x *= scale;
    return F;
  };
  dmat parallel = frames(*grid, 1.0);
  for (long f = 0; f < parallel.cols(); ++f)
    for (int i = 0; i < 3; ++i) parallel(3 + i, f) = parallel(i, f);
  boost::property_tree::ptree overflow;
  // Log sizes of 3 held with weight 1e308: the energy overflows at the start.
  overflow.put("reg_wei.value", 1e308);
  const struct {
    const char* label;
    const tri_mesh* mesh;
    dmat frames;
    const boost::property_tree::ptree* options;
    int code;
    const char* err;
  } cases[] = {
      {"zero-area faces", flat.get(), frames(*flat, 1.0), &no_options, tolv::morse::face_curl_code::local_frames,
       "a face has no local frame (zero area)"},
      {"frames too few", grid.get(), dmat(6, 2), &no_options, tolv::morse::face_curl_code::frames,
       "not compatible with mesh"},
      {"parallel directions", grid.get(), parallel, &no_options, tolv::morse::face_curl_code::frames,
       "the frame of face 0 is degenerate"},
      {"huge frames", grid.get(), frames(*grid, 1e9), &no_options, tolv::morse::face_curl_code::gradient,
       "-- too small length of gradient of frame field. "},
      {"one triangle", one.get(), frames(*one, 1.0), &no_options, tolv::morse::face_curl_code::curl_energy,
       "no face gives a curl residual"},
      {"two triangles", two.get(), frames(*two, 1.0), &no_options, tolv::morse::face_curl_code::laplace,
       "laplace energy of size is zero"},
      {"energy overflows", grid.get(), frames(*grid, std::exp(-3.0)), &overflow, 560, "velk::optimize"},
      {"success", grid.get(), frames(*grid, 1.0), &no_options, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    dmat out(1, 1);
    const run_result r = run([&] { return cc::curl_correct(*c.options, *c.mesh, c.frames, out); });
    EXPECT_EQ(r.code, c.code);
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    // The output is written only on success.
    EXPECT_EQ(out.cols(), c.code == 0 ? static_cast<long>(c.mesh->faces_num) : 1);
  }
}
