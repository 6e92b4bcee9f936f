// Mesh splitter on real meshes, each face with its own chart (random quarter
// turns and shifts, so every edge is a seam), some charts folded or
// collapsed: chords across a tenth of the faces, and loops around the
// singular vertices.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "mesh/mesh_factory.hpp"
#include "split_fixtures.hpp"
#include "tests/support/split_paths.hpp"
#include "tests/support/test_support.hpp"

namespace {

using namespace split_test;

chart_mesh as_chart_mesh(std::shared_ptr<tri_mesh> m, const tess_test::face_charts& c)
{
  chart_mesh cm;
  cm.mesh = m;
  cm.cut_uv = c.cut_uv;
  cm.cut_faces = c.cut_faces;
  cm.edge_type = c.edge_type;
  return cm;
}

std::vector<size_t> neighbours(const tri_mesh& m, size_t f)
{
  std::vector<size_t> out;
  const size_t h0 = m.face_halfedge[f];
  size_t h = h0;
  do {
    if (m.halfedge_face[h ^ 1] != tolv::mesh::INVALID_ID) out.push_back(m.halfedge_face[h ^ 1]);
    h = m.halfedge_next[h];
  } while (h != h0);
  return out;
}

TEST(SplitReal, ChordsAcrossSampledFaces)
{
  TESS_REQUIRE_SHARED_DATA(dir);
  for (const char* name : {"bumpy", "vase", "eight"}) {
    auto m = tolv::mesh::create_mesh<tri_mesh>(dir + "/fields/" + name + ".off");
    ASSERT_TRUE(m) << name;
    const auto faces = tess_test::sample_faces(*m, 0.1, 7);
    // Every third chord face folded; a neighbour of every fifth collapsed
    // (it is cut by a split vertex only).
    std::vector<size_t> mirror, collapse;
    std::vector<char> chord_face(m->faces_num, 0);
    for (size_t f : faces) chord_face[f] = 1;
    for (size_t i = 0; i < faces.size(); ++i) {
      if (i % 3 == 0) mirror.push_back(faces[i]);
      if (i % 5 == 0)
        for (size_t g : neighbours(*m, faces[i]))
          if (!chord_face[g]) {
            collapse.push_back(g);
            break;
          }
    }
    const auto charts = tess_test::isometric_charts(*m, 11, mirror, collapse);
    paths_t paths;
    for (size_t i = 0; i < faces.size(); ++i)
      paths.push_back(tess_test::face_chord(charts, faces[i], i % 3, 0.3 + 0.01 * (i % 7), (i % 3 + 1) % 3, 0.55));
    splitter_case c(as_chart_mesh(m, charts), paths);
    const auto run = tess_test::capture([&] { return c.sp->run(); });
    ASSERT_EQ(run.code, 0) << name << run.err;
    expect_split_properties(c.cm, *c.sp);
    EXPECT_GT(expect_ear_clipping_on_cut_faces(c.cm, *c.sp), faces.size()) << name;
    EXPECT_EQ(c.sp->split_verts.size() / 3, m->verts_num + 2 * faces.size()) << name;

    // Two crossing chords in one face fail.
    paths.push_back(tess_test::face_chord(charts, faces[1], 1, 0.3, 2, 0.5));
    paths[1] = tess_test::face_chord(charts, faces[1], 0, 0.3, 1, 0.6);
    splitter_case crossing(as_chart_mesh(m, charts), paths);
    const auto failed = tess_test::capture([&] { return crossing.sp->run(); });
    EXPECT_EQ(failed.code, tolv::morse::split_paths_code::triangulation) << name;
    EXPECT_TRUE(tess_test::contains(failed.err, "cannot re-triangulate cut face " + std::to_string(faces[1])))
        << failed.err;
  }
}

// The cut faces are re-triangulated side by side: the split mesh, and the
// face a failure names, must not depend on the thread count.
TEST(SplitReal, CutFacesAlikeOnAnyThreadCount)
{
  TESS_REQUIRE_SHARED_DATA(dir);
  auto m = tolv::mesh::create_mesh<tri_mesh>(dir + "/fields/bumpy.off");
  ASSERT_TRUE(m);
  const auto faces = tess_test::sample_faces(*m, 0.1, 7);
  std::vector<size_t> mirror;
  for (size_t i = 0; i < faces.size(); i += 3) mirror.push_back(faces[i]);
  const auto charts = tess_test::isometric_charts(*m, 11, mirror, {});
  paths_t paths;
  for (size_t i = 0; i < faces.size(); ++i)
    paths.push_back(tess_test::face_chord(charts, faces[i], i % 3, 0.3 + 0.01 * (i % 7), (i % 3 + 1) % 3, 0.55));
  // Two faces far apart in the order each get a second, crossing chord.
  paths_t crossed = paths;
  const size_t a = faces[1], b = faces[faces.size() - 2];
  crossed.push_back(tess_test::face_chord(charts, a, 1, 0.3, 2, 0.5));
  crossed[1] = tess_test::face_chord(charts, a, 0, 0.3, 1, 0.6);
  crossed.push_back(tess_test::face_chord(charts, b, 1, 0.3, 2, 0.5));
  crossed[faces.size() - 2] = tess_test::face_chord(charts, b, 0, 0.3, 1, 0.6);

  const int threads_before = omp_get_max_threads();
  std::vector<std::unique_ptr<splitter_case>> made;
  std::vector<std::string> failures;
  for (const int threads : {1, 4}) {
    omp_set_num_threads(threads);
    made.push_back(std::make_unique<splitter_case>(as_chart_mesh(m, charts), paths));
    const auto run = tess_test::capture([&] { return made.back()->sp->run(); });
    EXPECT_EQ(run.code, 0) << threads << " threads: " << run.err;
    splitter_case bad(as_chart_mesh(m, charts), crossed);
    const auto failed = tess_test::capture([&] { return bad.sp->run(); });
    EXPECT_EQ(failed.code, tolv::morse::split_paths_code::triangulation);
    failures.push_back(failed.err);
  }
  omp_set_num_threads(threads_before);
  const auto& one = *made[0]->sp;
  const auto& four = *made[1]->sp;
  EXPECT_EQ(one.split_faces, four.split_faces);
  EXPECT_EQ(one.split_face_parent, four.split_face_parent);
  EXPECT_EQ(one.split_face_uv, four.split_face_uv);
  EXPECT_EQ(one.split_fl, four.split_fl);
  EXPECT_GT(one.split_faces.size(), 3 * m->faces_num + 3 * faces.size());
  EXPECT_GE(one.face_split_segs.size(), 256u) << "enough cut faces to be cut on the threads";
  // Only the first failing face in id order is named, on both counts.
  const std::string first = "cannot re-triangulate cut face " + std::to_string(std::min(a, b)) + ":";
  const std::string second = "cannot re-triangulate cut face " + std::to_string(std::max(a, b)) + ":";
  for (const std::string& err : failures) {
    EXPECT_TRUE(tess_test::contains(err, first)) << err;
    EXPECT_FALSE(tess_test::contains(err, second)) << err;
  }
  EXPECT_EQ(failures[0], failures[1]);
}

TEST(SplitReal, LoopsAroundSingularVertices)
{
  TESS_REQUIRE_SHARED_DATA(dir);
  for (const char* name : {"bumpy", "eight"}) {
    auto m = tolv::mesh::create_mesh<tri_mesh>(dir + "/fields/" + name + ".off");
    ASSERT_TRUE(m) << name;
    const auto sings = tess_test::read_sings(dir + "/fields/" + name + ".sings");
    ASSERT_FALSE(sings.empty()) << name;
    // The second face around every other singular vertex gets a folded
    // chart.
    std::vector<size_t> mirror;
    for (size_t i = 0; i < sings.size(); i += 2) {
      const size_t h = m->halfedge_prev[m->vert_halfedge[sings[i]]] ^ 1;
      mirror.push_back(m->halfedge_face[h]);
    }
    const auto charts = tess_test::isometric_charts(*m, 5, mirror);
    paths_t paths;
    std::vector<size_t> ends;
    double enclosed = 0;
    for (size_t i = 0; i < sings.size(); ++i) {
      paths.push_back(tess_test::vertex_loop(*m, charts, sings[i]));
      ASSERT_GT(paths.back().size(), 3u) << name << " vertex " << sings[i];
      ends.insert(ends.end(), {1000 + i, 1000 + i});
      // The loop encloses a quarter of every face around the vertex.
      idmat fan;
      m->vert_adj_faces(sings[i], fan);
      for (long k = 0; k < fan.size(); ++k) enclosed += m->cal_face_area(fan(k)) / 4;
    }
    splitter_case c(as_chart_mesh(m, charts), paths, ends);
    const auto run = tess_test::capture([&] { return c.sp->run(); });
    ASSERT_EQ(run.code, 0) << name << run.err;
    expect_split_properties(c.cm, *c.sp);
    const sr_result sr = extract_sr(*c.sp, 1, charts.frames, 0.5);
    ASSERT_EQ(sr.code, 0) << name << sr.err;
    double area = 0;
    for (size_t t = 0; 3 * t < sr.faces.size(); ++t) area += area3(sr.verts, sr.faces, t);
    EXPECT_NEAR(area, enclosed, 1e-12 * enclosed) << name;
    EXPECT_EQ(border_loops(sr), sings.size()) << name;
    ASSERT_EQ(sr.vert_to_qv.size(), sings.size()) << name;
    for (const auto& [h, qv] : sr.vert_to_qv) {
      ASSERT_GE(qv, 1000u);
      // The loop's start: half way from its vertex to the opposite edge.
      const auto& start = paths[qv - 1000][0];
      const size_t f = start.code / 4;
      double expect[3] = {0, 0, 0};
      for (size_t i = 0; i < 3; ++i) {
        const size_t x = corner(*m, f, i);
        const double w = x == sings[qv - 1000] ? 0.5 : 0.25;
        for (int k = 0; k < 3; ++k) expect[k] += w * (*m->verts)(k, x);
      }
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(sr.verts[3 * h + k], expect[k], 1e-12) << name;
    }
  }
}

}  // namespace
