// Boundaries, side checks, Euler characteristic and genus, components,
// vertex compaction and edge neighbourhoods.
#include <algorithm>
#include <cmath>
#include <deque>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "geometry/mesh_calculate.hpp"
#include "mesh/mesh_factory.hpp"
#include "mesh/sort_values.hpp"
#include "mesh/union_find_set.hpp"
#include "mesh/vec3.hpp"
#include "platform/pelmora/counted_warnings.hpp"

namespace tolv {
namespace mesh {

namespace {

using side = std::pair<std::size_t, std::size_t>;

// Calls fn(face, a, b) for every directed side of the whole faces of valence k.
template <class Fn>
void for_each_side(const idmat& faces, std::size_t k, Fn&& fn)
{
  const auto n = static_cast<std::size_t>(faces.size());
  for (std::size_t s = 0; s + k <= n; s += k) {
    // Face index is s / k, and (j + 1) % k closes the polygon. For ids 0,1,2,2,1,3 with k = 3,
    // face 0 gives (0,1),(1,2),(2,0) and face 1 gives (2,1),(1,3),(3,2).
    for (std::size_t j = 0; j < k; ++j) fn(s / k, faces(s + j), faces(s + (j + 1) % k));
  }
}

// The counted warning for `repeated` half-edges that more than one face
// uses, the first of them a -> b.
void note_repeated_sides(const side& first, std::size_t repeated)
{
  pelmora::run_warnings().note("the mesh is not manifold: a half-edge is used by more than one face",
                               "half-edge " + std::to_string(first.first) + " -> " + std::to_string(first.second),
                               repeated);
}

}  // namespace

int extract_regular_surfmesh_boundary(const idmat& faces, std::size_t k, idmat& boundary)
{
  // k = 0 must be refused before for_each_side: with a step of 0, s + 0 <= n always holds and the
  // loop would never end.
  if (k == 0) {
    std::cerr << "# [ ERROR ] Please set thr right face type !!!" << std::endl;
    return mesh_calculate_code::bad_face_size;
  }
  std::map<side, std::size_t> count;
  // An ordered map groups each directed side once with its use count, and keeps the output in key
  // order.
  for_each_side(faces, k, [&](std::size_t, std::size_t a, std::size_t b) { ++count[{a, b}]; });

  std::size_t repeated = 0;
  const side* first = nullptr;
  for (const auto& entry : count) {
    // The post-increment sets first only for the first repeated side in key order, while still
    // counting every one of them.
    if (entry.second > 1 && repeated++ == 0) first = &entry.first;
  }
  if (repeated > 0) note_repeated_sides(*first, repeated);

  std::vector<side> sides;
  for (const auto& entry : count) {
    const side& s = entry.first;
    // A side whose reverse never occurs has one face only. For the single triangle 0,1,2 none is
    // reversed, so the columns are (1,0), (2,1), (0,2).
    if (count.find({s.second, s.first}) == count.end()) sides.push_back({s.second, s.first});
  }
  std::cout << "-- Boundary edges number: " << sides.size() << std::endl;
  // Resized even when there are no boundary sides, giving a 2 x 0 matrix.
  boundary.resize(2, static_cast<long>(sides.size()));
  for (std::size_t i = 0; i < sides.size(); ++i) {
    boundary(0, i) = sides[i].first;
    boundary(1, i) = sides[i].second;
  }
  return 0;
}

int check_and_repair_reg_surf_nonmanifold(std::size_t k, idmat& faces)
{
  if (k < 3) {
    std::cout << "-- [ ERROR ] invalid face type: " << k << std::endl;
    return mesh_calculate_code::bad_face_size;
  }
  std::map<side, std::vector<std::size_t>> users;
  // Every face using a directed side is listed under it; a face that repeats one of its own sides
  // is listed twice.
  for_each_side(faces, k, [&](std::size_t f, std::size_t a, std::size_t b) { users[{a, b}].push_back(f); });

  std::size_t repeated = 0;
  const side* first = nullptr;
  std::set<std::size_t> bad;
  for (const auto& entry : users) {
    if (entry.second.size() < 2) continue;
    if (repeated++ == 0) first = &entry.first;
    std::cout << "-- invalid halfedge : " << entry.first.first << ", " << entry.first.second << std::endl;
    // Every face on a repeated side is dropped, not just the extra ones: if two faces both use
    // (0,1), both go.
    bad.insert(entry.second.begin(), entry.second.end());
  }
  // With no repeated side, faces is returned untouched, including its shape and any incomplete
  // trailing ids.
  if (repeated == 0) return 0;
  note_repeated_sides(*first, repeated);
  std::cout << "-- [ REPAIR  ] start to repair ... " << std::endl;

  // Only whole faces are copied, so the repair also drops an incomplete trailing face's ids.
  const std::size_t nf = static_cast<std::size_t>(faces.size()) / k;
  std::vector<std::size_t> kept;
  for (std::size_t f = 0; f < nf; ++f) {
    if (bad.count(f) != 0) continue;
    for (std::size_t j = 0; j < k; ++j) kept.push_back(faces(k * f + j));
  }
  // The result is reshaped to k x (kept faces), whatever the input's shape was.
  faces.resize(static_cast<long>(k), static_cast<long>(kept.size() / k));
  for (std::size_t i = 0; i < kept.size(); ++i) faces(i) = kept[i];
  return 0;
}

int cal_mesh_Euler_charac(const idmat& faces, std::size_t k, int& chi, int& boundary_loops)
{
  // The outputs are cleared first, so every early return leaves chi and boundary_loops at 0.
  chi = 0;
  boundary_loops = 0;
  if (k < 3) return mesh_calculate_code::bad_face_size;
  if (faces.size() == 0) return 0;
  // Sorted flat lists instead of trees: the input of a run of several
  // hundred thousand faces is counted in a fraction of the time.
  std::vector<std::size_t> verts(faces.begin(), faces.end());
  sort_values(verts.begin(), verts.end());
  // V is the number of distinct ids that occur, not the vertex count of any matrix.
  const std::size_t vert_count = static_cast<std::size_t>(std::unique(verts.begin(), verts.end()) - verts.begin());
  // Swapping with an empty vector frees the id copy before the side list is built.
  std::vector<std::size_t>().swap(verts);
  const auto nf = static_cast<std::size_t>(faces.size()) / k;
  std::vector<side> sides;
  sides.reserve(nf * k);
  for_each_side(faces, k,
                [&](std::size_t, std::size_t a, std::size_t b) { sides.emplace_back(std::min(a, b), std::max(a, b)); });
  sort_values(sides.begin(), sides.end());

  // Edges, and those with one face; boundary loops are the components of
  // the graph of the latter.
  std::size_t edge_count = 0;
  std::vector<side> boundary;
  // Each run of equal keys is one edge. A run of length 1 has one face and is a boundary edge; a
  // run of 3 or more still counts as one interior edge.
  for (std::size_t i = 0; i < sides.size();) {
    std::size_t j = i + 1;
    while (j < sides.size() && sides[j] == sides[i]) ++j;
    ++edge_count;
    if (j - i == 1) boundary.push_back(sides[i]);
    i = j;
  }
  std::vector<side>().swap(sides);
  std::vector<std::size_t> ends;
  ends.reserve(2 * boundary.size());
  for (const side& e : boundary) {
    ends.push_back(e.first);
    ends.push_back(e.second);
  }
  std::sort(ends.begin(), ends.end());
  // Boundary endpoints are compacted to 0 .. n-1 through lower_bound, so the union-find is sized
  // by boundary vertices rather than by the largest id.
  ends.erase(std::unique(ends.begin(), ends.end()), ends.end());
  const auto index = [&](std::size_t v) {
    return static_cast<std::size_t>(std::lower_bound(ends.begin(), ends.end(), v) - ends.begin());
  };
  tolv::union_find_set loops(ends.size());
  for (const side& e : boundary) loops.set_union(index(e.first), index(e.second));
  // Each root is one boundary loop. For one triangle, ends {0,1,2} all join into one root, so
  // there is 1 loop.
  std::size_t roots = 0;
  for (std::size_t i = 0; i < ends.size(); ++i)
    if (loops.find(i) == i) ++roots;

  // One triangle gives V = 3, F = 1, E = 3, so chi = 1. A closed tetrahedron gives 4 + 4 - 6 = 2.
  chi = static_cast<int>(vert_count) + static_cast<int>(nf) - static_cast<int>(edge_count);
  boundary_loops = static_cast<int>(roots);
  return 0;
}

int cal_mesh_Euler_charac(const idmat& tris, int& chi, int& boundary_loops)
{
  return cal_mesh_Euler_charac(tris, 3, chi, boundary_loops);
}

int cal_mesh_genus(const idmat& tris)
{
  if (tris.size() == 0) return 0;
  int chi = 0, loops = 0;
  cal_mesh_Euler_charac(tris, chi, loops);
  // Tetrahedron: (2 - 2 - 0) / 2 = 0. One triangle: (2 - 1 - 1) / 2 = 0. A closed torus with chi
  // 0: 1. Integer division truncates odd sums toward zero.
  return (2 - chi - loops) / 2;
}

namespace {

// First-in first-out search from seed over neighbours(x, out), labelling the
// unlabelled ones.
template <class Neighbours>
int label_search(std::size_t count, std::size_t seed, std::size_t label, std::vector<std::size_t>& labels,
                 const char* what, Neighbours&& neighbours)
{
  // Label 0 marks an unvisited element, so a search with it could never mark anything.
  if (seed >= count || label == 0) {
    std::cout << "-- [ ERROR ] " << what << ": seed " << seed << " of " << count << ", label " << label << std::endl;
    return mesh_calculate_code::bad_seed;
  }
  // Labels are grown, never cleared, so a later search stops at elements claimed by earlier ones.
  if (labels.size() < count) labels.resize(count, 0);
  // Elements are labelled before they are queued, so each enters the queue at most once. The seed
  // is labelled even if it already held another label.
  labels[seed] = label;
  std::deque<std::size_t> queue{seed};
  idmat adj;
  while (!queue.empty()) {
    const std::size_t x = queue.front();
    queue.pop_front();
    neighbours(x, adj);
    for (long i = 0; i < adj.size(); ++i) {
      const std::size_t y = adj(i);
      // Only unlabelled neighbours are claimed and expanded, so the search never passes through
      // elements with another label.
      if (labels[y] == 0) {
        labels[y] = label;
        queue.push_back(y);
      }
    }
  }
  return 0;
}

}  // namespace

int search_mesh_along_faces(const halfedge_mesh& mesh, std::size_t seed, std::size_t label,
                            std::vector<std::size_t>& labels)
{
  return label_search(mesh.faces_num, seed, label, labels, "search_mesh_along_faces",
                      [&](std::size_t f, idmat& out) { mesh.face_adj_faces(f, out); });
}

std::size_t mesh_multiple_components(const halfedge_mesh& mesh, std::vector<std::size_t>& labels)
{
  // All labels are reset; each still-unlabelled face starts a new search, so a component's number
  // is the order of its smallest face.
  labels.assign(mesh.faces_num, 0);
  std::size_t label = 1;
  for (std::size_t f = 0; f < mesh.faces_num; ++f) {
    if (labels[f] != 0) continue;
    search_mesh_along_faces(mesh, f, label, labels);
    ++label;
  }
  // label ends one past the last number used, so an empty mesh returns 0.
  return label - 1;
}

std::size_t mesh_multiple_components(const halfedge_mesh& mesh, std::vector<std::vector<std::size_t>>& components)
{
  std::vector<std::size_t> labels;
  const std::size_t count = mesh_multiple_components(mesh, labels);
  components.resize(count);
  // After the scan every label is at least 1, so labels[f] - 1 is a valid index. Faces are visited
  // in ascending order, so each list is ascending.
  for (std::size_t f = 0; f < labels.size(); ++f) components[labels[f] - 1].push_back(f);
  return count;
}

int extract_multiple_bound(const dmat& verts, const idmat& tris, std::vector<idmat>& components)
{
  auto mesh = create_mesh_with_copy<s_polygon_mesh<3, 'T'>>(verts, tris, 3);
  if (!mesh) {
    std::cout << "-- [ ERROR ] extract_multiple_bound: the triangles do not form a mesh" << std::endl;
    components.clear();
    return mesh_calculate_code::not_a_mesh;
  }
  std::vector<std::vector<std::size_t>> lists;
  mesh_multiple_components(*mesh, lists);
  components.resize(lists.size());
  for (std::size_t i = 0; i < lists.size(); ++i) {
    idmat& c = components[i];
    c.resize(3, static_cast<long>(lists[i].size()));
    for (std::size_t j = 0; j < lists[i].size(); ++j) {
      // Face f's ids are read back from tris at 3f .. 3f + 2, so each component holds the caller's
      // ids.
      for (int r = 0; r < 3; ++r) c(r, j) = tris(3 * lists[i][j] + r);
    }
  }
  return 0;
}

int bfs_mesh(const halfedge_mesh& mesh, std::size_t seed, std::size_t label, std::vector<std::size_t>& labels)
{
  return label_search(mesh.verts_num, seed, label, labels, "bfs_mesh",
                      [&](std::size_t v, idmat& out) { mesh.vert_adj_verts(v, out); });
}

int analysis_mesh_groups(const halfedge_mesh& mesh, std::size_t& groups, std::vector<std::size_t>& labels)
{
  // An empty mesh returns before groups or labels are written.
  if (mesh.verts_num == 0) return 0;
  labels.assign(mesh.verts_num, 0);
  groups = 0;
  std::cout << "# [ analysis mesh groups ] start to analysis mesh groups...." << std::endl;
  for (std::size_t v = 0; v < mesh.verts_num; ++v) {
    if (labels[v] != 0) continue;
    ++groups;
    // The seed is labelled even without neighbours, so an isolated vertex forms its own group.
    bfs_mesh(mesh, v, groups, labels);
  }
  std::cout << "-- groups num: " << groups << std::endl;
  std::vector<std::size_t> sizes(groups, 0);
  for (const std::size_t l : labels) ++sizes[l - 1];
  for (std::size_t g = 0; g < groups; ++g) {
    std::cout << "   group #" << g + 1 << ", verts num: " << sizes[g] << std::endl;
  }
  return 0;
}

namespace {

// The used ids in ascending order, or false (with a message) for an id not
// below nv.
bool used_vertices(const idmat& faces, std::size_t nv, std::vector<std::size_t>& used)
{
  // All ids are checked before any output is written, so a failure leaves every output unchanged.
  std::vector<bool> seen(nv, false);
  for (long i = 0; i < faces.size(); ++i) {
    const std::size_t id = faces(i);
    if (id >= nv) {
      std::cout << "-- [ ERROR ] mesh_verts_clear: vertex id " << id << " out of range (" << nv << " vertices)"
                << std::endl;
      return false;
    }
    seen[id] = true;
  }
  used.clear();
  // An ascending scan keeps the kept vertices in their old order.
  for (std::size_t v = 0; v < nv; ++v) {
    if (seen[v]) used.push_back(v);
  }
  return true;
}

void copy_used(const dmat& verts, const std::vector<std::size_t>& used, dmat& new_verts)
{
  new_verts.resize(3, static_cast<long>(used.size()));
  for (std::size_t i = 0; i < used.size(); ++i) {
    for (int r = 0; r < 3; ++r) new_verts(r, i) = verts(r, used[i]);
  }
}

std::vector<std::size_t> new_ids(const std::vector<std::size_t>& used, std::size_t nv)
{
  std::vector<std::size_t> table(nv, 0);
  // Entries for unused ids stay 0 and are never read. With 5 vertices and used ids [1,3,4], face
  // (4,1,3) becomes (2,0,1).
  for (std::size_t i = 0; i < used.size(); ++i) table[used[i]] = i;
  return table;
}

}  // namespace

int mesh_verts_clear(const dmat& verts, idmat& faces, dmat& new_verts)
{
  const auto nv = static_cast<std::size_t>(verts.size() / 3);
  std::vector<std::size_t> used;
  if (!used_vertices(faces, nv, used)) return mesh_calculate_code::bad_id;
  copy_used(verts, used, new_verts);
  const std::vector<std::size_t> table = new_ids(used, nv);
  for (auto& id : faces) id = table[id];
  return 0;
}

int mesh_verts_clear(const dmat& verts, const idmat& tris, dmat& new_verts, idmat& new_tris,
                     std::vector<std::size_t>& old_ids)
{
  const auto nv = static_cast<std::size_t>(verts.size() / 3);
  std::vector<std::size_t> used;
  if (!used_vertices(tris, nv, used)) return mesh_calculate_code::bad_id;
  copy_used(verts, used, new_verts);
  const std::vector<std::size_t> table = new_ids(used, nv);
  old_ids = used;
  new_tris.resize(3, tris.cols());
  // Ids are copied flat, in storage order, up to the smaller of the two sizes.
  for (long i = 0; i < tris.size() && i < new_tris.size(); ++i) new_tris(i) = table[tris(i)];
  return 0;
}

int find_vert_adj_edge(const halfedge_mesh& mesh, std::size_t v, double distance, idmat& edges)
{
  if (v >= mesh.verts_num) {
    std::cout << "-- [ ERROR ] find_vert_adj_edge: vertex " << v << " of " << mesh.verts_num << std::endl;
    return mesh_calculate_code::bad_id;
  }
  const dmat& V = *mesh.verts;
  // pending is an ordered set, so a vertex reached twice before it is expanded is queued only
  // once. The loop ends because only a newly collected edge can add a vertex.
  std::set<std::size_t> pending{v}, collected;
  idmat out;
  while (!pending.empty()) {
    const std::size_t u = *pending.begin();
    pending.erase(pending.begin());
    mesh.vert_adj_halfedges(u, out);
    for (long i = 0; i < out.size(); ++i) {
      const std::size_t h = out(i);
      // Half-edges 2e and 2e+1 are read as the two sides of edge e, so h >> 1 is the edge id, and
      // each edge is taken once.
      if (!collected.insert(h >> 1).second) continue;
      const std::size_t w = mesh.halfedge_target[h];
      // Distance is measured from v, not from u, so the search stays in a ball around v. An edge
      // to a vertex beyond the ball is still collected; only that vertex is not expanded. With
      // distance 0, only v's own edges are returned.
      const double d[3] = {V(0, w) - V(0, v), V(1, w) - V(1, v), V(2, w) - V(2, v)};
      if (vec3::norm(d) < distance) pending.insert(w);
    }
  }
  edges.resize(static_cast<long>(collected.size()), 1);
  std::size_t i = 0;
  for (const std::size_t e : collected) edges(i++) = e;
  return 0;
}

int check_vertex_fans(const halfedge_mesh& mesh)
{
  std::vector<std::size_t> corners(mesh.verts_num, 0);
  const auto& ids = *mesh.faces;
  const auto& start = *mesh.face_start;
  for (std::size_t f = 0; f < mesh.faces_num; ++f)
    for (std::size_t i = start(f); i < start(f + 1); ++i) ++corners[ids(i)];
  idmat faces;
  for (std::size_t v = 0; v < mesh.verts_num; ++v) {
    if (corners[v] == 0) continue;
    mesh.vert_adj_faces(v, faces);
    // The faces found by walking around v must match its corner count; a second fan at v, or v
    // repeated within one face, makes the counts differ.
    if (static_cast<std::size_t>(faces.size()) == corners[v]) continue;
    std::cerr << "-- [ ERROR ] vertex " << v << " is where several closed fans meet (a non-manifold vertex)"
              << std::endl;
    return mesh_calculate_code::not_manifold;
  }
  return 0;
}

int check_open_fans(const halfedge_mesh& mesh)
{
  // A manifold vertex starts at most one boundary half-edge.
  std::vector<std::size_t> starts(mesh.verts_num, 0);
  std::size_t bad = 0, first = 0;
  for (std::size_t h = 0; h < mesh.halfedge_face.size(); ++h) {
    if (mesh.halfedge_face[h] != INVALID_ID) continue;
    // A half-edge without a face is a boundary half-edge; its start vertex is the target of its
    // twin h ^ 1.
    const std::size_t v = mesh.halfedge_target[h ^ 1];
    // The count reaching exactly 2 counts each vertex once in bad; first is the first such vertex
    // in half-edge order, and starts[first] prints its final count, which may exceed 2.
    if (++starts[v] == 2 && bad++ == 0) first = v;
  }
  if (bad == 0) return 0;
  std::cerr << "-- [ ERROR ] vertex " << first << " is where " << starts[first]
            << " fans with a boundary meet (a non-manifold vertex); " << bad << " of " << mesh.verts_num
            << " vertices are such." << std::endl;
  return mesh_calculate_code::not_manifold;
}

}  // namespace mesh
}  // namespace tolv
