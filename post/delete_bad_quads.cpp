/*
 * Simplifies quad meshes by collapsing quads along a diagonal. delete_bad_quads works on
 * positions: a quad whose opposite corners have five neighbours each and whose other diagonal is
 * under half its mean edge length is removed, and that diagonal's ends move to their midpoint and
 * merge. simplify_quad works on ids alone, repeating passes that collapse quads chosen by corner
 * degree until a pass collapses none. Both rebuild F from union-find representatives.
 */
#include "post/delete_bad_quads.hpp"

#include "mesh/mesh_types.hpp"
#include "mesh/union_find_set.hpp"

#include <cmath>
#include <iostream>
#include <utility>
#include <vector>

namespace tolv {
namespace morse {

namespace {

double distance(const dmat& V, std::size_t a, std::size_t b)
{
  double s = 0.0;
  for (int r = 0; r < 3; ++r) s += (V(r, b) - V(r, a)) * (V(r, b) - V(r, a));
  return std::sqrt(s);
}

bool distinct(const unsigned long r[4])
{
  for (int i = 0; i < 4; ++i)
    for (int j = i + 1; j < 4; ++j)
      if (r[i] == r[j]) return false;
  return true;
}

}  // namespace

int delete_bad_quads(const tolv::mesh::s_polygon_mesh<4, 'Q'>& mesh, dmat& V, idmat& F)
{
  const dmat& P = *mesh.verts;
  const idmat& faces = *mesh.faces;
  const std::size_t m = mesh.faces_num;
  std::vector<std::pair<std::size_t, std::size_t>> pairs;
  std::vector<char> deleted(m, 0);
  idmat ring;
  for (std::size_t f = 0; f < m; ++f) {
    std::size_t q[4], c[4];
    double mean = 0.0;
    for (int k = 0; k < 4; ++k) q[k] = faces(4 * f + k);
    for (int k = 0; k < 4; ++k) {
      mesh.vert_adj_verts(q[k], ring);
      c[k] = static_cast<std::size_t>(ring.size());
      mean += distance(P, q[k], q[(k + 1) % 4]);
    }
    mean *= 0.25;
    // With edges of length 1 the mean is 1, so a diagonal of 0.4 qualifies; each removed face
    // records exactly one pair, so pairs.size() equals the removed count.
    if (c[0] == 5 && c[2] == 5) {
      if (distance(P, q[1], q[3]) < 0.5 * mean) pairs.emplace_back(q[1], q[3]), deleted[f] = 1;
    } else if (c[1] == 5 && c[3] == 5) {
      if (distance(P, q[0], q[2]) < 0.5 * mean) pairs.emplace_back(q[0], q[2]), deleted[f] = 1;
    }
  }
  std::cout << "-- delete faces number: " << pairs.size() << std::endl;

  V = P;
  tolv::union_find_set sets(mesh.verts_num);
  for (const auto& [x, y] : pairs) {
    // Midpoints come from the untouched positions P, so a vertex in several pairs ends at the
    // midpoint of its last pair.
    for (int r = 0; r < 3; ++r) V(r, x) = V(r, y) = (P(r, x) + P(r, y)) * 0.5;
    sets.set_union(y, x);
  }
  F.resize(4, static_cast<long>(m - pairs.size()));
  for (std::size_t f = 0, j = 0; f < m; ++f) {
    if (deleted[f]) continue;
    for (int k = 0; k < 4; ++k) F(k, j) = sets.find(faces(4 * f + k));
    ++j;
  }
  return 0;
}

int simplify_quad(unsigned long n, const id_set& S, const id_set& B, idmat& F)
{
  const std::size_t m = F.size() / 4;
  std::vector<int> deg(n, 0);
  for (std::size_t i = 0; i < m; ++i) {
    unsigned long r[4];
    for (int k = 0; k < 4; ++k) r[k] = F(k, i), ++deg[r[k]];
    if (!distinct(r)) std::cerr << "-- [ ERROR ] there exists one quad with some same verts !!!" << std::endl;
  }
  // A boundary vertex gets two extra, so one lying in two quads reads 4, like a regular interior
  // vertex.
  for (unsigned long b : B) deg[b] += 2;
  tolv::union_find_set sets(n);
  std::vector<char> done(m, 0);

  // Merges the ends of diagonal (x, y), keeping a fixed end; false when both
  // ends are fixed.
  auto collapse = [&](unsigned long x, unsigned long y) {
    const bool fx = S.count(x) > 0, fy = S.count(y) > 0;
    if (fx && fy) return false;
    if (fx)
      sets.set_union(y, x);
    else
      sets.set_union(x, y);
    // Both roots take the merged degree, less 2 for the collapsed quad: two degree-3 corners give
    // 4.
    deg[x] = deg[y] = deg[x] + deg[y] - 2;
    return true;
  };

  for (;;) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < m; ++i) {
      if (done[i]) continue;
      unsigned long r[4];
      int irregular = 0;
      for (int k = 0; k < 4; ++k) r[k] = sets.find(F(k, i)), irregular += deg[r[k]] != 4;
      unsigned long x = r[0], y = r[2], w = r[1], z = r[3];
      // Prefers the diagonal with the smaller degree sum unless diagonal 0-2 holds a degree-2
      // vertex; degrees (5, 3, 5, 3) swap so the two degree-3 corners become x and y.
      if (deg[x] + deg[y] > deg[w] + deg[z] && deg[x] != 2 && deg[y] != 2) std::swap(x, w), std::swap(y, z);
      if (irregular > 2 || (deg[x] == 3 && deg[y] == 3) || deg[x] == 2 || deg[y] == 2) {
        // When both ends are fixed the quad waits for later passes without counting, so each
        // continuing pass marks at least one more quad done and the loop ends.
        if (!collapse(x, y)) continue;
        // w and z each lose the collapsed quad.
        --deg[w], --deg[z];
      } else if (deg[w] == 2 || deg[z] == 2) {
        if (!collapse(w, z)) continue;
        --deg[x], --deg[y];
      } else {
        continue;
      }
      done[i] = 1;
      ++count;
    }
    std::cout << "-- merge quads: " << count << std::endl;
    if (count == 0) break;
  }

  std::vector<unsigned long> kept;
  for (std::size_t i = 0; i < m; ++i) {
    if (done[i]) continue;
    unsigned long r[4];
    for (int k = 0; k < 4; ++k) r[k] = sets.find(F(k, i));
    if (distinct(r))
      kept.insert(kept.end(), r, r + 4);
    else
      std::cerr << "-- [ WARNING ] there exists one quad with some same verts !!!" << std::endl;
  }
  F.resize(4, static_cast<long>(kept.size() / 4));
  for (std::size_t i = 0; i < kept.size(); ++i) F(i) = kept[i];
  return 0;
}

}  // namespace morse
}  // namespace tolv
