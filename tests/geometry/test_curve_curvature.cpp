// Curvature of feature lines and boundaries, chain curvature, face
// curvature constraints and curvature sizing.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "geometry/chain_curvature.hpp"
#include "geometry/feature_curvature.hpp"
#include "mesh/set_mesh_edge_type.hpp"
#include "tests/geometry/kernel_fixtures.hpp"

namespace {

using namespace kernel_fixtures;
using tolv::mesh::face_curv_con;

std::vector<char> edge_types(const tri_mesh& mesh, const std::vector<std::size_t>& feature_pairs = {})
{
  pelmora::matrix::matrix<unsigned long> fe(2, static_cast<long>(feature_pairs.size() / 2));
  for (std::size_t i = 0; i < feature_pairs.size(); ++i) fe(i) = feature_pairs[i];
  std::vector<char> types;
  tolv::surf_feature::set_mesh_edge_type(mesh, fe, types);
  return types;
}

std::map<std::size_t, double> edge_curvature(const tri_mesh& mesh, const std::vector<char>& types)
{
  std::map<std::size_t, double> out;
  EXPECT_EQ(tolv::mesh::calculate_feature_and_boundary_curvature(mesh, types, out), 0);
  return out;
}

std::vector<face_curv_con> face_constraints(const tri_mesh& mesh, const std::vector<char>& types, double min_angle,
                                            std::string* text = nullptr)
{
  std::vector<face_curv_con> out;
  int status = -1;
  const std::string printed = capture_out(
      [&] { status = tolv::mesh::calculate_feature_and_boundary_curvature_with_faces(mesh, types, min_angle, out); });
  EXPECT_EQ(status, 0);
  if (text) *text = printed;
  return out;
}

// Counter-clockwise unit tangent of the circle about the origin at the
// centroid of face f.
void ccw_tangent(const tri_mesh& mesh, std::size_t f, double* t)
{
  double c[2] = {0, 0};
  for (int k = 0; k < 3; ++k) {
    for (int r = 0; r < 2; ++r) c[r] += (*mesh.verts)(r, (*mesh.faces)(3 * f + k)) / 3;
  }
  const double len = std::hypot(c[0], c[1]);
  t[0] = -c[1] / len;
  t[1] = c[0] / len;
  t[2] = 0;
}

// A disc bounded by a regular 12-gon of radius R: 1/R on every boundary edge;
// per face, -1/R on both faces at each boundary vertex, running
// counter-clockwise seen from +z.
TEST(FeatureCurvature, PolygonDisc)
{
  const double R = 2.0;
  auto mesh = build(polygon_fan(12, R));
  ASSERT_TRUE(mesh);
  const auto types = edge_types(*mesh);
  const auto edges = edge_curvature(*mesh, types);
  ASSERT_EQ(edges.size(), 12u);
  for (const auto& e : edges) {
    EXPECT_EQ(types[e.first], 'b');
    EXPECT_NEAR(e.second, 1 / R, 1e-12);
  }
  std::string text;
  const auto cons = face_constraints(*mesh, types, 150.0 - 1e-9, &text);
  EXPECT_EQ(text, "-- get v2e ...\n-- calculate vert curv ...\n");
  ASSERT_EQ(cons.size(), 24u);
  for (const auto& c : cons) {
    EXPECT_NEAR(c.second.first, -1 / R, 1e-12);
    double t[3];
    ccw_tangent(*mesh, c.first, t);
    const double* d = c.second.second.data();
    EXPECT_NEAR(d[0] * d[0] + d[1] * d[1] + d[2] * d[2], 1.0, 1e-12);
    EXPECT_GT(d[0] * t[0] + d[1] * t[1], 0.9);
  }
  // Above the polygon's interior angle no vertex is processed.
  EXPECT_TRUE(face_constraints(*mesh, types, 151.0).empty());
}

// A half disc: arc vertices get 1/R, the corners where the arc meets the
// diameter (75 degrees) none; the arc's end edges take their one valued end,
// the diameter (straight at the centre) 0.
TEST(FeatureCurvature, EdgesTakeTheirValuedEnds)
{
  const double R = 1.5;
  mesh_data d;
  d.add(0, 0, 0);
  for (int i = 0; i <= 6; ++i) d.add(R * std::cos(i * tolv::pi / 6), R * std::sin(i * tolv::pi / 6), 0);
  for (std::size_t i = 1; i <= 6; ++i) d.tri(0, i, i + 1);
  auto mesh = build(d);
  ASSERT_TRUE(mesh);
  const auto edges = edge_curvature(*mesh, edge_types(*mesh));
  ASSERT_EQ(edges.size(), 8u);
  for (const auto& e : edges) {
    const std::size_t a = mesh->halfedge_target[2 * e.first + 1], b = mesh->halfedge_target[2 * e.first];
    EXPECT_NEAR(e.second, a == 0 ? 0.0 : 1 / R, 1e-12) << a << "-" << b;
  }
}

// A square split at its centre: every boundary vertex is a 90-degree corner,
// so no boundary edge has a valued end and none gets an entry.
TEST(FeatureCurvature, EdgeWithoutValuedEndGetsNoEntry)
{
  auto mesh = build(polygon_fan(4, 1.0));
  ASSERT_TRUE(mesh);
  EXPECT_TRUE(edge_curvature(*mesh, edge_types(*mesh)).empty());
}

// A straight feature line across a flat grid (y = 2 of 0..4): 0 per edge;
// per face 0 on both sides with opposite directions, the faces to the left
// of each direction, as on the straight boundaries. The line's ends meet the
// boundary (three curve edges): no value there.
TEST(FeatureCurvature, StraightFeatureInFlatRegion)
{
  auto mesh = build(grid(4, 4, [](std::size_t i, std::size_t j) {
    return std::array<double, 3>{static_cast<double>(i), static_cast<double>(j), 0.0};
  }));
  ASSERT_TRUE(mesh);
  const auto types = edge_types(*mesh, {10, 11, 11, 12, 12, 13, 13, 14});
  const auto edges = edge_curvature(*mesh, types);
  std::size_t feature = 0;
  for (const auto& e : edges) {
    EXPECT_NEAR(e.second, 0.0, 1e-15);
    if (types[e.first] == 'f') ++feature;
  }
  EXPECT_EQ(feature, 4u);
  const auto cons = face_constraints(*mesh, types, 170.0);
  std::map<int, std::size_t> per_row;
  for (const auto& c : cons) {
    EXPECT_NEAR(c.second.first, 0.0, 1e-15);
    double cx = 0, cy = 0;
    for (int k = 0; k < 3; ++k) {
      cx += (*mesh->verts)(0, (*mesh->faces)(3 * c.first + k)) / 3;
      cy += (*mesh->verts)(1, (*mesh->faces)(3 * c.first + k)) / 3;
    }
    const double dx = c.second.second(0), dy = c.second.second(1);
    if (dx == 0) {
      // Left and right boundaries: -y at x = 0, +y at x = 4.
      EXPECT_EQ(dy, cx < 1 ? -1.0 : 1.0) << "face " << c.first;
      continue;
    }
    // Rows 0 (above the bottom boundary) and 2 (above the line) run +x;
    // rows 1 (below the line) and 3 (below the top boundary) run -x.
    const int row = static_cast<int>(cy);
    ++per_row[row];
    EXPECT_EQ(dx, row % 2 == 0 ? 1.0 : -1.0) << "face " << c.first;
  }
  EXPECT_EQ(per_row.size(), 4u);
}

// Two feature edges meeting at the centre of a hexagon at 60 degrees (the
// rim left ordinary): the side inside their shared triangle holds only that
// triangle's two records; the other side covers its two edge faces and the
// three faces between them.
TEST(FeatureCurvature, CurveEdgesOfOneTriangle)
{
  auto mesh = build(polygon_fan(6, 1.0));
  ASSERT_TRUE(mesh);
  std::vector<char> types(mesh->edges_num, 'o');
  types[mesh->adj_verts_edge(0, 1)] = 'f';
  types[mesh->adj_verts_edge(0, 2)] = 'f';
  const auto cons = face_constraints(*mesh, types, 59.0);
  ASSERT_EQ(cons.size(), 7u);
  std::map<std::size_t, int> count;
  for (const auto& c : cons) ++count[c.first];
  EXPECT_EQ(count.size(), 6u);
  EXPECT_EQ(count[0], 2);  // face (0, 1, 2)
  EXPECT_TRUE(face_constraints(*mesh, types, 61.0).empty());
}

TEST(FeatureCurvature, OutputsAreKeptAndAppended)
{
  auto mesh = build(polygon_fan(12, 2.0));
  const auto types = edge_types(*mesh);
  std::map<std::size_t, double> edges = {{0, 42.0}};
  ASSERT_EQ(tolv::mesh::calculate_feature_and_boundary_curvature(*mesh, types, edges), 0);
  ASSERT_EQ(tolv::mesh::calculate_feature_and_boundary_curvature(*mesh, types, edges), 0);
  EXPECT_EQ(edges.size(), 13u);
  EXPECT_EQ(edges[0], 42.0);
  std::vector<face_curv_con> cons(1);
  capture_out([&] {
    tolv::mesh::calculate_feature_and_boundary_curvature_with_faces(*mesh, types, 0.0, cons);
    tolv::mesh::calculate_feature_and_boundary_curvature_with_faces(*mesh, types, 0.0, cons);
  });
  EXPECT_EQ(cons.size(), 49u);
  EXPECT_EQ(cons[0].first, 0u);
  EXPECT_EQ(cons[0].second.second.size(), 0);
}

// ---- Chains ---------------------------------------------------------------

// A regular 20-gon of radius 2 (vertices 1..20) inside a ring: half-edges
// along it counter-clockwise have their faces inside.
class ChainCurvature : public testing::Test {
 protected:
  void SetUp() override
  {
    mesh = build(disc_with_ring(20, 2.0, 3.0));
    ASSERT_TRUE(mesh);
  }
  std::size_t he(std::size_t a, std::size_t b) const { return mesh->adj_verts_halfedge(a, b); }
  int run(const std::vector<std::size_t>& chain, std::vector<double>& values, std::string* text = nullptr)
  {
    int status = -1;
    const std::string out =
        capture_out([&] { status = tolv::mesh::calculate_vert_curvature_with_halfedges(*mesh, chain, values); });
    if (text) *text = out;
    return status;
  }
  std::shared_ptr<tri_mesh> mesh;
};

TEST_F(ChainCurvature, TurnsTowardAndAwayFromFaces)
{
  struct row {
    const char* name;
    std::vector<std::size_t> chain;
    double value;
  };
  const std::vector<row> cases = {
      {"inner side, counter-clockwise", {he(1, 2), he(2, 3), he(3, 4)}, -0.5},
      {"outer side, clockwise", {he(4, 3), he(3, 2), he(2, 1)}, 0.5},
  };
  for (const auto& c : cases) {
    std::vector<double> values = {7.0};
    EXPECT_EQ(run(c.chain, values), 0) << c.name;
    ASSERT_EQ(values.size(), 3u) << c.name;
    EXPECT_EQ(values[0], 7.0);
    EXPECT_NEAR(values[1], c.value, 1e-12) << c.name;
    EXPECT_NEAR(values[2], c.value, 1e-12) << c.name;
  }
}

TEST_F(ChainCurvature, ChainsWithoutJointsOrFaces)
{
  // Half-edges of the outer ring boundary running clockwise have no face.
  const std::size_t faceless = he(22, 21);
  ASSERT_EQ(mesh->halfedge_face[faceless], tolv::mesh::INVALID_ID);
  struct row {
    const char* name;
    std::vector<std::size_t> chain;
    int status;
    std::string text;
  };
  const std::vector<row> cases = {
      {"empty", {}, 0, ""},
      {"one half-edge", {he(1, 2)}, 0, ""},
      {"faceless first",
       {faceless, he(1, 2)},
       1,
       "-- [ ERROR ] chain half-edge " + std::to_string(faceless) + " (position 0) has no face.\n"},
      {"faceless later",
       {he(2, 22), faceless},
       1,
       "-- [ ERROR ] chain half-edge " + std::to_string(faceless) + " (position 1) has no face.\n"},
      {"out of range", {he(1, 2), 999999}, 1, "-- [ ERROR ] chain half-edge 999999 (position 1) has no face.\n"},
  };
  for (const auto& c : cases) {
    std::vector<double> values = {1.0};
    std::string text;
    EXPECT_EQ(run(c.chain, values, &text), c.status) << c.name;
    EXPECT_EQ(text, c.text) << c.name;
    EXPECT_EQ(values.size(), 1u) << c.name;
  }
}

TEST(ChainCurvatureShortEdge, AppendsNothing)
{
  mesh_data d = polygon_fan(6, 1.0);
  d.v[3 * 2] = d.v[3 * 1] + 1e-11;
  d.v[3 * 2 + 1] = d.v[3 * 1 + 1];
  auto mesh = build(d);
  ASSERT_TRUE(mesh);
  std::vector<double> values;
  int status = -1;
  const std::string out = capture_out([&] {
    status = tolv::mesh::calculate_vert_curvature_with_halfedges(
        *mesh, {mesh->adj_verts_halfedge(6, 1), mesh->adj_verts_halfedge(1, 2)}, values);
  });
  EXPECT_EQ(status, tolv::mesh::chain_curvature_code::short_edge);
  EXPECT_EQ(out.rfind("-- [ ERROR ] too short length, len: 1e-11", 0), 0u) << out;
  EXPECT_NE(out.find(", small than eps: 1e-10\n"), std::string::npos) << out;
  EXPECT_TRUE(values.empty());
}

TEST_F(ChainCurvature, FaceConstraintOfFeatureLine)
{
  const std::vector<std::size_t> chain = {he(1, 2), he(2, 3), he(3, 4)};
  dmat edge(2, 1);
  edge(0) = 2.9;
  edge(1) = 7.0;
  std::vector<face_curv_con> cons(1);
  ASSERT_EQ(tolv::mesh::add_fl_face_curv_con(*mesh, he(2, 3), chain, edge, cons), 0);
  ASSERT_EQ(cons.size(), 2u);
  EXPECT_EQ(cons[1].first, mesh->halfedge_face[he(2, 3)]);
  EXPECT_NEAR(cons[1].second.first, -0.5, 1e-12);
  const dmat& V = *mesh->verts;
  double d[3], len = 0;
  for (int r = 0; r < 3; ++r) {
    d[r] = V(r, 7) - V(r, 2);
    len += d[r] * d[r];
  }
  for (int r = 0; r < 3; ++r) EXPECT_NEAR(cons[1].second.second(r), d[r] / std::sqrt(len), 1e-15);

  // No values: mean 0. A faceless h appends nothing but the chain is still
  // evaluated (its message printed).
  ASSERT_EQ(tolv::mesh::add_fl_face_curv_con(*mesh, he(2, 3), {he(2, 3)}, edge, cons), 0);
  ASSERT_EQ(cons.size(), 3u);
  EXPECT_EQ(cons[2].second.first, 0.0);
  const std::size_t faceless = he(22, 21);
  int status = -1;
  const std::string out = capture_out([&] {
    status = tolv::mesh::add_fl_face_curv_con(*mesh, faceless, {faceless, he(1, 2)}, edge, cons);
  });
  EXPECT_EQ(status, 0);
  EXPECT_NE(out.find("has no face"), std::string::npos);
  EXPECT_EQ(cons.size(), 3u);

  // A feature edge that names no vertex is refused.
  for (const std::vector<double>& bad : {std::vector<double>{2.0}, {2.0, 41.0}, {-3.0, 2.0}, {NAN, 2.0}}) {
    dmat e(static_cast<long>(bad.size()), 1);
    for (std::size_t i = 0; i < bad.size(); ++i) e(i) = bad[i];
    capture_out([&] { status = tolv::mesh::add_fl_face_curv_con(*mesh, he(2, 3), chain, e, cons); });
    EXPECT_EQ(status, tolv::mesh::chain_curvature_code::bad_feature_edge);
    EXPECT_EQ(cons.size(), 3u);
  }
}

TEST(CurvatureSizing, SagittaRule)
{
  struct row {
    double min_len, max_len, error, curvature, size;
  };
  const std::vector<row> cases = {
      {0.01, 10, 0.1, 0.5, 1.2489995996796797},
      {0.01, 10, 0.1, 0.0, 10},
      {0.01, 10, 0.1, NAN, 10},
      {0.01, 10, 0.1, 30, 0.01},
      {0.01, 10, 0.0, 0.5, 0.01},
      {0.01, 10, -0.1, 0.5, 10},
      {0.01, 0.5, 0.1, 0.5, 0.5},
      {5, 1, 0.1, 0.5, 5},
      {5, 1, 0.1, 0.0, 5},
      {5, 1, 0.1, 30, 5},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(tolv::mesh::curvature_and_error_to_size(c.min_len, c.max_len, c.error, c.curvature), c.size)
        << c.min_len << " " << c.max_len << " " << c.error << " " << c.curvature;
  }
}

}  // namespace
