// The program "pipeline" on hostile input, through the executable: one clear
// line per defect, no output after a failure, no input or earlier output
// replaced, and settings whose work would not fit in memory refused before
// it starts (each run is capped at 2 GB of address space).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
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
          // A folder stands where the quads' feature lines go: refused before
          // any work, the earlier output stays as it was.
          hostile_case{"feature_lines_blocked",
                       {"out_quad=@earlier.obj"},
                       1,
                       "# [ ERROR ] option out_quad + \".fl\": @earlier.obj.fl: is a folder; nothing is written."},
          // Two outputs of one run on one file, through another spelling of
          // its path, or on the quads' feature-line file.
          hostile_case{"two_outputs_one_file",
                       {"out_vtk=@./out.obj"},
                       1,
                       "# [ ERROR ] output file @./out.obj (out_vtk) is the output file @out.obj (out_quad); two "
                       "outputs may not share a file, nothing is written."},
          hostile_case{"report_on_the_feature_lines",
                       {"out_report=@out.obj.fl"},
                       1,
                       "# [ ERROR ] output file @out.obj.fl (out_report) is the output file @out.obj.fl (out_quad + "
                       "\".fl\"); two outputs may not share a file, nothing is written."},
          hostile_case{"sub_file_is_the_quads",
                       {"is_output_sub=1", "sub_mesh=@out.obj", "sub_fl=@out_sub.fl", "sub_ff=@out_sub.ff"},
                       1,
                       "# [ ERROR ] output file @out.obj (sub_mesh) is the output file @out.obj (out_quad); two "
                       "outputs may not share a file, nothing is written."},
          // Outputs that cannot be written, found before any input is read
          // (the missing input proves the order).
          hostile_case{"output_missing", {"out_quad="}, 1, "# [ ERROR ] missing option out_quad"},
          hostile_case{"suffix_no_writer_takes",
                       {"out_quad=@out.ply", "in_mesh=@missing.obj"},
                       1,
                       "# [ ERROR ] option out_quad: @out.ply: the suffix .ply is written by no writer; this output is "
                       "written as .obj, .off; nothing is written."},
          hostile_case{"folder_does_not_exist",
                       {"out_report=@none/report.json", "in_mesh=@missing.obj"},
                       1,
                       "# [ ERROR ] option out_report: @none/report.json: the folder @none does not exist; nothing is "
                       "written."},
          hostile_case{"output_is_a_folder",
                       {"out_vtk=@earlier.obj.fl", "in_mesh=@missing.obj"},
                       1,
                       "# [ ERROR ] option out_vtk: @earlier.obj.fl: is a folder; nothing is written."},
          hostile_case{"output_is_a_named_pipe",
                       {"out_quad=@silent_pipe.obj", "in_mesh=@missing.obj"},
                       1,
                       "# [ ERROR ] option out_quad: @silent_pipe.obj: is a named pipe; an output must be a file; "
                       "nothing is written."},
          hostile_case{"read_only_place",
                       {"out_quad=/sys/out.obj", "in_mesh=@missing.obj"},
                       1,
                       "# [ ERROR ] option out_quad: /sys/out.obj: no file can be created in the folder /sys "
                       "(Permission denied); nothing is written."},
          // A device that refuses every write is found before any input is
          // read, where the run failed after its work; a pipe and the null
          // device are written as before.
          hostile_case{"output_refuses_every_write",
                       {"out_report=/dev/full", "in_mesh=@missing.obj"},
                       1,
                       "# [ ERROR ] option out_report: /dev/full: refuses a write (No space left on device); nothing "
                       "is written."},
          hostile_case{"report_on_the_output_stream", {"out_report=/dev/stdout"}, 0, ""},
          hostile_case{"report_on_the_null_device", {"out_report=/dev/null"}, 0, ""},
          // A long output name (250 bytes, within a folder entry's 255): its
          // temporary file's name is cut to fit, where it exceeded 255 bytes
          // and the output was refused, or not, by the length of the
          // process id.
          hostile_case{"output_name_of_250_bytes", {"out_report=@" + std::string(245, 'r') + ".json"}, 0, ""},
          // A name too long for a folder entry is still refused before any
          // input is read.
          hostile_case{"output_name_of_300_bytes",
                       {"out_report=@" + std::string(295, 'r') + ".json", "in_mesh=@missing.obj"},
                       1,
                       "# [ ERROR ] option out_report: @" + std::string(295, 'r') +
                           ".json: the name is 300 bytes long, more than the 255 a file name may have; nothing is "
                           "written."},
          // Temporary files of an earlier run whose process is gone are
          // removed; those of a process that still runs stay.
          hostile_case{"stale_parts_of_a_gone_run", {}, 0, "", false, true},
          hostile_case{"sub_file_is_the_input_frames",
                       {"is_output_sub=1", "sub_mesh=@out_sub.obj", "sub_fl=@out_sub.fl", "sub_ff=@g.ff"},
                       1,
                       tess_test::output_is_input_line("@g.ff", "@g.ff")},
          hostile_case{"scale_without_bound",
                       {"scale=1e-3", "max_memory=1"},
                       1,
                       "# [ ERROR ] option scale: 0.001 would need about 81.693 GiB, more than max_memory 1 GiB; "
                       "the least value that fits is 0.0197465."},
          hostile_case{"scale_without_bound_default_limit", {"scale=1e-7"}, 1, ""},
          // The coarse faces' target must lie below the length that flags them.
          hostile_case{"coarse_refine_target_not_below_flag",
                       {"coarse_refine=1", "coarse_refine_thres=1"},
                       1,
                       "# [ ERROR ] option coarse_refine_thres: 1 is not above 0 and below coarse_refine (1)."},
          // The re-optimisation's weight is refused before the solve.
          hostile_case{"refine_cons_wei_negative",
                       {"refine_cons_wei=-1", "in_mesh=@missing.obj"},
                       1,
                       tess_test::negative_weight_line("refine_cons_wei")},
          // A mistyped name is named with the one meant, and the run goes on.
          hostile_case{"mistyped_option",
                       {"quad=1000"},
                       0,
                       "-- [ WARNING ] option quad is not read by pipeline; did you mean quads?"},
          // The names are checked before any input is read: the warning
          // comes even when the mesh cannot be opened.
          hostile_case{"mistyped_option_before_inputs",
                       {"quad=1000", "in_mesh=@missing.obj"},
                       1,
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
          // A feature segment between vertices that share no mesh edge is
          // named once and dropped: no stage warns of it again, and the
          // line is not reported as lost by the quads.
          hostile_case{"feature_segment_not_an_edge",
                       {"in_fl=@nonedge.fl"},
                       0,
                       "-- [ WARNING ] feature-line file @nonedge.fl: 1 of 1 segments are not edges of the mesh and "
                       "are skipped; the first joins vertices 0 and 12."},
          // A file-size limit (ulimit -f) below the quads' size: the write
          // fails and is named, where the limit's signal ended the run and
          // left the temporary file behind.
          hostile_case{"file_size_limit",
                       {},
                       1,
                       "# [ Error: write obj ] write failed: @out.obj",
                       false,
                       false,
                       "",
                       {"--fsize=100"}},
          // A feature line that runs to and fro over one edge: its repeats
          // are one segment to the landing's distance search, which split
          // them without end and ended the run by a segmentation fault.
          hostile_case{"feature_line_to_and_fro", {"in_fl=@to_and_fro.fl"}, 0, ""},
          // A mesh some of whose faces have no normal is named once, before
          // any stage: a face of zero area; a sound shape too small for the
          // computation.
          hostile_case{"zero_area_face",
                       {"in_mesh=@zero_area.obj", "in_ff=@zero_area.ff"},
                       1,
                       "-- [ ERROR ] face 2 has zero area and no normal; 1 of 3 faces have zero area."},
          hostile_case{"mesh_scaled_by_1e_minus_9",
                       {"in_mesh=@tiny.obj"},
                       1,
                       "-- [ ERROR ] face 0 has an area of 3.125e-20, below the smallest the computation takes "
                       "(1e-15), with a sound shape (longest edge 3.53553e-10): the mesh is too small to compute "
                       "with; 32 of 32 faces have no normal."},
          // Vertices in no face are left out with one line, the feature
          // line renumbered with the faces.
          hostile_case{"vertex_in_no_face",
                       {"in_mesh=@loose_first.obj", "in_fl=@loose_first.fl"},
                       0,
                       "-- [ WARNING ] in_mesh @loose_first.obj: 1 of 26 vertices are in no face and are left out "
                       "(the first: vertex 0)."},
          // A coordinate that is not a finite number is named with its vertex.
          hostile_case{"coordinate_nan",
                       {"in_mesh=@nan_vertex.obj"},
                       1,
                       "# [ Error: read obj ] vertex 6 has a coordinate that is not a finite number (nan), line 7 of "
                       "file: @nan_vertex.obj"},
          // Polylines in an OBJ are no faces: the grid runs as it is.
          hostile_case{"polyline_records", {"in_mesh=@polylines.obj"}, 0, ""},
          // A triangle soup (no two faces share an edge) is refused when it
          // loads, not after a long run.
          hostile_case{"faces_share_no_edge",
                       {"in_mesh=@soup.obj"},
                       1,
                       "-- [ ERROR ] in_mesh @soup.obj: no two of its 32 faces share an edge (each face has its own "
                       "vertices); merge (weld) the vertices at the same place into one, then run again."},
          // Holes that touch at a vertex are named when the mesh loads: the
          // run failed after its work, with a scale that would not help.
          hostile_case{"holes_touching_at_a_vertex",
                       {"in_mesh=@touching_holes.obj", "in_ff=@touching_holes.ff"},
                       1,
                       "-- [ ERROR ] in_mesh @touching_holes.obj: vertex 12 (0.5, 0.5, 0) joins 2 fans of faces "
                       "(boundary loops touching; 1 of 25 vertices are such), which quads of the input's topology "
                       "cannot keep: give each fan its own copy of the vertex, or remove a face there (keep_topology=0 "
                       "meshes it to another topology)."},
          // Asked to mesh them to another topology, the warning names the
          // touching loops, where it blamed the scale.
          hostile_case{"holes_touching_to_another_topology",
                       {"in_mesh=@touching_holes.obj", "in_ff=@touching_holes.ff", "keep_topology=0", "scale=0.1"},
                       0,
                       "-- [ WARNING ] the quad mesh has Euler characteristic 0 and 2 boundary loops, the input -1 and "
                       "2: the input's vertex 12 (0.5, 0.5, 0) joins 2 fans of faces (boundary loops touching; 1 of 25 "
                       "vertices are such), which quads of the input's topology cannot keep; give each fan its own "
                       "copy of the vertex to keep it."},
          // Text saved with a byte-order mark reads as without one.
          hostile_case{"byte_order_marks", {"in_mesh=@bom.obj", "in_ff=@bom.ff", "in_fl=@bom.fl"}, 0, ""},
          // Feature lines past the count the file announces are named, as
          // frames past theirs are, where they were ignored unsaid.
          hostile_case{"feature_lines_past_the_count",
                       {"in_fl=@one_announced.fl"},
                       0,
                       "-- [ WARNING: read features ] the file holds more than the 1 feature lines its header "
                       "announces; the rest is ignored: @one_announced.fl"},
          // A stack limit far below the usual (ulimit -s 32): the run works
          // on a thread with a stack of its own, where it ended by a
          // segmentation fault in the BLAS. (Below about 20 KiB the dynamic
          // loader itself may fail, before the program starts.)
          hostile_case{"stack_limit_of_32_kib", {}, 0, "", false, false, "", {"--stack=32768"}},
          // An OpenMP thread stack beyond the address space the run may map
          // is named before any work, where the runtime ended the run with
          // a line naming neither.
          hostile_case{"openmp_stack_size_beyond_the_limit",
                       {"in_mesh=@missing.obj"},
                       1,
                       "# [ ERROR ] OMP_STACKSIZE=100G: no thread with a stack of that size can be made (Resource "
                       "temporarily unavailable); give a smaller size (OMP_STACKSIZE=64M is ample) or unset it.",
                       false,
                       false,
                       "",
                       {},
                       {"OMP_NUM_THREADS=2", "OMP_STACKSIZE=100G"}},
          hostile_case{"feature_lines_as_frames",
                       {"in_ff=@nine_lines.fl"},
                       1,
                       "# [ ERROR: read vector field frame ] file @nine_lines.fl ends after 4 of the 9 frames its "
                       "header announces; a frame file holds \"nf 4\" on its first line, then two vectors (three "
                       "numbers each) a face."},
          // A vertex split into two coincident copies: the quads close the
          // slit, and the line names it.
          hostile_case{"zero_width_slit",
                       {"in_mesh=@slit_box.obj", "in_ff=@slit_box.ff"},
                       1,
                       "# [ ERROR ] the scale cannot keep the topology: the quad mesh has Euler characteristic 2 and 0 "
                       "boundary loops, the input 1 and 1; the input has a slit of zero width: boundary vertex 11 "
                       "(0.5, 0.5, 1) and vertex 26 at the same place, the slit's edges running from vertex 15 to "
                       "vertex 10 through either (1 pair of coincident boundary vertices); merge them or open the "
                       "slit."},
          hostile_case{"ply_mesh",
                       {"in_mesh=@g.ply"},
                       1,
                       "# [ ERROR ] @g.ply: meshes are read from OFF (.off) and OBJ (.obj) files."},
          // A mesh named without a suffix (as /dev/stdin is) gets the same
          // line: which formats are read.
          hostile_case{"mesh_without_suffix",
                       {"in_mesh=@g_no_suffix"},
                       1,
                       "# [ ERROR ] @g_no_suffix: meshes are read from OFF (.off) and OBJ (.obj) files."},
          // A field far from smooth (the faces of another order) is named
          // in one warning; the run goes on.
          hostile_case{"field_far_from_smooth",
                       {"in_ff=@rough.ff"},
                       0,
                       "-- [ WARNING ] the frame field @rough.ff has 7 singular vertices on 25 vertices (more than 25 "
                       "% beyond those its topology needs): it is far from smooth; is it the field of this mesh, with "
                       "its faces in the mesh's order?"},
          // Rounds that cannot succeed end early: on a noisy grid a second
          // remeshing with the frames along its boundary halved keeps the
          // line no better, and the first result stands.
          hostile_case{"noisy_line_rounds_end",
                       {"in_mesh=@noisy.obj", "in_ff=@noisy.ff", "scale=0.25"},
                       0,
                       "",
                       false,
                       false,
                       "-- mend lost feature lines: the last round kept no more lines (1 of 1 lost, 1 before); the "
                       "best result stands"},
          // A later topology retry that would remesh with more than 8 times
          // the quads of the last remeshing is not spent: the run ends with
          // the last result's refusal. (This small torus would keep its
          // topology after that retry; on noisy CAD parts such retries cost
          // minutes for a result no better.)
          hostile_case{
              "noisy_torus_retries_end",
              {"in_mesh=@noisy_torus.obj", "in_ff=@noisy_torus.ff", "scale=0.88"},
              1,
              "# [ ERROR ] the quad mesh is not manifold: edge 0-1 is in 4 quads; 3 edges are in more than two "
              "quads or run the same way by two; @out.obj is not written.",
              false,
              false,
              "-- keep topology: that refinement would make 8.74 times the quads of the last remeshing, more "
              "than 8 for another retry; no more retries"},
          // A non-manifold result that leaves folded quads, more than one and
          // no fewer than its non-manifold edges (a noisy gear with its frames
          // as loaded: 19 beside 2; sized to its loops the run exits 0),
          // gets no topology retry: the run ends with its refusal after one
          // remeshing.
          hostile_case{
              "noisy_gear_folds_end_retries",
              {"in_mesh=@noisy_gear.obj", "in_ff=@noisy_gear.ff", "in_fl=@noisy_gear.fl", "scale=0.5", "line_sizing=0"},
              1,
              "# [ ERROR ] the quad mesh is not manifold: edge 25-98 is in 4 quads; 2 edges are in more than two quads "
              "or run the same way by two; @out.obj is not written.",
              false,
              false,
              "-- keep topology: the last remeshing left 19 folded quads beside 2 non-manifold edges and vertices; the "
              "quads do not follow the surface there, no more retries"},
          // The feature repair's re-grid of half fans on the noisy gear at
          // 0.48 (no glide beside the lines) meets stars that still list
          // quads it re-gridded earlier in the same pass; it read past the
          // quads' storage there and could end the run by a segmentation
          // fault.
          hostile_case{
              "noisy_gear_regrid_after_changed_quads",
              {"in_mesh=@noisy_gear.obj", "in_ff=@noisy_gear.ff", "in_fl=@noisy_gear.fl", "scale=0.48", "line_glide=0"},
              0,
              ""},
          // A tube whose vertices carry noise: the three-point circles of its
          // rims zigzag, and sized by them the frames would be cut to 0.165
          // and post-processing give about 875 quads (528 without the noise). Its
          // rims are sized as the circles they lie on.
          hostile_case{"noisy_tube_loops_sized_as_circles",
                       {"in_mesh=@noisy_tube.obj", "in_ff=@noisy_tube.ff", "in_fl=@noisy_tube.fl", "scale=0.3"},
                       0,
                       "",
                       false,
                       false,
                       "-- quads of this remeshing: 469 from the field, 672 after post-processing"},
          // A sphere asked for fewer quads than it takes: its first scale
          // left no quad and the run ended so; finer scales give the least
          // mesh (a cube's six quads), delivered with the count named.
          hostile_case{"sphere_asked_for_too_few_quads",
                       {"in_mesh=@ball.obj", "in_ff=@ball.ff", "quads=4"},
                       0,
                       "-- [ WARNING ] quads=4: 6 quads made, more than 15 % off the count asked for: at scale 1.97576 "
                       "no quad is left (the quads are too coarse for the surface's shape), and about 6 quads at the "
                       "least make it (scale 1.39708)."},
          // A count far below the least: its first scale is coarser than
          // where the estimate is least, and the refusal named about 995
          // quads the least, where other counts name about 495.
          hostile_case{
              "count_far_below_the_least",
              {"in_mesh=" + tess_test::test_data("cad/rotor.off"), "in_ff=" + tess_test::test_data("cad/rotor.ff"),
               "in_fl=" + tess_test::test_data("cad/rotor.fl"), "quads=10"},
              1,
              "# [ ERROR ] quads=10: too few quads for this surface; the refinement its loops need and the "
              "frames sized to its curved feature lines leave about 503 quads at the least (scale 0.116501)."},
          // The same shape at micrometre size, with the grid's frames of unit
          // size: sizes are judged against the mesh's own.
          hostile_case{"micrometre_part_by_count", {"in_mesh=@micro.obj", "quads=4"}, 0, ""},
          hostile_case{"micrometre_part_by_edge_length", {"in_mesh=@micro.obj", "edge_length=5e-7"}, 0, ""},
      });
}

INSTANTIATE_TEST_SUITE_P(Cases, PipelineHostile, ::testing::ValuesIn(cases()), tess_test::hostile_case_name);

// Remeshing rounds that cannot succeed are not run, counted in field solves
// (one a remeshing):
// - on the noisy gear, whose field is far from smooth, lost lines get no
//   round (at scale 0.36 and 0.61, with no glide beside the lines; each
//   would be a second solve to the first result): they are left to the
//   chord splits, and at 0.61 the miss left is mended on the input without a
//   coverage round; at scale 0.58 a round for its folded quad leaves two:
//   the rounds end there, on the result before it, whose fold the repairs
//   cannot mend (exit status 1); at scale 0.46 (no glide) a round for two
//   folded quads leaves one near the same vertex: the rounds end there
//   rather than halve the frames there again;
// - on noisy grids (their boundary a feature line, no glide beside it), the
//   rougher at scale 0.34, the other at 0.3: after a round for the lost line,
//   a round to cover the surface that would make 3.3 times the quads is
//   spared, the miss brought within two quad edges on the input, and a round
//   for the lost line that keeps no more of it ends them with the miss left
//   mended on the input, no coverage round.
struct rounds_case {
  const char* name;
  const char* input;  // the hostile input's name: its .obj, .ff and, if `lines`, .fl
  bool lines;
  std::vector<std::string> args;
  int status;
  std::size_t solves, line_rounds;
  std::string ending;  // the line that ends the rounds, or empty
};

void PrintTo(const rounds_case& c, std::ostream* os) { *os << c.name; }

class PipelineRounds : public ::testing::TestWithParam<rounds_case> {};

TEST_P(PipelineRounds, RoundsThatCannotSucceedAreNotRun)
{
  const rounds_case& c = GetParam();
  tess_test::hostile_inputs in;
  const std::string input = c.input;
  std::vector<std::string> args = {"prog=pipeline", "in_mesh=" + in.file(input + ".obj"),
                                   "in_ff=" + in.file(input + ".ff"), "out_quad=" + in.file("out.obj")};
  if (c.lines) args.push_back("in_fl=" + in.file(input + ".fl"));
  args.insert(args.end(), c.args.begin(), c.args.end());
  const tess_test::command_result r = tess_test::run_command(tess_test::build_path("shell/tessaline"), args);
  ASSERT_EQ(r.status, c.status) << r.err;
  std::size_t solves = 0, line_rounds = 0;
  bool ended = c.ending.empty();
  std::istringstream out(r.out);
  for (std::string line; std::getline(out, line);) {
    solves += line.rfind("-- time of psi:", 0) == 0;
    line_rounds += line.rfind("-- mend lost feature lines: ", 0) == 0 && line.find("(round ") != std::string::npos;
    ended = ended || line == c.ending;
  }
  EXPECT_EQ(line_rounds, c.line_rounds) << r.out;
  EXPECT_EQ(solves, c.solves) << r.out;
  EXPECT_TRUE(ended) << c.ending << "\n" << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    NoisyParts, PipelineRounds,
    ::testing::Values(
        rounds_case{"no_line_round_on_a_rough_field",
                    "noisy_gear",
                    true,
                    {"scale=0.36", "line_glide=0"},
                    0,
                    1,
                    0,
                    "-- mend lost feature lines: 2 of 194 feature lines the quads do not keep; the field is far from "
                    "smooth, no remeshing"},
        rounds_case{"no_coverage_round_after_the_lines_are_left",
                    "noisy_gear",
                    true,
                    {"scale=0.61", "line_glide=0"},
                    0,
                    1,
                    0,
                    "-- keep the surface covered: on the input the quads leave points 0.938 quad edges off; no round"},
        rounds_case{"no_coverage_round_that_would_treble_the_quads",
                    "noisy_grid_75",
                    false,
                    {"scale=0.34", "line_glide=0"},
                    0,
                    2,
                    1,
                    "-- keep the surface covered: a round would make 3.29 times the quads of the last remeshing; "
                    "brought onto the input, the quads leave points 1.24 quad edges off, the round is spared"},
        rounds_case{"no_coverage_round_after_a_stalled_line_round",
                    "noisy_grid_65",
                    false,
                    {"scale=0.3", "line_glide=0"},
                    0,
                    2,
                    1,
                    "-- keep the surface covered: on the input the quads leave points 0.942 quad edges off; no round"},
        rounds_case{"no_round_after_more_folds",
                    "noisy_gear",
                    true,
                    {"scale=0.58"},
                    1,
                    2,
                    0,
                    "-- mend folded quads: round 1 left 2 of 1407 quads folded, the best result before it 1; no more "
                    "rounds"},
        rounds_case{"no_round_for_a_fold_that_comes_back",
                    "noisy_gear",
                    true,
                    {"scale=0.46", "line_glide=0"},
                    1,
                    2,
                    0,
                    "-- mend folded quads: round 1 left 1 of 1430 quads folded, one near vertex 247 (0.151, -0.301, "
                    "0.059), where a round before shortened the frames; no more rounds"}),
    [](const ::testing::TestParamInfo<rounds_case>& i) { return std::string(i.param.name); });

// The temporary files in a folder.
std::vector<std::string> part_files(const std::string& dir)
{
  std::vector<std::string> parts;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().filename().string().find(".part-") != std::string::npos) parts.push_back(e.path().string());
  return parts;
}

// A stop signal while the refined input written at the first stage waits
// for the run's end: the run's temporary files are removed and the process
// ends by that signal.
class PipelineStopSignal : public ::testing::TestWithParam<int> {};

TEST_P(PipelineStopSignal, RemovesTheRunsTemporaryFiles)
{
  tess_test::temp_dir dir;
  std::ostringstream grid, frames;
  const int n = 40;
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i) grid << "v " << double(i) / n << " " << double(j) / n << " 0\n";
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const int a = j * (n + 1) + i + 1, b = a + 1, c = a + n + 2, d = a + n + 1;
      grid << "f " << a << " " << b << " " << c << "\nf " << a << " " << c << " " << d << "\n";
    }
  frames << 2 * n * n << " 4\n";
  for (int f = 0; f < 2 * n * n; ++f) frames << "1 0 0 0 1 0\n";
  tess_test::write_file(dir.file("g.obj"), grid.str());
  tess_test::write_file(dir.file("g.ff"), frames.str());
  const std::vector<std::string> args = {tess_test::build_path("shell/tessaline"),
                                         "prog=pipeline",
                                         "in_mesh=" + dir.file("g.obj"),
                                         "in_ff=" + dir.file("g.ff"),
                                         "quads=3000",
                                         "is_output_sub=1",
                                         "sub_mesh=" + dir.file("sub.obj"),
                                         "sub_fl=" + dir.file("sub.fl"),
                                         "sub_ff=" + dir.file("sub.ff"),
                                         "out_quad=" + dir.file("q.obj")};
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ASSERT_GT(child, 0);
  // Wait for the first temporary file (at most a minute).
  bool seen = false;
  int status = 0;
  for (int k = 0; k < 30000 && !seen; ++k) {
    seen = !part_files(dir.path()).empty();
    if (!seen && ::waitpid(child, &status, WNOHANG) == child) break;
    if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(seen) << "the run ended before it wrote a file";
  ASSERT_EQ(::kill(child, GetParam()), 0);
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == GetParam()) << status;
  EXPECT_EQ(part_files(dir.path()), std::vector<std::string>());
  EXPECT_FALSE(std::filesystem::exists(dir.file("sub.obj")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("q.obj")));
}

INSTANTIATE_TEST_SUITE_P(Signals, PipelineStopSignal, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param == SIGINT    ? "SIGINT"
                                              : info.param == SIGTERM ? "SIGTERM"
                                                                      : "SIGHUP");
                         });

}  // namespace
