#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "extract/reoptimize_SR.hpp"
#include "geometry/mesh_calculate.hpp"
#include "psi/psi_encoding.hpp"
#include "tests/support/mesh_fixtures.hpp"
#include "tests/support/test_support.hpp"
#include "mesh/vec3.hpp"

namespace {

using tolv::dmat;
using tolv::idmat;
using tolv::tri_mesh;

// A region cut from the planar grid along integer iso-lines: [0, 2]^2 with
// four vertices per unit, the axis frame of unit length on every face (so
// (u, v) = (x, y), no jumps) and the scalar cos(pi u) cos(pi v). Vertex
// (i, j) is 9 j + i.
struct sr_region {
  tess_test::mesh_with_field arrays;
  std::shared_ptr<tri_mesh> mesh;
  idmat J;
  dmat F, N, L;
  std::vector<size_t> features, split;
  std::vector<double> scalar;
  boost::property_tree::ptree pt;

  sr_region() : arrays(tess_test::planar_grid_arrays(8, 8, 0.25)) { build(); }
  void build()
  {
    mesh = arrays.mesh();
    const size_t nf = mesh->faces_num;
    F.resize(6, long(nf));
    for (size_t f = 0; f < nf; ++f) {
      F(0, f) = 1.0;
      F(4, f) = 1.0;
    }
    J.resize(1, long(mesh->halfedges_num));
    tolv::mesh::define_face_local_crossframe(*mesh, L);
    scalar.clear();
    for (size_t v = 0; v < mesh->verts_num; ++v) scalar.push_back(exact(v));
  }
  double exact(size_t v) const
  {
    return std::cos(tolv::pi * (*mesh->verts)(0, v)) * std::cos(tolv::pi * (*mesh->verts)(1, v));
  }
  static size_t id(size_t i, size_t j) { return 9 * j + i; }
  // Split edges along the bottom (j = 0) and left (i = 0) sides, or all four.
  void split_sides(bool all)
  {
    for (size_t k = 0; k < 8; ++k) {
      split.insert(split.end(), {id(k, 0), id(k + 1, 0), id(0, k), id(0, k + 1)});
      if (all) split.insert(split.end(), {id(k, 8), id(k + 1, 8), id(8, k), id(8, k + 1)});
    }
  }
  int run() { return tolv::morse::reoptimize_SR(pt, *mesh, J, features, F, N, L, split, scalar); }
};

bool is_split_vertex(const std::vector<size_t>& split, size_t v)
{
  return std::find(split.begin(), split.end(), v) != split.end();
}

}  // namespace

TEST(ReoptimizeSR, SeamlessRegionGivesTheExactField)
{
  // Started from the exact scalar, and from free values moved off it: the
  // split boundary alone fixes the field.
  for (double start_factor : {1.0, 0.5}) {
    SCOPED_TRACE(start_factor);
    sr_region r;
    r.split_sides(true);
    for (size_t v = 0; v < r.mesh->verts_num; ++v)
      if (!is_split_vertex(r.split, v)) r.scalar[v] *= start_factor;
    const std::vector<double> before = r.scalar;
    tess_test::output_capture cap;
    ASSERT_EQ(r.run(), 0);
    const std::string out = cap.out();
    EXPECT_TRUE(tess_test::contains(out, "-- non cons    wei: 1\n")) << out;
    EXPECT_TRUE(tess_test::contains(out, "-- corner angle threshold: 100\n")) << out;
    double worst = 0;
    for (size_t v = 0; v < r.mesh->verts_num; ++v) {
      if (is_split_vertex(r.split, v)) {
        EXPECT_EQ(r.scalar[v], before[v]) << v;  // bit for bit, corners of the square too
        continue;
      }
      EXPECT_GE(r.scalar[v], -1.0);
      EXPECT_LE(r.scalar[v], 1.0);
      worst = std::max(worst, std::fabs(r.scalar[v] - r.exact(v)));
    }
    EXPECT_LT(worst, 1e-5);  // measured: below 1e-7 from either start
  }
}

TEST(ReoptimizeSR, CornersOffTheSplitBoundaryArePushedOut)
{
  // Split along the bottom and left sides only: the square's corner (2, 2)
  // is a corner of the outer boundary; (2, 0) and (0, 2) end split edges.
  sr_region r;
  r.split_sides(false);
  const std::vector<double> before = r.scalar;
  tess_test::output_capture cap;
  ASSERT_EQ(r.run(), 0);
  cap.stop();
  EXPECT_EQ(r.scalar[r.id(8, 8)], 1.1);
  EXPECT_EQ(r.scalar[r.id(8, 0)], before[r.id(8, 0)]);
  EXPECT_EQ(r.scalar[r.id(0, 8)], before[r.id(0, 8)]);
  EXPECT_EQ(r.scalar[r.id(0, 0)], before[r.id(0, 0)]);
  for (size_t v = 0; v < r.mesh->verts_num; ++v)
    if (v != r.id(8, 8)) {
      EXPECT_LE(std::fabs(r.scalar[v]), 1.0) << v;
    }
}

TEST(ReoptimizeSR, RegionWithoutVertices)
{
  // The factories refuse an empty mesh; the mesh class itself takes one.
  auto verts = std::make_shared<dmat>(3, 0);
  auto faces = std::make_shared<idmat>(0, 1);
  auto starts = std::make_shared<idmat>(1, 1);
  const tri_mesh empty(verts, faces, starts);
  ASSERT_EQ(empty.verts_num, 0u);
  std::vector<double> scalar = {0.25};
  const boost::property_tree::ptree pt;
  tess_test::output_capture cap;
  EXPECT_EQ(tolv::morse::reoptimize_SR(pt, empty, idmat(), {}, dmat(), dmat(), dmat(), {}, scalar), 0);
  EXPECT_EQ(cap.out(), "-- The singular region has no vertex.\n");
  EXPECT_EQ(scalar, std::vector<double>{0.25});
}

TEST(ReoptimizeSR, FailuresLeaveTheScalarUnchanged)
{
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    const char* name;
    int code;
    const char* err;
  } cases[] = {
      {"NaN on a split vertex listed twice", 1,
       "-- [ ERROR ] the split_bd value (SR) is not right to relate with fl/bd/corner values."},
      {"vertex in no face", tolv::morse::reoptimize_code::reference_faces, "vertex 81 is in no face (1 such vertices)"},
      {"zero-length boundary edge", tolv::morse::reoptimize_code::vertex_types,
       "-- [ ERROR ] judge corner, edge length is too small!"},
      {"weight that is not a number", tolv::morse::reoptimize_code::solve, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sr_region r;
    r.split_sides(true);
    switch (c.code) {
      case 1:
        r.scalar[r.id(4, 0)] = nan;
        break;
      case tolv::morse::reoptimize_code::reference_faces:
        r.arrays.verts.insert(r.arrays.verts.end(), {5.0, 5.0, 0.0});
        r.build();
        break;
      case tolv::morse::reoptimize_code::vertex_types: {
        // (1/4, 2) moved onto (0, 2): the boundary corner (0, 2) then has a
        // side of length zero. The frames stay those of the flat grid.
        const dmat L = r.L;
        r.arrays.verts[3 * r.id(1, 8)] = 0.0;
        tess_test::output_capture cap;  // the degenerate face's local frame
        r.build();
        cap.stop();
        r.L = L;
        r.split.clear();
        break;
      }
      default:
        r.pt.put("fl_control_wei.value", "-1");
    }
    const std::vector<double> before = r.scalar;
    tess_test::output_capture cap;
    const int code = r.run();
    cap.stop();
    const std::string err = cap.err();
    EXPECT_EQ(code, c.code);
    EXPECT_TRUE(tess_test::contains(err, c.err)) << err;
    ASSERT_EQ(r.scalar.size(), before.size());
    for (size_t v = 0; v < before.size(); ++v)
      EXPECT_TRUE(r.scalar[v] == before[v] || (std::isnan(r.scalar[v]) && std::isnan(before[v]))) << v;
  }
}

TEST(ReoptimizeSR, SolverOptionsInOrder)
{
  const boost::property_tree::ptree o = tolv::morse::reoptimize_solver_options(0.002);
  std::vector<std::string> keys;
  for (const auto& child : o) keys.push_back(child.first);
  EXPECT_EQ(keys,
            (std::vector<std::string>{"package", "alg", "iter", "linear_solver/type", "linear_solver/preconditioner",
                                      "linear_solver/factor_limit", "maxits", "epsg", "epsf", "epsx"}));
  EXPECT_EQ(o.get<std::string>("package.value"), "velk");
  EXPECT_EQ(o.get<std::string>("alg.value"), "SQP");
  EXPECT_EQ(o.get<int>("iter.value"), 100);
  EXPECT_EQ(o.find("linear_solver/type")->second.get<std::string>("value"), "PETsc");
  EXPECT_EQ(o.find("linear_solver/preconditioner")->second.get<std::string>("value"), "icc");
  EXPECT_EQ(o.find("linear_solver/factor_limit")->second.get<double>("value"), 1024.0);
  EXPECT_EQ(o.get<int>("maxits.value"), 100);
  EXPECT_EQ(o.get<double>("epsg.value"), 0.002);
  EXPECT_EQ(o.get<double>("epsf.value"), 0.0001);
  EXPECT_EQ(o.get<double>("epsx.value"), 0.0001);
}

// The factor may take 1 GiB, and 1.5 KiB per unknown (four a vertex) on a
// region large enough: a fixed limit sends large regions to conjugate
// gradients, many times slower there.
TEST(ReoptimizeSR, FactorLimitGrowsWithTheRegion)
{
  const struct {
    size_t vertices;
    double mib;
  } cases[] = {{0, 1024.0}, {100000, 1024.0}, {174762, 1024.0}, {500000, 2929.6875}, {1048576, 6144.0}};
  for (const auto& c : cases) {
    const boost::property_tree::ptree o = tolv::morse::reoptimize_solver_options(0.001, c.vertices);
    EXPECT_DOUBLE_EQ(o.find("linear_solver/factor_limit")->second.get<double>("value"), c.mib) << c.vertices;
  }
}

TEST(ReoptimizeSR, RowWeights)
{
  // refine_cons_wei 4 over 9 vertices: the unit-length rows weigh 2 sqrt(1 / 9).
  const tolv::solver::row_weights w = tolv::morse::reoptimize_row_weights(3, 0.3, 2, 4.0, 9);
  ASSERT_EQ(w.size(), 5u);
  for (size_t r = 0; r < 3; ++r) EXPECT_EQ(w[r], 0.3);
  for (size_t r = 3; r < 5; ++r) EXPECT_DOUBLE_EQ(w[r], 2.0 / 3.0);
}
