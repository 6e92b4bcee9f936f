// Terms of the half-edge curl correction: the residual classes, the curl
// term's geometry and weights, and the regularisation, anisotropy,
// Laplacian, feature ratio and band builders.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>

#include "frame/curl_energy.hpp"
#include "frame/face_curl_correct.hpp"
#include "frame/hedge_frame.hpp"
#include "geometry/mesh_calculate.hpp"
#include "tests/frame/frame_fixtures.hpp"
#include "tests/frame/frame_test_io.hpp"
#include "tools/solver/get_qorinfunc_csc.hpp"

using namespace frame_test;
namespace cc = tolv::morse;
using tolv::mesh::INVALID_ID;

namespace {

// Returns the first row of the function at x, or NaN when no rows come back, so a failed
// evaluation fails the caller's comparison instead of reading past an empty vector.
double value_at(const cc::func_ptr& f, const std::vector<double>& x)
{
  std::vector<double> F;
  EXPECT_EQ(tolv::get_qorinfunc_val(*f, x, F), 0);
  return F.empty() ? std::nan("") : F[0];
}

// Jacobian entries of a one-row function at x, repeated variables merged.
std::map<int, double> jacobian_at(const cc::func_ptr& f, const std::vector<double>& x)
{
  std::vector<int> ptr, idx;
  std::vector<double> val;
  run([&] { return tolv::get_qorinfunc_gra_csc(*f, x, ptr, idx, val); });
  std::map<int, double> out;
  // A one-row function's gradient comes back in CSC form with one entry per occurrence of a
  // variable. Summing by variable merges repeats: in the case "curl with j = i", variable 0 gets 5
  // and -2, which merge to the expected 3.
  for (size_t p = 0; p < idx.size(); ++p) out[idx[p]] += val[p];
  return out;
}

// Everything the curl term needs, from a face field on a mesh.
struct curl_inputs {
  // L comes from define_face_local_crossframe, D from cal_deform_mat, H and index from
  // trans_face_ff_to_hedge, and G and S from trans_edge_ff_to_grad_and_size. nvars is one past the
  // largest valid variable number.
  dmat L, D, H, G, S;
  imat index;
  size_t nvars = 0;
};

curl_inputs curl_inputs_of(const tri_mesh& mesh, const dmat& F)
{
  curl_inputs in;
  std::vector<std::pair<size_t, size_t>> pairs;
  // An edge is typed 'b' when either of its two half-edges has no face, and 'o' otherwise. No edge
  // is a feature here.
  std::vector<char> types(mesh.edges_num, 'o');
  for (size_t e = 0; e < mesh.edges_num; ++e)
    if (mesh.halfedge_face[2 * e] == INVALID_ID || mesh.halfedge_face[2 * e + 1] == INVALID_ID) types[e] = 'b';
  run([&] { return cc::trans_face_ff_to_hedge(mesh, types, F, in.H, in.index, pairs); });
  EXPECT_EQ(tolv::mesh::define_face_local_crossframe(mesh, in.L), 0);
  EXPECT_EQ(cc::cal_deform_mat(mesh, in.L, in.D), 0);
  // This step must follow the two above, because it reads the half-edge frames H and the local
  // frames L.
  EXPECT_EQ(cc::trans_edge_ff_to_grad_and_size(mesh, in.H, in.L, in.G, in.S), 0);
  // INVALID_ID entries are skipped. nvars stays 0 when every entry is invalid.
  for (size_t v : in.index)
    if (v != INVALID_ID) in.nvars = std::max(in.nvars, v + 1);
  return in;
}

cc::func_ptr curl_term(const tri_mesh& mesh, const dmat& F, const curl_inputs& in)
{
  cc::func_ptr out;
  EXPECT_EQ(cc::build_curl_free_energy(in.nvars, mesh, in.L, in.D, F, in.H, in.index, in.G, out), 0);
  return out;
}

// x of every variable: g_d . m + bend m_x m_y at the midpoint m of its
// half-edge, for direction d.
std::vector<double> linear_sizes(const tri_mesh& mesh, const imat& index, const double g[2][2], double bend = 0.0)
{
  // Half-edges without variables leave their entries at 0.
  std::vector<double> x(static_cast<size_t>(index.size()), 0.0);
  for (size_t h = 0; h < mesh.halfedges_num; ++h) {
    if (index(0, h) == INVALID_ID) continue;
    // h ^ 1 is the other half of the same edge, so a and b are the edge's two end vertices. Both
    // halves share one midpoint and therefore write equal values to any variable they share.
    const size_t a = mesh.halfedge_target[h], b = mesh.halfedge_target[h ^ 1];
    const double mx = 0.5 * ((*mesh.verts)(0, a) + (*mesh.verts)(0, b));
    const double my = 0.5 * ((*mesh.verts)(1, a) + (*mesh.verts)(1, b));
    // For example, g_d = (0.3, -0.2) at midpoint (1, 0.5) with bend 0 gives 0.3 - 0.1 = 0.2.
    for (int d = 0; d < 2; ++d) x[index(d, h)] = g[d][0] * mx + g[d][1] * my + bend * mx * my;
  }
  return x;
}

}  // namespace

TEST(CurlEnergy, ResidualValuesAndJacobians)
{
  // q4 lists variable 0, which is also i, so the Laplacian's Jacobian merges i's own 1 with its
  // neighbour share of -0.25 into 0.75.
  const size_t q4[4] = {1, 2, 0, 3}, q3[3] = {1, 2, 3};
  const struct {
    const char* label;
    cc::func_ptr f;
    std::vector<double> x;
    double value;
    std::map<int, double> jacobian;
  } cases[] = {
      {"curl",
       std::make_shared<cc::edge_curl_free_func>(3, 0, 1, 2, 2.0, 3.0, 1.0),
       {1, 0, 0},
       4.0,
       {{0, 5.0}, {1, -2.0}, {2, -3.0}}},
      {"curl with j = i",
       std::make_shared<cc::edge_curl_free_func>(3, 0, 0, 2, 2.0, 3.0, 1.0),
       {1, 0, 0},
       2.0,
       {{0, 3.0}, {2, -3.0}}},
      {"curl of two variables",
       std::make_shared<cc::curl_free_func2>(3, 0, 2, 2.0, 1.0),
       {1, 0, 0.25},
       0.5,
       {{0, 2.0}, {2, -2.0}}},
      {"anisotropy", std::make_shared<cc::aniso_func>(3, 1, 2, 0.3), {0, 1, 0.5}, 0.2, {{1, 1.0}, {2, -1.0}}},
      {"edge Laplacian with i among its neighbours",
       std::make_shared<cc::edge_lap_func>(5, 0, q4),
       {1, 2, 3, 4, 5},
       -1.5,
       {{0, 0.75}, {1, -0.25}, {2, -0.25}, {3, -0.25}}},
      {"face Laplacian",
       std::make_shared<cc::lap_size_func>(4, 0, q3),
       {3, 0, 3, 9},
       -1.0,
       {{0, 1.0}, {1, -1.0 / 3}, {2, -1.0 / 3}, {3, -1.0 / 3}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.f->nf(), 1u);
    EXPECT_NEAR(value_at(c.f, c.x), c.value, 1e-15);
    const auto J = jacobian_at(c.f, c.x);
    ASSERT_EQ(J.size(), c.jacobian.size());
    for (const auto& [v, d] : c.jacobian) EXPECT_NEAR(J.at(v), d, 1e-15) << v;
  }
  // nnz counts the function's entries before repeats are merged. The Laplacian reports 5, which is
  // i plus its four listed neighbours, although variable 0 appears twice.
  EXPECT_EQ(cc::edge_curl_free_func(3, 0, 1, 2, 1, 1, 0).nnz(1), 3u);
  EXPECT_EQ(cc::aniso_func(3, 0, 1, 0).nnz(2), 0u);
  EXPECT_EQ(cc::edge_lap_func(5, 0, q4).nnz(1), 5u);
}

// Log sizes linear in position over a constant orthonormal field: each
// face's two residuals are the rotated gradient of the log sizes, so with
// weights area * 10000 / nf the energy is 10000 * area * |g|^2 whatever the
// number of faces, and 0 for constant log sizes.
TEST(CurlEnergy, CurlTermOfLinearLogSizes)
{
  for (const size_t n : {3, 6}) {
    SCOPED_TRACE(n);
    const auto mesh = planar_grid(n, n);
    dmat F(6, static_cast<long>(mesh->faces_num));
    // Every face gets the same frame, so the field is constant, as the test's premise requires.
    for (size_t f = 0; f < mesh->faces_num; ++f) set_planar_frame(F, f, 30.0);
    const curl_inputs in = curl_inputs_of(*mesh, F);
    const cc::func_ptr curl = curl_term(*mesh, F, in);
    // Both directions share one gradient, so |g|^2 = 0.3^2 + 0.2^2 = 0.13. The same expected value
    // for n = 3 and n = 6 shows the face count drops out.
    const double g[2][2] = {{0.3, -0.2}, {0.3, -0.2}};
    EXPECT_NEAR(value_at(curl, linear_sizes(*mesh, in.index, g)), 10000 * 0.5 * 0.13, 1e-9);
    const double zero[2][2] = {{0, 0}, {0, 0}};
    std::vector<double> x = linear_sizes(*mesh, in.index, zero);
    // Constant log sizes leave every residual at zero.
    for (double& v : x) v = 0.7;
    EXPECT_NEAR(value_at(curl, x), 0.0, 1e-20);
  }
}

// Storing a boundary half-edge's frame turned by a quarter turn (and its two
// log sizes exchanged) describes the same field: the curl and Laplacian
// terms read that half-edge's variables crosswise and keep their values.
TEST(CurlEnergy, OddQuarterTurnsReadTheOtherVariable)
{
  const auto mesh = planar_grid(2, 2);
  dmat F(6, static_cast<long>(mesh->faces_num));
  for (size_t f = 0; f < mesh->faces_num; ++f) set_planar_frame(F, f, 20.0 + 3.0 * f);
  const curl_inputs a = curl_inputs_of(*mesh, F);
  size_t h = 0;
  while (mesh->halfedge_face[h] == INVALID_ID || mesh->halfedge_face[h ^ 1] != INVALID_ID) ++h;
  // b is copied once. Each k relabels from a.H and overwrites only column h, so the k = 3 case
  // does not build on the k = 1 one.
  curl_inputs b = a;
  for (int k : {1, 3}) {
    SCOPED_TRACE(k);
    const std::vector<double> turned = relabel(a.H.data() + 6 * h, size_t(k));
    for (int i = 0; i < 6; ++i) b.H(i, h) = turned[i];
    // Only G and S are rebuilt. b.index keeps a's variable numbers, so the relabelled half-edge
    // still names the same two variables.
    ASSERT_EQ(cc::trans_edge_ff_to_grad_and_size(*mesh, b.H, b.L, b.G, b.S), 0);
    const double g[2][2] = {{0.3, -0.2}, {-0.5, 0.1}};
    const std::vector<double> xa = linear_sizes(*mesh, a.index, g, 0.4);
    std::vector<double> xb = xa;
    // The quarter turn exchanges the two log sizes, so the values of that half-edge's variables
    // are swapped to describe the same field.
    std::swap(xb[a.index(0, h)], xb[a.index(1, h)]);
    EXPECT_NEAR(value_at(curl_term(*mesh, F, b), xb), value_at(curl_term(*mesh, F, a), xa), 1e-9);

    const std::vector<char> types(mesh->edges_num, 'o');
    std::vector<char> edge_types = types;
    for (size_t e = 0; e < mesh->edges_num; ++e)
      if (mesh->halfedge_face[2 * e] == INVALID_ID || mesh->halfedge_face[2 * e + 1] == INVALID_ID) edge_types[e] = 'b';
    cc::func_ptr lap_a, lap_b;
    ASSERT_EQ(cc::build_edge_lap_energy(a.nvars, *mesh, edge_types, a.index, a.H, lap_a), 0);
    ASSERT_EQ(cc::build_edge_lap_energy(b.nvars, *mesh, edge_types, b.index, b.H, lap_b), 0);
    EXPECT_NEAR(value_at(lap_b, xb), value_at(lap_a, xa), 1e-12);
    // The bend term makes the Laplacian nonzero, so the equality above is not merely 0 = 0.
    EXPECT_GT(value_at(lap_a, xa), 1e-6);
  }
}

TEST(CurlEnergy, RegularisationHoldsEachVariableAtItsFirstSize)
{
  imat index(2, 6);
  dmat sizes(2, 6);
  for (long h = 0; h < 5; ++h)
    for (long d = 0; d < 2; ++d) {
      index(d, h) = static_cast<size_t>(2 * h + d);
      sizes(d, h) = 0.1 * static_cast<double>(2 * h + d);
    }
  // Column 5 repeats variables 0 and 1 with other sizes: the first stay.
  index(0, 5) = 0;
  index(1, 5) = 1;
  sizes(0, 5) = 7.0;
  sizes(1, 5) = 8.0;
  cc::func_ptr reg;
  ASSERT_EQ(cc::build_size_reg_energy(10, index, sizes, reg), 0);
  std::vector<double> x(10);
  // Each x is its size plus 1. Had column 5's sizes 7 and 8 replaced the first ones, variables 0
  // and 1 would be off by 6.9 and 7.9, and the energy would be far from 1.
  for (size_t v = 0; v < 10; ++v) x[v] = 0.1 * static_cast<double>(v) + 1.0;
  // Ten rows of weight sqrt(0.1), each off by 1.
  EXPECT_NEAR(value_at(reg, x), 1.0, 1e-12);
}

TEST(CurlEnergy, AnisotropyPairs)
{
  const struct {
    const char* label;
    std::vector<size_t> index;  // 2 x 2, column by column
    std::vector<double> sizes;  // 2 x n
    int code;
  } cases[] = {
      {"equal within 1e-8", {0, 1, 0, 1}, {0.5, 0.2, 0.5 + 5e-9, 0.2}, 0},
      {"differences apart", {0, 1, 0, 1}, {0.5, 0.2, 0.51, 0.2}, 1},
      {"row 0 above row 1", {1, 0, 1, 0}, {0.5, 0.2, 0.5, 0.2}, 1},
      {"column counts differ", {0, 1, 0, 1}, {0.5, 0.2}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    imat index(2, 2);
    for (size_t i = 0; i < 4; ++i) index(i) = c.index[i];
    dmat sizes(2, static_cast<long>(c.sizes.size() / 2));
    for (size_t i = 0; i < c.sizes.size(); ++i) sizes(i) = c.sizes[i];
    cc::func_ptr out;
    ASSERT_EQ(cc::build_aniso_energy(2, index, sizes, out), c.code);
    if (c.code != 0) {
      // On refusal no function is handed back.
      EXPECT_FALSE(out);
      continue;
    }
    // One residual x0 - x1 - 0.3.
    EXPECT_NEAR(value_at(out, {1.3, 1.0}), 0.0, 1e-15);
    EXPECT_NEAR(value_at(out, {2.3, 1.0}), 1.0, 1e-12);
  }
}

TEST(CurlEnergy, LaplacianNeedsOrdinaryEdgesWithSharedVariables)
{
  const auto mesh = planar_grid(1, 1);
  dmat F(6, 2);
  set_planar_frame(F, 0, 0.0);
  set_planar_frame(F, 1, 0.0);
  const curl_inputs in = curl_inputs_of(*mesh, F);
  cc::func_ptr out;
  std::vector<char> types(mesh->edges_num, 'b');
  // The 1 x 1 grid has two faces, and the edge between vertices 0 and 3 is their shared diagonal.
  // With every other edge typed 'b' and the diagonal typed 'f', no ordinary edge remains, so the
  // result is code 0 with no function.
  const size_t diagonal = mesh->adj_verts_edge(0, 3);
  types[diagonal] = 'f';
  EXPECT_EQ(cc::build_edge_lap_energy(in.nvars, *mesh, types, in.index, in.H, out), 0);
  EXPECT_FALSE(out);
  // An ordinary edge whose sides were numbered apart.
  types[diagonal] = 'o';
  imat apart = in.index;
  // The twin half-edge's first variable is moved 100 above the other side's, so the two sides of
  // an ordinary edge no longer share it.
  apart(0, 2 * diagonal + 1) = apart(0, 2 * diagonal) + 100;
  EXPECT_EQ(cc::build_edge_lap_energy(in.nvars, *mesh, types, apart, in.H, out), cc::curl_energy_code::lap_variables);
  EXPECT_FALSE(out);
  EXPECT_EQ(cc::build_edge_lap_energy(in.nvars, *mesh, types, in.index, in.H, out), 0);
  EXPECT_TRUE(out);
}

TEST(CurlEnergy, FeatureRatioPairs)
{
  imat index(2, 2);
  dmat sizes(2, 2);
  for (size_t i = 0; i < 4; ++i) index(i) = i;
  sizes(0) = 0.2;
  sizes(3) = -0.1;
  cc::func_ptr out;
  const run_result none = run([&] { return cc::build_hard_ratio_energy(4, {}, index, sizes, out); });
  EXPECT_EQ(none.code, 0);
  EXPECT_EQ(none.out, "-- There is no fl constraints.\n");
  EXPECT_FALSE(out);
  // Vertex 7 is beyond the 4 variables. In the next line, sizes has one column where index has
  // two. Both inputs are refused with ratio_inputs.
  EXPECT_EQ(cc::build_hard_ratio_energy(4, {{0, 7}}, index, sizes, out), cc::curl_energy_code::ratio_inputs);
  EXPECT_EQ(cc::build_hard_ratio_energy(4, {{0, 3}}, index, dmat(2, 1), out), cc::curl_energy_code::ratio_inputs);
  EXPECT_FALSE(out);
  ASSERT_EQ(cc::build_hard_ratio_energy(4, {{0, 3}}, index, sizes, out), 0);
  // The pair links variable 0 (size 0.2) with variable 3 (size -0.1), whose sizes differ by 0.3.
  // At x0 = 1.3 and x3 = 1.0 the difference is kept. Raising x0 by 0.2 gives 0.04, the square of
  // 0.2.
  EXPECT_NEAR(value_at(out, {1.3, 0, 0, 1.0}), 0.0, 1e-15);
  EXPECT_NEAR(value_at(out, {1.5, 0, 0, 1.0}), 0.04, 1e-15);
}

TEST(CurlEnergy, BandConstraintRows)
{
  imat index(2, 1);
  index(0) = 0;
  index(1) = 1;
  dmat sizes(2, 1);
  sizes(0) = 0.5;
  sizes(1) = -1.0;
  cc::func_ptr band;
  // Bounds 0.5 and 2.0 give two rows per variable, four rows in all.
  ASSERT_EQ(cc::build_box_control_funcs(2, index, sizes, 0.5, 2.0, band), 0);
  ASSERT_EQ(band->nf(), 4u);
  std::vector<double> rows;
  ASSERT_EQ(tolv::get_qorinfunc_val(*band, std::vector<double>{0.5, 0.0}, rows), 0);
  // Variable 0 at its start, variable 1 one above it.
  const double want[4] = {std::log(2.0), -std::log(0.5), std::log(2.0) - 1.0, 1.0 - std::log(0.5)};
  for (int r = 0; r < 4; ++r) EXPECT_NEAR(rows[r], want[r], 1e-15) << r;
}
