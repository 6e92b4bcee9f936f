// Half-edge and edge offsets and their 4 x 4 psi transitions, checked
// against exact fields worked out from the frames.
#include <gtest/gtest.h>
#include <omp.h>

#include <boost/property_tree/ptree.hpp>

#include <cmath>
#include <string>
#include <vector>

#include "geometry/mesh_calculate.hpp"
#include "psi/base_data.hpp"
#include "psi/msc_rot.hpp"
#include "psi/psi_checks.hpp"
#include "tests/psi/psi_fixtures.hpp"
#include "mesh/vec3.hpp"
#include "tests/support/capture.hpp"
#include "tests/support/test_support.hpp"

namespace mo = tolv::morse;
using namespace psi_test;

namespace {

const size_t NONE = tolv::mesh::INVALID_ID;

// |psi_b - T psi_a| for a 4 x 4 transition stored in 16 doubles.
double misfit(const double* T, const double* pa, const double* pb)
{
  double s = 0;
  for (int r = 0; r < 4; ++r) {
    double y = 0;
    for (int c = 0; c < 4; ++c) y += T[r + 4 * c] * pa[c];
    s += (pb[r] - y) * (pb[r] - y);
  }
  return std::sqrt(s);
}

}  // namespace

TEST(HalfEdgeOffsets, LocalAxesAsFramesGiveLocalCoordinates)
{
  const auto mesh = planar_grid(3, 2, 0.7, 0.2);
  dmat L, duv;
  ASSERT_EQ(tolv::mesh::define_face_local_crossframe(*mesh, L), 0);
  ASSERT_EQ(mo::build_half_edges_duv(*mesh, L, L, duv), 0);
  ASSERT_EQ(duv.rows(), 2);
  ASSERT_EQ(duv.cols(), long(mesh->halfedges_num));
  for (size_t h = 0; h < mesh->halfedges_num; ++h) {
    const size_t f = mesh->halfedge_face[h];
    if (f == NONE) {
      EXPECT_EQ(duv(0, h), 0.0);  // a fresh result keeps zeros
      EXPECT_EQ(duv(1, h), 0.0);
      continue;
    }
    const double* b = mesh->verts->data() + 3 * mesh->halfedge_target[h];
    const double* a = mesh->verts->data() + 3 * mesh->halfedge_target[h ^ 1];
    double l0 = 0, l1 = 0;
    for (int k = 0; k < 3; ++k) {
      l0 += (b[k] - a[k]) * L(k, f);
      l1 += (b[k] - a[k]) * L(3 + k, f);
    }
    EXPECT_NEAR(duv(0, h), l0, 1e-14);
    EXPECT_NEAR(duv(1, h), l1, 1e-14);
  }
}

TEST(Transitions, ExactFieldOnARelabelledGrid)
{
  // Grid spacing 0.3 h1, interior vertices jittered: every offset and every
  // transition must reproduce the linear parameter of the frame exactly,
  // whatever quarter turn labels each face.
  for (const field_case& c : FIELDS) {
    SCOPED_TRACE(c.name);
    const auto mesh = planar_grid(6, 5, 0.3 * c.h1, 0.2, 3);
    const planar_field pf = make_planar_field(mesh->faces_num, c.h1, c.h2, c.degrees, true);
    base b = classify(*mesh, pf.F);
    dmat duv, T;
    ASSERT_EQ(mo::build_half_edges_duv(*mesh, b.edge_type, pf.F, duv), 0);
    ASSERT_EQ(mo::build_half_edges_rot(*mesh, duv, b.vf_ref, T), 0);
    ASSERT_EQ(T.rows(), 16);
    ASSERT_EQ(T.cols(), long(mesh->halfedges_num));
    const dmat psi = exact_psi(*mesh, pf, b.ref);
    double worst = 0;
    size_t faceless = 0;
    for (size_t h = 0; h < mesh->halfedges_num; ++h) {
      const size_t f = mesh->halfedge_face[h], a = mesh->halfedge_target[h ^ 1], v = mesh->halfedge_target[h];
      if (f == NONE) {
        // A boundary half-edge takes its twin's matrix, not its transpose.
        ++faceless;
        for (int i = 0; i < 16; ++i) EXPECT_EQ(T(i, h), T(i, h ^ 1));
        continue;
      }
      double pa[2], pb[2];
      pf.param_in(pf.k[f], mesh->verts->data() + 3 * a, pa);
      pf.param_in(pf.k[f], mesh->verts->data() + 3 * v, pb);
      EXPECT_NEAR(duv(0, h), pb[0] - pa[0], 1e-12) << h;
      EXPECT_NEAR(duv(1, h), pb[1] - pa[1], 1e-12) << h;
      worst = std::max(worst, misfit(&T(0, h), &psi(0, a), &psi(0, v)));
      // cal_half_edges_rot builds the same matrix alone.
      dmat d(2, 1), one;
      d(0) = duv(0, h);
      d(1) = duv(1, h);
      ASSERT_EQ(mo::cal_half_edges_rot(*mesh, b.vf_ref, h, d, one), 0);
      for (int i = 0; i < 16; ++i) EXPECT_EQ(one(i), T(i, h));
    }
    EXPECT_LE(worst, 1e-12);
    EXPECT_EQ(faceless, 22u);
    // A transition of a boundary half-edge is not a transition of its own
    // direction: the grid's faceless half-edges do not carry psi back.
    bool some_not_symmetric = false;
    for (size_t h = 0; h < mesh->halfedges_num; ++h)
      if (mesh->halfedge_face[h] == NONE)
        some_not_symmetric |=
            misfit(&T(0, h), &psi(0, mesh->halfedge_target[h ^ 1]), &psi(0, mesh->halfedge_target[h])) > 1e-6;
    EXPECT_TRUE(some_not_symmetric);
  }
}

TEST(Transitions, MissingAlignmentAndSingularFrames)
{
  const auto mesh = planar_grid(2, 2, 0.5);
  const planar_field pf = make_planar_field(mesh->faces_num, 1, 1, 20, true);
  base b = classify(*mesh, pf.F);
  dmat duv;
  ASSERT_EQ(mo::build_half_edges_duv(*mesh, b.edge_type, pf.F, duv), 0);

  // Drop vertex 4's entry for face 0: the half-edges of face 0 that end or
  // start at 4 cannot be built; the failure is reported, and their columns
  // keep what they held.
  mo::vert_face_align partial = b.vf_ref;
  partial.erase({4, 0});
  dmat T(16, long(mesh->halfedges_num));
  for (long i = 0; i < T.size(); ++i) T(i) = 7.0;
  tess_test::output_capture cap;
  EXPECT_EQ(mo::build_half_edges_rot(*mesh, duv, partial, T), mo::msc_rot_code::no_alignment);
  EXPECT_EQ(cap.err(),
            "-- [ ERROR ] build half edges rot: 2 half-edges have no reference alignment of an end vertex in their "
            "face.\n");
  size_t kept = 0;
  for (size_t h = 0; h < mesh->halfedges_num; ++h) {
    const bool touches =
        mesh->halfedge_face[h] == 0 && (mesh->halfedge_target[h] == 4 || mesh->halfedge_target[h ^ 1] == 4);
    if (touches) {
      ++kept;
      for (int i = 0; i < 16; ++i) EXPECT_EQ(T(i, h), 7.0);
      dmat one(1, 1), d(2, 1);
      one(0) = 3;
      EXPECT_EQ(mo::cal_half_edges_rot(*mesh, partial, h, d, one), mo::msc_rot_code::no_alignment);
      EXPECT_EQ(one.size(), 1);
      EXPECT_EQ(one(0), 3.0);
    } else if (mesh->halfedge_face[h] != NONE) {
      EXPECT_NE(T(0, h), 7.0);
    }
  }
  EXPECT_EQ(kept, 2u);

  // A face with a degenerate frame: one line with the count and the face, zero offsets on its half-edges, refused.
  dmat F = pf.F;
  for (int r = 0; r < 3; ++r) F(3 + r, 5) = 2 * F(r, 5);  // parallel directions
  dmat d2;
  tess_test::output_capture cap2;
  ASSERT_EQ(mo::build_half_edges_duv(*mesh, b.edge_type, F, d2), mo::msc_rot_code::singular_frame);
  EXPECT_EQ(cap2.err(),
            "-- [ ERROR ] build half edges duv: 1 faces with a singular frame matrix in their plane, the first 5.\n");
  for (size_t h = 0; h < mesh->halfedges_num; ++h) {
    if (mesh->halfedge_face[h] == 5) {
      EXPECT_EQ(d2(0, h), 0.0);
      EXPECT_EQ(d2(1, h), 0.0);
    } else if (mesh->halfedge_face[h] != NONE) {
      EXPECT_EQ(d2(0, h), duv(0, h));
      EXPECT_EQ(d2(1, h), duv(1, h));
    }
  }

  // Too few offsets for the mesh: refused.
  dmat few(2, 3);
  tess_test::output_capture cap3;
  EXPECT_EQ(mo::build_half_edges_rot(*mesh, few, b.vf_ref, T), mo::psi_input_code::too_small);
  cap3.stop();
}

TEST(EdgeOffsets, ExactFieldOnARelabelledGridAndTheEdgeTransitions)
{
  for (const field_case& c : FIELDS) {
    SCOPED_TRACE(c.name);
    const auto mesh = planar_grid(5, 4, 0.3 * c.h1, 0.2, 5);
    const planar_field pf = make_planar_field(mesh->faces_num, c.h1, c.h2, c.degrees, true, 13);
    base b = classify(*mesh, pf.F);
    const dmat psi = exact_psi(*mesh, pf, b.ref);
    for (int form = 0; form < 2; ++form) {
      dmat duv, T;
      std::vector<size_t> ref_he;
      if (form == 0)
        ASSERT_EQ(mo::build_edges_duv(*mesh, b.J, b.edge_type, pf.F, duv, ref_he), 0);
      else
        ASSERT_EQ(mo::build_edges_duv_old_with_grad_interpolation(*mesh, b.J, pf.F, duv, ref_he), 0);
      ASSERT_EQ(ref_he.size(), mesh->edges_num);
      size_t reversed = 0;
      for (size_t e = 0; e < mesh->edges_num; ++e) {
        const size_t h0 = ref_he[e];
        ASSERT_EQ(h0, mesh->halfedge_face[2 * e] != NONE ? 2 * e : 2 * e + 1);
        reversed += h0 == 2 * e + 1;
        const size_t f = mesh->halfedge_face[h0];
        double pa[2], pb[2];
        pf.param_in(pf.k[f], mesh->verts->data() + 3 * mesh->halfedge_target[h0 ^ 1], pa);
        pf.param_in(pf.k[f], mesh->verts->data() + 3 * mesh->halfedge_target[h0], pb);
        EXPECT_NEAR(duv(0, e), pb[0] - pa[0], 1e-12) << "form " << form << ", edge " << e;
        EXPECT_NEAR(duv(1, e), pb[1] - pa[1], 1e-12) << "form " << form << ", edge " << e;
      }
      EXPECT_EQ(reversed, 9u);  // the top and left boundary edges
      // The edge transition carries psi of the smaller end to the larger one,
      // also where the reference half-edge runs the other way.
      ASSERT_EQ(mo::build_edges_rot(*mesh, duv, ref_he, b.vf_ref, T), 0);
      ASSERT_EQ(T.rows(), 16);
      double worst = 0;
      for (size_t e = 0; e < mesh->edges_num; ++e) {
        const size_t s = mesh->halfedge_target[2 * e + 1], l = mesh->halfedge_target[2 * e];
        worst = std::max(worst, misfit(&T(0, e), &psi(0, s), &psi(0, l)));
      }
      EXPECT_LE(worst, 1e-12);

      if (form == 0) {
        // A missing alignment stops at the first edge it affects.
        mo::vert_face_align partial = b.vf_ref;
        partial.erase({mesh->halfedge_target[2 * 3 + 1], mesh->halfedge_face[ref_he[3]]});
        dmat T2;
        tess_test::output_capture cap;
        EXPECT_EQ(mo::build_edges_rot(*mesh, duv, ref_he, partial, T2), mo::msc_rot_code::no_alignment);
        EXPECT_NE(cap.err().find("edge 3"), std::string::npos);
        for (size_t e = 0; e < 3; ++e)
          for (int i = 0; i < 16; ++i) EXPECT_EQ(T2(i, e), T(i, e));
      }
    }
  }
}

TEST(EdgeOffsets, AreaBlendAndFeatureEdges)
{
  // Two triangles sharing the edge (0, 2), e = (2, 1) along half-edge 2 in
  // face 1 (area 2); face 0 (area 1) on the other side.
  const auto mesh = make_mesh({0, 0, 0, 2, 0, 0, 2, 1, 0, 0, 2, 0}, {0, 1, 2, 0, 2, 3});
  ASSERT_TRUE(mesh);
  ASSERT_EQ(mesh->halfedge_face[2], 1u);
  ASSERT_EQ(mesh->halfedge_face[3], 0u);
  dmat F(6, 2);
  const double f0[6] = {1, 0, 0, 0, 3, 0}, f1[6] = {2, 0, 0, 0, 1, 0};
  for (int r = 0; r < 6; ++r) {
    F(r, 0) = f0[r];
    F(r, 1) = f1[r];
  }
  base b = classify(*mesh, F);
  ASSERT_EQ(b.J(3), 0u);
  struct blend_case {
    char type;
    double du, dv;
  };
  // Plain edge: G = (1 F_1 + 2 F_0) / 3 = diag(4/3, 7/3). Feature edge: only
  // the direction along the edge is blended: G = diag(4/3, 1).
  for (const blend_case& c : {blend_case{'o', 1.5, 3.0 / 7.0}, blend_case{'f', 1.5, 1.0}}) {
    std::vector<char> types(mesh->edges_num, 'b');
    types[1] = c.type;
    dmat duv;
    std::vector<size_t> ref_he;
    ASSERT_EQ(mo::build_edges_duv(*mesh, b.J, types, F, duv, ref_he), 0);
    EXPECT_EQ(ref_he[1], 2u);
    EXPECT_NEAR(duv(0, 1), c.du, 1e-14) << c.type;
    EXPECT_NEAR(duv(1, 1), c.dv, 1e-14) << c.type;
  }

  // Frames whose directions are both 70 degrees off the feature edge: a
  // warning for each face; frames within 45 degrees never warn.
  const double a = std::atan2(1.0, 2.0), t = 70.0 * tolv::pi / 180.0;
  for (int f = 0; f < 2; ++f) {
    F(0, f) = std::cos(a + t);
    F(1, f) = std::sin(a + t);
    F(3, f) = std::cos(a - t);
    F(4, f) = std::sin(a - t);
  }
  std::vector<char> types(mesh->edges_num, 'b');
  types[1] = 'f';
  dmat duv;
  std::vector<size_t> ref_he;
  base b2 = classify(*mesh, F);
  // By default one counted line, no matrix; with the debug option each
  // warning's edge and frame matrices on the error stream.
  for (const bool debug : {false, true}) {
    SCOPED_TRACE(debug ? "debug" : "default");
    pelmora::debug_output() = debug;
    tess_test::flushed_warnings();
    tess_test::output_capture cap;
    ASSERT_EQ(mo::build_edges_duv(*mesh, b2.J, types, F, duv, ref_he), 0);
    const std::string err = cap.err();
    pelmora::debug_output() = false;
    const std::string warnings = tess_test::flushed_warnings();
    EXPECT_EQ(warnings.rfind("-- [ WARNING ] The frame does not align feature. (2 times, first at face ", 0), 0u)
        << warnings;
    size_t dumps = 0;
    for (size_t p = err.find("  Edge [ (3x1)"); p != std::string::npos; p = err.find("  Edge [ (3x1)", p + 1)) ++dumps;
    EXPECT_EQ(dumps, debug ? 2u : 0u) << err;
    EXPECT_EQ(err.find("\n Frame: [ (3x2)") != std::string::npos, debug) << err;
  }
}

// A large mesh's edge offsets are made on the threads and the edges that warn
// repeat their lines in edge order: the same offsets, lines and counted
// warnings on any thread count. Sheared frames beside a few feature edges
// warn of misalignment, and two jump types out of range are reported.
TEST(EdgeOffsets, LargeMeshGivesTheSameOffsetsAndLinesOnAnyThreadCount)
{
  const auto mesh = tess_test::planar_grid(80, 80, 1.0, 0.2);
  ASSERT_TRUE(mesh);
  const size_t nf = mesh->faces_num;
  planar_field pf = make_planar_field(nf, 1.0, 0.45, 30.0, true);
  // Every 1000th interior edge a feature edge, the frames of its first face
  // sheared 70 degrees off it both ways.
  std::vector<size_t> features;
  for (size_t e = 0; e < mesh->edges_num; e += 1000) {
    const size_t h = 2 * e, f = mesh->halfedge_face[h];
    if (f == tolv::mesh::INVALID_ID || mesh->halfedge_face[h + 1] == tolv::mesh::INVALID_ID || f >= nf) continue;
    const double* p = mesh->verts->data() + 3 * mesh->halfedge_target[h ^ 1];
    const double* q = mesh->verts->data() + 3 * mesh->halfedge_target[h];
    const double a = std::atan2(q[1] - p[1], q[0] - p[0]), t = 70.0 * tolv::pi / 180.0;
    const double F[6] = {std::cos(a + t), std::sin(a + t), 0, std::cos(a - t), std::sin(a - t), 0};
    for (int r = 0; r < 6; ++r) pf.F(r, f) = F[r];
    features.push_back(e);
  }
  ASSERT_GE(features.size(), 10u);
  base b = classify(*mesh, pf.F);
  std::vector<char> types = b.edge_type;
  for (size_t e : features) types[e] = 'f';
  b.J(2 * features[2] + 1) = 5;
  b.J(2 * features[7] + 1) = 6;

  struct result {
    std::vector<double> duv;
    std::vector<size_t> ref;
    std::string out, err, warnings;
  };
  auto run = [&](int threads) {
    const int saved = omp_get_max_threads();
    omp_set_num_threads(threads);
    tess_test::flushed_warnings();
    dmat duv;
    result r;
    tess_test::output_capture cap;
    EXPECT_EQ(mo::build_edges_duv(*mesh, b.J, types, pf.F, duv, r.ref), 0);
    cap.stop();
    omp_set_num_threads(saved);
    r.duv.assign(duv.begin(), duv.end());
    r.out = cap.out();
    r.err = cap.err();
    r.warnings = tess_test::flushed_warnings();
    return r;
  };
  const result one = run(1);
  EXPECT_EQ(one.err,
            "# [ ERROR: get jump type rot] Wrong jump type: 5\n# [ ERROR: get jump type rot] Wrong jump type: 6\n");
  const std::string first_face = std::to_string(mesh->halfedge_face[2 * features[0]]);
  EXPECT_TRUE(tess_test::contains(one.warnings, "The frame does not align feature. (" +
                                                    std::to_string(features.size()) + " times, first at face " +
                                                    first_face + ")"))
      << one.warnings;
  for (int threads : {3, 8}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    const result r = run(threads);
    EXPECT_EQ(r.duv, one.duv);
    EXPECT_EQ(r.ref, one.ref);
    EXPECT_EQ(r.out, one.out);
    EXPECT_EQ(r.err, one.err);
    EXPECT_EQ(r.warnings, one.warnings);
  }
}
