// The program "curl_correct" on hostile and degenerate input, through the
// executable: never a success on garbage, one clear line per defect, no
// output file after a failure.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/hostile_inputs.hpp"

namespace {

using tess_test::hostile_case;
using tess_test::negative_weight_line;

class CurlCorrectHostile : public ::testing::TestWithParam<hostile_case> {};

TEST_P(CurlCorrectHostile, OneClearLine)
{
  tess_test::run_hostile_case(GetParam(), "curl_correct", "out_ff", {"", ".vtk"});
}

// The shared rows and this program's own.
std::vector<hostile_case> cases()
{
  return tess_test::mesh_and_field_cases({
      hostile_case{"curl_wei", {"curl_wei=-1"}, 1, negative_weight_line("curl_wei")},
      hostile_case{"curl_reg_wei", {"curl_reg_wei=-1"}, 1, negative_weight_line("curl_reg_wei")},
      hostile_case{"curl_aniso_wei", {"curl_aniso_wei=-1"}, 1, negative_weight_line("curl_aniso_wei")},
      hostile_case{"curl_lap_wei", {"curl_lap_wei=-1"}, 1, negative_weight_line("curl_lap_wei")},
      hostile_case{"output_is_a_folder",
                   {"out_ff=@earlier.obj.fl", "in_mesh=@missing.obj"},
                   1,
                   "# [ ERROR ] option out_ff: @earlier.obj.fl: is a folder; nothing is written."},
      hostile_case{"empty_output_name", {"out_ff="}, 1, "# [ ERROR ] missing option out_ff"},
      // A vertex in no face carries no frame and is accepted.
      hostile_case{"unreferenced_vertex", {"in_mesh=@unreferenced.obj", "in_ff=@unreferenced.ff"}, 0, ""},
  });
}

INSTANTIATE_TEST_SUITE_P(Cases, CurlCorrectHostile, ::testing::ValuesIn(cases()), tess_test::hostile_case_name);

}  // namespace
