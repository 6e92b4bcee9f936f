// Steepest paths from the saddles and their continuation.
//
// Each vertex keeps its path entries (path id, half-edge) in the
// counter-clockwise order of their edges; paths along one edge stay side by
// side. A path stops at a critical vertex or where another path passes; the
// continuation queue then makes every stopped path run on along a
// neighbouring path, so that each path reaches a maximum or a minimum.
#include <deque>
#include <iostream>
#include <unordered_map>

#include "extract/extract_MSC.hpp"
#include "mesh/surface_mesh_tolv.hpp"

namespace tolv {
namespace morse {

using tolv::mesh::INVALID_ID;

int msc_ext::search_steepest_paths()
{
  saddle_dirs.assign(saddles.size(), {});
  std::vector<size_t> ring;
  std::vector<char> signs;
  for (size_t i = 0; i < saddles.size(); ++i) {
    const size_t s = saddles[i];
    ring_halfedges(s, ring);
    std::vector<size_t> verts(ring.size());
    for (size_t k = 0; k < ring.size(); ++k) verts[k] = target(ring[k]);
    cal_type(s, verts, signs);
    const size_t n = ring.size();
    size_t start = 0;
    for (size_t k = 1; k < n; ++k)
      if (signs[k - 1] != signs[k]) {
        start = k;
        break;
      }
    // One direction per maximal run of equal signs, walking from start.
    size_t k = 0;
    while (k < n) {
      const char sign = signs[(start + k) % n];
      const double g = sign == '-' ? -1.0 : 1.0;
      size_t best = (start + k) % n;
      for (; k < n && signs[(start + k) % n] == sign; ++k) {
        const size_t idx = (start + k) % n;
        if (g * values[verts[idx]] > g * values[verts[best]]) best = idx;
      }
      saddle_dirs[i].push_back(ring[best]);
    }
  }

  used_he.assign(mesh.halfedges_num, 0);
  vert_paths.assign(mesh.verts_num, {});
  vert_hedges.assign(mesh.verts_num, {});
  saddle_paths.assign(saddles.size(), {});
  size_t P = 0;
  std::vector<std::pair<size_t, size_t>> deferred;
  for (size_t i = 0; i < saddles.size(); ++i)
    for (size_t j = 0; j < saddle_dirs[i].size(); ++j) {
      const size_t h = saddle_dirs[i][j];
      if (used_he[h]) {
        deferred.emplace_back(i, j);
        saddle_paths[i].push_back(INVALID_ID);
        continue;
      }
      search_steepest_path(h, P);
      saddle_paths[i].push_back(P);
      path_dir.push_back(int16_t(get_scalar_direction(h)));
      ++P;
    }
  for (const auto& d : deferred) {
    const size_t h = saddle_dirs[d.first][d.second];
    search_steepest_path(h, P);
    saddle_paths[d.first][d.second] = P;
    path_dir.push_back(int16_t(get_scalar_direction(h)));
    ++P;
  }
  return 0;
}

int msc_ext::search_steepest_path(size_t h, size_t p)
{
  const double d = values[source(h)] > values[target(h)] ? -1.0 : 1.0;
  std::vector<size_t> ring;
  // Every step either stops or leaves a vertex that now holds entries, so a
  // walk longer than the half-edge count means a broken mesh or values.
  for (size_t steps = 0;; ++steps) {
    if (steps > mesh.halfedges_num) {
      std::cout << "-- [ WARNING ] steepest path " << p << " stopped after " << steps << " steps." << std::endl;
      return 0;
    }
    insert_path(h, p);
    used_he[h] = used_he[h ^ 1] = 1;
    const size_t v = target(h);
    const char t = crit_type[v];
    if (t == '+' || t == '-' || t == 's' || vert_paths[v].size() >= 2) return 0;
    ring_halfedges(v, ring);
    size_t best = ring[0];
    for (size_t x : ring)
      if (d * values[target(x)] > d * values[target(best)]) best = x;
    h = best;
  }
}

int msc_ext::insert_path(size_t h, size_t p)
{
  const size_t s = source(h), t = target(h);
  // The entries of vertex v that lie on the edge of half-edge x.
  auto in_group = [this](size_t v, size_t i, size_t x) { return (vert_hedges[v][i] | 1) == (x | 1); };
  auto group_start = [&](size_t v, size_t x) {
    for (size_t i = 0; i < vert_hedges[v].size(); ++i)
      if (in_group(v, i, x)) return i;
    return INVALID_ID;
  };
  // All entries of v lie on one edge: any place in the group serves.
  auto warn_full_turn = [](size_t v) {
    std::cout << "-- [ WARNING ] all path entries of vertex " << v << " lie on one edge." << std::endl;
  };
  auto insert_at = [this](size_t v, size_t i, size_t p, size_t h) {
    vert_paths[v].insert(vert_paths[v].begin() + i, p);
    vert_hedges[v].insert(vert_hedges[v].begin() + i, h);
  };

  // At the source: just before the group of the first used edge
  // counter-clockwise from h.
  if (vert_paths[s].empty()) {
    vert_paths[s].push_back(p);
    vert_hedges[s].push_back(h);
  } else {
    size_t x = h;
    for (size_t steps = 0; steps < mesh.halfedges_num && !used_he[x]; ++steps) {
      x = mesh.halfedge_prev[x] ^ 1;
      if (x == h) break;
    }
    size_t j = group_start(s, x);
    if (j != INVALID_ID) {
      const size_t n = vert_paths[s].size();
      if (n > 2) {
        size_t turn = 0;
        for (; turn < n && in_group(s, (j + n - 1) % n, x); ++turn) j = (j + n - 1) % n;
        if (turn == n) warn_full_turn(s);
      }
      insert_at(s, j, p, h);
    }
  }

  // At the target: just after the group of the first used edge clockwise
  // from h.
  if (vert_paths[t].empty()) {
    vert_paths[t].push_back(p);
    vert_hedges[t].push_back(h);
    return 0;
  }
  size_t x = h;
  for (size_t steps = 0; steps < mesh.halfedges_num && !used_he[x]; ++steps) {
    x = mesh.halfedge_next[x] ^ 1;
    if (x == h) break;
  }
  size_t j = group_start(t, x);
  if (j == INVALID_ID) return 0;
  const size_t n = vert_paths[t].size();
  if (n <= 2) {
    insert_at(t, (j + 1) % n, p, h);
  } else {
    size_t i = (j + 1) % n, turn = 0;
    for (; turn < n && in_group(t, i, x); ++turn) i = (i + 1) % n;
    if (turn == n) warn_full_turn(t);
    insert_at(t, i, p, h);
  }
  return 0;
}

bool msc_ext::is_valid_paths(size_t v) const
{
  const auto& paths = vert_paths[v];
  if (paths.empty()) return false;
  std::vector<size_t> stack;
  for (size_t p : paths) {
    if (!stack.empty() && stack.back() == p)
      stack.pop_back();
    else
      stack.push_back(p);
  }
  return stack.empty();
}

int msc_ext::update_paths_setting()
{
  std::deque<size_t> queue;
  size_t entries = 0;
  for (size_t v = 0; v < mesh.verts_num; ++v) {
    entries += vert_paths[v].size();
    if (vert_paths[v].empty() || (crit_type[v] != 'r' && crit_type[v] != 's')) continue;
    if (!is_valid_paths(v)) queue.push_back(v);
  }
  // Every update only adds entries; the bound stops a queue that would keep
  // handing back vertices it cannot settle.
  const size_t limit = 10 * (mesh.verts_num + entries);
  size_t removals = 0;
  std::vector<size_t> changed;
  while (!queue.empty()) {
    if (removals++ == limit) {
      std::cout << "-- [ WARNING ] path continuation stopped after " << limit << " steps with " << queue.size()
                << " vertices left." << std::endl;
      break;
    }
    const size_t v = queue.front();
    queue.pop_front();
    if (is_valid_paths(v)) continue;
    changed.clear();
    if (crit_type[v] == 'r')
      update_regular_vertex_paths_setting(v, changed);
    else if (crit_type[v] == 's')
      update_saddle_vertex_paths_setting(v, changed);
    for (size_t w : changed)
      if (crit_type[w] != '+' && crit_type[w] != '-') queue.push_back(w);
  }
  return 0;
}

namespace {

// The circular doubly linked list of one vertex's entries while it is
// updated: nodes 0 .. n-1 are the old entries in order, new nodes follow.
struct entry_ring {
  std::vector<size_t> prev, next;
  std::vector<msc_ext::entry> entries;

  entry_ring(const std::vector<size_t>& paths, const std::vector<size_t>& hedges)
  {
    const size_t n = paths.size();
    prev.resize(n);
    next.resize(n);
    for (size_t i = 0; i < n; ++i) {
      next[i] = (i + 1) % n;
      prev[(i + 1) % n] = i;
      entries.emplace_back(paths[i], hedges[i]);
    }
  }
  size_t size() const { return entries.size(); }
  size_t path(size_t i) const { return entries[i].first; }
  size_t hedge(size_t i) const { return entries[i].second; }
  void add_after(size_t x, msc_ext::entry e)
  {
    const size_t n = entries.size(), y = next[x];
    entries.push_back(e);
    prev.push_back(x);
    next.push_back(y);
    next[x] = n;
    prev[y] = n;
  }
  void add_before(size_t x, msc_ext::entry e) { add_after(prev[x], e); }
  // The first node with path p from x (x included) along the given links;
  // INVALID_ID when a full turn finds none.
  size_t find_path(size_t x, size_t p, bool forwards) const
  {
    for (size_t steps = 0; steps < entries.size(); ++steps) {
      if (path(x) == p) return x;
      x = forwards ? next[x] : prev[x];
    }
    return INVALID_ID;
  }
};

}  // namespace

int msc_ext::update_regular_vertex_paths_setting(size_t v, std::vector<size_t>& changed)
{
  entry_ring L(vert_paths[v], vert_hedges[v]);
  const size_t n = L.size();
  std::unordered_map<size_t, size_t> count;
  for (size_t i = 0; i < n; ++i) ++count[L.path(i)];
  size_t singles = 0;
  for (size_t i = 0; i < n; ++i)
    if (count[L.path(i)] == 1) ++singles;
  auto incoming = [&](size_t i) { return target(L.hedge(i)) == v; };
  auto dir = [&](size_t p) { return int(path_dir[p]); };
  // The half-edge of node x, turned to leave v.
  auto leaving = [&](size_t x) { return incoming(x) ? L.hedge(x) ^ 1 : L.hedge(x); };

  // Continues the single path of the node beside V (before V, or after it)
  // along V's path q when its direction equals W (same_dir) or differs from
  // it: the new entry takes the half-edge of q's first node met walking away
  // from V, turned to leave v when asked, and goes on the same side of it.
  std::unordered_set<size_t> Q;
  auto continue_beside = [&](size_t V, bool before, int W, bool same_dir, bool turn_to_leave) {
    const size_t A = before ? L.prev[V] : L.next[V];
    const size_t a = L.path(A);
    if (count[a] != 1 || (dir(a) == W) != same_dir) return;
    const size_t X = L.find_path(A, L.path(V), !before);
    if (X == INVALID_ID) return;
    const msc_ext::entry e{a, turn_to_leave ? leaving(X) : L.hedge(X)};
    if (before)
      L.add_after(X, e);
    else
      L.add_before(X, e);
    Q.insert(A);
    count[a] = 2;
    --singles;
  };

  // Pass 1: a path ending beside the incoming entry of a passing path of its
  // own direction runs on along that path's outgoing edge.
  for (size_t i = 0; i < n; ++i)
    if (count[L.path(i)] == 2 && incoming(i)) Q.insert(i);
  while (!Q.empty() && singles > 0) {
    const size_t V = *Q.begin();
    const size_t q = L.path(V);
    const int W = incoming(V) ? dir(q) : -dir(q);
    continue_beside(V, true, W, true, false);
    continue_beside(V, false, W, true, false);
    Q.erase(V);
  }

  // Pass 2: a path ending beside the outgoing entry of a passing path of the
  // other direction runs on backwards along that path's incoming edge.
  Q.clear();
  for (size_t i = 0, steps = 0; steps < L.size(); ++steps, i = L.next[i]) {
    if (count[L.path(i)] == 2 && !incoming(i)) Q.insert(i);
    if (L.next[i] == 0) break;
  }
  while (!Q.empty() && singles > 0) {
    const size_t V = *Q.begin();
    const size_t q = L.path(V);
    const int W = incoming(V) ? -dir(q) : dir(q);
    continue_beside(V, true, W, false, true);
    continue_beside(V, false, W, false, true);
    Q.erase(V);
  }

  if (singles > 0) std::cout << "-- [ ERROR ] the invalid paths number is not zero: " << singles << std::endl;
  return update_data(L.prev, L.next, L.entries, vert_paths[v], vert_hedges[v], changed);
}

int msc_ext::update_saddle_vertex_paths_setting(size_t s, std::vector<size_t>& changed)
{
  const auto at = saddle_index.find(s);
  std::unordered_set<size_t> own;
  if (at != saddle_index.end()) own.insert(saddle_paths[at->second].begin(), saddle_paths[at->second].end());
  entry_ring L(vert_paths[s], vert_hedges[s]);
  std::vector<size_t> O;
  std::unordered_map<size_t, size_t> count;
  for (size_t i = 0; i < L.size(); ++i) {
    if (own.count(L.path(i)))
      O.push_back(i);
    else
      ++count[L.path(i)];
  }
  auto incoming = [&](size_t i) { return target(L.hedge(i)) == s; };
  auto leaving = [&](size_t x) { return incoming(x) ? L.hedge(x) ^ 1 : L.hedge(x); };
  // Direction of node x's path as seen arriving at s.
  auto arriving_dir = [&](size_t x) {
    const int e = get_scalar_direction(L.hedge(x));
    return incoming(x) ? e : -e;
  };

  for (size_t k = 0; k < O.size(); ++k) {
    const size_t N = O[k], M = O[(k + 1) % O.size()];
    const int dir = get_scalar_direction(L.hedge(N));
    // Forward walk from N: descending arrivals join the sector's paths.
    for (size_t X = L.next[N], steps = 0; X != M && steps < L.size(); X = L.next[X], ++steps) {
      if (arriving_dir(X) != -dir) break;
      const size_t px = L.path(X);
      if (count[px] == 2) continue;
      const size_t T = L.prev[X] == N ? M : L.find_path(X, L.path(L.prev[X]), true);
      if (T == INVALID_ID) continue;
      L.add_before(T, {px, leaving(T)});
      count[px] = 2;
    }
    // Backward walk from M.
    for (size_t X = L.prev[M], steps = 0; X != N && steps < L.size(); X = L.prev[X], ++steps) {
      if (arriving_dir(X) != dir) break;
      const size_t px = L.path(X);
      if (count[px] == 2) continue;
      const size_t T = L.next[X] == M ? N : L.find_path(X, L.path(L.next[X]), false);
      if (T == INVALID_ID) continue;
      L.add_after(T, {px, leaving(T)});
      count[px] = 2;
    }
  }
  return update_data(L.prev, L.next, L.entries, vert_paths[s], vert_hedges[s], changed);
}

int msc_ext::update_data(const std::vector<size_t>& prev, const std::vector<size_t>& next,
                         const std::vector<entry>& entries, std::vector<size_t>& paths, std::vector<size_t>& hedges,
                         std::vector<size_t>& changed)
{
  const size_t n = paths.size();
  paths.clear();
  hedges.clear();
  if (!entries.empty()) {
    size_t i = 0;
    do {
      paths.push_back(entries[i].first);
      hedges.push_back(entries[i].second);
      i = next[i];
    } while (i != 0 && paths.size() < entries.size());
  }
  std::unordered_set<size_t> touched;
  for (size_t k = n; k < entries.size(); ++k) {
    const size_t h = entries[k].second;
    touched.insert(target(h));
    const entry& a = entries[prev[k]];
    const entry& b = entries[next[k]];
    insert_new_path(h, entries[k].first, a.first, a.second, b.first, b.second);
  }
  changed.assign(touched.begin(), touched.end());
  return 0;
}

int msc_ext::insert_new_path(size_t h, size_t p, size_t key_path, size_t key_he, size_t key2_path, size_t key2_he)
{
  const size_t w = target(h);
  auto& paths = vert_paths[w];
  auto& hedges = vert_hedges[w];
  auto find = [&](size_t kp, size_t kh) {
    for (size_t i = 0; i < paths.size(); ++i)
      if (paths[i] == kp && hedges[i] == kh) return i;
    return INVALID_ID;
  };
  size_t at = find(key_path, key_he);
  if (at == INVALID_ID) {
    const size_t i = find(key2_path, key2_he);
    if (i == INVALID_ID) {
      std::cout << "-- [ ERROR ] this case should not be happened." << std::endl;
      return msc_code::failed;
    }
    at = (i + 1) % paths.size();
  }
  paths.insert(paths.begin() + at, p);
  hedges.insert(hedges.begin() + at, h);
  return 0;
}

}  // namespace morse
}  // namespace tolv
