// Mesh splitter: construction, run, the split-mesh test and the dumps.
#include "refine/split_mesh_with_paths.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>

#include "geometry/predicates.hpp"
#include "mesh/mesh_factory.hpp"
#include "mesh/mesh_writer_tolv.hpp"
#include "mesh/write_vtk.hpp"
#include "platform/pelmora/counted_warnings.hpp"
#include "platform/pelmora/options.hpp"
#include "refine/get_fl_bound_info.hpp"
#include "refine/refine_memory.hpp"
#include "refine/subdivide_region.hpp"
#include "mesh/vec3.hpp"

namespace {

// The slack of the barycentric coordinates of a point of a face.
constexpr double barycentric_slack = 1e-20;

}  // namespace

namespace tolv {
namespace morse {

split_mesh_with_paths::split_mesh_with_paths(const boost::property_tree::ptree& pt, const tri_mesh& tm,
                                             const std::vector<char>& mesh_edge_type, const dmat& cut_uv,
                                             const idmat& cut_faces, const std::vector<std::size_t>& path_end_qv,
                                             const std::vector<std::vector<edge_point>>& paths)
    : pt(pt),
      tm(tm),
      mesh_edge_type(mesh_edge_type),
      cut_uv(cut_uv),
      cut_faces(cut_faces),
      path_end_qv(path_end_qv),
      paths(paths)
{}

// Converts the paths to split points, cleans them, gives each point a split vertex,
// re-triangulates the cut faces and tests the result, in that order, each step reading what the
// previous one built. The first failing step ends the run, so later lists may be empty or partial.
int split_mesh_with_paths::run()
{
  // Sets up the exact geometric predicates before any orientation test of the splitting or
  // triangulation runs.
  exactinit();
  // Every corner must have a chart position before any is read.
  bool fits = cut_faces.rows() == 3 && static_cast<std::size_t>(cut_faces.cols()) == tm.faces_num && cut_uv.rows() == 2;
  // Every cut-vertex id must name a column of cut_uv; the loop stops at the first id that does
  // not.
  for (long i = 0; fits && i < cut_faces.size(); ++i) fits = cut_faces(i) < static_cast<std::size_t>(cut_uv.cols());
  if (!fits) {
    std::cerr << "-- [ ERROR ] the cut mesh (" << cut_faces.rows() << " x " << cut_faces.cols() << " corners, "
              << cut_uv.cols() << " (u, v)) does not fit the mesh of " << tm.faces_num << " faces." << std::endl;
    return split_paths_code::split_edges;
  }
  split_points.resize(paths.size());
  for (std::size_t k = 0; k < paths.size(); ++k) {
    split_points[k].reserve(paths[k].size());
    // A location of 3 is a point inside its face, so code 15 (face 3, location 3) becomes 'f' and
    // code 14 (face 3, edge 2) becomes 'e'; clean_paths later promotes points at corners to 'v'.
    for (const edge_point& p : paths[k]) split_points[k].push_back({p.u, p.v, p.code, p.code % 4 == 3 ? 'f' : 'e'});
  }
  clean_paths();
  if (extract_split_edges() != 0) return split_paths_code::split_edges;
  if (triangulate() != 0) return split_paths_code::triangulation;
  // A split mesh that is not manifold is reported with the triangulation code, 1523, not with
  // not_manifold.
  if (test_split_mesh() != 0) return split_paths_code::triangulation;
  return 0;
}

int split_mesh_with_paths::test_split_mesh() const
{
  std::cout << "# Start to test the split mesh ..." << std::endl;
  // Builds the mesh from the current split lists and keeps it, through the mutable member, for
  // take_split_mesh; a null result means the lists do not form a manifold mesh.
  tested_mesh = tolv::mesh::create_mesh_with_vec<tri_mesh>(split_verts, split_faces, 3);
  if (!tested_mesh) {
    std::cerr << "# [ ERROR ] the split mesh is not manifold." << std::endl;
    return split_paths_code::not_manifold;
  }
  std::cout << "# THE SPLIT MESH is OK." << std::endl;
  return 0;
}

std::shared_ptr<tri_mesh> split_mesh_with_paths::take_split_mesh()
{
  std::shared_ptr<tri_mesh> m = std::move(tested_mesh);
  tested_mesh.reset();
  // The tested mesh is reused only when its vertex and face arrays still equal split_verts and
  // split_faces element by element; any change since the test forces a fresh build, which is null
  // when not manifold.
  const bool same = m && static_cast<std::size_t>(m->verts->size()) == split_verts.size() &&
                    static_cast<std::size_t>(m->faces->size()) == split_faces.size() &&
                    std::equal(split_verts.begin(), split_verts.end(), m->verts->data()) &&
                    std::equal(split_faces.begin(), split_faces.end(), m->faces->data());
  return same ? m : tolv::mesh::create_mesh_with_vec<tri_mesh>(split_verts, split_faces, 3);
}

namespace {

// Per vertex: how many corner values were added and their sum.
using corner_value_table = std::unordered_map<std::size_t, std::pair<std::size_t, double>>;

// cos(pi u) cos(pi v) of every corner (six uv values per face, three values
// per face out), each on its own: the threads leave the bits of one.
std::vector<double> corner_values(const std::vector<double>& face_uv)
{
  // Each (u, v) pair gives one value, so 6 uv numbers per face give 3 values; for u = 0.5, v = 0
  // the value is cos(pi/2) cos(0), about 0.
  std::vector<double> values(face_uv.size() / 2);
  const long n = static_cast<long>(values.size());
#pragma omp parallel for schedule(static) if (n >= 3 * 4096)
  for (long i = 0; i < n; ++i)
    values[i] = std::cos(tolv::pi * face_uv[2 * i]) * std::cos(tolv::pi * face_uv[2 * i + 1]);
  return values;
}

// Adds the values of the three corners of face j to the table.
void add_corner_values(const std::vector<std::size_t>& faces, const std::vector<double>& values, std::size_t j,
                       corner_value_table& table)
{
  for (std::size_t c = 0; c < 3; ++c) {
    // operator[] creates a zero entry for a vertex not yet seen; faces and values must share the
    // layout of three entries per face j.
    auto& entry = table[faces[3 * j + c]];
    entry.first += 1;
    entry.second += values[3 * j + c];
  }
}

// The SR: flags the faces reachable, without crossing a path half-edge, from
// the faces on the left of the path half-edges (path_edges holds vertex
// pairs). 1 when a path half-edge has no face on its left.
int flag_region_inside_paths(const tri_mesh& split, const std::vector<std::size_t>& path_edges,
                             std::vector<char>& flags)
{
  flags.assign(split.faces_num, 0);
  std::unordered_set<std::size_t> path_hedges;
  path_hedges.reserve(path_edges.size() / 2);
  // Each consecutive pair (a, b) of path_edges names the half-edge from a to b.
  for (std::size_t i = 0; i + 1 < path_edges.size(); i += 2)
    path_hedges.insert(split.adj_verts_halfedge(path_edges[i], path_edges[i + 1]));
  std::vector<std::size_t> queue;
  for (std::size_t h : path_hedges) {
    const std::size_t g = split.halfedge_face[h];
    if (g == tolv::mesh::INVALID_ID) return split_paths_code::region_flags;
    // A path half-edge whose twin (h ^ 1) is also a path half-edge has no inside, so it seeds
    // nothing; an already flagged face was flooded from an earlier seed.
    if (path_hedges.count(h ^ 1) || flags[g]) continue;
    flags[g] = 1;
    queue.assign(1, g);
    // Breadth-first flood over queue, indexed rather than popped; half-edges in path_hedges are
    // walls, so the flood stays on the seed's side of the paths.
    for (std::size_t q = 0; q < queue.size(); ++q) {
      const std::size_t first = split.face_halfedge[queue[q]];
      std::size_t m = first;
      do {
        if (!path_hedges.count(m)) {
          // Crossing half-edge m leads to the face of its twin, which is INVALID_ID on the mesh
          // border.
          const std::size_t y = split.halfedge_face[m ^ 1];
          if (y != tolv::mesh::INVALID_ID && !flags[y]) {
            flags[y] = 1;
            queue.push_back(y);
          }
        }
        m = split.halfedge_next[m];
      } while (m != first);
    }
  }
  return 0;
}

}  // namespace

int split_mesh_with_paths::refine_and_extract_SR(
    std::size_t regular_quad_num, const dmat& ff, std::unordered_set<std::size_t>& corner_set,
    std::vector<double>& sr_verts, std::vector<std::size_t>& sr_faces, std::vector<std::size_t>& sr_fl,
    std::vector<std::size_t>& sr_bound_edges, std::vector<std::size_t>& sr_face_parent,
    std::vector<double>& sr_init_val, std::unordered_map<std::size_t, std::size_t>& sr_vert_to_qv, double eps)
{
  // Reuses the mesh run tested when the split lists are unchanged, else builds it again.
  const auto split = take_split_mesh();
  if (!split) {
    std::cerr << "-- [ ERROR ] can not create mesh." << std::endl;
    return split_paths_code::split_mesh;
  }
  edge_type_map edge_types;
  vert_set feature_verts;
  // Fills edge_types, feature_verts and corner_set from the split mesh, its feature lines and the
  // path edges.
  if (get_fl_bound_info(*split, split_fl, path_edges, edge_types, feature_verts, corner_set) != 0)
    return split_paths_code::feature_info;
  std::cout << "# start to extract singular region ..." << std::endl;

  const std::size_t nsf = split->faces_num;
  std::vector<char> flags;
  if (flag_region_inside_paths(*split, path_edges, flags) != 0) return split_paths_code::region_flags;
  // With no regular quads the whole split mesh is the SR; the flood above still runs, and its
  // failure still ends the call.
  if (regular_quad_num == 0) flags.assign(nsf, 1);
  std::size_t count = 0;
  for (char f : flags) count += f ? 1 : 0;
  std::cout << "-- all faces nummber in SR: " << count << " / " << nsf << std::endl;
  dmat split_ff(6, static_cast<long>(nsf));
  const long split_count = static_cast<long>(nsf);
#pragma omp parallel for schedule(static) if (split_count >= 4096)
  // Split face i takes the six-row frame of the input face it came from, as frames_of_parents
  // does, with threads from 4096 faces.
  for (long i = 0; i < split_count; ++i)
    for (std::size_t r = 0; r < 6; ++r) split_ff(r, i) = ff(r, split_face_parent[i]);
  // The region's size in memory is known only now, before its refinement and
  // re-optimisation, which take the most; a refused region says only that.
  if (region_fits) {
    // The refined estimate less the faces outside the SR is what region_fits is told; with 10000
    // faces, 3000 in the SR and an estimate of 50000, it gets (3000, 43000).
    const double refined = refined_face_estimate(longest_frame_edges(split_verts, split_faces, split_ff), flags, eps);
    const double outside = static_cast<double>(nsf - count);
    if (!region_fits(static_cast<double>(count), refined - outside)) return split_paths_code::memory;
  }
  // The warning is noted from 7001 SR faces in 10000.
  if (static_cast<double>(count) > 0.7 * static_cast<double>(nsf))
    pelmora::run_warnings().note("faces in SR is too large!",
                                 std::to_string(count) + " of " + std::to_string(nsf) + " faces");
  std::vector<double> refined_verts;
  std::vector<std::size_t> refined_faces, refined_fl, parents, outside_faces;
  if (refine_singular_region(split_verts, split_faces, split_fl, split_face_uv, split_ff, flags, edge_types,
                             feature_verts, corner_set, refined_verts, refined_faces, refined_fl, parents,
                             sr_bound_edges, outside_faces, eps) != 0)
    return split_paths_code::region_refinement;

  sr_face_parent.clear();
  corner_value_table inside, outside;
  const std::vector<double> values = corner_values(split_face_uv);
  for (std::size_t j = 0; j < parents.size(); ++j) {
    // parents maps a refined face to its split face; only refined faces whose split parent is
    // flagged form the SR, and sr_face_parent goes one step further, to the input face.
    if (!flags[parents[j]]) continue;
    sr_face_parent.push_back(split_face_parent[parents[j]]);
    sr_faces.insert(sr_faces.end(), refined_faces.begin() + 3 * j, refined_faces.begin() + 3 * j + 3);
    add_corner_values(refined_faces, values, j, inside);
  }
  // An SR border vertex takes its value from the faces outside the SR, each
  // counted once per border edge that lists it.
  for (std::size_t o : outside_faces) add_corner_values(refined_faces, values, o, outside);
  // A vertex found in the outside table takes the mean of its outside values alone; for outside
  // values 0.2 and 0.4 it gets 0.3 whatever its inside values are. Any other vertex takes its
  // inside mean.
  for (auto& entry : inside) {
    auto it = outside.find(entry.first);
    const auto& source = it != outside.end() ? it->second : entry.second;
    entry.second.second = source.second / static_cast<double>(source.first);
  }

  std::unordered_map<std::size_t, std::size_t> old_to_new, new_to_old;
  // Compact ids follow hash-map order, not old ids; faces keep old ids until renumbered below.
  shrink_verts(refined_verts, sr_faces, sr_verts, old_to_new, new_to_old);
  for (std::size_t i = 0; i + 1 < refined_fl.size(); i += 2) {
    auto a = old_to_new.find(refined_fl[i]), b = old_to_new.find(refined_fl[i + 1]);
    // A feature edge is kept only when both of its ends are SR vertices.
    if (a != old_to_new.end() && b != old_to_new.end()) sr_fl.insert(sr_fl.end(), {a->second, b->second});
  }
  for (std::size_t& id : sr_faces) id = old_to_new.at(id);
  // at throws when a border edge names a vertex that no SR face uses.
  for (std::size_t& id : sr_bound_edges) id = old_to_new.at(id);
  // A path end that is no SR vertex cannot stand for a quad vertex of the SR.
  std::size_t skipped = 0;
  for (const auto& entry : vert_to_qv) {
    auto it = old_to_new.find(entry.first);
    if (it == old_to_new.end())
      ++skipped;
    else
      sr_vert_to_qv.emplace(it->second, entry.second);
  }
  if (skipped > 0)
    std::cerr << "-- [ WARNING ] " << skipped << " path end vertices are in no singular-region triangle." << std::endl;
  sr_init_val.resize(new_to_old.size());
  // Every compact vertex came from sr_faces, whose corners were all added to inside, so each
  // lookup here finds its entry.
  for (std::size_t h = 0; h < sr_init_val.size(); ++h) sr_init_val[h] = inside.at(new_to_old.at(h)).second;
  return 0;
}

int shrink_verts(const std::vector<double>& verts, const std::vector<std::size_t>& faces,
                 std::vector<double>& compact_verts, std::unordered_map<std::size_t, std::size_t>& old_to_new,
                 std::unordered_map<std::size_t, std::size_t>& new_to_old)
{
  // emplace ignores ids already present, so each vertex used by several faces gets one entry.
  for (std::size_t id : faces) old_to_new.emplace(id, 0);
  std::size_t next = 0;
  // Numbers are handed out in the map's iteration order, so they run 0 .. n - 1 densely but are
  // not sorted by old id.
  for (auto& entry : old_to_new) entry.second = next++;
  compact_verts.assign(3 * old_to_new.size(), 0.0);
  for (const auto& entry : old_to_new) {
    new_to_old.emplace(entry.second, entry.first);
    for (std::size_t c = 0; c < 3; ++c) compact_verts[3 * entry.second + c] = verts[3 * entry.first + c];
  }
  return 0;
}

int split_mesh_with_paths::dump_paths() const
{
  const dmat& V = *tm.verts;
  std::vector<double> points;
  std::vector<std::size_t> edges;
  dmat T(2, 3), q(2, 1), bc;
  for (const auto& path : split_points) {
    bool has_previous = false;
    for (const split_point& p : path) {
      const std::size_t f = p.code / 4;
      for (std::size_t c = 0; c < 3; ++c) {
        T(0, c) = corner_uv(f, c)[0];
        T(1, c) = corner_uv(f, c)[1];
      }
      q(0) = p.u;
      q(1) = p.v;
      // The point's chart (u, v) is expressed in the face's chart triangle, then the same weights
      // are applied to the face's 3-D vertex positions.
      barycenter_coordinates(T, q, bc, barycentric_slack);
      const std::size_t index = points.size() / 3;
      for (std::size_t c = 0; c < 3; ++c)
        points.push_back(bc(0) * V(c, corner_vert(f, 0)) + bc(1) * V(c, corner_vert(f, 1)) +
                         bc(2) * V(c, corner_vert(f, 2)));
      // has_previous is reset for each path, so consecutive points of one path are joined while
      // separate paths stay unlinked.
      if (has_previous) edges.insert(edges.end(), {index - 1, index});
      has_previous = true;
    }
  }
  // No file is written when no path has two points.
  if (edges.empty()) return 0;
  const std::string name = pelmora::option_string(pt, "out_quad") + "_split_paths.vtk";
  dmat P(3, static_cast<long>(points.size() / 3)), values(static_cast<long>(edges.size() / 2), 1);
  for (std::size_t i = 0; i < points.size(); ++i) P(i) = points[i];
  idmat E(2, static_cast<long>(edges.size() / 2));
  for (std::size_t i = 0; i < edges.size(); ++i) E(i) = edges[i];
  // Every edge gets the same value, 1, so the dump shows only where the paths run.
  for (long i = 0; i < values.size(); ++i) values(i) = 1.0;
  if (tolv::io::draw_edge_value_to_vtk(name, P, E, values) != 0) return split_paths_code::dump_paths;
  std::cout << "-- write spliting edge into : " << name << std::endl;
  return 0;
}

int split_mesh_with_paths::dump_split_mesh() const
{
  const std::string name = pelmora::option_string(pt, "out_quad") + "_split_mesh.obj";
  dmat V(3, static_cast<long>(split_verts.size() / 3));
  for (std::size_t i = 0; i < split_verts.size(); ++i) V(i) = split_verts[i];
  idmat F(3, static_cast<long>(split_faces.size() / 3));
  for (std::size_t i = 0; i < split_faces.size(); ++i) F(i) = split_faces[i];
  if (tolv::io::mesh_writer::write(name, V, F, 3) != 0) return split_paths_code::dump_split_mesh;
  std::cout << "-- write split mesh into file: " << name << std::endl;
  return 0;
}

}  // namespace morse
}  // namespace tolv
