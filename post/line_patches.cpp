#include "post/line_patches.hpp"

#include "extract/quad_editor.hpp"
#include "mesh/vec3.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numeric>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tolv {
namespace morse {

namespace {

using ul = std::size_t;
using dmat = pelmora::matrix::matrix<double>;
using idmat = pelmora::matrix::matrix<unsigned long>;

// The rim of a patch turns at a corner where its two sides meet at less
// than this (degrees); straighter, the rim runs on along one side.
constexpr double CORNER_DEGREES = 150.0;
// A re-gridding must raise the patch's smallest scaled Jacobian by this.
constexpr double SJ_RISE = 0.05;
// At most this many grid quads for each quad of the patch.
constexpr std::size_t GROWTH = 2;

struct edge_use {
  ul a, b, q;  // a < b, the quad that runs the edge
  bool operator<(const edge_use& o) const { return std::tie(a, b, q) < std::tie(o.a, o.b, o.q); }
};

ul find_root(std::vector<ul>& up, ul x)
{
  while (up[x] != x) x = up[x] = up[up[x]];
  return x;
}

double distance(const double* p, const double* q)
{
  return std::sqrt((p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) + (p[2] - q[2]) * (p[2] - q[2]));
}

// The mesh with what the patches need of it: the quads round every edge,
// the feature edges, the quads at every vertex and the vertices on the
// boundary.
struct patch_mesh {
  quad_mesh m;
  std::vector<edge_use> edges;     // sorted
  std::vector<char> feature_edge;  // per entry of edges
  std::vector<ul> quads_at;        // count per vertex
  std::vector<char> rim;           // on the mesh boundary
};

patch_mesh load_patch_mesh(const dmat& V, const idmat& Q, const idmat& FL)
{
  patch_mesh pm;
  load_quad_mesh(V, Q, pm.m);
  const quad_mesh& m = pm.m;
  for (ul q = 0; q < m.Q.size(); ++q)
    for (int k = 0; k < 4; ++k) {
      const ul u = m.Q[q][k], w = m.Q[q][(k + 1) % 4];
      pm.edges.push_back({std::min(u, w), std::max(u, w), q});
    }
  std::sort(pm.edges.begin(), pm.edges.end());
  std::vector<std::pair<ul, ul>> lines;
  for (long e = 0; e + 1 < FL.size(); e += 2)
    lines.emplace_back(std::min<ul>(FL(e), FL(e + 1)), std::max<ul>(FL(e), FL(e + 1)));
  std::sort(lines.begin(), lines.end());
  pm.feature_edge.resize(pm.edges.size());
  for (ul i = 0; i < pm.edges.size(); ++i)
    pm.feature_edge[i] = std::binary_search(lines.begin(), lines.end(), std::make_pair(pm.edges[i].a, pm.edges[i].b));
  pm.quads_at.assign(m.nv(), 0);
  for (const quad_ids& f : m.Q)
    for (ul v : f) ++pm.quads_at[v];
  pm.rim.assign(m.nv(), 0);
  for (ul i = 0; i < pm.edges.size();) {
    ul j = i;
    while (j < pm.edges.size() && pm.edges[j].a == pm.edges[i].a && pm.edges[j].b == pm.edges[i].b) ++j;
    if (j - i == 1) pm.rim[pm.edges[i].a] = pm.rim[pm.edges[i].b] = 1;
    i = j;
  }
  return pm;
}

// The patches: quads joined across edges that are neither feature edges nor
// on the boundary, each patch's quads ascending, the patches by their first.
std::vector<std::vector<ul>> find_patches(const patch_mesh& pm)
{
  const ul n = pm.m.Q.size();
  std::vector<ul> up(n);
  std::iota(up.begin(), up.end(), ul(0));
  for (ul i = 0; i + 1 < pm.edges.size(); ++i) {
    const edge_use &x = pm.edges[i], &y = pm.edges[i + 1];
    if (x.a != y.a || x.b != y.b || pm.feature_edge[i]) continue;
    const ul rx = find_root(up, x.q), ry = find_root(up, y.q);
    if (rx != ry) up[std::max(rx, ry)] = std::min(rx, ry);
  }
  std::vector<std::vector<ul>> patches;
  std::vector<ul> index(n, n);
  for (ul q = 0; q < n; ++q) {
    const ul r = find_root(up, q);
    if (index[r] == n) {
      index[r] = patches.size();
      patches.emplace_back();
    }
    patches[index[r]].push_back(q);
  }
  return patches;
}

// Whether v is irregular with c quads round it.
bool irregular(const patch_mesh& pm, ul v, ul c) { return pm.rim[v] ? (c < 1 || c > 2) : c != 4; }

// A patch's rim as one loop in the quads' turn, or empty when the patch is
// no disk with one rim, or holds a feature edge inside.
std::vector<ul> patch_rim(const patch_mesh& pm, const std::vector<ul>& quads)
{
  std::vector<std::pair<ul, ul>> sides;  // directed as their quads run them
  std::vector<std::tuple<ul, ul, ul>> all;
  for (ul q : quads)
    for (int k = 0; k < 4; ++k) {
      const ul u = pm.m.Q[q][k], w = pm.m.Q[q][(k + 1) % 4];
      all.emplace_back(std::min(u, w), std::max(u, w), u);
    }
  std::sort(all.begin(), all.end());
  std::vector<ul> verts;
  std::size_t edge_count = 0;
  for (ul i = 0; i < all.size();) {
    ul j = i;
    while (j < all.size() && std::get<0>(all[j]) == std::get<0>(all[i]) && std::get<1>(all[j]) == std::get<1>(all[i]))
      ++j;
    const ul a = std::get<0>(all[i]), b = std::get<1>(all[i]);
    if (j - i == 1) {
      const ul from = std::get<2>(all[i]);
      sides.emplace_back(from, from == a ? b : a);
    } else if (j - i > 2) {
      return {};
    } else {
      auto it = std::lower_bound(pm.edges.begin(), pm.edges.end(), edge_use{a, b, 0});
      if (pm.feature_edge[static_cast<ul>(it - pm.edges.begin())]) return {};
    }
    ++edge_count;
    verts.push_back(a);
    verts.push_back(b);
    i = j;
  }
  std::sort(verts.begin(), verts.end());
  verts.erase(std::unique(verts.begin(), verts.end()), verts.end());
  // A disk: V - E + F = 1, and one loop through all rim sides.
  if (static_cast<long>(verts.size()) - static_cast<long>(edge_count) + static_cast<long>(quads.size()) != 1) return {};
  std::sort(sides.begin(), sides.end());
  for (ul i = 0; i + 1 < sides.size(); ++i)
    if (sides[i].first == sides[i + 1].first) return {};
  std::vector<ul> loop{sides.empty() ? 0 : sides.front().first};
  for (ul step = 0; step < sides.size(); ++step) {
    auto it = std::lower_bound(sides.begin(), sides.end(), std::make_pair(loop.back(), ul(0)));
    if (it == sides.end() || it->first != loop.back()) return {};
    loop.push_back(it->second);
  }
  if (sides.empty() || loop.back() != loop.front()) return {};
  loop.pop_back();
  std::vector<ul> sorted_loop = loop;
  std::sort(sorted_loop.begin(), sorted_loop.end());
  if (std::adjacent_find(sorted_loop.begin(), sorted_loop.end()) != sorted_loop.end()) return {};
  return loop;
}

// The grid a patch would become: its inner vertices' places and its quads,
// the rim vertices by their ids and the inner ones numbered on from the
// mesh's vertex count.
struct grid_plan {
  std::vector<double> inner;  // 3 per inner vertex
  std::vector<quad_ids> quads;
};

// The grid of a patch of `count` quads with the rim loop: false unless the
// loop turns at four corners, opposite sides have as many edges and the grid
// has at most GROWTH times the quads. Its inner vertices lie on the
// transfinite (Coons) patch of the four sides, put onto the surface.
bool plan_grid(const patch_mesh& pm, const std::vector<ul>& loop, std::size_t count, const surface_projector& surface,
               grid_plan& plan)
{
  const ul n = loop.size();
  const double* P = pm.m.P.data();
  std::vector<ul> corners;
  for (ul i = 0; i < n; ++i) {
    const double *p = P + 3 * loop[(i + n - 1) % n], *v = P + 3 * loop[i], *x = P + 3 * loop[(i + 1) % n];
    const double a = distance(p, v), b = distance(x, v);
    if (!(a > 0 && b > 0)) return false;
    double dot = 0;
    for (int r = 0; r < 3; ++r) dot += (p[r] - v[r]) * (x[r] - v[r]);
    if (dot / (a * b) > std::cos(CORNER_DEGREES * tolv::pi / 180.0)) corners.push_back(i);
  }
  if (corners.size() != 4) return false;
  ul len[4];
  for (int s = 0; s < 4; ++s) len[s] = (corners[(s + 1) % 4] + n - corners[s]) % n;
  if (len[0] != len[2] || len[1] != len[3] || len[0] == 0 || len[1] == 0) return false;
  const ul a = len[0], b = len[1];
  if (a * b > GROWTH * count) return false;
  // g(i, j), i along side 0 (j = 0) and back along side 2 (j = b).
  auto rim_at = [&](ul i, ul j) -> ul {
    const ul c = corners[0];
    if (j == 0) return loop[(c + i) % n];
    if (i == a) return loop[(c + a + j) % n];
    if (j == b) return loop[(c + a + b + (a - i)) % n];
    return loop[(c + 2 * a + b + (b - j)) % n];
  };
  // Arc-length parameters along the four sides.
  auto arc = [&](bool along_i, ul fixed, std::vector<double>& t) {
    const ul m = along_i ? a : b;
    t.assign(m + 1, 0.0);
    for (ul k = 1; k <= m; ++k) {
      const ul u = along_i ? rim_at(k - 1, fixed) : rim_at(fixed, k - 1),
               w = along_i ? rim_at(k, fixed) : rim_at(fixed, k);
      t[k] = t[k - 1] + distance(P + 3 * u, P + 3 * w);
    }
    for (double& x : t) x /= t[m];
  };
  std::vector<double> bottom, top, left, right;
  arc(true, 0, bottom);
  arc(true, b, top);
  arc(false, 0, left);
  arc(false, a, right);
  const ul first = pm.m.nv();
  auto id = [&](ul i, ul j) -> ul {
    if (i == 0 || j == 0 || i == a || j == b) return rim_at(i, j);
    return first + (i - 1) * (b - 1) + (j - 1);
  };
  plan.inner.clear();
  plan.quads.clear();
  auto at = [&](ul i, ul j, int r) { return P[3 * rim_at(i, j) + r]; };
  for (ul i = 1; i < a; ++i)
    for (ul j = 1; j < b; ++j) {
      const double u = 0.5 * (bottom[i] + top[i]), v = 0.5 * (left[j] + right[j]);
      double x[3], y[3];
      for (int r = 0; r < 3; ++r)
        x[r] = (1 - v) * at(i, 0, r) + v * at(i, b, r) + (1 - u) * at(0, j, r) + u * at(a, j, r) -
               ((1 - u) * (1 - v) * at(0, 0, r) + u * (1 - v) * at(a, 0, r) + (1 - u) * v * at(0, b, r) +
                u * v * at(a, b, r));
      surface.project(x, y);
      plan.inner.insert(plan.inner.end(), y, y + 3);
    }
  for (ul i = 0; i < a; ++i)
    for (ul j = 0; j < b; ++j) plan.quads.push_back({id(i, j), id(i + 1, j), id(i + 1, j + 1), id(i, j + 1)});
  return true;
}

// Whether the grid is worth having in place of the patch's quads (see the
// header); P holds the mesh's positions and the grid's inner ones after.
bool grid_is_better(const patch_mesh& pm, const std::vector<ul>& quads, const std::vector<ul>& loop,
                    const std::vector<double>& P, const grid_plan& plan)
{
  double low0 = 2, sum0 = 0, low1 = 2, sum1 = 0;
  for (ul q : quads) {
    const double s = quad_jacobian(P.data(), pm.m.Q[q].data(), jacobian_measure::diagonals);
    low0 = std::min(low0, s);
    sum0 += s;
  }
  for (const quad_ids& f : plan.quads) {
    const double s = quad_jacobian(P.data(), f.data(), jacobian_measure::diagonals);
    low1 = std::min(low1, s);
    sum1 += s;
  }
  if (!(low1 > std::max(low0, 0.0) + SJ_RISE) ||
      sum1 / static_cast<double>(plan.quads.size()) < sum0 / static_cast<double>(quads.size()))
    return false;
  // Irregular vertices of the patch before and after: the inner ones of the
  // grid are all regular; a rim vertex keeps its quads outside the patch.
  std::unordered_map<ul, long> inside_before, inside_after;
  for (ul q : quads)
    for (ul v : pm.m.Q[q]) ++inside_before[v];
  for (const quad_ids& f : plan.quads)
    for (ul v : f)
      if (v < pm.m.nv()) ++inside_after[v];
  std::size_t before = 0, after = 0;
  for (const auto& e : inside_before) before += irregular(pm, e.first, pm.quads_at[e.first]);
  for (ul v : loop) {
    const long outside = static_cast<long>(pm.quads_at[v]) - inside_before[v];
    after += irregular(pm, v, static_cast<ul>(outside + inside_after[v]));
  }
  return after <= before;
}

}  // namespace

line_patch_report regrid_line_patches(dmat& V, idmat& Q, const idmat& FL, const surface_projector& surface)
{
  line_patch_report report;
  if (surface.empty() || Q.size() == 0) return report;
  patch_mesh pm = load_patch_mesh(V, Q, FL);
  const std::vector<std::vector<ul>> patches = find_patches(pm);
  std::vector<quad_ids> out_quads;
  std::vector<double> P = pm.m.P;
  std::vector<char> replaced(pm.m.Q.size(), 0);
  // The mesh's positions, then those of the grid on trial (one copy for all
  // patches: the trial's part is cut off again after each).
  std::vector<double> trial(pm.m.P);
  for (const std::vector<ul>& quads : patches) {
    const std::vector<ul> loop = patch_rim(pm, quads);
    if (loop.empty()) continue;
    grid_plan plan;
    if (!plan_grid(pm, loop, quads.size(), surface, plan)) continue;
    // Already that grid: as many quads, every inner vertex in four of them
    // and every rim vertex in at most two.
    if (plan.quads.size() == quads.size()) {
      std::unordered_map<ul, ul> count;
      for (ul q : quads)
        for (ul v : pm.m.Q[q]) ++count[v];
      for (ul v : loop) count[v] = count[v] <= 2 ? 4 : 0;
      if (std::all_of(count.begin(), count.end(), [](const std::pair<const ul, ul>& e) { return e.second == 4; }))
        continue;
    }
    // The plan numbers its inner vertices from the mesh's count; place them
    // after those of the plans taken so far.
    const ul shift = P.size() / 3 - pm.m.nv();
    trial.resize(pm.m.P.size());
    trial.insert(trial.end(), plan.inner.begin(), plan.inner.end());
    if (!grid_is_better(pm, quads, loop, trial, plan)) continue;
    P.insert(P.end(), plan.inner.begin(), plan.inner.end());
    for (quad_ids f : plan.quads) {
      for (ul& v : f)
        if (v >= pm.m.nv()) v += shift;
      out_quads.push_back(f);
    }
    for (ul q : quads) replaced[q] = 1;
    ++report.patches;
    report.quads_before += quads.size();
    report.quads_after += plan.quads.size();
  }
  if (report.patches == 0) return report;
  std::vector<quad_ids> kept;
  for (ul q = 0; q < pm.m.Q.size(); ++q)
    if (!replaced[q]) kept.push_back(pm.m.Q[q]);
  kept.insert(kept.end(), out_quads.begin(), out_quads.end());
  V = dmat(3, static_cast<long>(P.size() / 3));
  std::copy(P.begin(), P.end(), V.data());
  Q = idmat(4, static_cast<long>(kept.size()));
  for (ul q = 0; q < kept.size(); ++q)
    for (int k = 0; k < 4; ++k) Q(static_cast<long>(4 * q + k)) = kept[q][k];
  return report;
}

}  // namespace morse
}  // namespace tolv
