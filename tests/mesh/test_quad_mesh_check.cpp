// The check every program runs on a quad mesh before writing it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mesh/quad_mesh_check.hpp"
#include "tests/support/capture.hpp"

namespace {

// Lays the ids into a 4 x n matrix by linear index, so each four ids in a row make one quad's
// column.
tolv::idmat quads_of(const std::vector<std::size_t>& ids)
{
  tolv::idmat Q(4, static_cast<long>(ids.size() / 4));
  for (std::size_t i = 0; i < ids.size(); ++i) Q(static_cast<long>(i)) = ids[i];
  return Q;
}

TEST(QuadMeshCheck, Table)
{
  struct row {
    const char* name;
    std::vector<std::size_t> quads;
    int code;
    std::string line;  // the whole error stream
  };
  // Each error ends by naming the file given to the check.
  const std::string tail = "; out.obj is not written.\n";
  // In the book case the quads run 0-1 as 0 to 1, 1 to 0, 0 to 1, 1 to 0, so only the count of
  // four fails; in the next case both quads run 0 to 1. The vertex cases share no edge at the
  // joint: 2 is the only common id, and around 0 the two fans are held by edges 0-3 and 0-8.
  const std::vector<row> rows = {
      // 0 1 2 / 3 4 5 / 6 7 8
      {"two by two grid", {0, 1, 4, 3, 1, 2, 5, 4, 3, 4, 7, 6, 4, 5, 8, 7}, 0, ""},
      // The six sides of a cube, all turning outwards.
      {"closed cube", {0, 3, 2, 1, 4, 5, 6, 7, 0, 1, 5, 4, 1, 2, 6, 5, 2, 3, 7, 6, 3, 0, 4, 7}, 0, ""},
      {"no quad",
       {},
       tolv::mesh::check_quad_mesh_code::no_quad,
       "# [ ERROR ] no quad is left: the quad mesh is empty" + tail},
      {"edge in four quads (a book)",
       {0, 1, 2, 3, 1, 0, 5, 4, 0, 1, 6, 7, 1, 0, 9, 8},
       tolv::mesh::check_quad_mesh_code::not_manifold,
       "# [ ERROR ] the quad mesh is not manifold: edge 0-1 is in 4 quads; 1 edge is in more than two quads or run the "
       "same way by two" +
           tail},
      {"edge run the same way by two quads",
       {0, 1, 2, 3, 0, 1, 4, 5},
       tolv::mesh::check_quad_mesh_code::not_manifold,
       "# [ ERROR ] the quad mesh is not manifold: edge 0-1 is in 2 quads that run it the same way; 1 edge is in more "
       "than two quads or run the same way by two" +
           tail},
      {"two quads touching at a vertex",
       {0, 1, 2, 3, 2, 4, 5, 6},
       tolv::mesh::check_quad_mesh_code::not_manifold,
       "# [ ERROR ] the quad mesh is not manifold: vertex 2 joins 2 fans of quads; 1 vertex joins several" + tail},
      // Around vertex 0: two fans of two quads each, joined only at 0.
      {"two closed-off fans at a vertex",
       {0, 1, 2, 3, 0, 3, 4, 5, 0, 6, 7, 8, 0, 8, 9, 10},
       tolv::mesh::check_quad_mesh_code::not_manifold,
       "# [ ERROR ] the quad mesh is not manifold: vertex 0 joins 2 fans of quads; 1 vertex joins several" + tail},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const tolv::idmat Q = quads_of(r.quads);
    // capture runs the check and returns its code with all it wrote to stderr.
    const auto log = tess_test::capture([&] { return tolv::mesh::check_quad_mesh_output(Q, "out.obj"); });
    EXPECT_EQ(log.code, r.code);
    // The whole stream is compared, so a valid mesh must print nothing.
    EXPECT_EQ(log.err, r.line);
  }
}

}  // namespace
