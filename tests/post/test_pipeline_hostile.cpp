// The program "pipeline" on hostile input, through the executable: one clear
// line per defect, no output after a failure, no input or earlier output
// replaced, and settings whose work would not fit in memory refused before
// it starts (each run is capped at 2 GB of address space).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/hostile_inputs.hpp"

namespace {

using tess_test::hostile_case;

class PipelineHostile : public ::testing::TestWithParam<hostile_case> {};

TEST_P(PipelineHostile, OneClearLine)
{
  tess_test::run_hostile_case(GetParam(), "pipeline", "out_quad", {".obj", ".obj.fl"});
}

std::vector<hostile_case> cases()
{
  return tess_test::with_arguments(
      {"out_quad=@out.obj"},
      {
          hostile_case{"runs", {}, 0, ""},
          hostile_case{
              "output_is_the_input_mesh", {"out_quad=@g.obj"}, 1, tess_test::output_is_input_line("@g.obj", "@g.obj")},
          // The quads are written, their feature lines cannot be: the earlier
          // output stays as it was.
          hostile_case{"feature_lines_blocked",
                       {"out_quad=@earlier.obj"},
                       1,
                       "# [ ERROR ] Write feature lines ERROR, can not open or create file: @earlier.obj.fl"},
          hostile_case{"sub_file_is_the_input_frames",
                       {"is_output_sub=1", "sub_mesh=@out_sub.obj", "sub_fl=@out_sub.fl", "sub_ff=@g.ff"},
                       1,
                       tess_test::output_is_input_line("@g.ff", "@g.ff")},
          hostile_case{"scale_without_bound",
                       {"scale=1e-3", "max_memory=1"},
                       1,
                       "# [ ERROR ] option scale: 0.001 would need about 244.328 GiB, more than max_memory 1 GiB; "
                       "the least value that fits is 0.0173365."},
          hostile_case{"scale_without_bound_default_limit", {"scale=1e-7"}, 1, ""},
          // The coarse faces' target must lie below the length that flags them.
          hostile_case{"coarse_refine_target_not_below_flag",
                       {"coarse_refine=1", "coarse_refine_thres=1"},
                       1,
                       "# [ ERROR ] option coarse_refine_thres: 1 is not above 0 and below coarse_refine (1)."},
          // A mistyped name is named with the one meant, and the run goes on.
          hostile_case{"mistyped_option",
                       {"quad=1000"},
                       0,
                       "-- [ WARNING ] option quad is not read by pipeline; did you mean quads?"},
          // A missing input names its option; a frame file that ends early
          // (a feature-line file given as frames) says where and what a
          // frame file holds; a mesh format no reader takes says which are
          // read.
          hostile_case{"missing_mesh",
                       {"in_mesh=@none.obj"},
                       1,
                       "# [ ERROR ] in_mesh: cannot open @none.obj (No such file or directory)."},
          hostile_case{"missing_frames",
                       {"in_ff=@none.ff"},
                       1,
                       "# [ ERROR ] in_ff: cannot open @none.ff (No such file or directory)."},
          hostile_case{"missing_feature_lines",
                       {"in_fl=@none.fl"},
                       1,
                       "# [ ERROR ] in_fl: cannot open @none.fl (No such file or directory)."},
          hostile_case{"feature_lines_as_frames",
                       {"in_ff=@nine_lines.fl"},
                       1,
                       "# [ ERROR: read vector field frame ] file @nine_lines.fl ends after 4 of the 9 frames its "
                       "header announces; a frame file holds \"nf 4\" on its first line, then two vectors (three "
                       "numbers each) a face."},
          hostile_case{"ply_mesh",
                       {"in_mesh=@g.ply"},
                       1,
                       "# [ ERROR ] @g.ply: meshes are read from OFF (.off) and OBJ (.obj) files."},
      });
}

INSTANTIATE_TEST_SUITE_P(Cases, PipelineHostile, ::testing::ValuesIn(cases()), tess_test::hostile_case_name);

}  // namespace
