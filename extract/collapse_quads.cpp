#include "extract/collapse_quads.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <initializer_list>
#include <iterator>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "geometry/mesh_quality.hpp"
#include "platform/verdict/verdict.hpp"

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
void edge_neighbours(const idmat& Q, const std::vector<std::size_t>& quads, std::size_t v,
                     std::vector<std::size_t>& out)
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

// Drops the quads not alive and the vertices no live quad uses; the kept ids
// stay in ascending order and QF is renumbered (its vertices must survive).
void drop_dead_quads(dmat& QV, idmat& Q, idmat& QF, const std::vector<char>& alive)
{
  const std::size_t nv = static_cast<std::size_t>(QV.size()) / 3, nq = static_cast<std::size_t>(Q.size()) / 4;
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
  for (std::size_t i = 0; i < static_cast<std::size_t>(QF.size()); ++i)
    if (QF(i) < nv) QF(i) = new_id[QF(i)];
  QV = std::move(V);
  Q = std::move(NQ);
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
          shared = shared ||
                   (g != q && std::find(t.vert_quads[b].begin(), t.vert_quads[b].end(), g) != t.vert_quads[b].end());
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
  drop_dead_quads(QV, Q, QF, alive);
  return collapsed;
}

namespace {

constexpr std::size_t no_id = static_cast<std::size_t>(-1);

// The valence changes of one local change: at most four vertices, kept in
// place so that planning a change allocates nothing.
struct valence_changes {
  using entry = std::pair<std::size_t, long>;
  entry e[4];
  std::size_t n = 0;
  valence_changes& operator=(std::initializer_list<entry> list)
  {
    n = 0;
    for (const entry& x : list) e[n++] = x;
    return *this;
  }
  const entry* begin() const { return e; }
  const entry* end() const { return e + n; }
};

// One local change of the quads: quads rewritten, at most one quad dropped, at
// most one vertex merged into another (which then moves), and the change of
// valence it brings to each vertex.
struct local_change {
  enum kind_t { rotation, collapse, doublet } kind = rotation;
  std::size_t quads[2] = {no_id, no_id};
  std::size_t corners[2][4] = {};
  std::size_t dropped = no_id;
  std::size_t from = no_id, to = no_id;  // `from` joins `to`
  valence_changes valence_change;
  long gain = 0;  // fall of the summed |valence - 4|
};

struct quality {
  double worst = 1, mean = 0;
  bool below = false;  // stopped at a quad worse than the bar it was measured against
};

// A quad mesh edited in place, every edit journalled so that a trial can be
// undone.
class quad_editor {
 public:
  quad_editor(dmat& QV, idmat& Q, const idmat& QF) : V_(QV), Q_(Q)
  {
    const std::size_t nv = static_cast<std::size_t>(V_.size()) / 3, nq = static_cast<std::size_t>(Q_.size()) / 4;
    at_.resize(nv);
    locked_.assign(nv, 0);
    rim_.assign(nv, 0);
    line_.assign(nv, 0);
    alive_.assign(nq, 1);
    sj_at_.assign(nq, 0);
    sj_known_.assign(nq, 0);
    stamp_.assign(nv, 0);
    ideal_.assign(nv, 4);
    std::vector<std::pair<std::size_t, std::size_t>> edges;
    edges.reserve(4 * nq);
    for (std::size_t q = 0; q < nq; ++q)
      for (std::size_t j = 0; j < 4; ++j) {
        const std::size_t a = Q_(j, q), b = Q_((j + 1) % 4, q);
        at_[a].push_back(q);
        edges.emplace_back(std::min(a, b), std::max(a, b));
      }
    std::sort(edges.begin(), edges.end());
    std::vector<std::pair<std::size_t, std::size_t>> open;  // edges of one quad
    std::vector<int> open_at(nv, 0);
    for (std::size_t i = 0, j = 0; i < edges.size(); i = j) {
      for (j = i; j < edges.size() && edges[j] == edges[i]; ++j) {}
      if (j - i == 1) {
        open.push_back(edges[i]);
        ++open_at[edges[i].first];
        ++open_at[edges[i].second];
      } else if (j - i != 2) {
        locked_[edges[i].first] = locked_[edges[i].second] = 1;
      }
    }
    // A feature edge on the boundary leaves its ends free to take part. One
    // inside the surface is never removed; its ends never move, and where a
    // vertex lies inside a feature line (two such edges, off the boundary)
    // it may gain or lose quads as a boundary vertex does, its valence best
    // at the right angles its quads span (4 along a smooth line). The ends
    // and meeting points of lines are left alone.
    std::vector<int> line_at(nv, 0);
    for (std::size_t i = 0; i + 1 < static_cast<std::size_t>(QF.size()); i += 2) {
      const std::size_t a = QF(i), b = QF(i + 1);
      if (a >= nv || b >= nv) continue;
      const auto e = std::make_pair(std::min(a, b), std::max(a, b));
      if (std::binary_search(open.begin(), open.end(), e)) continue;
      inner_features_.push_back(e);
      ++line_at[a];
      ++line_at[b];
    }
    std::sort(inner_features_.begin(), inner_features_.end());
    inner_features_.erase(std::unique(inner_features_.begin(), inner_features_.end()), inner_features_.end());
    for (std::size_t v = 0; v < nv; ++v) {
      if (line_at[v] == 0) continue;
      if (line_at[v] != 2 || open_at[v] != 0) {
        locked_[v] = 1;
        continue;
      }
      line_[v] = 1;
    }
    if (QF.size() % 2 != 0)
      for (std::size_t i = 0; i < static_cast<std::size_t>(QF.size()); ++i)
        if (QF(i) < nv) locked_[QF(i)] = 1;
    // A boundary vertex between two boundary edges keeps its place but may
    // gain or lose quads; its valence is best at the number of right angles
    // its quads span. Where more boundary edges meet it is left alone.
    for (std::size_t v = 0; v < nv; ++v) {
      if (open_at[v] == 0 && !line_[v]) continue;
      if ((open_at[v] != 2 && !line_[v]) || locked_[v]) {
        locked_[v] = 1;
        continue;
      }
      rim_[v] = 1;
      double angle = 0;
      for (const std::size_t q : at_[v]) angle += corner_angle(q, slot(q, v));
      ideal_[v] = std::max(1L, std::lround(angle / std::acos(0.0)));
    }
    // A vertex whose quads do not make one fan (as many edge neighbours as
    // quads, one more on the boundary) is left alone too.
    std::vector<std::size_t> around;
    for (std::size_t v = 0; v < nv; ++v)
      if (!locked_[v] && !at_[v].empty() &&
          (neighbours(v, around), around.size() != at_[v].size() + (rim_[v] && !line_[v] ? 1 : 0)))
        locked_[v] = 1;
  }

  std::size_t vertex_count() const { return at_.size(); }
  long valence(std::size_t v) const { return static_cast<long>(at_[v].size()); }
  bool locked(std::size_t v) const { return locked_[v] != 0; }
  // On the boundary or inside a feature line (and not locked): never moved,
  // never joined to another.
  bool rim(std::size_t v) const { return rim_[v] != 0 && locked_[v] == 0; }
  bool on_line(std::size_t v) const { return line_[v] != 0 && locked_[v] == 0; }
  // Whether u-w is a feature edge inside the surface (never re-split away).
  bool inner_feature(std::size_t u, std::size_t w) const
  {
    return std::binary_search(inner_features_.begin(), inner_features_.end(),
                              std::make_pair(std::min(u, w), std::max(u, w)));
  }
  // How far v's valence is from its best, counted twice inside the surface
  // (feature lines included): a defect handed to the boundary is worth half
  // as much there.
  long weighted_defect(std::size_t v, long valence) const
  {
    return rim_[v] ? (line_[v] ? 2 : 1) * std::labs(valence - ideal_[v]) : 2 * std::labs(valence - 4);
  }
  long weighted_defect(std::size_t v) const { return weighted_defect(v, valence(v)); }
  long best_valence(std::size_t v) const { return rim_[v] ? ideal_[v] : 4; }
  const std::vector<std::size_t>& quads_at(std::size_t v) const { return at_[v]; }
  std::size_t corner(std::size_t j, std::size_t q) const { return Q_(j % 4, q); }
  const std::vector<char>& alive() const { return alive_; }
  std::size_t mark() const { return journal_.size(); }

  // The vertices joined to v by an edge, ascending.
  void neighbours(std::size_t v, std::vector<std::size_t>& out) const { edge_neighbours(Q_, at_[v], v, out); }
  bool joined(std::size_t a, std::size_t b) const
  {
    for (const std::size_t q : at_[a]) {
      const std::size_t j = slot(q, a);
      if (Q_((j + 1) % 4, q) == b || Q_((j + 3) % 4, q) == b) return true;
    }
    return false;
  }
  std::size_t slot(std::size_t q, std::size_t v) const
  {
    for (std::size_t j = 0; j < 4; ++j)
      if (Q_(j, q) == v) return j;
    return 4;
  }
  // The quad that runs the edge from a to b, or no_id.
  std::size_t quad_running(std::size_t a, std::size_t b) const
  {
    for (const std::size_t q : at_[a])
      if (Q_((slot(q, a) + 1) % 4, q) == b) return q;
    return no_id;
  }

  void apply(const local_change& c)
  {
    if (c.dropped != no_id) drop(c.dropped);
    for (std::size_t i = 0; i < 2; ++i)
      if (c.quads[i] != no_id) rewrite(c.quads[i], c.corners[i]);
    if (c.from != no_id) {
      std::vector<std::size_t>& moving = moving_;
      moving.assign(at_[c.from].begin(), at_[c.from].end());
      for (const std::size_t g : moving) {
        std::size_t k[4];
        for (std::size_t j = 0; j < 4; ++j) k[j] = Q_(j, g) == c.from ? c.to : Q_(j, g);
        rewrite(g, k);
      }
      double p[3];
      for (std::size_t r = 0; r < 3; ++r) p[r] = 0.5 * (V_(3 * c.from + r) + V_(3 * c.to + r));
      place(c.to, p);
    }
  }

  void place(std::size_t v, const double p[3])
  {
    save_position(v);
    for (std::size_t r = 0; r < 3; ++r) V_(3 * v + r) = p[r];
    moved(v);
  }

  void undo(std::size_t mark)
  {
    while (journal_.size() > mark) {
      entry& e = journal_.back();
      switch (e.what) {
        case entry::quad:
          for (std::size_t j = 0; j < 4; ++j) Q_(j, e.id) = e.c[j];
          alive_[e.id] = e.alive;
          sj_known_[e.id] = 0;
          break;
        case entry::position:
          // The quads at the vertex now are those it had when it was placed.
          for (std::size_t r = 0; r < 3; ++r) V_(3 * e.id + r) = e.p[r];
          moved(e.id);
          break;
        case entry::quad_list:
          at_[e.id].assign(pooled_.begin() + static_cast<std::ptrdiff_t>(e.list_start), pooled_.end());
          pooled_.resize(e.list_start);
          break;
      }
      journal_.pop_back();
    }
  }
  // Keeps the edits since the last commit: every vertex they touched (moved,
  // gained or lost a quad, or is a corner of a quad rewritten) is stamped with
  // the new commit count.
  void forget()
  {
    ++commits_;
    for (const entry& e : journal_) {
      if (e.what == entry::quad)
        for (std::size_t j = 0; j < 4; ++j) {
          stamp_[e.c[j]] = commits_;
          stamp_[Q_(j, e.id)] = commits_;
        }
      else
        stamp_[e.id] = commits_;
    }
    journal_.clear();
    pooled_.clear();
  }
  std::size_t commits() const { return commits_; }
  // True when no commit after the first `commits` touched a corner of a quad
  // at the given vertices: those quads, their corners' places and quads are
  // as they were then.
  bool settled_since(const std::vector<std::size_t>& verts, std::size_t commits) const
  {
    for (const std::size_t v : verts)
      for (const std::size_t q : at_[v])
        for (std::size_t j = 0; j < 4; ++j)
          if (stamp_[Q_(j, q)] > commits) return false;
    return true;
  }

  double sj(std::size_t q) const
  {
    double c[4][3];
    for (std::size_t j = 0; j < 4; ++j)
      for (std::size_t r = 0; r < 3; ++r) c[j][r] = V_(3 * Q_(j, q) + r);
    return v_quad_scaled_jacobian(4, c);
  }

  // Worst and mean scaled Jacobian of the live quads at the given vertices.
  // With a bar: stops (below set) at the first quad worse than its worst, or
  // not positive where the bar's worst is; the rest is then not measured.
  quality quality_at(const std::vector<std::size_t>& verts, const quality* bar = nullptr) const
  {
    std::vector<std::size_t>& quads = quads_scratch_;
    quads.clear();
    for (const std::size_t v : verts) quads.insert(quads.end(), at_[v].begin(), at_[v].end());
    std::sort(quads.begin(), quads.end());
    quads.erase(std::unique(quads.begin(), quads.end()), quads.end());
    quality out;
    for (const std::size_t q : quads) {
      if (!sj_known_[q]) {
        sj_at_[q] = sj(q);
        sj_known_[q] = 1;
      }
      const double s = sj_at_[q];
      if (bar != nullptr && (s < bar->worst || (s <= 0 && bar->worst > 0))) {
        out.below = true;
        return out;
      }
      out.worst = std::min(out.worst, s);
      out.mean += s;
    }
    if (!quads.empty()) out.mean /= double(quads.size());
    return out;
  }

  // A few sweeps moving each vertex towards the mean of the other corners of
  // its quads, within the plane its quads face. The quads do not change
  // meanwhile, so their corners are gathered once; each vertex's first place
  // is journalled (undo needs no other).
  void relax(const std::vector<std::size_t>& verts)
  {
    // Per vertex with quads: the first of its entries in relax_ids_, seven ids
    // per quad: the other three corners in turn from v, then corners 0 to 3.
    relax_from_.clear();
    relax_ids_.clear();
    for (const std::size_t v : verts) {
      relax_from_.push_back(relax_ids_.size());
      if (at_[v].empty()) continue;
      save_position(v);
      for (const std::size_t q : at_[v]) {
        const std::size_t j = slot(q, v);
        for (std::size_t k = 1; k < 4; ++k) relax_ids_.push_back(3 * Q_((j + k) % 4, q));
        for (std::size_t k = 0; k < 4; ++k) relax_ids_.push_back(3 * Q_(k, q));
      }
    }
    relax_from_.push_back(relax_ids_.size());
    double* const V = V_.data();
    for (int sweep = 0; sweep < 8; ++sweep)
      for (std::size_t i = 0; i < verts.size(); ++i) {
        const std::size_t* id = relax_ids_.data() + relax_from_[i];
        const std::size_t* const last = relax_ids_.data() + relax_from_[i + 1];
        if (id == last) continue;
        const std::size_t v = 3 * verts[i];
        double sum[3] = {0, 0, 0}, n[3] = {0, 0, 0};
        for (; id != last; id += 7) {
          for (std::size_t k = 0; k < 3; ++k)
            for (std::size_t r = 0; r < 3; ++r) sum[r] += V[id[k] + r];
          double d1[3], d2[3];
          for (std::size_t r = 0; r < 3; ++r) {
            d1[r] = V[id[5] + r] - V[id[3] + r];
            d2[r] = V[id[6] + r] - V[id[4] + r];
          }
          n[0] += d1[1] * d2[2] - d1[2] * d2[1];
          n[1] += d1[2] * d2[0] - d1[0] * d2[2];
          n[2] += d1[0] * d2[1] - d1[1] * d2[0];
        }
        const double count = 3.0 * double(at_[verts[i]].size());
        double d[3];
        for (std::size_t r = 0; r < 3; ++r) d[r] = sum[r] / count - V[v + r];
        const double nn = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
        if (nn > 0) {
          const double t = (d[0] * n[0] + d[1] * n[1] + d[2] * n[2]) / nn;
          for (std::size_t r = 0; r < 3; ++r) d[r] -= t * n[r];
        }
        for (std::size_t r = 0; r < 3; ++r) V[v + r] = V[v + r] + d[r];
      }
    for (const std::size_t v : verts) moved(v);
  }

 private:
  struct entry {
    enum { quad, position, quad_list } what = quad;
    std::size_t id = 0;
    std::size_t c[4] = {};
    char alive = 1;
    double p[3] = {};
    std::size_t list_start = 0;  // a saved quad list: pooled_[list_start ..] up to the next entry's
  };

  // The angle of quad q at its corner j.
  double corner_angle(std::size_t q, std::size_t j) const
  {
    double a[3], b[3], aa = 0, bb = 0, ab = 0;
    for (std::size_t r = 0; r < 3; ++r) {
      a[r] = V_(3 * Q_((j + 1) % 4, q) + r) - V_(3 * Q_(j, q) + r);
      b[r] = V_(3 * Q_((j + 3) % 4, q) + r) - V_(3 * Q_(j, q) + r);
      aa += a[r] * a[r];
      bb += b[r] * b[r];
      ab += a[r] * b[r];
    }
    if (!(aa > 0 && bb > 0)) return 0;
    return std::acos(std::max(-1.0, std::min(1.0, ab / std::sqrt(aa * bb))));
  }

  void save_quad(std::size_t q)
  {
    entry e;
    e.what = entry::quad;
    e.id = q;
    for (std::size_t j = 0; j < 4; ++j) e.c[j] = Q_(j, q);
    e.alive = alive_[q];
    journal_.push_back(std::move(e));
  }
  void save_position(std::size_t v)
  {
    entry e;
    e.what = entry::position;
    e.id = v;
    for (std::size_t r = 0; r < 3; ++r) e.p[r] = V_(3 * v + r);
    journal_.push_back(e);
  }
  void save_list(std::size_t v)
  {
    entry e;
    e.what = entry::quad_list;
    e.id = v;
    e.list_start = pooled_.size();
    pooled_.insert(pooled_.end(), at_[v].begin(), at_[v].end());
    journal_.push_back(e);
  }
  void unlink(std::size_t q)
  {
    for (std::size_t j = 0; j < 4; ++j) {
      const std::size_t v = Q_(j, q);
      auto it = std::find(at_[v].begin(), at_[v].end(), q);
      if (it == at_[v].end()) continue;  // a repeated corner
      save_list(v);
      at_[v].erase(it);
    }
  }
  // The quality of the quads at v is measured again.
  void moved(std::size_t v)
  {
    for (const std::size_t q : at_[v]) sj_known_[q] = 0;
  }
  void drop(std::size_t q)
  {
    sj_known_[q] = 0;
    save_quad(q);
    unlink(q);
    alive_[q] = 0;
  }
  void rewrite(std::size_t q, const std::size_t k[4])
  {
    sj_known_[q] = 0;
    save_quad(q);
    unlink(q);
    for (std::size_t j = 0; j < 4; ++j) {
      Q_(j, q) = k[j];
      auto& list = at_[k[j]];
      auto it = std::lower_bound(list.begin(), list.end(), q);
      if (it != list.end() && *it == q) continue;
      save_list(k[j]);
      list.insert(it, q);
    }
  }

  dmat& V_;
  idmat& Q_;
  std::vector<std::vector<std::size_t>> at_;  // live quads at each vertex, ascending
  std::vector<char> locked_, rim_, line_, alive_;
  std::vector<std::pair<std::size_t, std::size_t>> inner_features_;
  std::vector<long> ideal_;  // best valence: 4 inside, right angles spanned on the boundary
  std::vector<entry> journal_;
  std::vector<std::size_t> pooled_;  // the quad lists the journal saved, in its order
  mutable std::vector<std::size_t> quads_scratch_, moving_;
  // Scaled Jacobian of each quad as last measured, while its corners and
  // their places have not changed since.
  mutable std::vector<double> sj_at_;
  mutable std::vector<char> sj_known_;
  std::vector<std::size_t> stamp_;  // the last commit that touched each vertex
  std::size_t commits_ = 0;
  std::vector<std::size_t> relax_from_, relax_ids_;  // relax's gathered corners (3 x vertex id)
};

long off4(long n) { return std::labs(n - 4); }

// Fills the gain of c from its valence changes (the fall of the weighted
// defect); false when a vertex that changes is locked, an interior vertex
// would keep fewer than three quads, or a boundary vertex would drop below its
// best valence (a quad corner flattened against the boundary, which the
// repairs after extraction re-split into new interior defects).
bool score(const quad_editor& m, local_change& c)
{
  c.gain = 0;
  for (const auto& [v, d] : c.valence_change) {
    if (m.locked(v)) return false;
    const long before = m.valence(v), after = before + d;
    if (m.rim(v) ? after < std::min(before, m.best_valence(v)) : (after != 0 && after < 3)) return false;
    c.gain += m.weighted_defect(v) - (after == 0 ? 0 : m.weighted_defect(v, after));
  }
  return true;
}

// Whether score lets x lose one quad (the ends of a re-split edge do).
bool may_lose_quad(const quad_editor& m, std::size_t x)
{
  if (m.locked(x)) return false;
  const long before = m.valence(x), after = before - 1;
  return !(m.rim(x) ? after < std::min(before, m.best_valence(x)) : (after != 0 && after < 3));
}

// The hexagon u y1 y2 w x1 x2 of the two quads sharing the edge u-w (q1 runs
// it from u to w, q2 from w to u); false when there are not two such quads or
// the hexagon repeats a corner.
bool hexagon(const quad_editor& m, std::size_t u, std::size_t w, std::size_t& q1, std::size_t& q2, std::size_t h[6])
{
  if (!may_lose_quad(m, u) || !may_lose_quad(m, w)) return false;  // no re-split of u-w would score
  if (m.inner_feature(u, w)) return false;
  q1 = m.quad_running(u, w);
  if (q1 == no_id) return false;
  q2 = m.quad_running(w, u);
  if (q2 == no_id || q1 == q2) return false;
  const std::size_t j1 = m.slot(q1, u), j2 = m.slot(q2, w);
  h[0] = u;
  h[1] = m.corner(j2 + 2, q2);
  h[2] = m.corner(j2 + 3, q2);
  h[3] = w;
  h[4] = m.corner(j1 + 2, q1);
  h[5] = m.corner(j1 + 3, q1);
  for (std::size_t i = 0; i < 6; ++i)
    for (std::size_t k = i + 1; k < 6; ++k)
      if (h[i] == h[k]) return false;
  return true;
}

// Two changes that edit the same quads in the same way.
bool same_change(const local_change& a, const local_change& b)
{
  if (a.kind != b.kind || a.dropped != b.dropped || a.from != b.from || a.to != b.to ||
      a.valence_change.n != b.valence_change.n)
    return false;
  for (std::size_t i = 0; i < 2; ++i) {
    if (a.quads[i] != b.quads[i]) return false;
    if (a.quads[i] != no_id && !std::equal(a.corners[i], a.corners[i] + 4, b.corners[i])) return false;
  }
  return std::equal(a.valence_change.begin(), a.valence_change.end(), b.valence_change.begin());
}

std::uint64_t mix(std::uint64_t h, std::uint64_t x) { return (h ^ x) * 0x100000001b3ULL + (h >> 29); }

// A hash of a list of changes, over what same_change compares.
std::uint64_t hash_changes(const std::vector<local_change>& changes)
{
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (const local_change& c : changes) {
    h = mix(h, static_cast<std::uint64_t>(c.kind));
    h = mix(h, c.dropped);
    h = mix(h, c.from);
    for (std::size_t i = 0; i < 2; ++i) {
      h = mix(h, c.quads[i]);
      if (c.quads[i] != no_id)
        for (std::size_t j = 0; j < 4; ++j) h = mix(h, c.corners[i][j]);
    }
    for (const auto& [v, d] : c.valence_change) h = mix(mix(h, v), static_cast<std::uint64_t>(d));
  }
  return h;
}

// The changes worth planning: those that lower the defect, and re-splits that
// keep it (the moves that hand a defect on). Nothing else is ever tried.
bool useful(const local_change& c) { return c.gain > 0 || (c.gain == 0 && c.kind == local_change::rotation); }

// The two quads of hexagon h re-split along another diagonal: `which` 0 joins
// y1 and x1, 1 joins y2 and x2. u and w lose a quad, the two new diagonal ends
// gain one.
bool plan_rotation(const quad_editor& m, std::size_t q1, std::size_t q2, const std::size_t h[6], int which,
                   local_change& c)
{
  const std::size_t s = which == 0 ? 1 : 2;  // the new diagonal runs h[s] - h[s + 3]
  c.kind = local_change::rotation;
  c.valence_change = {{h[0], -1}, {h[3], -1}, {h[s], 1}, {h[s + 3], 1}};
  if (!score(m, c) || !useful(c) || m.joined(h[s], h[s + 3])) return false;
  c.quads[0] = q1;
  c.quads[1] = q2;
  for (std::size_t j = 0; j < 4; ++j) {
    c.corners[0][j] = h[(s + j) % 6];
    c.corners[1][j] = h[(s + 3 + j) % 6];
  }
  c.dropped = c.from = c.to = no_id;
  return true;
}

// Quad a x b y collapsed along a-b: b joins a at their middle, x and y lose
// a quad. a and b may share no edge and no neighbour but x and y, and no
// other quad.
bool plan_collapse(const quad_editor& m, std::size_t q, std::size_t a, local_change& c, std::vector<std::size_t>& na,
                   std::vector<std::size_t>& nb)
{
  const std::size_t j = m.slot(q, a);
  const std::size_t x = m.corner(j + 1, q), b = m.corner(j + 2, q), y = m.corner(j + 3, q);
  if (a == b || x == y || a == x || a == y || b == x || b == y) return false;
  if (m.rim(a) || m.rim(b)) return false;
  c.kind = local_change::collapse;
  c.valence_change = {{a, m.valence(b) - 2}, {b, -m.valence(b)}, {x, -1}, {y, -1}};
  if (!score(m, c) || !useful(c) || m.joined(a, b)) return false;
  // The neighbours both have: exactly x and y.
  m.neighbours(a, na);
  m.neighbours(b, nb);
  std::size_t common = 0;
  for (auto i = na.begin(), k = nb.begin(); i != na.end() && k != nb.end();) {
    if (*i < *k) {
      ++i;
    } else if (*k < *i) {
      ++k;
    } else {
      if (*i != (common == 0 ? std::min(x, y) : std::max(x, y)) || ++common > 2) return false;
      ++i;
      ++k;
    }
  }
  if (common != 2) return false;
  for (const std::size_t g : m.quads_at(a))
    if (g != q && std::binary_search(m.quads_at(b).begin(), m.quads_at(b).end(), g)) return false;
  c.quads[0] = c.quads[1] = no_id;
  c.dropped = q;
  c.from = b;
  c.to = a;
  return true;
}

// A vertex v of two quads v a x b and v b y a: they become the quad a x b y.
bool plan_doublet(const quad_editor& m, std::size_t v, local_change& c)
{
  if (m.valence(v) != 2 || m.rim(v)) return false;
  const std::size_t q1 = m.quads_at(v)[0], q2 = m.quads_at(v)[1];
  const std::size_t j1 = m.slot(q1, v), j2 = m.slot(q2, v);
  const std::size_t a = m.corner(j1 + 1, q1), x = m.corner(j1 + 2, q1), b = m.corner(j1 + 3, q1);
  if (m.corner(j2 + 1, q2) != b || m.corner(j2 + 3, q2) != a) return false;
  const std::size_t y = m.corner(j2 + 2, q2);
  if (x == y || a == b || m.joined(a, b)) return false;
  c.kind = local_change::doublet;
  c.valence_change = {{v, -2}, {a, -1}, {b, -1}};
  if (!score(m, c) || !useful(c)) return false;
  c.quads[0] = q1;
  c.quads[1] = no_id;
  c.corners[0][0] = a;
  c.corners[0][1] = x;
  c.corners[0][2] = b;
  c.corners[0][3] = y;
  c.dropped = q2;
  c.from = c.to = no_id;
  return true;
}

// Every useful change that alters the valence of v, in a fixed order.
// na, nb: room for neighbour lists.
void changes_at(const quad_editor& m, std::size_t v, std::vector<local_change>& out, std::vector<std::size_t>& na,
                std::vector<std::size_t>& nb)
{
  out.clear();
  if (m.locked(v) || m.valence(v) == 0) return;
  local_change c;
  if (plan_doublet(m, v, c)) out.push_back(c);
  std::size_t q1 = 0, q2 = 0, h[6];
  for (const std::size_t q : m.quads_at(v)) {
    const std::size_t j = m.slot(q, v);
    if (plan_collapse(m, q, v, c, na, nb)) out.push_back(c);
    if (hexagon(m, v, m.corner(j + 1, q), q1, q2, h))
      for (int which = 0; which < 2; ++which)
        if (plan_rotation(m, q1, q2, h, which, c)) out.push_back(c);
    // The two far edges of q: a rotation of either may end its diagonal at v.
    if (hexagon(m, m.corner(j + 1, q), m.corner(j + 2, q), q1, q2, h) && plan_rotation(m, q1, q2, h, 1, c))
      out.push_back(c);
    if (hexagon(m, m.corner(j + 2, q), m.corner(j + 3, q), q1, q2, h) && plan_rotation(m, q1, q2, h, 0, c))
      out.push_back(c);
  }
}

struct cleanup_run {
  quad_editor& m;
  pair_cleanup& counts;
  std::size_t max_moves = 4;
  std::size_t max_glide = 24, glide_search = 2;
  // The changes tried for one vertex, at most: where many defects crowd
  // together (beside feature lines that the feature repair split) the
  // searches through them grow with the power of their depth.
  std::size_t max_tries = 1000, tries = 0;
  // Room reused from call to call: the changes planned at each search depth,
  // a change list to try, vertex lists, neighbour lists.
  std::deque<std::vector<local_change>> planned{};
  std::vector<local_change> trial{}, step_changes{};
  std::vector<std::size_t> at{}, around{}, near{}, moving{}, nbr_a{}, nbr_b{};
  // Lists of changes tried on the committed quads and not kept, with the
  // commit count then: until a commit touches their neighbourhood, trying
  // them again gives the same answer. Indexed by hash_changes; forgotten all
  // at once when they hold more than max_refused changes (about 12 MB).
  struct refused {
    std::vector<local_change> changes;
    std::size_t commits;
  };
  std::unordered_map<std::uint64_t, std::vector<refused>> refusals{};
  std::size_t refused_changes = 0, max_refused = std::size_t(1) << 16;

  // Applies the changes in turn; kept when the quads at the vertices whose
  // valence changed and at their neighbours get no lower worst scaled
  // Jacobian (positive if it was) and no lower mean, either as they are or
  // after relaxing those vertices. Otherwise everything is undone.
  bool attempt(const std::vector<local_change>& changes)
  {
    // The vertices whose valence changes and their neighbours.
    at.clear();
    for (const local_change& c : changes)
      for (const auto& [v, d] : c.valence_change) at.push_back(v);
    std::sort(at.begin(), at.end());
    at.erase(std::unique(at.begin(), at.end()), at.end());
    near.assign(at.begin(), at.end());
    for (const std::size_t v : near) {
      m.neighbours(v, around);
      at.insert(at.end(), around.begin(), around.end());
    }
    std::sort(at.begin(), at.end());
    at.erase(std::unique(at.begin(), at.end()), at.end());
    // The answer depends on the changes and on the quads at `at` alone (their
    // corners' places, the quads there); tried already on the same quads, it
    // is known. Only a try on the committed quads (nothing else applied) is
    // remembered.
    ++tries;
    const bool on_committed = m.mark() == 0;
    refused* known = nullptr;
    if (on_committed) {
      const auto found = refusals.find(hash_changes(changes));
      if (found != refusals.end())
        for (refused& r : found->second)
          if (r.changes.size() == changes.size() &&
              std::equal(changes.begin(), changes.end(), r.changes.begin(), same_change))
            known = &r;
      if (known != nullptr && m.settled_since(at, known->commits)) return false;
    }
    moving.clear();
    const quality before = m.quality_at(at);
    const std::size_t start = m.mark();
    for (const local_change& c : changes) m.apply(c);
    for (const std::size_t v : at)
      if (!m.locked(v) && !m.rim(v) && m.valence(v) > 0) moving.push_back(v);
    auto keeps = [&](const quality& after) {
      return !after.below && after.worst >= before.worst && (after.worst > 0 || before.worst <= 0) &&
             after.mean >= before.mean;
    };
    // Measured against `before`: a state with a worse quad is not kept, and
    // its worst is then never compared.
    const quality as_is = m.quality_at(at, &before);
    const std::size_t placed = m.mark();
    m.relax(moving);
    const quality relaxed = m.quality_at(at, &before);
    if (keeps(relaxed) && (!keeps(as_is) || relaxed.worst >= as_is.worst)) {
    } else if (keeps(as_is)) {
      m.undo(placed);
    } else {
      m.undo(start);
      if (known != nullptr) {
        known->commits = m.commits();
      } else if (on_committed) {
        if (refused_changes + changes.size() > max_refused) {
          refusals.clear();
          refused_changes = 0;
        }
        refusals[hash_changes(changes)].push_back(refused{changes, m.commits()});
        refused_changes += changes.size();
      }
      return false;
    }
    m.forget();
    for (const local_change& c : changes) {
      if (c.kind == local_change::rotation) ++counts.rotations;
      if (c.kind == local_change::collapse) ++counts.collapses;
      if (c.kind == local_change::doublet) ++counts.doublets;
    }
    if (changes.size() > 1) ++counts.moved_pairs;
    return true;
  }

  // The best change at v that lowers the summed |valence - 4|; failing that,
  // up to max_moves zero-gain re-splits that each hand the defect on to a
  // neighbour, followed by a change there that lowers it. True when something
  // changed; touched gets the vertices to look at again.
  bool improve(std::size_t v, std::vector<std::size_t>& touched)
  {
    std::vector<local_change> moves;
    tries = 0;
    if (search(m.mark(), moves, v, touched)) return true;
    return glide(v, touched);
  }

  // True when a and b are corners of one quad.
  bool share_quad(std::size_t a, std::size_t b) const
  {
    for (const std::size_t q : m.quads_at(a))
      if (std::binary_search(m.quads_at(b).begin(), m.quads_at(b).end(), q)) return true;
    return false;
  }

  // The vertices a change leaves with a defect they did not have, when they
  // are exactly two corners of one quad (a 3 beside a 5).
  bool new_pair(const local_change& c, std::size_t& a, std::size_t& b) const
  {
    std::size_t found[2], n = 0;
    for (const auto& [u, d] : c.valence_change)
      if (m.weighted_defect(u) != 0 && m.weighted_defect(u, m.valence(u) - d) == 0) {
        if (n == 2) return false;
        found[n++] = u;
      }
    if (n != 2 || m.rim(found[0]) || m.rim(found[1]) || !share_quad(found[0], found[1])) return false;
    a = found[0];
    b = found[1];
    return true;
  }

  // A zero-gain re-split that takes both a and b back to their best valence
  // and leaves a new 3-5 pair beside them: the pair moves one step along its
  // row. `not_to` excludes the step back.
  bool glide_step(std::size_t a, std::size_t b, const std::pair<std::size_t, std::size_t>& not_to, local_change& out,
                  std::size_t& na, std::size_t& nb)
  {
    std::vector<local_change>& here = step_changes;
    changes_at(m, a, here, nbr_a, nbr_b);
    for (const local_change& c : here) {
      if (c.gain != 0 || c.kind != local_change::rotation) continue;
      long da = 0, db = 0;
      for (const auto& [u, d] : c.valence_change) {
        if (u == a) da = d;
        if (u == b) db = d;
      }
      if (m.weighted_defect(a, m.valence(a) + da) != 0 || m.weighted_defect(b, m.valence(b) + db) != 0) continue;
      const std::size_t start = m.mark();
      m.apply(c);
      std::size_t x = 0, y = 0;
      const bool ok = new_pair(c, x, y) && std::make_pair(std::min(x, y), std::max(x, y)) != not_to;
      m.undo(start);
      if (!ok) continue;
      out = c;
      na = x;
      nb = y;
      return true;
    }
    return false;
  }

  // A 3-5 pair whose partner is further along its row than the search
  // reaches: the pair is moved along the row, one re-split a step, up to
  // max_glide steps, until a change at its new place lowers the defect.
  bool glide(std::size_t v, std::vector<std::size_t>& touched)
  {
    if (m.rim(v) || m.weighted_defect(v) != 2) return false;
    // Its partners: the other corners of its quads, ascending.
    std::vector<std::size_t> partners;
    for (const std::size_t q : m.quads_at(v))
      for (std::size_t j = 0; j < 4; ++j)
        if (m.corner(j, q) != v) partners.push_back(m.corner(j, q));
    std::sort(partners.begin(), partners.end());
    partners.erase(std::unique(partners.begin(), partners.end()), partners.end());
    const std::size_t base = m.mark();
    for (const std::size_t p : partners) {
      if (m.locked(p) || m.rim(p) || m.valence(p) != 8 - m.valence(v)) continue;
      std::size_t a = v, b = p;
      std::pair<std::size_t, std::size_t> behind(no_id, no_id);
      std::vector<local_change> moves;
      for (std::size_t step = 0; step < max_glide && tries < max_tries; ++step) {
        local_change c;
        std::size_t na = 0, nb = 0;
        if (!glide_step(a, b, behind, c, na, nb)) break;
        behind = std::make_pair(std::min(a, b), std::max(a, b));
        m.apply(c);
        moves.push_back(c);
        a = na;
        b = nb;
        // At its new place, the search with a few more moves.
        const std::size_t keep = max_moves;
        max_moves = moves.size() + glide_search;
        bool done = false;
        for (const std::size_t x : {a, b})
          if (!done && search(base, moves, x, touched)) done = true;
        max_moves = keep;
        if (done) {
          ++counts.glided_pairs;
          return true;
        }
      }
      m.undo(base);
    }
    return false;
  }

  // moves: applied on top of the state at mark base.
  bool search(std::size_t base, std::vector<local_change>& moves, std::size_t v, std::vector<std::size_t>& touched)
  {
    while (planned.size() <= moves.size()) planned.emplace_back();
    std::vector<local_change>& here = planned[moves.size()];  // a deque keeps it in place while deeper levels grow
    changes_at(m, v, here, nbr_a, nbr_b);
    std::stable_sort(here.begin(), here.end(),
                     [](const local_change& a, const local_change& b) { return a.gain > b.gain; });
    for (const local_change& c : here) {
      if (c.gain <= 0 || tries >= max_tries) break;
      std::vector<local_change>& all = trial;
      all.assign(moves.begin(), moves.end());
      all.push_back(c);
      m.undo(base);
      if (attempt(all)) {
        for (const local_change& done : all) report(done, touched);
        return true;
      }
      for (const local_change& done : moves) m.apply(done);
    }
    // A defect on a feature line is only cancelled where it is, never handed
    // on along or onto the line: the vertices there take many quads after
    // the feature repair, and a search through them grows with their power.
    if (moves.size() >= max_moves || m.on_line(v) || tries >= max_tries) return false;
    for (const local_change& c : here) {
      if (c.gain != 0 || c.kind != local_change::rotation) continue;
      long own = 0;
      for (const auto& [u, d] : c.valence_change)
        if (u == v) own = d;
      if (m.weighted_defect(v, m.valence(v) + own) >= m.weighted_defect(v)) continue;  // v's defect stays
      const std::size_t start = m.mark();
      m.apply(c);
      moves.push_back(c);
      ++tries;
      for (const auto& [u, d] : c.valence_change)
        if (u != v && !m.on_line(u) && m.weighted_defect(u) != 0 && search(base, moves, u, touched)) return true;
      moves.pop_back();
      m.undo(start);
    }
    return false;
  }

  bool report(const local_change& c, std::vector<std::size_t>& touched)
  {
    for (const auto& [u, d] : c.valence_change) {
      touched.push_back(u);
      if (m.valence(u) == 0) continue;
      m.neighbours(u, around);
      touched.insert(touched.end(), around.begin(), around.end());
    }
    return true;
  }
};

long interior_defect(const quad_editor& m, std::size_t& irregular)
{
  long sum = 0;
  irregular = 0;
  for (std::size_t v = 0; v < m.vertex_count(); ++v)
    if (!m.locked(v) && (!m.rim(v) || m.on_line(v)) && m.valence(v) > 0) {
      sum += off4(m.valence(v));
      irregular += m.valence(v) != 4;
    }
  return sum;
}

}  // namespace

pair_cleanup cancel_irregular_pairs(dmat& QV, idmat& Q, idmat& QF)
{
  pair_cleanup counts;
  const std::size_t nv = static_cast<std::size_t>(QV.size()) / 3;
  for (std::size_t i = 0; i < static_cast<std::size_t>(Q.size()); ++i)
    if (Q(i) >= nv) return counts;
  quad_editor m(QV, Q, QF);
  interior_defect(m, counts.irregular_before);
  cleanup_run run{m, counts};
  // The worst defects first, then ascending id; a change queues its vertices
  // and their neighbours again. Each change lowers the summed defect, so the
  // queue runs dry.
  std::set<std::pair<long, std::size_t>> queue;
  auto enqueue = [&](std::size_t v) {
    if (!m.locked(v) && m.valence(v) > 0 && m.weighted_defect(v) != 0) queue.emplace(-m.weighted_defect(v), v);
  };
  for (std::size_t v = 0; v < m.vertex_count(); ++v) enqueue(v);
  std::vector<std::size_t> touched;
  while (!queue.empty()) {
    const std::size_t v = queue.begin()->second;
    queue.erase(queue.begin());
    if (m.locked(v) || m.valence(v) == 0 || m.weighted_defect(v) == 0) continue;
    touched.clear();
    if (!run.improve(v, touched)) continue;
    for (const std::size_t u : touched) enqueue(u);
  }
  interior_defect(m, counts.irregular_after);
  if (counts.rotations + counts.collapses + counts.doublets == 0) return counts;
  std::vector<char> alive = m.alive();
  drop_dead_quads(QV, Q, QF, alive);
  return counts;
}

}  // namespace tolv::morse
