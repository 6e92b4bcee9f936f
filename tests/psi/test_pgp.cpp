// Periodic global parameterisation: the two-angle encoding, its translations
// and quarter turns, the edge rotations, the solve on a planar grid and the
// program with its output files.
#include <gtest/gtest.h>

#include <boost/property_tree/ptree.hpp>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "frame/read_frame.hpp"
#include "matrix/matrix_file.hpp"
#include "psi/msc_rot.hpp"
#include "psi/pgp.hpp"
#include "psi_fixtures.hpp"
#include "psi_simple_fixtures.hpp"
#include "tests/support/test_support.hpp"

namespace {

using boost::property_tree::ptree;
using tess_test::temp_dir;
using tolv::dmat;
namespace morse = tolv::morse;

bool exists(const std::string& path) { return std::ifstream(path).good(); }

// M x for a 4 x 4 column-major M.
std::vector<double> times(const dmat& M, const dmat& x)
{
  std::vector<double> y(4, 0.0);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) y[r] += M(r, c) * x(c);
  return y;
}

void expect_near4(const std::vector<double>& a, const dmat& b, double tol)
{
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(a[k], b(k), tol) << "component " << k;
}

// ---------------------------------------------------------------------------
// Encoding: a translation moves the parameter, a quarter turn turns it, and
// the turn table is closed under transposition.
TEST(PgpEncoding, TranslationMovesTheParameter)
{
  const double cases[][4] = {{0.3, -0.7, 0.25, 1.5}, {0, 0, 1, 1}, {-1.2, 0.4, -0.4, 2.9}};
  for (const auto& c : cases) {
    dmat T, x, y;
    morse::pgp_cscs_rot(c[2], c[3], T);
    morse::pgp_cscs(c[0], c[1], x);
    morse::pgp_cscs(c[0] + c[2], c[1] + c[3], y);
    expect_near4(times(T, x), y, 1e-14);
  }
}

TEST(PgpEncoding, QuarterTurns)
{
  dmat A, x, y;
  ASSERT_EQ(morse::pgp_align_rot(1, A), 0);
  morse::pgp_cscs(0.25, 0.5, x);
  morse::pgp_cscs(-0.5, 0.25, y);
  expect_near4(times(A, x), y, 1e-15);

  // Entry k turns (u, v) by k quarter turns: (-v, u), (-u, -v), (v, -u).
  const double u = 0.3, v = -0.45;
  const double turned[4][2] = {{u, v}, {-v, u}, {-u, -v}, {v, -u}};
  for (size_t k = 0; k < 4; ++k) {
    ASSERT_EQ(morse::pgp_align_rot(k, A), 0);
    morse::pgp_cscs(u, v, x);
    morse::pgp_cscs(turned[k][0], turned[k][1], y);
    expect_near4(times(A, x), y, 1e-15);
    dmat B;
    morse::pgp_align_rot((4 - k) % 4, B);
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) EXPECT_EQ(A(r, c), B(c, r)) << "k " << k;
  }

  dmat M(2, 2);
  M(0, 0) = 7;
  tess_test::output_capture cap;
  EXPECT_EQ(morse::pgp_align_rot(4, M), morse::pgp_build_code::align_type);
  EXPECT_EQ(cap.err(), "-- not right rotation type! 4\n");
  EXPECT_EQ(M.rows(), 2);
  EXPECT_EQ(M(0, 0), 7);
}

TEST(PgpEncoding, ToUv)
{
  dmat X(4, 3), uv;
  const double cols[3][4] = {{1, 0, -1, 0}, {2, 0, 0, 2}, {0, -3, 0.5, 0.5}};
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 4; ++k) X(k, i) = cols[i][k];
  ASSERT_EQ(morse::multi_pgp_to_uv(X, uv), 0);
  ASSERT_EQ(uv.rows(), 2);
  ASSERT_EQ(uv.cols(), 3);
  const double expected[3][2] = {{0, 1}, {0, 0.5}, {-0.5, 0.25}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(uv(0, i), expected[i][0], 1e-15);
    EXPECT_NEAR(uv(1, i), expected[i][1], 1e-15);
  }

  // A matrix that is not 4 x n is refused, uv untouched.
  dmat three(3, 2);
  tess_test::output_capture cap;
  EXPECT_EQ(morse::multi_pgp_to_uv(three, uv), morse::pgp_build_code::field_rows);
  EXPECT_FALSE(cap.err().empty());
  EXPECT_EQ(uv.cols(), 3);
}

TEST(PgpOutputStem, FromTheFileNamePartOnly)
{
  const char* cases[][2] = {
      {"out/res.uv", "out/res"},
      {"result", "result"},
      {"run.1/result", "run.1/result"},
      {"run.1/result.uv", "run.1/result"},
      {"a.b.c", "a.b"},
      {"dir/.uv", "dir/.uv"},
      {"/tmp/x.y/z", "/tmp/x.y/z"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(morse::output_stem(c[0]), c[1]) << c[0];
}

// ---------------------------------------------------------------------------
// Edge rotations on two triangles (0, 1, 2) and (1, 3, 2): the offset runs
// from the smaller to the larger vertex; a reference half-edge that runs the
// other way has its offset negated; the turns of both ends in the reference
// face wrap the translation.
TEST(PgpEdgeRotations, OffsetDirectionAndTurns)
{
  auto mesh = psi_test::make_mesh({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}, {0, 1, 2, 1, 3, 2});
  ASSERT_TRUE(mesh);
  const size_t ne = mesh->edges_num;
  dmat duv(2, long(ne));
  for (size_t e = 0; e < ne; ++e) {
    duv(0, e) = 0.1 * (e + 1);
    duv(1, e) = -0.05 * (e + 2);
  }
  // Turns of vertex v in face f: none, by vertex, by vertex and face.
  const size_t turn_rules[3][2] = {{0, 0}, {1, 0}, {1, 2}};
  for (bool reversed : {false, true})
    for (const auto& rule : turn_rules) {
      SCOPED_TRACE(std::string(reversed ? "reversed" : "forward") + " rule " + std::to_string(rule[0]) + " " +
                   std::to_string(rule[1]));
      std::vector<size_t> ref(ne);
      morse::vert_face_align vf_ref;
      for (size_t f = 0; f < mesh->faces_num; ++f)
        for (size_t c = 0; c < 3; ++c) {
          const size_t v = (*mesh->faces)(3 * f + c);
          vf_ref[{v, f}] = (rule[0] * v + rule[1] * f + rule[1]) % 4;
        }
      for (size_t e = 0; e < ne; ++e) {
        // Half-edge 2e runs to the larger vertex; take the side with a face
        // in the wanted direction when there is one.
        size_t b = reversed ? 2 * e + 1 : 2 * e;
        if (mesh->halfedge_face[b] == tolv::mesh::INVALID_ID) b ^= 1;
        ref[e] = b;
      }
      dmat R;
      ASSERT_EQ(morse::build_pgp_edges_rot(*mesh, duv, ref, vf_ref, R), 0);
      ASSERT_EQ(R.rows(), 16);
      ASSERT_EQ(size_t(R.cols()), ne);
      for (size_t e = 0; e < ne; ++e) {
        const size_t b = ref[e], f = mesh->halfedge_face[b];
        const size_t s = std::min(mesh->halfedge_target[b], mesh->halfedge_target[b ^ 1]);
        const size_t l = std::max(mesh->halfedge_target[b], mesh->halfedge_target[b ^ 1]);
        const double sign = mesh->halfedge_target[b] < mesh->halfedge_target[b ^ 1] ? -1.0 : 1.0;
        // R_e takes the vector of (u, v) in s's frame to the vector of (u, v)
        // plus the offset in l's frame; a vertex's frame is the face's turned
        // by vf_ref.
        const double u = 0.17, v = -0.31;
        const double in_face[2] = {u, v};
        double at_s[2], at_l[2], moved[2] = {u + sign * duv(0, e), v + sign * duv(1, e)};
        psi_test::turn2(vf_ref.at({s, f}), in_face, at_s);
        psi_test::turn2(vf_ref.at({l, f}), moved, at_l);
        dmat xs, xl, Re(4, 4);
        std::copy(&R(0, e), &R(0, e) + 16, Re.data());
        morse::pgp_cscs(at_s[0], at_s[1], xs);
        morse::pgp_cscs(at_l[0], at_l[1], xl);
        expect_near4(times(Re, xs), xl, 1e-14);
      }
      if (reversed && rule[0] == 0) {
        // A missing alignment entry is refused.
        vf_ref.erase({mesh->halfedge_target[ref[ne - 1]], mesh->halfedge_face[ref[ne - 1]]});
        EXPECT_EQ(morse::build_pgp_edges_rot(*mesh, duv, ref, vf_ref, R), morse::msc_rot_code::no_alignment);
      }
    }
  // The offset really is negated for a reversed reference half-edge: the two
  // directions give different rotations on an edge with both faces.
  std::vector<size_t> forward(ne), backward(ne);
  morse::vert_face_align zero;
  for (size_t f = 0; f < mesh->faces_num; ++f)
    for (size_t c = 0; c < 3; ++c) zero[{(*mesh->faces)(3 * f + c), f}] = 0;
  size_t inner = ne;
  for (size_t e = 0; e < ne; ++e) {
    forward[e] = backward[e] = mesh->halfedge_face[2 * e] != tolv::mesh::INVALID_ID ? 2 * e : 2 * e + 1;
    if (mesh->halfedge_face[2 * e] != tolv::mesh::INVALID_ID &&
        mesh->halfedge_face[2 * e + 1] != tolv::mesh::INVALID_ID) {
      inner = e;
      backward[e] = 2 * e + 1;
    }
  }
  ASSERT_LT(inner, ne);
  dmat Rf, Rb, T;
  ASSERT_EQ(morse::build_pgp_edges_rot(*mesh, duv, forward, zero, Rf), 0);
  ASSERT_EQ(morse::build_pgp_edges_rot(*mesh, duv, backward, zero, Rb), 0);
  morse::pgp_cscs_rot(duv(0, inner), duv(1, inner), T);
  for (int k = 0; k < 16; ++k) EXPECT_NEAR(Rf(k, inner), T(k), 1e-15);
  morse::pgp_cscs_rot(-duv(0, inner), -duv(1, inner), T);
  for (int k = 0; k < 16; ++k) EXPECT_NEAR(Rb(k, inner), T(k), 1e-15);
}

// ---------------------------------------------------------------------------
// The solve on a planar grid with constant frames (h x, h y): (u, v) is
// (x / h, y / h) up to one shift, each parameter modulo its period 2.
double periodic_gap(double a, double b)
{
  const double d = std::fmod(a - b, 2.0);
  return std::min(std::fabs(d), 2.0 - std::fabs(d));
}

struct grid_run {
  std::shared_ptr<psi_test::tri_mesh> mesh;
  dmat frames, X;
  int status = -1;
};

grid_run solve_grid(const temp_dir& dir, double h, double jitter, ptree pt)
{
  grid_run run;
  run.mesh = psi_test::planar_grid(6, 5, 1.0, jitter);
  run.frames.resize(6, long(run.mesh->faces_num));
  for (size_t f = 0; f < run.mesh->faces_num; ++f) {
    run.frames(0, f) = h;
    run.frames(4, f) = h;
  }
  pt.put("in_ff.value", dir.file("grid.ff"));
  tess_test::output_capture cap;
  run.status = morse::build_pgp(pt, *run.mesh, run.frames, run.X);
  cap.stop();
  return run;
}

TEST(PgpSolve, PlanarGridRecoversTheParameterUpToAShift)
{
  for (double jitter : {0.0, 0.2}) {
    SCOPED_TRACE(jitter);
    temp_dir dir;
    const double h = 1.5;
    grid_run run = solve_grid(dir, h, jitter, ptree());
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(run.X.rows(), 4);
    ASSERT_EQ(size_t(run.X.cols()), run.mesh->verts_num);
    dmat uv;
    morse::multi_pgp_to_uv(run.X, uv);
    const double* P = run.mesh->verts->data();
    const double su = uv(0, 0) - P[0] / h, sv = uv(1, 0) - P[1] / h;
    double worst = 0.0;
    for (size_t i = 0; i < run.mesh->verts_num; ++i) {
      worst = std::max(worst, periodic_gap(uv(0, i) - P[3 * i] / h, su));
      worst = std::max(worst, periodic_gap(uv(1, i) - P[3 * i + 1] / h, sv));
      // The unit-length term holds both angle pairs on the unit circle.
      EXPECT_NEAR(run.X(0, i) * run.X(0, i) + run.X(1, i) * run.X(1, i), 1.0, 1e-3);
      EXPECT_NEAR(run.X(2, i) * run.X(2, i) + run.X(3, i) * run.X(3, i), 1.0, 1e-3);
    }
    EXPECT_LT(worst, 1e-6);
    // The frames are written back, divided by the scale (1 by default).
    dmat written;
    size_t n_sym = 0;
    ASSERT_EQ(tolv::surf_frame::read_vector_field_frame(dir.file("grid.ff-correct.ff"), written, n_sym), 0);
    EXPECT_EQ(n_sym, 4u);
    ASSERT_EQ(written.size(), run.frames.size());
    for (long k = 0; k < written.size(); ++k) EXPECT_EQ(written(k), run.frames(k));
  }
}

// Without a pass (max_iter 0, or a first weight above the largest) X is the
// eigenvector start: every vertex's four values have unit length, not each
// angle pair.
TEST(PgpSolve, NoPassLeavesTheEigenvectorStart)
{
  for (const char* opts : {"max_iter=0", "start_cons_wei>max"}) {
    SCOPED_TRACE(opts);
    temp_dir dir;
    ptree pt;
    if (std::string(opts) == "max_iter=0") {
      pt.put("max_iter.value", "0");
    } else {
      pt.put("start_cons_wei.value", "200");
      pt.put("max_cons_wei.value", "100");
    }
    grid_run run = solve_grid(dir, 1.5, 0.0, pt);
    ASSERT_EQ(run.status, 0);
    double pair_error = 0.0;
    for (long i = 0; i < run.X.cols(); ++i) {
      double n2 = 0.0;
      for (int k = 0; k < 4; ++k) n2 += run.X(k, i) * run.X(k, i);
      EXPECT_NEAR(n2, 1.0, 1e-12);
      pair_error = std::max(pair_error, std::fabs(run.X(0, i) * run.X(0, i) + run.X(1, i) * run.X(1, i) - 1.0));
    }
    EXPECT_GT(pair_error, 1e-3);
  }
}

TEST(PgpSolve, RefusesUnusableInput)
{
  temp_dir dir;
  auto mesh = psi_test::planar_grid(2, 2);
  dmat frames(6, long(mesh->faces_num)), X;
  for (size_t f = 0; f < mesh->faces_num; ++f) frames(0, f) = frames(4, f) = 1.0;
  struct refusal {
    const char* what;
    ptree pt;
    dmat F;
    int code;
  };
  ptree base;
  base.put("in_ff.value", dir.file("g.ff"));
  ptree zero_scale = base, no_folder = base;
  zero_scale.put("scale.value", "0");
  no_folder.put("in_ff.value", dir.file("missing/g.ff"));
  dmat short_frames(6, long(mesh->faces_num) - 1);
  const refusal cases[] = {
      {"frames of another mesh", base, short_frames, morse::pgp_build_code::classification},
      {"scale 0", zero_scale, frames, morse::pgp_build_code::frame_output},
      {"frame output folder missing", no_folder, frames, morse::pgp_build_code::frame_output},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    tess_test::output_capture cap;
    EXPECT_EQ(morse::build_pgp(c.pt, *mesh, c.F, X), c.code);
    cap.stop();
    EXPECT_FALSE(cap.err().empty());
  }
}

TEST(PgpEnergies, UnitTermAndSmoothnessWeights)
{
  morse::psi_func_ptr E;
  tess_test::output_capture cap;
  EXPECT_EQ(morse::build_pgp_nonlinear_energy(0, E), morse::pgp_build_code::no_unit_terms);
  EXPECT_EQ(cap.err(), "-- [ ERROR ] there is no nonlinear energy! STRANGE.\n");

  // A mesh whose only triangle has all three corners at one point: no edge
  // has a length, so no smoothness weight.
  auto flat = psi_test::make_mesh({0, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 1, 2});
  ASSERT_TRUE(flat);
  dmat R(16, long(flat->edges_num));
  double omega = -1;
  tess_test::output_capture cap2;
  EXPECT_EQ(morse::build_pgp_smooth_func(*flat, R, E, omega), morse::pgp_build_code::no_smoothness);
  cap2.stop();
  EXPECT_FALSE(cap2.err().empty());
}

// ---------------------------------------------------------------------------
// The program through tessaline-tools.
tess_test::command_result run_tools(const std::vector<std::string>& args)
{
  std::vector<std::string> all = {"prog=pgp"};
  all.insert(all.end(), args.begin(), args.end());
  return tess_test::run_command(tess_test::build_path("shell/tessaline-tools"), all);
}

// Output names: a '.' in a folder name is not a suffix, so every output of
// "run.1/result" stays in run.1/.
TEST(PgpProgram, WritesItsFilesNextToTheStem)
{
  temp_dir dir;
  const auto grid = psi_simple_test::planar_grid(4, 1.0, 1.5);
  ASSERT_TRUE(psi_simple_test::write_mesh_with_field(grid, dir.file("g.obj"), dir.file("g.ff")));
  ASSERT_EQ(::mkdir(dir.file("run.1").c_str(), 0755), 0);
  struct naming {
    std::string out;
    std::vector<std::string> files;
  };
  const naming cases[] = {
      {dir.file("run.1/result"),
       {"run.1/result", "run.1/result_psi.txt", "run.1/result_cc.vtk", "run.1/result_sc.vtk", "run.1/result_cs.vtk",
        "run.1/result_ss.vtk"}},
      {dir.file("run.1/res.uv"),
       {"run.1/res.uv", "run.1/res.uv_psi.txt", "run.1/res_cc.vtk", "run.1/res_sc.vtk", "run.1/res_cs.vtk",
        "run.1/res_ss.vtk"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    const auto r =
        run_tools({"in_mesh=" + dir.file("g.obj"), "in_ff=" + dir.file("g.ff"), "out_pgp_uv=" + c.out, "max_iter=1"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const auto& f : c.files) EXPECT_TRUE(exists(dir.file(f))) << f;
    EXPECT_TRUE(exists(dir.file("g.ff-correct.ff")));
    EXPECT_FALSE(exists(dir.file("run_cc.vtk")));
    dmat uv, psi;
    ASSERT_EQ(tolv::io::read_matrix_with_binary(dir.file(c.files[0]), uv), 0);
    EXPECT_EQ(uv.rows(), 2);
    EXPECT_EQ(size_t(uv.cols()), grid.nv());
    ASSERT_EQ(tolv::io::read_matrix(dir.file(c.files[1]), psi), 0);
    EXPECT_EQ(psi.rows(), 4);
    EXPECT_EQ(size_t(psi.cols()), grid.nv());
    EXPECT_NE(tess_test::read_file(dir.file(c.files[2])).find("SCALARS vert_values"), std::string::npos);
  }
}

TEST(PgpProgram, Failures)
{
  temp_dir dir;
  const auto grid = psi_simple_test::planar_grid(2, 1.0, 1.0);
  ASSERT_TRUE(psi_simple_test::write_mesh_with_field(grid, dir.file("g.obj"), dir.file("g.ff")));
  const std::string mesh = "in_mesh=" + dir.file("g.obj"), ff = "in_ff=" + dir.file("g.ff");
  struct failure {
    std::vector<std::string> args;
    std::string message;
  };
  const failure cases[] = {
      {{ff, "out_pgp_uv=" + dir.file("o")}, "missing option in_mesh"},
      {{mesh, ff}, "missing option out_pgp_uv"},
      {{"in_mesh=" + dir.file("none.obj"), ff, "out_pgp_uv=" + dir.file("o")}, "# [ ERROR ] in_mesh: cannot open "},
      // Refused before any input is read.
      {{mesh, ff, "out_pgp_uv=" + dir.file("no/o.uv")},
       "# [ ERROR ] option out_pgp_uv: " + dir.file("no/o.uv") + ": the folder " + dir.file("no") +
           " does not exist; nothing is written."},
      {{mesh, ff, "out_pgp_uv=" + dir.file("o"), "scale=0"},
       "# [ ERROR ] option scale: 0; the frame field needs a finite scale above 0."},
  };
  for (const auto& c : cases) {
    const auto r = run_tools(c.args);
    EXPECT_EQ(r.status, 1) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

// A real field, copied first: the program writes next to its frame file.
TEST(PgpProgram, RealField)
{
  TESS_REQUIRE_SHARED_DATA(shared);
  const std::string src = shared + "/fields/torus";
  if (!exists(src + ".obj") || !exists(src + ".ff")) GTEST_SKIP() << "torus field not found: skipping";
  temp_dir dir;
  tess_test::write_file(dir.file("torus.obj"), tess_test::read_file(src + ".obj"));
  tess_test::write_file(dir.file("torus.ff"), tess_test::read_file(src + ".ff"));
  const auto r = run_tools(
      {"in_mesh=" + dir.file("torus.obj"), "in_ff=" + dir.file("torus.ff"), "out_pgp_uv=" + dir.file("torus.uv")});
  ASSERT_EQ(r.status, 0) << r.err;
  dmat uv;
  ASSERT_EQ(tolv::io::read_matrix_with_binary(dir.file("torus.uv"), uv), 0);
  ASSERT_EQ(uv.rows(), 2);
  for (double x : uv) {
    EXPECT_TRUE(std::isfinite(x));
    EXPECT_LE(std::fabs(x), 1.0);
  }
  for (const char* f : {"torus.uv_psi.txt", "torus_cc.vtk", "torus_ss.vtk", "torus.ff-correct.ff"})
    EXPECT_TRUE(exists(dir.file(f))) << f;
  EXPECT_NE(r.out.find("# Iteration 4"), std::string::npos);
}

}  // namespace
