// The regular-region extractor on the real meshes and fields of the shared
// data folder: periodic field solved in-process, spanning-tree
// parameterisation, region marking, run and bounding paths. The dragon cases
// are long: they run only when TESS_LONG_TESTS is set in the environment.
#include <gtest/gtest.h>

#include <boost/property_tree/ptree.hpp>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "extract/cal_hedges_flag.hpp"
#include "extract/quad_ext.hpp"
#include "param/global_mst_param.hpp"
#include "psi/base_data.hpp"
#include "psi/build_psi_simple.hpp"
#include "tests/support/capture.hpp"
#include "tests/support/solved_field.hpp"

namespace {

namespace mo = tolv::morse;

class QuadExtReal : public testing::TestWithParam<tess_test::field_pair> {};

// Every quad has four distinct corners, no directed quad edge occurs twice (no
// doubled or flipped quad), the rim paths run from class root to class root
// starting and ending at their quad vertices' records.
TEST_P(QuadExtReal, QuadsOfTheSolvedField)
{
  TESS_REQUIRE_FIELD_PAIR(GetParam(), mesh_file, ff_file);
  tess_test::solved_field s;
  tess_test::captured log = tess_test::solve_field(mesh_file, ff_file, s);
  ASSERT_EQ(log.code, 0) << log.err;
  const boost::property_tree::ptree& pt = s.pt;
  const std::shared_ptr<tolv::tri_mesh>& mesh = s.mesh;
  const tolv::idmat& fl = s.fl;
  const tolv::dmat& ff = s.ff;
  tolv::dmat uv = s.uv, cut_uv, X;
  tolv::idmat J, cut_faces;
  std::vector<char> edge_type, vert_type, face_flag, hedge_flag;
  tess_test::capture([&] { return mo::global_mst_param(pt, *mesh, fl, ff, uv, cut_uv, cut_faces, X); }, log);
  ASSERT_EQ(log.code, 0) << log.err;
  tess_test::capture([&] { return mo::cal_base_data(pt, *mesh, fl, ff, edge_type, vert_type, J); }, log);
  ASSERT_EQ(log.code, 0) << log.err;
  ASSERT_EQ(mo::cal_faces_flag(cut_uv, cut_faces, face_flag), 0);
  ASSERT_EQ(mo::cal_hedges_flag(*mesh, cut_uv, cut_faces, fl, face_flag, hedge_flag), 0);

  mo::quad_ext qe(pt, *mesh, edge_type, vert_type, cut_uv, cut_faces, face_flag, hedge_flag);
  std::vector<size_t> ends;
  std::vector<std::vector<mo::edge_point>> paths;
  tess_test::capture([&] { return qe.run() || qe.get_inner_bound_paths(ends, paths); }, log);
  ASSERT_EQ(log.code, 0) << log.err;
  const size_t nq = qe.quads.size() / 4;

  std::set<std::pair<size_t, size_t>> edges;
  size_t degenerate = 0, repeated = 0;
  for (size_t q = 0; q < nq; ++q) {
    const size_t* Q = &qe.quads[4 * q];
    degenerate += std::set<size_t>(Q, Q + 4).size() != 4;
    for (size_t k = 0; k < 4; ++k) repeated += !edges.emplace(Q[k], Q[(k + 1) % 4]).second;
  }
  EXPECT_EQ(degenerate, 0u);
  EXPECT_EQ(repeated, 0u);

  ASSERT_EQ(ends.size(), 2 * paths.size());
  for (size_t i = 0; i < paths.size(); ++i) {
    EXPECT_EQ(qe.qv_parent[ends[2 * i]], ends[2 * i]);
    EXPECT_EQ(qe.qv_parent[ends[2 * i + 1]], ends[2 * i + 1]);
    ASSERT_GE(paths[i].size(), 2u);
  }
}

INSTANTIATE_TEST_SUITE_P(SharedFields, QuadExtReal, testing::ValuesIn(tess_test::shared_field_pairs()),
                         [](const auto& info) { return tess_test::field_pair_name(info.param); });

}  // namespace
