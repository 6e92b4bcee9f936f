/*
 * Edits a quad mesh in place behind an undo journal and measures quad quality for those edits.
 * Free functions load flat arrays into quad_mesh, compact or store live quads, give the local
 * combinatorics (the hexagon round two quads, doublet merges, common-neighbour checks) and compute
 * Jacobian measures. quad_editor keeps per-vertex sorted quad lists at_, vertex classes (locked,
 * rim, line, end, ideal valence) and cached scaled Jacobians. Every change goes through drop,
 * rewrite or place, each of which journals the prior state. undo(mark) rolls back to a journal
 * length, and forget commits, stamping touched vertices with the commit count that settled_since
 * and last_touch read.
 */
#include "extract/quad_editor.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <utility>

#include "mesh/vertex_stars.hpp"
#include "platform/verdict/verdict.hpp"
#include "matrix/tolerances.hpp"

namespace {

// A move that keeps the least scaled Jacobian within low_round_off and raises
// the fan's softened sum by more than soft_gain raises the fan.
constexpr double low_round_off = 1e-12;
constexpr double soft_gain = 1e-6;

}  // namespace

namespace tolv {
namespace morse {

// Integer division sets the counts, so a trailing partial point or quad is ignored: with 10
// coordinates only 3 points are loaded.
void load_quad_mesh(const dmat& V, const idmat& Q, quad_mesh& m)
{
  const std::size_t n = static_cast<std::size_t>(V.size()) / 3, nq = static_cast<std::size_t>(Q.size()) / 4;
  m.P.assign(V.data(), V.data() + 3 * n);
  m.Q.resize(nq);
  for (std::size_t q = 0; q < nq; ++q)
    for (std::size_t k = 0; k < 4; ++k) m.Q[q][k] = Q(4 * q + k);
}

// Each quad passes its four corners and its own index as the item stored in the star of each
// corner.
void quad_stars(const quad_mesh& m, std::vector<std::size_t>& start, std::vector<std::size_t>& star)
{
  tolv::mesh::vertex_stars_of(
      m.nv(), m.Q.size(), 4, [&m](std::size_t q, std::size_t j) { return m.Q[q][j]; },
      [](std::size_t q, std::size_t) { return q; }, start, star);
}

// Compacts in place and keeps the order; gone needs one flag per current quad.
void drop_quads(quad_mesh& m, const std::vector<char>& gone)
{
  std::size_t n = 0;
  for (std::size_t q = 0; q < m.Q.size(); ++q)
    if (!gone[q]) m.Q[n++] = m.Q[q];
  m.Q.resize(n);
}

// Keeps only the live quads and the vertices they use, renumbering the used vertices in ascending
// old order. The first pass marks used vertices with 0 and the second replaces the mark with a
// rank, so live corners {2, 5, 7} become 0, 1, 2.
void store_live_quads(const quad_mesh& m, const std::vector<char>& alive, dmat& QV, idmat& Q, idmat& QF)
{
  const std::size_t nv = m.nv(), nq = m.Q.size();
  std::vector<std::size_t> new_id(nv, no_id);
  std::size_t K = 0, live = 0;
  for (std::size_t q = 0; q < nq; ++q)
    if (alive[q]) {
      ++live;
      for (std::size_t j = 0; j < 4; ++j) new_id[m.Q[q][j]] = 0;
    }
  for (std::size_t v = 0; v < nv; ++v)
    if (new_id[v] != no_id) new_id[v] = K++;
  dmat V(3 * K, 1);
  for (std::size_t v = 0; v < nv; ++v)
    if (new_id[v] != no_id)
      for (std::size_t k = 0; k < 3; ++k) V(3 * new_id[v] + k) = m.P[3 * v + k];
  idmat NQ(4, live);
  for (std::size_t q = 0, c = 0; q < nq; ++q)
    if (alive[q]) {
      for (std::size_t j = 0; j < 4; ++j) NQ(j, c) = new_id[m.Q[q][j]];
      ++c;
    }
  // QF entries below nv take the new number, which is no_id for a vertex that no live quad uses;
  // entries at or above nv are left as they are.
  for (std::size_t i = 0; i < static_cast<std::size_t>(QF.size()); ++i)
    if (QF(i) < nv) QF(i) = new_id[QF(i)];
  QV = std::move(V);
  Q = std::move(NQ);
}

// Returns 4 when v is not a corner of f.
std::size_t corner_slot(const std::size_t* f, std::size_t v)
{
  for (std::size_t j = 0; j < 4; ++j)
    if (f[j] == v) return j;
  return 4;
}

// When a[i] = b[j+1] and a[i+1] = b[j], h is the ring round both quads with their shared edge
// removed: it walks b from a[i] round to a[i+1], then a back to a[i]. A repeated vertex makes the
// ring invalid.
bool quad_pair_hexagon(const std::size_t* a, std::size_t i, const std::size_t* b, std::size_t j, std::size_t h[6])
{
  h[0] = a[i % 4];
  h[1] = b[(j + 2) % 4];
  h[2] = b[(j + 3) % 4];
  h[3] = b[j % 4];
  h[4] = a[(i + 2) % 4];
  h[5] = a[(i + 3) % 4];
  for (std::size_t p = 0; p < 6; ++p)
    for (std::size_t k = p + 1; k < 6; ++k)
      if (h[p] == h[k]) return false;
  return true;
}

// Cuts the ring along the diagonal from h[s] to h[s+3]. For s = 1 this gives first = h1 h2 h3 h4
// and second = h4 h5 h0 h1.
void resplit_hexagon(const std::size_t h[6], std::size_t s, quad_ids& first, quad_ids& second)
{
  for (std::size_t j = 0; j < 4; ++j) {
    first[j] = h[(s + j) % 6];
    second[j] = h[(s + 3 + j) % 6];
  }
}

// f and g must hold the same neighbours a and b of their corners i and j, in opposite turn. The
// merged quad replaces both and leaves out the corners f[i] and g[j]. It is refused when the
// opposite corners x and y coincide, or when a equals b.
bool merge_doublet(const std::size_t* f, std::size_t i, const std::size_t* g, std::size_t j, quad_ids& merged)
{
  const std::size_t a = f[(i + 1) % 4], x = f[(i + 2) % 4], b = f[(i + 3) % 4];
  if (g[(j + 1) % 4] != b || g[(j + 3) % 4] != a) return false;
  const std::size_t y = g[(j + 2) % 4];
  if (x == y || a == b) return false;
  merged = {a, x, b, y};
  return true;
}

// Copies g with every corner equal to from replaced by to.
quad_ids joined_corners(const std::size_t* g, std::size_t from, std::size_t to)
{
  quad_ids k;
  for (std::size_t j = 0; j < 4; ++j) k[j] = g[j] == from ? to : g[j];
  return k;
}

// Needs na and nb sorted ascending. It walks them like a merge and requires exactly two common
// vertices, min(x, y) first and then max(x, y). For na = {1, 3, 5}, nb = {3, 5, 8}, x = 5, y = 3
// it returns true, while one more shared vertex, or another one, gives false.
bool only_common_neighbours(const std::vector<std::size_t>& na, const std::vector<std::size_t>& nb, std::size_t x,
                            std::size_t y)
{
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
  return common == 2;
}

void quad_edge_neighbours(const quad_mesh& m, const std::vector<std::size_t>& quads, std::size_t v,
                          std::vector<std::size_t>& out)
{
  out.clear();
  visit_edge_neighbours(m, quads, v, [&](std::size_t u) { out.push_back(u); });
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
}

// The normal is the cross product of the diagonals p2 - p0 and p3 - p1. At each corner, the cross
// product of the edges to the next and previous corners is projected on that normal and divided by
// the three lengths. This gives the signed sine of the corner angle: 1 at a right angle that turns
// with the normal, negative where the quad folds.
void corner_jacobians(const double* P, const std::size_t* ids, double out[4])
{
  const double* p[4] = {P + 3 * ids[0], P + 3 * ids[1], P + 3 * ids[2], P + 3 * ids[3]};
  double d1[3], d2[3];
  for (int r = 0; r < 3; ++r) d1[r] = p[2][r] - p[0][r], d2[r] = p[3][r] - p[1][r];
  const double nrm[3] = {d1[1] * d2[2] - d1[2] * d2[1], d1[2] * d2[0] - d1[0] * d2[2], d1[0] * d2[1] - d1[1] * d2[0]};
  const double ln = std::sqrt(nrm[0] * nrm[0] + nrm[1] * nrm[1] + nrm[2] * nrm[2]);
  for (int k = 0; k < 4; ++k) out[k] = 0;
  // Crossing diagonals of zero length give no orientation, so every corner reads 0.
  if (ln == 0) return;
  for (int k = 0; k < 4; ++k) {
    const double *a = p[k], *b = p[(k + 1) % 4], *c = p[(k + 3) % 4];
    double e1[3], e2[3];
    for (int r = 0; r < 3; ++r) e1[r] = b[r] - a[r], e2[r] = c[r] - a[r];
    const double l1 = std::sqrt(e1[0] * e1[0] + e1[1] * e1[1] + e1[2] * e1[2]);
    const double l2 = std::sqrt(e2[0] * e2[0] + e2[1] * e2[1] + e2[2] * e2[2]);
    // A zero-length edge also sets all four corners to 0, including any corners already computed.
    if (l1 == 0 || l2 == 0) {
      for (int j = 0; j < 4; ++j) out[j] = 0;
      return;
    }
    const double cr[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    out[k] = (cr[0] * nrm[0] + cr[1] * nrm[1] + cr[2] * nrm[2]) / (ln * l1 * l2);
  }
}

// The diagonals measure is the least of the four corner values; any other measure goes to the
// verdict scaled Jacobian.
double quad_jacobian(const double* P, const std::size_t* ids, jacobian_measure how)
{
  if (how == jacobian_measure::diagonals) {
    double c[4];
    corner_jacobians(P, ids, c);
    return std::min(std::min(c[0], c[1]), std::min(c[2], c[3]));
  }
  double c[4][3];
  for (std::size_t j = 0; j < 4; ++j)
    for (std::size_t r = 0; r < 3; ++r) c[j][r] = P[3 * ids[j] + r];
  return v_quad_scaled_jacobian(4, c);
}

double move_quality(const double* P, const std::size_t* ids)
{
  double shortest = std::numeric_limits<double>::infinity(), longest = 0;
  for (int k = 0; k < 4; ++k) {
    const double* a = P + 3 * ids[k];
    const double* b = P + 3 * ids[(k + 1) % 4];
    double d = 0;
    for (int r = 0; r < 3; ++r) d += (a[r] - b[r]) * (a[r] - b[r]);
    shortest = std::min(shortest, d);
    longest = std::max(longest, d);
  }
  // d holds squared lengths, so the test compares squares. The negated form also returns -1 when
  // the lengths are NaN.
  if (!(shortest > tolv::relative_round_off * longest)) return -1;
  return quad_jacobian(P, ids, jacobian_measure::diagonals);
}

// Moves v to x for the duration of the evaluation only, without journalling it, and restores the
// old position before returning. That is why m is non-const. Over the n given quads, low is the
// least move_quality and folded counts quads at or below zero. soft adds each corner value capped
// at cap, and a quad below -0.99 (including the -1 for near-zero edges) costs a further 4.
fan_quality fan_quality_at(quad_mesh& m, const std::size_t* quads, std::size_t n, std::size_t v, const double x[3],
                           double zero, double cap)
{
  double keep[3];
  for (int r = 0; r < 3; ++r) keep[r] = m.P[3 * v + r], m.P[3 * v + r] = x[r];
  fan_quality f;
  f.low = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < n; ++i) {
    const double s = move_quality(m.P.data(), m.Q[quads[i]].data());
    f.low = std::min(f.low, s);
    f.folded += s <= zero;
    double c[4];
    corner_jacobians(m.P.data(), m.Q[quads[i]].data(), c);
    for (double cj : c) f.soft += std::min(cj, cap);
    if (s < -0.99) f.soft -= 4;
  }
  for (int r = 0; r < 3; ++r) m.P[3 * v + r] = keep[r];
  return f;
}

bool move_raises(const fan_quality& trial, int folded_before, double best_low, double best_soft)
{
  // No more folded quads than before is required. Then either the worst quad rises by more than
  // sj_gain, or the worst quad holds within low_round_off while the softened sum rises by more
  // than soft_gain.
  return trial.folded <= folded_before && (trial.low > best_low + sj_gain || (trial.low >= best_low - low_round_off &&
                                                                              trial.soft > best_soft + soft_gain));
}

bool keeps_quality(const quad_quality& before, const quad_quality& after)
{
  // Rejects a result that fell below the bar, lowered the worst quad or the mean, or turned a
  // positive worst into a non-positive one.
  return !after.below && after.worst >= before.worst && (after.worst > 0 || before.worst <= 0) &&
         after.mean >= before.mean;
}

// ---------------------------------------------------------------------------
// The journalled editor.

quad_editor::quad_editor(quad_mesh& mesh, const idmat& QF, jacobian_measure measure)
    : mesh_(mesh), P_(mesh.P), Q_(mesh.Q), measure_(measure)
{
  // Every quad starts alive with an unknown measure, and every vertex starts unclassified with an
  // ideal valence of 4 until classify refines it.
  const std::size_t nv = mesh_.nv(), nq = Q_.size();
  at_.resize(nv);
  locked_.assign(nv, 0);
  rim_.assign(nv, 0);
  line_.assign(nv, 0);
  end_.assign(nv, 0);
  alive_.assign(nq, 1);
  sj_at_.assign(nq, 0);
  sj_known_.assign(nq, 0);
  listed_.assign(nq, 0);
  stamp_.assign(nv, 0);
  ideal_.assign(nv, 4);
  classify(QF);
}

void quad_editor::classify(const idmat& QF)
{
  const std::size_t nv = mesh_.nv(), nq = Q_.size();
  std::vector<std::pair<std::size_t, std::size_t>> edges;
  edges.reserve(4 * nq);
  // Quads are visited in increasing q, so each at_ list comes out sorted ascending. rewrite's
  // lower_bound and the binary_search in collapse_keeps_manifold rely on that order.
  for (std::size_t q = 0; q < nq; ++q)
    for (std::size_t j = 0; j < 4; ++j) {
      const std::size_t a = Q_[q][j], b = Q_[q][(j + 1) % 4];
      at_[a].push_back(q);
      edges.emplace_back(std::min(a, b), std::max(a, b));
    }
  // Sorting groups the copies of each undirected edge; the length of a run is the number of quads
  // using that edge.
  std::sort(edges.begin(), edges.end());
  std::vector<std::pair<std::size_t, std::size_t>> open;  // edges of one quad
  std::vector<int> open_at(nv, 0);
  for (std::size_t i = 0, j = 0; i < edges.size(); i = j) {
    for (j = i; j < edges.size() && edges[j] == edges[i]; ++j) {}
    // An edge in one quad is open (boundary) and counts at both ends. An edge in three or more
    // quads locks both ends.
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
  // at 4 (see below). So may a line's free end inside the surface (one such
  // edge): the line runs into a vertex that is regular with four quads, and
  // a 3-5 pair pinned beside the line can end there rather than stay (a web
  // of short lines with 43 free ends: 215 / 229 / 229 -> 207 / 209 / 193
  // irregular vertices at 1 / 2 / 3 mean edges). Meeting points of lines
  // are left alone.
  std::vector<int> line_at(nv, 0);
  // QF is read as consecutive vertex pairs. Pairs with an id out of range are skipped, and open
  // edges are skipped, so only feature edges inside the surface are kept. open is sorted because
  // edges was.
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
    // A vertex with one inner feature edge and no boundary edge is a free line end.
    if (line_at[v] == 1 && open_at[v] == 0) {
      end_[v] = 1;
      continue;
    }
    // Any other mix locks the vertex: three or more feature edges, or a feature edge touching the
    // boundary.
    if (line_at[v] != 2 || open_at[v] != 0) {
      locked_[v] = 1;
      continue;
    }
    line_[v] = 1;
  }
  // With an odd-length QF the pairing is unreliable, so every vertex it names is locked.
  if (QF.size() % 2 != 0)
    for (std::size_t i = 0; i < static_cast<std::size_t>(QF.size()); ++i)
      if (QF(i) < nv) locked_[QF(i)] = 1;
  // A boundary vertex between two boundary edges keeps its place but may
  // gain or lose quads; its valence is best at the number of right angles
  // its quads span. Where more boundary edges meet it is left alone. A
  // vertex inside a feature line is best at 4 however far its quads reach
  // round it: where the line bends over a curved surface they span five
  // right angles or more, and a best of 5 there kept (and drew) a surplus
  // quad on the outer side of the bend.
  for (std::size_t v = 0; v < nv; ++v) {
    if (open_at[v] == 0 && !line_[v] && !end_[v]) continue;
    // A boundary vertex with other than two open edges, or one already locked, is locked here.
    if ((open_at[v] != 2 && !line_[v] && !end_[v]) || locked_[v]) {
      locked_[v] = 1;
      continue;
    }
    rim_[v] = 1;
    if (line_[v] || end_[v]) continue;
    double angle = 0;
    for (const std::size_t q : at_[v]) angle += corner_angle(q, slot(q, v));
    // The ideal valence is the corner-angle sum in right angles, rounded, with a minimum of 1. A
    // flat boundary with an angle sum of pi gives 2, and 3pi/2 gives 3.
    ideal_[v] = std::max(1L, std::lround(angle / std::acos(0.0)));
  }
  // A vertex whose quads do not make one fan (as many edge neighbours as
  // quads, one more on the boundary) is left alone too.
  std::vector<std::size_t> around;
  // For a regular interior vertex, 4 quads give 4 neighbours; for a plain boundary vertex, 2 quads
  // give 3 neighbours.
  for (std::size_t v = 0; v < nv; ++v)
    if (!locked_[v] && !at_[v].empty() &&
        (neighbours(v, around), around.size() != at_[v].size() + (rim_[v] && !line_[v] && !end_[v] ? 1 : 0)))
      locked_[v] = 1;
}

bool quad_editor::inner_feature(std::size_t u, std::size_t w) const
{
  return std::binary_search(inner_features_.begin(), inner_features_.end(),
                            std::make_pair(std::min(u, w), std::max(u, w)));
}

long quad_editor::weighted_defect(std::size_t v, long valence) const
{
  // Interior vertices weigh double against 4. Plain boundary vertices weigh single against their
  // ideal, and line vertices and free ends weigh double against theirs. An interior valence of 6
  // therefore scores 4.
  return rim_[v] ? (line_[v] || end_[v] ? 2 : 1) * std::labs(valence - ideal_[v]) : 2 * std::labs(valence - 4);
}

// True when some quad at a has b as the next or previous corner, that is, when a and b share an
// edge.
bool quad_editor::joined(std::size_t a, std::size_t b) const
{
  for (const std::size_t q : at_[a]) {
    const std::size_t j = slot(q, a);
    if (Q_[q][(j + 1) % 4] == b || Q_[q][(j + 3) % 4] == b) return true;
  }
  return false;
}

// Checks collapsing q's diagonal a to b, the corner two slots on. It is refused if a and b already
// share an edge, if their common neighbours are anything other than q's other two corners, or if
// another quad holds both. na and nb are filled as a side effect.
bool quad_editor::collapse_keeps_manifold(std::size_t q, std::size_t a, std::vector<std::size_t>& na,
                                          std::vector<std::size_t>& nb) const
{
  const std::size_t j = slot(q, a);
  const std::size_t b = corner(j + 2, q);
  if (joined(a, b)) return false;
  neighbours(a, na);
  neighbours(b, nb);
  if (!only_common_neighbours(na, nb, corner(j + 1, q), corner(j + 3, q))) return false;
  for (const std::size_t g : at_[a])
    if (g != q && std::binary_search(at_[b].begin(), at_[b].end(), g)) return false;
  return true;
}

// Finds the quad in which b directly follows a in corner order, or returns no_id.
std::size_t quad_editor::quad_running(std::size_t a, std::size_t b) const
{
  for (const std::size_t q : at_[a])
    if (Q_[q][(slot(q, a) + 1) % 4] == b) return q;
  return no_id;
}

// The order is drop, then up to two rewrites, then the merge of from into to.
void quad_editor::apply(const quad_edit& c)
{
  if (c.dropped != no_id) drop(c.dropped);
  for (std::size_t i = 0; i < 2; ++i)
    if (c.quads[i] != no_id) rewrite(c.quads[i], c.corners[i]);
  if (c.from != no_id) {
    std::vector<std::size_t>& moving = moving_;
    // The quads at from are copied first because each rewrite edits at_[from].
    moving.assign(at_[c.from].begin(), at_[c.from].end());
    for (const std::size_t g : moving) rewrite(g, joined_corners(Q_[g].data(), c.from, c.to));
    // A to that stays keeps its place, but its quads lose their cached measures; otherwise to
    // moves to the midpoint of the two vertices.
    if (c.to_stays) {
      unmeasure_at(c.to);
    } else {
      double p[3];
      for (std::size_t r = 0; r < 3; ++r) p[r] = 0.5 * (P_[3 * c.from + r] + P_[3 * c.to + r]);
      place(c.to, p);
    }
  }
}

void quad_editor::place(std::size_t v, const double p[3])
{
  // The measures are dropped before the old position is journalled.
  unmeasure_at(v);
  save_position(v);
  for (std::size_t r = 0; r < 3; ++r) P_[3 * v + r] = p[r];
}

void quad_editor::undo(std::size_t mark)
{
  // Entries are popped newest first, so the slots recorded by list entries point into at_ lists
  // that are already back to their state at that time.
  while (journal_.size() > mark) {
    entry& e = journal_.back();
    // Each undone quad or list entry bumps quad_changes_, which makes relax rebuild its cached
    // corner offsets.
    if (e.what != entry::position) ++quad_changes_;
    switch (e.what) {
      case entry::quad:
        for (std::size_t j = 0; j < 4; ++j) Q_[e.id][j] = e.c[j];
        alive_[e.id] = e.alive;
        sj_known_[e.id] = 0;
        break;
      case entry::position:
        // The quads at the vertex now are those it had when it was placed.
        for (std::size_t r = 0; r < 3; ++r) P_[3 * e.id + r] = e.p[r];
        moved(e.id);
        break;
      case entry::list_erase:
        // Puts the erased quad back at its recorded slot, keeping the list in its earlier order.
        at_[e.id].insert(at_[e.id].begin() + static_cast<std::ptrdiff_t>(e.slot), e.c[0]);
        break;
      case entry::list_insert:
        at_[e.id].erase(at_[e.id].begin() + static_cast<std::ptrdiff_t>(e.slot));
        break;
    }
    journal_.pop_back();
  }
  // The quads are as they were at the mark, and so are their measures.
  while (!sj_saved_.empty() && sj_saved_.back().at >= mark) {
    const saved_sj& s = sj_saved_.back();
    sj_at_[s.q] = s.sj;
    sj_known_[s.q] = s.known;
    sj_saved_.pop_back();
  }
}

void quad_editor::forget()
{
  // Every vertex named by a journal entry gets the new commit number, including both the old and
  // new corners of rewritten quads. Clearing the journal invalidates any mark taken before.
  ++commits_;
  for (const entry& e : journal_) {
    if (e.what == entry::quad)
      for (std::size_t j = 0; j < 4; ++j) {
        stamp_[e.c[j]] = commits_;
        stamp_[Q_[e.id][j]] = commits_;
      }
    else
      stamp_[e.id] = commits_;
  }
  journal_.clear();
  sj_saved_.clear();
}

bool quad_editor::settled_since(const std::vector<std::size_t>& verts, std::size_t commits) const
{
  // Returns false when any corner of any quad at verts was stamped by a commit later than commits.
  for (const std::size_t v : verts)
    for (const std::size_t q : at_[v])
      for (std::size_t j = 0; j < 4; ++j)
        if (stamp_[Q_[q][j]] > commits) return false;
  return true;
}

// Returns the latest commit stamp over all corners of the quads at verts, or 0 if none.
std::size_t quad_editor::last_touch(const std::vector<std::size_t>& verts) const
{
  std::size_t last = 0;
  for (const std::size_t v : verts)
    for (const std::size_t q : at_[v])
      for (std::size_t j = 0; j < 4; ++j) last = std::max(last, stamp_[Q_[q][j]]);
  return last;
}

// ids[0] counts the changed quads, and each is followed by six values: id, alive, and its four
// corners. Each moved vertex's id is appended after them, with its coordinates in places. Sorting
// by (id, journal index) puts the earliest entry of each id first. An id whose state equals that
// entry is skipped, so net-unchanged edits do not appear.
void quad_editor::changes_since(std::size_t mark, std::vector<std::size_t>& ids, std::vector<double>& places) const
{
  // The first entry of a quad or a place since the mark holds it as it was.
  ids.assign(1, 0);
  places.clear();
  for (const auto what : {entry::quad, entry::position}) {
    firsts_.clear();
    for (std::size_t i = mark; i < journal_.size(); ++i)
      if (journal_[i].what == what) firsts_.emplace_back(journal_[i].id, i);
    std::sort(firsts_.begin(), firsts_.end());
    for (std::size_t i = 0; i < firsts_.size(); ++i) {
      if (i > 0 && firsts_[i].first == firsts_[i - 1].first) continue;
      const entry& e = journal_[firsts_[i].second];
      const std::size_t id = e.id;
      if (what == entry::quad) {
        if (alive_[id] == e.alive && std::equal(Q_[id].begin(), Q_[id].end(), e.c)) continue;
        ++ids[0];
        ids.insert(ids.end(), {id, std::size_t(alive_[id] != 0), Q_[id][0], Q_[id][1], Q_[id][2], Q_[id][3]});
      } else {
        const double* p = P_.data() + 3 * id;
        // The comparison is bitwise, so a coordinate changing between 0.0 and -0.0 counts as
        // moved.
        if (std::memcmp(p, e.p, sizeof e.p) == 0) continue;
        ids.push_back(id);
        places.insert(places.end(), p, p + 3);
      }
    }
  }
}

void quad_editor::quads_round(const std::vector<std::size_t>& verts, std::vector<std::size_t>& out) const
{
  // Each quad once (a quad is at up to four of the vertices), then one sort.
  out.clear();
  for (const std::size_t v : verts)
    for (const std::size_t q : at_[v])
      if (!listed_[q]) {
        listed_[q] = 1;
        out.push_back(q);
      }
  for (const std::size_t q : out) listed_[q] = 0;
  std::sort(out.begin(), out.end());
}

quad_quality quad_editor::quality_at(const std::vector<std::size_t>& verts, const quad_quality* bar) const
{
  std::vector<std::size_t>& quads = quads_scratch_;
  quads_round(verts, quads);
  return quality_of(quads, bar);
}

quad_quality quad_editor::quality_of(const std::vector<std::size_t>& quads, const quad_quality* bar) const
{
  // Ascending: the mean adds them in that order.
  quad_quality out;
  for (const std::size_t q : quads) {
    const double s = measured_sj(q);
    // Stops early with below set once a quad falls under the bar's worst, or reaches zero or less
    // while the bar's worst is positive.
    if (bar != nullptr && (s < bar->worst || (s <= 0 && bar->worst > 0))) {
      out.below = true;
      return out;
    }
    out.worst = std::min(out.worst, s);
    out.mean += s;
    // NaN also counts as folded, through the negated comparison.
    out.folded += !(s > folded_sj);
  }
  if (!quads.empty()) out.mean /= double(quads.size());
  return out;
}

void quad_editor::relax(const std::vector<std::size_t>& verts, int rounds)
{
  // Per vertex: the first of its entries in relax_ids_, three per quad: the
  // other corners in turn from v (3 x vertex id).
  if (relax_changes_ != quad_changes_ || relax_verts_ != verts) {
    relax_from_.resize(verts.size() + 1);
    std::size_t n = 0;
    for (std::size_t i = 0; i < verts.size(); ++i) {
      relax_from_[i] = n;
      n += 3 * at_[verts[i]].size();
    }
    relax_from_[verts.size()] = n;
    relax_ids_.resize(n);
    std::size_t* id = relax_ids_.data();
    for (const std::size_t v : verts)
      for (const std::size_t q : at_[v]) {
        const std::size_t j = slot(q, v);
        for (std::size_t k = 1; k < 4; ++k) *id++ = 3 * Q_[q][(j + k) % 4];
      }
    relax_verts_ = verts;
    relax_changes_ = quad_changes_;
  }
  // Positions are journalled once, before all sweeps, so undo returns each vertex to its place
  // before relax.
  for (const std::size_t v : verts) {
    if (at_[v].empty()) continue;
    unmeasure_at(v);
    save_position(v);
  }
  double* const V = P_.data();
  // Runs 8 x rounds Gauss-Seidel sweeps; a vertex moved earlier in a sweep is used at once by
  // later vertices.
  for (int sweep = 0; sweep < 8 * rounds; ++sweep)
    for (std::size_t i = 0; i < verts.size(); ++i) {
      const std::size_t* id = relax_ids_.data() + relax_from_[i];
      const std::size_t* const last = relax_ids_.data() + relax_from_[i + 1];
      if (id == last) continue;
      double* const p = V + 3 * verts[i];
      const double px = p[0], py = p[1], pz = p[2];
      // Sums in scalars (in registers, not through memory), each in the
      // order of the corners. The normal is the cross product of the quad's
      // diagonals taken from v (a, b, c: the corners after it): with the
      // corners in any turn the same bits, as only signs and the order of
      // two products change.
      double sx = 0, sy = 0, sz = 0, nx = 0, ny = 0, nz = 0;
      for (; id != last; id += 3) {
        const double *a = V + id[0], *b = V + id[1], *c = V + id[2];
        sx += a[0];
        sy += a[1];
        sz += a[2];
        sx += b[0];
        sy += b[1];
        sz += b[2];
        sx += c[0];
        sy += c[1];
        sz += c[2];
        const double d1x = b[0] - px, d1y = b[1] - py, d1z = b[2] - pz;
        const double d2x = c[0] - a[0], d2y = c[1] - a[1], d2z = c[2] - a[2];
        nx += d1y * d2z - d1z * d2y;
        ny += d1z * d2x - d1x * d2z;
        nz += d1x * d2y - d1y * d2x;
      }
      // Each quad contributes three corners, so 4 quads average 12 points, with edge neighbours
      // counted once per quad they share.
      const double count = double(relax_from_[i + 1] - relax_from_[i]);
      double dx = sx / count - px, dy = sy / count - py, dz = sz / count - pz;
      const double nn = nx * nx + ny * ny + nz * nz;
      // Removes the component of the move along the summed normal, keeping the step in the
      // surface's tangent plane; with a zero normal the full step is taken.
      if (nn > 0) {
        const double t = (dx * nx + dy * ny + dz * nz) / nn;
        dx -= t * nx;
        dy -= t * ny;
        dz -= t * nz;
      }
      p[0] = px + dx;
      p[1] = py + dy;
      p[2] = pz + dz;
    }
}

// The angle of quad q at its corner j.
double quad_editor::corner_angle(std::size_t q, std::size_t j) const
{
  double a[3], b[3], aa = 0, bb = 0, ab = 0;
  for (std::size_t r = 0; r < 3; ++r) {
    a[r] = P_[3 * Q_[q][(j + 1) % 4] + r] - P_[3 * Q_[q][j] + r];
    b[r] = P_[3 * Q_[q][(j + 3) % 4] + r] - P_[3 * Q_[q][j] + r];
    aa += a[r] * a[r];
    bb += b[r] * b[r];
    ab += a[r] * b[r];
  }
  // A zero-length edge gives angle 0.
  if (!(aa > 0 && bb > 0)) return 0;
  // The clamp keeps rounding from pushing acos outside [-1, 1].
  return std::acos(std::max(-1.0, std::min(1.0, ab / std::sqrt(aa * bb))));
}

void quad_editor::save_quad(std::size_t q)
{
  // Quad entries count as changes for relax's cache; position entries do not.
  ++quad_changes_;
  entry e;
  e.what = entry::quad;
  e.id = q;
  for (std::size_t j = 0; j < 4; ++j) e.c[j] = Q_[q][j];
  e.alive = alive_[q];
  journal_.push_back(std::move(e));
}

void quad_editor::save_position(std::size_t v)
{
  entry e;
  e.what = entry::position;
  e.id = v;
  for (std::size_t r = 0; r < 3; ++r) e.p[r] = P_[3 * v + r];
  journal_.push_back(e);
}

void quad_editor::erase_from_list(std::size_t v, std::vector<std::size_t>::iterator it)
{
  ++quad_changes_;
  entry e;
  e.what = entry::list_erase;
  e.id = v;
  e.c[0] = *it;
  // Records the slot so that undo can reinsert the value in its place.
  e.slot = static_cast<std::size_t>(it - at_[v].begin());
  journal_.push_back(e);
  at_[v].erase(it);
}

void quad_editor::insert_into_list(std::size_t v, std::vector<std::size_t>::iterator it, std::size_t q)
{
  ++quad_changes_;
  entry e;
  e.what = entry::list_insert;
  e.id = v;
  e.slot = static_cast<std::size_t>(it - at_[v].begin());
  journal_.push_back(e);
  at_[v].insert(it, q);
}

void quad_editor::unlink(std::size_t q)
{
  for (std::size_t j = 0; j < 4; ++j) {
    const std::size_t v = Q_[q][j];
    auto it = std::find(at_[v].begin(), at_[v].end(), q);
    // A corner repeated in the quad was already removed from the list on its first visit.
    if (it == at_[v].end()) continue;  // a repeated corner
    erase_from_list(v, it);
  }
}

void quad_editor::drop(std::size_t q)
{
  unmeasure(q);
  save_quad(q);
  unlink(q);
  alive_[q] = 0;
}

void quad_editor::rewrite(std::size_t q, const quad_ids& k)
{
  unmeasure(q);
  save_quad(q);
  unlink(q);
  for (std::size_t j = 0; j < 4; ++j) {
    Q_[q][j] = k[j];
    auto& list = at_[k[j]];
    // Inserting at lower_bound keeps the list sorted. A q already present (from a corner repeated
    // in k) is not added twice.
    auto it = std::lower_bound(list.begin(), list.end(), q);
    if (it != list.end() && *it == q) continue;
    insert_into_list(k[j], it, q);
  }
}

}  // namespace morse
}  // namespace tolv
