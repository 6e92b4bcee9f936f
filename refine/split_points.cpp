// Mesh splitter: classification and cleaning of the path points, snapping,
// and the split vertices with their per-edge and per-face records.
#include <algorithm>
#include <cmath>
#include <iostream>

#include "refine/split_mesh_with_paths.hpp"
#include "matrix/tolerances.hpp"

namespace {

// Points of an edge whose parameters differ by less than this are one.
constexpr double same_edge_place = 1e-12;

}  // namespace

namespace tolv {
namespace morse {

namespace {

// Marks a missing edge or face id and an unknown element; it is the largest std::size_t, so no
// real index equals it.
constexpr std::size_t none = static_cast<std::size_t>(-1);

// Euclidean distance in the (u, v) plane from (u, v) to the two doubles at a.
double uv_dist(double u, double v, const double* a) { return std::hypot(u - a[0], v - a[1]); }

}  // namespace

// The mesh vertex at corner i (0 to 2) of face f, read from the flat face list at that face's
// start offset.
std::size_t split_mesh_with_paths::corner_vert(std::size_t f, std::size_t i) const
{
  return (*tm.faces)((*tm.face_start)(f) + i);
}

// The mesh edge from corner k to corner k + 1 of face f. Half-edges come in twin pairs 2e and 2e +
// 1, so h >> 1 is the edge and h ^ 1 the twin; the matching half-edge is the one whose target is V
// and whose twin's target is U. Callers compare the result with none.
std::size_t split_mesh_with_paths::face_edge(std::size_t f, std::size_t k) const
{
  // The face's own half-edges first: a walk around a vertex costs its valence.
  const std::size_t U = corner_vert(f, k), V = corner_vert(f, (k + 1) % 3);
  std::size_t h = tm.face_halfedge[f];
  for (int i = 0; i < 3; ++i, h = tm.halfedge_next[h])
    if (tm.halfedge_target[h] == V && tm.halfedge_target[h ^ 1] == U) return h >> 1;
  // Falls back to the vertex-pair lookup when none of the face's three half-edges links U and V.
  return tm.adj_verts_edge(U, V);
}

// The two (u, v) doubles of corner i of face f: cut_faces gives the cut-mesh vertex, which indexes
// pairs in cut_uv.
const double* split_mesh_with_paths::corner_uv(std::size_t f, std::size_t i) const
{
  return cut_uv.data() + 2 * cut_faces(i, f);
}

// Gives each path point a type and a canonical code, then drops repeats. A code is face * 4 +
// local: 0 to 2 name the edge from that corner to the next, and 3 the face inside; e.g. code 29 is
// face 7, edge from corner 1 to corner 2. Points are compared by mesh element, so points coded
// through different faces on one shared edge or vertex count as the same. Always 0.
int split_mesh_with_paths::clean_paths()
{
  for (std::vector<split_point>& path : split_points) {
    // The path is moved out and rebuilt in place; clear() puts the moved-from vector into a known
    // empty state.
    const std::vector<split_point> points = std::move(path);
    path.clear();
    // 'N' matches no element, so the first point of every path is kept.
    std::pair<std::size_t, char> previous(none, 'N');
    for (std::size_t n = 0; n < points.size(); ++n) {
      split_point p = points[n];
      const std::size_t f = p.code / 4;
      std::size_t k = p.code % 4;
      std::pair<std::size_t, char> element;
      // A face-inside point within snap_eps of a border segment is recoded to that edge first, so
      // it also goes through the corner checks below.
      if (k == 3 && f < tm.faces_num && on_face_border(p)) k = p.code % 4;
      if (k == 3) {
        p.type = 'f';
        element = {f, 'f'};
      } else if (f >= tm.faces_num) {
        // A corrupt face id: left for extract_split_edges to report.
        p.type = 'e';
        element = {none, 'e'};
      } else {
        const std::size_t k1 = (k + 1) % 3;
        // Corner k is tried before k + 1, so a point within snap_eps of both becomes corner k.
        if (uv_dist(p.u, p.v, corner_uv(f, k)) <= snap_eps) {
          p.type = 'v';
          element = {corner_vert(f, k), 'v'};
        } else if (uv_dist(p.u, p.v, corner_uv(f, k1)) <= snap_eps) {
          p.type = 'v';
          // For a 'v' point, code % 4 names the corner; in the corner k case the code already has
          // that form.
          p.code = f * 4 + k1;
          element = {corner_vert(f, k1), 'v'};
        } else {
          p.type = 'e';
          // Edges are keyed by mesh edge id, not by face, so one edge reached from its two faces
          // is one element.
          element = {face_edge(f, k), 'e'};
        }
      }
      path.push_back(p);
      if (element == previous) {
        // A run on one element keeps its first point; a path of two or more
        // points keeps at least two.
        const bool last_kept = n + 1 == points.size() && path.size() < 3;
        // Trace A, A, A: the second A is popped, and the third is the last point with path size 2,
        // so A, A remains. A, B, B keeps A, B.
        if (!last_kept) path.pop_back();
      } else {
        previous = element;
      }
    }
  }
  return 0;
}

// Tests the three border segments in corner order. The first one whose perpendicular foot lies
// within it (s in [0, 1]) at a distance of at most snap_eps recodes p to that edge. p changes only
// when true is returned.
bool split_mesh_with_paths::on_face_border(split_point& p) const
{
  const std::size_t f = p.code / 4;
  for (std::size_t i = 0; i < 3; ++i) {
    const double *A = corner_uv(f, i), *B = corner_uv(f, (i + 1) % 3);
    const double e[2] = {B[0] - A[0], B[1] - A[1]}, q[2] = {p.u - A[0], p.v - A[1]};
    const double len2 = e[0] * e[0] + e[1] * e[1];
    // A zero-length or NaN edge has no projection, so it is skipped.
    if (!(len2 > 0)) continue;
    const double s = (q[0] * e[0] + q[1] * e[1]) / len2;
    if (s < 0 || s > 1) continue;
    if (std::hypot(q[0] - s * e[0], q[1] - s * e[1]) <= snap_eps) {
      p.code = f * 4 + i;
      return true;
    }
  }
  return false;
}

int split_mesh_with_paths::clean_new_paths() { return 0; }

int split_mesh_with_paths::snap_paths()
{
  std::cout << "# [ WARNING ] Do not use the function now, not implmented rightly now." << std::endl;
  return 0;
}

int split_mesh_with_paths::snap_corners()
{
  std::cout << "# [ WARNING ] Do not use the function now, not implmented rightly now." << std::endl;
  return 0;
}

// Returns 0 when corner k of the edge is within snap_dist, 1 for corner k + 1, the closer one when
// both are, and -1 for neither. Equal distances give 1, e.g. d0 = d1 = 0.1 with snap_dist 0.2.
int split_mesh_with_paths::snap_edge_sp(const split_point& sp) const
{
  const std::size_t f = sp.code / 4, k = sp.code % 4;
  const double d0 = uv_dist(sp.u, sp.v, corner_uv(f, k));
  const double d1 = uv_dist(sp.u, sp.v, corner_uv(f, (k + 1) % 3));
  const bool near0 = d0 <= snap_dist, near1 = d1 <= snap_dist;
  if (near0 && near1) return d0 < d1 ? 0 : 1;
  if (near0) return 0;
  if (near1) return 1;
  return -1;
}

// Moves a path point within snap_dist onto a mesh element. An edge point goes to one of its ends.
// A face point goes to its nearest corner, or else onto its nearest edge line. Only type, code and
// (u, v) change. Always 0.
int split_mesh_with_paths::snap_corner(std::size_t, split_point& p, const std::vector<std::size_t>&) const
{
  const std::size_t f = p.code / 4, k = p.code % 4;
  if (p.type == 'e') {
    const int r = snap_edge_sp(p);
    if (r != -1) {
      // r = 0 keeps corner k and r = 1 takes k + 1; e.g. k = 2 with r = 1 gives corner 0.
      const std::size_t j = (k + r) % 3;
      p.u = corner_uv(f, j)[0];
      p.v = corner_uv(f, j)[1];
      p.type = 'v';
      p.code = f * 4 + j;
    }
  } else if (p.type == 'f') {
    std::size_t m = 0;
    double dm = uv_dist(p.u, p.v, corner_uv(f, 0));
    for (std::size_t i = 1; i < 3; ++i) {
      const double d = uv_dist(p.u, p.v, corner_uv(f, i));
      // Strict comparison: on a tie the lower corner index stays.
      if (d < dm) dm = d, m = i;
    }
    if (dm <= snap_dist) {
      p.u = corner_uv(f, m)[0];
      p.v = corner_uv(f, m)[1];
      p.type = 'v';
      p.code = f * 4 + m;
      return 0;
    }
    // The nearest edge line (not clamped to the segment).
    double hm = 0, s_m = 0;
    m = 3;
    for (std::size_t i = 0; i < 3; ++i) {
      const double *A = corner_uv(f, i), *B = corner_uv(f, (i + 1) % 3);
      const double e[2] = {B[0] - A[0], B[1] - A[1]}, q[2] = {p.u - A[0], p.v - A[1]};
      const double len2 = e[0] * e[0] + e[1] * e[1];
      // Distance to the edge's line: the magnitude of the cross product divided by the edge
      // length.
      const double h = std::fabs(e[0] * q[1] - e[1] * q[0]) / std::sqrt(len2);
      // m == 3 means no edge is chosen yet, so edge 0 is taken first; s_m is the foot's parameter
      // along A to B.
      if (m == 3 || h < hm) hm = h, m = i, s_m = (q[0] * e[0] + q[1] * e[1]) / len2;
    }
    if (hm <= snap_dist) {
      const double *A = corner_uv(f, m), *B = corner_uv(f, (m + 1) % 3);
      p.u = A[0] + s_m * (B[0] - A[0]);
      p.v = A[1] + s_m * (B[1] - A[1]);
      p.type = 'e';
      p.code = f * 4 + m;
    }
  }
  return 0;
}

// Whether face w touches sp's element: sp's own face, either face of its edge, or a face with its
// vertex as a corner. Face points touch only their own face.
bool split_mesh_with_paths::point_in_face(const split_point& sp, std::size_t w) const
{
  const std::size_t f = sp.code / 4, k = sp.code % 4;
  if (f == w) return true;
  if (sp.type == 'e') {
    const std::size_t e = face_edge(f, k);
    // An edge's half-edges 2e and 2e + 1 give its two faces.
    return e != none && (tm.halfedge_face[2 * e] == w || tm.halfedge_face[2 * e + 1] == w);
  }
  if (sp.type == 'v') {
    const std::size_t x = corner_vert(f, k);
    return corner_vert(w, 0) == x || corner_vert(w, 1) == x || corner_vert(w, 2) == x;
  }
  return false;
}

// The faces around sp's element, with sp's own face first. For an edge this adds its other face;
// for a vertex, each face of its incident edges once. none entries from border half-edges are
// skipped.
std::vector<std::size_t> split_mesh_with_paths::faces_at(const split_point& sp) const
{
  const std::size_t f = sp.code / 4, k = sp.code % 4;
  std::vector<std::size_t> faces{f};
  if (sp.type == 'e') {
    const std::size_t e = face_edge(f, k);
    if (e == none) return faces;
    for (std::size_t h = 2 * e; h < 2 * e + 2; ++h)
      if (tm.halfedge_face[h] != none && tm.halfedge_face[h] != f) faces.push_back(tm.halfedge_face[h]);
  } else if (sp.type == 'v') {
    idmat adj;
    tm.vert_adj_edges(corner_vert(f, k), adj);
    for (long i = 0; i < adj.size(); ++i)
      for (std::size_t h = 2 * adj(i); h < 2 * adj(i) + 2; ++h) {
        const std::size_t g = tm.halfedge_face[h];
        if (g != none && std::find(faces.begin(), faces.end(), g) == faces.end()) faces.push_back(g);
      }
  }
  return faces;
}

// Adds the mesh edges of sp's element to edges: its edge, or every edge at its vertex. Face points
// add none, so a segment with an end inside a face shares no edge with its neighbour. Always 0.
int split_mesh_with_paths::get_split_point_adj_edges(const split_point& sp,
                                                     std::unordered_set<std::size_t>& edges) const
{
  const std::size_t f = sp.code / 4, k = sp.code % 4;
  if (sp.type == 'e') {
    edges.insert(face_edge(f, k));
  } else if (sp.type == 'v') {
    idmat adj;
    tm.vert_adj_edges(corner_vert(f, k), adj);
    for (long i = 0; i < adj.size(); ++i) edges.insert(adj(i));
  }
  return 0;
}

// Solves q - t0 = x0 (t1 - t0) + x1 (t2 - t0) by Cramer's rule and stores (1 - x0 - x1, x0, x1).
// E.g. corners (0, 0), (1, 0), (0, 1) with p = (0.25, 0.25): det = 1 and x0 = x1 = 0.25, giving
// (0.5, 0.25, 0.25). A zero determinant gives non-finite values, which face_split_vertex rejects.
// Always 0.
int barycenter_coordinates(const pelmora::matrix::matrix<double>& t, const pelmora::matrix::matrix<double>& p,
                           pelmora::matrix::matrix<double>& result, double eps)
{
  const double e00 = t(0, 1) - t(0, 0), e10 = t(1, 1) - t(1, 0);
  const double e01 = t(0, 2) - t(0, 0), e11 = t(1, 2) - t(1, 0);
  const double det = e00 * e11 - e10 * e01;
  if (det < eps) std::cout << det << std::endl;
  const double q0 = p(0) - t(0, 0), q1 = p(1) - t(1, 0);
  const double x0 = (e11 * q0 - e01 * q1) / det, x1 = (-e10 * q0 + e00 * q1) / det;
  result.resize(3, 1);
  result(0) = 1 - x0 - x1;
  result(1) = x0;
  result(2) = x1;
  return 0;
}

// Turns the cleaned paths into split vertices. Mesh vertices keep their ids, while new ones on
// edges and inside faces are numbered from verts_num up, with positions appended to split_verts.
// Each path then records its consecutive vertex pairs, its two end links and its face-crossing
// segments. A failure returns at once, leaving the members partly filled.
int split_mesh_with_paths::extract_split_edges()
{
  const std::size_t nv = tm.verts_num;
  const dmat& V = *tm.verts;
  split_verts.assign(V.data(), V.data() + 3 * nv);
  std::size_t n = nv;
  // Maps each path end id to its split vertex across all paths of this call, so paths that share
  // an end must land on one vertex.
  std::unordered_map<std::size_t, std::size_t> qv_vert;

  // Two end entries per path: 2k for the start of path k and 2k + 1 for its end.
  if (path_end_qv.size() < 2 * split_points.size()) {
    std::cerr << "-- [ ERROR ] the path ends are " << path_end_qv.size() << " entries for " << split_points.size()
              << " paths." << std::endl;
    return split_paths_code::split_points;
  }
  std::size_t total = 0;
  for (const auto& path : split_points) total += path.size();
  // Each point adds at most one vertex, so these reserves are upper bounds.
  split_verts.reserve(3 * (nv + total));
  vert_split_point.reserve(total);
  edge_split_verts.reserve(total);
  face_split_segs.reserve(total);
  path_edges.reserve(2 * total);
  for (std::size_t k = 0; k < split_points.size(); ++k) {
    const std::vector<split_point>& path = split_points[k];
    if (path.empty()) {
      std::cerr << "-- [ ERROR ] path " << k << " has no point." << std::endl;
      return split_paths_code::split_points;
    }
    std::vector<std::size_t> L;
    L.reserve(path.size());
    for (const split_point& p : path) {
      std::size_t id = none;
      // n advances only when a new vertex is made; id receives the point's vertex.
      if (split_vertex(p, n, id) != 0) return split_paths_code::split_points;
      L.push_back(id);
    }
    if (record_path_ends(k, L, qv_vert) != 0) return split_paths_code::split_points;
    record_face_segments(path, L);
  }
  return 0;
}

// Maps a point to a vertex by type: 'v' to the mesh vertex at its corner, 'e' to a vertex on its
// edge, and any other type to one inside its face.
int split_mesh_with_paths::split_vertex(const split_point& p, std::size_t& n, std::size_t& id)
{
  const std::size_t nf = tm.faces_num;
  const std::size_t f = p.code / 4, l = p.code % 4;
  if (f >= nf) {
    std::cerr << "-- [ ERROR ] path point in face " << f << " of a mesh of " << nf << " faces." << std::endl;
    return split_paths_code::split_points;
  }
  if (p.type == 'v') {
    id = corner_vert(f, l);
    // emplace leaves an existing entry, so a mesh vertex keeps the first point that reached it.
    vert_split_point.emplace(id, p);
    return 0;
  }
  if (p.type == 'e') return edge_split_vertex(p, n, id);
  return face_split_vertex(p, n, id);
}

int split_mesh_with_paths::edge_split_vertex(const split_point& p, std::size_t& n, std::size_t& id)
{
  const dmat& V = *tm.verts;
  const std::size_t f = p.code / 4, l = p.code % 4;
  const std::size_t l1 = (l + 1) % 3;
  const double *A = corner_uv(f, l), *B = corner_uv(f, l1);
  // The fraction of the way from corner l to corner l + 1, by (u, v) distance. It ignores
  // direction, so it is never negative.
  const double lambda = uv_dist(p.u, p.v, A) / uv_dist(B[0], B[1], A);
  const std::size_t W = corner_vert(f, l), X = corner_vert(f, l1);
  const std::size_t e = face_edge(f, l);
  if (e == none) {
    std::cerr << "-- [ ERROR ] edge point on " << W << ", " << X << " that is no mesh edge." << std::endl;
    return split_paths_code::split_points;
  }
  if (!(lambda >= -tolv::zero_tolerance && lambda <= 1 + tolv::zero_tolerance)) {
    std::cerr << "-- [ ERROR ] very strange error, edge point with invalid lambda: " << lambda << " at edge " << W
              << ", " << X << std::endl;
    return split_paths_code::split_points;
  }
  // A point at the same place of the edge as an earlier one is that vertex.
  const double t = W <= X ? lambda : 1 - lambda;
  std::vector<std::pair<std::size_t, double>>& list = edge_split_verts[e];
  for (const auto& entry : list)
    if (std::fabs(entry.second - t) < same_edge_place) {
      id = entry.first;
      return 0;
    }
  list.emplace_back(n, t);
  id = n;
  // The position on the 3D edge at the same fraction; V holds one vertex per column.
  for (int c = 0; c < 3; ++c) split_verts.push_back((1 - lambda) * V(c, W) + lambda * V(c, X));
  vert_split_point.emplace(n, p);
  ++n;
  return 0;
}

int split_mesh_with_paths::face_split_vertex(const split_point& p, std::size_t& n, std::size_t& id)
{
  const dmat& V = *tm.verts;
  const std::size_t f = p.code / 4;
  // A point at the same (u, v) as an earlier one inside the face is that vertex.
  auto it = face_inner_verts.find(f);
  // Only exact (u, v) equality reuses a vertex; any difference makes a new one.
  if (it != face_inner_verts.end())
    for (std::size_t v : it->second) {
      const split_point& s = vert_split_point.at(v);
      if (s.u == p.u && s.v == p.v) {
        id = v;
        return 0;
      }
    }
  dmat T(2, 3), q(2, 1), bc;
  for (int c = 0; c < 3; ++c) {
    T(0, c) = corner_uv(f, c)[0];
    T(1, c) = corner_uv(f, c)[1];
  }
  q(0) = p.u;
  q(1) = p.v;
  barycenter_coordinates(T, q, bc, tolv::zero_tolerance);
  if (!std::isfinite(bc(0)) || !std::isfinite(bc(1)) || !std::isfinite(bc(2))) {
    std::cerr << "-- [ ERROR ] face point (" << p.u << ", " << p.v << ") of face " << f
              << " has no finite barycentric coordinates." << std::endl;
    return split_paths_code::split_points;
  }
  // Listed before its position is appended, so later points of this face can find it.
  face_inner_verts[f].push_back(n);
  // The 3D position, weighting the face's three corners by the barycentric coordinates.
  for (int c = 0; c < 3; ++c)
    split_verts.push_back(bc(0) * V(c, corner_vert(f, 0)) + bc(1) * V(c, corner_vert(f, 1)) +
                          bc(2) * V(c, corner_vert(f, 2)));
  id = n;
  vert_split_point.emplace(n, p);
  ++n;
  return 0;
}

// Appends the path's consecutive vertex pairs to path_edges and links its first and last vertices
// to end entries 2k and 2k + 1. vert_to_qv keeps the first entry for a vertex; qv_vert fails when
// an end id already names a different vertex.
int split_mesh_with_paths::record_path_ends(std::size_t k, const std::vector<std::size_t>& L,
                                            std::unordered_map<std::size_t, std::size_t>& qv_vert)
{
  for (std::size_t j = 1; j < L.size(); ++j) path_edges.insert(path_edges.end(), {L[j - 1], L[j]});
  vert_to_qv.emplace(L.front(), path_end_qv[2 * k]);
  vert_to_qv.emplace(L.back(), path_end_qv[2 * k + 1]);
  const std::pair<std::size_t, std::size_t> ends[2] = {{path_end_qv[2 * k], L.front()},
                                                       {path_end_qv[2 * k + 1], L.back()}};
  for (const auto& end : ends) {
    auto ins = qv_vert.emplace(end.first, end.second);
    if (!ins.second && ins.first->second != end.second) {
      std::cerr << "-- [ ERROR ] the vertex index setting in SPLIT MESH is wrong." << std::endl;
      return split_paths_code::split_points;
    }
  }
  return 0;
}

// Adds each consecutive pair of points that share no adjacent mesh edge to face_split_segs, under
// the face the segment crosses. Pairs that share an edge, such as a vertex and a point on one of
// its edges, run along mesh edges and are not recorded.
void split_mesh_with_paths::record_face_segments(const std::vector<split_point>& path,
                                                 const std::vector<std::size_t>& L)
{
  std::unordered_set<std::size_t> S, S1;
  get_split_point_adj_edges(path[0], S);
  for (std::size_t j = 1; j < L.size(); ++j) {
    S1.clear();
    get_split_point_adj_edges(path[j], S1);
    bool shared = false;
    for (std::size_t e : S1)
      if (S.count(e)) {
        shared = true;
        break;
      }
    if (!shared) {
      // The tracer codes a crossing by the face it leaves, so a segment of
      // a path lies in the face of its second point; a path handed over in
      // reverse has it in the face of its first point instead.
      std::size_t w = path[j].code / 4;
      if (!point_in_face(path[j - 1], w)) {
        // Both ends on edges coded by the faces beyond them: the face
        // between is a face of the second point's element that holds the
        // first point.
        for (std::size_t g : faces_at(path[j]))
          if (point_in_face(path[j - 1], g)) {
            w = g;
            break;
          }
      }
      std::vector<std::size_t>& segs = face_split_segs[w];
      segs.push_back(L[j - 1]);
      segs.push_back(L[j]);
    }
    // S then holds point j's edges for the next pair, so each point's edges are gathered once.
    std::swap(S, S1);
  }
}

}  // namespace morse
}  // namespace tolv
