/*
 * Exercises the binary .pm format for a cut mesh, a 2 × n uv matrix plus a 3 × m matrix of cut
 * vertex ids, and two lookups between mesh and cut-mesh corners. As the raw files below show, the
 * file holds 8-byte words. These are the row and column counts of uv, its doubles, then the counts
 * of faces and its ids. Reading checks the counts and ids against the file length and the vertex
 * count. On failure it prints one error line naming the path and leaves the outputs as they were.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "param/cut_mesh.hpp"
#include "tests/support/capture.hpp"
#include "tests/support/mesh_fixtures.hpp"
#include "tests/support/test_support.hpp"

namespace {

namespace mo = tolv::morse;
using tess_test::contains;
using tolv::dmat;
using tolv::idmat;

// A cut mesh of 5 cut vertices and 3 faces with awkward doubles.
struct small_cut {
  dmat uv;
  idmat faces;
  small_cut() : uv(2, 5), faces(3, 3)
  {
    // Negative zero, a denormal and extreme exponents only come back unchanged if values are
    // stored as raw bits.
    const double vals[10] = {
        0.1, -0.0, 1e300, -2.5, std::numeric_limits<double>::denorm_min(), 3.0, 7.25, -1e-300, 0.3333333333333333,
        42.0};
    for (int i = 0; i < 10; ++i) uv(i) = vals[i];
    const size_t ids[9] = {0, 1, 2, 2, 1, 3, 4, 3, 1};
    for (int i = 0; i < 9; ++i) faces(i) = ids[i];
  }
};

long file_size(const std::string& path)
{
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  // Opened at the end, so tellg gives the length in bytes.
  return long(in.tellg());
}

void write_raw(const std::string& path, const std::vector<uint64_t>& words)
{
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(words.data()), std::streamsize(words.size() * 8));
}

TEST(PmFile, RoundTripsBitForBit)
{
  tess_test::temp_dir dir;
  const small_cut c;
  const std::string path = dir.file("a.pm");
  ASSERT_EQ(mo::write_pm_with_binary(path, c.uv, c.faces), 0);
  // 32 bytes for the four count words, 16 per cut vertex and 24 per face: 32 + 80 + 72 = 184.
  EXPECT_EQ(file_size(path), 32 + 16 * 5 + 24 * 3);
  dmat uv(7, 1);  // other shapes: the file's win
  idmat faces(1, 2);
  ASSERT_EQ(mo::read_pm_with_binary(path, uv, faces), 0);
  ASSERT_EQ(uv.rows(), 2);
  ASSERT_EQ(uv.cols(), 5);
  ASSERT_EQ(faces.rows(), 3);
  ASSERT_EQ(faces.cols(), 3);
  // Bytes are compared so −0.0 and the denormal must match exactly; 80 is ten doubles, 72 nine
  // ids.
  EXPECT_EQ(std::memcmp(uv.data(), c.uv.data(), 80), 0);
  EXPECT_EQ(std::memcmp(faces.data(), c.faces.data(), 72), 0);
}

TEST(PmFile, OverwriteTruncatesALongerFile)
{
  tess_test::temp_dir dir;
  const std::string path = dir.file("a.pm");
  tess_test::write_file(path, std::string(4096, 'x'));
  const small_cut c;
  ASSERT_EQ(mo::write_pm_with_binary(path, c.uv, c.faces), 0);
  // 184 bytes rather than 4096 shows the old tail is gone.
  EXPECT_EQ(file_size(path), 184);
}

TEST(PmFile, WriteFailuresAreReported)
{
  const small_cut c;
  struct wcase {
    const char* path;
    const char* message;
  } cases[] = {{"/nonexistent-dir/a.pm", "-- [ ERROR ] can not open file: /nonexistent-dir/a.pm"},
               {"/dev/full", "-- [ ERROR ] can not write file: /dev/full"}};
  for (const auto& w : cases) {
    const auto log = tess_test::capture([&] { return mo::write_pm_with_binary(w.path, c.uv, c.faces); });
    EXPECT_EQ(log.code, 1) << w.path;
    EXPECT_TRUE(contains(log.err, w.message)) << log.err;
  }
}

TEST(PmFile, RefusesFilesThatDoNotHoldACutMesh)
{
  tess_test::temp_dir dir;
  const small_cut c;
  const std::string good = dir.file("good.pm");
  ASSERT_EQ(mo::write_pm_with_binary(good, c.uv, c.faces), 0);
  const std::string full = tess_test::read_file(good);

  auto bits = [](double x) {
    uint64_t w;
    std::memcpy(&w, &x, 8);
    return w;
  };
  // A 2 × 3 uv, then one face with ids 0, 1, 3; id 3 is out of range for three cut vertices.
  std::vector<uint64_t> one_face = {2, 3, bits(0), bits(0), bits(1), bits(0), bits(0), bits(1), 3, 1, 0, 1, 3};
  // Claims 10^12 columns with only two doubles behind them.
  std::vector<uint64_t> huge = {2, 1000000000000ull, bits(0), bits(0), 3, 0};
  // 2^62 × 8 elements, a count whose byte size overflows 64 bits.
  std::vector<uint64_t> overflow = {1ull << 62, 1ull << 3, 3, 0};

  struct rcase {
    const char* name;
    std::string content;  // empty: no file at all
    const char* message;
  } cases[] = {
      {"missing.pm", "", "-- [ ERROR ] can not open file: "},
      {"short.pm", full.substr(0, full.size() - 1), "-- [ ERROR ] bad pm file"},
      {"headers.pm", full.substr(0, 20), "-- [ ERROR ] bad pm file"},
      {"longer.pm", full + std::string(8, '\0'), "-- [ ERROR ] bad pm file"},
      {"huge.pm", "", "-- [ ERROR ] bad pm file"},
      {"overflow.pm", "", "-- [ ERROR ] bad pm file"},
      {"id.pm", "", "-- [ ERROR ] bad pm file"},
  };
  for (auto& rc : cases) {
    const std::string path = dir.file(rc.name);
    const std::string name = rc.name;
    if (name == "huge.pm") write_raw(path, huge);
    if (name == "overflow.pm") write_raw(path, overflow);
    if (name == "id.pm") write_raw(path, one_face);
    if (!rc.content.empty()) tess_test::write_file(path, rc.content);
    dmat uv(1, 1);
    uv(0) = 9.0;
    idmat faces(1, 1);
    // Sentinel values show a refused file changes neither shape nor contents.
    faces(0) = 9;
    const auto log = tess_test::capture([&] { return mo::read_pm_with_binary(path, uv, faces); });
    EXPECT_EQ(log.code, 1) << name;
    EXPECT_TRUE(contains(log.err, rc.message)) << name << ": " << log.err;
    EXPECT_TRUE(contains(log.err, path)) << name << ": " << log.err;
    EXPECT_EQ(std::count(log.err.begin(), log.err.end(), '\n'), 1) << name;
    EXPECT_EQ(uv.size(), 1);
    EXPECT_EQ(uv(0), 9.0) << name;
    EXPECT_EQ(faces.size(), 1);
    EXPECT_EQ(faces(0), 9u) << name;
  }
  // The same file with ids below 3 is taken.
  one_face[12] = 2;
  // Word 12 is the last face id; with 2, every id is below the three cut vertices.
  write_raw(dir.file("ok.pm"), one_face);
  dmat uv;
  idmat faces;
  EXPECT_EQ(mo::read_pm_with_binary(dir.file("ok.pm"), uv, faces), 0);
}

TEST(CutMeshLookups, CornerOfAVertexInAFace)
{
  // Corner j of face f is element 3f + j, whatever the matrix shapes.
  idmat faces(6, 1), cut(3, 2);
  const size_t fv[6] = {4, 7, 9, 9, 7, 2}, cv[6] = {10, 11, 12, 13, 14, 15};
  for (int i = 0; i < 6; ++i) faces(i) = fv[i], cut(i) = cv[i];
  // Face 1 is elements 3..5 holding vertices 9, 7, 2, so vertex 2 is element 5 (id 15) and vertex
  // 9 element 3 (id 13).
  EXPECT_EQ(mo::mesh_to_cutmesh_vid(faces, cut, 1, 2), 15u);
  EXPECT_EQ(mo::mesh_to_cutmesh_vid(faces, cut, 1, 9), 13u);
  EXPECT_EQ(mo::mesh_to_cutmesh_vid(faces, cut, 0, 9), 12u);
  // Vertex 2 is not in face 0, so the lookup returns size_t(-1) and prints one error.
  const auto log = tess_test::capture([&] { return int(mo::mesh_to_cutmesh_vid(faces, cut, 0, 2) == size_t(-1)); });
  EXPECT_EQ(log.code, 1);
  EXPECT_EQ(log.err, "-- [ ERROR ] can not find valid vert.\n");
}

TEST(CutMeshLookups, SharedCornersOfAnEdge)
{
  // Faces (a, b, c) and (c, b, d); h runs from b to c in the first.
  const size_t a = 0, b = 1, c = 2, d = 3;
  auto mesh = tess_test::mesh_with_field{{0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}, {a, b, c, c, b, d}, {}}.mesh();
  ASSERT_TRUE(mesh);
  const size_t h = mesh->adj_verts_halfedge(b, c);
  ASSERT_EQ(mesh->halfedge_face[h], 0u);
  std::vector<std::pair<size_t, size_t>> pairs;
  EXPECT_EQ(mo::get_edge_verts_relative_id(*mesh, 0, 1, h, pairs), 0);
  // Each pair gives a shared vertex's slot in face 0 and in face 1: c is slot 2 and 0, b slot 1 in
  // both; c, the head of h, comes first.
  const std::vector<std::pair<size_t, size_t>> expected = {{2, 0}, {1, 1}};
  EXPECT_EQ(pairs, expected);
}

}  // namespace
