// Frames shortened along curved feature lines (frame/line_sizing.hpp): the
// chord bound at a circle, its growth away from the line, the floor, and
// the inputs that must leave the frames bit for bit as they are; frames
// fitted across a strip narrower than a quad between two lines; frames
// shortened between the close branches of a web of short lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "frame/line_sizing.hpp"
#include "frame/quad_size.hpp"
#include "tests/frame/frame_fixtures.hpp"

namespace {

using tolv::surf_frame::fit_frames_to_strips;
using tolv::surf_frame::line_sizing_result;
using tolv::surf_frame::size_frames_to_lines;
using tolv::surf_frame::size_frames_to_lines_over_faces;
using dmat = pelmora::matrix::matrix<double>;
using idmat = pelmora::matrix::matrix<std::size_t>;

// Three rings of n vertices in the plane z = 0 at radii 1, 1.2 and 1.4 (ring
// k holds vertices k n .. k n + n - 1), two triangles per segment between
// neighbouring rings: faces 0 .. 2n - 1 touch the inner ring, the others
// only the middle and the outer one.
struct rings {
  std::shared_ptr<tolv::tri_mesh> mesh;
  std::size_t n;
};

rings make_rings(std::size_t n)
{
  std::vector<double> v;
  for (int k = 0; k < 3; ++k)
    for (std::size_t i = 0; i < n; ++i) {
      const double a = 2 * tolv::pi * double(i) / double(n);
      v.insert(v.end(), {(1 + 0.2 * k) * std::cos(a), (1 + 0.2 * k) * std::sin(a), 0.0});
    }
  std::vector<std::size_t> f;
  for (std::size_t k = 0; k < 2; ++k)
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t a = k * n + i, b = k * n + (i + 1) % n, c = a + n, d = b + n;
      f.insert(f.end(), {a, b, d, a, d, c});
    }
  return {frame_test::make_mesh(v, f), n};
}

// The inner ring as a closed feature line (vertex pairs, 2 x n).
idmat inner_loop(std::size_t n)
{
  idmat fl(2, static_cast<long>(n));
  for (std::size_t i = 0; i < n; ++i) fl(0, long(i)) = i, fl(1, long(i)) = (i + 1) % n;
  return fl;
}

// The inner and the middle ring as closed feature lines (2 x 2n).
idmat inner_and_middle_loops(std::size_t n)
{
  idmat fl(2, static_cast<long>(2 * n));
  for (std::size_t k = 0; k < 2; ++k)
    for (std::size_t i = 0; i < n; ++i)
      fl(0, long(k * n + i)) = k * n + i, fl(1, long(k * n + i)) = k * n + (i + 1) % n;
  return fl;
}

dmat square_frames(std::size_t faces, double length)
{
  dmat ff(6, static_cast<long>(faces));
  for (std::size_t f = 0; f < faces; ++f) {
    const double column[6] = {length, 0, 0, 0, length, 0};
    for (int r = 0; r < 6; ++r) ff(r, long(f)) = column[r];
  }
  return ff;
}

double frame_length(const dmat& ff, std::size_t f)
{
  return (tolv::mesh::vec3::norm(&ff(0, long(f))) + tolv::mesh::vec3::norm(&ff(3, long(f)))) / 2;
}

TEST(LineSizing, FacesAtACircleKeepTheChordBoundAndItGrowsAway)
{
  const rings r = make_rings(32);
  dmat ff = square_frames(4 * r.n, 1.0);
  const double error = 0.001;
  const line_sizing_result sized = size_frames_to_lines(*r.mesh, inner_loop(r.n), error, 0.5, 0.0625, ff);
  // The regular polygon's vertices lie on the unit circle.
  const double bound = 2 * std::sqrt(2 * error - error * error);
  EXPECT_EQ(sized.faces, 4 * r.n);
  EXPECT_NEAR(sized.least_factor, bound, 1e-9);
  for (std::size_t f = 0; f < 2 * r.n; ++f) EXPECT_NEAR(frame_length(ff, f), bound, 1e-9) << "face " << f;
  // One radial edge (0.2) away the bound has grown by half of it.
  for (std::size_t f = 2 * r.n; f < 4 * r.n; ++f) EXPECT_NEAR(frame_length(ff, f), bound + 0.1, 1e-9) << "face " << f;
  // Only the lengths change: the first vector still runs along x.
  EXPECT_EQ(ff(1, 0), 0.0);
  EXPECT_GT(ff(0, 0), 0.0);
}

// A loop whose vertices carry noise: the inner ring of 64 with every other
// vertex moved 0.01 out (or up), so that its three-point circles turn
// against each other and are two to three times too sharp. Its bound is the
// chord bound of the unit circle through the vertices left in place, as on
// the smooth ring, not that of the jags.
struct jag_case {
  std::string name;
  double out, up;  // every other vertex moved this far from the centre and along z
};

void PrintTo(const jag_case& c, std::ostream* os) { *os << c.name; }

class LineSizingJagged : public ::testing::TestWithParam<jag_case> {};

TEST_P(LineSizingJagged, ALoopIsSizedAsTheCircleItsNoiseLiesOn)
{
  const jag_case& c = GetParam();
  const rings r = make_rings(64);
  std::vector<double> v(r.mesh->verts->begin(), r.mesh->verts->end());
  std::vector<std::size_t> f(r.mesh->faces->begin(), r.mesh->faces->end());
  for (std::size_t i = 1; i < r.n; i += 2) {
    for (int k = 0; k < 2; ++k) v[3 * i + k] *= 1 + c.out;
    v[3 * i + 2] += c.up;
  }
  const auto mesh = frame_test::make_mesh(v, f);
  dmat ff = square_frames(4 * r.n, 1.0);
  const double error = 0.001;
  const line_sizing_result sized = size_frames_to_lines(*mesh, inner_loop(r.n), error, 0.5, 0.0625, ff);
  EXPECT_NEAR(sized.least_factor, 2 * std::sqrt(2 * error - error * error), 1e-3);
}

INSTANTIATE_TEST_SUITE_P(Cases, LineSizingJagged,
                         ::testing::Values(jag_case{"jags_outward", 0.01, 0}, jag_case{"jags_upward", 0, 0.01}),
                         [](const ::testing::TestParamInfo<jag_case>& info) { return info.param.name; });

TEST(LineSizing, NoFrameIsCutBelowTheLeastShare)
{
  const rings r = make_rings(32);
  dmat ff = square_frames(4 * r.n, 1.0);
  const line_sizing_result sized = size_frames_to_lines(*r.mesh, inner_loop(r.n), 0.001, 0.5, 0.5, ff);
  EXPECT_EQ(sized.least_factor, 0.5);
  for (std::size_t f = 0; f < 4 * r.n; ++f) EXPECT_EQ(frame_length(ff, f), 0.5) << "face " << f;
}

// The memory estimate's milder sizing over faces: each face takes the mean
// over points of it, so it is never cut more than by its least sub-triangle,
// still cut where the line is near, and with a bound that does not grow the
// two agree.
TEST(LineSizing, MeanOverPointsNoShorterThanTheLeastCorner)
{
  const rings r = make_rings(32);
  const double error = 0.001;
  const idmat fl = inner_loop(r.n);
  for (const double growth : {0.5, 0.0}) {
    dmat least = square_frames(4 * r.n, 1.0), mean = least;
    size_frames_to_lines_over_faces(*r.mesh, fl, error, growth, 0.0625, least);
    const line_sizing_result sized = size_frames_to_lines_over_faces(*r.mesh, fl, error, growth, 0.0625, mean, false);
    EXPECT_GT(sized.faces, 0u) << "growth " << growth;
    for (std::size_t f = 0; f < 4 * r.n; ++f) {
      if (growth == 0)
        EXPECT_NEAR(frame_length(mean, f), frame_length(least, f), 1e-12) << "face " << f;
      else
        EXPECT_GE(frame_length(mean, f), frame_length(least, f) * (1 - 1e-12)) << "face " << f;
      EXPECT_LE(frame_length(mean, f), 1.0) << "face " << f;
    }
  }
}

struct untouched_case {
  std::string name;
  std::size_t n;               // vertices per ring (4: the line turns at right angles)
  double length;               // the frames' length
  double error;                // the chord error allowed
  bool ids_out_of_range;       // the feature edges name vertices beyond the mesh
  std::size_t open_edges = 0;  // the line keeps only its first open_edges edges (0: closed)
};

class LineSizingLeaves : public ::testing::TestWithParam<untouched_case> {};

TEST_P(LineSizingLeaves, TheFramesBitForBit)
{
  const untouched_case& c = GetParam();
  const rings r = make_rings(c.n);
  idmat fl = inner_loop(r.n);
  if (c.open_edges > 0) {
    idmat cut(2, static_cast<long>(c.open_edges));
    for (long i = 0; i < cut.size(); ++i) cut(i) = fl(i);
    fl = cut;
  }
  if (c.ids_out_of_range)
    for (long i = 0; i < fl.size(); ++i) fl(i) += 3 * r.n;
  const dmat given = square_frames(4 * r.n, c.length);
  dmat ff = given;
  const line_sizing_result sized = size_frames_to_lines(*r.mesh, fl, c.error, 0.5, 0.0625, ff);
  EXPECT_EQ(sized.faces, 0u);
  for (long i = 0; i < ff.size(); ++i) ASSERT_EQ(ff(i), given(i)) << "entry " << i;
}

INSTANTIATE_TEST_SUITE_P(Cases, LineSizingLeaves,
                         ::testing::Values(untouched_case{"frames_already_shorter", 32, 0.05, 0.001, false},
                                           untouched_case{"corners_only", 4, 1.0, 0.001, false},
                                           untouched_case{"no_chord_error", 32, 1.0, 0.0, false},
                                           untouched_case{"ids_beyond_the_mesh", 32, 1.0, 0.001, true},
                                           // 4 of 32 edges: 0.78 long, under a quarter of the
                                           // diagonal (3.96), as a gear's tooth line is.
                                           untouched_case{"short_open_line", 32, 1.0, 0.001, false, 4}),
                         [](const ::testing::TestParamInfo<untouched_case>& info) { return info.param.name; });

// Lines with ends or junctions whose branches are long against the
// surface are sized along their runs as a loop is: the inner ring less one
// edge (an open arc 6.2 long on a surface of diagonal 3.96), the arc with
// every other vertex jagged (its run's ends have no circle of their own),
// and the whole ring with a spoke to the middle ring (a junction and a free
// end; two branches of 3.2 on average). Faces at the middle of the inner
// ring keep the circle's chord bound, away from the junction and the ends.
struct open_case {
  std::string name;
  bool arc;    // the ring less its last edge, else the ring and a spoke
  double jag;  // every other vertex moved this far outward
};

void PrintTo(const open_case& c, std::ostream* os) { *os << c.name; }

class LineSizingOpen : public ::testing::TestWithParam<open_case> {};

TEST_P(LineSizingOpen, LongBranchesAreSizedAsTheirCircle)
{
  const open_case& c = GetParam();
  const rings r = make_rings(64);
  std::vector<double> v(r.mesh->verts->begin(), r.mesh->verts->end());
  std::vector<std::size_t> f(r.mesh->faces->begin(), r.mesh->faces->end());
  for (std::size_t i = 1; i < r.n; i += 2)
    for (int k = 0; k < 2; ++k) v[3 * i + k] *= 1 + c.jag;
  const auto mesh = frame_test::make_mesh(v, f);
  const idmat loop = inner_loop(r.n);
  idmat fl(2, static_cast<long>(c.arc ? r.n - 1 : r.n + 1));
  for (long i = 0; i < 2 * static_cast<long>(r.n - 1); ++i) fl(i) = loop(i);
  if (!c.arc) fl(0, long(r.n - 1)) = r.n - 1, fl(1, long(r.n - 1)) = 0, fl(0, long(r.n)) = 0, fl(1, long(r.n)) = r.n;
  dmat ff = square_frames(4 * r.n, 1.0);
  const double error = 0.001;
  const line_sizing_result sized = size_frames_to_lines(*mesh, fl, error, 0.5, 0.0625, ff);
  const double bound = 2 * std::sqrt(2 * error - error * error);
  // Next to a jagged run's ends its circles are measured over a shorter
  // reach, so only the middle is compared there.
  const double tolerance = c.jag == 0 ? 1e-9 : 1e-3;
  if (c.jag == 0) {
    EXPECT_NEAR(sized.least_factor, bound, tolerance);
  }
  // Face 2 i touches inner vertices i and i + 1.
  for (std::size_t i = r.n / 4; i < 3 * r.n / 4; ++i)
    EXPECT_NEAR(frame_length(ff, 2 * i), bound, tolerance) << "face " << 2 * i;
}

INSTANTIATE_TEST_SUITE_P(Cases, LineSizingOpen,
                         ::testing::Values(open_case{"arc", true, 0}, open_case{"jagged_arc", true, 0.01},
                                           open_case{"ring_with_a_spoke", false, 0}),
                         [](const ::testing::TestParamInfo<open_case>& info) { return info.param.name; });

// Per face its tangent (first) and radial (second) unit direction at its
// centroid, times length.
dmat polar_frames(const tolv::tri_mesh& mesh, double length)
{
  dmat ff(6, static_cast<long>(mesh.faces_num));
  for (std::size_t f = 0; f < mesh.faces_num; ++f) {
    double c[2] = {0, 0};
    for (long k = 0; k < 3; ++k)
      for (long r = 0; r < 2; ++r) c[r] += (*mesh.verts)(r, long((*mesh.faces)(k, long(f)))) / 3;
    const double n = std::hypot(c[0], c[1]);
    const double column[6] = {-c[1] / n * length, c[0] / n * length, 0, c[0] / n * length, c[1] / n * length, 0};
    for (int r = 0; r < 6; ++r) ff(r, long(f)) = column[r];
  }
  return ff;
}

TEST(LineStrips, OneRowAcrossAStripBetweenTwoLoops)
{
  const rings r = make_rings(32);
  // The inner and the middle ring are lines: the faces between them form a
  // strip 0.2 wide, those outside it touch the middle ring only.
  const idmat fl = inner_and_middle_loops(r.n);
  const dmat given = polar_frames(*r.mesh, 1.0);
  dmat ff = given;
  const line_sizing_result fitted = fit_frames_to_strips(*r.mesh, fl, 0.0625, ff);
  EXPECT_EQ(fitted.faces, 2 * r.n);
  EXPECT_NEAR(fitted.least_factor, 0.2, 1e-12);
  for (std::size_t f = 0; f < 2 * r.n; ++f) {
    EXPECT_NEAR(tolv::mesh::vec3::norm(&ff(0, long(f))), 1.0, 1e-12) << "face " << f << " along";
    EXPECT_NEAR(tolv::mesh::vec3::norm(&ff(3, long(f))), 0.2, 1e-12) << "face " << f << " across";
  }
  for (long i = 6 * long(2 * r.n); i < ff.size(); ++i) ASSERT_EQ(ff(i), given(i)) << "entry " << i;

  // Quads narrower than the strip already: nothing to fit.
  const dmat fine = polar_frames(*r.mesh, 0.1);
  dmat kept = fine;
  EXPECT_EQ(fit_frames_to_strips(*r.mesh, fl, 0.0625, kept).faces, 0u);
  for (long i = 0; i < kept.size(); ++i) ASSERT_EQ(kept(i), fine(i)) << "entry " << i;
  // One line alone bounds no strip.
  dmat alone = given;
  EXPECT_EQ(fit_frames_to_strips(*r.mesh, inner_loop(r.n), 0.0625, alone).faces, 0u);
}

// An annulus of n segments from radius 1 to 2 in the plane z = 0, cut into
// `rows` rows of faces (rows + 1 rings; ring k holds vertices k n .. k n +
// n - 1): the same surface, coarse or fine.
std::shared_ptr<tolv::tri_mesh> make_annulus(std::size_t n, std::size_t rows)
{
  std::vector<double> v;
  for (std::size_t k = 0; k <= rows; ++k)
    for (std::size_t i = 0; i < n; ++i) {
      const double a = 2 * tolv::pi * double(i) / double(n), r = 1 + double(k) / double(rows);
      v.insert(v.end(), {r * std::cos(a), r * std::sin(a), 0.0});
    }
  std::vector<std::size_t> f;
  for (std::size_t k = 0; k < rows; ++k)
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t a = k * n + i, b = k * n + (i + 1) % n, c = a + n, d = b + n;
      f.insert(f.end(), {a, b, d, a, d, c});
    }
  return frame_test::make_mesh(v, f);
}

// The sizing estimated on a coarse mesh, before the refinement the sizing
// runs on: faces spanning the whole annulus (one row) took the inner loop's
// bound over their whole width, far more metric area than the same surface
// cut into 4 rows (faces half a frame across, as the refinement near lines
// cuts them) or 20. Estimated over sub-triangles the coarse mesh comes
// between those two; a mesh already that fine is estimated within a few
// percent of its own sizing; frames shorter than every bound stay bit for
// bit.
TEST(LineSizing, EstimateOverCoarseFacesFollowsTheSizingOnAFinerMesh)
{
  const std::size_t n = 32;
  const double error = 0.001, length = 0.5;
  // The metric area of frames of `length` on the annulus of `rows` rows,
  // sized to the inner loop, or estimated.
  auto sized_area = [&](std::size_t rows, bool estimate) {
    const auto m = make_annulus(n, rows);
    dmat ff = square_frames(2 * n * rows, length);
    if (estimate)
      size_frames_to_lines_over_faces(*m, inner_loop(n), error, 0.5, 0.0625, ff);
    else
      size_frames_to_lines(*m, inner_loop(n), error, 0.5, 0.0625, ff);
    return tolv::surf_frame::metric_area(*m->verts, *m->faces, ff);
  };
  const double coarse = sized_area(1, false), half = sized_area(4, false), fine = sized_area(20, false);
  const double estimate = sized_area(1, true);
  EXPECT_GT(coarse, 2 * estimate);
  EXPECT_GT(estimate, fine);
  EXPECT_LT(estimate, half);
  EXPECT_NEAR(sized_area(20, true), fine, 0.05 * fine);

  const auto coarse_mesh = make_annulus(n, 1);
  const dmat short_frames = square_frames(2 * n, 0.01);
  dmat kept = short_frames;
  EXPECT_EQ(size_frames_to_lines_over_faces(*coarse_mesh, inner_loop(n), error, 0.5, 0.0625, kept).faces, 0u);
  EXPECT_TRUE(std::equal(kept.begin(), kept.end(), short_frames.begin()));
}

// Bounds and strip widths measured once serve frames of every length the
// count estimates probe: each use equals a fresh sizing bit for bit, so no
// use changes what the next one sees (the inner and the middle ring are
// lines: the faces between them are a strip, and the inner loop bounds).
TEST(LineSizing, MeasuredOnceSizesEveryScaleAsAFreshSweep)
{
  const rings r = make_rings(32);
  const idmat fl = inner_and_middle_loops(r.n);
  const double error = 0.001, growth = 0.5, least = 0.0625;
  const tolv::surf_frame::line_bounds bounds(*r.mesh, fl, error, growth);
  const tolv::surf_frame::strip_widths strips(*r.mesh, fl);
  auto same = [](const dmat& a, const dmat& b) { return std::equal(a.begin(), a.end(), b.begin()); };
  for (const double length : {0.01, 0.15, 0.5, 2.0, 0.15}) {
    SCOPED_TRACE("length " + std::to_string(length));
    const dmat given = polar_frames(*r.mesh, length);
    dmat once = given, fresh = given;
    EXPECT_EQ(bounds.size(least, once).faces, size_frames_to_lines(*r.mesh, fl, error, growth, least, fresh).faces);
    EXPECT_TRUE(same(once, fresh));
    for (const bool least_corner : {true, false}) {
      once = given, fresh = given;
      bounds.size_over_faces(least, once, least_corner);
      size_frames_to_lines_over_faces(*r.mesh, fl, error, growth, least, fresh, least_corner);
      EXPECT_TRUE(same(once, fresh)) << "over faces, least corner " << least_corner;
    }
    once = given, fresh = given;
    const line_sizing_result fitted = strips.fit(least, once);
    EXPECT_EQ(fitted.faces, fit_frames_to_strips(*r.mesh, fl, least, fresh).faces);
    EXPECT_TRUE(same(once, fresh));
    if (length > 0.2) {
      EXPECT_EQ(fitted.faces, 2 * r.n);
    }
  }
  // Frames too few for the mesh are left alone, as by the functions.
  dmat few = square_frames(r.n, 1.0);
  const dmat few_given = few;
  EXPECT_EQ(bounds.size(least, few).faces, 0u);
  EXPECT_EQ(strips.fit(least, few).faces, 0u);
  EXPECT_TRUE(same(few, few_given));
}

// Webs of feature lines on a 40 x 20 grid of step 0.1 (vertex (i, j) is
// j 41 + i), square frames of `length`: each polyline runs along grid
// vertices.
struct web_case {
  std::string name;
  std::vector<std::vector<std::array<std::size_t, 2>>> lines;
  double length;
  bool shortened;
};

idmat grid_lines(const std::vector<std::vector<std::array<std::size_t, 2>>>& lines)
{
  std::vector<std::size_t> ids;
  for (const auto& line : lines)
    for (std::size_t k = 0; k + 1 < line.size(); ++k)
      ids.insert(ids.end(), {line[k][1] * 41 + line[k][0], line[k + 1][1] * 41 + line[k + 1][0]});
  idmat fl(2, static_cast<long>(ids.size() / 2));
  for (std::size_t i = 0; i < ids.size(); ++i) fl(i) = ids[i];
  return fl;
}

// The grid vertices from (i0, j0) to (i1, j1) along a row or a column.
std::vector<std::array<std::size_t, 2>> run(std::size_t i0, std::size_t j0, std::size_t i1, std::size_t j1)
{
  std::vector<std::array<std::size_t, 2>> r;
  for (std::size_t i = i0, j = j0;; i += i1 > i0, j += j1 > j0) {
    r.push_back({i, j});
    if (i == i1 && j == j1) return r;
  }
}

class LineWebs : public ::testing::TestWithParam<web_case> {};

// A spine with teeth 0.2 apart and free tips is a web: the faces between
// the teeth take the gap (0.2 of frames 0.4), both frame vectors alike,
// and faces far from it keep their frames. Without a free end (the teeth
// closed by a bar), with one tooth (its sides meet only at corners), with
// branches long against the frames or with frames shorter than the gaps,
// the frames stay bit for bit.
TEST_P(LineWebs, ShortensTheFramesBetweenCloseBranches)
{
  const web_case& c = GetParam();
  const auto mesh = frame_test::planar_grid(40, 20, 0.1);
  const idmat fl = grid_lines(c.lines);
  const dmat given = square_frames(mesh->faces_num, c.length);
  dmat ff = given;
  const line_sizing_result r = tolv::surf_frame::fit_frames_to_line_webs(*mesh, fl, 2.0, 0.5, 0.0625, ff);
  if (!c.shortened) {
    EXPECT_EQ(r.faces, 0u);
    for (long i = 0; i < ff.size(); ++i) ASSERT_EQ(ff(i), given(i)) << "entry " << i;
    return;
  }
  EXPECT_GT(r.faces, 0u);
  EXPECT_NEAR(r.least_factor, 0.5, 1e-9);
  // Between the two left teeth, near their tips: square (11, 8).
  const std::size_t between = 2 * (8 * 40 + 11);
  EXPECT_NEAR(frame_length(ff, between), 0.2, 1e-9);
  for (std::size_t f = 0; f < mesh->faces_num; ++f) {
    const double a = tolv::mesh::vec3::norm(&ff(0, long(f))), b = tolv::mesh::vec3::norm(&ff(3, long(f)));
    EXPECT_NEAR(a, b, 1e-12) << "face " << f;
    EXPECT_GE(a, 0.0625 * c.length - 1e-12) << "face " << f;
  }
  // The last column of squares lies 2.5 from the web.
  for (std::size_t j = 0; j < 20; ++j)
    for (std::size_t f : {2 * (j * 40 + 39), 2 * (j * 40 + 39) + 1})
      for (long r6 = 0; r6 < 6; ++r6) ASSERT_EQ(ff(r6, long(f)), given(r6, long(f))) << "face " << f;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LineWebs,
    ::testing::Values(
        web_case{"comb_of_short_teeth",
                 {run(5, 5, 25, 5), run(10, 5, 10, 9), run(12, 5, 12, 9), run(14, 5, 14, 9)},
                 0.4,
                 true},
        web_case{"teeth_closed_by_a_bar",
                 {run(10, 5, 14, 5), run(10, 9, 14, 9), run(10, 5, 10, 9), run(12, 5, 12, 9), run(14, 5, 14, 9)},
                 0.4,
                 false},
        web_case{"one_tooth", {run(5, 5, 15, 5), run(10, 5, 10, 9)}, 0.4, false},
        web_case{
            "long_teeth", {run(5, 5, 25, 5), run(10, 5, 10, 19), run(12, 5, 12, 19), run(14, 5, 14, 19)}, 0.4, false},
        web_case{"frames_shorter_than_the_gaps",
                 {run(5, 5, 25, 5), run(10, 5, 10, 9), run(12, 5, 12, 9), run(14, 5, 14, 9)},
                 0.15,
                 false}),
    [](const ::testing::TestParamInfo<web_case>& info) { return info.param.name; });

}  // namespace
