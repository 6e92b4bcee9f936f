#include "refine/subdivide_mesh_with_sing.hpp"

#include <gtest/gtest.h>

#include <boost/property_tree/ptree.hpp>

#include <sstream>
#include <string>
#include <vector>

#include "tests/refine/refine_fixtures.hpp"
#include "tests/support/capture.hpp"
#include "tests/support/test_support.hpp"

namespace {

using namespace tolv::morse;
using tolv::dmat;
using tolv::idmat;

// The "patch" values of a VTK file written by the operation.
std::vector<double> patch_field(const std::string& file, size_t faces_num)
{
  std::istringstream in(tess_test::read_file(file));
  std::string line;
  while (std::getline(in, line) && line != "LOOKUP_TABLE patch") {}
  std::vector<double> values(faces_num);
  for (double& v : values) in >> v;
  EXPECT_TRUE(in) << file;
  return values;
}

// A 6 x 1 strip of squares of side 3: face centres lie on multiples of 1,
// so distances are exact. Face 0's centre is (2, 1); faces 1, 3 lie at
// sqrt 2 and sqrt 5, face 2 at exactly 3, face 5 at sqrt 26.
struct strip {
  tess_test::mesh_with_field m = tess_test::planar_grid_arrays(6, 1, 3.0);
  tess_test::temp_dir dir;

  // Runs the operation with every frame (r, 0, 0), (0, r / 2, 0) on mesh
  // and returns the field.
  std::vector<double> run(const tess_test::mesh_with_field& mesh_arrays, const std::vector<size_t>& samples, double r,
                          int expected = 0)
  {
    const auto mesh = mesh_arrays.mesh();
    boost::property_tree::ptree pt;
    pt.put("out_patch.value", dir.file("patch.vtk"));
    const dmat frames = refine_test::constant_frames(mesh->faces_num, {r, 0, 0, 0, r / 2, 0});
    dmat V(3, 1);
    V(0, 0) = 42;
    idmat F;
    std::vector<size_t> a = {7}, b;
    std::map<vert_pair, size_t> map;
    tess_test::captured c;
    tess_test::capture([&] { return subdivide_mesh_with_sing(pt, *mesh, samples, frames, V, F, a, b, map); }, c);
    EXPECT_EQ(c.code, expected) << c.err;
    // The trailing arguments are left as received.
    EXPECT_EQ(V(0, 0), 42);
    EXPECT_EQ(a, std::vector<size_t>{7});
    if (expected != 0) return {};
    return patch_field(dir.file("patch.vtk"), mesh->faces_num);
  }
};

TEST(SearchPatch, BreadthFirstWithinTheRadius)
{
  strip s;
  const auto mesh = s.m.mesh();
  dmat centers(3, long(mesh->faces_num));
  for (size_t f = 0; f < mesh->faces_num; ++f) mesh->cal_face_center(f, &centers(0, f));
  std::vector<size_t> out = {99};
  ASSERT_EQ(search_patch(*mesh, centers, 0, 3.0, out), 0);
  // In face 0's edge order (3 across its right side, 1 across the diagonal);
  // face 2 at exactly the radius, reached through 3.
  EXPECT_EQ(out, (std::vector<size_t>{0, 3, 1, 2}));
  ASSERT_EQ(search_patch(*mesh, centers, 0, 0.0, out), 0);
  EXPECT_EQ(out, std::vector<size_t>{0});
}

TEST(SubdivideMeshWithSing, PatchFieldCases)
{
  const double n = -1;
  struct row {
    const char* what;
    std::vector<size_t> samples;
    double radius;
    std::vector<double> field;
  };
  const std::vector<row> rows = {
      {"no sample", {}, 3, std::vector<double>(12, n)},
      {"radius 0", {4}, 0, {n, n, n, n, 0, n, n, n, n, n, n, n}},
      {"one patch, face 2 at exactly the radius", {0}, 3, {0, 0, 0, 0, n, n, n, n, n, n, n, n}},
      {"a sample twice", {0, 0}, 3, {1, 1, 1, 1, n, n, n, n, n, n, n, n}},
      {"patches 0 and 1 share faces 2 and 3", {0, 5}, 3, {1, 1, 1, 1, 1, 1, n, 1, n, n, n, n}},
      {"separate patches keep their own index", {0, 9}, 3, {0, 0, 0, 0, n, n, 1, 1, 1, 1, n, 1}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    strip s;
    EXPECT_EQ(s.run(s.m, r.samples, r.radius), r.field);
  }
}

// Two copies of the strip on the same place, not connected: a huge radius
// still keeps the patch on its own component.
TEST(SubdivideMeshWithSing, PatchStaysOnItsComponent)
{
  strip s;
  tess_test::mesh_with_field two = s.m;
  two.verts.insert(two.verts.end(), s.m.verts.begin(), s.m.verts.end());
  for (size_t id : s.m.faces) two.faces.push_back(id + s.m.nv());
  const std::vector<double> field = s.run(two, {13}, 1e9);
  ASSERT_EQ(field.size(), 24u);
  for (size_t f = 0; f < 24; ++f) EXPECT_EQ(field[f], f < 12 ? -1.0 : 0.0) << f;
}

TEST(SubdivideMeshWithSing, UnwritableFileGives143)
{
  strip s;
  const auto mesh = s.m.mesh();
  boost::property_tree::ptree pt;
  pt.put("out_patch.value", s.dir.file("no/patch.vtk"));
  dmat V;
  idmat F;
  std::vector<size_t> a, b;
  std::map<vert_pair, size_t> map;
  tess_test::captured c;
  tess_test::capture(
      [&] { return subdivide_mesh_with_sing(pt, *mesh, {0}, refine_test::scaled_frames(12, 1.0), V, F, a, b, map); },
      c);
  EXPECT_EQ(c.code, tolv::morse::sing_patch_code::write_patch);
  EXPECT_FALSE(c.err.empty());
}

}  // namespace
