/*
 * Checks subdivide_mesh_with_feature from end to end: each case writes a mesh, per-face frames and
 * feature-edge pairs into a temporary folder, runs the program through an option tree, and reads
 * back the mesh, frames and feature pieces it wrote. Small hand-built meshes pin exact vertex
 * positions, face order and piece counts against the threshold 0.3. A table of altered options
 * pins the exit code and message of each failure. Two shared-data meshes check that boundary edges
 * and feature pieces, measured in the scaled frames, stay within the threshold and that each chain
 * of pieces lies on its input edge.
 */
#include "refine/subdivide_mesh_with_feature.hpp"

#include <gtest/gtest.h>

#include <boost/property_tree/ptree.hpp>

#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "frame/read_frame.hpp"
#include "frame/write_frame.hpp"
#include "mesh/mesh_factory.hpp"
#include "mesh/mesh_reader_tolv.hpp"
#include "mesh/read_feature.hpp"
#include "mesh/write_feature.hpp"
#include "refine/edge_split_refine.hpp"
#include "tests/refine/refine_fixtures.hpp"
#include "tests/support/capture.hpp"
#include "tests/support/mesh_fixtures.hpp"
#include "tests/support/test_support.hpp"

namespace {

using namespace tolv::morse;
using tess_test::contains;
using tolv::dmat;
using tolv::idmat;
using tolv::tri_mesh;

// Output of one run. The vectors stay empty when the program returns a nonzero code, because run
// stops before reading any file.
struct result {
  tess_test::captured log;
  std::vector<double> verts;
  std::vector<size_t> faces, pairs;
  dmat frames;
};

// Writes m (OBJ), its frames and the feature pairs, runs the program with
// scale and reads back what it wrote.
class FeatureRun {
 public:
  tess_test::temp_dir dir;

  // fl is a flat list of vertex-id pairs; columns(fl, 2) turns it into the two-row matrix the
  // feature writer takes. Each entry of changes replaces or adds one option, so a test can point a
  // single key at a bad file while the others keep the defaults.
  result run(const tess_test::mesh_with_field& m, const std::vector<size_t>& fl, double scale = 1.0,
             const std::map<std::string, std::string>& changes = {})
  {
    result r;
    EXPECT_TRUE(tess_test::write_mesh_with_field(m, dir.file("in.obj"), dir.file("in.ff")));
    EXPECT_EQ(tolv::surf_feature::write_feature_lines(dir.file("in.fl"), refine_test::columns(fl, 2)), 0);
    std::map<std::string, std::string> o = {{"in_mesh", dir.file("in.obj")},   {"in_ff", dir.file("in.ff")},
                                            {"in_fl", dir.file("in.fl")},      {"scale", std::to_string(scale)},
                                            {"out_mesh", dir.file("out.obj")}, {"out_ff", dir.file("out.ff")},
                                            {"out_fl", dir.file("out.fl")}};
    // A key in changes overrides the default of the same name; a new key is simply added.
    for (const auto& kv : changes) o[kv.first] = kv.second;
    boost::property_tree::ptree pt;
    // Every option is stored under "<key>.value", the path the program reads.
    for (const auto& kv : o) pt.put(kv.first + ".value", kv.second);
    tess_test::capture([&] { return subdivide_mesh_with_feature(pt); }, r.log);
    // A failed run writes no usable output, so nothing is read back and the result's vectors stay
    // empty.
    if (r.log.code != 0) return r;
    dmat V;
    idmat F, FS, FL;
    size_t n_sym = 0;
    EXPECT_EQ(tolv::io::mesh_reader::read(dir.file("out.obj"), V, F, FS), 0);
    EXPECT_EQ(tolv::surf_frame::read_vector_field_frame(dir.file("out.ff"), r.frames, n_sym), 0);
    EXPECT_EQ(tolv::surf_feature::read_feature_lines(dir.file("out.fl"), FL), 0);
    // Flattening keeps vertex v's coordinates at 3*v .. 3*v+2 and face f's corners at 3*f ..
    // 3*f+2; the checks below index on this layout.
    r.verts.assign(V.begin(), V.end());
    r.faces.assign(F.begin(), F.end());
    r.pairs.assign(FL.begin(), FL.end());
    return r;
  }
};

// A closed tetrahedron with the feature edge (0, 1) of length len along x;
// faces (0, 2, 1), (0, 1, 3), (1, 2, 3), (0, 3, 2), unit frames.
tess_test::mesh_with_field tetrahedron(double len)
{
  tess_test::mesh_with_field m;
  // Vertices 2 and 3 sit off the x axis at (len/2, 0.5, 0) and (len/2, 0.2, 0.6), so only edge (0,
  // 1) lies on it.
  m.verts = {0, 0, 0, len, 0, 0, len / 2, 0.5, 0, len / 2, 0.2, 0.6};
  m.faces = {0, 2, 1, 0, 1, 3, 1, 2, 3, 0, 3, 2};
  tess_test::set_side_frames(m);
  return m;
}

// With scale 1 the threshold is 0.3, so the 0.7 edge becomes three pieces of 0.7/3 ≈ 0.233. This
// adds vertices 4 and 5, and each face beside the edge gains two fan faces.
TEST(SubdivideMeshWithFeature, FeatureEdgeCutInThree)
{
  FeatureRun run;
  const auto m = tetrahedron(0.7);
  const result r = run.run(m, {0, 1});
  ASSERT_EQ(r.log.code, 0) << r.log.err;
  EXPECT_TRUE(contains(r.log.out, "-- subdivide threshold: 0.3\n"));
  ASSERT_EQ(r.verts.size(), 3 * 6u);
  // verts[12] and verts[15] are the x coordinates of the added vertices 4 and 5, at one and two
  // thirds along the edge.
  EXPECT_NEAR(r.verts[12], 0.7 / 3, 1e-15);
  EXPECT_NEAR(r.verts[15], 1.4 / 3, 1e-15);
  // Half-edge 0 -> 1 lies in face 1 (0, 1, 3): the first record; face 0
  // holds 1 -> 0 with third corner 2.
  EXPECT_EQ(r.faces, (std::vector<size_t>{0, 2, 4, 0, 4, 3, 1, 2, 3, 0, 3, 2,  // rewritten in place
                                          3, 4, 5, 1, 3, 5,                    // fan of face 1
                                          2, 5, 4, 2, 1, 5}));                 // fan of face 0
  // The feature edge (0, 1) comes back as the chain 0-4, 4-5, 5-1 through the two added vertices.
  EXPECT_EQ(r.pairs, (std::vector<size_t>{0, 4, 4, 5, 5, 1}));
  // Eight frames, one per output face: columns 4-5 belong to the fan of face 1 and 6-7 to the fan
  // of face 0. Each fan face keeps its parent's frame, checked in all six rows (two 3-vectors).
  ASSERT_EQ(r.frames.cols(), 8);
  for (long r6 = 0; r6 < 6; ++r6) {
    EXPECT_NEAR(r.frames(r6, 4), m.frames(r6, 1), 1e-12);
    EXPECT_NEAR(r.frames(r6, 7), m.frames(r6, 0), 1e-12);
  }
}

// The edge (0, 0, 0) - (len, 0, 0) of a flat closed pillow (two faces on the
// same three vertices) with the axis frame: its length is exactly len.
TEST(SubdivideMeshWithFeature, PieceCountAtTheThreshold)
{
  // An edge whose length equals the threshold stays whole, while 0.31 is halved at its midpoint,
  // added as vertex 3. Compare the 0.7 edge above, which is cut in three.
  struct row {
    double len;
    size_t verts;
    std::vector<size_t> pairs;
  };
  for (const row& w : std::vector<row>{{0.3, 3, {0, 1}}, {0.31, 4, {0, 3, 3, 1}}}) {
    SCOPED_TRACE(w.len);
    tess_test::mesh_with_field m;
    m.verts = {0, 0, 0, w.len, 0, 0, w.len / 2, 0.1, 0};
    m.faces = {0, 1, 2, 1, 0, 2};
    m.frames = refine_test::scaled_frames(2, 1.0);
    FeatureRun run;
    const result r = run.run(m, {0, 1});
    ASSERT_EQ(r.log.code, 0) << r.log.err;
    ASSERT_EQ(r.verts.size(), 3 * w.verts);
    EXPECT_EQ(r.pairs, w.pairs);
    if (w.verts == 4) {
      // verts[9] is vertex 3's x; the midpoint len/2 is expected exactly, not to a tolerance.
      EXPECT_EQ(r.verts[9], w.len / 2);
    }
  }
}

// An isolated triangle: three boundary edges, so it is split at its centroid
// first; each child's boundary edge is then cut (lengths 1, sqrt 2, 1 with
// the unit frame: 4, 5 and 4 pieces). No feature pieces are written.
TEST(SubdivideMeshWithFeature, IsolatedTriangleSplitAtItsCentroidFirst)
{
  tess_test::mesh_with_field m;
  m.verts = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  m.faces = {0, 1, 2};
  m.frames = refine_test::scaled_frames(1, 1.0);
  FeatureRun run;
  const result r = run.run(m, {});
  ASSERT_EQ(r.log.code, 0) << r.log.err;
  EXPECT_TRUE(contains(r.log.out, "-- faces number of subdivision: 1\n"));
  // The 3 input vertices plus the centroid make 4. Cutting the edges of length 1, sqrt 2 and 1
  // into 4, 5 and 4 pieces adds 3, 4 and 3 more: 14 in all. Faces: the 3 centroid children, then
  // each n-piece cut adds n - 1 faces (3 + 4 + 3), giving 13.
  EXPECT_EQ(r.verts.size(), 3 * (4 + 3 + 4 + 3u));
  EXPECT_EQ(r.faces.size(), 3 * (3 + 3 + 4 + 3u));
  EXPECT_TRUE(r.pairs.empty());
  EXPECT_TRUE(contains(r.log.out, "-- New verts: 14\n-- New faces: 13\n"));
}

TEST(SubdivideMeshWithFeature, FailureCodes)
{
  const auto m = tetrahedron(0.7);
  FeatureRun base;
  // The default options must succeed here. The base folder then only holds the crafted input
  // files, and each row below runs in a fresh folder.
  ASSERT_EQ(base.run(m, {0, 1}).log.code, 0);
  const std::string d = base.dir.path() + "/";
  // The header declares four frames with symmetry 2, which the program must reject with a message
  // naming it.
  tess_test::write_file(d + "sym2.ff", "4 2\n1 0 0\n0 1 0\n1 0 0\n0 1 0\n1 0 0\n0 1 0\n1 0 0\n0 1 0\n");
  ASSERT_EQ(tolv::surf_frame::write_face_frame(d + "three.ff", refine_test::scaled_frames(3, 1.0), 4), 0);
  dmat parallel = m.frames;
  // The second vector of every frame becomes twice the first, so each face's two frame vectors are
  // parallel.
  for (long f = 0; f < 4; ++f)
    for (long k = 0; k < 3; ++k) parallel(3 + k, f) = 2 * parallel(k, f);
  ASSERT_EQ(tolv::surf_frame::write_face_frame(d + "parallel.ff", parallel, 4), 0);
  // Face 1 2 3 is collinear along x; face 1 4 2 shares its edge 1-2. With in_fl "none" no feature
  // file is read.
  tess_test::write_file(d + "flat.obj", "v 0 0 0\nv 1 0 0\nv 2 0 0\nv 1 1 0\nf 1 2 3\nf 1 4 2\n");
  ASSERT_EQ(tolv::surf_frame::write_face_frame(d + "flat.ff", refine_test::scaled_frames(2, 1.0), 4), 0);
  struct row {
    const char* what;
    std::map<std::string, std::string> changes;
    int code;
    std::string message;
  };
  // An empty message matches any stderr, so such rows check only the code. The first row also
  // names a missing mesh and still expects the scale message, which shows the scale is checked
  // before any file is opened.
  const std::vector<row> rows = {
      {"scale below 1e-8, before any file",
       {{"scale", "9e-9"}, {"in_mesh", d + "none.obj"}},
       1,
       "-- [ ERROR ] scale is so small: 9e-09"},
      {"unreadable feature lines",
       {{"in_fl", d + "none.fl"}},
       tolv::morse::subdivide_feature_code::read_feature_lines,
       ""},
      {"unreadable mesh",
       {{"in_mesh", d + "none.obj"}},
       tolv::morse::subdivide_feature_code::read_mesh,
       "# [ ERROR ] in_mesh: cannot open "},
      {"unreadable frames", {{"in_ff", d + "none.ff"}}, tolv::morse::subdivide_feature_code::read_frames, ""},
      {"n_sym 2", {{"in_ff", d + "sym2.ff"}}, tolv::morse::subdivide_feature_code::read_frames, "symmetry 2"},
      {"three frames for four faces",
       {{"in_ff", d + "three.ff"}},
       tolv::morse::subdivide_feature_code::read_frames,
       "not compatible"},
      {"parallel frame vectors", {{"in_ff", d + "parallel.ff"}}, 1, ""},
      {"collinear triangle beside a boundary edge",
       {{"in_mesh", d + "flat.obj"}, {"in_ff", d + "flat.ff"}, {"in_fl", "none"}},
       1,
       ""},
      {"unwritable mesh", {{"out_mesh", d + "no/out.obj"}}, 1460, ""},
      {"unwritable frames", {{"out_ff", d + "no/out.ff"}}, 1463, ""},
      {"unwritable feature lines", {{"out_fl", d + "no/out.fl"}}, 1468, ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    // A fresh folder per row keeps out.obj from an earlier run from satisfying the check below.
    FeatureRun run;
    const result out = run.run(m, {0, 1}, 1.0, r.changes);
    EXPECT_EQ(out.log.code, r.code);
    EXPECT_TRUE(contains(out.log.err, r.message)) << out.log.err;
    // Rows coded below 1460 fail before the mesh is written, so no out.obj may exist. The
    // write-failure rows use codes 1460 and above.
    if (r.code < 1460) {
      EXPECT_FALSE(std::ifstream(run.dir.file("out.obj")));
    }
  }
}

// Chains of mesh edges that climb in x from a few start vertices.
std::vector<size_t> climbing_chains(const tri_mesh& mesh, size_t chains, size_t steps)
{
  // Each chain starts at a vertex id spaced evenly by i * verts_num / chains. At every step it
  // moves to the neighbour with the largest x, and stops at a local maximum or after steps moves.
  // Because x rises strictly, no chain revisits a vertex, and every pair is a mesh edge. Different
  // chains may still meet and share edges.
  std::vector<size_t> pairs;
  idmat ring;
  for (size_t i = 0; i < chains; ++i) {
    size_t v = i * mesh.verts_num / chains;
    for (size_t s = 0; s < steps; ++s) {
      mesh.vert_adj_verts(v, ring);
      size_t best = v;
      for (long k = 0; k < ring.size(); ++k)
        if ((*mesh.verts)(0, ring(k)) > (*mesh.verts)(0, best)) best = ring(k);
      if (best == v) break;
      pairs.insert(pairs.end(), {v, best});
      v = best;
    }
  }
  return pairs;
}

// On vase (open) and bumpy (closed, with climbing feature chains): every
// boundary edge and written feature piece measures at most 0.3 in the scaled
// frames, and the pieces chain each interior input feature edge from end to
// end along its segment.
TEST(SubdivideMeshWithFeatureReal, PiecesAtMostThreshold)
{
  TESS_REQUIRE_SHARED_DATA(data);
  // The program runs with scale 0.05; the frames read back are multiplied by the same factor
  // before lengths are measured against 0.3.
  const double scale = 0.05;
  for (const char* name : {"vase", "bumpy"}) {
    SCOPED_TRACE(name);
    const std::string base = data + "/fields/" + name;
    const auto mesh = tolv::mesh::create_mesh<tri_mesh>(base + ".off");
    ASSERT_TRUE(mesh);
    tess_test::mesh_with_field m;
    m.verts.assign(mesh->verts->begin(), mesh->verts->end());
    m.faces.assign(mesh->faces->begin(), mesh->faces->end());
    size_t n_sym = 0;
    ASSERT_EQ(tolv::surf_frame::read_vector_field_frame(base + ".ff", m.frames, n_sym), 0);
    const std::vector<size_t> fl = climbing_chains(*mesh, 6, 25);

    FeatureRun run;
    result r = run.run(m, fl, scale);
    ASSERT_EQ(r.log.code, 0) << r.log.err;
    const auto out = tolv::mesh::create_mesh_with_vec<tri_mesh>(r.verts, r.faces, 3);
    ASSERT_TRUE(out);
    for (double& x : r.frames) x *= scale;
    std::set<std::pair<size_t, size_t>> pieces;
    for (size_t i = 0; i < r.pairs.size(); i += 2) pieces.insert(std::minmax(r.pairs[i], r.pairs[i + 1]));
    size_t measured = 0;
    for (size_t e = 0; e < out->edges_num; ++e) {
      // Half-edges 2e and 2e+1 are the two sides of edge e; an INVALID_ID face on either side
      // marks a boundary edge.
      const size_t a = out->halfedge_target[2 * e], b = out->halfedge_target[2 * e + 1];
      const bool boundary = out->halfedge_face[2 * e] == tolv::mesh::INVALID_ID ||
                            out->halfedge_face[2 * e + 1] == tolv::mesh::INVALID_ID;
      // Only boundary edges and written feature pieces are bounded; other interior edges are not
      // measured.
      if (!boundary && !pieces.count(std::minmax(a, b))) continue;
      tess_test::captured quiet;
      // capture only silences the length function's output; the returned length is what is
      // compared.
      const double L = tess_test::capture([&] { return cal_edge_para_length(*out, r.frames, e); }, quiet);
      EXPECT_GE(L, 0);
      EXPECT_LE(L, 0.3 * (1 + 1e-9)) << a << " " << b;
      ++measured;
    }
    EXPECT_GT(measured, 0u);

    // Walk each chain of pieces from an input vertex through added ones.
    const size_t nv = m.nv();
    // next is the adjacency of the written pieces, in both directions.
    std::map<size_t, std::vector<size_t>> next;
    for (size_t i = 0; i < r.pairs.size(); i += 2) {
      next[r.pairs[i]].push_back(r.pairs[i + 1]);
      next[r.pairs[i + 1]].push_back(r.pairs[i]);
    }
    std::set<std::pair<size_t, size_t>> walked, expected;
    // Only feature edges with faces on both sides are expected to come back as chains.
    for (size_t i = 0; i < fl.size(); i += 2) {
      const size_t e = mesh->adj_verts_edge(fl[i], fl[i + 1]);
      if (mesh->halfedge_face[2 * e] != tolv::mesh::INVALID_ID &&
          mesh->halfedge_face[2 * e + 1] != tolv::mesh::INVALID_ID)
        expected.insert(std::minmax(fl[i], fl[i + 1]));
    }
    auto P = [&](size_t v, size_t k) { return r.verts[3 * v + k]; };
    for (const auto& kv : next) {
      // Walks start only at input vertices, whose ids are below nv; added vertices take the ids
      // from nv upward.
      if (kv.first >= nv) continue;
      for (size_t first : kv.second) {
        size_t prev = kv.first, cur = first;
        std::vector<size_t> inner;
        // Every added vertex on a chain must have exactly two piece neighbours. The walk leaves by
        // the one it did not come from and stops at the next input vertex. Each chain is walked
        // from both ends, and the set keeps it once.
        while (cur >= nv) {
          ASSERT_EQ(next[cur].size(), 2u);
          inner.push_back(cur);
          const size_t nxt = next[cur][0] == prev ? next[cur][1] : next[cur][0];
          prev = cur, cur = nxt;
        }
        walked.insert(std::minmax(kv.first, cur));
        // Inner points lie on the segment between the chain's ends.
        for (size_t v : inner) {
          // t = (w·d)/(d·d) is the projection of the inner point onto the end-to-end segment. For
          // example, ends (0,0,0) and (0.9,0,0) with inner point (0.3,0,0) give t = 0.27/0.81 =
          // 1/3. t must lie strictly between 0 and 1, and w ≈ t·d puts the point on the segment.
          double d[3], w[3], t = 0, dd = 0;
          for (size_t k = 0; k < 3; ++k) d[k] = P(cur, k) - P(kv.first, k), w[k] = P(v, k) - P(kv.first, k);
          for (size_t k = 0; k < 3; ++k) t += d[k] * w[k], dd += d[k] * d[k];
          t /= dd;
          EXPECT_GT(t, 0);
          EXPECT_LT(t, 1);
          for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(w[k], t * d[k], 1e-12 * (1 + std::sqrt(dd)));
        }
      }
    }
    // This guards against the equality below passing with no interior feature edges at all.
    EXPECT_FALSE(expected.empty());
    // The ends of the walked chains must be exactly the interior input feature edges: none missing
    // and none joining other input vertices.
    EXPECT_EQ(walked, expected);
  }
}

}  // namespace
