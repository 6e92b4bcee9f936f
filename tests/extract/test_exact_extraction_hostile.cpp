// The program "exact_extraction" on hostile and degenerate parameterisations,
// through the executable: pm and (u, v) files that are broken, far finer than
// the mesh (once a hang and memory without bound), or missing. Never a
// success on garbage, one clear line per defect, no output file after a
// failure and an earlier one left as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/hostile_inputs.hpp"

namespace {

using tess_test::hostile_case;

class ExactExtractionHostile : public ::testing::TestWithParam<hostile_case> {};

TEST_P(ExactExtractionHostile, OneClearLine)
{
  hostile_case c = GetParam();
  c.args.push_back("out_quad=@out.obj");
  tess_test::run_hostile_case(c, "exact_extraction", "out_quad", {".obj", ".obj.fl"});
}

std::string too_many(const std::string& file, const std::string& estimate)
{
  return "# [ ERROR ] the parameterisation of " + file + " gives up to " + estimate +
         " integer points, more than the 4608 its 32 faces can hold (16 per face and 4096): its (u, v) are too large "
         "for the mesh.";
}

// The shared rows (with the grid's own pm) and this program's own.
std::vector<hostile_case> cases()
{
  // The zero-area mesh has no parameterisation of its own here.
  std::vector<hostile_case> shared;
  for (hostile_case c : tess_test::mesh_and_field_cases()) {
    if (std::string(c.name) == "zero_area_face") continue;
    c.args.insert(c.args.begin(), "in_pm=@g.pm");
    shared.push_back(c);
  }
  const std::vector<hostile_case> own = {
      hostile_case{"report_on_the_quads",
                   {"in_pm=@g.pm", "out_report=@out.obj"},
                   1,
                   "# [ ERROR ] output file @out.obj (out_report) is the output file @out.obj (out_quad); two outputs "
                   "may not share a file, nothing is written."},
      hostile_case{"output_is_a_folder",
                   {"in_pm=@g.pm", "out_vtk=@earlier.obj.fl", "in_mesh=@missing.obj"},
                   1,
                   "# [ ERROR ] option out_vtk: @earlier.obj.fl: is a folder; nothing is written."},
      hostile_case{"sound_pm", {"in_pm=@g.pm"}, 0, ""},
      // The re-optimisation's weights are refused before the inputs are read.
      hostile_case{"fl_control_wei_negative",
                   {"in_pm=@g.pm", "fl_control_wei=-1", "in_mesh=@missing.obj"},
                   1,
                   tess_test::negative_weight_line("fl_control_wei")},
      hostile_case{"refine_cons_wei_negative",
                   {"in_pm=@g.pm", "refine_cons_wei=-1", "in_mesh=@missing.obj"},
                   1,
                   tess_test::negative_weight_line("refine_cons_wei")},
      hostile_case{"sound_uv", {"in_pm=none", "in_uv=@g.uv"}, 0, ""},
      // 441 quad vertices on 32 faces: finer than the field, still within reach.
      hostile_case{"fine_pm", {"in_pm=@fine.pm"}, 0, ""},
      hostile_case{"finer_than_the_faces_hold", {"in_pm=@finer.pm"}, 1, too_many("@finer.pm", "83232")},
      // Ran out of memory.
      hostile_case{"far_finer", {"in_pm=@huge.pm"}, 1, too_many("@huge.pm", "800320032")},
      // Ran without end: u += 1 leaves such u unchanged.
      hostile_case{"endless_search",
                   {"in_pm=@endless.pm"},
                   1,
                   "# [ ERROR ] the parameterisation of @endless.pm: cut vertex 1 has a (u, v) beyond 2^30 in "
                   "magnitude; 24 of 25 are such."},
      hostile_case{
          "far_from_the_origin",
          {"in_pm=@far.pm"},
          1,
          "# [ ERROR ] the parameterisation of @far.pm: cut vertex 0 has a (u, v) beyond 2^30 in magnitude; 25 "
          "of 25 are such."},
      hostile_case{"nan_in_pm",
                   {"in_pm=@nan.pm"},
                   1,
                   "-- [ ERROR ] bad pm file (cut vertex 7 has a value that is not finite; 1 value is not finite): "
                   "@nan.pm"},
      hostile_case{"nan_in_uv",
                   {"in_pm=none", "in_uv=@nan.uv"},
                   1,
                   "-- [ ERROR ] uv file @nan.uv: vertex 7 has a value that is not finite; 1 value is not finite."},
      hostile_case{"uv_header_beyond_the_file",
                   {"in_pm=none", "in_uv=@announces.uv"},
                   1,
                   "# [ IO ] cannot read matrix from file: @announces.uv (its header announces 2 x 1000000000000 "
                   "numbers, more than its 80 bytes hold)"},
      hostile_case{"uv_of_another_mesh",
                   {"in_pm=none", "in_uv=@short.uv"},
                   1,
                   "-- [ ERROR ] uv file @short.uv holds a 2 x 3 matrix, not 2 x 25."},
      // Read once as a 0 x 0 matrix.
      hostile_case{"device_as_uv",
                   {"in_pm=none", "in_uv=@zero_device.ff"},
                   1,
                   "# [ ERROR: read matrix ] not a regular file (a device, pipe or folder): @zero_device.ff"},
      hostile_case{"device_as_pm",
                   {"in_pm=@zero_device.ff"},
                   1,
                   "# [ ERROR: read pm ] not a regular file (a device, pipe or folder): @zero_device.ff"},
      hostile_case{"endless_pipe_as_pm",
                   {"in_pm=@zeros_pipe.ff"},
                   1,
                   "# [ ERROR: read pm ] not a regular file (a device, pipe or folder): @zeros_pipe.ff"},
      // A pipe of zeros holds a 0 x 0 matrix and then bytes that are not read.
      hostile_case{"endless_pipe_as_uv",
                   {"in_pm=none", "in_uv=@zeros_pipe.ff"},
                   1,
                   "-- [ ERROR ] uv file @zeros_pipe.ff holds a 0 x 0 matrix, not 2 x 25."},
      hostile_case{"neither_pm_nor_uv",
                   {"in_pm=none"},
                   1,
                   "# [ ERROR ] Please input right uv or pm file: neither in_pm nor in_uv names a file."},
      hostile_case{"earlier_output_kept", {"in_pm=@finer.pm"}, 1, too_many("@finer.pm", "83232"), true},
      hostile_case{"earlier_output_replaced", {"in_pm=@g.pm"}, 0, "", true},
  };
  shared.insert(shared.end(), own.begin(), own.end());
  return shared;
}

INSTANTIATE_TEST_SUITE_P(Cases, ExactExtractionHostile, ::testing::ValuesIn(cases()), tess_test::hostile_case_name);

}  // namespace
