// Smoothness energies, constraints and the further terms of the periodic
// field: exact fields give zero residuals, weights follow the element
// geometry, derivatives match finite differences.
#include <gtest/gtest.h>

#include <boost/property_tree/ptree.hpp>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "geometry/mesh_measure.hpp"
#include "psi/base_data.hpp"
#include "psi/msc_func.hpp"
#include "psi/msc_rot.hpp"
#include "psi/psi_checks.hpp"
#include "psi/psi_encoding.hpp"
#include "tools/solver/func_builders.hpp"
#include "tests/psi/psi_fixtures.hpp"
#include "tests/tools/solver/fd_check.hpp"
#include "tests/support/capture.hpp"

namespace mo = tolv::morse;
using namespace psi_test;

namespace {

// Marks a half-edge that has no face: the weight checks compare halfedge_face against it and
// expect weight 0 for such half-edges.
const size_t NONE = tolv::mesh::INVALID_ID;

// The values of f at x, by row.
std::vector<double> values(const mo::psi_func& f, const std::vector<double>& x)
{
  // Order 0 asks for the value pattern only. If it is missing, the EXPECT fails and the function
  // returns nf zeros, so the caller's later comparisons still run on a vector of the right length.
  std::unique_ptr<qorin::math_func::coo_pat<int>> pat(qorin::math_func::patt(f, 0));
  EXPECT_TRUE(pat);
  std::vector<double> F(f.nf(), 0.0);
  if (pat) qorin::math_func::eval_values_by_row(f, *pat, x.data(), F.data());
  return F;
}

// Copies the matrix's entries in storage order into a flat vector. The tests use this vector
// directly as the unknown x of the psi functions.
std::vector<double> as_vector(const dmat& m) { return std::vector<double>(m.data(), m.data() + m.size()); }

// Returns 0 for an empty vector, so an empty result would pass the "<=" checks. The tests pair
// this with checks on nx and nf.
double max_abs(const std::vector<double>& v)
{
  double m = 0;
  for (double x : v) m = std::max(m, std::fabs(x));
  return m;
}

// Identity transitions for m elements.
dmat identity_transitions(size_t m)
{
  // Each column holds one 4 x 4 transition as 16 entries. Entries 0, 5, 10 and 15 are the diagonal
  // in either row- or column-major order, so setting them makes every column the identity.
  dmat R(16, long(m));
  for (size_t j = 0; j < m; ++j)
    for (int i = 0; i < 4; ++i) R(5 * i, j) = 1.0;
  return R;
}

std::vector<double> random_x(size_t n, uint64_t seed)
{
  // The vector depends only on n and seed. This lets tests evaluate two builders at the same point
  // and compare the bits.
  lcg rng(seed);
  std::vector<double> x(n);
  for (double& v : x) v = rng.uniform(-1, 1);
  return x;
}

}  // namespace

TEST(ExactField, EverySmoothnessResidualVanishes)
{
  // psi_v = cal_psi(Q_{k_r(v)}^T d0(x_v)) on a grid of spacing 0.3 h1 with
  // jittered interior vertices, a feature line (so the feature weight is
  // used) and face frames relabelled by random quarter turns.
  for (const field_case& c : FIELDS) {
    SCOPED_TRACE(c.name);
    const size_t n = 6;
    // The spacing is tied to the case's h1, so the grid's size relative to the field's period is
    // the same for every case in FIELDS.
    const auto mesh = planar_grid(n, 5, 0.3 * c.h1, 0.2, 9);
    const planar_field pf = make_planar_field(mesh->faces_num, c.h1, c.h2, c.degrees, true, 21);
    base b = classify(*mesh, pf.F, polyline({8, 9, 10, 11}));
    // Of the four polyline vertices, exactly two must be classified 'f'. Without them, the
    // fl_control_wei argument of 20 below would never scale any term.
    ASSERT_EQ(std::count(b.vert_type.begin(), b.vert_type.end(), 'f'), 2);
    // b.ref gives each vertex its reference face, so x is the exact psi expressed in the labelling
    // each energy expects.
    const std::vector<double> x = as_vector(exact_psi(*mesh, pf, b.ref));
    // The same field without the reference turns is far from smooth.
    std::vector<size_t> face0(mesh->verts_num, 0);
    // The control field has no quarter-turn relabelling, and every vertex is referenced to face 0.
    // Each energy must give it residuals above 1e-2, which shows that the near-zero residuals of x
    // are not trivial.
    const std::vector<double> wrong =
        as_vector(exact_psi(*mesh, make_planar_field(mesh->faces_num, c.h1, c.h2, c.degrees, false), face0));

    dmat hduv, hR, eduv, eR;
    std::vector<size_t> ref_he;
    // The order is required: each rot builder consumes the offsets written by the duv builder just
    // before it. The edge offsets also return ref_he, which build_edges_rot needs.
    ASSERT_EQ(mo::build_half_edges_duv(*mesh, b.edge_type, pf.F, hduv), 0);
    ASSERT_EQ(mo::build_half_edges_rot(*mesh, hduv, b.vf_ref, hR), 0);
    ASSERT_EQ(mo::build_edges_duv(*mesh, b.J, b.edge_type, pf.F, eduv, ref_he), 0);
    ASSERT_EQ(mo::build_edges_rot(*mesh, eduv, ref_he, b.vf_ref, eR), 0);

    // The builders fill in f and its normalising weight. The test only reads them, so the weight's
    // default of 0 shows when a builder skipped it.
    struct energy {
      const char* name;
      mo::psi_func_ptr f;
      double weight = 0;
    };
    std::vector<energy> energies(6);
    // Captures what the builders print so that it stays out of the test log; nothing captured here
    // is checked.
    tess_test::output_capture cap;
    energies[0].name = "half-edge";
    mo::build_smooth_func_simple_with_hedge(*mesh, hR, b.edge_type, b.vert_type, 20, energies[0].f, energies[0].weight);
    energies[1].name = "half-edge, plain weights";
    mo::build_smooth_func_simple_with_hedge(*mesh, hR, energies[1].f, energies[1].weight);
    energies[2].name = "half-edge, simple weight";
    mo::build_smooth_func_simple_with_hedge_simple_weight(*mesh, hR, b.edge_type, b.vert_type, 20, energies[2].f,
                                                          energies[2].weight);
    energies[3].name = "half-edge wave";
    mo::build_smooth_func_with_he_SIG10(*mesh, hR, energies[3].f, energies[3].weight);
    energies[4].name = "edge";
    mo::build_smooth_func_simple(*mesh, eR, b.edge_type, b.vert_type, 20, energies[4].f, energies[4].weight);
    energies[5].name = "edge wave";
    mo::build_smooth_func_SIG10(*mesh, eR, energies[5].f, energies[5].weight);
    cap.stop();
    for (const energy& e : energies) {
      SCOPED_TRACE(e.name);
      ASSERT_TRUE(e.f);
      // There are four unknowns per vertex, whatever the energy, so the same x fits all six.
      EXPECT_EQ(e.f->nx(), 4 * mesh->verts_num);
      // The exact field must zero every row: half-edge and edge forms, feature-weighted or plain,
      // and wave forms alike.
      EXPECT_LE(max_abs(values(*e.f, x)), 1e-12);
      EXPECT_GT(max_abs(values(*e.f, wrong)), 1e-2);
    }

    mo::psi_func_ptr Lp, cons;
    tess_test::output_capture cap2;
    // Exponent 4 with feature weight 20. The result is a single-row energy, so only values(...)[0]
    // is read.
    ASSERT_EQ(mo::build_psi_smooth_Lp_energy_with_hedge(*mesh, hR, b.edge_type, b.vert_type, 20, 4, Lp), 0);
    cap2.stop();
    // The tolerance is 1e-24, not 1e-12, because the residuals are raised to the fourth power
    // before they are summed.
    EXPECT_LE(std::fabs(values(*Lp, x)[0]), 1e-24);
    EXPECT_GT(values(*Lp, wrong)[0], 1e-6);

    // Two rows per vertex. A psi made by the exact field satisfies them to rounding.
    ASSERT_EQ(mo::build_nonlinear_func(mesh->verts_num, cons), 0);
    EXPECT_EQ(cons->nf(), 2 * mesh->verts_num);
    EXPECT_LE(max_abs(values(*cons, x)), 1e-14);
  }
}

namespace {

// Every entry of f's Jacobian at x with its (row, column), in the pattern's order.
struct jacobian_entries {
  // Flat (row, column) pairs, two ints per nonzero, in the same order as values.
  std::vector<int> tuples;
  std::vector<double> values;
};

jacobian_entries jacobian_at(const mo::psi_func& f, const std::vector<double>& x)
{
  jacobian_entries j;
  // Order 1 asks for the Jacobian pattern, whose nnz sets the length of values.
  std::unique_ptr<qorin::math_func::coo_pat<int>> pat(qorin::math_func::patt(f, 1));
  EXPECT_TRUE(pat);
  if (!pat) return j;
  j.values.assign(pat->nnz, 0.0);
  // The coo2val adaptor writes each Jacobian entry into values at its position in the pattern. A
  // nonzero return fails the test but still leaves zeros to compare.
  EXPECT_EQ(f.eval(1, x.data(), qorin::math_func::coo2val_t<double, int>(0, pat.get(), j.values.data()), nullptr), 0);
  int t[2];
  for (size_t p = 0; p < pat->nnz; ++p) {
    // The pattern's accessor fills t with the row and column of nonzero p.
    EXPECT_TRUE((*pat)(p, t));
    j.tuples.insert(j.tuples.end(), t, t + 2);
  }
  return j;
}

}  // namespace

// The half-edge energy made from the half-edges' turns is the one made from
// their transitions to the bit: the same weight, rows, pattern, values and
// Jacobian values, boundary half-edges (their twin's turn) and feature
// vertices included; the turns make build_half_edges_rot's matrices.
TEST(SmoothnessFromTurns, SameBitsAsFromTransitions)
{
  for (const field_case& c : FIELDS) {
    SCOPED_TRACE(c.name);
    const auto mesh = planar_grid(6, 5, 0.3 * c.h1, 0.2, 9);
    const planar_field pf = make_planar_field(mesh->faces_num, c.h1, c.h2, c.degrees, true, 21);
    base b = classify(*mesh, pf.F, polyline({8, 9, 10, 11}));
    dmat duv, R;
    std::vector<mo::half_edge_turn> turns;
    // Offsets first, then the two consumers of them: the transition matrices R and the compact
    // turns must come from the same duv and vf_ref.
    ASSERT_EQ(mo::build_half_edges_duv(*mesh, b.edge_type, pf.F, duv), 0);
    ASSERT_EQ(mo::build_half_edges_rot(*mesh, duv, b.vf_ref, R), 0);
    ASSERT_EQ(mo::build_half_edges_turns(*mesh, duv, b.vf_ref, turns), 0);
    // One turn per half-edge, including faceless boundary half-edges.
    ASSERT_EQ(turns.size(), mesh->halfedges_num);
    for (size_t h = 0; h < mesh->halfedges_num; ++h) {
      double T[16];
      mo::turn_transition(turns[h], T);
      // EXPECT_EQ treats 0 and -0 as equal, so the signs of zero entries are checked separately.
      // ASSERT stops at the first half-edge that differs.
      for (int i = 0; i < 16; ++i) ASSERT_EQ(std::signbit(T[i]), std::signbit(R(i, h))) << h;
      for (int i = 0; i < 16; ++i) ASSERT_EQ(T[i], R(i, h)) << h;
    }

    mo::psi_func_ptr from_R, from_turns;
    double w_R = 0, w_turns = 0;
    ASSERT_EQ(mo::build_smooth_func_simple_with_hedge(*mesh, R, b.edge_type, b.vert_type, 20, from_R, w_R), 0);
    // The turns form takes no edge types, only vertex types and the feature weight. Its result
    // must still equal the transition form's bit for bit.
    ASSERT_EQ(mo::build_smooth_func_simple_with_turns(*mesh, turns, b.vert_type, 20, from_turns, w_turns), 0);
    EXPECT_EQ(w_turns, w_R);
    ASSERT_EQ(from_turns->nx(), from_R->nx());
    ASSERT_EQ(from_turns->nf(), from_R->nf());
    // A random x rather than a field exercises every row and Jacobian entry with nonzero data.
    const std::vector<double> x = random_x(from_R->nx(), 5);
    const std::vector<double> v_R = values(*from_R, x), v_turns = values(*from_turns, x);
    ASSERT_EQ(v_turns.size(), v_R.size());
    for (size_t r = 0; r < v_R.size(); ++r) EXPECT_EQ(v_turns[r], v_R[r]) << r;
    const jacobian_entries j_R = jacobian_at(*from_R, x), j_turns = jacobian_at(*from_turns, x);
    EXPECT_EQ(j_turns.tuples, j_R.tuples);
    ASSERT_EQ(j_turns.values.size(), j_R.values.size());
    for (size_t p = 0; p < j_R.values.size(); ++p) {
      EXPECT_EQ(j_turns.values[p], j_R.values[p]) << p;
      // The Jacobian's zero entries must carry the same sign as well as the same value.
      EXPECT_EQ(std::signbit(j_turns.values[p]), std::signbit(j_R.values[p])) << p;
    }
  }
}

// A turn's matrix is the product's for every pair of quarter turns, the
// signs of zero entries included: offsets of 0 and -0 make psi with zeros of
// either sign, others with none.
TEST(SmoothnessFromTurns, EveryTurnPairGivesTheProductsBits)
{
  // 0 and -0 make psi entries that are zeros of either sign. The other offsets give entries with
  // no zeros, so the check covers both cases.
  const double offsets[] = {0.0, -0.0, 0.25, -0.7, 1.0, 0.5, -1.5};
  // 4 x 4 quarter-turn pairs times 7 x 7 offset pairs gives 784 cases, each compared entry by
  // entry.
  for (size_t ka = 0; ka < 4; ++ka)
    for (size_t kb = 0; kb < 4; ++kb)
      for (double du : offsets)
        for (double dv : offsets) {
          mo::half_edge_turn t;
          t.ka = static_cast<unsigned char>(ka);
          t.kb = static_cast<unsigned char>(kb);
          // Fills the turn's psi from the offset pair, so fast and product are built from the same
          // p.
          mo::cal_psi(du, dv, t.p);
          double fast[16], product[16];
          mo::turn_transition(t, fast);
          // The reference matrix is built by the product route from the same ka, kb and p.
          mo::transition_from_psi(ka, kb, t.p, product);
          for (int i = 0; i < 16; ++i) {
            EXPECT_EQ(fast[i], product[i]) << ka << " " << kb << " " << du << " " << dv << " entry " << i;
            EXPECT_EQ(std::signbit(fast[i]), std::signbit(product[i]))
                << ka << " " << kb << " " << du << " " << dv << " entry " << i;
          }
        }
}

TEST(SmoothnessFromTurns, RefusesWhatTheTransitionsRefuse)
{
  const auto mesh = planar_grid(2, 2, 0.5);
  const planar_field pf = make_planar_field(mesh->faces_num, 1, 1, 20, true);
  base b = classify(*mesh, pf.F);
  dmat duv;
  ASSERT_EQ(mo::build_half_edges_duv(*mesh, b.edge_type, pf.F, duv), 0);
  std::vector<mo::half_edge_turn> turns;
  mo::psi_func_ptr f;
  double omega = 0;

  // An end without its alignment: the transitions' error line and code.
  mo::vert_face_align partial = b.vf_ref;
  // Removing the alignment keyed {4, 0} leaves two half-edges without an end's reference, as the
  // expected message counts.
  partial.erase({4, 0});
  tess_test::output_capture cap;
  // The turns builder must report the same code and error line that the transitions builder gives
  // for this input.
  EXPECT_EQ(mo::build_half_edges_turns(*mesh, duv, partial, turns), mo::msc_rot_code::no_alignment);
  EXPECT_EQ(cap.err(),
            "-- [ ERROR ] build half edges rot: 2 half-edges have no reference alignment of an end vertex in their "
            "face.\n");
  cap.stop();

  // Too few offsets, turns or vertex types for the mesh.
  tess_test::output_capture cap2;
  // An offsets matrix of 2 x 3 is too small for the mesh's half-edges and is refused before
  // anything is built.
  EXPECT_EQ(mo::build_half_edges_turns(*mesh, dmat(2, 3), b.vf_ref, turns), mo::psi_input_code::too_small);
  ASSERT_EQ(mo::build_half_edges_turns(*mesh, duv, b.vf_ref, turns), 0);
  // Three turns are too few for the grid's half-edges.
  const std::vector<mo::half_edge_turn> few(turns.begin(), turns.begin() + 3);
  EXPECT_EQ(mo::build_smooth_func_simple_with_turns(*mesh, few, b.vert_type, 20, f, omega),
            mo::psi_input_code::too_small);
  EXPECT_NE(cap2.err().find("half-edge turns"), std::string::npos);
  tess_test::output_capture cap3;
  // Two vertex types are too few for the grid's vertices. The message names which input is short.
  EXPECT_EQ(mo::build_smooth_func_simple_with_turns(*mesh, turns, std::vector<char>(2, 'o'), 20, f, omega),
            mo::psi_input_code::too_small);
  EXPECT_NE(cap3.err().find("vertex types"), std::string::npos);
}

TEST(SmoothnessWeights, FollowAreaLengthAndFeatureTypes)
{
  // One triangle of area 2 with a side of length 1 (half-edge 0 -> 1), and
  // one of area 2 whose side 0 -> 1 is 0.001 long.
  struct tri_case {
    const char* name;
    std::vector<double> verts;
  };
  for (const tri_case& c :
       {tri_case{"side 1", {0, 0, 0, 1, 0, 0, 0, 4, 0}}, tri_case{"side 0.001", {0, 0, 0, 0.001, 0, 0, 0, 4000, 0}}}) {
    SCOPED_TRACE(c.name);
    const auto mesh = make_mesh(c.verts, {0, 1, 2});
    ASSERT_TRUE(mesh);
    // The test needs the half-edge running from vertex 0 to vertex 1 to lie in the triangle, so
    // that its twin is the faceless one.
    const size_t h01 = mesh->adj_verts_halfedge(0, 1);
    ASSERT_NE(mesh->halfedge_face[h01], NONE);
    const dmat R = identity_transitions(mesh->halfedges_num);
    // Vertex 1 sits at (e, 0, 0), so e is the length of side 0 -> 1: either 1 or 0.001.
    const double e = c.verts[3];
    // Sides shorter than delta are lengthened by delta in the plain weight, which keeps 1 / length
    // bounded.
    const double delta = 0.01 * tolv::mesh::average_edge_length(*mesh->verts, *mesh->faces, 3);

    // x_a - R x_b with R = I and x = e_(4a): row 4h is w_h for a = target(h).
    std::vector<double> x(12, 0.0);
    // Only the first coordinate of vertex 1 is set. With R = I, the first row of each half-edge
    // that ends at vertex 1 equals its weight.
    x[4 * 1] = 1.0;
    mo::psi_func_ptr f;
    double omega = 0;
    tess_test::output_capture cap;
    mo::build_smooth_func_simple_with_hedge(*mesh, R, f, omega);
    std::vector<double> v = values(*f, x);
    // For the unit side, e is at least delta and L = 1. For the 0.001 side, L = 0.001 + delta.
    const double L = e < delta ? e + delta : e;
    // The area is 2, so sqrt(A / 2) = 1, matching the grid checks further down, and the weight
    // reduces to 1 / L.
    EXPECT_DOUBLE_EQ(v[4 * h01], 1.0 / L);
    if (e == 1.0) {
      EXPECT_DOUBLE_EQ(v[4 * h01], 1.0);
    }
    // The twin ends at vertex 0, and x is zero there, so this row would be 0 even with a nonzero
    // weight.
    EXPECT_EQ(v[4 * (h01 ^ 1)], 0.0);  // the faceless twin has weight 0

    mo::build_smooth_func_with_he_SIG10(*mesh, R, f, omega);
    v = values(*f, x);
    // The wave form has one row per half-edge, so the row index is h01 rather than 4 * h01.
    EXPECT_DOUBLE_EQ(v[h01], 1.0 / e);  // no delta: 1000 for the short side

    mo::build_smooth_func_simple_with_hedge_simple_weight(*mesh, R, std::vector<char>(3, 'o'),
                                                          std::vector<char>(3, 'o'), 20, f, omega);
    // The simple weight is 1 for both triangles, so it does not depend on the side length.
    EXPECT_DOUBLE_EQ(values(*f, x)[4 * h01], 1.0);  // sqrt(2 / 2)
    cap.stop();
  }

  // A 2 x 1 grid of unit squares (areas 0.5) with fl_control_wei 20 and a
  // feature vertex: elements touching it are scaled by sqrt(20).
  const auto mesh = planar_grid(2, 1);
  const dmat R = identity_transitions(mesh->halfedges_num);
  std::vector<char> vt(mesh->verts_num, 'o');
  vt[1] = 'f';
  const std::vector<char> et(mesh->edges_num, 'o');
  mo::psi_func_ptr f;
  double omega = 0;
  tess_test::output_capture cap;
  mo::build_smooth_func_simple_with_hedge(*mesh, R, et, vt, 20, f, omega);
  // The half-edge builder prints nothing to stdout. The edge builder below, by contrast, prints a
  // warning.
  std::string out = cap.out();
  EXPECT_EQ(out, "");
  double S = 0;
  for (size_t h = 0; h < mesh->halfedges_num; ++h) {
    std::vector<double> x(4 * mesh->verts_num, 0.0);
    // Half-edges come in twin pairs h and h ^ 1, so b, the target of the twin, is the source of h.
    const size_t a = mesh->halfedge_target[h], b = mesh->halfedge_target[h ^ 1];
    x[4 * a] = 1.0;
    const double len = std::sqrt(std::pow((*mesh->verts)(0, a) - (*mesh->verts)(0, b), 2) +
                                 std::pow((*mesh->verts)(1, a) - (*mesh->verts)(1, b), 2));
    const bool touches = a == 1 || b == 1;
    // Example: a unit-length side with a face, touching vertex 1, gives w = 0.5 * sqrt(20), about
    // 2.236. A side without a face gives 0.
    const double w = mesh->halfedge_face[h] == NONE ? 0.0 : std::sqrt(0.25) / len * (touches ? std::sqrt(20.0) : 1);
    EXPECT_NEAR(values(*f, x)[4 * h], w, 1e-14) << h;
    S += w * w;
  }
  // The returned omega is sqrt(1 / S), where S is the sum of all squared weights.
  EXPECT_NEAR(omega, std::sqrt(1 / S), 1e-14);

  // Per edge: w = sqrt(A(e) / 3) / |e| f(e), from the smaller end to the
  // larger; the builder warns that it is the edge energy.
  const dmat Re = identity_transitions(mesh->edges_num);
  tess_test::output_capture cap2;
  mo::build_smooth_func_simple(*mesh, Re, et, vt, 20, f, omega);
  EXPECT_EQ(cap2.out(), "# [ WARNING ] use edge energy, not half-edge energy.\n");
  S = 0;
  for (size_t e = 0; e < mesh->edges_num; ++e) {
    // The edge's ends are taken as the targets of its two half-edges, 2e and 2e + 1. Row 4e is
    // then the weight with x set at l.
    const size_t s = mesh->halfedge_target[2 * e + 1], l = mesh->halfedge_target[2 * e];
    std::vector<double> x(4 * mesh->verts_num, 0.0);
    x[4 * l] = 1.0;
    double A = 0;
    // Each face beside the edge adds 0.5. An interior edge therefore has A = 1, and a boundary
    // edge has A = 0.5.
    for (size_t h : {2 * e, 2 * e + 1}) A += mesh->halfedge_face[h] == NONE ? 0.0 : 0.5;
    const double len = std::sqrt(std::pow((*mesh->verts)(0, l) - (*mesh->verts)(0, s), 2) +
                                 std::pow((*mesh->verts)(1, l) - (*mesh->verts)(1, s), 2));
    const double w = std::sqrt(A / 3) / len * ((s == 1 || l == 1) ? std::sqrt(20.0) : 1.0);
    EXPECT_NEAR(values(*f, x)[4 * e], w, 1e-14) << e;
    S += w * w;
  }
  EXPECT_NEAR(omega, std::sqrt(1 / S), 1e-14);

  // The wave forms: 10 sqrt(1 / S) for the half-edge form, two rows per edge.
  tess_test::output_capture cap3;
  mo::build_smooth_func_with_he_SIG10(*mesh, R, f, omega);
  // One row per half-edge, compared with four per half-edge in the simple forms.
  EXPECT_EQ(f->nf(), mesh->halfedges_num);
  double omega_edges = 0;
  // This replaces f with the edge wave form, which has two rows per edge. The half-edge form is
  // therefore rebuilt below before its omega is checked.
  mo::build_smooth_func_SIG10(*mesh, Re, f, omega_edges);
  EXPECT_EQ(f->nf(), 2 * mesh->edges_num);
  cap3.stop();
  S = 0;
  for (size_t h = 0; h < mesh->halfedges_num; ++h) {
    if (mesh->halfedge_face[h] == NONE) continue;
    const size_t a = mesh->halfedge_target[h], b = mesh->halfedge_target[h ^ 1];
    const double len = std::sqrt(std::pow((*mesh->verts)(0, a) - (*mesh->verts)(0, b), 2) +
                                 std::pow((*mesh->verts)(1, a) - (*mesh->verts)(1, b), 2));
    // Faceless half-edges are skipped. No feature factor is used, because the wave builders take
    // no vertex types.
    S += 0.25 / (len * len);
  }
  mo::build_smooth_func_with_he_SIG10(*mesh, R, f, omega);
  // The half-edge wave form scales the plain normalisation by 10.
  EXPECT_NEAR(omega, 10 * std::sqrt(1 / S), 1e-12);

  // Transitions too small for the mesh are refused.
  dmat few(16, 2);
  tess_test::output_capture cap4;
  // Two columns are too few for the grid's half-edges. The message names the transition values.
  EXPECT_EQ(mo::build_smooth_func_simple_with_hedge(*mesh, few, f, omega), mo::msc_func_code::short_inputs);
  EXPECT_NE(cap4.err().find("transition values"), std::string::npos);
}

TEST(LpEnergy, ExponentsValuesAndDerivatives)
{
  const auto mesh = planar_grid(2, 1);
  const dmat R = identity_transitions(mesh->halfedges_num);
  const std::vector<char> et(mesh->edges_num, 'o'), vt(mesh->verts_num, 'o');
  // Below 3, and odd exponents (unbounded below), are refused; out is kept.
  for (size_t p : {size_t(0), size_t(2), size_t(3), size_t(5)}) {
    // f is preset so that a refusal can be seen to leave it untouched: the same pointer comes
    // back.
    mo::psi_func_ptr f = std::make_shared<mo::psi_cons>(4, 0);
    const auto before = f;
    tess_test::output_capture cap;
    EXPECT_EQ(mo::build_psi_smooth_Lp_energy_with_hedge(*mesh, R, et, vt, 20, p, f), mo::msc_func_code::lp_type);
    EXPECT_EQ(cap.err(), "-- [ ERROR ] Lp type is not right: " + std::to_string(p) + "\n");
    // The exponent is printed to stdout before it is checked, so even refused calls print it.
    EXPECT_EQ(cap.out(), "-- Lp type: " + std::to_string(p) + "\n");
    EXPECT_EQ(f, before);
  }

  // One term: W = 1, R = I, x_b = (1, 0, 0, 0), x_a = 0: value 1 for p = 4;
  // d = (-1, 0, 0, 0) with p = 3 gives -W (an odd power keeps its sign).
  const double I[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  std::vector<double> x = {0, 0, 0, 0, 1, 0, 0, 0};
  // nx is 8, and the fourth and fifth arguments are the offsets 4 and 0 of x_b and x_a in the case
  // described above.
  EXPECT_DOUBLE_EQ(values(mo::psi_smooth_Lp_func(4, 8, I, 4, 0, 1.0), x)[0], 1.0);
  x = {1, 0, 0, 0, 0, 0, 0, 0};
  // Worked value: (-1)^3 * 2.5 = -2.5, so the odd power keeps the sign of d.
  EXPECT_DOUBLE_EQ(values(mo::psi_smooth_Lp_func(3, 8, I, 4, 0, 2.5), x)[0], -2.5);

  // Derivatives of single terms with a general transition, and of the built
  // energy (a weighted sum, whose Hessian is exact).
  lcg rng(5);
  double T[16];
  for (double& t : T) t = rng.uniform(-1, 1);
  for (size_t p : {size_t(3), size_t(4), size_t(6)}) {
    // The two vertices sit at columns 8..11 and 0..3, leaving 4..7 unused, so the pattern must
    // pick exactly these columns.
    const mo::psi_smooth_Lp_func term(p, 12, T, 8, 0, 0.7);
    // One row, with one Jacobian entry for each of the 8 unknowns of the two vertices.
    EXPECT_EQ(term.nnz(1), 8u);
    EXPECT_EQ(term.nnz(2), 52u);
    // Each exponent gets its own random point, seeded by p.
    const auto r = tess_test::fd_check(term, random_x(12, p));
    EXPECT_TRUE(r.ok) << "p = " << p << "\n" << r.message;
  }
  std::vector<char> vt2 = vt;
  // One vertex is typed 'b', so the built energy is checked on a vertex type other than 'o'.
  vt2[2] = 'b';
  mo::psi_func_ptr E;
  tess_test::output_capture cap;
  ASSERT_EQ(mo::build_psi_smooth_Lp_energy_with_hedge(*mesh, R, et, vt2, 20, 4, E), 0);
  cap.stop();
  // The built Lp energy sums all its terms into one row.
  EXPECT_EQ(E->nf(), 1u);
  const auto r = tess_test::fd_check(*E, random_x(E->nx(), 3));
  EXPECT_TRUE(r.ok) << r.message;
}

TEST(Constraints, LinearUnitAndRankOne)
{
  // The constrained unknown indices below come from the vertex types: the 'c' vertex 2 gives 9, 10
  // and 11, and the 'f' vertex 3 gives 15. The 'o' vertices give none.
  const std::vector<char> types = {'o', 'o', 'c', 'f'};
  std::unordered_map<size_t, double> cons;
  ASSERT_EQ(mo::get_linear_cons(types, cons), 0);
  EXPECT_EQ(cons, (std::unordered_map<size_t, double>{{9, 0}, {10, 0}, {11, 0}, {15, 0}}));
  cons = {{9, 0.5}};
  // The existing value 0.5 at index 9 is kept, and the missing indices are added with value 0.
  mo::get_linear_cons(types, cons);
  EXPECT_EQ(cons.at(9), 0.5);
  EXPECT_EQ(cons.size(), 4u);
  cons.clear();
  tess_test::output_capture cap;
  // With only 'o' vertices, the map stays empty and a notice is printed.
  mo::get_linear_cons({'o', 'o'}, cons);
  EXPECT_EQ(cap.out(), "-- There is no linear constraint.\n");
  EXPECT_TRUE(cons.empty());

  // As residuals: rows fixing 9, 10, 11 and 15, in that order.
  mo::psi_func_ptr lin;
  ASSERT_EQ(mo::build_linear_func(types, lin), 0);
  ASSERT_EQ(lin->nf(), 4u);
  EXPECT_EQ(lin->nx(), 16u);
  std::vector<double> x = random_x(16, 2);
  const std::vector<double> v = values(*lin, x);
  const size_t fixed[4] = {9, 10, 11, 15};
  for (int r = 0; r < 4; ++r) EXPECT_EQ(v[r], x[fixed[r]]);
  mo::psi_func_ptr linE;
  ASSERT_EQ(mo::build_linear_energy(types, linE), 0);
  double expected = 0;
  // The energy is the mean of the squared fixed entries: each of the four squares is divided by 4.
  for (size_t i : fixed) expected += x[i] * x[i] / 4.0;
  EXPECT_NEAR(values(*linE, x)[0], expected, 1e-15);
  EXPECT_TRUE(tess_test::fd_check(*linE, x).ok);
  mo::psi_func_ptr kept = linE;
  tess_test::output_capture cap2;
  // Both the constraint collection and the energy builder print a notice, and kept is left as it
  // was.
  mo::build_linear_energy({'o', 'o'}, kept);
  EXPECT_EQ(cap2.out(), "-- There is no linear constraint.\n-- there is no linear constraint.\n");
  EXPECT_EQ(kept, linE);

  // psi_cons: zero on a valid psi, (-1, 0) at 0; exact Jacobian.
  const mo::psi_cons c(12, 1);
  EXPECT_EQ(c.nnz(1), 8u);
  std::vector<double> y(12, 0.0);
  // Only vertex 1's slots need to hold a valid psi. The other slots are outside this function's
  // columns.
  mo::cal_psi(0.37, -0.81, y.data() + 4);
  const auto cv = values(c, y);
  EXPECT_NEAR(cv[0], 0.0, 1e-15);
  EXPECT_NEAR(cv[1], 0.0, 1e-15);
  // At zero, the first row is -1 and the second is 0.
  EXPECT_EQ(values(c, std::vector<double>(12, 0.0)), (std::vector<double>{-1.0, 0.0}));
  tess_test::fd_options no_hessian;
  no_hessian.hessian = false;
  auto r = tess_test::fd_check(c, random_x(12, 8), no_hessian);
  EXPECT_TRUE(r.ok) << r.message;

  // One function over all vertices: the rows, pattern and values of the
  // vertices' own functions one after another. A thread count above one
  // spreads the vertices over threads.
  const size_t nv = 200;
  mo::psi_func_ptr all;
  ASSERT_EQ(mo::build_nonlinear_func(nv, all), 0);
  auto parts = std::make_shared<std::vector<mo::psi_func_ptr>>();
  // The reference function is every vertex's psi_cons, concatenated in vertex order.
  for (size_t v = 0; v < nv; ++v) parts->push_back(std::make_shared<mo::psi_cons>(4 * nv, v));
  mo::psi_func_ptr each;
  tolv::function::base_qorin_func_opt<double, int>::cat(parts, each);
  ASSERT_EQ(all->nf(), each->nf());
  EXPECT_EQ(all->nnz(0), each->nnz(0));
  EXPECT_EQ(all->nnz(1), each->nnz(1));
  const std::vector<double> z = random_x(4 * nv, 10);
  EXPECT_EQ(values(*all, z), values(*each, z));
  const jacobian_entries ja = jacobian_at(*all, z), je = jacobian_at(*each, z);
  EXPECT_EQ(ja.tuples, je.tuples);
  // Exact equality of the values and the pattern order means the combined builder lays rows out
  // exactly as the concatenation does.
  EXPECT_EQ(ja.values, je.values);

  // The energy of all vertices: rows weighted by sqrt(1 / nv), so 1 at x = 0.
  mo::psi_func_ptr nonlin;
  ASSERT_EQ(mo::build_nonlinear_energy(3, nonlin), 0);
  // At x = 0, each vertex's rows give 1 when squared. Three vertices, each weighted by 1 / 3, sum
  // to 1.
  EXPECT_NEAR(values(*nonlin, std::vector<double>(12, 0.0))[0], 1.0, 1e-15);
  r = tess_test::fd_check(*nonlin, random_x(12, 9), no_hessian);
  EXPECT_TRUE(r.ok) << r.message;
}

TEST(Constraints, FeatureBoundaryConditionsAndRegularisation)
{
  const std::vector<char> types = {'b', 'c', 'f', 'o'};
  dmat psi(4, 4);
  // psi(i) = 0.1 * (i + 1), so boundary vertex 0's target is 0.1, 0.2, 0.3 and 0.4.
  for (long i = 0; i < 16; ++i) psi(i) = 0.1 * (i + 1);
  // The builder appends to store. The 42 already there must survive at index 0.
  std::vector<double> store = {42.0};
  mo::psi_func_ptr f;
  tess_test::output_capture cap;
  ASSERT_EQ(mo::build_local_fl_bound_cond_func(types, psi, store, f), 0);
  EXPECT_EQ(cap.out(), "-- build local fl bound cond func: bd cnt 1\n-- zero conditions number: 4\n");
  // Vertex 0 ('b') gives four rows that pull x0..x3 to its psi. Then come zero rows for unknowns
  // 5, 6 and 7 (vertex 1, 'c') and 11 (vertex 2, 'f').
  ASSERT_EQ(f->nf(), 8u);  // 4 rows, then four single rows
  // Changing psi after the build does not change the residuals, so the target was copied.
  psi(0) = 99;             // the boundary target was copied
  const std::vector<double> x = random_x(16, 4);
  const std::vector<double> v = values(*f, x);
  for (int r = 0; r < 4; ++r) EXPECT_NEAR(v[r], x[r] - 0.1 * (r + 1), 1e-15);
  EXPECT_EQ(v[4], x[5]);
  EXPECT_EQ(v[5], x[6]);
  EXPECT_EQ(v[6], x[7]);
  EXPECT_EQ(v[7], x[11]);
  EXPECT_EQ(store.size(), 5u);
  EXPECT_EQ(store[0], 42.0);
  EXPECT_TRUE(tess_test::fd_check(*f, x).ok);

  // Regularisation over flagged columns, row weight 1 / count.
  dmat ref(4, 3), flags(3, 1);
  for (long i = 0; i < 12; ++i) ref(i) = 0.05 * i;
  flags(0) = 1;
  // A flag of 1 + 1e-6 still marks column 2. Column 1 is not flagged.
  flags(2) = 1 + 1e-6;
  mo::psi_func_ptr reg;
  ASSERT_EQ(mo::build_reg_energy(ref, flags, reg), 0);
  const std::vector<double> z = random_x(12, 6);
  double expected = 0;
  // Columns 0 and 2 cover unknowns 0..3 and 8..11. The 0.25 matches a row weight of 1 / 2, for two
  // flagged columns, squared.
  for (long i : {0, 1, 2, 3, 8, 9, 10, 11}) expected += 0.25 * (z[i] - ref(i)) * (z[i] - ref(i));
  EXPECT_NEAR(values(*reg, z)[0], expected, 1e-15);
  EXPECT_TRUE(tess_test::fd_check(*reg, z).ok);
  mo::psi_func_ptr none = reg;
  // With no flags, and again with an empty reference, no term is built and none still points to
  // reg.
  flags(0) = flags(2) = 0;
  tess_test::output_capture cap2;
  mo::build_reg_energy(ref, flags, none);
  mo::build_reg_energy(dmat(4, 0), flags, none);
  EXPECT_EQ(cap2.out(), "-- There is no regularization term.\n-- There is no regularization term.\n");
  EXPECT_EQ(none, reg);
}

TEST(Derivatives, BuiltSmoothnessEnergiesOnASmallGrid)
{
  const auto mesh = planar_grid(2, 1, 0.8, 0.0);
  // A small field of 30 degrees gives nonzero, non-identity transitions for the derivative checks.
  const planar_field pf = make_planar_field(mesh->faces_num, 1.0, 0.6, 30, true, 4);
  base b = classify(*mesh, pf.F);
  dmat hduv, hR, eduv, eR;
  std::vector<size_t> ref_he;
  ASSERT_EQ(mo::build_half_edges_duv(*mesh, b.edge_type, pf.F, hduv), 0);
  ASSERT_EQ(mo::build_half_edges_rot(*mesh, hduv, b.vf_ref, hR), 0);
  ASSERT_EQ(mo::build_edges_duv(*mesh, b.J, b.edge_type, pf.F, eduv, ref_he), 0);
  ASSERT_EQ(mo::build_edges_rot(*mesh, eduv, ref_he, b.vf_ref, eR), 0);
  std::vector<mo::psi_func_ptr> fs(5);
  // w is overwritten by each builder. Only the functions are checked here.
  double w;
  tess_test::output_capture cap;
  mo::build_smooth_func_simple_with_hedge(*mesh, hR, b.edge_type, b.vert_type, 20, fs[0], w);
  mo::build_smooth_func_with_he_SIG10(*mesh, hR, fs[1], w);
  mo::build_smooth_func_simple_with_hedge_simple_weight(*mesh, hR, b.edge_type, b.vert_type, 20, fs[2], w);
  mo::build_smooth_func_simple(*mesh, eR, b.edge_type, b.vert_type, 20, fs[3], w);
  mo::build_smooth_func_SIG10(*mesh, eR, fs[4], w);
  cap.stop();
  for (size_t i = 0; i < fs.size(); ++i) {
    // Each energy gets its own seed, 10 + i.
    const auto r = tess_test::fd_check(*fs[i], random_x(fs[i]->nx(), 10 + i));
    EXPECT_TRUE(r.ok) << "energy " << i << "\n" << r.message;
  }
}

TEST(EdgeTerm, OwnTransitionAndEdgeCoordinates)
{
  // cal_duv: e = (1, 1, 0) in the frame (2, 0, 0), (0, 1, 0) is (0.5, 1).
  dmat e(3, 1), n(3, 1), F(3, 2), duv;
  e(0) = e(1) = 1;
  n(2) = 1;
  F(0, 0) = 2;
  F(1, 1) = 1;
  ASSERT_EQ(mo::cal_duv(e, n, F, duv), 0);
  EXPECT_NEAR(duv(0), 0.5, 1e-15);
  EXPECT_NEAR(duv(1), 1.0, 1e-15);
  dmat up(3, 1), flat(3, 2), keep(2, 1);
  up(2) = 3;
  flat(0, 0) = 1;
  flat(0, 1) = 2;
  keep(0) = 7;
  tess_test::output_capture cap;
  EXPECT_EQ(mo::cal_duv(up, n, F, keep), mo::msc_func_code::edge_along_normal);
  // The frame columns (1, 0, 0) and (2, 0, 0) are parallel, so the frame's determinant is zero.
  EXPECT_EQ(mo::cal_duv(e, n, flat, keep), mo::msc_func_code::singular_frame);
  EXPECT_EQ(cap.err(),
            "-- [ ERROR ] norm is zero about local coordinate of edge.\n-- [ ERROR ] local frame det is zero.\n");
  // On failure, the output matrix keeps its old contents.
  EXPECT_EQ(keep(0), 7.0);

  // Three faces with relabelled copies of one frame; vertex a's psi in face
  // 0's labelling, b's in face 1's: the four rows vanish for e = x_b - x_a.
  for (const field_case& c : FIELDS) {
    SCOPED_TRACE(c.name);
    planar_field pf = make_planar_field(3, c.h1, c.h2, c.degrees, false);
    // Each face's frame is relabelled by its own quarter turn, so vertices a and b are read in
    // different labellings.
    const size_t k[3] = {2, 3, 1};
    const planar_field turned = [&] {
      planar_field t = pf;
      for (size_t f = 0; f < 3; ++f) {
        t.k[f] = k[f];
        // The 2 x 2 quarter rotation mixes the two frame vectors, which are stored in rows 0..2
        // and 3..5.
        const double* Q = tolv::surf_frame::quad_rot[k[f]];
        for (int r = 0; r < 3; ++r) {
          t.F(r, f) = pf.F(r, f) * Q[0] + pf.F(3 + r, f) * Q[1];
          t.F(3 + r, f) = pf.F(r, f) * Q[2] + pf.F(3 + r, f) * Q[3];
        }
      }
      return t;
    }();
    dmat normals(3, 3);
    for (int f = 0; f < 3; ++f) normals(2, f) = 1;
    const double pa[3] = {0.31, -0.2, 0}, pb[3] = {0.85, 0.44, 0};
    dmat edge(3, 1);
    for (int r = 0; r < 3; ++r) edge(r) = pb[r] - pa[r];
    idmat ids(2, 1);
    ids(0) = 0;
    ids(1) = 1;
    std::unique_ptr<mo::msc_smooth_func> term(mo::build_msc_smooth_func(8, ids, edge, turned.F, normals, 2.5));
    ASSERT_TRUE(term);
    EXPECT_EQ(term->weight(), 2.5);
    std::vector<double> x(8);
    double ua[2], ub[2];
    // The exact coordinates of each end come from its own face's labelling.
    turned.param_in(k[0], pa, ua);
    turned.param_in(k[1], pb, ub);
    mo::cal_psi(ua[0], ua[1], x.data());
    mo::cal_psi(ub[0], ub[1], x.data() + 4);
    // The exact psi at both ends zeroes all four rows of the term, including its own transition
    // between the two labellings.
    EXPECT_LE(max_abs(values(*term, x)), 1e-12);
    const auto r = tess_test::fd_check(*term, random_x(8, 12));
    EXPECT_TRUE(r.ok) << r.message;
  }
  // An edge along the normal: no term.
  dmat frames(6, 3), normals(3, 3);
  for (int f = 0; f < 3; ++f) {
    frames(0, f) = 1;
    frames(4, f) = 1;
    normals(2, f) = 1;
  }
  idmat ids(2, 1);
  ids(1) = 1;
  tess_test::output_capture cap2;
  // The edge (0, 0, 3) lies along the normal, so no term is returned.
  EXPECT_EQ(mo::build_msc_smooth_func(8, ids, up, frames, normals, 1.0), nullptr);
  cap2.stop();
}
