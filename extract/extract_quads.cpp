// Quads of the regular region: from every centre class along its diagonals
// to four corners linked by two-way ports, kept when the quad's parameter
// square stays off the singular region; one-face patches are dropped; the rim
// ports that bound the singular region are listed.
#include <algorithm>
#include <iostream>
#include <map>
#include <queue>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "extract/quad_ext.hpp"
#include "frame/surface_jump_type.hpp"
#include "geometry/planar_tests.hpp"
#include "mesh/surface_mesh_tolv.hpp"
#include "mesh/union_find_set.hpp"
#include "param/cut_mesh.hpp"

namespace tolv {
namespace morse {

using tolv::mesh::INVALID_ID;

int quad_ext::centre_corners(std::size_t i, std::vector<std::size_t>& corners, std::vector<std::size_t>& arrival,
                             std::string* log) const
{
  // Lines go to the caller's log string when one is given, so parallel callers can print each
  // centre's lines later, in order; otherwise they go straight to standard output.
  auto say = [log](const char* line) {
    if (log != nullptr)
      *log += std::string(line) + "\n";
    else
      std::cout << line << std::endl;
  };
  corners.clear();
  arrival.clear();
  const std::size_t f0 = hv[i].face;
  dmat c(2, 1), dir(2, 1), end_point, end_dir;
  std::vector<edge_point> path;
  for (std::size_t j = 0; j < 4; ++j) {
    // hv holds the centre's integer pair in the chart shifted by (1/2, 1/2); subtracting 1/2 gives
    // the centre in f0's own chart, e.g. (3, 5) becomes (2.5, 4.5).
    c(0) = hv[i].u - 0.5;
    c(1) = hv[i].v - 0.5;
    dir(0) = diag_dir[j][0];
    dir(1) = diag_dir[j][1];
    path.clear();
    std::size_t end_face = INVALID_ID;
    // A failed trace ends the search with code 0 and keeps the corners found so far; the caller
    // counts a centre without four corners as unlinked.
    if (exact_tracing(mesh, cut_uv, cut_faces, hedge_flag, face_flag, hedges_trans, f0, c, dir, end_face, end_point,
                      end_dir, path) != 0)
      return 0;
    std::size_t e = 0;
    while (e < 4 && !(diag_dir[e][0] == end_dir(0) && diag_dir[e][1] == end_dir(1))) ++e;
    if (e == 4) {
      say("-- Can not get the diagonal direction.");
      return quad_ext_code::step_failed;
    }
    std::size_t corner = INVALID_ID;
    // The corner is the integer point of the end face whose coordinates exactly equal the end
    // point. A miss drops this diagonal and leaves fewer than four corners.
    for (const std::size_t r : face_qv[end_face])
      if (double(qv[r].u) == end_point(0) && double(qv[r].v) == end_point(1)) {
        corner = r;
        break;
      }
    if (corner == INVALID_ID) {
      say("-- can not find the integer point");
      continue;
    }
    corners.push_back(corner);
    arrival.push_back(e);
  }
  return 0;
}

namespace {

// Whether the unit square of the centre c (in face f0's chart) reaches only
// regular faces: the faces it overlaps are unfolded into f0's chart across
// shared vertices, and the square fails on a half-edge without transition or
// a singular neighbour. The mesh boundary does not stop it.
bool square_is_regular(const quad_ext& qe, std::size_t f0, const double c[2])
{
  const tri_mesh& mesh = qe.mesh;
  const double lo[2] = {c[0] - 0.5, c[1] - 0.5}, hi[2] = {c[0] + 0.5, c[1] + 0.5};
  struct unfolded {
    std::size_t face;
    double R[4];  // column-major: x in the face's chart is at R x + t
    double t[2];
  };
  std::queue<unfolded> todo;
  face_visits visited(f0);
  todo.push({f0, {1, 0, 0, 1}, {0, 0}});
  while (!todo.empty()) {
    const unfolded cur = todo.front();
    todo.pop();
    const std::size_t f = cur.face;
    double X[3][2];
    std::size_t corner_vert[3];
    for (std::size_t l = 0; l < 3; ++l) {
      const double* x = &qe.cut_uv(0, qe.cut_faces(l, f));
      X[l][0] = cur.R[0] * x[0] + cur.R[2] * x[1] + cur.t[0];
      X[l][1] = cur.R[1] * x[0] + cur.R[3] * x[1] + cur.t[1];
      corner_vert[l] = (*mesh.faces)(3 * f + l);
    }
    std::size_t h = mesh.face_halfedge[f];
    for (int side = 0; side < 3; ++side, h = mesh.halfedge_next[h]) {
      const std::size_t s = mesh.halfedge_target[h ^ 1], w = mesh.halfedge_target[h];
      // ls and lw are the corner slots of the side's source and target in f; they pick the side's
      // unfolded end positions.
      const std::size_t ls = s == corner_vert[0] ? 0 : (s == corner_vert[1] ? 1 : 2);
      const std::size_t lw = w == corner_vert[0] ? 0 : (w == corner_vert[1] ? 1 : 2);
      // Sides that where_line_in_box scores at or below zero against the square lo-hi are not
      // followed; the unfolding spreads only across sides it scores positive.
      if (where_line_in_box(X[ls], X[lw], lo, hi) <= 0) continue;
      // A flag above 3 marks a half-edge without transition, and the census counts this failure
      // together with flagged faces.
      if (qe.hedge_flag[h] > 3) return false;
      const std::size_t g = mesh.halfedge_face[h ^ 1];
      if (g == INVALID_ID) continue;
      if (qe.face_flag[g] == 1) return false;
      // Each face is unfolded once, by the first side that reaches it.
      if (visited.contains(g)) continue;
      visited.add(g);
      double Rh[4];
      tolv::surf_frame::quad_surf_jump::rot(static_cast<std::size_t>(qe.hedge_flag[h]), Rh);
      const double* a = &qe.cut_uv(0, qe.cut_faces(lw, f));
      // a and b are the same mesh vertex w in f's chart and in g's chart. The map built below
      // sends b to R a + t, which is where w already sits in f0's chart, so the two unfoldings
      // agree at w.
      const double* b = &qe.cut_uv(0, mesh_to_cutmesh_vid(*mesh.faces, qe.cut_faces, g, w));
      // X = a - Rh^T b; the new map is (R Rh^T, R X + t).
      const double Xs[2] = {a[0] - (Rh[0] * b[0] + Rh[1] * b[1]), a[1] - (Rh[2] * b[0] + Rh[3] * b[1])};
      const double RT[4] = {Rh[0], Rh[2], Rh[1], Rh[3]};
      unfolded next;
      next.face = g;
      next.R[0] = cur.R[0] * RT[0] + cur.R[2] * RT[1];
      next.R[1] = cur.R[1] * RT[0] + cur.R[3] * RT[1];
      next.R[2] = cur.R[0] * RT[2] + cur.R[2] * RT[3];
      next.R[3] = cur.R[1] * RT[2] + cur.R[3] * RT[3];
      next.t[0] = cur.R[0] * Xs[0] + cur.R[2] * Xs[1] + cur.t[0];
      next.t[1] = cur.R[1] * Xs[0] + cur.R[3] * Xs[1] + cur.t[1];
      todo.push(next);
    }
  }
  return true;
}

void print_squares(const quad_ext::square_census& s)
{
  std::cout << "-- grid squares: " << s.kept << " kept, " << s.over_region
            << " over a flagged face or a half-edge without transition, " << s.unlinked
            << " clear of them without four corners linked both ways, " << s.one_face_patch << " in patches of one face"
            << std::endl;
}

}  // namespace

std::vector<char> quad_ext::keep_quad_patches(const std::vector<std::size_t>& port_quads) const
{
  // port_quads holds four port ids per quad. Port P belongs to integer point P / 4, and that
  // point's duplicate class, qv_parent of it, is what gets joined.
  const std::size_t nq = port_quads.size() / 4;
  tolv::union_find_set sets(qv.size());
  for (std::size_t q = 0; q < nq; ++q)
    for (std::size_t j = 0; j < 4; ++j)
      sets.set_union(qv_parent[port_quads[4 * q + j] / 4], qv_parent[port_quads[4 * q + (j + 1) % 4] / 4]);
  std::unordered_map<std::size_t, std::pair<std::size_t, std::size_t>> patches;
  for (const std::size_t P : port_quads) {
    const std::size_t r = sets.find(qv_parent[P / 4]);
    const std::size_t f = qv[P / 4].face;
    const auto [it, fresh] = patches.emplace(r, std::make_pair(f, INVALID_ID));
    // Each patch records the face of its first point and, once a point on a different face turns
    // up, that face too.
    if (!fresh && it->second.first != f) it->second.second = f;
  }
  std::cout << "-- quads patch number: " << patches.size() << std::endl;
  std::vector<char> keep(nq, 0);
  for (std::size_t q = 0; q < nq; ++q)
    keep[q] = patches.at(sets.find(qv_parent[port_quads[4 * q] / 4])).second != INVALID_ID;
  return keep;
}

int quad_ext::extract_quads_simple()
{
  // The census is reset on each call, while quads and quad_bf are appended to.
  squares = square_census();
  using key = std::pair<std::size_t, std::size_t>;
  std::map<key, std::size_t> links;
  if (!ports.empty()) {
    for (std::size_t p = 0; p < ports.size(); ++p)
      if (ports[p] != INVALID_ID) links.emplace(key(qv_parent[p / 4], qv_parent[ports[p] / 4]), p);
    std::set<key> one_way;
    for (const auto& [k, p] : links)
      if (links.count(key(k.second, k.first)) == 0) one_way.insert(k);
    for (const key& k : one_way) links.erase(k);
    // A link without a reverse is removed from the map and its port is cleared to INVALID_ID, so
    // only two-way links can form quad sides.
    for (std::size_t p = 0; p < ports.size(); ++p)
      if (ports[p] != INVALID_ID && one_way.count(key(qv_parent[p / 4], qv_parent[ports[p] / 4])) != 0)
        ports[p] = INVALID_ID;
  }

  // The centres' corners and squares are found for each centre on its own,
  // in parallel; the quads are then taken in the order of the centres, with
  // the lines each centre printed, as one thread would.
  struct centre {
    int code = 0;
    bool regular = false;
    std::vector<std::size_t> corners;
    std::string log;
  };
  std::vector<centre> found(hv.size());
  const long count = static_cast<long>(hv.size());
#pragma omp parallel
  {
    // Each thread has its own arrival buffer, and found[i] is written only by iteration i.
    std::vector<std::size_t> arrival;
#pragma omp for schedule(dynamic, 16)
    for (long k = 0; k < count; ++k) {
      const std::size_t i = static_cast<std::size_t>(k);
      // Only class representatives are centres; duplicates of a centre recorded on other faces are
      // skipped here and in the sequential pass.
      if (hv_parent[i] != i) continue;
      centre& c = found[i];
      c.code = centre_corners(i, c.corners, arrival, &c.log);
      if (c.code != 0) continue;
      const double x[2] = {hv[i].u - 0.5, hv[i].v - 0.5};
      c.regular = square_is_regular(*this, hv[i].face, x);
    }
  }

  for (std::size_t i = 0; i < hv.size(); ++i) {
    if (hv_parent[i] != i) continue;
    const centre& c = found[i];
    std::cout << c.log;
    // A failed centre stops the extraction right after its own log is printed, so the lines of
    // later centres never appear.
    if (c.code != 0) return quad_ext_code::step_failed;
    const std::vector<std::size_t>& corners = c.corners;
    if (!c.regular) {
      ++squares.over_region;
      continue;
    }
    if (corners.size() != 4) {
      ++squares.unlinked;
      continue;
    }
    std::size_t P[4];
    bool linked = true;
    // Side k runs from corner k to corner k + 1 (mod 4), which closes the quad; every side needs a
    // link between the classes of its two corners.
    for (std::size_t k = 0; k < 4 && linked; ++k) {
      const auto it = links.find(key(qv_parent[corners[k]], qv_parent[corners[(k + 1) % 4]]));
      linked = it != links.end();
      if (linked) P[k] = it->second;
    }
    if (!linked) {
      ++squares.unlinked;
      continue;
    }
    for (std::size_t k = 0; k < 4; ++k) {
      quads.push_back(P[k]);
      // Sides whose port is a boundary or feature port are also listed in quad_bf as class pairs,
      // and this list is not filtered by the patch test below.
      if (bound_ports.count(P[k]) != 0 || fl_ports.count(P[k]) != 0) {
        quad_bf.push_back(qv_parent[corners[k]]);
        quad_bf.push_back(qv_parent[corners[(k + 1) % 4]]);
      }
    }
  }

  const std::vector<char> keep = keep_quad_patches(quads);
  std::vector<std::size_t> kept;
  kept.reserve(quads.size());
  for (std::size_t q = 0; q < keep.size(); ++q)
    if (keep[q])
      for (std::size_t j = 0; j < 4; ++j) kept.push_back(qv_parent[quads[4 * q + j] / 4]);
  squares.kept = kept.size() / 4;
  squares.one_face_patch = keep.size() - squares.kept;
  quads.swap(kept);
  print_squares(squares);

  std::set<key> edges;
  for (std::size_t q = 0; q < quads.size() / 4; ++q)
    for (std::size_t k = 0; k < 4; ++k) edges.emplace(quads[4 * q + k], quads[4 * q + (k + 1) % 4]);
  inner_bound_ports.clear();
  for (const key& e : edges) {
    // A directed side whose reverse belongs to no kept quad lies on the rim of the quad patches.
    if (edges.count(key(e.second, e.first)) != 0) continue;
    // Every kept side was found in links, so at() finds its port; rim ports that are not in
    // bound_ports go to inner_bound_ports.
    const std::size_t P = links.at(e);
    if (bound_ports.count(P) == 0) inner_bound_ports.push_back(P);
  }
  return 0;
}

}  // namespace morse
}  // namespace tolv
