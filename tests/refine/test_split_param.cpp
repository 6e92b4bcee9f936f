// Mesh splitter on the cut meshes that the spanning-tree parameterisation
// makes of real meshes (psi solved in-process): seams everywhere the charts
// change, and the folded or degenerate faces a real cut mesh has.
#include <gtest/gtest.h>

#include <boost/property_tree/ptree.hpp>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "geometry/predicates.hpp"
#include "param/global_mst_param.hpp"
#include "psi/build_psi_simple.hpp"
#include "split_fixtures.hpp"
#include "tests/support/split_paths.hpp"
#include "tests/support/test_support.hpp"

namespace {

using namespace split_test;
namespace mo = tolv::morse;

// One mesh's inputs for the splitter; error is empty when the parameterisation succeeded and holds
// its stderr when it failed.
struct param_case {
  chart_mesh cm;
  tess_test::face_charts charts;  // the cut mesh in the form the path makers read
  dmat ff;
  std::string error;
};

// The mesh, its frames and the cut mesh of the parameterisation, once per
// mesh and process.
const param_case& parameterised(const std::string& name)
{
  // Static, so each mesh is parameterised once per process; callers keep references into the map,
  // which stay valid as more entries are added.
  static std::map<std::string, param_case> cache;
  auto it = cache.find(name);
  if (it != cache.end()) return it->second;
  // The entry is created before the work, so a failure is stored as well and later calls return
  // the same error without running again.
  param_case& c = cache[name];
  const std::string fields = tess_test::shared_data_dir() + "/fields/";
  boost::property_tree::ptree pt;
  pt.put("in_mesh.value", fields + name + ".off");
  pt.put("in_ff.value", fields + name + ".ff");
  std::shared_ptr<tolv::tri_mesh> mesh;
  idmat fl;
  dmat psi, uv, X;
  tess_test::captured log;
  tess_test::capture([&] { return mo::prepare_init_data(pt, mesh, fl, c.ff); }, log);
  // Each step runs only when the one before returned 0.
  if (log.code == 0)
    tess_test::capture([&] { return mo::build_psi_simple(pt, *mesh, fl, c.ff, psi, uv, mo::PSI_FULL); }, log);
  if (log.code == 0)
    tess_test::capture([&] { return mo::global_mst_param(pt, *mesh, fl, c.ff, uv, c.cm.cut_uv, c.cm.cut_faces, X); },
                       log);
  if (log.code != 0) {
    c.error = log.err;
    return c;
  }
  c.cm.mesh = mesh;
  // Edges start as 'o'. Feature-line pairs that form a mesh edge become 'f', and pairs with no
  // edge are skipped. Edges missing a face on either side become 'b', which overrides 'f'.
  c.cm.edge_type.assign(mesh->edges_num, 'o');
  for (long i = 0; i + 1 < fl.size(); i += 2) {
    const size_t e = mesh->adj_verts_edge(fl(i), fl(i + 1));
    if (e != tolv::mesh::INVALID_ID) c.cm.edge_type[e] = 'f';
  }
  for (size_t e = 0; e < mesh->edges_num; ++e)
    if (mesh->halfedge_face[2 * e] == tolv::mesh::INVALID_ID ||
        mesh->halfedge_face[2 * e + 1] == tolv::mesh::INVALID_ID)
      c.cm.edge_type[e] = 'b';
  // The path makers get their own copy of the cut mesh, frames and edge types.
  c.charts.cut_uv = c.cm.cut_uv;
  c.charts.cut_faces = c.cm.cut_faces;
  c.charts.frames = c.ff;
  c.charts.edge_type = c.cm.edge_type;
  return c;
}

// The sign of face f's chart triangle: positive when its (u, v) corners run counterclockwise,
// negative when folded, zero when degenerate. exactinit must run before this is called.
double chart_orient(const chart_mesh& cm, size_t f)
{
  return orient2d(uv_of(cm, f, 0), uv_of(cm, f, 1), uv_of(cm, f, 2));
}

class SplitParam : public testing::TestWithParam<const char*> {};

TEST_P(SplitParam, ChordsAcrossSampledFaces)
{
  TESS_REQUIRE_SHARED_DATA(dir);
  const param_case& p = parameterised(GetParam());
  ASSERT_TRUE(p.error.empty()) << p.error;
  exactinit();
  const tri_mesh& m = *p.cm.mesh;
  // Chords across non-adjacent faces whose chart is not degenerate (a trace
  // never runs inside a face of zero chart area).
  std::vector<size_t> faces;
  for (size_t f : tess_test::sample_faces(m, 0.1, 7))
    if (chart_orient(p.cm, f) != 0) faces.push_back(f);
  paths_t paths;
  for (size_t i = 0; i < faces.size(); ++i)
    paths.push_back(tess_test::face_chord(p.charts, faces[i], i % 3, 0.3 + 0.01 * (i % 7), (i % 3 + 1) % 3, 0.55));
  splitter_case c(p.cm, paths);
  const auto run = tess_test::capture([&] { return c.sp->run(); });
  ASSERT_EQ(run.code, 0) << run.err;
  expect_split_properties(c.cm, *c.sp);
  expect_ear_clipping_on_cut_faces(c.cm, *c.sp);
  size_t folded = 0, degenerate = 0, seams = 0;
  // The cut faces are counted by the sign of their chart triangle.
  for (const auto& entry : c.sp->face_split_segs) {
    const double o = chart_orient(p.cm, entry.first);
    folded += o < 0;
    degenerate += o == 0;
  }
  // A split edge is a seam when its two faces give the cut corner at the edge's target vertex
  // different ids; boundary edges are skipped.
  for (const auto& entry : c.sp->edge_split_verts) {
    const size_t f = m.halfedge_face[2 * entry.first], g = m.halfedge_face[2 * entry.first + 1];
    if (f == tolv::mesh::INVALID_ID || g == tolv::mesh::INVALID_ID) continue;
    const size_t a = m.halfedge_target[2 * entry.first];
    size_t ca = 0, ga = 0;
    for (size_t i = 0; i < 3; ++i) {
      if (corner(m, f, i) == a) ca = p.cm.cut_faces(i, f);
      if (corner(m, g, i) == a) ga = p.cm.cut_faces(i, g);
    }
    seams += ca != ga;
  }
  EXPECT_GT(seams, 0u) << "no chord end on a seam";
  std::cout << GetParam() << ": " << faces.size() << " chords, " << c.sp->face_split_segs.size() << " cut faces ("
            << folded << " folded, " << degenerate << " degenerate, " << seams << " seam edges split), "
            << c.sp->split_faces.size() / 3 << " split faces" << std::endl;
}

INSTANTIATE_TEST_SUITE_P(SharedFields, SplitParam, testing::Values("bumpy", "vase", "eight"));

class SplitParamLoops : public testing::TestWithParam<const char*> {};

TEST_P(SplitParamLoops, LoopsAroundTheSingularVertices)
{
  TESS_REQUIRE_SHARED_DATA(dir);
  const param_case& p = parameterised(GetParam());
  ASSERT_TRUE(p.error.empty()) << p.error;
  const tri_mesh& m = *p.cm.mesh;
  const auto sings = tess_test::read_sings(dir + "/fields/" + GetParam() + ".sings");
  ASSERT_FALSE(sings.empty());
  paths_t paths;
  std::vector<size_t> ends;
  double enclosed = 0;
  for (size_t i = 0; i < sings.size(); ++i) {
    paths.push_back(tess_test::vertex_loop(m, p.charts, sings[i]));
    ASSERT_GT(paths.back().size(), 3u) << "vertex " << sings[i];
    // Both ends of loop i get id 1000 + i, so the loop closes on itself and the id maps back to
    // the singularity, which is read back below.
    ends.insert(ends.end(), {1000 + i, 1000 + i});
    idmat fan;
    m.vert_adj_faces(sings[i], fan);
    // A quarter of each fan face's area, which the region inside the loops must add up to.
    for (long k = 0; k < fan.size(); ++k) enclosed += m.cal_face_area(fan(k)) / 4;
  }
  splitter_case c(p.cm, paths, ends);
  tess_test::temp_dir tmp;
  c.pt.put("out_quad.value", tmp.file("q"));
  const auto run = tess_test::capture([&] { return c.sp->run(); });
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_TRUE(tess_test::contains(run.out, "# THE SPLIT MESH is OK.\n"));
  expect_split_properties(c.cm, *c.sp);
  const sr_result sr = extract_sr(*c.sp, 1, p.ff, 0.5);
  ASSERT_EQ(sr.code, 0) << sr.err;
  double area = 0;
  for (size_t t = 0; 3 * t < sr.faces.size(); ++t) area += area3(sr.verts, sr.faces, t);
  EXPECT_NEAR(area, enclosed, 1e-12 * enclosed);
  EXPECT_EQ(border_loops(sr), sings.size());
  ASSERT_EQ(sr.vert_to_qv.size(), sings.size());
  for (const auto& [h, qv] : sr.vert_to_qv) {
    ASSERT_GE(qv, 1000u);
    // The loop's first point code, divided by 4, gives its face.
    const size_t f = paths[qv - 1000][0].code / 4;
    for (int k = 0; k < 3; ++k) {
      double expect = 0;
      for (size_t i = 0; i < 3; ++i)
        expect += (corner(m, f, i) == sings[qv - 1000] ? 0.5 : 0.25) * (*m.verts)(k, corner(m, f, i));
      EXPECT_NEAR(sr.verts[3 * h + k], expect, 1e-12) << "start of loop " << qv - 1000;
    }
  }

  // The dumps: one line cell per pair of consecutive points, and an OBJ file
  // that loads as the split mesh.
  ASSERT_EQ(tess_test::capture([&] { return c.sp->dump_paths(); }).code, 0);
  ASSERT_EQ(tess_test::capture([&] { return c.sp->dump_split_mesh(); }).code, 0);
  size_t points = 0, pairs = 0;
  // A path of k points gives k − 1 line segments.
  for (const auto& path : c.sp->split_points) points += path.size(), pairs += path.size() - 1;
  const std::string vtk = tess_test::read_file(tmp.file("q_split_paths.vtk"));
  EXPECT_TRUE(tess_test::contains(vtk, "POINTS " + std::to_string(points)));
  // Each line cell is written as a point count followed by two point indices, three numbers per
  // cell.
  EXPECT_TRUE(tess_test::contains(vtk, "CELLS " + std::to_string(pairs) + " " + std::to_string(3 * pairs)));
  std::shared_ptr<tri_mesh> loaded;
  tess_test::capture([&] { loaded = tolv::mesh::create_mesh<tri_mesh>(tmp.file("q_split_mesh.obj")); });
  ASSERT_TRUE(loaded);
  // The loaded OBJ must have as many vertices and faces as the splitter's flat output arrays,
  // three entries each.
  EXPECT_EQ(loaded->verts_num, c.sp->split_verts.size() / 3);
  EXPECT_EQ(loaded->faces_num, c.sp->split_faces.size() / 3);
}

INSTANTIATE_TEST_SUITE_P(SharedFields, SplitParamLoops, testing::Values("bumpy", "eight"));

}  // namespace
