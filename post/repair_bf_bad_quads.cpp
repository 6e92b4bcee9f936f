#include "post/repair_bf_bad_quads.hpp"

#include "mesh/mesh_types.hpp"
#include "mesh/surface_mesh_tolv.hpp"
#include "post/quad_angle.hpp"

#include <array>
#include <cmath>
#include <iostream>
#include <map>
#include <vector>

namespace tolv {
namespace morse {

namespace {

using vpair = std::pair<unsigned long, unsigned long>;
// Edge -> (first quad, second quad); first is NONE once a third quad shows up.
using edge_map = std::map<vpair, std::pair<std::size_t, std::size_t>>;

constexpr std::size_t NONE = tolv::mesh::INVALID_ID;
constexpr double FLAT_CORNER_DEGREES = 160.0;

vpair key(unsigned long u, unsigned long v) { return u < v ? vpair(u, v) : vpair(v, u); }

double distance(const dmat& V, unsigned long u, unsigned long v)
{
  double s = 0;
  for (int r = 0; r < 3; ++r) s += (V(r, u) - V(r, v)) * (V(r, u) - V(r, v));
  return std::sqrt(s);
}

// The quad across an edge of quad k: NONE for a boundary or non-manifold edge.
std::size_t other_quad(const std::pair<std::size_t, std::size_t>& e, std::size_t k)
{
  if (e.first == NONE) return NONE;
  const std::size_t q = e.first == k ? e.second : e.first;
  return q == k ? NONE : q;
}

int find_corner(const idmat& F, std::size_t q, unsigned long v)
{
  for (int p = 0; p < 4; ++p)
    if (F(p, q) == v) return p;
  return -1;
}

// Replaces quad from by quad to in the entry of edge (u, v).
bool patch(edge_map& map, unsigned long u, unsigned long v, std::size_t from, std::size_t to)
{
  auto it = map.find(key(u, v));
  if (it == map.end()) return false;
  if (it->second.first == from)
    it->second.first = to;
  else if (it->second.second == from)
    it->second.second = to;
  return true;
}

// Every quad side's edge with the quads on it.
edge_map quad_edges(const idmat& F)
{
  const std::size_t m = F.size() / 4;
  edge_map map;
  for (std::size_t j = 0; j < m; ++j)
    for (int k = 0; k < 4; ++k) {
      auto it = map.emplace(key(F(k, j), F((k + 1) % 4, j)), std::make_pair(j, NONE));
      if (it.second) continue;
      auto& e = it.first->second;
      if (e.second == NONE && e.first != NONE)
        e.second = j;
      else
        e.first = NONE;
    }
  return map;
}

// The neighbour nq across side (u, w) of quad k, read from its corner
// `from` as (from, ., opposite, before); nq NONE without one. 1 when the
// side is missing, 2 when the corner is (after an error line).
int neighbour_across(const edge_map& map, const idmat& F, std::size_t k, unsigned long u, unsigned long w,
                     unsigned long from, const char* side, std::size_t& nq, unsigned long& opposite,
                     unsigned long& before)
{
  const auto entry = map.find(key(u, w));
  if (entry == map.end()) {
    std::cerr << "-- [ ERROR ] can not find the " << side << " corresponding edges." << std::endl;
    return repair_bf_code::missing_side;
  }
  nq = other_quad(entry->second, k);
  if (nq == NONE) return 0;
  const int p = find_corner(F, nq, from);
  if (p < 0) {
    std::cerr << "-- [ ERROR ] can not happen!" << std::endl;
    return repair_bf_code::missing_corner;
  }
  opposite = F((p + 2) % 4, nq);
  before = F((p + 3) % 4, nq);
  return 0;
}

// The sides of quad k on feature or boundary edges between fixed vertices;
// returns how many.
int flagged_sides(const idmat& F, std::size_t k, const id_set& fixed, const edge_set& edges,
                  std::array<unsigned long, 4>& q, std::array<bool, 4>& flagged)
{
  int flagged_num = 0;
  for (int l = 0; l < 4; ++l) q[l] = F(l, k);
  for (int l = 0; l < 4; ++l) {
    const unsigned long u = q[l], v = q[(l + 1) % 4];
    flagged[l] = fixed.count(u) != 0 && fixed.count(v) != 0 && edges.count(key(u, v)) != 0;
    flagged_num += flagged[l];
  }
  return flagged_num;
}

}  // namespace

int repair_bf_bad_quads(edge_set edges, const id_set& fixed, const dmat& V, idmat& F)
{
  const std::size_t m = F.size() / 4;
  edge_map map = quad_edges(F);

  auto in_fixed = [&](unsigned long v) { return fixed.count(v) != 0; };
  auto in_edges = [&](unsigned long u, unsigned long v) { return edges.count(key(u, v)) != 0; };
  auto straight = [&](unsigned long x, unsigned long y, unsigned long z) {
    return two_edges_angle(V, x, y, z) <= ANGLE_COS_THRES;
  };

  std::vector<char> done(m, 0);
  dmat normal;
  idmat corners(4, 1);
  for (std::size_t k = 0; k < m; ++k) {
    if (done[k]) continue;
    std::array<unsigned long, 4> q;
    std::array<bool, 4> flagged;
    if (flagged_sides(F, k, fixed, edges, q, flagged) < 2) continue;

    for (int i = 0; i < 4; ++i) {
      if (!flagged[i] || !flagged[(i + 1) % 4]) continue;
      const unsigned long a = q[i], b = q[(i + 1) % 4], c = q[(i + 2) % 4], d = q[(i + 3) % 4];
      for (int l = 0; l < 4; ++l) corners(l) = q[l];
      cal_quad_normal(V, corners, normal);
      if (two_edges_angle_with_norm(V, normal, a, b, c) < FLAT_CORNER_DEGREES) continue;

      // Left: (a, d, Lo, La) across d-a; right: (d, c, Ro, Rd) across c-d.
      std::size_t nl = NONE, nr = NONE;
      unsigned long La = 0, Lo = 0, Ro = 0, Rd = 0;
      if (const int missing = neighbour_across(map, F, k, d, a, a, "left", nl, Lo, La)) {
        if (missing == repair_bf_code::missing_corner) return repair_bf_code::lookup;
        std::cerr << "             edge: " << key(d, a).first << ", " << key(d, a).second << " in quad: " << k << " . "
                  << std::endl;
        return repair_bf_code::lookup;
      }
      if (neighbour_across(map, F, k, c, d, d, "right", nr, Ro, Rd)) return repair_bf_code::lookup;
      if (nl == NONE && nr == NONE) continue;

      // A flip must not leave a flat corner on a feature line or the boundary.
      const bool left_ok = nl != NONE && !done[nl] && !in_edges(d, a) && !(in_fixed(La) && straight(La, a, b)) &&
                           !(in_fixed(d) && in_fixed(Lo) && straight(Lo, d, c));
      const bool right_ok = nr != NONE && !done[nr] && !in_edges(c, d) && !(in_fixed(Ro) && straight(b, c, Ro)) &&
                            !(in_fixed(d) && in_fixed(Rd) && straight(a, d, Rd));
      if (!left_ok && !right_ok) continue;
      const bool left = left_ok && (!right_ok || distance(V, a, d) > distance(V, c, d));

      std::size_t other;
      bool patched;
      if (left) {
        const unsigned long nk[4] = {b, c, d, Lo}, nn[4] = {a, b, Lo, La};
        for (int l = 0; l < 4; ++l) F(l, k) = nk[l], F(l, nl) = nn[l];
        other = nl;
        patched = patch(map, a, b, k, nl) && patch(map, d, Lo, nl, k);
      } else {
        const unsigned long nk[4] = {a, b, Rd, d}, nn[4] = {b, c, Ro, Rd};
        for (int l = 0; l < 4; ++l) F(l, k) = nk[l], F(l, nr) = nn[l];
        other = nr;
        patched = patch(map, b, c, k, nr) && patch(map, d, Rd, nr, k);
      }
      done[k] = done[other] = 1;
      if (!patched) {
        std::cerr << "-- [ ERROR ] can not happen." << std::endl;
        return repair_bf_code::lookup;
      }
      break;
    }
  }
  return 0;
}

}  // namespace morse
}  // namespace tolv
