// The programs that smooth a quad mesh ("quad_post", and the tool
// "quad_mesh_regularization") on hostile and degenerate quad meshes, through
// the executables: a quad mesh that is no surface or holds no quad is never
// written, a bad face or feature id is named with its file and count, and an
// earlier output is left as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/hostile_inputs.hpp"

namespace {

using tess_test::hostile_case;

std::string book_line(const std::string& out)
{
  return "# [ ERROR ] the quad mesh is not manifold: edge 0-1 is in 4 quads; 1 edge is in more than two quads or run "
         "the same way by two; " +
         out + " is not written.";
}

std::string empty_line(const std::string& out)
{
  return "# [ ERROR ] no quad is left: the quad mesh is empty; " + out + " is not written.";
}

// The grid (diagonal 1.414) and the four quads 10 away from it.
std::string elsewhere_line()
{
  return "# [ ERROR ] the reference surface @g.obj does not lie where the quads of @far_quads.obj are: vertex 0 is 9 "
         "from it, more than 0.0707107 (5 % of its diagonal); 9 of 9 quad vertices are so far.";
}

class QuadPostHostile : public ::testing::TestWithParam<hostile_case> {};

TEST_P(QuadPostHostile, OneClearLine)
{
  hostile_case c = GetParam();
  c.args.push_back("out_quad=@out.obj");
  tess_test::run_hostile_case(c, "quad_post", "out_quad", {".obj", ".obj.fl"});
}

std::vector<hostile_case> quad_post_cases()
{
  const std::string tri = "in_tri=@g.obj";
  return {
      hostile_case{"drawing_on_the_feature_lines",
                   {tri, "in_quad=@missing.obj", "out_vtk=@out.obj.fl"},
                   1,
                   "# [ ERROR ] output file @out.obj.fl (out_vtk) is the output file @out.obj.fl (out_quad + \".fl\"); "
                   "two outputs may not share a file, nothing is written."},
      hostile_case{"sound", {tri, "in_quad=@quads.obj", "quad_fl=@quads.fl"}, 0, ""},
      // A reference feature line that runs to and fro over one edge: its
      // repeats are told in one line, not one line each.
      hostile_case{"reference_line_to_and_fro",
                   {tri, "tri_fl=@to_and_fro.fl", "in_quad=@quads.obj", "quad_fl=@quads.fl"},
                   0,
                   "-- find a similar line: 1 0 at line 1; 99998 segments repeat an earlier one, ignored"},
      // Passed unchanged (no repair), so the book reaches the output.
      hostile_case{"edge_in_four_quads", {tri, "in_quad=@book.obj", "is_remesh=0"}, 1, book_line("@out.obj")},
      hostile_case{"edge_in_four_quads_repaired", {tri, "in_quad=@book.obj"}, 1, book_line("@out.obj")},
      hostile_case{"no_quad", {tri, "in_quad=@no_quads.obj"}, 1, empty_line("@out.obj")},
      hostile_case{"triangle_among_quads",
                   {tri, "in_quad=@tri_among_quads.obj"},
                   1,
                   "-- [ ERROR ] not valid quad mesh !!! @tri_among_quads.obj: face 1 has 3 corners, not 4; 1 of 2 "
                   "faces are such."},
      hostile_case{
          "quad_in_the_triangles",
          {"in_tri=@quad.obj", "in_quad=@quads.obj"},
          1,
          "-- [ ERROR ] not valid tri mesh !!! @quad.obj: face 0 has 4 corners, not 3; 1 of 1 faces are such."},
      hostile_case{"quad_feature_id_out_of_range",
                   {tri, "in_quad=@quads.obj", "quad_fl=@far_id.fl"},
                   1,
                   "-- [ ERROR ] feature line id out of range. @far_id.fl: id 40 is not a vertex of @quads.obj (9 "
                   "vertices); 1 of 4 ids are such."},
      hostile_case{"triangle_feature_id_out_of_range",
                   {tri, "in_quad=@quads.obj", "tri_fl=@far_id.fl"},
                   1,
                   "-- [ ERROR ] feature line id out of range. @far_id.fl: id 40 is not a vertex of @g.obj (25 "
                   "vertices); 1 of 4 ids are such."},
      hostile_case{"reference_elsewhere", {tri, "in_quad=@far_quads.obj"}, 1, elsewhere_line()},
      hostile_case{"earlier_output_kept", {tri, "in_quad=@book.obj", "is_remesh=0"}, 1, book_line("@out.obj"), true},
  };
}

INSTANTIATE_TEST_SUITE_P(Cases, QuadPostHostile, ::testing::ValuesIn(quad_post_cases()), tess_test::hostile_case_name);

class QuadMeshRegularizationHostile : public ::testing::TestWithParam<hostile_case> {};

TEST_P(QuadMeshRegularizationHostile, OneClearLine)
{
  hostile_case c = GetParam();
  c.args.push_back("out_quad=@out.obj");
  tess_test::run_hostile_case(c, "quad_mesh_regularization", "out_quad", {".obj"}, "shell/tessaline-tools");
}

std::vector<hostile_case> regularization_cases()
{
  const std::string tri = "in_tri=@g.obj", no_fl[2] = {"tri_fl=null", "quad_fl=null"};
  return {
      hostile_case{"sound", {tri, no_fl[0], no_fl[1], "in_quad=@quads.obj"}, 0, ""},
      hostile_case{"edge_in_four_quads", {tri, no_fl[0], no_fl[1], "in_quad=@book.obj"}, 1, book_line("@out.obj")},
      hostile_case{"no_quad", {tri, no_fl[0], no_fl[1], "in_quad=@no_quads.obj"}, 1, empty_line("@out.obj")},
      hostile_case{"reference_elsewhere", {tri, no_fl[0], no_fl[1], "in_quad=@far_quads.obj"}, 1, elsewhere_line()},
      hostile_case{
          "earlier_output_kept", {tri, no_fl[0], no_fl[1], "in_quad=@book.obj"}, 1, book_line("@out.obj"), true},
  };
}

INSTANTIATE_TEST_SUITE_P(Cases, QuadMeshRegularizationHostile, ::testing::ValuesIn(regularization_cases()),
                         tess_test::hostile_case_name);

}  // namespace
