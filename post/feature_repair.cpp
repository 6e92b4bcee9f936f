#include "post/feature_repair.hpp"

#include "geometry/mesh_measure.hpp"

#include "post/feature_repair_work.hpp"
#include "post/improve_local_quality.hpp"
#include "matrix/tolerances.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

// A feature vertex within this share of the input's bounding-box diagonal
// of a curve lies on it; within this share of a curve's length (plus that)
// of an open curve's end, at the end.
constexpr double on_curve_share = 1e-7;
constexpr double at_end_share = 1e-9;
// After splitting the straying chords of a finished mesh, the quads made and
// at most this many rings of quads around them are mended.
constexpr int mend_rings = 3;

}  // namespace

namespace tolv {
namespace morse {

using namespace feature_work;

double quad_scaled_jacobian(const double* P, const unsigned long* ids)
{
  return quad_jacobian(P, ids, jacobian_measure::diagonals);
}

namespace {

// Whether two curve sets hold the same curves (points, arc lengths, jags,
// ends) and the same corners: a repair on either does the same.
bool same_curves(const curve_set& a, const curve_set& b)
{
  if (a.curves.size() != b.curves.size() || a.ends != b.ends) return false;
  for (std::size_t c = 0; c < a.curves.size(); ++c) {
    const curve &x = a.curves[c], &y = b.curves[c];
    if (x.p != y.p || x.s != y.s || x.jag != y.jag || x.closed != y.closed || x.first != y.first || x.last != y.last)
      return false;
  }
  return true;
}

// The work's quads, their vertices and feature lines into V, Q and FL.
void store_work(const work& w, dmat& V, idmat& Q, idmat& FL)
{
  V = dmat(3, static_cast<long>(w.nv()));
  std::copy(w.P.begin(), w.P.end(), V.data());
  Q = idmat(4, static_cast<long>(w.Q.size()));
  for (std::size_t q = 0; q < w.Q.size(); ++q)
    for (int k = 0; k < 4; ++k) Q(4 * q + k) = w.Q[q][k];
  FL = idmat(2, static_cast<long>(w.FL.size()));
  for (std::size_t e = 0; e < w.FL.size(); ++e) FL(2 * e) = w.FL[e].first, FL(2 * e + 1) = w.FL[e].second;
}

std::size_t count_bad(const work& w)
{
  std::size_t n = 0;
  for (const quad& f : w.Q) n += sj_at(w.P, f) <= SJ_ZERO;
  return n;
}

// The quads' vertices, quads and feature lines as the repair's work; the
// sides of one quad only (the boundary) join the feature edges.
void load_work(const dmat& V, const idmat& Q, const idmat& FL, work& w)
{
  const std::size_t n = V.size() / 3;
  load_quad_mesh(V, Q, w);
  for (long e = 0; e < FL.size() / 2; ++e) {
    w.FL.emplace_back(FL(2 * e), FL(2 * e + 1));
    if (FL(2 * e) != FL(2 * e + 1)) w.fedges.emplace(key(FL(2 * e), FL(2 * e + 1)), 1);
  }
  std::unordered_map<vpair, int, pair_hash> count;
  for (const quad& f : w.Q)
    for (int k = 0; k < 4; ++k) ++count[key(f[k], f[(k + 1) % 4])];
  w.on_boundary.assign(n, 0);
  for (const auto& e : count)
    if (e.second == 1) {
      w.fedges.emplace(e.first, 1);
      w.on_boundary[e.first.first] = w.on_boundary[e.first.second] = 1;
    }
}

// Every vertex on a feature edge is fixed, or slides along the input curve
// it lies inside of when it has two feature edges; a vertex at a curve's
// open end stands at that corner. Returns which curves a vertex or a
// feature edge follows.
std::vector<char> place_feature_vertices(const curve_set& curves, double diag, work& w)
{
  const std::size_t n = w.nv();
  std::vector<int> degree(n, 0);
  for (const auto& fe : w.fedges) ++degree[fe.first.first], ++degree[fe.first.second];
  w.on_curve.resize(curves.curves.size());
  w.kind.assign(n, FREE);
  w.where.assign(n, place());
  std::vector<char> followed(curves.curves.size(), 0);
  const double on_tol = on_curve_share * std::max(diag, tolv::tiny_positive);
  for (std::size_t v = 0; v < n; ++v) {
    if (degree[v] == 0) continue;
    w.kind[v] = FIXED;
    int ci = -1;
    double s = 0;
    if (!curves.locate(&w.P[3 * v], on_tol, ci, s)) continue;
    const curve& c = curves.curves[ci];
    const double end_tol = at_end_share * std::max(c.length(), tolv::tiny_positive) + on_tol;
    if (!c.closed && (s <= end_tol || s >= c.length() - end_tol)) {
      w.where[v].corner = s <= end_tol ? c.first : c.last;
      continue;
    }
    w.where[v].curve = ci;
    w.where[v].s = s;
    followed[ci] = 1;
    if (degree[v] == 2) w.kind[v] = SLIDE;
    w.on_curve[ci].emplace(s, v);
  }
  for (const auto& fe : w.fedges) {
    int ci;
    double s0, len;
    if (w.arc(fe.first.first, fe.first.second, ci, s0, len)) followed[ci] = 1;
  }
  return followed;
}

// Curves no quad edge follows, shorter or longer than a quad edge.
void count_unfollowed_curves(const curve_set& curves, const std::vector<char>& followed, const work& w,
                             feature_repair_report& report)
{
  double edge_sum = 0;
  for (const quad& f : w.Q)
    for (int k = 0; k < 4; ++k) edge_sum += std::sqrt(dist2(&w.P[3 * f[k]], &w.P[3 * f[(k + 1) % 4]]));
  const double mean_edge = edge_sum / (4.0 * static_cast<double>(w.Q.size()));
  report.curves = curves.curves.size();
  for (std::size_t c = 0; c < curves.curves.size(); ++c)
    if (!followed[c]) ++(curves.curves[c].length() < mean_edge ? report.short_dropped : report.long_missed);
}

// The repairs of poor and folded quads, in rounds while they change any.
void mend_quads(work& w, bool flat_held, feature_repair_report& report)
{
  for (int round = 0; round < 3; ++round) {
    const std::size_t flips = report.flips, moves = report.moves, doublets = report.doublets;
    const std::size_t collapses = report.collapses, recuts = report.recuts, untangled = report.untangled;
    if (w.careful) untangle_vertices(w, report);
    remove_doublets(w, report);
    flip_bad_pairs(w, flat_held, report);
    remove_doublets(w, report);
    collapse_flat_corners(w, report);
    regrid_half_fans(w, report);
    recut_flat_corners(w, report);
    move_vertices(w, report);
    if (report.flips == flips && report.moves == moves && report.doublets == doublets &&
        report.collapses == collapses && report.recuts == recuts && report.untangled == untangled)
      break;
  }
}

// The repairs on the loaded work: the quads at feature vertices first, then
// the splitting of straying edges and the repairs again.
void repair(work& w, double chord_tol, double diag, feature_repair_report& report)
{
  // Quads at feature vertices are mended first: a feature vertex in the
  // middle of a quad side would stay so in every quad the edge splits make
  // of it.
  auto mend = [&](bool flat_held) {
    split_doubled_chords(w, report);
    split_line_triangles(w, report);
    mend_quads(w, flat_held, report);
  };
  w.at_split.assign(w.nv(), 0);
  if (chord_tol > 0)
    for (const auto& fe : w.fedges) {
      const ul a = fe.first.first, b = fe.first.second;
      if (w.stray(a, b) > chord_tol * diag) w.at_split[a] = w.at_split[b] = 1;
    }
  mend(chord_tol > 0);
  if (chord_tol > 0) {
    split_sheets(w, chord_tol * diag, report);
    split_edges(w, chord_tol * diag, report);
    mend(false);
  }
  report.bad_after = count_bad(w);
}

// Whether every vertex id of Q and FL is one of V's.
bool ids_fit(const dmat& V, const idmat& Q, const idmat& FL)
{
  const std::size_t n = V.size() / 3;
  for (long i = 0; i < Q.size(); ++i)
    if (Q(i) >= n) return false;
  for (long i = 0; i < FL.size(); ++i)
    if (FL(i) >= n) return false;
  return true;
}

// V, Q, FL as the work on the input's curves and surface, the feature
// vertices placed on their curves (which curves they follow returned).
std::vector<char> load_on_curves(const dmat& V, const idmat& Q, const idmat& FL, const curve_set& curves,
                                 const surface_projector& surface, double diag, work& w)
{
  w.curves = &curves;
  w.surface = &surface;
  load_work(V, Q, FL, w);
  return place_feature_vertices(curves, diag, w);
}

}  // namespace

int feature_repair(double chord_tol, dmat& V, idmat& Q, idmat& FL, const dmat& TV, const idmat& TF, const idmat& TFL,
                   const surface_projector& surface, feature_repair_report& report, bool feature_sheets)
{
  if (!ids_fit(V, Q, FL)) return feature_repair_code::bad_id;
  const std::size_t m = Q.size() / 4;
  if (surface.empty() || m == 0) return 0;

  const double diag = tolv::mesh::bounding_box_diagonal(TV);

  // One try on the given curves: the repair, and when it leaves folded quads
  // the careful one from the same start; the one with fewer folded quads.
  const feature_repair_report given = report;
  auto attempt = [&](const curve_set& curves, work& w, feature_repair_report& r) {
    w.feature_sheets = feature_sheets;
    const std::vector<char> followed = load_on_curves(V, Q, FL, curves, surface, diag, w);
    count_unfollowed_curves(curves, followed, w, r);
    r.bad_before = count_bad(w);
    const work start = w;
    const feature_repair_report start_report = r;
    repair(w, chord_tol, diag, r);
    if (r.bad_after > 0) {
      work again = start;
      again.careful = true;
      feature_repair_report second = start_report;
      repair(again, chord_tol, diag, second);
      if (second.bad_after < r.bad_after) {
        w = std::move(again);
        r = second;
        r.careful = true;
      }
    }
  };
  const curve_set curves = build_curves(TV, TF, TFL, 0.0);
  work w;
  attempt(curves, w, report);
  // Folded quads left: once more from the start on curves that see the
  // boundary at the scale of the mean quad side (a jagged boundary's corners
  // and zigzag, see build_curves); the try with fewer folded quads stands.
  curve_set coarse;
  if (report.bad_after > 0) {
    double sides = 0;
    for (std::size_t q = 0; q < m; ++q)
      for (int k = 0; k < 4; ++k) sides += std::sqrt(dist2(&V(3 * Q(4 * q + k)), &V(3 * Q(4 * q + (k + 1) % 4))));
    coarse = build_curves(TV, TF, TFL, sides / static_cast<double>(4 * m));
  }
  // The same curves (a surface without a boundary, or a boundary with no
  // sharp turn at that scale) would repeat the try exactly: on noisy parts
  // with folded quads left, that was half of the repair's time.
  if (report.bad_after > 0 && !same_curves(curves, coarse)) {
    work other;
    feature_repair_report second = given;
    attempt(coarse, other, second);
    if (second.bad_after < report.bad_after) {
      w = std::move(other);
      report = second;
    }
  }

  store_work(w, V, Q, FL);
  return 0;
}

std::size_t split_straying_chords(double chord_tol, dmat& V, idmat& Q, idmat& FL, const dmat& TV, const idmat& TF,
                                  const idmat& TFL, const surface_projector& surface, feature_repair_report& report)
{
  if (!ids_fit(V, Q, FL) || surface.empty() || Q.size() == 0 || !(chord_tol > 0)) return 0;
  const double diag = tolv::mesh::bounding_box_diagonal(TV);
  const curve_set curves = build_curves(TV, TF, TFL, 0.0);
  work start;
  load_on_curves(V, Q, FL, curves, surface, diag, start);
  const std::vector<quad> before = start.Q;
  feature_repair_report split = report;
  split_edges(start, chord_tol * diag, split);
  if (split.split_edges == report.split_edges) return 0;
  // The vertices of the quads made (new or cut in place) and of `rings`
  // rings of quads around them are mended; every other vertex stands. A
  // ring more while that leaves folded quads.
  std::vector<char> near(start.nv(), 0);
  for (std::size_t q = 0; q < start.Q.size(); ++q)
    if (q >= before.size() || start.Q[q] != before[q])
      for (ul v : start.Q[q]) near[v] = 1;
  for (int rings = 1; rings <= mend_rings; ++rings) {
    std::vector<char> ring = near;
    for (const quad& f : start.Q)
      if (std::any_of(f.begin(), f.end(), [&](ul v) { return near[v] != 0; }))
        for (ul v : f) ring[v] = 1;
    near = std::move(ring);
    work w = start;
    for (ul v = 0; v < w.nv(); ++v)
      if (!near[v]) w.kind[v] = FIXED;
    w.chord_limit = chord_tol * diag;
    w.careful = true;
    feature_repair_report r = split;
    mend_quads(w, false, r);
    if (count_bad(w) > 0) continue;
    const std::size_t edges = r.split_edges - report.split_edges;
    report = r;
    store_work(w, V, Q, FL);
    // The mending may leave vertices no quad uses (doublets merged).
    clear_verts(V, Q, FL);
    V.resize(3, V.size() / 3);
    return edges;
  }
  return 0;
}

std::size_t split_quad_sheets(const std::vector<std::pair<unsigned long, unsigned long>>& sides, std::size_t max_quads,
                              std::size_t max_total, dmat& V, idmat& Q, idmat& FL, const dmat& TV, const idmat& TF,
                              const idmat& TFL, const surface_projector& surface, feature_repair_report& report)
{
  if (!ids_fit(V, Q, FL) || surface.empty() || Q.size() == 0 || sides.empty()) return 0;
  const curve_set curves = build_curves(TV, TF, TFL, 0.0);
  work w;
  load_on_curves(V, Q, FL, curves, surface, tolv::mesh::bounding_box_diagonal(TV), w);
  w.at_split.assign(w.nv(), 0);
  w.chord_midpoints = true;
  const std::size_t sheets = split_sheets_through(w, sides, max_quads, max_total, report);
  if (sheets > 0) store_work(w, V, Q, FL);
  return sheets;
}

}  // namespace morse
}  // namespace tolv
