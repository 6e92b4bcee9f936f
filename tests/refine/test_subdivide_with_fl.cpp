#include "refine/subdivide_with_fl.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "frame/read_frame.hpp"
#include "frame/write_frame.hpp"
#include "mesh/mesh_reader_tolv.hpp"
#include "mesh/mesh_writer_tolv.hpp"
#include "refine/get_fl_bound_info.hpp"
#include "tests/refine/refine_fixtures.hpp"
#include "tests/support/capture.hpp"
#include "tests/support/test_support.hpp"

namespace {

using namespace tolv::morse;
using refine_test::grid;
using tess_test::contains;
using tolv::dmat;
using tolv::idmat;
using tolv::tri_mesh;

// The 2 x 2 grid (ids j * 3 + i, centre 4) with frames 2.5 x the identity:
// sides measure 0.4, diagonals 0.566; eps 0.5. Every face touches the
// boundary. Counted by hand: the forced diagonals (1, 5) and (3, 7), whose
// ends are both on the boundary, are split first (vertices 9 and 10); then,
// in key order, the diagonals (0, 4) and (4, 8) (vertices 11 and 12); the
// initial entries of (1, 5) and (3, 7) find them split. Medians measure 0.28.
TEST(RefineFeatureRegion, SmallGridCountedByHand)
{
  const grid g(2);
  const auto mesh = g.mesh();
  // (1, 0) lies on the boundary; (0, 8) is no mesh edge and is dropped.
  idmat fl(2, 2);
  fl(0, 0) = 1, fl(1, 0) = 0, fl(0, 1) = 0, fl(1, 1) = 8;
  edge_type_map types;
  vert_set feature_verts, corners;
  tess_test::output_capture cap;
  ASSERT_EQ(get_fl_bound_info(*mesh, fl, {}, types, feature_verts, corners), 0);
  cap.stop();
  EXPECT_TRUE(corners.empty());

  std::vector<double> uv(48, 0.0), verts;
  std::vector<size_t> faces, pairs, parents;
  ASSERT_EQ(refine_feature_region(*mesh, fl, uv, refine_test::scaled_frames(8, 2.5), std::vector<char>(8, 1), types,
                                  feature_verts, corners, verts, faces, pairs, parents, 0.5),
            0);
  const std::vector<double> new_verts = {1.5, 0.5, 0, 0.5, 1.5, 0, 0.5, 0.5, 0, 1.5, 1.5, 0};
  ASSERT_EQ(verts.size(), 3 * 13u);
  EXPECT_EQ(std::vector<double>(verts.begin() + 27, verts.end()), new_verts);
  const std::vector<size_t> expected_faces = {1,  4,  11, 3,  0,  11, 2,  5,  9, 4,  1, 9, 4,  7, 10, 6,
                                              3,  10, 5,  8,  12, 7,  4,  12, 5, 4,  9, 1, 2,  9, 7,  6,
                                              10, 3,  4,  10, 4,  3,  11, 0,  1, 11, 8, 7, 12, 4, 5,  12};
  EXPECT_EQ(faces, expected_faces);
  EXPECT_EQ(parents, (std::vector<size_t>{0, 1, 2, 3, 4, 5, 6, 7, 3, 2, 5, 4, 1, 0, 7, 6}));
  EXPECT_EQ(pairs, (std::vector<size_t>{0, 1}));
  EXPECT_EQ(uv.size(), 6 * 16u);
  // No typed edge was split.
  EXPECT_EQ(types.size(), 8u);
  EXPECT_EQ(feature_verts.size(), 8u);
}

// Frames 0.05 x the identity on the 4 x 4 grid (every edge measures 20 or
// more): the faces around boundary vertices are refined; an edge between two
// inner vertices is never split, so the 8 faces with three inner corners stay.
TEST(SubdivideWithFl, RefinesAroundTheBoundaryOnly)
{
  const grid g(4);
  const auto mesh = g.mesh();
  std::shared_ptr<tri_mesh> out;
  dmat frames = refine_test::scaled_frames(g.faces_num(), 0.05), out_frames;
  for (long f = 0; f < frames.cols(); ++f) frames(1, f) = 0.01 * f;  // tell the faces apart
  idmat out_fl;
  tess_test::output_capture cap;
  ASSERT_EQ(subdivide_with_fl(*mesh, frames, idmat(2, 0), out, out_frames, out_fl, -1), 0);
  EXPECT_TRUE(contains(cap.out(), "-- refine thres : 0.5\n"));
  ASSERT_TRUE(out);
  ASSERT_EQ(out_frames.cols(), long(out->faces_num));
  EXPECT_EQ(out_fl.cols(), 0);
  size_t untouched = 0;
  for (size_t f = 0; f < out->faces_num; ++f) {
    const double area = out->cal_face_area(f);
    EXPECT_GT(area, 0);
    untouched += std::fabs(area - 0.5) < 1e-12;
  }
  EXPECT_EQ(untouched, 8u);
  EXPECT_GT(out->faces_num, g.faces_num());
  // Each output face keeps the frame of the face it lies in.
  for (size_t f = 0; f < out->faces_num; ++f) {
    double c[3];
    out->cal_face_center(f, c);
    const size_t i = size_t(c[0]), j = size_t(c[1]);
    const double fx = c[0] - i, fy = c[1] - j;
    const size_t parent = 2 * (j * 4 + i) + (fy > fx ? 1 : 0);
    EXPECT_EQ(out_frames(1, f), frames(1, parent)) << f;
  }
}

TEST(SubdivideWithFl, ClosedMeshWithoutFeaturesIsUnchanged)
{
  const std::vector<double> v = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
  const std::vector<size_t> f = {0, 2, 1, 0, 1, 3, 1, 2, 3, 0, 3, 2};
  const auto mesh = tolv::mesh::create_mesh_with_vec<tri_mesh>(v, f, 3);
  std::shared_ptr<tri_mesh> out;
  dmat out_frames;
  idmat out_fl;
  const dmat frames = refine_test::constant_frames(4, {0.01, 0, 0, 0, 0.01, 0.001});
  ASSERT_EQ(subdivide_with_fl(*mesh, frames, idmat(2, 0), out, out_frames, out_fl, 0.5), 0);
  EXPECT_EQ(std::vector<double>(out->verts->begin(), out->verts->end()), v);
  EXPECT_EQ(std::vector<size_t>(out->faces->begin(), out->faces->end()), f);
  EXPECT_EQ(std::vector<double>(out_frames.begin(), out_frames.end()),
            std::vector<double>(frames.begin(), frames.end()));
}

TEST(SubdivideWithFl, FailureCodes)
{
  const grid g(1);
  const auto mesh = g.mesh();
  dmat parallel = refine_test::constant_frames(2, {1, 0, 0, 2, 0, 0});
  struct row {
    const char* what;
    dmat frames;
    double thres;
    int code;
  };
  const std::vector<row> rows = {
      {"threshold 0", refine_test::scaled_frames(2, 1.0), 0.0, tolv::morse::near_feature_code::refinement},
      {"threshold NaN", refine_test::scaled_frames(2, 1.0), std::nan(""), tolv::morse::near_feature_code::refinement},
      {"parallel frames on a flagged face", parallel, 0.5, tolv::morse::near_feature_code::refinement},
      {"one frame short", refine_test::scaled_frames(1, 1.0), 0.5, tolv::morse::near_feature_code::refinement},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    std::shared_ptr<tri_mesh> out;
    dmat out_frames;
    idmat out_fl;
    tess_test::output_capture cap;
    EXPECT_EQ(subdivide_with_fl(*mesh, r.frames, idmat(2, 0), out, out_frames, out_fl, r.thres), r.code);
    EXPECT_NE(cap.err(), "");
    EXPECT_FALSE(out);
  }
}

// ---- The program ----------------------------------------------------------

// Input files of the 3 x 3 grid with frames 2 x the identity: a feature line
// along the middle row y = 1 from x = 0 to x = 3.
struct program_inputs {
  tess_test::temp_dir dir;
  grid g{3};
  std::string mesh = dir.file("grid.off"), ff = dir.file("grid.ff"), fl = dir.file("grid.fl");

  program_inputs(double a = 2.0)
  {
    const dmat V = refine_test::columns(g.verts, 3);
    const idmat F = refine_test::columns(g.faces, 3);
    EXPECT_EQ(tolv::io::mesh_writer::write(mesh, V, F, 3), 0);
    EXPECT_EQ(tolv::surf_frame::write_face_frame(ff, refine_test::scaled_frames(g.faces_num(), a), 4), 0);
    tess_test::write_file(fl, "1\n4\n4 5 6 7\n");
  }
  std::vector<std::string> args(const std::vector<std::string>& extra) const
  {
    std::vector<std::string> a = {"prog=subdivide_with_near_fl",
                                  "in_mesh=" + mesh,
                                  "in_ff=" + ff,
                                  "in_fl=" + fl,
                                  "scale=1",
                                  "out_mesh=" + dir.file("out.obj"),
                                  "out_ff=" + dir.file("out.ff"),
                                  "out_fl=" + dir.file("out.fl")};
    a.insert(a.end(), extra.begin(), extra.end());
    return a;
  }
};

tess_test::command_result run_program(const std::vector<std::string>& args)
{
  return tess_test::run_command(tess_test::build_path("shell/tessaline"), args);
}

// The program function called in-process with the options name=value, so
// that its own code is seen (main turns every failure into status 1).
tess_test::captured call_program(const std::vector<std::string>& args)
{
  boost::property_tree::ptree pt;
  for (const std::string& a : args) {
    const size_t eq = a.find('=');
    pt.put(a.substr(0, eq) + ".value", a.substr(eq + 1));
  }
  return tess_test::capture([&] { return subdivide_mesh_with_near_feature(pt); });
}

TEST(SubdivideWithNearFlProgram, FailureCodes)
{
  const program_inputs in;
  const std::string bad_ff = in.dir.file("bad.ff"), sym2_ff = in.dir.file("sym2.ff"),
                    short_ff = in.dir.file("short.ff");
  tess_test::write_file(bad_ff, "18 4\n1 0 0\n");
  std::string sym2 = "18 2\n";
  for (int f = 0; f < 18; ++f) sym2 += "2 0 0\n0 2 0\n";
  tess_test::write_file(sym2_ff, sym2);
  EXPECT_EQ(tolv::surf_frame::write_face_frame(short_ff, refine_test::scaled_frames(17, 2.0), 4), 0);
  tess_test::write_file(in.dir.file("far.fl"), "1\n2\n15 16\n");
  const std::string parallel_ff = in.dir.file("parallel.ff");
  EXPECT_EQ(tolv::surf_frame::write_face_frame(parallel_ff, refine_test::constant_frames(18, {1, 0, 0, 1, 0, 0}), 4),
            0);
  struct row {
    const char* what;
    std::vector<std::string> extra;
    int code;
    std::string message;
  };
  const std::vector<row> rows = {
      {"unreadable feature lines",
       {"in_fl=" + in.dir.file("none.fl")},
       tolv::morse::near_feature_code::feature_lines,
       "# [ ERROR ] in_fl: cannot open "},
      {"feature lines naming a vertex the mesh lacks",
       {"in_fl=" + in.dir.file("far.fl")},
       tolv::morse::near_feature_code::feature_lines,
       "vertex id 16"},
      {"unreadable mesh",
       {"in_mesh=" + in.dir.file("none.off")},
       tolv::morse::near_feature_code::mesh,
       "# [ ERROR ] in_mesh: cannot open "},
      {"unreadable frames", {"in_ff=" + bad_ff}, tolv::morse::near_feature_code::frames, ""},
      {"n_sym not 4", {"in_ff=" + sym2_ff}, tolv::morse::near_feature_code::frames, "has symmetry 2"},
      {"a frame count other than the face count",
       {"in_ff=" + short_ff},
       tolv::morse::near_feature_code::frames,
       "Input frame field is not compatible with mesh: " + short_ff + " holds 17 face frames, "},
      {"scale 0, refused before any file is read",
       {"scale=0", "in_mesh=" + in.dir.file("none.off")},
       1,
       "-- [ ERROR ] scale is so small: 0"},
      {"parallel frames on a flagged face",
       {"in_ff=" + parallel_ff},
       tolv::morse::near_feature_code::program_refinement,
       "-- [ ERROR ] Length is too short."},
      {"refine_thres 0",
       {"refine_thres=0"},
       tolv::morse::near_feature_code::program_refinement,
       "eps must be positive and finite: 0"},
      {"original frames without out_ori_ff",
       {"in_ori_ff=" + in.ff},
       1,
       "-- [ ERROR ] do not give the out ori-ff name."},
      {"unwritable out_ori_ff",
       {"in_ori_ff=" + in.ff, "out_ori_ff=/dev/full"},
       tolv::morse::near_feature_code::write_second_frames,
       ""},
      {"original frames of another mesh",
       {"in_ori_ff=" + short_ff},
       tolv::morse::near_feature_code::second_frames,
       "holds 17 frames for "},
      {"unwritable out_mesh",
       {"out_mesh=" + in.dir.file("no/such/dir.obj")},
       tolv::morse::near_feature_code::write_mesh,
       ""},
      {"unwritable out_ff", {"out_ff=/dev/full"}, tolv::morse::near_feature_code::write_frames, ""},
      {"unwritable out_fl", {"out_fl=/dev/full"}, tolv::morse::near_feature_code::write_feature_lines, ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    std::remove(in.dir.file("out.obj").c_str());
    const auto res = call_program(in.args(r.extra));
    EXPECT_EQ(res.code, r.code);
    EXPECT_TRUE(contains(res.err, r.message)) << res.err;
    // Nothing is written before the refinement has succeeded and the
    // original frames have a name.
    const bool writes_mesh = r.code == tolv::morse::near_feature_code::write_frames ||
                             r.code == tolv::morse::near_feature_code::write_feature_lines;
    EXPECT_EQ(tess_test::read_file(in.dir.file("out.obj")).empty(), !writes_mesh);
  }
}

TEST(SubdivideWithNearFlProgram, OptionsAndWrittenFiles)
{
  const program_inputs in;
  auto faces_written = [&](const std::vector<std::string>& extra) {
    const auto res = run_program(in.args(extra));
    EXPECT_EQ(res.status, 0) << res.err;
    return tess_test::read_file(in.dir.file("out.obj"));
  };
  const std::string plain = faces_written({});
  EXPECT_EQ(faces_written({"refine_thres=-1"}), plain);
  EXPECT_EQ(faces_written({"refine_thres=abc"}), plain);
  // Doubling the scale halves every length: as if the threshold were doubled.
  EXPECT_EQ(faces_written({"scale=2", "refine_thres=0.25"}), plain);
  EXPECT_NE(faces_written({"scale=2"}), plain);

  // The written frames: one per face, each its input face's, to the rounding
  // of multiplying and dividing by the scale.
  faces_written({"scale=3", "in_ori_ff=" + in.ff, "out_ori_ff=" + in.dir.file("ori.ff")});
  const auto out_mesh = tolv::mesh::create_mesh<tri_mesh>(in.dir.file("out.obj"));
  ASSERT_TRUE(out_mesh);
  EXPECT_GT(out_mesh->faces_num, in.g.faces_num());
  for (const char* name : {"out.ff", "ori.ff"}) {
    dmat frames;
    size_t n_sym = 0;
    ASSERT_EQ(tolv::surf_frame::read_vector_field_frame(in.dir.file(name), frames, n_sym), 0);
    EXPECT_EQ(n_sym, 4u);
    ASSERT_EQ(size_t(frames.cols()), out_mesh->faces_num);
    for (long f = 0; f < frames.cols(); ++f) {
      EXPECT_NEAR(frames(0, f), 2.0, 1e-14);
      EXPECT_NEAR(frames(4, f), 2.0, 1e-14);
    }
  }
  // The feature line keeps its ends and its length, split at midpoints.
  const std::string fl = tess_test::read_file(in.dir.file("out.fl"));
  EXPECT_EQ(fl.substr(0, 2), "1\n");
  EXPECT_TRUE(contains(fl, "\n4 ")) << fl;
  EXPECT_TRUE(contains(fl, " 7\n")) << fl;

  // An original frame file that is named but cannot be read ends the run.
  const auto res = run_program(in.args({"in_ori_ff=" + in.dir.file("missing.ff")}));
  EXPECT_EQ(res.status, 1);
  EXPECT_TRUE(contains(res.err, "Can not open file: " + in.dir.file("missing.ff") + "\n")) << res.err;
}

}  // namespace
