/*
 * Checks the length-driven placements of a face's third corner W from a fixed edge A B. The cases
 * expect points tied to the triangle whose sides are the edge length, E (B to W) and F (W to A),
 * and to copies or turns of w. length_fit builds one triangle, finds its halfedge from A to B and
 * writes E and F into row 0 of duv. run picks the plain or the only-length variant under capture.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "frame/quad_rot.hpp"
#include "param/best_face_uv_with_length.hpp"
#include "tests/param/param_fixtures.hpp"
#include "tests/support/test_support.hpp"

namespace {

using namespace param_test;
namespace mo = tolv::morse;

// One triangle A = 0, B = 1, W = 2; h runs from A to B in face 0. duv holds
// the lengths E (edge B W) and F (edge W A) as offsets along u.
struct length_fit {
  std::shared_ptr<tri_mesh> mesh = tess_test::mesh_with_field{{0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2}, {}}.mesh();
  size_t h = tolv::mesh::INVALID_ID;
  dmat duv;
  mo::vert_face_align vf_ref{{{2, 0}, 0}};

  length_fit(double E, double F)
  {
    // In face 0 the halfedge that ends at vertex 1 starts at vertex 0, so h runs from A to B.
    for (size_t s = 0; s < mesh->halfedges_num; ++s)
      if (mesh->halfedge_face[s] == 0 && mesh->halfedge_target[s] == 1) h = s;
    // In a triangle the next of next is the previous halfedge, W to A; its edge gets F.
    const size_t next = mesh->halfedge_next[h], prev = mesh->halfedge_next[next];
    duv = dmat(2, long(mesh->edges_num));
    duv(0, next >> 1) = E;
    duv(0, prev >> 1) = F;
  }
  int run(bool only_length, size_t turns, const double* a, const double* b, const double* w, dmat& out,
          tess_test::captured& log)
  {
    // ref and J are passed empty.
    const std::vector<size_t> ref;
    const idmat J;
    return tess_test::capture(
        [&] {
          return only_length ? mo::cal_best_face_uv_with_one_edge_fix_and_only_length(*mesh, duv, ref, J, turns, vf_ref,
                                                                                      h, a, b, w, out)
                             : mo::cal_best_face_uv_with_one_edge_fix_and_length(*mesh, duv, ref, J, turns, vf_ref, h,
                                                                                 a, b, w, out);
        },
        log);
  }
};

TEST(BestFaceUvWithLength, Placements)
{
  // With E = F = 0.5 + d on a unit edge, the squared height is (0.5 + d)² − 0.25 = d + d², so
  // about 0.9e-10 or 1.1e-10, one on each side of 1e-10. Sides s on a unit edge give height 0.5.
  const double s = std::sqrt(0.5), d_below = 0.9e-10, d_above = 1.1e-10;
  struct pcase {
    const char* name;
    bool only_length;
    double a[2], b[2], E, F;
    size_t turns;
    double w[2];
    double expected[2];
  };
  // First case: G = 3 and E = F = 2.5 put the apex at height 2 above (0.5, −1.5), which is (0.5,
  // 0.5). w − apex = (4, 6) has even sum, so the apex is returned. In the second case (5, 6) is
  // odd, so a nearby copy of w is returned instead.
  const std::vector<pcase> cases = {
      // Sides 3, 2.5, 2.5 with a dyadic apex at (0.5, 0.5), exact in doubles.
      {"apex at (0.5, 0.5), same class", false, {-1, -1.5}, {2, -1.5}, 2.5, 2.5, 0, {4.5, 6.5}, {0.5, 0.5}},
      // Four candidates at distance 1: the first of the search order wins.
      {"apex at (0.5, 0.5), other class", false, {-1, -1.5}, {2, -1.5}, 2.5, 2.5, 0, {5.5, 6.5}, {-0.5, 0.5}},
      // turns 1 and vf_ref 0 turn w by R_3 first.
      {"turned parameters", false, {-1, -1.5}, {2, -1.5}, 2.5, 2.5, 1, {-6.5, 4.5}, {0.5, 0.5}},
      {"E + F = G: on the segment", false, {0, 0}, {1, 0}, 0.75, 0.25, 0, {2.25, 0}, {0.25, 0}},
      // Candidates (-0.5, 0) and (0.5, 1) are both 1 away from (0.5, 0): on
      // the line the first of the search order wins, a height of about 1e-5
      // makes (0.5, 1) nearer.
      {"height squared just below 1e-10", false, {0, 0}, {1, 0}, 0.5 + d_below, 0.5 + d_below, 0, {1.5, 0}, {-0.5, 0}},
      {"height squared just above 1e-10", false, {0, 0}, {1, 0}, 0.5 + d_above, 0.5 + d_above, 0, {1.5, 0}, {0.5, 1}},
      {"only length: a quarter turn reaches X", true, {-2, 0}, {-1, 0}, s, s, 0, {0.5, 1.5}, {-1.5, 0.5}},
      {"length 1e-10 passes the first", false, {0, 0}, {1e-10, 0}, 1, 1, 0, {0.5, 1}, {0.5, 1}},
  };
  // In the only-length case the apex (−1.5, 0.5) equals R_1 (0.5, 1.5), while its difference from
  // w, (−2, −1), has odd sum.
  for (const pcase& c : cases) {
    SCOPED_TRACE(c.name);
    length_fit fit(c.E, c.F);
    dmat out;
    tess_test::captured log;
    ASSERT_EQ(fit.run(c.only_length, c.turns, c.a, c.b, c.w, out, log), 0) << log.err;
    ASSERT_EQ(out.size(), 2);
    EXPECT_NEAR(out(0), c.expected[0], 1e-12);
    EXPECT_NEAR(out(1), c.expected[1], 1e-12);
    EXPECT_EQ(log.err, "");
  }
}

TEST(BestFaceUvWithLength, Failures)
{
  struct fcase {
    const char* name;
    bool only_length;
    double b[2], E;
    bool drop_vf_ref;
    const char* err;
  };
  // The plain variant needs the vf_ref entry, and its error prints the lengths with E = 5e-11. The
  // only-length variant succeeds without vf_ref but fails on the 1e-10 edge that the plain variant
  // accepts.
  const std::vector<fcase> cases = {
      {"missing vf_ref", false, {1, 0}, 1, true, "-- [ ERROR ] vf_ref.\n"},
      {"only length ignores vf_ref", true, {1, 0}, 1, true, nullptr},
      {"E below 1e-10",
       false,
       {1, 0},
       0.5e-10,
       false,
       "-- [ ERROR ] Small length under metric\n                   length: 1, 5e-11, 1\n"},
      {"length 1e-10 fails the second", true, {1e-10, 0}, 1, false, "-- [ ERROR ] Small length under metric\n"},
  };
  for (const fcase& c : cases) {
    SCOPED_TRACE(c.name);
    length_fit fit(c.E, 1.0);
    if (c.drop_vf_ref) fit.vf_ref.clear();
    const double a[2] = {0, 0}, w[2] = {0.5, 0.5};
    // The prefilled 7s show whether a failing call writes out.
    dmat out(2, 1);
    out(0) = out(1) = 7;
    tess_test::captured log;
    const int code = fit.run(c.only_length, 0, a, c.b, w, out, log);
    if (!c.err) {
      EXPECT_EQ(code, 0);
      continue;
    }
    EXPECT_EQ(code, 1);
    EXPECT_EQ(log.err, c.err);
    EXPECT_EQ(out(0), 7);  // untouched
    EXPECT_EQ(out(1), 7);
  }
}

}  // namespace
