// The program "pipeline": the demo command, feature lines kept on a closed and
// an open cube, and its options and failure codes (called in the test
// process, where the codes are seen).
#include "post/pipeline.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "frame/write_frame.hpp"
#include "mesh/mesh_writer_tolv.hpp"
#include "mesh/read_feature.hpp"
#include "mesh/write_feature.hpp"
#include "tests/post/pipeline_fixtures.hpp"
#include "tests/post/post_fixtures.hpp"
#include "tests/support/mesh_fixtures.hpp"
#include "mesh/vec3.hpp"
#include "post/pipeline_passes.hpp"

namespace {

using namespace pipeline_test;
using boost::property_tree::ptree;
using tess_test::contains;

// The command of scripts/demo.sh: a bundled CAD part with its feature lines at
// a quad count, a clean run (no quad with scaled Jacobian <= 0, every feature
// line kept) with its summary and VTK file.
TEST(PipelineDemo, RotorGivesACleanQuadMesh)
{
  const std::string part = tess_test::test_data("cad/rotor");
  const input_mesh in = load_input(part + ".off", part + ".ff", part + ".fl");
  ASSERT_EQ(in.error, "");
  tess_test::temp_dir dir;
  const pipeline_run r =
      run_pipeline({"in_mesh=" + part + ".off", "in_ff=" + part + ".ff", "in_fl=" + part + ".fl", "quads=1500",
                    "out_vtk=" + dir.file("rotor_quad.vtk"), "out_report=" + dir.file("rotor_report.json")},
                   dir.file("rotor_quad.obj"));
  EXPECT_EQ(hard_check_failures(r, in), "");
  EXPECT_EQ(r.report.inverted, 0u) << r.report.summary();
  EXPECT_TRUE(contains(r.result.out, "summary feature_lines=9 feature_lines_kept=9 ")) << r.result.out;
  for (const char* f : {"rotor_quad.obj.fl", "rotor_quad.vtk", "rotor_report.json"})
    EXPECT_TRUE(std::ifstream(dir.file(f)).good()) << f;
}

// Frames along the coordinate axes in each face's plane, right-handed about
// the face normal, of length h.
pelmora::matrix::matrix<double> axis_frames(const std::vector<double>& V, const std::vector<size_t>& F, double h)
{
  const size_t nf = F.size() / 3;
  pelmora::matrix::matrix<double> frames(6, static_cast<long>(nf));
  for (size_t f = 0; f < nf; ++f) {
    const double* a = &V[3 * F[3 * f]];
    const double* b = &V[3 * F[3 * f + 1]];
    const double* c = &V[3 * F[3 * f + 2]];
    double n[3];
    tolv::mesh::calculate_face_normal(a, b, c, n, 1e-300);
    size_t axis = 0;
    while (std::fabs(n[axis]) > 0.5) ++axis;  // the first axis in the face's plane
    double u[3] = {0, 0, 0};
    u[axis] = 1;
    double v[3];
    tolv::mesh::vec3::cross(n, u, v);
    for (size_t k = 0; k < 3; ++k) {
      frames(k, f) = h * u[k];
      frames(3 + k, f) = h * std::round(v[k]);
    }
  }
  return frames;
}

// Edges whose two faces meet at a sharp angle, as vertex pairs; with
// boundary, the edges of one face too.
pelmora::matrix::matrix<size_t> sharp_edges(const std::vector<double>& V, const std::vector<size_t>& F,
                                            bool boundary = false)
{
  std::map<std::pair<size_t, size_t>, std::vector<size_t>> faces_of;
  for (size_t f = 0; f < F.size() / 3; ++f)
    for (size_t k = 0; k < 3; ++k) {
      const size_t a = F[3 * f + k], b = F[3 * f + (k + 1) % 3];
      faces_of[{std::min(a, b), std::max(a, b)}].push_back(f);
    }
  auto normal = [&](size_t f, double* n) {
    tolv::mesh::calculate_face_normal(&V[3 * F[3 * f]], &V[3 * F[3 * f + 1]], &V[3 * F[3 * f + 2]], n, 1e-300);
  };
  std::vector<size_t> pairs;
  for (const auto& e : faces_of) {
    if (e.second.size() == 1 && boundary) pairs.insert(pairs.end(), {e.first.first, e.first.second});
    if (e.second.size() != 2) continue;
    double n0[3], n1[3];
    normal(e.second[0], n0);
    normal(e.second[1], n1);
    if (n0[0] * n1[0] + n0[1] * n1[1] + n0[2] * n1[2] < 0.5) pairs.insert(pairs.end(), {e.first.first, e.first.second});
  }
  pelmora::matrix::matrix<size_t> E(2, static_cast<long>(pairs.size() / 2));
  for (size_t i = 0; i < pairs.size(); ++i) E(i) = pairs[i];
  return E;
}

// The unit cube, each face a k x k grid of squares split along a diagonal,
// faces turned outwards.
tess_test::mesh_with_field grid_cube(size_t k)
{
  // Per face: origin and two axes whose cross product is the outward normal.
  const double faces[6][9] = {{0, 0, 0, 0, 1, 0, 1, 0, 0}, {0, 0, 1, 1, 0, 0, 0, 1, 0}, {0, 0, 0, 0, 0, 1, 0, 1, 0},
                              {1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0, 1, 0, 0, 0, 0, 1}, {0, 1, 0, 0, 0, 1, 1, 0, 0}};
  tess_test::mesh_with_field m;
  std::map<std::vector<long>, size_t> ids;  // grid position in units of 1/k -> vertex
  auto vertex = [&](const double* o, size_t i, size_t j) {
    std::vector<long> key(3);
    for (size_t c = 0; c < 3; ++c) key[c] = std::lround(o[c] * k + i * o[3 + c] + j * o[6 + c]);
    auto it = ids.find(key);
    if (it != ids.end()) return it->second;
    for (size_t c = 0; c < 3; ++c) m.verts.push_back(static_cast<double>(key[c]) / k);
    return ids[key] = ids.size();
  };
  for (const auto& o : faces)
    for (size_t i = 0; i < k; ++i)
      for (size_t j = 0; j < k; ++j) {
        const size_t p00 = vertex(o, i, j), p10 = vertex(o, i + 1, j), p11 = vertex(o, i + 1, j + 1),
                     p01 = vertex(o, i, j + 1);
        m.faces.insert(m.faces.end(), {p00, p10, p11, p00, p11, p01});
      }
  return m;
}

struct feature_case {
  const char* name;
  tess_test::mesh_with_field mesh;
  double scale;
  int chi, loops;
  bool corners_only_irregular;  // the frame length divides the side
};

// Writes the case's mesh, frames and sharp edges, runs the pipeline and checks
// the feature lines it keeps.
void check_feature_case(const feature_case& c)
{
  SCOPED_TRACE(c.name);
  tess_test::temp_dir dir;
  const std::string mesh = dir.file("in.obj"), ff = dir.file("in.ff"), fl = dir.file("in.fl");
  ASSERT_TRUE(tess_test::write_mesh_with_field(c.mesh, mesh, ff));
  pelmora::matrix::matrix<double> V(3, static_cast<long>(c.mesh.nv()));
  std::copy(c.mesh.verts.begin(), c.mesh.verts.end(), V.data());
  const pelmora::matrix::matrix<size_t> in_fl = sharp_edges(c.mesh.verts, c.mesh.faces);
  ASSERT_EQ(tolv::surf_feature::write_feature_lines(fl, in_fl), 0);

  const pipeline_run r = run_pipeline({"in_mesh=" + mesh, "in_ff=" + ff, "in_fl=" + fl, "scale=" + scale_text(c.scale)},
                                      dir.file("q.obj"));
  ASSERT_EQ(r.result.status, 0) << r.result.err;
  ASSERT_EQ(r.report.error, "");
  EXPECT_EQ(r.report.unused_verts, 0u);
  EXPECT_EQ(r.report.chi, c.chi) << r.report.summary();
  EXPECT_EQ(r.report.boundary_loops, c.loops) << r.report.summary();

  double lo[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, hi[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
  for (size_t i = 0; i < c.mesh.verts.size(); ++i) {
    lo[i % 3] = std::min(lo[i % 3], c.mesh.verts[i]);
    hi[i % 3] = std::max(hi[i % 3], c.mesh.verts[i]);
  }
  const double diag = std::sqrt(std::pow(hi[0] - lo[0], 2) + std::pow(hi[1] - lo[1], 2) + std::pow(hi[2] - lo[2], 2));
  pelmora::matrix::matrix<size_t> out_fl;
  ASSERT_EQ(tolv::surf_feature::read_feature_lines(dir.file("q.obj.fl"), out_fl), 0);
  // The output lines hold the boundary too.
  const tess_test::feature_distance d =
      tess_test::feature_line_distance(tess_test::feature_segments(r.V, out_fl),
                                       tess_test::feature_segments(V, sharp_edges(c.mesh.verts, c.mesh.faces, true)));
  EXPECT_LT(d.onto, 1e-9 * diag) << "an output feature edge leaves the input lines";
  EXPECT_LT(d.symmetric, 0.01 * diag) << "the output feature lines miss part of the input ones";

  // The box corners are quad vertices.
  std::vector<double> corners;
  for (int i = 0; i < 8; ++i)
    corners.insert(corners.end(), {i & 1 ? hi[0] : lo[0], i & 2 ? hi[1] : lo[1], i & 4 ? hi[2] : lo[2]});
  std::vector<double> quad_points(r.V.begin(), r.V.end());
  EXPECT_EQ(tess_test::count_farther_than(corners, quad_points, 1e-9 * diag), 0u);
  if (c.corners_only_irregular) {
    EXPECT_EQ(r.report.irregular.size(), 8u) << r.report.summary();
    EXPECT_EQ(tess_test::count_farther_than(tess_test::gather_points(r.V, r.report.irregular), corners, 1e-9 * diag),
              0u);
    std::vector<size_t> valence(r.report.verts, 0);
    for (size_t id : r.Q) ++valence[id];
    for (size_t v : r.report.irregular) EXPECT_EQ(valence[v], 3u) << "vertex " << v;
  }
}

// A closed cube whose frame length divides the side: m quads along each edge
// on a k x k grid per face. Where m divides k the iso-lines run along mesh
// edges and the quad vertices sit on mesh vertices, the hardest case for the
// cut along the singular region's border; elsewhere they cross the faces.
struct cube_case {
  size_t m, k;
};

class PipelineClosedCube : public testing::TestWithParam<cube_case> {};

TEST_P(PipelineClosedCube, EdgesAndCornersAreKept)
{
  const cube_case c = GetParam();
  tess_test::mesh_with_field cube = grid_cube(c.k);
  cube.frames = axis_frames(cube.verts, cube.faces, 1.0 / static_cast<double>(c.m));
  const std::string name = "closed cube, m = " + std::to_string(c.m) + ", k = " + std::to_string(c.k);
  check_feature_case({name.c_str(), cube, 1.0, 2, 0, true});
}

INSTANTIATE_TEST_SUITE_P(QuadsPerEdge, PipelineClosedCube,
                         testing::Values(cube_case{2, 6}, cube_case{3, 6}, cube_case{3, 7}, cube_case{3, 12},
                                         cube_case{4, 8}, cube_case{4, 10}, cube_case{6, 12}, cube_case{6, 15}),
                         [](const testing::TestParamInfo<cube_case>& i) {
                           return "m" + std::to_string(i.param.m) + "_k" + std::to_string(i.param.k);
                         });

TEST(PipelineFeatures, OpenCubeEdgesAndCornersAreKept)
{
  tess_test::mesh_with_field open;
  const std::string path =
      tess_test::shared_data_dir().empty() ? "" : tess_test::shared_data_dir() + "/meshes/open_cube.off";
  if (path.empty() || !std::ifstream(path)) GTEST_SKIP() << "open_cube.off of the shared data not found: skipping";
  pelmora::matrix::matrix<double> V;
  pelmora::matrix::matrix<unsigned long> F, FS;
  ASSERT_EQ(tolv::io::mesh_reader::read(path, V, F, FS), 0);
  open.verts.assign(V.begin(), V.end());
  open.faces.assign(F.begin(), F.end());
  open.frames = axis_frames(open.verts, open.faces, 25.0);  // four quads along each edge
  check_feature_case({"open cube", open, 1.0, 1, 1, false});
}

// A small input whose runs take well under a second.
class PipelineOptions : public testing::Test {
 protected:
  void SetUp() override
  {
    tess_test::mesh_with_field m = grid_cube(4);
    m.frames = axis_frames(m.verts, m.faces, 0.5);
    ASSERT_TRUE(tess_test::write_mesh_with_field(m, dir.file("in.obj"), dir.file("in.ff")));
    ASSERT_EQ(tolv::surf_feature::write_feature_lines(dir.file("in.fl"), sharp_edges(m.verts, m.faces)), 0);
    ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.file("q.obj.fl").c_str(), 0755), 0);  // makes "q.obj" unwritable as a ".fl" base
  }
  ptree options() const
  {
    ptree pt;
    pt.put("in_mesh.value", dir.file("in.obj"));
    pt.put("in_ff.value", dir.file("in.ff"));
    pt.put("in_fl.value", dir.file("in.fl"));
    pt.put("scale.value", "1");
    pt.put("out_quad.value", dir.file("out.obj"));
    return pt;
  }
  tess_test::temp_dir dir;
};

TEST_F(PipelineOptions, OptionsAndCodes)
{
  const std::string missing = dir.file("none/x");
  struct row {
    const char* name;
    std::vector<std::pair<std::string, std::string>> set;
    int code;
    std::vector<std::string> present, absent;  // output lines (stdout and stderr)
    std::vector<std::string> written, not_written;
  };
  const std::vector<row> rows = {
      {"defaults",
       {},
       0,
       {"# subdivide mesh with feature", "-- time of refinement", "-- time of post-processing",
        "-- frame lengths kept as given"},
       {},
       {"out.obj", "out.obj.fl"},
       {}},
      // A share given is used even where the default keeps the lengths (feature lines, few quads).
      {"frame scaling asked for",
       {{"conformal_scale", "0.5"}},
       0,
       {"-- frame lengths scaled towards a curl-free field"},
       {},
       {"out.obj"},
       {}},
      {"no refinement",
       {{"is_sub_mesh_with_fl", "0"}},
       0,
       {"-- time of psi"},
       {"# subdivide mesh", "time of refinement"},
       {"out.obj"},
       {}},
      {"refinement flag no number", {{"is_sub_mesh_with_fl", "abc"}}, 0, {"# subdivide mesh with feature"}, {}, {}, {}},
      {"load failure without refinement",
       {{"is_sub_mesh_with_fl", "0"}, {"in_mesh", missing}},
       74,
       {},
       {},
       {},
       {"out.obj"}},
      {"load failure", {{"in_mesh", missing}}, 58, {}, {"# subdivide mesh"}, {}, {"out.obj"}},
      {"refined input written",
       {{"is_output_sub", "1"},
        {"sub_mesh", dir.file("s.obj")},
        {"sub_fl", dir.file("s.fl")},
        {"sub_ff", dir.file("s.ff")}},
       0,
       {},
       {},
       {"s.obj", "s.fl", "s.ff", "out.obj"},
       {}},
      {"sub_mesh unwritable",
       {{"is_output_sub", "1"}, {"sub_mesh", missing}, {"sub_fl", dir.file("s.fl")}, {"sub_ff", dir.file("s.ff")}},
       69,
       {},
       {"# calculate psi"},
       {},
       {"s.fl", "s.ff", "out.obj"}},
      {"sub_fl unwritable",
       {{"is_output_sub", "1"}, {"sub_mesh", dir.file("s.obj")}, {"sub_fl", missing}, {"sub_ff", dir.file("s.ff")}},
       70,
       {},
       {"# calculate psi"},
       {"s.obj"},
       {"s.ff", "out.obj"}},
      {"sub_ff unwritable",
       {{"is_output_sub", "1"}, {"sub_mesh", dir.file("s.obj")}, {"sub_fl", dir.file("s.fl")}, {"sub_ff", missing}},
       71,
       {},
       {"# calculate psi"},
       {"s.obj", "s.fl"},
       {"out.obj"}},
      {"method of another case",
       {{"method", "Full"}},
       0,
       {"# the method type is not right. Now set it as full solving.", "# Now reset the value as PSI_FULL."},
       {},
       {},
       {}},
      {"method user-nonlinear",
       {{"method", "user-nonlinear"}},
       1,
       {"# [ WARNING ] NOT implemented!"},
       {"# calculate psi"},
       {},
       {"out.obj"}},
      // Frames of length 5e-9 on a unit cube measure (sizes are relative to
      // the frame's own): the work they ask for is refused before it starts ...
      {"frames far finer than the mesh",
       {{"scale", "1e-8"}},
       57,
       {"# [ ERROR ] option scale: 1e-08 would need about "},
       {"# subdivide mesh", "Length is too short"},
       {},
       {"out.obj"}},
      {"periodic field", {{"method", "eigen"}, {"smooth_Lp_type", "3"}}, 105, {}, {"-- time of psi"}, {}, {"out.obj"}},
      {"parameterisation",
       {{"is_wave_based", "2"}},
       119,
       {"-- time of psi", "-- [ ERROR ] Please use halfedge energy term!!!"},
       {"-- time of parameterisation"},
       {},
       {"out.obj"}},
      // ... with or without the first refinement.
      {"frames far finer than the mesh, no refinement",
       {{"is_sub_mesh_with_fl", "0"}, {"scale", "1e-6"}},
       57,
       {"# [ ERROR ] option scale: 1e-06 would need about "},
       {"# calculate psi", "Length is too short"},
       {},
       {"out.obj"}},
      // A negative weight of the region's re-optimisation is refused with
      // the options, before the solve that once ran ahead of its failure.
      {"negative re-optimisation weight",
       {{"in_fl", "null"}, {"scale", "0.5"}, {"refine_cons_wei", "-1"}},
       58,
       {"# [ ERROR ] option refine_cons_wei: -1 is negative; a weight must be at least 0."},
       {"-- time of pre-refinement", "# calculate psi"},
       {},
       {"out.obj"}},
      // No input tried reaches 134 (extraction): the negative weight above
      // was the one that did. Nor 145 (post-processing): most of its calls always
      // return 0, its reference is the mesh of step 1, already checked, and the
      // rest guard against an extraction output that is not a manifold quad
      // mesh, which no field, scale or feature set tried has given.
      {"quads unwritable", {{"out_quad", missing}}, 150, {"-- time of post-processing"}, {}, {}, {}},
      {"feature lines unwritable", {{"out_quad", dir.file("q.obj")}}, 154, {}, {}, {"q.obj"}, {}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    for (const char* f : {"out.obj", "out.obj.fl", "q.obj", "s.obj", "s.fl", "s.ff"}) std::remove(dir.file(f).c_str());
    ptree pt = options();
    for (const auto& kv : r.set) pt.put(kv.first + ".value", kv.second);
    const tess_test::captured log = tess_test::capture([&] { return tolv::morse::tessaline(pt); });
    EXPECT_EQ(log.code, r.code) << log.out.substr(log.out.size() > 2000 ? log.out.size() - 2000 : 0) << log.err;
    const std::string text = log.out + log.err;
    for (const std::string& s : r.present) EXPECT_TRUE(contains(text, s)) << s;
    for (const std::string& s : r.absent) EXPECT_FALSE(contains(text, s)) << s;
    for (const std::string& f : r.written) EXPECT_EQ(access(dir.file(f).c_str(), F_OK), 0) << f;
    for (const std::string& f : r.not_written) EXPECT_NE(access(dir.file(f).c_str(), F_OK), 0) << f;
  }
}

TEST_F(PipelineOptions, RefineThresholdThatIsNoNumberIsHalf)
{
  // The run ends at the unwritable frame file, after the refined mesh.
  std::map<std::string, std::string> refined;
  for (const char* thres : {"0.5", "abc", "0.05"}) {
    ptree pt = options();
    pt.put("refine_thres.value", thres);
    pt.put("is_output_sub.value", "1");
    pt.put("sub_mesh.value", dir.file("s.obj"));
    pt.put("sub_fl.value", dir.file("s.fl"));
    pt.put("sub_ff.value", dir.file("none/s.ff"));
    const tess_test::captured log = tess_test::capture([&] { return tolv::morse::tessaline(pt); });
    EXPECT_EQ(log.code, 71) << thres << log.err;
    refined[thres] = tess_test::read_file(dir.file("s.obj"));
  }
  EXPECT_EQ(refined["abc"], refined["0.5"]);
  EXPECT_NE(refined["0.05"], refined["0.5"]);
}

// The refined frames are written as the input gave them, so the sub files
// run again with the same scale: every line of sub_ff is an input frame line.
TEST_F(PipelineOptions, RefinedFramesAreWrittenAsGiven)
{
  ptree pt = options();
  pt.put("scale.value", "3");
  pt.put("method.value", "user-nonlinear");  // ends the run after the sub files
  pt.put("is_output_sub.value", "1");
  pt.put("sub_mesh.value", dir.file("s.obj"));
  pt.put("sub_fl.value", dir.file("s.fl"));
  pt.put("sub_ff.value", dir.file("s.ff"));
  const tess_test::captured log = tess_test::capture([&] { return tolv::morse::tessaline(pt); });
  EXPECT_EQ(log.code, tolv::morse::pipeline_code::options) << log.err;
  std::set<std::string> given;
  std::istringstream in(tess_test::read_file(dir.file("in.ff")));
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) given.insert(line);
  std::istringstream sub(tess_test::read_file(dir.file("s.ff")));
  std::getline(sub, line);
  size_t lines = 0;
  while (std::getline(sub, line)) {
    ++lines;
    EXPECT_TRUE(given.count(line)) << line;
  }
  EXPECT_GT(lines, 0u);
}

TEST_F(PipelineOptions, MissingOutputNameEndsTheRunAfterEveryStage)
{
  ptree pt = options();
  pt.erase("out_quad");
  tess_test::output_capture capture;
  EXPECT_ANY_THROW(tolv::morse::tessaline(pt));
  EXPECT_TRUE(contains(capture.out(), "-- time of post-processing")) << capture.out();
}

// Lost feature lines make one warning line whatever their number, naming each
// line and the vertex where it strays farthest.
TEST(PipelineWarnings, LostLinesMakeOneLine)
{
  const dmat verts = post_test::points({{0, 0, 0.5}, {1, 2, 3}});
  using tolv::morse::lost_line;
  struct row {
    std::vector<lost_line> lost;
    std::string expected;
  };
  const std::vector<row> rows = {
      {{}, ""},
      {{{6, 1, 0.0114}},
       "-- [ WARNING ] feature line 7 of 9 is not kept by the quads: near vertex 1 (1, 2, 3) it lies 0.0114 from the "
       "quads' lines.\n"},
      {{{2, 0, 0.25}, {8, 1, 1.0 / 3}},
       "-- [ WARNING ] 2 of 9 feature lines are not kept by the quads: line 3 near vertex 0 (0, 0, 0.5) it lies 0.25 "
       "from the quads' lines; line 9 near vertex 1 (1, 2, 3) it lies 0.333 from the quads' lines.\n"},
  };
  for (const row& r : rows) {
    std::ostringstream out;
    tolv::morse::passes::warn_lost_lines(out, verts, r.lost, 9);
    EXPECT_EQ(out.str(), r.expected);
    EXPECT_EQ(out.precision(), 6) << "the stream's precision is left as it was";
  }
}

}  // namespace
