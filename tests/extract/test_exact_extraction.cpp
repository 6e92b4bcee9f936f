// The extraction program and its core on exact synthetic parameterisations:
// planar grids with the integer map (plain, turned and shifted charts), a
// torus with period seams, a grid with a fold, the per-vertex (u, v) route,
// and the failure codes.
#include "extract/exact_extraction.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "extract/pre_refinement.hpp"
#include "extract/prepare_param.hpp"
#include "frame/write_frame.hpp"
#include "matrix/matrix_file.hpp"
#include "mesh/mesh_writer_tolv.hpp"
#include "param/cut_mesh.hpp"
#include "tests/support/capture.hpp"
#include "tests/support/extract_kit.hpp"
#include "tests/support/quad_check.hpp"
#include "tests/support/test_support.hpp"

namespace {

using namespace extract_test;
using boost::property_tree::ptree;
using tess_test::contains;

// Constant frames (h x, h y) on every face: one metric unit is one parameter
// unit.
dmat grid_frames(size_t nf, double h)
{
  dmat F(6, nf);
  for (size_t f = 0; f < nf; ++f) {
    F(0, f) = h;
    F(4, f) = h;
  }
  return F;
}

struct program_run {
  tess_test::captured log;
  tess_test::quad_mesh_report report;
  std::vector<quad_key> quads;
  std::string fl_text;
};

// Writes the case's mesh, frames and pm file and runs the program on them.
class extraction_files {
 public:
  extraction_files(const extract_case& c, const dmat& frames)
  {
    const tri_mesh& m = *c.mesh;
    EXPECT_EQ(tolv::io::mesh_writer::write(mesh_path(), *m.verts, *m.faces, 3), 0);
    EXPECT_EQ(tolv::surf_frame::write_face_frame(ff_path(), frames, 4), 0);
    EXPECT_EQ(tolv::morse::write_pm_with_binary(pm_path(), c.cut_uv, c.cut_faces), 0);
  }
  std::string mesh_path() const { return dir.file("mesh.obj"); }
  std::string ff_path() const { return dir.file("mesh.ff"); }
  std::string pm_path() const { return dir.file("mesh.pm"); }
  std::string quad_path() const { return dir.file("quad.obj"); }

  ptree options() const
  {
    ptree pt;
    pt.put("in_mesh.value", mesh_path());
    pt.put("in_ff.value", ff_path());
    pt.put("in_pm.value", pm_path());
    pt.put("out_quad.value", quad_path());
    return pt;
  }

  program_run run(ptree pt) const
  {
    program_run r;
    tess_test::capture([&] { return tolv::morse::exact_extraction(pt); }, r.log);
    if (r.log.code != 0) return r;
    dmat V;
    pelmora::matrix::matrix<unsigned long> Q;
    r.report = tess_test::check_quad_mesh_file(quad_path(), &V, &Q);
    r.quads = canonical_quads(std::vector<double>(V.begin(), V.end()), std::vector<size_t>(Q.begin(), Q.end()));
    r.fl_text = tess_test::read_file(quad_path() + ".fl");
    return r;
  }

  tess_test::temp_dir dir;
};

// Signed area of a quad in the plane z = 0.
double plane_area(const quad_key& q)
{
  double a = 0;
  for (size_t i = 0; i < 4; ++i) {
    const point_key& p = q[i];
    const point_key& r = q[(i + 1) % 4];
    a += (double(p[0]) * double(r[1]) - double(r[0]) * double(p[1])) * 1e-18;
  }
  return a / 2;
}

TEST(ExactExtraction, PlanarGridGivesItsSquaresInEveryChartPlacement)
{
  const size_t n = 4;
  const double h = 1.0;
  for (charts mode : {charts::plain, charts::turned, charts::shifted}) {
    SCOPED_TRACE(int(mode));
    const extract_case c = planar_case(2 * n, 2 * n, h / 2, h, mode);
    const extraction_files files(c, grid_frames(c.mesh->faces_num, h));
    const program_run r = files.run(files.options());
    ASSERT_EQ(r.log.code, 0) << r.log.out << r.log.err;
    ASSERT_EQ(r.report.error, "");
    EXPECT_EQ(r.quads, grid_quads(n, n, h));
    EXPECT_TRUE(contains(r.log.out, "-- SR triangle number: 0\n"));
    EXPECT_TRUE(contains(r.log.out, "  SR area / ALl area : 0 / 16\n")) << r.log.out;
    // The feature-line file holds the 4n boundary quad edges.
    std::istringstream fl(r.fl_text);
    size_t lines = 0, total = 0, count = 0;
    fl >> lines;
    for (size_t i = 0; i < lines && fl >> count; ++i) {
      total += count - 1;
      for (size_t k = 0, id; k < count; ++k) fl >> id;
    }
    EXPECT_EQ(total, 4 * n) << r.fl_text;
  }
}

TEST(ExactExtraction, TorusWithPeriodSeamsIsAllRegular)
{
  const size_t N = 12, M = 8;
  const extract_case c = torus_case(N, M, charts::shifted);
  const extraction_files files(c, tess_test::torus(N, M, 3.0, 1.0, 0.3).frames);
  const program_run r = files.run(files.options());
  ASSERT_EQ(r.log.code, 0) << r.log.out << r.log.err;
  ASSERT_EQ(r.report.error, "");
  EXPECT_EQ(r.report.quads, (N / 2) * (M / 2));
  EXPECT_EQ(r.report.chi, 0);
  EXPECT_EQ(r.report.boundary_loops, 0);
  EXPECT_EQ(r.report.irregular_interior, 0u);
  EXPECT_EQ(r.report.unused_verts, 0u);
  EXPECT_TRUE(contains(r.log.out, "-- SR triangle number: 0\n"));
}

// Moves vertex v's (u, v) by d in every face's chart (turned with the chart),
// so that some of its faces fold while the seams still match.
void fold_vertex(extract_case& c, size_t v, const double d[2])
{
  const tri_mesh& m = *c.mesh;
  for (size_t f = 0; f < m.faces_num; ++f)
    for (size_t k = 0; k < 3; ++k)
      if ((*m.faces)(3 * f + k) == v) {
        double t[2];
        turn2(c.face_turn[f], d, t);
        c.cut_uv(0, c.cut_faces(k, f)) += t[0];
        c.cut_uv(1, c.cut_faces(k, f)) += t[1];
      }
}

TEST(ExactExtraction, FoldedFacesAreCutOutAndRemeshed)
{
  const size_t n = 6;
  const double h = 1.0;
  for (const char* reopt : {"1", "0"}) {
    SCOPED_TRACE(reopt);
    extract_case c = planar_case(2 * n, 2 * n, h / 2, h, charts::turned);
    const size_t fold = 6 * (2 * n + 1) + 5;  // the vertex at (2.5, 3)
    const double d[2] = {0.625, 0.375};
    fold_vertex(c, fold, d);
    const extraction_files files(c, grid_frames(c.mesh->faces_num, h));
    ptree pt = files.options();
    pt.put("is_reopt.value", reopt);
    const program_run r = files.run(pt);
    ASSERT_EQ(r.log.code, 0) << r.log.out << r.log.err;
    ASSERT_EQ(r.report.error, "") << r.log.out;
    EXPECT_EQ(r.report.chi, 1) << r.report.summary();
    EXPECT_EQ(r.report.boundary_loops, 1) << r.report.summary();
    EXPECT_FALSE(contains(r.log.out, "-- SR triangle number: 0\n"));
    double area = 0;
    size_t flipped = 0;
    for (const quad_key& q : r.quads) {
      area += plane_area(q);
      flipped += plane_area(q) > 0 ? 0 : 1;
    }
    // Quads away from the fold are the grid's squares.
    const std::vector<quad_key> grid = grid_quads(n, n, h);
    size_t missing_far = 0;
    for (const quad_key& g : grid) {
      const double cx = (g[0][0] + g[2][0]) / 2, cy = (g[0][1] + g[2][1]) / 2;
      if (std::hypot(cx - 2.5, cy - 3.0) > 2.5 * h && !std::binary_search(r.quads.begin(), r.quads.end(), g))
        ++missing_far;
    }
    EXPECT_EQ(missing_far, 0u);
    if (std::string(reopt) == "1") {
      EXPECT_EQ(flipped, 0u) << r.report.summary();
      EXPECT_NEAR(area, double(n * n) * h * h, 1e-9 * n * n);
    } else {
      std::cout << "fold without re-optimisation: " << r.report.summary() << ", flipped " << flipped << ", area "
                << area << std::endl;
    }
  }
}

// The caller's mesh, frames and parameterisation are not read once
// inputs_read is called (the pipeline frees them there, before the region's
// re-optimisation): overwritten with NaN and ids past the mesh in it, the
// quads are those of a run that keeps them, bit for bit.
TEST(ExactExtraction, InputsOverwrittenOnceReadGiveTheSameQuads)
{
  extract_case c = planar_case(12, 12, 0.5, 1.0, charts::turned);
  const double d[2] = {0.625, 0.375};
  fold_vertex(c, 6 * 13 + 5, d);
  std::shared_ptr<tri_mesh> refined;
  idmat fl, cut_faces;
  dmat ff, cut_uv;
  ASSERT_EQ(tess_test::capture([&] {
              return tolv::morse::pre_refinement(*c.mesh, c.fl, grid_frames(c.mesh->faces_num, 1.0), c.cut_uv,
                                                 c.cut_faces, refined, fl, ff, cut_uv, cut_faces);
            }).code,
            0);
  ptree pt;
  pt.put("out_quad.value", "unused.obj");
  dmat QV_kept, QV;
  idmat Q_kept, QF_kept, Q, QF;
  const tess_test::captured kept = tess_test::capture(
      [&] { return tolv::morse::exact_extraction(pt, *refined, fl, ff, cut_uv, cut_faces, QV_kept, Q_kept, QF_kept); });
  ASSERT_EQ(kept.code, 0) << kept.err;
  ASSERT_FALSE(contains(kept.out, "-- SR triangle number: 0\n"));
  int calls = 0;
  const tess_test::captured freed = tess_test::capture([&] {
    return tolv::morse::exact_extraction(pt, *refined, fl, ff, cut_uv, cut_faces, QV, Q, QF, nullptr, nullptr, {}, [&] {
      ++calls;
      const double nan = std::nan("");
      for (dmat* m : {refined->verts.get(), &ff, &cut_uv}) std::fill(m->begin(), m->end(), nan);
      std::fill(cut_faces.begin(), cut_faces.end(), cut_uv.size());
      std::fill(fl.begin(), fl.end(), refined->verts_num);
    });
  });
  ASSERT_EQ(freed.code, 0) << freed.err;
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(freed.out, kept.out);
  ASSERT_EQ(QV.size(), QV_kept.size());
  EXPECT_TRUE(std::equal(QV.begin(), QV.end(), QV_kept.begin()));
  ASSERT_EQ(Q.size(), Q_kept.size());
  EXPECT_TRUE(std::equal(Q.begin(), Q.end(), Q_kept.begin()));
  ASSERT_EQ(QF.size(), QF_kept.size());
  EXPECT_TRUE(std::equal(QF.begin(), QF.end(), QF_kept.begin()));
}

// A patch whose chart is ten times finer than its frames (as the phase of
// the periodic field gives near one of its zeros) is consistent inside: its
// lattice would give quads a tenth of the frame's size, packed against the
// ring of faces whose transitions fail around it. The patch goes to the
// singular region instead, and the quads keep the frame's size.
TEST(ExactExtraction, ChartFarFinerThanItsFrameIsRemeshed)
{
  const size_t n = 6;
  const double h = 1.0;
  extract_case c = planar_case(2 * n, 2 * n, h / 2, h, charts::plain);
  const tri_mesh& m = *c.mesh;
  size_t patch = 0;
  for (size_t f = 0; f < m.faces_num; ++f) {
    double cx = 0, cy = 0;
    for (size_t k = 0; k < 3; ++k) {
      cx += (*m.verts)(0, (*m.faces)(3 * f + k)) / 3;
      cy += (*m.verts)(1, (*m.faces)(3 * f + k)) / 3;
    }
    if (std::hypot(cx - 3 * h, cy - 3 * h) > 1.3 * h) continue;
    ++patch;
    for (size_t k = 0; k < 3; ++k)
      for (size_t i = 0; i < 2; ++i) c.cut_uv(i, c.cut_faces(k, f)) *= 10;
  }
  ASSERT_GT(patch, 20u);
  const extraction_files files(c, grid_frames(m.faces_num, h));
  const program_run r = files.run(files.options());
  ASSERT_EQ(r.log.code, 0) << r.log.out << r.log.err;
  ASSERT_EQ(r.report.error, "") << r.log.out;
  EXPECT_EQ(r.report.chi, 1) << r.report.summary();
  EXPECT_EQ(r.report.boundary_loops, 1) << r.report.summary();
  EXPECT_TRUE(contains(r.log.out, "-- faces whose (u, v) is over 8 times finer than their frame: ")) << r.log.out;
  double shortest = 1e300;
  for (const quad_key& q : r.quads)
    for (size_t i = 0; i < 4; ++i)
      shortest = std::min(
          shortest, std::hypot(double(q[i][0] - q[(i + 1) % 4][0]) * 1e-9, double(q[i][1] - q[(i + 1) % 4][1]) * 1e-9));
  EXPECT_GT(shortest, 0.25 * h) << r.report.summary();
}

TEST(ExactExtraction, PerVertexParametersGiveTheSameMeshAsThePmFile)
{
  const size_t n = 3;
  const double h = 1.0;
  const extract_case c = planar_case(2 * n, 2 * n, h / 2, h, charts::plain);
  const extraction_files files(c, grid_frames(c.mesh->faces_num, h));
  const std::vector<double> uv = scaled_xy(*c.mesh, h);
  dmat UV(2, uv.size() / 2);
  std::copy(uv.begin(), uv.end(), UV.data());
  ASSERT_EQ(tolv::io::write_matrix_with_binary(files.dir.file("mesh.uv"), UV), 0);

  const program_run by_pm = files.run(files.options());
  ptree pt = files.options();
  pt.put("in_pm.value", "none");
  pt.put("in_uv.value", files.dir.file("mesh.uv"));
  const program_run by_uv = files.run(pt);
  ASSERT_EQ(by_pm.log.code, 0) << by_pm.log.err;
  ASSERT_EQ(by_uv.log.code, 0) << by_uv.log.out << by_uv.log.err;
  EXPECT_EQ(by_uv.quads, by_pm.quads);
  EXPECT_EQ(by_uv.quads, grid_quads(n, n, h));
}

TEST(ExactExtraction, TwoDisjointGridsInOneParameterFieldBothGiveTheirQuads)
{
  const double h = 1.0;
  tess_test::mesh_with_field a = tess_test::planar_grid_arrays(4, 4, h / 2);
  const size_t nv = a.nv();
  std::vector<double> verts = a.verts;
  std::vector<size_t> faces = a.faces;
  for (size_t i = 0; i < nv; ++i) verts.insert(verts.end(), {a.verts[3 * i] + 8, a.verts[3 * i + 1], 0.0});
  for (size_t id : a.faces) faces.push_back(id + nv);
  extract_case c;
  c.mesh = make_mesh(verts, faces);
  set_face_charts(c, corner_uv_of(*c.mesh, scaled_xy(*c.mesh, h)), charts::plain, 1);
  const extraction_files files(c, grid_frames(c.mesh->faces_num, h));
  const std::vector<double> uv = scaled_xy(*c.mesh, h);
  dmat UV(2, uv.size() / 2);
  std::copy(uv.begin(), uv.end(), UV.data());
  ASSERT_EQ(tolv::io::write_matrix_with_binary(files.dir.file("mesh.uv"), UV), 0);
  ptree pt = files.options();
  pt.put("in_pm.value", "null");
  pt.put("in_uv.value", files.dir.file("mesh.uv"));
  const program_run r = files.run(pt);
  ASSERT_EQ(r.log.code, 0) << r.log.out << r.log.err;
  EXPECT_EQ(r.report.quads, 8u);
  EXPECT_EQ(r.report.boundary_loops, 2);
}

TEST(ExactExtraction, ProgramFailureCodes)
{
  const extract_case c = planar_case(4, 4, 0.5, 1.0, charts::plain);
  const extraction_files files(c, grid_frames(c.mesh->faces_num, 1.0));
  tess_test::temp_dir other;
  ASSERT_EQ(mkdir(other.file("quad.obj.fl").c_str(), 0755), 0);  // the .fl name is a folder
  dmat parallel = grid_frames(c.mesh->faces_num, 1.0);
  for (size_t f = 0; f < c.mesh->faces_num; ++f) parallel(3, f) = 1, parallel(4, f) = 0;
  ASSERT_EQ(tolv::surf_frame::write_face_frame(other.file("parallel.ff"), parallel, 4), 0);

  struct row {
    const char* name;
    std::vector<std::pair<std::string, std::string>> set;
    int code;
    bool quad_written;
  };
  const std::vector<row> rows = {
      {"mesh unreadable", {{"in_mesh", other.file("none.obj")}}, 4108, false},
      {"pm unreadable", {{"in_pm", other.file("none.pm")}}, 4114, false},
      {"uv unreadable", {{"in_pm", "null"}, {"in_uv", other.file("none.uv")}}, 4114, false},
      {"no parameterisation", {{"in_pm", "none"}}, 4114, false},
      // Refused with the other inputs, before any work.
      {"parallel frames", {{"in_ff", other.file("parallel.ff")}}, 4108, false},
      {"bad corner threshold", {{"thres_angle", "abc"}}, 4138, false},
      {"quad file unwritable", {{"out_quad", other.file("missing/quad.obj")}}, 4141, false},
      {"feature file unwritable", {{"out_quad", other.file("quad.obj")}}, 4145, true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    ptree pt = files.options();
    for (const auto& kv : r.set) pt.put(kv.first + ".value", kv.second);
    const tess_test::captured log = tess_test::capture([&] { return tolv::morse::exact_extraction(pt); });
    EXPECT_EQ(log.code, r.code) << log.out << log.err;
    const std::string out = pt.get<std::string>("out_quad.value");
    EXPECT_EQ(access(out.c_str(), F_OK) == 0, r.quad_written);
  }
  // A missing out_quad is found after the refinement.
  ptree pt = files.options();
  pt.erase("out_quad");
  EXPECT_ANY_THROW(tess_test::capture([&] { return tolv::morse::exact_extraction(pt); }));
}

TEST(ExactExtraction, LatticeOffsetFromTheGridGivesAValidQuadMesh)
{
  // Quad vertices on mesh edges (found inside a face by rounding) where the
  // bounding paths also cross: one split vertex each, and the segments of
  // paths whose crossings are coded by the faces beyond go to the face
  // between.
  extract_case c = planar_case(4, 4, 0.5, 0.2, charts::plain);
  for (long i = 0; i < c.cut_uv.size(); ++i) c.cut_uv(i) += 0.3;
  const extraction_files files(c, grid_frames(c.mesh->faces_num, 0.2));
  const program_run r = files.run(files.options());
  ASSERT_EQ(r.log.code, 0) << r.log.out << r.log.err;
  EXPECT_EQ(r.report.error, "");
  EXPECT_EQ(r.report.chi, 1);
  EXPECT_EQ(r.report.boundary_loops, 1);
  EXPECT_EQ(r.report.unused_verts, 0u);
}

// Core failures that an input reaches, each leaving the three outputs as they
// were. The other codes of the core are not reached by an input:
// - 3907, 4002, 4025 and 4080 come from calls that always return 0;
// - 3999 and 4000: the base data computes the same normals and fails first,
//   and local frames fail only where normals do;
// - 3908 is a zero-length (u, v) edge in a regular face, but such a face has
//   zero chart area and the face flags have already made it singular;
// - 3973: the bounding paths retrace port lines whose tracing succeeded
//   during the regular extraction (a failed port gets no link, so no quad
//   edge and no bounding path);
// - 1: the region triangles are a subset of the split mesh refined by edge
//   splits, which the cut has built and checked as a manifold mesh;
// - 3981 guards the consistency of the paths with the mesh they cut: no
//   input was found that reaches it (features along, across and ending in
//   the region, folds, a region on the boundary or over the whole mesh, a
//   block of charts shifted by a fraction, with and without re-optimisation,
//   a thousand random planar cases); a cut mesh that does not fit the mesh
//   is refused by the pre-refinement before the core.
TEST(ExactExtraction, CoreFailuresLeaveTheOutputsUnchanged)
{
  const size_t n = 4;
  auto grid = [&] { return planar_case(2 * n, 2 * n, 0.5, 1.0, charts::plain); };
  auto folded = [] {
    extract_case c = planar_case(12, 12, 0.5, 1.0, charts::turned);
    const double d[2] = {0.625, 0.375};
    fold_vertex(c, 6 * 13 + 5, d);
    return c;
  };
  struct row {
    const char* name;
    extract_case c;
    std::vector<std::pair<std::string, std::string>> set;
    bool zero_frames;
    int code;
    const char* line;  // part of the failing stage's error line
  };
  std::vector<row> rows;
  rows.push_back(
      {"corner threshold is no number", grid(), {{"thres_angle", "abc"}}, false, 3902, "thres_angle is not a number"});
  {
    // Corner (0.5, 0.5) of the first triangle moved onto the line of its
    // other two corners: the triangle has no normal.
    extract_case c = grid();
    (*c.mesh->verts)(0, 2 * n + 2) = 0.75;
    (*c.mesh->verts)(1, 2 * n + 2) = 0.0;
    rows.push_back({"degenerate triangle", c, {}, false, 3902, "face 0 has zero area"});
  }
  {
    // One face's chart shifted by half a unit: its seams still match edge
    // for edge, but the translations are no integers, so the copies of an
    // integer point seen across them are missing.
    extract_case c = grid();
    for (size_t k = 0; k < 3; ++k) c.cut_uv(0, c.cut_faces(k, 20)) += 0.5;
    rows.push_back({"half-unit chart shift", c, {}, false, 3965, "the integer point should be found, but not"});
  }
  // Zero frames give no metric for the refinement of the region.
  rows.push_back({"zero frames", folded(), {}, true, 3994, "Length is too short."});
  rows.push_back({"negative constraint weight", folded(), {{"refine_cons_wei", "-1"}}, false, 4040, "solve Fail"});
  {
    // A fold at a vertex of a feature line, near where it meets another
    // one: without re-optimisation the scalar along a bounding path of the
    // region is not monotone.
    extract_case c;
    const size_t m = 10;
    c.mesh = tess_test::planar_grid(m, m, 0.5);
    c.fl = idmat(2, 2 * m);
    for (size_t a = 0; a < m; ++a) {
      c.fl(0, a) = 9 * (m + 1) + a, c.fl(1, a) = 9 * (m + 1) + a + 1;            // y = 4.5
      c.fl(0, m + a) = a * (m + 1) + 8, c.fl(1, m + a) = (a + 1) * (m + 1) + 8;  // x = 4
    }
    set_face_charts(c, corner_uv_of(*c.mesh, scaled_xy(*c.mesh, 1.0)), charts::plain, 1);
    set_types(c);
    const double d[2] = {-0.75, -1.0};
    fold_vertex(c, 9 * (m + 1) + 2, d);
    rows.push_back({"fold on a feature line", c, {{"is_reopt", "0"}}, false, 4054, "find one path is not monotonic."});
  }

  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    ptree pt;
    pt.put("out_quad.value", "unused.obj");
    for (const auto& kv : r.set) pt.put(kv.first + ".value", kv.second);
    dmat frames = grid_frames(r.c.mesh->faces_num, 1.0);
    if (r.zero_frames) frames = dmat(6, long(r.c.mesh->faces_num));
    dmat QV(3, 1);
    QV(0) = 7;
    idmat Q(4, 1), QF(2, 1);
    Q(3) = 5;
    QF(1) = 9;
    const tess_test::captured log = tess_test::capture([&] {
      return tolv::morse::exact_extraction(pt, *r.c.mesh, r.c.fl, frames, r.c.cut_uv, r.c.cut_faces, QV, Q, QF);
    });
    EXPECT_EQ(log.code, r.code) << log.out << log.err;
    EXPECT_TRUE(contains(log.err, r.line)) << log.err;
    ASSERT_EQ(QV.size(), 3);
    EXPECT_EQ(QV(0), 7);
    ASSERT_EQ(Q.size(), 4);
    EXPECT_EQ(Q(3), 5u);
    ASSERT_EQ(QF.size(), 2);
    EXPECT_EQ(QF(1), 9u);
  }
}

TEST(PreRefinement, EveryFaceGetsItsOwnCornersWithItsChart)
{
  const extract_case c = planar_case(3, 3, 1.5, 1.0, charts::shifted);
  std::shared_ptr<tri_mesh> refined;
  idmat fl, cut_faces;
  dmat ff, cut_uv;
  const tess_test::captured log = tess_test::capture([&] {
    return tolv::morse::pre_refinement(*c.mesh, c.fl, grid_frames(c.mesh->faces_num, 1.0), c.cut_uv, c.cut_faces,
                                       refined, fl, ff, cut_uv, cut_faces);
  });
  ASSERT_EQ(log.code, 0) << log.err;
  const size_t m = refined->faces_num;
  EXPECT_GT(m, c.mesh->faces_num);  // diagonals of 1.5 sqrt 2 > 2 are split
  ASSERT_EQ(cut_faces.rows(), 3);
  ASSERT_EQ(size_t(cut_faces.cols()), m);
  ASSERT_EQ(size_t(cut_uv.cols()), 3 * m);
  ASSERT_EQ(size_t(ff.cols()), m);
  for (size_t f = 0; f < m; ++f)
    for (size_t k = 0; k < 3; ++k) EXPECT_EQ(cut_faces(k, f), 3 * f + k);
  // After refinement every seam still matches exactly: no face is singular.
  std::vector<char> face_flag, hedge_flag;
  ASSERT_EQ(tolv::morse::cal_faces_flag(cut_uv, cut_faces, face_flag), 0);
  ASSERT_EQ(tolv::morse::cal_hedges_flag(*refined, cut_uv, cut_faces, fl, face_flag, hedge_flag), 0);
  EXPECT_EQ(std::count(face_flag.begin(), face_flag.end(), 1), 0);
}

}  // namespace

namespace {

// The quad-mesh check that the real-data runs rely on.
TEST(QuadCheck, EulerCharacteristicAndBoundaryLoops)
{
  pelmora::matrix::matrix<double> V(3, 9);
  for (size_t v = 0; v < 8; ++v)
    for (size_t c = 0; c < 3; ++c) V(c, v) = (v >> c) & 1;
  V(0, 8) = 0.5, V(1, 8) = 0.5;  // the centre of the bottom face
  const std::vector<size_t> cube = {0, 2, 3, 1, 4, 5, 7, 6, 0, 1, 5, 4, 2, 6, 7, 3, 0, 4, 6, 2, 1, 3, 7, 5};
  std::vector<size_t> doublet(cube.begin() + 4, cube.end());
  // The bottom face (0, 2, 3, 1) as two quads around vertex 8 of valence
  // two: both quads have the diagonal (0, 3).
  doublet.insert(doublet.end(), {0, 2, 3, 8, 0, 8, 3, 1});
  const std::vector<size_t> open(cube.begin() + 4, cube.end());
  struct row {
    std::vector<size_t> quads;
    int chi, loops;
    size_t unused;
    const char* what;
  } rows[] = {
      {cube, 2, 0, 1, "closed cube"},
      {doublet, 2, 0, 0, "a vertex of valence two"},
      {open, 1, 1, 1, "cube without its bottom"},
  };
  for (const row& r : rows) {
    pelmora::matrix::matrix<unsigned long> Q(4, static_cast<long>(r.quads.size() / 4));
    for (size_t i = 0; i < r.quads.size(); ++i) Q(i) = r.quads[i];
    const auto rep = tess_test::check_quad_mesh(V, Q);
    EXPECT_EQ(rep.error, "") << r.what;
    EXPECT_EQ(rep.chi, r.chi) << r.what;
    EXPECT_EQ(rep.boundary_loops, r.loops) << r.what;
    EXPECT_EQ(rep.unused_verts, r.unused) << r.what;
  }
}

TEST(PrepareParam, FailureCodes)
{
  const extract_case c = planar_case(4, 4, 0.5, 1.0, charts::plain);
  const dmat frames = grid_frames(c.mesh->faces_num, 1.0);
  tess_test::temp_dir dir;
  ASSERT_EQ(tolv::morse::write_pm_with_binary(dir.file("ok.pm"), c.cut_uv, c.cut_faces), 0);
  dmat small_uv(2, 3);  // (u, v) of a mesh of three vertices
  ASSERT_EQ(tolv::io::write_matrix_with_binary(dir.file("small.uv"), small_uv), 0);
  struct row {
    const char* name;
    std::string pm, uv;
    int code;
    const char* line;
  };
  const std::vector<row> rows = {
      {"pm unreadable", dir.file("none.pm"), "", tolv::morse::prepare_param_code::read_pm, ""},
      {"uv unreadable", "none", dir.file("none.uv"), tolv::morse::prepare_param_code::read_uv, ""},
      {"uv of another mesh", "null", dir.file("small.uv"), tolv::morse::prepare_param_code::read_uv,
       "holds a 2 x 3 matrix, not 2 x 25."},
      {"neither", "none", "", 1,
       "# [ ERROR ] Please input right uv or pm file: neither in_pm nor in_uv names a file.\n"},
      {"pm", dir.file("ok.pm"), "", 0, ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    ptree pt;
    pt.put("in_pm.value", r.pm);
    if (!r.uv.empty()) pt.put("in_uv.value", r.uv);
    dmat cut_uv(1, 1);
    idmat cut_faces(1, 1);
    const tess_test::captured log =
        tess_test::capture([&] { return tolv::morse::prepare_param(pt, *c.mesh, c.fl, frames, cut_uv, cut_faces); });
    EXPECT_EQ(log.code, r.code) << log.out << log.err;
    EXPECT_TRUE(contains(log.err, r.line)) << log.err;
    if (r.code == 0) {
      EXPECT_EQ(cut_faces.cols(), long(c.mesh->faces_num));
    }
  }
}

TEST(PreRefinement, ChartsOfAnotherMeshFail)
{
  const extract_case c = planar_case(4, 4, 0.5, 1.0, charts::plain);
  const extract_case other = planar_case(2, 2, 0.5, 1.0, charts::plain);
  std::shared_ptr<tri_mesh> refined;
  idmat fl, cut_faces;
  dmat ff, cut_uv;
  const tess_test::captured log = tess_test::capture([&] {
    return tolv::morse::pre_refinement(*c.mesh, c.fl, grid_frames(c.mesh->faces_num, 1.0), other.cut_uv,
                                       other.cut_faces, refined, fl, ff, cut_uv, cut_faces);
  });
  EXPECT_EQ(log.code, tolv::morse::pre_refinement_code::refinement) << log.out << log.err;
  EXPECT_FALSE(refined);
}

}  // namespace
