// The transition constraints of a real cut mesh reduced by the sparse
// elimination: the reduced system holds at the cut mesh's own chart
// positions and has as many rows as the transition system has rank.
#include <gtest/gtest.h>

#include <Eigen/Dense>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iostream>
#include <map>

#include "param/gaussian_elimination.hpp"
#include "tests/param/seam_edges.hpp"
#include "tools/solver/func_builders.hpp"
#include "tools/solver/get_qorinfunc_csc.hpp"

namespace {

namespace mo = tolv::morse;
typedef tolv::function::base_qorin_func_opt<double, int> opt;

class GaussianReducingReal : public testing::TestWithParam<tess_test::field_pair> {};

// dragon runs only with TESS_LONG_TESTS set; its rank is not checked (the
// dense factorisation would be too large) and the time is printed.
TEST_P(GaussianReducingReal, SeamTransitions)
{
  TESS_REQUIRE_FIELD_PAIR(GetParam(), mesh_file, ff_file);
  param_test::cut_mesh_run run;
  const tess_test::captured log = param_test::make_cut_mesh(mesh_file, ff_file, run);
  ASSERT_EQ(log.code, 0) << log.err;
  std::vector<char> he_types;
  mo::set_edges_type_with_cutmesh(*run.field.mesh, run.cut_uv, run.cut_faces, he_types, 1e-10);
  const param_test::typed_seam seam = param_test::seam_of(*run.field.mesh, run.cut_faces, he_types);

  const size_t nx = size_t(run.cut_uv.size());
  auto terms = std::make_shared<opt::func_vec>();
  for (size_t i = 0; i < seam.edges.size(); ++i)
    if (seam.types[i] <= 3) terms->emplace_back(new mo::transition_func(nx, &seam.edges[i], seam.types[i], 1.0));
  ASSERT_GT(terms->size(), 10u);
  // Odd turns are where taking the twin's type would break the system.
  EXPECT_TRUE(std::any_of(seam.types.begin(), seam.types.end(), [](size_t k) { return k == 1 || k == 3; }));
  mo::lc_func_ptr f, reduced;
  opt::cat(terms, f);
  const auto t0 = std::chrono::steady_clock::now();
  const tess_test::captured r = tess_test::capture([&] { return mo::gaussian_reducing(f, reduced); });
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  ASSERT_EQ(r.code, 0) << r.err;
  ASSERT_TRUE(reduced);
  std::cout << "-- " << mesh_file << ": " << terms->size() << " typed seam edges, " << f->nf() << " rows reduced to "
            << reduced->nf() << " in " << seconds << " s" << std::endl;

  std::vector<double> x(run.cut_uv.data(), run.cut_uv.data() + nx), F;
  tolv::get_qorinfunc_val(*reduced, x, F);
  double worst = 0.0;
  for (double v : F) worst = std::max(worst, std::fabs(v));
  EXPECT_LT(worst, 1e-9);
  if (f->nf() > 4000) return;

  // Rank of the unreduced Jacobian, over the variables it touches.
  mo::linear_cons_rows A;
  std::vector<double> b;
  mo::transform_lc_to_Ab(f, A, b);
  std::map<size_t, Eigen::Index> column;
  for (const auto& row : A)
    for (const auto& e : *row) column.emplace(e.first, 0);
  Eigen::Index c = 0;
  for (auto& kv : column) kv.second = c++;
  Eigen::MatrixXd J = Eigen::MatrixXd::Zero(Eigen::Index(A.size()), c);
  for (size_t i = 0; i < A.size(); ++i)
    for (const auto& e : *A[i]) J(Eigen::Index(i), column[e.first]) = e.second;
  Eigen::ColPivHouseholderQR<Eigen::MatrixXd> qr(J);
  qr.setThreshold(1e-9);
  EXPECT_EQ(reduced->nf(), size_t(qr.rank()));
}

INSTANTIATE_TEST_SUITE_P(SharedFields, GaussianReducingReal,
                         testing::Values(tess_test::field_pair("bumpy.off", "bumpy.ff"),
                                         tess_test::field_pair("dragon.off", "dragon.ff")),
                         [](const testing::TestParamInfo<tess_test::field_pair>& info) {
                           return tess_test::field_pair_name(info.param);
                         });

}  // namespace
