#include "post/feature_repair_work.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <unordered_map>
#include <vector>

namespace tolv {
namespace morse {
namespace feature_work {

namespace {

constexpr int SHEET_ROUNDS = 4;
constexpr int SPLIT_ROUNDS = 3;
// Sheet splitting stops before the quads would grow beyond the first factor,
// edge splitting before the second.
constexpr std::size_t SHEET_GROWTH = 3;
constexpr std::size_t SPLIT_GROWTH = 16;
// A sheet through straying feature edges only is split when it holds at most
// this many quads for each straying edge it crosses: splitting an edge in
// three adds six quads and irregular vertices, the sheet's quads none.
constexpr std::size_t SHEET_COST = 8;
// The growth allowed when only such sheets are split: a loop round a part of
// revolution at a coarse scale needs its sheets split twice.
constexpr std::size_t FEATURE_SHEET_GROWTH = 4;

}  // namespace

edge_quads quads_by_edge(const work& w)
{
  edge_quads quads_of;
  for (std::size_t q = 0; q < w.Q.size(); ++q)
    for (int k = 0; k < 4; ++k) quads_of[key(w.Q[q][k], w.Q[q][(k + 1) % 4])].push_back(q);
  return quads_of;
}

// Whether the n ids are pairwise different.
bool all_distinct(const ul* h, int n)
{
  for (int a = 0; a < n; ++a)
    for (int b = a + 1; b < n; ++b)
      if (h[a] == h[b]) return false;
  return true;
}

// The quad across edge (x, y) of quad q that runs it as (y, x), and j with
// its corners j, j + 1 at y, x; NONE when (x, y) is a feature edge, is not
// shared by exactly two quads, or is run the same way by both.
std::size_t quad_across(const work& w, const edge_quads& quads_of, std::size_t q, ul x, ul y, int& j)
{
  if (w.is_fedge(x, y)) return NONE;
  const auto it = quads_of.find(key(x, y));
  if (it == quads_of.end() || it->second.size() != 2) return NONE;
  const std::size_t r = it->second[0] == q ? it->second[1] : it->second[0];
  if (r == q) return NONE;
  const quad& R = w.Q[r];
  j = 0;
  while (j < 4 && !(R[j] == y && R[(j + 1) % 4] == x)) ++j;
  return j == 4 ? NONE : r;
}

namespace {

// Whether edge e is a feature or boundary edge straying more than tol from
// its curve.
bool strays(work& w, const vpair& e, double tol)
{
  return w.is_fedge(e.first, e.second) && w.stray(e.first, e.second) > tol;
}

// The sheet through edge e: e and the opposite side of every quad along it,
// in the order reached; seen holds the edges of the sheets grown before.
std::vector<vpair> grow_sheet(const work& w, const edge_quads& quads_of, const vpair& e,
                              std::unordered_map<vpair, char, pair_hash>& seen)
{
  std::vector<vpair> sheet{e};
  seen.emplace(e, 1);
  for (std::size_t i = 0; i < sheet.size(); ++i) {
    const auto it = quads_of.find(sheet[i]);
    if (it == quads_of.end()) continue;
    for (std::size_t q : it->second) {
      const quad& f = w.Q[q];
      for (int k = 0; k < 4; ++k)
        if (key(f[k], f[(k + 1) % 4]) == sheet[i]) {
          const vpair o = key(f[(k + 2) % 4], f[(k + 3) % 4]);
          if (seen.emplace(o, 1).second) sheet.push_back(o);
        }
    }
  }
  return sheet;
}

// The sheets to split, each edge mapped to NONE (its midpoint is made
// later); seeds counts them, boundary whether one of them crosses a
// boundary edge. A sheet through a straying boundary edge is
// split whole. With w.feature_sheets, one through straying feature edges only
// is split when it is short against the straying edges it crosses (at most
// SHEET_COST quads for each): a feature loop round a part of revolution
// crosses its sheets once each, and splitting them keeps the grid regular
// where splitting the edges in three leaves irregular vertices beside each;
// a sheet that wanders round the part is left to the edge splits.
std::unordered_map<vpair, ul, pair_hash> mark_sheets(work& w, const edge_quads& quads_of, double tol,
                                                     std::size_t& seeds, bool& boundary)
{
  std::unordered_map<vpair, ul, pair_hash> marked;
  std::unordered_map<vpair, char, pair_hash> seen;
  for (const auto& fe : w.fedges) {
    const vpair e = fe.first;
    if (seen.count(e) || !strays(w, e, tol)) continue;
    const auto own = quads_of.find(e);
    if (own == quads_of.end() || (!w.feature_sheets && own->second.size() != 1)) continue;
    const std::vector<vpair> sheet = grow_sheet(w, quads_of, e, seen);
    std::size_t hits = 0, boundary_hits = 0, quads = 0;
    for (const vpair& s : sheet) {
      const auto it = quads_of.find(s);
      const std::size_t sides = it == quads_of.end() ? 0 : it->second.size();
      quads += sides;
      if (!strays(w, s, tol)) continue;
      ++hits;
      boundary_hits += sides == 1;
    }
    quads /= 2;  // every quad of the sheet has two of its edges
    if (boundary_hits == 0 && (!w.feature_sheets || quads > SHEET_COST * hits)) continue;
    ++seeds;
    boundary = boundary || boundary_hits > 0;
    for (const vpair& s : sheet) marked.emplace(s, NONE);
  }
  return marked;
}

}  // namespace

// Midpoints of the marked edges: on the curve for a feature or boundary
// edge, else on the surface.
void make_midpoints(work& w, edge_midpoints& marked)
{
  for (auto& e : marked) {
    const ul a = e.first.first, b = e.first.second;
    double mid[3], x[3];
    for (int r = 0; r < 3; ++r) mid[r] = 0.5 * (w.P[3 * a + r] + w.P[3 * b + r]);
    int ci;
    double s0, len;
    if (w.is_fedge(a, b) && w.arc(a, b, ci, s0, len) && !w.arc_holds_other(ci, s0, len, a, b)) {
      place p;
      p.curve = ci;
      p.s = s0 + 0.5 * len;
      const curve& c = w.curves->curves[ci];
      if (c.closed) p.s -= std::floor(p.s / c.length()) * c.length();
      c.at(p.s, x);
      e.second = w.add_vertex(x, SLIDE, p);
    } else {
      if (w.chord_midpoints && !w.is_fedge(a, b))
        std::copy(mid, mid + 3, x);
      else
        w.onto_surface(mid, 0.5 * std::sqrt(dist2(&w.P[3 * a], &w.P[3 * b])), x);
      e.second = w.add_vertex(x, w.is_fedge(a, b) ? FIXED : FREE, place());
    }
  }
}

namespace {

// Cuts every quad with marked sides at their midpoints: in two across a
// sheet, in four where two sheets cross.
void cut_at_midpoints(work& w, const std::unordered_map<vpair, ul, pair_hash>& marked, std::size_t added)
{
  std::vector<quad> next;
  next.reserve(w.Q.size() + added);
  for (const quad& f : w.Q) {
    ul m[4];
    int n = 0;
    for (int k = 0; k < 4; ++k) {
      const auto it = marked.find(key(f[k], f[(k + 1) % 4]));
      m[k] = it == marked.end() ? NONE : it->second;
      n += m[k] != NONE;
    }
    if (n == 0) {
      next.push_back(f);
    } else if (n == 4) {
      double c[3] = {0, 0, 0}, x[3], reach = 0;
      for (int k = 0; k < 4; ++k)
        for (int r = 0; r < 3; ++r) c[r] += 0.25 * w.P[3 * m[k] + r];
      for (int k = 0; k < 4; ++k) reach = std::max(reach, std::sqrt(dist2(c, &w.P[3 * m[k]])));
      if (w.chord_midpoints)
        std::copy(c, c + 3, x);
      else
        w.onto_surface(c, reach, x);
      const ul z = w.add_vertex(x, FREE, place());
      next.push_back({f[0], m[0], z, m[3]});
      next.push_back({m[0], f[1], m[1], z});
      next.push_back({z, m[1], f[2], m[2]});
      next.push_back({m[3], z, m[2], f[3]});
    } else if (m[0] != NONE && m[2] != NONE && m[1] == NONE && m[3] == NONE) {
      next.push_back({f[0], m[0], m[2], f[3]});
      next.push_back({m[0], f[1], f[2], m[2]});
    } else if (m[1] != NONE && m[3] != NONE && m[0] == NONE && m[2] == NONE) {
      next.push_back({f[0], f[1], m[1], m[3]});
      next.push_back({m[3], m[1], f[2], f[3]});
    } else {
      // Marked sides come in opposite pairs (the sheets are closed), so
      // only a quad that uses an edge twice gets here: it stays whole.
      next.push_back(f);
    }
  }
  w.Q = std::move(next);
}

}  // namespace

// The feature lines and feature edges through the midpoints of split edges.
void split_lines_at_midpoints(work& w, const edge_midpoints& marked)
{
  std::vector<vpair> lines;
  std::unordered_map<vpair, char, pair_hash> fedges;
  for (const vpair& e : w.FL) {
    const auto it = marked.find(key(e.first, e.second));
    if (it == marked.end()) {
      lines.push_back(e);
    } else {
      lines.emplace_back(e.first, it->second);
      lines.emplace_back(it->second, e.second);
    }
  }
  w.FL = std::move(lines);
  for (const auto& fe : w.fedges) {
    const auto it = marked.find(fe.first);
    if (it == marked.end()) {
      fedges.emplace(fe.first, 1);
    } else {
      fedges.emplace(key(fe.first.first, it->second), 1);
      fedges.emplace(key(it->second, fe.first.second), 1);
    }
  }
  w.fedges = std::move(fedges);
}

namespace {

// The quads a split at the marked edges adds: three for a quad marked on
// all four sides, one for a quad marked on two.
std::size_t quads_added(const work& w, const edge_midpoints& marked)
{
  std::size_t added = 0;
  for (const quad& f : w.Q) {
    int n = 0;
    for (int k = 0; k < 4; ++k) n += marked.count(key(f[k], f[(k + 1) % 4])) ? 1 : 0;
    added += n == 4 ? 3 : (n > 0 ? 1 : 0);
  }
  return added;
}

// Splits the quads and the lines at the midpoints of the marked edges
// (`added` quads more).
void split_at_midpoints(work& w, edge_midpoints& marked, std::size_t added)
{
  make_midpoints(w, marked);
  cut_at_midpoints(w, marked, added);
  split_lines_at_midpoints(w, marked);
}

}  // namespace

// Splits the quad sheets that cross boundary edges straying more than tol
// from their curve in two, and the short sheets across straying feature
// edges (mark_sheets), SHEET_ROUNDS times at most, while the quads stay
// within SHEET_GROWTH times their count: this keeps the quads regular. The
// edges left are split locally (split_edges).
void split_sheets(work& w, double tol, feature_repair_report& report)
{
  const std::size_t m0 = w.Q.size();
  for (int round = 0; round < SHEET_ROUNDS; ++round) {
    const edge_quads quads_of = quads_by_edge(w);
    std::size_t seeds = 0;
    bool boundary = false;
    std::unordered_map<vpair, ul, pair_hash> marked = mark_sheets(w, quads_of, tol, seeds, boundary);
    if (marked.empty()) return;
    const std::size_t added = quads_added(w, marked);
    if (w.Q.size() + added > (boundary ? SHEET_GROWTH : FEATURE_SHEET_GROWTH) * m0) return;
    split_at_midpoints(w, marked, added);
    report.split_sheets += seeds;
    report.new_quads += added;
  }
}

// The quads of a sheet: every quad has two of its edges.
std::size_t sheet_quads(const edge_quads& quads_of, const std::vector<vpair>& sheet)
{
  std::size_t sides = 0;
  for (const vpair& s : sheet) {
    const auto it = quads_of.find(s);
    sides += it == quads_of.end() ? 0 : it->second.size();
  }
  return sides / 2;
}

// The sheets through the given sides in their order, those that hold at
// most max_quads quads while their quads add up to at most max_total (a side
// of no quad gives none, one of a sheet grown before no other), split in two,
// each whole, at the midpoints of their edges (make_midpoints); a quad two of
// them cross becomes four. Every edge lies in one sheet, so each is grown
// once: the work is linear in the quads however many sides are given.
// Returns the sheets split.
std::size_t split_sheets_through(work& w, const std::vector<vpair>& sides, std::size_t max_quads, std::size_t max_total,
                                 feature_repair_report& report)
{
  const edge_quads quads_of = quads_by_edge(w);
  std::unordered_map<vpair, char, pair_hash> seen;
  std::unordered_map<vpair, ul, pair_hash> marked;
  std::size_t sheets = 0, total = 0;
  for (const vpair& side : sides) {
    const vpair e = key(side.first, side.second);
    if (seen.count(e) || !quads_of.count(e)) continue;
    const std::vector<vpair> sheet = grow_sheet(w, quads_of, e, seen);
    const std::size_t quads = sheet_quads(quads_of, sheet);
    if (quads > max_quads || total + quads > max_total) {
      if (report.shortest_left == 0 || quads < report.shortest_left) report.shortest_left = quads;
      continue;
    }
    total += quads;
    ++sheets;
    for (const vpair& s : sheet) marked.emplace(s, NONE);
  }
  if (marked.empty()) return 0;
  const std::size_t added = quads_added(w, marked);
  split_at_midpoints(w, marked, added);
  report.split_sheets += sheets;
  report.new_quads += added;
  return sheets;
}

namespace {

// Of two adjacent marked sides of one quad only the one with the larger value
// stays marked, and no side of a quad that uses a side twice.
void keep_one_side(const work& w, std::map<vpair, double>& marked)
{
  for (const quad& f : w.Q) {
    std::map<vpair, double>::iterator it[4];
    for (int k = 0; k < 4; ++k) it[k] = marked.find(key(f[k], f[(k + 1) % 4]));
    for (int k = 0; k < 4; ++k) {
      const int j = (k + 1) % 4;
      if (it[k] == marked.end() || it[j] == marked.end()) continue;
      const int drop = it[k]->second < it[j]->second ? k : j;
      const vpair gone = it[drop]->first;
      marked.erase(it[drop]);
      for (int r = 0; r < 4; ++r)
        if (r == drop || (it[r] != marked.end() && it[r]->first == gone)) it[r] = marked.end();
    }
    bool twice = false;
    for (int k = 0; k < 4; ++k)
      for (int j = k + 1; j < 4; ++j) twice = twice || key(f[k], f[(k + 1) % 4]) == key(f[j], f[(j + 1) % 4]);
    if (twice)
      for (int k = 0; k < 4; ++k) marked.erase(key(f[k], f[(k + 1) % 4]));
  }
}

// Feature and boundary edges straying more than tol from their curve, with
// their deviation, and the line sides across strips from them (below); of
// two adjacent sides of one quad only the one straying more is kept, and no
// side of a quad that uses a side twice. quads_of: quads_by_edge(w).
std::map<vpair, double> straying_edges(work& w, double tol, const edge_quads& quads_of)
{
  std::map<vpair, double> marked;
  for (const auto& fe : w.fedges) {
    const double d = w.stray(fe.first.first, fe.first.second);
    if (d > tol) marked.emplace(fe.first, d);
  }
  // A quad between two lines whose opposite side is split too becomes three
  // quads and no irregular vertex, where four would leave two 3s beside the
  // straying line and two 5s on the other, pinned between fixed lines: the
  // side across such a strip is split with the straying one, and so on
  // across further strips. Not a side that ends at a line's end or meeting
  // point (there the quad is a wedge between lines that part, and where
  // lines crowd the splits there folded the repaired quads). Such a side
  // ranks below every straying side (the nearer strip first) when two sides
  // of a quad are marked. Only while every edge lies in at most two quads: a
  // split across a quad at an edge of more carried that fault into others.
  const bool manifold = std::all_of(quads_of.begin(), quads_of.end(),
                                    [](const edge_quads::value_type& e) { return e.second.size() <= 2; });
  if (manifold && !marked.empty()) {
    std::vector<std::pair<vpair, double>> todo(marked.begin(), marked.end());
    for (std::size_t i = 0; i < todo.size(); ++i) {
      const auto it = quads_of.find(todo[i].first);
      if (it == quads_of.end()) continue;
      const double rank = std::min(todo[i].second, 0.0) - 1;
      for (const std::size_t q : it->second) {
        const quad& f = w.Q[q];
        for (int k = 0; k < 4; ++k) {
          if (key(f[k], f[(k + 1) % 4]) != todo[i].first) continue;
          const vpair o = key(f[(k + 2) % 4], f[(k + 3) % 4]);
          if (marked.count(o) || !w.is_fedge(o.first, o.second) || w.stray(o.first, o.second) < 0) continue;
          if (w.where[o.first].corner != NONE || w.where[o.second].corner != NONE) continue;
          marked.emplace(o, rank);
          todo.emplace_back(o, rank);
        }
      }
    }
  }
  keep_one_side(w, marked);
  return marked;
}

// The two new vertices of every split edge, at a third and two thirds of its
// arc along the given curve from the edge's first (smaller) vertex.
using edge_thirds = std::map<vpair, std::array<ul, 2>>;
edge_thirds third_vertices(work& w, const std::map<vpair, int>& along)
{
  edge_thirds thirds;
  for (const auto& e : along) {
    const ul a = e.first.first, b = e.first.second;
    const int ci = e.second;
    double s0, len;
    w.arc_on(a, b, ci, s0, len);
    const curve& c = w.curves->curves[ci];
    std::array<ul, 2> made;
    for (int i = 0; i < 2; ++i) {
      place p;
      p.curve = ci;
      p.s = s0 + (i + 1) * len / 3;
      if (c.closed) p.s -= std::floor(p.s / c.length()) * c.length();
      double x[3];
      c.at(p.s, x);
      made[i] = w.add_vertex(x, SLIDE, p);
    }
    thirds.emplace(e.first, made);
  }
  return thirds;
}

// The new vertices of side x -> y in the order from x; false when the side
// is not split.
bool side_thirds(const edge_thirds& thirds, ul x, ul y, ul out[2])
{
  const auto it = thirds.find(key(x, y));
  if (it == thirds.end()) return false;
  const bool forward = x < y;
  out[0] = it->second[forward ? 0 : 1];
  out[1] = it->second[forward ? 1 : 0];
  return true;
}

// Cuts the quads at split sides: four quads for one split side, three when
// the opposite side is split too.
void cut_at_thirds(work& w, const edge_thirds& thirds, std::size_t added)
{
  auto point_between = [&](const double* x, const double* y, double t, double reach) {
    double mid[3], on[3];
    for (int r = 0; r < 3; ++r) mid[r] = (1 - t) * x[r] + t * y[r];
    w.onto_surface(mid, reach, on);
    return w.add_vertex(on, FREE, place());
  };
  std::vector<quad> next;
  next.reserve(w.Q.size() + added);
  for (const quad& f0 : w.Q) {
    int k = 0;
    ul m[2], n[2];
    while (k < 4 && !side_thirds(thirds, f0[k], f0[(k + 1) % 4], m)) ++k;
    if (k == 4) {
      next.push_back(f0);
      continue;
    }
    const quad f = {f0[k], f0[(k + 1) % 4], f0[(k + 2) % 4], f0[(k + 3) % 4]};
    if (side_thirds(thirds, f[2], f[3], n)) {
      next.push_back({f[0], m[0], n[1], f[3]});
      next.push_back({m[0], m[1], n[0], n[1]});
      next.push_back({m[1], f[1], f[2], n[0]});
      continue;
    }
    // Points half-way from the split side's thirds to the opposite side's.
    double top[2][3];
    for (int r = 0; r < 3; ++r) {
      top[0][r] = (2 * w.P[3 * f[3] + r] + w.P[3 * f[2] + r]) / 3;
      top[1][r] = (w.P[3 * f[3] + r] + 2 * w.P[3 * f[2] + r]) / 3;
    }
    ul p[2];
    for (int i = 0; i < 2; ++i)
      p[i] = point_between(&w.P[3 * m[i]], top[i], 0.5, std::sqrt(dist2(&w.P[3 * m[i]], top[i])));
    next.push_back({f[0], m[0], p[0], f[3]});
    next.push_back({m[0], m[1], p[1], p[0]});
    next.push_back({m[1], f[1], f[2], p[1]});
    next.push_back({p[0], p[1], f[2], f[3]});
  }
  w.Q = std::move(next);
}

// The feature lines and feature edges through the thirds of split edges; the
// thirds of a boundary edge are boundary vertices.
void split_lines_at_thirds(work& w, const edge_thirds& thirds, const edge_quads& quads_of)
{
  std::vector<vpair> lines;
  for (const vpair& e : w.FL) {
    ul t[2];
    if (!side_thirds(thirds, e.first, e.second, t)) {
      lines.push_back(e);
    } else {
      lines.emplace_back(e.first, t[0]);
      lines.emplace_back(t[0], t[1]);
      lines.emplace_back(t[1], e.second);
    }
  }
  w.FL = std::move(lines);
  std::unordered_map<vpair, char, pair_hash> fedges;
  for (const auto& fe : w.fedges) {
    ul t[2];
    if (!side_thirds(thirds, fe.first.first, fe.first.second, t)) {
      fedges.emplace(fe.first, 1);
    } else {
      fedges.emplace(key(fe.first.first, t[0]), 1);
      fedges.emplace(key(t[0], t[1]), 1);
      fedges.emplace(key(t[1], fe.first.second), 1);
    }
  }
  for (const auto& t : thirds) {
    const auto it = quads_of.find(t.first);
    if (it != quads_of.end() && it->second.size() == 1) w.on_boundary[t.second[0]] = w.on_boundary[t.second[1]] = 1;
  }
  w.fedges = std::move(fedges);
}

// Splits the given edges in three along the given curves, and the quads at
// them (cut_at_thirds).
void split_in_thirds(work& w, const std::map<vpair, int>& along, const edge_quads& quads_of, std::size_t added,
                     feature_repair_report& report)
{
  const edge_thirds thirds = third_vertices(w, along);
  const std::size_t before = w.Q.size();
  cut_at_thirds(w, thirds, added);
  split_lines_at_thirds(w, thirds, quads_of);
  report.split_edges += along.size();
  report.new_quads += w.Q.size() - before;
}

}  // namespace

// Splits feature and boundary edges straying more than tol from their curve
// into three, at thirds of their arc, SPLIT_ROUNDS times at most, with the
// line sides across strips one quad wide from them. The quad on
// each side of such an edge becomes four (its hexagon with two new vertices
// half-way up: (a, m1, p1, d), (m1, m2, p2, p1), (m2, b, c, p2), (p1, p2, c, d)),
// or three when its opposite side is split too: the refinement stays in the
// quads at the edge instead of running round the surface along the quad
// sheet. Of two adjacent sides of one quad only the one straying more is split.
void split_edges(work& w, double tol, feature_repair_report& report)
{
  const std::size_t m0 = w.Q.size();
  for (int round = 0; round < SPLIT_ROUNDS; ++round) {
    const edge_quads quads_of = quads_by_edge(w);
    const std::map<vpair, double> marked = straying_edges(w, tol, quads_of);
    if (marked.empty()) return;
    std::size_t added = 0;
    for (const auto& e : marked) {
      const auto it = quads_of.find(e.first);
      if (it != quads_of.end()) added += 3 * it->second.size();
    }
    if (w.Q.size() + added > SPLIT_GROWTH * m0) return;
    std::map<vpair, int> along;
    for (const auto& e : marked) {
      int ci;
      double s0, len;
      w.arc(e.first.first, e.first.second, ci, s0, len);
      along.emplace(e.first, ci);
    }
    split_in_thirds(w, along, quads_of, added, report);
  }
}

// A folded quad whose four sides all follow lines, with a side between two
// corners that two lines join (a sliver of the input between them): its other
// sides follow one line and the side stands for the other only by its chord,
// close enough to it that no edge split takes it, yet the quad between the
// two has no area. That side is split in three along the line none of the
// quad's vertices lies on, which opens the quad.
void split_doubled_chords(work& w, feature_repair_report& report)
{
  std::map<vpair, double> marked;
  std::map<vpair, int> along;
  for (const quad& f : w.Q) {
    if (!all_distinct(f.data(), 4) || sj_at(w.P, f) > SJ_ZERO) continue;
    bool lines = true;
    for (int k = 0; k < 4; ++k) lines = lines && w.is_fedge(f[k], f[(k + 1) % 4]);
    if (!lines) continue;
    for (int k = 0; k < 4; ++k) {
      const ul a = f[k], b = f[(k + 1) % 4];
      if (w.where[a].corner == NONE || w.where[b].corner == NONE || along.count(key(a, b))) continue;
      const auto it = w.curves->ends.find(w.where[a].corner);
      if (it == w.curves->ends.end()) continue;
      double s0, len;
      // The other sides follow a line joining the same corners.
      const bool doubled = std::any_of(
          f.begin(), f.end(), [&](ul v) { return w.where[v].curve >= 0 && w.arc_on(a, b, w.where[v].curve, s0, len); });
      if (!doubled) continue;
      for (const auto& e : it->second) {
        const int ci = e.first;
        const bool held = std::any_of(f.begin(), f.end(), [&](ul v) { return w.where[v].curve == ci; });
        if (held || !w.arc_on(a, b, ci, s0, len) || w.arc_holds_other(ci, s0, len, a, b)) continue;
        const double d = w.deviation(a, b, ci, s0, len);
        if (d <= 0) continue;
        along.emplace(key(a, b), ci);
        marked.emplace(key(a, b), d);
        break;
      }
    }
  }
  keep_one_side(w, marked);
  for (auto it = along.begin(); it != along.end();) it = marked.count(it->first) ? std::next(it) : along.erase(it);
  if (along.empty()) return;
  const edge_quads quads_of = quads_by_edge(w);
  std::size_t added = 0;
  for (const auto& e : along) {
    const auto it = quads_of.find(e.first);
    if (it != quads_of.end()) added += 3 * it->second.size();
  }
  split_in_thirds(w, along, quads_of, added, report);
}

}  // namespace feature_work
}  // namespace morse
}  // namespace tolv
