#include "frame/line_sizing.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <queue>
#include <tuple>
#include <utility>
#include <vector>

#include "mesh/union_find_set.hpp"
#include "mesh/vertex_stars.hpp"
#include "mesh/vec3.hpp"

namespace tolv {
namespace surf_frame {

namespace {

constexpr std::size_t none = static_cast<std::size_t>(-1);
constexpr double unreached = std::numeric_limits<double>::infinity();

// The faces' patches: faces joined across edges that are no feature edge.
std::vector<std::size_t> face_patches(const std::size_t* F, std::size_t nf,
                                      const std::vector<std::pair<std::size_t, std::size_t>>& lines)
{
  std::vector<std::tuple<std::size_t, std::size_t, std::size_t>> sides;
  sides.reserve(3 * nf);
  for (std::size_t f = 0; f < nf; ++f)
    for (std::size_t k = 0; k < 3; ++k) {
      const std::size_t a = F[3 * f + k], b = F[3 * f + (k + 1) % 3];
      sides.emplace_back(std::min(a, b), std::max(a, b), f);
    }
  std::sort(sides.begin(), sides.end());
  union_find_set patches(nf);
  for (std::size_t i = 0; i + 1 < sides.size(); ++i) {
    const auto& [a, b, f] = sides[i];
    const auto& [c, d, g] = sides[i + 1];
    if (a != c || b != d) continue;
    if (std::binary_search(lines.begin(), lines.end(), std::make_pair(a, b))) continue;
    if (patches.find(f) != patches.find(g)) patches.unite_at_least(f, g);
  }
  std::vector<std::size_t> patch(nf);
  for (std::size_t f = 0; f < nf; ++f) patch[f] = patches.find(f);
  return patch;
}

// Distances along the edges of `faces` from the vertices whose line is
// `label` (line[v], none off the lines), into dist (indexed by vertex; only
// the patch's vertices are written, and they must be unreached before).
void patch_distances(const double* P, const std::size_t* F, const std::vector<std::size_t>& faces,
                     const std::vector<std::size_t>& line, std::size_t label,
                     const std::vector<std::vector<std::size_t>>& next, std::vector<double>& dist)
{
  using item = std::pair<double, std::size_t>;
  std::priority_queue<item, std::vector<item>, std::greater<item>> open;
  for (std::size_t f : faces)
    for (std::size_t k = 0; k < 3; ++k) {
      const std::size_t v = F[3 * f + k];
      if (line[v] == label && dist[v] > 0) dist[v] = 0, open.emplace(0.0, v);
    }
  while (!open.empty()) {
    const item top = open.top();
    open.pop();
    if (top.first > dist[top.second]) continue;
    for (std::size_t w : next[top.second]) {
      double d[3];
      mesh::vec3::sub(P + 3 * w, P + 3 * top.second, d);
      const double reached = top.first + mesh::vec3::norm(d);
      if (reached < dist[w]) dist[w] = reached, open.emplace(reached, w);
    }
  }
}

// The gradient of the corner values s over face f (in its plane); false for
// a face without area.
bool face_gradient(const double* P, const std::size_t* F, std::size_t f, const double s[3], double g[3])
{
  const double *p0 = P + 3 * F[3 * f], *p1 = P + 3 * F[3 * f + 1], *p2 = P + 3 * F[3 * f + 2];
  double e1[3], e2[3], n[3];
  mesh::vec3::sub(p1, p0, e1);
  mesh::vec3::sub(p2, p0, e2);
  mesh::vec3::cross(e1, e2, n);
  const double nn = mesh::vec3::dot(n, n);
  if (!(nn > 0)) return false;
  // grad s = ((s1 - s0) (n x e2) + (s2 - s0) (e1 x n)) / |n|^2.
  const double a = s[1] - s[0], b = s[2] - s[0];
  double ne2[3], e1n[3];
  mesh::vec3::cross(n, e2, ne2);
  mesh::vec3::cross(e1, n, e1n);
  for (int r = 0; r < 3; ++r) g[r] = (a * ne2[r] + b * e1n[r]) / nn;
  return true;
}

}  // namespace

strip_widths::strip_widths(const tri_mesh& mesh, const pelmora::matrix::matrix<std::size_t>& feature_edges)
    : faces_num_(mesh.faces_num)
{
  const std::size_t nv = mesh.verts_num, nf = mesh.faces_num;
  if (nf == 0) return;
  const double* P = mesh.verts->data();
  const std::size_t* F = mesh.faces->data();
  for (std::size_t i = 0; i < 3 * nf; ++i)
    if (F[i] >= nv) return;
  // The lines: feature edges joined at their vertices.
  std::vector<std::pair<std::size_t, std::size_t>> lines;
  union_find_set joined(nv);
  const std::size_t* ids = feature_edges.data();
  for (std::size_t e = 0; e + 1 < static_cast<std::size_t>(feature_edges.size()); e += 2) {
    const std::size_t a = ids[e], b = ids[e + 1];
    if (a >= nv || b >= nv || a == b) continue;
    lines.emplace_back(std::min(a, b), std::max(a, b));
    if (joined.find(a) != joined.find(b)) joined.unite_at_least(a, b);
  }
  if (lines.empty()) return;
  std::sort(lines.begin(), lines.end());
  std::vector<std::size_t> line(nv, none);
  for (const auto& e : lines) line[e.first] = joined.find(e.first), line[e.second] = joined.find(e.second);

  const std::vector<std::size_t> patch = face_patches(F, nf, lines);
  std::vector<std::vector<std::size_t>> faces_of(nf);
  for (std::size_t f = 0; f < nf; ++f) faces_of[patch[f]].push_back(f);
  std::vector<std::vector<std::size_t>> next(nv);
  std::vector<double> to_a(nv, unreached), to_b(nv, unreached);
  for (std::size_t p = 0; p < nf; ++p) {
    const std::vector<std::size_t>& faces = faces_of[p];
    if (faces.empty()) continue;
    std::vector<std::size_t> labels;
    for (std::size_t f : faces)
      for (std::size_t k = 0; k < 3; ++k)
        if (line[F[3 * f + k]] != none) labels.push_back(line[F[3 * f + k]]);
    std::sort(labels.begin(), labels.end());
    labels.erase(std::unique(labels.begin(), labels.end()), labels.end());
    if (labels.size() != 2) continue;
    for (std::size_t f : faces)
      for (std::size_t k = 0; k < 3; ++k)
        for (std::size_t j = 1; j < 3; ++j) next[F[3 * f + k]].push_back(F[3 * f + (k + j) % 3]);
    patch_distances(P, F, faces, line, labels[0], next, to_a);
    patch_distances(P, F, faces, line, labels[1], next, to_b);
    for (std::size_t f : faces) {
      double width = unreached, s[3];
      for (std::size_t k = 0; k < 3; ++k) {
        const std::size_t v = F[3 * f + k];
        width = std::min(width, to_a[v] + to_b[v]);
        s[k] = to_a[v] - to_b[v];
      }
      across_face a{f, width, {}};
      if (!(width < unreached) || !face_gradient(P, F, f, s, a.across.data())) continue;
      if (!(mesh::vec3::norm(a.across.data()) > 0)) continue;
      faces_.push_back(a);
    }
    // Clear what this patch wrote.
    for (std::size_t f : faces)
      for (std::size_t k = 0; k < 3; ++k) {
        const std::size_t v = F[3 * f + k];
        next[v].clear();
        to_a[v] = to_b[v] = unreached;
      }
  }
  std::sort(faces_.begin(), faces_.end(), [](const across_face& x, const across_face& y) { return x.face < y.face; });
}

line_sizing_result strip_widths::fit(double least_share, pelmora::matrix::matrix<double>& ff) const
{
  line_sizing_result result;
  if (static_cast<std::size_t>(ff.size()) < 6 * faces_num_) return result;
  for (const across_face& a : faces_) {
    double* frame = ff.data() + 6 * a.face;
    const double length = frame_length(frame);
    if (!(a.width < length)) continue;
    const double* g = a.across.data();
    const double gn = mesh::vec3::norm(g);
    std::array<double, 2> along{};
    for (int i = 0; i < 2; ++i) {
      const double n = mesh::vec3::norm(frame + 3 * i);
      along[i] = n > 0 ? std::fabs(mesh::vec3::dot(frame + 3 * i, g)) / (n * gn) : 0;
    }
    const int across = along[1] > along[0] ? 1 : 0;
    const double n = mesh::vec3::norm(frame + 3 * across);
    if (!(along[across] > std::sqrt(0.5)) || !(a.width < n)) continue;
    const double factor = std::max(a.width / n, least_share);
    for (int r = 0; r < 3; ++r) frame[3 * across + r] *= factor;
    ++result.faces;
    result.least_factor = std::min(result.least_factor, factor);
  }
  return result;
}

line_sizing_result fit_frames_to_strips(const tri_mesh& mesh, const pelmora::matrix::matrix<std::size_t>& feature_edges,
                                        double least_share, pelmora::matrix::matrix<double>& ff)
{
  if (mesh.faces_num == 0 || static_cast<std::size_t>(ff.size()) < 6 * mesh.faces_num) return {};
  return strip_widths(mesh, feature_edges).fit(least_share, ff);
}

namespace {

using heap_item = std::pair<double, std::size_t>;
using min_heap = std::priority_queue<heap_item, std::vector<heap_item>, std::greater<heap_item>>;

// A web's branches run on average shorter than this many quad edges.
constexpr double web_branch_edges = 2;

// The feature edges as a graph: the neighbours of vertex v along them are
// next[start[v]] .. next[start[v + 1]] (vertex and edge length).
struct line_graph {
  std::vector<std::size_t> start;
  std::vector<std::pair<std::size_t, double>> next;
  std::size_t degree(std::size_t v) const { return start[v + 1] - start[v]; }
};

// The distance between points a and b of P (3 x n).
double distance(const double* P, std::size_t a, std::size_t b) { return mesh::vec3::distance(P + 3 * a, P + 3 * b); }

// Whether a and b lie more than `limit` apart along the feature edges (a
// shortest-path sweep from a that stops at limit). reach is scratch, all
// unreached on entry and on return; seen lists what the sweep wrote.
bool apart_along_lines(const line_graph& g, std::size_t a, std::size_t b, double limit, std::vector<double>& reach,
                       std::vector<std::size_t>& seen)
{
  min_heap open;
  reach[a] = 0;
  seen.push_back(a);
  open.emplace(0.0, a);
  bool found = false;
  while (!open.empty() && !found) {
    const heap_item top = open.top();
    open.pop();
    if (top.first > reach[top.second]) continue;
    found = top.second == b;
    for (std::size_t i = g.start[top.second]; i < g.start[top.second + 1]; ++i) {
      const auto& [w, length] = g.next[i];
      const double d = top.first + length;
      if (!(d <= limit) || !(d < reach[w])) continue;
      if (reach[w] == unreached) seen.push_back(w);
      reach[w] = d;
      open.emplace(d, w);
    }
  }
  for (std::size_t v : seen) reach[v] = unreached;
  seen.clear();
  return !found;
}

}  // namespace

line_sizing_result fit_frames_to_line_webs(const tri_mesh& mesh,
                                           const pelmora::matrix::matrix<std::size_t>& feature_edges, double apart,
                                           double growth, double least_share, pelmora::matrix::matrix<double>& ff)
{
  const std::size_t nv = mesh.verts_num, nf = mesh.faces_num;
  if (nf == 0 || static_cast<std::size_t>(ff.size()) < 6 * nf) return {};
  const double* P = mesh.verts->data();
  const std::size_t* F = mesh.faces->data();
  for (std::size_t i = 0; i < 3 * nf; ++i)
    if (F[i] >= nv) return {};
  std::vector<std::size_t> ends;
  const std::size_t* ids = feature_edges.data();
  for (std::size_t e = 0; e + 1 < static_cast<std::size_t>(feature_edges.size()); e += 2)
    if (ids[e] < nv && ids[e + 1] < nv && ids[e] != ids[e + 1]) ends.insert(ends.end(), {ids[e], ids[e + 1]});
  if (ends.empty()) return {};
  line_graph lines;
  std::vector<std::size_t> other;
  mesh::vertex_stars(
      nv, ends.size() / 2, 2, ends.data(), [&ends](std::size_t e, std::size_t j) { return ends[2 * e + 1 - j]; },
      lines.start, other);
  lines.next.resize(other.size());
  for (std::size_t v = 0; v < nv; ++v)
    for (std::size_t i = lines.start[v]; i < lines.start[v + 1]; ++i)
      lines.next[i] = {other[i], distance(P, v, other[i])};

  // The networks (feature edges joined at their vertices) that are webs: a
  // junction, a free end, and branches (the lines between junctions and
  // ends) shorter on average than web_branch_edges mean quad edges.
  double mean = 0, longest = 0;
  for (std::size_t f = 0; f < nf; ++f) {
    const double* frame = ff.data() + 6 * f;
    const double length = frame_length(frame);
    mean += length / static_cast<double>(nf);
    longest = std::max(longest, length);
  }
  union_find_set joined(nv);
  for (std::size_t e = 0; e < ends.size(); e += 2)
    if (joined.find(ends[e]) != joined.find(ends[e + 1])) joined.unite_at_least(ends[e], ends[e + 1]);
  struct network {
    bool junction = false, free_end = false;
    double length = 0, branch_ends = 0;
  };
  std::vector<network> net(nv);
  for (std::size_t e = 0; e < ends.size(); e += 2)
    net[joined.find(ends[e])].length += distance(P, ends[e], ends[e + 1]);
  for (std::size_t v = 0; v < nv; ++v) {
    const std::size_t d = lines.degree(v);
    if (d == 0 || d == 2) continue;
    network& n = net[joined.find(v)];
    n.junction = n.junction || d > 2;
    n.free_end = n.free_end || d == 1;
    n.branch_ends += static_cast<double>(d);
  }
  std::vector<char> web(nv, 0);
  bool any = false;
  for (std::size_t v = 0; v < nv; ++v) {
    const network& n = net[v];
    web[v] = n.junction && n.free_end && n.length < web_branch_edges * mean * (n.branch_ends / 2);
    any = any || web[v];
  }
  if (!any) return {};

  // Every vertex's nearest line vertex along the mesh edges (the lower id
  // among equally near ones).
  std::vector<std::size_t> star_start, star;
  mesh::vertex_stars(nv, nf, 3, F, star_start, star);
  std::vector<double> dist(nv, unreached);
  std::vector<std::size_t> source(nv, none);
  min_heap open;
  for (std::size_t v = 0; v < nv; ++v)
    if (lines.degree(v) > 0) dist[v] = 0, source[v] = v, open.emplace(0.0, v);
  while (!open.empty()) {
    const heap_item top = open.top();
    open.pop();
    const std::size_t v = top.second;
    if (top.first > dist[v]) continue;
    for (std::size_t i = star_start[v]; i < star_start[v + 1]; ++i)
      for (std::size_t k = 0; k < 3; ++k) {
        const std::size_t w = F[3 * star[i] + k];
        if (w == v) continue;
        const double d = dist[v] + distance(P, v, w);
        if (d < dist[w]) {
          dist[w] = d, source[w] = source[v];
          open.emplace(d, w);
        } else if (d == dist[w] && source[v] < source[w]) {
          source[w] = source[v];
        }
      }
  }
  // Where the nearest regions of two vertices of one web meet across a mesh
  // edge and the two lie more than `apart` times their gap apart along the
  // lines (not two sides of a corner), the gap bounds the quad edge at the
  // edge's ends; gaps longer than every frame bound nothing.
  std::vector<double> bound(nv, unreached), reach(nv, unreached);
  std::vector<std::size_t> seen;
  for (std::size_t f = 0; f < nf; ++f)
    for (std::size_t k = 0; k < 3; ++k) {
      const std::size_t v = F[3 * f + k], w = F[3 * f + (k + 1) % 3];
      const std::size_t a = source[v], b = source[w];
      if (a == none || b == none || a == b || !web[joined.find(a)] || joined.find(a) != joined.find(b)) continue;
      const double gap = dist[v] + distance(P, v, w) + dist[w];
      if (!(gap < longest) || !(gap < std::min(bound[v], bound[w]))) continue;
      if (!apart_along_lines(lines, a, b, apart * gap, reach, seen)) continue;
      bound[v] = std::min(bound[v], gap);
      bound[w] = std::min(bound[w], gap);
    }
  spread_bounds(P, F, nv, nf, growth, bound);
  return shorten_to_corner_bounds(mesh, bound, least_share, ff);
}

}  // namespace surf_frame
}  // namespace tolv
