// Edge and vertex types, corners, reference faces, the reference alignment
// vf_ref and the snapping of (u, v) and psi.
#include <gtest/gtest.h>

#include <boost/property_tree/ptree.hpp>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "psi/base_data.hpp"
#include "tests/psi/psi_fixtures.hpp"
#include "tests/support/capture.hpp"

namespace mo = tolv::morse;
using namespace psi_test;

namespace {

// Vertex id of (i, j) on an n x n grid.
size_t gid(size_t n, size_t i, size_t j) { return j * (n + 1) + i; }

struct classified {
  std::vector<char> edge_type, vert_type;
  idmat J;
  mo::vert_face_align vf_ref;
  int status = -1;
  std::string out, err;
};

classified classify(const tri_mesh& mesh, const idmat& fl, const dmat& F, const std::string& thres = "",
                    bool with_alignment = true)
{
  boost::property_tree::ptree pt;
  if (!thres.empty()) pt.put("thres_angle.value", thres);
  classified c;
  tess_test::output_capture cap;
  c.status = with_alignment ? mo::cal_base_data(pt, mesh, fl, F, c.edge_type, c.vert_type, c.J, c.vf_ref)
                            : mo::cal_base_data(pt, mesh, fl, F, c.edge_type, c.vert_type, c.J);
  c.out = cap.out();
  c.err = cap.err();
  return c;
}

// Vertex types as a picture: rows from the top (j = n) down, columns i.
std::string picture(size_t n, const std::vector<char>& t)
{
  std::string s;
  for (size_t j = n + 1; j-- > 0;) {
    for (size_t i = 0; i <= n; ++i) s += t[gid(n, i, j)];
    s += '\n';
  }
  return s;
}

size_t count(const std::vector<char>& t, char c)
{
  size_t k = 0;
  for (char x : t) k += x == c;
  return k;
}

}  // namespace

TEST(VertexTypes, PinnedOnAFourByFourSquare)
{
  const size_t n = 4;
  const auto mesh = planar_grid(n, n, 0.5);
  ASSERT_TRUE(mesh);
  const dmat F = make_planar_field(mesh->faces_num, 1, 1, 0, false).F;
  struct fixture {
    const char* name;
    idmat fl;
    std::string thres;
    size_t features;
    std::string expected;
  };
  const std::vector<fixture> cases = {
      {"open square, default threshold", idmat(), "", 0,
       "cbbbc\n"
       "booob\n"
       "booob\n"
       "booob\n"
       "cbbbc\n"},
      {"open square, threshold 100", idmat(), "100", 0,
       "cbbbc\n"
       "booob\n"
       "booob\n"
       "booob\n"
       "cbbbc\n"},
      // A right angle is not below 90 degrees: cos(pi / 2) = 6.1e-17 > 0.
      {"open square, threshold 90", idmat(), "90", 0,
       "bbbbb\n"
       "booob\n"
       "booob\n"
       "booob\n"
       "bbbbb\n"},
      // Ends and the right-angle turn at (3, 1) are corners.
      {"feature line with a 90 degree turn",
       polyline({gid(n, 1, 1), gid(n, 2, 1), gid(n, 3, 1), gid(n, 3, 2), gid(n, 3, 3)}), "", 4,
       "cbbbc\n"
       "boocb\n"
       "boofb\n"
       "bcfcb\n"
       "cbbbc\n"},
      // A feature line across the square meets the boundary in T junctions.
      {"feature line meeting the boundary",
       polyline({gid(n, 2, 0), gid(n, 2, 1), gid(n, 2, 2), gid(n, 2, 3), gid(n, 2, 4)}), "", 4,
       "cbcbc\n"
       "bofob\n"
       "bofob\n"
       "bofob\n"
       "cbcbc\n"},
      // Feature pairs along the boundary or not on the mesh change nothing.
      {"feature pairs on the boundary and off the mesh", polyline({gid(n, 0, 0), gid(n, 1, 0), gid(n, 2, 2)}), "", 0,
       "cbbbc\n"
       "booob\n"
       "booob\n"
       "booob\n"
       "cbbbc\n"},
  };
  for (const fixture& c : cases) {
    SCOPED_TRACE(c.name);
    const classified r = classify(*mesh, c.fl, F, c.thres);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(picture(n, r.vert_type), c.expected);
    EXPECT_EQ(count(r.edge_type, 'b'), 16u);
    EXPECT_EQ(count(r.edge_type, 'f'), c.features);
    EXPECT_EQ(r.out, "-- thres angle for corner: " + (c.thres.empty() ? std::string("100") : c.thres) + "\n");
  }
}

TEST(VertexTypes, ClosedStripWithoutFeaturesAndFailures)
{
  // Two squares side by side, all edges 'o' when the boundary is ignored:
  // set_vert_type reads only the edge types it is given.
  const auto mesh = planar_grid(2, 1);
  std::vector<char> et(mesh->edges_num, 'o'), vt;
  ASSERT_EQ(mo::set_vert_type(*mesh, et, 100, vt), 0);
  EXPECT_EQ(std::string(vt.begin(), vt.end()), "oooooo");

  // Edges of 1e-11: the product of two lengths is below 1e-20.
  const auto tiny = planar_grid(2, 2, 1e-11);
  const dmat F = make_planar_field(tiny->faces_num, 1, 1, 0, false).F;
  const std::string too_small =
      "-- [ ERROR ] judge corner, edge length is too small! vertex 0: its edges (0, 1) and (0, 3) measure "
      "1e-11 and 1e-11; 8 of 9 vertices have such edges.\n";
  classified r = classify(*tiny, idmat(), F, "", false);
  EXPECT_EQ(r.status, mo::base_data_code::vert_types);
  EXPECT_EQ(r.err, too_small);
  r = classify(*tiny, idmat(), F, "", true);
  EXPECT_EQ(r.status, mo::base_data_code::classification);
  EXPECT_EQ(r.err, too_small);

  // A threshold that is not a number.
  r = classify(*mesh, idmat(), make_planar_field(mesh->faces_num, 1, 1, 0, false).F, "wide", false);
  EXPECT_EQ(r.status, mo::base_data_code::vert_types);
  EXPECT_EQ(r.err, "-- [ ERROR ] thres_angle is not a number: wide\n");

  // Too few edge types: refused, not read out of range.
  std::vector<char> short_types(3, 'b');
  tess_test::output_capture cap3;
  EXPECT_EQ(mo::set_vert_type(*mesh, short_types, 100, vt), mo::base_data_code::short_edges);
  EXPECT_NE(cap3.err().find("edge types"), std::string::npos);

  // A frame field too small for the mesh: the jump types fail.
  const auto grid = planar_grid(2, 2);
  dmat small(6, 3);
  tess_test::output_capture cap4;
  EXPECT_EQ(classify(*grid, idmat(), small, "", false).status, mo::base_data_code::jump_types);
  cap4.stop();

  // A degenerate triangle has no normal.
  const auto flat = make_mesh({0, 0, 0, 1, 0, 0, 2, 0, 0}, {0, 1, 2});
  ASSERT_TRUE(flat);
  tess_test::output_capture cap5;
  EXPECT_EQ(classify(*flat, idmat(), dmat(6, 1), "", false).status, mo::base_data_code::face_normals);
  cap5.stop();
}

// A strip whose bottom zigzags, as a boundary cut through a scan's triangles:
// its teeth meet at 64 degrees, each a corner when the quads are no longer
// than an edge; quads a few teeth long see a straight boundary there. The
// square corners at the ends stay corners at every quad size.
TEST(VertexTypes, JaggedBoundaryHasCornersOnlyWhereTheQuadsSeeThem)
{
  const size_t n = 24;  // teeth vertices along the bottom: 0 .. n
  std::vector<double> verts;
  for (size_t i = 0; i <= n; ++i) verts.insert(verts.end(), {0.5 * double(i), i % 2 ? -0.8 : 0.0, 0.0});
  for (size_t i = 0; i <= n; ++i) verts.insert(verts.end(), {0.5 * double(i), 3.0, 0.0});
  std::vector<size_t> faces;
  for (size_t i = 0; i < n; ++i) faces.insert(faces.end(), {i, i + 1, n + 2 + i, i, n + 2 + i, n + 1 + i});
  const auto mesh = make_mesh(verts, faces);
  ASSERT_TRUE(mesh);
  struct fixture {
    double quad_edge;
    size_t teeth_corners;  // of the teeth 4 .. n - 4, away from the ends
  };
  for (const fixture& c : {fixture{0.1, n - 7}, fixture{0.5, n - 7}, fixture{2.0, 0}}) {
    SCOPED_TRACE(c.quad_edge);
    const classified r =
        classify(*mesh, idmat(), make_planar_field(mesh->faces_num, c.quad_edge, c.quad_edge, 0, false).F);
    ASSERT_EQ(r.status, 0);
    size_t corners = 0;
    for (size_t i = 4; i <= n - 4; ++i) corners += r.vert_type[i] == 'c';
    EXPECT_EQ(corners, c.teeth_corners);
    // The top's ends turn by a right angle along straight sides.
    EXPECT_EQ(r.vert_type[n + 1], 'c');
    EXPECT_EQ(r.vert_type[2 * n + 1], 'c');
  }
  // Without frames every tooth is a corner.
  std::vector<char> et(mesh->edges_num, 'o'), vt;
  for (size_t e = 0; e < mesh->edges_num; ++e)
    if (mesh->halfedge_face[2 * e] == tolv::mesh::INVALID_ID ||
        mesh->halfedge_face[2 * e + 1] == tolv::mesh::INVALID_ID)
      et[e] = 'b';
  ASSERT_EQ(mo::set_vert_type(*mesh, et, 100, vt), 0);
  size_t corners = 0;
  for (size_t i = 1; i < n; ++i) corners += vt[i] == 'c';
  EXPECT_EQ(corners, n - 1);
}

TEST(ReferenceFaces, LowestFaceAndAVertexWithoutFace)
{
  const auto mesh = planar_grid(2, 2);
  std::vector<size_t> ref(1, 99);
  ASSERT_EQ(mo::set_vert_reference_faces(*mesh, ref), 0);
  // Faces 2 (i + 2 j) and 2 (i + 2 j) + 1 lie in square (i, j).
  const std::vector<size_t> expected = {0, 0, 2, 1, 0, 2, 5, 4, 6};
  EXPECT_EQ(ref, expected);

  // Vertex 4 is in no face.
  const auto lonely = make_mesh({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0, 5, 5, 0}, {0, 1, 3, 0, 3, 2});
  ASSERT_TRUE(lonely);
  tess_test::output_capture cap;
  EXPECT_EQ(mo::set_vert_reference_faces(*lonely, ref), mo::base_data_code::unused_vertex);
  EXPECT_EQ(cap.err(),
            "-- [ ERROR ] vertex 4 is in no face (1 such vertices); psi_simple needs every vertex in a face.\n");
  EXPECT_EQ(ref[4], 2u);
  const dmat F = make_planar_field(2, 1, 1, 0, false).F;
  tess_test::output_capture cap2;
  EXPECT_EQ(classify(*lonely, idmat(), F).status, mo::base_data_code::reference_faces);
  cap2.stop();
}

TEST(ReferenceAlignment, EveryFaceAroundEveryVertexOfARelabelledGrid)
{
  // A smooth field relabelled by random quarter turns: the frame of face f
  // is F0 quad_rot[k_f], so around v it is the reference frame turned by
  // k_f - k_ref(v).
  for (double degrees : {0.0, 30.0}) {
    const auto mesh = planar_grid(5, 4, 0.3, 0.2);
    const planar_field pf = make_planar_field(mesh->faces_num, 1.0, 0.6, degrees, true);
    const classified r = classify(*mesh, idmat(), pf.F);
    ASSERT_EQ(r.status, 0);
    std::vector<size_t> ref;
    ASSERT_EQ(mo::set_vert_reference_faces(*mesh, ref), 0);
    EXPECT_EQ(r.vf_ref.size(), 3 * mesh->faces_num);
    // Made again from the edge types alone, as the field solve does after
    // letting them go: the same entries, without the classification's lines.
    mo::vert_face_align again;
    tess_test::output_capture cap;
    ASSERT_EQ(mo::make_vert_face_align(*mesh, r.edge_type, pf.F, again), 0);
    EXPECT_EQ(cap.out(), "");
    EXPECT_EQ(again.size(), r.vf_ref.size());
    std::vector<int> seen(4, 0);
    for (size_t f = 0; f < mesh->faces_num; ++f)
      for (size_t c = 0; c < 3; ++c) {
        const size_t v = (*mesh->faces)(3 * f + c);
        const auto it = r.vf_ref.find({v, f});
        ASSERT_NE(it, r.vf_ref.end()) << v << ", " << f;
        EXPECT_EQ(it->second, (pf.k[f] + 4 - pf.k[ref[v]]) % 4) << "vertex " << v << ", face " << f;
        EXPECT_EQ(again.at({v, f}), it->second) << "vertex " << v << ", face " << f;
        ++seen[it->second];
      }
    for (int k = 0; k < 4; ++k) EXPECT_GT(seen[k], 0) << k;
  }
}

TEST(ReferenceAlignment, BoundaryFanWithTheReferenceInTheMiddleAndKeptEntries)
{
  // Half disk around boundary vertex 0: face 0 in the middle, faces 1 and 2
  // on either side, each reached by one of the two walks.
  const auto mesh = make_mesh({0, 0, 0, 1, 0, 0, 0.5, 0.9, 0, -0.5, 0.9, 0, -1, 0, 0}, {0, 2, 3, 0, 1, 2, 0, 3, 4});
  ASSERT_TRUE(mesh);
  planar_field pf = make_planar_field(3, 1, 1, 10, false);
  const size_t k[3] = {1, 3, 2};
  for (size_t f = 0; f < 3; ++f) {
    const double* Q = tolv::surf_frame::quad_rot[k[f]];
    const double u[3] = {pf.F(0, f), pf.F(1, f), pf.F(2, f)}, v[3] = {pf.F(3, f), pf.F(4, f), pf.F(5, f)};
    for (int r = 0; r < 3; ++r) {
      pf.F(r, f) = u[r] * Q[0] + v[r] * Q[1];
      pf.F(3 + r, f) = u[r] * Q[2] + v[r] * Q[3];
    }
  }
  classified r = classify(*mesh, idmat(), pf.F);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.vf_ref.at({0, 0}), 0u);
  EXPECT_EQ(r.vf_ref.at({0, 1}), 2u);  // 3 - 1
  EXPECT_EQ(r.vf_ref.at({0, 2}), 1u);  // 2 - 1
  EXPECT_EQ(r.vf_ref.at({2, 1}), 2u);  // vertex 2: reference face 0
  EXPECT_EQ(r.vf_ref.at({3, 2}), 1u);
  EXPECT_EQ(r.vf_ref.at({1, 1}), 0u);  // vertex 1: reference face 1
  EXPECT_EQ(r.vf_ref.size(), 9u);

  // Filled without being cleared: entries present before are kept.
  std::vector<size_t> ref;
  mo::set_vert_reference_faces(*mesh, ref);
  mo::vert_face_align kept = {{{0, 1}, 0}, {{7, 7}, 3}};
  ASSERT_EQ(mo::build_vert_face_reference_align(*mesh, ref, r.J, kept), 0);
  EXPECT_EQ(kept.at({0, 1}), 0u);
  EXPECT_EQ(kept.at({7, 7}), 3u);
  EXPECT_EQ(kept.at({0, 2}), 1u);
  EXPECT_EQ(kept.size(), 10u);
}

TEST(Snapping, UvRoundsTheRowConstantAlongTheLine)
{
  // Axis-aligned frames relabelled per face; a horizontal feature line at
  // y = 0.6 h. In the reference frame of v (turned by k) the world
  // parameters (X, Y) read quad_rot[k]^T (X, Y): Y is row 1 for even k and
  // row 0 for odd k.
  const size_t n = 6;
  const auto mesh = planar_grid(n, n, 0.3);
  const planar_field pf = make_planar_field(mesh->faces_num, 1, 1, 0, true, 11);
  std::vector<size_t> line;
  for (size_t i = 0; i <= n; ++i) line.push_back(gid(n, i, 2));
  const classified r = classify(*mesh, polyline(line), pf.F);
  ASSERT_EQ(r.status, 0);
  std::vector<size_t> ref;
  mo::set_vert_reference_faces(*mesh, ref);
  dmat uv(2, long(mesh->verts_num));
  for (size_t v = 0; v < mesh->verts_num; ++v) pf.param_in(pf.k[ref[v]], mesh->verts->data() + 3 * v, &uv(0, v));
  dmat snapped = uv;
  ASSERT_EQ(mo::snap_uv_with_verts_flag(*mesh, pf.F, r.vert_type, r.edge_type, r.vf_ref, snapped), 0);
  int parity_seen[2] = {0, 0};
  for (size_t j = 0; j <= n; ++j)
    for (size_t i = 0; i <= n; ++i) {
      const size_t v = gid(n, i, j);
      const char t = r.vert_type[v];
      bool round[2] = {false, false};
      if (t == 'c') {
        round[0] = round[1] = true;
      } else if (t == 'f' || t == 'b') {
        const bool vertical = i == 0 || i == n;  // along y: X is constant
        const size_t k = pf.k[ref[v]];
        round[vertical ? (k % 2 == 0 ? 0 : 1) : (k % 2 == 0 ? 1 : 0)] = true;
        if (!vertical && j == 2) ++parity_seen[k % 2];
      }
      for (int row = 0; row < 2; ++row)
        EXPECT_EQ(snapped(row, v), round[row] ? std::round(uv(row, v)) : uv(row, v))
            << "vertex (" << i << ", " << j << ") type " << t << " row " << row;
    }
  EXPECT_GT(parity_seen[0], 0);
  EXPECT_GT(parity_seen[1], 0);
  // The feature line's parameter 0.6 is not an integer: snapping moved it.
  EXPECT_NE(snapped(0, gid(n, 3, 2)) + snapped(1, gid(n, 3, 2)), uv(0, gid(n, 3, 2)) + uv(1, gid(n, 3, 2)));

  // Without vf_ref: the first boundary vertex fails; the corner before it is
  // already rounded, later vertices untouched.
  dmat partial = uv;
  tess_test::output_capture cap;
  EXPECT_EQ(mo::snap_uv_with_verts_flag(*mesh, pf.F, r.vert_type, r.edge_type, mo::vert_face_align(), partial),
            mo::base_data_code::no_reference);
  EXPECT_EQ(cap.err().rfind("-- [ ERROR ] can not find the related vf_ref of (1, ", 0), 0u);
  EXPECT_EQ(partial(0, 0), std::round(uv(0, 0)));
  for (size_t v = 1; v < mesh->verts_num; ++v) {
    EXPECT_EQ(partial(0, v), uv(0, v));
    EXPECT_EQ(partial(1, v), uv(1, v));
  }
}

TEST(Snapping, PsiIntegerCheckZeroPartsAndEdgeWeights)
{
  const std::vector<char> types = {'f', 'b', 'b', 'c', 'o'};
  const double in[5][4] = {
      {0.5, 0.2, 0.7, 0.3}, {0.5, -0.7, 0.2, 0.3}, {0.1, 0.4, -0.4, 0.2}, {0.5, 0.2, 0.7, 0.3}, {0.5, 0.2, 0.7, 0.3}};
  const double out[5][4] = {
      {0.5, 0, 0.7, 0}, {0.5, -0.7, 0, 0}, {0.1, 0.4, 0, 0}, {0.5, 0, 0, 0}, {0.5, 0.2, 0.7, 0.3}};
  dmat psi(4, 5);
  for (long i = 0; i < 5; ++i)
    for (long c = 0; c < 4; ++c) psi(c, i) = in[i][c];
  ASSERT_EQ(mo::snap_psi_with_verts_flag(types, psi), 0);
  for (long i = 0; i < 5; ++i)
    for (long c = 0; c < 4; ++c) EXPECT_EQ(psi(c, i), out[i][c]) << i << ", " << c;

  struct uv_case {
    char t;
    double u, v, eu, ev;
  };
  const std::vector<uv_case> uvs = {{'f', 0.3, 2.0004, 0.3, 2}, {'b', 1.9995, 0.4, 2, 0.4}, {'f', 0.3005, 0.7, 0, 1},
                                    {'c', 0.6, -1.4, 1, -1},    {'o', 0.6, 0.2, 0.6, 0.2},  {'b', -2.5, 0.25, -2.5, 0}};
  std::vector<char> ut;
  dmat uv(2, long(uvs.size()));
  for (size_t i = 0; i < uvs.size(); ++i) {
    ut.push_back(uvs[i].t);
    uv(0, i) = uvs[i].u;
    uv(1, i) = uvs[i].v;
  }
  ASSERT_EQ(mo::check_bound_feature(ut, uv), 0);
  for (size_t i = 0; i < uvs.size(); ++i) {
    EXPECT_EQ(uv(0, i), uvs[i].eu) << i;
    EXPECT_EQ(uv(1, i), uvs[i].ev) << i;
  }

  std::vector<size_t> zero = {99};
  ASSERT_EQ(mo::get_zero_parts({'o', 'f', 'c', 'b'}, zero), 0);
  EXPECT_EQ(zero, (std::vector<size_t>{99, 7, 9, 10, 11, 15}));

  const auto mesh = planar_grid(1, 1);
  dmat duv(2, long(mesh->edges_num)), w;
  for (size_t e = 0; e < mesh->edges_num; ++e) {
    duv(0, e) = 3.0 * (e + 1);
    duv(1, e) = 4.0 * (e + 1);
  }
  duv(0, 2) = duv(1, 2) = 0;
  tess_test::output_capture cap;
  ASSERT_EQ(mo::cal_edges_weight(*mesh, duv, w), 0);
  std::ostringstream expected;
  expected << "-- [ WARNING ] There is one edge with zero (du, dv)! | the edge vertices: (" << mesh->halfedge_target[4]
           << ", " << mesh->halfedge_target[5] << ") | reset the edge weight as 1.0 !\n";
  EXPECT_EQ(cap.err(), expected.str());
  ASSERT_EQ(w.rows(), long(mesh->edges_num));
  for (size_t e = 0; e < mesh->edges_num; ++e) EXPECT_DOUBLE_EQ(w(e), e == 2 ? 1.0 : 1.0 / (5.0 * (e + 1)));
}

TEST(Snapping, RoundTripReport)
{
  tess_test::output_capture cap;
  ASSERT_EQ(mo::test_psi_to_uv(), 0);
  std::istringstream out(cap.out());
  std::string line;
  std::getline(out, line);
  EXPECT_EQ(line, "# TEST Psi to uv ...");
  int pairs = 0;
  while (std::getline(out, line)) {
    ASSERT_EQ(line.rfind("-- uv : ", 0), 0u) << line;
    ASSERT_TRUE(std::getline(out, line));
    ASSERT_EQ(line.rfind("-- test error ", 0), 0u) << line;
    EXPECT_LT(std::stod(line.substr(14)), 1e-14);
    ++pairs;
  }
  EXPECT_EQ(pairs, 5);
}
