#include "extract/collapse_quads.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "extract/quad_editor.hpp"
#include "extract/try_memory.hpp"

namespace tolv::morse {

namespace {

// The quads of the extraction as a quad mesh with the quads at each vertex and
// the vertices that may not change (on an edge not shared by two quads, or on
// a feature edge).
struct region_quads {
  quad_mesh m;
  std::vector<std::vector<std::size_t>> vert_quads;  // live quads at each vertex
  std::vector<char> locked;
  std::vector<char> alive;
  std::vector<std::size_t> na, nb;  // neighbour lists, reused
};

// Scaled Jacobian of quad q with vertex `from` replaced by `to` and `to` at p.
double sj_with(const quad_mesh& m, std::size_t q, std::size_t from, std::size_t to, const double p[3])
{
  double c[12];
  for (std::size_t j = 0; j < 4; ++j) {
    std::size_t v = m.Q[q][j];
    if (v == from) v = to;
    for (std::size_t r = 0; r < 3; ++r) c[3 * j + r] = v == to ? p[r] : m.P[3 * v + r];
  }
  const std::size_t ids[4] = {0, 1, 2, 3};
  return quad_jacobian(c, ids, jacobian_measure::principal_axes);
}

// Whether the quads round a and b, but q, keep a positive worst scaled
// Jacobian no lower than before and no lower a mean, b joined to a at p.
bool collapse_keeps_quality(const region_quads& t, std::size_t q, std::size_t a, std::size_t b, const double p[3])
{
  const quad_mesh& m = t.m;
  const double none_moved[3] = {m.P[3 * a], m.P[3 * a + 1], m.P[3 * a + 2]};
  double worst_before = sj_with(m, q, a, a, none_moved), worst_after = 1;
  double sum_before = worst_before, sum_after = 0;
  std::size_t n_after = 0;
  for (const std::size_t v : {a, b})
    for (const std::size_t g : t.vert_quads[v])
      if (g != q) {
        const double before = sj_with(m, g, a, a, none_moved), after = sj_with(m, g, b, a, p);
        worst_before = std::min(worst_before, before);
        worst_after = std::min(worst_after, after);
        sum_before += before;
        sum_after += after;
        ++n_after;
      }
  if (!(worst_after > 0 && worst_after >= worst_before)) return false;
  return sum_after / double(n_after) >= sum_before / double(n_after + 1);
}

// Collapses quad q along its diagonal from corner r when that is allowed (see
// the header).
bool collapse_region_quad(region_quads& t, std::size_t q, std::size_t r)
{
  quad_mesh& m = t.m;
  auto valence = [&](std::size_t v) { return static_cast<long>(t.vert_quads[v].size()); };
  auto off4 = [](long n) { return std::labs(n - 4); };
  const std::size_t a = m.Q[q][r], x = m.Q[q][r + 1], b = m.Q[q][(r + 2) % 4], y = m.Q[q][(r + 3) % 4];
  if (t.locked[a] || t.locked[b] || t.locked[x] || t.locked[y]) return false;
  if (a == b || x == y) return false;
  const long va = valence(a), vb = valence(b), vx = valence(x), vy = valence(y);
  if (vx < 4 || vy < 4) return false;  // x and y keep at least three quads
  const long joined = va + vb - 2;
  const long irregular_before = (va != 4) + (vb != 4) + (vx != 4) + (vy != 4);
  const long irregular_after = (joined != 4) + (vx - 1 != 4) + (vy - 1 != 4);
  const long off_before = off4(va) + off4(vb) + off4(vx) + off4(vy);
  const long off_after = off4(joined) + off4(vx - 1) + off4(vy - 1);
  if (!(irregular_after < irregular_before && off_after < off_before)) return false;
  quad_edge_neighbours(m, t.vert_quads[a], a, t.na);
  quad_edge_neighbours(m, t.vert_quads[b], b, t.nb);
  if (std::binary_search(t.na.begin(), t.na.end(), b)) return false;
  if (!only_common_neighbours(t.na, t.nb, x, y)) return false;
  bool shared = false;
  for (const std::size_t g : t.vert_quads[a])
    shared =
        shared || (g != q && std::find(t.vert_quads[b].begin(), t.vert_quads[b].end(), g) != t.vert_quads[b].end());
  if (shared) return false;
  double p[3];
  for (std::size_t k = 0; k < 3; ++k) p[k] = 0.5 * (m.P[3 * a + k] + m.P[3 * b + k]);
  // Neither the worst nor the mean quad around a and b may get worse, and
  // none may fold.
  if (!collapse_keeps_quality(t, q, a, b, p)) return false;

  // Collapse: b's quads take a, a moves to the middle, q dies.
  t.alive[q] = 0;
  for (const std::size_t v : {a, x, b, y}) {
    auto& list = t.vert_quads[v];
    list.erase(std::find(list.begin(), list.end(), q));
  }
  for (const std::size_t g : t.vert_quads[b]) {
    m.Q[g] = joined_corners(m.Q[g].data(), b, a);
    t.vert_quads[a].push_back(g);
  }
  std::sort(t.vert_quads[a].begin(), t.vert_quads[a].end());
  t.vert_quads[b].clear();
  for (std::size_t k = 0; k < 3; ++k) m.P[3 * a + k] = p[k];
  return true;
}

}  // namespace

std::size_t collapse_region_diagonals(dmat& QV, idmat& Q, idmat& QF, std::size_t first)
{
  const std::size_t nv = static_cast<std::size_t>(QV.size()) / 3, nq = static_cast<std::size_t>(Q.size()) / 4;
  if (first >= nq) return 0;
  for (std::size_t i = 0; i < 4 * nq; ++i)
    if (Q(i) >= nv) return 0;
  region_quads t;
  load_quad_mesh(QV, Q, t.m);
  t.vert_quads.resize(nv);
  t.locked.assign(nv, 0);
  std::map<std::pair<std::size_t, std::size_t>, int> edge_count;
  for (std::size_t q = 0; q < nq; ++q)
    for (std::size_t j = 0; j < 4; ++j) {
      const std::size_t a = t.m.Q[q][j], b = t.m.Q[q][(j + 1) % 4];
      t.vert_quads[a].push_back(q);
      ++edge_count[{std::min(a, b), std::max(a, b)}];
    }
  for (const auto& [e, n] : edge_count)
    if (n != 2) t.locked[e.first] = t.locked[e.second] = 1;
  for (std::size_t i = 0; i < static_cast<std::size_t>(QF.size()); ++i)
    if (QF(i) < nv) t.locked[QF(i)] = 1;

  t.alive.assign(nq, 1);
  std::size_t collapsed = 0;
  for (bool changed = true; changed;) {
    changed = false;
    for (std::size_t q = first; q < nq; ++q) {
      if (!t.alive[q]) continue;
      for (std::size_t r = 0; r < 2; ++r)
        if (collapse_region_quad(t, q, r)) {
          ++collapsed;
          changed = true;
          break;
        }
    }
  }
  if (collapsed == 0) return 0;
  store_live_quads(t.m, t.alive, QV, Q, QF);
  return collapsed;
}

namespace {

long off4(long n) { return std::labs(n - 4); }

// The fewest quads a vertex that changes may keep: three inside; on the
// boundary or a feature line its best valence, or what it has if that is
// fewer (a quad corner flattened against the boundary, which the repairs
// after extraction re-split into new interior defects). While a pair glides
// past a vertex inside a feature line (`gliding`), one fewer: the quad on
// its side is flat there until the pair has passed.
long least_valence(const quad_editor& m, std::size_t v, bool gliding)
{
  if (!m.rim(v)) return 3;
  return std::min(m.valence(v), m.best_valence(v)) - (gliding && m.on_line(v) ? 1 : 0);
}

// Fills the gain of c from its valence changes (the fall of the weighted
// defect); false when a vertex that changes is locked or would keep fewer
// quads than least_valence allows (an interior vertex may lose all, and
// with doublets keep two: a doublet a later change removes).
bool score(const quad_editor& m, quad_edit& c, bool gliding, bool doublets = false)
{
  c.gain = 0;
  for (const auto& [v, d] : c.valence_change) {
    if (m.locked(v)) return false;
    const long before = m.valence(v), after = before + d;
    const long least = doublets && !m.rim(v) ? 2 : least_valence(m, v, gliding);
    if ((m.rim(v) || after != 0) && after < least) return false;
    c.gain += m.weighted_defect(v) - (after == 0 ? 0 : m.weighted_defect(v, after));
  }
  return true;
}

// Whether score lets x lose one quad (the ends of a re-split edge do).
bool may_lose_quad(const quad_editor& m, std::size_t x, bool gliding)
{
  if (m.locked(x)) return false;
  const long after = m.valence(x) - 1;
  return !((m.rim(x) || after != 0) && after < least_valence(m, x, gliding));
}

// The hexagon u y1 y2 w x1 x2 of the two quads sharing the edge u-w (q1 runs
// it from u to w, q2 from w to u); false when there are not two such quads or
// the hexagon repeats a corner.
bool hexagon(const quad_editor& m, std::size_t u, std::size_t w, std::size_t& q1, std::size_t& q2, std::size_t h[6],
             bool gliding)
{
  if (!may_lose_quad(m, u, gliding) || !may_lose_quad(m, w, gliding)) return false;  // no re-split of u-w would score
  if (m.inner_feature(u, w)) return false;
  q1 = m.quad_running(u, w);
  if (q1 == no_id) return false;
  q2 = m.quad_running(w, u);
  if (q2 == no_id || q1 == q2) return false;
  return quad_pair_hexagon(m.quad(q1).data(), m.slot(q1, u), m.quad(q2).data(), m.slot(q2, w), h);
}

// Two changes that edit the same quads in the same way.
bool same_change(const quad_edit& a, const quad_edit& b)
{
  if (a.kind != b.kind || a.dropped != b.dropped || a.from != b.from || a.to != b.to ||
      a.valence_change.n != b.valence_change.n)
    return false;
  for (std::size_t i = 0; i < 2; ++i) {
    if (a.quads[i] != b.quads[i]) return false;
    if (a.quads[i] != no_id && a.corners[i] != b.corners[i]) return false;
  }
  return std::equal(a.valence_change.begin(), a.valence_change.end(), b.valence_change.begin());
}

std::uint64_t mix(std::uint64_t h, std::uint64_t x) { return (h ^ x) * 0x100000001b3ULL + (h >> 29); }

// A hash of a list of changes, over what same_change compares.
std::uint64_t hash_changes(const std::vector<quad_edit>& changes)
{
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (const quad_edit& c : changes) {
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
bool useful(const quad_edit& c) { return c.gain > 0 || (c.gain == 0 && c.kind == quad_edit::rotation); }

// The two quads of hexagon h re-split along another diagonal: `which` 0 joins
// y1 and x1, 1 joins y2 and x2. u and w lose a quad, the two new diagonal ends
// gain one.
bool plan_rotation(const quad_editor& m, std::size_t q1, std::size_t q2, const std::size_t h[6], int which,
                   quad_edit& c, bool gliding)
{
  const std::size_t s = which == 0 ? 1 : 2;  // the new diagonal runs h[s] - h[s + 3]
  c.kind = quad_edit::rotation;
  c.valence_change = {{h[0], -1}, {h[3], -1}, {h[s], 1}, {h[s + 3], 1}};
  if (!score(m, c, gliding) || !useful(c) || m.joined(h[s], h[s + 3])) return false;
  c.quads[0] = q1;
  c.quads[1] = q2;
  resplit_hexagon(h, s, c.corners[0], c.corners[1]);
  c.dropped = c.from = c.to = no_id;
  return true;
}

// Quad a x b y collapsed along a-b: b joins a at their middle, x and y lose
// a quad. a and b may share no edge and no neighbour but x and y, and no
// other quad. With onto_rim, one of a and b may lie on the boundary or a
// feature line: the other joins it there, so that the line and its edges
// stay (the free vertex has no feature edge; its edges to x and y become
// the rim vertex's, which it has already). With level_joins, such a join
// that keeps the defect is planned too: it moves a 3 beside a line and a 5
// on it one quad along a row that ends there (the row between two lines
// where they part by a quad, say).
bool plan_collapse(const quad_editor& m, std::size_t q, std::size_t a, quad_edit& c, std::vector<std::size_t>& na,
                   std::vector<std::size_t>& nb, bool onto_rim, bool level_joins)
{
  const std::size_t j = m.slot(q, a);
  const std::size_t x = m.corner(j + 1, q), y = m.corner(j + 3, q);
  std::size_t b = m.corner(j + 2, q);
  if (a == b || x == y || a == x || a == y || b == x || b == y) return false;
  if (m.rim(a) && m.rim(b)) return false;
  if (!onto_rim && (m.rim(a) || m.rim(b))) return false;
  // A vertex on the boundary or a feature line survives in its place: the
  // free one joins it.
  if (m.rim(b)) std::swap(a, b);
  c.kind = quad_edit::collapse;
  c.valence_change = {{a, m.valence(b) - 2}, {b, -m.valence(b)}, {x, -1}, {y, -1}};
  // A join that keeps the defect may leave a doublet, which the change
  // after it removes (the last two vertices of a row between two lines).
  if (!score(m, c, false, level_joins)) return false;
  if (!useful(c) && !(level_joins && c.gain == 0 && m.rim(a))) return false;
  if (!m.collapse_keeps_manifold(q, a, na, nb)) return false;
  c.quads[0] = c.quads[1] = no_id;
  c.dropped = q;
  c.from = b;
  c.to = a;
  c.to_stays = m.rim(a);
  return true;
}

// Quad q collapsed along its diagonal from the free corner v: v joins the
// opposite corner, also free, at their middle. Planned only when the summed
// defect stays (a step of a gliding pair); na, nb: room for neighbour lists.
bool plan_free_join(const quad_editor& m, std::size_t q, std::size_t v, quad_edit& c, std::vector<std::size_t>& na,
                    std::vector<std::size_t>& nb)
{
  const std::size_t j = m.slot(q, v);
  const std::size_t x = m.corner(j + 1, q), y = m.corner(j + 3, q), b = m.corner(j + 2, q);
  if (v == b || x == y || v == x || v == y || b == x || b == y || m.rim(v) || m.rim(b)) return false;
  c.kind = quad_edit::collapse;
  c.valence_change = {{b, m.valence(v) - 2}, {v, -m.valence(v)}, {x, -1}, {y, -1}};
  if (!score(m, c, false) || c.gain != 0) return false;
  if (!m.collapse_keeps_manifold(q, b, na, nb)) return false;
  c.quads[0] = c.quads[1] = no_id;
  c.dropped = q;
  c.from = v;
  c.to = b;
  c.to_stays = false;
  return true;
}

// A vertex v of two quads v a x b and v b y a: they become the quad a x b y.
bool plan_doublet(const quad_editor& m, std::size_t v, quad_edit& c)
{
  if (m.valence(v) != 2 || m.rim(v)) return false;
  const std::size_t q1 = m.quads_at(v)[0], q2 = m.quads_at(v)[1];
  quad_ids merged;
  if (!merge_doublet(m.quad(q1).data(), m.slot(q1, v), m.quad(q2).data(), m.slot(q2, v), merged)) return false;
  const std::size_t a = merged[0], b = merged[2];
  if (m.joined(a, b)) return false;
  c.kind = quad_edit::doublet;
  c.valence_change = {{v, -2}, {a, -1}, {b, -1}};
  if (!score(m, c, false) || !useful(c)) return false;
  c.quads[0] = q1;
  c.quads[1] = no_id;
  c.corners[0] = merged;
  c.dropped = q2;
  c.from = c.to = no_id;
  return true;
}

// Every useful change that alters the valence of v, in a fixed order, and
// with level_joins the joins onto a line or the boundary that keep the
// defect (see plan_collapse). na, nb: room for neighbour lists.
void changes_at(const quad_editor& m, std::size_t v, std::vector<quad_edit>& out, std::vector<std::size_t>& na,
                std::vector<std::size_t>& nb, bool onto_rim, bool gliding = false, bool level_joins = false)
{
  out.clear();
  if (m.locked(v) || m.valence(v) == 0) return;
  quad_edit c;
  if (plan_doublet(m, v, c)) out.push_back(c);
  std::size_t q1 = 0, q2 = 0, h[6];
  for (const std::size_t q : m.quads_at(v)) {
    const std::size_t j = m.slot(q, v);
    if (plan_collapse(m, q, v, c, na, nb, onto_rim, level_joins)) out.push_back(c);
    if (hexagon(m, v, m.corner(j + 1, q), q1, q2, h, gliding))
      for (int which = 0; which < 2; ++which)
        if (plan_rotation(m, q1, q2, h, which, c, gliding)) out.push_back(c);
    // The two far edges of q: a rotation of either may end its diagonal at v.
    if (hexagon(m, m.corner(j + 1, q), m.corner(j + 2, q), q1, q2, h, gliding) &&
        plan_rotation(m, q1, q2, h, 1, c, gliding))
      out.push_back(c);
    if (hexagon(m, m.corner(j + 2, q), m.corner(j + 3, q), q1, q2, h, gliding) &&
        plan_rotation(m, q1, q2, h, 0, c, gliding))
      out.push_back(c);
  }
}

struct cleanup_run {
  quad_editor& m;
  pair_cleanup& counts;
  bool beside_lines = false;  // pairs glide beside and along feature lines
  // The caller's check of a glided pair's cancelling against the surface
  // (none when empty).
  const glide_surface_check& keeps_surface;
  std::size_t max_moves = 4;
  // How far a pair glides along its row, and the re-splits its search may
  // add at each new place: two, and only when no place along the row gives
  // a cancelling with two, three. Three reach a partner whose defects a
  // chain of re-splits in the next row has moved on; tried first they
  // sheared more quads on their way (rotor at 1 mean edge: mean scaled
  // Jacobian 0.952 -> 0.944).
  std::size_t max_glide = 24, glide_search = 2, wide_glide_search = 3;
  // The changes tried for one vertex, at most: where many defects crowd
  // together (beside feature lines that the feature repair split) the
  // searches through them grow with the power of their depth.
  std::size_t max_tries = cleanup_tries, tries = 0;
  // A free vertex may be joined to one on the boundary or a feature line,
  // which keeps its place.
  bool onto_rim = false;
  // No change may leave more folded quads round it (see the header).
  bool no_more_folds = false;
  // Room reused from call to call: the changes planned at each search depth,
  // a change list to try, vertex lists, neighbour lists.
  std::deque<std::vector<quad_edit>> planned{};
  std::vector<quad_edit> trial{}, step_changes{}, hand_changes{};
  std::vector<std::size_t> at{}, around{}, moving{}, nbr_a{}, nbr_b{};
  std::vector<char> moves_mark{};  // the vertices of `moving`, while still_below runs
  std::vector<char> in_at{};       // the vertices of `at`, while gather_around runs
  // Lists of changes tried on the committed quads and not kept, with the
  // commit count then: until a commit touches their neighbourhood, trying
  // them again gives the same answer. Indexed by hash_changes; forgotten all
  // at once when they hold more than max_refused changes (about 12 MB). A
  // glided pair's cancelling beside a line has a bar of its own, so its
  // refusals are apart; one the surface check refused holds only for tries
  // that it checks.
  struct refused {
    std::vector<quad_edit> changes;
    std::size_t commits;
    bool glided;
    bool off_surface;
  };
  std::unordered_map<std::uint64_t, std::vector<refused>> refusals{};
  std::size_t refused_changes = 0, max_refused = std::size_t(1) << 16;
  // Set while a glided pair is cancelled; beside a feature line, its
  // relaxing passes and bar (see glide_keeps).
  bool gliding = false;
  int glide_relax_passes = 3;
  double glide_floor = 0.3, glide_mean_slack = 0.03;
  // Line vertices whose every change was refused, with the commit count
  // then and the vertices the tries read (those they planned at and their
  // neighbours, those they measured): until a commit touches their quads,
  // trying again gives the same answer. Such a vertex takes many quads
  // after the feature repair and is queued again by every change beside it.
  struct failed_try {
    std::size_t commits;
    std::vector<std::size_t> read;
  };
  std::unordered_map<std::size_t, failed_try> failed{};
  std::vector<std::size_t> reads{};
  bool recording = false;
  // The corner places the surface check is given.
  std::vector<double> places_before{}, places_after{};
  // The surface check's answers and the refused tries (see try_memory.hpp):
  // the searches reach one state by re-splits in other orders, a pair is
  // cancelled from either end, a glide's wider search goes over its
  // narrower one's states again, and a vertex queued again after a commit
  // elsewhere tries its states again. Without `remember`, every try is
  // measured.
  surface_memory surface_answers{};
  refused_states refused_tries{};
  bool remember = true;
  // The live quads at the vertices `at` before a try's changes and after
  // them (as quads_round gives them): relaxing moves only their corners.
  std::vector<std::size_t> quads_before{}, quads_after{};

  // The corner places of the quads into out.
  void gather_places(const std::vector<std::size_t>& quads, std::vector<double>& out)
  {
    out.resize(12 * quads.size());
    double* x = out.data();
    for (const std::size_t q : quads)
      for (std::size_t j = 0; j < 4; ++j, x += 3) std::copy_n(m.position(m.corner(j, q)), 3, x);
  }

  // The vertices whose valence the changes alter and their neighbours into
  // `at`, ascending: each taken once as it is met, then one sort.
  void gather_around(const std::vector<quad_edit>& changes)
  {
    if (in_at.size() < m.vertex_count()) in_at.assign(m.vertex_count(), 0);
    at.clear();
    auto take = [&](std::size_t v) {
      if (!in_at[v]) {
        in_at[v] = 1;
        at.push_back(v);
      }
    };
    for (const quad_edit& c : changes)
      for (const auto& [v, d] : c.valence_change) take(v);
    const std::size_t changed = at.size();
    for (std::size_t i = 0; i < changed; ++i) m.visit_neighbours(at[i], take);
    for (const std::size_t v : at) in_at[v] = 0;
    std::sort(at.begin(), at.end());
  }

  // Whether the surface check, when it runs, lets the state stay; `refused`
  // counts its refusals.
  bool stays_on_surface(bool checked, std::size_t& refused)
  {
    if (!checked) return true;
    gather_places(quads_after, places_after);
    if (surface_answers.answer(keeps_surface, places_before, places_after, remember)) return true;
    ++refused;
    return false;
  }

  // Applies the changes in turn; kept when the quads at the vertices whose
  // valence changed and at their neighbours get no lower worst scaled
  // Jacobian (positive if it was) and no lower mean, either as they are or
  // after relaxing those vertices. Otherwise everything is undone.
  bool attempt(const std::vector<quad_edit>& changes)
  {
    gather_around(changes);
    if (recording) reads.insert(reads.end(), at.begin(), at.end());
    // A glided pair cancelled beside a feature line has a bar of its own.
    const bool glided =
        beside_lines && gliding && std::any_of(at.begin(), at.end(), [&](std::size_t v) { return m.on_line(v); });
    // The answer depends on the changes and on the quads at `at` alone (their
    // corners' places, the quads there); tried already on the same quads, it
    // is known. Only a try on the committed quads (nothing else applied) is
    // remembered.
    ++tries;
    const bool checked = gliding && keeps_surface;
    // A cancelling the bar refuses may still stand under the surface check.
    const bool second_bar = !glided && keeps_surface && lowers_defect(changes);
    const bool on_committed = m.mark() == 0;
    refused* known = nullptr;
    if (on_committed) {
      const auto found = refusals.find(hash_changes(changes));
      if (found != refusals.end())
        for (refused& r : found->second)
          if (r.glided == glided && (checked || second_bar || !r.off_surface) && r.changes.size() == changes.size() &&
              std::equal(changes.begin(), changes.end(), r.changes.begin(), same_change))
            known = &r;
      if (known != nullptr && m.settled_since(at, known->commits)) return false;
    }
    moving.clear();
    // Since the last commit that touched the quads at `at`, the state the
    // changes leave and the bars tell the answer.
    const bool recall = remember && on_committed;
    const std::size_t touched = recall ? m.last_touch(at) : 0;
    m.quads_round(at, quads_before);
    const quad_quality before = m.quality_of(quads_before);
    if (checked || second_bar) gather_places(quads_before, places_before);
    const std::size_t start = m.mark();
    for (const quad_edit& c : changes) m.apply(c);
    m.quads_round(at, quads_after);
    for (const std::size_t v : at)
      if (!m.locked(v) && !m.rim(v) && m.valence(v) > 0) moving.push_back(v);
    auto keeps = [&](const quad_quality& after) {
      return keeps_quality(before, after) && !(no_more_folds && after.folded > before.folded);
    };
    const try_refusal* seen =
        recall ? refused_tries.find(m, start, at, touched, glided + 2 * checked + 4 * second_bar) : nullptr;
    const pair_cleanup counted = counts;
    auto refuse = [&](bool off_surface = false) {
      m.undo(start);
      if (recall && seen == nullptr)
        refused_tries.remember(try_refusal{off_surface, counts.glides_off_surface - counted.glides_off_surface,
                                           counts.cancellings_off_surface - counted.cancellings_off_surface,
                                           counts.cancelled_on_surface - counted.cancelled_on_surface});
      if (known != nullptr) {
        known->commits = m.commits();
        known->off_surface = off_surface;
      } else if (on_committed) {
        if (refused_changes + changes.size() > max_refused) {
          refusals.clear();
          refused_changes = 0;
        }
        refusals[hash_changes(changes)].push_back(refused{changes, m.commits(), glided, off_surface});
        refused_changes += changes.size();
      }
      return false;
    };
    if (seen != nullptr) {  // refused as it was then, and counted again
      counts.glides_off_surface += seen->glides_off;
      counts.cancellings_off_surface += seen->cancellings_off;
      counts.cancelled_on_surface += seen->cancelled_on;
      return refuse(seen->off_surface);
    }
    // Measured against `before`: a state with a worse quad is not kept, and
    // its worst is then never compared.
    if (glided) {
      // A pair glided along its row and cancelled there: the quads it
      // passed are left sheared, which a few more relaxing passes mend in
      // part; they are kept under a bar of their own.
      m.relax(moving, glide_relax_passes);
      if (!glide_keeps(before, m.quality_of(quads_after))) return refuse();
      if (!stays_on_surface(checked, counts.glides_off_surface)) return refuse(true);
      m.forget();
      count(changes);
      return true;
    }
    const quad_quality as_is = m.quality_of(quads_after, &before);
    if (as_is.below && !second_bar && still_below(before)) return refuse();
    const std::size_t placed = m.mark();
    m.relax(moving);
    const quad_quality relaxed = m.quality_of(quads_after, &before);
    if (keeps(relaxed) && (!keeps(as_is) || relaxed.worst >= as_is.worst)) {
    } else if (keeps(as_is)) {
      m.undo(placed);
    } else if (second_bar && cancelling_keeps(before)) {
      if (!stays_on_surface(true, counts.cancellings_off_surface)) return refuse(true);
      ++counts.cancelled_on_surface;
    } else {
      return refuse();
    }
    if (!stays_on_surface(checked, counts.glides_off_surface)) return refuse(true);
    m.forget();
    count(changes);
    return true;
  }

  // Whether the changes lower the summed defect.
  static bool lowers_defect(const std::vector<quad_edit>& changes)
  {
    long gain = 0;
    for (const quad_edit& c : changes) gain += c.gain;
    return gain > 0;
  }

  // The second bar of a cancelling the first refused, once the surface check
  // is there to keep its quads on the surface: the glided pair's bar after
  // its relaxing passes. Where defects crowd round a singular vertex or a
  // feature line the quads they leave are often the best that fixed vertices
  // allow, and no cancelling there keeps every quad as good.
  bool cancelling_keeps(const quad_quality& before)
  {
    m.relax(moving, glide_relax_passes);
    return glide_keeps(before, m.quality_of(quads_after));
  }

  // Counts the kept changes by kind.
  void count(const std::vector<quad_edit>& changes)
  {
    for (const quad_edit& c : changes) {
      if (c.kind == quad_edit::rotation) ++counts.rotations;
      if (c.kind == quad_edit::collapse) ++counts.collapses;
      if (c.kind == quad_edit::doublet) ++counts.doublets;
    }
    if (changes.size() > 1) ++counts.moved_pairs;
  }

  // The bar of a glided pair's cancelling, which takes away four irregular
  // vertices and leaves the quads it passed sheared: no quad folds where none
  // was (with no_more_folds: no more quads fold), the worst stays at
  // glide_floor or at the worst before if that was lower, and the mean falls
  // by glide_mean_slack at most (the reshaping on the input wins most of it
  // back).
  bool glide_keeps(const quad_quality& before, const quad_quality& after) const
  {
    if (before.worst > 0 && after.worst <= 0) return false;
    if (no_more_folds && after.folded > before.folded) return false;
    if (after.worst < std::min(before.worst, glide_floor)) return false;
    return after.mean >= before.mean - glide_mean_slack;
  }

  // Whether a quad at `at` that relaxing cannot change (no corner among
  // `moving`) is below the bar of `before` as quality_at measures it: the
  // state is then refused after relaxing as well, and the relaxing (most of
  // a try's cost where the defects crowd on noisy parts) is skipped.
  bool still_below(const quad_quality& before)
  {
    if (moves_mark.size() < m.vertex_count()) moves_mark.assign(m.vertex_count(), 0);
    for (const std::size_t v : moving) moves_mark[v] = 1;
    bool below = false;
    for (const std::size_t v : at) {
      for (const std::size_t q : m.quads_at(v)) {
        bool fixed = true;
        for (std::size_t j = 0; j < 4 && fixed; ++j) fixed = moves_mark[m.corner(j, q)] == 0;
        if (!fixed) continue;
        const double s = m.measured_sj(q);
        if (s < before.worst || (s <= 0 && before.worst > 0)) below = true;
        if (below) break;
      }
      if (below) break;
    }
    for (const std::size_t v : moving) moves_mark[v] = 0;
    return below;
  }

  // The best change at v that lowers the summed |valence - 4|; failing that,
  // up to max_moves zero-gain re-splits that each hand the defect on to a
  // neighbour, followed by a change there that lowers it; failing that, the
  // pair it makes with a neighbour glided along its row (see glide). True
  // when something changed; touched gets the vertices to look at again. A
  // line vertex whose tries all failed is skipped until a commit touches
  // what they read.
  bool improve(std::size_t v, std::vector<std::size_t>& touched)
  {
    if (!m.on_line(v)) return try_changes(v, touched);
    const auto known = failed.find(v);
    if (known != failed.end() && m.settled_since(known->second.read, known->second.commits)) return false;
    // Remembered only when no surface check refused a try, whose count is
    // reported.
    const std::size_t off_surface = counts.glides_off_surface + counts.cancellings_off_surface;
    reads.assign(1, v);
    recording = true;
    const bool changed = try_changes(v, touched);
    recording = false;
    if (changed || off_surface != counts.glides_off_surface + counts.cancellings_off_surface) {
      failed.erase(v);
      return changed;
    }
    std::sort(reads.begin(), reads.end());
    reads.erase(std::unique(reads.begin(), reads.end()), reads.end());
    failed[v] = failed_try{m.commits(), reads};
    return false;
  }

  // The vertex u and its neighbours, read by a plan of changes at u.
  void planned_at(std::size_t u)
  {
    if (!recording) return;
    reads.push_back(u);
    m.visit_neighbours(u, [&](std::size_t w) { reads.push_back(w); });
  }

  // improve's search, then its glides.
  bool try_changes(std::size_t v, std::vector<std::size_t>& touched)
  {
    std::vector<quad_edit> moves;
    tries = 0;
    if (search(m.mark(), moves, v, touched)) return true;
    if (glide(v, touched, glide_search)) return true;
    if (glide(v, touched, wide_glide_search)) return true;
    return glide_after_handing_on(v, touched);
  }

  // A 3 or 5 that no search or glide cancelled is mostly half of a
  // dislocation whose other half lies a quad or more away (a 3 with no 5
  // among its quads' corners), so no glide moves it. A zero-gain re-split
  // that hands its defect to a neighbour beside that other half makes a 3-5
  // pair, which glides along its row to a partner (turbine at 2 and 3 mean
  // edges 195 / 239 -> 191 / 237 irregular vertices, couplingdown at 3
  // 158 -> 155; handed on twice or three times, no more).
  bool glide_after_handing_on(std::size_t v, std::vector<std::size_t>& touched)
  {
    if (m.rim(v) || m.on_line(v) || m.weighted_defect(v) != 2 || tries >= max_tries) return false;
    std::vector<quad_edit>& here = hand_changes;
    changes_at(m, v, here, nbr_a, nbr_b, onto_rim, false, false);
    const std::size_t base = m.mark();
    for (const quad_edit& c : here) {
      if (c.gain != 0 || c.kind != quad_edit::rotation || tries >= max_tries) continue;
      long own = 0;
      for (const auto& [u, d] : c.valence_change)
        if (u == v) own = d;
      if (m.weighted_defect(v, m.valence(v) + own) != 0) continue;
      // The one vertex that takes v's defect, off the rim and the lines.
      std::size_t to = no_id, taking = 0;
      for (const auto& [u, d] : c.valence_change)
        if (u != v && m.weighted_defect(u) == 0 && m.weighted_defect(u, m.valence(u) + d) != 0) to = u, ++taking;
      if (taking != 1 || m.rim(to) || m.on_line(to)) continue;
      m.apply(c);
      ++tries;
      // A glide that succeeds reports c with its own moves.
      if (glide(to, touched, glide_search, {c}, base)) return true;
      m.undo(base);
    }
    return false;
  }

  // True when a and b are corners of one quad.
  bool share_quad(std::size_t a, std::size_t b) const
  {
    for (const std::size_t q : m.quads_at(a))
      if (std::binary_search(m.quads_at(b).begin(), m.quads_at(b).end(), q)) return true;
    return false;
  }

  // Whether a and b may make a gliding pair: neither on the boundary, and
  // not two ends of a feature edge. A vertex inside a feature line may take
  // part: the pair then glides along the row of quads on one side of the
  // line (a feature edge is never re-split, so it stays on that side).
  bool may_glide(std::size_t a, std::size_t b) const
  {
    const auto off_rim = [&](std::size_t v) { return !m.rim(v) || (beside_lines && m.on_line(v)); };
    return off_rim(a) && off_rim(b) && !m.inner_feature(a, b);
  }

  // A zero-gain join of a free vertex of the pair a-b onto the free corner
  // across one of its quads that takes both to their best (the joined one
  // gone) and leaves a new gliding pair: a 3 beside a line vertex with a
  // quad too many on its side joined to the vertex past it, the line vertex
  // loses that quad and the pair moves off the line into the free quads.
  // The first in the order of the pair's quads; na, nb as in glide_step.
  bool free_join_step(std::size_t a, std::size_t b, const std::pair<std::size_t, std::size_t>& not_to, quad_edit& out,
                      std::size_t& na, std::size_t& nb)
  {
    for (const std::size_t v : {a, b}) {
      if (m.rim(v)) continue;
      planned_at(v);
      for (const std::size_t q : m.quads_at(v)) {
        planned_at(m.corner(m.slot(q, v) + 2, q));  // its neighbours decide the join
        quad_edit c;
        if (plan_free_join(m, q, v, c, nbr_a, nbr_b) && steps_pair(c, a, b, not_to, na, nb)) {
          out = c;
          return true;
        }
      }
    }
    return false;
  }

  // The vertices a change leaves with a defect they did not have, when they
  // are exactly two corners of one quad (a 3 beside a 5).
  bool new_pair(const quad_edit& c, std::size_t& a, std::size_t& b) const
  {
    std::size_t found[2], n = 0;
    for (const auto& [u, d] : c.valence_change)
      if (m.weighted_defect(u) != 0 && m.weighted_defect(u, m.valence(u) - d) == 0) {
        if (n == 2) return false;
        found[n++] = u;
      }
    if (n != 2 || !may_glide(found[0], found[1]) || !share_quad(found[0], found[1])) return false;
    a = found[0];
    b = found[1];
    return true;
  }

  // A zero-gain re-split that takes both a and b back to their best valence
  // and leaves a new 3-5 pair beside them: the pair moves one step along its
  // row. Failing that, a zero-gain join of a or b onto a line or boundary
  // vertex that takes the other back to its best and leaves such a pair: the
  // pair moves one quad along the row that ends at the joined vertex, which
  // the row loses (a 3 between two lines where they part by a quad).
  // Failing both, a free join (free_join_step). Among each kind the first
  // in changes_at's order; `not_to` excludes the step back.
  bool glide_step(std::size_t a, std::size_t b, const std::pair<std::size_t, std::size_t>& not_to, quad_edit& out,
                  std::size_t& na, std::size_t& nb)
  {
    std::vector<quad_edit>& here = step_changes;
    planned_at(a);
    changes_at(m, a, here, nbr_a, nbr_b, onto_rim, beside_lines, beside_lines);
    for (const quad_edit& c : here)
      if (c.kind == quad_edit::rotation && steps_pair(c, a, b, not_to, na, nb)) {
        out = c;
        return true;
      }
    if (!onto_rim) return false;
    for (const std::size_t v : {a, b}) {
      planned_at(v);
      changes_at(m, v, here, nbr_a, nbr_b, onto_rim, beside_lines, beside_lines);
      for (const quad_edit& c : here)
        if (c.kind == quad_edit::collapse && c.to_stays && steps_pair(c, a, b, not_to, na, nb)) {
          out = c;
          return true;
        }
    }
    return free_join_step(a, b, not_to, out, na, nb);
  }

  // Whether the zero-gain change c takes a and b to their best valence (or
  // joins one of them away, when it is free) and leaves a new gliding pair
  // na-nb, not the pair not_to.
  bool steps_pair(const quad_edit& c, std::size_t a, std::size_t b, const std::pair<std::size_t, std::size_t>& not_to,
                  std::size_t& na, std::size_t& nb)
  {
    if (c.gain != 0) return false;
    long da = 0, db = 0;
    for (const auto& [u, d] : c.valence_change) {
      if (u == a) da = d;
      if (u == b) db = d;
    }
    const auto settled = [&](std::size_t u, long d) {
      const long after = m.valence(u) + d;
      return m.weighted_defect(u, after) == 0 || (after == 0 && !m.rim(u));
    };
    if (!settled(a, da) || !settled(b, db)) return false;
    for (const auto& [u, d] : c.valence_change)
      if (!m.rim(u) && m.valence(u) + d > 0 && m.valence(u) + d < 3) return false;  // no doublet left on the way
    const std::size_t start = m.mark();
    for (const auto& [u, d] : c.valence_change) planned_at(u);
    m.apply(c);
    std::size_t x = 0, y = 0;
    const bool ok = new_pair(c, x, y) && std::make_pair(std::min(x, y), std::max(x, y)) != not_to;
    m.undo(start);
    if (!ok) return false;
    na = x;
    nb = y;
    return true;
  }

  // A 3-5 pair whose partner is further along its row than the search
  // reaches: the pair is moved along the row, one re-split a step, up to
  // max_glide steps, until a change at its new place, with up to `reach`
  // more re-splits, lowers the defect. `prefix`: changes applied before the
  // glide, kept with its moves and made again after each partner's undo back
  // to `base`, the mark before them.
  bool glide(std::size_t v, std::vector<std::size_t>& touched, std::size_t reach,
             const std::vector<quad_edit>& prefix = {}, std::size_t base = no_id)
  {
    if ((m.rim(v) && !(beside_lines && m.on_line(v))) || m.weighted_defect(v) != 2) return false;
    const long own = m.valence(v) - m.best_valence(v);
    // Its partners: the other corners of its quads, ascending.
    std::vector<std::size_t> partners;
    for (const std::size_t q : m.quads_at(v))
      for (std::size_t j = 0; j < 4; ++j)
        if (m.corner(j, q) != v) partners.push_back(m.corner(j, q));
    std::sort(partners.begin(), partners.end());
    partners.erase(std::unique(partners.begin(), partners.end()), partners.end());
    if (prefix.empty()) base = m.mark();
    for (const std::size_t p : partners) {
      if (m.locked(p) || !may_glide(v, p) || m.valence(p) - m.best_valence(p) != -own) continue;
      std::size_t a = v, b = p;
      std::pair<std::size_t, std::size_t> behind(no_id, no_id);
      std::vector<quad_edit> moves(prefix);
      for (std::size_t step = 0; step < max_glide && tries < max_tries; ++step) {
        quad_edit c;
        std::size_t na = 0, nb = 0;
        if (!glide_step(a, b, behind, c, na, nb)) break;
        behind = std::make_pair(std::min(a, b), std::max(a, b));
        m.apply(c);
        moves.push_back(c);
        a = na;
        b = nb;
        // At its new place, the search with a few more moves.
        const std::size_t keep = max_moves;
        max_moves = moves.size() + reach;
        bool done = false;
        gliding = true;
        for (const std::size_t x : {a, b})
          if (!done && search(base, moves, x, touched)) done = true;
        gliding = false;
        max_moves = keep;
        if (done) {
          ++counts.glided_pairs;
          return true;
        }
      }
      m.undo(base);
      for (const quad_edit& c : prefix) m.apply(c);
    }
    return false;
  }

  // moves: applied on top of the state at mark base.
  bool search(std::size_t base, std::vector<quad_edit>& moves, std::size_t v, std::vector<std::size_t>& touched)
  {
    while (planned.size() <= moves.size()) planned.emplace_back();
    std::vector<quad_edit>& here = planned[moves.size()];  // a deque keeps it in place while deeper levels grow
    // Where a glided pair has arrived, a join onto a line that keeps the
    // defect may hand it on as a re-split does (the last 3 of a row between
    // two lines joined onto one of them, its partner left with two quads).
    const bool level_joins = gliding && beside_lines && onto_rim;
    planned_at(v);
    changes_at(m, v, here, nbr_a, nbr_b, onto_rim, false, level_joins);
    std::stable_sort(here.begin(), here.end(), [](const quad_edit& a, const quad_edit& b) { return a.gain > b.gain; });
    // Each try starts from the base and leaves it as it was: the moves are
    // applied again once, after the tries.
    bool undone = false;
    for (const quad_edit& c : here) {
      if (c.gain <= 0 || tries >= max_tries) break;
      std::vector<quad_edit>& all = trial;
      all.assign(moves.begin(), moves.end());
      all.push_back(c);
      m.undo(base);
      undone = true;
      if (attempt(all)) {
        for (const quad_edit& done : all) report(done, touched);
        return true;
      }
    }
    if (undone)
      for (const quad_edit& done : moves) m.apply(done);
    // A defect on a feature line is only cancelled where it is, never handed
    // on along or onto the line: the vertices there take many quads after
    // the feature repair, and a search through them grows with their power.
    if (moves.size() >= max_moves || m.on_line(v) || tries >= max_tries) return false;
    for (const quad_edit& c : here) {
      if (c.gain != 0 || (c.kind != quad_edit::rotation && !(level_joins && c.kind == quad_edit::collapse))) continue;
      long own = 0;
      for (const auto& [u, d] : c.valence_change)
        if (u == v) own = d;
      const long after = m.valence(v) + own;  // 0: v joined away
      if ((after != 0 || m.rim(v)) && m.weighted_defect(v, after) >= m.weighted_defect(v))
        continue;  // v's defect stays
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

  bool report(const quad_edit& c, std::vector<std::size_t>& touched)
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

pair_cleanup cancel_irregular_pairs(dmat& QV, idmat& Q, idmat& QF, bool glide_beside_lines,
                                    const glide_surface_check& keeps_surface, bool join_onto_rim, bool remember_tries,
                                    std::size_t tries_per_vertex, bool no_more_folds)
{
  pair_cleanup counts;
  const std::size_t nv = static_cast<std::size_t>(QV.size()) / 3;
  for (std::size_t i = 0; i < static_cast<std::size_t>(Q.size()); ++i)
    if (Q(i) >= nv) return counts;
  quad_mesh mesh;
  load_quad_mesh(QV, Q, mesh);
  quad_editor m(mesh, QF);
  interior_defect(m, counts.irregular_before);
  cleanup_run run{m, counts, glide_beside_lines, keeps_surface};
  run.onto_rim = join_onto_rim;
  run.remember = remember_tries;
  run.max_tries = tries_per_vertex;
  run.no_more_folds = no_more_folds;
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
  store_live_quads(mesh, m.alive(), QV, Q, QF);
  return counts;
}

}  // namespace tolv::morse
