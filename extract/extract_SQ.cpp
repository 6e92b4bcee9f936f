/*
 * Turns a scalar field into quads bounded by the outer boundary, interior feature lines and split
 * chains, and changes the scalar in place along the way. Edges are sorted into split, outer and
 * feature sets. Corners are pinned to +-1.1. Split chains must rise or fall strictly between path
 * ends. Chain and line values are then perturbed apart, and the mesh is cut along the feature
 * lines. The Morse-Smale extraction runs on the cut mesh, and its new quads and merges are mapped
 * back to original vertex ids. Each failing step returns its own split_quads_code.
 */
#include "extract/extract_SQ.hpp"

#include <cmath>
#include <iostream>

#include "extract/extract_MSC.hpp"
#include "extract/extract_fl_from_Q.hpp"
#include "extract/split_mesh_with_fl.hpp"
#include "mesh/mesh_factory.hpp"
#include "mesh/surface_mesh_tolv.hpp"

namespace {

// The step by which equal values are nudged apart, times a running count.
constexpr double value_nudge = 1e-12;

}  // namespace

namespace tolv {
namespace morse {

using tolv::mesh::INVALID_ID;

// Appends v and walks on, away from the previous vertex (path.back(), so path must not be empty).
// The walk stops at a path end, at a vertex absent from the graph, or where the only neighbour is
// the one just left. A vertex with more than two neighbours stops with no_corner.
int search_path(const edges_graph& graph, const std::unordered_set<size_t>& path_ends, size_t v,
                std::vector<size_t>& path)
{
  // A walk along a chain never returns to a vertex but its start, which is a
  // path end; the bound only guards a graph that breaks this.
  for (size_t steps = 0; steps <= graph.size(); ++steps) {
    const size_t from = path.back();
    path.push_back(v);
    const auto it = graph.find(v);
    if (path_ends.count(v) || it == graph.end()) return 0;
    const std::vector<size_t>& nb = it->second;
    if (nb.size() > 2) {
      std::cout << "-- [ ERROR ] the case should not be happened. the intersected "
                << "  vertex is not corner." << std::endl;
      return split_quads_code::no_corner;
    }
    if (nb[0] != from)
      v = nb[0];
    else if (nb.size() == 2)
      v = nb[1];
    else
      return 0;
  }
  return 0;
}

bool check_path_monotonic(const std::vector<double>& scalar, const std::vector<size_t>& path)
{
  // The direction comes from the two ends, and each step must move strictly that way. For values
  // 0.2, 0.5, 0.4, dir is +1 and the step 0.5 to 0.4 fails. An equal pair fails; a one-vertex path
  // passes.
  const double dir = scalar[path.front()] > scalar[path.back()] ? -1.0 : 1.0;
  for (size_t i = 1; i < path.size(); ++i)
    if (scalar[path[i - 1]] * dir >= scalar[path[i]] * dir) return false;
  return true;
}

int check_chains_monotonic(const tolv::tri_mesh&, const std::unordered_set<size_t>& path_ends,
                           const std::vector<size_t>& split_pairs, const std::vector<double>& scalar)
{
  edge_set split;
  insert_pairs(split_pairs, split);
  edges_graph graph;
  build_edges_graph(split, graph);
  std::vector<size_t> path;
  for (size_t end : path_ends) {
    const auto it = graph.find(end);
    if (it == graph.end()) continue;
    // Each neighbour of a path end starts one chain, so a chain joining two ends is walked from
    // both.
    for (size_t n : it->second) {
      path.assign(1, end);
      search_path(graph, path_ends, n, path);
      if (check_path_monotonic(scalar, path)) continue;
      std::cerr << "-- [ ERROR ] find one path is not monotonic." << std::endl;
      for (size_t v : path) std::cout << "->(" << scalar[v] << ", " << v << ")";
      std::cout << std::endl;
      return split_quads_code::not_monotonic;
    }
  }
  return 0;
}

int perturbate_bf(const tolv::tri_mesh& mesh, const std::unordered_set<size_t>& corners, const edge_set& edges,
                  std::vector<double>& scalar, std::vector<size_t>& snapped)
{
  edges_graph graph;
  build_edges_graph(edges, graph);
  std::unordered_set<size_t> equal;
  // Only the first end of a nearly equal edge is nudged, by k times 1e-12 with k counting up. No
  // two nudged vertices get the same shift, and the set's iteration order decides who gets which.
  for (const auto& e : edges)
    if (std::fabs(scalar[e.first] - scalar[e.second]) < equal_value_tolerance) equal.insert(e.first);
  size_t k = 1;
  for (size_t v : equal) scalar[v] += double(k++) * value_nudge;

  std::unordered_map<size_t, char> ring_extremum;
  pelmora::matrix::matrix<size_t> ring;
  // These are vertices that are strict minima ('-') or maxima ('+') over their whole mesh ring,
  // judged after the nudge.
  for (const auto& node : graph) {
    const size_t v = node.first;
    mesh.vert_adj_verts(v, ring);
    size_t greater = 0, smaller = 0;
    for (long i = 0; i < ring.size(); ++i) {
      if (scalar[ring(i)] > scalar[v]) ++greater;
      if (scalar[ring(i)] < scalar[v]) ++smaller;
    }
    if (greater == size_t(ring.size()))
      ring_extremum.emplace(v, '-');
    else if (smaller == size_t(ring.size()))
      ring_extremum.emplace(v, '+');
  }
  for (const auto& node : graph) {
    // A vertex that is above or below both chain neighbours, but not an extremum of its ring, is
    // lifted to 1.1 or lowered to -1.1. A corner in that case stops with snap_corner.
    if (node.second.size() != 2) continue;
    const size_t v = node.first;
    const double x = scalar[v], p = scalar[node.second[0]], q = scalar[node.second[1]];
    const bool is_max = x > p && x > q, is_min = x < p && x < q;
    if (!(is_max || is_min) || ring_extremum.count(v)) continue;
    if (corners.count(v)) {
      std::cerr << "-- [ ERROR ] very strange, need to snap corner in bf." << std::endl;
      return split_quads_code::snap_corner;
    }
    scalar[v] = is_max ? 1.1 : -1.1;
    snapped.push_back(v);
  }
  return 0;
}

int extract_SQ(const boost::property_tree::ptree& pt, const tolv::tri_mesh& mesh, std::vector<double>& scalar,
               const std::unordered_map<size_t, size_t>& path_ends, const std::vector<size_t>& feature_pairs,
               const std::vector<size_t>& split_pairs, std::vector<size_t>& quads,
               std::vector<size_t>& quad_feature_edges, std::unordered_map<size_t, size_t>& merged_verts,
               const std::vector<size_t>* regular_quads)
{
  edge_set split, outer, feature;
  insert_pairs(split_pairs, split);
  for (size_t e = 0; e < mesh.edges_num; ++e) {
    if (mesh.halfedge_face[2 * e] != INVALID_ID && mesh.halfedge_face[2 * e + 1] != INVALID_ID) continue;
    const std::pair<size_t, size_t> p(mesh.halfedge_target[2 * e + 1], mesh.halfedge_target[2 * e]);
    // A boundary edge not among the split edges goes into the outer set.
    if (!split.count(p)) outer.insert(p);
  }
  {
    edge_set all_features;
    insert_pairs(feature_pairs, all_features);
    for (const auto& p : all_features)
      if (!outer.count(p)) feature.insert(p);
  }

  std::unordered_set<size_t> ends, corners;
  for (const auto& kv : path_ends) ends.insert(kv.first);
  corners = ends;
  {
    edge_set all(feature);
    all.insert(outer.begin(), outer.end());
    all.insert(split.begin(), split.end());
    std::unordered_map<size_t, size_t> degree;
    set_bf_degree(all, degree);
    for (const auto& d : degree)
      if (d.second != 2) corners.insert(d.first);
  }
  // A value of exactly 0 is pinned to 1.1.
  for (size_t v : corners) scalar[v] = scalar[v] < 0 ? -1.1 : 1.1;

  if (check_chains_monotonic(mesh, ends, split_pairs, scalar)) return split_quads_code::chains;

  std::unordered_set<size_t> split_verts;
  for (const auto& p : split) split_verts.insert({p.first, p.second});
  for (size_t v : corners) {
    // A corner on a split edge must itself be a path end; any other such corner returns crossing.
    if (!split_verts.count(v) || ends.count(v)) continue;
    std::cerr << "-- [ ERROR ] find one corners which is invalid,"
              << " may because the feature line intersect with split edges in wrong way." << v << std::endl;
    return split_quads_code::crossing;
  }

  {
    edge_set chains(outer);
    for (const auto& p : feature)
      if (!split.count(p)) chains.insert(p);
    std::vector<size_t> snapped;
    if (perturbate_bf(mesh, corners, chains, scalar, snapped)) return split_quads_code::boundary_values;
  }

  std::unordered_set<size_t> line_verts;
  for (const edge_set* set : {&feature, &outer})
    for (const auto& p : *set) line_verts.insert({p.first, p.second});
  // Feature and outer vertices are fixed, so only the other values are shifted apart.
  if (perturbate_cc(mesh, line_verts, scalar)) return split_quads_code::line_values;

  std::vector<double> coords;
  std::vector<size_t> cut_faces, cut_map;
  split_mesh_with_fl(mesh, feature_pairs, coords, cut_faces, cut_map);
  // An empty face list builds no mesh, so the null check covers both an empty cut and a failed
  // build.
  const auto cut = cut_faces.empty() ? nullptr : tolv::mesh::create_mesh_with_vec<tolv::tri_mesh>(coords, cut_faces, 3);
  if (!cut) {
    std::cerr << "-- [ ERROR ] can not create the cut mesh of the singular region." << std::endl;
    return split_quads_code::cut_mesh;
  }
  std::vector<double> cut_scalar(cut_map.size());
  std::unordered_set<size_t> fixed;
  for (size_t i = 0; i < cut_map.size(); ++i) {
    cut_scalar[i] = scalar[cut_map[i]];
    if (line_verts.count(cut_map[i])) fixed.insert(i);
  }
  // Path ends at two corners of one regular quad merged into one vertex
  // would fold that quad: such pairs are kept apart.
  std::vector<std::pair<size_t, size_t>> kept_apart;
  if (regular_quads != nullptr) {
    std::unordered_map<size_t, std::vector<size_t>> cut_ends;  // regular vertex -> its path-end cut vertices
    for (size_t i = 0; i < cut_map.size(); ++i) {
      const auto end = path_ends.find(cut_map[i]);
      if (end != path_ends.end()) cut_ends[end->second].push_back(i);
    }
    // Example: quad (7, 8, 9, 10) with cut ends {3} at 7 and {5, 6} at 9 keeps (3, 5) and (3, 6)
    // apart. a == b only when one regular vertex appears twice in a quad.
    for (size_t q = 0; q + 3 < regular_quads->size(); q += 4)
      for (size_t j = 0; j < 4; ++j)
        for (size_t k = j + 1; k < 4; ++k) {
          const auto a = cut_ends.find((*regular_quads)[q + j]), b = cut_ends.find((*regular_quads)[q + k]);
          if (a == cut_ends.end() || b == cut_ends.end() || a == b) continue;
          for (size_t u : a->second)
            for (size_t w : b->second) kept_apart.emplace_back(u, w);
        }
  }
  const std::vector<size_t> no_pairs;
  std::unordered_map<size_t, size_t> cut_merged;
  const size_t first_new = quads.size();
  if (extract_MSC(pt, *cut, cut_scalar, no_pairs, no_pairs, fixed, quads, cut_merged, &kept_apart))
    return split_quads_code::msc;

  // Quads already in the output stay as they are; only those appended from first_new are mapped
  // from cut ids to original ids.
  for (size_t i = first_new; i < quads.size(); ++i) quads[i] = cut_map[quads[i]];
  // emplace keeps an existing key, so a vertex already in merged_verts keeps its earlier target.
  for (const auto& kv : cut_merged) merged_verts.emplace(cut_map[kv.first], cut_map[kv.second]);
  if (extract_fl_from_Q(mesh, feature_pairs, quads, quad_feature_edges)) return split_quads_code::feature_lines;
  return 0;
}

}  // namespace morse
}  // namespace tolv
