#include "post/topology_guard.hpp"

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <functional>
#include <limits>
#include <numeric>
#include <queue>
#include <tuple>
#include <utility>

#include "geometry/mesh_calculate.hpp"
#include "geometry/mesh_measure.hpp"
#include "mesh/sort_values.hpp"
#include "mesh/union_find_set.hpp"
#include "mesh/vec3.hpp"
#include "mesh/vertex_stars.hpp"

namespace tolv {
namespace morse {

namespace {

constexpr std::size_t none = std::numeric_limits<std::size_t>::max();
// How much wider than the tested ball a thin part's end may lie.
constexpr double wider = 4.0;

// Faces around each vertex, the face across each face side, and whether that
// side lies on a feature line.
struct surface_graph {
  std::size_t nv = 0, nf = 0;
  std::vector<std::size_t> star_begin, star;  // vertex -> faces (compressed rows)
  std::vector<std::size_t> across;            // 3 per face: the face across side j (j -> j + 1), or none
  std::vector<char> cut;                      // 3 per face: the side is on a feature line
  std::vector<char> simple;                   // per face: its component is a disk or a sphere
  std::vector<char> searched;                 // per face: its component may hold a loop to find

  surface_graph(std::size_t vertex_count, const idmat& faces, const idmat& feature_edges)
      : nv(vertex_count), nf(static_cast<std::size_t>(faces.size()) / 3)
  {
    mesh::vertex_stars(nv, nf, 3, faces.data(), star_begin, star);

    std::vector<std::pair<std::pair<std::size_t, std::size_t>, std::size_t>> sides;  // ((low, high), 3 f + j)
    sides.reserve(3 * nf);
    for (std::size_t f = 0; f < nf; ++f)
      for (std::size_t j = 0; j < 3; ++j) {
        const std::size_t a = faces.data()[3 * f + j], b = faces.data()[3 * f + (j + 1) % 3];
        sides.push_back({{std::min(a, b), std::max(a, b)}, 3 * f + j});
      }
    mesh::sort_values(sides.begin(), sides.end());  // distinct: any sort gives this order
    across.assign(3 * nf, none);
    for (std::size_t i = 0; i < sides.size();) {
      std::size_t j = i;
      while (j < sides.size() && sides[j].first == sides[i].first) ++j;
      if (j - i == 2) {  // a side in more than two faces is treated as a boundary
        across[sides[i].second] = sides[i + 1].second / 3;
        across[sides[i + 1].second] = sides[i].second / 3;
      }
      i = j;
    }

    // Faces of a component with Euler characteristic 1 or 2 (a disk or a
    // sphere, where every loop of the surface bounds a disk).
    union_find_set components(nf);
    auto find = [&](std::size_t i) { return components.find(i); };
    for (std::size_t h = 0; h < 3 * nf; ++h)
      if (across[h] != none) components.unite_at_least(h / 3, across[h]);
    std::vector<long> chi(nf, 0);
    std::vector<std::size_t> vertex_root(nv, none);
    for (std::size_t f = 0; f < nf; ++f) {
      const std::size_t r = find(f);
      chi[r] += 1;  // the face
      for (std::size_t j = 0; j < 3; ++j) {
        if (across[3 * f + j] == none)
          chi[r] -= 2;  // a boundary side: 1/2 of an edge, doubled below
        else
          chi[r] -= 1;  // an inner side: half of an edge, doubled below
        std::size_t& vr = vertex_root[faces.data()[3 * f + j]];
        if (vr == none) {
          vr = r;
          chi[r] += 2;
        }
      }
      chi[r] += 1;
    }
    simple.assign(nf, 0);
    for (std::size_t f = 0; f < nf; ++f) simple[f] = chi[find(f)] >= 2 ? 1 : 0;

    std::vector<std::pair<std::size_t, std::size_t>> lines;
    const std::size_t ne = static_cast<std::size_t>(feature_edges.size()) / 2;
    lines.reserve(ne);
    for (std::size_t e = 0; e < ne; ++e) {
      const std::size_t a = feature_edges.data()[2 * e], b = feature_edges.data()[2 * e + 1];
      lines.push_back({std::min(a, b), std::max(a, b)});
    }
    std::sort(lines.begin(), lines.end());
    cut.assign(3 * nf, 0);
    if (!lines.empty())
      for (const auto& s : sides) cut[s.second] = std::binary_search(lines.begin(), lines.end(), s.first) ? 1 : 0;

    // A disk or a sphere without feature lines has no loop to find.
    std::vector<char> has_cut(nf, 0);
    for (std::size_t h = 0; h < 3 * nf; ++h)
      if (cut[h]) has_cut[find(h / 3)] = 1;
    searched.assign(nf, 0);
    for (std::size_t f = 0; f < nf; ++f) searched[f] = !simple[f] || has_cut[find(f)] ? 1 : 0;
  }
};

// Balls by shortest edge paths, with scratch space reused from ball to ball.
class ball_walker {
 public:
  ball_walker(const dmat& verts, const idmat& faces, const surface_graph& g)
      : verts_(verts),
        faces_(faces),
        g_(g),
        dist_(g.nv, inf),
        face_mark_(g.nf, 0),
        face_slot_(g.nf, 0),
        vert_mark_(g.nv, 0),
        vert_faces_(g.nv, 0),
        vert_shared_(g.nv, 0)
  {}

  // The vertices within `radius` of v, nearest first (ties by id).
  const std::vector<std::pair<double, std::size_t>>& grow(std::size_t v, double radius)
  {
    for (std::size_t w : touched_) dist_[w] = inf;
    settled_.clear();
    touched_.clear();
    using item = std::pair<double, std::size_t>;
    std::priority_queue<item, std::vector<item>, std::greater<item>> heap;
    dist_[v] = 0;
    touched_.push_back(v);
    heap.push({0.0, v});
    while (!heap.empty()) {
      const item top = heap.top();
      heap.pop();
      if (top.first > dist_[top.second] || top.first > radius) {
        if (top.first > radius) break;
        continue;
      }
      settled_.push_back(top);
      const std::size_t a = top.second;
      for (std::size_t k = g_.star_begin[a]; k < g_.star_begin[a + 1]; ++k) {
        const std::size_t f = g_.star[k];
        for (std::size_t j = 0; j < 3; ++j) {
          const std::size_t b = faces_.data()[3 * f + j];
          if (b == a) continue;
          double d[3];
          mesh::vec3::sub(verts_.data() + 3 * b, verts_.data() + 3 * a, d);
          const double nd = top.first + mesh::vec3::norm(d);
          if (nd < dist_[b]) {
            if (dist_[b] == inf) touched_.push_back(b);
            dist_[b] = nd;
            heap.push({nd, b});
          }
        }
      }
      dist_[a] = -1;  // settled: never improved again
    }
    return settled_;
  }

  // The faces with a vertex nearer than r in the last grown ball, and whether
  // they, cut along the feature lines, are disks (Euler characteristic equal
  // to the number of pieces; a pinched vertex counts once per fan).
  bool is_disk(double r, std::vector<std::size_t>* faces_out)
  {
    ++stamp_;
    ball_faces_.clear();
    for (const auto& s : settled_) {
      if (s.first >= r && !ball_faces_.empty()) break;
      const std::size_t a = s.second;
      for (std::size_t k = g_.star_begin[a]; k < g_.star_begin[a + 1]; ++k) {
        const std::size_t f = g_.star[k];
        if (face_mark_[f] == stamp_) continue;
        face_mark_[f] = stamp_;
        face_slot_[f] = ball_faces_.size();
        ball_faces_.push_back(f);
      }
    }
    const std::size_t n = ball_faces_.size();
    pieces_.reset(n);
    long shared = 0, cut_sides = 0;
    ball_verts_.clear();
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t f = ball_faces_[i];
      for (std::size_t j = 0; j < 3; ++j) {
        const std::size_t a = faces_.data()[3 * f + j];
        if (vert_mark_[a] != stamp_) {
          vert_mark_[a] = stamp_;
          vert_faces_[a] = 0;
          vert_shared_[a] = 0;
          ball_verts_.push_back(a);
        }
        ++vert_faces_[a];
      }
      for (std::size_t j = 0; j < 3; ++j) {
        const std::size_t a = faces_.data()[3 * f + j];
        const std::size_t h = 3 * f + j, o = g_.across[h];
        if (o == none || face_mark_[o] != stamp_ || o < f) continue;
        if (g_.cut[h]) {
          ++cut_sides;
          continue;
        }
        ++shared;
        ++vert_shared_[a];
        ++vert_shared_[faces_.data()[3 * f + (j + 1) % 3]];
        pieces_.unite_at_least(i, face_slot_[o]);
      }
    }
    // On a disk or a sphere every loop bounds a disk: only closed feature
    // lines can make a ball that is not a disk matter there.
    if (cut_sides == 0 && g_.simple[ball_faces_.front()]) {
      if (faces_out) *faces_out = ball_faces_;
      return true;
    }
    long fans = 0;
    for (std::size_t a : ball_verts_) fans += std::max(1L, static_cast<long>(vert_faces_[a]) - vert_shared_[a]);
    long pieces = 0;
    for (std::size_t i = 0; i < n; ++i) pieces += pieces_.find(i) == i ? 1 : 0;
    const long chi = fans - 2 * static_cast<long>(n) + shared;
    if (faces_out) *faces_out = ball_faces_;
    return chi == pieces;
  }

 private:
  static constexpr double inf = std::numeric_limits<double>::infinity();
  const dmat& verts_;
  const idmat& faces_;
  const surface_graph& g_;
  std::vector<double> dist_;
  std::vector<std::pair<double, std::size_t>> settled_;
  std::vector<std::size_t> touched_;
  std::vector<std::size_t> face_mark_, face_slot_, vert_mark_, vert_faces_;
  std::vector<long> vert_shared_;
  std::vector<std::size_t> ball_faces_, ball_verts_;
  union_find_set pieces_{0};  // the ball's faces joined across uncut sides
  std::size_t stamp_ = 0;
};

// The quad edge at a vertex: the mean over its faces (0 for a vertex in none).
double vertex_edge(const surface_graph& g, const std::vector<double>& face_edge, std::size_t v)
{
  const std::size_t n = g.star_begin[v + 1] - g.star_begin[v];
  if (n == 0) return 0;
  double sum = 0;
  for (std::size_t k = g.star_begin[v]; k < g.star_begin[v + 1]; ++k) sum += face_edge[g.star[k]];
  return sum / static_cast<double>(n);
}

std::vector<short_loop> find_loops(const surface_graph& g, ball_walker& walker, const std::vector<double>& face_edge,
                                   double reach)
{
  std::vector<short_loop> loops;
  std::vector<char> covered(g.nv, 0);
  for (std::size_t v = 0; v < g.nv; ++v) {
    if (covered[v] || g.star_begin[v] == g.star_begin[v + 1] || !g.searched[g.star[g.star_begin[v]]]) continue;
    const double edge = vertex_edge(g, face_edge, v);
    if (!(edge > 0)) continue;
    const double radius = reach * edge;
    for (const auto& s : walker.grow(v, radius))
      if (s.first < radius / 4) covered[s.second] = 1;
    short_loop loop;
    if (walker.is_disk(radius, nullptr)) continue;
    // A thin part that ends (a leg, a finger) closes the ball only around
    // itself: a wider ball swallows its end and is a disk again. A handle or
    // a hole stays inside every wider ball.
    walker.grow(v, wider * radius);
    bool contractible = false;
    for (double f : {1.25, 1.5, 2.0, 2.5, 3.0, 4.0})
      if (f <= wider && walker.is_disk(f * radius, nullptr)) {
        contractible = true;
        break;
      }
    if (contractible) continue;
    // The radius at which the ball stops being a disk, to 1/64 of the tested one.
    double lo = 0, hi = radius;
    for (int i = 0; i < 6; ++i) {
      const double mid = (lo + hi) / 2;
      (walker.is_disk(mid, nullptr) ? lo : hi) = mid;
    }
    // The faces to refine: the loop's ball and half a halved quad edge
    // around it (a ring about the loop; seeds farther out that still see
    // the loop get theirs in a later round, so the refinement grades out).
    walker.is_disk(std::min(radius, hi + edge / 4), &loop.faces);
    loop.vertex = v;
    loop.radius = hi;
    loop.edge = edge;
    loops.push_back(std::move(loop));
  }
  return loops;
}

// One round of halvings: each group of overlapping balls gets one halving on
// its faces (those below max_halvings, each once per round) and one step in
// the plan, named by its shortest loop.
void halve_round(const surface_graph& g, const std::vector<double>& base_edge, int max_halvings,
                 const std::vector<short_loop>& loops, std::size_t round, std::vector<std::size_t>& mark,
                 topology_plan& plan)
{
  // A group's root is its least loop: the steps keep the order of the loops.
  union_find_set groups(loops.size());
  auto root = [&](std::size_t i) { return groups.find(i); };
  std::vector<std::size_t> owner(g.nf, none);
  for (std::size_t i = 0; i < loops.size(); ++i)
    for (std::size_t f : loops[i].faces) {
      if (owner[f] == none) {
        owner[f] = i;
      } else {
        groups.unite_at_least(owner[f], i);
      }
    }
  std::vector<topology_plan::step> steps(loops.size());
  for (std::size_t i = 0; i < loops.size(); ++i) {
    topology_plan::step& s = steps[root(i)];
    const double edges = 2 * loops[i].radius / vertex_edge(g, base_edge, loops[i].vertex);
    if ((s.faces == 0 && s.loop_edges == 0) || edges < s.loop_edges) {
      s.vertex = loops[i].vertex;
      s.loop_edges = edges;
    }
    for (std::size_t f : loops[i].faces) {
      if (mark[f] == round) continue;
      mark[f] = round;
      if (plan.halvings[f] >= max_halvings) continue;
      ++plan.halvings[f];
      ++s.faces;
      s.halvings = std::max(s.halvings, plan.halvings[f]);
    }
  }
  for (std::size_t i = 0; i < loops.size(); ++i)
    if (root(i) == i && steps[i].faces > 0) plan.steps.push_back(steps[i]);
}

// The balls of reach edges (at the current edge lengths) around the forced
// vertices that exist.
std::vector<short_loop> balls_around(const surface_graph& g, ball_walker& walker, const std::vector<double>& edge,
                                     double reach, const std::vector<std::size_t>& forced)
{
  std::vector<short_loop> around;
  for (std::size_t v : forced) {
    if (v >= g.nv) continue;
    short_loop l;
    l.vertex = v;
    l.edge = vertex_edge(g, edge, v);
    l.radius = reach * l.edge;
    walker.grow(v, l.radius);
    walker.is_disk(l.radius, &l.faces);
    around.push_back(std::move(l));
  }
  return around;
}

// One halving round on the balls around `places`, its steps marked forced.
void halve_around(const surface_graph& g, ball_walker& walker, const std::vector<double>& base_edge,
                  const std::vector<double>& edge, double reach, int max_halvings,
                  const std::vector<std::size_t>& places, std::size_t round, std::vector<std::size_t>& mark,
                  topology_plan& plan)
{
  const std::size_t first = plan.steps.size();
  halve_round(g, base_edge, max_halvings, balls_around(g, walker, edge, reach, places), round, mark, plan);
  for (std::size_t i = first; i < plan.steps.size(); ++i) plan.steps[i].forced = true;
}

// The loop that cannot be refined further (its vertex's faces all at
// max_halvings, or every loop in the last round) with the fewest base edges
// across, or nullptr.
const short_loop* stuck_loop(const surface_graph& g, const std::vector<double>& base_edge, int max_halvings,
                             const std::vector<int>& halvings, const std::vector<short_loop>& loops, bool last_round)
{
  const short_loop* stuck = nullptr;
  for (const short_loop& l : loops) {
    int least = max_halvings;
    for (std::size_t k = g.star_begin[l.vertex]; k < g.star_begin[l.vertex + 1]; ++k)
      least = std::min(least, halvings[g.star[k]]);
    if (least >= max_halvings || last_round) {
      const double base = vertex_edge(g, base_edge, l.vertex);
      if (!stuck || l.radius / base < stuck->radius / vertex_edge(g, base_edge, stuck->vertex)) stuck = &l;
    }
  }
  return stuck;
}

// What both plans work on: the surface's graph and its ball walker, a plan
// started from the given halvings (one per face), the frame edges the plan's
// halvings leave and the faces' round marks. Not copied: the walker reads
// the graph.
struct planner {
  planner(const dmat& verts, const idmat& faces, const idmat& feature_edges, const std::vector<double>& base,
          std::vector<int> start_halvings)
      : g(static_cast<std::size_t>(verts.size()) / 3, faces, feature_edges),
        walker(verts, faces, g),
        edge(g.nf),
        mark(g.nf, 0),
        base_edge(base)
  {
    plan.halvings = std::move(start_halvings);
    plan.halvings.resize(g.nf, 0);
    update_edges();
  }
  planner(const planner&) = delete;
  planner& operator=(const planner&) = delete;

  void update_edges()
  {
    for (std::size_t f = 0; f < g.nf; ++f) edge[f] = std::ldexp(base_edge[f], -plan.halvings[f]);
  }

  const surface_graph g;
  ball_walker walker;
  topology_plan plan;
  std::vector<double> edge;
  std::vector<std::size_t> mark;
  const std::vector<double>& base_edge;
};

}  // namespace

std::vector<short_loop> find_short_loops(const dmat& verts, const idmat& faces, const idmat& feature_edges,
                                         const std::vector<double>& face_edge, double reach)
{
  const surface_graph g(static_cast<std::size_t>(verts.size()) / 3, faces, feature_edges);
  ball_walker walker(verts, faces, g);
  return find_loops(g, walker, face_edge, reach);
}

ball_probe probe_ball(const dmat& verts, const idmat& faces, const idmat& feature_edges, std::size_t vertex,
                      double radius)
{
  const surface_graph g(static_cast<std::size_t>(verts.size()) / 3, faces, feature_edges);
  ball_walker walker(verts, faces, g);
  ball_probe p;
  if (vertex >= g.nv) return p;
  walker.grow(vertex, radius);
  p.disk = walker.is_disk(radius, &p.faces);
  return p;
}

topology_plan plan_local_halving(const dmat& verts, const idmat& faces, const idmat& feature_edges,
                                 const std::vector<double>& base_edge, double reach, int max_halvings,
                                 std::vector<int> start_halvings, const std::vector<std::size_t>& places)
{
  planner p(verts, faces, feature_edges, base_edge, std::move(start_halvings));
  halve_around(p.g, p.walker, base_edge, p.edge, reach, max_halvings, places, 1, p.mark, p.plan);
  return std::move(p.plan);
}

topology_plan plan_topology_refinement(const dmat& verts, const idmat& faces, const idmat& feature_edges,
                                       const std::vector<double>& base_edge, double reach, int max_halvings,
                                       std::vector<int> start_halvings, const std::vector<std::size_t>& forced)
{
  planner p(verts, faces, feature_edges, base_edge, std::move(start_halvings));
  const surface_graph& g = p.g;
  topology_plan& plan = p.plan;
  std::size_t round = 0;

  // Of the balls that see the same loop only the tightest is refined in a
  // round: the loops, tightest first (in their own quad edges), each kept
  // unless its ball holds the seed of one kept before. A different loop in a
  // skipped ball is found again in the next round.
  std::vector<char> kept_seed(g.nv, 0);
  auto tightest = [&](const std::vector<short_loop>& loops) {
    std::vector<std::size_t> order(loops.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      return loops[a].radius / loops[a].edge < loops[b].radius / loops[b].edge;
    });
    std::vector<short_loop> out;
    for (std::size_t i : order) {
      bool seen = false;
      for (const auto& s : p.walker.grow(loops[i].vertex, loops[i].radius))
        if (kept_seed[s.second]) {
          seen = true;
          break;
        }
      if (seen) continue;
      kept_seed[loops[i].vertex] = 1;
      out.push_back(loops[i]);
    }
    for (const short_loop& l : out) kept_seed[l.vertex] = 0;
    // In seed order, as found.
    std::sort(out.begin(), out.end(), [](const short_loop& a, const short_loop& b) { return a.vertex < b.vertex; });
    return out;
  };

  if (!forced.empty()) {
    halve_around(g, p.walker, base_edge, p.edge, reach, max_halvings, forced, ++round, p.mark, plan);
    p.update_edges();
  }

  // Each round halves at least one face below the bound, so the rounds end;
  // the cap only guards against a slow creep along a long thin part.
  // Each halving of a loop's ring may take a few rounds to grade out.
  const int max_rounds = 8 * (max_halvings + 1);
  for (int r = 0; r < max_rounds; ++r) {
    const std::vector<short_loop> loops = find_loops(g, p.walker, p.edge, reach);
    if (loops.empty()) return std::move(plan);
    const short_loop* stuck = stuck_loop(g, base_edge, max_halvings, plan.halvings, loops, r + 1 == max_rounds);
    if (stuck) {
      plan.failed = true;
      plan.failed_vertex = stuck->vertex;
      plan.failed_loop_edges = 2 * stuck->radius / vertex_edge(g, base_edge, stuck->vertex);
      return std::move(plan);
    }
    halve_round(g, base_edge, max_halvings, tightest(loops), ++round, p.mark, plan);
    p.update_edges();
  }
  return std::move(plan);
}

surface_pieces find_pieces(const dmat& verts, const idmat& faces, const std::vector<double>& face_edge)
{
  const std::size_t nv = static_cast<std::size_t>(verts.size()) / 3, nf = static_cast<std::size_t>(faces.size()) / 3;
  union_find_set joined(nv);
  auto root = [&](std::size_t v) { return joined.find(v); };
  const std::size_t* fv = faces.data();
  // A piece's root is its least vertex.
  for (std::size_t f = 0; f < nf; ++f)
    for (std::size_t j = 1; j < 3; ++j) joined.unite_at_least(fv[3 * f], fv[3 * f + j]);
  std::vector<char> used(nv, 0);
  for (std::size_t i = 0; i < 3 * nf; ++i) used[fv[i]] = 1;
  surface_pieces out;
  out.vertex_piece.assign(nv, 0);
  std::vector<std::size_t> piece_of_root(nv, none);
  for (std::size_t v = 0; v < nv; ++v) {
    if (!used[v]) continue;
    const std::size_t r = root(v);
    if (piece_of_root[r] == none) {
      piece_of_root[r] = out.pieces.size();
      out.pieces.emplace_back();
      out.pieces.back().vertex = v;
    }
    out.vertex_piece[v] = piece_of_root[r];
  }
  for (std::size_t v = 0; v < nv; ++v)
    if (!used[v]) out.vertex_piece[v] = out.pieces.size();
  for (std::size_t f = 0; f < nf; ++f) {
    surface_pieces::piece& p = out.pieces[out.vertex_piece[fv[3 * f]]];
    ++p.faces;
    p.area += mesh::calculate_face_area(verts.data() + 3 * fv[3 * f], verts.data() + 3 * fv[3 * f + 1],
                                        verts.data() + 3 * fv[3 * f + 2]);
    p.edge += f < face_edge.size() ? face_edge[f] : 0;
  }
  for (surface_pieces::piece& p : out.pieces) p.edge /= static_cast<double>(p.faces);
  return out;
}

std::vector<char> pieces_missed(const dmat& verts, const idmat& faces, const surface_pieces& p, const dmat& points)
{
  std::vector<char> missed(p.pieces.size(), 1);
  const std::size_t nv = static_cast<std::size_t>(verts.size()) / 3, nf = static_cast<std::size_t>(faces.size()) / 3;
  if (nf == 0) return missed;
  // Vertices hashed into cubes of the mean edge length; a point on the
  // surface has a vertex of its triangle within a few cubes.
  const double cell = mesh::average_edge_length(verts, faces, 3);
  if (!(cell > 0)) return missed;
  auto key = [cell](const double* x, int dx, int dy, int dz) {
    const auto c = [cell](double t, int d) { return static_cast<std::int64_t>(std::floor(t / cell)) + d; };
    return std::make_tuple(c(x[0], dx), c(x[1], dy), c(x[2], dz));
  };
  using cube = std::tuple<std::int64_t, std::int64_t, std::int64_t>;
  std::vector<std::pair<cube, std::size_t>> sorted;
  for (std::size_t v = 0; v < nv; ++v)
    if (p.vertex_piece[v] < p.pieces.size()) sorted.emplace_back(key(verts.data() + 3 * v, 0, 0, 0), v);
  std::sort(sorted.begin(), sorted.end());
  const std::size_t np = static_cast<std::size_t>(points.size()) / 3;
  for (std::size_t i = 0; i < np; ++i) {
    const double* x = points.data() + 3 * i;
    std::size_t best = none;
    double best_d = std::numeric_limits<double>::infinity();
    for (int dx = -1; dx <= 1; ++dx)
      for (int dy = -1; dy <= 1; ++dy)
        for (int dz = -1; dz <= 1; ++dz) {
          const cube k = key(x, dx, dy, dz);
          auto it = std::lower_bound(sorted.begin(), sorted.end(), std::make_pair(k, std::size_t{0}));
          for (; it != sorted.end() && it->first == k; ++it) {
            double d[3];
            mesh::vec3::sub(verts.data() + 3 * it->second, x, d);
            const double dd = mesh::vec3::dot(d, d);
            if (dd < best_d) best_d = dd, best = it->second;
          }
        }
    if (best != none) missed[p.vertex_piece[best]] = 0;
  }
  return missed;
}

zero_width_slit find_zero_width_slit(const dmat& verts, const idmat& faces)
{
  const std::size_t nv = static_cast<std::size_t>(verts.size()) / 3, nf = static_cast<std::size_t>(faces.size()) / 3;
  const std::size_t* fv = faces.data();
  const double* xyz = verts.data();
  // Directed edges sorted, so that an edge without its reverse (a boundary
  // edge) is found by a binary search.
  std::vector<std::pair<std::size_t, std::size_t>> edges;
  edges.reserve(3 * nf);
  for (std::size_t f = 0; f < nf; ++f)
    for (std::size_t j = 0; j < 3; ++j) edges.emplace_back(fv[3 * f + j], fv[3 * f + (j + 1) % 3]);
  std::sort(edges.begin(), edges.end());
  std::vector<std::size_t> from(nv, nv), to(nv, nv);  // per boundary vertex: its boundary edges' other ends
  std::vector<std::size_t> boundary;
  for (const auto& [p, q] : edges) {
    if (p >= nv || q >= nv || std::binary_search(edges.begin(), edges.end(), std::make_pair(q, p))) continue;
    if (to[p] == nv && from[p] == nv) boundary.push_back(p);
    if (to[q] == nv && from[q] == nv) boundary.push_back(q);
    to[p] = q;
    from[q] = p;
  }
  const auto at = [&](std::size_t v) { return std::make_tuple(xyz[3 * v], xyz[3 * v + 1], xyz[3 * v + 2], v); };
  std::sort(boundary.begin(), boundary.end(), [&](std::size_t x, std::size_t y) { return at(x) < at(y); });
  zero_width_slit slit;
  for (std::size_t i = 1; i < boundary.size(); ++i) {
    const std::size_t x = boundary[i - 1], y = boundary[i];
    if (xyz[3 * x] != xyz[3 * y] || xyz[3 * x + 1] != xyz[3 * y + 1] || xyz[3 * x + 2] != xyz[3 * y + 2]) continue;
    const std::size_t a = std::min(x, y), b = std::max(x, y);
    if (slit.pairs++ == 0 || a < slit.a) slit.a = a, slit.b = b, slit.a_from = from[a], slit.a_to = to[a];
  }
  return slit;
}

}  // namespace morse
}  // namespace tolv
