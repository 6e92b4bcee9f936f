// Seam transitions recognised on real cut meshes: the turns that the
// threshold and extraction builders find agree with the cut mesh's own edge
// types.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <iostream>
#include <memory>
#include <vector>

#include "frame/quad_rot.hpp"
#include "param/compatible_constraints.hpp"
#include "param/seam_constraints.hpp"
#include "param/transition_energies.hpp"
#include "tests/param/dense_order.hpp"
#include "tests/param/seam_edges.hpp"
#include "tests/param/param_fixtures.hpp"
#include "tests/support/test_support.hpp"
#include "tools/solver/func_builders.hpp"

namespace {

namespace mo = tolv::morse;
// Skips the test with a message when a shared source is missing.
#define TESS_REQUIRE_SOURCE(s)                                        \
  if ((s).mesh) {                                                     \
    TESS_REQUIRE_SHARED_DATA(tess_shared_dir_);                       \
    for (const char* tess_name_ : {(s).mesh, (s).field})              \
      if (!std::ifstream(tess_shared_dir_ + "/fields/" + tess_name_)) \
        GTEST_SKIP() << tess_name_ << " not found: skipping";         \
  }
typedef tolv::function::base_qorin_func_opt<double, int> opt;

// A cut mesh source: a field pair of the shared data (its periodic field
// solved), or (null names) the exact parameterisation of a torus grid, whose
// seams are periods only.
struct source {
  const char* mesh;
  const char* field;
};

class SeamTransitionsReal : public testing::TestWithParam<source> {
 protected:
  // The cut mesh and its seam, typed by set_edges_type_with_cutmesh; false
  // (after a failure) when it could not be made.
  bool load()
  {
    const source& s = GetParam();
    if (s.mesh) {
      name_ = s.mesh;
      param_test::cut_mesh_run run;
      const std::string dir = tess_test::shared_data_dir() + "/fields/";
      const tess_test::captured log = param_test::make_cut_mesh(dir + s.mesh, dir + s.field, run);
      EXPECT_EQ(log.code, 0) << log.err;
      if (log.code != 0) return false;
      mesh_ = run.field.mesh;
      cut_uv_ = run.cut_uv;
      cut_faces_ = run.cut_faces;
    } else {
      name_ = "torus grid";
      param_test::param_run run = param_test::torus_grid(24);
      EXPECT_EQ(run.run(), 0) << run.log.err;
      if (run.log.code != 0) return false;
      mesh_ = run.mesh;
      cut_uv_ = run.cut_uv;
      cut_faces_ = run.cut_faces;
    }
    std::vector<char> he_types;
    mo::set_edges_type_with_cutmesh(*mesh_, cut_uv_, cut_faces_, he_types, 1e-10);
    seam_ = param_test::seam_of(*mesh_, cut_faces_, he_types);
    nx_ = size_t(cut_uv_.size());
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

  std::string name_;
  std::shared_ptr<tolv::tri_mesh> mesh_;
  tolv::dmat cut_uv_;
  tolv::idmat cut_faces_;
  param_test::typed_seam seam_;
  std::vector<size_t> typed_;  // seam edges that the cut mesh types 0..3
  size_t nx_ = 0;
};

TEST_P(SeamTransitionsReal, ExtractionFindsTheCutMeshTurns)
{
  TESS_REQUIRE_SOURCE(GetParam());
  if (!load()) return;
  std::vector<mo::cut_edge> edges;
  for (const size_t i : typed_) edges.push_back(seam_.edges[i]);
  mo::lc_func_ptr found;
  const auto r =
      tess_test::capture([&] { return mo::extract_correct_transition(nx_, edges, {}, 1e-6, cut_uv_, found); });
  ASSERT_EQ(r.code, 0);
  EXPECT_TRUE(tess_test::contains(r.out, "-- fix shift,    number: " + std::to_string(edges.size()) + "\n")) << r.out;
  ASSERT_TRUE(found);

  // The same functions made with the cut mesh's turns.
  const double* uv = cut_uv_.data();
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
  TESS_REQUIRE_SOURCE(GetParam());
  if (!load()) return;
  std::vector<size_t> types;  // reset to all unknown
  mo::lc_func_ptr T, L;
  const auto r = tess_test::capture(
      [&] { return mo::build_trans_funcs_with_thres(nx_, seam_.edges, 1e-6, cut_uv_, types, T, L); });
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
  std::cout << "-- " << name_ << ": " << seam_.edges.size() << " seam edges, " << typed_.size()
            << " typed by the cut mesh, " << matched << " within 1e-6" << std::endl;
  ASSERT_TRUE(T);
  // The recognised transitions hold at the chart.
  const std::vector<double> x(cut_uv_.data(), cut_uv_.data() + nx_);
  double worst = 0.0;
  for (double v : param_test::values(*T, x)) worst = std::max(worst, std::fabs(v));
  EXPECT_LT(worst, 1e-6);
}

TEST_P(SeamTransitionsReal, BatchedBuilderTypesTheSeam)
{
  TESS_REQUIRE_SOURCE(GetParam());
  if (!load()) return;
  mo::linear_cons_rows A;
  std::vector<double> b;
  std::vector<size_t> types;
  const auto t0 = std::chrono::steady_clock::now();
  const auto r =
      tess_test::capture([&] { return mo::build_trans_funcs_with_compatible_test(seam_.edges, cut_uv_, types, A, b); });
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  size_t open = 0, differ = 0;
  for (size_t i = 0; i < types.size(); ++i) {
    open += types[i] > 3;
    differ += seam_.types[i] <= 3 && types[i] != seam_.types[i];
  }
  std::cout << "-- " << name_ << ": " << seam_.edges.size() << " seam edges, " << open << " left open, " << differ
            << " typed otherwise than the cut mesh, " << A.size() << " rows, " << seconds << " s" << std::endl;
  const std::vector<double> x(cut_uv_.data(), cut_uv_.data() + nx_);
  mo::lc_func_ptr f;
  tess_test::capture([&] { return mo::build_linear_constraints(nx_, A, b, f); });
  double worst = 0.0;
  for (double v : param_test::values(*f, x)) worst = std::max(worst, std::fabs(v));
  std::cout << "-- largest residual of the accepted system at the chart: " << worst << std::endl;
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(open, 0u);
  EXPECT_EQ(differ, 0u);
  // Where the chart is seamless everywhere, so is the accepted system.
  if (typed_.size() == seam_.edges.size()) {
    EXPECT_LT(worst, 1e-9);
  }
}

INSTANTIATE_TEST_SUITE_P(CutMeshes, SeamTransitionsReal,
                         testing::Values(source{"bumpy.off", "bumpy.ff"}, source{nullptr, nullptr}),
                         [](const testing::TestParamInfo<source>& info) {
                           return std::string(info.param.mesh ? "bumpy" : "torus_grid");
                         });

}  // namespace
