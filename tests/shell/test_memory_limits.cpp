// The programs under a data or address-space limit (prlimit), on the 4 x 4
// grid: the BLAS's pool and the OpenMP threads start only as the limit
// allows, so a run that fits ends as it would without the limit instead of
// dying at its first thread.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/hostile_inputs.hpp"
#include "tests/support/test_support.hpp"

namespace {

struct limit_case {
  const char* name;
  std::string limit;  // prlimit's option
};

void PrintTo(const limit_case& c, std::ostream* os) { *os << c.name; }

class MemoryLimits : public ::testing::TestWithParam<limit_case> {};

TEST_P(MemoryLimits, PipelineRunsOnTheThreadsTheLimitAllows)
{
  tess_test::hostile_inputs in;
  const std::string out = in.file("out.obj");
  // Every core's thread, as a run started by hand would have.
  const tess_test::command_result r = tess_test::run_command(
      "/usr/bin/prlimit", {GetParam().limit, "--cpu=600", "--", "/usr/bin/env", "-u", "OMP_NUM_THREADS", "-u",
                           "OPENBLAS_NUM_THREADS", tess_test::build_path("shell/tessaline"), "prog=pipeline",
                           "in_mesh=" + in.file("g.obj"), "in_ff=" + in.file("g.ff"), "out_quad=" + out});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(tess_test::contains(r.err, "pthread_create failed")) << r.err;
  EXPECT_FALSE(tess_test::contains(r.err, "Thread creation failed")) << r.err;
  EXPECT_TRUE(std::ifstream(out).good());
}

// Before: 300 MB of data ended in OpenBLAS's pool before main (status 130),
// 250 MB at libgomp's first parallel region (status 1).
INSTANTIATE_TEST_SUITE_P(Limits, MemoryLimits,
                         ::testing::Values(limit_case{"data_300MB", "--data=300000000"},
                                           limit_case{"data_250MB", "--data=250000000"},
                                           limit_case{"address_space_1GB", "--as=1000000000"}),
                         [](const ::testing::TestParamInfo<limit_case>& info) { return info.param.name; });

}  // namespace
