// Singular vertices of a face frame field.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>

#include "frame/read_frame.hpp"
#include "report/frame_report.hpp"
#include "tests/report/report_fixtures.hpp"
#include "tests/support/mesh_fixtures.hpp"
#include "mesh/vec3.hpp"

using namespace report_test;

namespace {

struct result {
  std::uint64_t count = 0;
  int code = -1;
  std::vector<std::uint64_t> index;
  tess_test::captured c;
};

result run(const fan& f, const idmat& FL = idmat())
{
  result r;
  r.code = tess_test::capture([&] { return tolv::morse::frame_report(*f.mesh, f.m.frames, FL, r.count, "p"); }, r.c);
  tess_test::captured quiet;
  tess_test::capture([&] { return tolv::morse::get_ff_sing(*f.mesh, f.m.frames, FL, r.index); }, quiet);
  return r;
}

}  // namespace

TEST(FrameSingularities, ConeOfAQuarterTurn)
{
  // The frame turns by a quarter of the angle around the centre: after one
  // loop it is a quarter turn off, so the centre is singular.
  const fan cone = make_fan(8, [](size_t i) { return i * tolv::pi / 16; });
  ASSERT_TRUE(cone.mesh);
  const result r = run(cone);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.count, 1u);
  EXPECT_EQ(r.c.out, "-- ff sing: 1\n");
  ASSERT_EQ(r.index.size(), 9u);
  EXPECT_NE(r.index[0], 0u);
  // A feature pair that is no edge, or names no vertex, changes nothing.
  EXPECT_EQ(run(cone, ids_of(2, {1, 5, 3, 40})).count, 1u);

  const fan smooth = make_fan(8, [](size_t) { return 0.3; });
  EXPECT_EQ(run(smooth).count, 0u);
}

TEST(FrameSingularities, BoundaryVerticesNeverCount)
{
  // Open fan: a quarter-turn jump across the inner edge 0-5 makes the jump
  // sum 1 at the centre and at ring vertex 5, both on the boundary.
  const fan open = make_fan(7, [](size_t i) { return i * tolv::pi / 16 + (i >= 4 ? tolv::pi / 2 : 0); });
  ASSERT_TRUE(open.mesh);
  const result r = run(open);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.count, 0u);
}

TEST(FrameSingularities, Failures)
{
  const fan sliver = make_fan(
      8, [](size_t i) { return i * tolv::pi / 16; }, true);
  ASSERT_TRUE(sliver.mesh);
  const result degenerate = run(sliver);
  EXPECT_EQ(degenerate.code, 1);
  EXPECT_EQ(degenerate.count, tolv::INVALID_NUM);
  EXPECT_TRUE(tess_test::contains(degenerate.c.out, "-- ff sing: 18446744073709551615\n")) << degenerate.c.out;
  EXPECT_TRUE(tess_test::contains(degenerate.c.err, "-- [ ERROR ] can not calculate the singular number.\n"));

  fan few = make_fan(8, [](size_t) { return 0.0; });
  few.m.frames.resize(6, 7);
  const result short_field = run(few);
  EXPECT_EQ(short_field.code, 1);
  EXPECT_TRUE(tess_test::contains(short_field.c.err, "-- [ ERROR ] the frame field is not compatible with the mesh."));
}

// The published fields against their singular-vertex lists (the same jump
// rule as the lists).
TEST(FrameSingularities, RealFieldsMatchTheirLists)
{
  TESS_REQUIRE_SHARED_DATA(data);
  for (const std::string name : {"bumpy", "eight"}) {
    SCOPED_TRACE(name);
    const std::string base = data + "/fields/" + name;
    tess_test::captured c;
    std::shared_ptr<tolv::tri_mesh> mesh;
    dmat F;
    size_t n_sym = 0;
    tess_test::capture([&] { mesh = tolv::mesh::create_mesh<tolv::tri_mesh>(base + ".off"); }, c);
    ASSERT_TRUE(mesh);
    ASSERT_EQ(tess_test::capture([&] { return tolv::surf_frame::read_vector_field_frame(base + ".ff", F, n_sym); }, c),
              0);
    std::ifstream sings(base + ".sings");
    size_t symmetry = 0, listed = 0;
    sings >> symmetry >> listed;
    std::uint64_t count = 0;
    ASSERT_EQ(tess_test::capture([&] { return tolv::morse::frame_report(*mesh, F, idmat(), count, "p"); }, c), 0);
    EXPECT_EQ(count, listed);
  }
}
