#include "param/simplify_cutmesh.hpp"

#include <cmath>
#include <deque>
#include <iostream>
#include <set>
#include <vector>

#include "mesh/union_find_set.hpp"
#include "param/cut_mesh.hpp"

namespace tolv {
namespace morse {

namespace {

constexpr size_t NONE = tolv::mesh::INVALID_ID;
// From this many edges (or vertices) a loop over them runs on the threads.
constexpr long parallel_elements = 16384;

// The two copies of each end of edge e: (c(F, p), c(G, p)) and (c(F, q),
// c(G, q)), F and G the faces of 2e and 2e + 1, p and q their targets.
struct edge_copies {
  size_t Fp, Gp, Fq, Gq;
};

edge_copies copies(const tri_mesh& mesh, const idmat& cut_faces, size_t e)
{
  const idmat& faces = *mesh.faces;
  const size_t F = mesh.halfedge_face[2 * e], G = mesh.halfedge_face[2 * e + 1];
  const size_t p = mesh.halfedge_target[2 * e], q = mesh.halfedge_target[2 * e + 1];
  return {mesh_to_cutmesh_vid(faces, cut_faces, F, p), mesh_to_cutmesh_vid(faces, cut_faces, G, p),
          mesh_to_cutmesh_vid(faces, cut_faces, F, q), mesh_to_cutmesh_vid(faces, cut_faces, G, q)};
}

double chart_distance(const dmat& cut_uv, size_t a, size_t b)
{
  const double du = cut_uv(0, a) - cut_uv(0, b), dv = cut_uv(1, a) - cut_uv(1, b);
  return std::sqrt(du * du + dv * dv);
}

}  // namespace

int truncate_precision(dmat& uv, const std::vector<rt_type>& records, dmat& cut_uv)
{
  if (records.size() != static_cast<size_t>(cut_uv.cols())) {
    std::cerr << "-- [ ERROR ] RT is not compatible with V." << std::endl;
    std::cerr << "             RT   : " << records.size() << std::endl;
    std::cerr << "             CUT V: " << cut_uv.cols() << std::endl;
    return simplify_cutmesh_code::misfit;
  }
  double M = 0.0;
  for (int64_t i = 0; i < cut_uv.size(); ++i) M = std::max(M, std::fabs(cut_uv(i)));
  // The quotient of two natural logarithms (bit-identical pm files depend on
  // it); never below 0, and a power of two kept as a double.
  const double kd = std::ceil(std::log(M) / std::log(2.0));
  const int k = kd > 0.0 ? static_cast<int>(std::min(kd, 1023.0)) : 0;
  const double s = std::ldexp(1.0, k);
  for (int64_t i = 0; i < uv.size(); ++i) {
    const double x = uv(i);
    uv(i) = x >= 0 ? (x + s) - s : (x - s) + s;
  }

  for (size_t i = 0; i < records.size(); ++i) {
    const rt_type& r = records[i];
    const double* p = uv.data() + 2 * r.vid;
    double* c = cut_uv.data() + 2 * i;
    quarter_turn(r.turns, p, c);
    c[0] += r.shift_u;
    c[1] += r.shift_v;
    double q[2] = {c[0] - r.shift_u, c[1] - r.shift_v};
    quarter_turn_back(r.turns, q, q);
    if (!(q[0] == p[0] && q[1] == p[1])) {
      std::cerr << "-- [ ERROR ] truncating is not right." << std::endl;
      return simplify_cutmesh_code::truncation;
    }
  }
  return 0;
}

size_t check_vert_adj_edges(const tri_mesh& mesh, size_t v, const std::vector<char>& flags)
{
  // The rotation round v without a list of its edges: the zipping asks this
  // of a vertex after every join.
  const size_t start = mesh.vert_adj_halfedge(v);
  if (start == NONE) return NONE;
  size_t tip = NONE, flagged = 0, h = start;
  for (size_t steps = 0; steps < mesh.halfedges_num; ++steps) {
    if (flags[h >> 1] != 0) {
      if (++flagged > 1) return NONE;
      tip = h >> 1;
    }
    h = mesh.halfedge_prev[h] ^ 1;
    if (h == start) break;
  }
  return flagged == 1 && flags[tip] == 1 ? tip : NONE;
}

int simplify_cutmesh(const tri_mesh& mesh, dmat& cut_uv, idmat& cut_faces, double tol)
{
  const size_t ne = mesh.edges_num, nv = mesh.verts_num, nc = static_cast<size_t>(cut_uv.cols());
  // The edges' flags and the vertices' first tips are each found on their
  // own, on the threads for a large mesh; the tips are then taken in order.
  std::vector<char> flags(ne, 0);
  const long edges = static_cast<long>(ne), verts = static_cast<long>(nv);
#pragma omp parallel for schedule(static) if (edges >= parallel_elements)
  for (long k = 0; k < edges; ++k) {
    const size_t e = static_cast<size_t>(k);
    if (mesh.halfedge_face[2 * e] == NONE || mesh.halfedge_face[2 * e + 1] == NONE) continue;
    const edge_copies c = copies(mesh, cut_faces, e);
    if (c.Fp == c.Gp && c.Fq == c.Gq) continue;
    flags[e] = chart_distance(cut_uv, c.Fp, c.Gp) <= tol && chart_distance(cut_uv, c.Fq, c.Gq) <= tol ? 1 : 2;
  }

  std::vector<size_t> tip_at(nv, NONE);
#pragma omp parallel for schedule(static) if (verts >= parallel_elements)
  for (long v = 0; v < verts; ++v) tip_at[static_cast<size_t>(v)] = check_vert_adj_edges(mesh, v, flags);
  std::set<size_t> first_tips;
  for (const size_t tip : tip_at)
    if (tip != NONE) first_tips.insert(tip);
  tip_at = std::vector<size_t>();
  std::deque<size_t> queue(first_tips.begin(), first_tips.end());

  // An edge taken a second time is already zipped: its joins are done and the
  // tips at its ends were queued when they became tips, so it is skipped.
  tolv::union_find_set sets(nc);
  while (!queue.empty()) {
    const size_t e = queue.front();
    queue.pop_front();
    if (flags[e] == 0) continue;
    const edge_copies c = copies(mesh, cut_faces, e);
    sets.set_union(c.Fp, c.Gp);
    sets.set_union(c.Fq, c.Gq);
    flags[e] = 0;
    for (size_t v : {mesh.halfedge_target[2 * e], mesh.halfedge_target[2 * e + 1]}) {
      const size_t tip = check_vert_adj_edges(mesh, v, flags);
      if (tip != NONE) queue.push_back(tip);
    }
  }

  std::vector<size_t> new_id(nc, NONE);
  size_t count = 0;
  for (size_t i = 0; i < nc; ++i) {
    const size_t r = sets.find(i);
    if (new_id[r] == NONE) new_id[r] = count++;
    new_id[i] = new_id[r];
  }
  for (int64_t i = 0; i < cut_faces.size(); ++i) cut_faces(i) = new_id[cut_faces(i)];
  dmat merged(2, static_cast<int64_t>(count));
  for (size_t i = 0; i < nc; ++i) {
    merged(0, new_id[i]) = cut_uv(0, i);
    merged(1, new_id[i]) = cut_uv(1, i);
  }
  cut_uv = std::move(merged);
  return 0;
}

}  // namespace morse
}  // namespace tolv
