// The program "psi_simple" on hostile and degenerate input, through the
// executable: never a success on garbage, one clear line per defect, no
// output file after a failure.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/hostile_inputs.hpp"

namespace {

using tess_test::hostile_case;
using tess_test::negative_weight_line;

// Each test takes one hostile_case row, so every row runs as its own test and a failing row is
// reported alone.
class PsiSimpleHostile : public ::testing::TestWithParam<hostile_case> {};

// Runs the psi_simple program with the row's arguments. Its output is named by the out_psi option,
// and ".uv" is the only suffix listed for its output files. The header expects no such file after
// a failed run.
TEST_P(PsiSimpleHostile, OneClearLine) { tess_test::run_hostile_case(GetParam(), "psi_simple", "out_psi", {".uv"}); }

// The shared rows and this program's own.
std::vector<hostile_case> cases()
{
  // Each row gives a name, the key=value arguments, the expected exit status and the one line the
  // run must print. Status 1 marks a refusal. Status 0 is used only by the two rows that succeed
  // with a warning. The scale=1e308 row passes the option check because 1e308 is finite and above
  // 0. Its failure is expected later, from the frame field: all 32 faces get a direction whose
  // length is not finite. The two frame rows expect the same "singular frame matrix" line for
  // frames that are too short and for frames along the normal.
  return tess_test::mesh_and_field_cases({
      hostile_case{
          "scale_zero", {"scale=0"}, 1, "# [ ERROR ] option scale: 0; the frame field needs a finite scale above 0."},
      hostile_case{"scale_negative",
                   {"scale=-1"},
                   1,
                   "# [ ERROR ] option scale: -1; the frame field needs a finite scale above 0."},
      hostile_case{"scale_overflows",
                   {"scale=1e308"},
                   1,
                   "# [ ERROR ] frame field file @g.ff: face 0 has a direction whose length is not finite; 32 of 32 "
                   "faces have a degenerate frame."},
      hostile_case{"fl_control_wei", {"fl_control_wei=-1"}, 1, negative_weight_line("fl_control_wei")},
      hostile_case{"start_cons_wei", {"start_cons_wei=-1"}, 1, negative_weight_line("start_cons_wei")},
      hostile_case{"max_cons_wei", {"max_cons_wei=-1"}, 1, negative_weight_line("max_cons_wei")},
      hostile_case{"ratio", {"ratio=-1"}, 1, negative_weight_line("ratio")},
      // A file-size limit (ulimit -f) below the (u, v) file's size.
      hostile_case{"file_size_limit",
                   {},
                   1,
                   "# [ ERROR ] write matrix error: can not write file: @out.uv",
                   false,
                   false,
                   "",
                   {"--fsize=100"}},
      // Checked before the (missing) mesh is read.
      hostile_case{"output_folder_missing",
                   {"out_psi=@none/out", "in_mesh=@missing.obj"},
                   1,
                   "# [ ERROR ] option out_psi + \".uv\": @none/out.uv: the folder @none does not exist; nothing is "
                   "written."},
      hostile_case{"empty_output_name", {"out_psi="}, 1, "# [ ERROR ] missing option out_psi"},
      hostile_case{"endless_pipe_as_node_constraints",
                   {"node_cons=@zeros_pipe.cons"},
                   1,
                   "# [ ERROR: read node constraints ] not a regular file (a device, pipe or folder): "
                   "@zeros_pipe.cons"},
      hostile_case{"mesh_scaled_by_1e_minus_9",
                   {"in_mesh=@tiny.obj"},
                   1,
                   "-- [ ERROR ] face 0 has an area of 3.125e-20, below the smallest the computation takes (1e-15), "
                   "with a sound shape (longest edge 3.53553e-10): the mesh is too small to compute with; 32 of 32 "
                   "faces have no normal."},
      hostile_case{"mesh_scaled_by_1e100",
                   {"in_mesh=@huge.obj"},
                   1,
                   "-- [ ERROR ] face 0 has an area that is not finite (longest edge 3.53553e+99): the mesh is too "
                   "large to compute with; 32 of 32 faces have no normal."},
      // Perpendicular, but too short for the face's frame matrix: not
      // reported as parallel.
      hostile_case{"tiny_perpendicular_frames",
                   {"in_ff=@tiny_perpendicular.ff"},
                   1,
                   "-- [ ERROR ] build half edges duv: 32 faces with a singular frame matrix in their plane, the "
                   "first 0."},
      hostile_case{"frames_along_the_normal",
                   {"in_ff=@along_normal.ff"},
                   1,
                   "-- [ ERROR ] build half edges duv: 32 faces with a singular frame matrix in their plane, the "
                   "first 0."},
      // Short records keep more numbers than their text: the numbers kept
      // from a pipe are bounded too (the run is capped at 2 GB).
      hostile_case{"endless_pipe_of_vertices_as_mesh",
                   {"in_mesh=@vertex_pipe.obj"},
                   1,
                   "# [ Error: read obj ] the mesh read from a pipe holds more than 256 MiB of numbers, line 11184812 "
                   "of file: @vertex_pipe.obj"},
      // Runs that succeed on input that cannot give sound quads say so.
      hostile_case{"field_far_from_smooth",
                   {"in_ff=@rough.ff"},
                   0,
                   "-- [ WARNING ] the frame field @rough.ff has 7 singular vertices on 25 vertices (more than 25 % "
                   "beyond those its topology needs): it is far from smooth; is it the field of this mesh, with its "
                   "faces in the mesh's order?"},
      hostile_case{"quads_far_finer_than_the_triangles",
                   {"quads=100000000"},
                   0,
                   "-- [ WARNING ] the quad size asks for about 2845.11 quad edges on a mean triangle edge "
                   "(more than 8): the (u, v) cannot follow quads that much finer than the triangles and is noise; "
                   "refine the mesh first or ask for fewer quads."},
      hostile_case{"unreferenced_vertex",
                   {"in_mesh=@unreferenced.obj", "in_ff=@unreferenced.ff"},
                   1,
                   "-- [ ERROR ] vertex 3 is in no face (1 such vertices); psi_simple needs every vertex in a "
                   "face."},
  });
}

// hostile_case_name names each instantiated test after its row, so a failure points to the case,
// such as scale_zero, rather than to an index.
INSTANTIATE_TEST_SUITE_P(Cases, PsiSimpleHostile, ::testing::ValuesIn(cases()), tess_test::hostile_case_name);

// pgp (tessaline-tools): weights that would reward what they should hold.
class PgpHostile : public ::testing::TestWithParam<hostile_case> {};

// The same one-line check applied to the pgp program. It uses only the three weight options pgp
// shares with psi_simple.
TEST_P(PgpHostile, OneClearLine)
{
  // The output option here is out_pgp_uv, still with the ".uv" suffix. The extra
  // "shell/tessaline-tools" argument is one the psi_simple suite does not pass.
  tess_test::run_hostile_case(GetParam(), "pgp", "out_pgp_uv", {".uv"}, "shell/tessaline-tools");
}

// Rows whose negative weights must each be refused with the shared negative-weight line, as in the
// psi_simple rows of the same names.
std::vector<hostile_case> pgp_cases()
{
  // The output argument is given once for all rows instead of being repeated in each row. The
  // rows' own arguments differ only in the weight made negative.
  return tess_test::with_arguments(
      {"out_pgp_uv=@out.uv"},
      {
          hostile_case{"start_cons_wei", {"start_cons_wei=-1"}, 1, negative_weight_line("start_cons_wei")},
          hostile_case{"ratio", {"ratio=-1"}, 1, negative_weight_line("ratio")},
          hostile_case{"max_cons_wei", {"max_cons_wei=-1"}, 1, negative_weight_line("max_cons_wei")},
      });
}

// Reuses the same naming function, so pgp rows sharing a name with psi_simple rows stay apart
// under their own suite prefix.
INSTANTIATE_TEST_SUITE_P(Cases, PgpHostile, ::testing::ValuesIn(pgp_cases()), tess_test::hostile_case_name);

// global_mst_param (tessaline-tools): a device as (u, v) is not a 0 x 0 matrix.
class GlobalMstParamHostile : public ::testing::TestWithParam<hostile_case> {};

// global_mst_param writes a ".pm" file named by out_pm, in contrast to the ".uv" outputs of the
// other two suites.
TEST_P(GlobalMstParamHostile, OneClearLine)
{
  // The same executable-level runner as the pgp suite, with the same extra "shell/tessaline-tools"
  // argument.
  tess_test::run_hostile_case(GetParam(), "global_mst_param", "out_pm", {".pm"}, "shell/tessaline-tools");
}

// A single row. A device given as the (u, v) input must be refused as not a regular file, not read
// as an empty matrix.
std::vector<hostile_case> global_mst_param_cases()
{
  // out_pm and out_ff are both set for every row, so the expected error can come only from reading
  // in_uv.
  return tess_test::with_arguments(
      {"out_pm=@out.pm", "out_ff=unused"},
      {
          hostile_case{"device_as_uv",
                       {"in_uv=@zero_device.ff"},
                       1,
                       "# [ ERROR: read matrix ] not a regular file (a device, pipe or folder): @zero_device.ff"},
      });
}

// Instantiated like the other suites, so all three share the runner and the naming rule and differ
// only in program, output option and suffix.
INSTANTIATE_TEST_SUITE_P(Cases, GlobalMstParamHostile, ::testing::ValuesIn(global_mst_param_cases()),
                         tess_test::hostile_case_name);

}  // namespace
