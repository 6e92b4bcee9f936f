// The frames that decide which faces of the loaded mesh are too long for
// their quads (post/pipeline_frames.cpp): sized to a curved feature loop
// where the field has no singular vertex, as given otherwise; the chord
// error of that sizing against the quad edge; the coverage rounds a field
// far from smooth is allowed; and the halved frames the memory estimate
// plans with.
#include <gtest/gtest.h>

#include <boost/property_tree/ptree.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "frame/singularity.hpp"
#include "mesh/vec3.hpp"
#include "post/pipeline_passes.hpp"
#include "tests/support/capture.hpp"
#include "tests/support/mesh_fixtures.hpp"

namespace {

using dmat = pelmora::matrix::matrix<double>;
using idmat = pelmora::matrix::matrix<std::size_t>;

constexpr std::size_t segments = 24;

// A disc in the plane z = 0: a centre vertex (id 0) and rings of `segments`
// vertices at radii 0.5, 1 and 1.5 (ring k holds ids 1 + k segments ..),
// the centre's fan and two triangles per segment between rings, all facing -z.
tess_test::mesh_with_field disc()
{
  tess_test::mesh_with_field m;
  m.verts = {0, 0, 0};
  for (int k = 0; k < 3; ++k)
    for (std::size_t i = 0; i < segments; ++i) {
      const double a = 2 * std::acos(-1.0) * double(i) / double(segments), r = 0.5 * (k + 1);
      m.verts.insert(m.verts.end(), {r * std::cos(a), r * std::sin(a), 0.0});
    }
  for (std::size_t i = 0; i < segments; ++i) m.faces.insert(m.faces.end(), {0, 1 + (i + 1) % segments, 1 + i});
  for (std::size_t k = 0; k < 2; ++k)
    for (std::size_t i = 0; i < segments; ++i) {
      const std::size_t a = 1 + k * segments + i, b = 1 + k * segments + (i + 1) % segments;
      m.faces.insert(m.faces.end(), {a, b, b + segments, a, b + segments, a + segments});
    }
  return m;
}

// The middle ring (radius 1) as a closed feature loop.
idmat middle_loop()
{
  idmat fl(2, static_cast<long>(segments));
  for (std::size_t i = 0; i < segments; ++i) {
    fl(0, long(i)) = 1 + segments + i;
    fl(1, long(i)) = 1 + segments + (i + 1) % segments;
  }
  return fl;
}

// Frames of length `length` along x and y everywhere (no singular vertex),
// or turned by a quarter of the polar angle (a quarter turn round the
// centre: a singular vertex there).
dmat frames_of(const tess_test::mesh_with_field& m, bool turning, double length)
{
  std::vector<double> cx, cy;
  return tess_test::planar_frames(
      m.verts, m.faces,
      [&](double x, double y) {
        double a = std::atan2(y, x);
        if (a < 0) a += 2 * std::acos(-1.0);
        const double turn = turning ? a / 4 : 0.0;
        return std::array<double, 2>{length * std::cos(turn), length * std::sin(turn)};
      },
      cx, cy);
}

TEST(LongFaceFrames, SizedOnlyWhereTheFieldHasNoSingularVertex)
{
  const tess_test::mesh_with_field m = disc();
  const auto mesh = m.mesh();
  ASSERT_TRUE(mesh);
  const idmat loop = middle_loop(), none;
  struct row {
    const char* name;
    bool turning;
    double line_sizing;
    bool with_loop;
    bool sized;
  };
  const row rows[] = {
      {"no singular vertex: sized to the loop", false, 0.4, true, true},
      {"a singular vertex at the centre: as given", true, 0.4, true, false},
      {"no line sizing: as given", false, 0.0, true, false},
      {"no feature line: as given", false, 0.4, false, false},
  };
  for (const row& r : rows) {
    const dmat given = frames_of(m, r.turning, 1.0);
    ASSERT_EQ(tolv::surf_frame::weighted_singular_vertices(*mesh, given) != 0, r.turning) << r.name;
    const dmat out = tolv::morse::passes::long_face_frames(r.line_sizing, *mesh, r.with_loop ? loop : none, given);
    ASSERT_EQ(out.size(), given.size()) << r.name;
    if (!r.sized) {
      for (long i = 0; i < given.size(); ++i) EXPECT_EQ(out(i), given(i)) << r.name << ": entry " << i;
      continue;
    }
    // The faces at the loop get frames shorter than given; none gets longer.
    std::size_t shorter = 0;
    for (long f = 0; f < given.cols(); ++f) {
      const double before = tolv::mesh::vec3::norm(&given(0, f)), after = tolv::mesh::vec3::norm(&out(0, f));
      EXPECT_LE(after, before * (1 + 1e-12)) << r.name << ": face " << f;
      shorter += after < 0.9 * before;
    }
    EXPECT_GE(shorter, 2 * segments) << r.name;
  }
}

// The least frame length over the faces.
double least_length(const dmat& ff)
{
  double least = INFINITY;
  for (long f = 0; f < ff.cols(); ++f) least = std::min(least, tolv::mesh::vec3::norm(&ff(0, f)));
  return least;
}

// The chord error of the sizing follows the requested quad edge: a fixed
// share of the repair's tolerance for short edges; past a knee of 230 times
// that error it grows as the square of the edge, so the chords round a loop
// grow as the edge does; never past a cap below that tolerance. The disc's
// diagonal is 3 sqrt 2: at line_sizing 0.4 the knee lies at an edge of
// about 1.56, and the cap (0.6) is reached past 1.91, where the chords along
// the radius-1 loop have grown by sqrt(0.6 / 0.4).
TEST(SizeToCurvedLines, ChordErrorFollowsTheQuadEdgeUpToACap)
{
  const tess_test::mesh_with_field m = disc();
  const auto mesh = m.mesh();
  ASSERT_TRUE(mesh);
  const idmat loop = middle_loop();
  // Unit frames turning round the centre (a singular vertex there, so the
  // sized lengths are kept as sized), longer than any bound at the loop.
  const dmat given = frames_of(m, true, 1.0);
  auto sized = [&](double line_sizing, double edge) {
    tolv::morse::pipeline_settings set;
    set.line_sizing = line_sizing;
    dmat ff = given;
    tolv::morse::passes::size_to_curved_lines(set, *mesh, loop, edge, ff);
    return ff;
  };
  const dmat fixed = sized(0.4, 0);
  const double fixed_least = least_length(fixed);
  ASSERT_LT(fixed_least, 0.5);
  auto same = [](const dmat& a, const dmat& b) { return std::equal(a.begin(), a.end(), b.begin()); };
  const double knee = 230 * 0.4 * 0.004 * 3 * std::sqrt(2.0);
  EXPECT_TRUE(same(sized(0.4, 0.99 * knee), fixed)) << "an edge below the knee keeps the fixed error";
  const double mid = least_length(sized(0.4, 1.06 * knee)), capped = least_length(sized(0.4, 5.0));
  EXPECT_NEAR(mid / fixed_least, 1.06, 0.02) << "between knee and cap the chords grow as the edge";
  EXPECT_NEAR(capped / fixed_least, std::sqrt(0.6 / 0.4), 0.03);
  EXPECT_GT(capped, 1.03 * mid);
  EXPECT_TRUE(same(sized(0.4, 50.0), sized(0.4, 5.0))) << "past the cap the edge changes nothing";
  EXPECT_TRUE(same(sized(1.0, 50.0), sized(1.0, 0))) << "a line_sizing above the cap is kept";
}

}  // namespace

// Coverage rounds allowed: a field far from smooth (each face turned its own
// way, as a field of another face order is) gets one round, and the round
// past it is refused with one line; a smooth field gets the usual rounds.
// The valence cleanups' tries for one vertex likewise: fewer on the field
// far from smooth, the cleanup's own bound on the smooth one.
TEST(CoverRounds, OneRoundOnAFieldFarFromSmooth)
{
  const tess_test::mesh_with_field m = disc();
  const auto mesh = m.mesh();
  ASSERT_TRUE(mesh);
  const int chi = 1, loops = 1;
  EXPECT_EQ(tolv::morse::passes::cover_rounds_allowed(
                tolv::morse::passes::field_far_from_smooth(*mesh, frames_of(m, false, 1.0), chi, loops)),
            tolv::morse::passes::cover_max_rounds);
  EXPECT_EQ(tolv::morse::passes::cleanup_tries_allowed(
                tolv::morse::passes::field_far_from_smooth(*mesh, frames_of(m, false, 1.0), chi, loops)),
            tolv::morse::cleanup_tries);
  dmat scrambled = frames_of(m, false, 1.0);
  for (long f = 0; f < scrambled.cols(); ++f) {
    const double a = 2.399963 * double(f * f % 97);  // golden-angle steps in a scrambled order
    scrambled(0, f) = std::cos(a), scrambled(1, f) = std::sin(a), scrambled(2, f) = 0;
    scrambled(3, f) = -std::sin(a), scrambled(4, f) = std::cos(a), scrambled(5, f) = 0;
  }
  ASSERT_TRUE(tolv::surf_frame::far_from_smooth(tolv::surf_frame::weighted_singular_vertices(*mesh, scrambled),
                                                mesh->verts_num, chi, loops));
  EXPECT_EQ(tolv::morse::passes::cover_rounds_allowed(
                tolv::morse::passes::field_far_from_smooth(*mesh, scrambled, chi, loops)),
            tolv::morse::passes::rough_cover_max_rounds);
  EXPECT_EQ(tolv::morse::passes::cleanup_tries_allowed(
                tolv::morse::passes::field_far_from_smooth(*mesh, scrambled, chi, loops)),
            tolv::morse::passes::rough_cleanup_tries);
  EXPECT_LT(tolv::morse::passes::rough_cleanup_tries, tolv::morse::cleanup_tries);
  {
    tess_test::output_capture capture;
    EXPECT_FALSE(tolv::morse::passes::rough_cover_rounds_spent(0, 1));
    EXPECT_EQ(capture.out(), "");
  }
  tess_test::output_capture capture;
  EXPECT_TRUE(tolv::morse::passes::rough_cover_rounds_spent(1, 1));
  EXPECT_EQ(capture.out(),
            "-- keep the surface covered: the field is far from smooth, 1 round at most; no more rounds\n");
}

// The memory estimate plans a round's halved frames with the share of each
// halving that the curl-free fit of the lengths takes back: half of it by
// default on a field without feature lines, the share given, and none where
// the lengths are kept (feature lines, share 0, a surface under 200 quads).
TEST(PlannedHalvedFrames, TheLengthFitTakesBackItsShareOfEachHalving)
{
  const tess_test::mesh_with_field m = disc();
  const auto mesh = m.mesh();
  ASSERT_TRUE(mesh);
  const idmat loop = middle_loop(), none;
  struct row {
    const char* name;
    double length;  // of the given frames (0.1: about 700 quads on the disc, 1: about 7)
    bool with_loop;
    const char* share;  // conformal_scale given ("" for the default)
    double back;        // the length a face halved twice (to 1/4) gets back
  };
  const row rows[] = {
      {"no feature line: half of the halving back", 0.1, false, "", 2.0},
      {"share 1 given: all of it", 0.1, false, "1", 4.0},
      {"share 0 given: as halved", 0.1, false, "0", 1.0},
      {"feature lines: as halved", 0.1, true, "", 1.0},
      {"under 200 quads: as halved", 1.0, false, "", 1.0},
  };
  for (const row& r : rows) {
    boost::property_tree::ptree pt;
    if (*r.share) pt.put("conformal_scale.value", r.share);
    tolv::morse::pipeline_settings set;
    set.conformal_scale = pelmora::read_deferred_double(pt, "conformal_scale");
    const dmat given = frames_of(m, false, r.length);
    std::vector<int> halvings(static_cast<std::size_t>(given.cols()), 0);
    for (std::size_t f = 0; f < segments; ++f) halvings[f] = 2;  // the centre's fan
    const dmat halved = tolv::morse::passes::shortened_frames(given, halvings);
    const dmat planned =
        tolv::morse::passes::planned_halved_frames(set, *mesh, r.with_loop ? loop : none, given, halved);
    ASSERT_EQ(planned.size(), given.size()) << r.name;
    for (long f = 0; f < given.cols(); ++f) {
      const double expected = halvings[std::size_t(f)] ? r.back / 4 : 1.0;
      for (long i = 0; i < 6; ++i)
        EXPECT_NEAR(planned(i, f), expected * given(i, f), 1e-12 * r.length) << r.name << ": face " << f;
    }
  }
}

// Before a round to cover the surface only the long faces it would halve are
// split (the faces flagged `among`): the disc's centre fan at quad edges of
// 0.1, where every face is several quad edges long. The fan is split, the
// outer band (no vertex on the fan) stays whole, and fewer faces come out
// than with every long face split; each piece lies inside the input face
// named its parent and keeps that face's frame.
TEST(RefineLongFaces, OnlyTheFacesFlaggedAmongThemAreSplit)
{
  const tess_test::mesh_with_field m = disc();
  const auto mesh = m.mesh();
  ASSERT_TRUE(mesh);
  const idmat loop = middle_loop();
  const tolv::morse::pipeline_settings set;
  const dmat given = frames_of(m, false, 0.1);
  std::vector<char> fan(m.nf(), 0);
  for (std::size_t f = 0; f < segments; ++f) fan[f] = 1;
  std::shared_ptr<tolv::tri_mesh> all, some;
  idmat all_fl, some_fl;
  dmat all_ff, some_ff;
  std::vector<std::size_t> parents;
  tess_test::output_capture quiet;
  ASSERT_EQ(tolv::morse::passes::refine_long_faces(set, *mesh, loop, given, given, all, all_fl, all_ff), 0);
  ASSERT_EQ(
      tolv::morse::passes::refine_long_faces(set, *mesh, loop, given, given, some, some_fl, some_ff, &fan, &parents),
      0);
  ASSERT_TRUE(all && some);
  EXPECT_LT(some->faces_num, all->faces_num);
  ASSERT_EQ(parents.size(), some->faces_num);
  ASSERT_EQ(static_cast<std::size_t>(some_ff.cols()), some->faces_num);
  const double* fv = some->verts->data();
  const std::size_t* ff = some->faces->data();
  std::vector<std::size_t> pieces(m.nf(), 0);
  for (std::size_t f = 0; f < parents.size(); ++f) {
    const std::size_t p = parents[f];
    ASSERT_LT(p, m.nf());
    ++pieces[p];
    for (long i = 0; i < 6; ++i) EXPECT_EQ(some_ff(i, long(f)), given(i, long(p))) << "face " << f;
    // The piece's centre in barycentric coordinates of its parent (z = 0).
    double c[2] = {0, 0};
    for (int k = 0; k < 3; ++k)
      for (int j = 0; j < 2; ++j) c[j] += fv[3 * ff[3 * f + k] + j] / 3;
    const double* a = &m.verts[3 * m.faces[3 * p]];
    const double* b = &m.verts[3 * m.faces[3 * p + 1]];
    const double* d = &m.verts[3 * m.faces[3 * p + 2]];
    const double det = (b[0] - a[0]) * (d[1] - a[1]) - (d[0] - a[0]) * (b[1] - a[1]);
    const double s = ((c[0] - a[0]) * (d[1] - a[1]) - (d[0] - a[0]) * (c[1] - a[1])) / det;
    const double t = ((b[0] - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (b[1] - a[1])) / det;
    EXPECT_TRUE(s > -1e-9 && t > -1e-9 && s + t < 1 + 1e-9) << "face " << f << " outside its parent " << p;
  }
  for (std::size_t f = 0; f < segments; ++f) EXPECT_GT(pieces[f], 1u) << "fan face " << f;
  for (std::size_t f = 3 * segments; f < m.nf(); ++f) EXPECT_EQ(pieces[f], 1u) << "outer face " << f;
}
