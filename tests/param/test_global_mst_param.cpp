#include <gtest/gtest.h>

#include <boost/property_tree/ptree.hpp>

#include <cmath>
#include <string>
#include <vector>

#include "param/cut_mesh.hpp"
#include "param/cutmesh_validity.hpp"
#include "param/global_mst_param.hpp"
#include "tests/param/param_fixtures.hpp"
#include "tests/support/test_support.hpp"

namespace {

using namespace param_test;
namespace mo = tolv::morse;

// The cut vertex of every mesh vertex, checking that all its corners agree.
std::vector<size_t> single_copies(const param_run& r)
{
  std::vector<size_t> copy(r.mesh->verts_num, tolv::mesh::INVALID_ID);
  for (size_t i = 0; i < 3 * r.mesh->faces_num; ++i) {
    const size_t v = (*r.mesh->faces)(i), c = r.cut_faces(i);
    if (copy[v] == tolv::mesh::INVALID_ID) copy[v] = c;
    EXPECT_EQ(copy[v], c) << "vertex " << v << " has two cut vertices";
  }
  return copy;
}

size_t folded(const param_run& r)
{
  std::vector<char> flags;
  mo::judge_valid_face_with_cutmesh(r.cut_uv, r.cut_faces, flags, 1e-12);
  size_t n = 0;
  for (char f : flags) n += f;
  return n;
}

TEST(GlobalMstParam, ExactGridKeepsItsParameters)
{
  tess_test::lcg rng(1);
  for (double h : {1.0, 0.5}) {
    auto mesh = tess_test::planar_grid(6, 5, 0.25 * h);
    param_run r = exact_planar(mesh, h, std::vector<size_t>(mesh->faces_num, 0), false, rng);
    const dmat uv0 = r.uv;
    ASSERT_EQ(r.run(), 0) << r.log.err;
    EXPECT_EQ(r.cut_uv.cols(), long(mesh->verts_num));
    const std::vector<size_t> copy = single_copies(r);
    for (size_t v = 0; v < mesh->verts_num; ++v) {
      EXPECT_EQ(r.uv(0, v), uv0(0, v));  // multiples of 1/4 survive the truncation
      EXPECT_EQ(r.cut_uv(0, copy[v]), r.uv(0, v));
      EXPECT_EQ(r.cut_uv(1, copy[v]), r.uv(1, v));
    }
    for (long i = 0; i < r.X.size(); ++i) EXPECT_EQ(r.X(i), r.frames(i));
    EXPECT_EQ(folded(r), 0u);
  }
}

TEST(GlobalMstParam, RelabelledFramesAndShiftedParametersGiveOneChart)
{
  for (uint64_t seed : {3, 11, 29}) {
    tess_test::lcg rng(seed);
    auto mesh = tess_test::planar_grid(7, 6, 0.25);
    std::vector<size_t> k(mesh->faces_num);
    for (size_t& x : k) x = rng.next() % 4;
    param_run r = exact_planar(mesh, 1.0, k, true, rng);
    ASSERT_EQ(r.run(), 0) << r.log.err;
    EXPECT_EQ(r.cut_uv.cols(), long(mesh->verts_num));
    const std::vector<size_t> copy = single_copies(r);
    // One quarter turn g and one shift carry (x, y) onto every cut vertex.
    int matches = 0;
    for (size_t g = 0; g < 4; ++g) {
      double d0[2], t0[2];
      d0[0] = (*mesh->verts)(0), d0[1] = (*mesh->verts)(1);
      tess_test::turn2(g, d0, t0);
      const double su = r.cut_uv(0, copy[0]) - t0[0], sv = r.cut_uv(1, copy[0]) - t0[1];
      if (!admissible(su, sv, 1e-12)) continue;
      bool all = true;
      for (size_t v = 0; v < mesh->verts_num; ++v) {
        double d[2] = {(*mesh->verts)(3 * v), (*mesh->verts)(3 * v + 1)}, t[2];
        tess_test::turn2(g, d, t);
        all = all && std::fabs(r.cut_uv(0, copy[v]) - t[0] - su) < 1e-12 &&
              std::fabs(r.cut_uv(1, copy[v]) - t[1] - sv) < 1e-12;
      }
      matches += all;
    }
    EXPECT_EQ(matches, 1) << "seed " << seed;
    for (size_t f = 1; f < mesh->faces_num; ++f)
      for (int i = 0; i < 6; ++i) EXPECT_NEAR(r.X(i, f), r.X(i, 0), 1e-12) << "face " << f;
    EXPECT_EQ(folded(r), 0u);
  }
}

TEST(GlobalMstParam, OneTriangle)
{
  tess_test::lcg rng(1);
  auto mesh = tess_test::mesh_with_field{{0, 0, 0, 0.3, 0, 0, 0, 0.4, 0}, {0, 1, 2}, {}}.mesh();
  param_run r = exact_planar(mesh, 1.0, {1}, false, rng);
  ASSERT_EQ(r.run(), 0) << r.log.err;
  EXPECT_EQ(r.cut_uv.cols(), 3);
  for (size_t j = 0; j < 3; ++j) EXPECT_EQ(r.cut_faces(j), j);
  for (long i = 0; i < 6; ++i) EXPECT_EQ(r.X(i), r.frames(i));
}

TEST(GlobalMstParam, DisjointGridsAreBothParameterised)
{
  tess_test::lcg rng(5);
  tess_test::mesh_with_field a = tess_test::planar_grid_arrays(4, 3, 0.25);
  const size_t nv = a.nv();
  const size_t nf = a.nf();
  for (size_t i = 0; i < 3 * nv; i += 3) a.verts.insert(a.verts.end(), {a.verts[i] + 3.0, a.verts[i + 1], 0.0});
  for (size_t i = 0; i < 3 * nf; ++i) a.faces.push_back(a.faces[i] + nv);
  auto mesh = a.mesh();
  std::vector<size_t> k(mesh->faces_num);
  for (size_t& x : k) x = rng.next() % 4;
  param_run r = exact_planar(mesh, 1.0, k, true, rng);
  ASSERT_EQ(r.run(), 0) << r.log.err;
  EXPECT_EQ(r.cut_uv.cols(), long(mesh->verts_num));
  single_copies(r);
  EXPECT_EQ(folded(r), 0u);
}

}  // namespace
