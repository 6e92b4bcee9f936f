// The refinement programs on hostile input, through the executables: one
// clear line per defect, no output after a failure, no input replaced, and
// settings whose refinement would not fit in memory refused before the work
// starts (each run is capped at 2 GB of address space).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/hostile_inputs.hpp"

namespace {

using tess_test::hostile_case;

using tess_test::output_is_input_line;
using tess_test::with_arguments;

// subdivide_with_near_fl (tessaline).
class NearFeatureHostile : public ::testing::TestWithParam<hostile_case> {};

TEST_P(NearFeatureHostile, OneClearLine)
{
  tess_test::run_hostile_case(GetParam(), "subdivide_with_near_fl", "out_mesh", {".obj", ".ff", ".fl"});
}

std::vector<hostile_case> near_feature_cases()
{
  return with_arguments(
      {"in_fl=none", "scale=1", "out_mesh=@out.obj", "out_ff=@out.ff", "out_fl=@out.fl"},
      {
          hostile_case{"runs", {}, 0, ""},
          hostile_case{"output_is_the_input_mesh", {"out_mesh=@g.obj"}, 1, output_is_input_line("@g.obj", "@g.obj")},
          hostile_case{"output_is_the_frame_file_spelled_otherwise",
                       {"out_fl=@./g.ff"},
                       1,
                       output_is_input_line("@./g.ff", "@g.ff")},
      });
}

INSTANTIATE_TEST_SUITE_P(Cases, NearFeatureHostile, ::testing::ValuesIn(near_feature_cases()),
                         tess_test::hostile_case_name);

// subdivide_mesh (tessaline-tools).
class SubdivideMeshHostile : public ::testing::TestWithParam<hostile_case> {};

TEST_P(SubdivideMeshHostile, OneClearLine)
{
  tess_test::run_hostile_case(GetParam(), "subdivide_mesh", "out_mesh", {".obj", ".ff"}, "shell/tessaline-tools");
}

std::vector<hostile_case> subdivide_mesh_cases()
{
  return with_arguments(
      {"out_mesh=@out.obj", "out_ff=@out.ff"},
      {
          hostile_case{"runs", {}, 0, ""},
          hostile_case{"output_is_the_input_frames", {"out_ff=@g.ff"}, 1, output_is_input_line("@g.ff", "@g.ff")},
      });
}

INSTANTIATE_TEST_SUITE_P(Cases, SubdivideMeshHostile, ::testing::ValuesIn(subdivide_mesh_cases()),
                         tess_test::hostile_case_name);

// subdivide_mesh_with_feature (tessaline-tools).
class FeatureSplitHostile : public ::testing::TestWithParam<hostile_case> {};

TEST_P(FeatureSplitHostile, OneClearLine)
{
  tess_test::run_hostile_case(GetParam(), "subdivide_mesh_with_feature", "out_mesh", {".obj", ".ff", ".fl"},
                              "shell/tessaline-tools");
}

std::vector<hostile_case> feature_split_cases()
{
  return with_arguments({"in_fl=none", "scale=1", "out_mesh=@out.obj", "out_ff=@out.ff", "out_fl=@out.fl"},
                        {
                            hostile_case{"runs", {}, 0, ""},
                        });
}

INSTANTIATE_TEST_SUITE_P(Cases, FeatureSplitHostile, ::testing::ValuesIn(feature_split_cases()),
                         tess_test::hostile_case_name);

// subdivide_mesh_with_ff (tessaline-tools).
class FrameRefineHostile : public ::testing::TestWithParam<hostile_case> {};

TEST_P(FrameRefineHostile, OneClearLine)
{
  tess_test::run_hostile_case(GetParam(), "subdivide_mesh_with_ff", "out_mesh", {".obj", ".ff", ".fl"},
                              "shell/tessaline-tools");
}

std::vector<hostile_case> frame_refine_cases()
{
  return with_arguments({"in_fl=none", "out_mesh=@out.obj", "out_ff=@out.ff", "out_fl=@out.fl"},
                        {
                            hostile_case{"runs", {}, 0, ""},
                        });
}

INSTANTIATE_TEST_SUITE_P(Cases, FrameRefineHostile, ::testing::ValuesIn(frame_refine_cases()),
                         tess_test::hostile_case_name);

}  // namespace
