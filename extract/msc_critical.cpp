// Vertex classification of the Morse-Smale extractor, the lifting of the
// extrema along marked lines and the perturbations that separate equal
// neighbour values.
#include <algorithm>
#include <cmath>
#include <set>
#include <iostream>
#include <unordered_map>

#include "extract/extract_MSC.hpp"
#include "mesh/surface_mesh_tolv.hpp"
#include "matrix/tolerances.hpp"

namespace {

// The step by which equal values are nudged apart, times a running count.
constexpr double value_nudge = 1e-13;

}  // namespace

namespace tolv {
namespace morse {

using tolv::mesh::BOUNDARY_FLAG;
using tolv::mesh::INVALID_ID;
using tolv::mesh::ISOLATE_FLAG;

namespace {

// The vertices of a hash set in its iteration order get first step,
// (first + 1) step, ... added.
void separate_in_set_order(const std::unordered_set<size_t>& verts, double step, std::vector<double>& values,
                           size_t first = 0)
{
  size_t k = first;
  for (size_t v : verts) values[v] += double(k++) * step;
}

}  // namespace

int msc_ext::cal_type(size_t v, const std::vector<size_t>& ring, std::vector<char>& signs) const
{
  signs.resize(ring.size());
  const double x = values[v];
  for (size_t i = 0; i < ring.size(); ++i) {
    const double w = values[ring[i]];
    signs[i] = w < x - eps ? '-' : (w > x + eps ? '+' : '0');
  }
  return 0;
}

int msc_ext::cal_type(size_t v, std::vector<char>& signs) const
{
  std::vector<size_t> ring;
  ring_halfedges(v, ring);
  for (size_t& h : ring) h = target(h);
  return cal_type(v, ring, signs);
}

size_t msc_ext::change_number(const std::vector<char>& signs)
{
  const size_t n = signs.size();
  if (n < 2) return 0;
  size_t changes = signs[0] != signs[n - 1] ? 1 : 0;
  for (size_t i = 1; i < n; ++i)
    if (signs[i - 1] != signs[i]) ++changes;
  return changes;
}

size_t msc_ext::change_number(size_t v) const
{
  std::vector<char> signs;
  cal_type(v, signs);
  return change_number(signs);
}

int msc_ext::get_scalar_direction(size_t h) const
{
  const double s = values[source(h)], t = values[target(h)];
  if (t - eps > s) return 1;
  if (s > t + eps) return -1;
  std::cout << "-- [ ERROR ] the equal case should be not happened after disturbance." << std::endl;
  return 0;
}

// A marked neighbour with the value of i (left by the separation above when
// the values are too large for its steps, along extra pairs, or made by a
// lifting to exactly the value of a neighbour) leaves i's place along its
// lines undecided. The tie is broken as if every value carried its vertex id
// as a last digit: the larger id of the pair moves up by the least step that
// makes it higher, so the order of all other pairs stays. The signs of the
// ring are then taken again. False when a tie remains (a value that is not a
// number).
bool msc_ext::untie_marked_ring(size_t i, const std::vector<size_t>& ring, std::vector<char>& signs)
{
  for (size_t round = 0; round <= ring.size(); ++round) {
    cal_type(i, ring, signs);
    size_t tied = ring.size();
    for (size_t k = 0; k < ring.size() && tied == ring.size(); ++k)
      if (vert_mark[ring[k]] != '0' && signs[k] == '0') tied = k;
    if (tied == ring.size()) return true;
    double& up = values[std::max(i, ring[tied])];
    if (!std::isfinite(up)) return false;
    up = std::max(std::nextafter(up, HUGE_VAL), up + 2 * eps);
  }
  return false;
}

int msc_ext::check_boundary_and_fix()
{
  const size_t nv = mesh.verts_num;
  std::vector<char> edge_mark(mesh.edges_num, '0');
  std::unordered_set<size_t> equal;
  auto note_equal = [&](size_t a, size_t b) {
    if (std::fabs(values[a] - values[b]) < eps) {
      equal.insert(a);
      equal.insert(b);
    }
  };
  for (size_t i = 0; i + 1 < feature_pairs.size(); i += 2) {
    const size_t a = feature_pairs[i], b = feature_pairs[i + 1];
    const size_t e = mesh.adj_verts_edge(a, b);
    if (e != INVALID_ID) edge_mark[e] = 'f';
    note_equal(a, b);
  }
  for (size_t h = 0; h < mesh.halfedges_num; ++h) {
    if (mesh.halfedge_face[h] != INVALID_ID) continue;
    edge_mark[h >> 1] = 'b';
    note_equal(target(h), target(h ^ 1));
  }
  // The lifting below compares a line vertex with all its marked neighbours,
  // also those across an inner edge (a feature line meeting the boundary at a
  // diagonal, two lines one edge apart): separate those equal values too.
  std::vector<char> on_line(nv, 0);
  for (size_t e = 0; e < mesh.edges_num; ++e)
    if (edge_mark[e] != '0') on_line[target(2 * e)] = on_line[target(2 * e + 1)] = 1;
  for (size_t e = 0; e < mesh.edges_num; ++e)
    if (edge_mark[e] == '0' && on_line[target(2 * e)] && on_line[target(2 * e + 1)])
      note_equal(target(2 * e), target(2 * e + 1));
  separate_in_set_order(equal, tolv::round_off_tolerance, values);

  // Extrema along the marked lines become forced maxima and minima.
  std::unordered_map<size_t, char> lifted;
  std::vector<size_t> ring;
  std::vector<char> signs, kept;
  for (size_t i = 0; i < nv; ++i) {
    if ((mesh.vert_flag[i] & ISOLATE_FLAG) || vert_mark[i] == '0') continue;
    ring_halfedges(i, ring);
    for (size_t& h : ring) h = target(h);
    if (!untie_marked_ring(i, ring, signs)) {
      std::cerr << "-- [ ERROR ] the singular region's scalar is not a finite number at vertex " << i
                << " or its marked neighbours." << std::endl;
      return msc_code::failed;
    }
    kept.clear();
    for (size_t k = 0; k < ring.size(); ++k)
      if (vert_mark[ring[k]] != '0') kept.push_back(signs[k]);
    if (kept.empty() || change_number(kept) != 0) continue;
    if (kept[0] == '+') {
      values[i] = -extreme_value;
      lifted[i] = '-';
    } else {
      values[i] = extreme_value;
      lifted[i] = '+';
    }
  }

  // Neighbouring lifted extrema of one kind become one quad vertex.
  for (size_t e = 0; e < mesh.edges_num; ++e) {
    const size_t a = target(2 * e), b = target(2 * e + 1);
    if (vert_mark[a] == '0' || vert_mark[b] == '0') continue;
    const auto la = lifted.find(a), lb = lifted.find(b);
    if (la == lifted.end() || lb == lifted.end() || la->second != lb->second) continue;
    if (vert_mark[a] == 'c' && vert_mark[b] == 'c') {
      std::cerr << "-- [ ERROR ] this case should be not happened. "
                << "Because there is no edge connneting two corners in preconditions." << std::endl;
      return msc_code::failed;
    }
    if (edge_mark[e] == '0') {
      std::cerr << "-- [ ERROR ] two feature/boundary verts connect by inner edges." << std::endl;
      return msc_code::failed;
    }
    const size_t P = vert_mark[a] == 'c' ? a : b;
    const size_t Q = P == a ? b : a;
    const size_t rp = merge_set.find(P), rq = merge_set.find(Q);
    if (rp != rq) merge_set.parent[rq] = rp;
    const size_t r = merge_set.find(P);
    values[P] = la->second == '+' ? values[r] + 0.1 : values[r] - 0.1;
  }
  return 0;
}

int get_equal_cc_edges(const tolv::tri_mesh& mesh, const std::vector<double>& values, vert_pair_set& pairs, double tol)
{
  pairs.clear();
  for (size_t v = 0; v < mesh.verts_num; ++v) {
    if (mesh.vert_flag[v] & ISOLATE_FLAG) continue;
    const size_t start = mesh.vert_halfedge[v];
    size_t h = start;
    for (size_t steps = 0; steps < mesh.halfedges_num; ++steps) {
      const size_t w = mesh.halfedge_target[h];
      if (std::fabs(values[w] - values[v]) <= tol) {
        pairs.emplace(std::min(v, w), std::max(v, w));
        break;
      }
      h = mesh.halfedge_prev[h] ^ 1;
      if (h == start) break;
    }
  }
  return 0;
}

int msc_ext::check_equal_cc(vert_pair_set& pairs) const
{
  pairs.clear();
  std::vector<size_t> ring;
  std::vector<char> signs;
  for (size_t v = 0; v < mesh.verts_num; ++v) {
    if (mesh.vert_flag[v] & ISOLATE_FLAG) continue;
    ring_halfedges(v, ring);
    for (size_t& h : ring) h = target(h);
    cal_type(v, ring, signs);
    for (size_t k = 0; k < ring.size(); ++k)
      if (signs[k] == '0') {
        pairs.emplace(std::min(v, ring[k]), std::max(v, ring[k]));
        break;
      }
  }
  if (!pairs.empty()) std::cout << "-- [ WARNING ] equal cc pairs number: " << pairs.size() << std::endl;
  return 0;
}

int msc_ext::disturb_cc()
{
  vert_pair_set pairs;
  check_equal_cc(pairs);
  if (pairs.empty()) return 0;
  std::unordered_set<size_t> inner;
  for (const auto& p : pairs) {
    if (!(mesh.vert_flag[p.first] & BOUNDARY_FLAG)) inner.insert(p.first);
    if (!(mesh.vert_flag[p.second] & BOUNDARY_FLAG)) inner.insert(p.second);
  }
  // Every inner vertex of a pair moves: one whose partner is a boundary
  // vertex (which keeps its value) is not separated by standing still.
  separate_in_set_order(inner, tolv::round_off_tolerance, values, 1);
  check_equal_cc(pairs);
  if (pairs.empty()) return 0;
  // Two boundary vertices left equal (where the parameterisation flattened
  // a jagged boundary): the later of each pair moves by a few units in the
  // last place.
  std::set<size_t> later;
  for (const auto& p : pairs) later.insert(p.second);
  size_t k = 1;
  for (size_t v : later)
    values[v] += double(k++) * std::max(tolv::round_off_tolerance, std::fabs(values[v]) * tolv::round_off_tolerance);
  check_equal_cc(pairs);
  return pairs.empty() ? 0 : 1;
}

int msc_ext::set_flag()
{
  const size_t nv = mesh.verts_num;
  crit_type.assign(nv, 'r');
  std::vector<char> signs;
  for (size_t v = 0; v < nv; ++v) {
    if (mesh.vert_flag[v] & ISOLATE_FLAG) continue;
    cal_type(v, signs);
    const size_t c = change_number(signs);
    if (c > 2) {
      crit_type[v] = 's';
      saddles.push_back(v);
    } else if (c == 0 && !signs.empty()) {
      if (signs[0] == '-')
        crit_type[v] = '+';
      else if (signs[0] == '+')
        crit_type[v] = '-';
    }
  }
  for (size_t i = 0; i < saddles.size(); ++i) saddle_index.emplace(saddles[i], i);
  return 0;
}

int perturbate_cc(const tolv::tri_mesh& mesh, const std::unordered_set<size_t>& fixed, std::vector<double>& values)
{
  vert_pair_set pairs;
  get_equal_cc_edges(mesh, values, pairs, equal_value_tolerance);
  if (pairs.empty()) return 0;
  std::unordered_set<size_t> inner;
  for (const auto& p : pairs) {
    const bool fa = fixed.count(p.first) != 0, fb = fixed.count(p.second) != 0;
    if (!fa) inner.insert(p.first);
    if (!fb) inner.insert(p.second);
    if (fa && fb) {
      std::cerr << "-- [ ERROR ] find one edge with equal cc, "
                << "but with two corners or fixed verts. edge: " << p.first << ", " << p.second << std::endl;
      return msc_code::perturbation;
    }
  }
  std::cout << "-- there is " << inner.size() << " inner vert needed to be disturbance." << std::endl;
  size_t k = 0;
  for (size_t v : inner) {
    const double x = values[v];
    if (std::isnan(x)) {
      ++k;
      continue;
    }
    for (int rep = 0; rep < 5; ++rep) {
      values[v] += double(k) * value_nudge;
      ++k;
      if (values[v] != x) break;
    }
    ++k;
  }
  std::cout << "-- finish disturbance." << std::endl;
  get_equal_cc_edges(mesh, values, pairs, tolv::round_off_tolerance);
  return pairs.empty() ? 0 : 1;
}

}  // namespace morse
}  // namespace tolv
