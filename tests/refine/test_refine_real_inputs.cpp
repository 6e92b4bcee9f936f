// The refinements on real meshes and fields of the shared data folder (skipped
// when it is absent) and on a subdivided cube with its twelve edges as lines.
#include <gtest/gtest.h>

#include <boost/property_tree/ptree.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "frame/read_frame.hpp"
#include "frame/write_frame.hpp"
#include "mesh/graph_alg.hpp"
#include "mesh/mesh_factory.hpp"
#include "mesh/read_feature.hpp"
#include "mesh/vec3.hpp"
#include "mesh/write_feature.hpp"
#include "param/global_mst_param.hpp"
#include "psi/build_psi_simple.hpp"
#include "refine/get_fl_bound_info.hpp"
#include "refine/subdivide_region.hpp"
#include "refine/subdivide_with_fl.hpp"
#include "tests/frame/frame_fixtures.hpp"
#include "tests/refine/refine_fixtures.hpp"
#include "tests/support/capture.hpp"
#include "tests/support/test_support.hpp"

namespace {

using namespace tolv::morse;
using tolv::dmat;
using tolv::idmat;
using tolv::tri_mesh;
namespace vec3 = tolv::mesh::vec3;

// Each edge's two ends are the targets of its halfedges 2e and 2e+1; the callers divide this mean
// by 1.5 or 3 to scale the frames.
double mean_edge_length(const tri_mesh& mesh)
{
  double sum = 0;
  for (size_t e = 0; e < mesh.edges_num; ++e) {
    double d[3];
    vec3::sub(&(*mesh.verts)(0, mesh.halfedge_target[2 * e]), &(*mesh.verts)(0, mesh.halfedge_target[2 * e + 1]), d);
    sum += vec3::norm(d);
  }
  return sum / mesh.edges_num;
}

// The vertex arrays here are flat, with vertex v's x, y, z at 3v, 3v+1, 3v+2.
const double* corner(const std::vector<double>& verts, size_t v) { return &verts[3 * v]; }

// Barycentric coordinates of p in the triangle (a, b, c), p taken in the
// triangle's plane; also its distance from that plane.
void barycentric(const double* a, const double* b, const double* c, const double* p, double w[3], double& off)
{
  double ab[3], ac[3], ap[3], n[3];
  vec3::sub(b, a, ab);
  vec3::sub(c, a, ac);
  vec3::sub(p, a, ap);
  vec3::cross(ab, ac, n);
  // nn is |ab × ac|², twice the triangle's area, squared; both weights below are divided by it.
  const double nn = vec3::dot(n, n);
  double t[3];
  vec3::cross(ap, ac, t);
  // The signed ratio of the area of (a, p, c) to that of (a, b, c), so it turns negative once p
  // crosses the line a–c. For p = b, ap = ab and the ratio is 1.
  w[1] = vec3::dot(t, n) / nn;
  vec3::cross(ab, ap, t);
  w[2] = vec3::dot(t, n) / nn;
  w[0] = 1 - w[1] - w[2];
  // The projection of ap on the unit normal, so a point on the plane gives 0.
  off = std::fabs(vec3::dot(ap, n)) / std::sqrt(nn);
}

// n gets the unnormalised normal ab × ac, whose direction follows the corner order; half its
// length is the area.
double triangle_area(const double* a, const double* b, const double* c, double n[3])
{
  double ab[3], ac[3];
  vec3::sub(b, a, ab);
  vec3::sub(c, a, ac);
  vec3::cross(ab, ac, n);
  return vec3::norm(n) / 2;
}

// Every output face lies in its root input face with the same orientation,
// and the children of a face cover its area.
void expect_children_inside_parents(const std::vector<double>& in_verts, const std::vector<size_t>& in_faces,
                                    const std::vector<double>& verts, const std::vector<size_t>& faces,
                                    const std::vector<size_t>& parents)
{
  ASSERT_EQ(parents.size(), faces.size() / 3);
  // Child areas are summed per input face, to be compared with that face's own area at the end.
  std::vector<double> area(in_faces.size() / 3, 0.0);
  size_t outside = 0, flipped = 0;
  for (size_t f = 0; f < parents.size(); ++f) {
    const size_t r = parents[f];
    const double* a = corner(in_verts, in_faces[3 * r]);
    const double* b = corner(in_verts, in_faces[3 * r + 1]);
    const double* c = corner(in_verts, in_faces[3 * r + 2]);
    double np[3], nf[3];
    const double parent_area = triangle_area(a, b, c, np);
    // sqrt(area) is a length, so the plane tolerance below grows with the parent's size instead of
    // being absolute.
    const double scale = std::sqrt(parent_area);
    for (size_t k = 0; k < 3; ++k) {
      double w[3], off;
      barycentric(a, b, c, corner(verts, faces[3 * f + k]), w, off);
      // Each corner adds one count per coordinate outside [0, 1] by more than 1e-12, plus one if
      // it is off the plane.
      for (double x : w) outside += x < -1e-12 || x > 1 + 1e-12;
      outside += off > 1e-12 * scale;
    }
    area[r] += triangle_area(corner(verts, faces[3 * f]), corner(verts, faces[3 * f + 1]),
                             corner(verts, faces[3 * f + 2]), nf);
    // A child whose normal is opposite to its parent's, or which has zero area, counts as flipped.
    flipped += vec3::dot(nf, np) <= 0;
  }
  EXPECT_EQ(outside, 0u);
  EXPECT_EQ(flipped, 0u);
  for (size_t r = 0; r < area.size(); ++r) {
    double n[3];
    const double a = triangle_area(corner(in_verts, in_faces[3 * r]), corner(in_verts, in_faces[3 * r + 1]),
                                   corner(in_verts, in_faces[3 * r + 2]), n);
    // A relative tolerance: the children must tile the parent with no gap or overlap.
    EXPECT_NEAR(area[r], a, 1e-12 * a) << "face " << r;
  }
}

// Total length and end vertices (odd degree) of a set of feature edges.
struct line_summary {
  double length = 0;
  std::set<size_t> ends;
};
// Degree counts each feature edge at both ends, so a vertex with odd degree ends a line. For the
// open chain a–b–c the degrees are 1, 2, 1 and the ends are {a, c}. A closed loop has no ends.
line_summary summarize(const idmat& edges, const std::vector<double>& verts)
{
  line_summary s;
  std::map<size_t, size_t> degree;
  for (long e = 0; e < edges.cols(); ++e) {
    double d[3];
    vec3::sub(corner(verts, edges(0, e)), corner(verts, edges(1, e)), d);
    s.length += vec3::norm(d);
    ++degree[edges(0, e)];
    ++degree[edges(1, e)];
  }
  for (const auto& kv : degree)
    if (kv.second % 2) s.ends.insert(kv.first);
  return s;
}

// Entries are copied in the matrix's storage order; callers read the result as consecutive columns
// of 3 (corner) or of 6 (frames).
std::vector<double> flat(const dmat& m) { return std::vector<double>(m.begin(), m.end()); }
std::vector<size_t> flat(const idmat& m) { return std::vector<size_t>(m.begin(), m.end()); }

// The (u, v) that the chart of input face r gives point p, by p's barycentric
// coordinates in the 3-D triangle r.
void chart_uv(const std::vector<double>& in_verts, const std::vector<size_t>& in_faces, const dmat& cut_uv,
              const idmat& cut_faces, size_t r, const double* p, double uv[2])
{
  double w[3], off;
  barycentric(corner(in_verts, in_faces[3 * r]), corner(in_verts, in_faces[3 * r + 1]),
              corner(in_verts, in_faces[3 * r + 2]), p, w, off);
  // uv is the blend, by p's barycentric weights, of the cut mesh's (u, v) at face r's three cut
  // corners; cut_faces(j, r) selects the column of cut_uv.
  for (size_t c = 0; c < 2; ++c) {
    uv[c] = 0;
    for (size_t j = 0; j < 3; ++j) uv[c] += w[j] * cut_uv(c, cut_faces(j, r));
  }
}

// Runs "subdivide_with_near_fl" on the files (fl_path "none" for no lines)
// with a scale that makes the mean edge measure 1.5, and checks the written
// files against the in-memory refinement and the properties every refinement
// keeps. Returns the refined mesh and feature edges read back.
void check_program(const std::string& mesh_path, const std::string& ff_path, const std::string& fl_path,
                   std::shared_ptr<tri_mesh>& out_mesh, idmat& out_fl)
{
  const auto mesh = tolv::mesh::create_mesh<tri_mesh>(mesh_path);
  ASSERT_TRUE(mesh);
  dmat frames;
  size_t n_sym = 0;
  ASSERT_EQ(tolv::surf_frame::read_vector_field_frame(ff_path, frames, n_sym), 0);
  idmat fl(2, 0);
  if (fl_path != "none") {
    ASSERT_EQ(tolv::surf_feature::read_feature_lines(fl_path, fl), 0);
  }
  // Dividing the mean edge by 1.5 gives the scale at which the mean edge measures 1.5 frame units.
  const double scale = mean_edge_length(*mesh) / 1.5;

  tess_test::temp_dir dir;
  char scale_text[64];
  // %.17g prints enough digits for the program to parse back the same double as the in-memory run
  // below.
  std::snprintf(scale_text, sizeof scale_text, "%.17g", scale);
  const auto res =
      tess_test::run_command(tess_test::build_path("shell/tessaline"),
                             {"prog=subdivide_with_near_fl", "in_mesh=" + mesh_path, "in_ff=" + ff_path,
                              "in_fl=" + fl_path, std::string("scale=") + scale_text, "out_mesh=" + dir.file("out.obj"),
                              "out_ff=" + dir.file("out.ff"), "out_fl=" + dir.file("out.fl")});
  ASSERT_EQ(res.status, 0) << res.err;

  // The same refinement in memory, with its parent list.
  dmat scaled = frames;
  // The program scales the frames by scale itself, so the in-memory run is given frames that are
  // already scaled.
  for (double& x : scaled) x *= scale;
  edge_type_map types;
  vert_set feature_verts, corners;
  ASSERT_EQ(get_fl_bound_info(*mesh, fl, {}, types, feature_verts, corners), 0);
  // Every face around a feature vertex is flagged; this set is the region that
  // refine_feature_region refines.
  std::vector<char> flags(mesh->faces_num, 0);
  idmat around;
  for (size_t v : feature_verts) {
    mesh->vert_adj_faces(v, around);
    for (size_t f : around) flags[f] = 1;
  }
  std::vector<double> uv(6 * mesh->faces_num, 0.0), verts;
  std::vector<size_t> faces, pairs, parents;
  ASSERT_EQ(refine_feature_region(*mesh, fl, uv, scaled, flags, types, feature_verts, corners, verts, faces, pairs,
                                  parents, 0.5),
            0);
  // faces is flat, three indices per face, so this requires more output faces than input faces.
  EXPECT_GT(faces.size(), 3 * mesh->faces_num);

  out_mesh = tolv::mesh::create_mesh<tri_mesh>(dir.file("out.obj"));
  ASSERT_TRUE(out_mesh);
  // The face indices must match exactly; the coordinates below need only agree within 1e-13.
  EXPECT_EQ(flat(*out_mesh->faces), faces);
  const std::vector<double> written = flat(*out_mesh->verts);
  ASSERT_EQ(written.size(), verts.size());
  double worst = 0;
  for (size_t i = 0; i < verts.size(); ++i) worst = std::max(worst, std::fabs(written[i] - verts[i]));
  EXPECT_LT(worst, 1e-13);

  const std::vector<double> in_verts = flat(*mesh->verts);
  expect_children_inside_parents(in_verts, flat(*mesh->faces), verts, faces, parents);
  // V − E + F must stay the same, so the refinement keeps the surface's topology.
  const auto chi = [](const tri_mesh& m) { return long(m.verts_num) - long(m.edges_num) + long(m.faces_num); };
  EXPECT_EQ(chi(*out_mesh), chi(*mesh));

  dmat out_frames;
  ASSERT_EQ(tolv::surf_frame::read_vector_field_frame(dir.file("out.ff"), out_frames, n_sym), 0);
  ASSERT_EQ(size_t(out_frames.cols()), parents.size());
  // Each output face carries its parent's unscaled frame, all six components, within a relative
  // 1e-14.
  for (size_t f = 0; f < parents.size(); ++f)
    for (size_t i = 0; i < 6; ++i)
      ASSERT_NEAR(out_frames(i, f), frames(i, parents[f]), 1e-14 * (1 + std::fabs(frames(i, parents[f]))));

  ASSERT_EQ(tolv::surf_feature::read_feature_lines(dir.file("out.fl"), out_fl), 0);
  // The ends are compared as vertex indices, so they hold only while the input vertices keep their
  // indices in the output; the length must be kept within a relative 1e-12.
  const line_summary before = summarize(fl, in_verts), after = summarize(out_fl, verts);
  EXPECT_EQ(after.ends, before.ends);
  EXPECT_NEAR(after.length, before.length, 1e-12 * (1 + before.length));
}

// Shortest edge paths between fixed vertex pairs, as a feature-line file.
void write_path_lines(const tri_mesh& mesh, const std::vector<std::pair<size_t, size_t>>& ends, const std::string& file)
{
  // An undirected graph on the mesh vertices, each edge stored from both ends and weighted by its
  // length.
  tolv::graph::adj_list g;
  g.nodes_num = mesh.verts_num;
  g.adj_edges.resize(mesh.verts_num);
  for (size_t e = 0; e < mesh.edges_num; ++e) {
    const size_t a = mesh.halfedge_target[2 * e], b = mesh.halfedge_target[2 * e + 1];
    double d[3];
    vec3::sub(&(*mesh.verts)(0, a), &(*mesh.verts)(0, b), d);
    g.adj_edges[a].push_back({b, vec3::norm(d)});
    g.adj_edges[b].push_back({a, vec3::norm(d)});
  }
  std::vector<std::vector<size_t>> chains;
  for (const auto& p : ends) {
    std::vector<double> dist;
    std::vector<size_t> prev;
    tolv::graph::fast_shortest_path_alg(g, std::vector<size_t>(mesh.verts_num, 0), p.first, dist, prev);
    // Walking prev from p.second back to p.first gives the chain in reverse order, ending at
    // p.first.
    std::vector<size_t> chain = {p.second};
    while (chain.back() != p.first) chain.push_back(prev[chain.back()]);
    chains.push_back(chain);
  }
  // write_feature_lines returns zero on success.
  ASSERT_FALSE(tolv::surf_feature::write_feature_lines(file, chains));
}

TEST(RefineRealInputs, ProgramOnSharedMeshes)
{
  TESS_REQUIRE_SHARED_DATA(data);
  const std::string fields = data + "/fields/";
  std::shared_ptr<tri_mesh> out;
  idmat out_fl;
  // Neither mesh is given feature lines, so these runs check only the properties that hold without
  // lines.
  for (const char* name : {"vase", "lilium"}) {
    SCOPED_TRACE(name);
    check_program(fields + name + ".off", fields + name + ".ff", "none", out, out_fl);
  }
  SCOPED_TRACE("bumpy with path lines");
  const auto bumpy = tolv::mesh::create_mesh<tri_mesh>(fields + "bumpy.off");
  ASSERT_TRUE(bumpy);
  tess_test::temp_dir dir;
  const size_t n = bumpy->verts_num;
  // Three pairs of vertices at fractions of the vertex count; for n = 1000 they are (0, 500),
  // (250, 750) and (125, 625).
  write_path_lines(*bumpy, {{0, n / 2}, {n / 4, 3 * n / 4}, {n / 8, 5 * n / 8}}, dir.file("bumpy.fl"));
  check_program(fields + "bumpy.off", fields + "bumpy.ff", dir.file("bumpy.fl"), out, out_fl);
  // The refined lines must have more than 20 edges.
  EXPECT_GT(out_fl.cols(), 20);
}

TEST(RefineRealInputs, CubeKeepsItsEightCorners)
{
  const auto cube = frame_test::subdivided_cube(3);
  tess_test::temp_dir dir;
  // Frames along the two axes of each side; the edges between sides of
  // different axes are the twelve cube edges.
  const tri_mesh& m = *cube.mesh;
  // Rows 0–2 hold a face's first direction and rows 3–5 its second. A face with axis 0 gets (0, 1,
  // 0) and (0, 0, 1), the two axes lying in that side.
  dmat frames(6, long(m.faces_num));
  for (size_t f = 0; f < m.faces_num; ++f) {
    frames(size_t(cube.face_axis[f] + 1) % 3, f) = 1;
    frames(3 + size_t(cube.face_axis[f] + 2) % 3, f) = 1;
  }
  std::vector<size_t> pairs;
  // An edge whose two faces have different axes lies on a cube edge. With 3 segments per cube edge
  // this gives 12 × 3 edges, each adding two vertex indices: 72 entries.
  for (size_t e = 0; e < m.edges_num; ++e)
    if (cube.face_axis[m.halfedge_face[2 * e]] != cube.face_axis[m.halfedge_face[2 * e + 1]])
      pairs.insert(pairs.end(), {m.halfedge_target[2 * e], m.halfedge_target[2 * e + 1]});
  ASSERT_EQ(pairs.size(), 2 * 12 * 3u);
  const std::vector<double> verts(m.verts->begin(), m.verts->end());
  ASSERT_EQ(tolv::io::mesh_writer::write(dir.file("cube.obj"), *m.verts, *m.faces, 3), 0);
  ASSERT_EQ(tolv::surf_frame::write_face_frame(dir.file("cube.ff"), frames, 4), 0);
  ASSERT_EQ(tolv::surf_feature::write_feature_lines(dir.file("cube.fl"), refine_test::columns(pairs, 2)), 0);

  std::shared_ptr<tri_mesh> out;
  idmat out_fl;
  check_program(dir.file("cube.obj"), dir.file("cube.ff"), dir.file("cube.fl"), out, out_fl);
  ASSERT_TRUE(out);
  edge_type_map types;
  vert_set feature_verts, corners;
  ASSERT_EQ(get_fl_bound_info(*out, out_fl, {}, types, feature_verts, corners), 0);
  // The corners found on the refined lines must be exactly the cube's eight corner indices, so the
  // refinement keeps those indices.
  EXPECT_EQ(corners, vert_set(cube.corners.begin(), cube.corners.end()));
  // More feature vertices than the 36 line edges, because the refinement splits the line edges.
  EXPECT_GT(feature_verts.size(), 12 * 3u);
}

// subdivide_region over all faces of a real mesh with frames scaled so that
// edges measure 2 to 4, and a per-corner cut mesh of pseudo-random (u, v) (a
// seam along every edge): every output corner's (u, v) is its root face's,
// interpolated affinely.
TEST(RefineRealInputs, RegionCornersInterpolateTheirRootFace)
{
  TESS_REQUIRE_SHARED_DATA(data);
  for (const char* name : {"bumpy"}) {
    SCOPED_TRACE(name);
    const auto mesh = tolv::mesh::create_mesh<tri_mesh>(data + "/fields/" + name + ".off");
    ASSERT_TRUE(mesh);
    dmat frames;
    size_t n_sym = 0;
    ASSERT_EQ(tolv::surf_frame::read_vector_field_frame(data + "/fields/" + name + ".ff", frames, n_sym), 0);
    // A third of the mean edge, so that a mean edge measures 3 frame units.
    const double s = mean_edge_length(*mesh) / 3;
    for (double& x : frames) x *= s;
    const size_t nf = mesh->faces_num;
    dmat cut_uv;
    idmat cut_faces;
    // The cut mesh gives every face three corners of its own; the seeded generator then fills each
    // (u, v) from [-5, 5], the same on every run.
    refine_test::zero_cut_mesh(nf, cut_uv, cut_faces);
    tess_test::lcg rng(7);
    for (double& x : cut_uv) x = rng.uniform(-5, 5);

    dmat V, out_frames;
    idmat F, out_fl;
    std::vector<size_t> parents;
    std::vector<double> uv;
    ASSERT_EQ(subdivide_region(*mesh, idmat(2, 0), frames, cut_uv, cut_faces, std::vector<char>(nf, 1), V, F, parents,
                               uv, out_fl, out_frames, 2.0),
              0);
    // More than twice as many output faces as input faces.
    EXPECT_GT(size_t(F.cols()), 2 * nf);
    const std::vector<double> in_verts = flat(*mesh->verts), verts = flat(V);
    const std::vector<size_t> in_faces = flat(*mesh->faces), faces = flat(F);
    expect_children_inside_parents(in_verts, in_faces, verts, faces, parents);
    double worst = 0;
    for (size_t f = 0; f < parents.size(); ++f) {
      const size_t r = parents[f];
      for (size_t k = 0; k < 3; ++k) {
        double expected[2];
        chart_uv(in_verts, in_faces, cut_uv, cut_faces, r, corner(verts, faces[3 * f + k]), expected);
        // The output uv holds 6 values per face: corner k's u and v at 6f + 2k and 6f + 2k + 1.
        for (size_t c = 0; c < 2; ++c) worst = std::max(worst, std::fabs(uv[6 * f + 2 * k + c] - expected[c]));
      }
    }
    // The (u, v) must be exactly affine in each root face, within 1e-12.
    EXPECT_LT(worst, 1e-12);
  }
}

// The same on the cut meshes that the parameterisation makes from the solved
// periodic field, frames scaled so that edges measure 2 to 4 as before
// extraction: corners on seams keep their own side's chart.
TEST(RefineRealInputs, RegionOnSolvedCutMeshes)
{
  TESS_REQUIRE_SHARED_DATA(data);
  for (const char* name : {"bumpy", "eight"}) {
    SCOPED_TRACE(name);
    const auto probe = tolv::mesh::create_mesh<tri_mesh>(data + "/fields/" + name + ".off");
    ASSERT_TRUE(probe);
    boost::property_tree::ptree pt;
    pt.put("in_mesh.value", data + "/fields/" + name + ".off");
    pt.put("in_ff.value", data + "/fields/" + name + ".ff");
    // The scale is a third of the mean edge, as in the previous test.
    pt.put("scale.value", mean_edge_length(*probe) / 3);
    std::shared_ptr<tri_mesh> mesh;
    idmat fl;
    dmat frames, psi, uv, cut_uv, X;
    idmat cut_faces;
    tess_test::captured log;
    // The steps run in order, each taking outputs of the one before: mesh, lines and frames; then
    // psi and uv; then the cut mesh. The shared log is checked after each step.
    tess_test::capture([&] { return prepare_init_data(pt, mesh, fl, frames); }, log);
    ASSERT_EQ(log.code, 0) << log.err;
    tess_test::capture([&] { return build_psi_simple(pt, *mesh, fl, frames, psi, uv, PSI_FULL); }, log);
    ASSERT_EQ(log.code, 0) << log.err;
    tess_test::capture([&] { return global_mst_param(pt, *mesh, fl, frames, uv, cut_uv, cut_faces, X); }, log);
    ASSERT_EQ(log.code, 0) << log.err;

    const size_t nf = mesh->faces_num;
    dmat V, out_frames;
    idmat F, out_fl;
    std::vector<size_t> parents;
    std::vector<double> corner_uv;
    tess_test::capture(
        [&] {
          return subdivide_region(*mesh, fl, frames, cut_uv, cut_faces, std::vector<char>(nf, 1), V, F, parents,
                                  corner_uv, out_fl, out_frames, 2.0);
        },
        log);
    ASSERT_EQ(log.code, 0) << log.err;
    EXPECT_GT(size_t(F.cols()), 2 * nf);
    const std::vector<double> in_verts = flat(*mesh->verts), verts = flat(V);
    const std::vector<size_t> in_faces = flat(*mesh->faces), faces = flat(F);
    size_t off_chart = 0, corners = 0;
    for (size_t f = 0; f < parents.size(); ++f) {
      const size_t r = parents[f];
      for (size_t k = 0; k < 3; ++k, ++corners) {
        double expected[2];
        chart_uv(in_verts, in_faces, cut_uv, cut_faces, r, corner(verts, faces[3 * f + k]), expected);
        for (size_t c = 0; c < 2; ++c)
          off_chart += std::fabs(corner_uv[6 * f + 2 * k + c] - expected[c]) > 1e-12 * (1 + std::fabs(expected[c]));
      }
    }
    EXPECT_EQ(off_chart, 0u) << "of " << corners << " corners";
  }
}

// refine_singular_region with the faces within two rings of bumpy's singular
// vertices flagged: the border is a set of closed loops, each edge directed
// as its inner face runs it and paired with the outside face running it back.
TEST(RefineRealInputs, SingularRegionBorderLoops)
{
  TESS_REQUIRE_SHARED_DATA(data);
  const auto mesh = tolv::mesh::create_mesh<tri_mesh>(data + "/fields/bumpy.off");
  ASSERT_TRUE(mesh);
  dmat frames;
  size_t n_sym = 0;
  ASSERT_EQ(tolv::surf_frame::read_vector_field_frame(data + "/fields/bumpy.ff", frames, n_sym), 0);
  // The frames are scaled so that a mean edge measures 1.5.
  const double s = mean_edge_length(*mesh) / 1.5;
  for (double& x : frames) x *= s;

  // The .sings file starts with two numbers, read as degree and count, followed by count pairs of
  // a vertex and its index.
  std::ifstream sings(data + "/fields/bumpy.sings");
  size_t degree = 0, count = 0;
  ASSERT_TRUE(sings >> degree >> count);
  std::vector<char> flags(mesh->faces_num, 0);
  idmat around, corners_of;
  for (size_t i = 0; i < count; ++i) {
    size_t v = 0, index = 0;
    ASSERT_TRUE(sings >> v >> index);
    mesh->vert_adj_faces(v, around);
    // Every face that touches a corner of a face around v is flagged, which gives two rings of
    // faces around each singular vertex.
    for (size_t f : around) {
      mesh->face_adj_verts(f, corners_of);
      for (size_t w : corners_of) {
        idmat ring2;
        mesh->vert_adj_faces(w, ring2);
        for (size_t g : ring2) flags[g] = 1;
      }
    }
  }
  const std::vector<double> in_verts = flat(*mesh->verts);
  const std::vector<size_t> in_faces = flat(*mesh->faces);
  std::vector<double> uv(6 * mesh->faces_num, 0.0), verts;
  std::vector<size_t> faces, out_fl, parents, border, outside;
  edge_type_map types;
  vert_set feature_verts, corners;
  ASSERT_EQ(refine_singular_region(in_verts, in_faces, std::vector<size_t>{}, uv, frames, flags, types, feature_verts,
                                   corners, verts, faces, out_fl, parents, border, outside, 0.5),
            0);
  expect_children_inside_parents(in_verts, in_faces, verts, faces, parents);
  // border holds two vertex indices for each entry of outside.
  ASSERT_EQ(border.size(), 2 * outside.size());
  // More than 48 border edges.
  ASSERT_GT(outside.size(), 8 * 6u);

  std::map<std::pair<size_t, size_t>, size_t> runs;
  // Each directed corner pair of the output maps to the face whose boundary runs it; where two
  // faces run the same pair, the later one overwrites the earlier.
  for (size_t f = 0; f < parents.size(); ++f)
    for (size_t k = 0; k < 3; ++k) runs[{faces[3 * f + k], faces[3 * f + (k + 1) % 3]}] = f;
  std::map<size_t, size_t> next;
  for (size_t i = 0; i < outside.size(); ++i) {
    const size_t a = border[2 * i], b = border[2 * i + 1];
    ASSERT_TRUE(runs.count({a, b}));
    EXPECT_EQ(flags[parents[runs.at({a, b})]], 1);
    // The same edge run backwards must belong to the recorded outside face, and that face's root
    // must not be flagged.
    EXPECT_EQ(runs.at({b, a}), outside[i]);
    EXPECT_EQ(flags[parents[outside[i]]], 0);
    // At most one border edge may leave each vertex, so following next is well defined.
    EXPECT_TRUE(next.emplace(a, b).second) << "two border edges leave " << a;
  }
  // Following next from any border vertex returns to it.
  std::set<size_t> seen;
  // Each loop is walked once from a vertex not yet seen; steps caps the walk at next.size(), so a
  // walk that never returns to its start stops, and the check below then fails.
  for (const auto& kv : next) {
    if (seen.count(kv.first)) continue;
    size_t v = kv.first, steps = 0;
    do {
      seen.insert(v);
      ASSERT_TRUE(next.count(v)) << "the border stops at " << v;
      v = next.at(v);
    } while (v != kv.first && ++steps <= next.size());
    EXPECT_EQ(v, kv.first);
  }
}

}  // namespace
