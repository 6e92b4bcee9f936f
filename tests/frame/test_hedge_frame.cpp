// Half-edge frames of the curl correction: blending across ordinary and
// feature edges, variable numbering, gradients and log sizes and back,
// folding into face frames, and edge offsets.
#include <gtest/gtest.h>

#include <cmath>

#include "frame/hedge_frame.hpp"
#include "geometry/mesh_calculate.hpp"
#include "tests/frame/frame_fixtures.hpp"
#include "tests/frame/frame_test_io.hpp"

using namespace frame_test;
namespace cc = tolv::morse;
using tolv::mesh::INVALID_ID;

namespace {

// Two triangles on the edge (0,0,0)-(1,0,0), which is edge 0 (half-edge 0
// runs 0 -> 1 in face 0, half-edge 1 runs 1 -> 0 in face 1). Face 0 has area
// 0.5 and face 1 area 1 in the plane; lift > 0 tilts face 1 out of it.
std::shared_ptr<tri_mesh> hinge(double lift = 0.0)
{
  return make_mesh({0, 0, 0, 1, 0, 0, 0.5, 1, 0, 0.5, -2, lift}, {0, 1, 2, 1, 0, 3});
}

struct hedge_result {
  int code = -1;
  dmat H;
  imat index;
  std::vector<std::pair<size_t, size_t>> pairs;
  std::string err;
};

hedge_result to_hedges(const tri_mesh& mesh, const dmat& F, const std::vector<char>& types)
{
  hedge_result r;
  const run_result run_r = run([&] { return cc::trans_face_ff_to_hedge(mesh, types, F, r.H, r.index, r.pairs); });
  r.code = run_r.code;
  r.err = run_r.err;
  return r;
}

std::vector<double> column(const dmat& M, size_t c)
{
  std::vector<double> out;
  for (long r = 0; r < M.rows(); ++r) out.push_back(M(r, static_cast<long>(c)));
  return out;
}

void expect_frame(const std::vector<double>& got, const std::vector<double>& want, double tol = 1e-12)
{
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], tol) << "entry " << i;
}

std::vector<double> blend(const double* a, double wa, const double* b, double wb)
{
  std::vector<double> out(6);
  for (int i = 0; i < 6; ++i) out[i] = (wa * a[i] + wb * b[i]) / (wa + wb);
  return out;
}

}  // namespace

TEST(HedgeFrame, JudgeLength)
{
  const struct {
    double length;
    int code;
  } cases[] = {{0.5, 0}, {1e-15, 0}, {0.0, 1}, {-1.0, 1}, {std::nan(""), 0}};
  for (const auto& c : cases) {
    const run_result r = run([&] { return cc::judge_length(c.length, 1e-15); });
    EXPECT_EQ(r.code, c.code) << c.length;
    EXPECT_EQ(r.err, c.code ? "-- [ ERROR ] length is too short.\n" : "") << c.length;
  }
}

// Ordinary edge in a plane: the blend weights each face's frame by the other
// face's area, after turning face 0's frame onto face 1's by quarter turns.
TEST(HedgeFrame, OrdinaryEdgeSharesOneBlendedFrame)
{
  const auto mesh = hinge();
  ASSERT_TRUE(mesh);
  ASSERT_EQ(mesh->edges_num, 5u);
  for (const double second : {0.0, 10.0, 100.0}) {
    SCOPED_TRACE(second);
    dmat F(6, 2);
    set_planar_frame(F, 0, 0.0);
    set_planar_frame(F, 1, second);
    const hedge_result r = to_hedges(*mesh, F, std::vector<char>(5, 'o'));
    ASSERT_EQ(r.code, 0) << r.err;
    ASSERT_EQ(r.H.cols(), 10);
    // 2 variables per edge; the shared edge's half-edges carry the same two.
    EXPECT_EQ(r.index(0, 0), 0u);
    EXPECT_EQ(r.index(1, 0), 1u);
    EXPECT_EQ(r.index(0, 1), 0u);
    EXPECT_EQ(r.index(1, 1), 1u);
    size_t largest = 0;
    for (size_t v : r.index)
      if (v != INVALID_ID) largest = std::max(largest, v);
    EXPECT_EQ(largest, 9u);
    EXPECT_TRUE(r.pairs.empty());
    // Face 0's frame turned by the quarter turns nearest to face 1's.
    const std::vector<double> turned = relabel(F.data(), second > 45.0 ? 1 : 0);
    const std::vector<double> M = blend(turned.data(), 1.0, F.data() + 6, 0.5);
    expect_frame(column(r.H, 1), M);
    expect_frame(column(r.H, 0), M);
    if (second == 0.0) expect_frame(column(r.H, 0), column(F, 0));
    // Boundary sides carry their face's frame as it is.
    for (size_t h = 2; h < 10; ++h) {
      const size_t f = mesh->halfedge_face[h];
      if (f == INVALID_ID) {
        EXPECT_EQ(r.index(0, h), INVALID_ID);
        continue;
      }
      expect_frame(column(r.H, h), column(F, f));
    }
  }
}

// Out of the plane: face 1 keeps the blend M, face 0 gets it rotated back
// into its own plane (R^T M), with the same lengths.
TEST(HedgeFrame, OrdinaryEdgeAcrossAFold)
{
  const auto mesh = hinge(1.0);
  ASSERT_TRUE(mesh);
  const dmat N = face_normals(*mesh);
  dmat F(6, 2);
  set_planar_frame(F, 0, 20.0);
  // Face 1's frame: the edge direction and its normal turn in face 1's plane.
  const double n1[3] = {N(0, 1), N(1, 1), N(2, 1)};
  const double u[3] = {1, 0, 0};
  const double v[3] = {n1[1] * u[2] - n1[2] * u[1], n1[2] * u[0] - n1[0] * u[2], n1[0] * u[1] - n1[1] * u[0]};
  for (int i = 0; i < 3; ++i) {
    F(i, 1) = u[i];
    F(3 + i, 1) = v[i];
  }
  const hedge_result r = to_hedges(*mesh, F, std::vector<char>(5, 'o'));
  ASSERT_EQ(r.code, 0) << r.err;
  for (int c = 0; c < 2; ++c) {
    double len0 = 0, len1 = 0, dot0 = 0, dot1 = 0;
    for (int i = 0; i < 3; ++i) {
      len0 += r.H(3 * c + i, 0) * r.H(3 * c + i, 0);
      len1 += r.H(3 * c + i, 1) * r.H(3 * c + i, 1);
      dot0 += r.H(3 * c + i, 0) * N(i, 0);
      dot1 += r.H(3 * c + i, 1) * N(i, 1);
    }
    EXPECT_NEAR(len0, len1, 1e-12);
    EXPECT_NEAR(dot0, 0.0, 1e-12);
    EXPECT_NEAR(dot1, 0.0, 1e-12);
  }
}

// Feature edge: the two sides keep their own frames and variables; on each
// side the direction most parallel to the edge is blended (the other face's
// area weighting, negated when the two point opposite ways).
TEST(HedgeFrame, FeatureEdgeBlendsTheEdgeParallelDirections)
{
  const auto mesh = hinge();
  ASSERT_TRUE(mesh);
  const struct {
    double second;  // face 1's frame angle: its v is the edge-parallel one
    double sign;    // +1 when the two edge-parallel directions agree
  } cases[] = {{260.0, 1.0}, {80.0, -1.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.second);
    dmat F(6, 2);
    set_planar_frame(F, 0, 10.0);
    set_planar_frame(F, 1, c.second);
    std::vector<char> types(5, 'o');
    types[0] = 'f';
    const hedge_result r = to_hedges(*mesh, F, types);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.index(0, 0), 0u);
    EXPECT_EQ(r.index(0, 1), 2u);
    EXPECT_EQ(r.index(1, 1), 3u);
    size_t largest = 0;
    for (size_t v : r.index)
      if (v != INVALID_ID) largest = std::max(largest, v);
    EXPECT_EQ(largest, 11u);
    ASSERT_EQ(r.pairs.size(), 1u);
    EXPECT_EQ(r.pairs[0], std::make_pair(size_t(0), size_t(3)));
    std::vector<double> want0 = column(F, 0), want1 = column(F, 1);
    for (int i = 0; i < 3; ++i) {
      want0[i] = (1.0 * F(i, 0) + c.sign * 0.5 * F(3 + i, 1)) / 1.5;
      want1[3 + i] = c.sign * want0[i];
    }
    expect_frame(column(r.H, 0), want0);
    expect_frame(column(r.H, 1), want1);
  }
}

TEST(HedgeFrame, FeatureEdgeTieTakesDirectionZero)
{
  const auto mesh = hinge();
  ASSERT_TRUE(mesh);
  // Both directions at exactly 45 degrees to the edge.
  const dmat F = frame_matrix(6, 2, {1, 1, 0, -1, 1, 0, 1, 1, 0, -1, 1, 0});
  std::vector<char> types(5, 'o');
  types[0] = 'f';
  const hedge_result r = to_hedges(*mesh, F, types);
  ASSERT_EQ(r.code, 0) << r.err;
  ASSERT_EQ(r.pairs.size(), 1u);
  EXPECT_EQ(r.pairs[0], std::make_pair(size_t(0), size_t(2)));
}

TEST(HedgeFrame, HedgeFramesFailures)
{
  const auto mesh = hinge();
  ASSERT_TRUE(mesh);
  dmat F(6, 2);
  set_planar_frame(F, 0, 0.0);
  set_planar_frame(F, 1, 0.0);
  std::vector<char> feature(5, 'o');
  feature[0] = 'f';
  dmat zero_u = F;
  for (int i = 0; i < 3; ++i) zero_u(i, 1) = 0.0;
  const struct {
    const char* label;
    dmat frames;
    std::vector<char> types;
    int code;
    const char* err;
  } cases[] = {
      {"feature face with a zero direction", zero_u, feature, 1, "-- [ ERROR ] length is too short.\n"},
      {"too few frames", dmat(6, 1), std::vector<char>(5, 'o'), 2, "do not cover the mesh"},
      {"too few edge types", F, std::vector<char>(4, 'o'), 2, "do not cover the mesh"},
  };
  for (const auto& c : cases) {
    const hedge_result r = to_hedges(*mesh, c.frames, c.types);
    EXPECT_EQ(r.code, c.code) << c.label;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << c.label << ": " << r.err;
  }
  // A zero direction on an ordinary edge is blended with the neighbour's.
  EXPECT_EQ(to_hedges(*mesh, zero_u, std::vector<char>(5, 'o')).code, 0);
}

TEST(HedgeFrame, DeformationMatricesInvertTheEdgeVectors)
{
  const auto mesh = hinge(0.7);
  ASSERT_TRUE(mesh);
  dmat L, D;
  ASSERT_EQ(tolv::mesh::define_face_local_crossframe(*mesh, L), 0);
  ASSERT_EQ(cc::cal_deform_mat(*mesh, L, D), 0);
  ASSERT_EQ(D.cols(), 2);
  for (size_t f = 0; f < 2; ++f) {
    double E[4];
    for (int c = 0; c < 2; ++c) {
      const size_t a = (*mesh->faces)(3 * f), b = (*mesh->faces)(3 * f + 1 + c);
      for (int r = 0; r < 2; ++r) {
        double s = 0;
        for (int i = 0; i < 3; ++i) s += L(3 * r + i, f) * ((*mesh->verts)(i, b) - (*mesh->verts)(i, a));
        E[r + 2 * c] = s;
      }
    }
    // D E = I.
    for (int c = 0; c < 2; ++c)
      for (int r = 0; r < 2; ++r)
        EXPECT_NEAR(D(r, f) * E[2 * c] + D(r + 2, f) * E[1 + 2 * c], r == c ? 1.0 : 0.0, 1e-12);
  }
}

TEST(HedgeFrame, UnitFaceGradients)
{
  const auto mesh = hinge();
  ASSERT_TRUE(mesh);
  dmat L;
  ASSERT_EQ(tolv::mesh::define_face_local_crossframe(*mesh, L), 0);
  dmat F(6, 2);
  set_planar_frame(F, 0, 30.0);
  set_planar_frame(F, 1, 60.0);
  for (int i = 0; i < 6; ++i) F(i, 1) *= 3.0;
  dmat G;
  ASSERT_EQ(cc::trans_ff_to_unit_grad(F, L, G), 0);
  for (long f = 0; f < 2; ++f)
    for (int r = 0; r < 2; ++r) EXPECT_NEAR(std::hypot(G(r, f), G(r + 2, f)), 1.0, 1e-12);

  dmat zero = F;
  for (int i = 0; i < 6; ++i) zero(i, 1) = 0.0;
  const struct {
    const char* label;
    dmat frames;
    int code;
    const char* err;
  } cases[] = {
      {"column counts differ", dmat(6, 3), cc::hedge_frame_code::frames_misfit,
       "-- [ ERROR ] the frame field is not compatible with mesh.\n"},
      {"zero frame", zero, cc::hedge_frame_code::degenerate, "-- frame -> gradient, size is so small : 0, 0\n"},
  };
  for (const auto& c : cases) {
    const run_result r = run([&] { return cc::trans_ff_to_unit_grad(c.frames, L, G); });
    EXPECT_EQ(r.code, c.code) << c.label;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << c.label << ": " << r.err;
  }
}

// Frames -> unit gradients and log sizes -> frames gives the tangent frames
// back; the log sizes are the logarithms of the gradient lengths.
TEST(HedgeFrame, GradientsAndLogSizesRoundTrip)
{
  const auto mesh = hinge(0.4);
  ASSERT_TRUE(mesh);
  dmat L;
  ASSERT_EQ(tolv::mesh::define_face_local_crossframe(*mesh, L), 0);
  // Non-orthogonal, non-unit tangent frames: combinations of the local axes.
  dmat F(6, 2);
  for (long f = 0; f < 2; ++f)
    for (int i = 0; i < 3; ++i) {
      F(i, f) = 2.0 * L(i, f) + 0.5 * L(3 + i, f);
      F(3 + i, f) = -0.3 * L(i, f) + 0.8 * L(3 + i, f);
    }
  const hedge_result h = to_hedges(*mesh, F, std::vector<char>(5, 'o'));
  ASSERT_EQ(h.code, 0);
  dmat G, S;
  ASSERT_EQ(cc::trans_edge_ff_to_grad_and_size(*mesh, h.H, L, G, S), 0);
  // Half-edge 3 (2 -> 0, a boundary side of face 0) keeps its face frame,
  // whose gradient is the inverse of [[2, -0.3], [0.5, 0.8]].
  const double det = 2.0 * 0.8 + 0.3 * 0.5;
  EXPECT_NEAR(S(0, 3), std::log(std::hypot(0.8, 0.3) / det), 1e-12);
  EXPECT_NEAR(S(1, 3), std::log(std::hypot(-0.5, 2.0) / det), 1e-12);
  dmat back = h.H;
  ASSERT_EQ(cc::trans_grad_size_to_frame(*mesh, L, S, G, back), 0);
  for (long j = 0; j < back.size(); ++j) EXPECT_NEAR(back(j), h.H(j), 1e-12);
}

// A half-edge frame whose directions are parallel, or so long that a
// gradient row vanishes, is refused instead of giving log(0).
TEST(HedgeFrame, DegenerateHalfEdgeFramesAreRefused)
{
  const auto mesh = hinge();
  ASSERT_TRUE(mesh);
  dmat L;
  ASSERT_EQ(tolv::mesh::define_face_local_crossframe(*mesh, L), 0);
  dmat parallel(6, 2), huge(6, 2);
  for (long f = 0; f < 2; ++f) {
    set_planar_frame(huge, f, 0.0);
    for (int i = 0; i < 3; ++i) {
      parallel(i, f) = parallel(3 + i, f) = i == 0 ? 1.0 : 0.0;
      huge(i, f) *= 1e10;
    }
  }
  for (const dmat* F : {&parallel, &huge}) {
    const hedge_result h = to_hedges(*mesh, *F, std::vector<char>(5, 'o'));
    ASSERT_EQ(h.code, 0);
    dmat G, S;
    const run_result r = run([&] { return cc::trans_edge_ff_to_grad_and_size(*mesh, h.H, L, G, S); });
    EXPECT_EQ(r.code, cc::hedge_frame_code::degenerate);
    EXPECT_NE(r.err.find("-- [ ERROR ] degenerate frame on half-edge 0 of face 0"), std::string::npos) << r.err;
  }
}

TEST(HedgeFrame, RebuildingRefusesDegenerateFrames)
{
  const auto mesh = hinge();
  ASSERT_TRUE(mesh);
  dmat L;
  ASSERT_EQ(tolv::mesh::define_face_local_crossframe(*mesh, L), 0);
  dmat F(6, 2);
  set_planar_frame(F, 0, 0.0);
  set_planar_frame(F, 1, 0.0);
  const hedge_result h = to_hedges(*mesh, F, std::vector<char>(5, 'o'));
  dmat G, S;
  ASSERT_EQ(cc::trans_edge_ff_to_grad_and_size(*mesh, h.H, L, G, S), 0);
  for (const double size : {-800.0, 800.0, std::nan("")}) {
    dmat sizes = S, out = h.H;
    sizes(0, 3) = size;
    const run_result r = run([&] { return cc::trans_grad_size_to_frame(*mesh, L, sizes, G, out); });
    EXPECT_EQ(r.code, cc::hedge_frame_code::degenerate) << size;
    EXPECT_NE(r.err.find("rebuilt frame of half-edge 3"), std::string::npos) << r.err;
  }
}

// Half-edge frames equal to the face frame turned by 0, 1 and 3 quarter
// turns are turned back: the average is the face frame.
TEST(HedgeFrame, FoldingBackTurnsEachHalfEdgeFrameOntoTheFace)
{
  const auto mesh = hinge();
  ASSERT_TRUE(mesh);
  dmat F(6, 2);
  set_planar_frame(F, 0, 25.0);
  set_planar_frame(F, 1, -40.0);
  dmat H(6, static_cast<long>(mesh->halfedges_num));
  for (size_t f = 0; f < 2; ++f) {
    const size_t turns[3] = {0, 1, 3};
    size_t h = mesh->face_halfedge[f];
    for (size_t m = 0; m < 3; ++m, h = mesh->halfedge_next[h]) {
      const std::vector<double> t = relabel(F.data() + 6 * f, turns[m]);
      for (int i = 0; i < 6; ++i) H(i, h) = t[i];
    }
  }
  dmat out;
  ASSERT_EQ(cc::trans_hedge_ff_to_face(*mesh, H, F, out), 0);
  for (long j = 0; j < F.size(); ++j) EXPECT_NEAR(out(j), F(j), 1e-15);
}

// Under the gradient frames of a linear map the offsets are exactly the
// changes of (u, v) along the reference half-edges.
TEST(HedgeFrame, EdgeOffsetsOfALinearMap)
{
  const auto mesh = planar_grid(3, 2);
  ASSERT_TRUE(mesh);
  // (u, v) = (2x + y, -x + 3y): Jacobian [[2, 1], [-1, 3]], frame = its
  // inverse [[3, -1], [1, 2]] / 7 (columns: d p / du, d p / dv).
  dmat F(6, static_cast<long>(mesh->faces_num));
  for (long f = 0; f < F.cols(); ++f) {
    F(0, f) = 3.0 / 7;
    F(1, f) = 1.0 / 7;
    F(3, f) = -1.0 / 7;
    F(4, f) = 2.0 / 7;
  }
  const hedge_result h = to_hedges(*mesh, F, std::vector<char>(mesh->edges_num, 'o'));
  ASSERT_EQ(h.code, 0);
  dmat offsets;
  std::vector<size_t> refs;
  ASSERT_EQ(cc::build_edges_duv_with_hedges_ff(*mesh, F, h.H, offsets, refs), 0);
  ASSERT_EQ(refs.size(), mesh->edges_num);
  for (size_t e = 0; e < mesh->edges_num; ++e) {
    const size_t r = refs[e];
    EXPECT_EQ(r >> 1, e);
    EXPECT_NE(mesh->halfedge_face[r], INVALID_ID);
    const size_t a = mesh->halfedge_target[r], b = mesh->halfedge_target[r ^ 1];
    const double dx = (*mesh->verts)(0, a) - (*mesh->verts)(0, b), dy = (*mesh->verts)(1, a) - (*mesh->verts)(1, b);
    EXPECT_NEAR(offsets(0, e), 2 * dx + dy, 1e-12);
    EXPECT_NEAR(offsets(1, e), -dx + 3 * dy, 1e-12);
  }
}
