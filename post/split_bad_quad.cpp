/*
 * Repairs quads that bend around a vertex on feature or boundary lines by re-splitting each one
 * together with a neighbour. repair_bad_bound_fl_quads builds the flagged edges in both
 * directions, the set of their vertices and a map from each directed quad side to its quad. It
 * then scans the quads once and hands a bent quad and its neighbour to split_bad_quad or
 * split_left_bad_quad. Both go through split_hexagon, which either flips the diagonal of the
 * hexagon the two quads form or, when the neighbour's far side is closed, adds two centroids and
 * makes four quads. All edits go to copies that are written back into F and V at the end.
 */
#include "post/split_bad_quad.hpp"

#include "mesh/mesh_types.hpp"

#include <array>
#include <cmath>
#include <iostream>
#include <unordered_set>

namespace {

// A boundary side of a quad to split shorter than this is degenerate.
constexpr double shortest_side = 1e-8;

}  // namespace

namespace tolv {
namespace morse {

namespace {

using quad = std::array<unsigned long, 4>;

// Quad q of the id list rotated to start at the first position holding p.
quad rotated(const std::vector<unsigned long>& ids, unsigned long q, unsigned long p)
{
  // The result keeps the quad's orientation: for ids (4,7,9,2) and p = 9 it is (9,2,4,7).
  int s = 0;
  while (s < 3 && ids[4 * q + s] != p) ++s;
  quad r;
  for (int k = 0; k < 4; ++k) r[k] = ids[4 * q + (s + k) % 4];
  return r;
}

void print_quad(const char* tag, const std::vector<unsigned long>& ids, unsigned long q)
{
  std::cout << tag << ids[4 * q] << ", " << ids[4 * q + 1] << ", " << ids[4 * q + 2] << ", " << ids[4 * q + 3]
            << std::endl;
}

void set_quad(std::vector<unsigned long>& ids, unsigned long q, const quad& value)
{
  for (int k = 0; k < 4; ++k) ids[4 * q + k] = value[k];
}

// Side B1-B2 of the neighbour is closed when it lies on the boundary or on a
// feature/boundary edge.
bool closed_side(const edge_set& edges, const side_quad_map& sides, const quad& b)
{
  // A neighbour across B1-B2 would own the directed side (B2, B1), so when none does the side is
  // on the boundary. edges holds both directions, so the order of the lookup pair does not matter.
  return !sides.count({b[2], b[1]}) || edges.count({b[1], b[2]});
}

// Re-splits quads k and nb into adjust_k and adjust_nb with the adjust lines.
void adjust(std::vector<unsigned long>& ids, unsigned long k, unsigned long nb, const quad& adjust_k,
            const quad& adjust_nb)
{
  print_quad(" fa: ", ids, k);
  set_quad(ids, k, adjust_k);
  print_quad(" fa: ", ids, k);
  print_quad(" fb: ", ids, nb);
  set_quad(ids, nb, adjust_nb);
  print_quad(" fb: ", ids, nb);
  std::cout << "-- adjust one edge." << std::endl;
}

// Appends the centroid of the vertices a, b, c; returns its id.
unsigned long add_centroid(std::vector<double>& coords, unsigned long a, unsigned long b, unsigned long c)
{
  // The new id is the vertex count before the append.
  const unsigned long w = coords.size() / 3;
  for (int r = 0; r < 3; ++r) coords.push_back((coords[3 * a + r] + coords[3 * b + r] + coords[3 * c + r]) / 3.0);
  return w;
}

double length(const dmat& V, unsigned long a, unsigned long b)
{
  double s = 0.0;
  for (int r = 0; r < 3; ++r) s += (V(r, a) - V(r, b)) * (V(r, a) - V(r, b));
  return std::sqrt(s);
}

// The two splits of the hexagon A0 A1 A2 A3=B1 B2 B3 (A0 = B0 = p): along the
// diagonal A2-B3 (right) or A1-B2 (left) when B1-B2 is open, else into four
// quads around two appended centroids.
void split_hexagon(const edge_set& edges, const side_quad_map& sides, std::vector<double>& coords,
                   std::vector<unsigned long>& ids, unsigned long k, unsigned long nb, unsigned long p, bool left)
{
  // With the side the callers pass, rotating both quads to start at p makes A3 = B1, the other end
  // of their shared side.
  const quad A = rotated(ids, k, p), B = rotated(ids, nb, p);
  // Right, for k = (a,b,c,d) and neighbour (d,c,x,y) across c-d: A = (d,a,b,c) and B = (d,c,x,y).
  // k becomes (d,a,b,y) and nb becomes (b,c,x,y), so b gains the inner edge b-y.
  if (!closed_side(edges, sides, B)) {
    // Left, for k = (a,b,c,d) and neighbour (a,d,x,y) across d-a: k becomes (a,b,x,y) and nb
    // becomes (b,c,d,x), so b gains the inner edge b-x.
    if (left)
      adjust(ids, k, nb, {A[0], A[1], B[2], B[3]}, {A[1], A[2], A[3], B[2]});
    else
      adjust(ids, k, nb, {A[0], A[1], A[2], B[3]}, {A[2], B[1], B[2], B[3]});
    return;
  }
  // When B1-B2 is closed, both quads are rewritten in place around the centroids w (of three
  // corners of A) and w1 (of three corners of B).
  const unsigned long w = add_centroid(coords, A[0], left ? A[2] : A[1], A[3]);
  const unsigned long w1 = add_centroid(coords, A[0], B[1], left ? B[3] : B[2]);
  if (left) {
    set_quad(ids, k, {A[1], A[2], A[3], w});
    set_quad(ids, nb, {B[0], w1, B[2], B[3]});
    // The eight appended ids are two more quads, placed after all existing ones.
    ids.insert(ids.end(), {A[0], A[1], w, w1, w, A[3], B[2], w1});
  } else {
    set_quad(ids, k, {A[0], A[1], A[2], w});
    set_quad(ids, nb, {w1, B[1], B[2], B[3]});
    ids.insert(ids.end(), {w, A[2], A[3], w1, w, w1, B[3], A[0]});
  }
}

}  // namespace

int split_bad_quad(const edge_set& edges, const side_quad_map& sides, std::vector<double>& coords,
                   std::vector<unsigned long>& ids, unsigned long k, unsigned long nb,
                   const std::pair<unsigned long, unsigned long>& side)
{
  split_hexagon(edges, sides, coords, ids, k, nb, side.first, false);
  return 0;
}

int split_left_bad_quad(const edge_set& edges, const side_quad_map& sides, std::vector<double>& coords,
                        std::vector<unsigned long>& ids, unsigned long k, unsigned long nb,
                        const std::pair<unsigned long, unsigned long>& side)
{
  split_hexagon(edges, sides, coords, ids, k, nb, side.first, true);
  return 0;
}

int repair_bad_bound_fl_quads(const idmat& FL, const idmat& B, dmat& V, idmat& F)
{
  edge_set edges;
  std::unordered_set<unsigned long> fixed;
  // Both directions of every feature and boundary edge are stored, so a side matches whichever way
  // a quad runs it.
  for (const idmat* M : {&FL, &B})
    for (long e = 0; e < M->size() / 2; ++e) {
      const unsigned long x = (*M)(2 * e), y = (*M)(2 * e + 1);
      edges.insert({x, y});
      edges.insert({y, x});
      fixed.insert(x);
      fixed.insert(y);
    }
  const std::size_t m = F.size() / 4;
  side_quad_map sides;
  for (std::size_t q = 0; q < m; ++q)
    for (int k = 0; k < 4; ++k)
      if (!sides.emplace(std::make_pair(F(k, q), F((k + 1) % 4, q)), q).second) {
        std::cerr << "-- [ ERROR ] The quad mesh is not manifold !!!" << std::endl;
        return split_bad_quad_code::not_manifold;
      }
  std::vector<unsigned long> ids(F.begin(), F.end());
  std::vector<double> coords(V.begin(), V.end());
  // done marks quads already used in a re-split, and such a quad is skipped as a starting quad.
  // Quads appended by a split are never visited.
  std::vector<char> done(m, 0);

  for (std::size_t q = 0; q < m; ++q) {
    if (done[q]) continue;
    unsigned long v[4];
    for (int k = 0; k < 4; ++k) v[k] = F(k, q);
    int side_pos[4], corner_pos[4], nsides = 0, ncorners = 0;
    for (int j = 0; j < 4; ++j) {
      if (edges.count({v[j], v[(j + 1) % 4]})) side_pos[nsides++] = j;
      if (fixed.count(v[j])) corner_pos[ncorners++] = j;
    }
    if (ncorners == 2) {
      if (corner_pos[1] - corner_pos[0] == 2)
        std::cout << "-- Find one face with two feature/boundary vertices, "
                  << " the two vertices may need to be merged." << std::endl;
    } else if (ncorners == 3 && nsides == 2) {
      int e0 = side_pos[0], e1 = side_pos[1];
      // Sides at 0 and 3 are swapped so that e0 = 3, e1 = 0 passes the adjacency test, wrapping
      // round the quad.
      if (e0 == 0 && e1 == 3) std::swap(e0, e1);
      if (e1 != (e0 + 1) % 4) {
        std::cerr << "-- [ ERROR ] The error can not be happened!!! GO TO DEBUG NOW !!!" << e0 << ", " << e1
                  << std::endl;
        return split_bad_quad_code::sides_apart;
      }
      // b is the corner between the flagged sides a-b and b-c, and d is the free corner.
      const unsigned long a = v[e0], b = v[(e0 + 1) % 4], c = v[(e0 + 2) % 4], d = v[(e0 + 3) % 4];
      const double ab = length(V, a, b), cb = length(V, c, b);
      if (ab < shortest_side || cb < shortest_side) {
        std::cerr << "-- [ ERROR ] very short boundary edge!" << a << ", " << b << ", " << c << std::endl;
        return split_bad_quad_code::short_side;
      }
      double dot = 0.0;
      for (int r = 0; r < 3; ++r) dot += (V(r, a) - V(r, b)) * (V(r, c) - V(r, b));
      // After the division, dot is the cosine of the angle at b. Only corners with a cosine of at
      // most -0.9 go on; a straight corner gives -1.
      dot /= ab * cb;
      std::cout << " dot d: " << dot << std::endl;
      if (dot > -0.9) continue;
      // The neighbour across c-d is tried first, then the one across d-a. A side that is itself
      // flagged is never split across.
      const auto right = sides.find({d, c}), left = sides.find({a, d});
      if (right != sides.end() && !edges.count({c, d})) {
        split_bad_quad(edges, sides, coords, ids, q, right->second, {d, c});
        done[right->second] = done[q] = 1;
      } else if (left != sides.end() && !edges.count({a, d})) {
        split_left_bad_quad(edges, sides, coords, ids, q, left->second, {a, d});
        done[left->second] = done[q] = 1;
      }
    } else if (ncorners == 4 && nsides != 2 && nsides != 4) {
      int j = 0;
      // side_pos is ascending, so j ends at the lowest unflagged side: sides {0,2,3} give j = 1,
      // and no sides give j = 0.
      for (int s = 0; s < nsides && side_pos[s] == j; ++s) ++j;
      const auto across = sides.find({v[(j + 1) % 4], v[j]});
      if (across != sides.end()) {
        std::cout << "-- fix one bad quad: bf_vid 4 bf verts." << std::endl;
        split_bad_quad(edges, sides, coords, ids, q, across->second, {v[(j + 1) % 4], v[j]});
        done[across->second] = done[q] = 1;
      }
    }
  }

  // ids and coords may have grown, so F and V are resized and refilled in the order they were
  // copied from.
  F.resize(4, static_cast<long>(ids.size() / 4));
  for (std::size_t i = 0; i < ids.size(); ++i) F(i) = ids[i];
  V.resize(3, static_cast<long>(coords.size() / 3));
  for (std::size_t i = 0; i < coords.size(); ++i) V(i) = coords[i];
  return 0;
}

}  // namespace morse
}  // namespace tolv
