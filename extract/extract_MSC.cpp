/*
 * Drives one Morse-Smale quad extraction through an msc_ext built over the caller's references.
 * prepare marks the line, boundary and corner vertices and copies the scalar. run then calls the
 * steps in a fixed order. The two entry functions differ in which vertices are fixed and in what
 * they return.
 */
#include "extract/extract_MSC.hpp"

#include "mesh/surface_mesh_tolv.hpp"

namespace tolv {
namespace morse {

using tolv::mesh::BOUNDARY_FLAG;
using tolv::mesh::INVALID_ID;
using tolv::mesh::ISOLATE_FLAG;

void msc_ext::ring_halfedges(size_t v, std::vector<size_t>& out) const
{
  out.clear();
  // An isolated vertex has no stored half-edge to start from, so its ring stays empty.
  if (mesh.vert_flag[v] & ISOLATE_FLAG) return;
  const size_t start = mesh.vert_halfedge[v];
  size_t h = start;
  // The rotation is a cycle; the bound only guards a corrupted mesh.
  for (size_t steps = 0; steps < mesh.halfedges_num; ++steps) {
    out.push_back(h);
    // The previous half-edge of h ends at v, so its twin (id ^ 1) is the next half-edge leaving v.
    h = mesh.halfedge_prev[h] ^ 1;
    if (h == start) break;
  }
}

void msc_ext::prepare()
{
  const size_t nv = mesh.verts_num;
  vert_mark.assign(nv, '0');
  for (size_t v : extra_pairs) vert_mark[v] = 'k';
  // Feature marks are written after extra marks, so a vertex in both lists ends as 'f'.
  for (size_t v : feature_pairs) vert_mark[v] = 'f';

  vert_pair_set extra;
  for (size_t i = 0; i + 1 < extra_pairs.size(); i += 2)
    extra.emplace(std::min(extra_pairs[i], extra_pairs[i + 1]), std::max(extra_pairs[i], extra_pairs[i + 1]));
  for (size_t e = 0; e < mesh.edges_num; ++e) {
    if (mesh.halfedge_face[2 * e] != INVALID_ID && mesh.halfedge_face[2 * e + 1] != INVALID_ID) continue;
    const size_t a = target(2 * e + 1), b = target(2 * e);  // a < b
    if (extra.count({a, b})) continue;
    // Only a boundary edge that is not an extra pair marks its ends 'b'.
    vert_mark[a] = vert_mark[b] = 'b';
  }

  // Ends of open lines and meeting points of three or more become corners.
  std::vector<size_t> ring;
  for (size_t v = 0; v < nv; ++v) {
    if (vert_mark[v] == '0') continue;
    ring_halfedges(v, ring);
    size_t marked = 0;
    for (size_t h : ring)
      if (vert_mark[target(h)] != '0') ++marked;
    // marked counts every marked ring neighbour, whether or not the shared edge is a line. 'c' is
    // still not '0', so a vertex turned into a corner earlier in this loop still counts for later
    // vertices.
    if (marked == 1 || marked > 2) vert_mark[v] = 'c';
  }

  merge_set.elems_num = nv;
  merge_set.parent.assign(nv, nv + 5);
  values = scalar;
}

int msc_ext::run()
{
  prepare();
  // Only the first two steps can stop run; the codes of the later steps are not checked.
  if (check_boundary_and_fix()) return msc_code::boundary;
  if (disturb_cc()) return msc_code::disturb;
  set_flag();
  search_steepest_paths();
  update_paths_setting();
  search_s2c();
  extract_quad();
  return 0;
}

int msc_ext::simple_run()
{
  prepare();
  // || stops at the first step that returns nonzero and skips the rest.
  if (check_boundary_and_fix() || disturb_cc() || set_flag() || search_steepest_paths() || update_paths_setting())
    return msc_code::failed;
  return search_s2c() ? 1 : 0;
}

int extract_MSC(const boost::property_tree::ptree& /*pt*/, const tolv::tri_mesh& mesh,
                const std::vector<double>& scalar, const std::vector<size_t>& feature_pairs,
                const std::vector<size_t>& extra_pairs, const std::unordered_set<size_t>& fixed_verts,
                std::vector<size_t>& out_quads, std::unordered_map<size_t, size_t>& merged_verts,
                const std::vector<std::pair<size_t, size_t>>* kept_apart)
{
  // Aggregate initialisation follows member order: eps, merge_thres, extreme_value, then
  // kept_apart.
  msc_ext ext{mesh, scalar, feature_pairs, extra_pairs, fixed_verts, out_quads, merged_verts, msc_value_tolerance,
              0.7,  1.1,    kept_apart};
  return ext.run();
}

int simple_extract_MSC(const boost::property_tree::ptree& /*pt*/, const tolv::tri_mesh& mesh,
                       const std::vector<double>& scalar, const std::vector<size_t>& feature_pairs,
                       std::vector<std::vector<size_t>>& path_lists)
{
  // Every flagged boundary vertex is fixed. Quads and merges are built in locals and dropped; only
  // the path lists reach the caller.
  std::unordered_set<size_t> boundary;
  for (size_t v = 0; v < mesh.verts_num; ++v)
    if (mesh.vert_flag[v] & BOUNDARY_FLAG) boundary.insert(v);
  const std::vector<size_t> no_pairs;
  std::vector<size_t> quads;
  std::unordered_map<size_t, size_t> merged;
  msc_ext ext{mesh, scalar, feature_pairs, no_pairs, boundary, quads, merged, msc_value_tolerance, 0.7, 1.1};
  if (ext.simple_run()) return msc_code::failed;
  return ext.get_msc_path(path_lists);
}

}  // namespace morse
}  // namespace tolv
