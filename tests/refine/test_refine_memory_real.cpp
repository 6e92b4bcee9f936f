// Settings that once took memory without bound, on the shared data (skipped
// when it is absent), each run with its data segment capped through
// setrlimit in the child (prlimit). The setting is refused before the work
// starts, without max_memory, in one line naming the option, its estimate and
// the least value that fits under the cap; that value then runs to its end
// under the same cap, so the estimate bounds the peak.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.hpp"

namespace {

using tess_test::contains;

// The cap on each run's data segment (heap and private mappings).
const std::string data_cap = "--data=" + std::to_string(512ull << 20);

struct memory_case {
  const char* name;
  const char* executable;  // in the build tree
  const char* program;
  const char* mesh;                  // in the shared data folder, without suffix; its .ff and .fl beside it
  std::string option, value;         // the setting that once exhausted memory
  std::vector<std::string> extra;    // further arguments
  std::vector<std::string> outputs;  // output options, each given a file of the run's folder
};

void PrintTo(const memory_case& c, std::ostream* os) { *os << c.name; }

class RefineMemoryReal : public ::testing::TestWithParam<memory_case> {};

struct run_result {
  int status;
  std::string err;
  bool written;  // every output file exists
};

run_result run_capped(const memory_case& c, const std::string& data, const std::string& value,
                      const tess_test::temp_dir& dir)
{
  // One BLAS thread: each of its threads takes buffers of its own from the
  // capped segment when the library starts.
  std::vector<std::string> args = {data_cap,
                                   "--cpu=600",
                                   "--",
                                   "/usr/bin/env",
                                   "OPENBLAS_NUM_THREADS=1",
                                   tess_test::build_path(c.executable),
                                   std::string("prog=") + c.program};
  const std::string mesh = data + "/" + c.mesh;
  args.push_back("in_mesh=" + mesh + ".off");
  args.push_back("in_ff=" + mesh + ".ff");
  args.push_back("in_fl=" + mesh + ".fl");
  args.push_back(c.option + "=" + value);
  args.insert(args.end(), c.extra.begin(), c.extra.end());
  std::vector<std::string> files;
  for (const auto& out : c.outputs) {
    files.push_back(dir.file(value + "_" + out + ".obj"));  // the mesh writers choose the format by suffix
    args.push_back(out + "=" + files.back());
  }
  const tess_test::command_result r = tess_test::run_command("/usr/bin/prlimit", args);
  bool written = true;
  for (const auto& f : files) written = written && std::ifstream(f).good();
  return {r.status, r.err, written};
}

TEST_P(RefineMemoryReal, RefusedUnderTheCapAndTheLeastValueFits)
{
  TESS_REQUIRE_SHARED_DATA(data);
  const memory_case& c = GetParam();
  tess_test::temp_dir dir;

  const run_result refused = run_capped(c, data, c.value, dir);
  EXPECT_EQ(refused.status, 1) << refused.err;
  const std::string head = "# [ ERROR ] option " + c.option + ": " + c.value + " would need about ";
  const std::string tail = "; the least value that fits is ";
  const size_t at = refused.err.find(head), least_at = refused.err.find(tail, at);
  ASSERT_TRUE(at != std::string::npos && least_at != std::string::npos) << refused.err;
  EXPECT_TRUE(at == 0 || refused.err[at - 1] == '\n') << refused.err;
  EXPECT_TRUE(contains(refused.err.substr(at), " GiB, more than max_memory ")) << refused.err;
  EXPECT_FALSE(refused.written);
  std::istringstream least_text(refused.err.substr(least_at + tail.size()));
  double least = 0;
  ASSERT_TRUE(least_text >> least) << refused.err;

  // A little above the least value, as printed with 6 digits.
  std::ostringstream fits;
  fits << least * 1.01;
  const run_result ran = run_capped(c, data, fits.str(), dir);
  EXPECT_EQ(ran.status, 0) << "at " << fits.str() << ":\n" << ran.err;
  EXPECT_TRUE(ran.written) << "at " << fits.str();
}

std::vector<memory_case> cases()
{
  const std::vector<std::string> refined = {"out_mesh", "out_ff", "out_fl"};
  return {
      {"near_feature_lines",
       "shell/tessaline",
       "subdivide_with_near_fl",
       "cad/joint",
       "refine_thres",
       "1e-09",
       {"scale=0.05"},
       refined},
      {"feature_edges",
       "shell/tessaline-tools",
       "subdivide_mesh_with_feature",
       "cad/joint",
       "scale",
       "1e-05",
       {},
       refined},
      {"feature_edges_coarser",
       "shell/tessaline-tools",
       "subdivide_mesh_with_feature",
       "cad/pinion",
       "scale",
       "0.0001",
       {},
       refined},
      {"every_face", "shell/tessaline-tools", "subdivide_mesh_with_ff", "cad/joint", "thres", "0.001", {}, refined},
      {"pipeline", "shell/tessaline", "pipeline", "fields/bumpy", "scale", "0.02", {"in_fl=none"}, {"out_quad"}},
  };
}

INSTANTIATE_TEST_SUITE_P(Settings, RefineMemoryReal, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<memory_case>& info) { return info.param.name; });

}  // namespace
