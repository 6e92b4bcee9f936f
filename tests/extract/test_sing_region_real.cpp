// The singular-region analysis on the real meshes and fields of the shared
// data folder: periodic field solved in-process, spanning-tree
// parameterisation, then the analysis entry. The dragon cases run only when
// TESS_LONG_TESTS is set in the environment.
#include <gtest/gtest.h>

#include <boost/property_tree/ptree.hpp>

#include <string>
#include <vector>

#include "extract/extract_non_trivial_loops.hpp"
#include "param/global_mst_param.hpp"
#include "tests/extract/sing_region_fixtures.hpp"
#include "tests/support/solved_field.hpp"

namespace {

namespace mo = tolv::morse;

class SingRegionReal : public testing::TestWithParam<tess_test::field_pair> {};

// The analysis ends with 0; its element file holds the elements the analyser
// finds, every loop segment carries a type between 0 and 8 (4 never: the
// entry's tolerance makes every full turn 0), and the loops' indices add up
// to the Euler characteristic.
TEST_P(SingRegionReal, AnalysesTheSolvedField)
{
  TESS_REQUIRE_FIELD_PAIR(GetParam(), mesh_file, ff_file);
  tess_test::solved_field s;
  tess_test::captured log = tess_test::solve_field(mesh_file, ff_file, s);
  ASSERT_EQ(log.code, 0) << log.err;
  tolv::dmat uv = s.uv, cut_uv, X;
  tolv::idmat cut_faces;
  tess_test::capture([&] { return mo::global_mst_param(s.pt, *s.mesh, s.fl, s.ff, uv, cut_uv, cut_faces, X); }, log);
  ASSERT_EQ(log.code, 0) << log.err;

  tess_test::temp_dir dir;
  const std::string path = dir.file("loops.vtk");
  tess_test::capture([&] { return mo::extract_non_trivial_loops(*s.mesh, cut_uv, cut_faces, path); }, log);
  ASSERT_EQ(log.code, 0) << log.err;

  mo::sing_region_opt sr(*s.mesh, cut_uv, cut_faces);
  std::vector<mo::dual_loop> loops;
  tess_test::capture([&] { return sr.extract_sing_region() || sr.extract_non_trivial_dual_loops(loops); }, log);
  ASSERT_EQ(log.code, 0) << log.err;
  const sr_test::vtk_grid elements = sr_test::read_grid(path + "_simple_SR.vtk");
  EXPECT_EQ(elements.points.size(), s.mesh->verts_num);
  EXPECT_EQ(elements.cells.size(), sr.sing_verts.size() + sr.sing_edges.size() + sr.sing_faces.size());
  const sr_test::vtk_grid drawn = sr_test::read_grid(path);
  size_t entries = 0;
  for (const auto& loop : loops) entries += loop.size();
  EXPECT_EQ(drawn.values.size(), entries);
  for (double t : drawn.values) EXPECT_TRUE(t >= 0 && t <= 8 && t != 4) << t;
  // Poincare-Hopf: every singularity lies in exactly one loop, so the
  // indices (4 - count) / 4 of all loops add up to the Euler characteristic.
  long index_sum = 0;
  for (const auto& loop : loops) {
    mo::holo_cond cond;
    ASSERT_EQ(sr.cal_holo_cond(loop, cond), 0);
    index_sum += 4 - static_cast<long>(static_cast<int64_t>(cond.first));
  }
  const long chi = long(s.mesh->verts_num) - long(s.mesh->edges_num) + long(s.mesh->faces_num);
  EXPECT_EQ(index_sum, 4 * chi);
  std::cout << "-- " << GetParam().second << ": " << s.mesh->faces_num << " faces, sing verts " << sr.sing_verts.size()
            << ", edges " << sr.sing_edges.size() << ", faces " << sr.sing_faces.size() << ", loops " << loops.size()
            << ", index sum " << index_sum << std::endl;
}

INSTANTIATE_TEST_SUITE_P(SharedFields, SingRegionReal, testing::ValuesIn(tess_test::shared_field_pairs()),
                         [](const auto& info) { return tess_test::field_pair_name(info.param); });

}  // namespace
