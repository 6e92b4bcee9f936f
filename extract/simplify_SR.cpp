/*
 * Coarsens the singular-region triangle mesh in the frame field's metric and moves the region's
 * data onto the result. cal_half_edges_duv measures each edge in frame coordinates. simplify_mesh
 * marks boundary vertices fixed, collapses short edges through a union-find whose roots stand for
 * merged vertices, drops the triangles the collapses spoil, and renumbers the surviving roots.
 * simplify_SR then carries parents, frame columns, scalars, pair lists and path ends over to the
 * new numbering. Positions live in pos by old vertex id and are read through find.
 */
#include "extract/simplify_SR.hpp"

#include "geometry/planar_tests.hpp"
#include "mesh/mesh_types.hpp"
#include "mesh/mesh_writer_tolv.hpp"
#include "mesh/union_find_set.hpp"
#include "platform/pelmora/options.hpp"
#include "matrix/tolerances.hpp"

#include <cmath>
#include <iostream>
#include <queue>
#include <set>
#include <tuple>

namespace tolv {
namespace morse {

namespace {

// Marks an old vertex in vert_map whose root kept no triangle, so it has no new id.
constexpr size_t NONE = static_cast<size_t>(-1);

// Both triangles of an edge meet it in opposite directions, so ordering the ends gives them one
// key: sides (7,3) and (3,7) both give (3,7).
std::pair<size_t, size_t> edge_key(size_t a, size_t b) { return a < b ? std::make_pair(a, b) : std::make_pair(b, a); }

// Keeps only the columns of M named by kept, in that order.
void keep_columns(dmat& M, const std::vector<size_t>& kept)
{
  // An empty matrix stays as it is rather than being indexed by kept.
  if (M.size() == 0) return;
  const long rows = M.rows();
  dmat out(rows, static_cast<long>(kept.size()));
  for (size_t i = 0; i < kept.size(); ++i)
    for (long r = 0; r < rows; ++r) out(r, static_cast<long>(i)) = M(r, static_cast<long>(kept[i]));
  M = std::move(out);
}

// The roots of triangle i's corners; false when two coincide.
bool triangle_roots(const std::vector<size_t>& F, tolv::union_find_set& sets, size_t i, size_t r[3])
{
  for (int j = 0; j < 3; ++j) r[j] = sets.find(F[3 * i + j]);
  // Coinciding roots mean collapses have shrunk the triangle to a segment or a point.
  return r[0] != r[1] && r[1] != r[2] && r[0] != r[2];
}

// Collapses the edges shorter than threshold, shortest first: a free end
// joins the other (both free: at their midpoint), an edge with both ends
// fixed stays. pos holds the roots' positions.
void collapse_short_edges(const edge_length_map& lengths, double threshold, const std::unordered_set<size_t>& fixed,
                          tolv::union_find_set& sets, std::vector<double>& pos)
{
  using entry = std::tuple<double, size_t, size_t>;
  // With greater-than as the ordering, the priority queue yields the smallest length first: of
  // edges 0.1 and 0.2, both under 0.25, the 0.1 edge collapses first.
  auto longer = [](const entry& x, const entry& y) { return std::get<0>(x) > std::get<0>(y); };
  std::priority_queue<entry, std::vector<entry>, decltype(longer)> heap(longer);
  // The lengths are those of the original edges and are never updated after a collapse, so the
  // order is set up front.
  for (const auto& [e, length] : lengths)
    if (length < threshold) heap.emplace(length, e.first, e.second);

  auto move_to = [&](size_t ra, size_t rb, const double* p) {
    for (int k = 0; k < 3; ++k) pos[3 * ra + k] = pos[3 * rb + k] = p[k];
  };
  for (; !heap.empty(); heap.pop()) {
    // Entries name original ids, and their current roots are what merge; ends that already share a
    // root were joined by earlier collapses.
    const size_t ra = sets.find(std::get<1>(heap.top())), rb = sets.find(std::get<2>(heap.top()));
    if (ra == rb) continue;
    const bool fa = fixed.count(ra) > 0, fb = fixed.count(rb) > 0;
    double p[3];
    if (!fa) {
      sets.set_union(ra, rb);
      // A free end joining a fixed one takes the fixed position: free (0,0,0) and fixed (1,0,0)
      // give (1,0,0), while two free ends give (0.5,0,0).
      for (int k = 0; k < 3; ++k) p[k] = fb ? pos[3 * rb + k] : 0.5 * (pos[3 * ra + k] + pos[3 * rb + k]);
    } else if (!fb) {
      sets.set_union(rb, ra);
      for (int k = 0; k < 3; ++k) p[k] = pos[3 * ra + k];
    } else {
      continue;
    }
    // Writing both slots keeps the merged position right whichever of ra and rb the set keeps as
    // its root.
    move_to(ra, rb, p);
  }
}

// The triangles removed after the collapse: those with coinciding corners,
// and, until nothing changes, a triangle with a free corner of two
// triangles, whose corner then joins its next one.
std::vector<char> remove_bad_triangles(const std::vector<size_t>& F, const std::unordered_set<size_t>& fixed,
                                       tolv::union_find_set& sets, std::vector<double>& pos)
{
  const size_t nv = pos.size() / 3, nf = F.size() / 3;
  // count holds how many non-degenerate triangles use each root.
  std::vector<int> count(nv, 0);
  std::vector<char> removed(nf, 0);
  size_t r[3];
  for (size_t i = 0; i < nf; ++i) {
    if (triangle_roots(F, sets, i, r))
      for (int j = 0; j < 3; ++j) ++count[r[j]];
    else
      removed[i] = 1;
  }
  // Repeats because each merge below can spoil more triangles or leave another free vertex with
  // two triangles.
  for (bool changed = true; changed;) {
    changed = false;
    for (size_t i = 0; i < nf; ++i) {
      if (removed[i]) continue;
      if (!triangle_roots(F, sets, i, r)) {
        removed[i] = 1;
        changed = true;
        continue;
      }
      int j = -1;
      for (int k = 0; k < 3; ++k)
        if (count[r[k]] == 2 && !fixed.count(r[k])) j = k;
      if (j < 0) continue;
      const size_t u = r[j], w = r[(j + 1) % 3], x = r[(j + 2) % 3];
      // Merging u onto w flattens this triangle. Subtracting two from w and x counts both
      // triangles at u as leaving them, which holds when the other triangle at u has the same two
      // other corners; that triangle is then caught as degenerate.
      sets.set_union(u, w);
      for (int k = 0; k < 3; ++k) pos[3 * u + k] = pos[3 * w + k];
      count[w] -= 2;
      count[x] -= 2;
      removed[i] = 1;
      changed = true;
    }
  }
  return removed;
}

}  // namespace

int cal_half_edges_duv(const std::vector<double>& V, const std::vector<size_t>& F, const dmat& local_frames,
                       const dmat& frames, edge_length_map& lengths)
{
  std::set<std::pair<size_t, size_t>> unfitted;
  dmat P(2, 2);
  for (size_t i = 0; i < F.size() / 3; ++i) {
    const long c = static_cast<long>(i);
    for (int r = 0; r < 2; ++r)
      for (int s = 0; s < 2; ++s) {
        double dot = 0.0;
        // P(r, s) is the dot product of local direction r and frame direction s, so P is L^T G.
        for (int k = 0; k < 3; ++k) dot += local_frames(3 * r + k, c) * frames(3 * s + k, c);
        P(r, s) = dot;
      }
    // P is inverted in place, so from here on it holds (L^T G)^-1.
    const bool invertible = matrix_2x2_inv(P, tolv::round_off_tolerance) == 0;
    for (int j = 0; j < 3; ++j) {
      const size_t a = F[3 * i + j], b = F[3 * i + (j + 1) % 3];
      const auto key = edge_key(a, b);
      if (!invertible) {
        // Once a triangle cannot be inverted, its edges lose any length an earlier triangle
        // stored, and later triangles skip them.
        unfitted.insert(key);
        lengths.erase(key);
        continue;
      }
      if (unfitted.count(key)) continue;
      double e[3], le[2];
      // The edge runs from the key's second end to its first, whatever the winding; only its
      // length is kept, so the sign does not matter.
      for (int k = 0; k < 3; ++k) e[k] = V[3 * key.first + k] - V[3 * key.second + k];
      for (int r = 0; r < 2; ++r)
        le[r] = local_frames(3 * r, c) * e[0] + local_frames(3 * r + 1, c) * e[1] + local_frames(3 * r + 2, c) * e[2];
      const double x = P(0, 0) * le[0] + P(0, 1) * le[1], y = P(1, 0) * le[0] + P(1, 1) * le[1];
      const double length = std::sqrt(x * x + y * y);
      const auto [it, fresh] = lengths.emplace(key, length);
      // A second triangle averages in, so 0.2 and 0.3 give 0.25.
      if (!fresh) it->second = 0.5 * (it->second + length);
    }
  }
  return 0;
}

int simplify_mesh(const boost::property_tree::ptree& pt, const std::vector<double>& V, const std::vector<size_t>& F,
                  const edge_length_map& lengths, std::unordered_set<size_t>& fixed, std::vector<double>& new_V,
                  double threshold, std::vector<size_t>& new_F, std::vector<size_t>& vert_map,
                  std::vector<size_t>& kept)
{
  const std::string out_name = pelmora::option_string(pt, "out_quad") + "_SR_simp.obj";
  const size_t nv = V.size() / 3, nf = F.size() / 3;

  // Ends of edges with a single triangle lie on the region's boundary.
  std::map<std::pair<size_t, size_t>, int> edge_faces;
  // Index i - i % 3 + (i + 1) % 3 is the next corner of the same triangle: i = 5 gives 3, the side
  // from corner 2 back to corner 0 of triangle 1.
  for (size_t i = 0; i < 3 * nf; ++i) ++edge_faces[edge_key(F[i], F[i - i % 3 + (i + 1) % 3])];
  for (const auto& [e, count] : edge_faces)
    if (count == 1) fixed.insert(e.first), fixed.insert(e.second);

  tolv::union_find_set sets(nv);
  std::vector<double> pos = V;
  collapse_short_edges(lengths, threshold, fixed, sets, pos);
  std::cout << "-- remove some bad triangles after simplification..." << std::endl;
  const std::vector<char> removed = remove_bad_triangles(F, fixed, sets, pos);

  new_F.clear();
  kept.clear();
  size_t r[3];
  for (size_t i = 0; i < nf; ++i) {
    if (removed[i]) continue;
    if (!triangle_roots(F, sets, i, r)) {
      std::cerr << "-- [ WARNING ] when simplify SR, there exists one bad triangle after clean." << std::endl;
      continue;
    }
    // new_F holds roots, still old ids, until the renumbering at the end.
    new_F.insert(new_F.end(), r, r + 3);
    kept.push_back(i);
  }
  std::cout << "-- new SR faces: " << kept.size() << std::endl;

  std::unordered_map<size_t, size_t> new_id;
  for (size_t v : new_F) new_id.emplace(v, 0);
  new_V.assign(3 * new_id.size(), 0.0);
  size_t next = 0;
  // New ids follow the hash map's iteration order, not the order of the old ids.
  for (auto& [root, id] : new_id) {
    id = next++;
    for (int k = 0; k < 3; ++k) new_V[3 * id + k] = pos[3 * root + k];
  }

  {
    // The debugging mesh uses all nv old positions and faces of old root ids, so it is written
    // before new_F is renumbered.
    dmat WV(3, static_cast<long>(nv));
    for (size_t i = 0; i < pos.size(); ++i) WV(static_cast<long>(i)) = pos[i];
    pelmora::matrix::matrix<unsigned long> WF(3, static_cast<long>(kept.size()));
    for (size_t i = 0; i < new_F.size(); ++i) WF(static_cast<long>(i)) = new_F[i];
    if (tolv::io::mesh_writer::write(out_name, WV, WF, 3) != 0) return simplify_code::write_mesh;
  }

  vert_map.assign(nv, NONE);
  for (size_t v = 0; v < nv; ++v) {
    const size_t root = sets.find(v);
    const auto it = new_id.find(root);
    if (it == new_id.end())
      std::cerr << "-- [ WARNING ] can not find the corresponding vert in map. STRANGE! " << v << " " << root
                << std::endl;
    else
      vert_map[v] = it->second;
  }
  for (size_t& v : new_F) v = vert_map[v];
  return 0;
}

int simplify_SR(const boost::property_tree::ptree& pt, std::vector<double>& V, std::vector<size_t>& F,
                std::vector<double>& scalar, std::vector<size_t>& feature_pairs, std::vector<size_t>& split_pairs,
                std::vector<size_t>& parent, std::unordered_map<size_t, size_t>& path_ends, dmat& frames, dmat& normals,
                dmat& local_frames)
{
  // Feature and split vertices start fixed, and simplify_mesh adds the boundary vertices to this
  // local set.
  std::unordered_set<size_t> fixed(feature_pairs.begin(), feature_pairs.end());
  fixed.insert(split_pairs.begin(), split_pairs.end());
  std::cout << "-- bf vs: " << fixed.size() << std::endl;

  edge_length_map lengths;
  if (cal_half_edges_duv(V, F, local_frames, frames, lengths) != 0) return simplify_code::edge_lengths;
  std::cout << "-- original SR faces: " << F.size() / 3 << std::endl;
  std::vector<double> new_V;
  std::vector<size_t> new_F, vert_map, kept;
  if (simplify_mesh(pt, V, F, lengths, fixed, new_V, 0.25, new_F, vert_map, kept) != 0)
    return simplify_code::simplification;

  std::cout << "-- update data ..." << std::endl;
  std::vector<size_t> new_parent(kept.size());
  // New triangle i is old triangle kept[i], so its parent and its frame, normal and local-frame
  // columns come from that triangle.
  for (size_t i = 0; i < kept.size(); ++i) new_parent[i] = parent[kept[i]];
  parent = std::move(new_parent);
  keep_columns(frames, kept);
  keep_columns(normals, kept);
  keep_columns(local_frames, kept);

  const size_t K = new_V.size() / 3;
  std::vector<double> new_scalar(K, 0.0);
  std::vector<size_t> merged(K, 0);
  // Old scalars 0.2 and 0.6 merged into one vertex give 0.4; old vertices beyond scalar's size add
  // nothing.
  for (size_t v = 0; v < vert_map.size() && v < scalar.size(); ++v)
    if (vert_map[v] != NONE) new_scalar[vert_map[v]] += scalar[v], ++merged[vert_map[v]];
  for (size_t k = 0; k < K; ++k)
    if (merged[k]) new_scalar[k] /= static_cast<double>(merged[k]);
  // Split vertices then override the mean, so their held values pass through the merge.
  for (size_t v : split_pairs)
    if (vert_map[v] != NONE && v < scalar.size()) new_scalar[vert_map[v]] = scalar[v];

  for (size_t& v : feature_pairs) v = vert_map[v];
  for (size_t& v : split_pairs) v = vert_map[v];
  V = std::move(new_V);
  F = std::move(new_F);
  scalar = std::move(new_scalar);

  std::unordered_map<size_t, size_t> ends;
  // emplace keeps the first end met for a key, so ends merged into one vertex keep one value.
  for (const auto& [k, v] : path_ends) ends.emplace(vert_map[k], v);
  path_ends = std::move(ends);
  return 0;
}

}  // namespace morse
}  // namespace tolv
