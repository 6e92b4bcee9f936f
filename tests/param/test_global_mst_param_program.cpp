// The program global_mst_param: files in, one pm file out.
#include <gtest/gtest.h>
#include <omp.h>

#include <boost/property_tree/ptree.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "matrix/matrix_file.hpp"
#include "param/cut_mesh.hpp"
#include "param/global_mst_param.hpp"
#include "psi/build_psi_simple.hpp"
#include "tests/param/param_fixtures.hpp"
#include "tests/support/capture.hpp"
#include "tests/support/mesh_fixtures.hpp"
#include "tests/support/test_support.hpp"

namespace {

namespace mo = tolv::morse;
using tess_test::contains;
using tolv::dmat;
using tolv::idmat;

// Names of the files in a folder.
std::vector<std::string> files_in(const std::string& dir)
{
  // Sorting makes the listing independent of the order in which the directory yields its entries.
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

boost::property_tree::ptree options(const std::map<std::string, std::string>& values)
{
  boost::property_tree::ptree pt;
  // Each entry is stored under "<key>.value", the layout the program reads options from.
  for (const auto& kv : values) pt.put(kv.first + ".value", kv.second);
  return pt;
}

// An exact planar grid with its frames written to in.obj / in.ff and its
// (u, v) to in.uv, the outputs going to out.pm / out.ff.
class GlobalMstParamProgram : public testing::Test {
 protected:
  tess_test::temp_dir dir;
  param_test::param_run exact;
  std::map<std::string, std::string> opts;

  void SetUp() override
  {
    tess_test::lcg rng(3);
    // A 4 x 3 grid gives 20 vertices; the expected size messages in FailureCodes depend on this.
    auto mesh = tess_test::planar_grid(4, 3, 0.25);
    exact = param_test::exact_planar(mesh, 1.0, std::vector<size_t>(mesh->faces_num, 0), true, rng);
    // The grid's positions and faces are rebuilt as plain arrays so they can be written to disk.
    // The frames are taken from the exact run so that the files match it.
    tess_test::mesh_with_field m = tess_test::planar_grid_arrays(4, 3, 0.25);
    m.frames = exact.frames;
    ASSERT_TRUE(tess_test::write_mesh_with_field(m, dir.file("in.obj"), dir.file("in.ff")));
    ASSERT_EQ(tolv::io::write_matrix_with_binary(dir.file("in.uv"), exact.uv), 0);
    opts = {{"in_mesh", dir.file("in.obj")},
            {"in_ff", dir.file("in.ff")},
            {"in_uv", dir.file("in.uv")},
            {"out_pm", dir.file("out.pm")},
            {"out_ff", dir.file("out.ff")}};
  }

  tess_test::captured run(const std::map<std::string, std::string>& changes)
  {
    // Starts from the fixture's paths and overrides only the keys given. Code, output and errors
    // are captured rather than printed.
    auto o = opts;
    for (const auto& kv : changes) o[kv.first] = kv.second;
    auto pt = options(o);
    tess_test::captured c;
    tess_test::capture([&] { return mo::global_mst_param(pt); }, c);
    return c;
  }
};

TEST_F(GlobalMstParamProgram, WritesOnlyThePmFile)
{
  const auto before = files_in(dir.path());
  const auto c = run({});
  ASSERT_EQ(c.code, 0) << c.err;
  // out_ff is passed as an option, but only out.pm may appear in the folder.
  auto after = before;
  after.push_back("out.pm");
  std::sort(after.begin(), after.end());
  EXPECT_EQ(files_in(dir.path()), after);

  dmat cut_uv;
  idmat cut_faces;
  ASSERT_EQ(mo::read_pm_with_binary(dir.file("out.pm"), cut_uv, cut_faces), 0);
  // A pm file holds a 2-row matrix of chart positions and a 3-row matrix of cut faces, with one
  // column per mesh face.
  EXPECT_EQ(cut_uv.rows(), 2);
  EXPECT_EQ(cut_faces.rows(), 3);
  EXPECT_EQ(size_t(cut_faces.cols()), exact.mesh->faces_num);
}

TEST_F(GlobalMstParamProgram, FailureCodes)
{
  dmat wide(2, long(exact.mesh->verts_num + 1)), tall(3, long(exact.mesh->verts_num)), nan_uv = exact.uv;
  nan_uv(0, 1) = std::nan("");
  ASSERT_EQ(tolv::io::write_matrix_with_binary(dir.file("wide.uv"), wide), 0);
  ASSERT_EQ(tolv::io::write_matrix_with_binary(dir.file("tall.uv"), tall), 0);
  ASSERT_EQ(tolv::io::write_matrix_with_binary(dir.file("nan.uv"), nan_uv), 0);
  const std::string whole = tess_test::read_file(dir.file("in.uv"));
  // Drops the last 8 bytes of a valid uv file, so the file's header promises more data than it
  // holds.
  tess_test::write_file(dir.file("short.uv"), whole.substr(0, whole.size() - 8));
  struct row {
    const char* what;
    std::map<std::string, std::string> changes;
    int code;
    std::string message;
  };
  const std::vector<row> rows = {
      {"unreadable mesh", {{"in_mesh", dir.file("none.obj")}}, 1, "none.obj"},
      {"missing uv file",
       {{"in_uv", dir.file("none.uv")}},
       1359,
       "# [ ERROR ] in_uv: cannot open " + dir.file("none.uv") + " (No such file or directory)."},
      {"uv file cut short", {{"in_uv", dir.file("short.uv")}}, 1359, "short.uv"},
      {"uv with a column too many",
       {{"in_uv", dir.file("wide.uv")}},
       1359,
       "wide.uv holds a 2 x 21 matrix, not 2 x 20"},
      {"uv with three rows", {{"in_uv", dir.file("tall.uv")}}, 1359, "tall.uv holds a 3 x 20 matrix"},
      {"uv not finite",
       {{"in_uv", dir.file("nan.uv")}},
       1359,
       "has a value that is not finite; 1 value is not finite."},
      {"unwritable pm file", {{"out_pm", dir.file("no/out.pm")}}, 1404, "-- [ ERROR ] can not open file: "},
  };
  // Every case must fail with its code and message and must leave no out.pm behind.
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    const auto c = run(r.changes);
    EXPECT_EQ(c.code, r.code);
    EXPECT_TRUE(contains(c.err, r.message)) << c.err;
    // Also shows that no earlier case in the table left a file that a later case could mistake for
    // its own output.
    EXPECT_FALSE(std::ifstream(dir.file("out.pm")));
  }
}

// Bumpy with the uv the psi solver gives: the program's pm file equals, byte
// for byte, the pm file of the in-memory parameterisation.
TEST(GlobalMstParamProgramReal, BumpyMatchesTheInMemoryRun)
{
  TESS_REQUIRE_SHARED_DATA(shared);
  const std::string mesh_file = shared + "/fields/bumpy.off", ff_file = shared + "/fields/bumpy.ff";
  tess_test::temp_dir dir;
  auto pt = options({{"in_mesh", mesh_file},
                     {"in_ff", ff_file},
                     {"in_uv", dir.file("bumpy.uv")},
                     {"out_pm", dir.file("bumpy.pm")},
                     {"out_ff", dir.file("bumpy_out.ff")}});
  std::shared_ptr<tolv::tri_mesh> mesh;
  idmat fl, cut_faces;
  dmat ff, psi, uv, cut_uv, X;
  tess_test::captured log;
  tess_test::capture([&] { return mo::prepare_init_data(pt, mesh, fl, ff); }, log);
  ASSERT_EQ(log.code, 0) << log.err;
  // The uv comes from the psi solver, so the input is a real field's parameters rather than an
  // exact grid.
  tess_test::capture([&] { return mo::build_psi_simple(pt, *mesh, fl, ff, psi, uv, mo::PSI_FULL); }, log);
  ASSERT_EQ(log.code, 0) << log.err;
  ASSERT_EQ(tolv::io::write_matrix_with_binary(dir.file("bumpy.uv"), uv), 0);

  tess_test::capture([&] { return mo::global_mst_param(pt); }, log);
  ASSERT_EQ(log.code, 0) << log.err;
  EXPECT_EQ(files_in(dir.path()), (std::vector<std::string>{"bumpy.pm", "bumpy.uv"}));

  // The in-memory entry point receives the same mesh, fields and uv. Its pm file must match the
  // program's byte for byte, so reading and writing files changes nothing.
  tess_test::capture([&] { return mo::global_mst_param(pt, *mesh, fl, ff, uv, cut_uv, cut_faces, X); }, log);
  ASSERT_EQ(log.code, 0) << log.err;
  ASSERT_EQ(mo::write_pm_with_binary(dir.file("memory.pm"), cut_uv, cut_faces), 0);
  const std::string written = tess_test::read_file(dir.file("bumpy.pm"));
  EXPECT_FALSE(written.empty());
  EXPECT_TRUE(written == tess_test::read_file(dir.file("memory.pm")));
}

// The parameterisation of a real field gives the same charts, bit for bit,
// and the same log on 1, 2 and 8 threads: bumpy and a CAD part with its
// feature lines (whose edges take their offsets along the line), each with
// the uv the psi solver gives it.
TEST(GlobalMstParamProgramReal, SameChartsOnAnyThreadCount)
{
  TESS_REQUIRE_SHARED_DATA(shared);
  struct field_case {
    std::string mesh, ff, fl, scale;
  };
  const field_case cases[] = {
      {shared + "/fields/bumpy.off", shared + "/fields/bumpy.ff", "null", "1"},
      {shared + "/cad/part.off", shared + "/cad/part.ff", shared + "/cad/part.fl", "0.293774"},
  };
  const int saved = omp_get_max_threads();
  for (const field_case& c : cases) {
    SCOPED_TRACE(c.mesh);
    const auto pt = options({{"in_mesh", c.mesh}, {"in_ff", c.ff}, {"in_fl", c.fl}, {"scale", c.scale}});
    std::shared_ptr<tolv::tri_mesh> mesh;
    idmat fl;
    dmat ff, psi, uv;
    tess_test::captured log;
    tess_test::capture([&] { return mo::prepare_init_data(pt, mesh, fl, ff); }, log);
    ASSERT_EQ(log.code, 0) << log.err;
    tess_test::capture([&] { return mo::build_psi_simple(pt, *mesh, fl, ff, psi, uv, mo::PSI_FULL); }, log);
    ASSERT_EQ(log.code, 0) << log.err;
    const int threads[] = {1, 2, 8};
    dmat cut_uv[3], X[3];
    idmat cut_faces[3];
    tess_test::captured out[3];
    for (int t = 0; t < 3; ++t) {
      omp_set_num_threads(threads[t]);
      // Each thread count gets a fresh copy of uv, so a run that rewrites uv cannot change the
      // input of the next one.
      dmat uv_t = uv;
      tess_test::capture([&] { return mo::global_mst_param(pt, *mesh, fl, ff, uv_t, cut_uv[t], cut_faces[t], X[t]); },
                         out[t]);
      ASSERT_EQ(out[t].code, 0) << out[t].err;
    }
    // The thread count is restored before the comparisons, so a failed expectation does not leave
    // the new count set.
    omp_set_num_threads(saved);
    auto values = [](const auto& m) { return std::vector<double>(m.begin(), m.end()); };
    // Results on 2 and 8 threads are compared with the single-thread run: charts, cut faces,
    // frames and both log streams must match exactly.
    for (int t = 1; t < 3; ++t) {
      SCOPED_TRACE(std::to_string(threads[t]) + " threads");
      EXPECT_EQ(values(cut_faces[t]), values(cut_faces[0]));
      EXPECT_EQ(values(cut_uv[t]), values(cut_uv[0]));
      EXPECT_EQ(values(X[t]), values(X[0]));
      EXPECT_EQ(out[t].out, out[0].out);
      EXPECT_EQ(out[t].err, out[0].err);
    }
  }
}

}  // namespace
