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

// Each parameter is one hostile_case: a name, arguments added to the shared ones, the expected
// exit status and the expected error line.
TEST_P(NearFeatureHostile, OneClearLine)
{
  // The suffix list matches the three outputs the base arguments name (out_mesh .obj, out_ff .ff,
  // out_fl .fl); unlike the three tools suites, no directory argument is passed.
  tess_test::run_hostile_case(GetParam(), "subdivide_with_near_fl", "out_mesh", {".obj", ".ff", ".fl"});
}

// The threshold case pins the memory estimate: 1e-9 is said to need about 288259 GiB against
// max_memory 1, and 0.000127435 is printed as the least value that fits, so any change to the
// estimate changes these exact digits. The frame cases count 24 flagged faces, while the
// original-frames case shows the mesh has 32 faces.
std::vector<hostile_case> near_feature_cases()
{
  // with_arguments joins the base arguments (no feature line file, scale 1, three outputs) to each
  // case. The runs case adds nothing and must exit 0, so each failing case differs from a working
  // run only in its own arguments. The two cases that also name @missing.obj expect the output
  // error rather than a read error, so the outputs are checked before the input mesh is read.
  return with_arguments(
      {"in_fl=none", "scale=1", "out_mesh=@out.obj", "out_ff=@out.ff", "out_fl=@out.fl"},
      {
          hostile_case{"runs", {}, 0, ""},
          hostile_case{"output_is_the_input_mesh", {"out_mesh=@g.obj"}, 1, output_is_input_line("@g.obj", "@g.obj")},
          hostile_case{"two_outputs_one_file",
                       {"out_ff=@out.obj", "in_mesh=@missing.obj"},
                       1,
                       "# [ ERROR ] output file @out.obj (out_ff) is the output file @out.obj (out_mesh); two outputs "
                       "may not share a file, nothing is written."},
          hostile_case{"suffix_no_writer_takes",
                       {"out_mesh=@out.stl", "in_mesh=@missing.obj"},
                       1,
                       "# [ ERROR ] option out_mesh: @out.stl: the suffix .stl is written by no writer; this output "
                       "is written as .obj, .off; nothing is written."},
          hostile_case{"output_is_the_frame_file_spelled_otherwise",
                       {"out_fl=@./g.ff"},
                       1,
                       output_is_input_line("@./g.ff", "@g.ff")},
          hostile_case{"threshold_without_bound",
                       {"refine_thres=1e-9", "max_memory=1"},
                       1,
                       "# [ ERROR ] option refine_thres: 1e-09 would need about 288259 GiB, more than max_memory 1 "
                       "GiB; the least value that fits is 0.000127435."},
          // The machine's free memory is far below the estimate.
          hostile_case{"threshold_without_bound_default_limit", {"refine_thres=1e-12"}, 1, ""},
          hostile_case{"max_memory_zero",
                       {"max_memory=0"},
                       1,
                       "# [ ERROR ] option max_memory: 0; it must be a number of GiB above 0."},
          hostile_case{"zero_frames",
                       {"in_ff=@zero.ff"},
                       1,
                       "-- [ ERROR ] Length is too short. face 0 of frame file @zero.ff has a direction of (nearly) "
                       "zero length in its frame; 24 of 24 flagged faces have a frame that cannot measure lengths."},
          hostile_case{"one_parallel_frame",
                       {"in_ff=@one_bad.ff"},
                       1,
                       "-- [ ERROR ] Length is too short. face 5 of frame file @one_bad.ff has parallel directions in "
                       "its frame; 1 of 24 "
                       "flagged faces have a frame that cannot measure lengths."},
          hostile_case{"unreadable_original_frames",
                       {"in_ori_ff=@none.ff", "out_ori_ff=@out_ori.ff"},
                       1,
                       "# [ ERROR: read vector field frame ] Can not open file: @none.ff"},
          hostile_case{"original_frames_of_another_mesh",
                       {"in_ori_ff=@quad.ff", "out_ori_ff=@out_ori.ff"},
                       1,
                       "-- [ ERROR ] frame file @quad.ff holds 1 frames for 32 faces."},
      });
}

// hostile_case_name supplies the name gtest shows for each instance, taken from the case.
INSTANTIATE_TEST_SUITE_P(Cases, NearFeatureHostile, ::testing::ValuesIn(near_feature_cases()),
                         tess_test::hostile_case_name);

// subdivide_mesh (tessaline-tools).
class SubdivideMeshHostile : public ::testing::TestWithParam<hostile_case> {};

TEST_P(SubdivideMeshHostile, OneClearLine)
{
  // Only two outputs are named here, mesh and frames, so the suffix list holds .obj and .ff; the
  // directory argument is the same one the other two tools suites pass.
  tess_test::run_hostile_case(GetParam(), "subdivide_mesh", "out_mesh", {".obj", ".ff"}, "shell/tessaline-tools");
}

std::vector<hostile_case> subdivide_mesh_cases()
{
  // The base arguments name only the two outputs, and the cases probe the input checks instead: an
  // edge with three faces, a vertex where two fans meet, and a quad, each reported with the input
  // file's name. Degenerate frames are reported by the frame reader under a '# [ ERROR ] frame
  // field file' prefix, counting all 32 faces rather than flagged ones.
  return with_arguments(
      {"out_mesh=@out.obj", "out_ff=@out.ff"},
      {
          hostile_case{"runs", {}, 0, ""},
          hostile_case{"output_is_the_input_frames", {"out_ff=@g.ff"}, 1, output_is_input_line("@g.ff", "@g.ff")},
          hostile_case{"edge_with_three_faces",
                       {"in_mesh=@three_faces.obj", "in_ff=@three_faces.ff"},
                       1,
                       "-- [ ERROR ] mesh @three_faces.obj is not a manifold triangle mesh."},
          hostile_case{"two_fans_at_a_vertex",
                       {"in_mesh=@bowtie.obj", "in_ff=@bowtie.ff"},
                       1,
                       "-- [ ERROR ] vertex 0 is where 2 fans with a boundary meet (a non-manifold vertex); 1 of 5 "
                       "vertices are such."},
          hostile_case{"zero_frames",
                       {"in_ff=@zero.ff"},
                       1,
                       "# [ ERROR ] frame field file @zero.ff: face 0 has a direction of (nearly) zero length; 32 of "
                       "32 faces have a degenerate frame."},
          // A quad among the faces is named with the file, as the other
          // programs' readers name it.
          hostile_case{"quad_face",
                       {"in_mesh=@quad.obj", "in_ff=@quad.ff"},
                       1,
                       "# [ ERROR ] @quad.obj: only triangle meshes are accepted: face 0 has 4 corners"},
      });
}

INSTANTIATE_TEST_SUITE_P(Cases, SubdivideMeshHostile, ::testing::ValuesIn(subdivide_mesh_cases()),
                         tess_test::hostile_case_name);

// subdivide_mesh_with_feature (tessaline-tools).
class FeatureSplitHostile : public ::testing::TestWithParam<hostile_case> {};

TEST_P(FeatureSplitHostile, OneClearLine)
{
  // Same three outputs as the near-feature suite, so the same three suffixes, plus the tools
  // directory.
  tess_test::run_hostile_case(GetParam(), "subdivide_mesh_with_feature", "out_mesh", {".obj", ".ff", ".fl"},
                              "shell/tessaline-tools");
}

std::vector<hostile_case> feature_split_cases()
{
  // Here the bound is on scale: 1e-5 is estimated at about 2.98026 GiB over a 1 GiB limit, and the
  // least scale that fits, 2.98037e-05, is larger than the one given, so smaller scales cost more
  // memory. Only 14 faces are flagged, and both zero and parallel frames must give the same
  // 'Length is too short.' line as the other refinements. A max_memory that is no number is
  // refused with its value quoted.
  return with_arguments(
      {"in_fl=none", "scale=1", "out_mesh=@out.obj", "out_ff=@out.ff", "out_fl=@out.fl"},
      {
          hostile_case{"runs", {}, 0, ""},
          hostile_case{"scale_without_bound",
                       {"scale=1e-5", "max_memory=1"},
                       1,
                       "# [ ERROR ] option scale: 1e-05 would need about 2.98026 GiB, more than "
                       "max_memory 1 GiB; the least value that fits is 2.98037e-05."},
          hostile_case{"scale_without_bound_default_limit", {"scale=1e-8"}, 1, ""},
          hostile_case{
              "max_memory_no_number", {"max_memory=abc"}, 1, "# [ ERROR ] bad value for option max_memory: \"abc\""},
          // Frames beside the boundary that cannot measure its edges: the
          // reason the other refinements give.
          hostile_case{"zero_frames",
                       {"in_ff=@zero.ff"},
                       1,
                       "-- [ ERROR ] Length is too short. face 0 of frame file @zero.ff has a direction of (nearly) "
                       "zero length in its frame; 14 of 14 flagged faces have a frame that cannot measure lengths."},
          hostile_case{"parallel_frames",
                       {"in_ff=@parallel.ff"},
                       1,
                       "-- [ ERROR ] Length is too short. face 0 of frame file @parallel.ff has parallel directions in "
                       "its frame; 14 of 14 flagged faces have a frame that cannot measure lengths."},
      });
}

INSTANTIATE_TEST_SUITE_P(Cases, FeatureSplitHostile, ::testing::ValuesIn(feature_split_cases()),
                         tess_test::hostile_case_name);

// subdivide_mesh_with_ff (tessaline-tools).
class FrameRefineHostile : public ::testing::TestWithParam<hostile_case> {};

TEST_P(FrameRefineHostile, OneClearLine)
{
  // Same outputs and suffixes as the feature suite, run from the tools directory.
  tess_test::run_hostile_case(GetParam(), "subdivide_mesh_with_ff", "out_mesh", {".obj", ".ff", ".fl"},
                              "shell/tessaline-tools");
}

std::vector<hostile_case> frame_refine_cases()
{
  // The base arguments give no scale and the threshold option is thres: 1e-3 is estimated at about
  // 17.8814 GiB, and 0.00422868 is the least that fits in 1 GiB. All 32 faces are flagged here,
  // against 24 and 14 in the other two refinements. The default_limit case gives no max_memory and
  // expects exit 1 with an empty expected line, since the limit then comes from the machine's free
  // memory as the first suite notes.
  return with_arguments(
      {"in_fl=none", "out_mesh=@out.obj", "out_ff=@out.ff", "out_fl=@out.fl"},
      {
          hostile_case{"runs", {}, 0, ""},
          hostile_case{"threshold_without_bound",
                       {"thres=1e-3", "max_memory=1"},
                       1,
                       "# [ ERROR ] option thres: 0.001 would need about 17.8814 GiB, more than "
                       "max_memory 1 GiB; the least value that fits is 0.00422868."},
          hostile_case{"threshold_without_bound_default_limit", {"thres=1e-9"}, 1, ""},
          hostile_case{"parallel_frames",
                       {"in_ff=@parallel.ff"},
                       1,
                       "-- [ ERROR ] Length is too short. face 0 of frame file @parallel.ff has parallel "
                       "directions in its frame; 32 of 32 flagged faces have a frame that cannot measure lengths."},
      });
}

INSTANTIATE_TEST_SUITE_P(Cases, FrameRefineHostile, ::testing::ValuesIn(frame_refine_cases()),
                         tess_test::hostile_case_name);

}  // namespace
