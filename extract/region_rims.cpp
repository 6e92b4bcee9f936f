#include "extract/region_rims.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tolv::morse {

namespace {

constexpr std::size_t none = static_cast<std::size_t>(-1);

// Directed quad edges a -> b (the quad on their left), sorted for lookup.
class directed_edges {
 public:
  explicit directed_edges(const idmat& Q)
  {
    const std::size_t nq = static_cast<std::size_t>(Q.size()) / 4;
    list_.reserve(4 * nq);
    for (std::size_t q = 0; q < nq; ++q)
      for (std::size_t j = 0; j < 4; ++j) list_.push_back({Q(j, q), Q((j + 1) % 4, q), q});
    std::sort(list_.begin(), list_.end(), [](const entry& x, const entry& y) {
      return x.a != y.a ? x.a < y.a : (x.b != y.b ? x.b < y.b : x.q < y.q);
    });
  }
  // The quads holding the edge a -> b, or none when there is not exactly one.
  std::size_t only_quad(std::size_t a, std::size_t b) const
  {
    const auto lo =
        std::lower_bound(list_.begin(), list_.end(), std::make_pair(a, b),
                         [](const entry& x, const auto& k) { return x.a != k.first ? x.a < k.first : x.b < k.second; });
    if (lo == list_.end() || lo->a != a || lo->b != b) return none;
    const auto next = lo + 1;
    if (next != list_.end() && next->a == a && next->b == b) return none;
    return lo->q;
  }

 private:
  struct entry {
    std::size_t a, b, q;
  };
  std::vector<entry> list_;
};

enum class rim_kind { cone, dislocation, closed, at_line_end, not_disk, beside_patch };

// The rim of one patch read as a lattice walk; `turning` gets its net turn
// in right angles.
rim_kind read_rim(const idmat& Q, const directed_edges& edges, const std::vector<std::size_t>& patch,
                  const std::vector<std::size_t>& patch_of, std::size_t id, const std::vector<char>& locked,
                  const std::vector<std::size_t>& valence, const std::vector<std::size_t>& regular_at, int& turning)
{
  std::unordered_map<std::size_t, std::size_t> rim_next;  // rim edge a -> b, the patch on its left
  std::unordered_map<std::size_t, std::size_t> inside;    // patch quads at each vertex
  std::vector<std::pair<std::size_t, std::size_t>> undirected;
  std::size_t start = none;
  for (const std::size_t q : patch)
    for (std::size_t j = 0; j < 4; ++j) {
      const std::size_t a = Q(j, q), b = Q((j + 1) % 4, q);
      if (locked[a]) return rim_kind::at_line_end;
      ++inside[a];
      undirected.emplace_back(std::min(a, b), std::max(a, b));
      const std::size_t twin = edges.only_quad(b, a);
      if (twin == none) return rim_kind::at_line_end;
      if (patch_of[twin] == id) continue;
      if (!rim_next.emplace(a, b).second) return rim_kind::not_disk;  // the rim passes a twice
      if (start == none || a < start) start = a;
    }
  if (start == none) return rim_kind::not_disk;  // no rim: the patch is a closed surface
  std::sort(undirected.begin(), undirected.end());
  const std::size_t edge_count =
      static_cast<std::size_t>(std::unique(undirected.begin(), undirected.end()) - undirected.begin());
  if (inside.size() + patch.size() != edge_count + 1) return rim_kind::not_disk;

  static const std::int64_t step[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
  std::int64_t x = 0, y = 0;
  int dir = 0;
  turning = 0;
  std::size_t v = start;
  for (std::size_t n = 0; n < rim_next.size(); ++n) {
    const std::size_t outside = valence[v] - inside.at(v);
    // Turns are read from the regular quads only.
    if (outside != regular_at[v] || outside < 1 || outside > 3) return rim_kind::beside_patch;
    const int turn = static_cast<int>(outside) - 2;
    turning += turn;
    if (n > 0) dir = (dir + turn + 4) % 4;
    x += step[dir][0];
    y += step[dir][1];
    v = rim_next.at(v);
    if (v == start && n + 1 != rim_next.size()) return rim_kind::not_disk;  // more than one rim loop
  }
  if (turning != 4) return rim_kind::cone;
  return x == 0 && y == 0 ? rim_kind::closed : rim_kind::dislocation;
}

}  // namespace

region_rim_census census_region_rims(const idmat& Q, const idmat& QF, std::size_t first)
{
  region_rim_census census;
  const std::size_t nq = static_cast<std::size_t>(Q.size()) / 4;
  if (first >= nq) return census;
  std::size_t nv = 0;
  for (std::size_t i = 0; i < static_cast<std::size_t>(Q.size()); ++i) nv = std::max(nv, Q(i) + 1);
  const directed_edges edges(Q);
  std::vector<char> locked(nv, 0);
  std::vector<std::size_t> valence(nv, 0), regular_at(nv, 0);
  for (std::size_t i = 0; i < static_cast<std::size_t>(Q.size()); ++i) {
    ++valence[Q(i)];
    if (i < 4 * first) ++regular_at[Q(i)];
  }
  // A vertex inside a feature line (two feature edges) wants four quads, as
  // a free one does, so the regular quads there give the rim's turn as
  // anywhere; the ends and meeting points of lines have no such count.
  {
    std::vector<std::size_t> line_edges(nv, 0);
    for (std::size_t i = 0; i < static_cast<std::size_t>(QF.size()); ++i)
      if (QF(i) < nv) ++line_edges[QF(i)];
    for (std::size_t v = 0; v < nv; ++v)
      if (line_edges[v] != 0 && line_edges[v] != 2) locked[v] = 1;
  }
  for (std::size_t q = 0; q < nq; ++q)
    for (std::size_t j = 0; j < 4; ++j) {
      const std::size_t a = Q(j, q), b = Q((j + 1) % 4, q);
      if (edges.only_quad(b, a) == none || edges.only_quad(a, b) == none) locked[a] = locked[b] = 1;
    }

  // Patches: region quads joined across shared edges, numbered by first quad.
  std::vector<std::size_t> patch_of(nq, none), patch;
  for (std::size_t q0 = first; q0 < nq; ++q0) {
    if (patch_of[q0] != none) continue;
    const std::size_t id = census.patches++;
    patch.assign(1, q0);
    patch_of[q0] = id;
    for (std::size_t k = 0; k < patch.size(); ++k) {
      const std::size_t q = patch[k];
      for (std::size_t j = 0; j < 4; ++j) {
        const std::size_t g = edges.only_quad(Q((j + 1) % 4, q), Q(j, q));
        if (g == none || g < first || patch_of[g] != none) continue;
        patch_of[g] = id;
        patch.push_back(g);
      }
    }
    int turning = 0;
    const rim_kind kind = read_rim(Q, edges, patch, patch_of, id, locked, valence, regular_at, turning);
    const auto count_as = [&patch](std::size_t& patches, std::size_t& quads) {
      ++patches;
      quads += patch.size();
    };
    switch (kind) {
      case rim_kind::cone:
        count_as(census.cones, census.quads_read);
        census.forced += static_cast<std::size_t>(std::abs(turning - 4) + 1) / 2;
        break;
      case rim_kind::dislocation:
        count_as(census.dislocations, census.quads_read);
        census.forced += 2;
        break;
      case rim_kind::closed:
        count_as(census.closed, census.quads_read);
        break;
      case rim_kind::at_line_end:
        count_as(census.at_line_end, census.quads_at_line_end);
        break;
      case rim_kind::not_disk:
        count_as(census.not_disk, census.quads_not_disk);
        break;
      case rim_kind::beside_patch:
        count_as(census.beside_patch, census.quads_beside_patch);
        break;
    }
  }
  return census;
}

}  // namespace tolv::morse
