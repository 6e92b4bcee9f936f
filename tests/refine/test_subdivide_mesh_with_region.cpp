/*
 * Checks subdivide_mesh_with_region and subdivide_mesh_with_ff by running them on option trees
 * that point at files in a temporary folder. The fixture writes a 2 x 2 unit grid with unit
 * frames, a cut mesh equal to the grid's own (x, y), and a folded copy of that cut mesh. A region
 * run writes the mesh, frames and features, plus a uv file, a per-vertex flag file and four psi
 * VTK files named after the uv file. Tests cover the unchanged valid case, refinement of folded
 * faces, the psi write order, threshold defaults and the failure codes of both programs. Shared
 * bumpy data then checks that each input vertex's (u, v) comes from one of its cut corners.
 */
#include "refine/subdivide_mesh_with_region.hpp"

#include <gtest/gtest.h>

#include <boost/property_tree/ptree.hpp>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "frame/write_frame.hpp"
#include "matrix/matrix_file.hpp"
#include "mesh/mesh_reader_tolv.hpp"
#include "mesh/mesh_writer_tolv.hpp"
#include "mesh/write_feature.hpp"
#include "param/global_mst_param.hpp"
#include "psi/build_psi_simple.hpp"
#include "tests/refine/refine_fixtures.hpp"
#include "tests/support/capture.hpp"
#include "tests/support/test_support.hpp"

namespace {

using namespace tolv::morse;
using tess_test::contains;
using tolv::dmat;
using tolv::idmat;
using tolv::tri_mesh;
using options = std::map<std::string, std::string>;

// Writes a cut mesh as OBJ: vertex i at (u, v, 0) of cut vertex i.
void write_cut_mesh(const std::string& file, const dmat& cut_uv, const idmat& cut_faces)
{
  // The cut (u, v) becomes x and y with z fixed at 0, since OBJ stores three coordinates per
  // vertex.
  dmat V(3, cut_uv.cols());
  for (long i = 0; i < cut_uv.cols(); ++i) V(0, i) = cut_uv(0, i), V(1, i) = cut_uv(1, i), V(2, i) = 0;
  ASSERT_EQ(tolv::io::mesh_writer::write(file, V, cut_faces, 3), 0);
}

// The 2 x 2 unit grid with unit frames, no feature lines, and as cut mesh
// its own (x, y): valid, so nothing is flagged. folded.obj moves the centre
// vertex's (u, v) to (3, 3), folding faces over.
class RegionPrograms : public testing::Test {
 protected:
  tess_test::temp_dir dir;
  // A 2 x 2 grid has 9 vertices and 8 triangles; vertex 4 is the centre.
  refine_test::grid g{2};
  options region, whole;

  void SetUp() override
  {
    tess_test::mesh_with_field m = g;
    m.frames = refine_test::scaled_frames(g.faces_num(), 1.0);
    ASSERT_TRUE(tess_test::write_mesh_with_field(m, dir.file("in.obj"), dir.file("in.ff")));
    dmat uv(2, long(g.nv()));
    for (size_t v = 0; v < g.nv(); ++v) uv(0, v) = g.verts[3 * v], uv(1, v) = g.verts[3 * v + 1];
    const idmat F = refine_test::columns(g.faces, 3);
    write_cut_mesh(dir.file("cut.obj"), uv, F);
    // Moving only the centre's (u, v) to (3, 3), outside the unit square, folds its incident faces
    // in the cut mesh.
    uv(0, 4) = uv(1, 4) = 3;
    write_cut_mesh(dir.file("folded.obj"), uv, F);
    // region carries the cut mesh and the uv and flag outputs; whole has only the inputs and
    // outputs the ff program uses. in_fl "none" means no feature file.
    region = {{"in_mesh", dir.file("in.obj")},     {"in_ff", dir.file("in.ff")},    {"in_fl", "none"},
              {"in_cutmesh", dir.file("cut.obj")}, {"out_mesh", dir.file("o.obj")}, {"out_ff", dir.file("o.ff")},
              {"out_fl", dir.file("o.fl")},        {"out_uv", dir.file("part.uv")}, {"out_reg", dir.file("o.reg")}};
    whole = {{"in_mesh", dir.file("in.obj")}, {"in_ff", dir.file("in.ff")}, {"in_fl", "none"},
             {"out_mesh", dir.file("o.obj")}, {"out_ff", dir.file("o.ff")}, {"out_fl", dir.file("o.fl")}};
  }

  // Taking the program as a function pointer lets one helper drive both programs. A value of
  // "<absent>" leaves the key out of the tree, so the program's default applies.
  static tess_test::captured run(int (*program)(boost::property_tree::ptree&), const options& base,
                                 const options& changes)
  {
    options o = base;
    for (const auto& kv : changes) o[kv.first] = kv.second;
    boost::property_tree::ptree pt;
    for (const auto& kv : o)
      if (kv.second != "<absent>") pt.put(kv.first + ".value", kv.second);
    tess_test::captured c;
    tess_test::capture([&] { return program(pt); }, c);
    return c;
  }
};

TEST_F(RegionPrograms, ValidCutMeshLeavesTheMeshUnchanged)
{
  // The scale 1e-8 is accepted where 9e-9 fails below; "abc" and an absent scale also run to the
  // end.
  for (const char* scale : {"1e-8", "1", "<absent>", "abc"}) {
    SCOPED_TRACE(scale);
    const auto c = run(subdivide_mesh_with_region, region, {{"scale", scale}});
    ASSERT_EQ(c.code, 0) << c.err;
    dmat V, uv, reg;
    idmat F, FS;
    ASSERT_EQ(tolv::io::mesh_reader::read(dir.file("o.obj"), V, F, FS), 0);
    // With a valid cut mesh the vertices and faces are written back exactly as given, the uv
    // equals each vertex's (x, y), and every vertex is flagged 1.
    EXPECT_EQ(std::vector<double>(V.begin(), V.end()), g.verts);
    EXPECT_EQ(std::vector<size_t>(F.begin(), F.end()), g.faces);
    ASSERT_EQ(tolv::io::read_matrix(dir.file("part.uv"), uv), 0);
    ASSERT_EQ(tolv::io::read_matrix(dir.file("o.reg"), reg), 0);
    ASSERT_EQ(uv.cols(), 9);
    ASSERT_EQ(reg.cols(), 9);
    for (long v = 0; v < 9; ++v) {
      EXPECT_EQ(uv(0, v), g.verts[3 * v]);
      EXPECT_EQ(uv(1, v), g.verts[3 * v + 1]);
      EXPECT_EQ(reg(0, v), 1.0);
    }
    // Each psi file name is the out_uv path plus "_psi_<part>.vtk".
    for (const char* part : {"cc", "sc", "cs", "ss"})
      EXPECT_TRUE(std::ifstream(dir.file(std::string("part.uv_psi_") + part + ".vtk"))) << part;
  }
}

TEST_F(RegionPrograms, FoldedFacesAreRefined)
{
  const auto c = run(subdivide_mesh_with_region, region, {{"in_cutmesh", dir.file("folded.obj")}});
  ASSERT_EQ(c.code, 0) << c.err;
  dmat V, reg;
  idmat F, FS;
  ASSERT_EQ(tolv::io::mesh_reader::read(dir.file("o.obj"), V, F, FS), 0);
  // 24 is the 8 input triangles times 3 ids, so a larger F means faces were added.
  EXPECT_GT(F.size(), 24);
  ASSERT_EQ(tolv::io::read_matrix(dir.file("o.reg"), reg), 0);
  ASSERT_EQ(reg.cols(), V.cols());
  // The flags follow vertex ids: the 9 input vertices are 1 and every added vertex is 0.
  for (long v = 0; v < V.cols(); ++v) EXPECT_EQ(reg(0, v), v < 9 ? 1.0 : 0.0);
}

// The psi files are written cc, sc, cs, ss: a folder in the place of the
// third stops the program after the first two.
TEST_F(RegionPrograms, PsiFilesInOrder)
{
  // A folder at the cs path makes that write fail. The code is 2154, cc and sc already exist, and
  // ss is never written.
  std::filesystem::create_directory(dir.file("part.uv_psi_cs.vtk"));
  const auto c = run(subdivide_mesh_with_region, region, {});
  EXPECT_EQ(c.code, 2154);
  EXPECT_TRUE(std::ifstream(dir.file("part.uv_psi_cc.vtk")));
  EXPECT_TRUE(std::ifstream(dir.file("part.uv_psi_sc.vtk")));
  EXPECT_FALSE(std::ifstream(dir.file("part.uv_psi_ss.vtk")));
}

TEST_F(RegionPrograms, ThresholdDefaults)
{
  // -1 and unreadable text refine with 0.3, as the default does.
  ASSERT_EQ(run(subdivide_mesh_with_ff, whole, {{"thres", "0.3"}}).code, 0);
  // The output of an explicit 0.3 is the reference that -1, unreadable text and an absent key must
  // reproduce byte for byte.
  const std::string reference = tess_test::read_file(dir.file("o.obj"));
  for (const char* thres : {"-1", "abc", "<absent>"}) {
    SCOPED_TRACE(thres);
    ASSERT_EQ(run(subdivide_mesh_with_ff, whole, {{"thres", thres}}).code, 0);
    EXPECT_EQ(tess_test::read_file(dir.file("o.obj")), reference);
  }
  // Threshold 2: no edge of the unit grid (at most sqrt 2) is split.
  ASSERT_EQ(run(subdivide_mesh_with_ff, whole, {{"thres", "2"}}).code, 0);
  dmat V;
  idmat F, FS;
  ASSERT_EQ(tolv::io::mesh_reader::read(dir.file("o.obj"), V, F, FS), 0);
  // Threshold 2 adds no vertex, and the file differing from the reference shows that the 0.3 run
  // did refine.
  EXPECT_EQ(V.cols(), 9);
  EXPECT_NE(reference, tess_test::read_file(dir.file("o.obj")));
}

TEST_F(RegionPrograms, FailureCodes)
{
  const std::string d = dir.path() + "/";
  // The header gives eight frames with symmetry 2, each frame two vectors.
  std::string sym2 = "8 2\n";
  for (int f = 0; f < 8; ++f) sym2 += "1 0 0\n0 1 0\n";
  tess_test::write_file(d + "sym2.ff", sym2);
  ASSERT_EQ(tolv::surf_frame::write_face_frame(d + "seven.ff", refine_test::scaled_frames(7, 1.0), 4), 0);
  // Every frame's second vector is twice its first, so the two are parallel.
  ASSERT_EQ(
      tolv::surf_frame::write_face_frame(d + "parallel.ff", refine_test::constant_frames(8, {1, 0, 0, 2, 0, 0}), 4), 0);
  tess_test::write_file(d + "few.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
  std::string far = tess_test::read_file(d + "cut.obj");
  // A ninth face is appended to the valid cut mesh, so its face count no longer matches the eight
  // input faces.
  far += "f 1 2 30\n";
  tess_test::write_file(d + "extra.obj", far);
  // A quad, a segment and six triangles give 4 + 2 + 18 = 24 vertex ids, the same count as eight
  // triangles, yet the file must still be rejected.
  std::string mixed = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nf 1 2 3 4\nf 1 2\n";
  for (int i = 0; i < 6; ++i) mixed += "f 1 2 3\n";
  tess_test::write_file(d + "mixed.obj", mixed);
  tess_test::write_file(
      d + "far.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\n" + [] {
        std::string f;
        // The last face's third corner is 1-based 9, i.e. vertex 8, while the file holds only 3
        // vertices.
        for (int i = 0; i < 8; ++i) f += "f 1 2 " + std::to_string(i == 7 ? 9 : 3) + "\n";
        return f;
      }());
  const std::string no = d + "no/x";
  struct row {
    const char* what;
    options changes;
    int region, whole;
    std::string message;
  };
  // Both programs share these input checks. Each row gives the region code, then the ff code, both
  // matched against the same message.
  const std::vector<row> rows = {
      {"scale 9e-9 before any file",
       {{"scale", "9e-9"}, {"in_mesh", d + "none.obj"}},
       1,
       1,
       "-- [ ERROR ] scale is so small: 9e-09"},
      {"unreadable mesh",
       {{"in_mesh", d + "none.obj"}},
       tolv::morse::subdivide_region_code::read_mesh,
       tolv::morse::subdivide_ff_code::read_mesh,
       "# [ ERROR ] in_mesh: cannot open "},
      {"unreadable frames",
       {{"in_ff", d + "none.ff"}},
       tolv::morse::subdivide_region_code::read_frames,
       tolv::morse::subdivide_ff_code::read_frames,
       ""},
      {"n_sym 2",
       {{"in_ff", d + "sym2.ff"}},
       tolv::morse::subdivide_region_code::read_frames,
       tolv::morse::subdivide_ff_code::read_frames,
       "symmetry 2"},
      {"seven frames for eight faces",
       {{"in_ff", d + "seven.ff"}},
       tolv::morse::subdivide_region_code::read_frames,
       tolv::morse::subdivide_ff_code::read_frames,
       "not compatible"},
      {"unreadable feature lines",
       {{"in_fl", d + "none.fl"}},
       tolv::morse::subdivide_region_code::read_feature_lines,
       tolv::morse::subdivide_ff_code::read_feature_lines,
       ""},
      {"unwritable mesh", {{"out_mesh", no + ".obj"}}, 2127, 2220, ""},
      {"unwritable frames", {{"out_ff", no + ".ff"}}, 2141, 2222, ""},
      {"unwritable feature lines", {{"out_fl", no + ".fl"}}, 2143, 2224, ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    auto c = run(subdivide_mesh_with_region, region, r.changes);
    EXPECT_EQ(c.code, r.region);
    EXPECT_TRUE(contains(c.err, r.message)) << c.err;
    c = run(subdivide_mesh_with_ff, whole, r.changes);
    EXPECT_EQ(c.code, r.whole);
    EXPECT_TRUE(contains(c.err, r.message)) << c.err;
  }

  // Rows for the cut-mesh and uv/flag outputs only; the second code is not used.
  const std::vector<row> region_only = {
      {"unreadable cut mesh", {{"in_cutmesh", d + "none.obj"}}, 2082, 0, ""},
      {"cut mesh of one face", {{"in_cutmesh", d + "few.obj"}}, 2082, 0, "does not hold 8 triangles"},
      {"cut mesh of nine faces", {{"in_cutmesh", d + "extra.obj"}}, 2082, 0, "does not hold 8 triangles"},
      {"cut mesh of a quad and a segment among its 24 ids",
       {{"in_cutmesh", d + "mixed.obj"}},
       2082,
       0,
       "does not hold 8 triangles"},
      {"cut mesh naming a vertex it lacks", {{"in_cutmesh", d + "far.obj"}}, 2082, 0, "names vertex 8 of 3"},
      {"parallel frames on a flagged face",
       {{"in_cutmesh", d + "folded.obj"}, {"in_ff", d + "parallel.ff"}},
       2113,
       0,
       ""},
      {"unwritable uv", {{"out_uv", no + ".uv"}}, 2129, 0, ""},
      {"unwritable input-vertex flags", {{"out_reg", no + ".reg"}}, 2137, 0, ""},
  };
  for (const row& r : region_only) {
    SCOPED_TRACE(r.what);
    const auto c = run(subdivide_mesh_with_region, region, r.changes);
    EXPECT_EQ(c.code, r.region);
    EXPECT_TRUE(contains(c.err, r.message)) << c.err;
  }
  // Unlike -1, a threshold of 0 is rejected by the ff program with its own code.
  EXPECT_EQ(run(subdivide_mesh_with_ff, whole, {{"thres", "0"}}).code, 2216);
}

// Bumpy with the cut mesh of its spanning-tree parameterisation written as
// OBJ: the invalid region is refined and every input vertex's written (u, v)
// is the (u, v) of one of its corners.
TEST(RegionProgramsReal, BumpyInvalidRegion)
{
  TESS_REQUIRE_SHARED_DATA(data);
  tess_test::temp_dir dir;
  boost::property_tree::ptree pt;
  pt.put("in_mesh.value", data + "/fields/bumpy.off");
  pt.put("in_ff.value", data + "/fields/bumpy.ff");
  pt.put("in_fl.value", "none");
  std::shared_ptr<tri_mesh> mesh;
  idmat fl, cut_faces;
  dmat ff, psi, uv, cut_uv, X;
  tess_test::captured log;
  // The three steps run in this order because each uses the previous outputs: the mesh, features
  // and frames, then the uv, and from it the cut (u, v) and cut faces.
  tess_test::capture([&] { return prepare_init_data(pt, mesh, fl, ff); }, log);
  ASSERT_EQ(log.code, 0) << log.err;
  tess_test::capture([&] { return build_psi_simple(pt, *mesh, fl, ff, psi, uv, PSI_FULL); }, log);
  ASSERT_EQ(log.code, 0) << log.err;
  tess_test::capture([&] { return global_mst_param(pt, *mesh, fl, ff, uv, cut_uv, cut_faces, X); }, log);
  ASSERT_EQ(log.code, 0) << log.err;
  write_cut_mesh(dir.file("cut.obj"), cut_uv, cut_faces);

  pt.put("in_cutmesh.value", dir.file("cut.obj"));
  // Outputs are named o_<key>; only the mesh gets an .obj extension.
  for (const char* key : {"out_mesh", "out_ff", "out_fl", "out_uv", "out_reg"})
    pt.put(std::string(key) + ".value",
           dir.file(std::string("o_") + key + (key == std::string("out_mesh") ? ".obj" : "")));
  tess_test::capture([&] { return subdivide_mesh_with_region(pt); }, log);
  ASSERT_EQ(log.code, 0) << log.err;
  // The log must not report zero invalid regions, so some region was flagged.
  EXPECT_FALSE(contains(log.out, "invalid region (singular region): 0\n"));

  dmat V, out_uv;
  idmat F, FS;
  ASSERT_EQ(tolv::io::mesh_reader::read(dir.file("o_out_mesh.obj"), V, F, FS), 0);
  EXPECT_GT(size_t(F.size()), 3 * mesh->faces_num);
  ASSERT_EQ(tolv::io::read_matrix(dir.file("o_out_uv"), out_uv), 0);
  ASSERT_EQ(out_uv.cols(), V.cols());
  std::vector<std::vector<size_t>> corners(mesh->verts_num);
  // cut_faces runs parallel to the input faces: corner i of the input names cut vertex
  // cut_faces(i), so every input vertex collects the cut vertices of its corners.
  for (size_t i = 0; i < 3 * mesh->faces_num; ++i) corners[(*mesh->faces)(i)].push_back(cut_faces(i));
  for (size_t v = 0; v < mesh->verts_num; ++v) {
    bool found = false;
    for (size_t c : corners[v])
      found = found || (std::fabs(out_uv(0, v) - cut_uv(0, c)) <= 1e-12 * (1 + std::fabs(cut_uv(0, c))) &&
                        std::fabs(out_uv(1, v) - cut_uv(1, c)) <= 1e-12 * (1 + std::fabs(cut_uv(1, c))));
    EXPECT_TRUE(found) << v;
  }
}

}  // namespace
