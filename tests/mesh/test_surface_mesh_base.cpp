// Validation of the data triple by base_surface_mesh::init.
#include "mesh/surface_mesh_tolv.hpp"
#include "tests/mesh/mesh_test_util.hpp"

#include <gtest/gtest.h>

namespace {

using namespace mesh_test;
using base_mesh = tolv::mesh::base_surface_mesh<double, unsigned long>;

struct init_case {
  const char* what;
  std::size_t nv;
  ids faces;
  bool has_face_start;
  ids face_start;
  std::size_t valence;
  bool error;
  std::string log;
  std::size_t faces_num;  // expected when the counts get filled in
  std::size_t valence_after;
};

TEST(SurfaceMeshBase, InitTable)
{
  // Offsets split the ids into faces: in "quad after triangles, mixed", {0, 3, 6, 10} gives faces
  // of 3, 3 and 4 corners, so faces_num is 3 and a NONE valence stays NONE, while in "uniform
  // quads", {0, 4, 8} gives two 4-corner faces and the valence becomes 4.
  const std::vector<init_case> cases = {
      {"valence 0", 3, {0, 1, 2}, true, {0, 3}, 0, true, "-- [ ERROR: base surface mesh ] face valence is 0.\n", 0, 0},
      {"no faces, fixed valence", 3, {}, true, {0}, 3, true, "-- [ ERROR ] the mesh has no faces.\n", 0, 0},
      {"no faces, mixed valence", 3, {}, true, {0}, NONE, false, "", 0, NONE},
      {"quad after triangles, valence 3",
       5,
       {0, 1, 2, 0, 2, 3, 0, 1, 3, 4},
       true,
       {0, 3, 6, 10},
       3,
       true,
       "-- [ ERROR ] only triangle meshes are accepted: face 2 has 4 corners\n",
       0,
       0},
      {"quad after triangles, mixed", 5, {0, 1, 2, 0, 2, 3, 0, 1, 3, 4}, true, {0, 3, 6, 10}, NONE, false, "", 3, NONE},
      {"uniform quads take valence 4", 6, {0, 1, 2, 3, 2, 3, 4, 5}, true, {0, 4, 8}, NONE, false, "", 2, 4},
      {"ids short of the last offset",
       4,
       {0, 1, 2, 0, 2, 3, 1},
       true,
       {0, 3, 6},
       3,
       true,
       "-- [ ERROR ] The faces can not be compatible with faces type.\n",
       2,
       3},
      {"no face start, mixed valence",
       3,
       {0, 1, 2},
       false,
       {},
       NONE,
       true,
       "-- [ ERROR: base surface mesh] face valence can not be INVALID_ID.\n",
       0,
       0},
      {"no face start, valence 3", 4, {0, 1, 2, 0, 2, 3}, false, {}, 3, false, "", 2, 3},
      // Offsets that do not rise from 0 would address ids outside the list.
      {"falling offsets",
       4,
       {0, 1, 2, 3, 0, 2},
       true,
       {0, 4, 2, 6},
       NONE,
       true,
       "-- [ ERROR ] The face start offsets must rise from 0.\n",
       3,
       NONE},
      {"empty face start",
       3,
       {},
       true,
       {},
       NONE,
       true,
       "-- [ ERROR: base surface mesh ] the face start is empty.\n",
       0,
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto v = dummy_verts(c.nv);
    auto f = make_ids(c.faces);
    // A null face start leaves init to derive the offsets from the fixed valence, which is why the
    // NONE-valence case without one fails.
    ids_ptr fs = c.has_face_start ? make_ids(c.face_start) : nullptr;
    base_mesh m;
    m.init(v, f, fs, c.valence);
    EXPECT_EQ(m.is_error, c.error);
    EXPECT_EQ(m.error_log, c.log);
    // eps is expected to hold 1e-15 whatever the outcome of init.
    EXPECT_EQ(m.eps, 1e-15);
    // Counts are compared on success and also on the error cases whose expected faces_num is
    // nonzero ("ids short of the last offset" gives 2, "falling offsets" gives 3), because init
    // fills them in before it reports those errors.
    if (!c.error || c.faces_num != 0) {
      EXPECT_EQ(m.faces_num, c.faces_num);
      EXPECT_EQ(m.verts_num, c.nv);
      EXPECT_EQ(m.valence, c.valence_after);
      EXPECT_EQ(m.face_flag.size(), c.faces_num);
      EXPECT_EQ(m.vert_flag, std::vector<unsigned char>(c.nv, 0));
      EXPECT_EQ(m.faces, f);  // shared, not copied
      EXPECT_EQ(m.verts, v);
    }
  }
}

// With a null face start and valence 3, init writes the offsets it builds back into the caller's
// pointer: 7 ids give 0, 3, 6, and the leftover id still raises the compatibility error.
TEST(SurfaceMeshBase, BuiltFaceStartIsSharedWithTheCaller)
{
  auto v = dummy_verts(4);
  auto f = make_ids({0, 1, 2, 0, 2, 3, 1});  // the trailing id is not a whole face
  ids_ptr fs;
  base_mesh m;
  m.init(v, f, fs, 3);
  ASSERT_TRUE(fs);
  EXPECT_EQ(m.face_start, fs);
  EXPECT_EQ(to_vec(*fs), (ids{0, 3, 6}));
  EXPECT_TRUE(m.is_error);
  EXPECT_EQ(m.error_log, "-- [ ERROR ] The faces can not be compatible with faces type.\n");
}

TEST(SurfaceMeshBase, VertexMatrixMustHoldWholeVertices)
{
  // A 7 by 1 vertex matrix is rejected by the per-vertex coordinate check.
  auto v = std::make_shared<pelmora::matrix::matrix<double>>(7, 1);
  auto f = make_ids({0, 1, 2});
  auto fs = make_ids({0, 3});
  base_mesh m;
  m.init(v, f, fs, 3);
  EXPECT_TRUE(m.is_error);
  EXPECT_EQ(m.error_log, "-- [ ERROR ] The vertex matrix must hold 3 coordinates per vertex.\n");
}

TEST(SurfaceMeshBase, FaceAdjVertsKeepsCornerOrder)
{
  auto v = dummy_verts(5);
  auto f = make_ids({4, 2, 0, 1, 3});
  // Offsets {0, 3, 3, 5} make face 0 the corners 4, 2, 0, face 1 empty and face 2 the corners 1,
  // 3, each kept in stored order.
  auto fs = make_ids({0, 3, 3, 5});
  base_mesh m;
  m.init(v, f, fs, NONE);
  ASSERT_FALSE(m.is_error);
  pelmora::matrix::matrix<unsigned long> out;
  EXPECT_EQ(m.face_adj_verts(0, out), 0);
  EXPECT_EQ(to_vec(out), (ids{4, 2, 0}));
  EXPECT_EQ(m.face_adj_verts(1, out), 0);
  // An empty face still returns 0 and leaves a 0 by 1 output.
  EXPECT_EQ(out.rows(), 0);
  EXPECT_EQ(out.cols(), 1);
  EXPECT_EQ(m.face_adj_verts(2, out), 0);
  EXPECT_EQ(to_vec(out), (ids{1, 3}));
  EXPECT_EQ(m.mesh_name(), "unknown");
}

}  // namespace
