/*
 * Tests the parameterisation distortion measures in three layers. calculate_metric_align_error
 * gives per-face flip flags, metric errors and align errors from a mesh, a cut parameterisation
 * (uv per cut vertex plus cut faces) and a six-row frame field. param_report turns the same inputs
 * into statistics plus VTK and TeX files, and param_distortion loads them all from files given in
 * a property tree. grid_case supplies a planar grid whose chart maps every frame onto the unit
 * axes, so an undisturbed run expects zero error. The last test feeds the program's captured log
 * to extract_AME and checks the summary it writes.
 */
#include "report/param_distortion.hpp"

#include "report/extract_AME.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/mesh_fixtures.hpp"
#include "tests/support/test_support.hpp"

using namespace tolv::morse;
using tess_test::contains;
using tess_test::mesh_with_field;
using tess_test::output_capture;
using tess_test::read_file;
using tess_test::temp_dir;

namespace {

using tolv::dmat;
using tolv::idmat;

// A grid in z = 0 with the seamless chart uv = (x, y) / h and the frames
// (h x, h y) on every face, so that every face maps its frame onto the axes.
struct grid_case {
  mesh_with_field m;
  dmat uv;
  idmat cut;
  // h both divides the coordinates for uv and scales the frames, so the two cancel. jitter is
  // passed through to planar_grid_arrays.
  explicit grid_case(double h = 0.5, double jitter = 0.2)
      : m(tess_test::planar_grid_arrays(4, 3, h, jitter)),
        uv(2, static_cast<long>(m.nv())),
        cut(3, static_cast<long>(m.nf()))
  {
    // uv has one column per vertex: u = x / h and v = y / h.
    for (size_t v = 0; v < m.nv(); ++v) {
      uv(0, v) = m.verts[3 * v] / h;
      uv(1, v) = m.verts[3 * v + 1] / h;
    }
    // The cut faces copy the mesh faces, so each corner's parameter column is its own vertex's and
    // the chart has no seams.
    for (size_t i = 0; i < m.faces.size(); ++i) cut(i) = m.faces[i];
    // Each frame column stacks two 3-vectors in rows 0-2 and 3-5. Setting rows 0 and 4 to h gives
    // (h, 0, 0) and (0, h, 0), which the chart maps to (1, 0) and (0, 1).
    m.frames.resize(6, static_cast<long>(m.nf()));
    for (size_t f = 0; f < m.nf(); ++f)
      for (int r = 0; r < 6; ++r) m.frames(r, f) = (r == 0 || r == 4) ? h : 0.0;
  }
};

// Writes a parameter mesh: vertex c at (uv(0, c), uv(1, c), 0), the cut faces
// as its triangles.
void write_param_mesh(const dmat& uv, const idmat& cut, const std::string& path)
{
  dmat V(3, uv.cols());
  // The parameter vertices lie in z = 0, so an ordinary mesh writer can store the chart.
  for (long c = 0; c < uv.cols(); ++c) V(0, c) = uv(0, c), V(1, c) = uv(1, c), V(2, c) = 0;
  pelmora::matrix::matrix<unsigned long> F(3, cut.cols());
  for (long i = 0; i < cut.size(); ++i) F(i) = cut(i);
  ASSERT_EQ(tolv::io::mesh_writer::write(path, V, F, 3), 0);
}

}  // namespace

// One unit right triangle in z = 0 with the frame (x, y): its local frame is
// (x, y) too, so the face's M is the parameter triangle's edge matrix U.
TEST(MetricAlignError, PerFaceValuesOfKnownMaps)
{
  // s is both cos 45 degrees and sin 45 degrees.
  const double s = std::sqrt(0.5), r2 = std::sqrt(2.0);
  struct face_case {
    const char* name;
    double M[4];  // column-major
    char flip;
    double metric, align;
  };
  const face_case cases[] = {
      {"identity", {1, 0, 0, 1}, 0, 0, 0},
      {"quarter turn", {0, 1, -1, 0}, 0, 0, 0},
      {"45 degrees", {s, s, -s, s}, 0, 0, std::sqrt(4 - 2 * r2)},
      {"scale 2", {2, 0, 0, 2}, 0, r2, r2},
      {"mirrored", {1, 0, 0, -1}, 1, 0, 2},
      {"det exactly 1e-10", {1e-10, 0, 0, 1}, 0, 1, 1},
      {"det below 1e-10", {0.5e-10, 0, 0, 1}, 1, 1, 1},
  };
  mesh_with_field m;
  m.verts = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  m.faces = {0, 1, 2};
  const auto mesh = m.mesh();
  dmat frames(6, 1);
  // A single frame (1, 0, 0), (0, 1, 0) that matches the triangle's legs, so the face's M is
  // exactly the uv edge matrix.
  for (int r = 0; r < 6; ++r) frames(r) = (r == 0 || r == 4) ? 1.0 : 0.0;
  idmat cut(3, 1);
  cut(0) = 0, cut(1) = 1, cut(2) = 2;
  for (const face_case& c : cases) {
    SCOPED_TRACE(c.name);
    dmat uv(2, 3);
    // Corner 0 sits at the origin and corners 1 and 2 at M's columns, so the uv edges from corner
    // 0 are M's columns.
    uv(0, 0) = 0, uv(1, 0) = 0;
    uv(0, 1) = c.M[0], uv(1, 1) = c.M[1];
    uv(0, 2) = c.M[2], uv(1, 2) = c.M[3];
    std::vector<char> flip;
    std::vector<double> me, ae;
    output_capture cap;
    ASSERT_EQ(calculate_metric_align_error(*mesh, uv, cut, frames, flip, me, ae), 0);
    cap.stop();
    EXPECT_EQ(flip[0], c.flip);
    EXPECT_NEAR(me[0], c.metric, 1e-9);
    EXPECT_NEAR(ae[0], c.align, 1e-9);
  }
}

// A sheared chart uv = S (x, y) of a jittered grid with the frames S^-1, read
// in each face's own local frame: M = J B is the identity on every face only
// when the Jacobian is taken as U A^-1 and the frame as L^T G.
TEST(MetricAlignError, ShearedChartOfTheInverseFrameHasNoError)
{
  grid_case g(1.0, 0.2);
  // uv = S (x, y) has the constant Jacobian S with determinant 2 > 0, so no face may flip.
  const double S[4] = {2, 0, 1, 1};        // column-major [[2, 1], [0, 1]]
  const double Si[4] = {0.5, 0, -0.5, 1};  // its inverse
  for (size_t v = 0; v < g.m.nv(); ++v) {
    const double x = g.m.verts[3 * v], y = g.m.verts[3 * v + 1];
    g.uv(0, v) = S[0] * x + S[2] * y;
    g.uv(1, v) = S[1] * x + S[3] * y;
  }
  for (size_t f = 0; f < g.m.nf(); ++f) {
    // Rows 0-1 and 3-4 take the columns of S^-1, while rows 2 and 5 keep the 0 that grid_case
    // wrote. S then maps each frame vector to a unit axis.
    g.m.frames(0, f) = Si[0], g.m.frames(1, f) = Si[1];
    g.m.frames(3, f) = Si[2], g.m.frames(4, f) = Si[3];
  }
  std::vector<char> flip;
  std::vector<double> me, ae;
  output_capture cap;
  ASSERT_EQ(calculate_metric_align_error(*g.m.mesh(), g.uv, g.cut, g.m.frames, flip, me, ae), 0);
  cap.stop();
  for (size_t f = 0; f < g.m.nf(); ++f) {
    EXPECT_EQ(flip[f], 0);
    EXPECT_NEAR(me[f], 0, 1e-12);
    EXPECT_NEAR(ae[f], 0, 1e-12);
  }
}

TEST(MetricAlignError, SizesThatDoNotFitTheMeshAreRefused)
{
  const grid_case g;
  const auto mesh = g.m.mesh();
  const long nf = static_cast<long>(g.m.nf());
  struct bad {
    const char* name;
    dmat uv;
    idmat cut;
    dmat frames;
  };
  // Each case breaks one size rule: frames for nf - 1 faces, cut faces for nf - 1 faces, a cut id
  // equal to uv.cols() (one past the last column), or a one-row uv.
  dmat short_frames(6, nf - 1), flat_uv(1, g.uv.cols());
  idmat short_cut(3, nf - 1), far_cut = g.cut;
  // Entry (2, nf - 1) is the third corner of the last cut face.
  far_cut(2, nf - 1) = static_cast<size_t>(g.uv.cols());
  const bad cases[] = {
      {"frames of fewer faces", g.uv, g.cut, short_frames},
      {"cut faces of fewer faces", g.uv, short_cut, g.m.frames},
      {"cut id past the parameter columns", g.uv, far_cut, g.m.frames},
      {"one parameter row", flat_uv, g.cut, g.m.frames},
  };
  temp_dir dir;
  for (const bad& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<char> flip;
    std::vector<double> me, ae;
    output_capture cap;
    EXPECT_EQ(calculate_metric_align_error(*mesh, c.uv, c.cut, c.frames, flip, me, ae), 1);
    EXPECT_TRUE(contains(cap.err(), "-- [ ERROR ] the parameterisation is not compatible with the mesh.\n"));
    param_quality_data stats;
    // param_report rejects the same inputs and returns its measure code.
    EXPECT_EQ(param_report("t", *mesh, dmat(nf, 1), c.uv, c.cut, c.frames, dir.file("m"), stats, ""),
              tolv::morse::param_report_code::measure);
  }
}

TEST(ParamReport, AGridChartOfTheFrameHasNoErrorAndNamesItsFiles)
{
  const grid_case g;
  const auto mesh = g.m.mesh();
  dmat areas(static_cast<long>(g.m.nf()), 1);
  // One area per face, taken from the mesh itself.
  for (size_t f = 0; f < g.m.nf(); ++f) areas(f) = mesh->cal_face_area(f);
  temp_dir dir;
  // Runs with the empty label and with "ori" check that the label goes into the file names (m-ME,
  // m-oriME) and into the VTK field names.
  for (const std::string label : {"", "ori"}) {
    SCOPED_TRACE(label);
    param_quality_data st;
    output_capture cap;
    ASSERT_EQ(param_report("my model", *mesh, areas, g.uv, g.cut, g.m.frames, dir.file("m"), st, label), 0);
    for (double v : {st.AE_min, st.AE_max, st.AE_ave, st.ME_min, st.ME_max, st.ME_ave}) EXPECT_NEAR(v, 0, 1e-9);
    for (const char* kind : {"ME", "AE"}) {
      const std::string base = dir.file("m-" + label + kind);
      EXPECT_TRUE(contains(read_file(base + ".vtk"), label + kind[0] + ".E."));
      const std::string tex = read_file(base + ".tex");
      EXPECT_TRUE(contains(tex, "title=\\small{my model},"));
      // The legend reads M.D. in the metric file and F.D. in the align file.
      EXPECT_TRUE(contains(tex, "\\legend{\\tiny{" + label + (kind[0] == 'M' ? "M.D." : "F.D.") + "}}"));
      EXPECT_TRUE(contains(tex, "(0,0)\n(1,0)"));  // all weight in the left area
    }
    // The marker lines that the log readers look for come right before the statistics.
    EXPECT_TRUE(contains(cap.out(), "# [ Run: analysis_data(metric_err) ]\n-- minimum : "));
    EXPECT_TRUE(contains(cap.out(), "# [ Run: analysis_data(align_err) ]\n-- minimum : "));
  }
}

TEST(ParamDistortion, ProgramFromFiles)
{
  temp_dir dir;
  grid_case g;
  // The default title comes from this file name. The test expects "my-model.final", so the last
  // extension is dropped and underscores become hyphens.
  const std::string mesh_path = dir.file("my_model.final.obj");
  ASSERT_TRUE(tess_test::write_mesh_with_field(g.m, mesh_path, dir.file("m.ff")));
  write_param_mesh(g.uv, g.cut, dir.file("uv.obj"));
  // Dropping the last column gives a parameter mesh with one face fewer than the mesh.
  idmat few = g.cut;
  few.resize(3, few.cols() - 1);
  write_param_mesh(g.uv, few, dir.file("few.obj"));
  mesh_with_field other = tess_test::planar_grid_arrays(2, 2);
  // The other grid's frames are only resized, which gives a frame file for a different face count.
  other.frames.resize(6, static_cast<long>(other.nf()));
  ASSERT_TRUE(tess_test::write_mesh_with_field(other, dir.file("other.obj"), dir.file("other.ff")));

  struct run {
    const char* name;
    std::vector<std::pair<const char*, std::string>> opts;
    int code;
  };
  // Every run starts from the working input files and overrides the listed options. A nonzero code
  // skips the output checks.
  const std::string out = dir.file("r");
  const run runs[] = {
      {"defaults", {}, 0},
      {"scale 2", {{"scale", "2"}}, 0},
      {"mesh_name", {{"mesh_name", "a_b"}}, 0},
      {"no mesh", {{"in_mesh", dir.file("none.obj")}}, 496},
      {"no frames", {{"in_ff", dir.file("none.ff")}}, 500},
      {"frames of another mesh", {{"in_ff", dir.file("other.ff")}}, 1},
      {"no parameter mesh", {{"in_param", dir.file("none.obj")}}, 513},
      {"parameter mesh of fewer faces", {{"in_param", dir.file("few.obj")}}, 520},
      {"unwritable output", {{"out_main_name", "/nonexistent-dir/r"}}, 548},
  };
  for (const run& r : runs) {
    SCOPED_TRACE(r.name);
    boost::property_tree::ptree pt;
    pt.put("in_mesh.value", mesh_path);
    pt.put("in_ff.value", dir.file("m.ff"));
    pt.put("in_param.value", dir.file("uv.obj"));
    pt.put("out_main_name.value", out);
    for (const auto& o : r.opts) pt.put(std::string(o.first) + ".value", o.second);
    output_capture cap;
    ASSERT_EQ(param_distortion(pt), r.code) << cap.err();
    if (r.code != 0) continue;
    const std::string me = read_file(out + "-ME.tex");
    // Only the mesh_name run changes the title: its "a_b" becomes "a-b".
    const std::string title = r.opts.empty() || r.opts[0].first != std::string("mesh_name") ? "my-model.final" : "a-b";
    EXPECT_TRUE(contains(me, "title=\\small{" + title + "},"));
    EXPECT_TRUE(contains(read_file(out + "-AE.vtk"), "A.E."));
    EXPECT_TRUE(contains(read_file(out + "-ME.vtk"), "M.E."));
    // Scaling the frame by 2 stretches every face by 2: metric error sqrt(2).
    const std::string min_line =
        r.opts.empty() || r.opts[0].first != std::string("scale") ? "-- minimum : 0\n" : "-- minimum : 1.41421\n";
    EXPECT_TRUE(contains(cap.out(), "# [ Run: analysis_data(metric_err) ]\n" + min_line));
  }
}

// The summary reader finds both statistics blocks in the program's own log.
TEST(ParamDistortion, LogFeedsTheErrorSummary)
{
  temp_dir dir;
  grid_case g;
  // Doubling every frame entry makes M = 2I on each face, so all six statistics are sqrt(2), which
  // the summary rounds to 1.41.
  for (double& x : g.m.frames) x *= 2.0;
  ASSERT_TRUE(tess_test::write_mesh_with_field(g.m, dir.file("m.obj"), dir.file("m.ff")));
  write_param_mesh(g.uv, g.cut, dir.file("uv.obj"));
  boost::property_tree::ptree pt;
  pt.put("in_mesh.value", dir.file("m.obj"));
  pt.put("in_ff.value", dir.file("m.ff"));
  pt.put("in_param.value", dir.file("uv.obj"));
  pt.put("out_main_name.value", dir.file("r"));
  std::string log;
  {
    output_capture cap;
    ASSERT_EQ(param_distortion(pt), 0);
    // The log is copied out before cap leaves its scope, then written to a file for the reader.
    log = cap.out();
  }
  tess_test::write_file(dir.file("run.log"), log);
  boost::property_tree::ptree ame;
  // extract_AME reads the log named by log.value and writes the summary to AME.value.
  ame.put("log.value", dir.file("run.log"));
  ame.put("AME.value", dir.file("ame.txt"));
  output_capture cap;
  ASSERT_EQ(extract_AME(ame), 0);
  cap.stop();
  EXPECT_EQ(read_file(dir.file("ame.txt")),
            "AE_min\n1.41\nAE_ave\n1.41\nAE_max\n1.41\nME_min\n1.41\nME_ave\n1.41\nME_max\n1.41\n");
}
