#include "frame/line_sizing.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <queue>
#include <utility>
#include <vector>

#include "geometry/chain_curvature.hpp"
#include "geometry/line_chords.hpp"
#include "geometry/mesh_measure.hpp"
#include "mesh/union_find_set.hpp"
#include "mesh/vec3.hpp"
#include "mesh/vertex_stars.hpp"

namespace tolv {
namespace surf_frame {

namespace {

constexpr double unbounded = std::numeric_limits<double>::infinity();
// Line edges meeting at under this angle (degrees) make a corner.
constexpr double corner_angle = 110.0;

// A loop more than this share of whose curved vertices turn against both
// their neighbours (zigzag, where an inflection turns against one) is
// measured through the points twice its mean edge away (when that is within
// an eighth of its length). On the clean shared parts at most 0.29 of a
// loop's vertices do so (a loop of the rotor), on their copies with vertex
// noise up to all of them.
constexpr double jag_share = 1.0 / 3;

// A network of lines with ends or junctions is sized along its runs when
// its branches (the lines between its ends and junctions) are on average at
// least this share of the bounding-box diagonal long. Unsized, the quads'
// chords along part's long curved rim strayed and the feature repair split
// 13 / 20 / 24 of its edges in three at 1 / 2 / 3 mean edges, each leaving
// a valence 3-5 pair; sized, 3 / 1 / 1, and part 44 / 49 / 54 -> 39 / 42 /
// 39 irregular vertices, couplingdown (0.36) 181 / 158 / 176 -> 178 / 151
// / 159, joint (0.40) 81 / 54 / 70 -> 71 / 62 / 71. A gear's teeth
// (pinion: 0.15 on average) and webs of short lines (helmet: under 0.1)
// stay unsized: sized along every open line, pinion at 1 mean edge went
// from 91 to 175 irregular vertices and helmet from 215 to 247; sized
// wherever a branch is 12 of its own least chords long, helmet still
// rose to 243 / 244 / 236 at 1 / 2 / 3 mean edges.
constexpr double sized_branch_share = 0.25;

// The circle through a loop vertex x and the points a and b of its line
// on either side: its curvature and the turn (from x to the middle of a and
// b); `curved` is false for a straight run and where the circle is not
// measured (a corner).
struct loop_circle {
  double curvature = 0;
  double turn[3] = {0, 0, 0};
  bool curved = false;
};

loop_circle circle_through(const double* a, const double* x, const double* b, double least_turn)
{
  loop_circle c;
  double u[3], w[3], ab[3];
  mesh::vec3::sub(a, x, u);
  mesh::vec3::sub(b, x, w);
  mesh::vec3::sub(b, a, ab);
  const double nu = mesh::vec3::norm(u), nw = mesh::vec3::norm(w), chord = mesh::vec3::norm(ab);
  if (!(nu > 0) || !(nw > 0) || !(chord > 0)) return c;
  const double cs = std::max(-1.0, std::min(1.0, mesh::vec3::dot(u, w) / (nu * nw)));
  // The circle through a, x and b: 1 / R = 2 sin(angle at x) / |a - b|.
  c.curvature = 2 * std::sqrt(std::max(0.0, 1 - cs * cs)) / chord;
  for (int r = 0; r < 3; ++r) c.turn[r] = (u[r] + w[r]) / 2;
  c.curved = mesh::vec3::norm(c.turn) > least_turn;
  return c;
}

// The vertices of one run of a line (a closed loop, or the vertices with two
// neighbours between two ends or junctions), in id order, and its mean edge
// length.
struct loop_vertices {
  std::vector<std::size_t> ids;
  double edge = 0, length = 0;
};

// The circles of a loop's vertices that are no corner, seen from `reach`
// (0: their two neighbours), into `circles` (by place in the loop); the
// count of curved vertices whose turn goes against both neighbours' (both
// curved).
std::size_t loop_circles(const double* P, const mesh::line_neighbours& next, const loop_vertices& loop,
                         const std::vector<char>& corner, const std::vector<std::size_t>& place, double reach,
                         std::vector<loop_circle>& circles)
{
  circles.assign(loop.ids.size(), loop_circle());
  const double least_turn = 1e-9 * loop.edge;
  for (std::size_t i = 0; i < loop.ids.size(); ++i) {
    const std::size_t v = loop.ids[i];
    if (corner[v]) continue;
    double a[3], b[3];
    if (!(reach > 0))
      circles[i] = circle_through(P + 3 * next[v][0], P + 3 * v, P + 3 * next[v][1], least_turn);
    else if (mesh::points_along(P, next, v, reach, a, b))
      circles[i] = circle_through(a, P + 3 * v, b, least_turn);
  }
  std::size_t against = 0;
  for (std::size_t i = 0; i < loop.ids.size(); ++i) {
    if (!circles[i].curved) continue;
    bool turns_back = true;
    for (const std::size_t n : next[loop.ids[i]]) {
      // A run's end or junction has no circle.
      if (next[n][0] == mesh::NO_NEIGHBOUR) {
        turns_back = false;
        break;
      }
      const loop_circle& o = circles[place[n]];
      turns_back = turns_back && o.curved && mesh::vec3::dot(circles[i].turn, o.turn) < 0;
    }
    against += turns_back;
  }
  return against;
}

// The runs of the lines that are sized: the closed loops (lines joined at
// their vertices, with no end and no junction), and the runs of networks
// whose branches are long (sized_branch_share of `diagonal`); per vertex
// whether it is a corner of a run (its line edges meet at under
// corner_angle).
std::vector<loop_vertices> sized_runs(const double* P, std::size_t nv, double diagonal,
                                      const std::vector<mesh::line_edge>& edges, const mesh::line_neighbours& next,
                                      std::vector<char>& corner)
{
  auto inside = [&next](std::size_t v) { return next[v][0] != mesh::NO_NEIGHBOUR; };
  union_find_set runs(nv), networks(nv);
  for (const mesh::line_edge& e : edges) {
    if (networks.find(e.a) != networks.find(e.b)) networks.unite_at_least(e.a, e.b);
    if (inside(e.a) && inside(e.b) && runs.find(e.a) != runs.find(e.b)) runs.unite_at_least(e.a, e.b);
  }
  // Per network its length and the line edges at its ends and junctions
  // (two for each branch).
  std::vector<double> length(nv, 0), branch_ends(nv, 0);
  for (const mesh::line_edge& e : edges) {
    const std::size_t n = networks.find(e.a);
    length[n] += mesh::vec3::distance(P + 3 * e.a, P + 3 * e.b);
    branch_ends[n] += static_cast<double>(!inside(e.a)) + static_cast<double>(!inside(e.b));
  }
  auto sized = [&](std::size_t v) {
    const std::size_t n = networks.find(v);
    return branch_ends[n] == 0 || length[n] >= sized_branch_share * diagonal * (branch_ends[n] / 2);
  };
  const double least_cos = std::cos(corner_angle * std::acos(-1.0) / 180);
  const std::size_t none = static_cast<std::size_t>(-1);
  std::vector<std::size_t> index(nv, none);
  std::vector<loop_vertices> loops;
  corner.assign(nv, 0);
  for (std::size_t v = 0; v < nv; ++v) {
    if (!inside(v) || !sized(v)) continue;
    std::size_t& k = index[runs.find(v)];
    if (k == none) k = loops.size(), loops.emplace_back();
    loops[k].ids.push_back(v);
    double u[3], w[3];
    mesh::vec3::sub(P + 3 * next[v][0], P + 3 * v, u);
    mesh::vec3::sub(P + 3 * next[v][1], P + 3 * v, w);
    const double nu = mesh::vec3::norm(u), nw = mesh::vec3::norm(w);
    loops[k].length += (nu + nw) / 2;
    corner[v] = nu > 0 && nw > 0 && mesh::vec3::dot(u, w) / (nu * nw) > least_cos;
  }
  for (loop_vertices& l : loops) l.edge = l.length / static_cast<double>(l.ids.size());
  return loops;
}

// The quad edge each line vertex allows (unbounded elsewhere). A jagged
// loop (a part whose vertices carry noise) turns sharply at a vertex and
// back at the next, so its three-point circles are far sharper than the
// line the quads' chords follow over several of its edges: such a loop is
// measured through the points two of its edges away on either side (the
// rotor with vertex noise at 1 and 3 mean edges: 1 458 / 1 677 -> 1 167 /
// 1 115 quads; measured up to 16 edges away, the part at 1 mean edge came
// out with coarser quads that folded). A loop whose turns agree keeps its
// three-point circles.
std::vector<double> line_bounds_at(const double* P, std::size_t nv, double diagonal,
                                   const pelmora::matrix::matrix<std::size_t>& feature_edges, double chord_error)
{
  std::vector<mesh::line_edge> edges;
  const std::size_t* ids = feature_edges.data();
  for (std::size_t e = 0; e + 1 < static_cast<std::size_t>(feature_edges.size()); e += 2)
    if (ids[e] < nv && ids[e + 1] < nv && ids[e] != ids[e + 1]) edges.push_back({ids[e], ids[e + 1], false});
  const mesh::line_neighbours next = mesh::line_neighbours_of(nv, edges);
  std::vector<char> corner;
  const std::vector<loop_vertices> loops = sized_runs(P, nv, diagonal, edges, next, corner);
  std::vector<std::size_t> place(nv, 0);
  std::vector<double> bound(nv, unbounded);
  std::vector<loop_circle> circles;
  for (const loop_vertices& loop : loops) {
    for (std::size_t i = 0; i < loop.ids.size(); ++i) place[loop.ids[i]] = i;
    std::size_t curved = 0;
    const std::size_t against = loop_circles(P, next, loop, corner, place, 0, circles);
    for (const loop_circle& c : circles) curved += c.curved;
    if (static_cast<double>(against) > jag_share * static_cast<double>(curved) && 2 * loop.edge <= loop.length / 8)
      loop_circles(P, next, loop, corner, place, 2 * loop.edge, circles);
    for (std::size_t i = 0; i < loop.ids.size(); ++i)
      if (!corner[loop.ids[i]])
        bound[loop.ids[i]] = mesh::curvature_and_error_to_size(0.0, unbounded, chord_error, circles[i].curvature);
  }
  return bound;
}

// Scales a face's two frame vectors by `factor`, counted in `result`.
void shorten_face(double* frame, double factor, line_sizing_result& result)
{
  if (!(factor < 1)) return;
  for (int i = 0; i < 6; ++i) frame[i] *= factor;
  ++result.faces;
  result.least_factor = std::min(result.least_factor, factor);
}

}  // namespace

void spread_bounds(const double* P, const std::size_t* F, std::size_t nv, std::size_t nf, double growth,
                   std::vector<double>& bound)
{
  std::vector<std::size_t> start, star;
  mesh::vertex_stars(nv, nf, 3, F, start, star);
  using item = std::pair<double, std::size_t>;
  std::priority_queue<item, std::vector<item>, std::greater<item>> open;
  for (std::size_t v = 0; v < nv; ++v)
    if (bound[v] < unbounded) open.emplace(bound[v], v);
  while (!open.empty()) {
    const item top = open.top();
    open.pop();
    if (top.first > bound[top.second]) continue;
    const std::size_t v = top.second;
    for (std::size_t i = start[v]; i < start[v + 1]; ++i)
      for (std::size_t k = 0; k < 3; ++k) {
        const std::size_t w = F[3 * star[i] + k];
        if (w == v) continue;
        double d[3];
        mesh::vec3::sub(P + 3 * w, P + 3 * v, d);
        const double reached = top.first + growth * mesh::vec3::norm(d);
        if (reached < bound[w]) {
          bound[w] = reached;
          open.emplace(reached, w);
        }
      }
  }
}

double frame_length(const double* frame) { return (mesh::vec3::norm(frame) + mesh::vec3::norm(frame + 3)) / 2; }

line_sizing_result shorten_to_corner_bounds(const tri_mesh& mesh, const std::vector<double>& bound, double least_share,
                                            pelmora::matrix::matrix<double>& ff)
{
  line_sizing_result result;
  const std::size_t* F = mesh.faces->data();
  for (std::size_t f = 0; f < mesh.faces_num; ++f) {
    const double cap = std::min({bound[F[3 * f]], bound[F[3 * f + 1]], bound[F[3 * f + 2]]});
    double* frame = ff.data() + 6 * f;
    const double length = frame_length(frame);
    if (!(cap < length)) continue;
    shorten_face(frame, std::max(cap / length, least_share), result);
  }
  return result;
}

line_bounds::line_bounds(const tri_mesh& mesh, const pelmora::matrix::matrix<std::size_t>& feature_edges,
                         double chord_error, double growth)
    : mesh_(&mesh), growth_(growth)
{
  // Nothing is sized without an error, a face or valid vertex ids.
  const std::size_t nv = mesh.verts_num, nf = mesh.faces_num;
  if (!(chord_error > 0) || nf == 0) return;
  const double* P = mesh.verts->data();
  const std::size_t* F = mesh.faces->data();
  for (std::size_t i = 0; i < 3 * nf; ++i)
    if (F[i] >= nv) return;
  bound_ = line_bounds_at(P, nv, mesh::bounding_box_diagonal(*mesh.verts), feature_edges, chord_error);
  spread_bounds(P, F, nv, nf, growth, bound_);
}

line_sizing_result line_bounds::size(double least_share, pelmora::matrix::matrix<double>& ff) const
{
  if (bound_.empty() || static_cast<std::size_t>(ff.size()) < 6 * mesh_->faces_num) return {};
  return shorten_to_corner_bounds(*mesh_, bound_, least_share, ff);
}

line_sizing_result line_bounds::size_over_faces(double least_share, pelmora::matrix::matrix<double>& ff,
                                                bool least_corner) const
{
  line_sizing_result result;
  const tri_mesh& mesh = *mesh_;
  if (bound_.empty() || static_cast<std::size_t>(ff.size()) < 6 * mesh.faces_num) return result;
  const std::vector<double>& bound = bound_;
  const double growth = growth_;
  const double* P = mesh.verts->data();
  const std::size_t* F = mesh.faces->data();
  for (std::size_t f = 0; f < mesh.faces_num; ++f) {
    const std::size_t c[3] = {F[3 * f], F[3 * f + 1], F[3 * f + 2]};
    double* frame = ff.data() + 6 * f;
    const double length = frame_length(frame);
    if (!(std::min({bound[c[0]], bound[c[1]], bound[c[2]]}) < length)) continue;
    double longest = 0;
    for (int k = 0; k < 3; ++k) {
      double d[3];
      mesh::vec3::sub(P + 3 * c[(k + 1) % 3], P + 3 * c[k], d);
      longest = std::max(longest, mesh::vec3::norm(d));
    }
    // Sub-triangles about half a frame across, at most 8 along an edge, as
    // the refinement near the lines cuts them; each takes the least bound of
    // its corners (a corner's bound grown over the distance to it), as a
    // face does. The metric area grows as the square of the shortening: its
    // mean over the sub-triangles.
    const int n = static_cast<int>(std::clamp(std::ceil(2 * longest / length), least_corner ? 1.0 : 4.0, 8.0));
    std::vector<double> cap((n + 1) * (n + 2) / 2);
    auto at = [n](int i, int j) { return static_cast<std::size_t>(i * (2 * n + 3 - i) / 2 + j); };
    for (int i = 0; i <= n; ++i)
      for (int j = 0; i + j <= n; ++j) {
        const double w[3] = {static_cast<double>(i) / n, static_cast<double>(j) / n,
                             static_cast<double>(n - i - j) / n};
        double p[3] = {0, 0, 0};
        for (int k = 0; k < 3; ++k)
          for (int r = 0; r < 3; ++r) p[r] += w[k] * P[3 * c[k] + r];
        double least = std::numeric_limits<double>::infinity();
        for (int k = 0; k < 3; ++k) {
          double d[3];
          mesh::vec3::sub(p, P + 3 * c[k], d);
          least = std::min(least, bound[c[k]] + growth * mesh::vec3::norm(d));
        }
        cap[at(i, j)] = least;
      }
    auto grown_by = [&](double least) {
      const double factor = least < length ? std::max(least / length, least_share) : 1.0;
      return 1 / (factor * factor);
    };
    double grown = 0;
    if (!least_corner) {
      for (const double least : cap) grown += grown_by(least);
      shorten_face(frame, 1 / std::sqrt(grown / static_cast<double>(cap.size())), result);
      continue;
    }
    for (int i = 0; i < n; ++i)
      for (int j = 0; i + j < n; ++j) {
        grown += grown_by(std::min({cap[at(i, j)], cap[at(i + 1, j)], cap[at(i, j + 1)]}));
        if (i + j + 1 < n) grown += grown_by(std::min({cap[at(i + 1, j)], cap[at(i, j + 1)], cap[at(i + 1, j + 1)]}));
      }
    shorten_face(frame, 1 / std::sqrt(grown / (n * n)), result);
  }
  return result;
}

line_sizing_result size_frames_to_lines(const tri_mesh& mesh, const pelmora::matrix::matrix<std::size_t>& feature_edges,
                                        double chord_error, double growth, double least_share,
                                        pelmora::matrix::matrix<double>& ff)
{
  return line_bounds(mesh, feature_edges, chord_error, growth).size(least_share, ff);
}

line_sizing_result size_frames_to_lines_over_faces(const tri_mesh& mesh,
                                                   const pelmora::matrix::matrix<std::size_t>& feature_edges,
                                                   double chord_error, double growth, double least_share,
                                                   pelmora::matrix::matrix<double>& ff, bool least_corner)
{
  return line_bounds(mesh, feature_edges, chord_error, growth).size_over_faces(least_share, ff, least_corner);
}

}  // namespace surf_frame
}  // namespace tolv
