/*
 * Tests the cut-mesh parameterisation on exact planar grids, two disjoint grids, a torus grid, a
 * set of failing inputs, and runs on several thread counts. Each test builds a param_run from the
 * fixtures (mesh, per-face frames, per-vertex uv), calls run(), which returns a code and fills
 * log, cut_uv, cut_faces and X, and may also rewrite uv. The results are then checked against the
 * exact input. Two helpers are shared: single_copies maps each mesh vertex to its one cut vertex,
 * and folded counts the faces flagged as invalid in the cut mesh.
 */
#include <gtest/gtest.h>
#include <omp.h>

#include <boost/property_tree/ptree.hpp>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "param/cut_mesh.hpp"
#include "param/cutmesh_validity.hpp"
#include "param/global_mst_param.hpp"
#include "tests/param/param_fixtures.hpp"
#include "tests/support/test_support.hpp"
#include "mesh/vec3.hpp"

namespace {

using namespace param_test;
namespace mo = tolv::morse;

// The cut vertex of every mesh vertex, checking that all its corners agree.
std::vector<size_t> single_copies(const param_run& r)
{
  // Vertices that no face uses keep INVALID_ID. Every other vertex takes the cut vertex of the
  // first corner seen; later corners only raise a test failure if they differ, so a seam still
  // yields a result.
  std::vector<size_t> copy(r.mesh->verts_num, tolv::mesh::INVALID_ID);
  for (size_t i = 0; i < 3 * r.mesh->faces_num; ++i) {
    const size_t v = (*r.mesh->faces)(i), c = r.cut_faces(i);
    if (copy[v] == tolv::mesh::INVALID_ID) copy[v] = c;
    EXPECT_EQ(copy[v], c) << "vertex " << v << " has two cut vertices";
  }
  return copy;
}

size_t folded(const param_run& r)
{
  std::vector<char> flags;
  // The 1e-12 tolerance is passed through to the face check, and the flags are summed, so a result
  // of zero means no face of the cut mesh was flagged.
  mo::judge_valid_face_with_cutmesh(r.cut_uv, r.cut_faces, flags, 1e-12);
  size_t n = 0;
  for (char f : flags) n += f;
  return n;
}

TEST(GlobalMstParam, ExactGridKeepsItsParameters)
{
  tess_test::lcg rng(1);
  // The grid spacing is 0.25 * h, so both the grid positions and the uv are multiples of 1/4 of
  // the frame length h.
  for (double h : {1.0, 0.5}) {
    auto mesh = tess_test::planar_grid(6, 5, 0.25 * h);
    // All rotation indices are 0 and the last flag is false, so frames agree across every edge and
    // the chart needs no seam.
    param_run r = exact_planar(mesh, h, std::vector<size_t>(mesh->faces_num, 0), false, rng);
    const dmat uv0 = r.uv;
    ASSERT_EQ(r.run(), 0) << r.log.err;
    // One cut vertex per mesh vertex means the whole grid became a single chart with no seam.
    EXPECT_EQ(r.cut_uv.cols(), long(mesh->verts_num));
    const std::vector<size_t> copy = single_copies(r);
    for (size_t v = 0; v < mesh->verts_num; ++v) {
      EXPECT_EQ(r.uv(0, v), uv0(0, v));  // multiples of 1/4 survive the truncation
      EXPECT_EQ(r.cut_uv(0, copy[v]), r.uv(0, v));
      EXPECT_EQ(r.cut_uv(1, copy[v]), r.uv(1, v));
    }
    // The frames were already consistent, so the output frames must equal the input bit for bit.
    for (long i = 0; i < r.X.size(); ++i) EXPECT_EQ(r.X(i), r.frames(i));
    EXPECT_EQ(folded(r), 0u);
  }
}

TEST(GlobalMstParam, RelabelledFramesAndShiftedParametersGiveOneChart)
{
  for (uint64_t seed : {3, 11, 29}) {
    tess_test::lcg rng(seed);
    auto mesh = tess_test::planar_grid(7, 6, 0.25);
    std::vector<size_t> k(mesh->faces_num);
    // Each face gets a random quarter-turn index in 0..3, and the uv is shifted, so the program
    // has to undo both before the faces fit into one chart.
    for (size_t& x : k) x = rng.next() % 4;
    param_run r = exact_planar(mesh, 1.0, k, true, rng);
    ASSERT_EQ(r.run(), 0) << r.log.err;
    EXPECT_EQ(r.cut_uv.cols(), long(mesh->verts_num));
    const std::vector<size_t> copy = single_copies(r);
    // One quarter turn g and one shift carry (x, y) onto every cut vertex.
    int matches = 0;
    // Tries all four quarter turns. Vertex 0 fixes the shift for each turn, and that shift must
    // pass admissible before the turn is tested on every vertex.
    for (size_t g = 0; g < 4; ++g) {
      double d0[2], t0[2];
      d0[0] = (*mesh->verts)(0), d0[1] = (*mesh->verts)(1);
      tess_test::turn2(g, d0, t0);
      const double su = r.cut_uv(0, copy[0]) - t0[0], sv = r.cut_uv(1, copy[0]) - t0[1];
      if (!admissible(su, sv, 1e-12)) continue;
      bool all = true;
      for (size_t v = 0; v < mesh->verts_num; ++v) {
        double d[2] = {(*mesh->verts)(3 * v), (*mesh->verts)(3 * v + 1)}, t[2];
        tess_test::turn2(g, d, t);
        all = all && std::fabs(r.cut_uv(0, copy[v]) - t[0] - su) < 1e-12 &&
              std::fabs(r.cut_uv(1, copy[v]) - t[1] - sv) < 1e-12;
      }
      matches += all;
    }
    // Exactly one turn may carry the grid onto the chart. If none does, the chart is not a rigid
    // copy of the grid; if two do, the check cannot tell them apart.
    EXPECT_EQ(matches, 1) << "seed " << seed;
    // Once the labels are undone, every face's frame must equal face 0's.
    for (size_t f = 1; f < mesh->faces_num; ++f)
      for (int i = 0; i < 6; ++i) EXPECT_NEAR(r.X(i, f), r.X(i, 0), 1e-12) << "face " << f;
    EXPECT_EQ(folded(r), 0u);
  }
}

TEST(GlobalMstParam, OneTriangle)
{
  tess_test::lcg rng(1);
  // A single triangle with legs 0.3 and 0.4 and a quarter-turn index of 1. Its cut faces must be
  // the identity 0, 1, 2, and its frames must come back unchanged.
  auto mesh = tess_test::mesh_with_field{{0, 0, 0, 0.3, 0, 0, 0, 0.4, 0}, {0, 1, 2}, {}}.mesh();
  param_run r = exact_planar(mesh, 1.0, {1}, false, rng);
  ASSERT_EQ(r.run(), 0) << r.log.err;
  EXPECT_EQ(r.cut_uv.cols(), 3);
  for (size_t j = 0; j < 3; ++j) EXPECT_EQ(r.cut_faces(j), j);
  for (long i = 0; i < 6; ++i) EXPECT_EQ(r.X(i), r.frames(i));
}

TEST(GlobalMstParam, DisjointGridsAreBothParameterised)
{
  tess_test::lcg rng(5);
  tess_test::mesh_with_field a = tess_test::planar_grid_arrays(4, 3, 0.25);
  const size_t nv = a.nv();
  const size_t nf = a.nf();
  // Adds a copy of the grid moved 3 along x; the copy's faces are offset by nv, so it shares no
  // vertex with the original grid.
  for (size_t i = 0; i < 3 * nv; i += 3) a.verts.insert(a.verts.end(), {a.verts[i] + 3.0, a.verts[i + 1], 0.0});
  for (size_t i = 0; i < 3 * nf; ++i) a.faces.push_back(a.faces[i] + nv);
  auto mesh = a.mesh();
  std::vector<size_t> k(mesh->faces_num);
  for (size_t& x : k) x = rng.next() % 4;
  param_run r = exact_planar(mesh, 1.0, k, true, rng);
  ASSERT_EQ(r.run(), 0) << r.log.err;
  // Each of the two components must come out seamless on its own, so there are still exactly as
  // many cut vertices as mesh vertices.
  EXPECT_EQ(r.cut_uv.cols(), long(mesh->verts_num));
  single_copies(r);
  EXPECT_EQ(folded(r), 0u);
}

TEST(GlobalMstParam, TorusGridKeepsOnlySeamsOfAPeriod)
{
  param_run r = torus_grid(8);
  ASSERT_TRUE(r.mesh);
  ASSERT_EQ(r.run(), 0) << r.log.err;
  EXPECT_EQ(folded(r), 0u);
  std::vector<char> types;
  mo::set_edges_type_with_cutmesh(*r.mesh, r.cut_uv, r.cut_faces, types, 1e-10);
  const tri_mesh& mesh = *r.mesh;
  size_t seams = 0;
  for (size_t e = 0; e < mesh.edges_num; ++e) {
    // F and G are the faces on either side of edge e. For each endpoint, the edge is a seam if the
    // two faces give that endpoint different cut vertices.
    const size_t F = mesh.halfedge_face[2 * e], G = mesh.halfedge_face[2 * e + 1];
    bool seam = false;
    for (size_t v : {mesh.halfedge_target[2 * e], mesh.halfedge_target[2 * e + 1]}) {
      const size_t a = mo::mesh_to_cutmesh_vid(*mesh.faces, r.cut_faces, F, v);
      const size_t b = mo::mesh_to_cutmesh_vid(*mesh.faces, r.cut_faces, G, v);
      if (a == b) continue;
      seam = true;
      const double du = std::fabs(r.cut_uv(0, a) - r.cut_uv(0, b)), dv = std::fabs(r.cut_uv(1, a) - r.cut_uv(1, b));
      // A period: (8, 0), (0, 8), or their sum where the two cut loops meet.
      EXPECT_TRUE((du == 8 || du == 0) && (dv == 8 || dv == 0) && du + dv > 0)
          << "edge " << e << ": " << du << ", " << dv;
    }
    if (!seam) continue;
    ++seams;
    // A seam on this torus is a pure translation, so both halfedges of a seam edge must have type
    // 0.
    EXPECT_EQ(types[2 * e], 0) << "edge " << e;
    EXPECT_EQ(types[2 * e + 1], 0) << "edge " << e;
  }
  EXPECT_GE(seams, 16u);  // at least one loop in each direction
}

TEST(GlobalMstParam, SmallChartsAreTruncatedWithoutANegativePower)
{
  // Parameters below 1/2: the truncation grid is that of 2^0.
  tess_test::lcg rng(1);
  // A single grid cell with spacing 0.25, so every parameter lies below 1/2.
  auto mesh = tess_test::planar_grid(1, 1, 0.25);
  param_run r = exact_planar(mesh, 1.0, std::vector<size_t>(mesh->faces_num, 0), false, rng);
  r.uv(0, 1) = 0.1;  // (0.25, 0) measured a little short
  ASSERT_EQ(r.run(), 0) << r.log.err;
  // The check is bit-exact. The result differs from the 0.1 that was set, so it shows that uv was
  // rewritten onto the truncation grid rather than left as input.
  EXPECT_EQ(r.uv(0, 1), 0.10000000000000009);
}

// Frames of each face: its first edge and the in-plane normal to it, of
// length h.
dmat edge_frames(const tri_mesh& mesh, double h)
{
  // Each column holds the face's unit first-edge direction in rows 0..2 and the in-plane normal in
  // rows 3..5, both scaled by h.
  dmat F(6, long(mesh.faces_num));
  for (size_t f = 0; f < mesh.faces_num; ++f) {
    const double* a = mesh.verts->data() + 3 * (*mesh.faces)(3 * f);
    const double* b = mesh.verts->data() + 3 * (*mesh.faces)(3 * f + 1);
    const double* c = mesh.verts->data() + 3 * (*mesh.faces)(3 * f + 2);
    double e[3], g[3], n[3];
    for (int k = 0; k < 3; ++k) e[k] = b[k] - a[k], g[k] = c[k] - a[k];
    double d[3];
    tolv::mesh::vec3::cross(e, g, n);
    // d = n × e is perpendicular to e within the face's plane, on the side of c. For the face
    // (0,0,0), (1,0,0), (0,1,0): e = (1,0,0), n = (0,0,1), d = (0,1,0), so the column is (h,0,0,
    // 0,h,0).
    tolv::mesh::vec3::cross(n, e, d);
    const double le = std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]);
    const double ld = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    for (int k = 0; k < 3; ++k) F(k, f) = h * e[k] / le, F(3 + k, f) = h * d[k] / ld;
  }
  return F;
}

TEST(GlobalMstParam, Failures)
{
  using boost::property_tree::ptree;
  // Builds a one-option tree. The key is stored under "<key>.value", which is the layout the
  // program reads options from.
  auto option = [](const char* key, const char* value) {
    ptree pt;
    pt.put(std::string(key) + ".value", value);
    return pt;
  };
  tess_test::lcg rng(1);
  auto grid = [&] {
    // A 2 x 2 grid has 9 vertices and 8 faces; the expected size messages below rely on these
    // counts.
    auto mesh = tess_test::planar_grid(2, 2, 0.25);
    return exact_planar(mesh, 1.0, std::vector<size_t>(mesh->faces_num, 0), false, rng);
  };

  struct fcase {
    const char* name;
    std::function<param_run()> make;
    ptree pt;
    int code;
    // The text must appear somewhere in the captured error stream.
    const char* message;  // a line of the error stream ("" none)
  };
  std::vector<fcase> cases = {
      {"is_hedge_energy = 0", grid, option("is_hedge_energy", "0"), 1,
       "-- [ ERROR ] Please use half-edge energy term!!!\n"},
      {"is_hedge_energy = 2", grid, option("is_hedge_energy", "2"), 1,
       "-- [ ERROR ] Please use halfedge energy term!!!\n"},
      {"is_wave_based = 2", grid, option("is_wave_based", "2"), 1, "-- [ ERROR ] Please use halfedge energy term!!!\n"},
      {"uv of three rows",
       [&] {
         param_run r = grid();
         r.uv = dmat(3, r.uv.cols());
         return r;
       },
       {},
       1,
       "-- [ ERROR: global_mst_param ] uv is 3 x 9, the mesh needs 2 x 9.\n"},
      {"uv not a number",
       [&] {
         param_run r = grid();
         r.uv(1, 4) = std::nan("");
         return r;
       },
       {},
       1,
       "-- [ ERROR: global_mst_param ] uv of vertex 4 is not a finite number below 2^30.\n"},
      {"frames one short",
       [&] {
         param_run r = grid();
         // Gives one frame column too few, so the frame field is 6 x 7 for the 8 faces.
         r.frames = dmat(6, r.frames.cols() - 1);
         return r;
       },
       {},
       1,
       "-- [ ERROR: global_mst_param ] the frame field is 6 x 7, the mesh needs 6 x 8.\n"},
      {"a frame not a number",
       [&] {
         param_run r = grid();
         r.frames(3, 5) = std::nan("");
         return r;
       },
       {},
       1,
       "-- [ ERROR: global_mst_param ] the frame of face 5 is not finite.\n"},
      {"a vertex without faces",
       [&] {
         tess_test::mesh_with_field m = tess_test::planar_grid_arrays(1, 1, 0.25);
         // Adds a fifth vertex that no face uses. This must be reported as a classification
         // failure, not as a sizing error.
         m.verts.insert(m.verts.end(), {5, 5, 0});
         param_run r;
         r.mesh = m.mesh();
         r.frames = edge_frames(*r.mesh, 1.0);
         r.uv = dmat(2, 5);
         return r;
       },
       {},
       tolv::morse::mst_code::classification,
       ""},
      {"a degenerate face",
       [&] {
         param_run r;
         // Three collinear points, so the face has zero area. Its frame is set by hand to (1,0,0,
         // 0,1,0), because edge_frames would divide by a zero length here.
         r.mesh = tess_test::mesh_with_field{{0, 0, 0, 1, 0, 0, 2, 0, 0}, {0, 1, 2}, {}}.mesh();
         r.frames = dmat(6, 1);
         r.frames(0) = r.frames(4) = 1;
         r.uv = dmat(2, 3);
         return r;
       },
       {},
       tolv::morse::mst_code::classification,
       ""},
      {"two closed fans at one vertex",
       [&] {
         param_run r;
         r.mesh = tess_test::two_tetrahedra_at_a_vertex().mesh();
         r.frames = edge_frames(*r.mesh, 1.0);
         r.uv = dmat(2, 7);
         return r;
       },
       {},
       tolv::morse::mst_code::classification,
       "-- [ ERROR ] vertex 0 is where several closed fans meet (a non-manifold vertex)\n"},
      // Every edge measures below 0.5 and uv is 0: the seed face passes with
      // all corners at 0, and no corner of the second face can be placed
      // counter-clockwise.
      {"uv 0 on a strip of short edges",
       [&] {
         param_run r;
         r.mesh = tess_test::planar_grid(1, 1, 0.25);
         r.frames = edge_frames(*r.mesh, 1.0);
         r.uv = dmat(2, 4);
         return r;
       },
       {},
       1,
       "-- [ ERROR ] the best coordinates can not be found.\n"},
      // A grid beside one triangle whose walk does not close: with uv 0 and
      // legs of 1.3 in the parameter, corner 0 comes back at (1, -1).
      {"a component whose faces all fail the seed fit",
       [&] {
         tess_test::mesh_with_field m = tess_test::planar_grid_arrays(2, 2, 0.25);
         const size_t nv = m.nv();
         // Adds a right triangle with legs 1.3 whose uv stays 0 while the grid's uv equals its
         // positions. No face of the triangle can then seed a fit, whereas the grid can.
         m.verts.insert(m.verts.end(), {5, 0, 0, 6.3, 0, 0, 5, 1.3, 0});
         m.faces.insert(m.faces.end(), {nv, nv + 1, nv + 2});
         param_run r;
         r.mesh = m.mesh();
         r.frames = dmat(6, long(m.nf()));
         for (size_t f = 0; f < m.nf(); ++f) r.frames(0, f) = r.frames(4, f) = 1;
         r.uv = dmat(2, long(m.nv()));
         for (size_t v = 0; v < nv; ++v) r.uv(0, v) = m.verts[3 * v], r.uv(1, v) = m.verts[3 * v + 1];
         return r;
       },
       {},
       1,
       "-- [ ERROR ] can not find such face!\n"},
      {"a mesh without faces",
       [&] {
         param_run r;
         // Zero vertices and zero faces: there is no face to seed a chart from.
         auto v = std::make_shared<dmat>(3, 0);
         auto f = std::make_shared<idmat>(0, 1);
         auto fs = std::make_shared<idmat>(1, 1);
         r.mesh = std::make_shared<tri_mesh>(v, f, fs);
         r.uv = dmat(2, 0);
         r.frames = dmat(6, 0);
         return r;
       },
       {},
       1,
       "-- [ ERROR ] can not find such face!\n"},
  };
  for (auto& c : cases) {
    param_run r = c.make();
    ASSERT_TRUE(r.mesh) << c.name;
    // Each case is run with its own option tree. Both the return code and the error text are
    // checked, and the case name is added to any failure.
    EXPECT_EQ(r.run(c.pt), c.code) << c.name << "\n" << r.log.err;
    EXPECT_TRUE(tess_test::contains(r.log.err, c.message)) << c.name << ": " << r.log.err;
  }

  // Option text that is not an unsigned integer keeps the default.
  param_run r = grid();
  // "-1" cannot be read as an unsigned integer. The run still succeeds, and the error stream names
  // the option.
  EXPECT_EQ(r.run(option("is_hedge_energy", "-1")), 0) << r.log.err;
  EXPECT_TRUE(tess_test::contains(r.log.err, "is_hedge_energy")) << r.log.err;
}

// A large chart's corners are fitted a level of its growth tree at a time on
// the threads: the same bits, return code and lines as fits in the growth's
// order on any thread count (a level fitted before its parents' corners, or
// failed fits each printing their lines, would show here).
TEST(GlobalMstParam, LevelFitsMatchTheGrowthOrder)
{
  struct lcase {
    const char* name;
    std::function<param_run()> make;
    int code;
  };
  const lcase cases[] = {
      {"turned frames, shifted and noisy uv",
       [] {
         tess_test::lcg rng(17);
         auto mesh = tess_test::planar_grid(40, 40, 0.25);
         std::vector<size_t> k(mesh->faces_num);
         for (size_t& x : k) x = rng.next() % 4;
         param_run r = exact_planar(mesh, 1.0, k, true, rng);
         // Noise of up to 0.2 on every coordinate, so the fits do real work on a 40 x 40 grid.
         for (long i = 0; i < r.uv.size(); ++i) r.uv(i) += rng.uniform(-0.2, 0.2);
         return r;
       },
       0},
      // The seed passes with every corner at 0; no face beside it can be
      // placed, so every fit of the first level fails.
      {"uv 0 on short edges",
       [] {
         param_run r;
         r.mesh = tess_test::planar_grid(40, 40, 0.25);
         r.frames = edge_frames(*r.mesh, 1.0);
         r.uv = dmat(2, long(r.mesh->verts_num));
         return r;
       },
       1},
  };
  // level_fit_faces and the thread count are global, so both are saved here and restored after the
  // cases run.
  const size_t saved_faces = mo::level_fit_faces;
  const int saved_threads = omp_get_max_threads();
  // Copies a matrix's entries into a vector so that two results can be compared entry by entry.
  auto bits = [](const auto& m) { return std::vector<double>(m.begin(), m.end()); };
  for (const lcase& c : cases) {
    SCOPED_TRACE(c.name);
    // The largest size_t is used for the reference run, which fits in the growth's order. The runs
    // below set it to 1 and so take the level-at-a-time path.
    mo::level_fit_faces = static_cast<size_t>(-1);
    param_run ordered = c.make();
    ASSERT_EQ(ordered.run(), c.code) << ordered.log.err;
    for (int threads : {1, 3, 8}) {
      SCOPED_TRACE(std::to_string(threads) + " threads");
      mo::level_fit_faces = 1;
      omp_set_num_threads(threads);
      param_run r = c.make();
      EXPECT_EQ(r.run(), c.code);
      EXPECT_EQ(r.log.out, ordered.log.out);
      EXPECT_EQ(r.log.err, ordered.log.err);
      EXPECT_EQ(bits(r.uv), bits(ordered.uv));
      // A failing run has no cut mesh to compare, so only the code, the logs and uv are compared.
      if (c.code != 0) continue;
      EXPECT_EQ(bits(r.cut_faces), bits(ordered.cut_faces));
      EXPECT_EQ(bits(r.cut_uv), bits(ordered.cut_uv));
      EXPECT_EQ(bits(r.X), bits(ordered.X));
    }
  }
  mo::level_fit_faces = saved_faces;
  omp_set_num_threads(saved_threads);
}

}  // namespace
