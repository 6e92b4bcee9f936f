// The tool "local_reconstruction_and_packing" on hostile (u, v), through the
// executable: (u, v) that give no face a chart (once 2 496 error lines, exit
// 0 and a cut mesh at the origin) are refused in one line, nothing written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/hostile_inputs.hpp"

namespace {

using tess_test::hostile_case;

class LocalReconstructionAndPackingHostile : public ::testing::TestWithParam<hostile_case> {};

TEST_P(LocalReconstructionAndPackingHostile, OneClearLine)
{
  hostile_case c = GetParam();
  c.args.push_back("out_cutmesh=@out.obj");
  tess_test::run_hostile_case(c, "local_reconstruction_and_packing", "out_cutmesh", {".obj", ".obj.ff"},
                              "shell/tessaline-tools");
}

std::vector<hostile_case> cases()
{
  return {
      hostile_case{"all_zero_uv",
                   {"in_uv=@zero_uv.txt", "out_ff=@fit.ff"},
                   1,
                   "-- [ ERROR ] local reconstruction: no face has a chart of non-zero area in the (u, v); face 0 is "
                   "the first of 32 of 32 faces."},
      hostile_case{"all_zero_uv_earlier_output_kept",
                   {"in_uv=@zero_uv.txt", "out_ff=@fit.ff"},
                   1,
                   "-- [ ERROR ] local reconstruction: no face has a chart of non-zero area in the (u, v); face 0 is "
                   "the first of 32 of 32 faces.",
                   true},
      hostile_case{"device_as_uv",
                   {"in_uv=@zero_device.ff", "out_ff=@fit.ff"},
                   1,
                   "# [ ERROR: read matrix ] not a regular file (a device, pipe or folder): @zero_device.ff"},
      hostile_case{
          "endless_pipe_of_zeros_as_uv",
          {"in_uv=@zeros_pipe.ff", "out_ff=@fit.ff"},
          1,
          "# [ IO ] cannot read matrix from file: @zeros_pipe.ff (it does not start with its row and column counts)"},
      // Once read whole: the numbers and their copy took more than 3 GB.
      hostile_case{"endless_pipe_of_numbers_as_uv",
                   {"in_uv=@numbers_pipe.txt", "out_ff=@fit.ff"},
                   1,
                   "# [ IO ] the matrix read from a pipe holds more than 256 MiB of numbers (its header gives 2 x "
                   "100000000): @numbers_pipe.txt"},
      hostile_case{"uv_of_another_mesh",
                   {"in_uv=@quads.fl", "out_ff=@fit.ff"},
                   1,
                   "-- [ ERROR ] uv file @quads.fl holds a 1 x 3 matrix, not 2 x 25."},
  };
}

INSTANTIATE_TEST_SUITE_P(Cases, LocalReconstructionAndPackingHostile, ::testing::ValuesIn(cases()),
                         tess_test::hostile_case_name);

}  // namespace
