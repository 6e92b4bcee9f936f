/*
 * Improves quad shape by moving the corners of low-quality quads toward the average of themselves
 * and their quad successors, then compacts away vertices that no quad uses. Each pass recomputes
 * every quad's scaled Jacobian and gathers the unfixed corners of the quads below threshold. It
 * then computes each corner's target and reach from the positions at the start of the pass. When a
 * surface is given, it also computes each corner's facing direction. move_guard::settle applies
 * the steps, and a pass that leaves every corner in place ends the loop.
 */
#include "post/improve_local_quality.hpp"

#include "geometry/mesh_quality.hpp"
#include "mesh/mesh_types.hpp"
#include "mesh/surface_mesh_tolv.hpp"
#include "mesh/vertex_stars.hpp"
#include "post/move_guard.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tolv {
namespace morse {

namespace {
constexpr int QUALITY_PASSES = 10;
}

int improve_local_quality(double threshold, const id_set& fixed, dmat& V, const idmat& Q,
                          const surface_projector* surface)
{
  const std::size_t n = V.size() / 3, m = Q.size() / 4;
  // An empty projector is treated as no surface, so steps take the plain straight-line branch.
  if (surface && surface->empty()) surface = nullptr;
  std::vector<double> sj(m);
  // Successors of every vertex in compressed rows: the vertex that follows it
  // in each quad that contains it, quads in order.
  std::vector<std::size_t> start, next;
  tolv::mesh::vertex_stars(
      n, m, 4, Q.data(), [&Q](std::size_t q, std::size_t k) { return Q((k + 1) % 4, q); }, start, next);
  const move_guard guard = move_guard::of_quads(Q, n);

  std::vector<char> to_move(n, 0);
  std::vector<unsigned long> moving;
  std::vector<double> target(3 * n), reach(n), facing(3 * n);
  // Which way the quads look against the surface's triangles, found once.
  double side = 0;
  for (int pass = 0; pass < QUALITY_PASSES; ++pass) {
    if (tolv::mesh::cal_quad_mesh_sj(V, Q, sj) != 0) return local_quality_code::scaled_jacobian;
    moving.clear();
    bool any_bad = false;
    for (std::size_t q = 0; q < m; ++q) {
      if (!(sj[q] < threshold)) continue;
      any_bad = true;
      for (int k = 0; k < 4; ++k) {
        const unsigned long v = Q(k, q);
        // to_move keeps a corner shared by several bad quads from being queued twice in one pass;
        // it is cleared again as each target is computed.
        if (to_move[v] || fixed.count(v)) continue;
        to_move[v] = 1;
        moving.push_back(v);
      }
    }
    if (!any_bad) return 0;
    // Sorting makes the order handed to settle depend on vertex ids, not on quad order.
    std::sort(moving.begin(), moving.end());

    const double* P = V.data();
    for (unsigned long v : moving) {
      to_move[v] = 0;
      double sum[3] = {P[3 * v], P[3 * v + 1], P[3 * v + 2]};
      reach[v] = 0;
      for (std::size_t s = start[v]; s < start[v + 1]; ++s) {
        double d2 = 0;
        for (int r = 0; r < 3; ++r) {
          sum[r] += P[3 * next[s] + r];
          d2 += (P[3 * next[s] + r] - P[3 * v + r]) * (P[3 * next[s] + r] - P[3 * v + r]);
        }
        // reach is the farthest successor distance, passed to land as the limit for a step.
        reach[v] = std::max(reach[v], std::sqrt(d2));
      }
      // The vertex itself counts once. For example, an inner vertex with four successors gets
      // target (p + n1 + n2 + n3 + n4) / 5.
      const double count = static_cast<double>(start[v + 1] - start[v] + 1);
      for (int r = 0; r < 3; ++r) target[3 * v + r] = sum[r] / count;
    }
    // A step goes the fraction s of the way to the average, put onto the
    // surface when there is one (refused where it lands on another sheet).
    if (surface) {
      if (side == 0) side = surface->side(P, guard, n);
      for (const unsigned long v : moving) {
        guard.facing(P, v, &facing[3 * v]);
        for (int r = 0; r < 3; ++r) facing[3 * v + r] *= side;
      }
    }
    auto step = [&](std::size_t v, double s, double* out) {
      if (surface) return surface->land(P + 3 * v, &target[3 * v], s, &facing[3 * v], reach[v], out);
      for (int r = 0; r < 3; ++r) out[r] = P[3 * v + r] + s * (target[3 * v + r] - P[3 * v + r]);
      return true;
    };
    // Steps are written into a copy, so every step reads the unchanged start-of-pass positions P.
    dmat moved = V;
    const std::size_t kept = guard.settle(P, moved.data(), moving, step);
    V = std::move(moved);
    // Nothing moved: every further pass would repeat this one.
    if (kept == moving.size()) return 0;
  }
  return 0;
}

int clear_verts(dmat& V, idmat& Q, idmat& FL)
{
  constexpr unsigned long NONE = tolv::mesh::INVALID_ID;
  const std::size_t n = V.size() / 3;
  std::vector<unsigned long> new_id(n, NONE);
  // Zero only marks a vertex as used. The next loop gives used vertices consecutive ids in old
  // order; for example, with four vertices and quads using 0, 2 and 3, the new ids are 0, NONE, 1,
  // 2.
  for (long i = 0; i < Q.size(); ++i) new_id[Q(i)] = 0;
  unsigned long used = 0;
  for (std::size_t v = 0; v < n; ++v)
    if (new_id[v] != NONE) new_id[v] = used++;

  dmat kept(3, static_cast<long>(used));
  for (std::size_t v = 0; v < n; ++v)
    if (new_id[v] != NONE)
      for (int r = 0; r < 3; ++r) kept(r, new_id[v]) = V(r, v);
  V = std::move(kept);
  for (long i = 0; i < Q.size(); ++i) Q(i) = new_id[Q(i)];

  std::vector<unsigned long> lines;
  for (long e = 0; e < FL.size() / 2; ++e) {
    const unsigned long x = FL(2 * e), y = FL(2 * e + 1);
    // An id at or beyond the old vertex count is dropped just like an unused vertex.
    const unsigned long nx = x < n ? new_id[x] : NONE, ny = y < n ? new_id[y] : NONE;
    if (nx != NONE && ny != NONE) lines.push_back(nx), lines.push_back(ny);
  }
  FL.resize(2, static_cast<long>(lines.size() / 2));
  for (std::size_t i = 0; i < lines.size(); ++i) FL(i) = lines[i];
  return 0;
}

}  // namespace morse
}  // namespace tolv
