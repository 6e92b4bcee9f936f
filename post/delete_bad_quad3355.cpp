/*
 * Removes quads by merging vertex ids through a union-find while positions stay put.
 * delete_bad_quad3355 collapses quads whose corner valences alternate 3 and more than 4, judged on
 * valences counted once before any merge. delete_fl_2degree_quads merges valence-two feature
 * vertices, or flat boundary ends, into their feature neighbours. Each function first decides all
 * merges, then rewrites every surviving quad with representatives.
 */
#include "post/delete_bad_quad3355.hpp"

#include "mesh/mesh_types.hpp"
#include "mesh/surface_mesh_tolv.hpp"
#include "mesh/union_find_set.hpp"
#include "post/quad_angle.hpp"

#include <iostream>
#include <vector>

namespace tolv {
namespace morse {

namespace {

// Counts the quads that use each vertex; every id in F must be below n.
std::vector<std::size_t> valences(const idmat& F, std::size_t n)
{
  std::vector<std::size_t> valence(n, 0);
  for (long i = 0; i < F.size(); ++i) ++valence[F(i)];
  return valence;
}

}  // namespace

int delete_bad_quad3355(const id_set& fixed, unsigned long n, idmat& F)
{
  const std::size_t m = F.size() / 4;
  const std::vector<std::size_t> d = valences(F, n);
  tolv::union_find_set sets(n);
  std::vector<char> deleted(m, 0);
  std::size_t count = 0;
  for (std::size_t q = 0; q < m; ++q) {
    unsigned long r[4];
    std::size_t v[4];
    // r holds current representatives for the fixed test and the union, while v holds the input
    // valences of the original ids, which are never updated as merges happen.
    for (int k = 0; k < 4; ++k) r[k] = sets.find(F(k, q)), v[k] = d[F(k, q)];
    // k = 0 tests diagonal 0-2 against corners 1 and 3, and k = 1 tests diagonal 1-3 against
    // corners 2 and 0; valences (5, 3, 6, 3) fail at k = 0 and merge corners 1 and 3 at k = 1.
    for (int k = 0; k < 2; ++k) {
      if (v[k] == 3 && v[k + 2] == 3 && v[k + 1] > 4 && v[(k + 3) % 4] > 4 && !fixed.count(r[k]) &&
          !fixed.count(r[k + 2])) {
        sets.set_union(r[k], r[k + 2]);
        deleted[q] = 1;
        ++count;
        break;
      }
    }
  }
  std::cout << "-- del 3355 bad quad number: " << count << std::endl;

  idmat out(4, static_cast<long>(m - count));
  for (std::size_t q = 0, j = 0; q < m; ++q) {
    if (deleted[q]) continue;
    for (int k = 0; k < 4; ++k) out(k, j) = sets.find(F(k, q));
    ++j;
  }
  F = std::move(out);
  return 0;
}

int delete_fl_2degree_quads(const edge_set& edges, const idmat& B, const dmat& V, idmat& F, idmat& FL)
{
  const std::size_t n = V.size() / 3, m = F.size() / 4;
  std::vector<char> on_boundary(n, 0);
  for (long i = 0; i < B.size(); ++i) on_boundary[B(i)] = 1;
  std::vector<std::vector<unsigned long>> adjacent(n);
  for (const auto& e : edges) {
    adjacent[e.first].push_back(e.second);
    adjacent[e.second].push_back(e.first);
  }
  const std::vector<std::size_t> valence = valences(F, n);
  // The quad of every vertex used once (the last quad that uses it).
  std::vector<std::size_t> quad_of(n, tolv::mesh::INVALID_ID);
  for (std::size_t q = 0; q < m; ++q)
    for (int k = 0; k < 4; ++k) quad_of[F(k, q)] = q;

  tolv::union_find_set sets(n);
  dmat normal;
  idmat corners(4, 1);
  // Feature vertices in ascending order.
  for (unsigned long a = 0; a < n; ++a) {
    const auto& list = adjacent[a];
    if (list.empty() || list.size() > 2) continue;
    if (on_boundary[a]) {
      // A boundary end with a single neighbour has no second side to merge.
      if (valence[a] != 1 || list.size() != 2) continue;
      const std::size_t e = quad_of[a];
      int p = -1;
      for (int k = 0; k < 4; ++k) {
        corners(k) = F(k, e);
        if (corners(k) == a) p = k;
      }
      if (p < 0) {
        std::cerr << "-- [ ERROR ] this should not happen." << std::endl;
        // F and FL are still untouched here, since all rewriting happens after this loop.
        return delete_fl_quads_code::corner_not_found;
      }
      cal_quad_normal(V, corners, normal);
      if (two_edges_angle_with_norm(V, normal, corners((p + 3) % 4), a, corners((p + 1) % 4)) < 160.0) continue;
      if (valence[list[0]] != 2 || valence[list[1]] != 2) continue;
    } else {
      if (valence[a] != 2 || list.size() != 2) continue;
      if (valence[list[0]] != 4 || valence[list[1]] != 4) continue;
    }
    const unsigned long s1 = list[0], s2 = list[1];
    const std::size_t L1 = adjacent[s1].size(), L2 = adjacent[s2].size();
    // Two plain line neighbours both join a; with exactly one junction (more than two feature
    // edges) the line neighbour joins the junction; two junctions merge nothing.
    if (L1 == 2 && L2 == 2) {
      sets.set_union(s1, a);
      sets.set_union(s2, a);
    } else if (L1 > 2 && L2 == 2) {
      sets.set_union(s2, s1);
    } else if (L2 > 2 && L1 == 2) {
      sets.set_union(s1, s2);
    }
  }

  // Quads with a repeated representative have collapsed and are dropped; survivors are written
  // back four ids per quad.
  std::vector<unsigned long> kept;
  for (std::size_t q = 0; q < m; ++q) {
    unsigned long r[4];
    for (int k = 0; k < 4; ++k) r[k] = sets.find(F(k, q));
    bool distinct = true;
    for (int i = 0; i < 4; ++i)
      for (int j = i + 1; j < 4; ++j) distinct = distinct && r[i] != r[j];
    if (distinct) kept.insert(kept.end(), r, r + 4);
  }
  F.resize(4, static_cast<long>(kept.size() / 4));
  for (std::size_t i = 0; i < kept.size(); ++i) F(i) = kept[i];

  std::vector<unsigned long> lines;
  // Feature edges whose two ends now share a representative are dropped.
  for (long e = 0; e < FL.size() / 2; ++e) {
    const unsigned long x = sets.find(FL(2 * e)), y = sets.find(FL(2 * e + 1));
    if (x != y) lines.push_back(x), lines.push_back(y);
  }
  FL.resize(2, static_cast<long>(lines.size() / 2));
  for (std::size_t i = 0; i < lines.size(); ++i) FL(i) = lines[i];
  return 0;
}

}  // namespace morse
}  // namespace tolv
