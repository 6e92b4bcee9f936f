/*
 * Checks how face corners are placed on an integer grid whose allowed shifts have an even u + v.
 * It covers the floor, parity and reduction helpers, and cal_face_best_uv, which walks a face's
 * corners and picks copies near the predicted positions. It also covers
 * cal_best_face_uv_with_one_edge_fix, which places the third corner from a fixed edge, and the
 * error lines of the fitting calls. Each fitting call runs under tess_test::capture, so its code
 * and its printed text are checked together. one_face supplies the single-triangle mesh, the
 * offsets and the alignment table those calls read.
 */
#include <gtest/gtest.h>

#include "platform/pelmora/counted_warnings.hpp"

#include <cmath>
#include <string>
#include <vector>

#include "param/best_face_uv.hpp"
#include "tests/support/capture.hpp"
#include "tests/support/mesh_fixtures.hpp"

namespace {

namespace mo = tolv::morse;
using mo::rt_type;
using tolv::dmat;
using tolv::idmat;

// Fills the matrix in linear index order; the cases read each consecutive pair as one (u, v)
// column.
dmat cols3(std::initializer_list<double> v)
{
  dmat m(2, 3);
  int i = 0;
  for (double x : v) m(i++) = x;
  return m;
}

TEST(FaceFitHelpers, FloorsParityAndRepresentatives)
{
  EXPECT_EQ(mo::round_down(-0.5), -1);
  EXPECT_EQ(mo::round_down(2.0), 2);
  EXPECT_EQ(mo::round_down(-3.0), -3);
  // uv_type is the parity of floor(u) + floor(v): (-0.5, 0.25) floors to -1 + 0, odd, so 1; (1.5,
  // 1.0) floors to 1 + 1, even, so 0.
  EXPECT_EQ(mo::uv_type(-1, 0), 1);
  EXPECT_EQ(mo::uv_type(-1, -1), 0);
  EXPECT_EQ(mo::uv_type(-0.5, 0.25), 1);
  EXPECT_EQ(mo::uv_type(1.5, 1.0), 0);
  // cross = 1·5 − 2·3 = −1 and dot = 1·3 + 2·5 = 13.
  const double a[2] = {1, 2}, b[2] = {3, 5};
  EXPECT_EQ(mo::vector2d_cross(a, b), -1.0);
  EXPECT_EQ(mo::vector2d_dot(a, b), 13.0);

  // simplify_uv applies an even-sum integer shift that lands in u in [0, 1), v in [0, 2): (3.5,
  // 0.25) minus (3, −1) gives (0.5, 1.25).
  struct scase {
    double u, v, eu, ev;
  } cases[] = {{3.5, 0.25, 0.5, 1.25}, {-0.5, 0.0, 0.5, 1.0}, {1.25, 1.5, 0.25, 0.5}, {0.5, -4.0, 0.5, 0.0}};
  for (const auto& c : cases) {
    double u = c.u, v = c.v;
    mo::simplify_uv(u, v);
    EXPECT_EQ(u, c.eu) << c.u << ", " << c.v;
    EXPECT_EQ(v, c.ev) << c.u << ", " << c.v;
  }
}

TEST(FaceFitLattice, ChoosesAdmissibleCopiesNearestToThePredictions)
{
  // Offset column j is the step from corner j − 1 to corner j. In the second case corner 1 is
  // predicted at (0, 0) + (1.2, 1.2), which is the (1, 1) copy of (0.2, 0.2); corner 2 is
  // predicted at (0.1, 1.5), unshifted.
  struct lcase {
    const char* name;
    dmat local, offsets;
    int result;
    dmat face_uv;             // expected
    std::vector<int> shifts;  // u, v of records 0, 1, 2
  } cases[] = {
      {"exact face: shifts 0",
       cols3({0, 0, 1, 0, 0, 1}),
       cols3({0, -1, 1, 0, -1, 1}),
       0,
       cols3({0, 0, 1, 0, 0, 1}),
       {0, 0, 0, 0, 0, 0}},
      {"prediction near the (1, 1) copy",
       cols3({0, 0, 0.2, 0.2, 0.1, 1.5}),
       cols3({-0.1, -1.5, 1.2, 1.2, -1.1, 0.3}),
       0,
       cols3({0, 0, 1.2, 1.2, 0.1, 1.5}),
       {0, 0, 1, 1, 0, 0}},
      // q = (1.25, 0.25) lies in an odd cell; four even cells are at distance
      // 1: the offset (1, 0) comes first in the table.
      {"odd cell skipped, tie to table order",
       cols3({0, 0, 0.25, 0.25, 2.25, 1.25}),
       cols3({-2.25, -1.25, 1.25, 0.25, 0, 1}),
       0,
       cols3({0, 0, 2.25, 0.25, 2.25, 1.25}),
       {0, 0, 2, 0, 0, 0}},
      {"walk ends at another copy of corner 0",
       cols3({0, 0, 0.5, 0, 0.5, 0.5}),
       cols3({0.5, 0.5, 0.5, 0, 0, 0.5}),
       1,
       cols3({1, 1, 0.5, 0, 0.5, 0.5}),
       {1, 1, 0, 0, 0, 0}},
  };
  // In the last case the closing step (0.5, 0.5) + (0.5, 0.5) reaches the (1, 1) copy of corner 0.
  // That copy is stored and the call returns 1 without printing to stderr.
  for (auto& c : cases) {
    std::vector<rt_type> records(3, rt_type{0, 0, 0, 0});
    dmat face_uv;
    const auto log = tess_test::capture([&] { return mo::cal_face_best_uv(c.local, c.offsets, face_uv, records); });
    EXPECT_EQ(log.code, c.result) << c.name;
    EXPECT_EQ(log.err, "") << c.name;
    for (int i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(face_uv(i), c.face_uv(i)) << c.name << " element " << i;
    for (int j = 0; j < 3; ++j) {
      EXPECT_EQ(records[j].shift_u, c.shifts[2 * j]) << c.name << " record " << j;
      EXPECT_EQ(records[j].shift_v, c.shifts[2 * j + 1]) << c.name << " record " << j;
      // Only even-sum shifts are allowed; an odd negative sum gives −1 here, so it fails as well.
      EXPECT_EQ((records[j].shift_u + records[j].shift_v) % 2, 0) << c.name;
    }
  }
}

// One triangle (A, B, W) = (0, 1, 2); its offsets are set per case.
struct one_face {
  std::shared_ptr<tolv::tri_mesh> mesh = tess_test::mesh_with_field{{0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2}, {}}.mesh();
  size_t h = mesh->adj_verts_halfedge(0, 1);
  dmat duv = dmat(2, 3);
  std::vector<size_t> ref = std::vector<size_t>(3);
  idmat J = idmat(6, 1);
  mo::vert_face_align vf_ref;

  // d1: B -> W, d2: W -> A, in the face's frame.
  void set(const double d1[2], const double d2[2], size_t c)
  {
    // ref[e] is whichever of halfedges 2e and 2e + 1 lies in face 0; duv columns are indexed by
    // halfedge >> 1 in the same way.
    for (size_t e = 0; e < 3; ++e) ref[e] = mesh->halfedge_face[2 * e] == 0 ? 2 * e : 2 * e + 1;
    for (long i = 0; i < 6; ++i) J(i) = 5;
    const size_t n = mesh->halfedge_next[h], p = mesh->halfedge_prev[h];
    duv(0, n >> 1) = d1[0], duv(1, n >> 1) = d1[1];
    duv(0, p >> 1) = d2[0], duv(1, p >> 1) = d2[1];
    vf_ref.clear();
    vf_ref[{2, 0}] = c;
  }
};

TEST(FaceFitOneEdge, PlacesTheThirdCornerCounterClockwise)
{
  // In the first case both predictions, b + d1 and a − d2, are (0.5, 1), which equals w. In the
  // second case they are (4.5, 3), reached from w by the even shift (4, 2).
  struct ecase {
    const char* name;
    double a[2], b[2], w[2], d1[2], d2[2];
    size_t turns, c;
    double X[2];
    int su, sv;
    size_t turns_out;
  } cases[] = {
      {"predictions agree", {0, 0}, {1, 0}, {0.5, 1}, {-0.5, 1}, {-0.5, -1}, 0, 0, {0.5, 1}, 0, 0, 0},
      {"shifted copy", {4, 2}, {5, 2}, {0.5, 1}, {-0.5, 1}, {-0.5, -1}, 0, 0, {4.5, 3}, 4, 2, 0},
      // The face's frame is the chart's turned once: offsets and (u, v) are
      // turned back into the chart (R_1 (2.5, 1) = (-1, 2.5)).
      {"face turned in the chart", {0, 0}, {1, 0}, {-1, 2.5}, {-1, 1.5}, {1, -2.5}, 1, 0, {2.5, 1}, 0, 0, 3},
      {"vertex turned against its reference",
       {0, 0},
       {1, 0},
       {-1, 0.5},
       {-0.5, 1},
       {-0.5, -1},
       0,
       1,
       {0.5, 1},
       0,
       0,
       3},
      // Both predictions below the edge: the first is mirrored, the centre
      // moves onto the edge, and the corner lands above it.
      {"both predictions folded", {0, 0}, {1, 0}, {0.5, 0.5}, {1.5, -0.5}, {1.5, 0.5}, 0, 0, {-1.5, 0.5}, -2, 0, 0},
      {"second prediction folded", {0, 0}, {1, 0}, {0.5, 0.5}, {1.5, -0.5}, {1.5, -0.5}, 0, 0, {-1.5, 0.5}, -2, 0, 0},
  };
  // In the vertex-turned case c = 1 turns w back: R_3 (−1, 0.5) = (0.5, 1). turns_out is 3 there,
  // as in the face-turned case.
  for (const auto& c : cases) {
    one_face t;
    ASSERT_TRUE(t.mesh);
    t.set(c.d1, c.d2, c.c);
    dmat X;
    size_t turns_out = 9;
    int su = 9, sv = 9;
    const auto log = tess_test::capture([&] {
      return mo::cal_best_face_uv_with_one_edge_fix(*t.mesh, t.duv, t.ref, t.J, c.turns, t.vf_ref, t.h, c.a, c.b, c.w,
                                                    X, turns_out, su, sv);
    });
    ASSERT_EQ(log.code, 0) << c.name << "\n" << log.err;
    EXPECT_DOUBLE_EQ(X(0), c.X[0]) << c.name;
    EXPECT_DOUBLE_EQ(X(1), c.X[1]) << c.name;
    EXPECT_EQ(su, c.su) << c.name;
    EXPECT_EQ(sv, c.sv) << c.name;
    EXPECT_EQ(turns_out, c.turns_out) << c.name;
    // cross(A − X, B − X) > 0 means A, B, X run counterclockwise.
    const double ax[2] = {c.a[0] - X(0), c.a[1] - X(1)}, bx[2] = {c.b[0] - X(0), c.b[1] - X(1)};
    EXPECT_GT(mo::vector2d_cross(ax, bx), 0.0) << c.name;
  }
}

TEST(FaceFitOneEdge, Failures)
{
  one_face t;
  const double d1[2] = {-0.5, 1}, d2[2] = {-0.5, -1}, w[2] = {0.5, 1};
  t.set(d1, d2, 0);
  dmat X;
  size_t k = 0;
  int su = 0, sv = 0;
  // A zero-length edge: no corner keeps the orientation.
  const double z[2] = {0, 0};
  // The one error line; the centre, its orientation value and a and b only
  // with the debug option.
  for (const bool debug : {false, true}) {
    SCOPED_TRACE(debug ? "debug" : "default");
    // debug_output is global, so it is cleared right after the call, before any check.
    pelmora::debug_output() = debug;
    auto log = tess_test::capture([&] {
      return mo::cal_best_face_uv_with_one_edge_fix(*t.mesh, t.duv, t.ref, t.J, 0, t.vf_ref, t.h, z, z, w, X, k, su,
                                                    sv);
    });
    pelmora::debug_output() = false;
    EXPECT_EQ(log.code, 1);
    if (!debug) {
      EXPECT_EQ(log.err, "-- [ ERROR ] the best coordinates can not be found.\n");
      continue;
    }
    // rfind at position 0 tests that the text starts with the error line and a 2 x 1 matrix; the
    // find below looks for a second matrix.
    EXPECT_EQ(log.err.rfind("-- [ ERROR ] the best coordinates can not be found.\n-- [ (2x1)", 0), 0u) << log.err;
    EXPECT_NE(log.err.find("]\n, [ (2x1)"), std::string::npos) << log.err;
  }

  // The edge is valid now, so the empty vf_ref is the only failing lookup.
  t.vf_ref.clear();
  const double a[2] = {0, 0}, b[2] = {1, 0};
  const auto log = tess_test::capture([&] {
    return mo::cal_best_face_uv_with_one_edge_fix(*t.mesh, t.duv, t.ref, t.J, 0, t.vf_ref, t.h, a, b, w, X, k, su, sv);
  });
  EXPECT_EQ(log.code, 1);
  EXPECT_EQ(log.err, "-- [ ERROR ] vf_ref.\n");
}

TEST(FaceFitSeed, MissingAlignmentIsReported)
{
  one_face t;
  const double d[2] = {0, 0};
  t.set(d, d, 0);  // only (2, 0) is known
  dmat uv(2, 3), face_uv;
  std::vector<rt_type> records;
  const auto log = tess_test::capture(
      [&] { return mo::cal_best_face_uv(*t.mesh, uv, 0, t.duv, t.ref, t.J, t.vf_ref, face_uv, records); });
  EXPECT_EQ(log.code, 1);
  EXPECT_EQ(log.err, "-- [ ERROR ] vf_ref.\n");
  EXPECT_TRUE(records.empty());
}

}  // namespace
