/*
 * Tests the local_reconstruction_and_packing program, which reads a mesh, its frame field and a
 * (u, v) per vertex. It writes a fitted frame file and a flat cut mesh, with the packed frames in
 * a file named after the cut mesh plus ".ff". program_files gives each run a temporary folder and
 * a property tree naming the five files; its run() captures the program's streams and exit code. A
 * jittered planar grid checks exact results through the built executable, and a table of broken
 * inputs checks exit codes, error text and which outputs survive. Solved fields on real meshes
 * check the packed chart's invariants.
 */
#include <gtest/gtest.h>

#include <boost/property_tree/ptree.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "frame/quad_rot.hpp"
#include "frame/read_frame.hpp"
#include "matrix/matrix_file.hpp"
#include "mesh/mesh_reader_tolv.hpp"
#include "param/local_reconstruction.hpp"
#include "param/local_reconstruction_and_packing.hpp"
#include "tests/param/param_fixtures.hpp"
#include "tests/support/solved_field.hpp"
#include "tests/support/test_support.hpp"

namespace {

using namespace param_test;
namespace mo = tolv::morse;
using boost::property_tree::ptree;

// Every path lives in the temporary dir, so each run starts from fresh files; scale is not put
// here, and tests that need it add scale.value themselves.
struct program_files {
  tess_test::temp_dir dir;
  ptree pt;
  program_files()
  {
    pt.put("in_mesh.value", dir.file("mesh.off"));
    pt.put("in_ff.value", dir.file("mesh.ff"));
    pt.put("in_uv.value", dir.file("uv.txt"));
    pt.put("out_ff.value", dir.file("fit.ff"));
    // The packed frames go to this path with ".ff" appended (cut.obj.ff), which the tests read and
    // count among the written files.
    pt.put("out_cutmesh.value", dir.file("cut.obj"));
  }
  tess_test::captured run()
  {
    // Calls the program's function in-process, so the captured code is its return value.
    return tess_test::capture([&] { return mo::local_reconstruction_and_packing(pt); });
  }
};

// A jittered planar grid whose frame file has length 0.25 and whose uv is
// exact for the frames at scale 2 (length 0.5).
void write_grid(const std::string& mesh_path, const std::string& ff_path, const std::string& uv_path)
{
  // 4 x 3 squares give 5 x 4 = 20 vertices and 24 faces, the counts the tests below expect.
  tess_test::mesh_with_field m = tess_test::planar_grid_arrays(4, 3, 0.3, 0.15);
  tess_test::lcg rng(5);
  // Frames and uv at scale 0.5 with every face's turn 0; halving the frames then leaves the uv
  // matching frames of twice their length, so scale=2 fits them exactly.
  param_run exact = exact_planar(m.mesh(), 0.5, std::vector<size_t>(m.nf(), 0), true, rng);
  m.frames = exact.frames;
  for (double& x : m.frames) x *= 0.5;
  ASSERT_TRUE(tess_test::write_mesh_with_field(m, mesh_path, ff_path));
  // write_matrix returns 0 on success; a fatal assertion inside this void helper ends only the
  // helper, not the calling test.
  ASSERT_EQ(tolv::io::write_matrix(uv_path, exact.uv), 0);
}

// A read failure is only a non-fatal expectation here, so the callers' size assertions are what
// stop the test.
dmat read_frames(const std::string& path)
{
  dmat F;
  size_t n_sym = 0;
  EXPECT_EQ(tolv::surf_frame::read_vector_field_frame(path, F, n_sym), 0) << path;
  return F;
}

// Runs the built tools executable with scale=2, then checks the order of its log and the three
// output files.
TEST(LocalReconstructionAndPacking, ExactGridThroughTheTools)
{
  program_files p;
  write_grid(p.dir.file("mesh.off"), p.dir.file("mesh.ff"), p.dir.file("uv.txt"));
  const auto r = tess_test::run_command(tess_test::build_path("shell/tessaline-tools"),
                                        {"prog=local_reconstruction_and_packing", "in_mesh=" + p.dir.file("mesh.off"),
                                         "in_ff=" + p.dir.file("mesh.ff"), "in_uv=" + p.dir.file("uv.txt"), "scale=2",
                                         "out_ff=" + p.dir.file("fit.ff"), "out_cutmesh=" + p.dir.file("cut.obj")});
  ASSERT_EQ(r.status, 0) << r.err;
  const size_t write_cut = r.out.find("-- write cut mesh into file: " + p.dir.file("cut.obj") + "\n");
  const size_t align = r.out.find("-- align ff, scale: 2\n");
  // Asserting that write_cut was found keeps the comparisons meaningful: npos is the largest
  // size_t, so any found position would be below it.
  ASSERT_NE(write_cut, std::string::npos) << r.out;
  EXPECT_LT(r.out.find("-- frame num: 24"), write_cut);
  EXPECT_LT(write_cut, align);
  EXPECT_NE(r.out.find("-- frame num: 24", align), std::string::npos);
  // A single exact chart has no seam edges.
  EXPECT_TRUE(tess_test::contains(r.out, "-- The edge with seam number: 0\n"));

  const dmat input = read_frames(p.dir.file("mesh.ff"));
  const dmat fit = read_frames(p.dir.file("fit.ff"));
  const dmat packed = read_frames(p.dir.file("cut.obj.ff"));
  // The fit and the packed frames keep one frame per face, so their sizes match the input's.
  ASSERT_EQ(fit.size(), input.size());
  ASSERT_EQ(packed.size(), input.size());
  // The OFF file keeps 10 digits of the positions and the text uv 15.
  for (long i = 0; i < input.size(); ++i) {
    EXPECT_NEAR(fit(i), 2 * input(i), 1e-9);  // the fit's frames are not divided by the scale
    // All grid faces use turn 0 in write_grid, so no packed frame is turned and each must equal
    // the input up to rounding.
    EXPECT_NEAR(packed(i), input(i), 1e-12);
  }
  pelmora::matrix::matrix<double> V;
  pelmora::matrix::matrix<size_t> F, FS;
  // capture hides the reader's log; code 0 means the cut mesh was read.
  ASSERT_EQ(tess_test::capture([&] { return tolv::io::mesh_reader::read(p.dir.file("cut.obj"), V, F, FS); }).code, 0);
  EXPECT_EQ(V.cols(), 24 + 2);  // one chart: 3 + one per further face
  EXPECT_EQ(F.size(), 3 * 24);
  // The cut mesh is flat: every cut vertex has a third coordinate of exactly 0.
  for (long c = 0; c < V.cols(); ++c) EXPECT_EQ(V(2, c), 0.0);
}

// Each case prepares files, runs the program in-process, and checks the exit code, a piece of the
// error stream, and exactly which of four output files exist afterwards.
TEST(LocalReconstructionAndPacking, Failures)
{
  struct fcase {
    const char* name;
    std::function<void(program_files&)> prepare;
    int code;
    const char* err;                   // part of the error stream
    std::vector<const char*> written;  // files that exist afterwards
  };
  // Runs the case-specific change after the good grid and scale 2 are in place, so it can
  // overwrite either.
  auto on_grid = [](std::function<void(program_files&)> more) {
    return [more](program_files& p) {
      write_grid(p.dir.file("mesh.off"), p.dir.file("mesh.ff"), p.dir.file("uv.txt"));
      // Scale 2 matches write_grid, whose uv is exact at that scale.
      p.pt.put("scale.value", 2);
      more(p);
    };
  };
  // Leaves the folder empty, so the mesh path points at no file.
  auto nothing = [](program_files&) {};
  // A mesh file with its frames and a uv of the right shape.
  auto on_mesh = [](tess_test::mesh_with_field m) {
    return [m](program_files& p) {
      ASSERT_TRUE(tess_test::write_mesh_with_field(m, p.dir.file("mesh.off"), p.dir.file("mesh.ff")));
      // An all-zero uv of 2 x nv passes the shape check, so the failure must come from the mesh
      // itself.
      ASSERT_EQ(tolv::io::write_matrix(p.dir.file("uv.txt"), dmat(2, long(m.nv()))), 0);
    };
  };
  // Two triangles on four vertices, then a fifth vertex (index 4) that no face uses; its frames
  // are 6 x 2, one column per face, each face's first direction along x and second along y.
  tess_test::mesh_with_field loose = tess_test::planar_grid_arrays(1, 1, 0.25);
  loose.verts.insert(loose.verts.end(), {5, 5, 0});
  loose.frames = dmat(6, 2);
  loose.frames(0, 0) = loose.frames(4, 0) = loose.frames(0, 1) = loose.frames(4, 1) = 1;

  // The 4 x 3 grid has 20 vertices, so the 2 x 19 uv is one column short. The last two cases show
  // that outputs written before the failing step remain: fit.ff before the cut mesh, and cut.obj
  // before its frame file, which a folder at cut.obj.ff blocks.
  const std::vector<fcase> cases = {
      {"scale below 1e-8",
       on_grid([](program_files& p) { p.pt.put("scale.value", 1e-9); }),
       1,
       "-- [ ERROR ] scale is so small: 1e-09\n",
       {}},
      {"no mesh file", nothing, 1, "# [ ERROR ] in_mesh: cannot open ", {}},
      {"no uv file",
       on_grid([](program_files& p) { std::filesystem::remove(p.dir.file("uv.txt")); }),
       2068,
       "# [ ERROR ] read matrix error: can not open file: ",
       {}},
      {"uv of the wrong shape",
       on_grid([](program_files& p) { ASSERT_EQ(tolv::io::write_matrix(p.dir.file("uv.txt"), dmat(2, 19)), 0); }),
       2068,
       "uv.txt holds a 2 x 19 matrix, not 2 x 20.\n",
       {}},
      {"a vertex in no face", on_mesh(loose), 2073, "vertex 4 is in no face", {}},
      {"two closed fans at one vertex",
       on_mesh(tess_test::two_tetrahedra_at_a_vertex()),
       2073,
       "several closed fans",
       {}},
      {"out_ff unwritable",
       on_grid([](program_files& p) { p.pt.put("out_ff.value", p.dir.file("no/fit.ff")); }),
       2075,
       "Can not open file",
       {}},
      {"cut mesh of an unsupported suffix",
       on_grid([](program_files& p) { p.pt.put("out_cutmesh.value", p.dir.file("cut.xyz")); }),
       2087,
       "",
       {"fit.ff"}},
      {"packed frames unwritable",
       on_grid([](program_files& p) { std::filesystem::create_directory(p.dir.file("cut.obj.ff")); }),
       2095,
       "Can not open file",
       {"fit.ff", "cut.obj"}},
  };
  for (const fcase& c : cases) {
    SCOPED_TRACE(c.name);
    program_files p;
    c.prepare(p);
    const auto log = p.run();
    // Printing the error stream on failure shows which check the program actually hit.
    EXPECT_EQ(log.code, c.code) << log.err;
    EXPECT_TRUE(tess_test::contains(log.err, c.err)) << log.err;
    // Checks both ways: a listed file must exist and an unlisted one must not, including the
    // unsupported cut.xyz and its frame file.
    for (const char* name : {"fit.ff", "cut.obj", "cut.xyz", "cut.xyz.ff"}) {
      const bool expected = std::find_if(c.written.begin(), c.written.end(),
                                         [&](const char* w) { return std::string(w) == name; }) != c.written.end();
      EXPECT_EQ(std::filesystem::is_regular_file(p.dir.file(name)), expected) << name;
    }
    if (std::string(c.name) == "scale below 1e-8") {
      EXPECT_FALSE(tess_test::contains(log.out, "-- scale :"));  // refused before loading
    }
  }
}

// The periodic field solved on real meshes, its (u, v) passed as text.
class LocalReconstructionAndPackingReal : public testing::TestWithParam<tess_test::field_pair> {};

// Solves the periodic field, writes its uv as text, and runs the program on the real mesh and
// frame files with scale 2; the outputs keep the default paths of program_files.
TEST_P(LocalReconstructionAndPackingReal, PacksTheBiggestSeamlessGroup)
{
  TESS_REQUIRE_FIELD_PAIR(GetParam(), mesh_file, ff_file);
  tess_test::solved_field s;
  const auto solved = tess_test::solve_field(mesh_file, ff_file, s);
  ASSERT_EQ(solved.code, 0) << solved.err;
  program_files p;
  ASSERT_EQ(tolv::io::write_matrix(p.dir.file("uv.txt"), s.uv), 0);
  p.pt.put("in_mesh.value", mesh_file);
  p.pt.put("in_ff.value", ff_file);
  p.pt.put("scale.value", 2);
  const auto log = p.run();
  ASSERT_EQ(log.code, 0) << log.err;
  const size_t nf = s.mesh->faces_num;
  const std::string frames_line = "-- frame num: " + std::to_string(nf);
  const size_t write_cut = log.out.find("-- write cut mesh into file: ");
  ASSERT_NE(write_cut, std::string::npos);
  // The frame count appears before the cut mesh is written and again after it.
  EXPECT_LT(log.out.find(frames_line), write_cut);
  EXPECT_NE(log.out.find(frames_line, write_cut), std::string::npos);

  // The packed frames have the input's lengths (turned, so per face the two
  // lengths may exchange).
  const dmat input = read_frames(ff_file), packed = read_frames(p.dir.file("cut.obj.ff"));
  ASSERT_EQ(packed.size(), input.size());
  // Returns a face's two direction lengths sorted, from its column of six doubles, so a quarter
  // turn that swaps them still compares equal.
  auto lengths = [](const dmat& F, size_t f) {
    const double* d = F.data() + 6 * f;
    double a = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]),
           b = std::sqrt(d[3] * d[3] + d[4] * d[4] + d[5] * d[5]);
    return std::make_pair(std::min(a, b), std::max(a, b));
  };
  for (size_t f = 0; f < nf; ++f) {
    // The tolerance is relative to the longer direction, so meshes of any size are held to the
    // same precision.
    EXPECT_NEAR(lengths(packed, f).first, lengths(input, f).first, 1e-9 * lengths(input, f).second) << f;
    EXPECT_NEAR(lengths(packed, f).second, lengths(input, f).second, 1e-9 * lengths(input, f).second) << f;
  }

  pelmora::matrix::matrix<double> V;
  pelmora::matrix::matrix<size_t> F, FS;
  ASSERT_EQ(tess_test::capture([&] { return tolv::io::mesh_reader::read(p.dir.file("cut.obj"), V, F, FS); }).code, 0);
  ASSERT_EQ(F.size(), long(3 * nf));
  const size_t nc = size_t(V.cols());
  for (size_t c = 0; c < nc; ++c) EXPECT_EQ(V(2, c), 0.0);
  EXPECT_TRUE(tess_test::contains(log.out, "-- cut mesh verts: " + std::to_string(nc) + "\n"));

  // Faces outside the biggest group are (0, 0, 0); the placed faces form a
  // tree of nc - 2 faces.
  std::vector<char> placed(nf, 0);
  size_t n_placed = 0;
  for (size_t f = 0; f < nf; ++f) {
    // A face counts as placed when any of its cut indices is nonzero; the start face holds 0, 1, 2
    // and so is placed, and only faces left at (0, 0, 0) are outside.
    placed[f] = F(3 * f) != 0 || F(3 * f + 1) != 0 || F(3 * f + 2) != 0;
    n_placed += placed[f];
  }
  // The first placed face makes 3 cut vertices and each further one adds 1, so n placed faces give
  // n + 2 vertices, as 24 faces gave 26 on the grid.
  EXPECT_EQ(n_placed, nc - 2);
  std::printf("-- %s: %zu of %zu faces packed, %zu cut vertices\n", GetParam().first, n_placed, nf, nc);

  // The cut vertices of one mesh vertex differ by a quarter turn and an
  // integer translation.
  std::vector<size_t> first(s.mesh->verts_num, tolv::mesh::INVALID_ID);
  size_t bad = 0;
  // The first corner seen for a mesh vertex is the reference; each later copy must equal it turned
  // by some k quarter turns plus whole numbers in u and v, within 1e-9.
  for (size_t i = 0; i < 3 * nf; ++i) {
    if (!placed[i / 3]) continue;
    const size_t v = (*s.mesh->faces)(i), c = F(i);
    if (first[v] == tolv::mesh::INVALID_ID) {
      first[v] = c;
      continue;
    }
    const double* a = &V(0, first[v]);
    const double* b = &V(0, c);
    bool related = false;
    for (size_t k = 0; k < 4 && !related; ++k) {
      double ra[2];
      tess_test::turn2(k, a, ra);
      const double du = b[0] - ra[0], dv = b[1] - ra[1];
      related = std::fabs(du - std::round(du)) <= 1e-9 && std::fabs(dv - std::round(dv)) <= 1e-9;
    }
    bad += !related;
  }
  EXPECT_EQ(bad, 0u);

  // No packed face changes the sign of its local chart area.
  dmat local_uv, param_ff, sing_flag;
  // Matches the fit's frames, which are the input's times the scale, so local_uv is the chart the
  // packing worked from.
  dmat ff = s.ff;
  for (double& x : ff) x *= 2;
  ASSERT_EQ(tess_test::capture([&] {
              return mo::local_reconstruction(p.pt, *s.mesh, s.fl, ff, s.uv, local_uv, param_ff, sing_flag);
            }).code,
            0);
  // Twice the signed area of a 2D triangle, positive when its corners run counter-clockwise.
  auto area = [](const double* p0, const double* p1, const double* p2) {
    return (p1[0] - p0[0]) * (p2[1] - p0[1]) - (p1[1] - p0[1]) * (p2[0] - p0[0]);
  };
  size_t flipped = 0;
  for (size_t f = 0; f < nf; ++f) {
    if (!placed[f]) continue;
    const double local = area(&local_uv(0, 3 * f), &local_uv(0, 3 * f + 1), &local_uv(0, 3 * f + 2));
    const double packed_area = area(&V(0, F(3 * f)), &V(0, F(3 * f + 1)), &V(0, F(3 * f + 2)));
    // A face is flipped when exactly one of the two areas is positive; a zero area counts as
    // non-positive on both sides.
    flipped += (local > 0) != (packed_area > 0);
  }
  EXPECT_EQ(flipped, 0u);
}

// Each pair is a mesh and its frame file; the test names come from field_pair_name.
const std::vector<tess_test::field_pair> real_pairs = {
    {"bumpy.off", "bumpy.ff"}, {"vase.off", "vase.ff"}, {"torus.obj", "torus.ff"}, {"dragon.off", "dragon.ff"}};
INSTANTIATE_TEST_SUITE_P(SharedFields, LocalReconstructionAndPackingReal, testing::ValuesIn(real_pairs),
                         [](const auto& info) { return tess_test::field_pair_name(info.param); });

}  // namespace
