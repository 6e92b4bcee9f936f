/*
 * Builds the energy terms of the curl correction as sums of squares of rows over the log-size
 * variables. Each face gives one curl row per frame direction, tying the variables of its three
 * half-edges, weighted by the root of its area and normalised to a mesh of 10000 faces. The other
 * terms tie variables to their first log size, keep each pair's difference, smooth each interior
 * edge against its neighbours, or hold feature pairs at their initial difference. They are made
 * mean squares by mean_square. All builders read the variable map and log sizes laid out per
 * half-edge.
 */
#include "frame/curl_energy.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <map>
#include <unordered_map>

#include "frame/hedge_frame.hpp"
#include "frame/quad_rot.hpp"
#include "frame/surface_jump_type.hpp"
#include "mesh/mesh_types.hpp"
#include "mesh/surface_mesh_tolv.hpp"
#include "tools/solver/func_builders.hpp"

namespace {

// Two half-edges of one pair of variables must ask for log-size differences
// this close.
constexpr double ratio_slack = 1e-8;

}  // namespace

namespace tolv {
namespace morse {

using tolv::mesh::INVALID_ID;
typedef tolv::function::base_qorin_func_opt<double, int> opt;

namespace {

// Variable -> first log size met, walking the half-edges in order (direction
// 0 before 1), in order of first occurrence.
std::vector<std::pair<size_t, double>> first_log_sizes(const idmat& var_index, const dmat& log_sizes)
{
  // Half-edges where either variable is INVALID_ID add nothing; seen maps each variable to its
  // position in out, so only its first log size is kept.
  std::vector<std::pair<size_t, double>> out;
  std::unordered_map<size_t, size_t> seen;
  const long nhe = var_index.cols();
  for (long h = 0; h < nhe; ++h) {
    if (var_index(0, h) == INVALID_ID || var_index(1, h) == INVALID_ID) continue;
    for (long d = 0; d < 2; ++d) {
      const size_t v = var_index(d, h);
      if (seen.emplace(v, out.size()).second) out.emplace_back(v, log_sizes(d, h));
    }
  }
  return out;
}

// out = sumsqr of the rows, each weighted sqrt(1/N), the rows held by value
// in one block (none: the concatenation's error line and an empty function).
template <typename ROW>
void mean_square(std::vector<ROW> rows, func_ptr& out)
{
  // With weight sqrt(1/N) on each row the squared sum is a mean: e.g. N = 4 gives w = 0.5 and each
  // square counts 1/4.
  const double w = std::sqrt(1.0 / static_cast<double>(rows.size()));
  if (rows.empty()) {
    opt::sumsqr(std::make_shared<opt::func_vec>(), out, w);
    return;
  }
  opt::sumsqr(std::make_shared<qorin::math_func::row_block<ROW>>(std::move(rows)), out, w);
}

}  // namespace

int build_curl_free_energy(size_t nvars, const tri_mesh& mesh, const dmat& local_frames, const dmat& deform,
                           const dmat& face_ff, const dmat& hedge_ff, const idmat& var_index, const dmat& unit_grad,
                           func_ptr& out)
{
  const size_t nf = mesh.faces_num;
  std::vector<edge_curl_free_func> rows;
  auto weights = std::make_shared<std::vector<double>>();
  rows.reserve(2 * nf);
  weights->reserve(2 * nf);
  const double* verts = mesh.verts->data();
  // The face's three half-edges are taken in next order, starting from second_corner_hedge.
  for (size_t f = 0; f < nf; ++f) {
    size_t h[3];
    h[0] = second_corner_hedge(mesh, f);
    h[1] = mesh.halfedge_next[h[0]];
    h[2] = mesh.halfedge_next[h[1]];
    const double* F = face_ff.data() + 6 * f;
    const double* L = local_frames.data() + 6 * f;
    const double A = mesh.cal_face_area(f);
    double c2[2] = {0, 0}, M[4] = {0, 0, 0, 0};
    size_t k[3];
    for (int m = 0; m < 3; ++m) {
      // k is how many quarter turns the half-edge frame differs from the face frame; it picks the
      // rotation that maps one onto the other.
      k[m] = tolv::surf_frame::frame_jump(hedge_ff.data() + 6 * h[m], F);
      const double* p = verts + 3 * mesh.halfedge_target[h[m]];
      const double* q = verts + 3 * mesh.halfedge_target[h[m] ^ 1];
      // h ^ 1 is the opposite half-edge, so e runs from the source to the target of h; le is e in
      // the face's local 2D frame.
      const double e[3] = {p[0] - q[0], p[1] - q[1], p[2] - q[2]};
      const double le[2] = {L[0] * e[0] + L[1] * e[1] + L[2] * e[2], L[3] * e[0] + L[4] * e[1] + L[5] * e[2]};
      const double* R = tolv::surf_frame::quad_rot[k[m]];
      const double* G = unit_grad.data() + 4 * h[m];
      // RG = R^T G (2 x 2, column-major).
      double RG[4];
      for (int c = 0; c < 2; ++c)
        for (int r = 0; r < 2; ++r) RG[r + 2 * c] = R[2 * r] * G[2 * c] + R[2 * r + 1] * G[2 * c + 1];
      c2[0] += RG[0] * le[0] + RG[2] * le[1];
      c2[1] += RG[1] * le[0] + RG[3] * le[1];
      for (int i = 0; i < 4; ++i) M[i] += RG[i];
    }
    // c2 is the circulation term summed over the three edges and divided by the area, as in the
    // curl's discrete definition.
    c2[0] /= A;
    c2[1] /= A;
    // K = 2 D quad_rot[1] M^T / 3, products taken left to right.
    const double* D = deform.data() + 4 * f;
    const double* Q = tolv::surf_frame::quad_rot[1];
    double DQ[4], K[4];
    for (int c = 0; c < 2; ++c)
      for (int r = 0; r < 2; ++r) DQ[r + 2 * c] = 2.0 * (D[r] * Q[2 * c] + D[r + 2] * Q[2 * c + 1]);
    for (int c = 0; c < 2; ++c)
      for (int r = 0; r < 2; ++r) K[r + 2 * c] = (DQ[r] * M[c] + DQ[r + 2] * M[c + 2]) / 3.0;
    for (int d = 0; d < 2; ++d) {
      size_t w[3];
      // An odd jump swaps the two frame directions, so direction d of the face uses the other
      // variable of that half-edge.
      for (int m = 0; m < 3; ++m) w[m] = var_index(k[m] % 2 == 0 ? d : 1 - d, h[m]);
      // Column d of K gives the coefficients of this direction's row; c2[d] is its constant.
      rows.emplace_back(nvars, w[0], w[1], w[2], K[2 * d], K[1 + 2 * d], c2[d]);
      weights->push_back(std::sqrt(A));
    }
  }
  if (rows.empty()) {
    std::cerr << "-- there is no curl free funcs." << std::endl;
    return curl_energy_code::no_curl_rows;
  }
  // Weights are divided by sqrt(nf / 10000), so the squared sum is scaled by 10000 / nf: e.g. nf =
  // 40000 halves every weight and quarters the term.
  const double scale = std::sqrt(static_cast<double>(nf) / 10000.0);
  for (double& w : *weights) w /= scale;
  opt::sumsqr(std::make_shared<qorin::math_func::row_block<edge_curl_free_func>>(std::move(rows)), weights, out);
  return 0;
}

int build_size_reg_energy(size_t nvars, const idmat& var_index, const dmat& log_sizes, func_ptr& out)
{
  std::vector<tolv::function::fix_func> rows;
  const std::vector<std::pair<size_t, double>> firsts = first_log_sizes(var_index, log_sizes);
  rows.reserve(firsts.size());
  // One row per variable, pulling it to its first log size with weight 1.
  for (const auto& [v, s] : firsts) rows.emplace_back(nvars, v, s, 1.0);
  mean_square(std::move(rows), out);
  return 0;
}

int build_aniso_energy(size_t nvars, const idmat& var_index, const dmat& log_sizes, func_ptr& out)
{
  // Each pair must be ordered, i <= j, and every half-edge sharing a pair must ask for the same
  // difference within ratio_slack; the map keeps one row per pair.
  if (var_index.cols() != log_sizes.cols()) return curl_energy_code::aniso_inputs;
  std::map<std::pair<size_t, size_t>, double> pairs;
  for (long h = 0; h < var_index.cols(); ++h) {
    const size_t i = var_index(0, h), j = var_index(1, h);
    if (i == INVALID_ID || j == INVALID_ID) continue;
    if (i > j) return curl_energy_code::aniso_inputs;
    const double diff = log_sizes(0, h) - log_sizes(1, h);
    const auto found = pairs.emplace(std::make_pair(i, j), diff);
    if (!found.second && std::fabs(found.first->second - diff) > ratio_slack) return curl_energy_code::aniso_inputs;
  }
  std::vector<aniso_func> rows;
  rows.reserve(pairs.size());
  for (const auto& [ij, c] : pairs) rows.emplace_back(nvars, ij.first, ij.second, c);
  mean_square(std::move(rows), out);
  return 0;
}

int build_edge_lap_energy(size_t nvars, const tri_mesh& mesh, const std::vector<char>& edge_types,
                          const idmat& var_index, const dmat& hedge_ff, func_ptr& out)
{
  std::vector<edge_lap_func> rows;
  // Two rows for each edge that is neither boundary nor feature.
  rows.reserve(2 * static_cast<size_t>(std::count_if(edge_types.begin(), edge_types.end(),
                                                     [](char t) { return t != 'b' && t != 'f'; })));
  for (size_t e = 0; e < mesh.edges_num; ++e) {
    if (edge_types[e] == 'b' || edge_types[e] == 'f') continue;
    size_t q[4], k[4];
    for (size_t s = 0; s < 2; ++s) {
      const size_t h = 2 * e + s;
      // For each side of the edge, the other two half-edges of that face are its neighbours, with
      // jumps measured against the edge's own frame.
      const size_t t1 = mesh.halfedge_next[h], t2 = mesh.halfedge_next[t1];
      q[2 * s] = t1;
      q[2 * s + 1] = t2;
      for (size_t m = 2 * s; m < 2 * s + 2; ++m)
        k[m] = tolv::surf_frame::frame_jump(hedge_ff.data() + 6 * q[m], hedge_ff.data() + 6 * h);
    }
    // Both half-edges of an edge must share their direction-0 variable, since one row per
    // direction stands for the whole edge.
    if (var_index(0, 2 * e + 1) != var_index(0, 2 * e)) return curl_energy_code::lap_variables;
    for (long d = 0; d < 2; ++d) {
      size_t w[4];
      for (int m = 0; m < 4; ++m) w[m] = var_index(k[m] % 2 == 0 ? d : 1 - d, q[m]);
      rows.emplace_back(nvars, var_index(d, 2 * e), w);
    }
  }
  // With no rows out is left unset, and the caller then leaves the term out.
  if (rows.empty()) return 0;
  mean_square(std::move(rows), out);
  return 0;
}

int build_hard_ratio_energy(size_t nvars, const std::vector<std::pair<size_t, size_t>>& pairs, const idmat& var_index,
                            const dmat& log_sizes, func_ptr& out)
{
  if (pairs.empty()) {
    std::cout << "-- There is no fl constraints." << std::endl;
    return 0;
  }
  if (log_sizes.size() != var_index.size()) return curl_energy_code::ratio_inputs;
  std::unordered_map<size_t, double> value;
  for (long j = 0; j < var_index.size(); ++j)
    if (var_index(j) != INVALID_ID) value.emplace(var_index(j), log_sizes(j));
  std::vector<aniso_func> rows;
  rows.reserve(pairs.size());
  for (const auto& [p, q] : pairs) {
    const auto a = value.find(p), b = value.find(q);
    if (a == value.end() || b == value.end()) return curl_energy_code::ratio_inputs;
    // The target difference is the initial one, so the start point already meets every ratio row.
    rows.emplace_back(nvars, p, q, a->second - b->second);
  }
  mean_square(std::move(rows), out);
  return 0;
}

int build_box_control_funcs(size_t nvars, const idmat& var_index, const dmat& log_sizes, double lower_ratio,
                            double upper_ratio, func_ptr& out)
{
  auto rows = std::make_shared<opt::func_vec>();
  for (const auto& [v, s] : first_log_sizes(var_index, log_sizes)) {
    // Two rows per variable around its first log size s, at s + log(upper_ratio) with factor -1
    // and at s + log(lower_ratio) with factor 1; ratios 0.5 and 2 put them near s - 0.693 and s +
    // 0.693.
    rows->emplace_back(tolv::function::func_set::fix(nvars, v, s + std::log(upper_ratio), -1.0));
    rows->emplace_back(tolv::function::func_set::fix(nvars, v, s + std::log(lower_ratio), 1.0));
  }
  // The rows are concatenated, not squared, so each stays a separate row.
  opt::cat(rows, out);
  return 0;
}

}  // namespace morse
}  // namespace tolv
