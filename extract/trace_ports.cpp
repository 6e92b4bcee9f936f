// Ports: tracing the four iso-lines of every quad vertex, the agreement of
// the copies seen from one vertex's records, the classes of the copies of one
// port, and the paths of the rim ports that bound the singular region.
#include <algorithm>
#include <iostream>
#include <unordered_map>
#include <unordered_set>

#include "extract/quad_ext.hpp"
#include "mesh/surface_mesh_tolv.hpp"
#include "mesh/union_find_set.hpp"

namespace tolv {
namespace morse {

using tolv::mesh::INVALID_ID;

namespace {

// Index of the table entry equal to (x, y) exactly, or 4.
std::size_t dir_index(const double (*table)[2], double x, double y)
{
  // The comparison is exact; 4 is the not-found value, which trace_one_port reports as no_arrival.
  for (std::size_t d = 0; d < 4; ++d)
    if (table[d][0] == x && table[d][1] == y) return d;
  return 4;
}

// First record of `records` whose integer pair equals (u, v) exactly.
std::size_t find_record(const std::vector<integer_point>& points, const std::vector<std::size_t>& records, double u,
                        double v)
{
  // Compares the record's integer coordinates, cast to double, exactly with a traced end point;
  // when records repeat a point, the first one wins.
  for (const std::size_t r : records)
    if (double(points[r].u) == u && double(points[r].v) == v) return r;
  return INVALID_ID;
}

}  // namespace

// Traces from record q's (u, v) in its own face along iso direction d and appends the crossed edge
// points to path. end_face, end_point and end_dir tell where the line stopped, and exact_tracing's
// code is returned unchanged.
int quad_ext::trace_port_line(std::size_t q, std::size_t d, std::vector<edge_point>& path, std::size_t& end_face,
                              dmat& end_point, dmat& end_dir) const
{
  dmat start(2, 1), dir(2, 1);
  start(0) = qv[q].u;
  start(1) = qv[q].v;
  dir(0) = iso_dir[d][0];
  dir(1) = iso_dir[d][1];
  return exact_tracing(mesh, cut_uv, cut_faces, hedge_flag, face_flag, hedges_trans, qv[q].face, start, dir, end_face,
                       end_point, end_dir, path);
}

// Turns one trace into a port link. The end direction must equal one of the four iso directions,
// and the end point must be a record of the end face. Each way to fail has its own code, and the
// checks run in that order.
int quad_ext::trace_one_port(std::size_t q, std::size_t d, std::vector<edge_point>& path, std::size_t& target,
                             std::size_t& arrival) const
{
  dmat end_point, end_dir;
  std::size_t end_face = INVALID_ID;
  if (trace_port_line(q, d, path, end_face, end_point, end_dir) != 0) return port_trace_code::trace_failed;
  if (end_face == INVALID_ID) return port_trace_code::no_end_face;
  arrival = dir_index(iso_dir, end_dir(0), end_dir(1));
  if (arrival == 4) return port_trace_code::no_arrival;
  target = find_record(qv, face_qv[end_face], end_point(0), end_point(1));
  if (target == INVALID_ID) return port_trace_code::no_target;
  return 0;
}

// Any code other than no_end_face and no_arrival gets the message for a missing target record.
void port_trace_error(int code)
{
  if (code == port_trace_code::no_end_face)
    std::cerr << "-- [ ERROR ] VERY STRANGE ERROR, should not be happened." << std::endl;
  else if (code == port_trace_code::no_arrival)
    std::cerr << "-- [ ERROR ] can not get right direc. VERY STRANGE ERROR!" << std::endl;
  else
    std::cerr << "-- [ ERROR ] can not search the integer in qv set. VERY STRANGE ERROR." << std::endl;
}

// True when every vertex and edge of other also appears in first; an entry whose tag is not 'v'
// counts as an edge, and first may hold more than other.
bool elements_named_by(const element_list& first, const element_list& other)
{
  std::unordered_set<std::size_t> verts, edges;
  for (const auto& [t, id] : first) (t == 'v' ? verts : edges).insert(id);
  for (const auto& [t, id] : other)
    if ((t == 'v' ? verts : edges).count(id) == 0) return false;
  return true;
}

int quad_ext::trace_ports_simple()
{
  const std::size_t n = qv.size();
  // Members of each class, by root, ascending.
  std::vector<std::size_t> group_start(n + 1, 0), members(n);
  // Counting sort by class root: root r's members land in members[group_start[r]] to
  // members[group_start[r + 1] - 1], ascending because i rises. This needs qv_parent[i] < n.
  for (std::size_t i = 0; i < n; ++i) ++group_start[qv_parent[i] + 1];
  for (std::size_t i = 0; i < n; ++i) group_start[i + 1] += group_start[i];
  {
    std::vector<std::size_t> fill(group_start.begin(), group_start.end() - 1);
    for (std::size_t i = 0; i < n; ++i) members[fill[qv_parent[i]]++] = i;
  }
  // Port p = 4 q + d is direction d of record q; once linked, its value is 4 target + arrival.
  ports.resize(4 * n, INVALID_ID);

  // Every port is traced on its own, in parallel; the results are then taken
  // in the order of the classes, as one thread would.
  struct traced {
    int code = 0, type = 0;
    std::size_t target = INVALID_ID, arrival = 4;
    element_list list;
  };
  std::vector<traced> out(4 * n);
  const long count = static_cast<long>(4 * n);
#pragma omp parallel
  {
    // Each thread has its own path buffer, and iteration p writes only out[p], so no two
    // iterations share data.
    std::vector<edge_point> path;
#pragma omp for schedule(dynamic, 16)
    for (long i = 0; i < count; ++i) {
      const std::size_t p = static_cast<std::size_t>(i);
      traced& t = out[p];
      path.clear();
      t.code = trace_one_port(p / 4, p % 4, path, t.target, t.arrival);
      if (t.code == 0) t.type = get_iso_path_type(p / 4, path, t.target, t.list);
    }
  }

  std::vector<element_list> lists;
  std::vector<std::pair<std::size_t, std::size_t>> slots;  // (target class, slot)
  for (std::size_t root = 0; root < n; ++root) {
    const std::size_t b = group_start[root], m = group_start[root + 1] - b;
    if (m == 0) continue;
    lists.assign(4 * m, element_list());
    slots.clear();
    for (std::size_t j = 0; j < m; ++j) {
      const std::size_t q = members[b + j];
      for (std::size_t d = 0; d < 4; ++d) {
        const std::size_t p = 4 * q + d;
        traced& t = out[p];
        // A failed trace leaves the port unlinked and is not an error; any other nonzero code
        // stops the whole pass.
        if (t.code == port_trace_code::trace_failed) continue;
        if (t.code != 0) {
          port_trace_error(t.code);
          return quad_ext_code::step_failed;
        }
        const std::size_t target = t.target, arrival = t.arrival;
        // Moves the element list out of the parallel results into this class's slot 4 j + d for
        // the agreement check.
        lists[4 * j + d].swap(t.list);
        switch (t.type) {
          case 1:
            fl_ports.insert(p);
            break;
          case 2:
            bound_ports.insert(p);
            break;
          case 3:
            // Type 3 stores the pair (q, target) and skips linking, so the port stays unset and
            // takes no part in the agreement check.
            partial_ports.push_back(q);
            partial_ports.push_back(target);
            continue;
          default:
            break;
        }
        ports[p] = 4 * target + arrival;
        slots.emplace_back(qv_parent[target], 4 * j + d);
      }
    }
    // Copies of the class that reach one target class must pass the same
    // vertices and edges as the first of them, or all lose their ports.
    std::stable_sort(slots.begin(), slots.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    // After the stable sort, slots with one target class sit together in member-then-direction
    // order, so slots[s] is the lowest of them. Example: members 5 and 9 reach one class through
    // slots 1 and 6. If slot 6's list names an element missing from slot 1's list, both
    // ports[4*5+1] and ports[4*9+2] are reset.
    for (std::size_t s = 0; s < slots.size();) {
      std::size_t e = s + 1;
      while (e < slots.size() && slots[e].first == slots[s].first) ++e;
      bool agree = true;
      for (std::size_t o = s + 1; o < e && agree; ++o)
        agree = elements_named_by(lists[slots[s].second], lists[slots[o].second]);
      if (!agree)
        for (std::size_t o = s; o < e; ++o)
          ports[4 * members[b + slots[o].second / 4] + slots[o].second % 4] = INVALID_ID;
      s = e;
    }
  }
  return 0;
}

int quad_ext::get_ports_parent()
{
  const std::size_t np = ports.size();
  const std::size_t nf = mesh.faces_num;
  const auto& F = *mesh.faces;
  // Joins the copies of one port as seen from different records of one class. The first pass works
  // across each edge with a transition next to a record on a vertex or edge. The second pass works
  // among all records on one mesh vertex.
  tolv::union_find_set sets(np);
  element_records_map vert_map;
  std::vector<std::size_t> visit;
  for (const auto& [q, tk] : qv_types) {
    const std::size_t f = qv[q].face, k = static_cast<std::size_t>(tk.second);
    // c0 is corner k of face f, and c1 and c2 are the next and previous corners; h0 runs from c0
    // to c1.
    const std::size_t c0 = F(3 * f + k), c1 = F(3 * f + (k + 1) % 3), c2 = F(3 * f + (k + 2) % 3);
    const std::size_t h0 = mesh.adj_verts_halfedge(c0, c1);
    if (h0 == INVALID_ID) {
      std::cerr << "-- [ ERROR ] the halfedge is not valid: " << c0 << ", " << c1 << std::endl;
      return quad_ext_code::step_failed;
    }
    visit.assign(1, h0);
    // A record on vertex c0 also looks across the edge from c2 to c0 and is filed under c0 for the
    // vertex pass. An 'e' record looks across h0 only. An unknown tag is reported but still
    // handled like an edge record.
    if (tk.first == 'v') {
      const std::size_t h1 = mesh.adj_verts_halfedge(c2, c0);
      if (h1 == INVALID_ID) {
        std::cerr << "-- [ ERROR ] the halfedge is not valid: " << c2 << ", " << c0 << std::endl;
        return quad_ext_code::step_failed;
      }
      visit.push_back(h1);
      vert_map[c0].push_back(q);
    } else if (tk.first != 'e') {
      std::cerr << "-- [ ERROR ] unknown qv type: " << tk.first << ".\n            Very strange error!!!" << std::endl;
    }
    for (const std::size_t h : visit) {
      const std::size_t g = mesh.halfedge_face[h ^ 1];
      // Skips the neighbour when there is none (INVALID_ID also fails g < nf), when it is flagged,
      // or when the edge's flag is above 3.
      if (g >= nf || face_flag[g] != 0 || hedge_flag[h] > 3) continue;
      const std::size_t a = static_cast<std::size_t>(hedge_flag[h]);
      std::size_t q2 = INVALID_ID;
      for (const std::size_t r : face_qv[g])
        if (qv_parent[r] == qv_parent[q]) {
          q2 = r;
          break;
        }
      if (q2 == INVALID_ID) {
        std::cerr << "-- [ ERROR ] very strange error, the integer point should be found"
                  << ", but not." << std::endl;
        return quad_ext_code::step_failed;
      }
      // Direction i of q meets direction (a + i) % 4 of q2; they are joined only when both are
      // linked and lead to the same class. Example: a = 3 and i = 2 pair with q2's direction 1.
      for (std::size_t i = 0; i < 4; ++i) {
        const std::size_t u = ports[4 * q + i], w = ports[4 * q2 + (a + i) % 4];
        if (u != INVALID_ID && w != INVALID_ID && qv_parent[u / 4] == qv_parent[w / 4])
          sets.set_union(4 * q + i, 4 * q2 + (a + i) % 4);
      }
    }
  }
  std::unordered_map<std::size_t, std::vector<std::size_t>> by_target;
  // Around one mesh vertex, every linked port of its records is joined with the first one that
  // reaches the same target class, whatever their directions.
  for (const auto& [c, records] : vert_map) {
    by_target.clear();
    for (const std::size_t q : records)
      for (std::size_t i = 0; i < 4; ++i)
        if (ports[4 * q + i] != INVALID_ID) by_target[qv_parent[ports[4 * q + i] / 4]].push_back(4 * q + i);
    for (const auto& [t, list] : by_target)
      for (const std::size_t p : list) sets.set_union(list[0], p);
  }
  ports_parent.resize(np);
  // Stores each port's root, so later steps can compare port classes by equality.
  for (std::size_t i = 0; i < np; ++i) ports_parent[i] = sets.find(i);
  return 0;
}

// For each inner bound port, builds its traced path framed by its start and end records. The
// classes of both ends are appended to path_ends, two per port in port order.
int quad_ext::get_inner_bound_paths(std::vector<std::size_t>& path_ends,
                                    std::vector<std::vector<edge_point>>& paths) const
{
  paths.resize(inner_bound_ports.size());
  path_ends.reserve(path_ends.size() + 2 * inner_bound_ports.size());
  auto record_point = [&](std::size_t r) {
    const auto it = qv_types.find(r);
    // The point's id is face * 4 + k, where k is the record's corner index from qv_types, or 3 for
    // a record not listed there.
    const std::size_t k = it == qv_types.end() ? 3 : static_cast<std::size_t>(it->second.second);
    return edge_point{double(qv[r].u), double(qv[r].v), qv[r].face * 4 + k};
  };
  dmat end_point, end_dir;
  for (std::size_t i = 0; i < inner_bound_ports.size(); ++i) {
    const std::size_t p = inner_bound_ports[i], q = p / 4, d = p % 4;
    paths[i].push_back(record_point(q));
    path_ends.push_back(qv_parent[q]);
    std::size_t end_face = INVALID_ID;
    // Retraces the port, appending its crossed points after the start point.
    if (trace_port_line(q, d, paths[i], end_face, end_point, end_dir) != 0) {
      std::cerr << "-- [ ERROR ] VERY STRANGE ERROR! The inner bound can not be traced." << std::endl;
      return quad_ext_code::step_failed;
    }
    const std::size_t r = ports[p] / 4;
    // Replaces the trace's last point with the target record, which needs ports[p] to be linked.
    paths[i].back() = record_point(r);
    path_ends.push_back(qv_parent[r]);
  }
  return 0;
}

}  // namespace morse
}  // namespace tolv
