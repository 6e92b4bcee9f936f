#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "extract/extract_fl_from_Q.hpp"
#include "extract/split_mesh_with_fl.hpp"
#include "tests/support/mesh_fixtures.hpp"

namespace {

using tolv::tri_mesh;

// Number of cut copies of each input vertex.
std::map<size_t, size_t> copies(const std::vector<size_t>& vert_map)
{
  std::map<size_t, size_t> n;
  for (size_t v : vert_map) ++n[v];
  return n;
}

}  // namespace

// On the 4 x 4 planar grid vertex (i, j) is 5 j + i; 12 = (2, 2) is the
// centre, 10 = (0, 2) lies on the boundary.
TEST(SplitMeshWithFl, CopiesPerVertex)
{
  const auto mesh = tess_test::planar_grid(4, 4);
  const struct {
    const char* name;
    std::vector<size_t> features;
    std::map<size_t, size_t> expected;  // vertex -> number of copies
    size_t cut_verts;
  } cases[] = {
      {"no features", {}, {{12, 1}, {10, 1}}, 25},
      {"line through the centre", {11, 12, 12, 13}, {{11, 1}, {12, 2}, {13, 1}}, 26},
      {"line from the boundary", {10, 11, 11, 12}, {{10, 2}, {11, 2}, {12, 1}}, 27},
      {"across the grid", {10, 11, 11, 12, 12, 13, 13, 14}, {{10, 2}, {12, 2}, {14, 2}}, 30},
      {"no edge, boundary pair", {1, 5, 0, 1, 10, 12}, {{0, 1}, {1, 1}, {5, 1}}, 25},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> coords;
    std::vector<size_t> faces, vert_map;
    ASSERT_EQ(tolv::morse::split_mesh_with_fl(*mesh, c.features, coords, faces, vert_map), 0);
    EXPECT_EQ(vert_map.size(), c.cut_verts);
    ASSERT_EQ(faces.size(), 3 * mesh->faces_num);
    ASSERT_EQ(coords.size(), 3 * vert_map.size());
    const auto n = copies(vert_map);
    for (const auto& kv : c.expected) EXPECT_EQ(n.at(kv.first), kv.second) << "vertex " << kv.first;
    // Same faces, corner by corner, and coordinates of the copied vertex.
    for (size_t k = 0; k < faces.size(); ++k) {
      EXPECT_EQ(vert_map[faces[k]], (*mesh->faces)(k));
      EXPECT_EQ(coords[3 * faces[k]], (*mesh->verts)(0, vert_map[faces[k]]));
    }
    // Cut vertices numbered by first appearance in the face list.
    size_t next = 0;
    for (size_t id : faces) {
      ASSERT_LE(id, next);
      if (id == next) ++next;
    }
    EXPECT_TRUE(tolv::mesh::create_mesh_with_vec<tri_mesh>(coords, faces, 3) != nullptr);
  }
}

TEST(SplitMeshWithFl, VertexOnTwoBoundaryGapsStaysWhole)
{
  // Two squares of two triangles each sharing only vertex 2 at (1, 1), and a
  // triangle bridging them with the feature edge 2-5 between its fans.
  const std::vector<double> v = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 2, 1, 0, 2, 2, 0, 1, 2, 0};
  const std::vector<size_t> f = {0, 1, 2, 0, 2, 3, 2, 4, 5, 2, 5, 6};
  const auto mesh = tolv::mesh::create_mesh_with_vec<tri_mesh>(v, f, 3);
  ASSERT_TRUE(mesh);
  std::vector<double> coords;
  std::vector<size_t> faces, vert_map;
  tolv::morse::split_mesh_with_fl(*mesh, {2, 5}, coords, faces, vert_map);
  EXPECT_EQ(copies(vert_map).at(2), 1u);
  EXPECT_EQ(copies(vert_map).at(5), 2u);
}

TEST(ExtractFlFromQ, PairsAlongFeatureChains)
{
  const auto mesh = tess_test::planar_grid(1, 1);  // not read
  typedef std::multiset<std::pair<size_t, size_t>> pairs;
  const struct {
    const char* name;
    std::vector<size_t> features, quads;
    std::vector<pairs> allowed;  // undirected; the start follows the graph's order
  } cases[] = {
      {"chain through non-quad vertices", {0, 1, 1, 2, 2, 3}, {0, 3, 9, 9}, {{{0, 3}}}},
      // The end traced second repeats its last pair, reversed.
      {"repeated reversed pair at a chain end",
       {0, 1, 1, 2},
       {0, 1, 2, 9},
       {{{0, 1}, {0, 1}, {1, 2}}, {{0, 1}, {1, 2}, {1, 2}}}},
      {"branching non-quad vertex stops", {0, 1, 1, 2, 1, 3}, {0, 2, 3, 9}, {{}}},
      {"no quad vertex", {0, 1, 1, 2}, {7, 8, 9, 6}, {{}}},
      {"no features", {}, {0, 1, 2, 3}, {{}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<size_t> out = {42, 43};  // appended to
    ASSERT_EQ(tolv::morse::extract_fl_from_Q(*mesh, c.features, c.quads, out), 0);
    ASSERT_GE(out.size(), 2u);
    EXPECT_EQ(out[0], 42u);
    pairs got;
    for (size_t k = 2; k + 1 < out.size(); k += 2)
      got.emplace(std::min(out[k], out[k + 1]), std::max(out[k], out[k + 1]));
    EXPECT_TRUE(std::find(c.allowed.begin(), c.allowed.end(), got) != c.allowed.end());
  }
}

TEST(ExtractFlFromQ, ClosedLoop)
{
  // A loop 0-1-2-3-0 of quad vertices: once around, then one step back
  // repeating the closing pair.
  const auto mesh = tess_test::planar_grid(1, 1);
  std::vector<size_t> out;
  ASSERT_EQ(tolv::morse::extract_fl_from_Q(*mesh, {0, 1, 1, 2, 2, 3, 3, 0}, {0, 1, 2, 3}, out), 0);
  ASSERT_EQ(out.size(), 10u);
  std::multiset<std::pair<size_t, size_t>> pairs;
  for (size_t k = 0; k < out.size(); k += 2) pairs.emplace(std::min(out[k], out[k + 1]), std::max(out[k], out[k + 1]));
  for (const auto& p : std::vector<std::pair<size_t, size_t>>{{0, 1}, {1, 2}, {2, 3}, {0, 3}})
    EXPECT_GE(pairs.count(p), 1u);
  EXPECT_EQ(out.front(), out[7]);  // the loop closes at its start
}
