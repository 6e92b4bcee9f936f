// The periodic-field solver and the program "psi_simple": recovery of a known
// parameterisation, real fields, determinism, the solving modes and every
// failure code a bad input can reach.
#include <gtest/gtest.h>

#include <boost/property_tree/ptree.hpp>

#include <cctype>
#include <cmath>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "frame/curl_correct.hpp"
#include "matrix/matrix_file.hpp"
#include "psi/build_psi_simple.hpp"
#include "psi_simple_fixtures.hpp"
#include "tests/support/test_support.hpp"

namespace {

using boost::property_tree::ptree;
using tess_test::temp_dir;
using tolv::dmat;
using tolv::idmat;

using tess_test::contains;

using tess_test::capture;
using tess_test::captured;

// A folder holding the 9 x 9 vertex grid (spacing 0.25 h, frames (h x, h y))
// as g.obj / g.ff, and the options that name them.
struct grid_inputs {
  // n = 8 cells per side gives 9 x 9 = 81 vertices and 8 x 8 x 2 = 128 faces. With 4 psi
  // components per vertex that is 4 x 81 = 324 unknowns, the "X size: 324" seen below.
  static constexpr size_t n = 8;
  static constexpr double h = 0.5;
  temp_dir dir;
  psi_simple_test::mesh_with_field grid = psi_simple_test::planar_grid(n, 0.25 * h, h);
  // EXPECT rather than ASSERT because a constructor cannot return early. A write failure is still
  // reported, and the tests then fail on the missing files.
  grid_inputs() { EXPECT_TRUE(psi_simple_test::write_mesh_with_field(grid, dir.file("g.obj"), dir.file("g.ff"))); }
  // Only the three file keys are set. Each test adds its own keys in the same "name.value" form.
  ptree options() const
  {
    ptree pt;
    pt.put("in_mesh.value", dir.file("g.obj"));
    pt.put("in_ff.value", dir.file("g.ff"));
    pt.put("out_psi.value", dir.file("out"));
    return pt;
  }
};

// Loads the inputs named by pt and runs the solver in the given mode.
captured solve(const ptree& pt, tolv::morse::psi_status mode, dmat& psi, dmat& uv)
{
  // A non-zero loading code is returned at once, so the solver is never reached with a null mesh.
  return capture([&] {
    std::shared_ptr<tolv::tri_mesh> mesh;
    idmat fl;
    dmat ff;
    if (const int e = tolv::morse::prepare_init_data(pt, mesh, fl, ff)) return e;
    return tolv::morse::build_psi_simple(pt, *mesh, fl, ff, psi, uv, mode);
  });
}

// Returns false at the first NaN or infinity.
bool all_finite(const dmat& m)
{
  for (double x : m)
    if (!std::isfinite(x)) return false;
  return true;
}

// ---------------------------------------------------------------------------
// On a planar grid with a constant frame the exact parameterisation is
// (x / h, y / h) up to the symmetries of psi: per vertex an integer shift,
// all shifts congruent modulo the even-sum lattice (the conversion picks a
// representative per vertex; -psi, equally optimal, shifts by an odd pair).
TEST(PsiSimpleProgram, RecoversTheGridParameterisation)
{
  grid_inputs in;
  // A feature line along the middle row (y = h, on an iso-line of v).
  std::string row = "1\n" + std::to_string(in.n + 1) + "\n";
  // The middle row is j = n / 2 = 4, holding vertices 4 x 9 + i = 36..44, all nine of them listed
  // on one feature line.
  for (size_t i = 0; i <= in.n; ++i) row += std::to_string(in.n / 2 * (in.n + 1) + i) + " ";
  tess_test::write_file(in.dir.file("row.fl"), row + "\n");
  for (const bool with_feature : {false, true}) {
    SCOPED_TRACE(with_feature ? "with a feature line" : "without feature lines");
    ptree pt = in.options();
    if (with_feature) pt.put("in_fl.value", in.dir.file("row.fl"));
    // The whole program reads only the options and writes out.uv, which is read back below.
    const captured run = capture([&] { return tolv::morse::build_psi_simple(pt); });
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_TRUE(contains(run.out, "# Full solving: Eigen+GN.")) << run.out;
    EXPECT_TRUE(contains(run.out, "GN-Iter")) << run.out;

    dmat uv;
    ASSERT_EQ(tolv::io::read_matrix_with_binary(in.dir.file("out.uv"), uv), 0);
    ASSERT_EQ(uv.rows(), 2);
    ASSERT_EQ(static_cast<size_t>(uv.cols()), in.grid.nv());

    long s0[2] = {0, 0};
    for (size_t v = 0; v < in.grid.nv(); ++v) {
      SCOPED_TRACE("vertex " + std::to_string(v));
      // Vertices are numbered row by row: i is the column and j the row.
      const size_t i = v % (in.n + 1), j = v / (in.n + 1);
      // d is the gap between the solved uv and the exact (x / h, y / h), and it must be an integer
      // shift.
      const double d[2] = {uv(0, v) - in.grid.verts[3 * v] / in.h, uv(1, v) - in.grid.verts[3 * v + 1] / in.h};
      const long s[2] = {std::lround(d[0]), std::lround(d[1])};
      EXPECT_NEAR(d[0], s[0], 1e-6);
      EXPECT_NEAR(d[1], s[1], 1e-6);
      if (v == 0) {
        s0[0] = s[0];
        s0[1] = s[1];
      }
      // Shifts must differ from vertex 0's by an even-sum pair. A shift of (1, 0) against (0, 0)
      // fails; (1, 1) passes. A sum of -1 gives -1 % 2 = -1, which still fails.
      EXPECT_EQ((s[0] - s0[0] + s[1] - s0[1]) % 2, 0) << s[0] << ", " << s[1];

      // Exact equality with the rounded value: the solver must put these vertices exactly on an
      // integer iso-line, not merely close to one.
      const bool on_u = uv(0, v) == std::round(uv(0, v)), on_v = uv(1, v) == std::round(uv(1, v));
      const bool side_i = i == 0 || i == in.n, side_j = j == 0 || j == in.n;
      const bool on_feature = with_feature && j == in.n / 2;
      // Grid corners, and the ends of the feature row on the sides, must hit an integer point in
      // both u and v. Other boundary or feature vertices need only one iso-line.
      if (side_i && (side_j || on_feature)) {
        EXPECT_TRUE(on_u && on_v) << "corner not on an integer point";
      } else if (side_i || side_j || on_feature) {
        EXPECT_TRUE(on_u || on_v) << "boundary or feature vertex not on an iso-line";
      }
    }
  }
}

// ---------------------------------------------------------------------------
// The solving modes and their messages. Each row runs the solver on the grid
// with extra options.
TEST(PsiSimpleSolver, ModesAndTheirMessages)
{
  grid_inputs in;
  // One pair fixes variable 1 to 0.5. The check at the end of the loop reads that variable as
  // psi(1, 0).
  tess_test::write_file(in.dir.file("corner.nc"), "1\n1 0.5\n");
  struct mode_case {
    const char* name;
    tolv::morse::psi_status mode;
    std::vector<std::pair<const char*, std::string>> extra;
    std::vector<const char*> out_has;
    bool gauss_newton;  // the Gauss-Newton table is printed
  };
  // "-- X size: 324" is 4 x 81. "start_cons_wei" 10 above "max_cons_wei" 1 runs no weighted pass,
  // so no Gauss-Newton table appears.
  const std::vector<mode_case> cases = {
      {"defaults", tolv::morse::PSI_FULL, {}, {"-- non cons wei: 1", "-- X size: 324"}, true},
      {"node constraints turn full into random",
       tolv::morse::PSI_FULL,
       {{"node_cons", in.dir.file("corner.nc")}},
       {"-- [ WARNING ] reset psi method to PSI_ONLY_SMOOTH_RANDOM.", "[ (11x1)"},
       true},
      {"single start",
       tolv::morse::PSI_ONLY_SMOOTH_SINGLE,
       {},
       {"-- choose 40 as (1,0,0,0), the others are zero."},
       true},
      {"eigen mode runs no pass and says the node constraints are not applied",
       tolv::morse::PSI_ONLY_EIGEN,
       {{"node_cons", in.dir.file("corner.nc")}},
       {"-- [ WARNING ] the eigen mode does not hold fixed variables: 1 node constraints"},
       false},
      {"no pass when the first weight is above the last",
       tolv::morse::PSI_FULL,
       {{"start_cons_wei", "10"}, {"max_cons_wei", "1"}},
       {"-- non cons wei: 10"},
       false},
      {"three passes",
       tolv::morse::PSI_ONLY_SMOOTH_SINGLE,
       {{"max_iter", "3"}},
       {"-- time of nonlinear pass", "-- time of nonlinear pass", "-- time of nonlinear pass"},
       true},
      {"wave-based energy",
       tolv::morse::PSI_FULL,
       {{"is_wave_based", "1"}},
       {"-- Get into wave-based method in SIG10."},
       true},
      {"p-th power energy on the outside optimiser",
       tolv::morse::PSI_FULL,
       {{"smooth_Lp_type", "4"}},
       {"-- [ WARNING ] reset psi status as PSI_ONLY_SMOOTH_SINGLE .",
        "-- [ WARNING ] the p-th power energy path does not hold fixed variables: 0 node constraints and 40 corner",
        "\n# Iteration 0\n"},
       false},
  };
  for (const mode_case& c : cases) {
    SCOPED_TRACE(c.name);
    ptree pt = in.options();
    // Each extra option is stored under "name.value", as the loader reads it.
    for (const auto& kv : c.extra) pt.put(std::string(kv.first) + ".value", kv.second);
    dmat psi, uv;
    const captured run = solve(pt, c.mode, psi, uv);
    ASSERT_EQ(run.code, 0) << run.err;
    size_t from = 0;
    for (const char* line : c.out_has) {
      // Each search starts one character past the previous match. Lines listed several times, such
      // as the three pass timings, must therefore appear that many separate times, in order.
      from = run.out.find(line, from);
      ASSERT_NE(from, std::string::npos) << line << "\n" << run.out;
      ++from;
    }
    // The Gauss-Newton table must appear exactly when the case expects it, so modes that skip it
    // are checked too.
    EXPECT_EQ(contains(run.out, "GN-Iter"), c.gauss_newton);
    ASSERT_EQ(psi.rows(), 4);
    ASSERT_EQ(uv.rows(), 2);
    ASSERT_EQ(static_cast<size_t>(uv.cols()), in.grid.nv());
    EXPECT_TRUE(all_finite(uv));
    for (long v = 0; v < psi.cols(); ++v) {
      // The nested hypot gives the Euclidean length of the 4-component psi at each vertex. Every
      // mode must leave unit vectors to 1e-9.
      const double len = std::hypot(std::hypot(psi(0, v), psi(1, v)), std::hypot(psi(2, v), psi(3, v)));
      EXPECT_NEAR(len, 1.0, 1e-9) << "vertex " << v;
    }
    // Vertex 0 is a corner: its component 1 is held at 0 by its type, which
    // wins over the node constraint file's 0.5.
    if (c.mode != tolv::morse::PSI_ONLY_EIGEN && !c.extra.empty() && std::string(c.extra[0].first) == "node_cons") {
      EXPECT_EQ(psi(1, 0), 0.0);
    }
  }
}

// Two solves in one process with the random start give the same psi: the
// generator starts from state 1 on every call.
TEST(PsiSimpleSolver, RandomStartRepeats)
{
  grid_inputs in;
  ptree pt = in.options();
  dmat psi1, uv1, psi2, uv2;
  ASSERT_EQ(solve(pt, tolv::morse::PSI_ONLY_SMOOTH_RANDOM, psi1, uv1).code, 0);
  ASSERT_EQ(solve(pt, tolv::morse::PSI_ONLY_SMOOTH_RANDOM, psi2, uv2).code, 0);
  // Exact equality: two solves in one process must agree to the bit.
  for (long k = 0; k < psi1.size(); ++k) ASSERT_EQ(psi1(k), psi2(k)) << k;
}

// An unknown method falls back to the full solve with its two lines.
TEST(PsiSimpleProgram, UnknownMethodFallsBackToFull)
{
  grid_inputs in;
  ptree pt = in.options();
  pt.put("method.value", "whatever");
  const captured run = capture([&] { return tolv::morse::build_psi_simple(pt); });
  ASSERT_EQ(run.code, 0) << run.err;
  // The complaint goes to stderr and the reset notice to stdout. The eigen start and the
  // Gauss-Newton table show the full solve really ran.
  EXPECT_TRUE(contains(run.err, "# the method type is not right. Now set it as full solving.\n")) << run.err;
  EXPECT_TRUE(contains(run.out, "# Now reset the value as PSI_FULL.\n")) << run.out;
  EXPECT_TRUE(contains(run.out, "-- time of eigen start")) << run.out;
  EXPECT_TRUE(contains(run.out, "GN-Iter")) << run.out;
}

// ---------------------------------------------------------------------------
// Every failure code a bad input reaches, with the line that explains it.
// Codes without a failing source (1052/1053/1063 and their wave-based twins,
// 1100/1102, 1210, 1472/1474, 1574) cannot be reached by any input.
TEST(PsiSimpleFailures, EveryReachableCode)
{
  grid_inputs in;
  temp_dir dir;
  // A 2 x 2 grid has 8 faces against the 128 of the main grid, so its frames are refused as the
  // wrong count.
  const auto small = psi_simple_test::planar_grid(2, 1.0, 1.0);
  ASSERT_TRUE(psi_simple_test::write_mesh_with_field(small, dir.file("small.obj"), dir.file("small.ff")));
  tess_test::write_file(
      dir.file("sym2.ff"), "128 2\n" + [] {
        std::string s;
        for (int f = 0; f < 128; ++f) s += "1 0 0\n0 1 0\n";
        return s;
      }());
  // Index 324 is one past the last of the 4 x 81 unknowns.
  tess_test::write_file(dir.file("far.nc"), "1\n324 1\n");
  // Declares two pairs but holds one.
  tess_test::write_file(dir.file("short.nc"), "2\n0 1\n");

  // Where each case stops: the loader alone, the loader plus solver, or the whole program from
  // options.
  enum target { LOAD, SOLVER, PROGRAM };
  struct failure_case {
    const char* name;
    target where;
    tolv::morse::psi_status mode;
    std::vector<std::pair<const char*, std::string>> options;
    int code;
    std::string message;  // on either stream
  };
  const auto F = tolv::morse::PSI_FULL;
  const std::string missing = dir.file("missing");
  const std::vector<failure_case> cases = {
      {"mesh file missing",
       LOAD,
       F,
       {{"in_mesh", missing}},
       tolv::morse::field_inputs_code::mesh,
       "# [ ERROR ] in_mesh: cannot open "},
      {"frame file missing", LOAD, F, {{"in_ff", missing}}, tolv::morse::field_inputs_code::frames, missing.c_str()},
      {"frame file not a cross field",
       LOAD,
       F,
       {{"in_ff", dir.file("sym2.ff")}},
       tolv::morse::field_inputs_code::frames,
       "has symmetry 2"},
      {"frame count differs from face count",
       LOAD,
       F,
       {{"in_ff", dir.file("small.ff")}},
       tolv::morse::field_inputs_code::frame_count,
       "# [ ERROR ] Input frame field is not compatible with mesh: " + dir.file("small.ff") + " holds "},
      {"feature-line file missing",
       LOAD,
       F,
       {{"in_fl", missing}},
       tolv::morse::field_inputs_code::feature_lines,
       missing.c_str()},
      {"corner threshold not a number",
       SOLVER,
       F,
       {{"thres_angle", "wide"}},
       tolv::morse::psi_solver_code::classification,
       "thres_angle is not a number"},
      {"node constraint file missing",
       SOLVER,
       F,
       {{"node_cons", missing}},
       tolv::morse::psi_solver_code::node_constraints,
       "-- [ ERROR ] cannot open file: "},
      {"node constraint index beyond the mesh",
       SOLVER,
       F,
       {{"node_cons", dir.file("far.nc")}},
       tolv::morse::psi_solver_code::node_constraints,
       "variable index 324 is not below 4 x 81"},
      {"node constraint file cut short",
       SOLVER,
       F,
       {{"node_cons", dir.file("short.nc")}},
       tolv::morse::psi_solver_code::node_constraints,
       "holds 1 of 2 pairs"},
      {"no smoothness energy",
       SOLVER,
       F,
       {{"is_hedge_energy", "0"}},
       tolv::morse::psi_solver_code::edge_energy,
       "Please donot use the edge energy now!"},
      {"user start",
       SOLVER,
       tolv::morse::PSI_USER_INIT,
       {},
       tolv::morse::psi_solver_code::user_start,
       "# But SORRY that this is not implemented."},
      {"eigen mode with a p-th power energy",
       SOLVER,
       tolv::morse::PSI_ONLY_EIGEN,
       {{"smooth_Lp_type", "4"}},
       tolv::morse::psi_solver_code::eigen_with_lp,
       "please donot use PSI_ONLY_EIGEN when Lp type is not 2."},
      {"power below 2",
       SOLVER,
       F,
       {{"smooth_Lp_type", "1"}},
       tolv::morse::psi_solver_code::lp_below_two,
       "-- [ ERROR ] smooth type is not right: 1"},
      {"odd power",
       SOLVER,
       F,
       {{"smooth_Lp_type", "3"}},
       tolv::morse::psi_solver_code::lp_energy,
       "Lp type is not right: 3"},
      // A negative weight once failed minutes later in the eigen start, the
      // Gauss-Newton solve or the outside optimiser; it is refused at once.
      {"negative weight",
       SOLVER,
       F,
       {{"fl_control_wei", "-1"}},
       tolv::morse::psi_solver_code::weights,
       "# [ ERROR ] option fl_control_wei: -1 is negative; a weight must be at least 0."},
      {"program: negative weight",
       PROGRAM,
       F,
       {{"ratio", "-3"}},
       1533,
       "# [ ERROR ] option ratio: -3 is negative; a weight must be at least 0."},
      {"program: loading", PROGRAM, F, {{"in_mesh", missing}}, 1533, "# [ ERROR ] in_mesh: cannot open "},
      {"program: solver", PROGRAM, F, {{"node_cons", missing}}, 1566, "cannot open file: "},
      {"program: user start",
       PROGRAM,
       F,
       {{"method", "user-nonlinear"}},
       tolv::morse::psi_simple_code::user_nonlinear,
       "# [ WARNING ] NOT implemented!"},
      {"program: uv file cannot be written",
       PROGRAM,
       F,
       {{"out_psi", dir.file("no/such/folder/out")}},
       1609,
       "no/such/folder/out.uv"},
  };
  for (const failure_case& c : cases) {
    SCOPED_TRACE(c.name);
    ptree pt = in.options();
    // Each case's options override the grid's defaults under the same "name.value" keys.
    for (const auto& kv : c.options) pt.put(std::string(kv.first) + ".value", kv.second);
    dmat psi, uv;
    captured run;
    // The loader-only path keeps the loaded data local, since these cases check only the code and
    // the message.
    if (c.where == LOAD) {
      run = capture([&] {
        std::shared_ptr<tolv::tri_mesh> mesh;
        idmat fl;
        dmat ff;
        return tolv::morse::prepare_init_data(pt, mesh, fl, ff);
      });
    } else if (c.where == SOLVER) {
      run = solve(pt, c.mode, psi, uv);
    } else {
      run = capture([&] { return tolv::morse::build_psi_simple(pt); });
    }
    // The code is compared exactly. The message may appear on either stream, so both are searched
    // together.
    EXPECT_EQ(run.code, c.code) << run.out << run.err;
    EXPECT_TRUE(contains(run.out + run.err, c.message)) << run.out << run.err;
  }
}

// The solver refuses a frame field or feature edges that are not the mesh's
// before indexing with them.
TEST(PsiSimpleFailures, InputsThatDoNotFitTheMesh)
{
  grid_inputs in;
  std::shared_ptr<tolv::tri_mesh> mesh;
  idmat fl;
  dmat ff;
  ptree pt = in.options();
  tess_test::output_capture cap;
  ASSERT_EQ(tolv::morse::prepare_init_data(pt, mesh, fl, ff), 0);
  cap.stop();
  // 10 frames for 128 faces. Edge (0, 81) names vertex 81, one past the last vertex 80.
  dmat short_ff(6, 10), psi, uv;
  idmat bad_fl(2, 1);
  bad_fl(0) = 0;
  bad_fl(1) = 81;
  // Each pair makes exactly one of the two inputs wrong, and both must be refused with the
  // classification code.
  for (const auto& inputs : {std::make_pair(&fl, &short_ff), std::make_pair(&bad_fl, &ff)}) {
    const captured run = capture([&] {
      return tolv::morse::build_psi_simple(pt, *mesh, *inputs.first, *inputs.second, psi, uv, tolv::morse::PSI_FULL);
    });
    EXPECT_EQ(run.code, tolv::morse::psi_solver_code::classification);
    EXPECT_TRUE(contains(run.err, "# [ ERROR ] ")) << run.err;
  }
}

// ---------------------------------------------------------------------------
// Whole runs of the built program: exit 0, finite uv, the Gauss-Newton table,
// and byte-identical .uv files from two runs.
void run_twice_and_compare(const std::string& mesh, const std::string& ff, const std::string& out_dir)
{
  // The built executable is run as a separate process, so the whole command-line path is tested.
  const std::string exe = tess_test::build_path("shell/tessaline");
  std::string bytes[2];
  for (int k = 0; k < 2; ++k) {
    const std::string out = out_dir + "/run" + std::to_string(k);
    // Options are passed on the command line as key=value, and "prog" selects the psi_simple
    // program.
    const auto r = tess_test::run_command(exe, {"prog=psi_simple", "in_mesh=" + mesh, "in_ff=" + ff, "out_psi=" + out});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "GN-Iter")) << r.out;
    dmat uv;
    ASSERT_EQ(tolv::io::read_matrix_with_binary(out + ".uv", uv), 0);
    EXPECT_EQ(uv.rows(), 2);
    EXPECT_GT(uv.cols(), 0);
    EXPECT_TRUE(all_finite(uv));
    // The raw bytes are kept so the two runs can be compared byte for byte, not just value by
    // value.
    bytes[k] = tess_test::read_file(out + ".uv");
  }
  EXPECT_TRUE(bytes[0] == bytes[1]) << "the two runs wrote different .uv files";
}

// A closed torus whose frames follow its principal directions: no singular
// vertex, no boundary, no feature.
TEST(PsiSimpleRuns, ClosedSmoothTorus)
{
  temp_dir dir;
  const auto t = psi_simple_test::torus(40, 16, 3.0, 1.0, 0.3);
  ASSERT_TRUE(psi_simple_test::write_mesh_with_field(t, dir.file("t.obj"), dir.file("t.ff")));
  run_twice_and_compare(dir.file("t.obj"), dir.file("t.ff"), dir.path());
}

// Each parameter is a pair of file names, a mesh and its frame field, under the shared data
// folder.
class PsiSimpleRealField : public testing::TestWithParam<tess_test::field_pair> {};

TEST_P(PsiSimpleRealField, RunsAndRepeats)
{
  // Without shared data the test is skipped; a missing file in the pair also skips it rather than
  // failing.
  TESS_REQUIRE_SHARED_DATA(shared);
  const std::string fields = shared + "/fields/";
  for (const char* name : {GetParam().first, GetParam().second})
    if (!std::ifstream(fields + name)) GTEST_SKIP() << fields << name << " not found: skipping";
  temp_dir dir;
  run_twice_and_compare(fields + GetParam().first, fields + GetParam().second, dir.path());
}

// Each instance is named through field_pair_name, so results can be told apart by field.
INSTANTIATE_TEST_SUITE_P(SharedFields, PsiSimpleRealField, testing::ValuesIn(tess_test::shared_field_pairs()),
                         [](const testing::TestParamInfo<tess_test::field_pair>& info) {
                           return tess_test::field_pair_name(info.param);
                         });

// Two closed tetrahedra sharing one vertex: both programs stop at their own
// base-data stage with one line naming the vertex, and write nothing.
TEST(NonManifoldVertex, PsiSimpleAndCurlCorrectStopWithOneLineNamingTheVertex)
{
  temp_dir dir;
  const auto tets = tess_test::two_tetrahedra_at_a_vertex();
  // Capturing silences the writer. A failed write returns 1 and stops the test.
  ASSERT_EQ(capture([&] { return write_mesh_with_field(tets, dir.file("t.off"), dir.file("t.ff")) ? 0 : 1; }).code, 0);
  ptree pt;
  pt.put("in_mesh.value", dir.file("t.off"));
  pt.put("in_ff.value", dir.file("t.ff"));
  pt.put("out_psi.value", dir.file("t"));
  // out_ff is set so curl_correct, given the same options, has an output to refuse to write.
  pt.put("out_ff.value", dir.file("out.ff"));
  const std::string line = "-- [ ERROR ] vertex 0 is where several closed fans meet (a non-manifold vertex)\n";
  const captured psi = capture([&] { return tolv::morse::build_psi_simple(pt); });
  EXPECT_EQ(psi.code, 1566);
  // stderr must hold exactly the one line, with nothing before or after it.
  EXPECT_EQ(psi.err, line);
  const captured curl = capture([&] { return tolv::morse::curl_correct(pt); });
  EXPECT_EQ(curl.code, 635);
  EXPECT_EQ(curl.err, line);
  // Neither the uv file of psi_simple nor the frame file of curl_correct may hold any bytes.
  EXPECT_EQ(tess_test::read_file(dir.file("t.uv")) + tess_test::read_file(dir.file("out.ff")), "");
}

}  // namespace
