#include "refine/edge_split_refine.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <deque>
#include <iostream>
#include <unordered_set>

#include "geometry/mesh_calculate.hpp"
#include "geometry/planar_tests.hpp"
#include "mesh/vec3.hpp"
#include "matrix/tolerances.hpp"

namespace {

// An edge that must be split is queued as this much longer than the
// threshold.
constexpr double forced_margin = 1e-6;

}  // namespace

namespace tolv {
namespace morse {

size_t split_budget = default_split_budget;

namespace {

using mesh::vec3::cross;
using mesh::vec3::dot;
using mesh::vec3::norm;

// |M^-1 d| for M = E^T [f0 f1] with the orthonormal basis E = [e0 e1] of the
// plane and d = E^T (q - p); -1 when M cannot be inverted or the result is
// not finite. M's determinant is |f0| |f1| sin(angle) at most: it is judged
// against |f0| |f1|, so that a frame and mesh measure the same at any unit.
double coefficient_norm(const double* e0, const double* e1, const double* f0, const double* f1, const double* edge)
{
  // The inverse in place, as matrix_2x2_inv computes it (no matrix on the
  // heap: the loop measures millions of edges).
  const double m00 = dot(e0, f0), m10 = dot(e1, f0), m01 = dot(e0, f1), m11 = dot(e1, f1);
  const double det = m00 * m11 - m10 * m01;
  if (!(std::fabs(det) >= tolv::round_off_tolerance * norm(f0) * norm(f1)) || det == 0) return -1;
  const double i00 = m11 / det, i10 = -(m10 / det), i01 = -(m01 / det), i11 = m00 / det;
  const double d0 = dot(e0, edge), d1 = dot(e1, edge);
  const double a = i00 * d0 + i01 * d1, b = i10 * d0 + i11 * d1;
  const double len = std::sqrt(a * a + b * b);
  if (!std::isfinite(len)) {
    std::cerr << "-- [ ERROR ] Length is not finite." << std::endl;
    return -1;
  }
  return len;
}

}  // namespace

double frame_edge_length(const double* p, const double* q, const double* frame)
{
  const double* f0 = frame;
  const double* f1 = frame + 3;
  // e1 along (f0 x f1) x f0: in the frame's plane, orthogonal to f0, on the
  // side of f1.
  double n[3], e1[3];
  cross(f0, f1, n);
  cross(n, f0, e1);
  const double edge[3] = {q[0] - p[0], q[1] - p[1], q[2] - p[2]};
  // Sizes relative to the frame's and the edge's own (e1 is |f0|^2 |f1|
  // sin(angle) long): the same shape measures the same at any unit.
  const double l0 = norm(f0), lf1 = norm(f1);
  const double size = std::max({l0, lf1, norm(edge)});
  if (!(l0 > tolv::round_off_tolerance * size) || !(lf1 > tolv::round_off_tolerance * size)) return frame_short;
  const double l1 = norm(e1);
  if (!(l1 >= tolv::round_off_tolerance * l0 * l0 * lf1) || l1 == 0) return frame_parallel;
  const double e0[3] = {f0[0] / l0, f0[1] / l0, f0[2] / l0};
  for (double& x : e1) x /= l1;
  const double len = coefficient_norm(e0, e1, f0, f1, edge);
  return len < 0 ? frame_not_invertible : len;
}

const char* frame_defect_text(double code)
{
  if (code == frame_short) return "a direction of (nearly) zero length";
  if (code == frame_parallel) return "parallel directions";
  return "a frame that cannot be inverted or a length that is not finite";
}

bool flagged_frames_measure_lengths(const double* verts, const size_t* faces, size_t nf, const double* frames,
                                    const std::vector<char>& flags, const std::string& frames_file)
{
  size_t bad = 0, first = 0, flagged_count = 0;
  double first_defect = 0;
  for (size_t f = 0; f < nf; ++f) {
    if (!flags[f]) continue;
    ++flagged_count;
    const double l = frame_edge_length(verts + 3 * faces[3 * f], verts + 3 * faces[3 * f + 1], frames + 6 * f);
    if (l < 0 && bad++ == 0) first = f, first_defect = l;
  }
  if (bad == 0) return true;
  std::cerr << "-- [ ERROR ] Length is too short. face " << first;
  if (!frames_file.empty()) std::cerr << " of frame file " << frames_file;
  std::cerr << " has " << frame_defect_text(first_defect) << " in its frame; " << bad << " of " << flagged_count
            << " flagged faces have a frame that cannot measure lengths." << std::endl;
  return false;
}

double cal_edge_para_length(const double* p, const double* q, const double* frame)
{
  const double len = frame_edge_length(p, q, frame);
  if (len == frame_short || len == frame_parallel) std::cerr << "-- [ ERROR ] Length is too short." << std::endl;
  return len < 0 ? -1 : len;
}

double cal_edge_para_length(const tri_mesh& mesh, const dmat& frames, size_t e)
{
  const auto& V = *mesh.verts;
  double sum = 0;
  size_t count = 0;
  for (size_t h = 2 * e; h <= 2 * e + 1; ++h) {
    const size_t f = mesh.halfedge_face[h];
    if (f == mesh::INVALID_ID) continue;
    const size_t s = mesh.halfedge_target[h ^ 1], t = mesh.halfedge_target[h];
    const size_t w = mesh.halfedge_target[mesh.halfedge_next[h]];
    const double* ps = &V(0, s);
    const double* pt = &V(0, t);
    double normal[3];
    if (mesh::calculate_face_normal(ps, pt, &V(0, w), normal, tolv::zero_tolerance) != 0) return -1;
    const double edge[3] = {pt[0] - ps[0], pt[1] - ps[1], pt[2] - ps[2]};
    const double le = norm(edge);
    if (!(le >= tolv::zero_tolerance)) return -1;
    const double e0[3] = {edge[0] / le, edge[1] / le, edge[2] / le};
    double e1[3];
    cross(normal, e0, e1);
    const double l1 = norm(e1);
    if (!(l1 >= tolv::zero_tolerance)) return -1;
    for (double& x : e1) x /= l1;
    const double len = coefficient_norm(e0, e1, &frames(0, f), &frames(3, f), edge);
    if (len < 0) return -1;
    sum += len;
    ++count;
  }
  return count == 0 ? -1 : sum / count;
}

size_t face_parent(const std::vector<size_t>& parents, size_t f)
{
  while (parents[f] != f) f = parents[f];
  return f;
}

int update_connection_info(size_t f, const vert_pair& xy, size_t m, size_t n, std::vector<size_t>& faces,
                           std::vector<double>& corner_uv, directed_edge_map& edges, size_t& opposite)
{
  const size_t x = xy.first, y = xy.second;
  const size_t* d = &faces[3 * f];
  size_t k = 0;
  while (k < 3 && (d[k] == x || d[k] == y)) ++k;
  if (k == 3 || d[(k + 1) % 3] != x || d[(k + 2) % 3] != y) {
    std::cerr << "-- [ ERROR ] edge (" << x << ", " << y << ") is not a side of face " << f << "." << std::endl;
    return split_loop_code::not_a_side;
  }
  const size_t o = d[k];
  opposite = o;

  faces[3 * f] = o;
  faces[3 * f + 1] = x;
  faces[3 * f + 2] = m;
  faces.insert(faces.end(), {y, o, m});

  // S(i): (u, v) of corner i before the split; B: the mean of x's and y's.
  double* uv = &corner_uv[6 * f];
  const double so[2] = {uv[2 * k], uv[2 * k + 1]};
  const double sx[2] = {uv[2 * ((k + 1) % 3)], uv[2 * ((k + 1) % 3) + 1]};
  const double sy[2] = {uv[2 * ((k + 2) % 3)], uv[2 * ((k + 2) % 3) + 1]};
  const double b[2] = {(sx[0] + sy[0]) / 2, (sx[1] + sy[1]) / 2};
  const double face_f[6] = {so[0], so[1], sx[0], sx[1], b[0], b[1]};
  std::copy(face_f, face_f + 6, uv);
  corner_uv.insert(corner_uv.end(), {sy[0], sy[1], so[0], so[1], b[0], b[1]});

  edges.emplace(vert_pair(x, m), f);
  edges.emplace(vert_pair(m, y), n);
  edges.emplace(vert_pair(m, o), f);
  edges.emplace(vert_pair(o, m), n);
  size_t* face_yo = edges.find(vert_pair(y, o));
  if (face_yo == nullptr)
    std::cout << "-- [ ERROR ] can not find the related edge in map." << std::endl;
  else
    *face_yo = n;
  return 0;
}

namespace detail {
namespace {

struct queue_entry {
  double len;
  vert_pair edge;
};

using pair_set = std::unordered_set<vert_pair, vert_pair_hash>;

bool lists_fit(const dmat& frames, const std::vector<char>& flags, const split_lists& lists)
{
  const auto& verts = lists.verts;
  const auto& faces = lists.faces;
  if (verts.size() % 3 != 0 || faces.size() % 3 != 0) {
    std::cerr << "-- [ ERROR ] subdivision: " << verts.size() << " vertex coordinates and " << faces.size()
              << " face ids are not whole points and triangles." << std::endl;
    return false;
  }
  const size_t nv = verts.size() / 3, nf = faces.size() / 3;
  if (frames.rows() != 6 || static_cast<size_t>(frames.cols()) != nf) {
    std::cerr << "-- [ ERROR ] subdivision: the frame field is " << frames.rows() << " x " << frames.cols()
              << ", not 6 x " << nf << " (one frame per face)." << std::endl;
    return false;
  }
  if (flags.size() != nf) {
    std::cerr << "-- [ ERROR ] subdivision: " << flags.size() << " face flags for " << nf << " faces." << std::endl;
    return false;
  }
  if (lists.corner_uv.size() != 6 * nf) {
    std::cerr << "-- [ ERROR ] subdivision: " << lists.corner_uv.size() << " corner (u, v) values for " << nf
              << " faces (six per face)." << std::endl;
    return false;
  }
  for (size_t f = 0; f < nf; ++f) {
    const size_t* d = &faces[3 * f];
    if (d[0] >= nv || d[1] >= nv || d[2] >= nv || d[0] == d[1] || d[1] == d[2] || d[2] == d[0]) {
      std::cerr << "-- [ ERROR ] subdivision: face " << f << " (" << d[0] << ", " << d[1] << ", " << d[2]
                << ") needs three distinct vertex ids below " << nv << "." << std::endl;
      return false;
    }
  }
  return true;
}

// One run of the loop: its inputs, the pairs it carries and the queue of
// edges still to look at.
struct split_run {
  const split_member& member;
  const dmat& frames;
  const std::vector<char>& flags;
  split_feature_info* info;
  double eps;
  bool typed;
  split_lists& lists;
  const std::string& frames_file;
  pair_set feature_edges;
  std::deque<queue_entry> queue;

  bool flagged(size_t root) const { return flags[root] != 0; }
  const double* frame_of(size_t root) const { return &frames(0, static_cast<pelmora::matrix::size_type>(root)); }
  const double* point(size_t v) const { return &lists.verts[3 * v]; }
  bool is_feature_vert(size_t v) const { return info->feature_verts.count(v) != 0; }
  bool is_corner(size_t v) const { return info->corners.count(v) != 0; }
};

// Every flagged face's frame must measure lengths: false after one line
// naming the first that cannot and how many.
bool flagged_frames_measure(const split_run& run)
{
  return flagged_frames_measure_lengths(run.lists.verts.data(), run.lists.faces.data(), run.lists.faces.size() / 3,
                                        run.frames.data(), run.flags, run.frames_file);
}

// The first queue: the forced edges (two feature vertices joined without
// being typed, or two corners) with a length just above eps, then the
// flagged faces' edges with their lengths averaged over the flagged faces
// that share them (in face order), in the order of their sorted pairs. 1 when
// a length cannot be measured.
//
// The lengths are measured in parallel (each on its own); the sides are then
// bucketed by their smaller end in face order (a counting sort) and each
// bucket sorted stably by the larger end, which gives the sorted pairs with
// their faces in order without a hash map of all edges.
int queue_initial_edges(split_run& run)
{
  const auto& faces = run.lists.faces;
  const size_t nf = faces.size() / 3, nv = run.lists.verts.size() / 3;
  std::vector<double> side_length(3 * nf, 0.0);
  const long count = static_cast<long>(nf);
#pragma omp parallel for schedule(static) if (count >= 1024)
  for (long i = 0; i < count; ++i) {
    const size_t f = static_cast<size_t>(i);
    if (!run.flagged(f)) continue;
    for (size_t k = 0; k < 3; ++k)
      side_length[3 * f + k] =
          frame_edge_length(run.point(faces[3 * f + k]), run.point(faces[3 * f + (k + 1) % 3]), run.frame_of(f));
  }

  std::vector<vert_pair> forced;
  std::vector<size_t> start(nv + 1, 0);
  for (size_t f = 0; f < nf; ++f) {
    if (!run.flagged(f)) continue;
    for (size_t k = 0; k < 3; ++k) {
      const size_t a = faces[3 * f + k], b = faces[3 * f + (k + 1) % 3];
      const double l = side_length[3 * f + k];
      if (l < 0) {
        if (l == frame_short || l == frame_parallel) std::cerr << "-- [ ERROR ] Length is too short." << std::endl;
        return split_loop_code::short_length;
      }
      const vert_pair key = sorted_pair(a, b);
      ++start[key.first + 1];
      if (run.typed && run.is_feature_vert(a) && run.is_feature_vert(b) &&
          (run.info->edge_types.count(key) == 0 || (run.is_corner(a) && run.is_corner(b))))
        forced.push_back(key);
    }
  }
  for (size_t v = 0; v < nv; ++v) start[v + 1] += start[v];
  struct side {
    size_t larger;
    double len;
  };
  std::vector<side> sides(start[nv]);
  {
    std::vector<size_t> fill(start.begin(), start.end() - 1);
    for (size_t f = 0; f < nf; ++f) {
      if (!run.flagged(f)) continue;
      for (size_t k = 0; k < 3; ++k) {
        const vert_pair key = sorted_pair(faces[3 * f + k], faces[3 * f + (k + 1) % 3]);
        sides[fill[key.first]++] = {key.second, side_length[3 * f + k]};
      }
    }
  }
  side_length = std::vector<double>();

  std::sort(forced.begin(), forced.end());
  forced.erase(std::unique(forced.begin(), forced.end()), forced.end());
  for (const vert_pair& key : forced) run.queue.push_back({run.eps + forced_margin, key});
  for (size_t a = 0; a < nv; ++a) {
    const auto b = sides.begin() + static_cast<std::ptrdiff_t>(start[a]);
    const auto e = sides.begin() + static_cast<std::ptrdiff_t>(start[a + 1]);
    std::stable_sort(b, e, [](const side& x, const side& y) { return x.larger < y.larger; });
    for (auto i = b; i != e;) {
      double len = i->len;
      auto j = i + 1;
      for (; j != e && j->larger == i->larger; ++j) len = (j->len + len) / 2;
      const vert_pair key(a, i->larger);
      run.queue.push_back({len, run.lists.edges.contains(key) ? key : vert_pair(key.second, key.first)});
      i = j;
    }
  }
  return 0;
}

// Once per split edge x-y with midpoint m: feature edges and edge types pass
// to the halves; the halves are queued with half the entry's length (in any
// frame half an edge measures half the edge).
void pass_to_halves(split_run& run, size_t x, size_t y, size_t m, double len)
{
  const vert_pair key = sorted_pair(x, y);
  if (run.feature_edges.erase(key) != 0) {
    run.feature_edges.insert(sorted_pair(x, m));
    run.feature_edges.insert(sorted_pair(y, m));
  }
  if (run.typed) {
    auto& edge_types = run.info->edge_types;
    const auto t = edge_types.find(key);
    if (t != edge_types.end()) {
      const char type = t->second;
      run.info->feature_verts.insert(m);
      edge_types.emplace(sorted_pair(x, m), type);
      edge_types.emplace(sorted_pair(y, m), type);
      edge_types.erase(key);
    }
  }
  if (len / 2 > run.eps) {
    run.queue.push_back({len / 2, vert_pair(x, m)});
    run.queue.push_back({len / 2, vert_pair(y, m)});
  }
}

// The new edge (o, m) of a face split at m and the two old sides at o,
// measured in the root r's frame, are queued only inside the flagged region.
// 1 after one line when the frame cannot measure the new edge.
int queue_new_edges(split_run& run, size_t r, size_t o, size_t m, size_t x, size_t y)
{
  const double l = cal_edge_para_length(run.point(o), run.point(m), run.frame_of(r));
  if (l < 0) {
    std::cerr << "-- [ ERROR ] can not get edge length because of degenerated frame."
              << " face id: " << r << std::endl;
    return split_loop_code::failed;
  }
  if (!run.flagged(r)) return 0;
  const double eps = run.eps;
  if (l > eps) {
    run.queue.push_back({l, vert_pair(o, m)});
    const double lx = cal_edge_para_length(run.point(o), run.point(x), run.frame_of(r));
    if (lx > eps) run.queue.push_back({lx, vert_pair(o, x)});
    const double ly = cal_edge_para_length(run.point(o), run.point(y), run.frame_of(r));
    if (ly > eps) run.queue.push_back({ly, vert_pair(o, y)});
  } else if (run.typed && run.is_feature_vert(o) && run.is_feature_vert(m) &&
             run.info->edge_types.count(sorted_pair(o, m)) == 0) {
    run.queue.push_back({eps + forced_margin, sorted_pair(o, m)});
  }
  return 0;
}

// Splits the entry's edge at its midpoint in the faces that run it either
// way (none when it was split already or is too short). 1 after an error.
int split_entry(split_run& run, const queue_entry& entry)
{
  if (entry.len < run.eps) return 0;
  const size_t a = entry.edge.first, b = entry.edge.second;
  if (run.member.pop_filter && !run.is_feature_vert(a) && !run.is_feature_vert(b)) return 0;

  struct side {
    size_t face;
    vert_pair dir;
  };
  side sides[2];
  size_t n_sides = 0;
  for (const vert_pair& dir : {vert_pair(a, b), vert_pair(b, a)}) {
    if (const size_t* face = run.lists.edges.find(dir)) sides[n_sides++] = {*face, dir};
  }
  if (n_sides == 0) return 0;

  std::vector<double>& verts = run.lists.verts;
  std::vector<size_t>& faces = run.lists.faces;
  std::vector<size_t>& roots = run.lists.parents;
  const size_t m = verts.size() / 3;
  const double mid[3] = {(run.point(a)[0] + run.point(b)[0]) / 2, (run.point(a)[1] + run.point(b)[1]) / 2,
                         (run.point(a)[2] + run.point(b)[2]) / 2};
  verts.insert(verts.end(), mid, mid + 3);

  for (size_t s = 0; s < n_sides; ++s) {
    const size_t f = sides[s].face;
    const size_t x = sides[s].dir.first, y = sides[s].dir.second;
    size_t o = 0;
    update_connection_info(f, sides[s].dir, m, faces.size() / 3, faces, run.lists.corner_uv, run.lists.edges, o);
    run.lists.edges.erase(sides[s].dir);
    const size_t r = roots[f];
    roots.push_back(r);
    if (s == 0) pass_to_halves(run, x, y, m, entry.len);
    if (queue_new_edges(run, r, o, m, x, y) != 0) return split_loop_code::failed;
  }
  return 0;
}

// The faces with at least two corners on flagged faces: the flagged faces
// and all that share a side with one (and a few that touch two at corners).
std::vector<char> faces_near_flagged(const std::vector<size_t>& faces, const std::vector<char>& flags, size_t nv)
{
  const size_t nf = faces.size() / 3;
  std::vector<char> on_flagged(nv, 0);
  for (size_t f = 0; f < nf; ++f)
    if (flags[f])
      for (size_t k = 0; k < 3; ++k) on_flagged[faces[3 * f + k]] = 1;
  std::vector<char> near(nf, 0);
  for (size_t f = 0; f < nf; ++f)
    near[f] = on_flagged[faces[3 * f]] + on_flagged[faces[3 * f + 1]] + on_flagged[faces[3 * f + 2]] >= 2;
  return near;
}

}  // namespace

int run_split_loop(const split_member& member, const dmat& frames, const std::vector<char>& flags,
                   split_feature_info* info, double eps, split_lists& lists, const std::string& frames_file)
{
  if (eps < 0) eps = member.default_eps;
  if (!(eps > 0) || !std::isfinite(eps)) {
    std::cerr << "-- [ ERROR ] subdivision edge length eps must be positive and finite: " << eps << std::endl;
    return split_loop_code::bad_eps;
  }
  if (!lists_fit(frames, flags, lists)) return split_loop_code::misfit;
  split_run run{member, frames, flags, info, eps, member.typed_edges && info != nullptr, lists, frames_file, {}, {}};

  const std::vector<size_t>& faces = lists.faces;
  const size_t nf = faces.size() / 3;
  for (const vert_pair& p : lists.feature_edges) run.feature_edges.insert(sorted_pair(p.first, p.second));
  // Only a flagged face's edges are queued, and a split reaches no further
  // than the faces on that edge: the map holds the faces with two corners
  // on flagged faces (the flagged ones and every face sharing a side with
  // one), not the whole mesh.
  const std::vector<char> mapped = faces_near_flagged(faces, flags, lists.verts.size() / 3);
  size_t mapped_count = 0;
  for (const char m : mapped) mapped_count += m != 0;
  directed_edge_map& edges = lists.edges;
  edges = directed_edge_map(6 * mapped_count);
  for (size_t f = 0; f < nf; ++f)
    if (mapped[f])
      for (size_t k = 0; k < 3; ++k) edges.emplace(vert_pair(faces[3 * f + k], faces[3 * f + (k + 1) % 3]), f);
  // roots[f]: the input face that f descends from.
  std::vector<size_t>& roots = lists.parents;
  roots.resize(nf);
  for (size_t f = 0; f < nf; ++f) roots[f] = f;

  if (!flagged_frames_measure(run)) return split_loop_code::degenerate_frame;
  if (queue_initial_edges(run) != 0) return split_loop_code::failed;
  std::cout << "-- Subdivide edge length eps: " << eps << std::endl;

  const size_t budget = split_budget;
  size_t taken = 0;
  while (!run.queue.empty()) {
    if (taken >= budget) break;
    const queue_entry entry = run.queue.front();
    run.queue.pop_front();
    ++taken;
    if (split_entry(run, entry) != 0) return split_loop_code::failed;
  }

  std::cout << "-- finish subdivision." << std::endl;
  if (taken >= budget) {
    if (member.budget_with_count)
      std::cerr << "-- [ ERROR ] subdivision time is more than threshold : " << budget << std::endl;
    else
      std::cerr << "-- [ ERROR ] subdivision time is more than threshold." << std::endl;
    return split_loop_code::budget;
  }

  lists.feature_edges.assign(run.feature_edges.begin(), run.feature_edges.end());
  std::sort(lists.feature_edges.begin(), lists.feature_edges.end());
  return 0;
}

}  // namespace detail

}  // namespace morse
}  // namespace tolv
