// Singular vertices of published cross fields against their reference lists.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "frame/check_frame.hpp"
#include "frame/read_frame.hpp"
#include "frame/singularity.hpp"
#include "tests/frame/frame_fixtures.hpp"
#include "tests/support/test_support.hpp"

namespace sf = tolv::surf_frame;
using namespace frame_test;

namespace {

// A reference list: symmetry, count, then "vertex index" lines, the index in
// quarter turns (+1 or -1).
std::map<size_t, int> read_sings(const std::string& path)
{
  std::ifstream in(path);
  size_t symmetry = 0, count = 0;
  in >> symmetry >> count;
  EXPECT_EQ(symmetry, 4u) << path;
  std::map<size_t, int> sings;
  size_t v = 0;
  int index = 0;
  while (in >> v >> index) sings[v] = index;
  EXPECT_EQ(sings.size(), count) << path;
  return sings;
}

std::map<size_t, int> singular_types(const tri_mesh& mesh, const dmat& F)
{
  const dmat N = face_normals(mesh);
  imat J, types;
  EXPECT_EQ(sf::calculate_edges_jump_type_of_nonortho_frame(mesh, N, std::vector<char>(mesh.edges_num, 'o'), F, J), 0);
  EXPECT_EQ(sf::calculate_verts_type_considering_boundary(mesh, J, types), 0);
  std::map<size_t, int> found;
  for (long v = 0; v < types.size(); ++v)
    if (types(v) != 0) found[static_cast<size_t>(v)] = static_cast<int>(types(v));
  return found;
}

}  // namespace

// Index +1 (a quarter turn gained counter-clockwise, like a cube corner) is
// type 3 and index -1 type 1 for right-handed frames: the jump types sum how
// far the frames turn back. A left-handed field (eight.ff is one) counts its
// turns the other way round until it is oriented.
TEST(RealFields, SingularVerticesMatchTheReferenceLists)
{
  TESS_REQUIRE_SHARED_DATA(data);
  const int type_of_plus_one = 3;
  for (const std::string name : {"bumpy", "eight"}) {
    const std::string base = data + "/fields/" + name;
    tess_test::output_capture cap;
    const auto mesh = tolv::mesh::create_mesh<tri_mesh>(base + ".off");
    dmat F;
    size_t n_sym = 0;
    const int read = sf::read_vector_field_frame(base + ".ff", F, n_sym);
    cap.stop();
    ASSERT_TRUE(mesh) << name;
    ASSERT_EQ(read, 0) << name;
    ASSERT_EQ(n_sym, 4u) << name;
    ASSERT_EQ(F.cols(), static_cast<long>(mesh->faces_num)) << name;

    std::map<size_t, int> expected, mirrored;
    for (const auto& [v, index] : read_sings(base + ".sings")) {
      expected[v] = index > 0 ? type_of_plus_one : 4 - type_of_plus_one;
      mirrored[v] = 4 - expected[v];
    }
    // As stored: the same vertices; the types mirrored for a left-handed field.
    const bool left_handed = name == "eight";
    EXPECT_EQ(singular_types(*mesh, F), left_handed ? mirrored : expected) << name;

    // Oriented (u and v exchanged where u x v points against the normal).
    tess_test::output_capture cap2;
    ASSERT_EQ(sf::check_and_adjust_nonortho_frame(face_normals(*mesh), F), 0);
    cap2.stop();
    EXPECT_EQ(singular_types(*mesh, F), expected) << name;
  }
}
