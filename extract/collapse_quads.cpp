#include "extract/collapse_quads.hpp"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <utility>
#include <vector>

#include "geometry/mesh_quality.hpp"

namespace tolv::morse {

namespace {

struct quad_topology {
  std::vector<std::vector<std::size_t>> vert_quads;  // live quads at each vertex
  std::vector<char> locked;                          // boundary or feature vertex
};

// Scaled Jacobian of quad q with vertex `from` replaced by `to` and `to` at p.
double sj_with(const dmat& QV, const idmat& Q, std::size_t q, std::size_t from, std::size_t to, const double p[3])
{
  dmat c(3, 4);
  for (std::size_t j = 0; j < 4; ++j) {
    std::size_t v = Q(j, q);
    if (v == from) v = to;
    for (std::size_t r = 0; r < 3; ++r) c(r, j) = v == to ? p[r] : QV(3 * v + r);
  }
  idmat ids(4, 1);
  for (std::size_t j = 0; j < 4; ++j) ids(j) = j;
  return tolv::mesh::quad_scaled_jacobian(c, ids);
}

// The vertices joined to v by an edge of one of its quads.
void edge_neighbours(const idmat& Q, const std::vector<std::size_t>& quads, std::size_t v, std::vector<std::size_t>& out)
{
  out.clear();
  for (const std::size_t q : quads)
    for (std::size_t j = 0; j < 4; ++j)
      if (Q(j, q) == v) {
        out.push_back(Q((j + 1) % 4, q));
        out.push_back(Q((j + 3) % 4, q));
      }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
}

}  // namespace

std::size_t collapse_region_diagonals(dmat& QV, idmat& Q, idmat& QF, std::size_t first)
{
  const std::size_t nv = static_cast<std::size_t>(QV.size()) / 3, nq = static_cast<std::size_t>(Q.size()) / 4;
  if (first >= nq) return 0;
  quad_topology t;
  t.vert_quads.resize(nv);
  t.locked.assign(nv, 0);
  std::map<std::pair<std::size_t, std::size_t>, int> edge_count;
  for (std::size_t q = 0; q < nq; ++q)
    for (std::size_t j = 0; j < 4; ++j) {
      const std::size_t a = Q(j, q), b = Q((j + 1) % 4, q);
      if (a >= nv || b >= nv) return 0;
      t.vert_quads[a].push_back(q);
      ++edge_count[{std::min(a, b), std::max(a, b)}];
    }
  for (const auto& [e, n] : edge_count)
    if (n != 2) t.locked[e.first] = t.locked[e.second] = 1;
  for (std::size_t i = 0; i < static_cast<std::size_t>(QF.size()); ++i)
    if (QF(i) < nv) t.locked[QF(i)] = 1;

  std::vector<char> alive(nq, 1);
  auto valence = [&](std::size_t v) { return static_cast<long>(t.vert_quads[v].size()); };
  auto off4 = [](long n) { return std::labs(n - 4); };
  std::vector<std::size_t> na, nb;
  std::size_t collapsed = 0;
  for (bool changed = true; changed;) {
    changed = false;
    for (std::size_t q = first; q < nq; ++q) {
      if (!alive[q]) continue;
      for (std::size_t r = 0; r < 2; ++r) {
        const std::size_t a = Q(r, q), x = Q(r + 1, q), b = Q((r + 2) % 4, q), y = Q((r + 3) % 4, q);
        if (t.locked[a] || t.locked[b] || t.locked[x] || t.locked[y]) continue;
        if (a == b || x == y) continue;
        const long va = valence(a), vb = valence(b), vx = valence(x), vy = valence(y);
        if (vx < 4 || vy < 4) continue;  // x and y keep at least three quads
        const long joined = va + vb - 2;
        const long irregular_before = (va != 4) + (vb != 4) + (vx != 4) + (vy != 4);
        const long irregular_after = (joined != 4) + (vx - 1 != 4) + (vy - 1 != 4);
        const long off_before = off4(va) + off4(vb) + off4(vx) + off4(vy);
        const long off_after = off4(joined) + off4(vx - 1) + off4(vy - 1);
        if (!(irregular_after < irregular_before && off_after < off_before)) continue;
        edge_neighbours(Q, t.vert_quads[a], a, na);
        edge_neighbours(Q, t.vert_quads[b], b, nb);
        if (std::binary_search(na.begin(), na.end(), b)) continue;
        std::vector<std::size_t> common;
        std::set_intersection(na.begin(), na.end(), nb.begin(), nb.end(), std::back_inserter(common));
        if (common.size() != 2 || !((common[0] == x && common[1] == y) || (common[0] == y && common[1] == x))) continue;
        bool shared = false;
        for (const std::size_t g : t.vert_quads[a])
          shared = shared || (g != q && std::find(t.vert_quads[b].begin(), t.vert_quads[b].end(), g) !=
                                            t.vert_quads[b].end());
        if (shared) continue;
        double p[3];
        for (std::size_t k = 0; k < 3; ++k) p[k] = 0.5 * (QV(3 * a + k) + QV(3 * b + k));
        // Neither the worst nor the mean quad around a and b may get worse,
        // and none may fold.
        const double none_moved[3] = {QV(3 * a), QV(3 * a + 1), QV(3 * a + 2)};
        double worst_before = sj_with(QV, Q, q, a, a, none_moved), worst_after = 1;
        double sum_before = worst_before, sum_after = 0;
        std::size_t n_after = 0;
        for (const std::size_t v : {a, b})
          for (const std::size_t g : t.vert_quads[v])
            if (g != q) {
              const double before = sj_with(QV, Q, g, a, a, none_moved), after = sj_with(QV, Q, g, b, a, p);
              worst_before = std::min(worst_before, before);
              worst_after = std::min(worst_after, after);
              sum_before += before;
              sum_after += after;
              ++n_after;
            }
        if (!(worst_after > 0 && worst_after >= worst_before)) continue;
        if (!(sum_after / double(n_after) >= sum_before / double(n_after + 1))) continue;

        // Collapse: b's quads take a, a moves to the middle, q dies.
        alive[q] = 0;
        for (const std::size_t v : {a, x, b, y}) {
          auto& list = t.vert_quads[v];
          list.erase(std::find(list.begin(), list.end(), q));
        }
        for (const std::size_t g : t.vert_quads[b]) {
          for (std::size_t j = 0; j < 4; ++j)
            if (Q(j, g) == b) Q(j, g) = a;
          t.vert_quads[a].push_back(g);
        }
        std::sort(t.vert_quads[a].begin(), t.vert_quads[a].end());
        t.vert_quads[b].clear();
        for (std::size_t k = 0; k < 3; ++k) QV(3 * a + k) = p[k];
        ++collapsed;
        changed = true;
        break;
      }
    }
  }
  if (collapsed == 0) return 0;

  // Compaction in ascending order of the old ids.
  constexpr std::size_t none = static_cast<std::size_t>(-1);
  std::vector<std::size_t> new_id(nv, none);
  std::size_t K = 0, m = 0;
  for (std::size_t q = 0; q < nq; ++q)
    if (alive[q]) {
      ++m;
      for (std::size_t j = 0; j < 4; ++j) new_id[Q(j, q)] = 0;
    }
  for (std::size_t v = 0; v < nv; ++v)
    if (new_id[v] != none) new_id[v] = K++;
  dmat V(3 * K, 1);
  for (std::size_t v = 0; v < nv; ++v)
    if (new_id[v] != none)
      for (std::size_t k = 0; k < 3; ++k) V(3 * new_id[v] + k) = QV(3 * v + k);
  idmat NQ(4, m);
  for (std::size_t q = 0, c = 0; q < nq; ++q)
    if (alive[q]) {
      for (std::size_t j = 0; j < 4; ++j) NQ(j, c) = new_id[Q(j, q)];
      ++c;
    }
  // Feature vertices are locked, so every feature end survives.
  for (std::size_t i = 0; i < static_cast<std::size_t>(QF.size()); ++i)
    if (QF(i) < nv) QF(i) = new_id[QF(i)];
  QV = std::move(V);
  Q = std::move(NQ);
  return collapsed;
}

}  // namespace tolv::morse
