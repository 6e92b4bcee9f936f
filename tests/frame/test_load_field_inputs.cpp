// Loading mesh, face frame field and feature lines: which input failed, the
// line that names it, and what is kept.
#include "frame/load_field_inputs.hpp"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/mesh_fixtures.hpp"
#include "tests/support/test_support.hpp"

namespace {

using tolv::surf_frame::field_input_error;
using tolv::surf_frame::field_inputs;
using tolv::surf_frame::load_field_inputs;

// A 2 x 1 grid (6 vertices, 4 faces) with a constant frame, as files.
struct grid_files {
  // The temporary directory is declared before mesh and ff, so it is built first and their
  // initialisers can already call dir.file; reordering these members would break that.
  tess_test::temp_dir dir;
  std::string mesh = dir.file("g.off"), ff = dir.file("g.ff");
  grid_files()
  {
    tess_test::mesh_with_field m = tess_test::planar_grid_arrays(2, 1);
    // Six rows and one column per face; the loop puts 1 in rows 0 and 4, the x of u and the y of
    // v, so every face gets u = (1, 0, 0), v = (0, 1, 0).
    m.frames.resize(6, static_cast<long>(m.nf()));
    for (size_t f = 0; f < m.nf(); ++f) {
      m.frames(0, f) = 1.0;
      m.frames(4, f) = 1.0;
    }
    // The write runs under capture, which returns the writer's result and takes in what it prints.
    tess_test::capture([&] { return tess_test::write_mesh_with_field(m, mesh, ff); });
  }
  std::string text_file(const std::string& name, const std::string& text) const
  {
    // The text goes to the named file inside the temporary directory, and that full path is what
    // callers pass on.
    tess_test::write_file(dir.file(name), text);
    return dir.file(name);
  }
};

TEST(LoadFieldInputs, ReadsAllThreeOrNoFeatureLines)
{
  grid_files g;
  // "null", "none" and the empty string all stand for no feature-line file: each must give error
  // none, no feature edges and an empty error stream.
  for (const std::string fl : {"null", "none", ""}) {
    field_inputs in;
    tess_test::captured r;
    // Given a captured object, capture returns the call's own value and fills r.err with what was
    // written to the error stream.
    EXPECT_EQ(tess_test::capture([&] { return load_field_inputs(g.mesh, g.ff, fl, in); }, r), field_input_error::none);
    ASSERT_TRUE(in.mesh);
    EXPECT_EQ(in.mesh->faces_num, 4u);
    // Six values per face (u then v) and one column for each of the 4 faces.
    EXPECT_EQ(in.frames.rows(), 6);
    EXPECT_EQ(in.frames.cols(), 4);
    EXPECT_EQ(in.feature_edges.size(), 0);
    EXPECT_EQ(r.err, "");
  }
  field_inputs in;
  // Read as one line through three vertices, 0, 1 and 2, it comes back as two edges stored column
  // by column: (0, 1) and (1, 2).
  const std::string fl = g.text_file("g.fl", "1\n3\n0 1 2\n");
  // Without a captured object, capture hands back a result whose code is the numeric error, 0 for
  // none.
  EXPECT_EQ(tess_test::capture([&] { return load_field_inputs(g.mesh, g.ff, fl, in); }).code, 0);
  ASSERT_EQ(in.feature_edges.rows(), 2);
  ASSERT_EQ(in.feature_edges.cols(), 2);
  EXPECT_EQ(in.feature_edges(0, 0), 0u);
  EXPECT_EQ(in.feature_edges(1, 1), 2u);
}

TEST(LoadFieldInputs, NamesTheInputThatFailed)
{
  grid_files g;
  // A path in the directory that is never written, so opening it fails.
  const std::string no_file = g.dir.file("absent");
  // Each frame file gives the face count and the symmetry first, then u and v of each face on
  // lines of their own; sym2 has four faces with symmetry 2, three has symmetry 4 but frames for
  // only three faces.
  const std::string sym2 = g.text_file("sym2.ff", "4 2\n1 0 0\n0 1 0\n1 0 0\n0 1 0\n1 0 0\n0 1 0\n1 0 0\n0 1 0\n");
  const std::string three = g.text_file("three.ff", "3 4\n1 0 0\n0 1 0\n1 0 0\n0 1 0\n1 0 0\n0 1 0\n");
  // Vertex 99 lies beyond the six vertices of the 2 x 1 grid.
  const std::string far_vertex = g.text_file("far.fl", "1\n2\n0 99\n");
  // The sixth vector line, v of face 2, is zero, so exactly one of the four faces is degenerate.
  const std::string zero_v = g.text_file("zero_v.ff", "4 4\n1 0 0\n0 1 0\n1 0 0\n0 1 0\n1 0 0\n0 0 0\n1 0 0\n0 1 0\n");
  const struct {
    const char* name;
    std::string mesh, ff, fl;
    field_input_error failed;
    const char* message;
  } cases[] = {
      {"no mesh", no_file, g.ff, "null", field_input_error::mesh, "# [ ERROR ] in_mesh: cannot open "},
      {"no frame file", g.mesh, no_file, "null", field_input_error::frames, ""},
      {"symmetry 2", g.mesh, sym2, "null", field_input_error::frames, "has symmetry 2; a 4-symmetry (cross) field"},
      {"three frames for four faces", g.mesh, three, "null", field_input_error::frame_count,
       "not compatible with mesh"},
      {"no feature-line file", g.mesh, g.ff, no_file, field_input_error::feature_lines, ""},
      {"feature vertex beyond the mesh", g.mesh, g.ff, far_vertex, field_input_error::feature_lines,
       "vertex id 99 is not below the mesh's vertex count 6."},
      {"a zero direction", g.mesh, zero_v, "null", field_input_error::degenerate_frames,
       "face 2 has a direction of (nearly) zero length; 1 of 4 faces have a degenerate frame."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    field_inputs in;
    tess_test::captured r;
    EXPECT_EQ(tess_test::capture([&] { return load_field_inputs(c.mesh, c.ff, c.fl, in, 1.0, true); }, r), c.failed);
    // Every failure must print something; where the expected message is empty, contains always
    // holds, so only this line checks those cases.
    EXPECT_NE(r.err, "");
    EXPECT_TRUE(tess_test::contains(r.err, c.message)) << r.err;
    // What a caller still reports on: the frames read when only their count is wrong.
    if (c.failed == field_input_error::frame_count || c.failed == field_input_error::degenerate_frames) {
      // A count mismatch keeps the three frames that were read, and a degenerate frame keeps all
      // four.
      EXPECT_EQ(in.frames.cols(), c.failed == field_input_error::frame_count ? 3 : 4);
    }
  }
}

}  // namespace
