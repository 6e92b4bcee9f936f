// Chart transitions and the integer points (quad vertices and centres).
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

#include "geometry/predicates.hpp"
#include "tests/support/extract_kit.hpp"

using namespace extract_test;

// Every interior half-edge gets exactly the turn and shift that relate the
// charts of its faces.
TEST(HedgesTrans, TurnedAndShiftedCharts)
{
  const extract_case c = planar_case(8, 8, 0.25, 1.0, charts::shifted);
  boost::property_tree::ptree pt;
  auto qe = make_extractor(c, pt);
  const auto run = tess_test::capture([&] { return qe.calculate_hedges_trans(); });
  ASSERT_EQ(run.code, 0);
  EXPECT_EQ(run.err, "");
  const tri_mesh& m = *c.mesh;
  for (size_t h = 0; h < m.halfedges_num; ++h) {
    const size_t f = m.halfedge_face[h], g = m.halfedge_face[h ^ 1];
    if (f == tolv::mesh::INVALID_ID || g == tolv::mesh::INVALID_ID) {
      EXPECT_EQ(qe.hedges_trans(0, h), 0.0);
      EXPECT_EQ(qe.hedges_trans(1, h), 0.0);
      continue;
    }
    // x_g = R_g R_f^T (x_f - t_f) + t_g.
    const size_t k = (c.face_turn[g] + 4 - c.face_turn[f]) % 4;
    ASSERT_EQ(size_t(c.hedge_flag[h]), k) << "half-edge " << h;
    const double tf[2] = {double(c.face_shift[2 * f]), double(c.face_shift[2 * f + 1])};
    double rt[2];
    turn2(k, tf, rt);
    EXPECT_EQ(qe.hedges_trans(0, h), c.face_shift[2 * g] - rt[0]);
    EXPECT_EQ(qe.hedges_trans(1, h), c.face_shift[2 * g + 1] - rt[1]);
  }
}

// A translation off an integer by 2^-43 is warned about once per half-edge
// and rounded; half-edges beside a singular face keep a zero column.
TEST(HedgesTrans, NoisyAndMissingTransitions)
{
  extract_case c = planar_case(4, 4, 0.25, 1.0, charts::turned);
  const tri_mesh& m = *c.mesh;
  // Face 10's edge from corner 0 to corner 1, both ends moved by 2^-43 in
  // face 10's chart: the edge vector stays exact, its translation does not.
  const size_t f = 10, h = tolv::morse::face_corner_halfedge(m, f, 0);
  const double eps = std::ldexp(1.0, -43);
  extract_case exact = c;
  for (size_t k : {0, 1}) c.cut_uv(0, c.cut_faces(k, f)) += eps;
  mark_regions(c);
  ASSERT_EQ(c.hedge_flag[h], exact.hedge_flag[h]);
  ASSERT_EQ(c.face_flag[f], 1);  // its other two edges lost their transitions
  boost::property_tree::ptree pt;
  auto qe = make_extractor(c, pt), qe_exact = make_extractor(exact, pt);
  tess_test::flushed_warnings();
  const auto run = tess_test::capture([&] { return qe.calculate_hedges_trans(); });
  ASSERT_EQ(run.code, 0);
  const std::string warnings = tess_test::flushed_warnings();
  ASSERT_EQ(qe_exact.calculate_hedges_trans(), 0);
  EXPECT_EQ(tess_test::flushed_warnings(), "");
  // Both half-edges of the edge: one line with the count.
  EXPECT_EQ(warnings.rfind("-- [ WARNING ] the translation are not integers (2 times, first at vertex (", 0), 0u)
      << warnings;
  for (size_t e : {h, h ^ 1})
    for (size_t r : {0, 1}) EXPECT_EQ(qe.hedges_trans(r, e), qe_exact.hedges_trans(r, e));
  for (size_t e = 0; e < m.halfedges_num; ++e)
    if (c.hedge_flag[e] > 3) {
      EXPECT_EQ(qe.hedges_trans(0, e), 0.0);
      EXPECT_EQ(qe.hedges_trans(1, e), 0.0);
    }
}

namespace {

using key2 = std::pair<int64_t, int64_t>;
key2 key_of2(const std::array<double, 2>& x) { return {std::llround(x[0] * 1e9), std::llround(x[1] * 1e9)}; }

// Records by the plane point they stand for; checks that one point is one
// class and returns the number of points.
size_t check_classes(const extract_case& c, const std::vector<tolv::morse::integer_point>& pts,
                     const std::vector<size_t>& parent, double offset, double h)
{
  std::map<key2, std::set<size_t>> classes;
  for (size_t i = 0; i < pts.size(); ++i)
    classes[key_of2(plane_point(c, pts[i].face, pts[i].u - offset, pts[i].v - offset, h))].insert(parent[i]);
  for (const auto& [point, roots] : classes)
    EXPECT_EQ(roots.size(), 1u) << "point (" << point.first * 1e-9 << ", " << point.second * 1e-9 << ")";
  std::set<size_t> all(parent.begin(), parent.end());
  EXPECT_EQ(all.size(), classes.size());
  return classes.size();
}

}  // namespace

// Quad vertices and centres of exact grids: (n + 1)^2 vertex classes and n^2
// centre classes, one class per point across seams, border types as the
// point lies, positions on the grid.
TEST(IntegerPoints, ExactGrids)
{
  const size_t n = 3;
  const double h = 1.0;
  struct grid {
    const char* name;
    size_t cells;
    charts mode;
  } grids[] = {
      {"side h/3, plain", 3 * n, charts::plain},
      {"side h/3, turned", 3 * n, charts::turned},
      {"side h/4, turned and shifted", 4 * n, charts::shifted},
      {"side h, centres inside diagonals, turned and shifted", n, charts::shifted},
  };
  exactinit();
  for (const grid& g : grids) {
    SCOPED_TRACE(g.name);
    const extract_case c = planar_case(g.cells, g.cells, h * n / g.cells, h, g.mode);
    boost::property_tree::ptree pt;
    auto qe = make_extractor(c, pt);
    ASSERT_EQ(qe.calculate_hedges_trans(), 0);
    ASSERT_EQ(qe.extract_qv(), 0);
    ASSERT_EQ(qe.extract_hv(), 0);
    EXPECT_EQ(check_classes(c, qe.qv, qe.qv_parent, 0.0, h), (n + 1) * (n + 1));
    EXPECT_EQ(check_classes(c, qe.hv, qe.hv_parent, 0.5, h), n * n);

    for (size_t i = 0; i < qe.qv.size(); ++i) {
      const auto& r = qe.qv[i];
      const auto x = plane_point(c, r.face, r.u, r.v, h);
      EXPECT_NEAR(qe.qv_coords[3 * i], x[0], 1e-12);
      EXPECT_NEAR(qe.qv_coords[3 * i + 1], x[1], 1e-12);
      EXPECT_NEAR(qe.qv_coords[3 * i + 2], 0.0, 1e-12);
      EXPECT_NE(std::find(qe.face_qv[r.face].begin(), qe.face_qv[r.face].end(), i), qe.face_qv[r.face].end());
      // The border type as the point lies in its face.
      const double p[2] = {double(r.u), double(r.v)};
      const double* T[3];
      for (size_t k = 0; k < 3; ++k) T[k] = &c.cut_uv(0, c.cut_faces(k, r.face));
      const auto it = qe.qv_types.find(i);
      std::pair<char, char> expect(0, 0);
      for (size_t k = 0; k < 3; ++k)
        if (T[k][0] == p[0] && T[k][1] == p[1]) expect = {'v', char(k)};
      if (expect.first == 0)
        for (size_t k = 0; k < 3; ++k)
          if (orient2d(T[k], T[(k + 1) % 3], p) == 0) expect = {'e', char(k)};
      if (expect.first == 0)
        EXPECT_EQ(it, qe.qv_types.end()) << "record " << i;
      else {
        ASSERT_NE(it, qe.qv_types.end()) << "record " << i;
        EXPECT_EQ(it->second, expect) << "record " << i;
      }
    }
  }
}

TEST(IntegerPoints, NoRegularFace)
{
  extract_case c = planar_case(2, 2, 0.5, 1.0, charts::plain);
  c.face_flag.assign(c.mesh->faces_num, 1);
  c.hedge_flag.assign(c.mesh->halfedges_num, 5);
  boost::property_tree::ptree pt;
  auto qe = make_extractor(c, pt);
  ASSERT_EQ(qe.calculate_hedges_trans(), 0);
  ASSERT_EQ(qe.extract_qv(), 0);
  ASSERT_EQ(qe.extract_hv(), 0);
  EXPECT_TRUE(qe.qv.empty() && qe.hv.empty() && qe.qv_types.empty() && qe.qv_coords.empty());
  EXPECT_TRUE(qe.bf_qv.empty() && qe.invalid_qv.empty() && qe.qv_parent.empty() && qe.hv_parent.empty());
  ASSERT_EQ(qe.face_qv.size(), c.mesh->faces_num);
  ASSERT_EQ(qe.face_hv.size(), c.mesh->faces_num);
  for (size_t f = 0; f < c.mesh->faces_num; ++f) EXPECT_TRUE(qe.face_qv[f].empty() && qe.face_hv[f].empty());
}

// The unit square split along 0-2 with T2's chart turned by k and shifted to
// integer corners: its centre lies inside the shared edge and is one class.
TEST(IntegerPoints, CentreOnARotatedSeam)
{
  for (size_t k = 1; k < 4; ++k) {
    SCOPED_TRACE(k);
    extract_case c;
    c.mesh = make_mesh({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, {0, 1, 2, 0, 2, 3});
    set_face_charts(c, corner_uv_of(*c.mesh, scaled_xy(*c.mesh, 1.0)), charts::plain, 1);
    for (size_t corner = 0; corner < 3; ++corner) {
      double out[2];
      turn2(k, &c.cut_uv(0, c.cut_faces(corner, 1)), out);
      // Shift the turned square back onto [0, 1]^2: the corners stay integers.
      c.cut_uv(0, c.cut_faces(corner, 1)) = out[0] + (k == 1 || k == 2 ? 1 : 0);
      c.cut_uv(1, c.cut_faces(corner, 1)) = out[1] + (k == 2 || k == 3 ? 1 : 0);
    }
    set_types(c);
    mark_regions(c);
    boost::property_tree::ptree pt;
    auto qe = make_extractor(c, pt);
    ASSERT_EQ(qe.calculate_hedges_trans(), 0);
    ASSERT_EQ(qe.extract_hv(), 0);
    ASSERT_EQ(qe.hv.size(), 2u);
    EXPECT_EQ(qe.hv_parent[0], qe.hv_parent[1]);
  }
}

// Cells 1 x 1/2 (uv = (x, y)) in two rows, the upper row's charts turned by
// three quarter turns and shifted: the edges between the rows lie on v = 1/2
// and pass through the centres (1/2, 1/2) and (3/2, 1/2). Each centre joins
// only its own copy across the seam, never its neighbour.
TEST(IntegerPoints, CentresAlongATurnedSeam)
{
  extract_case c;
  std::vector<double> verts;
  for (size_t j = 0; j <= 2; ++j)
    for (size_t i = 0; i <= 2; ++i) verts.insert(verts.end(), {double(i), 0.5 * j, 0.0});
  std::vector<size_t> faces;
  for (size_t j = 0; j < 2; ++j)
    for (size_t i = 0; i < 2; ++i) {
      const size_t a = 3 * j + i;
      faces.insert(faces.end(), {a, a + 1, a + 4, a, a + 4, a + 3});
    }
  c.mesh = make_mesh(verts, faces);
  std::vector<size_t> turn(8, 0);
  std::vector<int64_t> shift(16, 0);
  for (size_t f = 4; f < 8; ++f) turn[f] = 3, shift[2 * f] = 2, shift[2 * f + 1] = 7;
  set_face_charts(c, corner_uv_of(*c.mesh, scaled_xy(*c.mesh, 1.0)), turn, shift);
  set_types(c);
  mark_regions(c);
  boost::property_tree::ptree pt;
  auto qe = make_extractor(c, pt);
  exactinit();
  ASSERT_EQ(qe.calculate_hedges_trans(), 0);
  ASSERT_EQ(qe.extract_hv(), 0);
  EXPECT_EQ(check_classes(c, qe.hv, qe.hv_parent, 0.5, 1.0), 2u);
}

// A random Delaunay triangulation of the square with uv = (x, y): the same
// classes, quad vertex positions on the grid within 1e-12.
TEST(IntegerPoints, RandomDelaunaySquare)
{
  const size_t n = 4;
  const extract_case c = delaunay_square_case(n, 3);
  boost::property_tree::ptree pt;
  auto qe = make_extractor(c, pt);
  exactinit();
  ASSERT_EQ(qe.calculate_hedges_trans(), 0);
  ASSERT_EQ(qe.extract_qv(), 0);
  ASSERT_EQ(qe.extract_hv(), 0);
  EXPECT_EQ(check_classes(c, qe.qv, qe.qv_parent, 0.0, 1.0), (n + 1) * (n + 1));
  EXPECT_EQ(check_classes(c, qe.hv, qe.hv_parent, 0.5, 1.0), n * n);
  for (size_t i = 0; i < qe.qv.size(); ++i) {
    const auto x = plane_point(c, qe.qv[i].face, qe.qv[i].u, qe.qv[i].v, 1.0);
    EXPECT_NEAR(qe.qv_coords[3 * i], x[0], 1e-12);
    EXPECT_NEAR(qe.qv_coords[3 * i + 1], x[1], 1e-12);
  }
}
