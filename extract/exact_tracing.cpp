// Exact tracing of straight parameter-domain segments across faces and seams,
// and the classification of traced port lines.
#include <algorithm>
#include <cmath>
#include <iostream>
#include <unordered_set>

#include "extract/quad_ext.hpp"
#include "frame/surface_jump_type.hpp"
#include "geometry/planar_tests.hpp"
#include "mesh/surface_mesh_tolv.hpp"

namespace {

// Points of the parameter plane this close are one point.
constexpr double same_place_uv = 1e-12;

}  // namespace

namespace tolv {
namespace morse {

using tolv::mesh::INVALID_ID;

namespace {

// One entered face: the line (origin p, direction d) in its chart, its
// crossings sorted by s (largest first), the next one to try, and the path
// length on entry. A line through a mesh vertex meets several edges at the
// same s and not all of them lead on; when the face chosen there leads
// nowhere, the walk returns to the vertex and tries the next edge. Every
// face is entered at most once, so the work stays linear in the faces the
// line touches.
struct entered {
  std::size_t f;
  double p[2], d[2];
  std::pair<double, std::size_t> cand[3];
  std::size_t n = 0, next = 0, path_size = 0;
  bool taken = false;  // a crossing at s = taken_s was tried
  double taken_s = 0;
};

// On first entry of e's face: 1 when the line's end q = p + d lies in the
// face (T its chart triangle); otherwise 0 with e's crossings found and
// sorted; -1 after an error line when there are none or the farthest is
// beyond 1.1.
int scan_face(const dmat& cut_uv, const idmat& cut_faces, entered& e, dmat& T, dmat& q)
{
  const std::size_t f = e.f;
  for (std::size_t k = 0; k < 3; ++k) {
    T(0, k) = cut_uv(0, cut_faces(k, f));
    T(1, k) = cut_uv(1, cut_faces(k, f));
  }
  q(0) = e.p[0] + e.d[0];
  q(1) = e.p[1] + e.d[1];
  if (is_in_triangle(T, q) >= 0) return 1;
  for (std::size_t i = 0; i < 3; ++i) {
    const double s = line_intersect_distance(e.p, e.d, &T(0, i), &T(0, (i + 1) % 3));
    if (s >= 0) e.cand[e.n++] = {s, i};
  }
  if (e.n == 0) {
    std::cerr << "-- [ ERROR ] very strange error! the intersection should not be empty." << std::endl;
    return -1;
  }
  // Largest s first (three candidates at most).
  for (std::size_t i = 1; i < e.n; ++i)
    for (std::size_t j = i; j > 0 && e.cand[j].first > e.cand[j - 1].first; --j) std::swap(e.cand[j], e.cand[j - 1]);
  if (e.cand[0].first > 1.1) {
    std::cerr << "-- [ ERROR ] the trace line is out of range: " << e.cand[0].first << " / " << 1.1
              << ",\n and the integer cannot be found!" << std::endl;
    return -1;
  }
  return 0;
}

// Moves e.next to the next crossing that leads through a regular half-edge
// h into an unvisited regular face g; false when none is left. Once a
// crossing was taken from this face, only crossings at the same s (other
// edges through the same vertex) remain worth trying.
bool next_crossing(const tri_mesh& mesh, const std::vector<char>& hedge_flag, const std::vector<char>& face_flag,
                   const face_visits& visited, entered& e, std::size_t& h, std::size_t& g)
{
  for (; e.next < e.n; ++e.next) {
    if (e.taken && e.cand[e.next].first != e.taken_s) {
      e.next = e.n;
      break;
    }
    h = face_corner_halfedge(mesh, e.f, e.cand[e.next].second);
    if (h == INVALID_ID || hedge_flag[h] > 3) continue;
    g = mesh.halfedge_face[h ^ 1];
    if (g >= mesh.faces_num || face_flag[g] == 1 || visited.contains(g)) continue;
    break;
  }
  return e.next < e.n;
}

// Face g entered across half-edge h of e's face: the line carried into g's
// chart by h's transition.
entered cross_into(const entered& e, std::size_t h, std::size_t g, const std::vector<char>& hedge_flag,
                   const dmat& hedges_trans, std::size_t path_size)
{
  double R[4];
  tolv::surf_frame::quad_surf_jump::rot(static_cast<std::size_t>(hedge_flag[h]), R);
  entered next;
  next.f = g;
  next.d[0] = R[0] * e.d[0] + R[2] * e.d[1];
  next.d[1] = R[1] * e.d[0] + R[3] * e.d[1];
  next.p[0] = R[0] * e.p[0] + R[2] * e.p[1] + hedges_trans(0, h);
  next.p[1] = R[1] * e.p[0] + R[3] * e.p[1] + hedges_trans(1, h);
  next.path_size = path_size;
  return next;
}

}  // namespace

int exact_tracing(const tri_mesh& mesh, const dmat& cut_uv, const idmat& cut_faces, const std::vector<char>& hedge_flag,
                  const std::vector<char>& face_flag, const dmat& hedges_trans, std::size_t start_face,
                  const dmat& start, const dmat& dir, std::size_t& end_face, dmat& end_point, dmat& end_dir,
                  std::vector<edge_point>& path)
{
  face_visits visited(start_face);
  std::vector<entered> stack(1);
  stack[0].f = start_face;
  stack[0].p[0] = start(0), stack[0].p[1] = start(1);
  stack[0].d[0] = dir(0), stack[0].d[1] = dir(1);
  stack[0].path_size = path.size();
  bool fresh = true;
  dmat q(2, 1), T(2, 3);
  while (true) {
    entered& e = stack.back();
    const std::size_t f = e.f;
    if (fresh) {
      fresh = false;
      const int scan = scan_face(cut_uv, cut_faces, e, T, q);
      if (scan < 0) return tracing_code::not_reached;
      if (scan > 0) {
        end_face = f;
        end_point.resize(2, 1);
        end_dir.resize(2, 1);
        end_point(0) = q(0);
        end_point(1) = q(1);
        end_dir(0) = e.d[0];
        end_dir(1) = e.d[1];
        path.push_back({q(0), q(1), f * 4 + 3});
        return 0;
      }
    }
    std::size_t h = INVALID_ID, g = INVALID_ID;
    if (!next_crossing(mesh, hedge_flag, face_flag, visited, e, h, g)) {
      path.resize(e.path_size);
      stack.pop_back();
      if (stack.empty()) return tracing_code::not_reached;
      continue;
    }
    const double s = e.cand[e.next].first;
    const std::size_t edge = e.cand[e.next].second;
    ++e.next;
    e.taken = true;
    e.taken_s = s;
    path.resize(e.path_size);
    path.push_back({e.p[0] + s * e.d[0], e.p[1] + s * e.d[1], f * 4 + edge});
    visited.add(g);
    stack.push_back(cross_into(e, h, g, hedge_flag, hedges_trans, path.size()));
    fresh = true;
  }
}

char quad_ext::get_seg_type(const std::vector<std::size_t>& A, const std::vector<std::size_t>& B) const
{
  auto look_up = [&](std::size_t x, std::size_t y) {
    const std::size_t e = mesh.adj_verts_edge(x, y);
    if (e == INVALID_ID) return 'i';
    if (edge_type[e] == 'f') return 'f';
    if (edge_type[e] == 'b') return 'b';
    return 'i';
  };
  if (A.size() == 2 && B.size() == 1) {
    if (B[0] != A[0] && B[0] != A[1]) return 'i';
    return look_up(A[0], A[1]);
  }
  if (A.size() == 2 && B.size() == 2) {
    if ((B[0] == A[0] && B[1] == A[1]) || (B[0] == A[1] && B[1] == A[0])) return 'e';
    return 'i';
  }
  if (A.size() == 1 && B.size() == 1) {
    if (B[0] == A[0]) return 'v';
    return look_up(B[0], A[0]);
  }
  if (A.size() == 1 && B.size() == 2) {
    if (A[0] != B[0] && A[0] != B[1]) return 'i';
    return look_up(B[0], B[1]);
  }
  return 'i';
}

namespace {

bool near_point(double u, double v, const double* c) { return std::hypot(u - c[0], v - c[1]) <= same_place_uv; }

}  // namespace

int quad_ext::get_iso_path_type(std::size_t s, const std::vector<edge_point>& path, std::size_t e,
                                element_list& list) const
{
  const auto& F = *mesh.faces;
  const double* uv0 = cut_uv.data();
  // Support, edge and vertex of a qv record on the border of its face.
  struct border {
    std::vector<std::size_t> support;
    std::size_t edge = INVALID_ID;
    std::size_t vert = INVALID_ID;
  };
  auto record_border = [&](std::size_t r) {
    border b;
    const auto it = qv_types.find(r);
    if (it == qv_types.end()) return b;
    const std::size_t f = qv[r].face, k = static_cast<std::size_t>(it->second.second), k1 = (k + 1) % 3;
    const std::size_t va = F(3 * f + k), vb = F(3 * f + k1);
    b.support = it->second.first == 'v' ? std::vector<std::size_t>{va} : std::vector<std::size_t>{va, vb};
    b.edge = mesh.adj_verts_edge(va, vb);
    const double u = qv[r].u, v = qv[r].v;
    if (near_point(u, v, uv0 + 2 * cut_faces(k, f)))
      b.vert = va;
    else if (near_point(u, v, uv0 + 2 * cut_faces(k1, f)))
      b.vert = vb;
    return b;
  };

  std::vector<std::size_t> prev, cur;
  std::size_t start_edge = INVALID_ID, start_vert = INVALID_ID, end_edge = INVALID_ID, end_vert = INVALID_ID;
  border eb;
  if (qv_types.count(s) != 0) {
    const border sb = record_border(s);
    prev = sb.support;
    start_edge = sb.edge;
    start_vert = sb.vert;
    if (qv_types.count(e) != 0) {
      eb = record_border(e);
      end_edge = eb.edge;
      end_vert = eb.vert;
      if (start_edge == end_edge) {
        if (start_edge == INVALID_ID) return 0;
        if (edge_type[start_edge] == 'f') return 1;
        if (edge_type[start_edge] == 'b') return 2;
        return 0;
      }
    }
    if (start_vert != INVALID_ID)
      list.emplace_back('v', start_vert);
    else
      list.emplace_back('e', start_edge);
  }

  std::vector<char> segs;
  auto add_seg = [&]() {
    const char t = get_seg_type(prev, cur);
    if (t != 'v' && t != 'e') segs.push_back(t);
    prev.swap(cur);
  };
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    const std::size_t f = path[i].code / 4, k = path[i].code % 4, k1 = (k + 1) % 3;
    const std::size_t va = F(3 * f + k), vb = F(3 * f + k1);
    if (near_point(path[i].u, path[i].v, uv0 + 2 * cut_faces(k, f))) {
      cur.assign(1, va);
      list.emplace_back('v', va);
    } else if (near_point(path[i].u, path[i].v, uv0 + 2 * cut_faces(k1, f))) {
      cur.assign(1, vb);
      list.emplace_back('v', vb);
    } else {
      cur.assign({va, vb});
      list.emplace_back('e', mesh.adj_verts_edge(va, vb));
    }
    add_seg();
  }
  if (end_vert != INVALID_ID)
    list.emplace_back('v', end_vert);
  else if (end_edge != INVALID_ID)
    list.emplace_back('e', end_edge);
  cur = qv_types.count(e) != 0 ? record_border(e).support : std::vector<std::size_t>();
  add_seg();

  const std::size_t n = segs.size();
  const std::size_t nb = std::count(segs.begin(), segs.end(), 'b');
  const std::size_t nfl = std::count(segs.begin(), segs.end(), 'f');
  if (n == nb) return 2;
  if (n == nfl) return 1;
  if (nb + nfl > 0) return 3;
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    const std::size_t f = path[i].code / 4, k = path[i].code % 4, k1 = (k + 1) % 3;
    const std::size_t va = F(3 * f + k), vb = F(3 * f + k1);
    const std::size_t edge = mesh.adj_verts_edge(va, vb);
    if (edge != start_edge && edge != end_edge && (edge_type[edge] == 'b' || edge_type[edge] == 'f')) return 3;
    std::size_t vert = INVALID_ID;
    if (near_point(path[i].u, path[i].v, uv0 + 2 * cut_faces(k, f)))
      vert = va;
    else if (near_point(path[i].u, path[i].v, uv0 + 2 * cut_faces(k1, f)))
      vert = vb;
    if (vert != INVALID_ID && vert != start_vert && vert != end_vert && vert_type[vert] != 'o') return 3;
  }
  return 0;
}

}  // namespace morse
}  // namespace tolv
