// The spanning-tree parameterisation on the real meshes and fields of the
// shared data folder, from psi solved in-process. The dragon cases are long:
// they run only when TESS_LONG_TESTS is set in the environment.
#include <gtest/gtest.h>

#include <boost/property_tree/ptree.hpp>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "frame/surface_jump_type.hpp"
#include "param/cut_mesh.hpp"
#include "param/cutmesh_validity.hpp"
#include "param/global_mst_param.hpp"
#include "psi/build_psi_simple.hpp"
#include "tests/support/capture.hpp"
#include "tests/support/mesh_fixtures.hpp"
#include "tests/support/solved_field.hpp"
#include "tests/support/test_support.hpp"

namespace {

namespace mo = tolv::morse;
using tolv::dmat;
using tolv::idmat;
constexpr size_t NONE = tolv::mesh::INVALID_ID;

bool same_bits(const dmat& a, const dmat& b)
{
  return a.rows() == b.rows() && a.cols() == b.cols() &&
         std::memcmp(a.data(), b.data(), sizeof(double) * size_t(a.size())) == 0;
}

// Whether c2 = R_k c1 + t for some quarter turn k and admissible t (1e-9).
bool quarter_turn_apart(const double* c1, const double* c2)
{
  for (size_t k = 0; k < 4; ++k) {
    double r[2];
    tess_test::turn2(k, c1, r);
    const double du = c2[0] - r[0], dv = c2[1] - r[1];
    const double a = std::round(du), b = std::round(dv);
    if (std::fabs(du - a) < 1e-9 && std::fabs(dv - b) < 1e-9 && std::fmod(std::fabs(a + b), 2.0) == 0.0) return true;
  }
  return false;
}

class GlobalMstParamReal : public testing::TestWithParam<tess_test::field_pair> {};

TEST_P(GlobalMstParamReal, SeamlessChartOfTheSolvedField)
{
  TESS_REQUIRE_FIELD_PAIR(GetParam(), mesh_file, ff_file);
  tess_test::solved_field s;
  tess_test::captured log = tess_test::solve_field(mesh_file, ff_file, s);
  ASSERT_EQ(log.code, 0) << log.err;
  const boost::property_tree::ptree& pt = s.pt;
  const std::shared_ptr<tolv::tri_mesh>& mesh = s.mesh;
  const idmat& fl = s.fl;
  const dmat& ff = s.ff;
  const dmat& uv = s.uv;

  dmat uv_runs[2], cut_uv[2], X[2];
  idmat cut_faces[2];
  double seconds = 0;
  for (int k = 0; k < 2; ++k) {
    uv_runs[k] = uv;
    const auto t0 = std::chrono::steady_clock::now();
    tess_test::capture(
        [&] { return mo::global_mst_param(pt, *mesh, fl, ff, uv_runs[k], cut_uv[k], cut_faces[k], X[k]); }, log);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ASSERT_EQ(log.code, 0) << log.err;
  }
  EXPECT_TRUE(same_bits(cut_uv[0], cut_uv[1]) && same_bits(X[0], X[1]) && same_bits(uv_runs[0], uv_runs[1]));
  EXPECT_TRUE(cut_faces[0].size() == cut_faces[1].size() &&
              std::memcmp(cut_faces[0].data(), cut_faces[1].data(), 8 * size_t(cut_faces[0].size())) == 0);

  const dmat& C = cut_uv[0];
  const idmat& CF = cut_faces[0];
  const size_t nf = mesh->faces_num, nc = size_t(C.cols());
  ASSERT_EQ(CF.size(), long(3 * nf));
  ASSERT_EQ(X[0].rows(), 6);
  ASSERT_EQ(X[0].cols(), long(nf));

  // Ids below nc, each cut vertex at corners of one mesh vertex, and the cut
  // vertices of one mesh vertex a quarter turn and admissible shift apart.
  std::vector<size_t> vert_of(nc, NONE), first_copy(mesh->verts_num, NONE);
  size_t bad_ids = 0, shared_copies = 0, unrelated = 0;
  for (size_t i = 0; i < 3 * nf; ++i) {
    const size_t c = CF(long(i)), v = (*mesh->faces)(long(i));
    if (c >= nc) {
      ++bad_ids;
      continue;
    }
    if (vert_of[c] == NONE) vert_of[c] = v;
    shared_copies += vert_of[c] != v;
    if (first_copy[v] == NONE) first_copy[v] = c;
    if (first_copy[v] != c && !quarter_turn_apart(&C(0, long(first_copy[v])), &C(0, long(c)))) ++unrelated;
  }
  EXPECT_EQ(bad_ids, 0u);
  EXPECT_EQ(shared_copies, 0u);
  EXPECT_EQ(unrelated, 0u);

  // Chart frames: the input frames turned by whole quarter turns, exactly.
  size_t unturned = 0;
  for (size_t f = 0; f < nf; ++f) {
    bool found = false;
    for (size_t k = 0; k < 4 && !found; ++k) {
      double t[6];
      tolv::surf_frame::turn_frame(ff.data() + 6 * f, k, t);
      found = std::memcmp(t, X[0].data() + 6 * f, sizeof t) == 0;
    }
    unturned += !found;
  }
  EXPECT_EQ(unturned, 0u);

  // Only a seed face (one per connected component here) may be negative in
  // the chart: the seed fit does not look at the orientation. The growth
  // keeps every other face counter-clockwise.
  size_t negative = 0;
  double negative_area = 0;
  for (size_t f = 0; f < nf; ++f) {
    const double* p0 = &C(0, long(CF(0, long(f))));
    const double* p1 = &C(0, long(CF(1, long(f))));
    const double* p2 = &C(0, long(CF(2, long(f))));
    const double a = (p1[0] - p0[0]) * (p2[1] - p0[1]) - (p1[1] - p0[1]) * (p2[0] - p0[0]);
    if (a < 0) {
      ++negative;
      negative_area = a;
    }
  }
  EXPECT_LE(negative, 1u);

  // Figures of the run.
  std::vector<char> types, folded;
  mo::set_edges_type_with_cutmesh(*mesh, C, CF, types, 1e-10);
  mo::judge_valid_face_with_cutmesh(C, CF, folded, 1e-10);
  size_t seams = 0, type5 = 0, folds = 0;
  for (size_t e = 0; e < mesh->edges_num; ++e) {
    const size_t F = mesh->halfedge_face[2 * e], G = mesh->halfedge_face[2 * e + 1];
    if (F == NONE || G == NONE) continue;
    type5 += types[2 * e] == 5;
    for (size_t v : {mesh->halfedge_target[2 * e], mesh->halfedge_target[2 * e + 1]})
      if (mo::mesh_to_cutmesh_vid(*mesh->faces, CF, F, v) != mo::mesh_to_cutmesh_vid(*mesh->faces, CF, G, v)) {
        ++seams;
        break;
      }
  }
  for (char f : folded) folds += f;
  std::cout << "-- figures " << GetParam().first << " + " << GetParam().second << ": nf " << nf << ", nc " << nc
            << ", seam edges " << seams << ", type-5 edges " << type5 << ", folded faces " << folds
            << ", negative chart area " << negative_area << ", global_mst_param " << seconds << " s" << std::endl;
}

INSTANTIATE_TEST_SUITE_P(SharedFields, GlobalMstParamReal, testing::ValuesIn(tess_test::shared_field_pairs()),
                         [](const testing::TestParamInfo<tess_test::field_pair>& info) {
                           return tess_test::field_pair_name(info.param);
                         });

}  // namespace
