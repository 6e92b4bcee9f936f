// Seam transitions recognised on real cut meshes: the turns that the
// threshold and extraction builders find agree with the cut mesh's own edge
// types.
#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <memory>
#include <vector>

#include "frame/quad_rot.hpp"
#include "param/seam_constraints.hpp"
#include "param/transition_energies.hpp"
#include "tests/param/dense_order.hpp"
#include "tests/param/seam_edges.hpp"
#include "tools/solver/func_builders.hpp"

namespace {

namespace mo = tolv::morse;
typedef tolv::function::base_qorin_func_opt<double, int> opt;

class SeamTransitionsReal : public testing::TestWithParam<tess_test::field_pair> {
 protected:
  // The cut mesh of the field pair and its seam, typed by
  // set_edges_type_with_cutmesh; false (after a failure) when it could not
  // be made.
  bool load(const std::string& mesh_file, const std::string& ff_file)
  {
    const tess_test::captured log = param_test::make_cut_mesh(mesh_file, ff_file, run_);
    EXPECT_EQ(log.code, 0) << log.err;
    if (log.code != 0) return false;
    std::vector<char> he_types;
    mo::set_edges_type_with_cutmesh(*run_.field.mesh, run_.cut_uv, run_.cut_faces, he_types, 1e-10);
    seam_ = param_test::seam_of(*run_.field.mesh, run_.cut_faces, he_types);
    nx_ = size_t(run_.cut_uv.size());
    for (size_t i = 0; i < seam_.edges.size(); ++i)
      if (seam_.types[i] <= 3) typed_.push_back(i);
    EXPECT_GT(typed_.size(), 10u);
    return true;
  }

  // A point away from the chart, where functions of different turns differ.
  std::vector<double> probe() const
  {
    std::vector<double> x(nx_);
    for (size_t i = 0; i < nx_; ++i) x[i] = std::sin(0.37 * double(i) + 1.0);
    return x;
  }

  param_test::cut_mesh_run run_;
  param_test::typed_seam seam_;
  std::vector<size_t> typed_;  // seam edges that the cut mesh types 0..3
  size_t nx_ = 0;
};

TEST_P(SeamTransitionsReal, ExtractionFindsTheCutMeshTurns)
{
  TESS_REQUIRE_FIELD_PAIR(GetParam(), mesh_file, ff_file);
  if (!load(mesh_file, ff_file)) return;
  std::vector<mo::cut_edge> edges;
  for (const size_t i : typed_) edges.push_back(seam_.edges[i]);
  mo::lc_func_ptr found;
  const auto r =
      tess_test::capture([&] { return mo::extract_correct_transition(nx_, edges, {}, 1e-6, run_.cut_uv, found); });
  ASSERT_EQ(r.code, 0);
  EXPECT_TRUE(tess_test::contains(r.out, "-- fix shift,    number: " + std::to_string(edges.size()) + "\n")) << r.out;
  ASSERT_TRUE(found);

  // The same functions made with the cut mesh's turns.
  const double* uv = run_.cut_uv.data();
  auto expected = std::make_shared<mo::lc_func_list>();
  for (size_t j = 0; j < edges.size(); ++j) {
    const mo::cut_edge& e = edges[j];
    const size_t k = seam_.types[typed_[j]];
    const double* R = tolv::surf_frame::quad_rot[k];
    pelmora::matrix::matrix<double> T(2, 1);
    for (size_t c = 0; c < 2; ++c)
      T(c) = std::round(uv[2 * e[1] + c] - (R[c] * uv[2 * e[0]] + R[c + 2] * uv[2 * e[0] + 1]));
    expected->emplace_back(new mo::trans_func_with_T(nx_, k, T, e[0], e[1]));
    expected->emplace_back(new mo::trans_func_with_T(nx_, k, T, e[2], e[3]));
  }
  mo::lc_func_ptr reference;
  opt::cat(expected, reference);
  const std::vector<double> x = probe();
  const std::vector<double> a = param_test::values(*found, x), b = param_test::values(*reference, x);
  ASSERT_EQ(a.size(), b.size());
  size_t differ = 0;
  for (size_t i = 0; i < a.size(); ++i) differ += std::fabs(a[i] - b[i]) > 1e-12;
  EXPECT_EQ(differ, 0u);
}

TEST_P(SeamTransitionsReal, ThresholdVariantAgreesWithTheCutMesh)
{
  TESS_REQUIRE_FIELD_PAIR(GetParam(), mesh_file, ff_file);
  if (!load(mesh_file, ff_file)) return;
  std::vector<size_t> types;  // reset to all unknown
  mo::lc_func_ptr T, L;
  const auto r = tess_test::capture(
      [&] { return mo::build_trans_funcs_with_thres(nx_, seam_.edges, 1e-6, run_.cut_uv, types, T, L); });
  ASSERT_EQ(r.code, 0);
  ASSERT_EQ(types.size(), seam_.edges.size());
  size_t matched = 0;
  for (size_t i = 0; i < types.size(); ++i) {
    if (types[i] > 3) continue;
    ++matched;
    EXPECT_EQ(types[i], seam_.types[i]) << "seam edge " << i;
  }
  // Every edge the cut mesh types has sides that match: it is typed too.
  for (const size_t i : typed_) EXPECT_LE(types[i], 3u) << "seam edge " << i;
  std::cout << "-- " << mesh_file << ": " << seam_.edges.size() << " seam edges, " << typed_.size()
            << " typed by the cut mesh, " << matched << " within 1e-6" << std::endl;
  ASSERT_TRUE(T);
  // The recognised transitions hold at the chart.
  const std::vector<double> x(run_.cut_uv.data(), run_.cut_uv.data() + nx_);
  double worst = 0.0;
  for (double v : param_test::values(*T, x)) worst = std::max(worst, std::fabs(v));
  EXPECT_LT(worst, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(SharedFields, SeamTransitionsReal,
                         testing::Values(tess_test::field_pair("bumpy.off", "bumpy.ff"),
                                         tess_test::field_pair("torus.obj", "torus.ff")),
                         [](const testing::TestParamInfo<tess_test::field_pair>& info) {
                           return tess_test::field_pair_name(info.param);
                         });

}  // namespace
