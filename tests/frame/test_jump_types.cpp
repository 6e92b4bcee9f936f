// Edge jump types, vertex singularity types and global alignment.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <set>

#include "frame/singularity.hpp"
#include "frame/surface_jump_type.hpp"
#include "tests/frame/frame_fixtures.hpp"
#include "tests/support/capture.hpp"

namespace sf = tolv::surf_frame;
using namespace frame_test;

namespace {

std::set<size_t> singular_vertices(const imat& types)
{
  std::set<size_t> s;
  for (long v = 0; v < types.size(); ++v)
    if (types(v) != 0) s.insert(static_cast<size_t>(v));
  return s;
}

}  // namespace

TEST(JumpTypes, PlanarDiskWithOneFaceTurned)
{
  const auto mesh = planar_grid(4, 4);
  ASSERT_TRUE(mesh);
  const dmat N = face_normals(*mesh);
  dmat F(6, static_cast<long>(mesh->faces_num));
  for (size_t f = 0; f < mesh->faces_num; ++f) set_planar_frame(F, f, 20.0);
  const std::vector<char> edge_type(mesh->edges_num, 'o');

  imat J, J2, types;
  ASSERT_EQ(sf::calculate_edges_jump_type(*mesh, N, F, J), 0);
  ASSERT_EQ(sf::calculate_edges_jump_type_of_nonortho_frame(*mesh, N, edge_type, F, J2), 0);
  ASSERT_EQ(J.size(), static_cast<long>(mesh->halfedges_num));
  for (size_t h = 0; h < mesh->halfedges_num; ++h) {
    const bool boundary =
        mesh->halfedge_face[h] == tolv::mesh::INVALID_ID || mesh->halfedge_face[h ^ 1] == tolv::mesh::INVALID_ID;
    EXPECT_EQ(J(h), boundary ? 5u : 0u) << h;
    EXPECT_EQ(J2(h), J(h)) << h;
  }

  // Face 12 is interior; turning it by one quarter gives its half-edges 3
  // and their opposites 1, and no vertex becomes singular.
  const size_t turned = 12;
  const std::vector<double> r = relabel(F.data() + 6 * turned, 1);
  for (int i = 0; i < 6; ++i) F(6 * static_cast<long>(turned) + i) = r[i];
  ASSERT_EQ(sf::calculate_edges_jump_type(*mesh, N, F, J), 0);
  size_t of_face = 0;
  for (size_t h = 0; h < mesh->halfedges_num; ++h) {
    if (mesh->halfedge_face[h] == turned) {
      ++of_face;
      EXPECT_EQ(J(h), 3u);
      EXPECT_EQ(J(h ^ 1), 1u);
    } else if (mesh->halfedge_face[h ^ 1] != turned && J(h) != 5u) {
      EXPECT_EQ(J(h), 0u);
    }
  }
  EXPECT_EQ(of_face, 3u);
  ASSERT_EQ(sf::calculate_verts_type_considering_boundary(*mesh, J, types), 0);
  EXPECT_TRUE(singular_vertices(types).empty());
  ASSERT_EQ(sf::calculate_verts_type(*mesh, J, types), 0);
  for (size_t v = 0; v < mesh->verts_num; ++v)
    EXPECT_EQ(types(v), (mesh->vert_flag[v] & tolv::mesh::BOUNDARY_FLAG) ? 5u : 0u) << v;
}

TEST(JumpTypes, VertexTypeSumsTheIncomingJumps)
{
  const auto mesh = hex_fan();
  ASSERT_TRUE(mesh);
  struct vcase {
    std::vector<size_t> incoming;
    size_t type;
  };
  const std::vector<vcase> cases = {
      {{1, 0, 0, 0, 0, 0}, 1}, {{1, 1, 1, 1, 1, 0}, 1}, {{3, 1, 0, 0, 0, 0}, 0}, {{3, 3, 3, 3, 3, 3}, 2}};
  imat out_h;
  mesh->vert_adj_halfedges(0, out_h);
  ASSERT_EQ(out_h.size(), 6);
  for (const auto& c : cases) {
    imat J(static_cast<long>(mesh->halfedges_num), 1);
    for (long h = 0; h < J.size(); ++h) J(h) = 5;
    for (long i = 0; i < 6; ++i) {
      J(out_h(i) ^ 1) = c.incoming[i];        // incoming: counted
      J(out_h(i)) = (4 - c.incoming[i]) % 4;  // outgoing: not counted
    }
    imat types;
    ASSERT_EQ(sf::calculate_verts_type_considering_boundary(*mesh, J, types), 0);
    EXPECT_EQ(types(0), c.type);
    for (long v = 1; v < 7; ++v) EXPECT_EQ(types(v), 0u);
    ASSERT_EQ(sf::calculate_verts_type(*mesh, J, types), 0);
    EXPECT_EQ(types(0), c.type);
    for (long v = 1; v < 7; ++v) EXPECT_EQ(types(v), 5u);
  }
}

// Going counter-clockwise around the centre the cross turns by 15 degrees per
// face: face 5 (75 deg) to face 0 (0 deg) is best matched by three quarter
// turns (75 + 270 = 345), every other step by none, so the centre sums to 3.
TEST(Singularities, HexFanTurningFifteenDegreesPerFace)
{
  const auto mesh = hex_fan();
  ASSERT_TRUE(mesh);
  const dmat N = face_normals(*mesh);
  dmat F(6, 6);
  for (size_t f = 0; f < 6; ++f) set_planar_frame(F, f, 15.0 * f);
  imat J, types;
  ASSERT_EQ(sf::calculate_edges_jump_type_of_nonortho_frame(*mesh, N, std::vector<char>(mesh->edges_num, 'o'), F, J),
            0);
  ASSERT_EQ(sf::calculate_verts_type_considering_boundary(*mesh, J, types), 0);
  EXPECT_EQ(types(0), 3u);
  for (long v = 1; v < 7; ++v) EXPECT_EQ(types(v), 0u);

  // Turning the other way round gives the opposite index.
  for (size_t f = 0; f < 6; ++f) set_planar_frame(F, f, -15.0 * f);
  ASSERT_EQ(sf::calculate_edges_jump_type(*mesh, N, F, J), 0);
  ASSERT_EQ(sf::calculate_verts_type_considering_boundary(*mesh, J, types), 0);
  EXPECT_EQ(types(0), 1u);
}

TEST(Singularities, SubdividedCubeHasEightCornersOfOneType)
{
  const cube_surface cube = subdivided_cube(3);
  ASSERT_TRUE(cube.mesh);
  const tri_mesh& mesh = *cube.mesh;
  const dmat N = face_normals(mesh);
  dmat F(6, static_cast<long>(mesh.faces_num));
  for (size_t f = 0; f < mesh.faces_num; ++f) {
    const long c = static_cast<long>(f);
    const int b = (cube.face_axis[f] + 1) % 3;
    double u[3] = {0, 0, 0};
    u[b] = 1.0;
    F(b, c) = 1.0;
    F(3, c) = N(1, c) * u[2] - N(2, c) * u[1];
    F(4, c) = N(2, c) * u[0] - N(0, c) * u[2];
    F(5, c) = N(0, c) * u[1] - N(1, c) * u[0];
  }
  imat J, types;
  ASSERT_EQ(sf::calculate_edges_jump_type(mesh, N, F, J), 0);
  ASSERT_EQ(sf::calculate_verts_type_considering_boundary(mesh, J, types), 0);
  const std::set<size_t> corners(cube.corners.begin(), cube.corners.end());
  EXPECT_EQ(singular_vertices(types), corners);
  for (size_t v : corners) EXPECT_EQ(types(v), 3u) << v;

  // A field that needs its feature edges to stay put: the same result.
  std::vector<char> edge_type(mesh.edges_num, 'o');
  for (size_t e = 0; e < mesh.edges_num; ++e) {
    const size_t a = mesh.halfedge_face[2 * e], b = mesh.halfedge_face[2 * e + 1];
    if (cube.face_axis[a] != cube.face_axis[b]) edge_type[e] = 'f';
  }
  ASSERT_EQ(sf::calculate_edges_jump_type_of_nonortho_frame(mesh, N, edge_type, F, J), 0);
  ASSERT_EQ(sf::calculate_verts_type(mesh, J, types), 0);
  EXPECT_EQ(singular_vertices(types), corners);
}

TEST(Singularities, FeatureEdgeTieKeepsTheSecondDirection)
{
  // Two faces on the x axis; face 0 below (y < 0), face 1 above.
  const auto mesh = make_mesh({0, 0, 0, 1, 0, 0, 0.5, -1, 0, 0.5, 1, 0}, {0, 2, 1, 0, 1, 3});
  ASSERT_TRUE(mesh);
  const dmat N = face_normals(*mesh);
  const double s = std::sqrt(0.5);
  // Face 0: u at 45 deg and v = -u, equally close to the edge; face 1 a
  // right-handed frame at 45 deg.
  const dmat F = frame_matrix(6, 2, {s, s, 0, -s, -s, 0, s, s, 0, -s, s, 0});
  const size_t e = mesh->adj_verts_edge(0, 1);
  std::vector<char> edge_type(mesh->edges_num, 'o');
  edge_type[e] = 'f';
  imat J;
  ASSERT_EQ(sf::calculate_edges_jump_type_of_nonortho_frame(*mesh, N, edge_type, F, J), 0);
  // v = (-s, -s) stays, u is rebuilt as v x n = (-s, s): a quarter turn of
  // face 1's frame, matched by three more.
  const size_t h = mesh->halfedge_face[2 * e] == 0 ? 2 * e : 2 * e + 1;
  EXPECT_EQ(J(h), 3u);
  EXPECT_EQ(J(h ^ 1), 1u);
  // The frame itself is not changed.
  EXPECT_EQ(F(0), s);
  EXPECT_EQ(F(3), -s);
}

TEST(Singularities, BoundaryVariantMeasuresAgainstTheBoundaryEdge)
{
  // One triangle (0, 1, 2); its u runs along the side 0 -> 1 from head to tail.
  const auto mesh = make_mesh({0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2});
  ASSERT_TRUE(mesh);
  const dmat N = face_normals(*mesh);
  dmat F = frame_matrix(6, 1, {-2, 0, 0, 0, -2, 0});
  const std::vector<char> edge_type(mesh->edges_num, 'b');
  imat J;
  ASSERT_EQ(sf::calculate_edges_jump_type_of_nonortho_frame_considering_boundary(*mesh, N, edge_type, F, J), 0);
  const size_t e = mesh->adj_verts_edge(0, 1);  // half-edge 2e runs 0 -> 1 in the face
  ASSERT_EQ(mesh->halfedge_face[2 * e], 0u);
  EXPECT_EQ(J(2 * e), 0u);
  EXPECT_EQ(J(2 * e + 1), 0u);
  // Every half-edge is set; the plain operation leaves them all at 5.
  for (long h = 0; h < J.size(); ++h) EXPECT_LE(J(h), 3u);
  imat J0;
  ASSERT_EQ(sf::calculate_edges_jump_type(*mesh, N, F, J0), 0);
  for (long h = 0; h < J0.size(); ++h) EXPECT_EQ(J0(h), 5u);
  // u along the side 0 -> 1 from tail to head is half a turn off.
  F = frame_matrix(6, 1, {1, 0, 0, 0, 1, 0});
  ASSERT_EQ(sf::calculate_edges_jump_type_of_nonortho_frame_considering_boundary(*mesh, N, edge_type, F, J), 0);
  EXPECT_EQ(J(2 * e), 2u);
  EXPECT_EQ(J(2 * e + 1), 2u);
}

TEST(Alignment, RandomQuarterTurnsOnAPlanarGridAreUndone)
{
  const auto mesh = planar_grid(6, 5);
  ASSERT_TRUE(mesh);
  const dmat N = face_normals(*mesh);
  const long nf = static_cast<long>(mesh->faces_num);
  // A smooth field (a few degrees between neighbours), each face relabelled
  // by a random quarter turn.
  std::mt19937 rng(3);
  std::vector<size_t> turn(mesh->faces_num);
  dmat F(6, nf), values(2, nf);
  for (long f = 0; f < nf; ++f) {
    double c[3];
    mesh->cal_face_center(f, c);
    set_planar_frame(F, f, 4.0 * c[0] + 3.0 * c[1] + 10.0);
    turn[f] = rng() % 4;
    const std::vector<double> r = relabel(F.data() + 6 * f, turn[f]);
    for (int i = 0; i < 6; ++i) F(6 * f + i) = r[i];
    values(0, f) = 10.0 * f;
    values(1, f) = 10.0 * f + 1;
  }
  imat J, types;
  ASSERT_EQ(sf::calculate_edges_jump_type(*mesh, N, F, J), 0);
  ASSERT_EQ(sf::calculate_verts_type_considering_boundary(*mesh, J, types), 0);
  EXPECT_TRUE(singular_vertices(types).empty());

  ASSERT_EQ(sf::global_alignment(*mesh, N, F, values), 0);
  ASSERT_EQ(sf::calculate_edges_jump_type(*mesh, N, F, J), 0);
  for (long h = 0; h < J.size(); ++h) EXPECT_TRUE(J(h) == 0 || J(h) == 5) << h;
  for (long f = 0; f < nf; ++f) {
    const bool swapped = (turn[0] + 4 - turn[f]) % 2 == 1;
    EXPECT_EQ(values(0, f), 10.0 * f + (swapped ? 1 : 0)) << f;
  }
}

TEST(Alignment, OneQuarterTurnGivesExactlyVAndMinusU)
{
  const auto mesh = make_mesh({0, 0, 0, 1, 0, 0, 0.5, -1, 0, 0.5, 1, 0}, {0, 2, 1, 0, 1, 3});
  ASSERT_TRUE(mesh);
  const dmat N = face_normals(*mesh);
  // Face 1 holds face 0's frame turned by three quarters, so it needs one.
  dmat F = frame_matrix(6, 2, {0.8, 0.6, 0, -0.6, 0.8, 0, 0.6, -0.8, 0, 0.8, 0.6, 0});
  const dmat before = F;
  dmat values = frame_matrix(2, 2, {1, 2, 3, 4});
  ASSERT_EQ(sf::global_alignment(*mesh, N, F, values), 0);
  for (long i = 0; i < 6; ++i) EXPECT_EQ(F(i), before(i));
  for (long i = 0; i < 3; ++i) {
    EXPECT_EQ(F(6 + i), before(9 + i));
    EXPECT_EQ(F(9 + i), -before(6 + i));
  }
  EXPECT_EQ(values(2), 4.0);
  EXPECT_EQ(values(3), 3.0);

  // The non-orthogonal variant turns F as G decides and leaves no values.
  dmat F2 = before, G = before;
  for (long i = 6; i < 12; ++i) G(i) *= 3.0;  // lengths do not matter
  ASSERT_EQ(sf::global_alignment_with_nonortho_frame(*mesh, N, std::vector<char>(mesh->edges_num, 'o'), F2, G), 0);
  for (long i = 0; i < 3; ++i) {
    EXPECT_EQ(F2(6 + i), before(9 + i));
    EXPECT_EQ(F2(9 + i), -before(6 + i));
    EXPECT_EQ(G(6 + i), 3.0 * before(9 + i));
  }
}

TEST(Alignment, OnlyFaceZerosComponentChanges)
{
  // Two separate triangles, each with a turned frame.
  const auto mesh = make_mesh({0, 0, 0, 1, 0, 0, 0, 1, 0, 5, 0, 0, 6, 0, 0, 5, 1, 0}, {0, 1, 2, 3, 4, 5});
  ASSERT_TRUE(mesh);
  const dmat N = face_normals(*mesh);
  dmat F = frame_matrix(6, 2, {0, 1, 0, -1, 0, 0, 0, 1, 0, -1, 0, 0});
  const dmat before = F;
  dmat values(2, 2);
  ASSERT_EQ(sf::global_alignment(*mesh, N, F, values), 0);
  for (long i = 0; i < 12; ++i) EXPECT_EQ(F(i), before(i));
}

TEST(FrameFieldErrors, CodesAndMessages)
{
  const auto mesh = planar_grid(1, 1);
  ASSERT_TRUE(mesh);
  const dmat N = face_normals(*mesh);
  dmat F(6, 2), small(6, 1), values(2, 2);
  imat J, types;
  const std::vector<char> edge_type(mesh->edges_num, 'o');

  // A triangle mesh object without faces (its construction failed).
  auto v = std::make_shared<dmat>(3, 1);
  auto f = std::make_shared<imat>(0, 1);
  auto fs = std::make_shared<imat>(1, 1);
  tri_mesh empty(v, f, fs);
  ASSERT_EQ(empty.faces_num, 0u);

  struct ecase {
    const char* name;
    std::function<int()> call;
    int code;
    std::string err;
  };
  const std::vector<ecase> cases = {
      {"alignment without faces", [&] { return sf::global_alignment(empty, N, F, values); },
       sf::singularity_code::no_faces, "# [ Global alignement ] the faces num is 0.\n"},
      {"nonortho alignment without faces",
       [&] { return sf::global_alignment_with_nonortho_frame(empty, N, edge_type, F, F); },
       sf::singularity_code::no_faces_nonortho, "# [ Global alignement ] the faces num is 0.\n"},
      {"verts index", [&] { return sf::calculate_verts_index(*mesh, J, values); },
       sf::singularity_code::not_implemented, "# [ ERROR: calculate verts index ] Not implemented.\n"},
      {"frame too small", [&] { return sf::calculate_edges_jump_type(*mesh, N, small, J); },
       sf::singularity_code::short_inputs,
       "-- [ ERROR: calculate edges jump type ] the frame field holds 6 values, the mesh needs 6 x 2\n"},
      {"edge types too short", [&] { return sf::calculate_edges_jump_type_of_nonortho_frame(*mesh, N, {'o'}, F, J); },
       sf::singularity_code::short_inputs,
       "-- [ ERROR: calculate edges jump type of nonortho frame ] the edge type list holds 1 values, the mesh needs "
       "1 x 5\n"},
      {"jump types too short", [&] { return sf::calculate_verts_type(*mesh, imat(3, 1), types); },
       sf::singularity_code::short_inputs,
       "-- [ ERROR: calculate verts type ] the jump type list holds 3 values, the mesh needs 1 x 10\n"},
  };
  for (const auto& c : cases) {
    tess_test::output_capture cap;
    const int code = c.call();
    const std::string err = cap.err();
    EXPECT_EQ(code, c.code) << c.name;
    EXPECT_EQ(err, c.err) << c.name;
  }
  dmat two_values(1, 2);
  tess_test::output_capture cap;
  EXPECT_EQ(sf::global_alignment(*mesh, N, F, two_values), sf::singularity_code::short_inputs);
  EXPECT_EQ(cap.err(),
            "-- [ ERROR: global alignment ] the per-direction values holds 2 values, the mesh needs 2 x 2\n");
}
