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
#include "mesh/union_find_set.hpp"
#include "mesh/vec3.hpp"

namespace tolv {
namespace surf_frame {

namespace {

constexpr double unbounded = std::numeric_limits<double>::infinity();
// Line edges meeting at under this angle (degrees) make a corner.
constexpr double corner_angle = 110.0;

// The quad edge each line vertex allows (unbounded elsewhere).
std::vector<double> line_bounds(const double* P, std::size_t nv,
                                const pelmora::matrix::matrix<std::size_t>& feature_edges, double chord_error)
{
  std::vector<mesh::line_edge> edges;
  const std::size_t* ids = feature_edges.data();
  for (std::size_t e = 0; e + 1 < static_cast<std::size_t>(feature_edges.size()); e += 2)
    if (ids[e] < nv && ids[e + 1] < nv && ids[e] != ids[e + 1]) edges.push_back({ids[e], ids[e + 1], false});
  const mesh::line_neighbours next = mesh::line_neighbours_of(nv, edges);
  // Lines that close on themselves: no end and no junction on them.
  union_find_set lines(nv);
  for (const mesh::line_edge& e : edges)
    if (lines.find(e.a) != lines.find(e.b)) lines.unite_at_least(e.a, e.b);
  std::vector<char> open(nv, 0);
  for (const mesh::line_edge& e : edges)
    if (next[e.a][0] == mesh::NO_NEIGHBOUR || next[e.b][0] == mesh::NO_NEIGHBOUR) open[lines.find(e.a)] = 1;
  const double least_cos = std::cos(corner_angle * std::acos(-1.0) / 180);
  std::vector<double> bound(nv, unbounded);
  for (std::size_t v = 0; v < nv; ++v) {
    if (next[v][0] == mesh::NO_NEIGHBOUR || open[lines.find(v)]) continue;
    const double *a = P + 3 * next[v][0], *x = P + 3 * v, *b = P + 3 * next[v][1];
    double u[3], w[3], ab[3];
    mesh::vec3::sub(a, x, u);
    mesh::vec3::sub(b, x, w);
    mesh::vec3::sub(b, a, ab);
    const double nu = mesh::vec3::norm(u), nw = mesh::vec3::norm(w), chord = mesh::vec3::norm(ab);
    if (!(nu > 0) || !(nw > 0) || !(chord > 0)) continue;
    const double c = std::max(-1.0, std::min(1.0, mesh::vec3::dot(u, w) / (nu * nw)));
    if (c > least_cos) continue;  // a corner
    // The circle through a, x and b: 1 / R = 2 sin(angle at x) / |a - b|.
    const double curvature = 2 * std::sqrt(std::max(0.0, 1 - c * c)) / chord;
    bound[v] = mesh::curvature_and_error_to_size(0.0, unbounded, chord_error, curvature);
  }
  return bound;
}

// Spreads the bounds over the mesh edges, growing by `growth` per unit of
// length (a multi-source shortest-path sweep).
void spread_bounds(const double* P, const std::size_t* F, std::size_t nv, std::size_t nf, double growth,
                   std::vector<double>& bound)
{
  std::vector<std::size_t> start(nv + 1, 0), ends(6 * nf);
  for (std::size_t i = 0; i < 3 * nf; ++i) start[F[i] + 1] += 2;
  for (std::size_t v = 0; v < nv; ++v) start[v + 1] += start[v];
  std::vector<std::size_t> fill(start.begin(), start.end() - 1);
  for (std::size_t f = 0; f < nf; ++f)
    for (std::size_t k = 0; k < 3; ++k) {
      const std::size_t a = F[3 * f + k], b = F[3 * f + (k + 1) % 3], c = F[3 * f + (k + 2) % 3];
      ends[fill[a]++] = b;
      ends[fill[a]++] = c;
    }
  using item = std::pair<double, std::size_t>;
  std::priority_queue<item, std::vector<item>, std::greater<item>> open;
  for (std::size_t v = 0; v < nv; ++v)
    if (bound[v] < unbounded) open.emplace(bound[v], v);
  while (!open.empty()) {
    const item top = open.top();
    open.pop();
    if (top.first > bound[top.second]) continue;
    const std::size_t v = top.second;
    for (std::size_t i = start[v]; i < start[v + 1]; ++i) {
      const std::size_t w = ends[i];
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

// The spread bounds at every vertex of the mesh, or none when nothing can
// be sized (no positive error, no face, frames or ids that do not fit).
std::vector<double> vertex_bounds(const tri_mesh& mesh, const pelmora::matrix::matrix<std::size_t>& feature_edges,
                                  double chord_error, double growth, const pelmora::matrix::matrix<double>& ff)
{
  const std::size_t nv = mesh.verts_num, nf = mesh.faces_num;
  if (!(chord_error > 0) || nf == 0 || static_cast<std::size_t>(ff.size()) < 6 * nf) return {};
  const double* P = mesh.verts->data();
  const std::size_t* F = mesh.faces->data();
  for (std::size_t i = 0; i < 3 * nf; ++i)
    if (F[i] >= nv) return {};
  std::vector<double> bound = line_bounds(P, nv, feature_edges, chord_error);
  spread_bounds(P, F, nv, nf, growth, bound);
  return bound;
}

double frame_length(const double* frame) { return (mesh::vec3::norm(frame) + mesh::vec3::norm(frame + 3)) / 2; }

void shorten(double factor, double* frame, line_sizing_result& result)
{
  for (int i = 0; i < 6; ++i) frame[i] *= factor;
  ++result.faces;
  result.least_factor = std::min(result.least_factor, factor);
}

}  // namespace

line_sizing_result size_frames_to_lines(const tri_mesh& mesh, const pelmora::matrix::matrix<std::size_t>& feature_edges,
                                        double chord_error, double growth, double least_share,
                                        pelmora::matrix::matrix<double>& ff)
{
  line_sizing_result result;
  const std::vector<double> bound = vertex_bounds(mesh, feature_edges, chord_error, growth, ff);
  if (bound.empty()) return result;
  const std::size_t* F = mesh.faces->data();
  for (std::size_t f = 0; f < mesh.faces_num; ++f) {
    const double cap = std::min({bound[F[3 * f]], bound[F[3 * f + 1]], bound[F[3 * f + 2]]});
    double* frame = ff.data() + 6 * f;
    const double length = frame_length(frame);
    if (!(cap < length)) continue;
    const double factor = std::max(cap / length, least_share);
    if (factor < 1) shorten(factor, frame, result);
  }
  return result;
}

line_sizing_result size_frames_to_lines_on_average(const tri_mesh& mesh,
                                                   const pelmora::matrix::matrix<std::size_t>& feature_edges,
                                                   double chord_error, double growth, double least_share,
                                                   pelmora::matrix::matrix<double>& ff)
{
  line_sizing_result result;
  const std::vector<double> bound = vertex_bounds(mesh, feature_edges, chord_error, growth, ff);
  if (bound.empty()) return result;
  const double* P = mesh.verts->data();
  const std::size_t* F = mesh.faces->data();
  constexpr int steps = 4;  // samples at barycentric coordinates i / 4, j / 4, k / 4
  for (std::size_t f = 0; f < mesh.faces_num; ++f) {
    double* frame = ff.data() + 6 * f;
    const double length = frame_length(frame);
    const std::size_t* c = F + 3 * f;
    if (!(std::min({bound[c[0]], bound[c[1]], bound[c[2]]}) < length)) continue;
    // Inside the face the bound grows from its corners' as it does along
    // the edges; the quads a face holds go with the mean of the inverse
    // squared share over it.
    double density = 0;
    int samples = 0;
    for (int i = 0; i <= steps; ++i)
      for (int j = 0; i + j <= steps; ++j) {
        const double w[3] = {double(i) / steps, double(j) / steps, double(steps - i - j) / steps};
        double x[3];
        for (int d = 0; d < 3; ++d) x[d] = w[0] * P[3 * c[0] + d] + w[1] * P[3 * c[1] + d] + w[2] * P[3 * c[2] + d];
        double b = length;
        for (int k = 0; k < 3; ++k) {
          double away[3];
          mesh::vec3::sub(x, P + 3 * c[k], away);
          b = std::min(b, bound[c[k]] + growth * mesh::vec3::norm(away));
        }
        const double share = std::max(b / length, least_share);
        density += 1 / (share * share);
        ++samples;
      }
    const double factor = 1 / std::sqrt(density / samples);
    if (factor < 1) shorten(factor, frame, result);
  }
  return result;
}

}  // namespace surf_frame
}  // namespace tolv
